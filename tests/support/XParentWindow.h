#ifndef TEVORIN_X_PARENT_WINDOW_H
#define TEVORIN_X_PARENT_WINDOW_H

/* The window a host gives a plug-in's editor to embed itself in, on a display connection of
   the host's own. It is mapped and the X server has it before the host hands it over: the
   plug-in reaches it through a connection of its own, which sees nothing the server has not
   yet done. No display (no X server; the tests run under Xvfb) leaves both members empty.
   Shared by our own hosts, in C and C++. */
#include <X11/Xlib.h>

#include <stddef.h>

typedef struct XParentWindow
{
    Display* display;
    Window window;
} XParentWindow;

static inline XParentWindow openXParentWindow (unsigned int width, unsigned int height)
{
    XParentWindow parent = { XOpenDisplay (NULL), None };

    if (parent.display != NULL)
    {
        parent.window = XCreateSimpleWindow (parent.display, DefaultRootWindow (parent.display), 0, 0, width, height, 0, 0, 0);
        XMapWindow (parent.display, parent.window);
        XSync (parent.display, False);
    }

    return parent;
}

static inline void closeXParentWindow (XParentWindow* parent)
{
    if (parent->display != NULL)
    {
        XDestroyWindow (parent->display, parent->window);
        XCloseDisplay (parent->display);
    }

    parent->display = NULL;
    parent->window = None;
}

#endif
