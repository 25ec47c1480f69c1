#pragma once
// Inside the JBIG2 decoder: bitmaps, segments, pages, the entropy decoders and the decoding
// procedures. The whole state of one decode lives in one Jbig2Context; Jbig2Decoder.h keeps one
// process-wide instance of it.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

#include "Filters/JBIG2/Jbig2Decoder.h"

namespace mvn {
namespace Filters {
namespace JBIG2 {

// Raised for data the decoder rejects (invalid values, sizes beyond the limits). The end of the
// input raises std::out_of_range.
class Jbig2Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Raised by the arithmetic integer and symbol ID decoders, and by the pixels of a symbol or a
// refined text instance, once the MQ decoder is past its data (MqDecoder::PastData), and by a
// collective bitmap of symbols whose data ends (or, MMR-coded, stops) before its last row, and
// by the reading of fields and Huffman codes past the end of a segment's data: a text region
// then ends where it stands, and a symbol dictionary exports nothing, as at a symbol ID that
// names no symbol. A segment whose fields it cuts short is passed over.
class Jbig2DataEnded : public std::out_of_range {
public:
    Jbig2DataEnded() : std::out_of_range("JBIG2 coded data ends early") {}
};

// Every bitmap of the decoder: rows top to bottom, packed most significant bit first, 1 = black.
// The bits past the width in the last byte of a row are always 0.
struct Jbig2Bitmap {
    std::vector<std::uint8_t> data;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t stride = 0;     // (width + 7) / 8
    std::uint32_t tail_bits = 0;  // width mod 8

    std::uint8_t* Row(std::uint32_t y) { return data.data() + std::size_t(y) * stride; }
    const std::uint8_t* Row(std::uint32_t y) const { return data.data() + std::size_t(y) * stride; }
    int GetPixel(std::int64_t x, std::int64_t y) const
    {
        if (x < 0 || y < 0 || x >= width || y >= height) return 0;
        return (data[std::size_t(y) * stride + std::size_t(x >> 3)] >> (7 - (x & 7))) & 1;
    }
    void SetPixel(std::uint32_t x, std::uint32_t y, int v)
    {
        std::uint8_t& b = data[std::size_t(y) * stride + (x >> 3)];
        const std::uint8_t m = std::uint8_t(0x80 >> (x & 7));
        b = v ? std::uint8_t(b | m) : std::uint8_t(b & ~m);
    }
    // Fills every pixel with v (0 or 1), keeping the padding bits 0.
    void Fill(int v);
    // Drops the rows from `rows` on.
    void KeepRows(std::uint32_t rows)
    {
        height = rows;
        data.resize(std::size_t(stride) * rows);
    }
    // Mask of the valid bits of a row's last byte.
    std::uint8_t LastByteMask() const
    {
        return tail_bits ? std::uint8_t(0xFF << (8 - tail_bits)) : 0xFF;
    }
};
using BitmapPtr = std::shared_ptr<Jbig2Bitmap>;

// Combination operators.
enum : int { kOpOr = 0, kOpAnd = 1, kOpXor = 2, kOpXnor = 3, kOpReplace = 4 };

// A Huffman table (T.88 Annex B): its lines and the binary tree that decodes them.
struct HuffmanLine {
    int preflen = 0;
    int rangelen = 0;
    std::int64_t rangelow = 0;
    bool lower = false;  // the lower-range line: values below the table's range
    bool oob = false;    // the out-of-band line
};
struct HuffmanTable {
    std::vector<HuffmanLine> lines;
    // Node 0 is the root. A leaf has line >= 0; an inner node has line -1 and children
    // (0 when absent; the root is never a child).
    struct Node {
        std::int32_t child[2] = {0, 0};
        std::int32_t line = -1;
    };
    std::vector<Node> nodes;
};
// Assigns the codes (T.88 B.3) and builds the tree. Throws Jbig2Error for lengths above 32 or
// codes that do not fit.
void Jbig2BuildHuffmanTable(HuffmanTable& table);

// Standard tables B.1 .. B.15 (index 1 .. 15; index 0 is unused), built once.
const HuffmanTable& Jbig2StandardTable(int n);

// The value a decoder returns for out-of-band.
constexpr std::int64_t kOOB = INT64_MIN;

// MQ arithmetic decoder (T.88 Annex E). A context is one byte: state index << 1 | MPS.
struct MqDecoder {
    std::uint32_t c = 0;
    std::uint32_t a = 0;
    int ct = 0;
    bool marker = false;
    std::uint8_t last = 0;
    // Bytes of 1 bits fed in place of data: from a marker on, or past the end of the data.
    std::uint64_t fed = 0;
    // Valid data codes its last decisions in the bytes its encoder flushes, so decoding it
    // reads at most a byte or two of 1 bits past its end. A decoder that has been fed more than
    // this many is decoding beyond the data.
    static constexpr std::uint64_t kFedMargin = 16;
    bool PastData() const { return fed > kFedMargin; }
    // Whether the decoder has been fed 1 bits at all: valid data may take its last decisions
    // so, but a value it decodes then that no valid data gives comes from past the data.
    bool Fed() const { return fed != 0; }
    const std::uint8_t* pos = nullptr;
    const std::uint8_t* end = nullptr;

