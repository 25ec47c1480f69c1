#include "TType/Subset.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "Common/Exception.h"
#include "Common/FontUtil.h"
#include "Filters/Filter.h"
#include "Filters/FilterReader.h"

namespace mvn {
namespace TType {

namespace {

// The tables written, in the order of the output's directory.
constexpr const char* kOutputTables[] = {"cmap", "cvt ", "fpgm", "glyf", "head", "hhea",
                                         "hmtx", "loca", "maxp", "prep", "post", "name"};

// Component flags of composite glyphs.
constexpr std::uint16_t kArg1And2AreWords = 0x0001;
constexpr std::uint16_t kWeHaveAScale = 0x0008;
constexpr std::uint16_t kMoreComponents = 0x0020;
constexpr std::uint16_t kWeHaveAnXAndYScale = 0x0040;
constexpr std::uint16_t kWeHaveATwoByTwo = 0x0080;
constexpr std::uint16_t kWeHaveInstructions = 0x0100;
// Point flags of simple glyphs.
constexpr std::uint8_t kXShort = 0x02;
constexpr std::uint8_t kYShort = 0x04;
constexpr std::uint8_t kRepeat = 0x08;
constexpr std::uint8_t kXSameOrPositive = 0x10;
constexpr std::uint8_t kYSameOrPositive = 0x20;

constexpr std::size_t kSfntHeader = 12;
constexpr std::size_t kTableRecord = 16;
// indexToLocFormat inside the head table, and the head table's checkSumAdjustment.
constexpr std::size_t kHeadIndexToLocFormat = 50;
constexpr std::size_t kHeadCheckSumAdjustment = 8;
// numGlyphs inside the maxp table.
constexpr std::size_t kMaxpNumGlyphs = 4;
// The largest offset the short loca format holds (half of it, in 16 bits).
constexpr std::uint64_t kShortLocaMax = 0x1FFFE;

std::uint32_t U32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

std::uint8_t* PutU16(std::uint8_t* p, std::uint32_t v)
{
    p[0] = std::uint8_t(v >> 8);
    p[1] = std::uint8_t(v);
    return p + 2;
}
std::uint8_t* PutU32(std::uint8_t* p, std::uint32_t v)
{
    p[0] = std::uint8_t(v >> 24);
    p[1] = std::uint8_t(v >> 16);
    p[2] = std::uint8_t(v >> 8);
    p[3] = std::uint8_t(v);
    return p + 4;
}

// The bytes of a component record after its flags and glyph index: the offsets and the
// transform its flags announce.
std::size_t ComponentArgumentsSize(std::uint16_t flags)
{
    std::size_t size = (flags & kArg1And2AreWords) ? 4 : 2;
    if (flags & kWeHaveAScale) {
        size += 2;
    } else if (flags & kWeHaveAnXAndYScale) {
        size += 4;
    } else if (flags & kWeHaveATwoByTwo) {
        size += 8;
    }
    return size;
}

std::size_t Pad4(std::size_t n) { return (n + 3) & ~std::size_t(3); }

bool Inside(std::uint64_t offset, std::uint64_t length, std::size_t size)
{
    return offset <= size && length <= size - offset;
}

// The bytes the glyph at `glyph` describes for itself (its header, contour ends, instructions,
// flags and coordinates, or its component records and instructions), or 0 when they do not
// fit in the `size` bytes there.
std::size_t DescribedGlyphSize(const std::uint8_t* glyph, std::size_t size)
{
    auto u16 = [&](std::size_t at) { return std::size_t(glyph[at] << 8 | glyph[at + 1]); };
    if (size < 10) return 0;
    const auto contours = std::int16_t(u16(0));
    std::size_t pos = 10;
    if (contours >= 0) {
        if (pos + 2 * std::size_t(contours) + 2 > size) return 0;
        const std::size_t points = contours > 0 ? u16(pos + 2 * std::size_t(contours - 1)) + 1 : 0;
        pos += 2 * std::size_t(contours);
        pos += 2 + u16(pos);
        std::size_t coordinates = 0;
        for (std::size_t n = 0; n < points;) {
            if (pos >= size) return 0;
            const std::uint8_t flag = glyph[pos++];
            std::size_t count = 1;
            if (flag & kRepeat) {
                if (pos >= size) return 0;
                count += glyph[pos++];
            }
            count = std::min(count, points - n);
            const std::size_t x = (flag & kXShort) ? 1 : (flag & kXSameOrPositive) ? 0 : 2;
            const std::size_t y = (flag & kYShort) ? 1 : (flag & kYSameOrPositive) ? 0 : 2;
            coordinates += (x + y) * count;
            n += count;
        }
        pos += coordinates;
    } else {
        std::uint16_t flags = kMoreComponents;
        while (flags & kMoreComponents) {
            if (pos + 4 > size) return 0;
            flags = std::uint16_t(u16(pos));
            pos += 4 + ComponentArgumentsSize(flags);
        }
        if (flags & kWeHaveInstructions) {
            if (pos + 2 > size) return 0;
            pos += 2 + u16(pos);
        }
    }
    return pos <= size ? pos : 0;
}

}  // namespace

Subset::Subset() = default;
Subset::~Subset() = default;

std::uint16_t Subset::ReadUShort()
{
    const int b1 = m_pos < m_data_size ? mp_data[m_pos] : -1;
    const int b2 = m_pos + 1 < m_data_size ? mp_data[m_pos + 1] : -1;
    // clang-format off
    MVN_ASSERT((b1 | b2) > -1, "mvn::TType::Subset::ReadUShort", "EOF");
    // clang-format on
    m_pos += 2;
    return std::uint16_t(b1 << 8 | b2);
}

std::int16_t Subset::ReadShort() { return std::int16_t(ReadUShort()); }

std::int32_t Subset::ReadInt()
{
    const int b1 = m_pos < m_data_size ? mp_data[m_pos] : -1;
    const int b2 = m_pos + 1 < m_data_size ? mp_data[m_pos + 1] : -1;
    const int b3 = m_pos + 2 < m_data_size ? mp_data[m_pos + 2] : -1;
    const int b4 = m_pos + 3 < m_data_size ? mp_data[m_pos + 3] : -1;
    // clang-format off
    MVN_ASSERT((b1 | b2 | b3 | b4) > -1, "mvn::TType::Subset::ReadInt", "EOF");
    // clang-format on
    m_pos += 4;
    return std::int32_t(std::uint32_t(b1) << 24 | std::uint32_t(b2) << 16 | std::uint32_t(b3) << 8 |
                        std::uint32_t(b4));
}

const std::uint8_t* Subset::CreateSubset(std::uint32_t& size, Filters::Filter* input,
                                         std::set<std::int32_t> glyphs, std::int32_t base,
                                         bool keep_cmap, bool renumber)
{
    std::unique_ptr<Filters::Filter> owned(input);  // taken over
    m_table_dir.clear();
    m_old_loca.clear();
    m_old_starts.clear();
    m_new_loca.clear();
    m_new_glyf.clear();
    m_new_loca_bytes.clear();
    m_output.clear();
    m_input_copy.clear();
    m_new_glyf_size = m_new_loca_size = 0;
    m_glyf_offset = m_glyf_length = 0;
    // A cmap would name the old indices.
    m_keep_cmap = keep_cmap && !renumber;
    m_renumber = renumber;
    m_rebuilt.clear();
    m_kept.clear();
    m_base = base;
    m_glyph_set = std::move(glyphs);
    mp_data = nullptr;
    m_data_size = m_pos = 0;
    size = 0;

    MVN_ASSERT(owned, "mvn::TType::Subset::CreateSubset", "EOF");
    ReadInput(*owned);
    ReadTableDir();
    ReadLoca();
    FlattenGlyphs();
    BuildGlyf();
    BuildLoca();
    if (m_renumber) BuildMetrics();
    WriteOutput();
    mp_data = nullptr;
    m_data_size = 0;
    m_input_copy.clear();
    m_input_copy.shrink_to_fit();
    size = std::uint32_t(m_output.size());
    return m_output.data();
}

std::int32_t Subset::GetNewIndex(std::int32_t old_index) const
{
    if (!m_renumber) return m_glyph_set.count(old_index) ? old_index : -1;
    const auto it = std::lower_bound(m_kept.begin(), m_kept.end(), old_index);
    return it != m_kept.end() && *it == old_index ? std::int32_t(it - m_kept.begin()) : -1;
}

void Subset::ReadInput(Filters::Filter& input)
{
    if (input.CanSeek()) {
        const std::int64_t total = Filters::GetFilterSize(input);
        MVN_ASSERT(m_base >= 0 && m_base <= total, "mvn::TType::Subset::CreateSubset", "EOF");
        input.Seek(m_base, Filters::Filter::e_begin);
        // A filter whose window already holds the whole program (a memory block) is read in
        // place.
        const std::size_t window = input.Size();
        if (window > 0 && std::int64_t(window) == total - m_base) {
            mp_data = input.Begin();
            m_data_size = window;
            return;
        }
    }
    Filters::FilterReader reader(input);
    reader.ReadAll(m_input_copy, 1 << 16);
    // A filter that cannot seek is read from its start: the program begins `base` bytes in.
    std::size_t skip = input.CanSeek() ? 0 : std::size_t(std::max(m_base, 0));
    skip = std::min(skip, m_input_copy.size());
    mp_data = m_input_copy.data() + skip;
    m_data_size = m_input_copy.size() - skip;
}

void Subset::ReadTableDir()
{
    m_pos = 0;
    const std::uint32_t version = std::uint32_t(ReadInt());
    if (version == U32(reinterpret_cast<const std::uint8_t*>("ttcf"))) {
        MVN_ASSERT(false, "mvn::TType::Subset::ReadTableDir",
                   "True Type Collections are not supported.  Needed to extract TTF from TTC.");
    }
    if (version != 0x00010000 && version != 0x00020000 &&
        version != U32(reinterpret_cast<const std::uint8_t*>("OTTO")) &&
        version != U32(reinterpret_cast<const std::uint8_t*>("true"))) {
        MVN_ASSERT(false, "mvn::TType::Subset::ReadTableDir", "TrueType version is not recognized");
    }
    const std::uint16_t count = ReadUShort();
    m_pos += 6;  // searchRange, entrySelector, rangeShift
    // The records must be there before room is made for them.
    MVN_ASSERT(Inside(kSfntHeader, std::uint64_t(count) * kTableRecord, m_data_size),
               "mvn::TType::Subset::ReadTableDir", "EOF");
    m_table_dir.resize(count);
    for (TableRecord& rec : m_table_dir) {
        std::memcpy(rec.tag, mp_data + m_pos, 4);
        m_pos += 4;
        rec.checksum = std::uint32_t(ReadInt());
        rec.offset = std::uint32_t(ReadInt());
        rec.length = std::uint32_t(ReadInt());
    }
}

const Subset::TableRecord* Subset::FindTable(const char* tag) const
{
    for (const TableRecord& rec : m_table_dir) {
        if (std::memcmp(rec.tag, tag, 4) == 0) return &rec;
    }
    return nullptr;
}

void Subset::ReadLoca()
{
    const TableRecord* head = FindTable("head");
    int table_idx = head ? 0 : -1;
    // clang-format off
    MVN_ASSERT(table_idx != -1, "mvn::TType::Subset::ReadLoca",
               "TrueType font does not contain 'head' table");
    // clang-format on
    // indexToLocFormat is read from the head table itself, not from what follows it.
    MVN_ASSERT(head->length >= kHeadIndexToLocFormat + 2, "mvn::TType::Subset::ReadLoca", "EOF");
    m_pos = std::size_t(head->offset) + kHeadIndexToLocFormat;
    m_head_short_loca = ReadShort() == 0;
    m_short_loca = m_head_short_loca;

    const TableRecord* loca = FindTable("loca");
    table_idx = loca ? 0 : -1;
    // clang-format off
    MVN_ASSERT(table_idx != -1, "mvn::TType::Subset::ReadLoca",
               "TrueType font does not contain 'loca' table");
    // clang-format on
    // The whole table must be there before room is made for its entries.
    MVN_ASSERT(Inside(loca->offset, loca->length, m_data_size), "mvn::TType::Subset::ReadLoca",
               "EOF");
    std::size_t n = m_short_loca ? loca->length / 2 : loca->length / 4;
    // The glyph count of maxp (when the table is there) bounds the entries read. A table the
    // size of the other format's entries for that count, and not of its own, is in that
    // format: head says otherwise by mistake.
    if (const TableRecord* maxp = FindTable("maxp");
        maxp && maxp->length >= kMaxpNumGlyphs + 2 &&
        Inside(maxp->offset, kMaxpNumGlyphs + 2, m_data_size)) {
        m_pos = std::size_t(maxp->offset) + kMaxpNumGlyphs;
        const std::uint64_t entries = std::uint64_t(ReadUShort()) + 1;
        const auto has_size_of = [&](bool short_format) {
            const std::uint64_t size = entries * (short_format ? 2 : 4);
            return loca->length >= size && loca->length - size < 4;
        };
        if (!has_size_of(m_short_loca) && has_size_of(!m_short_loca)) {
            m_short_loca = !m_short_loca;
        }
        n = std::size_t(
            std::min<std::uint64_t>(m_short_loca ? loca->length / 2 : loca->length / 4, entries));
    }
    m_pos = loca->offset;
    m_old_loca.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        m_old_loca[i] =
            m_short_loca ? std::int64_t(ReadUShort()) * 2 : std::int64_t(std::uint32_t(ReadInt()));
    }
}

std::uint32_t Subset::GlyphLength(std::size_t g) const
{
    const std::int64_t start = m_old_loca[g];
    const std::int64_t next = m_old_loca[g + 1];
    const std::int64_t table = m_glyf_length;
    if (start >= table || next == start) return 0;
    // An entry past the table marks a damaged glyph, but for the last one, which ends at the
    // table's end.
    if (next > table && g + 2 < m_old_loca.size()) return 0;
    // The next entry may lie below the glyph (glyphs stored out of order) or beyond other
    // glyphs (a damaged entry): the data ends where the nearest glyph above it starts.
    const auto above = std::upper_bound(m_old_starts.begin(), m_old_starts.end(), start);
    const std::int64_t end = above == m_old_starts.end() ? table : std::min(*above, table);
    // Unless that start lies inside what the glyph describes and its own entries hold, up to
    // their padding: a damaged entry of another glyph points into it.
    if (next > end && next <= table) {
        const std::uint8_t* glyph = mp_data + m_glyf_offset + start;
        const auto described = std::int64_t(DescribedGlyphSize(glyph, std::size_t(next - start)));
        if (described > end - start && next - start - described < 4)
            return std::uint32_t(next - start);
    }
    return std::uint32_t(end - start);
}

void Subset::FlattenGlyphs()
{
    const TableRecord* glyf = FindTable("glyf");
    int table_idx = glyf ? 0 : -1;
    // clang-format off
    MVN_ASSERT(table_idx != -1, "mvn::TType::Subset::FlattenGlyphs",
               "TrueType font does not contain 'glyf' table");
    // clang-format on
    m_glyf_offset = glyf->offset;
    // Glyphs are read only where the glyf table and the data overlap.
    m_glyf_length =
        m_glyf_offset <= m_data_size
            ? std::uint32_t(std::min<std::size_t>(glyf->length, m_data_size - m_glyf_offset))
            : 0;
    m_old_starts = m_old_loca;
    std::sort(m_old_starts.begin(), m_old_starts.end());
    m_old_starts.erase(std::unique(m_old_starts.begin(), m_old_starts.end()), m_old_starts.end());

    const std::int64_t num_glyphs = std::int64_t(m_old_loca.size()) - 1;
    m_glyph_set.insert(0);
    std::vector<std::int32_t> work(m_glyph_set.begin(), m_glyph_set.end());
    while (!work.empty()) {
        const std::int32_t g = work.back();
        work.pop_back();
        if (g < 0 || g >= num_glyphs) {
            m_glyph_set.erase(g);
            continue;
        }
        const std::uint32_t length = GlyphLength(std::size_t(g));
        if (length < 10) continue;  // empty, or too short for a glyph header
        const std::size_t start = m_glyf_offset + std::size_t(m_old_loca[std::size_t(g)]);
        const std::size_t end = start + length;
        m_pos = start;
        if (ReadShort() >= 0) continue;  // a simple glyph
        m_pos += 8;                      // bounding box
        // Component records are read while they lie wholly inside the glyph.
        std::uint16_t flags = kMoreComponents;
        while ((flags & kMoreComponents) && m_pos + 4 <= end) {
            flags = ReadUShort();
            const std::int32_t component = ReadUShort();
            if (m_glyph_set.insert(component).second) work.push_back(component);
            m_pos += ComponentArgumentsSize(flags);
        }
    }
}

void Subset::BuildGlyf()
{
    // One rule for the size and the copy: the kept length of every glyph of the set.
    std::vector<std::uint32_t> lengths;
    lengths.reserve(m_glyph_set.size());
    std::uint64_t total = 0;
    std::uint64_t even_total = 0;
    for (std::int32_t g : m_glyph_set) {
        lengths.push_back(GlyphLength(std::size_t(g)));
        total += lengths.back();
        even_total += lengths.back() + (lengths.back() & 1);
    }
    // The short format keeps even offsets: each glyph is padded to an even length.
    m_new_short_loca = m_short_loca && even_total <= kShortLocaMax;
    const std::uint64_t size = m_new_short_loca ? even_total : total;
    // Glyphs apart from each other fit in the glyf table; only glyphs sharing their data,
    // copied for each, can add up to more.
    MVN_ASSERT(size <= m_data_size, "mvn::TType::Subset::BuildGlyf",
               "Glyph data overlaps: the subset would be larger than the font");
    MVN_ASSERT(size <= 0xFFFFFFFFu, "mvn::TType::Subset::BuildGlyf",
               "TrueType subset is too large");
    m_new_glyf_size = std::uint32_t(size);
    m_new_glyf.assign(Pad4(m_new_glyf_size), 0);

    std::uint8_t* out = m_new_glyf.data();
    std::uint32_t written = 0;
    auto copy = [&](std::int32_t g, std::uint32_t length) {
        if (length == 0) return;
        std::memcpy(out + written, mp_data + m_glyf_offset + m_old_loca[std::size_t(g)], length);
        if (m_renumber) RenumberComponents(out + written, length);
        written += m_new_short_loca ? length + (length & 1) : length;
    };
    auto length = lengths.begin();
    if (m_renumber) {
        // The kept glyphs alone, in order: new glyph i is the i-th of the set.
        m_kept.assign(m_glyph_set.begin(), m_glyph_set.end());
        m_new_loca.clear();
        for (std::int32_t g : m_glyph_set) {
            m_new_loca.push_back(written);
            copy(g, *length++);
        }
        m_new_loca.push_back(written);
        return;
    }
    const std::size_t n = m_old_loca.size();
    m_new_loca.resize(n);
    auto next = m_glyph_set.begin();
    for (std::size_t i = 0; i < n; ++i) {
        m_new_loca[i] = written;
        if (next == m_glyph_set.end() || std::size_t(*next) != i) continue;
        copy(*next++, *length++);
    }
}

void Subset::RenumberComponents(std::uint8_t* glyph, std::uint32_t length) const
{
    if (length < 10 || std::int16_t(glyph[0] << 8 | glyph[1]) >= 0) return;  // a simple glyph
    // The records FlattenGlyphs read, within the glyph; every component is in the set.
    std::size_t pos = 10;
    std::uint16_t flags = kMoreComponents;
    while ((flags & kMoreComponents) && pos + 4 <= length) {
        flags = std::uint16_t(glyph[pos] << 8 | glyph[pos + 1]);
        const std::int32_t component = glyph[pos + 2] << 8 | glyph[pos + 3];
        PutU16(glyph + pos + 2, std::uint32_t(std::max(GetNewIndex(component), 0)));
        pos += 4 + ComponentArgumentsSize(flags);
    }
}

void Subset::BuildMetrics()
{
    const std::uint32_t count = std::uint32_t(m_glyph_set.size());
    // A table's bytes in the program, or up to `most` of them (none when the font has no such
    // table or it lies outside the data).
    auto table = [&](const char* tag, std::size_t most = SIZE_MAX) {
        const TableRecord* rec = FindTable(tag);
        if (!rec || !Inside(rec->offset, rec->length, m_data_size))
            return std::make_pair(static_cast<const std::uint8_t*>(nullptr), std::size_t(0));
        return std::make_pair(mp_data + rec->offset, std::min<std::size_t>(rec->length, most));
    };
    auto copy = [&](const char* tag, std::size_t most = SIZE_MAX) {
        const auto [data, size] = table(tag, most);
        return std::vector<std::uint8_t>(data, data + size);
    };
    std::vector<std::uint8_t> hhea = copy("hhea");
    const auto [hmtx, hmtx_size] = table("hmtx");
    // numberOfHMetrics: the glyphs with an advance of their own; the rest take the last one's.
    constexpr std::size_t kNumberOfHMetrics = 34;
    const std::size_t long_metrics =
        hhea.size() >= kNumberOfHMetrics + 2
            ? std::size_t(hhea[kNumberOfHMetrics] << 8 | hhea[kNumberOfHMetrics + 1])
            : 0;
    auto u16_at = [&, hmtx = hmtx, hmtx_size = hmtx_size](std::size_t at) -> std::uint32_t {
        return at + 2 <= hmtx_size ? std::uint32_t(hmtx[at] << 8 | hmtx[at + 1]) : 0;
    };
    std::vector<std::uint8_t> metrics(4 * std::size_t(count));
    std::uint8_t* p = metrics.data();
    for (std::int32_t g : m_glyph_set) {
        const std::size_t i = std::size_t(g);
        const std::uint32_t advance =
            long_metrics == 0 ? 0 : u16_at(4 * std::min(i, long_metrics - 1));
        const std::uint32_t lsb = i < long_metrics
                                      ? u16_at(4 * i + 2)
                                      : u16_at(4 * long_metrics + 2 * (i - long_metrics));
        p = PutU16(PutU16(p, advance), lsb);
    }
    m_rebuilt.emplace_back("hmtx", std::move(metrics));
    if (hhea.size() >= kNumberOfHMetrics + 2) {
        PutU16(hhea.data() + kNumberOfHMetrics, count);
        m_rebuilt.emplace_back("hhea", std::move(hhea));
    }
    // numGlyphs.
    if (std::vector<std::uint8_t> maxp = copy("maxp"); maxp.size() >= 6) {
        PutU16(maxp.data() + 4, count);
        m_rebuilt.emplace_back("maxp", std::move(maxp));
    }
    // Version 3: no glyph names.
    if (std::vector<std::uint8_t> post = copy("post", 32); post.size() == 32) {
        PutU32(post.data(), 0x00030000);
        m_rebuilt.emplace_back("post", std::move(post));
    }
    if (std::vector<std::uint8_t> names = KeptNames(copy("name")); !names.empty())
        m_rebuilt.emplace_back("name", std::move(names));
}

std::vector<std::uint8_t> Subset::KeptNames(const std::vector<std::uint8_t>& table)
{
    // Format 0: count and storage offset, then records of platform, encoding, language, name,
    // length and offset (six numbers each). Other formats, and records whose text lies outside
    // the table, leave the table as it is.
    constexpr std::uint16_t kLastKept = 6;  // copyright, names, version, PostScript name
    if (table.size() < 6 || table[0] != 0 || table[1] != 0) return {};
    auto u16 = [&](std::size_t at) { return std::uint32_t(table[at] << 8 | table[at + 1]); };
    const std::uint32_t count = u16(2);
    const std::uint32_t storage = u16(4);
    if (6 + 12 * std::size_t(count) > table.size() || storage > table.size()) return {};
    std::vector<std::size_t> kept;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::size_t record = 6 + 12 * std::size_t(i);
        if (u16(record + 6) > kLastKept) continue;
        if (!Inside(std::uint64_t(storage) + u16(record + 10), u16(record + 8), table.size()))
            return {};
        kept.push_back(record);
    }
    std::vector<std::uint8_t> out(6 + 12 * kept.size());
    PutU16(out.data() + 2, std::uint32_t(kept.size()));
    PutU16(out.data() + 4, std::uint32_t(out.size()));
    std::uint32_t text_at = 0;
    for (std::size_t i = 0; i < kept.size(); ++i) {
        const std::size_t record = kept[i];
        std::uint8_t* p = out.data() + 6 + 12 * i;
        std::memcpy(p, table.data() + record, 10);
        PutU16(p + 10, text_at);
        const std::uint32_t length = u16(record + 8);
        const std::uint8_t* text = table.data() + storage + u16(record + 10);
        out.insert(out.end(), text, text + length);
        text_at += length;
    }
    return out;
}

