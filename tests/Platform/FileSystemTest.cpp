// The POSIX file layer: UTF-8 paths, 64-bit offsets, absolute paths and file identity.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "Platform/FileSystem.h"

using namespace mvn::Platform;

namespace {

class FileSystemTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string tmpl = (std::filesystem::temp_directory_path() / "mvn-fs-XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
    }
    void TearDown() override
    {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    std::string File(const std::string& name) const { return dir + "/" + name; }
    void Touch(const std::string& path, const char* text = "x")
    {
        std::FILE* f = OpenFile(path, "wb");
        ASSERT_NE(f, nullptr) << path;
        std::fputs(text, f);
        std::fclose(f);
    }

    std::string dir;
};

}  // namespace

TEST_F(FileSystemTest, AbsolutePath)
{
    char cwd_buf[4096];
    ASSERT_NE(getcwd(cwd_buf, sizeof(cwd_buf)), nullptr);
    const std::string cwd = cwd_buf;
    const struct {
        std::string in, out;
    } cases[] = {
        {"/a/b/c.pdf", "/a/b/c.pdf"},
        {"/a//b/./c.pdf", "/a/b/c.pdf"},
        // ".." is the system's to take: after a link it is not the folder written before it.
        {"/a/b/../c.pdf", "/a/b/../c.pdf"},
        {"/../../x", "/../../x"},
        {"a/./../b/", cwd + "/a/../b"},
        {"/", "/"},
        {"/a/b/", "/a/b"},
        {"c.pdf", cwd + "/c.pdf"},
        {"./d/c.pdf", cwd + "/d/c.pdf"},
        {"../c.pdf", cwd + "/../c.pdf"},
        {"\xC3\xA9t\xC3\xA9.pdf", cwd + "/\xC3\xA9t\xC3\xA9.pdf"},
    };
    for (const auto& c : cases) {
        std::string out;
        ASSERT_TRUE(AbsolutePath(c.in, out)) << c.in;
        EXPECT_EQ(out, c.out) << c.in;
    }
    std::string out;
    EXPECT_FALSE(AbsolutePath("", out));
}

TEST_F(FileSystemTest, OpenByUtf8Path)
{
    const std::string path = File("\xD0\xB4\xD0\xBE\xD0\xBA \xE2\x9C\x93.pdf");
    Touch(path, "hello");
    std::FILE* f = OpenFile(path, "rb");
    ASSERT_NE(f, nullptr);
    char buf[8] = {};
    EXPECT_EQ(std::fread(buf, 1, 5, f), 5u);
    EXPECT_STREQ(buf, "hello");
    std::fclose(f);

    errno = 0;
    EXPECT_EQ(OpenFile(File("missing"), "rb"), nullptr);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(OpenFile("", "rb"), nullptr);
    EXPECT_EQ(OpenFile(std::string("a\0b", 3), "rb"), nullptr);
}

TEST_F(FileSystemTest, SeekAndTellBeyond4GiB)
{
    const std::string path = File("big");
    std::FILE* f = OpenFile(path, "w+b");
    ASSERT_NE(f, nullptr);
    const std::int64_t far = (6LL << 30) + 3;
    ASSERT_EQ(SeekFile(f, far, SEEK_SET), 0);
    EXPECT_EQ(TellFile(f), far);
    ASSERT_EQ(std::fputc('Z', f), 'Z');
    ASSERT_EQ(SeekFile(f, 0, SEEK_END), 0);
    EXPECT_EQ(TellFile(f), far + 1);
    ASSERT_EQ(SeekFile(f, -1, SEEK_CUR), 0);
    EXPECT_EQ(std::fgetc(f), 'Z');
    EXPECT_NE(SeekFile(f, -1, SEEK_SET), 0);
    std::fclose(f);
}

