// File specifications: the path chosen from a string or a dictionary, embedded data before
// external files, relative paths resolved against the document's folder, and the folder rule
// for reading a document's own data.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "Common/UString.h"
#include "Filters/Filter.h"
#include "Filters/FilterReader.h"
#include "PDF/FileSpec.h"
#include "PDF/PDFDoc.h"
#include "PDF/PageTestUtil.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"
#include "Support/Errors.h"

namespace {

namespace fs = std::filesystem;
using mvn::UString;
using mvn::PDF::FileSpec;
using mvn::PDF::PDFDoc;
using mvn::SDF::Obj;
using mvn::test::PdfBuilder;

// The text of `spec` becomes the whole body of object 10, so a case can pass a string, a
// dictionary or a number such as 42. Objects 11 and 12 are the streams an /EF entry can point to;
// their texts differ so that the data read back tells which one was chosen. Each /Length must
// match its text.
std::string Pdf(const std::string& spec)
{
    return PdfBuilder()
        .Obj(1, "<< /Type /Catalog /Pages 2 0 R /FS 10 0 R >>")
        .Obj(2, "<< /Type /Pages /Kids [] /Count 0 >>")
        .Obj(10, spec)
        .Obj(11, "<< /Length 5 >>\nstream\nfirst\nendstream")
        .Obj(12, "<< /Length 6 >>\nstream\nsecond\nendstream")
        .Build();
}

std::string ReadAll(mvn::Filters::Filter& filter)
{
    mvn::Filters::FilterReader reader(filter);
    std::string out;
    char buf[64];
    // Read fills at most 64 bytes a turn, and a count of 0 ends the loop; appending by count keeps
    // zero bytes in the data.
    while (std::size_t n = reader.Read(reinterpret_cast<std::uint8_t*>(buf), sizeof buf)) {
        out.append(buf, n);
    }
    return out;
}

std::string Utf8(const UString& text) { return text.ConvertToUtf8(); }

// A folder with the document and a data file in it, and a file beside the folder.
class FileSpecFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id and the test name keep tests that run at the same time out of each
        // other's folders.
        m_top = fs::path(::testing::TempDir()) /
                ("filespec-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(m_top / "docs" / "sub");
        // Each file holds its own text, so an expected value proves which file was opened and not
        // just that one was.
        Write(m_top / "docs" / "data.fdf", "inside");
        Write(m_top / "docs" / "sub" / "deep.fdf", "deeper");
        Write(m_top / "outside.fdf", "outside");
    }
    // The documents are locals of the test bodies, so they are closed before the tree is removed.
    void TearDown() override { fs::remove_all(m_top); }

    static void Write(const fs::path& path, const std::string& text)
    {
        // The temporary stream closes at the end of the statement, so the file is complete before
        // a test opens it. Binary mode keeps the bytes, and with them the offsets inside a PDF, as
        // built.
        std::ofstream(path, std::ios::binary) << text;
    }
    // The document with the file specification `spec`, saved in docs/ and opened from there.
    std::unique_ptr<PDFDoc> OpenInFolder(const std::string& spec)
    {
        // Every call writes the same doc.pdf, so a document from an earlier call should be gone
        // before the next one.
        const fs::path path = m_top / "docs" / "doc.pdf";
        Write(path, Pdf(spec));
        return std::make_unique<PDFDoc>(UString(path.string(), UString::e_utf8_bytes));
    }

    fs::path m_top;
};

FileSpec SpecOf(PDFDoc& doc) { return FileSpec(doc.GetSDFDoc()->GetObj(10)); }

