// CPU time of the plug-in's processor per second of audio, next to RNNoise
// called directly on the same audio at 48 kHz: Debian's RNNoise untouched
// (the yardstick every ratio is taken to) and the engine's own copy, whose
// network runs on the project's kernels. The processor's ratio is then what
// the faster network saves, less what the engine's conversion and buffering
// cost. The machine is noisy: compare ratios from one run, with
// --benchmark_repetitions=N, whose medians the table takes.

#include "common/TestSignals.h"
#include "plugin/Tavrik_rnn_denoiserAudioProcessor.h"

#include <benchmark/benchmark.h>
#include <rnnoise.h>
#include <rnnoise_reference.h>

#include <cstdio>
#include <map>

namespace
{
// Each benchmark iteration processes one second of audio, so CPU time per
// iteration is CPU seconds per second of audio.
template <DenoiseState* (*create) (RNNModel*), float (*processFrame) (DenoiseState*, float*, const float*), void (*destroy) (DenoiseState*)>
void direct (benchmark::State& state)
{
    const auto voice = TestSignals::voice (48000.0, 48000);
    std::vector<float> scaled (voice.size());
    for (size_t i = 0; i < voice.size(); ++i)
        scaled[i] = voice[i] * 32768.0f;

    // Denormals off, as the processor runs with them.
    const juce::ScopedNoDenormals noDenormals;
    auto* denoiser = create (nullptr);
    float frame[480];

    for (auto _ : state)
    {
        for (size_t start = 0; start + 480 <= scaled.size(); start += 480)
        {
            std::copy (scaled.data() + start, scaled.data() + start + 480, frame);
            processFrame (denoiser, frame, frame);
            benchmark::DoNotOptimize (frame[0]);
        }
    }

    destroy (denoiser);
}

void processor (benchmark::State& state)
{
    const double rate = (double) state.range (0);
    const int block = (int) state.range (1);
    const auto voice = TestSignals::voice (rate, (int) rate);

    Tavrik_rnn_denoiserAudioProcessor plugin;
    plugin.setPlayConfigDetails (2, 2, rate, block);
    plugin.prepareToPlay (rate, block);
    state.counters["latency"] = plugin.getLatencySamples();
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;

    for (auto _ : state)
    {
        for (size_t start = 0; start + (size_t) block <= voice.size(); start += (size_t) block)
        {
            buffer.copyFrom (0, 0, voice.data() + start, block);
            buffer.copyFrom (1, 0, voice.data() + start, block);
            plugin.processBlock (buffer, midi);
        }
    }
}

// The controls' costs, stereo with a different voice on each side: 0 the
// defaults, 1 strength at 70 %, 2 the voice gate at 90 %, 3 each channel on
// its own, 4 all three.
void controls (benchmark::State& state)
{
    const double rate = (double) state.range (0);
    const int block = (int) state.range (1);
    const auto setting = state.range (2);
    const auto left = TestSignals::voice (rate, (int) rate, 1);
    const auto right = TestSignals::voice (rate, (int) rate, 2);

    Tavrik_rnn_denoiserAudioProcessor plugin;
    auto set = [&] (const juce::String& id, float value)
    {
        auto* parameter = plugin.getParameters().getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    };

    if (setting == 1 || setting == 4)
        set (Tavrik_rnn_denoiserAudioProcessor::strengthParameterID, 70.0f);
    if (setting == 2 || setting == 4)
        set (Tavrik_rnn_denoiserAudioProcessor::voiceGateParameterID, 90.0f);
    if (setting == 3 || setting == 4)
        set (Tavrik_rnn_denoiserAudioProcessor::channelsParameterID, 1.0f);

    plugin.setPlayConfigDetails (2, 2, rate, block);
    plugin.prepareToPlay (rate, block);
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;

    for (auto _ : state)
    {
        for (size_t start = 0; start + (size_t) block <= left.size(); start += (size_t) block)
        {
            buffer.copyFrom (0, 0, left.data() + start, block);
            buffer.copyFrom (1, 0, right.data() + start, block);
            plugin.processBlock (buffer, midi);
        }
    }
}

BENCHMARK (direct<tavrik_reference_rnnoise_create, tavrik_reference_rnnoise_process_frame, tavrik_reference_rnnoise_destroy>)
    ->Name ("RNNoise direct, 48 kHz")
    ->Unit (benchmark::kMillisecond)
    ->MinTime (2.0);
BENCHMARK (direct<rnnoise_create, rnnoise_process_frame, rnnoise_destroy>)
    ->Name ("engine's RNNoise direct, 48 kHz")
    ->Unit (benchmark::kMillisecond)
    ->MinTime (2.0);
BENCHMARK (controls)->Name ("controls")->ArgsProduct ({ { 48000, 44100 }, { 512 }, { 0, 1, 2, 3, 4 } })->Unit (benchmark::kMillisecond)->MinTime (2.0);
BENCHMARK (processor)->Name ("processor")->Args ({ 48000, 480 })->Args ({ 48000, 512 })->Args ({ 44100, 512 })->Args ({ 96000, 1024 })->Args ({ 16000, 512 })->Args ({ 192000, 2048 })->Unit (benchmark::kMillisecond)->MinTime (2.0);

/** Keeps each benchmark's CPU time (the median, when repeated) and latency,
    to print the ratios after the usual table. */
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    RatioReporter()
        : ConsoleReporter (OO_Tabular)
    {
    }

