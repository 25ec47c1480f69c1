#include "Platform/ChildRun.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <utility>

#ifndef P_PIDFD
#define P_PIDFD 3
#endif

namespace mvn {
namespace Platform {

namespace {

// The head of the shared memory: what the child says about its end, written just before it
// leaves. A child that ends any other way leaves `state` as the parent set it.
struct Control {
    std::uint32_t state;
    std::int64_t value;  // the length returned, or the failure code
    // A worker's request, set by the parent: the input at the start of the data, the result
    // at `out_offset` from it.
    std::uint64_t in_size, out_offset, capacity, will_write;
    std::int64_t limit_ms;
};
// The result starts here, aligned for any data the work writes.
constexpr std::size_t kControlBytes = 64;
static_assert(sizeof(Control) <= kControlBytes);

enum : std::uint32_t {
    kPending = 0x50454e31,  // a worker's request not yet taken
    kRunning = 0x52554e31,
    kReturned = 0x52455431,
    kFailed = 0x46414931,
};

// --- SIGCHLD while runs wait --------------------------------------------------------------------

std::mutex g_sigchld_mutex;
int g_waiting = 0;
bool g_sigchld_changed = false;
struct sigaction g_saved_sigchld;

// Holds SIGCHLD at a setting under which children stay to be reaped, for the life of the
// object; the process's own setting is put back when the last such object ends.
class ReapableChildren {
public:
    ReapableChildren()
    {
        std::lock_guard<std::mutex> lock(g_sigchld_mutex);
        if (g_waiting++ > 0) return;
        if (sigaction(SIGCHLD, nullptr, &g_saved_sigchld) != 0) return;
        if (g_saved_sigchld.sa_handler == SIG_IGN || (g_saved_sigchld.sa_flags & SA_NOCLDWAIT)) {
            // A handler of the process's own stays; only the reaping by itself goes.
            struct sigaction reapable = g_saved_sigchld;
            if (reapable.sa_handler == SIG_IGN) reapable.sa_handler = SIG_DFL;
            reapable.sa_flags &= ~SA_NOCLDWAIT;
            g_sigchld_changed = sigaction(SIGCHLD, &reapable, nullptr) == 0;
        }
    }
    ~ReapableChildren()
    {
        std::lock_guard<std::mutex> lock(g_sigchld_mutex);
        if (--g_waiting > 0 || !g_sigchld_changed) return;
        sigaction(SIGCHLD, &g_saved_sigchld, nullptr);
        g_sigchld_changed = false;
    }
    ReapableChildren(const ReapableChildren&) = delete;
    ReapableChildren& operator=(const ReapableChildren&) = delete;
};

// --- The child ------------------------------------------------------------------------------

// What every child does first: a crash ends it at once, whatever handlers the parent had (a
// sanitizer's would report it as the parent's own fault and take its time to do so), and
// leaves no core; what it prints goes nowhere. A child that `dies_with_parent` is killed when
// the thread that started it ends (the kernel's "parent"); a child that outlives that thread
// sees to its own end. False when the parent has already gone.
bool PrepareChild(pid_t parent, bool dies_with_parent)
{
    struct sigaction dfl = {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS}) {
        sigaction(sig, &dfl, nullptr);
    }
    const struct rlimit no_core = {0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    // What the work prints (libraries print warnings) never lands in the parent's output,
    // nor does what the parent had buffered for it and not yet written.
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null >= 0) {
        dup2(null, STDOUT_FILENO);
        close(null);
    }
    if (dies_with_parent) prctl(PR_SET_PDEATHSIG, SIGKILL);
    return getppid() == parent;
}

// Runs the handler of a run on `out` (after the pages it will write are made ready) and
// writes how it ended into `control`.
template <class Call>
void RunAndRecord(Control* control, std::uint8_t* out, std::size_t will_write, const Call& call)
{
    // Where the kernel cannot, the pages are had one fault at a time as before.
    if (will_write) madvise(out, will_write, MADV_POPULATE_WRITE);
    std::int64_t value = -1;
    std::uint32_t state = kFailed;
    try {
        value = call();
        state = value >= 0 ? kReturned : kFailed;
    } catch (...) {
        value = -1;
        state = kFailed;
    }
    control->value = value;
    control->state = state;
}

// Runs the work and leaves; calls only what the work needs besides async-signal-safe functions.
[[noreturn]] void ChildMain(pid_t parent, Control* control, std::uint8_t* out, std::size_t capacity,
                            std::size_t will_write, const ChildRun::Work& work)
{
    // No work outlives the parent.
    if (!PrepareChild(parent, true)) _exit(1);
    RunAndRecord(control, out, will_write, [&] { return work(out, capacity); });
    _exit(0);
}

// --- Waiting ----------------------------------------------------------------------------------

using Clock = std::chrono::steady_clock;

int MillisecondsLeft(Clock::time_point deadline)
{
    const auto left = deadline - Clock::now();
    if (left <= Clock::duration::zero()) return 0;
    // Rounded up: poll must not wake before the deadline.
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return ms > 1000000 ? 1000000 : int(ms);
}

// Waits until the child has ended or the deadline has passed; true when it has ended (it may
// then be reaped without blocking).
bool WaitForEnd(pid_t pid, Clock::time_point deadline)
{
    const int pidfd = int(syscall(SYS_pidfd_open, pid, 0));
    if (pidfd >= 0) {
        for (;;) {
            pollfd p = {pidfd, POLLIN, 0};
            const int n = poll(&p, 1, MillisecondsLeft(deadline));
            if (n > 0 || (n < 0 && errno != EINTR)) break;
            if (n == 0 && Clock::now() >= deadline) {
                close(pidfd);
                return false;
            }
        }
        close(pidfd);
        return true;
    }
    // Kernels without process descriptors: look every millisecond.
    for (;;) {
        siginfo_t info = {};
        if (waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
            if (errno == EINTR) continue;
            return true;
        }
        if (info.si_pid == pid) return true;
        if (Clock::now() >= deadline) return false;
        const timespec step = {0, 1000000};
        nanosleep(&step, nullptr);
    }
}

// Reaps the child; false when its status is lost (someone else reaped it).
bool Reap(pid_t pid, int& status)
{
    for (;;) {
        if (waitpid(pid, &status, 0) == pid) return true;
        if (errno != EINTR) return false;
    }
}

// How a run ended, once it is over (not timed out). A child that has `exited` counts by its
// status when that was `reaped`: a signal, or an exit other than 0, hands nothing back.
// Otherwise what it recorded in `control` decides: a result of at most `capacity` bytes
// (`length`), a failure of its own (`failure`), or nothing.
ChildEnd EndOfRun(bool exited, bool reaped, int status, const volatile Control* control,
                  std::size_t capacity, std::size_t& length, std::int64_t& failure, int& signal)
{
    if (exited && reaped && WIFSIGNALED(status)) {
        signal = WTERMSIG(status);
        return ChildEnd::e_signalled;
    }
    if (exited && reaped && !(WIFEXITED(status) && WEXITSTATUS(status) == 0))
        return ChildEnd::e_exited;
    const std::uint32_t state = control->state;
    const std::int64_t value = control->value;
    if (state == kReturned && std::uint64_t(value) <= capacity) {
        length = std::size_t(value);
        return ChildEnd::e_returned;
    }
    if (state == kFailed) {
        failure = value;
        return ChildEnd::e_failed;
    }
    return ChildEnd::e_exited;
}

}  // namespace

ChildRun::ChildRun(std::size_t capacity)
{
    if (capacity > SIZE_MAX - kControlBytes) return;
    const std::size_t length = kControlBytes + capacity;
    void* p = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return;
    mp_map = p;
    m_map_length = length;
    mp_data = static_cast<std::uint8_t*>(p) + kControlBytes;
    m_capacity = capacity;
}

ChildRun::~ChildRun()
{
    if (mp_map) munmap(mp_map, m_map_length);
}

ChildEnd ChildRun::Run(std::chrono::milliseconds limit, const Work& work, std::size_t will_write)
{
    m_length = 0;
    m_failure = 0;
    m_signal = 0;
    if (!mp_map) return ChildEnd::e_not_started;
    volatile Control* control = static_cast<Control*>(mp_map);
    control->state = kRunning;
    control->value = 0;

    ReapableChildren reapable;
    const pid_t parent = getpid();
    const Clock::time_point deadline = Clock::now() + limit;
    const pid_t pid = fork();
    if (pid < 0) return ChildEnd::e_not_started;
    if (pid == 0) {
        ChildMain(parent, static_cast<Control*>(mp_map), mp_data, m_capacity,
                  std::min(will_write, m_capacity), work);
    }

    const bool ended = WaitForEnd(pid, deadline);
    if (!ended) kill(pid, SIGKILL);
    int status = 0;
    const bool reaped = Reap(pid, status);
    if (!ended) {
        m_signal = SIGKILL;
        return ChildEnd::e_timed_out;
    }
    const ChildEnd end =
        EndOfRun(true, reaped, status, control, m_capacity, m_length, m_failure, m_signal);
    // The child's pages are there: they are mapped in one call, not a fault per page.
    if (end == ChildEnd::e_returned && m_length)
        madvise(mp_map, kControlBytes + m_length, MADV_POPULATE_READ);
    return end;
}

// --- Workers ----------------------------------------------------------------------------------

namespace {

// Shared memory of a new worker: at least this, rounded up to a power of two, so that a worker
// serves the runs of a size and of somewhat larger ones.
constexpr std::size_t kMinWorkerBytes = std::size_t(1) << 20;
// A worker whose shared memory is larger is ended after its run: its pages are given back.
constexpr std::size_t kKeptWorkerBytes = std::size_t(256) << 20;
// Idle workers kept at most; a run finding none starts a new one.
constexpr std::size_t kMaxIdleWorkers = 8;
// The exit status of a worker that left without a run (idle, or its parent's end closed).
constexpr int kLeftIdle = 3;

constexpr std::size_t RoundUp64(std::size_t n) { return (n + 63) / 64 * 64; }

// Sets the real-time timer to `ms` (0: stops it).
void SetAlarm(std::int64_t ms)
{
    itimerval t = {};
    t.it_value.tv_sec = time_t(ms / 1000);
    t.it_value.tv_usec = suseconds_t(ms % 1000 * 1000);
    setitimer(ITIMER_REAL, &t, nullptr);
}

// The worker's loop: waits for a request on `sock`, runs the handler on it, answers; leaves
// after `idle_ms` without one (never when `one_run`: it leaves after its run instead). The
// first request is waited for however long it takes: a worker is started for a run, whose
// request may come later than the idle time when the machine is busy, and must not leave
// before it (the run would be lost with it).
//
// Runs come from any thread of the parent, so the worker is not tied to the thread that
// started it (the kernel would kill it when that thread ends, in another thread's run). It
// sees to its own end instead: while idle it leaves once its parent has gone, and a run that
// goes on past its time and a margin, which only a parent gone before killing it allows, is
// ended by SIGALRM (its default action).
[[noreturn]] void WorkerMain(pid_t parent, int sock, std::uint8_t* map,
                             ChildWorkers::Handler handler, int idle_ms, bool one_run)
{
    if (!PrepareChild(parent, false)) _exit(1);
    struct sigaction dfl = {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(SIGALRM, &dfl, nullptr);
    sigset_t alarm;
    sigemptyset(&alarm);
    sigaddset(&alarm, SIGALRM);
    sigprocmask(SIG_UNBLOCK, &alarm, nullptr);
    // The socket becomes descriptor 3 and every other one above the standard three is closed.
    if (sock != 3) {
        if (dup2(sock, 3) != 3) _exit(1);
        sock = 3;
    }
    if (syscall(SYS_close_range, 4u, ~0u, 0u) != 0) {
        const long open_max = std::min(sysconf(_SC_OPEN_MAX), 65536L);
        for (int fd = 4; fd < open_max; ++fd) close(fd);
    }
    volatile Control* control = reinterpret_cast<Control*>(map);
    std::uint8_t* data = map + kControlBytes;
    // How often an idle worker looks whether its parent is still there.
    constexpr int kParentCheckMs = 1000;
    for (bool first = true;; first = false) {
        const bool unbounded = one_run || first;
        int n = 0;
        for (int waited = 0; n == 0 && (unbounded || waited < idle_ms);) {
            if (getppid() != parent) _exit(kLeftIdle);
            pollfd p = {sock, POLLIN, 0};
            const int step =
                unbounded ? kParentCheckMs : std::min(kParentCheckMs, idle_ms - waited);
            n = poll(&p, 1, step);
            if (n < 0 && errno == EINTR) n = 0;
            waited += step;
        }
        char byte = 0;
        if (n <= 0 || recv(sock, &byte, 1, 0) != 1) _exit(kLeftIdle);
        control->state = kRunning;
        SetAlarm(control->limit_ms + kParentCheckMs);
        const std::size_t in_size = control->in_size;
        std::uint8_t* out = data + control->out_offset;
        const std::size_t capacity = control->capacity;
        const std::size_t will_write = control->will_write;
        RunAndRecord(reinterpret_cast<Control*>(map), out, std::min(will_write, capacity),
                     [&] { return handler(data, in_size, out, capacity); });
        SetAlarm(0);
        if (one_run) _exit(0);
        if (send(sock, &byte, 1, MSG_NOSIGNAL) != 1) _exit(kLeftIdle);
    }
}

}  // namespace

struct ChildWorkers::Worker {
    pid_t pid = -1;
    int pidfd = -1;  // -1: the worker serves one run
    int sock = -1;
    std::uint8_t* map = nullptr;
    std::size_t map_length = 0;
    bool ended = false;  // its process has ended and is reaped (or its status is lost)
    int status = 0;      // how it ended, as waitpid tells (when `reaped`)
    bool reaped = false;

