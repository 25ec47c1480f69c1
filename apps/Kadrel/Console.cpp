#include "Console.h"

#include <pthread.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

#include "Platform/PendingFile.h"
#include "VistrelOptions.h"

namespace vistrel {

namespace {

using mvn::Platform::kEndingSignals;

// The signals that stop the process: a stop typed (Ctrl-Z) or sent, and a read or a change of
// the terminal's settings from the background.
constexpr int kStopSignals[] = {SIGTSTP, SIGTTIN, SIGTTOU};

// The state of the line being read, shared with the handlers: one line is read at a time, and
// the main code changes it only with the handled signals blocked. The settings to put back are
// the terminal's from before the echo was turned off, read again when the echo is found back on
// after a stop (the shell, or the user at it, may have changed them meanwhile).
int g_terminal = -1;
termios g_saved_terminal{};
termios g_quiet_terminal{};  // the settings the line is read with, as the terminal holds them
bool g_saved = false;        // g_saved_terminal holds settings
bool g_quiet = false;        // the echo is off, turned off here and not put back yet
bool g_ending = false;       // a signal that ends the process has come: the echo stays on
struct sigaction g_earlier_actions[NSIG];

// True when this process may set the terminal's settings without stopping: its process group is
// the terminal's foreground one, or the terminal is not its controlling terminal (no job
// control applies then).
bool InForeground()
{
    const pid_t group = tcgetpgrp(g_terminal);
    return group < 0 || group == getpgrp();
}

// Turns the echo off (a line feed typed is still shown), when in the foreground, unless the
// process is ending; after a stop too, whatever the shell has put back meanwhile. Echo found off
// after a stop is still this reading's (the stop was one the handler did not see, or the shell
// put back the settings it saw at the stop), and the settings to put back are kept. Only
// async-signal-safe calls, here and in the handlers.
void TurnEchoOff(int when)
{
    termios now{};
    if (g_terminal < 0 || g_ending || !InForeground() || tcgetattr(g_terminal, &now) != 0) return;
    if (g_saved && !(now.c_lflag & ECHO)) {
        g_quiet_terminal = now;
        g_quiet = true;
        return;
    }
    g_saved_terminal = now;
    g_saved = true;
    now.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    now.c_lflag |= ECHONL;
    g_quiet = tcsetattr(g_terminal, when, &now) == 0;
    if (g_quiet && tcgetattr(g_terminal, &g_quiet_terminal) != 0) g_quiet_terminal = now;
}

// True when the terminal's settings `now` are those the line is read with: nobody has changed
// them since.
bool StillQuiet(const termios& now)
{
    const termios& quiet = g_quiet_terminal;
    if (now.c_iflag != quiet.c_iflag || now.c_oflag != quiet.c_oflag ||
        now.c_cflag != quiet.c_cflag || now.c_lflag != quiet.c_lflag)
        return false;
    for (std::size_t i = 0; i < sizeof now.c_cc / sizeof now.c_cc[0]; ++i) {
        if (now.c_cc[i] != quiet.c_cc[i]) return false;
    }
    return true;
}

// Puts the terminal's settings back, when the echo was turned off here. In the background the
// terminal is the shell's: its settings are put back only when they are still those set here
// (after a stop that cannot be caught, which a shell may leave as it found them), never over the
// shell's own, and its typed input is kept. The callers have the stop signals blocked, so that
// the settings are set from the background too.
void PutTerminalBack(int when)
{
    if (!g_quiet) return;
    if (!InForeground()) {
        termios now{};
        if (tcgetattr(g_terminal, &now) != 0 || !StillQuiet(now)) return;
        when = TCSANOW;
    }
    tcsetattr(g_terminal, when, &g_saved_terminal);
    g_quiet = false;
}

// Puts the terminal's settings back for good and passes the signal on to the action it had
// before (the removal of pending files, or the default action that ends the process): the
// signal raised here is blocked until the handler returns and is then delivered under that
// action. A continue or a stop that comes meanwhile (one that was waiting with this signal
// after a stop) leaves the echo on.
void RestoreTerminalAndPassOn(int sig)
{
    g_ending = true;
    PutTerminalBack(TCSANOW);
    sigaction(sig, &g_earlier_actions[sig], nullptr);
    raise(sig);
}

// Puts the terminal's settings back and stops the process by the signal's default action; when
// it is continued (or not stopped at all, as a process group that no shell would continue is
// not) the echo is off again, the handler back in place, and the read goes on.
void RestoreTerminalAndStop(int sig)
{
    const int saved_errno = errno;
    PutTerminalBack(TCSANOW);
    struct sigaction stop {};
    stop.sa_handler = SIG_DFL;
    sigemptyset(&stop.sa_mask);
    struct sigaction mine {};
    sigaction(sig, &stop, &mine);
    raise(sig);
    // The signal, blocked in its handler, is delivered here and stops the process.
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, sig);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    pthread_sigmask(SIG_BLOCK, &only, nullptr);
    sigaction(sig, &mine, nullptr);
    TurnEchoOff(TCSANOW);
    errno = saved_errno;
}

// Continued after a stop the handler did not see (SIGSTOP): in the foreground the echo off
// again, in the background the settings the stop left put back.
void TurnEchoOffAgain(int)
{
    const int saved_errno = errno;
    if (InForeground()) {
        TurnEchoOff(TCSANOW);
    } else {
        PutTerminalBack(TCSANOW);
    }
    errno = saved_errno;
}

// Calls `f` with each signal handled while a line is read with echo off and its handler: those
// that end the process, those that stop it, and the continue after a stop.
template <class F>
void ForEachPromptSignal(F f)
{
    for (int sig : kEndingSignals) f(sig, &RestoreTerminalAndPassOn);
    for (int sig : kStopSignals) f(sig, &RestoreTerminalAndStop);
    f(SIGCONT, &TurnEchoOffAgain);
}

// The signals handled while a line is read with echo off, as a set.
sigset_t PromptSignalSet()
{
    sigset_t set;
    sigemptyset(&set);
    ForEachPromptSignal([&](int sig, auto) { sigaddset(&set, sig); });
    return set;
}

// Terminal echo off for the life of the object, when `fd` is a terminal, for as long as the
// process is in the terminal's foreground. Every way out puts the terminal's settings back: the
// end of the line or of the input, and the signals that end the process meanwhile (those the
// process ignores stay ignored). A stop puts them back too (Ctrl-Z, or a read from the
// background), and the continue in the foreground turns the echo off again, also after a stop
// that cannot be caught (SIGSTOP), which the shell's own settings may have followed.
class EchoOff {
public:
    explicit EchoOff(int fd)
    {
        if (!isatty(fd)) return;
        const mvn::Platform::SignalsBlocked blocked(PromptSignalSet());
        g_terminal = fd;
        g_saved = false;
        g_quiet = false;
        g_ending = false;
        // No handler runs inside another: a second signal waits for the first's handler. A read
        // goes on after a stop.
        struct sigaction action {};
        action.sa_flags = SA_RESTART;
        action.sa_mask = PromptSignalSet();
        ForEachPromptSignal([&](int sig, void (*handler)(int)) {
            action.sa_handler = handler;
            // A signal the process ignores stays ignored, but for the continue: ignoring it does
            // not keep a stopped process stopped.
            m_handled[sig] = sigaction(sig, nullptr, &g_earlier_actions[sig]) == 0 &&
                             (sig == SIGCONT || g_earlier_actions[sig].sa_handler != SIG_IGN) &&
                             sigaction(sig, &action, nullptr) == 0;
        });
        TurnEchoOff(TCSAFLUSH);
    }
    ~EchoOff()
    {
        if (g_terminal < 0) return;
        const mvn::Platform::SignalsBlocked blocked(PromptSignalSet());
        // A signal that comes meanwhile waits for the earlier actions, and finds the settings
        // back already.
        PutTerminalBack(TCSAFLUSH);
        ForEachPromptSignal([&](int sig, auto) {
            if (m_handled[sig]) sigaction(sig, &g_earlier_actions[sig], nullptr);
        });
        g_terminal = -1;
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

private:
    bool m_handled[NSIG] = {};
};

}  // namespace

bool ReadConsoleLine(std::FILE* in, std::string& line)
{
    line.clear();
    EchoOff echo_off(fileno(in));
    int c = 0;
    bool any = false;
    while ((c = std::fgetc(in)) != EOF) {
        any = true;
        if (c == '\n') break;
        line.push_back(static_cast<char>(c));
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return any;
}

const char* ConsoleMessage(int kind, const char* text, void*)
{
    switch (kind) {
    case e_error:
        // Errors go to standard error, so a script can keep them apart from the rest; what was
        // printed before them comes out first.
        std::fflush(stdout);
        std::fputs("Error: ", stderr);
        std::fputs(text ? text : "", stderr);
        std::fputc('\n', stderr);
        std::fflush(stderr);
        return nullptr;
    case e_info: std::fputs(text ? text : "", stdout); return nullptr;
    case e_read_line: {
        // Kept for the whole process: the answer stays valid until the next read.
        static std::string line;
        std::fflush(stdout);
        return ReadConsoleLine(stdin, line) ? line.c_str() : nullptr;
    }
    default: return nullptr;
    }
}

}  // namespace vistrel
