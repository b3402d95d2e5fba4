#include "XmlStateGuard.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <limits>

namespace quessel
{

namespace
{
struct XmlText
{
    const char* characters = nullptr;
    std::size_t length = 0;
};

/** The text of a block in the framework's XML-in-bytes form, as far as its reader takes
    it; empty for a block in any other form. */
XmlText xmlTextOf (const void* data, std::size_t sizeInBytes) noexcept
{
    // Same header as juce::AudioProcessor::copyXmlToBinary: magic and length, both
    // little-endian 32-bit, then the text.
    constexpr std::size_t headerSize = 8;
    constexpr juce::uint32 xmlMagic = 0x21324356;

    if (data == nullptr || sizeInBytes <= headerSize)
        return {};

    const auto* bytes = static_cast<const char*> (data);

    if (juce::ByteOrder::littleEndianInt (bytes) != xmlMagic)
        return {};

    const auto declaredLength = static_cast<std::size_t> (juce::ByteOrder::littleEndianInt (bytes + 4));
    return { bytes + headerSize, juce::jmin (declaredLength, sizeInBytes - headerSize) };
}
} // namespace

bool xmlStateBlockIsWithin (const void* data, std::size_t sizeInBytes, int maxElements) noexcept
{
    const auto [text, textLength] = xmlTextOf (data, sizeInBytes);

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

bool xmlStateTextIsSafeToRead (const void* data, std::size_t sizeInBytes) noexcept
{
    auto [text, textLength] = xmlTextOf (data, sizeInBytes);

    // The reader only ever sees the text up to its first zero byte.
    textLength = (std::size_t) (std::find (text, text + textLength, '\0') - text);

    if (textLength == 0)
        return true;

    if (! juce::CharPointer_UTF8::isValidString (text, (int) juce::jmin (textLength, (std::size_t) std::numeric_limits<int>::max())))
        return false;

    const juce::String asText (juce::CharPointer_UTF8 (text), textLength);

    if (asText.containsIgnoreCase ("<!DOCTYPE"))
        return false;

    auto end = textLength;

    while (end > 0 && juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (unsigned char) text[end - 1]) >= 0)
        --end;

    return ! (end >= 3 && text[end - 3] == '&' && text[end - 2] == '#' && (text[end - 1] == 'x' || text[end - 1] == 'X'));
}

} // namespace quessel
