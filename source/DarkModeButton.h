#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The theme toggle: a moon while the light theme is on, a sun while the dark one is. */
class DarkModeButton final : public juce::Button
{
public:
    DarkModeButton();
    ~DarkModeButton() override = default;

    // Only the cursor changes on hover: the icon stays as it is.
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;

    void paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    juce::Image moonImage;
    juce::Image sunImage;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DarkModeButton)
};