    struct State {
        std::uint16_t qe;
        std::uint8_t nmps;  // next context byte after an MPS renormalisation
        std::uint8_t nlps;  // next context byte after an LPS (switch applied)
    };
    static const State kStates[94];

    void Init(const std::uint8_t* p, const std::uint8_t* e);
    void ByteInSlow();
    void ByteIn()
    {
        if (!marker && pos < end) [[likely]] {
            const std::uint8_t b = *pos++;
            if (last == 0xFF) {
                if (b > 0x8F) {
                    marker = true;
                    c += 0xFF00;
                    ct = 8;
                    ++fed;
                } else {
                    c += std::uint32_t(b) << 9;
                    ct = 7;
                }
            } else {
                c += std::uint32_t(b) << 8;
                ct = 8;
            }
            last = b;
        } else {
            ByteInSlow();
        }
    }
    int Decode(std::uint8_t& cx)
    {
        const State& s = kStates[cx];
        const std::uint32_t qe = s.qe;
        a -= qe;
        int d;
        if ((c >> 16) < qe) {
            // The lower sub-interval: the LPS, unless the exchange gives it to the MPS.
            if (a < qe) {
                d = cx & 1;
                cx = s.nmps;
            } else {
                d = 1 - (cx & 1);
                cx = s.nlps;
            }
            a = qe;
        } else {
            c -= qe << 16;
            if (a & 0x8000) return cx & 1;
            if (a < qe) {
                d = 1 - (cx & 1);
                cx = s.nlps;
            } else {
                d = cx & 1;
                cx = s.nmps;
            }
        }
        do {
            if (ct == 0) ByteIn();
            a <<= 1;
            c <<= 1;
            --ct;
        } while (!(a & 0x8000));
        return d;
    }
};

// Region segment information (T.88 7.4.1).
struct RegionInfo {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    int op = 0;
};

struct Jbig2Segment {
    std::uint32_t number = 0;
    int type = 0;
    std::uint32_t page = 0;
    bool deferred_non_retain = false;
    std::uint32_t data_length = 0;
    bool unknown_length = false;
    std::uint32_t unknown_length_rows = 0;  // row count found for an unknown-length region
    bool row_count_found = false;           // its end marker and row count are in the input
    std::size_t data_start = 0;
    RegionInfo region;
    std::unique_ptr<Jbig2Bitmap> kept_region;  // result of an intermediate region
    std::vector<BitmapPtr> patterns;           // pattern dictionary
    std::vector<BitmapPtr> symbols;            // exported symbols of a symbol dictionary
    bool contexts_retained = false;
    std::vector<std::uint8_t> retained_gb, retained_gr;
    std::vector<std::uint32_t> referred;
    // Resolved references (indices into the segment table).
    std::vector<std::size_t> ref_dicts;
    std::vector<std::size_t> ref_tables;
    std::int64_t ref_region = -1;
    std::int64_t ref_pattern = -1;
    std::unique_ptr<HuffmanTable> custom_table;

