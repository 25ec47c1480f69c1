// Inline images of the content reader: BI, the dictionary as key and value operands, ID, one
// white-space byte, the data, EI. Data without filters is read straight from the content
// input; encoded data is taken up to its EI and decoded. The element keeps the decoded bytes.
// An image that cannot be read is passed over up to its EI, so that the content goes on after
// it.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <vector>

#include "Common/Exception.h"
#include "Common/Limits.h"
#include "Common/NumberConvert.h"
#include "Filters/ExtBufInputFilter.h"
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

// What the two content inputs below share: they count the bytes they deliver and have nothing
// to flush.
class CountingInput : public Filters::Filter {
public:
    std::uint64_t Count() override { return m_count; }
    std::uint64_t SetCount(std::uint64_t n) override
    {
        const std::uint64_t old = m_count;
        m_count = n;
        return old;
    }
    void Flush() override {}
    bool IsInputFilter() override { return true; }
    std::size_t Process() override { return Size(); }

protected:
    std::uint64_t m_count = 0;
};

// An input filter that reads through another one without owning it and keeps a copy of every
// byte taken from it: the decoders of an inline image read the content input through it, and
// what they took beyond the image can be read again.
class KeepingInput : public CountingInput {
public:
    KeepingInput(Filters::Filter* source, std::vector<std::uint8_t>& kept)
        : mp_source(source), m_kept(kept)
    {
    }

    const char* GetName() const override { return "KeepingInput"; }
    std::uint8_t* Begin() override { return mp_source->Begin(); }
    std::size_t Size() override { return mp_source->Size(); }
    void Consume(std::size_t n) override
    {
        const std::uint8_t* begin = mp_source->Begin();
        m_kept.insert(m_kept.end(), begin, begin + n);
        mp_source->Consume(n);
        m_count += n;
    }

private:
    Filters::Filter* mp_source;
    std::vector<std::uint8_t>& m_kept;
};

// A content input with bytes that are read again before the rest of it (owned, attached).
class ReplayInput : public CountingInput {
public:
    explicit ReplayInput(Filters::Filter* rest) { AttachFilter(rest); }

    // The bytes are read before those not yet read.
    void Prepend(const std::uint8_t* bytes, std::size_t n)
    {
        m_bytes.erase(m_bytes.begin(), m_bytes.begin() + static_cast<std::ptrdiff_t>(m_pos));
        m_bytes.insert(m_bytes.begin(), bytes, bytes + n);
        m_pos = 0;
    }

    const char* GetName() const override { return "ReplayInput"; }
    std::uint8_t* Begin() override
    {
        return m_pos < m_bytes.size() ? m_bytes.data() + m_pos : GetAttachedFilter()->Begin();
    }
    std::size_t Size() override
    {
        return m_pos < m_bytes.size() ? m_bytes.size() - m_pos : GetAttachedFilter()->Size();
    }
    void Consume(std::size_t n) override
    {
        if (m_pos < m_bytes.size())
            m_pos += n;
        else
            GetAttachedFilter()->Consume(n);
        m_count += n;
    }

private:
    std::vector<std::uint8_t> m_bytes;
    std::size_t m_pos = 0;
};

// Reads up to `length` bytes into `data` as they arrive; true when all of them came.
bool ReadBytes(Filters::FilterReader& reader, std::vector<std::uint8_t>& data, std::size_t length)
{
    data.clear();
    std::size_t have = 0;
    while (have < length) {
        const std::size_t step = std::min(kReadStep, length - have);
        data.resize(have + step);
        const std::size_t got = reader.Read(data.data() + have, step);
        have += got;
        if (got < step) break;
    }
    data.resize(have);
    return have == length;
}

// The decode filters an inline image names.
class InlineDecoders {
public:
    InlineDecoders(SDF::Obj* filter, SDF::Obj* parms, int height)
        : mp_filter(filter), mp_parms(parms), m_height(height)
    {
    }

    // The chain over `source` (taken over).
    std::unique_ptr<Filters::Filter> Make(Filters::Filter* source) const
    {
        std::unique_ptr<Filters::Filter> chain(source);
        const bool array = mp_filter->IsArray();
        const std::size_t filters = array ? mp_filter->Size() : 1;
        for (std::size_t i = 0; i < filters; ++i) {
            SDF::Obj* fname = array ? mp_filter->GetAt(i) : mp_filter;
            SDF::Obj* p = mp_parms;
            if (array) p = p && p->IsArray() ? p->GetAt(i) : nullptr;
            std::unique_ptr<SDF::Obj> rows;
            if (Is(fname->GetName(), "CCITTFaxDecode", "CCF")) {
                // The image has exactly `height` rows: without Rows and EndOfBlock the decoder
                // would not know where the data ends and would read on into the content.
                rows.reset(p && p->IsDict() ? p->Clone() : new SDF::Dict());
                rows->PutNumber("Rows", m_height);
                p = rows.get();
            }
            chain.reset(SDF::StreamCreateDecodeFilter(fname, chain.release(), p, nullptr));
        }
        return chain;
    }

