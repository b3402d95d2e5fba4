#include "CustomSliderAttachment.h"

#include <functional>

CustomSliderAttachment::CustomSliderAttachment (juce::RangedAudioParameter& parameterToWrite, juce::Slider& sliderToListenTo)
    : parameter (parameterToWrite), slider (sliderToListenTo)
{
    const auto& range = parameter.getNormalisableRange();
    slider.setRange (range.start, range.end, 1.0);
    slider.setValue (parameter.convertFrom0to1 (parameter.getValue()), juce::dontSendNotification);
    slider.addListener (this);
}

CustomSliderAttachment::~CustomSliderAttachment()
{
    slider.removeListener (this);
}

void CustomSliderAttachment::sliderDragEnded (juce::Slider* endedSlider)
{
    if (endedSlider != &slider)
        return;

    const auto value = (float) slider.getValue();

    // Compared with the parameter as it is now, not with what this attachment wrote last:
    // a preset or the host may have moved it since, and a gesture that ends where the
    // parameter already is must not turn a preset into a custom setting. Both come from the
    // same conversion, so only an exact match is the same value.
    if (std::equal_to<float>() (value, parameter.convertFrom0to1 (parameter.getValue())))
        return;

    parameter.setValueNotifyingHost (parameter.convertTo0to1 (value));

    if (onValueWritten)
        onValueWritten();
}
