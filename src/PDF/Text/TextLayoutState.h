#pragma once
// mvn::PDF::TextLayoutState: what the layout engine knows of the text element being read (its
// font, rotation, sizes and colour). The grouper keeps a copy of the state of the last run it
// placed; it reads the orientation group and the position adjustment.

#include <array>
#include <cstdint>

#include "Common/Matrix2D.h"
#include "PDF/Font.h"

namespace mvn {
namespace PDF {

struct TextLayoutState {
    Font font;
    std::int32_t font_type = 0;         // Font::Type
    double type3_horizontal_scale = 0;  // of a Type 3 font's matrix
    std::uint8_t horizontal_writing = 1;
    // The rotation of the text in steps of 1/15.91549 radian: 0 upright, 25 a quarter turn
    // either way, 50 upside down.
    std::uint8_t orientation_group = 0;
    double cos_theta = 0;
    double minus_sin_theta = 0;
    double origin_x = 0;  // translation of the text matrix
    double origin_y = 0;
    double font_size = 0;            // Tfs
    double effective_font_size = 0;  // the size on the page
    double horizontal_scale = 0;     // Tz / 100
    double ascent = 0;               // text space
    double descent = 0;
    // The number that preceded the string in a TJ array (negative: the text moves right).
    double position_adjustment = 0;
    Common::Matrix2D text_matrix;         // text space to page space
    Common::Matrix2D upright_matrix;      // text space to the upright frame
    std::array<std::uint8_t, 3> color{};  // R, G, B
};

}  // namespace PDF
}  // namespace mvn
