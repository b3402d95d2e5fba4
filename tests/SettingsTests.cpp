/*
 * Runs the settings load and save against real files, and at the end against two other processes
 * writing at once. The fixture points HOME at a fresh temporary folder before each test and puts
 * it back afterwards, so the user's own settings stay out of reach. Tests place text or an
 * obstacle at the expected path, call the manager, then compare the returned flag, the raw bytes
 * and what else lies in the folder. HOME, the file size limit and the signal handling belong to
 * the whole process, so these tests must run one after another within it.
 */
#include <SettingsManager.h>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace
{
// Each test gets an application-data folder of its own below a fresh HOME.
class SettingsFile : public testing::Test
{
protected:
    void SetUp() override
    {
        previousHome = juce::SystemStats::getEnvironmentVariable ("HOME", {});
        // createTempFile only picks an unused name, so the folder has to be made separately.
        home = juce::File::createTempFile ("settings-home");
        home.createDirectory();
        // Set in the environment itself, so that child processes started by a test inherit it and
        // work on the same file.
        setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    }

    void TearDown() override
    {
        setenv ("HOME", previousHome.toRawUTF8(), 1);
        home.deleteRecursively();
    }

    // Spelled out rather than asked of SettingsManager, so that a change of the file's location
    // fails the tests instead of moving along with it.
    juce::File expectedFile() const { return home.getChildFile (".config/Morvane/Tevorin/PluginSettings.json"); }

    void write (const juce::String& text) const
    {
        expectedFile().getParentDirectory().createDirectory();
        // The null line ending keeps the text's own line breaks, which the tests compare
        // afterwards. A failed assertion here leaves only this helper; the calling test runs on,
        // already marked as failed.
        ASSERT_TRUE (expectedFile().replaceWithText (text, false, false, nullptr));
    }

    // Gives an empty block when the file cannot be read, which no expected content equals.
    juce::MemoryBlock bytes() const
    {
        juce::MemoryBlock block;
        expectedFile().loadFileAsData (block);
        return block;
    }

    juce::String previousHome;
    juce::File home;
};

TEST_F (SettingsFile, LivesBelowTheUserApplicationDataFolder)
{
    EXPECT_EQ (SettingsManager::getSettingsFile(), expectedFile());
    EXPECT_TRUE (expectedFile().getParentDirectory().isDirectory());
    EXPECT_FALSE (expectedFile().exists());
}

TEST_F (SettingsFile, FirstReadCreatesTheFoldersAndTheLightThemeFile)
{
    EXPECT_FALSE (SettingsManager::loadDarkModeSetting());

    // The explicit length keeps the literal's closing zero out of the comparison: 3 bytes up to
    // the first line break, 19 for the indented member, 3 for the last break and brace make 25.
    EXPECT_EQ (bytes(), juce::MemoryBlock ("{\r\n  \"darkMode\": false\r\n}", 25));
}

TEST_F (SettingsFile, SavesEachFlagByteForByteAndReadsItBack)
{
    SettingsManager::saveDarkModeSetting (true);
    EXPECT_EQ (bytes(), juce::MemoryBlock ("{\r\n  \"darkMode\": true\r\n}", 24));
    EXPECT_TRUE (SettingsManager::loadDarkModeSetting());

    SettingsManager::saveDarkModeSetting (false);
    EXPECT_EQ (bytes(), juce::MemoryBlock ("{\r\n  \"darkMode\": false\r\n}", 25));
    EXPECT_FALSE (SettingsManager::loadDarkModeSetting());

    // No temporary file is left beside it.
    EXPECT_EQ (expectedFile().getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"), 1);
    // Counts hidden files too, so a leftover whose name starts with a dot shows up here although
    // the count above skips it.
    EXPECT_EQ (expectedFile().getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1);
}

TEST_F (SettingsFile, ReadsWhatTheJsonReaderAcceptsAndLeavesTheFileAsItWas)
{
    // Numbers count as true unless they are zero, so 1e-99999999999, which underflows, gives
    // false. Broken JSON gives false even when a valid "darkMode" stands before the break, and the
    // member's name is case-sensitive.
    const std::pair<const char*, bool> cases[] {
        { "{\"darkMode\":true}", true },
        { "{\n  \"darkMode\": true\n}\n", true },
        { "{ \"other\": 1, \"darkMode\": true, \"more\": [1, 2] }", true },
        { "{\"darkMode\": 1}", true },
        { "{\"darkMode\": 0}", false },
        { "{\"darkMode\": 99999999999999999999}", true },
        { "{\"darkMode\": -99999999999999999999}", true },
        { "{\"other\": 666666666666666666666, \"darkMode\": true}", true },
        { "{\"darkMode\": 1e99999999999}", true },
        { "{\"darkMode\": 1e-99999999999}", false },
        { "{\"other\": -x, \"darkMode\": true}", false },
        { "{\"darkMode\": true, \"other\": -", false },
        { "{\"darkMode\": \"yes\"}", true },
        { "{\"darkMode\": \"TRUE \"}", true },
        { "{\"darkMode\": null}", false },
        { "{\"darkMode\": false}", false },
        { "", false },
        { "   \n", false },
        { "[true]", false },
        { "true", false },
        { "{\"other\": true}", false },
        { "{\"darkMode\": tru", false },
        { "{\"DarkMode\": true}", false },
    };

    for (const auto& [text, expected] : cases)
    {
        write (text);

        EXPECT_EQ (SettingsManager::loadDarkModeSetting(), expected) << text;
        // Only a missing file may be created by a load; even an empty or broken one has to keep
        // its text.
        EXPECT_EQ (expectedFile().loadFileAsString(), juce::String (text)) << "rewritten: " << text;
    }
}

TEST_F (SettingsFile, DeeplyNestedFileGivesTheLightThemeWithoutReachingTheReader)
{
    // Deep enough to overflow the stack in the framework's recursive JSON reader.
    const auto deep = "{\"darkMode\": true, \"x\": " + juce::String::repeatedString ("[", 1000000) + "}";
    // Closed properly and only 425 characters long, so it shows that moderate nesting is still
    // read and not refused along with the deep text.
    const auto moderate = "{\"darkMode\": true, \"x\": " + juce::String::repeatedString ("[", 200) + juce::String::repeatedString ("]", 200) + "}";

    write (deep);
    EXPECT_FALSE (SettingsManager::loadDarkModeSetting());
    EXPECT_EQ (expectedFile().loadFileAsString(), deep);

    write (moderate);
    EXPECT_TRUE (SettingsManager::loadDarkModeSetting());
}

TEST_F (SettingsFile, SavingDropsForeignMembers)
{
    write ("{\"darkMode\": false, \"other\": 1}");

    SettingsManager::saveDarkModeSetting (true);

    EXPECT_EQ (expectedFile().loadFileAsString(), "{\r\n  \"darkMode\": true\r\n}");
}

TEST_F (SettingsFile, AFolderInPlaceOfTheFileGivesTheLightThemeAndStaysInPlace)
{
    expectedFile().createDirectory();

    EXPECT_FALSE (SettingsManager::loadDarkModeSetting());
    // The folder is empty, so a save that first deleted whatever lies at the path could remove it;
    // the check below would notice.
    SettingsManager::saveDarkModeSetting (true);

    EXPECT_TRUE (expectedFile().isDirectory());
    EXPECT_FALSE (SettingsManager::loadDarkModeSetting());
}

TEST_F (SettingsFile, AFolderThatCannotBeCreatedGivesTheLightTheme)
{
    // A plain file where the maker's folder should be.
    home.getChildFile (".config").createDirectory();
    ASSERT_TRUE (home.getChildFile (".config/Morvane").replaceWithText ("in the way"));

    EXPECT_FALSE (SettingsManager::loadDarkModeSetting());
    SettingsManager::saveDarkModeSetting (true);

    EXPECT_FALSE (SettingsManager::loadDarkModeSetting());
    EXPECT_EQ (home.getChildFile (".config/Morvane").loadFileAsString(), "in the way");
}

TEST_F (SettingsFile, AFailedWriteLeavesTheEarlierFileWhole)
{
    SettingsManager::saveDarkModeSetting (true);

    // A file size limit makes the write fail part-way as a full disk would; unlike
    // permission bits it holds for root too.
    const auto previousHandler = std::signal (SIGXFSZ, SIG_IGN);
    rlimit previousLimit {};
    getrlimit (RLIMIT_FSIZE, &previousLimit);
    rlimit limit = previousLimit;
    // Ten bytes are fewer than the 25 to be written. Only the soft limit is lowered, so the
    // process may raise it again without privileges.
    limit.rlim_cur = 10;
    setrlimit (RLIMIT_FSIZE, &limit);

    SettingsManager::saveDarkModeSetting (false);

    // Restored before any check, as the limit would also cut short a test log written to a file.
    // The signal stays ignored until the limit is back, since its default action ends the process.
    setrlimit (RLIMIT_FSIZE, &previousLimit);
    std::signal (SIGXFSZ, previousHandler);

    EXPECT_EQ (bytes(), juce::MemoryBlock ("{\r\n  \"darkMode\": true\r\n}", 24));
    EXPECT_TRUE (SettingsManager::loadDarkModeSetting());
    EXPECT_EQ (expectedFile().getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1);
}
/** What a toggling process reported of its last save. */
struct LastSave
{
    // Figures from two processes are compared with each other, so both must come from a clock they
    // share.
    long long began = 0, ended = 0;
    bool dark = false;
};

// Reading consumes the process's output, so this works once per process.
LastSave lastSaveOf (juce::ChildProcess& process)
{
    LastSave save;
    std::istringstream report (process.readAllProcessOutput().toStdString());
    std::string text;
    report >> save.began >> save.ended >> text;
    save.dark = text == "true";
    return save;
}

// Every process of every host shares the one file without coordination: a reader must
// still never see a part of a write, and the write that came last must be what stays.
TEST_F (SettingsFile, TwoProcessesTogglingWhileAThirdReadsNeverShowATornFile)
{
    const juce::MemoryBlock lightText ("{\r\n  \"darkMode\": false\r\n}", 25);
    const juce::MemoryBlock darkText ("{\r\n  \"darkMode\": true\r\n}", 24);
    // Written before the others start: a missing file would read as empty and count as torn.
    SettingsManager::saveDarkModeSetting (false);

    juce::ChildProcess first, second;
    ASSERT_TRUE (first.start (juce::StringArray { TEVORIN_SETTINGS_TOGGLER, "1000", "true" }, juce::ChildProcess::wantStdOut));
    ASSERT_TRUE (second.start (juce::StringArray { TEVORIN_SETTINGS_TOGGLER, "1000", "false" }, juce::ChildProcess::wantStdOut));

    int reads = 0, bad = 0;
    juce::MemoryBlock badExample;

    // The togglers' output is read only after this loop, so they must print little: a full pipe
    // would block them and the loop would not end.
    while (first.isRunning() || second.isRunning())
    {
        // Read to the end of the file opened, whatever the path holds by then.
        std::ifstream in (expectedFile().getFullPathName().toStdString(), std::ios::binary);
        const std::string text { std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>() };
        const juce::MemoryBlock content (text.data(), text.size());

        ++reads;

        // Counts every bad read but keeps only the first as the example.
        if (content != lightText && content != darkText && bad++ == 0)
            badExample = content;
    }

    EXPECT_EQ (bad, 0) << "of " << reads << " reads, e.g. \"" << badExample.toString() << "\"";
    // Guards against passing without evidence, should the togglers end before the file was read
    // often enough.
    EXPECT_GT (reads, 10);
    EXPECT_EQ (first.getExitCode(), 0u);
    EXPECT_EQ (second.getExitCode(), 0u);

    const auto a = lastSaveOf (first);
    const auto b = lastSaveOf (second);
    // With equal flags the final content could not tell which save came last.
    ASSERT_NE (a.dark, b.dark);

    // When the two last saves overlapped in time either may be last; otherwise the later.
    const auto content = bytes();

    // If one save ran from 100 to 110 and the other from 120 to 125, the second must have stayed.
    // Had it begun at 105, either flag is accepted, but still only as a whole file.
    if (a.ended < b.began)
        EXPECT_EQ (content, b.dark ? darkText : lightText);
    else if (b.ended < a.began)
        EXPECT_EQ (content, a.dark ? darkText : lightText);
    else
        EXPECT_TRUE (content == lightText || content == darkText);

    EXPECT_EQ (expectedFile().getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1);
}
} // namespace

