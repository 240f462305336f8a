// tavrik-logger-idle: what idle instances cost while they have nothing to log.
// Creates the processors, lets their log threads catch up with the start-up
// lines, then counts the threads' wake-ups (voluntary context switches of the
// whole process) and CPU time over the measured seconds.
//
//   tavrik-logger-idle [INSTANCES] [SECONDS]

#include "IdleHost.h"
#include "plugin/Tavrik_rnn_denoiserAudioProcessor.h"

#include <cstdio>

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    const int instances = argc > 1 ? juce::jmax (1, std::atoi (argv[1])) : 8;
    const double seconds = argc > 2 ? juce::jmax (1.0, std::atof (argv[2])) : 5.0;

    std::vector<std::unique_ptr<Tavrik_rnn_denoiserAudioProcessor>> processors;
    for (int i = 0; i < instances; ++i)
        processors.push_back (std::make_unique<Tavrik_rnn_denoiserAudioProcessor>());

    juce::Thread::sleep (500);
    const auto before = ProcessUsage::now();
    juce::Thread::sleep ((int) (seconds * 1000.0));
    const auto after = ProcessUsage::now();

    const double wakeUpsPerSecond = (double) (after.wakeUps - before.wakeUps) / seconds;
    const double cpuShare = (after.cpuSeconds - before.cpuSeconds) / seconds;
    std::printf ("%d idle instances, %.1f s: %.0f wake-ups per second (%.1f per instance), %.2f %% of a core (%.3f %% per instance)\n",
                 instances, seconds, wakeUpsPerSecond, wakeUpsPerSecond / instances, 100.0 * cpuShare, 100.0 * cpuShare / instances);
    return 0;
}
