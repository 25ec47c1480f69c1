// The document core and its handle: new documents, the object table operations, the problem
// log, the lock, unseekable inputs and the private font dictionary.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "Common/Exception.h"
#include "Filters/FilterReader.h"
#include "Filters/StdFile.h"
#include "SDF/Dict.h"
#include "SDF/DocImpl.h"
#include "SDF/Indirect.h"
#include "SDF/Null.h"
#include "SDF/Number.h"
#include "SDF/SDFLinarDoc.h"
#include "SDF/Str.h"
#include "Support/Bytes.h"
#include "Support/PdfBuilder.h"

using namespace mvn;
using namespace mvn::SDF;
using namespace mvn::test;

namespace {

// Objects 1 to 3 plus entry 0 make a table of four, so the next appended object gets number 4.
// Nothing in the catalog refers to object 3, so tests can free it or leave it unloaded without
// touching the page tree.
std::string SimpleFile()
{
    PdfWriter w;
    w.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    w.Object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    w.Object(3, "(three)");
    w.ClassicXRef("/Root 1 0 R");
    return w.Data();
}

TEST(SDFDocTest, NewDocumentHasTrailerAndInfo)
{
    SDFDoc doc;
    // Entry 0, which doubles as the trailer, and the Info dictionary in entry 1.
    ASSERT_EQ(doc.XRefSize(), 2u);
    Obj* e0 = doc.GetObj(0);
    EXPECT_TRUE(e0->IsFree());
    // 65535 is the generation PDF gives the head of the free list. For a free entry the offset
    // holds the number of the next free one, so 0 means that none is left to reuse.
    EXPECT_EQ(e0->GetGenNum(), 65535);
    EXPECT_EQ(e0->GetOffset(), 0u);
    Obj* info = e0->FindObj("Info");
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info, doc.GetObj(1));
    EXPECT_EQ(StringText(info->FindObj("Producer")), "Morvane Quintrel");
    const std::string mod = StringText(info->FindObj("ModDate"));
    // D: then 14 digits, then Z00'00'.
    ASSERT_EQ(mod.size(), 23u) << mod;
    EXPECT_EQ(mod.substr(0, 2), "D:");
    // Searching from index 2 and passing 14 digits ends at 16; the 7 characters of the suffix then
    // bring the length to 23.
    EXPECT_EQ(mod.find_first_not_of("0123456789", 2), 16u) << mod;
    EXPECT_EQ(mod.substr(16), "Z00'00'");
    EXPECT_EQ(StringText(info->FindObj("CreationDate")), mod);
    EXPECT_EQ(info->GetDoc(), &doc);
}

TEST(SDFDocTest, GetObjOfMissingNumbersIsEntryZero)
{
    auto doc = OpenBytes(SimpleFile());
    Obj* e0 = doc->GetObj(0);
    // The result is not null for a number outside the table, so callers have to test IsFree() to
    // notice a missing object.
    EXPECT_EQ(doc->GetObj(100000), e0);
    EXPECT_TRUE(doc->GetObj(100000)->IsFree());
    EXPECT_EQ(doc->GetTrailer(), e0);
}

TEST(SDFDocTest, FreedEntryIsReusedWithHigherGeneration)
{
    auto doc = OpenBytes(SimpleFile());
    DocImpl* impl = doc->GetImpl();
    Indirect* three = impl->FindEntry(3);
    impl->FreeObj(three);
    EXPECT_TRUE(three->IsFree());
    EXPECT_FALSE(three->IsLoaded());
    // Freeing links the entry into the free list: the head now points to 3.
    EXPECT_EQ(doc->GetObj(0)->GetOffset(), 3u);
    Obj* added = doc->AddObj(new Number(5));
    // The entry itself is reused, so a pointer held since before the free now sees the new number.
    EXPECT_EQ(added, three);
    EXPECT_EQ(added->GetObjNum(), 3u);
    // The generation goes from 0 to 1, so an old reference 3 0 R does not name the new object.
    EXPECT_EQ(added->GetGenNum(), 1);
    EXPECT_EQ(added->GetNumber(), 5);
    EXPECT_TRUE(added->IsChanged());
    // No free entry left: a new one is appended.
    Obj* appended = doc->CreateIndirectDict();
    EXPECT_EQ(appended->GetObjNum(), 4u);
    EXPECT_EQ(doc->XRefSize(), 5u);
    EXPECT_TRUE(doc->IsModified());
}

