#include <BinaryTreeData.h>
#include <FileHazards.h>
#include <Watchdog.h>
#include <XmlStateBlock.h>

#include <HostKit.h>

#include <gtest/gtest.h>

#include <XErrorHandler.h>
#include <XClick.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <optional>
#include <random>
#include <tevorin_facts.h>

using support::Watchdog;

// The built bundles, loaded through JUCE's own plug-in hosting as a JUCE-based host
// loads them: what the host sees of the name, the parameter, the layouts, the latency
// and the saved state.
namespace
{
struct Bundle
{
    const char* format;
    juce::File path;
    juce::String expectedParameterId;
    juce::StringArray acceptedLayouts;
};

std::ostream& operator<< (std::ostream& out, const Bundle& b) { return out << b.format; }

class HostedPlugin : public testing::TestWithParam<Bundle>
{
protected:
    std::unique_ptr<juce::AudioPluginInstance> load()
    {
        juce::String error;
        auto plugin = hostkit::loadPlugin (GetParam().path, 48000.0, 512, error);
        EXPECT_NE (plugin, nullptr) << error;
        return plugin;
    }

    void TearDown() override { hostkit::pumpMessages (20); }
};

/** Runs audio and the message loop until the host sees the latency, or gives up. */
int latencyOnceSettled (juce::AudioPluginInstance& plugin, int expected)
{
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;

    for (int attempt = 0; attempt < 100 && plugin.getLatencySamples() != expected; ++attempt)
    {
        buffer.clear();
        plugin.processBlock (buffer, midi);
        hostkit::pumpMessages (20);
    }

    return plugin.getLatencySamples();
}

// The format wrappers add a bypass of their own beside the delay.
juce::AudioProcessorParameter& delayOf (juce::AudioPluginInstance& plugin)
{
    for (auto* parameter : plugin.getParameters())
        if (parameter->getName (100) == "Custom Delay (ms)")
            return *parameter;

    throw std::runtime_error ("the host sees no delay parameter");
}

void setDelay (juce::AudioPluginInstance& plugin, int milliseconds)
{
    auto& parameter = delayOf (plugin);
    parameter.setValueNotifyingHost ((float) milliseconds / 1000.0f);
}

TEST_P (HostedPlugin, ShowsItsNameAndTheOneNonAutomatableParameter)
{
    const auto plugin = load();
    ASSERT_NE (plugin, nullptr);

    EXPECT_EQ (plugin->getName(), "Tevorin");
    EXPECT_EQ (plugin->getPluginDescription().manufacturerName, "Morvane");
    EXPECT_FALSE (plugin->acceptsMidi());
    EXPECT_FALSE (plugin->producesMidi());

    // JUCE's LV2 hosting reads no version; the bundle declares it.
    if (juce::String (GetParam().format) == "VST3")
    {
        EXPECT_EQ (plugin->getPluginDescription().version, TEVORIN_VERSION);
    }
    else
    {
        EXPECT_EQ (hostkit::declaredVersion (GetParam().path), TEVORIN_VERSION);
    }

    EXPECT_TRUE (hostkit::describe (*plugin, GetParam().path).contains ("maker:      " TEVORIN_MAKER ", version " TEVORIN_VERSION "\n"));

    // The delay, and the bypass that the format wrapper adds for every plug-in without one.
    ASSERT_EQ (plugin->getParameters().size(), 2);
    auto& delay = delayOf (*plugin);
    for (auto* parameter : plugin->getParameters())
    {
        if (parameter != &delay)
        {
            EXPECT_TRUE (parameter->getName (100).containsIgnoreCase ("bypass") || parameter->getName (100) == "Enabled")
                << parameter->getName (100);
        }
    }

    EXPECT_EQ (delay.getName (100), "Custom Delay (ms)");
    // LV2 has no way to say that a parameter is not automatable; VST3 has.
    if (juce::String (GetParam().format) == "VST3")
    {
        EXPECT_FALSE (delay.isAutomatable());
    }
    EXPECT_EQ (delay.getCurrentValueAsText(), "1000");

    if (GetParam().expectedParameterId.isNotEmpty())
    {
        EXPECT_EQ (dynamic_cast<juce::HostedAudioProcessorParameter&> (delay).getParameterID(), GetParam().expectedParameterId);
    }
}

TEST_P (HostedPlugin, AcceptsOnlyMatchingMonoAndStereoLayouts)
{
    const auto plugin = load();
    ASSERT_NE (plugin, nullptr);

    for (const auto& probe : hostkit::probeLayouts())
        EXPECT_EQ (plugin->checkBusesLayoutSupported (probe.layout), GetParam().acceptedLayouts.contains (probe.name)) << probe.name;
}

TEST_P (HostedPlugin, ReportsTheLatencyAfterPreparationAndAfterAChange)
{
    const auto plugin = load();
    ASSERT_NE (plugin, nullptr);

    EXPECT_EQ (hostkit::latencyAfterPreparing (*plugin, 48000.0, 512), 48000);
    EXPECT_EQ (hostkit::latencyAfterPreparing (*plugin, 44100.0, 512), 44100);

    setDelay (*plugin, 40);
    EXPECT_EQ (latencyOnceSettled (*plugin, 1764), 1764);
    EXPECT_EQ (delayOf (*plugin).getCurrentValueAsText(), "40");
}

TEST_P (HostedPlugin, StateRoundTripsThroughTheHostAndCarriesTheLatency)
{
    juce::MemoryBlock saved;
    {
        const auto source = load();
        ASSERT_NE (source, nullptr);
        hostkit::latencyAfterPreparing (*source, 48000.0, 512);
        setDelay (*source, 120);
        latencyOnceSettled (*source, 5760);
        source->getStateInformation (saved);
    }

    const auto target = load();
    ASSERT_NE (target, nullptr);
    EXPECT_EQ (hostkit::latencyAfterPreparing (*target, 48000.0, 512), 48000);

    // Restored after activation, as hosts do when they open a project.
    target->setStateInformation (saved.getData(), (int) saved.getSize());

    EXPECT_EQ (latencyOnceSettled (*target, 5760), 5760);
    EXPECT_EQ (delayOf (*target).getCurrentValueAsText(), "120");

    juce::MemoryBlock again;
    target->getStateInformation (again);
    const auto copy = load();
    ASSERT_NE (copy, nullptr);
    hostkit::latencyAfterPreparing (*copy, 44100.0, 512);
    copy->setStateInformation (again.getData(), (int) again.getSize());
    EXPECT_EQ (latencyOnceSettled (*copy, 5292), 5292);
    EXPECT_EQ (delayOf (*copy).getCurrentValueAsText(), "120");
}

INSTANTIATE_TEST_SUITE_P (Bundles,
                          HostedPlugin,
                          // An LV2 plug-in's ports are fixed: the stereo layout is the one it has.
                          testing::Values (Bundle { "VST3", juce::File (TEVORIN_VST3_BUNDLE), "420276664", { "mono -> mono", "stereo -> stereo" } },
                                           Bundle { "LV2", juce::File (TEVORIN_LV2_BUNDLE), {}, { "stereo -> stereo" } }),
                          [] (const auto& bundle) { return std::string (bundle.param.format); });
// Raw component streams, as a VST3 host hands them over from a project file: the plug-in's
// own block, then the framework's trailer (a zero word, private data, its 64-bit size and the
// text "JUCEPrivateData"). Whatever the bytes, the host must live on and the plug-in must keep
// a delay it can run.
class VST3ComponentState : public testing::Test
{
protected:
    void SetUp() override
    {
        juce::String error;
        plugin = hostkit::loadPlugin (juce::File (TEVORIN_VST3_BUNDLE), 48000.0, 512, error);
        ASSERT_NE (plugin, nullptr) << error;
        ASSERT_TRUE (hostkit::getVST3ComponentState (*plugin, defaults));

        setDelay (*plugin, 40);
        latencyOnceSettled (*plugin, 1920);
        ASSERT_TRUE (hostkit::getVST3ComponentState (*plugin, valid));
        ASSERT_EQ (running().delay, 40);
        reset();
    }

