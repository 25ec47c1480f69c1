// Work run in a child process: the result handed back through shared memory, and every other
// way a child can end told apart, with the child always reaped.

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Platform/ChildRun.h"

namespace mvn::Platform {
namespace {

using namespace std::chrono_literals;

// No child of this process is left unreaped (the test program starts none of its own).
void ExpectNoChildren()
{
    errno = 0;
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

TEST(ChildRunTest, WorkReturnsItsBytes)
{
    ChildRun run(64);
    const ChildEnd end = run.Run(10s, [](std::uint8_t* out, std::size_t capacity) {
        const char text[] = "decoded in the child";
        if (capacity < sizeof text) return std::int64_t(-1);
        std::memcpy(out, text, sizeof text);
        return std::int64_t(sizeof text);
    });
    ASSERT_EQ(end, ChildEnd::e_returned);
    ASSERT_EQ(run.Length(), sizeof "decoded in the child");
    EXPECT_STREQ(reinterpret_cast<const char*>(run.Data()), "decoded in the child");
    ExpectNoChildren();

    // What the child prints does not reach the parent's standard output, nor does what the
    // parent had buffered and not yet written come out twice.
    std::fflush(stdout);
    char path[] = "/tmp/mvn-child-stdout-XXXXXX";
    const int capture = mkstemp(path);
    ASSERT_GE(capture, 0);
    unlink(path);
    const int saved = dup(STDOUT_FILENO);
    dup2(capture, STDOUT_FILENO);
    std::printf("parent");
    const ChildEnd printed = run.Run(10s, [](std::uint8_t*, std::size_t) {
        std::printf("child");
        std::fflush(stdout);
        return std::int64_t(0);
    });
    std::fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    char got[32] = {};
    EXPECT_EQ(pread(capture, got, sizeof got - 1, 0), 6);
    close(capture);
    EXPECT_EQ(printed, ChildEnd::e_returned);
    EXPECT_STREQ(got, "parent");

    // Nothing of the parent changes in the child's memory: the child's own variables are its own.
    int seen_by_parent = 1;
    ASSERT_EQ(run.Run(10s,
                      [&](std::uint8_t*, std::size_t) {
                          seen_by_parent = 2;
                          return std::int64_t(0);
                      }),
              ChildEnd::e_returned);
    EXPECT_EQ(seen_by_parent, 1);
    EXPECT_EQ(run.Length(), 0u);
}

// Every way the child can end other than returning, with what the parent learns of it.
TEST(ChildRunTest, EachEndIsToldApart)
{
    struct Case {
        const char* what;
        ChildRun::Work work;
        ChildEnd end;
        int signal;
        std::int64_t failure;
    };
    const Case cases[] = {
        {"failure code", [](std::uint8_t*, std::size_t) { return std::int64_t(-7); },
         ChildEnd::e_failed, 0, -7},
        {"exception",
         [](std::uint8_t*, std::size_t) -> std::int64_t { throw std::runtime_error("bad data"); },
         ChildEnd::e_failed, 0, -1},
        {"read of unmapped memory",
         [](std::uint8_t*, std::size_t) {
             void* p = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
             return std::int64_t(*static_cast<volatile std::uint8_t*>(p));
         },
         ChildEnd::e_signalled, SIGSEGV, 0},
        {"abort", [](std::uint8_t*, std::size_t) -> std::int64_t { std::abort(); },
         ChildEnd::e_signalled, SIGABRT, 0},
        {"exit with a status", [](std::uint8_t*, std::size_t) -> std::int64_t { _exit(3); },
         ChildEnd::e_exited, 0, 0},
        {"exit 0 without a result", [](std::uint8_t*, std::size_t) -> std::int64_t { _exit(0); },
         ChildEnd::e_exited, 0, 0},
        {"length above the capacity", [](std::uint8_t*, std::size_t) { return std::int64_t(17); },
         ChildEnd::e_exited, 0, 0},
    };
    ChildRun run(16);
    for (const Case& c : cases) {
        EXPECT_EQ(run.Run(10s, c.work), c.end) << c.what;
        EXPECT_EQ(run.Signal(), c.signal) << c.what;
        EXPECT_EQ(run.FailureCode(), c.failure) << c.what;
        EXPECT_EQ(run.Length(), 0u) << c.what;
    }
    ExpectNoChildren();
}

TEST(ChildRunTest, ChildStillRunningAtTheDeadlineIsKilled)
{
    ChildRun run(16);
    const auto start = std::chrono::steady_clock::now();
    const ChildEnd end = run.Run(200ms, [](std::uint8_t*, std::size_t) -> std::int64_t {
        for (;;) pause();
    });
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(end, ChildEnd::e_timed_out);
    EXPECT_EQ(run.Signal(), SIGKILL);
    EXPECT_GE(took, 200ms);
    EXPECT_LT(took, 5s);
    ExpectNoChildren();
}

// A result of many pages, every one of them seen by the parent.
TEST(ChildRunTest, LargeResult)
{
    constexpr std::size_t kBytes = std::size_t(64) << 20;
    ChildRun run(kBytes);
    ASSERT_EQ(run.Capacity(), kBytes);
    const ChildEnd end = run.Run(60s, [](std::uint8_t* out, std::size_t capacity) {
        for (std::size_t i = 0; i < capacity; i += 4096) {
            std::memset(out + i, int(i / 4096 * 7 + 1), 4096);
        }
        return std::int64_t(capacity);
    });
    ASSERT_EQ(end, ChildEnd::e_returned);
    ASSERT_EQ(run.Length(), kBytes);
    std::size_t wrong = 0;
    for (std::size_t i = 0; i < kBytes; i += 4096) {
        const std::uint8_t v = std::uint8_t(i / 4096 * 7 + 1);
        wrong += run.Data()[i] != v || run.Data()[i + 4095] != v;
    }
    EXPECT_EQ(wrong, 0u);

    // Memory that cannot be had is reported as a run that could not start.
    ChildRun too_large(SIZE_MAX - 16);
    EXPECT_EQ(too_large.Run(1s, [](std::uint8_t*, std::size_t) { return std::int64_t(0); }),
              ChildEnd::e_not_started);
}

// A process that ignores SIGCHLD (its children reap themselves) still learns how a run ended,
// and keeps its setting.
TEST(ChildRunTest, IgnoredSigchldIsRestored)
{
    struct sigaction ignore = {}, before = {}, after = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ASSERT_EQ(sigaction(SIGCHLD, &ignore, &before), 0);
    ChildRun run(8);
    const ChildEnd crashed = run.Run(10s, [](std::uint8_t*, std::size_t) -> std::int64_t {
        raise(SIGBUS);
        return 0;
    });
    const ChildEnd returned =
        run.Run(10s, [](std::uint8_t*, std::size_t) { return std::int64_t(8); });
    sigaction(SIGCHLD, nullptr, &after);
    sigaction(SIGCHLD, &before, nullptr);
    EXPECT_EQ(crashed, ChildEnd::e_signalled);
    EXPECT_EQ(returned, ChildEnd::e_returned);
    EXPECT_EQ(after.sa_handler, SIG_IGN);
}

// Runs from several threads at once, some of them timing out, each with its own result.
TEST(ChildRunTest, RunsFromSeveralThreads)
{
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t, &wrong] {
            ChildRun run(4096);
            for (int i = 0; i < 5; ++i) {
                const bool hang = t == 0 && i == 2;
                const ChildEnd end =
                    run.Run(hang ? 100ms : 20s, [=](std::uint8_t* out, std::size_t capacity) {
                        if (hang) {
                            for (;;) pause();
                        }
                        std::memset(out, t * 16 + i, capacity);
                        return std::int64_t(capacity);
                    });
                if (hang) {
                    wrong += end != ChildEnd::e_timed_out;
                } else {
                    wrong += end != ChildEnd::e_returned || run.Length() != 4096 ||
                             run.Data()[0] != t * 16 + i || run.Data()[4095] != t * 16 + i;
                }
            }
        });
    }
    for (std::thread& th : threads) th.join();
    EXPECT_EQ(wrong.load(), 0);
    ExpectNoChildren();
}