TEST_F(FileSystemTest, SameFile)
{
    const std::string a = File("a");
    const std::string b = File("b");
    Touch(a);
    Touch(b);
    ASSERT_EQ(link(a.c_str(), File("hard").c_str()), 0);
    ASSERT_EQ(symlink("a", File("soft").c_str()), 0);  // relative link target
    const std::string rel = std::filesystem::relative(a).string();
    const struct {
        std::string x, y;
        int same;
    } cases[] = {
        {a, a, 1},
        {a, File("hard"), 1},
        {File("soft"), a, 1},
        {rel, a, 1},
        {dir + "//a", a, 1},
        {a, b, 0},
        {a, File("none"), 0},
        {File("none"), b, 0},
        {File("none"), File("none2"), -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SameFile(c.x, c.y), c.same) << c.x << " | " << c.y;
    }
}

TEST_F(FileSystemTest, OutputTargetsFollowLinksToTheFileTheyName)
{
    Touch(File("real"));
    std::filesystem::create_directory(File("sub"));
    Touch(File("sub/inner"));
    ASSERT_EQ(::mkfifo(File("fifo").c_str(), 0600), 0);
    const struct {
        const char* link;  // made in the folder (empty: none)
        const char* to;
        const char* path;  // asked for
        std::string expected;
        bool special;
    } cases[] = {
        {"", "", "real", File("real"), false},
        {"", "", "missing", File("missing"), false},
        {"abs", nullptr, "abs", File("real"), false},  // an absolute link (to `real`)
        // A relative link reads from the link's folder, not from the working folder.
        {"sub/rel", "inner", "sub/rel", File("sub/inner"), false},
        {"up", "sub/../real", "up", File("sub/../real"), false},
        // A chain of links, the last one relative.
        {"chain1", "chain2", "chain1", File("real"), false},
        {"chain2", "real", "chain2", File("real"), false},
        // A link to a file not made yet: that file is the target.
        {"dangling", "sub/new", "dangling", File("sub/new"), false},
        // A FIFO (also through a link) is written into, by the path given.
        {"", "", "fifo", File("fifo"), true},
        {"tofifo", "fifo", "tofifo", File("tofifo"), true},
        {"", "", "sub", File("sub"), false},
    };
    for (const auto& c : cases) {
        if (*c.link) {
            const std::string to = c.to ? c.to : File("real");
            ASSERT_EQ(::symlink(to.c_str(), File(c.link).c_str()), 0) << c.link;
        }
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        OutputTarget target;
        ASSERT_TRUE(ResolveOutputTarget(File(c.path), target));
        EXPECT_EQ(target.path, c.expected);
        EXPECT_EQ(target.special, c.special);
    }
    OutputTarget device;
    ASSERT_TRUE(ResolveOutputTarget("/dev/null", device));
    EXPECT_EQ(device.path, "/dev/null");
    EXPECT_TRUE(device.special);
    // Links in a circle resolve to nothing.
    ASSERT_EQ(::symlink("loop2", File("loop1").c_str()), 0);
    ASSERT_EQ(::symlink("loop1", File("loop2").c_str()), 0);
    OutputTarget loop;
    errno = 0;
    EXPECT_FALSE(ResolveOutputTarget(File("loop1"), loop));
    EXPECT_EQ(errno, ELOOP);
}

TEST_F(FileSystemTest, TheLinkThatLoopsIsFound)
{
    ASSERT_EQ(::symlink("loop2", File("loop1").c_str()), 0);
    ASSERT_EQ(::symlink("loop1", File("loop2").c_str()), 0);
    ASSERT_EQ(::symlink("loop1", File("into").c_str()), 0);
    ASSERT_EQ(::symlink(dir.c_str(), File("fine").c_str()), 0);
    const struct {
        std::string path;
        std::string link;  // empty: none loops
    } cases[] = {
        {File("loop1"), File("loop1")},
        {File("into"), File("into")},
        {File("loop2/doc.pdf"), File("loop2")},
        {File("fine/fine/loop1/x/y"), File("fine/fine/loop1")},
        {File("fine/missing.pdf"), ""},
        {File("missing/doc.pdf"), ""},
        {"loop-free-relative-name", ""},
        {"/", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FindLoopingLink(c.path), c.link) << c.path;
    }
}

