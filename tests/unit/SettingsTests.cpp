#include <FileHazards.h>
#include <Watchdog.h>

#include <SettingsManager.h>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <thread>

#include <fstream>
#include <iterator>
#include <optional>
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
        home = juce::File::createTempFile ("settings-home");
        home.createDirectory();
        setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    }

    void TearDown() override
    {
        setenv ("HOME", previousHome.toRawUTF8(), 1);
        home.deleteRecursively();
    }

    juce::File expectedFile() const { return home.getChildFile (".config/Morvane/Tevorin/PluginSettings.json"); }

    /** A folder beside the settings folder, for what a hazard's links lead to. */
    juce::File asideFolder() const { return home.getChildFile ("aside"); }

    /** Empties the settings folder and the folder aside, and lays the hazard out there. */
    void layOut (const support::Hazard& hazard) const
    {
        const auto folder = expectedFile().getParentDirectory();
        folder.deleteRecursively();
        asideFolder().deleteRecursively();
        folder.createDirectory();
        asideFolder().createDirectory();
        hazard.make (expectedFile(), asideFolder());
    }

    void write (const juce::String& text) const
    {
        expectedFile().getParentDirectory().createDirectory();
        ASSERT_TRUE (expectedFile().replaceWithText (text, false, false, nullptr));
    }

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
    EXPECT_EQ (expectedFile().getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1);
}

TEST_F (SettingsFile, ReadsWhatTheJsonReaderAcceptsAndLeavesTheFileAsItWas)
{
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
        EXPECT_EQ (expectedFile().loadFileAsString(), juce::String (text)) << "rewritten: " << text;
    }
}

TEST_F (SettingsFile, DeeplyNestedFileGivesTheLightThemeWithoutReachingTheReader)
{
    // Deep enough to overflow the stack in the framework's recursive JSON reader.
    const auto deep = "{\"darkMode\": true, \"x\": " + juce::String::repeatedString ("[", 1000000) + "}";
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
    limit.rlim_cur = 10;
    setrlimit (RLIMIT_FSIZE, &limit);

    SettingsManager::saveDarkModeSetting (false);

    setrlimit (RLIMIT_FSIZE, &previousLimit);
    std::signal (SIGXFSZ, previousHandler);

    EXPECT_EQ (bytes(), juce::MemoryBlock ("{\r\n  \"darkMode\": true\r\n}", 24));
    EXPECT_TRUE (SettingsManager::loadDarkModeSetting());
    EXPECT_EQ (expectedFile().getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1);
}
/** What a toggling process reported of its last save. */
struct LastSave
{
    long long began = 0, ended = 0;
    bool dark = false;
};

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
    SettingsManager::saveDarkModeSetting (false);

    juce::ChildProcess first, second;
    ASSERT_TRUE (first.start (juce::StringArray { TEVORIN_SETTINGS_TOGGLER, "1000", "true" }, juce::ChildProcess::wantStdOut));
    ASSERT_TRUE (second.start (juce::StringArray { TEVORIN_SETTINGS_TOGGLER, "1000", "false" }, juce::ChildProcess::wantStdOut));

    int reads = 0, bad = 0;
    juce::MemoryBlock badExample;

    while (first.isRunning() || second.isRunning())
    {
        // Read to the end of the file opened, whatever the path holds by then.
        std::ifstream in (expectedFile().getFullPathName().toStdString(), std::ios::binary);
        const std::string text { std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>() };
        const juce::MemoryBlock content (text.data(), text.size());

        ++reads;

        if (content != lightText && content != darkText && bad++ == 0)
            badExample = content;
    }

    EXPECT_EQ (bad, 0) << "of " << reads << " reads, e.g. \"" << badExample.toString() << "\"";
    EXPECT_GT (reads, 10);
    EXPECT_EQ (first.getExitCode(), 0u);
    EXPECT_EQ (second.getExitCode(), 0u);

    const auto a = lastSaveOf (first);
    const auto b = lastSaveOf (second);
    ASSERT_NE (a.dark, b.dark);

    // When the two last saves overlapped in time either may be last; otherwise the later.
    const auto content = bytes();

    if (a.ended < b.began)
        EXPECT_EQ (content, b.dark ? darkText : lightText);
    else if (b.ended < a.began)
        EXPECT_EQ (content, a.dark ? darkText : lightText);
    else
        EXPECT_TRUE (content == lightText || content == darkText);

    EXPECT_EQ (expectedFile().getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1);
}
const juce::MemoryBlock storedLight ("{\r\n  \"darkMode\": false\r\n}", 25);
const juce::MemoryBlock storedDark ("{\r\n  \"darkMode\": true\r\n}", 24);

