// Appearances that cannot be generated where the library of Unicode's text rules cannot be
// loaded, through the programs: `mvntool annots --regenerate`, `mvntool fill` and the converter,
// on a form whose Hebrew and Japanese fields have good appearances, or none. The regeneration
// replaced them by their border and background, counted its failures among the annotations
// regenerated, named each as "page annotation 0" and exited with 0; the converter drew the fields
// without their text and said nothing. Now the fields keep what they had, and each program names
// them (page and annotation for the tool) with the library; the tool exits with 1, fill writes
// nothing, and the converter, whose page is written, keeps its status 0.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "Apps/Kadrel/VistrelRun.h"
#include "Command.h"
#include "Common/Exception.h"
#include "Common/UString.h"
#include "PDF/Annots/Annot.h"
#include "PDF/PDFDoc.h"
#include "PDF/Page.h"
#include "PDF/PageIterator.h"
#include "Platform/HarfBuzzLibrary.h"
#include "Platform/IcuLibrary.h"
#include "SDF/Obj.h"
#include "Support/Bytes.h"
#include "Support/ImageFiles.h"
#include "Support/PdfBuilder.h"
#include "Support/PinnedSystemFonts.h"
#include "Support/StandardFonts.h"

namespace {

// The text in UTF-8, as a command line gives it.
std::string Utf8(const std::u32string& text)
{
    std::string out;
    for (const char32_t c : text) {
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xc0 | (c >> 6));
            out += char(0x80 | (c & 0x3f));
        } else {
            out += char(0xe0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3f));
            out += char(0x80 | (c & 0x3f));
        }
    }
    return out;
}

const std::u32string kHebrew = U"\u05e9\u05dc\u05d5\u05dd \u05e2\u05d5\u05dc\u05dd 12/05/2026";
const std::u32string kJapanese =
    U"\u65e5\u672c\u8a9e\u306e\u30c6\u30ad\u30b9\u30c8\u3092\u8907\u6570\u884c\u306b\u66f8\u304d"
    U"\u307e\u3059\u3002";
// "Hello world" in Arabic, whose letters join: the shaping library draws them joined.
const std::u32string kArabic =
    U"\u0645\u0631\u062d\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645";

// What a subcommand printed and returned, as the program reports it.
struct ToolRun {
    int code = -1;
    std::string out;
    std::string err;
};

// A text field merged with its widget: its name, its rectangle, its other entries (its value),
// and the colour of the appearance a reader gave it.
struct TextField {
    const char* name;
    const char* rect;
    std::string entries;
    const char* color;
};

// A page of 300 x 200 whose annotations are `fields` (annotation i + 1 is field i), in a form that
// asks for its appearances unless `need` is false. With `old` each has the appearance a reader
// gave it, a box of its own colour filling its widget.
std::string FieldsPdf(const std::vector<TextField>& fields, bool old, bool need = true)
{
    const std::size_t n = fields.size();
    auto ref = [](std::size_t number) { return std::to_string(number) + " 0 R"; };
    std::string refs;
    for (std::size_t i = 0; i < n; ++i) refs += (i ? " " : "") + ref(4 + i);
    mvn::test::TestPDF pdf;
    pdf.Add("<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [" + refs + "]" +
            (need ? " /NeedAppearances true" : "") + " /DR << /Font << /Helv " + ref(4 + n) +
            " >> >> /DA (/Helv 0 Tf 0 g) >> >>");
    pdf.Add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    pdf.Add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Annots [" + refs + "] >>");
    for (std::size_t i = 0; i < n; ++i) {
        const TextField& f = fields[i];
        pdf.Add(std::string("<< /Type /Annot /Subtype /Widget /P 3 0 R /F 4 /FT /Tx /T (") +
                f.name + ") /Rect [" + f.rect + "] /DA (/Helv 12 Tf 0 g) " + f.entries +
                (old ? " /AP << /N " + ref(5 + n + i) + " >>" : "") + " >>");
    }
    pdf.Add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    for (const TextField& f : fields) {
        double x1, y1, x2, y2;
        std::sscanf(f.rect, "%lf %lf %lf %lf", &x1, &y1, &x2, &y2);
        const std::string w = std::to_string(int(x2 - x1)), h = std::to_string(int(y2 - y1));
        pdf.AddStream("<< /Type /XObject /Subtype /Form /BBox [0 0 " + w + " " + h + "] >>",
                      std::string(f.color) + " rg 0 0 " + w + " " + h + " re f");
    }
    return pdf.Bytes();
}

