/*
 * Drives a real plug-in editor with synthetic mouse and key events and checks what reaches the
 * processor, the host, the screen and the settings file. Most tests share a fixture that deletes
 * the settings file and prepares a fresh processor at 48 kHz, then open an editor on it. Editor
 * updates, host announcements and menus travel through the message loop, so a test acts, runs the
 * pending messages and only then looks. Where a test counts announcements, it attaches the counter
 * after opening the editor. Colours are read from snapshots at scale 1, where image pixels equal
 * editor coordinates.
 */
#include "EditorHarness.h"

#include <functional>
#include <limits>
#include <thread>
#include <tevorin_facts.h>

using namespace testsupport;

namespace
{
// Opens the preset list with a click, moves to the item with the keys and picks it.
// The list opens on the item shown, or on none for the custom text.
void pickPreset (OpenEditor& editor, int index)
{
    // This is -1 while the custom text is shown, as no item is selected then. The loop below then
    // sends one more key press: from -1 to item 1 takes two, the first landing on item 0.
    const auto shown = editor.presetBox().getSelectedItemIndex();
    // Only the down key is sent, so an item above the one shown cannot be reached. A failed
    // assertion leaves just this helper, and the calling test carries on.
    ASSERT_GE (index, shown);
    editor.click (editor.presetBox());
    runPendingMessages();

    // The menu is a desktop window of its own with its own peer, so the keys below go to that peer
    // and not to the editor's.
    auto* menu = openMenuWindow();
    ASSERT_NE (menu, nullptr);
    juce::Thread::sleep (300);

    for (int i = shown; i < index; ++i)
        menu->getPeer()->handleKeyPress (juce::KeyPress (juce::KeyPress::downKey));

    menu->getPeer()->handleKeyPress (juce::KeyPress (juce::KeyPress::returnKey));
    // The menu hands its result to the combo box through the message loop. Without this the caller
    // would look before the pick had taken effect.
    runPendingMessages();
}

juce::Colour pixel (const juce::Image& image, int x, int y) { return image.getPixelAt (x, y); }

// GoogleTest builds a new fixture for each test, so no delay, preset or theme is carried over from
// the test before.
class Editor : public testing::Test
{
protected:
    void SetUp() override
    {
        // The settings file is shared by all editors and outlives a test. With it gone, an editor
        // starts from the default theme unless the test stores one first.
        SettingsManager::getSettingsFile().deleteRecursively();
        // At 48 kHz one millisecond is 48 samples. The sample counts expected in the fixture's
        // tests rest on this, for example 40 ms * 48 = 1920.
        processor.prepareToPlay (48000.0, 512);
    }

