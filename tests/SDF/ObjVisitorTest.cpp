/*
 * Checks how visitors reach the objects of a tree. Counter tells containers, which get PreVisit,
 * from the plain objects inside them, which get Visit, and KindRecorder adds one character for
 * each object that accepts it, so a string shows which operation ran. The last test puts a tree
 * into a FakeDoc entry and checks that the direct objects below it name that entry as their
 * holder, while a reference inside the tree ends the walk.
 */
#include <gtest/gtest.h>

#include "SDF/Array.h"
#include "SDF/AssocIndirectVst.h"
#include "SDF/Bool.h"
#include "SDF/ContainerVisitor.h"
#include "SDF/Dict.h"
#include "SDF/Indirect.h"
#include "SDF/Name.h"
#include "SDF/Null.h"
#include "SDF/Number.h"
#include "SDF/Str.h"
#include "SDF/Stream.h"
#include "SDFTestUtil.h"

namespace mvn {
namespace SDF {
namespace {

using test::FakeDoc;

class Counter : public ContainerVisitor {
public:
    void Visit(Obj&) override { ++visits; }
    void PreVisit(Obj&) override { ++previsits; }
    int visits = 0;
    int previsits = 0;
};

class KindRecorder : public ObjVisitor {
public:
    void VisitBool(Bool&) override { kinds += "b"; }
    void VisitNumber(Number&) override { kinds += "n"; }
    void VisitNull(Null&) override { kinds += "0"; }
    void VisitString(Str&) override { kinds += "s"; }
    void VisitName(Name&) override { kinds += "/"; }
    void VisitArray(Array&) override { kinds += "["; }
    void VisitDict(Dict&) override { kinds += "<"; }
    void VisitStream(Stream&) override { kinds += "S"; }
    std::string kinds;
};

class MinimalStream : public Stream {
public:
    // The base class takes the dictionary that the Put calls on the stream fill; the overrides
    // below are stubs, as these tests use only the kind of the stream and its dictionary.
    MinimalStream() : Stream(new Dict()) {}
    Obj* Clone() override { return nullptr; }
    void Write(Filters::FilterWriter&) override {}
    std::int32_t GetRawStreamLength() override { return 0; }
    Filters::Filter* GetRawStream(bool) override { return nullptr; }
    Filters::Filter* GetDecodedStream(bool) override { return nullptr; }
};

TEST(ObjVisitors, ContainerWalk)
{
    Array a;
    a.PushBackNumber(1);
    a.PushBackName("A");
    a.PushBack(new Str("s"));
    Counter c;
    a.Accept(c);
    // The array itself counts once as a previsit and its three elements as visits.
    EXPECT_EQ(c.previsits, 1);
    EXPECT_EQ(c.visits, 3);

    Dict d;  // keys are visited too
    d.PutNumber("A", 1);
    d.PutArray("B")->PushBackNull();
    Counter cd;
    d.Accept(cd);
    EXPECT_EQ(cd.previsits, 2);
    EXPECT_EQ(cd.visits, 4);  // A, 1, B, null

    MinimalStream s;  // the stream is pre-visited, its dictionary is not
    s.PutNumber("Length", 0);
    Counter cs;
    s.Accept(cs);
    EXPECT_EQ(cs.previsits, 1);
    EXPECT_EQ(cs.visits, 2);
}

TEST(ObjVisitors, EachKindCallsItsOperationAndReferencesLoad)
{
    FakeDoc doc;
    // The entry starts without an object; the function builds the string when something first
    // needs it.
    Indirect* ref = doc.AddEntry(nullptr, [] { return new Str("t"); });
    Array a;
    a.PushBack(new Bool(true));
    a.PushBackNumber(1);
    a.PushBackNull();
    a.PushBack(new Str("x"));
    a.PushBackName("N");
    a.PushBackArray();
    a.PushBackDict();
    a.PushBack(new MinimalStream());
    a.PushBack(ref);
    KindRecorder r;
    // The reference adds no character of its own: Accept loads its target and passes the visitor
    // on, so the last "s" comes from the string "t".
    for (std::size_t i = 0; i < a.Size(); ++i) a.GetAt(i)->Accept(r);
    EXPECT_EQ(r.kinds, "bn0s/[<Ss");
    EXPECT_TRUE(ref->IsLoaded());
}

TEST(ObjVisitors, TieReachesEverythingButReferences)
{
    FakeDoc doc;
    Indirect* other = doc.AddEntry(new Dict());
    Obj* other_target = other->Resolve(false);
    Dict* d = new Dict();
    Obj* arr = d->PutArray("A");
    Obj* inner = arr->PushBackDict();
    Obj* leaf = inner->PutNumber("N", 1);
    MinimalStream* s = new MinimalStream();
    Obj* stream_value = s->PutName("Filter", "FlateDecode");
    arr->PushBack(s);
    d->Put("R", other);
    // A tree that no entry holds yet has no holder.
    EXPECT_EQ(leaf->GetHolder(), nullptr);

    Indirect* holder = doc.AddEntry(d);
    for (Obj* o : {static_cast<Obj*>(d), arr, inner, leaf, static_cast<Obj*>(s),
                   static_cast<Obj*>(s->GetDict()), stream_value})
        EXPECT_EQ(o->GetHolder(), holder);
    // Keys are objects too and are tied like the values.
    EXPECT_EQ(d->Get("A")->first->GetHolder(), holder);
    EXPECT_EQ(s->GetDict()->Get("Filter")->first->GetHolder(), holder);
    // The reference and its target keep their own holder.
    EXPECT_EQ(other->GetHolder(), nullptr);
    EXPECT_EQ(other_target->GetHolder(), other);

    // Objects added later are tied on the way in.
    Obj* later = inner->PutDict("Later");
    // This goes into a dictionary already in the tree, so the holder must pass down at once.
    Obj* deep = later->PutArray("X");
    EXPECT_EQ(deep->GetHolder(), holder);
    Array* loose = new Array();
    Obj* loose_leaf = loose->PushBackNumber(3);
    // The number was added while its array stood alone, so adding the array must tie its contents
    // as well.
    arr->PushBack(loose);
    EXPECT_EQ(loose_leaf->GetHolder(), holder);
}

}  // namespace
}  // namespace SDF
}  // namespace mvn
