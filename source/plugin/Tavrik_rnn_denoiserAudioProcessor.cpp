#include "Tavrik_rnn_denoiserAudioProcessor.h"

#include "XmlWellFormedness.h"
#include "editor/Tavrik_rnn_denoiserAudioEditor.h"

#include <charconv>
#include <optional>
#include <cmath>

namespace
{
const auto& bypassID = Tavrik_rnn_denoiserAudioProcessor::bypassParameterID;
constexpr int maxSavedStateBytes = 64 * 1024;

/** The framework's XML-in-binary layout, read as getXmlFromBinary reads it, but
    refusing text that is not valid UTF-8 or not well-formed XML: on such text
    JUCE's XML parser can step over the end of its string or loop forever, and
    a damaged project file must not crash or hang the host.

    Of attributes that share a name, only the first is kept. The parameter
    state would otherwise take the last one into its tree and the first into
    the parameter, and the two would disagree until the next save turned the
    one into the other. */
std::unique_ptr<juce::XmlElement> decodeSavedState (const void* data, int sizeInBytes)
{
    constexpr juce::uint32 magic = 0x21324356;

    if (data == nullptr || sizeInBytes <= 8 || juce::ByteOrder::littleEndianInt (data) != magic)
        return {};

    const auto length = (juce::int32) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));

    if (length <= 0)
        return {};

    const auto* text = static_cast<const char*> (data) + 8;
    const int numBytes = juce::jmin (sizeInBytes - 8, (int) length);

    // Ours is a couple of hundred bytes. JUCE's parser slows down with the
    // square of the distinct names it meets, so a few damaged megabytes
    // would hold the host's message thread for seconds: refused at once.
    if (numBytes > maxSavedStateBytes)
        return {};
    std::vector<TextSpan> repeats;

    if (! juce::CharPointer_UTF8::isValidString (text, numBytes) || ! isWellFormedXml (text, numBytes, &repeats))
        return {};

    if (repeats.empty())
        return juce::parseXML (juce::String::fromUTF8 (text, numBytes));

    std::string kept;
    kept.reserve ((size_t) numBytes);
    int from = 0;

    for (const auto& repeat : repeats)
    {
        kept.append (text + from, (size_t) (repeat.start - from));
        from = repeat.start + repeat.length;
    }

    kept.append (text + from, (size_t) (numBytes - from));
    return juce::parseXML (juce::String::fromUTF8 (kept.data(), (int) kept.size()));
}

/** A state of ours: the root by its exact name, and parameter values that are
    numbers, written as numbers, within their parameters' ranges. A NaN would reach the host as the
    switch's value and be saved again; a value out of range would be clamped
    into one the user never set. The parameter state binds a parameter to any
    child that carries its id, whatever the child's tag, so every child's value
    is checked. */
bool isOurState (const juce::XmlElement& xml, const juce::AudioProcessorValueTreeState& parameters)
{
    if (xml.getTagName() != parameters.state.getType().toString())
        return false;

    for (const auto* child : xml.getChildIterator())
    {
        if (! child->hasAttribute ("value"))
            continue;

        // JUCE reads text that is no number as 0, which is a setting too.
        const auto text = child->getStringAttribute ("value").toStdString();
        double value = 0.0;
        const auto [end, error] = std::from_chars (text.data(), text.data() + text.size(), value);

        if (error != std::errc() || end != text.data() + text.size() || ! std::isfinite (value))
            return false;

        if (const auto* parameter = parameters.getParameter (child->getStringAttribute ("id")))
        {
            const auto& range = parameter->getNormalisableRange();

            if (value < range.start || value > range.end)
                return false;
        }
    }

    return true;
}

/** The finite number a text starts with, if it starts with one. */
std::optional<float> leadingNumber (const juce::String& text)
{
    auto digits = text.initialSectionContainingOnly ("0123456789.-+eE").toStdString();

    if (! digits.empty() && digits.front() == '+')
        digits.erase (0, 1);

    float value = 0.0f;
    const auto [end, error] = std::from_chars (digits.data(), digits.data() + digits.size(), value);

    if (error != std::errc() || end == digits.data() || ! std::isfinite (value))
        return std::nullopt;

    return value;
}

/** Parameters a state does not name take their defaults: a state saved before
    they existed means what it meant then, whatever this instance was set to. */
