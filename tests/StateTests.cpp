/*
 * Checks what the processor saves as its state and what it makes of states handed back to it.
 * Small builders assemble XML text, which is wrapped into a binary block and restored into a fresh
 * processor; the delay, the preset index, the reported latency or a second save then show the
 * effect. Accepted blocks end in a delay of 0 to 1000 ms and a preset of 0 to 4 whatever their
 * values say, while refused blocks must leave the processor untouched. The tests share no
 * processor, but order matters within each: latency is reported only once the processor has been
 * prepared.
 */
#include "TestSupport.h"
#include "Watchdog.h"

#include <cstring>
#include <random>

using namespace testsupport;

namespace
{
// Pastes both arguments in unescaped, so a case can pass malformed or repeated markup. The
// attributes follow the tag name directly and must bring their own leading blank: " preset=\"2\""
// gives <Parameters preset="2">.
juce::String stateXml (const juce::String& rootAttributes, const juce::String& children)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Parameters" + rootAttributes + ">" + children + "</Parameters>";
}

// Takes text instead of a number so that cases can store values no save would write, such as "abc"
// or "1e2".
juce::String delayParam (const juce::String& value)
{
    return "<PARAM id=\"customDelayMS\" value=\"" + value + "\"/>";
}

TEST (State, NewInstanceSavesTheDefaultDelayAndTheFirstPreset)
{
    TevorinTest processor;
    const auto block = savedState (processor);

    const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    // An ASSERT leaves the test here, because the lines below dereference the pointer.
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "Parameters");
    EXPECT_EQ (xml->getNumAttributes(), 1);
    EXPECT_EQ (xml->getStringAttribute ("preset"), "0");
    ASSERT_EQ (xml->getNumChildElements(), 1);
    const auto* param = xml->getChildElement (0);
    EXPECT_EQ (param->getTagName(), "PARAM");
    EXPECT_EQ (param->getStringAttribute ("id"), "customDelayMS");
    EXPECT_EQ (param->getDoubleAttribute ("value"), 1000.0);

    // The framework's block: magic, little-endian length, one line of XML, a final zero.
    const auto* bytes = static_cast<const char*> (block.getData());
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes), 0x21324356u);
    // The length counts the XML text alone. The nine bytes left over are four of magic, four of
    // length and the final zero.
    EXPECT_EQ ((size_t) juce::ByteOrder::littleEndianInt (bytes + 4), block.getSize() - 9);
    EXPECT_EQ (bytes[block.getSize() - 1], 0);
    // Reads from behind the eight header bytes up to the final zero, so this depends on the check
    // above that the zero is there.
    const juce::String text (juce::CharPointer_UTF8 (bytes + 8));
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Parameters"));
    EXPECT_FALSE (text.containsChar ('\n'));
}

TEST (State, EveryPresetIndexIsSavedAsItsDecimalText)
{
    // The rows of the table, and an index outside it as a caller may still store one.
    for (const int index : { 0, 1, 2, 3, 4, 7 })
    {
        TevorinTest processor;
        // Writes the field directly, so the delay stays at its default and the saved text can only
        // come from the field. Saving does not correct the index: 7 is written as "7", although a
        // restore turns an index past the table into 4.
        processor.currentPreset = index;
        const auto block = savedState (processor);

        const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
        ASSERT_NE (xml, nullptr);
        EXPECT_EQ (xml->getStringAttribute ("preset"), juce::String (index)) << index;
    }
}

TEST (State, SavingTwiceGivesTheSameBytesAndARoundTripKeepsThem)
{
    TevorinTest original;
    original.prepareToPlay (48000.0, 512);
    setDelayFromHost (original, 333);
    const auto first = savedState (original);
    // A save must not change what the next save writes, or a host comparing states would see a
    // change nobody made.
    EXPECT_EQ (savedState (original), first);

    // Left unprepared on purpose of the comparison below: the sample rate and block size given to
    // the original must leave no trace in the bytes.
    TevorinTest copy;
    restore (copy, first);

    EXPECT_EQ (copy.delayParam->get(), 333);
    EXPECT_EQ (copy.currentPreset, TevorinTest::customPreset);
    EXPECT_EQ (savedState (copy), first);
}

TEST (State, RestoringAPresetKeepsItsIndexAndReportsItsLatency)
{
    TevorinTest processor;
    processor.prepareToPlay (48000.0, 512);

    restore (processor, xmlBlock (stateXml (" preset=\"2\"", delayParam ("40.0"))));

    EXPECT_EQ (processor.delayParam->get(), 40);
    EXPECT_EQ (processor.currentPreset, 2);
    // 40 ms at 48 samples per millisecond is 1920 samples.
    EXPECT_EQ (processor.getLatencySamples(), 1920);
}

