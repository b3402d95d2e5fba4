// libFuzzer target: the VST3 component's state, through the real wrapper's
// IComponent::setState as a host hands it over from a project: the plug-in's own block and
// the wrapper's private data after it. An input that starts with '<' is taken as the XML
// text of the plug-in's block. One component lives across inputs and is reset to a new
// instance's state before each. After every input the saved delay is 0 to 1000 ms, the
// latency is that delay's, and saving twice gives the same bytes.
#include "Vst3Plugin.h"

using fuzzsupport::require;

namespace
{
fuzzsupport::Vst3Plugin* plugin = nullptr;
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    plugin = new fuzzsupport::Vst3Plugin();
    plugin->prepare (44100.0, 512);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    plugin->reset();
    plugin->setState (fuzzsupport::stateBlockFor (data, size));

    const auto delay = plugin->savedDelay();
    require (juce::isPositiveAndNotGreaterThan (delay, 1000), "a saved delay within 0..1000");
    require (plugin->processor->getLatencySamples() == (Steinberg::uint32) TevorinTest::latencySamplesFor (delay, 44100.0),
             "the latency of the saved delay at the prepared rate");
    require (plugin->state() == plugin->state(), "saving twice gives the same bytes");
    fuzzsupport::forgetUnusedNames();
    return 0;
}
