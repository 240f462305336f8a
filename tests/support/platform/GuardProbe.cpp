// A module that uses guarded calls, for the tests to load and unload the way
// a host loads and unloads the plug-in.

#include "support/platform/GuardedCall.h"

extern "C" __declspec (dllexport) bool tavrikProbeGuardedFault()
{
    return platform::callGuarded ([] (void*) { *static_cast<volatile int*> (nullptr) = 1; }, nullptr);
}
