// The JBIG2 decoder's interface, segment headers in both file organisations, references
// between segments, the dispatch by segment type, pages and the composition of regions onto
// them (T.88 7.2 to 7.4).

#include <algorithm>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "Filters/JBIG2/Jbig2Internal.h"

namespace mvn {
namespace Filters {
namespace JBIG2 {

namespace {

// The one decoder instance, created by Jbig2Init and freed by Jbig2Release.
std::unique_ptr<Jbig2Context> g_context;

std::mutex g_limits_mutex;
Jbig2Limits g_limits;

constexpr std::uint8_t kFileId[8] = {0x97, 0x4A, 0x42, 0x32, 0x0D, 0x0A, 0x1A, 0x0A};

enum SegmentType {
    kSymbolDictionary = 0,
    kIntermediateText = 4,
    kImmediateText = 6,
    kImmediateLosslessText = 7,
    kPatternDictionary = 16,
    kIntermediateHalftone = 20,
    kImmediateHalftone = 22,
    kImmediateLosslessHalftone = 23,
    kIntermediateGeneric = 36,
    kImmediateGeneric = 38,
    kImmediateLosslessGeneric = 39,
    kIntermediateRefinement = 40,
    kImmediateRefinement = 42,
    kImmediateLosslessRefinement = 43,
    kPageInformation = 48,
    kEndOfPage = 49,
    kEndOfStripe = 50,
    kEndOfFile = 51,
    kProfiles = 52,
    kTables = 53,
    kExtension = 62,
};

bool IsIntermediateRegion(int type)
{
    return type == kIntermediateText || type == kIntermediateHalftone ||
           type == kIntermediateGeneric || type == kIntermediateRefinement;
}

}  // namespace

// --- Bitmaps --------------------------------------------------------------------------------

void Jbig2Bitmap::Fill(int v)
{
    if (data.empty()) return;
    std::memset(data.data(), v ? 0xFF : 0, data.size());
    if (v && tail_bits) {
        const std::uint8_t mask = LastByteMask();
        for (std::uint32_t y = 0; y < height; ++y) Row(y)[stride - 1] &= mask;
    }
}

std::unique_ptr<Jbig2Bitmap> Jbig2Context::AllocBitmap(std::int64_t width, std::int64_t height,
                                                       int default_pixel)
{
    if (width < 0 || height < 0 || width > 0x7FFFFFFF || height > 0x7FFFFFFF)
        throw Jbig2Error("JBIG2 bitmap size out of range");
    const std::uint64_t pixels = std::uint64_t(width) * std::uint64_t(height);
    if (pixels > m_limits.max_bitmap_pixels) throw Jbig2Error("JBIG2 bitmap too large");
    Spend(pixels + 1);
    auto bm = std::make_unique<Jbig2Bitmap>();
    bm->width = std::uint32_t(width);
    bm->height = std::uint32_t(height);
    bm->stride = std::uint32_t((width + 7) / 8);
    bm->tail_bits = std::uint32_t(width % 8);
    bm->data.assign(std::size_t(bm->stride) * std::size_t(height), 0);
    if (default_pixel) bm->Fill(1);
    return bm;
}

std::uint32_t Jbig2Context::GrowRows(Jbig2Bitmap& bm)
{
    const std::uint64_t max_rows = std::min<std::uint64_t>(
        0x7FFFFFFF, bm.width ? m_limits.max_bitmap_pixels / bm.width : 0x7FFFFFFF);
    if (bm.height >= max_rows) throw Jbig2Error("JBIG2 bitmap too large");
    const std::uint64_t rows =
        std::min<std::uint64_t>(max_rows, bm.height + std::max<std::uint32_t>(bm.height, 64));
    const std::uint32_t added = std::uint32_t(rows - bm.height);
    Spend(std::uint64_t(bm.width) * added + 1);
    bm.data.resize(std::size_t(bm.stride) * std::size_t(rows), 0);
    bm.height = std::uint32_t(rows);
    return added;
}

void Jbig2Context::Spend(std::uint64_t units)
{
    m_spent += units;
    if (m_spent > m_limits.work_budget) throw Jbig2Error("JBIG2 decoding exceeds its work limit");
}

namespace {

inline std::uint8_t CombineByte(std::uint8_t d, std::uint8_t s, int op)
{
    switch (op) {
    case kOpAnd: return std::uint8_t(d & s);
    case kOpXor: return std::uint8_t(d ^ s);
    case kOpXnor: return std::uint8_t(~(d ^ s));
    case kOpReplace: return s;
    default: return std::uint8_t(d | s);  // OR, and the reserved operators 5 to 7
    }
}

}  // namespace

void Jbig2CombineBitmap(Jbig2Bitmap& dst, const Jbig2Bitmap& src, std::int64_t x, std::int64_t y,
                        int op)
{
    // Destination rectangle, clipped.
    const std::int64_t x0 = std::max<std::int64_t>(x, 0);
    const std::int64_t y0 = std::max<std::int64_t>(y, 0);
    const std::int64_t x1 = std::min<std::int64_t>(x + src.width, dst.width);
    const std::int64_t y1 = std::min<std::int64_t>(y + src.height, dst.height);
    if (x0 >= x1 || y0 >= y1) return;

    const std::int64_t b0 = x0 >> 3;
    const std::int64_t b1 = (x1 - 1) >> 3;
    const std::uint8_t first_mask = std::uint8_t(0xFF >> (x0 & 7));
    const std::uint8_t last_mask = std::uint8_t(0xFF << (7 - ((x1 - 1) & 7)));
    const std::uint32_t sstride = src.stride;

    for (std::int64_t dy = y0; dy < y1; ++dy) {
        const std::uint8_t* srow = src.Row(std::uint32_t(dy - y));
        std::uint8_t* drow = dst.Row(std::uint32_t(dy));
        for (std::int64_t db = b0; db <= b1; ++db) {
            // The 8 source bits that fall on destination byte db.
            const std::int64_t s = db * 8 - x;
            std::uint8_t v;
            if (s >= 0) {
                const std::int64_t i = s >> 3;
                const int sh = int(s & 7);
                unsigned w = std::uint32_t(i) < sstride ? unsigned(srow[i]) << 8 : 0;
                if (sh && std::uint32_t(i + 1) < sstride) w |= srow[i + 1];
                v = std::uint8_t(w >> (8 - sh));
            } else {
                v = std::uint8_t(srow[0] >> (-s));
            }
            std::uint8_t mask = 0xFF;
            if (db == b0) mask &= first_mask;
            if (db == b1) mask &= last_mask;
            const std::uint8_t d = drow[db];
            drow[db] = std::uint8_t((d & ~mask) | (CombineByte(d, v, op) & mask));
        }
    }
}

// --- Input ----------------------------------------------------------------------------------

Jbig2Context::Jbig2Context() : m_gb_cx(65536, 0), m_gr_cx(65536, 0)
{
    std::memset(m_int_cx, 0, sizeof m_int_cx);
    {
        std::lock_guard<std::mutex> lock(g_limits_mutex);
        m_limits = g_limits;
    }
    // The standard tables are built once, on first use.
    (void)Jbig2StandardTable(1);
}

void Jbig2Context::SetInput(const std::uint8_t* data, std::size_t length)
{
    static const std::uint8_t empty = 0;
    m_begin = data ? data : &empty;
    m_pos = m_begin;
    m_end = m_begin + (data ? length : 0);
    m_data_end = m_end;
    m_bits_left = 0;
}

bool Jbig2Context::CheckFileHeader(Jbig2DecodeRecord& record)
{
    if (std::size_t(m_end - m_pos) < 8 || std::memcmp(m_pos, kFileId, 8) != 0) {
        record.mode = 2;
        record.random_access = false;
        m_random_access = false;
        return false;
    }
    m_pos += 8;
    record.mode = 1;
    const std::uint8_t flags = ReadByte();
    record.random_access = !(flags & 1);
    m_random_access = record.random_access;
    if (flags & 2) {
        record.page_count = 0;
    } else {
        record.page_count = ReadU32();
    }
    return true;
}

// --- Segment headers ------------------------------------------------------------------------

bool Jbig2Context::ReadSegmentHeader(Jbig2Segment& seg)
{
    seg.number = ReadU32();
    const std::uint8_t flags = ReadByte();
    seg.type = flags & 0x3F;
    const bool page_4bytes = flags & 0x40;
    seg.deferred_non_retain = flags & 0x80;

    const std::uint8_t first = ReadByte();
    std::uint32_t count = first >> 5;
    if (count == 7) {
        // Long form: a 29-bit count, then the retention bits.
        count = ((std::uint32_t(first) & 0x1F) << 24) | (std::uint32_t(ReadByte()) << 16);
        count |= std::uint32_t(ReadByte()) << 8;
        count |= ReadByte();
        SkipBytes((std::size_t(count) + 8) / 8);
    } else if (count > 4) {
        throw Jbig2Error("JBIG2 referred-to segment count is invalid");
    }
    const int ref_size = seg.number <= 256 ? 1 : seg.number <= 65536 ? 2 : 4;
    if (std::uint64_t(count) * std::uint64_t(ref_size) > std::uint64_t(m_end - m_pos)) ThrowEnd();
    seg.referred.resize(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        seg.referred[i] = ref_size == 1 ? ReadByte() : ref_size == 2 ? ReadU16() : ReadU32();
    }
    seg.page = page_4bytes ? ReadU32() : ReadByte();
    seg.data_length = ReadU32();
    seg.unknown_length = seg.data_length == 0xFFFFFFFF;
    return true;
}

void Jbig2Context::FindUnknownLength(Jbig2Segment& seg)
{
    // Only immediate generic regions may leave their length open: the data ends with
    // 0xFF 0xAC (arithmetic) or 0x00 0x00 (MMR), followed by a 32-bit row count. For any other
    // segment the length stands as read and runs to the end of the input.
    if (seg.type != kImmediateGeneric && seg.type != kImmediateLosslessGeneric) {
        seg.unknown_length = false;
        return;
    }
    const std::uint8_t* start = m_pos;
    // An input that ends first (in the region's fields, its coded data or the row count) ends
    // the data: the region keeps its own height, or takes the rows its data codes.
    seg.data_length = std::uint32_t(std::min<std::ptrdiff_t>(m_end - start, 0x7FFFFFFF));
    try {
        SkipBytes(17);
        const std::uint8_t flags = ReadByte();
        const bool mmr = flags & 1;
        const int tmpl = (flags >> 1) & 3;
        if (!mmr) SkipBytes(tmpl == 0 ? 8 : 2);
        const std::uint8_t m0 = mmr ? 0x00 : 0xFF;
        const std::uint8_t m1 = mmr ? 0x00 : 0xAC;
        for (;;) {
            if (m_end - m_pos < 2) ThrowEnd();
            if (m_pos[0] == m0 && m_pos[1] == m1) break;
            ++m_pos;
        }
        m_pos += 2;
        seg.unknown_length_rows = ReadU32();
        seg.row_count_found = true;
        seg.data_length = std::uint32_t(std::min<std::ptrdiff_t>(m_pos - start, 0x7FFFFFFF));
    } catch (const std::out_of_range&) {
    }
    m_pos = start;
}

void Jbig2Context::ReadSegmentHeaders(Jbig2DecodeRecord& record)
{
    record.started = true;
    if (m_random_access) {
        // All headers first, up to the end-of-file segment; the data parts follow in order.
        for (;;) {
            auto seg = std::make_unique<Jbig2Segment>();
            ReadSegmentHeader(*seg);
            const bool eof = seg->type == kEndOfFile;
            m_segments.push_back(std::move(seg));
            Spend(8 * sizeof(Jbig2Segment));  // the table's memory, in bits like bitmaps
            if (eof) break;
        }
        for (auto& seg : m_segments) {
            seg->data_start = Position();
            if (seg->unknown_length) FindUnknownLength(*seg);
            // Data parts beyond the input are left to fail when they are read.
            const std::size_t left = std::size_t(m_end - m_pos);
            m_pos += std::min<std::size_t>(seg->data_length, left);
        }
    } else {
        while (m_pos < m_end) {
            auto seg = std::make_unique<Jbig2Segment>();
            const std::uint8_t* header = m_pos;
            try {
                ReadSegmentHeader(*seg);
            } catch (const std::out_of_range&) {
                // A header cut off by the end of the data: the segments before it stand.
                m_pos = header;
                break;
            }
            seg->data_start = Position();
            if (seg->unknown_length) FindUnknownLength(*seg);
            const std::size_t left = std::size_t(m_end - m_pos);
            m_pos += std::min<std::size_t>(seg->data_length, left);
            m_segments.push_back(std::move(seg));
            Spend(8 * sizeof(Jbig2Segment));
        }
    }
    ResolveReferences();
}

void Jbig2Context::ResolveReferences()
{
    // Numbers map to the latest segment seen so far with that number.
    std::unordered_map<std::uint32_t, std::size_t> seen;
    for (std::size_t i = 0; i < m_segments.size(); ++i) {
        Jbig2Segment& seg = *m_segments[i];
        for (std::uint32_t number : seg.referred) {
            auto it = seen.find(number);
            if (it == seen.end()) continue;
            const std::size_t j = it->second;
            switch (m_segments[j]->type) {
            case kSymbolDictionary: seg.ref_dicts.push_back(j); break;
            case kTables: seg.ref_tables.push_back(j); break;
            case kIntermediateText:
            case kIntermediateHalftone:
            case kIntermediateGeneric:
            case kIntermediateRefinement:
                if (seg.ref_region < 0) seg.ref_region = std::int64_t(j);
                break;
            case kPatternDictionary:
                if (seg.ref_pattern < 0) seg.ref_pattern = std::int64_t(j);
                break;
            default: break;
            }
        }
        seen[seg.number] = i;
    }
}

// --- Pages ----------------------------------------------------------------------------------

void Jbig2Context::ReadPageInfo(const Jbig2Segment& seg)
{
    (void)seg;
    auto page = std::make_unique<Jbig2PageRecord>();
    page->width = ReadU32();
    page->height = ReadU32();
    page->x_resolution = ReadU32();
    page->y_resolution = ReadU32();
    const std::uint8_t flags = ReadByte();
    page->lossless = flags & 1;
    page->refinements = flags & 2;
    page->default_pixel = (flags >> 2) & 1;
    page->default_op = (flags >> 3) & 3;
    page->aux_buffers = flags & 0x20;
    page->op_overridden = flags & 0x40;
    const std::uint32_t striping = ReadU16();
    page->striped = striping & 0x8000;
    page->max_stripe = striping & 0x7FFF;
    const std::int64_t rows = page->height == 0xFFFFFFFF ? 1 : std::int64_t(page->height);
    page->bitmap = AllocBitmap(page->width, rows, page->default_pixel);
    if (m_pages.empty()) m_pages.emplace_back();  // entry 0 is never used
    m_pages.push_back(std::move(page));
}

Jbig2PageRecord* Jbig2Context::FindPage(std::uint32_t number)
{
    if (number == 0 || number >= m_pages.size()) return nullptr;
    return m_pages[number].get();
}

RegionInfo Jbig2Context::ReadRegionInfo()
{
    RegionInfo r;
    r.width = ReadU32();
    r.height = ReadU32();
    r.x = ReadU32();
    r.y = ReadU32();
    r.op = ReadByte() & 7;
    return r;
}

void Jbig2Context::ComposeRegion(const Jbig2Segment& seg, const Jbig2Bitmap& region)
{
    Jbig2PageRecord* page = FindPage(seg.page);
    if (!page) return;  // no such page: the region is dropped
    const int op = page->op_overridden ? seg.region.op : page->default_op;
    Jbig2Bitmap& bm = *page->bitmap;
    const std::uint64_t bottom = std::uint64_t(seg.region.y) + region.height;
    if (bottom > bm.height && std::uint64_t(bm.width) * bottom <= m_limits.max_bitmap_pixels) {
        // The page grows to take the region, the new rows in the default pixel. (A region far
        // below any page size the limits allow is clipped instead.)
        auto grown = AllocBitmap(bm.width, std::int64_t(bottom), page->default_pixel);
        if (!bm.data.empty()) std::memcpy(grown->data.data(), bm.data.data(), bm.data.size());
        page->bitmap = std::move(grown);
    }
    Jbig2CombineBitmap(*page->bitmap, region, seg.region.x, seg.region.y, op);
    Spend(std::uint64_t(region.width) * region.height / 8 + 1);
}

bool Jbig2Context::ReturnPage(std::uint32_t number, Jbig2DecodeRecord& record)
{
    Jbig2PageRecord* page = FindPage(number);
    if (!page && m_pages.size() > 1) {
        // A page association that names no page: the latest page stands for it.
        number = std::uint32_t(m_pages.size() - 1);
        page = m_pages.back().get();
    }
    if (!page) return false;
    record.page_number = number;
    record.page_width = page->bitmap->width;
    record.page_height = page->bitmap->height;
    record.x_resolution = page->x_resolution;
    record.y_resolution = page->y_resolution;
    record.page_bitmap = page->bitmap.get();
    return true;
}

// --- Dispatch -------------------------------------------------------------------------------

void Jbig2Context::DecodeRegionSegment(Jbig2Segment& seg)
{
    seg.region = ReadRegionInfo();
    // A generic region of unknown length takes its height from the row count at its end; one
    // whose row count is missing keeps its own, and when that is open too it starts with no
    // rows.
    if (seg.row_count_found) seg.region.height = seg.unknown_length_rows;
    const std::int64_t height = seg.OpenHeight() ? 0 : std::int64_t(seg.region.height);
    std::unique_ptr<Jbig2Bitmap> region = AllocBitmap(seg.region.width, height, 0);

    switch (seg.type) {
    case kIntermediateText:
    case kImmediateText:
    case kImmediateLosslessText: ReadTextRegion(seg, *region); break;
    case kIntermediateHalftone:
    case kImmediateHalftone:
    case kImmediateLosslessHalftone: ReadHalftoneRegion(seg, *region); break;
    case kIntermediateGeneric:
    case kImmediateGeneric:
    case kImmediateLosslessGeneric: ReadGenericRegion(seg, *region); break;
    default: {
        // Refinement: the referred intermediate region's result, or the page under the region.
        std::unique_ptr<Jbig2Bitmap> reference;
        if (seg.ref_region >= 0 && m_segments[std::size_t(seg.ref_region)]->kept_region) {
            reference = std::move(m_segments[std::size_t(seg.ref_region)]->kept_region);
        } else {
            reference = AllocBitmap(seg.region.width, height, 0);
            if (Jbig2PageRecord* page = FindPage(seg.page)) {
                // A copy of the page area under the region.
                Jbig2CombineBitmap(*reference, *page->bitmap, -std::int64_t(seg.region.x),
                                   -std::int64_t(seg.region.y), kOpReplace);
            }
        }
        ReadRefinementRegion(*region, *reference);
        break;
    }
    }

    if (IsIntermediateRegion(seg.type)) {
        seg.kept_region = std::move(region);
    } else {
        ComposeRegion(seg, *region);
    }
}

int Jbig2Context::DecodeNextPage(Jbig2DecodeRecord& record)
{
    record.page_bitmap = nullptr;
    if (!record.started) ReadSegmentHeaders(record);

    while (m_next_segment < m_segments.size()) {
        Jbig2Segment& seg = *m_segments[m_next_segment++];
        SetPosition(seg.data_start);
        // Every procedure reads within the segment's data: what a segment holds ends with it,
        // not in the segments after it.
        m_data_end = m_pos + std::min<std::size_t>(seg.data_length, std::size_t(m_end - m_pos));
        try {
            switch (seg.type) {
            case kSymbolDictionary: ReadSymbolDictionary(seg); break;
            case kIntermediateText:
            case kImmediateText:
            case kImmediateLosslessText:
            case kIntermediateHalftone:
            case kImmediateHalftone:
            case kImmediateLosslessHalftone:
            case kIntermediateGeneric:
            case kImmediateGeneric:
            case kImmediateLosslessGeneric:
            case kIntermediateRefinement:
            case kImmediateRefinement:
            case kImmediateLosslessRefinement: DecodeRegionSegment(seg); break;
            case kPatternDictionary: ReadPatternDictionary(seg); break;
            case kPageInformation: ReadPageInfo(seg); break;
            case kEndOfPage: {
                ReturnPage(seg.page, record);
                return m_next_segment < m_segments.size() ? 1 : 0;
            }
            case kEndOfStripe:
            case kProfiles:
            case kExtension: break;
            case kTables: ReadTables(seg); break;
            default: return 0;  // end of file, or a type this decoder does not know
            }
        } catch (const Jbig2DataEnded&) {
            // Its data ends inside its fields (its data length short of them, or the input
            // ending there): nothing stands for what is missing, and the segment is passed over
            // as if it were not there.
        }
    }
    // The segments ran out without an end of page.
    if (record.mode == 2 && !m_segments.empty()) {
        ReturnPage(m_segments.back()->page, record);
        return 0;
    }
    return 1;
}

// --- Interface ------------------------------------------------------------------------------

int Jbig2Init(Jbig2DecodeRecord& record)
{
    record = Jbig2DecodeRecord{};
    g_context = std::make_unique<Jbig2Context>();
    return 0;
}

void Jbig2SetInput(const std::uint8_t* data, std::size_t length, Jbig2DecodeRecord& record)
{
    record.input = data;
    record.input_length = length;
    if (g_context) g_context->SetInput(data, length);
}

bool Jbig2CheckFileHeader(Jbig2DecodeRecord& record)
{
    if (!g_context) return false;
    return g_context->CheckFileHeader(record);
}

int Jbig2DecodeNextPage(Jbig2DecodeRecord& record)
{
    if (!g_context) return -1;
    return g_context->DecodeNextPage(record);
}

void Jbig2Release(Jbig2DecodeRecord& record)
{
    record.page_bitmap = nullptr;
    g_context.reset();
}

const std::uint8_t* Jbig2BitmapData(const Jbig2Bitmap& bitmap) { return bitmap.data.data(); }

std::uint32_t Jbig2BitmapStride(const Jbig2Bitmap& bitmap) { return bitmap.stride; }

void Jbig2SetLimits(const Jbig2Limits& limits)
{
    std::lock_guard<std::mutex> lock(g_limits_mutex);
    g_limits = limits;
}

Jbig2Limits Jbig2GetLimits()
{
    std::lock_guard<std::mutex> lock(g_limits_mutex);
    return g_limits;
}

}  // namespace JBIG2
}  // namespace Filters
}  // namespace mvn