// A page of 300 x 200 with three fields: "name" (Latin, annotation 1), "heb" (Hebrew, annotation
// 2, one line) and "jpn" (Japanese, annotation 3, several lines). With `old` each has the
// appearance a reader gave it, a box of its own colour (blue, red, green) filling its widget.
std::string FormPdf(bool old)
{
    return FieldsPdf(
        {{"name", "10 10 210 40", "/V (Jane)", "0 0 1"},
         {"heb", "10 150 210 180", "/V " + mvn::test::Utf16Hex(kHebrew), "1 0 0"},
         {"jpn", "10 60 160 140", "/Ff 4096 /V " + mvn::test::Utf16Hex(kJapanese), "0 1 0"}},
        old);
}

class AppearanceFailureTest : public mvn::test::VistrelTest {
protected:
    void SetUp() override
    {
        VistrelTest::SetUp();
        mvn::test::UseStandardFonts();
        m_fonts = std::make_unique<mvn::test::PinnedSystemFonts>();
    }
    void TearDown() override
    {
        m_fonts.reset();
        VistrelTest::TearDown();
    }

    // Runs the subcommand in this process, reporting what it throws as the program does.
    ToolRun Tool(const char* name, const mvntool::Args& given)
    {
        const mvntool::Command& command = *mvntool::Commands().at(name);
        ToolRun r;
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        try {
            r.code = command.run(mvntool::Arrange(command.options, given));
        } catch (const mvn::Common::Exception& e) {
            std::fprintf(stderr, "Error: %s\n", e.GetMessage());
            r.code = 1;
        } catch (const std::exception& e) {
            std::fprintf(stderr, "Error: %s\n", e.what());
            r.code = 1;
        }
        std::fflush(stdout);
        r.out = ::testing::internal::GetCapturedStdout();
        r.err = ::testing::internal::GetCapturedStderr();
        return r;
    }

    std::unique_ptr<mvn::test::PinnedSystemFonts> m_fonts;
};

// The normal appearances of the page's annotations in the file at `path`, as their content.
std::vector<std::string> Appearances(const std::string& path)
{
    mvn::PDF::PDFDoc doc{mvn::UString(path, mvn::UString::e_utf8_bytes)};
    std::vector<std::string> out;
    mvn::SDF::Obj* annots = doc.PageBegin()->GetAnnots();
    for (std::size_t i = 0; i < annots->Size(); ++i) {
        mvn::SDF::Obj* appearance = mvn::PDF::Annot(annots->GetAt(i)).GetAppearance();
        out.push_back(appearance ? mvn::test::StreamText(appearance) : "(none)");
    }
    return out;
}

std::size_t Count(const std::string& text, const std::string& part)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// The line of a field that failed for the library: its place (the tool's), its name, the library.
std::string Failure(const std::string& place, const char* field)
{
    return "Error: " + place + "field \"" + field + "\": " + mvn::Platform::kIcuLibraryName +
           ", the library of Unicode's text rules, cannot be loaded";
}

// The same for the shaping library.
std::string ShapingFailure(const std::string& place, const char* field)
{
    return "Error: " + place + (field ? "field \"" + std::string(field) + "\": " : "") +
           mvn::Platform::kHarfBuzzLibraryName + ", the library that shapes text, cannot be loaded";
}

