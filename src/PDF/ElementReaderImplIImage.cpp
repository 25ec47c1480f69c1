// Inline images of the content reader: BI, the dictionary as key and value operands, ID, one
// white-space byte, the data, EI. The data is read straight from the content input, through
// the image's decode filters when it names any; the element keeps the decoded bytes.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

#include "Common/Exception.h"
#include "Common/Limits.h"
#include "Common/NumberConvert.h"
#include "Filters/Filter.h"
#include "Filters/FilterReader.h"
#include "PDF/ElementReaderImpl.h"
#include "PDF/GState.h"
#include "SDF/CharClass.h"
#include "SDF/Dict.h"
#include "SDF/DictRead.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "SDF/ProblemCodes.h"
#include "SDF/StreamDecode.h"

namespace mvn {
namespace PDF {

namespace {

constexpr const char* kFunction = "mvn::PDF::ElementReaderImpl::InlineImage";
// Bytes read per step while the data arrives.
constexpr std::size_t kReadStep = 64 * 1024;

// An input filter that reads through another one without owning it: the decoders of an
// inline image take over their source, and the content input must outlive them. Its window
// is the other filter's window, so the decoders consume exactly what they use of the content.
class BorrowedInput : public Filters::Filter {
public:
    explicit BorrowedInput(Filters::Filter* source) : mp_source(source) {}

