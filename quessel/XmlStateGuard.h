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

} // namespace quessel
