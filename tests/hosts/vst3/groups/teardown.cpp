// Teardown: removing an instance must not stall its host.
#include "ContractHost.h"

#include <chrono>
#include <iterator>
#include <memory>
#include <thread>

namespace vst3host
{
namespace
{

// Builds four running instances, then takes them down one after another and times the final
// release of each. All four are alive when the first goes, and none is left after the last, so
// both situations are covered. Stopping, disconnecting and terminating come first and are not
// timed.
void last_release_does_not_stall()
{
    constexpr int instances = 4;
    std::vector<std::unique_ptr<Plugin>> plugins;

    for (int i = 0; i < instances; ++i)
    {
        plugins.push_back (std::make_unique<Plugin>());
        plugins.back()->prepare (48000.0);
        plugins.back()->process (512, "before teardown");
        // The instances get 100, 200, 300 and 400 ms, so each has a recent change of delay behind
        // it when it is removed.
        plugins.back()->setDelayInProcess (0.1 * (i + 1));
    }

    std::this_thread::sleep_for (std::chrono::milliseconds (100));

    for (auto& plugin : plugins)
    {
        plugin->stop();
        plugin->componentPoint->disconnect (plugin->controllerPoint);
        plugin->controllerPoint->disconnect (plugin->componentPoint);
        plugin->controller->terminate();
        plugin->component->terminate();

        // The clock starts after terminate, so a slow shutdown step above does not count against
        // the release.
        const auto start = Clock::now();
        plugin->releaseAll();
        const auto ms = std::chrono::duration<double, std::milli> (Clock::now() - start).count();

        // A stall check, not a speed goal: the release must not wait on anything.
        check (ms < 100.0, str ("the last release returned after ", ms, " ms"));
    }
}

} // namespace

const Case teardown_cases[] = {
    { "last_release_does_not_stall", last_release_does_not_stall },
};

extern const Group teardown_group = { "teardown", teardown_cases, std::size (teardown_cases) };

} // namespace vst3host
