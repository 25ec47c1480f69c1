// Object streams and cross-reference streams written by a save: what is packed and in which
// batches, the layout of an object stream, old object streams written anew, dropping what the
// trailer does not reach, and the field widths of cross-reference streams.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "SDF/DocImpl.h"
#include "SDF/Indirect.h"
#include "SDF/ObjStreamVisitor.h"
#include "SDF/SDFDoc.h"
#include "SDF/XRefWriter.h"
#include "Support/Bytes.h"
#include "Support/ObjCompare.h"
#include "Support/PdfBuilder.h"

using namespace mvn;
using namespace mvn::SDF;
using namespace mvn::test;

namespace {

// A full save (the document is marked changed, so that flags 0 do not copy it).
std::string SaveToMemory(SDFDoc& doc, std::uint32_t flags)
{
    doc.GetTrailer()->SetChanged(true);
    return SaveBytes(doc, flags);
}

// The entries of each object stream of the saved document: stream number -> packed numbers.
std::map<std::uint32_t, std::vector<std::uint32_t>> Packing(SDFDoc& doc)
{
    std::map<std::uint32_t, std::vector<std::uint32_t>> out;
    DocImpl* impl = doc.GetImpl();
    for (std::uint32_t n = 1; n < impl->XRefSize(); ++n) {
        Indirect* e = impl->FindEntry(n);
        if (e && e->GetField1() == Indirect::e_compressed) {
            out[e->GetOffset()].push_back(n);
        }
    }
    return out;
}

TEST(XRefFieldWidthTest, WidthsByLargestValue)
{
    const std::pair<std::uint64_t, int> cases[] = {
        {0, 1},     {254, 1},      {255, 2},      {65534, 2},         {65535, 3},
        {70000, 3}, {16777214, 3}, {16777215, 4}, {4294967295ull, 4},
    };
    for (const auto& [value, width] : cases) {
        EXPECT_EQ(XRefFieldWidth(value), width) << value;
    }
    std::vector<std::uint8_t> out;
    AppendBigEndian(out, 0x0102A3, 3);
    AppendBigEndian(out, 0x0102A3, 1);
    AppendBigEndian(out, 7, 0);
    EXPECT_EQ(ToHex(out), "0102a3a3");
}

// A catalog whose Outlines reach 248 dictionaries (through one array), a page whose
// resources reach two more, a content stream, and a dictionary reached only from the content
// stream's dictionary.
std::string PackingFile()
{
    PdfBuilder b;
    b.Obj(1, "<< /Type /Catalog /Pages 2 0 R /Outlines 4 0 R >>");
    b.Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.Obj(3,
          "<< /Type /Page /Parent 2 0 R /Resources << /ExtGState << /G1 300 0 R >> >> "
          "/Contents 302 0 R >>");
    std::string arr;
    for (int i = 0; i < 248; ++i) {
        arr += std::to_string(10 + i) + " 0 R ";
    }
    b.Obj(4, "<< /Type /Outlines /All [" + arr + "] >>");
    for (int i = 0; i < 248; ++i) {
        b.Obj(10 + i, "<< /I " + std::to_string(i) + " >>");
    }
    b.Obj(300, "<< /Type /ExtGState /Extra 301 0 R >>");
    b.Obj(301, "<< /LW 2 >>");
    b.Obj(302, "<< /Length 3 /Extra 303 0 R >>\nstream\nq Q\nendstream");
    b.Obj(303, "<< /OnlyFromAStream true >>");
    return b.Build();
}

TEST(ObjStreamTest, CatalogObjectsThenPageObjectsInBatchesOfAHundred)
{
    const std::string file = PackingFile();
    auto doc = OpenBytes(file);
    const std::string out = SaveToMemory(*doc, 0);
    const auto packing = Packing(*doc);
    std::vector<std::size_t> sizes;
    for (const auto& [stream, members] : packing) {
        sizes.push_back(members.size());
    }
    // Outlines, its 248 children and the Pages node: 250 objects; then the page's objects.
    ASSERT_EQ(sizes, (std::vector<std::size_t>{100, 100, 50, 3})) << out.size();
    const std::vector<std::uint32_t>& page_batch = packing.rbegin()->second;
    EXPECT_EQ(page_batch, (std::vector<std::uint32_t>{300, 301, 303}));
    DocImpl* impl = doc->GetImpl();
    for (std::uint32_t n : {1u, 3u, 302u}) {
        EXPECT_EQ(impl->FindEntry(n)->GetField1(), Indirect::e_in_file) << n;
    }
    // The new streams are object streams of their members, and the file reads back.
    for (const auto& [stream, members] : packing) {
        Obj* s = impl->FindEntry(stream);
        EXPECT_STREQ(s->FindObj("Type")->GetName(), "ObjStm");
        EXPECT_EQ(s->FindObj("N")->GetNumber(), members.size());
    }
    auto reopened = OpenBytes(out);
    EXPECT_EQ(CompareDocuments(*OpenBytes(file), *reopened), "");
    EXPECT_EQ(Packing(*reopened).size(), 4u);
}

TEST(ObjStreamTest, DocumentWithoutPagesGetsOnlyTheCrossReferenceStream)
{
    PdfBuilder b;
    b.Obj(1, "<< /Type /Catalog /Outlines 2 0 R >>");
    b.Obj(2, "<< /Count 0 >>");
    auto doc = OpenBytes(b.Build());
    const std::string out = SaveToMemory(*doc, 0);
    EXPECT_TRUE(Packing(*doc).empty());
    EXPECT_EQ(out.find("/ObjStm"), std::string::npos);
    EXPECT_NE(out.find("/XRef"), std::string::npos);
    EXPECT_EQ(CompareDocuments(*OpenBytes(b.Build()), *OpenBytes(out)), "");
}

TEST(ObjStreamTest, StreamLayoutSpacesOnlyBetweenBareTokens)
{
    PdfBuilder b;
    b.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Obj(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    b.Obj(3, "3");
    b.Obj(4, "4");
    b.Obj(5, "<< /A 1 >>");
    b.Obj(6, "/N");
    auto doc = OpenBytes(b.Build());
    DocImpl* impl = doc->GetImpl();
    Indirect* entries[] = {impl->FindEntry(3), impl->FindEntry(4), impl->FindEntry(5),
                           impl->FindEntry(6)};
    Indirect* stream = impl->WriteObjStream(entries, 4, 0);
    ASSERT_NE(stream, nullptr);
    const std::string data = StreamText(stream);
    const std::string header = "3 0 4 2 5 3 6 11 ";
    EXPECT_EQ(data, header + "3 4<</A 1>>/N");
    EXPECT_EQ(stream->FindObj("First")->GetNumber(), header.size());
    EXPECT_EQ(stream->FindObj("N")->GetNumber(), 4);
    EXPECT_STREQ(stream->FindObj("Filter")->GetName(), "FlateDecode");
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(entries[i]->GetField1(), Indirect::e_compressed);
        EXPECT_EQ(entries[i]->GetOffset(), stream->GetObjNum());
        EXPECT_EQ(entries[i]->GetGenField(), static_cast<std::uint32_t>(i));
    }
    EXPECT_EQ(impl->WriteObjStream(entries, 0, 0), nullptr);
}

TEST(ObjStreamTest, OldObjectStreamsBecomeNullAndTheirObjectsAreWrittenAnew)
{
    PdfWriter w;
    w.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    w.Object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    w.Object(5, ObjStmBody({{3, "<< /Three 3 >>"}, {4, "(four)"}}));
    auto rows = w.FileRows();
    rows[3] = {2, 5, 0};
    rows[4] = {2, 5, 1};
    w.XRefStream(6, rows, "/Root 1 0 R", 7);
    const std::string file = w.Data();
    for (std::uint32_t flags : {std::uint32_t(e_no_object_streams), std::uint32_t(0)}) {
        SCOPED_TRACE(flags);
        auto doc = OpenBytes(file);
        const std::string out = SaveToMemory(*doc, flags);
        auto reopened = OpenBytes(out);
        EXPECT_TRUE(reopened->GetObj(5)->IsNull());
        EXPECT_EQ(reopened->GetObj(3)->FindObj("Three")->GetNumber(), 3);
        EXPECT_EQ(StringText(reopened->GetObj(4)), "four");
        EXPECT_EQ(CompareDocuments(*OpenBytes(file), *reopened), "");
    }
}

TEST(ObjStreamTest, DroppingUnreferencedObjects)
{
    PdfBuilder b;
    b.Obj(1, "<< /Type /Catalog /Pages 2 0 R /Extra 3 0 R >>");
    b.Obj(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    b.Obj(3, "<< /Gone 5 0 R /Kept 4 0 R >>");
    b.Obj(4, "(kept)");
    b.Obj(6, "(orphan)");
    b.Obj(7, "<< /Back 6 0 R >>");
    // 5 is free: a reference to it keeps its number with a null object.
    for (std::uint32_t flags : {std::uint32_t(e_no_object_streams), std::uint32_t(0)}) {
        SCOPED_TRACE(flags);
        auto doc = OpenBytes(b.Build());
        // The parser reads the reference to free object 5 as null: put a real one.
        doc->GetObj(3)->Put("Gone", doc->GetImpl()->FindEntry(5));
        const std::string out = SaveToMemory(*doc, flags | e_drop_unreferenced);
        EXPECT_EQ(out.find("orphan"), std::string::npos);
        auto reopened = OpenBytes(out);
        EXPECT_TRUE(reopened->GetObj(6)->IsFree());
        // The number freed last is the head of the free list: a cross-reference stream made
        // after the loop takes it.
        Obj* seven = reopened->GetObj(7);
        EXPECT_TRUE(seven->IsFree() || seven->FindObj("Back") == nullptr);
        EXPECT_EQ(StringText(reopened->GetObj(4)), "kept");
        Indirect* revived = reopened->GetImpl()->FindEntry(5);
        ASSERT_NE(revived, nullptr);
        EXPECT_FALSE(revived->IsFree());
        EXPECT_TRUE(revived->IsNull());
    }
}

TEST(ObjStreamTest, FieldsAreAsWideAsTheirLargestValue)
{
    // A small file whose free entry 3 (before object 4, so that the table written keeps it)
    // has generation 300: the cross-reference data ends before byte 255, the generation does
    // not fit a byte.
    PdfWriter w("%PDF-1.5\n");
    w.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    w.Object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    w.Object(4, "0");
    const std::size_t xref = w.Size();
    std::string table = "xref\n0 5\n0000000000 65535 f\r\n";
    char line[32];
    std::snprintf(line, sizeof line, "%010zu 00000 n\r\n", w.OffsetOf(1));
    table += line;
    std::snprintf(line, sizeof line, "%010zu 00000 n\r\n", w.OffsetOf(2));
    table += line;
    table += "0000000000 00300 f\r\n";
    std::snprintf(line, sizeof line, "%010zu 00000 n\r\n", w.OffsetOf(4));
    table += line;
    w.Raw(table + "trailer\n<< /Size 5 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) +
          "\n%%EOF\n");
    auto doc = OpenBytes(w.Data());
    const std::string out = SaveToMemory(*doc, 0);
    const std::size_t startxref = std::stoul(out.substr(out.rfind("startxref\r") + 10));
    ASSERT_LT(startxref, 255u);
    EXPECT_NE(out.find("/W [1 1 2]"), std::string::npos);
    auto reopened = OpenBytes(out);
    Indirect* free3 = reopened->GetImpl()->FindEntry(3);
    ASSERT_NE(free3, nullptr);
    EXPECT_TRUE(free3->IsFree());
    EXPECT_EQ(free3->GetOffset(), 0u);
    EXPECT_EQ(free3->GetGenField(), 300u);
}

TEST(ObjStreamTest, FullSaveStreamListsEveryEntryAndItsOwnIsAppended)
{
    PdfBuilder b;
    b.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Obj(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    auto doc = OpenBytes(b.Build());
    const std::string out = SaveToMemory(*doc, 0);
    // Entries 0 to 2 and the object stream (3) are listed; the cross-reference stream is
    // object 4, after them, and lists itself: Size counts it, no Index is needed.
    EXPECT_NE(out.find("\r4 0 obj\r"), std::string::npos);
    const std::size_t dict = out.find("/Type /XRef");
    ASSERT_NE(dict, std::string::npos);
    EXPECT_EQ(out.find("/Index"), std::string::npos);
    EXPECT_NE(out.find("/Size 5"), std::string::npos);
    EXPECT_NE(out.find("/W [1 1 0]"), std::string::npos);
    auto reopened = OpenBytes(out);
    EXPECT_FALSE(reopened->GetImpl()->WasRepaired());
    EXPECT_EQ(reopened->XRefSize(), 5u);
    Indirect* own = reopened->GetImpl()->FindEntry(4);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->GetField1(), Indirect::e_in_file);
    EXPECT_EQ(out.compare(own->GetOffset(), 8, "4 0 obj\r"), 0);
}

}  // namespace