TEST_F(AppearanceFailureTest, FieldsWhoseTextNeedsAMissingLibraryKeepTheirAppearances)
{
    // Without a face for them Japanese characters are left out, and nothing needs the library.
    const bool japanese = mvn::test::PinnedSystemFonts::JapaneseInstalled();
    const int failing = japanese ? 2 : 1;
    for (const bool old : {true, false}) {
        Write(old ? "old.pdf" : "none.pdf", FormPdf(old));
    }
    // With the library every appearance is made.
    const ToolRun made = Tool("annots", {Path("old.pdf"), Path("made.pdf"), "--regenerate"});
    EXPECT_EQ(made.code, 0) << made.err;
    EXPECT_EQ(made.out, "3 annotations regenerated, 0 failed\n");
    const std::vector<std::string> before = Appearances(Path("old.pdf"));
    const std::vector<std::string> remade = Appearances(Path("made.pdf"));
    for (int i = 0; i < 3; ++i) EXPECT_NE(remade[i], before[i]) << i;

    const mvn::Platform::ReplacedIcu none(nullptr);
    enum Mode { e_regenerate, e_fill, e_convert };
    for (const Mode mode : {e_regenerate, e_fill, e_convert}) {
        for (const bool old : {true, false}) {
            const std::string in = old ? "old.pdf" : "none.pdf";
            SCOPED_TRACE(std::string(mode == e_regenerate ? "regenerate "
                                     : mode == e_fill     ? "fill "
                                                          : "convert ") +
                         in);
            if (mode == e_regenerate) {
                const ToolRun r =
                    Tool("annots", {Path(in), Path("regenerated.pdf"), "--regenerate"});
                EXPECT_EQ(r.code, 1);
                EXPECT_EQ(r.out, std::to_string(3 - failing) + " annotations regenerated, " +
                                     std::to_string(failing) + " failed\n");
                EXPECT_EQ(Count(r.err, Failure("page 1, annotation 2: ", "heb")), 1u) << r.err;
                EXPECT_EQ(Count(r.err, Failure("page 1, annotation 3: ", "jpn")),
                          japanese ? 1u : 0u)
                    << r.err;
                EXPECT_EQ(Count(r.err, "Error: "), std::size_t(failing)) << r.err;
                // Hebrew and Japanese as they were; the Latin field made anew.
                const std::vector<std::string> written = Appearances(Path("regenerated.pdf"));
                const std::vector<std::string> kept = Appearances(Path(in));
                EXPECT_EQ(written[0], remade[0]);
                EXPECT_EQ(written[1], kept[1]);
                if (japanese) {
                    EXPECT_EQ(written[2], kept[2]);
                }
            } else if (mode == e_fill) {
                const ToolRun r = Tool("fill", {Path(in), Path("filled.pdf"), "name=Bob",
                                                "heb=" + Utf8(kHebrew), "jpn=" + Utf8(kJapanese)});
                EXPECT_EQ(r.code, 1);
                EXPECT_EQ(Count(r.err, Failure("page 1, annotation 2: ", "heb")), 1u) << r.err;
                EXPECT_EQ(Count(r.err, Failure("page 1, annotation 3: ", "jpn")),
                          japanese ? 1u : 0u)
                    << r.err;
                EXPECT_NE(r.err.find("Error: " + std::to_string(failing) + " field appearance"),
                          std::string::npos)
                    << r.err;
                EXPECT_FALSE(Exists("filled.pdf"));
            } else {
                const auto r = Run({"-o", "o", "-d", "72", in});
                // The page is written: the status stays 0.
                EXPECT_EQ(r.code, 0) << r.out;
                ASSERT_EQ(r.files.size(), 1u) << r.out;
                const std::string drawn = old ? " (the appearance the file gives it is drawn)" : "";
                EXPECT_EQ(Count(r.out, Failure("", "heb")), 1u) << r.out;
                EXPECT_EQ(Count(r.out, Failure("", "jpn")), japanese ? 1u : 0u) << r.out;
                EXPECT_EQ(Count(r.out, "is not laid out" + drawn + "\n"), std::size_t(failing))
                    << r.out;
                EXPECT_EQ(Count(r.out, "Error: "), std::size_t(failing)) << r.out;
                // The centres of the Hebrew and the Japanese widgets: the old appearances drawn,
                // else nothing.
                mvn::test::DecodedPNG png;
                ASSERT_TRUE(mvn::test::DecodePNG(mvn::test::ReadFileBytes(r.files[0]), png));
                auto pixel = [&png](int x, int y) {
                    const std::size_t at = std::size_t(y) * png.rowbytes + std::size_t(x) * 3;
                    return mvn::test::ToHex(&png.rows[at], 3);
                };
                ASSERT_EQ(png.color_type, 2);
                EXPECT_EQ(pixel(110, 35), old ? "ff0000" : "ffffff");
                if (japanese) {
                    EXPECT_EQ(pixel(85, 100), old ? "00ff00" : "ffffff");
                }
            }
        }
    }
}

