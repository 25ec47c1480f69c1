// Name and number trees: lookup, iteration in key order through "Kids", insertion with leaf
// and intermediate splits, the iterator's errors, and trees damaged so that they lead back
// into themselves or go deeper than any real tree.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "Common/Exception.h"
#include "SDF/Array.h"
#include "SDF/Dict.h"
#include "SDF/NameTree.h"
#include "SDF/Number.h"
#include "SDF/NumberTree.h"
#include "SDF/SDFDoc.h"
#include "SDF/Str.h"
#include "Support/Bytes.h"
#include "Support/Errors.h"
#include "Support/PdfBuilder.h"

using namespace mvn;
using namespace mvn::SDF;
using namespace mvn::test;

namespace {

std::string Key(int i)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "k%04d", i);
    return buf;
}

void Put(NameTree& tree, const std::string& key, double value)
{
    tree.Put(reinterpret_cast<const std::uint8_t*>(key.data()), key.size(), new Number(value));
}

NTreeNode At(const NameTree& tree, const std::string& key)
{
    return tree.GetIterator(reinterpret_cast<const std::uint8_t*>(key.data()), key.size());
}

// Every key of the tree in iteration order, with its value.
std::vector<std::pair<std::string, double>> Entries(const NameTree& tree)
{
    std::vector<std::pair<std::string, double>> out;
    for (NTreeNode it = tree.GetIterator(); !it.IsEnd(); it.Next()) {
        out.push_back({StringText(it.Key()), it.Value()->GetNumber()});
    }
    return out;
}

// Checks the shape of the tree below `node` and returns its keys in order: no array longer
// than 40, every node but the root with Limits equal to its lowest and highest key, the root
// without Limits.
std::vector<std::string> CheckShape(Obj* node, bool is_root, int& depth, int level = 0)
{
    depth = std::max(depth, level);
    std::vector<std::string> keys;
    if (Obj* kids = node->FindObj("Kids")) {
        EXPECT_LE(kids->Size(), 40u);
        for (std::size_t i = 0; i < kids->Size(); ++i) {
            std::vector<std::string> below = CheckShape(kids->GetAt(i), false, depth, level + 1);
            keys.insert(keys.end(), below.begin(), below.end());
        }
    } else {
        Obj* names = node->FindObj("Names");
        EXPECT_NE(names, nullptr);
        EXPECT_LE(names->Size(), 40u);
        for (std::size_t i = 0; i < names->Size(); i += 2) {
            keys.push_back(StringText(names->GetAt(i)));
        }
    }
    Obj* limits = node->FindObj("Limits");
    if (is_root) {
        EXPECT_EQ(limits, nullptr);
    } else if (!keys.empty()) {
        EXPECT_NE(limits, nullptr);
        if (limits) {
            EXPECT_EQ(StringText(limits->GetAt(0)), keys.front());
            EXPECT_EQ(StringText(limits->GetAt(1)), keys.back());
        }
    }
    return keys;
}

TEST(NameTreeTest, TwentyFirstEntrySplitsTheRoot)
{
    SDFDoc doc;
    NameTree tree = NameTree::Create(doc, "Dests");
    ASSERT_TRUE(tree.IsValid());
    for (int i = 0; i < 20; ++i) {
        Put(tree, Key(i), i);
    }
    Obj* root = tree.GetSDFObj();
    EXPECT_EQ(root->FindObj("Names")->Size(), 40u);
    EXPECT_EQ(root->FindObj("Kids"), nullptr);

    Put(tree, Key(20), 20);
    EXPECT_EQ(root->FindObj("Names"), nullptr);
    EXPECT_EQ(root->FindObj("Limits"), nullptr);
    Obj* kids = root->FindObj("Kids");
    ASSERT_NE(kids, nullptr);
    ASSERT_EQ(kids->Size(), 2u);
    Obj* lower = kids->GetAt(0);
    Obj* upper = kids->GetAt(1);
    EXPECT_TRUE(lower->IsIndirect());
    EXPECT_TRUE(upper->IsIndirect());
    EXPECT_EQ(lower->FindObj("Names")->Size(), 20u);
    EXPECT_EQ(upper->FindObj("Names")->Size(), 22u);
    EXPECT_EQ(StringText(lower->FindObj("Limits")->GetAt(0)), Key(0));
    EXPECT_EQ(StringText(lower->FindObj("Limits")->GetAt(1)), Key(9));
    EXPECT_EQ(StringText(upper->FindObj("Limits")->GetAt(0)), Key(10));
    EXPECT_EQ(StringText(upper->FindObj("Limits")->GetAt(1)), Key(20));

    const auto entries = Entries(tree);
    ASSERT_EQ(entries.size(), 21u);
    for (int i = 0; i < 21; ++i) {
        EXPECT_EQ(entries[i].first, Key(i));
        EXPECT_EQ(entries[i].second, i);
    }
}

