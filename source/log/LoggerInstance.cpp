#include "LoggerInstance.h"

namespace
{
const char* const headerPrefix = "********************* LOG created on ";
const char* const headerSuffix = " *********************\n\r";

juce::String twoDigits (int value)
{
    return juce::String (value).paddedLeft ('0', 2);
}

// The moment in ISO 8601, as juce::Time::toISO8601 writes it, but from whole
// numbers: that one formats its seconds with the C library, which takes the
// decimal separator from the process's locale, and hosts built on GTK or Qt
// run in the user's (a German host would write "12,345").
juce::String toISO8601 (juce::Time time)
{
    return juce::String (time.getYear()).paddedLeft ('0', 4) + "-" + twoDigits (time.getMonth() + 1) + "-"
         + twoDigits (time.getDayOfMonth()) + "T" + twoDigits (time.getHours()) + ":" + twoDigits (time.getMinutes())
         + ":" + twoDigits (time.getSeconds()) + "." + juce::String (time.getMilliseconds()).paddedLeft ('0', 3)
         + time.getUTCOffsetString (true);
}
} // namespace

LoggerInstance::~LoggerInstance() = default;

juce::File LoggerInstance::getLogFile()
{
    return getLogFile (juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory));
}

juce::File LoggerInstance::getLogFile (const juce::File& applicationDataFolder)
{
    // A child of no folder is a folder at the root of the host's current
    // drive on Windows, where nobody would look for it.
    if (applicationDataFolder == juce::File())
        return {};

    return applicationDataFolder.getChildFile ("Tavrik/VSTs").getChildFile ("TavrikRNNDenoiser.log");
}

void LoggerInstance::initialise()
{
    const juce::ScopedLock hold (fileLock);
    const auto file = getLogFile();

    if (file == juce::File())
    {
        fileLogger.reset();
        return;
    }

    // FileLogger creates the missing folders and the file, then adds its own
    // welcome block, which the reset below removes again.
    fileLogger = std::make_unique<juce::FileLogger> (file, juce::String(), 128 * 1024);

    juce::FileOutputStream stream (file);

    if (! stream.openedOk())
        return;

    stream.setPosition (0);
    stream.truncate();

    const juce::String header = headerPrefix + toISO8601 (juce::Time::getCurrentTime()) + headerSuffix;
    stream.write (header.toRawUTF8(), header.getNumBytesAsUTF8() + 1); // with its terminating zero
}

void LoggerInstance::writeToFile (const juce::String& message)
{
    const juce::ScopedLock hold (fileLock);

    if (fileLogger == nullptr)
        return;

    if (fileLogger->getLogFile().getSize() > trimThreshold)
        juce::FileLogger::trimFileSize (fileLogger->getLogFile(), sizeAfterTrim);

    fileLogger->logMessage (formatLine (message));
}

juce::String LoggerInstance::formatLine (const juce::String& message)
{
    return formatLine (message, juce::Time::getCurrentTime());
}

juce::String LoggerInstance::formatLine (const juce::String& message, juce::Time stamp)
{
    const auto millis = stamp.toMilliseconds();
    const auto seconds = ((millis / 1000) % 60 + 60) % 60;
    const auto milliseconds = (millis % 1000 + 1000) % 1000;

    return "[" + juce::String (stamp.getHours())
         + ":" + juce::String (stamp.getMinutes()).paddedLeft ('0', 2)
         + ":" + juce::String (seconds).paddedLeft ('0', 2)
         + "." + juce::String (milliseconds)
         + "]  " + message;
}

void LoggerInstance::logMessage (const juce::String&)
{
    const juce::ScopedLock hold (fileLock);
}
