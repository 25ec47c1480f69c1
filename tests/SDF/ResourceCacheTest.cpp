// The resource cache: one resource per source object, eviction of unshared resources beyond
// 21 entries by their use counters, and clearing that empties outside handles.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "SDF/DocImpl.h"
#include "SDF/Number.h"
#include "SDF/ResourceCache.h"
#include "SDF/SDFDoc.h"

using namespace mvn::SDF;

namespace {

int g_alive = 0;
std::vector<Obj*> g_deleted;

class TestResource : public SharedResource {
public:
    explicit TestResource(Obj* obj) : mp_obj(obj) { ++g_alive; }
    ~TestResource() override
    {
        --g_alive;
        g_deleted.push_back(mp_obj);
    }
    Obj* GetSDFObj() override { return mp_obj; }

private:
    Obj* mp_obj;
};

class ResourceCacheTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_alive = 0;
        g_deleted.clear();
    }
    // Indirect numbers of a new document as source objects.
    std::vector<Obj*> Objects(int n)
    {
        std::vector<Obj*> objs;
        for (int i = 0; i < n; ++i) {
            objs.push_back(doc.AddObj(new Number(i)));
        }
        return objs;
    }
    SDFDoc doc;
};

TEST_F(ResourceCacheTest, OneResourcePerObject)
{
    ResourceCache cache;
    auto objs = Objects(2);
    SharedResourcePtr* h = cache.Add(new TestResource(objs[0]));
    EXPECT_EQ(cache.Find(objs[0]), h);
    // The key is the target: the direct object finds it too.
    EXPECT_EQ(cache.Find(objs[0]->Resolve()), h);
    EXPECT_EQ(cache.Find(objs[1]), nullptr);
    auto* second = new TestResource(objs[0]);
    EXPECT_EQ(cache.Add(second), h);
    EXPECT_EQ(g_alive, 2);
    delete second;  // the caller keeps a resource the cache did not take
    cache.Clear();
    EXPECT_EQ(g_alive, 0);
}

TEST_F(ResourceCacheTest, EvictsTheLowestCounterBeyondTwentyOne)
{
    ResourceCache cache;
    auto objs = Objects(23);
    for (int i = 0; i < 21; ++i) {
        cache.Add(new TestResource(objs[i]));
    }
    EXPECT_EQ(cache.Size(), 21u);
    EXPECT_EQ(g_alive, 21);
    // The 22nd: every counter drops to 0, the first in key order goes.
    cache.Add(new TestResource(objs[21]));
    EXPECT_EQ(cache.Size(), 21u);
    EXPECT_EQ(g_alive, 21);
    ASSERT_EQ(g_deleted.size(), 1u);
    EXPECT_EQ(cache.Find(g_deleted[0]), nullptr);
    // A resource found just before the next scan keeps the higher counter and stays; one of
    // the untouched ones goes.
    Obj* found = g_deleted[0] == objs[20] ? objs[19] : objs[20];
    ASSERT_NE(cache.Find(found), nullptr);
    cache.Add(new TestResource(objs[22]));
    ASSERT_EQ(g_deleted.size(), 2u);
    EXPECT_NE(g_deleted[1], found);
    EXPECT_NE(g_deleted[1], objs[21]);
    EXPECT_NE(cache.Find(found), nullptr);
}

TEST_F(ResourceCacheTest, SharedEntriesAreNeverEvicted)
{
    ResourceCache cache;
    auto objs = Objects(30);
    std::vector<std::unique_ptr<SharedResourcePtr>> users;
    for (int i = 0; i < 30; ++i) {
        SharedResourcePtr* h = cache.Add(new TestResource(objs[i]));
        users.push_back(std::make_unique<SharedResourcePtr>(*h));
    }
    EXPECT_EQ(cache.Size(), 30u);
    users.clear();
    EXPECT_EQ(g_alive, 30);
}

TEST_F(ResourceCacheTest, ClearEmptiesOutsideHandles)
{
    auto objs = Objects(1);
    SharedResourcePtr user;
    {
        ResourceCache cache;
        user = *cache.Add(new TestResource(objs[0]));
        EXPECT_FALSE(user.IsNull());
        cache.Clear();
        EXPECT_TRUE(user.IsNull());
        EXPECT_EQ(g_alive, 0);
    }
}

TEST_F(ResourceCacheTest, HandlesThroughTheDocument)
{
    auto objs = Objects(1);
    SharedResourcePtr a;
    SharedResourcePtr::FromResource(new TestResource(objs[0]), a);
    SharedResourcePtr b = SharedResourcePtr::FromCache(objs[0]);
    EXPECT_FALSE(b.IsNull());
    EXPECT_EQ(a.Get(), b.Get());
    // Objects of no document are not cached.
    Number loose(1);
    EXPECT_TRUE(SharedResourcePtr::FromCache(&loose).IsNull());
    SharedResourcePtr c;
    SharedResourcePtr::FromResource(new TestResource(&loose), c);
    EXPECT_FALSE(c.IsNull());
    c.Release();
    EXPECT_EQ(g_alive, 1);
    doc.GetImpl()->GetResourceCache().Clear();
    EXPECT_TRUE(a.IsNull());
    EXPECT_TRUE(b.IsNull());
    EXPECT_EQ(g_alive, 0);
}

}  // namespace