TEST(NameTreeTest, PutReplacesAndExtendsLimits)
{
    SDFDoc doc;
    NameTree tree = NameTree::Create(doc, "Dests");
    for (int i = 10; i < 31; ++i) {
        Put(tree, Key(i), i);
    }
    Obj* kids = tree.GetSDFObj()->FindObj("Kids");
    ASSERT_EQ(kids->Size(), 2u);

    // An existing key: the value changes, the size does not.
    Put(tree, Key(15), -15);
    EXPECT_EQ(Entries(tree).size(), 21u);
    EXPECT_EQ(At(tree, Key(15)).Value()->GetNumber(), -15);

    // A key below every key goes to index 0 of the first leaf and lowers its lower limit.
    Put(tree, Key(1), 1);
    Obj* first = kids->GetAt(0);
    EXPECT_EQ(StringText(first->FindObj("Names")->GetAt(0)), Key(1));
    EXPECT_EQ(StringText(first->FindObj("Limits")->GetAt(0)), Key(1));

    // A key above every upper limit goes to the last child, whose upper limit grows.
    Put(tree, Key(99), 99);
    Obj* last = kids->GetAt(1);
    Obj* names = last->FindObj("Names");
    EXPECT_EQ(StringText(names->GetAt(names->Size() - 2)), Key(99));
    EXPECT_EQ(StringText(last->FindObj("Limits")->GetAt(1)), Key(99));
    int depth = 0;
    CheckShape(tree.GetSDFObj(), true, depth);
}

TEST(NameTreeTest, ManyInsertionsKeepTheTreeSmallAndOrdered)
{
    SDFDoc doc;
    NameTree tree = NameTree::Create(doc, "EmbeddedFiles");
    std::vector<int> order(3000);
    for (int i = 0; i < 3000; ++i) {
        order[i] = i;
    }
    std::mt19937 rng(7);
    std::shuffle(order.begin(), order.end(), rng);
    for (int i : order) {
        Put(tree, Key(i), i);
    }
    int depth = 0;
    const std::vector<std::string> keys = CheckShape(tree.GetSDFObj(), true, depth);
    // Intermediate nodes split too: the tree is three levels deep or more.
    EXPECT_GE(depth, 2);
    ASSERT_EQ(keys.size(), 3000u);
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
    const auto entries = Entries(tree);
    ASSERT_EQ(entries.size(), 3000u);
    for (int i = 0; i < 3000; i += 97) {
        NTreeNode it = At(tree, Key(i));
        ASSERT_FALSE(it.IsEnd()) << Key(i);
        EXPECT_EQ(it.Value()->GetNumber(), i);
    }
    EXPECT_TRUE(At(tree, "k9999").IsEnd());
}

TEST(NameTreeTest, StringKeysCompareAsUnsignedBytesShorterFirst)
{
    SDFDoc doc;
    NameTree tree = NameTree::Create(doc, "Dests");
    for (const char* k : {"b", "ab", "a", "\xE9", "A"}) {
        Put(tree, k, 0);
    }
    std::vector<std::string> keys;
    for (const auto& [k, v] : Entries(tree)) {
        keys.push_back(k);
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"A", "a", "ab", "b", "\xE9"}));
}