    // True when the first `n` of the encoded bytes decode to `length` bytes.
    bool Complete(const std::uint8_t* encoded, std::size_t n, std::size_t length) const
    {
        std::vector<std::uint8_t> data;
        try {
            std::unique_ptr<Filters::Filter> chain =
                Make(new Filters::ExtBufInputFilter(encoded, n));
            Filters::FilterReader reader(chain.get());
            return ReadBytes(reader, data, length);
        } catch (const Common::Exception&) {
            return false;
        }
    }

private:
    SDF::Obj* mp_filter;
    SDF::Obj* mp_parms;
    int m_height;
};

}  // namespace

bool ElementReaderImpl::InlineImage()
{
    // Until the data has been passed, a failure skips it: reading goes on after its EI. An ID
    // without BI before it begins no image.
    const bool begun = m_inline_image_begun;
    m_inline_image_begun = false;
    bool data_passed = false;
    try {
        return ReadInlineImage(data_passed);
    } catch (const Common::Exception&) {
        if (begun && !data_passed) SkipPastInlineImageEnd(nullptr);
        RecordProblem(SDF::e_content_operands);
        throw;
    }
}

bool ElementReaderImpl::ReadInlineImage(bool& data_passed)
{
    // The entry that gives each value: a key's full name wins over its abbreviation, and of two
    // entries with the same key the later one.
    enum Slot { kWidth, kHeight, kBPC, kMask, kCS, kDecode, kParms, kFilter, kInterpolate, kSlots };
    static const char* const kKeys[kSlots][2] = {
        {"Width", "W"},        {"Height", "H"},      {"BitsPerComponent", "BPC"},
        {"ImageMask", "IM"},   {"ColorSpace", "CS"}, {"Decode", "D"},
        {"DecodeParms", "DP"}, {"Filter", "F"},      {"Interpolate", "I"}};
    std::size_t at[kSlots] = {};  // value positions on the stack; 0 for none
    bool full[kSlots] = {};
    std::size_t mask_index = 0;
    int intent = mp_element->GetGStateImpl()->GetRenderingIntent();
    const std::size_t base = GetContainerBase();
    const std::size_t end = GetStackSize();
    for (std::size_t i = base; i < end; i += 2) {
        const char* key = GetStackItem(i)->GetName();
        const std::size_t itr = i + 1;
        // clang-format off
        MVN_ASSERT(itr!=end, kFunction, "Invalid inline image dictionary.");
        // clang-format on
        SDF::Obj* value = GetStackItem(itr);
        bool known = false;
        for (int s = 0; s < kSlots && !known; ++s) {
            const bool is_full = std::strcmp(key, kKeys[s][0]) == 0;
            known = is_full || std::strcmp(key, kKeys[s][1]) == 0;
            if (known && (is_full || !full[s])) {
                at[s] = itr;
                full[s] = is_full;
            }
        }
        if (known) continue;
        if (Is(key, "Intent")) {
            intent = GetRenderingIntentFromName(value->GetName());
        } else if (Is(key, "Mask") && value->IsArray()) {
            // A colour key: the ranges of samples that are not painted.
            mask_index = itr;
        }
    }
    auto number = [&](Slot s) {
        return at[s] ? Common::TruncToInt32(GetStackItem(at[s])->GetNumber()) : -1;
    };
    const int width = number(kWidth);
    const int height = number(kHeight);
    int bpc = number(kBPC);
    const bool image_mask = at[kMask] && GetStackItem(at[kMask])->GetBool();
    // A mask has one bit per sample unless a BitsPerComponent entry comes after ImageMask.
    if (image_mask && at[kMask] > at[kBPC]) bpc = 1;
    const bool interpolate = at[kInterpolate] && GetStackItem(at[kInterpolate])->GetBool();
    const std::size_t cs_index = at[kCS];
    const std::size_t decode_index = at[kDecode];
    SDF::Obj* parms = at[kParms] ? GetStackItem(at[kParms]) : nullptr;
    SDF::Obj* filter = at[kFilter] ? GetStackItem(at[kFilter]) : nullptr;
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
    const bool filtered = filter && !(filter->IsArray() && filter->Size() == 0);
    if (filtered) {
        ReadFilteredInlineImageData(filter, parms, height, static_cast<std::size_t>(length),
                                    data_passed);
    } else {
        data_passed = true;
        ReadPlainInlineImageData(static_cast<std::size_t>(length));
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

bool ElementReaderImpl::SkipPastInlineImageEnd(std::vector<std::uint8_t>* skipped)
{
    for (;;) {
        if (!m_stream.Fill()) return false;
        const std::uint8_t* const p = m_stream.Cur();
        const std::size_t n = static_cast<std::size_t>(m_stream.End() - p);
        const auto* e = static_cast<const std::uint8_t*>(std::memchr(p, 'E', n));
        const std::uint8_t* const stop = e ? e : p + n;
        if (skipped) skipped->insert(skipped->end(), p, stop);
        m_stream.SetCur(stop);
        if (!e) continue;
        m_stream.Get();
        if (m_stream.Peek() == 'I') {
            m_stream.Get();
            return true;
        }
        if (skipped) skipped->push_back('E');
    }
}

void ElementReaderImpl::ReadPlainInlineImageData(std::size_t length)
{
    // What the data lacks stays zero.
    std::vector<std::uint8_t>& data = mp_element->GetInlineImageData();
    ReadBytes(m_stream, data, length);
    data.resize(length);
    PassInlineImageEnd();
}

void ElementReaderImpl::PassInlineImageEnd()
{
    // EI directly after the data or after white space, also when the next operator follows it
    // directly; the I alone. Anything else is more data than the dictionary states: it is
    // passed over up to the EI.
    bool space = false;
    while (SDF::IsWhiteSpace(m_stream.Peek())) {
        m_stream.Get();
        space = true;
    }
    const int next = m_stream.Peek();
    if (next < 0) return;
    if (next == 'E') {
        m_stream.Get();
        if (m_stream.Peek() == 'I') {
            m_stream.Get();
            return;
        }
    } else if (next == 'I' && !space) {
        m_stream.Get();
        return;
    }
    SkipPastInlineImageEnd(nullptr);
}

void ElementReaderImpl::ReadFilteredInlineImageData(SDF::Obj* inline_filter,
                                                    SDF::Obj* inline_filter_params, int height,
                                                    std::size_t length, bool& data_passed)
{
    using std::strcmp;
    const bool array = inline_filter->IsArray();
    const std::size_t filters = array ? inline_filter->Size() : 1;
    if (array && inline_filter_params && inline_filter_params->IsArray()) {
        // clang-format off
        MVN_ASSERT(inline_filter_params->Size() == inline_filter->Size(), kFunction, "DP doesn't match filters");
        // clang-format on
    }
    for (std::size_t i = 0; i < filters; ++i) {
        SDF::Obj* fname = array ? inline_filter->GetAt(i) : inline_filter;
        const char* name = fname->GetName();
        if (mp_log) {
            if (Is(name, "LZWDecode", "LZW")) {
                RecordProblem(SDF::e_inline_lzw);
            } else if (!(Is(name, "FlateDecode", "Fl") || Is(name, "ASCIIHexDecode", "AHx") ||
                         Is(name, "ASCII85Decode", "A85") || Is(name, "RunLengthDecode", "RL") ||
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
    }
    const InlineDecoders decoders(inline_filter, inline_filter_params, height);

    // The decoders read from the content as far as they need for the image, and what they take
    // is kept: they may take more than the data (a decoder fills its buffer; one that misses
    // its end marker reads on), and then the bytes after the data's EI are read again.
    std::vector<std::uint8_t> encoded;
    std::vector<std::uint8_t>& data = mp_element->GetInlineImageData();
    bool complete = false;
    std::exception_ptr failure;
    data_passed = true;
    m_stream.SyncWindow();
    try {
        std::unique_ptr<Filters::Filter> chain =
            decoders.Make(new KeepingInput(m_inputs.back().get(), encoded));
        Filters::FilterReader reader(chain.get());
        complete = ReadBytes(reader, data, length);
        reader.SyncWindow();
        // Decoders read through readers of their own: each reports what it took.
        chain->FlushAll();
    } catch (const Common::Exception&) {
        failure = std::current_exception();
    }
    // What the data lacks stays zero.
    data.resize(length);

    // The data's EI. When the data decoded completely: the first EI among the bytes the
    // decoders took before which the data still decodes completely, or else the first one
    // after them. Otherwise the first EI they took, or the first one after them.
    std::vector<std::size_t> ends;
    for (std::size_t i = 0; i + 1 < encoded.size(); ++i)
        if (encoded[i] == 'E' && encoded[i + 1] == 'I') ends.push_back(i);
    std::size_t chosen = 0;
    if (complete && !failure) {
        // Whether the data before an EI decodes completely grows with the EI's position.
        std::size_t lo = 0;
        std::size_t hi = ends.size();
        while (lo < hi) {
            const std::size_t mid = lo + (hi - lo) / 2;
            if (decoders.Complete(encoded.data(), ends[mid], length))
                hi = mid;
            else
                lo = mid + 1;
        }
        chosen = lo;
    }
    if (chosen < ends.size()) {
        const std::size_t after = ends[chosen] + 2;
        ReadAgain(encoded.data() + after, encoded.size() - after);
    } else {
        // An E the decoders took last may begin the EI.
        if (!encoded.empty() && encoded.back() == 'E') ReadAgain(&encoded.back(), 1);
        PassInlineImageEnd();
    }
    if (failure) std::rethrow_exception(failure);
}

void ElementReaderImpl::ReadAgain(const std::uint8_t* bytes, std::size_t n)
{
    if (n == 0) return;
    m_stream.SyncWindow();
    std::unique_ptr<Filters::Filter>& input = m_inputs.back();
    auto* replay = dynamic_cast<ReplayInput*>(input.get());
    if (replay == nullptr) {
        replay = new ReplayInput(input.release());
        input.reset(replay);
    }
    replay->Prepend(bytes, n);
    SetInput(input.get());
}

}  // namespace PDF
}  // namespace mvn
