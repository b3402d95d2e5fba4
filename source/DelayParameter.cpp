// What the delay parameter is and what it means to the host, apart from the rest of the
// processor so that the benchmarks' bare plug-in can share it.

#include "TevorinTest.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
// A typed delay is read as the framework reads an integer (white space first, a sign, then
// the digits up to the first other character; a text without digits gives 0), except that
// a number past the range gives the range's end: the framework's reading wraps at 32 bits,
// so "2147483648" would give 0 ms and "4294967596" 300 ms.
int delayFromText (const juce::String& text)
{
    constexpr long long beyondTheRange = 1LL << 40;
    auto next = text.getCharPointer().findEndOfWhitespace();
    const auto negative = *next == '-';

    if (*next == '-' || *next == '+')
        ++next;

    long long value = 0;

    for (; *next >= '0' && *next <= '9'; ++next)
        value = std::min (beyondTheRange, value * 10 + (long long) (*next - '0'));

    return (int) juce::jlimit ((long long) TevorinTest::minDelayMilliseconds,
                               (long long) TevorinTest::maxDelayMilliseconds,
                               negative ? -value : value);
}
} // namespace

juce::AudioProcessorValueTreeState::ParameterLayout TevorinTest::createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    layout.add (std::make_unique<juce::AudioParameterInt> (juce::ParameterID { delayParamID, 102 },
                                                           "Custom Delay (ms)",
                                                           minDelayMilliseconds,
                                                           maxDelayMilliseconds,
                                                           presetValues[0],
                                                           juce::AudioParameterIntAttributes().withAutomatable (false)
                                                                                                .withValueFromStringFunction (delayFromText)));
    return layout;
}

std::optional<int> TevorinTest::delayForText (const juce::String& text)
{
    const auto trimmed = text.trim();
    auto p = trimmed.getCharPointer();
    const bool negative = *p == '-';

    if (*p == '-' || *p == '+')
        ++p;

    if (! p.isDigit())
        return {};

    // Saturates past the range, so that no count of digits wraps round into it.
    juce::int64 magnitude = 0;

    for (; p.isDigit(); ++p)
        magnitude = juce::jmin<juce::int64> (magnitude * 10 + (*p - '0'), maxDelayMilliseconds + juce::int64 { 1 });

    if (! p.isEmpty())
        return {};

    return (int) juce::jlimit<juce::int64> (minDelayMilliseconds, maxDelayMilliseconds, negative ? -magnitude : magnitude);
}

int TevorinTest::latencySamplesFor (int milliseconds, double sampleRate) noexcept
{
    // Whatever bits a host managed to put into the parameter, the host is never told more
    // than the parameter's range allows.
    milliseconds = juce::jlimit (minDelayMilliseconds, maxDelayMilliseconds, milliseconds);

    // Milliseconds times rate first: dividing first loses a sample on whole-number
    // products (9 ms at 48 kHz would come out as 431).
    const auto samples = (double) milliseconds * sampleRate / 1000.0;

    if (! std::isfinite (samples) || samples >= (double) std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();

    return (int) samples;
}
