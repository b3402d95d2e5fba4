#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <cstdlib>

#if JUCE_LINUX
 #include <DesktopAtoms.h>
#endif

namespace
{
#if JUCE_LINUX
/** The framework only uses window-manager atoms that already exist on the X server, and
    some it uses unchecked. A bare Xvfb, with no window manager to create them, then
    rejects the editor's window. Creating them here makes the server look like a desktop;
    the connection stays open for the run so that the server keeps them. */
class WindowManagerAtoms
{
public:
    WindowManagerAtoms()
    {
        if (display != nullptr)
            create();
    }

    ~WindowManagerAtoms()
    {
        if (display != nullptr)
            XCloseDisplay (display);
    }

private:
    void create();

    Display* display = XOpenDisplay (nullptr);
};

void WindowManagerAtoms::create()
{
    createDesktopAtoms (display);
    handleXErrorsAsAHostDoes();
}
#else
// Other platforms' windows need no preparation.
struct WindowManagerAtoms
{
};
#endif
} // namespace

// Every test runs with the framework's GUI side set up on the main thread, which thereby
// becomes the message thread, and with HOME in a fresh temporary folder, so that the
// per-user settings file of the machine is never touched.
int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);

    const auto home = juce::File::createTempFile ("tevorin-home");
    home.createDirectory();
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);

    int result = 0;
    {
        const WindowManagerAtoms atoms;
        const juce::ScopedJuceInitialiser_GUI juce;
        result = RUN_ALL_TESTS();
    }

    home.deleteRecursively();
    return result;
}
