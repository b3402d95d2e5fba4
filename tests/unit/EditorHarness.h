#pragma once

#include "TestSupport.h"

#include <PluginEditor.h>
#include <SettingsManager.h>

namespace testsupport
{

/** An editor of a processor, on screen (under Xvfb in CI), driven through its window's
    peer as the windowing system drives it: mouse and key events enter at the top and are
    routed down the component tree by the framework. */
class OpenEditor
{
public:
    explicit OpenEditor (TevorinTest& p) : processor (p)
    {
        // Side by side, so that two open editors never cover each other on screen.
        static int opened = 0;
        editor.reset (processor.createEditorIfNeeded());
        editor->setTopLeftPosition (20 + 640 * (opened++ % 2), 40);
        editor->addToDesktop (0);
        editor->setVisible (true);
        runPendingMessages();
    }

    ~OpenEditor() { close(); }

    void close()
    {
        if (editor == nullptr)
            return;

        juce::PopupMenu::dismissAllActiveMenus();
        processor.editorBeingDeleted (editor.get());
        editor.reset();
    }

    juce::AudioProcessorEditor& get() { return *editor; }

    template <typename Type>
    Type& child (int skip = 0)
    {
        for (auto* c : editor->getChildren())
            if (auto* typed = dynamic_cast<Type*> (c); typed != nullptr && skip-- == 0)
                return *typed;

        throw std::runtime_error ("no such child");
    }

    juce::ComboBox& presetBox() { return child<juce::ComboBox>(); }
    juce::Slider& slider() { return child<juce::Slider>(); }
    juce::Button& themeButton() { return child<juce::Button>(); }
    juce::Component& logoOverlay() { return *editor->getChildComponent (0); }
    juce::String latencyLine() { return dynamic_cast<PluginEditor&> (*editor).getShownLatencySamples(); }

    /** Sends a mouse event at a point in the editor's coordinates. */
    void mouse (juce::Point<int> where, juce::ModifierKeys buttons)
    {
        time += 20;
        editor->getPeer()->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse,
                                             where.toFloat(),
                                             buttons,
                                             juce::MouseInputSource::defaultPressure,
                                             juce::MouseInputSource::defaultOrientation,
                                             time);
    }

    void press (juce::Point<int> where, bool right = false)
    {
        mouse (where, {});
        mouse (where, right ? juce::ModifierKeys::rightButtonModifier : juce::ModifierKeys::leftButtonModifier);
    }

    void release (juce::Point<int> where) { mouse (where, {}); }

    void click (juce::Point<int> where, bool right = false)
    {
        press (where, right);
        release (where);
        // Keeps the next click from counting as a double click.
        time += 1000;
    }

    void click (juce::Component& c) { click (editor->getLocalPoint (&c, c.getLocalBounds().getCentre())); }

    void dragTo (juce::Point<int> where) { mouse (where, juce::ModifierKeys::leftButtonModifier); }

    void wheel (juce::Point<int> where, float deltaY)
    {
        mouse (where, {});
        juce::MouseWheelDetails details { 0.0f, deltaY, false, false, false };
        time += 20;
        editor->getPeer()->handleMouseWheel (juce::MouseInputSource::InputSourceType::mouse, where.toFloat(), time, details);
    }

    /** Point on the slider's track for a value, in editor coordinates. */
    juce::Point<int> sliderPoint (double value)
    {
        auto& s = slider();
        const auto position = (int) std::round (s.getPositionOfValue (value));
        return editor->getLocalPoint (&s, juce::Point<int> (position, 20));
    }

    /** Types text into the slider's value box as a user would, ending with return. */
    void typeIntoSliderBox (const juce::String& text)
    {
        auto& box = *child<juce::Slider>().getChildComponent (0);
        click (box);
        runPendingMessages();

        // The box's text is selected when it opens: nothing typed clears it.
        if (text.isEmpty())
            key (juce::KeyPress (juce::KeyPress::backspaceKey));

        for (auto c : text)
            key (juce::KeyPress (c, {}, c));

        key (juce::KeyPress (juce::KeyPress::returnKey));
        runPendingMessages();
    }

    void key (const juce::KeyPress& k)
    {
        auto* focused = juce::Component::getCurrentlyFocusedComponent();
        auto* peer = focused != nullptr ? focused->getPeer() : editor->getPeer();
        peer->handleKeyPress (k);
    }

    juce::Image snapshot() { return editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f); }

    TevorinTest& processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    juce::int64 time = juce::Time::currentTimeMillis();
};

/** The pop-up menu window on screen, if there is one. */
inline juce::Component* openMenuWindow()
{
    auto& desktop = juce::Desktop::getInstance();

    for (int i = desktop.getNumComponents(); --i >= 0;)
        if (auto* c = desktop.getComponent (i); c->isShowing() && dynamic_cast<juce::AudioProcessorEditor*> (c) == nullptr)
            return c;

    return nullptr;
}

/** The items of a menu window, with the texts its accessibility handlers give them. */
inline std::vector<juce::Component*> menuItems (juce::Component& menuWindow)
{
    std::vector<juce::Component*> items;

    for (auto* c : menuWindow.getChildren())
        if (auto* handler = c->getAccessibilityHandler(); handler != nullptr && handler->getTitle().isNotEmpty())
            items.push_back (c);

    return items;
}

inline juce::String titleOf (juce::Component& item)
{
    return item.getAccessibilityHandler()->getTitle();
}

/** Writes the settings file as a previous session of the plug-in would have left it. */
inline void storeTheme (bool dark)
{
    SettingsManager::saveDarkModeSetting (dark);
}

} // namespace testsupport
