// tavrik-render: runs an audio file through the built TavrikNoiseRemoval.vst3
// the way a host does, and writes the result lined up with the input; or, with
// --describe, prints what the module tells a host about itself; or, with
// --show-editor, shows the plug-in's window on the desktop for a while.
//
//   tavrik-render [--block N] [--plugin PATH] [--set CONTROL=VALUE ...] in.wav out.wav
//   tavrik-render --describe [--plugin PATH]
//   tavrik-render --show-editor SECONDS [--plugin PATH]

#include "PluginHost.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdio>
#include <iostream>

namespace
{
int usage()
{
    std::cerr << "usage: tavrik-render [--block N] [--plugin PATH] [--set CONTROL=VALUE ...] in.wav out.wav\n"
                 "       tavrik-render --describe [--plugin PATH]\n"
                 "       tavrik-render --show-editor SECONDS [--plugin PATH]\n"
                 "  --block N      host block size in samples (default 512)\n"
                 "  --plugin PATH  the VST3 bundle to load (default: the one this build made)\n"
                 "  --set CONTROL=VALUE\n"
                 "                 a control by its name, as the plug-in shows it, e.g. --set strength=70,\n"
                 "                 --set \"voice gate=90\", --set \"gate hold=300\", --set \"channels=each on its own\"\n"
                 "  --describe     print the module's identity, buses and latencies\n"
                 "  --show-editor  open the plug-in's window at the desktop's top left, with audio\n"
                 "                 running, for SECONDS seconds, and print its size\n";
    return 2;
}

struct Options
{
    int blockSize = 512;
    // A relative default is relative to this program's folder (the Windows
    // build, where the build folder's own path means nothing).
    juce::String pluginPath = juce::File::getSpecialLocation (juce::File::currentExecutableFile)
                                  .getParentDirectory()
                                  .getChildFile (TAVRIK_DEFAULT_PLUGIN_PATH)
                                  .getFullPathName();
    bool describe = false;
    double showEditorSeconds = 0;
    juce::StringPairArray controls;
    juce::File input, output;
};

bool parse (int argc, char** argv, Options& options)
{
    juce::StringArray positional;

    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg (argv[i]);

        if (arg == "--block" && i + 1 < argc)
            options.blockSize = juce::String (argv[++i]).getIntValue();
        else if (arg == "--plugin" && i + 1 < argc)
            options.pluginPath = juce::File::getCurrentWorkingDirectory().getChildFile (argv[++i]).getFullPathName();
        else if (arg == "--describe")
            options.describe = true;
        else if (arg == "--set" && i + 1 < argc && juce::String (argv[i + 1]).contains ("="))
        {
            const juce::String setting (argv[++i]);
            options.controls.set (setting.upToFirstOccurrenceOf ("=", false, false).trim(),
                                  setting.fromFirstOccurrenceOf ("=", false, false).trim());
        }
        else if (arg == "--show-editor" && i + 1 < argc)
            options.showEditorSeconds = juce::String (argv[++i]).getDoubleValue();
        else if (arg.startsWith ("--"))
            return false;
        else
            positional.add (arg);
    }

    if (options.blockSize < 1 || options.blockSize > 65536)
        return false;

    if (options.describe)
        return positional.isEmpty();

    if (options.showEditorSeconds != 0)
        return positional.isEmpty() && options.showEditorSeconds > 0 && options.showEditorSeconds <= 3600;

    if (positional.size() != 2)
        return false;

    options.input = juce::File::getCurrentWorkingDirectory().getChildFile (positional[0]);
    options.output = juce::File::getCurrentWorkingDirectory().getChildFile (positional[1]);
    return true;
}

juce::String channelSetName (const juce::AudioChannelSet& set)
{
    return set.isDisabled() ? "none" : set.getDescription();
}

