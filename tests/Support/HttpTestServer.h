#pragma once
// A small HTTP/1.1 server for the download tests: serves one file from memory on 127.0.0.1 at
// an ephemeral port, with byte ranges ("Range: bytes=a-b" and "bytes=a-"), keep-alive
// connections and a thread per connection. It counts requests, concurrency, bytes and how
// often each 102400-byte chunk was asked for, and it can misbehave on purpose (Faults).
// Everything stops when the object dies; every wait in it is bounded.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace mvn::test {

class HttpTestServer {
public:
    struct Faults {
        // Close the connection after this many body bytes of a response (0: never) ...
        std::size_t cut_after = 0;
        // ... for this many responses (-1: all of them).
        int cut_responses = -1;
        // A pause before each 4 KiB of body.
        std::chrono::microseconds delay_per_4k{0};
        // Content-Length is the body's length plus this; the connection closes after the body.
        long length_delta = 0;
        // Every answer is 200 with the whole file.
        bool ignore_range = false;
        // Every answer is 416.
        bool always_416 = false;
        // The faults above apply from this request on (counting from 1).
        int faulty_from = 1;
        // From this request on (counting from 1) the file is one byte longer (-1: never).
        int change_length_at = -1;
    };

    struct Counts {
        int requests = 0;
        int max_concurrent = 0;
        std::uint64_t body_bytes = 0;
        int outside = 0;                         // ranges starting at or past the end of the file
        int whole = 0;                           // requests without a range, or answered whole
        std::map<std::uint64_t, int> per_chunk;  // ranges by the chunk of their first byte
    };

    explicit HttpTestServer(std::string file) : HttpTestServer(std::move(file), Faults{}) {}
    HttpTestServer(std::string file, const Faults& faults)
        : m_file(std::move(file)), m_faults(faults)
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int one = 1;
        ::setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = 0;
        if (::bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::listen(m_listen, 64) != 0) {
            ::close(m_listen);
            m_listen = -1;
            return;
        }
        socklen_t len = sizeof addr;
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &len);
        m_port = ntohs(addr.sin_port);
        m_accept = std::thread([this] { AcceptLoop(); });
    }

    ~HttpTestServer()
    {
        m_quit = true;
        if (m_accept.joinable()) m_accept.join();
        std::vector<std::thread> threads;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            threads.swap(m_threads);
        }
        for (auto& t : threads) t.join();
        if (m_listen >= 0) ::close(m_listen);
    }

    bool IsListening() const { return m_port != 0; }
    std::uint16_t Port() const { return m_port; }
    std::string Url(const std::string& path = "/file.pdf") const
    {
        return "http://127.0.0.1:" + std::to_string(m_port) + path;
    }

    // From now on connections are refused (the port stays known).
    void StopListening()
    {
        m_quit_accept = true;
        if (m_accept.joinable()) m_accept.join();
        if (m_listen >= 0) ::close(m_listen);
        m_listen = -1;
    }

    Counts GetCounts()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_counts;
    }

