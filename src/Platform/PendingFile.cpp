#include "Platform/PendingFile.h"

#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "Platform/FileSystem.h"
#include "Platform/TempFiles.h"

namespace mvn {
namespace Platform {

namespace {

// The process's table of pending files, read by a signal handler: each entry is filled and
// emptied by the thread that owns the file, and read only when its state says it is complete.
enum SlotState { e_free = 0, e_busy = 1, e_pending = 2 };
struct PendingSlot {
    std::atomic<int> state{e_free};
    // The process that made the file (not a child forked since). Written before the entry is
    // taken, so that a handler that finds it busy knows whose it is; all threads of a process
    // write the same value.
    std::atomic<pid_t> owner{0};
    char path[PATH_MAX] = {};
};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<pid_t>::is_always_lock_free);
constexpr int kPendingSlots = 64;
PendingSlot g_pending[kPendingSlots];

// The ending signal whose handler removes the pending files and ends the process; 0 while none
// has come. Set once: a pending file is no longer made after it.
std::atomic<int> g_ending_signal{0};

// Takes a free entry for a file about to be made (its state busy); -1 when the table is full.
// The ending signals must be blocked in the calling thread until the entry is filled or given
// back, so that a handler in another thread waits for it instead of passing over the file.
int ReserveSlot()
{
    const pid_t self = ::getpid();
    for (int i = 0; i < kPendingSlots; ++i) {
        if (g_pending[i].state.load() != e_free) continue;
        g_pending[i].owner.store(self);
        int expected = e_free;
        if (g_pending[i].state.compare_exchange_strong(expected, e_busy)) return i;
    }
    return -1;
}

// Enters `path` into a reserved entry; an entry is given back when the path is too long.
void FillSlot(int& slot, const std::string& path)
{
    if (slot < 0) return;
    if (path.size() >= sizeof g_pending[0].path) {
        g_pending[slot].state.store(e_free);
        slot = -1;
        return;
    }
    std::memcpy(g_pending[slot].path, path.c_str(), path.size() + 1);
    g_pending[slot].state.store(e_pending);
}

void UntrackPending(int& slot)
{
    if (slot >= 0) g_pending[slot].state.store(e_free);
    slot = -1;
}

// The ending signals, as a set.
sigset_t EndingSignalSet()
{
    sigset_t set;
    sigemptyset(&set);
    for (int sig : kEndingSignals) sigaddset(&set, sig);
    return set;
}

// The handler of the ending signals. Every ending signal, this one too, stays blocked in this
// thread from its entry to the end (the action's mask), so that a second signal, the same one
// sent again (as timeout sends it to the process and then to its group) or another, waits
// instead of ending the process before the files are gone. Async-signal-safe calls only.
void EndWithPendingFilesRemoved(int sig)
{
    int none = 0;
    if (!g_ending_signal.compare_exchange_strong(none, sig)) {
        // Another thread is removing the files and will end the process: wait for it.
        for (;;) pause();
    }
    RemovePendingFiles();
    // The signal's own default action ends the process, so that its parent sees how it ended:
    // raised while blocked, it is delivered when it is unblocked, the others still blocked.
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    sigaction(sig, &default_action, nullptr);
    raise(sig);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, sig);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    _exit(128 + sig);
}

// Bytes of the final name kept in the temporary one, so that it stays within the system's limit
// of 255 bytes per name.
constexpr std::size_t kMaxNameBytes = 200;

}  // namespace

PendingFile::~PendingFile() { Abandon(); }

