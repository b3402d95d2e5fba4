#include "SettingsManager.h"

namespace
{
const juce::Identifier darkModeKey { "darkMode" };

/** File::replaceWithText moves its temporary file into place even when writing it failed
    (a full disk, a size limit), which would swap a good file for a truncated one. */
bool replaceFileContent (const juce::File& target, const juce::String& text)
{
    if (target.isDirectory())
        return false;

    const juce::TemporaryFile temporary (target, juce::TemporaryFile::useHiddenFile);

    {
        juce::FileOutputStream out (temporary.getFile());

        if (! out.openedOk() || ! out.writeText (text, false, false, "\r\n"))
            return false;

        out.flush();

        if (out.getStatus().failed())
            return false;
    }

    return temporary.getFile().getSize() == (juce::int64) text.getNumBytesAsUTF8()
        && temporary.overwriteTargetFileWithTemporary();
}
} // namespace

juce::File SettingsManager::getSettingsFile()
{
    const auto file = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                          .getChildFile ("Morvane/Tevorin/PluginSettings.json");
    file.getParentDirectory().createDirectory();
    return file;
}

void SettingsManager::saveDarkModeSetting (bool isDarkMode)
{
    auto object = std::make_unique<juce::DynamicObject>();
    object->setProperty (darkModeKey, isDarkMode);

    replaceFileContent (getSettingsFile(), juce::JSON::toString (juce::var (object.release())));
}

bool SettingsManager::loadDarkModeSetting()
{
    const auto file = getSettingsFile();

    if (! file.existsAsFile())
    {
        saveDarkModeSetting (false);
        return false;
    }

    const auto parsed = juce::JSON::parse (file.loadFileAsString());

    if (const auto* object = parsed.getDynamicObject(); object != nullptr && object->hasProperty (darkModeKey))
        return (bool) object->getProperty (darkModeKey);

    return false;
}