// One fact per line, the same on every platform, so that two builds' outputs
// can be compared with diff.
int describe (const Options& options)
{
    juce::String error;
    const auto description = tavrik::describePlugin (options.pluginPath, error);

    if (description == nullptr)
    {
        std::cerr << "tavrik-render: " << error << "\n";
        return 1;
    }

    std::cout << "name: " << description->name << "\n"
              << "vendor: " << description->manufacturerName << "\n"
              << "version: " << description->version << "\n"
              << "category: " << description->category << "\n"
              << "instrument: " << (description->isInstrument ? "yes" : "no") << "\n"
              << "unique id: " << juce::String::toHexString (description->uniqueId) << "\n";

    for (const int channels : { 1, 2 })
    {
        for (const double rate : { 44100.0, 48000.0 })
        {
            auto plugin = tavrik::loadPlugin (options.pluginPath, rate, options.blockSize, channels, error);

            if (plugin == nullptr)
            {
                std::cerr << "tavrik-render: " << error << "\n";
                return 1;
            }

            const auto layout = plugin->getBusesLayout();
            std::cout << "buses " << juce::String (rate, 0) << " Hz: " << layout.inputBuses.size() << " in ("
                      << channelSetName (layout.getMainInputChannelSet()) << "), " << layout.outputBuses.size()
                      << " out (" << channelSetName (layout.getMainOutputChannelSet()) << ")\n"
                      << "latency " << juce::String (rate, 0) << " Hz, block " << options.blockSize << ": "
                      << plugin->getLatencySamples() << "\n"
                      << "editor: " << (plugin->hasEditor() ? "yes" : "no") << "\n";
            plugin->releaseResources();
        }
    }

    return 0;
}

int showEditor (const Options& options)
{
    constexpr double rate = 48000.0;
    juce::String error;
    auto plugin = tavrik::loadPlugin (options.pluginPath, rate, options.blockSize, 2, error);

    if (plugin == nullptr)
    {
        std::cerr << "tavrik-render: " << error << "\n";
        return 1;
    }

    std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());

    if (editor == nullptr)
    {
        std::cerr << "tavrik-render: the plug-in made no editor\n";
        return 1;
    }

    editor->setTopLeftPosition (0, 0);
    editor->addToDesktop (0);
    editor->setVisible (true);

    // Silence in real time, as a host streams it while the window is open.
    juce::AudioBuffer<float> block (2, options.blockSize);
    juce::MidiBuffer midi;
    const auto blockMs = 1000.0 * options.blockSize / rate;
    const auto end = juce::Time::getMillisecondCounterHiRes() + 1000.0 * options.showEditorSeconds;

    for (auto next = juce::Time::getMillisecondCounterHiRes(); next < end; next += blockMs)
    {
        block.clear();
        plugin->processBlock (block, midi);
        const auto wait = next + blockMs - juce::Time::getMillisecondCounterHiRes();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (juce::jmax (1, (int) wait));
    }

    std::cout << "editor: " << editor->getWidth() << " x " << editor->getHeight()
              << (editor->isResizable() ? ", resizable" : ", fixed size") << "\n";
    editor.reset();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    plugin->releaseResources();
    return 0;
}

/** Sets each control by its name (any case) from the text a person would
    type, read by the plug-in itself ("70", "Off", "Each on its own"). */
bool setControls (juce::AudioPluginInstance& plugin, const juce::StringPairArray& controls)
{
    for (const auto& name : controls.getAllKeys())
    {
        const auto found = std::find_if (plugin.getParameters().begin(), plugin.getParameters().end(),
                                         [&] (auto* p) { return p->getName (64).equalsIgnoreCase (name); });

        if (found == plugin.getParameters().end())
        {
            std::cerr << "tavrik-render: no control called \"" << name << "\"\n";
            return false;
        }

        auto* parameter = *found;
        const auto text = controls[name];
        auto value = parameter->getValueForText (text);

        // A choice's names in any case, as the plug-in spells them.
        if (const auto steps = parameter->getNumSteps(); parameter->isDiscrete() && steps > 1 && steps < 100)
            for (int step = 0; step < steps; ++step)
                if (parameter->getText ((float) step / (float) (steps - 1), 64).equalsIgnoreCase (text))
                    value = (float) step / (float) (steps - 1);

        parameter->setValueNotifyingHost (value);

        // What the plug-in read back must be what was asked: a name it does
        // not know, or a number out of range, is no setting. A number may be
        // rounded to the control's step ("70.4" is 70 %; "0" is Off).
        const auto shown = parameter->getText (value, 64);
        const auto isNumber = text.containsAnyOf ("0123456789") && text.containsOnly ("0123456789.-+ ");
        const auto same = isNumber ? std::abs (shown.getFloatValue() - text.getFloatValue()) < 0.5f
                                   : shown.equalsIgnoreCase (text);

        if (! same)
        {
            std::cerr << "tavrik-render: " << parameter->getName (64) << " cannot be \"" << text << "\" (it would be " << shown << ")\n";
            return false;
        }

        std::cerr << "tavrik-render: " << parameter->getName (64) << " " << shown << "\n";
    }

    return true;
}