    // Outlives the editors, which are locals of the test bodies: an editor calls back into its
    // processor when it closes.
    TevorinTest processor;
};

TEST_F (Editor, NewInstanceShowsTheFirstPresetAndTheDefaultDelay)
{
    OpenEditor editor (processor);

    EXPECT_EQ (editor.get().getWidth(), 600);
    EXPECT_EQ (editor.get().getHeight(), 600);
    EXPECT_FALSE (editor.get().isResizable());
    EXPECT_EQ (editor.presetBox().getText(), "Kelvaro Strings Lookahead");
    // Ids here are the item index plus one, because the framework keeps id 0 for "nothing
    // selected".
    EXPECT_EQ (editor.presetBox().getSelectedId(), 1);
    EXPECT_EQ (editor.slider().getValue(), 1000.0);
    EXPECT_EQ (editor.slider().getTextFromValue (1000.0), "1000");
}

TEST_F (Editor, PickingAPresetWritesItsDelayOnceAndReportsItsLatency)
{
    OpenEditor editor (processor);
    // Attached after the editor is open, so that the count covers the pick alone.
    AnnouncementCounter counter (processor);

    pickPreset (editor, 2);

    EXPECT_EQ (processor.delayParam->get(), 40);
    EXPECT_EQ (processor.currentPreset, 2);
    // One pick moves the parameter, the preset index, the slider and the latency, yet the host may
    // hear of just one parameter change.
    EXPECT_EQ (counter.parameterChanges, 1);
    EXPECT_EQ (processor.getLatencySamples(), 1920);
    EXPECT_EQ (editor.presetBox().getText(), "Kelvaro Drum Kits Standard");
    EXPECT_EQ (editor.slider().getValue(), 40.0);
    // The flag belongs to the time while a preset is being applied and has to be down again once
    // the pick is over.
    EXPECT_FALSE (processor.applyingPreset);
}

// One preset with its expected figures. The sample counts are delay * rate / 1000, written out
// instead of computed, so that an error in the formula cannot hide in the test as well.
struct PresetRow
{
    // Serves both as the item's index in the list and as the value expected in the processor's
    // currentPreset.
    int row;
    const char* name;
    int delay, samplesAt44100, samplesAt48000;
};

// The four delays are the product's reason to exist: each is checked as a figure, in the
// parameter and in the latency the host is told at both common rates.
TEST (EditorPresets, EachPresetSetsItsDelayAndItsLatencyAtEachRate)
{
    // Worked through for the second row: 300 ms at 44100 Hz is 300 * 44.1 = 13230 samples, and at
    // 48000 Hz it is 300 * 48 = 14400.
    const PresetRow rows[] { { 0, "Kelvaro Strings Lookahead", 1000, 44100, 48000 },
                             { 1, "Kelvaro Strings Short Mode", 300, 13230, 14400 },
                             { 2, "Kelvaro Drum Kits Standard", 40, 1764, 1920 },
                             { 3, "Kelvaro Drum Kits Lookahead", 120, 5292, 5760 } };

    for (const auto rate : { 44100.0, 48000.0 })
    {
        // Each rate gets its own processor, so no delay or preset from the first round can satisfy
        // the second.
        TevorinTest processor;
        processor.prepareToPlay (rate, 512);
        // No preset has 555 ms. Row 0 equals the default of 1000 ms, so without this its pick
        // would have nothing to change and would pass even if it wrote nothing.
        setDelayFromHost (processor, 555);
        OpenEditor editor (processor);

        for (const auto& r : rows)
        {
            // Selects in the box directly and calls its listeners before returning. The way
            // through the pop-up menu is covered by pickPreset.
            editor.presetBox().setSelectedItemIndex (r.row, juce::sendNotificationSync);
            runPendingMessages();

            EXPECT_EQ (processor.delayParam->get(), r.delay) << r.name;
            EXPECT_EQ (processor.currentPreset, r.row) << r.name;
            EXPECT_EQ (processor.getLatencySamples(), rate == 44100.0 ? r.samplesAt44100 : r.samplesAt48000) << r.name << " at " << rate;
            EXPECT_EQ (editor.presetBox().getText(), r.name);
        }
    }
}

TEST_F (Editor, PickingAPresetWithTheCurrentDelayOnlyChangesTheIndex)
{
    // The same delay as preset 1, but set by the host and not picked: the box therefore shows the
    // custom text, and the pick below has an index to change but no delay.
    setDelayFromHost (processor, 300);
    OpenEditor editor (processor);
    EXPECT_EQ (editor.presetBox().getText(), "User Setting");
    AnnouncementCounter counter (processor);

    pickPreset (editor, 1);

    EXPECT_EQ (processor.currentPreset, 1);
    // The parameter already holds 300, so writing it again would announce a change that did not
    // happen.
    EXPECT_EQ (counter.parameterChanges, 0);
    EXPECT_EQ (editor.presetBox().getText(), "Kelvaro Strings Short Mode");
}

// The delay is not automatable and the editor's edits carry no gesture: without being told,
// a host would close the project without asking and lose the edit. What the host does itself
// is no news to it.
TEST_F (Editor, EveryUserEditTellsTheHostItsProjectChangedAndNothingElseDoes)
{
    OpenEditor editor (processor);
    AnnouncementCounter counter (processor);

    // The steps run in order on one processor and build on each other. Typing 300 leaves the delay
    // of preset 1 with the custom text shown, so picking preset 1 next changes the index alone and
    // still counts as an edit. Reordering them changes what they test.
    const struct
    {
        const char* what;
        std::function<void()> act;
        // How often the host must be told in this step: once for an edit, however many mouse
        // events it took, and not at all for rejected text, an unchanged value or the host's own
        // doing.
        int projectChanges;
    } steps[] {
        { "a preset picked", [&] { pickPreset (editor, 2); }, 1 },
        { "a value typed", [&] { editor.typeIntoSliderBox ("300"); }, 1 },
        { "a preset whose delay runs already", [&] { pickPreset (editor, 1); }, 1 },
        { "a drag released", [&]
          {
              // Three events make up this edit, and the project change is expected once for the
              // whole gesture.
              editor.press (editor.sliderPoint (300.0));
              editor.dragTo (editor.sliderPoint (600.0));
              editor.release (editor.sliderPoint (600.0));
          }, 1 },
        { "a wheel step", [&] { editor.wheel (editor.sliderPoint (600.0), 0.5f); }, 1 },
        { "text that names no delay", [&] { editor.typeIntoSliderBox ("abc"); }, 0 },
        { "a value typed that runs already", [&] { editor.typeIntoSliderBox (juce::String (processor.delayParam->get())); }, 0 },
        { "the host restores a state", [&] { restore (processor, xmlBlock ("<Parameters preset=\"3\"><PARAM id=\"customDelayMS\" value=\"120\"/></Parameters>")); }, 0 },
        { "the host sets the delay", [&] { setDelayFromHost (processor, 77); }, 0 },
        { "the host sets the delay from its own thread", [&] { std::thread ([&] { setDelayFromHost (processor, 78); }).join(); }, 0 },
        { "the host prepares", [&] { processor.prepareToPlay (44100.0, 256); }, 0 },
    };

    for (const auto& step : steps)
    {
        // The counter is shared by all steps, so it starts from zero for each one.
        counter.projectChanges = 0;
        step.act();
        // Delivers announcements still queued by this step before the count is read. Left waiting,
        // they would be counted against the next step.
        runPendingMessages();
        EXPECT_EQ (counter.projectChanges, step.projectChanges) << step.what;
    }
}

// A host change that arrives while the user holds the slider or types into its box leaves the
// gesture to the user: the release or the return commits what the user chose, and a gesture
// given up shows the host's value.
TEST_F (Editor, HostChangesDuringAGestureLeaveItToTheUser)
{
    OpenEditor editor (processor);
    // Changes the delay as a host's own thread does. The join makes sure that the change is
    // complete, and the message run then delivers it to the editor while the gesture is still
    // open.
    const auto changeFromHost = [&] (int ms)
    {
        std::thread ([&] { setDelayFromHost (processor, ms); }).join();
        runPendingMessages();
    };

    editor.press (editor.sliderPoint (1000.0));
    editor.dragTo (editor.sliderPoint (500.0));
    // Read back instead of assumed to be 500: the track has whole pixels, so the value under the
    // pointer can lie a little beside it.
    const auto dragged = editor.slider().getValue();
    changeFromHost (77);
    // The host's 77 has been delivered by now, but the slider must not jump away from under the
    // pointer.
    EXPECT_EQ (editor.slider().getValue(), dragged);
    editor.release (editor.sliderPoint (500.0));
    runPendingMessages();
    // The release is the later decision, so the dragged value replaces the host's 77.
    EXPECT_EQ (processor.delayParam->get(), (int) dragged);
    EXPECT_EQ (editor.slider().getValue(), dragged);

    // Typing, a host change, then the key that ends the typing: return commits what was
    // typed, escape gives it up and shows the host's value.
    const struct
    {
        const char* typed;
        // The delay is what the parameter, the slider and its text must agree on at the end: the
        // typed 250 after return, but the host's 79 after escape, where the typed 640 is dropped.
        int fromHost, endingKey, delay;
    } typings[] {
        { "250", 78, juce::KeyPress::returnKey, 250 },
        { "640", 79, juce::KeyPress::escapeKey, 79 },
    };

    for (const auto& t : typings)
    {
        // The slider's first child is its value box. typeIntoSliderBox cannot be used here, since
        // it presses return itself and leaves no gap for the host's change.
        editor.click (*editor.slider().getChildComponent (0));
        runPendingMessages();

        for (auto c : juce::String (t.typed))
            editor.key (juce::KeyPress (c, {}, c));

        // Falls between the last typed character and the ending key, while the box is still open.
        changeFromHost (t.fromHost);
        editor.key (juce::KeyPress (t.endingKey));
        runPendingMessages();
        EXPECT_EQ (processor.delayParam->get(), t.delay) << t.typed;
        EXPECT_EQ (editor.slider().getValue(), (double) t.delay) << t.typed;
        EXPECT_EQ (editor.slider().getTextFromValue (editor.slider().getValue()), juce::String (t.delay)) << t.typed;
    }
}

TEST_F (Editor, DragWritesOnceOnReleaseAndShowsTheCustomText)
{
    OpenEditor editor (processor);
    AnnouncementCounter counter (processor);

    editor.press (editor.sliderPoint (1000.0));
    for (const auto value : { 900.0, 700.0, 500.0 })
        editor.dragTo (editor.sliderPoint (value));

    // Three drag steps have moved the slider, but the parameter and the host see nothing until the
    // button is let go.
    EXPECT_EQ (processor.delayParam->get(), 1000);
    EXPECT_EQ (counter.parameterChanges, 0);
    const auto released = editor.slider().getValue();
    // The tolerance covers the rounding from a value to a pixel and back. The checks below use the
    // value actually reached.
    EXPECT_NEAR (released, 500.0, 5.0);

    editor.release (editor.sliderPoint (500.0));
    runPendingMessages();

    EXPECT_EQ (processor.delayParam->get(), (int) released);
    EXPECT_EQ (counter.parameterChanges, 1);
    EXPECT_EQ (processor.currentPreset, TevorinTest::customPreset);
    EXPECT_EQ (processor.getLatencySamples(), TevorinTest::latencySamplesFor ((int) released, 48000.0));
    EXPECT_EQ (editor.presetBox().getText(), "User Setting");
    // Id 0 means that no item is selected: the custom text is merely displayed and is not an entry
    // of the list.
    EXPECT_EQ (editor.presetBox().getSelectedId(), 0);
}

TEST_F (Editor, ReleasingWhereTheParameterAlreadyIsWritesNothing)
{
    // Moves the delay away from the default and leaves no preset selected, so that picking preset
    // 0 is a real change. On a new instance item 0 is selected already.
    setDelayFromHost (processor, 500);
    OpenEditor editor (processor);
    pickPreset (editor, 0);
    ASSERT_EQ (processor.delayParam->get(), 1000);
    AnnouncementCounter counter (processor);

    // A drag that wanders off and comes back to the preset's value.
    editor.press (editor.sliderPoint (1000.0));
    editor.dragTo (editor.sliderPoint (300.0));
    editor.dragTo (editor.sliderPoint (1000.0));
    // Has to hold exactly. One millisecond off would make the release a genuine edit and the
    // expectations below wrong.
    ASSERT_EQ (editor.slider().getValue(), 1000.0);
    editor.release (editor.sliderPoint (1000.0));
    runPendingMessages();

    EXPECT_EQ (counter.parameterChanges, 0);
    // A release that changes no delay must not turn the chosen preset into the custom setting
    // either.
    EXPECT_EQ (processor.currentPreset, 0);
    EXPECT_EQ (editor.presetBox().getText(), "Kelvaro Strings Lookahead");
}

TEST_F (Editor, AfterAPresetADragBackToTheEarlierValueIsWritten)
{
    OpenEditor editor (processor);
    editor.typeIntoSliderBox ("500");
    pickPreset (editor, 2);
    ASSERT_EQ (processor.delayParam->get(), 40);

    // The same text as before the preset. An editor that compared with the value it last wrote
    // from the slider, 500, and not with the parameter's present 40, would skip this edit.
    editor.typeIntoSliderBox ("500");

    EXPECT_EQ (processor.delayParam->get(), 500);
    EXPECT_EQ (processor.currentPreset, TevorinTest::customPreset);
}

TEST_F (Editor, ValueOfAPresetSetByHandStillShowsTheCustomText)
{
    OpenEditor editor (processor);

    editor.typeIntoSliderBox ("300");

    EXPECT_EQ (processor.delayParam->get(), 300);
    // 300 ms is also the delay of preset 1. What was typed stays the user's own setting and is not
    // matched back to a preset with that delay.
    EXPECT_EQ (processor.currentPreset, TevorinTest::customPreset);
    EXPECT_EQ (editor.presetBox().getText(), "User Setting");
}

TEST_F (Editor, TypedValuesAreWrittenOnceAndLimitedToTheRange)
{
    OpenEditor editor (processor);
    AnnouncementCounter counter (processor);

    editor.typeIntoSliderBox ("250");
    EXPECT_EQ (processor.delayParam->get(), 250);
    EXPECT_EQ (counter.parameterChanges, 1);

    editor.typeIntoSliderBox ("500");
    editor.typeIntoSliderBox ("1500");
    // 1500 lies above the range and is limited to its upper end instead of being refused.
    EXPECT_EQ (processor.delayParam->get(), 1000);
    EXPECT_EQ (editor.slider().getValue(), 1000.0);
    // One change for each of the three entries: 250, 500 and the limited 1000.
    EXPECT_EQ (counter.parameterChanges, 3);
}

TEST_F (Editor, TypedTextThatNamesNoDelayLeavesItAndShowsItAgain)
{
    // A whole number counts, with a sign or with spaces around it. Fractions, exponents and units
    // are refused as a whole, so "40 ms" does not become 40. Numbers outside 0 to 1000 are
    // limited, even those too large for an int: 2147483648 is one past the largest 32-bit value
    // and must give 1000, not wrap to a negative number.
    const struct
    {
        const char* typed;
        int delay; // -1: the delay stays as it was
    } cases[] {
        { "abc", -1 },
        { "", -1 },
        { "1e3", -1 },
        { "2,5", -1 },
        { "2.5", -1 },
        { "40 ms", -1 },
        { "--5", -1 },
        { "-5", 0 },
        { "1500", 1000 },
        { "2147483648", 1000 },
        { "99999999999999999999", 1000 },
        { "-99999999999999999999", 0 },
        { " 40 ", 40 },
        { "+120", 120 },
        { "0", 0 },
    };

    for (const auto& c : cases)
    {
        OpenEditor editor (processor);
        // The processor is shared by all cases, so each one first returns to preset 1 and its 300
        // ms. That is the state a refused text must leave untouched.
        pickPreset (editor, 1);
        AnnouncementCounter counter (processor);

        editor.typeIntoSliderBox (c.typed);

        // Turns the -1 marker into the delay of preset 1. The other cases name their own result, 0
        // included.
        const auto expected = c.delay < 0 ? 300 : c.delay;
        EXPECT_EQ (processor.delayParam->get(), expected) << '"' << c.typed << '"';
        EXPECT_EQ (processor.getLatencySamples(), expected * 48) << '"' << c.typed << '"';
        EXPECT_EQ (editor.slider().getValue(), (double) expected) << '"' << c.typed << '"';
        EXPECT_EQ (editor.slider().getTextFromValue (editor.slider().getValue()), juce::String (expected)) << '"' << c.typed << '"';

        // Refused text is no edit at all: nothing is written, and the preset stays chosen.
        // Accepted text is left out here, as it may change both.
        if (c.delay < 0)
        {
            EXPECT_EQ (counter.parameterChanges, 0) << '"' << c.typed << '"';
            EXPECT_EQ (processor.currentPreset, 1) << '"' << c.typed << '"';
            EXPECT_EQ (editor.presetBox().getText(), "Kelvaro Strings Short Mode") << '"' << c.typed << '"';
        }
    }
}

TEST_F (Editor, ClickAndWheelStepWriteAtOnce)
{
    OpenEditor editor (processor);

    editor.click (editor.sliderPoint (1.0));
    runPendingMessages();
    EXPECT_EQ (processor.delayParam->get(), (int) editor.slider().getValue());
    // The click aims at 1 ms but lands on a whole pixel of the track, so a few milliseconds more
    // are allowed.
    EXPECT_LT (processor.delayParam->get(), 10);

    const auto before = processor.delayParam->get();
    // A wheel step has no release that could commit it, so it must be written by itself. The
    // pointer just has to be over the slider.
    editor.wheel (editor.sliderPoint (500.0), 0.5f);
    runPendingMessages();
    EXPECT_GT (processor.delayParam->get(), before);
    EXPECT_EQ (processor.delayParam->get(), (int) editor.slider().getValue());
}

TEST_F (Editor, HostChangesMoveTheSliderAndShowTheCustomText)
{
    OpenEditor editor (processor);

    std::thread host ([&] { setDelayFromHost (processor, 77); });
    host.join();
    // The host's thread has finished, yet the slider still shows the old value: the editor is
    // updated from the message loop and not from the thread that made the change.
    EXPECT_EQ (editor.slider().getValue(), 1000.0);
    runPendingMessages();

    EXPECT_EQ (editor.slider().getValue(), 77.0);
    EXPECT_EQ (editor.presetBox().getText(), "User Setting");
    EXPECT_EQ (processor.getLatencySamples(), 3696);
}

TEST_F (Editor, RestoredStateIsShownOnTheNextChange)
{
    OpenEditor editor (processor);

    // The stored state carries both a preset and a delay, and both have to reach the open editor,
    // one in the box and the other on the slider.
    restore (processor, xmlBlock ("<Parameters preset=\"3\"><PARAM id=\"customDelayMS\" value=\"120\"/></Parameters>"));
    runPendingMessages();

    EXPECT_EQ (editor.presetBox().getText(), "Kelvaro Drum Kits Lookahead");
    EXPECT_EQ (editor.slider().getValue(), 120.0);
}

TEST_F (Editor, CustomOrOutOfRangePresetOpensWithTheCustomText)
{
    // The list has rows 0 to 3, so each of these indexes names no row, whether above or below it.
    for (const int preset : { 4, 7, -3 })
    {
        setDelayFromHost (processor, 555);
        // Set after the delay, because a host change makes the setting a custom one and would
        // replace the index under test.
        processor.currentPreset = preset;
        OpenEditor editor (processor);
        AnnouncementCounter counter (processor);
        runPendingMessages();

        EXPECT_EQ (editor.presetBox().getText(), "User Setting") << preset;
        EXPECT_EQ (editor.presetBox().getSelectedId(), 0) << preset;
        EXPECT_EQ (editor.slider().getValue(), 555.0);
        // An index outside the list is displayed as custom but not corrected: showing an editor
        // must not alter the state that the host will save.
        EXPECT_EQ (processor.currentPreset, preset);
        EXPECT_EQ (counter.parameterChanges, 0);
    }
}

TEST_F (Editor, ClosedRightAfterAChangeDropsItsQueuedUpdates)
{
    // Repeated because threads and the message queue are involved. Round i ends with the delay at
    // i + 1, so the last one leaves 100.
    for (int i = 0; i < 100; ++i)
    {
        OpenEditor editor (processor);
        setDelayFromHost (processor, i);
        std::thread host ([&] { setDelayFromHost (processor, i + 1); });
        host.join();
        // Closes before the loop has run, so updates caused by the two changes may still be
        // queued. Delivering them next must not reach the destroyed editor.
        editor.close();
        runPendingMessages();
    }

    EXPECT_EQ (processor.delayParam->get(), 100);

    // No editor listens any more: a change after they are gone touches nothing of theirs.
    setDelayFromHost (processor, 7);
    runPendingMessages();
    // The processor works on without an editor: 7 ms * 48 = 336 samples.
    EXPECT_EQ (processor.getLatencySamples(), 336);
}

/** Whether anything listens to the processor's preparations. The broadcaster only sends
    when something listens; whatever does is swapped for a probe before that message is
    delivered, so that a listener a closed editor left behind is never called. */
bool anythingListensToPreparations (TevorinTest& processor)
{
    // Records just that it was called, which happens if a message was pending when it took the
    // listeners' place.
    struct Probe final : juce::ChangeListener
    {
        void changeListenerCallback (juce::ChangeBroadcaster*) override { called = true; }
        bool called = false;
    } probe;

    auto& broadcaster = processor.preparationChanges();
    // Must come before the listeners are removed, since whether a message is sent at all depends
    // on who is registered at this moment.
    broadcaster.sendChangeMessage();
    // Cuts off an open editor as well, which then no longer hears of preparations. Call this
    // helper last in the editor's life.
    broadcaster.removeAllChangeListeners();
    broadcaster.addChangeListener (&probe);
    // Delivers a pending message at once, without the message loop, so the answer is known before
    // the probe goes out of scope.
    broadcaster.dispatchPendingMessages();
    // The probe lives on this function's stack, and the broadcaster would otherwise keep a pointer
    // to it.
    broadcaster.removeChangeListener (&probe);
    return probe.called;
}

TEST_F (Editor, ClosingLeavesNoListenerOfPreparationsBehind)
{
    {
        OpenEditor editor (processor);
    }

    EXPECT_FALSE (anythingListensToPreparations (processor));

    OpenEditor reopened (processor);
    // The counter-check: with an editor open the helper must answer yes. Otherwise the expectation
    // above could pass because the helper never finds anything.
    EXPECT_TRUE (anythingListensToPreparations (processor));
}

// ---------------------------------------------------------------- latency in samples

TEST_F (Editor, LatencyLineFollowsReleasesPresetsAndTheHost)
{
    OpenEditor editor (processor);
    EXPECT_EQ (PluginEditor::latencySamplesText (1000, 48000.0), "= 48000 samples at 48 kHz");
    EXPECT_EQ (editor.latencyLine(), "= 48000 samples at 48 kHz");

    editor.press (editor.sliderPoint (1000.0));
    editor.dragTo (editor.sliderPoint (500.0));
    // The slider has moved, but the line describes the latency in effect, which follows the
    // parameter and so changes on release.
    EXPECT_EQ (editor.latencyLine(), "= 48000 samples at 48 kHz");
    editor.release (editor.sliderPoint (500.0));
    runPendingMessages();
    // Taken from the parameter because the drag may end a pixel beside 500. Exactly 500 would read
    // as 24000 samples.
    const auto released = processor.delayParam->get();
    EXPECT_EQ (editor.latencyLine(), "= " + juce::String (released * 48) + " samples at 48 kHz");

    pickPreset (editor, 2);
    EXPECT_EQ (editor.latencyLine(), "= 1920 samples at 48 kHz");

    std::thread host ([&] { setDelayFromHost (processor, 77); });
    host.join();
    runPendingMessages();
    EXPECT_EQ (editor.latencyLine(), "= 3696 samples at 48 kHz");
    EXPECT_EQ (processor.getLatencySamples(), 3696);
}

TEST_F (Editor, LatencyLineFollowsEveryPreparationFromAnyThread)
{
    // The fixture's processor is prepared already, so a separate one is needed to see the line
    // before the host has named a rate.
    TevorinTest unprepared;
    // 44 ms gives a fraction at 44.1 kHz: 1940.4 samples, shown as 1940. A delay that divides
    // evenly would not show how it is rounded.
    setDelayFromHost (unprepared, 44);
    OpenEditor editor (unprepared);
    EXPECT_EQ (editor.latencyLine(), "samples follow the host's rate");

    const std::pair<double, const char*> preparations[] { { 44100.0, "= 1940 samples at 44.1 kHz" },
                                                           { 48000.0, "= 2112 samples at 48 kHz" },
                                                           { 96000.0, "= 4224 samples at 96 kHz" } };

    for (const auto& [rate, text] : preparations)
    {
        // The rate is captured by name with an initialiser because a structured binding cannot be
        // captured directly before C++20.
        std::thread host ([&, rate = rate] { unprepared.prepareToPlay (rate, 512); });
        host.join();
        runPendingMessages();
        EXPECT_EQ (editor.latencyLine(), text);
        // Takes the number after "= " out of the line and compares it with the latency the host is
        // told, so the two cannot round differently.
        EXPECT_EQ (unprepared.getLatencySamples(), editor.latencyLine().fromFirstOccurrenceOf ("= ", false, false).getIntValue());
    }

    unprepared.releaseResources();
    runPendingMessages();
    // Releasing drops the rate, and the line goes back to its text for an unprepared processor.
    EXPECT_EQ (editor.latencyLine(), "samples follow the host's rate");
}

TEST (EditorText, LatencyLineForRatesAndDelays)
{
    // Covers rounding (1 ms at 22050 Hz is 22.05, shown as 22), the singular for exactly one
    // sample, and rates with up to three decimals. Zero, negative, infinite and not-a-number rates
    // all get the text for no rate. Every comparison with NaN is false, so a plain check for rate
    // <= 0 would let it through.
    const std::tuple<int, double, const char*> cases[] {
        { 40, 48000.0, "= 1920 samples at 48 kHz" },      { 44, 44100.0, "= 1940 samples at 44.1 kHz" },
        { 1000, 192000.0, "= 192000 samples at 192 kHz" }, { 0, 88200.0, "= 0 samples at 88.2 kHz" },
        { 1, 22050.0, "= 22 samples at 22.05 kHz" },      { 1000, 11025.0, "= 11025 samples at 11.025 kHz" },
        { 1, 1000.0, "= 1 sample at 1 kHz" },             { 300, 0.0, "samples follow the host's rate" },
        { 300, -48000.0, "samples follow the host's rate" },
        { 300, std::numeric_limits<double>::quiet_NaN(), "samples follow the host's rate" },
        { 300, std::numeric_limits<double>::infinity(), "samples follow the host's rate" },
    };

    for (const auto& [milliseconds, rate, text] : cases)
        EXPECT_EQ (PluginEditor::latencySamplesText (milliseconds, rate), text) << milliseconds << " ms at " << rate;
}

// ---------------------------------------------------------------- theme

} // namespace

