// Reading the cross-reference chain: classic tables, cross-reference streams, hybrid files,
// incremental updates, the header and startxref searches, and the bounds on sizes from files.

#include <gtest/gtest.h>

#include <string>

#include "SDF/DocImpl.h"
#include "SDF/Indirect.h"
#include "SDF/Obj.h"
#include "Support/PdfBuilder.h"

using namespace mvn::SDF;
using namespace mvn::test;

namespace {

// A catalog, a page tree with one page, and an Info dictionary.
PdfWriter BasicObjects(const std::string& header = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n")
{
    PdfWriter w(header);
    w.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    w.Object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    w.Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>");
    // Tests read this title back to tell that object 4 was found, and which version of it.
    w.Object(4, "<< /Title (Basic) >>");
    return w;
}

// Follows the trailer to Info and then to Title, loading Info on the way if it is not loaded yet.
// A missing Info or Title gives an empty string; the trailer itself must exist. The bytes are
// copied by length, without any text conversion.
std::string TitleOf(SDFDoc& doc)
{
    Obj* info = doc.GetTrailer()->FindObj("Info");
    if (!info) {
        return "";
    }
    Obj* title = info->FindObj("Title");
    return title ? std::string(reinterpret_cast<const char*>(title->GetBuffer()), title->Size())
                 : "";
}

TEST(XRefParserTest, ClassicTableOpensLazily)
{
    PdfWriter w = BasicObjects();
    w.ClassicXRef("/Root 1 0 R /Info 4 0 R");
    auto doc = OpenBytes(w.Data());
    DocImpl* impl = doc->GetImpl();
    EXPECT_FALSE(impl->WasRepaired());
    EXPECT_EQ(impl->GetHeader(), "%PDF-1.4");
    EXPECT_EQ(impl->GetFirstObjNum(), 1u);
    // Objects 1 to 4 and the free entry 0 make five.
    ASSERT_EQ(doc->XRefSize(), 5u);
    // Info is not needed to open; it is loaded when asked for.
    EXPECT_FALSE(impl->FindEntry(4)->IsLoaded());
    EXPECT_EQ(TitleOf(*doc), "Basic");
    EXPECT_TRUE(impl->FindEntry(4)->IsLoaded());
    // Entry 0 heads the list of free objects in a classic table, with generation 65535.
    Obj* e0 = doc->GetObj(0);
    EXPECT_TRUE(e0->IsFree());
    EXPECT_EQ(e0->GetGenNum(), 65535);
    EXPECT_EQ(doc->GetRoot()->FindObj("Type")->GetName(), std::string("Catalog"));
    // The subsection line "0 5" is part of the search, so the match is the table itself and not
    // the end of the word startxref.
    EXPECT_EQ(impl->GetLastXRefOffset(), w.Data().find("xref\n0 5"));
}

TEST(XRefParserTest, JunkBeforeHeaderShiftsEveryOffset)
{
    PdfWriter w = BasicObjects();
    w.ClassicXRef("/Root 1 0 R /Info 4 0 R");
    const std::string junk(300, 'j');
    auto doc = OpenBytes(junk + w.Data(), false, 1);
    DocImpl* impl = doc->GetImpl();
    EXPECT_FALSE(impl->WasRepaired());
    // The offsets in the file count from the header, so one written as n must be stored as n +
    // 300.
    EXPECT_EQ(impl->FindEntry(1)->GetOffset(), w.OffsetOf(1) + 300);
    EXPECT_EQ(TitleOf(*doc), "Basic");
    EXPECT_TRUE(impl->GetErrorLog().Has(121));
}

// A header without a minor version is a header: offsets count from it, and a file without
// cross-reference data is repaired.
TEST(XRefParserTest, HeaderWithMajorVersionOnly)
{
    // The first and third headers have a dot but no minor digit; the second has no dot either and
    // ends in CR LF.
    for (const std::string header : {"%PDF-1.\n", "%PDF-1\r\n", "%PDF-2.\n%\xE2\xE3\xCF\xD3\n"}) {
        PdfWriter w = BasicObjects(header);
        w.ClassicXRef("/Root 1 0 R /Info 4 0 R");
        // Four bytes in front make every written offset 4 too small unless the short header is
        // recognised and the offsets are counted from it.
        auto doc = OpenBytes("junk" + w.Data());
        EXPECT_FALSE(doc->GetImpl()->WasRepaired()) << header;
        // The header is reported without its line end: "%PDF-1\r\n" gives "%PDF-1".
        EXPECT_EQ(doc->GetImpl()->GetHeader(), header.substr(0, header.find_first_of("\r\n")));
        EXPECT_EQ(TitleOf(*doc), "Basic") << header;

        PdfWriter damaged = BasicObjects(header);
        // There is neither a table nor a startxref here, so the objects must be found by going
        // through the file; the bare trailer supplies Root and Info.
        damaged.Raw("trailer\n<< /Root 1 0 R /Info 4 0 R >>\n");
        auto repaired = OpenBytes(damaged.Data());
        EXPECT_TRUE(repaired->GetImpl()->WasRepaired()) << header;
        EXPECT_EQ(TitleOf(*repaired), "Basic") << header;
    }
}

TEST(XRefParserTest, FileWithoutHeaderReadsOffsetsAsWritten)
{
    PdfWriter w = BasicObjects("");
    w.ClassicXRef("/Root 1 0 R /Info 4 0 R");
    auto doc = OpenBytes(w.Data(), false, 1);
    EXPECT_FALSE(doc->GetImpl()->WasRepaired());
    EXPECT_EQ(TitleOf(*doc), "Basic");
    // The same code 121 is recorded for junk before the header and for no header at all.
    EXPECT_TRUE(doc->GetImpl()->GetErrorLog().Has(121));
}

TEST(XRefParserTest, StartXRefTooFarFromTheEndRepairs)
{
    PdfWriter w = BasicObjects();
    w.ClassicXRef("/Root 1 0 R /Info 4 0 R");
    // The tail adds 1 + 1100 + 1 = 1102 bytes after %%EOF. It is a PDF comment and the table
    // before it is intact, so the distance of startxref from the end is the one reason for the
    // repair.
    const std::string tail = "%" + std::string(1100, 'x') + "\n";
    auto doc = OpenBytes(w.Data() + tail, false, 1);
    EXPECT_TRUE(doc->GetImpl()->WasRepaired());
    EXPECT_TRUE(doc->GetImpl()->GetErrorLog().Has(11));
    EXPECT_EQ(TitleOf(*doc), "Basic");
}

TEST(XRefParserTest, NewestRevisionWins)
{
    PdfWriter w = BasicObjects();
    const std::size_t first_xref = w.ClassicXRef("/Root 1 0 R /Info 4 0 R");
    // An incremental update that replaces object 4 and frees object 3's generation 0.
    const std::size_t off4 = w.Size();
    w.Raw("4 0 obj\n<< /Title (Updated) >>\nendobj\n");
    const std::size_t xref2 = w.Size();
    char line[32];
    // A classic entry is exactly 20 bytes: ten digits, a space, five digits, a space, the letter
    // and a two-byte line end.
    std::snprintf(line, sizeof line, "%010zu 00000 n\r\n", off4);
    // The new table has two subsections, "0 1" for entry 0 and "4 1" for object 4. It does not
    // list objects 1 to 3, which therefore have to come from the older table through Prev.
    w.Raw("xref\n0 1\n0000000000 65535 f\r\n4 1\n" + std::string(line) +
          "trailer\n<< /Size 5 /Root 1 0 R /Info 4 0 R /Prev " + std::to_string(first_xref) +
          " >>\nstartxref\n" + std::to_string(xref2) + "\n%%EOF\n");
    auto doc = OpenBytes(w.Data());
    EXPECT_FALSE(doc->GetImpl()->WasRepaired());
    // Both tables list object 4. The newer one is read first, and following Prev must not put the
    // older offset back.
    EXPECT_EQ(doc->GetImpl()->FindEntry(4)->GetOffset(), off4);
    EXPECT_EQ(TitleOf(*doc), "Updated");
    // Objects only the older section lists are still found.
    EXPECT_TRUE(doc->GetObj(3)->IsDict());
}

TEST(XRefParserTest, TrailerReferencePastEverySectionIsFreePlaceholder)
{
    PdfWriter w = BasicObjects();
    w.ClassicXRef("/Root 1 0 R /Info 999 0 R");
    auto doc = OpenBytes(w.Data());
    DocImpl* impl = doc->GetImpl();
    EXPECT_FALSE(impl->WasRepaired());
    // The table ends at object 4, yet the reference in the trailer leaves an entry for 999. It is
    // free and has no offset, so looking it up gives a placeholder and not a null pointer.
    Indirect* e = impl->FindEntry(999);
    ASSERT_NE(e, nullptr);
    EXPECT_TRUE(e->IsFree());
    EXPECT_EQ(e->GetOffset(), DocImpl::kNoOffset);
    // A reference to a free object reads as a missing key, so callers need one null check for both
    // cases.
    EXPECT_EQ(doc->GetTrailer()->FindObj("Info"), nullptr);
}

TEST(XRefParserTest, EntryZeroOnlySubsection)
{
    // The header line is 9 bytes long, so the table starts at offset 9, the number after
    // startxref.
    const std::string file =
        "%PDF-1.4\nxref\n0 1\n0000000000 65535 f\r\ntrailer\n<< /Size 1 >>\nstartxref\n9\n%%EOF\n";
    auto doc = OpenBytes(file);
    // Without a catalog the document is repaired, which finds the same table.
    ASSERT_EQ(doc->XRefSize(), 1u);
    Obj* e0 = doc->GetObj(0);
    EXPECT_TRUE(e0->IsFree());
    EXPECT_EQ(e0->GetGenNum(), 65535);
    EXPECT_TRUE(e0->IsDict());
    // Entry 0 is free and still has content: the dictionary of the trailer, whose Size is 1.
    EXPECT_EQ(e0->FindObj("Size")->GetNumber(), 1);
}

TEST(XRefParserTest, XRefStreamWithoutIndexCoversZeroToSize)
{
    PdfWriter w = BasicObjects("%PDF-1.5\n%\xE2\xE3\xCF\xD3\n");
    auto rows = w.FileRows();
    // The cross-reference stream lists itself as object 5. Its offset is the size of the file so
    // far, so this row must be made before XRefStream appends anything.
    rows[5] = {1, static_cast<std::uint32_t>(w.Size()), 0};
    w.XRefStream(5, rows, "/Root 1 0 R /Info 4 0 R", 6);
    auto doc = OpenBytes(w.Data(), false, 1);
    DocImpl* impl = doc->GetImpl();
    EXPECT_FALSE(impl->WasRepaired());
    EXPECT_TRUE(impl->HasXRefStream());
    EXPECT_TRUE(impl->GetErrorLog().Has(15));
    // Size is 6 and no Index is given, so the rows stand for objects 0 to 5 in order.
    EXPECT_EQ(doc->XRefSize(), 6u);
    EXPECT_EQ(TitleOf(*doc), "Basic");
    // The cross-reference stream serves as the trailer.
    EXPECT_TRUE(doc->GetTrailer()->IsStream());
    // The trailer answers as free, although row 5 lists the stream object as in use.
    EXPECT_TRUE(doc->GetTrailer()->IsFree());
}

TEST(XRefParserTest, XRefStreamFieldWidthsOneTwoOne)
{
    PdfWriter w = BasicObjects("%PDF-1.5\n");
    // Taken before object 5 is written, since both its own row and startxref need the place where
    // it begins.
    const std::size_t xoff = w.Size();
    std::string data;
    // Packs one row into four bytes to match W [1 2 1]: the type, the offset with its high byte
    // first, and the generation. An offset of 300 is 0x012C and becomes 01 2C; two bytes reach up
    // to 65535, enough for this small file.
    auto row = [&data](int t, std::uint32_t f2, int f3) {
        data.push_back(static_cast<char>(t));
        data.push_back(static_cast<char>(f2 >> 8));
        data.push_back(static_cast<char>(f2 & 0xFF));
        data.push_back(static_cast<char>(f3));
    };
    // 255 is the largest generation a one-byte field can hold, so the usual 65535 does not fit.
    row(0, 0, 255);
    for (int n = 1; n <= 4; ++n) {
        row(1, static_cast<std::uint32_t>(w.OffsetOf(n)), 0);
    }
    row(1, static_cast<std::uint32_t>(xoff), 0);
    // Six rows of four bytes give a Length of 24 and agree with Size 6.
    w.Object(5, "<< /Type /XRef /Size 6 /W [1 2 1] /Root 1 0 R /Info 4 0 R /Length " +
                    std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream");
    w.Raw("startxref\n" + std::to_string(xoff) + "\n%%EOF\n");
    auto doc = OpenBytes(w.Data());
    EXPECT_FALSE(doc->GetImpl()->WasRepaired());
    EXPECT_EQ(doc->GetImpl()->FindEntry(3)->GetOffset(), w.OffsetOf(3));
    EXPECT_EQ(TitleOf(*doc), "Basic");
}

TEST(XRefParserTest, HybridFileKeepsTableEntriesAndFillsTheRest)
{
    // Objects 5 and 6 live in an object stream that only the cross-reference stream knows;
    // the table also lists object 4 as free, which the stream must not override.
    PdfWriter w("%PDF-1.4\n");
    w.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    w.Object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    w.Object(3, ObjStmBody({{5, "(five)"}, {6, "(six)"}}));
    std::map<int, PdfWriter::Row> rows;
    // A made-up offset: if this row won over the table, entry 4 would be in use at 9999 and not
    // free.
    rows[4] = {1, 9999, 0};
    // A row of type 2 names the object stream and the position in it: object 5 is at index 0 of
    // object 3, object 6 at index 1.
    rows[5] = {2, 3, 0};
    rows[6] = {2, 3, 1};
    // The Index "4 3" covers three objects from number 4 on: 4, 5 and 6.
    const std::size_t xstm = w.XRefStream(7, rows, "", 8, "4 3", false);
    const std::size_t table = w.Size();
    char line[32];
    std::string entries = "0000000000 65535 f\r\n";
    for (int n = 1; n <= 3; ++n) {
        std::snprintf(line, sizeof line, "%010zu 00000 n\r\n", w.OffsetOf(n));
        entries += line;
    }
    entries += "0000000000 00001 f\r\n";
    // The subsection "0 5" ends at object 4, so objects 5 and 6 can be reached through XRefStm
    // alone.
    w.Raw("xref\n0 5\n" + entries + "trailer\n<< /Size 8 /Root 1 0 R /XRefStm " +
          std::to_string(xstm) + " >>\nstartxref\n" + std::to_string(table) + "\n%%EOF\n");
    auto doc = OpenBytes(w.Data());
    DocImpl* impl = doc->GetImpl();
    EXPECT_FALSE(impl->WasRepaired());
    EXPECT_TRUE(impl->FindEntry(4)->IsFree());
    EXPECT_EQ(impl->FindEntry(5)->GetField1(), Indirect::e_compressed);
    Obj* six = doc->GetObj(6);
    ASSERT_TRUE(six->IsString());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(six->GetBuffer()), six->Size()), "six");
    // Loading one object of the stream loaded its sibling too.
    EXPECT_TRUE(impl->FindEntry(5)->IsLoaded());
}

TEST(XRefParserTest, PrevAndXRefStmCyclesEnd)
{
    for (const char* key : {"/Prev", "/XRefStm"}) {
        PdfWriter w = BasicObjects();
        const std::size_t xref = w.Size();
        // The offset was taken just before the section is written, so its trailer points back at
        // the section itself. A reader that does not remember the sections it has visited would
        // loop here.
        w.ClassicXRef("/Root 1 0 R /Info 4 0 R " + std::string(key) + " " + std::to_string(xref));
        auto doc = OpenBytes(w.Data());
        EXPECT_FALSE(doc->GetImpl()->WasRepaired()) << key;
        EXPECT_EQ(TitleOf(*doc), "Basic") << key;
    }
    // Two sections naming each other.
    PdfWriter w = BasicObjects();
    const std::size_t a = w.Size();
    // Ten characters, as many as "%010zu" prints for these offsets, so filling in the number later
    // moves no byte and every offset stays valid.
    const std::string b_off_placeholder = "0000000000";
    w.Raw("xref\n0 1\n0000000000 65535 f\r\ntrailer\n<< /Size 5 /Prev " + b_off_placeholder +
          " >>\n");
    const std::size_t b = w.ClassicXRef("/Root 1 0 R /Info 4 0 R /Prev " + std::to_string(a));
    std::string data = w.Data();
    char num[16];
    std::snprintf(num, sizeof num, "%010zu", b);
    // The entry of section a also begins with ten zeros. "xref\n0 1\n" takes 9 bytes and the entry
    // 20, so the trailer starts at a + 29; searching from a + 30 skips the entry and finds the
    // value of Prev.
    data.replace(data.find(b_off_placeholder, a + 30), 10, num);
    auto doc = OpenBytes(data);
    EXPECT_FALSE(doc->GetImpl()->WasRepaired());
    EXPECT_EQ(TitleOf(*doc), "Basic");
}

TEST(XRefParserTest, SizesBeyondTheLimitSendTheFileToRepair)
{
    struct Case {
        const char* name;
        std::string trailer;
    };
    // The table is correct in both cases, so the number in the trailer alone causes the repair.
    // The second case has no Size at all; its reference to object 1048576 is refused, while the
    // reference to 999 in an earlier test is accepted as a placeholder.
    const Case cases[] = {
        {"trailer Size", "/Root 1 0 R /Info 4 0 R /Size 2000000000"},
        {"reference", "/Root 1 0 R /Info 4 0 R /X 1048576 0 R"},
    };
    for (const Case& c : cases) {
        PdfWriter w = BasicObjects();
        const std::size_t xref = w.Size();
        w.Raw("xref\n0 5\n0000000000 65535 f\r\n");
        char line[32];
        for (int n = 1; n <= 4; ++n) {
            std::snprintf(line, sizeof line, "%010zu 00000 n\r\n", w.OffsetOf(n));
            w.Raw(line);
        }
        w.Raw("trailer\n<< " + c.trailer + " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n");
        auto doc = OpenBytes(w.Data());
        EXPECT_TRUE(doc->GetImpl()->WasRepaired()) << c.name;
        // The repaired table must be sized by the objects found in the file and not by the huge
        // number it claims.
        EXPECT_LT(doc->XRefSize(), 100u) << c.name;
        EXPECT_TRUE(doc->GetObj(4)->IsDict()) << c.name;
    }
}

TEST(XRefParserTest, XRefStreamSizesBeyondTheLimitSendTheFileToRepair)
{
    struct Case {
        const char* name;
        int size;
        std::string index;
    };
    // The last two cases have a correct Size of 6, so Index must be checked on its own. The range
    // "1048570 10" starts below 1048576, the number refused in the previous test, but ends at
    // 1048579, so the start and the count have to be checked together. 2147483647 is the largest
    // signed 32-bit value, which a careless sum could overflow.
    const Case cases[] = {
        {"Size", 2000000000, ""},
        {"Index", 6, "0 6 1048570 10"},
        {"Index count", 6, "0 2147483647"},
    };
    for (const Case& c : cases) {
        PdfWriter w = BasicObjects("%PDF-1.5\n");
        auto rows = w.FileRows();
        rows[5] = {1, static_cast<std::uint32_t>(w.Size()), 0};
        w.XRefStream(5, rows, "/Root 1 0 R /Info 4 0 R", c.size, c.index);
        auto doc = OpenBytes(w.Data());
        EXPECT_TRUE(doc->GetImpl()->WasRepaired()) << c.name;
        EXPECT_LT(doc->XRefSize(), 100u) << c.name;
        EXPECT_EQ(TitleOf(*doc), "Basic") << c.name;
    }
}

TEST(XRefParserTest, ShortXRefStreamDataFillsOnlyWhatItHolds)
{
    // Index claims 1000 entries; the data holds 6.
    PdfWriter w = BasicObjects("%PDF-1.5\n");
    auto rows = w.FileRows();
    rows[5] = {1, static_cast<std::uint32_t>(w.Size()), 0};
    w.XRefStream(5, rows, "/Root 1 0 R /Info 4 0 R", 1000, "0 1000");
    auto doc = OpenBytes(w.Data());
    DocImpl* impl = doc->GetImpl();
    EXPECT_FALSE(impl->WasRepaired());
    // The table has the size that was claimed, since 1000 is within the limit.
    EXPECT_EQ(doc->XRefSize(), 1000u);
    // Object 6 is the first without a row. Its entry stays null although the number is below
    // XRefSize, so code that walks all numbers must allow for null entries.
    EXPECT_EQ(impl->FindEntry(6), nullptr);
    EXPECT_EQ(TitleOf(*doc), "Basic");
}

// Problem codes of the file structure, each recorded by one small defect.
TEST(XRefParserTest, StructureProblemCodes)
{
    // One file with a single defect: the remaining fields are well formed, and subsection has a
    // correct default that just the 141 case replaces.
    struct Case {
        int code;
        std::string header;
        std::string after_startxref;  // what follows the startxref number
        std::string xref_keyword;     // "xref" and what follows it up to the first digit
        std::string subsection = "0 3\n";
    };
    // The defects in order: a second line without bytes above 127, a space after the version,
    // blank lines after %%EOF, two spaces in the subsection line, and a space after the xref
    // keyword.
    const Case cases[] = {
        {122, "%PDF-1.4\n%abcd\n", "\n%%EOF\n", "xref\n"},
        {123, "%PDF-1.4 \n%\xE2\xE3\xCF\xD3\n", "\n%%EOF\n", "xref\n"},
        {133, "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n", "\n%%EOF\n\n\n", "xref\n"},
        {141, "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n", "\n%%EOF\n", "xref\n", "0  3\n"},
        {142, "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n", "\n%%EOF\n", "xref \n"},
    };
    for (const Case& c : cases) {
        PdfWriter w(c.header);
        w.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
        w.Object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
        const std::size_t xref = w.Size();
        char line[32];
        std::string table = c.xref_keyword + c.subsection + "0000000000 65535 f\r\n";
        for (int n = 1; n <= 2; ++n) {
            std::snprintf(line, sizeof line, "%010zu 00000 n\r\n", w.OffsetOf(n));
            table += line;
        }
        // The trailer has a full pair of ID strings, since otherwise 131 would be recorded too and
        // the check of the other codes below would fail.
        w.Raw(table + "trailer\n<< /Size 3 /Root 1 0 R /ID [(a)(b)] >>\nstartxref\n" +
              std::to_string(xref) + c.after_startxref);
        auto doc = OpenBytes(w.Data(), false, 3);
        // These defects are recorded while the table is still used as it stands.
        EXPECT_FALSE(doc->GetImpl()->WasRepaired()) << c.code;
        EXPECT_TRUE(doc->GetImpl()->GetErrorLog().Has(c.code)) << c.code;
        // Each case must record its own code and none of the other seven, so a check that reacts
        // too widely shows up here.
        for (int other : {121, 122, 123, 131, 133, 134, 141, 142}) {
            if (other != c.code) {
                EXPECT_FALSE(doc->GetImpl()->GetErrorLog().Has(other)) << c.code << " " << other;
            }
        }
    }
}

TEST(XRefParserTest, TrailerIdProblems)
{
    // 131: the newest trailer has no ID pair; 134: the oldest ID differs from the newest.
    PdfWriter w = BasicObjects();
    const std::size_t first = w.ClassicXRef("/Root 1 0 R /Info 4 0 R /ID [(a)(b)]");
    const std::size_t xref2 = w.Size();
    // The first ID string stays the same and the second changes from b to c, which is enough for
    // 134.
    w.Raw("xref\n0 1\n0000000000 65535 f\r\ntrailer\n<< /Size 5 /Root 1 0 R /ID [(a)(c)] /Prev " +
          std::to_string(first) + " >>\nstartxref\n" + std::to_string(xref2) + "\n%%EOF\n");
    auto doc = OpenBytes(w.Data(), false, 1);
    EXPECT_FALSE(doc->GetImpl()->GetErrorLog().Has(131));
    EXPECT_TRUE(doc->GetImpl()->GetErrorLog().Has(134));

    PdfWriter single = BasicObjects();
    // One string is not a pair, hence 131. With a single section the oldest and newest ID are the
    // same, so 134 must not appear.
    single.ClassicXRef("/Root 1 0 R /ID [(a)]");
    auto doc2 = OpenBytes(single.Data(), false, 1);
    EXPECT_TRUE(doc2->GetImpl()->GetErrorLog().Has(131));
    EXPECT_FALSE(doc2->GetImpl()->GetErrorLog().Has(134));
}

TEST(XRefParserTest, BrokenTablesRepair)
{
    struct Case {
        const char* name;
        std::string table;  // replaces the whole cross-reference section
    };
    // In "missing trailer" the numbers 5 0 look like another subsection until the word obj
    // follows. In "stream that is no stream" the object has the right Type but ends after its
    // dictionary. The offset 9999999999 is larger than 4294967295, the most 32 bits can hold, and
    // must not be cut down to a smaller one.
    const Case cases[] = {
        {"garbage at startxref", "garbage\n"},
        {"missing trailer", "xref\n0 1\n0000000000 65535 f\r\n5 0 obj\n"},
        {"bad entry keyword",
         "xref\n0 2\n0000000000 65535 f\r\n0000000009 00000 x\r\ntrailer\n<< /Root 1 0 R >>\n"},
        {"trailer not a dictionary", "xref\n0 1\n0000000000 65535 f\r\ntrailer\n[1 2]\n"},
        {"stream that is no stream", "9 0 obj\n<< /Type /XRef >>\nendobj\n"},
        {"offset past 32 bits",
         "xref\n0 2\n0000000000 65535 f\r\n9999999999 00000 n\r\ntrailer\n<< /Root 1 0 R >>\n"},
    };
    for (const Case& c : cases) {
        PdfWriter w = BasicObjects();
        // Gives the repair a usable trailer with Root and Info, which some of the broken sections
        // lack. It is written before the offset is taken, so startxref names the broken section
        // and not this trailer.
        w.Raw("trailer\n<< /Root 1 0 R /Info 4 0 R >>\n");
        const std::size_t xref = w.Size();
        w.Raw(c.table + "startxref\n" + std::to_string(xref) + "\n%%EOF\n");
        auto doc = OpenBytes(w.Data());
        EXPECT_TRUE(doc->GetImpl()->WasRepaired()) << c.name;
        EXPECT_TRUE(doc->GetObj(4)->IsDict()) << c.name;
        // Going from Root to Pages shows that references between the objects work after the
        // repair, not just the lookup by number.
        EXPECT_TRUE(doc->GetRoot()->FindObj("Pages")->IsDict()) << c.name;
    }
}

}  // namespace
