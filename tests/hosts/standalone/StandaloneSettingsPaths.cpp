// The built Standalone application started with its own settings path
// (~/.config/Tevorin.settings) as each shape of the plug-in's settings path table, in a HOME of
// its own, under a memory limit: its window must show within a few seconds, it must quit with
// status 0 when asked (SIGINT), and what lay at the path must be as it was, unless it was a
// settings file the application may read, which it replaces with its own as it always has.
// Needs a display (Xvfb in the tests).
//   tevorin-standalone-settings-paths <Standalone executable>
#include <FileHazards.h>

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <csignal>
#include <sys/prctl.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

namespace
{
const char* standaloneApp = nullptr;

// What the application uses is far below this; reading the 600 MB file whole is far above.
constexpr rlim_t memoryLimit = 512u << 20;

// The framework reads a settings file of at most 1 MiB.
constexpr off_t readBound = 1 << 20;

constexpr auto startLimit = std::chrono::seconds (10);
constexpr auto quitLimit = std::chrono::seconds (10);

bool showsWindowNamed (Display* display, Window window, const char* name)
{
    // The framework names its windows in UTF-8, which XFetchName does not return.
    XTextProperty windowName {};

    if (XGetWMName (display, window, &windowName) != 0 && windowName.value != nullptr)
    {
        const auto found = std::string ((const char*) windowName.value, windowName.nitems) == name;
        XFree (windowName.value);

        if (found)
            return true;
    }

    Window root, parent, *children = nullptr;
    unsigned int count = 0;

    if (XQueryTree (display, window, &root, &parent, &children, &count) == 0)
        return false;

    auto found = false;

    for (unsigned int i = 0; i < count && ! found; ++i)
        found = showsWindowNamed (display, children[i], name);

    if (children != nullptr)
        XFree (children);

    return found;
}

/** The capabilities in effect in a process, from its status. */
unsigned long long effectiveCapabilities (pid_t pid)
{
    std::ifstream status ("/proc/" + std::to_string (pid) + "/status");

    for (std::string line; std::getline (status, line);)
        if (line.rfind ("CapEff:", 0) == 0)
            return std::stoull (line.substr (7), nullptr, 16);

    return ~0ull;
}

/** The application, started in `home`. Without the read override, root loses the
    capabilities that read any file from its bounding set, so that the application keeps
    none of them after exec. It dies with the test. */
pid_t startApplication (const juce::File& home, bool withoutReadOverride)
{
    const auto pid = fork();

    if (pid != 0)
        return pid;

    prctl (PR_SET_PDEATHSIG, SIGKILL);
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    setenv ("XDG_CONFIG_HOME", home.getChildFile (".config").getFullPathName().toRawUTF8(), 1);

    const rlimit limit { memoryLimit, memoryLimit };
    setrlimit (RLIMIT_AS, &limit);

    if (withoutReadOverride)
    {
        prctl (PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0);
        prctl (PR_CAPBSET_DROP, CAP_DAC_READ_SEARCH, 0, 0, 0);
    }

    execl (standaloneApp, standaloneApp, nullptr);
    std::_Exit (127);
}

/** How the application ended, or nothing while it runs. */
std::optional<std::string> endOf (pid_t pid)
{
    int status = 0;

    if (waitpid (pid, &status, WNOHANG) != pid)
        return std::nullopt;

    if (WIFEXITED (status))
        return "exited with status " + std::to_string (WEXITSTATUS (status));

    return std::string ("ended by signal ") + strsignal (WTERMSIG (status));
}

/** The entries of the settings folder, but the plug-in's own folder (its theme file, which
    the editor creates on first use) and, where given, the entry of that name. */
std::vector<std::string> settingsFolderBut (const juce::File& folder, const std::string& leftOut = {})
{
    auto entries = support::describeFolder (folder);
    const auto isLeftOut = [&] (const std::string& e)
    {
        return e.rfind ("Morvane: ", 0) == 0 || (! leftOut.empty() && e.rfind (leftOut + ": ", 0) == 0);
    };
    entries.erase (std::remove_if (entries.begin(), entries.end(), isLeftOut), entries.end());
    return entries;
}

TEST (StandaloneSettingsPaths, ShowsItsWindowQuitsCleanlyAndLeavesWhatIsNoSettingsFileAsItWas)
{
    auto* display = XOpenDisplay (nullptr);
    ASSERT_NE (display, nullptr) << "the test needs a display (run it under Xvfb)";
    ASSERT_FALSE (showsWindowNamed (display, DefaultRootWindow (display), "Tevorin")) << "another Tevorin window is open";

    const auto opening = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n  <VALUE name=\"x\" val=\"";

    for (const auto& hazard : support::settingsPathHazards (opening))
    {
        SCOPED_TRACE (hazard.name);

        const auto home = juce::File::createTempFile ("standalone-home");
        const auto config = home.getChildFile (".config");
        const auto settings = config.getChildFile ("Tevorin.settings");
        const auto aside = home.getChildFile ("aside");
        ASSERT_TRUE (config.createDirectory().wasOk());
        ASSERT_TRUE (aside.createDirectory().wasOk());
        hazard.make (settings, aside);

        struct stat led {};
        const auto aSettingsFile = ! hazard.withoutReadOverride && stat (settings.getFullPathName().toRawUTF8(), &led) == 0
                                && S_ISREG (led.st_mode) && led.st_size <= readBound;
        const auto before = settingsFolderBut (config);
        const auto othersBefore = settingsFolderBut (config, settings.getFileName().toStdString());
        const auto asideBefore = support::describeFolder (aside);

        const auto pid = startApplication (home, hazard.withoutReadOverride);
        ASSERT_GT (pid, 0);

        std::optional<std::string> ended;
        auto shown = false;

        for (const auto until = std::chrono::steady_clock::now() + startLimit;
             ! shown && ! ended && std::chrono::steady_clock::now() < until;)
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (100));
            shown = showsWindowNamed (display, DefaultRootWindow (display), "Tevorin");
            ended = endOf (pid);
        }

