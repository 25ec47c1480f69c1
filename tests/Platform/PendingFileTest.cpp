// Output files written under a temporary name and moved onto their final path when complete.

#include "Platform/PendingFile.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Support/OutputTargets.h"

using mvn::Platform::PendingFile;
namespace fs = std::filesystem;

namespace {

class PendingFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string tmpl = (fs::temp_directory_path() / "mvn-pending-XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        m_dir = tmpl;
    }
    void TearDown() override { fs::remove_all(m_dir); }

    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(m_dir)) names.push_back(e.path().filename());
        return names;
    }
    static std::string Read(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    static mode_t Mode(const std::string& path)
    {
        struct stat st {};
        stat(path.c_str(), &st);
        return st.st_mode & 07777;
    }

    std::string m_dir;
};

TEST_F(PendingFileTest, CommitMovesTheCompleteFileIntoPlace)
{
    const std::string final_path = m_dir + "/page_1.png";
    PendingFile file;
    ASSERT_TRUE(file.Create(final_path));
    // The temporary file is hidden, in the same folder, and the final name is not there yet.
    EXPECT_EQ(fs::path(file.GetTempPath()).parent_path(), fs::path(m_dir));
    EXPECT_EQ(fs::path(file.GetTempPath()).filename().string().rfind(".page_1.png.", 0), 0u);
    EXPECT_FALSE(fs::exists(final_path));
    std::fputs("image", file.GetStream());
    ASSERT_TRUE(file.Commit());
    EXPECT_EQ(Read(final_path), "image");
    EXPECT_EQ(Names(), std::vector<std::string>{"page_1.png"});
    const mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(Mode(final_path), 0666 & ~mask);
}

TEST_F(PendingFileTest, AnUncommittedFileLeavesNothingAndSparesAnEarlierFile)
{
    const std::string final_path = m_dir + "/page.tif";
    std::ofstream(final_path) << "earlier";
    {
        PendingFile file;
        ASSERT_TRUE(file.Create(final_path));
        std::fputs("partial", file.GetStream());
    }
    EXPECT_EQ(Read(final_path), "earlier");
    PendingFile abandoned;
    ASSERT_TRUE(abandoned.Create(final_path));
    abandoned.Abandon();
    EXPECT_FALSE(abandoned.Commit());
    EXPECT_EQ(Names(), std::vector<std::string>{"page.tif"});
}

TEST_F(PendingFileTest, ReplacingKeepsTheEarlierPermissions)
{
    const std::string final_path = m_dir + "/page.bmp";
    std::ofstream(final_path) << "earlier";
    ASSERT_EQ(chmod(final_path.c_str(), 0640), 0);
    PendingFile file;
    ASSERT_TRUE(file.Create(final_path));
    std::fputs("new", file.GetStream());
    ASSERT_TRUE(file.Commit());
    EXPECT_EQ(Read(final_path), "new");
    EXPECT_EQ(Mode(final_path), 0640u);
}

TEST_F(PendingFileTest, ANewFileTakesTheProcessUmaskWhichStaysAsItWas)
{
    const mode_t saved = umask(027);
    PendingFile file;
    const bool created = file.Create(m_dir + "/page.jpg");
    const bool committed = created && file.Commit();
    const mode_t after = umask(saved);
    ASSERT_TRUE(committed);
    EXPECT_EQ(Mode(m_dir + "/page.jpg"), 0640u);
    EXPECT_EQ(after, 027u);
}