void addMissingDefaults (juce::XmlElement& xml, juce::AudioProcessorValueTreeState& parameters)
{
    for (auto* parameter : parameters.processor.getParameters())
    {
        const auto* withID = dynamic_cast<juce::RangedAudioParameter*> (parameter);

        if (withID == nullptr || xml.getChildByAttribute ("id", withID->getParameterID()) != nullptr)
            continue;

        auto* child = xml.createNewChildElement ("PARAM");
        child->setAttribute ("id", withID->getParameterID());
        child->setAttribute ("value", withID->convertFrom0to1 (withID->getDefaultValue()));
    }
}
} // namespace

juce::AudioProcessorValueTreeState::ParameterLayout Tavrik_rnn_denoiserAudioProcessor::createParameterLayout()
{
    // Hosts show the text as it stands, so the unit is part of it. Text typed
    // into a host's field is read up to the unit; "off" reads as 0, and text
    // with no number (or "nan") as the control's default.
    auto withUnit = [] (const juce::String& unit, const juce::String& atZero, float defaultValue)
    {
        return juce::AudioParameterFloatAttributes()
            .withStringFromValueFunction ([unit, atZero] (float value, int)
                                          {
                                              const auto whole = juce::roundToInt (value);
                                              return whole == 0 && atZero.isNotEmpty() ? atZero : juce::String (whole) + " " + unit; })
            .withValueFromStringFunction ([atZero, defaultValue] (const juce::String& text)
                                          {
                                              const auto trimmed = text.trim();
                                              if (atZero.isNotEmpty() && trimmed.equalsIgnoreCase (atZero))
                                                  return 0.0f;
                                              return leadingNumber (trimmed).value_or (defaultValue); });
    };

    // Version 2: the parameters 1.1.0 added to 1.0.0's bypass.
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { bypassID }, "Bypass", false));
    layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { strengthParameterID, 2 }, "Strength",
                                                             juce::NormalisableRange<float> (0.0f, 100.0f, 1.0f), 100.0f,
                                                             withUnit ("%", {}, 100.0f)));
    layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { voiceGateParameterID, 2 }, "Voice gate",
                                                             juce::NormalisableRange<float> (0.0f, 100.0f, 1.0f), 0.0f,
                                                             withUnit ("%", "Off", 0.0f)));
    layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { gateHoldParameterID, 2 }, "Gate hold",
                                                             juce::NormalisableRange<float> (0.0f, 1000.0f, 10.0f), 200.0f,
                                                             withUnit ("ms", {}, 200.0f)));
    layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { channelsParameterID, 2 }, "Channels",
                                                              juce::StringArray { "First to all", "Each on its own" }, 0));
    return layout;
}

Tavrik_rnn_denoiserAudioProcessor::Tavrik_rnn_denoiserAudioProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
    , parameters (*this, nullptr, "RNNVoiceParams", createParameterLayout())
    , denoiser (errors)
    , bypass (*dynamic_cast<juce::AudioParameterBool*> (parameters.getParameter (bypassID)))
    , strength (*dynamic_cast<juce::AudioParameterFloat*> (parameters.getParameter (strengthParameterID)))
    , voiceGate (*dynamic_cast<juce::AudioParameterFloat*> (parameters.getParameter (voiceGateParameterID)))
    , gateHold (*dynamic_cast<juce::AudioParameterFloat*> (parameters.getParameter (gateHoldParameterID)))
    , channels (*dynamic_cast<juce::AudioParameterChoice*> (parameters.getParameter (channelsParameterID)))
{
    // The state tree's timer copies the parameters into the tree, up to ten
    // times a second, for whoever reads the tree between saves. Nothing here
    // does (copyState() brings the tree up to date when the state is saved),
    // and the timer would wake an idle instance's host twice a second for
    // good. The timer is a private base of the tree, hence the C-style cast.
    ((juce::Timer&) parameters).stopTimer();

    auto& shared = logger.getSharedState();
    shared.loggerInstance.initialise();
    // Whatever the denoiser logged before now is dropped here, by design: the
    // queue starts afresh with each processor.
    shared.tasks.resize (20);

    logger.startWriting();
    backgroundThread.addTimeSliceClient (&logger, 0);
    backgroundThread.startThread();
    logger.log ("Initialized Tavrik RNNDenoiser audio processor");
}

Tavrik_rnn_denoiserAudioProcessor::~Tavrik_rnn_denoiserAudioProcessor()
{
    logger.log ("Closing Tavrik RNNDenoiser audio processor");
    // The thread looks for the request to stop before each line, so this waits
    // for at most the line in progress; what is still queued is left to the
    // other instances' threads, or dropped with the queue. A thread killed
    // mid-write would leave half a line, and the file's lock held for good.
    backgroundThread.signalThreadShouldExit();
    logger.wake();
    backgroundThread.stopThread (-1);
}

