#include "XmlStateGuard.h"

#include <juce_core/juce_core.h>

namespace quessel
{

bool xmlStateBlockIsWithin (const void* data, std::size_t sizeInBytes, int maxElements) noexcept
{
    // Same header as juce::AudioProcessor::copyXmlToBinary: magic and length, both
    // little-endian 32-bit, then the text.
    constexpr std::size_t headerSize = 8;
    constexpr juce::uint32 xmlMagic = 0x21324356;

    if (data == nullptr || sizeInBytes <= headerSize)
        return true;

    const auto* bytes = static_cast<const char*> (data);

    if (juce::ByteOrder::littleEndianInt (bytes) != xmlMagic)
        return true;

    const auto declaredLength = static_cast<std::size_t> (juce::ByteOrder::littleEndianInt (bytes + 4));
    const auto textLength = juce::jmin (declaredLength, sizeInBytes - headerSize);
    const auto* text = bytes + headerSize;

    // Every element, however deep, starts with '<' followed by something other than the
    // '/', '?' or '!' of an end tag, declaration or comment. Counting such starts can only
    // overestimate the depth (text inside comments counts too), never miss a level.
    int elements = 0;

    for (std::size_t i = 0; i + 1 < textLength; ++i)
    {
        if (text[i] != '<')
            continue;

        const auto next = text[i + 1];

        if (next != '/' && next != '?' && next != '!' && ++elements > maxElements)
            return false;
    }

    return true;
}

} // namespace quessel