    // An unknown-length generic region whose input ends before its row count, its own height
    // left open as well (0xFFFFFFFF): it has as many rows as its data codes.
    bool OpenHeight() const
    {
        return unknown_length && !row_count_found && region.height == 0xFFFFFFFF;
    }
};

struct Jbig2PageRecord {
    std::unique_ptr<Jbig2Bitmap> bitmap;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t x_resolution = 0;
    std::uint32_t y_resolution = 0;
    int default_op = 0;
    std::uint32_t max_stripe = 0;
    bool aux_buffers = false;
    bool op_overridden = false;
    bool lossless = false;
    bool refinements = false;
    int default_pixel = 0;
    bool striped = false;
};

// Parameters of generic region decoding (T.88 6.2).
struct GenericParams {
    bool mmr = false;
    int gb_template = 0;
    bool tpgdon = false;
    const Jbig2Bitmap* skip = nullptr;
    int at[8] = {0, 0, 0, 0, 0, 0, 0, 0};  // x1, y1, x2, y2, ...
    // A symbol's bitmap: its rows stop, raising Jbig2DataEnded, once the MQ decoder is past
    // its data or the MMR data ends (a region's arithmetic rows go on over the 1 bits fed; its
    // MMR rows stop, the rows decoded standing).
    bool ends_with_data = false;
    // The target's height is open: it starts with no rows and takes rows as they are decoded,
    // up to the row in which the data ends (the MMR codes stop, or the MQ decoder is first fed
    // 1 bits).
    bool open_height = false;
};

// Parameters of generic refinement region decoding (T.88 6.3).
struct RefinementParams {
    int gr_template = 0;
    const Jbig2Bitmap* reference = nullptr;
    std::int64_t dx = 0;
    std::int64_t dy = 0;
    bool tpgron = false;
    std::int8_t at[4] = {0, 0, 0, 0};
    // A refined symbol or text instance: as GenericParams::ends_with_data.
    bool ends_with_data = false;
};

// Parameters of text region decoding (T.88 6.4).
struct TextParams {
    bool huffman = false;
    bool refine = false;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t num_instances = 0;
    int log_strips = 0;
    int strips = 1;
    const std::vector<const Jbig2Bitmap*>* symbols = nullptr;
    int symcodelen = 0;
    const HuffmanTable* symbol_codes = nullptr;  // Huffman symbol ID codes
    int default_pixel = 0;
    int op = 0;
    bool transposed = false;
    int refcorner = 0;
    int ds_offset = 0;
    const HuffmanTable* fs = nullptr;
    const HuffmanTable* ds = nullptr;
    const HuffmanTable* dt = nullptr;
    const HuffmanTable* rdw = nullptr;
    const HuffmanTable* rdh = nullptr;
    const HuffmanTable* rdx = nullptr;
    const HuffmanTable* rdy = nullptr;
    const HuffmanTable* rsize = nullptr;
    int r_template = 0;
    std::int8_t r_at[4] = {0, 0, 0, 0};
    bool aggregate = false;  // drawing an aggregate symbol of a symbol dictionary
};

// The arithmetic integer decoders (T.88 A.2).
enum IntDecoderId {
    kIADH,
    kIADW,
    kIAEX,
    kIAAI,
    kIADT,
    kIAFS,
    kIADS,
    kIAIT,
    kIARI,
    kIARDW,
    kIARDH,
    kIARDX,
    kIARDY,
    kIntDecoderCount
};

class Jbig2Context {
public:
    Jbig2Context();

    // Decoder interface (Jbig2Decoder.h).
    void SetInput(const std::uint8_t* data, std::size_t length);
    bool CheckFileHeader(Jbig2DecodeRecord& record);
    int DecodeNextPage(Jbig2DecodeRecord& record);

    // --- Input and bit reader -------------------------------------------------------------
    // Fields and Huffman codes are read within the data of the segment being decoded: past
    // its end (its data length's, or the input's) they raise Jbig2DataEnded.
    std::uint8_t ReadByte()
    {
        if (m_pos >= m_data_end) [[unlikely]]
            throw Jbig2DataEnded();
        return *m_pos++;
    }
    std::uint32_t ReadBits(int n);
    std::uint32_t ReadU16();
    std::uint32_t ReadU32();
    std::int32_t ReadI32() { return static_cast<std::int32_t>(ReadU32()); }
    void AlignByte() { m_bits_left = 0; }
    void SkipBytes(std::size_t n);
    void SetPosition(std::size_t offset);
    std::size_t Position() const { return std::size_t(m_pos - m_begin); }
    [[noreturn]] static void ThrowEnd();

    // --- Arithmetic decoding --------------------------------------------------------------
    void MqInitDecoder();
    // After arithmetic decoding: the input continues where the MQ decoder stopped reading.
    void MqSync();
    int MqDecode(std::uint8_t& cx) { return m_mq.Decode(cx); }
    void ClearContexts();
    void ResetIntDecoders();
    // Returns kOOB for out-of-band. An integer or a symbol ID asked for once the MQ decoder is
    // past its data raises Jbig2DataEnded: the counts of instances, symbols and export runs
    // that a region or a dictionary announces end with its data, not with the decoder's work
    // limit.
    std::int64_t DecodeIntegerArith(int id);
    std::uint32_t DecodeSymbolIdArith(int codelen);
    void AllocIaid(int codelen);

    // --- Huffman decoding -----------------------------------------------------------------
    std::int64_t DecodeHuffman(const HuffmanTable& table);
    void ReadTables(Jbig2Segment& seg);

