#pragma once
// Work run in a child process, for code that may crash, abort or hang on what it is given (a
// library decoding damaged data): the child writes its result into memory shared with the
// parent, the parent waits for the child with a deadline, and however the child ends, the
// parent goes on and has reaped it.
//
// Safe in a threaded process: the child runs only the work and leaves with _exit (no exit
// handlers, no stdio flush, no sanitizer exit checks), with the fatal signals at their default
// action so that a crash ends it at once, and its standard output going nowhere. While a run waits,
// SIGCHLD is at its default action if the process ignored it (an ignored SIGCHLD reaps children by
// itself and hides how they ended); the process's setting is restored once no run is waiting.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <vector>

namespace mvn {
namespace Platform {

// How a run ended.
enum class ChildEnd {
    e_returned,     // the work returned a length: Data() holds Length() bytes it wrote
    e_failed,       // the work returned a failure of its own (FailureCode()) or threw
    e_signalled,    // a signal ended the child (a crash, an abort): Signal() tells which
    e_exited,       // the child left without handing anything back (exit with a status)
    e_timed_out,    // still running at the deadline: it was killed
    e_not_started,  // no shared memory or no child process could be had
};

class ChildRun {
public:
    // The work, run in the child: writes up to `capacity` bytes at `out` and returns how many
    // it wrote, or a negative code for a failure of its own. A length above the capacity
    // counts as no result (e_exited).
    using Work = std::function<std::int64_t(std::uint8_t* out, std::size_t capacity)>;

    // Shared memory for a result of up to `capacity` bytes. Nothing is touched until a child
    // writes it; when it cannot be mapped, Run answers e_not_started.
    explicit ChildRun(std::size_t capacity);
    ~ChildRun();
    ChildRun(const ChildRun&) = delete;
    ChildRun& operator=(const ChildRun&) = delete;

    // Runs `work` in a new child process and waits for it at most `limit`; a child still
    // running then is killed. Returns once the child has been reaped. The memory is not
    // cleared between runs: only a returned run's Length() bytes are its result.
    // `will_write` bytes of the memory that the work is known to fill are made ready in the
    // child at once before it runs (one call instead of a page fault per page); the bytes
    // handed back are made ready in the parent the same way.
    ChildEnd Run(std::chrono::milliseconds limit, const Work& work, std::size_t will_write = 0);

    std::uint8_t* Data() const { return mp_data; }
    std::size_t Capacity() const { return m_capacity; }
    // Bytes the last run handed back (0 unless it returned).
    std::size_t Length() const { return m_length; }
    // The code the last failed run returned (-1 when its work threw).
    std::int64_t FailureCode() const { return m_failure; }
    // The signal that ended the last run (e_signalled; SIGKILL after e_timed_out).
    int Signal() const { return m_signal; }

private:
    void* mp_map = nullptr;
    std::size_t m_map_length = 0;
    std::uint8_t* mp_data = nullptr;
    std::size_t m_capacity = 0;
    std::size_t m_length = 0;
    std::int64_t m_failure = 0;
    int m_signal = 0;
};

// Long-lived children that run one handler on request, for work done so often that a new
// process for each run costs more than the work: a new process copies the parent's page tables,
// makes each page the parent writes afterwards fault once more, and meets every page of its own
// memory (the library's buffers, the result) for the first time. A worker keeps its memory from
// one run to the next, and so does the parent's view of the memory they share.
//
// Each run ends as a ChildRun's does, with the same safety: a worker runs only the handler,
// with the fatal signals at their default action, its standard output going nowhere, and no
// other descriptor of the parent open (a long-lived process holding a pipe's end would keep its
// reader from ever seeing the end). A worker serves any thread and outlives the one that
// started it; it does not outlive the parent for long (a second while idle, its run's limit
// and a second while running). A worker that crashes, is stopped at the deadline or
// returns a failure of its own is ended and reaped; only one whose run returned is used again,
// so data that upsets the handler never reaches a later run's process. A worker left idle for
// the given time leaves by itself (it holds a copy of the parent's memory as it was when it
// started), and one that has left is replaced when next needed, its run not lost: a new worker
// waits for its first run however busy the machine is. Where the kernel has no process
// descriptors (before 5.3) each worker serves one run.
//
// Runs may come from several threads at once: each run has a worker of its own, idle workers
// are kept for the next runs.
class ChildWorkers {
public:
    // The handler, run in a worker: reads the run's `in_size` input bytes at `in` (the worker's
    // copy, which it may change), writes up to `capacity` bytes at `out`, and returns how many
    // it wrote or a negative code for a failure of its own. A length above the capacity counts
    // as no result (e_exited).
    using Handler = std::int64_t (*)(std::uint8_t* in, std::size_t in_size, std::uint8_t* out,
                                     std::size_t capacity);
    // A piece of a run's input: the pieces are handed to the handler one after the other.
    struct Input {
        const void* data;
        std::size_t size;
    };

    ChildWorkers(Handler handler, std::chrono::milliseconds idle);
    // Ends the idle workers. No run may be under way.
    ~ChildWorkers();
    ChildWorkers(const ChildWorkers&) = delete;
    ChildWorkers& operator=(const ChildWorkers&) = delete;

    struct Worker;

    // One run of the handler on a copy of `in`, with room for a result of `capacity` bytes;
    // waits for it at most `limit` and holds its worker, and so its result, until it ends.
    // `will_write` as for ChildRun::Run.
    class Run {
    public:
        Run(ChildWorkers& workers, std::initializer_list<Input> in, std::size_t capacity,
            std::chrono::milliseconds limit, std::size_t will_write = 0);
        // Hands a worker whose run returned back for later runs, ends any other.
        ~Run();
        Run(const Run&) = delete;
        Run& operator=(const Run&) = delete;

        ChildEnd End() const { return m_end; }
        const std::uint8_t* Data() const { return mp_data; }
        // Bytes the run handed back (0 unless it returned).
        std::size_t Length() const { return m_length; }
        // The code a failed run returned (-1 when the handler threw).
        std::int64_t FailureCode() const { return m_failure; }
        // The signal that ended the worker (e_signalled; SIGKILL after e_timed_out).
        int Signal() const { return m_signal; }
        // The worker's process id (0 when none started).
        int Pid() const;

    private:
        // One attempt on `worker`; false when the worker had left before taking the run.
        bool Attempt(std::initializer_list<Input> in, std::size_t capacity,
                     std::chrono::milliseconds limit, std::size_t will_write);

        ChildWorkers& m_workers;
        std::unique_ptr<Worker> mp_worker;
        ChildEnd m_end = ChildEnd::e_not_started;
        const std::uint8_t* mp_data = nullptr;
        std::size_t m_length = 0;
        std::int64_t m_failure = 0;
        int m_signal = 0;
    };

private:
    // An idle worker with room for `bytes` of shared memory, or a new one; null when none can
    // be had.
    std::unique_ptr<Worker> Take(std::size_t bytes);
    void Give(std::unique_ptr<Worker> worker);
    // In a process forked from the one that started the idle workers: lets go of them (they
    // are not this process's children). Under the lock.
    void DisownInherited();

    Handler m_handler;
    int m_idle_ms;
    int m_owner;  // the process that started the idle workers
    std::mutex m_mutex;
    std::vector<std::unique_ptr<Worker>> m_idle;
};

}  // namespace Platform
}  // namespace mvn