namespace
{
// Finds the full colour of light text or a light shape on a darker ground: the blended pixels
// along its edges are darker and lose. An empty or wholly black area gives black.
juce::Colour brightest (const juce::Image& image, juce::Rectangle<int> area)
{
    auto best = juce::Colours::black;

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (image.getPixelAt (x, y).getPerceivedBrightness() > best.getPerceivedBrightness())
                best = image.getPixelAt (x, y);

    return best;
}

// The counterpart for dark shapes on a light ground, starting from white so that any darker pixel
// replaces it.
juce::Colour darkest (const juce::Image& image, juce::Rectangle<int> area)
{
    auto best = juce::Colours::white;

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (image.getPixelAt (x, y).getPerceivedBrightness() < best.getPerceivedBrightness())
                best = image.getPixelAt (x, y);

    return best;
}

const juce::Rectangle<int> titleArea { 0, 152, 600, 54 };
// Covers x 216 to 383 and y 39 to 97. The menu test below presses on both sides of these edges.
const juce::Rectangle<int> logoArea { 216, 39, 168, 59 };
const juce::Rectangle<int> buttonArea { 560, 20, 20, 20 };

const juce::Rectangle<int> latencyLineArea { 0, 524, 600, 24 };

// The rows a change of the latency line may repaint: its own area and nothing else.
juce::Rectangle<int> changedArea (const juce::Image& before, const juce::Image& after)
{
    // Grows into the smallest box around all differing pixels and stays empty for equal images.
    // Differences at (10, 530) and (40, 540) give a box at (10, 530), 31 wide and 11 high. Both
    // images must have the same size.
    juce::Rectangle<int> changed;

    for (int y = 0; y < before.getHeight(); ++y)
        for (int x = 0; x < before.getWidth(); ++x)
            if (before.getPixelAt (x, y) != after.getPixelAt (x, y))
                changed = changed.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : changed.getUnion ({ x, y, 1, 1 });

    return changed;
}

TEST_F (Editor, LatencyLineIsDrawnInEachThemesTextColourBelowTheSliderAndMovesNothing)
{
    for (const auto dark : { false, true })
    {
        storeTheme (dark);
        // The round before ends at 44.1 kHz, so the starting rate is set again for the second
        // theme.
        processor.prepareToPlay (48000.0, 512);
        OpenEditor editor (processor);
        const auto before = editor.snapshot();

        if (dark)
            EXPECT_EQ (brightest (before, latencyLineArea), juce::Colour (0xfffefefe));
        else
            EXPECT_EQ (darkest (before, latencyLineArea), juce::Colour (0xff000000));

        // Released, then prepared at another rate: only the line's own pixels change, and
        // they lie below the slider's text box and the painted labels.
        processor.releaseResources();
        runPendingMessages();
        const auto released = editor.snapshot();
        processor.prepareToPlay (44100.0, 512);
        runPendingMessages();
        const auto prepared = editor.snapshot();

        // Compares each picture with the one just before it, so both the loss of the rate and the
        // new rate must show by themselves.
        for (const auto& changed : { changedArea (before, released), changedArea (released, prepared) })
        {
            // An empty area would lie inside the line's area too, so the line must first be shown
            // to have changed at all.
            EXPECT_FALSE (changed.isEmpty());
            EXPECT_TRUE (latencyLineArea.contains (changed)) << changed.toString();
            EXPECT_GE (changed.getY(), 520) << changed.toString();
        }

        EXPECT_EQ (editor.latencyLine(), "= 44100 samples at 44.1 kHz");
    }
}

/** Takes the place of the editor's image cache to record the areas the editor asks to
    have painted again; paints nothing itself. */
struct RepaintRecorder final : juce::CachedComponentImage
{
    void paint (juce::Graphics&) override {}

