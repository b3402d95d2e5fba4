// libFuzzer target: a value for the delay parameter, given as 32 raw bits, through the real
// wrapper's audio path (IAudioProcessor::process with a parameter change), as a host sends
// automation. Whatever the bits, the delay that runs and is saved stays within 0 to
// 1000 ms, and so does the latency (which the wrapper's message thread reports a moment
// later: any figure within the range is one that a delay in range gave).
#include "Vst3Plugin.h"

#include <pluginterfaces/vst/ivstparameterchanges.h>

using fuzzsupport::require;
using namespace Steinberg;

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int32 blockSize = 32;

// The delay's VST3 parameter ID, as hosts see it.
constexpr Vst::ParamID delayParameterId = 420276664;

/** One parameter with one point, as a host's parameter changes for a block carry it. */
struct OneChange final : Vst::IParameterChanges, Vst::IParamValueQueue
{
    Vst::ParamValue value = 0.0;

    int32 PLUGIN_API getParameterCount() override { return 1; }
    Vst::IParamValueQueue* PLUGIN_API getParameterData (int32 index) override { return index == 0 ? this : nullptr; }
    Vst::IParamValueQueue* PLUGIN_API addParameterData (const Vst::ParamID&, int32&) override { return nullptr; }

    Vst::ParamID PLUGIN_API getParameterId() override { return delayParameterId; }
    int32 PLUGIN_API getPointCount() override { return 1; }

    tresult PLUGIN_API getPoint (int32 index, int32& sampleOffset, Vst::ParamValue& pointValue) override
    {
        if (index != 0)
            return kResultFalse;

        sampleOffset = 0;
        pointValue = value;
        return kResultTrue;
    }

    tresult PLUGIN_API addPoint (int32, Vst::ParamValue, int32&) override { return kResultFalse; }

    // Lives on the stack of its user; the plug-in holds no reference past the call.
    tresult PLUGIN_API queryInterface (const TUID, void**) override { return kNoInterface; }
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }
};

struct Playing
{
    Playing()
    {
        plugin.prepare (sampleRate, blockSize);
        plugin.processor->setProcessing (true);

        for (auto& buffer : buses)
        {
            buffer.numChannels = 2;
            buffer.channelBuffers32 = channels;
        }
    }

    /** One block of silence with the change at its start. */
    void process (double normalisedValue)
    {
        change.value = normalisedValue;

        Vst::ProcessData data;
        data.processMode = Vst::kRealtime;
        data.symbolicSampleSize = Vst::kSample32;
        data.numSamples = blockSize;
        data.numInputs = 1;
        data.numOutputs = 1;
        data.inputs = &buses[0];
        data.outputs = &buses[1];
        data.inputParameterChanges = &change;
        plugin.processor->process (data);
    }

    fuzzsupport::Vst3Plugin plugin;
    OneChange change;
    float left[blockSize] {}, right[blockSize] {};
    float* channels[2] { left, right };
    Vst::AudioBusBuffers buses[2];
};

Playing* playing = nullptr;
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    playing = new Playing();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    uint32 bits = 0;
    std::memcpy (&bits, data, std::min (size, sizeof bits));
    float value;
    std::memcpy (&value, &bits, sizeof value);

    // A known value first, so that every input is a change.
    playing->process (0.04);
    playing->process ((double) value);

    auto& plugin = playing->plugin;
    require (juce::isPositiveAndNotGreaterThan (plugin.savedDelay(), 1000), "a saved delay within 0..1000");
    require (plugin.processor->getLatencySamples() <= (uint32) TevorinTest::latencySamplesFor (1000, sampleRate),
             "a latency within that of 0..1000 ms");
    return 0;
}