TEST (State, RestoringAnUnchangedDelayTakesTheIndexWithoutAnnouncingAgain)
{
    TevorinTest processor;
    processor.prepareToPlay (48000.0, 512);
    // Made after the preparation, so that only what the restore sets off is counted.
    AnnouncementCounter counter (processor);

    // 1000 is already the delay of a new instance, so the index is the only thing that changes.
    // The index must still be taken over, even though no parameter change comes along to trigger
    // it.
    restore (processor, xmlBlock (stateXml (" preset=\"3\"", delayParam ("1000.0"))));

    EXPECT_EQ (processor.currentPreset, 3);
    EXPECT_EQ (counter.latencyAnnouncements, 0);
    EXPECT_EQ (counter.parameterChanges, 0);
}

TEST (State, UnpreparedRestoreReportsAtTheNextPreparation)
{
    TevorinTest processor;
    restore (processor, xmlBlock (stateXml (" preset=\"1\"", delayParam ("300"))));

    // Without a sample rate, milliseconds cannot be turned into samples, so nothing is reported
    // yet. The preparation makes up for it: 300 ms at 44.1 samples per millisecond is 13230.
    EXPECT_EQ (processor.getLatencySamples(), 0);
    processor.prepareToPlay (44100.0, 512);
    EXPECT_EQ (processor.getLatencySamples(), 13230);
    EXPECT_EQ (processor.currentPreset, 1);
}

// One row of the table below: a complete XML document and the values that must hold after
// restoring it.
struct AcceptedCase
{
    // Printed with a failed expectation, to tell which row it was.
    const char* what;
    juce::String xml;
    // Whole milliseconds, after rounding and clamping.
    int delay;
    int preset;
};

TEST (State, AcceptedBlocksSetDelayAndPreset)
{
    // The rows fix these rules. A preset is read as leading digits after optional blanks and a
    // sign, so " 3x" is 3 and "abc" is 0. A missing preset, or one outside 0 to 4, becomes 4, also
    // when the number does not fit an int. The delay is rounded and then held within 0 to 1000:
    // 300.6 gives 301, 5000 gives 1000 and -5 gives 0. A missing delay entry or value gives the
    // default of 1000.
    const AcceptedCase cases[] {
        { "root name in another letter case", "<parameters preset=\"1\">" + delayParam ("300") + "</parameters>", 300, 1 },
        { "no preset attribute", stateXml ("", delayParam ("40")), 40, 4 },
        { "preset attribute in another case is not it", stateXml (" PRESET=\"2\"", delayParam ("40")), 40, 4 },
        { "preset without digits", stateXml (" preset=\"abc\"", delayParam ("40")), 40, 0 },
        { "digits up to the first other character", stateXml (" preset=\" 3x\"", delayParam ("40")), 40, 3 },
        { "explicit plus sign", stateXml (" preset=\"+2\"", delayParam ("40")), 40, 2 },
        { "negative preset", stateXml (" preset=\"-1\"", delayParam ("40")), 40, 4 },
        { "preset past the table", stateXml (" preset=\"5\"", delayParam ("40")), 40, 4 },
        { "largest int preset", stateXml (" preset=\"2147483647\"", delayParam ("40")), 40, 4 },
        { "preset beyond int", stateXml (" preset=\"99999999999\"", delayParam ("40")), 40, 4 },
        { "most negative preset", stateXml (" preset=\"-2147483648\"", delayParam ("40")), 40, 4 },
        { "value above the range", stateXml (" preset=\"4\"", delayParam ("5000")), 1000, 4 },
        { "value below the range", stateXml (" preset=\"4\"", delayParam ("-5")), 0, 4 },
        { "fractional value", stateXml (" preset=\"4\"", delayParam ("300.6")), 301, 4 },
        { "exponent past any double", stateXml (" preset=\"4\"", delayParam ("1e99999999999")), 1000, 4 },
        { "negative exponent past any double", stateXml (" preset=\"4\"", delayParam ("1e-99999999999")), 0, 4 },
        { "no delay entry", stateXml (" preset=\"2\"", ""), 1000, 2 },
        { "delay entry without value", stateXml (" preset=\"2\"", "<PARAM id=\"customDelayMS\"/>"), 1000, 2 },
        { "further attributes and children", stateXml (" preset=\"1\" other=\"x\"", delayParam ("300") + "<EXTRA/>"), 300, 1 },
        { "text beyond ASCII", stateXml (" preset=\"1\" note=\"" + juce::String::fromUTF8 ("gr\xc3\xb6\xc3\x9f" "e \xe2\x99\xaa") + "\"", delayParam ("300")), 300, 1 },
        { "the last code point and the ends of the surrogates' neighbours",
          stateXml (" preset=\"1\" note=\"" + juce::String::fromUTF8 ("\xf4\x8f\xbf\xbf\xed\x9f\xbf\xee\x80\x80\xf0\x90\x80\x80") + "\"", delayParam ("300")), 300, 1 },
    };

    for (const auto& c : cases)
    {
        TevorinTest processor;
        // No row expects 123, so a restore that did nothing would fail in each of them. It also
        // shows that a block without a delay brings back the default instead of keeping the
        // running value.
        setDelayFromHost (processor, 123);

        restore (processor, xmlBlock (c.xml));

        EXPECT_EQ (processor.delayParam->get(), c.delay) << c.what;
        EXPECT_EQ (processor.currentPreset, c.preset) << c.what;
    }
}

