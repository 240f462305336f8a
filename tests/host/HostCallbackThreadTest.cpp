// The module driven through the bare VST3 interfaces, as Ardour drives it:
// component and controller connected directly, a component handler of the
// host's own, and no run loop offered, so the module's JUCE runs its own
// message thread. A host's component handler may only be called on the host's
// thread: Ardour 7 answers a latency change by deactivating and activating the
// plug-in from whichever thread reported it, while its audio thread processes.

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <chrono>
#include <cstring>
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
class RecordingComponentHandler : public Vst::IComponentHandler
{
public:
    struct Call
    {
        std::string what;
        int32 flags;
        std::thread::id thread;
    };

    tresult PLUGIN_API beginEdit (Vst::ParamID) override                 { return record ("beginEdit", 0); }
    tresult PLUGIN_API performEdit (Vst::ParamID, Vst::ParamValue) override { return record ("performEdit", 0); }
    tresult PLUGIN_API endEdit (Vst::ParamID) override                   { return record ("endEdit", 0); }
    tresult PLUGIN_API restartComponent (int32 flags) override           { return record ("restartComponent", flags); }

    tresult PLUGIN_API queryInterface (const TUID iid, void** object) override
    {
        if (FUnknownPrivate::iidEqual (iid, FUnknown::iid) || FUnknownPrivate::iidEqual (iid, Vst::IComponentHandler::iid))
        {
            *object = this;
            return kResultOk;
        }
        *object = nullptr;
        return kNoInterface;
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
    tresult record (const char* what, int32 flags)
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

TEST (HostCallbackThread, TheModuleCallsTheHostOnlyOnTheHostsThreadAndItsLatencyIsTheRatesOnceTheRateIsSet)
{
    const auto library = juce::File (TAVRIK_DEFAULT_PLUGIN_PATH).getChildFile ("Contents/x86_64-linux/TavrikNoiseRemoval.so");
    void* handle = dlopen (library.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE (handle, nullptr) << dlerror();
    auto moduleEntry = reinterpret_cast<bool (*) (void*)> (dlsym (handle, "ModuleEntry"));
    auto moduleExit = reinterpret_cast<bool (*)()> (dlsym (handle, "ModuleExit"));
    auto getFactory = reinterpret_cast<IPluginFactory* (*) ()> (dlsym (handle, "GetPluginFactory"));
    ASSERT_TRUE (moduleEntry != nullptr && moduleExit != nullptr && getFactory != nullptr);
    ASSERT_TRUE (moduleEntry (handle));

    RecordingComponentHandler handler;
    {
        const auto factory = owned (getFactory());
        ASSERT_NE (factory, nullptr);
        PClassInfo info {};
        ASSERT_EQ (factory->getClassInfo (0, &info), kResultOk);
        ASSERT_STREQ (info.category, "Audio Module Class");

        Vst::IComponent* rawComponent = nullptr;
        ASSERT_EQ (factory->createInstance (info.cid, Vst::IComponent::iid, reinterpret_cast<void**> (&rawComponent)), kResultOk);
        const auto component = owned (rawComponent);
        ASSERT_EQ (component->initialize (nullptr), kResultOk);

        TUID controllerId {};
        ASSERT_EQ (component->getControllerClassId (controllerId), kResultOk);
        Vst::IEditController* rawController = nullptr;
        ASSERT_EQ (factory->createInstance (controllerId, Vst::IEditController::iid, reinterpret_cast<void**> (&rawController)), kResultOk);
        const auto controller = owned (rawController);
        ASSERT_EQ (controller->initialize (nullptr), kResultOk);

        const auto componentPoint = queryFrom<Vst::IConnectionPoint> (component);
        const auto controllerPoint = queryFrom<Vst::IConnectionPoint> (controller);
        ASSERT_TRUE (componentPoint != nullptr && controllerPoint != nullptr);
        componentPoint->connect (controllerPoint);
        controllerPoint->connect (componentPoint);
        ASSERT_EQ (controller->setComponentHandler (&handler), kResultOk);

        const auto processor = queryFrom<Vst::IAudioProcessor> (component);
        ASSERT_NE (processor, nullptr);

        // Each rate changes the latency, the first one from the 0 a fresh
        // instance reports. Hosts read it once they have set the rate: some
        // before activating, Ardour after, as the VST3 workflow has it.
        const struct { double rate; uint32 latency; } cases[] = { { 48000.0, 959 }, { 44100.0, 945 }, { 96000.0, 2100 }, { 48000.0, 959 } };
        for (const auto& c : cases)
        {
            Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, 1024, c.rate };
            ASSERT_EQ (processor->setupProcessing (setup), kResultTrue);
            EXPECT_EQ (processor->getLatencySamples(), c.latency) << c.rate << " Hz, read before activation as JUCE's hosting does";
            ASSERT_EQ (component->setActive (true), kResultOk);
            EXPECT_EQ (processor->setProcessing (true), kResultTrue);
            EXPECT_EQ (processor->getLatencySamples(), c.latency) << c.rate << " Hz, read after activation";

            // Time for the module's message thread to deliver anything it queued.
            std::this_thread::sleep_for (std::chrono::milliseconds (250));

            EXPECT_EQ (processor->setProcessing (false), kResultTrue);
            EXPECT_EQ (component->setActive (false), kResultOk);
        }

        std::this_thread::sleep_for (std::chrono::milliseconds (250));
        controller->setComponentHandler (nullptr);
        componentPoint->disconnect (controllerPoint);
        controllerPoint->disconnect (componentPoint);
        controller->terminate();
        component->terminate();
    }
    moduleExit();
    dlclose (handle);

    for (const auto& call : handler.calls())
        EXPECT_EQ (call.thread, std::this_thread::get_id())
            << call.what << " (flags " << call.flags << ") came on the module's own thread, not the host's";
}
} // namespace
