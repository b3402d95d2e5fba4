#pragma once

#include <MessageLoop.h>
#include <XmlStateBlock.h>
#include <juce_core/juce_core.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

// libFuzzer calls these by name.
extern "C" int LLVMFuzzerInitialize (int*, char***);
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);

namespace fuzzsupport
{

/** A broken invariant is a finding, as a crash is: libFuzzer keeps the input. */
inline void require (bool condition, const char* what)
{
    if (! condition)
    {
        std::fprintf (stderr, "fuzz invariant broken: %s\n", what);
        std::abort();
    }
}

using support::runPendingMessages;

/** The framework's debug output (a line on std::cerr for every assertion that fails in the
    Debug build) is counted here instead of written: damaged inputs fail assertions by the
    thousand, and a write for each was a large part of what an input cost. Each line is printed
    once, with its count, when the process ends. libFuzzer's and the sanitizers' reports go to
    the standard error themselves, never through std::cerr, and stay as they are. */
class DebugOutputTally final : public std::streambuf
{
public:
    /** Made once for the process and never destroyed: the framework's own threads may still
        write when it ends. */
    static DebugOutputTally& instance()
    {
        static auto* tally = new DebugOutputTally();
        return *tally;
    }

protected:
    int overflow (int c) override
    {
        if (c != traits_type::eof())
        {
            const auto character = static_cast<char> (c);
            xsputn (&character, 1);
        }

        return traits_type::not_eof (c);
    }

    std::streamsize xsputn (const char* text, std::streamsize count) override
    {
        for (std::streamsize i = 0; i < count; ++i)
            if (text[i] == '\n')
                endLine();
            else
                append (text[i]);

        return count;
    }

private:
    DebugOutputTally()
    {
        std::cerr.rdbuf (this);
        std::atexit ([] { instance().print(); });
    }

    void append (char c)
    {
        if (length < sizeof (line))
            line[length++] = c;
    }

    void endLine()
    {
        const std::string_view text (line, length);
        length = 0;
        const std::lock_guard<std::mutex> lock (mutex);

        // A line seen before is counted without making a string of it.
        if (auto known = counts.find (text); known != counts.end())
            ++known->second;
        else
            counts.emplace (text, 1);
    }

    void print()
    {
        const std::lock_guard<std::mutex> lock (mutex);

        for (const auto& [text, count] : counts)
            std::fprintf (stderr, "%s (%ld times)\n", text.c_str(), count);
    }

    // Made before std::cerr is used here: this object may be made before the streams are.
    std::ios_base::Init streams;

    // Each thread's line as it comes.
    static inline thread_local char line[256];
    static inline thread_local size_t length = 0;

    std::mutex mutex;
    std::map<std::string, long, std::less<>> counts;
};

/** Every target's, from its start. */
inline DebugOutputTally& debugOutputTally = DebugOutputTally::instance();

/** Every attribute, property and element name becomes an identifier in the framework's
    global pool, which a process keeps. A host reads a few projects; a fuzz target reads
    millions of inputs, each with names of its own, which the pool would otherwise hold to
    the end of the run. Called after each input by the targets that read names. */
inline void forgetUnusedNames()
{
    juce::StringPool::getGlobalPool().garbageCollect();
}

/** An input that starts with '<' is taken as XML text and gets the framework's
    XML-in-bytes header and its final zero, so that mutations of a valid state stay
    well-formed blocks; any other input is a block as it is. */
inline juce::MemoryBlock stateBlockFor (const uint8_t* data, size_t size)
{
    if (size == 0 || data[0] != '<')
        return { data, size };

    return support::xmlStateBlock (std::string_view (reinterpret_cast<const char*> (data), size));
}

/** A fresh folder for HOME, removed when the process ends, so that files a target writes
    never touch the user's. */
inline const juce::File& temporaryHome()
{
    // Never destroyed, so that it outlives the handler that removes it.
    static const auto* home = []
    {
        // In memory where the machine offers it: the targets that read files go faster there.
        const juce::File shared ("/dev/shm");
        auto* folder = new juce::File (shared.isDirectory() ? shared.getNonexistentChildFile ("tevorin-fuzz-home", {})
                                                            : juce::File::createTempFile ("tevorin-fuzz-home"));
        folder->createDirectory();
        setenv ("HOME", folder->getFullPathName().toRawUTF8(), 1);
        std::atexit ([] { temporaryHome().deleteRecursively(); });
        return folder;
    }();
    return *home;
}

} // namespace fuzzsupport
