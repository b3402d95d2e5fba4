#pragma once

#include <quessel/XmlStateGuard.h>

#include <juce_core/juce_core.h>

#include <string_view>

namespace support
{

/** A saved state in the framework's XML-in-bytes form, as juce::AudioProcessor's
    copyXmlToBinary writes it: the magic number and the text's length in bytes, both
    little-endian 32-bit, the text, then its final zero byte. Tests put other bytes there
    (or none), past the length the header declares, as a host's buffer may hold them. */
inline juce::MemoryBlock xmlStateBlock (std::string_view text, std::string_view after = std::string_view ("", 1))
{
    juce::MemoryOutputStream out;
    out.writeInt ((int) quessel::xmlStateBlockMagic);
    out.writeInt ((int) text.size());
    out.write (text.data(), text.size());
    out.write (after.data(), after.size());
    return out.getMemoryBlock();
}

} // namespace support
