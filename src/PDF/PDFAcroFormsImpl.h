#pragma once
// Creation of form fields by fully qualified name (parts joined with "."): the missing nodes of
// the name are created under the deepest node that exists, and a field that exists gets a
// further widget. A field merged with its widget is first split into a field node and the
// widget. Names are matched part by part against the nodes' "T" entries.
//
// Every walk over "Kids" is bounded like the field iterator's (a visited set and
// Limits::kMaxFieldTreeDepth): a form whose links form a cycle ends the search there.

#include "Common/UString.h"
#include "PDF/Field.h"

namespace mvn {
namespace SDF {
class Obj;
class SDFDoc;
}  // namespace SDF

namespace PDF::acroforms {

// True when no node below `node` has a "T": widget kids without "T" leave a field terminal.
bool IsTerminalFieldNode(SDF::Obj* node);

// The first node at or below `node` (below only with `skip_self`) whose "T" is `part`; a node
// with a different "T" ends the search of its branch. Null when there is none.
SDF::Obj* FindNamedNode(SDF::Obj* node, const UString& part, bool skip_self);

// The deepest node of the document's form that the leading parts of `name` name, and in `rest`
// the parts not matched (empty when the whole name matched). Null (with `rest` the whole name)
// without "AcroForm" or when the first part matches no top-level field; throws the object
// layer's missing-key error when "AcroForm" has no "Fields".
SDF::Obj* FindFieldNode(const UString& name, SDF::SDFDoc& doc, UString& rest);

// Creates the nodes of the partial name `name` under `parent` (a field dictionary or the
// "Fields" array): one node per part, the last with "FT" for `type`. Returns the terminal node,
// or `parent` for an empty name. Throws "Unknown field type" for e_unknown.
SDF::Obj* CreateFieldNodes(const UString& name, SDF::Obj* parent, Field::Type type);

// Splits the field-and-widget node `merged` held by `container` (its parent dictionary, or the
// "Fields" array): a new field node takes its place and the field entries, and `merged` stays
// as its first kid. Returns the new field node.
SDF::Obj* SplitFieldAndWidget(SDF::Obj* container, SDF::Obj* merged);

// The field `name` of `type`: created with its missing nodes, or a new widget of the existing
// field of that name (`split` tells whether a merged field and widget were split for it).
// Throws "An existing field of the same type already has this name" when the name belongs to
// a node with named kids or runs through a terminal field, and "An existing field with the same
// name has a differet type" when the existing field's type differs.
Field InteractiveFieldCreate(SDF::SDFDoc& doc, const UString& name, Field::Type type,
                             bool* split = nullptr);

}  // namespace PDF::acroforms
}  // namespace mvn
