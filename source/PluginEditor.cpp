#include "PluginEditor.h"

#include "BuildDate.h"
#include "SettingsManager.h"

#include <BinaryData.h>

namespace
{
const juce::String customPresetText { "User Setting" };

// Below the "Latency: ... ms" row, across the whole window like the explanation lines.
const juce::Rectangle<float> latencySamplesArea { 0.0f, 524.0f, 600.0f, 24.0f };
constexpr float latencySamplesFontHeight = 16.0f;

const juce::StringArray presetNames { "Kelvaro Strings Lookahead",
                                      "Kelvaro Strings Short Mode",
                                      "Kelvaro Drum Kits Standard",
                                      "Kelvaro Drum Kits Lookahead" };

juce::Font fontFrom (const void* data, size_t size)
{
    // A font that fails to load falls back to the default one rather than to nothing.
    if (auto typeface = juce::Typeface::createSystemTypefaceFor (data, size))
        return juce::Font (typeface);

    return {};
}

juce::String platformText()
{
    [[maybe_unused]] constexpr bool is64Bit = sizeof (void*) == 8;

   #if JUCE_MAC && JUCE_ARM
    return "Mac-ARM";
   #elif JUCE_MAC
    return "Mac-Intel";
   #elif JUCE_WINDOWS && JUCE_ARM
    return "Windows-ARM64";
   #elif JUCE_WINDOWS
    return is64Bit ? "Windows-x64" : "Windows-x86";
   #elif JUCE_ARM
    return is64Bit ? "Linux-ARM64" : "Linux-ARM";
   #else
    return is64Bit ? "Linux-x86_64" : "Linux-x86";
   #endif
}

struct Palette
{
    juce::uint32 boxBackground, boxText, boxOutline, boxArrow, boxFocusedOutline;
    juce::uint32 sliderBackground, sliderTrack, textBoxText, textBoxBackground, textBoxHighlight, textBoxOutline;
};

constexpr Palette lightPalette { 0xff000000, 0xffffffff, 0xff222222, 0xffffffff, 0xff000000,
                                 0xff000000, 0xff000000, 0xffffffff, 0xff000000, 0xff888888, 0xfffefefe };
constexpr Palette darkPalette { 0xff222222, 0xfffefefe, 0xff222222, 0xfffefefe, 0xfffefefe,
                                0xff333333, 0xff333333, 0xfffefefe, 0xff222222, 0xff888888, 0xfffefefe };
} // namespace

void LogoOverlay::mouseDown (const juce::MouseEvent&)
{
    if (onClick)
        onClick();
}

