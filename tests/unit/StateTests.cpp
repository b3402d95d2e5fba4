/*
 * Checks how the processor's state is saved as a block of XML, how a block is restored, and which
 * blocks are refused before the XML reader sees them. The State tests assemble XML text from small
 * helpers, wrap it in a block, restore it into a fresh processor and then compare delay, preset
 * index, reported latency or the bytes of a new save. The XmlStateGuard tests bypass the processor
 * and ask the guard function directly, with blocks whose declared length and trailing bytes they
 * control. Latency is only reported once a processor has been prepared, so tests that look at it
 * call prepareToPlay first. Processors are created inside each test or loop pass, so no case
 * inherits another's state.
 */
#include "TestSupport.h"
#include <Watchdog.h>

#include <quessel/XmlStateGuard.h>

#include <cstring>
#include <random>
#include <string>

using namespace testsupport;
using support::Watchdog;
using namespace std::string_literals;

namespace
{
// Both arguments are pasted in verbatim, without escaping. The attributes therefore need a leading
// space, as in " preset=\"2\"", or must be empty, and children may be deliberately odd markup.
juce::String stateXml (const juce::String& rootAttributes, const juce::String& children)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Parameters" + rootAttributes + ">" + children + "</Parameters>";
}

// The value is text rather than a number so that cases can pass things no save would write, such
// as "abc" or "1e30". It is not escaped, so a quote in it would end the attribute early.
juce::String delayParam (const juce::String& value)
{
    return "<PARAM id=\"customDelayMS\" value=\"" + value + "\"/>";
}

TEST (State, NewInstanceSavesTheDefaultDelayAndTheFirstPreset)
{
    TevorinTest processor;
    const auto block = savedState (processor);

    const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    // A block that cannot be read comes back as null, so this has to stop the test before the
    // pointer is used. The child count below is asserted for the same reason, since the first
    // child is dereferenced next.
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
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes), quessel::xmlStateBlockMagic);
    // The 9 bytes that the length leaves out are the 4 of the magic, the 4 of the length itself
    // and the final zero. A block of 109 bytes therefore declares 100.
    EXPECT_EQ ((size_t) juce::ByteOrder::littleEndianInt (bytes + 4), block.getSize() - 9);
    EXPECT_EQ (bytes[block.getSize() - 1], 0);
    // Building the string from a bare pointer reads up to the first zero byte, so it relies on the
    // final zero checked just above.
    const juce::String text (juce::CharPointer_UTF8 (bytes + 8));
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Parameters"));
    EXPECT_FALSE (text.containsChar ('\n'));
}

// Saving writes the index as it stands and does not limit it to the table: 7 is stored as "7". It
// is the restore that turns an index outside the table into 4, as the accepted cases further down
// show.
TEST (State, EveryPresetIndexIsSavedAsItsDecimalText)
{
    // The rows of the table, and an index outside it as a caller may still store one.
    for (const int index : { 0, 1, 2, 3, 4, 7 })
    {
        TevorinTest processor;
        // Written straight to the member, so the delay stays at its default and only the index
        // differs between passes.
        processor.currentPreset = index;
        const auto block = savedState (processor);

        const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
        ASSERT_NE (xml, nullptr);
        EXPECT_EQ (xml->getStringAttribute ("preset"), juce::String (index)) << index;
    }
}

// Saving must not alter what it saves, or the second block would differ from the first. The copy
// is never prepared, so the equal bytes at the end also show that the saved state does not depend
// on a sample rate.
TEST (State, SavingTwiceGivesTheSameBytesAndARoundTripKeepsThem)
{
    TevorinTest original;
    original.prepareToPlay (48000.0, 512);
    setDelayFromHost (original, 333);
    const auto first = savedState (original);
    EXPECT_EQ (savedState (original), first);

    TevorinTest copy;
    restore (copy, first);

    EXPECT_EQ (copy.delayParam->get(), 333);
    // Moving the delay from the host leaves the presets, so the index that travels in the block is
    // the custom one.
    EXPECT_EQ (copy.currentPreset, TevorinTest::customPreset);
    EXPECT_EQ (savedState (copy), first);
}