    // --- Bitmaps and limits ---------------------------------------------------------------
    std::unique_ptr<Jbig2Bitmap> AllocBitmap(std::int64_t width, std::int64_t height,
                                             int default_pixel = 0);
    void Spend(std::uint64_t units);
    // Adds white rows to a bitmap of open height (as many as it has, at least 64) within the
    // bitmap limit, spending their memory; returns how many.
    std::uint32_t GrowRows(Jbig2Bitmap& bm);

    // --- Segments and pages ---------------------------------------------------------------
    bool ReadSegmentHeader(Jbig2Segment& seg);
    void ReadSegmentHeaders(Jbig2DecodeRecord& record);
    void ResolveReferences();
    void ReadPageInfo(const Jbig2Segment& seg);
    RegionInfo ReadRegionInfo();
    void ComposeRegion(const Jbig2Segment& seg, const Jbig2Bitmap& region);
    Jbig2PageRecord* FindPage(std::uint32_t number);
    bool ReturnPage(std::uint32_t number, Jbig2DecodeRecord& record);
    void DecodeRegionSegment(Jbig2Segment& seg);

    // --- Generic and refinement regions -----------------------------------------------------
    void ReadGenericRegion(const Jbig2Segment& seg, Jbig2Bitmap& region);
    void DecodeGenericRegion(Jbig2Bitmap& target, const GenericParams& params);
    // MMR data reads up to the end of its segment's data. Returns false when the data ends
    // before the bitmap's last row (without an end-of-block code) or is damaged there (bits
    // that are no code): the pixels decoded stand (the rows before, and the start of the row
    // it stops in), the rest stay white, and the input is at the end of the data. With
    // `open_height` the target takes the rows decoded, the row it stops in among them when
    // its codes reach into it.
    bool MmrDecodeBitmap(Jbig2Bitmap& target, bool open_height = false);
    void ReadRefinementRegion(Jbig2Bitmap& region, const Jbig2Bitmap& reference);
    void DecodeRefinementRegion(const RefinementParams& params, Jbig2Bitmap& target);

    // --- Symbol dictionaries and text regions ---------------------------------------------
    void ReadSymbolDictionary(Jbig2Segment& seg);
    void ReadTextRegion(const Jbig2Segment& seg, Jbig2Bitmap& region);
    void DecodeTextRegion(const TextParams& params, Jbig2Bitmap& target);

    // --- Pattern dictionaries and halftone regions ----------------------------------------
    void ReadPatternDictionary(Jbig2Segment& seg);
    void ReadHalftoneRegion(const Jbig2Segment& seg, Jbig2Bitmap& region);

    // State (public for the procedures split over several sources and for tests).
    const std::uint8_t* m_begin = nullptr;
    const std::uint8_t* m_pos = nullptr;
    const std::uint8_t* m_end = nullptr;
    // The end of the data of the segment being decoded (at most m_end; m_end while the headers
    // are read): arithmetic data is read up to it and fed 1 bits after it, MMR data stops at it
    // and fields and Huffman codes end at it, so a region or a dictionary whose data ends early
    // does not decode the segments after it.
    const std::uint8_t* m_data_end = nullptr;
    std::uint8_t m_cur = 0;
    int m_bits_left = 0;

    MqDecoder m_mq;
    std::vector<std::uint8_t> m_gb_cx;  // generic region contexts
    std::vector<std::uint8_t> m_gr_cx;  // refinement contexts
    std::uint8_t m_int_cx[kIntDecoderCount][512];
    std::vector<std::uint8_t> m_iaid_cx;

    std::vector<std::unique_ptr<Jbig2Segment>> m_segments;
    std::vector<std::unique_ptr<Jbig2PageRecord>> m_pages;  // entry 0 unused
    std::size_t m_next_segment = 0;
    bool m_random_access = false;

    Jbig2Limits m_limits;
    std::uint64_t m_spent = 0;

private:
    void DecodeGenericMmr(Jbig2Bitmap& target);
    template <int T, bool NOMINAL>
    void DecodeGenericArith(Jbig2Bitmap& target, const GenericParams& params);
    void DecodeSymbolBitmaps(struct SymbolDictParams& p, std::vector<BitmapPtr>& new_symbols);
    void FindUnknownLength(Jbig2Segment& seg);
};

// Combines `src` into `dst` with its top left corner at (x, y); pixels outside `dst` are dropped.
void Jbig2CombineBitmap(Jbig2Bitmap& dst, const Jbig2Bitmap& src, std::int64_t x, std::int64_t y,
                        int op);
// The bit length of v: 0 for 0, else floor(log2(v)) + 1.
int Jbig2BitLength(std::uint64_t v);

}  // namespace JBIG2
}  // namespace Filters
}  // namespace mvn
