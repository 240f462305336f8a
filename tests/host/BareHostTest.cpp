// The module driven through the bare VST3 interfaces, as Ardour drives it:
// component and controller connected directly, a component handler of the
// host's own, and no run loop offered, so the module's JUCE runs its own
// message thread. A host's component handler may only be called on the host's
// thread: Ardour 7 answers a latency change by deactivating and activating the
// plug-in from whichever thread reported it, while its other threads go on
// using the plug-in.

#include "common/AllocationGuard.h"
#include "common/TestSignals.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <juce_core/juce_core.h>
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstmessage.h>

namespace
{
using namespace Steinberg;

/** Every call the module makes to the host, with the thread it came on. */
class RecordingComponentHandler : public Vst::IComponentHandler, public Vst::IComponentHandler2
{
public:
    struct Call
    {
        std::string what;
        int32 flags;
        std::thread::id thread;
    };

    tresult PLUGIN_API beginEdit (Vst::ParamID) override                    { return record ("beginEdit"); }
    tresult PLUGIN_API performEdit (Vst::ParamID, Vst::ParamValue) override { return record ("performEdit"); }
    tresult PLUGIN_API endEdit (Vst::ParamID) override                      { return record ("endEdit"); }
    tresult PLUGIN_API restartComponent (int32 flags) override              { return record ("restartComponent", flags); }
    tresult PLUGIN_API setDirty (TBool) override                            { return record ("setDirty"); }
    tresult PLUGIN_API requestOpenEditor (FIDString) override               { return record ("requestOpenEditor"); }
    tresult PLUGIN_API startGroupEdit() override                            { return record ("startGroupEdit"); }
    tresult PLUGIN_API finishGroupEdit() override                           { return record ("finishGroupEdit"); }

    tresult PLUGIN_API queryInterface (const TUID iid, void** object) override
    {
        if (FUnknownPrivate::iidEqual (iid, FUnknown::iid) || FUnknownPrivate::iidEqual (iid, Vst::IComponentHandler::iid))
            *object = static_cast<Vst::IComponentHandler*> (this);
        else if (FUnknownPrivate::iidEqual (iid, Vst::IComponentHandler2::iid))
            *object = static_cast<Vst::IComponentHandler2*> (this);
        else
        {
            *object = nullptr;
            return kNoInterface;
        }
        return kResultOk;
    }

    // Owned by the test, which outlives every reference the module takes.
    uint32 PLUGIN_API addRef() override  { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

    std::vector<Call> calls() const
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return recorded;
    }

private:
    tresult record (const char* what, int32 flags = 0)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        recorded.push_back ({ what, flags, std::this_thread::get_id() });
        return kResultOk;
    }

    mutable std::mutex mutex;
    std::vector<Call> recorded;
};

template<typename Interface>
IPtr<Interface> queryFrom (FUnknown* object)
{
    Interface* result = nullptr;
    if (object != nullptr)
        object->queryInterface (Interface::iid, reinterpret_cast<void**> (&result));
    return owned (result);
}

