// The controls through the built module and the real VST3 interfaces, on
// speech-like audio over hum and hiss: switching without a click, strength,
// the voice gate, each channel on its own, and a state saved before they existed.

#include "PluginHost.h"
#include "common/TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
const juce::String bundle = TAVRIK_DEFAULT_PLUGIN_PATH;

// How long the plug-in fades a switch: heard as immediate, past a hum's period.
constexpr double fadeSeconds = 0.02;

using Channels = std::vector<std::vector<float>>;

/** Speech-like syllables over 50 Hz hum and faint hiss, the voice starting at
    voiceFrom seconds (silence before it: noise alone). */
std::vector<float> noisySpeech (double rate, double seconds, double voiceFrom = 0.0, juce::uint32 seed = 1)
{
    const int total = (int) (rate * seconds);
    const int onset = (int) (rate * voiceFrom);
    const auto voice = TestSignals::voice (rate, total - onset, seed);
    juce::Random random ((juce::int64) seed + 100);
    std::vector<float> out ((size_t) total);

    for (int n = 0; n < total; ++n)
    {
        const double hum = 0.1 * std::sin (juce::MathConstants<double>::twoPi * 50.0 * n / rate)
                         + 0.02 * std::sin (juce::MathConstants<double>::twoPi * 150.0 * n / rate);
        const double hiss = 0.002 * (random.nextDouble() * 2.0 - 1.0);
        out[(size_t) n] = (float) (hum + hiss + (n >= onset ? voice[(size_t) (n - onset)] : 0.0));
    }

    return out;
}

/** A hosted instance with its controls set by name, as a host's generic editor
    or automation sets them. */
struct Instance
{
    Instance (double rate, int channels, int maxBlock = 512)
    {
        juce::String error;
        plugin = tavrik::loadPlugin (bundle, rate, maxBlock, channels, error);
        EXPECT_NE (plugin, nullptr) << error;
    }

    void set (const juce::String& name, float normalised)
    {
        for (auto* parameter : plugin->getParameters())
            if (parameter->getName (64) == name)
                return parameter->setValueNotifyingHost (normalised);

        ADD_FAILURE() << "no control " << name;
    }

    /** Plays the input in blocks of the given sizes; before block k, at(k) may move controls. */
    Channels render (const Channels& input, const std::vector<int>& sizes, const std::function<void (size_t, size_t)>& at = {})
    {
        const int channels = (int) input.size();
        Channels out ((size_t) channels);
        juce::AudioBuffer<float> buffer (channels, *std::max_element (sizes.begin(), sizes.end()));
        juce::MidiBuffer midi;
        size_t start = 0;

        for (size_t k = 0; k < sizes.size(); ++k)
        {
            if (at)
                at (k, start);

            buffer.setSize (channels, sizes[k], false, false, true);
            for (int c = 0; c < channels; ++c)
                buffer.copyFrom (c, 0, input[(size_t) c].data() + start, sizes[k]);

            plugin->processBlock (buffer, midi);

            for (int c = 0; c < channels; ++c)
                out[(size_t) c].insert (out[(size_t) c].end(), buffer.getReadPointer (c), buffer.getReadPointer (c) + sizes[k]);

            start += (size_t) sizes[k];
        }

        return out;
    }

    std::unique_ptr<juce::AudioPluginInstance> plugin;
};

float largestStep (const std::vector<float>& x, size_t from, size_t to)
{
    float largest = 0.0f;
    for (size_t n = juce::jmax ((size_t) 1, from); n < juce::jmin (to, x.size()); ++n)
        largest = juce::jmax (largest, std::abs (x[n] - x[n - 1]));
    return largest;
}

double rms (const std::vector<float>& x, size_t from, size_t to)
{
    double sum = 0.0;
    for (size_t n = from; n < to; ++n)
        sum += (double) x[n] * x[n];
    return std::sqrt (sum / (double) juce::jmax ((size_t) 1, to - from));
}

double decibels (double ratio)
{
    return 20.0 * std::log10 (ratio);
}

//==============================================================================
struct SwitchCase
{
    double rate;
    const char* control; // flipped between its two values every 0.37 s
    float off, on;       // normalised; "on" is the bypassed, or the weaker, end
};

class HostSwitching : public testing::TestWithParam<SwitchCase>
{
};

