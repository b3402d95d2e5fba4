// libFuzzer target: the VST3 component's state, through the real wrapper's
// IComponent::setState as a host hands it over from a project: the plug-in's own block and
// the wrapper's private data after it. An input that starts with '<' is taken as the XML
// text of the plug-in's block. An input that starts with the byte 0xFE chooses how the
// host's stream hands the rest over: the next byte is a count n (up to 15), the n bytes after
// it the most that each read gives, in turn (0 stands for 256), as a host's stream may give
// fewer bytes than asked for. One component lives across inputs and is back in a new
// instance's state after each. After every input the saved delay is 0 to 1000 ms, the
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
    std::vector<Steinberg::int32> chunkSizes;

    if (size >= 2 && data[0] == 0xfe)
    {
        const auto count = std::min<size_t> (data[1] & 15, size - 2);

        for (size_t i = 0; i < count; ++i)
            chunkSizes.push_back (data[2 + i] == 0 ? 256 : data[2 + i]);

        data += 2 + count;
        size -= 2 + count;
    }

    const auto block = fuzzsupport::stateBlockFor (data, size);

    // However the stream hands the bytes over, what is restored is what the whole block gives.
    juce::MemoryBlock fromWholeReads;

    if (! chunkSizes.empty())
    {
        plugin->setState (block);
        fromWholeReads = plugin->state();
        plugin->reset();
    }

    plugin->setState (block, chunkSizes);

    if (! chunkSizes.empty())
        require (plugin->state() == fromWholeReads, "short reads restore what whole reads do");

    const auto delay = plugin->savedDelay();
    require (juce::isPositiveAndNotGreaterThan (delay, 1000), "a saved delay within 0..1000");
    require (plugin->processor->getLatencySamples() == (Steinberg::uint32) TevorinTest::latencySamplesFor (delay, 44100.0),
             "the latency of the saved delay at the prepared rate");
    require (plugin->state() == plugin->state(), "saving twice gives the same bytes");

    // Each input leaves the component as it found it, so that it frees by its end what it
    // allocated: libFuzzer runs an input that ends with more allocations than frees again.
    plugin->reset();
    fuzzsupport::forgetUnusedNames();
    return 0;
}