    void TearDown() override { hostkit::pumpMessages (20); }

    struct Running
    {
        int delay = -1, preset = -1;
    };

    /** What the plug-in would save now, which is what runs. */
    Running running()
    {
        juce::MemoryBlock block;
        EXPECT_TRUE (hostkit::getVST3ComponentState (*plugin, block));
        const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());

        // The framework finds the delay by its id, whatever the element's name.
        const auto* delay = xml != nullptr ? xml->getChildByAttribute ("id", "customDelayMS") : nullptr;

        if (delay == nullptr)
            return {};

        return { (int) delay->getDoubleAttribute ("value", -1.0), xml->getIntAttribute ("preset", -1) };
    }

    void expectARunnableState (const juce::String& what)
    {
        const auto state = running();
        EXPECT_TRUE (juce::isPositiveAndNotGreaterThan (state.delay, 1000)) << what << ": delay " << state.delay;
        EXPECT_TRUE (juce::isPositiveAndNotGreaterThan (state.preset, 4)) << what << ": preset " << state.preset;
    }

    void reset() { ASSERT_TRUE (hostkit::setVST3ComponentState (*plugin, defaults)); }

    /** Hands the component a stream as a host does when it opens a project, and fails the
        whole run if the plug-in does not return from it in good time. */
    void setState (const juce::MemoryBlock& stream, const juce::String& what)
    {
        const Watchdog watchdog (("restoring " + what).toStdString(), std::chrono::seconds (10));
        hostkit::setVST3ComponentState (*plugin, stream);
    }

