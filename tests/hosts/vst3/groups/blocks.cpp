// Block sizes: 0, 1, the maximum, past it, negative; maximums from 0 to absurd.
#include "ContractHost.h"

#include <algorithm>
#include <climits>
#include <iterator>

namespace vst3host
{
namespace
{

// Sizes up to the maximum have to be processed and negative ones refused, while sizes past the
// maximum may get either answer. One plug-in takes them all in turn, so damage done by an odd size
// can still show in the normal block and the agreement check at the end.
void sizes_against_the_maximum()
{
    Plugin plugin;
    plugin.prepare (48000.0, 512);

    for (const auto n : { 0, 1, 2, 511, 512 })
        check (plugin.process (n, str ("a block of ", n, " (maximum 512)")) == kResultOk, str ("a block of ", n, " is processed"));

    // The result is dropped on purpose: the plug-in may process such a block or refuse it, and
    // both pass here.
    for (const auto n : { 513, 1024, 4096, 65536 })
        plugin.process (n, str ("a block of ", n, " past the maximum 512"));

    // INT_MIN has no positive counterpart in an int, so code that negates or subtracts from the
    // count meets a different case there than with -1.
    for (const auto n : { -1, -512, INT_MIN })
        check (refused (plugin.process (n, str ("a block of ", n))), str ("a negative sample count (", n, ") is refused"));

    plugin.process (512, "a full block after the bad ones");
    plugin.expectAgreement ("after odd blocks", 1000);
    plugin.teardown();
}

// Gives a fresh plug-in to each maximum, since an instance that refused its setup would colour the
// next result. It calls setup and the activation steps itself instead of prepare, because it needs
// the setup result and has to go on after a refusal.
void odd_maximums()
{
    // The large values probe size arithmetic: 1 << 30 samples of 4 bytes are 2^32 bytes, which
    // wraps to 0 in 32 bits, and INT_MAX - 3 overflows an int as soon as 4 is added.
    for (const auto maximum : { 0, -1, -4, INT_MIN, INT_MAX, INT_MAX - 3, 1 << 30 })
    {
        Plugin plugin;
        const auto setupResult = plugin.setup (48000.0, maximum);
        // Activation follows even a refused setup, and its results are ignored, so the blocks
        // below also reach a plug-in that never had an accepted maximum.
        plugin.component->setActive (true);
        plugin.processor->setProcessing (true);

        if (setupResult == kResultOk)
            plugin.expectAgreement (str ("a maximum of ", maximum, " accepted"));

        // The sizes fall on both sides of some maximums, and after a refusal no size is agreed at
        // all, so no result is demanded. The label records which of the two cases it was.
        for (const auto n : { 1, 64, 512, 4096 })
            plugin.process (n, str ("a block of ", n, " after a maximum of ", maximum, setupResult == kResultOk ? " (accepted)" : " (refused)"));

        plugin.teardown();
    }

    // A maximum of one sample is a real (if odd) host.
    Plugin plugin;
    plugin.prepare (44100.0, 1);
    check (plugin.process (1, "one sample, maximum one") == kResultOk, "one sample at a maximum of one is processed");
    plugin.teardown();
}

// Passes hand-built process data with one thing wrong at a time. The helper below rebuilds a valid
// stereo call, applies the change and checks the outcome, so the runs don't depend on each other's
// buffers, though they share one plug-in.
void odd_buffers()
{
    Plugin plugin;
    plugin.prepare (48000.0, 512);

    // Inputs or outputs announced but not given, counts negative, channel pointers missing.
    Block block (2, 256);
    // The block and both buses live outside the helper so that the changes, which capture them by
    // reference, can alter them after the reset.
    Vst::AudioBusBuffers inBus {}, outBus {};
    inBus.numChannels = outBus.numChannels = 2;
    inBus.channelBuffers32 = block.inPtrs.data();
    outBus.channelBuffers32 = block.outPtrs.data();

    const auto run = [&] (const std::string& what, auto&& change)
    {
        Block fresh (2, 256);
        block = fresh;
        // The copied block still holds pointers into the samples of the temporary one, which dies
        // when the helper returns. They have to be aimed at the block's own samples, past the
        // leading guard.
        block.inPtrs = { block.in[0].data() + Block::guard, block.in[1].data() + Block::guard };
        block.outPtrs = { block.out[0].data() + Block::guard, block.out[1].data() + Block::guard };
        inBus = {}, outBus = {};
        inBus.numChannels = outBus.numChannels = 2;
        inBus.channelBuffers32 = block.inPtrs.data();
        outBus.channelBuffers32 = block.outPtrs.data();

        Vst::ProcessData data {};
        data.processMode = Vst::kRealtime;
        data.symbolicSampleSize = Vst::kSample32;
        data.numSamples = 256;
        data.numInputs = data.numOutputs = 1;
        data.inputs = &inBus;
        data.outputs = &outBus;
        // The change comes after all valid values are set, otherwise the reset would overwrite it.
        change (data);
        const auto result = plugin.processor->process (data);

        // Only the output channels the host gave can carry the audio.
        const auto given = outBus.channelBuffers32 != nullptr ? (size_t) std::max<int32> (0, outBus.numChannels) : 0;
        // A refusal passes whatever the output holds; only kResultOk demands matching audio. The
        // channel count is clamped before the cast: -2 gives 0, where a plain cast to size_t would
        // give a huge number.
        check (result != kResultOk || block.outputIsInput (given), what + ": the audio comes out untouched or the call is refused");
        check (block.guardsIntact(), what + ": nothing is written outside the host's buffers");
    };

    run ("no input array", [] (auto& d) { d.inputs = nullptr; });
    run ("no output array", [] (auto& d) { d.outputs = nullptr; });
    run ("no arrays at all", [] (auto& d) { d.inputs = nullptr; d.outputs = nullptr; });
    run ("a negative input count", [] (auto& d) { d.numInputs = -1; });
    run ("a negative output count", [] (auto& d) { d.numOutputs = -3; });
    run ("more buses than there are", [&] (auto& d) { d.numInputs = 1; d.numOutputs = 1; inBus.numChannels = 2; });
    run ("no input channel array", [&] (auto&) { inBus.channelBuffers32 = nullptr; });
    run ("no output channel array", [&] (auto&) { outBus.channelBuffers32 = nullptr; });
    run ("a null input channel", [&] (auto&) { block.inPtrs[1] = nullptr; });
    run ("a null output channel", [&] (auto&) { block.outPtrs[0] = nullptr; });
    run ("a mono input on the stereo bus", [&] (auto&) { inBus.numChannels = 1; });
    run ("a mono output on the stereo bus", [&] (auto&) { outBus.numChannels = 1; });
    run ("a negative channel count", [&] (auto&) { inBus.numChannels = -2; outBus.numChannels = -2; });
    // The 32-bit and 64-bit channel pointers share a union, so a processor that believed the flag
    // would read 256 doubles, 2048 bytes, from channels holding 256 floats, 1024 bytes.
    run ("64-bit samples not set up", [] (auto& d) { d.symbolicSampleSize = Vst::kSample64; });
    run ("a junk process mode", [] (auto& d) { d.processMode = 77; });

    plugin.process (512, "a full block after the odd ones");
    plugin.expectAgreement ("after odd buffers", 1000);
    plugin.teardown();
}

// Sends changes with no samples and no buses, then changes with impossible values, and reads the
// delay back after each.
void parameter_flush()
{
    // No audio at all: the host only hands over parameter changes.
    Plugin plugin;
    plugin.prepare (44100.0);

    ParameterChanges changes;
    // The value is normalized: on the range of 0 to 1000 checked below, 0.04 is 40, the delay
    // expected after the flush.
    changes.add (plugin.delayId(), 0, 0.04);
    Vst::ProcessData data {};
    data.symbolicSampleSize = Vst::kSample32;
    data.inputParameterChanges = &changes;
    check (plugin.processor->process (data) == kResultOk, "a parameter flush is processed");
    plugin.expectAgreement ("after a flush", 40);

    // Odd values and offsets in the changes: the delay stays in its range.
    for (const auto value : { nan, inf, -inf, -5.0, 5.0, 1e300, -0.0 })
    {
        ParameterChanges odd;
        // Both offsets lie outside the block of 128 samples, one before its start and one past its
        // end, so the plug-in can't use them as positions without a check of its own.
        odd.add (plugin.delayId(), -7, value);
        odd.add (plugin.delayId(), INT_MAX, value);
        plugin.process (128, str ("a change to ", value), &odd);
        const auto delay = plugin.savedDelay();
        // Only the range is demanded, not which value an odd change ends up as. A NaN would fail
        // both comparisons and so be caught too.
        check (delay >= 0 && delay <= 1000, str ("a change to ", value, " leaves the delay in range (", delay, ")"));
    }

    // No expected delay is given here, as the loop leaves open where in the range it ended.
    plugin.expectAgreement ("after odd parameter values");
    plugin.teardown();
}

} // namespace

const Case blocks_cases[] = {
    { "sizes_against_the_maximum", sizes_against_the_maximum },
    { "odd_maximums", odd_maximums },
    { "odd_buffers", odd_buffers },
    { "parameter_flush", parameter_flush },
};

// A const at namespace scope is local to its file unless declared extern, and without that other
// files could not link to the group.
extern const Group blocks_group = { "blocks", blocks_cases, std::size (blocks_cases) };

} // namespace vst3host
