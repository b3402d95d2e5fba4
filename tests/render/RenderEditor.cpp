#include <BinaryData.h>
#include <PluginEditor.h>
#include <SettingsManager.h>

#include <iostream>

namespace
{
bool writePng (const juce::Image& image, const juce::File& file)
{
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat png;

    if (! out.openedOk() || ! png.writeImageToStream (image, out))
    {
        std::cerr << "could not write " << file.getFullPathName() << "\n";
        return false;
    }

    std::cout << file.getFullPathName() << "\n";
    return true;
}

/** The embedded art as the plug-in's own loaders draw it: each logo on the ground of its
    theme fitted into the logo area and into three times that, and both icons at full size
    and at button size. */
juce::Image renderArt()
{
    juce::Image sheet (juce::Image::ARGB, 1040, 400, true);
    juce::Graphics g (sheet);

    const std::pair<const char*, int> logos[] {
        { BinaryData::Morvane_Logo_Vector_with_gradient_transparency_black_version_svg,
          BinaryData::Morvane_Logo_Vector_with_gradient_transparency_black_version_svgSize },
        { BinaryData::Morvane_Logo_Vector_with_gradient_transparency_white_version_svg,
          BinaryData::Morvane_Logo_Vector_with_gradient_transparency_white_version_svgSize }
    };

    for (int i = 0; i < 2; ++i)
    {
        const auto ground = juce::Rectangle<float> (0.0f, 200.0f * (float) i, 1040.0f, 200.0f);
        g.setColour (i == 0 ? juce::Colour (0xfff0f0f0) : juce::Colours::black);
        g.fillRect (ground);

        if (auto logo = juce::Drawable::createFromImageData (logos[i].first, (size_t) logos[i].second))
        {
            logo->drawWithin (g, { 20.0f, ground.getY() + 70.0f, 168.2f, 59.2f }, juce::RectanglePlacement::centred, 1.0f);
            logo->drawWithin (g, { 230.0f, ground.getY() + 10.0f, 504.6f, 177.6f }, juce::RectanglePlacement::centred, 1.0f);
        }

        const auto icon = i == 0 ? juce::ImageCache::getFromMemory (BinaryData::Moon_Logo_png, BinaryData::Moon_Logo_pngSize)
                                 : juce::ImageCache::getFromMemory (BinaryData::Sun_Logo_png, BinaryData::Sun_Logo_pngSize);
        g.drawImage (icon, { 820.0f, ground.getY() + 12.0f, 175.0f, 175.0f }, juce::RectanglePlacement::centred);
        g.drawImage (icon, { 1005.0f, ground.getY() + 90.0f, 20.0f, 20.0f }, juce::RectanglePlacement::centred);
    }

    return sheet;
}
} // namespace

// Usage: tevorin-render <output folder>
// Writes editor-light.png and editor-dark.png, the editor of a new instance as the user
// first sees it in each theme, and art.png, the embedded art as the plug-in draws it.
// Uses a temporary HOME so that the user's own theme is untouched.
int main (int argc, char* argv[])
{
    if (argc != 2)
    {
        std::cerr << "usage: tevorin-render <output folder>\n";
        return 2;
    }

    const juce::File outputFolder { juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]) };
    outputFolder.createDirectory();

    const auto home = juce::File::createTempFile ("tevorin-render");
    home.createDirectory();
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);

    int result = 0;
    {
        const juce::ScopedJuceInitialiser_GUI juce;
        TevorinTest processor;
        processor.prepareToPlay (48000.0, 512);

        for (const auto dark : { false, true })
        {
            SettingsManager::saveDarkModeSetting (dark);
            const std::unique_ptr<juce::AudioProcessorEditor> editor { processor.createEditorIfNeeded() };
            const auto file = outputFolder.getChildFile (dark ? "editor-dark.png" : "editor-light.png");

            if (! writePng (editor->createComponentSnapshot (editor->getLocalBounds()), file))
                result = 1;

            processor.editorBeingDeleted (editor.get());
        }

        if (! writePng (renderArt(), outputFolder.getChildFile ("art.png")))
            result = 1;
    }

    home.deleteRecursively();
    return result;
}
