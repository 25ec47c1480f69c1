// The temporary-file layer: folder, unique files, moving (rename or copy) and removal.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "Platform/TempFiles.h"
#include "Support/OutputTargets.h"

using namespace mvn::Platform;
namespace fs = std::filesystem;

namespace {

// A file that cannot be opened reads as an empty string, so comparing the result with non-empty
// text also proves that the file exists.
std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The stream is closed on return, so the bytes are in the file before the caller moves it. An
// existing file keeps its mode and loses its old content.
void WriteText(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

class TempFilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string tmpl = (fs::temp_directory_path() / "mvn-tmp-XXXXXX").string();
        // mkdtemp writes the chosen name over the X's in place, so it needs the string's own
        // writable buffer. The member is set only once the folder exists.
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
    }
    void TearDown() override
    {
        // The error_code overload keeps a failed cleanup from throwing out of the test.
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    std::string dir;
};

// Puts an environment variable back at the end of the scope, also when a failed ASSERT returns
// early. A variable that was unset is unset again, not left as an empty value.
class EnvGuard {
public:
    explicit EnvGuard(const char* name) : m_name(name)
    {
        const char* v = std::getenv(name);
        m_had = v != nullptr;
        if (v) {
            // Copied, because a later setenv may invalidate the pointer getenv returned.
            m_value = v;
        }
    }
    ~EnvGuard()
    {
        if (m_had) {
            setenv(m_name, m_value.c_str(), 1);
        } else {
            unsetenv(m_name);
        }
    }

private:
    // Only the pointer is kept, so the name must outlive the guard; a string literal does.
    const char* m_name;
    bool m_had = false;
    std::string m_value;
};

TEST_F(TempFilesTest, FolderComesFromTmpdirOrTmp)
{
    EnvGuard guard("TMPDIR");
    // Both trailing slashes have to go, or paths built from the folder would hold doubled
    // separators.
    setenv("TMPDIR", (dir + "//").c_str(), 1);
    EXPECT_EQ(GetTempFolder(), dir);
    // An empty value counts the same as an unset one.
    setenv("TMPDIR", "", 1);
    EXPECT_EQ(GetTempFolder(), "/tmp");
    unsetenv("TMPDIR");
    EXPECT_EQ(GetTempFolder(), "/tmp");
}

TEST_F(TempFilesTest, CreatesUniquePrivateEmptyFiles)
{
    std::set<std::string> names;
    for (int i = 0; i < 20; ++i) {
        std::string path;
        const int fd = CreateTempFile(dir, "Mvn", path);
        ASSERT_GE(fd, 0);
        ::close(fd);
        // Searching backwards from position 0 can match only at the start, which makes this a
        // prefix test.
        EXPECT_EQ(path.rfind(dir + "/Mvn", 0), 0u) << path;
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_size, 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        names.insert(path);
    }
    // The set merges equal names, so 20 entries mean that no name came twice.
    EXPECT_EQ(names.size(), 20u);
}

TEST_F(TempFilesTest, CreateFailsInMissingFolder)
{
    std::string path;
    EXPECT_EQ(CreateTempFile(dir + "/missing", "Mvn", path), -1);
    EXPECT_TRUE(path.empty());
}

TEST_F(TempFilesTest, MoveReplacesTargetAndRemovesSource)
{
    const std::string from = dir + "/from";
    const std::string to = dir + "/to";
    WriteText(from, "new data");
    // Longer than the 8 bytes moved over it, so a target overwritten without being cut short would
    // show a leftover tail.
    WriteText(to, "old data that is longer");
    ASSERT_TRUE(MoveFile(from, to));
    EXPECT_FALSE(fs::exists(from));
    EXPECT_EQ(ReadAll(to), "new data");
}

TEST_F(TempFilesTest, MoveFailureKeepsSource)
{
    const std::string from = dir + "/from";
    WriteText(from, "data");
    EXPECT_FALSE(MoveFile(from, dir + "/no/such/folder/file"));
    EXPECT_EQ(ReadAll(from), "data");
    // A missing source must fail before an empty target is created.
    EXPECT_FALSE(MoveFile(dir + "/absent", dir + "/to"));
    EXPECT_FALSE(fs::exists(dir + "/to"));
}

TEST_F(TempFilesTest, MoveThroughALinkReplacesTheFileItNames)
{
    const std::string from = dir + "/from";
    fs::create_directory(dir + "/elsewhere");
    WriteText(dir + "/elsewhere/real", "old");
    ASSERT_EQ(chmod((dir + "/elsewhere/real").c_str(), 0640), 0);
    // The link's text is relative, so it resolves against the folder holding the link, not the
    // working directory.
    fs::create_symlink("elsewhere/real", dir + "/link");
    WriteText(from, "new");
    ASSERT_TRUE(MoveFile(from, dir + "/link"));
    EXPECT_TRUE(fs::is_symlink(dir + "/link"));
    EXPECT_EQ(ReadAll(dir + "/elsewhere/real"), "new");
    // This is 0640, the mode set on the old file: the new content takes over the mode of the file
    // it replaces.
    EXPECT_EQ(fs::status(dir + "/elsewhere/real").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_FALSE(fs::exists(from));
    // Nothing is left in either folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir + "/elsewhere"), fs::directory_iterator()),
              1);
}

TEST_F(TempFilesTest, MoveIntoAFifoWritesIntoIt)
{
    const std::string from = dir + "/from";
    WriteText(from, "bytes for the reader");
    // The reader comes before the move, since opening a FIFO for writing normally blocks until
    // someone reads.
    mvn::test::FifoReader reader(dir + "/fifo");
    ASSERT_TRUE(reader.Made());
    ASSERT_TRUE(MoveFile(from, dir + "/fifo"));
    EXPECT_EQ(reader.Take(), "bytes for the reader");
    // A plain rename would have put a regular file in the FIFO's place.
    EXPECT_TRUE(mvn::test::IsFifo(dir + "/fifo"));
    EXPECT_FALSE(fs::exists(from));
}

TEST_F(TempFilesTest, CopyIntoADeviceThatRefusesFails)
{
    // A full device (made here, never the system's own) takes nothing: the copy fails, the
    // device stays, and so does the file copied.
    const std::string from = dir + "/from";
    WriteText(from, "data");
    if (!mvn::test::MakeCharDevice(dir + "/full", 7)) {
        GTEST_SKIP() << "device nodes cannot be made here";
    }
    EXPECT_FALSE(CopyFileInto(from, dir + "/full"));
    EXPECT_FALSE(MoveFile(from, dir + "/full"));
    EXPECT_TRUE(mvn::test::IsCharDevice(dir + "/full"));
    EXPECT_EQ(ReadAll(from), "data");
}

TEST_F(TempFilesTest, MoveAcrossFileSystemsCopies)
{
    // /dev/shm is a separate file system on most Linux systems; without one the rename path
    // is all there is to test.
    struct stat a {};
    struct stat b {};
    // Equal device numbers mean one file system, where rename works and no copy is needed.
    if (::stat("/dev/shm", &b) != 0 || ::stat(dir.c_str(), &a) != 0 || a.st_dev == b.st_dev ||
        ::access("/dev/shm", W_OK) != 0) {
        GTEST_SKIP() << "no second writable file system";
    }
    std::string from;
    const int fd = CreateTempFile("/dev/shm", "mvn-move-", from);
    ASSERT_GE(fd, 0);
    ::close(fd);
    // One odd byte among 200000 equal ones reveals data that a piecewise copy shifted or put in
    // the wrong place.
    std::string big(200000, 'x');
    big[12345] = 'y';
    WriteText(from, big);
    const std::string to = dir + "/target";
    WriteText(to, "old");
    ::chmod(to.c_str(), 0640);
    ASSERT_TRUE(MoveFile(from, to));
    EXPECT_FALSE(fs::exists(from));
    EXPECT_EQ(ReadAll(to), big);
    struct stat st {};
    ASSERT_EQ(::stat(to.c_str(), &st), 0);
    // The target's 0640 survives, although the source was created as 0600.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    // No copy is left behind in the target's folder.
    int count = 0;
    for (const auto& e : fs::directory_iterator(dir)) {
        (void)e;
        ++count;
    }
    // Only the target itself; the source lived in the other file system.
    EXPECT_EQ(count, 1);
}

TEST_F(TempFilesTest, RemoveFile)
{
    const std::string path = dir + "/f";
    WriteText(path, "x");
    EXPECT_TRUE(RemoveFile(path));
    EXPECT_FALSE(fs::exists(path));
    EXPECT_TRUE(RemoveFile(path));  // already gone
    EXPECT_TRUE(RemoveFile(""));
}

}  // namespace
