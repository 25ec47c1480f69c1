#pragma once
// mvn::PDF::HiddenRegion: an image drawn on a page, recorded by text extraction so that text it
// hides can be left out (a cover).

#include <cstdint>

#include "PDF/Rect.h"

namespace mvn {
namespace PDF {

struct HiddenRegion {
    // The layout engine's element counter at the image element: text of earlier elements lies
    // under it.
    std::int32_t element_number = 0;
    // The image's page box cut to the clip rectangle in force.
    Rect box;
    // Set when the image lets what lies under it show through (constant alpha, a soft mask in
    // the graphics state, a stencil mask, or a mask of its own).
    std::uint8_t transparent = 0;
};

}  // namespace PDF
}  // namespace mvn
