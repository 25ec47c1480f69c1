#pragma once
// mvn::PDF::TextStyle: the font, size and colour of a stretch of extracted text.

#include <array>
#include <cstdint>

namespace mvn {
namespace PDF {

struct TextStyle {
    std::uint32_t font_object = 0;  // identity of the font's PDF object
    double font_size = 0;
    std::array<std::uint8_t, 3> color{};  // R, G, B
};

}  // namespace PDF
}  // namespace mvn