// Whatever lies at the settings path, reading it must give the light theme at once, hold
// no more memory than a small file needs, and leave everything on disk as it was.
TEST_F (SettingsFile, APathThatIsNoSettingsFileGivesTheLightThemeAtOnceAndStaysAsItWas)
{
    const auto settings = expectedFile();
    const auto aside = asideFolder();

    for (const auto& hazard : support::settingsPathHazards())
    {
        layOut (hazard);

        const auto before = support::describeFolder (settings.getParentDirectory());
        const auto asideBefore = support::describeFolder (aside);
        bool dark = true;

        {
            const support::Watchdog watchdog (std::string ("reading ") + hazard.name, std::chrono::seconds (10));
            const support::ScopedMemoryLimit memory (64 << 20);
            std::optional<support::ScopedWithoutReadOverride> unprivileged;

            if (hazard.withoutReadOverride)
            {
                unprivileged.emplace();
                ASSERT_LT (open (settings.getFullPathName().toRawUTF8(), O_RDONLY), 0) << "the file is still readable";
            }

            dark = SettingsManager::loadDarkModeSetting();
        }

        EXPECT_FALSE (dark) << hazard.name;
        EXPECT_EQ (support::describeFolder (settings.getParentDirectory()), before) << hazard.name;
        EXPECT_EQ (support::describeFolder (aside), asideBefore) << hazard.name;
    }
}

TEST_F (SettingsFile, ReadsAGoodFileThroughLinksAndUpToTheLimit)
{
    const auto settings = expectedFile();
    const auto dotfiles = home.getChildFile ("dotfiles");
    const juce::String atTheLimit = "{\"darkMode\": true, \"x\": \"" + juce::String::repeatedString ("x", 4096 - 27) + "\"}";
    ASSERT_EQ (atTheLimit.length(), 4096);

    settings.getParentDirectory().createDirectory();
    dotfiles.createDirectory();
    ASSERT_TRUE (dotfiles.getChildFile ("theme.json").replaceWithText ("{\"darkMode\": true}"));
    ASSERT_EQ (symlink ("theme.json", dotfiles.getChildFile ("relative").getFullPathName().toRawUTF8()), 0);

    const struct
    {
        const char* name;
        juce::String linkTo, text;
    } cases[] {
        { "an absolute link", dotfiles.getChildFile ("theme.json").getFullPathName(), {} },
        { "a relative link", "../../../dotfiles/theme.json", {} },
        { "a link to a link", dotfiles.getChildFile ("relative").getFullPathName(), {} },
        { "a file of exactly 4 KiB", {}, atTheLimit },
    };

    for (const auto& c : cases)
    {
        settings.deleteFile();

        if (c.linkTo.isNotEmpty())
        {
            ASSERT_EQ (symlink (c.linkTo.toRawUTF8(), settings.getFullPathName().toRawUTF8()), 0) << c.name;
        }
        else
        {
            ASSERT_TRUE (settings.replaceWithText (c.text));
        }

        EXPECT_TRUE (SettingsManager::loadDarkModeSetting()) << c.name;
    }
}