// A file with a name tree under the catalog's Names "Dests": the root's Kids hold an empty
// leaf, a leaf with two entries, a node whose only child is empty, and a leaf with one entry
// whose value is a Null (hidden from lookup, still iterated).
std::string IterationFile()
{
    PdfBuilder b;
    b.Obj(1, "<< /Type /Catalog /Pages 2 0 R /Names << /Dests 3 0 R >> >>");
    b.Obj(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    b.Obj(3, "<< /Kids [4 0 R 5 0 R 6 0 R 8 0 R] >>");
    b.Obj(4, "<< /Limits [(a) (a)] /Names [] >>");
    b.Obj(5, "<< /Limits [(a) (b)] /Names [(a) 1 (b) 2] >>");
    b.Obj(6, "<< /Limits [(c) (c)] /Kids [7 0 R] >>");
    b.Obj(7, "<< /Limits [(c) (c)] /Names [] >>");
    b.Obj(8, "<< /Limits [(d) (e)] /Names [(d) 4 (e) null] >>");
    return b.Build();
}

TEST(NameTreeTest, IterationDescendsInOrderAndPassesOverEmptyArrays)
{
    auto doc = OpenBytes(IterationFile());
    NameTree tree = NameTree::Find(*doc, "Dests");
    ASSERT_TRUE(tree.IsValid());
    std::vector<std::string> keys;
    for (NTreeNode it = tree.GetIterator(); !it.IsEnd(); it.Next()) {
        keys.push_back(StringText(it.Key()));
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"a", "b", "d", "e"}));
    EXPECT_EQ(At(tree, "d").Value()->GetNumber(), 4);
    EXPECT_TRUE(At(tree, "e").IsEnd()) << "a Null value counts as absent";
    EXPECT_TRUE(At(tree, "c").IsEnd());
    EXPECT_FALSE(NameTree::Find(*doc, "JavaScript").IsValid());
}

TEST(NameTreeTest, IteratorErrorsAndEquality)
{
    NTreeNode end;
    ExpectError([&] { end.Key(); }, "Dereferencing NULL NameTreeIterator",
                "!m_pos.empty() && !m_names.empty() && !m_arr.empty() && m_pos.size() == "
                "m_names.size() && m_pos.size() == m_arr.size()",
                "mvn::SDF::NTreeNode::Key");
    ExpectError([&] { end.Value(); }, "Dereferencing NULL NameTreeIterator", nullptr,
                "mvn::SDF::NTreeNode::Value");
    EXPECT_FALSE(end.KeyEquals(1));
    EXPECT_TRUE(end == NameTree().End());
    EXPECT_TRUE(NameTree().End() == NumberTree().End());

    auto doc = OpenBytes(IterationFile());
    NameTree tree = NameTree::Find(*doc, "Dests");
    NTreeNode a = tree.GetIterator();
    NTreeNode b = At(tree, "a");
    EXPECT_TRUE(a == b);
    b.Next();
    EXPECT_TRUE(a != b);
    a.Next();
    EXPECT_TRUE(a == b);
}

