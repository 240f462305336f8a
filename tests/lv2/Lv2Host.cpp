/*
 * A minimal LV2 host built on lilv. World loads only the bundles in one folder and gives URIDs
 * from its own map, numbered from 1. Instance instantiates a plug-in with URID map, unmap,
 * block-length options and bounded blocks, and connects its stereo audio, atom and control ports
 * to buffers it owns. Each run() forges the queued patch:Set messages into the input sequence,
 * runs the plug-in while counting heap activity, appends the audio to out and records the
 * patch:Set values the plug-in sent back. save() and restore() pass state through a SavedState
 * map.
 */
#include "Lv2Host.h"

#include "common/AllocationGuard.h"

#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/patch/patch.h>

#include <algorithm>
#include <cstring>

namespace lv2host
{
World::World (const std::string& folderOfBundles)
    : world (lilv_world_new())
{
    // Only the folder given: never a bundle the machine has installed.
    auto* path = lilv_new_string (world, folderOfBundles.c_str());
    // Setting LV2_PATH before lilv_world_load_all makes the load read only this folder instead of
    // the usual search path.
    lilv_world_set_option (world, LILV_OPTION_LV2_PATH, path);
    lilv_node_free (path);
    lilv_world_load_all (world);

    // Both handles hold this World's address and are passed to plug-ins as features, so the World
    // must stay where it is for as long as any instance uses them.
    mapData.handle = this;
    mapData.map = [] (LV2_URID_Map_Handle handle, const char* uri)
    { return static_cast<World*> (handle)->map (uri); };
    unmapData.handle = this;
    unmapData.unmap = [] (LV2_URID_Unmap_Handle handle, LV2_URID urid)
    { return static_cast<World*> (handle)->unmap (urid); };
}

World::~World()
{
    lilv_world_free (world);
}

const LilvPlugin* World::find (const std::string& uri) const
{
    auto* node = lilv_new_uri (world, uri.c_str());
    const auto* plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), node);
    lilv_node_free (node);
    return plugin;
}

LV2_URID World::map (const std::string& uri)
{
    // The next id is one past the count of names already held, so the first URI gets 1 and is
    // stored at names[0]; a URI seen before returns its existing id and adds nothing.
    const auto [it, added] = uris.emplace (uri, (LV2_URID) names.size() + 1);
    if (added)
        names.push_back (uri);
    return it->second;
}

const char* World::unmap (LV2_URID urid) const
{
    // Zero and any id not yet given fall outside 1..names.size() and yield nullptr.
    return urid >= 1 && urid <= names.size() ? names[urid - 1].c_str() : nullptr;
}

//==============================================================================
Instance::Instance (World& w, const LilvPlugin* p, double sampleRate, int maxBlockIn, std::optional<int> declaredMaxBlock)
    : world (w)
    , plugin (p)
    , maxBlock (maxBlockIn)
    , atomIn (8192)
    , atomOut (8192)
{
    // A declared maximum overrides the real one for the option only; the buffers are still sized
    // by maxBlock.
    maxBlockOption = declaredMaxBlock.value_or (maxBlock);
    // The sequence-size option is in bytes: 8192 words of 8 bytes give 65536.
    sequenceSizeOption = (int32_t) (atomOut.size() * sizeof (uint64_t));
    const auto intType = world.map (LV2_ATOM__Int);
    // The options point at members of this Instance, and the list ends with an all-zero entry as
    // the options feature requires.
    options = {
        { LV2_OPTIONS_INSTANCE, 0, world.map (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), intType, &maxBlockOption },
        { LV2_OPTIONS_INSTANCE, 0, world.map (LV2_BUF_SIZE__sequenceSize), sizeof (int32_t), intType, &sequenceSizeOption },
        { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr },
    };
    mapFeature = { LV2_URID__map, world.mapFeature() };
    unmapFeature = { LV2_URID__unmap, &world.unmapData };
    optionsFeature = { LV2_OPTIONS__options, options.data() };
    boundedFeature = { LV2_BUF_SIZE__boundedBlockLength, nullptr };
    features = { &mapFeature, &unmapFeature, &optionsFeature, &boundedFeature, nullptr };
    // A list holding only null pointers is an empty feature list, given when declaredMaxBlock is
    // noFeatures.
    const std::array<const LV2_Feature*, 5> none{};

    // With no plug-in, or a failed instantiation, instance stays null, valid() is false and run()
    // does nothing.
    if (plugin == nullptr)
        return;

    instance = lilv_plugin_instantiate (plugin, sampleRate, declaredMaxBlock == noFeatures ? none.data() : features.data());
    if (instance == nullptr)
        return;

    // A null state interface makes save() return an empty state and restore() report an error.
    state = static_cast<const LV2_State_Interface*> (lilv_instance_get_extension_data (instance, LV2_STATE__interface));

    for (int channel = 0; channel < 2; ++channel)
    {
        // The audio buffers hold maxBlock samples, so each block passed to run() must be no longer
        // than maxBlock.
        inputs[(size_t) channel].assign ((size_t) maxBlock, 0.0f);
        outputs[(size_t) channel].assign ((size_t) maxBlock, 0.0f);
        const auto suffix = std::to_string (channel + 1);
        lilv_instance_connect_port (instance, port (("audio_in_" + suffix).c_str()), inputs[(size_t) channel].data());
        lilv_instance_connect_port (instance, port (("audio_out_" + suffix).c_str()), outputs[(size_t) channel].data());
    }

    lilv_instance_connect_port (instance, port ("in"), atomIn.data());
    lilv_instance_connect_port (instance, port ("out"), atomOut.data());
    // latencyValue starts at -1, so latency() reads -1 until the plug-in writes its latency port.
    lilv_instance_connect_port (instance, port ("latency"), &latencyValue);
    lilv_instance_connect_port (instance, port ("freeWheeling"), &freeWheelingValue);
    lilv_instance_connect_port (instance, port ("enabled"), &enabledValue);
}