// --- Long-lived workers -----------------------------------------------------------------------

// What the test handler is asked to do, ahead of the rest of the input.
struct Order {
    enum What : std::uint32_t {
        e_echo,
        e_fail,
        e_throw,
        e_segv,
        e_abort,
        e_hang,
        e_exit,
        e_overlong
    };
    What what;
    std::int32_t value;
};

// Echo: the worker's pid, then the input after the order, then `value` bytes of 0x5A.
std::int64_t TestHandler(std::uint8_t* in, std::size_t in_size, std::uint8_t* out,
                         std::size_t capacity)
{
    Order order;
    std::memcpy(&order, in, sizeof order);
    switch (order.what) {
    case Order::e_echo: {
        const pid_t pid = getpid();
        const std::size_t rest = in_size - sizeof order;
        const std::size_t n = sizeof pid + rest + std::size_t(order.value);
        if (n > capacity) return -2;
        std::memcpy(out, &pid, sizeof pid);
        std::memcpy(out + sizeof pid, in + sizeof order, rest);
        std::memset(out + sizeof pid + rest, 0x5A, std::size_t(order.value));
        return std::int64_t(n);
    }
    case Order::e_fail: return order.value;
    case Order::e_throw: throw std::runtime_error("bad data");
    case Order::e_segv: {
        void* p = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        return std::int64_t(*static_cast<volatile std::uint8_t*>(p));
    }
    case Order::e_abort: std::abort();
    case Order::e_hang:
        for (;;) pause();
    case Order::e_exit: _exit(order.value);
    case Order::e_overlong: return std::int64_t(capacity) + 1;
    }
    return -1;
}

