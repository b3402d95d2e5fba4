#include "EditorHarness.h"

#include <functional>
#include <random>
#include <thread>
#include <utility>

using namespace testsupport;

namespace
{
juce::MemoryBlock stateBlock (int preset, const juce::String& delay)
{
    return xmlBlock ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Parameters preset=\"" + juce::String (preset)
                     + "\"><PARAM id=\"customDelayMS\" value=\"" + delay + "\"/></Parameters>");
}

void onHostThread (const std::function<void()>& work)
{
    std::thread host (work);
    host.join();
}

/** Runs work on other threads while this, the message thread, keeps delivering. */
void whileTheMessageThreadRuns (std::vector<std::function<void()>> work)
{
    std::atomic<int> running { (int) work.size() };
    std::vector<std::thread> threads;

    for (auto& w : work)
        threads.emplace_back ([&running, w]
                              {
                                  w();
                                  --running;
                              });

    while (running > 0)
        runPendingMessages();

    for (auto& t : threads)
        t.join();

    runPendingMessages();
}

/** Delay, preset and latency agree, and the saved state brings back exactly them. */
void expectConsistent (TevorinTest& processor, int delay, int preset, double sampleRate = 48000.0)
{
    EXPECT_EQ (processor.delayParam->get(), delay);
    EXPECT_EQ (processor.currentPreset, preset);
    EXPECT_EQ (processor.getLatencySamples(), TevorinTest::latencySamplesFor (delay, sampleRate));

    const auto saved = savedState (processor);
    EXPECT_EQ (savedState (processor), saved);

    TevorinTest copy;
    restore (copy, saved);
    EXPECT_EQ (copy.delayParam->get(), delay);
    EXPECT_EQ (copy.currentPreset, preset);
    EXPECT_EQ (savedState (copy), saved);
}

class Threading : public testing::Test
{
protected:
    void SetUp() override
    {
        SettingsManager::getSettingsFile().deleteRecursively();
        processor.prepareToPlay (48000.0, 512);
    }

    TevorinTest processor;
};

// ---------------------------------------------------------------- preset bookkeeping

struct Step
{
    enum Kind { restoreState, hostChange } kind;
    int preset;
    juce::String delay;
};

struct OrderCase
{
    const char* what;
    std::vector<Step> steps;
    int delay, preset;
};

