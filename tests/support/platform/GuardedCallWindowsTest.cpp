// What the guarded call leaves behind in a Windows host process: nothing that
// the host's own threads or a later module can notice.

#include "support/platform/GuardedCall.h"
#include "support/platform/HostExceptionRaisers.h"

#include <gtest/gtest.h>

#include <vector>
#include <windows.h>

namespace
{
constexpr DWORD ownException = 0xE0000001;

LONG CALLBACK resumeOwnException (EXCEPTION_POINTERS* info)
{
    return info->ExceptionRecord->ExceptionCode == ownException ? EXCEPTION_CONTINUE_EXECUTION : EXCEPTION_CONTINUE_SEARCH;
}

/** Raises the host's own exception, handled by the host's own handler, and
    returns the last error the raising thread finds afterwards. */
DWORD lastErrorAfterOwnException (DWORD errorBefore)
{
    auto* handler = AddVectoredExceptionHandler (0, resumeOwnException);
    SetLastError (errorBefore);
    RaiseException (ownException, 0, 0, nullptr);
    const DWORD after = GetLastError();
    RemoveVectoredExceptionHandler (handler);
    return after;
}

using Probe = bool (*)();

Probe guardedFaultIn (HMODULE module)
{
    return reinterpret_cast<Probe> (reinterpret_cast<void*> (GetProcAddress (module, "tavrikProbeGuardedFault")));
}
} // namespace

TEST (GuardedCallOnWindows, ExceptionsOfTheHostKeepTheirThreadsLastError)
{
    int calls = 0;
    platform::callGuarded ([] (void* c) { ++*static_cast<int*> (c); }, &calls); // the handler is in place
    ASSERT_EQ (calls, 1);

    EXPECT_EQ (lastErrorAfterOwnException (1234), 1234u);
}

// A module loaded, used and unloaded as a plug-in scan does, 1,000 times,
// while three host threads raise exceptions: nothing of the module may stay
// in the path of those exceptions. (A vectored exception handler, ours or
// winpthreads', is called for every exception of every thread, and removing
// it does not wait for a call already under way: such a module crashed the
// host in unmapped code within 1,500 cycles.) The third thread's exceptions
// are resumed by a handler of the host's own, which it keeps throughout.
TEST (GuardedCallOnWindows, UnloadingWhileTheHostRaisesExceptionsLeavesNothingBehind)
{
    {
        HostExceptionRaisers raisers;

        for (int round = 0; round < 1000; ++round)
        {
            HMODULE module = LoadLibraryA (TAVRIK_GUARD_PROBE);
            ASSERT_NE (module, nullptr) << GetLastError();
            auto probe = guardedFaultIn (module);
            ASSERT_NE (probe, nullptr);
            ASSERT_FALSE (probe()) << "the fault inside the module's guarded call is caught, round " << round;
            ASSERT_TRUE (FreeLibrary (module));
            ASSERT_EQ (GetModuleHandleA (TAVRIK_GUARD_PROBE), nullptr);
        }

        EXPECT_GT (raisers.raisedSoFar(), 1000) << "the host's threads raised exceptions throughout";
    }
    EXPECT_EQ (lastErrorAfterOwnException (77), 77u);
}
