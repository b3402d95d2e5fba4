// What the delay parameter is and what it means to the host, apart from the rest of the
// processor so that the benchmarks' bare plug-in can share it.

#include "TevorinTest.h"

#include <cmath>
#include <limits>

juce::AudioProcessorValueTreeState::ParameterLayout TevorinTest::createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    layout.add (std::make_unique<juce::AudioParameterInt> (juce::ParameterID { delayParamID, 102 },
                                                           "Custom Delay (ms)",
                                                           minDelayMilliseconds,
                                                           maxDelayMilliseconds,
                                                           presetValues[0],
                                                           juce::AudioParameterIntAttributes().withAutomatable (false)));
    return layout;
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
