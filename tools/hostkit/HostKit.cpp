/*
 * Loads a plug-in bundle through JUCE's hosting layer and examines it as a host would. loadPlugin
 * yields the instance that the other functions take by reference, so the caller keeps ownership
 * throughout. Component state is moved directly through the VST3 interface, bypassing JUCE's own
 * state calls. describe gathers a text report and, to measure latency, re-prepares the plug-in and
 * runs audio through it, so it changes the instance it reports on.
 */
#include "HostKit.h"

#include <pluginterfaces/vst/ivstcomponent.h>
#include <public.sdk/source/common/memorystream.h>

namespace hostkit
{

// Returns the first instance that can be created, trying formats in registration order, or null
// with a reason in error. Pass error in empty, since text already there would suppress the
// fallback message.
std::unique_ptr<juce::AudioPluginInstance> loadPlugin (const juce::File& bundle,
                                                       double sampleRate,
                                                       int blockSize,
                                                       juce::String& error)
{
    juce::AudioPluginFormatManager formats;
    formats.addDefaultFormats();

    for (auto* format : formats.getFormats())
    {
        juce::OwnedArray<juce::PluginDescription> found;

        // JUCE's LV2 hosting names plug-ins by URI, found by scanning its search paths.
        if (format->getName() == "LV2")
        {
            if (! bundle.hasFileExtension ("lv2"))
                continue;

            for (const auto& uri : format->searchPathsForPlugins (format->getDefaultLocationsToSearch(), false, true))
                format->findAllTypesForFile (found, uri);
        }
        else if (format->fileMightContainThisPluginType (bundle.getFullPathName()))
        {
            format->findAllTypesForFile (found, bundle.getFullPathName());
        }

        for (const auto* description : found)
        {
            // The LV2 scan covers the default search locations rather than the given bundle, so
            // found can hold unrelated plug-ins; the name picks the one to load.
            if (format->getName() == "LV2" && description->name != "Tevorin")
                continue;

            // A failed creation doesn't end the search: the next description or format is still
            // tried.
            if (auto instance = formats.createPluginInstance (*description, sampleRate, blockSize, error))
                return instance;
        }
    }

    // A message left by a failed creation is more specific, so it is kept.
    if (error.isEmpty())
        error = "no plug-in found in " + bundle.getFullPathName();

    return nullptr;
}

void pumpMessages (int milliseconds)
{
    // Must run on the message thread; it blocks the caller while queued messages are delivered.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

int latencyAfterPreparing (juce::AudioPluginInstance& plugin, double sampleRate, int blockSize)
{
    // Resources are released first because the rate and block size must not change while the
    // plug-in is prepared.
    plugin.releaseResources();
    plugin.setRateAndBufferSizeDetails (sampleRate, blockSize);
    plugin.prepareToPlay (sampleRate, blockSize);

    // Some formats only report a changed latency from their audio callback.
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    // A new AudioBuffer holds uninitialised samples, so it is silenced before the plug-in reads
    // it.
    buffer.clear();
    plugin.processBlock (buffer, midi);
    // Lets a latency change posted to the message thread by the first block arrive before the
    // second block and the final reading.
    pumpMessages (200);
    plugin.processBlock (buffer, midi);

    return plugin.getLatencySamples();
}

std::vector<NamedLayout> probeLayouts()
{
    const auto pair = [] (juce::AudioChannelSet in, juce::AudioChannelSet out)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (in);
        layout.outputBuses.add (out);
        return layout;
    };

    using Set = juce::AudioChannelSet;
    return { { "mono -> mono", pair (Set::mono(), Set::mono()) },
             { "stereo -> stereo", pair (Set::stereo(), Set::stereo()) },
             { "stereo -> mono", pair (Set::stereo(), Set::mono()) },
             { "mono -> stereo", pair (Set::mono(), Set::stereo()) },
             { "5.1 -> 5.1", pair (Set::create5point1(), Set::create5point1()) } };
}

// The cast is valid only for VST3, hence the format check. The pointer is borrowed: no reference
// is added, so it must not outlive the plugin.
static Steinberg::Vst::IComponent* vst3Component (juce::AudioPluginInstance& plugin)
{
    if (plugin.getPluginDescription().pluginFormatName != "VST3")
        return nullptr;

    return static_cast<Steinberg::Vst::IComponent*> (plugin.getPlatformSpecificData());
}

// Fetches the component's raw bytes, not the chunk getStateInformation would give. On failure,
// state is left untouched.
bool getVST3ComponentState (juce::AudioPluginInstance& plugin, juce::MemoryBlock& state)
{
    auto* component = vst3Component (plugin);

    if (component == nullptr)
        return false;

    Steinberg::MemoryStream stream;

    if (component->getState (&stream) != Steinberg::kResultOk)
        return false;

    // Copied because the stream frees its own memory on return.
    state.replaceAll (stream.getData(), (size_t) stream.getSize());
    return true;
}

bool setVST3ComponentState (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& state)
{
    auto* component = vst3Component (plugin);

    if (component == nullptr)
        return false;

    // The stream only reads from the block.
    Steinberg::MemoryStream stream (const_cast<void*> (state.getData()), (Steinberg::TSize) state.getSize());
    return component->setState (&stream) == Steinberg::kResultOk;
}

juce::String describe (juce::AudioPluginInstance& plugin)
{
    juce::String text;
    const auto description = plugin.getPluginDescription();

    text << "name:       " << plugin.getName() << "\n"
         << "format:     " << description.pluginFormatName << " (" << description.fileOrIdentifier << ")\n"
         << "maker:      " << description.manufacturerName
         << (description.version.isNotEmpty() ? ", version " + description.version : juce::String()) << "\n";

    for (auto* parameter : plugin.getParameters())
    {
        const auto* withId = dynamic_cast<juce::HostedAudioProcessorParameter*> (parameter);
        text << "parameter:  \"" << parameter->getName (100) << "\""
             << " id " << (withId != nullptr ? withId->getParameterID() : juce::String ("?"))
             << ", value " << parameter->getCurrentValueAsText()
             << ", " << (parameter->isAutomatable() ? "automatable" : "not automatable") << "\n";
    }

    for (const auto& probe : probeLayouts())
        text << "layout:     " << probe.name << (plugin.checkBusesLayoutSupported (probe.layout) ? ": accepted" : ": refused") << "\n";

    // Each pass pumps messages for about 200 ms, so the two take roughly 400 ms. The plug-in is
    // left prepared at 48000 Hz with 512-sample blocks.
    for (const auto rate : { 44100.0, 48000.0 })
        text << "latency:    " << latencyAfterPreparing (plugin, rate, 512) << " samples at " << (int) rate << " Hz\n";

    return text;
}

} // namespace hostkit
