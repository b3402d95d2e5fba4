/*
 * Works out where a slider's track and text box go, and colours and paints the rows of pop-up
 * menus. The slider layout is returned as rectangles in the slider's own coordinates, with the box
 * placed first and the track given what is left. A menu row is painted by cutting strips off one
 * shrinking rectangle, so the order of the cuts decides where icon, arrow and text land.
 */
#include "LookAndFeels.h"

// A combo box hands its look-and-feel to the list it opens, so these colours reach the preset
// list; the closed box gets its own from PluginEditor::updateColors.
CustomLNF::CustomLNF()
{
    setColour (juce::PopupMenu::backgroundColourId, juce::Colour (0xff222222));
    setColour (juce::PopupMenu::highlightedBackgroundColourId, juce::Colour (0xff555555));
    setColour (juce::PopupMenu::highlightedTextColourId, juce::Colour (0xfffefefe));
    setColour (juce::PopupMenu::textColourId, juce::Colour (0xfffefefe));
}

juce::Slider::SliderLayout CustomLNF::getSliderLayout (juce::Slider& slider)
{
    const auto position = slider.getTextBoxPosition();
    const bool besideSlider = position == juce::Slider::TextBoxLeft || position == juce::Slider::TextBoxRight;
    const int keptWidth = besideSlider ? 30 : 0;
    const int keptHeight = besideSlider ? 0 : 15;

    const auto local = slider.getLocalBounds();
    // Room is kept for the track before the box gets its size: an 80 wide slider with a 60 wide
    // box on its left gives the box 50. Below the kept size the outer jmax stops at 0 instead of
    // going negative.
    const int boxWidth = juce::jmax (0, juce::jmin (slider.getTextBoxWidth(), local.getWidth() - keptWidth));
    const int boxHeight = juce::jmax (0, juce::jmin (slider.getTextBoxHeight(), local.getHeight() - keptHeight));

    juce::Slider::SliderLayout layout;

    if (position != juce::Slider::NoTextBox)
    {
        if (slider.isBar())
        {
            layout.textBoxBounds = local;
        }
        else
        {
            // For the editor's 260 by 75 slider with a 60 by 30 box below, x is 130 - 6 = 124 and
            // y is 45. With the slider at 170 in the window, the box spans 294 to 354, between the
            // painted "Latency:" and "ms".
            const int x = position == juce::Slider::TextBoxLeft    ? 0
                          : position == juce::Slider::TextBoxRight ? local.getWidth() - boxWidth
                                                                   // Left of centre by design: the painted labels
                                                                   // around the box are laid out against this.
                                                                   : local.getWidth() / 2 - boxWidth / 10;
            const int y = position == juce::Slider::TextBoxAbove   ? 0
                          : position == juce::Slider::TextBoxBelow ? local.getHeight() - boxHeight
                                                                   : (local.getHeight() - boxHeight) / 2;
            layout.textBoxBounds = { x, y, boxWidth, boxHeight };
        }
    }

    layout.sliderBounds = local;

    if (slider.isBar())
    {
        // A bar shares its area with the text box, so no strip is cut off for the box.
        layout.sliderBounds.reduce (1, 1);
        return layout;
    }

    // The box's whole strip goes, not just its width: 260 by 75 with a 30 high box below leaves
    // 260 by 45.
    switch (position)
    {
        case juce::Slider::TextBoxLeft:  layout.sliderBounds.removeFromLeft (boxWidth); break;
        case juce::Slider::TextBoxRight: layout.sliderBounds.removeFromRight (boxWidth); break;
        case juce::Slider::TextBoxAbove: layout.sliderBounds.removeFromTop (boxHeight); break;
        case juce::Slider::TextBoxBelow: layout.sliderBounds.removeFromBottom (boxHeight); break;
        case juce::Slider::NoTextBox:    break;
    }

    // The thumb is centred on the value, so at either end of the track half of it needs room
    // outside these bounds.
    const int thumbIndent = getSliderThumbRadius (slider);

    if (slider.isHorizontal())
        layout.sliderBounds.reduce (thumbIndent, 0);
    else if (slider.isVertical())
        layout.sliderBounds.reduce (0, thumbIndent);

    return layout;
}

