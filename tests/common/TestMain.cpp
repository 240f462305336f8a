#include "LenientXErrors.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <clocale>
#include <cstdlib>

// Every test process gets a home folder of its own, so tests never touch the
// real user's log and parallel test processes never share one, and the same
// fonts, so that what they draw does not depend on the machine.
int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);

    char folder[] = "/tmp/tavrik-test-XXXXXX";
    if (mkdtemp (folder) == nullptr)
        return 1;

    const std::string home (folder);
    setenv ("HOME", home.c_str(), 1);
    setenv ("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);

    // Hosts built on GTK or Qt take the user's locale for the whole process,
    // the plug-in included: so do the tests, and the suite runs under one
    // whose decimal separator is a comma.
    std::setlocale (LC_ALL, "");

    // Pixels drawn with text depend on the typeface: every test process draws
    // with the same fonts, whatever the machine has installed.
    setenv ("JUCE_FONT_PATH", TAVRIK_TEST_FONT_DIR, 1);

    installLenientXErrorHandler();

    int result = 0;
    {
        const juce::ScopedJuceInitialiser_GUI juce;
        result = RUN_ALL_TESTS();
    }

    juce::File (home).deleteRecursively();
    return result;
}