// Each step comes from a host thread before the message loop delivers anything; whatever
// is queued behind them, the last step decides.
TEST_F (Threading, TheLastRestoreOrHostChangeFromAHostThreadWins)
{
    const OrderCase cases[] {
        { "second restore keeps the delay", { { Step::restoreState, 1, "300" }, { Step::restoreState, 4, "300" } }, 300, 4 },
        { "second restore names a preset", { { Step::restoreState, 4, "300" }, { Step::restoreState, 1, "300" } }, 300, 1 },
        { "three restores", { { Step::restoreState, 1, "300" }, { Step::restoreState, 2, "40" }, { Step::restoreState, 3, "40" } }, 40, 3 },
        { "value that notifies without a new whole number", { { Step::hostChange, 0, "300" }, { Step::restoreState, 2, "300.4" } }, 300, 2 },
        { "restore, then a host change", { { Step::restoreState, 2, "40" }, { Step::hostChange, 0, "50" } }, 50, 4 },
        { "host change, then a restore", { { Step::hostChange, 0, "50" }, { Step::restoreState, 2, "40" } }, 40, 2 },
        { "host change to the restored value", { { Step::restoreState, 2, "40" }, { Step::hostChange, 0, "40" } }, 40, 4 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        TevorinTest p;
        p.prepareToPlay (48000.0, 512);

        for (const auto& step : c.steps)
            onHostThread ([&]
                          {
                              if (step.kind == Step::restoreState)
                                  restore (p, stateBlock (step.preset, step.delay));
                              else
                                  setDelayFromHost (p, step.delay.getIntValue());
                          });

        // A host that runs no message loop already sees the result...
        EXPECT_EQ (p.delayParam->get(), c.delay);
        EXPECT_EQ (p.currentPreset, c.preset);

        // ...and what the loop delivers later changes none of it.
        runPendingMessages();
        expectConsistent (p, c.delay, c.preset);
    }
}

TEST_F (Threading, PresetPickedInTheEditorBeforeTheQueuedCallbackArrivesStays)
{
    OpenEditor editor (processor);

    onHostThread ([&] { restore (processor, stateBlock (1, "300")); });
    editor.presetBox().setSelectedItemIndex (2, juce::sendNotificationSync);
    runPendingMessages();

    expectConsistent (processor, 40, 2);
    EXPECT_EQ (editor.presetBox().getText(), "Kelvaro Drum Kits Standard");
    EXPECT_EQ (editor.slider().getValue(), 40.0);
}

// The selector tells of a pick asynchronously, behind whatever the host's threads queued
// for the editor's display before it: the pick is still the user's last word.
TEST_F (Threading, PresetPickedBehindAQueuedChangeFromAHostThreadIsApplied)
{
    const struct
    {
        const char* what;
        std::function<void (TevorinTest&)> fromHost;
    } cases[] {
        { "a host change", [] (TevorinTest& p) { setDelayFromHost (p, 77); } },
        { "a restore", [] (TevorinTest& p) { restore (p, stateBlock (1, "300")); } },
        { "a restore that keeps the delay", [] (TevorinTest& p) { restore (p, stateBlock (3, "1000")); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        TevorinTest p;
        p.prepareToPlay (48000.0, 512);
        OpenEditor editor (p);
        AnnouncementCounter counter (p);

        onHostThread ([&] { c.fromHost (p); });
        editor.presetBox().setSelectedItemIndex (2, juce::sendNotificationAsync);
        runPendingMessages();

        expectConsistent (p, 40, 2);
        EXPECT_EQ (editor.presetBox().getText(), "Kelvaro Drum Kits Standard");
        EXPECT_EQ (editor.slider().getValue(), 40.0);
        EXPECT_EQ (counter.projectChanges, 1);
    }
}

// A host may announce a burst of changes from its threads before the message thread runs:
// they make one report, not one queued message each.
TEST_F (Threading, ChangesQueuedBeforeTheMessageThreadRunsMakeOneReport)
{
    const auto announcementsOfOneReport = [&]
    {
        AnnouncementCounter counter (processor);
        onHostThread ([&] { setDelayFromHost (processor, 5); });
        runPendingMessages();
        return counter.latencyAnnouncements;
    }();
    ASSERT_GT (announcementsOfOneReport, 0);

    AnnouncementCounter counter (processor);

    std::vector<std::thread> hosts;

    for (int thread = 0; thread < 4; ++thread)
        hosts.emplace_back ([this, thread]
                            {
                                for (int ms = 0; ms < 250; ++ms)
                                    setDelayFromHost (processor, thread * 250 + ms);
                            });

    for (auto& host : hosts)
        host.join();

    EXPECT_EQ (counter.latencyAnnouncements, 0);
    runPendingMessages();

    EXPECT_EQ (counter.latencyAnnouncements, announcementsOfOneReport);
    EXPECT_EQ (processor.getLatencySamples(), TevorinTest::latencySamplesFor (processor.delayParam->get(), 48000.0));
}

TEST_F (Threading, RestoreFromAnotherThreadKeepsTheStoredPresetAndReportsAtOnce)
{
    onHostThread ([&] { restore (processor, stateBlock (2, "40")); });

    // A host that runs no message loop already sees the restored figures.
    EXPECT_EQ (processor.currentPreset, 2);
    EXPECT_EQ (processor.getLatencySamples(), 1920);

    runPendingMessages();
    expectConsistent (processor, 40, 2);

    // The queued callback is spent: the next change is an ordinary custom one.
    setDelayFromHost (processor, 50);
    expectConsistent (processor, 50, TevorinTest::customPreset);
}

// ---------------------------------------------------------------- concurrent callers

struct LandingCase
{
    const char* what;
    std::function<void (TevorinTest&)> landing;
    int delay, preset;
    double sampleRate;
    int samples;
};

// A preparation or a host change lands on a host thread after the latency's figures were
// read and before the latency is set from them: what is left is the latency of the latest
// delay at the latest rate, at once, for a host that runs no message loop too.
TEST_F (Threading, WhatLandsWhileTheLatencyIsBeingSetWins)
{
    const LandingCase cases[] {
        { "preparation at another rate", [] (TevorinTest& p) { p.prepareToPlay (44100.0, 512); }, 1000, 0, 44100.0, 44100 },
        { "host change of the delay", [] (TevorinTest& p) { setDelayFromHost (p, 40); }, 40, TevorinTest::customPreset, 48000.0, 1920 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        TevorinTest p;
        bool landed = false;

        // The landing's own latency report passes through here too: it lands once.
        p.afterLatencyFiguresRead = [&]
        {
            if (! std::exchange (landed, true))
                onHostThread ([&] { c.landing (p); });
        };

        p.prepareToPlay (48000.0, 512);
        p.afterLatencyFiguresRead = nullptr;

        ASSERT_TRUE (landed);
        EXPECT_EQ (p.getLatencySamples(), c.samples);

        runPendingMessages();
        expectConsistent (p, c.delay, c.preset, c.sampleRate);
    }
}

TEST_F (Threading, HostChangeFromAnotherThreadReachesTheLatencyThroughTheMessageThread)
{
    onHostThread ([&] { setDelayFromHost (processor, 20); });
    runPendingMessages();

    expectConsistent (processor, 20, TevorinTest::customPreset);
}

TEST_F (Threading, HostChangesFromTheAudioAndAWorkerThreadWhileTheEditorIsOpen)
{
    OpenEditor editor (processor);

    whileTheMessageThreadRuns ({ [&]
                                 {
                                     std::mt19937 random (1);
                                     juce::AudioBuffer<float> buffer (2, 64);
                                     buffer.clear();
                                     juce::MidiBuffer midi;

                                     for (int i = 0; i < 2000; ++i)
                                     {
                                         setDelayFromHost (processor, (int) (random() % 1001));
                                         processor.processBlock (buffer, midi);
                                     }
                                 },
                                 [&]
                                 {
                                     std::mt19937 random (2);

                                     for (int i = 0; i < 2000; ++i)
                                         setDelayFromHost (processor, (int) (random() % 1001));
                                 } });

    onHostThread ([&] { setDelayFromHost (processor, 123); });
    runPendingMessages();

    expectConsistent (processor, 123, TevorinTest::customPreset);
    EXPECT_EQ (editor.slider().getValue(), 123.0);
    EXPECT_EQ (editor.presetBox().getText(), "User Setting");
}

TEST_F (Threading, RestoresFromAWorkerThreadWhileTheEditorIsOpen)
{
    OpenEditor editor (processor);
    const juce::MemoryBlock states[] { stateBlock (0, "1000"), stateBlock (1, "300"), stateBlock (2, "40"),
                                       stateBlock (3, "120"), stateBlock (4, "555") };

    whileTheMessageThreadRuns ({ [&]
                                 {
                                     for (int i = 0; i < 1000; ++i)
                                         restore (processor, states[i % 5]);

                                     restore (processor, states[3]);
                                 },
                                 [&]
                                 {
                                     // Saves of a host's autosave, on its own thread, in between.
                                     for (int i = 0; i < 300; ++i)
                                         savedState (processor);
                                 } });

    expectConsistent (processor, 120, 3);
    EXPECT_EQ (editor.slider().getValue(), 120.0);
}

TEST_F (Threading, PreparingAndReleasingOffTheMessageThread)
{
    OpenEditor editor (processor);

    whileTheMessageThreadRuns ({ [&]
                                 {
                                     for (int i = 0; i < 1000; ++i)
                                     {
                                         processor.prepareToPlay (i % 2 == 0 ? 44100.0 : 96000.0, 512);
                                         processor.releaseResources();
                                     }
                                 },
                                 [&]
                                 {
                                     for (int i = 0; i < 1000; ++i)
                                         setDelayFromHost (processor, i);
                                 } });

    onHostThread ([&] { processor.prepareToPlay (44100.0, 512); });
    expectConsistent (processor, 999, TevorinTest::customPreset, 44100.0);

    onHostThread ([&] { setDelayFromHost (processor, 10); });
    runPendingMessages();
    expectConsistent (processor, 10, TevorinTest::customPreset, 44100.0);
}

TEST_F (Threading, HostMayDestroyItOnItsOwnThreadWithChangesStillQueued)
{
    for (int i = 0; i < 300; ++i)
    {
        auto doomed = std::make_unique<TevorinTest>();
        doomed->prepareToPlay (48000.0, 512);
        std::atomic<bool> released { false };

        std::thread host ([&]
                          {
                              if (i % 2 == 0)
                                  setDelayFromHost (*doomed, i % 1000);
                              else
                                  restore (*doomed, stateBlock (i % 5, juce::String (i)));

                              // As the wrappers do: the framework's own timers and updaters
                              // are not ours to cancel, and stay still under the lock.
                              const juce::MessageManagerLock lock;
                              doomed.reset();
                              released = true;
                          });

        // The message thread keeps delivering while the host lets go of the plug-in.
        while (! released)
            runPendingMessages();

        host.join();
    }

    runPendingMessages();
}
} // namespace

// The wrappers take the message-manager lock on the message thread too (a view removed, an
// instance destroyed there). Such a lock must give back all it took: another thread can take
// the same lock afterwards, and no mutex is left to be destroyed while locked.
TEST (MessageManagerLock, TakenOnTheMessageThreadIsReleasedAgain)
{
    const juce::MessageManager::Lock lock;
    lock.enter();
    lock.exit();

    std::atomic<int> takenElsewhere { -1 };
    std::thread other ([&]
                       {
                           const auto taken = lock.tryEnter();

                           if (taken)
                               lock.exit();

                           takenElsewhere = taken ? 1 : 0;
                       });

    while (takenElsewhere < 0)
        runPendingMessages();

    other.join();
    EXPECT_EQ (takenElsewhere, 1);

    {
        const juce::MessageManagerLock onTheMessageThread;
    }
}
