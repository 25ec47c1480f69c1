#include "PDF/Text/TextLayoutEngine.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "Common/ColorValue.h"
#include "Common/Exception.h"
#include "Common/Limits.h"
#include "Common/Matrix2D.h"
#include "Common/UnicodeUtils.h"
#include "PDF/CharIterator.h"
#include "PDF/ColorSpace.h"
#include "PDF/Element.h"
#include "PDF/Font.h"
#include "PDF/GState.h"
#include "PDF/Text/ExtractionFlags.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"

namespace mvn {
namespace PDF {

namespace {

// Below this a coefficient of the text matrix counts as 0.
constexpr double kTiny = 0.0001;
// acos(cos t) times this is the orientation group: 50 groups over half a turn. The exact
// quotient, and a margin below the rounding of acos, put a quarter turn into group 25 and a
// half turn into group 50.
constexpr double kGroupsPerRadian = 50 / 3.14159265358979323846;
constexpr double kGroupMargin = 1e-9;
// The unit of a glyph that has no Unicode value.
constexpr std::uint16_t kNoUnicode = 0xFFFE;
// Ascent and descent (thousandths of text space) of fonts whose own differ by less than 1.
constexpr double kFallbackAscent = 950;
constexpr double kFallbackDescent = -350;

bool IsFiniteBox(const Rect& box)
{
    return std::isfinite(box.x1) && std::isfinite(box.y1) && std::isfinite(box.x2) &&
           std::isfinite(box.y2);
}

// Closed intervals on both axes; `clip` is normalised.
bool Meets(const Rect& box, const Rect& clip)
{
    return box.x1 <= clip.x2 && clip.x1 <= box.x2 && box.y1 <= clip.y2 && clip.y1 <= box.y2;
}

// Cuts `box` to `clip` (both normalised); false when they do not meet.
bool CutTo(Rect& box, const Rect& clip)
{
    if (!Meets(box, clip)) return false;
    box.Set(std::max(box.x1, clip.x1), std::max(box.y1, clip.y1), std::min(box.x2, clip.x2),
            std::min(box.y2, clip.y2));
    return true;
}

// The identity of a font's PDF object: its object number, or for a direct dictionary the low
// bits of its address (runs of one font share either).
std::uint32_t FontIdentity(const Font& font)
{
    SDF::Obj* obj = font.GetSDFObj();
    if (!obj) return 0;
    if (obj->IsIndirect()) return obj->GetObjNum();
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(obj));
}

bool IsStreamOrArray(SDF::Obj* obj) { return obj && (obj->IsStream() || obj->IsArray()); }

}  // namespace

TextLayoutEngine::TextLayoutEngine()
    : mp_reader(std::make_unique<ElementReader>()), mp_grouper(std::make_unique<BlockGrouper>())
{
}

TextLayoutEngine::~TextLayoutEngine() = default;

std::unique_ptr<BlockFlow> TextLayoutEngine::ExtractPage(const Page& page, std::uint32_t flags)
{
    m_element_counter = 0;
    m_flags = flags;
    mp_grouper->Reset(flags);
    m_covers.clear();
    m_clip_stack.clear();
    Rect crop = page.GetBox(Page::e_crop);
    crop.Normalize();
    m_clip_stack.push_back(crop);
    m_type3_boxes.clear();
    m_non_finite_glyphs = 0;
    m_read_errors = 0;
    m_word.Clear();
    mp_run.reset();

    m_page = page;
    // Text in layers the document switches off is not extracted, as it is not drawn.
    mp_ocg.reset();
    try {
        SDF::Obj* page_obj = page.GetSDFObj();
        if (page_obj && page_obj->GetDoc())
            mp_ocg = OCG::MakeDefaultContext(page_obj->GetDoc()->GetRoot());
    } catch (const Common::Exception&) {
        mp_ocg.reset();  // an unreadable configuration shows every layer
    }
    mp_reader->Begin(page, mp_ocg.get());
    m_glyph_counter = 0;
    std::vector<SDF::Obj*> forms;
    WalkElements(forms);
    mp_reader->End();
    return mp_grouper->Finish();
}

void TextLayoutEngine::WalkElements(std::vector<SDF::Obj*>& forms)
{
    m_last_glyph_whitespace = 0;
    const bool clip_and_cover = (m_flags & e_ignore_clip_and_cover) == 0;
    while (Element* element = NextElement()) {
        ++m_element_counter;
        const Element::Type type = element->GetType();
        // Hidden optional content neither clips, covers nor holds text.
        if (!element->IsOCVisible() && type != Element::e_text_begin &&
            type != Element::e_group_begin && type != Element::e_group_end)
            continue;
        switch (type) {
        case Element::e_text_begin: ReadTextObject(); break;
        case Element::e_form: {
            SDF::Obj* form = element->GetXObject();
            // A form that draws itself is read one level deep: meeting it again ends the level.
            if (std::find(forms.begin(), forms.end(), form) != forms.end()) return;
            // The form's content runs in a saved state: its clipping ends with it.
            const std::size_t clip_depth = m_clip_stack.size();
            const Rect clip = m_clip_stack.back();
            try {
                mp_reader->FormBegin();
            } catch (const Common::Exception&) {
                // A form that cannot be opened draws nothing; the level goes on.
                if (++m_read_errors >= Limits::kMaxContentErrors) return;
                break;
            }
            forms.push_back(form);
            WalkElements(forms);
            mp_reader->End();
            forms.pop_back();
            m_clip_stack.resize(clip_depth, clip);
            m_clip_stack.back() = clip;
            break;
        }
        case Element::e_path:
            if (clip_and_cover) ClipToPath(*element);
            break;
        case Element::e_image:
        case Element::e_inline_image:
            if (clip_and_cover) AddCover(*element);
            break;
        case Element::e_group_begin:
            if (clip_and_cover) m_clip_stack.push_back(m_clip_stack.back());
            break;
        case Element::e_group_end:
            if (clip_and_cover && m_clip_stack.size() > 1) m_clip_stack.pop_back();
            break;
        default: break;
        }
    }
}

void TextLayoutEngine::ReadTextObject()
{
    while (Element* element = NextElement()) {
        ++m_element_counter;
        const Element::Type type = element->GetType();
        if (type == Element::e_text_end) return;
        if (type != Element::e_text) continue;
        if (element->IsOCVisible()) {
            ReadTextElement(*element);
        } else {
            // Hidden glyphs keep their numbers, as invisible text does.
            const CharIterator start = element->GetCharIterator();
            if (start != element->GetCharIteratorEnd()) m_glyph_counter += start.GetCount();
        }
    }
}

Element* TextLayoutEngine::NextElement()
{
    for (;;) {
        try {
            return mp_reader->Next();
        } catch (const Common::Exception&) {
            // The operator is lost; the reader goes on after it.
            if (++m_read_errors >= Limits::kMaxContentErrors) return nullptr;
        }
    }
}

void TextLayoutEngine::ReadTextElement(Element& element)
{
    const std::int32_t first_glyph = m_glyph_counter;
    const CharIterator start = element.GetCharIterator();
    const int glyphs = start == element.GetCharIteratorEnd() ? 0 : start.GetCount();
    try {
        ReadGlyphs(element);
    } catch (const Common::Exception&) {
        // An element whose font or colour cannot be read gives no text; the glyph numbers of
        // the elements after it stay as they would be.
        m_word.Clear();
        mp_run.reset();
        m_glyph_counter = first_glyph + glyphs;
        ++m_read_errors;
    }
}

void TextLayoutEngine::ReadGlyphs(Element& element)
{
    CharIterator it = element.GetCharIterator();
    const CharIterator end = element.GetCharIteratorEnd();
    if (it == end) return;
    GState& gs = *element.GetGState();
    if (!UpdateTextState(element, gs)) return;
    if ((m_flags & e_keep_invisible_text) == 0 && gs.GetTextRenderMode() == 3 &&
        m_state.font_type != Font::e_Type3) {
        m_glyph_counter += it.GetCount();
        return;
    }

    m_word.Clear();
    mp_run.reset();
    if (m_last_glyph_whitespace) {
        m_last_glyph_whitespace = 0;
        m_word.m_flags |= WordFrag::e_whitespace_before;
    }
    const Common::Matrix2D& m = m_state.text_matrix;
    const bool axis_aligned = std::fabs(m.m_b) < kTiny && std::fabs(m.m_c) < kTiny;
    Rect element_box;
    bool element_box_set = false;
    const Rect& clip = m_clip_stack.back();

    for (; it != end; ++it) {
        ++m_glyph_counter;
        const bool last_glyph = it.GetCount() == 1;
        Rect upright = GetGlyphBox(element, *it);
        const Rect text_box = upright;
        Quad unused;
        TransformBoxToQuad(m_state.upright_matrix, unused, upright);
        Quad quad;
        Rect page_box = text_box;
        TransformBoxToQuad(m, quad, page_box);
        // Huge or degenerate matrices give boxes that no ordering can place.
        if (!IsFiniteBox(upright) || !IsFiniteBox(page_box)) {
            ++m_non_finite_glyphs;
            continue;
        }
        if (!Meets(page_box, clip)) continue;

        // A glyph without a Unicode value is U+FFFE (not the private-use stand-in the font
        // offers), so that it takes its place in the text without passing for a character. A
        // glyph may stand for several units (a ligature, or a whole word in some producers'
        // maps); all of them are kept, so no letter of a word is lost.
        std::uint16_t units[Limits::kMaxGlyphUnicodeUnits] = {kNoUnicode};
        int count = 0;
        if (m_state.font.IsNull() ||
            !m_state.font.MapToUnicode(it->char_code, units, Limits::kMaxGlyphUnicodeUnits,
                                       count) ||
            count < 1) {
            units[0] = kNoUnicode;
            count = 1;
        }
        count = std::min(count, Limits::kMaxGlyphUnicodeUnits);
        const bool whitespace = Common::IsUnicodeWhiteSpace(static_cast<Unicode>(units[0]));

        // The element box leaves out whitespace before the first other glyph and a whitespace
        // glyph at the end.
        if (!element_box_set) {
            if (!whitespace) {
                element_box = text_box;
                element_box_set = true;
            }
        } else if (!(whitespace && last_glyph)) {
            UniteBox(text_box, element_box);
        }

        if (whitespace) {
            if (m_last_glyph_whitespace && mp_run) {
                // Two whitespace glyphs in a row end the run.
                FlushWord();
                mp_run->m_axis_aligned = axis_aligned ? 1 : 0;
                mp_grouper->AddRun(std::move(mp_run), m_state);
                mp_run.reset();
            }
            if (!m_word.IsEmpty()) {
                m_word.m_flags |= WordFrag::e_whitespace_after;
                FlushWord();
                m_word.Clear();
                m_word.m_flags |= WordFrag::e_whitespace_before;
            }
            m_last_glyph_whitespace = 1;
            continue;
        }
        if (m_last_glyph_whitespace) {
            m_word.m_flags |= WordFrag::e_whitespace_before;
            m_last_glyph_whitespace = 0;
        }
        const std::int32_t number = m_glyph_counter - 1;
        for (int i = 0; i < count; ++i) m_word.AddChar(quad, upright, units[i], number);
    }

    FlushWord();
    if (!mp_run) return;
    mp_run->m_axis_aligned = axis_aligned ? 1 : 0;
    if (element_box_set) {
        Rect box = element_box;
        if (m.IsIdentity()) {
            mp_run->m_quad = {box.x1, box.y1, box.x2, box.y1, box.x2, box.y2, box.x1, box.y2};
        } else {
            TransformBoxToQuad(m, mp_run->m_quad, box);
        }
    }
    mp_grouper->AddRun(std::move(mp_run), m_state);
    mp_run.reset();
}

void TextLayoutEngine::FlushWord()
{
    if (m_word.IsEmpty()) return;
    if (!mp_run) {
        mp_run = std::make_unique<TRun>();
        mp_run->m_font_size = m_state.effective_font_size;
        mp_run->m_font_object = FontIdentity(m_state.font);
        mp_run->m_color = m_state.color;
        mp_run->m_element_number = m_element_counter;
    }
    mp_run->AddWord(m_word);
    m_word.Clear();
}

bool TextLayoutEngine::UpdateTextState(Element& element, GState& gs)
{
    m_state.font = gs.GetFont();
    m_state.font_type = m_state.font.IsNull() ? 0 : static_cast<int>(m_state.font.GetType());
    m_state.horizontal_writing = m_state.font.IsNull() || m_state.font.IsHorizontalMode() ? 1 : 0;

    const Common::Matrix2D m = Common::ConcatPDF(element.GetTextMatrix(), element.GetCTM());
    const double r2 = m.m_a * m.m_a + m.m_b * m.m_b;
    if (r2 == 0) return false;
    m_state.text_matrix = m;

    Common::Matrix2D translation;
    Common::Matrix2D rotation;
    Common::Matrix2D scale;
    Common::Matrix2D shear;
    m.DecomposeShear(translation, rotation, scale, shear);
    const double r = std::sqrt(r2);
    const double cos_theta = m.m_a / r;
    const double sin_theta = m.m_b / r;
    m_state.cos_theta = cos_theta;
    m_state.minus_sin_theta = -sin_theta;
    // A matrix whose numbers overflowed has no angle; its glyph boxes are not finite and are
    // counted and skipped with the glyphs.
    const double angle = std::isfinite(cos_theta) ? std::acos(std::clamp(cos_theta, -1.0, 1.0)) : 0;
    m_state.orientation_group = static_cast<std::uint8_t>(angle * kGroupsPerRadian + kGroupMargin);
    m_state.origin_x = std::fabs(translation.m_h) < kTiny ? 0 : translation.m_h;
    m_state.origin_y = std::fabs(translation.m_v) < kTiny ? 0 : translation.m_v;

    if (rotation.IsIdentity()) {
        m_state.upright_matrix = m;
    } else {
        // Turned back by the text's rotation: (x, y) -> (x cos t + y sin t, -x sin t + y cos t).
        const Common::Matrix2D back(cos_theta, -sin_theta, sin_theta, cos_theta, 0, 0);
        m_state.upright_matrix = Common::ConcatPDF(m, back);
    }

    m_state.horizontal_scale = gs.GetHorizontalScale() / 100;
    const double tfs = gs.GetFontSize();
    m_state.font_size = tfs;
    m_state.effective_font_size =
        std::sqrt((m.m_c * tfs) * (m.m_c * tfs) + (m.m_d * tfs) * (m.m_d * tfs));
    m_state.position_adjustment = element.GetPosAdjustment();

    m_state.type3_horizontal_scale = 0;
    m_state.ascent = 0;
    m_state.descent = 0;
    if (m_state.font.IsNull()) {
        m_state.ascent = kFallbackAscent * tfs / 1000;
        m_state.descent = kFallbackDescent * tfs / 1000;
    } else if (m_state.font_type == Font::e_Type3) {
        const Rect box = m_state.font.GetBBox();
        if (box.x2 - box.x1 != 0 && box.y2 - box.y1 != 0) {
            Common::Matrix2D skew;
            m_state.font.GetMatrix().Decompose(translation, rotation, scale, skew);
            const double sx = scale.m_a;
            const double sy = scale.m_d;
            if (sx != 0 && sy != 0) {
                m_state.type3_horizontal_scale = sx;
                m_state.descent = box.y1 * tfs * sy;
                m_state.ascent = box.y2 * tfs * sy;
            }
        }
    } else {
        double ascent = m_state.font.GetAscent();
        double descent = m_state.font.GetDescent();
        if (std::fabs(ascent - descent) < 1) {
            ascent = kFallbackAscent;
            descent = kFallbackDescent;
        }
        m_state.ascent = ascent * tfs / 1000;
        m_state.descent = descent * tfs / 1000;
    }

    const ColorSpace space = gs.GetFillColorSpace();
    if (space.IsNotNull() && space.GetType() != ColorSpace::e_pattern) {
        Common::ColorValue rgb;
        space.ConvertToRGB(gs.GetFillColor(), rgb);
        for (int i = 0; i < 3; ++i) {
            const double v = std::clamp(rgb.Get(i), 0.0, 1.0);
            m_state.color[static_cast<std::size_t>(i)] =
                static_cast<std::uint8_t>(std::lround(v * 255));
        }
    }
    return true;
}

Rect TextLayoutEngine::GetGlyphBox(Element& element, const CharData& glyph)
{
    const double x = glyph.x;
    const double y = glyph.y;
    const double h = m_state.horizontal_scale;
    const double s = m_state.font_size;
    const Font& font = m_state.font;
    if (font.IsNull()) return Rect(x, y + m_state.descent, x, y + m_state.ascent);

    if (m_state.font_type == Font::e_Type3) {
        const double w = font.GetWidth(glyph.char_code);
        if ((m_state.ascent != 0 || m_state.descent != 0) && w != 0) {
            return Rect(x, y + m_state.descent, x + h * s * m_state.type3_horizontal_scale * w,
                        y + m_state.ascent);
        }
        Rect drawn;
        Common::Matrix2D translation;
        Common::Matrix2D rotation;
        Common::Matrix2D scale;
        Common::Matrix2D skew;
        font.GetMatrix().Decompose(translation, rotation, scale, skew);
        const double sx = scale.m_a;
        const double sy = scale.m_d;
        if (!GetType3ProcedureBox(element, glyph, drawn) || drawn.Width() == 0 ||
            drawn.Height() == 0 || sx == 0 || sy == 0)
            return Rect(0, 0, 0, 0);
        const double width = w != 0 ? w : drawn.Width();
        double ascent = m_state.ascent;
        double descent = m_state.descent;
        if (ascent == 0 && descent == 0) {
            descent = drawn.y1 * s * sy;
            ascent = drawn.y2 * s * sy;
        }
        return Rect(x, y + descent, x + h * s * sx * width, y + ascent);
    }

    if (m_state.font_type == Font::e_Type0) {
        const Font descendant = font.GetDescendant();
        const std::uint32_t cid = font.MapToCID(glyph.char_code);
        if (m_state.horizontal_writing) {
            const double w = descendant.GetWidth(cid) / 1000;
            return Rect(x, y + m_state.descent, x + h * s * w, y + m_state.ascent);
        }
        // The reader places a vertical glyph at its horizontal origin (the position vector
        // already taken off), so the glyph stands on it as in horizontal writing, one em wide.
        return Rect(x, y + m_state.descent, x + h * s, y + m_state.ascent);
    }

    const double w = font.GetWidth(glyph.char_code) / 1000;
    return Rect(x, y + m_state.descent, x + h * s * w, y + m_state.ascent);
}

bool TextLayoutEngine::GetType3ProcedureBox(Element& element, const CharData& glyph, Rect& box)
{
    const Font& font = m_state.font;
    SDF::Obj* procedure = font.GetType3GlyphStream(glyph.char_code);
    if (!procedure) return false;
    const auto cached = m_type3_boxes.find(procedure);
    if (cached != m_type3_boxes.end()) {
        box = cached->second.second;
        return cached->second.first;
    }
    // Glyph space to page space, as the reader sets it up for the procedure: the boxes its
    // elements report are taken back into glyph space.
    const double size = element.GetGState()->GetFontSize();
    const double th = element.GetGState()->GetHorizontalScale() / 100;
    Common::Matrix2D to_page = Common::ConcatPDF(
        font.GetMatrix(), Common::Matrix2D(size * th, 0, 0, size, glyph.x, glyph.y));
    to_page = Common::ConcatPDF(to_page, m_state.text_matrix);
    const Common::Matrix2D to_glyph = to_page.Inverse();

    bool found = false;
    Rect united;
    {
        // The procedure is read as a nested level of the reader; leaving it brings the reader
        // back to the text element, so the outer walk and its counters go on undisturbed.
        mp_reader->Type3FontBegin(glyph);
        struct LevelEnd {
            ElementReader& reader;
            ~LevelEnd() { reader.End(); }
        } level{*mp_reader};
        while (Element* inner = NextElement()) {
            Rect inner_box;
            if (!inner->GetBBox(inner_box)) continue;
            inner_box = inner_box.Transform(to_glyph);
            inner_box.Normalize();
            if (!found) {
                united = inner_box;
                found = true;
            } else {
                UniteBox(inner_box, united);
            }
        }
    }
    m_type3_boxes.emplace(procedure, std::make_pair(found, united));
    box = united;
    return found;
}

void TextLayoutEngine::ClipToPath(Element& element)
{
    if (!element.IsClippingPath()) return;
    Rect box;
    if (!element.GetBBox(box)) return;
    box.Normalize();
    Rect& clip = m_clip_stack.back();
    if (!CutTo(clip, box)) {
        // Nothing is left visible: a rectangle that meets no box.
        const double inf = std::numeric_limits<double>::infinity();
        clip.Set(inf, inf, -inf, -inf);
    }
}

void TextLayoutEngine::AddCover(Element& element)
{
    Rect box;
    if (!element.GetBBox(box)) return;
    box.Normalize();
    if (!CutTo(box, m_clip_stack.back())) return;
    HiddenRegion cover;
    cover.element_number = m_element_counter;
    cover.box = box;
    const GState& gs = *element.GetGState();
    bool transparent =
        gs.GetFillOpacity() < 1 || gs.GetSoftMask() != nullptr || element.IsImageMask();
    if (!transparent) {
        SDF::Obj* soft_mask =
            element.GetType() == Element::e_image ? element.GetSoftMask() : nullptr;
        if (soft_mask)
            transparent = soft_mask->IsStream();
        else
            transparent = IsStreamOrArray(element.GetMask());
    }
    cover.transparent = transparent ? 1 : 0;
    m_covers.push_back(cover);
}

}  // namespace PDF
}  // namespace mvn
