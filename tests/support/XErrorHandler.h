#ifndef TEVORIN_X_ERROR_HANDLER_H
#define TEVORIN_X_ERROR_HANDLER_H

/* A host's toolkit (GTK, Qt) installs an X error handler for its process; the framework
   installs its own only in its own applications and leaves a plug-in's errors to the host.
   Without one, Xlib's default handler ends the process at the first error, such as the
   framework querying a window that it destroyed a moment before. Ignores them, as the
   framework's handler in its own applications does. Shared by the tests and our own hosts,
   in C and C++; the hosts' careless rows leave it out on purpose. */
#include <X11/Xlib.h>

static int ignoreXError (Display* display, XErrorEvent* event)
{
    (void) display;
    (void) event;
    return 0;
}

static inline void handleXErrorsAsAHostDoes (void)
{
    XSetErrorHandler (ignoreXError);
}

#endif