    Worker() = default;
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;
    ~Worker()
    {
        if (pid > 0 && !ended) {
            ReapableChildren reapable;
            Kill();
            Reap();
        }
        if (sock >= 0) close(sock);
        if (pidfd >= 0) close(pidfd);
        if (map) munmap(map, map_length);
    }

    // Lets go of a worker of the process this one was forked from: its descriptors are closed
    // here, the worker and its memory (not mapped here) are left alone.
    void Disown()
    {
        if (sock >= 0) close(sock);
        if (pidfd >= 0) close(pidfd);
        sock = pidfd = -1;
        pid = -1;
        map = nullptr;
    }

    Control* GetControl() const { return reinterpret_cast<Control*>(map); }
    std::uint8_t* Data() const { return map + kControlBytes; }
    std::size_t DataBytes() const { return map_length - kControlBytes; }

    void Kill() const
    {
        if (pidfd >= 0) {
            syscall(SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0u);
        } else {
            kill(pid, SIGKILL);
        }
    }

    // Waits for the process's end and reaps it.
    void Reap()
    {
        ended = true;
        if (pidfd < 0) {
            reaped = Platform::Reap(pid, status);
            return;
        }
        for (;;) {
            siginfo_t info = {};
            if (waitid(idtype_t(P_PIDFD), id_t(pidfd), &info, WEXITED) == 0) {
                reaped = true;
                status = info.si_code == CLD_EXITED ? (info.si_status & 0xff) << 8
                                                    : (info.si_status & 0x7f);
                return;
            }
            if (errno == EINVAL) {
                // Kernels that cannot wait on a process descriptor (5.3).
                reaped = Platform::Reap(pid, status);
                return;
            }
            if (errno != EINTR) return;
        }
    }

