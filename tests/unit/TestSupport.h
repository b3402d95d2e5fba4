#pragma once

#include <MessageLoop.h>
#include <TevorinTest.h>
#include <XmlStateBlock.h>

#include <gtest/gtest.h>

namespace testsupport
{

using support::runPendingMessages;

/** Counts what the processor announces to its host. */
struct AnnouncementCounter final : juce::AudioProcessorListener
{
    explicit AnnouncementCounter (juce::AudioProcessor& p) : processor (p) { processor.addListener (this); }
    ~AnnouncementCounter() override { processor.removeListener (this); }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override { ++parameterChanges; }

    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        if (details.latencyChanged)
            ++latencyAnnouncements;

        if (details.nonParameterStateChanged)
            ++projectChanges;
    }

    juce::AudioProcessor& processor;
    int latencyAnnouncements = 0;
    int parameterChanges = 0;
    int projectChanges = 0; // what the formats' wrappers pass on as "the project changed"
};

/** Sets the delay as a host does, through the normalised value. */
inline void setDelayFromHost (TevorinTest& processor, int milliseconds)
{
    processor.delayParam->setValueNotifyingHost (processor.delayParam->convertTo0to1 ((float) milliseconds));
}

inline juce::MemoryBlock savedState (TevorinTest& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

/** A state block in the framework's XML-in-bytes form around any text. */
inline juce::MemoryBlock xmlBlock (const juce::String& xmlText)
{
    return support::xmlStateBlock (xmlText.toStdString());
}

inline void restore (TevorinTest& processor, const juce::MemoryBlock& block)
{
    processor.setStateInformation (block.getData(), (int) block.getSize());
}

} // namespace testsupport
