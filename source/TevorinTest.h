#pragma once

#include <quessel/MessageThreadCall.h>
#include <quessel/PluginBase.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

/** The processor: passes audio through untouched and reports the delay parameter, in
    whole milliseconds, to the host as its latency. */
class TevorinTest final : public quessel::PluginBase<TevorinTest>,
                          private juce::AudioProcessorParameter::Listener
{
public:
    inline static const juce::String delayParamID { "customDelayMS" };

    /** Delays of the presets in the order the editor lists them; the last row is the custom
        row, marked by a negative entry because it has no fixed value. */
    static constexpr std::array<int, 5> presetValues { 1000, 300, 40, 120, -1 };
    static constexpr int customPreset = 4;

    static constexpr int minDelayMilliseconds = 0, maxDelayMilliseconds = 1000;

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    /** Latency in samples of a delay at a sample rate, truncated toward zero; a delay
        outside the parameter's range counts as the nearer end of it. */
    static int latencySamplesFor (int milliseconds, double sampleRate) noexcept;

    /** The delay that a text typed by a user or given by a host names: a whole number of
        milliseconds, signed or not, with white space around it; a number past the range
        names the range's nearer end. Anything else ("abc", "", "2.5", "1e3") names none. */
    static std::optional<int> delayForText (const juce::String& text);

    /** Rates of 0, below or not finite leave the latency as it was. */
    static bool isUsableSampleRate (double sampleRate) noexcept;

    /** A stored preset index as the saved state or the editor may carry it: any value
        outside the preset table means custom. */
    static int sanitisedPreset (int index) noexcept;

    TevorinTest();
    ~TevorinTest() override;

    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;

    juce::AudioProcessorEditor* createEditor() override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    // Read and written by the editor on the message thread; atomic because hosts may also
    // prepare or restore from threads of their own.
    juce::AudioParameterInt* delayParam = nullptr;
    std::atomic<int> currentPreset { 0 };
    std::atomic<bool> applyingPreset { false };
    std::atomic<double> preparedSampleRate { 0.0 };

    /** Tells listeners on the message thread that the host prepared or released the
        processor, from whichever thread it did so; the editor shows the new rate. Made on
        first use, on the message thread: most instances in a template never open an
        editor, and each would otherwise carry a broadcaster and its pending message. */
    juce::ChangeBroadcaster& preparationChanges();

    /** Left empty by the plug-in. A test sets it to land a preparation or a delay change
        from another thread in the one window that the latency's re-check is there for:
        after the delay and the rate are read, before the latency is set from them. Runs on
        whichever thread reports the latency, never on the audio thread. */
    std::function<void()> afterLatencyFiguresRead;

private:
    friend class quessel::PluginBase<TevorinTest>;

    void processAudioBlock (juce::AudioBuffer<float>&) override {}

    // The audio is never delayed, so bypassed it passes exactly as it does running: the
    // latency that the host compensates stays true, with no delay line to keep it.
    void processBlockBypassed (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}

    // Runs on the thread that changed the delay (the audio thread included), at the moment
    // of the change: marks the preset and has the latency reported on the message thread.
    void parameterValueChanged (int, float) override;
    void parameterGestureChanged (int, bool) override {}

    void reportLatency();
    void announcePreparationChange();

    // Delivers each change of the delay to reportLatency on the message thread: at once for
    // a change made there, queued for one made elsewhere. Cancelled, never waited for, when
    // the processor goes.
    quessel::MessageThreadCall latencyReport { [this] { reportLatency(); } };

    struct PreparationNews
    {
        juce::ChangeBroadcaster broadcaster; // used on the message thread only
        quessel::MessageThreadCall announcement { [this] { broadcaster.sendSynchronousChangeMessage(); } };
    };

    // Owned by the first, published to the host's threads by the second.
    std::unique_ptr<PreparationNews> preparationNews;
    std::atomic<PreparationNews*> publishedPreparationNews { nullptr };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TevorinTest)
};
