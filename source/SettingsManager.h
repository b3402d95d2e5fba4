#pragma once

#include <juce_core/juce_core.h>

/** The per-user settings file, shared by every instance of the plug-in: a JSON object
    whose one member "darkMode" holds the theme. */
class SettingsManager final
{
public:
    SettingsManager() = delete;

    /** The settings file below the user's application-data folder; makes sure its folder
        exists, which may fail silently. */
    static juce::File getSettingsFile();

    /** Replaces the whole file with the flag. A reader sees the old or the new content,
        and a failed write leaves the earlier file as it was. A link at the path stays a
        link: the file it leads to is replaced. Clears away the temporary files of saves
        that were killed part-way, never those of a save still in progress. */
    static void saveDarkModeSetting (bool isDarkMode);

    /** The stored theme: false for the light theme when the file is unreadable, is not a
        JSON object or has no "darkMode". Reads only a regular file of a few KiB, without
        waiting, so that whatever lies at the path cannot stall the editor's opening; a
        FIFO, a device, a folder, a link that leads nowhere or in a loop, or a larger file
        gives false at once and is left as it is. Only when nothing at all lies at the path
        is the file created, with false. */
    static bool loadDarkModeSetting();

    /** The theme that a settings file's text holds, read as loadDarkModeSetting reads it. */
    static bool darkModeIn (const juce::String& settingsText);
};
