// libFuzzer target: a saved state's text through the restore guard and the framework's XML
// reader, as the restore reads it. The input is the text; the reader sees every input,
// including those the guard refuses, since the reader itself must be safe on all of them.
#include "FuzzSupport.h"

#include <quessel/XmlStateGuard.h>

#include <juce_audio_processors/juce_audio_processors.h>

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto block = support::xmlStateBlock (std::string_view (reinterpret_cast<const char*> (data), size));

    // The same limit on elements as the processor's restore.
    if (quessel::xmlStateBlockIsSafeToRead (block.getData(), block.getSize(), 256))
        juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    else
        juce::XmlDocument::parse (juce::String::fromUTF8 (reinterpret_cast<const char*> (data), (int) size));

    fuzzsupport::forgetUnusedNames();
    return 0;
}
