#pragma once

// A host's busy threads, for the tests and the smoke tool that load and
// unload modules while exceptions fly: three threads raise exceptions until
// the object is destroyed (OutputDebugString raises one, so does every C++
// throw, and the third raises one of the host's own, which the host's own
// vectored handler resumes; that handler stays in place throughout).

#include <windows.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

class HostExceptionRaisers
{
public:
    static constexpr DWORD hostsOwnException = 0xE0484F53;

    HostExceptionRaisers()
        : handler (AddVectoredExceptionHandler (0, resumeHostsOwnException))
    {
        threads.emplace_back ([this] { while (! stop) { OutputDebugStringA ("host thread\n"); ++raised; } });
        threads.emplace_back ([this]
        {
            while (! stop)
            {
                try { throw std::runtime_error ("host thread"); }
                catch (const std::exception&) { ++raised; }
            }
        });
        threads.emplace_back ([this] { while (! stop) { RaiseException (hostsOwnException, 0, 0, nullptr); ++raised; } });
    }

    ~HostExceptionRaisers()
    {
        stop = true;
        for (auto& t : threads)
            t.join();
        RemoveVectoredExceptionHandler (handler);
    }

    long raisedSoFar() const { return raised.load(); }

private:
    static LONG CALLBACK resumeHostsOwnException (EXCEPTION_POINTERS* info)
    {
        return info->ExceptionRecord->ExceptionCode == hostsOwnException ? EXCEPTION_CONTINUE_EXECUTION
                                                                         : EXCEPTION_CONTINUE_SEARCH;
    }

    std::atomic<bool> stop { false };
    std::atomic<long> raised { 0 };
    void* handler;
    std::vector<std::thread> threads;
};
