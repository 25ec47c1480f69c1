// Saving documents: the layout of full saves and update sections, the byte copy of unchanged
// documents, saves to the file the document was read from, to other files and to memory,
// failures that leave the target as it was, encrypted documents, and the document reading
// from what it wrote afterwards.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>

#include "Common/Exception.h"
#include "Common/UString.h"
#include "Filters/MemoryFilter.h"
#include "Filters/StdFile.h"
#include "SDF/Dict.h"
#include "SDF/DocImpl.h"
#include "SDF/FileStream.h"
#include "SDF/FontSubsetter.h"
#include "SDF/Indirect.h"
#include "SDF/Number.h"
#include "SDF/ProblemCodes.h"
#include "SDF/SDFDoc.h"
#include "SDF/SDFLinarDoc.h"
#include "SDF/SaveProgress.h"
#include "SDF/SecurityHandler.h"
#include "SDF/Str.h"
#include "Support/Bytes.h"
#include "Support/Corpus.h"
#include "Support/Errors.h"
#include "Support/LinearFixtures.h"
#include "Support/ObjCompare.h"
#include "Support/OutputTargets.h"
#include "Support/PdfBuilder.h"

using namespace mvn;
using namespace mvn::SDF;
using namespace mvn::test;
namespace fs = std::filesystem;

