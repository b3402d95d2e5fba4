#include "SettingsManager.h"

#include <cerrno>
#include <cstring>
#include <optional>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
const juce::Identifier darkModeKey { "darkMode" };

// The file we write opens one object; a hand-edited one may hold a little more.
constexpr int maxOpenedContainers = 256;

// The file we write is 25 bytes; a hand-edited one with a few more members still fits.
// Anything larger is not a settings file of ours, and the editor must not wait for it.
constexpr size_t maxSettingsBytes = 4096;

// Hidden, beside the file they replace, named as earlier versions named theirs, so that
// what an interrupted save of an earlier version left behind is cleared up too.
const juce::String temporaryPrefix { ".PluginSettings_temp" };
const juce::String temporarySuffix { ".json" };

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

/** Closes a descriptor when it goes out of scope. */
struct Descriptor
{
    explicit Descriptor (int d) : fd (d) {}
    ~Descriptor()
    {
        if (fd >= 0)
            ::close (fd);
    }

    Descriptor (const Descriptor&) = delete;
    Descriptor& operator= (const Descriptor&) = delete;

    int fd;
};

/** The settings text, if the path leads (through any links) to a regular file of at most
    maxSettingsBytes that can be opened. The editor opens on the host's thread, often with
    the host's locks held: a FIFO, a device, a huge file or a network stall there would
    freeze the host. So the file is looked at before it is opened, opened without waiting
    for a writer, looked at again through the descriptor (the path may have changed in
    between), and read from that descriptor into a fixed buffer. The length comes from what
    the descriptor gives, never from the path, which another instance may have replaced. */
std::optional<juce::String> readSettingsText (const char* path)
{
    struct stat status {};

    if (::stat (path, &status) != 0 || ! S_ISREG (status.st_mode) || status.st_size > (off_t) maxSettingsBytes)
        return std::nullopt;

    const Descriptor file { ::open (path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC) };

    if (file.fd < 0 || ::fstat (file.fd, &status) != 0 || ! S_ISREG (status.st_mode))
        return std::nullopt;

    // One byte more than allowed, to tell a file at the limit from one past it.
    char buffer[maxSettingsBytes + 1];
    size_t length = 0;

    while (length < sizeof (buffer))
    {
        const auto got = ::read (file.fd, buffer + length, sizeof (buffer) - length);

        if (got == 0)
            break;

        if (got < 0)
        {
            if (errno == EINTR)
                continue;

            return std::nullopt;
        }

        length += (size_t) got;
    }

    if (length > maxSettingsBytes)
        return std::nullopt;

    return juce::String::fromUTF8 (buffer, (int) length);
}

/** Where a write to the file lands: the file at the end of its links, which may not exist
    yet. A link the user put there (a dotfiles folder) stays a link. Empty for a loop of
    links. */
juce::String followLinks (juce::File file)
{
    for (int hops = 0; hops < 40 && file.isSymbolicLink(); ++hops)
        file = file.getLinkedTarget();

    return file.isSymbolicLink() ? juce::String() : file.getFullPathName();
}

bool writeAll (int fd, const char* data, size_t size)
{
    while (size > 0)
    {
        const auto written = ::write (fd, data, size);

        if (written < 0 && errno == EINTR)
            continue;

        if (written <= 0)
            return false;

        data += written;
        size -= (size_t) written;
    }

    return true;
}

bool isOurTemporaryName (const juce::String& name)
{
    if (! name.startsWith (temporaryPrefix) || ! name.endsWith (temporarySuffix))
        return false;

    const auto middle = name.substring (temporaryPrefix.length(), name.length() - temporarySuffix.length());
    return middle.isNotEmpty() && middle.length() <= 8 && middle.containsOnly ("0123456789abcdef");
}

/** Removes the temporary files that saves killed part-way left in the folder. A save holds
    an exclusive lock on its temporary file from its creation until it is renamed into
    place, and the system drops the lock of a process that dies: a temporary file whose lock
    can be taken belongs to no save in progress. The lock is held while the file is removed,
    so a save that has only just created it sees that it lost it (see createTemporary). */