// A delay set by the host switches to the custom preset, but a delay set by a restore must not:
// the index in the block has to win although the parameter changes from 1000 to 40 on the way.
TEST (State, RestoringAPresetKeepsItsIndexAndReportsItsLatency)
{
    TevorinTest processor;
    processor.prepareToPlay (48000.0, 512);

    restore (processor, xmlBlock (stateXml (" preset=\"2\"", delayParam ("40.0"))));

    EXPECT_EQ (processor.delayParam->get(), 40);
    EXPECT_EQ (processor.currentPreset, 2);
    // 40 ms at 48000 Hz is 40 * 48 = 1920 samples.
    EXPECT_EQ (processor.getLatencySamples(), 1920);
}

// A new processor already runs at 1000 ms, so this block changes the index alone. The index must
// be taken over even though no parameter change occurs that could carry it.
TEST (State, RestoringAnUnchangedDelayTakesTheIndexWithoutAnnouncingAgain)
{
    TevorinTest processor;
    processor.prepareToPlay (48000.0, 512);
    // Created after the preparation, so that whatever prepareToPlay announces is not counted.
    AnnouncementCounter counter (processor);

    restore (processor, xmlBlock (stateXml (" preset=\"3\"", delayParam ("1000.0"))));

    EXPECT_EQ (processor.currentPreset, 3);
    EXPECT_EQ (counter.latencyAnnouncements, 0);
    EXPECT_EQ (counter.parameterChanges, 0);
}

// Without a sample rate a delay in milliseconds cannot be turned into samples, so the latency
// stays 0 after the restore. The preparation then has to report the restored delay and not the
// default: 300 ms at 44100 Hz is 300 * 44.1 = 13230 samples.
TEST (State, UnpreparedRestoreReportsAtTheNextPreparation)
{
    TevorinTest processor;
    restore (processor, xmlBlock (stateXml (" preset=\"1\"", delayParam ("300"))));

    EXPECT_EQ (processor.getLatencySamples(), 0);
    processor.prepareToPlay (44100.0, 512);
    EXPECT_EQ (processor.getLatencySamples(), 13230);
    EXPECT_EQ (processor.currentPreset, 1);
}

// One block that must be accepted, with the delay in milliseconds and the preset index expected
// after it. The first field only labels a failure.
struct AcceptedCase
{
    const char* what;
    juce::String xml;
    int delay;
    int preset;
};

TEST (State, AcceptedBlocksSetDelayAndPreset)
{
    // Delays are rounded and then held to 0 to 1000: "300.6" gives 301, "5000" gives 1000 and "-5"
    // gives 0. A preset is read as leading digits, so " 3x" is 3 and "abc" is 0, a real row of the
    // table; a missing or out-of-table index becomes 4. The index is not matched against the
    // delay: 40 ms is accepted with 2 as well as with 3. The split literal before "e " keeps that
    // letter from being read as one more digit of the hexadecimal escape.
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
        // No case expects 123, so a restore that left the delay alone would fail every one of
        // them. It also shows that a block without a usable delay entry brings back the default of
        // 1000 instead of keeping the current value.
        setDelayFromHost (processor, 123);

        restore (processor, xmlBlock (c.xml));

        EXPECT_EQ (processor.delayParam->get(), c.delay) << c.what;
        EXPECT_EQ (processor.currentPreset, c.preset) << c.what;
    }
}