TEST (State, SavedStateCarriesExactlyOnePresetAttributeAfterARestore)
{
    TevorinTest processor;
    restore (processor, xmlBlock (stateXml (" preset=\"1\"", delayParam ("300"))));
    // Moving the delay from 300 to 301 by hand leaves preset 1, so the save must replace the
    // restored "1" by "4" and not add a second attribute beside it.
    setDelayFromHost (processor, 301);

    const auto block = savedState (processor);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());

    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getStringAttribute ("preset"), "4");
    // Searches the raw text because the XML reader returns the first of two equal attributes and
    // would hide a repeat. First and last position agree when there is just one; the check above
    // rules out that there is none.
    EXPECT_EQ (juce::String (juce::CharPointer_UTF8 (static_cast<const char*> (block.getData()) + 8)).indexOf ("preset="),
               juce::String (juce::CharPointer_UTF8 (static_cast<const char*> (block.getData()) + 8)).lastIndexOf ("preset="));
}

struct RunningValueCase
{
    const char* what;
    // Placed inside a root with preset 2, unescaped.
    juce::String children;
    int delay;
};

// Whatever an accepted block says about the delay, and however often, a save afterwards
// carries one entry with the value that runs, and the round trip keeps the bytes.
TEST (State, SaveAfterARestoreCarriesTheDelayThatRuns)
{
    // An entry is recognised by its id, not by its tag, and the last one wins: 300 followed by
    // <Other id="customDelayMS" value="7"/> runs at 7. With a repeated id the first counts, so
    // "other" hides the delay's id and the default of 1000 runs.
    const RunningValueCase cases[] {
        { "two entries: the framework takes the last", delayParam ("40") + delayParam ("300"), 300 },
        { "repeated value attribute: the first is read", "<PARAM id=\"customDelayMS\" value=\"40\" value=\"300\"/>", 40 },
        { "repeated id attribute: the first is read", "<PARAM id=\"other\" id=\"customDelayMS\" value=\"40\"/>", 1000 },
        { "another element naming the delay, last", delayParam ("300") + "<Other id=\"customDelayMS\" value=\"7\"/>", 7 },
        { "text after the number", delayParam ("300abc"), 300 },
        { "no number at all", delayParam ("abc"), 0 },
        { "exponent", delayParam ("1e2"), 100 },
        { "fraction", delayParam ("300.6"), 301 },
        { "just below zero", delayParam ("-0.4"), 0 },
        { "far out of range", delayParam ("1e30"), 1000 },
    };

    for (const auto& c : cases)
    {
        // Adds the row's name to failures anywhere in the loop body, including those of the ASSERT
        // lines, which end the whole test and not just this row.
        SCOPED_TRACE (c.what);
        TevorinTest processor;
        restore (processor, xmlBlock (stateXml (" preset=\"2\"", c.children)));
        ASSERT_EQ (processor.delayParam->get(), c.delay);

        const auto saved = savedState (processor);
        const auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
        ASSERT_NE (xml, nullptr);

        int entries = 0;

        for (auto* child : xml->getChildIterator())
        {
            // Compares the id only, because an element with another tag may carry the delay as
            // well and would be a second entry for the next restore.
            if (child->getStringAttribute ("id") == "customDelayMS")
            {
                ++entries;
                // The save writes the value that runs, not the text that was restored: "300.6"
                // comes back as "301.0" and "1e30" as "1000.0".
                EXPECT_EQ (child->getStringAttribute ("value"), juce::String (c.delay) + ".0");
            }
        }

        EXPECT_EQ (entries, 1);

        TevorinTest copy;
        restore (copy, saved);
        EXPECT_EQ (copy.delayParam->get(), c.delay);
        EXPECT_EQ (copy.currentPreset, 2);
        // Equal bytes show that one save is enough to settle the state; later round trips change
        // nothing more.
        EXPECT_EQ (savedState (copy), saved);
    }
}

