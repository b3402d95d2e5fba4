#include <HostKit.h>

#include <iostream>

// Usage: tevorin-host <path to Tevorin.vst3 or Tevorin.lv2>
// Loads the bundle the way a host does and prints what the host sees. Exit code 1 when
// the plug-in cannot be loaded.
int main (int argc, char* argv[])
{
    if (argc != 2)
    {
        std::cerr << "usage: tevorin-host <plug-in bundle>\n";
        return 2;
    }

    const juce::ScopedJuceInitialiser_GUI juce;
    const juce::File bundle { juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]) };

    juce::String error;
    auto plugin = hostkit::loadPlugin (bundle, 48000.0, 512, error);

    if (plugin == nullptr)
    {
        std::cerr << "could not load " << bundle.getFullPathName() << ": " << error << "\n";
        return 1;
    }

    std::cout << hostkit::describe (*plugin, bundle);
    plugin.reset();
    hostkit::pumpMessages (50);
    return 0;
}
