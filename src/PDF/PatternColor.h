#pragma once
// mvn::PDF::PatternColor: the colour of a fill or stroke in the Pattern colour space: the
// pattern object, its kind, the shading of a shading pattern, and the content nesting level
// whose resources held the pattern. A plain value, copied with graphics states; copies share
// the shading.

#include <cstdint>

#include "Common/Matrix2D.h"
#include "PDF/Rect.h"
#include "PDF/Shading.h"

namespace mvn {
namespace SDF {
class Obj;
}

namespace PDF {

class PatternColor {
public:
    enum Type {
        e_uncolored_tiling_pattern = 0,  // PatternType 1, PaintType 2
        e_colored_tiling_pattern = 1,    // PatternType 1, PaintType 1
        e_shading = 2,                   // PatternType 2
        e_null = 3                       // no pattern, or one of no known kind
    };

    // No pattern.
    PatternColor() = default;
    // Classifies the pattern object (null for none); a shading pattern's required Shading
    // entry becomes its shading, shared with every other user of that shading object.
    explicit PatternColor(SDF::Obj* pattern_obj, std::int32_t defining_level = -1);

    Type GetType() const { return m_type; }
    SDF::Obj* GetSDFObj() const { return mp_pattern_obj; }
    bool IsValid() const { return mp_pattern_obj != nullptr; }
    // Matrix; the identity when absent.
    Common::Matrix2D GetMatrix() const;
    // The content nesting level whose resources held the pattern, as its owner set it; -1 for
    // none.
    std::int32_t GetDefiningLevel() const { return m_defining_level; }
    void SetDefiningLevel(std::int32_t level) { m_defining_level = level; }

    // Shading patterns: a handle sharing the shading. Other types throw "GetShading() can't
    // be applied to this type of pattern.".
    Shading GetShading() const;

    // Tiling patterns (other types throw "<Operation>() can't be applied to this type of
    // pattern."): TilingType 1 and 2 give 0, 3 gives 2, anything else 0; BBox; XStep; YStep.
    int GetTilingType() const;
    Rect GetBBox() const;
    double GetXStep() const;
    double GetYStep() const;

private:
    SDF::Obj* mp_pattern_obj = nullptr;
    Type m_type = e_null;
    Shading m_shading;
    std::int32_t m_defining_level = -1;
};

}  // namespace PDF
}  // namespace mvn