// Content this version does not know must be carried along, so that a project passing through it
// keeps what another version stored.
TEST (State, UnknownElementsAndAttributesSurviveARoundTrip)
{
    TevorinTest processor;
    restore (processor, xmlBlock (stateXml (" preset=\"1\" future=\"x\"",
                                            "<PARAM id=\"customDelayMS\" value=\"300\" unit=\"ms\"/><Later a=\"1\"><Deep b=\"2\"/></Later>")));

    const auto saved = savedState (processor);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
    ASSERT_NE (xml, nullptr);

    EXPECT_EQ (xml->getStringAttribute ("future"), "x");
    EXPECT_EQ (xml->getStringAttribute ("preset"), "1");
    EXPECT_EQ (xml->getChildByAttribute ("id", "customDelayMS")->getStringAttribute ("unit"), "ms");
    ASSERT_NE (xml->getChildByName ("Later"), nullptr);
    EXPECT_EQ (xml->getChildByName ("Later")->getStringAttribute ("a"), "1");
    EXPECT_EQ (xml->getChildByName ("Later")->getChildByName ("Deep")->getStringAttribute ("b"), "2");
}

// The nested elements are closed again before the delay entry, which stays a direct child of the
// root. The root comes on top of the depth: 200 makes the innermost element the 201st level. Used
// on both sides of the bound, with 200 accepted and 256 refused.
juce::MemoryBlock deeplyNested (int depth)
{
    juce::MemoryOutputStream text;
    text << "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Parameters preset=\"2\">";

    for (int i = 0; i < depth; ++i)
        text << "<a>";

    for (int i = 0; i < depth; ++i)
        text << "</a>";

    text << delayParam ("40") << "</Parameters>";
    return xmlBlock (text.toString());
}

/** A block around bytes that need not be valid UTF-8. */
juce::MemoryBlock rawXmlBlock (const char* text)
{
    // Stops at the first zero byte, so the text itself cannot contain one.
    const auto length = std::strlen (text);
    juce::MemoryOutputStream out;
    // The stream writes integers with the low byte first, which is the order the header needs.
    out.writeInt (0x21324356);
    out.writeInt ((int) length);
    out.write (text, length);
    // The final zero is not part of the length written above.
    out.writeByte (0);
    return out.getMemoryBlock();
}

