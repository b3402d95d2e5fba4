/*
 * Checks the files embedded in the program through BinaryData: first the lookup by name, then that
 * each kind of content can be used. Fonts must load and give outlines, SVG logos must parse and
 * render, and PNG icons must decode with alpha. The logo test draws each variant on a contrasting
 * ground through renderLogo and passes the image to faintAndStrongPixels. That shows whether
 * translucent parts survive, which a successful parse alone would not.
 */
#include <BinaryData.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <cstring>

namespace
{
TEST (Resources, AreListedUnderTheirNamesAndOriginalFileNames)
{
    // Both lists follow the order of the embedded table, index by index. Resource names are the
    // file names made into identifiers: spaces and dots become underscores, while hyphens and
    // brackets are dropped, so Roboto-Medium.ttf becomes RobotoMedium_ttf.
    const char* const names[] { "Morvane_Logo_Vector_with_gradient_transparency_black_version_svg",
                                "Morvane_Logo_Vector_with_gradient_transparency_white_version_svg",
                                "Moon_Logo_png",
                                "Sun_Logo_png",
                                "RobotoMedium_ttf",
                                "BebasNeue_Bold_otf" };
    const char* const files[] { "Morvane Logo Vector with gradient transparency (black version).svg",
                                "Morvane Logo Vector with gradient transparency (white version).svg",
                                "Moon_Logo.png",
                                "Sun_Logo.png",
                                "Roboto-Medium.ttf",
                                "BebasNeue Bold.otf" };

    // Has to stop the test on a mismatch, because the loop below indexes the tables up to 6.
    ASSERT_EQ (BinaryData::namedResourceListSize, 6);

    for (int i = 0; i < 6; ++i)
    {
        EXPECT_STREQ (BinaryData::namedResourceList[i], names[i]);
        EXPECT_STREQ (BinaryData::originalFilenames[i], files[i]);
        EXPECT_STREQ (BinaryData::getNamedResourceOriginalFilename (names[i]), files[i]);
    }
}

TEST (Resources, LookUpByExactResourceNameOnly)
{
    // Starts at -1, a value no lookup gives, so that the checks prove the size was written. A
    // failed lookup must set it to 0, not leave it alone.
    int size = -1;
    const auto* moon = BinaryData::getNamedResource ("Moon_Logo_png", size);
    ASSERT_NE (moon, nullptr);
    EXPECT_EQ (size, BinaryData::Moon_Logo_pngSize);
    // The eight bytes with which every PNG file starts.
    EXPECT_EQ (std::memcmp (moon, "\x89PNG\r\n\x1a\n", 8), 0);

    const auto* title = BinaryData::getNamedResource ("BebasNeue_Bold_otf", size);
    ASSERT_NE (title, nullptr);
    EXPECT_EQ (size, 101772);
    // The OpenType tag for fonts with CFF outlines, which is what an .otf file normally holds.
    EXPECT_EQ (std::memcmp (title, "OTTO", 4), 0);

    // The lookup is exact: the original file name with its dot and a version in lower case both
    // find nothing.
    for (const char* unknown : { "Moon_Logo.png", "", "moon_logo_png" })
    {
        size = -1;
        EXPECT_EQ (BinaryData::getNamedResource (unknown, size), nullptr) << unknown;
        EXPECT_EQ (size, 0) << unknown;
    }

    size = -1;
    EXPECT_EQ (BinaryData::getNamedResource (nullptr, size), nullptr);
    EXPECT_EQ (size, 0);

    EXPECT_STREQ (BinaryData::getNamedResourceOriginalFilename ("RobotoMedium_ttf"), "Roboto-Medium.ttf");
    EXPECT_EQ (BinaryData::getNamedResourceOriginalFilename ("robotomedium_ttf"), nullptr);
}

TEST (Resources, FontsLoadAsTheirFamilyAndStyle)
{
    // Loads straight from the embedded bytes, so the result does not depend on the fonts installed
    // on the machine. Family and style come from the font data, and code that asks for them by
    // name relies on these spellings.
    const auto title = juce::Typeface::createSystemTypefaceFor (BinaryData::BebasNeue_Bold_otf, BinaryData::BebasNeue_Bold_otfSize);
    const auto body = juce::Typeface::createSystemTypefaceFor (BinaryData::RobotoMedium_ttf, BinaryData::RobotoMedium_ttfSize);

    ASSERT_NE (title, nullptr);
    ASSERT_NE (body, nullptr);
    EXPECT_EQ (title->getName(), "Bebas Neue");
    EXPECT_EQ (title->getStyle(), "Bold");
    EXPECT_EQ (body->getName(), "Roboto");
    EXPECT_EQ (body->getStyle(), "Medium");

    // Both have real outlines, so text drawn with them is not empty.
    for (const auto& typeface : { title, body })
    {
        juce::Array<int> glyphs;
        juce::Array<float> offsets;
        typeface->getGlyphPositions ("T", glyphs, offsets);
        // One letter must give one glyph, and the test stops otherwise, since glyphs[0] is read
        // next.
        ASSERT_EQ (glyphs.size(), 1);

        juce::Path outline;
        EXPECT_TRUE (typeface->getOutlineForGlyph (glyphs[0], outline));
        EXPECT_FALSE (outline.isEmpty());
    }
}

juce::Image renderLogo (const void* data, size_t size, juce::Colour ground)
{
    const auto logo = juce::Drawable::createFromImageData (data, size);

    // A logo that cannot be read gives an empty image. The pixel counter then finds 0 by 0 pixels
    // and returns zeros, so a caller fails its checks instead of crashing.
    if (logo == nullptr)
        return {};

    // A quarter of the view box, 539 by 220 pixels after integer division, which keeps the pixel
    // loops short.
    juce::Image image (juce::Image::ARGB, 2158 / 4, 882 / 4, true);
    juce::Graphics g (image);
    g.fillAll (ground);
    logo->drawWithin (g, image.getBounds().toFloat(), juce::RectanglePlacement::centred, 1.0f);
    return image;
}

// Counts the pixels that differ from the ground by little (translucent parts of the art)
// and by much (the opaque main shapes).
std::pair<int, int> faintAndStrongPixels (const juce::Image& image, juce::Colour ground)
{
    int faint = 0, strong = 0;

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto c = image.getPixelAt (x, y);
            const auto distance = std::abs (c.getRed() - ground.getRed()) + std::abs (c.getGreen() - ground.getGreen())
                                + std::abs (c.getBlue() - ground.getBlue());

            // The distance adds up three channels, so it runs from 0 to 765. Black at 20 % over
            // white shifts each channel by 51, which gives 153 and counts as faint. Distances up
            // to 20 pass as ground, and those from 300 to 600 go into neither count.
            if (distance > 600)
                ++strong;
            else if (distance > 20 && distance < 300)
                ++faint;
        }

