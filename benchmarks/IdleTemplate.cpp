// What a composer's template costs while nothing happens: 500 instances, created,
// initialised and activated as a host leaves them on its tracks, then watched while they sit
// idle. Each side lives in a process of its own, loaded as a host loads it, so that only its
// own threads count: the VST3 of Tevorin against the framework's floor plug-in
// (TevorinFloor), in our bare VST3 host, and the LV2 of Tevorin against the peer
// (x42 nodelay), through lilv. The figures are the process's wake-ups a second (every
// context switch of every thread but the watching one) and its CPU a second per instance.
//
//   tevorin-idle-benchmarks [--tevorin_table=PATH] [--tevorin_brief] [Google Benchmark's options]
#define INIT_CLASS_IID
#include "BundleModule.h"
#include "HostObjects.h"
#include "RatioReporter.h"

#include <lv2_urid_map.h>

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <functional>
#include <string>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>
#include <tevorin_facts.h>

namespace
{
using namespace Steinberg;

constexpr int templateSize = 500;

// Seconds that a template settles, then is watched; shortened for a quick run that only
// proves the benchmark works.
double settleSeconds = 2.0;
double watchSeconds = 10.0;

struct IdleFigures
{
    double wakeupsPerSecond = 0.0, cpuPerSecondPerInstance = 0.0;
};

[[noreturn]] void giveUp (const std::string& what)
{
    std::fprintf (stderr, "the idle template cannot be made: %s\n", what.c_str());
    std::_Exit (1);
}

/** What every thread of this process but the watching one has done so far: its context
    switches (each a wake-up, or a preemption of work), and its CPU time in seconds. */
struct ThreadsSoFar
{
    long long contextSwitches = 0;
    double cpuSeconds = 0.0;
};

ThreadsSoFar otherThreadsSoFar()
{
    const auto self = std::to_string (syscall (SYS_gettid));
    ThreadsSoFar total;

    if (auto* tasks = opendir ("/proc/self/task"))
    {
        while (auto* entry = readdir (tasks))
        {
            const std::string task = entry->d_name;

            if (task == "." || task == ".." || task == self)
                continue;

            const auto folder = "/proc/self/task/" + task;
            std::ifstream status (folder + "/status");

            for (std::string line; std::getline (status, line);)
                if (line.rfind ("voluntary_ctxt_switches:", 0) == 0 || line.rfind ("nonvoluntary_ctxt_switches:", 0) == 0)
                    total.contextSwitches += std::stoll (line.substr (line.find (':') + 1));

            // The time on a CPU in nanoseconds, finer than the clock ticks of stat.
            std::ifstream schedstat (folder + "/schedstat");
            long long nanoseconds = 0;
            schedstat >> nanoseconds;
            total.cpuSeconds += (double) nanoseconds * 1.0e-9;
        }

        closedir (tasks);
    }

    return total;
}

IdleFigures watchIdle()
{
    std::this_thread::sleep_for (std::chrono::duration<double> (settleSeconds));
    const auto before = otherThreadsSoFar();
    std::this_thread::sleep_for (std::chrono::duration<double> (watchSeconds));
    const auto after = otherThreadsSoFar();

    return { (double) (after.contextSwitches - before.contextSwitches) / watchSeconds,
             (after.cpuSeconds - before.cpuSeconds) / watchSeconds / templateSize };
}

/** Runs one side in a child process and reads its figures back. */
IdleFigures inChildProcess (const std::function<IdleFigures()>& side)
{
    int channel[2] {};

    if (pipe (channel) != 0)
        giveUp ("no pipe");

    std::fflush (nullptr);
    const auto child = fork();

    if (child == 0)
    {
        close (channel[0]);
        const auto figures = side();
        const auto written = write (channel[1], &figures, sizeof (figures));
        std::_Exit (written == (ssize_t) sizeof (figures) ? 0 : 1);
    }

    close (channel[1]);
    IdleFigures figures;
    const auto received = read (channel[0], &figures, sizeof (figures));
    close (channel[0]);
    int status = 0;
    waitpid (child, &status, 0);

    if (received != (ssize_t) sizeof (figures) || ! WIFEXITED (status) || WEXITSTATUS (status) != 0)
        giveUp ("a side's process failed");

    return figures;
}

// ---------------------------------------------------------------- VST3

/** Instances as a host keeps them on its tracks: component and controller, initialised,
    connected, set up and active. They stay alive until the process ends. */
IdleFigures idleVst3Template (const char* bundle)
{
    vst3host::BundleModule module (bundle);

    if (! module.problem.empty())
        giveUp (module.problem);

    static vst3host::HostApplication host;

    for (int i = 0; i < templateSize; ++i)
    {
        Vst::IComponent* component = nullptr;
        Vst::IEditController* controller = nullptr;
        TUID controllerCid {};

        if (module.factory->createInstance (module.componentCid, Vst::IComponent::iid, (void**) &component) != kResultOk
            || component->initialize (&host) != kResultOk
            || component->getControllerClassId (controllerCid) != kResultOk
            || module.factory->createInstance (controllerCid, Vst::IEditController::iid, (void**) &controller) != kResultOk
            || controller->initialize (&host) != kResultOk)
            giveUp ("a VST3 instance");

        Vst::IConnectionPoint *componentPoint = nullptr, *controllerPoint = nullptr;
        component->queryInterface (Vst::IConnectionPoint::iid, (void**) &componentPoint);
        controller->queryInterface (Vst::IConnectionPoint::iid, (void**) &controllerPoint);

        if (componentPoint == nullptr || controllerPoint == nullptr)
            giveUp ("VST3 connection points");

        componentPoint->connect (controllerPoint);
        controllerPoint->connect (componentPoint);

        Vst::IAudioProcessor* processor = nullptr;
        component->queryInterface (Vst::IAudioProcessor::iid, (void**) &processor);
        Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, 512, 48000.0 };

        if (processor == nullptr || processor->setupProcessing (setup) != kResultOk || component->setActive (true) != kResultOk)
            giveUp ("a VST3 instance's activation");
    }