    const char* GetName() const override { return "BorrowedInput"; }
    std::uint8_t* Begin() override { return mp_source->Begin(); }
    std::size_t Size() override { return mp_source->Size(); }
    void Consume(std::size_t n) override
    {
        mp_source->Consume(n);
        m_count += n;
    }
    std::uint64_t Count() override { return m_count; }
    std::uint64_t SetCount(std::uint64_t n) override
    {
        const std::uint64_t old = m_count;
        m_count = n;
        return old;
    }
    void Flush() override {}
    bool IsInputFilter() override { return true; }
    std::size_t Process() override { return mp_source->Size(); }

private:
    Filters::Filter* mp_source;
    std::uint64_t m_count = 0;
};

bool Is(const char* key, const char* a, const char* b = nullptr)
{
    return std::strcmp(key, a) == 0 || (b && std::strcmp(key, b) == 0);
}

// The component count of a colour-space resource (an array or a name).
int ComponentsOfResource(SDF::Obj* cs)
{
    SDF::Obj* family = cs->IsArray() ? cs->GetAt(0) : cs;
    const char* name = family->GetName();
    if (Is(name, "DeviceGray") || Is(name, "Indexed") || Is(name, "CalGray")) return 1;
    if (Is(name, "DeviceRGB") || Is(name, "CalRGB") || Is(name, "Lab")) return 3;
    if (Is(name, "DeviceCMYK")) return 4;
    if (Is(name, "ICCBased")) return SDF::GetIntOr(cs->GetAt(1), "N", 0);
    if (Is(name, "DeviceN")) return static_cast<int>(cs->GetAt(1)->Size());
    return 1;
}

}  // namespace

bool ElementReaderImpl::InlineImage()
{
    const std::size_t base = GetContainerBase();
    const std::size_t end = GetStackSize();
    int width = -1;
    int height = -1;
    int bpc = -1;
    std::size_t cs_index = 0;
    std::size_t decode_index = 0;
    std::size_t mask_index = 0;
    SDF::Obj* parms = nullptr;
    SDF::Obj* filter = nullptr;
    bool image_mask = false;
    bool interpolate = false;
    int intent = mp_element->GetGStateImpl()->GetRenderingIntent();
    for (std::size_t i = base; i < end; i += 2) {
        const char* key = GetStackItem(i)->GetName();
        const std::size_t itr = i + 1;
        // clang-format off
        MVN_ASSERT(itr!=end, kFunction, "Invalid inline image dictionary.");
        // clang-format on
        SDF::Obj* value = GetStackItem(itr);
        if (Is(key, "W", "Width")) {
            width = Common::TruncToInt32(value->GetNumber());
        } else if (Is(key, "H", "Height")) {
            height = Common::TruncToInt32(value->GetNumber());
        } else if (Is(key, "BPC", "BitsPerComponent")) {
            bpc = Common::TruncToInt32(value->GetNumber());
        } else if (Is(key, "IM", "ImageMask")) {
            image_mask = value->GetBool();
            if (image_mask) bpc = 1;
        } else if (Is(key, "CS", "ColorSpace")) {
            cs_index = itr;
        } else if (Is(key, "D", "Decode")) {
            decode_index = itr;
        } else if (Is(key, "DP", "DecodeParms")) {
            parms = value;
        } else if (Is(key, "F", "Filter")) {
            filter = value;
        } else if (Is(key, "I", "Interpolate")) {
            interpolate = value->GetBool();
        } else if (Is(key, "Intent")) {
            intent = GetRenderingIntentFromName(value->GetName());
        } else if (Is(key, "Mask") && value->IsArray()) {
            // A colour key: the ranges of samples that are not painted.
            mask_index = itr;
        }
    }
    // clang-format off
    MVN_ASSERT(width>=0, kFunction, "Inline image is missing W");
    MVN_ASSERT(height>=0, kFunction, "Inline image is missing H");
    MVN_ASSERT(bpc>0, kFunction, "Inline image is missing BPC");
    // clang-format on

    int components = 3;
    SDF::Obj* resource_cs = nullptr;
    if (image_mask) {
        components = 1;
    } else if (cs_index) {
        SDF::Obj* cs = GetStackItem(cs_index);
        SDF::Obj* family = cs->IsArray() ? cs->GetAt(0) : cs;
        const char* name = family->GetName();
        if (Is(name, "G", "DeviceGray") || Is(name, "I", "Indexed")) {
            components = 1;
        } else if (Is(name, "RGB", "DeviceRGB")) {
            components = 3;
        } else if (Is(name, "CMYK", "DeviceCMYK")) {
            components = 4;
        } else {
            resource_cs = m_resources.GetColorSpace(static_cast<const SDF::Name&>(*family), true);
            components = ComponentsOfResource(resource_cs);
        }
    }

    // The data length comes from numbers in the file: checked before any buffer is sized.
    const bool bpc_ok = bpc == 1 || bpc == 2 || bpc == 4 || bpc == 8 || bpc == 16;
    // clang-format off
    MVN_ASSERT(width >= 1 && height >= 1 && bpc_ok && components >= 1 && components <= Limits::kMaxInlineImageComponents,
               kFunction, "Invalid inline image dictionary.");
    // clang-format on
    const std::uint64_t row = (std::uint64_t(bpc) * std::uint64_t(width) * components + 7) / 8;
    const std::uint64_t length = std::uint64_t(height) * row;
    MVN_ASSERT(length <= Limits::kMaxInlineImageBytes, kFunction,
               "Invalid inline image dictionary.");

    // The one white-space byte after ID, whatever it is.
    m_stream.Get();
    ReadInlineImageData(filter, parms, height, static_cast<std::size_t>(length));

    // The end: EI directly after the data, or after white space (then read as an operator).
    const int next = m_stream.Peek();
    if (SDF::IsWhiteSpace(next)) {
        m_stream.Get();
    } else if (next == 'E') {
        m_stream.Get();
        m_stream.Get();
    } else if (next == 'I' || next < 0) {
        m_stream.Get();
    }

    // The operands the element keeps: the higher positions first, so the others stay put.
    std::unique_ptr<SDF::Obj> decode;
    std::unique_ptr<SDF::Obj> owned_cs;
    std::unique_ptr<SDF::Obj> mask;
    struct Kept {
        std::size_t index;
        std::unique_ptr<SDF::Obj>* into;
    };
    Kept kept[3] = {{decode_index, &decode},
                    {cs_index && !resource_cs ? cs_index : 0, &owned_cs},
                    {image_mask ? 0 : mask_index, &mask}};
    std::sort(std::begin(kept), std::end(kept),
              [](const Kept& a, const Kept& b) { return a.index > b.index; });
    for (Kept& k : kept)
        if (k.index) *k.into = TakeOperand(k.index);
    SDF::Obj* cs = resource_cs ? resource_cs : owned_cs.get();
    mp_element->SetInlineImage(width, height, bpc, components, cs, std::move(owned_cs),
                               std::move(decode), image_mask, interpolate, intent, std::move(mask));
    return false;
}

void ElementReaderImpl::ReadInlineImageData(SDF::Obj* inline_filter, SDF::Obj* inline_filter_params,
                                            int height, std::size_t length)
{
    using std::strcmp;
    std::vector<std::uint8_t>& data = mp_element->GetInlineImageData();
    data.clear();
    const bool array = inline_filter && inline_filter->IsArray();
    const std::size_t filters = !inline_filter ? 0 : array ? inline_filter->Size() : 1;

    // The decoders, over a borrowed view of the content input.
    std::unique_ptr<Filters::Filter> chain;
    if (filters) {
        if (array && inline_filter_params && inline_filter_params->IsArray()) {
            // clang-format off
            MVN_ASSERT(inline_filter_params->Size() == inline_filter->Size(), kFunction, "DP doesn't match filters");
            // clang-format on
        }
        m_stream.SyncWindow();
        chain = std::make_unique<BorrowedInput>(m_inputs.back().get());
        for (std::size_t i = 0; i < filters; ++i) {
            SDF::Obj* fname = array ? inline_filter->GetAt(i) : inline_filter;
            const char* name = fname->GetName();
            if (mp_log) {
                if (Is(name, "LZWDecode", "LZW")) {
                    RecordProblem(SDF::e_inline_lzw);
                } else if (!(Is(name, "FlateDecode", "Fl") || Is(name, "ASCIIHexDecode", "AHx") ||
                             Is(name, "ASCII85Decode", "A85") ||
                             Is(name, "RunLengthDecode", "RL") ||
                             Is(name, "CCITTFaxDecode", "CCF") || Is(name, "DCTDecode", "DCT"))) {
                    RecordProblem(SDF::e_inline_filter);
                }
            }
            // clang-format off
            if (array)
                MVN_ASSERT(strcmp(fname->GetName(), "JBIG2Decode"), kFunction, "JBIG2 filter is not allowed for inline images.");
            else
                MVN_ASSERT(strcmp(inline_filter->GetName(), "JBIG2Decode"), kFunction, "JBIG2 filter is not allowed for inline images.");
            // clang-format on
            SDF::Obj* p = inline_filter_params;
            if (array) p = p && p->IsArray() ? p->GetAt(i) : nullptr;
            std::unique_ptr<SDF::Obj> rows;
            if (Is(name, "CCITTFaxDecode", "CCF")) {
                // The image has exactly `height` rows: without Rows and EndOfBlock the decoder
                // would not know where the data ends and would read on into the content.
                rows.reset(p && p->IsDict() ? p->Clone() : new SDF::Dict());
                rows->PutNumber("Rows", height);
                p = rows.get();
            }
            chain.reset(SDF::StreamCreateDecodeFilter(fname, chain.release(), p, nullptr));
        }
    }

    // The bytes as they arrive; what the data lacks stays zero.
    {
        Filters::FilterReader direct;
        Filters::FilterReader& reader = chain ? direct : m_stream;
        if (chain) direct.AttachFilter(chain.get());
        std::size_t have = 0;
        while (have < length) {
            const std::size_t step = std::min(kReadStep, length - have);
            data.resize(have + step);
            const std::size_t got = reader.Read(data.data() + have, step);
            have += got;
            if (got < step) break;
        }
        data.resize(length);
        if (chain) {
            // The encoded data is consumed to its end, so that reading goes on after it.
            direct.SyncWindow();
            while (const std::size_t n = chain->Size()) chain->Consume(n);
            // Decoders read through readers of their own: each reports what it took.
            chain->FlushAll();
        }
    }
}

}  // namespace PDF
}  // namespace mvn
