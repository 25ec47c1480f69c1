/*
 * Holds one content element at a time and the graphics-state stack that outlives it, and changes
 * both through handlers for the content operators. Handlers that make an element, such as GSave,
 * PaintPath and ShowText, set its type and m_ready and return false; those that only change state
 * or extend a path return true. NextElement must run before the next operator: it drops the data
 * of the finished element, and may itself produce another text element from a TJ array or a string
 * waiting behind a new line. The image getters choose between the inline fields and mp_xobject by
 * the element type.
 */
#include "PDF/ElementBuilderImpl.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "Common/Exception.h"
#include "Common/NumberConvert.h"
#include "Filters/ExtBufInputFilter.h"
#include "PDF/ElementGeometry.h"
#include "PDF/Font.h"
#include "PDF/Image.h"
#include "PDF/Image/ImageConv.h"
#include "PDF/PatternColor.h"
#include "PDF/SoftMask.h"
#include "SDF/DictRead.h"
#include "SDF/DocCore.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "SDF/ProblemCodes.h"
#include "SDF/Str.h"

namespace mvn {
namespace PDF {

namespace {

// Starting capacities, not limits: the vectors grow past them, and since clear keeps the capacity,
// later elements reuse the memory.
constexpr std::size_t k_inline_data_reserve = 1024;
constexpr std::size_t k_codes_reserve = 256;
constexpr std::size_t k_coords_reserve = 1024;

}  // namespace

// Only reserves memory. Reset is the step that pushes a graphics state and sets the device colour
// spaces, so it has to run before the first operator handler.
ElementBuilderImpl::ElementBuilderImpl()
{
    m_inline_data.reserve(k_inline_data_reserve);
    m_codes.reserve(k_codes_reserve);
    m_coords.reserve(k_coords_reserve);
    m_glyph_coords.reserve(k_coords_reserve);
}

ElementBuilderImpl::~ElementBuilderImpl() = default;

void ElementBuilderImpl::Reset(const GStateImpl* gs)
{
    // With the old stack gone, the one state pushed next is the bottom one, which GRestore refuses
    // to pop.
    m_gstates.Clear();
    if (gs)
        m_gstates.Push(*gs);
    else
        m_gstates.Push(GStateImpl());
    m_pos_adjustment = 0;
    mp_struct_parent = nullptr;
    mp_properties = nullptr;
    m_element_type = e_null;
    m_ready = false;
    m_visible = true;
    m_compat_depth = 0;
    m_text_pending = false;
    m_in_text_object = false;
    mp_current_string = nullptr;
    m_tj_count = 0;
    m_tj_index = 0;
    m_text_matrix_changed = false;
    m_clip = false;
    m_stroke = false;
    m_fill = false;
    m_inline_data.clear();
    m_codes.clear();
    m_coords.clear();
    m_glyph_coords.clear();
    m_byte_counts.clear();
    m_defaults_in_use = false;
    std::fill(std::begin(mp_default_objs), std::end(mp_default_objs), nullptr);
    // SetDeviceColor reads these spaces without looking at m_defaults_in_use, so the plain device
    // spaces have to be put back here or a default space from earlier content would still colour
    // the new one.
    m_device_spaces[e_gray] = ColorSpace::CreateDeviceGray();
    m_device_spaces[e_rgb] = ColorSpace::CreateDeviceRGB();
    m_device_spaces[e_cmyk] = ColorSpace::CreateDeviceCMYK();
}

// Ends the current element and normally leaves e_null and not ready for the next handler to fill
// in. In two cases it produces an element itself and returns early: when a TJ array still has a
// string, and when a string waits behind a new line. The caller can tell by m_ready.
void ElementBuilderImpl::NextElement()
{
    // The transform since the last element belongs to the element handed out; after an
    // operator that failed no element carried it, so it stays for the next one.
    GStateImpl* gs = m_gstates.GetCurrent();
    if (gs && m_ready) gs->ClearTransform();
    switch (m_element_type) {
    case e_path:
        // A path that no operator has painted yet keeps its segments, because the painting
        // operator may still come after another element.
        if (m_ready) {
            m_codes.clear();
            m_coords.clear();
            m_clip = false;
        }
        break;
    case e_text:
        m_text_matrix_changed = false;
        m_glyph_coords.clear();
        m_byte_counts.clear();
        // Cleared before the array goes on, so the numbers ahead of the next string are summed
        // from zero.
        m_pos_adjustment = 0;
        if (m_tj_index < m_tj_count) {
            // NextTextArrayItem sets the flag again when it finds a string; otherwise the element
            // must not look ready.
            m_ready = false;
            if (NextTextArrayItem()) return;
            // The numbers after the last string move the text position.
            ApplyPendingAdjustment();
        }
        break;
    case e_text_new_line:
        m_text_matrix_changed = false;
        // The second half of NextLineShowText: the new line was handed out first, and its string
        // now becomes a text element starting at the position the new line set.
        if (m_text_pending) {
            m_run_x = m_text_x;
            m_run_y = m_text_y;
            m_text_pending = false;
            m_element_type = e_text;
            m_ready = true;
            UpdateTextMetrics();
            return;
        }
        break;
    case e_inline_image: m_inline_data.clear(); break;
    case e_marked_content_end:
    case e_marked_content_point:
        // The pointer may refer to the owned object, so it is nulled before that object is freed.
        // Other element types leave the properties alone, so GetMCID goes on answering for the
        // elements that follow a marked-content start.
        mp_properties = nullptr;
        mp_owned_properties.reset();
        mp_tag.reset();
        break;
    default: break;
    }
    m_element_type = e_null;
    m_ready = false;
}

// --- ImageBase ---

Filters::Filter* ElementBuilderImpl::GetImageData()
{
    // NextElement empties m_inline_data, so the data has to be fetched while the inline image is
    // still the current element.
    if (m_element_type == e_inline_image)
        return new Filters::ExtBufInputFilter(m_inline_data.data(), m_inline_data.size());
    return mp_xobject ? mp_xobject->GetDecodedStream() : nullptr;
}

std::int64_t ElementBuilderImpl::GetImageDataSize()
{
    if (m_element_type == e_inline_image) return static_cast<std::int64_t>(m_inline_data.size());
    if (mp_xobject == nullptr) return 0;
    return Image(mp_xobject).GetImageDataSize();
}

ColorSpace ElementBuilderImpl::GetImageColorSpace()
{
    if (m_element_type == e_inline_image) {
        ColorSpace cs = mp_inline_cs ? ColorSpace(mp_inline_cs) : ColorSpace();
        if (cs.IsNull() || cs.GetType() == ColorSpace::e_null) {
            // No colour space: an image mask is gray; any other image keeps the device space
            // of the component count the reader gave it (three), so its samples and its space
            // agree, and a rewritten image reads back with the same data length.
            if (m_inline_image_mask || m_inline_components == 1) return m_device_spaces[e_gray];
            // Four components give CMYK; any count other than 1 and 4 gives RGB.
            return m_device_spaces[m_inline_components == 4 ? e_cmyk : e_rgb];
        }
        if (m_defaults_in_use) ApplyDefaultColorSpaces(cs);
        return cs;
    }
    if (mp_xobject == nullptr) return ColorSpace();
    ColorSpace cs = Image(mp_xobject).GetImageColorSpace();
    // The replacement is made on the handle returned, so a plain device space in the image's
    // dictionary stays as it is.
    if (m_defaults_in_use && cs.IsNotNull()) ApplyDefaultColorSpaces(cs);
    return cs;
}

int ElementBuilderImpl::GetImageWidth()
{
    if (m_element_type == e_inline_image) return m_inline_width;
    return mp_xobject ? Image(mp_xobject).GetImageWidth() : 0;
}

int ElementBuilderImpl::GetImageHeight()
{
    if (m_element_type == e_inline_image) return m_inline_height;
    return mp_xobject ? Image(mp_xobject).GetImageHeight() : 0;
}

SDF::Obj* ElementBuilderImpl::GetDecodeArray()
{
    // For an inline image the array belongs to this object, and the pointer lasts only until the
    // next SetInlineImage replaces it.
    if (m_element_type == e_inline_image) return mp_inline_decode.get();
    return mp_xobject ? mp_xobject->FindObj("Decode") : nullptr;
}

int ElementBuilderImpl::GetBitsPerComponent()
{
    if (m_element_type == e_inline_image) return m_inline_bpc;
    return mp_xobject ? Image(mp_xobject).GetBitsPerComponent() : 0;
}

int ElementBuilderImpl::GetComponentNum()
{
    if (m_element_type == e_inline_image) return m_inline_components;
    return mp_xobject ? Image(mp_xobject).GetComponentNum() : 0;
}

bool ElementBuilderImpl::IsImageMask()
{
    if (m_element_type == e_inline_image) return m_inline_image_mask;
    return mp_xobject && SDF::GetBoolOr(mp_xobject, "ImageMask", false);
}

bool ElementBuilderImpl::IsImageInterpolate()
{
    if (m_element_type == e_inline_image) return m_inline_interpolate;
    return mp_xobject && SDF::GetBoolOr(mp_xobject, "Interpolate", false);
}

SDF::Obj* ElementBuilderImpl::GetMask()
{
    if (m_element_type == e_inline_image) return mp_inline_mask.get();
    if (mp_xobject == nullptr) return nullptr;
    return mp_xobject->FindObj("Mask");
}

int ElementBuilderImpl::GetImageRenderingIntent()
{
    if (m_element_type == e_inline_image) return m_inline_intent;
    SDF::Obj* intent = mp_xobject ? mp_xobject->FindObj("Intent") : nullptr;
    // The image's own Intent entry wins; the graphics state's intent is the fallback.
    if (intent) return GetRenderingIntentFromName(intent->GetName());
    return m_gstates.GetCurrent()->GetRenderingIntent();
}

// --- Element ---

StructElement ElementBuilderImpl::GetParentStructElement()
{
    // The parent entry is an array indexed by MCID. With 5 entries, MCID 4 is the last that can
    // match, and 5 gives an empty StructElement, as do a missing MCID (-1) and an entry that is
    // neither a dictionary nor a stream.
    if (mp_struct_parent == nullptr || !mp_struct_parent->IsArray()) return StructElement();
    const int mcid = GetMCID();
    const std::size_t size = mp_struct_parent->Size();
    if (mcid < 0 || size == 0 || static_cast<std::size_t>(mcid) >= size) return StructElement();
    SDF::Obj* entry = mp_struct_parent->GetAt(static_cast<std::size_t>(mcid));
    if (entry && (entry->IsDict() || entry->IsStream())) return StructElement(entry);
    return StructElement();
}

int ElementBuilderImpl::GetMCID()
{
    // -1 stands for no MCID, which GetParentStructElement rejects together with any other negative
    // number.
    if (mp_properties == nullptr || !mp_properties->IsDict()) return -1;
    SDF::Obj* mcid = mp_properties->FindObj("MCID");
    if (mcid == nullptr || !mcid->IsNumber()) return -1;
    return Common::TruncToInt32(mcid->GetNumber());
}

bool ElementBuilderImpl::IsStroked()
{
    if (m_element_type == e_path) return m_stroke;
    if (m_element_type == e_text) {
        const int mode = m_gstates.GetCurrent()->GetTextRenderMode();
        // PDF text modes 4 to 7 repeat 0 to 3 with clipping added, so 1 and 5 stroke, and 2 and 6
        // both fill and stroke. Modes 3 and 7 do neither, and both this method and IsFilled return
        // false for them.
        return mode == 1 || mode == 2 || mode == 5 || mode == 6;
    }
    return false;
}

bool ElementBuilderImpl::IsFilled()
{
    if (m_element_type == e_path) return m_fill;
    if (m_element_type == e_text) {
        const int mode = m_gstates.GetCurrent()->GetTextRenderMode();
        return mode == 0 || mode == 2 || mode == 4 || mode == 6;
    }
    return false;
}

void ElementBuilderImpl::SetPathPoints(const double* points, int count)
{
    // The count is in doubles, not points, and a negative one empties the list. For a text element
    // the numbers replace the glyph positions and leave any path segments alone.
    std::vector<double>& target = m_element_type == e_text ? m_glyph_coords : m_coords;
    target.assign(points, points + std::max(count, 0));
}

// Codes and coordinates are set apart but have to agree: a move or line uses 2 coordinates, a
// cubic curve 6, a rectangle 4 and a close none. Whoever changes one list has to match the other.
void ElementBuilderImpl::SetPathTypes(const std::uint8_t* types, int count)
{
    m_codes.assign(types, types + std::max(count, 0));
}

SDF::Obj* ElementBuilderImpl::GetXObject()
{
    // NextElement leaves mp_xobject set, so the type decides whether the pointer belongs to the
    // current element. For e_shading it is the shading object stored by PaintShading.
    switch (m_element_type) {
    case e_image:
    case e_shading:
    case e_form: return mp_xobject;
    default: return nullptr;
    }
}

void ElementBuilderImpl::SetXObject(SDF::Obj* xobject)
{
    // clang-format off
    MVN_ASSERT(xobject && (m_element_type == e_image || m_element_type == e_form),
               "mvn::PDF::ElementBuilderImpl::SetXObject", "Bad xobj");
    // clang-format on
    m_element_type = e_null;
    // Cleared first because TakeXObject does not touch type or flag when it refuses an object; the
    // old image or form would otherwise still look current.
    m_ready = false;
    TakeXObject(xobject);
}

std::unique_ptr<image_conv::Bitmap> ElementBuilderImpl::GetImageDecodedData()
{
    // An inline image has no object of its own to load from, so this element is passed as the
    // image.
    if (m_element_type == e_inline_image) return image_conv::CreateBitmap(*this);
    if (m_element_type != e_image || mp_xobject == nullptr) return nullptr;
    return Image::CreateImageData(mp_xobject);
}

// Makes an image or form element of the object, which must not be null. Unlike the operator
// handlers it returns true when an element was made. An unsupported subtype, or a form whose
// Subtype2 is PS, gives false with type and m_ready unchanged.
bool ElementBuilderImpl::TakeXObject(SDF::Obj* xobject)
{
    mp_xobject = xobject;
    SDF::Obj* subtype = xobject->FindObj("Subtype");
    // A missing Subtype is settled by whether BitsPerComponent is present, and the answer is
    // written into the object itself, so later readers of the dictionary find it too.
    if (subtype == nullptr)
        subtype =
            xobject->PutName("Subtype", xobject->FindObj("BitsPerComponent") ? "Image" : "Form");
    const char* name = subtype->GetName();
    if (std::strcmp(name, "Image") == 0) {
        m_element_type = e_image;
        m_ready = true;
        return true;
    }
    if (std::strcmp(name, "Form") == 0) {
        SDF::Obj* subtype2 = xobject->FindObj("Subtype2");
        if (!(subtype2 && subtype2->IsName() && std::strcmp(subtype2->GetName(), "PS") == 0)) {
            m_element_type = e_form;
            m_ready = true;
            m_form.SetSDFObj(xobject);
            return true;
        }
    }
    mp_xobject = nullptr;
    return false;
}

const std::uint8_t* ElementBuilderImpl::GetTextData()
{
    return mp_current_string ? mp_current_string->GetBuffer() : nullptr;
}

int ElementBuilderImpl::GetTextDataSize()
{
    return mp_current_string ? static_cast<int>(mp_current_string->Size()) : 0;
}

CharIterator ElementBuilderImpl::GetCharIterator()
{
    if (m_element_type != e_text) return CharIterator();
    // The glyph positions are x, y pairs, so 10 numbers mean 5 characters. The iterator is given
    // pointers into this object's vectors and string, which the next element clears or replaces,
    // so it is meant for use before NextElement.
    return CharIterator(static_cast<int>(m_glyph_coords.size() / 2), m_glyph_coords.data(),
                        m_byte_counts.empty() ? nullptr : m_byte_counts.data(), GetTextData(),
                        static_cast<std::size_t>(GetTextDataSize()));
}

void ElementBuilderImpl::GetNewTextLineOffset(double& tx, double& ty)
{
    tx = m_new_line_tx;
    ty = m_new_line_ty;
}

// Replaces the bytes of the current string without measuring them: the glyph positions and the
// text position follow the new bytes only when UpdateTextMetrics runs again.
void ElementBuilderImpl::SetTextData(const std::uint8_t* data, int size)
{
    const std::size_t n = static_cast<std::size_t>(std::max(size, 0));
    if (mp_text_operand && mp_text_operand->IsArray()) {
        // Inside a TJ array: the string item just shown changes in place.
        if (m_tj_index >= 1 && static_cast<std::size_t>(m_tj_index) <= mp_text_operand->Size()) {
            // NextTextArrayItem has already stepped past the string it delivered, so that string
            // sits one before m_tj_index. Changing it in place keeps the remaining items and
            // mp_current_string valid.
            SDF::Obj* item = mp_text_operand->GetAt(static_cast<std::size_t>(m_tj_index - 1));
            if (item && item->IsString()) item->SetString(data, n);
        }
        return;
    }
    auto str = std::make_unique<SDF::Str>(data, n);
    // The bare pointer is taken before the move, which leaves str empty.
    SDF::Obj* current = str.get();
    SetTextOperand(std::move(str), current);
}

void ElementBuilderImpl::SetTextMatrix(double a, double b, double c, double d, double h, double v)
{
    // Only the matrix and its flag change here; SetTextMatrixOp, the operator, also returns the
    // line and text positions to zero.
    m_text_matrix.Set(a, b, c, d, h, v);
    m_text_matrix_changed = true;
}

void ElementBuilderImpl::GetTextPos(double& x, double& y)
{
    // After a text run this is the point where the run ended and the next one will start.
    x = m_text_x;
    y = m_text_y;
}

void ElementBuilderImpl::GetTextLineStart(double& x, double& y)
{
    // These are the start of the current run, saved before measuring, and not the line start that
    // MoveTextPos counts from.
    x = m_run_x;
    y = m_run_y;
}

void ElementBuilderImpl::UpdateTextMetrics()
{
    // Measuring moves the text position on, so it is first put back to the start of the run. That
    // lets the method run again after a change of text or state without advancing twice.
    m_text_x = m_run_x;
    m_text_y = m_run_y;
    m_run_advance = ComputeTextMetrics(
        *m_gstates.GetCurrent(), GetTextData(), static_cast<std::size_t>(GetTextDataSize()),
        m_pos_adjustment, m_text_x, m_text_y, m_glyph_coords, m_byte_counts);
}

void ElementBuilderImpl::SetNewTextLineOffset(double tx, double ty)
{
    m_new_line_tx = tx;
    m_new_line_ty = ty;
}

Shading ElementBuilderImpl::GetShading()
{
    Shading shading(mp_xobject);
    if (m_defaults_in_use && shading.IsNotNull()) {
        ColorSpace cs = shading.GetColorSpace();
        if (cs.IsNotNull()) {
            ApplyDefaultColorSpaces(cs);
            // The local handle may have been replaced as a whole, so it has to be stored back into
            // the shading.
            shading.SetColorSpace(cs);
        }
    }
    return shading;
}

const FormXObj& ElementBuilderImpl::GetFormXObj()
{
    // clang-format off
    MVN_ASSERT(m_element_type == e_form, "mvn::PDF::ElementBuilderImpl::GetFormXObj", "Not an e_form");
    // clang-format on
    return m_form;
}

// --- Default colour spaces ---

void ElementBuilderImpl::SetDefaultColorSpace(DeviceFamily family, SDF::Obj* obj,
                                              const ColorSpace& cs)
{
    // The object also marks the family as replaced. With a null object plain device colours still
    // change to cs, but ApplyDefaultColorSpaces leaves base and alternate spaces of that family
    // alone.
    mp_default_objs[family] = obj;
    m_device_spaces[family] = cs;
    m_defaults_in_use = true;
}

SDF::Obj* ElementBuilderImpl::GetDefaultColorSpaceObj(DeviceFamily family) const
{
    return mp_default_objs[family];
}

const ColorSpace& ElementBuilderImpl::GetDeviceColorSpace(DeviceFamily family) const
{
    return m_device_spaces[family];
}

namespace {

// The device family of a space, or -1.
int FamilyOf(const ColorSpace& cs)
{
    // The result is used as an array index, so callers have to rule out -1 first.
    if (cs.IsNull()) return -1;
    switch (cs.GetType()) {
    case ColorSpace::e_device_gray: return ElementBuilderImpl::e_gray;
    case ColorSpace::e_device_rgb: return ElementBuilderImpl::e_rgb;
    case ColorSpace::e_device_cmyk: return ElementBuilderImpl::e_cmyk;
    default: return -1;
    }
}

}  // namespace

// Puts the default colour spaces in place of device spaces. A device space is swapped whole, while
// an indexed or pattern space has its base changed, and a separation or DeviceN space its
// alternate. With a default set only for e_rgb, an indexed space over DeviceRGB gets the new base
// and one over DeviceGray stays as it was.
void ElementBuilderImpl::ApplyDefaultColorSpaces(ColorSpace& cs) const
{
    if (!m_defaults_in_use || cs.IsNull()) return;
    switch (cs.GetType()) {
    case ColorSpace::e_device_gray:
    case ColorSpace::e_device_rgb:
    // FamilyOf cannot give -1 here, since the type is one of its three device cases.
    case ColorSpace::e_device_cmyk: cs = m_device_spaces[FamilyOf(cs)]; break;
    case ColorSpace::e_indexed:
    case ColorSpace::e_pattern: {
        const int family = FamilyOf(cs.GetBaseColorSpace());
        // Without a default for the family there is nothing to put in, and the space, which others
        // may share, is not written to.
        if (family >= 0 && mp_default_objs[family]) cs.SetBaseColorSpace(m_device_spaces[family]);
        break;
    }
    case ColorSpace::e_separation:
    case ColorSpace::e_device_n: {
        const int family = FamilyOf(cs.GetAlternateColorSpace());
        if (family >= 0 && mp_default_objs[family])
            cs.SetAlternateColorSpace(m_device_spaces[family]);
        break;
    }
    default: break;
    }
}

// --- Inline images and marked content ---

void ElementBuilderImpl::SetInlineImage(int width, int height, int bits_per_component,
                                        int components, SDF::Obj* cs,
                                        std::unique_ptr<SDF::Obj> owned_cs,
                                        std::unique_ptr<SDF::Obj> decode, bool image_mask,
                                        bool interpolate, int intent,
                                        std::unique_ptr<SDF::Obj> mask)
{
    m_inline_width = width;
    m_inline_height = height;
    m_inline_bpc = bits_per_component;
    m_inline_components = components;
    // The colour space is read through the bare pointer cs. An object made just for this image is
    // kept alive by owned_cs; any other object has to outlive the element. The image bytes
    // themselves are kept apart, in m_inline_data.
    mp_inline_owned_cs = std::move(owned_cs);
    mp_inline_cs = cs;
    mp_inline_decode = std::move(decode);
    mp_inline_mask = std::move(mask);
    m_inline_image_mask = image_mask;
    m_inline_interpolate = interpolate;
    m_inline_intent = intent;
    m_element_type = e_inline_image;
    m_ready = true;
}

// The properties are read through the bare pointer, and owned_properties keeps them alive when
// they were made for this element alone. The caller passes the type, and NextElement releases the
// three only after an end or a point.
void ElementBuilderImpl::SetMarkedContent(Type type, std::unique_ptr<SDF::Obj> tag,
                                          std::unique_ptr<SDF::Obj> owned_properties,
                                          SDF::Obj* properties)
{
    mp_tag = std::move(tag);
    mp_owned_properties = std::move(owned_properties);
    mp_properties = properties;
    m_element_type = type;
    m_ready = true;
}

// --- Graphics-state stack and transformation ---

bool ElementBuilderImpl::GSave()
{
    // A full copy goes on top, so changes made after q never reach the saved state below it.
    m_gstates.Push(*m_gstates.GetCurrent());
    m_element_type = e_group_begin;
    m_ready = true;
    return false;
}

bool ElementBuilderImpl::GRestore()
{
    // The bottom state always stays, because the handlers need a current one. At depth 1 a Q is
    // ignored and returns true, as no element was made; at depth 2 it pops back to the bottom
    // state.
    if (m_gstates.GetDepth() < 2) return true;
    m_gstates.Pop();
    m_element_type = e_group_end;
    m_ready = true;
    return false;
}

bool ElementBuilderImpl::Concat(double a, double b, double c, double d, double h, double v)
{
    // The matrix builds up in the state until an element carries it; NextElement clears that
    // transform once the element has been handed out.
    m_gstates.GetCurrent()->Concat(a, b, c, d, h, v);
    return true;
}

bool ElementBuilderImpl::PaintShading(SDF::Obj* shading)
{
    // Shares the field with images and forms; GetShading and GetXObject read it back from there.
    mp_xobject = shading;
    m_element_type = e_shading;
    m_ready = true;
    return false;
}

// --- Colour, text-state and graphics-state operators ---

namespace {

// 0..1; a value that compares neither way (NaN) passes unchanged.
double Clamp01(double v)
{
    if (v < 0) return 0;
    if (v > 1) return 1;
    return v;
}

// A missing object or one that is not a name counts as no match, so GetName is called on names
// only.
bool NameIs(SDF::Obj* obj, const char* name)
{
    return obj && obj->IsName() && std::strcmp(obj->GetName(), name) == 0;
}

}  // namespace

bool ElementBuilderImpl::SetRenderingIntent(int intent)
{
    m_gstates.GetCurrent()->SetRenderingIntent(intent);
    return true;
}

// Common path of the gray, RGB and CMYK operators. It takes the space from m_device_spaces, so a
// default colour space set for the family is used without a call to ApplyDefaultColorSpaces.
bool ElementBuilderImpl::SetDeviceColor(bool fill, DeviceFamily family, int n,
                                        const double* components)
{
    GStateImpl* gs = m_gstates.GetCurrent();
    if (fill)
        gs->SetFillColorSpace(m_device_spaces[family], false);
    else
        gs->SetStrokeColorSpace(m_device_spaces[family], false);
    // A component of 1.2 becomes 1 and one of -0.5 becomes 0. The scratch colour is reused and
    // only its first n entries are written, so the rest may hold numbers from an earlier colour.
    for (int i = 0; i < n; ++i) m_scratch_color.Set(i, Clamp01(components[i]));
    if (fill)
        gs->SetFillColor(m_scratch_color);
    else
        gs->SetStrokeColor(m_scratch_color);
    return true;
}

bool ElementBuilderImpl::SetFillGray(double gray) { return SetDeviceColor(true, e_gray, 1, &gray); }

bool ElementBuilderImpl::SetStrokeGray(double gray)
{
    return SetDeviceColor(false, e_gray, 1, &gray);
}

bool ElementBuilderImpl::SetFillRGB(double r, double g, double b)
{
    const double c[3] = {r, g, b};
    return SetDeviceColor(true, e_rgb, 3, c);
}

bool ElementBuilderImpl::SetStrokeRGB(double r, double g, double b)
{
    const double c[3] = {r, g, b};
    return SetDeviceColor(false, e_rgb, 3, c);
}

bool ElementBuilderImpl::SetFillCMYK(double c, double m, double y, double k)
{
    const double v[4] = {c, m, y, k};
    return SetDeviceColor(true, e_cmyk, 4, v);
}

bool ElementBuilderImpl::SetStrokeCMYK(double c, double m, double y, double k)
{
    const double v[4] = {c, m, y, k};
    return SetDeviceColor(false, e_cmyk, 4, v);
}

bool ElementBuilderImpl::SetFillColorSpace(ColorSpace cs)
{
    // The parameter is a copy of the caller's handle, so swapping a device space here does not
    // change the caller's variable.
    ApplyDefaultColorSpaces(cs);
    m_gstates.GetCurrent()->SetFillColorSpace(cs);
    return true;
}

bool ElementBuilderImpl::SetStrokeColorSpace(ColorSpace cs)
{
    ApplyDefaultColorSpaces(cs);
    m_gstates.GetCurrent()->SetStrokeColorSpace(cs);
    return true;
}

bool ElementBuilderImpl::SetColorSpaceByName(bool fill, std::unique_ptr<SDF::Obj> operand)
{
    // The colour space is built on the bare operand, which has to live as long as a graphics state
    // uses it. Ownership is shared because q copies the state, and each copy then keeps the
    // operand alive.
    std::shared_ptr<SDF::Obj> owner(std::move(operand));
    ColorSpace cs(owner.get());
    ApplyDefaultColorSpaces(cs);
    if (fill)
        m_gstates.GetCurrent()->SetFillColorSpace(cs, std::move(owner));
    else
        m_gstates.GetCurrent()->SetStrokeColorSpace(cs, std::move(owner));
    return true;
}

bool ElementBuilderImpl::SetFillColorSpaceByName(std::unique_ptr<SDF::Obj> operand)
{
    return SetColorSpaceByName(true, std::move(operand));
}

bool ElementBuilderImpl::SetStrokeColorSpaceByName(std::unique_ptr<SDF::Obj> operand)
{
    return SetColorSpaceByName(false, std::move(operand));
}

bool ElementBuilderImpl::SetColorComponents(bool fill, int n, const double* components)
{
    // The numbers go in unclamped, unlike in SetDeviceColor, because the current space may allow
    // more than 0..1: an Indexed space takes whole numbers and Lab has negative values.
    for (int i = 0; i < n; ++i) m_scratch_color.Set(i, components[i]);
    if (fill)
        m_gstates.GetCurrent()->SetFillColor(m_scratch_color);
    else
        m_gstates.GetCurrent()->SetStrokeColor(m_scratch_color);
    return true;
}

bool ElementBuilderImpl::SetFillColor1(double c0) { return SetColorComponents(true, 1, &c0); }

bool ElementBuilderImpl::SetFillColor3(double c0, double c1, double c2)
{
    const double c[3] = {c0, c1, c2};
    return SetColorComponents(true, 3, c);
}

bool ElementBuilderImpl::SetFillColor4(double c0, double c1, double c2, double c3)
{
    const double c[4] = {c0, c1, c2, c3};
    return SetColorComponents(true, 4, c);
}

bool ElementBuilderImpl::SetStrokeColor1(double c0) { return SetColorComponents(false, 1, &c0); }

bool ElementBuilderImpl::SetStrokeColor3(double c0, double c1, double c2)
{
    const double c[3] = {c0, c1, c2};
    return SetColorComponents(false, 3, c);
}

bool ElementBuilderImpl::SetStrokeColor4(double c0, double c1, double c2, double c3)
{
    const double c[4] = {c0, c1, c2, c3};
    return SetColorComponents(false, 4, c);
}

bool ElementBuilderImpl::SetFillColor(const Common::ColorValue& color)
{
    m_gstates.GetCurrent()->SetFillColor(color);
    return true;
}

bool ElementBuilderImpl::SetStrokeColor(const Common::ColorValue& color)
{
    m_gstates.GetCurrent()->SetStrokeColor(color);
    return true;
}

bool ElementBuilderImpl::SetPattern(bool fill, SDF::Obj* pattern,
                                    const Common::ColorValue& components, int level)
{
    // The components travel with the pattern because an uncoloured tiling pattern has no colour of
    // its own and is painted with them.
    const PatternColor pattern_color(pattern, level);
    if (m_defaults_in_use && pattern_color.GetType() == PatternColor::e_shading) {
        // On a copy of the shading's handle: only a change of the shared space's base or
        // alternate takes effect.
        ColorSpace cs = pattern_color.GetShading().GetColorSpace();
        ApplyDefaultColorSpaces(cs);
    }
    if (fill)
        m_gstates.GetCurrent()->SetFillColor(pattern_color, components);
    else
        m_gstates.GetCurrent()->SetStrokeColor(pattern_color, components);
    return true;
}

bool ElementBuilderImpl::SetFillPattern(SDF::Obj* pattern, const Common::ColorValue& components,
                                        int level)
{
    return SetPattern(true, pattern, components, level);
}

bool ElementBuilderImpl::SetStrokePattern(SDF::Obj* pattern, const Common::ColorValue& components,
                                          int level)
{
    return SetPattern(false, pattern, components, level);
}

bool ElementBuilderImpl::SetFontResource(SDF::Obj* font_dict, double size)
{
    return SetFont(Font(font_dict), size);
}

bool ElementBuilderImpl::SetFont(const Font& font, double size)
{
    m_gstates.GetCurrent()->SetFont(font, size);
    return true;
}

// Sets the blend mode from a BM value, a name or an array of names. In an array the first known
// name wins: for [Foo Multiply Screen] that is Multiply. An unknown single name, or an array
// without a known one, gives the compatible mode. A value of another kind changes nothing.
void ElementBuilderImpl::ApplyBlendMode(SDF::Obj* ext_gstate, SDF::Obj* value)
{
    GStateImpl* gs = m_gstates.GetCurrent();
    const int issue_level = SDF::CollectLevelOf(ext_gstate);
    // A name that maps to no mode is recorded and written as Normal from issue level 3 on.
    auto unknown = [&](SDF::Obj* name) {
        if (issue_level < 3) return;
        if (SDF::ProblemLog* log = SDF::ProblemLogOf(ext_gstate))
            log->Add(SDF::e_unknown_blend_mode, ext_gstate);
        name->SetName("Normal");
    };
    if (value->IsName()) {
        const int mode = GetBlendModeFromName(value->GetName());
        if (mode >= 0) {
            gs->SetBlendMode(mode);
        } else {
            gs->SetBlendMode(GState::e_bl_compatible);
            unknown(value);
        }
        return;
    }
    if (!value->IsArray()) return;
    bool set = false;
    const std::size_t n = value->Size();
    for (std::size_t i = 0; i < n; ++i) {
        SDF::Obj* name = value->GetAt(i);
        if (name == nullptr || !name->IsName()) continue;
        const int mode = GetBlendModeFromName(name->GetName());
        if (mode < 0) {
            unknown(name);
        } else if (!set) {
            gs->SetBlendMode(mode);
            // From here on known names are passed over, so a later one cannot replace the first.
            set = true;
            // Documents that collect issues have the remaining names examined too.
            if (issue_level == 0) break;
        }
    }
    if (!set) gs->SetBlendMode(GState::e_bl_compatible);
}

bool ElementBuilderImpl::ApplyExtGState(SDF::Obj* ext_gstate)
{
    GStateImpl* gs = m_gstates.GetCurrent();
    // The dictionary may list its keys in either order, and TR2, BG2 and UCR2 have to win over TR,
    // BG and UCR. When the newer key comes first its flag blocks the older one; when it comes
    // second it simply overwrites.
    bool tr2 = false;
    bool bg2 = false;
    bool ucr2 = false;
    // Each entry changes only its own part of the current state, so parameters the dictionary does
    // not name keep their values. Keys without a branch below are ignored.
    for (auto it = ext_gstate->DictBegin(), end = ext_gstate->DictEnd(); it != end; ++it) {
        const char* key = it.Key()->GetName();
        SDF::Obj* value = it.Value();
        if (value == nullptr) continue;
        auto is = [key](const char* k) { return std::strcmp(key, k) == 0; };
        if (is("LW")) {
            gs->SetLineWidth(value->GetNumber());
        } else if (is("LC")) {
            gs->SetLineCap(Common::TruncToInt32(value->GetNumber()));
        } else if (is("LJ")) {
            gs->SetLineJoin(Common::TruncToInt32(value->GetNumber()));
        } else if (is("ML")) {
            gs->SetMiterLimit(value->GetNumber());
        } else if (is("D")) {
            // The value is a pair of the dash array and the phase: [[3 2] 1] gives dashes of 3 and
            // 2, starting 1 into the pattern.
            SDF::Obj* array = value->GetAt(0);
            const double phase = value->GetAt(1)->GetNumber();
            std::vector<double> dashes(array->Size());
            for (std::size_t i = 0; i < dashes.size(); ++i)
                dashes[i] = array->GetAt(i)->GetNumber();
            gs->SetDashPattern(dashes, phase);
        } else if (is("RI")) {
            if (value->IsName())
                gs->SetRenderingIntent(GetRenderingIntentFromName(value->GetName()));
        } else if (is("FL")) {
            gs->SetFlatness(value->GetNumber());
        } else if (is("Font")) {
            // The value is a pair of font dictionary and size, handled just like the font
            // operator.
            SetFontResource(value->GetAt(0), value->GetAt(1)->GetNumber());
        } else if (is("BM")) {
            ApplyBlendMode(ext_gstate, value);
        } else if (is("SMask")) {
            if (value->IsDict()) {
                const SoftMask mask(value);
                // A soft mask is placed by the transformation in force when it is set, so the
                // matrix is recorded now; a later cm must not move the mask.
                gs->SetSoftMask(&mask);
                *gs->GetSoftMaskTransform() = gs->GetCTM();
            } else if (value->IsName()) {
                // Any name removes the mask, and the recorded matrix goes back to the identity.
                const SoftMask none;
                gs->SetSoftMask(&none);
                *gs->GetSoftMaskTransform() = Common::Matrix2D();
            }
        } else if (is("CA")) {
            gs->SetStrokeOpacity(Clamp01(value->GetNumber()));
        } else if (is("ca")) {
            gs->SetFillOpacity(Clamp01(value->GetNumber()));
        } else if (is("AIS")) {
            gs->SetAISFlag(value->GetBool());
        } else if (is("OP")) {
            gs->SetStrokeOverprint(value->GetBool());
        } else if (is("op")) {
            gs->SetFillOverprint(value->GetBool());
        } else if (is("OPM")) {
            gs->SetOverprintMode(Common::TruncToInt32(value->GetNumber()));
        } else if (is("SA")) {
            gs->SetAutoStrokeAdjust(value->GetBool());
        } else if (is("SM")) {
            gs->SetSmoothnessTolerance(value->GetNumber());
        } else if (is("TK")) {
            gs->SetTextKnockout(value->GetBool());
        } else if (is("TR2")) {
            gs->SetTransferFunct(value);
            tr2 = true;
        } else if (is("TR")) {
            if (!tr2) {
                // PDF allows the name Default for TR2 but not for TR. In a document that collects
                // issues the name is rewritten in the dictionary itself before it reaches the
                // state.
                if (SDF::CollectLevelOf(ext_gstate) > 0 && NameIs(value, "Default"))
                    value->SetName("Bad");
                gs->SetTransferFunct(value);
            }
        } else if (is("BG2")) {
            gs->SetBlackGenFunct(value);
            bg2 = true;
        } else if (is("BG")) {
            if (!bg2) gs->SetBlackGenFunct(value);
        } else if (is("UCR2")) {
            gs->SetUCRFunct(value);
            ucr2 = true;
        } else if (is("UCR")) {
            if (!ucr2) gs->SetUCRFunct(value);
        } else if (is("HT")) {
            gs->SetHalftone(value);
        }
    }
    return true;
}

// This setter and those down to SetTextRenderMode change the current graphics state and nothing
// else. They return true because no element results, and q and Q save and restore what they set.
bool ElementBuilderImpl::SetLineCap(int cap)
{
    m_gstates.GetCurrent()->SetLineCap(cap);
    return true;
}

bool ElementBuilderImpl::SetLineJoin(int join)
{
    m_gstates.GetCurrent()->SetLineJoin(join);
    return true;
}

bool ElementBuilderImpl::SetLineWidth(double width)
{
    m_gstates.GetCurrent()->SetLineWidth(width);
    return true;
}

bool ElementBuilderImpl::SetFlatness(double flatness)
{
    m_gstates.GetCurrent()->SetFlatness(flatness);
    return true;
}

bool ElementBuilderImpl::SetDashPattern(const std::vector<double>& dashes, double phase)
{
    m_gstates.GetCurrent()->SetDashPattern(dashes, phase);
    return true;
}

bool ElementBuilderImpl::SetLeading(double leading)
{
    // NextTextLine moves down by this amount, so a positive leading lowers the next line.
    m_gstates.GetCurrent()->SetLeading(leading);
    return true;
}

bool ElementBuilderImpl::SetCharSpacing(double spacing)
{
    m_gstates.GetCurrent()->SetCharSpacing(spacing);
    return true;
}

bool ElementBuilderImpl::SetWordSpacing(double spacing)
{
    m_gstates.GetCurrent()->SetWordSpacing(spacing);
    return true;
}

bool ElementBuilderImpl::SetTextRise(double rise)
{
    m_gstates.GetCurrent()->SetTextRise(rise);
    return true;
}

bool ElementBuilderImpl::SetHorizontalScale(double scale)
{
    // The scale is kept as a percentage, 100 being normal; ApplyPendingAdjustment divides it by
    // 100 before use.
    m_gstates.GetCurrent()->SetHorizontalScale(scale);
    return true;
}

bool ElementBuilderImpl::SetTextRenderMode(int mode)
{
    // IsStroked and IsFilled derive their answer for text elements from this mode.
    m_gstates.GetCurrent()->SetTextRenderMode(mode);
    return true;
}

// --- Path construction and painting ---

void ElementBuilderImpl::EnsurePath()
{
    // A line or curve may come when no path is open. The path then starts with a move to the last
    // current point, which survives from the path before: after one that ended at (10, 20), a line
    // to (30, 40) is stored as a move to (10, 20) and that line.
    if (m_element_type == e_path) return;
    m_element_type = e_path;
    m_codes.push_back(e_moveto);
    m_coords.push_back(m_cur_x);
    m_coords.push_back(m_cur_y);
}

bool ElementBuilderImpl::MoveTo(double x, double y)
{
    // Setting the type here keeps EnsurePath from adding a move of its own before the next
    // segment.
    m_element_type = e_path;
    m_codes.push_back(e_moveto);
    m_coords.push_back(x);
    m_coords.push_back(y);
    // The start point is remembered because ClosePath makes it the current point again.
    m_start_x = m_cur_x = x;
    m_start_y = m_cur_y = y;
    return true;
}

bool ElementBuilderImpl::LineTo(double x, double y)
{
    EnsurePath();
    m_codes.push_back(e_lineto);
    m_coords.push_back(x);
    m_coords.push_back(y);
    m_cur_x = x;
    m_cur_y = y;
    return true;
}

bool ElementBuilderImpl::CurveTo(double x1, double y1, double x2, double y2, double x3, double y3)
{
    EnsurePath();
    // One code stands for three points, so readers of m_codes have to take six coordinates for it.
    m_codes.push_back(e_cubicto);
    const double points[6] = {x1, y1, x2, y2, x3, y3};
    m_coords.insert(m_coords.end(), points, points + 6);
    m_cur_x = x3;
    m_cur_y = y3;
    return true;
}

bool ElementBuilderImpl::CurveToV(double x2, double y2, double x3, double y3)
{
    // The v operator gives no first control point; the current point serves as one.
    const double x1 = m_cur_x;
    const double y1 = m_cur_y;
    return CurveTo(x1, y1, x2, y2, x3, y3);
}

bool ElementBuilderImpl::CurveToY(double x1, double y1, double x3, double y3)
{
    // In the y operator the end point doubles as the second control point.
    return CurveTo(x1, y1, x3, y3, x3, y3);
}

bool ElementBuilderImpl::ClosePath()
{
    // Segments may be left from an unpainted path while another element came between; EnsurePath
    // then makes the path current again.
    if (m_element_type != e_path && !m_codes.empty()) EnsurePath();
    m_cur_x = m_start_x;
    m_cur_y = m_start_y;
    // A close on an empty path adds nothing, and a second close in a row is not stored twice.
    if (!m_codes.empty() && m_codes.back() != e_closepath) m_codes.push_back(e_closepath);
    return true;
}

bool ElementBuilderImpl::AddRect(double x, double y, double width, double height)
{
    m_element_type = e_path;
    // The rectangle stays a single code with x, y, width and height, not four lines. Its corner
    // (x, y) becomes both start and current point, so a line that follows begins there.
    m_codes.push_back(e_rect);
    const double values[4] = {x, y, width, height};
    m_coords.insert(m_coords.end(), values, values + 4);
    m_start_x = m_cur_x = x;
    m_start_y = m_cur_y = y;
    return true;
}

bool ElementBuilderImpl::PaintPath(bool close, bool stroke, bool fill, bool nonzero)
{
    // Closing comes first, while the segments are still being gathered. With stroke and fill both
    // false an element is made all the same, which lets a path that only clips reach the caller.
    if (close) ClosePath();
    m_stroke = stroke;
    m_fill = fill;
    // The winding rule has a meaning only for a fill, so other paints leave the earlier value in
    // place.
    if (fill) m_nonzero_fill = nonzero;
    m_element_type = e_path;
    m_ready = true;
    return false;
}

bool ElementBuilderImpl::ClipPath(bool nonzero)
{
    // Only a note on the path: the element made by the painting operator that follows carries the
    // flag, and NextElement drops it afterwards.
    m_clip = true;
    m_nonzero_clip = nonzero;
    return true;
}

void ElementBuilderImpl::ClearPath()
{
    m_codes.clear();
    m_coords.clear();
    m_clip = false;
}

void ElementBuilderImpl::MarkPathReady()
{
    // Does what PaintPath does but leaves the stroke and fill flags alone. A path without segments
    // becomes a ready element too.
    m_element_type = e_path;
    m_ready = true;
}

// --- Text ---

void ElementBuilderImpl::SetTextOperand(std::unique_ptr<SDF::Obj> operand, SDF::Obj* current)
{
    // The operand is owned here until the next one replaces it, and current points either at it
    // or, for an array, at nothing until NextTextArrayItem picks a string.
    mp_text_operand = std::move(operand);
    mp_current_string = current;
    // Items of an earlier TJ array must not be taken from another operand.
    if (mp_text_operand == nullptr || !mp_text_operand->IsArray()) m_tj_count = m_tj_index = 0;
}

bool ElementBuilderImpl::BeginText()
{
    m_in_text_object = true;
    // Matrix and positions start anew with every BT, and items left from an earlier TJ array are
    // dropped. Font and spacing live in the graphics state and carry over.
    m_text_matrix = Common::Matrix2D();
    m_text_x = m_text_y = 0;
    m_line_x = m_line_y = 0;
    m_tj_count = m_tj_index = 0;
    m_run_advance = 0;
    m_new_line_tx = m_new_line_ty = 0;
    m_element_type = e_text_begin;
    m_ready = true;
    return false;
}

bool ElementBuilderImpl::EndText()
{
    m_in_text_object = false;
    m_element_type = e_text_end;
    m_ready = true;
    return false;
}

bool ElementBuilderImpl::MoveTextPos(double tx, double ty)
{
    m_new_line_tx = tx;
    m_new_line_ty = ty;
    // The offset counts from the start of the line, not from the end of the text shown. With the
    // line at (10, 700) and the text position at (85, 700), an offset of (0, -12) puts both at
    // (10, 688).
    m_line_x += tx;
    m_line_y += ty;
    m_text_x = m_line_x;
    m_text_y = m_line_y;
    m_element_type = e_text_new_line;
    m_ready = true;
    return false;
}

bool ElementBuilderImpl::MoveTextPosSetLeading(double tx, double ty)
{
    // The leading is the offset with its sign turned: a ty of -14 sets 14, so each later
    // NextTextLine moves down by the same 14.
    m_gstates.GetCurrent()->SetLeading(-ty);
    return MoveTextPos(tx, ty);
}

bool ElementBuilderImpl::NextTextLine()
{
    const double leading = m_gstates.GetCurrent()->GetLeading();
    m_new_line_tx = 0;
    // The offset is recorded in the form MoveTextPos uses, so a reader of GetNewTextLineOffset
    // need not know which operator made the line. A leading of 12 gives (0, -12).
    m_new_line_ty = -leading;
    m_line_y -= leading;
    m_text_x = m_line_x;
    m_text_y = m_line_y;
    m_element_type = e_text_new_line;
    m_ready = true;
    return false;
}

bool ElementBuilderImpl::SetTextMatrixOp(double a, double b, double c, double d, double h, double v)
{
    m_text_matrix.Set(a, b, c, d, h, v);
    // Text and line positions are relative to the matrix, so a new matrix starts them at zero. The
    // flag stays set until a text or new-line element has gone by.
    m_text_x = m_text_y = 0;
    m_line_x = m_line_y = 0;
    m_text_matrix_changed = true;
    return true;
}

bool ElementBuilderImpl::ShowText(std::unique_ptr<SDF::Obj> str)
{
    if (m_gstates.GetCurrent()->GetFont().IsNull()) return false;  // dropped
    SDF::Obj* current = str.get();
    SetTextOperand(std::move(str), current);
    // Clears any TJ adjustment left over, since a single string is placed exactly at the text
    // position.
    m_pos_adjustment = 0;
    m_run_x = m_text_x;
    m_run_y = m_text_y;
    // The type and run start are in place before UpdateTextMetrics runs, since it measures from
    // the run start and then moves the text position to the end.
    m_element_type = e_text;
    m_ready = true;
    UpdateTextMetrics();
    return false;
}

bool ElementBuilderImpl::ShowTextArray(std::unique_ptr<SDF::Obj> array)
{
    // The size is read before the array is moved into the member.
    const int count = static_cast<int>(array->Size());
    SetTextOperand(std::move(array), nullptr);
    // SetTextOperand resets the counters only for operands that are not arrays, so they are set
    // here.
    m_tj_index = 0;
    m_tj_count = count;
    m_pos_adjustment = 0;
    // Only the first string becomes an element now; NextElement delivers the others one by one.
    if (NextTextArrayItem()) return false;
    // An array of numbers only still moves the text position.
    ApplyPendingAdjustment();
    return true;
}

void ElementBuilderImpl::ApplyPendingAdjustment()
{
    GStateImpl* gs = m_gstates.GetCurrent();
    if (m_pos_adjustment == 0 || gs == nullptr) return;
    const Font font = gs->GetFont();
    // By the PDF rule a TJ number is in thousandths of the font size and is subtracted: -500 at
    // size 12 and a scale of 100 moves horizontal text 6 units to the right.
    ApplyTextAdjustment(font.IsNull() || font.IsHorizontalMode(), gs->GetHorizontalScale() / 100,
                        m_pos_adjustment, gs->GetFontSize(), m_text_x, m_text_y);
    // Zeroed so the same numbers cannot move the position twice.
    m_pos_adjustment = 0;
}

bool ElementBuilderImpl::NextTextArrayItem()
{
    GStateImpl* gs = m_gstates.GetCurrent();
    if (gs->GetFont().IsNull() || mp_text_operand == nullptr || !mp_text_operand->IsArray())
        return false;
    while (m_tj_index < m_tj_count) {
        SDF::Obj* item = mp_text_operand->GetAt(static_cast<std::size_t>(m_tj_index));
        // The index moves on before the item is looked at, so once a string is delivered it points
        // just past it; SetTextData and NextElement count on that.
        ++m_tj_index;
        if (item == nullptr) continue;
        if (item->IsString()) {
            // A borrowed pointer: the string belongs to the array held in mp_text_operand.
            mp_current_string = item;
            m_run_x = m_text_x;
            m_run_y = m_text_y;
            m_element_type = e_text;
            m_ready = true;
            UpdateTextMetrics();
            return true;
        }
        if (item->IsNumber()) {
            gs->MarkTextPosAdjusted();
            // Numbers in a row add up and are applied together with the next string: in [(A) -100
            // 50 (B)] the run for B gets -50.
            m_pos_adjustment += item->GetNumber();
        }
    }
    // The array is used up, and zero counters keep NextElement from trying it again. Numbers after
    // the last string remain in m_pos_adjustment for ApplyPendingAdjustment.
    m_tj_count = m_tj_index = 0;
    mp_current_string = nullptr;
    return false;
}

bool ElementBuilderImpl::NextLineShowText(std::unique_ptr<SDF::Obj> str)
{
    // Produces two elements: the new line now, and the text when NextElement finds m_text_pending
    // set. Without a font the string is dropped and only the new line comes out.
    if (m_gstates.GetCurrent()->GetFont().IsNotNull()) {
        SDF::Obj* current = str.get();
        SetTextOperand(std::move(str), current);
        m_pos_adjustment = 0;
        m_text_pending = true;
    }
    return NextTextLine();
}

bool ElementBuilderImpl::SetSpacingNextLineShowText(double word_spacing, double char_spacing,
                                                    std::unique_ptr<SDF::Obj> str)
{
    GStateImpl* gs = m_gstates.GetCurrent();
    // Both spacings are stored before the string is measured, and they stay in force for later
    // text as well.
    gs->SetWordSpacing(word_spacing);
    gs->SetCharSpacing(char_spacing);
    return NextLineShowText(std::move(str));
}

// --- Compatibility sections ---

bool ElementBuilderImpl::BeginCompatibility()
{
    // The depth stops at 127 here and at -128 in EndCompatibility, so no number of unmatched
    // operators can overflow the count; an end without a begin takes it below zero.
    if (m_compat_depth < 127) ++m_compat_depth;
    return true;
}

bool ElementBuilderImpl::EndCompatibility()
{
    if (m_compat_depth > -128) --m_compat_depth;
    return true;
}

}  // namespace PDF
}  // namespace mvn