// The restored block brings a preset attribute of its own and the save writes one too. The later
// value has to replace the earlier: "1" is restored, moving the delay to 301 switches to 4, and
// only "4" may remain.
TEST (State, SavedStateCarriesExactlyOnePresetAttributeAfterARestore)
{
    TevorinTest processor;
    restore (processor, xmlBlock (stateXml (" preset=\"1\"", delayParam ("300"))));
    setDelayFromHost (processor, 301);

    const auto block = savedState (processor);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());

    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getStringAttribute ("preset"), "4");
    // The raw text is searched because a lookup by name in the parsed XML would not reveal a
    // second attribute. First and last position are equal when there is one occurrence; they would
    // also be equal with none, which the check above rules out.
    EXPECT_EQ (juce::String (juce::CharPointer_UTF8 (static_cast<const char*> (block.getData()) + 8)).indexOf ("preset="),
               juce::String (juce::CharPointer_UTF8 (static_cast<const char*> (block.getData()) + 8)).lastIndexOf ("preset="));
}

// The children are placed inside a root with preset 2, and the delay is what must run after the
// restore and be written by the next save.
struct RunningValueCase
{
    const char* what;
    juce::String children;
    int delay;
};

// Whatever an accepted block says about the delay, and however often, a save afterwards
// carries one entry with the value that runs, and the round trip keeps the bytes.
TEST (State, SaveAfterARestoreCarriesTheDelayThatRuns)
{
    // An entry is recognised by its id, whatever its element is called, which is why the "Other"
    // element sets the delay to 7. With a repeated id the first one counts, so that entry is not
    // the delay's and the default of 1000 runs. Text that starts without a number reads as 0,
    // unlike a missing value, which gives the default.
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
        SCOPED_TRACE (c.what);
        TevorinTest processor;
        restore (processor, xmlBlock (stateXml (" preset=\"2\"", c.children)));
        // Stops this test at once when the delay is wrong, since the checks of the save below
        // compare against the same number.
        ASSERT_EQ (processor.delayParam->get(), c.delay);

        const auto saved = savedState (processor);
        const auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
        ASSERT_NE (xml, nullptr);

        // Children are counted by id and not by tag name, so an entry kept under another element
        // name counts as well and a duplicate beside it would be noticed.
        int entries = 0;

        for (auto* child : xml->getChildIterator())
        {
            if (child->getStringAttribute ("id") == "customDelayMS")
            {
                ++entries;
                // The saved text has to be the value after rounding and limiting, not the one that
                // came in: "300.6" is saved as "301.0", "1e30" as "1000.0" and "-0.4" as "0.0",
                // without a minus sign.
                EXPECT_EQ (child->getStringAttribute ("value"), juce::String (c.delay) + ".0");
            }
        }

        EXPECT_EQ (entries, 1);

        TevorinTest copy;
        restore (copy, saved);
        EXPECT_EQ (copy.delayParam->get(), c.delay);
        EXPECT_EQ (copy.currentPreset, 2);
        EXPECT_EQ (savedState (copy), saved);
    }
}

// State written with additions this code does not know must not lose them when it is saved again.
// The cases cover an extra attribute on the root, one on the delay entry itself, and an unknown
// element with a nested child.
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

// The delay entry comes after the nest, as a direct child of the root, so it is found only when
// the whole text has been read. The element total is depth + 2, counting the root and the delay
// entry: a depth of 200 makes 202 elements and 256 makes 258.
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
    // A string_view made from a plain pointer ends at the first zero byte, so the text passed here
    // cannot contain one. Texts with embedded zeros go through guardedBlock, which takes a
    // std::string.
    return support::xmlStateBlock (std::string_view (text));
}

