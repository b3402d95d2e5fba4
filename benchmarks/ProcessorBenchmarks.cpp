#include <PluginEditor.h>

#include <benchmark/benchmark.h>

#include <malloc.h>

namespace
{
// One framework initialisation for the whole run, as in a host.
const juce::ScopedJuceInitialiser_GUI& framework()
{
    static const juce::ScopedJuceInitialiser_GUI instance;
    return instance;
}

size_t heapInUse()
{
    return mallinfo2().uordblks;
}

void constructAndDestroy (benchmark::State& state)
{
    framework();

    for (auto _ : state)
    {
        TevorinTest processor;
        benchmark::DoNotOptimize (processor.delayParam);
    }
}
BENCHMARK (constructAndDestroy);

// Heap held per live instance, over a template's worth of them.
void heapPerInstance (benchmark::State& state)
{
    framework();
    const auto count = (size_t) state.range (0);

    for (auto _ : state)
    {
        const auto before = heapInUse();
        std::vector<std::unique_ptr<TevorinTest>> instances;
        instances.reserve (count);

        for (size_t i = 0; i < count; ++i)
        {
            instances.push_back (std::make_unique<TevorinTest>());
            instances.back()->prepareToPlay (48000.0, 512);
        }

        state.counters["bytesPerInstance"] = (double) (heapInUse() - before) / (double) count;
    }
}
BENCHMARK (heapPerInstance)->Arg (500)->Iterations (1)->Unit (benchmark::kMillisecond);

void processStereoBlock (benchmark::State& state)
{
    framework();
    TevorinTest processor;
    const auto blockSize = (int) state.range (0);
    processor.prepareToPlay (48000.0, blockSize);
    juce::AudioBuffer<float> buffer (2, blockSize);
    buffer.clear();
    juce::MidiBuffer midi;

    for (auto _ : state)
    {
        processor.processBlock (buffer, midi);
        benchmark::ClobberMemory();
    }

    state.SetItemsProcessed (state.iterations() * blockSize);
}
BENCHMARK (processStereoBlock)->Arg (64)->Arg (512)->Arg (4096);

void saveState (benchmark::State& state)
{
    framework();
    TevorinTest processor;
    juce::MemoryBlock block;

    for (auto _ : state)
    {
        processor.getStateInformation (block);
        benchmark::DoNotOptimize (block.getData());
    }

    state.counters["bytes"] = (double) block.getSize();
}
BENCHMARK (saveState);

void restoreState (benchmark::State& state)
{
    framework();
    TevorinTest source, processor;
    processor.prepareToPlay (48000.0, 512);
    juce::MemoryBlock presetTwo, presetZero;
    source.getStateInformation (presetZero);
    *source.delayParam = 40;
    source.currentPreset = 2;
    source.getStateInformation (presetTwo);
    bool flip = false;

    for (auto _ : state)
    {
        const auto& block = (flip = ! flip) ? presetTwo : presetZero;
        processor.setStateInformation (block.getData(), (int) block.getSize());
    }
}
BENCHMARK (restoreState);

void openAndCloseEditor (benchmark::State& state)
{
    framework();
    TevorinTest processor;

    for (auto _ : state)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
        processor.editorBeingDeleted (editor.get());
    }
}
BENCHMARK (openAndCloseEditor)->Unit (benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
