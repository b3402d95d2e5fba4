// What the framework costs, as patched, where damaged data makes it work hardest: a deep
// tree, and the assertions a Debug build fails on such data by the thousand.
#include "AllocationCounter.h"

#include <juce_data_structures/juce_data_structures.h>

#include <gtest/gtest.h>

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

// Every assertion that fails asks whether a debugger is attached: a Debug build handed damaged
// data fails them by the thousand, and the answer read the process's status line by line.
TEST (FrameworkDebuggerProbe, AnswersWithoutAllocating)
{
    const ScopedAllocationCounter allocations;
    [[maybe_unused]] const auto underDebugger = juce::juce_isRunningUnderDebugger();
    EXPECT_EQ (allocations.count(), 0);
}
