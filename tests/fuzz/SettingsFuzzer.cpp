// libFuzzer target: the settings-file reader, on a real file below a temporary HOME. After
// every input the read gives a flag and leaves the file as it was, and saving that flag
// writes the plug-in's own text, which reads back as the same flag.
#include <SettingsManager.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace
{
void require (bool condition, const char* what)
{
    if (! condition)
    {
        std::fprintf (stderr, "fuzz invariant broken: %s\n", what);
        std::abort();
    }
}

std::string contentOf (const juce::File& file)
{
    std::ifstream in (file.getFullPathName().toStdString(), std::ios::binary);
    return { std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>() };
}

const juce::File home = juce::File::createTempFile ("tevorin-fuzz-home");
} // namespace

// libFuzzer calls these two by name.
extern "C" int LLVMFuzzerInitialize (int*, char***);
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    home.createDirectory();
    std::atexit ([] { home.deleteRecursively(); });
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto file = SettingsManager::getSettingsFile();
    const std::string input (reinterpret_cast<const char*> (data), size);

    {
        // File::replaceWithData would delete the file for an empty input.
        juce::FileOutputStream out (file);
        require (out.openedOk() && out.setPosition (0) && out.truncate().wasOk() && (size == 0 || out.write (data, size)),
                 "the input is written");
    }

    const auto dark = SettingsManager::loadDarkModeSetting();
    require (contentOf (file) == input, "reading leaves the file as it was");

    SettingsManager::saveDarkModeSetting (dark);
    const auto text = dark ? juce::String ("{\r\n  \"darkMode\": true\r\n}") : juce::String ("{\r\n  \"darkMode\": false\r\n}");
    require (file.loadFileAsString() == text, "a save writes the plug-in's own text");
    require (SettingsManager::loadDarkModeSetting() == dark, "the saved flag reads back");
    return 0;
}
