/*
 * Drives the processor as a host would and checks what it reports back: latency, parameter, bus
 * layouts, and audio that must pass through unchanged. The delay parameter, in milliseconds, and
 * the prepared sample rate together give the latency in samples. That figure is worked out on
 * preparation, and on a parameter change only while the processor is prepared with a usable rate.
 * A change at any other time still marks the preset as custom, and its latency follows at the next
 * preparation. The later tests cover the limits on the audio callback: no allocation, no altered
 * sample and no lasting change to the floating-point mode.
 */
#include "AllocationCounter.h"
#include "TestSupport.h"

#include <cmath>
#include <cstring>
#include <random>
#include <thread>
#include <string>

#include <xmmintrin.h>

using namespace testsupport;

namespace
{
// One row of the latency table. The expected count is milliseconds times rate divided by 1000,
// with the fraction dropped: 333 ms at 88200 Hz is 29370.6, so 29370.
struct LatencyCase
{
    int milliseconds;
    double sampleRate;
    int expectedSamples;
};

// Holds no state of its own; it only lets both tests below run over the same table, so preparing
// after a change and changing after preparation must agree.
class LatencyRule : public testing::TestWithParam<LatencyCase>
{
};

TEST_P (LatencyRule, PreparationReportsTheDelayInSamples)
{
    const auto [milliseconds, sampleRate, expected] = GetParam();
    TevorinTest processor;
    setDelayFromHost (processor, milliseconds);

    processor.prepareToPlay (sampleRate, 512);

    EXPECT_EQ (processor.getLatencySamples(), expected);
}

TEST_P (LatencyRule, ParameterChangeWhilePreparedReportsTheDelayInSamples)
{
    const auto [milliseconds, sampleRate, expected] = GetParam();
    TevorinTest processor;
    processor.prepareToPlay (sampleRate, 512);

    // Moves to a neighbouring value first, so that the second call is a real change even where the
    // target equals the default of 1000. The modulo keeps the detour in range: for 1000 it is 1001
    // % 1001 = 0.
    setDelayFromHost (processor, (milliseconds + 1) % 1001);
    setDelayFromHost (processor, milliseconds);

    EXPECT_EQ (processor.getLatencySamples(), expected);
}

// Whole-number products must not lose a sample (9 ms at 48 kHz is 432, not 431);
// fractional ones are truncated, not rounded.
INSTANTIATE_TEST_SUITE_P (Table,
                          LatencyRule,
                          testing::Values (LatencyCase { 300, 44100.0, 13230 },
                                           LatencyCase { 1000, 48000.0, 48000 },
                                           LatencyCase { 0, 48000.0, 0 },
                                           LatencyCase { 1, 44100.0, 44 },
                                           LatencyCase { 9, 48000.0, 432 },
                                           LatencyCase { 350, 44100.0, 15435 },
                                           LatencyCase { 700, 22050.0, 15435 },
                                           LatencyCase { 7, 44100.0, 308 },
                                           LatencyCase { 1000, 192000.0, 192000 },
                                           LatencyCase { 333, 88200.0, 29370 },
                                           LatencyCase { 1, 11025.0, 11 }),
                          [] (const testing::TestParamInfo<LatencyCase>& testCase)
                          {
                              // GoogleTest allows only letters, digits and underscores in these
                              // names, and they must be unique. The cast drops the decimal point,
                              // giving for example ms9_at_48000.
                              return "ms" + std::to_string (testCase.param.milliseconds) + "_at_"
                                     + std::to_string ((int) testCase.param.sampleRate);
                          });

TEST (Processor, NewInstanceReportsNoLatencyUntilPreparedThenTheDefault)
{
    TevorinTest processor;

    // The delay already stands at 1000 ms here, but without a sample rate it cannot be turned into
    // samples, so the latency stays 0.
    EXPECT_EQ (processor.getLatencySamples(), 0);
    EXPECT_EQ (processor.currentPreset, 0);
    EXPECT_EQ (processor.delayParam->get(), 1000);
    EXPECT_EQ (processor.getName(), "Tevorin");

    processor.prepareToPlay (48000.0, 512);
    EXPECT_EQ (processor.getLatencySamples(), 48000);
}

TEST (Processor, ChangeBeforePreparationMarksCustomAndWaitsForThePreparation)
{
    TevorinTest processor;
    setDelayFromHost (processor, 250);

    // The preset switches at once, while the latency needs the rate: 250 ms at 48 kHz gives 12000
    // only after the preparation.
    EXPECT_EQ (processor.currentPreset, TevorinTest::customPreset);
    EXPECT_EQ (processor.getLatencySamples(), 0);

    processor.prepareToPlay (48000.0, 512);
    EXPECT_EQ (processor.getLatencySamples(), 12000);
}

TEST (Processor, EveryPreparationAnnouncesTheLatencyEvenWhenUnchanged)
{
    TevorinTest processor;
    AnnouncementCounter counter (processor);

    processor.prepareToPlay (48000.0, 512);
    // The first preparation may announce more than once, since the latency changes as well, so
    // only a minimum is checked. The second must add exactly one. JUCE's setLatencySamples stays
    // silent for an unchanged value, so the processor has to announce by itself.
    const auto afterFirst = counter.latencyAnnouncements;
    processor.prepareToPlay (48000.0, 512);

    EXPECT_GE (afterFirst, 1);
    EXPECT_EQ (counter.latencyAnnouncements, afterFirst + 1);
}

TEST (Processor, UnusableSampleRatesAreStoredAndComputeNothing)
{
    for (const double badRate : { 0.0, -44100.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity() })
    {
        SCOPED_TRACE (badRate);
        TevorinTest processor;
        processor.prepareToPlay (44100.0, 512);
        // Attached after the good preparation, so that its announcement is not counted.
        AnnouncementCounter counter (processor);

        processor.prepareToPlay (badRate, 512);
        // With an unusable rate this change must leave the latency at the 44100 samples from the
        // good preparation, and announce nothing. The preset still turns custom, and the 10 ms
        // take effect at the next usable rate: 10 * 48 = 480.
        setDelayFromHost (processor, 10);

        EXPECT_EQ (processor.getLatencySamples(), 44100);
        EXPECT_EQ (counter.latencyAnnouncements, 0);
        EXPECT_EQ (processor.currentPreset, TevorinTest::customPreset);

        processor.prepareToPlay (48000.0, 512);
        EXPECT_EQ (processor.getLatencySamples(), 480);
    }
}

TEST (Processor, AbsurdlyHighSampleRateSaturatesInsteadOfOverflowing)
{
    TevorinTest processor;
    // The default 1000 ms would be 1e12 samples, far above the largest int. Converting such a
    // double to int is undefined in C++, so the value has to be limited before the cast.
    processor.prepareToPlay (1.0e12, 512);
    EXPECT_EQ (processor.getLatencySamples(), std::numeric_limits<int>::max());
}

TEST (Processor, NoNormalisedValueAHostSendsLeavesTheDelayRange)
{
    // Raw bits, as a host may send them: NaNs with and without payloads and signs, the
    // infinities, and the ends of the range for comparison.
    const struct
    {
        juce::uint32 bits;
        int delay;
    } cases[] { { 0x7fc00001, 0 }, { 0x7fc00000, 0 }, { 0xffc00000, 0 }, { 0x7f800001, 0 }, { 0x7fffffff, 0 },
                { 0xffffffff, 0 }, { 0x7fa00000, 0 }, { 0x7f800000, 1000 }, { 0xff800000, 0 }, { 0x3f800000, 1000 },
                { 0x00000000, 0 }, { 0x3f000000, 500 } };

    for (const auto& c : cases)
    {
        TevorinTest processor;
        processor.prepareToPlay (48000.0, 512);
        // Starts away from both ends of the range. Otherwise a case expecting 1000 would pass on
        // the untouched default.
        setDelayFromHost (processor, 123);

        float value;
        // Copies the bit pattern as it stands; assigning the integer would convert its numeric
        // value instead.
        std::memcpy (&value, &c.bits, sizeof value);
        processor.delayParam->setValueNotifyingHost (value);
        runPendingMessages();

        const auto bits = juce::String::toHexString ((juce::int64) c.bits);
        EXPECT_EQ (processor.delayParam->get(), c.delay) << bits;
        // At 48 kHz each millisecond is 48 samples, so 500 ms must report 24000. Parameter,
        // latency and saved state have to agree, or a reloaded session would differ from the
        // running one.
        EXPECT_EQ (processor.getLatencySamples(), c.delay * 48) << bits;

        // The temporaries from savedState live until the end of the full statement, so the data
        // pointer is still valid while the XML is read.
        const auto xml = juce::AudioProcessor::getXmlFromBinary (savedState (processor).getData(), (int) savedState (processor).getSize());
        ASSERT_NE (xml, nullptr);
        EXPECT_EQ (xml->getChildByAttribute ("id", TevorinTest::delayParamID)->getDoubleAttribute ("value"), c.delay) << bits;
    }
}

TEST (Processor, TypedDelaysPastTheRangeGiveItsEnd)
{
    // What a host's text entry reaches through every format: the parameter's own reading.
    // Numbers past 32 bits used to wrap ("2147483648" gave 0 ms, "4294967596" 300 ms).
    const struct
    {
        const char* text;
        int delay;
    } cases[] { { "300", 300 }, { "  40", 40 }, { "+120", 120 }, { "120.9", 120 }, { "1000", 1000 }, { "1001", 1000 },
                { "2147483647", 1000 }, { "2147483648", 1000 }, { "4294967596", 1000 }, { "99999999999999999999999", 1000 },
                { "-1", 0 }, { "-2147483649", 0 }, { "-4294967296", 0 }, { "-99999999999999999999999", 0 },
                // No number at all: the framework's reading gives 0.
                { "", 0 }, { "abc", 0 }, { "-", 0 }, { "ms", 0 }, { "\xef\xbc\x95", 0 } };

    TevorinTest processor;
    const juce::AudioProcessorParameter& parameter = *processor.delayParam;

    for (const auto& c : cases)
    {
        // The text becomes a normalised value, then milliseconds again. Rounding here only removes
        // the float error of that round trip. It does not hide how the text was read: "120.9" must
        // already have been cut to 120, because rounding would have given 121.
        const auto normalised = parameter.getValueForText (juce::String::fromUTF8 (c.text));
        EXPECT_EQ (juce::roundToInt (processor.delayParam->convertFrom0to1 (normalised)), c.delay) << c.text;
    }
}

TEST (Processor, ReleaseKeepsTheLastLatencyAndLaterChangesWaitForThePreparation)
{
    TevorinTest processor;
    processor.prepareToPlay (48000.0, 512);
    processor.releaseResources();

    // Releasing must not reset the latency to 0; the last reported value stands until the next
    // preparation.
    EXPECT_EQ (processor.getLatencySamples(), 48000);

    setDelayFromHost (processor, 100);
    // After release a change counts as unprepared: the preset turns custom, but the 100 ms become
    // samples only at the next preparation, where 44100 Hz gives 4410.
    EXPECT_EQ (processor.getLatencySamples(), 48000);
    EXPECT_EQ (processor.currentPreset, TevorinTest::customPreset);

    processor.prepareToPlay (44100.0, 512);
    EXPECT_EQ (processor.getLatencySamples(), 4410);
}

TEST (Processor, AnswersTheHostAsAnEffectWithOneUnnamedProgram)
{
    TevorinTest processor;

    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_FALSE (processor.isMidiEffect());
    EXPECT_EQ (processor.getTailLengthSeconds(), 0.0);
    EXPECT_TRUE (processor.hasEditor());
    // One program rather than none, because some hosts do not cope with a count of zero.
    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_EQ (processor.getProgramName (0), "Untitled");
    EXPECT_FALSE (processor.supportsDoublePrecisionProcessing());
    // Without a bypass parameter, JUCE's wrappers call processBlockBypassed while the plug-in is
    // bypassed, so that path has to pass audio through as well.
    EXPECT_EQ (processor.getBypassParameter(), nullptr);

    ASSERT_EQ (processor.getBusCount (true), 1);
    ASSERT_EQ (processor.getBusCount (false), 1);
    EXPECT_EQ (processor.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (processor.getMainBusNumInputChannels(), 2);
    EXPECT_EQ (processor.getMainBusNumOutputChannels(), 2);
}

TEST (Processor, HasTheOneNonAutomatableDelayParameter)
{
    TevorinTest processor;
    const auto& parameters = processor.getParameters();

    // Stops the test here if the count is wrong, as the next line reads the first element.
    ASSERT_EQ (parameters.size(), 1);
    auto* delay = dynamic_cast<juce::AudioParameterInt*> (parameters[0]);
    ASSERT_NE (delay, nullptr);
    EXPECT_EQ (delay, processor.delayParam);
    // What the host sees, through the base interface.
    const juce::AudioProcessorParameter& asHostSeesIt = *delay;
    // Saved states find the parameter by this ID, so a renamed one would no longer pick up the
    // value in existing sessions.
    EXPECT_EQ (delay->getParameterID(), "customDelayMS");
    EXPECT_EQ (delay->getVersionHint(), 102);
    EXPECT_EQ (delay->getName (100), "Custom Delay (ms)");
    EXPECT_EQ (delay->getRange().getStart(), 0);
    EXPECT_EQ (delay->getRange().getEnd(), 1000);
    EXPECT_EQ (delay->convertFrom0to1 (asHostSeesIt.getDefaultValue()), 1000.0f);
    EXPECT_FALSE (asHostSeesIt.isAutomatable());
    EXPECT_FALSE (asHostSeesIt.isDiscrete());
    // The range 0 to 1000 includes both ends, hence 1001 steps, although the parameter does not
    // call itself discrete.
    EXPECT_EQ (asHostSeesIt.getNumSteps(), 1001);
    EXPECT_EQ (asHostSeesIt.getLabel(), "");
    EXPECT_EQ (asHostSeesIt.getText (delay->convertTo0to1 (250.0f), 100), "250");
}

struct LayoutCase
{
    const char* name;
    juce::AudioChannelSet input, output;
    bool accepted;
};

TEST (Processor, AcceptsOnlyMonoToMonoAndStereoToStereo)
{
    using Set = juce::AudioChannelSet;
    // Equal input and output are not enough: LCR and 5.1 match on both sides and are still
    // refused.
    const LayoutCase cases[] { { "mono/mono", Set::mono(), Set::mono(), true },
                               { "stereo/stereo", Set::stereo(), Set::stereo(), true },
                               { "stereo/mono", Set::stereo(), Set::mono(), false },
                               { "mono/stereo", Set::mono(), Set::stereo(), false },
                               { "disabled/stereo", Set::disabled(), Set::stereo(), false },
                               { "stereo/disabled", Set::stereo(), Set::disabled(), false },
                               { "LCR/LCR", Set::createLCR(), Set::createLCR(), false },
                               { "5.1/5.1", Set::create5point1(), Set::create5point1(), false } };

    TevorinTest processor;

    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.input);
        layout.outputBuses.add (c.output);
        EXPECT_EQ (processor.checkBusesLayoutSupported (layout), c.accepted) << c.name;
    }

