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

#elif defined(_WIN32)

// GCC has no __try/__except, but it emits the same frame-based unwind data
// that MSVC does, and an assembly function may name a handler of its own in
// it. guardedFrame below is such a function: it calls the guarded function,
// and its handler (onFaultInGuardedFrame) is what MSVC's __except filter and
// the C runtime's __C_specific_handler are for a __try block. Windows calls
// it only for an exception raised on this thread while this frame is on the
// stack (it walks the faulting thread's frames, innermost first, and frames
// inside the call see the fault before ours does), never for another thread's
// and never once the call has returned: nothing is registered for the
// process, and nothing is left to remove when the module unloads.
//
// On a hardware fault the handler unwinds to the frame with RtlUnwindEx, the
// documented way a frame handler takes an exception: every frame in between
// is unwound by its own unwind data (GCC's C++ frames run no cleanup for a
// fault, which they do not take for a C++ exception, as MSVC's /EHsc code does
// not under __except), the non-volatile registers are restored to what they
// were in the guard, and execution continues at the guard's fault exit, which
// returns false. C++ exceptions and every other code pass by untouched.
//
// What that asks of the guarded code, which today is the trace formatter and
// the C runtime's printf: every frame between a fault and the guard has
// unwind data (Windows cannot walk past one that has none, and the fault
// then goes to the host), and no C++ exception is under way inside the call
// when it faults (the C++ runtime's record of it would be left behind).
extern "C" bool tavrikGuardedFrame (void (*function) (void*), void* context);

extern "C" EXCEPTION_DISPOSITION tavrikOnFaultInGuardedFrame (EXCEPTION_RECORD*, void*, CONTEXT*, DISPATCHER_CONTEXT*);

// rcx: the function, rdx: its context. The frame is 40 bytes: the callee's
// 32-byte home area, and 8 to keep the stack 16-byte aligned at the call.
// The instruction after the call is not the epilogue, so Windows never takes
// the return address for one while it unwinds through this frame.
asm (R"(
    .text
    .p2align 4
    .globl tavrikGuardedFrame
    .def tavrikGuardedFrame; .scl 2; .type 32; .endef
    .seh_proc tavrikGuardedFrame
tavrikGuardedFrame:
    subq $40, %rsp
    .seh_stackalloc 40
    .seh_endprologue
    movq %rcx, %rax
    movq %rdx, %rcx
    callq *%rax
    movl $1, %eax
    addq $40, %rsp
    ret
    .globl tavrikGuardedFrameFaultExit
tavrikGuardedFrameFaultExit:
    xorl %eax, %eax
    addq $40, %rsp
    ret
    .seh_handler tavrikOnFaultInGuardedFrame, @except
    .seh_endproc
)");

extern "C" char tavrikGuardedFrameFaultExit[];

namespace
{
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
} // namespace

extern "C" EXCEPTION_DISPOSITION tavrikOnFaultInGuardedFrame (EXCEPTION_RECORD* record,
                                                              void* establisherFrame,
                                                              CONTEXT* context,
                                                              DISPATCHER_CONTEXT* dispatcher)
{
    // Called again while some handler unwinds through the frame (ours, or an
    // outer one taking a C++ exception): nothing to do but let it pass.
    if ((record->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND)) != 0
        || ! isHardwareFault (record->ExceptionCode))
        return ExceptionContinueSearch;

    RtlUnwindEx (establisherFrame, tavrikGuardedFrameFaultExit, record, nullptr, context, dispatcher->HistoryTable);
    return ExceptionContinueSearch; // not reached: RtlUnwindEx resumes at the exit
}

bool callGuarded (void (*function) (void*), void* context) noexcept
{
    return tavrikGuardedFrame (function, context);
}

#else

bool callGuarded (void (*function) (void*), void* context) noexcept
{
    // POSIX signals cannot be resumed from safely.
    function (context);
    return true;
}

#endif
} // namespace platform
