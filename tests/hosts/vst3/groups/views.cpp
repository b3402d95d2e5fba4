// The editor view: every call early, late, twice, and with odd arguments.
#include "ContractHost.h"

#include <chrono>
#include <climits>
#include <iterator>
#include <limits>
#include <thread>

namespace vst3host
{
namespace
{

void create_view()
{
    Plugin plugin;
    auto* controller = plugin.controller;
    check (controller->createView (nullptr) == nullptr, "createView (nullptr) gives no view");
    check (controller->createView ("junk") == nullptr, "createView (\"junk\") gives no view");
    check (controller->createView ("") == nullptr, "createView (\"\") gives no view");

    auto* view = controller->createView (Vst::ViewType::kEditor);
    check (view != nullptr, "createView (\"editor\") gives a view");

    if (auto* second = controller->createView (Vst::ViewType::kEditor))
        second->release();

    if (view == nullptr)
        return;

    check (refused (view->isPlatformTypeSupported (nullptr)), "isPlatformTypeSupported (nullptr) is refused");
    check (refused (view->isPlatformTypeSupported ("junk")), "isPlatformTypeSupported (\"junk\") is refused");
    check (refused (view->isPlatformTypeSupported ("")), "isPlatformTypeSupported (\"\") is refused");
    check (view->isPlatformTypeSupported (kPlatformTypeX11EmbedWindowID) == kResultOk, "the X11 embedding is supported");

    // Released without ever being attached.
    view->release();
    plugin.teardown();
}

/** What an open or closed editor leaves in its host: its windows under the host's parent,
    its file descriptors and timers on the host's run loop, references to the frame beyond
    those of the views that have it as their frame. */
void expectNothingLeft (const XWindow& window, const PlugFrame& frame, const std::string& when, int viewsWithTheFrame = 0)
{
    XSync (window.display, False);
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;

    if (XQueryTree (window.display, window.window, &root, &parent, &children, &count) != 0 && children != nullptr)
        XFree (children);

    check (count == 0, str (when, ": no window is left under the host's (", count, ")"));
    check (! frame.hasRunLoopClients(), str (when, ": nothing is left on the host's run loop (", frame.handlers.size(), " handlers, ",
                                             frame.timers.size(), " timers)"));
    check (frame.refCount == 1 + viewsWithTheFrame,
           str (when, ": every reference to the host's frame is given back (", frame.refCount - 1 - viewsWithTheFrame, " kept)"));
}

ViewRect sizeOf (IPlugView* view)
{
    ViewRect size {};
    view->getSize (&size);
    return size;
}

bool is600By600 (const ViewRect& size) { return size.getWidth() == 600 && size.getHeight() == 600; }

/** What a view case starts from: the host's window, and an instance whose frame is the
    host's. */
struct ViewCase
{
    XWindow window;
    Plugin plugin;
    PlugFrame frame;

    ViewCase() { plugin.frame = &frame; }

