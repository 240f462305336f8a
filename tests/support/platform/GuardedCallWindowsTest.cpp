// What the guarded call leaves behind in a Windows host process: nothing that
// the host's own threads or a later module can notice.

#include "support/platform/GuardedCall.h"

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

bool isFreeSlot (DWORD wanted)
{
    std::vector<DWORD> taken;
    bool found = false;

    for (DWORD slot = TlsAlloc(); slot != TLS_OUT_OF_INDEXES; slot = TlsAlloc())
    {
        taken.push_back (slot);
        if (slot >= wanted)
        {
            found = slot == wanted;
            break;
        }
    }

    for (const auto slot : taken)
        TlsFree (slot);

    return found;
}
} // namespace

TEST (GuardedCallOnWindows, ExceptionsOfTheHostKeepTheirThreadsLastError)
{
    int calls = 0;
    platform::callGuarded ([] (void* c) { ++*static_cast<int*> (c); }, &calls); // the handler is in place
    ASSERT_EQ (calls, 1);

    EXPECT_EQ (lastErrorAfterOwnException (1234), 1234u);
}

// Loaded, used and unloaded as a host does with a plug-in: the module gives
// back the thread-local slot its guarded calls took, and its exception
// handler, which would otherwise point into unmapped code the next time any
// thread raises an exception. (The MinGW thread runtime linked into the
// module takes a slot of its own, which it never gives back: not ours to fix.)
TEST (GuardedCallOnWindows, UnloadingTheModuleGivesBackItsSlotAndHandler)
{
    for (int round = 0; round < 3; ++round)
    {
        HMODULE module = LoadLibraryA (TAVRIK_GUARD_PROBE);
        ASSERT_NE (module, nullptr) << GetLastError();
        using Probe = bool (*)();
        using Slot = long (*)();
        auto probe = reinterpret_cast<Probe> (reinterpret_cast<void*> (GetProcAddress (module, "tavrikProbeGuardedFault")));
        auto slotOf = reinterpret_cast<Slot> (reinterpret_cast<void*> (GetProcAddress (module, "tavrikProbeGuardSlot")));
        ASSERT_TRUE (probe != nullptr && slotOf != nullptr);

        EXPECT_FALSE (probe()) << "the fault inside the module's guarded call is caught";
        const long guardSlot = slotOf();
        ASSERT_GE (guardSlot, 0);
        EXPECT_FALSE (isFreeSlot ((DWORD) guardSlot)) << "the module holds its slot while loaded";
        ASSERT_TRUE (FreeLibrary (module));
        ASSERT_EQ (GetModuleHandleA (TAVRIK_GUARD_PROBE), nullptr);

        EXPECT_TRUE (isFreeSlot ((DWORD) guardSlot)) << "round " << round;
        EXPECT_EQ (lastErrorAfterOwnException (77), 77u) << "no handler left behind in unmapped code";
    }
}
