#include "SettingsManager.h"

namespace
{
const juce::Identifier darkModeKey { "darkMode" };

// The file we write opens one object; a hand-edited one may hold a little more.
constexpr int maxOpenedContainers = 256;

/** The framework's JSON reader recurses once per nested array or object, so a file nested
    deeply enough would overflow the stack and take the host with it. Counts every '[' and
    '{', in strings too: that can only overestimate the depth, never miss a level. */
bool opensAtMost (const juce::String& text, int maxContainers)
{
    int opened = 0;

    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();

        if ((c == '[' || c == '{') && ++opened > maxContainers)
            return false;
    }

    return true;
}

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
/** File::loadFileAsString takes the length to read from the file's path rather than from
    the file it opened: when another instance replaces the file in between, it reads the old
    file cut to the new one's length. Reads the opened file to its end instead. */
juce::String readWholeFile (const juce::File& file)
{
    juce::FileInputStream in (file);

    if (! in.openedOk())
        return {};

    juce::MemoryOutputStream content;
    char buffer[256];

    for (int read; (read = in.read (buffer, (int) sizeof (buffer))) > 0;)
        content.write (buffer, (size_t) read);

    return content.toString();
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

    return darkModeIn (readWholeFile (file));
}

bool SettingsManager::darkModeIn (const juce::String& settingsText)
{
    if (! opensAtMost (settingsText, maxOpenedContainers))
        return false;

    const auto parsed = juce::JSON::parse (settingsText);

    if (const auto* object = parsed.getDynamicObject(); object != nullptr && object->hasProperty (darkModeKey))
        return (bool) object->getProperty (darkModeKey);

    return false;
}
