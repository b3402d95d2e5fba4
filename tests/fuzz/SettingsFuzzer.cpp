// libFuzzer target: the settings file's text, read as the plug-in reads the file it opened
// (the same conversion from bytes, the same guard, the same JSON reader). The file itself,
// on a real folder, is the settings tests' subject.
#include "FuzzSupport.h"

#include <SettingsManager.h>

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // As the plug-in turns the bytes it read into text.
    juce::MemoryOutputStream content;
    content.write (data, size);
    SettingsManager::darkModeIn (content.toString());
    fuzzsupport::forgetUnusedNames();
    return 0;
}