bool PendingFile::Create(const std::string& final_path)
{
    Abandon();
    OutputTarget target;
    if (!ResolveOutputTarget(final_path, target)) return false;
    // A folder of that name would refuse the file only when it is moved into place.
    if (target.folder) {
        errno = EISDIR;
        return false;
    }
    const std::size_t slash = target.path.rfind('/');
    // Beside the file it replaces, so that one rename puts it in place; a device or a FIFO is
    // written into from a file in the temporary folder (its own folder may not be writable).
    const std::string folder = target.special               ? GetTempFolder()
                               : slash == std::string::npos ? std::string(".")
                               : slash == 0                 ? std::string("/")
                                                            : target.path.substr(0, slash);
    const std::string name =
        target.path.substr(slash == std::string::npos ? 0 : slash + 1).substr(0, kMaxNameBytes);
    std::string temp_path;
    // With the ending signals blocked, a file is never made and left out of the table.
    const SignalsBlocked blocked(EndingSignalSet());
    m_slot = ReserveSlot();
    // The files are being removed for a signal that ends the process: none is made any longer.
    if (g_ending_signal.load() != 0) {
        UntrackPending(m_slot);
        errno = EINTR;
        return false;
    }
    const int fd = CreateTempFile(folder, "." + name + ".", temp_path);
    if (fd < 0) {
        const int error = errno;
        UntrackPending(m_slot);
        errno = error;
        return false;
    }
    FillSlot(m_slot, temp_path);
    mp_stream = fdopen(fd, "wb");
    if (mp_stream == nullptr) {
        ::close(fd);
        RemoveFile(temp_path);
        UntrackPending(m_slot);
        return false;
    }
    m_temp_path = temp_path;
    m_final_path = final_path;
    m_target = target;
    return true;
}

bool PendingFile::CloseStream()
{
    if (mp_stream == nullptr) return true;
    const bool ok = m_target.special || SetReplacingPermissions(fileno(mp_stream), m_target.path);
    const bool closed = std::fclose(mp_stream) == 0;
    mp_stream = nullptr;
    return ok && closed;
}

bool PendingFile::Commit()
{
    if (m_temp_path.empty()) return false;
    // The temporary file is in the folder of the final path, so one rename puts it in place:
    // every reader sees the old file or the complete new one. Its data is not forced to disk
    // first (a page image is not a document being saved over): that wait, 5 to over 100 ms a
    // file, was a large part of converting a small page.
    // A device or a FIFO is written into, never replaced.
    const bool placed =
        CloseStream() &&
        (m_target.special ? CopyFileInto(m_temp_path, m_target.path)
                          : std::rename(m_temp_path.c_str(), m_target.path.c_str()) == 0);
    if (!placed) {
        const int error = errno;
        Abandon();
        errno = error;
        return false;
    }
    if (m_target.special) RemoveFile(m_temp_path);
    m_temp_path.clear();
    UntrackPending(m_slot);
    return true;
}

void PendingFile::Abandon()
{
    if (mp_stream != nullptr) std::fclose(mp_stream);
    mp_stream = nullptr;
    if (!m_temp_path.empty()) RemoveFile(m_temp_path);
    m_temp_path.clear();
    UntrackPending(m_slot);
}

SignalsBlocked::SignalsBlocked(const sigset_t& set)
{
    m_blocked = pthread_sigmask(SIG_BLOCK, &set, &m_saved) == 0;
}

SignalsBlocked::~SignalsBlocked()
{
    if (m_blocked) pthread_sigmask(SIG_SETMASK, &m_saved, nullptr);
}

void RemovePendingFiles()
{
    const pid_t self = ::getpid();
    for (PendingSlot& slot : g_pending) {
        if (slot.owner.load() != self) continue;
        // A file another thread is making is in the table in a moment (its thread has the
        // ending signals blocked meanwhile); a thread stuck on its file system is not waited
        // for past about a second.
        for (int wait = 0; wait < 1000 && slot.state.load() == e_busy; ++wait) {
            const timespec pause{0, 1000000};
            nanosleep(&pause, nullptr);
        }
        if (slot.state.load() == e_pending) ::unlink(slot.path);
    }
}

void RemovePendingFilesOnSignals()
{
    for (int sig : kEndingSignals) {
        struct sigaction old {};
        if (sigaction(sig, nullptr, &old) != 0 || old.sa_handler != SIG_DFL) continue;
        struct sigaction action {};
        action.sa_handler = &EndWithPendingFilesRemoved;
        // Every ending signal waits while the handler runs; it ends the process itself.
        action.sa_mask = EndingSignalSet();
        sigaction(sig, &action, nullptr);
    }
}

}  // namespace Platform
}  // namespace mvn