    // Unlike the disabled cases above, the bus lists themselves are empty here, so there is no
    // first bus to read.
    juce::AudioProcessor::BusesLayout noBuses;
    EXPECT_FALSE (processor.checkBusesLayoutSupported (noBuses));
}

// Bypassed too: the plug-in delays no audio, so the latency it reports holds for the
// bypassed path as it is, and the host's compensation stays as it was.
TEST (Processor, AudioLeavesBitForBitAsItCameForAnyBlockLengthBypassedOrNot)
{
    TevorinTest processor;
    processor.prepareToPlay (44100.0, 4096);
    // The fixed seed gives the same samples on every run, so a failure can be repeated.
    std::mt19937 random (7);

    for (const bool bypassed : { false, true })
    {
        for (const int channels : { 1, 2 })
        {
            for (const int length : { 0, 1, 2, 63, 512, 4096 })
            {
                juce::AudioBuffer<float> buffer (channels, length);

                for (int c = 0; c < channels; ++c)
                    for (int i = 0; i < length; ++i)
                    {
                        // Any bit pattern, denormals and NaN payloads included.
                        const auto bits = (juce::uint32) random();
                        std::memcpy (buffer.getWritePointer (c) + i, &bits, sizeof (bits));
                    }

                juce::AudioBuffer<float> original (buffer);
                juce::MidiBuffer midi;
                // One event goes in with each block, even the empty one, to show that the MIDI
                // buffer is neither cleared nor added to.
                midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.5f), 0);
                juce::AudioProcessor& asHostSeesIt = processor;

                if (bypassed)
                    asHostSeesIt.processBlockBypassed (buffer, midi);
                else
                    asHostSeesIt.processBlock (buffer, midi);

                // Compares bytes, because a float comparison would fail on NaN, which never equals
                // itself, and would miss a change from -0 to +0.
                for (int c = 0; c < channels; ++c)
                    EXPECT_EQ (std::memcmp (buffer.getReadPointer (c), original.getReadPointer (c), sizeof (float) * (size_t) length), 0)
                        << channels << " channels, " << length << " samples" << (bypassed ? ", bypassed" : "");
                EXPECT_EQ (midi.getNumEvents(), 1);
                EXPECT_EQ (processor.getLatencySamples(), 44100);
            }
        }
    }
}

