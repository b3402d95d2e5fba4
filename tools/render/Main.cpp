#include <PluginEditor.h>
#include <SettingsManager.h>

#include <iostream>

// Usage: tevorin-render <output folder>
// Writes editor-light.png and editor-dark.png: the editor of a new instance as the user
// first sees it in each theme. Uses a temporary HOME so the user's own theme is untouched.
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
            file.deleteFile();

            juce::FileOutputStream out (file);
            juce::PNGImageFormat png;

            if (! out.openedOk() || ! png.writeImageToStream (editor->createComponentSnapshot (editor->getLocalBounds()), out))
            {
                std::cerr << "could not write " << file.getFullPathName() << "\n";
                result = 1;
            }
            else
            {
                std::cout << file.getFullPathName() << "\n";
            }

            processor.editorBeingDeleted (editor.get());
        }
    }

    home.deleteRecursively();
    return result;
}
