#pragma once

/** Runs a function under a structured-exception guard where the system has
    one (Windows): a hardware fault inside it (an access violation, an illegal
    instruction, an integer division by zero) returns false instead of taking
    the host down. Elsewhere there is no sound way to recover from such a
    fault, so the call runs as it is and returns true. */
namespace platform
{
bool callGuarded (void (*function) (void*), void* context) noexcept;

/** Whether callGuarded survives a fault on this platform. */
#if defined(_WIN32)
inline constexpr bool guardedCallsRecoverFromFaults = true;
#else
inline constexpr bool guardedCallsRecoverFromFaults = false;
#endif
} // namespace platform
