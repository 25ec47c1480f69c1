#include "Console.h"

#include <termios.h>
#include <unistd.h>

#include "VistrelOptions.h"

namespace vistrel {

namespace {

// Terminal echo off for the life of the object, when `fd` is a terminal.
class EchoOff {
public:
    explicit EchoOff(int fd) : m_fd(fd)
    {
        if (!isatty(fd) || tcgetattr(fd, &m_saved) != 0) return;
        termios quiet = m_saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        quiet.c_lflag |= ECHONL;
        m_active = tcsetattr(fd, TCSAFLUSH, &quiet) == 0;
    }
    ~EchoOff()
    {
        if (m_active) tcsetattr(m_fd, TCSAFLUSH, &m_saved);
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

private:
    int m_fd;
    termios m_saved{};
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