// Files that settings are read from (a profile, a configuration): a regular file of bounded
// size, or a refusal at once with the reason, never a wait on a FIFO nor a read without end.
TEST_F(FileSystemTest, RegularFilesOfBoundedSizeAreReadOthersRefusedAtOnce)
{
    Touch(File("ten"), "0123456789");
    Touch(File("empty"), "");
    ASSERT_EQ(::mkfifo(File("fifo").c_str(), 0600), 0);
    ASSERT_EQ(::mkdir(File("folder").c_str(), 0700), 0);
    ASSERT_EQ(::symlink("ten", File("to-ten").c_str()), 0);
    ASSERT_EQ(::symlink("fifo", File("to-fifo").c_str()), 0);
    ASSERT_EQ(::symlink("/dev/zero", File("to-zero").c_str()), 0);
    const struct {
        std::string path;
        std::uint64_t bound;
        int error;  // 0: read
        const char* bytes;
    } cases[] = {
        {File("ten"), 10, 0, "0123456789"},         {File("ten"), 9, EFBIG, ""},
        {File("ten"), UINT64_MAX, 0, "0123456789"}, {File("empty"), 0, 0, ""},
        {File("to-ten"), 10, 0, "0123456789"},      {File("fifo"), 10, EINVAL, ""},
        {File("to-fifo"), 10, EINVAL, ""},          {"/dev/zero", UINT64_MAX, EINVAL, ""},
        {"/dev/urandom", 10, EINVAL, ""},           {File("to-zero"), 10, EINVAL, ""},
        {File("folder"), 10, EISDIR, ""},           {File("missing"), 10, ENOENT, ""},
        {File("ten/below"), 10, ENOTDIR, ""},       {"", 10, ENOENT, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path + " within " + std::to_string(c.bound));
        std::vector<std::uint8_t> bytes = {1, 2};
        errno = 0;
        EXPECT_EQ(ReadRegularFile(c.path, c.bound, bytes), c.error == 0);
        if (c.error != 0) {
            EXPECT_EQ(errno, c.error);
        }
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), c.bytes);

        errno = 0;
        std::FILE* file = OpenRegularFile(c.path, c.bound);
        EXPECT_EQ(file != nullptr, c.error == 0);
        if (file == nullptr) {
            EXPECT_EQ(errno, c.error);
            continue;
        }
        char buffer[16] = {};
        EXPECT_EQ(std::fread(buffer, 1, sizeof buffer, file), std::strlen(c.bytes));
        EXPECT_STREQ(buffer, c.bytes);
        // Reads wait for data as usual: the descriptor does not stay non-blocking.
        EXPECT_EQ(::fcntl(fileno(file), F_GETFL) & O_NONBLOCK, 0);
        std::fclose(file);
    }
}

// A program started with some of its standard streams closed (from cron, a daemon, a script
// that closed them) has them opened on /dev/null: the next file opened takes descriptor 3 or
// above, and what is printed goes nowhere instead of into that file.
TEST_F(FileSystemTest, ClosedStandardStreamsAreOpenedOnDevNull)
{
    const std::vector<std::vector<int>> closed_sets = {{0},    {1},    {2},       {0, 1},
                                                       {0, 2}, {1, 2}, {0, 1, 2}, {}};
    struct stat null_st {};
    ASSERT_EQ(::stat("/dev/null", &null_st), 0);
    for (const std::vector<int>& closed : closed_sets) {
        std::string what;
        for (int fd : closed) what += std::to_string(fd) + " ";
        SCOPED_TRACE("closed: " + what);
        const std::string file = File("opened-after");
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (int fd : closed) ::close(fd);
            OpenClosedStandardStreams();
            const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (fd < 3) _exit(10);
            // What is printed does not reach the file, and nothing is read.
            for (int std_fd : closed) {
                struct stat st {};
                if (::fstat(std_fd, &st) != 0 || st.st_rdev != null_st.st_rdev) _exit(11);
                char c = 0;
                if (std_fd == 0 ? ::read(0, &c, 1) != 0 : ::write(std_fd, "text", 4) != 4)
                    _exit(12);
            }
            ::close(fd);
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        EXPECT_EQ(std::filesystem::file_size(file), 0u);
    }
}
