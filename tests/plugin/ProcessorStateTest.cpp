#include "common/AllocationGuard.h"
#include "common/LogFile.h"
#include "common/TestSignals.h"
#include "plugin/Tavrik_rnn_denoiserAudioProcessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>

namespace
{
juce::MemoryBlock saveState (Tavrik_rnn_denoiserAudioProcessor& processor)
{
    juce::MemoryBlock state;
    processor.getStateInformation (state);
    return state;
}

juce::uint32 readLittleEndian (const juce::MemoryBlock& block, size_t offset)
{
    return juce::ByteOrder::littleEndianInt (static_cast<const char*> (block.getData()) + offset);
}

/** Sets bypass as the host would. */
void setBypass (Tavrik_rnn_denoiserAudioProcessor& processor, bool on)
{
    processor.getBypassParameter()->setValueNotifyingHost (on ? 1.0f : 0.0f);
}

bool bypassOf (Tavrik_rnn_denoiserAudioProcessor& processor)
{
    return processor.getBypassParameter()->getValue() >= 0.5f;
}

TEST (ProcessorState, AFreshInstanceSavesItsParametersAsXmlInTheFrameworkLayout)
{
    Tavrik_rnn_denoiserAudioProcessor processor;
    const auto state = saveState (processor);

    ASSERT_GT (state.getSize(), 9u);
    EXPECT_EQ (readLittleEndian (state, 0), 0x21324356u);
    EXPECT_EQ (readLittleEndian (state, 4), state.getSize() - 9);
    EXPECT_EQ (static_cast<const char*> (state.getData())[state.getSize() - 1], '\0');

    const auto xml = juce::parseXML (juce::String::fromUTF8 (static_cast<const char*> (state.getData()) + 8, (int) state.getSize() - 9));
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "RNNVoiceParams");

    const std::pair<const char*, double> defaults[] { { "bypass", 0.0 }, { "strength", 100.0 }, { "voiceGate", 0.0 }, { "gateHold", 200.0 }, { "channels", 0.0 } };
    EXPECT_EQ (xml->getNumChildElements(), (int) std::size (defaults));

    for (const auto& [id, value] : defaults)
    {
        const auto* param = xml->getChildByAttribute ("id", id);
        ASSERT_NE (param, nullptr) << id;
        EXPECT_EQ (param->getTagName(), "PARAM");
        EXPECT_EQ (param->getDoubleAttribute ("value", -1.0), value) << id;
    }
}

TEST (ProcessorState, BypassRoundTripsThroughASavedState)
{
    juce::MemoryBlock state;
    {
        Tavrik_rnn_denoiserAudioProcessor processor;
        setBypass (processor, true);
        state = saveState (processor);
    }

    const auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getChildByName ("PARAM")->getDoubleAttribute ("value"), 1.0);

    Tavrik_rnn_denoiserAudioProcessor fresh;
    ASSERT_FALSE (bypassOf (fresh));
    fresh.setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_TRUE (bypassOf (fresh));
    EXPECT_EQ (saveState (fresh), state) << "a saved state loads back unchanged";
}

