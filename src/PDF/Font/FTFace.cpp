/*
 * Keeps one FreeType library for the whole process, opens faces on it from memory or from files,
 * and turns glyph outlines into lists of ops and points. The open calls take the shared lock,
 * start the library on first use and hand back an owner whose destructor closes the face. For an
 * outline, FreeType calls the four Outline functions as it walks the contours, and they append to
 * the vectors held by an OutlineWalk; DecomposeOutline adds the last close. TransformPoints then
 * works on the finished points.
 */
#include "PDF/Font/FTFace.h"

#include FT_PARAMETER_TAGS_H

namespace mvn::PDF::Fnt {

namespace {

// The process-wide library; null while stopped. Read and written under the FreeType lock.
FT_Library g_library = nullptr;

}  // namespace

std::recursive_mutex& GetFreeTypeLock()
{
    // Recursive because locks nest: OpenMemory holds it while GetFreeTypeLibrary calls
    // InitFreeType, which takes it again. A plain mutex would deadlock there.
    static std::recursive_mutex lock;
    return lock;
}

int InitFreeType()
{
    FreeTypeLock lock(GetFreeTypeLock());
    // Starts are not counted: a second call returns 0 without effect, and one DoneFreeType ends
    // the library however many starts came before.
    if (g_library != nullptr) return 0;
    const FT_Error error = FT_Init_FreeType(&g_library);
    if (error != 0) g_library = nullptr;
    return error;
}

void DoneFreeType()
{
    FreeTypeLock lock(GetFreeTypeLock());
    if (g_library == nullptr) return;
    FT_Done_FreeType(g_library);
    g_library = nullptr;
}

FT_Library GetFreeTypeLibrary()
{
    if (g_library == nullptr) InitFreeType();
    return g_library;
}

FTFace::~FTFace()
{
    // The body runs before the members are destroyed, so m_bytes is still there while FreeType
    // closes the face that reads from it.
    if (mp_face == nullptr) return;
    FreeTypeLock lock(GetFreeTypeLock());
    FT_Done_Face(mp_face);
}

std::unique_ptr<FTFace> FTFace::OpenMemory(const std::uint8_t* data, std::size_t size,
                                           long face_index, bool unpatented_hinting, int* error)
{
    FreeTypeLock lock(GetFreeTypeLock());
    FT_Library library = GetFreeTypeLibrary();
    FT_Error err = FT_Err_Cannot_Open_Resource;
    std::unique_ptr<FTFace> face(new FTFace);
    if (library != nullptr) {
        FT_Parameter param;
        param.tag = FT_PARAM_TAG_UNPATENTED_HINTING;
        param.data = nullptr;
        FT_Open_Args args{};
        args.flags = FT_OPEN_MEMORY | FT_OPEN_PARAMS;
        args.memory_base = data;
        args.memory_size = static_cast<FT_Long>(size);
        args.num_params = unpatented_hinting ? 1 : 0;
        args.params = unpatented_hinting ? &param : nullptr;
        err = FT_Open_Face(library, &args, face_index, &face->mp_face);
    }
    if (error != nullptr) *error = err;
    if (err != 0) {
        face->mp_face = nullptr;
        return nullptr;
    }
    return face;
}

std::unique_ptr<FTFace> FTFace::OpenOwnedMemory(std::vector<std::uint8_t> bytes, long face_index)
{
    FreeTypeLock lock(GetFreeTypeLock());
    FT_Library library = GetFreeTypeLibrary();
    if (library == nullptr || bytes.empty()) return nullptr;
    std::unique_ptr<FTFace> face(new FTFace);
    // The bytes move in before the open, since FreeType keeps the pointer and reads from it for
    // the face's whole life.
    face->m_bytes = std::move(bytes);
    if (FT_New_Memory_Face(library, face->m_bytes.data(),
                           static_cast<FT_Long>(face->m_bytes.size()), face_index,
                           &face->mp_face) != 0) {
        face->mp_face = nullptr;
        return nullptr;
    }
    return face;
}

std::unique_ptr<FTFace> FTFace::OpenFile(const std::string& path, long face_index, int* error)
{
    FreeTypeLock lock(GetFreeTypeLock());
    FT_Library library = GetFreeTypeLibrary();
    FT_Error err = FT_Err_Cannot_Open_Resource;
    std::unique_ptr<FTFace> face(new FTFace);
    if (library != nullptr) err = FT_New_Face(library, path.c_str(), face_index, &face->mp_face);
    if (error != nullptr) *error = err;
    if (err != 0) {
        face->mp_face = nullptr;
        return nullptr;
    }
    return face;
}

namespace {

inline void AddPoint(OutlineWalk& walk, const FT_Vector* p)
{
    walk.points->push_back(static_cast<double>(p->x));
    walk.points->push_back(-static_cast<double>(p->y));
}

}  // namespace

int OutlineMoveTo(const FT_Vector* to, void* user)
{
    OutlineWalk& walk = *static_cast<OutlineWalk*>(user);
    // A move closes the contour before it, so the first contour has no close ahead of it and the
    // last gets its own from DecomposeOutline. Two contours give 1 ... 6 1 ... 6.
    if (!walk.ops->empty()) walk.ops->push_back(6);
    walk.ops->push_back(1);
    AddPoint(walk, to);
    return 0;
}

int OutlineLineTo(const FT_Vector* to, void* user)
{
    OutlineWalk& walk = *static_cast<OutlineWalk*>(user);
    walk.ops->push_back(2);
    AddPoint(walk, to);
    return 0;
}

int OutlineConicTo(const FT_Vector* control, const FT_Vector* to, void* user)
{
    OutlineWalk& walk = *static_cast<OutlineWalk*>(user);
    if (walk.conics_to_cubics) {
        // The current point is the last point stored (every segment ends with its end point).
        std::vector<double>& p = *walk.points;
        const double x0 = p[p.size() - 2];
        const double y0 = p[p.size() - 1];
        const double cx = static_cast<double>(control->x);
        const double cy = -static_cast<double>(control->y);
        const double px = static_cast<double>(to->x);
        const double py = -static_cast<double>(to->y);
        // Raising a quadratic to a cubic puts the control points two thirds of the way from the
        // end points to the conic's control point. With x0 = 0, cx = 3 and px = 6 the new x values
        // are 2 and 4.
        constexpr double third = 0.3333333333333333;
        walk.ops->push_back(3);
        p.push_back((2 * cx + x0) * third);
        p.push_back((2 * cy + y0) * third);
        p.push_back((2 * cx + px) * third);
        p.push_back((2 * cy + py) * third);
        p.push_back(px);
        p.push_back(py);
    } else {
        walk.ops->push_back(4);
        AddPoint(walk, control);
        AddPoint(walk, to);
    }
    return 0;
}

int OutlineCubicTo(const FT_Vector* control1, const FT_Vector* control2, const FT_Vector* to,
                   void* user)
{
    OutlineWalk& walk = *static_cast<OutlineWalk*>(user);
    walk.ops->push_back(3);
    AddPoint(walk, control1);
    AddPoint(walk, control2);
    AddPoint(walk, to);
    return 0;
}

bool DecomposeOutline(FT_Outline& outline, std::vector<std::uint8_t>& ops,
                      std::vector<double>& points, bool conics_to_cubics)
{
    static const FT_Outline_Funcs funcs = {
        OutlineMoveTo, OutlineLineTo, OutlineConicTo, OutlineCubicTo, 0, 0,
    };
    OutlineWalk walk{&ops, &points, conics_to_cubics};
    // A failure leaves the ops and points stored so far in place, so the caller has to clear them.
    if (FT_Outline_Decompose(&outline, &funcs, &walk) != 0) return false;
    ops.push_back(6);
    return true;
}

void TransformPoints(std::vector<double>& points, double scale, const Common::Matrix2D* matrix)
{
    Common::Matrix2D m(scale, 0, 0, scale, 0, 0);
    if (matrix != nullptr) m = *matrix * m;
    for (std::size_t i = 0; i + 1 < points.size(); i += 2) m.Mult(points[i], points[i + 1]);
}

}  // namespace mvn::PDF::Fnt