// Refusal has to be complete: no value, index or latency may move and nothing may be announced,
// not even for blocks whose beginning is well formed and already names a preset and a delay.
TEST (State, RefusedBlocksChangeNothing)
{
    // The fixed seed gives the same garbage on each run, so a failure can be reproduced.
    std::mt19937 random (11);
    juce::MemoryBlock garbage (4096);

    for (size_t i = 0; i < garbage.getSize(); ++i)
        garbage[i] = (char) random();

    juce::MemoryBlock wrongMagic = xmlBlock (stateXml (" preset=\"2\"", delayParam ("40")));
    // Only the first byte of the magic is spoilt. Length and text stay valid, so nothing but the
    // magic can be the reason for the refusal.
    wrongMagic[0] = 'X';

    juce::MemoryBlock zeroLength = xmlBlock (stateXml (" preset=\"2\"", delayParam ("40")));
    // Bytes 4 to 7 are the length field. The text behind it stays intact, so a reader that ignored
    // the declared length would accept the block.
    std::fill (static_cast<char*> (zeroLength.getData()) + 4, static_cast<char*> (zeroLength.getData()) + 8, 0);

    // Where a case names values they are preset 2 and usually 40 ms, and the processor starts from
    // preset 1 and 123 ms, so a block that slipped through would be visible. "Eight bytes" is a
    // header alone, declaring a text that does not follow.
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
        // Has to come after the delay is set, because a delay from the host switches the index to
        // the custom preset.
        processor.currentPreset = 1;
        // Created last, so that the changes made during the set-up above are not counted as
        // announcements of the restore.
        AnnouncementCounter counter (processor);

        {
            // The inner braces end the watchdog's life right after the restore, so the time limit
            // covers that call alone. A reader that went round in circles would otherwise hang the
            // whole run.
            const Watchdog watchdog (std::string ("restoring ") + what, std::chrono::seconds (10));
            restore (processor, block);
        }

        EXPECT_EQ (processor.delayParam->get(), 123) << what;
        EXPECT_EQ (processor.currentPreset, 1) << what;
        // 123 ms at 48000 Hz is 123 * 48 = 5904 samples, the latency from before the restore.
        EXPECT_EQ (processor.getLatencySamples(), 5904) << what;
        EXPECT_EQ (counter.latencyAnnouncements, 0) << what;
    }
}

// One text for the guard and the answer it must give. The text is a std::string so that it can
// hold zero bytes and bytes that are not UTF-8.
struct GuardCase
{
    const char* what;
    std::string text;
    bool safe;
    // What follows the text in the host's buffer, past the length the header declares.
    std::string after = "\0"s;
    // The number of elements the guard is told to allow. The default leaves room for the short
    // texts here, and cases about counting set it to 4 or 1.
    int maxElements = 16;
};

/** The header the framework writes, declaring the text's length, then the text and what
    follows it. */
juce::MemoryBlock guardedBlock (const GuardCase& c)
{
    return support::xmlStateBlock (c.text, c.after);
}

