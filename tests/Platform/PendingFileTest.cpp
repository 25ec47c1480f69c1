// Output files written under a temporary name and moved onto their final path when complete.

#include "Platform/PendingFile.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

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

}  // namespace
