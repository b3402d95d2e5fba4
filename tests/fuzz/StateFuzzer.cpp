// libFuzzer target: the processor's state restore, on two processors that live across
// inputs as a host's instances do, each back in a known state after every input. After
// every input the processor must hold a delay of 0 to 1000 ms and a preset of 0 to 4,
// report the latency of that delay, save twice alike, and restore from its save into the
// other processor to the same figures and the same bytes.
#include "FuzzSupport.h"

#include <TevorinTest.h>

#include <limits>

using fuzzsupport::require;

namespace
{
constexpr double sampleRate = 44100.0;

juce::MemoryBlock saved (TevorinTest& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

void requireSaneFigures (TevorinTest& processor)
{
    const auto delay = processor.delayParam->get();
    require (delay >= 0 && delay <= 1000, "delay within 0..1000");
    require (processor.currentPreset >= 0 && processor.currentPreset <= TevorinTest::customPreset, "preset within 0..4");
    require (processor.getLatencySamples() == TevorinTest::latencySamplesFor (delay, sampleRate),
             "latency of the delay at the prepared rate");
}

struct Instances
{
    Instances()
    {
        for (auto* processor : { &restored, &copy })
            processor->prepareToPlay (sampleRate, 512);

        initial = saved (restored);
    }

    /** Back to a new instance's state: the default delay and the first preset. */
    void reset (TevorinTest& processor) const
    {
        processor.setStateInformation (initial.getData(), (int) initial.getSize());
        require (processor.delayParam->get() == 1000 && processor.currentPreset == 0, "reset to the initial state");
    }

    TevorinTest restored, copy;
    juce::MemoryBlock initial;
};

Instances* instances = nullptr;
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    // The processor's parameter attachment and state need the message thread; this one is it.
    juce::MessageManager::getInstance();
    instances = new Instances();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto& processor = instances->restored;
    auto& copy = instances->copy;

    const auto block = fuzzsupport::stateBlockFor (data, size);
    processor.setStateInformation (block.getData(), (int) juce::jmin (block.getSize(), (size_t) std::numeric_limits<int>::max()));
    requireSaneFigures (processor);

    const auto first = saved (processor);
    require (saved (processor) == first, "saving twice gives the same bytes");

    copy.setStateInformation (first.getData(), (int) first.getSize());
    requireSaneFigures (copy);
    require (copy.delayParam->get() == processor.delayParam->get(), "round trip keeps the delay");
    require (copy.currentPreset == processor.currentPreset, "round trip keeps the preset");
    require (saved (copy) == first, "round trip keeps the bytes");

    // Each input leaves both as it found them, so that it frees by its end what it allocated:
    // libFuzzer runs an input that ends with more allocations than frees again, as a leak.
    instances->reset (processor);
    instances->reset (copy);
    fuzzsupport::runPendingMessages();
    fuzzsupport::forgetUnusedNames();
    return 0;
}