// Hundreds of instances sit idle in a composer's template: while nothing changes, they keep
// none of the framework's timers, so no thread wakes for them. A change is copied into the
// parameter tree once, and then nothing runs again.
TEST (Processor, IdleInstancesStartNoTimer)
{
    // On Linux each thread of the process has a directory under /proc/self/task, and its comm file
    // holds the thread's name and a newline, hence the trim. The search covers the whole process,
    // so a single running timer in any instance is enough to be found. On a system without /proc
    // it finds nothing and returns false.
    const auto frameworkTimerThreadRuns = []
    {
        for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
            if (task.getChildFile ("comm").loadFileAsString().trim() == "JUCE Timer")
                return true;

        return false;
    };

    std::vector<std::unique_ptr<TevorinTest>> instances;

    for (int i = 0; i < 20; ++i)
    {
        instances.push_back (std::make_unique<TevorinTest>());
        instances.back()->prepareToPlay (48000.0, 512);
    }

    // The change comes from a second thread, as hosts may send it. Joining first and then running
    // the pending messages makes sure that the copy into the parameter tree is done before the
    // checks.
    std::thread ([&] { setDelayFromHost (*instances.front(), 300); }).join();
    runPendingMessages();

    EXPECT_FALSE (frameworkTimerThreadRuns());
    EXPECT_EQ (instances.front()->parameters.state.getChildWithProperty ("id", TevorinTest::delayParamID).getProperty ("value"), juce::var (300.0f));
}