    return watchIdle();
}

// ---------------------------------------------------------------- LV2

IdleFigures idleLv2Template (const std::string& bundleFolder, const char* uri)
{
    auto* world = lilv_world_new();
    auto* bundleUri = lilv_new_file_uri (world, nullptr, (bundleFolder + "/").c_str());
    lilv_world_load_bundle (world, bundleUri);
    auto* pluginUri = lilv_new_uri (world, uri);
    const auto* plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), pluginUri);

    if (plugin == nullptr)
        giveUp (std::string ("no LV2 plug-in ") + uri + " in " + bundleFolder);

    static LV2_URID_Map map { nullptr, map_uri };
    static const int32_t maxBlock = 512, minBlock = 1;
    static const float rate = 48000.0f;
    static const LV2_Options_Option options[] {
        { LV2_OPTIONS_INSTANCE, 0, map_uri (nullptr, LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), map_uri (nullptr, LV2_ATOM__Int), &maxBlock },
        { LV2_OPTIONS_INSTANCE, 0, map_uri (nullptr, LV2_BUF_SIZE__minBlockLength), sizeof (int32_t), map_uri (nullptr, LV2_ATOM__Int), &minBlock },
        { LV2_OPTIONS_INSTANCE, 0, map_uri (nullptr, "http://lv2plug.in/ns/ext/parameters#sampleRate"), sizeof (float), map_uri (nullptr, LV2_ATOM__Float), &rate },
        { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr },
    };
    static const LV2_Feature mapFeature { LV2_URID__map, &map }, optionsFeature { LV2_OPTIONS__options, (void*) options },
                             boundedFeature { LV2_BUF_SIZE__boundedBlockLength, nullptr };
    static const LV2_Feature* const features[] { &mapFeature, &optionsFeature, &boundedFeature, nullptr };

    for (int i = 0; i < templateSize; ++i)
    {
        auto* instance = lilv_plugin_instantiate (plugin, rate, features);

        if (instance == nullptr)
            giveUp (std::string ("an instance of ") + uri);

        lilv_instance_activate (instance);
    }

    return watchIdle();
}

// ---------------------------------------------------------------- the figures

void report (benchmark::State& state, const std::function<IdleFigures()>& side)
{
    for (auto _ : state)
    {
        const auto figures = inChildProcess (side);
        state.SetIterationTime (watchSeconds);
        state.counters["wakeupsPerSecond"] = figures.wakeupsPerSecond;
        state.counters["cpuPerInstance"] = figures.cpuPerSecondPerInstance;
    }
}

void registerSide (const std::string& name, std::function<IdleFigures()> side)
{
    benchmark::RegisterBenchmark (name.c_str(), [side] (benchmark::State& state) { report (state, side); })
        ->Iterations (1)
        ->UseManualTime();
}
} // namespace

int main (int argc, char** argv)
{
    const auto options = ReportOptions::takeFrom (argc, argv);

    if (options.brief)
        settleSeconds = 0.2, watchSeconds = 0.5;

    registerSide ("idleVst3/tevorin", [] { return idleVst3Template (TEVORIN_VST3_BUNDLE); });
    registerSide ("idleVst3/baseline", [] { return idleVst3Template (TEVORIN_FLOOR_VST3_BUNDLE); });
    registerSide ("idleLv2/tevorin", [] { return idleLv2Template (TEVORIN_LV2_BUNDLE, TEVORIN_LV2_URI); });
    registerSide ("idleLv2/baseline", [] { return idleLv2Template (TEVORIN_PEER_LV2_BUNDLE, TEVORIN_PEER_LV2_URI); });

    const auto figure = [] (const std::string& label, const char* key, const char* counter, const char* unit, double scale)
    { return Figure { label, key, counter, unit, scale, 1.10 }; };

    RatioReporter reporter ({ figure ("idle template of 500 VST3 instances: wake-ups, floor plug-in as baseline", "idleVst3", "wakeupsPerSecond", "per s", 1.0),
                              figure ("idle template of 500 VST3 instances: CPU per instance, floor plug-in as baseline", "idleVst3", "cpuPerInstance", "us per s", 1.0e6),
                              figure ("idle template of 500 LV2 instances: wake-ups, the peer as baseline", "idleLv2", "wakeupsPerSecond", "per s", 1.0),
                              figure ("idle template of 500 LV2 instances: CPU per instance, the peer as baseline", "idleLv2", "cpuPerInstance", "us per s", 1.0e6) },
                            options.tablePath);

    return reporter.run ({}, argc, argv);
}
