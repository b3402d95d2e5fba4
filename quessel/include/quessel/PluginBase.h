#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace quessel
{

/** What every Morvane effect shares: a parameter tree built from the processor's own
    layout, one main stereo bus each way, the usual answers to the host, and a block
    wrapper that keeps denormals away from the processor's own code.

    Processor must derive from PluginBase<Processor> and provide
    `static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()`;
    a processor that keeps processAudioBlock private makes PluginBase<Processor> a friend.
*/
template <typename Processor>
class PluginBase : public juce::AudioProcessor
{
public:
    PluginBase()
        : juce::AudioProcessor (defaultBuses()),
          parameters (*this, nullptr, "Parameters", Processor::createParameterLayout())
    {
    }

    const juce::String getName() const override { return JucePlugin_Name; }

    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
    {
        // Sets flush-to-zero and denormals-are-zero, and puts the caller's state back on
        // every way out, exceptions included.
        const juce::ScopedNoDenormals noDenormals;

        // Called as the processor's own class: a final class makes this a direct call
        // that the compiler can inline, so the wrapper costs no second virtual call.
        static_cast<Processor&> (*this).processAudioBlock (buffer);
    }

    // Double precision is never offered to the host.
    void processBlock (juce::AudioBuffer<double>&, juce::MidiBuffer&) override {}

    double getTailLengthSeconds() const override { return 0.0; }

    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }

    bool hasEditor() const override { return true; }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}

    // Hosts and validators reject a program without a name; this is the name the Audio
    // Unit wrapper shows for the one program anyway.
    const juce::String getProgramName (int) override { return "Untitled"; }
    void changeProgramName (int, const juce::String&) override {}

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override
    {
        const auto mainOutput = layouts.outputBuses.isEmpty() ? juce::AudioChannelSet::disabled()
                                                              : layouts.outputBuses.getReference (0);

        if (mainOutput != juce::AudioChannelSet::mono() && mainOutput != juce::AudioChannelSet::stereo())
            return false;

        const auto mainInput = layouts.inputBuses.isEmpty() ? juce::AudioChannelSet::disabled()
                                                            : layouts.inputBuses.getReference (0);
        return mainInput == mainOutput;
    }

    juce::AudioProcessorValueTreeState parameters;

protected:
    virtual void processAudioBlock (juce::AudioBuffer<float>& buffer) = 0;

private:
    static BusesProperties defaultBuses()
    {
        return BusesProperties()
            .withInput ("Input", juce::AudioChannelSet::stereo(), true)
            .withOutput ("Output", juce::AudioChannelSet::stereo(), true);
    }

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginBase)
};

} // namespace quessel
