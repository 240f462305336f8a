// The built LV2 bundle, loaded through lilv as Debian's LV2 hosts load it, and
// held to the VST3 of the same build: identity, audio and latency at several
// rates and block sizes, the host's bypass switch (the lv2:enabled port), the
// parameter set by other means, saved states and activation.

#include "Lv2Host.h"
#include "PluginHost.h"
#include "common/TestSignals.h"

#include <gtest/gtest.h>

#include <lv2/core/lv2.h>
#include <lv2/ui/ui.h>

namespace
{
const std::string bundle = TAVRIK_LV2_BUNDLE;
const std::string uri = TAVRIK_LV2_URI;
const std::string bypassProperty = uri + ":bypass";
const std::string stateKey = uri + ":StateString";

lv2host::World& world()
{
    static lv2host::World instance (bundle.substr (0, bundle.find_last_of ('/')));
    return instance;
}

/** The left input is a voice, the right one something else, so a bypassed
    block shows whether each channel keeps its own input. */
std::array<std::vector<float>, 2> makeClip (double rate, int numSamples)
{
    auto left = TestSignals::voice (rate, numSamples);
    std::vector<float> right ((size_t) numSamples);
    for (size_t i = 0; i < right.size(); ++i)
        right[i] = 0.3f * std::sin (0.02f * (float) i) * (i % 4000 < 2000 ? 1.0f : 0.2f);
    return { std::move (left), std::move (right) };
}

/** One LV2 instance fed the clip block by block. */
struct Lv2Player
{
    Lv2Player (double rate, int maxBlock, bool activateNow = true)
        : Lv2Player (rate, maxBlock, {}, activateNow)
    {
    }

    Lv2Player (double rate, int maxBlock, std::optional<int> declaredMaxBlock, bool activateNow = true)
        : instance (world(), world().find (uri), rate, maxBlock, declaredMaxBlock)
        , clip (makeClip (rate, (int) (rate * 3)))
    {
        EXPECT_TRUE (instance.valid());
        if (activateNow && instance.valid())
            instance.activate();
    }

    void play (size_t start, int size)
    {
        instance.run (clip[0].data() + start, clip[1].data() + start, size);
    }

    int latency() const { return (int) instance.latency(); }

    /** Whether [start, start + size) of the output is each channel's own input,
        delayed by the latency the plug-in reports. */
    bool dry (size_t start, size_t size) const
    {
        const auto delay = (size_t) latency();
        for (size_t channel = 0; channel < 2; ++channel)
            for (size_t t = start; t < start + size; ++t)
                if (instance.out[channel][t] != (t >= delay ? clip[channel][t - delay] : 0.0f))
                    return false;
        return true;
    }

    /** Whether [start, start + size) equals what another instance played. */
    bool same (const Lv2Player& other, size_t start, size_t size) const
    {
        for (size_t channel = 0; channel < 2; ++channel)
            if (! std::equal (instance.out[channel].begin() + (long) start, instance.out[channel].begin() + (long) (start + size),
                              other.instance.out[channel].begin() + (long) start))
                return false;
        return true;
    }