    void ReportRuns (const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns (runs);
        for (const auto& run : runs)
        {
            const bool repeated = run.repetitions > 1;
            if (repeated ? run.aggregate_name != "median" : run.run_type != Run::RT_Iteration)
                continue;

            auto& row = rows[run.run_name.function_name + (run.run_name.args.empty() ? "" : "/" + run.run_name.args)];
            row.cpuSeconds = run.GetAdjustedCPUTime() / 1000.0;
            const auto latency = run.counters.find ("latency");
            row.latency = latency != run.counters.end() ? (int) latency->second.value : -1;
        }
    }

    void print() const
    {
        printRatios();
        printControls();
    }

private:
    void printRatios() const
    {
        const auto raw = rows.find ("RNNoise direct, 48 kHz");
        if (raw == rows.end())
            return;

        std::printf ("\n%-28s %10s %8s %8s %9s %8s\n", "", "CPU s per", "% of", "ratio", "latency", "");
        std::printf ("%-28s %10s %8s %8s %9s %8s\n", "", "audio s", "a core", "to raw", "(samples)", "(ms)");

        for (const auto& [name, row] : rows)
        {
            std::printf ("%-28s %10.5f %8.2f %8.3f", name.c_str(), row.cpuSeconds, 100.0 * row.cpuSeconds, row.cpuSeconds / raw->second.cpuSeconds);
            if (row.latency >= 0)
                std::printf (" %9d %8.1f", row.latency, 1000.0 * row.latency / std::stod (name.substr (name.find ('/') + 1)));
            std::printf ("\n");
        }
    }

    // Each setting against the defaults at the same rate.
    void printControls() const
    {
        bool header = false;

        for (const auto& [name, row] : rows)
        {
            if (name.rfind ("controls/", 0) != 0 || name.back() == '0')
                continue;

            const auto defaults = rows.find (name.substr (0, name.size() - 1) + "0");
            if (defaults == rows.end())
                continue;

            if (! header)
                std::printf ("\n%-28s %12s\n", "controls (0: defaults, 1: strength 70 %, 2: gate 90 %,", "");
            header = true;
            std::printf ("%-28s %8.3f x the defaults\n", name.c_str(), row.cpuSeconds / defaults->second.cpuSeconds);
        }

        if (header)
            std::printf ("  3: each channel on its own, 4: all three)\n");
    }

    struct Row
    {
        double cpuSeconds = 0.0;
        int latency = -1;
    };

    std::map<std::string, Row> rows;
};
} // namespace

int main (int argc, char** argv)
{
    benchmark::Initialize (&argc, argv);
    const juce::ScopedJuceInitialiser_GUI juce;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);
    reporter.print();
    benchmark::Shutdown();
    return 0;
}
