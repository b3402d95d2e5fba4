// libFuzzer target: a saved state's text through the restore guard and the framework's XML
// reader, as the restore reads it. The input is the text; the reader sees every input,
// including those the guard refuses, since the reader itself must be safe on all of them.
#include "FuzzSupport.h"

#include <XmlStateGuard.h>

#include <juce_audio_processors/juce_audio_processors.h>

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    juce::MemoryOutputStream out;
    out.writeInt (0x21324356);
    out.writeInt ((int) size);
    out.write (data, size);
    out.writeByte (0);

    // The same limit on elements as the processor's restore.
    if (quessel::xmlStateBlockIsSafeToRead (out.getData(), out.getDataSize(), 256))
        juce::AudioProcessor::getXmlFromBinary (out.getData(), (int) out.getDataSize());
    else
        juce::XmlDocument::parse (juce::String::fromUTF8 (static_cast<const char*> (out.getData()) + 8, (int) size));

    fuzzsupport::forgetUnusedNames();
    return 0;
}