TEST(SDFDocTest, AddObjOfObjectsThatAlreadyBelongSomewhere)
{
    SDFDoc doc;
    SDFDoc other;
    Obj* mine = doc.CreateIndirectArray();
    EXPECT_EQ(doc.AddObj(mine), mine);
    Obj* inner = mine->PushBackDict();
    // A direct object inside a container of this document also comes back as it is, without
    // getting an entry of its own.
    EXPECT_EQ(doc.AddObj(inner), inner);
    Obj* theirs = other.CreateIndirectNull();
    try {
        doc.AddObj(theirs);
        ADD_FAILURE();
    } catch (const Common::Exception& e) {
        EXPECT_STREQ(e.GetMessage(), "The object belongs to a different document");
    }
}

TEST(SDFDocTest, SwapAndExchange)
{
    SDFDoc doc;
    Obj* a = doc.AddObj(new Str("a"));
    Obj* b = doc.AddObj(new Str("b"));
    DocImpl* impl = doc.GetImpl();
    impl->Swap(a->GetObjNum(), a->GetObjNum());
    EXPECT_EQ(StringText(a), "a");
    // Swap moves the contents and leaves the entries with their numbers. ExchangeObjNums below
    // does the reverse: the entries keep their contents and trade numbers and table positions.
    impl->Swap(a->GetObjNum(), b->GetObjNum());
    EXPECT_EQ(StringText(a), "b");
    EXPECT_EQ(StringText(b), "a");
    // Objects inside know their new entry.
    EXPECT_EQ(a->Resolve()->GetObjNum(), a->GetObjNum());
    try {
        // Entry 0 holds the trailer and the head of the free list, so it cannot take part.
        impl->Swap(a->GetObjNum(), 0);
        ADD_FAILURE();
    } catch (const Common::Exception& e) {
        EXPECT_STREQ(e.GetMessage(), "Swap operation failed.");
    }
    // Saved first, because after the exchange both entries answer with the other number.
    const std::uint32_t na = a->GetObjNum();
    const std::uint32_t nb = b->GetObjNum();
    impl->ExchangeObjNums(na, nb);
    EXPECT_EQ(impl->FindEntry(na), b);
    EXPECT_EQ(impl->FindEntry(nb), a);
    EXPECT_EQ(a->GetObjNum(), nb);
    EXPECT_EQ(b->GetObjNum(), na);
}

TEST(SDFDocTest, ProblemLogKeepsTenObjectsPerCode)
{
    SDFDoc doc;
    std::vector<Obj*> objs;
    for (int i = 0; i < 12; ++i) {
        objs.push_back(doc.CreateIndirectNull());
    }
    ErrorLog log;
    for (Obj* o : objs) {
        log.Add(77, o);
    }
    // This object was among the first ten, and adding it again must not lengthen the list.
    log.Add(77, objs[0]);
    log.Add(5);
    ASSERT_TRUE(log.Has(77));
    EXPECT_EQ(log.Find(77)->objects.size(), 10u);
    // A problem reported without an object is still recorded, by its flag and an empty object
    // list.
    EXPECT_TRUE(log.Find(5)->seen);
    EXPECT_TRUE(log.Find(5)->objects.empty());
    EXPECT_FALSE(log.Has(6));
}

TEST(SDFDocTest, ProblemsAreRecordedOnlyWhenCollecting)
{
    // Adds 1102 bytes as a single PDF comment line. The offsets of the objects stay right, but
    // whatever closed the file now lies more than 1024 bytes before its end.
    const std::string broken = SimpleFile() + "%" + std::string(1100, 'x') + "\n";
    auto quiet = OpenBytes(broken);
    // An empty log says nothing about the file unless collecting was on: the same bytes give a
    // record below.
    EXPECT_TRUE(quiet->GetImpl()->GetErrorLog().GetRecords().empty());
    EXPECT_FALSE(quiet->IsCollectingIssues());
    auto collecting = OpenBytes(broken, false, 1);
    EXPECT_TRUE(collecting->GetImpl()->GetErrorLog().Has(11));
    EXPECT_TRUE(collecting->IsCollectingIssues());
}

