// tavrik-screenshot: opens the plug-in's editor in a real window (OpenGL and
// all; under Xvfb on a machine without a screen) and writes screenshots of its
// states, or measures what the idle editor costs.
//
//   tavrik-screenshot OUTPUT_FOLDER
//   tavrik-screenshot --measure SECONDS [--scale S]
//   tavrik-screenshot --frames OUTPUT_FOLDER
//   tavrik-screenshot --snapshots OUTPUT_FOLDER CLASS_ID
//   tavrik-screenshot --compare FOLDER_A FOLDER_B
//
// Screenshots come from the X server (ImageMagick's `import`), so they show
// what OpenGL really drew. OUTPUT_FOLDER gets the active, transition,
// bypassed and 1.5-scale pictures, the controls away from their defaults at
// scales 1 and 2 (editor-controls, editor-controls-2x; under Xvfb the screen
// must hold 1500 x 1200) and the error overlay. The overlay picture stores errors in the registry,
// which only this tool does: the shipped plug-in never stores any.
//
// --frames writes the editor's states (active loop, transition, bypassed
// loop, overlay) at scales 1, 1.5 and 2 on a frozen clock and held frames, so
// that two builds' pictures can be compared pixel for pixel with --compare.

#include "IdleHost.h"
#include "LenientXErrors.h"
#include "editor/Tavrik_rnn_denoiserAudioEditor.h"
#include "plugin/Tavrik_rnn_denoiserAudioProcessor.h"

#include <iostream>

namespace
{
void pump (int ms)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

/** A borderless window that holds the editor as a host's plug-in window does:
    sized to the editor's bounds after its own scale transform. */
struct Window : juce::DocumentWindow
{
    explicit Window (juce::Component& editorToShow)
        : DocumentWindow ("Tavrik Noise Removal", juce::Colours::black, 0, true)
        , editor (editorToShow)
    {
        setUsingNativeTitleBar (false);
        setTitleBarHeight (0);
        holder.addAndMakeVisible (editor);
        fitToEditor();
        setContentNonOwned (&holder, true);
        setTopLeftPosition (0, 0);
        setVisible (true);
    }

    void fitToEditor()
    {
        const auto bounds = editor.getBoundsInParent();
        setContentComponentSize (bounds.getWidth(), bounds.getHeight());
        holder.setSize (bounds.getWidth(), bounds.getHeight());
    }

    juce::Component& editor;
    juce::Component holder;
};

bool capture (const juce::Component& editor, const juce::File& file)
{
    const auto area = editor.getScreenBounds();
    juce::ChildProcess import;
    const juce::String crop = juce::String (area.getWidth()) + "x" + juce::String (area.getHeight()) + "+" + juce::String (area.getX()) + "+" + juce::String (area.getY());

    // No time or tool text in the file: the same picture is the same bytes.
    if (! import.start (juce::StringArray{ "import", "-window", "root", "-crop", crop, "+repage", "-strip",
                                           "-define", "png:exclude-chunk=date,time", file.getFullPathName() }))
        return false;

    import.waitForProcessToFinish (20000);
    return import.getExitCode() == 0 && file.existsAsFile();
}

int screenshots (const juce::File& folder)
{
    folder.createDirectory();
    Tavrik_rnn_denoiserAudioProcessor processor;
    auto editor = std::make_unique<Tavrik_rnn_denoiserAudioEditor> (processor);
    Window window (*editor);
    bool ok = true;

    auto shoot = [&] (const juce::String& name)
    {
        const auto file = folder.getChildFile (name + ".png");
        const bool written = capture (window.holder, file);
        std::cerr << (written ? "wrote " : "could not write ") << file.getFullPathName() << "\n";
        ok = ok && written;
    };

    pump (1500);
    shoot ("editor-active");

    processor.getBypassParameter()->setValueNotifyingHost (1.0f);
    pump (250); // a quarter into the half-second transition
    shoot ("editor-transition");
    pump (1500);
    shoot ("editor-bypassed");

    processor.getBypassParameter()->setValueNotifyingHost (0.0f);
    pump (1000);
    editor->setScaleFactor (1.5f);
    window.fitToEditor();
    pump (1500);
    shoot ("editor-scale-1.5");
    editor->setScaleFactor (1.0f);
    window.fitToEditor();
    pump (500);

    // Every control away from its default, as a host would restore a project.
    auto& parameters = processor.getParameters();
    const std::pair<const juce::String&, float> settings[] = { { Tavrik_rnn_denoiserAudioProcessor::strengthParameterID, 85.0f },
                                                               { Tavrik_rnn_denoiserAudioProcessor::voiceGateParameterID, 60.0f },
                                                               { Tavrik_rnn_denoiserAudioProcessor::gateHoldParameterID, 350.0f },
                                                               { Tavrik_rnn_denoiserAudioProcessor::channelsParameterID, 1.0f } };
    for (const auto& [parameterID, value] : settings)
        if (auto* parameter = parameters.getParameter (parameterID))
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));

    pump (500);
    shoot ("editor-controls");
    editor->setScaleFactor (2.0f);
    window.fitToEditor();
    pump (1500);
    shoot ("editor-controls-2x");
    editor->setScaleFactor (1.0f);
    window.fitToEditor();

    for (const auto& setting : settings)
        if (auto* parameter = parameters.getParameter (setting.first))
            parameter->setValueNotifyingHost (parameter->getDefaultValue());

    pump (500);

    auto& errors = processor.getErrors();
    errors.addError ({ "The microphone input is silent. Check that the right input is selected in your recording program.", "", "" });
    errors.addError ({ "Noise removal works best on a single voice. Two or more speakers on one track, music or singing "
                       "can make it sound thin; give each speaker a track of their own and put the effect on each of them.",
                       "Read the guide", "https://example.invalid/guide" });
    errors.addError ({ "A third message, to show the counter.", "", "" });
    pump (500);
    editor->getErrorOverlay().mouseDown (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                                           &editor->getErrorOverlay(), &editor->getErrorOverlay(), juce::Time(), {}, juce::Time(), 1, false));
    pump (1000);
    shoot ("editor-error-overlay");

    window.setVisible (false);
    window.clearContentComponent();
    editor.reset();
    return ok ? 0 : 1;
}

