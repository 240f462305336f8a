#pragma once

#include "dsp/RNNDenoiser.h"
#include "support/Errors.h"
#include "log/BackgroundLogger.h"

#include <juce_audio_processors/juce_audio_processors.h>

/** The audio processor a VST3 host drives: mono or stereo in and out, the
    denoising engine on every block, its output heard unless `bypass` is on
    (then the input, delayed as much as the denoised audio would be), shaped by
    the strength, voice gate and channel controls, latency reported to the
    host, the parameter state saved with the host's project.

    The host constructs, prepares and saves it on its non-audio threads and
    calls processBlock on its audio thread, which neither logs nor allocates.
*/
class Tavrik_rnn_denoiserAudioProcessor : public juce::AudioProcessor
{
public:
    Tavrik_rnn_denoiserAudioProcessor();
    ~Tavrik_rnn_denoiserAudioProcessor() override;

    const juce::String getName() const override;

    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages) override;
    using juce::AudioProcessor::processBlock;
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages) override;
    using juce::AudioProcessor::processBlockBypassed;
    void reset() override;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;

    juce::AudioProcessorParameter* getBypassParameter() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    Tavrik::Errors<juce::String>& getErrors() noexcept { return errors; }
    juce::AudioProcessorValueTreeState& getParameters() noexcept { return parameters; }

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    /** The host's bypass switch; its ID is the one 1.0.0 saved. */
    static inline const juce::String bypassParameterID{ "bypass" };
    /** How much of the denoised signal is heard, 0-100 %, against the input lined up with it. */
    static inline const juce::String strengthParameterID{ "strength" };
    /** RNNoise's voice probability, 0-100 %, below which the output is muted; 0 is off. */
    static inline const juce::String voiceGateParameterID{ "voiceGate" };
    /** How long, in ms, the voice may be missing before the gate closes. */
    static inline const juce::String gateHoldParameterID{ "gateHold" };
    /** "First to all" (0) or "Each on its own" (1). */
    static inline const juce::String channelsParameterID{ "channels" };

    /** Whether the voice gate is on and lets the voice through at the moment:
        for the editor's indicator, read on any thread. */
    bool isGateOpen() const noexcept { return denoiser.isGateOpen(); }

private:
    void process (juce::AudioBuffer<float>& buffer, bool bypassed);

    BackgroundLogger logger;
    Tavrik::Errors<juce::String> errors;
    juce::TimeSliceThread backgroundThread{ "Background Thread" };
    juce::AudioProcessorValueTreeState parameters;
    RNNDenoiser denoiser;
    // The parameters themselves, not the state tree's copies of them: the
    // framework updates the tree later, on the message thread, and the two can disagree.
    juce::AudioParameterBool& bypass;
    juce::AudioParameterFloat& strength;
    juce::AudioParameterFloat& voiceGate;
    juce::AudioParameterFloat& gateHold;
    juce::AudioParameterChoice& channels;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Tavrik_rnn_denoiserAudioProcessor)
};
