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

}  // namespace Platform
}  // namespace mvn
