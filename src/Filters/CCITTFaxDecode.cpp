#include "Filters/CCITTFaxDecode.h"

#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <cstring>
#include <string_view>
#include <utility>

namespace mvn {
namespace Filters {

namespace {

// ---------------------------------------------------------------------------------------------
// Code tables. Each table maps the next 7 (modes), 12 (white runs) or 13 (black runs) bits to
// the code they start with: its length in bits (0: no valid code) and its value.

struct CodeDef {
    std::string_view bits;
    int value;
};

constexpr CodeDef kWhiteCodes[] = {
    {"00110101", 0},
    {"000111", 1},
    {"0111", 2},
    {"1000", 3},
    {"1011", 4},
    {"1100", 5},
    {"1110", 6},
    {"1111", 7},
    {"10011", 8},
    {"10100", 9},
    {"00111", 10},
    {"01000", 11},
    {"001000", 12},
    {"000011", 13},
    {"110100", 14},
    {"110101", 15},
    {"101010", 16},
    {"101011", 17},
    {"0100111", 18},
    {"0001100", 19},
    {"0001000", 20},
    {"0010111", 21},
    {"0000011", 22},
    {"0000100", 23},
    {"0101000", 24},
    {"0101011", 25},
    {"0010011", 26},
    {"0100100", 27},
    {"0011000", 28},
    {"00000010", 29},
    {"00000011", 30},
    {"00011010", 31},
    {"00011011", 32},
    {"00010010", 33},
    {"00010011", 34},
    {"00010100", 35},
    {"00010101", 36},
    {"00010110", 37},
    {"00010111", 38},
    {"00101000", 39},
    {"00101001", 40},
    {"00101010", 41},
    {"00101011", 42},
    {"00101100", 43},
    {"00101101", 44},
    {"00000100", 45},
    {"00000101", 46},
    {"00001010", 47},
    {"00001011", 48},
    {"01010010", 49},
    {"01010011", 50},
    {"01010100", 51},
    {"01010101", 52},
    {"00100100", 53},
    {"00100101", 54},
    {"01011000", 55},
    {"01011001", 56},
    {"01011010", 57},
    {"01011011", 58},
    {"01001010", 59},
    {"01001011", 60},
    {"00110010", 61},
    {"00110011", 62},
    {"00110100", 63},
    // make-up codes
    {"11011", 64},
    {"10010", 128},
    {"010111", 192},
    {"0110111", 256},
    {"00110110", 320},
    {"00110111", 384},
    {"01100100", 448},
    {"01100101", 512},
    {"01101000", 576},
    {"01100111", 640},
    {"011001100", 704},
    {"011001101", 768},
    {"011010010", 832},
    {"011010011", 896},
    {"011010100", 960},
    {"011010101", 1024},
    {"011010110", 1088},
    {"011010111", 1152},
    {"011011000", 1216},
    {"011011001", 1280},
    {"011011010", 1344},
    {"011011011", 1408},
    {"010011000", 1472},
    {"010011001", 1536},
    {"010011010", 1600},
    {"011000", 1664},
    {"010011011", 1728},
};

constexpr CodeDef kBlackCodes[] = {
    {"0000110111", 0},
    {"010", 1},
    {"11", 2},
    {"10", 3},
    {"011", 4},
    {"0011", 5},
    {"0010", 6},
    {"00011", 7},
    {"000101", 8},
    {"000100", 9},
    {"0000100", 10},
    {"0000101", 11},
    {"0000111", 12},
    {"00000100", 13},
    {"00000111", 14},
    {"000011000", 15},
    {"0000010111", 16},
    {"0000011000", 17},
    {"0000001000", 18},
    {"00001100111", 19},
    {"00001101000", 20},
    {"00001101100", 21},
    {"00000110111", 22},
    {"00000101000", 23},
    {"00000010111", 24},
    {"00000011000", 25},
    {"000011001010", 26},
    {"000011001011", 27},
    {"000011001100", 28},
    {"000011001101", 29},
    {"000001101000", 30},
    {"000001101001", 31},
    {"000001101010", 32},
    {"000001101011", 33},
    {"000011010010", 34},
    {"000011010011", 35},
    {"000011010100", 36},
    {"000011010101", 37},
    {"000011010110", 38},
    {"000011010111", 39},
    {"000001101100", 40},
    {"000001101101", 41},
    {"000011011010", 42},
    {"000011011011", 43},
    {"000001010100", 44},
    {"000001010101", 45},
    {"000001010110", 46},
    {"000001010111", 47},
    {"000001100100", 48},
    {"000001100101", 49},
    {"000001010010", 50},
    {"000001010011", 51},
    {"000000100100", 52},
    {"000000110111", 53},
    {"000000111000", 54},
    {"000000100111", 55},
    {"000000101000", 56},
    {"000001011000", 57},
    {"000001011001", 58},
    {"000000101011", 59},
    {"000000101100", 60},
    {"000001011010", 61},
    {"000001100110", 62},
    {"000001100111", 63},
    // make-up codes
    {"0000001111", 64},
    {"000011001000", 128},
    {"000011001001", 192},
    {"000001011011", 256},
    {"000000110011", 320},
    {"000000110100", 384},
    {"000000110101", 448},
    {"0000001101100", 512},
    {"0000001101101", 576},
    {"0000001001010", 640},
    {"0000001001011", 704},
    {"0000001001100", 768},
    {"0000001001101", 832},
    {"0000001110010", 896},
    {"0000001110011", 960},
    {"0000001110100", 1024},
    {"0000001110101", 1088},
    {"0000001110110", 1152},
    {"0000001110111", 1216},
    {"0000001010010", 1280},
    {"0000001010011", 1344},
    {"0000001010100", 1408},
    {"0000001010101", 1472},
    {"0000001011010", 1536},
    {"0000001011011", 1600},
    {"0000001100100", 1664},
    {"0000001100101", 1728},
};

// Extended make-up codes, common to both colours.
constexpr CodeDef kExtendedCodes[] = {
    {"00000001000", 1792},  {"00000001100", 1856},  {"00000001101", 1920},  {"000000010010", 1984},
    {"000000010011", 2048}, {"000000010100", 2112}, {"000000010101", 2176}, {"000000010110", 2240},
    {"000000010111", 2304}, {"000000011100", 2368}, {"000000011101", 2432}, {"000000011110", 2496},
    {"000000011111", 2560},
};

// Mode codes of two-dimensional rows.
constexpr int kPass = 0;
constexpr int kHorizontal = 1;
constexpr int kVertical = 10;  // mode value kVertical + d for a vertical mode of offset d

constexpr CodeDef kModeCodes[] = {
    {"0001", kPass},        {"001", kHorizontal},      {"1", kVertical + 0},
    {"011", kVertical + 1}, {"000011", kVertical + 2}, {"0000011", kVertical + 3},
    {"010", kVertical - 1}, {"000010", kVertical - 2}, {"0000010", kVertical - 3},
};

struct TableEntry {
    std::int16_t value;
    std::uint8_t length;  // 0: no valid code
};

template <std::size_t Bits>
using CodeTable = std::array<TableEntry, (std::size_t(1) << Bits)>;

template <std::size_t Bits, std::size_t N>
constexpr void AddCodes(CodeTable<Bits>& table, const CodeDef (&codes)[N])
{
    for (const CodeDef& c : codes) {
        unsigned prefix = 0;
        for (char ch : c.bits) prefix = (prefix << 1) | (ch == '1' ? 1u : 0u);
        const std::size_t len = c.bits.size();
        const std::size_t first = std::size_t(prefix) << (Bits - len);
        const std::size_t count = std::size_t(1) << (Bits - len);
        for (std::size_t i = first; i < first + count; ++i) {
            if (table[i].length != 0) throw "the code table is not prefix-free";
            table[i] =
                TableEntry{static_cast<std::int16_t>(c.value), static_cast<std::uint8_t>(len)};
        }
    }
}

constexpr CodeTable<12> kWhiteTable = [] {
    CodeTable<12> t{};
    AddCodes<12>(t, kWhiteCodes);
    AddCodes<12>(t, kExtendedCodes);
    return t;
}();

constexpr CodeTable<13> kBlackTable = [] {
    CodeTable<13> t{};
    AddCodes<13>(t, kBlackCodes);
    AddCodes<13>(t, kExtendedCodes);
    return t;
}();

// Seven zero bits (EOL, fill, or the extension code's start) are no mode: length 0.
constexpr CodeTable<7> kModeTable = [] {
    CodeTable<7> t{};
    AddCodes<7>(t, kModeCodes);
    return t;
}();

// Longest accumulated run kept; anything longer is beyond every row anyway.
constexpr int kRunLimit = 1 << 24;

// Sets bits [start, end) of a row packed most significant bit first.
inline void SetBits(std::uint8_t* row, int start, int end)
{
    if (start >= end) return;
    int first = start >> 3;
    const int last = (end - 1) >> 3;
    const std::uint8_t head = static_cast<std::uint8_t>(0xFFu >> (start & 7));
    const std::uint8_t tail = static_cast<std::uint8_t>(0xFF00u >> (((end - 1) & 7) + 1));
    if (first == last) {
        row[first] |= static_cast<std::uint8_t>(head & tail);
        return;
    }
    row[first++] |= head;
    if (last > first) std::memset(row + first, 0xFF, static_cast<std::size_t>(last - first));
    row[last] |= tail;
}

inline std::size_t RowBytes(int columns)
{
    if (columns < 1 || columns > CCITTFaxDecode::kMaxColumns) return 0;
    return static_cast<std::size_t>((columns + 7) / 8);
}

}  // namespace

CCITTFaxDecode::CCITTFaxDecode(Filter* input, int k, bool end_of_line, bool encoded_byte_align,
                               int columns, int rows, bool end_of_block, bool black_is_1,
                               int damaged_rows_before_error)
    : BufFilter(input, true, RowBytes(columns)),
      m_k(k),
      m_end_of_line(end_of_line),
      m_encoded_byte_align(encoded_byte_align),
      m_columns(columns),
      m_rows(rows),
      m_end_of_block(end_of_block || rows == 0),
      m_black_is_1(black_is_1),
      m_damaged_allowed(end_of_line && k >= 0 ? damaged_rows_before_error : 0),
      m_damaged(0),
      m_stopped(false),
      m_ended(false),
      m_reader(input),
      m_bits(0),
      m_bit_count(0),
      m_source_ended(false),
      m_overrun(false),
      mp_coding(nullptr),
      mp_reference(nullptr),
      m_coding_count(0),
      m_change_capacity(0),
      m_two_dimensional(k < 0),
      m_rows_done(0)
{
    if (m_buf_size == 0) {
        m_ended = true;  // columns out of range: no data
        return;
    }
    // Room for every change of a row (columns + 1), a few zero-length runs more, and the
    // sentinels that end the searches.
    m_change_capacity = columns + 4;
    const std::size_t per_row = static_cast<std::size_t>(m_change_capacity) + 4;
    m_change_store.reset(new int[2 * per_row]);
    mp_coding = m_change_store.get();
    mp_reference = mp_coding + per_row;
    // The row above the first one is white.
    for (int i = 0; i < 4; ++i) mp_reference[i] = columns;
    if (m_encoded_byte_align && !m_end_of_line) {
        // Room for the bytes of a row read twice: a valid row takes less than a byte per column.
        m_replay_capacity = static_cast<std::size_t>(columns) + 64;
        m_replay.reset(new std::uint8_t[m_replay_capacity]);
    }
    // Until a row is decoded the window holds a white row.
    std::memset(mp_buf_begin, m_black_is_1 ? 0x00 : 0xFF, m_buf_size);
}

CCITTFaxDecode::~CCITTFaxDecode() = default;

void CCITTFaxDecode::AttachFilter(Filter* filter)
{
    m_reader.AttachFilter(filter);
    BufFilter::AttachFilter(filter);
}

const char* CCITTFaxDecode::GetName() const { return "CCITTFaxDecode"; }

void CCITTFaxDecode::Flush()
{
    // The bit buffer reads up to eight bytes ahead, and bytes kept for reading again may wait
    // beyond it. Whole bytes not used go back to the source, so that the source stands right
    // after the coded data (an inline image's content goes on there).
    const std::size_t kept = m_replay_size - m_replay_pos;
    const std::size_t back = m_reader.Unread(kept + static_cast<std::size_t>(m_bit_count / 8));
    if (back > 0) {
        // The last bytes read are the kept ones, then those of the bit buffer.
        const std::size_t from_kept = std::min(back, kept);
        m_replay_size -= from_kept;
        m_bit_count -= static_cast<int>((back - from_kept) * 8);
        m_bits = m_bit_count > 0 ? m_bits & (~std::uint64_t(0) << (64 - m_bit_count)) : 0;
        m_source_ended = false;
    }
    if (!m_recording && m_replay_pos == m_replay_size) {
        m_replay_size = m_replay_pos = 0;
        m_replaying = false;
    }
    m_reader.Flush();
}

// ---------------------------------------------------------------------------------------------
// Bit input

void CCITTFaxDecode::Fill()
{
    if (m_replaying) [[unlikely]] {
        FillWithReplay();
        return;
    }
    FillFromSource<false>();
}

template <bool Keep>
void CCITTFaxDecode::FillFromSource()
{
    while (m_bit_count <= 56 && !m_source_ended) {
        const int byte = m_reader.Get();
        if (byte < 0) {
            m_source_ended = true;
            break;
        }
        if constexpr (Keep) {
            if (m_replay_size < m_replay_capacity) {
                m_replay[m_replay_size++] = static_cast<std::uint8_t>(byte);
                m_replay_pos = m_replay_size;
            } else {
                m_replay_lost = true;  // too far to go back
            }
        }
        m_bits |= std::uint64_t(byte) << (56 - m_bit_count);
        m_bit_count += 8;
    }
}

void CCITTFaxDecode::FillWithReplay()
{
    while (m_bit_count <= 56 && m_replay_pos < m_replay_size) {
        m_bits |= std::uint64_t(m_replay[m_replay_pos++]) << (56 - m_bit_count);
        m_bit_count += 8;
    }
    if (m_recording) {
        FillFromSource<true>();
    } else if (m_replay_pos == m_replay_size) {
        m_replay_size = m_replay_pos = 0;
        m_replaying = false;
        FillFromSource<false>();
    }
}

CCITTFaxDecode::BitState CCITTFaxDecode::Mark()
{
    // Bytes kept earlier and not read again yet move to the front.
    if (m_replay_pos > 0) {
        std::memmove(m_replay.get(), m_replay.get() + m_replay_pos, m_replay_size - m_replay_pos);
        m_replay_size -= m_replay_pos;
        m_replay_pos = 0;
    }
    m_recording = true;
    m_replaying = true;
    m_replay_lost = false;
    return BitState{m_bits, m_bit_count, m_source_ended, m_overrun, m_padding_skipped, m_eol_place};
}

bool CCITTFaxDecode::Rewind(const BitState& state)
{
    if (m_replay_lost) return false;
    m_bits = state.bits;
    m_bit_count = state.bit_count;
    m_source_ended = state.source_ended;
    m_overrun = state.overrun;
    m_padding_skipped = state.padding_skipped;
    m_eol_place = state.eol_place;
    m_replay_pos = 0;
    return true;
}

void CCITTFaxDecode::EndMark()
{
    m_recording = false;
    if (m_replay_pos == m_replay_size) {
        m_replay_size = m_replay_pos = 0;
        m_replaying = false;
    }
}

std::uint32_t CCITTFaxDecode::Peek(int n)
{
    if (m_bit_count < n) Fill();
    return static_cast<std::uint32_t>(m_bits >> (64 - n));
}

void CCITTFaxDecode::Skip(int n)
{
    if (m_bit_count < n) Fill();
    if (n > m_bit_count) {
        m_overrun = true;
        m_bits = 0;
        m_bit_count = 0;
        return;
    }
    m_bits = n >= 64 ? 0 : m_bits << n;
    m_bit_count -= n;
}

bool CCITTFaxDecode::SkipPastOne()
{
    for (;;) {
        if (m_bit_count == 0) Fill();
        if (m_bit_count == 0) return false;
        if (m_bits == 0) {
            // Only zero bits in the buffer: drop them all.
            m_bits = 0;
            m_bit_count = 0;
            continue;
        }
        const int zeros = std::countl_zero(m_bits);
        Skip(zeros + 1);
        return true;
    }
}

// ---------------------------------------------------------------------------------------------
// Row decoding

int CCITTFaxDecode::DecodeRun(bool black)
{
    int total = 0;
    for (;;) {
        const TableEntry e = black ? kBlackTable[Peek(13)] : kWhiteTable[Peek(12)];
        if (e.length == 0) return -1;
        Skip(e.length);
        total = std::min(total + e.value, kRunLimit);
        if (e.value < 64) return total;
    }
}

bool CCITTFaxDecode::PushChange(int position)
{
    if (m_coding_count >= m_change_capacity) return false;
    mp_coding[m_coding_count++] = position;
    return true;
}

bool CCITTFaxDecode::DecodeRow1D()
{
    int a0 = 0;
    bool black = false;
    while (a0 < m_columns) {
        const int run = DecodeRun(black);
        if (run < 0) return false;
        a0 = std::min(a0 + run, kRunLimit);
        if (!PushChange(a0)) return false;
        black = !black;
    }
    return true;
}

bool CCITTFaxDecode::DecodeRow2D()
{
    const int* ref = mp_reference;
    int a0 = -1;    // -1: the imaginary white element before the row
    int color = 0;  // colour of a0: 0 white, 1 black
    int ri = 0;     // index of b1 in the reference changes
    while (a0 < m_columns) {
        const TableEntry mode = kModeTable[Peek(7)];
        if (mode.length == 0) return false;  // EOL, fill or extension code inside the row
        Skip(mode.length);

        // b1: the first change of the reference row right of a0 to the colour opposite a0's;
        // even indices are changes to black. It is never more than one index before the last b1.
        if (ri > 0) --ri;
        while (ref[ri] <= a0 || (ri & 1) != color) ++ri;
        const int b1 = ref[ri];

        if (mode.value == kPass) {
            a0 = ref[ri + 1];  // b2
        } else if (mode.value == kHorizontal) {
            const int start = std::max(a0, 0);
            const int run1 = DecodeRun(color != 0);
            if (run1 < 0) return false;
            const int run2 = DecodeRun(color == 0);
            if (run2 < 0) return false;
            const int a1 = std::min(start + run1, kRunLimit);
            const int a2 = std::min(a1 + run2, kRunLimit);
            if (!PushChange(a1) || !PushChange(a2)) return false;
            a0 = a2;
        } else {
            const int a1 = b1 + (mode.value - kVertical);
            if (a1 < std::max(a0, 0)) return false;
            if (!PushChange(a1)) return false;
            a0 = a1;
            color ^= 1;
        }
    }
    return true;
}

void CCITTFaxDecode::WriteRow()
{
    std::uint8_t* row = mp_buf_begin;
    std::memset(row, 0, m_buf_size);
    const int* c = mp_coding;
    const int n = m_coding_count;
    for (int i = 0; i < n; i += 2) {
        const int start = std::min(c[i], m_columns);
        const int end = i + 1 < n ? std::min(c[i + 1], m_columns) : m_columns;
        SetBits(row, start, end);
    }
    if (!m_black_is_1) {
        for (std::size_t i = 0; i < m_buf_size; ++i) row[i] = static_cast<std::uint8_t>(~row[i]);
    }
}

std::size_t CCITTFaxDecode::PadRow()
{
    if (m_rows > 0 && m_rows_done < m_rows) {
        // Rows the data does not supply are white.
        ++m_rows_done;
        std::memset(mp_buf_begin, m_black_is_1 ? 0x00 : 0xFF, m_buf_size);
        return m_buf_size;
    }
    m_ended = true;
    return 0;
}

CCITTFaxDecode::Row CCITTFaxDecode::ReadRow()
{
    // An EOL (eleven or more zero bits and a 1) ahead of the row.
    bool eol = false;
    if (Peek(11) == 0) {
        const bool starts_on_byte = (m_bit_count & 7) == 0;
        const bool plain = Peek(12) == 1;  // no fill bits
        if (!SkipPastOne()) return Row::kEnded;
        eol = true;
        NoteEolPlace(starts_on_byte, plain);
    }
    if (m_k > 0) {
        m_two_dimensional = Peek(1) == 0;
        Skip(1);
    }
    if (eol && m_end_of_block) {
        // Further EOLs right after it: two or more end the data (RTC, EOFB).
        int count = 1;
        while (count < 7 && Peek(12) == 1) {
            Skip(12);
            if (m_k > 0) Skip(1);
            ++count;
        }
        if (count >= 2) return Row::kEnded;
    }
    // The first row cannot refer to a row above.
    if (m_k > 0 && m_two_dimensional && m_rows_done == 0) return Row::kEnded;

    m_coding_count = 0;
    if (!(m_two_dimensional ? DecodeRow2D() : DecodeRow1D())) return Row::kBadCodes;
    // Changes never decrease: the last one tells whether runs reach beyond the row.
    return m_coding_count > 0 && mp_coding[m_coding_count - 1] > m_columns ? Row::kBadLength
                                                                           : Row::kWhole;
}

void CCITTFaxDecode::NoteEolPlace(bool starts_on_byte, bool plain)
{
    // Only a place that tells the layouts apart is noted; until one does, EOLs are known.
    const bool ends_on_byte = (m_bit_count & 7) == 0;
    if (m_eol_place == EolPlace::kNone) m_eol_place = EolPlace::kAny;
    if (m_padding_skipped) {
        m_eol_place = ends_on_byte ? EolPlace::kEndsOnByte : EolPlace::kStartsOnByte;
    } else if (starts_on_byte && m_rows_done > 0) {
        // The row before ended on a byte boundary: right after it, or on the boundary.
        if (ends_on_byte) m_eol_place = EolPlace::kEndsOnByte;
    } else if (ends_on_byte != plain) {
        // Right after the row (or at the start of the data), with or without fill bits.
        m_eol_place = ends_on_byte ? EolPlace::kEndsOnByte : EolPlace::kAfterRow;
    }
}

void CCITTFaxDecode::SkipPadding()
{
    const int pad = m_bit_count & 7;
    Skip(pad);
    m_padding_skipped = pad > 0;
}

CCITTFaxDecode::Row CCITTFaxDecode::ReadRowEitherWay()
{
    // The zero bits ahead are either the last row's padding and the start of this row's codes,
    // or an EOL that starts within the padding. Read the row first as an EOL when the last EOL
    // stood the same way (right after its row, or ending on a byte boundary), else as padding;
    // keep the first reading that makes a whole row followed by zero padding, else the first.
    const int zeros = m_unsure_zeros;
    m_unsure_zeros = 0;
    const bool eol_first = m_eol_place == EolPlace::kAny ||
                           (m_eol_place == EolPlace::kAfterRow && zeros == 11) ||
                           (m_eol_place == EolPlace::kEndsOnByte && zeros == (m_bit_count & 7) + 7);
    const auto read = [this](bool eol) {
        if (!eol) SkipPadding();
        return ReadRow();
    };
    const auto whole = [this](Row row) {
        if (row == Row::kEnded) return true;
        const int pad = m_bit_count & 7;
        return row == Row::kWhole && !m_overrun && (pad == 0 || Peek(pad) == 0);
    };
    const BitState start = Mark();
    Row row = read(eol_first);
    if (!whole(row) && Rewind(start)) {
        row = read(!eol_first);
        if (!whole(row) && Rewind(start)) row = read(eol_first);
    }
    EndMark();
    return row;
}

void CCITTFaxDecode::AlignToByte()
{
    m_padding_skipped = false;
    const int pad = m_bit_count & 7;
    if (pad == 0) return;
    if (m_end_of_line) {
        // The zero bits before a required EOL are skipped with it.
        if (Peek(11) != 0) SkipPadding();
        return;
    }
    // Fewer than 11 zero bits, or an EOL that keeps 11 after the alignment: align.
    const int span = pad + 11;
    const std::uint32_t ahead = Peek(span);
    const int zeros = ahead == 0 ? span : std::countl_zero(ahead) - (32 - span);
    if (zeros < 11 || zeros == span) {
        SkipPadding();
        return;
    }
    // Otherwise an EOL starts within the padding (aligning would cut into it), unless these are
    // the padding and the next row's first code starting with zero bits: at most 5 in pure
    // two-dimensional coding, 6 after a tag bit, 7 for a white run of 1792 or more.
    const int first_code_zeros = m_k < 0 ? 5 : m_k > 0 || m_columns < 1792 ? 6 : 7;
    if (zeros > pad + first_code_zeros) return;
    // An EOL followed at once by another one is one: no row starts with eleven zero bits.
    const int tag = m_k > 0 ? 1 : 0;
    if ((Peek(zeros + 1 + tag + 12) & 0xFFF) == 1) return;
    m_unsure_zeros = zeros;  // the next row tells
}

std::size_t CCITTFaxDecode::Process()
{
    if (m_ended) return 0;
    if (m_rows > 0 && m_rows_done >= m_rows) return 0;
    if (m_stopped) return PadRow();

    const Row read = m_unsure_zeros > 0 ? ReadRowEitherWay() : ReadRow();
    if (read == Row::kEnded) {
        m_stopped = true;
        return PadRow();
    }
    const bool codes_ok = read != Row::kBadCodes;
    const bool damaged = read != Row::kWhole;
    if (!codes_ok && m_k >= 0) {
        // Resynchronise on the next EOL, which is left for the next row to read.
        while (Peek(11) != 0 && !InputEnded()) Skip(1);
    }

    // Runs that do not end exactly at the row's end: drop those reaching beyond it and
    // complete the row with white.
    int n = m_coding_count;
    if (damaged) {
        int keep = 0;
        while (keep < n && mp_coding[keep] <= m_columns) ++keep;
        n = keep;
        if (n & 1) {
            mp_coding[n] = mp_coding[n - 1];  // an empty black run: white follows
            ++n;
        }
    }
    m_coding_count = n;
    for (int i = 0; i < 3; ++i) mp_coding[n + i] = m_columns;

    bool stop = m_overrun || (!codes_ok && InputEnded());
    if (damaged) {
        if (m_damaged >= m_damaged_allowed) stop = true;
        if (m_damaged < INT_MAX) ++m_damaged;
    }

    if (m_rows_done < INT_MAX) ++m_rows_done;
    WriteRow();
    std::swap(mp_coding, mp_reference);

    if (m_encoded_byte_align) AlignToByte();
    if (stop) m_stopped = true;
    return m_buf_size;
}

}  // namespace Filters
}  // namespace mvn
