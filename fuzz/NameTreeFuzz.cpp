// Fuzz target of name and number trees read from the input: the input is a PDF file. Every
// tree under the catalog's "Names" dictionary, the structure tree's "ParentTree" and the
// catalog's "PageLabels" is walked to its end, some of the keys met are looked up, and new
// entries are put into it, after which it is walked again. Errors of the toolkit are expected
// on damaged input; crashes, hangs and leaks are not.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Common/Exception.h"
#include "Filters/ExtBufInputFilter.h"
#include "SDF/NameTree.h"
#include "SDF/Number.h"
#include "SDF/NumberTree.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"
#include "SDF/Str.h"

namespace {

using namespace mvn;

// Walks from `it` to the end; returns the keys met (the first few, copied).
std::vector<std::string> Walk(SDF::NTreeNode it)
{
    std::vector<std::string> keys;
    for (; !it.IsEnd(); it.Next()) {
        SDF::Obj* key = it.Key();
        it.Value();
        if (keys.size() < 16 && key->IsString()) {
            keys.emplace_back(reinterpret_cast<const char*>(key->GetBuffer()), key->Size());
        }
    }
    return keys;
}

void NameTreeWork(SDF::Obj* root)
{
    SDF::NameTree tree(root);
    try {
        for (const std::string& key : Walk(tree.GetIterator())) {
            tree.GetIterator(reinterpret_cast<const std::uint8_t*>(key.data()), key.size());
        }
    } catch (const Common::Exception&) {
    }
    try {
        for (int i = 0; i < 45; ++i) {
            const std::string key = std::string("k") + std::to_string((i * 37) % 45);
            tree.Put(reinterpret_cast<const std::uint8_t*>(key.data()), key.size(),
                     new SDF::Number(i));
        }
        Walk(tree.GetIterator());
    } catch (const Common::Exception&) {
    }
}

void NumberTreeWork(SDF::Obj* root)
{
    SDF::NumberTree tree(root);
    try {
        Walk(tree.GetIterator());
        for (int key : {0, 1, 5, 100}) {
            tree.GetIterator(key).KeyEquals(key);
        }
    } catch (const Common::Exception&) {
    }
    try {
        for (int i = 0; i < 45; ++i) {
            SDF::Number key((i * 37) % 45);
            SDF::PutTreeEntry(&key, new SDF::Number(i), root);
        }
        Walk(tree.GetIterator());
    } catch (const Common::Exception&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    try {
        SDF::SDFDoc doc(new Filters::ExtBufInputFilter(data, size));
        SDF::Obj* catalog = doc.GetTrailer()->FindObj("Root");
        if (!catalog || !catalog->IsDict()) {
            return 0;
        }
        if (SDF::Obj* names = catalog->FindObj("Names"); names && names->IsDict()) {
            std::vector<SDF::Obj*> trees;
            for (auto it = names->DictBegin(); it != names->DictEnd(); ++it) {
                if (it->second->IsDict()) {
                    trees.push_back(it->second);
                }
            }
            for (SDF::Obj* tree : trees) {
                NameTreeWork(tree);
            }
        }
        if (SDF::Obj* labels = catalog->FindObj("PageLabels"); labels && labels->IsDict()) {
            NumberTreeWork(labels);
        }
        SDF::Obj* structure = catalog->FindObj("StructTreeRoot");
        SDF::Obj* parents =
            structure && structure->IsDict() ? structure->FindObj("ParentTree") : nullptr;
        if (parents && parents->IsDict()) {
            NumberTreeWork(parents);
        }
    } catch (const Common::Exception&) {
    }
    return 0;
}
