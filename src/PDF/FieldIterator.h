#pragma once
// mvn::PDF::FieldIterator: walks the terminal nodes of a form's field tree (the "Fields" array
// of the catalog's "AcroForm", linked downwards by "Kids") in document order. A node is
// terminal when it has no "Kids" or an empty "Kids" array; a field with widget kids therefore
// yields its widgets, each named by the field.
//
// The walk climbs the path it took, not the nodes' "Parent" entries, enters each node once,
// and passes over entries that are not dictionaries and subtrees deeper than
// Limits::kMaxFieldTreeDepth (see FieldTreeCursor).

#include <cstdint>
#include <vector>

#include "PDF/Field.h"
#include "PDF/FieldTreeCursor.h"

namespace mvn {
namespace SDF {
class Obj;
class SDFDoc;
}  // namespace SDF

namespace PDF {

class FieldIterator {
public:
    // The end iterator.
    FieldIterator() = default;
    // At the first terminal node under the array `fields`, or at the end when there is none.
    explicit FieldIterator(SDF::Obj* fields);
    // Over the "Fields" of the document's "AcroForm"; the end iterator when either is missing.
    static FieldIterator Begin(SDF::SDFDoc& doc);

    // Copies the position; the copy parses its default appearance anew when asked.
    FieldIterator(const FieldIterator& other);
    FieldIterator& operator=(const FieldIterator& other);

    Field& operator*() { return m_field; }
    Field* operator->() { return &m_field; }

    // True when both are at the same node (or both at the end).
    bool operator==(const FieldIterator& other) const;
    bool operator!=(const FieldIterator& other) const { return !(*this == other); }

    // Moves to the next terminal node; throws "Invalid increment operation" at the end.
    void increment();
    FieldIterator& operator++()
    {
        increment();
        return *this;
    }

    // Increments made.
    std::int32_t GetCount() const { return m_count; }

private:
    SDF::Obj* mp_root = nullptr;
    Field m_field;
    std::int32_t m_count = 0;
    FieldTreeCursor m_cursor;
};

}  // namespace PDF
}  // namespace mvn
