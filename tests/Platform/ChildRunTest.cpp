// Work run in a child process: the result handed back through shared memory, and every other
// way a child can end told apart, with the child always reaped.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

}  // namespace
}  // namespace mvn::Platform
