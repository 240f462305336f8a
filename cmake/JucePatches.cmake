# Fixes to Debian's JUCE 7.0.5 for the VST3 module. Each is made at configure
# time from the installed modules: the file is read, its text replaced, and
# written under the build folder, which goes in front of JUCE's own modules for
# the VST3 wrapper only. A file that no longer reads as expected is left as it
# is, with a warning.

set(patched_juce "${CMAKE_BINARY_DIR}/juce_patched")

# tavrik_patch_juce(RESULT FILE WHAT OLD NEW [OLD NEW ...])
# Writes the module file FILE (relative to JUCE's modules folder) under
# patched_juce with each OLD text replaced by its NEW, and sets RESULT to TRUE;
# when an OLD text is missing, warns that WHAT no longer applies and sets
# RESULT to FALSE. Texts go through ARGV one by one: C++ has semicolons, which
# a CMake list would split at.
function(tavrik_patch_juce result file what)
    file(READ "${JUCE_MODULES_DIR}/${file}" text)
    math(EXPR last "${ARGC} - 1")
    foreach(old_index RANGE 3 ${last} 2)
        math(EXPR new_index "${old_index} + 1")
        string(FIND "${text}" "${ARGV${old_index}}" found)
        if(found EQUAL -1 OR new_index GREATER last)
            message(WARNING "${file} has changed; ${what} no longer applies")
            file(REMOVE "${patched_juce}/${file}")
            set(${result} FALSE PARENT_SCOPE)
            return()
        endif()
        string(REPLACE "${ARGV${old_index}}" "${ARGV${new_index}}" text "${text}")
    endforeach()
    file(GENERATE OUTPUT "${patched_juce}/${file}" CONTENT "${text}")
    set(${result} TRUE PARENT_SCOPE)
endfunction()

# tavrik_compile_patched_client(TARGET CLIENT)
# Compiles a copy of the plug-in client's file CLIENT (relative to JUCE's
# modules folder) in TARGET instead of JUCE's own: the copy includes its
# wrapper by a relative path, which then finds the patched one.
function(tavrik_compile_patched_client target client)
    configure_file("${JUCE_MODULES_DIR}/${client}" "${patched_juce}/${client}" COPYONLY)
    set_source_files_properties("${JUCE_MODULES_DIR}/${client}" PROPERTIES HEADER_FILE_ONLY ON)
    target_sources(${target} PRIVATE "${patched_juce}/${client}")
endfunction()

target_include_directories(TavrikNoiseRemoval_VST3 BEFORE PRIVATE "${patched_juce}")

