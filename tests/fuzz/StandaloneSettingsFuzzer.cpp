// libFuzzer target: the Standalone application's settings file (~/.config/Tevorin.settings),
// read as the framework's Standalone reads it at start: the properties file (XML, or the
// framework's binary and compressed forms), the audio setup handed to an audio device
// manager, and the plug-in's state restored into a processor that lives across inputs.
// Reading must leave the file as it was.
#include "FuzzSupport.h"

#include <TevorinTest.h>

#include <juce_audio_devices/juce_audio_devices.h>

using fuzzsupport::require;

namespace
{
/** The Standalone's device manager, without the machine's audio devices: the saved setup
    is read and looked up as at start, and nothing is opened. */
struct DevicelessManager final : juce::AudioDeviceManager
{
    void createAudioDeviceTypes (juce::OwnedArray<juce::AudioIODeviceType>&) override {}
};

/** The options with which the framework's Standalone application keeps its settings. */
juce::PropertiesFile::Options standaloneOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = JucePlugin_Name;
    options.filenameSuffix = ".settings";
    options.osxLibrarySubFolder = "Application Support";
    options.folderName = "~/.config";
    return options;
}

TevorinTest* processor = nullptr;
juce::MemoryBlock initialState;
juce::File settingsFile;
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    fuzzsupport::temporaryHome();
    juce::MessageManager::getInstance();
    processor = new TevorinTest();
    processor->getStateInformation (initialState);

    // Where the Standalone looks for it: the path is worked out once, as the folder is made.
    settingsFile = standaloneOptions().getDefaultFile();
    require (settingsFile.getParentDirectory().createDirectory().wasOk(), "the settings folder is made");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto options = standaloneOptions();
    require (settingsFile.replaceWithData (data, size), "the input is written");

    {
        juce::PropertiesFile settings (options);

        DevicelessManager devices;
        const auto audioSetup = settings.getXmlValue ("audioSetup");
        settings.getBoolValue ("shouldMuteInput", true);
        devices.initialise (2, 2, audioSetup.get(), true);

        juce::MemoryBlock state;

        if (state.fromBase64Encoding (settings.getValue ("filterState")) && state.getSize() > 0)
            processor->setStateInformation (state.getData(), (int) state.getSize());

        require (juce::isPositiveAndNotGreaterThan (processor->delayParam->get(), 1000), "delay within 0..1000");
    }

    juce::MemoryBlock after;
    require (size == 0 ? ! settingsFile.exists() : settingsFile.loadFileAsData (after) && after == juce::MemoryBlock (data, size),
             "reading leaves the file as it was");

    // Each input leaves the processor as it found it, so that it frees by its end what it
    // allocated: libFuzzer runs an input that ends with more allocations than frees again.
    processor->setStateInformation (initialState.getData(), (int) initialState.getSize());
    fuzzsupport::runPendingMessages();
    fuzzsupport::forgetUnusedNames();
    return 0;
}