    bool invalidateAll() override
    {
        // A repaint of the whole editor names no area, so its full size is entered in its place.
        asked.add ({ 0, 0, 600, 600 });
        // False ends the request here, so the framework does not pass it on to the window.
        return false;
    }

    bool invalidate (const juce::Rectangle<int>& area) override
    {
        asked.add (area);
        return false;
    }

    void releaseResources() override {}

    // The requests since the last clear, in the editor's coordinates. Several that cover an area
    // together count as covering it.
    juce::RectangleList<int> asked;
};

// A snapshot paints everything afresh, so the line's pixels alone cannot show that the
// window was never told to paint the line again.
TEST_F (Editor, LatencyLineAsksToBePaintedAgainWhenOnlyTheRateChanges)
{
    OpenEditor editor (processor);
    auto* recorder = new RepaintRecorder();
    // The editor takes ownership of the recorder, so the test does not delete it. Setting it also
    // asks for a full repaint, which is why the list is cleared before each change below.
    editor.get().setCachedComponentImage (recorder);

    // The delay stays the same throughout, so the slider has no reason to move. A rate of 0 stands
    // for releasing the processor.
    for (const auto rate : { 44100.0, 0.0, 96000.0 })
    {
        recorder->asked.clear();

        if (rate > 0.0)
            processor.prepareToPlay (rate, 512);
        else
            processor.releaseResources();

        runPendingMessages();
        EXPECT_TRUE (recorder->asked.containsRectangle (latencyLineArea)) << rate;
    }
}

TEST_F (Editor, ThemeButtonOpensInTheStoredThemeAndFlipsWithIt)
{
    for (const auto dark : { false, true })
    {
        SCOPED_TRACE (dark ? "dark" : "light");
        // An editor takes its theme from the settings when it opens, so the theme has to be stored
        // before that.
        storeTheme (dark);
        OpenEditor editor (processor);
        const auto opened = editor.snapshot();

        EXPECT_EQ (editor.themeButton().getToggleState(), dark);

        // The sun is white on the black ground, the moon black on the light one.
        if (dark)
            EXPECT_EQ (brightest (opened, buttonArea), juce::Colours::white);
        else
            EXPECT_EQ (darkest (opened, buttonArea), juce::Colour (0xff000000));

        editor.click (editor.themeButton());
        runPendingMessages();

        EXPECT_EQ (editor.themeButton().getToggleState(), ! dark);
        // The corner shows the ground of the theme after the click: light grey when it was dark
        // before, black when it was light.
        EXPECT_EQ (pixel (editor.snapshot(), 0, 0), juce::Colour (dark ? 0xffd0d4d5 : 0xff000000));
    }
}

TEST_F (Editor, DarkThemePixelsAfterOneClickAndTheFileHoldsTrue)
{
    OpenEditor editor (processor);
    editor.click (editor.themeButton());
    runPendingMessages();
    const auto image = editor.snapshot();

    EXPECT_EQ (pixel (image, 0, 0), juce::Colour (0xff000000));
    EXPECT_EQ (pixel (image, 599, 599), juce::Colour (0xff000000));
    EXPECT_EQ (pixel (image, 300, 340), juce::Colour (0xff000000));
    EXPECT_EQ (brightest (image, titleArea), juce::Colour (0xfffefefe));
    EXPECT_EQ (brightest (image, logoArea), juce::Colour (0xffffffff));
    EXPECT_TRUE (editor.themeButton().getToggleState());
    // Compares the file byte for byte, with its CRLF line ends and two-space indent, so a change
    // of layout fails here too.
    EXPECT_EQ (SettingsManager::getSettingsFile().loadFileAsString(), "{\r\n  \"darkMode\": true\r\n}");

    // The sun: white on the black ground.
    EXPECT_EQ (brightest (image, buttonArea), juce::Colours::white);

    auto& box = editor.presetBox();
    // The colours looked up from here on show what the theme has assigned to the controls,
    // including states the snapshot does not show, such as the focused outline.
    EXPECT_EQ (box.findColour (juce::ComboBox::backgroundColourId), juce::Colour (0xff222222));
    EXPECT_EQ (box.findColour (juce::ComboBox::textColourId), juce::Colour (0xfffefefe));
    EXPECT_EQ (box.findColour (juce::ComboBox::outlineColourId), juce::Colour (0xff222222));
    EXPECT_EQ (box.findColour (juce::ComboBox::arrowColourId), juce::Colour (0xfffefefe));
    EXPECT_EQ (box.findColour (juce::ComboBox::focusedOutlineColourId), juce::Colour (0xfffefefe));
    auto& slider = editor.slider();
    EXPECT_EQ (slider.findColour (juce::Slider::backgroundColourId), juce::Colour (0xff333333));
    EXPECT_EQ (slider.findColour (juce::Slider::trackColourId), juce::Colour (0xff333333));
    EXPECT_EQ (slider.findColour (juce::Slider::textBoxTextColourId), juce::Colour (0xfffefefe));
    EXPECT_EQ (slider.findColour (juce::Slider::textBoxBackgroundColourId), juce::Colour (0xff222222));
    EXPECT_EQ (slider.findColour (juce::Slider::textBoxHighlightColourId), juce::Colour (0xff888888));
    EXPECT_EQ (slider.findColour (juce::Slider::textBoxOutlineColourId), juce::Colour (0xfffefefe));
    // Looked up colours prove an assignment, not a drawing. This pixel shows that the boxes'
    // background colour is really painted.
    EXPECT_EQ (pixel (image, 175 + 20, 364 + 3), juce::Colour (0xff222222));

    // A second click: light again, and stored.
    editor.click (editor.themeButton());
    runPendingMessages();
    EXPECT_EQ (pixel (editor.snapshot(), 0, 0), juce::Colour (0xffd0d4d5));
    EXPECT_EQ (SettingsManager::getSettingsFile().loadFileAsString(), "{\r\n  \"darkMode\": false\r\n}");
}

TEST_F (Editor, LightThemePaintsGradientBlackTextBlackLogoAndTheMoon)
{
    OpenEditor editor (processor);
    const auto image = editor.snapshot();

    EXPECT_EQ (pixel (image, 0, 0), juce::Colour (0xffd0d4d5));
    EXPECT_EQ (pixel (image, 599, 0), juce::Colour (0xffd0d4d5));
    EXPECT_EQ (pixel (image, 599, 599), juce::Colour (0xffd0d4d5));
    // Lighter than the three corners above, which shows that the ground is a gradient and not one
    // flat colour.
    EXPECT_EQ (pixel (image, 300, 300), juce::Colour (0xfff0f0f0));
    EXPECT_EQ (darkest (image, titleArea), juce::Colour (0xff000000));
    EXPECT_EQ (darkest (image, logoArea), juce::Colour (0xff000000));
    EXPECT_EQ (darkest (image, buttonArea), juce::Colour (0xff000000));
    EXPECT_FALSE (editor.themeButton().getToggleState());
    // Nothing was clicked and the fixture had deleted the file, so the default has been written
    // without any action by the user.
    EXPECT_EQ (SettingsManager::getSettingsFile().loadFileAsString(), "{\r\n  \"darkMode\": false\r\n}");

    auto& box = editor.presetBox();
    EXPECT_EQ (box.findColour (juce::ComboBox::backgroundColourId), juce::Colour (0xff000000));
    EXPECT_EQ (box.findColour (juce::ComboBox::textColourId), juce::Colour (0xffffffff));
    EXPECT_EQ (box.findColour (juce::ComboBox::outlineColourId), juce::Colour (0xff222222));
    EXPECT_EQ (box.findColour (juce::ComboBox::focusedOutlineColourId), juce::Colour (0xff000000));
    auto& slider = editor.slider();
    EXPECT_EQ (slider.findColour (juce::Slider::trackColourId), juce::Colour (0xff000000));
    EXPECT_EQ (slider.findColour (juce::Slider::textBoxBackgroundColourId), juce::Colour (0xff000000));
    EXPECT_EQ (slider.findColour (juce::Slider::textBoxOutlineColourId), juce::Colour (0xfffefefe));
    EXPECT_EQ (slider.findColour (juce::Slider::textBoxHighlightColourId), juce::Colour (0xff888888));
    EXPECT_EQ (pixel (image, 175 + 20, 364 + 3), juce::Colour (0xff000000));
}

TEST_F (Editor, NewEditorStartsInTheStoredThemeAndTwoEditorsKeepTheirOwn)
{
    storeTheme (true);
    TevorinTest other;
    OpenEditor first (processor);
    OpenEditor second (other);

    EXPECT_EQ (pixel (first.snapshot(), 0, 0), juce::Colour (0xff000000));
    EXPECT_EQ (pixel (second.snapshot(), 0, 0), juce::Colour (0xff000000));

    first.click (first.themeButton());
    runPendingMessages();

    EXPECT_EQ (pixel (first.snapshot(), 0, 0), juce::Colour (0xffd0d4d5));
    // The file now says light, but the second editor keeps the theme it opened with.
    EXPECT_EQ (pixel (second.snapshot(), 0, 0), juce::Colour (0xff000000));
    EXPECT_EQ (SettingsManager::getSettingsFile().loadFileAsString(), "{\r\n  \"darkMode\": false\r\n}");

    // The second flips from its own flag, and the last click wins.
    second.click (second.themeButton());
    runPendingMessages();
    // Had it flipped the stored false instead of its own dark state, it would have stayed black
    // and stored true.
    EXPECT_EQ (pixel (second.snapshot(), 0, 0), juce::Colour (0xffd0d4d5));
    EXPECT_EQ (SettingsManager::getSettingsFile().loadFileAsString(), "{\r\n  \"darkMode\": false\r\n}");
}

TEST_F (Editor, UnreadableSettingsGiveTheLightThemeAndStayUntouched)
{
    const auto file = SettingsManager::getSettingsFile();
    ASSERT_TRUE (file.replaceWithText ("[broken"));
    OpenEditor editor (processor);

    EXPECT_EQ (pixel (editor.snapshot(), 0, 0), juce::Colour (0xffd0d4d5));
    // Unlike a missing file, one that cannot be read is not replaced by the default, so its
    // content remains for its owner.
    EXPECT_EQ (file.loadFileAsString(), "[broken");
}

TEST_F (Editor, HoverChangesOnlyTheCursor)
{
    OpenEditor editor (processor);
    auto& button = editor.themeButton();
    // A copy of just the button's 20 by 20 pixels, taken before the pointer comes near, with
    // coordinates counted from 0.
    const auto before = editor.snapshot().getClippedImage (buttonArea).createCopy();

    // The middle of the button with no mouse button held, so this is a pure move.
    editor.mouse ({ 570, 30 }, {});
    EXPECT_EQ (button.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::PointingHandCursor));
    const auto hovered = editor.snapshot().getClippedImage (buttonArea).createCopy();