TEST(SDFDocTest, LockIsRecursiveAndTimed)
{
    SDFDoc doc;
    doc.Lock();
    EXPECT_TRUE(doc.TryLock(0));
    EXPECT_EQ(doc.GetLockDepth(), 2);
    // Both flags start as true, so a false afterwards must come from TryLock.
    std::atomic<bool> got_now{true};
    std::atomic<bool> got_later{true};
    std::chrono::milliseconds waited{0};
    // The attempts need a second thread, since the owning thread would simply get the recursive
    // lock again.
    std::thread other([&] {
        got_now = doc.TryLock(0);
        const auto t0 = std::chrono::steady_clock::now();
        got_later = doc.TryLock(30);
        waited = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - t0);
    });
    other.join();
    EXPECT_FALSE(got_now);
    EXPECT_FALSE(got_later);
    // Less than the requested 30 ms, as the cast drops fractions and timers are not exact.
    EXPECT_GE(waited.count(), 25);
    // Depth 2 takes two unlocks before another thread can get in.
    doc.Unlock();
    doc.Unlock();
    EXPECT_EQ(doc.GetLockDepth(), 0);
    std::thread third([&] {
        got_now = doc.TryLock(0);
        // The lock belongs to the thread that took it, so it has to be released here before the
        // thread ends.
        if (got_now) {
            doc.Unlock();
        }
    });
    third.join();
    EXPECT_TRUE(got_now);
}

TEST(SDFDocTest, LockGuard)
{
    SDFDoc doc;
    {
        SDFDocLock guard(doc);
        EXPECT_TRUE(guard.IsHeld());
        EXPECT_EQ(doc.GetLockDepth(), 1);
        guard.Unlock();
        EXPECT_EQ(doc.GetLockDepth(), 0);
        // Taken again so that the destructor has something to release; the depth of 0 after the
        // block shows that it did.
        EXPECT_TRUE(guard.TryLock());
    }
    EXPECT_EQ(doc.GetLockDepth(), 0);
    // A guard whose attempt failed does not unlock on destruction.
    doc.Lock();
    std::thread other([&] {
        // With true the guard tries instead of waiting. A waiting guard would hang the test,
        // because the main thread holds the lock while it joins this one.
        SDFDocLock guard(doc, true);
        EXPECT_FALSE(guard.IsHeld());
    });
    other.join();
    EXPECT_EQ(doc.GetLockDepth(), 1);
    doc.Unlock();
}

// An input filter that cannot seek.
class NoSeekFilter : public Filters::MemoryFilter {
public:
    explicit NoSeekFilter(const std::string& bytes) : MemoryFilter(bytes.size(), false)
    {
        Filters::FilterWriter writer(*this);
        writer.WriteBuffer(bytes.data(), bytes.size());
        // The bytes must reach the buffer before the filter turns into an input, and the document
        // accepts input filters only.
        writer.Flush();
        SetAsInputFilter();
    }
    bool CanSeek() override { return false; }
};

TEST(SDFDocTest, UnseekableInputIsReadIntoMemory)
{
    SDFDoc doc(new NoSeekFilter(SimpleFile()));
    EXPECT_FALSE(doc.GetImpl()->WasRepaired());
    // NoSeekFilter answers false here, so true proves that the document now reads from another
    // filter.
    EXPECT_TRUE(doc.GetImpl()->GetInput()->CanSeek());
    EXPECT_EQ(StringText(doc.GetObj(3)), "three");
}

TEST(SDFDocTest, OutputFilterIsRefused)
{
    try {
        SDFDoc doc(new Filters::MemoryFilter(100, false));
        ADD_FAILURE();
    } catch (const Common::Exception& e) {
        EXPECT_STREQ(e.GetMessage(), "The filter must be of the input type");
    }
}

TEST(SDFDocTest, FileInputRemembersItsPath)
{
    // The process id keeps test runs in parallel from sharing a file.
    const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                       ("mvn-sdfdoc-" + std::to_string(getpid()) + ".pdf");
    {
        // The inner block closes the stream, so the bytes are on disk before the document opens
        // the file.
        std::ofstream out(path, std::ios::binary);
        out << SimpleFile();
    }
    {
        SDFLinarDoc doc(new Filters::StdFile(path.string().c_str()));
        EXPECT_EQ(doc.GetImpl()->GetInputPath().ConvertToUtf8(), path.string());
        EXPECT_EQ(StringText(doc.GetObj(3)), "three");
    }
    std::filesystem::remove(path);
}

TEST(SDFDocTest, LinearizableDocumentChecksTheCatalog)
{
    // A catalog without Pages is repaired (and stays without pages).
    PdfWriter w;
    w.Object(1, "<< /Type /Catalog >>");
    w.ClassicXRef("/Root 1 0 R");
    // The same bytes go through both classes: this one insists on Pages in the catalog, while
    // plain SDFDoc accepts the file as it is.
    SDFLinarDoc doc(MemoryInput(w.Data()));
    EXPECT_TRUE(doc.GetImpl()->WasRepaired());
    SDFDoc plain(MemoryInput(w.Data()));
    EXPECT_FALSE(plain.GetImpl()->WasRepaired());
}

