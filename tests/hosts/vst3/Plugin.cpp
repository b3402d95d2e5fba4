// The helpers every group of the VST3 contract host's table shares (ContractHost.h).
#include "ContractHost.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <thread>

namespace vst3host
{
// These pointers start out null and belong to whoever runs a case. check() follows failures
// without a null test and Module's constructor already calls it, so failures has to be set before
// a module is loaded.
Failures* failures = nullptr;
Module* module = nullptr;
HostApplication* hostApp = nullptr;

void Failures::check (bool ok, const std::string& what)
{
    // A check that holds returns without taking the lock, so the threaded cases contend for it
    // only once something has gone wrong.
    if (! ok)
    {
        // The threaded cases check from several threads.
        const std::lock_guard<std::mutex> lock (mutex);
        // A failed check is recorded and printed, and the case goes on, so one run can report
        // several broken rules.
        list.push_back (what);
        std::fprintf (stderr, "    check failed: %s\n", what.c_str());
    }
}

void check (bool ok, const std::string& what) { failures->check (ok, what); }

//==============================================================================
Module::Module (const std::string& bundle) : BundleModule (bundle)
{
    // Without a handle there is no factory to ask anything of, so the process ends here. Status 2
    // keeps this apart from the status 1 used when the plug-in gives no component or controller.
    if (handle == nullptr)
    {
        std::fprintf (stderr, "%s\n", problem.c_str());
        std::exit (2);
    }

    // A module can have a handle and still have a problem text. That counts as a failed check and
    // the case goes on.
    check (problem.empty(), problem);
}

void Module::close()
{
    if (handle != nullptr)
        check (unload(), "ModuleExit succeeds");
}

//==============================================================================
Block::Block (int32 channels, int32 samples, uint32_t seed)
    : numSamples (samples), in ((size_t) channels), out ((size_t) channels)
{
    std::mt19937 bits (seed);
    // A negative sample count is clamped to 0 here while numSamples keeps the negative value, so
    // such a block consists of its two guard zones alone and process() can still be handed the bad
    // count.
    const auto size = (size_t) std::max<int32> (0, samples) + 2 * guard;

    for (int32 c = 0; c < channels; ++c)
    {
        in[(size_t) c].resize (size);
        out[(size_t) c].resize (size);

        for (size_t i = 0; i < size; ++i)
        {
            const bool isGuard = i < guard || i >= size - guard;
            const auto inBits = isGuard ? guardPattern : (uint32_t) bits();
            const auto outBits = isGuard ? guardPattern : outputPattern;
            // The bits are copied rather than assigned as floats, because the random words include
            // NaNs whose payload a float conversion need not keep.
            std::memcpy (&in[(size_t) c][i], &inBits, 4);
            std::memcpy (&out[(size_t) c][i], &outBits, 4);
        }

        inPtrs.push_back (in[(size_t) c].data() + guard);
        outPtrs.push_back (out[(size_t) c].data() + guard);
    }
}

bool Block::outputIsInput (size_t channels) const
{
    // The limit is cut to the channels there are. With a count of 0 or less the compared length is
    // 0, so the answer is true.
    for (size_t c = 0; c < std::min (channels, in.size()); ++c)
        if (std::memcmp (inPtrs[c], outPtrs[c], (size_t) std::max<int32> (0, numSamples) * 4) != 0)
            return false;

    return true;
}

bool Block::guardsIntact() const
{
    for (auto* channels : { &in, &out })
    {
        for (auto& channel : *channels)
        {
            for (size_t i = 0; i < channel.size(); ++i)
            {
                // With 256 samples and a guard of 64 the channel holds 384 values, and indices 64
                // to 319 are skipped here as audio.
                if (i >= guard && i < channel.size() - guard)
                    continue;

                uint32_t value;
                std::memcpy (&value, &channel[i], 4);

                if (value != guardPattern)
                    return false;
            }
        }
    }

    return true;
}

//==============================================================================
Plugin::Plugin (bool withController, bool initialise)
{
    check (module->factory->createInstance (module->componentCid, Vst::IComponent::iid, (void**) &component) == kResultOk
               && component != nullptr,
           "the factory creates the component");

    // The lines below call through component, so a null one cannot be survived as a mere failed
    // check.
    if (component == nullptr)
        std::exit (1);

    // Each successful query adds a reference that releaseAll() gives back. The unit interface may
    // stay null: the check below does not ask for it.
    component->queryInterface (Vst::IAudioProcessor::iid, (void**) &processor);
    component->queryInterface (Vst::IConnectionPoint::iid, (void**) &componentPoint);
    component->queryInterface (Vst::IUnitInfo::iid, (void**) &componentUnits);
    check (processor != nullptr && componentPoint != nullptr, "the component processes audio and connects");

    if (initialise)
    {
        check (component->initialize (hostApp) == kResultOk, "the component initialises");

        // Hosts activate the buses they use; the format leaves the others silent.
        check (component->activateBus (Vst::kAudio, Vst::kInput, 0, true) == kResultOk, "the input bus activates");
        check (component->activateBus (Vst::kAudio, Vst::kOutput, 0, true) == kResultOk, "the output bus activates");
    }

    if (! withController)
        return;

    TUID controllerCid {};
    check (component->getControllerClassId (controllerCid) == kResultOk, "the component names its controller");
    check (module->factory->createInstance (controllerCid, Vst::IEditController::iid, (void**) &controller) == kResultOk
               && controller != nullptr,
           "the factory creates the controller");

    if (controller == nullptr)
        std::exit (1);

    controller->queryInterface (Vst::IConnectionPoint::iid, (void**) &controllerPoint);
    controller->queryInterface (Vst::IUnitInfo::iid, (void**) &controllerUnits);

    // A controller made with initialise false stays without a handler and unconnected, so a case
    // can take those steps itself.
    if (initialise)
    {
        check (controller->initialize (hostApp) == kResultOk, "the controller initialises");
        check (controller->setComponentHandler (&handler) == kResultOk, "the controller takes the component handler");
        connect();
    }
}

void Plugin::connect()
{
    check (componentPoint->connect (controllerPoint) == kResultOk, "the component connects to the controller");
    check (controllerPoint->connect (componentPoint) == kResultOk, "the controller connects to the component");
}

Vst::ParamID Plugin::delayId()
{
    if (controller == nullptr)
        return fallbackDelayId;

    // The delay is found by its title, so a renamed parameter shows up as a failed check and the
    // fallback id is used from then on.
    for (int32 i = 0; i < controller->getParameterCount(); ++i)
    {
        Vst::ParameterInfo info {};

        if (controller->getParameterInfo (i, info) == kResultOk && ascii (info.title) == "Custom Delay (ms)")
            return info.id;
    }

    check (false, "the controller lists the delay parameter");
    return fallbackDelayId;
}

tresult Plugin::setup (double rate, int32 maxBlock, int32 sampleSize)
{
    Vst::ProcessSetup setup { Vst::kRealtime, sampleSize, maxBlock, rate };
    const auto result = processor->setupProcessing (setup);

    // A refused setup leaves both fields alone, so expectAgreement() goes on measuring the latency
    // against the last rate the plug-in accepted.
    if (result == kResultOk)
        preparedRate = rate, maxBlockSize = maxBlock;

    return result;
}

void Plugin::prepare (double rate, int32 maxBlock)
{
    // The order matters: the processor is set up while inactive, then activated, then told that
    // processing starts. stop() undoes the last two in reverse.
    check (setup (rate, maxBlock) == kResultOk, str ("setupProcessing at ", rate, " Hz, ", maxBlock, " samples"));
    check (component->setActive (true) == kResultOk, "setActive (true)");
    check (processor->setProcessing (true) == kResultOk, "setProcessing (true)");
}

void Plugin::stop()
{
    processor->setProcessing (false);
    component->setActive (false);
}

tresult Plugin::process (int32 numSamples, const std::string& what, Vst::IParameterChanges* changes, int32 channels)
{
    // The seed follows the block size, so a failure repeats exactly: 512 samples give 512 * 7919 +
    // 1 = 4054529. A negative count wraps around in unsigned arithmetic, which is well defined.
    Block block (channels, numSamples, (uint32_t) numSamples * 7919u + 1);
    Vst::AudioBusBuffers inBus {}, outBus {};
    inBus.numChannels = outBus.numChannels = channels;
    inBus.channelBuffers32 = block.inPtrs.data();
    outBus.channelBuffers32 = block.outPtrs.data();

    Vst::ProcessData data {};
    data.processMode = Vst::kRealtime;
    data.symbolicSampleSize = Vst::kSample32;
    data.numSamples = numSamples;
    data.numInputs = data.numOutputs = 1;
    data.inputs = &inBus;
    data.outputs = &outBus;
    data.inputParameterChanges = changes;

    const auto result = processor->process (data);
    // A refusal excuses the contents of the output but not a write outside it, which is why the
    // guards are checked whatever the result.
    check (result != kResultOk || block.outputIsInput(), what + ": the audio comes out untouched or the call is refused");
    check (block.guardsIntact(), what + ": nothing is written outside the host's buffers");
    return result;
}

void Plugin::setDelayInProcess (double normalised, int32 numSamples)
{
    ParameterChanges changes;
    changes.add (delayId(), 0, normalised);
    process (numSamples, str ("parameter change to ", normalised), &changes);
}

std::vector<char> Plugin::save (StreamBehaviour behaviour, tresult* result)
{
    Stream stream (behaviour);
    const auto r = component->getState (&stream);

    // A caller that passes a result pointer judges the outcome itself; otherwise a failed getState
    // counts against the case.
    if (result != nullptr)
        *result = r;
    else
        check (r == kResultOk, "getState succeeds");

    return stream.data;
}

tresult Plugin::restore (const std::vector<char>& state, StreamBehaviour behaviour)
{
    Stream stream (behaviour, state);
    const auto result = component->setState (&stream);

    if (result == kResultOk && controller != nullptr)
    {
        // The controller gets an undisturbed stream of the same bytes, so the odd behaviour a case
        // asks for reaches the component alone.
        Stream forController ({}, state);
        controller->setComponentState (&forController);
    }

    return result;
}

int Plugin::savedDelay()
{
    const auto state = save();
    const std::string text (state.begin(), state.end());
    const auto entry = text.find ("\"customDelayMS\"");
    // A missing entry carries npos through, so the one test below covers both a missing entry and
    // a missing value.
    const auto value = entry == std::string::npos ? entry : text.find ("value=\"", entry);

    if (value == std::string::npos)
    {
        check (false, "the saved state names the delay");
        return -1;
    }

    // 7 is the length of value=" with its quote, so parsing starts at the first digit and stops at
    // the closing quote. A value of 300.0 gives 300.
    return (int) std::strtod (text.c_str() + value + 7, nullptr);
}

void Plugin::expectAgreement (const std::string& what, int expectedDelay)
{
    const auto deadline = Clock::now() + std::chrono::seconds (5);
    int delay = -1;
    uint32 latency = 0;

    do
    {
        // The host has to serve the plug-in's timers and descriptors itself once they are
        // registered with its frame; merely sleeping would leave the awaited change undelivered.
        if (frame != nullptr && frame->hasRunLoopClients())
            frame->pump (10);
        else
            std::this_thread::sleep_for (std::chrono::milliseconds (2));

        delay = savedDelay();
        latency = processor->getLatencySamples();

        // A negative expectedDelay accepts whatever delay was saved and tests only that the
        // latency fits it. A saved 300 ms at 48000 Hz needs 14400 samples.
        if ((expectedDelay < 0 || delay == expectedDelay) && (int64_t) latency == expectedLatency (delay, preparedRate))
            return;
    } while (Clock::now() < deadline);

    check (false, str (what, ": saved delay ", delay, " ms", expectedDelay >= 0 ? str (" (expected ", expectedDelay, ")") : "",
                       " and latency ", latency, " at ", preparedRate, " Hz disagree (expected ", expectedLatency (delay, preparedRate), ")"));
}

void Plugin::teardown()
{
    // releaseAll() leaves component null, so a second teardown does nothing.
    if (component == nullptr)
        return;

    processor->setProcessing (false);
    component->setActive (false);

    if (controller != nullptr)
    {
        // Both directions are cut while both sides are still initialised, before either is
        // terminated.
        componentPoint->disconnect (controllerPoint);
        controllerPoint->disconnect (componentPoint);
        controller->terminate();
    }

    component->terminate();
    releaseAll();
}

void Plugin::releaseAll()
{
    // The controller's interfaces go first and the component last. Each pointer is cleared after
    // its release, so a repeated call gives nothing back twice.
    for (auto** unknown : { (FUnknown**) &controllerUnits, (FUnknown**) &controllerPoint, (FUnknown**) &controller,
                            (FUnknown**) &componentUnits, (FUnknown**) &componentPoint, (FUnknown**) &processor,
                            (FUnknown**) &component })
    {
        if (*unknown != nullptr)
            (*unknown)->release();

        *unknown = nullptr;
    }
}

std::vector<char> stateAt (int ms)
{
    Plugin source;
    source.prepare (44100.0);
    // The parameter runs from 0 to 1 over 1000 ms, so 300 ms is sent as 0.3.
    source.setDelayInProcess (ms / 1000.0);
    source.expectAgreement ("the source instance", ms);
    auto state = source.save();
    source.teardown();
    return state;
}

} // namespace vst3host
