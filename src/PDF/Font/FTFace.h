#pragma once
// The font layer's only header that includes FreeType: an owning wrapper of a FreeType face and
// the outline walk that turns a FreeType outline into path data. Only .cpp files include it;
// public headers name mvn::PDF::Fnt::FTFace as an incomplete type.

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_GLYPH_H
#include FT_OUTLINE_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Common/Matrix2D.h"
#include "PDF/Font/FreeTypeLib.h"

namespace mvn::PDF::Fnt {

// The running library; starts it when needed. The caller holds the FreeType lock.
FT_Library GetFreeTypeLibrary();

// A FreeType face and, for a face opened from memory it owns, the bytes it reads from.
// Destroyed under the FreeType lock.
class FTFace {
public:
    ~FTFace();
    FTFace(const FTFace&) = delete;
    FTFace& operator=(const FTFace&) = delete;

    // A face over `size` bytes at `data`, which must outlive it; with `unpatented_hinting`
    // the face is opened with FreeType's "unpa" parameter. Null and the FreeType error in
    // `error` when it cannot be opened. Takes the FreeType lock.
    static std::unique_ptr<FTFace> OpenMemory(const std::uint8_t* data, std::size_t size,
                                              long face_index, bool unpatented_hinting,
                                              int* error = nullptr);
    // A face over bytes it keeps.
    static std::unique_ptr<FTFace> OpenOwnedMemory(std::vector<std::uint8_t> bytes,
                                                   long face_index);
    // A face of a font file (path in UTF-8). Takes the FreeType lock.
    static std::unique_ptr<FTFace> OpenFile(const std::string& path, long face_index,
                                            int* error = nullptr);

    FT_Face Get() const { return mp_face; }
    FT_Face operator->() const { return mp_face; }

private:
    FTFace() = default;

    FT_Face mp_face = nullptr;
    std::vector<std::uint8_t> m_bytes;
};

// The record handed to FreeType's outline decomposition. The current point, which the
// conversion of quadratic segments needs, is the last point stored.
struct OutlineWalk {
    std::vector<std::uint8_t>* ops;
    std::vector<double>* points;
    bool conics_to_cubics;
};

// The callbacks of the decomposition (move, line, conic, cubic); each stores points as (x, -y)
// and returns 0.
int OutlineMoveTo(const FT_Vector* to, void* user);
int OutlineLineTo(const FT_Vector* to, void* user);
int OutlineConicTo(const FT_Vector* control, const FT_Vector* to, void* user);
int OutlineCubicTo(const FT_Vector* control1, const FT_Vector* control2, const FT_Vector* to,
                   void* user);

// Appends the path data of `outline` to ops and points, then one close (6); false when FreeType
// fails. The caller holds the FreeType lock.
bool DecomposeOutline(FT_Outline& outline, std::vector<std::uint8_t>& ops,
                      std::vector<double>& points, bool conics_to_cubics);

// Maps every point by the uniform scale `scale` and then, when given, by `matrix`.
void TransformPoints(std::vector<double>& points, double scale, const Common::Matrix2D* matrix);

}  // namespace mvn::PDF::Fnt