// A link kept in a dotfiles folder must survive a save: the file it leads to is replaced,
// through a temporary file in that file's folder, and the links stay as they were.
TEST_F (SettingsFile, ASaveThroughLinksReplacesTheFileTheyLeadToAndKeepsThem)
{
    const auto settings = expectedFile();
    const auto dotfiles = home.getChildFile ("dotfiles");
    const auto theme = dotfiles.getChildFile ("theme.json");
    settings.getParentDirectory().createDirectory();
    dotfiles.createDirectory();
    ASSERT_EQ (symlink ("theme.json", dotfiles.getChildFile ("relative").getFullPathName().toRawUTF8()), 0);
    ASSERT_EQ (symlink (dotfiles.getChildFile ("relative").getFullPathName().toRawUTF8(), settings.getFullPathName().toRawUTF8()), 0);

    for (const auto& [existing, flag] : { std::pair<bool, bool> { true, true }, { true, false }, { false, true } })
    {
        if (existing)
        {
            ASSERT_TRUE (theme.replaceWithText ("{\"darkMode\": false, \"other\": 1}"));
        }
        else
        {
            theme.deleteFile();
        }

        const auto linksBefore = std::make_pair (support::describeEntry (settings), support::describeEntry (dotfiles.getChildFile ("relative")));

        SettingsManager::saveDarkModeSetting (flag);

        EXPECT_EQ (std::make_pair (support::describeEntry (settings), support::describeEntry (dotfiles.getChildFile ("relative"))), linksBefore);
        juce::MemoryBlock content;
        theme.loadFileAsData (content);
        EXPECT_EQ (content, flag ? storedDark : storedLight) << "over an existing file: " << existing;
        EXPECT_EQ (SettingsManager::loadDarkModeSetting(), flag);
        EXPECT_EQ (dotfiles.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 2);
        EXPECT_EQ (settings.getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
    }
}

TEST_F (SettingsFile, ASaveOverAFileThatIsNoSettingsFileLeavesItAsItWas)
{
    const auto settings = expectedFile();
    const auto aside = asideFolder();

    for (const auto& hazard : support::settingsPathHazards())
    {
        if (hazard.aSaveReplacesIt)
            continue;

        layOut (hazard);

        const auto before = support::describeFolder (settings.getParentDirectory());
        const auto asideBefore = support::describeFolder (aside);

        {
            const support::Watchdog watchdog (std::string ("saving over ") + hazard.name, std::chrono::seconds (10));
            SettingsManager::saveDarkModeSetting (true);
        }

        EXPECT_EQ (support::describeFolder (settings.getParentDirectory()), before) << hazard.name;
        EXPECT_EQ (support::describeFolder (aside), asideBefore) << hazard.name;
    }
}

// Another instance replaces the file (by a rename, as every save does) while this one reads
// it. The read must see one whole file or the other: the old file cut to the new one's
// length, which a read that takes its length from the path gives, is neither.
TEST_F (SettingsFile, AFileReplacedByAShorterOneWhileBeingReadReadsAsOneOfTheTwo)
{
    const auto settings = expectedFile();
    settings.getParentDirectory().createDirectory();

    // Both dark, so that only a torn read gives the light theme.
    const juce::String texts[] { "{\"darkMode\": true, \"padding\": \"" + juce::String::repeatedString ("x", 400) + "\"}",
                                 "{\"darkMode\":true}" };
    ASSERT_TRUE (settings.replaceWithText (texts[0]));

    std::atomic<bool> stop { false };
    std::atomic<int> replacements { 0 };
    std::thread other ([&]
                       {
                           for (int i = 0; ! stop; ++i)
                           {
                               const auto next = settings.getSiblingFile ("next");
                               next.replaceWithText (texts[i % 2]);
                               rename (next.getFullPathName().toRawUTF8(), settings.getFullPathName().toRawUTF8());
                               ++replacements;
                           }
                       });

    int reads = 0, light = 0;
    const auto end = juce::Time::getMillisecondCounter() + 2000;

    while (juce::Time::getMillisecondCounter() < end)
    {
        ++reads;
        light += SettingsManager::loadDarkModeSetting() ? 0 : 1;
    }

    stop = true;
    other.join();

    EXPECT_EQ (light, 0) << "of " << reads << " reads during " << replacements << " replacements";
    EXPECT_GT (replacements.load(), 100);
}

/** A temporary file as a save creates it, locked as a save in progress holds it when
    lock is true. The file stays open (and locked) while the result lives. */
struct Temporary
{
    Temporary (const juce::File& f, bool lock) : file (f)
    {
        fd = open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        EXPECT_GE (fd, 0) << file.getFullPathName();
        EXPECT_EQ (write (fd, "{\"darkMode\": true}", 18), 18);

        if (lock)
        {
            EXPECT_EQ (flock (fd, LOCK_EX | LOCK_NB), 0);
        }
    }

    ~Temporary() { close (fd); }

    juce::File file;
    int fd = -1;
};

// A save killed part-way leaves its temporary file behind. The next save removes those of
// ours that no save holds any more, and nothing else; none is ever read as the settings.
TEST_F (SettingsFile, ASaveRemovesOnlyOurTemporariesThatNoSaveHolds)
{
    const auto folder = expectedFile().getParentDirectory();
    folder.createDirectory();

    const struct
    {
        const char* name;
        bool lock, removed;
    } cases[] {
        { ".PluginSettings_temp1a2b3c4d.json", false, true },
        { ".PluginSettings_tempf.json", false, true },
        { ".PluginSettings_temp5e6f7a8b.json", true, false },
        { ".PluginSettings_tempxyz.json", false, false },
        { ".PluginSettings_temp1a2b3c4d5.json", false, false },
        { "PluginSettings_temp1a2b3c4d.json", false, false },
        { ".PluginSettings_temp1a2b3c4d.json.bak", false, false },
        { ".Other_temp1a2b3c4d.json", false, false },
        { "notes.txt", false, false },
    };

    std::vector<std::unique_ptr<Temporary>> temporaries;

    for (const auto& c : cases)
        temporaries.push_back (std::make_unique<Temporary> (folder.getChildFile (c.name), c.lock));

    // Named as ours but not a file of ours: left alone.
    ASSERT_TRUE (folder.getChildFile (".PluginSettings_temp99.json").createDirectory());
    ASSERT_EQ (symlink ("notes.txt", folder.getChildFile (".PluginSettings_temp98.json").getFullPathName().toRawUTF8()), 0);

    // Not one of them is the settings file.
    EXPECT_FALSE (SettingsManager::loadDarkModeSetting());
    EXPECT_EQ (bytes(), storedLight);

    SettingsManager::saveDarkModeSetting (true);

    for (const auto& c : cases)
        EXPECT_EQ (folder.getChildFile (c.name).existsAsFile(), ! c.removed) << c.name;

    EXPECT_TRUE (folder.getChildFile (".PluginSettings_temp99.json").isDirectory());
    EXPECT_TRUE (folder.getChildFile (".PluginSettings_temp98.json").isSymbolicLink());
    EXPECT_EQ (bytes(), storedDark);

    // The save still in progress finishes as it would have.
    const auto& held = *temporaries[2];
    EXPECT_EQ (rename (held.file.getFullPathName().toRawUTF8(), expectedFile().getFullPathName().toRawUTF8()), 0);
    EXPECT_EQ (expectedFile().loadFileAsString(), "{\"darkMode\": true}");
}

// The real thing: saves killed at random moments, then one more save.
TEST_F (SettingsFile, SavesKilledPartWayLeaveNothingAfterTheNextSave)
{
    const auto folder = expectedFile().getParentDirectory();
    SettingsManager::saveDarkModeSetting (false);
    juce::Random random (20261216);

    for (int kill = 0; kill < 30; ++kill)
    {
        juce::ChildProcess toggler;
        ASSERT_TRUE (toggler.start (juce::StringArray { TEVORIN_SETTINGS_TOGGLER, "100000000", "true" }, 0));
        juce::Thread::sleep (5 + random.nextInt (20));
        ASSERT_TRUE (toggler.kill());
        toggler.waitForProcessToFinish (5000);
    }

    SettingsManager::saveDarkModeSetting (true);

    EXPECT_EQ (support::describeFolder (folder), std::vector<std::string> { "PluginSettings.json: " + support::describeEntry (expectedFile()) });
    EXPECT_EQ (bytes(), storedDark);
}

// A private file stays private; and a mode the user chose holds whatever the umask of the
// host that saves (here one that would strip the group's and others' bits from a new file).
TEST_F (SettingsFile, ARewriteKeepsTheFilesPermissions)
{
    SettingsManager::saveDarkModeSetting (false);
    const auto previousMask = umask (077);

    for (const mode_t mode : { mode_t { 0600 }, mode_t { 0640 }, mode_t { 0644 } })
    {
        ASSERT_EQ (chmod (expectedFile().getFullPathName().toRawUTF8(), mode), 0);
        SettingsManager::saveDarkModeSetting (mode == 0640);

        struct stat status {};
        ASSERT_EQ (stat (expectedFile().getFullPathName().toRawUTF8(), &status), 0);
        EXPECT_EQ (status.st_mode & 07777, mode);
        EXPECT_EQ (bytes(), mode == 0640 ? storedDark : storedLight);
    }

    umask (previousMask);
}
} // namespace