void removeStaleTemporaries (const juce::File& folder)
{
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, temporaryPrefix + "*", juce::File::findFiles))
    {
        const auto candidate = entry.getFile();

        if (! isOurTemporaryName (candidate.getFileName()))
            continue;

        const auto path = candidate.getFullPathName();
        const Descriptor file { ::open (path.toRawUTF8(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC) };
        struct stat opened {}, named {};

        if (file.fd < 0 || ::flock (file.fd, LOCK_EX | LOCK_NB) != 0 || ::fstat (file.fd, &opened) != 0
            || ! S_ISREG (opened.st_mode) || ::lstat (path.toRawUTF8(), &named) != 0
            || opened.st_ino != named.st_ino || opened.st_dev != named.st_dev)
            continue;

        ::unlink (path.toRawUTF8());
    }
}

/** A new temporary file beside the target, locked for as long as the returned descriptor
    stays open, with the target's permissions when it has some (a 0600 file stays 0600). */
std::pair<int, juce::String> createTemporary (const juce::File& target, const struct stat* existing)
{
    const auto mode = existing != nullptr ? (mode_t) (existing->st_mode & 07777) : (mode_t) 0666;

    for (int attempt = 0; attempt < 8; ++attempt)
    {
        const auto name = temporaryPrefix + juce::String::toHexString (juce::Random::getSystemRandom().nextInt()) + temporarySuffix;
        const auto path = target.getSiblingFile (name).getFullPathName();
        const auto fd = ::open (path.toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);

        if (fd < 0)
        {
            if (errno == EEXIST)
                continue;

            return { -1, {} };
        }

        // Another instance's clean-up may have taken the file in the moment before the lock:
        // then it is gone (or about to be), and a new name is needed.
        struct stat status {};

        if (::flock (fd, LOCK_EX | LOCK_NB) == 0 && ::fstat (fd, &status) == 0 && status.st_nlink > 0)
        {
            // The creation mode passed through the umask; an existing file's mode is kept as it was.
            if (existing != nullptr)
                ::fchmod (fd, mode);

            return { fd, path };
        }

        ::close (fd);
    }

    return { -1, {} };
}

/** Replaces the file's whole content so that a reader sees the old or the new text, and a
    failed write (a full disk, a size limit) leaves the earlier file whole. The temporary
    file lies in the folder of the file that links lead to, so that the rename replaces that
    file and leaves the links in place. Only a regular file, or nothing, is replaced. */
bool replaceFileContent (const juce::File& settingsFile, const juce::String& text)
{
    const auto targetPath = followLinks (settingsFile);

    if (targetPath.isEmpty())
        return false;

    const juce::File target (targetPath);
    struct stat existing {};
    const auto exists = ::lstat (targetPath.toRawUTF8(), &existing) == 0;

    if (exists && ! S_ISREG (existing.st_mode))
        return false;

    if (! exists && errno != ENOENT)
        return false;

    removeStaleTemporaries (target.getParentDirectory());

    const auto [fd, temporaryPath] = createTemporary (target, exists ? &existing : nullptr);

    if (fd < 0)
        return false;

    const Descriptor temporary { fd };
    const auto utf8 = text.toRawUTF8();

    if (writeAll (fd, utf8, std::strlen (utf8)) && ::fsync (fd) == 0
        && ::rename (temporaryPath.toRawUTF8(), targetPath.toRawUTF8()) == 0)
        return true;

    ::unlink (temporaryPath.toRawUTF8());
    return false;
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
    const auto path = getSettingsFile().getFullPathName();
    struct stat entry {};

    // Only a path with nothing at all there is a first use. Whatever else is there (a link
    // that leads nowhere, a folder) is the user's, and opening the editor leaves it alone.
    if (::lstat (path.toRawUTF8(), &entry) != 0)
    {
        if (errno == ENOENT)
            saveDarkModeSetting (false);

        return false;
    }

    const auto text = readSettingsText (path.toRawUTF8());
    return text.has_value() && darkModeIn (*text);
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
