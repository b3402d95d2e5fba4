// Bypassed through the bypass parameter that the wrapper gives the host, the audio still
// passes untouched and the latency stays reported, as the host compensates it for the
// bypassed path too. CTest fails this group on any framework assertion it prints.
#include "ContractHost.h"

#include <iterator>
#include <optional>
#include <utility>

namespace vst3host
{
namespace
{

void through_the_wrappers_parameter()
{
    Plugin plugin;
    plugin.prepare (48000.0);
    plugin.setDelayInProcess (0.04);
    plugin.expectAgreement ("before the bypass", 40);

    std::optional<Vst::ParamID> bypassId;

    for (int32 i = 0; i < plugin.controller->getParameterCount(); ++i)
    {
        Vst::ParameterInfo info {};

        if (plugin.controller->getParameterInfo (i, info) == kResultOk && (info.flags & Vst::ParameterInfo::kIsBypass) != 0)
            bypassId = info.id;
    }

    check (bypassId.has_value(), "the controller lists a bypass parameter");

    if (! bypassId)
        return;

    for (const auto& [value, what] : { std::pair (1.0, "bypassed"), std::pair (0.0, "bypass ended") })
    {
        ParameterChanges changes;
        changes.add (*bypassId, 0, value);
        plugin.process (512, str ("the block where the ", what), &changes);

        for (int block = 0; block < 8; ++block)
            plugin.process (512, what);

        plugin.expectAgreement (what, 40);
        check (plugin.processor->getLatencySamples() == 1920, str (what, ": the latency stays reported"));
    }

    plugin.teardown();
}

} // namespace

const Case bypass_cases[] = {
    { "through_the_wrappers_parameter", through_the_wrappers_parameter },
};

extern const Group bypass_group = { "bypass", bypass_cases, std::size (bypass_cases) };

} // namespace vst3host