PluginEditor::PluginEditor (TevorinTest& processorToEdit)
    : juce::AudioProcessorEditor (processorToEdit),
      processorRef (processorToEdit),
      sliderAttachment (*processorToEdit.delayParam, delaySlider)
{
    setSize (600, 600);

    blackLogo = juce::Drawable::createFromImageData (BinaryData::Morvane_Logo_Vector_with_gradient_transparency_black_version_svg,
                                                     BinaryData::Morvane_Logo_Vector_with_gradient_transparency_black_version_svgSize);
    whiteLogo = juce::Drawable::createFromImageData (BinaryData::Morvane_Logo_Vector_with_gradient_transparency_white_version_svg,
                                                     BinaryData::Morvane_Logo_Vector_with_gradient_transparency_white_version_svgSize);

    logoBounds = { 215.6f, 38.8f, 168.2f, 59.2f };
    addAndMakeVisible (logoOverlay);
    logoOverlay.setBounds (juce::roundToInt (logoBounds.getX()), juce::roundToInt (logoBounds.getY()),
                           juce::roundToInt (logoBounds.getWidth()), juce::roundToInt (logoBounds.getHeight()));
    logoOverlay.setInterceptsMouseClicks (true, false);
    logoOverlay.onClick = [this] { showLogoMenu(); };

    titleFont = fontFrom (BinaryData::BebasNeue_Bold_otf, BinaryData::BebasNeue_Bold_otfSize);
    bodyFont = fontFrom (BinaryData::RobotoMedium_ttf, BinaryData::RobotoMedium_ttfSize);

    presetBox.setBounds (175, 364, 250, 40);
    presetBox.setLookAndFeel (&customLookAndFeel);
    addAndMakeVisible (presetBox);

    for (int row = 0; row < presetNames.size(); ++row)
        presetBox.addItem (presetNames[row], row + 1);

    presetBox.onChange = [this] { applySelectedPreset(); };
    showCurrentPreset();

    delaySlider.setSliderStyle (juce::Slider::LinearHorizontal);
    delaySlider.setBounds (170, 445, 260, 75);
    delaySlider.setLookAndFeel (&customLookAndFeel);
    delaySlider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 60, 30);
    delaySlider.setRange (0.0, 1000.0, 1.0);
    // A text that names no delay leaves it as it is, and the box shows it again.
    delaySlider.valueFromTextFunction = [this] (const juce::String& text)
    { return (double) TevorinTest::delayForText (text).value_or ((int) delaySlider.getValue()); };
    delaySlider.setValue (processorRef.delayParam->get(), juce::dontSendNotification);
    addAndMakeVisible (delaySlider);
    sliderAttachment.onValueWritten = [this] { tellHostTheProjectChanged(); };
    delaySlider.addMouseListener (this, true);

    // Makes the editor's weak-reference record here, on the message thread, so that
    // parameterChanged, which may run on the host's threads, only ever shares it.
    [[maybe_unused]] const juce::Component::SafePointer<PluginEditor> sharedFromHere { this };
    processorRef.parameters.addParameterListener (TevorinTest::delayParamID, this);
    processorRef.preparationChanges().addChangeListener (this);
    showLatencySamples();

    isDarkMode = SettingsManager::loadDarkModeSetting();

    addAndMakeVisible (darkModeButton);
    darkModeButton.setBounds (560, 20, 20, 20);
    darkModeButton.setToggleState (isDarkMode, juce::dontSendNotification);
    darkModeButton.onClick = [this] { toggleTheme(); };

    updateColors();
}

PluginEditor::~PluginEditor()
{
    presetBox.setLookAndFeel (nullptr);
    delaySlider.removeMouseListener (this);
    delaySlider.setLookAndFeel (nullptr);
    processorRef.parameters.removeParameterListener (TevorinTest::delayParamID, this);
    processorRef.preparationChanges().removeChangeListener (this);
}

void PluginEditor::paint (juce::Graphics& g)
{
    const auto width = (float) getWidth();
    const auto height = (float) getHeight();

    if (isDarkMode)
    {
        g.fillAll (juce::Colour (0xff000000));
    }
    else
    {
        g.setGradientFill (juce::ColourGradient (juce::Colour (0xfff0f0f0), width / 2.0f, height / 2.0f,
                                                 juce::Colour (0xffd0d4d5), width, height, true));
        g.fillRect (getLocalBounds());
    }

    if (const auto& logo = isDarkMode ? whiteLogo : blackLogo)
        logo->drawWithin (g, logoBounds, juce::RectanglePlacement::fillDestination, 1.0f);

    g.setColour (juce::Colour (isDarkMode ? 0xfffefefe : 0xff000000));

    g.setFont (titleFont.withHeight (76.0f));
    g.drawText ("TEVORIN", juce::Rectangle<float> (0.0f, 152.0f, width, 54.0f), juce::Justification::centred, true);

    g.setFont (bodyFont.withHeight (23.0f));
    g.drawText ("This plugin adds and reports latency to your DAW.", juce::Rectangle<float> (0.0f, 242.0f, width, 50.0f), juce::Justification::centred, true);
    g.drawText ("The latency time can be set below.", juce::Rectangle<float> (0.0f, 267.0f, width, 50.0f), juce::Justification::centred, true);
    g.drawText ("Latency:", juce::Rectangle<float> (197.0f, 491.0f, 87.0f, 27.0f), juce::Justification::centred, true);
    g.drawText ("ms", juce::Rectangle<float> (370.0f, 491.0f, 32.0f, 27.0f), juce::Justification::centred, true);

    g.setFont (bodyFont.withHeight (latencySamplesFontHeight));
    g.drawText (shownLatencySamples, latencySamplesArea, juce::Justification::centred, true);
}

