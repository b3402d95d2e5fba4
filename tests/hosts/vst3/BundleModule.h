#pragma once

// A VST3 bundle's binary, loaded as any host loads it: dlopen, ModuleEntry, GetPluginFactory,
// and the factory's component and controller classes; closed as a host closes it.
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>

#include <cstring>
#include <dlfcn.h>
#include <string>

namespace vst3host
{

struct BundleModule
{
    /** Loaded when `problem` is empty; otherwise it says what went wrong. */
    explicit BundleModule (const std::string& bundle)
    {
        const auto name = bundle.substr (bundle.find_last_of ('/') + 1);
        const auto binary = bundle + "/Contents/x86_64-linux/" + name.substr (0, name.rfind (".vst3")) + ".so";
        handle = dlopen (binary.c_str(), RTLD_NOW | RTLD_LOCAL);

        if (handle == nullptr)
        {
            problem = "cannot load " + binary + ": " + dlerror();
            return;
        }

        entry = (bool (*) (void*)) dlsym (handle, "ModuleEntry");
        exitModule = (bool (*)()) dlsym (handle, "ModuleExit");
        getFactory = (Steinberg::IPluginFactory* (*)()) dlsym (handle, "GetPluginFactory");

        if (entry == nullptr || exitModule == nullptr || getFactory == nullptr)
            problem = "the module exports its three entry points";
        else if (! entry (handle))
            problem = "ModuleEntry succeeds";
        else if ((factory = getFactory()) == nullptr)
            problem = "the module gives a factory";

        for (Steinberg::int32 i = 0; factory != nullptr && i < factory->countClasses(); ++i)
        {
            Steinberg::PClassInfo info {};

            if (factory->getClassInfo (i, &info) != Steinberg::kResultOk)
                continue;

            if (std::strcmp (info.category, kVstAudioEffectClass) == 0)
                std::memcpy (componentCid, info.cid, sizeof (Steinberg::TUID));
            else if (std::strcmp (info.category, kVstComponentControllerClass) == 0)
                std::memcpy (controllerCid, info.cid, sizeof (Steinberg::TUID));
        }
    }

    /** What a host does when it closes: the factory goes, then the module. Returns what
        ModuleExit says. */
    bool unload()
    {
        if (factory != nullptr)
            factory->release();

        const auto exited = exitModule == nullptr || exitModule();
        dlclose (handle);
        handle = nullptr;
        factory = nullptr;
        return exited;
    }

    std::string problem;
    void* handle = nullptr;
    bool (*entry) (void*) = nullptr;
    bool (*exitModule)() = nullptr;
    Steinberg::IPluginFactory* (*getFactory)() = nullptr;
    Steinberg::IPluginFactory* factory = nullptr;
    Steinberg::TUID componentCid {}, controllerCid {};
};

} // namespace vst3host
