// Temporary files: made on first use in the temporary folder, shared by a reader and a
// writer, removed when done, moved over a target.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "Common/Exception.h"
#include "Filters/Filter.h"
#include "Filters/FilterReader.h"
#include "Filters/FilterWriter.h"
#include "SDF/TempFile.h"

using namespace mvn;
using namespace mvn::SDF;
namespace fs = std::filesystem;

namespace {

// Checks what a TempFile leaves on disk by looking at its folder from outside. The fixture makes a
// new folder for each test and enters it in the static TempFolderSetting, so the files a TempFile
// creates land where std::filesystem can find and count them. The setting is shared by the whole
// process: it has to be in place before a TempFile is first used, and it is cleared again after
// the test.
std::size_t CountFiles(const fs::path& dir)
{
    std::size_t n = 0;
    for (const auto& e : fs::directory_iterator(dir)) {
        (void)e;
        ++n;
    }
    return n;
}

class TempFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the six X characters in place, so it needs a writable buffer, and tmpl
        // holds the real folder name afterwards.
        std::string tmpl = (fs::temp_directory_path() / "mvn-tempfile-XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
        TempFile::TempFolderSetting() = UString(dir.string(), UString::e_utf8_bytes);
    }
    void TearDown() override
    {
        TempFile::TempFolderSetting().Clear();
        std::error_code ec;
        // With the error_code overload a failed removal is not thrown out of TearDown.
        fs::remove_all(dir, ec);
    }
    fs::path dir;
};

TEST_F(TempFileTest, NothingIsMadeUntilUsed)
{
    {
        TempFile t;
    }
    EXPECT_EQ(CountFiles(dir), 0u);
}

TEST_F(TempFileTest, PathMakesAnEmptyFileThatDestructionRemoves)
{
    std::string path;
    {
        TempFile t;
        path = t.GetTempFilePath().ConvertToUtf8();
        EXPECT_EQ(fs::path(path).parent_path(), dir);
        EXPECT_EQ(fs::path(path).filename().string().rfind("Mvn", 0), 0u);
        ASSERT_TRUE(fs::exists(path));
        EXPECT_EQ(fs::file_size(path), 0u);
        // Asking again must give the same path, not a second file.
        EXPECT_EQ(t.GetTempFilePath().ConvertToUtf8(), path);
    }
    EXPECT_FALSE(fs::exists(path));
}

TEST_F(TempFileTest, WriterAndReaderShareTheFile)
{
    TempFile t;
    t.OpenTempFile();
    const std::string path = t.GetTempFilePath().ConvertToUtf8();
    // Opening twice must keep the file already made, so the path stays the same.
    t.OpenTempFile();
    EXPECT_EQ(t.GetTempFilePath().ConvertToUtf8(), path);
    std::unique_ptr<Filters::Filter> out(t.CreateOutputFilter());
    {
        Filters::FilterWriter w(*out);
        w.WriteString("first part ");
        w.Flush();
    }
    std::unique_ptr<Filters::Filter> in(t.CreateInputFilter());
    // Offset 6 skips "first ", so the next four bytes are "part".
    in->Seek(6, Filters::Filter::e_begin);
    {
        Filters::FilterReader r(*in);
        std::uint8_t buf[4];
        ASSERT_EQ(r.Read(buf, 4), 4u);
        EXPECT_EQ(std::string(buf, buf + 4), "part");
    }
    // Writing goes on at the end after the read.
    out->Seek(0, Filters::Filter::e_end);
    {
        Filters::FilterWriter w(*out);
        w.WriteString("second");
        w.Flush();
    }
    std::unique_ptr<Filters::Filter> all(t.CreateInputFilter());
    Filters::FilterReader r(*all);
    std::vector<std::uint8_t> bytes;
    r.ReadAll(bytes);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "first part second");
}

TEST_F(TempFileTest, CloseRemovesAndMoveToReplaces)
{
    TempFile t;
    const std::string path = t.GetTempFilePath().ConvertToUtf8();
    EXPECT_TRUE(t.Close());
    EXPECT_FALSE(fs::exists(path));

    TempFile m;
    std::unique_ptr<Filters::Filter> out(m.CreateOutputFilter());
    {
        Filters::FilterWriter w(*out);
        w.WriteString("moved");
        w.Flush();
    }
    // The output filter is deleted before the move, so this test no longer holds one on the file.
    out.reset();
    const fs::path target = dir / "target.pdf";
    {
        std::ofstream old(target);
        old << "old content";
    }
    const std::string temp = m.GetTempFilePath().ConvertToUtf8();
    ASSERT_TRUE(m.MoveTo(UString(target.string(), UString::e_utf8_bytes)));
    EXPECT_FALSE(fs::exists(temp));
    std::ifstream in(target);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "moved");

    // A target that cannot be written: false, and the temporary file stays until the end.
    TempFile f;
    const std::string ftemp = f.GetTempFilePath().ConvertToUtf8();
    // The parent folder dir/no/such does not exist, so no file can be created there.
    EXPECT_FALSE(f.MoveTo(UString((dir / "no" / "such" / "dir").string(), UString::e_utf8_bytes)));
    EXPECT_TRUE(fs::exists(ftemp));
    EXPECT_TRUE(f.Close());
    EXPECT_FALSE(fs::exists(ftemp));
}

TEST_F(TempFileTest, MissingFolderFails)
{
    // Replaces the folder the fixture has set; TearDown clears this value in the same way.
    TempFile::TempFolderSetting() = UString((dir / "missing").string(), UString::e_utf8_bytes);
    TempFile t;
    try {
        t.GetTempFilePath();
        // Reached when no exception is thrown; without it the test would pass silently in that
        // case.
        ADD_FAILURE();
    } catch (const Common::Exception& e) {
        EXPECT_STREQ(e.GetMessage(), "Failed creating a temporary file");
    }
}

}  // namespace