namespace {

const std::string kComment = "\r%\xE2\xE3\xCF\xD3\r\n";

void WriteFile(const fs::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

UString U(const fs::path& path) { return UString(path.string(), UString::e_utf8_bytes); }

std::unique_ptr<SDFDoc> OpenFile(const fs::path& path)
{
    return std::make_unique<SDFDoc>(new Filters::StdFile(U(path)));
}

// A catalog, a page tree of one page, and objects 4 to 9 holding the numbers 40 to 90.
std::string NineObjects()
{
    PdfBuilder b;
    b.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.Obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>");
    for (int n = 4; n <= 9; ++n) {
        b.Obj(n, "<< /N " + std::to_string(n * 10) + " >>");
    }
    return b.Build();
}

class SaveTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string tmpl = (fs::temp_directory_path() / "mvn-save-XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
    }
    void TearDown() override
    {
        FontSubsetter::SetFactory(nullptr);
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    // The names of the files in the folder.
    std::vector<std::string> Files() const
    {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir)) {
            names.push_back(e.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }
    fs::path dir;
};

// Layout ---------------------------------------------------------------------------------------

TEST_F(SaveTest, FullClassicSaveLayout)
{
    PdfBuilder b;
    b.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Obj(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    auto doc = OpenBytes(b.Build("/Root 1 0 R /Prev 9999"));
    doc->GetRoot()->SetChanged(true);
    const std::string out = SaveBytes(*doc, e_no_object_streams);

    ASSERT_EQ(out.compare(0, 8 + kComment.size(), "%PDF-1.7" + kComment), 0);
    std::size_t offsets[3] = {0, 0, 0};
    for (int n = 1; n <= 2; ++n) {
        const std::string head = std::to_string(n) + " 0 obj\r";
        offsets[n] = out.find(head);
        ASSERT_NE(offsets[n], std::string::npos);
        const std::size_t end = out.find("\rendobj\r", offsets[n]);
        ASSERT_NE(end, std::string::npos);
        EXPECT_EQ(out.find('\n', offsets[n]) > end || out.find('\n', offsets[n]) == out.npos, true)
            << "no LF inside an object";
    }
    const std::size_t xref = out.find("xref\r0 3\r");
    ASSERT_NE(xref, std::string::npos);
    const std::size_t lines = xref + 9;
    EXPECT_EQ(out.substr(lines, 20), "0000000000 65535 f\r\n");
    for (int n = 1; n <= 2; ++n) {
        char line[32];
        std::snprintf(line, sizeof line, "%010zu 00000 n\r\n", offsets[n]);
        EXPECT_EQ(out.substr(lines + 20 * n, 20), line);
    }
    ASSERT_EQ(out.compare(lines + 60, 10, "trailer\r<<"), 0);
    const std::size_t trailer_end = out.find(">>\rstartxref\r", lines);
    ASSERT_NE(trailer_end, std::string::npos);
    const std::string trailer = out.substr(lines + 68, trailer_end + 2 - (lines + 68));
    EXPECT_NE(trailer.find("/Size 3"), std::string::npos) << trailer;
    EXPECT_EQ(trailer.find("/Prev"), std::string::npos) << trailer;
    EXPECT_EQ(out.substr(trailer_end + 2), "\rstartxref\r" + std::to_string(xref) + "\r%%EOF\n");
}

TEST_F(SaveTest, UnchangedDocumentWithoutFlagsIsCopied)
{
    const std::string file = NineObjects();
    auto doc = OpenBytes(file);
    EXPECT_EQ(SaveBytes(*doc, 0), file);
    // Any flag writes the document anew.
    auto again = OpenBytes(file);
    const std::string out = SaveBytes(*again, e_no_object_streams);
    EXPECT_NE(out, file);
    auto reopened = OpenBytes(out);
    EXPECT_EQ(CompareDocuments(*OpenBytes(file), *reopened), "");
}

TEST_F(SaveTest, SkippedSectionEndsWithTheTrailer)
{
    auto doc = OpenBytes(NineObjects());
    const std::string classic = SaveBytes(*doc, e_no_object_streams | e_skip_xref_section);
    EXPECT_EQ(classic.find("xref\r"), std::string::npos);
    EXPECT_EQ(classic.find("startxref"), std::string::npos);
    const std::size_t trailer = classic.rfind("trailer\r<<");
    ASSERT_NE(trailer, std::string::npos);
    EXPECT_EQ(classic.substr(classic.size() - 9), ">>\r%%EOF\n");

    auto doc2 = OpenBytes(NineObjects());
    const std::string streams = SaveBytes(*doc2, e_skip_xref_section);
    EXPECT_EQ(streams.find("startxref"), std::string::npos);
    EXPECT_EQ(streams.substr(streams.size() - 14), "\rendobj\r%%EOF\n");
    EXPECT_NE(streams.find("/Type /XRef"), std::string::npos);
}

TEST_F(SaveTest, StringsInHexadecimal)
{
    PdfBuilder b;
    b.Obj(1, "<< /Type /Catalog /Pages 2 0 R /T (Ab) >>");
    b.Obj(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    auto doc = OpenBytes(b.Build());
    const std::string hex = SaveBytes(*doc, e_no_object_streams | e_strings_in_hex);
    EXPECT_NE(hex.find("<4162>"), std::string::npos);
    EXPECT_EQ(hex.find("(Ab)"), std::string::npos);
    // The next save sets the switch anew.
    doc->GetRoot()->SetChanged(true);
    const std::string literal = SaveBytes(*doc, e_no_object_streams);
    EXPECT_NE(literal.find("(Ab)"), std::string::npos);
}

class CountingProgress : public SaveProgress {
public:
    void SetRange(int lo, int hi) override
    {
        ++ranges;
        low = lo;
        high = hi;
    }
    void SetFlag(int f) override
    {
        ++flags;
        flag = f;
    }
    void Step() override { ++steps; }
    int ranges = 0, flags = 0, steps = 0, low = -1, high = -1, flag = -1;
};

TEST_F(SaveTest, ProgressStepsOncePerEntry)
{
    auto doc = OpenBytes(NineObjects());
    CountingProgress progress;
    const std::uint8_t* buf = nullptr;
    std::size_t size = 0;
    const std::size_t entries = doc->XRefSize();
    doc->Save(buf, size, e_no_object_streams, &progress, "%PDF-1.7");
    EXPECT_EQ(progress.ranges, 1);
    EXPECT_EQ(progress.low, 0);
    EXPECT_EQ(progress.high, static_cast<int>(entries));
    EXPECT_EQ(progress.flags, 1);
    EXPECT_EQ(progress.flag, 1);
    EXPECT_EQ(progress.steps, static_cast<int>(entries));
}

// Update sections ------------------------------------------------------------------------------

TEST_F(SaveTest, UpdateSectionListsTheChangedRuns)
{
    const fs::path path = dir / "doc.pdf";
    const std::string original = NineObjects();
    WriteFile(path, original);
    const std::string startxref = original.substr(original.rfind("startxref\n") + 10);
    {
        auto doc = OpenFile(path);
        for (int n : {4, 5, 9}) {
            doc->GetObj(n)->PutNumber("N", -n);
        }
        doc->Save(U(path), e_append_update | e_no_object_streams, nullptr, "%PDF-1.7");
        // The document reads from the file it extended.
        EXPECT_EQ(doc->GetObj(9)->FindObj("N")->GetNumber(), -9);
        EXPECT_EQ(doc->GetObj(6)->FindObj("N")->GetNumber(), 60);
    }
    const std::string saved = ReadFile(path);
    ASSERT_EQ(saved.compare(0, original.size(), original), 0);
    const std::string section = saved.substr(original.size());
    EXPECT_EQ(section.compare(0, 8, "\n4 0 obj"), 0) << section.substr(0, 20);
    const std::size_t xref = section.find("xref\r4 2\r");
    ASSERT_NE(xref, std::string::npos);
    EXPECT_EQ(section.compare(xref + 9 + 40, 4, "9 1\r"), 0);
    EXPECT_EQ(section.compare(xref + 9 + 44 + 20, 8, "trailer\r"), 0);
    EXPECT_NE(section.find("/Prev " + startxref.substr(0, startxref.find('\n'))),
              std::string::npos);
    EXPECT_EQ(section.substr(section.size() - 6), "%%EOF\n");

    auto reopened = OpenFile(path);
    for (int n = 4; n <= 9; ++n) {
        const double want = n == 4 || n == 5 || n == 9 ? -n : n * 10;
        EXPECT_EQ(reopened->GetObj(n)->FindObj("N")->GetNumber(), want) << n;
    }
}

TEST_F(SaveTest, UpdateWithoutChangesAppendsNothing)
{
    const fs::path path = dir / "doc.pdf";
    WriteFile(path, NineObjects());
    {
        auto doc = OpenFile(path);
        doc->Save(U(path), e_append_update, nullptr, "%PDF-1.7");
    }
    EXPECT_EQ(ReadFile(path), NineObjects());
}

TEST_F(SaveTest, UpdateOfTheTrailerAloneWritesOnlyTheSection)
{
    const fs::path path = dir / "doc.pdf";
    WriteFile(path, NineObjects());
    {
        auto doc = OpenFile(path);
        doc->GetTrailer()->PutNumber("Extra", 1);
        doc->Save(U(path), e_append_update | e_no_object_streams, nullptr, "%PDF-1.7");
    }
    const std::string section = ReadFile(path).substr(NineObjects().size());
    EXPECT_EQ(section.compare(0, 9, "xref\r0 1\r"), 0) << section.substr(0, 20);
    EXPECT_EQ(section.find(" obj\r"), std::string::npos);
    EXPECT_EQ(section.substr(section.size() - 6), "%%EOF\n");
    EXPECT_EQ(OpenFile(path)->GetTrailer()->FindObj("Extra")->GetNumber(), 1);
}

TEST_F(SaveTest, UpdateOfACrossReferenceStreamFileUsesAStream)
{
    PdfWriter w;
    w.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    w.Object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    w.Object(3, "<< /N 3 >>");
    w.XRefStream(4, w.FileRows(), "/Root 1 0 R", 5);
    const std::string original = w.Data();
    const fs::path path = dir / "doc.pdf";
    WriteFile(path, original);
    {
        auto doc = OpenFile(path);
        doc->GetObj(3)->PutNumber("N", 33);
        doc->Save(U(path), e_append_update, nullptr, "%PDF-1.7");
    }
    const std::string section = ReadFile(path).substr(original.size());
    EXPECT_NE(section.find("/Type /XRef"), std::string::npos) << section;
    EXPECT_EQ(section.find("trailer"), std::string::npos);
    auto reopened = OpenFile(path);
    EXPECT_EQ(reopened->GetObj(3)->FindObj("N")->GetNumber(), 33);
    EXPECT_STREQ(reopened->GetRoot()->FindObj("Type")->GetName(), "Catalog");
}

TEST_F(SaveTest, UpdateToAnotherFileIsAFullSave)
{
    const fs::path in = dir / "in.pdf";
    const fs::path out = dir / "out.pdf";
    WriteFile(in, NineObjects());
    auto doc = OpenFile(in);
    doc->GetObj(4)->PutNumber("N", 1);
    doc->Save(U(out), e_append_update | e_no_object_streams, nullptr, "%PDF-1.6");
    const std::string saved = ReadFile(out);
    EXPECT_EQ(saved.compare(0, 8 + kComment.size(), "%PDF-1.6" + kComment), 0);
    EXPECT_EQ(ReadFile(in), NineObjects());
    EXPECT_EQ(OpenFile(out)->GetObj(4)->FindObj("N")->GetNumber(), 1);
    // The document now belongs to the new file: an update goes there.
    doc->GetObj(5)->PutNumber("N", 2);
    doc->Save(U(out), e_append_update | e_no_object_streams, nullptr, "%PDF-1.6");
    EXPECT_EQ(ReadFile(out).compare(0, saved.size(), saved), 0);
    EXPECT_EQ(OpenFile(out)->GetObj(5)->FindObj("N")->GetNumber(), 2);
}

namespace {

// The entries of the classic update section that `section` (bytes appended to a file) ends
// with: object number -> the offset written.
std::map<std::uint32_t, std::uint64_t> SectionEntries(const std::string& section)
{
    std::map<std::uint32_t, std::uint64_t> entries;
    // The table's keyword, not the end of "startxref".
    std::size_t at = section.rfind("xref\r");
    while (at != std::string::npos && at > 0 && section[at - 1] == 't') {
        at = section.rfind("xref\r", at - 1);
    }
    if (at == std::string::npos) {
        return entries;
    }
    at += 5;
    while (at < section.size() && section.compare(at, 7, "trailer") != 0) {
        std::size_t used = 0;
        const auto first = static_cast<std::uint32_t>(std::stoul(section.substr(at), &used));
        at += used;
        const auto count = static_cast<std::uint32_t>(std::stoul(section.substr(at), &used));
        at += used + 1;
        for (std::uint32_t i = 0; i < count; ++i, at += 20) {
            if (section[at + 17] == 'n') {
                entries[first + i] = std::stoull(section.substr(at, 10));
            }
        }
    }
    return entries;
}

// The number after the last "key" of `text`, or -1.
long long LastNumber(const std::string& text, const std::string& key)
{
    const std::size_t at = text.rfind(key);
    return at == std::string::npos ? -1 : std::stoll(text.substr(at + key.size()));
}

}  // namespace

TEST_F(SaveTest, AnUpdateSectionCountsItsOffsetsAsTheFileItExtends)
{
    // Fourteen bytes before the header. Offsets counted from the header (as readers take
    // them) or, as some writers count them, from the start of the file; classic tables and
    // cross-reference streams.
    const std::string junk = "JUNKJUNKJUNK\r\n";
    struct Case {
        const char* name;
        std::string before;
        bool from_file_start;
        bool xref_stream;
    };
    const Case cases[] = {
        {"no bytes before the header", "", false, false},
        {"counted from the header", junk, false, false},
        {"counted from the start of the file", junk, true, false},
        {"stream, counted from the header", junk, false, true},
        {"stream, counted from the start of the file", junk, true, true},
        {"300 bytes, counted from the header", std::string(300, 'x') + "\n", false, false},
    };
    for (const Case& c : cases) {
        for (std::uint32_t flags : {std::uint32_t(e_append_update),
                                    std::uint32_t(e_append_update | e_no_object_streams)}) {
            SCOPED_TRACE(std::string(c.name) + (flags & e_no_object_streams ? ", classic" : ""));
            PdfWriter w((c.from_file_start ? c.before : "") + "%PDF-1.5\n%\xE2\xE3\xCF\xD3\n");
            w.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
            w.Object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
            w.Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>");
            w.Object(4, "<< /N 4 >>");
            if (c.xref_stream) {
                w.XRefStream(5, w.FileRows(), "/Root 1 0 R", 5);
            } else {
                w.ClassicXRef("/Root 1 0 R");
            }
            const std::string original = (c.from_file_start ? "" : c.before) + w.Data();
            const std::uint64_t base = c.from_file_start ? 0 : c.before.size();
            const fs::path path = dir / "doc.pdf";
            WriteFile(path, original);
            std::uint32_t added = 0;
            {
                auto doc = OpenFile(path);
                EXPECT_FALSE(doc->GetImpl()->WasRepaired());
                doc->GetObj(4)->PutNumber("N", 44);
                added = doc->AddObj(new Dict())->GetObjNum();
                doc->GetObj(added)->PutNumber("N", 55);
                doc->Save(U(path), flags, nullptr, "%PDF-1.7");
            }
            const std::string saved = ReadFile(path);
            ASSERT_EQ(saved.compare(0, original.size(), original), 0);
            const std::string section = saved.substr(original.size());
            // startxref and Prev count from the base, as the file's own startxref does.
            const long long startxref = LastNumber(saved, "startxref\r");
            ASSERT_GE(startxref, 0);
            const std::string at = saved.substr(static_cast<std::size_t>(startxref + base), 12);
            EXPECT_TRUE(at.compare(0, 4, "xref") == 0 || at.find(" obj") != std::string::npos)
                << at;
            EXPECT_EQ(LastNumber(section, "/Prev "), LastNumber(original, "startxref\n"));
            if (!c.xref_stream) {
                const auto entries = SectionEntries(section);
                ASSERT_EQ(entries.size(), 2u);
                for (const auto& [num, offset] : entries) {
                    const std::string head = std::to_string(num) + " 0 obj";
                    EXPECT_EQ(saved.compare(offset + base, head.size(), head), 0) << num;
                }
            }
            // Read back without repair, the changed and the new object included.
            auto back = OpenFile(path);
            EXPECT_EQ(back->GetObj(4)->FindObj("N")->GetNumber(), 44);
            EXPECT_EQ(back->GetObj(added)->FindObj("N")->GetNumber(), 55);
            EXPECT_STREQ(back->GetRoot()->FindObj("Type")->GetName(), "Catalog");
            EXPECT_FALSE(back->GetImpl()->WasRepaired());
            if (HaveQpdf() && !c.from_file_start) {
                const std::string report = QpdfShow(saved, "--check");
                EXPECT_EQ(report.find("WARNING"), std::string::npos) << report;
            }
        }
    }
}

TEST_F(SaveTest, AFullSaveOfAFileWithBytesBeforeItsHeaderCountsFromItsOwnStart)
{
    // The full save drops the bytes before the header: an update of the new file counts from
    // its first byte, and so does one after a linearized save.
    const std::string junk = "JUNKJUNKJUNK\r\n";
    for (std::uint32_t full :
         {std::uint32_t(e_no_object_streams), std::uint32_t(0),
          std::uint32_t(e_linear_layout | e_no_object_streams), std::uint32_t(e_linear_layout)}) {
        SCOPED_TRACE(full);
        const fs::path path = dir / "doc.pdf";
        WriteFile(path, junk + NineObjects());
        const fs::path out = dir / "out.pdf";
        SDFLinarDoc doc(new Filters::StdFile(U(path)));
        doc.GetObj(4)->PutNumber("N", 1);
        doc.Save(U(out), full, nullptr, "%PDF-1.7");
        const std::string written = ReadFile(out);
        doc.GetObj(5)->PutNumber("N", 2);
        doc.Save(U(out), e_append_update | e_no_object_streams, nullptr, "%PDF-1.7");
        const std::string saved = ReadFile(out);
        ASSERT_EQ(saved.compare(0, written.size(), written), 0);
        const std::string section = saved.substr(written.size());
        EXPECT_EQ(LastNumber(section, "/Prev "), LastNumber(written, "startxref\r"));
        for (const auto& [num, offset] : SectionEntries(section)) {
            const std::string head = std::to_string(num) + " 0 obj";
            EXPECT_EQ(saved.compare(offset, head.size(), head), 0) << num;
        }
        auto back = OpenFile(out);
        EXPECT_EQ(back->GetObj(5)->FindObj("N")->GetNumber(), 2);
        EXPECT_FALSE(back->GetImpl()->WasRepaired());
    }
}

TEST_F(SaveTest, AnUpdateAfterARepairKeepsEveryObjectNumberOfTheFile)
{
    // Objects 1 to 23 under a table of 45 entries (24 to 44 free) whose trailer says Size 45.
    // The repair that reads the file finds 24 objects; the file's own data, read before (a
    // trailer that cannot be read) or during the repair (a startxref that leads nowhere),
    // gives 45. The update cannot lead back to data the repair did not trust: it lists the 24
    // entries the repair found, and its Size is theirs.
    struct Case {
        const char* name;
        const char* trailer;
        bool startxref_wrong;
    };
    const Case cases[] = {
        {"the trailer cannot be read", "/Root 1 0 R /Something {", false},
        {"startxref leads nowhere", "/Root 1 0 R", true},
    };
    for (const Case& c : cases) {
        for (std::uint32_t flags : {std::uint32_t(e_append_update),
                                    std::uint32_t(e_append_update | e_no_object_streams)}) {
            SCOPED_TRACE(std::string(c.name) + (flags & e_no_object_streams ? ", classic" : ""));
            PdfWriter w;
            w.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
            w.Object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
            w.Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>");
            for (int n = 4; n <= 23; ++n) {
                w.Object(n, "<< /N " + std::to_string(n) + " >>");
            }
            const std::size_t xref = w.Size();
            std::string table = "xref\n0 45\n0000000000 65535 f\r\n";
            for (int n = 1; n <= 44; ++n) {
                char line[32];
                if (n <= 23) {
                    std::snprintf(line, sizeof line, "%010zu 00000 n\r\n", w.OffsetOf(n));
                } else {
                    std::snprintf(line, sizeof line, "0000000000 00001 f\r\n");
                }
                table += line;
            }
            w.Raw(table + "trailer\n<< /Size 45 " + c.trailer + " >>\nstartxref\n" +
                  std::to_string(c.startxref_wrong ? 7 : xref) + "\n%%EOF\n");
            const std::string original = w.Data();
            const fs::path path = dir / "doc.pdf";
            WriteFile(path, original);
            {
                auto doc = OpenFile(path);
                ASSERT_TRUE(doc->GetImpl()->WasRepaired());
                EXPECT_EQ(doc->XRefSize(), 24u);
                doc->GetObj(4)->PutNumber("N", 40);
                doc->Save(U(path), flags, nullptr, "%PDF-1.7");
            }
            const std::string saved = ReadFile(path);
            const std::string section = saved.substr(original.size());
            EXPECT_EQ(LastNumber(section, "/Size "), 24) << section;
            EXPECT_EQ(section.find("/Prev"), std::string::npos) << section;
            auto back = OpenFile(path);
            EXPECT_FALSE(back->GetImpl()->WasRepaired());
            EXPECT_EQ(back->GetObj(4)->FindObj("N")->GetNumber(), 40);
            EXPECT_EQ(back->GetObj(23)->FindObj("N")->GetNumber(), 23);
            if (HaveQpdf()) {
                const std::string report = QpdfShow(saved, "--check");
                EXPECT_EQ(report.find("reported number of objects"), std::string::npos) << report;
            }
        }
    }
}

namespace {

// Two pages whose catalog, page tree and pages are held in object stream 8, under a
// cross-reference stream (object 9), then the startxref line (unless left out) and "%%EOF"
// (with `eof_line_end`, a line end after it). A wrong startxref, or none at all, needs a
// repair; `before` precedes the header.
std::string ObjStmPagesFile(const std::string& before, bool startxref_right,
                            bool with_startxref = true, bool eof_line_end = true)
{
    PdfWriter w;
    const std::string one = "BT /F1 24 Tf 20 100 Td (Page one) Tj ET";
    const std::string two = "BT /F1 24 Tf 20 100 Td (Page two) Tj ET";
    w.Stream(5, "", one);
    w.Stream(6, "", two);
    w.Object(7, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    const std::string page = " /MediaBox [0 0 200 200] /Resources << /Font << /F1 7 0 R >> >> >>";
    w.Object(8, ObjStmBody({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                            {2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>"},
                            {3, "<< /Type /Page /Parent 2 0 R /Contents 5 0 R" + page},
                            {4, "<< /Type /Page /Parent 2 0 R /Contents 6 0 R" + page}}));
    std::map<int, PdfWriter::Row> rows = w.FileRows();
    for (std::uint32_t n = 1; n <= 4; ++n) {
        rows[static_cast<int>(n)] = {2, 8, n - 1};
    }
    rows[9] = {1, static_cast<std::uint32_t>(w.Size()), 0};
    const std::size_t xref = w.XRefStream(9, rows, "/Root 1 0 R", 10, "", false);
    if (with_startxref) {
        w.Raw("startxref\n" + std::to_string(startxref_right ? xref : xref + 37) + "\n");
    }
    w.Raw(eof_line_end ? "%%EOF\n" : "%%EOF");
    return before + w.Data();
}

// The text of the content stream of each page of `doc`.
std::vector<std::string> PageTexts(SDFDoc& doc)
{
    std::vector<std::string> texts;
    Obj* root = doc.GetTrailer()->FindObj("Root");
    if (!root || !root->IsDict()) {
        return texts;
    }
    Obj* pages = root->FindObj("Pages");
    Obj* kids = pages && pages->IsDict() ? pages->FindObj("Kids") : nullptr;
    for (std::size_t i = 0; kids && kids->IsArray() && i < kids->Size(); ++i) {
        Obj* contents = kids->GetAt(i)->FindObj("Contents");
        texts.push_back(contents && contents->IsStream() ? ReadAll(contents->GetDecodedStream())
                                                         : std::string());
    }
    return texts;
}

}  // namespace

TEST_F(SaveTest, AnUpdateOfARepairedFileKeepsTheObjectsItsObjectStreamsHeld)
{
    // The catalog, the page tree and both pages lie in an object stream; the file needs a
    // repair. The update names no section the repair could not trust, and every object stays
    // reachable: read back without a repair, both pages are there.
    struct Case {
        const char* name;
        std::string file;
    };
    const Case cases[] = {
        {"startxref wrong", ObjStmPagesFile("", false)},
        {"no startxref", ObjStmPagesFile("", true, false)},
        {"1024 bytes before the header", ObjStmPagesFile(std::string(1023, 'x') + "\n", true)},
        {"no line end after %%EOF", ObjStmPagesFile("", false, true, false)},
    };
    const std::vector<std::string> want = {"BT /F1 24 Tf 20 100 Td (Page one) Tj ET",
                                           "BT /F1 24 Tf 20 100 Td (Page two) Tj ET"};
    for (const Case& c : cases) {
        for (const std::uint32_t flags :
             {std::uint32_t(e_append_update), std::uint32_t(e_append_update | e_drop_unreferenced),
              std::uint32_t(e_append_update | e_skip_xref_section),
              std::uint32_t(e_append_update | e_no_object_streams)}) {
            // Without a startxref line a reader finds the section by a repair.
            const bool found = (flags & e_skip_xref_section) == 0;
            for (const bool touch : {false, true}) {
                SCOPED_TRACE(std::string(c.name) + ", flags " + std::to_string(flags) +
                             (touch ? ", catalog changed" : ""));
                const fs::path path = dir / "doc.pdf";
                WriteFile(path, c.file);
                {
                    auto doc = OpenFile(path);
                    ASSERT_TRUE(doc->GetImpl()->WasRepaired());
                    ASSERT_EQ(PageTexts(*doc), want);
                    if (touch) {
                        doc->GetRoot()->SetChanged(true);
                    }
                    doc->Save(U(path), flags, nullptr, "%PDF-1.7");
                }
                const std::string saved = ReadFile(path);
                ASSERT_EQ(saved.compare(0, c.file.size(), c.file), 0);
                const std::string section = saved.substr(c.file.size());
                EXPECT_EQ(section.find("/Prev"), std::string::npos) << section;
                auto back = std::make_unique<SDFDoc>(new Filters::StdFile(U(path)), false, 1);
                EXPECT_EQ(back->GetImpl()->WasRepaired(), !found);
                EXPECT_EQ(PageTexts(*back), want);
                // Each object written begins a line (a reader that scans the file finds it).
                EXPECT_FALSE(back->GetImpl()->GetErrorLog().Has(e_header_line_start));
                if (HaveQpdf() && found) {
                    const std::string report = QpdfShow(saved, "--show-npages");
                    EXPECT_TRUE(report.rfind("2\n", 0) == 0 ||
                                report.find("\n2\n") != std::string::npos)
                        << report;
                }
            }
        }
    }
}

// Catalogs ---------------------------------------------------------------------------------------

namespace {

// A one-page file whose trailer cannot be read past its Root (a repair reads it, and finds no
// trailer it could use); `trailer` gives the trailer's entries after Size, `catalog` object 1
// (none when empty), and `number_7` adds object 7, the number 42.
std::string LostRootFile(const std::string& trailer = "/Root 1 0 R /Something {",
                         const std::string& catalog = "<< /Type /Catalog /Pages 2 0 R >>",
                         bool number_7 = false)
{
    PdfBuilder b;
    if (!catalog.empty()) {
        b.Obj(1, catalog);
    }
    b.Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.Obj(3,
          "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R "
          "/Resources << /Font << /F1 5 0 R >> >> >>");
    const std::string content = "BT /F1 24 Tf 20 100 Td (Hello) Tj ET";
    b.Obj(4, "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content +
                 "\nendstream");
    b.Obj(5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    b.Obj(6, "<< /Producer (x) >>");
    if (number_7) {
        b.Obj(7, "42");
    }
    return b.Build(trailer);
}

struct SaveWay {
    const char* name;
    std::uint32_t flags;
};
const SaveWay kEveryWay[] = {
    {"object streams", 0},
    {"drop unreferenced", e_drop_unreferenced},
    {"hexadecimal", e_strings_in_hex},
    {"drop unreferenced, hexadecimal", e_drop_unreferenced | e_strings_in_hex},
    {"classic", e_no_object_streams},
    {"classic, drop unreferenced", e_no_object_streams | e_drop_unreferenced},
    {"classic, hexadecimal", e_no_object_streams | e_strings_in_hex},
    {"update", e_append_update},
    {"update, classic", e_append_update | e_no_object_streams},
    {"linearized", e_linear_layout},
    {"linearized, classic", e_linear_layout | e_no_object_streams},
};

}  // namespace

TEST_F(SaveTest, ACatalogTheTrailerLostIsWrittenByEverySave)
{
    // The trailer cannot be read past its Root (a repair finds no trailer it could use), or
    // its Root names the page tree or a page: every save finds the catalog, object 1.
    struct Case {
        const char* name;
        std::string file;
    };
    const Case cases[] = {
        {"the trailer cannot be read", LostRootFile()},
        {"Root names the page tree", LostRootFile("/Root 2 0 R")},
        {"Root names a page", LostRootFile("/Root 3 0 R")},
    };
    ASSERT_NE(cases[0].file.find("trailer\n<< /Size 7 /Root 1 0 R /Something { >>"),
              std::string::npos);
    for (const auto& [name, original] : cases) {
        for (const SaveWay& way : kEveryWay) {
            SCOPED_TRACE(std::string(name) + ", " + way.name);
            const fs::path in = dir / "in.pdf";
            WriteFile(in, original);
            const bool update = (way.flags & e_append_update) != 0;
            const fs::path out = update ? in : dir / "out.pdf";
            {
                SDFLinarDoc doc(new Filters::StdFile(U(in)));
                doc.Save(U(out), way.flags, nullptr, "%PDF-1.7");
            }
            const std::string saved = ReadFile(out);
            if (update) {
                // The section's trailer names the catalog.
                ASSERT_EQ(saved.compare(0, original.size(), original), 0);
                const std::string section = saved.substr(original.size());
                EXPECT_NE(section.find("/Root 1 0 R", section.rfind("trailer")), std::string::npos)
                    << section;
            }
            if (HaveQpdf()) {
                // The page count among the warnings qpdf gives about the file an update extends.
                const std::string report = QpdfShow(saved, "--show-npages");
                EXPECT_TRUE(report.rfind("1\n", 0) == 0 ||
                            report.find("\n1\n") != std::string::npos)
                    << report;
            }
            // An update of a repaired file lists every object: read without a repair.
            auto back = OpenFile(out);
            EXPECT_FALSE(back->GetImpl()->WasRepaired());
            Obj* root = back->GetTrailer()->FindObj("Root");
            ASSERT_NE(root, nullptr);
            ASSERT_TRUE(root->IsDict());
            EXPECT_STREQ(root->FindObj("Type")->GetName(), "Catalog");
            Obj* pages = root->FindObj("Pages");
            ASSERT_NE(pages, nullptr);
            EXPECT_EQ(pages->FindObj("Count")->GetNumber(), 1);
            Obj* page = pages->FindObj("Kids")->GetAt(0);
            EXPECT_EQ(ReadAll(page->FindObj("Contents")->GetDecodedStream()),
                      "BT /F1 24 Tf 20 100 Td (Hello) Tj ET");
        }
    }
}

TEST_F(SaveTest, ADocumentWithoutACatalogIsRefusedByEverySave)
{
    struct Case {
        const char* name;
        std::string file;
        const char* reason;
    };
    const Case cases[] = {
        {"no catalog anywhere", LostRootFile("/Something {", ""),
         "its trailer has no Root and none of its objects is a catalog with a page tree"},
        {"a catalog without a page tree", LostRootFile("/Something {", "<< /Type /Catalog >>"),
         "its trailer has no Root and none of its objects is a catalog with a page tree"},
        {"a Root that is no dictionary", LostRootFile("/Root 7 0 R", "", true),
         "its trailer's Root is not a dictionary"},
        {"a Root that names the page tree", LostRootFile("/Root 2 0 R", ""),
         "its trailer's Root is a page tree or a page, and none of its objects is a catalog"},
        {"a Root that names a page", LostRootFile("/Root 3 0 R", ""),
         "its trailer's Root is a page tree or a page, and none of its objects is a catalog"},
    };
    for (const Case& c : cases) {
        for (const SaveWay& way : kEveryWay) {
            SCOPED_TRACE(std::string(c.name) + ", " + way.name);
            const fs::path in = dir / "in.pdf";
            WriteFile(in, c.file);
            const bool update = (way.flags & e_append_update) != 0;
            const fs::path out = update ? in : dir / "out.pdf";
            SDFLinarDoc doc(new Filters::StdFile(U(in)));
            const Raised r = Catch([&] { doc.Save(U(out), way.flags, nullptr, "%PDF-1.7"); });
            ASSERT_TRUE(r.thrown);
            EXPECT_NE(r.message.find(std::string("The document has no catalog: ") + c.reason),
                      std::string::npos)
                << r.message;
            // Nothing was written: the input is as it was, and no other file was made.
            EXPECT_EQ(ReadFile(in), c.file);
            EXPECT_EQ(Files(), std::vector<std::string>{"in.pdf"});
            // Nor into memory.
            EXPECT_TRUE(
                Catch([&] { SaveBytes(doc, way.flags & ~std::uint32_t(e_append_update)); }).thrown);
        }
    }
}

namespace {

// Two catalogs: 1 (page tree 2, page 3 "A1") and 10 (page tree 11, pages 12 "B1" and 13 "B2");
// `trailer` gives the trailer's entries after Size.
std::string TwoCatalogsFile(const std::string& trailer)
{
    PdfBuilder b;
    auto page = [&b](int num, int parent, const std::string& text) {
        b.Obj(num, "<< /Type /Page /Parent " + std::to_string(parent) +
                       " 0 R /MediaBox [0 0 200 100] /Contents " + std::to_string(num + 20) +
                       " 0 R /Resources << /Font << /F1 30 0 R >> >> >>");
        const std::string content = "BT /F1 24 Tf 20 40 Td (" + text + ") Tj ET";
        b.Obj(num + 20, "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content +
                            "\nendstream");
    };
    b.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    page(3, 2, "A1");
    b.Obj(10, "<< /Type /Catalog /Pages 11 0 R >>");
    b.Obj(11, "<< /Type /Pages /Kids [12 0 R 13 0 R] /Count 2 >>");
    page(12, 11, "B1");
    page(13, 11, "B2");
    b.Obj(30, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    return b.Build(trailer);
}

// What the pages under the trailer's catalog show, in page order.
std::string PageLabels(SDFDoc& doc)
{
    std::string labels;
    for (const std::string& content : PageTexts(doc)) {
        const std::size_t open = content.find('(');
        const std::size_t close = content.find(')');
        if (open != std::string::npos && close != std::string::npos) {
            if (!labels.empty()) labels += ' ';
            labels.append(content, open + 1, close - open - 1);
        }
    }
    return labels;
}

}  // namespace

TEST_F(SaveTest, ARootThatNamesAPageTreeOrAPageTakesTheCatalogOfThatTree)
{
    const struct {
        const char* name;
        std::string trailer;
        const char* pages;  // the pages of the catalog taken
        // What a save that drops unreferenced objects keeps: every page tree when the trailer
        // names none, else the one it names.
        std::vector<std::string> kept;
        std::vector<std::string> dropped;
    } cases[] = {
        {"Root names the second page tree", "/Root 11 0 R", "B1 B2", {"B1", "B2"}, {"A1"}},
        {"Root names a page of it", "/Root 13 0 R", "B1 B2", {"B1", "B2"}, {"A1"}},
        {"Root names the first tree's page", "/Root 3 0 R", "A1", {"A1"}, {"B1", "B2"}},
        {"the trailer cannot be read", "/Root 11 0 R /Something {", "A1", {"A1", "B1", "B2"}, {}},
        {"the trailer has no Root", "", "A1", {"A1", "B1", "B2"}, {}},
    };
    const bool qpdf = HaveQpdf();
    for (const auto& c : cases) {
        const std::string original = TwoCatalogsFile(c.trailer);
        {
            SCOPED_TRACE(c.name);
            auto doc = OpenBytes(original);
            doc->GetImpl()->RecoverRoot();
            EXPECT_EQ(PageLabels(*doc), c.pages);
        }
        for (const SaveWay& way : kEveryWay) {
            SCOPED_TRACE(std::string(c.name) + ", " + way.name);
            const fs::path in = dir / "in.pdf";
            WriteFile(in, original);
            const bool update = (way.flags & e_append_update) != 0;
            const fs::path out = update ? in : dir / "out.pdf";
            {
                SDFLinarDoc doc(new Filters::StdFile(U(in)));
                doc.GetImpl()->RecoverRoot();
                doc.Save(U(out), way.flags, nullptr, "%PDF-1.7");
            }
            auto back = OpenFile(out);
            EXPECT_FALSE(back->GetImpl()->WasRepaired());
            EXPECT_EQ(PageLabels(*back), c.pages);
            if (way.flags & e_drop_unreferenced) {
                const std::string saved = ReadFile(out);
                for (const std::string& text : c.kept) {
                    EXPECT_NE(saved.find("(" + text + ") Tj"), std::string::npos) << text;
                }
                for (const std::string& text : c.dropped) {
                    EXPECT_EQ(saved.find("(" + text + ") Tj"), std::string::npos) << text;
                }
            }
            if (qpdf && !update) {
                const std::string report = QpdfShow(ReadFile(out), "--show-npages");
                EXPECT_EQ(report, std::to_string(std::string(c.pages).size() / 3 + 1) + "\n");
            }
        }
    }
}

namespace {

// A file whose first trailer names Info 1 and catalog 2 (page tree 3, page 4 "A1"); `update`
// appends the updates after it, given the writer (which holds object 18, the new Info, and,
// with `second_catalog`, catalog 10 with page tree 11 and page 12 "B1") and the offset of the
// first table.
std::string InfoAsRootFile(const std::function<void(PdfWriter&, std::size_t)>& update,
                           bool second_catalog = false)
{
    PdfWriter w;
    auto page = [&w](int num, int parent, const std::string& text) {
        w.Object(num, "<< /Type /Page /Parent " + std::to_string(parent) +
                          " 0 R /MediaBox [0 0 3023 2303] /Contents " + std::to_string(num + 1) +
                          " 0 R /Resources << /Font << /F1 30 0 R >> >> >>");
        w.Stream(num + 1, "", "BT /F1 24 Tf 20 40 Td (" + text + ") Tj ET");
    };
    w.Object(1, "<< /Producer (Old producer) /CreationDate (D:20200101000000) >>");
    w.Object(2, "<< /Type /Catalog /Pages 3 0 R >>");
    w.Object(3, "<< /Type /Pages /Kids [4 0 R] /Count 1 >>");
    page(4, 3, "A1");
    w.Object(30, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    const std::size_t first = w.ClassicXRef("/Info 1 0 R /Root 2 0 R", 31);
    w.Object(18, "<< /Producer (Updater) /ModDate (D:20210101000000) >>");
    if (second_catalog) {
        w.Object(10, "<< /Type /Catalog /Pages 11 0 R >>");
        w.Object(11, "<< /Type /Pages /Kids [12 0 R] /Count 1 >>");
        page(12, 11, "B1");
    }
    update(w, first);
    return w.Data();
}

// An update section of a classic table listing `nums`, with the given trailer entries.
void ClassicUpdate(PdfWriter& w, const std::vector<int>& nums, const std::string& trailer)
{
    const std::size_t xref = w.Size();
    std::string table = "xref\n";
    for (int n : nums) {
        char line[48];
        std::snprintf(line, sizeof line, "%d 1\n%010zu 00000 n\r\n", n, w.OffsetOf(n));
        table += line;
    }
    w.Raw(table + "trailer\n<< /Size 31 " + trailer + " >>\nstartxref\n" + std::to_string(xref) +
          "\n%%EOF\n");
}

}  // namespace

TEST_F(SaveTest, ARootThatNamesTheInfoDictionaryTakesTheCatalogAnotherTrailerNames)
{
    // An update names the old Info dictionary (object 1) as its Root and object 18 as its Info.
    const struct {
        const char* name;
        std::string file;
        const char* pages;
    } cases[] = {
        {"a cross-reference stream listing every object",
         InfoAsRootFile([](PdfWriter& w, std::size_t) {
             std::map<int, PdfWriter::Row> rows = w.FileRows();
             rows[31] = {1, static_cast<std::uint32_t>(w.Size()), 0};
             w.XRefStream(31, rows, "/Root 1 0 R /Info 18 0 R", 32);
         }),
         "A1"},
        {"a classic table listing every object", InfoAsRootFile([](PdfWriter& w, std::size_t) {
             w.ClassicXRef("/Root 1 0 R /Info 18 0 R", 31);
         }),
         "A1"},
        {"a cross-reference stream and a table naming it",
         InfoAsRootFile([](PdfWriter& w, std::size_t) {
             std::map<int, PdfWriter::Row> rows = w.FileRows();
             rows[31] = {1, static_cast<std::uint32_t>(w.Size()), 0};
             const std::size_t stm =
                 w.XRefStream(31, rows, "/Root 1 0 R /Info 18 0 R", 32, "", false);
             w.ClassicXRef("/Root 1 0 R /Info 18 0 R /XRefStm " + std::to_string(stm), 32);
         }),
         "A1"},
        {"a cross-reference stream of the update alone",
         InfoAsRootFile([](PdfWriter& w, std::size_t first) {
             const std::map<int, PdfWriter::Row> rows{
                 {18, {1, static_cast<std::uint32_t>(w.OffsetOf(18)), 0}},
                 {31, {1, static_cast<std::uint32_t>(w.Size()), 0}}};
             w.XRefStream(31, rows, "/Root 1 0 R /Info 18 0 R /Prev " + std::to_string(first), 32,
                          "18 1 31 1");
         }),
         "A1"},
        {"a classic table of the update alone", InfoAsRootFile([](PdfWriter& w, std::size_t first) {
             ClassicUpdate(w, {18}, "/Root 1 0 R /Info 18 0 R /Prev " + std::to_string(first));
         }),
         "A1"},
        // The latest trailer that names a catalog gives it, though another catalog comes first
        // by number.
        {"an earlier update names another catalog",
         InfoAsRootFile(
             [](PdfWriter& w, std::size_t) {
                 ClassicUpdate(w, {10, 11, 12, 13}, "/Root 10 0 R /Info 1 0 R");
                 w.ClassicXRef("/Root 1 0 R /Info 18 0 R", 31);
             },
             true),
         "B1"},
    };
    const bool qpdf = HaveQpdf();
    for (const auto& c : cases) {
        {
            SCOPED_TRACE(c.name);
            SDFLinarDoc doc(MemoryInput(c.file));
            doc.GetImpl()->RecoverRoot();
            EXPECT_EQ(PageLabels(doc), c.pages);
        }
        for (const SaveWay& way : kEveryWay) {
            SCOPED_TRACE(std::string(c.name) + ", " + way.name);
            const fs::path in = dir / "in.pdf";
            WriteFile(in, c.file);
            const bool update = (way.flags & e_append_update) != 0;
            const fs::path out = update ? in : dir / "out.pdf";
            {
                SDFLinarDoc doc(new Filters::StdFile(U(in)));
                doc.Save(U(out), way.flags, nullptr, "%PDF-1.7");
            }
            auto back = OpenFile(out);
            EXPECT_FALSE(back->GetImpl()->WasRepaired());
            EXPECT_EQ(PageLabels(*back), c.pages);
            if (qpdf && !update) {
                EXPECT_EQ(QpdfShow(ReadFile(out), "--show-npages"), "1\n");
            }
        }
    }
}

// Free entries and Size
// ----------------------------------------------------------------------------

namespace {

// Three files whose free entries name no free number: a cross-reference stream whose entry 0
// names 4294967295 with generation 842 and whose free entry 6 names 300; a classic table
// without a row for entry 0; a trailer whose Info names object 9, past the table (its entry
// is a placeholder, written only by a full save). Object 5 is referenced by nothing.
struct BadFreeListFile {
    std::string name;
    std::string bytes;
    bool full_only = false;
};
std::vector<BadFreeListFile> BadFreeListFiles()
{
    auto objects = [](PdfWriter& w) {
        w.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
        w.Object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
        w.Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>");
        w.Stream(4, "", "0 0 m 100 100 l S");
        w.Object(5, "(spare)");
    };
    std::vector<BadFreeListFile> files;
    {
        PdfWriter w;
        objects(w);
        std::map<int, PdfWriter::Row> rows = w.FileRows();
        rows[0] = {0, 0xFFFFFFFFu, 842};
        rows[6] = {0, 300, 1};
        rows[7] = {1, static_cast<std::uint32_t>(w.Size()), 0};
        w.XRefStream(7, rows, "/Root 1 0 R", 8);
        files.push_back({"entry 0 names 4294967295", w.Data()});
    }
    {
        PdfWriter w;
        objects(w);
        const std::size_t xref = w.Size();
        std::string table = "xref\n1 5\n";
        for (int n = 1; n <= 5; ++n) {
            char line[32];
            std::snprintf(line, sizeof line, "%010zu 00000 n\r\n", w.OffsetOf(n));
            table += line;
        }
        w.Raw(table + "trailer\n<< /Size 6 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) +
              "\n%%EOF\n");
        files.push_back({"no entry 0", w.Data()});
    }
    {
        PdfWriter w;
        objects(w);
        w.ClassicXRef("/Root 1 0 R /Info 9 0 R");
        files.push_back({"Info past the table", w.Data(), true});
    }
    return files;
}

// Walks the free list of `doc` from entry 0: every link names a free entry of the table not
// met before, the last names 0, and every free entry that may be used again is met.
void ExpectWellFormedFreeList(SDFDoc& doc)
{
    DocImpl* impl = doc.GetImpl();
    std::set<std::uint32_t> met;
    std::uint32_t next = impl->FindEntry(0)->GetOffset();
    while (next != 0) {
        ASSERT_LT(next, impl->XRefSize());
        Indirect* entry = impl->FindEntry(next);
        ASSERT_NE(entry, nullptr) << next;
        ASSERT_TRUE(entry->IsFree()) << next;
        ASSERT_TRUE(met.insert(next).second) << next;
        next = entry->GetOffset();
    }
    for (std::uint32_t n = 1; n < impl->XRefSize(); ++n) {
        Indirect* entry = impl->FindEntry(n);
        if (entry && entry->IsFree() && entry->GetGenField() < 65535) {
            EXPECT_TRUE(met.count(n)) << n;
        }
    }
}

// The object number and the Size of the last cross-reference stream of `bytes`.
std::pair<long long, long long> LastXRefStream(const std::string& bytes)
{
    const std::size_t type = bytes.rfind("/Type /XRef");
    if (type == std::string::npos) {
        return {-1, -1};
    }
    const std::size_t obj = bytes.rfind(" 0 obj", type);
    std::size_t start = bytes.find_last_not_of("0123456789", obj - 1);
    const long long num = std::stoll(bytes.substr(start + 1, obj - start - 1));
    const std::size_t end = bytes.find("endobj", type);
    return {num, LastNumber(bytes.substr(obj, end - obj), "/Size ")};
}

}  // namespace

TEST_F(SaveTest, EveryWriterLinksTheFreeEntriesAndCountsEveryNumberInSize)
{
    const SaveWay ways[] = {
        {"classic", e_no_object_streams},
        {"classic, drop unreferenced", e_no_object_streams | e_drop_unreferenced},
        {"object streams", 0},
        {"object streams, drop unreferenced", e_drop_unreferenced},
        {"linearized, classic", e_linear_layout | e_no_object_streams},
        {"linearized", e_linear_layout},
        {"update", e_append_update},
        {"update, classic", e_append_update | e_no_object_streams},
    };
    for (const auto& [name, original, full_only] : BadFreeListFiles()) {
        for (const SaveWay& way : ways) {
            SCOPED_TRACE(name + ", " + way.name);
            const bool update = (way.flags & e_append_update) != 0;
            if (update && full_only) {
                continue;
            }
            const fs::path in = dir / "in.pdf";
            WriteFile(in, original);
            const fs::path out = update ? in : dir / "out.pdf";
            {
                SDFLinarDoc doc(new Filters::StdFile(U(in)));
                ASSERT_FALSE(doc.GetImpl()->WasRepaired());
                if (update) {
                    // An update that frees object 5 writes its entry.
                    doc.GetImpl()->FreeObj(doc.GetImpl()->FindEntry(5));
                } else {
                    doc.GetRoot()->SetChanged(true);
                }
                doc.Save(U(out), way.flags, nullptr, "%PDF-1.7");
            }
            const std::string saved = ReadFile(out);
            // The toolkit reads what it wrote as it stands.
            auto back = std::make_unique<SDFDoc>(new Filters::StdFile(U(out)), false, 1);
            EXPECT_FALSE(back->GetImpl()->WasRepaired());
            EXPECT_FALSE(back->GetImpl()->GetErrorLog().Has(e_needs_repair));
            EXPECT_STREQ(back->GetRoot()->FindObj("Type")->GetName(), "Catalog");
            if (update) {
                // The file's own entry 0 stays as it was; the entry written names a free
                // number or none.
                Indirect* freed = back->GetImpl()->FindEntry(5);
                ASSERT_TRUE(freed->IsFree());
                const std::uint32_t next = freed->GetOffset();
                Indirect* after = back->GetImpl()->FindEntry(next);
                EXPECT_TRUE(next == 0 || (next < back->XRefSize() && after && after->IsFree()))
                    << next;
            } else {
                ExpectWellFormedFreeList(*back);
                if (saved.find("/Type /XRef") == std::string::npos) {
                    EXPECT_EQ(back->GetImpl()->FindEntry(0)->GetGenField(), 65535u);
                }
            }
            // A cross-reference stream counts its own number in Size.
            const auto [num, size] = LastXRefStream(saved.substr(update ? original.size() : 0));
            if (num >= 0 && !(way.flags & e_linear_layout)) {
                EXPECT_EQ(size, num + 1);
                EXPECT_EQ(size, static_cast<long long>(back->XRefSize()));
            }
            if (HaveQpdf()) {
                const std::string report = QpdfShow(saved, "--check");
                EXPECT_EQ(report.find("WARNING"), std::string::npos) << report;
            }
        }
    }
}

// Objects the file cannot give ------------------------------------------------------------------

namespace {

const std::string kHello = "BT /F1 24 Tf 20 100 Td (Hello) Tj ET";
const char kFont[] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";

// The catalog (1, with the entries `catalog` after its Pages), page tree (2), page (3) and
// content (4) of a page that uses font `font`.
void FontPage(PdfWriter& w, int font = 7, const std::string& catalog = "")
{
    w.Object(1, "<< /Type /Catalog /Pages 2 0 R" + catalog + " >>");
    w.Object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    w.Object(3,
             "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R "
             "/Resources << /Font << /F1 " +
                 std::to_string(font) + " 0 R >> >> >>");
    w.Stream(4, "", kHello);
}

// The font of the page (a dictionary whose BaseFont is Helvetica), or null.
Obj* PageFont(SDFDoc& doc)
{
    Obj* page = doc.GetRoot()->FindObj("Pages")->FindObj("Kids")->GetAt(0);
    Obj* font = page->FindObj("Resources")->FindObj("Font")->FindObj("F1");
    Obj* base = font && font->IsDict() ? font->FindObj("BaseFont") : nullptr;
    return base && base->IsName() && std::string(base->GetName()) == "Helvetica" ? font : nullptr;
}

// The page, with font 7 at its place in a classic table left unclosed by `damage` at the end of
// its line, then "endobj" (or not) and object 8 (the number 42).
std::string UnclosedFontFile(const std::string& damage, bool endobj)
{
    PdfWriter w;
    FontPage(w);
    const std::string font = kFont;
    w.RawObject(7, "7 0 obj\n" + font.substr(0, font.size() - 2) + "/X " + damage + "\n" +
                       (endobj ? "endobj\n" : ""));
    w.Object(8, "42");
    w.ClassicXRef("/Root 1 0 R");
    return w.Data();
}

// The page under a cross-reference stream, its font and the other objects given held in object
// stream 8 in that order.
std::string PageInObjStmFile(int font, const std::vector<std::pair<int, std::string>>& objects)
{
    PdfWriter w;
    FontPage(w, font);
    w.Object(8, ObjStmBody(objects));
    std::map<int, PdfWriter::Row> rows = w.FileRows();
    int last = 8;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        rows[objects[i].first] = {2, 8, static_cast<std::uint32_t>(i)};
        last = std::max(last, objects[i].first);
    }
    rows[last + 1] = {1, static_cast<std::uint32_t>(w.Size()), 0};
    w.XRefStream(last + 1, rows, "/Root 1 0 R", last + 2);
    return w.Data();
}

// `file` with its startxref moved 37 bytes on: a reader repairs it.
std::string WrongStartxref(std::string file)
{
    const std::size_t at = file.rfind("startxref\n") + 10;
    const std::size_t end = file.find('\n', at);
    return file.replace(at, end - at, std::to_string(std::stoll(file.substr(at, end - at)) + 37));
}

// The page, with font 7 and object 9 (the number 42) in object stream 8 of body `stm`, under a
// cross-reference stream (object 10) that gives object 7 the row `row_7`.
std::string FontInObjStmFile(const std::string& stm, PdfWriter::Row row_7 = {2, 8, 0})
{
    PdfWriter w;
    FontPage(w);
    w.Object(8, stm);
    std::map<int, PdfWriter::Row> rows = w.FileRows();
    rows[7] = row_7;
    rows[9] = {2, 8, 1};
    rows[10] = {1, static_cast<std::uint32_t>(w.Size()), 0};
    w.XRefStream(10, rows, "/Root 1 0 R", 11);
    return w.Data();
}

// The page under a classic table, font 7 given by `font` (none when empty), and object 8 (the
// number 42).
std::string FontInFileFile(const std::string& font)
{
    PdfWriter w;
    FontPage(w);
    if (!font.empty()) {
        w.Object(7, font);
    }
    w.Object(8, "42");
    w.ClassicXRef("/Root 1 0 R");
    return w.Data();
}

// `file` (a FontInFileFile) whose row of object 7 points at the file's second line, where no
// object begins.
std::string Row7AtSecondLine(std::string file)
{
    const std::size_t rows = file.find('\n', file.rfind("\nxref\n") + 6) + 1;
    return file.replace(rows + 7 * 20, 20, "0000000009 00000 n\r\n");
}

// An object stream of two objects whose data does not inflate.
std::string NotInflatingObjStm()
{
    const std::string data = "these bytes do not inflate";
    return "<< /Type /ObjStm /N 2 /First 9 /Filter /FlateDecode /Length " +
           std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// `file` written to in.pdf in `dir` and saved the way `flags` say, the catalog marked changed,
// as the toolkit's users save (SDFLinarDoc): an update onto in.pdf itself, else into out.pdf.
struct WaySave {
    fs::path in;
    fs::path out;
    Raised raised;
};
WaySave SaveOnDisk(const fs::path& dir, const std::string& file, std::uint32_t flags)
{
    WaySave s{dir / "in.pdf", (flags & e_append_update) ? dir / "in.pdf" : dir / "out.pdf", {}};
    WriteFile(s.in, file);
    s.raised = Catch([&] {
        SDFLinarDoc doc(new Filters::StdFile(U(s.in)));
        doc.GetRoot()->SetChanged(true);
        doc.Save(U(s.out), flags, nullptr, "%PDF-1.7");
    });
    return s;
}

}  // namespace

TEST_F(SaveTest, AnObjectTheFileHoldsButCannotReadFailsTheSaveThatWouldWriteIt)
{
    // Font 7 is held by the file but cannot be read. A save that would write it (or drop, unread,
    // an object stream whose objects a repair could not learn) fails, naming it, and leaves the
    // target as it was: never a file with null in its place. An update section that leaves the
    // object where it is succeeds, unless it lists every entry after a repair.
    struct Case {
        const char* name;
        std::string file;
        const char* named;
        bool update_fails;
    };
    const std::string bad_data = FontInObjStmFile(NotInflatingObjStm());
    // Cut short where object 9 begins, as it would be at a line beginning an object, the font
    // still has a string for a key.
    const std::string bad_text =
        FontInObjStmFile(ObjStmBody({{7, "<< /Type /Font (x) 1 ]"}, {9, "42"}}));
    const Case cases[] = {
        {"object stream whose data does not inflate", bad_data, "object stream 8", false},
        {"the same, startxref wrong", WrongStartxref(bad_data), "object stream 8", true},
        {"object stream whose font does not parse", bad_text, "object stream 8", false},
        {"the same, startxref wrong", WrongStartxref(bad_text), "object stream 8", true},
        {"object at its place whose body does not parse",
         FontInFileFile("stream\nnot a font\nendstream"), "object 7 0", false},
        // Even ended where "endobj" begins, what an array or dictionary cut short runs on
        // into is no one object.
        {"object at its place whose array runs on after another object", FontInFileFile("1 [2"),
         "object 7 0", false},
        {"object at its place whose dictionary runs on with numbers for keys",
         FontInFileFile("<< 1 2"), "object 7 0", false},
    };
    for (const Case& c : cases) {
        for (const SaveWay& way : kEveryWay) {
            SCOPED_TRACE(std::string(c.name) + ", " + way.name);
            const WaySave s = SaveOnDisk(dir, c.file, way.flags);
            if ((way.flags & e_append_update) && !c.update_fails) {
                // The font stays in the file as it was; the section holds the catalog.
                ASSERT_FALSE(s.raised.thrown) << s.raised.message;
                const std::string section = ReadFile(s.in).substr(c.file.size());
                EXPECT_EQ(section.find("null"), std::string::npos) << section;
                continue;
            }
            const std::string& message = s.raised.message;
            ASSERT_TRUE(s.raised.thrown);
            EXPECT_NE(message.find("The file's "), std::string::npos) << message;
            EXPECT_NE(message.find(c.named), std::string::npos) << message;
            EXPECT_NE(message.find(" cannot be read: "), std::string::npos) << message;
            EXPECT_EQ(ReadFile(s.in), c.file);
            EXPECT_EQ(Files(), std::vector<std::string>{"in.pdf"});
        }
    }
}

TEST_F(SaveTest, AnObjectLeftUnclosedIsSavedAsItReads)
{
    // Font 7, at its place, has an array or dictionary that runs on to "endobj" or to the next
    // object: it reads as what it holds before that line, and every save writes it so (where a
    // full save wrote the font's first key, /Type, with success).
    for (const char* damage : {"[1 2", "<< /Y 1", "(oops", "<414243"}) {
        for (bool endobj : {true, false}) {
            const std::string file = UnclosedFontFile(damage, endobj);
            {
                SCOPED_TRACE(std::string(damage) + (endobj ? ", endobj" : ""));
                auto doc = OpenBytes(file);
                EXPECT_NE(PageFont(*doc), nullptr);
                EXPECT_EQ(doc->GetObj(8)->GetNumber(), 42);
                EXPECT_FALSE(doc->GetImpl()->WasRepaired());
            }
            for (const SaveWay& way : kEveryWay) {
                SCOPED_TRACE(std::string(damage) + (endobj ? ", endobj, " : ", ") + way.name);
                const WaySave s = SaveOnDisk(dir, file, way.flags);
                ASSERT_FALSE(s.raised.thrown) << s.raised.message;
                auto back = OpenFile(s.out);
                EXPECT_EQ(PageTexts(*back), std::vector<std::string>{kHello});
                EXPECT_NE(PageFont(*back), nullptr);
                EXPECT_FALSE(back->GetImpl()->WasRepaired());
            }
        }
    }
}

namespace {

// Three pages (10, 12, 14) showing "Page 1" to "Page 3" in font 3 (their F1, unless `font_num`
// names another object), under a classic table; the
// catalog, the page tree's root and the font take the entries given after their own, and the
// font, when `font_line` is given, is that line as it is. With `catalog_in_stream` the catalog
// is held in object stream 20 and the table is a cross-reference stream.
std::string ThreePagesFile(const std::string& catalog, const std::string& pages,
                           const std::string& font, const std::string& font_line = "",
                           bool catalog_in_stream = false, int font_num = 3)
{
    PdfWriter w;
    const std::string catalog_text = "<< /Type /Catalog /Pages 2 0 R " + catalog + " >>";
    if (!catalog_in_stream) {
        w.Object(1, catalog_text);
    }
    w.Object(2, "<< /Type /Pages /Kids [10 0 R 12 0 R 14 0 R] /Count 3 " + pages + " >>");
    if (font_line.empty()) {
        w.Object(3, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica " + font + " >>");
    } else {
        w.RawObject(3, font_line + "\n");
    }
    for (int i = 0; i < 3; ++i) {
        w.Object(10 + 2 * i,
                 "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources "
                 "<< /Font << /F1 " +
                     std::to_string(font_num) + " 0 R >> >> /Contents " +
                     std::to_string(11 + 2 * i) + " 0 R >>");
        w.Stream(11 + 2 * i, "",
                 "BT /F1 24 Tf 20 100 Td (Page " + std::to_string(i + 1) + ") Tj ET");
    }
    if (!catalog_in_stream) {
        w.ClassicXRef("/Root 1 0 R");
        return w.Data();
    }
    w.Object(20, ObjStmBody({{1, catalog_text}}));
    std::map<int, PdfWriter::Row> rows = w.FileRows();
    rows[1] = {2, 20, 0};
    rows[21] = {1, static_cast<std::uint32_t>(w.Size()), 0};
    w.XRefStream(21, rows, "/Root 1 0 R", 22);
    return w.Data();
}

// The BaseFont of the font F1 of page `index` of `doc`, empty when it has none.
std::string PageFontName(SDFDoc& doc, std::size_t index)
{
    Obj* page = doc.GetRoot()->FindObj("Pages")->FindObj("Kids")->GetAt(index);
    Obj* font = page->FindObj("Resources")->FindObj("Font")->FindObj("F1");
    Obj* base = font && font->IsDict() ? font->FindObj("BaseFont") : nullptr;
    return base && base->IsName() ? base->GetName() : "";
}

}  // namespace

TEST_F(SaveTest, SmallDamageInsideOneObjectLosesOnlyThatPiece)
{
    // An array left open before the ">>" of its dictionary, a hexadecimal string with a byte
    // that is no digit, or a '>' standing alone where ">>" belongs, in the font every page
    // uses, the catalog or the page tree's root: the object reads with its other entries (where
    // it was lost: pages without text, or no document), and every save writes it so.
    const std::string font = "3 0 obj << /Type /Font /Subtype /Type1 /BaseFont /Helvetica ";
    const struct {
        const char* name;
        std::string file;
    } cases[] = {
        {"font, /Foo [1 2 >> endobj", ThreePagesFile("", "", "", font + "/Foo [1 2 >> endobj")},
        {"font, /Encoding << /Differences [32 /space >> >>",
         ThreePagesFile("", "", "/Encoding << /Differences [32 /space >>")},
        {"font, /Widths [278 278 >>",
         ThreePagesFile("", "", "/FirstChar 32 /LastChar 33 /Widths [278 278")},
        {"catalog, /Foo [1 2 >>", ThreePagesFile("/Foo [1 2", "", "")},
        {"page tree root, /Foo [[1 2 >>", ThreePagesFile("", "/Foo [[1 2", "")},
        {"catalog in an object stream, /Foo [1 2 >>",
         ThreePagesFile("/Foo [1 2", "", "", "", true)},
        {"catalog, /Foo <41zz>", ThreePagesFile("/Foo <41zz>", "", "")},
        {"page tree root, /Foo <4z>", ThreePagesFile("", "/Foo <4z>", "")},
        {"font, /Foo <41zz>", ThreePagesFile("", "", "/Foo <41zz>")},
        {"catalog in an object stream, /Foo <41zz>",
         ThreePagesFile("/Foo <41zz>", "", "", "", true)},
        // A '>' standing alone where ">>" belongs.
        {"font, /BaseFont /Helvetica > endobj", ThreePagesFile("", "", "", font + ">\nendobj")},
        {"font, /Foo [1 2 > endobj", ThreePagesFile("", "", "", font + "/Foo [1 2 >\nendobj")},
        {"font, /Foo <4142 >> endobj", ThreePagesFile("", "", "", font + "/Foo <4142 >>\nendobj")},
        {"catalog, /Foo [1 2 > >>", ThreePagesFile("/Foo [1 2 >", "", "")},
        {"page tree root, /Count 3 > /Foo 1 >>", ThreePagesFile("", "> /Foo 1", "")},
        {"catalog in an object stream, /Foo 1 > /Bar 2 >>",
         ThreePagesFile("/Foo 1 > /Bar 2", "", "", "", true)},
    };
    const std::vector<std::string> texts = {"BT /F1 24 Tf 20 100 Td (Page 1) Tj ET",
                                            "BT /F1 24 Tf 20 100 Td (Page 2) Tj ET",
                                            "BT /F1 24 Tf 20 100 Td (Page 3) Tj ET"};
    for (const auto& c : cases) {
        {
            SCOPED_TRACE(c.name);
            auto doc = OpenBytes(c.file);
            EXPECT_EQ(PageTexts(*doc), texts);
            for (std::size_t i = 0; i < 3; ++i) {
                EXPECT_EQ(PageFontName(*doc, i), "Helvetica") << i;
            }
            EXPECT_EQ(doc->GetRoot()->FindObj("Pages")->FindObj("Count")->GetNumber(), 3);
            EXPECT_FALSE(doc->GetImpl()->WasRepaired());
        }
        for (const SaveWay& way : kEveryWay) {
            SCOPED_TRACE(std::string(c.name) + ", " + way.name);
            const WaySave s = SaveOnDisk(dir, c.file, way.flags);
            ASSERT_FALSE(s.raised.thrown) << s.raised.message;
            auto back = OpenFile(s.out);
            EXPECT_EQ(PageTexts(*back), texts);
            EXPECT_EQ(PageFontName(*back, 2), "Helvetica");
            EXPECT_FALSE(back->GetImpl()->WasRepaired());
        }
    }
}

namespace {

// ThreePagesFile with the rows of the objects in `free_rows` saying free, and, with `off`, the
// row of page 3's content pointing 3 bytes past its object, so that a repair runs when it is
// read. The catalog takes the entries given; objects 5 (metadata) and 30 (a font) are added.
std::string FreeRowsFile(const std::vector<int>& free_rows, bool off, const std::string& catalog,
                         int font = 3)
{
    std::string file = ThreePagesFile(catalog, "", "", "", false, font);
    // Objects after the table's own, which it does not list past its Size.
    const std::size_t table = file.rfind("\nxref\n") + 1;
    const std::string after = file.substr(table);
    file.erase(table);
    std::map<int, std::size_t> added;
    added[5] = file.size();
    file +=
        "5 0 obj\n<< /Type /Metadata /Subtype /XML /Length 11 >>\nstream\n<x>meta</x>\n"
        "endstream\nendobj\n";
    added[30] = file.size();
    file += "30 0 obj\n<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>\nendobj\n";
    const std::size_t shift = file.size() - table;
    std::string xref = after;
    // The table lists objects 0 to 15: the startxref moves with it, row 5 names the metadata.
    const std::size_t startxref = xref.rfind("startxref\n") + 10;
    const std::size_t end = xref.find('\n', startxref);
    xref.replace(startxref, end - startxref, std::to_string(table + shift));
    std::vector<std::string> lines;
    std::size_t pos = 0;
    while (pos < xref.size()) {
        const std::size_t nl = xref.find('\n', pos);
        lines.push_back(xref.substr(pos, nl - pos + 1));
        pos = nl + 1;
    }
    // lines[0] "xref", lines[1] "0 N", lines[2 + n] the row of object n.
    char text[32];
    std::snprintf(text, sizeof text, "%010zu 00000 n\r\n", added[5]);
    lines[2 + 5] = text;
    for (int n : free_rows) {
        lines[2 + static_cast<std::size_t>(n)] = "0000000000 00001 f\r\n";
    }
    if (off) {
        const std::size_t at = std::stoul(lines[2 + 15].substr(0, 10)) + 3;
        std::snprintf(text, sizeof text, "%010zu 00000 n\r\n", at);
        lines[2 + 15] = text;
    }
    for (const std::string& line : lines) {
        file += line;
    }
    return file;
}

}  // namespace

TEST_F(SaveTest, AReferenceReadWhileItsRowSaysFreeResolvesToTheObjectARepairFinds)
{
    // Every page's font F1, or the catalog's Metadata and an array naming it, refers to an
    // object whose row says free (or that the table does not reach), and page 3's content row
    // is wrong, so that a repair finds the object once page 3 is read. What was read before
    // the repair then refers to the object too, and every save writes the reference (where
    // they wrote null with success). Without the wrong row nothing is repaired: the
    // references stay null, and the saves write null as before.
    const struct {
        const char* name;
        std::vector<int> free_rows;
        int font;
        const char* catalog;
    } cases[] = {
        {"font 3 free", {3}, 3, ""},
        {"metadata 5 free", {5}, 3, "/Metadata 5 0 R /Foo [5 0 R 1]"},
        {"font 30 past the table", {}, 30, ""},
        {"font 3 and metadata 5 free", {3, 5}, 3, "/Metadata 5 0 R"},
    };
    for (const auto& c : cases) {
        const bool font_missing = c.font == 30 || (!c.free_rows.empty() && c.free_rows[0] == 3);
        const bool metadata = std::string(c.catalog).find("Metadata") != std::string::npos;
        for (bool off : {true, false}) {
            const std::string file = FreeRowsFile(c.free_rows, off, c.catalog, c.font);
            const std::string name = std::string(c.name) + (off ? ", row 15 wrong" : "");
            // Whether a file has the font and, with `catalog_too`, the metadata. (An update
            // writes the catalog as it was read: with null for the metadata when no repair ran
            // before it.)
            auto check = [&](SDFDoc& doc, bool found, bool catalog_too = true) {
                for (std::size_t i = 0; i < 3; ++i) {
                    EXPECT_EQ(PageFontName(doc, i), found || !font_missing ? "Helvetica" : "") << i;
                }
                if (metadata && catalog_too) {
                    Obj* meta = doc.GetRoot()->FindObj("Metadata");
                    EXPECT_EQ(meta && meta->IsStream(), found);
                    if (Obj* foo = doc.GetRoot()->FindObj("Foo")) {
                        EXPECT_EQ(foo->GetAt(0)->IsIndirect(), found);
                        EXPECT_EQ(foo->GetAt(0)->IsStream(), found);
                    }
                }
            };
            {
                SCOPED_TRACE(name);
                auto doc = OpenBytes(file);
                Obj* page1 = doc->GetRoot()->FindObj("Pages")->FindObj("Kids")->GetAt(0);
                Obj* fonts = page1->FindObj("Resources")->FindObj("Font");
                Obj* root = doc->GetRoot();
                EXPECT_EQ(fonts->FindObj("F1") != nullptr, !font_missing);
                EXPECT_EQ(root->FindObj("Metadata"), nullptr);
                // Page 3's content: the repair when its row is wrong.
                Obj* page3 = doc->GetRoot()->FindObj("Pages")->FindObj("Kids")->GetAt(2);
                EXPECT_EQ(ReadAll(page3->FindObj("Contents")->GetDecodedStream()),
                          "BT /F1 24 Tf 20 100 Td (Page 3) Tj ET");
                EXPECT_EQ(doc->GetImpl()->WasRepaired(), off);
                // The dictionaries read before now refer to what the repair found.
                Obj* f1 = fonts->FindObj("F1");
                EXPECT_EQ(f1 && f1->IsIndirect() && f1->IsDict(), off || !font_missing);
                if (metadata) {
                    Obj* meta = root->FindObj("Metadata");
                    EXPECT_EQ(meta && meta->IsStream(), off);
                }
                check(*doc, off);
                // The page read before is the file's object still, not an edit.
                EXPECT_FALSE(doc->GetImpl()->FindEntry(10)->IsChanged());
            }
            for (const SaveWay& way : kEveryWay) {
                SCOPED_TRACE(name + ", " + way.name);
                const WaySave s = SaveOnDisk(dir, file, way.flags);
                ASSERT_FALSE(s.raised.thrown) << s.raised.message;
                auto back = OpenFile(s.out);
                // An update leaves the pages, and the wrong row, as they are: page 3's content is
                // read first, as above. A save in full needs no repair.
                EXPECT_EQ(PageTexts(*back)[2], "BT /F1 24 Tf 20 100 Td (Page 3) Tj ET");
                const bool update = (way.flags & e_append_update) != 0;
                EXPECT_EQ(back->GetImpl()->WasRepaired(), update && off);
                check(*back, off, !update);
            }
        }
    }
}

namespace {

// A file shaped like one of the damaged files of another reader's test suite: the catalog and
// the font name objects past the table's end (8, 9, 10 and 12 nowhere, 11 held by the file but
// not listed), the content's Length is object 5 (a number), and the row of the ProcSet array
// (7) points past the end of the file, so that its first load rebuilds the table from a scan.
std::string DanglingFile()
{
    PdfWriter w;
    w.Object(1,
             "<< /Type /Catalog /Pages 2 0 R /Dangling 8 0 R /AlsoDangling [9 0 R << /yes 2 0 R "
             "/no 10 0 R >>] /Found 11 0 R >>");
    w.Object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    w.Object(3,
             "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R /Resources "
             "<< /Font << /F1 6 0 R >> /ProcSet 7 0 R >> >>");
    w.Object(4, "<< /Length 5 0 R >>\nstream\n" + kHello + "\nendstream");
    w.Object(5, std::to_string(kHello.size()));
    w.Object(6, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Foo 11 0 R >>");
    w.Object(7, "[/PDF /Text]");
    w.Object(11, "[12 0 R]");
    std::string file = w.Data();
    const std::size_t xref = file.size();
    file += "xref\n0 8\n0000000000 65535 f\r\n";
    for (int n = 1; n <= 7; ++n) {
        char row[32];
        std::snprintf(row, sizeof row, "%010zu 00000 n\r\n", n == 7 ? 10000 : w.OffsetOf(n));
        file += row;
    }
    return file + "trailer\n<< /Size 8 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) +
           "\n%%EOF\n";
}

}  // namespace

TEST_F(SaveTest, ARepairSetOffAfterObjectsThatAreNoContainersWereReadCompletes)
{
    // The font and the content's Length (a number) are read before the ProcSet array, whose
    // load repairs the table: the repair completes (it failed on the number, and the load with
    // it), the font's reference to object 11, read as null, names the array the scan found,
    // and every save succeeds, clean under qpdf --check but for an update, which keeps the
    // wrong row (the linearized saves failed: "Object header does not match the reference").
    const std::string file = DanglingFile();
    ASSERT_LT(file.size(), 10000u);
    {
        auto doc = OpenBytes(file);
        Obj* page = doc->GetRoot()->FindObj("Pages")->FindObj("Kids")->GetAt(0);
        Obj* font = page->FindObj("Resources")->FindObj("Font")->FindObj("F1");
        ASSERT_TRUE(font->IsDict());
        EXPECT_EQ(font->FindObj("Foo"), nullptr);
        EXPECT_EQ(page->FindObj("Contents")->FindObj("Length")->GetNumber(), kHello.size());
        const Raised read = Catch([&] {
            Obj* procset = page->FindObj("Resources")->FindObj("ProcSet");
            ASSERT_TRUE(procset->IsArray());
            EXPECT_EQ(procset->Size(), 2u);
        });
        ASSERT_FALSE(read.thrown) << read.message;
        EXPECT_TRUE(doc->GetImpl()->WasRepaired());
        Obj* found = font->FindObj("Foo");
        ASSERT_NE(found, nullptr);
        EXPECT_TRUE(found->IsIndirect() && found->GetObjNum() == 11 && found->IsArray());
        EXPECT_EQ(doc->GetRoot()->FindObj("Dangling"), nullptr);
    }
    const bool qpdf = HaveQpdf();
    for (const SaveWay& way : kEveryWay) {
        SCOPED_TRACE(way.name);
        const WaySave s = SaveOnDisk(dir, file, way.flags);
        ASSERT_FALSE(s.raised.thrown) << s.raised.message;
        auto back = OpenFile(s.out);
        EXPECT_EQ(PageTexts(*back), std::vector<std::string>{kHello});
        EXPECT_NE(PageFont(*back), nullptr);
        if (qpdf && !(way.flags & e_append_update)) {
            const std::string report = QpdfShow(ReadFile(s.out), "--check");
            EXPECT_EQ(report.find("WARNING"), std::string::npos) << report;
        }
    }
}

namespace {

// The page with font 7 under a cross-reference stream, the catalog held in object stream 8
// with the number 42 (object 9) after it; the catalog has the entries `catalog` after its
// Pages, and no ">>" of its own when `closed` is false.
std::string CatalogInObjStmFile(const std::string& catalog, bool closed)
{
    PdfWriter w;
    w.Object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    w.Object(3,
             "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R "
             "/Resources << /Font << /F1 7 0 R >> >> >>");
    w.Stream(4, "", kHello);
    w.Object(7, kFont);
    w.Object(8,
             ObjStmBody({{1, "<< /Type /Catalog /Pages 2 0 R " + catalog + (closed ? " >>" : "")},
                         {9, "42"}}));
    std::map<int, PdfWriter::Row> rows = w.FileRows();
    rows[1] = {2, 8, 0};
    rows[9] = {2, 8, 1};
    rows[10] = {1, static_cast<std::uint32_t>(w.Size()), 0};
    w.XRefStream(10, rows, "/Root 1 0 R", 11);
    return w.Data();
}

// The page with font 7 (kFont, or `font` as it is) under a classic table whose trailer has
// the entries `trailer` after its Root; the catalog has the entries `catalog` after its Pages.
std::string DamageFile(const std::string& trailer, const std::string& catalog,
                       const std::string& font = kFont)
{
    PdfWriter w;
    FontPage(w, 7, catalog);
    w.Object(7, font);
    w.ClassicXRef("/Root 1 0 R" + trailer);
    return w.Data();
}

}  // namespace

TEST_F(SaveTest, DamageTheReaderReadsPastMakesSavesWriteTheFileAnew)
{
    // A trailer or an object read past damage (an array ended by ">>", a byte of a
    // hexadecimal string that is no digit, a ">" alone, a stray keyword, a string or
    // dictionary left open, in an object at its place or held in an object stream) stands as
    // read, and the document counts as changed, as after a repair: a save without flags writes
    // the file anew where it copied the damaged bytes (qpdf --check failed them), and an update
    // onto the file holds the objects as read (after a damaged trailer, every entry and no
    // older section). Each output reads without damage and, like every other save, passes
    // qpdf --check. A damaged object the document has not read leaves it unchanged: copied.
    const std::string font = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica";
    const struct {
        const char* name;
        std::string file;
        bool read_at_open;  // else read through the page's font
    } cases[] = {
        {"trailer, /Something[>>", DamageFile(" /Something[>>", ""), true},
        {"trailer, /Something <abqd>", DamageFile(" /Something <abqd>", ""), true},
        {"catalog, /Foo [1 2 >>", DamageFile("", " /Foo [1 2"), true},
        {"catalog, /Foo <41zz>", DamageFile("", " /Foo <41zz>"), true},
        {"catalog, /Foo 1 > /Bar 2 >>", DamageFile("", " /Foo 1 > /Bar 2"), true},
        {"catalog, /Foo bar /Baz 1", DamageFile("", " /Foo bar /Baz 1"), true},
        {"catalog in an object stream, /Foo <41z", CatalogInObjStmFile("/Foo <41z", false), true},
        {"catalog in an object stream, /Foo [1 2", CatalogInObjStmFile("/Foo [1 2", true), true},
        {"font, /Foo [1 2 >>", DamageFile("", "", font + " /Foo [1 2 >>"), false},
        {"font, /Foo <41zz>", DamageFile("", "", font + " /Foo <41zz> >>"), false},
        {"font left open before object 8", UnclosedFontFile("(oops", false), false},
        {"font in an object stream, /Foo <4z>",
         FontInObjStmFile(ObjStmBody({{7, font + " /Foo <4z> >>"}, {9, "42"}})), false},
    };
    const bool qpdf = HaveQpdf();
    auto clean = [&](const std::string& bytes) {
        if (qpdf) {
            const std::string report = QpdfShow(bytes, "--check");
            EXPECT_EQ(report.find("WARNING"), std::string::npos) << report;
        }
    };
    // Reads what the case reads; the document is then changed or not.
    auto read = [](SDFDoc& doc, bool at_open) {
        if (!at_open) {
            EXPECT_NE(PageFont(doc), nullptr);
        }
        return doc.IsModified();
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.read_at_open) {
            auto doc = OpenBytes(c.file);
            EXPECT_FALSE(doc->IsModified());
            EXPECT_EQ(SaveBytes(*doc, 0), c.file);
        }
        {
            auto doc = OpenBytes(c.file);
            EXPECT_TRUE(read(*doc, c.read_at_open));
            EXPECT_FALSE(doc->GetImpl()->WasRepaired());
            const std::string out = SaveBytes(*doc, 0);
            EXPECT_NE(out, c.file);
            auto back = OpenBytes(out);
            EXPECT_FALSE(read(*back, c.read_at_open));
            EXPECT_EQ(PageTexts(*back), std::vector<std::string>{kHello});
            clean(out);
        }
        {
            // An update onto the file, of nothing but what the reading mended.
            const fs::path in = dir / "in.pdf";
            WriteFile(in, c.file);
            {
                SDFDoc doc(new Filters::StdFile(U(in)));
                EXPECT_TRUE(read(doc, c.read_at_open));
                doc.Save(U(in), e_append_update, nullptr, "%PDF-1.7");
            }
            const std::string saved = ReadFile(in);
            ASSERT_GT(saved.size(), c.file.size());
            EXPECT_EQ(saved.compare(0, c.file.size(), c.file), 0);
            const std::string section = saved.substr(c.file.size());
            EXPECT_EQ(section.find("/Prev") == std::string::npos,
                      std::string(c.name).rfind("trailer", 0) == 0)
                << section;
            auto back = OpenFile(in);
            EXPECT_FALSE(read(*back, c.read_at_open));
            EXPECT_EQ(PageTexts(*back), std::vector<std::string>{kHello});
            clean(saved);
        }
        for (const SaveWay& way : kEveryWay) {
            if (way.flags & e_append_update) {
                continue;
            }
            SCOPED_TRACE(way.name);
            SDFLinarDoc doc(MemoryInput(c.file));
            read(doc, c.read_at_open);
            const std::string out = SaveBytes(doc, way.flags);
            auto back = OpenBytes(out);
            EXPECT_FALSE(read(*back, c.read_at_open));
            clean(out);
        }
    }
}

TEST_F(SaveTest, AnObjectStreamEntryThatCannotBeReadFailsOnlyTheSavesThatWriteIt)
{
    // Object stream 8 holds the page's font and a damaged object that nothing refers to, whose
    // unclosed string runs on over the objects after it (and which, cut short where the next
    // object begins, has a string for a key). The other objects read; a save that drops what
    // nothing refers to, or an update that leaves the stream where it is, succeeds; a save
    // that writes the damaged object fails, naming it.
    const std::string bad = "<< (k) 1 (unclosed /Z [1";
    auto numbered = [](int from, int to, int font, int damaged, const std::string& body) {
        std::vector<std::pair<int, std::string>> objects;
        for (int n = from; n <= to; ++n) {
            std::string text = n == font ? std::string(kFont) : n == damaged ? body : "(";
            if (n != font && n != damaged) {
                text += std::to_string(n);
                text += ')';
            }
            objects.push_back({n, std::move(text)});
        }
        return objects;
    };
    const struct {
        const char* name;
        int font;
        int damaged;
        std::vector<std::pair<int, std::string>> objects;
    } cases[] = {
        {"15 objects, the second damaged", 15, 16, numbered(15, 29, 15, 16, bad)},
        {"100 objects, the 58th damaged", 11, 67, numbered(10, 109, 11, 67, bad)},
        {"two damaged", 15, 16, numbered(15, 29, 15, 16, bad)},
    };
    for (const auto& c : cases) {
        std::vector<std::pair<int, std::string>> objects = c.objects;
        if (std::string(c.name) == "two damaged") {
            objects[5].second = "<<1 2>>";
        }
        const std::string file = PageInObjStmFile(c.font, objects);
        {
            SCOPED_TRACE(c.name);
            auto doc = OpenBytes(file);
            EXPECT_NE(PageFont(*doc), nullptr);
            for (const auto& [num, body] : objects) {
                if (body[0] == '(') {
                    EXPECT_EQ(StringText(doc->GetObj(static_cast<std::uint32_t>(num))),
                              body.substr(1, body.size() - 2));
                }
            }
            const Raised read =
                Catch([&] { doc->GetObj(static_cast<std::uint32_t>(c.damaged))->IsNull(); });
            EXPECT_TRUE(read.thrown);
            EXPECT_EQ(read.message, "Corrupt string");
        }
        for (const SaveWay& way : kEveryWay) {
            SCOPED_TRACE(std::string(c.name) + ", " + way.name);
            const WaySave s = SaveOnDisk(dir, file, way.flags);
            // A linearized file holds only what its trailer reaches.
            const bool writes_it =
                !(way.flags & (e_drop_unreferenced | e_append_update | e_linear_layout));
            if (writes_it) {
                ASSERT_TRUE(s.raised.thrown);
                const std::string named = "The file's object " + std::to_string(c.damaged) +
                                          " 0 (in object stream 8) cannot be read: Corrupt string";
                EXPECT_NE(s.raised.message.find(named), std::string::npos) << s.raised.message;
                EXPECT_EQ(ReadFile(s.in), file);
                continue;
            }
            ASSERT_FALSE(s.raised.thrown) << s.raised.message;
            auto back = OpenFile(s.out);
            EXPECT_EQ(PageTexts(*back), std::vector<std::string>{kHello});
            EXPECT_NE(PageFont(*back), nullptr);
        }
    }
}

TEST_F(SaveTest, ObjectStreamEntriesListedOutOfOrderAreReadAtTheirPlaces)
{
    // Object stream 8 holds the page's font 15 and strings 17 and 18, laid out in one order and
    // listed by its header in another, each with its own place: each object reads as what its
    // place holds, and every save writes it so. A place inside the object before it (a header
    // whose places overlap) or before the first object still reads on from where the last
    // object read ended.
    struct Case {
        const char* name;
        std::vector<int> layout;   // the objects in the order of their data
        std::vector<int> listed;   // the header's order
        std::map<int, int> moved;  // places given wrong: object -> place
    };
    const Case cases[] = {
        {"in order", {15, 17, 18}, {15, 17, 18}, {}},
        {"listed backwards", {15, 17, 18}, {18, 17, 15}, {}},
        {"laid out backwards", {18, 17, 15}, {15, 17, 18}, {}},
        {"font listed first, laid out second", {17, 15, 18}, {18, 15, 17}, {}},
        {"a place inside the object before", {15, 17, 18}, {15, 17, 18}, {{17, 5}}},
        {"places inside the first object", {15, 17, 18}, {15, 17, 18}, {{17, 5}, {18, 10}}},
        {"a place before the first object", {15, 17, 18}, {15, 17, 18}, {{17, -5}}},
    };
    auto body = [](int n) {
        if (n == 15) return std::string(kFont);
        std::string text = "(";
        text += std::to_string(n);
        text += ')';
        return text;
    };
    for (const Case& c : cases) {
        std::map<int, long> place;
        std::string data;
        for (int n : c.layout) {
            place[n] = static_cast<long>(data.size());
            data += body(n) + "\n";
        }
        for (const auto& [n, at] : c.moved) {
            place[n] = at;
        }
        std::string header;
        for (int n : c.listed) {
            header += std::to_string(n) + " " + std::to_string(place[n]) + " ";
        }
        const std::string stored = Deflate(header + data);
        PdfWriter w;
        FontPage(w, 15);
        w.Object(8, "<< /Type /ObjStm /N 3 /First " + std::to_string(header.size()) +
                        " /Filter /FlateDecode /Length " + std::to_string(stored.size()) +
                        " >>\nstream\n" + stored + "\nendstream");
        std::map<int, PdfWriter::Row> rows = w.FileRows();
        for (std::size_t i = 0; i < c.listed.size(); ++i) {
            rows[c.listed[i]] = {2, 8, static_cast<std::uint32_t>(i)};
        }
        rows[19] = {1, static_cast<std::uint32_t>(w.Size()), 0};
        w.XRefStream(19, rows, "/Root 1 0 R", 20);
        const std::string file = w.Data();
        auto check = [](SDFDoc& doc) {
            EXPECT_NE(PageFont(doc), nullptr);
            EXPECT_EQ(StringText(doc.GetObj(17)), "17");
            EXPECT_EQ(StringText(doc.GetObj(18)), "18");
        };
        {
            SCOPED_TRACE(c.name);
            auto doc = OpenBytes(file);
            check(*doc);
        }
        for (const SaveWay& way : kEveryWay) {
            SCOPED_TRACE(std::string(c.name) + ", " + way.name);
            const WaySave s = SaveOnDisk(dir, file, way.flags);
            ASSERT_FALSE(s.raised.thrown) << s.raised.message;
            auto back = OpenFile(s.out);
            EXPECT_EQ(PageTexts(*back), std::vector<std::string>{kHello});
            if (!(way.flags & (e_drop_unreferenced | e_linear_layout))) {
                check(*back);
            }
        }
    }
}

TEST_F(SaveTest, AnObjectTheFileDoesNotHoldIsWrittenAsNull)
{
    // A reference to an object the file does not hold is null, and every save writes it so: a
    // row that points where no object begins (none of that number anywhere), a place in an
    // object stream that does not list the object, an object whose body a repair could not read
    // (the repair passes over it). A row that points wrong at an object the repair finds
    // elsewhere reads it there.
    struct Case {
        const char* name;
        std::string file;
        bool font_read;
    };
    const std::string nowhere = Row7AtSecondLine(FontInFileFile(""));
    const std::string elsewhere = Row7AtSecondLine(FontInFileFile(kFont));
    const Case cases[] = {
        {"a row that points where no object begins", nowhere, false},
        {"the same, startxref wrong", WrongStartxref(nowhere), false},
        {"a row into an object stream that does not list it",
         FontInObjStmFile(ObjStmBody({{9, "42"}}), {2, 8, 5}), false},
        {"an object whose body does not parse, startxref wrong",
         WrongStartxref(FontInFileFile("stream\nnot a font\nendstream")), false},
        {"a row that points wrong, the object elsewhere", elsewhere, true},
        {"the same, startxref wrong", WrongStartxref(elsewhere), true},
    };
    for (const Case& c : cases) {
        for (const SaveWay& way : kEveryWay) {
            SCOPED_TRACE(std::string(c.name) + ", " + way.name);
            const WaySave s = SaveOnDisk(dir, c.file, way.flags);
            ASSERT_FALSE(s.raised.thrown) << s.raised.message;
            auto back = OpenFile(s.out);
            EXPECT_EQ(PageTexts(*back), std::vector<std::string>{kHello});
            // An update leaves the file's own row as it was: loading through it fails.
            const Raised read = Catch([&] {
                Obj* page = back->GetRoot()->FindObj("Pages")->FindObj("Kids")->GetAt(0);
                Obj* font = page->FindObj("Resources")->FindObj("Font")->FindObj("F1");
                EXPECT_EQ(font && font->IsDict(), c.font_read);
            });
            EXPECT_TRUE(!read.thrown || ((way.flags & e_append_update) && !c.font_read))
                << read.message;
        }
    }
}

namespace {

// The page of FontPage with font 7 and, named by the catalog, a metadata stream (5).
void MetadataFontPage(PdfWriter& w)
{
    FontPage(w, 7, " /Metadata 5 0 R");
    w.Stream(5, " /Type /Metadata /Subtype /XML", "<x:xmpmeta xmlns:x='adobe:ns:meta/'/>");
    w.Object(7, kFont);
}

// MetadataFontPage under a classic table, then an update giving new versions of the metadata
// (with /Filter where its /Length stood) and of the font, listed by a cross-reference stream
// (W [1 2 2], /Predictor 12) whose DecodeParms key is damaged. Read without the predictor, its
// data gives the metadata a row of unknown type (no object) and the font a row at offset 258,
// where no object begins: the first load of the font rebuilds the table from a scan of the
// file, which finds both.
std::string UpdateUnderADamagedPredictor()
{
    PdfWriter w;
    MetadataFontPage(w);
    const std::size_t first = w.ClassicXRef("/Root 1 0 R");
    const std::string xmp = "<x:xmpmeta xmlns:x='adobe:ns:meta/'><!-- 2 --></x:xmpmeta>";
    w.Object(5, "<< /Type /Metadata /Subtype /XML /Filter " + std::to_string(xmp.size()) +
                    " >>\nstream\n" + xmp + "\nendstream");
    w.Object(7, kFont);
    const std::size_t xref = w.Size();
    const std::uint32_t rows[][3] = {{0, 0, 65535},
                                     {1, static_cast<std::uint32_t>(w.OffsetOf(5)), 0},
                                     {1, static_cast<std::uint32_t>(w.OffsetOf(7)), 0},
                                     {1, static_cast<std::uint32_t>(xref), 0}};
    // Each row after the tag byte 2 of the Up predictor, less the row before.
    std::string data;
    std::string previous(5, '\0');
    for (const auto& row : rows) {
        const std::string bytes = {static_cast<char>(row[0]), static_cast<char>(row[1] >> 8),
                                   static_cast<char>(row[1]), static_cast<char>(row[2] >> 8),
                                   static_cast<char>(row[2])};
        data += '\x02';
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            data += static_cast<char>(bytes[i] - previous[i]);
        }
        previous = bytes;
    }
    const std::string z = Deflate(data);
    w.Object(9,
             "<< /Type /XRef /Size 10 /Index [0 1 5 1 7 1 9 1] /W [1 2 2] /Root 1 0 R /Prev " +
                 std::to_string(first) +
                 " /Filter /FlateDecode /DecodeP\xE1rms << /Columns 5 /Predictor 12 >> /Length " +
                 std::to_string(z.size()) + " >>\nstream\n" + z + "\nendstream");
    w.Raw("startxref\n" + std::to_string(xref) + "\n%%EOF\n");
    return w.Data();
}

// MetadataFontPage under a classic table whose row of the metadata says free and whose row of
// the font points at the file's second line, where no object begins.
std::string FreeRowBeforeAWrongOne()
{
    PdfWriter w;
    MetadataFontPage(w);
    w.ClassicXRef("/Root 1 0 R");
    std::string file = w.Data();
    const std::size_t rows = file.find('\n', file.rfind("\nxref\n") + 6) + 1;
    file.replace(rows + 5 * 20, 20, "0000000000 00000 f\r\n");
    return file.replace(rows + 7 * 20, 20, "0000000009 00000 n\r\n");
}

}  // namespace

TEST_F(SaveTest, ASavedTableListsOnlyTheObjectsTheSaveWrote)
{
    // The table read from the file gives the metadata no object and the font a wrong place:
    // the font's load during the save rebuilds the table, which then finds the metadata, and
    // the catalog read before refers to it. A row the save writes names an object it wrote
    // there (never the place the object had in the file, after the save had passed it as
    // free), every reference names the generation its object is written with, and the output
    // opens without a repair. qpdf finds nothing in it but what it finds in the file itself
    // (the updated metadata's /Filter is a number).
    const struct {
        const char* name;
        std::string file;
    } cases[] = {
        {"an update whose cross-reference stream lost its predictor",
         UpdateUnderADamagedPredictor()},
        {"a free row before a wrong one", FreeRowBeforeAWrongOne()},
    };
    const bool qpdf = HaveQpdf();
    // The messages of qpdf's warnings, without the file and place they name.
    auto warnings = [](const std::string& report) {
        std::set<std::string> messages;
        for (std::size_t at = report.find("WARNING: "); at != std::string::npos;
             at = report.find("WARNING: ", at + 1)) {
            const std::size_t end = report.find('\n', at);
            const std::string line = report.substr(at, end - at);
            messages.insert(line.substr(line.find("): ") + 3));
        }
        return messages;
    };
    for (const auto& c : cases) {
        {
            auto doc = OpenBytes(c.file);
            ASSERT_FALSE(doc->GetImpl()->WasRepaired()) << c.name;
            ASSERT_TRUE(doc->GetImpl()->FindEntry(5)->IsFree()) << c.name;
        }
        const std::set<std::string> own =
            qpdf ? warnings(QpdfShow(c.file, "--check")) : std::set<std::string>();
        for (const SaveWay& way : kEveryWay) {
            SCOPED_TRACE(std::string(c.name) + ", " + way.name);
            const WaySave s = SaveOnDisk(dir, c.file, way.flags);
            ASSERT_FALSE(s.raised.thrown) << s.raised.message;
            auto back = OpenFile(s.out);
            EXPECT_FALSE(back->GetImpl()->WasRepaired());
            EXPECT_EQ(PageTexts(*back), std::vector<std::string>{kHello});
            Obj* page = back->GetRoot()->FindObj("Pages")->FindObj("Kids")->GetAt(0);
            Obj* font = page->FindObj("Resources")->FindObj("Font")->FindObj("F1");
            EXPECT_TRUE(font && font->IsDict());
            if (way.flags & e_append_update) {
                continue;
            }
            Obj* metadata = back->GetRoot()->FindObj("Metadata");
            EXPECT_TRUE(metadata && metadata->IsStream());
            for (std::uint32_t n = 1; n < back->XRefSize(); ++n) {
                Indirect* entry = back->GetImpl()->FindEntry(n);
                if (!entry || entry->IsFree()) {
                    continue;
                }
                // An object of an object stream is read there; one of the file's own has its
                // header at its place.
                if (entry->GetField1() == Indirect::e_in_file) {
                    EXPECT_TRUE(back->GetImpl()->InputHolds(*entry)) << "object " << n;
                } else {
                    EXPECT_FALSE(Catch([&] { entry->Load(); }).thrown) << "object " << n;
                }
            }
            if (qpdf) {
                const std::string report = QpdfShow(ReadFile(s.out), "--check");
                for (const std::string& message : warnings(report)) {
                    EXPECT_EQ(own.count(message), 1u) << report;
                }
            }
        }
    }
}

TEST_F(SaveTest, AnEncryptedObjectStreamThatDoesNotDecryptFailsTheSave)
{
    MVN_SKIP_WITHOUT_CORPUS();
    // Object stream 2 (holding the page tree and both pages, under a cross-reference stream
    // that holds the Encrypt entry) gets 48 bytes of other data: decrypted, they do not
    // inflate. The file is read through a repair, which cannot learn the stream's objects.
    std::string file = ReadFile(CorpusDir() / "encrypted" / "enc-rc4-r3-images-empty-user.pdf");
    const std::size_t head = file.find("\n2 0 obj");
    ASSERT_NE(head, std::string::npos);
    ASSERT_NE(file.find("/ObjStm", head), std::string::npos);
    file.replace(file.find("stream", head) + 7, 48, std::string(48, 'x'));
    for (const std::string& damaged : {file, WrongStartxref(file)}) {
        for (const SaveWay& way : kEveryWay) {
            SCOPED_TRACE(std::string(damaged == file ? "" : "startxref wrong, ") + way.name);
            const WaySave s = SaveOnDisk(dir, damaged, way.flags);
            ASSERT_TRUE(s.raised.thrown);
            EXPECT_NE(s.raised.message.find("The file's object stream 2 0 cannot be read: "),
                      std::string::npos)
                << s.raised.message;
            EXPECT_EQ(ReadFile(s.in), damaged);
        }
    }
}

// Tables past the objects -----------------------------------------------------------------------

TEST_F(SaveTest, AFullSaveNumbersItsTableToTheLastObjectItWrites)
{
    // Six objects under a table or a trailer that says far more. A full save's table ends with
    // the last object it writes, its Size one past it; an update section keeps the Size of the
    // file it extends.
    auto six = [](PdfWriter& w) {
        w.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
        w.Object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
        w.Object(3,
                 "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R "
                 "/Resources << /Font << /F1 5 0 R >> >> >>");
        w.Stream(4, "", kHello);
        w.Object(5, kFont);
        w.Object(6, "<< /Producer (x) >>");
    };
    struct Case {
        const char* name;
        std::string file;
        long long file_size;
    };
    std::vector<Case> cases;
    {
        PdfWriter w;
        six(w);
        w.ClassicXRef("/Root 1 0 R /Info 6 0 R", 100000);
        cases.push_back({"a trailer's Size of 100000", w.Data(), 100000});
    }
    {
        PdfWriter w;
        six(w);
        const std::size_t xref = w.Size();
        std::string table = "xref\n0 100\n0000000000 65535 f\r\n";
        for (int n = 1; n < 100; ++n) {
            char line[32];
            if (n <= 6) {
                std::snprintf(line, sizeof line, "%010zu 00000 n\r\n", w.OffsetOf(n));
            } else {
                std::snprintf(line, sizeof line, "0000000000 00001 f\r\n");
            }
            table += line;
        }
        w.Raw(table + "trailer\n<< /Size 100 /Root 1 0 R /Info 6 0 R >>\nstartxref\n" +
              std::to_string(xref) + "\n%%EOF\n");
        cases.push_back({"93 free rows after the objects", w.Data(), 100});
    }
    {
        PdfWriter w;
        six(w);
        std::map<int, PdfWriter::Row> rows = w.FileRows();
        rows[20] = {1, static_cast<std::uint32_t>(w.Size()), 0};
        w.XRefStream(20, rows, "/Root 1 0 R /Info 6 0 R", 21);
        cases.push_back({"a cross-reference stream numbered 20", w.Data(), 21});
    }
    {
        PdfWriter w;
        six(w);
        std::map<int, PdfWriter::Row> rows = w.FileRows();
        rows[7] = {1, static_cast<std::uint32_t>(w.Size()), 0};
        w.XRefStream(7, rows, "/Root 1 0 R /Info 6 0 R", 100000);
        cases.push_back({"a cross-reference stream's Size of 100000", w.Data(), 100000});
    }
    const bool qpdf = HaveQpdf();
    for (const Case& c : cases) {
        for (const SaveWay& way : kEveryWay) {
            SCOPED_TRACE(std::string(c.name) + ", " + way.name);
            const WaySave s = SaveOnDisk(dir, c.file, way.flags);
            ASSERT_FALSE(s.raised.thrown) << s.raised.message;
            const bool update = (way.flags & e_append_update) != 0;
            const std::string saved = ReadFile(s.out);
            const std::string written = update ? saved.substr(c.file.size()) : saved;
            EXPECT_LT(written.size(), 4000u);
            auto back = OpenFile(s.out);
            EXPECT_FALSE(back->GetImpl()->WasRepaired());
            EXPECT_EQ(PageTexts(*back), std::vector<std::string>{kHello});
            const long long size = LastNumber(written, "/Size ");
            if (update) {
                EXPECT_GE(size, c.file_size);
            } else if (!(way.flags & e_linear_layout)) {
                // No number far past the six objects (the new object streams and the
                // cross-reference stream follow them), and the last entry of the table is an
                // object in use.
                EXPECT_LT(size, 30);
                ASSERT_EQ(size, static_cast<long long>(back->XRefSize()));
                Indirect* last = back->GetImpl()->FindEntry(static_cast<std::uint32_t>(size - 1));
                ASSERT_NE(last, nullptr);
                EXPECT_FALSE(last->IsFree());
            }
            if (qpdf && !update) {
                const std::string report = QpdfShow(saved, "--check");
                EXPECT_EQ(report.find("WARNING"), std::string::npos) << report;
            }
        }
    }
}

// Targets ----------------------------------------------------------------------------------------
// Targets ----------------------------------------------------------------------------------------

TEST_F(SaveTest, FullSaveOverTheInputReplacesIt)
{
    const fs::path path = dir / "doc.pdf";
    WriteFile(path, NineObjects());
    auto doc = OpenFile(path);
    doc->GetObj(7)->PutNumber("N", 7);
    doc->Save(U(path), 0, nullptr, "%PDF-1.7");
    EXPECT_EQ(Files(), std::vector<std::string>{"doc.pdf"}) << "no file left beside it";
    EXPECT_NE(ReadFile(path), NineObjects());
    // The document reads from the new file: objects not loaded before load from there.
    EXPECT_EQ(doc->GetObj(8)->FindObj("N")->GetNumber(), 80);
    EXPECT_EQ(CompareDocuments(*doc, *OpenFile(path)), "");
    EXPECT_EQ(OpenFile(path)->GetObj(7)->FindObj("N")->GetNumber(), 7);
}

TEST_F(SaveTest, SavedFileKeepsThePermissionsOfTheFileItReplaces)
{
    const fs::path path = dir / "doc.pdf";
    WriteFile(path, NineObjects());
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read,
                    fs::perm_options::replace);
    auto doc = OpenFile(path);
    doc->Save(U(path), e_no_object_streams, nullptr, "%PDF-1.7");
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST_F(SaveTest, ALinkAtTheTargetIsFollowedAndStays)
{
    // The file a link names is replaced (or made) with the permissions it had; the link, also
    // a relative one, one of a chain, or one naming no file yet, stays a link.
    fs::create_directory(dir / "elsewhere");
    const fs::path real = dir / "elsewhere" / "real.pdf";
    const struct {
        const char* link;
        const char* to;
        const char* written;  // below `dir`
    } cases[] = {
        {"relative.pdf", "elsewhere/real.pdf", "elsewhere/real.pdf"},
        {"absolute.pdf", nullptr, "elsewhere/real.pdf"},
        {"chain.pdf", "relative.pdf", "elsewhere/real.pdf"},
        {"dangling.pdf", "elsewhere/new.pdf", "elsewhere/new.pdf"},
    };
    const mode_t mask = umask(0);
    umask(mask);
    for (const auto& c : cases) {
        fs::create_symlink(c.to ? fs::path(c.to) : real, dir / c.link);
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link);
        WriteFile(real, "old bytes");
        fs::permissions(real,
                        fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read,
                        fs::perm_options::replace);
        auto doc = OpenBytes(NineObjects());
        doc->GetObj(4)->PutNumber("N", 4);
        doc->Save(U(dir / c.link), e_no_object_streams, nullptr, "%PDF-1.7");
        EXPECT_TRUE(fs::is_symlink(dir / c.link));
        EXPECT_EQ(OpenFile(dir / c.written)->GetObj(4)->FindObj("N")->GetNumber(), 4);
        struct stat st {};
        ASSERT_EQ(stat((dir / c.written).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777,
                  std::string(c.written) == "elsewhere/real.pdf" ? 0640u : 0666u & ~mask);
        // The document reads the file it wrote, through the link.
        EXPECT_EQ(doc->GetObj(9)->FindObj("N")->GetNumber(), 90);
        // An update goes through the link too.
        doc->GetObj(5)->PutNumber("N", 5);
        doc->Save(U(dir / c.link), e_append_update | e_no_object_streams, nullptr, "%PDF-1.7");
        EXPECT_TRUE(fs::is_symlink(dir / c.link));
        EXPECT_EQ(OpenFile(dir / c.written)->GetObj(5)->FindObj("N")->GetNumber(), 5);
    }
    std::vector<std::string> beside;
    for (const auto& e : fs::directory_iterator(dir / "elsewhere")) {
        beside.push_back(e.path().filename().string());
    }
    std::sort(beside.begin(), beside.end());
    EXPECT_EQ(beside, (std::vector<std::string>{"new.pdf", "real.pdf"}));
    EXPECT_EQ(Files(), (std::vector<std::string>{"absolute.pdf", "chain.pdf", "dangling.pdf",
                                                 "elsewhere", "relative.pdf"}));
}

TEST_F(SaveTest, AFifoOrADeviceIsWrittenIntoNotReplaced)
{
    const std::string fifo = (dir / "fifo.pdf").string();
    mvn::test::FifoReader reader(fifo);
    ASSERT_TRUE(reader.Made());
    auto doc = OpenBytes(NineObjects());
    doc->GetObj(4)->PutNumber("N", 4);
    doc->Save(U(fifo), e_no_object_streams, nullptr, "%PDF-1.7");
    const std::string written = reader.Take();
    EXPECT_TRUE(mvn::test::IsFifo(fifo));
    EXPECT_EQ(OpenBytes(written)->GetObj(4)->FindObj("N")->GetNumber(), 4);
    // The document reads what it wrote from the file it kept.
    EXPECT_EQ(doc->GetObj(9)->FindObj("N")->GetNumber(), 90);
    EXPECT_EQ(CompareDocuments(*doc, *OpenBytes(written)), "");
    doc.reset();
    EXPECT_EQ(Files(), std::vector<std::string>{"fifo.pdf"});

    // Device nodes made here (never the system's own): the null device takes the file, the
    // full device refuses it, and the save says so. Either stays a device.
    const std::string null_device = (dir / "null").string();
    const std::string full_device = (dir / "full").string();
    if (!mvn::test::MakeCharDevice(null_device, 3) || !mvn::test::MakeCharDevice(full_device, 7)) {
        GTEST_SKIP() << "device nodes cannot be made here";
    }
    auto to_devices = OpenBytes(NineObjects());
    to_devices->GetObj(4)->PutNumber("N", 4);
    to_devices->Save(U(null_device), 0, nullptr, "%PDF-1.7");
    EXPECT_TRUE(mvn::test::IsCharDevice(null_device));
    EXPECT_EQ(to_devices->GetObj(4)->FindObj("N")->GetNumber(), 4);
    to_devices->GetObj(5)->PutNumber("N", 5);
    const Raised r = Catch([&] { to_devices->Save(U(full_device), 0, nullptr, "%PDF-1.7"); });
    ASSERT_TRUE(r.thrown);
    EXPECT_NE(r.message.find("could not be written to " + full_device), std::string::npos)
        << r.message;
    EXPECT_TRUE(mvn::test::IsCharDevice(full_device));
    EXPECT_EQ(to_devices->GetObj(5)->FindObj("N")->GetNumber(), 5);
    EXPECT_EQ(to_devices->GetObj(9)->FindObj("N")->GetNumber(), 90);
}

TEST_F(SaveTest, SavesToMemoryOneAfterTheOther)
{
    auto doc = OpenBytes(NineObjects());
    const std::string first = SaveBytes(*doc, e_no_object_streams);
    doc->GetObj(4)->PutNumber("N", 44);
    const std::string second = SaveBytes(*doc, 0);
    EXPECT_NE(first, second);
    EXPECT_EQ(OpenBytes(first)->GetObj(4)->FindObj("N")->GetNumber(), 40);
    EXPECT_EQ(OpenBytes(second)->GetObj(4)->FindObj("N")->GetNumber(), 44);
    EXPECT_EQ(doc->GetObj(9)->FindObj("N")->GetNumber(), 90);
    // Unchanged since the last save: a copy of what it wrote.
    EXPECT_EQ(SaveBytes(*doc, 0), second);
}

TEST_F(SaveTest, AfterASaveToMemoryTheFileIsNoLongerTheInput)
{
    const fs::path path = dir / "doc.pdf";
    WriteFile(path, NineObjects());
    auto doc = OpenFile(path);
    doc->GetObj(4)->PutNumber("N", 4);
    SaveBytes(*doc, 0);
    doc->GetObj(5)->PutNumber("N", 5);
    // An update section would extend bytes the document no longer reads: a full save is made.
    doc->Save(U(path), e_append_update, nullptr, "%PDF-1.7");
    const std::string saved = ReadFile(path);
    EXPECT_EQ(saved.compare(0, 8, "%PDF-1.7"), 0);
    auto reopened = OpenFile(path);
    EXPECT_FALSE(reopened->GetImpl()->WasRepaired());
    EXPECT_EQ(reopened->GetObj(4)->FindObj("N")->GetNumber(), 4);
    EXPECT_EQ(reopened->GetObj(5)->FindObj("N")->GetNumber(), 5);
}

TEST_F(SaveTest, UpdateAfterAFullSaveFollowsTheNewCrossReferenceForm)
{
    // The input has a classic table; the full save writes a cross-reference stream, and the
    // update that follows extends it with a stream too.
    const fs::path path = dir / "doc.pdf";
    WriteFile(path, NineObjects());
    auto doc = OpenFile(path);
    doc->GetObj(4)->PutNumber("N", 4);
    doc->Save(U(path), 0, nullptr, "%PDF-1.7");
    const std::size_t full = ReadFile(path).size();
    doc->GetObj(5)->PutNumber("N", 5);
    doc->Save(U(path), e_append_update, nullptr, "%PDF-1.7");
    const std::string section = ReadFile(path).substr(full);
    EXPECT_NE(section.find("/Type /XRef"), std::string::npos);
    auto reopened = OpenFile(path);
    EXPECT_FALSE(reopened->GetImpl()->WasRepaired());
    EXPECT_EQ(reopened->GetObj(5)->FindObj("N")->GetNumber(), 5);
    EXPECT_EQ(reopened->GetObj(9)->FindObj("N")->GetNumber(), 90);
}

namespace {

// A one-page file (its catalog, object 1, ending with `catalog_extra`; the content, object 4)
// and the numbers 5 to 20, under a cross-reference stream, object 21, whose rows are stored
// as they are, 9 bytes each (W [1 4 4], which no save writes), so that its data is longer than
// its dictionary.
std::string XRefStreamFile(const std::string& catalog_extra)
{
    PdfWriter w;
    w.Object(1, "<< /Type /Catalog /Pages 2 0 R" + catalog_extra + " >>");
    w.Object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    w.Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>");
    w.Stream(4, "", "0 0 m 100 100 l S");
    for (int n = 5; n <= 20; ++n) {
        w.Object(n, std::to_string(n * 10));
    }
    std::map<int, PdfWriter::Row> rows = w.FileRows();
    rows[21] = {1, static_cast<std::uint32_t>(w.Size()), 0};
    std::string data;
    for (const auto& [num, row] : rows) {
        data.push_back(static_cast<char>(row.type));
        for (std::uint32_t v : {row.f2, row.f3}) {
            for (int shift = 24; shift >= 0; shift -= 8) {
                data.push_back(static_cast<char>(v >> shift));
            }
        }
    }
    const std::size_t xref = w.Stream(21, "/Type /XRef /Size 22 /W [1 4 4] /Root 1 0 R", data);
    w.Raw("startxref\n" + std::to_string(xref) + "\n%%EOF\n");
    return w.Data();
}

// The first bytes of `file`, up to the middle of its last cross-reference section: the
// startxref value plus half the way from there to the line of that value.
std::string CutInLastSection(const std::string& file)
{
    const std::size_t keyword = file.rfind("startxref");
    const std::size_t line = file.find_first_not_of("\r\n ", keyword + 9);
    const std::size_t off = std::stoul(file.substr(line));
    return file.substr(0, off + (line - off) / 2);
}

// The data of the last stream `file` begins: what lies between its "stream" line and
// "endstream", or the end of the file; `cut` tells which.
std::string LastStreamData(const std::string& file, bool& cut)
{
    const std::size_t begin = file.rfind(">>\nstream\n") + 10;
    const std::size_t end = file.find("\nendstream", begin);
    cut = end == std::string::npos;
    return file.substr(begin, cut ? std::string::npos : end - begin);
}

// Every stream `doc` reads from `bytes` is closed, right after as many bytes as its Length
// says, by an end of line and "endstream".
void ExpectLengthsOfTheDataWritten(SDFDoc& doc, const std::string& bytes)
{
    for (std::uint32_t n = 1; n < doc.XRefSize(); ++n) {
        Indirect* entry = doc.GetImpl()->FindEntry(n);
        if (!entry || entry->IsFree()) {
            continue;
        }
        auto* stream = dynamic_cast<FileStream*>(entry->Load());
        if (!stream) {
            continue;
        }
        Obj* length = stream->FindObj("Length");
        ASSERT_TRUE(length && length->IsNumber()) << "object " << n;
        const std::size_t end = stream->GetDataOffset() + std::size_t(length->GetNumber());
        EXPECT_TRUE(end <= bytes.size() && bytes.compare(end, 10, "\nendstream") == 0)
            << "object " << n << ", Length " << length->GetNumber() << " of "
            << bytes.size() - stream->GetDataOffset() << " bytes to the end";
    }
}

}  // namespace

TEST_F(SaveTest, AStreamIsWrittenWithTheLengthOfItsDataAndACrossReferenceStreamNotAtAll)
{
    // A cross-reference stream describes the file it is in: no save writes the input's as an
    // object of the document, cut short by the end of the file or whole, unless something in
    // the document refers to it. A stream that the end of the file cuts short (a Length that
    // no end of its data corrects) is written as far as it goes, with that length.
    const std::string content = "0 0 m 100 100 l 200 0 l S";
    PdfBuilder cut_content;
    cut_content.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
    cut_content.Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    cut_content.Obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>");
    cut_content.Obj(4, "<< /Length 239 >>\nstream\n" + content);
    std::string content_file = cut_content.Build();
    content_file.resize(content_file.find(content) + 14);

    struct Case {
        const char* name;
        std::string file;
        bool referenced;  // the catalog's Extra names the cross-reference stream
    };
    const Case cases[] = {
        {"a cross-reference stream cut", CutInLastSection(XRefStreamFile("")), false},
        {"a cross-reference stream cut, referred to",
         CutInLastSection(XRefStreamFile(" /Extra 21 0 R")), true},
        {"a whole cross-reference stream", XRefStreamFile(""), false},
        {"a whole cross-reference stream, referred to", XRefStreamFile(" /Extra 21 0 R"), true},
        {"the content cut", content_file, false},
    };
    const SaveWay ways[] = {
        {"classic", e_no_object_streams},
        {"object streams", 0},
        {"drop unreferenced", e_drop_unreferenced},
        {"update", e_append_update},
        {"update, classic", e_append_update | e_no_object_streams},
        {"linearized", e_linear_layout},
        {"linearized, classic", e_linear_layout | e_no_object_streams},
    };
    for (const Case& c : cases) {
        bool cut = false;
        const std::string data = LastStreamData(c.file, cut);
        ASSERT_GT(data.size(), 0u) << c.name;
        for (const SaveWay& way : ways) {
            SCOPED_TRACE(std::string(c.name) + ", " + way.name);
            const fs::path in = dir / "in.pdf";
            WriteFile(in, c.file);
            const bool update = (way.flags & e_append_update) != 0;
            const fs::path out = update ? in : dir / "out.pdf";
            {
                SDFLinarDoc doc(new Filters::StdFile(U(in)));
                EXPECT_EQ(doc.GetImpl()->WasRepaired(), cut);
                // A cut trailer leaves the catalog to be found by the save.
                Obj* root = doc.GetTrailer()->FindObj("Root");
                (root ? root : doc.GetTrailer())->SetChanged(true);
                doc.Save(U(out), way.flags, nullptr, "%PDF-1.7");
            }
            const std::string saved = ReadFile(out);
            const std::string written = saved.substr(update ? c.file.size() : 0);
            auto back = OpenFile(out);
            EXPECT_FALSE(back->GetImpl()->WasRepaired());
            ExpectLengthsOfTheDataWritten(*back, saved);
            Obj* root = back->GetRoot();
            Obj* page = root->FindObj("Pages")->FindObj("Kids")->GetAt(0);
            EXPECT_EQ(ReadAll(page->FindObj("Contents")->GetRawStream(false)),
                      c.file == content_file ? content.substr(0, 14) : "0 0 m 100 100 l S");
            if (c.referenced) {
                // Written with the data the input holds.
                Obj* extra = root->FindObj("Extra");
                ASSERT_TRUE(extra && extra->IsStream());
                EXPECT_EQ(ReadAll(extra->GetRawStream(false)), data);
            } else {
                EXPECT_EQ(written.find("/W [1 4 4]"), std::string::npos) << written;
            }
            if (HaveQpdf()) {
                const std::string report = QpdfShow(saved, "--check");
                EXPECT_EQ(report.find("WARNING"), std::string::npos) << report;
            }
        }
    }
}

// Failures ---------------------------------------------------------------------------------------

TEST_F(SaveTest, ReOpenNeedsASeekableInput)
{
    auto doc = OpenBytes(NineObjects());
    ExpectError([&] { doc->GetImpl()->ReOpen(new Filters::MemoryFilter(64, false)); },
                "The filter can't read or seek.",
                "(stream.get() == NULL || (stream->CanSeek() && stream->IsInputFilter()))",
                "mvn::SDF::DocImpl::ReOpen");
    // The document still reads from its input.
    EXPECT_EQ(doc->GetObj(9)->FindObj("N")->GetNumber(), 90);
}

// A subsetter that fails the way a test asks.
int g_failure_kind = 0;
class FailingSubsetter : public FontSubsetter {
public:
    const std::uint8_t* CreateSubset(std::uint32_t&, Filters::Filter* input, std::set<std::int32_t>,
                                     std::int32_t, bool) override
    {
        std::unique_ptr<Filters::Filter> owned(input);
        if (g_failure_kind == 0) {
            MVN_ASSERT(false, "mvn::test::FailingSubsetter", "Bad font program");
        }
        if (g_failure_kind == 1) {
            throw std::runtime_error("out of luck");
        }
        throw 42;
    }
};

// A document listing a font for subsetting, so that the save calls the subsetter.
std::string SubsetFile()
{
    PdfBuilder b;
    b.Obj(1, "<< /Type /Catalog /Pages 2 0 R /__quintrel_private << /Subset [3 0 R] >> >>");
    b.Obj(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    b.Obj(3,
          "<< /Type /Font /Subtype /TrueType /BaseFont /F /FontDescriptor 4 0 R "
          "/__quintrel_private << /Subset [1 2] >> >>");
    b.Obj(4, "<< /Type /FontDescriptor /FontFile2 5 0 R >>");
    b.Obj(5, "<< /Length 4 >>\nstream\nfont\nendstream");
    return b.Build();
}

TEST_F(SaveTest, ErrorsReachTheCallerWrappedAndLeaveTheTargetAsItWas)
{
    FontSubsetter::SetFactory(
        []() -> std::unique_ptr<FontSubsetter> { return std::make_unique<FailingSubsetter>(); });
    const std::string prefix =
        "An error occurred while trying to save the file.\n\tThe file might be locked, corrupt, "
        "or unavailable.\nDetailed error:\n\t";
    const std::string unknown = "An unknown exception encountered during the file save.";
    struct Case {
        int kind;
        std::string path_message;
        std::string memory_message;
    };
    const Case cases[] = {
        {0, prefix + "Bad font program", prefix + "Bad font program"},
        {1, prefix + "out of luck", unknown},
        {2, unknown, unknown},
    };
    const fs::path old_target = dir / "old.pdf";
    WriteFile(old_target, "old bytes");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        g_failure_kind = c.kind;
        auto doc = OpenBytes(SubsetFile());
        doc->GetRoot()->SetChanged(true);
        ExpectError([&] { doc->Save(U(old_target), 0, nullptr, "%PDF-1.7"); },
                    c.path_message.c_str(), "false", "mvn::SDF::DocImpl::Save");
        ExpectError([&] { doc->Save(U(dir / "new.pdf"), 0, nullptr, "%PDF-1.7"); },
                    c.path_message.c_str(), "false", "mvn::SDF::DocImpl::Save");
        EXPECT_EQ(ReadFile(old_target), "old bytes");
        // The target the save made is gone again, and nothing is left beside it.
        EXPECT_EQ(Files(), std::vector<std::string>{"old.pdf"});
        ExpectError([&] { SaveBytes(*doc, 0); }, c.memory_message.c_str(), "false",
                    "mvn::SDF::DocImpl::Save");
    }
}

// A target that cannot be opened is refused before anything is written. A missing folder is
// named as such (also the folder a link leads into), not as denied access.
TEST_F(SaveTest, TargetThatCannotBeOpenedIsRefusedBeforeSaving)
{
    WriteFile(dir / "plain", "x");
    fs::create_symlink("gone/doc.pdf", dir / "link.pdf");
    const struct {
        fs::path target;
        std::string message;
    } cases[] = {
        {dir / "no" / "such" / "folder.pdf",
         "Cannot save to " + (dir / "no" / "such" / "folder.pdf").string() + ": the folder " +
             (dir / "no" / "such").string() + " does not exist"},
        {dir / "link.pdf", "Cannot save to " + (dir / "link.pdf").string() + ": the folder " +
                               (dir / "gone").string() + " does not exist"},
        {dir / "plain" / "doc.pdf",
         "Access to " + (dir / "plain" / "doc.pdf").string() + " was denied"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target.string());
        auto doc = OpenBytes(NineObjects());
        ExpectError([&] { doc->Save(U(c.target), 0, nullptr, "%PDF-1.7"); }, c.message.c_str(),
                    "false", "mvn::SDF::SaveLock::SaveLock");
    }
    EXPECT_EQ(Files(), (std::vector<std::string>{"link.pdf", "plain"}));
}

// A symbolic link that loops is named as such: the target itself, a link leading into a loop, or
// a folder on the way. Nothing is made.
TEST_F(SaveTest, ALinkThatLoopsIsNamed)
{
    fs::create_symlink("loopb", dir / "loopa");
    fs::create_symlink("loopa", dir / "loopb");
    fs::create_symlink("self", dir / "self");
    fs::create_symlink("loopa", dir / "into.pdf");
    const struct {
        fs::path target;
        fs::path link;
    } cases[] = {
        {dir / "loopa", dir / "loopa"},
        {dir / "self", dir / "self"},
        {dir / "into.pdf", dir / "into.pdf"},
        {dir / "loopb" / "doc.pdf", dir / "loopb"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target.string());
        auto doc = OpenBytes(NineObjects());
        const std::string message = "The symbolic link " + c.link.string() +
                                    " loops: its links lead round in a circle (or more than 40 "
                                    "deep)";
        ExpectError([&] { doc->Save(U(c.target), 0, nullptr, "%PDF-1.7"); }, message.c_str(),
                    "false", "mvn::SDF::SaveLock::SaveLock");
    }
    EXPECT_EQ(Files(), (std::vector<std::string>{"into.pdf", "loopa", "loopb", "self"}));
}

TEST_F(SaveTest, FailedMoveKeepsTheTargetAndTheDocumentReadable)
{
    // A folder in the target's place: the file written cannot be moved there.
    const fs::path target = dir / "target";
    fs::create_directory(target);
    auto doc = OpenBytes(NineObjects());
    doc->GetObj(4)->PutNumber("N", 4);
    const Raised r =
        Catch([&] { doc->GetImpl()->Save(U(target), nullptr, "%PDF-1.7", e_no_object_streams); });
    ASSERT_TRUE(r.thrown);
    EXPECT_NE(r.message.find("could not be moved"), std::string::npos) << r.message;
    EXPECT_TRUE(fs::is_directory(target));
    EXPECT_TRUE(fs::is_empty(target));
    // The document reads what it wrote, from the file kept beside the target.
    EXPECT_EQ(Files().size(), 2u);
    EXPECT_EQ(doc->GetObj(9)->FindObj("N")->GetNumber(), 90);
    EXPECT_EQ(doc->GetObj(4)->FindObj("N")->GetNumber(), 4);
    doc.reset();
    EXPECT_EQ(Files(), std::vector<std::string>{"target"});
}

TEST_F(SaveTest, FailedUpdateIsCutOffAgain)
{
    FontSubsetter::SetFactory(
        []() -> std::unique_ptr<FontSubsetter> { return std::make_unique<FailingSubsetter>(); });
    g_failure_kind = 0;
    const fs::path path = dir / "doc.pdf";
    WriteFile(path, SubsetFile());
    auto doc = OpenFile(path);
    doc->GetObj(2)->SetChanged(true);
    EXPECT_TRUE(Catch([&] { doc->Save(U(path), e_append_update, nullptr, "%PDF-1.7"); }).thrown);
    EXPECT_EQ(ReadFile(path), SubsetFile());
}

TEST_F(SaveTest, AFailedSaveThroughALinkToNoFileLeavesTheLink)
{
    FontSubsetter::SetFactory(
        []() -> std::unique_ptr<FontSubsetter> { return std::make_unique<FailingSubsetter>(); });
    g_failure_kind = 0;
    fs::create_symlink("new.pdf", dir / "link.pdf");
    auto doc = OpenBytes(SubsetFile());
    doc->GetRoot()->SetChanged(true);
    EXPECT_TRUE(Catch([&] { doc->Save(U(dir / "link.pdf"), 0, nullptr, "%PDF-1.7"); }).thrown);
    EXPECT_TRUE(fs::is_symlink(dir / "link.pdf"));
    EXPECT_EQ(Files(), std::vector<std::string>{"link.pdf"});
}

// Encryption -----------------------------------------------------------------------------------

std::string CorpusFile(const char* name) { return (CorpusDir() / "encrypted" / name).string(); }

std::unique_ptr<SDFDoc> OpenCorpus(const char* name)
{
    return std::make_unique<SDFDoc>(new Filters::StdFile(CorpusFile(name).c_str()));
}

class EncryptedSave : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override { MVN_SKIP_WITHOUT_CORPUS(); }
};

TEST_P(EncryptedSave, RoundTripsWithTheSameHandler)
{
    for (std::uint32_t flags : {std::uint32_t(e_no_object_streams), std::uint32_t(0)}) {
        SCOPED_TRACE(flags);
        auto doc = OpenCorpus(GetParam());
        ASSERT_NE(doc->GetSecurityHandler(), nullptr);
        const std::string out = SaveBytes(*doc, flags);
        auto reopened = OpenBytes(out);
        ASSERT_NE(reopened->GetSecurityHandler(), nullptr) << "opens with the empty password";
        EXPECT_EQ(CompareDocuments(*OpenCorpus(GetParam()), *reopened), "");
        // The saved document reads its own output too.
        EXPECT_EQ(CompareDocuments(*OpenCorpus(GetParam()), *doc), "");
        // Nothing was written in clear: the page content's text is nowhere in the bytes.
        Obj* page = reopened->GetRoot()->FindObj("Pages");
        while (page->FindObj("Kids")) {
            page = page->FindObj("Kids")->GetAt(0);
        }
        Obj* contents = page->FindObj("Contents");
        if (contents->IsArray()) {
            contents = contents->GetAt(0);
        }
        const std::string raw = ReadAll(contents->GetRawStream(true));
        ASSERT_GT(raw.size(), 8u);
        EXPECT_EQ(out.find(raw.substr(0, 8)), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(Corpus, EncryptedSave,
                         ::testing::Values("enc-aes128-v4-empty-user.pdf",
                                           "enc-aes128-v4-clear-metadata.pdf",
                                           "enc-rc4-40-r2-empty-user.pdf",
                                           "enc-rc4-v4-cryptfilter-empty-user.pdf"));

TEST_F(SaveTest, DocumentWithoutItsPasswordIsOnlyCopied)
{
    MVN_SKIP_WITHOUT_CORPUS();
    const char* name = "enc-rc4-40-r2-user-view-owner-master.pdf";
    auto doc = OpenCorpus(name);
    ASSERT_EQ(doc->GetSecurityHandler(), nullptr);
    EXPECT_EQ(SaveBytes(*doc, 0), ReadFile(CorpusFile(name)));
    const Raised r = Catch([&] { SaveBytes(*doc, e_no_object_streams); });
    ASSERT_TRUE(r.thrown);
    EXPECT_NE(r.message.find("was not opened with its password"), std::string::npos) << r.message;

    auto opened = OpenCorpus(name);
    ASSERT_TRUE(opened->InitStdSecurityHandler("view"));
    const std::string out = SaveBytes(*opened, e_no_object_streams);
    auto reopened = OpenBytes(out);
    EXPECT_EQ(reopened->GetSecurityHandler(), nullptr) << "the user password is still needed";
    ASSERT_TRUE(reopened->InitStdSecurityHandler("view"));
    auto source = OpenCorpus(name);
    ASSERT_TRUE(source->InitStdSecurityHandler("view"));
    EXPECT_EQ(CompareDocuments(*source, *reopened), "");
}

TEST_F(SaveTest, ChangedSecurityWritesANewEncryptDictionaryAndIdentifier)
{
    MVN_SKIP_WITHOUT_CORPUS();
    const fs::path path = dir / "doc.pdf";
    WriteFile(path, ReadFile(CorpusFile("enc-aes128-v4-empty-user.pdf")));
    auto doc = OpenFile(path);
    Obj* old_encrypt = doc->GetTrailer()->FindObj("Encrypt");
    doc->GetSecurityHandler()->SetModified(true);
    // The update flag gives way to a full save.
    doc->Save(U(path), e_append_update | e_no_object_streams, nullptr, "%PDF-1.6");
    const std::string saved = ReadFile(path);
    EXPECT_EQ(saved.compare(0, 8, "%PDF-1.6"), 0);
    auto reopened = OpenFile(path);
    ASSERT_NE(reopened->GetSecurityHandler(), nullptr);
    Obj* encrypt = reopened->GetTrailer()->FindObj("Encrypt");
    EXPECT_NE(encrypt->GetObjNum(), old_encrypt->GetObjNum());
    Obj* id = reopened->GetTrailer()->FindObj("ID");
    ASSERT_EQ(id->Size(), 2u);
    EXPECT_EQ(StringText(id->GetAt(0)), StringText(id->GetAt(1)));
    EXPECT_EQ(id->GetAt(0)->Size(), 16u);
    auto source = std::make_unique<SDFDoc>(
        new Filters::StdFile(CorpusFile("enc-aes128-v4-empty-user.pdf").c_str()));
    EXPECT_NE(StringText(source->GetTrailer()->FindObj("ID")->GetAt(0)), StringText(id->GetAt(0)));
    EXPECT_EQ(CompareDocuments(*source, *reopened), "");
}

}  // namespace