    editor.mouse ({ 300, 300 }, {});
    // The pointing hand is set just while the pointer is over the button and gives way to the
    // default cursor when it leaves.
    EXPECT_EQ (button.getMouseCursor(), juce::MouseCursor());

    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x)
            EXPECT_EQ (hovered.getPixelAt (x, y), before.getPixelAt (x, y));
}

// ---------------------------------------------------------------- logo menu

TEST_F (Editor, LogoMenuOpensOnLeftOrRightPressInsideTheLogoArea)
{
    OpenEditor editor (processor);

    // Each entry holds a point, whether the right button is used, and whether the menu must open.
    // The area starts at (216, 39) and is 168 by 59, so 383 and 97 are the last coordinates
    // inside, while 384 and 98 are the first outside.
    const std::tuple<juce::Point<int>, bool, bool> presses[] {
        { { 216, 39 }, false, true },   { { 383, 97 }, false, true },  { { 300, 68 }, true, true },
        { { 215, 60 }, false, false },  { { 384, 60 }, false, false }, { { 300, 38 }, false, false },
        { { 300, 98 }, true, false },
    };

    for (const auto& [where, right, opens] : presses)
    {
        editor.press (where, right);
        editor.release (where);
        runPendingMessages();

        EXPECT_EQ (openMenuWindow() != nullptr, opens) << where.toString() << (right ? " right" : " left");
        // A menu left open would be found by the next round and would satisfy or spoil its
        // expectation.
        juce::PopupMenu::dismissAllActiveMenus();
        runPendingMessages();
        // Moves the events' clock on, so that the next press does not count as a double click.
        editor.time += 1000;
    }
}

