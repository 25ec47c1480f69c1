#pragma once
// The annotation factory: the kind object for a type number or a "Subtype" name.

#include <memory>

#include "PDF/Annots/Annot.h"

namespace mvn {
namespace PDF {
namespace Annots {

// A new kind object over the dictionary for the type number (Annot::Type); numbers without a
// kind of their own give a plain Annot.
std::unique_ptr<Annot> CreateAnnot(SDF::Obj* dict, int type);
// CreateAnnot for the type of the subtype name (a name outside the table is e_unknown).
std::unique_ptr<Annot> CreateAnnotForSubtype(const char* subtype, SDF::Obj* dict);

}  // namespace Annots
}  // namespace PDF
}  // namespace mvn