// Around each switch, for the whole fade and 2 ms either side, no step from one
// sample to the next is larger than the steady renders' own in the same span
// (within 1.5 dB); once the fade is over, the output is the steady render of
// the new setting, sample for sample.
TEST_P (HostSwitching, EverySwitchFadesWithoutAClickAndEndsOnTheSteadyPath)
{
    const auto& c = GetParam();
    const auto input = Channels { noisySpeech (c.rate, 4.0), noisySpeech (c.rate, 4.0, 0.0, 7) };
    const auto sizes = TestSignals::blockSizes ((int) input[0].size(), 512, 512);
    const auto period = (size_t) (0.37 * c.rate);
    const auto fade = (size_t) juce::roundToInt (fadeSeconds * c.rate);
    const auto margin = (size_t) (0.002 * c.rate);

    Instance switched (c.rate, 2), off (c.rate, 2), on (c.rate, 2);
    ASSERT_NE (switched.plugin, nullptr);
    off.set (c.control, c.off);
    on.set (c.control, c.on);
    const auto steadyOff = off.render (input, sizes);
    const auto steadyOn = on.render (input, sizes);

    std::vector<size_t> switches;
    bool state = false;
    switched.set (c.control, c.off);
    const auto out = switched.render (input, sizes, [&] (size_t, size_t start)
                                      {
                                          if (start / period > switches.size())
                                          {
                                              state = ! state;
                                              switched.set (c.control, state ? c.on : c.off);
                                              switches.push_back (start);
                                          } });
    ASSERT_GE (switches.size(), 9u);

    double worstDecibels = -100.0;

    for (size_t k = 0; k < switches.size(); ++k)
    {
        const auto from = switches[k] - margin, to = switches[k] + fade + margin;

        for (size_t channel = 0; channel < 2; ++channel)
        {
            const float steady = juce::jmax (largestStep (steadyOff[channel], from, to), largestStep (steadyOn[channel], from, to));
            const float step = largestStep (out[channel], from, to);
            worstDecibels = juce::jmax (worstDecibels, decibels (step / steady));
            EXPECT_LE (decibels (step / steady), 1.5) << "switch " << k << " at " << switches[k] << ", channel " << channel;

            // After the fade, up to the next switch: the steady render itself.
            const auto& expected = (k % 2 == 0 ? steadyOn : steadyOff)[channel];
            const auto end = k + 1 < switches.size() ? switches[k + 1] : out[channel].size();
            size_t differing = 0;
            for (size_t n = switches[k] + fade; n < end; ++n)
                differing += out[channel][n] != expected[n] ? 1 : 0;
            EXPECT_EQ (differing, 0u) << "switch " << k << ", channel " << channel;
        }
    }

    std::cout << c.control << " at " << c.rate << " Hz: largest step around a switch " << worstDecibels
              << " dB against the steady renders'\n";
}

INSTANTIATE_TEST_SUITE_P (
    Controls,
    HostSwitching,
    testing::Values (SwitchCase { 48000.0, "Bypass", 0.0f, 1.0f },
                     SwitchCase { 44100.0, "Bypass", 0.0f, 1.0f },
                     SwitchCase { 48000.0, "Strength", 1.0f, 0.0f },
                     SwitchCase { 44100.0, "Strength", 1.0f, 0.3f }),
    [] (const testing::TestParamInfo<SwitchCase>& info)
    { return std::string (info.param.control) + "_" + std::to_string ((int) info.param.rate) + "Hz"; });

//==============================================================================
// Full strength is the denoised output bit for bit, none the bypassed output
// bit for bit, and between them the two mixed in proportion.
TEST (HostControls, StrengthMixesTheDenoisedAndTheDryPathInProportion)
{
    for (const double rate : { 48000.0, 44100.0 })
    {
        const auto input = Channels { noisySpeech (rate, 2.0), noisySpeech (rate, 2.0, 0.0, 5) };
        const auto sizes = TestSignals::blockSizes ((int) input[0].size(), 0, 1024);

        Instance untouched (rate, 2, 1024), full (rate, 2, 1024), none (rate, 2, 1024), half (rate, 2, 1024), bypassed (rate, 2, 1024);
        full.set ("Strength", 0.4f);
        full.set ("Strength", 1.0f);
        none.set ("Strength", 0.0f);
        half.set ("Strength", 0.5f);
        bypassed.set ("Bypass", 1.0f);

        const auto denoised = untouched.render (input, sizes);
        const auto dry = bypassed.render (input, sizes);
        EXPECT_EQ (full.render (input, sizes), denoised) << rate;
        EXPECT_EQ (none.render (input, sizes), dry) << rate;

        const auto mixed = half.render (input, sizes);
        double worst = 0.0;
        for (size_t channel = 0; channel < 2; ++channel)
            for (size_t n = 0; n < mixed[channel].size(); ++n)
                worst = juce::jmax (worst, (double) std::abs (mixed[channel][n] - 0.5f * (denoised[channel][n] + dry[channel][n])));
        EXPECT_LT (worst, 1.0e-6) << rate;
    }
}