    // Whether the process has ended, without waiting.
    bool HasEnded() const
    {
        pollfd p = {pidfd, POLLIN, 0};
        return pidfd >= 0 && poll(&p, 1, 0) > 0;
    }

    // Starts a worker with `bytes` of shared memory; null when it cannot.
    static std::unique_ptr<Worker> Start(std::size_t bytes, Handler handler, int idle_ms)
    {
        auto w = std::make_unique<Worker>();
        if (bytes > SIZE_MAX - kControlBytes) return nullptr;
        w->map_length = kControlBytes + bytes;
        void* p =
            mmap(nullptr, w->map_length, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) return nullptr;
        w->map = static_cast<std::uint8_t*>(p);
        int sv[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return nullptr;
        w->sock = sv[0];
        // Whether a worker may be kept: only a process descriptor tells its end for sure once
        // no run waits for it (its pid could by then name another process).
        const int probe = int(syscall(SYS_pidfd_open, getpid(), 0));
        const bool keep = probe >= 0;
        if (probe >= 0) close(probe);
        const pid_t parent = getpid();
        const pid_t pid = fork();
        if (pid < 0) {
            close(sv[1]);
            return nullptr;
        }
        if (pid == 0) WorkerMain(parent, sv[1], w->map, handler, idle_ms, !keep);
        close(sv[1]);
        w->pid = pid;
        if (keep) w->pidfd = int(syscall(SYS_pidfd_open, pid, 0));
        // Workers started later do not share this one's memory.
        madvise(w->map, w->map_length, MADV_DONTFORK);
        return w;
    }
};

ChildWorkers::ChildWorkers(Handler handler, std::chrono::milliseconds idle)
    : m_handler(handler),
      m_idle_ms(int(std::clamp<std::int64_t>(idle.count(), 0, 1000000))),
      m_owner(getpid())
{
}

ChildWorkers::~ChildWorkers()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    DisownInherited();
    m_idle.clear();
}

void ChildWorkers::DisownInherited()
{
    if (m_owner == getpid()) return;
    for (auto& w : m_idle) w->Disown();
    m_idle.clear();
    m_owner = getpid();
}

std::unique_ptr<ChildWorkers::Worker> ChildWorkers::Take(std::size_t bytes)
{
    std::vector<std::unique_ptr<Worker>> gone;
    std::unique_ptr<Worker> found;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        DisownInherited();
        for (std::size_t i = m_idle.size(); i-- > 0 && !found;) {
            if (m_idle[i]->HasEnded()) {
                gone.push_back(std::move(m_idle[i]));
                m_idle.erase(m_idle.begin() + std::ptrdiff_t(i));
            } else if (m_idle[i]->DataBytes() >= bytes) {
                found = std::move(m_idle[i]);
                m_idle.erase(m_idle.begin() + std::ptrdiff_t(i));
            }
        }
    }
    // Those that left are reaped outside the lock.
    gone.clear();
    if (found) return found;
    std::size_t size = kMinWorkerBytes;
    while (size < bytes && size <= SIZE_MAX / 2) size *= 2;
    return Worker::Start(std::max(size, bytes), m_handler, m_idle_ms);
}

void ChildWorkers::Give(std::unique_ptr<Worker> worker)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_owner == getpid() && m_idle.size() < kMaxIdleWorkers) {
            m_idle.push_back(std::move(worker));
            return;
        }
    }
    worker.reset();
}

