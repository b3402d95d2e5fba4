#pragma once

// What the groups of the VST3 contract host's table share: the case's record of failed checks,
// the loaded module, audio blocks with guard zones, an instance of the plug-in as a host holds
// one, and the host's window for an editor. ContractHost.cpp runs the table.
#include "BundleModule.h"
#include "HostObjects.h"

// Every interface a group asks for is named here: the main file defines their identifiers.
#include <pluginterfaces/gui/iplugviewcontentscalesupport.h>
#include <pluginterfaces/vst/ivstmidicontrollers.h>

#include <XParentWindow.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace vst3host
{
using Clock = std::chrono::steady_clock;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();
constexpr Vst::ParamID fallbackDelayId = 420276664;

//==============================================================================
/** One case of the table: a host behaviour, run in a child process of its own. */
struct Case
{
    const char* name;
    void (*run)();
};

/** A group of cases, as each file of groups/ ends with one. */
struct Group
{
    const char* name;
    const Case* cases;
    size_t count;
};

//==============================================================================
struct Failures
{
    void check (bool ok, const std::string& what);

    std::mutex mutex;
    std::vector<std::string> list;
};

/** The running case's failures; its checks go there. */
extern Failures* failures;
void check (bool ok, const std::string& what);

template <typename... Values>
std::string str (Values&&... values)
{
    std::ostringstream out;
    (out << ... << values);
    return out.str();
}

inline bool refused (tresult r) { return r != kResultOk; }

//==============================================================================
/** The module, loaded as a host loads it; a module that does not load ends the run. */
struct Module : BundleModule
{
    explicit Module (const std::string& bundle);
    void close();
};

extern Module* module;
extern HostApplication* hostApp;

//==============================================================================
/** Audio buffers with guard zones on both sides, input of random bits (NaNs, denormals and
    infinities among them) and output filled with a pattern the plug-in would have to write. */
struct Block
{
    static constexpr int guard = 64;
    static constexpr uint32_t outputPattern = 0x7fa5a5a5, guardPattern = 0x7fb0b0b0;

    Block (int32 channels, int32 samples, uint32_t seed = 1);

    bool outputIsInput (size_t channels = 1 << 20) const;
    bool guardsIntact() const;

    int32 numSamples;
    std::vector<std::vector<float>> in, out;
    std::vector<float*> inPtrs, outPtrs;
};

//==============================================================================
/** One plug-in instance: the component with its audio processor and, unless left out, the
    edit controller, connected to each other as hosts connect them. */
struct Plugin
{
    explicit Plugin (bool withController = true, bool initialise = true);

    void connect();
    Vst::ParamID delayId();
    tresult setup (double rate, int32 maxBlock, int32 sampleSize = Vst::kSample32);

    /** Set up, active and processing, as a host starts playing. */
    void prepare (double rate, int32 maxBlock = 512);
    void stop();

    /** One block through process(); the audio must come out untouched, or the call be refused. */
    tresult process (int32 numSamples, const std::string& what, Vst::IParameterChanges* changes = nullptr, int32 channels = 2);

    /** The host hands the processor a new delay in a block's parameter changes. */
    void setDelayInProcess (double normalised, int32 numSamples = 0);

    std::vector<char> save (StreamBehaviour behaviour = {}, tresult* result = nullptr);
    tresult restore (const std::vector<char>& state, StreamBehaviour behaviour = {});

    /** The delay in the saved state: the plug-in's own block names it on the delay's entry. */
    int savedDelay();

    static int64_t expectedLatency (int ms, double rate) { return (int64_t) ((double) ms * rate / 1000.0); }

    /** Latency changes may travel through the plug-in's message thread: wait for them a while. */
    void expectAgreement (const std::string& what, int expectedDelay = -1);

    void teardown();
    void releaseAll();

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
    PlugFrame* frame = nullptr;
    double preparedRate = 44100.0;
    int32 maxBlockSize = 1024;
};

/** A state saved at the given delay by an instance of its own. */
std::vector<char> stateAt (int ms);

//==============================================================================
/** The host's window for an editor, for as long as the case holds it. */
struct XWindow : XParentWindow
{
    XWindow() : XParentWindow (openXParentWindow (800, 700)) { check (display != nullptr, "an X display (run under Xvfb)"); }
    ~XWindow() { closeXParentWindow (this); }

    XWindow (const XWindow&) = delete;
    XWindow& operator= (const XWindow&) = delete;

    void* parent() const { return (void*) (uintptr_t) window; }
};

} // namespace vst3host
