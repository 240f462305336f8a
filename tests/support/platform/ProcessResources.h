#pragma once

// What a module can leave behind in a Windows host process when it unloads:
// kernel handles and thread-local slots. For the tests and the smoke tool
// that load and unload modules many times.

#include <windows.h>

#include <cstdint>

namespace ProcessResources
{
/** The process's open kernel handles. */
inline DWORD handleCount()
{
    DWORD count = 0;

    if (GetProcessHandleCount (GetCurrentProcess(), &count) && count > 0)
        return count;

    // Wine 8 reports no count; there every open handle still answers
    // GetHandleInformation, and handle values are handed out from the
    // lowest free one, so a walk over the low values finds them all.
    for (uintptr_t value = 4; value < 0x10000; value += 4)
    {
        DWORD flags = 0;
        if (GetHandleInformation (reinterpret_cast<HANDLE> (value), &flags))
            ++count;
    }

    return count;
}

/** The lowest free thread-local slot, which moves up when a module keeps
    one: a process has 1088 of them. */
inline DWORD firstFreeSlot()
{
    const DWORD slot = TlsAlloc();
    TlsFree (slot);
    return slot;
}
} // namespace ProcessResources
