#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <cstdlib>

#if JUCE_LINUX
 #include <XErrorHandler.h>
#endif

// Every test runs with the framework's GUI side set up on the main thread, which thereby
// becomes the message thread, and with HOME in a fresh temporary folder, so that the
// per-user settings file of the machine is never touched.
int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);

    const auto home = juce::File::createTempFile ("tevorin-home");
    home.createDirectory();
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);

   #if JUCE_LINUX
    // The editor's tests play a host, and a host's toolkit handles the X errors of its process.
    handleXErrorsAsAHostDoes();
   #endif

    int result = 0;
    {
        const juce::ScopedJuceInitialiser_GUI juce;
        result = RUN_ALL_TESTS();
    }

    home.deleteRecursively();
    return result;
}