void PluginEditor::parameterChanged (const juce::String& parameterID, float)
{
    if (parameterID != TevorinTest::delayParamID)
        return;

    juce::MessageManager::callAsync ([editor = juce::Component::SafePointer<PluginEditor> (this)]
                                     {
                                         if (editor != nullptr)
                                             editor->showProcessorState();
                                     });
}

void PluginEditor::updateColors()
{
    const auto& palette = isDarkMode ? darkPalette : lightPalette;

    presetBox.setColour (juce::ComboBox::backgroundColourId, juce::Colour (palette.boxBackground));
    presetBox.setColour (juce::ComboBox::textColourId, juce::Colour (palette.boxText));
    presetBox.setColour (juce::ComboBox::outlineColourId, juce::Colour (palette.boxOutline));
    presetBox.setColour (juce::ComboBox::arrowColourId, juce::Colour (palette.boxArrow));
    presetBox.setColour (juce::ComboBox::focusedOutlineColourId, juce::Colour (palette.boxFocusedOutline));

    delaySlider.setColour (juce::Slider::backgroundColourId, juce::Colour (palette.sliderBackground));
    delaySlider.setColour (juce::Slider::trackColourId, juce::Colour (palette.sliderTrack));
    delaySlider.setColour (juce::Slider::textBoxTextColourId, juce::Colour (palette.textBoxText));
    delaySlider.setColour (juce::Slider::textBoxBackgroundColourId, juce::Colour (palette.textBoxBackground));
    delaySlider.setColour (juce::Slider::textBoxHighlightColourId, juce::Colour (palette.textBoxHighlight));
    delaySlider.setColour (juce::Slider::textBoxOutlineColourId, juce::Colour (palette.textBoxOutline));

    followValueBoxEdits();
}

void PluginEditor::followValueBoxEdits()
{
    // The slider makes its value box anew whenever its colours change. The box tells of its
    // end before it hands the typed text to the slider, so the catch-up comes after that.
    if (auto* valueBox = sliderValueBox())
        valueBox->onEditorHide = [editor = juce::Component::SafePointer<PluginEditor> (this)]
        {
            juce::MessageManager::callAsync ([editor]
                                             {
                                                 if (editor != nullptr && editor->sliderShowsAnOlderDelay)
                                                     editor->showProcessorState();
                                             });
        };
}

juce::Label* PluginEditor::sliderValueBox() const
{
    for (auto* child : delaySlider.getChildren())
        if (auto* valueBox = dynamic_cast<juce::Label*> (child))
            return valueBox;

    return nullptr;
}

void PluginEditor::mouseUp (const juce::MouseEvent&)
{
    // The slider has committed the gesture by now: what it held back can be shown.
    if (sliderShowsAnOlderDelay)
        showProcessorState();
}

void PluginEditor::changeListenerCallback (juce::ChangeBroadcaster*)
{
    showProcessorState();
}

juce::String PluginEditor::latencySamplesText (int milliseconds, double sampleRate)
{
    if (! TevorinTest::isUsableSampleRate (sampleRate))
        return "samples follow the host's rate";

    const auto samples = TevorinTest::latencySamplesFor (milliseconds, sampleRate);
    const auto kiloHertz = juce::String (sampleRate / 1000.0, 3).trimCharactersAtEnd ("0").trimCharactersAtEnd (".");

    return "= " + juce::String (samples) + (samples == 1 ? " sample" : " samples") + " at " + kiloHertz + " kHz";
}

juce::String PluginEditor::formatAndPlatformText (juce::AudioProcessor::WrapperType wrapperType)
{
    return juce::String (juce::AudioProcessor::getWrapperTypeDescription (wrapperType)) + " " + platformText();
}

