// tavrik-logger-idle: what idle instances cost while they have nothing to log.
// Creates the processors, lets their log threads catch up with the start-up
// lines, then counts the threads' wake-ups (voluntary context switches of the
// whole process) and CPU time over the measured seconds.
//
//   tavrik-logger-idle [INSTANCES] [SECONDS]

#include "plugin/Tavrik_rnn_denoiserAudioProcessor.h"

#include <cstdio>
#include <sys/resource.h>

namespace
{
struct Usage
{
    double cpuSeconds;
    long wakeUps;

    static Usage now()
    {
        rusage usage {};
        getrusage (RUSAGE_SELF, &usage);
        return { (double) usage.ru_utime.tv_sec + (double) usage.ru_stime.tv_sec
                     + ((double) usage.ru_utime.tv_usec + (double) usage.ru_stime.tv_usec) * 1.0e-6,
                 usage.ru_nvcsw };
    }
};
} // namespace

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    const int instances = argc > 1 ? juce::jmax (1, std::atoi (argv[1])) : 8;
    const double seconds = argc > 2 ? juce::jmax (1.0, std::atof (argv[2])) : 5.0;

    std::vector<std::unique_ptr<Tavrik_rnn_denoiserAudioProcessor>> processors;
    for (int i = 0; i < instances; ++i)
        processors.push_back (std::make_unique<Tavrik_rnn_denoiserAudioProcessor>());

    juce::Thread::sleep (500);
    const auto before = Usage::now();
    juce::Thread::sleep ((int) (seconds * 1000.0));
    const auto after = Usage::now();

    const double wakeUpsPerSecond = (double) (after.wakeUps - before.wakeUps) / seconds;
    const double cpuShare = (after.cpuSeconds - before.cpuSeconds) / seconds;
    std::printf ("%d idle instances, %.1f s: %.0f wake-ups per second (%.1f per instance), %.2f %% of a core (%.3f %% per instance)\n",
                 instances, seconds, wakeUpsPerSecond, wakeUpsPerSecond / instances, 100.0 * cpuShare, 100.0 * cpuShare / instances);
    return 0;
}
