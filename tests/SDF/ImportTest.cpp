// Copying objects between documents: shared references copied once per import, cycles, free
// objects, streams copied raw (decrypted), and the refusals of bad import lists.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Common/Exception.h"
#include "Filters/FlateEncode.h"
#include "Filters/StdFile.h"
#include "SDF/DocImpl.h"
#include "SDF/Indirect.h"
#include "SDF/Number.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"
#include "Support/Bytes.h"
#include "Support/Corpus.h"
#include "Support/Errors.h"
#include "Support/PdfBuilder.h"

using namespace mvn;
using namespace mvn::SDF;
using namespace mvn::test;

namespace {

// Two annotations sharing a font (object 5); object 6 is a page node whose kid (7) points
// back to it; object 8 refers to the free number 9; object 10 is a Flate stream whose
// dictionary refers to the font.
std::string SourceFile()
{
    PdfBuilder b;
    b.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Obj(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    b.Obj(3, "<< /Subtype /FreeText /DR << /Font << /F1 5 0 R >> >> >>");
    b.Obj(4, "<< /Subtype /FreeText /DR << /Font << /F1 5 0 R >> >> >>");
    b.Obj(5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    b.Obj(6, "<< /Type /Pages /Kids [7 0 R] /Count 1 >>");
    b.Obj(7, "<< /Type /Page /Parent 6 0 R >>");
    b.Obj(8, "<< /Gone 9 0 R /N 42 >>");
    // Compressed before the dictionary is built, because /Length must count the bytes between
    // stream and endstream, not the 15 characters of plain text. Number 9 is skipped here, so
    // /Gone in object 8 has no target.
    const std::string data = Deflate("0 0 m 10 10 l S");
    b.Obj(10, "<< /Filter /FlateDecode /Length " + std::to_string(data.size()) +
                  " /Resources << /Font << /F1 5 0 R >> >> >>\nstream\n" + data + "\nendstream");
    return b.Build();
}

// Returns the F1 value as a pointer, so callers can compare two results by address to tell one
// shared copy from two equal ones. The object passed in must have all of DR, Font and F1, as
// objects 3 and 4 do.
Obj* Font(Obj* annot) { return annot->FindObj("DR")->FindObj("Font")->FindObj("F1"); }

TEST(ImportTest, ImportObjsSharesWhatTheObjectsShare)
{
    auto src = OpenBytes(SourceFile());
    SDFDoc dest;
    // Both annotations go into one call, since sharing is kept per call: the second one has to
    // find the copy of object 5 that the first one made.
    const std::vector<Obj*> copies = dest.ImportObjs({src->GetObj(3), src->GetObj(4)});
    ASSERT_EQ(copies.size(), 2u);
    EXPECT_EQ(copies[0]->GetDoc(), &dest);
    // Equal addresses prove a single font copy; comparing BaseFont alone would also pass with two
    // copies.
    EXPECT_EQ(Font(copies[0]), Font(copies[1]));
    EXPECT_EQ(Font(copies[0])->GetDoc(), &dest);
    EXPECT_STREQ(Font(copies[0])->FindObj("BaseFont")->GetName(), "Helvetica");

    // Separate imports copy the font once each.
    Obj* a = dest.ImportObj(src->GetObj(3));
    Obj* b = dest.ImportObj(src->GetObj(4));
    // The font from the list import is not reused either, so sharing does not carry over from one
    // call to the next even within the same destination.
    EXPECT_NE(Font(a), Font(b));
    EXPECT_NE(Font(a), Font(copies[0]));
}

TEST(ImportTest, AnObjectReferredToFromInsideIsCopiedOnce)
{
    auto src = OpenBytes(SourceFile());
    SDFDoc dest;
    // Taken before the import, because a new document may already hold entries of its own.
    const std::size_t before = dest.XRefSize();
    Obj* node = dest.ImportObj(src->GetObj(6));
    ASSERT_TRUE(node->IsIndirect());
    Obj* kid = node->FindObj("Kids")->GetAt(0);
    // The kid's parent link reaches the very copy returned.
    EXPECT_EQ(kid->FindObj("Parent"), node);
    // The two new entries are node 6 and kid 7. If the Parent link had produced a second copy of
    // node 6, the table would have grown by more.
    EXPECT_EQ(dest.XRefSize(), before + 2);
}

TEST(ImportTest, ACycleThroughTheKidEnds)
{
    auto src = OpenBytes(SourceFile());
    SDFDoc dest;
    // Starts at the other end of the cycle: 7 leads to 6 through Parent, and 6 leads back to 7
    // through Kids. The copy of 7 must be known before its entries are followed, or the walk would
    // not end.
    Obj* kid = dest.ImportObj(src->GetObj(7));
    Obj* parent = kid->FindObj("Parent");
    ASSERT_NE(parent, nullptr);
    EXPECT_EQ(parent->FindObj("Kids")->GetAt(0), kid);
}

TEST(ImportTest, AReferenceToAFreeObjectBecomesNull)
{
    auto src = OpenBytes(SourceFile());
    // The parser reads a reference to a free number as null; an edited document can hold one.
    src->GetObj(8)->Put("Gone", src->GetImpl()->FindEntry(9));
    SDFDoc dest;
    Obj* copy = dest.ImportObj(src->GetObj(8));
    // Looks at the stored value itself: it is still a reference, and the object it leads to is
    // null. The entry is neither dropped nor turned into a direct null.
    auto it = copy->Get("Gone");
    ASSERT_TRUE(it.Value()->IsIndirect());
    EXPECT_TRUE(it.Value()->IsNull());
    // The dangling reference does not stop the other entries from being copied.
    EXPECT_EQ(copy->FindObj("N")->GetNumber(), 42);
}

TEST(ImportTest, StreamsKeepTheirEncodedData)
{
    const std::string file = SourceFile();
    auto src = OpenBytes(file);
    SDFDoc dest;
    Obj* copy = dest.ImportObj(src->GetObj(10));
    ASSERT_TRUE(copy->IsStream());
    EXPECT_STREQ(copy->FindObj("Filter")->GetName(), "FlateDecode");
    // Equal bytes before decoding show that the Flate data was carried over as it stood, not
    // decoded and compressed again.
    EXPECT_EQ(ReadAll(copy->GetRawStream(false)), ReadAll(src->GetObj(10)->GetRawStream(false)));
    EXPECT_EQ(StreamText(copy), "0 0 m 10 10 l S");
    EXPECT_EQ(copy->FindObj("Length")->GetNumber(), copy->GetRawStreamLength());
    // The stream's dictionary is followed too: its font reference leads to an object of the
    // destination, not back into the source.
    EXPECT_EQ(copy->FindObj("Resources")->FindObj("Font")->FindObj("F1")->GetDoc(), &dest);
}

TEST(ImportTest, EncryptedStreamsAreCopiedDecrypted)
{
    MVN_SKIP_WITHOUT_CORPUS();
    auto src = std::make_unique<SDFDoc>(
        new Filters::StdFile((CorpusDir() / "encrypted" / "enc-aes128-v4-empty-user.pdf").c_str()));
    // Without a security handler the comparison below would pass without testing decryption at
    // all.
    ASSERT_NE(src->GetSecurityHandler(), nullptr);
    Obj* page = nullptr;
    Obj* pages = src->GetRoot()->FindObj("Pages");
    // Follows the first kid at each level until a node has no Kids, which is the first page. This
    // relies on each Kids array having at least one element.
    for (page = pages; page->FindObj("Kids");) {
        page = page->FindObj("Kids")->GetAt(0);
    }
    Obj* contents = page->FindObj("Contents");
    // Contents may be one stream or an array of streams; for an array the first part is enough
    // here.
    if (contents->IsArray()) {
        contents = contents->GetAt(0);
    }
    SDFDoc dest;
    Obj* copy = dest.ImportObj(contents);
    EXPECT_EQ(StreamText(copy), StreamText(contents));
    // The copy's Length is that of the plain data (AES adds 16 to 32 bytes).
    EXPECT_EQ(copy->FindObj("Length")->GetNumber(), ReadAll(contents->GetRawStream(true)).size());
}

TEST(ImportTest, ValuesThatAreNoContainersBecomeNewObjects)
{
    auto src = OpenBytes(SourceFile());
    SDFDoc dest;
    // This number belongs to no document. ImportObj accepts it, while ImportObjs refuses such an
    // object (the "no document" case in BadImportListsAreRefused).
    Number n(7);
    Obj* copy = dest.ImportObj(&n);
    ASSERT_TRUE(copy->IsIndirect());
    EXPECT_EQ(copy->GetNumber(), 7);
    // N is a direct value inside object 8, yet its copy becomes an object with its own number.
    Obj* from_src = dest.ImportObj(src->GetObj(8)->FindObj("N"));
    EXPECT_TRUE(from_src->IsIndirect());
    EXPECT_EQ(from_src->GetNumber(), 42);
    EXPECT_TRUE(dest.ImportObjs({}).empty());
}

TEST(ImportTest, BadImportListsAreRefused)
{
    auto src = OpenBytes(SourceFile());
    auto other = OpenBytes(SourceFile());
    SDFDoc dest;
    Number loose(1);
    struct Case {
        const char* name;
        std::vector<Obj*> list;
        const char* message;
        // The text of the failed check. It tells apart the two null cases, which share one
        // message.
        const char* condition;
    };
    // The last element is checked before the list is walked. In {nullptr, object 3} the last
    // element is valid, so the null is only met during the walk and the condition is "*itr !=
    // NULL".
    const Case cases[] = {
        {"null last",
         {src->GetObj(3), nullptr},
         "A NULL pointer encountered in the object import list",
         "obj_list.back() != NULL"},
        {"null inside",
         {nullptr, src->GetObj(3)},
         "A NULL pointer encountered in the object import list",
         "*itr != NULL"},
        {"no document",
         {&loose},
         "An import object does not belong to a document",
         "src_doc != NULL"},
        {"two documents",
         {other->GetObj(3), src->GetObj(3)},
         "All import objects must belong to the same source document",
         "src_doc == (*itr)->GetDoc()"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectError([&] { dest.ImportObjs(c.list); }, c.message, c.condition,
                    "mvn::SDF::DocImpl::ImportObjs");
    }
    // The single-object call has its own null check, with its own message and function name.
    ExpectError([&] { dest.ImportObj(nullptr); }, "A NULL pointer can't be imported", "obj != NULL",
                "mvn::SDF::DocImpl::ImportObj");
}

}  // namespace