TEST_F(PendingFileTest, LinksAreFollowedAndDevicesWrittenInto)
{
    fs::create_directory(m_dir + "/real");
    std::ofstream(m_dir + "/real/page.png") << "earlier";
    ASSERT_EQ(chmod((m_dir + "/real/page.png").c_str(), 0640), 0);
    fs::create_symlink("real/page.png", m_dir + "/link.png");
    fs::create_symlink("link.png", m_dir + "/chain.png");
    fs::create_symlink(m_dir + "/real/new.png", m_dir + "/dangling.png");
    mvn::test::FifoReader fifo(m_dir + "/fifo.png");
    ASSERT_TRUE(fifo.Made());
    const bool devices = mvn::test::MakeCharDevice(m_dir + "/null.png", 3) &&
                         mvn::test::MakeCharDevice(m_dir + "/full.png", 7);
    const struct {
        const char* name;
        const char* written;  // the file that holds the bytes afterwards (null: none)
        bool ok;
    } cases[] = {
        {"link.png", "real/page.png", true},
        {"chain.png", "real/page.png", true},
        // A link to a file not made yet: the file is made, the link stays.
        {"dangling.png", "real/new.png", true},
        {"fifo.png", nullptr, true},
        {"null.png", nullptr, true},
        {"full.png", nullptr, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const bool device = std::string(c.name) == "null.png" || std::string(c.name) == "full.png";
        if (device && !devices) continue;
        PendingFile file;
        ASSERT_TRUE(file.Create(m_dir + "/" + c.name));
        std::fputs(c.name, file.GetStream());
        EXPECT_EQ(file.Commit(), c.ok);
        if (c.written) {
            EXPECT_EQ(Read(m_dir + "/" + c.written), c.name);
        }
    }
    EXPECT_EQ(fifo.Take(), "fifo.png");
    EXPECT_TRUE(fs::is_symlink(m_dir + "/link.png"));
    EXPECT_TRUE(fs::is_symlink(m_dir + "/chain.png"));
    EXPECT_TRUE(fs::is_symlink(m_dir + "/dangling.png"));
    EXPECT_TRUE(mvn::test::IsFifo(m_dir + "/fifo.png"));
    // The replaced file keeps its permissions; the new one has a new file's.
    EXPECT_EQ(Mode(m_dir + "/real/page.png"), 0640u);
    const mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(Mode(m_dir + "/real/new.png"), 0666 & ~mask);
    if (devices) {
        EXPECT_TRUE(mvn::test::IsCharDevice(m_dir + "/null.png"));
        EXPECT_TRUE(mvn::test::IsCharDevice(m_dir + "/full.png"));
    }
    // Nothing is left beside the targets, nor in the temporary folder.
    std::vector<std::string> names = Names();
    std::sort(names.begin(), names.end());
    std::vector<std::string> expected = {"chain.png", "dangling.png", "fifo.png", "link.png",
                                         "real"};
    if (devices) {
        expected = {"chain.png", "dangling.png", "fifo.png", "full.png",
                    "link.png",  "null.png",     "real"};
    }
    EXPECT_EQ(names, expected);
    for (const auto& e : fs::directory_iterator(fs::temp_directory_path())) {
        EXPECT_EQ(e.path().filename().string().rfind(".full.png.", 0), std::string::npos);
    }
}

TEST_F(PendingFileTest, LongNamesAndMissingFolders)
{
    const std::string long_name(250, 'n');
    PendingFile file;
    ASSERT_TRUE(file.Create(m_dir + "/" + long_name));
    ASSERT_TRUE(file.Commit());
    EXPECT_EQ(Names(), std::vector<std::string>{long_name});

    PendingFile missing;
    EXPECT_FALSE(missing.Create(m_dir + "/no/such/folder/page.png"));
    EXPECT_EQ(missing.GetStream(), nullptr);
    EXPECT_FALSE(missing.Commit());
}

// What the handler of a signal that ends the process removes: the temporary files still pending
// in this process, not what a committed or abandoned file left, and nothing when a child forked
// from it calls it.
TEST_F(PendingFileTest, PendingFilesAreRemovedForASignalOnlyByTheirOwnProcess)
{
    // Entries of files that are done are given back: many more files than the table holds
    // come and go first.
    for (int i = 0; i < 100; ++i) {
        PendingFile file;
        ASSERT_TRUE(file.Create(m_dir + "/page_" + std::to_string(i) + ".png"));
        if (i % 2 == 0) {
            ASSERT_TRUE(file.Commit());
        }
    }
    PendingFile page, tiff;
    ASSERT_TRUE(page.Create(m_dir + "/page.png"));
    ASSERT_TRUE(tiff.Create(m_dir + "/doc.tif"));
    std::fputs("partial", tiff.GetStream());
    std::fflush(tiff.GetStream());
    auto hidden = [&] {
        std::vector<std::string> names;
        for (const std::string& n : Names())
            if (n[0] == '.') names.push_back(n);
        return names.size();
    };
    ASSERT_EQ(hidden(), 2u);

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        mvn::Platform::RemovePendingFiles();
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_EQ(hidden(), 2u);

    mvn::Platform::RemovePendingFiles();
    EXPECT_EQ(hidden(), 0u);
    EXPECT_EQ(Names().size(), 50u);  // the committed pages
}

// A handler of the process's own, which lets the process go on.
void OwnHandler(int) {}

// Each signal that ends a process with its handlers installed (an interrupt, a quit, a
// termination request, a hang-up, a closed pipe, a CPU time limit, the others from outside)
// removes its pending files and ends it by that signal; a signal the process ignored before (a
// hang-up under nohup, a closed pipe in a process started so), or handles itself, keeps that
// action, and the process goes on.
TEST_F(PendingFileTest, EndingSignalsRemoveThePendingFilesUnlessIgnored)
{
    enum Before { e_default, e_ignored, e_handled };
    const struct {
        int signal;
        Before before;
    } cases[] = {
        {SIGINT, e_default},  {SIGQUIT, e_default},   {SIGTERM, e_default}, {SIGHUP, e_default},
        {SIGHUP, e_ignored},  {SIGPIPE, e_default},   {SIGPIPE, e_ignored}, {SIGXCPU, e_default},
        {SIGALRM, e_default}, {SIGVTALRM, e_default}, {SIGPROF, e_default}, {SIGPROF, e_handled},
        {SIGUSR1, e_default}, {SIGUSR2, e_default},   {SIGUSR2, e_ignored}, {SIGIO, e_default},
        {SIGPWR, e_default},  {SIGSTKFLT, e_default},
    };
    for (const auto& c : cases) {
        const bool kept = c.before != e_default;
        SCOPED_TRACE(std::string(strsignal(c.signal)) + (c.before == e_ignored   ? ", ignored"
                                                         : c.before == e_handled ? ", handled"
                                                                                 : ""));
        const std::string final_path = m_dir + "/page.png";
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const rlimit no_core{0, 0};
            setrlimit(RLIMIT_CORE, &no_core);
            signal(c.signal, c.before == e_ignored   ? SIG_IGN
                             : c.before == e_handled ? &OwnHandler
                                                     : SIG_DFL);
            mvn::Platform::RemovePendingFilesOnSignals();
            PendingFile file;
            if (!file.Create(final_path)) _exit(2);
            raise(c.signal);
            _exit(file.Commit() ? 0 : 3);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        if (kept) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
            EXPECT_EQ(Names(), std::vector<std::string>{"page.png"});
        } else {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << status;
            EXPECT_EQ(Names(), std::vector<std::string>{});
        }
        for (const std::string& name : Names()) fs::remove(m_dir + "/" + name);
    }
}