int render (const Options& options)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (options.input));

    if (reader == nullptr)
    {
        std::cerr << "tavrik-render: cannot read " << options.input.getFullPathName() << "\n";
        return 1;
    }

    const double sampleRate = reader->sampleRate;
    const int channels = (int) juce::jlimit (1u, 2u, reader->numChannels);
    const auto length = reader->lengthInSamples;

    juce::String error;
    auto plugin = tavrik::loadPlugin (options.pluginPath, sampleRate, options.blockSize, channels, error);

    if (plugin == nullptr)
    {
        std::cerr << "tavrik-render: " << error << "\n";
        return 1;
    }

    if (! setControls (*plugin, options.controls))
        return 1;

    const int latency = plugin->getLatencySamples();
    std::cerr << "tavrik-render: " << plugin->getName() << ", " << sampleRate << " Hz, " << channels
              << (channels == 1 ? " channel" : " channels") << ", block " << options.blockSize
              << ", latency " << latency << " samples\n";

    options.output.deleteFile();
    std::unique_ptr<juce::FileOutputStream> stream (options.output.createOutputStream());
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        stream != nullptr ? wav.createWriterFor (stream.get(), sampleRate, (unsigned int) channels,
                                                 juce::jmax (16, (int) reader->bitsPerSample), {}, 0)
                          : nullptr);

    if (writer == nullptr)
    {
        std::cerr << "tavrik-render: cannot write " << options.output.getFullPathName() << "\n";
        return 1;
    }

    stream.release(); // the writer owns it now

    juce::AudioBuffer<float> block (channels, options.blockSize);
    juce::MidiBuffer midi;
    const juce::int64 total = length + latency; // the tail that the latency holds back
    juce::int64 done = 0;
    auto lastReport = juce::Time::getMillisecondCounter();
    const bool showProgress = length > (juce::int64) (sampleRate * 30.0);

    while (done < total)
    {
        const int n = (int) juce::jmin ((juce::int64) options.blockSize, total - done);
        block.setSize (channels, n, false, false, true);
        block.clear();

        if (done < length)
            reader->read (&block, 0, (int) juce::jmin ((juce::int64) n, length - done), done, true, channels > 1);

        plugin->processBlock (block, midi);

        // Drop the first `latency` samples so that the output lines up with the input.
        const juce::int64 skip = juce::jlimit ((juce::int64) 0, (juce::int64) n, (juce::int64) latency - done);
        if (skip < n)
            writer->writeFromAudioSampleBuffer (block, (int) skip, n - (int) skip);

        done += n;

        if (showProgress && juce::Time::getMillisecondCounter() - lastReport > 1000)
        {
            lastReport = juce::Time::getMillisecondCounter();
            std::fprintf (stderr, "\rtavrik-render: %3d %%", (int) (100 * done / total));
            std::fflush (stderr);
        }
    }

    if (showProgress)
        std::fprintf (stderr, "\rtavrik-render: 100 %%\n");

    plugin->releaseResources();
    std::cerr << "tavrik-render: wrote " << options.output.getFullPathName() << "\n";
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    Options options;

    if (! parse (argc, argv, options))
        return usage();

    const juce::ScopedJuceInitialiser_GUI juce;
    if (options.describe)
        return describe (options);

    return options.showEditorSeconds > 0 ? showEditor (options) : render (options);
}