TEST(NameTreeTest, OddKeyArraysAreRefused)
{
    PdfBuilder b;
    b.Obj(1, "<< /Type /Catalog /Pages 2 0 R /Names << /Dests 3 0 R >> >>");
    b.Obj(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    b.Obj(3, "<< /Kids [4 0 R] >>");
    b.Obj(4, "<< /Limits [(a) (z)] /Names [(a) 1 (b)] >>");
    auto doc = OpenBytes(b.Build());
    NameTree tree = NameTree::Find(*doc, "Dests");
    const char* message = "The size of Names array in the NameTree is not an even number";
    ExpectError([&] { At(tree, "a"); }, message, "(sz%2)== 0", "mvn::SDF::NTreeNode::Find");
    ExpectError([&] { Put(tree, "c", 3); }, message, "(sz%2)== 0", "mvn::SDF::PutNode");
}

TEST(NameTreeTest, NumberTreeKeysCompareAsNumbers)
{
    SDFDoc doc;
    Obj* root = doc.CreateIndirectDict();
    for (double k : {5.0, 1.0, 12.0}) {
        Number key(k);
        PutTreeEntry(&key, new Number(k * 10), root);
    }
    NumberTree tree(root);
    NTreeNode it = tree.GetIterator(5);
    ASSERT_FALSE(it.IsEnd());
    EXPECT_TRUE(it.KeyEquals(5));
    EXPECT_FALSE(it.KeyEquals(5.5));
    EXPECT_EQ(it.Value()->GetNumber(), 50);
    EXPECT_TRUE(tree.GetIterator(6).IsEnd());
    std::vector<double> keys;
    for (NTreeNode k = tree.GetIterator(); !k.IsEnd(); k.Next()) {
        keys.push_back(k.Key()->GetNumber());
    }
    EXPECT_EQ(keys, (std::vector<double>{1, 5, 12}));
    // A string key and a number key are not comparable.
    Str text("5");
    Number five(5);
    EXPECT_TRUE(Catch([&] { CompareTreeKeys(&text, &five); }).thrown);
    EXPECT_TRUE(Catch([&] { CompareTreeKeys(&five, &text); }).thrown);
}

TEST(NameTreeTest, CreateMakesWhatIsMissing)
{
    SDFDoc doc;
    ASSERT_EQ(doc.GetTrailer()->FindObj("Root"), nullptr);
    NameTree tree = NameTree::Create(doc, "JavaScript");
    Obj* root = doc.GetTrailer()->FindObj("Root");
    ASSERT_NE(root, nullptr);
    EXPECT_TRUE(root->IsIndirect());
    Obj* names = root->FindObj("Names");
    ASSERT_NE(names, nullptr);
    EXPECT_TRUE(names->IsIndirect());
    EXPECT_EQ(names->FindObj("JavaScript"), tree.GetSDFObj());
    EXPECT_EQ(tree.GetSDFObj()->FindObj("Names")->Size(), 0u);
    // A second Create finds the same tree; an entry that is no dictionary is replaced.
    EXPECT_EQ(NameTree::Create(doc, "JavaScript").GetSDFObj(), tree.GetSDFObj());
    names->PutNumber("Dests", 3);
    NameTree dests = NameTree::Create(doc, "Dests");
    EXPECT_TRUE(dests.GetSDFObj()->IsDict());
    EXPECT_EQ(NameTree::Find(doc, "Dests").GetSDFObj(), dests.GetSDFObj());
}

// Damaged trees ------------------------------------------------------------------------------

TEST(NameTreeTest, KidsThatLeadBackReadAsTheEnd)
{
    PdfBuilder b;
    b.Obj(1, "<< /Type /Catalog /Pages 2 0 R /Names << /Dests 3 0 R >> >>");
    b.Obj(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    // The root's second child is the root itself; node 5 is its own child.
    b.Obj(3, "<< /Kids [4 0 R 3 0 R 5 0 R] >>");
    b.Obj(4, "<< /Limits [(a) (b)] /Names [(a) 1 (b) 2] >>");
    b.Obj(5, "<< /Kids [5 0 R 6 0 R] >>");
    b.Obj(6, "<< /Limits [(x) (x)] /Names [(x) 9] >>");
    auto doc = OpenBytes(b.Build());
    NameTree tree = NameTree::Find(*doc, "Dests");
    EXPECT_TRUE(At(tree, "zz").IsEnd());
    EXPECT_EQ(At(tree, "b").Value()->GetNumber(), 2);
    std::vector<std::string> keys;
    for (NTreeNode it = tree.GetIterator(); !it.IsEnd() && keys.size() < 100; it.Next()) {
        keys.push_back(StringText(it.Key()));
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"a", "b"}));
}

TEST(NameTreeTest, TreesDeeperThanTheBoundStopThere)
{
    // A chain of 200 nodes, each the only child of the one before, the entry at the bottom.
    PdfBuilder b;
    b.Obj(1, "<< /Type /Catalog /Pages 2 0 R /Names << /Dests 3 0 R >> >>");
    b.Obj(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    const int n = 200;
    for (int i = 0; i < n; ++i) {
        b.Obj(3 + i, "<< /Limits [(a) (z)] /Kids [" + std::to_string(4 + i) + " 0 R] >>");
    }
    b.Obj(3 + n, "<< /Limits [(deep) (deep)] /Names [(deep) 1] >>");
    auto doc = OpenBytes(b.Build());
    NameTree tree = NameTree::Find(*doc, "Dests");
    EXPECT_TRUE(At(tree, "deep").IsEnd());
    EXPECT_TRUE(tree.GetIterator().IsEnd());
    ExpectError([&] { Put(tree, "deep", 2); }, "The tree is too deep", nullptr,
                "mvn::SDF::PutNode");
}

}  // namespace
