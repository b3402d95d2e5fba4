// libFuzzer target: the processor's state restore. An input that starts with '<' is taken
// as the XML text of a block and gets the framework's header, so that mutations of a
// valid state stay well-formed blocks; any other input goes to the restore as it is.
// After every input the processor must hold a delay of 0 to 1000 ms and a preset of 0 to
// 4, report the latency of that delay, save twice alike, and restore from its save to the
// same figures and the same bytes.
#include <TevorinTest.h>

#include <cstdio>
#include <cstdlib>
#include <limits>

namespace juce
{
// The framework's step of its message loop.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
constexpr double sampleRate = 44100.0;

void require (bool condition, const char* what)
{
    if (! condition)
    {
        std::fprintf (stderr, "fuzz invariant broken: %s\n", what);
        std::abort();
    }
}

juce::MemoryBlock blockFor (const uint8_t* data, size_t size)
{
    if (size == 0 || data[0] != '<')
        return { data, size };

    juce::MemoryOutputStream out;
    out.writeInt (0x21324356);
    out.writeInt ((int) size);
    out.write (data, size);
    out.writeByte (0);
    return out.getMemoryBlock();
}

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
} // namespace

// libFuzzer calls these two by name.
extern "C" int LLVMFuzzerInitialize (int*, char***);
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    // The processor's parameter attachment and state need the message thread; this one is it.
    juce::MessageManager::getInstance();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto block = blockFor (data, size);

    TevorinTest processor;
    processor.prepareToPlay (sampleRate, 512);
    processor.setStateInformation (block.getData(), (int) juce::jmin (block.getSize(), (size_t) std::numeric_limits<int>::max()));
    requireSaneFigures (processor);

    const auto first = saved (processor);
    require (saved (processor) == first, "saving twice gives the same bytes");

    TevorinTest copy;
    copy.prepareToPlay (sampleRate, 512);
    copy.setStateInformation (first.getData(), (int) first.getSize());
    requireSaneFigures (copy);
    require (copy.delayParam->get() == processor.delayParam->get(), "round trip keeps the delay");
    require (copy.currentPreset == processor.currentPreset, "round trip keeps the preset");
    require (saved (copy) == first, "round trip keeps the bytes");

    // What the processors posted (the parameter tree's timer, for one) is delivered, as a
    // host's message loop would, before the next input.
    while (juce::dispatchNextMessageOnSystemQueue (true))
    {
    }

    return 0;
}
