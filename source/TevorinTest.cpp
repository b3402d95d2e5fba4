#include "TevorinTest.h"

#include "PluginEditor.h"
#include "SignedDigits.h"
#include <quessel/XmlStateGuard.h>

#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <set>
#include <vector>

namespace
{
// The saved state holds two elements; anything near this many is not ours, and a
// bound this low keeps the XML reader's recursion far from any thread's stack limit.
constexpr int maxStateElements = 256;

const juce::Identifier presetAttribute { "preset" };
const juce::Identifier idProperty { "id" };
const juce::Identifier valueProperty { "value" };
const juce::Identifier parameterEntryType { "PARAM" };

/** The preset index as the saved state writes it. Hosts save every instance of a session
    at once, so the texts of the table's rows are made once rather than in every save. */
juce::String presetText (int index)
{
    static const auto rowTexts = []
    {
        std::array<juce::String, TevorinTest::presetValues.size()> texts;

        for (size_t row = 0; row < texts.size(); ++row)
            texts[row] = juce::String ((int) row);

        return texts;
    }();

    return juce::isPositiveAndBelow (index, (int) rowTexts.size()) ? rowTexts[(size_t) index] : juce::String (index);
}

/** Leading white space, then a signed whole number (readSignedDigits); none gives 0. */
int parseIndex (const juce::String& text)
{
    auto p = text.getCharPointer().findEndOfWhitespace();
    return readSignedDigits (p, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()).value_or (0);
}

/** A value tree holds no text: the framework asserts at every text element it is given and
    leaves it out. Left out here first, a state that a damaged project filled with text
    restores as it did, without an assertion for every piece of text. */
void removeTextElements (juce::XmlElement& element)
{
    element.deleteAllTextElements();

    for (auto* child : element.getChildIterator())
        removeTextElements (*child);
}

/** A block may repeat an attribute. The tree made from it keeps every copy and reads the
    first, while writing it back as XML keeps the last: what runs and what is saved would
    differ. Keeps the first copy of each, in every element. */
void keepFirstOfRepeatedProperties (juce::ValueTree& tree)
{
    // Our elements carry two or three attributes; looking for a repeated name among so few
    // pairwise allocates nothing. Larger elements, never ours, go straight to the copy.
    constexpr int comparedPairwiseUpTo = 8;
    const auto count = tree.getNumProperties();
    bool mayRepeat = count > comparedPairwiseUpTo;

    for (int i = 1; i < count && ! mayRepeat; ++i)
        for (int j = 0; j < i && ! mayRepeat; ++j)
            mayRepeat = tree.getPropertyName (i) == tree.getPropertyName (j);

    if (mayRepeat)
    {
        std::vector<std::pair<juce::Identifier, juce::var>> firstCopies;
        std::set<juce::Identifier> seen;

        for (int i = 0; i < count; ++i)
            if (const auto name = tree.getPropertyName (i); seen.insert (name).second)
                firstCopies.emplace_back (name, tree.getProperty (name));

        if ((int) firstCopies.size() != count)
        {
            tree.removeAllProperties (nullptr);

            for (const auto& [name, value] : firstCopies)
                tree.setProperty (name, value, nullptr);
        }
    }

    for (auto child : tree)
        keepFirstOfRepeatedProperties (child);
}

/** The framework connects a parameter to the last child whose "id" names it and reads the
    value from there, as a number whatever text it holds. Leaves that one child, holding the
    whole number of milliseconds that the parameter will take from it, so that a save after
    the restore carries the delay that runs. */
void settleDelayEntry (juce::ValueTree& state, const juce::AudioParameterInt& delay)
{
    juce::ValueTree entry;

    for (int i = state.getNumChildren(); --i >= 0;)
    {
        if (state.getChild (i).getProperty (idProperty).toString() != delay.getParameterID())
            continue;

        if (entry.isValid())
            state.removeChild (i, nullptr);
        else
            entry = state.getChild (i);
    }

    const auto range = delay.getRange();
    const juce::AudioProcessorParameter& asHostSeesIt = delay;
    const auto defaultDelay = delay.convertFrom0to1 (asHostSeesIt.getDefaultValue());

    if (! entry.isValid())
    {
        entry = juce::ValueTree (parameterEntryType);
        entry.setProperty (idProperty, delay.getParameterID(), nullptr);
        state.appendChild (entry, nullptr);
    }

    const auto stored = (float) entry.getProperty (valueProperty, defaultDelay);
    const auto running = std::isnan (stored) ? defaultDelay
                                             : (float) juce::roundToInt (juce::jlimit ((float) range.getStart(),
                                                                                       (float) range.getEnd(),
                                                                                       stored));
    entry.setProperty (valueProperty, running, nullptr);
}
} // namespace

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

    delayParam->addListener (this);
}

