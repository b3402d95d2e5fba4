// An instance's whole life through the real VST3 wrapper, as a host lives it with every
// track it opens and closes: the factory creates the component and its controller, both are
// initialised and connected, the component is set up and activated, then deactivated,
// disconnected, terminated and released. Tevorin's bundle and the framework's floor
// plug-in (TevorinFloor) go through the same path in batches by turns, so that the ratio
// shows what Tevorin adds to any plug-in built with the framework, the last release
// included: that is where a host waits when it closes a session.
//
//   tevorin-vst3-benchmarks [--tevorin_table=PATH] [Google Benchmark's options]
#define INIT_CLASS_IID
#include "BundleModule.h"
#include "HostObjects.h"
#include "RatioReporter.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>
#include <tevorin_facts.h>

namespace
{
using namespace Steinberg;

vst3host::HostApplication hostApplication;

void require (bool ok, const char* what)
{
    if (! ok)
    {
        std::fprintf (stderr, "the VST3 path fails: %s\n", what);
        std::exit (1);
    }
}

/** One bundle's module, with one instance that lives throughout, as the other tracks of a
    session do: what the module starts for its first instance and stops after its last (the
    framework's message thread among it) is then not part of every instance's life. */
struct LoadedPlugin
{
    explicit LoadedPlugin (const char* bundle) : module (bundle)
    {
        require (module.problem.empty(), module.problem.c_str());
        require (module.factory->createInstance (module.componentCid, Vst::IComponent::iid, (void**) &resident) == kResultOk,
                 "the factory creates a component");
        require (resident->initialize (&hostApplication) == kResultOk, "the component initialises");
    }

    ~LoadedPlugin()
    {
        resident->terminate();
        resident->release();
        module.unload();
    }

    /** Created, initialised, connected, set up, activated, deactivated, disconnected,
        terminated and released. */
    void liveOnce()
    {
        Vst::IComponent* component = nullptr;
        Vst::IEditController* controller = nullptr;
        require (module.factory->createInstance (module.componentCid, Vst::IComponent::iid, (void**) &component) == kResultOk,
                 "the factory creates the component");
        require (component->initialize (&hostApplication) == kResultOk, "the component initialises");

        TUID controllerCid {};
        require (component->getControllerClassId (controllerCid) == kResultOk, "the component names its controller");
        require (module.factory->createInstance (controllerCid, Vst::IEditController::iid, (void**) &controller) == kResultOk,
                 "the factory creates the controller");
        require (controller->initialize (&hostApplication) == kResultOk, "the controller initialises");

        Vst::IConnectionPoint *componentPoint = nullptr, *controllerPoint = nullptr;
        component->queryInterface (Vst::IConnectionPoint::iid, (void**) &componentPoint);
        controller->queryInterface (Vst::IConnectionPoint::iid, (void**) &controllerPoint);
        require (componentPoint != nullptr && controllerPoint != nullptr, "both connect");
        componentPoint->connect (controllerPoint);
        controllerPoint->connect (componentPoint);

        Vst::IAudioProcessor* processor = nullptr;
        component->queryInterface (Vst::IAudioProcessor::iid, (void**) &processor);
        Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, 512, 48000.0 };
        require (processor != nullptr && processor->setupProcessing (setup) == kResultOk, "the processor is set up");
        require (component->setActive (true) == kResultOk, "the component activates");
        component->setActive (false);

        componentPoint->disconnect (controllerPoint);
        controllerPoint->disconnect (componentPoint);
        processor->release();
        componentPoint->release();
        controllerPoint->release();
        controller->terminate();
        controller->release();
        component->terminate();
        component->release();
    }

    vst3host::BundleModule module;
    Vst::IComponent* resident = nullptr;
};

double secondsPerLife (LoadedPlugin& plugin, int lives)
{
    const auto start = std::chrono::steady_clock::now();

    for (int i = 0; i < lives; ++i)
        plugin.liveOnce();

    return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count() / lives;
}

double median (std::vector<double> values)
{
    std::sort (values.begin(), values.end());
    return values[values.size() / 2];
}

/** Both bundles in batches by turns, each starting every other round, so that whatever
    else the machine does meanwhile hits both alike; the median batch stands for each. */
void instanceLife (benchmark::State& state)
{
    static LoadedPlugin tevorin (TEVORIN_VST3_BUNDLE), floor (TEVORIN_FLOOR_VST3_BUNDLE);
    constexpr int lives = 10;
    std::vector<double> tevorinTimes, floorTimes;
    bool tevorinFirst = true;

    for (auto _ : state)
    {
        if (tevorinFirst)
            tevorinTimes.push_back (secondsPerLife (tevorin, lives));

        floorTimes.push_back (secondsPerLife (floor, lives));

        if (! tevorinFirst)
            tevorinTimes.push_back (secondsPerLife (tevorin, lives));

        tevorinFirst = ! tevorinFirst;
    }

    state.counters["tevorin"] = median (tevorinTimes);
    state.counters["baseline"] = median (floorTimes);
}
} // namespace

int main (int argc, char** argv)
{
    const auto options = ReportOptions::takeFrom (argc, argv);

    benchmark::RegisterBenchmark ("vst3InstanceLife", instanceLife);
    RatioReporter reporter ({ { "instance life through the VST3 wrapper (create, initialise, connect, activate, deactivate, terminate, release), floor plug-in as baseline",
                                "vst3InstanceLife", {}, "us", 1.0e6, 1.10 } },
                            options.tablePath);

    char repetitions[] = "--benchmark_repetitions=5";
    char aggregatesOnly[] = "--benchmark_report_aggregates_only=true";
    return reporter.run ({ repetitions, aggregatesOnly }, argc, argv);
}