ChildWorkers::Run::Run(ChildWorkers& workers, std::initializer_list<Input> in, std::size_t capacity,
                       std::chrono::milliseconds limit, std::size_t will_write)
    : m_workers(workers)
{
    // A worker that had left before it took the run is replaced once; a second one leaving
    // the same way is no longer a chance event.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (Attempt(in, capacity, limit, will_write)) return;
    }
    mp_worker.reset();
    m_end = ChildEnd::e_exited;
}

ChildWorkers::Run::~Run()
{
    if (mp_worker && m_end == ChildEnd::e_returned && mp_worker->pidfd >= 0 && !mp_worker->ended &&
        mp_worker->map_length <= kKeptWorkerBytes) {
        m_workers.Give(std::move(mp_worker));
    }
}

int ChildWorkers::Run::Pid() const { return mp_worker ? mp_worker->pid : 0; }

bool ChildWorkers::Run::Attempt(std::initializer_list<Input> in, std::size_t capacity,
                                std::chrono::milliseconds limit, std::size_t will_write)
{
    std::size_t in_size = 0;
    for (const Input& piece : in) {
        if (piece.size > SIZE_MAX - 64 - in_size) return true;
        in_size += piece.size;
    }
    m_end = ChildEnd::e_not_started;
    mp_data = nullptr;
    m_length = m_failure = 0;
    m_signal = 0;
    const std::size_t offset = RoundUp64(in_size);
    if (capacity > SIZE_MAX - offset) return true;
    ReapableChildren reapable;
    mp_worker = m_workers.Take(offset + capacity);
    if (!mp_worker) return true;
    Worker& w = *mp_worker;
    std::size_t at = 0;
    for (const Input& piece : in) {
        if (piece.size) std::memcpy(w.Data() + at, piece.data, piece.size);
        at += piece.size;
    }
    volatile Control* control = w.GetControl();
    control->in_size = in_size;
    control->out_offset = offset;
    control->capacity = capacity;
    control->will_write = will_write;
    control->limit_ms = limit.count();
    control->value = 0;
    control->state = kPending;

    const Clock::time_point deadline = Clock::now() + limit;
    const char byte = 1;
    bool answered = false;
    bool ended = false;
    if (send(w.sock, &byte, 1, MSG_NOSIGNAL) != 1) {
        ended = true;
    } else if (w.pidfd < 0) {
        // A worker of one run: its end is its answer.
        ended = WaitForEnd(w.pid, deadline);
    } else {
        for (;;) {
            pollfd p[2] = {{w.sock, POLLIN, 0}, {w.pidfd, POLLIN, 0}};
            const int n = poll(p, 2, MillisecondsLeft(deadline));
            if (n < 0 && errno == EINTR) continue;
            char got = 0;
            if (n > 0 && (p[0].revents & POLLIN) && recv(w.sock, &got, 1, MSG_DONTWAIT) == 1) {
                answered = true;
                break;
            }
            if (n != 0) {
                // Ended, or its socket broke: either way it has no answer.
                ended = true;
                break;
            }
            if (Clock::now() >= deadline) break;
        }
    }
    if (!answered && !ended) {
        w.Kill();
        w.Reap();
        m_signal = SIGKILL;
        m_end = ChildEnd::e_timed_out;
        return true;
    }
    if (ended) {
        w.Kill();
        w.Reap();
        if (w.pidfd >= 0 && control->state == kPending) return false;
    }
    m_end = EndOfRun(ended, w.reaped, w.status, control, capacity, m_length, m_failure, m_signal);
    if (m_end == ChildEnd::e_returned) {
        mp_data = w.Data() + offset;
        // The worker's pages are there: they are mapped in one call, not a fault per page.
        if (m_length) madvise(w.map + kControlBytes + offset, m_length, MADV_POPULATE_READ);
    }
    return true;
}

}  // namespace Platform
}  // namespace mvn