/** One instance of the module, set up as a host without a run loop sets it up. */
struct BareHost
{
    explicit BareHost (RecordingComponentHandler& handlerToUse)
        : handler (handlerToUse)
    {
        const auto library = juce::File (TAVRIK_DEFAULT_PLUGIN_PATH).getChildFile ("Contents/x86_64-linux/TavrikNoiseRemoval.so");
        handle = dlopen (library.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr)
            return;
        moduleExit = reinterpret_cast<bool (*)()> (dlsym (handle, "ModuleExit"));
        auto moduleEntry = reinterpret_cast<bool (*) (void*)> (dlsym (handle, "ModuleEntry"));
        auto getFactory = reinterpret_cast<IPluginFactory* (*) ()> (dlsym (handle, "GetPluginFactory"));
        if (moduleEntry == nullptr || moduleExit == nullptr || getFactory == nullptr || ! moduleEntry (handle))
            return;

        const auto factory = owned (getFactory());
        PClassInfo info {};
        if (factory == nullptr || factory->getClassInfo (0, &info) != kResultOk)
            return;
        Vst::IComponent* rawComponent = nullptr;
        factory->createInstance (info.cid, Vst::IComponent::iid, reinterpret_cast<void**> (&rawComponent));
        component = owned (rawComponent);
        if (component == nullptr || component->initialize (nullptr) != kResultOk)
            return;

        TUID controllerId {};
        Vst::IEditController* rawController = nullptr;
        component->getControllerClassId (controllerId);
        factory->createInstance (controllerId, Vst::IEditController::iid, reinterpret_cast<void**> (&rawController));
        controller = owned (rawController);
        if (controller == nullptr || controller->initialize (nullptr) != kResultOk)
            return;

        componentPoint = queryFrom<Vst::IConnectionPoint> (component);
        controllerPoint = queryFrom<Vst::IConnectionPoint> (controller);
        processor = queryFrom<Vst::IAudioProcessor> (component);
        if (componentPoint == nullptr || controllerPoint == nullptr || processor == nullptr)
            return;
        componentPoint->connect (controllerPoint);
        controllerPoint->connect (componentPoint);
        controller->setComponentHandler (&handler);
        // A bus the host has not activated is neither read nor written.
        ready = component->activateBus (Vst::kAudio, Vst::kInput, 0, true) == kResultTrue
             && component->activateBus (Vst::kAudio, Vst::kOutput, 0, true) == kResultTrue;
    }

    ~BareHost()
    {
        if (ready)
        {
            // Time for the module's message thread to deliver anything it queued.
            std::this_thread::sleep_for (std::chrono::milliseconds (250));
            controller->setComponentHandler (nullptr);
            componentPoint->disconnect (controllerPoint);
            controllerPoint->disconnect (componentPoint);
        }
        if (controller != nullptr)
            controller->terminate();
        if (component != nullptr)
            component->terminate();
        processor = nullptr;
        componentPoint = controllerPoint = nullptr;
        controller = nullptr;
        component = nullptr;
        if (moduleExit != nullptr)
            moduleExit();
        if (handle != nullptr)
            dlclose (handle);
    }

    void setup (double rate)
    {
        Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, 1024, rate };
        EXPECT_EQ (processor->setupProcessing (setup), kResultTrue) << rate;
    }

    void activate()
    {
        EXPECT_EQ (component->setActive (true), kResultOk);
        EXPECT_EQ (processor->setProcessing (true), kResultTrue);
    }

    void deactivate()
    {
        EXPECT_EQ (processor->setProcessing (false), kResultTrue);
        EXPECT_EQ (component->setActive (false), kResultOk);
    }

    uint32 latency() { return processor->getLatencySamples(); }

    /** Allocations and frees the module made while play() processed. */
    std::int64_t allocations = 0;

    /** Plays a mono signal on both input channels in blocks of the given
        sizes, each into its own stereo output; returns the left output. */
    std::vector<float> play (const std::vector<float>& input, const std::vector<int>& sizes)
    {
        std::vector<float> out;
        size_t position = 0;
        for (const int size : sizes)
        {
            std::vector<float> inLeft (input.begin() + (long) position, input.begin() + (long) position + size), inRight (inLeft);
            std::vector<float> outLeft ((size_t) size, 2.0f), outRight ((size_t) size, 2.0f);
            float* inChannels[] { inLeft.data(), inRight.data() };
            float* outChannels[] { outLeft.data(), outRight.data() };
            Vst::AudioBusBuffers inBus {}, outBus {};
            inBus.numChannels = outBus.numChannels = 2;
            inBus.channelBuffers32 = inChannels;
            outBus.channelBuffers32 = outChannels;

            Vst::ProcessData data {};
            data.processMode = Vst::kRealtime;
            data.symbolicSampleSize = Vst::kSample32;
            data.numSamples = size;
            data.numInputs = data.numOutputs = 1;
            data.inputs = &inBus;
            data.outputs = &outBus;
            {
                const AllocationGuard::ScopedAudioThread audioThread;
                EXPECT_EQ (processor->process (data), kResultTrue);
                allocations += audioThread.counts().allocations + audioThread.counts().frees;
            }

            EXPECT_EQ (std::count (outLeft.begin(), outLeft.end(), 2.0f), 0) << "samples left unwritten in a block of " << size;
            EXPECT_EQ (outLeft, outRight) << "a block of " << size;
            out.insert (out.end(), outLeft.begin(), outLeft.end());
            position += (size_t) size;
        }
        return out;
    }

    RecordingComponentHandler& handler;
    void* handle = nullptr;
    bool (*moduleExit)() = nullptr;
    IPtr<Vst::IComponent> component;
    IPtr<Vst::IEditController> controller;
    IPtr<Vst::IConnectionPoint> componentPoint, controllerPoint;
    IPtr<Vst::IAudioProcessor> processor;
    bool ready = false;
};