private:
    static bool SendAll(int fd, const char* p, std::size_t n)
    {
        while (n > 0) {
            const ssize_t k = ::send(fd, p, n, MSG_NOSIGNAL);
            if (k <= 0) return false;
            p += k;
            n -= static_cast<std::size_t>(k);
        }
        return true;
    }

    // Sleeps, waking early when the server stops; false then.
    bool Pause(std::chrono::microseconds d)
    {
        const auto until = std::chrono::steady_clock::now() + d;
        while (std::chrono::steady_clock::now() < until) {
            if (m_quit) return false;
            std::this_thread::sleep_for(
                std::min<std::chrono::microseconds>(d, std::chrono::milliseconds(10)));
        }
        return !m_quit;
    }

    // Counts an answer on `fd` as running. Answers whose client has hung up count no more, even
    // when their thread has not noticed yet (it may be pausing): a client that gave up on a
    // transfer and started the next one has not exceeded its number of transfers.
    void Enter(int fd)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto it = m_answering.begin(); it != m_answering.end();) {
            pollfd p{*it, POLLRDHUP, 0};
            if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR))) {
                it = m_answering.erase(it);
            } else {
                ++it;
            }
        }
        m_answering.insert(fd);
        m_counts.max_concurrent =
            std::max(m_counts.max_concurrent, static_cast<int>(m_answering.size()));
    }

    void AcceptLoop()
    {
        while (!m_quit && !m_quit_accept) {
            pollfd p{m_listen, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            const int one = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            std::lock_guard<std::mutex> lock(m_mutex);
            m_threads.emplace_back([this, fd] {
                Serve(fd);
                ::close(fd);
            });
        }
    }

    // Reads one request head; false when the connection ends or the server stops.
    bool ReadHead(int fd, std::string& buffer, std::string& head)
    {
        for (;;) {
            const std::size_t end = buffer.find("\r\n\r\n");
            if (end != std::string::npos) {
                head = buffer.substr(0, end + 2);
                buffer.erase(0, end + 4);
                return true;
            }
            if (buffer.size() > 65536 || m_quit) return false;
            pollfd p{fd, POLLIN, 0};
            const int r = ::poll(&p, 1, 50);
            if (r == 0) continue;
            if (r < 0) return false;
            char chunk[4096];
            const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            if (n <= 0) return false;
            buffer.append(chunk, static_cast<std::size_t>(n));
        }
    }

    static std::string Header(const std::string& head, const char* name)
    {
        std::size_t pos = 0;
        const std::size_t n = std::strlen(name);
        while ((pos = head.find("\r\n", pos)) != std::string::npos) {
            pos += 2;
            if (head.size() - pos > n && strncasecmp(head.c_str() + pos, name, n) == 0 &&
                head[pos + n] == ':') {
                std::size_t b = pos + n + 1;
                while (b < head.size() && head[b] == ' ') ++b;
                return head.substr(b, head.find("\r\n", b) - b);
            }
        }
        return "";
    }

    void Serve(int fd)
    {
        std::string buffer, head;
        while (ReadHead(fd, buffer, head)) {
            if (!Answer(fd, head)) return;
        }
    }

    // Sends one answer; false when the connection is to be closed.
    bool Answer(int fd, const std::string& head)
    {
        int number;
        bool changed;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            number = ++m_counts.requests;
            changed = m_faults.change_length_at > 0 && number >= m_faults.change_length_at;
        }
        const Faults f = number >= m_faults.faulty_from ? m_faults : Faults{};
        Enter(fd);
        struct Leave {
            HttpTestServer& server;
            int fd;
            ~Leave()
            {
                std::lock_guard<std::mutex> lock(server.m_mutex);
                server.m_answering.erase(fd);
            }
        } leave{*this, fd};
        const std::uint64_t size = m_file.size() + (changed ? 1 : 0);
        const bool head_only = head.compare(0, 5, "HEAD ") == 0;
        const bool close_after = strcasestr(Header(head, "Connection").c_str(), "close") != nullptr;

        std::uint64_t first = 0, last = size ? size - 1 : 0;
        bool ranged = false, unsatisfiable = false;
        const std::string range = Header(head, "Range");
        if (range.compare(0, 6, "bytes=") == 0 && !f.ignore_range) {
            char* end = nullptr;
            first = std::strtoull(range.c_str() + 6, &end, 10);
            if (end && *end == '-') {
                const char* b = end + 1;
                if (*b) last = std::min<std::uint64_t>(std::strtoull(b, nullptr, 10), last);
                ranged = true;
                unsatisfiable = first >= size || first > last;
            }
        }
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (ranged && first >= m_file.size()) ++m_counts.outside;
            if (ranged) {
                ++m_counts.per_chunk[first / 102400];
            } else {
                ++m_counts.whole;
            }
        }

        std::string status;
        std::string headers;
        if (f.always_416 || unsatisfiable) {
            status = "416 Range Not Satisfiable";
            headers = "Content-Range: bytes */" + std::to_string(size) + "\r\n";
            first = 1;
            last = 0;
        } else if (ranged) {
            status = "206 Partial Content";
            headers = "Content-Range: bytes " + std::to_string(first) + "-" + std::to_string(last) +
                      "/" + std::to_string(size) + "\r\n";
        } else {
            status = "200 OK";
            first = 0;
            last = size - 1;
        }
        const std::uint64_t body = last + 1 - first;
        long declared = static_cast<long>(body) + f.length_delta;
        declared = std::max(0L, declared);
        const std::string text = "HTTP/1.1 " + status + "\r\n" + headers +
                                 "Content-Length: " + std::to_string(declared) + "\r\n" +
                                 "Accept-Ranges: bytes\r\nContent-Type: application/pdf\r\n\r\n";
        if (!SendAll(fd, text.data(), text.size())) return false;
        if (head_only) return !close_after;

        bool cut = false;
        if (f.cut_after > 0) {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (f.cut_responses < 0 || m_cut < f.cut_responses) {
                cut = true;
                ++m_cut;
            }
        }
        std::uint64_t sent = 0;
        while (sent < body) {
            if (m_quit) return false;
            if (f.delay_per_4k.count() > 0 && !Pause(f.delay_per_4k)) return false;
            std::uint64_t n = std::min<std::uint64_t>(body - sent, 4096);
            if (f.delay_per_4k.count() == 0) n = std::min<std::uint64_t>(body - sent, 1 << 20);
            if (cut) n = std::min<std::uint64_t>(n, f.cut_after - sent);
            std::string extra;
            const std::uint64_t at = first + sent;
            const char* p = nullptr;
            if (at + n <= m_file.size()) {
                p = m_file.data() + at;
            } else {
                // The byte a longer file has at its end.
                extra.assign(m_file.data() + at,
                             m_file.size() - std::min<std::uint64_t>(at, m_file.size()));
                extra.resize(n, 'X');
                p = extra.data();
            }
            // Counted before the send: once the client holds the bytes it may ask for the counts.
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_counts.body_bytes += n;
            }
            if (!SendAll(fd, p, n)) return false;
            sent += n;
            if (cut && sent >= f.cut_after) return false;
        }
        return !close_after && f.length_delta == 0;
    }

    const std::string m_file;
    const Faults m_faults;
    int m_listen = -1;
    std::uint16_t m_port = 0;
    std::atomic<bool> m_quit{false};
    std::atomic<bool> m_quit_accept{false};
    std::mutex m_mutex;
    Counts m_counts;
    int m_cut = 0;
    std::set<int> m_answering;  // connections with an answer running
    std::thread m_accept;
    std::vector<std::thread> m_threads;
};

}  // namespace mvn::test
