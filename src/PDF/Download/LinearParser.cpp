/*
 * Parses the first object of a file as a linearization dictionary, then loads the hint streams it
 * points to and unpacks their bit-packed tables into m_info. ReadLinearizationDict has to run
 * first, because the later steps use the file length, page count and hint offsets it stores.
 * ReadHintTables then fetches the streams through GetHintStream and passes them to
 * DecodeHintTables, which joins their decoded bytes into one buffer for DecodeTables. Checks deep
 * in the decoding throw, and the outer methods turn that into a cleared `valid` flag. Locate
 * converts table locations to real file offsets throughout.
 */
#include "PDF/Download/LinearParser.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>

#include "Common/Exception.h"
#include "Common/Limits.h"
#include "Filters/BitStreamReader.h"
#include "Filters/ExtBufInputFilter.h"
#include "Filters/FilterReader.h"
#include "SDF/Dict.h"
#include "SDF/FileStream.h"
#include "SDF/Obj.h"
#include "SDF/SecurityHandler.h"

namespace mvn {
namespace PDF {
namespace Download {

namespace {

// A whole number in [0, 2^32) from `obj`; false for anything else.
bool ToUInt32(SDF::Obj* obj, std::uint32_t& out)
{
    if (!obj || !obj->IsNumber()) return false;
    const double v = obj->GetNumber();
    // Written as a negated range test so that NaN, which fails both comparisons, is refused too.
    // The check must come before the cast, since converting an out-of-range double to an integer
    // is undefined.
    if (!(v >= 0 && v <= 4294967295.0) || v != std::floor(v)) return false;
    out = static_cast<std::uint32_t>(v);
    return true;
}

bool ReadEntry(SDF::Obj* dict, const char* key, std::uint32_t& out)
{
    // A missing key gives a null object, which ToUInt32 refuses, so absent and malformed entries
    // both return false.
    return ToUInt32(dict->FindObj(key), out);
}

// The numbers of an H array: 2 or 4 of them.
bool ReadH(SDF::Obj* h, std::uint32_t (&values)[4], std::size_t& count)
{
    // With two numbers, values[2] and values[3] are not written, so callers zero the array
    // beforehand and use `count` to tell the forms apart.
    if (!h || !h->IsArray()) return false;
    count = h->Size();
    if (count != 2 && count != 4) return false;
    for (std::size_t i = 0; i < count; ++i) {
        if (!ToUInt32(h->GetAt(i), values[i])) return false;
    }
    return true;
}

// Reads items of the hint tables: `Bits` (n) reads one n-bit item (0 bits: the value 0).
class ItemReader {
public:
    // `offset` must not exceed data.size(), or the remaining length would wrap around; callers
    // check this first. The reader refers to `data` without copying it here, so the vector has to
    // outlive the reader.
    ItemReader(const std::vector<std::uint8_t>& data, std::size_t offset)
        : m_filter(data.data() + offset, data.size() - offset), m_bits(m_filter, 32)
    {
    }
    // A width of 0 means that the table stores no bits for the item because all entries equal the
    // base value, so nothing is consumed.
    std::uint32_t Bits(unsigned n) { return n ? m_bits.ReadBits(n) : 0; }
    // A bit width item: at most 32.
    unsigned Width()
    {
        // The width itself takes 16 bits, but it is later passed to Bits, whose result holds 32
        // bits at most; hence the limit.
        const std::uint32_t n = Bits(16);
        MVN_ASSERT(n <= 32, "mvn::PDF::Download::LinearParser::DecodeHintTables",
                   "Bad bit width in hint table");
        return n;
    }
    void Align() { m_bits.AlignToByte(); }
    bool AtEnd() { return m_bits.Peek() < 0; }

private:
    // Must stay declared before m_bits, which is constructed from it; members are initialised in
    // declaration order.
    Filters::ExtBufInputFilter m_filter;
    Filters::BitStreamReader m_bits;
};

// A check on the hint data: a failed one ends the decoding.
void Require(bool ok, const char* message)
{
    MVN_ASSERT(ok, "mvn::PDF::Download::LinearParser::DecodeHintTables", message);
}

// Reads all the decoded data of a hint stream onto the end of `data`.
void AppendDecoded(SDF::Obj* stream, std::vector<std::uint8_t>& data)
{
    std::unique_ptr<Filters::Filter> decoded(stream->GetDecodedStream());
    Filters::FilterReader reader(*decoded);
    std::uint8_t buf[4096];
    for (;;) {
        const std::size_t n = reader.Read(buf, sizeof buf);
        if (n == 0) break;
        // Checked before the insert, so the buffer never grows past the limit even when a small
        // compressed stream expands enormously. As the overflow stream is appended to the same
        // vector, the limit covers both together.
        Require(data.size() + n <= Limits::kMaxHintData, "Hint data too large");
        data.insert(data.end(), buf, buf + n);
    }
}

}  // namespace

LinearParser::LinearParser() : SDF::Parser(nullptr) {}

LinearParser::~LinearParser() = default;

bool LinearParser::ContainerOperator(const char*)
{
    MVN_ASSERT(false, "mvn::PDF::Download::LinearParser::ContainerOperator",
               "Cannot process indirect references.");
    return false;
}

void LinearParser::DecryptString(std::vector<std::uint8_t>&) {}

void LinearParser::ReadLinearizationDict(std::uint32_t file_length)
{
    // Old results go first, so a second call cannot leave ranges from an earlier file behind when
    // ReadDict returns early.
    m_info = LinearInfo{};
    mp_linearization_dict.reset();
    try {
        ReadDict(file_length);
    } catch (const std::exception&) {
        m_info.valid = false;
    }
    // ReadDict can leave operands behind on an early return or a throw; they would upset the stack
    // size checks of the next parse.
    ClearStack();
}

void LinearParser::ReadDict(std::uint32_t file_length)
{
    // Expects the form "12 0 obj << ... >> endobj" at the start of the file. Each early return
    // leaves `valid` as the reset in ReadLinearizationDict set it, because it becomes true in the
    // last statement alone.
    m_stream.Seek(0, Filters::Filter::e_begin);
    SkipHeader();
    SkipWhiteAndComments();
    // The operator has to be read before the stack is measured: parsing up to "obj" is what pushes
    // the object and generation numbers. The || operator guarantees that order.
    if (std::strcmp(GetNextOperator(true), "obj") != 0 || GetStackSize() != 2) return;
    SkipWhiteAndComments();
    if (std::strcmp(GetNextOperator(true), "endobj") != 0 || GetStackSize() == 0) return;
    mp_linearization_dict.reset(PopObj());
    SDF::Obj* dict = mp_linearization_dict.get();
    if (!dict->IsDict() || !dict->FindObj("Linearized")) return;

    LinearInfo& info = m_info;
    std::uint32_t unused = 0;
    std::uint32_t h[4] = {};
    std::size_t h_count = 0;
    // An incremental update appends to the file and makes it longer than L, after which the hints
    // no longer describe it; equality rules that out.
    if (!ReadEntry(dict, "L", info.file_length) || info.file_length != file_length) return;
    // E and T are required to be well-formed numbers, but their values are not used here.
    if (!ReadEntry(dict, "O", info.first_page_object) || !ReadEntry(dict, "E", unused) ||
        !ReadEntry(dict, "N", info.page_count) || !ReadEntry(dict, "T", unused)) {
        return;
    }
    if (dict->FindObj("P") && !ReadEntry(dict, "P", unused)) return;
    if (!ReadH(dict->FindObj("H"), h, h_count)) return;
    // The page count sizes several vectors, so it is bounded before the first allocation. A count
    // above the file length is impossible, as a page takes more than one byte.
    if (info.page_count == 0 || info.page_count > Limits::kMaxLinearPages ||
        info.page_count > info.file_length) {
        return;
    }
    info.primary_hint_offset = h[0];
    info.primary_hint_length = h[1];
    if (h_count == 4) {
        info.overflow_hint_offset = h[2];
        info.overflow_hint_length = h[3];
    }
    // Entry 0 comes from O; the other entries stay 0 until DecodeTables computes them from the
    // object counts.
    info.page_first_object.assign(info.page_count, 0);
    info.page_first_object[0] = info.first_page_object;
    info.valid = true;
}

// Returns null when the syntax up to the "stream" keyword does not match, but throws when the
// dictionary, Length or data is bad; ReadHintTables catches that. m_info.file_length must already
// be set, since it bounds the data.
std::unique_ptr<SDF::Obj> LinearParser::GetHintStream(std::uint32_t offset,
                                                      SDF::SecurityHandler* crypt)
{
    m_stream.Seek(offset, Filters::Filter::e_begin);
    if (std::strcmp(GetNextOperator(true), "obj") != 0 || GetStackSize() != 2 ||
        !GetStackItem(0)->IsNumber() || !GetStackItem(1)->IsNumber()) {
        ClearStack();
        return nullptr;
    }
    // Both numbers are copied before the next GetNextOperator call, after which the stack must
    // hold the dictionary alone. They are needed later for decryption and for the stream object.
    const auto obj_num = static_cast<std::uint32_t>(GetStackItem(0)->GetNumber());
    const auto gen_num = static_cast<std::uint16_t>(GetStackItem(1)->GetNumber());
    if (std::strcmp(GetNextOperator(true), "stream") != 0) {
        ClearStack();
        return nullptr;
    }
    // The data start after the line end that follows the keyword. The first Get consumes one byte,
    // normally LF, and the second runs only for a CR LF pair.
    if (m_stream.Get() == '\r' && m_stream.Peek() == '\n') m_stream.Get();
    const std::int64_t data_offset = m_stream.Tell();

    // clang-format off
    MVN_ASSERT(m_operand_stack.size() == 1, "mvn::PDF::Download::LinearParser::GetHintStream",
               "Stream expects a dictionary as an argument");
    std::unique_ptr<SDF::Obj> dict(PopObj());
    MVN_ASSERT(dict && dict->IsDict(), "mvn::PDF::Download::LinearParser::GetHintStream",
               "Stream expects a dictionary as an argument");
    // clang-format on

    std::uint32_t length = 0;
    Require(ToUInt32(dict->FindObj("Length"), length), "Hint stream without a Length");
    // The data must lie inside the file: a Length from the file is not trusted to size memory.
    Require(data_offset >= 0 && length <= m_info.file_length &&
                static_cast<std::uint64_t>(data_offset) <= m_info.file_length - length,
            "Hint stream Length past the end of the file");
    std::vector<std::uint8_t> bytes(length);
    Require(m_stream.Read(bytes.data(), length) == length, "Hint stream data cut short");
    // Decryption comes before any filter, because PDF encrypts the already encoded stream bytes.
    // It may change the size of the vector, so bytes.size() is used below instead of `length`.
    if (crypt) crypt->DecryptString(bytes, obj_num, gen_num);

    auto stream =
        std::make_unique<SDF::FileStream>(static_cast<SDF::Dict*>(dict.release()), obj_num,
                                          static_cast<std::uint64_t>(data_offset), gen_num, false);
    stream->SetMemoryData(static_cast<std::int32_t>(bytes.size()), bytes.data());
    return stream;
}

void LinearParser::ReadHintTables(SDF::SecurityHandler* crypt)
{
    // Without a valid dictionary, mp_linearization_dict may be null, so this test also protects
    // the access below.
    if (!m_info.valid) return;
    try {
        std::uint32_t h[4] = {};
        std::size_t h_count = 0;
        if (!ReadH(mp_linearization_dict->FindObj("H"), h, h_count)) {
            m_info.valid = false;
            return;
        }
        std::unique_ptr<SDF::Obj> overflow;
        if (h_count == 4) overflow = GetHintStream(h[2], crypt);
        std::unique_ptr<SDF::Obj> primary = GetHintStream(h[0], crypt);
        ClearStack();
        DecodeHintTables(primary.get(), overflow.get());
    } catch (const std::exception&) {
        m_info.valid = false;
    }
    ClearStack();
}

void LinearParser::DecodeHintTables(SDF::Obj* primary, SDF::Obj* overflow)
{
    // hints_read turns true only after DecodeTables has returned. If that throws midway, some
    // vectors of m_info are already filled, so readers must check the flags before using them.
    m_info.hints_read = false;
    if (!m_info.valid) return;
    try {
        if (!primary || !primary->IsStream() || (overflow && !overflow->IsStream())) {
            m_info.valid = false;
            return;
        }
        std::uint32_t shared_at = 0;
        if (!ReadEntry(primary, "S", shared_at)) {
            m_info.valid = false;
            return;
        }
        // -1 marks an absent table. A 64-bit type is needed because any 32-bit value, including 0,
        // can be a real position. A key that is present but not a whole number fails the whole
        // decoding.
        std::int64_t at[3] = {-1, -1, -1};
        const char* keys[3] = {"O", "E", "T"};
        for (int i = 0; i < 3; ++i) {
            if (!primary->FindObj(keys[i])) continue;
            std::uint32_t v = 0;
            if (!ReadEntry(primary, keys[i], v)) {
                m_info.valid = false;
                return;
            }
            at[i] = v;
        }
        std::vector<std::uint8_t> data;
        // The order matters: the positions in S, O, E and T count from the start of the primary
        // data, with the overflow data continuing it.
        AppendDecoded(primary, data);
        if (overflow) AppendDecoded(overflow, data);
        DecodeTables(data, shared_at, at[0] >= 0 ? &at[0] : nullptr, at[1] >= 0 ? &at[1] : nullptr,
                     at[2] >= 0 ? &at[2] : nullptr);
        m_info.hints_read = true;
    } catch (const std::exception&) {
        m_info.valid = false;
        m_info.hints_read = false;
    }
}

std::uint32_t LinearParser::Locate(std::uint64_t location) const
{
    // Hint table locations count as if the hint streams were absent: only those at or past a
    // hint stream move by its length.
    std::uint64_t offset = location;
    // With a primary stream at 500 of length 100, location 400 stays 400 and 500 becomes 600. The
    // overflow test compares the already shifted offset, since the overflow position is a real
    // file offset: with overflow at 2000 of length 50, location 1900 becomes 2000 and then 2050.
    if (offset >= m_info.primary_hint_offset) offset += m_info.primary_hint_length;
    if (m_info.overflow_hint_length && offset >= m_info.overflow_hint_offset) {
        offset += m_info.overflow_hint_length;
    }
    Require(offset <= m_info.file_length, "Hint table location past the end of the file");
    return static_cast<std::uint32_t>(offset);
}

// Items are packed without names or separators, so the calls must follow the table layout exactly;
// even unused values have to be read to reach the next. Two readers walk the same buffer: `shared`
// pauses after its header while `pages` runs, then resumes at the group entries.
void LinearParser::DecodeTables(const std::vector<std::uint8_t>& data, std::uint32_t shared_at,
                                const std::int64_t* outline_at, const std::int64_t* dests_at,
                                const std::int64_t* thumbs_at)
{
    LinearInfo& info = m_info;
    const std::uint32_t n = info.page_count;
    Require(shared_at <= data.size(), "Shared object hint table past the hint data");

    // The shared object hint table's header first: its group count bounds the page entries.
    ItemReader shared(data, shared_at);
    shared.Bits(32);  // object number of the first shared object
    const std::uint64_t shared_loc = shared.Bits(32);
    info.shared_first_page = shared.Bits(32);
    info.shared_total = shared.Bits(32);
    shared.Width();  // bits for the object count of a group
    const std::uint64_t g_min = shared.Bits(32);
    const unsigned g_bits = shared.Width();
    Require(info.shared_total <= Limits::kMaxSharedGroups &&
                info.shared_first_page <= info.shared_total,
            "Bad shared object group count");

    // Page offset hint table.
    ItemReader pages(data, 0);
    const std::uint64_t min_obj = pages.Bits(32);
    const std::uint64_t first_loc = pages.Bits(32);
    const unsigned b_obj = pages.Width();
    const std::uint64_t min_len = pages.Bits(32);
    const unsigned b_len = pages.Width();
    pages.Bits(32);  // least content stream offset
    pages.Bits(16);
    pages.Bits(32);  // least content stream length
    pages.Width();
    const unsigned b_shared = pages.Width();
    const unsigned b_id = pages.Width();
    pages.Width();  // bits for the fraction numerator
    pages.Bits(16);

    info.page_object_counts.resize(n);
    for (std::uint32_t k = 0; k < n; ++k) {
        // Entries are stored as differences from the least value: with min_obj 10, a stored 5
        // means 15 objects. The sum is made in 64 bits so that it can be tested before narrowing.
        const std::uint64_t count = pages.Bits(b_obj) + min_obj;
        Require(count <= 0xFFFFFFFFu, "Bad page object count");
        info.page_object_counts[k] = static_cast<std::uint32_t>(count);
    }
    pages.Align();
    // Pages after entry 0 are numbered consecutively from object 1. If entries 1 and 2 have 4 and
    // 6 objects, entries 1, 2 and 3 start at 1, 5 and 11. The count of entry 0 plays no part, as
    // its objects are numbered from O.
    if (n > 1) info.page_first_object[1] = 1;
    for (std::uint32_t k = 2; k < n; ++k) {
        const std::uint64_t first =
            std::uint64_t(info.page_first_object[k - 1]) + info.page_object_counts[k - 1];
        Require(first <= 0xFFFFFFFFu, "Bad page object number");
        info.page_first_object[k] = static_cast<std::uint32_t>(first);
    }

    // One extra entry holds the end of the last page, so page k runs from page_offsets[k] to
    // page_offsets[k + 1].
    info.page_offsets.resize(std::size_t(n) + 1);
    std::uint64_t location = first_loc;
    info.page_offsets[0] = Locate(location);
    for (std::uint32_t p = 1; p <= n; ++p) {
        // The running sum stays in hint table locations and is converted afresh at each step.
        // Summing converted offsets would add the hint stream length again and again.
        location += pages.Bits(b_len) + min_len;
        info.page_offsets[p] = Locate(location);
    }
    pages.Align();

    std::vector<std::uint32_t> ref_counts(n);
    std::uint64_t refs = 0;
    for (std::uint32_t k = 0; k < n; ++k) {
        ref_counts[k] = pages.Bits(b_shared);
        Require(ref_counts[k] <= info.shared_total, "Bad shared reference count");
        refs += ref_counts[k];
    }
    // The total is limited before the per-page vectors are allocated, because many pages with
    // individually acceptable counts could still add up to a huge amount.
    Require(refs <= Limits::kMaxSharedReferences, "Too many shared references");
    pages.Align();
    info.page_groups.assign(n, {});
    for (std::uint32_t k = 0; k < n; ++k) {
        auto& groups = info.page_groups[k];
        groups.resize(ref_counts[k]);
        for (std::uint32_t& g : groups) {
            g = pages.Bits(b_id);
            Require(g < info.shared_total, "Shared group number out of range");
        }
    }

    // Shared object groups.
    info.group_offsets.resize(std::size_t(info.shared_total) + 1);
    info.group_lengths.resize(info.shared_total);
    location = first_loc;
    info.group_offsets[0] = Locate(location);
    for (std::uint32_t g = 0; g < info.shared_total; ++g) {
        // Clamped so that the sum of difference and least length cannot wrap when narrowed to 32
        // bits.
        info.group_lengths[g] = static_cast<std::uint32_t>(
            std::min<std::uint64_t>(shared.Bits(g_bits) + g_min, 0xFFFFFFFFu));
        // The groups after the first page's lie in the shared objects section.
        location = g + 1 == info.shared_first_page ? shared_loc : location + info.group_lengths[g];
        info.group_offsets[g + 1] = Locate(location);
    }
    shared.Align();
    Require(!shared.AtEnd(), "Hint data end after the group lengths");
    std::vector<bool> signed_groups(info.shared_total);
    // The flags of all groups come first, one bit apiece, followed by 16 signature bytes for each
    // flagged group; hence two loops. The signatures are not kept.
    for (std::uint32_t g = 0; g < info.shared_total; ++g) signed_groups[g] = shared.Bits(1) != 0;
    shared.Align();
    for (std::uint32_t g = 0; g < info.shared_total; ++g) {
        if (!signed_groups[g]) continue;
        for (int i = 0; i < 4; ++i) shared.Bits(32);
    }

    // Generic hint tables: (first object, location, object count, length).
    auto generic = [&](const std::int64_t* at, std::uint32_t& offset, std::uint32_t& length) {
        // An absent table leaves the offset and length as they were.
        if (!at) return;
        Require(static_cast<std::uint64_t>(*at) <= data.size(), "Hint table past the hint data");
        ItemReader table(data, static_cast<std::size_t>(*at));
        table.Bits(32);
        const std::uint64_t loc = table.Bits(32);
        table.Bits(32);
        length = table.Bits(32);
        offset = Locate(loc);
        // Locate has already ensured offset <= file_length, so the subtraction cannot wrap.
        Require(length <= info.file_length - offset, "Hint table range past the end of the file");
    };
    generic(outline_at, info.outline_offset, info.outline_length);
    generic(dests_at, info.dests_offset, info.dests_length);

    // Filled with zeros before the early return, so both vectors have one entry per page even
    // without thumbnails, and pages lacking one keep 0 and an empty range.
    info.thumbnail_objects.assign(n, 0);
    info.thumbnail_offsets.assign(n, ByteRange{0, 0});
    if (!thumbs_at) return;
    Require(static_cast<std::uint64_t>(*thumbs_at) <= data.size(), "Hint table past the hint data");
    ItemReader thumbs(data, static_cast<std::size_t>(*thumbs_at));
    const std::uint64_t t_obj = thumbs.Bits(32);
    const std::uint64_t t_loc = thumbs.Bits(32);
    const std::uint32_t t_count = thumbs.Bits(32);
    const unsigned b_skip = thumbs.Width();
    const std::uint64_t t_min_len = thumbs.Bits(32);
    const unsigned b_t_len = thumbs.Width();
    const std::uint64_t t_min_obj = thumbs.Bits(32);
    const unsigned b_t_obj = thumbs.Width();
    for (int i = 0; i < 4; ++i) thumbs.Bits(32);  // thumbnail shared objects
    // Bounding the count by the pages also bounds the three vectors allocated below.
    Require(t_count > 0 && t_count <= n, "Bad thumbnail count");
    // Per thumbnail, item by item: pages without a thumbnail before it, its object count, its
    // length. Thumbnails follow each other in object numbers and in the file.
    std::vector<std::uint32_t> skips(t_count), objects(t_count), lengths(t_count);
    for (auto& v : skips) v = thumbs.Bits(b_skip);
    thumbs.Align();
    for (auto& v : objects) v = thumbs.Bits(b_t_obj);
    thumbs.Align();
    for (auto& v : lengths) v = thumbs.Bits(b_t_len);
    std::uint64_t page = 0, object = t_obj, loc = t_loc;
    for (std::uint32_t i = 0; i < t_count; ++i) {
        // `page` already points past the previous thumbnail's page, so the skip counts just the
        // pages between. Skips of 2 and 0 place thumbnails on pages 2 and 3, counted from 0. The
        // range test must precede the indexing below.
        page += skips[i];
        Require(page < n, "Thumbnail past the last page");
        const std::uint64_t len = lengths[i] + t_min_len;
        Require(object <= 0xFFFFFFFFu && len <= info.file_length, "Bad thumbnail entry");
        const std::uint32_t offset = Locate(loc);
        Require(len <= info.file_length - offset, "Thumbnail past the end of the file");
        info.thumbnail_objects[page] = static_cast<std::uint32_t>(object);
        info.thumbnail_offsets[page] = {offset, static_cast<std::uint32_t>(len)};
        object += objects[i] + t_min_obj;
        loc += len;
        ++page;
    }
}

}  // namespace Download
}  // namespace PDF
}  // namespace mvn
