// Symbol dictionaries (T.88 7.4.2 and 6.5) and text regions (T.88 7.4.3 and 6.4).

#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "Common/Limits.h"
#include "Filters/JBIG2/Jbig2Internal.h"

namespace mvn {
namespace Filters {
namespace JBIG2 {

namespace {

// A symbol ID that names no symbol: the dictionary or region ends where it stands.
struct NoSuchSymbol {};

// The values are the raw two-bit field that ReadTextRegion stores in refcorner, so they must keep
// these numbers.
enum RefCorner { kBottomLeft = 0, kTopLeft = 1, kBottomRight = 2, kTopRight = 3 };

// Picks the custom tables of a segment's referred tables segments one after the other.
class CustomTables {
public:
    CustomTables(const Jbig2Context& ctx, const Jbig2Segment& seg) : m_ctx(ctx), m_seg(seg) {}
    // Each call moves one table on, so the fields that ask for a custom table must be selected in
    // the order their tables are referred to. If only the first and third field are custom, they
    // get the first and second referred table. The table stays owned by its segment.
    const HuffmanTable* Next()
    {
        if (m_next >= m_seg.ref_tables.size())
            throw Jbig2Error("JBIG2 segment lacks a referred tables segment");
        const Jbig2Segment& t = *m_ctx.m_segments[m_seg.ref_tables[m_next++]];
        if (!t.custom_table) throw Jbig2Error("JBIG2 referred tables segment holds no table");
        return t.custom_table.get();
    }

private:
    const Jbig2Context& m_ctx;
    const Jbig2Segment& m_seg;
    std::size_t m_next = 0;
};

// Selects a table for a field: `standard[value]` names a standard table (0: not defined, the
// field's first standard table is used), `custom_value` takes the next custom table.
const HuffmanTable* SelectTable(int value, int custom_value, std::initializer_list<int> standard,
                                CustomTables& custom)
{
    // The custom value has to be tested first: it may lie past the end of `standard`, where it
    // would otherwise fall back to the first standard table.
    if (value == custom_value) return custom.Next();
    const int* s = standard.begin();
    const int n = int(standard.size());
    // With {4, 5}, value 0 gives table 4 and value 1 table 5, while value 2 lies past the list and
    // falls back to table 4. The bound is tested before s[value] is read.
    return &Jbig2StandardTable(value < n && s[value] ? s[value] : s[0]);
}

}  // namespace

// Carries the header values and the growing symbol list from ReadSymbolDictionary to
// DecodeSymbolBitmaps. The four table pointers are set for Huffman coding only and stay null for
// arithmetic coding.
struct SymbolDictParams {
    bool huffman = false;
    bool refagg = false;
    int sd_template = 0;
    int r_template = 0;
    std::int8_t at[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    std::int8_t r_at[4] = {0, 0, 0, 0};
    std::uint32_t num_new = 0;
    int symcodelen = 0;
    const HuffmanTable* dh = nullptr;
    const HuffmanTable* dw = nullptr;
    const HuffmanTable* bmsize = nullptr;
    const HuffmanTable* agginst = nullptr;
    // The index in this list is the symbol ID. The pointers are borrowed: the bitmaps belong to
    // the `input` and `new_symbols` lists of ReadSymbolDictionary, which must live as long as the
    // decoding.
    std::vector<const Jbig2Bitmap*> all;  // input symbols, then the new ones so far
};

// --- Symbol dictionaries --------------------------------------------------------------------

void Jbig2Context::ReadSymbolDictionary(Jbig2Segment& seg)
{
    // The header is read strictly in stream order, and the presence of later fields depends on
    // these flags. Entropy decoding starts at the position the header leaves, so no field may be
    // read later or skipped.
    const std::uint32_t flags = ReadU16();
    SymbolDictParams p;
    p.huffman = flags & 1;
    p.refagg = flags & 2;
    const int huff_dh = (flags >> 2) & 3;
    const int huff_dw = (flags >> 4) & 3;
    const int huff_bmsize = (flags >> 6) & 1;
    const int huff_agginst = (flags >> 7) & 1;
    const bool ctx_used = flags & 0x100;
    const bool ctx_retained = flags & 0x200;
    p.sd_template = (flags >> 10) & 3;
    p.r_template = (flags >> 12) & 1;
    if (!p.huffman) {
        // Template 0 has four adaptive pixels, the other templates one, each stored as a signed x
        // and y byte. Huffman dictionaries carry none of these bytes.
        const int n = p.sd_template == 0 ? 8 : 2;
        for (int i = 0; i < n; ++i) p.at[i] = static_cast<std::int8_t>(ReadByte());
    }
    if (p.refagg && p.r_template == 0) {
        for (int i = 0; i < 4; ++i) p.r_at[i] = static_cast<std::int8_t>(ReadByte());
    }
    // SDNUMEXSYMS: the export flags below decide which symbols the dictionary keeps.
    ReadU32();
    p.num_new = ReadU32();

    // Input symbols: the exported symbols of the referred dictionaries, in reference order.
    std::vector<BitmapPtr> input;
    // The order of this list fixes the symbol IDs. The copied handles hold the input bitmaps while
    // p.all points at them.
    for (std::size_t d : seg.ref_dicts) {
        const auto& syms = m_segments[d]->symbols;
        input.insert(input.end(), syms.begin(), syms.end());
    }
    // The sum is made in 64 bits: in 32 bits, 2 input symbols and 0xFFFFFFFF new ones would wrap
    // to 1 and pass the limit.
    const std::uint64_t total = std::uint64_t(input.size()) + p.num_new;
    if (total > Limits::kMaxJbig2Symbols) throw Jbig2Error("JBIG2 symbol dictionary too large");
    Spend(input.size());

    // Contexts: those retained by the last referred dictionary that kept them, when asked.
    bool restored = false;
    if (ctx_used) {
        for (auto it = seg.ref_dicts.rbegin(); it != seg.ref_dicts.rend(); ++it) {
            const Jbig2Segment& d = *m_segments[*it];
            if (d.contexts_retained) {
                // The copy takes its length from the live arrays, which fits because retained
                // contexts are whole copies of those same arrays, made at the end of this method.
                std::memcpy(m_gb_cx.data(), d.retained_gb.data(), m_gb_cx.size());
                std::memcpy(m_gr_cx.data(), d.retained_gr.data(), m_gr_cx.size());
                restored = true;
                break;
            }
        }
    }
    // This also covers a dictionary that asks for retained contexts when none of its referred
    // dictionaries kept any: it starts from cleared ones.
    if (!restored) ClearContexts();

    ResetIntDecoders();
    // The ID width counts the new symbols too, although they are not decoded yet, so it stays the
    // same through the whole dictionary. For 5 symbols the highest ID is 4, which takes 3 bits.
    // The test for 0 or 1 also keeps total - 1 from wrapping.
    p.symcodelen = total <= 1 ? 0 : Jbig2BitLength(total - 1);
    AllocIaid(p.symcodelen);
    if (p.huffman) {
        CustomTables custom(*this, seg);
        // The order of these four calls decides which custom table goes to which field, so they
        // must not be rearranged.
        p.dh = SelectTable(huff_dh, 3, {4, 5}, custom);
        p.dw = SelectTable(huff_dw, 3, {2, 3}, custom);
        p.bmsize = SelectTable(huff_bmsize, 1, {1}, custom);
        p.agginst = SelectTable(huff_agginst, 1, {1}, custom);
    } else {
        MqInitDecoder();
    }

    p.all.reserve(std::size_t(total));
    for (const BitmapPtr& b : input) p.all.push_back(b.get());
    std::vector<BitmapPtr> new_symbols;
    // Export flags: runs alternate between not exported and exported.
    std::vector<BitmapPtr> exported;
    try {
        // The export runs follow the symbols in the same coded data, so the symbols must be
        // decoded completely first, and the runs go on with the decoder state they leave.
        DecodeSymbolBitmaps(p, new_symbols);
        std::uint64_t index = 0;
        bool flag = false;
        while (index < total) {
            // With 5 symbols, runs of 2 and 3 skip IDs 0 and 1 and export 2 to 4. To export from
            // ID 0 on, the data begins with a run of 0, which only flips the flag.
            const std::int64_t run =
                p.huffman ? DecodeHuffman(Jbig2StandardTable(1)) : DecodeIntegerArith(kIAEX);
            // Comparing with total - index, rather than adding the run to index, keeps a huge run
            // from overflowing. It also guarantees that the loop ends exactly at total and that
            // the indexes below stay in range.
            if (run == kOOB || run < 0 || std::uint64_t(run) > total - index)
                throw Jbig2Error("JBIG2 symbol export run out of range");
            if (flag) {
                // Each exported symbol costs the dictionary a handle (counted in bits).
                Spend(std::uint64_t(run) * 8 * sizeof(BitmapPtr));
                for (std::uint64_t i = index; i < index + std::uint64_t(run); ++i)
                    exported.push_back(i < input.size()
                                           ? input[std::size_t(i)]
                                           : new_symbols[std::size_t(i - input.size())]);
            }
            index += std::uint64_t(run);
            flag = !flag;
            // A run of 0 does not advance index, so each pass is charged on its own, whatever its
            // length.
            Spend(1);
        }
    } catch (const NoSuchSymbol&) {
        // The dictionary stops where it stands and exports nothing.
        seg.symbols.clear();
        // Leaving here also skips the retaining of contexts below, so a later dictionary that
        // looks for retained ones passes over this segment.
        return;
    } catch (const Jbig2DataEnded&) {
        // So does a dictionary whose arithmetic data ends before its symbols or export runs do.
        seg.symbols.clear();
        return;
    } catch (const Jbig2Error&) {
        // And one that rejects a value decoded from the 1 bits fed past its data (a height, a
        // width, a symbol count or an export run no valid data gives).
        if (p.huffman || !m_mq.Fed()) throw;
        seg.symbols.clear();
        return;
    }
    // The runs were collected in a local list, so the segment receives its symbols only after
    // every run has proved valid.
    seg.symbols = std::move(exported);

    if (ctx_retained) {
        // The contexts are saved after decoding, so they hold the statistics adapted by this
        // dictionary. They are copied and not moved, because the decoder goes on using its own
        // arrays.
        Spend(std::uint64_t(m_gb_cx.size() + m_gr_cx.size()) * 8);
        seg.contexts_retained = true;
        seg.retained_gb = m_gb_cx;
        seg.retained_gr = m_gr_cx;
    }
}

// Decodes p.num_new symbols in height classes. The height adds up over the classes, while the
// width restarts at 0 in each: width deltas 5, 3 and -1 give widths 5, 8 and 7. A symbol is coded
// on its own, as a generic bitmap or as a refinement or aggregate of earlier symbols, or, with
// Huffman coding and no refinement, cut from one bitmap shared by its class. Each finished symbol
// goes to new_symbols, which owns it, and to p.all, where later symbols find it by ID.
void Jbig2Context::DecodeSymbolBitmaps(SymbolDictParams& p, std::vector<BitmapPtr>& new_symbols)
{
    // `id` matters only for arithmetic coding and `table` only for Huffman coding, so the null
    // tables of an arithmetic dictionary are never dereferenced.
    auto decode_int = [&](int id, const HuffmanTable* table) {
        return p.huffman ? DecodeHuffman(*table) : DecodeIntegerArith(id);
    };
    std::uint32_t decoded = 0;
    std::int64_t hcheight = 0;
    std::vector<std::int64_t> widths;  // Huffman collective bitmaps: widths of the class
    while (decoded < p.num_new) {
        const std::int64_t hcdh = decode_int(kIADH, p.dh);
        if (hcdh == kOOB) throw Jbig2Error("JBIG2 height class delta is out-of-band");
        // Deltas may be negative, so the sum is checked at every class and not just once at the
        // end.
        hcheight += hcdh;
        if (hcheight < 0 || hcheight > 0x7FFFFFFF)
            throw Jbig2Error("JBIG2 height class out of range");
        Spend(1);
        std::int64_t symwidth = 0;
        std::int64_t totwidth = 0;
        // Position in new_symbols of the class's first symbol, used below to pair the symbols with
        // `widths`, which restarts with each class.
        const std::uint32_t first = decoded;
        widths.clear();
        for (;;) {
            // The out-of-band value that closes a class is read even after the last announced
            // symbol, because the collective bitmap's size or the export runs come after it. Any
            // further width at that point is an error.
            const std::int64_t dw = decode_int(kIADW, p.dw);
            if (dw == kOOB) break;
            if (decoded >= p.num_new)
                throw Jbig2Error("JBIG2 symbol dictionary has more symbols than announced");
            symwidth += dw;
            // Sums the widths themselves, not the deltas, to give the collective bitmap's width:
            // 5, 8 and 7 make 20.
            totwidth += symwidth;
            if (symwidth < 0 || symwidth > 0x7FFFFFFF || totwidth > 0x7FFFFFFF)
                throw Jbig2Error("JBIG2 symbol width out of range");
            Spend(1);
            if (!p.huffman || p.refagg) {
                std::unique_ptr<Jbig2Bitmap> bm = AllocBitmap(symwidth, hcheight, 0);
                if (!p.refagg) {
                    GenericParams g;
                    g.gb_template = p.sd_template;
                    for (int i = 0; i < 8; ++i) g.at[i] = p.at[i];
                    g.ends_with_data = true;
                    DecodeGenericRegion(*bm, g);
                } else {
                    const std::int64_t ninst = decode_int(kIAAI, p.agginst);
                    // The count chooses the coding: several instances are drawn as a small text
                    // region, while a single one has a shorter form without strips or positions.
                    if (ninst == kOOB || ninst < 1 || ninst > 0xFFFFFFFF)
                        throw Jbig2Error("JBIG2 aggregate instance count out of range");
                    if (ninst > 1) {
                        TextParams t;
                        t.huffman = p.huffman;
                        t.refine = true;
                        t.width = bm->width;
                        t.height = bm->height;
                        t.num_instances = std::uint32_t(ninst);
                        // The symbol being built is not in p.all yet, so an aggregate can draw
                        // only symbols finished before it.
                        t.symbols = &p.all;
                        t.symcodelen = p.symcodelen;
                        t.op = kOpOr;
                        t.refcorner = kTopLeft;
                        // An aggregate has no header of its own, so its tables are fixed.
                        // DecodeTextRegion uses them only for Huffman coding.
                        t.fs = &Jbig2StandardTable(6);
                        t.ds = &Jbig2StandardTable(8);
                        t.dt = &Jbig2StandardTable(11);
                        t.rdw = t.rdh = t.rdx = t.rdy = &Jbig2StandardTable(15);
                        t.rsize = &Jbig2StandardTable(1);
                        t.r_template = p.r_template;
                        std::memcpy(t.r_at, p.r_at, sizeof t.r_at);
                        // Makes an unknown ID throw NoSuchSymbol, which ends the whole dictionary.
                        // Otherwise the call would return normally and a half-drawn symbol would
                        // be kept.
                        t.aggregate = true;
                        DecodeTextRegion(t, *bm);
                    } else {
                        // One instance: a refinement of an earlier symbol.
                        std::uint32_t id;
                        std::int64_t rdx, rdy;
                        std::size_t rsize_end = 0;
                        if (p.huffman) {
                            id = ReadBits(p.symcodelen);
                            rdx = DecodeHuffman(Jbig2StandardTable(15));
                            rdy = DecodeHuffman(Jbig2StandardTable(15));
                            const std::int64_t bmsize = DecodeHuffman(Jbig2StandardTable(1));
                            AlignByte();
                            // Even in a Huffman dictionary the refinement's pixels are arithmetic
                            // coded, from the next byte boundary on. The end is therefore noted
                            // after aligning and before the arithmetic decoder starts, with a
                            // negative size taken as 0.
                            rsize_end = Position() + std::size_t(std::max<std::int64_t>(bmsize, 0));
                            MqInitDecoder();
                        } else {
                            id = DecodeSymbolIdArith(p.symcodelen);
                            rdx = DecodeIntegerArith(kIARDX);
                            rdy = DecodeIntegerArith(kIARDY);
                        }
                        if (rdx == kOOB || rdy == kOOB)
                            throw Jbig2Error("JBIG2 refinement offset is out-of-band");
                        // The ID width covers symbols still to come, so an ID can be readable and
                        // yet too early: with 8 symbols in total and 5 present, ID 6 fails here.
                        if (id >= p.all.size()) throw NoSuchSymbol{};
                        RefinementParams r;
                        r.gr_template = p.r_template;
                        r.reference = p.all[id];
                        r.dx = rdx;
                        r.dy = rdy;
                        std::memcpy(r.at, p.r_at, sizeof r.at);
                        r.ends_with_data = true;
                        DecodeRefinementRegion(r, *bm);
                        if (p.huffman) {
                            MqSync();
                            // Huffman reading resumes at the declared end if the arithmetic
                            // decoder stopped short of it. If it went further, the position is not
                            // moved back.
                            if (Position() < rsize_end) SetPosition(rsize_end);
                        }
                    }
                }
                // The raw pointer has to be taken before the move empties bm. It stays valid,
                // because the move passes on ownership and not the bitmap.
                p.all.push_back(bm.get());
                new_symbols.push_back(std::move(bm));
            } else {
                widths.push_back(symwidth);
                // An empty place keeps new_symbols in step with `decoded` until the class's
                // collective bitmap has been read and cut.
                new_symbols.push_back(nullptr);
            }
            ++decoded;
        }
        if (p.huffman && !p.refagg) {
            // The class's symbols as one collective bitmap, cut from left to right.
            const std::int64_t bmsize = DecodeHuffman(*p.bmsize);
            // A size of 0 is valid and means uncompressed rows. Any other size is the byte length
            // of MMR data.
            if (bmsize == kOOB || bmsize < 0)
                throw Jbig2Error("JBIG2 collective bitmap size out of range");
            AlignByte();
            std::unique_ptr<Jbig2Bitmap> coll = AllocBitmap(totwidth, hcheight, 0);
            if (bmsize == 0) {
                // Rows beyond the dictionary's data end it, as MMR data cut short does.
                const std::size_t row_bytes = coll->stride;
                // The position is compared first, since a negative difference would turn into a
                // huge unsigned size. The row product is made in 64 bits for the same reason.
                if (m_pos > m_data_end ||
                    std::uint64_t(row_bytes) * coll->height > std::uint64_t(m_data_end - m_pos))
                    throw Jbig2DataEnded();
                const std::uint8_t mask = coll->LastByteMask();
                // Rows of zero bytes are skipped, because row_bytes - 1 would wrap in the masking
                // below.
                for (std::uint32_t y = 0; y < coll->height && row_bytes; ++y) {
                    std::memcpy(coll->Row(y), m_pos, row_bytes);
                    m_pos += row_bytes;
                    coll->Row(y)[row_bytes - 1] &= mask;
                }
            } else {
                const std::size_t start = Position();
                // Data that ends inside it ends the dictionary, as inside a symbol's pixels.
                if (!MmrDecodeBitmap(*coll)) throw Jbig2DataEnded();
                // Reading goes on after the declared size, wherever the MMR decoder stopped.
                SetPosition(start + std::size_t(bmsize));
            }
            std::int64_t x = 0;
            for (std::uint32_t i = first; i < decoded; ++i) {
                const std::int64_t w = widths[i - first];
                std::unique_ptr<Jbig2Bitmap> bm = AllocBitmap(w, hcheight, 0);
                // The shift by -x brings the symbol's first column to column 0. Widths 5, 8 and 7
                // are cut at x = 0, 5 and 13.
                Jbig2CombineBitmap(*bm, *coll, -x, 0, kOpReplace);
                x += w;
                p.all.push_back(bm.get());
                new_symbols[i] = std::move(bm);
            }
        }
    }
}

// --- Text regions ---------------------------------------------------------------------------

void Jbig2Context::ReadTextRegion(const Jbig2Segment& seg, Jbig2Bitmap& region)
{
    // The fields are read in stream order into TextParams; then come the symbol list and, for
    // Huffman coding, the tables. DecodeTextRegion does the drawing.
    const std::uint32_t flags = ReadU16();
    TextParams t;
    t.huffman = flags & 1;
    t.refine = flags & 2;
    t.log_strips = (flags >> 2) & 3;
    t.strips = 1 << t.log_strips;
    t.refcorner = (flags >> 4) & 3;
    t.transposed = flags & 0x40;
    t.op = (flags >> 7) & 3;
    t.default_pixel = (flags >> 9) & 1;
    const int dsoffset = (flags >> 10) & 0x1F;
    // The offset is a five-bit two's complement number: 15 stays 15, 16 becomes -16 and 31 becomes
    // -1.
    t.ds_offset = dsoffset >= 16 ? dsoffset - 32 : dsoffset;
    t.r_template = (flags >> 15) & 1;
    std::uint32_t hflags = 0;
    if (t.huffman) hflags = ReadU16();
    if (t.refine && t.r_template == 0) {
        for (int i = 0; i < 4; ++i) t.r_at[i] = static_cast<std::int8_t>(ReadByte());
    }
    t.num_instances = ReadU32();
    t.width = region.width;
    t.height = region.height;

    std::vector<const Jbig2Bitmap*> symbols;
    // Symbol IDs run on across the dictionaries: if the first exports 3 symbols, the second starts
    // at ID 3.
    for (std::size_t d : seg.ref_dicts) {
        for (const BitmapPtr& b : m_segments[d]->symbols) symbols.push_back(b.get());
    }
    if (symbols.size() > Limits::kMaxJbig2Symbols)
        throw Jbig2Error("JBIG2 text region refers to too many symbols");
    Spend(symbols.size());
    t.symbols = &symbols;
    t.symcodelen = symbols.size() <= 1 ? 0 : Jbig2BitLength(symbols.size() - 1);
    if (symbols.empty()) {
        // Its first instance would name no symbol and end it (its dictionaries exported
        // nothing, being cut short): it draws nothing. Huffman codes could not even be read, the
        // symbol ID codes being as many as the symbols they were made for.
        if (t.default_pixel) region.Fill(1);
        return;
    }

    // Declared outside the Huffman block because t.symbol_codes points at it until
    // DecodeTextRegion returns.
    HuffmanTable symbol_codes;
    if (t.huffman) {
        CustomTables custom(*this, seg);
        // As in the symbol dictionary, the order of these calls hands out the custom tables and
        // must stay as it is.
        t.fs = SelectTable(hflags & 3, 3, {6, 7}, custom);
        t.ds = SelectTable((hflags >> 2) & 3, 3, {8, 9, 10}, custom);
        t.dt = SelectTable((hflags >> 4) & 3, 3, {11, 12, 13}, custom);
        t.rdw = SelectTable((hflags >> 6) & 3, 3, {14, 15}, custom);
        t.rdh = SelectTable((hflags >> 8) & 3, 3, {14, 15}, custom);
        t.rdx = SelectTable((hflags >> 10) & 3, 3, {14, 15}, custom);
        t.rdy = SelectTable((hflags >> 12) & 3, 3, {14, 15}, custom);
        t.rsize = SelectTable((hflags >> 14) & 1, 1, {1}, custom);

        // Symbol ID codes: the lengths of 35 run codes, then the symbols' code lengths.
        HuffmanTable runcodes;
        for (int i = 0; i < 35; ++i) {
            HuffmanLine l;
            l.preflen = int(ReadBits(4));
            l.rangelow = i;
            runcodes.lines.push_back(l);
        }
        Jbig2BuildHuffmanTable(runcodes);
        std::vector<int> lens(symbols.size(), 0);
        std::size_t i = 0;
        while (i < lens.size()) {
            const std::int64_t rc = DecodeHuffman(runcodes);
            std::size_t n;
            int len;
            // Codes 0 to 31 are a length for one symbol. Code 32 repeats the previous length 3 to
            // 6 times, 33 gives 3 to 10 zero lengths and 34 gives 11 to 138. Code 32 with extra
            // bits 2 thus repeats it 5 times.
            if (rc < 32) {
                n = 1;
                len = int(rc);
            } else if (rc == 32) {
                if (i == 0) throw Jbig2Error("JBIG2 symbol code lengths start with a repeat");
                n = 3 + ReadBits(2);
                len = lens[i - 1];
            } else if (rc == 33) {
                n = 3 + ReadBits(3);
                len = 0;
            } else {
                n = 11 + ReadBits(7);
                len = 0;
            }
            // A run reaching past the last symbol is cut off at the end of the list.
            for (std::size_t k = 0; k < n && i < lens.size(); ++k) lens[i++] = len;
            Spend(1);
        }
        AlignByte();
        for (std::size_t k = 0; k < lens.size(); ++k) {
            HuffmanLine l;
            l.preflen = lens[k];
            // The line's value is the symbol's index, so decoding with this table yields the ID
            // directly.
            l.rangelow = std::int64_t(k);
            symbol_codes.lines.push_back(l);
        }
        Jbig2BuildHuffmanTable(symbol_codes);
        t.symbol_codes = &symbol_codes;
    }

    if (t.default_pixel) region.Fill(1);
    // This setup is done here and not in DecodeTextRegion, because aggregate symbols call that
    // method in the middle of a dictionary and must go on with the dictionary's contexts and
    // decoder state.
    ClearContexts();
    ResetIntDecoders();
    AllocIaid(t.symcodelen);
    if (!t.huffman) MqInitDecoder();
    try {
        DecodeTextRegion(t, region);
    } catch (const Jbig2DataEnded&) {
        // The region ends where its arithmetic data does, with the instances drawn so far, and
        // so it does at a value it rejects that was decoded from the 1 bits fed past its data.
    } catch (const Jbig2Error&) {
        if (t.huffman || !m_mq.Fed()) throw;
    }
}

// Draws instances strip by strip, for text regions and for aggregate symbols alike. S runs along a
// strip and T across it; `transposed` swaps them into y and x. The caller must have set up the
// decoder, the contexts and the target's background, since drawing combines with the pixels
// already there.
void Jbig2Context::DecodeTextRegion(const TextParams& t, Jbig2Bitmap& target)
{
    const std::vector<const Jbig2Bitmap*>& symbols = *t.symbols;
    auto decode_int = [&](int id, const HuffmanTable* table) {
        const std::int64_t v = t.huffman ? DecodeHuffman(*table) : DecodeIntegerArith(id);
        return v;
    };
    // For values that must be present. The S delta is read without it, because there out-of-band
    // ends the strip.
    auto need = [](std::int64_t v) {
        if (v == kOOB) throw Jbig2Error("JBIG2 text region value is out-of-band");
        return v;
    };

    // The start value is negated, and each strip then adds its own delta. With strips of 4, a
    // start value of 1 and a first delta of 3 give -4 + 12 = 8.
    std::int64_t stript = -need(decode_int(kIADT, t.dt)) * t.strips;
    std::int64_t firsts = 0;
    std::uint64_t ninstances = 0;
    while (ninstances < t.num_instances) {
        stript += need(decode_int(kIADT, t.dt)) * t.strips;
        bool first = true;
        std::int64_t curs = 0;
        for (;;) {
            if (first) {
                // The first S position is relative to the previous strip's first one, not to its
                // last instance: deltas of 10 and 5 start two strips at 10 and 15.
                firsts += need(decode_int(kIAFS, t.fs));
                curs = firsts;
                first = false;
            } else {
                const std::int64_t ids = decode_int(kIADS, t.ds);
                if (ids == kOOB) break;
                curs += ids + t.ds_offset;
            }
            if (ninstances >= t.num_instances) return;  // more instances than announced
            std::int64_t curt = 0;
            // Strips one row high carry no T offset in the data, so reading one would put the
            // decoder out of step.
            if (t.strips > 1)
                curt = t.huffman ? std::int64_t(ReadBits(t.log_strips))
                                 : need(DecodeIntegerArith(kIAIT));
            const std::int64_t ti = stript + curt;

            std::uint64_t id;
            // Arithmetic coding has its own ID decoder. Huffman text regions use the codes built
            // from their header, and Huffman aggregates, which have no such codes, read a plain
            // number of symcodelen bits.
            if (!t.huffman)
                id = DecodeSymbolIdArith(t.symcodelen);
            else if (t.symbol_codes)
                id = std::uint64_t(need(DecodeHuffman(*t.symbol_codes)));
            else
                id = ReadBits(t.symcodelen);
            if (id >= symbols.size()) {
                // A symbol ID that names no symbol ends the region where it stands.
                if (t.aggregate) throw NoSuchSymbol{};
                return;
            }
            int r = 0;
            if (t.refine) r = t.huffman ? int(ReadBits(1)) : int(need(DecodeIntegerArith(kIARI)));

            const Jbig2Bitmap* ib = symbols[std::size_t(id)];
            std::unique_ptr<Jbig2Bitmap> refined;
            // The refinement goes into a bitmap of its own, since the symbol itself may be drawn
            // again by other instances.
            if (r) {
                const std::int64_t rdw = need(decode_int(kIARDW, t.rdw));
                const std::int64_t rdh = need(decode_int(kIARDH, t.rdh));
                const std::int64_t rdx = need(decode_int(kIARDX, t.rdx));
                const std::int64_t rdy = need(decode_int(kIARDY, t.rdy));
                std::size_t rsize_end = 0;
                if (t.huffman) {
                    const std::int64_t rsize = need(DecodeHuffman(*t.rsize));
                    AlignByte();
                    rsize_end = Position() + std::size_t(std::max<std::int64_t>(rsize, 0));
                    MqInitDecoder();
                }
                // A size delta that shrinks the symbol below nothing gives an empty bitmap: width
                // 3 with a delta of -5 becomes 0.
                const std::int64_t w = std::max<std::int64_t>(std::int64_t(ib->width) + rdw, 0);
                const std::int64_t h = std::max<std::int64_t>(std::int64_t(ib->height) + rdh, 0);
                refined = AllocBitmap(w, h, t.default_pixel);
                RefinementParams rp;
                rp.gr_template = t.r_template;
                rp.reference = ib;
                // The shift rounds down for negative values too, where a division would round
                // towards zero: -3 gives -2, not -1.
                rp.dx = (rdw >> 1) + rdx;  // floor(RDW / 2)
                rp.dy = (rdh >> 1) + rdy;
                std::memcpy(rp.at, t.r_at, sizeof rp.at);
                rp.ends_with_data = true;
                DecodeRefinementRegion(rp, *refined);
                if (t.huffman) {
                    MqSync();
                    if (Position() < rsize_end) SetPosition(rsize_end);
                }
                ib = refined.get();
            }

            const std::int64_t wi = ib->width;
            const std::int64_t hi = ib->height;
            // If the reference corner is on the far side along S, the extent is added before
            // drawing, otherwise after it. For width 8 at S = 10, a right corner moves S to 17 and
            // x comes back to 10; a left corner draws at 10 and then moves S to 17. Either way the
            // next delta counts from the last column covered.
            if (!t.transposed && (t.refcorner == kTopRight || t.refcorner == kBottomRight))
                curs += wi - 1;
            if (t.transposed && (t.refcorner == kBottomLeft || t.refcorner == kBottomRight))
                curs += hi - 1;
            const std::int64_t si = curs;
            // The reference corner of the instance sits at (S, T), or (T, S) when transposed.
            std::int64_t x = t.transposed ? ti : si;
            std::int64_t y = t.transposed ? si : ti;
            if (t.refcorner == kTopRight || t.refcorner == kBottomRight) x -= wi - 1;
            if (t.refcorner == kBottomLeft || t.refcorner == kBottomRight) y -= hi - 1;
            Jbig2CombineBitmap(target, *ib, x, y, t.op);
            // The fixed 16 gives even an empty instance a cost, so a long row of them is not free.
            Spend(std::uint64_t(wi) * std::uint64_t(hi) / 8 + 16);
            if (!t.transposed && (t.refcorner == kTopLeft || t.refcorner == kBottomLeft))
                curs += wi - 1;
            if (t.transposed && (t.refcorner == kTopLeft || t.refcorner == kTopRight))
                curs += hi - 1;
            ++ninstances;
        }
    }
}

}  // namespace JBIG2
}  // namespace Filters
}  // namespace mvn