TevorinTest::~TevorinTest()
{
    // Hosts let go of the plug-in on threads of their own, some holding the message-manager
    // lock. Nothing still queued for this processor may reach it now, and nothing here waits
    // for the message thread to deliver anything.
    delayParam->removeListener (this);
    latencyReport.cancel();

    if (preparationNews != nullptr)
        preparationNews->announcement.cancel();
}

void TevorinTest::prepareToPlay (double sampleRate, int)
{
    preparedSampleRate = sampleRate;
    reportLatency();
    announcePreparationChange();
}

void TevorinTest::releaseResources()
{
    preparedSampleRate = 0.0;
    announcePreparationChange();
}

juce::ChangeBroadcaster& TevorinTest::preparationChanges()
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (preparationNews == nullptr)
    {
        preparationNews = std::make_unique<PreparationNews>();
        publishedPreparationNews = preparationNews.get();
    }

    return preparationNews->broadcaster;
}

void TevorinTest::announcePreparationChange()
{
    // Runs after the new rate is stored: a listener that subscribes meanwhile either gets
    // the message or, reading the rate after subscribing, already sees the new rate.
    if (auto* news = publishedPreparationNews.load())
        news->announcement.trigger();
}

void TevorinTest::parameterValueChanged (int, float)
{
    // Decided here rather than in the delay callback, which a change made off the message
    // thread only queues: by the time it runs, a restore or the editor may have set the
    // preset since, and the later of the two must win. Every writer of the preset index
    // (this, a restore, the editor) writes it after the delay, on its own thread.
    if (! applyingPreset)
        currentPreset = customPreset;

    if (juce::MessageManager::existsAndIsCurrentThread())
        reportLatency();
    else
        latencyReport.trigger();
}

void TevorinTest::reportLatency()
{
    // The host may prepare or restore on its own thread while the message thread reports a
    // change. Whoever sets the latency checks afterwards that neither figure moved under it,
    // so the one who sets it last sets the latency of the latest delay at the latest rate.
    for (;;)
    {
        const auto sampleRate = preparedSampleRate.load();

        if (! isUsableSampleRate (sampleRate))
            return;

        const auto milliseconds = delayParam->get();

        if (afterLatencyFiguresRead)
            afterLatencyFiguresRead();

        setLatencySamples (latencySamplesFor (milliseconds, sampleRate));

        // Exactly the rate it read: any other value, however close, is a newer preparation.
        if (std::equal_to<double>() (sampleRate, preparedSampleRate.load()) && milliseconds == delayParam->get())
            break;
    }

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
    xml->setAttribute (presetAttribute, presetText (currentPreset.load()));
    copyXmlToBinary (*xml, destData);
}

void TevorinTest::setStateInformation (const void* data, int sizeInBytes)
{
    if (sizeInBytes <= 0
        || ! quessel::xmlStateBlockIsSafeToRead (data, (size_t) sizeInBytes, maxStateElements))
        return;

    const auto xml = getXmlFromBinary (data, sizeInBytes);

    if (xml == nullptr || ! xml->hasTagName (parameters.state.getType()))
        return;

    removeTextElements (*xml);
    auto state = juce::ValueTree::fromXml (*xml);
    keepFirstOfRepeatedProperties (state);
    settleDelayEntry (state, *delayParam);

    const auto storedPreset = state.hasProperty (presetAttribute)
                                  ? sanitisedPreset (parseIndex (state.getProperty (presetAttribute).toString()))
                                  : customPreset;

    const bool onMessageThread = juce::MessageManager::existsAndIsCurrentThread();
    const auto delayBefore = delayParam->get();

    // A changed delay marks the preset as custom on this thread, inside this call; the
    // stored index then overrides it. The delay callback that a restore off the message
    // thread leaves queued only reports the latency.
    parameters.replaceState (state);
    currentPreset = storedPreset;

    const auto delayAfter = delayParam->get();

    if (onMessageThread || delayAfter == delayBefore)
        return;

    // That callback may come late, or never in a host that runs no message loop.
    reportLatency();
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new TevorinTest();
}
