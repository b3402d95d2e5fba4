// The framework's floor in a DAW: the bare processor as a VST3 plug-in that does the one
// thing the host sees Tevorin do, reporting the latency of Tevorin's default delay, and
// nothing more. The Ardour sessions of scripts/benchmark.sh load it beside Tevorin and
// the peer, so that what a framework-built plug-in costs there is measured, not assumed.

#include "BareProcessor.h"

class LatencyReportingBareProcessor final : public BareProcessor
{
public:
    void prepareToPlay (double sampleRate, int) override
    {
        setLatencySamples (TevorinTest::latencySamplesFor (TevorinTest::presetValues[0], sampleRate));
    }
};

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new LatencyReportingBareProcessor();
}
