// Loading objects on first use: objects at their offsets, streams, object streams, references
// to objects that do not exist, and headers that do not match their cross-reference entries.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Common/Exception.h"
#include "Filters/FilterReader.h"
#include "SDF/DocImpl.h"
#include "SDF/Indirect.h"
#include "SDF/Obj.h"
#include "SDF/ObjParser.h"
#include "SDF/Stream.h"
#include "SDFTestUtil.h"
#include "Support/Bytes.h"
#include "Support/PdfBuilder.h"

using namespace mvn;
using namespace mvn::SDF;
using namespace mvn::test;

namespace {

// A file with a catalog, an empty page tree and the objects given, through a classic table.
std::string FileWith(const std::vector<std::pair<int, std::string>>& objects,
                     const std::string& trailer = "")
{
    PdfWriter w;
    w.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    w.Object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    for (const auto& [num, body] : objects) {
        w.Object(num, body);
    }
    w.ClassicXRef("/Root 1 0 R " + trailer);
    return w.Data();
}

TEST(ObjParserTest, FirstObjectOfTheBodyIsTheTarget)
{
    auto doc = OpenBytes(FileWith({{3, "42 43"}, {4, "[1 (two) /Three << /Four 4 >>]"}}));
    EXPECT_EQ(doc->GetObj(3)->GetNumber(), 42);
    Obj* arr = doc->GetObj(4);
    ASSERT_TRUE(arr->IsArray());
    EXPECT_EQ(arr->Size(), 4u);
    EXPECT_EQ(StringText(arr->GetAt(1)), "two");
    EXPECT_EQ(arr->GetAt(3)->FindObj("Four")->GetNumber(), 4);
    // Direct objects inside know their entry.
    EXPECT_EQ(arr->GetAt(3)->GetObjNum(), 4u);
}

TEST(ObjParserTest, ReferencesToObjectsThatDoNotExistAreNull)
{
    // 999 is past the table, 5 is a free entry, 0 is the trailer's slot; 3 exists and its
    // generation is not compared.
    PdfWriter w;
    w.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    w.Object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    w.Object(3, "(three)");
    w.Object(4, "[999 0 R 5 0 R 0 0 R 3 7 R] ");
    w.Object(6, "<< /A 999 0 R /B 0 0 R /C 3 0 R >>");
    w.ClassicXRef("/Root 1 0 R");
    auto doc = OpenBytes(w.Data());
    ASSERT_TRUE(doc->GetImpl()->FindEntry(5)->IsFree());
    Obj* arr = doc->GetObj(4);
    ASSERT_EQ(arr->Size(), 4u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_FALSE(arr->GetAt(i)->IsIndirect()) << i;
        EXPECT_TRUE(arr->GetAt(i)->IsNull()) << i;
    }
    EXPECT_EQ(arr->GetAt(3), doc->GetObj(3));
    Obj* dict = doc->GetObj(6);
    EXPECT_EQ(dict->FindObj("A"), nullptr);
    EXPECT_EQ(dict->FindObj("B"), nullptr);
    EXPECT_EQ(StringText(dict->FindObj("C")), "three");
    // The trailer is never reached through a reference.
    EXPECT_FALSE(dict->Get("B").Value()->IsDict());
}

TEST(ObjParserTest, StreamDataStartsAfterTheEndOfLine)
{
    struct Case {
        const char* name;
        std::string after_keyword;
    };
    const Case cases[] = {{"LF", "\n"}, {"CR LF", "\r\n"}, {"CR", "\r"}, {"space CR LF", " \r\n"}};
    for (const Case& c : cases) {
        const std::string body = "<< /Length 5 >>\nstream" + c.after_keyword + "hello\nendstream";
        auto doc = OpenBytes(FileWith({{3, body}}));
        EXPECT_EQ(StreamText(doc->GetObj(3)), "hello") << c.name;
    }
}

TEST(ObjParserTest, StreamLengthFoundByScanningWhenMissing)
{
    auto doc = OpenBytes(FileWith({{3, "<< >>\nstream\nsome endstream inside\nendstream"},
                                   {4, "<< /Length 99 0 R >>\nstream\r\nabc\r\nendstream"}}));
    // The end of line before "endstream" belongs to the keyword, not to the data.
    Obj* s = doc->GetObj(3);
    EXPECT_EQ(StreamText(s), "some endstream inside");
    EXPECT_EQ(s->FindObj("Length")->GetNumber(), 21);
    EXPECT_EQ(StreamText(doc->GetObj(4)), "abc");
}

TEST(ObjParserTest, ObjectErrors)
{
    struct Case {
        std::string body;
        const char* message;
    };
    const Case cases[] = {
        {"", "Operator endobj expects a single argument"},
        {"/NotADict\nstream\nxx\nendstream", "Stream expects a dictionary as an argument"},
        {"<< /A 1 /B >>", "the number of key-value elements should be even"},
    };
    for (const Case& c : cases) {
        auto doc = OpenBytes(FileWith({{3, c.body}}));
        try {
            doc->GetObj(3)->IsNull();
            ADD_FAILURE() << c.body;
        } catch (const Common::Exception& e) {
            EXPECT_STREQ(e.GetMessage(), c.message) << c.body;
        }
        // A failed load leaves the entry unloaded; the document stays usable.
        EXPECT_FALSE(doc->GetImpl()->FindEntry(3)->IsLoaded());
        EXPECT_TRUE(doc->GetRoot()->IsDict());
    }
}

// A one-page file whose font 5, at its place in the table, is left unclosed by `damage` at the
// end of its line; `after` follows that line: "endobj" and object 6, object 6 right away (with
// "endobj" or not), or the table.
std::string UnclosedFontFile(const std::string& damage, const std::string& after)
{
    PdfWriter w("%PDF-1.4\n");
    w.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    w.Object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    w.Object(3,
             "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R "
             "/Resources << /Font << /F1 5 0 R >> >> >>");
    w.Stream(4, "", "q 0 0 1 rg 20 20 60 60 re f Q BT /F1 20 Tf 20 150 Td (Hello) Tj ET");
    w.RawObject(5,
                "5 0 obj\n<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /X " + damage + "\n");
    const std::size_t six = after.find("6 0 obj");
    if (six != std::string::npos) {
        w.Raw(after.substr(0, six));
        w.RawObject(6, after.substr(six));
    }
    w.ClassicXRef("/Root 1 0 R");
    return w.Data();
}

// Damage that leaves a font's /X unclosed, and the text of /X once the font is cut short
// where it should have ended (empty when /X is left out).
struct UnclosedDamage {
    const char* damage;
    const char* x;
};
const UnclosedDamage kUnclosedDamages[] = {
    {"(oops", ""},
    {"[1 2", "[1 2]"},
    {"<< /Y 1", "<</Y 1>>"},
    {"<414243", ""},
    {"<< /Y [1 (a", "<</Y [1]>>"},
    {"(a (nested) one", ""},
};

TEST(ObjParserTest, ObjectLeftUnclosedAtItsPlaceKeepsWhatWasReadBeforeTheDamage)
{
    // An unclosed string, array or dictionary ran on past the line that ends the object (as
    // it would end it in a repair): "endobj", the next object's header, or the table. The
    // object ends before that line; the entries read before the damage stand, an array or
    // dictionary cut short with what it holds, a string cut short without its key. With the
    // table right nothing is repaired; with startxref wrong the repair finds the object so.
    const char* afters[] = {"endobj\n6 0 obj\n(six)\nendobj\n", "6 0 obj\n(six)\nendobj\n",
                            "6 0 obj\n(six)\n", "\r6 0 obj\n(six)\nendobj\n", ""};
    auto move_startxref = [](std::string file, int by) {
        const std::size_t at = file.rfind("startxref\n") + 10;
        const long long offset = std::stoll(file.substr(at));
        return file.replace(at, std::to_string(offset).size(), std::to_string(offset + by));
    };
    for (const UnclosedDamage& d : kUnclosedDamages) {
        for (const char* after : afters) {
            for (int collect : {0, 1}) {
                for (int moved : {0, 37}) {
                    SCOPED_TRACE(std::string(d.damage) + " then " + after +
                                 (collect ? ", collecting" : "") +
                                 (moved ? ", startxref wrong" : ""));
                    auto doc = OpenBytes(move_startxref(UnclosedFontFile(d.damage, after), moved),
                                         false, collect);
                    Obj* font = doc->GetObj(5);
                    ASSERT_TRUE(font->IsDict());
                    EXPECT_STREQ(font->FindObj("Type")->GetName(), "Font");
                    EXPECT_STREQ(font->FindObj("Subtype")->GetName(), "Type1");
                    EXPECT_STREQ(font->FindObj("BaseFont")->GetName(), "Helvetica");
                    Obj* x = font->FindObj("X");
                    EXPECT_EQ(x ? WriteText(*x) : std::string(), d.x);
                    if (*after != 0) {
                        EXPECT_EQ(StringText(doc->GetObj(6)), "six");
                    }
                    EXPECT_EQ(doc->GetImpl()->WasRepaired(), moved != 0);
                    if (collect) {
                        EXPECT_EQ(doc->GetImpl()->GetErrorLog().Find(11)->objects.count(5), 1u);
                    }
                }
            }
        }
    }
}

TEST(ObjParserTest, ObjectLeftUnclosedAtTheEndOfTheFileKeepsWhatWasReadBeforeTheDamage)
{
    // Font 5 is the last thing in the file, after the table that points at it, and the file
    // ends inside its string, hex string, array or dictionary, without a line end: the end of
    // the data ends the object as a line beginning an object would.
    const struct {
        const char* damage;
        const char* x;  // the text of /X, empty when it is left out
    } damages[] = {
        {"(oops", ""}, {"(oops\\", ""},   {"(a (nested", ""},      {"<414243", ""},
        {"<4", ""},    {"[1 2", "[1 2]"}, {"<< /Y 1", "<</Y 1>>"}, {"<< /Y [1 (a", "<</Y [1]>>"},
    };
    for (const auto& d : damages) {
        for (int collect : {0, 1}) {
            SCOPED_TRACE(std::string(d.damage) + (collect ? ", collecting" : ""));
            PdfWriter w("%PDF-1.4\n");
            w.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
            w.Object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
            w.Object(3,
                     "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] "
                     "/Resources << /Font << /F1 5 0 R >> >> >>");
            // Listed at the table's place, then moved past the trailer.
            const std::size_t table = w.RawObject(5, "");
            w.ClassicXRef("/Root 1 0 R");
            std::string file = w.Data();
            char from[32];
            char to[32];
            std::snprintf(from, sizeof from, "%010zu 00000 n", table);
            std::snprintf(to, sizeof to, "%010zu", file.size());
            file.replace(file.find(from), 10, to);
            file += "5 0 obj\n<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /X ";
            file += d.damage;
            auto doc = OpenBytes(file, false, collect);
            Obj* font = doc->GetObj(5);
            ASSERT_TRUE(font->IsDict());
            EXPECT_STREQ(font->FindObj("BaseFont")->GetName(), "Helvetica");
            Obj* x = font->FindObj("X");
            EXPECT_EQ(x ? WriteText(*x) : std::string(), d.x);
            EXPECT_FALSE(doc->GetImpl()->WasRepaired());
        }
    }
}

TEST(ObjParserTest, NumbersWrittenRightBeforeKeywords)
{
    // "74191endobj" is the number and the keyword, as is "0R" in a reference; a stream's
    // Length1 that points at such an object finds it. Checked with and without problem
    // collection, which reads the end of an object on its own path.
    const std::string file =
        FileWith({{3, "74191endobj"},
                  {4, "<< /Length1 3 0R /Length 4 >>\nstream\nfont\nendstream"},
                  {5, "-2.5endobj"},
                  {6, "[3 0R 7]"}});
    for (int collect : {0, 1}) {
        SCOPED_TRACE(collect);
        auto doc = OpenBytes(file, false, collect);
        ASSERT_TRUE(doc->GetObj(3)->IsNumber());
        EXPECT_EQ(doc->GetObj(3)->GetNumber(), 74191);
        EXPECT_EQ(doc->GetObj(4)->FindObj("Length1")->GetNumber(), 74191);
        EXPECT_EQ(doc->GetObj(5)->GetNumber(), -2.5);
        ASSERT_EQ(doc->GetObj(6)->Size(), 2u);
        EXPECT_EQ(doc->GetObj(6)->GetAt(0)->GetNumber(), 74191);
        EXPECT_FALSE(doc->GetImpl()->WasRepaired());
    }
}

TEST(ObjParserTest, StrayKeywordsInsideDictionariesArePassedOver)
{
    // A keyword where a key belongs is passed over; one where a value belongs gives the key a
    // null value; the other entries are kept, in files and in object streams, and problem 11
    // is recorded. A keyword inside an array still ends it.
    const std::string font =
        "<< /Type /Font /BaseFont /AB+Arial,Unicode MS /Subtype /TrueType /A foo /B << /C x "
        "/D 1 >> >>";
    PdfWriter w("%PDF-1.5\n");
    w.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    w.Object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    w.Object(3, font);
    w.Object(10, ObjStmBody({{20, font}}));
    auto rows = w.FileRows();
    rows[20] = {2, 10, 0};
    rows[21] = {1, static_cast<std::uint32_t>(w.Size()), 0};
    w.XRefStream(21, rows, "/Root 1 0 R", 22);
    auto doc = OpenBytes(w.Data(), false, 1);
    for (int num : {3, 20}) {
        SCOPED_TRACE(num);
        Obj* dict = doc->GetObj(static_cast<std::uint32_t>(num));
        ASSERT_TRUE(dict->IsDict());
        EXPECT_STREQ(dict->FindObj("BaseFont")->GetName(), "AB+Arial,Unicode");
        EXPECT_STREQ(dict->FindObj("Subtype")->GetName(), "TrueType");
        EXPECT_STREQ(dict->FindObj("Type")->GetName(), "Font");
        EXPECT_EQ(dict->FindObj("A"), nullptr);
        EXPECT_EQ(dict->FindObj("B")->FindObj("C"), nullptr);
        EXPECT_EQ(dict->FindObj("B")->FindObj("D")->GetNumber(), 1);
    }
    EXPECT_TRUE(doc->GetImpl()->GetErrorLog().Has(11));
    EXPECT_FALSE(doc->GetImpl()->WasRepaired());
}

TEST(ObjParserTest, HeaderOfAnotherObjectRepairsTheTableOnce)
{
    // The table points object 4 at object 3's header.
    PdfWriter w;
    w.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    w.Object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    w.Object(3, "(three)");
    const std::size_t off4 = w.Object(4, "(four)");
    w.ClassicXRef("/Root 1 0 R");
    std::string data = w.Data();
    char right[16];
    char wrong[16];
    std::snprintf(right, sizeof right, "%010zu", off4);
    std::snprintf(wrong, sizeof wrong, "%010zu", w.OffsetOf(3));
    data.replace(data.rfind(right), 10, wrong);

    auto doc = OpenBytes(data, false, 1);
    DocImpl* impl = doc->GetImpl();
    EXPECT_FALSE(impl->WasRepaired());
    Obj* root = doc->GetRoot()->Resolve();
    Obj* trailer = doc->GetTrailer()->Resolve();
    EXPECT_EQ(StringText(doc->GetObj(4)), "four");
    EXPECT_TRUE(impl->WasRepaired());
    EXPECT_TRUE(impl->GetErrorLog().Has(11));
    EXPECT_EQ(impl->FindEntry(4)->GetOffset(), off4);
    // Objects in use stay what they were.
    EXPECT_EQ(doc->GetRoot()->Resolve(), root);
    EXPECT_EQ(doc->GetTrailer()->Resolve(), trailer);
    EXPECT_EQ(StringText(doc->GetObj(3)), "three");
}

TEST(ObjParserTest, WrongGenerationCountsAsDamage)
{
    PdfWriter w;
    w.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    w.Object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    w.Object(3, "(three)", 2);
    w.ClassicXRef("/Root 1 0 R");
    std::string data = w.Data();
    const std::size_t line = data.find(" 00002 n");
    data.replace(line, 6, " 00000");
    auto doc = OpenBytes(data);
    EXPECT_EQ(StringText(doc->GetObj(3)), "three");
    EXPECT_TRUE(doc->GetImpl()->WasRepaired());
    EXPECT_EQ(doc->GetObj(3)->GetGenNum(), 2);
}

TEST(ObjParserTest, CatalogThatDoesNotLoadRepairsAtOpen)
{
    PdfWriter w;
    w.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    w.Object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    w.ClassicXRef("/Root 1 0 R");
    std::string data = w.Data();
    // Object 1 pointed at object 2, and object 2 somewhere in the table.
    char one[16];
    std::snprintf(one, sizeof one, "%010zu", w.OffsetOf(1));
    char two[16];
    std::snprintf(two, sizeof two, "%010zu", w.OffsetOf(2));
    data.replace(data.find(one, w.OffsetOf(2)), 10, two);
    auto doc = OpenBytes(data);
    EXPECT_TRUE(doc->GetImpl()->WasRepaired());
    EXPECT_EQ(doc->GetRoot()->FindObj("Type")->GetName(), std::string("Catalog"));
}

TEST(ObjParserTest, ObjectLeftUnclosedInAnObjectStreamEndsWhereTheNextObjectBegins)
{
    // Font 20 in object stream 10, its string, hex string, array or dictionary left unclosed (or
    // its ">>" one '>' short) before the objects after it, or at the end of the data: the place
    // of the next object ends it as a line beginning an object does in the file, and the
    // objects after it read as they are.
    std::vector<UnclosedDamage> damages(std::begin(kUnclosedDamages), std::end(kUnclosedDamages));
    damages.insert(damages.end(), {
                                      {"(unclosed /Z [1", ""},
                                      {"1 >", "1"},
                                      {"<41z >>", "(A\\000)"},
                                      {"<41z\n >>", "(A\\000)"},
                                  });
    const std::vector<std::vector<std::pair<int, std::string>>> afters = {
        {},
        {{21, "(six)"}},
        {{21, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>"}, {22, "(six)"}},
    };
    for (const auto& d : damages) {
        for (const auto& after : afters) {
            for (int collect : {0, 1}) {
                SCOPED_TRACE(std::string(d.damage) + ", " + std::to_string(after.size()) +
                             " after" + (collect ? ", collecting" : ""));
                std::vector<std::pair<int, std::string>> objects = {
                    {20, std::string("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /X ") +
                             d.damage}};
                objects.insert(objects.end(), after.begin(), after.end());
                PdfWriter w("%PDF-1.5\n");
                w.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
                w.Object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
                w.Object(10, ObjStmBody(objects));
                auto rows = w.FileRows();
                for (std::size_t k = 0; k < objects.size(); ++k) {
                    rows[objects[k].first] = {2, 10, static_cast<std::uint32_t>(k)};
                }
                rows[23] = {1, static_cast<std::uint32_t>(w.Size()), 0};
                w.XRefStream(23, rows, "/Root 1 0 R", 24);
                auto doc = OpenBytes(w.Data(), false, collect);
                Obj* font = nullptr;
                ASSERT_NO_THROW(font = doc->GetObj(20));
                ASSERT_TRUE(font->IsDict());
                EXPECT_STREQ(font->FindObj("Type")->GetName(), "Font");
                EXPECT_STREQ(font->FindObj("BaseFont")->GetName(), "Helvetica");
                Obj* x = font->FindObj("X");
                EXPECT_EQ(x ? WriteText(*x) : std::string(), d.x);
                if (after.size() == 2) {
                    EXPECT_STREQ(doc->GetObj(21)->FindObj("Type")->GetName(), "Page");
                }
                if (!after.empty()) {
                    EXPECT_EQ(StringText(doc->GetObj(after.back().first)), "six");
                }
                EXPECT_FALSE(doc->GetImpl()->WasRepaired());
            }
        }
    }
}

TEST(ObjParserTest, ObjectStreamLoadsItsObjectsTogether)
{
    // Objects 20, 21 and 22 in stream 10; the table assigns 21 to stream 11.
    PdfWriter w("%PDF-1.5\n");
    w.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    w.Object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    w.Object(10, ObjStmBody({{20, "<< /Next 21 0 R >>"}, {21, "(from ten)"}, {22, "[22]"}}));
    w.Object(11, ObjStmBody({{21, "(from eleven)"}}));
    auto rows = w.FileRows();
    rows[20] = {2, 10, 0};
    rows[21] = {2, 11, 0};
    rows[22] = {2, 10, 2};
    rows[23] = {1, static_cast<std::uint32_t>(w.Size()), 0};
    w.XRefStream(23, rows, "/Root 1 0 R", 24);
    auto doc = OpenBytes(w.Data(), false, 1);
    DocImpl* impl = doc->GetImpl();
    ASSERT_FALSE(impl->WasRepaired());
    Obj* twenty = doc->GetObj(20);
    ASSERT_TRUE(twenty->IsDict());
    EXPECT_TRUE(impl->FindEntry(22)->IsLoaded());
    EXPECT_EQ(impl->FindEntry(22)->GetGenNum(), 0);
    EXPECT_FALSE(impl->FindEntry(21)->IsLoaded());
    EXPECT_EQ(StringText(twenty->FindObj("Next")), "from eleven");
    EXPECT_EQ(impl->GetErrorLog().Find(14)->objects.count(10), 1u);
}

TEST(ObjParserTest, ObjectStreamErrors)
{
    struct Case {
        const char* name;
        std::string stream;  // object 10
        const char* message;
    };
    const Case cases[] = {
        {"object 0", ObjStmBody({{0, "(zero)"}, {20, "(x)"}}), "Bad obj stream"},
        {"number past the table", ObjStmBody({{20, "(x)"}, {500, "(y)"}}), "Bad obj stream"},
        {"object without entry", ObjStmBody({{20, "(x)"}, {24, "(y)"}}), "Bad obj stream"},
        {"N too large",
         "<< /Type /ObjStm /N 5 /First 4 /Length 11 >>\nstream\n20 0 (x)\n\nendstream",
         "Compressed object is corrupt"},
        {"no N", "<< /Type /ObjStm /First 4 /Length 8 >>\nstream\n20 0 (x)\nendstream",
         "The dictionary does not contain required key: N"},
        {"N leading back into the stream",
         ObjStmBody({{20, "(x)"}, {21, "1"}}, true, "/Extra 21 0 R")
             .replace(ObjStmBody({{20, "(x)"}, {21, "1"}}, true, "/Extra 21 0 R").find("/N 2"), 4,
                      "/N 21 0 R"),
         "Bad obj stream"},
    };
    for (const Case& c : cases) {
        PdfWriter w("%PDF-1.5\n");
        w.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
        w.Object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
        w.Object(10, c.stream);
        auto rows = w.FileRows();
        rows[20] = {2, 10, 0};
        rows[21] = {2, 10, 1};
        rows[23] = {1, static_cast<std::uint32_t>(w.Size()), 0};
        w.XRefStream(23, rows, "/Root 1 0 R", 24);
        auto doc = OpenBytes(w.Data());
        DocImpl* impl = doc->GetImpl();
        // The parser itself, without the document's repair.
        try {
            impl->GetObjParser()->GetObj(*impl->FindEntry(20));
            ADD_FAILURE() << c.name;
        } catch (const Common::Exception& e) {
            EXPECT_STREQ(e.GetMessage(), c.message) << c.name;
        }
    }
}

// A chain of `count` object streams in which the Length of each is an object of the next one,
// so that loading the first object nests one load per stream. The streams are written deepest
// first. Object 20 is "(top)" in the first stream.
std::string LengthChain(int count)
{
    PdfWriter w("%PDF-1.5\n");
    w.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    w.Object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    // Stream k is object 1000 + k; object 3000 + k, in stream k, is the Length of stream k - 1.
    std::vector<std::string> data(count);
    data[0] = "20 0 (top)";
    for (int k = 1; k < count; ++k) {
        data[k] = std::to_string(3000 + k) + " 0 " + std::to_string(data[k - 1].size());
    }
    for (int k = 0; k < count; ++k) {
        const std::string first =
            k == 0 ? "5" : std::to_string(std::to_string(3000 + k).size() + 3);
        const std::string length =
            k + 1 < count ? std::to_string(3000 + k + 1) + " 0 R" : std::to_string(data[k].size());
        w.Object(1000 + k, "<< /Type /ObjStm /N 1 /First " + first + " /Length " + length +
                               " >>\nstream\n" + data[k] + "\nendstream");
    }
    auto rows = w.FileRows();
    rows[20] = {2, 1000, 0};
    for (int k = 1; k < count; ++k) rows[3000 + k] = {2, static_cast<std::uint32_t>(1000 + k), 0};
    rows[4000] = {1, static_cast<std::uint32_t>(w.Size()), 0};
    w.XRefStream(4000, rows, "/Root 1 0 R", 4001);
    return w.Data();
}

TEST(ObjParserTest, LoadsNestedInsideLoadsAreBounded)
{
    auto shallow = OpenBytes(LengthChain(8), false, 1);
    EXPECT_EQ(StringText(shallow->GetObj(20)), "top");
    EXPECT_FALSE(shallow->GetImpl()->WasRepaired());
    // Beyond the bound the innermost load fails instead of exhausting the stack; the stream
    // whose Length it was is measured instead, and the loads around it complete.
    auto deep = OpenBytes(LengthChain(5000), false, 1);
    EXPECT_EQ(StringText(deep->GetObj(20)), "top");
    EXPECT_FALSE(deep->GetImpl()->WasRepaired());
    int measured = 0;
    for (std::uint32_t n = 1; n < deep->XRefSize(); ++n) {
        Indirect* entry = deep->GetImpl()->FindEntry(n);
        Obj* target = entry ? entry->Resolve(false) : nullptr;
        auto* stream = target && target->IsStream() ? static_cast<Stream*>(target) : nullptr;
        measured += stream && !stream->GetDict()->FindEntry("Length").Value()->IsIndirect();
    }
    EXPECT_EQ(measured, 1);
}

TEST(ObjParserTest, ObjectStreamListingUnknownObjectsIsRepaired)
{
    // The cross-reference stream does not know object 500 of the object stream: loading 20
    // fails, the document rebuilds its table, and the stream's objects all get entries.
    PdfWriter w("%PDF-1.5\n");
    w.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    w.Object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    w.Object(10, ObjStmBody({{500, "(five hundred)"}, {20, "<< /Big 500 0 R >>"}}));
    auto rows = w.FileRows();
    rows[20] = {2, 10, 1};
    rows[23] = {1, static_cast<std::uint32_t>(w.Size()), 0};
    w.XRefStream(23, rows, "/Root 1 0 R", 24);
    auto doc = OpenBytes(w.Data());
    Obj* twenty = doc->GetObj(20);
    ASSERT_TRUE(twenty->IsDict());
    EXPECT_TRUE(doc->GetImpl()->WasRepaired());
    EXPECT_EQ(StringText(twenty->FindObj("Big")), "five hundred");
    EXPECT_EQ(doc->XRefSize(), 501u);
}

TEST(ObjParserTest, ObjectStreamOffsetsThatGoBackAreReadFromWhereTheReaderIs)
{
    // The header gives object 21 an offset before object 20's end.
    const std::string data = "20 0 21 2 (twenty) (twenty-one)";
    const std::string body = "<< /Type /ObjStm /N 2 /First 10 /Length " +
                             std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
    PdfWriter w("%PDF-1.5\n");
    w.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    w.Object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    w.Object(10, body);
    auto rows = w.FileRows();
    rows[20] = {2, 10, 0};
    rows[21] = {2, 10, 1};
    rows[23] = {1, static_cast<std::uint32_t>(w.Size()), 0};
    w.XRefStream(23, rows, "/Root 1 0 R", 24);
    auto doc = OpenBytes(w.Data());
    EXPECT_EQ(StringText(doc->GetObj(20)), "twenty");
    EXPECT_EQ(StringText(doc->GetObj(21)), "twenty-one");
}

// Problem codes of object headers and keywords, one defect each.
TEST(ObjParserTest, LayoutProblemCodes)
{
    struct Case {
        int code;
        std::string text;  // the whole object, header to "endobj"
    };
    const Case cases[] = {
        {181, "3  0 obj\n(x)\nendobj\n"},
        {182, "3 0  obj\n(x)\nendobj\n"},
        {185, "3 0 obj (x)\nendobj\n"},
        {184, "3 0 obj\n(x) endobj\n"},
        {186, "3 0 obj\n(x)\nendobj "},
        {171, "3 0 obj\n<< /Length 1 >>\nstream x\nendstream\nendobj\n"},
    };
    for (const Case& c : cases) {
        PdfWriter w;
        w.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
        w.Object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
        const std::size_t off3 = w.Size();
        w.Raw(c.text + "\n");
        const std::size_t xref = w.Size();
        char line[32];
        std::string table = "xref\n0 4\n0000000000 65535 f\r\n";
        for (std::size_t off : {w.OffsetOf(1), w.OffsetOf(2), off3}) {
            std::snprintf(line, sizeof line, "%010zu 00000 n\r\n", off);
            table += line;
        }
        w.Raw(table + "trailer\n<< /Size 4 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) +
              "\n%%EOF\n");
        auto doc = OpenBytes(w.Data(), false, 1);
        doc->GetObj(3)->IsNull();
        const ErrorLog& log = doc->GetImpl()->GetErrorLog();
        ASSERT_TRUE(log.Has(c.code)) << c.code;
        EXPECT_EQ(log.Find(c.code)->objects.count(3), 1u) << c.code;
        for (int other : {171, 181, 182, 183, 184, 185, 186}) {
            if (other != c.code) {
                EXPECT_FALSE(log.Has(other)) << c.code << " " << other;
            }
        }
    }
}

TEST(ObjParserTest, HeaderThatDoesNotBeginALineIsProblem183)
{
    PdfWriter w;
    w.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    w.Object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    w.Raw("junk ");
    w.Object(3, "(x)");
    w.ClassicXRef("/Root 1 0 R");
    auto doc = OpenBytes(w.Data(), false, 1);
    EXPECT_EQ(StringText(doc->GetObj(3)), "x");
    EXPECT_TRUE(doc->GetImpl()->GetErrorLog().Has(183));
}

}  // namespace
