// What real hosts do to a plug-in and what they expect back, through the
// built module and the real VST3 interfaces: the bypass switch flipped from the
// host, saved states loaded mid-session, the transport stopped, program lists.

#include "PluginHost.h"
#include "common/TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>

#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivstunits.h>

namespace
{
const juce::String bundle = TAVRIK_DEFAULT_PLUGIN_PATH;

/** A hosted instance fed a stereo clip block by block. The left input is a
    voice and the right one something else, so a bypassed block shows whether
    each channel keeps its own input. */
struct Player
{
    Player (double rate, int maxBlock)
        : rate (rate)
        , maxBlock (maxBlock)
    {
        juce::String error;
        instance = tavrik::loadPlugin (bundle, rate, maxBlock, 2, error);
        EXPECT_NE (instance, nullptr) << error;
        latency = instance != nullptr ? instance->getLatencySamples() : 0;
    }

    void setBypass (bool on)
    {
        instance->getBypassParameter()->setValueNotifyingHost (on ? 1.0f : 0.0f);
    }

    /** Plays [start, start + size) of the clip; the output is appended to out. */
    void play (size_t start, int size)
    {
        buffer.setSize (2, size, false, false, true);
        buffer.copyFrom (0, 0, clip[0].data() + start, size);
        buffer.copyFrom (1, 0, clip[1].data() + start, size);
        instance->processBlock (buffer, midi);

        for (int channel = 0; channel < 2; ++channel)
            out[channel].insert (out[channel].end(), buffer.getReadPointer (channel), buffer.getReadPointer (channel) + size);
    }

    template<typename Channel>
    Steinberg::IPtr<Channel> query()
    {
        auto* component = static_cast<Steinberg::Vst::IComponent*> (instance->getPlatformSpecificData());
        Channel* result = nullptr;
        if (component != nullptr)
            component->queryInterface (Channel::iid, reinterpret_cast<void**> (&result));
        return Steinberg::owned (result);
    }

    static std::array<std::vector<float>, 2> makeClip (double rate, int numSamples)
    {
        auto left = TestSignals::voice (rate, numSamples);
        std::vector<float> right ((size_t) numSamples);
        for (size_t i = 0; i < right.size(); ++i)
            right[i] = 0.3f * std::sin (0.02f * (float) i) * (i % 4000 < 2000 ? 1.0f : 0.2f);
        return { std::move (left), std::move (right) };
    }

