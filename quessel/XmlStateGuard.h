#pragma once

#include <cstddef>

namespace quessel
{

/** A saved state comes from outside (projects travel between users), and the framework's
    XML reader recurses once per nested element: a block that nests deeply enough
    overflows the stack and takes the host down with it. This looks at a block in the
    framework's XML-in-bytes form before it reaches the reader and says whether its text
    opens at most maxElements elements, a bound on how deep it can nest.

    Blocks that are not in that form pass: the reader refuses them anyway.
*/
bool xmlStateBlockIsWithin (const void* data, std::size_t sizeInBytes, int maxElements) noexcept;

/** Other inputs make the framework's XML reader step over the zero at the end of its text
    and read past it, or recurse without end:
    - a UTF-8 lead byte whose continuation bytes are missing at the end of the text;
    - a hexadecimal character reference ("&#x" and hex digits) that the text ends in;
    - a document type declaration, whose entities may refer to each other in a circle or
      expand into either of the above.
    None of them is in a state we write. Says whether the text of a block in the
    XML-in-bytes form, up to its first zero byte, is free of all three; blocks in any other
    form pass.
*/
bool xmlStateTextIsSafeToRead (const void* data, std::size_t sizeInBytes) noexcept;

} // namespace quessel
