# The LV2 bundle, for Linux hosts that load no VST3: the plug-in's code library
# in JUCE's LV2 wrapper, whose juce_lv2_helper writes the bundle's Turtle files
# after each build. The wrapper is patched here as JucePatches.cmake patches
# the VST3 one: a compiled copy under the build folder, JUCE left alone and a
# warning when its text no longer reads as expected.

set(TAVRIK_LV2_BUNDLE "$<GENEX_EVAL:$<TARGET_PROPERTY:TavrikNoiseRemoval_LV2,JUCE_PLUGIN_ARTEFACT_FILE>>")
get_target_property(TAVRIK_LV2_URI TavrikNoiseRemoval JUCE_LV2URI)

# The patched message thread (JucePatches.cmake) serves the LV2 wrapper too:
# it includes the header by its module path.
target_include_directories(TavrikNoiseRemoval_LV2 BEFORE PRIVATE "${patched_juce}")

set(lv2_client_file juce_audio_plugin_client/LV2/juce_LV2_Client.cpp)
tavrik_patch_juce(patched ${lv2_client_file}
    "the LV2 wrapper's fixes"
    # JUCE 7.0.5 sets the bypass parameter from the host's lv2:enabled port
    # before every block. The port stays where it is while the editor's switch,
    # a patch:Set or a restored state sets the parameter, so each of those was
    # undone by the next block, and every block told the parameter's listeners
    # of a change (the editor's switch posted a message from the audio thread).
    # Now the port sets the parameter when the host moves it, and only then.
    #
    # The block was also copied whole into the wrapper's buffer, which grew
    # (allocating on the audio thread) for a block longer than prepared for:
    # any block past 8192 samples from a host that gives no maximum, and past
    # the maximum from one whose blocks outgrow it (jalv's follow JACK's
    # buffer). Such a block is now played in pieces that the buffer holds.
    [=[
        for (auto i = 0, end = processor->getTotalNumInputChannels(); i < end; ++i)
            audio.copyFrom (i, 0, ports.getBufferForAudioInput (i), audio.getNumSamples());

        jassert (countNaNs (audio) == 0);

        {
            const ScopedLock lock { processor->getCallbackLock() };

            if (processor->isSuspended())
            {
                for (auto i = 0, end = processor->getTotalNumOutputChannels(); i < end; ++i)
                {
                    const auto ptr = ports.getBufferForAudioOutput (i);
                    std::fill (ptr, ptr + numSteps, 0.0f);
                }
            }
            else
            {
                const auto isEnabled = ports.isEnabled();

                if (auto* param = processor->getBypassParameter())
                {
                    param->setValueNotifyingHost (isEnabled ? 0.0f : 1.0f);
                    processor->processBlock (audio, midi);
                }
                else if (isEnabled)
                {
                    processor->processBlock (audio, midi);
                }
                else
                {
                    processor->processBlockBypassed (audio, midi);
                }
            }
        }

        for (auto i = 0, end = processor->getTotalNumOutputChannels(); i < end; ++i)
        {
            const auto src = audio.getReadPointer (i);
            const auto dst = ports.getBufferForAudioOutput (i);

            if (dst != nullptr)
                std::copy (src, src + numSteps, dst);
        }
]=] [=[
        const auto isEnabled = ports.isEnabled();

        // The MIDI buffer goes with every piece: this plug-in takes and makes no MIDI.
        for (uint32_t done = 0;;)
        {
            const auto piece = jmin (numSteps - done, maxPiece);
            audio.setSize (audio.getNumChannels(), static_cast<int> (piece), false, false, true);

            for (auto i = 0, end = processor->getTotalNumInputChannels(); i < end; ++i)
                audio.copyFrom (i, 0, ports.getBufferForAudioInput (i) + done, static_cast<int> (piece));

            {
                const ScopedLock lock { processor->getCallbackLock() };

                if (processor->isSuspended())
                {
                    audio.clear();
                }
                else if (auto* param = processor->getBypassParameter())
                {
                    // A restored state holds until the host moves a port
                    // from where it stood then.
                    if (restored.exchange (false))
                        takePortsAsTheyStand (isEnabled);

                    if (isEnabled != hostEnabled)
                    {
                        hostEnabled = isEnabled;
                        param->setValueNotifyingHost (isEnabled ? 0.0f : 1.0f);
                    }

                    followControlPorts();
                    processor->processBlock (audio, midi);
                }
                else if (isEnabled)
                {
                    processor->processBlock (audio, midi);
                }
                else
                {
                    processor->processBlockBypassed (audio, midi);
                }
            }

            for (auto i = 0, end = processor->getTotalNumOutputChannels(); i < end; ++i)
            {
                const auto src = audio.getReadPointer (i);
                const auto dst = ports.getBufferForAudioOutput (i);

                if (dst != nullptr)
                    std::copy (src, src + piece, dst + done);
            }

            done += piece;

            if (done >= numSteps)
                break;
        }
]=]
    [=[
    std::atomic<bool> shouldSendStateChange { false };
]=] [=[
    std::atomic<bool> shouldSendStateChange { false };
    // Where the host's switch was at the last block: at its default, on,
    // until the host says otherwise.
    bool hostEnabled = true;
    // The longest piece of a block the buffer holds: what was prepared for.
    uint32_t maxPiece = 1;
    // The other parameters' control ports, as the enabled port: each sets its
    // parameter when the host moves it, and only then. Each is at its default
    // until the host says otherwise.
    const std::vector<RangedAudioParameter*> controlParams = controlParameters (*processor);
    std::vector<float> hostControls = [this]
    {
        ports.controls.assign (controlParams.size(), nullptr);
        std::vector<float> defaults;
        for (auto* param : controlParams)
            defaults.push_back (param->convertFrom0to1 (param->getDefaultValue()));
        return defaults;
    }();

    std::atomic<bool> restored { false };

    void takePortsAsTheyStand (bool isEnabled)
    {
        hostEnabled = isEnabled;

        for (size_t i = 0; i < controlParams.size(); ++i)
            if (const auto* port = ports.controls[i]; port != nullptr && std::isfinite (*port))
                hostControls[i] = *port;
    }

    void followControlPorts()
    {
        for (size_t i = 0; i < controlParams.size(); ++i)
        {
            const auto* port = ports.controls[i];

            if (port == nullptr || ! std::isfinite (*port) || *port == hostControls[i])
                continue;

            hostControls[i] = *port;
            controlParams[i]->setValueNotifyingHost (controlParams[i]->convertTo0to1 (*port));
        }
    }
]=]
    [=[
        midi.ensureSize (8192);
        audio.setSize (numChannels, maxBlockSize);]=] [=[
        midi.ensureSize (8192);
        audio.setSize (numChannels, maxBlockSize);
        maxPiece = static_cast<uint32_t> (maxBlockSize);]=]
    # LV2 asks activate() to forget what the instance has heard, and hosts
    # deactivate and activate a plug-in to start afresh (Ardour does after
    # running it to learn its latency). JUCE 7.0.5 did nothing, so the audio
    # queued before came out after activation. reset() drops it without
    # allocating, as a VST3 host's setProcessing (false) does.
    "    void activate() {}" "    void activate() { processor->reset(); }"
    # Each block resized the wrapper's buffer to the block's length, keeping
    # its content, which JUCE's AudioBuffer does in place only when the block
    # is no longer than the one before: a host's blocks of varying length
    # (Ardour splits its cycle at automation and loop points) allocated on
    # the audio thread. Each piece of a block (above) now sets the length,
    # within what was allocated for the longest.
    "        audio.setSize (audio.getNumChannels(), static_cast<int> (numSteps), true, false, true);\n" ""
    # The simplest hosts give no features at all: lilv's lv2apply gives no
    # URID map, no options and no promise of bounded blocks, and connects no
    # atom port. JUCE 7.0.5 refused to be made there; now the plug-in maps URIs
    # itself (only while an instance is made, never on the audio thread),
    # prepares for blocks of up to 8192 samples (a longer one is played in
    # pieces), and sends its messages nowhere when the output is not
    # connected. The Turtle files say so: those features are optional, and so
    # are the atom ports.
    [=[
            const auto* mapFeature = findMatchingFeatureData<const LV2_URID_Map*> (features, LV2_URID__map);

            if (mapFeature == nullptr)
            {
                // The host doesn't provide the 'urid map' feature
                jassertfalse;
                return nullptr;
            }

            const auto boundedBlockLength = hasFeature (features, LV2_BUF_SIZE__boundedBlockLength);

            if (! boundedBlockLength)
            {
                // The host doesn't provide the 'bounded block length' feature
                jassertfalse;
                return nullptr;
            }

            const auto* options = findMatchingFeatureData<const LV2_Options_Option*> (features, LV2_OPTIONS__options);

            if (options == nullptr)
            {
                // The host doesn't provide the 'options' feature
                jassertfalse;
                return nullptr;
            }

            const lv2_shared::NumericAtomParser parser { *mapFeature };
            const auto blockLengthUrid = mapFeature->map (mapFeature->handle, LV2_BUF_SIZE__maxBlockLength);
            const auto blockSize = parser.parseNumericOption<int64_t> (findMatchingOption (options, blockLengthUrid));

            if (! blockSize.hasValue())
            {
                // The host doesn't specify a maximum block size
                jassertfalse;
                return nullptr;
            }

            return new LV2PluginInstance { sampleRate, *blockSize, pathToBundle, *mapFeature };]=] [=[
            const auto* mapFeature = findMatchingFeatureData<const LV2_URID_Map*> (features, LV2_URID__map);

            if (mapFeature == nullptr)
                mapFeature = &ownUridMap();

            const auto* options = findMatchingFeatureData<const LV2_Options_Option*> (features, LV2_OPTIONS__options);
            const lv2_shared::NumericAtomParser parser { *mapFeature };
            const auto blockLengthUrid = mapFeature->map (mapFeature->handle, LV2_BUF_SIZE__maxBlockLength);
            const auto blockSize = options != nullptr ? parser.parseNumericOption<int64_t> (findMatchingOption (options, blockLengthUrid))
                                                      : Optional<int64_t>();

            // A maximum of no samples says nothing, and one past 65536 would
            // only cost memory: the blocks are played in pieces of this.
            const auto prepared = blockSize.hasValue() && *blockSize > 0 ? jmin (*blockSize, (int64_t) 65536) : (int64_t) 8192;

            return new LV2PluginInstance { sampleRate, prepared, pathToBundle, *mapFeature };]=]
    [=[
LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor (uint32_t index)]=] [=[
static const LV2_URID_Map& ownUridMap()
{
    struct Uris
    {
        std::mutex mutex;
        std::map<std::string, LV2_URID> ids;
    };
    static Uris uris;
    static const LV2_URID_Map map { &uris, [] (LV2_URID_Map_Handle handle, const char* uri) -> LV2_URID
    {
        auto& u = *static_cast<Uris*> (handle);
        const std::lock_guard<std::mutex> lock (u.mutex);
        return u.ids.emplace (uri, (LV2_URID) u.ids.size() + 1).first->second;
    } };
    return map;
}

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor (uint32_t index)]=]
    [=[
        forge.setBuffer (reinterpret_cast<char*> (outputData), outputData->atom.size);]=] [=[
        if (outputData == nullptr)
            forge.setBuffer (discarded, sizeof (discarded));
        else
            forge.setBuffer (reinterpret_cast<char*> (outputData), outputData->atom.size);]=]
    [=[
    float* enabled = nullptr;
]=] [=[
    float* enabled = nullptr;
    alignas (8) char discarded[8192];
]=]
    [=[
              "\t\tlv2:hardRTCapable ;\n"
              "\tlv2:extensionData\n"
              "\t\tstate:interface ;\n"
              "\tlv2:requiredFeature\n"
              "\t\turid:map ,\n"
              "\t\topts:options ,\n"
              "\t\tbufs:boundedBlockLength ;\n";]=] [=[
              "\t\tlv2:hardRTCapable ,\n"
              "\t\turid:map ,\n"
              "\t\topts:options ,\n"
              "\t\tbufs:boundedBlockLength ;\n"
              "\tlv2:extensionData\n"
              "\t\tstate:interface ;\n";]=]
    [=[
              "\t\tlv2:designation lv2:control ;\n"]=] [=[
              "\t\tlv2:designation lv2:control ;\n"
              "\t\tlv2:portProperty lv2:connectionOptional ;\n"]=]
    # What the Turtle files say, made valid against LV2's own vocabularies
    # (sord_validate): the plug-in is a doap:Project, which its maintainer and
    # release belong to; the maintainer has no web page or address, which
    # JUCE wrote as <>, the Turtle file's own address; a parameter is no port,
    # so it has no port properties (its scale points say the same); the UI's
    # noUserResize is a feature, not extension data, and opts:interface is
    # extension data, not a feature; the program that a preset sets is a
    # property with a label.
    [=[
              " ;\n"
              "\tdoap:name \"" JucePlugin_Name "\" ;\n"]=] [=[
              " , doap:Project ;\n"
              "\tdoap:name \"" JucePlugin_Name "\" ;\n"]=]
    [=[
              "\t\tfoaf:homepage <" JucePlugin_ManufacturerWebsite "> ;\n"
              "\t\tfoaf:mbox <" JucePlugin_ManufacturerEmail "> ;\n"]=] ""
    [=[
                      "\tlv2:portProperty lv2:enumeration " << (param.isBoolean() ? ", lv2:toggled " : "") << ";\n"]=] ""
    [=[
              "\t\tui:noUserResize ,\n" // resize and noUserResize are always present in the extension data array]=] ""
    [=[
              "\t\t" << resizeFeatureString << " ,\n"
              "\t\topts:interface ,\n"]=] [=[
              "\t\t" << resizeFeatureString << " ,\n"]=]
    [=[
        for (auto i = 0, end = proc.getNumPrograms(); i < end; ++i)
        {
            os << "<" << getPresetUri (i) << ">\n"]=] [=[
        if (proc.getNumPrograms() > 0)
            os << "<" << JucePluginLV2UriProgram << ">\n"
                  "\ta <http://www.w3.org/1999/02/22-rdf-syntax-ns#Property> ;\n"
                  "\trdfs:label \"Program\" .\n"
                  "\n";

        for (auto i = 0, end = proc.getNumPrograms(); i < end; ++i)
        {
            os << "<" << getPresetUri (i) << ">\n"]=]
    [=[
        processor->setStateInformation (block.getData(), (int) block.getSize());

        return LV2_STATE_SUCCESS;]=] [=[
        processor->setStateInformation (block.getData(), (int) block.getSize());
        restored = true;

        return LV2_STATE_SUCCESS;]=]
    # Every parameter but bypass (which is the enabled port) is also a control
    # port of its own, after the enabled port, so that the simplest hosts
    # (lv2apply's -c, a host's generic controls) can set it. As ports they are
    # not also listed as patch properties, which a host's generic editor would
    # show a second time; the plug-in's own editor still sets them through
    # patch messages.
    [=[
enum class PortKind { seqInput, seqOutput, latencyOutput, freeWheelingInput, enabledInput };]=] [=[
enum class PortKind { seqInput, seqOutput, latencyOutput, freeWheelingInput, enabledInput };

static std::vector<RangedAudioParameter*> controlParameters (AudioProcessor& processor)
{
    std::vector<RangedAudioParameter*> result;

    for (auto* parameter : processor.getParameters())
        if (auto* ranged = dynamic_cast<RangedAudioParameter*> (parameter); ranged != nullptr && parameter != processor.getBypassParameter())
            result.push_back (ranged);

    return result;
}

// In the parameters' own units: a choice by its index, with its names as
// scale points; percent and milliseconds by the unit their text shows.
static void writeControlPorts (OutputStream& os, AudioProcessor& processor, int firstIndex)
{
    auto index = firstIndex;

    for (auto* param : controlParameters (processor))
    {
        const auto& range = param->getNormalisableRange();
        const auto isChoice = dynamic_cast<AudioParameterChoice*> (param) != nullptr;
        const auto topText = param->getText (1.0f, 64);

        os << " , [\n"
              "\t\ta lv2:InputPort , lv2:ControlPort ;\n"
              "\t\tlv2:index " << index++ << " ;\n"
              "\t\tlv2:symbol \"" << param->getParameterID() << "\" ;\n"
              "\t\tlv2:name \"" << param->getName (1024) << "\" ;\n"
              "\t\tlv2:default " << param->convertFrom0to1 (param->getDefaultValue()) << " ;\n"
              "\t\tlv2:minimum " << range.start << " ;\n"
              "\t\tlv2:maximum " << range.end << " ;\n"
              "\t\tlv2:portProperty lv2:connectionOptional" << (isChoice ? " , lv2:integer , lv2:enumeration" : "") << " ;\n";

        if (isChoice)
        {
            os << "\t\tlv2:scalePoint ";

            for (int i = 0; i <= (int) range.end; ++i)
                os << (i != 0 ? " , " : "") << "[ rdfs:label \"" << param->getText (param->convertTo0to1 ((float) i), 1024)
                   << "\" ; rdf:value " << i << " ]";

            os << " ;\n";
        }
        else if (topText.endsWith (" %"))
        {
            os << "\t\tunits:unit units:pc ;\n";
        }
        else if (topText.endsWith (" ms"))
        {
            os << "\t\tunits:unit units:ms ;\n";
        }

        os << "\t]";
    }
}]=]
    [=[
        else if (port == indices.getPortIndexFor (PortKind::enabledInput))
        {
            enabled = static_cast<float*> (data);
        }]=] [=[
        else if (port == indices.getPortIndexFor (PortKind::enabledInput))
        {
            enabled = static_cast<float*> (data);
        }
        else if (const auto control = port - indices.getPortIndexFor (PortKind::enabledInput) - 1;
                 isPositiveAndBelow (control, (int) controls.size()))
        {
            controls[(size_t) control] = static_cast<const float*> (data);
        }]=]
    [=[
    lv2_shared::AtomForge forge;
    PortIndices indices;
]=] [=[
    lv2_shared::AtomForge forge;
    PortIndices indices;
    // The other parameters' control ports, in the order controlParameters() gives.
    std::vector<const float*> controls;
]=]
    [=[
                for (const auto* param : legacyParameters)
                {
                    os << (isFirst ? "" : " ,") << "\n\t\tplug:" << ParameterStorage::getIri (*param);]=] [=[
                for (const auto* param : legacyParameters)
                {
                    if (param != proc.getBypassParameter())
                        continue;

                    os << (isFirst ? "" : " ,") << "\n\t\tplug:" << ParameterStorage::getIri (*param);]=]
    [=[
              "\t\tlv2:portProperty lv2:toggled , lv2:connectionOptional , pprop:notOnGUI ;\n"
              "\t] ;\n"
              "\topts:supportedOption\n"
              "\t\tbufs:maxBlockLength .\n";]=] [=[
              "\t\tlv2:portProperty lv2:toggled , lv2:connectionOptional , pprop:notOnGUI ;\n"
              "\t]";

        writeControlPorts (os, proc, indices.getPortIndexFor (PortKind::enabledInput) + 1);

        os << " ;\n"
              "\topts:supportedOption\n"
              "\t\tbufs:maxBlockLength .\n";]=])

if(patched)
    tavrik_compile_patched_client(TavrikNoiseRemoval_LV2 juce_audio_plugin_client/juce_audio_plugin_client_LV2.cpp)
endif()

# The scripts read the built bundle's location from here.
file(GENERATE OUTPUT "${CMAKE_BINARY_DIR}/lv2-bundle-path.txt" CONTENT "${TAVRIK_LV2_BUNDLE}")

# The URI on every wrapper's command line. Debian's JUCE sets it to the
# plug-in's name wherever it is not yet defined, in a header the LV2 wrapper
# includes before JUCE's generated JuceLV2Defines.h: without this, the bundle
# was written under "Tavrik Noise Removal", which is no URI at all.
target_compile_definitions(TavrikNoiseRemoval INTERFACE JucePlugin_LV2URI="${TAVRIK_LV2_URI}")
