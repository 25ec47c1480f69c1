#include "Platform/ChildRun.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>

namespace mvn {
namespace Platform {

namespace {

// The head of the shared memory: what the child says about its end, written just before it
// leaves. A child that ends any other way leaves `state` as the parent set it.
struct Control {
    std::uint32_t state;
    std::int64_t value;  // the length returned, or the failure code
};
// The result starts here, aligned for any data the work writes.
constexpr std::size_t kControlBytes = 64;
static_assert(sizeof(Control) <= kControlBytes);

enum : std::uint32_t { kRunning = 0x52554e31, kReturned = 0x52455431, kFailed = 0x46414931 };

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

// Runs the work and leaves; calls only what the work needs besides async-signal-safe functions.
[[noreturn]] void ChildMain(pid_t parent, Control* control, std::uint8_t* out, std::size_t capacity,
                            std::size_t will_write, const ChildRun::Work& work)
{
    // A crash ends the child at once, whatever handlers the parent had (a sanitizer's would
    // report it as the parent's own fault and take its time to do so); and leaves no core.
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
    // No work outlives the parent.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(1);
    // Where the kernel cannot, the pages are had one fault at a time as before.
    if (will_write) madvise(out, will_write, MADV_POPULATE_WRITE);

    std::int64_t value = -1;
    std::uint32_t state = kFailed;
    try {
        value = work(out, capacity);
        state = value >= 0 ? kReturned : kFailed;
    } catch (...) {
        value = -1;
        state = kFailed;
    }
    control->value = value;
    control->state = state;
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
    if (reaped && WIFSIGNALED(status)) {
        m_signal = WTERMSIG(status);
        return ChildEnd::e_signalled;
    }
    // Only a child that left with status 0 after writing its end has handed something back.
    if (reaped && !(WIFEXITED(status) && WEXITSTATUS(status) == 0)) return ChildEnd::e_exited;
    const std::uint32_t state = control->state;
    const std::int64_t value = control->value;
    if (state == kReturned && std::uint64_t(value) <= m_capacity) {
        m_length = std::size_t(value);
        // The child's pages are there: they are mapped in one call, not a fault per page.
        if (m_length) madvise(mp_map, kControlBytes + m_length, MADV_POPULATE_READ);
        return ChildEnd::e_returned;
    }
    if (state == kFailed) {
        m_failure = value;
        return ChildEnd::e_failed;
    }
    return ChildEnd::e_exited;
}

}  // namespace Platform
}  // namespace mvn
