#ifndef TEVORIN_X_CLICK_H
#define TEVORIN_X_CLICK_H

/* A left click at a point of the screen, as the X server delivers one: to the deepest window
   under the point (a plug-in's own window, inside its host's). Between the press and the
   release, and after the release, the caller lets the plug-in read its events. Shared by the
   tests and our own hosts, in C and C++. */
#include <X11/Xlib.h>

static inline void clickScreenAt (Display* display, int rootX, int rootY, void (*afterEach) (void*), void* context)
{
    const Window root = DefaultRootWindow (display);
    Window target = root, from = root, child = None;
    int x = rootX, y = rootY;

    for (;;)
    {
        XTranslateCoordinates (display, root, from, rootX, rootY, &x, &y, &child);
        target = from;

        if (child == None)
            break;

        from = child;
    }

    const int types[] = { ButtonPress, ButtonRelease };

    for (int i = 0; i < 2; ++i)
    {
        XEvent event = { 0 };
        event.xbutton.type = types[i];
        event.xbutton.display = display;
        event.xbutton.window = target;
        event.xbutton.root = root;
        event.xbutton.x = x;
        event.xbutton.y = y;
        event.xbutton.x_root = rootX;
        event.xbutton.y_root = rootY;
        event.xbutton.button = Button1;
        event.xbutton.state = types[i] == ButtonRelease ? Button1Mask : 0;
        event.xbutton.same_screen = True;
        event.xbutton.time = CurrentTime;
        XSendEvent (display, target, True, types[i] == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &event);
        XFlush (display);

        if (afterEach != NULL)
            afterEach (context);
    }
}

#endif
