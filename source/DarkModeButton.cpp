/*
 * Draws a two-state image button whose toggle state alone picks the icon; a click flips that state
 * before onClick runs, so a handler already sees the new one.
 */
#include "DarkModeButton.h"

#include <BinaryData.h>

DarkModeButton::DarkModeButton()
    : juce::Button ("DarkModeButton")
{
    moonImage = juce::ImageCache::getFromMemory (BinaryData::Moon_Logo_png, BinaryData::Moon_Logo_pngSize);
    sunImage = juce::ImageCache::getFromMemory (BinaryData::Sun_Logo_png, BinaryData::Sun_Logo_pngSize);
    setClickingTogglesState (true);
}

void DarkModeButton::mouseEnter (const juce::MouseEvent&)
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void DarkModeButton::mouseExit (const juce::MouseEvent&)
{
    setMouseCursor (juce::MouseCursor());
}

void DarkModeButton::paintButton (juce::Graphics& g, bool, bool)
{
    g.fillAll (juce::Colours::transparentBlack);

    const auto& icon = getToggleState() ? sunImage : moonImage;

    // Without a decoded image nothing is drawn, yet the button still takes clicks.
    if (icon.isValid())
        g.drawImage (icon, getLocalBounds().toFloat(), juce::RectanglePlacement::centred);
}
