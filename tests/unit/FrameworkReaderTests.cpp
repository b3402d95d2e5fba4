// The framework's readers as patched (framework/patches): whatever the bytes, each reads to an end
// in bounded time, depth and memory, and reads well-formed data as before. The plug-in's
// own entry points over them are tested through real hosts in tests/hosts.
#include "TestSupport.h"

#include <BinaryTreeData.h>
#include <FileHazards.h>
#include <Watchdog.h>

#include <juce_data_structures/juce_data_structures.h>

#include <functional>
#include <vector>

#include <sys/stat.h>

using namespace testsupport;
using support::BinaryTreeData;
using support::ScopedMemoryLimit;
using support::Watchdog;

namespace
{
juce::String repeated (const juce::String& piece, int times)
{
    juce::MemoryOutputStream out;

    for (int i = 0; i < times; ++i)
        out << piece;

    return out.toString();
}

juce::String nestedElements (int depth)
{
    return repeated ("<a>", depth) + repeated ("</a>", depth);
}

TEST (FrameworkXmlReader, EveryDocumentIsReadToAnEndAndWellFormedOnesAsBefore)
{
    // Each entity doubles the one before it: 2^40 characters if the reader let it.
    // The framework's reader wants white space between declarations.
    juce::String doubling = "<!DOCTYPE a [<!ENTITY e0 \"xx\">";

    for (int i = 1; i <= 40; ++i)
        doubling << " <!ENTITY e" << i << " \"&e" << (i - 1) << ";&e" << (i - 1) << ";\">";

    doubling << "]><a b=\"&e40;\"/>";

    const struct
    {
        const char* what;
        juce::String text;
        // The root's text content, or its attribute "b", when the document reads.
        std::function<juce::String (const juce::XmlElement&)> read;
        const char* expected; // null: the document is refused
    } cases[] {
        { "instruction then text", "<a><?x?>b</a>", [] (auto& e) { return e.getAllSubText(); }, "b" },
        { "instruction between texts", "<a>b<?x y?>c</a>", [] (auto& e) { return e.getAllSubText(); }, "bc" },
        { "instruction after an element", "<a><c/><?x?>b</a>", [] (auto& e) { return e.getAllSubText(); }, "b" },
        { "instructions between spaces", "<a> <?x?> <?y?>b</a>", [] (auto& e) { return e.getAllSubText().trim(); }, "b" },
        { "instruction that never ends", "<a>b<?x", nullptr, nullptr },
        { "instruction that never ends after text", "<a><?x?>b<?", nullptr, nullptr },
        { "comment then text", "<a><!--x-->b</a>", [] (auto& e) { return e.getAllSubText(); }, "b" },
        { "nested as deep as allowed", "<b>" + nestedElements (999) + "</b>", [] (auto& e) { return e.getTagName(); }, "b" },
        { "nested one deeper", "<b>" + nestedElements (1000) + "</b>", nullptr, nullptr },
        { "nested 200000 deep", nestedElements (200000), nullptr, nullptr },
        { "entity that refers to itself", "<!DOCTYPE a [<!ENTITY e \"&e;\">]><a b=\"&e;\"/>", nullptr, nullptr },
        { "entities that refer to each other", "<!DOCTYPE a [<!ENTITY e \"&f;\"> <!ENTITY f \"x&e;\">]><a>&e;</a>", nullptr, nullptr },
        { "entities that double 40 times", doubling, nullptr, nullptr },
        { "entity made of entities", "<!DOCTYPE a [<!ENTITY e \"x&f;y&f;\"> <!ENTITY f \"z\">]><a b=\"&e;\"/>",
          [] (auto& e) { return e.getStringAttribute ("b"); }, "xzyz" },
        { "entity with a character reference", "<!DOCTYPE a [<!ENTITY e \"1&amp;2\">]><a b=\"&e;\"/>",
          [] (auto& e) { return e.getStringAttribute ("b"); }, "1&2" },
        { "hexadecimal reference that the text ends in", "<a b=\"&#x41", nullptr, nullptr },
        { "hexadecimal reference", "<a b=\"&#x41;\"/>", [] (auto& e) { return e.getStringAttribute ("b"); }, "A" },
        // Bytes as a file holds them, not as UTF-8 would: the reader stepped back to the
        // ampersand after each of them, for ever.
        { "ampersand and stray continuation bytes in a value", juce::String::fromUTF8 ("<a t=\"&\xa3\xa3"), nullptr, nullptr },
        { "the same, quoted to its end", juce::String::fromUTF8 ("<a t=\"&\xa3\xa3\"/>"),
          [] (auto& e) { return e.getTagName(); }, "a" },
        // A stray byte that reads as '>' closes the declaration; its text ended before it began.
        { "declaration closed by a stray byte", juce::String::fromUTF8 ("<!DOCTYPE\xbe<a/>"), [] (auto& e) { return e.getTagName(); }, "a" },
    };

    for (const auto& c : cases)
    {
        const Watchdog watchdog (std::string ("reading ") + c.what, std::chrono::seconds (10));
        const auto xml = juce::XmlDocument::parse (c.text);

        if (c.expected == nullptr)
        {
            EXPECT_EQ (xml, nullptr) << c.what;
        }
        else
        {
            ASSERT_NE (xml, nullptr) << c.what;
            EXPECT_EQ (c.read (*xml), c.expected) << c.what;
        }
    }
}

// A file read through the reader names other files in its declarations: a local file whose
// text would end up in a value, a FIFO that would block the open for ever, a device that
// never ends. None may be opened; each entity reads as empty (an entity declared only in
// the named file is then unknown, which the reader gives as its name).
TEST (FrameworkXmlReader, AFileNamesNoOtherFileThatIsRead)
{
    const juce::TemporaryFile folderName;
    const auto folder = folderName.getFile();
    ASSERT_TRUE (folder.createDirectory().wasOk());

    const auto secret = folder.getChildFile ("secret.txt");
    ASSERT_TRUE (secret.replaceWithText ("<!ENTITY e \"secret\">"));
    const auto fifo = folder.getChildFile ("fifo");
    ASSERT_EQ (mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);

    const struct
    {
        const char* what;
        juce::String declarations, expected;
    } forms[] {
        { "general entity", "[<!ENTITY e SYSTEM \"NAMED\"> ]", "" },
        { "general entity, public", "[<!ENTITY e PUBLIC \"-//x//y\" \"NAMED\"> ]", "" },
        { "parameter entity", "[<!ENTITY % p SYSTEM \"NAMED\"> %p; ]", "e" },
        { "parameter entity, public", "[<!ENTITY % p PUBLIC \"-//x//y\" \"NAMED\"> %p; ]", "e" },
        { "document type", "SYSTEM \"NAMED\"", "e" },
    };

    const juce::String named[] { secret.getFullPathName(), "secret.txt", fifo.getFullPathName(), "/dev/zero" };

    for (const auto& form : forms)
    {
        for (const auto& path : named)
        {
            const auto what = juce::String (form.what) + " naming " + path;
            const auto document = folder.getChildFile ("document.xml");
            ASSERT_TRUE (document.replaceWithText ("<!DOCTYPE a " + form.declarations.replace ("NAMED", path) + "><a b=\"&e;\" c=\"kept\"/>"));

            std::unique_ptr<juce::XmlElement> xml;
            {
                const Watchdog watchdog (("reading a " + what).toStdString(), std::chrono::seconds (10));
                const ScopedMemoryLimit memory (256 << 20);
                xml = juce::XmlDocument::parse (document);
            }

            ASSERT_NE (xml, nullptr) << what;
            EXPECT_EQ (xml->getStringAttribute ("b"), form.expected) << what;
            EXPECT_EQ (xml->getStringAttribute ("c"), "kept") << what;
        }
    }
}

// The count of values that the binary form stores is read as it comes: the most negative
// one overflowed a count-down (which the sanitizer build reports) and must read no values.
TEST (FrameworkPropertiesReader, ABinaryFileWithADamagedCountReadsNoValues)
{
    const juce::TemporaryFile temporary (".settings");
    const auto file = temporary.getFile();

    const auto binary = [&] (juce::int32 count, bool withPair)
    {
        juce::MemoryOutputStream out;
        out.write ("PROP", 4);
        out.writeInt (count);

        if (withPair)
        {
            out.writeString ("key");
            out.writeString ("value");
        }

        return out.getMemoryBlock();
    };

    const struct
    {
        juce::int32 count;
        bool withPair;
        int values;
    } cases[] { { std::numeric_limits<juce::int32>::min(), true, 0 }, { -1, true, 0 }, { 0, true, 0 },
                { 1, true, 1 }, { std::numeric_limits<juce::int32>::max(), true, 1 }, { 1, false, 0 } };

    for (const auto& c : cases)
    {
        ASSERT_TRUE (file.replaceWithData (binary (c.count, c.withPair).getData(), binary (c.count, c.withPair).getSize()));
        juce::PropertiesFile::Options options;
        options.doNotSave = true;
        juce::PropertiesFile properties (file, options);

        EXPECT_TRUE (properties.isValidFile()) << c.count;
        EXPECT_EQ (properties.getAllProperties().size(), c.values) << c.count;
    }
}

// The file is read into memory the size it has, never past 1 MiB: a file at the bound reads,
// one byte more is no settings file.
TEST (FrameworkPropertiesReader, AFileReadsWholeUpToTheBoundAndNotPastIt)
{
    const juce::TemporaryFile temporary (".settings");
    const auto file = temporary.getFile();
    constexpr size_t bound = 1 << 20;

    const struct
    {
        size_t size;
        bool read;
    } cases[] { { 0, true }, { 64, true }, { bound, true }, { bound + 1, false } };

    for (const auto& c : cases)
    {
        juce::MemoryOutputStream out;

        if (c.size > 0)
        {
            out.write ("PROP", 4);
            out.writeInt (1);
            out.writeString ("key");
            out.writeString ("value");
            out.writeRepeatedByte (0, c.size - out.getDataSize());
        }

        ASSERT_TRUE (file.replaceWithData (out.getData(), out.getDataSize()));
        ASSERT_EQ ((size_t) file.getSize(), c.size);
        juce::PropertiesFile::Options options;
        options.doNotSave = true;
        juce::PropertiesFile properties (file, options);

        EXPECT_EQ (properties.isValidFile(), c.read) << c.size;
        EXPECT_EQ (properties.getValue ("key"), c.read && c.size > 0 ? "value" : "") << c.size;
    }
}

TEST (FrameworkXmlWriter, AnElementAfterTextStaysOnTheSingleLine)
{
    // How the framework's properties file keeps a value that holds XML.
    const auto xml = juce::XmlDocument::parse ("<a>t<b><c/></b></a>");
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()), "<a>t<b><c/></b></a>");
}