// A Hebrew field with a widget on each of three pages, whose first page the page tree lists
// twice (so that it is drawn twice): the converter named the field once a widget and once a
// drawing, the same line four times. It names it once, with an old appearance and without.
TEST_F(AppearanceFailureTest, AFieldIsNamedOnceHoweverManyWidgetsAndDrawings)
{
    for (const bool old : {true, false}) {
        SCOPED_TRACE(old ? "old appearances" : "none");
        mvn::test::TestPDF pdf;
        pdf.Add(
            "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [3 0 R] /NeedAppearances true "
            "/DR << /Font << /Helv 4 0 R >> >> /DA (/Helv 0 Tf 0 g) >> >>");
        pdf.Add("<< /Type /Pages /Kids [6 0 R 6 0 R 7 0 R 8 0 R] /Count 4 >>");
        pdf.Add("<< /FT /Tx /T (heb) /DA (/Helv 12 Tf 0 g) /V " + mvn::test::Utf16Hex(kHebrew) +
                " /Kids [9 0 R 10 0 R 11 0 R] >>");
        pdf.Add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
        pdf.AddStream("<< /Type /XObject /Subtype /Form /BBox [0 0 200 30] >>",
                      "1 0 0 rg 0 0 200 30 re f");
        for (int page = 6; page <= 8; ++page)
            pdf.Add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 100] /Annots [" +
                    std::to_string(page + 3) + " 0 R] >>");
        for (int page = 6; page <= 8; ++page)
            pdf.Add("<< /Type /Annot /Subtype /Widget /Parent 3 0 R /P " + std::to_string(page) +
                    " 0 R /F 4 /Rect [10 10 210 40]" + (old ? " /AP << /N 5 0 R >>" : "") + " >>");
        const std::string name = old ? "kids-old" : "kids-none";
        Write(name + ".pdf", pdf.Bytes());
        const mvn::Platform::ReplacedIcu none(nullptr);
        const auto r = Run({"-o", name, "-d", "72", name + ".pdf"});
        EXPECT_EQ(r.code, 0) << r.out;
        EXPECT_EQ(r.files.size(), 4u) << r.out;
        EXPECT_EQ(Count(r.out, Failure("", "heb")), 1u) << r.out;
        EXPECT_EQ(Count(r.out, "Error: "), 1u) << r.out;
    }
}