// An echo run of `text` with `extra` more bytes; the worker's pid, or 0 when the run did not
// hand back what it was given.
pid_t Echo(ChildWorkers& workers, const std::string& text, std::int32_t extra = 0,
           std::size_t capacity = 4096)
{
    const Order order = {Order::e_echo, extra};
    const ChildWorkers::Run run(workers, {{&order, sizeof order}, {text.data(), text.size()}},
                                capacity, 20s, capacity);
    pid_t pid = 0;
    if (run.End() != ChildEnd::e_returned ||
        run.Length() != sizeof pid + text.size() + std::size_t(extra)) {
        return 0;
    }
    std::memcpy(&pid, run.Data(), sizeof pid);
    const std::uint8_t* rest = run.Data() + sizeof pid;
    if (std::memcmp(rest, text.data(), text.size()) != 0) return 0;
    for (std::int32_t i = 0; i < extra; ++i) {
        if (rest[text.size() + std::size_t(i)] != 0x5A) return 0;
    }
    return pid == run.Pid() ? pid : 0;
}

// Whether process `pid`, a child of this one, has ended (it is left to be reaped).
bool HasEnded(pid_t pid)
{
    siginfo_t info = {};
    return waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

// Waits up to a minute for `condition`.
template <class Condition>
bool Eventually(Condition condition)
{
    const auto until = std::chrono::steady_clock::now() + 60s;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

TEST(ChildWorkersTest, OneWorkerServesRunAfterRun)
{
    {
        ChildWorkers workers(&TestHandler, 60s);
        const pid_t first = Echo(workers, "first file");
        ASSERT_GT(first, 0);
        EXPECT_NE(first, getpid());
        EXPECT_EQ(Echo(workers, "second, longer file", 100), first);
        EXPECT_EQ(Echo(workers, ""), first);
        // A run needing more memory than the worker has gets a worker with more; the first
        // one is still there for small runs.
        const std::string large(3 << 20, 'x');
        const pid_t big = Echo(workers, large, 5 << 20, std::size_t(9) << 20);
        EXPECT_GT(big, 0);
        EXPECT_NE(big, first);
        const pid_t small = Echo(workers, "small again");
        EXPECT_TRUE(small == first || small == big) << small;
        EXPECT_EQ(Echo(workers, large, 0, std::size_t(4) << 20), big);
    }
    // Ending the workers ends and reaps them.
    ExpectNoChildren();
}

// Every way a run can end other than returning, with what the parent learns of it; the worker
// of such a run is ended, the next run has a new one.
TEST(ChildWorkersTest, EachEndIsToldApartAndEndsItsWorker)
{
    struct Case {
        const char* what;
        Order order;
        ChildEnd end;
        int signal;
        std::int64_t failure;
    };
    const Case cases[] = {
        {"failure code", {Order::e_fail, -7}, ChildEnd::e_failed, 0, -7},
        {"exception", {Order::e_throw, 0}, ChildEnd::e_failed, 0, -1},
        {"read of unmapped memory", {Order::e_segv, 0}, ChildEnd::e_signalled, SIGSEGV, 0},
        {"abort", {Order::e_abort, 0}, ChildEnd::e_signalled, SIGABRT, 0},
        {"exit with a status", {Order::e_exit, 3}, ChildEnd::e_exited, 0, 0},
        {"exit 0 without a result", {Order::e_exit, 0}, ChildEnd::e_exited, 0, 0},
        {"length above the capacity", {Order::e_overlong, 0}, ChildEnd::e_exited, 0, 0},
        {"still running at the deadline", {Order::e_hang, 0}, ChildEnd::e_timed_out, SIGKILL, 0},
    };
    {
        ChildWorkers workers(&TestHandler, 60s);
        pid_t before = Echo(workers, "before");
        ASSERT_GT(before, 0);
        for (const Case& c : cases) {
            pid_t failed = 0;
            {
                const bool hang = c.order.what == Order::e_hang;
                const auto start = std::chrono::steady_clock::now();
                const ChildWorkers::Run run(workers, {{&c.order, sizeof c.order}}, 16,
                                            hang ? 200ms : 20s);
                const auto took = std::chrono::steady_clock::now() - start;
                EXPECT_EQ(run.End(), c.end) << c.what;
                EXPECT_EQ(run.Signal(), c.signal) << c.what;
                EXPECT_EQ(run.FailureCode(), c.failure) << c.what;
                EXPECT_EQ(run.Length(), 0u) << c.what;
                EXPECT_EQ(run.Pid(), before) << c.what;
                if (hang) {
                    EXPECT_GE(took, 200ms);
                    EXPECT_LT(took, 10s);
                }
                failed = run.Pid();
            }
            const pid_t after = Echo(workers, c.what);
            EXPECT_GT(after, 0) << c.what;
            EXPECT_NE(after, failed) << c.what;
            before = after;
        }
    }
    ExpectNoChildren();
}

// A worker left idle leaves; the next run, taken by it or not, is served by a new one.
TEST(ChildWorkersTest, IdleWorkerLeavesAndIsReplaced)
{
    {
        ChildWorkers workers(&TestHandler, 20ms);
        const pid_t first = Echo(workers, "one");
        ASSERT_GT(first, 0);
        EXPECT_TRUE(Eventually([&] { return HasEnded(first); }));
        const pid_t second = Echo(workers, "two");
        EXPECT_GT(second, 0);
        EXPECT_NE(second, first);
        // Runs in quick succession may meet a worker just as it leaves: none is lost.
        for (int i = 0; i < 50; ++i) {
            EXPECT_GT(Echo(workers, "again"), 0) << i;
            std::this_thread::sleep_for(std::chrono::microseconds(19500 + 20 * i));
        }
    }
    ExpectNoChildren();
}

// A worker is started for a run and waits for it, however late its request comes: with no idle
// time at all, where a request always comes after it, every run is still served, each by a new
// worker.
TEST(ChildWorkersTest, NewWorkerWaitsForItsFirstRun)
{
    {
        ChildWorkers workers(&TestHandler, 0ms);
        pid_t previous = 0;
        for (int i = 0; i < 5; ++i) {
            const pid_t pid = Echo(workers, "late request");
            EXPECT_GT(pid, 0) << i;
            EXPECT_NE(pid, previous) << i;
            previous = pid;
        }
    }
    ExpectNoChildren();
}

// A worker keeps none of the parent's descriptors open: a pipe whose writing end the parent
// closes is at its end for the reader, though a worker started while it was open lives on.
TEST(ChildWorkersTest, WorkerHoldsNoDescriptorOfTheParent)
{
    ChildWorkers workers(&TestHandler, 60s);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t worker = Echo(workers, "with a pipe open");
    ASSERT_GT(worker, 0);
    close(fds[1]);
    pollfd p = {fds[0], POLLIN, 0};
    EXPECT_EQ(poll(&p, 1, 10000), 1);
    char byte;
    EXPECT_EQ(read(fds[0], &byte, 1), 0);
    close(fds[0]);
    EXPECT_EQ(Echo(workers, "still there"), worker);
}

// A process that ignores SIGCHLD still learns how a run ended, and keeps its setting.
TEST(ChildWorkersTest, IgnoredSigchld)
{
    struct sigaction ignore = {}, before = {}, after = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ASSERT_EQ(sigaction(SIGCHLD, &ignore, &before), 0);
    ChildEnd crashed;
    int signal = 0;
    pid_t later = 0;
    {
        ChildWorkers workers(&TestHandler, 60s);
        const Order bus = {Order::e_segv, 0};
        {
            const ChildWorkers::Run run(workers, {{&bus, sizeof bus}}, 16, 20s);
            crashed = run.End();
            signal = run.Signal();
        }
        later = Echo(workers, "after the crash");
    }
    sigaction(SIGCHLD, nullptr, &after);
    sigaction(SIGCHLD, &before, nullptr);
    EXPECT_EQ(crashed, ChildEnd::e_signalled);
    EXPECT_EQ(signal, SIGSEGV);
    EXPECT_GT(later, 0);
    EXPECT_EQ(after.sa_handler, SIG_IGN);
}

// Runs from several threads at once, some of them crashing or timing out, each with its own
// result.
TEST(ChildWorkersTest, RunsFromSeveralThreads)
{
    {
        ChildWorkers workers(&TestHandler, 60s);
        std::atomic<int> wrong{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([t, &wrong, &workers] {
                for (int i = 0; i < 8; ++i) {
                    if (t == 0 && i == 2) {
                        const Order hang = {Order::e_hang, 0};
                        const ChildWorkers::Run run(workers, {{&hang, sizeof hang}}, 16, 100ms);
                        wrong += run.End() != ChildEnd::e_timed_out;
                    } else if (t == 1 && i == 3) {
                        const Order crash = {Order::e_abort, 0};
                        const ChildWorkers::Run run(workers, {{&crash, sizeof crash}}, 16, 20s);
                        wrong += run.End() != ChildEnd::e_signalled;
                    } else {
                        const std::string text =
                            "thread " + std::to_string(t) + " run " + std::to_string(i);
                        wrong += Echo(workers, text, t * 1000 + i) == 0;
                    }
                }
            });
        }
        for (std::thread& th : threads) th.join();
        EXPECT_EQ(wrong.load(), 0);
    }
    ExpectNoChildren();
}

// A process forked from one with idle workers lets go of them: it starts its own, and the
// parent's go on serving the parent.
TEST(ChildWorkersTest, ForkedProcessStartsItsOwnWorkers)
{
    {
        ChildWorkers workers(&TestHandler, 60s);
        const pid_t parents = Echo(workers, "parent");
        ASSERT_GT(parents, 0);
        const pid_t forked = fork();
        ASSERT_GE(forked, 0);
        if (forked == 0) {
            const pid_t own = Echo(workers, "forked");
            _exit(own > 0 && own != parents ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(forked, &status, 0), forked);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        EXPECT_EQ(Echo(workers, "parent again"), parents);
    }
    ExpectNoChildren();
}

// Workers serve every thread: one started by a thread that has since ended goes on serving.
TEST(ChildWorkersTest, WorkerOutlivesTheThreadThatStartedIt)
{
    ChildWorkers workers(&TestHandler, 60s);
    pid_t started = 0;
    std::thread([&] { started = Echo(workers, "from a thread"); }).join();
    ASSERT_GT(started, 0);
    // The thread's end is no signal to the worker: a long run after it still returns.
    const Order order = {Order::e_echo, 512 << 10};
    for (int i = 0; i < 20; ++i) {
        const ChildWorkers::Run run(workers, {{&order, sizeof order}}, 600 << 10, 20s);
        ASSERT_EQ(run.End(), ChildEnd::e_returned) << i;
        EXPECT_EQ(run.Pid(), started) << i;
    }
}

// Whether process `pid` is gone or ended (reaped by someone else, or left unreaped).
bool IsGone(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return true;
    const std::size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

// An idle worker whose parent has gone leaves, though its idle time is far from over.
TEST(ChildWorkersTest, IdleWorkerLeavesOnceItsParentHasGone)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t forked = fork();
    ASSERT_GE(forked, 0);
    if (forked == 0) {
        close(fds[0]);
        ChildWorkers workers(&TestHandler, 600s);
        const pid_t worker = Echo(workers, "in a process about to end");
        write(fds[1], &worker, sizeof worker);
        _exit(0);
    }
    close(fds[1]);
    pid_t worker = 0;
    EXPECT_EQ(read(fds[0], &worker, sizeof worker), ssize_t(sizeof worker));
    close(fds[0]);
    int status = 0;
    ASSERT_EQ(waitpid(forked, &status, 0), forked);
    ASSERT_GT(worker, 0);
    EXPECT_TRUE(Eventually([&] { return IsGone(worker); }));
}

}  // namespace
}  // namespace mvn::Platform