int measure (double seconds, float scale)
{
    Tavrik_rnn_denoiserAudioProcessor processor;
    const auto constructed = juce::Time::getMillisecondCounterHiRes();
    auto editor = std::make_unique<Tavrik_rnn_denoiserAudioEditor> (processor);
    Window window (*editor);

    while (! editor->getMainComponent().hasPainted() && juce::Time::getMillisecondCounterHiRes() - constructed < 10000.0)
        pump (1);

    const auto firstPaint = juce::Time::getMillisecondCounterHiRes() - constructed;

    if (scale != 1.0f)
    {
        editor->setScaleFactor (scale);
        window.fitToEditor();
    }

    // CPU time over wall time, as a percentage of one core.
    auto load = [] (double ms)
    {
        const double cpuBefore = ProcessUsage::now().cpuSeconds;
        const auto wallBefore = juce::Time::getMillisecondCounterHiRes();
        runLikeAHost (ms);
        const double wall = (juce::Time::getMillisecondCounterHiRes() - wallBefore) / 1000.0;
        return std::make_pair (100.0 * (ProcessUsage::now().cpuSeconds - cpuBefore) / wall, wall);
    };

    // The first seconds are measured on their own: where the GL driver
    // rasterises in software, that is where the editor still drew through it.
    const auto opening = load (2000.0);
    const bool openGLAfterOpening = editor->getMainComponent().isUsingOpenGL();
    const auto idle = load (seconds * 1000.0);

    std::cout << "scale " << scale << ": first frame painted " << juce::roundToInt (firstPaint) << " ms after construction; "
              << "first 2 s: " << juce::String (opening.first, 1) << " % of one core (OpenGL " << (openGLAfterOpening ? "on" : "off")
              << " at their end); idle with the animation playing: " << juce::String (idle.first, 1) << " % of one core over "
              << juce::String (idle.second, 1) << " s (OpenGL " << (editor->getMainComponent().isUsingOpenGL() ? "on" : "off") << ")\n";

    window.setVisible (false);
    window.clearContentComponent();
    editor.reset();
    return 0;
}

/** The editor in a window at one scale, on a frozen clock: the knob's pulse
    and the transition stand still where the caller puts them. */
struct FrozenEditor
{
    explicit FrozenEditor (float scale)
    {
        main.getTweener().setClock ([this]
                                    { return now; });
        editor->setScaleFactor (scale);
        window.fitToEditor();
        pump (2500);
    }

    ~FrozenEditor()
    {
        window.setVisible (false);
        window.clearContentComponent();
    }

    bool shoot (const juce::File& file)
    {
        pump (400);
        const bool written = capture (window.holder, file);
        std::cerr << (written ? "wrote " : "could not write ") << file.getFullPathName() << "\n";
        return written;
    }

    Tavrik_rnn_denoiserAudioProcessor processor;
    std::unique_ptr<Tavrik_rnn_denoiserAudioEditor> editor = std::make_unique<Tavrik_rnn_denoiserAudioEditor> (processor);
    MainComponent& main = editor->getMainComponent();
    juce::int64 now = 1800000000000;
    Window window { *editor };
};