        EXPECT_FALSE (ended) << "the application " << ended.value_or ("");
        EXPECT_TRUE (shown || ended) << "no window within " << startLimit.count() << " s";

        if (hazard.withoutReadOverride && ! ended)
        {
            EXPECT_EQ (effectiveCapabilities (pid) & ((1ull << CAP_DAC_OVERRIDE) | (1ull << CAP_DAC_READ_SEARCH)), 0u)
                << "the application may still read any file";
        }

        if (! ended)
        {
            kill (pid, SIGINT);

            for (const auto until = std::chrono::steady_clock::now() + quitLimit; ! ended && std::chrono::steady_clock::now() < until;)
            {
                std::this_thread::sleep_for (std::chrono::milliseconds (100));
                ended = endOf (pid);
            }

            EXPECT_EQ (ended.value_or ("still running " + std::to_string (quitLimit.count()) + " s after SIGINT"), "exited with status 0");
        }

        if (! ended)
        {
            kill (pid, SIGKILL);
            waitpid (pid, nullptr, 0);
        }

        if (aSettingsFile)
        {
            EXPECT_TRUE (settings.existsAsFile() && settings.loadFileAsString().contains ("<PROPERTIES>")) << "the settings were not saved";
            EXPECT_EQ (settingsFolderBut (config, settings.getFileName().toStdString()), othersBefore);
        }
        else
        {
            EXPECT_EQ (settingsFolderBut (config), before);
        }

        EXPECT_EQ (support::describeFolder (aside), asideBefore);

        home.deleteRecursively();
    }

    XCloseDisplay (display);
}
} // namespace

int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);

    if (argc != 2)
    {
        std::fprintf (stderr, "usage: %s <Standalone executable>\n", argv[0]);
        return 2;
    }

    standaloneApp = argv[1];
    return RUN_ALL_TESTS();
}
