// Streams: whole, short reads and writes of every size, not seekable, failing part-way.
#include "ContractHost.h"

#include <algorithm>
#include <iterator>
#include <random>

namespace vst3host
{
namespace
{

// Saves and restores the plug-in's state through streams that limit, cut short or damage the
// transfer. States made at known delays tell which one the plug-in holds: a new instance stands at
// 1000 ms, so 300 means the restore took effect and 1000 that nothing changed. A StreamBehaviour
// sets how a stream misbehaves, and the cases expect a complete transfer or a reported failure,
// with the delay checked afterwards.
void whole()
{
    const auto at300 = stateAt (300);
    Plugin plugin;
    plugin.prepare (44100.0);
    check (plugin.restore (at300) == kResultOk, "a whole stream restores");
    plugin.expectAgreement ("a whole stream", 300);
    check (refused (plugin.component->setState (nullptr)), "setState (nullptr) is refused");
    check (refused (plugin.component->getState (nullptr)), "getState (nullptr) is refused");
    plugin.teardown();
}

void short_reads()
{
    const auto at300 = stateAt (300);
    const auto at1000 = stateAt (1000);
    Plugin plugin;
    plugin.prepare (44100.0);

    for (const auto sizeable : { true, false })
    {
        // The limit runs to one byte past the state's size, so reads just below, equal to and
        // above the whole are all tried.
        for (int32 chunk = 1; chunk <= (int32) at300.size() + 1; ++chunk)
        {
            StreamBehaviour behaviour;
            behaviour.maxRead = chunk;
            behaviour.sizeable = sizeable;

            // Without this step, the 300 ms left by the round before would hide a restore that did
            // nothing.
            check (plugin.restore (at1000) == kResultOk, "back to 1000 ms");
            const auto result = plugin.restore (at300, behaviour);
            const auto delay = plugin.savedDelay();
            const auto what = str ("reads of at most ", chunk, " bytes", sizeable ? "" : " (size unknown)");

            check (result == kResultOk && delay == 300, str (what, ": restored ", delay, " ms, result ", result));

            // Sizes 1 to 4 are always tried. After a failure at 5, chunk becomes 9 and the loop's
            // increment makes it 10, then 20 and so on.
            if (delay != 300 && chunk > 4)
                chunk = std::max<int32> (chunk, chunk * 2 - 1); // the fault shows: fewer sizes suffice
        }
    }

    plugin.expectAgreement ("after short reads", 300);
    plugin.teardown();
}

void short_writes()
{
    Plugin plugin;
    plugin.prepare (44100.0);
    plugin.setDelayInProcess (0.3);
    plugin.expectAgreement ("before saving", 300);
    // An unrestricted save is the reference that the limited ones must match byte for byte.
    const auto whole = plugin.save();

    for (int32 chunk = 1; chunk <= (int32) whole.size() + 1; ++chunk)
    {
        StreamBehaviour behaviour;
        behaviour.maxWrite = chunk;
        tresult result = kResultOk;
        const auto written = plugin.save (behaviour, &result);
        // Two checks tell two failures apart. A refused short write fails only the second; one
        // that claims success but loses bytes fails here.
        check (refused (result) || written == whole,
               str ("writes of at most ", chunk, " bytes: ", result == kResultOk ? "reported success but wrote " : "", written.size(),
                    " of ", whole.size(), " bytes"));
        check (result == kResultOk, str ("writes of at most ", chunk, " bytes are completed"));

        // As with the reads, a failure at 5 leads on to 10.
        if (written != whole && chunk > 4)
            chunk = chunk * 2 - 1;
    }

    plugin.teardown();
}

void not_seekable()
{
    const auto at300 = stateAt (300);
    Plugin plugin;
    plugin.prepare (44100.0);

    StreamBehaviour behaviour;
    behaviour.seekable = false;
    const auto result = plugin.restore (at300, behaviour);
    check (result == kResultOk, "a stream that cannot seek restores from where it stands");
    // If the restore was refused, the delay must still be the 1000 ms from before, so a
    // half-applied state shows either way.
    plugin.expectAgreement ("restored from a stream that cannot seek", result == kResultOk ? 300 : 1000);

    tresult saved = kResultOk;
    const auto written = plugin.save (behaviour, &saved);
    // Nothing changes between the two saves, so their bytes must be equal.
    check (saved == kResultOk && written == plugin.save(), "a stream that cannot seek takes the whole state");
    plugin.teardown();
}

void failing_part_way()
{
    const auto at300 = stateAt (300);
    Plugin plugin;
    plugin.prepare (44100.0);

    for (const auto sizeable : { true, false })
    {
        // Each of the first 32 positions is tried, then every seventh: 31, 32, 39, 46. The bound
        // stays below the size, so the failure always comes before the last byte.
        for (int64 after = 0; after < (int64) at300.size(); after += after < 32 ? 1 : 7)
        {
            StreamBehaviour behaviour;
            behaviour.failAfter = after;
            behaviour.sizeable = sizeable;
            // The cap makes a longer state arrive in several reads, so a failure can follow reads
            // that succeeded.
            behaviour.maxRead = 100;

            const auto result = plugin.restore (at300, behaviour);
            const auto delay = plugin.savedDelay();
            const auto what = str ("a read failing after ", after, " bytes", sizeable ? "" : " (size unknown)");
            check (refused (result), what + " is reported");
            // The instance is shared by all rounds and none may succeed, so the delay stays at
            // 1000 ms throughout.
            check (delay == 1000, str (what, " leaves the plug-in as it was (", delay, " ms)"));
        }
    }

    plugin.expectAgreement ("after failing reads", 1000);

    const auto whole = plugin.save();

    for (int64 after = 0; after < (int64) whole.size(); after += after < 32 ? 1 : 7)
    {
        StreamBehaviour behaviour;
        behaviour.failAfter = after;
        tresult result = kResultOk;
        // The bytes that got through are of no interest here; the failure has to show in the
        // result.
        plugin.save (behaviour, &result);
        check (refused (result), str ("a write failing after ", after, " bytes is reported"));
    }

    plugin.teardown();
}

void damaged_and_empty()
{
    Plugin plugin;
    plugin.prepare (44100.0);
    plugin.setDelayInProcess (0.12);
    plugin.expectAgreement ("before damaged streams", 120);
    const auto good = plugin.save();

    // The fixed seed gives the same damage in each run, so a failure can be repeated.
    std::mt19937 bits (7);
    // In order: nothing, a single byte, the first half of a good state, 4096 zero bytes, and the
    // good state back to front.
    std::vector<std::vector<char>> damaged { {}, { 'V' }, std::vector<char> (good.begin(), good.begin() + (long) good.size() / 2),
                                             std::vector<char> (4096, '\0'), std::vector<char> (good.rbegin(), good.rend()) };

    for (int i = 0; i < 8; ++i)
    {
        auto flipped = good;
        // One bit is flipped in a new copy of the good state, so the damage does not add up from
        // round to round.
        flipped[bits() % flipped.size()] ^= (char) (1 << (bits() % 8));
        damaged.push_back (flipped);
    }

    for (size_t i = 0; i < damaged.size(); ++i)
    {
        plugin.restore (damaged[i]);
        const auto delay = plugin.savedDelay();
        // A flipped bit may still give a readable state, so any delay from 0 to 1000 is accepted,
        // not just 120.
        check (delay >= 0 && delay <= 1000, str ("damaged stream ", i, " leaves a delay in range (", delay, ")"));
        plugin.expectAgreement (str ("after damaged stream ", i));
        // The good state goes back in so that each stream meets an instance at 120 ms, which is
        // also what the last check expects.
        plugin.restore (good);
    }

    // The controller's own state and the component state handed to it.
    Stream empty, junk ({}, std::vector<char> (100, 'x'));
    // The results are dropped. Whatever the controller makes of these streams, the component must
    // keep its 120 ms.
    plugin.controller->setState (&empty);
    plugin.controller->setState (&junk);
    plugin.controller->setState (nullptr);
    plugin.controller->getState (nullptr);
    Stream out;
    plugin.controller->getState (&out);
    plugin.controller->setComponentState (nullptr);
    plugin.controller->setComponentState (&junk);

    plugin.expectAgreement ("after the controller's streams", 120);
    plugin.teardown();
}

} // namespace

const Case streams_cases[] = {
    { "whole", whole },
    { "short_reads", short_reads },
    { "short_writes", short_writes },
    { "not_seekable", not_seekable },
    { "failing_part_way", failing_part_way },
    { "damaged_and_empty", damaged_and_empty },
};

extern const Group streams_group = { "streams", streams_cases, std::size (streams_cases) };

} // namespace vst3host
