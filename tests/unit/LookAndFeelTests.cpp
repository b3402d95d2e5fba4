/*
 * Checks the geometry that CustomLNF gives sliders, its menu colours, and the pixels that
 * CustomPopupMenuLookAndFeel draws for menu items. The slider tests go through layoutOf, which
 * sets up a temporary slider and asks the look-and-feel for its layout directly. Its results are
 * compared with worked-out rectangles or with what LookAndFeel_V4 gives for the same slider. The
 * menu tests draw a single item into an image on black and read the pixels back, so they need no
 * window.
 */
#include <LookAndFeels.h>

#include <gtest/gtest.h>

namespace
{
juce::Slider::SliderLayout layoutOf (juce::LookAndFeel& lnf, juce::Slider::SliderStyle style,
                                     juce::Slider::TextEntryBoxPosition position,
                                     juce::Rectangle<int> bounds, int boxWidth, int boxHeight)
{
    // The slider never adopts lnf as its own look-and-feel; lnf is only asked for the layout. The
    // result is in the slider's own coordinates, so the position in bounds does not show in it.
    juce::Slider slider;
    slider.setSliderStyle (style);
    slider.setTextBoxStyle (position, false, boxWidth, boxHeight);
    slider.setBounds (bounds);
    return lnf.getSliderLayout (slider);
}

TEST (CustomLNF, PlacesTheDelaySlidersTextBoxLeftOfCentre)
{
    CustomLNF lnf;
    const auto layout = layoutOf (lnf, juce::Slider::LinearHorizontal, juce::Slider::TextBoxBelow, { 170, 445, 260, 75 }, 60, 30);

    // The box starts at half the width less a tenth of the box width: 130 - 6 = 124, where a
    // centred box would start at 100. Its top is 75 - 30 = 45. The track gets the height above the
    // box and loses 12 pixels at each end: 260 - 24 = 236.
    EXPECT_EQ (layout.textBoxBounds, juce::Rectangle<int> (124, 45, 60, 30));
    EXPECT_EQ (layout.sliderBounds, juce::Rectangle<int> (12, 0, 236, 45));
}

TEST (CustomLNF, AWideBoxAboveOrBelowReachesPastTheRightEdge)
{
    CustomLNF lnf;

    for (const auto position : { juce::Slider::TextBoxBelow, juce::Slider::TextBoxAbove })
    {
        // Half of 100 less a tenth of the box width gives 50 - 10 = 40. The box keeps its full
        // width, so it ends at 140 in a slider 100 wide: neither position nor width is clamped.
        const auto layout = layoutOf (lnf, juce::Slider::LinearHorizontal, position, { 0, 0, 100, 60 }, 100, 20);
        EXPECT_EQ (layout.textBoxBounds.getX(), 40);
        EXPECT_EQ (layout.textBoxBounds.getWidth(), 100);
        EXPECT_EQ (layout.textBoxBounds.getY(), position == juce::Slider::TextBoxAbove ? 0 : 40);
    }
}

TEST (CustomLNF, LaysOutEverythingElseAsTheFrameworkDoes)
{
    CustomLNF custom;
    juce::LookAndFeel_V4 framework;

    using S = juce::Slider;
    const std::pair<S::SliderStyle, S::TextEntryBoxPosition> cases[] {
        { S::LinearHorizontal, S::TextBoxLeft },   { S::LinearHorizontal, S::TextBoxRight },
        { S::LinearVertical, S::TextBoxLeft },     { S::LinearVertical, S::TextBoxRight },
        { S::LinearVertical, S::NoTextBox },       { S::LinearHorizontal, S::NoTextBox },
        { S::LinearBar, S::TextBoxBelow },         { S::LinearBarVertical, S::TextBoxAbove },
        { S::LinearBar, S::NoTextBox },            { S::Rotary, S::TextBoxRight },
        { S::TwoValueHorizontal, S::TextBoxLeft }, { S::ThreeValueVertical, S::TextBoxRight },
    };

    // The 20 by 10 bounds are smaller than the 60 by 30 box both ways, so the comparison also
    // covers sliders that cannot hold their box.
    for (const auto& [style, position] : cases)
        for (const auto bounds : { juce::Rectangle<int> (0, 0, 260, 75), juce::Rectangle<int> (0, 0, 20, 10) })
        {
            const auto mine = layoutOf (custom, style, position, bounds, 60, 30);
            const auto theirs = layoutOf (framework, style, position, bounds, 60, 30);
            EXPECT_EQ (mine.textBoxBounds, theirs.textBoxBounds) << style << "/" << position << " " << bounds.toString();
            EXPECT_EQ (mine.sliderBounds, theirs.sliderBounds) << style << "/" << position << " " << bounds.toString();
        }
}

TEST (CustomLNF, VerticalSliderWithBoxBelowIsInsetAtTopAndBottom)
{
    CustomLNF lnf;
    const auto layout = layoutOf (lnf, juce::Slider::LinearVertical, juce::Slider::TextBoxBelow, { 0, 0, 40, 200 }, 30, 20);

    // The same rule as for horizontal sliders gives x = 20 - 3 = 17. The box takes the bottom 20
    // of 200 pixels, and the track loses 12 at each end of the remaining 180, which leaves 156.
    EXPECT_EQ (layout.textBoxBounds, juce::Rectangle<int> (17, 180, 30, 20));
    EXPECT_EQ (layout.sliderBounds, juce::Rectangle<int> (0, 12, 40, 156));
}

TEST (CustomLNF, DropDownListsKeepOneDarkPalette)
{
    CustomLNF lnf;

    EXPECT_EQ (lnf.findColour (juce::PopupMenu::backgroundColourId), juce::Colour (0xff222222));
    EXPECT_EQ (lnf.findColour (juce::PopupMenu::highlightedBackgroundColourId), juce::Colour (0xff555555));
    EXPECT_EQ (lnf.findColour (juce::PopupMenu::highlightedTextColourId), juce::Colour (0xfffefefe));
    EXPECT_EQ (lnf.findColour (juce::PopupMenu::textColourId), juce::Colour (0xfffefefe));
}

// Draws one item on black, big enough text to find its ink.
juce::Image drawItem (CustomPopupMenuLookAndFeel& lnf, bool separator, bool active, bool highlighted, const juce::Colour* itemColour)
{
    juce::Image image (juce::Image::ARGB, 200, 24, true);
    juce::Graphics g (image);
    g.fillAll (juce::Colours::black);
    lnf.drawPopupMenuItem (g, image.getBounds(), separator, active, highlighted, false, false, "MMMM", {}, nullptr, itemColour);
    return image;
}

juce::Colour brightestPixel (const juce::Image& image)
{
    // Glyph edges are blended with the black ground, so only a fully covered pixel shows the exact
    // text colour. An image with nothing drawn on it returns black.
    juce::Colour brightest = juce::Colours::black;

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getPerceivedBrightness() > brightest.getPerceivedBrightness())
                brightest = image.getPixelAt (x, y);

