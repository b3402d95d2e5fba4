// A bare VST3 host, written against the SDK's interface headers only: it loads the built
// bundle as any host does (dlopen, ModuleEntry, GetPluginFactory, ModuleExit) and drives it
// through a table of host behaviours, the ones the format allows and the common wrong ones.
// Each case runs in a child process of its own, under a watchdog and a memory limit, and
// holds the plug-in to one contract: nothing crashes, hangs or aborts; audio comes out bit
// for bit as it went in, or the call is refused with an error code; once prepared, the
// delay the plug-in saves and the latency it reports agree (ms * rate / 1000, truncated);
// while released, the last latency stays reported until the next preparation.
//
//   tevorin-vst3-host BUNDLE GROUP [CASE]    runs a group of the table (or one case of it)
//   tevorin-vst3-host --list                 lists the table
#define INIT_CLASS_IID
#include "BundleModule.h"
#include "HostObjects.h"

#include <pluginterfaces/gui/iplugviewcontentscalesupport.h>
#include <pluginterfaces/vst/ivstmidicontrollers.h>

#include <XClick.h>
#include <X11/Xlib.h>

#include <cinttypes>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <dlfcn.h>
#include <functional>
#include <limits>
#include <mutex>
#include <optional>
#include <random>
#include <sstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#if defined(__has_feature)
 #if __has_feature(address_sanitizer)
  // The feature tests are nested inside the defined() test because a preprocessor without
  // __has_feature could not parse a call of it in the same condition.
  #define TEVORIN_ADDRESS_SANITIZER 1
 #endif
 #if __has_feature(thread_sanitizer)
  #define TEVORIN_THREAD_SANITIZER 1
 #endif
#endif
#ifndef TEVORIN_ADDRESS_SANITIZER
 // After this the macro has a value in every build, 0 or 1, so the conditions below can use it in
 // a plain #if and combine it with the other one.
 #define TEVORIN_ADDRESS_SANITIZER 0
#endif
#ifndef TEVORIN_THREAD_SANITIZER
 #define TEVORIN_THREAD_SANITIZER 0
#endif

#if TEVORIN_ADDRESS_SANITIZER
// The same memory limit as the address-space limit of other builds: an allocation past it
// fails, and a case whose memory grows past it ends. The careless hosts of the table leave
// references unreleased on purpose, so what they leave behind is no finding.
extern "C" const char* __asan_default_options()
{
    // The 4096 MB here equal the 4ull << 30 bytes that runInChild() gives other builds through
    // setrlimit, so a change to one belongs in the other too. With allocator_may_return_null an
    // oversized request yields null instead of ending the process.
    return "allocator_may_return_null=1:max_allocation_size_mb=4096:hard_rss_limit_mb=4096:detect_leaks=0";
}
#endif

namespace vst3host
{
namespace
{
using Clock = std::chrono::steady_clock;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();
// The delay's parameter id for cases with no controller to ask. delayId() returns it when the
// controller was left out or has been released, and controller_alone uses it directly.
constexpr Vst::ParamID fallbackDelayId = 420276664;

//==============================================================================
struct Failures
{
    // Only a failure takes the lock and touches the list; the case then carries on, and runCase()
    // turns a non-empty list into exit status 1.
    void check (bool ok, const std::string& what)
    {
        if (! ok)
        {
            // The threaded cases check from several threads.
            const std::lock_guard<std::mutex> lock (mutex);
            list.push_back (what);
            std::fprintf (stderr, "    check failed: %s\n", what.c_str());
        }
    }

    // Guards list while the audio and background threads of ThreadedHost run. runCase() reads the
    // list without it, after the case has joined its threads.
    std::mutex mutex;
    std::vector<std::string> list;
};

// Set by runCase() before anything else, because the constructor of Module already checks. check()
// follows the pointer without a null test.
Failures* failures = nullptr;
void check (bool ok, const std::string& what) { failures->check (ok, what); }

template <typename... Parts>
std::string str (Parts&&... parts)
{
    // Numbers take the stream's default format of six significant digits, which is enough for
    // messages: 1234567.0 reads as 1.23457e+06. Nothing is compared through these texts.
    std::ostringstream out;
    (out << ... << parts);
    return out.str();
}

// Every result other than kResultOk counts as a refusal, kResultFalse and kNotImplemented
// included. The table asks that a bad call be turned down, not which code says so.
bool refused (tresult r) { return r != kResultOk; }

//==============================================================================
/** The module, loaded as a host loads it; a module that does not load ends the run. */
struct Module : BundleModule
{
    explicit Module (const std::string& bundle) : BundleModule (bundle)
    {
        // Exit status 2 tells runInChild() that the case could not run, as opposed to 1 for failed
        // checks. Nothing after this point could work without a handle.
        if (handle == nullptr)
        {
            std::fprintf (stderr, "%s\n", problem.c_str());
            std::exit (2);
        }

        // With a handle but a problem text the case still runs, and the problem is recorded as one
        // of its failures.
        check (problem.empty(), problem);
    }

    void close()
    {
        // Called by runCase() after the case has returned and before the failures are counted, so
        // a failing ModuleExit still makes the case fail.
        if (handle != nullptr)
            check (unload(), "ModuleExit succeeds");
    }
};

// Both point at locals of runCase() in the child process, so they are valid for one case. Plugin's
// constructor and several cases use them without a null test.
Module* module = nullptr;
HostApplication* hostApp = nullptr;

//==============================================================================
/** Audio buffers with guard zones on both sides, input of random bits (NaNs, denormals and
    infinities among them) and output filled with a pattern the plug-in would have to write. */
struct Block
{
    // Samples on each side of every channel. An overrun of up to 64 samples lands in memory the
    // block owns and is noticed by guardsIntact() instead of damaging the heap.
    static constexpr int guard = 64;
    // Both patterns are NaNs when read as floats, so a float comparison would call them unequal
    // even to themselves. That is why the block compares raw bits throughout.
    static constexpr uint32_t outputPattern = 0x7fa5a5a5, guardPattern = 0x7fb0b0b0;

    Block (int32 channels, int32 samples, uint32_t seed = 1)
        : numSamples (samples), in ((size_t) channels), out ((size_t) channels)
    {
        // The same seed gives the same samples on every run, so a failure can be repeated.
        std::mt19937 bits (seed);
        // 512 samples make 512 + 2 * 64 = 640 values per channel. A count of -1 or INT_MIN is
        // clamped to 0 and leaves the 128 guard values, while numSamples keeps the count as given.
        const auto size = (size_t) std::max<int32> (0, samples) + 2 * guard;

        for (int32 c = 0; c < channels; ++c)
        {
            in[(size_t) c].resize (size);
            out[(size_t) c].resize (size);

            for (size_t i = 0; i < size; ++i)
            {
                // In a channel of 640 values, indices 0 to 63 and 576 to 639 are guards. The
                // output's audio part starts as outputPattern, so a processor that returns success
                // without writing fails the comparison with the input.
                const bool isGuard = i < guard || i >= size - guard;
                const auto inBits = isGuard ? guardPattern : (uint32_t) bits();
                const auto outBits = isGuard ? guardPattern : outputPattern;
                std::memcpy (&in[(size_t) c][i], &inBits, 4);
                std::memcpy (&out[(size_t) c][i], &outBits, 4);
            }

            // The pointers given to the plug-in start behind the front guard. They stay valid
            // because the channels are not resized after this.
            inPtrs.push_back (in[(size_t) c].data() + guard);
            outPtrs.push_back (out[(size_t) c].data() + guard);
        }
    }

    // The default limit of 1048576 is far above the channel counts used here, so std::min reduces
    // it to the channels that exist. A case that gives fewer output channels passes its own
    // number.
    bool outputIsInput (size_t channels = 1 << 20) const
    {
        // The comparison is bitwise, so NaN payloads, denormals and the sign of zero must survive.
        // With no samples the length is 0 and the block passes.
        for (size_t c = 0; c < std::min (channels, in.size()); ++c)
            if (std::memcmp (inPtrs[c], outPtrs[c], (size_t) std::max<int32> (0, numSamples) * 4) != 0)
                return false;

        return true;
    }