    static constexpr auto magic = "JUCEPrivateData";

    /** The valid stream with other private data in its trailer. */
    juce::MemoryBlock withPrivateData (const juce::MemoryBlock& privateData) const
    {
        const auto* bytes = static_cast<const char*> (valid.getData());
        const auto sizeOffset = valid.getSize() - std::strlen (magic) - sizeof (juce::uint64);
        juce::uint64 validSize;
        std::memcpy (&validSize, bytes + sizeOffset, sizeof validSize);

        juce::MemoryOutputStream out;
        out.write (bytes, sizeOffset - validSize);
        out.write (privateData.getData(), privateData.getSize());
        out.writeInt64 ((juce::int64) privateData.getSize());
        out << magic;
        return out.getMemoryBlock();
    }

    /** The bypass that the wrapper would save now, from its private data. */
    bool savedBypass()
    {
        juce::MemoryBlock block;
        EXPECT_TRUE (hostkit::getVST3ComponentState (*plugin, block));
        const auto* bytes = static_cast<const char*> (block.getData());
        const auto sizeOffset = block.getSize() - std::strlen (magic) - sizeof (juce::uint64);
        juce::uint64 size;
        std::memcpy (&size, bytes + sizeOffset, sizeof size);
        return juce::ValueTree::readFromData (bytes + sizeOffset - size, size)["Bypass"];
    }

    std::unique_ptr<juce::AudioPluginInstance> plugin;
    juce::MemoryBlock defaults, valid;
};

TEST_F (VST3ComponentState, ATrailerSizeThatDoesNotFitTheStreamIsRefused)
{
    const auto magicLength = std::strlen ("JUCEPrivateData");
    const auto sizeOffset = valid.getSize() - magicLength - sizeof (juce::uint64);
    ASSERT_EQ (juce::String (static_cast<const char*> (valid.getData()) + valid.getSize() - magicLength, magicLength), "JUCEPrivateData");
    juce::uint64 exact;
    std::memcpy (&exact, static_cast<const char*> (valid.getData()) + sizeOffset, sizeof exact);

    // The largest size that fits leaves the plug-in no bytes of its own; one more cannot fit.
    const auto largestThatFits = (juce::uint64) sizeOffset - sizeof (juce::uint64);
    constexpr int unchanged = 1000, restored = 40, either = -1;

    const struct
    {
        juce::uint64 size;
        int delay;
    } cases[] { { 0, restored },
                { exact, restored },
                { largestThatFits, either },
                { largestThatFits + 1, unchanged },
                { juce::uint64 { 1 } << 28, unchanged },
                { 0x7fffffffu, unchanged },
                { juce::uint64 { 1 } << 63, unchanged },
                { ~juce::uint64 { 0 }, unchanged } };

    for (const auto& c : cases)
    {
        reset();
        auto stream = valid;
        std::memcpy (static_cast<char*> (stream.getData()) + sizeOffset, &c.size, sizeof c.size);

        EXPECT_TRUE (hostkit::setVST3ComponentState (*plugin, stream)) << c.size;
        expectARunnableState ("trailer size " + juce::String (c.size));

        if (c.delay != either)
        {
            EXPECT_EQ (running().delay, c.delay) << "trailer size " << c.size;
        }
    }
}

