#include "Platform/PendingFile.h"

#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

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
    pid_t owner = 0;  // the process that made the file (not a child forked since)
    char path[PATH_MAX] = {};
};
static_assert(std::atomic<int>::is_always_lock_free);
constexpr int kPendingSlots = 64;
PendingSlot g_pending[kPendingSlots];

// Enters `path` into the table; its slot, or -1 when the table is full or the path too long.
int TrackPending(const std::string& path)
{
    if (path.size() >= sizeof g_pending[0].path) return -1;
    for (int i = 0; i < kPendingSlots; ++i) {
        int expected = e_free;
        if (!g_pending[i].state.compare_exchange_strong(expected, e_busy)) continue;
        std::memcpy(g_pending[i].path, path.c_str(), path.size() + 1);
        g_pending[i].owner = ::getpid();
        g_pending[i].state.store(e_pending);
        return i;
    }
    return -1;
}

void UntrackPending(int& slot)
{
    if (slot >= 0) g_pending[slot].state.store(e_free);
    slot = -1;
}

// Blocks the ending signals for the life of the object, so that a file is never made and left
// out of the table.
class EndingSignalsBlocked {
public:
    EndingSignalsBlocked()
    {
        sigset_t set;
        sigemptyset(&set);
        for (int sig : kEndingSignals) sigaddset(&set, sig);
        m_blocked = pthread_sigmask(SIG_BLOCK, &set, &m_saved) == 0;
    }
    ~EndingSignalsBlocked()
    {
        if (m_blocked) pthread_sigmask(SIG_SETMASK, &m_saved, nullptr);
    }
    EndingSignalsBlocked(const EndingSignalsBlocked&) = delete;
    EndingSignalsBlocked& operator=(const EndingSignalsBlocked&) = delete;

private:
    sigset_t m_saved{};
    bool m_blocked = false;
};

void EndWithPendingFilesRemoved(int sig)
{
    RemovePendingFiles();
    // The signal's own action ends the process, so that its parent sees how it ended.
    raise(sig);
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
    EndingSignalsBlocked blocked;
    const int fd = CreateTempFile(folder, "." + name + ".", temp_path);
    if (fd < 0) return false;
    m_slot = TrackPending(temp_path);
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

void RemovePendingFiles()
{
    const pid_t self = ::getpid();
    for (PendingSlot& slot : g_pending) {
        if (slot.state.load() == e_pending && slot.owner == self) ::unlink(slot.path);
    }
}

void RemovePendingFilesOnSignals()
{
    for (int sig : kEndingSignals) {
        struct sigaction old {};
        if (sigaction(sig, nullptr, &old) != 0 || old.sa_handler != SIG_DFL) continue;
        struct sigaction action {};
        action.sa_handler = &EndWithPendingFilesRemoved;
        // On entry the signal's default action is back and the signal is not blocked, so that
        // the handler can end the process by it; the other ending signals wait meanwhile.
        action.sa_flags = SA_RESETHAND | SA_NODEFER;
        sigemptyset(&action.sa_mask);
        for (int other : kEndingSignals) {
            if (other != sig) sigaddset(&action.sa_mask, other);
        }
        sigaction(sig, &action, nullptr);
    }
}

}  // namespace Platform
}  // namespace mvn