    return { faint, strong };
}

TEST (Resources, LogosParseAtTheirSizeAndRenderWithTheirTranslucentParts)
{
    struct Variant
    {
        const char* data;
        int size;
        juce::Colour ground;
    };

    const Variant variants[] { { BinaryData::Morvane_Logo_Vector_with_gradient_transparency_black_version_svg,
                                 BinaryData::Morvane_Logo_Vector_with_gradient_transparency_black_version_svgSize,
                                 juce::Colours::white },
                               { BinaryData::Morvane_Logo_Vector_with_gradient_transparency_white_version_svg,
                                 BinaryData::Morvane_Logo_Vector_with_gradient_transparency_white_version_svgSize,
                                 juce::Colours::black } };

    for (const auto& v : variants)
    {
        const auto logo = juce::Drawable::createFromImageData (v.data, (size_t) v.size);
        ASSERT_NE (logo, nullptr);
        // The art lies inside the document's 2158 by 882 view box and fills most of its width.
        const auto bounds = logo->getDrawableBounds();
        EXPECT_TRUE (juce::Rectangle<float> (0.0f, 0.0f, 2158.0f, 882.0f).contains (bounds)) << bounds.toString();
        // At least 1726.4 units wide, so a drawing that lost its larger shapes, or came out at the
        // wrong scale, is noticed.
        EXPECT_GT (bounds.getWidth(), 2158.0f * 0.8f);

        const auto image = renderLogo (v.data, (size_t) v.size, v.ground);
        const auto [faint, strong] = faintAndStrongPixels (image, v.ground);

        // Main shapes in full contrast, and the 20 % and 50 % gradient parts in between.
        EXPECT_GT (strong, 1000);
        // The image has 118580 pixels, so 1000 is under one percent: enough to rule out stray edge
        // pixels without tying the test to the exact artwork.
        EXPECT_GT (faint, 1000);
    }
}

TEST (Resources, IconsDecodeAt175By175WithAlpha)
{
    const std::pair<const char*, int> icons[] { { BinaryData::Moon_Logo_png, BinaryData::Moon_Logo_pngSize },
                                                { BinaryData::Sun_Logo_png, BinaryData::Sun_Logo_pngSize } };
    // In the same order as the icons: the moon is drawn in black, the sun in white.
    const juce::Colour expectedInk[] { juce::Colours::black, juce::Colours::white };

    for (int i = 0; i < 2; ++i)
    {
        const auto image = juce::ImageCache::getFromMemory (icons[i].first, icons[i].second);
        ASSERT_TRUE (image.isValid());
        EXPECT_EQ (image.getWidth(), 175);
        EXPECT_EQ (image.getHeight(), 175);
        EXPECT_TRUE (image.hasAlphaChannel());

        // Transparent ground, and every opaque pixel in the icon's one ink.
        int opaque = 0;

        // Only fully opaque pixels are compared. JUCE stores ARGB colours multiplied by their
        // alpha, so translucent edge pixels lose precision and may not give back the exact ink.
        for (int y = 0; y < 175; ++y)
            for (int x = 0; x < 175; ++x)
                if (const auto pixel = image.getPixelAt (x, y); pixel.getAlpha() == 255)
                {
                    ++opaque;
                    EXPECT_EQ (pixel, expectedInk[i]) << x << ", " << y;
                }

        EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 0);
        // At least a tenth of the 30625 pixels must be opaque; with none, the colour check in the
        // loop would pass without comparing anything.
        EXPECT_GT (opaque, 175 * 175 / 10);

        // The cache hands every user the same decoded image.
        EXPECT_TRUE (juce::ImageCache::getFromMemory (icons[i].first, icons[i].second) == image);
    }
}
} // namespace
