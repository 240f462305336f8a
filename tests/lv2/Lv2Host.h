#pragma once

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/options/options.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

/** A small LV2 host on lilv, the library Debian's LV2 hosts load plug-ins
    with, sharing no code with the plug-in: it finds the built bundle by its
    URI, gives it the features it requires, and drives one stereo instance as
    a host does, through its ports (audio, the atom control ports, latency,
    enabled) and its state interface. One thread at a time, as LV2 hosts do
    between their audio and their other threads. */
namespace lv2host
{
/** The world that holds the built bundle and nothing else. */
class World
{
public:
    explicit World (const std::string& folderOfBundles);
    ~World();

    const LilvPlugin* find (const std::string& uri) const;
    LilvWorld* get() const { return world; }

    LV2_URID map (const std::string& uri);
    const char* unmap (LV2_URID urid) const;
    LV2_URID_Map* mapFeature() { return &mapData; }

private:
    LilvWorld* world = nullptr;
    std::map<std::string, LV2_URID> uris;
    std::vector<std::string> names;
    LV2_URID_Map mapData;
    LV2_URID_Unmap unmapData;

    friend class Instance;
};

/** What a state held: each key's type and bytes. */
struct SavedState
{
    struct Value
    {
        LV2_URID type;
        std::vector<char> bytes;
    };
    std::map<LV2_URID, Value> values;
};

class Instance
{
public:
    /** What the host tells the plug-in of its blocks: by default, that none is
        longer than maxBlock (the options and the promise of bounded blocks);
        noFeatures gives no feature at all, as lilv's lv2apply does. */
    static constexpr int noFeatures = -1;

    Instance (World& world, const LilvPlugin* plugin, double sampleRate, int maxBlock, std::optional<int> declaredMaxBlock = {});
    ~Instance();

    bool valid() const { return instance != nullptr; }

    void activate();
    void deactivate();

    /** Runs one block of the given stereo input; the output is appended to out. */
    void run (const float* left, const float* right, int numSamples);

    /** Connects the input control port of this symbol to a value the caller
        owns (nullptr disconnects it); false where the plug-in has no such port. */
    bool connectControl (const std::string& symbol, float* value);

    /** The host's bypass switch: the lv2:enabled port. */
    void setEnabled (bool enabled) { enabledValue = enabled ? 1.0f : 0.0f; }

    /** A patch:Set of the plug-in's parameter PROPERTY (a URI), sent with the next block. */
    void queuePatchSet (const std::string& property, float value);

    /** The last value of each parameter the plug-in announced through patch:Set. */
    std::optional<float> announced (const std::string& property) const;

    float latency() const { return latencyValue; }

    /** Through the plug-in's state interface, with a host's own store and retrieve. */
    SavedState save();
    LV2_State_Status restore (const SavedState& state);

    std::array<std::vector<float>, 2> out;
    /** Heap allocations and frees made inside run(), all blocks together. */
    std::int64_t audioThreadAllocations = 0;

private:
    uint32_t port (const char* symbol) const;
    void readOutputEvents();

    World& world;
    const LilvPlugin* plugin;
    int maxBlock;
    LilvInstance* instance = nullptr;
    const LV2_State_Interface* state = nullptr;

    std::array<std::vector<float>, 2> inputs, outputs;
    std::vector<uint64_t> atomIn, atomOut; // 64-bit words: atoms are 8-byte aligned
    std::vector<std::pair<LV2_URID, float>> pendingSets;
    std::map<LV2_URID, float> announcedValues;
    float latencyValue = -1.0f, freeWheelingValue = 0.0f, enabledValue = 1.0f;

    // Features the plug-in may use: URID map and unmap, options with the
    // maximum block length, and the promise of bounded blocks.
    int32_t maxBlockOption = 0, sequenceSizeOption = 0;
    std::vector<LV2_Options_Option> options;
    LV2_Feature mapFeature, unmapFeature, optionsFeature, boundedFeature;
    std::array<const LV2_Feature*, 5> features{};
};
} // namespace lv2host
