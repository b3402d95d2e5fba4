// Messages the wrapper did not send, and connections it did not expect.
#include "ContractHost.h"

#include <cstdint>
#include <iterator>

namespace vst3host
{
namespace
{

// Feeds both connection points with messages and peers that do not belong to them, then checks
// that the plug-in still prepares, processes and reports the right delay. One case sends malformed
// or foreign messages to the component and the controller in turn; the other connects null, self
// and another instance's peer. Most refusals are checked on the spot, the rest by the work done
// afterwards.
void foreign()
{
    Plugin plugin;

    for (auto* point : { plugin.componentPoint, plugin.controllerPoint })
    {
        const auto side = point == plugin.componentPoint ? "component" : "controller";
        check (refused (point->notify (nullptr)), str (side, ": notify (nullptr) is refused"));

        Message noAttributes (false);
        noAttributes.setMessageID ("JuceVST3EditController");
        check (refused (point->notify (&noAttributes)), str (side, ": a message with no attribute list is refused"));

        // The answer to this one is not checked, unlike its neighbours: it has only to return
        // without an attribute list to read.
        Message textWithoutAttributes (false);
        textWithoutAttributes.setMessageID ("TextMessage");
        point->notify (&textWithoutAttributes);

        Message noId;
        check (refused (point->notify (&noId)), str (side, ": a message with no id is refused"));

        // The attribute the wrapper's own message carries, holding what a foreign sender put there.
        for (const int64 value : { (int64) 0, (int64) 12345, (int64) -1, (int64) 0x7fffffffffffffff, (int64) (intptr_t) &noId })
        {
            // The last value is the address of a live object of another type, so even a number
            // that is a valid address must be refused.
            Message foreign;
            foreign.setMessageID ("JuceVST3EditController");
            foreign.attributes.setInt ("JuceVST3EditController", value);
            check (refused (point->notify (&foreign)), str (side, ": a foreign message carrying ", value, " is refused"));
        }

        Message other;
        other.setMessageID ("SomethingElse");
        // The attribute name matches the wrapper's, but the message id and the value's type do
        // not.
        other.attributes.setFloat ("JuceVST3EditController", 1.5);
        check (refused (point->notify (&other)), str (side, ": an unknown message is refused"));
    }

    plugin.prepare (44100.0);
    plugin.process (512, "after foreign messages");
    plugin.setDelayInProcess (0.3);
    plugin.expectAgreement ("after foreign messages", 300);
    plugin.teardown();
}

void connections()
{
    Plugin plugin (true, true);
    check (refused (plugin.componentPoint->connect (nullptr)), "component: connect (nullptr) is refused");
    check (refused (plugin.controllerPoint->connect (nullptr)), "controller: connect (nullptr) is refused");
    plugin.componentPoint->disconnect (nullptr);
    plugin.controllerPoint->disconnect (nullptr);

    // Connected to itself, and to a second instance's peer.
    plugin.componentPoint->connect (plugin.componentPoint);
    plugin.controllerPoint->connect (plugin.controllerPoint);

    Plugin other;
    // These links may be accepted or refused. What counts is that both instances keep their own
    // delay below.
    plugin.componentPoint->connect (other.controllerPoint);
    other.controllerPoint->connect (plugin.componentPoint);

    // The rates differ on purpose: 1000 ms is 48000 samples in one instance and 44100 in the
    // other, so the two latencies cannot be confused.
    plugin.prepare (48000.0);
    other.prepare (44100.0);
    plugin.process (256, "cross-connected, first");
    other.process (256, "cross-connected, second");
    plugin.expectAgreement ("cross-connected, first", 1000);
    other.expectAgreement ("cross-connected, second", 1000);
    // The instance that was linked to the first one's component goes first, and the first must
    // still tear down after its foreign peer has gone.
    other.teardown();
    plugin.teardown();
}

} // namespace

const Case messages_cases[] = {
    { "foreign", foreign },
    { "connections", connections },
};

extern const Group messages_group = { "messages", messages_cases, std::size (messages_cases) };

} // namespace vst3host