Instance::~Instance()
{
    if (instance != nullptr)
        lilv_instance_free (instance);
}

uint32_t Instance::port (const char* symbol) const
{
    auto* node = lilv_new_string (world.get(), symbol);
    const auto* found = lilv_plugin_get_port_by_symbol (plugin, node);
    lilv_node_free (node);
    // UINT32_MAX means that the plug-in has no port with this symbol.
    return found != nullptr ? lilv_port_get_index (plugin, found) : UINT32_MAX;
}

bool Instance::connectControl (const std::string& symbol, float* value)
{
    const auto index = port (symbol.c_str());
    if (instance == nullptr || index == UINT32_MAX)
        return false;

    lilv_instance_connect_port (instance, index, value);
    return true;
}

void Instance::activate()
{
    lilv_instance_activate (instance);
}

void Instance::deactivate()
{
    lilv_instance_deactivate (instance);
}

void Instance::queuePatchSet (const std::string& property, float value)
{
    pendingSets.emplace_back (world.map (property), value);
}

std::optional<float> Instance::announced (const std::string& property) const
{
    // map() may add an entry, hence the cast; a property never mapped gets a new id and so finds
    // nothing.
    const auto it = announcedValues.find (const_cast<World&> (world).map (property));
    return it != announcedValues.end() ? std::optional<float> (it->second) : std::nullopt;
}

void Instance::run (const float* left, const float* right, int numSamples)
{
    // A plug-in that refused to be made fails its test, not the whole program.
    if (instance == nullptr)
        return;

    // numSamples must not exceed maxBlock, the size of the input buffers.
    std::copy (left, left + numSamples, inputs[0].begin());
    std::copy (right, right + numSamples, inputs[1].begin());

    // The control input: an empty sequence, or the queued patch:Set messages.
    LV2_Atom_Forge forge;
    // Using the World's map gives the forged URIDs the same numbers the plug-in gets through its
    // map feature.
    lv2_atom_forge_init (&forge, world.mapFeature());
    lv2_atom_forge_set_buffer (&forge, reinterpret_cast<uint8_t*> (atomIn.data()), atomIn.size() * sizeof (uint64_t));
    LV2_Atom_Forge_Frame sequence;
    // A unit of 0 makes the event times audio frames.
    lv2_atom_forge_sequence_head (&forge, &sequence, 0);

    for (const auto& [property, value] : pendingSets)
    {
        LV2_Atom_Forge_Frame object;
        // Each message is stamped at frame 0, so it applies from the start of this block.
        lv2_atom_forge_frame_time (&forge, 0);
        lv2_atom_forge_object (&forge, &object, 0, world.map (LV2_PATCH__Set));
        lv2_atom_forge_key (&forge, world.map (LV2_PATCH__property));
        lv2_atom_forge_urid (&forge, property);
        lv2_atom_forge_key (&forge, world.map (LV2_PATCH__value));
        lv2_atom_forge_float (&forge, value);
        lv2_atom_forge_pop (&forge, &object);
    }

    lv2_atom_forge_pop (&forge, &sequence);
    // Clearing after forging sends each queued message in exactly one block.
    pendingSets.clear();

    // The control output: room for the plug-in's messages, as a host hands it.
    auto* outSequence = reinterpret_cast<LV2_Atom_Sequence*> (atomOut.data());
    // An output sequence handed to the plug-in is a Chunk whose size is the room available; the
    // plug-in writes its Sequence over it.
    outSequence->atom.type = world.map (LV2_ATOM__Chunk);
    // Room is the buffer less the atom header: 65536 - 8 = 65528 bytes.
    outSequence->atom.size = (uint32_t) (atomOut.size() * sizeof (uint64_t) - sizeof (LV2_Atom));

    {
        const AllocationGuard::ScopedAudioThread audioThread;
        lilv_instance_run (instance, (uint32_t) numSamples);
        // Allocations and frees inside run() are added together across every block, so a single
        // allocation anywhere makes the total non-zero.
        audioThreadAllocations += audioThread.counts().allocations + audioThread.counts().frees;
    }

    // Only the block's numSamples are appended, not the whole maxBlock buffer.
    for (size_t channel = 0; channel < 2; ++channel)
        out[channel].insert (out[channel].end(), outputs[channel].begin(), outputs[channel].begin() + numSamples);

    readOutputEvents();
}

