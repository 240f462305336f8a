// thread_local objects' destructors at a thread's end, in a program linked as
// the plug-in is (their list the C runtime's, the emulated thread-local
// storage's destructors through ThreadLocalKeys.cpp).

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <utility>

namespace
{
// Variables of their own, numbered by the emulated storage in the order a
// program first uses them; a thread's array holds its first one's number and
// 32 more.
template <int>
thread_local int filler = 0;

template <int... n>
void useFillers (std::integer_sequence<int, n...>)
{
    ((filler<n> = 1), ...);
}

std::atomic<int> holdersDestroyed { 0 };

struct Holder
{
    ~Holder()
    {
        filler<39> = 2; // the thread's first use of a variable past its array
        ++holdersDestroyed;
    }
};

Holder& holder()
{
    thread_local Holder h;
    return h;
}

thread_local std::string order;

struct Named
{
    char name;
    ~Named() { order += name; }
};

void madeLast()
{
    thread_local Named c { 'C' };
}

struct MakesOneAsItGoes
{
    ~MakesOneAsItGoes()
    {
        order += 'M';
        madeLast();
    }
};
} // namespace

// A destructor that is a thread's first use of a further variable grows the
// thread's storage (realloc) while the thread ends: the storage freed after
// it is the grown one. (The old array was freed a second time, and Wine
// reported a page fault.)
TEST (ThreadLocalObjectsOnWindows, ADestructorMayGrowTheThreadsStorage)
{
    holder(); // numbered first, so the holder's thread's array stops short of filler<39>
    useFillers (std::make_integer_sequence<int, 40>());
    holdersDestroyed = 0;

    for (int i = 0; i < 20; ++i)
        std::thread ([] { holder(); }).join();

    EXPECT_EQ (holdersDestroyed, 20);
}

// An object made while another is destroyed is destroyed before the older
// ones, last made first, as C++ has it (libstdc++'s own list ran it last).
TEST (ThreadLocalObjectsOnWindows, OneMadeDuringAnothersDestructionGoesNext)
{
    std::string seen;

    std::thread ([&seen]
    {
        // Made first and second, so destroyed last: the string, and what
        // reads it once every other object has gone.
        order.clear();

        struct Report
        {
            std::string* to;
            ~Report() { *to = order; }
        };

        thread_local Report report { &seen };
        thread_local Named a { 'A' };
        thread_local MakesOneAsItGoes m;
        (void) report;
        (void) a;
        (void) m;
    }).join();

    EXPECT_EQ (seen, "MCA");
}
