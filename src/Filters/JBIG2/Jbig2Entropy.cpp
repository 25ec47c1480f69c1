// The entropy-decoding layer of the JBIG2 decoder: the bit reader over the input, the MQ
// arithmetic decoder with its contexts, the arithmetic integer decoders and the Huffman tables
// (T.88 Annexes A, B and E).

#include <algorithm>
#include <cstring>
#include <mutex>

#include "Filters/JBIG2/Jbig2Internal.h"

namespace mvn {
namespace Filters {
namespace JBIG2 {

// --- Bit reader -----------------------------------------------------------------------------

void Jbig2Context::ThrowEnd() { throw std::out_of_range("JBIG2 data ends early"); }

// Takes bits most significant first, in chunks of at most the m_bits_left unread low bits of
// m_cur, fetching a byte only when none are left. With 3 bits left and n = 5 it takes those 3,
// then the top 2 of the next byte, leaving 6. n = 0 answers 0 without touching the input; above 32
// the earliest bits would be shifted out of v.
std::uint32_t Jbig2Context::ReadBits(int n)
{
    std::uint32_t v = 0;
    while (n > 0) {
        if (m_bits_left == 0) {
            m_cur = ReadByte();
            m_bits_left = 8;
        }
        const int take = n < m_bits_left ? n : m_bits_left;
        v = (v << take) | ((std::uint32_t(m_cur) >> (m_bits_left - take)) & ((1u << take) - 1));
        m_bits_left -= take;
        n -= take;
    }
    return v;
}

// Big-endian. The two reads stand in separate statements because C++ does not fix the order in
// which the operands of | are evaluated.
std::uint32_t Jbig2Context::ReadU16()
{
    std::uint32_t v = ReadByte();
    return (v << 8) | ReadByte();
}

std::uint32_t Jbig2Context::ReadU32()
{
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = (v << 8) | ReadByte();
    return v;
}

// Drops the unread bits of the current byte first, so n counts from the next whole byte. The test
// compares n with what remains instead of forming m_pos + n, which could overflow. Skipping
// exactly to the end is allowed.
void Jbig2Context::SkipBytes(std::size_t n)
{
    m_bits_left = 0;
    if (n > std::size_t(m_end - m_pos)) ThrowEnd();
    m_pos += n;
}

// The offset counts from m_begin, not from the current position, and may equal the input's size,
// which leaves nothing to read.
void Jbig2Context::SetPosition(std::size_t offset)
{
    m_bits_left = 0;
    if (offset > std::size_t(m_end - m_begin)) ThrowEnd();
    m_pos = m_begin + offset;
}

// The number of significant bits: 0 gives 0, 5 gives 3, 8 gives 4.
int Jbig2BitLength(std::uint64_t v)
{
    int n = 0;
    while (v) {
        ++n;
        v >>= 1;
    }
    return n;
}

// --- MQ decoder -----------------------------------------------------------------------------

namespace {

// One probability state: the LPS estimate qe, the next state after an MPS and after an LPS, and
// whether an LPS also swaps which symbol is the more probable.
struct QeEntry {
    std::uint16_t qe;
    std::uint8_t nmps, nlps, sw;
};

// T.88 Table E.1.
constexpr QeEntry kQe[47] = {
    {0x5601, 1, 1, 1},   {0x3401, 2, 6, 0},   {0x1801, 3, 9, 0},   {0x0AC1, 4, 12, 0},
    {0x0521, 5, 29, 0},  {0x0221, 38, 33, 0}, {0x5601, 7, 6, 1},   {0x5401, 8, 14, 0},
    {0x4801, 9, 14, 0},  {0x3801, 10, 14, 0}, {0x3001, 11, 17, 0}, {0x2401, 12, 18, 0},
    {0x1C01, 13, 20, 0}, {0x1601, 29, 21, 0}, {0x5601, 15, 14, 1}, {0x5401, 16, 14, 0},
    {0x5101, 17, 15, 0}, {0x4801, 18, 16, 0}, {0x3801, 19, 17, 0}, {0x3401, 20, 18, 0},
    {0x3001, 21, 19, 0}, {0x2801, 22, 19, 0}, {0x2401, 23, 20, 0}, {0x2201, 24, 21, 0},
    {0x1C01, 25, 22, 0}, {0x1801, 26, 23, 0}, {0x1601, 27, 24, 0}, {0x1401, 28, 25, 0},
    {0x1201, 29, 26, 0}, {0x1101, 30, 27, 0}, {0x0AC1, 31, 28, 0}, {0x09C1, 32, 29, 0},
    {0x08A1, 33, 30, 0}, {0x0521, 34, 31, 0}, {0x0441, 35, 32, 0}, {0x02A1, 36, 33, 0},
    {0x0221, 37, 34, 0}, {0x0141, 38, 35, 0}, {0x0111, 39, 36, 0}, {0x0085, 40, 37, 0},
    {0x0049, 41, 38, 0}, {0x0025, 42, 39, 0}, {0x0015, 43, 40, 0}, {0x0009, 44, 41, 0},
    {0x0005, 45, 42, 0}, {0x0001, 45, 43, 0}, {0x5601, 46, 46, 0},
};

// Folds the MPS value into the state index (index = state * 2 + MPS), so that a single byte per
// context holds both. The 47 states become 94, and a zeroed context byte means state 0 with MPS 0.
struct StateTable {
    MqDecoder::State s[94];
    constexpr StateTable() : s{}
    {
        for (int i = 0; i < 47; ++i) {
            for (int mps = 0; mps < 2; ++mps) {
                const int cx = (i << 1) | mps;
                s[cx].qe = kQe[i].qe;
                s[cx].nmps = std::uint8_t((kQe[i].nmps << 1) | mps);
                // Where sw is set an LPS flips the MPS bit: index 0 (state 0, MPS 0) goes to state
                // 1 with MPS 1, index 3. After an MPS the bit stays, so index 0 goes to index 2.
                s[cx].nlps = std::uint8_t((kQe[i].nlps << 1) | (kQe[i].sw ? 1 - mps : mps));
            }
        }
    }
};
constexpr StateTable kStateTable;

}  // namespace

// Spelled out entry by entry because an array cannot be initialised from another array. The
// entries are compile-time constants copied from kStateTable.
const MqDecoder::State MqDecoder::kStates[94] = {
#define S(i) kStateTable.s[i]
    S(0),  S(1),  S(2),  S(3),  S(4),  S(5),  S(6),  S(7),  S(8),  S(9),  S(10), S(11),
    S(12), S(13), S(14), S(15), S(16), S(17), S(18), S(19), S(20), S(21), S(22), S(23),
    S(24), S(25), S(26), S(27), S(28), S(29), S(30), S(31), S(32), S(33), S(34), S(35),
    S(36), S(37), S(38), S(39), S(40), S(41), S(42), S(43), S(44), S(45), S(46), S(47),
    S(48), S(49), S(50), S(51), S(52), S(53), S(54), S(55), S(56), S(57), S(58), S(59),
    S(60), S(61), S(62), S(63), S(64), S(65), S(66), S(67), S(68), S(69), S(70), S(71),
    S(72), S(73), S(74), S(75), S(76), S(77), S(78), S(79), S(80), S(81), S(82), S(83),
    S(84), S(85), S(86), S(87), S(88), S(89), S(90), S(91), S(92), S(93),
#undef S
};

void MqDecoder::ByteInSlow()
{
    // After a marker, and past the end of the input, the decoder is fed 1 bits (T.88 E.3.4):
    // arithmetic data need not end with a marker when it is the last data of the stream.
    c += 0xFF00;
    // A fed byte supplies a full eight shifts; fed counts such bytes, which is how callers can
    // tell decoded data from made-up bits.
    ct = 8;
    ++fed;
}

// Primes the code register with the first two bytes. Empty input starts as if a 0xFF byte had been
// read and counts it as fed. The value of last must be set before ByteIn, since MQ data carry a
// stuffed bit after a 0xFF byte.
void MqDecoder::Init(const std::uint8_t* p, const std::uint8_t* e)
{
    pos = p;
    end = e;
    marker = false;
    fed = 0;
    if (pos < end) {
        last = *pos++;
        c = std::uint32_t(last) << 16;
    } else {
        last = 0xFF;
        c = 0xFF0000;
        fed = 1;
    }
    ByteIn();
    // Seven bits are shifted out to line the register up with the interval a, so the count of
    // shifts left until the next byte drops by the same seven.
    c <<= 7;
    ct -= 7;
    a = 0x8000;
}

// Arithmetic data start on a byte boundary. The decoder is bounded by m_data_end, not by m_end as
// SkipBytes is, and advances its own pointer: m_pos stays behind until MqSync.
void Jbig2Context::MqInitDecoder()
{
    AlignByte();
    m_mq.Init(m_pos, m_data_end);
}

// Hands the position back to the bit reader; needed before reading plain bits after arithmetic
// data. The decoder fetches ahead, so this is the end of the bytes fetched, not of the bits used.
void Jbig2Context::MqSync()
{
    m_pos = m_mq.pos;
    m_bits_left = 0;
}

// Resets the generic and refinement contexts only; the integer and symbol ID contexts have their
// own reset in ResetIntDecoders.
void Jbig2Context::ClearContexts()
{
    std::memset(m_gb_cx.data(), 0, m_gb_cx.size());
    std::memset(m_gr_cx.data(), 0, m_gr_cx.size());
}

// Returns the statistics to the initial state but keeps the size that AllocIaid gave the symbol ID
// contexts.
void Jbig2Context::ResetIntDecoders()
{
    std::memset(m_int_cx, 0, sizeof m_int_cx);
    std::fill(m_iaid_cx.begin(), m_iaid_cx.end(), 0);
}

// One context for each prefix of a symbol ID: DecodeSymbolIdArith indexes with a leading 1
// followed by the bits so far, so the largest index is 2^codelen - 1. A length of 0 still gets one
// entry. The upper limit bounds the allocation, which doubles with each bit.
void Jbig2Context::AllocIaid(int codelen)
{
    if (codelen < 0 || codelen > 30) throw Jbig2Error("JBIG2 symbol code length out of range");
    m_iaid_cx.assign(std::size_t(1) << codelen, 0);
}

// Decodes a sign, then a prefix of up to five bits that picks a range, then the offset within it.
// Bits 1, 1 0, 0101 give sign minus, n = 4, offset 4 and value 5, so -9. The result is 64-bit
// because a 32-bit value plus 4436 can exceed 32 bits.
std::int64_t Jbig2Context::DecodeIntegerArith(int id)
{
    if (m_mq.PastData()) throw Jbig2DataEnded();
    std::uint8_t* cx = m_int_cx[id];
    unsigned prev = 1;
    auto bit = [&]() {
        const int d = m_mq.Decode(cx[prev]);
        // The context is a leading 1 followed by the bits decoded so far. From 256 on only the
        // last eight bits are kept, with bit 8 set, so the index stays below 512: 0x1A5 followed
        // by a 1 becomes 0x14B.
        prev =
            prev < 256 ? (prev << 1) | unsigned(d) : (((prev << 1) | unsigned(d)) & 0xFF) | 0x100;
        return d;
    };
    const int s = bit();
    int n;
    std::int64_t offset;
    // Each range begins where the one before ends: 0 to 3, 4 to 19, 20 to 83, 84 to 339, 340 to
    // 4435, then 4436 up.
    if (!bit()) {
        n = 2;
        offset = 0;
    } else if (!bit()) {
        n = 4;
        offset = 4;
    } else if (!bit()) {
        n = 6;
        offset = 20;
    } else if (!bit()) {
        n = 8;
        offset = 84;
    } else if (!bit()) {
        n = 12;
        offset = 340;
    } else {
        n = 32;
        offset = 4436;
    }
    std::int64_t v = 0;
    for (int i = 0; i < n; ++i) v = (v << 1) | bit();
    v += offset;
    // Minus zero is not needed as a number, so it serves as the out-of-band signal. Callers must
    // test for kOOB before using the value.
    if (s && v == 0) return kOOB;
    return s ? -v : v;
}

// Walks a binary tree from node 1 and subtracts the leading 1 at the end. With codelen 3, bits 1,
// 0, 1 take prev through 3, 6 and 13, and 13 - 8 = 5. The contexts must have been allocated for at
// least this codelen; length 0 gives 0 without decoding a bit.
std::uint32_t Jbig2Context::DecodeSymbolIdArith(int codelen)
{
    if (m_mq.PastData()) throw Jbig2DataEnded();
    std::uint32_t prev = 1;
    for (int i = 0; i < codelen; ++i)
        prev = (prev << 1) | std::uint32_t(m_mq.Decode(m_iaid_cx[prev]));
    return prev - (std::uint32_t(1) << codelen);
}

// --- Huffman tables -------------------------------------------------------------------------

void Jbig2BuildHuffmanTable(HuffmanTable& table)
{
    // Lengths are checked before they are used as indexes and shift counts. A custom table can
    // carry prefix lengths up to 255, and ReadTables leaves their rejection to this loop.
    int lenmax = 0;
    for (const HuffmanLine& l : table.lines) {
        if (l.preflen < 0 || l.preflen > 32 || l.rangelen < 0 || l.rangelen > 32)
            throw Jbig2Error("JBIG2 Huffman table line out of range");
        lenmax = std::max(lenmax, l.preflen);
    }
    std::vector<std::uint32_t> lencount(std::size_t(lenmax) + 1, 0);
    for (const HuffmanLine& l : table.lines) ++lencount[std::size_t(l.preflen)];
    // Prefix length 0 marks a line without a code; counting it would push the codes of length 1
    // upwards.
    lencount[0] = 0;

    // Node 0 is the root. It is never anyone's child, so a child index of 0 can mean that there is
    // none.
    table.nodes.assign(1, HuffmanTable::Node{});
    std::uint64_t firstcode = 0;
    for (int curlen = 1; curlen <= lenmax; ++curlen) {
        // Canonical code assignment: codes of one length are consecutive, in line order, and start
        // at twice the end of the shorter ones. Lengths 1, 2, 3, 3 give 0, 10, 110 and 111.
        firstcode = (firstcode + lencount[std::size_t(curlen - 1)]) << 1;
        std::uint64_t curcode = firstcode;
        for (std::size_t i = 0; i < table.lines.size(); ++i) {
            if (table.lines[i].preflen != curlen) continue;
            // Too many short codes: a third line of length 1 would get code 2, which needs two
            // bits.
            if (curcode >> curlen) throw Jbig2Error("JBIG2 Huffman codes do not fit");
            // Insert the code, most significant bit first.
            std::int32_t node = 0;
            for (int b = curlen - 1; b >= 0; --b) {
                if (table.nodes[std::size_t(node)].line >= 0)
                    throw Jbig2Error("JBIG2 Huffman code is a prefix of another");
                const int bit = int((curcode >> b) & 1);
                std::int32_t next = table.nodes[std::size_t(node)].child[bit];
                if (next == 0) {
                    // Nodes are addressed by index because push_back may move the vector's
                    // storage; a reference taken before it would dangle.
                    next = std::int32_t(table.nodes.size());
                    table.nodes.push_back(HuffmanTable::Node{});
                    table.nodes[std::size_t(node)].child[bit] = next;
                }
                node = next;
            }
            HuffmanTable::Node& leaf = table.nodes[std::size_t(node)];
            if (leaf.line >= 0 || leaf.child[0] || leaf.child[1])
                throw Jbig2Error("JBIG2 Huffman code is a prefix of another");
            leaf.line = std::int32_t(i);
            ++curcode;
        }
    }
}

namespace {

// One line of a standard table: prefix length, range length, range low; kind 1 lower range
// line, 2 upper range line, 3 out-of-band line.
struct StdLine {
    int preflen, rangelen;
    std::int32_t rangelow;
    // A kind 1 line has its highest value in rangelow and counts down from it; the others count
    // up.
    int kind;
};

// Line order matters in all these tables, since codes of equal length are handed out in that
// order. Here code 10 with 8 more bits covers 16 to 271, and 111 with 32 bits covers 65808
// upwards.
constexpr StdLine kB1[] = {{1, 4, 0, 0}, {2, 8, 16, 0}, {3, 16, 272, 0}, {3, 32, 65808, 2}};
// The last two lines share length 6: 111110 opens the upper range and 111111 is out-of-band.
constexpr StdLine kB2[] = {{1, 0, 0, 0},  {2, 0, 1, 0},   {3, 0, 2, 0}, {4, 3, 3, 0},
                           {5, 6, 11, 0}, {6, 32, 75, 2}, {6, 0, 0, 3}};
// Negative values start at -256 with 8 range bits; the lower range line takes over at -257 and
// runs downwards.
constexpr StdLine kB3[] = {{8, 8, -256, 0},  {1, 0, 0, 0},   {2, 0, 1, 0},
                           {3, 0, 2, 0},     {4, 3, 3, 0},   {5, 6, 11, 0},
                           {8, 32, -257, 1}, {7, 32, 75, 2}, {6, 0, 0, 3}};
constexpr StdLine kB4[] = {{1, 0, 1, 0}, {2, 0, 2, 0},  {3, 0, 3, 0},
                           {4, 3, 4, 0}, {5, 6, 12, 0}, {5, 32, 76, 2}};
constexpr StdLine kB5[] = {{7, 8, -255, 0}, {1, 0, 1, 0},  {2, 0, 2, 0},     {3, 0, 3, 0},
                           {4, 3, 4, 0},    {5, 6, 12, 0}, {7, 32, -256, 1}, {6, 32, 76, 2}};
constexpr StdLine kB6[] = {{5, 10, -2048, 0}, {4, 9, -1024, 0}, {4, 8, -512, 0}, {4, 7, -256, 0},
                           {5, 6, -128, 0},   {5, 5, -64, 0},   {4, 5, -32, 0},  {2, 7, 0, 0},
                           {3, 7, 128, 0},    {3, 8, 256, 0},   {4, 9, 512, 0},  {4, 10, 1024, 0},
                           {6, 32, -2049, 1}, {6, 32, 2048, 2}};
constexpr StdLine kB7[] = {{4, 9, -1024, 0}, {3, 8, -512, 0},   {4, 7, -256, 0}, {5, 6, -128, 0},
                           {5, 5, -64, 0},   {4, 5, -32, 0},    {4, 5, 0, 0},    {5, 5, 32, 0},
                           {5, 6, 64, 0},    {4, 7, 128, 0},    {3, 8, 256, 0},  {3, 9, 512, 0},
                           {3, 10, 1024, 0}, {5, 32, -1025, 1}, {5, 32, 2048, 2}};
constexpr StdLine kB8[] = {{8, 3, -15, 0}, {9, 1, -7, 0},   {8, 1, -5, 0},   {9, 0, -3, 0},
                           {7, 0, -2, 0},  {4, 0, -1, 0},   {2, 1, 0, 0},    {5, 0, 2, 0},
                           {6, 0, 3, 0},   {3, 4, 4, 0},    {6, 1, 20, 0},   {4, 4, 22, 0},
                           {4, 5, 38, 0},  {5, 6, 70, 0},   {5, 7, 134, 0},  {6, 7, 262, 0},
                           {7, 8, 390, 0}, {6, 10, 646, 0}, {9, 32, -16, 1}, {9, 32, 1670, 2},
                           {2, 0, 0, 3}};
constexpr StdLine kB9[] = {{8, 4, -31, 0},   {9, 2, -15, 0}, {8, 2, -11, 0},   {9, 1, -7, 0},
                           {7, 1, -5, 0},    {4, 1, -3, 0},  {3, 1, -1, 0},    {3, 1, 1, 0},
                           {5, 1, 3, 0},     {6, 1, 5, 0},   {3, 5, 7, 0},     {6, 2, 39, 0},
                           {4, 5, 43, 0},    {4, 6, 75, 0},  {5, 7, 139, 0},   {5, 8, 267, 0},
                           {6, 8, 523, 0},   {7, 9, 779, 0}, {6, 11, 1291, 0}, {9, 32, -32, 1},
                           {9, 32, 3339, 2}, {2, 0, 0, 3}};
constexpr StdLine kB10[] = {{7, 4, -21, 0},   {8, 0, -5, 0},    {7, 0, -4, 0},   {5, 0, -3, 0},
                            {2, 2, -2, 0},    {5, 0, 2, 0},     {6, 0, 3, 0},    {7, 0, 4, 0},
                            {8, 0, 5, 0},     {2, 6, 6, 0},     {5, 5, 70, 0},   {6, 5, 102, 0},
                            {6, 6, 134, 0},   {6, 7, 198, 0},   {6, 8, 326, 0},  {6, 9, 582, 0},
                            {6, 10, 1094, 0}, {7, 11, 2118, 0}, {8, 32, -22, 1}, {8, 32, 4166, 2},
                            {2, 0, 0, 3}};
constexpr StdLine kB11[] = {{1, 0, 1, 0},   {2, 1, 2, 0},  {4, 0, 4, 0},  {4, 1, 5, 0},
                            {5, 1, 7, 0},   {5, 2, 9, 0},  {6, 2, 13, 0}, {7, 2, 17, 0},
                            {7, 3, 21, 0},  {7, 4, 29, 0}, {7, 5, 45, 0}, {7, 6, 77, 0},
                            {7, 32, 141, 2}};
constexpr StdLine kB12[] = {{1, 0, 1, 0},  {2, 0, 2, 0},  {3, 1, 3, 0},  {5, 0, 5, 0},
                            {5, 1, 6, 0},  {6, 1, 8, 0},  {7, 0, 10, 0}, {7, 1, 11, 0},
                            {7, 2, 13, 0}, {7, 3, 17, 0}, {7, 4, 25, 0}, {8, 5, 41, 0},
                            {8, 32, 73, 2}};
constexpr StdLine kB13[] = {{1, 0, 1, 0},   {3, 0, 2, 0},  {4, 0, 3, 0},  {5, 0, 4, 0},
                            {4, 1, 5, 0},   {3, 3, 7, 0},  {6, 1, 15, 0}, {6, 2, 17, 0},
                            {6, 3, 21, 0},  {6, 4, 29, 0}, {6, 5, 45, 0}, {7, 6, 77, 0},
                            {7, 32, 141, 2}};
// No open-ended lines and no range bits: 0 is coded as a single 0 bit, and -2, -1, 1 and 2 as 100,
// 101, 110 and 111. Other values cannot be coded.
constexpr StdLine kB14[] = {{3, 0, -2, 0}, {3, 0, -1, 0}, {1, 0, 0, 0}, {3, 0, 1, 0}, {3, 0, 2, 0}};
constexpr StdLine kB15[] = {{7, 4, -24, 0}, {6, 2, -8, 0}, {5, 1, -4, 0}, {4, 0, -2, 0},
                            {3, 0, -1, 0},  {1, 0, 0, 0},  {3, 0, 1, 0},  {4, 0, 2, 0},
                            {5, 1, 3, 0},   {6, 2, 5, 0},  {7, 4, 9, 0},  {7, 32, -25, 1},
                            {7, 32, 25, 2}};

template <std::size_t N>
HuffmanTable MakeStd(const StdLine (&lines)[N])
{
    HuffmanTable t;
    for (const StdLine& s : lines) {
        HuffmanLine l;
        l.preflen = s.preflen;
        l.rangelen = s.rangelen;
        l.rangelow = s.rangelow;
        // Kind 2 needs no flag: an upper range line decodes like an ordinary one, its 32 range
        // bits making it open-ended.
        l.lower = s.kind == 1;
        l.oob = s.kind == 3;
        t.lines.push_back(l);
    }
    Jbig2BuildHuffmanTable(t);
    return t;
}

// Indexed by table number, so t[1] is B.1; entry 0 is not built.
struct StandardTables {
    HuffmanTable t[16];
    StandardTables()
    {
        t[1] = MakeStd(kB1);
        t[2] = MakeStd(kB2);
        t[3] = MakeStd(kB3);
        t[4] = MakeStd(kB4);
        t[5] = MakeStd(kB5);
        t[6] = MakeStd(kB6);
        t[7] = MakeStd(kB7);
        t[8] = MakeStd(kB8);
        t[9] = MakeStd(kB9);
        t[10] = MakeStd(kB10);
        t[11] = MakeStd(kB11);
        t[12] = MakeStd(kB12);
        t[13] = MakeStd(kB13);
        t[14] = MakeStd(kB14);
        t[15] = MakeStd(kB15);
    }
};

}  // namespace

// n must be 1 to 15; it is not checked here. The tables are built once, on the first call, which
// C++ makes thread-safe for a local static, and the reference stays valid for later use.
const HuffmanTable& Jbig2StandardTable(int n)
{
    static const StandardTables tables;
    return tables.t[n];
}

// Follows the code bit by bit to a leaf, then reads the line's range bits. In table B.1, bits 10
// and 00000101 give 16 + 5 = 21; in B.3 the lower range line with offset 3 gives -257 - 3 = -260.
std::int64_t Jbig2Context::DecodeHuffman(const HuffmanTable& table)
{
    std::int32_t node = 0;
    while (table.nodes[std::size_t(node)].line < 0) {
        const int bit = int(ReadBits(1));
        node = table.nodes[std::size_t(node)].child[bit];
        // Reached when the lengths leave codes unassigned, and at the first bit of a table in
        // which no line has a code.
        if (node == 0) throw Jbig2Error("JBIG2 Huffman code not in table");
    }
    const HuffmanLine& line = table.lines[std::size_t(table.nodes[std::size_t(node)].line)];
    // Must come before the range bits are read: an out-of-band code has none, and reading on would
    // put the input out of step.
    if (line.oob) return kOOB;
    const std::int64_t offset = line.rangelen ? std::int64_t(ReadBits(line.rangelen)) : 0;
    return line.lower ? line.rangelow - offset : line.rangelow + offset;
}

// Reads a custom table: flags, the two bounds, the lines between them, then the lower, upper and
// optional out-of-band lines. The segment receives the table only once it is built, so a failure
// leaves custom_table as it was.
void Jbig2Context::ReadTables(Jbig2Segment& seg)
{
    const std::uint8_t flags = ReadByte();
    const bool htoob = flags & 1;
    // The flags give the widths in bits, less one, of the prefix length and range length fields.
    // Flags 0x42 mean no out-of-band line, 2-bit prefix lengths and 5-bit range lengths.
    const int htps = ((flags >> 1) & 7) + 1;
    const int htrs = ((flags >> 4) & 7) + 1;
    // Held in 64 bits so that htlow - 1 and steps of up to 2^32 beyond the bounds do not overflow.
    const std::int64_t htlow = ReadI32();
    const std::int64_t hthigh = ReadI32();
    if (htlow >= hthigh) throw Jbig2Error("JBIG2 table range is empty");

    auto table = std::make_unique<HuffmanTable>();
    // Each line takes at least two bits of the input, so the input bounds their number.
    std::int64_t cur = htlow;
    while (cur < hthigh) {
        HuffmanLine l;
        l.preflen = int(ReadBits(htps));
        l.rangelen = int(ReadBits(htrs));
        // Checked here, ahead of the table build, because the length is used as a shift count just
        // below and an 8-bit field can hold up to 255.
        if (l.rangelen > 32) throw Jbig2Error("JBIG2 table range length out of range");
        l.rangelow = cur;
        // Lines cover the range without gaps and each moves on by at least one value. The last may
        // reach past hthigh: from 0 to 10 with two range lengths of 3, cur goes 8, 16 and the loop
        // ends.
        cur += std::int64_t(1) << l.rangelen;
        table->lines.push_back(l);
        Spend(1);
    }
    // The open-ended lines store only a prefix length, their range length being fixed at 32. They
    // must be read and appended in this order, which decides both the fields' meaning and the
    // codes among equal lengths.
    HuffmanLine lower;
    lower.preflen = int(ReadBits(htps));
    lower.rangelen = 32;
    lower.rangelow = htlow - 1;
    lower.lower = true;
    table->lines.push_back(lower);
    HuffmanLine upper;
    upper.preflen = int(ReadBits(htps));
    upper.rangelen = 32;
    upper.rangelow = hthigh;
    table->lines.push_back(upper);
    if (htoob) {
        HuffmanLine oob;
        oob.preflen = int(ReadBits(htps));
        // DecodeHuffman answers kOOB for this line before looking at its range, so none is set.
        oob.oob = true;
        table->lines.push_back(oob);
    }
    Jbig2BuildHuffmanTable(*table);
    seg.custom_table = std::move(table);
}

}  // namespace JBIG2
}  // namespace Filters
}  // namespace mvn
