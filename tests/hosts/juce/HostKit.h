#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** Loading a built plug-in bundle the way a JUCE-based host does, for the console host and
    the hosting tests. */
namespace hostkit
{

/** Loads the one plug-in in a .vst3 or .lv2 bundle, prepared for stereo at the given rate.
    Returns null and fills error when it cannot. An LV2 bundle outside the folders where
    JUCE's LV2 hosting looks (~/.lv2 among others) makes it search the bundle's folder. */
std::unique_ptr<juce::AudioPluginInstance> loadPlugin (const juce::File& bundle,
                                                       double sampleRate,
                                                       int blockSize,
                                                       juce::String& error);

/** Runs the message loop for a while, so that what the plug-in posted reaches the host. */
void pumpMessages (int milliseconds);

/** Prepares at a rate and returns the latency the host then sees, after pending messages. */
int latencyAfterPreparing (juce::AudioPluginInstance& plugin, double sampleRate, int blockSize);

/** The layouts worth asking a host-loaded plug-in about: matching and mixed mono and stereo, and 5.1. */
struct NamedLayout
{
    juce::String name;
    juce::AudioProcessor::BusesLayout layout;
};

std::vector<NamedLayout> probeLayouts();

/** A hosted VST3's own component state, as a VST3 host stores it in a project (JUCE's
    hosting wraps it in XML of its own), and the result of IComponent::getState/setState.
    False for other formats. */
bool getVST3ComponentState (juce::AudioPluginInstance& plugin, juce::MemoryBlock& state);
bool setVST3ComponentState (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& state);

/** The version an LV2 bundle declares (its doap:release revision), which JUCE's LV2
    hosting does not read; empty for other bundles. */
juce::String declaredVersion (const juce::File& bundle);

/** What a host sees: name, parameters, accepted layouts, latency at two rates. The
    version comes from the bundle where the format does not give it to the host. */
juce::String describe (juce::AudioPluginInstance& plugin, const juce::File& bundle);

} // namespace hostkit
