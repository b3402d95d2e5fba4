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

#include <algorithm>
#include <cstring>
#include <vector>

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

    /** A host's stream may hand over fewer bytes than asked for: this one gives at most the
        next of the given sizes in each read, in turn (all that is asked for, with none). */
    struct ChunkedStream final : Steinberg::MemoryStream
    {
        ChunkedStream (const juce::MemoryBlock& block, std::vector<Steinberg::int32> sizes)
            // The stream only reads from the block.
            : MemoryStream (const_cast<void*> (block.getData()), (Steinberg::TSize) block.getSize()),
              chunkSizes (std::move (sizes)) {}

        Steinberg::tresult PLUGIN_API read (void* buffer, Steinberg::int32 numBytes, Steinberg::int32* numBytesRead) override
        {
            if (! chunkSizes.empty())
                numBytes = std::min (numBytes, chunkSizes[next++ % chunkSizes.size()]);

            return MemoryStream::read (buffer, numBytes, numBytesRead);
        }

        std::vector<Steinberg::int32> chunkSizes;
        size_t next = 0;
    };

    void setState (const juce::MemoryBlock& block, std::vector<Steinberg::int32> chunkSizes = {})
    {
        ChunkedStream stream (block, std::move (chunkSizes));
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