TEST_F (Editor, LogoMenuListsVersionBuildDateAndFormatAsDisabledLines)
{
    OpenEditor editor (processor);
    editor.click ({ 300, 68 });
    runPendingMessages();

    auto* menu = openMenuWindow();
    ASSERT_NE (menu, nullptr);
    const auto items = menuItems (*menu);
    // An assertion and not an expectation, because the lines below index the three items.
    ASSERT_EQ (items.size(), 3u);

    EXPECT_EQ (titleOf (*items[0]), "Version: " TEVORIN_VERSION);
    // Each question mark stands for one character, so the shape of the date and time is checked
    // without tying the test to the moment of the build.
    EXPECT_TRUE (titleOf (*items[1]).matchesWildcard ("Build Date: ??? ?? ???? ??:??:??", false));
    EXPECT_EQ (titleOf (*items[2]), PluginEditor::formatAndPlatformText (processor.wrapperType));
    // The test creates the processor itself and not through a plug-in wrapper, hence the
    // "Undefined" format. The literal also guards against an error in the function used in the
    // line above.
    EXPECT_EQ (titleOf (*items[2]), "Undefined Linux-x86_64");

    // Nothing a user could choose: the framework offers no menu item to pick.
    for (auto* item : items)
        EXPECT_EQ (item->getAccessibilityHandler()->getRole(), juce::AccessibilityRole::ignored);

    // Light theme: white text on black, undimmed.
    const auto image = menu->createComponentSnapshot (menu->getLocalBounds());
    EXPECT_EQ (pixel (image, image.getWidth() / 2, 2), juce::Colour (0xff000000));
    EXPECT_EQ (brightest (image, image.getBounds()), juce::Colour (0xffffffff));

    juce::PopupMenu::dismissAllActiveMenus();
    runPendingMessages();
    EXPECT_EQ (openMenuWindow(), nullptr);
}