TEST_F (VST3ComponentState, AStateWithAnInstructionAnywhereButFirstIsReadToAnEndAndRefused)
{
    const juce::String delay40 = "<PARAM id=\"customDelayMS\" value=\"40\"/>";
    const juce::String texts[] {
        "<Parameters><?x?>a</Parameters>",
        "<Parameters preset=\"2\">" + delay40 + "<?x?>a</Parameters>",
        "<Parameters preset=\"2\">a<?x y?>b" + delay40 + "</Parameters>",
        "<Parameters preset=\"2\"><PARAM id=\"customDelayMS\" value=\"40\"><?x?>a</PARAM></Parameters>",
        "<?xml version=\"1.0\"?> <?x?><Parameters preset=\"2\">" + delay40 + "</Parameters>",
        "<Parameters preset=\"2\">" + delay40 + "<?x",
    };

    for (const auto& text : texts)
    {
        reset();
        setState (support::xmlStateBlock (text.toStdString()), text);
        EXPECT_EQ (running().delay, 1000) << text;
    }
}

TEST_F (VST3ComponentState, DamagedPrivateDataRestoresThePluginsOwnStateAndLeavesTheBypassAtItsDefault)
{
    using Data = support::BinaryTreeData;
    constexpr int claimed = 0x7fffffff;

    const auto tree = [] (int properties) { return Data().text (magic).count (properties); };
    const auto bypassOn = Data().text ("Bypass").count (1).byte (Data::boolTrue);

    auto deepTrees = tree (1).bytes (bypassOn).count (1);
    for (int i = 0; i < 100000; ++i)
        deepTrees.text ("t").count (0).count (1);

    const struct
    {
        const char* what;
        Data privateData;
        bool bypass;
    } cases[] {
        { "bypass on, as the wrapper writes it", tree (1).bytes (bypassOn).count (0), true },
        { "properties claimed past the data", tree (claimed).bytes (bypassOn).count (0), false },
        { "children claimed past the data", tree (1).bytes (bypassOn).count (claimed), false },
        { "100000 nested trees", deepTrees, false },
        { "an array claiming 2^31-1 elements", tree (1).text ("Bypass").count (6).byte (Data::array).count (claimed).count (0), false },
        { "bytes claimed past the data", tree (1).text ("Bypass").count (claimed).byte (Data::binary).count (0), false },
        { "a property without a name", tree (2).bytes (bypassOn).text ("").count (1).byte (Data::boolTrue).count (0), false },
    };

    for (const auto& c : cases)
    {
        reset();
        setState (withPrivateData (c.privateData.block()), c.what);
        EXPECT_EQ (running().delay, 40) << c.what;
        EXPECT_EQ (savedBypass(), c.bypass) << c.what;
    }
}

TEST_F (VST3ComponentState, NoNormalisedValueTheHostSendsLeavesTheDelayRange)
{
    // Raw bits, as the host hands them to the wrapper: NaNs with and without payloads and
    // signs, the infinities, and in-range values for comparison.
    const struct
    {
        juce::uint32 bits;
        int delay;
    } cases[] { { 0x7fc00001, 0 }, { 0x7fc00000, 0 }, { 0xffc00001, 0 }, { 0x7f800001, 0 }, { 0x7fffffff, 0 },
                { 0xffffffff, 0 }, { 0x7f800000, 1000 }, { 0xff800000, 0 }, { 0x3f000000, 500 } };

    hostkit::latencyAfterPreparing (*plugin, 48000.0, 512);
    auto before = 40;

    for (const auto& c : cases)
    {
        // Through the host's own parameter first, so that the host holds a number again;
        // a new one each time, since the host passes on changes only.
        setDelay (*plugin, ++before);
        ASSERT_EQ (latencyOnceSettled (*plugin, before * 48), before * 48);

        float value;
        std::memcpy (&value, &c.bits, sizeof value);
        delayOf (*plugin).setValueNotifyingHost (value);

        const auto bits = juce::String::toHexString ((juce::int64) c.bits);
        EXPECT_EQ (latencyOnceSettled (*plugin, c.delay * 48), c.delay * 48) << bits;
        EXPECT_EQ (running().delay, c.delay) << bits;
    }
}