// Each order of calls changes the latency at least once, the first time from
// the 0 a fresh instance reports. Hosts read it once they have set the rate:
// JUCE's hosting before activating, Ardour after, as the VST3 workflow has it.
TEST (BareHost, TheModuleCallsTheHostOnlyOnTheHostsThreadAndItsLatencyIsTheRatesOnceTheRateIsSet)
{
    struct Case
    {
        const char* name;
        std::function<void (BareHost&)> hostDoes;
    };

    const Case cases[] {
        { "the rate set, then activated, at one rate after another",
          [] (BareHost& host)
          {
              const struct { double rate; uint32 latency; } rates[] { { 48000.0, 959 }, { 44100.0, 945 }, { 96000.0, 2100 }, { 48000.0, 959 } };
              for (const auto& r : rates)
              {
                  host.setup (r.rate);
                  EXPECT_EQ (host.latency(), r.latency) << r.rate << " Hz, read before activation";
                  host.activate();
                  EXPECT_EQ (host.latency(), r.latency) << r.rate << " Hz, read after activation";
                  std::this_thread::sleep_for (std::chrono::milliseconds (100));
                  host.deactivate();
              }
          } },
        { "activated without a rate set first",
          [] (BareHost& host)
          {
              host.activate();
              EXPECT_GT (host.latency(), 0u);
              host.deactivate();
              host.setup (96000.0);
              host.activate();
              EXPECT_EQ (host.latency(), 2100u);
              host.deactivate();
          } },
        { "a new rate set while active, which takes effect at the next activation",
          [] (BareHost& host)
          {
              host.setup (48000.0);
              host.activate();
              host.setup (44100.0);
              host.deactivate();
              host.activate();
              EXPECT_EQ (host.latency(), 945u);
              host.deactivate();
          } },
    };

    for (const auto& c : cases)
    {
        RecordingComponentHandler handler;
        {
            BareHost host (handler);
            ASSERT_TRUE (host.ready) << c.name;
            c.hostDoes (host);
        }

        for (const auto& call : handler.calls())
            EXPECT_EQ (call.thread, std::this_thread::get_id())
                << c.name << ": " << call.what << " (flags " << call.flags << ") came on a thread of the module's, not the host's";
    }
}
// Hosts send a longer block than they announced now and then, against the
// rules; it plays as the same audio in blocks of the announced size would.
TEST (BareHost, BlocksLongerThanTheHostPreparedForPlayAsShorterOnesWould)
{
    constexpr int prepared = 64;
    const auto voice = TestSignals::voice (48000.0, 48000);
    const std::vector<int> longBlocks { 64, 4096, 1, 1000, 3000, 63, 65, 13000, 64, 26647 };
    std::vector<int> shortBlocks;
    for (const int size : longBlocks)
        for (int left = size; left > 0; left -= prepared)
            shortBlocks.push_back (std::min (left, prepared));

    RecordingComponentHandler handler;
    std::vector<float> played[2];
    for (int k = 0; k < 2; ++k)
    {
        BareHost host (handler);
        ASSERT_TRUE (host.ready);
        Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, prepared, 48000.0 };
        ASSERT_EQ (host.processor->setupProcessing (setup), kResultTrue);
        host.activate();
        played[k] = host.play (voice, k == 0 ? longBlocks : shortBlocks);
        host.deactivate();
        if (AllocationGuard::catchesMalloc())
            EXPECT_EQ (host.allocations, 0) << (k == 0 ? "long blocks" : "short blocks");
    }

    ASSERT_EQ (played[0].size(), voice.size());
    EXPECT_EQ (played[0], played[1]);
    EXPECT_GT (*std::max_element (played[0].begin(), played[0].end()), 0.01f) << "the voice came out";
}
} // namespace
