#include "GuardedCall.h"

#if defined(_WIN32)
 #include <windows.h>
#endif

namespace platform
{
#if defined(_WIN32) && defined(_MSC_VER)

bool callGuarded (void (*function) (void*), void* context) noexcept
{
    __try
    {
        function (context);
        return true;
    }
    __except (EXCEPTION_EXECUTE_HANDLER)
    {
        return false;
    }
}

long guardedCallSlot() noexcept
{
    return -1;
}

#elif defined(_WIN32)

// GCC has no __try/__except. The closest sound equivalent: a vectored
// exception handler sees the fault on the faulting thread, and when that
// thread is inside a guarded call it lets the system resume the thread in a
// small function that jumps back to the guard. Returning to the dispatcher
// (rather than jumping out of the handler) leaves the system's exception
// bookkeeping intact. Two differences from __except: the handler runs before
// any frame-based handler inside the call, and only hardware faults are
// taken, so C++ exceptions thrown and caught inside the call pass untouched.
// Frames between the fault and the guard are abandoned, as they are for an
// asynchronous exception under __except.
namespace
{
struct GuardFrame
{
    void* jump[5]; // __builtin_setjmp's buffer
};

// The thread-local slot that points at the innermost guard of each thread;
// set before the handler is registered, which reads it.
DWORD guardSlot = TLS_OUT_OF_INDEXES;

bool isHardwareFault (DWORD code) noexcept
{
    switch (code)
    {
        case EXCEPTION_ACCESS_VIOLATION:
        case EXCEPTION_IN_PAGE_ERROR:
        case EXCEPTION_ILLEGAL_INSTRUCTION:
        case EXCEPTION_PRIV_INSTRUCTION:
        case EXCEPTION_INT_DIVIDE_BY_ZERO:
        case EXCEPTION_INT_OVERFLOW:
        case EXCEPTION_ARRAY_BOUNDS_EXCEEDED:
        case EXCEPTION_DATATYPE_MISALIGNMENT:
            return true;
        default:
            // Stack overflow included: there is no stack left to recover on.
            return false;
    }
}

[[noreturn]] __attribute__ ((noinline)) void resumeAtGuard (GuardFrame* frame) noexcept
{
    __builtin_longjmp (frame->jump, 1);
}

LONG CALLBACK onException (EXCEPTION_POINTERS* info) noexcept
{
    // Every exception of every thread of the host passes here, and
    // TlsGetValue clears the thread's last error: code that raises and
    // handles its own exceptions must find its error code as it left it.
    const DWORD lastError = GetLastError();
    auto* frame = static_cast<GuardFrame*> (TlsGetValue (guardSlot));
    SetLastError (lastError);

    if (frame == nullptr || ! isHardwareFault (info->ExceptionRecord->ExceptionCode))
        return EXCEPTION_CONTINUE_SEARCH;

    // Resume as if the faulting code had called resumeAtGuard (frame): below
    // its stack, 16-byte aligned before the return-address slot, with room for
    // the callee's 32-byte home area.
    auto* registers = info->ContextRecord;
    registers->Rsp = ((registers->Rsp - 256) & ~(DWORD64) 15) - 8;
    registers->Rip = (DWORD64) &resumeAtGuard;
    registers->Rcx = (DWORD64) frame;
    return EXCEPTION_CONTINUE_EXECUTION;
}

// Taken once, and given back when the module unloads: a handler left behind
// would point into unmapped code, and a host that loads and unloads plug-ins
// all day would run out of thread-local slots.
struct HandlerRegistration
{
    HandlerRegistration() noexcept
    {
        guardSlot = TlsAlloc();
        if (guardSlot != TLS_OUT_OF_INDEXES)
            handle = AddVectoredExceptionHandler (1, onException);
    }

    ~HandlerRegistration()
    {
        if (handle != nullptr)
            RemoveVectoredExceptionHandler (handle);

        if (guardSlot != TLS_OUT_OF_INDEXES)
            TlsFree (guardSlot);

        guardSlot = TLS_OUT_OF_INDEXES;
    }

    void* handle = nullptr;
};
} // namespace

bool callGuarded (void (*function) (void*), void* context) noexcept
{
    static const HandlerRegistration registration;
    const DWORD slot = guardSlot;

    if (registration.handle == nullptr)
    {
        function (context);
        return true;
    }

    GuardFrame frame;
    void* const outer = TlsGetValue (slot); // guarded calls may nest

    if (__builtin_setjmp (frame.jump) == 0)
    {
        TlsSetValue (slot, &frame);
        function (context);
        TlsSetValue (slot, outer);
        return true;
    }

    TlsSetValue (slot, outer);
    return false;
}

long guardedCallSlot() noexcept
{
    return guardSlot == TLS_OUT_OF_INDEXES ? -1 : (long) guardSlot;
}

#else

bool callGuarded (void (*function) (void*), void* context) noexcept
{
    // POSIX signals cannot be resumed from safely.
    function (context);
    return true;
}

long guardedCallSlot() noexcept
{
    return -1;
}

#endif
} // namespace platform
