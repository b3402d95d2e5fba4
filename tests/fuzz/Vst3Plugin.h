#pragma once

// The VST3 wrapper compiled into a fuzz target, reached through the format's own interface
// as a host reaches it: the factory, the component and its audio processor. On Linux the
// wrapper runs the framework's message thread itself, as it does in a host that does not
// drive one: the targets call in from their own thread, as such a host does, and leave the
// message loop to the wrapper.
#include "FuzzSupport.h"

#include <TevorinTest.h>

#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <public.sdk/source/common/memorystream.h>

#include <cstring>

// Exported by the wrapper, as from the plug-in's binary.
extern "C" Steinberg::IPluginFactory* PLUGIN_API GetPluginFactory();

namespace fuzzsupport
{

struct Vst3Plugin
{
    Vst3Plugin()
    {
        // Held, as a host holds it while the plug-in's instances live.
        factory = GetPluginFactory();

        for (Steinberg::int32 i = 0; i < factory->countClasses(); ++i)
        {
            Steinberg::PClassInfo info;

            if (factory->getClassInfo (i, &info) == Steinberg::kResultOk && std::strcmp (info.category, kVstAudioEffectClass) == 0)
                factory->createInstance (info.cid, Steinberg::Vst::IComponent::iid, reinterpret_cast<void**> (&component));
        }

        require (component != nullptr && component->initialize (nullptr) == Steinberg::kResultOk, "the component starts");
        require (component->queryInterface (Steinberg::Vst::IAudioProcessor::iid, reinterpret_cast<void**> (&processor)) == Steinberg::kResultOk,
                 "the component processes audio");
        initialState = state();
    }

    /** Set up and activated at a rate, as a host starts playing. */
    void prepare (double sampleRate, Steinberg::int32 blockSize)
    {
        Steinberg::Vst::ProcessSetup setup { Steinberg::Vst::kRealtime, Steinberg::Vst::kSample32, blockSize, sampleRate };
        require (processor->setupProcessing (setup) == Steinberg::kResultOk, "the processor is set up");
        require (component->setActive (true) == Steinberg::kResultOk, "the component is active");
    }

    /** What the component saves: the plug-in's block, then the wrapper's trailer. */
    juce::MemoryBlock state()
    {
        Steinberg::MemoryStream stream;
        require (component->getState (&stream) == Steinberg::kResultOk, "the component saves");
        return { stream.getData(), (size_t) stream.getSize() };
    }

    void setState (const juce::MemoryBlock& block)
    {
        // The stream only reads from the block.
        Steinberg::MemoryStream stream (const_cast<void*> (block.getData()), (Steinberg::TSize) block.getSize());
        component->setState (&stream);
    }

    void reset() { setState (initialState); }

    /** The delay in the saved block, which is the one that runs; -1 without one. */
    int savedDelay()
    {
        const auto block = state();
        const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
        const auto* delay = xml != nullptr ? xml->getChildByAttribute ("id", TevorinTest::delayParamID) : nullptr;
        return delay != nullptr ? delay->getIntAttribute ("value", -1) : -1;
    }

    Steinberg::IPluginFactory* factory = nullptr;
    Steinberg::Vst::IComponent* component = nullptr;
    Steinberg::Vst::IAudioProcessor* processor = nullptr;
    juce::MemoryBlock initialState;
};

} // namespace fuzzsupport
