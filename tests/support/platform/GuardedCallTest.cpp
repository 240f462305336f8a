#include "common/CapturedTrace.h"
#include "support/platform/GuardedCall.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace
{
void writeThroughNull (void* context)
{
    *static_cast<volatile int*> (context) = 1;
}

void divideByZero (void* context)
{
    const volatile int zero = *static_cast<int*> (context);
    volatile int quotient = 7 / zero;
    (void) quotient;
}

void count (void* context)
{
    ++*static_cast<int*> (context);
}

// A fault in an inner guarded call is the inner call's: the outer one goes on.
void faultInsideANestedCall (void* context)
{
    auto* innerResult = static_cast<int*> (context);
    *innerResult = platform::callGuarded (writeThroughNull, nullptr) ? 1 : 0;
    innerResult[1] = 1; // reached after the inner fault
}

void throwAndCatch (void* context)
{
    try
    {
        throw std::runtime_error ("handled inside");
    }
    catch (const std::runtime_error&)
    {
        *static_cast<int*> (context) = 1;
    }
}

#if defined(__clang__)
 #pragma clang diagnostic ignored "-Wformat-security"
#endif

void traceThroughVariableFormat (const char* format, const char* argument)
{
    dbgprintf_ (1, "kvl", "Mod", "f", format, argument);
}
} // namespace

TEST (GuardedCall, RunsTheFunctionAndReportsCompletion)
{
    int calls = 0;
    EXPECT_TRUE (platform::callGuarded (count, &calls));
    EXPECT_EQ (calls, 1);
}

TEST (GuardedCall, CppExceptionsHandledInsideTheCallAreLeftAlone)
{
    int caught = 0;
    EXPECT_TRUE (platform::callGuarded (throwAndCatch, &caught));
    EXPECT_EQ (caught, 1);
}

TEST (GuardedCall, HardwareFaultsReturnFalseAndLaterCallsStillWork)
{
    if (! platform::guardedCallsRecoverFromFaults)
        GTEST_SKIP() << "no recovery from hardware faults on this platform";

    int zero = 0;
    EXPECT_FALSE (platform::callGuarded (writeThroughNull, nullptr));
    EXPECT_FALSE (platform::callGuarded (divideByZero, &zero));
    EXPECT_FALSE (platform::callGuarded (writeThroughNull, nullptr));

    int calls = 0;
    EXPECT_TRUE (platform::callGuarded (count, &calls));
    EXPECT_EQ (calls, 1);

    int nested[2] = { -1, 0 };
    EXPECT_TRUE (platform::callGuarded (faultInsideANestedCall, nested));
    EXPECT_EQ (nested[0], 0);
    EXPECT_EQ (nested[1], 1);
}

TEST (GuardedCall, ATraceWhoseArgumentsFaultGivesTheInvalidFormatWarning)
{
    if (! platform::guardedCallsRecoverFromFaults)
        GTEST_SKIP() << "no recovery from hardware faults on this platform";

    const CapturedTrace captured;
    traceThroughVariableFormat ("name %s", reinterpret_cast<const char*> (16));
    traceThroughVariableFormat ("fine %s", "after");

    ASSERT_EQ (captured.lines().size(), 2u);
    EXPECT_EQ (captured.lines()[0], "KVL WARNING dbgprintf_() - invalid format string: name %s\n");
    EXPECT_NE (captured.lines()[1].find ("fine after"), std::string::npos);
}