//==============================================================================
// Noise alone at the start, then speech, a pause of noise and speech again:
// with the gate at 90 % the noise before the voice is digital silence, the
// speech keeps its level (its first syllable too) and the pause falls silent
// after the hold and the fade.
TEST (HostControls, TheVoiceGateSilencesTheNoiseAndKeepsTheSpeech)
{
    for (const double rate : { 48000.0, 44100.0 })
    {
        const double onset = 1.5, pauseFrom = 3.0, pauseTo = 4.5, end = 6.0;
        auto clip = noisySpeech (rate, end, onset);
        const auto noiseOnly = noisySpeech (rate, end, end);
        for (auto n = (size_t) (pauseFrom * rate); n < (size_t) (pauseTo * rate); ++n)
            clip[n] = noiseOnly[n];

        const auto input = Channels { clip };
        const auto sizes = TestSignals::blockSizes ((int) clip.size(), 0, 512);
        Instance gated (rate, 1), open (rate, 1);
        ASSERT_NE (gated.plugin, nullptr);
        gated.set ("Voice gate", 0.9f);
        const auto withGate = gated.render (input, sizes)[0];
        const auto without = open.render (input, sizes)[0];
        const auto latency = (size_t) gated.plugin->getLatencySamples();
        const auto at = [&] (double seconds) { return (size_t) (seconds * rate) + latency; };

        float loudestBeforeVoice = 0.0f;
        for (size_t n = 0; n < at (onset); ++n)
            loudestBeforeVoice = juce::jmax (loudestBeforeVoice, std::abs (withGate[n]));
        EXPECT_LT (decibels (loudestBeforeVoice + 1.0e-30), -100.0) << rate;

        // Speech: the whole of it, and the first syllable alone (250 ms).
        const double level = decibels (rms (withGate, at (onset), at (pauseFrom)) / rms (without, at (onset), at (pauseFrom)));
        const double first = decibels (rms (withGate, at (onset), at (onset + 0.25)) / rms (without, at (onset), at (onset + 0.25)));
        const double again = decibels (rms (withGate, at (pauseTo), at (pauseTo + 0.25)) / rms (without, at (pauseTo), at (pauseTo + 0.25)));
        EXPECT_NEAR (level, 0.0, 1.0) << rate;
        EXPECT_NEAR (first, 0.0, 1.0) << rate;
        EXPECT_NEAR (again, 0.0, 1.0) << rate;

        // The pause: silent from the hold (200 ms) and the fade (50 ms) on.
        float loudestInPause = 0.0f;
        for (size_t n = at (pauseFrom + 0.3); n < at (pauseTo - 0.05); ++n)
            loudestInPause = juce::jmax (loudestInPause, std::abs (withGate[n]));
        EXPECT_LT (decibels (loudestInPause + 1.0e-30), -100.0) << rate;

        std::cout << rate << " Hz, gate at 90 %: speech " << level << " dB, first syllable " << first << " dB, after the pause "
                  << again << " dB against the gate off; noise before the voice peaks at " << decibels (loudestBeforeVoice + 1.0e-30) << " dBFS\n";
    }
}