void Subset::BuildLoca()
{
    const std::size_t entry = m_new_short_loca ? 2 : 4;
    m_new_loca_size = std::uint32_t(m_new_loca.size() * entry);
    m_new_loca_bytes.assign(Pad4(m_new_loca_size), 0);
    std::uint8_t* p = m_new_loca_bytes.data();
    for (std::int64_t offset : m_new_loca) {
        p = m_new_short_loca ? PutU16(p, std::uint32_t(offset / 2))
                             : PutU32(p, std::uint32_t(offset));
    }
    if (m_new_short_loca == m_head_short_loca) return;
    // Grown out of the short format, or read in the format other than the one head names: the
    // head table names the subset's.
    const TableRecord* head = FindTable("head");
    MVN_ASSERT(Inside(head->offset, head->length, m_data_size), "mvn::TType::Subset::BuildLoca",
               "EOF");
    std::vector<std::uint8_t> bytes(mp_data + head->offset, mp_data + head->offset + head->length);
    PutU16(bytes.data() + kHeadIndexToLocFormat, m_new_short_loca ? 0 : 1);
    m_rebuilt.emplace_back("head", std::move(bytes));
}

void Subset::WriteOutput()
{
    // The tables written, each with its bytes and, for a table copied unchanged, its record in
    // the input (the checksum is kept).
    struct Kept {
        const char* tag;
        const TableRecord* rec;
        const std::uint8_t* data;
        std::uint32_t length;
    };
    std::vector<Kept> kept;
    std::uint64_t total = 0;
    for (const char* tag : kOutputTables) {
        if (std::strcmp(tag, "cmap") == 0 && !m_keep_cmap) continue;
        if (std::strcmp(tag, "glyf") == 0) {
            kept.push_back({tag, nullptr, m_new_glyf.data(), m_new_glyf_size});
        } else if (std::strcmp(tag, "loca") == 0) {
            kept.push_back({tag, nullptr, m_new_loca_bytes.data(), m_new_loca_size});
        } else if (const auto rebuilt =
                       std::find_if(m_rebuilt.begin(), m_rebuilt.end(),
                                    [&](const auto& table) { return table.first == tag; });
                   rebuilt != m_rebuilt.end()) {
            kept.push_back(
                {tag, nullptr, rebuilt->second.data(), std::uint32_t(rebuilt->second.size())});
        } else if (const TableRecord* rec = FindTable(tag)) {
            MVN_ASSERT(Inside(rec->offset, rec->length, m_data_size),
                       "mvn::TType::Subset::WriteOutput", "EOF");
            kept.push_back({tag, rec, mp_data + rec->offset, rec->length});
        } else {
            continue;
        }
        total += Pad4(kept.back().length);
    }
    const std::uint32_t n = std::uint32_t(kept.size());
    const std::size_t dir_size = kSfntHeader + kTableRecord * n;
    total += dir_size;
    MVN_ASSERT(total <= 0xFFFFFFFFu, "mvn::TType::Subset::WriteOutput",
               "TrueType subset is too large");
    m_output.assign(std::size_t(total), 0);

    std::uint32_t e = 0;
    while ((2u << e) <= n) ++e;
    std::uint8_t* p = m_output.data();
    p = PutU32(p, 0x00010000);
    p = PutU16(p, n);
    p = PutU16(p, 16u << e);
    p = PutU16(p, e);
    p = PutU16(p, 16 * (n - (1u << e)));

    std::size_t offset = dir_size;
    for (const Kept& k : kept) {
        std::memcpy(p, k.tag, 4);
        PutU32(p + 8, std::uint32_t(offset));
        PutU32(p + 12, k.length);
        p += kTableRecord;
        if (k.length > 0) std::memcpy(m_output.data() + offset, k.data, k.length);
        // The padding is zero, so a rebuilt table's sum runs over its padded bytes.
        std::uint32_t checksum =
            k.rec ? k.rec->checksum
                  : Common::FontUtil::CalcTableChecksum(m_output.data() + offset, Pad4(k.length));
        // The head table's sum counts its checkSumAdjustment as zero.
        if (!k.rec && std::strcmp(k.tag, "head") == 0)
            checksum -= U32(m_output.data() + offset + kHeadCheckSumAdjustment);
        PutU32(p - kTableRecord + 4, checksum);
        offset += Pad4(k.length);
    }
}

}  // namespace TType
}  // namespace mvn
