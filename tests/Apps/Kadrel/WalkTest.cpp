// The walk over input folders: which files are converted, the output folders that mirror the
// input tree, links and damaged files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Support/FifoRelease.h"
#include "VistrelRun.h"

using mvn::test::FifoWriterAfterAWhile;
using mvn::test::LetterPages;
using mvn::test::VistrelTest;

namespace {

// The lines of a text, sorted: the messages of a walk, whose order is the file system's.
std::vector<std::string> SortedLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::sort(lines.begin(), lines.end());
    return lines;
}

// While it lives, the permissions of files and folders hold for the calling thread whoever it
// runs as: a process of root's leaves the capabilities that override them (CAP_DAC_OVERRIDE,
// CAP_DAC_READ_SEARCH) out of its effective set, and takes them back at the end.
class PermissionsHold {
public:
    PermissionsHold()
    {
        m_saved_ok = syscall(SYS_capget, &m_header, m_saved) == 0;
        if (!m_saved_ok) return;
        __user_cap_data_struct lowered[2] = {m_saved[0], m_saved[1]};
        lowered[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        syscall(SYS_capset, &m_header, lowered);
    }
    ~PermissionsHold()
    {
        if (m_saved_ok) syscall(SYS_capset, &m_header, m_saved);
    }
    PermissionsHold(const PermissionsHold&) = delete;
    PermissionsHold& operator=(const PermissionsHold&) = delete;

private:
    __user_cap_header_struct m_header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct m_saved[2] = {};
    bool m_saved_ok = false;
};

// Makes a socket file at `path`; false when it cannot be made.
bool MakeSocket(const std::string& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0) return false;
    const bool made = bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return made;
}

class WalkTest : public VistrelTest {
protected:
    void SetUp() override
    {
        VistrelTest::SetUp();
        Write("in/x.pdf", LetterPages(1));
        Write("in/UPPER.PDF", LetterPages(1));
        Write("in/noext", LetterPages(1));
        Write("in/notes.txt", "text");
        Write("in/sub/y.pdf", LetterPages(1));
        Write("in/sub/deeper/z.pdf", LetterPages(1));
    }
};

