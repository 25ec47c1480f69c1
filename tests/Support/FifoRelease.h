#pragma once
// A guard for tests of code that must not wait on a FIFO: a reader that waits on one for a
// writer anyway is let go after a while, so that such a test fails instead of hanging.

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace mvn::test {

// While it lives, a reader that waits on one of the FIFOs for a writer is let go after a few
// seconds: a writer comes and goes, so that the reader meets the end of the data instead of
// waiting for ever.
class FifoWriterAfterAWhile {
public:
    explicit FifoWriterAfterAWhile(std::vector<std::string> fifos)
        : m_fifos(std::move(fifos)), m_thread([this] { Run(); })
    {
    }
    ~FifoWriterAfterAWhile()
    {
        m_stop = true;
        m_thread.join();
    }
    FifoWriterAfterAWhile(const FifoWriterAfterAWhile&) = delete;
    FifoWriterAfterAWhile& operator=(const FifoWriterAfterAWhile&) = delete;

private:
    void Run()
    {
        using namespace std::chrono_literals;
        for (int tick = 0; !m_stop; ++tick) {
            std::this_thread::sleep_for(10ms);
            if (tick < 500) continue;
            // Opened without waiting: it succeeds only while a reader is there.
            for (const std::string& fifo : m_fifos) {
                const int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0) close(fd);
            }
        }
    }

    std::vector<std::string> m_fifos;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

}  // namespace mvn::test
