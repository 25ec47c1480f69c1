#include "Console.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include "Platform/PendingFile.h"
#include "VistrelOptions.h"

namespace vistrel {

namespace {

// The signals that end the process, also while a line is read with echo off.
using mvn::Platform::kEndingSignals;
constexpr int kEndingSignalCount = sizeof kEndingSignals / sizeof kEndingSignals[0];

// The terminal's settings from before the echo was turned off and the actions the ending signals
// had then, for the handler. Filled before the handler is installed; one line is read at a time.
int g_terminal = -1;
termios g_saved_terminal{};
struct sigaction g_earlier_actions[kEndingSignalCount];

// Puts the terminal's settings back and passes the signal on to the action it had before (the
// removal of pending files, or the default action that ends the process): the signal raised
// here is blocked until the handler returns and is then delivered under that action. Only
// async-signal-safe calls.
void RestoreTerminalAndPassOn(int sig)
{
    tcsetattr(g_terminal, TCSANOW, &g_saved_terminal);
    for (int i = 0; i < kEndingSignalCount; ++i) {
        if (kEndingSignals[i] == sig) sigaction(sig, &g_earlier_actions[i], nullptr);
    }
    raise(sig);
}

// Terminal echo off for the life of the object, when `fd` is a terminal. Every way out puts the
// terminal's settings back: the end of the line or of the input, and the signals that end the
// process meanwhile (those the process ignores stay ignored).
class EchoOff {
public:
    explicit EchoOff(int fd)
    {
        if (!isatty(fd) || tcgetattr(fd, &g_saved_terminal) != 0) return;
        g_terminal = fd;
        struct sigaction restore {};
        restore.sa_handler = &RestoreTerminalAndPassOn;
        sigemptyset(&restore.sa_mask);
        for (int sig : kEndingSignals) sigaddset(&restore.sa_mask, sig);
        for (int i = 0; i < kEndingSignalCount; ++i) {
            m_handled[i] = sigaction(kEndingSignals[i], nullptr, &g_earlier_actions[i]) == 0 &&
                           g_earlier_actions[i].sa_handler != SIG_IGN &&
                           sigaction(kEndingSignals[i], &restore, nullptr) == 0;
        }
        termios quiet = g_saved_terminal;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        quiet.c_lflag |= ECHONL;
        m_active = tcsetattr(fd, TCSAFLUSH, &quiet) == 0;
    }
    ~EchoOff()
    {
        if (g_terminal < 0) return;
        // The settings first: a signal that comes before the earlier actions are back finds
        // them restored already.
        if (m_active) tcsetattr(g_terminal, TCSAFLUSH, &g_saved_terminal);
        for (int i = 0; i < kEndingSignalCount; ++i) {
            if (m_handled[i]) sigaction(kEndingSignals[i], &g_earlier_actions[i], nullptr);
        }
        g_terminal = -1;
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

private:
    bool m_handled[kEndingSignalCount] = {};
    bool m_active = false;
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
