#ifndef TEVORIN_DESKTOP_ATOMS_H
#define TEVORIN_DESKTOP_ATOMS_H

/* The framework only uses window-manager atoms that already exist on the X server, some of
   them unchecked, so a bare Xvfb with no window manager to create them rejects its windows
   (BadAtom, which Xlib's default handler turns into an exit). A desktop always has them:
   creating them on a connection that stays open for the run makes the test server look like
   one. Shared by the tests and our own hosts, in C and C++. */
#include <X11/Xlib.h>

#include <stddef.h>

static inline void createDesktopAtoms (Display* display)
{
    static const char* const names[] = { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "WM_CHANGE_STATE", "WM_STATE",
                                         "_NET_WM_PING", "_NET_WM_USER_TIME", "_NET_ACTIVE_WINDOW", "_NET_WM_PID",
                                         "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_WINDOW_TYPE_COMBO",
                                         "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN", "_NET_WM_STATE_FULLSCREEN",
                                         "_NET_WM_ALLOWED_ACTIONS", "_NET_FRAME_EXTENTS", "_NET_WORKAREA", "_MOTIF_WM_HINTS",
                                         "_KDE_NET_WM_WINDOW_TYPE_OVERRIDE", "_XEMBED", "_XEMBED_INFO", "_NET_WM_MOVERESIZE",
                                         "KWM_WIN_DECORATION", "_WIN_HINTS" };

    for (size_t i = 0; i < sizeof names / sizeof *names; ++i)
        XInternAtom (display, names[i], False);

    XSync (display, False);
}

/* A host's toolkit (GTK, Qt) installs an X error handler for its process; the framework
   installs its own only in its own applications and leaves a plug-in's errors to the host.
   Without one, Xlib's default handler ends the process at the first error, such as the
   framework querying a window that it destroyed a moment before. Ignores them, as the
   framework's handler in its own applications does. */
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
