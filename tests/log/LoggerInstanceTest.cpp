/*
 * Checks the log file that LoggerInstance writes: where it lives, a header ended by a zero byte
 * followed by one timestamped CRLF line per message, the unpadded line stamp, trimming once the
 * file grows past a threshold, a fresh file on each initialise, and silence where nothing can be
 * created. Each test reads the result back through LogFile and starts and ends with the log folder
 * gone.
 */
#include "common/LogFile.h"
#include "log/LoggerInstance.h"

#include <gtest/gtest.h>

namespace
{
class LoggerInstanceTest : public testing::Test
{
protected:
    // Deleting the whole parent folder, not just the file, lets a test see that neither the file
    // nor its folder was created, and keeps each test from inheriting the last one's file.
    void SetUp() override { LoggerInstance::getLogFile().getParentDirectory().deleteRecursively(); }
    void TearDown() override { LoggerInstance::getLogFile().getParentDirectory().deleteRecursively(); }
};

// Under the application-data folder the system gives, and nowhere when it
// gives none (on Windows, a profile path longer than MAX_PATH): a child of no
// folder would be a folder at the root of the host's current drive.
TEST_F (LoggerInstanceTest, TheFileIsUnderTheApplicationDataFolderOrNowhere)
{
    struct Case
    {
        juce::File folder;
        juce::File expected;
    };

    // An empty folder must give an empty file; the path with a space checks that the folder is
    // joined as it stands.
    const Case cases[] {
        { juce::File(), juce::File() },
        { juce::File ("/home/someone/.config"), juce::File ("/home/someone/.config/Tavrik/VSTs/TavrikRNNDenoiser.log") },
        { juce::File ("/tmp/config home"), juce::File ("/tmp/config home/Tavrik/VSTs/TavrikRNNDenoiser.log") },
    };

    for (const auto& c : cases)
        EXPECT_EQ (LoggerInstance::getLogFile (c.folder).getFullPathName(), c.expected.getFullPathName()) << c.folder.getFullPathName();

    // The user's own: the test home has no XDG folder list, so ~/.config.
    EXPECT_EQ (LoggerInstance::getLogFile().getFullPathName(), juce::File ("~/.config/Tavrik/VSTs/TavrikRNNDenoiser.log").getFullPathName());
}

TEST_F (LoggerInstanceTest, HeaderThenOneCRLFLinePerMessage)
{
    LoggerInstance writer;
    writer.initialise();
    writer.writeToFile ("first");
    writer.writeToFile ("second");

    const auto data = LogFile::bytes();
    const juce::String text (static_cast<const char*> (data.getData()), data.getSize());
    const auto* raw = static_cast<const char*> (data.getData());

    ASSERT_TRUE (text.startsWith ("********************* LOG created on "));
    // strlen stops at the header's zero byte, so headerLength excludes it; the ASSERT_LT below
    // proves that this byte lies inside the data rather than past its end.
    const auto headerLength = (int) std::strlen (raw);
    const juce::String header (raw, (size_t) headerLength);
    EXPECT_TRUE (header.endsWith (" *********************\n\r")) << header;
    ASSERT_LT (headerLength, (int) data.getSize());
    EXPECT_EQ (raw[headerLength], '\0');

    // The time between the prefix and the suffix is ISO 8601 with milliseconds and a zone.
    const auto time = header.fromFirstOccurrenceOf ("on ", false, false).upToFirstOccurrenceOf (" *", false, false);
    EXPECT_TRUE (juce::Time::fromISO8601 (time).toMilliseconds() > 0) << time;
    // In an ISO 8601 stamp such as 2026-06-04T09:05:03.007+02:00, index 10 is the date/time
    // separator and index 19 the point before the milliseconds.
    EXPECT_EQ (time[10], 'T');
    EXPECT_EQ (time[19], '.');

    // The message lines begin one byte past the header's terminator.
    const juce::String lines (raw + headerLength + 1, data.getSize() - (size_t) headerLength - 1);
    juce::StringArray split;
    split.addTokens (lines, "\n", "");
    // "...first\r\n...second\r\n" split on LF gives three tokens, the last empty, so each line
    // keeps its CR and a missing final LF or an extra line changes the count.
    ASSERT_EQ (split.size(), 3) << lines; // two lines and what follows the last LF
    EXPECT_TRUE (split[0].endsWith ("]  first\r"));
    EXPECT_TRUE (split[1].endsWith ("]  second\r"));
    EXPECT_TRUE (split[0].startsWith ("["));
    EXPECT_EQ (split[2], "");
}

TEST_F (LoggerInstanceTest, LineTimeStampsHaveNoLeadingZerosForHoursAndMilliseconds)
{
    struct Case
    {
        int hours, minutes, seconds, millis;
        const char* expected;
    };

    // Hours and milliseconds print without padding while minutes and seconds keep two digits: 7 ms
    // prints as ".7" and 120 ms as ".120".
    const Case cases[] {
        { 0, 0, 0, 0, "[0:00:00.0]  text" },
        { 23, 59, 59, 999, "[23:59:59.999]  text" },
        { 9, 5, 3, 7, "[9:05:03.7]  text" },
        { 12, 30, 9, 120, "[12:30:09.120]  text" },
    };

    for (const auto& c : cases)
    {
        const juce::Time stamp (2026, 5, 4, c.hours, c.minutes, c.seconds, c.millis, true);
        EXPECT_EQ (LoggerInstance::formatLine ("text", stamp), c.expected);
    }
}

TEST_F (LoggerInstanceTest, TrimsOnlyFilesStrictlyLargerThanTheThreshold)
{
    // Exactly the threshold must be left alone and one byte more must be trimmed.
    for (const auto& [size, trimmed] : { std::pair<juce::int64, bool> { LoggerInstance::trimThreshold, false }, { LoggerInstance::trimThreshold + 1, true } })
    {
        LoggerInstance writer;
        writer.initialise();

        // The header, then 100-byte lines, padded to the exact size.
        const auto file = LoggerInstance::getLogFile();
        juce::MemoryBlock content;
        file.loadFileAsData (content);
        std::string filler;
        // Adds 100-byte lines while another still fits, then pads with 'y': a 60-byte header and a
        // 1000-byte target give nine lines (960 bytes) and 40 'y' bytes.
        while ((juce::int64) (content.getSize() + filler.size()) + 100 <= size)
            filler += std::string (99, 'x') + "\n";
        filler.append ((size_t) size - content.getSize() - filler.size(), 'y');
        content.append (filler.data(), filler.size());
        ASSERT_TRUE (file.replaceWithData (content.getData(), content.getSize()));
        ASSERT_EQ (file.getSize(), size);

        writer.writeToFile ("after");
        // The 2 is the CR and LF that writeToFile adds after the formatted text.
        const auto line = LoggerInstance::formatLine ("after").length() + 2;

        if (trimmed)
            EXPECT_LE (file.getSize(), LoggerInstance::sizeAfterTrim + line);
        else
            EXPECT_NEAR ((double) file.getSize(), (double) (size + line), 2.0); // the stamp may gain a digit

        const auto data = LogFile::bytes();
        // The last ten bytes show that the new line went at the very end, after any trimming.
        EXPECT_TRUE (juce::String (static_cast<const char*> (data.getData()) + data.getSize() - 10, 10) == "]  after\r\n");
    }
}

TEST_F (LoggerInstanceTest, ASecondInitialiseStartsTheFileAgain)
{
    LoggerInstance first, second;
    first.initialise();
    first.writeToFile ("from the first");
    ASSERT_TRUE (LogFile::messages().contains ("from the first"));

    second.initialise();
    second.writeToFile ("from the second");
    // The second initialise replaces the file, so only its own message remains.
    EXPECT_EQ (LogFile::messages(), juce::StringArray ({ "from the second" }));
}

TEST_F (LoggerInstanceTest, WritingBeforeInitialiseCreatesNothing)
{
    LoggerInstance writer;
    writer.writeToFile ("lost");
    EXPECT_FALSE (LoggerInstance::getLogFile().exists());
    // Without initialise, not even the folder is created.
    EXPECT_FALSE (LoggerInstance::getLogFile().getParentDirectory().exists());
}

// A file where the folder should be: nothing can be created, nothing is reported.
TEST_F (LoggerInstanceTest, AnUnwritableLocationIsSilentlyIgnored)
{
    const auto folder = LoggerInstance::getLogFile().getParentDirectory();
    folder.getParentDirectory().createDirectory();
    // A plain file where the log folder belongs makes creating that folder, and so the log file,
    // fail.
    ASSERT_TRUE (folder.replaceWithText ("not a folder"));

    LoggerInstance writer;
    writer.initialise();
    writer.writeToFile ("nowhere");
    EXPECT_FALSE (LoggerInstance::getLogFile().exists());
    folder.deleteFile();
}
} // namespace
