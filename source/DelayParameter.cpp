// What the delay parameter is and what it means to the host, apart from the rest of the
// processor so that the benchmarks' bare plug-in can share it.

#include "TevorinTest.h"
#include "SignedDigits.h"

#include <cmath>
#include <limits>

namespace
{
std::optional<int> readDelay (juce::String::CharPointerType& p)
{
    return readSignedDigits (p, TevorinTest::minDelayMilliseconds, TevorinTest::maxDelayMilliseconds);
}

/** A host's text, read as the framework reads an integer: white space first, then the
    number; a text without one gives 0. */
int delayFromHostText (const juce::String& text)
{
    auto p = text.getCharPointer().findEndOfWhitespace();
    return readDelay (p).value_or (0);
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
                                                                                                .withValueFromStringFunction (delayFromHostText)));
    return layout;
}

std::optional<int> TevorinTest::delayForText (const juce::String& text)
{
    const auto trimmed = text.trim();
    auto p = trimmed.getCharPointer();
    const auto delay = readDelay (p);
    return p.isEmpty() ? delay : std::nullopt;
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
