/*
 * Checks shared ownership in which the handles to one resource form a doubly linked list, with no
 * reference count, and the last handle to leave deletes the resource. Counted reports its
 * destruction to an int in the test, which shows when and how often that happens. Non-owning
 * handles stay out of the list, and for objects of a document the cache holds a handle of its own
 * until the document is destroyed. The last two tests cover the guard that refuses to build an
 * object already under construction; it works from its constructor to its destructor, so the
 * scopes matter.
 */
#include "SDF/SharedResource.h"

#include <gtest/gtest.h>

#include "Common/Exception.h"
#include "SDF/Name.h"
#include "Support/PdfBuilder.h"

using mvn::SDF::Obj;
using mvn::SDF::ResourceCreationGuard;
using mvn::SDF::SharedResource;
using mvn::SDF::SharedResourcePtr;

namespace {

// A resource that counts its deletions.
class Counted : public SharedResource {
public:
    // Keeps a reference, so the counter must outlive the resource.
    explicit Counted(int& deletions, Obj* obj = nullptr) : m_deletions(deletions), mp_obj(obj) {}
    ~Counted() override { ++m_deletions; }
    Obj* GetSDFObj() override { return mp_obj; }

private:
    int& m_deletions;
    Obj* mp_obj;
};

// Also true for empty and for non-owning handles, as neither is linked.
bool IsAlone(const SharedResourcePtr& h)
{
    return h.GetPrev() == nullptr && h.GetNext() == nullptr;
}

TEST(SharedResourcePtr, EmptyHandleHasNothing)
{
    SharedResourcePtr h;
    EXPECT_TRUE(h.IsNull());
    EXPECT_FALSE(h.IsNonOwning());
    EXPECT_TRUE(IsAlone(h));
    SharedResourcePtr copy(h);
    EXPECT_TRUE(copy.IsNull());
    EXPECT_TRUE(IsAlone(h));
}

TEST(SharedResourcePtr, SelfAssignmentChangesNothing)
{
    int deletions = 0;
    {
        SharedResourcePtr a(new Counted(deletions));
        SharedResourcePtr b(a);
        SharedResourcePtr& same = b;
        // Releasing the old value first would take b out of the list before it is copied from.
        b = same;
        EXPECT_EQ(a.Get(), b.Get());
        EXPECT_EQ(a.GetNext(), &b);
        EXPECT_EQ(b.GetPrev(), &a);
        EXPECT_EQ(b.GetNext(), nullptr);
        EXPECT_EQ(deletions, 0);
    }
    EXPECT_EQ(deletions, 1);
}

TEST(SharedResourcePtr, LastOwnerDeletesExactlyOnce)
{
    int deletions = 0;
    // On the heap, so that the test can choose the order of destruction.
    auto* original = new SharedResourcePtr(new Counted(deletions));
    auto* first = new SharedResourcePtr(*original);
    SharedResourcePtr second(*original);
    // Copies join right after their source.
    EXPECT_EQ(original->GetNext(), &second);
    // The later copy goes in directly behind the source, giving original, second, first.
    EXPECT_EQ(second.GetNext(), first);

    delete first;
    // The handle that first took the resource has no special role; second still keeps it alive.
    delete original;
    EXPECT_EQ(deletions, 0);
    EXPECT_TRUE(second.IsNotNull());
    EXPECT_TRUE(IsAlone(second));

    second.Release();
    EXPECT_EQ(deletions, 1);
    EXPECT_TRUE(second.IsNull());
    second.Release();
    EXPECT_EQ(deletions, 1);
}

TEST(SharedResourcePtr, ReleaseFromTheMiddleKeepsTheList)
{
    int deletions = 0;
    SharedResourcePtr a(new Counted(deletions));
    SharedResourcePtr c(a);
    SharedResourcePtr b(a);  // a, b, c
    b.Release();
    EXPECT_EQ(a.GetNext(), &c);
    EXPECT_EQ(c.GetPrev(), &a);
    a.Release();
    EXPECT_EQ(deletions, 0);
    EXPECT_TRUE(IsAlone(c));
    c.Release();
    EXPECT_EQ(deletions, 1);
}

TEST(SharedResourcePtr, NonOwningHandlesNeverDelete)
{
    int deletions = 0;
    // Lives on the stack, so a handle that deleted it would be an error.
    Counted resource(deletions);
    SharedResourcePtr fixed(&resource, true);
    {
        SharedResourcePtr copy(fixed);
        EXPECT_TRUE(copy.IsNonOwning());
        EXPECT_EQ(copy.Get(), &resource);
        EXPECT_TRUE(IsAlone(fixed));
        EXPECT_TRUE(IsAlone(copy));
        copy.Release();
        EXPECT_EQ(copy.Get(), &resource);  // a non-owning handle keeps its pointer
    }
    fixed.Release();
    EXPECT_EQ(fixed.Get(), &resource);
    EXPECT_EQ(deletions, 0);
}

TEST(SharedResourcePtr, AssigningOwningToNonOwningLinksIt)
{
    int deletions = 0;
    // Shares the counter with the owned resource but dies only after the last check, so the 1
    // below counts the owned one alone.
    Counted fixed_resource(deletions);
    SharedResourcePtr h(&fixed_resource, true);
    {
        SharedResourcePtr owner(new Counted(deletions));
        h = owner;
        EXPECT_FALSE(h.IsNonOwning());
        EXPECT_EQ(owner.GetNext(), &h);
        EXPECT_EQ(h.GetPrev(), &owner);
    }
    EXPECT_EQ(deletions, 0);
    EXPECT_TRUE(IsAlone(h));
    h.Release();
    EXPECT_EQ(deletions, 1);
}

TEST(SharedResourcePtr, InequalityComparesResourcesOnly)
{
    int deletions = 0;
    SharedResourcePtr a(new Counted(deletions));
    SharedResourcePtr b(a);
    SharedResourcePtr c(b);
    EXPECT_FALSE(a != c);
    EXPECT_FALSE(b != c);
    SharedResourcePtr other(new Counted(deletions));
    EXPECT_TRUE(a != other);
    // A non-owning handle equals an owning one if both point to the same resource; ownership and
    // list position do not count.
    SharedResourcePtr fixed(a.Get(), true);
    EXPECT_FALSE(fixed != a);
}

TEST(SharedResourcePtr, EmptyLinkedLeavesOutlivingHandlesEmpty)
{
    int deletions = 0;
    SharedResourcePtr cache(new Counted(deletions));
    SharedResourcePtr user1(cache);
    // Copied from user1 and not from cache, to show that EmptyLinked reaches the whole list.
    SharedResourcePtr user2(user1);
    // Empties the other handles without deleting anything. Only cache keeps the resource and
    // deletes it on its own release.
    cache.EmptyLinked();
    EXPECT_TRUE(user1.IsNull());
    EXPECT_TRUE(user2.IsNull());
    EXPECT_TRUE(IsAlone(cache));
    EXPECT_EQ(deletions, 0);
    cache.Release();
    EXPECT_EQ(deletions, 1);
    user1.Release();
    user2 = user1;
    EXPECT_EQ(deletions, 1);
}

TEST(SharedResourcePtr, FreeStandingObjectsBypassTheCache)
{
    EXPECT_TRUE(SharedResourcePtr::FromCache(nullptr).IsNull());
    mvn::SDF::Name name("DeviceRGB");
    EXPECT_TRUE(SharedResourcePtr::FromCache(&name).IsNull());

    int deletions = 0;
    auto* resource = new Counted(deletions, &name);
    {
        SharedResourcePtr h;
        // The name belongs to no document, so nothing is cached and h is the sole owner.
        SharedResourcePtr::FromResource(resource, h);
        EXPECT_EQ(h.Get(), resource);
        EXPECT_TRUE(IsAlone(h));
    }
    EXPECT_EQ(deletions, 1);
}

TEST(SharedResourcePtr, DocumentObjectsGoThroughTheCache)
{
    mvn::test::TestPDF pdf;
    pdf.Add("<< /Type /Catalog >>");
    pdf.Add("<< /A 1 >>");
    auto doc = pdf.Open();
    Obj* obj = doc->GetObj(2);
    EXPECT_TRUE(SharedResourcePtr::FromCache(obj).IsNull());  // not in the cache

    int deletions = 0;
    auto* resource = new Counted(deletions, obj);
    SharedResourcePtr user;
    SharedResourcePtr::FromResource(resource, user);
    EXPECT_EQ(user.Get(), resource);
    EXPECT_NE(user.GetPrev(), nullptr);  // linked after the cache's own handle
    SharedResourcePtr again = SharedResourcePtr::FromCache(obj);
    EXPECT_EQ(again.Get(), resource);
    again.Release();
    user.Release();
    EXPECT_EQ(deletions, 0);  // the cache still holds it
    SharedResourcePtr outliving = SharedResourcePtr::FromCache(obj);
    // Destroying the document drops the cache's handle. The resource is deleted although outliving
    // still refers to it, and that handle is emptied so it cannot dangle.
    doc.reset();
    EXPECT_EQ(deletions, 1);
    EXPECT_TRUE(outliving.IsNull());
}

TEST(ResourceCreationGuard, RefusesAnObjectUnderConstruction)
{
    mvn::SDF::Name a("A");
    mvn::SDF::Name b("B");
    ResourceCreationGuard outer(&a, "f", "refers to itself");
    {
        ResourceCreationGuard inner(&b, "f", "refers to itself");
        try {
            // Refused although b was started in between, so the guard looks at all objects under
            // construction and not just the latest.
            ResourceCreationGuard again(&a, "mvn::Test::f", "refers to itself");
            FAIL() << "no exception";
        } catch (const mvn::Common::Exception& e) {
            EXPECT_STREQ(e.GetMessage(), "refers to itself");
            EXPECT_EQ(e.GetFunction(), "mvn::Test::f");
        }
    }
    // Once built, an object may be built again.
    ResourceCreationGuard sibling(&b, "f", "refers to itself");
}

TEST(ResourceCreationGuard, BoundsTheNesting)
{
    std::vector<std::unique_ptr<mvn::SDF::Name>> names;
    std::vector<std::unique_ptr<ResourceCreationGuard>> guards;
    for (std::size_t i = 0; i < ResourceCreationGuard::k_max_depth; ++i) {
        // Each level needs an object of its own, since a repeated one would be refused as a cycle
        // before the depth limit matters.
        names.push_back(
            std::make_unique<mvn::SDF::Name>(std::string("N").append(std::to_string(i)).c_str()));
        guards.push_back(std::make_unique<ResourceCreationGuard>(names.back().get(), "f", "deep"));
    }
    mvn::SDF::Name last("Last");
    EXPECT_THROW(ResourceCreationGuard(&last, "f", "deep"), mvn::Common::Exception);
    while (!guards.empty()) guards.pop_back();
    // The same object is accepted once the others are finished, so the refused attempt left no
    // entry behind.
    ResourceCreationGuard fine(&last, "f", "deep");
}

}  // namespace
