// Threads, as a host runs them: its UI thread (the case's own) opens, uses, resizes and
// closes views and clicks the editor, while its audio thread processes with parameter
// changes and a background thread saves, restores and reads, all at once. The host offers its
// run loop through its application context as well as through the views' frame, and its
// handler must hear from the plug-in on the UI thread alone. Once the threads stop, the
// latency the host was told must be the saved delay's, and every edit the user made must have
// reached the host and marked its project as changed.
#include "ContractHost.h"

#include <XClick.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <iterator>
#include <memory>
#include <random>
#include <thread>

namespace vst3host
{
namespace
{

/** The host's threads share the instance; the case's own thread is its UI thread. */
struct ThreadedHost
{
    ThreadedHost()
    {
        // Saved before the host's run loop is on offer: their instances have no UI thread.
        for (const int ms : { 100, 250, 400 })
            states.push_back (stateAt (ms));

        hostApp->runLoop = &runLoop;
        plugin = std::make_unique<Plugin>();
        plugin->frame = &runLoop;
        delayId = plugin->delayId();
        plugin->prepare (48000.0);
        toldLatency = (int) plugin->processor->getLatencySamples();

        plugin->handler.onRestart = [this] (int32 flags)
        {
            if ((flags & Vst::kLatencyChanged) != 0)
                toldLatency = (int) plugin->processor->getLatencySamples();
        };
    }

    ~ThreadedHost()
    {
        plugin->teardown();
        hostApp->runLoop = nullptr;
    }

    /** Host changes of the delay to the lower half of its range, where no click of the
        editor's lands, so that every click changes it. */
    void audioThread()
    {
        std::minstd_rand random (7);

        while (! stop)
        {
            ParameterChanges changes;
            changes.add (delayId, 0, (double) (random() % 490) / 1000.0);
            plugin->process (64 + (int32) (random() % 448), "a block with a host change", &changes);

            // Faster than any audio interface asks for blocks, yet not a spin that starves the
            // other threads of a two-core machine.
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
    }

    void backgroundThread()
    {
        for (size_t i = 0; ! stop; ++i)
        {
            plugin->save();
            Stream stream ({}, states[i % states.size()]);
            check (plugin->component->setState (&stream) == kResultOk, "a restore on the background thread");
            plugin->processor->getLatencySamples();
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
    }

    template <typename UiWork>
    void runWithTheOtherThreads (UiWork&& uiWork)
    {
        std::thread audio ([this] { audioThread(); });
        std::thread background ([this] { backgroundThread(); });
        uiWork();
        stop = true;
        audio.join();
        background.join();
        runLoop.pump (300);
    }

    void expectTheHostToldRight (const std::string& what)
    {
        const auto delay = plugin->savedDelay();
        const auto latency = (int) plugin->processor->getLatencySamples();
        check (latency == Plugin::expectedLatency (delay, plugin->preparedRate),
               str (what, ": the latency ", latency, " is not that of the saved delay ", delay, " ms"));
        check (toldLatency == latency, str (what, ": the host was last told of latency ", toldLatency, ", not ", latency));
        check (plugin->handler.callsOffUiThread == 0,
               str (what, ": ", plugin->handler.callsOffUiThread.load(), " calls of the host's handler came off its UI thread"));
    }

    /** The edits that only the editor's clicks make: the host's own changes stay below. */
    int userEdits() const
    {
        const auto& edits = plugin->handler.edits;
        return (int) std::count_if (edits.begin(), edits.end(),
                                    [&] (const auto& edit) { return edit.first == delayId && edit.second >= 0.5; });
    }

    PlugFrame runLoop;
    std::vector<std::vector<char>> states;
    std::unique_ptr<Plugin> plugin;
    Vst::ParamID delayId = fallbackDelayId;
    int toldLatency = -1; // on the UI thread only
    std::atomic<bool> stop { false };
};

void views_and_clicks_with_host_changes_and_restores()
{
    XWindow window;

    if (window.display == nullptr)
        return;

    ThreadedHost host;
    int clicks = 0;

    host.runWithTheOtherThreads ([&]
    {
        for (int round = 0; round < 6; ++round)
        {
            auto* view = host.plugin->controller->createView (Vst::ViewType::kEditor);
            check (view != nullptr, "the editor view is created");

            if (view == nullptr)
                return;

            view->setFrame (&host.runLoop);
            check (view->attached (window.parent(), kPlatformTypeX11EmbedWindowID) == kResultOk, "attached to an X window");
            host.runLoop.pump (100);

            // Clicks on the slider's track, alternately at about 700 and 920 ms: each writes.
            int rootX = 0, rootY = 0;
            Window unused = 0;
            XTranslateCoordinates (window.display, window.window, DefaultRootWindow (window.display), 0, 0, &rootX, &rootY, &unused);

            for (int click = 0; click < 4; ++click)
            {
                clickScreenAt (window.display, rootX + (click % 2 == 0 ? 350 : 410), rootY + 465,
                               [] (void* loop) { static_cast<PlugFrame*> (loop)->pump (10); }, &host.runLoop);
                ++clicks;

                // The X server and a loaded machine may take a while to deliver a click; one
                // that never reaches the host shows in the count below.
                const auto deadline = Clock::now() + std::chrono::seconds (2);

                while (host.userEdits() < clicks && Clock::now() < deadline)
                    host.runLoop.pump (10);
            }

            ViewRect rect { 0, 0, 640 + round * 10, 620 };
            view->onSize (&rect);
            host.plugin->controller->getParamNormalized (host.delayId);
            host.runLoop.pump (20);

            check (view->removed() == kResultOk, "removed");
            view->release();
            host.runLoop.pump (20);
        }
    });

    host.expectTheHostToldRight ("after views, clicks, host changes and restores at once");

    const auto& edits = host.plugin->handler.edits;
    const auto userEdits = host.userEdits();
    std::string seen;

    for (const auto& edit : edits)
        seen += str (" ", edit.first, "=", edit.second);

    check (userEdits == clicks, str (clicks, " clicks on the slider reached the host as ", userEdits, " edits:", seen));
    check (host.plugin->handler.dirtyMarks == clicks,
           str (clicks, " clicks on the slider marked the host's project as changed ", host.plugin->handler.dirtyMarks, " times"));
}

void host_changes_and_restores_with_no_view()
{
    ThreadedHost host;

    host.runWithTheOtherThreads ([&]
    {
        for (int round = 0; round < 40; ++round)
        {
            host.plugin->controller->getParamNormalized (host.delayId);
            host.runLoop.pump (25);
        }
    });

    host.expectTheHostToldRight ("after host changes and restores with no view");
    check (host.plugin->handler.dirtyMarks == 0, "what the host does itself marks its project as changed");
}

} // namespace

const Case threads_cases[] = {
    { "views_and_clicks_with_host_changes_and_restores", views_and_clicks_with_host_changes_and_restores },
    { "host_changes_and_restores_with_no_view", host_changes_and_restores_with_no_view },
};

extern const Group threads_group = { "threads", threads_cases, std::size (threads_cases) };

} // namespace vst3host
