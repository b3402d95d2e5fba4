#pragma once

#include <cstddef>
#include <cstdint>

namespace quessel
{

/** The first four bytes of a block in the framework's XML-in-bytes form (what
    juce::AudioProcessor::copyXmlToBinary writes), as a little-endian 32-bit number. */
inline constexpr std::uint32_t xmlStateBlockMagic = 0x21324356;

/** A saved state comes from outside (projects travel between users), and some inputs make
    the framework's XML reader overflow the stack or read past the end of its text:
    - nesting deep enough, since the reader recurses once per nested element;
    - a UTF-8 lead byte whose continuation bytes are missing at the end of the text, and
      any other text that is not UTF-8 as the standard defines it (an overlong form read
      and written again comes out unreadable, so a later save would be lost);
    - a hexadecimal character reference ("&#x" and hex digits) that the text ends in;
    - a document type declaration, whose entities may refer to each other in a circle or
      expand into any of the above;
    - a processing instruction anywhere but first (the declaration): followed by text
      inside an element, it sent the reader round in circles.
    None of them is in a state we write. The framework's reader is patched against each of
    them; this guard is the second line. Looks at a block in the framework's XML-in-bytes
    form before it reaches the reader and says whether its text, up to the first zero
    byte, is free of all of them, with at most maxElements elements opened (a bound on
    how deep it can nest).

    Blocks that are not in that form pass: the reader refuses them anyway.
*/
bool xmlStateBlockIsSafeToRead (const void* data, std::size_t sizeInBytes, int maxElements) noexcept;

} // namespace quessel
