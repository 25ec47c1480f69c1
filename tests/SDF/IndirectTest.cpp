/*
 * Checks the cross-reference entry that stands in for an object: how it is written, when it loads
 * its target, and how it forwards calls to it. FakeDoc supplies entries that either hold a target
 * at once or get one from a loader function, and it counts the loads. Entries whose text alone
 * matters are built directly, some with no document. Since most queries load the target, checks of
 * the unloaded state have to come before the first such query in a test.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Common/Exception.h"
#include "SDF/Array.h"
#include "SDF/Dict.h"
#include "SDF/Indirect.h"
#include "SDF/Number.h"
#include "SDF/Str.h"
#include "SDFTestUtil.h"

namespace mvn {
namespace SDF {
namespace {

using test::FakeDoc;
using test::WriteText;

// Returns the entry's cross-reference line as written. The length comes from Count(), since the
// buffer is raw bytes with no terminating zero to rely on.
std::string XRefLine(Indirect& entry)
{
    Filters::MemoryFilter out(64, false);
    Filters::FilterWriter writer(out);
    entry.WriteXRefEntry(writer);
    // The writer buffers, so without this the memory filter could still lack the line when it is
    // read.
    writer.Flush();
    return std::string(reinterpret_cast<const char*>(out.GetBuffer()),
                       static_cast<std::size_t>(out.Count()));
}

TEST(IndirectObj, ReferenceTextAndGeneration)
{
    FakeDoc doc;
    // FakeDoc numbers its entries from 0, so these take 0 to 11 and the entry below carries the
    // next number, 12.
    for (int i = 0; i < 12; ++i) doc.AddEntry(new Number(i));
    Indirect compressed(nullptr, &doc, 40, 12, 3, Indirect::e_compressed, false);
    // An object inside an object stream has generation 0 by definition. Its generation field holds
    // the index 3 instead, so the reference reads "12 0 R", not "12 3 R".
    EXPECT_EQ(compressed.GetGenNum(), 0);
    EXPECT_EQ(compressed.GetGenField(), 3u);  // the index inside its object stream
    EXPECT_EQ(WriteText(compressed), "12 0 R");
    Indirect in_file(nullptr, &doc, 1234, 7, 2, Indirect::e_in_file, false);
    EXPECT_EQ(WriteText(in_file), "7 2 R");
    EXPECT_EQ(in_file.GetOffset(), 1234u);
    EXPECT_EQ(in_file.GetField1(), Indirect::e_in_file);
    EXPECT_FALSE(in_file.IsFree());
    EXPECT_TRUE(in_file.IsIndirect());
    EXPECT_EQ(in_file.GetDoc(), doc.GetSDFDoc());
}

TEST(IndirectObj, CrossReferenceLines)
{
    Indirect used(nullptr, nullptr, 1234, 3, 0, Indirect::e_in_file, false);
    // A line is 20 bytes: 10 digits of offset, a space, 5 digits of generation, a space, the
    // letter, and CR LF.
    EXPECT_EQ(XRefLine(used), "0000001234 00000 n\r\n");
    Indirect head(nullptr, nullptr, 0, 0, 65535, Indirect::e_free, false);
    EXPECT_EQ(XRefLine(head), "0000000000 65535 f\r\n");
    // The largest 32-bit offset fills all ten digits and must not turn negative.
    Indirect big(nullptr, nullptr, 4294967295u, 9, 12, Indirect::e_compressed, false);
    EXPECT_EQ(XRefLine(big), "4294967295 00012 n\r\n");  // the stored generation field
}

TEST(IndirectObj, LoadsOnFirstUseAndForwards)
{
    FakeDoc doc;
    Indirect* e = doc.AddEntry(nullptr, [] {
        Dict* d = new Dict();
        d->PutName("Type", "Page");
        d->PutArray("Kids")->PushBackNumber(1);
        return d;
    });
    EXPECT_FALSE(e->IsLoaded());
    // Resolve(false) reports the target without loading it, so it gives null here; IsDict on the
    // next line is what triggers the load.
    EXPECT_EQ(e->Resolve(false), nullptr);
    EXPECT_TRUE(e->IsDict());
    EXPECT_TRUE(e->IsLoaded());
    EXPECT_EQ(doc.loads, 1);
    EXPECT_EQ(e->GetType(), Obj::e_dict);
    EXPECT_STREQ(e->FindObj("Type")->GetName(), "Page");
    // Two entries, Type and Kids. The load count stays 1 after several forwarded calls.
    EXPECT_EQ(e->Size(), 2u);
    EXPECT_EQ(doc.loads, 1);
    // The loaded target and everything in it are tied to the entry.
    Obj* kids = e->FindObj("Kids");
    EXPECT_EQ(kids->GetHolder(), e);
    EXPECT_EQ(kids->GetAt(0)->GetHolder(), e);
    EXPECT_EQ(kids->GetObjNum(), e->GetObjNum());
    EXPECT_EQ(kids->GetDoc(), doc.GetSDFDoc());
    // Editing inside marks the entry changed; marks go to the entry too.
    EXPECT_FALSE(e->IsChanged());
    kids->GetAt(0)->SetNumber(2);
    EXPECT_TRUE(e->IsChanged());
    kids->SetMark(true);
    EXPECT_TRUE(e->IsMarked());
    EXPECT_EQ(WriteText(*e), "0 0 R");
    EXPECT_THROW(e->GetAt(0), Common::Exception);  // a dictionary
}

TEST(IndirectObj, LoadErrorsPropagateAndLeaveTheEntryUnloaded)
{
    FakeDoc doc;
    int attempts = 0;
    // Fails on the first call and succeeds on the second, so the test can see that a failed load
    // is not remembered.
    Indirect* e = doc.AddEntry(nullptr, [&attempts]() -> Obj* {
        if (++attempts == 1) throw Common::Exception("broken", "false", 0, "", "load");
        return new Number(5);
    });
    EXPECT_THROW(e->GetNumber(), Common::Exception);
    EXPECT_FALSE(e->IsLoaded());
    EXPECT_EQ(e->GetNumber(), 5);  // a later use tries again
    // Without a document there is nothing to load from.
    Indirect orphan(nullptr, nullptr, 0, 1, 0, Indirect::e_in_file, false);
    EXPECT_THROW(orphan.IsDict(), Common::Exception);
    // A stream operation that cannot load still takes over its encoder.
    EXPECT_THROW(orphan.SetStreamData(nullptr, 0, new Filters::MemoryFilter(8, false)),
                 Common::Exception);
}

TEST(IndirectObj, IdentityEqualityCopy)
{
    FakeDoc doc;
    Indirect* a = doc.AddEntry(new Number(1));
    Indirect* b = doc.AddEntry(new Number(1));
    Indirect* lazy = doc.AddEntry(nullptr, [] { return new Number(1); });
    // An entry and its own target count as the same object, whichever side is asked.
    EXPECT_TRUE(a->IsSameObj(a->Resolve(false)));
    EXPECT_TRUE(a->Resolve(false)->IsSameObj(a));
    EXPECT_FALSE(a->IsSameObj(b));
    EXPECT_FALSE(lazy->IsSameObj(a->Resolve(false)));  // not loaded: compared with null
    EXPECT_FALSE(lazy->IsLoaded());
    // Equality compares values, so two entries with separate targets of 1 are equal though they
    // are not the same object.
    EXPECT_TRUE(a->IsEqual(b));
    EXPECT_TRUE(a->IsEqual(lazy));  // loads
    Number one(1);
    EXPECT_TRUE(a->IsEqual(&one));
    EXPECT_TRUE(one.IsEqual(a));

    Dict d;
    d.Put("A", a);
    d.PutArray("L")->PushBack(b);
    // Cloning copies the containers but keeps references as they are: the copy leads to the very
    // entries a and b, also inside the nested array.
    std::unique_ptr<Obj> copy(d.Clone());
    EXPECT_EQ(copy->FindObj("A"), a);
    EXPECT_EQ(copy->FindObj("L")->GetAt(0), b);
}

TEST(IndirectObj, SetObj)
{
    FakeDoc doc;
    Indirect* e = doc.AddEntry(new Number(1));
    Str* s = new Str("x");
    e->SetObj(s, true);  // the number is deleted
    EXPECT_EQ(s->GetHolder(), e);
    // With deletion asked for, the entry has to notice that old and new target are the same, or it
    // would keep a pointer to a deleted string.
    e->SetObj(s, true);  // the same target: kept
    EXPECT_TRUE(e->IsString());
    e->SetObj(nullptr, false);  // detached, not deleted
    EXPECT_FALSE(e->IsLoaded());
    // After SetObj(nullptr, false) the entry no longer owns the string, so the test has to free
    // it.
    delete s;
}

}  // namespace
}  // namespace SDF
}  // namespace mvn
