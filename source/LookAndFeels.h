#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Look-and-feel of the preset selector and the delay slider: the framework's own, except
    that a text box above or below the slider sits left of centre, and drop-down lists
    keep one dark palette in both themes. */
class CustomLNF final : public juce::LookAndFeel_V4
{
public:
    CustomLNF();
    ~CustomLNF() override = default;

    juce::Slider::SliderLayout getSliderLayout (juce::Slider& slider) override;
};

/** Look-and-feel of the logo menu, whose lines are disabled information items: they are
    drawn in the full text colour instead of dimmed, whatever colour an item asks for. */
class CustomPopupMenuLookAndFeel final : public juce::LookAndFeel_V4
{
public:
    CustomPopupMenuLookAndFeel();
    ~CustomPopupMenuLookAndFeel() override = default;

    void drawPopupMenuItem (juce::Graphics& g,
                            const juce::Rectangle<int>& area,
                            bool isSeparator,
                            bool isActive,
                            bool isHighlighted,
                            bool isTicked,
                            bool hasSubMenu,
                            const juce::String& text,
                            const juce::String& shortcutKeyText,
                            const juce::Drawable* icon,
                            const juce::Colour* textColour) override;
};
