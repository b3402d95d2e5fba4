// Indices: -1, the count, INT_MAX, for every list the interfaces have.
#include "ContractHost.h"

#include <climits>
#include <iterator>

namespace vst3host
{
namespace
{

// Makes the odd calls before the plug-in is prepared, then checks that it still runs and agrees on
// a delay of 1000, so a call that was refused but changed something can be noticed.
void parameters()
{
    Plugin plugin;
    auto* controller = plugin.controller;
    const auto count = controller->getParameterCount();
    check (count >= 1, "the controller lists parameters");

    for (const auto index : { -1, count, count + 1, INT_MAX, INT_MIN })
    {
        Vst::ParameterInfo info {};
        check (refused (controller->getParameterInfo (index, info)), str ("getParameterInfo (", index, ") is refused"));
    }

    // The last id is one above a known one, to catch a lookup that takes a near match. The cast
    // keeps all elements unsigned, as the braced list needs a single type.
    for (const auto id : { 0u, 1u, 0xffffffffu, 0x7fffffffu, (unsigned) fallbackDelayId + 1 })
    {
        Vst::String128 text {};
        Vst::ParamValue value = 0.5;
        // The text is a plain number, so it gives no reason of its own to refuse the call.
        auto digits = utf16 ("12");
        check (refused (controller->getParamStringByValue (id, 0.5, text)), str ("getParamStringByValue of unknown id ", id, " is refused"));
        check (refused (controller->getParamValueByString (id, (Vst::TChar*) digits.data(), value)), str ("getParamValueByString of unknown id ", id, " is refused"));
        check (refused (controller->setParamNormalized (id, 0.5)), str ("setParamNormalized of unknown id ", id, " is refused"));
        // These three return a plain value and no result code, so there is no refusal to check;
        // the calls just have to come back.
        controller->getParamNormalized (id);
        controller->normalizedParamToPlain (id, 0.5);
        controller->plainParamToNormalized (id, 500.0);
    }

    Vst::IMidiMapping* midi = nullptr;
    controller->queryInterface (Vst::IMidiMapping::iid, (void**) &midi);

    if (midi != nullptr)
    {
        // The 64 combinations mix possible ones, such as bus 0, channel 0 and controller 0, with
        // impossible ones, such as channel 16 when channels run from 0 to 15. No common answer
        // fits them, so none is checked.
        for (const auto bus : { -1, 0, 1, INT_MAX })
            for (const auto channel : { (int16) -1, (int16) 0, (int16) 16, (int16) SHRT_MAX })
                for (const auto cc : { (int16) -1, (int16) 0, (int16) 129, (int16) SHRT_MAX })
                {
                    Vst::ParamID id = 0;
                    midi->getMidiControllerAssignment (bus, channel, cc, id);
                }

        midi->release();
    }

    plugin.prepare (44100.0);
    plugin.expectAgreement ("after odd parameter indices", 1000);
    plugin.teardown();
}

// Puts the same questions to the component and the controller, as either may offer the unit
// interface, and skips a side that doesn't. Playing a block comes last, after both sides have had
// their odd calls.
void units_and_programs()
{
    Plugin plugin;

    for (auto* units : { plugin.componentUnits, plugin.controllerUnits })
    {
        if (units == nullptr)
            continue;

        const auto side = units == plugin.componentUnits ? "component" : "controller";
        const auto unitCount = units->getUnitCount();
        const auto listCount = units->getProgramListCount();

        // The count itself is the first index past the end: with one unit, 0 is valid and 1 is
        // refused.
        for (const auto index : { -1, unitCount, INT_MAX, INT_MIN })
        {
            Vst::UnitInfo info {};
            check (refused (units->getUnitInfo (index, info)), str (side, ": getUnitInfo (", index, ") is refused"));
        }

        for (const auto index : { -1, listCount, INT_MAX, INT_MIN })
        {
            Vst::ProgramListInfo info {};
            check (refused (units->getProgramListInfo (index, info)), str (side, ": getProgramListInfo (", index, ") is refused"));
        }

        Vst::ProgramListInfo list {};
        // Without a list the id falls back to 0 and the program count stays 0 from the empty
        // braces. The loop below then asks for program 0 of list 0, which has to be refused as
        // well.
        const auto listId = listCount > 0 && units->getProgramListInfo (0, list) == kResultOk ? list.id : 0;

        for (const auto program : { -1, list.programCount, INT_MAX, INT_MIN })
        {
            Vst::String128 name {};
            Vst::String128 value {};
            check (refused (units->getProgramName (listId, program, name)), str (side, ": getProgramName (", program, ") is refused"));
            // Only the name lookup above has to be refused; the results of these three calls are
            // left open.
            units->getProgramInfo (listId, program, "name", value);
            units->hasProgramPitchNames (listId, program);
            units->getProgramPitchName (listId, program, -1, name);
        }

        for (const auto unknownList : { -1, 0, 12345, INT_MAX })
        {
            Vst::String128 name {};

            // An id that happens to be the real one is skipped, because program 0 may well exist
            // there. When there is no list, this skips 0, which the loop above has already tried.
            if (unknownList != listId)
                check (refused (units->getProgramName (unknownList, 0, name)), str (side, ": getProgramName of an unknown list is refused"));
        }

        Vst::UnitID unit = 0;
        units->getUnitByBus (Vst::kAudio, Vst::kInput, -1, -1, unit);
        units->getUnitByBus (77, 77, INT_MAX, INT_MAX, unit);
        units->selectUnit (-5);
        // First a null stream with impossible ids, then a readable stream of 64 junk bytes with an
        // impossible program, so that both the pointer and the index get tested.
        units->setUnitProgramData (-1, -1, nullptr);
        Stream junk ({}, std::vector<char> (64, 'x'));
        units->setUnitProgramData (listId, INT_MAX, &junk);
        units->getSelectedUnit();
    }

    plugin.prepare (44100.0);
    plugin.process (512, "after odd unit and program indices");
    plugin.expectAgreement ("after odd unit and program indices", 1000);
    plugin.teardown();
}

// Walks the bus lists with valid and invalid types and directions, then tries arrangements, and
// finally plays in mono and again in stereo to show that the accepted arrangements work.
void buses()
{
    Plugin plugin;
    auto* component = plugin.component;

    for (const int32 type : { (int32) Vst::kAudio, (int32) Vst::kEvent, 2, -1 })
    {
        for (const int32 dir : { (int32) Vst::kInput, (int32) Vst::kOutput, 2, -1 })
        {
            const auto count = component->getBusCount (type, dir);
            // For an unknown type or direction the count may be 0, and then index 0 below is the
            // first past the end. The upper bound catches a garbage count.
            check (count >= 0 && count <= 16, str ("getBusCount (", type, ", ", dir, ") gives a sane count"));

            for (const int32 index : { -1, count, INT_MAX, INT_MIN })
            {
                Vst::BusInfo info {};
                Vst::SpeakerArrangement arrangement = 0;
                check (refused (component->getBusInfo (type, dir, index, info)), str ("getBusInfo (", type, ", ", dir, ", ", index, ") is refused"));
                check (refused (component->activateBus (type, dir, index, true)), str ("activateBus (", type, ", ", dir, ", ", index, ") is refused"));

                // The arrangement query takes no media type and concerns audio buses alone, so it
                // is asked just for that type.
                if (type == Vst::kAudio)
                    check (refused (plugin.processor->getBusArrangement (dir, index, arrangement)),
                           str ("getBusArrangement (", dir, ", ", index, ") is refused"));
            }
        }
    }

    // The array really holds four entries, so a count of 4 stays inside it and the refusal has to
    // come from the number of buses.
    Vst::SpeakerArrangement stereo = Vst::SpeakerArr::kStereo, mono = Vst::SpeakerArr::kMono, many[4] { stereo, stereo, stereo, stereo };
    check (refused (plugin.processor->setBusArrangements (nullptr, 1, &stereo, 1)), "setBusArrangements with no inputs array is refused");
    check (refused (plugin.processor->setBusArrangements (&stereo, 1, nullptr, 1)), "setBusArrangements with no outputs array is refused");
    check (refused (plugin.processor->setBusArrangements (&stereo, -1, &stereo, 1)), "setBusArrangements with a negative count is refused");
    check (refused (plugin.processor->setBusArrangements (many, 4, many, 4)), "setBusArrangements with more buses than there are is refused");
    check (refused (plugin.processor->setBusArrangements (&stereo, 1, &mono, 1)), "stereo in with mono out is refused");
    // An arrangement is a mask with one bit per speaker, so this one claims all 64 at once.
    Vst::SpeakerArrangement junk = ~0ull;
    check (refused (plugin.processor->setBusArrangements (&junk, 1, &junk, 1)), "a junk arrangement is refused");
    // This has to follow the refused arrangements and stay the last one set before the plug-in is
    // prepared, since the block played below is mono.
    check (plugin.processor->setBusArrangements (&mono, 1, &mono, 1) == kResultOk, "mono in and out is taken");

    Vst::RoutingInfo in {}, out {};
    in.busIndex = -1;
    // The routing query and the unknown mode may be answered either way, so their results are
    // dropped.
    component->getRoutingInfo (in, out);
    component->setIoMode (99);

    plugin.prepare (48000.0);
    plugin.process (256, "mono after odd bus calls", nullptr, 1);
    plugin.expectAgreement ("mono after odd bus calls", 1000);
    // Arrangements are to be changed while the plug-in is inactive, so it is stopped first and
    // prepared again once stereo is set.
    plugin.stop();
    check (plugin.processor->setBusArrangements (&stereo, 1, &stereo, 1) == kResultOk, "stereo in and out is taken");
    plugin.prepare (48000.0);
    plugin.process (256, "stereo again");
    plugin.teardown();
}

} // namespace

const Case indices_cases[] = {
    { "parameters", parameters },
    { "units_and_programs", units_and_programs },
    { "buses", buses },
};

// The size comes from the table itself, so a case added there is counted without a change here.
extern const Group indices_group = { "indices", indices_cases, std::size (indices_cases) };

} // namespace vst3host
