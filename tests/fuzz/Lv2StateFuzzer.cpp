// libFuzzer target: the LV2 state string, through the real wrapper's state interface
// (LV2_State_Interface::restore) as a host restores a saved project. The input is the
// string the wrapper stored; one that starts with '<' is taken as the XML text of the
// plug-in's block and encoded as the wrapper encodes it. One instance lives across inputs
// and is back in a new instance's state after each. After every input the state that
// the instance then stores holds a delay of 0 to 1000 ms.
#include "FuzzSupport.h"

#include <TevorinTest.h>

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <map>
#include <string>

using fuzzsupport::require;

// Exported by the wrapper, as from the plug-in's binary.
extern "C" const LV2_Descriptor* lv2_descriptor (uint32_t index);

namespace
{
/** The URI map a host gives the plug-in. */
struct UriMap
{
    static LV2_URID map (LV2_URID_Map_Handle handle, const char* uri)
    {
        auto& ids = static_cast<UriMap*> (handle)->ids;
        return ids.emplace (uri, (LV2_URID) ids.size() + 1).first->second;
    }

    std::map<std::string, LV2_URID> ids;
    LV2_URID_Map feature { this, map };
};

/** A host's side of saving and restoring: one stored value, the plug-in's state string. */
struct StoredState
{
    static const void* retrieve (LV2_State_Handle handle, uint32_t key, size_t* size, uint32_t* type, uint32_t* flags)
    {
        auto& self = *static_cast<StoredState*> (handle);

        if (key != self.key)
            return nullptr;

        *size = self.text.size();
        *type = self.stringType;
        *flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
        return self.text.data();
    }

    static LV2_State_Status store (LV2_State_Handle handle, uint32_t key, const void* value, size_t size, uint32_t type, uint32_t)
    {
        auto& self = *static_cast<StoredState*> (handle);

        if (type == self.stringType)
        {
            self.key = key;
            self.text.assign (static_cast<const char*> (value), size);
        }

        return LV2_STATE_SUCCESS;
    }

    uint32_t key = 0, stringType = 0;
    std::string text;
};

struct Instance
{
    Instance()
    {
        const auto* descriptor = lv2_descriptor (0);
        require (descriptor != nullptr, "the wrapper describes the plug-in");

        int32_t maxBlockLength = 512;
        const LV2_Options_Option options[] {
            { LV2_OPTIONS_INSTANCE, 0, uris.map (&uris, LV2_BUF_SIZE__maxBlockLength), sizeof maxBlockLength,
              uris.map (&uris, LV2_ATOM__Int), &maxBlockLength },
            { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr },
        };
        const LV2_Feature mapFeature { LV2_URID__map, &uris.feature };
        const LV2_Feature boundedFeature { LV2_BUF_SIZE__boundedBlockLength, nullptr };
        const LV2_Feature optionsFeature { LV2_OPTIONS__options, const_cast<LV2_Options_Option*> (options) };
        const LV2_Feature* features[] { &mapFeature, &boundedFeature, &optionsFeature, nullptr };

        handle = descriptor->instantiate (descriptor, 48000.0, "/nonexistent/Tevorin.lv2/", features);
        stateInterface = static_cast<const LV2_State_Interface*> (descriptor->extension_data (LV2_STATE__interface));
        require (handle != nullptr && stateInterface != nullptr, "the plug-in starts and has state");
        descriptor->activate (handle);

        state.stringType = uris.map (&uris, LV2_ATOM__String);
        initial = stored();
    }

    StoredState stored()
    {
        StoredState saved;
        saved.stringType = state.stringType;
        stateInterface->save (handle, StoredState::store, &saved, LV2_STATE_IS_POD, nullptr);
        require (saved.key != 0, "the plug-in stores its state string");
        return saved;
    }

    void restore (const StoredState& from) { stateInterface->restore (handle, StoredState::retrieve, const_cast<StoredState*> (&from), 0, nullptr); }

    UriMap uris;
    LV2_Handle handle = nullptr;
    const LV2_State_Interface* stateInterface = nullptr;
    StoredState state, initial;
};

Instance* instance = nullptr;
} // namespace

// On Linux the wrapper runs the framework's message thread itself, as in a host that does
// not drive one; this thread calls in as such a host does.
extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    instance = new Instance();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto input = instance->initial;
    input.text = size > 0 && data[0] == '<' ? fuzzsupport::stateBlockFor (data, size).toBase64Encoding().toStdString()
                                            : std::string (reinterpret_cast<const char*> (data), size);
    instance->restore (input);

    juce::MemoryBlock block;
    require (block.fromBase64Encoding (instance->stored().text), "the stored state decodes");
    const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    const auto* delay = xml != nullptr ? xml->getChildByAttribute ("id", TevorinTest::delayParamID) : nullptr;
    require (delay != nullptr && juce::isPositiveAndNotGreaterThan (delay->getIntAttribute ("value", -1), 1000),
             "a stored delay within 0..1000");

    // Each input leaves the instance as it found it, so that it frees by its end what it
    // allocated: libFuzzer runs an input that ends with more allocations than frees again.
    instance->restore (instance->initial);
    fuzzsupport::forgetUnusedNames();
    return 0;
}