    double rate;
    int maxBlock;
    std::unique_ptr<juce::AudioPluginInstance> instance;
    int latency = 0;
    std::array<std::vector<float>, 2> clip = makeClip (rate, (int) (rate * 4));
    std::array<std::vector<float>, 2> out;
    juce::AudioBuffer<float> buffer{ 2, 1 };
    juce::MidiBuffer midi;
};

/** How one played block came out. */
enum class Heard
{
    dry,   // both channels: their own input, delayed by the reported latency
    wet,   // exactly what an instance that was never bypassed played
    other, // anything else: a fault
};

Heard classify (const Player& player, const Player& reference, size_t start, size_t size)
{
    bool dry = true, wet = true;

    for (int channel = 0; channel < 2; ++channel)
    {
        for (size_t t = start; t < start + size; ++t)
        {
            const float x = player.out[channel][t];
            const float delayed = t >= (size_t) player.latency ? player.clip[channel][t - (size_t) player.latency] : 0.0f;
            dry = dry && x == delayed;
            wet = wet && x == reference.out[channel][t];
        }
    }

    // Before the latency has passed both are silence; they cannot be told apart.
    if (dry && wet)
        return start + size <= (size_t) player.latency ? Heard::dry : Heard::other;

    return dry ? Heard::dry : (wet ? Heard::wet : Heard::other);
}

/** Whether every sample in [start, end) lies between the two paths a switch
    fades between: the input delayed by the latency, and the reference. */
bool between (const Player& player, const Player& reference, size_t start, size_t end)
{
    for (int channel = 0; channel < 2; ++channel)
    {
        for (size_t t = start; t < end; ++t)
        {
            const float delayed = t >= (size_t) player.latency ? player.clip[channel][t - (size_t) player.latency] : 0.0f;
            const float x = player.out[channel][t], other = reference.out[channel][t];
            if (x < std::min (delayed, other) - 1.0e-6f || x > std::max (delayed, other) + 1.0e-6f)
                return false;
        }
    }

    return true;
}

// The plug-in fades each switch over 20 ms; after that, one path exactly.
size_t fadeSamples (double rate)
{
    return (size_t) juce::roundToInt (0.02 * rate);
}

//==============================================================================
struct BypassCase
{
    double rate;
    int block;                                  // 0: random sizes up to 1024
    std::vector<std::pair<int, bool>> switches; // before block k, bypass becomes b
};

std::string bypassCaseName (const testing::TestParamInfo<BypassCase>& info)
{
    const auto& c = info.param;
    return std::to_string ((int) c.rate) + "Hz_" + (c.block > 0 ? "block" + std::to_string (c.block) : "randomBlocks") + "_" + std::to_string (c.switches.size()) + "switches";
}

class HostBypass : public testing::TestWithParam<BypassCase>
{
};

// The host flips its bypass switch between blocks, and does not pump its
// message loop (as an offline render does not). Every block plays what the
// switch said when the host handed it over, after a fade that starts with the
// block: the input delayed by exactly the reported latency while bypassed, so
// the track never moves, and otherwise the very audio of an instance that was
// never bypassed, so leaving bypass neither repeats, skips nor replays stale
// sound. During the fade each sample lies between the two.
TEST_P (HostBypass, EveryBlockPlaysWhatTheSwitchSaidLinedUpWithTheDenoisedAudio)
{
    const auto& c = GetParam();
    const int maxBlock = c.block > 0 ? c.block : 1024;
    Player switched (c.rate, maxBlock), straight (c.rate, maxBlock);
    ASSERT_NE (switched.instance, nullptr);
    ASSERT_NE (straight.instance, nullptr);
    ASSERT_GT (switched.latency, 0);

    const auto sizes = TestSignals::blockSizes ((int) switched.clip[0].size(), c.block, maxBlock);
    bool bypassed = false;
    int wrongBlocks = 0, bypassedBlocks = 0;
    std::string firstWrong;
    size_t start = 0;

    size_t fadeEnd = 0;

    for (size_t k = 0; k < sizes.size(); ++k)
    {
        for (const auto& [at, on] : c.switches)
        {
            if ((size_t) at == k && on != bypassed)
            {
                switched.setBypass (bypassed = on);
                fadeEnd = k == 0 ? 0 : start + fadeSamples (c.rate);
            }
        }

        switched.play (start, sizes[k]);
        straight.play (start, sizes[k]);

        const auto end = start + (size_t) sizes[k];
        const auto from = std::min (end, std::max (start, fadeEnd));
        bool right = between (switched, straight, start, from);

        if (from < end)
        {
            const auto heard = classify (switched, straight, from, end - from);
            right = right && (heard == (bypassed ? Heard::dry : Heard::wet) || (heard == Heard::dry && end <= (size_t) switched.latency));
        }

        bypassedBlocks += bypassed ? 1 : 0;

        if (! right && wrongBlocks++ == 0)
            firstWrong = "block " + std::to_string (k) + (bypassed ? " (bypassed)" : " (active)");

        start = end;
    }

    EXPECT_GT (bypassedBlocks, 0);
    EXPECT_EQ (wrongBlocks, 0) << "of " << sizes.size() << " blocks; first: " << firstWrong << ", latency " << switched.latency;
}

INSTANTIATE_TEST_SUITE_P (
    RatesAndBlocks,
    HostBypass,
    testing::ValuesIn ([]
                       {
                           std::vector<BypassCase> cases;
                           // Switched on before playback and never off: no block may flicker back.
                           cases.push_back ({ 44100.0, 512, { { 0, true } } });

                           for (const double rate : { 44100.0, 48000.0, 96000.0 })
                               for (const int block : { 512, 0 })
                                   cases.push_back ({ rate, block, { { 20, true }, { 61, false }, { 62, true }, { 140, false }, { 230, true } } });

                           return cases; }()),
    bypassCaseName);

//==============================================================================
juce::MemoryBlock savedStateWithBypass (bool on)
{
    Player player (44100.0, 512);
    player.setBypass (on);
    juce::MemoryBlock state;
    player.instance->getStateInformation (state);
    return state;
}

// A project reopened, or a preset recalled while playing: the audio follows the
// loaded bypass from the very next block (fading into it while playing), with
// or without the message loop having run in between.
TEST (HostState, LoadingAStateSetsWhatTheNextBlockPlays)
{
    const auto on = savedStateWithBypass (true);
    const auto off = savedStateWithBypass (false);

    struct Case
    {
        const char* name;
        bool bypassedBefore;
        const juce::MemoryBlock& state;
        bool bypassedAfter;
        int pumpMs;
    };

    const Case cases[]{
        { "on into a fresh instance", false, on, true, 0 },
        { "on into a running instance", false, on, true, 0 },
        { "off into a running bypassed instance", true, off, false, 0 },
        { "on into a running instance, message loop pumped", false, on, true, 500 },
        { "off into a running bypassed instance, message loop pumped", true, off, false, 500 },
    };

    for (const auto& c : cases)
    {
        Player player (44100.0, 512), reference (44100.0, 512);
        ASSERT_NE (player.instance, nullptr);
        const bool fresh = juce::String (c.name).contains ("fresh");
        const int blocksBefore = fresh ? 0 : 40;
        size_t start = 0;

        player.setBypass (c.bypassedBefore);
        for (int k = 0; k < blocksBefore; ++k, start += 512)
        {
            player.play (start, 512);
            reference.play (start, 512);
        }

        player.instance->setStateInformation (c.state.getData(), (int) c.state.getSize());
        if (c.pumpMs > 0)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (c.pumpMs);

        EXPECT_EQ (player.instance->getBypassParameter()->getValue() >= 0.5f, c.bypassedAfter) << c.name;

        // A running instance fades into what the state says from the next block on.
        const auto fadeEnd = fresh || c.bypassedBefore == c.bypassedAfter ? start : start + fadeSamples (44100.0);
        int wrongBlocks = 0;
        for (int k = 0; k < 200; ++k, start += 512)
        {
            player.play (start, 512);
            reference.play (start, 512);
            const auto from = std::min (start + 512, std::max (start, fadeEnd));
            bool right = between (player, reference, start, from);

            if (from < start + 512)
            {
                const auto heard = classify (player, reference, from, start + 512 - from);
                const bool silentStart = start + 512 <= (size_t) player.latency && heard == Heard::dry;
                right = right && (heard == (c.bypassedAfter ? Heard::dry : Heard::wet) || silentStart);
            }

            wrongBlocks += right ? 0 : 1;
        }

        EXPECT_EQ (wrongBlocks, 0) << c.name;
    }
}

// The parameter state binds a parameter to any child carrying its id, whatever
// the child's tag: a damaged project holding a NaN there must not reach the
// host's parameter, nor the next save.
TEST (HostState, AStateWithAValueThatIsNotANumberChangesNothing)
{
    for (const bool bypassedBefore : { false, true })
    {
        Player player (44100.0, 512);
        ASSERT_NE (player.instance, nullptr);
        player.setBypass (bypassedBefore);

        for (const char* xml : { "<RNNVoiceParams><X id=\"bypass\" value=\"nan\"/></RNNVoiceParams>",
                                 "<RNNVoiceParams><PARAM id=\"bypass\" value=\"inf\"/></RNNVoiceParams>" })
        {
            // As a project stores it: the component's state, in the plug-in's
            // own layout, inside the host's.
            juce::MemoryBlock pluginState, hostState;
            juce::AudioProcessor::copyXmlToBinary (*juce::parseXML (juce::String (xml)), pluginState);
            juce::XmlElement project ("VST3PluginState");
            project.createNewChildElement ("IComponent")->addTextElement (pluginState.toBase64Encoding());
            juce::AudioProcessor::copyXmlToBinary (project, hostState);

            player.instance->setStateInformation (hostState.getData(), (int) hostState.getSize());
            juce::MessageManager::getInstance()->runDispatchLoopUntil (50);

            const float value = player.instance->getBypassParameter()->getValue();
            EXPECT_TRUE (std::isfinite (value)) << xml;
            EXPECT_EQ (value, bypassedBefore ? 1.0f : 0.0f) << xml;

            juce::MemoryBlock saved;
            player.instance->getStateInformation (saved);
            const auto reloaded = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
            ASSERT_NE (reloaded, nullptr);
            EXPECT_FALSE (reloaded->toString().containsIgnoreCase ("nan")) << reloaded->toString();
        }
    }
}

//==============================================================================
// Hosts stop their transport, seek or start a render with setProcessing(false)
// and (true). What follows must not hear what came before: the clip played
// after it comes out exactly as from an instance that has only just been
// prepared.
TEST (HostTransport, StoppingTheTransportStartsAFreshStream)
{
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
    {
        Player used (rate, 512), fresh (rate, 512);
        ASSERT_NE (used.instance, nullptr);
        ASSERT_NE (fresh.instance, nullptr);

        const auto processing = used.query<Steinberg::Vst::IAudioProcessor>();
        ASSERT_NE (processing, nullptr);

        // Two seconds of the clip, then the transport stops and restarts.
        const auto seek = (size_t) rate;
        for (size_t start = 0; start + 512 <= 2 * seek; start += 512)
            used.play (start + seek, 512);

        ASSERT_EQ (processing->setProcessing (false), Steinberg::kResultOk);
        ASSERT_EQ (processing->setProcessing (true), Steinberg::kResultOk);

        used.out = {};
        for (size_t start = 0; start + 512 <= seek; start += 512)
        {
            used.play (start, 512);
            fresh.play (start, 512);
        }

        EXPECT_TRUE (used.out[0] == fresh.out[0] && used.out[1] == fresh.out[1]) << rate << " Hz";
    }
}

//==============================================================================
// Steinberg's validator and hosts' preset menus read the program list through
// the unit info: every program must have a name.
TEST (HostPrograms, EveryProgramInEveryListHasAName)
{
    Player player (48000.0, 512);
    ASSERT_NE (player.instance, nullptr);
    const auto units = player.query<Steinberg::Vst::IUnitInfo>();
    ASSERT_NE (units, nullptr);

    const auto numLists = units->getProgramListCount();
    EXPECT_EQ (numLists, 1);

    for (Steinberg::int32 list = 0; list < numLists; ++list)
    {
        Steinberg::Vst::ProgramListInfo info{};
        ASSERT_EQ (units->getProgramListInfo (list, info), Steinberg::kResultOk);
        EXPECT_EQ (info.programCount, 1);

        for (Steinberg::int32 program = 0; program < info.programCount; ++program)
        {
            Steinberg::Vst::String128 name{};
            ASSERT_EQ (units->getProgramName (info.id, program, name), Steinberg::kResultOk);
            const auto text = juce::String (juce::CharPointer_UTF16 (reinterpret_cast<const juce::CharPointer_UTF16::CharType*> (name)));
            EXPECT_EQ (text, "Default") << "list " << list << ", program " << program;
        }
    }
}
} // namespace