void PluginEditor::showLogoMenu()
{
    popupMenuLookAndFeel.setColour (juce::PopupMenu::backgroundColourId, juce::Colour (isDarkMode ? 0xff333333 : 0xff000000));
    popupMenuLookAndFeel.setColour (juce::PopupMenu::textColourId, juce::Colour (isDarkMode ? 0xfffefefe : 0xffffffff));

    juce::PopupMenu menu;
    menu.setLookAndFeel (&popupMenuLookAndFeel);
    menu.addItem (-1, juce::String ("Version: ") + JucePlugin_VersionString, false, false);
    menu.addItem (-1, juce::String ("Build Date: ") + BuildDate::date + " " + BuildDate::time, false, false);
    menu.addItem (-1, formatAndPlatformText (processorRef.wrapperType), false, false);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&logoOverlay));
    menu.setLookAndFeel (nullptr);
}

void PluginEditor::applySelectedPreset()
{
    const auto index = presetBox.getSelectedItemIndex();

    // The row shown already is either no pick at all or one that a display update applied
    // before the selector got round to this call.
    if (! juce::isPositiveAndBelow (index, presetNames.size()) || index == presetRowShown)
        return;

    presetRowShown = index;

    {
        const auto wasApplyingPreset = processorRef.applyingPreset.exchange (true);
        const juce::ScopeGuard restoreFlag { [&] { processorRef.applyingPreset = wasApplyingPreset; } };

        processorRef.currentPreset = index;
        *processorRef.delayParam = TevorinTest::presetValues[(size_t) index];
    }

    tellHostTheProjectChanged();
}

void PluginEditor::tellHostTheProjectChanged()
{
    // The delay is not automatable and the editor's edits carry no gesture, so a host takes
    // none of them for a change of its project: without this, it would close the project
    // without asking and lose the change.
    processorRef.updateHostDisplay (juce::AudioProcessorListener::ChangeDetails{}.withNonParameterStateChanged (true));
}

void PluginEditor::showCurrentPreset()
{
    // The selector tells of a pick asynchronously: a pick that it has not told of yet would
    // vanish under the new display, so it is applied first.
    if (const auto picked = presetBox.getSelectedItemIndex(); picked >= 0 && picked != presetRowShown)
        applySelectedPreset();

    const auto index = TevorinTest::sanitisedPreset (processorRef.currentPreset);

    if (TevorinTest::presetValues[(size_t) index] < 0)
    {
        presetRowShown = -1;
        presetBox.setText (customPresetText);
    }
    else
    {
        presetRowShown = index;
        presetBox.setSelectedItemIndex (index, juce::dontSendNotification);
    }
}

void PluginEditor::showProcessorState()
{
    showCurrentPreset();

    // Moved under a drag, the slider would commit the host's value at the release instead of
    // the user's; set while the value box is open, it would throw away what the user typed.
    // The slider catches up when the gesture ends.
    sliderShowsAnOlderDelay = userIsSettingTheDelay();

    if (! sliderShowsAnOlderDelay)
        delaySlider.setValue (processorRef.delayParam->get(), juce::dontSendNotification);

    showLatencySamples();
}

bool PluginEditor::userIsSettingTheDelay() const
{
    const auto* valueBox = sliderValueBox();
    return delaySlider.isMouseButtonDown (true) || (valueBox != nullptr && valueBox->isBeingEdited());
}

void PluginEditor::showLatencySamples()
{
    // Worked out from the parameter and the rate rather than read back from the processor:
    // a change made off the message thread may reach this display before the processor.
    auto text = latencySamplesText (processorRef.delayParam->get(), processorRef.preparedSampleRate.load());

    if (text == shownLatencySamples)
        return;

    shownLatencySamples = std::move (text);
    repaint (latencySamplesArea.getSmallestIntegerContainer());
}

void PluginEditor::toggleTheme()
{
    isDarkMode = ! isDarkMode;
    SettingsManager::saveDarkModeSetting (isDarkMode);
    updateColors();
    repaint();
}
