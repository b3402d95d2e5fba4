#pragma once

#include <juce_core/juce_core.h>

#include <string>

namespace support
{

/** Bytes laid out as the framework's binary value trees and vars are (ValueTree::writeToStream,
    var::writeToStream), with any count one likes: a tree is its type, a count of
    properties (each a name and a sized value), then a count of children, each a tree again. */
struct BinaryTreeData
{
    static constexpr int boolTrue = 2, array = 7, binary = 8;

    BinaryTreeData& text (const char* s)
    {
        data.append (s).push_back ('\0');
        return *this;
    }

    BinaryTreeData& count (int n)
    {
        juce::MemoryOutputStream out;
        out.writeCompressedInt (n);
        data.append (static_cast<const char*> (out.getData()), out.getDataSize());
        return *this;
    }

    BinaryTreeData& byte (int b)
    {
        data.push_back ((char) b);
        return *this;
    }

    BinaryTreeData& bytes (const BinaryTreeData& other)
    {
        data += other.data;
        return *this;
    }

    juce::MemoryBlock block() const { return { data.data(), data.size() }; }

    // Grows by doubling: the deep cases append hundreds of thousands of times.
    std::string data;
};

} // namespace support