    bool guardsIntact() const
    {
        // The inputs are examined too: a plug-in that writes around the buffers it should only
        // read breaks the contract as well.
        for (auto* channels : { &in, &out })
        {
            for (auto& channel : *channels)
            {
                for (size_t i = 0; i < channel.size(); ++i)
                {
                    // Everything between the guards is skipped, since the output's audio is
                    // expected to change. For 256 samples that is index 64 to 319 of 384.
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

    // Holds the count as the caller gave it, negative ones included, while the vectors are sized
    // for at least 0 samples.
    int32 numSamples;
    std::vector<std::vector<float>> in, out;
    // These point into in and out of the same object. Copying a Block copies the addresses as they
    // are, so a copy has to have its pointers set again before use.
    std::vector<float*> inPtrs, outPtrs;
};

//==============================================================================
/** One plug-in instance: the component with its audio processor and, unless left out, the
    edit controller, connected to each other as hosts connect them. */
struct Plugin
{
    // Creation stops the process if the factory gives no object, since each later step calls
    // through it. With initialise false the objects exist but are neither initialised nor
    // connected and no bus is active, which is what the cases about skipped steps start from.
    explicit Plugin (bool withController = true, bool initialise = true)
    {
        check (module->factory->createInstance (module->componentCid, Vst::IComponent::iid, (void**) &component) == kResultOk
                   && component != nullptr,
               "the factory creates the component");

        if (component == nullptr)
            std::exit (1);

        // Each interface obtained here holds a reference of its own. The processor and the
        // connection point are required, while a null componentUnits is passed over by the cases
        // that use it.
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

        // The component names its controller's class, as the format has it; a component that names
        // the wrong one makes the creation below fail.
        TUID controllerCid {};
        check (component->getControllerClassId (controllerCid) == kResultOk, "the component names its controller");
        check (module->factory->createInstance (controllerCid, Vst::IEditController::iid, (void**) &controller) == kResultOk
                   && controller != nullptr,
               "the factory creates the controller");

        if (controller == nullptr)
            std::exit (1);

        controller->queryInterface (Vst::IConnectionPoint::iid, (void**) &controllerPoint);
        controller->queryInterface (Vst::IUnitInfo::iid, (void**) &controllerUnits);

        // The handler is set before the connection, so whatever the controller reports from then
        // on has somewhere to go.
        if (initialise)
        {
            check (controller->initialize (hostApp) == kResultOk, "the controller initialises");
            check (controller->setComponentHandler (&handler) == kResultOk, "the controller takes the component handler");
            connect();
        }
    }

    void connect()
    {
        // The connection is made once from each side, and teardown() has to cut both. Both points
        // must exist, so an instance without a controller cannot call this.
        check (componentPoint->connect (controllerPoint) == kResultOk, "the component connects to the controller");
        check (controllerPoint->connect (componentPoint) == kResultOk, "the controller connects to the component");
    }

    Vst::ParamID delayId()
    {
        if (controller == nullptr)
            return fallbackDelayId;

        // A search by title rather than a fixed id, so the test notices if the controller stops
        // listing the delay under this name. The id found is that of the first match.
        for (int32 i = 0; i < controller->getParameterCount(); ++i)
        {
            Vst::ParameterInfo info {};

            if (controller->getParameterInfo (i, info) == kResultOk && ascii (info.title) == "Custom Delay (ms)")
                return info.id;
        }

        check (false, "the controller lists the delay parameter");
        return fallbackDelayId;
    }

    tresult setup (double rate, int32 maxBlock, int32 sampleSize = Vst::kSample32)
    {
        Vst::ProcessSetup setup { Vst::kRealtime, sampleSize, maxBlock, rate };
        const auto result = processor->setupProcessing (setup);

        // Only an accepted setup changes the remembered rate. After 48000 Hz was accepted and NaN
        // refused, expectAgreement() still expects latencies at 48000 Hz.
        if (result == kResultOk)
            preparedRate = rate, maxBlockSize = maxBlock;

        return result;
    }

    /** Set up, active and processing, as a host starts playing. */
    void prepare (double rate, int32 maxBlock = 512)
    {
        // Set up first, then activate, then start processing. A case that wants a refused setup or
        // another order makes these calls itself, because each refusal here counts as a failure.
        check (setup (rate, maxBlock) == kResultOk, str ("setupProcessing at ", rate, " Hz, ", maxBlock, " samples"));
        check (component->setActive (true) == kResultOk, "setActive (true)");
        check (processor->setProcessing (true) == kResultOk, "setProcessing (true)");
    }

    void stop()
    {
        // The results are ignored, so this may also be called on an instance that never started,
        // as the first round of prepare_again_at_other_rates does.
        processor->setProcessing (false);
        component->setActive (false);
    }

    /** One block through process(); the audio must come out untouched, or the call be refused. */
    tresult process (int32 numSamples, const std::string& what, Vst::IParameterChanges* changes = nullptr, int32 channels = 2)
    {
        // The block size picks the random input: 1 sample gives the seed 7920 and 0 samples the
        // seed 1. The cast makes negative counts wrap instead of overflowing.
        Block block (channels, numSamples, (uint32_t) numSamples * 7919u + 1);
        Vst::AudioBusBuffers inBus {}, outBus {};
        inBus.numChannels = outBus.numChannels = channels;
        inBus.channelBuffers32 = block.inPtrs.data();
        outBus.channelBuffers32 = block.outPtrs.data();

        Vst::ProcessData data {};
        data.processMode = Vst::kRealtime;
        data.symbolicSampleSize = Vst::kSample32;
        // One bus on each side, with the same number of channels. The bus structs and the block
        // live on this stack frame, so the plug-in must not keep their addresses after the call.
        data.numSamples = numSamples;
        data.numInputs = data.numOutputs = 1;
        data.inputs = &inBus;
        data.outputs = &outBus;
        data.inputParameterChanges = changes;

        const auto result = processor->process (data);
        // The result and the audio are judged together: kResultOk demands an exact copy, and a
        // refusal leaves the output's contents open.
        check (result != kResultOk || block.outputIsInput(), what + ": the audio comes out untouched or the call is refused");
        // Checked after refusals as well, because a call that is turned down halfway may already
        // have written.
        check (block.guardsIntact(), what + ": nothing is written outside the host's buffers");
        return result;
    }

    /** The host hands the processor a new delay in a block's parameter changes. */
    void setDelayInProcess (double normalised, int32 numSamples = 0)
    {
        // The changes travel as one point at offset 0. With the default of 0 samples the block
        // carries no audio, so only the parameter is delivered; the new delay may show later,
        // which is why callers follow up with expectAgreement().
        ParameterChanges changes;
        changes.add (delayId(), 0, normalised);
        process (numSamples, str ("parameter change to ", normalised), &changes);
    }

    std::vector<char> save (StreamBehaviour behaviour = {}, tresult* result = nullptr)
    {
        Stream stream (behaviour);
        const auto r = component->getState (&stream);

        // Passing a result pointer turns the built-in check off, for the cases whose streams fail
        // on purpose. The bytes written so far are returned either way.
        if (result != nullptr)
            *result = r;
        else
            check (r == kResultOk, "getState succeeds");

        return stream.data;
    }

    tresult restore (const std::vector<char>& state, StreamBehaviour behaviour = {})
    {
        // The chosen behaviour applies to the component's stream. The caller judges the result, as
        // many cases expect a refusal.
        Stream stream (behaviour, state);
        const auto result = component->setState (&stream);

        if (result == kResultOk && controller != nullptr)
        {
            // A host hands the controller the component's state after a successful restore. It
            // gets a fresh stream, since the first has been read to some point and may be one that
            // fails.
            Stream forController ({}, state);
            controller->setComponentState (&forController);
        }

        return result;
    }

    /** The delay in the saved state: the plug-in's own block names it on the delay's entry. */
    int savedDelay()
    {
        const auto state = save();
        const std::string text (state.begin(), state.end());
        // The state is searched as raw bytes, so binary data around the readable entry does no
        // harm. The value looked for is the first one after the entry's name.
        const auto entry = text.find ("\"customDelayMS\"");
        const auto value = entry == std::string::npos ? entry : text.find ("value=\"", entry);

        if (value == std::string::npos)
        {
            check (false, "the saved state names the delay");
            return -1;
        }

        // The 7 skips value=" so that strtod starts at the number. The cast drops decimals: 40.0
        // gives 40.
        return (int) std::strtod (text.c_str() + value + 7, nullptr);
    }

    // The product is truncated, not rounded: 333 ms at 44100 Hz are 14685.3 samples and count as
    // 14685, while 40 ms at 48000 Hz are exactly 1920.
    static int64_t expectedLatency (int ms, double rate) { return (int64_t) ((double) ms * rate / 1000.0); }

    /** Latency changes may travel through the plug-in's message thread: wait for them a while. */
    void expectAgreement (const std::string& what, int expectedDelay = -1)
    {
        // The five seconds are a limit, not a wait: the loop returns at the first agreement. The
        // body runs at least once, so delay and latency hold real readings when the failure is
        // reported.
        const auto deadline = Clock::now() + std::chrono::seconds (5);
        int delay = -1;
        uint32 latency = 0;

        do
        {
            // With clients on the frame's run loop the plug-in relies on the host to serve it, so
            // the wait pumps that loop. Otherwise a short sleep leaves its own threads room to
            // work.
            if (frame != nullptr && frame->hasRunLoopClients())
                frame->pump (10);
            else
                std::this_thread::sleep_for (std::chrono::milliseconds (2));

            // Both values are read anew in each round. A change on its way may have reached one
            // and not yet the other, and only a round where they match ends the wait.
            delay = savedDelay();
            latency = processor->getLatencySamples();

            // Without an expected delay any saved value passes as long as the latency belongs to
            // it. With 300 expected at 48000 Hz, both the 300 and 14400 samples are required.
            if ((expectedDelay < 0 || delay == expectedDelay) && (int64_t) latency == expectedLatency (delay, preparedRate))
                return;
        } while (Clock::now() < deadline);

        check (false, str (what, ": saved delay ", delay, " ms", expectedDelay >= 0 ? str (" (expected ", expectedDelay, ")") : "",
                           " and latency ", latency, " at ", preparedRate, " Hz disagree (expected ", expectedLatency (delay, preparedRate), ")"));
    }

    void teardown()
    {
        // The component pointer doubles as the mark of a live instance: releaseAll() clears it,
        // and a second teardown returns here.
        if (component == nullptr)
            return;

        processor->setProcessing (false);
        component->setActive (false);

        if (controller != nullptr)
        {
            // Disconnecting comes before terminate(), so neither side loses its peer while still
            // connected to it. An instance whose controller is gone skips this part.
            componentPoint->disconnect (controllerPoint);
            controllerPoint->disconnect (componentPoint);
            controller->terminate();
        }

        component->terminate();
        releaseAll();
    }

    void releaseAll()
    {
        // Component interfaces are released after those of the controller, and the component
        // itself goes last. Clearing each pointer makes the call repeatable, and lets a case
        // release some of them by hand if it clears them too.
        for (auto** unknown : { (FUnknown**) &controllerUnits, (FUnknown**) &controllerPoint, (FUnknown**) &controller,
                                (FUnknown**) &componentUnits, (FUnknown**) &componentPoint, (FUnknown**) &processor,
                                (FUnknown**) &component })
        {
            if (*unknown != nullptr)
                (*unknown)->release();

            *unknown = nullptr;
        }
    }

    // Each of these seven pointers stands for one counted reference, or is null. There is no
    // destructor that gives them back: a case ends with teardown() or releaseAll().
    Vst::IComponent* component = nullptr;
    Vst::IAudioProcessor* processor = nullptr;
    Vst::IConnectionPoint* componentPoint = nullptr;
    Vst::IUnitInfo* componentUnits = nullptr;
    Vst::IEditController* controller = nullptr;
    Vst::IConnectionPoint* controllerPoint = nullptr;
    Vst::IUnitInfo* controllerUnits = nullptr;
    // The controller holds a counted reference to it, which a careless host's plug-in never
    // gives back: it lives as long as the case's process.
    ComponentHandler& handler = *new ComponentHandler;
    // Not owned. A case that opens editors sets it so that expectAgreement() can serve the run
    // loop, and the frame has to outlive that use.
    PlugFrame* frame = nullptr;
    // The rate of the last accepted setup. Its starting value is also what steps_skipped expects
    // of a plug-in that is activated without any setup: 1000 ms then mean 44100 samples.
    double preparedRate = 44100.0;
    int32 maxBlockSize = 1024;
};

/** A state saved at the given delay by an instance of its own. */
std::vector<char> stateAt (int ms)
{
    // The source instance is gone before its bytes are used, so a restore in another instance
    // cannot lean on anything but the state itself. Waiting for agreement first makes certain that
    // the delay has arrived before it is saved.
    Plugin source;
    source.prepare (44100.0);
    source.setDelayInProcess (ms / 1000.0);
    source.expectAgreement ("the source instance", ms);
    auto state = source.save();
    source.teardown();
    return state;
}

//==============================================================================
struct Case
{
    // The group and name select a case on the command line and appear in its result line. run is
    // called in the child process alone.
    std::string group, name;
    std::function<void()> run;
};

std::vector<Case>& table()
{
    // The list lives inside the function because the Register objects fill it during static
    // initialisation. It is built on the first call, so it exists for whichever of them comes
    // first.
    static std::vector<Case> cases;
    return cases;
}

struct Register
{
    // Constructing one of these adds a case to the table, in the order the cases stand in this
    // source. That is also the order they run in.
    Register (const char* group, const char* name, std::function<void()> run) { table().push_back ({ group, name, std::move (run) }); }
};

// Declares the function, registers it under its two names and then opens its definition, so the
// body follows the macro directly. VST3HOST_CASE (blocks, odd_buffers) becomes blocks_odd_buffers,
// listed as group blocks and case odd_buffers.
#define VST3HOST_CASE(group, name) \
    static void group##_##name(); \
    static const Register register_##group##_##name (#group, #name, group##_##name); \
    static void group##_##name()

//==============================================================================
// The factory and the module: every index and identifier a host may pass.

VST3HOST_CASE (factory, class_infos)
{
    auto* factory = module->factory;
    const auto count = factory->countClasses();
    check (count >= 2, "the factory lists the component and the controller");
    check (refused (factory->getFactoryInfo (nullptr)), "getFactoryInfo (nullptr) is refused");

    // The newer factory interfaces are optional here: where a query gives nothing, the matching
    // checks are skipped. Those obtained are released at the end.
    IPluginFactory2* factory2 = nullptr;
    IPluginFactory3* factory3 = nullptr;
    factory->queryInterface (IPluginFactory2::iid, (void**) &factory2);
    factory->queryInterface (IPluginFactory3::iid, (void**) &factory3);

    // With 2 classes the valid indices are 0 and 1, so count itself is the nearest index that must
    // be refused. The extreme values catch range checks that overflow.
    for (const auto index : { -1, count, count + 1, INT_MAX, INT_MIN })
    {
        PClassInfo info {};
        check (refused (factory->getClassInfo (index, &info)), str ("getClassInfo (", index, ") is refused"));

        if (factory2 != nullptr)
        {
            PClassInfo2 info2 {};
            check (refused (factory2->getClassInfo2 (index, &info2)), str ("getClassInfo2 (", index, ") is refused"));
        }

        if (factory3 != nullptr)
        {
            PClassInfoW infoW {};
            check (refused (factory3->getClassInfoUnicode (index, &infoW)), str ("getClassInfoUnicode (", index, ") is refused"));
        }
    }

    for (int32 i = 0; i < count; ++i)
    {
        // The index is valid here and only the destination is missing, so the refusal has to come
        // from the pointer.
        check (refused (factory->getClassInfo (i, nullptr)), "getClassInfo into nullptr is refused");

        if (factory2 != nullptr)
            check (refused (factory2->getClassInfo2 (i, nullptr)), "getClassInfo2 into nullptr is refused");

        if (factory3 != nullptr)
            check (refused (factory3->getClassInfoUnicode (i, nullptr)), "getClassInfoUnicode into nullptr is refused");
    }

    if (factory3 != nullptr)
    {
        // A null context must be survived. The real one follows so that the factory is not left
        // without a host.
        factory3->setHostContext (nullptr);
        factory3->setHostContext (hostApp);
        factory3->release();
    }

    if (factory2 != nullptr)
        factory2->release();
}

VST3HOST_CASE (factory, create_instance)
{
    auto* factory = module->factory;
    const TUID unknownCid { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16 };
    // The pointer starts out pointing at itself, so it is not null. A factory that refuses but
    // leaves the result untouched therefore fails the check that obj is null.
    void* obj = &obj;

    check (factory->createInstance (unknownCid, Vst::IComponent::iid, &obj) != kResultOk && obj == nullptr,
           "an unknown class is refused and no object given");

    // Set to non-null again, as the call before must have cleared it. Now the class is real and
    // only the interface is unknown.
    obj = &obj;
    check (factory->createInstance (module->componentCid, unknownCid, &obj) != kResultOk && obj == nullptr,
           "an unknown interface is refused and no object given");

    check (refused (factory->createInstance (nullptr, Vst::IComponent::iid, &obj)), "a null class id is refused");
    check (refused (factory->createInstance (module->componentCid, nullptr, &obj)), "a null interface id is refused");
    check (refused (factory->createInstance (module->componentCid, Vst::IComponent::iid, nullptr)), "a null result pointer is refused");

    // The controller's class asked for the component's interface, and the other way round.
    obj = &obj;
    check (factory->createInstance (module->controllerCid, Vst::IComponent::iid, &obj) != kResultOk && obj == nullptr,
           "the controller's class does not pass for a component");

    // Every interface each class offers, asked for at creation.
    for (const auto* iid : { &Vst::IComponent::iid, &Vst::IAudioProcessor::iid, &FUnknown::iid, &IPluginBase::iid, &Vst::IConnectionPoint::iid })
    {
        FUnknown* unknown = nullptr;

        // The factory may refuse any of these interfaces at creation. What it may not do is report
        // success and give no object.
        if (factory->createInstance (module->componentCid, *iid, (void**) &unknown) == kResultOk)
        {
            check (unknown != nullptr, "an instance created is given");

            if (unknown != nullptr)
                unknown->release();
        }
    }
}

VST3HOST_CASE (factory, module_entry_twice)
{
    // Hosts that scan and then load call the entry points more than once.
    check (module->entry (module->handle), "a second ModuleEntry succeeds");
    // This adds a second entry and a second factory reference to those the module already holds.
    // Both are given back below, which leaves one ModuleExit for Module::close().
    auto* second = module->getFactory();
    check (second != nullptr && second->countClasses() == module->factory->countClasses(), "a second factory lists the same classes");

    Plugin plugin;
    plugin.prepare (48000.0);
    plugin.process (512, "with two factories");
    plugin.teardown();

    if (second != nullptr)
        second->release();

    check (module->exitModule(), "the matching ModuleExit succeeds");
}

//==============================================================================
// Lifecycle: the orders the format allows, and the common wrong ones.

VST3HOST_CASE (lifecycle, standard_order)
{
    Plugin plugin;
    plugin.prepare (48000.0);
    // A new instance starts at a delay of 1000 ms, which many later cases rely on when they expect
    // 1000 without having set it.
    plugin.expectAgreement ("prepared at 48 kHz", 1000);
    check (plugin.processor->getLatencySamples() == 48000, "1000 ms at 48 kHz reports 48000 samples");

    // The zero in the middle checks that an empty block does not upset the full one after it.
    for (const auto n : { 512, 1, 0, 512 })
        plugin.process (n, str ("a block of ", n));

    // 0.3 of the 1000 ms range is 300 ms, so the agreement below needs 14400 samples at 48 kHz.
    plugin.setDelayInProcess (0.3, 256);
    plugin.expectAgreement ("after a change to 300 ms", 300);
    plugin.teardown();
}

VST3HOST_CASE (lifecycle, prepare_again_at_other_rates)
{
    Plugin plugin;

    for (const auto rate : { 44100.0, 48000.0, 96000.0, 22050.0, 192000.0 })
    {
        // Set up again only once it is inactive. In the first round the instance has not run yet,
        // and stop() ignores what that returns.
        plugin.stop();
        // Only 96000 and 192000 Hz get the larger block, so both the rate and the maximum change
        // between rounds. The block processed below is exactly as large as that maximum.
        plugin.prepare (rate, rate > 90000.0 ? 1024 : 256);
        plugin.expectAgreement (str ("prepared at ", rate, " Hz"));
        plugin.process (plugin.maxBlockSize, str ("a full block at ", rate, " Hz"));
    }

    // setupProcessing may come again while inactive, with no activation in between.
    plugin.stop();
    // The second setup must replace the first completely: the agreement is measured at 88200 Hz,
    // and the block of 2048 is far past the first maximum of 64.
    plugin.setup (44100.0, 64);
    plugin.setup (88200.0, 2048);
    plugin.component->setActive (true);
    plugin.expectAgreement ("set up twice, then activated");
    plugin.process (2048, "the last maximum");
    plugin.teardown();
}

VST3HOST_CASE (lifecycle, released_keeps_last_latency)
{
    Plugin plugin;
    plugin.prepare (48000.0);
    plugin.expectAgreement ("prepared", 1000);

    plugin.stop();
    check (plugin.processor->getLatencySamples() == 48000, "released: the last latency stays reported");

    // A change while released is saved, but the latency waits for the next preparation.
    check (plugin.controller->setParamNormalized (plugin.delayId(), 0.04) == kResultOk, "the controller takes 40 ms");
    // Time for a latency change to come through by mistake. Without this pause the next check
    // could pass just because the change had not arrived yet.
    std::this_thread::sleep_for (std::chrono::milliseconds (300));
    // The state is read directly, with no expectAgreement(): released, the saved 40 ms and the
    // reported 48000 samples are meant to differ.
    check (plugin.savedDelay() == 40, "the change is saved while released");
    check (plugin.processor->getLatencySamples() == 48000, "released: the latency waits for the next preparation");

    plugin.prepare (48000.0);
    plugin.expectAgreement ("prepared again", 40);
    // 40 * 48000 / 1000 = 1920. The new preparation is what brings the saved delay into the
    // latency.
    check (plugin.processor->getLatencySamples() == 1920, "40 ms at 48 kHz reports 1920 samples");
    plugin.teardown();
}

VST3HOST_CASE (lifecycle, calls_twice)
{
    Plugin plugin;
    // The constructor has already initialised and connected both sides, so these are second calls.
    // Their results are open; what counts is that the instance works afterwards.
    plugin.component->initialize (hostApp);
    plugin.controller->initialize (hostApp);
    plugin.componentPoint->connect (plugin.controllerPoint);
    plugin.controllerPoint->connect (plugin.componentPoint);

    plugin.prepare (44100.0);
    plugin.component->setActive (true);
    plugin.processor->setProcessing (true);
    plugin.process (512, "activated and processing twice");
    plugin.expectAgreement ("activated twice", 1000);

    // The steps are repeated in pairs by hand because stop() and teardown() make each call once.
    plugin.processor->setProcessing (false);
    plugin.processor->setProcessing (false);
    plugin.component->setActive (false);
    plugin.component->setActive (false);
    check (plugin.processor->getLatencySamples() == 44100, "deactivated twice: the last latency stays");

    plugin.componentPoint->disconnect (plugin.controllerPoint);
    plugin.componentPoint->disconnect (plugin.controllerPoint);
    plugin.controllerPoint->disconnect (plugin.componentPoint);
    plugin.controllerPoint->disconnect (plugin.componentPoint);
    plugin.controller->terminate();
    plugin.controller->terminate();
    plugin.component->terminate();
    plugin.component->terminate();
    // Not teardown(), which would disconnect and terminate a third time.
    plugin.releaseAll();
}

VST3HOST_CASE (lifecycle, steps_skipped)
{
    {
        // Processing with no setupProcessing, no activation: the defaults, or a refusal.
        Plugin plugin;
        // process() accepts a refusal, so the plug-in may decline until it is prepared, but a
        // success without an exact copy of the audio fails.
        plugin.process (512, "never set up nor activated");
        plugin.process (1024, "never set up, a default-sized block");
        plugin.processor->setProcessing (true);
        plugin.process (256, "processing without activation");
        plugin.teardown();
    }
    {
        // Activated without setupProcessing: prepared at the defaults.
        Plugin plugin;
        check (plugin.component->setActive (true) == kResultOk, "setActive without setupProcessing");
        // preparedRate still has its starting value, so this expects 1000 ms at 44100 Hz, which is
        // 44100 samples.
        plugin.expectAgreement ("activated at the defaults", 1000);
        plugin.process (512, "activated at the defaults");
        plugin.teardown();
    }
    {
        // Released while active and processing, no terminate: the host crashed or forgot.
        Plugin plugin;
        plugin.prepare (48000.0);
        plugin.process (512, "before the release");
        // The references go while the instance is active and connected, so the plug-in has to end
        // its own processing and connections.
        plugin.releaseAll();
    }
    {
        // The component never initialised at all.
        Plugin plugin (false, false);
        // No result pointer is passed, so the state must be saved successfully even by a component
        // that was not initialised.
        plugin.save ({}, nullptr);
        plugin.process (64, "never initialised");
        plugin.component->setActive (true);
        plugin.component->setActive (false);
        plugin.releaseAll();
    }
}

VST3HOST_CASE (lifecycle, reversed_order)
{
    {
        // Terminated before deactivation, then called on.
        Plugin plugin;
        plugin.prepare (48000.0);
        // terminate() comes while the component is active and processing. The calls after it must
        // neither crash nor alter the audio, and saving still has to succeed.
        plugin.component->terminate();
        plugin.process (512, "after terminate");
        plugin.save ({}, nullptr);
        plugin.restore (plugin.save ({}, nullptr));
        plugin.component->setActive (false);
        plugin.controller->terminate();
        plugin.releaseAll();
    }
    {
        // The controller released first, while still connected, then the component used on.
        Plugin plugin;
        plugin.prepare (48000.0);
        plugin.controller->terminate();
        // The three controller references are given back by hand and cleared, so that teardown()
        // skips the controller and delayId() falls back to the fixed id.
        plugin.controllerUnits->release();
        plugin.controllerPoint->release();
        plugin.controller->release();
        plugin.controller = nullptr, plugin.controllerPoint = nullptr, plugin.controllerUnits = nullptr;
        plugin.process (512, "after the controller went");
        // This sends 0.12, which is 120 ms, to the component alone. The agreement shows that the
        // delay does not need the controller to take effect.
        plugin.setDelayInProcess (0.12);
        plugin.expectAgreement ("after the controller went", 120);
        plugin.teardown();
    }
    {
        // setProcessing before setActive, disconnected while processing.
        Plugin plugin;
        // setup() instead of prepare(), because the two calls after it come in the opposite order
        // here.
        plugin.setup (44100.0, 512);
        plugin.processor->setProcessing (true);
        plugin.component->setActive (true);
        // The two sides are separated while processing runs. teardown() disconnects them once
        // more, which must be harmless as well.
        plugin.componentPoint->disconnect (plugin.controllerPoint);
        plugin.controllerPoint->disconnect (plugin.componentPoint);
        plugin.process (512, "disconnected while processing");
        plugin.expectAgreement ("disconnected while processing", 1000);
        plugin.teardown();
    }
}

VST3HOST_CASE (lifecycle, without_controller)
{
    // The controller is optional to a host that only renders.
    Plugin plugin (false);
    // With no controller there is no title to search, so the change below goes to fallbackDelayId.
    plugin.prepare (44100.0);
    plugin.expectAgreement ("prepared with no controller", 1000);
    plugin.setDelayInProcess (0.3);
    plugin.expectAgreement ("changed with no controller", 300);
    plugin.process (512, "with no controller");
    plugin.teardown();
}

VST3HOST_CASE (lifecycle, controller_alone)
{
    // A controller never connected to a component answers without one.
    Vst::IEditController* controller = nullptr;
    // The class id comes from the module, since there is no component here to name it. A null
    // result is handled by the check and the return below.
    module->factory->createInstance (module->controllerCid, Vst::IEditController::iid, (void**) &controller);
    check (controller != nullptr, "the controller is created on its own");

    if (controller == nullptr)
        return;

    controller->initialize (hostApp);
    Vst::ParameterInfo info {};
    Vst::String128 text {};
    Vst::ParamValue value = 0;
    const auto count = controller->getParameterCount();

    // Index 0 is asked for only if the list is empty, because the filter lets through what lies
    // outside 0 to count - 1.
    for (const auto index : { -1, 0, count, INT_MAX })
        if (index < 0 || index >= count)
            check (refused (controller->getParameterInfo (index, info)), str ("alone: getParameterInfo (", index, ") is refused"));

    controller->getParamStringByValue (fallbackDelayId, 0.5, text);
    // The text is kept in a local because the call receives a plain pointer into it.
    auto digits = utf16 ("300");
    controller->getParamValueByString (fallbackDelayId, (Vst::TChar*) digits.data(), value);
    controller->setParamNormalized (fallbackDelayId, 0.5);

    // The editor may be withheld without a component, and a view that is given is released without
    // ever being attached.
    if (auto* view = controller->createView (Vst::ViewType::kEditor))
        view->release();

    Vst::IUnitInfo* units = nullptr;
    controller->queryInterface (Vst::IUnitInfo::iid, (void**) &units);

    if (units != nullptr)
    {
        // Unit and program calls are made without looking at their results. With no component
        // behind the controller, what matters is that they return.
        Vst::UnitInfo unit {};
        Vst::ProgramListInfo list {};
        units->getUnitCount();
        units->getUnitInfo (0, unit);
        units->getProgramListCount();
        units->getProgramListInfo (0, list);
        units->release();
    }

    // An empty stream and a null one must both leave the controller able to terminate.
    Stream empty;
    controller->setComponentState (&empty);
    controller->setComponentState (nullptr);
    controller->terminate();
    controller->release();
}

//==============================================================================
// Block sizes: 0, 1, the maximum, past it, negative; maximums from 0 to absurd.

VST3HOST_CASE (blocks, sizes_against_the_maximum)
{
    Plugin plugin;
    plugin.prepare (48000.0, 512);

    // Sizes from nothing to the maximum are within the agreement made by prepare(), so these must
    // be processed. Refusing them would pass the check inside process() but not this one.
    for (const auto n : { 0, 1, 2, 511, 512 })
        check (plugin.process (n, str ("a block of ", n, " (maximum 512)")) == kResultOk, str ("a block of ", n, " is processed"));

    // Past the maximum either answer is allowed, so the result is not looked at. process() still
    // demands exact audio or a refusal, and intact guards.
    for (const auto n : { 513, 1024, 4096, 65536 })
        plugin.process (n, str ("a block of ", n, " past the maximum 512"));

    // The block given along has no audio at all, just guards, so a loop that takes the negative
    // count for a huge unsigned one runs into them at once.
    for (const auto n : { -1, -512, INT_MIN })
        check (refused (plugin.process (n, str ("a block of ", n))), str ("a negative sample count (", n, ") is refused"));

    plugin.process (512, "a full block after the bad ones");
    plugin.expectAgreement ("after odd blocks", 1000);
    plugin.teardown();
}

VST3HOST_CASE (blocks, odd_maximums)
{
    // These include values that overflow when a few samples are added or the count is multiplied
    // by the sample size.
    for (const auto maximum : { 0, -1, -4, INT_MIN, INT_MAX, INT_MAX - 3, 1 << 30 })
    {
        Plugin plugin;
        const auto setupResult = plugin.setup (48000.0, maximum);
        plugin.component->setActive (true);
        plugin.processor->setProcessing (true);

        // A maximum that was refused leaves nothing agreed, so the latency is examined only when
        // the setup was accepted.
        if (setupResult == kResultOk)
            plugin.expectAgreement (str ("a maximum of ", maximum, " accepted"));

        // None of these has to be processed. Blocks far larger than the maximum must come out
        // exact or be refused.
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

VST3HOST_CASE (blocks, odd_buffers)
{
    Plugin plugin;
    plugin.prepare (48000.0, 512);

    // Inputs or outputs announced but not given, counts negative, channel pointers missing.
    Block block (2, 256);
    // The bus structs stand outside the lambda so that the changes passed to run() can reach them
    // by reference.
    Vst::AudioBusBuffers inBus {}, outBus {};
    inBus.numChannels = outBus.numChannels = 2;
    inBus.channelBuffers32 = block.inPtrs.data();
    outBus.channelBuffers32 = block.outPtrs.data();

    // Runs one block that is valid except for the single change the caller makes. Everything is
    // rebuilt on each call, so no change carries over to the next.
    const auto run = [&] (const std::string& what, auto&& change)
    {
        Block fresh (2, 256);
        // A copied Block still points into the buffers of the one it came from, and fresh ends
        // with this call. The pointers are therefore set again for block's own channels.
        block = fresh;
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
        // The change comes last, after all the fields have good values, so it can overwrite any of
        // them.
        change (data);
        const auto result = plugin.processor->process (data);

        // Only the output channels the host gave can carry the audio.
        const auto given = outBus.channelBuffers32 != nullptr ? (size_t) std::max<int32> (0, outBus.numChannels) : 0;
        // The comparison covers only what could be written: with a mono output one channel is
        // compared, and with no channel array none is.
        check (result != kResultOk || block.outputIsInput (given), what + ": the audio comes out untouched or the call is refused");
        check (block.guardsIntact(), what + ": nothing is written outside the host's buffers");
    };

    run ("no input array", [] (auto& d) { d.inputs = nullptr; });
    // outBus keeps its two channels here although the call no longer leads to them. Both are
    // compared, so a reported success with the output unwritten fails.
    run ("no output array", [] (auto& d) { d.outputs = nullptr; });
    run ("no arrays at all", [] (auto& d) { d.inputs = nullptr; d.outputs = nullptr; });
    run ("a negative input count", [] (auto& d) { d.numInputs = -1; });
    run ("a negative output count", [] (auto& d) { d.numOutputs = -3; });
    run ("more buses than there are", [&] (auto& d) { d.numInputs = 1; d.numOutputs = 1; inBus.numChannels = 2; });
    run ("no input channel array", [&] (auto&) { inBus.channelBuffers32 = nullptr; });
    run ("no output channel array", [&] (auto&) { outBus.channelBuffers32 = nullptr; });
    run ("a null input channel", [&] (auto&) { block.inPtrs[1] = nullptr; });
    run ("a null output channel", [&] (auto&) { block.outPtrs[0] = nullptr; });
    // A mono input leaves both output channels to be compared with the block's two input channels,
    // so the plug-in passes by refusing.
    run ("a mono input on the stereo bus", [&] (auto&) { inBus.numChannels = 1; });
    // Here one output channel is given, so only the first has to carry its input if the call
    // succeeds.
    run ("a mono output on the stereo bus", [&] (auto&) { outBus.numChannels = 1; });
    // The negative count gives 0 channels to compare, which leaves the guards as the thing tested
    // on success.
    run ("a negative channel count", [&] (auto&) { inBus.numChannels = -2; outBus.numChannels = -2; });
    // The pointers still lead to 32-bit samples, so taking them for 64-bit ones would read and
    // write twice the length.
    run ("64-bit samples not set up", [] (auto& d) { d.symbolicSampleSize = Vst::kSample64; });
    run ("a junk process mode", [] (auto& d) { d.processMode = 77; });

    plugin.process (512, "a full block after the odd ones");
    plugin.expectAgreement ("after odd buffers", 1000);
    plugin.teardown();
}

VST3HOST_CASE (blocks, parameter_flush)
{
    // No audio at all: the host only hands over parameter changes.
    Plugin plugin;
    plugin.prepare (44100.0);

    // data keeps its zero counts and null buses: no samples and no buffers, just the change. The
    // plug-in has to apply it before it looks for audio.
    ParameterChanges changes;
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
        // Two changes in one block, one before its start and one far past its end. Neither offset
        // may be used as a position in the buffers.
        odd.add (plugin.delayId(), -7, value);
        odd.add (plugin.delayId(), INT_MAX, value);
        plugin.process (128, str ("a change to ", value), &odd);
        // Read at once, with no wait for agreement: the delay must be between 0 and 1000 at any
        // moment, even while a change is on its way.
        const auto delay = plugin.savedDelay();
        check (delay >= 0 && delay <= 1000, str ("a change to ", value, " leaves the delay in range (", delay, ")"));
    }

    plugin.expectAgreement ("after odd parameter values");
    plugin.teardown();
}

//==============================================================================
// Sample rates in setupProcessing: from 0 to absurd, NaN and the infinities.

// Bypassed through the bypass parameter that the wrapper gives the host, the audio still
// passes untouched and the latency stays reported, as the host compensates it for the
// bypassed path too. CTest fails this group on any framework assertion it prints.
VST3HOST_CASE (bypass, through_the_wrappers_parameter)
{
    Plugin plugin;
    plugin.prepare (48000.0);
    plugin.setDelayInProcess (0.04);
    plugin.expectAgreement ("before the bypass", 40);

    // The parameter is recognised by its flag, not by a name or id. If several carried the flag,
    // the last one would be taken.
    std::optional<Vst::ParamID> bypassId;

    for (int32 i = 0; i < plugin.controller->getParameterCount(); ++i)
    {
        Vst::ParameterInfo info {};

        if (plugin.controller->getParameterInfo (i, info) == kResultOk && (info.flags & Vst::ParameterInfo::kIsBypass) != 0)
            bypassId = info.id;
    }

    check (bypassId.has_value(), "the controller lists a bypass parameter");

    if (! bypassId)
        return;

    // The first round switches the bypass on and the second switches it off, so the delay and the
    // latency are examined in both states.
    for (const auto [value, what] : { std::pair (1.0, "bypassed"), std::pair (0.0, "bypass ended") })
    {
        ParameterChanges changes;
        changes.add (*bypassId, 0, value);
        // The block that carries the switch must itself come out untouched: neither a fade nor a
        // gap is allowed.
        plugin.process (512, str ("the block where the ", what), &changes);

        // Eight more blocks of 512 samples follow, so an effect that sets in only after the switch
        // is seen too.
        for (int block = 0; block < 8; ++block)
            plugin.process (512, what);

        plugin.expectAgreement (what, 40);
        // 40 ms at 48000 Hz are 1920 samples. A bypass that dropped the latency to 0 would fail
        // here.
        check (plugin.processor->getLatencySamples() == 1920, str (what, ": the latency stays reported"));
    }

    plugin.teardown();
}

VST3HOST_CASE (rates, odd_rates)
{
    // Between clear errors stand rates that are odd but positive, down to the smallest denormal.
    // Those may be accepted or refused; the latency has to fit whichever happened.
    for (const auto rate : { 0.0, -0.0, -44100.0, 1e-300, 4.9e-324, 1.0, 8000.0, 768000.0, 1e9, 1e12, 1e300,
                             nan, inf, -inf })
    {
        Plugin plugin;
        // A good preparation comes first, so that a refused rate has a state to fall back on.
        // setup() leaves preparedRate at 48000 in that case.
        plugin.prepare (48000.0);
        plugin.stop();

        const auto result = plugin.setup (rate, 512);
        plugin.component->setActive (true);
        plugin.processor->setProcessing (true);
        plugin.process (512, str ("a block after a rate of ", rate));

        // Refused: the last good preparation stands. Accepted: it is the rate that runs.
        plugin.expectAgreement (str ("a rate of ", rate, result == kResultOk ? " accepted" : " refused"));

        // For these there is no choice: zero, negative values, NaN and the infinities describe no
        // running stream. Comparing alone would let positive infinity through, hence isfinite.
        if (! std::isfinite (rate) || rate <= 0.0)
            check (refused (result), str ("a rate of ", rate, " is refused"));

        plugin.teardown();
    }

    Plugin plugin;
    // These go through setup(), which remembers nothing on a refusal, so the instance is
    // afterwards prepared as if they had not been made.
    check (refused (plugin.setup (48000.0, 512, Vst::kSample64)), "64-bit samples are refused (the plug-in has none)");
    check (refused (plugin.setup (48000.0, 512, 12345)), "a junk sample size is refused");
    check (refused (plugin.processor->canProcessSampleSize (-1)), "canProcessSampleSize (-1) is refused");
    plugin.prepare (48000.0);
    plugin.process (512, "after refused sample sizes");
    plugin.teardown();
}

//==============================================================================
// Streams: whole, short reads and writes of every size, not seekable, failing part-way.

VST3HOST_CASE (streams, whole)
{
    // The state comes from another instance and differs from the default of 1000 ms, so a restore
    // that does nothing is noticed.
    const auto at300 = stateAt (300);
    Plugin plugin;
    plugin.prepare (44100.0);
    check (plugin.restore (at300) == kResultOk, "a whole stream restores");
    plugin.expectAgreement ("a whole stream", 300);
    check (refused (plugin.component->setState (nullptr)), "setState (nullptr) is refused");
    check (refused (plugin.component->getState (nullptr)), "getState (nullptr) is refused");
    plugin.teardown();
}

VST3HOST_CASE (streams, short_reads)
{
    // Two states with different delays, so that each round can start from one and must end at the
    // other.
    const auto at300 = stateAt (300);
    const auto at1000 = stateAt (1000);
    Plugin plugin;
    plugin.prepare (44100.0);

    // Both kinds of stream are tried, one that tells its size and one that does not, since the
    // plug-in may read them in different ways.
    for (const auto sizeable : { true, false })
    {
        // The sizes run from single bytes to one more than the whole state, where no read is
        // shortened any longer.
        for (int32 chunk = 1; chunk <= (int32) at300.size() + 1; ++chunk)
        {
            StreamBehaviour behaviour;
            behaviour.maxRead = chunk;
            behaviour.sizeable = sizeable;

            // Puts the delay back before each attempt. Without it a failed restore would leave the
            // 300 ms of the round before and pass.
            check (plugin.restore (at1000) == kResultOk, "back to 1000 ms");
            const auto result = plugin.restore (at300, behaviour);
            const auto delay = plugin.savedDelay();
            const auto what = str ("reads of at most ", chunk, " bytes", sizeable ? "" : " (size unknown)");

            check (result == kResultOk && delay == 300, str (what, ": restored ", delay, " ms, result ", result));

            // After a failure the size roughly doubles instead of growing by one: 5 becomes 9 and
            // the loop's own step makes it 10. This keeps a broken plug-in from running into the
            // time limit.
            if (delay != 300 && chunk > 4)
                chunk = std::max<int32> (chunk, chunk * 2 - 1); // the fault shows: fewer sizes suffice
        }
    }

    plugin.expectAgreement ("after short reads", 300);
    plugin.teardown();
}

VST3HOST_CASE (streams, short_writes)
{
    Plugin plugin;
    plugin.prepare (44100.0);
    plugin.setDelayInProcess (0.3);
    plugin.expectAgreement ("before saving", 300);
    // The reference is one undisturbed save, and the short writes below must produce exactly these
    // bytes.
    const auto whole = plugin.save();

    for (int32 chunk = 1; chunk <= (int32) whole.size() + 1; ++chunk)
    {
        StreamBehaviour behaviour;
        behaviour.maxWrite = chunk;
        tresult result = kResultOk;
        const auto written = plugin.save (behaviour, &result);
        // Two separate demands: a save that reports success must have written everything, and
        // below, short writes must not be a reason to fail. The message tells a silent loss from
        // an honest refusal.
        check (refused (result) || written == whole,
               str ("writes of at most ", chunk, " bytes: ", result == kResultOk ? "reported success but wrote " : "", written.size(),
                    " of ", whole.size(), " bytes"));
        check (result == kResultOk, str ("writes of at most ", chunk, " bytes are completed"));

        // The same widening as for the reads: a failure at 8 sets 15 and the loop goes on at 16.
        if (written != whole && chunk > 4)
            chunk = chunk * 2 - 1;
    }

    plugin.teardown();
}

VST3HOST_CASE (streams, not_seekable)
{
    const auto at300 = stateAt (300);
    Plugin plugin;
    plugin.prepare (44100.0);

    StreamBehaviour behaviour;
    behaviour.seekable = false;
    // The delay expected afterwards depends on this result: 300 if the restore was taken, or the
    // untouched 1000 if it was refused.
    const auto result = plugin.restore (at300, behaviour);
    check (result == kResultOk, "a stream that cannot seek restores from where it stands");
    plugin.expectAgreement ("restored from a stream that cannot seek", result == kResultOk ? 300 : 1000);

    tresult saved = kResultOk;
    // Saving must not need to seek either. The bytes are compared with a plain save of the same
    // instance.
    const auto written = plugin.save (behaviour, &saved);
    check (saved == kResultOk && written == plugin.save(), "a stream that cannot seek takes the whole state");
    plugin.teardown();
}

VST3HOST_CASE (streams, failing_part_way)
{
    const auto at300 = stateAt (300);
    Plugin plugin;
    plugin.prepare (44100.0);

    for (const auto sizeable : { true, false })
    {
        // The first bytes are tested one by one and later ones in steps of 7: 30, 31, 32, 39, 46.
        // It stops below the full size, so the stream always breaks off within the state.
        for (int64 after = 0; after < (int64) at300.size(); after += after < 32 ? 1 : 7)
        {
            StreamBehaviour behaviour;
            behaviour.failAfter = after;
            behaviour.sizeable = sizeable;
            // With reads of at most 100 bytes, a failure further in comes after some reads have
            // succeeded, so data already collected must be thrown away.
            behaviour.maxRead = 100;

            const auto result = plugin.restore (at300, behaviour);
            const auto delay = plugin.savedDelay();
            const auto what = str ("a read failing after ", after, " bytes", sizeable ? "" : " (size unknown)");
            check (refused (result), what + " is reported");
            // Each of these restores must be refused, so the delay stays at 1000 for the whole
            // loop and no reset is needed between rounds.
            check (delay == 1000, str (what, " leaves the plug-in as it was (", delay, " ms)"));
        }
    }

    plugin.expectAgreement ("after failing reads", 1000);

    const auto whole = plugin.save();

    for (int64 after = 0; after < (int64) whole.size(); after += after < 32 ? 1 : 7)
    {
        // For writing, the one demand is that the failure is passed on. What the stream holds by
        // then does not matter.
        StreamBehaviour behaviour;
        behaviour.failAfter = after;
        tresult result = kResultOk;
        plugin.save (behaviour, &result);
        check (refused (result), str ("a write failing after ", after, " bytes is reported"));
    }

    plugin.teardown();
}

VST3HOST_CASE (streams, damaged_and_empty)
{
    Plugin plugin;
    plugin.prepare (44100.0);
    // 120 ms is neither the default nor a limit of the range, so a fall back to either would show
    // at the end.
    plugin.setDelayInProcess (0.12);
    plugin.expectAgreement ("before damaged streams", 120);
    const auto good = plugin.save();

    std::mt19937 bits (7);
    // Nothing at all, a single byte, the first half, 4096 zero bytes and the state in reverse.
    // With the eight flipped ones below this makes 13 streams.
    std::vector<std::vector<char>> damaged { {}, { 'V' }, std::vector<char> (good.begin(), good.begin() + (long) good.size() / 2),
                                             std::vector<char> (4096, '\0'), std::vector<char> (good.rbegin(), good.rend()) };

    for (int i = 0; i < 8; ++i)
    {
        // One random bit in a copy of the good state is inverted. The generator's seed is fixed,
        // so each run damages the same bits.
        auto flipped = good;
        flipped[bits() % flipped.size()] ^= (char) (1 << (bits() % 8));
        damaged.push_back (flipped);
    }

    for (size_t i = 0; i < damaged.size(); ++i)
    {
        // The result is open, since a flipped bit may leave a state that can still be read. What
        // is required is a delay in range and a latency that fits it.
        plugin.restore (damaged[i]);
        const auto delay = plugin.savedDelay();
        check (delay >= 0 && delay <= 1000, str ("damaged stream ", i, " leaves a delay in range (", delay, ")"));
        plugin.expectAgreement (str ("after damaged stream ", i));
        // Back to 120 ms, so that no stream is judged by what the one before it left behind.
        plugin.restore (good);
    }

    // The controller's own state and the component state handed to it.
    Stream empty, junk ({}, std::vector<char> (100, 'x'));
    // These calls are made for what they might break, not for their results.
    plugin.controller->setState (&empty);
    plugin.controller->setState (&junk);
    plugin.controller->setState (nullptr);
    plugin.controller->getState (nullptr);
    Stream out;
    plugin.controller->getState (&out);
    plugin.controller->setComponentState (nullptr);
    plugin.controller->setComponentState (&junk);

    // The last good restore set 120 ms, and nothing handed to the controller may have moved the
    // component away from it.
    plugin.expectAgreement ("after the controller's streams", 120);
    plugin.teardown();
}

//==============================================================================
// Indices: -1, the count, INT_MAX, for every list the interfaces have.

VST3HOST_CASE (indices, parameters)
{
    Plugin plugin;
    auto* controller = plugin.controller;
    const auto count = controller->getParameterCount();
    check (count >= 1, "the controller lists parameters");

    // Valid indices end at count - 1, so count is the first that must be refused.
    for (const auto index : { -1, count, count + 1, INT_MAX, INT_MIN })
    {
        Vst::ParameterInfo info {};
        check (refused (controller->getParameterInfo (index, info)), str ("getParameterInfo (", index, ") is refused"));
    }

    // Ids are not indices: 0 and 1 are small enough to be mistaken for list positions, and one is
    // the neighbour of the delay's own fallback id.
    for (const auto id : { 0u, 1u, 0xffffffffu, 0x7fffffffu, (unsigned) fallbackDelayId + 1 })
    {
        Vst::String128 text {};
        Vst::ParamValue value = 0.5;
        auto digits = utf16 ("12");
        check (refused (controller->getParamStringByValue (id, 0.5, text)), str ("getParamStringByValue of unknown id ", id, " is refused"));
        check (refused (controller->getParamValueByString (id, (Vst::TChar*) digits.data(), value)), str ("getParamValueByString of unknown id ", id, " is refused"));
        check (refused (controller->setParamNormalized (id, 0.5)), str ("setParamNormalized of unknown id ", id, " is refused"));
        // These three return a number and have no way to refuse, so it is enough that they return
        // for an unknown id.
        controller->getParamNormalized (id);
        controller->normalizedParamToPlain (id, 0.5);
        controller->plainParamToNormalized (id, 500.0);
    }

    Vst::IMidiMapping* midi = nullptr;
    controller->queryInterface (Vst::IMidiMapping::iid, (void**) &midi);

    if (midi != nullptr)
    {
        // Every bus is combined with each channel and controller number, 64 calls in all. A
        // plug-in may say yes or no to any of them, so nothing is checked but that it survives.
        for (const auto bus : { -1, 0, 1, INT_MAX })
            for (const auto channel : { (int16) -1, (int16) 0, (int16) 16, (int16) SHRT_MAX })
                for (const auto cc : { (int16) -1, (int16) 0, (int16) 129, (int16) SHRT_MAX })
                {
                    Vst::ParamID id = 0;
                    midi->getMidiControllerAssignment (bus, channel, cc, id);
                }

        midi->release();
    }

    // The odd calls come before the preparation, and the instance must still prepare and report
    // its default afterwards.
    plugin.prepare (44100.0);
    plugin.expectAgreement ("after odd parameter indices", 1000);
    plugin.teardown();
}

VST3HOST_CASE (indices, units_and_programs)
{
    Plugin plugin;

    // Both sides may offer unit information, each under its own pointer, and a side without it is
    // passed over.
    for (auto* units : { plugin.componentUnits, plugin.controllerUnits })
    {
        if (units == nullptr)
            continue;

        const auto side = units == plugin.componentUnits ? "component" : "controller";
        const auto unitCount = units->getUnitCount();
        const auto listCount = units->getProgramListCount();

        for (const auto index : { -1, unitCount, INT_MAX, INT_MIN })
        {
            Vst::UnitInfo info {};
            check (refused (units->getUnitInfo (index, info)), str (side, ": getUnitInfo (", index, ") is refused"));
        }

        for (const auto index : { -1, listCount, INT_MAX, INT_MIN })
        {
            Vst::ProgramListInfo info {};
            check (refused (units->getProgramListInfo (index, info)), str (side, ": getProgramListInfo (", index, ") is refused"));
        }

        Vst::ProgramListInfo list {};
        // Without a program list the id falls back to 0 and list stays zeroed, so its programCount
        // of 0 makes program 0 the one past the end.
        const auto listId = listCount > 0 && units->getProgramListInfo (0, list) == kResultOk ? list.id : 0;

        for (const auto program : { -1, list.programCount, INT_MAX, INT_MIN })
        {
            Vst::String128 name {};
            Vst::String128 value {};
            check (refused (units->getProgramName (listId, program, name)), str (side, ": getProgramName (", program, ") is refused"));
            // These three are called with the same bad program but not checked.
            units->getProgramInfo (listId, program, "name", value);
            units->hasProgramPitchNames (listId, program);
            units->getProgramPitchName (listId, program, -1, name);
        }

        // The list's real id is left out, because its program 0 may well exist.
        for (const auto unknownList : { -1, 0, 12345, INT_MAX })
        {
            Vst::String128 name {};

            if (unknownList != listId)
                check (refused (units->getProgramName (unknownList, 0, name)), str (side, ": getProgramName of an unknown list is refused"));
        }

        Vst::UnitID unit = 0;
        // Unknown buses, units and data follow. Their answers are left open, and the block
        // processed at the end shows whether the instance still works.
        units->getUnitByBus (Vst::kAudio, Vst::kInput, -1, -1, unit);
        units->getUnitByBus (77, 77, INT_MAX, INT_MAX, unit);
        units->selectUnit (-5);
        units->setUnitProgramData (-1, -1, nullptr);
        Stream junk ({}, std::vector<char> (64, 'x'));
        units->setUnitProgramData (listId, INT_MAX, &junk);
        units->getSelectedUnit();
    }

    plugin.prepare (44100.0);
    plugin.process (512, "after odd unit and program indices");
    plugin.expectAgreement ("after odd unit and program indices", 1000);
    plugin.teardown();
}

VST3HOST_CASE (indices, buses)
{
    Plugin plugin;
    auto* component = plugin.component;

    // 2 and -1 stand for types and directions the format does not have. A plug-in that uses them
    // as an array index would read outside it.
    for (const int32 type : { (int32) Vst::kAudio, (int32) Vst::kEvent, 2, -1 })
    {
        for (const int32 dir : { (int32) Vst::kInput, (int32) Vst::kOutput, 2, -1 })
        {
            const auto count = component->getBusCount (type, dir);
            // An unknown type or direction has no refusal to give, only a number, so the limits
            // catch a wild value. The loop below depends on it as well.
            check (count >= 0 && count <= 16, str ("getBusCount (", type, ", ", dir, ") gives a sane count"));

            for (const int32 index : { -1, count, INT_MAX, INT_MIN })
            {
                Vst::BusInfo info {};
                Vst::SpeakerArrangement arrangement = 0;
                check (refused (component->getBusInfo (type, dir, index, info)), str ("getBusInfo (", type, ", ", dir, ", ", index, ") is refused"));
                check (refused (component->activateBus (type, dir, index, true)), str ("activateBus (", type, ", ", dir, ", ", index, ") is refused"));

                // getBusArrangement has no type argument because it speaks of audio buses alone,
                // so it is asked only in that round.
                if (type == Vst::kAudio)
                    check (refused (plugin.processor->getBusArrangement (dir, index, arrangement)),
                           str ("getBusArrangement (", dir, ", ", index, ") is refused"));
            }
        }
    }

    Vst::SpeakerArrangement stereo = Vst::SpeakerArr::kStereo, mono = Vst::SpeakerArr::kMono, many[4] { stereo, stereo, stereo, stereo };
    // The counts say 1 while the array is missing, so the refusal has to come before the array is
    // read.
    check (refused (plugin.processor->setBusArrangements (nullptr, 1, &stereo, 1)), "setBusArrangements with no inputs array is refused");
    check (refused (plugin.processor->setBusArrangements (&stereo, 1, nullptr, 1)), "setBusArrangements with no outputs array is refused");
    check (refused (plugin.processor->setBusArrangements (&stereo, -1, &stereo, 1)), "setBusArrangements with a negative count is refused");
    check (refused (plugin.processor->setBusArrangements (many, 4, many, 4)), "setBusArrangements with more buses than there are is refused");
    check (refused (plugin.processor->setBusArrangements (&stereo, 1, &mono, 1)), "stereo in with mono out is refused");
    // All 64 speaker bits set at once, an arrangement that matches neither mono nor stereo.
    Vst::SpeakerArrangement junk = ~0ull;
    check (refused (plugin.processor->setBusArrangements (&junk, 1, &junk, 1)), "a junk arrangement is refused");
    // Accepted while the component is inactive, so it holds for the preparation below, and the
    // block processed there has one channel.
    check (plugin.processor->setBusArrangements (&mono, 1, &mono, 1) == kResultOk, "mono in and out is taken");

    Vst::RoutingInfo in {}, out {};
    in.busIndex = -1;
    component->getRoutingInfo (in, out);
    component->setIoMode (99);

    plugin.prepare (48000.0);
    plugin.process (256, "mono after odd bus calls", nullptr, 1);
    plugin.expectAgreement ("mono after odd bus calls", 1000);
    // The arrangement can only be changed while inactive, so the instance stops first and is
    // prepared anew afterwards.
    plugin.stop();
    check (plugin.processor->setBusArrangements (&stereo, 1, &stereo, 1) == kResultOk, "stereo in and out is taken");
    plugin.prepare (48000.0);
    plugin.process (256, "stereo again");
    plugin.teardown();
}

//==============================================================================
// Messages the wrapper did not send, and connections it did not expect.

VST3HOST_CASE (messages, foreign)
{
    Plugin plugin;

    for (auto* point : { plugin.componentPoint, plugin.controllerPoint })
    {
        const auto side = point == plugin.componentPoint ? "component" : "controller";
        check (refused (point->notify (nullptr)), str (side, ": notify (nullptr) is refused"));

        // A message built with false has no attribute list. The id is one the plug-in knows, so it
        // gets as far as asking for the list.
        Message noAttributes (false);
        noAttributes.setMessageID ("JuceVST3EditController");
        check (refused (point->notify (&noAttributes)), str (side, ": a message with no attribute list is refused"));

        Message textWithoutAttributes (false);
        textWithoutAttributes.setMessageID ("TextMessage");
        // The result is left open here, unlike for the other messages: it is enough that the
        // missing list is survived.
        point->notify (&textWithoutAttributes);

        Message noId;
        check (refused (point->notify (&noId)), str (side, ": a message with no id is refused"));

        // The attribute the wrapper's own message carries, holding what a foreign sender put there.
        for (const int64 value : { (int64) 0, (int64) 12345, (int64) -1, (int64) 0x7fffffffffffffff, (int64) (intptr_t) &noId })
        {
            // The id and the key are both right and only the value is foreign. If the receiver
            // took it for an address it would read memory that is not a controller, even where the
            // number points at a real object.
            Message foreign;
            foreign.setMessageID ("JuceVST3EditController");
            foreign.attributes.setInt ("JuceVST3EditController", value);
            check (refused (point->notify (&foreign)), str (side, ": a foreign message carrying ", value, " is refused"));
        }

        Message other;
        other.setMessageID ("SomethingElse");
        // The known key appears under an unknown id and with another type, so the id alone has to
        // decide.
        other.attributes.setFloat ("JuceVST3EditController", 1.5);
        check (refused (point->notify (&other)), str (side, ": an unknown message is refused"));
    }

    plugin.prepare (44100.0);
    plugin.process (512, "after foreign messages");
    plugin.setDelayInProcess (0.3);
    plugin.expectAgreement ("after foreign messages", 300);
    plugin.teardown();
}

VST3HOST_CASE (messages, connections)
{
    Plugin plugin (true, true);
    check (refused (plugin.componentPoint->connect (nullptr)), "component: connect (nullptr) is refused");
    check (refused (plugin.controllerPoint->connect (nullptr)), "controller: connect (nullptr) is refused");
    // Disconnecting from nothing may succeed or fail, so the results are not checked.
    plugin.componentPoint->disconnect (nullptr);
    plugin.controllerPoint->disconnect (nullptr);

    // Connected to itself, and to a second instance's peer.
    plugin.componentPoint->connect (plugin.componentPoint);
    plugin.controllerPoint->connect (plugin.controllerPoint);

    // The second instance's own sides are already connected to each other, so the calls below come
    // on top of an existing connection.
    Plugin other;
    plugin.componentPoint->connect (other.controllerPoint);
    other.controllerPoint->connect (plugin.componentPoint);

    // Different rates tell the two apart: the first must report 48000 samples and the second
    // 44100. An instance that followed the wrong peer would show the other's latency.
    plugin.prepare (48000.0);
    other.prepare (44100.0);
    plugin.process (256, "cross-connected, first");
    other.process (256, "cross-connected, second");
    plugin.expectAgreement ("cross-connected, first", 1000);
    other.expectAgreement ("cross-connected, second", 1000);
    other.teardown();
    plugin.teardown();
}

//==============================================================================
// Value texts: numbers past the range, garbage, and odd values.

VST3HOST_CASE (texts, value_by_string)
{
    Plugin plugin;
    auto* controller = plugin.controller;
    const auto id = plugin.delayId();

    const auto valueOf = [&] (const std::string& text, tresult* result = nullptr)
    {
        auto chars = utf16 (text);
        // Starts outside the range, so a call that reports success without writing a value is
        // caught by the range checks.
        Vst::ParamValue value = -1.0;
        const auto r = controller->getParamValueByString (id, (Vst::TChar*) chars.data(), value);

        if (result != nullptr)
            *result = r;

        return value;
    };

    // Numbers past the range stop at its ends and decimals are cut off, so 120.7 gives 120.
    // 4294967597 is 2^32 + 301: kept in 32 bits it would wrap to 301, where 1000 is expected.
    const struct { const char* text; double ms; } expected[] {
        { "300", 300 }, { "0", 0 }, { "1000", 1000 }, { "  250", 250 }, { "+40", 40 }, { "120.7", 120 },
        { "1001", 1000 }, { "2147483647", 1000 }, { "2147483648", 1000 }, { "4294967296", 1000 },
        { "4294967597", 1000 }, { "99999999999999999999999999", 1000 }, { "-1", 0 }, { "-2147483648", 0 },
        { "-2147483649", 0 }, { "-99999999999999999999", 0 }
    };

    for (const auto& e : expected)
    {
        tresult result = kResultFalse;
        const auto value = valueOf (e.text, &result);
        // The value times 1000 gives milliseconds. 0.3 stored as a float is off by about 0.00001
        // ms, far inside the tolerance of 0.001.
        check (result == kResultOk && std::abs (value * 1000.0 - e.ms) < 1e-3, // the parameter's value is a float
               str ("\"", e.text, "\" gives ", e.ms, " ms (got ", value * 1000.0, ", result ", result, ")"));
    }

    // Texts that are no number: whatever the answer, it is a value in the range.
    for (const std::string text : std::vector<std::string> { "", "abc", "-", "+", " ", "ms", "nan", "inf", "1e9999", "0x7fffffff", std::string (20000, '9'),
                                    std::string ("\xc3\xa9\xff", 3) })
    {
        tresult result = kResultFalse;
        const auto value = valueOf (text, &result);
        // A refusal settles the matter. With a success the value must be in range, and NaN fails
        // both comparisons. The message shows at most 16 characters, as one text has 20000.
        check (refused (result) || (value >= 0.0 && value <= 1.0), str ("\"", text.substr (0, 16), "\" gives a value in range (", value, ")"));
    }

    Vst::ParamValue value = 0.5;
    // Starts at 0.5 and not at -1, so leaving the value untouched is as good an answer as
    // refusing.
    controller->getParamValueByString (id, nullptr, value);
    check (std::isfinite (value) && value >= 0.0 && value <= 1.0, "a null text leaves a value in range");
    plugin.teardown();
}

VST3HOST_CASE (texts, string_by_value)
{
    Plugin plugin;
    auto* controller = plugin.controller;
    const auto id = plugin.delayId();

    // Here the value is rounded: 0.0004 is 0.4 ms and reads 0, and 0.9996 is 999.6 ms and reads
    // 1000. Out of range it stops at the ends, and NaN reads 0.
    const struct { double value; const char* text; } expected[] {
        { 0.3, "300" }, { 0.0, "0" }, { 1.0, "1000" }, { -1.0, "0" }, { 2.0, "1000" }, { 1e300, "1000" },
        { -inf, "0" }, { inf, "1000" }, { nan, "0" }, { 0.0004, "0" }, { 0.9996, "1000" }
    };

    for (const auto& e : expected)
    {
        Vst::String128 text {};
        const auto result = controller->getParamStringByValue (id, e.value, text);
        // The text is compared exactly, so a unit or decimals after the number would fail.
        check (result == kResultOk && ascii (text) == e.text, str (e.value, " reads \"", e.text, "\" (got \"", ascii (text), "\")"));
    }

    check (refused (controller->getParamStringByValue (id, 0.5, nullptr)), "getParamStringByValue into nullptr is refused");

    // Odd normalised values set by the host: the delay stays in range, and the latency follows.
    plugin.prepare (48000.0);

    for (const auto value : { nan, inf, -inf, -1.0, 2.0, 0.5 })
    {
        // The result is not checked. The host may be refused or have its value limited, but the
        // saved delay must stay between 0 and 1000.
        controller->setParamNormalized (id, value);
        const auto delay = plugin.savedDelay();
        check (delay >= 0 && delay <= 1000, str ("setParamNormalized (", value, ") leaves the delay in range (", delay, ")"));
    }

    // The last value set was 0.5, so 500 ms are expected, or 24000 samples at 48 kHz.
    plugin.expectAgreement ("after odd normalised values", 500);
    plugin.teardown();
}

//==============================================================================
// The editor view: every call early, late, twice, and with odd arguments.

struct XWindow
{
    XWindow()
    {
        // A null name takes the display from the environment. Without one the check fails and
        // display stays null, which each case tests before going on.
        display = XOpenDisplay (nullptr);
        check (display != nullptr, "an X display (run under Xvfb)");

        if (display != nullptr)
        {
            // 800 by 700 leaves room around an editor of 600 by 600.
            window = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 800, 700, 0, 0, 0);
            XMapWindow (display, window);
            // Sends the requests to the server now. The plug-in may use a connection of its own,
            // and the window must exist before anything can be placed in it.
            XFlush (display);
        }
    }

    ~XWindow()
    {
        // Declared before the plug-in in most view cases, so it is destroyed after it and the
        // parent outlives the editor.
        if (display != nullptr)
        {
            XDestroyWindow (display, window);
            XCloseDisplay (display);
        }
    }

    // The format passes the X window id itself in the pointer argument, so this is a number in
    // disguise and must not be dereferenced.
    void* parent() const { return (void*) (uintptr_t) window; }

    Display* display = nullptr;
    Window window = 0;
};

VST3HOST_CASE (views, create_view)
{
    Plugin plugin;
    auto* controller = plugin.controller;
    // An unknown view type must give a null pointer, since createView() has no result code to
    // refuse with.
    check (controller->createView (nullptr) == nullptr, "createView (nullptr) gives no view");
    check (controller->createView ("junk") == nullptr, "createView (\"junk\") gives no view");
    check (controller->createView ("") == nullptr, "createView (\"\") gives no view");

    auto* view = controller->createView (Vst::ViewType::kEditor);
    check (view != nullptr, "createView (\"editor\") gives a view");

    // Another view may be refused while the first exists, so null is accepted here. One that is
    // given has to be released.
    if (auto* second = controller->createView (Vst::ViewType::kEditor))
        second->release();

    if (view == nullptr)
        return;

    check (refused (view->isPlatformTypeSupported (nullptr)), "isPlatformTypeSupported (nullptr) is refused");
    check (refused (view->isPlatformTypeSupported ("junk")), "isPlatformTypeSupported (\"junk\") is refused");
    check (refused (view->isPlatformTypeSupported ("")), "isPlatformTypeSupported (\"\") is refused");
    check (view->isPlatformTypeSupported (kPlatformTypeX11EmbedWindowID) == kResultOk, "the X11 embedding is supported");

    // Released without ever being attached.
    view->release();
    plugin.teardown();
}

/** What an open or closed editor leaves in its host: its windows under the host's parent,
    its file descriptors and timers on the host's run loop, references to the frame beyond
    those of the views that have it as their frame. */
void expectNothingLeft (const XWindow& window, const PlugFrame& frame, const std::string& when, int viewsWithTheFrame = 0)
{
    // Waits until the server has handled what this connection has sent, so the query below does
    // not overtake it.
    XSync (window.display, False);
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;

    // Only the number of children is used. The list belongs to Xlib and has to be freed, and a
    // parent without children gives none.
    if (XQueryTree (window.display, window.window, &root, &parent, &children, &count) != 0 && children != nullptr)
        XFree (children);

    check (count == 0, str (when, ": no window is left under the host's (", count, ")"));
    check (! frame.hasRunLoopClients(), str (when, ": nothing is left on the host's run loop (", frame.handlers.size(), " handlers, ",
                                             frame.timers.size(), " timers)"));
    // The case itself holds 1 reference and each view that still has the frame set holds one more.
    // After removed() with the frame still set, 2 is right; after setFrame (nullptr), 1.
    check (frame.refCount == 1 + viewsWithTheFrame,
           str (when, ": every reference to the host's frame is given back (", frame.refCount - 1 - viewsWithTheFrame, " kept)"));
}

ViewRect sizeOf (IPlugView* view)
{
    // Starts as an empty rect, so a view that fails to answer reads as 0 by 0 and not as the
    // expected size.
    ViewRect size {};
    view->getSize (&size);
    return size;
}

bool is600By600 (const ViewRect& size) { return size.getWidth() == 600 && size.getHeight() == 600; }

VST3HOST_CASE (views, attach_and_remove)
{
    XWindow window;

    if (window.display == nullptr)
        return;

    Plugin plugin;
    PlugFrame frame;
    // From here on expectAgreement() pumps this frame whenever the editor has registered something
    // with it.
    plugin.frame = &frame;
    plugin.prepare (48000.0);

    auto* view = plugin.controller->createView (Vst::ViewType::kEditor);
    check (view != nullptr, "the editor view is created");

    if (view == nullptr)
        return;

    // These calls come before the view has a frame or a window, so the null checks cannot rely on
    // either.
    check (refused (view->getSize (nullptr)), "getSize (nullptr) is refused");
    check (refused (view->onSize (nullptr)), "onSize (nullptr) is refused");
    check (refused (view->checkSizeConstraint (nullptr)), "checkSizeConstraint (nullptr) is refused");
    check (refused (view->removed()), "removed before attached is refused");

    // Sized before it has a window, as hosts do to size theirs.
    ViewRect early { 0, 0, 300, 200 };
    // The result is open, and the size check after attaching shows that this rect did not stick.
    view->onSize (&early);

    check (view->setFrame (&frame) == kResultOk, "setFrame");
    // Three refusals in a row must leave nothing behind: the good attachment right after them has
    // to succeed.
    check (refused (view->attached (nullptr, kPlatformTypeX11EmbedWindowID)), "attached with a null parent is refused");
    check (refused (view->attached (window.parent(), "junk")), "attached with a junk platform type is refused");
    check (refused (view->attached (window.parent(), nullptr)), "attached with a null platform type is refused");
    check (view->attached (window.parent(), kPlatformTypeX11EmbedWindowID) == kResultOk, "attached to an X window");
    // The editor may finish its setup through timers and events on this loop, so they are served
    // before its size is asked for.
    frame.pump (200);

    const auto size = sizeOf (view);
    check (is600By600 (size), str ("the editor is 600 by 600 (", size.getWidth(), " by ", size.getHeight(), ")"));
    // Refused, and the first attachment must stay in place, because the rest of the case works
    // with it.
    check (refused (view->attached (window.parent(), kPlatformTypeX11EmbedWindowID)), "attached twice is refused");
    frame.pump (50);

    // The editor has one size: whatever rect a host gives, it keeps it, and a rect turned
    // inside out or past any window's size is refused. Rects whose sides overflow 32 bits,
    // and sides a window can have but whose picture no memory holds, are among them.
    struct RectCase { ViewRect rect; bool usable; };
    // The same 600 by 600 is taken at {100, 100} and refused at INT_MAX - 600, so position counts
    // as well as size. From INT_MIN to INT_MAX the width is 2^32 - 1, which wraps to -1 in 32
    // bits.
    for (const auto& c : { RectCase { { 0, 0, 0, 0 }, true }, RectCase { { 0, 0, 1, 1 }, true }, RectCase { { 0, 0, -100, -100 }, false },
                           RectCase { { 10, 10, 5, 5 }, false }, RectCase { { INT_MIN, INT_MIN, INT_MAX, INT_MAX }, false },
                           RectCase { { 0, 0, INT_MAX, INT_MAX }, false }, RectCase { { INT_MAX - 600, INT_MAX - 600, INT_MAX, INT_MAX }, false },
                           RectCase { { 0, 0, 32767, 32767 }, true }, RectCase { { 0, 0, 20000, 600 }, true },
                           RectCase { { 100, 100, 700, 700 }, true }, RectCase { { 0, 0, 600, 600 }, true } })
    {
        // A copy, because the view gets a pointer it may write through, and the messages should
        // name the rect that was sent.
        auto rect = c.rect;
        const auto result = view->onSize (&rect);
        const auto what = str ("onSize {", c.rect.left, ", ", c.rect.top, ", ", c.rect.right, ", ", c.rect.bottom, "}");
        check (c.usable ? result == kResultOk : refused (result), what + (c.usable ? " is taken" : " is refused"));

        auto constraint = c.rect;
        const auto constrained = view->checkSizeConstraint (&constraint);
        // Nothing is asked about constraints for an unusable rect. The message subtracts in 64
        // bits, since the sides themselves may overflow 32.
        check (! c.usable || (constrained == kResultOk && is600By600 (constraint)),
               str ("checkSizeConstraint gives the editor's size for ", what, " (", (int64) constraint.right - constraint.left, " by ",
                    (int64) constraint.bottom - constraint.top, ")"));
        // A resize may take effect through the run loop, so a late change of size gets its chance
        // before the check.
        frame.pump (20);
        check (is600By600 (sizeOf (view)), "the editor keeps its size after " + what);
    }

    // Wheel, key and focus calls with odd values. Whether the editor uses them is open, so nothing
    // is checked.
    view->onWheel (nan);
    view->onKeyDown (0, -1, -1);
    view->onKeyUp (0xffff, SHRT_MAX, SHRT_MIN);
    view->onFocus (true);
    view->onFocus (false);
    check (view->canResize() != kResultOk, "the editor says it cannot be resized");

    IPlugViewContentScaleSupport* scale = nullptr;
    // Adds a reference to the view, given back at the end of the block below.
    view->queryInterface (IPlugViewContentScaleSupport::iid, (void**) &scale);
    check (scale != nullptr, "the view takes content scale factors");

    if (scale != nullptr)
    {
        // A scale multiplies the window's size: none that no screen has is taken.
        for (const auto factor : { 0.0f, -1.0f, 1e30f, 1000.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                   -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::denorm_min() })
        {
            // NaN fails every ordered comparison, so a range test that only rejects what is too
            // small or too large would let it through.
            check (refused (scale->setContentScaleFactor (factor)), str ("setContentScaleFactor (", factor, ") is refused"));
            frame.pump (20);
            check (is600By600 (sizeOf (view)), str ("the editor keeps its size after scale ", factor));
        }

        check (scale->setContentScaleFactor (2.0f) == kResultOk, "setContentScaleFactor (2) is taken");
        frame.pump (50);
        // 600 * 2 = 1200. A factor in use must show in the size, which also proves that the
        // refusals above were not a refusal of everything.
        check (sizeOf (view).getWidth() == 1200, str ("at scale 2 the editor is 1200 wide (", sizeOf (view).getWidth(), ")"));
        // Back to 1, so that the editor is not left at twice its size for the rest of the case.
        check (scale->setContentScaleFactor (1.0f) == kResultOk, "setContentScaleFactor (1) is taken");
        frame.pump (50);
        check (is600By600 (sizeOf (view)), "at scale 1 the editor is 600 by 600 again");
        scale->release();
    }

    // While the editor is open the plug-in still processes and reports what it saves.
    plugin.process (512, "with the editor open");
    plugin.setDelayInProcess (0.04);
    // With the editor open the change may run over the host's loop, and expectAgreement() pumps it
    // because frame is set.
    plugin.expectAgreement ("with the editor open", 40);

    check (view->removed() == kResultOk, "removed");
    check (refused (view->removed()), "removed twice is refused");
    frame.pump (50);
    // The view is detached but keeps its frame, so one reference is expected to remain.
    expectNothingLeft (window, frame, "after removed", 1);

    // Attached again after removal, then the frame goes while attached: removal must still
    // give back what the attachment took, from the frame it took it from.
    check (view->attached (window.parent(), kPlatformTypeX11EmbedWindowID) == kResultOk, "attached again after removal");
    frame.pump (50);
    // The view loses its frame before it is removed. If it looked for the run loop only at
    // removal, it would find none and its handlers and timers would stay registered.
    view->setFrame (nullptr);
    view->removed();
    frame.pump (20);
    // The frame is no longer set, so no view may hold a reference to it.
    expectNothingLeft (window, frame, "after setFrame (nullptr) and removed");

    // The instance goes before the view's last reference, so the view must not need its controller
    // when it is released.
    plugin.teardown();
    view->release();
}

VST3HOST_CASE (views, released_while_attached)
{
    XWindow window;

    if (window.display == nullptr)
        return;

    Plugin plugin;
    PlugFrame frame;
    plugin.frame = &frame;
    auto* view = plugin.controller->createView (Vst::ViewType::kEditor);
    check (view != nullptr, "the editor view is created");

    if (view == nullptr)
        return;

    view->setFrame (&frame);
    view->attached (window.parent(), kPlatformTypeX11EmbedWindowID);
    // Time for the editor to appear, so that there are windows, handlers and timers to give back.
    frame.pump (100);
    view->release(); // never removed: the host closed the window under it
    frame.pump (50);
    // Dropping the last reference has to do the work of removed() as well, including the reference
    // to the frame.
    expectNothingLeft (window, frame, "after the view went while attached");

    // The instance opens an editor again and works on.
    plugin.prepare (44100.0);

    if (auto* again = plugin.controller->createView (Vst::ViewType::kEditor))
    {
        again->setFrame (&frame);
        check (again->attached (window.parent(), kPlatformTypeX11EmbedWindowID) == kResultOk, "a new editor opens after the last went");
        frame.pump (50);
        // This time closed in the proper order. The instance must have forgotten the lost view, or
        // the new one could not have been opened.
        again->removed();
        again->release();
    }
    else
    {
        check (false, "a new editor is created after the last went");
    }

    plugin.process (512, "after the view went");
    plugin.expectAgreement ("after the view went", 1000);
    plugin.teardown();
    // Asked once more after the teardown, so that what the second editor took is covered too.
    expectNothingLeft (window, frame, "after the instance went");
}

// Hosts give every editor the same run loop: closing one leaves the others' served.
VST3HOST_CASE (views, two_instances_one_run_loop)
{
    XWindow first, second;

    if (first.display == nullptr || second.display == nullptr)
        return;

    PlugFrame frame;
    Plugin a, b;
    // Both instances register with the same frame, so the plug-in cannot treat the loop as
    // belonging to one of them.
    a.frame = b.frame = &frame;
    auto* viewA = a.controller->createView (Vst::ViewType::kEditor);
    auto* viewB = b.controller->createView (Vst::ViewType::kEditor);
    check (viewA != nullptr && viewB != nullptr, "each instance gives an editor");

    if (viewA == nullptr || viewB == nullptr)
        return;

    viewA->setFrame (&frame);
    viewB->setFrame (&frame);
    check (viewA->attached (first.parent(), kPlatformTypeX11EmbedWindowID) == kResultOk, "the first editor opens");
    check (viewB->attached (second.parent(), kPlatformTypeX11EmbedWindowID) == kResultOk, "the second editor opens");
    frame.pump (100);

    viewA->removed();
    viewA->release();
    frame.pump (50);
    // Pumping after the first editor is gone gives a clean-up that takes too much the time to
    // show. The second editor is still attached, so handlers must remain.
    check (! frame.handlers.empty(), "the open editor's events are still served after the other closed");

    // The open editor still follows its instance.
    b.prepare (48000.0);
    b.setDelayInProcess (0.3);
    // The wait pumps the shared loop, so this also shows that the remaining handlers and timers
    // are served.
    b.expectAgreement ("with the other editor closed", 300);

    viewB->removed();
    viewB->release();
    frame.pump (20);
    // Only the second window is examined here, but the run loop and the reference count cover both
    // editors.
    expectNothingLeft (second, frame, "after both closed");
    a.teardown();
    b.teardown();
}

// The controller and the component go while the editor is open, as a host tearing down a
// session in the wrong order does; the editor goes after them.
VST3HOST_CASE (views, instance_goes_before_its_editor)
{
    XWindow window;

    if (window.display == nullptr)
        return;

    PlugFrame frame;
    // Lives outside the inner block, because the view has to outlast the Plugin object.
    IPlugView* view = nullptr;

    {
        Plugin plugin;
        plugin.frame = &frame;
        plugin.prepare (48000.0);
        view = plugin.controller->createView (Vst::ViewType::kEditor);
        check (view != nullptr, "the editor view is created");

        if (view == nullptr)
            return;

        view->setFrame (&frame);
        check (view->attached (window.parent(), kPlatformTypeX11EmbedWindowID) == kResultOk, "attached");
        frame.pump (100);
        // The controller and the component are terminated and released while the view is attached.
        // What remains is the one reference to the view.
        plugin.teardown();
    }

    // Timers and descriptors may still be registered, and serving them must not reach into the
    // instance that has gone.
    frame.pump (100);
    // The editor may have closed with its controller already, so either result is accepted.
    view->removed();
    check (refused (view->attached (window.parent(), kPlatformTypeX11EmbedWindowID)),
           "attached after the controller was terminated is refused");
    frame.pump (50);
    // The last reference. The view must take its frame reference with it, as the count below
    // expects none.
    view->release();
    expectNothingLeft (window, frame, "after the editor outlived its instance");
}

// One instance, one editor: a second view is refused while one has its editor, and a view
// whose editor was closed cannot take another view's editor when it is attached again.
VST3HOST_CASE (views, two_views_of_one_instance)
{
    XWindow window;

    if (window.display == nullptr)
        return;

    Plugin plugin;
    PlugFrame frame;
    plugin.frame = &frame;

    auto* first = plugin.controller->createView (Vst::ViewType::kEditor);
    check (first != nullptr, "the first view is created");

    if (first == nullptr)
        return;

    // The first view does not have to be attached for this: merely existing, it holds the
    // instance's editor.
    check (plugin.controller->createView (Vst::ViewType::kEditor) == nullptr, "a second view is refused while the first has its editor");
    first->setFrame (&frame);
    check (first->attached (window.parent(), kPlatformTypeX11EmbedWindowID) == kResultOk, "the first view opens");
    frame.pump (50);
    // removed() closes the editor but leaves the view object alive, and that is the state in which
    // another view may be created.
    first->removed();

    auto* second = plugin.controller->createView (Vst::ViewType::kEditor);
    check (second != nullptr, "a view is created once the first view's editor closed");

    if (second != nullptr)
    {
        second->setFrame (&frame);
        check (second->attached (window.parent(), kPlatformTypeX11EmbedWindowID) == kResultOk, "the second view opens");
        // The frame and the window are good, so the refusal can only come from the editor being in
        // use by the other view.
        check (refused (first->attached (window.parent(), kPlatformTypeX11EmbedWindowID)),
               "the first view is refused while the second has the editor");
        frame.pump (50);
        // Closing the second view must not depend on the attachment that was just refused to the
        // first.
        second->removed();
        second->release();
    }

    // The first view was removed earlier and refused since, so this is a surplus call and its
    // result is not looked at.
    first->removed();
    first->release();
    frame.pump (20);
    expectNothingLeft (window, frame, "after both views went");
    plugin.teardown();
}

// A careless host: no X error handler of its own, so Xlib's default one ends the process at
// the first error the plug-in causes, and no run loop, so the plug-in's own message thread
// serves the editor while the host's thread opens and closes it. On a display with no window
// manager the editor must open and close again and again all the same.
VST3HOST_CASE (views, careless_host_opens_and_closes_again_and_again)
{
    XWindow window;

    if (window.display == nullptr)
        return;

    Plugin plugin;
    // plugin.frame stays null and no view gets a frame, so there is no run loop to pump and
    // waiting means sleeping.
    plugin.prepare (48000.0);

    for (int round = 0; round < 12; ++round)
    {
        auto* view = plugin.controller->createView (Vst::ViewType::kEditor);
        check (view != nullptr, str ("round ", round, ": the editor view is created"));

        if (view == nullptr)
            return;

        check (view->attached (window.parent(), kPlatformTypeX11EmbedWindowID) == kResultOk, str ("round ", round, ": attached"));
        // Varies what the closing interrupts: within 30 ms the plug-in's own thread may still be
        // drawing or handling the window's first events.
        std::this_thread::sleep_for (std::chrono::milliseconds (30));
        check (view->removed() == kResultOk, str ("round ", round, ": removed"));
        view->release();
    }

    plugin.setDelayInProcess (0.3);
    plugin.expectAgreement ("after the editor opened and closed", 300);
    plugin.teardown();
}

//==============================================================================
// Teardown: removing an instance must not stall its host.

VST3HOST_CASE (teardown, last_release_does_not_stall)
{
    // Several instances live at once, so the first releases happen while others still run and only
    // the last leaves none behind.
    constexpr int instances = 4;
    std::vector<std::unique_ptr<Plugin>> plugins;

    for (int i = 0; i < instances; ++i)
    {
        plugins.push_back (std::make_unique<Plugin>());
        plugins.back()->prepare (48000.0);
        plugins.back()->process (512, "before teardown");
        // Each gets its own delay, from 100 to 400 ms, so there may be work on its way through the
        // message thread when the teardown begins.
        plugins.back()->setDelayInProcess (0.1 * (i + 1));
    }

    std::this_thread::sleep_for (std::chrono::milliseconds (100));

    for (auto& plugin : plugins)
    {
        plugin->stop();
        plugin->componentPoint->disconnect (plugin->controllerPoint);
        plugin->controllerPoint->disconnect (plugin->componentPoint);
        plugin->controller->terminate();
        plugin->component->terminate();

        // The clock starts after terminate(), so only the release itself is measured.
        const auto start = Clock::now();
        plugin->releaseAll();
        const auto ms = std::chrono::duration<double, std::milli> (Clock::now() - start).count();

        // A stall check, not a speed goal: the release must not wait on anything.
        check (ms < 100.0, str ("the last release returned after ", ms, " ms"));
    }
}

//==============================================================================
// Threads, as a host runs them: its UI thread (the case's own) opens, uses, resizes and
// closes views and clicks the editor, while its audio thread processes with parameter
// changes and a background thread saves, restores and reads, all at once. The host offers its
// run loop through its application context as well as through the views' frame, and its
// handler must hear from the plug-in on the UI thread alone. Once the threads stop, the
// latency the host was told must be the saved delay's, and every edit the user made must have
// reached the host and marked its project as changed.

/** The host's threads share the instance; the case's own thread is its UI thread. */
struct ThreadedHost
{
    ThreadedHost()
    {
        // Saved before the host's run loop is on offer: their instances have no UI thread.
        for (const int ms : { 100, 250, 400 })
            states.push_back (stateAt (ms));

        // The loop has to be on offer before the plug-in is created, so that it can find it in the
        // application context during initialisation.
        hostApp->runLoop = &runLoop;
        plugin = std::make_unique<Plugin>();
        plugin->frame = &runLoop;
        delayId = plugin->delayId();
        plugin->prepare (48000.0);
        // The host knows the latency from asking at the start. Without this value an unchanged
        // latency would look as if the host had not been told.
        toldLatency = (int) plugin->processor->getLatencySamples();

        // The host asks for the latency within the notification, so it must be up to date at the
        // moment the plug-in announces it.
        plugin->handler.onRestart = [this] (int32 flags)
        {
            if ((flags & Vst::kLatencyChanged) != 0)
                toldLatency = (int) plugin->processor->getLatencySamples();
        };
    }

    ~ThreadedHost()
    {
        // The plug-in goes while its run loop is still on offer. The loop is a member declared
        // before the plug-in, so it is also destroyed after it.
        plugin->teardown();
        hostApp->runLoop = nullptr;
    }

    /** Host changes of the delay to the lower half of its range, where no click of the
        editor's lands, so that every click changes it. */
    void audioThread()
    {
        // A fixed seed gives the same sequence of values and block sizes on every run; how they
        // fall between the other threads still varies.
        std::minstd_rand random (7);

        while (! stop)
        {
            ParameterChanges changes;
            // The remainder is 0 to 489, so the value stays at or below 0.489. userEdits() counts
            // from 0.5 up and therefore does not mistake these for clicks.
            changes.add (delayId, 0, (double) (random() % 490) / 1000.0);
            // Between 64 and 511 samples, within the 512 that prepare() agreed by default.
            plugin->process (64 + (int32) (random() % 448), "a block with a host change", &changes);

            // Faster than any audio interface asks for blocks, yet not a spin that starves the
            // other threads of a two-core machine.
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
    }

    void backgroundThread()
    {
        for (size_t i = 0; ! stop; ++i)
        {
            // Saving while the audio thread changes the delay must still succeed, which save()
            // checks.
            plugin->save();
            // The states take turns: 100, 250, 400 and again 100 ms. setState() is called on the
            // component directly, since the controller belongs to the UI thread.
            Stream stream ({}, states[i % states.size()]);
            check (plugin->component->setState (&stream) == kResultOk, "a restore on the background thread");
            plugin->processor->getLatencySamples();
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
    }

    template <typename UiWork>
    void runWithTheOtherThreads (UiWork&& uiWork)
    {
        std::thread audio ([this] { audioThread(); });
        std::thread background ([this] { backgroundThread(); });
        // Runs on the calling thread, which is the host's UI thread. A return from within it still
        // leads to the joins below.
        uiWork();
        // The flag comes after the UI work, so the other threads are busy for all of it. Both are
        // joined before anything is read.
        stop = true;
        audio.join();
        background.join();
        // Changes made just before the end may still be on their way to the UI thread, and this
        // delivers them before the caller compares.
        runLoop.pump (300);
    }

    void expectTheHostToldRight (const std::string& what)
    {
        // The threads have ended and the loop has been served, so both values are expected to be
        // final and are read once, without waiting.
        const auto delay = plugin->savedDelay();
        const auto latency = (int) plugin->processor->getLatencySamples();
        check (latency == Plugin::expectedLatency (delay, plugin->preparedRate),
               str (what, ": the latency ", latency, " is not that of the saved delay ", delay, " ms"));
        // A right latency is not enough: the host compensates with what it was last told, so a
        // missing or early notification fails here.
        check (toldLatency == latency, str (what, ": the host was last told of latency ", toldLatency, ", not ", latency));
        check (plugin->handler.callsOffUiThread == 0,
               str (what, ": ", plugin->handler.callsOffUiThread.load(), " calls of the host's handler came off its UI thread"));
    }

    /** The edits that only the editor's clicks make: the host's own changes stay below. */
    int userEdits() const
    {
        const auto& edits = plugin->handler.edits;
        // Counts by id and value, because the handler may also have heard of the host's own
        // changes, which end at 0.489.
        return (int) std::count_if (edits.begin(), edits.end(),
                                    [&] (const auto& edit) { return edit.first == delayId && edit.second >= 0.5; });
    }

    // Serves as the views' frame and as the run loop of the application context. Members are
    // destroyed in reverse order, so it outlives the plug-in below.
    PlugFrame runLoop;
    std::vector<std::vector<char>> states;
    std::unique_ptr<Plugin> plugin;
    Vst::ParamID delayId = fallbackDelayId;
    // Written by onRestart and by the constructor, and not atomic, so it depends on the handler
    // being called from the UI thread.
    int toldLatency = -1; // on the UI thread only
    // Atomic because the UI thread sets it while the other two read it in their loop conditions.
    std::atomic<bool> stop { false };
};

VST3HOST_CASE (threads, views_and_clicks_with_host_changes_and_restores)
{
    XWindow window;

    if (window.display == nullptr)
        return;

    ThreadedHost host;
    int clicks = 0;

    host.runWithTheOtherThreads ([&]
    {
        for (int round = 0; round < 6; ++round)
        {
            auto* view = host.plugin->controller->createView (Vst::ViewType::kEditor);
            check (view != nullptr, "the editor view is created");

            // Leaves the lambda, not the case: the threads are still stopped and joined.
            if (view == nullptr)
                return;

            view->setFrame (&host.runLoop);
            check (view->attached (window.parent(), kPlatformTypeX11EmbedWindowID) == kResultOk, "attached to an X window");
            host.runLoop.pump (100);

            // Clicks on the slider's track, alternately at about 700 and 920 ms: each writes.
            int rootX = 0, rootY = 0;
            Window unused = 0;
            // Clicks are placed in screen coordinates, so the window's origin is first translated
            // into those of the root window.
            XTranslateCoordinates (window.display, window.window, DefaultRootWindow (window.display), 0, 0, &rootX, &rootY, &unused);

            for (int click = 0; click < 4; ++click)
            {
                // The two positions alternate, so each click moves the slider to a new value and
                // counts as an edit. The callback pumps the run loop meanwhile, or the editor
                // could not react to the button.
                clickScreenAt (window.display, rootX + (click % 2 == 0 ? 350 : 410), rootY + 465,
                               [] (void* loop) { static_cast<PlugFrame*> (loop)->pump (10); }, &host.runLoop);
                ++clicks;

                // The X server and a loaded machine may take a while to deliver a click; one
                // that never reaches the host shows in the count below.
                const auto deadline = Clock::now() + std::chrono::seconds (2);

                // The count is cumulative over all rounds, so this waits until the click just made
                // has arrived before the next one follows.
                while (host.userEdits() < clicks && Clock::now() < deadline)
                    host.runLoop.pump (10);
            }

            // From 640 to 690 wide, a new rect each round, sent while the other threads are at
            // work. The result is not examined here.
            ViewRect rect { 0, 0, 640 + round * 10, 620 };
            view->onSize (&rect);
            host.plugin->controller->getParamNormalized (host.delayId);
            host.runLoop.pump (20);

            check (view->removed() == kResultOk, "removed");
            view->release();
            host.runLoop.pump (20);
        }
    });

    host.expectTheHostToldRight ("after views, clicks, host changes and restores at once");

    const auto& edits = host.plugin->handler.edits;
    // Taken after the threads have ended and the loop was served, so nothing is added to the list
    // any more.
    const auto userEdits = host.userEdits();
    std::string seen;

    // Lists each edit with its value, so a mismatch can be traced to a lost, doubled or misplaced
    // click.
    for (const auto& edit : edits)
        seen += str (" ", edit.first, "=", edit.second);

    check (userEdits == clicks, str (clicks, " clicks on the slider reached the host as ", userEdits, " edits:", seen));
    // One mark per click: fewer would lose the user's change when the project is closed, and more
    // would mean that the host's own changes or restores mark it too.
    check (host.plugin->handler.dirtyMarks == clicks,
           str (clicks, " clicks on the slider marked the host's project as changed ", host.plugin->handler.dirtyMarks, " times"));
}

VST3HOST_CASE (threads, host_changes_and_restores_with_no_view)
{
    ThreadedHost host;

    host.runWithTheOtherThreads ([&]
    {
        for (int round = 0; round < 40; ++round)
        {
            host.plugin->controller->getParamNormalized (host.delayId);
            // Forty rounds of 25 ms give the other threads about a second while the UI thread
            // keeps serving the loop. With no view, the loop is known to the plug-in through the
            // application context.
            host.runLoop.pump (25);
        }
    });

    host.expectTheHostToldRight ("after host changes and restores with no view");
    check (host.plugin->handler.dirtyMarks == 0, "what the host does itself marks its project as changed");
}

//==============================================================================
int runCase (const std::string& bundle, const Case& c)
{
    // The failures come first, since loading the module already checks, and the application before
    // the case, since Plugin hands it to initialize(). The objects are locals, so the pointers are
    // good until this returns.
    Failures found;
    failures = &found;
    Module loaded (bundle);
    module = &loaded;
    HostApplication app;
    hostApp = &app;

    c.run();
    // Unloading comes once the case and its instances are done, and before the list is read, so a
    // failed ModuleExit counts.
    loaded.close();
    return found.list.empty() ? 0 : 1;
}

int runInChild (const std::string& bundle, const Case& c, int timeoutSeconds)
{
    // Output still buffered would be copied into the child by fork() and printed a second time
    // when it exits.
    std::fflush (nullptr);
    const auto child = fork();

    if (child == 0)
    {
        // The child leads a process group of its own, so a hung case can be ended together with
        // any process it has started.
        setpgid (0, 0);

        // A memory limit: an allocation the host's sizes could make unbounded fails instead.
        // The sanitizers reserve terabytes of address space for themselves: AddressSanitizer's
        // own limits stand in there (above), and ThreadSanitizer's build runs only the
        // threaded cases, which ask for no unbounded sizes.
       #if ! (TEVORIN_ADDRESS_SANITIZER || TEVORIN_THREAD_SANITIZER)
        const rlimit limit { 4ull << 30, 4ull << 30 };
        // Both limits are 4 GiB, so the child cannot raise its own again. The parent is not
        // affected.
        setrlimit (RLIMIT_AS, &limit);
       #endif
        // Leaves the child here, so it does not return into the parent's loop over the table. The
        // status is 0 or 1 from the case, or 2 if the module did not load.
        std::exit (runCase (bundle, c));
    }

    const auto deadline = Clock::now() + std::chrono::seconds (timeoutSeconds);
    int status = 0;

    for (;;)
    {
        // Asks without blocking, because a blocking wait could not notice the deadline.
        const auto done = waitpid (child, &status, WNOHANG);

        if (done == child)
            break;

        if (Clock::now() > deadline)
        {
            // The group is killed first and then the child by itself, in case it had not yet
            // formed its group. The waitpid after that collects it, so no zombie is left.
            kill (-child, SIGKILL);
            kill (child, SIGKILL);
            waitpid (child, &status, 0);
            std::printf ("FAIL %s.%s: hung (no end after %d s)\n", c.group.c_str(), c.name.c_str(), timeoutSeconds);
            return 1;
        }

        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }

    // A signal is looked for first, since the exit status has a meaning only for a child that
    // ended by itself.
    if (WIFSIGNALED (status))
    {
        std::printf ("FAIL %s.%s: crashed (signal %d, %s)\n", c.group.c_str(), c.name.c_str(), WTERMSIG (status), strsignal (WTERMSIG (status)));
        return 1;
    }

    if (WEXITSTATUS (status) != 0)
    {
        // Status 1 comes from failed checks, which have already printed their texts. Other values
        // stand for a module that did not load or a sanitizer's own exit code.
        std::printf ("FAIL %s.%s: %s\n", c.group.c_str(), c.name.c_str(),
                     WEXITSTATUS (status) == 1 ? "checks failed (above)"
                                               : "could not run, or a sanitizer reported (above)");
        return 1;
    }

    std::printf ("ok   %s.%s\n", c.group.c_str(), c.name.c_str());
    return 0;
}

} // namespace
} // namespace vst3host

int main (int argc, char** argv)
{
    using namespace vst3host;

    if (argc == 2 && std::string (argv[1]) == "--list")
    {
        // Listing needs no bundle, because the table was filled before main() began.
        for (auto& c : table())
            std::printf ("%s %s\n", c.group.c_str(), c.name.c_str());

        return 0;
    }

    if (argc < 3)
    {
        std::fprintf (stderr, "usage: %s BUNDLE GROUP [CASE] | --list\n", argv[0]);
        return 2;
    }

    const std::string bundle = argv[1], group = argv[2], only = argc > 3 ? argv[3] : "";
    int failed = 0, ran = 0;

    for (auto& c : table())
    {
        // The group all takes every case, and an optional case name narrows that further. A name
        // used in two groups would run in both.
        if ((group != "all" && c.group != group) || (! only.empty() && c.name != only))
            continue;

        ++ran;
        // Each case has 60 seconds and runs by itself, so a crash or hang costs that case and the
        // rest of the table still runs.
        failed += runInChild (bundle, c, 60);
    }

    std::printf ("%d of %d cases failed\n", failed, ran);
    // When nothing matched, the status is 2 rather than 0, so a misspelt group or case does not
    // pass as a success.
    return ran == 0 ? 2 : (failed == 0 ? 0 : 1);
}
