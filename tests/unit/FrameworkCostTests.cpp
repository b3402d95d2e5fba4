// What the framework costs, as patched, where damaged data makes it work hardest: a deep
// tree, and the assertions a Debug build fails on such data by the thousand.
#include "AllocationCounter.h"

#include <juce_data_structures/juce_data_structures.h>

#include <gtest/gtest.h>

#include <sstream>

// A node that joins or leaves a tree tells every node below it that its parent changed. Each
// made a tree handle (two allocations, for its listener list) whether it had listeners or not,
// so a deep tree cost allocations for every node at every level above it to build and drop.
TEST (FrameworkValueTree, ADeepTreeWithoutListenersAllocatesPerNodeNotPerLevel)
{
    constexpr int depth = 256;
    const auto xml = juce::parseXML (juce::String::repeatedString ("<N>", depth) + juce::String::repeatedString ("</N>", depth));
    ASSERT_NE (xml, nullptr);

    const ScopedAllocationCounter allocations;
    EXPECT_TRUE (juce::ValueTree::fromXml (*xml).isValid());
    EXPECT_LT (allocations.count(), 20 * depth);
}

// A parent change walks the nodes below only while some node with a parent listens somewhere:
// a listener below, however it came to listen (added, or its handle pointed at the node), hears
// every change as the framework always told it, a dropped tree's included.
TEST (FrameworkValueTree, ListenersBelowHearEveryParentChangeAsBefore)
{
    struct Counter final : juce::ValueTree::Listener
    {
        void valueTreeParentChanged (juce::ValueTree&) override { ++heard; }
        int heard = 0;
    };

    Counter added, redirected;
    juce::ValueTree grandchild ("G"), handle ("X");
    handle.addListener (&redirected);

    {
        juce::ValueTree root ("R"), child ("C");
        root.appendChild (child, nullptr);
        child.appendChild (grandchild, nullptr);
        grandchild.addListener (&added);

        root.removeChild (child, nullptr);
        EXPECT_EQ (added.heard, 1);
        root.appendChild (child, nullptr);
        EXPECT_EQ (added.heard, 2);

        grandchild.removeListener (&added);
        handle = grandchild;
        root.removeChild (child, nullptr);
        root.appendChild (child, nullptr);
        EXPECT_EQ (redirected.heard, 2);
        grandchild.addListener (&added);
    }

    // The root leaves the child, which walks to the grandchild; then the child leaves it.
    EXPECT_EQ (added.heard, 4);
    EXPECT_EQ (redirected.heard, 4);
    grandchild.removeListener (&added);
}

// The tree is made from the top down, so that each node hears of its parent once; it must be
// the tree the framework always made: attributes (binary ones too), order and nesting, with
// text elements left out.
TEST (FrameworkValueTree, FromXmlBuildsTheSameTreeTopDown)
{
    const juce::MemoryBlock binary ("bytes", 5);
    const auto xml = juce::parseXML ("<A x=\"1\"><B y=\"2\"><C/>text<D base64:z=\"" + binary.toBase64Encoding()
                                     + "\"/></B><E/></A>");
    ASSERT_NE (xml, nullptr);

    juce::ValueTree expected ("A");
    expected.setProperty ("x", "1", nullptr);
    juce::ValueTree b ("B"), d ("D");
    b.setProperty ("y", "2", nullptr);
    d.setProperty ("z", binary, nullptr);
    b.appendChild (juce::ValueTree ("C"), nullptr);
    b.appendChild (d, nullptr);
    expected.appendChild (b, nullptr);
    expected.appendChild (juce::ValueTree ("E"), nullptr);

    const auto made = juce::ValueTree::fromXml (*xml);
    EXPECT_TRUE (made.isEquivalentTo (expected)) << made.toXmlString() << expected.toXmlString();
    EXPECT_TRUE (made.getChild (0).getParent() == made);
    EXPECT_TRUE (made.getChild (0).getChild (1).getParent() == made.getChild (0));
}

// A failed assertion's line names the source file alone, whichever separator its path has.
TEST (FrameworkAssertionMessage, NamesTheSourceFileOnly)
{
   #if JUCE_DEBUG
    std::ostringstream written;
    auto* const cerr = std::cerr.rdbuf (written.rdbuf());

    juce::logAssertion ("/a/b/juce_Unix.cpp", 12);
    juce::logAssertion ("C:\\a\\juce_Windows.cpp", 34);
    juce::logAssertion ("juce_Bare.cpp", 56);

    std::cerr.rdbuf (cerr);
    EXPECT_EQ (written.str(), "JUCE Assertion failure in juce_Unix.cpp:12\n"
                              "JUCE Assertion failure in juce_Windows.cpp:34\n"
                              "JUCE Assertion failure in juce_Bare.cpp:56\n");
   #else
    GTEST_SKIP() << "assertions are logged in Debug builds only";
   #endif
}

// Every assertion that fails asks whether a debugger is attached: a Debug build handed damaged
// data fails them by the thousand, and the answer read the process's status line by line.
TEST (FrameworkDebuggerProbe, AnswersWithoutAllocating)
{
    const ScopedAllocationCounter allocations;
    [[maybe_unused]] const auto underDebugger = juce::juce_isRunningUnderDebugger();
    EXPECT_EQ (allocations.count(), 0);
}