TEST (Processor, AudioCallbackNeverAllocates)
{
    TevorinTest processor;
    processor.prepareToPlay (48000.0, 4096);
    juce::MidiBuffer midi;
    std::vector<juce::AudioBuffer<float>> buffers;

    for (const int length : { 0, 1, 512, 4096 })
        buffers.emplace_back (2, length);

    {
        // The counter sees allocations on this thread at all.
        const ScopedAllocationCounter probe;
        // The compiler may remove a matching new and delete altogether; the volatile pointer keeps
        // the allocation in place. The expected count of 1 also shows that the delete is not
        // counted.
        int* volatile allocated = new int (1);
        delete allocated;
        ASSERT_EQ (probe.count(), 1);
    }

    // Starts only after the processor is prepared and the buffers exist, so their own allocations
    // stay out of the count.
    const ScopedAllocationCounter allocations;

    for (auto& buffer : buffers)
        processor.processBlock (buffer, midi);

    EXPECT_EQ (allocations.count(), 0);
}

TEST (Processor, BlockProcessingRestoresTheCallersFloatingPointMode)
{
    TevorinTest processor;
    processor.prepareToPlay (48000.0, 64);
    juce::AudioBuffer<float> buffer (2, 64);
    buffer.clear();
    juce::MidiBuffer midi;

    const auto saved = _mm_getcsr();

    // In the SSE control register, 0x8000 is flush-to-zero and 0x0040 is denormals-are-zero. The
    // three modes have both off, both on, and only the second on, so a callback that restores a
    // fixed setting instead of the caller's fails at least one of them.
    for (const unsigned int mode : { saved & ~0x8040u, saved | 0x8040u, (saved & ~0x8040u) | 0x0040u })
    {
        _mm_setcsr (mode);
        processor.processBlock (buffer, midi);
        // Reads the mode, then puts the test's own back before the check, so that GoogleTest does
        // not run under the altered mode. The register also holds sticky exception flags, so the
        // exact comparison would notice a flag raised by the callback too.
        const auto after = _mm_getcsr();
        _mm_setcsr (saved);
        EXPECT_EQ (after, mode);
    }
}

TEST (Processor, DoublePrecisionBlockIsLeftAlone)
{
    TevorinTest processor;
    juce::AudioBuffer<double> buffer (2, 16);
    buffer.clear();
    buffer.setSample (0, 3, 0.25);
    juce::MidiBuffer midi;

    // The buffer type selects the double overload. The processor is not prepared and does not
    // claim double support, yet the call must leave the samples alone. 0.25 is exact in binary, so
    // it can be compared directly.
    processor.processBlock (buffer, midi);

    EXPECT_EQ (buffer.getSample (0, 3), 0.25);
}
} // namespace
