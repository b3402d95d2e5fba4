#pragma once

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <dirent.h>
#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace support
{

/** Caps the process's address space at what it uses now plus a margin, for as long as it
    lives, so that a reader that allocates without bound fails at once instead of taking
    the machine's memory. */
class ScopedMemoryLimit
{
public:
    explicit ScopedMemoryLimit (rlim_t marginBytes)
    {
        getrlimit (RLIMIT_AS, &previous);
        rlimit limit = previous;
        limit.rlim_cur = std::min (previous.rlim_max, currentAddressSpace() + marginBytes);
        setrlimit (RLIMIT_AS, &limit);
    }

    ~ScopedMemoryLimit() { setrlimit (RLIMIT_AS, &previous); }

    ScopedMemoryLimit (const ScopedMemoryLimit&) = delete;
    ScopedMemoryLimit& operator= (const ScopedMemoryLimit&) = delete;

private:
    static rlim_t currentAddressSpace()
    {
        std::ifstream status ("/proc/self/status");

        for (std::string line; std::getline (status, line);)
            if (line.rfind ("VmSize:", 0) == 0)
                return (rlim_t) std::stoull (line.substr (7)) * 1024;

        return 0;
    }

    rlimit previous {};
};

/** Takes from the calling thread the capabilities that let root read any file whatever its
    permission bits, so that a file of mode 000 is unreadable to the tests when they run as
    root, as it is to a user. They come back at the end (they stay in the permitted set).
    The reads under test run on this thread: the settings file is read where the editor is
    created. */
class ScopedWithoutReadOverride
{
public:
    ScopedWithoutReadOverride()
    {
        header.version = _LINUX_CAPABILITY_VERSION_3;
        syscall (SYS_capget, &header, saved);

        __user_cap_data_struct reduced[2] { saved[0], saved[1] };
        constexpr auto dropped = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);
        reduced[0].effective &= ~dropped;
        syscall (SYS_capset, &header, reduced);
    }

    ~ScopedWithoutReadOverride() { syscall (SYS_capset, &header, saved); }

    ScopedWithoutReadOverride (const ScopedWithoutReadOverride&) = delete;
    ScopedWithoutReadOverride& operator= (const ScopedWithoutReadOverride&) = delete;

private:
    __user_cap_header_struct header {};
    __user_cap_data_struct saved[2] {};
};

/** What lies at a path, without following links: kind, permissions, link target and
    content (of a regular file of reasonable size), to tell that nothing on disk changed. */
inline std::string describeEntry (const juce::File& file)
{
    const auto path = file.getFullPathName();
    struct stat status {};

    if (lstat (path.toRawUTF8(), &status) != 0)
        return "nothing";

    std::string description = "mode " + std::to_string (status.st_mode) + " size " + std::to_string (status.st_size)
                            + " inode " + std::to_string (status.st_ino);

    if (S_ISLNK (status.st_mode))
    {
        char target[4096];
        const auto length = readlink (path.toRawUTF8(), target, sizeof (target));
        description += " link to " + std::string (target, (size_t) std::max<ssize_t> (length, 0));
    }
    else if (S_ISREG (status.st_mode) && status.st_size < 65536)
    {
        description += " holding " + file.loadFileAsString().toStdString();
    }

    return description;
}

/** The entries of a folder (hidden ones too), each described, in name order. */
inline std::vector<std::string> describeFolder (const juce::File& folder)
{
    std::vector<std::string> entries;

    if (auto* listing = opendir (folder.getFullPathName().toRawUTF8()))
    {
        while (const auto* entry = readdir (listing))
        {
            const std::string name = entry->d_name;

            if (name != "." && name != "..")
                entries.push_back (name + ": " + describeEntry (folder.getChildFile (name)));
        }

        closedir (listing);
    }

    std::sort (entries.begin(), entries.end());
    return entries;
}

/** A settings path that is not a settings file: what to put there (at settings, with any
    other file it needs in aside), whether reading it should take away root's right to read
    any file (for the unreadable one), and whether a save may replace it. */
struct Hazard
{
    const char* name;
    std::function<void (const juce::File& settings, const juce::File& aside)> make;
    bool withoutReadOverride = false;
    // A regular file, or the place of one: a save replaces or creates it as any settings file.
    bool aSaveReplacesIt = false;
};

/** The shapes a settings path may take. `opening` is how a settings file of the reader under
    test begins: the huge file begins so, and a reader that takes it for one of its files and
    reads on reads 600 MB. */
inline std::vector<Hazard> settingsPathHazards (const juce::String& opening = "{\"darkMode\": true, \"x\": \"")
{
    const auto link = [] (const juce::File& at, const juce::String& to) { ASSERT_EQ (symlink (to.toRawUTF8(), at.getFullPathName().toRawUTF8()), 0); };
    const juce::String darkPadded = "{\"darkMode\": true, \"x\": \"" + juce::String::repeatedString ("x", 5000) + "\"}";

    return {
        { "a FIFO", [] (auto& settings, auto&) { ASSERT_EQ (mkfifo (settings.getFullPathName().toRawUTF8(), 0600), 0); } },
        { "a link to a FIFO", [=] (auto& settings, auto& aside) {
              ASSERT_EQ (mkfifo (aside.getChildFile ("fifo").getFullPathName().toRawUTF8(), 0600), 0);
              link (settings, aside.getChildFile ("fifo").getFullPathName()); } },
        { "a link to /dev/zero", [=] (auto& settings, auto&) { link (settings, "/dev/zero"); } },
        { "a link to /dev/urandom", [=] (auto& settings, auto&) { link (settings, "/dev/urandom"); } },
        { "a sparse 600 MB file", [=] (auto& settings, auto&) {
              ASSERT_TRUE (settings.replaceWithText (opening));
              ASSERT_EQ (truncate (settings.getFullPathName().toRawUTF8(), 600 << 20), 0); },
          false, true },
        { "a dark file past 4 KiB", [=] (auto& settings, auto&) { ASSERT_TRUE (settings.replaceWithText (darkPadded)); }, false, true },
        { "a folder", [] (auto& settings, auto&) { ASSERT_TRUE (settings.createDirectory().wasOk()); } },
        { "a loop of links", [=] (auto& settings, auto& aside) {
              link (aside.getChildFile ("loop"), settings.getFullPathName());
              link (settings, aside.getChildFile ("loop").getFullPathName()); } },
        { "a link to itself", [=] (auto& settings, auto&) { link (settings, settings.getFileName()); } },
        { "a dangling link", [=] (auto& settings, auto& aside) { link (settings, aside.getChildFile ("gone.json").getFullPathName()); }, false, true },
        { "a dark file no one may read", [] (auto& settings, auto&) {
              ASSERT_TRUE (settings.replaceWithText ("{\"darkMode\": true}"));
              ASSERT_EQ (chmod (settings.getFullPathName().toRawUTF8(), 0), 0); },
          true, true },
    };
}

} // namespace support