const juce::String Tavrik_rnn_denoiserAudioProcessor::getName() const
{
    return "Tavrik Noise Removal";
}

void Tavrik_rnn_denoiserAudioProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    const auto numChannels = juce::jmax (getTotalNumInputChannels(), getTotalNumOutputChannels());
    denoiser.prepare ({ sampleRate, (juce::uint32) juce::jmax (0, maximumExpectedSamplesPerBlock), (juce::uint32) numChannels });

    const int latency = denoiser.getLatencySamples();

    if (latency != getLatencySamples())
        setLatencySamples (latency);
}

void Tavrik_rnn_denoiserAudioProcessor::releaseResources()
{
}

void Tavrik_rnn_denoiserAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    // JUCE's VST3 client applies the host's parameter changes to the
    // parameters before this call, so the block plays what the host has just set.
    process (buffer, bypass.get());
}

// JUCE's VST3 client never calls this while the processor has a bypass
// parameter, but other hosts built on JUCE do: bypassed audio must still be
// delayed by the latency the host compensates.
void Tavrik_rnn_denoiserAudioProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    process (buffer, true);
}

void Tavrik_rnn_denoiserAudioProcessor::process (juce::AudioBuffer<float>& buffer, bool bypassed)
{
    const juce::ScopedNoDenormals noDenormals;

    for (auto channel = getTotalNumInputChannels(); channel < getTotalNumOutputChannels(); ++channel)
        buffer.clear (channel, 0, buffer.getNumSamples());

    RNNDenoiser::Settings settings;
    settings.bypassed = bypassed;
    settings.strength = strength.get() / 100.0f;
    settings.gateThreshold = voiceGate.get() / 100.0f;
    settings.gateHoldMs = gateHold.get();
    settings.eachChannel = channels.getIndex() == 1;

    juce::dsp::AudioBlock<float> block (buffer);
    denoiser.process (juce::dsp::ProcessContextReplacing<float> (block), settings);
}

// The host stops its transport, seeks or starts a render: what was queued
// belongs to another place in the timeline.
void Tavrik_rnn_denoiserAudioProcessor::reset()
{
    denoiser.reset();
}

double Tavrik_rnn_denoiserAudioProcessor::getTailLengthSeconds() const
{
    return 0.0;
}
bool Tavrik_rnn_denoiserAudioProcessor::acceptsMidi() const
{
    return false;
}
bool Tavrik_rnn_denoiserAudioProcessor::producesMidi() const
{
    return false;
}

juce::AudioProcessorParameter* Tavrik_rnn_denoiserAudioProcessor::getBypassParameter() const
{
    return parameters.getParameter (bypassID);
}

juce::AudioProcessorEditor* Tavrik_rnn_denoiserAudioProcessor::createEditor()
{
    return new Tavrik_rnn_denoiserAudioEditor (*this);
}

bool Tavrik_rnn_denoiserAudioProcessor::hasEditor() const
{
    return true;
}

int Tavrik_rnn_denoiserAudioProcessor::getNumPrograms()
{
    return 1;
}
int Tavrik_rnn_denoiserAudioProcessor::getCurrentProgram()
{
    return 0;
}
void Tavrik_rnn_denoiserAudioProcessor::setCurrentProgram (int) {}
// Hosts list the one program by name; an empty one reads as a fault in their lists.
const juce::String Tavrik_rnn_denoiserAudioProcessor::getProgramName (int)
{
    return "Default";
}
void Tavrik_rnn_denoiserAudioProcessor::changeProgramName (int, const juce::String&) {}

void Tavrik_rnn_denoiserAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    if (const auto xml = parameters.copyState().createXml())
    {
        copyXmlToBinary (*xml, destData);
        logger.log ("Saving processor parameters ...");
    }
}

void Tavrik_rnn_denoiserAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // Another plug-in's state, pasted or mixed up by the host, is not ours to take.
    const auto xml = decodeSavedState (data, sizeInBytes);

    if (xml != nullptr && isOurState (*xml, parameters))
    {
        addMissingDefaults (*xml, parameters);
        parameters.replaceState (juce::ValueTree::fromXml (*xml));
        logger.log ("Loading saved processor parameters ...");
    }
}

bool Tavrik_rnn_denoiserAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto& output = layouts.getMainOutputChannelSet();

    if (output != juce::AudioChannelSet::mono() && output != juce::AudioChannelSet::stereo())
        return false;

    return layouts.getMainInputChannelSet() == output;
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new Tavrik_rnn_denoiserAudioProcessor();
}