void Instance::readOutputEvents()
{
    const auto* sequence = reinterpret_cast<const LV2_Atom_Sequence*> (atomOut.data());
    // If the plug-in left the Chunk in place rather than writing a Sequence, there is nothing to
    // read.
    if (sequence->atom.type != world.map (LV2_ATOM__Sequence))
        return;

    LV2_ATOM_SEQUENCE_FOREACH (sequence, event)
    {
        if (event->body.type != world.map (LV2_ATOM__Object))
            continue;

        const auto* object = reinterpret_cast<const LV2_Atom_Object*> (&event->body);
        if (object->body.otype != world.map (LV2_PATCH__Set))
            continue;

        const LV2_Atom* property = nullptr;
        const LV2_Atom* value = nullptr;
        // lv2_atom_object_get takes key and pointer pairs and needs a 0 to end the list.
        lv2_atom_object_get (object, world.map (LV2_PATCH__property), &property, world.map (LV2_PATCH__value), &value, 0);

        // Only a URID property with a Float value counts; a later event for the same property
        // overwrites an earlier one, so the last value wins.
        if (property != nullptr && value != nullptr && property->type == world.map (LV2_ATOM__URID) && value->type == world.map (LV2_ATOM__Float))
            announcedValues[reinterpret_cast<const LV2_Atom_URID*> (property)->body] = reinterpret_cast<const LV2_Atom_Float*> (value)->body;
    }
}

SavedState Instance::save()
{
    SavedState saved;

    if (state == nullptr)
        return saved;

    const LV2_State_Store_Function store = [] (LV2_State_Handle handle, uint32_t key, const void* value, size_t size, uint32_t type, uint32_t)
    {
        auto* bytes = static_cast<const char*> (value);
        // Each key's type and a copy of its bytes are kept; a key stored twice keeps its last
        // value, and the flags are ignored.
        static_cast<SavedState*> (handle)->values[key] = { type, std::vector<char> (bytes, bytes + size) };
        return (LV2_State_Status) LV2_STATE_SUCCESS;
    };
    state->save (lilv_instance_get_handle (instance), store, &saved, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, features.data());
    return saved;
}

LV2_State_Status Instance::restore (const SavedState& saved)
{
    if (state == nullptr)
        return LV2_STATE_ERR_UNKNOWN;

    // Returned pointers refer to the bytes inside saved, so saved must outlive the restore call; a
    // missing key yields nullptr.
    const LV2_State_Retrieve_Function retrieve = [] (LV2_State_Handle handle, uint32_t key, size_t* size, uint32_t* type, uint32_t* flags) -> const void*
    {
        const auto& values = static_cast<const SavedState*> (handle)->values;
        const auto it = values.find (key);
        if (it == values.end())
            return nullptr;
        *size = it->second.bytes.size();
        *type = it->second.type;
        *flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
        return it->second.bytes.data();
    };
    // The handle parameter is a non-const pointer, hence the cast; retrieve only reads through it.
    return state->restore (lilv_instance_get_handle (instance), retrieve, const_cast<SavedState*> (&saved),
                           LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, features.data());
}
} // namespace lv2host