TEST (FrameworkXmlReader, AMultiByteSequenceCutShortStopsAtTheEndOfTheText)
{
    // Three bytes followed by the zero that ends the text and bytes that are not the text's.
    const char bytes[] { 'a', '\xe2', '\x82', '\0', 'b', 'c', '\0' };
    juce::CharPointer_UTF8 p (bytes);

    ++p;
    ++p;
    EXPECT_TRUE (p.isEmpty());
    EXPECT_EQ (p.getAddress(), bytes + 3);
}

constexpr int claimed = 0x7fffffff;

BinaryTreeData trueProperty (const char* name)
{
    BinaryTreeData property;
    property.text (name).count (1).byte (BinaryTreeData::boolTrue);
    return property;
}

juce::MemoryBlock nestedTrees (int depth)
{
    BinaryTreeData tree;

    for (int i = 0; i < depth; ++i)
        tree.text ("t").count (0).count (1);

    tree.text ("t").count (0).count (0);
    return tree.block();
}

juce::MemoryBlock nestedArrays (int depth)
{
    // Each array holds the next one and says how many bytes it takes (its marker, its count
    // of one, and what it holds): sizes from the inside out, then written from the outside in.
    const auto sizeOfCount = [] (int n) { juce::MemoryOutputStream out; out.writeCompressedInt (n); return (int) out.getDataSize(); };
    std::vector<int> payloads;

    for (int held = 2; (int) payloads.size() < depth;)
    {
        payloads.push_back (1 + 1 + held);
        held = sizeOfCount (payloads.back()) + payloads.back();
    }

    BinaryTreeData tree;
    tree.text ("t").count (1).text ("a");

    for (auto payload = payloads.rbegin(); payload != payloads.rend(); ++payload)
        tree.count (*payload).byte (BinaryTreeData::array).count (1);

    return tree.count (1).byte (BinaryTreeData::boolTrue).count (0).block();
}

