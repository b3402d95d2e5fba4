// libFuzzer target: the framework's binary value tree reader, which the VST3 wrapper uses for
// its private data in every component stream, and the writer over what it read. Reading
// must end in time and memory bounded by the input, whatever the counts in it say. (What
// the writer makes of names in damaged UTF-8 need not read back alike: the wrapper only
// ever writes trees of its own.)
#include "FuzzSupport.h"

#include <juce_data_structures/juce_data_structures.h>

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto tree = juce::ValueTree::readFromData (data, size);

    juce::MemoryOutputStream out;
    tree.writeToStream (out);
    fuzzsupport::forgetUnusedNames();
    return 0;
}
