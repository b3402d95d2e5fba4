// Sample rates in setupProcessing: from 0 to absurd, NaN and the infinities.
#include "ContractHost.h"

#include <cmath>
#include <iterator>

namespace vst3host
{
namespace
{

// Offers setupProcessing a range of ordinary, extreme and impossible rates and checks that the
// delay and latency agree after each. Every rate gets a new instance that was prepared at 48 kHz
// and stopped, so a refusal has a good preparation to fall back on. Odd sample sizes follow on a
// separate instance.
void odd_rates()
{
    for (const auto rate : { 0.0, -0.0, -44100.0, 1e-300, 4.9e-324, 1.0, 8000.0, 768000.0, 1e9, 1e12, 1e300,
                             nan, inf, -inf })
    {
        Plugin plugin;
        plugin.prepare (48000.0);
        plugin.stop();

        const auto result = plugin.setup (rate, 512);
        plugin.component->setActive (true);
        plugin.processor->setProcessing (true);
        plugin.process (512, str ("a block after a rate of ", rate));

        // Refused: the last good preparation stands. Accepted: it is the rate that runs.
        plugin.expectAgreement (str ("a rate of ", rate, result == kResultOk ? " accepted" : " refused"));

        // NaN compares false with everything, so it needs the isfinite test, while -0.0 is caught
        // by the comparison with zero. Tiny or huge positive rates may go either way.
        if (! std::isfinite (rate) || rate <= 0.0)
            check (refused (result), str ("a rate of ", rate, " is refused"));

        plugin.teardown();
    }

    Plugin plugin;
    check (refused (plugin.setup (48000.0, 512, Vst::kSample64)), "64-bit samples are refused (the plug-in has none)");
    check (refused (plugin.setup (48000.0, 512, 12345)), "a junk sample size is refused");
    check (refused (plugin.processor->canProcessSampleSize (-1)), "canProcessSampleSize (-1) is refused");
    plugin.prepare (48000.0);
    plugin.process (512, "after refused sample sizes");
    plugin.teardown();
}

} // namespace

const Case rates_cases[] = {
    { "odd_rates", odd_rates },
};

extern const Group rates_group = { "rates", rates_cases, std::size (rates_cases) };

} // namespace vst3host