TEST (FrameworkValueTreeReader, DamagedDataReadsAsNoTreeInBoundedTimeAndMemory)
{
    // A damaged tree reads as none; a damaged value in a tree as void.
    const struct
    {
        const char* what;
        juce::MemoryBlock data;
        bool valueOnly = false;
    } cases[] {
        { "properties claimed past the data", BinaryTreeData().text ("t").count (claimed).bytes (trueProperty ("a")).block() },
        { "negative property count", BinaryTreeData().text ("t").count (-1).block() },
        { "property without a name", BinaryTreeData().text ("t").count (1).text ("").count (1).byte (BinaryTreeData::boolTrue).count (0).block() },
        { "children claimed past the data", BinaryTreeData().text ("t").count (0).count (claimed).text ("c").count (0).count (0).block() },
        { "a damaged child after a good property",
          BinaryTreeData().text ("t").count (1).bytes (trueProperty ("a")).count (1).text ("c").count (claimed).block() },
        { "trees nested 100000 deep", nestedTrees (100000) },
        { "trees nested one past the bound", nestedTrees (513) },
        { "array elements claimed past the data",
          BinaryTreeData().text ("t").count (1).text ("a").count (3).byte (BinaryTreeData::array).count (claimed).count (0).block(), true },
        { "binary bytes claimed past the data",
          BinaryTreeData().text ("t").count (1).text ("a").count (claimed).byte (BinaryTreeData::binary).count (0).block(), true },
    };

    for (const auto& c : cases)
    {
        const Watchdog watchdog (std::string ("reading ") + c.what, std::chrono::seconds (10));
        const auto tree = juce::ValueTree::readFromData (c.data.getData(), c.data.getSize());
        EXPECT_EQ (tree.isValid(), c.valueOnly) << c.what;
        EXPECT_TRUE (tree["a"].isVoid()) << c.what;
    }
}

