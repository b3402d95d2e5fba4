#pragma once

#include <MessageLoop.h>
#include <XmlStateBlock.h>
#include <juce_core/juce_core.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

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
