// The factory and the module: every index and identifier a host may pass.
#include "ContractHost.h"

#include <climits>
#include <iterator>

namespace vst3host
{
namespace
{

// Asks the same questions through up to three versions of the factory interface. The newer two are
// optional, so their checks are skipped when the query leaves the pointer null.
void class_infos()
{
    auto* factory = module->factory;
    const auto count = factory->countClasses();
    check (count >= 2, "the factory lists the component and the controller");
    check (refused (factory->getFactoryInfo (nullptr)), "getFactoryInfo (nullptr) is refused");

    // The pointers start as null and the query results are ignored, so null afterwards means not
    // offered. A successful query adds a reference, which is released at the end.
    IPluginFactory2* factory2 = nullptr;
    IPluginFactory3* factory3 = nullptr;
    factory->queryInterface (IPluginFactory2::iid, (void**) &factory2);
    factory->queryInterface (IPluginFactory3::iid, (void**) &factory3);

    // Valid indices run from 0 to count - 1, so with two classes index 2 is the first to be
    // refused.
    for (const auto index : { -1, count, count + 1, INT_MAX, INT_MIN })
    {
        PClassInfo info {};
        check (refused (factory->getClassInfo (index, &info)), str ("getClassInfo (", index, ") is refused"));

        if (factory2 != nullptr)
        {
            PClassInfo2 info2 {};
            check (refused (factory2->getClassInfo2 (index, &info2)), str ("getClassInfo2 (", index, ") is refused"));
        }

        if (factory3 != nullptr)
        {
            PClassInfoW infoW {};
            check (refused (factory3->getClassInfoUnicode (index, &infoW)), str ("getClassInfoUnicode (", index, ") is refused"));
        }
    }

    for (int32 i = 0; i < count; ++i)
    {
        // The index is valid here, which leaves the null destination as the sole reason to refuse.
        check (refused (factory->getClassInfo (i, nullptr)), "getClassInfo into nullptr is refused");

        if (factory2 != nullptr)
            check (refused (factory2->getClassInfo2 (i, nullptr)), "getClassInfo2 into nullptr is refused");

        if (factory3 != nullptr)
            check (refused (factory3->getClassInfoUnicode (i, nullptr)), "getClassInfoUnicode into nullptr is refused");
    }

    if (factory3 != nullptr)
    {
        factory3->setHostContext (nullptr);
        // The real context goes in last, so the factory isn't left with a null one for whatever
        // runs next.
        factory3->setHostContext (hostApp);
        factory3->release();
    }

    if (factory2 != nullptr)
        factory2->release();
}

// A failed creation has to do two things: return an error and clear the caller's pointer.
void create_instance()
{
    auto* factory = module->factory;
    const TUID unknownCid { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16 };
    // Pointing the variable at itself gives it a value that is not null, so finding null later
    // proves the factory wrote it. It is set again before the later checks that look for null.
    void* obj = &obj;

    check (factory->createInstance (unknownCid, Vst::IComponent::iid, &obj) != kResultOk && obj == nullptr,
           "an unknown class is refused and no object given");

    obj = &obj;
    check (factory->createInstance (module->componentCid, unknownCid, &obj) != kResultOk && obj == nullptr,
           "an unknown interface is refused and no object given");

    check (refused (factory->createInstance (nullptr, Vst::IComponent::iid, &obj)), "a null class id is refused");
    check (refused (factory->createInstance (module->componentCid, nullptr, &obj)), "a null interface id is refused");
    check (refused (factory->createInstance (module->componentCid, Vst::IComponent::iid, nullptr)), "a null result pointer is refused");

    // The controller's class asked for the component's interface, and the other way round.
    obj = &obj;
    check (factory->createInstance (module->controllerCid, Vst::IComponent::iid, &obj) != kResultOk && obj == nullptr,
           "the controller's class does not pass for a component");

    // Every interface each class offers, asked for at creation.
    for (const auto* iid : { &Vst::IComponent::iid, &Vst::IAudioProcessor::iid, &FUnknown::iid, &IPluginBase::iid, &Vst::IConnectionPoint::iid })
    {
        FUnknown* unknown = nullptr;

        // An interface the class doesn't hand out at creation is no failure; what must not happen
        // is success with a null object. The new instance belongs to the caller, hence the
        // release.
        if (factory->createInstance (module->componentCid, *iid, (void**) &unknown) == kResultOk)
        {
            check (unknown != nullptr, "an instance created is given");

            if (unknown != nullptr)
                unknown->release();
        }
    }
}

// Enters the module a second time, runs a plug-in while two factory references are held, then
// undoes both steps in reverse order.
void module_entry_twice()
{
    // Hosts that scan and then load call the entry points more than once.
    check (module->entry (module->handle), "a second ModuleEntry succeeds");
    auto* second = module->getFactory();
    check (second != nullptr && second->countClasses() == module->factory->countClasses(), "a second factory lists the same classes");

    Plugin plugin;
    plugin.prepare (48000.0);
    plugin.process (512, "with two factories");
    plugin.teardown();

    // The extra factory reference goes back before the exit call, while the module is still
    // entered.
    if (second != nullptr)
        second->release();

    check (module->exitModule(), "the matching ModuleExit succeeds");
}

} // namespace

// The case functions have internal linkage, so this table is their way out of the file.
const Case factory_cases[] = {
    { "class_infos", class_infos },
    { "create_instance", create_instance },
    { "module_entry_twice", module_entry_twice },
};

extern const Group factory_group = { "factory", factory_cases, std::size (factory_cases) };

} // namespace vst3host
