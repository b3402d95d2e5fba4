#include <quessel/XmlStateGuard.h>

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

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

    if (data == nullptr || sizeInBytes <= headerSize)
        return {};

    const auto* bytes = static_cast<const char*> (data);

    if (juce::ByteOrder::littleEndianInt (bytes) != xmlStateBlockMagic)
        return {};

    const auto declaredLength = static_cast<std::size_t> (juce::ByteOrder::littleEndianInt (bytes + 4));
    return { bytes + headerSize, juce::jmin (declaredLength, sizeInBytes - headerSize) };
}

// Restoring a session restores every instance in it, so the look at each block is kept
// to a few passes that the C library and the compiler vectorise.
bool isAscii (const char* text, std::size_t length) noexcept
{
    std::uint64_t highBits = 0;
    std::size_t i = 0;

    for (; i + sizeof (highBits) <= length; i += sizeof (highBits))
    {
        std::uint64_t word;
        std::memcpy (&word, text + i, sizeof (word));
        highBits |= word;
    }

    for (; i < length; ++i)
        highBits |= (unsigned char) text[i];

    return (highBits & 0x8080808080808080u) == 0;
}

/** UTF-8 as the standard defines it: the framework's own check lets through overlong forms,
    surrogates and code points past U+10FFFF, which its reader decodes and its writer then
    writes differently, so that a state saved after restoring one could not be read again. */
bool isStrictUtf8 (const unsigned char* text, std::size_t length) noexcept
{
    for (std::size_t i = 0; i < length;)
    {
        const auto lead = text[i];

        if (lead < 0x80)
        {
            ++i;
            continue;
        }

        // The continuation bytes each lead takes, and the range its first one must lie in
        // for the shortest form, no surrogate and nothing past U+10FFFF.
        int continuations = 0;
        unsigned char low = 0x80, high = 0xbf;

        if (lead >= 0xc2 && lead <= 0xdf)
            continuations = 1;
        else if (lead >= 0xe0 && lead <= 0xef)
        {
            continuations = 2;
            low = lead == 0xe0 ? 0xa0 : 0x80;
            high = lead == 0xed ? 0x9f : 0xbf;
        }
        else if (lead >= 0xf0 && lead <= 0xf4)
        {
            continuations = 3;
            low = lead == 0xf0 ? 0x90 : 0x80;
            high = lead == 0xf4 ? 0x8f : 0xbf;
        }
        else
            return false;

        if (length - i <= (std::size_t) continuations || text[i + 1] < low || text[i + 1] > high)
            return false;

        for (int c = 2; c <= continuations; ++c)
            if ((text[i + (std::size_t) c] & 0xc0) != 0x80)
                return false;

        i += (std::size_t) continuations + 1;
    }

    return true;
}

const char* findOpeningBracket (const char* from, const char* end) noexcept
{
    const auto* found = static_cast<const char*> (std::memchr (from, '<', (std::size_t) (end - from)));
    return found == nullptr ? end : found;
}

bool startsWithIgnoringCase (const char* text, const char* end, std::string_view prefix) noexcept
{
    if ((std::size_t) (end - text) < prefix.size())
        return false;

    return std::equal (prefix.begin(), prefix.end(), text, [] (char a, char b)
                       { return juce::CharacterFunctions::toUpperCase ((juce::juce_wchar) (unsigned char) a)
                                == juce::CharacterFunctions::toUpperCase ((juce::juce_wchar) (unsigned char) b); });
}
} // namespace

bool xmlStateBlockIsSafeToRead (const void* data, std::size_t sizeInBytes, int maxElements) noexcept
{
    const auto block = xmlTextOf (data, sizeInBytes);
    const auto* const text = block.characters;

    // The reader only ever sees the text up to its first zero byte.
    const auto textLength = text == nullptr ? 0 : strnlen (text, block.length);

    if (textLength == 0)
        return true;

    if (! isAscii (text, textLength) && ! isStrictUtf8 (reinterpret_cast<const unsigned char*> (text), textLength))
        return false;

    // Every element, however deep, starts with '<' followed by something other than the
    // '/', '?' or '!' of an end tag, declaration or comment. Counting such starts can only
    // overestimate the depth (text inside comments counts too), never miss a level.
    int elements = 0;
    const auto* const end = text + textLength;
    const auto* const firstOpen = findOpeningBracket (text, end);

    for (auto* open = firstOpen; open != end; open = findOpeningBracket (open + 1, end))
    {
        const auto next = open + 1 < end ? open[1] : '\0';

        if (next == '!' && startsWithIgnoringCase (open, end, "<!DOCTYPE"))
            return false;

        // The declaration, first in the text, is the one processing instruction in a state
        // we write.
        if (next == '?' && open != firstOpen)
            return false;

        if (next != '/' && next != '?' && next != '!' && ++elements > maxElements)
            return false;
    }

    auto lengthBeforeHexDigits = textLength;

    while (lengthBeforeHexDigits > 0 && juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (unsigned char) text[lengthBeforeHexDigits - 1]) >= 0)
        --lengthBeforeHexDigits;

    const auto* const reference = text + lengthBeforeHexDigits - 3;
    return ! (lengthBeforeHexDigits >= 3 && reference[0] == '&' && reference[1] == '#' && (reference[2] == 'x' || reference[2] == 'X'));
}

} // namespace quessel