int frames (const juce::File& folder)
{
    folder.createDirectory();
    bool ok = true;

    for (const float scale : { 1.0f, 1.5f, 2.0f })
    {
        FrozenEditor frozen (scale);
        auto& animation = frozen.main.getAnimation();
        auto shoot = [&] (const juce::String& state)
        { ok = frozen.shoot (folder.getChildFile (state + "-" + juce::String (scale, 1) + ".png")) && ok; };

        animation.holdFrame (375);
        shoot ("active");

        frozen.processor.getBypassParameter()->setValueNotifyingHost (1.0f);
        pump (200);
        frozen.now += 125; // a quarter into the half-second transition
        shoot ("transition");

        frozen.now += 500;
        pump (200);
        animation.holdFrame (75);
        shoot ("bypassed");

        frozen.processor.getErrors().addError ({ "The microphone input is silent. Check that the right input is selected in your recording program.",
                                                 "Read the guide", "https://example.invalid/guide" });
        pump (500);
        shoot ("overlay");
    }

    return ok ? 0 : 1;
}

/** The pictures a VST3 bundle carries for hosts' plug-in browsers: the
    editor as it first opens, at scales 1 and 2, under the SDK's names. */
int snapshots (const juce::File& folder, const juce::String& classId)
{
    folder.createDirectory();
    bool ok = true;

    for (const auto& [scale, suffix] : { std::pair<float, const char*> { 1.0f, "" }, { 2.0f, "_2.0x" } })
    {
        FrozenEditor frozen (scale);
        frozen.main.getAnimation().holdFrame (375);
        ok = frozen.shoot (folder.getChildFile (classId + "_snapshot" + suffix + ".png")) && ok;
    }

    return ok ? 0 : 1;
}

/** Largest difference of any channel of any pixel between the pictures of the
    same name in two folders, and how many pixels differ at all. */
int compare (const juce::File& a, const juce::File& b, int tolerance)
{
    bool ok = true;

    for (const auto& fileA : a.findChildFiles (juce::File::findFiles, false, "*.png"))
    {
        const auto fileB = b.getChildFile (fileA.getFileName());
        const auto imageA = juce::ImageFileFormat::loadFrom (fileA).convertedToFormat (juce::Image::ARGB);
        const auto imageB = juce::ImageFileFormat::loadFrom (fileB).convertedToFormat (juce::Image::ARGB);

        if (! imageA.isValid() || ! imageB.isValid() || imageA.getBounds() != imageB.getBounds())
        {
            std::cout << fileA.getFileName() << ": missing or of another size\n";
            ok = false;
            continue;
        }

        int largest = 0, differing = 0;

        for (int y = 0; y < imageA.getHeight(); ++y)
        {
            for (int x = 0; x < imageA.getWidth(); ++x)
            {
                const auto pa = imageA.getPixelAt (x, y), pb = imageB.getPixelAt (x, y);
                const int d = juce::jmax (std::abs (pa.getRed() - pb.getRed()), std::abs (pa.getGreen() - pb.getGreen()),
                                          std::abs (pa.getBlue() - pb.getBlue()), std::abs (pa.getAlpha() - pb.getAlpha()));
                largest = juce::jmax (largest, d);
                differing += d > 0 ? 1 : 0;
            }
        }

        std::cout << fileA.getFileName() << ": largest difference " << largest << " per channel, " << differing << " pixels differ\n";
        ok = ok && largest <= tolerance;
    }

    return ok ? 0 : 1;
}
} // namespace

int main (int argc, char** argv)
{
    installLenientXErrorHandler();
    const juce::ScopedJuceInitialiser_GUI juce;
    const juce::StringArray args (argv + 1, argc - 1);

    if (args.size() >= 2 && args[0] == "--measure")
        return measure (args[1].getDoubleValue(), args.size() >= 4 && args[2] == "--scale" ? args[3].getFloatValue() : 1.0f);

    if (args.size() == 2 && args[0] == "--frames")
        return frames (juce::File::getCurrentWorkingDirectory().getChildFile (args[1]));

    if (args.size() == 3 && args[0] == "--snapshots")
        return snapshots (juce::File::getCurrentWorkingDirectory().getChildFile (args[1]), args[2]);

    if (args.size() == 3 && args[0] == "--compare")
        return compare (juce::File::getCurrentWorkingDirectory().getChildFile (args[1]),
                        juce::File::getCurrentWorkingDirectory().getChildFile (args[2]), 1);

    if (args.size() == 1 && ! args[0].startsWith ("--"))
        return screenshots (juce::File::getCurrentWorkingDirectory().getChildFile (args[0]));

    std::cerr << "usage: tavrik-screenshot OUTPUT_FOLDER | --measure SECONDS [--scale S] | --frames OUTPUT_FOLDER\n"
                 "       | --snapshots OUTPUT_FOLDER CLASS_ID | --compare FOLDER_A FOLDER_B\n";
    return 2;
}
