#pragma once
// Output targets that are not regular files, for tests of writers: a FIFO with a reader on the
// other end, and character devices made in a scratch folder (never the system's own nodes).

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <thread>
#include <utility>

namespace mvn::test {

// A FIFO at `path` and a thread that reads everything written into it. The reader never blocks
// a test: it does not wait in open() for a writer, so a FIFO that is replaced or never written
// (what a faulty writer does) ends the read when the test takes the bytes.
class FifoReader {
public:
    explicit FifoReader(std::string path) : m_path(std::move(path))
    {
        m_made = ::mkfifo(m_path.c_str(), 0644) == 0;
        m_fd = m_made ? ::open(m_path.c_str(), O_RDONLY | O_NONBLOCK) : -1;
        if (m_fd >= 0) {
            m_thread = std::thread([this] { ReadAll(); });
        }
    }
    ~FifoReader() { Take(); }
    FifoReader(const FifoReader&) = delete;
    FifoReader& operator=(const FifoReader&) = delete;

    bool Made() const { return m_fd >= 0; }

    // The bytes read until the last writer closed the FIFO (or until now, when no writer came).
    const std::string& Take()
    {
        if (m_thread.joinable()) {
            m_stop = true;
            m_thread.join();
            ::close(m_fd);
        }
        return m_bytes;
    }

private:
    // Reads what is there; false at the end of the data (every writer gone after one came).
    bool Drain()
    {
        char buf[4096];
        for (;;) {
            const ssize_t n = ::read(m_fd, buf, sizeof buf);
            if (n > 0) {
                m_bytes.append(buf, static_cast<std::size_t>(n));
            } else if (n == 0) {
                return false;
            } else {
                return errno == EINTR || errno == EAGAIN;
            }
        }
    }

    void ReadAll()
    {
        for (;;) {
            pollfd p{m_fd, POLLIN, 0};
            const int ready = ::poll(&p, 1, 20);
            // Events come only once a writer has opened the FIFO.
            if (ready > 0 && !Drain()) {
                return;
            }
            if (ready == 0 && m_stop) {
                // Whatever came in just before the test took the bytes.
                Drain();
                return;
            }
        }
    }

    std::string m_path;
    bool m_made = false;
    int m_fd = -1;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    std::string m_bytes;
};

// The system's null device (1, 3) or full device (1, 7), made anew at `path`; false when this
// process may not make or open device nodes (the test then has nothing to show).
inline bool MakeCharDevice(const std::string& path, unsigned minor)
{
    if (::mknod(path.c_str(), S_IFCHR | 0666, makedev(1, minor)) != 0) {
        return false;
    }
    const int fd = ::open(path.c_str(), O_WRONLY);
    if (fd < 0) {
        ::unlink(path.c_str());
        return false;
    }
    ::close(fd);
    return true;
}

inline bool IsCharDevice(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode);
}

inline bool IsFifo(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
}

}  // namespace mvn::test