    return brightest;
}

TEST (CustomPopupMenuLookAndFeel, DrawsDisabledItemsUndimmedInItsOwnTextColour)
{
    CustomPopupMenuLookAndFeel lnf;
    const auto red = juce::Colours::red;

    EXPECT_EQ (brightestPixel (drawItem (lnf, false, false, false, nullptr)), juce::Colours::white);
    EXPECT_EQ (brightestPixel (drawItem (lnf, false, true, false, nullptr)), juce::Colours::white);
    EXPECT_EQ (brightestPixel (drawItem (lnf, false, false, false, &red)), juce::Colours::white);

    // A disabled item is never highlighted, even under the mouse.
    const auto disabledUnderMouse = drawItem (lnf, false, false, true, nullptr);
    EXPECT_EQ (disabledUnderMouse.getPixelAt (2, 2), juce::Colours::black);

    // One step away from white in each channel, so the exact comparison proves that the colour is
    // looked up when drawing.
    lnf.setColour (juce::PopupMenu::textColourId, juce::Colour (0xfffefefe));
    EXPECT_EQ (brightestPixel (drawItem (lnf, false, false, false, nullptr)), juce::Colour (0xfffefefe));
}

TEST (CustomPopupMenuLookAndFeel, SeparatorIsAFaintMiddleLineShortOfBothEnds)
{
    CustomPopupMenuLookAndFeel lnf;
    const auto image = drawItem (lnf, true, true, false, nullptr);
    const auto line = juce::Colours::black.overlaidWith (juce::Colours::white.withAlpha ((juce::uint8) 0x4c));

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            // In a 24 pixel high item the line is the single row 12, from x = 5 to 194, which
            // leaves five pixels clear at each end.
            const bool onLine = y == 12 && x >= 5 && x < 195;
            EXPECT_EQ (image.getPixelAt (x, y), onLine ? line : juce::Colours::black) << x << ", " << y;
        }
}
} // namespace