//==============================================================================
// A two-person recording, one voice on each side: with each channel on its
// own, each side plays exactly what a mono instance given that side alone
// plays, at any strength, gate and block sizes.
TEST (HostControls, EachChannelOnItsOwnIsAMonoRenderOfThatChannel)
{
    for (const double rate : { 48000.0, 44100.0 })
    {
        const auto left = noisySpeech (rate, 3.0, 0.3, 1);
        const auto right = noisySpeech (rate, 3.0, 1.1, 9);
        const auto sizes = TestSignals::blockSizes ((int) left.size(), 0, 1024);

        for (const auto& [strength, gate] : { std::pair { 1.0f, 0.0f }, { 0.7f, 0.8f } })
        {
            Instance stereo (rate, 2, 1024), monoLeft (rate, 1, 1024), monoRight (rate, 1, 1024);
            ASSERT_NE (stereo.plugin, nullptr);
            for (auto* instance : { &stereo, &monoLeft, &monoRight })
            {
                instance->set ("Channels", 1.0f);
                instance->set ("Strength", strength);
                instance->set ("Voice gate", gate);
            }

            const auto both = stereo.render ({ left, right }, sizes);
            EXPECT_EQ (both[0], monoLeft.render ({ left }, sizes)[0]) << rate << " Hz, strength " << strength << ", gate " << gate;
            EXPECT_EQ (both[1], monoRight.render ({ right }, sizes)[0]) << rate << " Hz, strength " << strength << ", gate " << gate;
        }
    }
}

// Changing the channel setting while playing: the second channel fades from
// the first channel's stream to its own once its own has come through, and
// back, without a step larger than either steady render's.
TEST (HostControls, ChangingTheChannelsWhilePlayingDoesNotClick)
{
    const double rate = 48000.0;
    const auto input = Channels { noisySpeech (rate, 3.0, 0.2, 1), noisySpeech (rate, 3.0, 0.5, 9) };
    const auto sizes = TestSignals::blockSizes ((int) input[0].size(), 512, 512);
    Instance changed (rate, 2), first (rate, 2), each (rate, 2);
    ASSERT_NE (changed.plugin, nullptr);
    each.set ("Channels", 1.0f);
    const auto steadyFirst = first.render (input, sizes);
    const auto steadyEach = each.render (input, sizes);

    const size_t toEach = 48000, toFirst = 96000;
    const auto out = changed.render (input, sizes, [&] (size_t, size_t start)
                                     {
                                         if (start == toEach || start == toFirst)
                                             changed.set ("Channels", start == toEach ? 1.0f : 0.0f); });

    const auto span = (size_t) (changed.plugin->getLatencySamples() + 512 + juce::roundToInt (fadeSeconds * rate) + 96);
    for (const auto at : { toEach, toFirst })
    {
        const float steady = juce::jmax (largestStep (steadyFirst[1], at - 96, at + span), largestStep (steadyEach[1], at - 96, at + span));
        EXPECT_LE (decibels (largestStep (out[1], at - 96, at + span) / steady), 1.5) << at;
    }

    EXPECT_EQ (out[0], steadyFirst[0]) << "the first channel never changes";
    // Back on the first channel's stream after the fade: exactly it.
    EXPECT_TRUE (std::equal (out[1].begin() + (long) (toFirst + span), out[1].end(), steadyFirst[1].begin() + (long) (toFirst + span)));
}

//==============================================================================
// A project saved by 1.0.0 holds the bypass switch alone. Loaded into an
// instance whose controls were elsewhere, it plays what 1.0.0 played.
TEST (HostControls, AStateSavedBeforeTheControlsPlaysAsItDidThen)
{
    const double rate = 48000.0;
    const auto input = Channels { noisySpeech (rate, 2.0), noisySpeech (rate, 2.0, 0.0, 3) };
    const auto sizes = TestSignals::blockSizes ((int) input[0].size(), 512, 512);

    Instance loaded (rate, 2), fresh (rate, 2);
    ASSERT_NE (loaded.plugin, nullptr);
    loaded.set ("Strength", 0.2f);
    loaded.set ("Voice gate", 0.95f);
    loaded.set ("Channels", 1.0f);

    juce::MemoryBlock pluginState, hostState;
    juce::AudioProcessor::copyXmlToBinary (*juce::parseXML (juce::String ("<RNNVoiceParams><PARAM id=\"bypass\" value=\"0\"/></RNNVoiceParams>")), pluginState);
    juce::XmlElement project ("VST3PluginState");
    project.createNewChildElement ("IComponent")->addTextElement (pluginState.toBase64Encoding());
    juce::AudioProcessor::copyXmlToBinary (project, hostState);
    loaded.plugin->setStateInformation (hostState.getData(), (int) hostState.getSize());

    EXPECT_EQ (loaded.render (input, sizes), fresh.render (input, sizes));
}
} // namespace
