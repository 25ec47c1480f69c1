// The receiver against a real web server: Debian's lighttpd, started here on 127.0.0.1 with a
// five-line configuration, serving corpus files. The fetched bytes must equal the files and
// what curl fetches of the same URL; `mvntool fetch` must write the same file.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Common/Exception.h"
#include "PDF/Download/Downloader.h"
#include "Platform/Http/HttpRangeReceiver.h"
#include "Support/Corpus.h"
#include "Support/LinearFixtures.h"

namespace mvn::Platform::Http {
namespace {

namespace fs = std::filesystem;
using PDF::Download::Downloader;

constexpr const char* kLighttpd = "/usr/sbin/lighttpd";

std::string ReadFile(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A free port on 127.0.0.1 (another process may take it before lighttpd does: Start retries).
int FreePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

bool CanConnect(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

// lighttpd serving `dir`/root, in the foreground of a child process, stopped with the object;
// `settings`: further lines of its configuration.
class Lighttpd {
public:
    explicit Lighttpd(const fs::path& dir, std::string settings = "")
        : m_dir(dir), m_settings(std::move(settings))
    {
        for (int attempt = 0; attempt < 5 && m_pid <= 0; ++attempt) Start();
    }
    ~Lighttpd()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    bool IsRunning() const { return m_pid > 0; }
    std::string Url(const std::string& name) const
    {
        return "http://127.0.0.1:" + std::to_string(m_port) + "/" + name;
    }

private:
    void Start()
    {
        m_port = FreePort();
        const fs::path conf = m_dir / "lighttpd.conf";
        std::ofstream(conf) << "server.document-root = \"" << (m_dir / "root").string() << "\"\n"
                            << "server.bind = \"127.0.0.1\"\n"
                            << "server.port = " << m_port << "\n"
                            << "server.errorlog = \"" << (m_dir / "error.log").string() << "\"\n"
                            << "mimetype.assign = (\".pdf\" => \"application/pdf\")\n"
                            << m_settings << "\n";
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::execl(kLighttpd, kLighttpd, "-D", "-f", conf.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        for (int i = 0; i < 250; ++i) {
            if (CanConnect(m_port)) {
                m_pid = pid;
                return;
            }
            if (::waitpid(pid, nullptr, WNOHANG) == pid) return;  // it could not start
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
    }

    fs::path m_dir;
    std::string m_settings;
    int m_port = 0;
    pid_t m_pid = -1;
};

// Runs a command and returns its standard output.
std::string Output(const std::string& command)
{
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buf[65536];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        ::pclose(p);
    }
    return out;
}

class LighttpdTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        MVN_SKIP_WITHOUT_CORPUS();
        ASSERT_TRUE(fs::exists(kLighttpd)) << "scripts/setup installs lighttpd";
        char tmpl[] = "/tmp/mvn-lighttpd-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        m_dir = tmpl;
        fs::create_directory(m_dir / "root");
        // The largest corpus files (several chunks each) and a spread of the others.
        std::vector<fs::path> files;
        for (const auto& e : fs::directory_iterator(test::CorpusDir() / "pdfs"))
            if (e.is_regular_file() && e.file_size() > 0) files.push_back(e.path());
        std::sort(files.begin(), files.end(), [](const fs::path& a, const fs::path& b) {
            return fs::file_size(a) > fs::file_size(b);
        });
        for (std::size_t i = 0; i < files.size(); ++i) {
            if (i < 4 || i % 40 == 0) {
                const std::string name = "f" + std::to_string(i) + ".pdf";
                fs::copy_file(files[i], m_dir / "root" / name);
                m_names.push_back(name);
            }
        }
        m_server = std::make_unique<Lighttpd>(m_dir);
        ASSERT_TRUE(m_server->IsRunning()) << ReadFile(m_dir / "error.log");
    }
    void TearDown() override
    {
        m_server.reset();
        if (!m_dir.empty()) fs::remove_all(m_dir);
    }

    fs::path m_dir;
    std::vector<std::string> m_names;
    std::unique_ptr<Lighttpd> m_server;
};

TEST_F(LighttpdTest, FetchedBytesEqualTheFileAndCurls)
{
    ASSERT_GE(m_names.size(), 5u);
    for (const std::string& name : m_names) {
        const std::string url = m_server->Url(name);
        const std::string file = ReadFile(m_dir / "root" / name);
        HttpRangeReceiver::Settings s;
        s.low_speed_time = std::chrono::seconds(5);
        HttpRangeReceiver receiver(url, s);
        std::string fetched;
        try {
            const std::uint32_t length = receiver.FetchLength();
            Downloader d(length, &HttpRangeReceiver::Request, &receiver);
            d.RequestRange(0, length - 1);
            d.WaitForAll();
            fetched.assign(reinterpret_cast<const char*>(d.GetBuffer()), length);
        } catch (const Common::Exception& e) {
            ADD_FAILURE() << name << ": " << e.GetMessage();
        }
        EXPECT_TRUE(fetched == file) << name;
        EXPECT_TRUE(fetched == Output("curl -s '" + url + "'")) << name;
    }
}

TEST_F(LighttpdTest, MvntoolFetchWritesTheFile)
{
    for (const char* flag : {"", " --progressive"}) {
        const std::string& name = m_names.front();
        const fs::path out = m_dir / "fetched.pdf";
        const std::string command =
            std::string(MVN_MVNTOOL) + " fetch " + m_server->Url(name) + " " + out.string() + flag;
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        EXPECT_TRUE(ReadFile(out) == ReadFile(m_dir / "root" / name)) << flag;
        fs::remove(out);
    }
    {
        // Not a regular file (a pipe): the bytes are written there at the end.
        const std::string& name = m_names.front();
        const std::string file = ReadFile(m_dir / "root" / name);
        const fs::path copy = m_dir / "piped.pdf";
        const std::string command = std::string(MVN_MVNTOOL) + " fetch " + m_server->Url(name) +
                                    " /dev/stdout | { head -c " + std::to_string(file.size()) +
                                    " > " + copy.string() + "; cat > /dev/null; }";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        EXPECT_TRUE(ReadFile(copy) == file);
        fs::remove(copy);
    }
    // A linearized file shows its pages as they arrive.
    const std::string linear =
        test::HaveQpdf() ? test::QpdfLinearize(test::SourceDocument(300, true, 3000)) : "";
    if (!linear.empty()) {
        std::ofstream(m_dir / "root" / "linear.pdf", std::ios::binary) << linear;
        const fs::path out = m_dir / "fetched.pdf";
        const std::string printed =
            Output(std::string(MVN_MVNTOOL) + " fetch " + m_server->Url("linear.pdf") + " " +
                   out.string() + " --progressive");
        EXPECT_TRUE(ReadFile(out) == linear);
        EXPECT_NE(printed.find("page 1 bytes "), std::string::npos) << printed;
        EXPECT_NE(printed.find("page 300 bytes "), std::string::npos) << printed;
        EXPECT_NE(printed.find("outline\n"), std::string::npos);
        EXPECT_NE(printed.find("finished bytes " + std::to_string(linear.size()) + "\n"),
                  std::string::npos)
            << printed;
        fs::remove(out);
    }
    // A file cut short does not open as it downloads: said so, and fetched as it is.
    if (!linear.empty()) {
        const std::string cut = linear.substr(0, 30000);
        std::ofstream(m_dir / "root" / "cut.pdf", std::ios::binary) << cut;
        const fs::path out = m_dir / "fetched.pdf";
        const fs::path err = m_dir / "stderr.txt";
        const std::string command = std::string(MVN_MVNTOOL) + " fetch " +
                                    m_server->Url("cut.pdf") + " " + out.string() +
                                    " --progressive >/dev/null 2>" + err.string();
        EXPECT_EQ(std::system(command.c_str()), 0) << ReadFile(err);
        EXPECT_NE(ReadFile(err).find("short or damaged"), std::string::npos) << ReadFile(err);
        EXPECT_TRUE(ReadFile(out) == cut);
        fs::remove(out);
    }
    // A missing file is an error with one "Error: " line.
    const std::string command = std::string(MVN_MVNTOOL) + " fetch " + m_server->Url("none.pdf") +
                                " " + (m_dir / "x.pdf").string() + " 2>&1";
    const std::string out = Output(command);
    EXPECT_EQ(out.rfind("Error: ", 0), 0u) << out;
    EXPECT_FALSE(fs::exists(m_dir / "x.pdf"));
}

// A linearized file of 300 pages (about 3.9 MB) from lighttpd at 4000 KB/s a connection: the
// first page shows first, after little more than its own section has arrived, and the others
// follow as their bytes come.
TEST_F(LighttpdTest, MvntoolFetchShowsTheFirstPageFirst)
{
    if (!test::HaveQpdf()) GTEST_SKIP() << "qpdf is not installed";
    // Streams kept as they are: compressing them would cost qpdf seconds.
    const std::string linear =
        test::QpdfLinearize(test::SourceDocument(300, true, 12500), "--compress-streams=n");
    ASSERT_GT(linear.size(), 3500000u);
    const std::string shown = test::QpdfShow(linear, "--show-linearization");
    const auto at = shown.find("first_page_end: ");
    ASSERT_NE(at, std::string::npos) << shown;
    const std::uint64_t first_page_end = std::stoull(shown.substr(at + 16));
    const fs::path dir = m_dir / "slow";
    fs::create_directories(dir / "root");
    std::ofstream(dir / "root" / "linear.pdf", std::ios::binary) << linear;
    Lighttpd slow(dir, "connection.kbytes-per-second = 4000");
    ASSERT_TRUE(slow.IsRunning()) << ReadFile(dir / "error.log");

    const fs::path out = dir / "fetched.pdf";
    const std::string printed =
        Output(std::string(MVN_MVNTOOL) + " fetch " + slow.Url("linear.pdf") + " " + out.string() +
               " --progressive");
    EXPECT_TRUE(ReadFile(out) == linear);
    // "page N bytes B" lines, then "finished bytes B" and the file's line.
    std::vector<std::pair<int, std::uint64_t>> pages;
    std::istringstream lines(printed);
    for (std::string line; std::getline(lines, line);) {
        int page = 0;
        unsigned long long bytes = 0;
        if (std::sscanf(line.c_str(), "page %d bytes %llu", &page, &bytes) == 2)
            pages.emplace_back(page, bytes);
    }
    ASSERT_FALSE(pages.empty()) << printed;
    EXPECT_EQ(pages.front().first, 1) << printed;
    // The first page's section rounded up to chunks, the tail (at most 125 KB) and what opening
    // the document read.
    const std::uint64_t chunk = Downloader::kChunkSize;
    const std::uint64_t section = (first_page_end + chunk - 1) / chunk * chunk;
    EXPECT_LE(pages.front().second, section + 4 * chunk)
        << "first_page_end " << first_page_end << "\n"
        << printed;
    std::vector<int> seen;
    for (const auto& [page, bytes] : pages) seen.push_back(page);
    std::sort(seen.begin(), seen.end());
    std::vector<int> all(300);
    for (int p = 0; p < 300; ++p) all[static_cast<std::size_t>(p)] = p + 1;
    EXPECT_EQ(seen, all);
    // Other pages than the first showed before the file had arrived whole.
    const auto early = std::count_if(pages.begin() + 1, pages.end(),
                                     [&](const auto& p) { return p.second < linear.size(); });
    EXPECT_GT(early, 0) << printed;
    EXPECT_NE(printed.find("finished bytes " + std::to_string(linear.size()) + "\n"),
              std::string::npos);
    std::printf("first page %d after %llu bytes (first_page_end %llu, file %zu)\n",
                pages.front().first, static_cast<unsigned long long>(pages.front().second),
                static_cast<unsigned long long>(first_page_end), linear.size());
}

}  // namespace
}  // namespace mvn::Platform::Http
