/*
 * Loads a plug-in bundle through JUCE's hosting and asks the loaded instance what a host would
 * see. loadPlugin goes through JUCE's default formats until one yields an instance; for an LV2
 * bundle it first takes the plug-in's URI from the Turtle text. The other functions work on that
 * instance: describe gathers its report from the version lookup, the layout probes and the latency
 * measurement, while the component state functions reach past JUCE to the VST3 interface. Latency
 * measurement runs the message loop, so it belongs on the message thread.
 */
#include "HostKit.h"

#include <pluginterfaces/vst/ivstcomponent.h>
#include <public.sdk/source/common/memorystream.h>
#include <regex>

namespace hostkit
{

namespace
{
/** The first match of a pattern's group in the bundle's Turtle files, as JUCE writes them. */
juce::String findInTurtle (const juce::File& bundle, const juce::String& files, const std::regex& pattern)
{
    // Looks only at the bundle's top level, and the first file that matches wins. The pattern must
    // have a group, since group 1 is what is returned; no match gives an empty string.
    for (const auto& file : bundle.findChildFiles (juce::File::findFiles, false, files))
    {
        const auto text = file.loadFileAsString().toStdString();

        // The match points into text rather than copying it, so text has to be a named variable
        // that outlives the match.
        if (std::smatch match; std::regex_search (text, match, pattern))
            return juce::String (match[1].str());
    }

    return {};
}

juce::String lv2PluginUri (const juce::File& bundle)
{
    // A manifest line such as "<urn:example> a lv2:Plugin" gives urn:example. The match needs the
    // full URI in angle brackets, directly followed by this type.
    return findInTurtle (bundle, "manifest.ttl", std::regex (R"(<([^>]+)>\s+a\s+lv2:Plugin\b)"));
}
} // namespace

juce::String declaredVersion (const juce::File& bundle)
{
    return bundle.hasFileExtension ("lv2") ? findInTurtle (bundle, "*.ttl", std::regex (R"re(doap:revision\s+"([^"]+)")re")) : juce::String();
}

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

        // JUCE's LV2 hosting names plug-ins by URI. It reads the default LV2 folders when
        // it is made; searching them again would reload every installed plug-in, with a
        // warning from lilv for each. So only a bundle found nowhere else makes it search,
        // and only the folder that holds the bundle.
        if (format->getName() == "LV2")
        {
            // Skipped without setting error, so that a bundle of another format ends with its own
            // format's message or the general one below.
            if (! bundle.hasFileExtension ("lv2"))
                continue;

            const auto uri = lv2PluginUri (bundle);

            if (uri.isEmpty())
            {
                error = "no LV2 plug-in in " + bundle.getChildFile ("manifest.ttl").getFullPathName();
                continue;
            }

            format->findAllTypesForFile (found, uri);

            // The lookup by URI finds only what the LV2 hosting has already read, so it is
            // repeated after the search. The search does not descend into subfolders.
            if (found.isEmpty())
            {
                format->searchPathsForPlugins (juce::FileSearchPath (bundle.getParentDirectory().getFullPathName()), false, true);
                format->findAllTypesForFile (found, uri);
            }
        }
        else if (format->fileMightContainThisPluginType (bundle.getFullPathName()))
        {
            format->findAllTypesForFile (found, bundle.getFullPathName());
        }

        for (const auto* description : found)
        {
            // A description that fails leaves its reason in error and the next is tried. The
            // returned pointer, not the error text, tells success.
            if (auto instance = formats.createPluginInstance (*description, sampleRate, blockSize, error))
                return instance;
        }
    }

    // Keeps a more specific reason from above. Since error is not cleared on entry, it must come
    // in empty for this text to appear.
    if (error.isEmpty())
        error = "no plug-in found in " + bundle.getFullPathName();

    return nullptr;
}

void pumpMessages (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

int latencyAfterPreparing (juce::AudioPluginInstance& plugin, double sampleRate, int blockSize)
{
    // Released first, so that each call prepares afresh, even on a plug-in already running at
    // another rate.
    plugin.releaseResources();
    plugin.setRateAndBufferSizeDetails (sampleRate, blockSize);
    plugin.prepareToPlay (sampleRate, blockSize);

    // Some formats only report a changed latency from their audio callback.
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    buffer.clear();
    // The first block lets the plug-in notice the new rate, the message loop delivers what it
    // posted, and the second block lets a format that reports from its callback pass the figure
    // on. The buffer has two channels, so the plug-in's layout may need no more.
    plugin.processBlock (buffer, midi);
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
    // The hosting tests compare these names with their lists of accepted layouts, so a changed
    // name must change there too.
    return { { "mono -> mono", pair (Set::mono(), Set::mono()) },
             { "stereo -> stereo", pair (Set::stereo(), Set::stereo()) },
             { "stereo -> mono", pair (Set::stereo(), Set::mono()) },
             { "mono -> stereo", pair (Set::mono(), Set::stereo()) },
             { "5.1 -> 5.1", pair (Set::create5point1(), Set::create5point1()) } };
}

// Stays null for other formats, because only the VST3 visit is overridden. The pointer is borrowed
// from the plug-in, with no reference added, and must not be used after the plug-in is gone.
static Steinberg::Vst::IComponent* vst3Component (juce::AudioPluginInstance& plugin)
{
    struct ComponentFinder final : juce::ExtensionsVisitor
    {
        void visitVST3Client (const VST3Client& client) override { component = client.getIComponentPtr(); }

        Steinberg::Vst::IComponent* component = nullptr;
    };

    ComponentFinder finder;
    plugin.getExtensions (finder);
    return finder.component;
}

bool getVST3ComponentState (juce::AudioPluginInstance& plugin, juce::MemoryBlock& state)
{
    auto* component = vst3Component (plugin);

    if (component == nullptr)
        return false;

    Steinberg::MemoryStream stream;

    if (component->getState (&stream) != Steinberg::kResultOk)
        return false;

    // Copied, since the stream's memory goes when this function returns. On either failure above,
    // state keeps its earlier contents.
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

juce::String describe (juce::AudioPluginInstance& plugin, const juce::File& bundle)
{
    juce::String text;
    auto description = plugin.getPluginDescription();

    if (description.version.isEmpty())
        description.version = declaredVersion (bundle);

    text << "name:       " << plugin.getName() << "\n"
         << "format:     " << description.pluginFormatName << " (" << description.fileOrIdentifier << ")\n"
         << "maker:      " << description.manufacturerName
         << (description.version.isNotEmpty() ? ", version " + description.version : juce::String()) << "\n";

    for (auto* parameter : plugin.getParameters())
    {
        // A parameter without a hosted ID is still listed, with "?" in its place.
        const auto* withId = dynamic_cast<juce::HostedAudioProcessorParameter*> (parameter);
        text << "parameter:  \"" << parameter->getName (100) << "\""
             << " id " << (withId != nullptr ? withId->getParameterID() : juce::String ("?"))
             << ", value " << parameter->getCurrentValueAsText()
             << ", " << (parameter->isAutomatable() ? "automatable" : "not automatable") << "\n";
    }

    for (const auto& probe : probeLayouts())
        text << "layout:     " << probe.name << (plugin.checkBusesLayoutSupported (probe.layout) ? ": accepted" : ": refused") << "\n";

    // This prepares the plug-in and runs audio through it, so the caller gets it back prepared at
    // the last rate, 48000 Hz, with blocks of 512.
    for (const auto rate : { 44100.0, 48000.0 })
        text << "latency:    " << latencyAfterPreparing (plugin, rate, 512) << " samples at " << (int) rate << " Hz\n";

    return text;
}

} // namespace hostkit