TEST(SDFDocTest, HandleThatDoesNotOwnLeavesTheImplementation)
{
    SDFDoc owner;
    {
        SDFDoc view(owner.GetImpl(), false);
        EXPECT_EQ(view.XRefSize(), 2u);
    }
    // Reading through the owner after the view is gone shows that the implementation survived. An
    // owning view would have deleted it, and the owner would then delete it a second time.
    EXPECT_EQ(owner.XRefSize(), 2u);
}

TEST(SDFDocTest, PrivateFontDictionaries)
{
    auto doc = OpenBytes(SimpleFile());
    EXPECT_FALSE(doc->IsModified());
    EXPECT_EQ(doc->GetPrivateFont("ArialUni"), nullptr);
    // Asking created the dictionaries.
    EXPECT_TRUE(doc->IsModified());
    Obj* fonts = doc->GetRoot()->FindObj("__quintrel_private")->FindObj("Font");
    ASSERT_NE(fonts, nullptr);
    Obj* font = doc->CreateIndirectDict();
    doc->PutPrivateFont("ArialUni", font);
    EXPECT_EQ(doc->GetPrivateFont("ArialUni"), font);
}

TEST(SDFDocTest, RequestObjectsWithoutDownloaderDoesNothing)
{
    auto doc = OpenBytes(SimpleFile());
    EXPECT_FALSE(doc->IsDownloading());
    doc->RequestObjects({doc->GetObj(3)});
    // Neither GetObj nor the request loads the object. FindEntry gives the entry without reading
    // its content, which would itself trigger loading.
    EXPECT_FALSE(doc->GetImpl()->FindEntry(3)->IsLoaded());
}

TEST(SDFDocTest, LoadingAFreeObjectOrWithoutInput)
{
    auto doc = OpenBytes(SimpleFile());
    try {
        doc->GetImpl()->LoadObj(*doc->GetImpl()->FindEntry(0));
        ADD_FAILURE();
    } catch (const Common::Exception& e) {
        EXPECT_STREQ(e.GetMessage(), "Attempt to load a free object");
    }
    SDFDoc fresh;
    // A null argument reserves an entry without content. Asking for its type then forces a load,
    // which fails because a new document has no input.
    Obj* empty = fresh.AddObj(nullptr);
    try {
        empty->IsNull();
        ADD_FAILURE();
    } catch (const Common::Exception& e) {
        EXPECT_STREQ(e.GetMessage(), "Document is not attached to a file");
    }
}

TEST(SDFDocTest, NewStreamsGoToTheTemporaryFile)
{
    SDFDoc doc;
    const std::string data = "stream data";
    Obj* stream =
        doc.CreateIndirectStream(reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
    ASSERT_TRUE(stream->IsStream());
    EXPECT_TRUE(stream->IsIndirect());
    EXPECT_TRUE(stream->IsNewStream());
    // The caller owns the decoding filter. It is declared before the reader that uses it, so it is
    // destroyed after it.
    std::unique_ptr<Filters::Filter> f(stream->GetDecodedStream());
    Filters::FilterReader reader(*f);
    std::vector<std::uint8_t> bytes;
    reader.ReadAll(bytes);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), data);
    EXPECT_EQ(doc.GetSecurityHandler(), nullptr);
}

TEST(SDFDocTest, EncryptDictionaryInfo)
{
    PdfWriter w;
    w.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    w.Object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    w.Object(3, "<< /Filter /Standard /V 2 >>");
    w.ClassicXRef("/Root 1 0 R /Encrypt 3 0 R");
    auto doc = OpenBytes(w.Data());
    Obj* encrypt = nullptr;
    std::string filter;
    // Values that no file would give, so the checks below show that the call filled them in.
    int v = -1;
    int length = -1;
    ASSERT_TRUE(doc->GetImpl()->GetDocSecHdlrInfo(encrypt, filter, v, length));
    EXPECT_EQ(filter, "Standard");
    EXPECT_EQ(v, 2);
    // The dictionary has no Length, so the PDF default of 40 bits applies.
    EXPECT_EQ(length, 40);
    // An Encrypt that is not a dictionary, or has no Filter, counts as none.
    PdfWriter bad;
    bad.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    bad.Object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    bad.Object(3, "<< /V 2 >>");
    bad.ClassicXRef("/Root 1 0 R /Encrypt 3 0 R");
    auto doc2 = OpenBytes(bad.Data());
    EXPECT_FALSE(doc2->GetImpl()->GetDocSecHdlrInfo(encrypt, filter, v, length));
    // With no usable Encrypt the document counts as unencrypted, and initialization succeeds
    // without a password.
    EXPECT_TRUE(doc2->InitSecurityHandler());
}

}  // namespace
