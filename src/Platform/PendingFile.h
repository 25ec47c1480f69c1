#pragma once
// mvn::Platform::PendingFile: an output file written under a hidden temporary name in the folder
// of its final path (".<name>.XXXXXX") and moved onto the final path only when it is complete.
// A symbolic link at the final path is followed: the file it names is replaced (or made) and the
// link stays. A device or a FIFO at the final path is written into when the file is complete,
// from a temporary file in the temporary folder, and never replaced.
// A pending file that is not committed is removed with its owner, so a failed or abandoned
// output never leaves an empty or partial file and never touches an earlier file of the final
// name; a program that installs RemovePendingFilesOnSignals also has them removed when an
// interrupt, a quit, a termination request, a hang-up, a closed pipe or another signal from
// outside ends it (kEndingSignals). Paths are the bytes the system takes (UTF-8 or not).

#include <csignal>
#include <cstdio>
#include <string>

#include "Platform/FileSystem.h"

namespace mvn {
namespace Platform {

// The signals whose default action ends a program and that come from outside it: an interrupt
// (Ctrl-C), a quit (Ctrl-\), a termination request, a hang-up (the terminal closed), a write
// into a pipe that nobody reads any longer (its reader, such as head, has ended), the CPU time
// limit (ulimit -t), the timers' alarms, and the others a user or a scheduler may send (USR1,
// USR2, I/O possible, power failure, stack fault). The faults of the program's own execution
// (SEGV, BUS, FPE, ILL, TRAP, SYS, ABRT) are not among them, nor SIGKILL, which cannot be
// caught; the file size limit's SIGXFSZ is the writer's error instead (the converter ignores
// it, so that the write fails with EFBIG).
inline constexpr int kEndingSignals[] = {SIGINT,  SIGQUIT, SIGTERM,   SIGHUP,   SIGPIPE,
                                         SIGXCPU, SIGALRM, SIGVTALRM, SIGPROF,  SIGUSR1,
                                         SIGUSR2, SIGIO,   SIGPWR,    SIGSTKFLT};

// The signals of a set blocked in the calling thread for the life of the object; the mask is
// then as it was.
class SignalsBlocked {
public:
    explicit SignalsBlocked(const sigset_t& set);
    ~SignalsBlocked();
    SignalsBlocked(const SignalsBlocked&) = delete;
    SignalsBlocked& operator=(const SignalsBlocked&) = delete;

private:
    sigset_t m_saved{};
    bool m_blocked = false;
};

class PendingFile {
public:
    PendingFile() = default;
    // Removes the temporary file unless it was committed.
    ~PendingFile();
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    // Creates the empty temporary file for `final_path`, open for writing. False when it cannot
    // be created (the folder is missing or not writable, or the final path names a folder;
    // errno tells why).
    bool Create(const std::string& final_path);

    const std::string& GetTempPath() const { return m_temp_path; }
    const std::string& GetFinalPath() const { return m_final_path; }
    // The open stream over the temporary file, owned by this object; null when not created.
    std::FILE* GetStream() const { return mp_stream; }

    // Closes the file (when open) and renames it onto the final path (the file a link there
    // names), with the permissions of the file it replaces or of a new file; its data is left to
    // the system to write (no wait for the disk). A device or a FIFO gets the bytes written into
    // it instead. False on any failure (errno tells why); the temporary file is then removed and
    // a regular final file is as it was.
    bool Commit();
    // Closes and removes the temporary file.
    void Abandon();

private:
    bool CloseStream();

    std::FILE* mp_stream = nullptr;
    std::string m_temp_path;
    std::string m_final_path;
    OutputTarget m_target;  // the file the final path names
    int m_slot = -1;        // its entry in the process's table of pending files; -1: none
};

// Removes the temporary file of every pending file of this process that is neither committed
// nor abandoned, with async-signal-safe calls only (for a handler of a signal that ends the
// process); a file another thread is making at that moment is waited for. The table holds 64
// files at once; a file made beyond them is not removed here.
void RemovePendingFiles();

// Handlers of the ending signals that are at their default action (not those the process
// ignores, as one started under nohup does SIGHUP, nor those it handles already) that remove the
// pending files and then end the process by the same signal, as its default action would (a
// shell reports 128 + the signal's number: 130, 131, 143, 129 or 141 for the first five; a quit
// or a CPU time limit dumps core where core files are enabled). Further ending signals, the same
// one sent again or others, in any number, wait until the files are gone: the process ends by
// the first. No pending file is made once the first has come. A child process forked later
// removes none of its parent's files.
void RemovePendingFilesOnSignals();

}  // namespace Platform
}  // namespace mvn