TEST_F (VST3ComponentState, TruncatedAndBitFlippedStreamsLeaveARunnablePlugin)
{
    for (size_t length = 0; length < valid.getSize(); ++length)
    {
        reset();
        hostkit::setVST3ComponentState (*plugin, juce::MemoryBlock (valid.getData(), length));
        expectARunnableState ("first " + juce::String (length) + " bytes");
    }

    std::mt19937 random (20261216);

    for (int flip = 0; flip < 3000; ++flip)
    {
        auto stream = valid;
        auto* bytes = static_cast<unsigned char*> (stream.getData());

        for (int bit = 1 + (int) (random() % 3); bit > 0; --bit)
        {
            const auto at = random() % (stream.getSize() * 8);
            bytes[at / 8] ^= (unsigned char) (1u << (at % 8));
        }

        hostkit::setVST3ComponentState (*plugin, stream);
        expectARunnableState ("flip " + juce::String (flip));
    }

    reset();
    EXPECT_TRUE (hostkit::setVST3ComponentState (*plugin, valid));
    EXPECT_EQ (running().delay, 40);
}

// The editor as a host opens it (IPlugView through createView, then attached to a window of
// the host's), with the shared settings file in every shape a user's machine may give it.
// The file is read while the view is created, on the host's thread: whatever lies there,
// the view must come at once, in the light theme, and leave the disk as it was.
class VST3EditorSettings : public testing::Test
{
protected:
    void SetUp() override
    {
        display = XOpenDisplay (nullptr);
        ASSERT_NE (display, nullptr) << "the editor tests need a display (run them under Xvfb)";

        handleXErrorsAsAHostDoes();

        juce::String error;
        plugin = hostkit::loadPlugin (juce::File (TEVORIN_VST3_BUNDLE), 48000.0, 512, error);
        ASSERT_NE (plugin, nullptr) << error;

        folder().deleteRecursively();
        aside().deleteRecursively();
        ASSERT_TRUE (folder().createDirectory().wasOk());
        ASSERT_TRUE (aside().createDirectory().wasOk());
    }

    void TearDown() override
    {
        plugin.reset();
        hostkit::pumpMessages (20);

        if (display != nullptr)
            XCloseDisplay (display);
    }

    // Where the plug-in, in this process and with this HOME, keeps the file.
    static juce::File settings()
    {
        return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("Morvane/Tevorin/PluginSettings.json");
    }

    static juce::File folder() { return settings().getParentDirectory(); }
    static juce::File aside() { return folder().getSiblingFile ("aside"); }

    std::vector<std::string> disk() const
    {
        auto entries = support::describeFolder (folder());
        const auto other = support::describeFolder (aside());
        entries.insert (entries.end(), other.begin(), other.end());
        return entries;
    }

    /** Creates the view as a host does, under a watchdog and a memory limit, and shows it. */
    std::unique_ptr<juce::AudioProcessorEditor> openEditor (const std::string& what, bool withoutReadOverride)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor;

        {
            const Watchdog watchdog ("opening the editor on " + what, std::chrono::seconds (10));
            const support::ScopedMemoryLimit memory (512 << 20);
            std::optional<support::ScopedWithoutReadOverride> unprivileged;

            if (withoutReadOverride)
                unprivileged.emplace();

            editor.reset (plugin->createEditor());
        }

        if (editor != nullptr)
        {
            editor->setTopLeftPosition (50, 50);
            editor->addToDesktop (0);
            editor->setVisible (true);
        }