TEST_F (Editor, LogoMenuTakesTheThemeOfEachOpening)
{
    storeTheme (true);
    OpenEditor editor (processor);

    editor.click ({ 300, 68 });
    runPendingMessages();
    auto* menu = openMenuWindow();
    ASSERT_NE (menu, nullptr);
    auto image = menu->createComponentSnapshot (menu->getLocalBounds());
    // The dark theme's menu has a dark grey ground, not the black of the editor, and the light
    // theme's menu is the black one.
    EXPECT_EQ (pixel (image, image.getWidth() / 2, 2), juce::Colour (0xff333333));
    EXPECT_EQ (brightest (image, image.getBounds()), juce::Colour (0xfffefefe));
    juce::PopupMenu::dismissAllActiveMenus();
    runPendingMessages();

    editor.click (editor.themeButton());
    editor.click ({ 300, 68 });
    runPendingMessages();
    // The first menu's window is gone, so the pointer must be fetched again before it is used.
    menu = openMenuWindow();
    ASSERT_NE (menu, nullptr);
    image = menu->createComponentSnapshot (menu->getLocalBounds());
    EXPECT_EQ (pixel (image, image.getWidth() / 2, 2), juce::Colour (0xff000000));
    EXPECT_EQ (brightest (image, image.getBounds()), juce::Colour (0xffffffff));
}

TEST (EditorText, FormatNamesFollowTheWrapperType)
{
    using AP = juce::AudioProcessor;
    // The text depends on the wrapper type alone, so each format can be checked without an editor
    // or a host of that kind.
    EXPECT_EQ (PluginEditor::formatAndPlatformText (AP::wrapperType_VST3), "VST3 Linux-x86_64");
    EXPECT_EQ (PluginEditor::formatAndPlatformText (AP::wrapperType_LV2), "LV2 Linux-x86_64");
    EXPECT_EQ (PluginEditor::formatAndPlatformText (AP::wrapperType_AudioUnit), "AU Linux-x86_64");
    EXPECT_EQ (PluginEditor::formatAndPlatformText (AP::wrapperType_Standalone), "Standalone Linux-x86_64");
}
} // namespace
