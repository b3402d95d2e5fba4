// What an instance of Tevorin costs, each figure beside the framework's floor measured in
// the same run: the bare processor of BareProcessor.h, and for the editor the framework's
// generic editor of the same processor.

#include "BareProcessor.h"
#include "RatioReporter.h"

#include <MessageLoop.h>
#include <PluginEditor.h>

#include <benchmark/benchmark.h>
#include <valgrind/callgrind.h>

#include <malloc.h>
#include <time.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <iostream>

namespace
{
using Clock = std::chrono::steady_clock;

constexpr int templateSize = 500;
const juce::String firstEditorOption { "--tevorin_first_editor=" };

// Seconds that a template settles, then is watched, while it sits idle; shortened for a
// quick run that only proves the benchmarks work.
double templateSettleSeconds = 1.0;
double templateWatchSeconds = 3.0;

double secondsSince (Clock::time_point start)
{
    return std::chrono::duration<double> (Clock::now() - start).count();
}

double messageThreadCpuSeconds()
{
    timespec now {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
    return (double) now.tv_sec + (double) now.tv_nsec * 1.0e-9;
}

size_t heapInUse()
{
    const auto info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

} // namespace

namespace
{
void runMessageLoopFor (double seconds)
{
    const auto start = Clock::now();

    while (secondsSince (start) < seconds)
        if (! support::dispatchNextMessage())
            juce::Thread::sleep (5);
}

template <typename Processor>
void setDelay (Processor& processor, int milliseconds)
{
    auto* parameter = processor.parameters.getParameter (TevorinTest::delayParamID);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 ((float) milliseconds));
}

/** A block that a host saved with a delay other than the default, as a session holds. */
template <typename Processor>
juce::MemoryBlock savedState()
{
    Processor processor;
    setDelay (processor, TevorinTest::presetValues[2]);

    if constexpr (std::is_same_v<Processor, TevorinTest>)
        processor.currentPreset = 2;

    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

/** The part of a batch that is timed. Under callgrind, started with collection off as
    scripts/benchmark.sh does, it also counts that part's instructions and dumps them
    named "<figure>/<side> <operations>"; elsewhere the requests cost a few instructions
    outside the timed part. */
class TimedSection
{
public:
    TimedSection() { CALLGRIND_TOGGLE_COLLECT; }

    double secondsPerOperation (const std::string& name, int operations) const
    {
        const auto seconds = secondsSince (start);
        CALLGRIND_TOGGLE_COLLECT;

        // Named outside the request: a temporary would be gone before the request reads it.
        const auto dumpName = name + " " + std::to_string (operations);
        CALLGRIND_DUMP_STATS_AT (dumpName.c_str());
        return seconds / operations;
    }

private:
    const Clock::time_point start = Clock::now();
};

// ---------------------------------------------------------------- steps taken by turns

// Each step below times a batch of the same operation and returns the seconds per one;
// the name says which figure and side the batch belongs to.

/** A host with many tracks calls one instance after another, each with its own buffers;
    so does this step, which also spreads the timing over many object addresses rather
    than the one that a single instance happens to get. */
template <typename Processor>
class AudioPathStep
{
public:
    explicit AudioPathStep (int blockSize)
    {
        for (auto& track : tracks)
        {
            track.processor = std::make_unique<Processor>();
            track.processor->prepareToPlay (48000.0, blockSize);
            track.buffer.setSize (2, blockSize);
            track.buffer.clear();
        }
    }

    double timeBatch (int count, const std::string& name)
    {
        const auto rounds = juce::jmax (1, count / tracksPerRound);
        const TimedSection timed;

        for (int round = 0; round < rounds; ++round)
        {
            for (auto& track : tracks)
            {
                // The host knows only the framework's interface, so the call stays virtual.
                juce::AudioProcessor* host = track.processor.get();
                benchmark::DoNotOptimize (host);
                host->processBlock (track.buffer, track.midi);
                benchmark::ClobberMemory();
            }
        }

        return timed.secondsPerOperation (name, rounds * tracksPerRound);
    }

private:
    static constexpr int tracksPerRound = 16;

    struct Track
    {
        std::unique_ptr<Processor> processor;
        juce::AudioBuffer<float> buffer;
        juce::MidiBuffer midi;
    };

    std::array<Track, tracksPerRound> tracks;
};

template <typename Processor>
struct InstanceLifeStep
{
    double timeBatch (int count, const std::string& name)
    {
        const TimedSection timed;

        for (int i = 0; i < count; ++i)
        {
            auto processor = std::make_unique<Processor>();
            processor->prepareToPlay (48000.0, 512);
            processor->getStateInformation (block);
            processor.reset();
        }

        return timed.secondsPerOperation (name, count);
    }

    juce::MemoryBlock block;
};

template <typename Processor>
class StateSaveStep
{
public:
    StateSaveStep()
    {
        processor.prepareToPlay (48000.0, 512);
        setDelay (processor, TevorinTest::presetValues[2]);
    }

    double timeBatch (int count, const std::string& name)
    {
        const TimedSection timed;

        for (int i = 0; i < count; ++i)
        {
            processor.getStateInformation (block);
            benchmark::DoNotOptimize (block.getData());
        }

        return timed.secondsPerOperation (name, count);
    }

private:
    Processor processor;
    juce::MemoryBlock block;
};

// Only the restore is timed; the fresh instances are made and destroyed around it.
template <typename Processor, typename SavedBy = Processor>
struct StateRestoreStep
{
    double timeBatch (int count, const std::string& name)
    {
        std::vector<std::unique_ptr<Processor>> fresh;

        for (int i = 0; i < count; ++i)
            fresh.push_back (std::make_unique<Processor>());

        const TimedSection timed;

        for (auto& processor : fresh)
            processor->setStateInformation (block.getData(), (int) block.getSize());

        return timed.secondsPerOperation (name, count);
    }

    const juce::MemoryBlock block = savedState<SavedBy>();
};

// Both sides restore the block that Tevorin saves, preset index included, which shows
// what Tevorin's own checks and bookkeeping add to the framework's reading of it.
template <typename Processor>
using RestoreTevorinBlockStep = StateRestoreStep<Processor, TevorinTest>;

// The bare processor on both sides, given Tevorin's block on one and its own on the
// other: what the framework alone takes to read the preset index that Tevorin's saved
// form carries beside the delay.
template <typename SavedBy>
using FloorRestoreStep = StateRestoreStep<BareProcessor, SavedBy>;

double median (std::vector<double> values)
{
    std::nth_element (values.begin(), values.begin() + (long) values.size() / 2, values.end());
    return values[values.size() / 2];
}

/** Tevorin's and the baseline's batches by turns, each side first every other time, so
    that whatever else the machine does meanwhile hits both alike. The median batch of
    each side becomes the counters "tevorin" and "baseline", in seconds per step. */
template <template <typename> class Step, typename... Arguments>
void byTurns (benchmark::State& state, const std::string& figure, int batch, Arguments... arguments)
{
    Step<TevorinTest> tevorin { arguments... };
    Step<BareProcessor> baseline { arguments... };
    std::vector<double> tevorinTimes, baselineTimes;
    bool tevorinFirst = true;

    for (auto _ : state)
    {
        if (tevorinFirst)
            tevorinTimes.push_back (tevorin.timeBatch (batch, figure + "/tevorin"));

        baselineTimes.push_back (baseline.timeBatch (batch, figure + "/baseline"));

        if (! tevorinFirst)
            tevorinTimes.push_back (tevorin.timeBatch (batch, figure + "/tevorin"));

        tevorinFirst = ! tevorinFirst;
    }

    state.counters["tevorin"] = median (tevorinTimes);
    state.counters["baseline"] = median (baselineTimes);
}

// ---------------------------------------------------------------- a template

template <typename Processor>
void templateOfInstances (benchmark::State& state)
{
    // Whatever the framework makes once per process is made before the count starts.
    Processor { }.prepareToPlay (48000.0, 512);
    runMessageLoopFor (0.0);

    for (auto _ : state)
    {
        std::vector<std::unique_ptr<Processor>> instances;
        instances.reserve (templateSize);
        const auto heapBefore = heapInUse();

        for (int i = 0; i < templateSize; ++i)
        {
            instances.push_back (std::make_unique<Processor>());
            instances.back()->prepareToPlay (48000.0, 512);
        }

        const auto heapHeld = (double) heapInUse() - (double) heapBefore;

        runMessageLoopFor (templateSettleSeconds);
        const auto cpuBefore = messageThreadCpuSeconds();
        const auto watchStart = Clock::now();
        runMessageLoopFor (templateWatchSeconds);
        const auto watched = secondsSince (watchStart);
        const auto cpuPerSecond = (messageThreadCpuSeconds() - cpuBefore) / watched;

        state.SetIterationTime (watched);
        state.counters["bytesPerInstance"] = heapHeld / templateSize;
        state.counters["idleCpuPerSecond"] = cpuPerSecond;

        instances.clear();
        runMessageLoopFor (0.0);
    }
}

// ---------------------------------------------------------------- editor

struct TevorinEditorKind
{
    static constexpr const char* name = "tevorin";
    static auto make (TevorinTest& processor) { return std::make_unique<PluginEditor> (processor); }
};

struct GenericEditorKind
{
    static constexpr const char* name = "baseline";
    static auto make (TevorinTest& processor) { return std::make_unique<juce::GenericAudioProcessorEditor> (processor); }
};

template <typename Kind>
void openPaintAndClose (TevorinTest& processor)
{
    auto editor = Kind::make (processor);
    editor->setSize (600, 600);
    juce::Image image (juce::Image::ARGB, 600, 600, true);

    {
        juce::Graphics g (image);
        editor->paintEntireComponent (g, true);
    }

    benchmark::DoNotOptimize (image.getPixelAt (300, 300));
}

template <typename Kind>
void editorLaterTime (benchmark::State& state)
{
    TevorinTest processor;
    openPaintAndClose<Kind> (processor);

    for (auto _ : state)
        openPaintAndClose<Kind> (processor);
}

/** The first editor of a process, measured in a child process of this program. */
template <typename Kind>
void editorFirstTime (benchmark::State& state)
{
    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();

    for (auto _ : state)
    {
        juce::ChildProcess child;

        if (! child.start (juce::StringArray { self, firstEditorOption + Kind::name }))
        {
            state.SkipWithError ("cannot start the child process");
            return;
        }

        const auto output = child.readAllProcessOutput().trim();
        child.waitForProcessToFinish (10000);

        if (child.getExitCode() != 0 || ! output.containsOnly ("0123456789.e-"))
        {
            state.SkipWithError (("child process failed: " + output).toRawUTF8());
            return;
        }

        state.SetIterationTime (output.getDoubleValue());
    }
}

template <typename Kind>
int measureFirstEditor()
{
    const juce::ScopedJuceInitialiser_GUI framework;
    TevorinTest processor;
    const auto start = Clock::now();
    openPaintAndClose<Kind> (processor);
    std::cout << secondsSince (start) << std::endl;
    return 0;
}

// ---------------------------------------------------------------- registration

std::vector<Figure> registerBenchmarks()
{
    std::vector<Figure> figures;

    for (const int blockSize : { 32, 512, 4096 })
    {
        const auto key = "audioPath/" + std::to_string (blockSize);
        benchmark::RegisterBenchmark (key.c_str(), byTurns<AudioPathStep, int>, key, 1000, blockSize);
        figures.push_back ({ "audio path, stereo " + std::to_string (blockSize) + " samples", key, {}, "ns per block", 1.0e9, 1.05 });
    }

    benchmark::RegisterBenchmark ("instanceLife", byTurns<InstanceLifeStep>, "instanceLife", 20);
    figures.push_back ({ "instance life (construct, prepare, save, destroy)", "instanceLife", {}, "us", 1.0e6, 1.10 });

    benchmark::RegisterBenchmark ("stateSave", byTurns<StateSaveStep>, "stateSave", 50);
    figures.push_back ({ "state save", "stateSave", {}, "us", 1.0e6, 1.10 });

    benchmark::RegisterBenchmark ("stateRestore", byTurns<StateRestoreStep>, "stateRestore", 20);
    figures.push_back ({ "state restore into a fresh instance", "stateRestore", {}, "us", 1.0e6, 1.10 });

    benchmark::RegisterBenchmark ("stateRestoreSameBlock", byTurns<RestoreTevorinBlockStep>, "stateRestoreSameBlock", 20);
    figures.push_back ({ "state restore, both given Tevorin's block", "stateRestoreSameBlock", {}, "us", 1.0e6, 0.0 });

    benchmark::RegisterBenchmark ("stateRestoreFloor", byTurns<FloorRestoreStep>, "stateRestoreFloor", 20);
    figures.push_back ({ "state restore, the bare processor given Tevorin's block against its own", "stateRestoreFloor", {}, "us", 1.0e6, 0.0 });

    const auto templateKey = "template" + std::to_string (templateSize);
    benchmark::RegisterBenchmark ((templateKey + "/tevorin").c_str(), templateOfInstances<TevorinTest>)
        ->UseManualTime()->Iterations (1)->Unit (benchmark::kSecond);
    benchmark::RegisterBenchmark ((templateKey + "/baseline").c_str(), templateOfInstances<BareProcessor>)
        ->UseManualTime()->Iterations (1)->Unit (benchmark::kSecond);
    figures.push_back ({ "template of 500: heap held per instance", templateKey, "bytesPerInstance", "bytes", 1.0, 1.10 });
    figures.push_back ({ "template of 500: idle message-thread CPU", templateKey, "idleCpuPerSecond", "ms per s", 1.0e3, 1.10 });

    benchmark::RegisterBenchmark ("editorFirstTime/tevorin", editorFirstTime<TevorinEditorKind>)
        ->UseManualTime()->Iterations (1)->Unit (benchmark::kMillisecond);
    benchmark::RegisterBenchmark ("editorFirstTime/baseline", editorFirstTime<GenericEditorKind>)
        ->UseManualTime()->Iterations (1)->Unit (benchmark::kMillisecond);
    figures.push_back ({ "editor open, paint, close: first in process", "editorFirstTime", {}, "ms", 1.0e3, 0.0 });

    benchmark::RegisterBenchmark ("editorLaterTime/tevorin", editorLaterTime<TevorinEditorKind>)->Unit (benchmark::kMillisecond);
    benchmark::RegisterBenchmark ("editorLaterTime/baseline", editorLaterTime<GenericEditorKind>)->Unit (benchmark::kMillisecond);
    figures.push_back ({ "editor open, paint, close: later", "editorLaterTime", {}, "ms", 1.0e3, 0.0 });

    return figures;
}

} // namespace

int main (int argc, char** argv)
{
    std::string firstEditor;
    const auto options = ReportOptions::takeFrom (argc, argv, [&] (const std::string& argument)
    {
        if (argument.rfind (firstEditorOption.toStdString(), 0) != 0)
            return false;

        firstEditor = argument.substr (argument.find ('=') + 1);
        return true;
    });

    if (firstEditor == TevorinEditorKind::name)
        return measureFirstEditor<TevorinEditorKind>();

    if (firstEditor == GenericEditorKind::name)
        return measureFirstEditor<GenericEditorKind>();

    if (options.brief)
    {
        templateSettleSeconds = 0.0;
        templateWatchSeconds = 0.05;
    }

    // Repetitions in random order, so that a noisy moment hits the plug-in and its
    // baseline alike; the median stands for each. Options given on the command line win.
    char repetitions[] = "--benchmark_repetitions=5";
    char interleaving[] = "--benchmark_enable_random_interleaving=true";
    char aggregatesOnly[] = "--benchmark_report_aggregates_only=true";
    char minTime[] = "--benchmark_min_time=0.1";

    // The framework lives in main, not in a static: it must close before the statics of
    // the framework and of the benchmark library are destroyed at exit.
    const juce::ScopedJuceInitialiser_GUI framework;

    RatioReporter reporter (registerBenchmarks(), options.tablePath);
    return reporter.run ({ repetitions, interleaving, aggregatesOnly, minTime }, argc, argv);
}
