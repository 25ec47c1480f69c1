/*
 * Wraps a pattern object and fixes its kind once, at construction. A shading is fetched at the
 * same time, while the matrix and the tiling entries are read from the object on each call.
 * Accessors tied to one kind assert it first, and that check also covers a null object, because
 * null is classified as e_null.
 */
#include "PDF/PatternColor.h"

#include "Common/Exception.h"
#include "Common/NumberConvert.h"
#include "PDF/SDFMatrix.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"

namespace mvn {
namespace PDF {

namespace {

// Looks at PatternType first and at PaintType only for tiling patterns. Numbers are truncated, so
// a stored 1.9 counts as 1. Unknown values of either entry give e_null instead of an error.
PatternColor::Type Classify(SDF::Obj* pattern_obj)
{
    if (pattern_obj == nullptr) return PatternColor::e_null;
    SDF::Obj* pattern_type = pattern_obj->FindObj("PatternType");
    if (pattern_type == nullptr) return PatternColor::e_null;
    const std::int32_t type = Common::TruncToInt32(pattern_type->GetNumber());
    if (type == 2) return PatternColor::e_shading;
    if (type != 1) return PatternColor::e_null;
    const std::int32_t paint =
        Common::TruncToInt32(pattern_obj->Get("PaintType").Value()->GetNumber());
    if (paint == 1) return PatternColor::e_colored_tiling_pattern;
    if (paint == 2) return PatternColor::e_uncolored_tiling_pattern;
    return PatternColor::e_null;
}

}  // namespace

// Only tiling patterns have cells; the condition names both kinds.
// clang-format off
#define MVN_REQUIRE_TILING(function, message) \
    MVN_ASSERT(m_type == e_colored_tiling_pattern || m_type == e_uncolored_tiling_pattern, \
               function, message)
// clang-format on

PatternColor::PatternColor(SDF::Obj* pattern_obj, std::int32_t defining_level)
    : mp_pattern_obj(pattern_obj), m_type(Classify(pattern_obj)), m_defining_level(defining_level)
{
    // The object cannot be null here, since Classify gives e_shading only after reading its
    // PatternType.
    if (m_type == e_shading) m_shading = Shading(pattern_obj->Get("Shading").Value());
}

Common::Matrix2D PatternColor::GetMatrix() const
{
    SDFMatrix m;
    // Works for every kind, including no pattern: a null object is handled like a missing Matrix
    // entry.
    m.Attach(mp_pattern_obj ? mp_pattern_obj->FindObj("Matrix") : nullptr);
    return m;
}

Shading PatternColor::GetShading() const
{
    MVN_ASSERT(m_type == e_shading, "mvn::PDF::PatternColor::GetShading",
               "GetShading() can't be applied to this type of pattern.");
    // Returns the handle made by the constructor, so later changes to the Shading entry do not
    // show here.
    return m_shading;
}

int PatternColor::GetTilingType() const
{
    MVN_REQUIRE_TILING("mvn::PDF::PatternColor::GetTilingType",
                       "GetTilingType() can't be applied to this type of pattern.");
    const std::int32_t type =
        Common::TruncToInt32(mp_pattern_obj->Get("TilingType").Value()->GetNumber());
    // Only 3 is told apart; 1, 2 and unknown values share the result 0.
    return type == 3 ? 2 : 0;
}

Rect PatternColor::GetBBox() const
{
    MVN_REQUIRE_TILING("mvn::PDF::PatternColor::GetBBox",
                       "GetBBox() can't be applied to this type of pattern.");
    return Rect(mp_pattern_obj->Get("BBox").Value());
}

double PatternColor::GetXStep() const
{
    MVN_REQUIRE_TILING("mvn::PDF::PatternColor::GetXStep",
                       "GetXStep() can't be applied to this type of pattern.");
    // Returned as stored, in the pattern's own space; GetMatrix is not applied.
    return mp_pattern_obj->Get("XStep").Value()->GetNumber();
}

double PatternColor::GetYStep() const
{
    MVN_REQUIRE_TILING("mvn::PDF::PatternColor::GetYStep",
                       "GetYStep() can't be applied to this type of pattern.");
    // Read independently of XStep, and likewise without the pattern matrix.
    return mp_pattern_obj->Get("YStep").Value()->GetNumber();
}

#undef MVN_REQUIRE_TILING

}  // namespace PDF
}  // namespace mvn
