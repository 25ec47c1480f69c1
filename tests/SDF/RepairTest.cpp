// The whole-file repair: files whose cross-reference data cannot be read are scanned for
// object headers, streams, trailers and object streams.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>

#include "Common/Exception.h"
#include "Common/UString.h"
#include "Filters/FilterReader.h"
#include "Filters/StdFile.h"
#include "SDF/DocImpl.h"
#include "SDF/Indirect.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"
#include "Support/Bytes.h"
#include "Support/LinearFixtures.h"
#include "Support/PdfBuilder.h"

using namespace mvn;
using namespace mvn::SDF;
using namespace mvn::test;

namespace {

const std::string kHeader = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
const std::string kCatalog =
    "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
    "2 0 obj\n<< /Type /Pages /Kids [] /Count 0 >>\nendobj\n";

// Opens bytes that have no cross-reference data at all, so that the repair must run.
std::unique_ptr<SDFDoc> Repair(const std::string& body)
{
    auto doc = OpenBytes(kHeader + body);
    EXPECT_TRUE(doc->GetImpl()->WasRepaired());
    return doc;
}

TEST(RepairTest, FileWithoutStartXRefFindsEveryObject)
{
    auto doc = Repair(kCatalog +
                      "3 0 obj\n(three)\nendobj\n4 0 obj\n[4]\nendobj\n"
                      "trailer\n<< /Root 1 0 R >>\n");
    EXPECT_EQ(doc->XRefSize(), 5u);
    EXPECT_EQ(StringText(doc->GetObj(3)), "three");
    EXPECT_TRUE(doc->GetObj(4)->IsArray());
    EXPECT_TRUE(doc->GetRoot()->FindObj("Pages")->IsDict());
    // The entries were found by their headers: in use, offsets of the headers.
    const std::size_t three = (kHeader + kCatalog).size();
    EXPECT_EQ(doc->GetImpl()->FindEntry(3)->GetOffset(), three);
}

TEST(RepairTest, StartXRefPointingToGarbage)
{
    auto doc = OpenBytes(kHeader + kCatalog +
                             "3 0 obj\n(three)\nendobj\ntrailer\n<< /Root 1 0 R >>\n"
                             "startxref\n12\n%%EOF\n",
                         false, 1);
    EXPECT_TRUE(doc->GetImpl()->WasRepaired());
    EXPECT_TRUE(doc->GetImpl()->GetErrorLog().Has(11));
    EXPECT_EQ(StringText(doc->GetObj(3)), "three");
}

TEST(RepairTest, LaterDefinitionWins)
{
    auto doc = Repair(kCatalog +
                      "7 0 obj\n(old)\nendobj\n7 0 obj\n(new)\nendobj\n"
                      "trailer\n<< /Root 1 0 R >>\n");
    EXPECT_EQ(StringText(doc->GetObj(7)), "new");
}

TEST(RepairTest, StreamWithoutLengthIsMeasuredAndKept)
{
    // One end of line before "endstream" is not data, whichever it is.
    const struct {
        const char* what;
        const char* stream;
        const char* data;
    } cases[] = {{"LF", "stream\nabcdef\nendstream", "abcdef"},
                 {"CR LF", "stream\r\nabcdef\r\nendstream", "abcdef"},
                 {"CR", "stream\nabcdef\rendstream", "abcdef"},
                 {"space and LF", "stream\nabcdef \nendstream", "abcdef "},
                 {"none", "stream\nabcdefendstream", "abcdef"}};
    for (const auto& c : cases) {
        auto doc = Repair(kCatalog + "5 0 obj\n<< >>\n" + c.stream + "\nendobj\n" +
                          "trailer\n<< /Root 1 0 R >>\n");
        Indirect* e = doc->GetImpl()->FindEntry(5);
        // The stream built while scanning is the entry's target from the start.
        EXPECT_TRUE(e->IsLoaded()) << c.what;
        EXPECT_EQ(e->FindObj("Length")->GetNumber(), std::string(c.data).size()) << c.what;
        EXPECT_EQ(StreamText(e), c.data) << c.what;
    }
}

TEST(RepairTest, EndstreamInsideDataIsPassedOver)
{
    const std::string body =
        kCatalog + "5 0 obj\n<< /Length 9999 >>\nstream\nxx endstream yy\nendstream\nendobj\n" +
        "6 0 obj\n(after)\nendobj\ntrailer\n<< /Root 1 0 R >>\n";
    auto doc = Repair(body);
    EXPECT_EQ(StringText(doc->GetObj(6)), "after");
    // Its own Length is kept (it had one).
    EXPECT_EQ(doc->GetObj(5)->FindObj("Length")->GetNumber(), 9999);
}

TEST(RepairTest, BodyThatDoesNotParseIsSkipped)
{
    auto doc = Repair(kCatalog +
                      "3 0 obj\n<< /A (unbalanced ) ) >>\nendobj\n4 0 obj\n(four)\nendobj\n"
                      "trailer\n<< /Root 1 0 R >>\n");
    EXPECT_EQ(StringText(doc->GetObj(4)), "four");
    Indirect* three = doc->GetImpl()->FindEntry(3);
    ASSERT_NE(three, nullptr);
    EXPECT_TRUE(three->IsFree());
}

TEST(RepairTest, MissingFinalEndobjKeepsTheObject)
{
    auto doc = Repair("trailer\n<< /Root 1 0 R >>\n" + kCatalog + "3 0 obj\n(three)\n");
    EXPECT_TRUE(doc->GetRoot()->IsDict());
    EXPECT_EQ(StringText(doc->GetObj(3)), "three");
}

TEST(RepairTest, ObjectStreamFoundByTheScanGivesItsObjects)
{
    const std::string body = kCatalog + "10 0 obj\n" +
                             ObjStmBody({{20, "(twenty)"}, {21, "<< /Up 20 0 R >>"}}) +
                             "\nendobj\ntrailer\n<< /Root 1 0 R >>\n";
    auto doc = Repair(body);
    DocImpl* impl = doc->GetImpl();
    ASSERT_NE(impl->FindEntry(21), nullptr);
    EXPECT_EQ(impl->FindEntry(21)->GetField1(), Indirect::e_compressed);
    EXPECT_EQ(StringText(doc->GetObj(21)->FindObj("Up")), "twenty");
}

TEST(RepairTest, ObjectStreamThatCannotBeReadDoesNotEndTheScan)
{
    const std::string body = kCatalog +
                             "10 0 obj\n<< /Type /ObjStm /N 1 /First 5 /Filter /FlateDecode "
                             "/Length 6 >>\nstream\ngarbag\nendstream\nendobj\n" +
                             "11 0 obj\n(after)\nendobj\ntrailer\n<< /Root 1 0 R >>\n";
    auto doc = Repair(body);
    EXPECT_EQ(StringText(doc->GetObj(11)), "after");
}

TEST(RepairTest, TrailerRule)
{
    // A trailer with Prev, then a later one without: the later one.
    auto doc = Repair(kCatalog +
                      "trailer\n<< /Root 1 0 R /Prev 5 /Mark (first) >>\n"
                      "trailer\n<< /Root 1 0 R /Mark (second) >>\n");
    EXPECT_EQ(StringText(doc->GetTrailer()->FindObj("Mark")), "second");
    // Two with Prev: the first found stays.
    doc = Repair(kCatalog +
                 "trailer\n<< /Root 1 0 R /Prev 5 /Mark (first) >>\n"
                 "trailer\n<< /Root 1 0 R /Prev 9 /Mark (second) >>\n");
    EXPECT_EQ(StringText(doc->GetTrailer()->FindObj("Mark")), "first");
    // Once a cross-reference stream is the trailer, plain dictionaries do not replace it.
    doc = Repair(kCatalog +
                 "9 0 obj\n<< /Type /XRef /Root 1 0 R /Size 10 /W [1 1 1] /Length 0 >>\nstream\n"
                 "\nendstream\nendobj\ntrailer\n<< /Mark (plain) >>\n");
    EXPECT_TRUE(doc->GetTrailer()->IsStream());
    EXPECT_TRUE(doc->GetImpl()->HasXRefStream());
    EXPECT_TRUE(doc->GetRoot()->IsDict());
}

TEST(RepairTest, FileWithoutTrailerHasNoRoot)
{
    auto doc = Repair(kCatalog);
    EXPECT_TRUE(doc->GetTrailer()->IsDict());
    EXPECT_EQ(doc->GetTrailer()->Size(), 0u);
    try {
        doc->GetRoot();
        ADD_FAILURE();
    } catch (const Common::Exception& e) {
        EXPECT_STREQ(e.GetMessage(), "Doc root not found");
    }
}

TEST(RepairTest, HugeObjectNumberIsPassedOver)
{
    auto doc = Repair("trailer\n<< /Root 1 0 R >>\n" + kCatalog +
                      "2000000 0 obj\n(huge)\nendobj\n5 0 obj\n(kept)\nendobj\n");
    EXPECT_TRUE(doc->GetRoot()->IsDict());
    EXPECT_EQ(doc->XRefSize(), 6u);
    EXPECT_EQ(StringText(doc->GetObj(5)), "kept");
}

// Every slot of a rebuilt table gets an entry: a small file naming huge numbers (below the
// absolute bound) must not fill the table up to them. The numbers are read as absent.
TEST(RepairTest, NumbersFarBeyondTheFileLengthAreNotTakenIntoTheTable)
{
    auto doc = Repair(kCatalog + "3 0 obj\n<< /Far 500001 0 R /Near 4 0 R >>\nendobj\n" +
                      "4 0 obj\n(four)\nendobj\n500000 0 obj\n(far)\nendobj\n10 0 obj\n" +
                      ObjStmBody({{500002, "(deep)"}, {22, "<< /Far 500003 0 R /Near 4 0 R >>"}}) +
                      "\nendobj\ntrailer\n<< /Root 1 0 R /Info 500004 0 R >>\n");
    EXPECT_EQ(doc->XRefSize(), 23u);
    EXPECT_TRUE(doc->GetRoot()->IsDict());
    for (std::uint32_t n : {3u, 22u}) {
        Obj* obj = doc->GetObj(n);
        EXPECT_EQ(obj->FindObj("Far"), nullptr) << n;
        EXPECT_EQ(StringText(obj->FindObj("Near")), "four") << n;
    }
}

TEST(RepairTest, PlaceholdersOfObjectsThatNeverAppearAreFree)
{
    auto doc = Repair(kCatalog +
                      "3 0 obj\n<< /Missing 40 0 R /Here 4 0 R >>\nendobj\n"
                      "4 0 obj\n(four)\nendobj\n50 0 obj\n(fifty)\nendobj\n"
                      "trailer\n<< /Root 1 0 R /Info 41 0 R >>\n");
    DocImpl* impl = doc->GetImpl();
    ASSERT_EQ(doc->XRefSize(), 51u);
    for (std::uint32_t n : {5u, 39u, 40u, 41u, 49u}) {
        ASSERT_NE(impl->FindEntry(n), nullptr) << n;
        EXPECT_TRUE(impl->FindEntry(n)->IsFree()) << n;
    }
    EXPECT_EQ(doc->GetTrailer()->FindObj("Info"), nullptr);
    Obj* three = doc->GetObj(3);
    EXPECT_EQ(three->FindObj("Missing"), nullptr);
    EXPECT_EQ(StringText(three->FindObj("Here")), "four");
}

// Numbers that damaged data puts where references stand make no entries past the last object
// found: the table ends there, and references to such numbers read as null, wherever they
// stand (in an object held in memory, or in bytes the scan reads as objects).
TEST(RepairTest, TableEndsAtTheLastObjectFound)
{
    const std::string trailer = "trailer\n<< /Root 1 0 R >>\n";
    const struct {
        const char* what;
        std::string text;
        int far_in;  // the object that refers to 60000 and 3 (0: the trailer; -1: none)
    } cases[] = {
        {"a table row cut by a bracket",
         "xref\n0 3\n0000000000 65535 f \n00000[0015 00000 n \n0000000040 00000 n \n"
         "0000060000 00000 n \ntrailer\n<< /Size 3 >>\nstartxref\n9\n%%EOF\n" +
             trailer,
         -1},
        {"the data of a stream whose keyword is damaged",
         "5 0 obj\n<< /Length 27 >>\nstrexm\n[ 509645 1633 R 60000 0 R ]\nendstream\nendobj\n" +
             trailer,
         -1},
        {"an object of an object stream",
         "10 0 obj\n" + ObjStmBody({{9, "<< /Far 60000 0 R /Near 3 0 R >>"}}) + "\nendobj\n" +
             trailer,
         9},
        {"a stream measured by the scan",
         "5 0 obj\n<< /Far [60000 0 R] /Near 3 0 R >>\nstream\nabc\nendstream\nendobj\n" + trailer,
         5},
        {"the trailer", "trailer\n<< /Root 1 0 R /Far 60000 0 R /Near 3 0 R >>\n", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto doc = Repair(kCatalog + "3 0 obj\n(three)\nendobj\n" + c.text +
                          "12 0 obj\n(twelve)\nendobj\n");
        EXPECT_EQ(doc->XRefSize(), 13u);
        EXPECT_EQ(StringText(doc->GetObj(12)), "twelve");
        EXPECT_TRUE(doc->GetRoot()->IsDict());
        if (c.far_in >= 0) {
            Obj* obj = c.far_in == 0 ? doc->GetTrailer() : doc->GetObj(c.far_in);
            Obj* far = obj->FindObj("Far");
            EXPECT_TRUE(far == nullptr || (far->IsArray() && far->GetAt(0)->IsNull()));
            EXPECT_EQ(StringText(obj->FindObj("Near")), "three");
        }
        // A save lists the objects that are there.
        auto back = OpenBytes(SaveBytes(*doc, e_no_object_streams));
        EXPECT_FALSE(back->GetImpl()->WasRepaired());
        EXPECT_EQ(back->XRefSize(), 13u);
    }
    // A cross-reference stream is an object of the file, though no entry takes it.
    auto doc = Repair(kCatalog + "3 0 obj\n<< /Far 60000 0 R >>\nendobj\n" +
                      "20 0 obj\n<< /Type /XRef /Root 1 0 R /Size 21 /W [1 1 1] /Length 0 >>\n"
                      "stream\n\nendstream\nendobj\n");
    EXPECT_EQ(doc->XRefSize(), 21u);
    EXPECT_TRUE(doc->GetImpl()->FindEntry(20)->IsFree());
}

// A repair while objects are in use keeps every entry the table had.
TEST(RepairTest, TableOfARepairWhileObjectsAreInUseKeepsItsEntries)
{
    PdfBuilder b;
    b.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Obj(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    b.Obj(3, "<< /Far 60000 0 R >>");
    b.BadOffset(6, 0);
    b.Raw("6 0 obj\n(six)\nendobj\n");
    auto doc = OpenBytes(b.Build());
    ASSERT_FALSE(doc->GetImpl()->WasRepaired());
    ASSERT_EQ(doc->XRefSize(), 7u);
    Obj* three = doc->GetObj(3);
    EXPECT_EQ(StringText(doc->GetObj(6)), "six");
    EXPECT_TRUE(doc->GetImpl()->WasRepaired());
    EXPECT_EQ(doc->XRefSize(), 7u);
    EXPECT_EQ(three->FindObj("Far"), nullptr);
}

TEST(RepairTest, ReferencesToEntryZeroAreNull)
{
    auto doc =
        Repair(kCatalog + "3 0 obj\n[0 0 R]\nendobj\ntrailer\n<< /Root 1 0 R /Info 0 0 R >>\n");
    EXPECT_EQ(doc->GetTrailer()->FindObj("Info"), nullptr);
    EXPECT_TRUE(doc->GetObj(3)->GetAt(0)->IsNull());
}

TEST(RepairTest, UnparsableBytesBetweenObjectsDoNotEndTheScan)
{
    auto doc = Repair(kCatalog +
                      ") ) <4G> <<1 2>>\n3 0 obj\n(three)\nendobj\n"
                      "trailer\n<< /Root 1 0 R >>\n");
    EXPECT_EQ(StringText(doc->GetObj(3)), "three");
}

TEST(RepairTest, FileWithoutHeaderCannotBeRepaired)
{
    try {
        OpenBytes(kCatalog + "trailer\n<< /Root 1 0 R >>\n");
        ADD_FAILURE();
    } catch (const Common::Exception& e) {
        EXPECT_STREQ(e.GetMessage(), "Header not found");
    }
}

// Nothing that cannot be read ends the scan: the objects after it are found.
TEST(RepairTest, ScanGoesOnToTheEnd)
{
    const struct {
        const char* what;
        std::string before;  // what comes before object 4
    } cases[] = {
        {"object without endobj", "3 0 obj\n<< /A 1 >>\n"},
        {"object without endobj, stream", "3 0 obj\n<< >>\nstream\nabc\nendstream\n"},
        {"object without body", "3 0 obj\n"},
        {"endobj without body", "3 0 obj\nendobj\n"},
        {"stray keyword in a body", "3 0 obj\n<< /A 1 >> junk\nendobj\n"},
        {"stream without dictionary", "3 0 obj\n[1 2]\nstream\nxyz\nendstream\nendobj\n"},
        {"stream without end", "3 0 obj\n<< >>\nstream\nxyz\nendobj\n"},
        {"stream without end, binary data", "3 0 obj\n<< /Length 6 >>\nstream\n\x01)(\xff>>\n"},
        {"reference as body", "3 0 obj\n1 0 R\nendobj\n"},
        {"startxref without offset", "startxref\n%%EOF\n"},
        {"startxref before a keyword", "startxref\n100\n%%EOF\nnonsense\n"},
        {"startxref before a table", "startxref\n100\n%%EOF\nxref\n0 1\n0000000000 65535 f \n"},
        {"table without trailer", "xref\n0 2\n0000000000 65535 f \n0000000009 00000 n \n"},
        {"reference without number in a trailer", "trailer\n<< /Info R >>\n"},
        {"huge number in a header", "2000000 0 obj\n(huge)\nendobj\n"},
        {"huge number in a stream's header",
         "2000000 0 obj\n<< >>\nstream\n(\n4 0 obj\n(x)\nendstream\nendobj\n"},
    };
    for (const auto& c : cases) {
        auto doc = Repair("trailer\n<< /Root 1 0 R >>\n" + kCatalog + c.before +
                          "4 0 obj\n(four)\nendobj\n");
        EXPECT_TRUE(doc->GetRoot()->IsDict()) << c.what;
        ASSERT_NE(doc->GetImpl()->FindEntry(4), nullptr) << c.what;
        EXPECT_EQ(StringText(doc->GetObj(4)), "four") << c.what;
    }
}

TEST(RepairTest, ObjectWithoutEndobjEndsWhereTheNextBegins)
{
    // The catalog lacks its "endobj": it is found, and so is everything after it.
    auto doc = Repair(
        "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\n"
        "2 0 obj\n<< /Type /Pages /Kids [] /Count 0 >>\nendobj\n"
        "3 0 obj\n<< /Length 3 >>\nstream\nabc\nendstream\n"
        "4 0 obj\n<< >>\nstream\ndef\r\nendstream\n5 0 obj (five) trailer\n<< /Root 1 0 R >>\n");
    EXPECT_STREQ(doc->GetRoot()->FindObj("Type")->GetName(), "Catalog");
    EXPECT_TRUE(doc->GetRoot()->FindObj("Pages")->IsDict());
    EXPECT_EQ(StreamText(doc->GetObj(3)), "abc");
    EXPECT_EQ(StreamText(doc->GetObj(4)), "def");
    EXPECT_EQ(StringText(doc->GetObj(5)), "five");
    EXPECT_EQ(doc->GetImpl()->FindEntry(2)->GetOffset(),
              kHeader.size() + std::string("1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\n").size());
}

TEST(RepairTest, SectionsAfterAStartXRefWithoutObjectHeaderAreFound)
{
    // The update after the first "%%EOF" begins with its table (no new objects), or after a
    // "startxref" without offset; its trailer, without Prev, becomes the trailer.
    for (const std::string update :
         {"startxref\n9\n%%EOF\nxref\n0 1\n0000000000 65535 f \ntrailer\n"
          "<< /Root 1 0 R /Mark (newest) >>\n",
          "startxref\n%%EOF\n3 0 obj\n(new)\nendobj\ntrailer\n<< /Root 1 0 R /Mark (newest) "
          ">>\n"}) {
        auto doc = Repair(
            kCatalog + "3 0 obj\n(old)\nendobj\ntrailer\n<< /Root 1 0 R /Mark (old) >>\n" + update);
        EXPECT_EQ(StringText(doc->GetTrailer()->FindObj("Mark")), "newest");
    }
}

TEST(RepairTest, ObjectsFoundAfterStartXRefOfAnUpdate)
{
    // An incremental update appended after the first "startxref": its objects are found.
    auto doc = Repair(kCatalog +
                      "3 0 obj\n(old)\nendobj\ntrailer\n<< /Root 1 0 R >>\nstartxref\n7\n"
                      "%%EOF\n3 0 obj\n(new)\nendobj\n");
    EXPECT_EQ(StringText(doc->GetObj(3)), "new");
}

// What the trailer a repair takes lacks, other trailers of the file may name: the Root and
// Info, and the Encrypt dictionary and file identifier without which nothing encrypted reads.
// (The Encrypt dictionaries here are marks, no security handler takes them.)
TEST(RepairTest, TrailerTakenGetsWhatOtherTrailersName)
{
    const std::string rows = "xref\n0 1\n0000000000 65535 f \n";
    const struct {
        const char* what;
        std::string sections;
        const char* encrypt;  // its Mark, or empty for none
        const char* id;       // the first file identifier, or empty for none
        bool info;
    } cases[] = {
        {"a linearized file's first-page trailer",
         rows +
             "trailer\n<< /Size 5 /Root 1 0 R /Info 3 0 R /Encrypt << /Mark (first) >> /ID "
             "[<aa><aa>] /Prev 900 >>\nstartxref\n0\n%%EOF\n3 0 obj\n<< >>\nendobj\n" +
             rows + "trailer\n<< /Size 5 /ID [<bb><bb>] >>\nstartxref\n9\n%%EOF\n",
         "first", "aa", true},
        {"a trailer that lost its keyword",
         "3 0 obj\n<< >>\nendobj\n" + rows +
             "<< /Size 5 /Root 1 0 R /Info 3 0 R /Encrypt << /Mark (lost) >> /ID [<cc><cc>] "
             ">>\nstartxref\n9\n%%EOF\n",
         "lost", "cc", true},
        {"a trailer that lost its keyword and its table",
         "<< /Size 5 /Root 1 0 R /Encrypt << /Mark (bare) >> /ID [<cc><cc>] >>\nstartxref\n9\n"
         "%%EOF\n",
         "bare", "cc", false},
        {"an update's trailer, which names an older section",
         "trailer\n<< /Size 5 /Root 1 0 R /ID [<aa><aa>] >>\n" + rows +
             "trailer\n<< /Size 5 /Root 1 0 R /Encrypt << /Mark (update) >> /ID [<dd><dd>] "
             "/Prev 9 >>\n",
         "update", "dd", false},
        {"the later of two, one without identifier: the taken trailer's stays",
         "trailer\n<< /Prev 9 /Encrypt << /Mark (older) >> /ID [<aa><aa>] >>\n"
         "trailer\n<< /Prev 9 /Encrypt << /Mark (newer) >> >>\n"
         "trailer\n<< /Size 5 /Root 1 0 R /ID [<ee><ee>] >>\n",
         "newer", "ee", false},
        {"a trailer with its own Encrypt keeps it, and gets an identifier",
         "trailer\n<< /Prev 9 /Encrypt << /Mark (other) >> /ID [<aa><aa>] >>\n"
         "trailer\n<< /Size 5 /Root 1 0 R /Encrypt << /Mark (own) >> >>\n",
         "own", "aa", false},
        {"no trailer names one", "trailer\n<< /Size 5 /Root 1 0 R >>\n", "", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto doc = Repair(kCatalog + c.sections);
        Obj* trailer = doc->GetTrailer();
        EXPECT_TRUE(doc->GetRoot()->FindObj("Pages")->IsDict());
        EXPECT_EQ(trailer->FindObj("Info") != nullptr, c.info);
        Obj* encrypt = trailer->FindObj("Encrypt");
        EXPECT_EQ(encrypt ? StringText(encrypt->FindObj("Mark")) : "", c.encrypt);
        Obj* id = trailer->FindObj("ID");
        EXPECT_EQ(id ? ToHex(id->GetAt(0)->GetBuffer(), id->GetAt(0)->Size()) : "", c.id);
    }
}

// Encrypted files made by qpdf of each kind of encryption read here, damaged so that the
// repair must find their Encrypt dictionary in a trailer it does not take, in a dictionary that
// lost its keyword, or in a cross-reference stream after the object streams it decrypts.
namespace encrypted {

const char kText[] = "BT /F1 24 Tf 72 700 Td (Secret page) Tj ET";
const char kXmp[] = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><dc>Secret metadata</dc></x:xmpmeta>";

std::string Source()
{
    PdfWriter w("%PDF-1.6\n%\xE2\xE3\xCF\xD3\n");
    w.Object(1, "<< /Type /Catalog /Pages 2 0 R /Metadata 6 0 R >>");
    w.Object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    w.Object(3,
             "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 "
             "R >> >> /Contents 4 0 R >>");
    w.Stream(4, "", kText);
    w.Object(5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    w.Stream(6, " /Type /Metadata /Subtype /XML", kXmp);
    w.Object(7, "<< /Title (Secret title) >>");
    w.ClassicXRef("/Root 1 0 R /Info 7 0 R");
    return w.Data();
}

// The number after the last "startxref" moved on by `by`.
std::string MoveStartXRef(std::string file, int by)
{
    const std::size_t at = file.rfind("startxref");
    std::size_t digits = file.find_first_of("0123456789", at);
    std::size_t end = file.find_first_not_of("0123456789", digits);
    const long offset = std::stol(file.substr(digits, end - digits));
    return file.replace(digits, end - digits, std::to_string(offset + by));
}

std::string WithoutTrailerKeyword(std::string file)
{
    for (std::size_t at; (at = file.find("trailer")) != std::string::npos;) file.erase(at, 7);
    return file;
}

// Reads the document's text, title and metadata, with `password` when one is needed. The
// catalog is looked for first, as the document layer does on opening (before any password).
void ExpectReadable(SDFDoc& doc, const std::string& password)
{
    doc.GetImpl()->RecoverRoot();
    if (!password.empty()) {
        EXPECT_EQ(doc.GetImpl()->GetCryptHandler(), nullptr);
        ASSERT_TRUE(doc.InitStdSecurityHandler(password.c_str()));
    }
    ASSERT_NE(doc.GetImpl()->GetCryptHandler(), nullptr);
    Obj* root = doc.GetRoot();
    Obj* page = root->FindObj("Pages")->FindObj("Kids")->GetAt(0);
    EXPECT_EQ(StreamText(page->FindObj("Contents")), kText);
    EXPECT_EQ(StreamText(root->FindObj("Metadata")), kXmp);
    EXPECT_EQ(StringText(doc.GetTrailer()->FindObj("Info")->FindObj("Title")), "Secret title");
}

}  // namespace encrypted

TEST(RepairTest, EncryptedFilesReadWhereverTheirEncryptStands)
{
    using namespace encrypted;
    if (!HaveQpdf()) GTEST_SKIP() << "qpdf is not installed";
    const struct {
        const char* what;
        const char* options;
    } kinds[] = {
        {"RC4 40", "40"},
        {"RC4 128", "128 --use-aes=n"},
        {"RC4 128, crypt filters", "128 --use-aes=n --force-V4"},
        {"AES-128", "128 --use-aes=y"},
        {"AES-128, metadata clear", "128 --use-aes=y --cleartext-metadata"},
    };
    const struct {
        const char* what;
        const char* options;
    } layouts[] = {
        {"linearized", "--linearize"},
        {"object streams", "--object-streams=generate"},
        {"classic table", "--object-streams=disable"},
    };
    const struct {
        const char* what;
        std::string (*damage)(const std::string&);
    } damages[] = {
        {"last startxref 7 on", [](const std::string& f) { return MoveStartXRef(f, 7); }},
        {"1024 bytes before the header",
         [](const std::string& f) { return std::string(1023, 'x') + "\n" + f; }},
        {"keyword trailer lost", [](const std::string& f) { return WithoutTrailerKeyword(f); }},
    };
    for (const auto& kind : kinds) {
        for (const std::string password : {"", "view"}) {
            for (const auto& layout : layouts) {
                const std::string file = QpdfOutput(
                    Source(), "--allow-weak-crypto " + std::string(layout.options) +
                                  " --encrypt \"" + password + "\" owner " + kind.options + " --");
                ASSERT_FALSE(file.empty()) << kind.what << ", " << layout.what;
                for (const auto& damage : damages) {
                    const std::string damaged = damage.damage(file);
                    if (damaged == file) continue;
                    SCOPED_TRACE(std::string(kind.what) + ", user password \"" + password + "\", " +
                                 layout.what + ", " + damage.what);
                    auto doc = OpenBytes(damaged);
                    ExpectReadable(*doc, password);
                    // A full save writes the document encrypted as it was; qpdf reads the
                    // one with a classic table so too.
                    for (std::uint32_t flags : {std::uint32_t(e_no_object_streams), 0u}) {
                        const std::string saved = SaveBytes(*doc, flags);
                        auto back = OpenBytes(saved);
                        EXPECT_FALSE(back->GetImpl()->WasRepaired()) << flags;
                        ASSERT_NE(back->GetTrailer()->FindObj("Encrypt"), nullptr) << flags;
                        ExpectReadable(*back, password);
                        if (flags != e_no_object_streams || !password.empty()) continue;
                        const std::string check = QpdfShow(saved, "--check");
                        EXPECT_NE(check.find("No syntax or stream encoding errors"),
                                  std::string::npos)
                            << check;
                        EXPECT_EQ(check.find("not encrypted"), std::string::npos) << check;
                    }
                }
            }
        }
    }
}

// An unclosed string, array or dictionary, in bytes between two objects or at the end of an
// object cut short, runs on into the objects after it: a line that begins an object ends it,
// as "endobj" would, and the next object is found there.
TEST(RepairTest, ObjectAfterAnUnclosedDelimiterIsFound)
{
    const std::string red = "1 0 0 rg 100 100 200 200 re f";
    const std::string blue = "0 0 1 rg 300 300 200 200 re f";
    auto stream = [](int num, const std::string& data) {
        return std::to_string(num) + " 0 obj\n<< /Length " + std::to_string(data.size()) +
               " >>\nstream\n" + data + "\nendstream\nendobj\n";
    };
    const std::string page =
        "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
        "2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n"
        "3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents [4 0 R 6 0 R] "
        ">>\nendobj\n" +
        stream(4, red);
    const std::string tail = stream(6, blue) + "7 0 obj\n(seven)\nendobj\n" +
                             "xref\n0 1\n0000000000 65535 f \ntrailer\n<< /Size 8 /Root 1 0 R "
                             ">>\nstartxref\n99999\n%%EOF\n";
    for (const char* open : {"(abc", "<abc", "[1 2", "<< /A 1", "<< /A [1 2", "<< /A (abc"}) {
        const struct {
            const char* what;
            std::string before_six;
            bool five;  // object 5 is found (a body that cannot be read is not)
        } cases[] = {
            {"junk between two objects",
             "5 0 obj\n(five)\nendobj\n%junk\n" + std::string(open) + "\n", true},
            {"an object cut short", "5 0 obj\n" + std::string(open) + "\n", false},
            {"an object cut short after its body", "5 0 obj\n(five)\n" + std::string(open) + "\n",
             false},
            {"a table cut short", "xref\n0 1\n" + std::string(open) + "\n", false},
            {"a trailer cut short", "trailer\n<< /Size 8 /A " + std::string(open) + "\n", false},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + ": " + open);
            const std::string file = kHeader + page + c.before_six + tail;
            auto doc = OpenBytes(file);
            EXPECT_TRUE(doc->GetImpl()->WasRepaired());
            if (!doc->GetObj(6)->IsStream()) {
                ADD_FAILURE() << "object 6 is lost";
                continue;
            }
            EXPECT_EQ(StreamText(doc->GetObj(6)), blue);
            EXPECT_EQ(StreamText(doc->GetObj(4)), red);
            EXPECT_EQ(StringText(doc->GetObj(7)), "seven");
            if (c.five) {
                EXPECT_EQ(StringText(doc->GetObj(5)), "five");
            }
            Obj* contents =
                doc->GetRoot()->FindObj("Pages")->FindObj("Kids")->GetAt(0)->FindObj("Contents");
            EXPECT_TRUE(contents->GetAt(1)->IsStream());
            // Every save writes it.
            for (std::uint32_t flags : {0u, std::uint32_t(e_no_object_streams)}) {
                auto back = OpenBytes(SaveBytes(*doc, flags));
                EXPECT_FALSE(back->GetImpl()->WasRepaired());
                EXPECT_EQ(StreamText(back->GetObj(6)), blue) << flags;
            }
        }
    }
}

// Objects cut short one after another, each by an unclosed string, array or dictionary, are
// each read once: a read that begins where an earlier one ran on ends at the next line that
// begins an object, so that the scan does not read the rest of the file again for each of them
// (4 to 11 s for a megabyte of 3000 such objects, against a fifth of a second).
TEST(RepairTest, ObjectsCutShortOneAfterAnotherAreReadOnce)
{
    const std::string padding(300, 'x');
    for (const char* open : {"(abc ", "[1 2 ", "<< /A (abc ", "<< /A [1 "}) {
        SCOPED_TRACE(open);
        std::string file = kHeader;
        for (int n = 10; n < 3010; ++n) {
            file += std::to_string(n) + " 0 obj\n" + open + padding + "\n";
        }
        file +=
            "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
            "2 0 obj\n<< /Type /Pages /Kids [] /Count 0 >>\nendobj\n"
            "3 0 obj\n(three)\nendobj\n"
            "trailer\n<< /Size 3010 /Root 1 0 R >>\nstartxref\n9\n%%EOF\n";
        const auto start = std::chrono::steady_clock::now();
        auto doc = OpenBytes(file);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_LT(seconds, 3.0);
        EXPECT_TRUE(doc->GetImpl()->WasRepaired());
        EXPECT_TRUE(doc->GetRoot()->FindObj("Pages")->IsDict());
        EXPECT_EQ(StringText(doc->GetObj(3)), "three");
    }
}

// The rule is the repair's: a well-formed string that holds such a line is read whole, with
// the cross-reference data intact and in a repair.
TEST(RepairTest, StringHoldingAnObjectLineIsReadWhole)
{
    const std::string text = "a\n6 0 obj\n(b)";
    PdfWriter w("%PDF-1.4\n");
    w.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    w.Object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    w.Object(5, "(" + text + ")");
    w.Object(6, "(six)");
    w.ClassicXRef("/Root 1 0 R");
    for (int by : {0, 3}) {
        SCOPED_TRACE(by);
        auto doc = OpenBytes(encrypted::MoveStartXRef(w.Data(), by));
        EXPECT_EQ(doc->GetImpl()->WasRepaired(), by != 0);
        EXPECT_EQ(StringText(doc->GetObj(5)), text);
        EXPECT_EQ(StringText(doc->GetObj(6)), "six");
    }
}

// Definitions of one object as a repair meets them: where the object stands decides whether
// the scan leaves it in memory (a measured stream, the objects of an object stream) or only
// notes where it is.
enum class Kind { e_plain, e_stream, e_measured_stream, e_in_object_stream };

const char* KindName(Kind kind)
{
    switch (kind) {
    case Kind::e_plain: return "plain object";
    case Kind::e_stream: return "stream";
    case Kind::e_measured_stream: return "stream without Length";
    case Kind::e_in_object_stream: return "object in an object stream";
    }
    return "";
}

// Object 7 of that kind, /V `value` (a stream's data is the value too); an object stream takes
// the number `stm`.
std::string Define(Kind kind, const std::string& value, int stm)
{
    const std::string dict = "/Type /Field /V (" + value + ")";
    switch (kind) {
    case Kind::e_plain: return "7 0 obj\n<< " + dict + " >>\nendobj\n";
    case Kind::e_stream:
        return "7 0 obj\n<< " + dict + " /Length " + std::to_string(value.size()) +
               " >>\nstream\n" + value + "\nendstream\nendobj\n";
    case Kind::e_measured_stream:
        return "7 0 obj\n<< " + dict + " >>\nstream\n" + value + "\nendstream\nendobj\n";
    case Kind::e_in_object_stream:
        return std::to_string(stm) + " 0 obj\n" +
               ObjStmBody({{7, "<< " + dict + " >>"}, {8, "(" + value + " 8)"}}) + "\nendobj\n";
    }
    return "";
}

// Object 7 as it reads in `doc`: its /V, and the data when it is a stream.
std::string Value(SDFDoc& doc)
{
    Obj* obj = doc.GetObj(7);
    std::string text = StringText(obj->FindObj("V"));
    if (obj->IsStream()) {
        text += ' ';
        text += StreamText(obj);
    }
    return text;
}

// A file whose first section defines object 7 one way and whose update redefines it another,
// and whose last startxref is wrong: the repair reads it.
struct Redefinition {
    Kind earlier;
    Kind later;
    // The update's object stream takes the number of the first section's.
    bool same_object_stream;

    std::string Name() const
    {
        return std::string(KindName(earlier)) + " then " + KindName(later) +
               (same_object_stream ? " of the same number" : "");
    }
    std::string File() const
    {
        return "%PDF-1.5\n%\xE2\xE3\xCF\xD3\n"
               "1 0 obj\n<< /Type /Catalog /Pages 2 0 R /Field 7 0 R /Other 8 0 R >>\nendobj\n"
               "2 0 obj\n<< /Type /Pages /Kids [] /Count 0 >>\nendobj\n" +
               Define(earlier, "old", 10) + "trailer\n<< /Root 1 0 R /Size 12 >>\n" +
               Define(later, "new", same_object_stream ? 10 : 11) +
               "trailer\n<< /Root 1 0 R /Size 12 /Prev 9 >>\nstartxref\n9999\n%%EOF\n";
    }
    // What object 7 reads after the repair.
    std::string Want() const
    {
        return later == Kind::e_stream || later == Kind::e_measured_stream ? "new new" : "new";
    }
};

std::vector<Redefinition> EveryRedefinition()
{
    const Kind kinds[] = {Kind::e_plain, Kind::e_stream, Kind::e_measured_stream,
                          Kind::e_in_object_stream};
    std::vector<Redefinition> cases;
    for (Kind earlier : kinds) {
        for (Kind later : kinds) {
            cases.push_back({earlier, later, false});
        }
    }
    cases.push_back({Kind::e_in_object_stream, Kind::e_in_object_stream, true});
    return cases;
}

UString U(const std::filesystem::path& path)
{
    return UString(path.string(), UString::e_utf8_bytes);
}

TEST(RepairTest, LaterDefinitionWinsWhereverEitherStands)
{
    for (const Redefinition& c : EveryRedefinition()) {
        SCOPED_TRACE(c.Name());
        auto doc = OpenBytes(c.File());
        ASSERT_TRUE(doc->GetImpl()->WasRepaired());
        EXPECT_EQ(Value(*doc), c.Want());
        // Object 8 is only in the object streams: the later one's when both hold it.
        if (c.later == Kind::e_in_object_stream) {
            EXPECT_EQ(StringText(doc->GetObj(8)), "new 8");
        } else if (c.earlier == Kind::e_in_object_stream) {
            EXPECT_EQ(StringText(doc->GetObj(8)), "old 8");
        }
    }
}

// What a repair found is what every save of the repaired document writes: an update of the
// file and a full save read without a repair, with the later definition.
TEST(RepairTest, SavesOfARepairedFileWriteTheLaterDefinition)
{
    const ScratchDir dir("mvn-repair-save");
    const struct {
        const char* name;
        std::uint32_t flags;
    } ways[] = {
        {"full", 0},
        {"full, classic", e_no_object_streams},
        {"full, drop unreferenced", e_drop_unreferenced},
        {"update", e_append_update},
        {"update, classic", e_append_update | e_no_object_streams},
    };
    const bool qpdf = HaveQpdf();
    for (const Redefinition& c : EveryRedefinition()) {
        for (const auto& way : ways) {
            SCOPED_TRACE(c.Name() + ", " + way.name);
            const auto in = dir.Path() / "in.pdf";
            std::ofstream(in, std::ios::binary | std::ios::trunc) << c.File();
            const bool update = (way.flags & e_append_update) != 0;
            const auto out = update ? in : dir.Path() / "out.pdf";
            {
                SDFDoc doc(new Filters::StdFile(U(in)));
                ASSERT_TRUE(doc.GetImpl()->WasRepaired());
                doc.GetRoot()->SetChanged(true);
                doc.Save(U(out), way.flags, nullptr, "%PDF-1.5");
            }
            SDFDoc back(new Filters::StdFile(U(out)));
            EXPECT_FALSE(back.GetImpl()->WasRepaired());
            EXPECT_EQ(Value(back), c.Want());
            if (qpdf && update) {
                // Other readers take the update's section as it is.
                const std::string shown = QpdfShow(ReadFile(out), "--show-object=7");
                EXPECT_NE(shown.find("/V (new)"), std::string::npos) << shown;
                EXPECT_EQ(shown.find("WARNING"), std::string::npos) << shown;
            }
        }
    }
}

}  // namespace