    lv2host::Instance instance;
    std::array<std::vector<float>, 2> clip;
};

lv2host::SavedState::Value stringValue (const std::string& text)
{
    return { world().map (LV2_ATOM__String), std::vector<char> (text.c_str(), text.c_str() + text.size() + 1) };
}

//==============================================================================
// Hosts find the plug-in by its URI and show what its Turtle files say: the
// VST3's name, maker and version, stereo in and out, the latency port, the
// host's switch on the lv2:enabled port and the editor as an X11 UI.
TEST (Lv2Plugin, IsTheVst3UnderItsFixedUri)
{
    const auto* plugin = world().find (uri);
    ASSERT_NE (plugin, nullptr) << uri << " not found in " << bundle;

    juce::String error;
    const auto vst3 = tavrik::describePlugin (TAVRIK_DEFAULT_PLUGIN_PATH, error);
    ASSERT_NE (vst3, nullptr) << error;

    auto* w = world().get();
    const auto text = [] (LilvNode* node)
    {
        std::string result = node != nullptr && lilv_node_as_string (node) != nullptr ? lilv_node_as_string (node) : "";
        lilv_node_free (node);
        return result;
    };
    const auto node = [w] (const char* u)
    { return lilv_new_uri (w, u); };

    EXPECT_EQ (text (lilv_plugin_get_name (plugin)), vst3->name.toStdString());
    EXPECT_EQ (text (lilv_plugin_get_author_name (plugin)), vst3->manufacturerName.toStdString());

    auto* release = node ("http://usefulinc.com/ns/doap#release");
    auto* revision = node ("http://usefulinc.com/ns/doap#revision");
    auto* releases = lilv_plugin_get_value (plugin, release);
    ASSERT_EQ (lilv_nodes_size (releases), 1u);
    EXPECT_EQ (text (lilv_world_get (w, lilv_nodes_get (releases, lilv_nodes_begin (releases)), revision, nullptr)), vst3->version.toStdString());
    lilv_nodes_free (releases);

    auto* audio = node (LV2_CORE__AudioPort);
    auto* input = node (LV2_CORE__InputPort);
    auto* output = node (LV2_CORE__OutputPort);
    auto* enabled = node (LV2_CORE__enabled);
    auto* x11 = node (LV2_UI__X11UI);
    EXPECT_EQ (lilv_plugin_get_num_ports_of_class (plugin, audio, input, nullptr), 2u);
    EXPECT_EQ (lilv_plugin_get_num_ports_of_class (plugin, audio, output, nullptr), 2u);
    ASSERT_TRUE (lilv_plugin_has_latency (plugin));
    EXPECT_EQ (text (lilv_node_duplicate (lilv_port_get_symbol (plugin, lilv_plugin_get_port_by_index (plugin, lilv_plugin_get_latency_port_index (plugin))))), "latency");
    EXPECT_NE (lilv_plugin_get_port_by_designation (plugin, input, enabled), nullptr);

    auto* uis = lilv_plugin_get_uis (plugin);
    ASSERT_EQ (lilv_uis_size (uis), 1u);
    EXPECT_TRUE (lilv_ui_is_a (lilv_uis_get (uis, lilv_uis_begin (uis)), x11));
    lilv_uis_free (uis);

    for (auto* n : { release, revision, audio, input, output, enabled, x11 })
        lilv_node_free (n);
}

//==============================================================================
struct RenderCase
{
    double rate;
    int block; // 0: random sizes from 1 up to maxBlock
    int maxBlock;
    double seconds;
};

std::string renderCaseName (const testing::TestParamInfo<RenderCase>& info)
{
    const auto& c = info.param;
    return std::to_string ((int) c.rate) + "Hz_" + (c.block > 0 ? "block" + std::to_string (c.block) : "randomBlocksUpTo" + std::to_string (c.maxBlock));
}

class Lv2AgainstVst3 : public testing::TestWithParam<RenderCase>
{
};

/** The clip through the VST3 of the same build, in the given blocks, as the
    LV2 must play it. */
std::array<std::vector<float>, 2> renderThroughVst3 (double rate, int maxBlock, const std::array<std::vector<float>, 2>& clip,
                                                     const std::vector<int>& sizes, int& latency)
{
    juce::String error;
    auto vst3 = tavrik::loadPlugin (TAVRIK_DEFAULT_PLUGIN_PATH, rate, maxBlock, 2, error);
    EXPECT_NE (vst3, nullptr) << error;
    std::array<std::vector<float>, 2> reference;
    if (vst3 == nullptr)
        return reference;

    juce::AudioBuffer<float> buffer (2, maxBlock);
    juce::MidiBuffer midi;
    size_t start = 0;

    for (const int size : sizes)
    {
        buffer.setSize (2, size, false, false, true);
        for (int channel = 0; channel < 2; ++channel)
            buffer.copyFrom (channel, 0, clip[(size_t) channel].data() + start, size);
        vst3->processBlock (buffer, midi);
        for (int channel = 0; channel < 2; ++channel)
            reference[(size_t) channel].insert (reference[(size_t) channel].end(), buffer.getReadPointer (channel), buffer.getReadPointer (channel) + size);
        start += (size_t) size;
    }

    latency = vst3->getLatencySamples();
    return reference;
}

/** How many samples of each channel differ from the reference. */
std::array<size_t, 2> differences (const Lv2Player& lv2, const std::array<std::vector<float>, 2>& reference)
{
    std::array<size_t, 2> differing{};
    for (size_t channel = 0; channel < 2; ++channel)
        for (size_t t = 0; t < reference[channel].size(); ++t)
            differing[channel] += t >= lv2.instance.out[channel].size() || lv2.instance.out[channel][t] != reference[channel][t] ? 1 : 0;
    return differing;
}

// The same clip in the same blocks through both formats: the LV2 reports the
// VST3's latency, which is the real delay (the VST3's tests hold it to that),
// and plays the VST3's audio sample for sample, without allocating in run().
TEST_P (Lv2AgainstVst3, SameLatencySameAudioNoAllocation)
{
    const auto& c = GetParam();
    Lv2Player lv2 (c.rate, c.maxBlock);
    const int total = (int) (c.rate * c.seconds);
    const auto sizes = TestSignals::blockSizes (total, c.block, c.maxBlock);

    size_t start = 0;
    for (const int size : sizes)
    {
        lv2.play (start, size);
        start += (size_t) size;
    }

    int latency = -1;
    const auto reference = renderThroughVst3 (c.rate, c.maxBlock, lv2.clip, sizes, latency);
    EXPECT_EQ (lv2.latency(), latency);
    EXPECT_EQ (differences (lv2, reference), (std::array<size_t, 2>{})) << "of " << total << " samples";
    EXPECT_EQ (lv2.instance.audioThreadAllocations, 0);
}

INSTANTIATE_TEST_SUITE_P (
    RatesAndBlocks,
    Lv2AgainstVst3,
    testing::Values (RenderCase{ 44100.0, 512, 512, 2.0 },
                     RenderCase{ 44100.0, 0, 1024, 2.0 },
                     RenderCase{ 48000.0, 0, 4096, 2.0 },
                     RenderCase{ 48000.0, 1, 1, 0.5 },
                     RenderCase{ 96000.0, 333, 333, 1.0 },
                     RenderCase{ 16000.0, 0, 256, 2.0 }),
    renderCaseName);

//==============================================================================
// Blocks longer than the plug-in prepared for: a host that gives no options
// (lv2apply's kind, whose blocks may be of any length), one whose blocks
// outgrow the maximum it gave (jalv's follow JACK's buffer when it grows), one
// that gave a maximum of 0. They play the VST3's audio and never allocate on
// the audio thread; a block of no samples plays nothing and changes nothing.
TEST (Lv2Blocks, LongerThanPreparedPlayTheVst3AudioWithoutAllocating)
{
    struct Case
    {
        const char* name;
        std::optional<int> declaredMaxBlock;
        std::vector<int> pattern;
    };
    const Case cases[]{
        { "no features, blocks past 8192", lv2host::Instance::noFeatures, { 16384, 0, 3000, 20000, 1, 9000 } },
        { "a maximum of 256, blocks past it", 256, { 256, 1024, 0, 4096, 7, 300 } },
        { "a maximum of 0", 0, { 512, 0, 513, 1 } },
    };
    constexpr int longest = 20000;
    constexpr double rate = 48000.0;

    for (const auto& c : cases)
    {
        Lv2Player lv2 (rate, longest, c.declaredMaxBlock);
        std::vector<int> sizes;
        size_t start = 0;
        for (size_t k = 0; start + (size_t) longest < lv2.clip[0].size(); ++k)
        {
            sizes.push_back (c.pattern[k % c.pattern.size()]);
            lv2.play (start, sizes.back());
            start += (size_t) sizes.back();
        }

        int latency = -1;
        const auto reference = renderThroughVst3 (rate, longest, lv2.clip, sizes, latency);
        EXPECT_EQ (lv2.latency(), latency) << c.name;
        EXPECT_EQ (differences (lv2, reference), (std::array<size_t, 2>{})) << c.name << ", of " << start << " samples";
        EXPECT_EQ (lv2.instance.audioThreadAllocations, 0) << c.name;
    }
}

//==============================================================================
struct BypassCase
{
    double rate;
    int block; // 0: random sizes up to 1024
};

class Lv2HostSwitch : public testing::TestWithParam<BypassCase>
{
};

// The host flips its switch (the lv2:enabled port) between blocks. Every block
// plays what the switch said, once the switch's fade is over: the input
// delayed by exactly the reported latency while off, and otherwise the very
// audio of an instance never bypassed. The plug-in tells the host (and so the editor) its parameter.
TEST_P (Lv2HostSwitch, EveryBlockPlaysWhatTheSwitchSaid)
{
    const auto& c = GetParam();
    const int maxBlock = c.block > 0 ? c.block : 1024;
    Lv2Player switched (c.rate, maxBlock), straight (c.rate, maxBlock);
    const std::vector<std::pair<size_t, bool>> switches{ { 20, false }, { 61, true }, { 62, false }, { 140, true }, { 230, false } };

    const auto sizes = TestSignals::blockSizes ((int) switched.clip[0].size(), c.block, maxBlock);
    bool enabled = true;
    int wrongBlocks = 0, bypassedBlocks = 0;
    std::string firstWrong;
    size_t start = 0;

    // The plug-in fades each switch over 20 ms, starting with the block.
    const auto fade = (size_t) juce::roundToInt (0.02 * c.rate);
    size_t fadeEnd = 0;

    for (size_t k = 0; k < sizes.size(); ++k)
    {
        for (const auto& [at, on] : switches)
        {
            if (at == k)
            {
                switched.instance.setEnabled (enabled = on);
                fadeEnd = start + fade;
            }
        }

        switched.play (start, sizes[k]);
        straight.play (start, sizes[k]);
        const auto end = start + (size_t) sizes[k];
        const auto from = std::min (end, std::max (start, fadeEnd));
        const auto size = end - from;
        const bool beforeLatency = end <= (size_t) switched.latency();
        const bool right = size == 0 || (enabled ? switched.same (straight, from, size) && (! switched.dry (from, size) || beforeLatency)
                                                 : switched.dry (from, size));
        bypassedBlocks += enabled ? 0 : 1;

        if (! right && wrongBlocks++ == 0)
            firstWrong = "block " + std::to_string (k) + (enabled ? " (active)" : " (bypassed)");

        const auto announced = switched.instance.announced (bypassProperty);
        if (k >= switches.front().first && (! announced.has_value() || *announced != (enabled ? 0.0f : 1.0f)) && wrongBlocks++ == 0)
            firstWrong = "block " + std::to_string (k) + ": the parameter the plug-in announced is not the switch's";

        start = end;
    }

    EXPECT_GT (bypassedBlocks, 0);
    EXPECT_EQ (wrongBlocks, 0) << "of " << sizes.size() << " blocks; first: " << firstWrong << ", latency " << switched.latency();
}

INSTANTIATE_TEST_SUITE_P (RatesAndBlocks,
                          Lv2HostSwitch,
                          testing::Values (BypassCase{ 44100.0, 512 }, BypassCase{ 44100.0, 0 }, BypassCase{ 48000.0, 0 },
                                           BypassCase{ 96000.0, 0 }, BypassCase{ 48000.0, 7 }),
                          [] (const testing::TestParamInfo<BypassCase>& info)
                          {
                              return std::to_string ((int) info.param.rate) + "Hz_" + (info.param.block > 0 ? "block" + std::to_string (info.param.block) : "randomBlocks");
                          });

//==============================================================================
// The parameter is also set where the host's switch does not move: the editor's
// own switch, a host's control of the parameter (patch:Set), a loaded state. It
// holds until the host moves its switch, which then sets it as it says.
TEST (Lv2HostSwitch, TheParameterHoldsUntilTheHostMovesItsSwitch)
{
    struct Step
    {
        const char* what;
        std::optional<float> patchSet;
        std::optional<bool> enabled;
        bool bypassed;
    };
    const Step steps[]{
        { "as instantiated", {}, {}, false },
        { "the parameter set on by a patch:Set", 1.0f, {}, true },
        { "blocks later, the switch left alone", {}, {}, true },
        { "the host's switch moved to off", {}, false, true },
        { "the host's switch moved to on", {}, true, false },
        { "the parameter set on again", 1.0f, {}, true },
        { "the parameter set off", 0.0f, {}, false },
    };

    Lv2Player player (48000.0, 512);
    size_t start = 0;

    for (const auto& step : steps)
    {
        if (step.patchSet)
            player.instance.queuePatchSet (bypassProperty, *step.patchSet);
        if (step.enabled)
            player.instance.setEnabled (*step.enabled);

        // A message applies from its own block; the check looks at the next
        // few, past the latency, so that the two outputs differ.
        for (int k = 0; k < 8; ++k, start += 512)
            player.play (start, 512);
        const auto checked = start - 512 * 4;
        EXPECT_EQ (player.dry (checked, 512 * 4), step.bypassed) << step.what;
    }
}

//==============================================================================
// A host restores a session before it activates the plug-in, or into a running
// one. A state saved bypassed comes back bypassed from the first block, one
// saved active comes back active; a state that is not ours changes nothing.
TEST (Lv2State, ARestoredStateSetsTheNextBlocksAndAForeignOneChangesNothing)
{
    const auto saveWithBypass = [] (bool on)
    {
        Lv2Player player (48000.0, 512);
        if (on)
            player.instance.queuePatchSet (bypassProperty, 1.0f);
        player.play (0, 512);
        return player.instance.save();
    };
    const auto bypassedState = saveWithBypass (true);
    const auto activeState = saveWithBypass (false);
    const auto key = world().map (stateKey);
    ASSERT_EQ (bypassedState.values.count (key), 1u);
    ASSERT_EQ (bypassedState.values.at (key).type, world().map (LV2_ATOM__String));

    const auto bypassedXml = [&]
    {
        juce::MemoryBlock block;
        block.fromBase64Encoding (bypassedState.values.at (key).bytes.data());
        return juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    }();
    ASSERT_NE (bypassedXml, nullptr);
    const auto encode = [] (const juce::XmlElement& xml)
    {
        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary (xml, block);
        return block.toBase64Encoding().toStdString();
    };
    auto renamed = *bypassedXml;
    renamed.setTagName ("OtherPluginParams");
    const auto wrongRoot = encode (renamed);
    juce::MemoryBlock notXml ("\x56\x43\x32\x21\x10\x00\x00\x00<RNNVoiceParams ", 24);
    const auto brokenXml = notXml.toBase64Encoding().toStdString();

    lv2host::SavedState wrongType = bypassedState;
    wrongType.values[key].type = world().map (LV2_ATOM__Int);
    lv2host::SavedState otherRoot, damaged, garbage;
    otherRoot.values[key] = stringValue (wrongRoot);
    damaged.values[key] = stringValue (brokenXml);
    garbage.values[key] = stringValue ("not base64 at all: ###");

    struct Case
    {
        const char* name;
        const lv2host::SavedState& state;
        bool beforeActivation, bypassedBefore, bypassedAfter;
    };
    const Case cases[]{
        { "saved bypassed, restored before activation", bypassedState, true, false, true },
        { "saved bypassed, restored into a running instance", bypassedState, false, false, true },
        { "saved active, restored into a running bypassed instance", activeState, false, true, false },
        { "another plug-in's root element", otherRoot, false, false, false },
        { "another plug-in's root element, into a bypassed instance", otherRoot, false, true, true },
        { "XML that is not well-formed", damaged, false, true, true },
        { "not base64", garbage, false, false, false },
        { "the state as a number", wrongType, true, false, false },
    };

    for (const auto& c : cases)
    {
        Lv2Player player (48000.0, 512, false);
        size_t start = 0;

        if (! c.beforeActivation)
        {
            player.instance.activate();
            if (c.bypassedBefore)
                player.instance.queuePatchSet (bypassProperty, 1.0f);
            for (int k = 0; k < 4; ++k, start += 512)
                player.play (start, 512);
        }

        player.instance.restore (c.state);

        if (c.beforeActivation)
            player.instance.activate();

        // Into a running instance, past the switch's fade (20 ms).
        for (int k = 0; k < 8; ++k, start += 512)
            player.play (start, 512);
        EXPECT_EQ (player.dry (start - 512 * 6, 512 * 6), c.bypassedAfter) << c.name;
    }
}

//==============================================================================
// Hosts deactivate and activate a plug-in to start it afresh (Ardour does after
// running it to learn its latency): what follows is bit for bit what a fresh
// instance plays.
TEST (Lv2Activation, ActivatingAgainStartsAfresh)
{
    for (const double rate : { 44100.0, 48000.0 })
    {
        Lv2Player reused (rate, 512), fresh (rate, 512);

        for (size_t start = 0; start < 40 * 512; start += 512)
            reused.play (start + 8 * 512, 512);
        reused.instance.deactivate();
        reused.instance.activate();
        for (auto& channel : reused.instance.out)
            channel.clear();

        for (size_t start = 0; start < 100 * 512; start += 512)
        {
            reused.play (start, 512);
            fresh.play (start, 512);
        }

        EXPECT_TRUE (reused.same (fresh, 0, 100 * 512)) << rate;
    }
}
} // namespace

