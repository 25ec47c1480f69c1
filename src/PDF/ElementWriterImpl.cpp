#include "PDF/ElementWriterImpl.h"

#include <cmath>
#include <cstring>
#include <utility>

#include "Common/Exception.h"
#include "Filters/FilterReader.h"
#include "Filters/FlateEncode.h"
#include "Filters/MemoryFilter.h"
#include "PDF/ColorSpace.h"
#include "PDF/Element.h"
#include "PDF/ElementReader.h"
#include "PDF/ElementReaderImpl.h"
#include "PDF/Font.h"
#include "PDF/Font/FontImpl.h"
#include "PDF/GStateImpl.h"
#include "PDF/Page.h"
#include "SDF/Indirect.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"
#include "SDF/Str.h"

namespace mvn {
namespace PDF {

namespace {

// The output buffer's first size; it grows as content is written.
constexpr std::size_t kBufferSize = 8192;
// A text position gap smaller than this (in thousandths of text space) is rounding, not a
// move.
constexpr double kNegligibleAdjustment = 1e-3;

}  // namespace

ElementWriterImpl::ElementWriterImpl() = default;

ElementWriterImpl::~ElementWriterImpl()
{
    // The writer borrows the buffer's window: it lets go before the buffer goes.
    m_out.AttachFilter(nullptr);
}

// --- Beginning -----------------------------------------------------------------------------

void ElementWriterImpl::StartStream(SDF::SDFDoc* doc)
{
    mp_doc = doc;
    m_out.AttachFilter(nullptr);
    mp_buffer = std::make_unique<Filters::MemoryFilter>(kBufferSize, false);
    m_out.AttachFilter(mp_buffer.get());
    m_gstates.Clear();
    m_categories.clear();
    m_run.clear();
    m_run_starts.clear();
    m_adjustments.clear();
    m_text_matrix = Common::Matrix2D();
    mp_ext_gstate = nullptr;
    mp_page = nullptr;
    mp_target = nullptr;
}

void ElementWriterImpl::Begin(SDF::SDFDoc& doc)
{
    StartStream(&doc);
    mp_resources = doc.CreateIndirectDict();
    m_gstates.Push(GStateImpl());
}

void ElementWriterImpl::BeginStream(SDF::Obj* stream)
{
    SDF::SDFDoc* doc = stream ? stream->GetDoc() : nullptr;
    // clang-format off
    MVN_ASSERT(doc && stream->IsStream(), "mvn::PDF::ElementWriterImpl::BeginStream", "Not a stream of a document");
    // clang-format on
    Begin(*doc);
    mp_target = stream;
}

void ElementWriterImpl::BeginPage(const Page& page)
{
    SDF::Obj* page_dict = page.IsValid() ? page.GetSDFObj() : nullptr;
    SDF::SDFDoc* doc = page_dict ? page_dict->GetDoc() : nullptr;
    MVN_ASSERT(doc, "mvn::PDF::ElementWriterImpl::BeginPage", "The page is not valid");
    StartStream(doc);
    mp_page = page_dict;
    mp_resources = page.FindInheritableAttribute("Resources");
    if (mp_resources == nullptr || !mp_resources->IsDict()) {
        mp_resources = doc->CreateIndirectDict();
        page_dict->Put("Resources", mp_resources);
    }

    const Common::Matrix2D to_box = page.GetDefaultMatrix(false, Page::e_crop, 0);
    const Common::Matrix2D from_box = to_box.Inverse();

    // The state at the end of the existing content: the state of the page's level once its
    // content is read to the end (operators after the last element count too).
    ElementReader reader;
    reader.Begin(page);
    for (;;) {
        Element* element = nullptr;
        try {
            element = reader.Next();
        } catch (const Common::Exception&) {
            continue;  // a damaged operator is skipped, as when drawing
        }
        if (element == nullptr) break;
    }
    ElementBuilderImpl* level = reader.GetImpl()->GetCurrentElement();
    if (level && level->GetGStateImpl()) {
        m_gstates.Push(*level->GetGStateImpl());
        GStateImpl* gs = m_gstates.GetCurrent();
        const Common::Matrix2D m = Common::ConcatPDF(from_box, gs->GetCTM().Inverse());
        gs->ClearTransform();
        if (m != Common::Matrix2D()) {
            EndLine();
            WriteMatrix(m, " cm");
        }
    } else {
        if (from_box != Common::Matrix2D()) {
            EndLine();
            WriteMatrix(from_box, " cm");
        }
        m_gstates.Push(GStateImpl());
    }
}

// --- Output helpers ------------------------------------------------------------------------

void ElementWriterImpl::WriteNumber(double value)
{
    const char* text = Filters::FormatReal(value, m_number, sizeof m_number);
    m_out.WriteString(text ? text : "0");
}

void ElementWriterImpl::WriteNumbers(const double* values, int count)
{
    for (int i = 0; i < count; ++i) {
        if (i) m_out.WriteUChar(' ');
        WriteNumber(values[i]);
    }
}

void ElementWriterImpl::WriteMatrix(const Common::Matrix2D& m, const char* op)
{
    const double values[6] = {m.m_a, m.m_b, m.m_c, m.m_d, m.m_h, m.m_v};
    WriteNumbers(values, 6);
    WriteOp(op);
}

void ElementWriterImpl::WriteOp(const char* op)
{
    m_out.WriteString(op);
    EndLine();
}

void ElementWriterImpl::WriteObj(SDF::Obj* obj) { obj->Write(m_out); }

void ElementWriterImpl::WriteString(const char* text)
{
    // A run still waiting to be joined with the next one goes first: raw content written after
    // it (an "ET", say) must follow it in the stream.
    FlushText();
    m_out.WriteString(text);
}

void ElementWriterImpl::WriteString(const std::string& text) { m_out.WriteString(text); }

// --- Resources -----------------------------------------------------------------------------

const std::string& ElementWriterImpl::GetResourceName(SDF::Obj* obj, const char* category,
                                                      const char* prefix, bool reuse)
{
    // The indirect object behind a resolved target, so that it is named, not copied.
    if (!obj->IsIndirect()) {
        SDF::Indirect* holder = obj->GetHolder();
        if (holder && holder->Resolve(false) == obj) obj = holder;
    }

    Category* cat = nullptr;
    for (Category& c : m_categories) {
        if (std::strcmp(c.name, category) == 0) {
            cat = &c;
            break;
        }
    }
    if (cat == nullptr) {
        m_categories.emplace_back();
        cat = &m_categories.back();
        cat->name = category;
        SDF::Obj* dict = mp_resources->FindObj(category);
        if (dict == nullptr || !dict->IsDict()) {
            dict = mp_doc->CreateIndirectDict();
            mp_resources->Put(category, dict);
        }
        cat->dict = dict;
        // The indirect objects the category holds already, by their first key.
        for (auto it = dict->DictBegin(), end = dict->DictEnd(); it != end; ++it) {
            SDF::Obj* value = it.Value();
            if (value && value->IsIndirect()) cat->keys.emplace(value, it.Key()->GetName());
        }
    }

    if (reuse && obj->IsIndirect()) {
        auto found = cat->keys.find(obj);
        if (found != cat->keys.end()) return found->second;
    }

    // A new key: the prefix and the counter, counting on past keys already taken.
    do {
        m_key = prefix;
        m_key += std::to_string(m_counter++);
    } while (cat->dict->FindObj(m_key.c_str()) != nullptr);
    cat->dict->PutClone(m_key.c_str(), obj);
    if (!obj->IsIndirect()) return m_key;
    // Reuse finds the first key of an object; a later one does not replace it.
    return cat->keys.emplace(obj, m_key).first->second;
}

void ElementWriterImpl::WriteResourceName(SDF::Obj* obj, const char* category, const char* prefix,
                                          bool reuse)
{
    // A key found in the resources may hold any bytes.
    SDF::Name::WriteName(m_out, GetResourceName(obj, category, prefix, reuse).c_str());
}

// --- Elements ------------------------------------------------------------------------------

void ElementWriterImpl::WriteElement(Element& element)
{
    const int type = element.GetType();
    // A path whose numbers run short is refused before anything of it is written.
    if (type == Element::e_path) CheckPath(element);
    if (GState* gs = element.GetGState()) WriteGState(element, type, *gs, false);
    if (type != Element::e_text) FlushText();
    switch (type) {
    case Element::e_path: WritePath(element); break;
    case Element::e_text_begin:
        m_text_matrix = Common::Matrix2D();
        m_text_x = m_text_y = 0;
        WriteOp("BT");
        break;
    case Element::e_text: AddText(element); break;
    case Element::e_text_new_line: {
        double tx = 0;
        double ty = 0;
        element.GetNewTextLineOffset(tx, ty);
        GState* gs = element.GetGState();
        if (tx == 0 && gs && ty == -gs->GetLeading()) {
            WriteOp("T*");
        } else {
            const double offset[2] = {tx, ty};
            WriteNumbers(offset, 2);
            WriteOp(" Td");
        }
        element.GetTextPos(m_text_x, m_text_y);
        break;
    }
    case Element::e_text_end: WriteOp("ET"); break;
    case Element::e_image:
        if (SDF::Obj* xobject = element.GetXObject()) {
            WriteResourceName(xobject, "XObject", "Im", true);
            WriteOp(" Do");
        }
        break;
    case Element::e_inline_image: WriteInlineImage(element); break;
    case Element::e_shading:
        if (SDF::Obj* shading = element.GetXObject()) {
            WriteResourceName(shading, "Shading", "Sh", true);
            WriteOp(" sh");
        }
        break;
    case Element::e_form:
        if (SDF::Obj* xobject = element.GetXObject()) {
            WriteResourceName(xobject, "XObject", "Fm", true);
            WriteOp(" Do");
        }
        break;
    case Element::e_group_begin:
        WriteOp("q");
        m_gstates.Push(*m_gstates.GetCurrent());
        break;
    case Element::e_group_end:
        WriteOp("Q");
        if (m_gstates.GetDepth() > 1) m_gstates.Pop();
        break;
    case Element::e_marked_content_begin: WriteMarkedContent(element, " BDC", " BMC"); break;
    case Element::e_marked_content_end: WriteOp("EMC"); break;
    case Element::e_marked_content_point: WriteMarkedContent(element, " DP", " MP"); break;
    default: break;  // only the state changes
    }
}

void ElementWriterImpl::WritePlacedElement(Element& element)
{
    FlushText();
    WriteOp("q");
    m_gstates.Push(*m_gstates.GetCurrent());
    WriteElement(element);
    FlushText();
    WriteOp("Q");
    if (m_gstates.GetDepth() > 1) m_gstates.Pop();
}

void ElementWriterImpl::WriteGStateChanges(Element& element)
{
    if (GState* gs = element.GetGState()) WriteGState(element, element.GetType(), *gs, true);
}

void ElementWriterImpl::CheckPath(Element& element)
{
    const std::uint8_t* codes = element.GetPathTypes();
    const int code_count = element.GetPathTypesCount();
    long needed = 0;
    for (int k = 0; k < code_count; ++k) {
        switch (codes[k]) {
        case Element::e_moveto:
        case Element::e_lineto: needed += 2; break;
        case Element::e_cubicto: needed += 6; break;
        case Element::e_conicto:
        case Element::e_rect: needed += 4; break;
        default: break;
        }
    }
    MVN_ASSERT(needed <= element.GetPathPointsCount(), "mvn::PDF::ElementWriterImpl::WritePath",
               "Corrupted path data.");
}

void ElementWriterImpl::WritePath(Element& element)
{
    const std::uint8_t* codes = element.GetPathTypes();
    const int code_count = element.GetPathTypesCount();
    const double* points = element.GetPathPoints();
    const int point_count = element.GetPathPointsCount();
    int i = 0;  // the next number
    // The current point and the start of the subpath, for the quadratic segments.
    double cur_x = 0;
    double cur_y = 0;
    double start_x = 0;
    double start_y = 0;
    auto need = [&](int n) {
        MVN_ASSERT(point_count - i >= n, "mvn::PDF::ElementWriterImpl::WritePath",
                   "Corrupted path data.");
    };
    for (int k = 0; k < code_count; ++k) {
        switch (codes[k]) {
        case Element::e_moveto:
            need(2);
            WriteNumbers(points + i, 2);
            WriteOp(" m");
            start_x = cur_x = points[i];
            start_y = cur_y = points[i + 1];
            i += 2;
            break;
        case Element::e_lineto:
            need(2);
            WriteNumbers(points + i, 2);
            WriteOp(" l");
            cur_x = points[i];
            cur_y = points[i + 1];
            i += 2;
            break;
        case Element::e_cubicto:
            need(6);
            WriteNumbers(points + i, 6);
            WriteOp(" c");
            cur_x = points[i + 4];
            cur_y = points[i + 5];
            i += 6;
            break;
        case Element::e_conicto: {
            // Glyph outlines carry quadratic segments; content has none, so they are written
            // as the same curve in cubic form: the control points 2/3 of the way from each end
            // to the quadratic control point.
            need(4);
            const double qx = points[i];
            const double qy = points[i + 1];
            const double x = points[i + 2];
            const double y = points[i + 3];
            const double cubic[6] = {cur_x + 2.0 / 3.0 * (qx - cur_x),
                                     cur_y + 2.0 / 3.0 * (qy - cur_y),
                                     x + 2.0 / 3.0 * (qx - x),
                                     y + 2.0 / 3.0 * (qy - y),
                                     x,
                                     y};
            WriteNumbers(cubic, 6);
            WriteOp(" c");
            cur_x = x;
            cur_y = y;
            i += 4;
            break;
        }
        case Element::e_rect:
            need(4);
            WriteNumbers(points + i, 4);
            WriteOp(" re");
            start_x = cur_x = points[i];
            start_y = cur_y = points[i + 1];
            i += 4;
            break;
        case Element::e_closepath:
            WriteOp("h");
            cur_x = start_x;
            cur_y = start_y;
            break;
        default: break;
        }
    }
    if (element.IsClippingPath()) WriteOp(element.IsClipWindingFill() ? "W" : "W*");
    const bool fill = element.IsFilled();
    const bool stroke = element.IsStroked();
    if (fill && stroke)
        WriteOp(element.IsWindingFill() ? "B" : "B*");
    else if (fill)
        WriteOp(element.IsWindingFill() ? "f" : "f*");
    else if (stroke)
        WriteOp("S");
    else
        WriteOp("n");
}

void ElementWriterImpl::WriteInlineImage(Element& element)
{
    // What may fail comes before anything is written.
    const ColorSpace cs = element.GetImageColorSpace();
    std::unique_ptr<Filters::Filter> data(element.GetImageData());
    WriteOp("BI");
    m_out.WriteString("/W ");
    WriteNumber(element.GetImageWidth());
    m_out.WriteString("/H ");
    WriteNumber(element.GetImageHeight());
    m_out.WriteString("/BPC ");
    WriteNumber(element.GetBitsPerComponent());
    SDF::Obj* cs_obj = cs.IsNotNull() ? cs.GetSDFObj() : nullptr;
    if (cs_obj) {
        m_out.WriteString("/CS ");
        if (cs_obj->GetDoc() == nullptr)
            WriteObj(cs_obj);
        else
            WriteResourceName(cs_obj, "ColorSpace", "CS", true);
    }
    // The line ends here also without a colour space: a key that followed directly after the
    // number would not end the number's token.
    EndLine();
    if (SDF::Obj* decode = element.GetDecodeArray()) {
        m_out.WriteString("/D ");
        WriteObj(decode);
        EndLine();
    }
    if (element.IsImageMask()) WriteOp("/IM true");
    if (element.IsImageInterpolate()) WriteOp("/I true");
    static const char* const intents[4] = {"/Intent /AbsoluteColorimetric",
                                           "/Intent /RelativeColorimetric", "/Intent /Saturation",
                                           "/Intent /Perceptual"};
    const int intent = element.GetImageRenderingIntent();
    if (intent >= 0 && intent < 4) WriteOp(intents[intent]);
    WriteOp("ID");
    if (data) {
        Filters::FilterReader reader(*data);
        m_out.WriteFilter(reader);
    }
    EndLine();
    WriteOp("EI");
}

void ElementWriterImpl::WriteMarkedContent(Element& element, const char* with_properties,
                                           const char* without_properties)
{
    if (SDF::Obj* tag = element.GetMCTag())
        WriteObj(tag);
    else
        m_out.WriteString("/null");
    SDF::Obj* properties = element.GetMCPropertyDict();
    if (properties == nullptr) {
        WriteOp(without_properties);
        return;
    }
    m_out.WriteUChar(' ');
    if (properties->GetDoc() == nullptr)
        WriteObj(properties);
    else
        WriteResourceName(properties, "Properties", "Pr", true);
    WriteOp(with_properties);
}

// --- Text runs -----------------------------------------------------------------------------

void ElementWriterImpl::AddText(Element& element)
{
    if (GState* gs = element.GetGState()) {
        const Font font = gs->GetFont();
        FontImpl* impl = font.IsNotNull() ? font.GetImpl() : nullptr;
        if (SDF::Obj* subset = impl ? impl->GetPrivateSubsetEntry() : nullptr) {
            for (CharIterator it = element.GetCharIterator(), end = element.GetCharIteratorEnd();
                 it != end; ++it)
                impl->AddUsedGlyphIndex(it->char_code, subset);
        }
    }
    const std::uint8_t* bytes = element.GetTextData();
    const int size = element.GetTextDataSize();
    double adjustment = element.GetPosAdjustment();
    if (const double gap = PositionGap(element); gap != 0) {
        // A gap measured from positions carries their rounding: kept to a ten-thousandth, so
        // that a move of whole numbers is written as one.
        adjustment = std::round((adjustment + gap) * 1e4) / 1e4;
    }
    element.GetTextPos(m_text_x, m_text_y);
    if (adjustment != 0) {
        m_adjustments.push_back(adjustment);
        m_run_starts.push_back(m_run.size());
    } else if (m_run_starts.empty()) {
        m_run_starts.push_back(m_run.size());
    }
    if (bytes && size > 0) m_run.insert(m_run.end(), bytes, bytes + size);
}

double ElementWriterImpl::PositionGap(Element& element)
{
    // A run placed by its own text matrix starts where the element says; built elements keep
    // their layout position across a matrix they are given.
    if (element.HasTextMatrix()) return 0;
    GState* gs = element.GetGState();
    if (gs == nullptr) return 0;
    const Font font = gs->GetFont();
    const double size = gs->GetFontSize();
    const double th = gs->GetHorizontalScale() / 100;
    const bool horizontal = font.IsNull() || font.IsHorizontalMode();
    double x = 0;
    double y = 0;
    element.GetTextLineStart(x, y);
    // Numbers at the end of a TJ array move the text position without an element of their
    // own: the run then starts away from where the runs written so far end, and the gap
    // becomes part of its adjustment (thousandths of text space, against the writing
    // direction).
    const double scale = horizontal ? size * th : size;
    if (scale == 0) return 0;
    const double gap = horizontal ? x - m_text_x : y - m_text_y;
    const double adjustment = -gap * 1000 / scale;
    return std::abs(adjustment) < kNegligibleAdjustment ? 0 : adjustment;
}

void ElementWriterImpl::FlushText()
{
    const std::size_t strings = m_run_starts.size();
    if (strings == 0) return;
    auto write_string = [this, strings](std::size_t k) {
        const std::size_t begin = m_run_starts[k];
        const std::size_t end = k + 1 < strings ? m_run_starts[k + 1] : m_run.size();
        SDF::Str::WriteLiteral(m_out, m_run.data() + begin, end - begin);
    };
    if (m_adjustments.empty()) {
        write_string(0);
        WriteOp(" Tj");
    } else {
        m_out.WriteUChar('[');
        std::size_t next = 0;
        if (strings == m_adjustments.size() + 1) write_string(next++);
        for (const double adjustment : m_adjustments) {
            WriteNumber(adjustment);
            write_string(next++);
        }
        WriteOp("] TJ");
    }
    m_run.clear();
    m_run_starts.clear();
    m_adjustments.clear();
}

// --- End -----------------------------------------------------------------------------------

SDF::Obj* ElementWriterImpl::StoreContent(SDF::Obj* target)
{
    m_out.Flush();
    const std::uint8_t* bytes = mp_buffer->GetBuffer();
    const std::size_t length = static_cast<std::size_t>(mp_buffer->Count());
    if (target) {
        target->SetStreamData(bytes, length, new Filters::FlateEncode(nullptr));
        return target;
    }
    return mp_doc->CreateIndirectStream(bytes, length, new Filters::FlateEncode(nullptr));
}

SDF::Obj* ElementWriterImpl::End()
{
    MVN_ASSERT(mp_buffer, "mvn::PDF::ElementWriterImpl::End", "End without a begin operation");
    // A text element written last is not lost.
    FlushText();
    SDF::Obj* result = nullptr;
    if (mp_target) {
        result = StoreContent(mp_target);
        result->Put("Resources", mp_resources);
    } else if (mp_page) {
        result = StoreContent(nullptr);
        SDF::Obj* contents = mp_page->FindObj("Contents");
        if (contents && contents->IsStream()) {
            SDF::Obj* array = mp_page->PutArray("Contents");
            array->PushBack(contents);
            array->PushBack(result);
        } else if (contents && contents->IsArray() && contents->Size() > 0) {
            contents->PushBack(result);
        } else {
            mp_page->Put("Contents", result);
        }
    } else {
        result = StoreContent(nullptr);
        result->Put("Resources", mp_resources);
    }
    m_out.AttachFilter(nullptr);
    mp_buffer.reset();
    m_categories.clear();
    return result;
}

}  // namespace PDF
}  // namespace mvn