// The guard's own answers, which hold in every build: the restore tests above only see
// some of them fail under AddressSanitizer, when the framework's reader overruns. The
// guard reads the text in 8-byte words and then byte by byte, so texts shorter than a
// word and bytes at the very end of one are cases of their own.
TEST (XmlStateGuard, AnswersForEveryKindOfTextItLooksFor)
{
    // With a limit of 4, a root with three children passes and one with four does not.
    // "<a>1234\xff" is 8 bytes, so its bad byte is the last of a word; "<a>12345\xff" is 9, which
    // leaves that byte to the byte-by-byte part. In the cut-off case the byte A9 after the text
    // would complete C3, but lies past the declared length and must not be used. The s suffix is
    // needed wherever a literal contains a zero, as the string would otherwise end there.
    const GuardCase cases[] {
        { "a state as we write it", "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Parameters preset=\"2\"><PARAM id=\"customDelayMS\" value=\"40.0\"/></Parameters>", true },
        { "no text", "", true },

        { "as many elements as allowed", "<a><b/><c/><d/></a>", true, "\0"s, 4 },
        { "one element more", "<a><b/><c/><d/><e/></a>", false, "\0"s, 4 },
        { "end tags, comments and the declaration open no element", "<?xml version=\"1.0\"?><a><!-- b --></a>", true, "\0"s, 1 },

        { "document type", "<!DOCTYPE a><a/>", false },
        { "document type in lower case", "<!doctype a><a/>", false },
        { "document type in mixed case", "<!DocType a><a/>", false },
        { "a comment that names a document type", "<!-- DOCTYPE --><a/>", true },

        { "instruction after the declaration", "<?xml version=\"1.0\"?><?x?><a/>", false },
        { "instruction after the root", "<a/><?x?>", false },
        { "declaration in upper case, first", "<?XML version=\"1.0\"?><a/>", true },

        { "ends in a hexadecimal reference", "<a/>&#x4", false },
        { "ends in an upper-case hexadecimal reference", "<a/>&#X4", false },
        { "ends in a reference's first characters", "<a/>&#x", false },
        { "is a reference's first characters, shorter than a word", "&#x", false },
        { "is those characters in upper case", "&#X", false },
        { "a finished reference", "<a>&#x4A;</a>", true },
        { "a reference followed by a space", "<a/>&#x4 ", true },

        { "two-byte character", "<a b=\"\xc3\xa9\"/>", true },
        { "three-byte character at the very end", "<a/>\xe2\x82\xac", true },
        { "four-byte character at the very end", "<a/>\xf0\x9f\x8e\xb5", true },
        { "ends after a lead byte", "<a/>\xc3", false },
        { "ends one byte short of a three-byte character", "<a/>\xe2\x82", false },
        { "ends one byte short of a four-byte character", "<a/>\xf0\x9f\x8e", false },
        { "a lead byte the declared length cuts off, its continuation beyond",
          "<a/>\xc3", false, "\xa9\0"s },
        { "three-byte character whose last byte does not continue it", "<a/>\xe2\x82\x41<b/>", false },
        { "four-byte character whose last byte does not continue it", "<a/>\xf0\x9f\x8e\x41<b/>", false },

        { "a two-byte character alone, shorter than a word", "\xc3\xa9", true },
        { "one stray byte, shorter than a word", "\xff", false },
        { "a stray byte last of fewer than a word", "<a>\x80", false },
        { "a stray byte last of exactly a word", "<a>1234\xff", false },
        { "a stray byte just past a word", "<a>12345\xff", false },
        { "a stray byte first of two words", "\xff<a>1234567890ab", false },

        { "nothing after the first zero byte counts", "<a/>\0<!DOCTYPE a>"s, true },
        { "nothing past the declared length counts", "<a/>", true, "<!DOCTYPE a><?x?>\xff"s },
    };

    for (const auto& c : cases)
    {
        const auto block = guardedBlock (c);
        // The size passed covers the trailing bytes too, so the guard has to take the end of the
        // text from the header and not from the size of the block.
        EXPECT_EQ (quessel::xmlStateBlockIsSafeToRead (block.getData(), block.getSize(), c.maxElements), c.safe) << c.what;
    }
}