/** The values of all five parameters, as the host reads them. */
std::map<juce::String, float> valuesOf (Tavrik_rnn_denoiserAudioProcessor& processor)
{
    std::map<juce::String, float> values;
    for (auto* parameter : static_cast<juce::AudioProcessor&> (processor).getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            values[ranged->getParameterID()] = ranged->convertFrom0to1 (ranged->getValue());
    return values;
}

void setValue (Tavrik_rnn_denoiserAudioProcessor& processor, const juce::String& id, float value)
{
    auto* parameter = processor.getParameters().getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

// Every control comes back from a saved state as it was, and the state loads
// back unchanged.
TEST (ProcessorState, EveryControlRoundTripsThroughASavedState)
{
    const std::map<juce::String, float> set { { "bypass", 1.0f }, { "strength", 37.0f }, { "voiceGate", 85.0f }, { "gateHold", 450.0f }, { "channels", 1.0f } };
    juce::MemoryBlock state;
    {
        Tavrik_rnn_denoiserAudioProcessor processor;
        for (const auto& [id, value] : set)
            setValue (processor, id, value);
        state = saveState (processor);
    }

    Tavrik_rnn_denoiserAudioProcessor fresh;
    fresh.setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_EQ (valuesOf (fresh), set);
    EXPECT_EQ (saveState (fresh), state);
}

// A project saved by 1.0.0 holds the bypass switch alone: it loads with every
// newer control at its default, whatever the instance was set to before, and
// so plays as 1.0.0 played it.
TEST (ProcessorState, AStateFromBeforeTheControlsLoadsThemAtTheirDefaults)
{
    for (const bool bypassed : { false, true })
    {
        Tavrik_rnn_denoiserAudioProcessor processor;
        setValue (processor, "strength", 20.0f);
        setValue (processor, "voiceGate", 90.0f);
        setValue (processor, "gateHold", 0.0f);
        setValue (processor, "channels", 1.0f);

        juce::MemoryBlock old;
        juce::AudioProcessor::copyXmlToBinary (*juce::parseXML (juce::String ("<RNNVoiceParams><PARAM id=\"bypass\" value=\"")
                                                                + (bypassed ? "1" : "0") + "\"/></RNNVoiceParams>"),
                                               old);
        processor.setStateInformation (old.getData(), (int) old.getSize());

        const std::map<juce::String, float> expected { { "bypass", bypassed ? 1.0f : 0.0f }, { "strength", 100.0f }, { "voiceGate", 0.0f }, { "gateHold", 200.0f }, { "channels", 0.0f } };
        EXPECT_EQ (valuesOf (processor), expected) << bypassed;
    }
}

// Anything that is not a state of ours changes nothing; a length field larger
// than the data reads only the bytes present.
TEST (ProcessorState, InvalidStatesChangeNothing)
{
    Tavrik_rnn_denoiserAudioProcessor processor;
    setBypass (processor, true);
    const auto good = saveState (processor);

    auto withMagic = [] (juce::uint32 magic, juce::int32 length, const std::string& text)
    {
        juce::MemoryOutputStream out;
        out.writeInt ((int) magic);
        out.writeInt (length);
        out.write (text.data(), text.size());
        return out.getMemoryBlock();
    };

    const std::string offXml = "<RNNVoiceParams><PARAM id=\"bypass\" value=\"0\"/></RNNVoiceParams>";
    const juce::MemoryBlock cases[] {
        {},
        juce::MemoryBlock (good.getData(), 8),
        withMagic (0x12345678, (int) offXml.size(), offXml),
        withMagic (0x21324356, 0, offXml),
        withMagic (0x21324356, -5, offXml),
        withMagic (0x21324356, 12, "not xml at all"),
        withMagic (0x21324356, (int) offXml.size(), offXml.substr (0, 20)),
        // Ends in the lead byte of a three-byte character; the XML parser would step past the end.
        withMagic (0x21324356, 40, "<RNNVoiceParams><PARAM id=\"bypass\" value=\"0\"/>\xE0"),
        // Another plug-in's state, even one that looks like ours inside.
        withMagic (0x21324356, 28, "<SomeOtherPlugin gain=\"3\"/>"),
        withMagic (0x21324356, 65, "<SomeOtherPlugin><PARAM id=\"bypass\" value=\"0\"/></SomeOtherPlugin>"),
        withMagic (0x21324356, 63, "<RNNVOICEPARAMS><PARAM id=\"bypass\" value=\"0\"/></RNNVOICEPARAMS>"),
        // Values that are not numbers.
        withMagic (0x21324356, 65, "<RNNVoiceParams><PARAM id=\"bypass\" value=\"nan\"/></RNNVoiceParams>"),
        withMagic (0x21324356, 65, "<RNNVoiceParams><PARAM id=\"bypass\" value=\"inf\"/></RNNVoiceParams>"),
        // The parameter state binds any child that carries the parameter's id, whatever its tag.
        withMagic (0x21324356, 61, "<RNNVoiceParams><X id=\"bypass\" value=\"nan\"/></RNNVoiceParams>"),
        withMagic (0x21324356, 96, "<RNNVoiceParams><PARAM id=\"bypass\" value=\"1\"/><Other id=\"bypass\" value=\"-inf\"/></RNNVoiceParams>"),
        // Values outside their parameters' ranges.
        withMagic (0x21324356, 67, "<RNNVoiceParams><PARAM id=\"strength\" value=\"150\"/></RNNVoiceParams>"),
        withMagic (0x21324356, 67, "<RNNVoiceParams><PARAM id=\"voiceGate\" value=\"-1\"/></RNNVoiceParams>"),
        withMagic (0x21324356, 67, "<RNNVoiceParams><PARAM id=\"gateHold\" value=\"1e9\"/></RNNVoiceParams>"),
        withMagic (0x21324356, 65, "<RNNVoiceParams><PARAM id=\"channels\" value=\"2\"/></RNNVoiceParams>"),
        withMagic (0x21324356, 64, "<RNNVoiceParams><PARAM id=\"bypass\" value=\"-3\"/></RNNVoiceParams>"),
    };

    for (const auto& bad : cases)
    {
        processor.setStateInformation (bad.getData(), (int) bad.getSize());
        EXPECT_TRUE (bypassOf (processor)) << bad.getSize() << " bytes";
    }

    processor.setStateInformation (nullptr, 100);
    EXPECT_TRUE (bypassOf (processor));
    EXPECT_EQ (saveState (processor), good) << "what is saved next is still ours";

    // Lengths beyond the data: only what is there is read, and here that is a whole state.
    processor.setStateInformation (withMagic (0x21324356, 1 << 30, offXml).getData(), (int) withMagic (0x21324356, 1 << 30, offXml).getSize());
    EXPECT_FALSE (bypassOf (processor));
}

// A foreign state with a repeated attribute: what the host sees, what the
// audio path uses and what is saved next all agree.
TEST (ProcessorState, RepeatedAttributesLoadConsistently)
{
    const std::string xml = "<RNNVoiceParams><PARAM id=\"bypass\" value=\"1\" value=\"0\"/></RNNVoiceParams>";
    juce::MemoryBlock state;
    state.append ("VC2!", 4);
    const auto length = juce::ByteOrder::swapIfBigEndian ((juce::uint32) xml.size());
    state.append (&length, 4);
    state.append (xml.data(), xml.size() + 1);

    Tavrik_rnn_denoiserAudioProcessor processor;
    processor.setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_TRUE (bypassOf (processor)) << "the first of the repeated values";
    EXPECT_TRUE ((bool) processor.getParameters().getParameterAsValue ("bypass").getValue()) << "the tree the audio path reads agrees";

    const auto saved = saveState (processor);
    processor.setStateInformation (saved.getData(), (int) saved.getSize());
    EXPECT_TRUE (bypassOf (processor));
}

// A damaged or crafted project can hold a state of megabytes with tens of
// thousands of attributes. It is not ours (ours is a couple of hundred bytes)
// and must cost the host's message thread next to nothing, far less than JUCE
// takes to parse it; one just under the size limit, with repeated attributes,
// still loads, keeping the first of each.
TEST (ProcessorState, HugeStatesAreRefusedAtOnceAndLargeOnesLoadInLinearTime)
{
    auto stateWithAttributes = [] (int count, int distinct)
    {
        std::string xml = "<RNNVoiceParams";
        for (int i = 0; i < count; ++i)
            xml += " a" + std::to_string (i % distinct) + "=\"" + std::to_string (i) + "\"";
        xml += "><PARAM id=\"bypass\" value=\"1\"/></RNNVoiceParams>";

        juce::MemoryBlock state;
        state.append ("VC2!", 4);
        const auto length = juce::ByteOrder::swapIfBigEndian ((juce::uint32) xml.size());
        state.append (&length, 4);
        state.append (xml.data(), xml.size() + 1);
        return std::pair { xml, state };
    };

    auto secondsFor = [] (auto&& work)
    {
        const auto start = juce::Time::getMillisecondCounterHiRes();
        work();
        return (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
    };

    {
        const auto [xml, state] = stateWithAttributes (40000, 30000);
        const double parsing = secondsFor ([&xml = xml] { juce::ValueTree::fromXml (*juce::parseXML (juce::String::fromUTF8 (xml.data(), (int) xml.size()))); });

        Tavrik_rnn_denoiserAudioProcessor processor;
        const double loading = secondsFor ([&state = state, &processor] { processor.setStateInformation (state.getData(), (int) state.getSize()); });

        EXPECT_FALSE (bypassOf (processor)) << "refused";
        EXPECT_LT (loading, 0.1 * parsing) << "loading took " << loading << " s, JUCE's parsing " << parsing << " s";
    }

    {
        const auto [xml, state] = stateWithAttributes (5000, 4000); // every fifth one a repeat
        ASSERT_LT (xml.size(), 64u * 1024u);
        const double parsing = secondsFor ([&xml = xml] { juce::ValueTree::fromXml (*juce::parseXML (juce::String::fromUTF8 (xml.data(), (int) xml.size()))); });

        Tavrik_rnn_denoiserAudioProcessor processor;
        const double loading = secondsFor ([&state = state, &processor] { processor.setStateInformation (state.getData(), (int) state.getSize()); });

        EXPECT_TRUE (bypassOf (processor));
        EXPECT_EQ (processor.getParameters().state.getProperty ("a5").toString(), "5") << "the first of the repeated values";
        EXPECT_LT (loading, 20.0 * parsing + 0.05) << "loading took " << loading << " s, JUCE's parsing " << parsing << " s";
    }
}

// Bypass plays the input delayed by the reported latency and keeps the engine
// fed: when it is switched off again, the denoised stream goes on exactly as
// if it had never been bypassed. Between the two, a fade of one path into the other.
TEST (ProcessorState, BypassPlaysTheDelayedInputAndKeepsTheEngineRunning)
{
    constexpr int block = 480;
    const auto voice = TestSignals::voice (48000.0, 48000);

    auto feed = [] (Tavrik_rnn_denoiserAudioProcessor& processor, const float* samples, std::vector<float>& out)
    {
        juce::AudioBuffer<float> buffer (1, block);
        buffer.copyFrom (0, 0, samples, block);
        juce::MidiBuffer midi;
        const AllocationGuard::ScopedAudioThread audioThread;
        processor.processBlock (buffer, midi);
        EXPECT_EQ (audioThread.counts().allocations, 0);
        out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + block);
    };

    Tavrik_rnn_denoiserAudioProcessor switched, straight;
    for (auto* p : { &switched, &straight })
    {
        p->setPlayConfigDetails (1, 1, 48000.0, block);
        p->prepareToPlay (48000.0, block);
    }

    const int latency = switched.getLatencySamples();
    const int fade = juce::roundToInt (RNNDenoiser::fadeSeconds * 48000.0);
    std::vector<float> out, reference;

    for (int b = 0; b < 90; ++b)
    {
        if (b == 40 || b == 60)
            setBypass (switched, b == 40);

        feed (switched, voice.data() + b * block, out);
        feed (straight, voice.data() + b * block, reference);

        for (int i = b * block; i < (b + 1) * block; ++i)
        {
            const bool bypassed = b >= 40 && b < 60;
            const float dry = i >= latency ? voice[(size_t) (i - latency)] : 0.0f;
            const int sinceSwitch = i - (b >= 60 ? 60 : 40) * block;

            // Each switch fades between the two paths; after the fade, one path exactly.
            if (sinceSwitch >= 0 && sinceSwitch < fade)
            {
                ASSERT_GE (out[(size_t) i], std::min (dry, reference[(size_t) i]) - 1.0e-6f) << "fading, sample " << i;
                ASSERT_LE (out[(size_t) i], std::max (dry, reference[(size_t) i]) + 1.0e-6f) << "fading, sample " << i;
                continue;
            }

            const float expected = bypassed ? dry : reference[(size_t) i];
            ASSERT_EQ (out[(size_t) i], expected) << (bypassed ? "bypassed" : "active") << " block " << b << ", sample " << i;
        }
    }
}

// The log of a processor's life, with the lines that are dropped by design:
// the denoiser's first two (the queue is cleared when the processor sizes it)
// and the last two (the thread that would write them has stopped).
TEST (ProcessorLog, ALifeInTheLog)
{
    {
        Tavrik_rnn_denoiserAudioProcessor processor;
        ASSERT_TRUE (LogFile::waitFor ("Initialized Tavrik RNNDenoiser audio processor"));

        processor.setPlayConfigDetails (2, 2, 48000.0, 512);
        processor.prepareToPlay (48000.0, 512);
        ASSERT_TRUE (LogFile::waitFor ("Reset denoiser buffers"));

        const auto state = saveState (processor);
        ASSERT_TRUE (LogFile::waitFor ("Saving processor parameters ..."));
        processor.setStateInformation (state.getData(), (int) state.getSize());
        ASSERT_TRUE (LogFile::waitFor ("Loading saved processor parameters ..."));
    }

    auto lines = LogFile::messages();
    lines.removeString ("Closing Tavrik RNNDenoiser audio processor"); // written only if the thread was quick

    EXPECT_EQ (lines.joinIntoString ("\n").toStdString(),
               "Initialized Tavrik RNNDenoiser audio processor\n"
               "Preparing the denoiser\n"
               "Sample rate : 48000\n"
               "Number of channels : 2\n"
               "Max number of samples per block : 512\n"
               "Reset denoiser buffers\n"
               "Saving processor parameters ...\n"
               "Loading saved processor parameters ...");
}

// A second processor starts the file again; the first one's lines are gone.
TEST (ProcessorLog, ASecondInstanceRestartsTheLog)
{
    Tavrik_rnn_denoiserAudioProcessor first;
    first.prepareToPlay (44100.0, 256);
    ASSERT_TRUE (LogFile::waitFor ("Reset denoiser buffers"));

    Tavrik_rnn_denoiserAudioProcessor second;
    ASSERT_TRUE (LogFile::waitFor ("Initialized Tavrik RNNDenoiser audio processor"));
    EXPECT_FALSE (LogFile::messages().contains ("Reset denoiser buffers"));
}

// Closing an instance while its log thread is slow to write (a network share,
// a busy disk) waits for the line in progress instead of killing the thread
// half-way through it, and leaves what is still queued unwritten.
TEST (ProcessorLog, ClosingWaitsForTheLineInProgressAndDropsTheRest)
{
    juce::SharedResourcePointer<SharedLogState> shared;
    std::atomic<bool> started { false }, finished { false }, queuedRan { false };

    {
        Tavrik_rnn_denoiserAudioProcessor processor;
        ASSERT_TRUE (LogFile::waitFor ("Initialized Tavrik RNNDenoiser audio processor"));

        auto* writer = &shared->loggerInstance;
        shared->tasks.push ([&, writer]
                            {
                                const juce::ScopedLock hold (writer->fileLock);
                                started = true;
                                juce::Thread::sleep (1500);
                                writer->writeToFile ("A slow line");
                                finished = true; });
        shared->tasks.push ([&] { queuedRan = true; });
        shared->wakeWriters(); // as a logger does after each line

        while (! started)
            juce::Thread::sleep (1);
    }

    EXPECT_TRUE (finished) << "the thread was stopped in the middle of a line";
    EXPECT_FALSE (queuedRan);
    EXPECT_TRUE (LogFile::messages().contains ("A slow line"));

    // The file's lock is free: a new instance can open the log.
    EXPECT_TRUE (shared->loggerInstance.fileLock.tryEnter());
    shared->loggerInstance.fileLock.exit();
    shared->tasks.resize (20);
}

// Invalid states are not just ignored but not even mentioned.
TEST (ProcessorLog, InvalidStatesLogNothing)
{
    Tavrik_rnn_denoiserAudioProcessor processor;
    ASSERT_TRUE (LogFile::waitFor ("Initialized Tavrik RNNDenoiser audio processor"));

    const char junk[16] = "VC2!junkjunkjun";
    processor.setStateInformation (junk, sizeof (junk));
    processor.setStateInformation (junk, 4);
    const std::string foreign = std::string ("VC2!\x1c\0\0\0", 8) + "<SomeOtherPlugin gain=\"3\"/>";
    processor.setStateInformation (foreign.data(), (int) foreign.size());

    processor.prepareToPlay (48000.0, 64); // a later line, to know the queue has been served
    ASSERT_TRUE (LogFile::waitFor ("Reset denoiser buffers"));
    EXPECT_FALSE (LogFile::messages().contains ("Loading saved processor parameters ..."));
}
} // namespace

// A value that is not a number (text, or nothing at all) is as damaged as a
// NaN: the state changes nothing, rather than loading as a control at 0.
TEST (ProcessorState, ValuesThatAreNotNumbersChangeNothing)
{
    for (const char* value : { "abc", "", "high" })
    {
        Tavrik_rnn_denoiserAudioProcessor processor;
        setValue (processor, "strength", 37.0f);
        setValue (processor, "gateHold", 450.0f);

        juce::MemoryBlock bad;
        juce::AudioProcessor::copyXmlToBinary (*juce::parseXML (juce::String ("<RNNVoiceParams><PARAM id=\"bypass\" value=\"1\"/>"
                                                                              "<PARAM id=\"strength\" value=\"")
                                                                + value + "\"/><PARAM id=\"gateHold\" value=\"" + value + "\"/></RNNVoiceParams>"),
                                               bad);
        processor.setStateInformation (bad.getData(), (int) bad.getSize());

        const auto values = valuesOf (processor);
        EXPECT_EQ (values.at ("strength"), 37.0f) << "value=\"" << value << "\"";
        EXPECT_EQ (values.at ("gateHold"), 450.0f) << "value=\"" << value << "\"";
        EXPECT_FALSE (bypassOf (processor)) << "value=\"" << value << "\"";
    }
}

namespace
{
// Text typed into a host's field for a control (the VST3's fromString and
// JUCE's hosts call getValueForText): whatever the text, the result is a
// normalised value in [0, 1]. JUCE reads "nan" as a NaN.
TEST (ParameterText, NanTypedIntoAFieldGivesAValueInRange)
{
    Tavrik_rnn_denoiserAudioProcessor processor;

    for (const char* id : { "strength", "voiceGate", "gateHold" })
    {
        auto* parameter = processor.getParameters().getParameter (id);

        for (const char* text : { "nan", "NaN %", "-nan ms" })
        {
            const float normalised = parameter->getValueForText (text);
            EXPECT_TRUE (normalised >= 0.0f && normalised <= 1.0f) << id << " \"" << text << "\" gives " << normalised;
        }
    }
}

// What the host then does with it: it sets the parameter, and the project it
// saves must load again with everything else in it (here, bypass on).
TEST (ParameterText, AProjectSavedAfterNanWasTypedLoadsAgain)
{
    Tavrik_rnn_denoiserAudioProcessor first;
    setBypass (first, true);
    auto* strength = first.getParameters().getParameter ("strength");
    strength->setValueNotifyingHost (strength->getValueForText ("nan"));
    const auto project = saveState (first);

    Tavrik_rnn_denoiserAudioProcessor reopened;
    reopened.setStateInformation (project.getData(), (int) project.getSize());
    EXPECT_TRUE (bypassOf (reopened)) << "the project's bypass was refused with its whole state";
}

// Text with no number in it reads as 0, which for strength turns the
// denoising off and for the hold makes it 0 ms: a saved state with such a
// value is refused for that reason (ValuesThatAreNotNumbersChangeNothing).
// Typed, it falls back to the control's default rather than to 0.
TEST (ParameterText, TextWithNoNumberDoesNotReadAsZero)
{
    Tavrik_rnn_denoiserAudioProcessor processor;

    for (const char* id : { "strength", "gateHold" })
    {
        auto* parameter = processor.getParameters().getParameter (id);

        for (const char* text : { "abc", "", "high" })
            EXPECT_FLOAT_EQ (parameter->getValueForText (text), parameter->getDefaultValue()) << id << " \"" << text << "\"";
    }
}
} // namespace