CustomPopupMenuLookAndFeel::CustomPopupMenuLookAndFeel()
{
    // Starting values only: PluginEditor::showLogoMenu sets both again for the current theme
    // before it opens the menu.
    setColour (juce::PopupMenu::backgroundColourId, juce::Colours::black);
    setColour (juce::PopupMenu::textColourId, juce::Colours::white);
}

void CustomPopupMenuLookAndFeel::drawPopupMenuItem (juce::Graphics& g,
                                                    const juce::Rectangle<int>& area,
                                                    bool isSeparator,
                                                    bool isActive,
                                                    bool isHighlighted,
                                                    bool isTicked,
                                                    bool hasSubMenu,
                                                    const juce::String& text,
                                                    const juce::String& shortcutKeyText,
                                                    const juce::Drawable* icon,
                                                    const juce::Colour*)
{
    if (isSeparator)
    {
        auto line = area.reduced (5, 0);
        // Skips to the middle row: of a height of 9, 4 are dropped and the fifth is painted.
        line.removeFromTop (juce::roundToInt ((float) line.getHeight() * 0.5f - 0.5f));
        g.setColour (findColour (juce::PopupMenu::textColourId).withAlpha ((juce::uint8) 0x4c));
        g.fillRect (line.removeFromTop (1));
        return;
    }

    auto r = area.reduced (1);

    if (isHighlighted && isActive)
    {
        g.setColour (findColour (juce::PopupMenu::highlightedBackgroundColourId));
        g.fillRect (r);
        g.setColour (findColour (juce::PopupMenu::highlightedTextColourId));
    }
    else
    {
        g.setColour (findColour (juce::PopupMenu::textColourId));
    }

    r.reduce (juce::jmin (5, area.getWidth() / 20), 0);

    auto font = getPopupMenuFont();
    // A 26 high item leaves 24 here, which caps the font at about 18.5.
    const auto maxFontHeight = (float) r.getHeight() / 1.3f;

    if (font.getHeight() > maxFontHeight)
        font.setHeight (maxFontHeight);

    g.setFont (font);

    // Cut off even when there is neither icon nor tick, so that plain and ticked items start their
    // text at the same place. An icon adds a further gap and takes precedence over a tick.
    const auto iconArea = r.removeFromLeft (juce::roundToInt (maxFontHeight)).toFloat();

    if (icon != nullptr)
    {
        icon->drawWithin (g, iconArea, juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize, 1.0f);
        r.removeFromLeft (juce::roundToInt (maxFontHeight * 0.5f));
    }
    else if (isTicked)
    {
        const auto tick = getTickShape (1.0f);
        g.fillPath (tick, tick.getTransformToScaleToFit (iconArea.reduced (iconArea.getWidth() / 5, 0), true));
    }

    if (hasSubMenu)
    {
        // Measured from the menu font afresh, so the arrow keeps its size where the text was
        // shrunk to fit.
        const auto arrowH = 0.6f * getPopupMenuFont().getAscent();
        const auto x = (float) r.removeFromRight ((int) arrowH).getX();
        const auto halfH = (float) r.getCentreY();

        juce::Path arrow;
        arrow.startNewSubPath (x, halfH - arrowH * 0.5f);
        arrow.lineTo (x + arrowH * 0.6f, halfH);
        arrow.lineTo (x, halfH + arrowH * 0.5f);
        g.strokePath (arrow, juce::PathStrokeType (2.0f));
    }

    r.removeFromRight (3);
    g.drawFittedText (text, r, juce::Justification::centredLeft, 1);

    if (shortcutKeyText.isNotEmpty())
    {
        // A copy of the font after any shrinking, so the shortcut stays at three quarters of the
        // text's height.
        auto shortcutFont = font;
        shortcutFont.setHeight (shortcutFont.getHeight() * 0.75f);
        shortcutFont.setHorizontalScale (0.95f);
        g.setFont (shortcutFont);
        g.drawText (shortcutKeyText, r, juce::Justification::centredRight, true);
    }
}