namespace
{
/** A control's value in a state the plug-in saved through its state interface. */
std::optional<float> savedControl (const lv2host::SavedState& state, const char* parameterID)
{
    const auto key = world().map (stateKey);
    if (state.values.count (key) == 0)
        return {};

    juce::MemoryBlock block;
    block.fromBase64Encoding (state.values.at (key).bytes.data());
    const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    if (xml == nullptr)
        return {};

    if (const auto* child = xml->getChildByAttribute ("id", parameterID))
        return (float) child->getDoubleAttribute ("value");

    return {};
}

//==============================================================================
// A host that reopens a session makes the plug-in, connects its ports at the
// values it saved and restores the plug-in's state. Here the host's port for
// strength stood at 50 % while the plug-in's own control (a patch:Set, as
// the editor sends) had since set 30 %: the session played 30 % and saved
// 30 %, and the port has not moved since. Reopened, it must play 30 % again.
TEST (Lv2ControlPorts, AReopenedSessionPlaysTheStateItSaved)
{
    lv2host::SavedState session;
    {
        Lv2Player player (48000.0, 512);
        float port = 50.0f;
        ASSERT_TRUE (player.instance.connectControl ("strength", &port));
        player.play (0, 512);
        player.instance.queuePatchSet (uri + ":strength", 30.0f);
        player.play (512, 512);
        player.play (1024, 512);
        session = player.instance.save();
        ASSERT_EQ (savedControl (session, "strength"), 30.0f) << "what the session played";
    }

    Lv2Player reopened (48000.0, 512, false);
    float port = 50.0f; // where the host's port was saved
    ASSERT_TRUE (reopened.instance.connectControl ("strength", &port));
    ASSERT_EQ (reopened.instance.restore (session), LV2_STATE_SUCCESS);
    reopened.instance.activate();
    for (size_t start = 0; start < 4 * 512; start += 512)
        reopened.play (start, 512);

    EXPECT_EQ (savedControl (reopened.instance.save(), "strength"), 30.0f) << "the port did not move: the restored state stands";
}
} // namespace
