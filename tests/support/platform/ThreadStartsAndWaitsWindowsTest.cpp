// Threads, condition variables and sleeps on Windows' own primitives, in a
// program linked as the plug-in is: they keep what libstdc++ and JUCE rely on
// from pthreads.

#include <gtest/gtest.h>
#include <pthread.h>
#include <windows.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Far longer than any hand-over takes: a wait that runs out has missed its
// wake, and fails instead of hanging.
constexpr auto patience = std::chrono::seconds (5);

/** Waits on CONDITION until READY holds; false if a wait ran out first. */
template <typename Ready>
bool wokenUntil (std::condition_variable& condition, std::unique_lock<std::mutex>& lock, Ready ready)
{
    while (! ready())
        if (condition.wait_for (lock, patience) == std::cv_status::timeout)
            return false;

    return true;
}

timespec systemTimeIn (milliseconds fromNow)
{
    timespec now {};
    clock_gettime (CLOCK_REALTIME, &now);
    const long long nanoseconds = (static_cast<long long> (now.tv_sec) * 1000 + fromNow.count()) * 1000000 + now.tv_nsec;
    return { static_cast<time_t> (nanoseconds / 1000000000), static_cast<long> (nanoseconds % 1000000000) };
}
} // namespace

// Two threads hand a turn back and forth many times, and one notify_all wakes
// every waiter: a wake lost between a waiter's check and its sleep stalls
// the hand-over.
TEST (ThreadStartsAndWaitsOnWindows, WakesReachEveryWaiterThatSawTheOldState)
{
    std::mutex mutex;
    std::condition_variable turnChanged;
    int turn = 0;
    constexpr int handOvers = 20000;
    bool stalled = false;

    auto player = [&] (int me)
    {
        for (int i = 0; i < handOvers / 2; ++i)
        {
            std::unique_lock<std::mutex> lock (mutex);

            if (! wokenUntil (turnChanged, lock, [&] { return turn % 2 == me; }))
            {
                stalled = true;
                return;
            }

            ++turn;
            turnChanged.notify_one();
        }
    };

    std::thread other (player, 1);
    player (0);
    other.join();
    EXPECT_FALSE (stalled);
    EXPECT_EQ (turn, handOvers);

    std::condition_variable started;
    bool go = false;
    int waiting = 0, woken = 0;
    std::vector<std::thread> waiters;

    for (int i = 0; i < 8; ++i)
        waiters.emplace_back ([&]
        {
            std::unique_lock<std::mutex> lock (mutex);
            ++waiting;
            started.notify_all();

            if (wokenUntil (turnChanged, lock, [&] { return go; }))
                ++woken;
        });

    {
        std::unique_lock<std::mutex> lock (mutex);
        ASSERT_TRUE (wokenUntil (started, lock, [&] { return waiting == 8; }));
        go = true;
    }

    turnChanged.notify_all();

    for (auto& waiter : waiters)
        waiter.join();

    EXPECT_EQ (woken, 8);
}

// A timed wait or a sleep never ends before its time; a deadline already past
// or out of range returns at once, with the mutex still held.
TEST (ThreadStartsAndWaitsOnWindows, TimedWaitsAndSleepsKeepTheirDeadlines)
{
    std::mutex mutex;
    std::condition_variable neverNotified;
    std::unique_lock<std::mutex> lock (mutex);

    auto start = Clock::now();
    EXPECT_EQ (neverNotified.wait_for (lock, milliseconds (30)), std::cv_status::timeout);
    EXPECT_GE (Clock::now() - start, milliseconds (30));

    start = Clock::now();
    std::this_thread::sleep_for (milliseconds (30));
    EXPECT_GE (Clock::now() - start, milliseconds (30));

    pthread_mutex_t rawMutex = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t staticCondition = PTHREAD_COND_INITIALIZER;
    ASSERT_EQ (pthread_mutex_lock (&rawMutex), 0);

    struct Case
    {
        const char* what;
        timespec deadline;
        int expected;
    };

    const Case cases[] = {
        { "in 20 ms", systemTimeIn (milliseconds (20)), ETIMEDOUT },
        { "already past", systemTimeIn (milliseconds (-1000)), ETIMEDOUT },
        { "nanoseconds out of range", { 0, 1000000000L }, EINVAL },
        { "negative nanoseconds", { 0, -1 }, EINVAL },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (pthread_cond_timedwait (&staticCondition, &rawMutex, &c.deadline), c.expected) << c.what;
        EXPECT_EQ (pthread_mutex_trylock (&rawMutex), EBUSY) << c.what << ": the mutex is held again";
    }

    // A deadline too far off to count in Windows' ticks still waits for a wake.
    std::thread waker ([&]
    {
        pthread_mutex_lock (&rawMutex); // once the waiter sleeps
        pthread_cond_signal (&staticCondition);
        pthread_mutex_unlock (&rawMutex);
    });
    const timespec farOff { std::numeric_limits<time_t>::max(), 0 };
    EXPECT_EQ (pthread_cond_timedwait (&staticCondition, &rawMutex, &farOff), 0);
    waker.join();

    pthread_mutex_unlock (&rawMutex);
    pthread_cond_destroy (&staticCondition);
    pthread_mutex_destroy (&rawMutex);

    const timespec badSleep { 0, 1000000000L };
    errno = 0;
    EXPECT_EQ (nanosleep (&badSleep, nullptr), -1);
    EXPECT_EQ (errno, EINVAL);
}

// A thread's result reaches its joiner, a thread cannot join itself, and a
// thread started detached runs to its end with nobody joining it.
TEST (ThreadStartsAndWaitsOnWindows, ThreadsJoinAndDetachAsPthreadsDo)
{
    static int answer = 42;
    pthread_t thread {};
    ASSERT_EQ (pthread_create (&thread, nullptr, [] (void*) -> void* { return &answer; }, nullptr), 0);
    void* result = nullptr;
    ASSERT_EQ (pthread_join (thread, &result), 0);
    EXPECT_EQ (result, &answer);

    static std::atomic<pthread_t> self {};
    static int selfJoin = -1;
    pthread_t made {};
    ASSERT_EQ (pthread_create (&made, nullptr, [] (void*) -> void*
    {
        while (self.load() == pthread_t {})
            Sleep (1);

        selfJoin = pthread_join (self.load(), nullptr);
        return nullptr;
    }, nullptr), 0);
    self = made;
    ASSERT_EQ (pthread_join (made, nullptr), 0);
    EXPECT_EQ (selfJoin, EDEADLK);

    HANDLE ended = CreateEventA (nullptr, TRUE, FALSE, nullptr);
    pthread_attr_t attributes;
    pthread_attr_init (&attributes);
    pthread_attr_setdetachstate (&attributes, PTHREAD_CREATE_DETACHED);
    pthread_t detached {};
    ASSERT_EQ (pthread_create (&detached, &attributes, [] (void* event) -> void*
    {
        SetEvent (static_cast<HANDLE> (event));
        return nullptr;
    }, ended), 0);
    pthread_attr_destroy (&attributes);
    EXPECT_EQ (WaitForSingleObject (ended, 20000), WAIT_OBJECT_0);
    CloseHandle (ended);
}
