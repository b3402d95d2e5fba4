#pragma once

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <mutex>

namespace quessel
{

/** Has the message thread call a function soon after any thread asks, as an AsyncUpdater
    does, but may be cancelled and destroyed on any thread without waiting for the message
    loop. The queued message owns what its delivery needs, so a delivery that comes after
    cancel() finds nothing to call; cancel() waits only for a call that is running at that
    very moment, never for the message thread to get round to anything.

    Hosts let go of plug-ins on threads of their own, some while holding the framework's
    message-manager lock: a destructor that waited there for a message to be delivered
    would wait for a loop that cannot run until it returns.

    Several requests before the message thread gets to it make one call. */
class MessageThreadCall final
{
public:
    explicit MessageThreadCall (std::function<void()> functionToCall)
        : message (new Message (std::move (functionToCall)))
    {
    }

    ~MessageThreadCall() { cancel(); }

    /** From any thread. Allocates nothing: the one message is posted again each time. */
    void trigger()
    {
        if (! message->queued.exchange (true) && ! message->post())
            message->queued = false;
    }

    /** From any thread; the function is never called once this returns. */
    void cancel()
    {
        const std::lock_guard<std::recursive_mutex> calling (message->calling);
        message->live = false;
    }

private:
    struct Message final : juce::MessageManager::MessageBase
    {
        explicit Message (std::function<void()> f) : function (std::move (f)) {}

        void messageCallback() override
        {
            // Cleared first: a request made while the function runs is another call.
            queued = false;

            // Recursive, so that the function may cancel its own call.
            const std::lock_guard<std::recursive_mutex> lock (calling);

            if (live)
                function();
        }

        const std::function<void()> function;
        std::recursive_mutex calling;
        bool live = true; // guarded by calling
        std::atomic<bool> queued { false };
    };

    const juce::ReferenceCountedObjectPtr<Message> message;

    JUCE_DECLARE_NON_COPYABLE (MessageThreadCall)
};

} // namespace quessel
