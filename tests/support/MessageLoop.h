#pragma once

#include <juce_events/juce_events.h>

// The framework's own step of its message loop. The plug-in's code is built without modal
// loops, so tests, fuzz targets and benchmarks drive the loop with this, as a host's loop
// runs it.
namespace juce::detail
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce::detail

namespace support
{

/** Delivers one message posted to this thread's loop; false when none was waiting. */
inline bool dispatchNextMessage()
{
    return juce::detail::dispatchNextMessageOnSystemQueue (true);
}

/** Delivers what has been posted to this thread's loop, as a host's loop would. */
inline void runPendingMessages()
{
    for (int i = 0; i < 10000 && dispatchNextMessage(); ++i)
    {
    }
}

} // namespace support