TEST(FileSpec, PathAndEmbeddedData)
{
    struct Case {
        const char* spec;
        const char* path;
        const char* data;  // null: no embedded data and no such file
    };
    // The path and the data follow different orders. For the path, /UF and /DOS win over /F; for
    // the data, the first /EF entry wins, so /F 11 before /UF 12 gives "first". A specification of
    // the wrong type, such as 42, gives an empty path and no data, without an error.
    const Case cases[] = {
        {"(plain.fdf)", "plain.fdf", nullptr},
        {"<< /F (a.fdf) /UF (b.fdf) >>", "b.fdf", nullptr},
        {"<< /F (a.fdf) /DOS (d.fdf) >>", "d.fdf", nullptr},
        {"<< /Type /Filespec >>", "", nullptr},
        {"42", "", nullptr},
        {"<< /F (a) /EF << /UF 12 0 R >> >>", "a", "second"},  // the first entry
        {"<< /F (a) /EF << /F 11 0 R /UF 12 0 R >> >>", "a", "first"},
        {"<< /F (a) /EF << /DOS 12 0 R /F 11 0 R >> >>", "a", "second"},
        {"<< /F (no-such-file.fdf) /EF << >> >>", "no-such-file.fdf", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.spec);
        auto doc = mvn::test::OpenPdf(Pdf(c.spec));
        FileSpec spec = SpecOf(*doc);
        EXPECT_EQ(Utf8(spec.GetFilePath()), c.path);
        auto data = spec.GetFileData();
        if (c.data) {
            // ASSERT leaves the test here, so a null filter is never dereferenced below.
            ASSERT_TRUE(data);
            EXPECT_EQ(ReadAll(*data), c.data);
        } else {
            EXPECT_FALSE(data);
        }
    }
    // A default-made FileSpec has no object behind it, and both accessors must raise an error
    // rather than return something empty.
    mvn::test::ExpectError([] { FileSpec().GetFilePath(); }, "", "fs");
    mvn::test::ExpectError([] { FileSpec().GetFileData(); }, "", "fs");
}

TEST_F(FileSpecFiles, RelativePathsResolveAgainstTheDocumentFolder)
{
    auto doc = OpenInFolder("(data.fdf)");
    // The FileSpec is a temporary that ends with this statement, so the filter has to stay
    // readable without it.
    auto data = SpecOf(*doc).GetFileData();
    ASSERT_TRUE(data);
    EXPECT_EQ(ReadAll(*data), "inside");
    auto inside = SpecOf(*doc).GetFileDataInDocFolder();
    EXPECT_EQ(ReadAll(*inside), "inside");
}

TEST_F(FileSpecFiles, DocumentDataOnlyFromInsideTheFolder)
{
    const std::string outside = (m_top / "outside.fdf").string();
    struct Case {
        std::string spec;
        const char* data;  // null: refused
    };
    // The rule looks at where a path ends up, not at whether it contains "..": sub/../data.fdf
    // lands in docs/ and is read, while sub/../../outside.fdf lands beside docs/ and is refused.
    // The folder itself and a missing file are refused as well.
    const Case cases[] = {
        {"(sub/deep.fdf)", "deeper"},
        {"(sub/../data.fdf)", "inside"},
        {"(../outside.fdf)", nullptr},
        {"(" + outside + ")", nullptr},
        {"(sub/../../outside.fdf)", nullptr},
        {"(.)", nullptr},
        {"(missing.fdf)", nullptr},
        {"<< /F (../outside.fdf) /EF << /F 11 0 R >> >>", "first"},  // embedded files are read
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.spec);
        auto doc = OpenInFolder(c.spec);
        FileSpec spec = SpecOf(*doc);
        if (c.data) {
            auto data = spec.GetFileDataInDocFolder();
            ASSERT_TRUE(data);
            EXPECT_EQ(ReadAll(*data), c.data);
            continue;
        }
        // A refusal is an exception, not a null result as with GetFileData on a missing file.
        mvn::test::Raised r = mvn::test::Catch([&] { spec.GetFileDataInDocFolder(); });
        EXPECT_TRUE(r.thrown);
        // The message names the path as written.
        EXPECT_NE(r.message.find(Utf8(spec.GetFilePath())), std::string::npos) << r.message;
    }
    // The outside file is still what the plain data accessor reads.
    auto doc = OpenInFolder("(../outside.fdf)");
    EXPECT_EQ(ReadAll(*SpecOf(*doc).GetFileData()), "outside");
}

TEST(FileSpec, DocumentWithoutFolderReadsNoExternalFile)
{
    // This document is opened from bytes, not from a path, so there is no folder to resolve
    // against, and even a plain file name is refused.
    auto doc = mvn::test::OpenPdf(Pdf("(data.fdf)"));
    mvn::test::Raised r = mvn::test::Catch([&] { SpecOf(*doc).GetFileDataInDocFolder(); });
    EXPECT_TRUE(r.thrown);
    EXPECT_NE(r.message.find("data.fdf"), std::string::npos);
}

}  // namespace
