#include "TevorinTest.h"

#include "PluginEditor.h"
#include "XmlStateGuard.h"

#include <cmath>
#include <limits>

namespace
{
// The saved state holds two elements; anything near this many is not ours, and a
// bound this low keeps the XML reader's recursion far from any thread's stack limit.
constexpr int maxStateElements = 256;

const juce::Identifier presetAttribute { "preset" };

/** Leading white space, an optional sign, then decimal digits up to the first other
    character; no digits gives 0. Saturates rather than wrapping. */
int parseIndex (const juce::String& text)
{
    auto p = text.getCharPointer().findEndOfWhitespace();
    const bool negative = *p == '-';

    if (*p == '-' || *p == '+')
        ++p;

    juce::int64 value = 0;

    for (; p.isDigit(); ++p)
        value = juce::jmin<juce::int64> (value * 10 + (*p - '0'), std::numeric_limits<int>::max() + juce::int64 { 1 });

    return (int) juce::jlimit<juce::int64> (std::numeric_limits<int>::min(),
                                            std::numeric_limits<int>::max(),
                                            negative ? -value : value);
}
} // namespace

juce::AudioProcessorValueTreeState::ParameterLayout TevorinTest::createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    layout.add (std::make_unique<juce::AudioParameterInt> (juce::ParameterID { delayParamID, 102 },
                                                           "Custom Delay (ms)",
                                                           0,
                                                           1000,
                                                           presetValues[0],
                                                           juce::AudioParameterIntAttributes().withAutomatable (false)));
    return layout;
}

int TevorinTest::latencySamplesFor (int milliseconds, double sampleRate) noexcept
{
    // Milliseconds times rate first: dividing first loses a sample on whole-number
    // products (9 ms at 48 kHz would come out as 431).
    const auto samples = (double) milliseconds * sampleRate / 1000.0;

    if (! std::isfinite (samples) || samples >= (double) std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();

    return (int) samples;
}

bool TevorinTest::isUsableSampleRate (double sampleRate) noexcept
{
    return sampleRate > 0.0 && std::isfinite (sampleRate);
}

int TevorinTest::sanitisedPreset (int index) noexcept
{
    return juce::isPositiveAndBelow (index, (int) presetValues.size()) ? index : customPreset;
}

TevorinTest::TevorinTest()
{
    delayParam = dynamic_cast<juce::AudioParameterInt*> (parameters.getParameter (delayParamID));
    jassert (delayParam != nullptr);

    delayAttachment.emplace (*delayParam,
                             [this] (float value)
                             {
                                 if (! beingDestroyed)
                                     delayChanged (value);
                             },
                             nullptr);
}

TevorinTest::~TevorinTest()
{
    // A change queued before the host let go of the plug-in must not land in a processor
    // that is half gone; the attachment then goes before the base's parameter tree.
    beingDestroyed = true;
    waitForMessageThreadToFinishDelivering();
}

void TevorinTest::prepareToPlay (double sampleRate, int)
{
    preparedSampleRate = sampleRate;

    if (isUsableSampleRate (sampleRate))
        reportLatency (delayParam->get(), sampleRate);

    preparationChanges.sendChangeMessage();
}

void TevorinTest::releaseResources()
{
    preparedSampleRate = 0.0;
    preparationChanges.sendChangeMessage();
}

void TevorinTest::delayChanged (float newDelayMs)
{
    const auto restoredPreset = restoredPresetForQueuedCallback.exchange (noRestoredPreset);

    if (restoredPreset != noRestoredPreset)
        currentPreset = restoredPreset;
    else if (! applyingPreset)
        currentPreset = customPreset;

    if (const auto sampleRate = preparedSampleRate.load(); isUsableSampleRate (sampleRate))
        reportLatency ((int) newDelayMs, sampleRate);
}

void TevorinTest::reportLatency (int milliseconds, double sampleRate)
{
    setLatencySamples (latencySamplesFor (milliseconds, sampleRate));

    // Announced every time, also when unchanged, so that a host that missed the value
    // (or asks again after re-preparing) is told once more.
    updateHostDisplay (juce::AudioProcessorListener::ChangeDetails{}.withLatencyChanged (true));
}

juce::AudioProcessorEditor* TevorinTest::createEditor()
{
    return new PluginEditor (*this);
}

void TevorinTest::getStateInformation (juce::MemoryBlock& destData)
{
    const auto state = parameters.copyState();
    auto xml = state.createXml();
    xml->setAttribute (presetAttribute, currentPreset.load());
    copyXmlToBinary (*xml, destData);
}

void TevorinTest::setStateInformation (const void* data, int sizeInBytes)
{
    if (sizeInBytes <= 0 || ! quessel::xmlStateBlockIsWithin (data, (size_t) sizeInBytes, maxStateElements))
        return;

    const auto xml = getXmlFromBinary (data, sizeInBytes);

    if (xml == nullptr || ! xml->hasTagName (parameters.state.getType()))
        return;

    const auto storedPreset = xml->hasAttribute (presetAttribute)
                                  ? sanitisedPreset (parseIndex (xml->getStringAttribute (presetAttribute)))
                                  : customPreset;

    const bool onMessageThread = juce::MessageManager::existsAndIsCurrentThread();
    const auto delayBefore = delayParam->get();

    parameters.replaceState (juce::ValueTree::fromXml (*xml));

    const auto delayAfter = delayParam->get();
    currentPreset = storedPreset;

    if (onMessageThread || delayAfter == delayBefore)
        return;

    // Off the message thread the delay callback has only been queued: it may come late,
    // or never in a host that runs no message loop. Report the latency now, and have the
    // queued callback keep the restored preset.
    restoredPresetForQueuedCallback = storedPreset;

    if (const auto sampleRate = preparedSampleRate.load(); isUsableSampleRate (sampleRate))
        reportLatency (delayAfter, sampleRate);
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new TevorinTest();
}