# JUCE 7.0.5's timer thread wakes at least ten times a second whether or not
# a timer is due, and an idle instance's only timer (the parameter tree's)
# runs every half second. Patched, the thread sleeps until its first timer is
# due, or with none until one is started. Starting or resetting a timer
# already notifies the thread; the time it slept is now charged to the timers
# before one is added or reset, so a new timer still counts its whole period
# from its start however long the thread slept. (The loop no longer keeps
# Time::getApproximateMillisecondCounter within 0.1 s: while the editor is
# open its timers run thirty times a second, and nothing else reads it.)
# Every target that compiles juce_events compiles the patched copy instead:
# tavrik_compile_patched_events(TARGET).
tavrik_patch_juce(patched_timer juce_events/timers/juce_Timer.cpp
    "the idle timer thread's fix"
    [=[
        auto lastTime = Time::getMillisecondCounter();
        ReferenceCountedObjectPtr<CallTimersMessage> messageToSend (new CallTimersMessage());

        while (! threadShouldExit())
        {
            auto now = Time::getMillisecondCounter();
            auto elapsed = (int) (now >= lastTime ? (now - lastTime)
                                                  : (std::numeric_limits<uint32>::max() - (lastTime - now)));
            lastTime = now;

            auto timeUntilFirstTimer = getTimeUntilFirstTimer (elapsed);]=] [=[
        ReferenceCountedObjectPtr<CallTimersMessage> messageToSend (new CallTimersMessage());

        while (! threadShouldExit())
        {
            auto timeUntilFirstTimer = getTimeUntilFirstTimer();]=]
    [=[
            // don't wait for too long because running this loop also helps keep the
            // Time::getApproximateMillisecondTimer value stay up-to-date
            wait (jlimit (1, 100, timeUntilFirstTimer));]=] [=[
            wait (timeUntilFirstTimer == noTimers ? -1 : jmax (1, timeUntilFirstTimer));]=]
    [=[
        auto pos = timers.size();

        timers.push_back ({ t, t->timerPeriodMs });]=] [=[
        countDown();
        auto pos = timers.size();

        timers.push_back ({ t, t->timerPeriodMs });]=]
    [=[
        auto lastCountdown = timers[pos].countdownMs;]=] [=[
        countDown();
        auto lastCountdown = timers[pos].countdownMs;]=]
    [=[
    int getTimeUntilFirstTimer (int numMillisecsElapsed)
    {
        const LockType::ScopedLockType sl (lock);

        if (timers.empty())
            return 1000;

        for (auto& t : timers)
            t.countdownMs -= numMillisecsElapsed;

        return timers.front().countdownMs;
    }]=] [=[
    static constexpr int noTimers = std::numeric_limits<int>::max();

    int getTimeUntilFirstTimer()
    {
        const LockType::ScopedLockType sl (lock);
        countDown();
        return timers.empty() ? noTimers : timers.front().countdownMs;
    }

    // With the lock held: charges the time since the last count to every timer.
    void countDown()
    {
        const auto now = Time::getMillisecondCounter();
        const auto elapsed = (int) (now - lastCountTime); // unsigned: right across the counter's wrap
        lastCountTime = now;

        for (auto& t : timers)
            t.countdownMs -= elapsed;
    }]=]
    [=[
    std::vector<TimerCountdown> timers;
]=] [=[
    std::vector<TimerCountdown> timers;
    uint32 lastCountTime = Time::getMillisecondCounter();
]=])
if(patched_timer)
    # The copy of the module's one source file includes its files through the
    # include path, where JUCE's own are, except the timer, which it finds
    # beside itself.
    tavrik_patch_juce(patched_timer juce_events/juce_events.cpp
        "the idle timer thread's fix"
        [=[#include "]=] [=[#include "juce_events/]=]
        [=[#include "juce_events/timers/juce_Timer.cpp"]=] [=[#include "timers/juce_Timer.cpp"]=])
endif()

function(tavrik_compile_patched_events target)
    if(patched_timer)
        set_source_files_properties("${JUCE_MODULES_DIR}/juce_events/juce_events.cpp" PROPERTIES HEADER_FILE_ONLY ON)
        target_sources(${target} PRIVATE "${patched_juce}/juce_events/juce_events.cpp")
    endif()
endfunction()

tavrik_compile_patched_events(TavrikNoiseRemoval)

# JUCE 7.0.5's plug-in clients ask windows.h for Windows 2000's interfaces.
# The Windows module's C++ runtime (GCC 14's win32 thread model) builds
# std::condition_variable on Windows' own condition variables, which came with
# Vista, and declares it only for a Vista target or later; JUCE's headers,
# which the client includes next, use it. Windows 7 is the oldest that JUCE 7
# runs on.
if(WIN32)
    tavrik_patch_juce(patched_windows_version juce_audio_plugin_client/utility/juce_IncludeSystemHeaders.h
        "the Windows version the plug-in client asks for"
        " #define _WIN32_WINNT 0x500" " #define _WIN32_WINNT 0x0601")
endif()

# JUCE 7.0.5's VST3 client copies a channel mapping, std::vector and all, for
# every input bus of every block: an allocation on the audio thread. A
# reference does the same job.
tavrik_patch_juce(patched juce_audio_processors/format_types/juce_VST3Common.h
    "the audio-thread allocation fix"
    "const auto mapping = map[busIndex];" "const auto& mapping = map[busIndex];")

# Until a host attaches the editor to its run loop, the module's JUCE runs its
# own message thread, and JUCE 7.0.5's polls every millisecond: an idle
# instance cost its host about 900 wake-ups a second and 1.5 to 2.5 % of a
# core. Patched, the thread sleeps in poll() on the descriptors JUCE's event
# loop watches (its message queue, the X connection) and on a wake-up
# descriptor of its own, which a request to stop and a change to that set of
# descriptors signal.
tavrik_patch_juce(patched juce_audio_plugin_client/utility/juce_LinuxMessageThread.h
    "the idle message thread's fix"
    [=[
namespace juce
{

// Implemented in juce_linux_Messaging.cpp]=] [=[
#include <juce_events/native/juce_linux_EventLoopInternal.h>
#include <poll.h>
#include <sys/eventfd.h>

namespace juce
{

// Implemented in juce_linux_Messaging.cpp]=]
    [=[
class MessageThread : public Thread
{
public:
    MessageThread() : Thread ("JUCE Plugin Message Thread")
    {
        start();
    }

    ~MessageThread() override
    {
        MessageManager::getInstance()->stopDispatchLoop();
        stop();
    }]=] [=[
class MessageThread : public Thread,
                      private LinuxEventLoopInternal::Listener
{
public:
    MessageThread() : Thread ("JUCE Plugin Message Thread")
    {
        LinuxEventLoopInternal::registerLinuxEventLoopListener (*this);
        start();
    }

    ~MessageThread() override
    {
        MessageManager::getInstance()->stopDispatchLoop();
        stop();
        LinuxEventLoopInternal::deregisterLinuxEventLoopListener (*this);
        ::close (wakeUpFd);
    }]=]
    [=[
        signalThreadShouldExit();
        stopThread (-1);]=] [=[
        signalThreadShouldExit();
        wakeUp();
        stopThread (-1);]=]
    [=[
            if (! dispatchNextMessageOnSystemQueue (true))
                Thread::sleep (1);
        }
    }

private:]=] [=[
            if (! dispatchNextMessageOnSystemQueue (true))
                sleepUntilNextEvent();
        }
    }

private:
    void sleepUntilNextEvent()
    {
        std::vector<pollfd> fds { { wakeUpFd, POLLIN, 0 } };

        for (auto fd : LinuxEventLoopInternal::getRegisteredFds())
            fds.push_back ({ fd, POLLIN, 0 });

        // Without a wake-up descriptor (a host at its limit of open files) a
        // request to stop would never be seen: look for one every 10 ms then.
        const int timeoutMs = wakeUpFd >= 0 ? -1 : 10;

        if (poll (fds.data(), (nfds_t) fds.size(), timeoutMs) > 0 && fds.front().revents != 0)
        {
            uint64_t count;
            [[maybe_unused]] auto numBytes = read (wakeUpFd, &count, sizeof (count));
        }
    }

    void wakeUp()
    {
        const uint64_t one = 1;
        [[maybe_unused]] auto numBytes = write (wakeUpFd, &one, sizeof (one));
    }

    void fdCallbacksChanged() override  { wakeUp(); }

    const int wakeUpFd = eventfd (0, EFD_CLOEXEC | EFD_NONBLOCK);]=])

# The wrapper includes the thread's header by a path relative to itself, which
# only a copy of the wrapper can turn to the patched one: the copy finds its
# module headers through the include path, where the patched folder comes
# first, and no longer includes the event loop's internals a second time.
#
# The copy also reports the latency the way a host asks for it. JUCE 7.0.5
# prepares the processor only in setActive, so a host that reads the latency
# between setupProcessing and setActive (JUCE's own hosting does) finds the
# previous rate's, and the wrapper then reports the change with a
# restartComponent call queued for the message thread. In a host that offers
# no run loop (Ardour 7's headless session tool, any host with no editor open)
# that thread is the module's own: the call reaches the host on a thread it
# never expects, and Ardour answers it by deactivating and activating the
# plug-in from there, whatever its own threads are doing with it. Patched,
# setupProcessing on an inactive plug-in prepares it, so the latency is the
# new rate's as soon as the host has set the rate; and a latency settled
# inside setupProcessing or setActive is not echoed back, since the host reads
# it after those calls, as the VST3 workflow has it. Changes at any other time
# are still reported as before.
#
# And the copy plays a block longer than the host prepared the plug-in for in
# pieces of the prepared length. JUCE 7.0.5 copies every block through scratch
# buffers of that length, and a longer block, which hosts send now and then
# against the rules, wrote past them.
if(patched)
    tavrik_patch_juce(patched juce_audio_plugin_client/VST3/juce_VST3_Wrapper.cpp
        "the idle message thread's fix and the latency report's"
        [=[#include "../utility/]=] [=[#include "juce_audio_plugin_client/utility/]=]
        [=[ #include "juce_events/native/juce_linux_EventLoopInternal.h"
]=] ""
        [=[        if (inSetupProcessing)
            flags &= Vst::kLatencyChanged;
]=]
        [=[        if (inSetupProcessing)
            flags = 0;

        if (inSetActive)
            flags &= ~Vst::kLatencyChanged;
]=]
        [=[                      inSetupProcessing { false };]=]
        [=[                      inSetupProcessing { false },
                      inSetActive { false };]=]
        [=[            preparePlugin (sampleRate, bufferSize, CallPrepareToPlay::yes);]=]
        [=[            auto* controller = juceVST3EditController.get();
            if (controller != nullptr)
                controller->inSetActive = true;
            const ScopeGuard activated { [controller] { if (controller != nullptr) controller->inSetActive = false; } };

            preparePlugin (sampleRate, bufferSize, CallPrepareToPlay::yes);]=]
        [=[        preparePlugin (processSetup.sampleRate, processSetup.maxSamplesPerBlock, CallPrepareToPlay::no);]=]
        [=[        preparePlugin (processSetup.sampleRate, processSetup.maxSamplesPerBlock,
                       active ? CallPrepareToPlay::no : CallPrepareToPlay::yes);]=]
        [=[            if      (processSetup.symbolicSampleSize == Vst::kSample32) processAudio<float>  (data);
            else if (processSetup.symbolicSampleSize == Vst::kSample64) processAudio<double> (data);]=]
        [=[            if      (processSetup.symbolicSampleSize == Vst::kSample32) processAudioInPieces<float>  (data);
            else if (processSetup.symbolicSampleSize == Vst::kSample64) processAudioInPieces<double> (data);]=]
        [=[    //==============================================================================
    template <typename FloatType>
    void processAudio (Vst::ProcessData& data)]=]
        [=[    //==============================================================================
    template <typename FloatType>
    void processAudioInPieces (Vst::ProcessData& data)
    {
        if (data.numSamples < 0)
            return;

        if (data.numSamples <= preparedBlockSize)
        {
            processAudio<FloatType> (data);
            return;
        }

        auto piece = data;
        std::array<std::pair<Vst::AudioBusBuffers*, int32>, 2> directions { { { data.inputs, data.numInputs }, { data.outputs, data.numOutputs } } };
        std::array<std::pair<std::vector<Vst::AudioBusBuffers>*, std::vector<FloatType*>*>, 2> storage { { { &pieceInputs, &pieceChannels<FloatType> (true) },
                                                                                                          { &pieceOutputs, &pieceChannels<FloatType> (false) } } };
        bool fits = preparedBlockSize > 0;

        for (size_t d = 0; d < 2 && fits; ++d)
        {
            auto [buses, numBuses] = directions[d];
            fits = numBuses <= (int32) storage[d].first->size();
            for (int32 b = 0, channels = 0; fits && b < numBuses; channels += buses[b++].numChannels)
                fits = buses[b].numChannels >= 0 && buses[b].numChannels <= (int) storage[d].second->size() - channels;
        }

        if (! fits)
        {
            for (int32 b = 0; data.outputs != nullptr && b < data.numOutputs; ++b)
                if (auto** channels = getAudioBusPointer (detail::Tag<FloatType>{}, data.outputs[b]))
                    for (int32 c = 0; c < data.outputs[b].numChannels; ++c)
                        if (channels[c] != nullptr)
                            FloatVectorOperations::clear (channels[c], data.numSamples);
            return;
        }

        for (juce::int64 offset = 0; offset < data.numSamples; offset += preparedBlockSize)
        {
            piece.numSamples = (int32) jmin ((juce::int64) preparedBlockSize, data.numSamples - offset);

            for (size_t d = 0; d < 2; ++d)
            {
                auto [buses, numBuses] = directions[d];
                auto& pieceBuses = *storage[d].first;
                auto& pointers = *storage[d].second;

                for (int32 b = 0, first = 0; b < numBuses; first += buses[b++].numChannels)
                {
                    pieceBuses[(size_t) b] = buses[b];
                    auto** channels = getAudioBusPointer (detail::Tag<FloatType>{}, buses[b]);
                    if (channels == nullptr)
                        continue;

                    for (int32 c = 0; c < buses[b].numChannels; ++c)
                        pointers[(size_t) (first + c)] = channels[c] != nullptr ? channels[c] + offset : nullptr;

                    getAudioBusPointer (detail::Tag<FloatType>{}, pieceBuses[(size_t) b]) = pointers.data() + first;
                }
            }

            piece.inputs = piecesOrNull (data.inputs, pieceInputs);
            piece.outputs = piecesOrNull (data.outputs, pieceOutputs);
            processAudio<FloatType> (piece);
        }
    }

    static Vst::AudioBusBuffers* piecesOrNull (Vst::AudioBusBuffers* original, std::vector<Vst::AudioBusBuffers>& pieces)
    {
        return original != nullptr ? pieces.data() : nullptr;
    }

    template <typename FloatType>
    std::vector<FloatType*>& pieceChannels (bool isInput)
    {
        if constexpr (std::is_same_v<FloatType, float>)
            return isInput ? pieceInputChannels32 : pieceOutputChannels32;
        else
            return isInput ? pieceInputChannels64 : pieceOutputChannels64;
    }

    //==============================================================================
    template <typename FloatType>
    void processAudio (Vst::ProcessData& data)]=]
        [=[        bufferMapper.prepare (bufferSize);]=]
        [=[        bufferMapper.prepare (bufferSize);

        // What a block longer than this is played through, in pieces; a host
        // with more buses or channels than the plug-in declares gets silence.
        preparedBlockSize = bufferSize;
        const auto buses = (size_t) jmax (8, p.getBusCount (true), p.getBusCount (false));
        const auto channels = (size_t) jmax (32, p.getTotalNumInputChannels(), p.getTotalNumOutputChannels());
        pieceInputs.resize (buses);
        pieceOutputs.resize (buses);
        pieceInputChannels32.resize (channels);
        pieceOutputChannels32.resize (channels);
        pieceInputChannels64.resize (channels);
        pieceOutputChannels64.resize (channels);]=]
        [=[    ClientBufferMapper bufferMapper;]=]
        [=[    ClientBufferMapper bufferMapper;
    int preparedBlockSize = 0;
    std::vector<Vst::AudioBusBuffers> pieceInputs, pieceOutputs;
    std::vector<float*> pieceInputChannels32, pieceOutputChannels32;
    std::vector<double*> pieceInputChannels64, pieceOutputChannels64;]=])
endif()
if(patched)
    tavrik_compile_patched_client(TavrikNoiseRemoval_VST3 juce_audio_plugin_client/juce_audio_plugin_client_VST3.cpp)
endif()