TEST (State, RefusedBlocksChangeNothing)
{
    // A fixed seed gives the same bytes in every run, so a failure can be repeated.
    std::mt19937 random (11);
    juce::MemoryBlock garbage (4096);

    for (size_t i = 0; i < garbage.getSize(); ++i)
        garbage[i] = (char) random();

    juce::MemoryBlock wrongMagic = xmlBlock (stateXml (" preset=\"2\"", delayParam ("40")));
    // The magic is stored low byte first, so this replaces its 0x56 by 0x58. Everything behind it
    // stays a valid state, which leaves the magic as the only reason to refuse the block.
    wrongMagic[0] = 'X';

    juce::MemoryBlock zeroLength = xmlBlock (stateXml (" preset=\"2\"", delayParam ("40")));
    // Bytes 4 to 7 hold the length. The text behind them stays intact, so a reader that ignored
    // the length would restore preset 2 and a delay of 40.
    std::fill (static_cast<char*> (zeroLength.getData()) + 4, static_cast<char*> (zeroLength.getData()) + 8, 0);

    // Most rows carry preset 2 and a delay of 40, which differ from the 1 and 123 set up below, so
    // a block applied even in part would show.
    const std::pair<const char*, juce::MemoryBlock> cases[] {
        { "empty", {} },
        { "eight bytes", juce::MemoryBlock (xmlBlock ("<Parameters/>").getData(), 8) },
        { "garbage", garbage },
        { "wrong magic", wrongMagic },
        { "zero length", zeroLength },
        { "unmatched tags", xmlBlock ("<Parameters preset=\"2\"><PARAM id=\"customDelayMS\" value=\"40\"></Parameters>") },
        { "broken attribute", xmlBlock ("<Parameters preset=\"2><PARAM id=\"customDelayMS\" value=\"40\"/></Parameters>") },
        { "another root", xmlBlock ("<Settings preset=\"2\">" + delayParam ("40") + "</Settings>") },
        // Deep enough to overflow the XML reader's stack: refused before it gets there.
        { "100000 nested elements", deeplyNested (100000) },
        { "just past the element bound", deeplyNested (256) },
        // The XML reader would step over the final zero after this lead byte.
        { "UTF-8 lead byte without its continuation at the end", rawXmlBlock ("<Parameters preset=\"2\" a=\"&#\xff") },
        { "ends inside a hexadecimal character reference", rawXmlBlock ("<Parameters preset=\"2\"><PARAM id=\"customDelayMS\" value=\"40\"/>&#x4") },
        { "document type with entities that refer to each other",
          xmlBlock ("<!DOCTYPE Parameters [<!ENTITY a \"&b;\"><!ENTITY b \"&a;\">]><Parameters preset=\"2\" x=\"&a;\">" + delayParam ("40") + "</Parameters>") },
        // UTF-8 that the framework lets through but writes back differently: a save after
        // such a restore could not be read again.
        { "overlong two-byte form", rawXmlBlock ("<Parameters preset=\"2\"><b\xc1\xb2 id=\"customDelayMS\" value=\"40\"/></Parameters>") },
        { "overlong three-byte form", rawXmlBlock ("<Parameters preset=\"2\" a=\"\xe0\x9f\xbf\"><PARAM id=\"customDelayMS\" value=\"40\"/></Parameters>") },
        { "surrogate", rawXmlBlock ("<Parameters preset=\"2\" a=\"\xed\xa0\x80\"><PARAM id=\"customDelayMS\" value=\"40\"/></Parameters>") },
        { "past U+10FFFF", rawXmlBlock ("<Parameters preset=\"2\" a=\"\xf4\x90\x80\x80\"><PARAM id=\"customDelayMS\" value=\"40\"/></Parameters>") },
        { "stray continuation byte", rawXmlBlock ("<Parameters preset=\"2\" a=\"\x80\"><PARAM id=\"customDelayMS\" value=\"40\"/></Parameters>") },
        // A processing instruction anywhere but first sent the framework's reader round in
        // circles when text followed it inside an element.
        { "instruction then text in the root", xmlBlock ("<Parameters><?x?>a</Parameters>") },
        { "instruction after the delay entry", xmlBlock (stateXml (" preset=\"2\"", delayParam ("40") + "<?x?>a")) },
        { "instruction between two texts", xmlBlock (stateXml (" preset=\"2\"", "a<?x y?>b" + delayParam ("40"))) },
        { "instruction inside the delay entry", xmlBlock (stateXml (" preset=\"2\"", "<PARAM id=\"customDelayMS\" value=\"40\"><?x?>a</PARAM>")) },
        { "instruction alone before the root", xmlBlock ("<?xml version=\"1.0\"?><?x?><Parameters preset=\"2\">" + delayParam ("40") + "</Parameters>") },
        { "upper-case instruction that never ends", xmlBlock ("<Parameters preset=\"2\">" + delayParam ("40") + "<?XML") },
    };

    for (const auto& [what, block] : cases)
    {
        TevorinTest processor;
        processor.prepareToPlay (48000.0, 512);
        setDelayFromHost (processor, 123);
        // Must come after the delay is set, since a change of the delay by the host moves the
        // index to 4. An index of 1 also tells an untouched preset from one that fell back to 4.
        processor.currentPreset = 1;
        // Comes last, so that the setup above is not counted.
        AnnouncementCounter counter (processor);

        {
            // The inner scope ends the watchdog as soon as the restore returns, so the ten seconds
            // are for one block and not for the whole table.
            const Watchdog watchdog (std::string ("restoring ") + what, std::chrono::seconds (10));
            restore (processor, block);
        }

        EXPECT_EQ (processor.delayParam->get(), 123) << what;
        EXPECT_EQ (processor.currentPreset, 1) << what;
        // 123 ms at 48 samples per millisecond is 5904 samples, as before the restore.
        EXPECT_EQ (processor.getLatencySamples(), 5904) << what;
        EXPECT_EQ (counter.latencyAnnouncements, 0) << what;
    }
}

// The counterpart to the refused depth of 256: the bound must not be drawn so tight that nested
// content from elsewhere costs the user the delay and preset stored beside it.
TEST (State, ModeratelyNestedForeignContentIsStillAccepted)
{
    TevorinTest processor;
    restore (processor, deeplyNested (200));

    EXPECT_EQ (processor.delayParam->get(), 40);
    EXPECT_EQ (processor.currentPreset, 2);
}
} // namespace
