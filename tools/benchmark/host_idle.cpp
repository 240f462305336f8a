// tavrik-host-idle: what idle instances of the built module cost the host
// that loaded them. Loads INSTANCES instances through JUCE's VST3 hosting, as a
// DAW does (0: the host alone), prepares them and sends no audio, lets them
// settle, then runs the host's message loop asleep as a host's is and counts
// wake-ups (voluntary context switches) and CPU time over SECONDS: of the whole
// process, of the host's own threads, and of the threads that loading the
// instances started (the plug-in's), one by one.
//
//   tavrik-host-idle [INSTANCES] [SECONDS] [--plugin PATH]

#include "IdleHost.h"
#include "PluginHost.h"
#include "common/ThreadActivity.h"

#include <cstdio>
#include <set>

namespace
{
void printThreads (const char* title, const std::map<int, ThreadActivity::Switches>& threads, double seconds, bool oneByOne)
{
    long wakeUps = 0;
    long long cpu = 0;
    for (const auto& [id, thread] : threads)
    {
        wakeUps += thread.voluntary;
        cpu += thread.cpuNanoseconds;
    }

    std::printf ("  %s (%d): %.0f wake-ups per second, %.3f %% of a core\n", title, (int) threads.size(),
                 (double) wakeUps / seconds, 100.0 * (double) cpu * 1.0e-9 / seconds);

    if (oneByOne)
        for (const auto& [id, thread] : threads)
            std::printf ("    thread %-7d %-16s %7.1f wake-ups per second, %.3f %% of a core\n", id, thread.name.toRawUTF8(),
                         (double) thread.voluntary / seconds, 100.0 * (double) thread.cpuNanoseconds * 1.0e-9 / seconds);
}
} // namespace

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    juce::StringArray positional;
    juce::String bundle = TAVRIK_DEFAULT_PLUGIN_PATH;

    for (int i = 1; i < argc; ++i)
    {
        if (juce::String (argv[i]) == "--plugin" && i + 1 < argc)
            bundle = argv[++i];
        else
            positional.add (argv[i]);
    }

    const int instances = positional.size() > 0 ? juce::jmax (0, positional[0].getIntValue()) : 1;
    const double seconds = positional.size() > 1 ? juce::jmax (1.0, positional[1].getDoubleValue()) : 10.0;

    // The host's own threads are those that run before anything is loaded;
    // a timer's first call starts JUCE's timer thread among them.
    runLikeAHost (10.0);
    std::set<int> hostThreads;
    for (const auto& [id, thread] : ThreadActivity::snapshot())
        hostThreads.insert (id);

    std::vector<std::unique_ptr<juce::AudioPluginInstance>> plugins;
    for (int i = 0; i < instances; ++i)
    {
        juce::String error;
        plugins.push_back (tavrik::loadPlugin (bundle, 48000.0, 512, 2, error));

        if (plugins.back() == nullptr)
        {
            std::fprintf (stderr, "tavrik-host-idle: %s\n", error.toRawUTF8());
            return 1;
        }
    }

    // Start-up work (log lines, restart requests) is done within a second;
    // the parameter tree's timer then slows from ten calls a second to two
    // over about 6 s. What a host pays for hours is what follows.
    runLikeAHost (8000.0);

    const auto threadsBefore = ThreadActivity::snapshot();
    const auto before = ProcessUsage::now();
    const auto wallBefore = juce::Time::getMillisecondCounterHiRes();
    runLikeAHost (seconds * 1000.0);
    const auto after = ProcessUsage::now();
    const double wall = (juce::Time::getMillisecondCounterHiRes() - wallBefore) / 1000.0;

    std::map<int, ThreadActivity::Switches> host, plugin;
    for (const auto& [id, thread] : ThreadActivity::between (threadsBefore, ThreadActivity::snapshot()))
        (hostThreads.count (id) != 0 ? host : plugin)[id] = thread;

    std::printf ("%d idle instance(s), %.1f s, whole process: %.0f wake-ups per second, %.3f %% of a core\n",
                 instances, wall, (double) (after.wakeUps - before.wakeUps) / wall, 100.0 * (after.cpuSeconds - before.cpuSeconds) / wall);
    printThreads ("the host's own threads", host, wall, true);
    printThreads ("threads started by loading the instances", plugin, wall, true);

    plugins.clear();
    runLikeAHost (50.0);
    return 0;
}