TEST_F(WalkTest, FoldersAreMirroredBelowTheOutputFolder)
{
    // A trailing separator does not change the folder's name.
    auto r = Run({"-o", "out", "--verb", "0", "in/"});
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(List("out"), std::vector<std::string>{"in"});
    EXPECT_EQ(List("out/in"), (std::vector<std::string>{"UPPER.png", "x.png"}));

    r = Run({"-o", "all", "--verb", "0", "--subfolders", "in"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(List("all/in"), (std::vector<std::string>{"UPPER.png", "sub", "x.png"}));
    EXPECT_EQ(List("all/in/sub"), (std::vector<std::string>{"deeper", "y.png"}));
    EXPECT_EQ(List("all/in/sub/deeper"), std::vector<std::string>{"z.png"});
}

// The extension option picks files whatever the letter case on either side, given with its dot
// or without; an empty one picks the files without an extension.
TEST_F(WalkTest, TheExtensionOptionIgnoresCaseAndTheDot)
{
    const std::vector<std::string> pdfs = {"UPPER.png", "x.png"};
    const struct {
        const char* extension;
        std::vector<std::string> outputs;
    } cases[] = {
        {".pdf", pdfs}, {".PDF", pdfs}, {"PDF", pdfs},
        {"pdf", pdfs},  {".pDf", pdfs}, {"", {"noext.png"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.extension);
        boost::filesystem::remove_all(m_dir / "out");
        const auto r = Run({"-o", "out", "--verb", "0", "--extension", c.extension, "in"});
        EXPECT_EQ(r.code, 0) << r.out;
        EXPECT_EQ(List("out/in"), c.outputs);
    }
    // A missing input without an extension is tried with the option's, its dot added.
    const auto r = Run({"-o", "named", "--verb", "0", "--extension", "PDF", "in/UPPER"});
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(r.files, std::vector<std::string>{Path("named/UPPER.png")});
}

TEST_F(WalkTest, LinksToFoldersAreNotFollowed)
{
    boost::filesystem::create_directory_symlink(m_dir / "in", m_dir / "in/sub/loop");
    Write("elsewhere/w.pdf", LetterPages(1));
    boost::filesystem::create_directory_symlink(m_dir / "elsewhere", m_dir / "in/link");
    boost::filesystem::create_symlink(m_dir / "elsewhere/w.pdf", m_dir / "in/file-link.pdf");
    const auto r = Run({"-o", "out", "--verb", "0", "--subfolders", "in"});
    EXPECT_EQ(r.code, 0);
    // A link to a file is a file; links to folders lead nowhere.
    EXPECT_EQ(List("out/in"),
              (std::vector<std::string>{"UPPER.png", "file-link.png", "sub", "x.png"}));
    EXPECT_EQ(List("out/in/sub"), (std::vector<std::string>{"deeper", "y.png"}));
}

// A path with ".." after a symbolic link names what the system names: the folder above the one
// the link leads to, not the folder that holds the link. Inputs (files, a file found with the
// extension added, folders and what a walk finds in them), the output folder and the output
// sub-folders named after an input folder all follow the system.
TEST_F(WalkTest, DotDotAfterALinkIsTheSystemsFolder)
{
    // in/lnk leads to real/deep: in/lnk/.. is real, which holds a t.pdf of one page, while
    // in/t.pdf has three.
    Write("in/t.pdf", LetterPages(3));
    Write("real/t.pdf", LetterPages(1));
    Write("real/deep/d.pdf", LetterPages(1));
    Write("real/sub/s.pdf", LetterPages(1));
    boost::filesystem::create_directory_symlink("../real/deep", m_dir / "in/lnk");
    const struct {
        std::vector<std::string> args;
        std::vector<std::string> files;  // written, in order
    } cases[] = {
        {{"-o", "out", "in/lnk/../t.pdf"}, {"out/t.png"}},
        {{"-o", "out", "in/lnk/../t"}, {"out/t.png"}},
        {{"-o", "out", "in/lnk/./../t.pdf"}, {"out/t.png"}},
        {{"-o", "out", "in/lnk/../deep/../t.pdf"}, {"out/t.png"}},
        {{"-o", "in/lnk/../o", "in/t.pdf"},
         {"in/lnk/../o/t_1.png", "in/lnk/../o/t_2.png", "in/lnk/../o/t_3.png"}},
        {{"-o", "in/lnk/../o/", "-a", "1", "in/lnk/../t.pdf"}, {"in/lnk/../o/t.png"}},
        {{"-o", "out", "in/lnk/.."}, {"out/real/t.png"}},
        {{"-o", "out", "in/lnk/../"}, {"out/real/t.png"}},
        {{"-o", "out", "--subfolders", "in/lnk/.."},
         {"out/real/deep/d.png", "out/real/sub/s.png", "out/real/t.png"}},
        {{"-o", "out", "--subfolders", "in/lnk/../sub"}, {"out/sub/s.png"}},
    };
    for (const auto& c : cases) {
        std::string what;
        for (const std::string& a : c.args) what += a + " ";
        SCOPED_TRACE(what);
        for (const char* folder : {"out", "real/o", "in/o"})
            boost::filesystem::remove_all(m_dir / folder);
        std::vector<std::string> args = {"--verb", "0"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto r = Run(args);
        EXPECT_EQ(r.code, 0) << r.out;
        std::vector<std::string> files = r.files;
        std::sort(files.begin(), files.end());
        std::vector<std::string> expected;
        for (const std::string& f : c.files) expected.push_back(Path(f));
        EXPECT_EQ(files, expected);
        EXPECT_FALSE(Exists("in/o"));
        // Nothing was made beside the link, where the letters of the path point.
        EXPECT_EQ(List("in"), (std::vector<std::string>{"UPPER.PDF", "lnk", "noext", "notes.txt",
                                                        "sub", "t.pdf", "x.pdf"}));
    }
    // The files written are where the system put them.
    Run({"--verb", "0", "-o", "in/lnk/../o", "in/lnk/../t.pdf"});
    EXPECT_EQ(List("real/o"), std::vector<std::string>{"t.png"});
}

// Every kind of entry a walk meets, under a name the extension picks and under one it does not,
// with and without --subfolders: a walk opens only regular files and links to them; any other
// kind the extension picks is named (a FIFO is never waited on, a device never read) and the
// walk goes on; a link that cannot be followed is named when the extension picks it; a name the
// extension does not pick is never examined, whatever it is. A FIFO named on the command line is
// the user's choice, and opened.
TEST_F(WalkTest, OnlyRegularFilesOfAFolderAreOpened)
{
    namespace fs = boost::filesystem;
    Write("kinds/z.pdf", LetterPages(1));
    Write("elsewhere/w.pdf", LetterPages(1));
    fs::create_directories(m_dir / "elsewhere/folder");
    ASSERT_EQ(mkfifo(Path("elsewhere/fifo").c_str(), 0644), 0);
    const std::string not_regular = ": not a regular file";
    const struct {
        const char* stem;
        std::function<bool(const fs::path&)> make;
        std::string error;  // after the name; empty: none
    } kinds[] = {
        {"fifo", [](const fs::path& p) { return mkfifo(p.c_str(), 0644) == 0; }, not_regular},
        {"socket", [](const fs::path& p) { return MakeSocket(p.string()); }, not_regular},
        {"null", [](const fs::path& p) { return symlink("/dev/null", p.c_str()) == 0; },
         not_regular},
        {"zero", [](const fs::path& p) { return symlink("/dev/zero", p.c_str()) == 0; },
         not_regular},
        {"fifo-link",
         [&](const fs::path& p) { return symlink(Path("elsewhere/fifo").c_str(), p.c_str()) == 0; },
         not_regular},
        {"loop", [](const fs::path& p) { return symlink(p.c_str(), p.c_str()) == 0; },
         ": Unable to open the file: The symbolic link " + Path("kinds/loop.pdf") +
             " loops: its links lead round in a circle (or more than 40 deep)"},
        {"dangling",
         [&](const fs::path& p) { return symlink(Path("nowhere").c_str(), p.c_str()) == 0; },
         ": Unable to open the file: No such file or directory"},
        {"folder", [](const fs::path& p) { return fs::create_directory(p); }, ""},
        {"folder-link",
         [&](const fs::path& p) {
             return symlink(Path("elsewhere/folder").c_str(), p.c_str()) == 0;
         },
         ""},
        {"file-link",
         [&](const fs::path& p) {
             return symlink(Path("elsewhere/w.pdf").c_str(), p.c_str()) == 0;
         },
         ""},
    };
    std::vector<std::string> fifos = {Path("elsewhere/fifo")};
    std::vector<std::string> errors;
    for (const auto& k : kinds) {
        for (const char* extension : {".pdf", ".txt"}) {
            const std::string name = std::string(k.stem) + extension;
            ASSERT_TRUE(k.make(m_dir / "kinds" / name)) << name;
            fifos.push_back(Path("kinds/" + name));
        }
        if (!k.error.empty()) errors.push_back("Error: " + std::string(k.stem) + ".pdf" + k.error);
    }
    std::sort(errors.begin(), errors.end());
    {
        const FifoWriterAfterAWhile let_go(fifos);
        for (const bool subfolders : {false, true}) {
            SCOPED_TRACE(subfolders ? "--subfolders" : "without --subfolders");
            fs::remove_all(m_dir / "out");
            std::vector<std::string> args = {"-o", "out", "--verb", "0", "kinds"};
            if (subfolders) args.insert(args.begin(), "--subfolders");
            const auto r = Run(args);
            EXPECT_EQ(r.code, vistrel::e_status_input);
            EXPECT_EQ(SortedLines(r.out), errors);
            EXPECT_EQ(List("out/kinds"), (std::vector<std::string>{"file-link.png", "z.png"}));
        }
        // The same entries under names the extension does not pick are not looked at.
        for (const auto& k : kinds) fs::remove(m_dir / "kinds" / (std::string(k.stem) + ".pdf"));
        for (const bool subfolders : {false, true}) {
            SCOPED_TRACE(subfolders ? "--subfolders, unpicked" : "unpicked");
            std::vector<std::string> args = {"-o", "quiet", "--verb", "0", "kinds"};
            if (subfolders) args.insert(args.begin(), "--subfolders");
            const auto r = Run(args);
            EXPECT_EQ(r.code, 0);
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.files, std::vector<std::string>{Path("quiet/kinds/z.png")});
        }
    }
    // Named on the command line, a FIFO is opened (the writer at its other end is met), not
    // refused.
    std::atomic<bool> met{false};
    std::thread writer([&] {
        const int fd = open(Path("elsewhere/fifo").c_str(), O_WRONLY);
        met = true;
        if (fd >= 0) close(fd);
    });
    const auto named = Run({"-o", "named", "--verb", "0", "elsewhere/fifo"});
    for (int wait = 0; wait < 200 && !met; ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const bool opened = met;
    // A writer still waiting is let go.
    const int reader = opened ? -1 : open(Path("elsewhere/fifo").c_str(), O_RDONLY | O_NONBLOCK);
    writer.join();
    if (reader >= 0) close(reader);
    EXPECT_TRUE(opened);
    EXPECT_EQ(named.out.find(not_regular), std::string::npos) << named.out;
}

TEST_F(WalkTest, DamagedFilesAreReportedAndTheOthersConverted)
{
    Write("in/broken.pdf", std::string(200, '\x01'));
    const auto r = Run({"-o", "out", "--verb", "0", "in"});
    EXPECT_EQ(r.code, vistrel::e_status_input);
    // The name, then the reason.
    EXPECT_EQ(r.out, "Error: broken.pdf: Header not found\n");
    EXPECT_EQ(List("out/in"), (std::vector<std::string>{"UPPER.png", "x.png"}));
    // A file that cannot be opened at all: a link that leads nowhere.
    boost::filesystem::remove(m_dir / "in/broken.pdf");
    boost::filesystem::create_symlink(m_dir / "nowhere.pdf", m_dir / "in/gone.pdf");
    EXPECT_EQ(Run({"-o", "out", "--verb", "0", "in"}).out,
              "Error: gone.pdf: Unable to open the file: No such file or directory\n");
    // Named on the command line, it does not stop the inputs after it.
    const auto named = Run({"-o", "cl", "--verb", "0", "in/broken.pdf", "in/x.pdf"});
    EXPECT_EQ(named.code, vistrel::e_status_input);
    EXPECT_EQ(named.files, std::vector<std::string>{Path("cl/x.png")});
}

// A file and a folder this user may not read, and a folder it may list but not enter, are named
// with the system's reason, on the command line and inside a walk: the file after "Unable to
// open the file", a folder once, in the walk's own form (its name, then the reason), whatever
// files it holds; the other inputs are converted.
TEST_F(WalkTest, UnreadableFilesAndFoldersSayWhy)
{
    namespace fs = boost::filesystem;
    Write("locked/ok.pdf", LetterPages(1));
    Write("locked/b.pdf", LetterPages(1));
    Write("locked/noread/c.pdf", LetterPages(1));
    Write("locked/noenter/d.pdf", LetterPages(1));
    Write("locked/noenter/e.txt", "text");
    fs::permissions(m_dir / "locked/b.pdf", fs::no_perms);
    fs::permissions(m_dir / "locked/noread", fs::no_perms);
    fs::permissions(m_dir / "locked/noenter", fs::owner_read | fs::group_read | fs::others_read);
    struct Restore {
        fs::path dir;
        ~Restore()
        {
            fs::permissions(dir / "locked/b.pdf", fs::owner_read | fs::owner_write);
            fs::permissions(dir / "locked/noread", fs::owner_all);
            fs::permissions(dir / "locked/noenter", fs::owner_all);
        }
    } restore{m_dir};
    const PermissionsHold hold;
    if (std::FILE* file = std::fopen(Path("locked/b.pdf").c_str(), "rb")) {
        std::fclose(file);
        GTEST_SKIP() << "this process reads a file of mode 000 (it may override permissions)";
    }
    const std::string file = "b.pdf: Unable to open the file: Permission denied";
    const std::string folder = "noread: Permission denied";
    const std::string closed = "noenter: Permission denied";
    const struct {
        std::vector<std::string> args;
        std::vector<std::string> errors;
        std::vector<std::string> files;
    } cases[] = {
        {{"locked/b.pdf"}, {"Error: " + file}, {}},
        {{"locked/noread"}, {"Error: " + folder}, {}},
        {{"locked/noenter"}, {"Error: " + closed}, {}},
        {{"--extension", "txt", "locked/noenter"}, {"Error: " + closed}, {}},
        {{"--subfolders", "locked"},
         {"Error: " + file, "Error: " + closed, "Error: " + folder},
         {"out/locked/ok.png"}},
    };
    for (const auto& c : cases) {
        std::string trace;
        for (const std::string& a : c.args) trace += a + " ";
        SCOPED_TRACE(trace);
        std::vector<std::string> args = {"-o", "out", "--verb", "0"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto r = Run(args);
        EXPECT_EQ(r.code, vistrel::e_status_input);
        EXPECT_EQ(SortedLines(r.out), c.errors);
        std::vector<std::string> paths;
        for (const std::string& f : c.files) paths.push_back(Path(f));
        EXPECT_EQ(r.files, paths);
    }
}

// A file's name is the system's bytes, UTF-8 or not: named on the command line or found in a
// folder (and in a sub-folder so named), the file is converted, its images are named by the same
// bytes, and messages show each byte that is not UTF-8 as U+FFFD.
TEST_F(WalkTest, FileNamesAreTheirBytes)
{
    const std::string fffd = "\xEF\xBF\xBD";
    const struct {
        std::string name;
        std::string shown;
    } cases[] = {
        {"caf\xE9", "caf" + fffd},  // Latin-1
        {"\xFF\xFE", fffd + fffd},
        {"caf\xC3\xA9", "caf\xC3\xA9"},  // UTF-8
        {"\xE6\x97\xA5\xE6\x9C\xAC", "\xE6\x97\xA5\xE6\x9C\xAC"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        const std::string dir = "n" + std::to_string(++n) + "/";
        const std::string& name = c.name;
        Write(dir + name + ".pdf", LetterPages(1));
        Write(dir + "two/" + name + ".pdf", LetterPages(2));
        Write(dir + "tree/" + name + "/" + name + ".pdf", LetterPages(1));
        Write(dir + "bad/" + name + ".pdf", std::string(200, '\x01'));

        auto r = Run({"-o", dir + "cl", dir + name + ".pdf"});
        EXPECT_EQ(r.code, 0) << r.out;
        EXPECT_EQ(r.out, "Processing... \n" + Path(dir + c.shown + ".pdf") + "\n");
        EXPECT_EQ(r.files, std::vector<std::string>{Path(dir + "cl/" + name + ".png")});
        EXPECT_TRUE(Exists(dir + "cl/" + name + ".png"));

        r = Run({"-o", dir + "walk", "--subfolders", dir + "tree"});
        EXPECT_EQ(r.code, 0) << r.out;
        EXPECT_EQ(r.out, "Processing... \n" +
                             Path(dir + "tree/" + c.shown + "/" + c.shown + ".pdf") + "\n");
        EXPECT_EQ(r.files,
                  std::vector<std::string>{Path(dir + "walk/tree/" + name + "/" + name + ".png")});

        r = Run(
            {"-o", dir + "tif", "--verb", "0", "-f", "tif", "-m", dir + "two/" + name + ".pdf"});
        EXPECT_EQ(r.code, 0) << r.out;
        EXPECT_EQ(r.files, std::vector<std::string>{Path(dir + "tif/" + name + ".tif")});

        r = Run({"-o", dir + "out", "--verb", "0", dir + "bad"});
        EXPECT_EQ(r.code, vistrel::e_status_input);
        EXPECT_EQ(r.out, "Error: " + c.shown + ".pdf: Header not found\n");
    }
}

// --subfolders walks 256 folder levels below an input folder: a folder past them is named in the
// walk's own form (its name, then why it is not walked) and fails the run with status 4, and
// the files above it are converted.
TEST_F(WalkTest, AFolderPastTheDepthBoundIsNamed)
{
    std::string folder = "tree";
    std::vector<std::string> converted;
    for (int level = 1; level <= 258; ++level) {
        folder += "/d";
        if (level < 255) continue;
        const std::string stem = "/p" + std::to_string(level);
        Write(folder + stem + ".pdf", LetterPages(1));
        if (level <= 256) converted.push_back((m_dir / "out" / folder).string() + stem + ".png");
    }
    const auto r = Run({"-o", "out", "--verb", "0", "--subfolders", "tree"});
    EXPECT_EQ(r.code, vistrel::e_status_input);
    EXPECT_EQ(r.out, "Error: d: not walked: more than 256 folder levels below the input folder\n");
    EXPECT_EQ(r.files, converted);
}

TEST_F(WalkTest, VerboseWalkNamesFoldersAndPages)
{
    const auto r = Run({"-o", "out", "--verb", "2", "in/sub"});
    EXPECT_EQ(r.code, 0);
    EXPECT_NE(r.out.find("Processing directory: " + Path("in/sub") + "...\n"), std::string::npos);
    EXPECT_NE(r.out.find(Path("in/sub/y.pdf") + "\nRendering page: 1...\n"), std::string::npos);
}

}  // namespace
