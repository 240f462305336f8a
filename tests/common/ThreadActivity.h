#pragma once

#include <juce_core/juce_core.h>

#include <map>

/** How often each thread of this process has been switched out so far, and
    how long it has run, from Linux's /proc/self/task: a thread that sleeps and
    is woken again counts one voluntary switch, one that the scheduler preempts
    an involuntary one. Two snapshots taken apart tell which threads woke and
    worked in between. */
namespace ThreadActivity
{
struct Switches
{
    juce::String name;
    long voluntary = 0;
    long involuntary = 0;
    /** Time on a CPU, in nanoseconds (the scheduler's own count). */
    long long cpuNanoseconds = 0;
};

/** Every live thread, by its id. */
inline std::map<int, Switches> snapshot()
{
    std::map<int, Switches> threads;

    for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
    {
        Switches switches;
        switches.name = task.getChildFile ("comm").loadFileAsString().trim();

        for (const auto& line : juce::StringArray::fromLines (task.getChildFile ("status").loadFileAsString()))
        {
            if (line.startsWith ("voluntary_ctxt_switches:"))
                switches.voluntary = line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue();
            else if (line.startsWith ("nonvoluntary_ctxt_switches:"))
                switches.involuntary = line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue();
        }

        switches.cpuNanoseconds = task.getChildFile ("schedstat").loadFileAsString().upToFirstOccurrenceOf (" ", false, false).getLargeIntValue();
        threads[task.getFileName().getIntValue()] = switches;
    }

    return threads;
}

/** What each thread alive in both snapshots did between them. */
inline std::map<int, Switches> between (const std::map<int, Switches>& before, const std::map<int, Switches>& after)
{
    std::map<int, Switches> changes;

    for (const auto& [id, later] : after)
    {
        const auto earlier = before.find (id);

        if (earlier != before.end())
            changes[id] = { later.name, later.voluntary - earlier->second.voluntary, later.involuntary - earlier->second.involuntary,
                            later.cpuNanoseconds - earlier->second.cpuNanoseconds };
    }

    return changes;
}
} // namespace ThreadActivity
