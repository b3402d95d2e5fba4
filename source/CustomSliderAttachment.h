#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** Binds a slider to a parameter in one direction only, and writes it once per gesture:
    when a drag, a click, a wheel step or a typed value ends. Every write changes the
    reported latency, so the host must not see the intermediate values of a drag.

    Changes of the parameter from elsewhere are shown by the editor, not here. */
class CustomSliderAttachment final : public juce::Slider::Listener
{
public:
    CustomSliderAttachment (juce::RangedAudioParameter& parameterToWrite, juce::Slider& sliderToListenTo);
    ~CustomSliderAttachment() override;

    void sliderValueChanged (juce::Slider*) override {}
    void sliderDragEnded (juce::Slider* endedSlider) override;

    /** Called after each value this attachment writes. */
    std::function<void()> onValueWritten;

private:
    juce::RangedAudioParameter& parameter;
    juce::Slider& slider;

    JUCE_DECLARE_NON_COPYABLE (CustomSliderAttachment)
};