TEST (FrameworkValueTreeReader, ValuesStillReadAsWrittenAndOnlyTooDeepArraysAreSkipped)
{
    juce::ValueTree tree ("t");
    tree.setProperty ("b", true, nullptr);
    tree.setProperty ("s", "text", nullptr);
    tree.setProperty ("m", juce::var (juce::MemoryBlock ("\x01\x02", 2)), nullptr);
    tree.setProperty ("a", juce::Array<juce::var> { 1, "two", juce::Array<juce::var> { 3.0 } }, nullptr);
    tree.appendChild (juce::ValueTree ("c").setProperty ("i", 7, nullptr), nullptr);

    juce::MemoryOutputStream written;
    tree.writeToStream (written);
    EXPECT_TRUE (juce::ValueTree::readFromData (written.getData(), written.getDataSize()).isEquivalentTo (tree));

    // Trees as deep as the bound still read.
    const auto deepest = nestedTrees (512);
    EXPECT_TRUE (juce::ValueTree::readFromData (deepest.getData(), deepest.getSize()).isValid());

    for (const auto depth : { 500, 100000 })
    {
        const Watchdog watchdog ("arrays nested " + std::to_string (depth) + " deep", std::chrono::seconds (10));
        const auto data = nestedArrays (depth);
        const auto read = juce::ValueTree::readFromData (data.getData(), data.getSize());

        ASSERT_TRUE (read.isValid()) << depth;

        auto levels = 0;

        for (auto value = read["a"]; value.isArray(); value = value[0])
            ++levels;

        EXPECT_EQ (levels, juce::jmin (depth, 512)) << depth;
    }
}
} // namespace