        return editor;
    }

    enum class Shown { nothing, light, dark };

    /** The theme on screen, from a corner of the plug-in's view once it is painted: the
        light theme's gradient ends there in its grey (FFD0D4D5), the dark theme is black.
        A few pixels, so that the server's own background pattern cannot pass for either. */
    Shown shownTheme (juce::Component& editor)
    {
        const auto corner = editor.getScreenPosition() + juce::Point<int> (1, 1);
        auto shown = Shown::nothing;

        for (int attempt = 0; attempt < 50 && shown == Shown::nothing; ++attempt)
        {
            hostkit::pumpMessages (50);
            XSync (display, False);

            auto* image = XGetImage (display, DefaultRootWindow (display), corner.x, corner.y, 3, 3, AllPlanes, ZPixmap);

            if (image == nullptr)
                continue;

            int light = 0, dark = 0;

            for (int y = 0; y < 3; ++y)
            {
                for (int x = 0; x < 3; ++x)
                {
                    const auto pixel = XGetPixel (image, x, y);
                    const int rgb[] { (int) ((pixel >> 16) & 0xff), (int) ((pixel >> 8) & 0xff), (int) (pixel & 0xff) };
                    const int lightGrey[] { 0xd0, 0xd4, 0xd5 };
                    bool isLight = true, isDark = true;

                    for (int c = 0; c < 3; ++c)
                    {
                        isLight = isLight && std::abs (rgb[c] - lightGrey[c]) <= 0x10;
                        isDark = isDark && rgb[c] <= 0x10;
                    }

                    light += isLight ? 1 : 0;
                    dark += isDark ? 1 : 0;
                }
            }

            XDestroyImage (image);

            if (light == 9)
                shown = Shown::light;
            else if (dark == 9 && attempt > 10)
                shown = Shown::dark; // an unpainted window is black at first too
        }

        return shown;
    }

    /** A click of the theme button, as the X server delivers it to the plug-in's own window. */
    void clickThemeButton (juce::Component& editor)
    {
        const auto point = editor.getScreenPosition() + juce::Point<int> (570, 30);
        clickScreenAt (display, point.x, point.y, [] (void*) { hostkit::pumpMessages (100); }, nullptr);
    }

    Display* display = nullptr;
    std::unique_ptr<juce::AudioPluginInstance> plugin;
};

TEST_F (VST3EditorSettings, APathThatIsNoSettingsFileOpensTheLightThemeAtOnceAndLeavesTheDiskAsItWas)
{
    for (const auto& hazard : support::settingsPathHazards())
    {
        folder().deleteRecursively();
        aside().deleteRecursively();
        folder().createDirectory();
        aside().createDirectory();
        hazard.make (settings(), aside());
        const auto before = disk();

        {
            const auto editor = openEditor (hazard.name, hazard.withoutReadOverride);
            ASSERT_NE (editor, nullptr) << hazard.name;
            EXPECT_EQ (shownTheme (*editor), Shown::light) << hazard.name;
            EXPECT_EQ (disk(), before) << hazard.name;
        }

        hostkit::pumpMessages (20);
        EXPECT_EQ (disk(), before) << hazard.name << ", after the editor closed";
    }
}

// A settings file kept elsewhere (a dotfiles folder) and linked in: read through the link,
// and after a click of the theme button the link is still a link, and the file it leads to
// holds the new theme.
TEST_F (VST3EditorSettings, ALinkToAGoodFileStaysALinkAfterAThemeChange)
{
    const auto theme = aside().getChildFile ("theme.json");
    ASSERT_TRUE (theme.replaceWithText ("{\"darkMode\": false}"));
    ASSERT_EQ (symlink (theme.getFullPathName().toRawUTF8(), settings().getFullPathName().toRawUTF8()), 0);
    const auto link = support::describeEntry (settings());

    const auto editor = openEditor ("a link to a good file", false);
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (shownTheme (*editor), Shown::light);
    EXPECT_EQ (theme.loadFileAsString(), "{\"darkMode\": false}");

    clickThemeButton (*editor);

    EXPECT_EQ (shownTheme (*editor), Shown::dark);
    EXPECT_EQ (support::describeEntry (settings()), link);
    EXPECT_EQ (theme.loadFileAsString(), "{\r\n  \"darkMode\": true\r\n}");
    EXPECT_EQ (support::describeFolder (folder()).size(), 1u);
    EXPECT_EQ (support::describeFolder (aside()).size(), 1u);
}
} // namespace

// JUCE's LV2 hosting only looks in ~/.lv2 and the system folders: HOME points at a
// temporary folder whose .lv2 holds the built bundle, which also keeps the plug-in's
// per-user settings away from the machine's.
int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);

    const auto home = juce::File::createTempFile ("tevorin-host-home");
    home.getChildFile (".lv2").createDirectory();
    juce::File (TEVORIN_LV2_BUNDLE).copyDirectoryTo (home.getChildFile (".lv2/Tevorin.lv2"));
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);

    int result = 0;
    {
        const juce::ScopedJuceInitialiser_GUI juce;
        result = RUN_ALL_TESTS();
    }

    home.deleteRecursively();
    return result;
}
