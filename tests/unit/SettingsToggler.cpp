// Toggles the stored theme as a run of clicks on the theme button would, for the test of
// several processes sharing the settings file. Usage: tevorin-settings-toggler COUNT FIRST
// (FIRST is true or false). Prints, on CLOCK_MONOTONIC in nanoseconds, when its last save
// began and ended, then the flag that save wrote.
#include <SettingsManager.h>

#include <ctime>
#include <iostream>

namespace
{
long long monotonicNanoseconds()
{
    timespec now {};
    clock_gettime (CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000000000LL + now.tv_nsec;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 3)
        return 2;

    const auto count = juce::String (argv[1]).getIntValue();
    auto dark = juce::String (argv[2]) == "true";
    long long lastBegan = 0, lastEnded = 0;

    for (int i = 0; i < count; ++i, dark = ! dark)
    {
        lastBegan = monotonicNanoseconds();
        SettingsManager::saveDarkModeSetting (dark);
        lastEnded = monotonicNanoseconds();
    }

    std::cout << lastBegan << ' ' << lastEnded << ' ' << (dark ? "false" : "true") << std::endl;
    return 0;
}
