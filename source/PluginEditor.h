#pragma once

#include "CustomSliderAttachment.h"
#include "DarkModeButton.h"
#include "LookAndFeels.h"
#include "TevorinTest.h"

/** Invisible, clickable cover of the logo: any press on it opens the logo menu. */
class LogoOverlay final : public juce::Component
{
public:
    ~LogoOverlay() override = default;

    void mouseDown (const juce::MouseEvent&) override;

    std::function<void()> onClick;
};

/** The fixed 600 by 600 window: logo and logo menu, title and explanation, the preset
    selector, the delay slider with the latency in samples below it, and the theme toggle. */
class PluginEditor final : public juce::AudioProcessorEditor,
                           public juce::AudioProcessorValueTreeState::Listener,
                           private juce::ChangeListener
{
public:
    explicit PluginEditor (TevorinTest& processorToEdit);
    ~PluginEditor() override;

    void paint (juce::Graphics& g) override;

    /** Also hears the end of every mouse gesture on the slider. */
    void mouseUp (const juce::MouseEvent&) override;

    /** Called on whichever thread changed the parameter; only posts a display update. */
    void parameterChanged (const juce::String& parameterID, float newValue) override;

    /** Applies the current theme's colours to the preset selector and the slider. */
    void updateColors();

    /** Third line of the logo menu: the plug-in format and the platform built for. */
    static juce::String formatAndPlatformText (juce::AudioProcessor::WrapperType wrapperType);

    /** The line under the slider: the latency the host is told, in samples at the prepared
        rate, or a note that the samples wait for the host's rate. */
    static juce::String latencySamplesText (int milliseconds, double sampleRate);

    /** The latency line as currently shown. */
    const juce::String& getShownLatencySamples() const noexcept { return shownLatencySamples; }

private:
    /** The host prepared or released the processor. */
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    void showLogoMenu();
    void applySelectedPreset();
    void tellHostTheProjectChanged();
    void showCurrentPreset();
    void showProcessorState();
    bool userIsSettingTheDelay() const;
    void followValueBoxEdits();
    juce::Label* sliderValueBox() const;
    void showLatencySamples();
    void toggleTheme();

    TevorinTest& processorRef;
    std::unique_ptr<juce::Drawable> blackLogo;
    std::unique_ptr<juce::Drawable> whiteLogo;
    LogoOverlay logoOverlay;
    juce::Rectangle<float> logoBounds;
    juce::Font titleFont;
    juce::Font bodyFont;
    juce::String shownLatencySamples;
    juce::ComboBox presetBox;
    int presetRowShown = -1; // the row this editor last put in presetBox; -1 for the custom text
    juce::Slider delaySlider;
    CustomSliderAttachment sliderAttachment;
    bool sliderShowsAnOlderDelay = false;
    DarkModeButton darkModeButton;
    bool isDarkMode = false;
    CustomLNF customLookAndFeel;
    CustomPopupMenuLookAndFeel popupMenuLookAndFeel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginEditor)
};