// Signals that keep coming while the handler removes the files, as timeout sends its signal to
// the process and then to its process group, or a user presses Ctrl-C again: the same signal
// again and again, or others among it. Every pending file is removed all the same (the table is
// full, so that the removal takes a while), and the process ends by a signal that was sent.
TEST_F(PendingFileTest, SignalsThatKeepComingWhileTheFilesAreRemovedLeaveNone)
{
    const struct {
        const char* what;
        std::vector<int> signals;  // sent in turn, over and over
    } cases[] = {
        {"the same signal", {SIGTERM}},
        {"an interrupt again and again", {SIGINT}},
        {"a closed pipe again and again", {SIGPIPE}},
        {"two signals in turn", {SIGTERM, SIGINT}},
        {"three signals in turn", {SIGHUP, SIGTERM, SIGUSR1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (int round = 0; round < 5; ++round) {
            int ready[2] = {-1, -1};
            ASSERT_EQ(pipe(ready), 0);
            const pid_t child = fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                close(ready[0]);
                for (int sig : mvn::Platform::kEndingSignals) signal(sig, SIG_DFL);
                mvn::Platform::RemovePendingFilesOnSignals();
                // As many files as the table holds, each with some data.
                static PendingFile files[64];
                for (int i = 0; i < 64; ++i) {
                    if (!files[i].Create(m_dir + "/page_" + std::to_string(i) + ".png")) _exit(2);
                    std::fputs("partial", files[i].GetStream());
                    std::fflush(files[i].GetStream());
                }
                if (write(ready[1], "r", 1) != 1) _exit(3);
                for (;;) pause();
            }
            close(ready[1]);
            char byte = 0;
            ASSERT_EQ(read(ready[0], &byte, 1), 1);
            close(ready[0]);
            ASSERT_EQ(Names().size(), 64u);
            int status = 0;
            bool ended = false;
            for (int burst = 0; burst < 100000 && !ended; ++burst) {
                for (int i = 0; i < 16; ++i) {
                    kill(child,
                         c.signals[static_cast<std::size_t>(burst * 16 + i) % c.signals.size()]);
                }
                ended = waitpid(child, &status, WNOHANG) == child;
            }
            if (!ended) {
                kill(child, SIGKILL);
                waitpid(child, &status, 0);
            }
            ASSERT_TRUE(ended);
            ASSERT_TRUE(WIFSIGNALED(status)) << status;
            EXPECT_NE(std::find(c.signals.begin(), c.signals.end(), WTERMSIG(status)),
                      c.signals.end())
                << WTERMSIG(status);
            EXPECT_EQ(Names(), std::vector<std::string>{}) << "round " << round;
            for (const std::string& name : Names()) fs::remove(m_dir + "/" + name);
        }
    }
}

}  // namespace