// Every form of UTF-8 that the standard forbids, at each sequence length, inside a text
// and at its very end, beside the first and last code points that each length may carry.
TEST (XmlStateGuard, TakesOnlyUtf8AsTheStandardDefinesIt)
{
    // A form is overlong when fewer bytes could carry the same code point. E0 9F BF decodes to
    // 0x1F * 64 + 0x3F = 0x7FF, which DF BF already carries, so it is refused, while E0 A0 80
    // gives 0x800 and needs its three bytes. Literals such as "\xc3" "A" are split because A is a
    // hexadecimal digit and would otherwise join the escape.
    const struct
    {
        const char* what;
        std::string bytes;
        bool safe;
    } cases[] {
        { "U+0080, the first two-byte code point", "\xc2\x80", true },
        { "U+07FF, the last two-byte code point", "\xdf\xbf", true },
        { "U+0800, the first three-byte code point", "\xe0\xa0\x80", true },
        { "U+D7FF, just below the surrogates", "\xed\x9f\xbf", true },
        { "U+E000, just above the surrogates", "\xee\x80\x80", true },
        { "U+FFFF, the last three-byte code point", "\xef\xbf\xbf", true },
        { "U+10000, the first four-byte code point", "\xf0\x90\x80\x80", true },
        { "U+10FFFF, the last code point", "\xf4\x8f\xbf\xbf", true },

        { "overlong two-byte form of NUL", "\xc0\x80", false },
        { "overlong two-byte form of U+007F", "\xc1\xbf", false },
        { "overlong three-byte form of NUL", "\xe0\x80\x80", false },
        { "overlong three-byte form of U+07FF", "\xe0\x9f\xbf", false },
        { "overlong four-byte form of NUL", "\xf0\x80\x80\x80", false },
        { "overlong four-byte form of U+FFFF", "\xf0\x8f\xbf\xbf", false },

        { "the first surrogate, U+D800", "\xed\xa0\x80", false },
        { "the last surrogate, U+DFFF", "\xed\xbf\xbf", false },

        { "U+110000, past the last code point", "\xf4\x90\x80\x80", false },
        { "a four-byte lead past the last code point", "\xf5\x80\x80\x80", false },
        { "the highest four-byte lead", "\xf7\xbf\xbf\xbf", false },
        { "a five-byte form", "\xf8\x88\x80\x80\x80", false },
        { "a six-byte form", "\xfc\x84\x80\x80\x80\x80", false },
        { "byte FE", "\xfe", false },
        { "byte FF", "\xff", false },

        { "the lowest continuation byte alone", "\x80", false },
        { "the highest continuation byte alone", "\xbf", false },
        { "a continuation byte after a whole character", "\xc3\xa9\xa9", false },

        { "a two-byte lead before a plain character", "\xc3" "A", false },
        { "a three-byte character without its second byte", "\xe2" "A\x82", false },
        { "a three-byte character without its third byte", "\xe2\x82" "A", false },
        { "a four-byte character without its second byte", "\xf0" "A\x8e\xb5", false },
        { "a four-byte character without its third byte", "\xf0\x9f" "A\xb5", false },
        { "a four-byte character without its fourth byte", "\xf0\x9f\x8e" "A", false },
    };

    for (const auto& c : cases)
    {
        // Inside the attribute the bytes start at offset 6, so a sequence of three or more runs
        // across the boundary at offset 8. At the end they start at offset 4 and nothing follows
        // but the zero after the text.
        for (const auto& [where, text] : { std::pair { "inside a text", "<a b=\"" + c.bytes + "\"/>" },
                                           std::pair { "at its end", "<a/>" + c.bytes } })
        {
            // The fields not given keep their defaults, so a single zero follows the text. That
            // zero must not be taken for a continuation byte.
            const auto block = guardedBlock ({ c.what, text, c.safe });
            EXPECT_EQ (quessel::xmlStateBlockIsSafeToRead (block.getData(), block.getSize(), 16), c.safe) << c.what << ", " << where;
        }
    }

    // Cut off at the end, at every length and every byte short.
    for (const std::string whole : { "\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x8e\xb5" })
    {
        // Starts at 1 because keeping nothing would leave the valid text "<a/>", and stops short
        // of the full size because the whole character is valid. The four-byte character is
        // therefore tried with 1, 2 and 3 bytes.
        for (size_t kept = 1; kept < whole.size(); ++kept)
        {
            const auto block = guardedBlock ({ "cut off", "<a/>" + whole.substr (0, kept), false });
            EXPECT_FALSE (quessel::xmlStateBlockIsSafeToRead (block.getData(), block.getSize(), 16))
                << whole.size() << "-byte character cut after " << kept << " byte(s)";
        }
    }
}

// The counterpart to the refused nests: the limit must not turn away unknown content of a moderate
// size. Here 202 elements pass, and the delay entry behind the nest is still read.
TEST (State, ModeratelyNestedForeignContentIsStillAccepted)
{
    TevorinTest processor;
    restore (processor, deeplyNested (200));

    EXPECT_EQ (processor.delayParam->get(), 40);
    EXPECT_EQ (processor.currentPreset, 2);
}
} // namespace
