// The file mapping layer: a file sized and mapped read-write, whose mapped bytes are the file's,
// and a whole file mapped for reading.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "Platform/FileMapping.h"
#include "Platform/TempFiles.h"

namespace mvn::Platform {
namespace {

TEST(FileMappingTest, MappedBytesAreTheFilesBytes)
{
    std::string path;
    const int fd = CreateTempFile(GetTempFolder(), "Mvn", path);
    ASSERT_GE(fd, 0);
    FileMapping m;
    ASSERT_TRUE(m.Map(fd, 250000));
    EXPECT_TRUE(m.IsMapped());
    EXPECT_EQ(m.Length(), 250000u);
    struct stat st {};
    ASSERT_EQ(::fstat(fd, &st), 0);
    EXPECT_EQ(st.st_size, 250000) << "the file is sized to the mapping";
    EXPECT_EQ(m.Data()[0], 0);
    EXPECT_EQ(m.Data()[249999], 0) << "new bytes read as zero";

    // Written through the mapping, read through the file, also after the descriptor closed.
    ::close(fd);
    m.Data()[0] = 'A';
    m.Data()[249999] = 'Z';
    const int again = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(again, 0);
    char first = 0, last = 0;
    EXPECT_EQ(::pread(again, &first, 1, 0), 1);
    EXPECT_EQ(::pread(again, &last, 1, 249999), 1);
    EXPECT_EQ(first, 'A');
    EXPECT_EQ(last, 'Z');
    ::close(again);

    m.Unmap();
    EXPECT_FALSE(m.IsMapped());
    EXPECT_EQ(m.Data(), nullptr);
    m.Unmap();  // nothing mapped: nothing happens
    EXPECT_TRUE(RemoveFile(path));
}

TEST(FileMappingTest, RefusedMappingsLeaveNothingMapped)
{
    std::string path;
    const int fd = CreateTempFile(GetTempFolder(), "Mvn", path);
    ASSERT_GE(fd, 0);
    const int read_only = ::open(path.c_str(), O_RDONLY);
    const struct {
        const char* name;
        int fd;
        std::size_t length;
    } cases[] = {
        {"zero length", fd, 0},
        {"bad descriptor", -1, 100},
        {"read-only descriptor", read_only, 100},
    };
    for (const auto& c : cases) {
        FileMapping m;
        EXPECT_FALSE(m.Map(c.fd, c.length)) << c.name;
        EXPECT_FALSE(m.IsMapped()) << c.name;
        EXPECT_NE(errno, 0) << c.name;
    }
    // A failed Map also releases an earlier mapping.
    FileMapping m;
    ASSERT_TRUE(m.Map(fd, 10));
    EXPECT_FALSE(m.Map(fd, 0));
    EXPECT_FALSE(m.IsMapped());
    ::close(read_only);
    ::close(fd);
    EXPECT_TRUE(RemoveFile(path));
}

TEST(FileMappingTest, AWholeFileMapsForReading)
{
    std::string path;
    const int fd = CreateTempFile(GetTempFolder(), "Mvn", path);
    ASSERT_GE(fd, 0);
    std::string bytes(70000, 'x');
    bytes.front() = 'A';
    bytes.back() = 'Z';
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    ::close(fd);
    FileMapping m;
    ASSERT_TRUE(m.MapForReading(path));
    EXPECT_EQ(m.Length(), bytes.size());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(m.Data()), m.Length()), bytes);
    // The mapping outlives the file's name.
    EXPECT_TRUE(RemoveFile(path));
    EXPECT_EQ(m.Data()[69999], 'Z');

    // A missing, empty or unnamed file maps nothing, and a refused mapping releases the last.
    const int empty_fd = CreateTempFile(GetTempFolder(), "Mvn", path);
    ASSERT_GE(empty_fd, 0);
    ::close(empty_fd);
    for (const std::string& refused :
         {path, path + ".missing", std::string(), std::string("a\0b", 3)}) {
        EXPECT_FALSE(m.MapForReading(refused)) << refused;
        EXPECT_FALSE(m.IsMapped()) << refused;
    }
    EXPECT_TRUE(RemoveFile(path));
}

}  // namespace
}  // namespace mvn::Platform
