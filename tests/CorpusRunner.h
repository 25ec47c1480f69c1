#pragma once
// Runs one piece of work per corpus file in child processes, with a time limit per file, so that
// a crash, a hang or (under the leak checker) a leak is reported with the file it happened on and
// the walk goes on with the next file.
//
// One child walks many files (forking under the sanitizers is slow); it reports each file it
// starts and finishes through a pipe, so that a crash or a time-out names the file, and the walk
// goes on after it in a new child. A child that fails only at exit (a leak report) is run again
// one file at a time to find the file.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace mvn {
namespace test {

using CorpusWork = std::function<std::string(std::size_t)>;
using CorpusName = std::function<std::string(std::size_t)>;

namespace detail {

struct Header {
    long index;
    long length;  // -1: the child has started this item
};

inline bool WriteAll(int fd, const void* data, std::size_t size)
{
    const char* p = static_cast<const char*>(data);
    while (size) {
        const ssize_t n = write(fd, p, size);
        if (n <= 0) return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

inline bool ReadAll(int fd, void* data, std::size_t size)
{
    char* p = static_cast<char*>(data);
    while (size) {
        const ssize_t n = read(fd, p, size);
        if (n <= 0) return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

[[noreturn]] inline void ChildLoop(const std::vector<std::size_t>& items, std::size_t first,
                                   const CorpusWork& work, unsigned seconds, int out)
{
    for (std::size_t k = first; k < items.size(); ++k) {
        Header start{static_cast<long>(k), -1};
        if (!WriteAll(out, &start, sizeof start)) _exit(90);
        alarm(seconds);
        const std::string result = work(items[k]);
        alarm(0);
        Header done{static_cast<long>(k), static_cast<long>(result.size())};
        if (!WriteAll(out, &done, sizeof done) || !WriteAll(out, result.data(), result.size()))
            _exit(90);
    }
    close(out);
    // A normal exit, so that the leak checker runs.
    std::exit(0);
}

// Walks items[first..] in one child; fills `results` and returns the position after the last item
// handled, with `failure` saying how the child ended when it did not end normally and
// `failed_at` the position it was on (-1 when it had finished its items).
inline std::size_t RunChild(const std::vector<std::size_t>& items, std::size_t first,
                            const CorpusWork& work, unsigned seconds,
                            std::map<std::size_t, std::string>& results, std::string& failure,
                            long& failed_at)
{
    failed_at = -1;
    int fds[2];
    if (pipe(fds) != 0) {
        failure = "pipe failed";
        return items.size();
    }
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        ChildLoop(items, first, work, seconds, fds[1]);
    }
    close(fds[1]);
    std::size_t next = first;
    long in_progress = -1;
    Header h{};
    while (ReadAll(fds[0], &h, sizeof h)) {
        if (h.length < 0) {
            in_progress = h.index;
            continue;
        }
        std::string result(static_cast<std::size_t>(h.length), '\0');
        if (!ReadAll(fds[0], result.data(), result.size())) break;
        results[items[static_cast<std::size_t>(h.index)]] = std::move(result);
        in_progress = -1;
        next = static_cast<std::size_t>(h.index) + 1;
    }
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFSIGNALED(status)) {
        failure = "killed by signal " + std::to_string(WTERMSIG(status)) +
                  (WTERMSIG(status) == SIGALRM ? " (time limit)" : "");
    } else if (WEXITSTATUS(status) != 0) {
        failure = "exit code " + std::to_string(WEXITSTATUS(status));
    }
    if (!failure.empty() && in_progress >= 0) {
        failed_at = in_progress;
        return static_cast<std::size_t>(in_progress) + 1;
    }
    return next;
}

}  // namespace detail

// Runs work(i) for every i below count and returns the results by i. Items whose child crashed,
// ran out of time or leaked have no result and are reported as test failures under name(i).
inline std::map<std::size_t, std::string> RunInChildren(std::size_t count, const CorpusWork& work,
                                                        const CorpusName& name, unsigned seconds)
{
    std::vector<std::size_t> items(count);
    for (std::size_t i = 0; i < count; ++i) items[i] = i;
    std::map<std::size_t, std::string> results;
    std::size_t next = 0;
    while (next < items.size()) {
        std::string failure;
        long failed_at = -1;
        const std::size_t first = next;
        next = detail::RunChild(items, first, work, seconds, results, failure, failed_at);
        if (!failure.empty()) {
            if (failed_at >= 0) {
                ADD_FAILURE() << name(items[static_cast<std::size_t>(failed_at)]) << ": "
                              << failure;
            } else {
                // A failure after every item was done is a leak report at exit: find the item.
                for (std::size_t k = first; k < next; ++k) {
                    std::string one;
                    long ignored_at = -1;
                    std::map<std::size_t, std::string> ignored;
                    const std::vector<std::size_t> single{items[k]};
                    detail::RunChild(single, 0, work, seconds, ignored, one, ignored_at);
                    if (!one.empty()) ADD_FAILURE() << name(items[k]) << ": " << one;
                }
            }
        }
        if (next <= first) next = first + 1;
    }
    return results;
}

}  // namespace test
}  // namespace mvn