    /** The instance's editor view, checked; none where there is no display to show it on. */
    IPlugView* createView (const char* what)
    {
        if (window.display == nullptr)
            return nullptr;

        auto* view = plugin.controller->createView (Vst::ViewType::kEditor);
        check (view != nullptr, what);
        return view;
    }
};

void attach_and_remove()
{
    ViewCase viewCase;
    auto& [window, plugin, frame] = viewCase;
    plugin.prepare (48000.0);
    auto* view = viewCase.createView ("the editor view is created");

    if (view == nullptr)
        return;

    check (refused (view->getSize (nullptr)), "getSize (nullptr) is refused");
    check (refused (view->onSize (nullptr)), "onSize (nullptr) is refused");
    check (refused (view->checkSizeConstraint (nullptr)), "checkSizeConstraint (nullptr) is refused");
    check (refused (view->removed()), "removed before attached is refused");

    // Sized before it has a window, as hosts do to size theirs.
    ViewRect early { 0, 0, 300, 200 };
    view->onSize (&early);

    check (view->setFrame (&frame) == kResultOk, "setFrame");
    check (refused (view->attached (nullptr, kPlatformTypeX11EmbedWindowID)), "attached with a null parent is refused");
    check (refused (view->attached (window.parent(), "junk")), "attached with a junk platform type is refused");
    check (refused (view->attached (window.parent(), nullptr)), "attached with a null platform type is refused");
    check (view->attached (window.parent(), kPlatformTypeX11EmbedWindowID) == kResultOk, "attached to an X window");
    frame.pump (200);

    const auto size = sizeOf (view);
    check (is600By600 (size), str ("the editor is 600 by 600 (", size.getWidth(), " by ", size.getHeight(), ")"));
    check (refused (view->attached (window.parent(), kPlatformTypeX11EmbedWindowID)), "attached twice is refused");
    frame.pump (50);

    // The editor has one size: whatever rect a host gives, it keeps it, and a rect turned
    // inside out or past any window's size is refused. Rects whose sides overflow 32 bits,
    // and sides a window can have but whose picture no memory holds, are among them.
    struct RectCase { ViewRect rect; bool usable; };
    for (const auto& c : { RectCase { { 0, 0, 0, 0 }, true }, RectCase { { 0, 0, 1, 1 }, true }, RectCase { { 0, 0, -100, -100 }, false },
                           RectCase { { 10, 10, 5, 5 }, false }, RectCase { { INT_MIN, INT_MIN, INT_MAX, INT_MAX }, false },
                           RectCase { { 0, 0, INT_MAX, INT_MAX }, false }, RectCase { { INT_MAX - 600, INT_MAX - 600, INT_MAX, INT_MAX }, false },
                           RectCase { { 0, 0, 32767, 32767 }, true }, RectCase { { 0, 0, 20000, 600 }, true },
                           RectCase { { 100, 100, 700, 700 }, true }, RectCase { { 0, 0, 600, 600 }, true } })
    {
        auto rect = c.rect;
        const auto result = view->onSize (&rect);
        const auto what = str ("onSize {", c.rect.left, ", ", c.rect.top, ", ", c.rect.right, ", ", c.rect.bottom, "}");
        check (c.usable ? result == kResultOk : refused (result), what + (c.usable ? " is taken" : " is refused"));

        auto constraint = c.rect;
        const auto constrained = view->checkSizeConstraint (&constraint);
        check (! c.usable || (constrained == kResultOk && is600By600 (constraint)),
               str ("checkSizeConstraint gives the editor's size for ", what, " (", (int64) constraint.right - constraint.left, " by ",
                    (int64) constraint.bottom - constraint.top, ")"));
        frame.pump (20);
        check (is600By600 (sizeOf (view)), "the editor keeps its size after " + what);
    }

    view->onWheel (nan);
    view->onKeyDown (0, -1, -1);
    view->onKeyUp (0xffff, SHRT_MAX, SHRT_MIN);
    view->onFocus (true);
    view->onFocus (false);
    check (view->canResize() != kResultOk, "the editor says it cannot be resized");

    IPlugViewContentScaleSupport* scale = nullptr;
    view->queryInterface (IPlugViewContentScaleSupport::iid, (void**) &scale);
    check (scale != nullptr, "the view takes content scale factors");

    if (scale != nullptr)
    {
        // A scale multiplies the window's size: none that no screen has is taken.
        for (const auto factor : { 0.0f, -1.0f, 1e30f, 1000.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                   -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::denorm_min() })
        {
            check (refused (scale->setContentScaleFactor (factor)), str ("setContentScaleFactor (", factor, ") is refused"));
            frame.pump (20);
            check (is600By600 (sizeOf (view)), str ("the editor keeps its size after scale ", factor));
        }

        check (scale->setContentScaleFactor (2.0f) == kResultOk, "setContentScaleFactor (2) is taken");
        frame.pump (50);
        check (sizeOf (view).getWidth() == 1200, str ("at scale 2 the editor is 1200 wide (", sizeOf (view).getWidth(), ")"));
        check (scale->setContentScaleFactor (1.0f) == kResultOk, "setContentScaleFactor (1) is taken");
        frame.pump (50);
        check (is600By600 (sizeOf (view)), "at scale 1 the editor is 600 by 600 again");
        scale->release();
    }

    // While the editor is open the plug-in still processes and reports what it saves.
    plugin.process (512, "with the editor open");
    plugin.setDelayInProcess (0.04);
    plugin.expectAgreement ("with the editor open", 40);

    check (view->removed() == kResultOk, "removed");
    check (refused (view->removed()), "removed twice is refused");
    frame.pump (50);
    expectNothingLeft (window, frame, "after removed", 1);

    // Attached again after removal, then the frame goes while attached: removal must still
    // give back what the attachment took, from the frame it took it from.
    check (view->attached (window.parent(), kPlatformTypeX11EmbedWindowID) == kResultOk, "attached again after removal");
    frame.pump (50);
    view->setFrame (nullptr);
    view->removed();
    frame.pump (20);
    expectNothingLeft (window, frame, "after setFrame (nullptr) and removed");

    plugin.teardown();
    view->release();
}

void released_while_attached()
{
    ViewCase viewCase;
    auto& [window, plugin, frame] = viewCase;
    auto* view = viewCase.createView ("the editor view is created");

    if (view == nullptr)
        return;

    view->setFrame (&frame);
    view->attached (window.parent(), kPlatformTypeX11EmbedWindowID);
    frame.pump (100);
    view->release(); // never removed: the host closed the window under it
    frame.pump (50);
    expectNothingLeft (window, frame, "after the view went while attached");

    // The instance opens an editor again and works on.
    plugin.prepare (44100.0);

    if (auto* again = plugin.controller->createView (Vst::ViewType::kEditor))
    {
        again->setFrame (&frame);
        check (again->attached (window.parent(), kPlatformTypeX11EmbedWindowID) == kResultOk, "a new editor opens after the last went");
        frame.pump (50);
        again->removed();
        again->release();
    }
    else
    {
        check (false, "a new editor is created after the last went");
    }

    plugin.process (512, "after the view went");
    plugin.expectAgreement ("after the view went", 1000);
    plugin.teardown();
    expectNothingLeft (window, frame, "after the instance went");
}

// Hosts give every editor the same run loop: closing one leaves the others' served.
void two_instances_one_run_loop()
{
    XWindow first, second;

    if (first.display == nullptr || second.display == nullptr)
        return;

    PlugFrame frame;
    Plugin a, b;
    a.frame = b.frame = &frame;
    auto* viewA = a.controller->createView (Vst::ViewType::kEditor);
    auto* viewB = b.controller->createView (Vst::ViewType::kEditor);
    check (viewA != nullptr && viewB != nullptr, "each instance gives an editor");

    if (viewA == nullptr || viewB == nullptr)
        return;

    viewA->setFrame (&frame);
    viewB->setFrame (&frame);
    check (viewA->attached (first.parent(), kPlatformTypeX11EmbedWindowID) == kResultOk, "the first editor opens");
    check (viewB->attached (second.parent(), kPlatformTypeX11EmbedWindowID) == kResultOk, "the second editor opens");
    frame.pump (100);

    viewA->removed();
    viewA->release();
    frame.pump (50);
    check (! frame.handlers.empty(), "the open editor's events are still served after the other closed");

    // The open editor still follows its instance.
    b.prepare (48000.0);
    b.setDelayInProcess (0.3);
    b.expectAgreement ("with the other editor closed", 300);

    viewB->removed();
    viewB->release();
    frame.pump (20);
    expectNothingLeft (second, frame, "after both closed");
    a.teardown();
    b.teardown();
}

// The controller and the component go while the editor is open, as a host tearing down a
// session in the wrong order does; the editor goes after them.
void instance_goes_before_its_editor()
{
    XWindow window;

    if (window.display == nullptr)
        return;

    PlugFrame frame;
    IPlugView* view = nullptr;

    {
        Plugin plugin;
        plugin.frame = &frame;
        plugin.prepare (48000.0);
        view = plugin.controller->createView (Vst::ViewType::kEditor);
        check (view != nullptr, "the editor view is created");

        if (view == nullptr)
            return;

        view->setFrame (&frame);
        check (view->attached (window.parent(), kPlatformTypeX11EmbedWindowID) == kResultOk, "attached");
        frame.pump (100);
        plugin.teardown();
    }

    frame.pump (100);
    view->removed();
    check (refused (view->attached (window.parent(), kPlatformTypeX11EmbedWindowID)),
           "attached after the controller was terminated is refused");
    frame.pump (50);
    view->release();
    expectNothingLeft (window, frame, "after the editor outlived its instance");
}

// One instance, one editor: a second view is refused while one has its editor, and a view
// whose editor was closed cannot take another view's editor when it is attached again.
void two_views_of_one_instance()
{
    ViewCase viewCase;
    auto& [window, plugin, frame] = viewCase;
    auto* first = viewCase.createView ("the first view is created");

    if (first == nullptr)
        return;

    check (plugin.controller->createView (Vst::ViewType::kEditor) == nullptr, "a second view is refused while the first has its editor");
    first->setFrame (&frame);
    check (first->attached (window.parent(), kPlatformTypeX11EmbedWindowID) == kResultOk, "the first view opens");
    frame.pump (50);
    first->removed();

    auto* second = plugin.controller->createView (Vst::ViewType::kEditor);
    check (second != nullptr, "a view is created once the first view's editor closed");

    if (second != nullptr)
    {
        second->setFrame (&frame);
        check (second->attached (window.parent(), kPlatformTypeX11EmbedWindowID) == kResultOk, "the second view opens");
        check (refused (first->attached (window.parent(), kPlatformTypeX11EmbedWindowID)),
               "the first view is refused while the second has the editor");
        frame.pump (50);
        second->removed();
        second->release();
    }

    first->removed();
    first->release();
    frame.pump (20);
    expectNothingLeft (window, frame, "after both views went");
    plugin.teardown();
}

// A careless host: no X error handler of its own, so Xlib's default one ends the process at
// the first error the plug-in causes, and no run loop, so the plug-in's own message thread
// serves the editor while the host's thread opens and closes it. On a display with no window
// manager the editor must open and close again and again all the same.
void careless_host_opens_and_closes_again_and_again()
{
    XWindow window;

    if (window.display == nullptr)
        return;

    Plugin plugin;
    plugin.prepare (48000.0);

    for (int round = 0; round < 12; ++round)
    {
        auto* view = plugin.controller->createView (Vst::ViewType::kEditor);
        check (view != nullptr, str ("round ", round, ": the editor view is created"));

        if (view == nullptr)
            return;

        check (view->attached (window.parent(), kPlatformTypeX11EmbedWindowID) == kResultOk, str ("round ", round, ": attached"));
        std::this_thread::sleep_for (std::chrono::milliseconds (30));
        check (view->removed() == kResultOk, str ("round ", round, ": removed"));
        view->release();
    }

    plugin.setDelayInProcess (0.3);
    plugin.expectAgreement ("after the editor opened and closed", 300);
    plugin.teardown();
}

} // namespace

const Case views_cases[] = {
    { "create_view", create_view },
    { "attach_and_remove", attach_and_remove },
    { "released_while_attached", released_while_attached },
    { "two_instances_one_run_loop", two_instances_one_run_loop },
    { "instance_goes_before_its_editor", instance_goes_before_its_editor },
    { "two_views_of_one_instance", two_views_of_one_instance },
    { "careless_host_opens_and_closes_again_and_again", careless_host_opens_and_closes_again_and_again },
};

extern const Group views_group = { "views", views_cases, std::size (views_cases) };

} // namespace vst3host