// Arabic text, whose letters join, cannot be laid out as its readers expect where the shaping
// library cannot be loaded: its appearance was made anew of isolated letters, and the
// regeneration said "3 annotations regenerated, 0 failed" and exited with 0, fill exited with 0
// and the converter said nothing. Now it fails as text does without the library of Unicode's text
// rules: the field keeps its appearance and is named with the library; Latin text and Hebrew
// letters without points, which need no shaping, are made as ever.
TEST_F(AppearanceFailureTest, TextThatNeedsAMissingShapingLibraryKeepsItsAppearance)
{
    const std::u32string hebrew = U"\u05d0\u05d1\u05d0";  // letters only
    auto form = [&](bool old) {
        return FieldsPdf({{"name", "10 10 210 40", "/V (Jane)", "0 0 1"},
                          {"ar1", "10 150 210 180", "/V " + mvn::test::Utf16Hex(kArabic), "1 0 0"},
                          {"heb", "10 60 210 90", "/V " + mvn::test::Utf16Hex(hebrew), "0 1 0"}},
                         old);
    };
    for (const bool old : {true, false}) Write(old ? "old.pdf" : "none.pdf", form(old));
    // With the library every appearance is made, the Arabic one of joined letters.
    const ToolRun made = Tool("annots", {Path("old.pdf"), Path("made.pdf"), "--regenerate"});
    EXPECT_EQ(made.code, 0) << made.err;
    const std::vector<std::string> remade = Appearances(Path("made.pdf"));

    const mvn::Platform::ReplacedHarfBuzz none(nullptr);
    for (const bool old : {true, false}) {
        const std::string in = old ? "old.pdf" : "none.pdf";
        SCOPED_TRACE(in);
        const std::vector<std::string> kept = Appearances(Path(in));
        const ToolRun r = Tool("annots", {Path(in), Path("regenerated.pdf"), "--regenerate"});
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.out, "2 annotations regenerated, 1 failed\n");
        EXPECT_EQ(Count(r.err, ShapingFailure("page 1, annotation 2: ", "ar1")), 1u) << r.err;
        EXPECT_EQ(Count(r.err, "Error: "), 1u) << r.err;
        const std::vector<std::string> written = Appearances(Path("regenerated.pdf"));
        EXPECT_EQ(written[0], remade[0]);
        EXPECT_EQ(written[1], kept[1]);
        EXPECT_EQ(written[2], remade[2]);

        // Filling the Arabic field fails and writes nothing; filling the others succeeds.
        const ToolRun filled = Tool("fill", {Path(in), Path("filled.pdf"),
                                             "ar1=" + Utf8(U"\u0645\u0631\u062d\u0628\u0627")});
        EXPECT_EQ(filled.code, 1);
        EXPECT_EQ(Count(filled.err, ShapingFailure("page 1, annotation 2: ", "ar1")), 1u)
            << filled.err;
        EXPECT_FALSE(Exists("filled.pdf"));

        const auto converted = Run({"-o", "o", "-d", "72", in});
        EXPECT_EQ(converted.code, 0) << converted.out;
        ASSERT_EQ(converted.files.size(), 1u) << converted.out;
        EXPECT_EQ(Count(converted.out, ShapingFailure("", "ar1")), 1u) << converted.out;
        EXPECT_EQ(Count(converted.out, "Error: "), 1u) << converted.out;
        // The centre of the Arabic widget: the old appearance drawn, else nothing.
        mvn::test::DecodedPNG png;
        ASSERT_TRUE(mvn::test::DecodePNG(mvn::test::ReadFileBytes(converted.files[0]), png));
        ASSERT_EQ(png.color_type, 2);
        EXPECT_EQ(mvn::test::ToHex(&png.rows[std::size_t(35) * png.rowbytes + 110 * 3], 3),
                  old ? "ff0000" : "ffffff");
    }
    // Without either library the Arabic field is told missing the first it needs.
    const mvn::Platform::ReplacedIcu no_icu(nullptr);
    const ToolRun r = Tool("annots", {Path("old.pdf"), Path("regenerated.pdf"), "--regenerate"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(Count(r.err, Failure("page 1, annotation 2: ", "ar1")), 1u) << r.err;
    EXPECT_EQ(Count(r.err, Failure("page 1, annotation 3: ", "heb")), 1u) << r.err;
    EXPECT_EQ(r.out, "1 annotations regenerated, 2 failed\n");
}

// Data from FDF or XFDF regenerates the appearances of the fields it fills, as name=value pairs
// do: where a Hebrew field could not be laid out (no library of Unicode's text rules), data that
// fills only the Latin fields failed over the Hebrew one ("Error: field "he1": ...", exit 1,
// nothing written) while the same values as pairs succeeded. A field the data fills that fails is
// named with its page and annotation, as the pairs name theirs.
TEST_F(AppearanceFailureTest, DataRegeneratesOnlyTheFieldsItFills)
{
    Write("form.pdf",
          FieldsPdf({{"lat1", "10 10 210 40", "/V (one)", "0 0 1"},
                     {"he1", "10 150 210 180", "/V " + mvn::test::Utf16Hex(kHebrew), "1 0 0"},
                     {"lat3", "10 60 210 90", "/V (three)", "0 1 0"}},
                    true, false));
    auto fdf = [](const std::vector<std::pair<const char*, std::string>>& values) {
        std::string fields;
        for (const auto& [name, value] : values)
            fields += std::string("<< /T (") + name + ") /V " + value + " >> ";
        mvn::test::TestPDF data;
        data.Add("<< /FDF << /Fields [" + fields + "] >> >>");
        std::string bytes = data.Bytes();
        // An FDF file: its own header, the catalog as its root.
        bytes.replace(0, bytes.find('\n'), "%FDF-1.2");
        return bytes;
    };
    auto xfdf = [](const std::vector<std::pair<const char*, std::string>>& values) {
        std::string fields;
        for (const auto& [name, value] : values)
            fields +=
                std::string("<field name=\"") + name + "\"><value>" + value + "</value></field>";
        return "<?xml version=\"1.0\"?><xfdf xmlns=\"http://ns.adobe.com/xfdf/\"><fields>" +
               fields + "</fields></xfdf>";
    };
    Write("latin.fdf", fdf({{"lat1", "(ONE)"}, {"lat3", "(THREE)"}}));
    Write("latin.xfdf", xfdf({{"lat1", "ONE"}, {"lat3", "THREE"}}));
    Write("hebrew.fdf", fdf({{"lat1", "(ONE)"}, {"he1", mvn::test::Utf16Hex(kHebrew)}}));
    Write("hebrew.xfdf", xfdf({{"lat1", "ONE"}, {"he1", Utf8(kHebrew)}}));

    const std::vector<std::string> kept = Appearances(Path("form.pdf"));
    const mvn::Platform::ReplacedIcu none(nullptr);
    // The pairs that fill the Latin fields succeed.
    const ToolRun pairs =
        Tool("fill", {Path("form.pdf"), Path("pairs.pdf"), "lat1=ONE", "lat3=THREE"});
    EXPECT_EQ(pairs.code, 0) << pairs.err;
    for (const char* option : {"--fdf", "--xfdf"}) {
        const std::string data = std::string(option) == "--fdf" ? "fdf" : "xfdf";
        SCOPED_TRACE(data);
        const ToolRun latin =
            Tool("fill", {Path("form.pdf"), Path("latin.pdf"), option, Path("latin." + data)});
        EXPECT_EQ(latin.code, 0) << latin.err;
        ASSERT_TRUE(Exists("latin.pdf"));
        const std::vector<std::string> written = Appearances(Path("latin.pdf"));
        EXPECT_NE(written[0], kept[0]);
        EXPECT_NE(written[0].find("(ONE)"), std::string::npos) << written[0];
        EXPECT_EQ(written[1], kept[1]);
        EXPECT_NE(written[2].find("(THREE)"), std::string::npos) << written[2];

        const ToolRun hebrew =
            Tool("fill", {Path("form.pdf"), Path("hebrew.pdf"), option, Path("hebrew." + data)});
        EXPECT_EQ(hebrew.code, 1);
        EXPECT_EQ(Count(hebrew.err, Failure("page 1, annotation 2: ", "he1")), 1u) << hebrew.err;
        EXPECT_EQ(Count(hebrew.err, "Error: "), 2u) << hebrew.err;
        EXPECT_NE(hebrew.err.find("Error: 1 field appearance could not be generated"),
                  std::string::npos)
            << hebrew.err;
        EXPECT_FALSE(Exists("hebrew.pdf"));
    }
}

// A free text annotation whose appearance cannot be generated where the page is drawn is named
// by its page and annotation, as a field is named by its name: the converter said only
// "Error: libicuuc.so.72, ...". Its status stays 0: the page is written.
TEST_F(AppearanceFailureTest, AFreeTextThatCannotBeMadeIsNamedByItsPlace)
{
    const struct {
        const char* name;
        std::u32string text;
        bool icu;  // the library missing: ICU, else the shaping library
    } cases[] = {{"Hebrew", kHebrew, true}, {"Arabic", kArabic, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        mvn::test::TestPDF pdf;
        pdf.Add("<< /Type /Catalog /Pages 2 0 R >>");
        pdf.Add("<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>");
        pdf.Add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] >>");
        pdf.Add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Annots [5 0 R 6 0 R] >>");
        pdf.Add("<< /Type /Annot /Subtype /Square /Rect [10 10 50 50] /C [0 0 1] >>");
        pdf.Add(
            "<< /Type /Annot /Subtype /FreeText /Rect [10 100 290 190] /DA (0 0 0 rg /Helv "
            "12 Tf) /Contents " +
            mvn::test::Utf16Hex(c.text) + " >>");
        Write("free.pdf", pdf.Bytes());
        std::unique_ptr<mvn::Platform::ReplacedIcu> no_icu;
        std::unique_ptr<mvn::Platform::ReplacedHarfBuzz> no_shaper;
        if (c.icu) {
            no_icu = std::make_unique<mvn::Platform::ReplacedIcu>(nullptr);
        } else {
            no_shaper = std::make_unique<mvn::Platform::ReplacedHarfBuzz>(nullptr);
        }
        const auto r = Run({"-o", "free", "-d", "72", "free.pdf"});
        EXPECT_EQ(r.code, 0) << r.out;
        EXPECT_EQ(r.files.size(), 2u) << r.out;
        const std::string named =
            c.icu ? "Error: page 2, annotation 2: " + std::string(mvn::Platform::kIcuLibraryName) +
                        ", the library of Unicode's text rules, cannot be loaded"
                  : ShapingFailure("page 2, annotation 2: ", nullptr);
        EXPECT_EQ(Count(r.out, named), 1u) << r.out;
        EXPECT_EQ(Count(r.out, "Error: "), 1u) << r.out;
    }
}

}  // namespace
