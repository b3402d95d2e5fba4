// Lifecycle: the orders the format allows, and the common wrong ones.
#include "ContractHost.h"

#include <chrono>
#include <climits>
#include <iterator>
#include <thread>

namespace vst3host
{
namespace
{

// Runs the plug-in through a series of call orders, from the expected one to skipped, repeated and
// reversed steps, and checks the reported delay and latency along the way. Most cases drive a
// Plugin of their own, so no instance state passes between them; the last one takes a bare
// controller from the module's factory. A typical path is setup, activation, processing and
// teardown, with a latency check after a step that could disturb it. Where a result is dropped,
// the call has only to return and leave the instance usable for what follows. The table at the end
// binds the functions to names, and the group exports it.
void standard_order()
{
    Plugin plugin;
    plugin.prepare (48000.0);
    plugin.expectAgreement ("prepared at 48 kHz", 1000);
    check (plugin.processor->getLatencySamples() == 48000, "1000 ms at 48 kHz reports 48000 samples");

    // The empty block sits between real ones, so the last 512 also shows that processing goes on
    // after a block with no samples.
    for (const auto n : { 512, 1, 0, 512 })
        plugin.process (n, str ("a block of ", n));

    // The value is normalised over a range of 1000 ms, so 0.3 stands for the 300 ms expected
    // below.
    plugin.setDelayInProcess (0.3, 256);
    plugin.expectAgreement ("after a change to 300 ms", 300);
    plugin.teardown();
}

void prepare_again_at_other_rates()
{
    // One instance serves all the rates. They go down as well as up (96000 to 22050, for example),
    // so the latency has to shrink as well as grow.
    Plugin plugin;

    for (const auto rate : { 44100.0, 48000.0, 96000.0, 22050.0, 192000.0 })
    {
        // The format allows setupProcessing only while inactive, so the previous round must end
        // first. In the first round nothing has been prepared yet, and the stop has to be harmless
        // there too.
        plugin.stop();
        // The maximum block changes along with the rate: 96000 and 192000 Hz get 1024 samples, the
        // others 256.
        plugin.prepare (rate, rate > 90000.0 ? 1024 : 256);
        plugin.expectAgreement (str ("prepared at ", rate, " Hz"));
        plugin.process (plugin.maxBlockSize, str ("a full block at ", rate, " Hz"));
    }

    // setupProcessing may come again while inactive, with no activation in between.
    plugin.stop();
    plugin.setup (44100.0, 64);
    // The second setup must replace the first entirely. The block of 2048 processed below is far
    // over the first maximum of 64, so leftovers of the first setup would matter.
    plugin.setup (88200.0, 2048);
    plugin.component->setActive (true);
    plugin.expectAgreement ("set up twice, then activated");
    plugin.process (2048, "the last maximum");
    plugin.teardown();
}

void released_keeps_last_latency()
{
    Plugin plugin;
    plugin.prepare (48000.0);
    plugin.expectAgreement ("prepared", 1000);

    plugin.stop();
    check (plugin.processor->getLatencySamples() == 48000, "released: the last latency stays reported");

    // A change while released is saved, but the latency waits for the next preparation.
    check (plugin.controller->setParamNormalized (plugin.delayId(), 0.04) == kResultOk, "the controller takes 40 ms");
    // The saved delay is read once below, with no retry, so the change must have arrived by the
    // end of this wait.
    std::this_thread::sleep_for (std::chrono::milliseconds (300));
    check (plugin.savedDelay() == 40, "the change is saved while released");
    // 40 ms would be 1920 samples at 48 kHz, so 48000 shows that the old latency is still the one
    // reported.
    check (plugin.processor->getLatencySamples() == 48000, "released: the latency waits for the next preparation");

    plugin.prepare (48000.0);
    plugin.expectAgreement ("prepared again", 40);
    check (plugin.processor->getLatencySamples() == 1920, "40 ms at 48 kHz reports 1920 samples");
    plugin.teardown();
}

void calls_twice()
{
    Plugin plugin;
    // Other cases prepare a new Plugin without making these calls, so here they come as repeats.
    // Their results are dropped: refusing or accepting a repeat is equally fine.
    plugin.component->initialize (hostApp);
    plugin.controller->initialize (hostApp);
    plugin.componentPoint->connect (plugin.controllerPoint);
    plugin.controllerPoint->connect (plugin.componentPoint);

    plugin.prepare (44100.0);
    // The activation and the start of processing repeat what prepare has done. The latency must
    // still be that of 1000 ms afterwards.
    plugin.component->setActive (true);
    plugin.processor->setProcessing (true);
    plugin.process (512, "activated and processing twice");
    plugin.expectAgreement ("activated twice", 1000);

    plugin.processor->setProcessing (false);
    plugin.processor->setProcessing (false);
    plugin.component->setActive (false);
    plugin.component->setActive (false);
    // 1000 ms at 44.1 kHz is 44100 samples, and neither deactivation may reset it.
    check (plugin.processor->getLatencySamples() == 44100, "deactivated twice: the last latency stays");

    plugin.componentPoint->disconnect (plugin.controllerPoint);
    plugin.componentPoint->disconnect (plugin.controllerPoint);
    plugin.controllerPoint->disconnect (plugin.componentPoint);
    plugin.controllerPoint->disconnect (plugin.componentPoint);
    plugin.controller->terminate();
    plugin.controller->terminate();
    plugin.component->terminate();
    plugin.component->terminate();
    // Stopping, disconnecting and terminating were all done by hand above, so what remains is to
    // drop the references.
    plugin.releaseAll();
}

void steps_skipped()
{
    {
        // Processing with no setupProcessing, no activation: the defaults, or a refusal.
        Plugin plugin;
        plugin.process (512, "never set up nor activated");
        plugin.process (1024, "never set up, a default-sized block");
        // Processing is switched on while the component is still inactive, the reverse of the
        // format's order.
        plugin.processor->setProcessing (true);
        plugin.process (256, "processing without activation");
        plugin.teardown();
    }
    {
        // Activated without setupProcessing: prepared at the defaults.
        Plugin plugin;
        check (plugin.component->setActive (true) == kResultOk, "setActive without setupProcessing");
        plugin.expectAgreement ("activated at the defaults", 1000);
        plugin.process (512, "activated at the defaults");
        plugin.teardown();
    }
    {
        // Released while active and processing, no terminate: the host crashed or forgot.
        Plugin plugin;
        plugin.prepare (48000.0);
        plugin.process (512, "before the release");
        // Nothing was stopped, disconnected or terminated first, so the release itself has to cope
        // with an instance that is still running.
        plugin.releaseAll();
    }
    {
        // The component never initialised at all.
        Plugin plugin (false, false);
        // No place is given for the result, so a refusal passes as well as a saved state.
        plugin.save ({}, nullptr);
        plugin.process (64, "never initialised");
        plugin.component->setActive (true);
        plugin.component->setActive (false);
        plugin.releaseAll();
    }
}

void reversed_order()
{
    {
        // Terminated before deactivation, then called on.
        Plugin plugin;
        plugin.prepare (48000.0);
        // The component is still active and processing at this point; setActive (false) follows
        // only after more blocks and state calls.
        plugin.component->terminate();
        plugin.process (512, "after terminate");
        plugin.save ({}, nullptr);
        // Whatever the terminated component saves is handed straight back to it, even if that is
        // nothing.
        plugin.restore (plugin.save ({}, nullptr));
        plugin.component->setActive (false);
        plugin.controller->terminate();
        plugin.releaseAll();
    }
    {
        // The controller released first, while still connected, then the component used on.
        Plugin plugin;
        plugin.prepare (48000.0);
        plugin.controller->terminate();
        // The unit and connection interfaces were obtained beside the controller and have
        // references of their own, so all three are released.
        plugin.controllerUnits->release();
        plugin.controllerPoint->release();
        plugin.controller->release();
        // The teardown below still runs on this Plugin and must not find pointers to a released
        // object.
        plugin.controller = nullptr, plugin.controllerPoint = nullptr, plugin.controllerUnits = nullptr;
        plugin.process (512, "after the controller went");
        // With the controller gone, the change can reach the component only through the process
        // call; 0.12 is 120 ms.
        plugin.setDelayInProcess (0.12);
        plugin.expectAgreement ("after the controller went", 120);
        plugin.teardown();
    }
    {
        // setProcessing before setActive, disconnected while processing.
        Plugin plugin;
        plugin.setup (44100.0, 512);
        plugin.processor->setProcessing (true);
        plugin.component->setActive (true);
        // Both directions are cut while the component is active, and the delay must stay at 1000
        // ms without the peer.
        plugin.componentPoint->disconnect (plugin.controllerPoint);
        plugin.controllerPoint->disconnect (plugin.componentPoint);
        plugin.process (512, "disconnected while processing");
        plugin.expectAgreement ("disconnected while processing", 1000);
        plugin.teardown();
    }
}

void without_controller()
{
    // The controller is optional to a host that only renders.
    Plugin plugin (false);
    plugin.prepare (44100.0);
    plugin.expectAgreement ("prepared with no controller", 1000);
    // The host has no controller to set a parameter on, so the change travels with the audio
    // block.
    plugin.setDelayInProcess (0.3);
    plugin.expectAgreement ("changed with no controller", 300);
    plugin.process (512, "with no controller");
    plugin.teardown();
}

void controller_alone()
{
    // A controller never connected to a component answers without one.
    Vst::IEditController* controller = nullptr;
    // The instance comes straight from the factory with one reference, which this case owns and
    // gives back at its end.
    module->factory->createInstance (module->controllerCid, Vst::IEditController::iid, (void**) &controller);
    check (controller != nullptr, "the controller is created on its own");

    // All the calls below go through this pointer, so a failed creation ends the case here.
    if (controller == nullptr)
        return;

    controller->initialize (hostApp);
    Vst::ParameterInfo info {};
    Vst::String128 text {};
    Vst::ParamValue value = 0;
    const auto count = controller->getParameterCount();

    // -1 and INT_MAX are outside any list, and count is one past the last index. Index 0 is tested
    // only if there are no parameters: with a count of 1, the refusals expected are for -1, 1 and
    // INT_MAX.
    for (const auto index : { -1, 0, count, INT_MAX })
        if (index < 0 || index >= count)
            check (refused (controller->getParameterInfo (index, info)), str ("alone: getParameterInfo (", index, ") is refused"));

    controller->getParamStringByValue (fallbackDelayId, 0.5, text);
    // The text is held in a variable so that its characters outlive the call that reads them
    // through the pointer.
    auto digits = utf16 ("300");
    controller->getParamValueByString (fallbackDelayId, (Vst::TChar*) digits.data(), value);
    controller->setParamNormalized (fallbackDelayId, 0.5);

    // A null view is accepted. A view that is returned carries a reference and is released without
    // ever being attached.
    if (auto* view = controller->createView (Vst::ViewType::kEditor))
        view->release();

    Vst::IUnitInfo* units = nullptr;
    // A successful query adds a reference, so units needs its own release besides the
    // controller's.
    controller->queryInterface (Vst::IUnitInfo::iid, (void**) &units);

    if (units != nullptr)
    {
        Vst::UnitInfo unit {};
        Vst::ProgramListInfo list {};
        units->getUnitCount();
        units->getUnitInfo (0, unit);
        units->getProgramListCount();
        units->getProgramListInfo (0, list);
        units->release();
    }

    Stream empty;
    controller->setComponentState (&empty);
    controller->setComponentState (nullptr);
    controller->terminate();
    controller->release();
}

} // namespace

const Case lifecycle_cases[] = {
    { "standard_order", standard_order },
    { "prepare_again_at_other_rates", prepare_again_at_other_rates },
    { "released_keeps_last_latency", released_keeps_last_latency },
    { "calls_twice", calls_twice },
    { "steps_skipped", steps_skipped },
    { "reversed_order", reversed_order },
    { "without_controller", without_controller },
    { "controller_alone", controller_alone },
};

// A const at namespace scope is local to its file by default; extern makes the group visible to
// other files.
extern const Group lifecycle_group = { "lifecycle", lifecycle_cases, std::size (lifecycle_cases) };

} // namespace vst3host
