#pragma once

#include <juce_core/juce_core.h>

#include <algorithm>
#include <optional>

/** An optional sign, then decimal digits up to the first other character, read from p
    onwards (p moves past them); none without digits. A number past [lowest, highest] gives
    the nearer end: the framework's own reading wraps at 32 bits, so that "2147483648" would
    give 0 and "4294967596" 300. Only ASCII digits count: other scripts' digits are no
    number to a host or a saved project. */
inline std::optional<int> readSignedDigits (juce::String::CharPointerType& p, int lowest, int highest)
{
    const auto isDigit = [] (juce::juce_wchar c) { return c >= '0' && c <= '9'; };
    const bool negative = *p == '-';

    if (*p == '-' || *p == '+')
        ++p;

    if (! isDigit (*p))
        return {};

    const auto largestMagnitude = std::max (-juce::int64 { lowest }, juce::int64 { highest });
    juce::int64 magnitude = 0;

    for (; isDigit (*p); ++p)
        magnitude = std::min (magnitude * 10 + (*p - '0'), largestMagnitude);

    return (int) juce::jlimit<juce::int64> (lowest, highest, negative ? -magnitude : magnitude);
}
