// Symbol dictionaries and text regions of the JBIG2 decoder: arithmetic and Huffman coding,
// every reference corner with and without transposition, refinement, aggregation, context
// retention, custom tables, globals. Expected pages come from a direct model of the placement
// rules and, where it is installed, from jbig2dec.

#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "Filters/JBIG2/Jbig2Internal.h"
#include "Filters/JBIG2/Jbig2TestUtil.h"

using namespace mvn::test::jbig2;

namespace {

enum { IADH, IADW, IAEX, IAAI, IADT, IAFS, IADS, IAIT, IARI, IARDW, IARDH, IARDX, IARDY, kInts };
enum { kBottomLeft = 0, kTopLeft = 1, kBottomRight = 2, kTopRight = 3 };

int BitLength(std::uint64_t v)
{
    int n = 0;
    while (v) ++n, v >>= 1;
    return n;
}

// The contexts an arithmetic coder carries through a stream.
struct ArithState {
    Contexts gb, gr, ia[kInts], iaid;
    void ClearBitmapContexts()
    {
        gb.assign(65536, Cx{});
        gr.assign(65536, Cx{});
    }
    void ResetInts()
    {
        for (auto& c : ia) c.assign(512, Cx{});
        iaid.clear();
    }
};

Bytes Concat(const std::vector<Segment>& segs)
{
    Bytes b;
    for (const Segment& s : segs) Append(b, SegmentBytes(s));
    return b;
}

Segment MakeSegment(std::uint32_t number, int type, Bytes data,
                    std::vector<std::uint32_t> refs = {}, std::uint32_t page = 1)
{
    Segment s;
    s.number = number;
    s.type = type;
    s.data = std::move(data);
    s.refs = std::move(refs);
    s.page = page;
    return s;
}

Segment PageSegment(std::uint32_t w, std::uint32_t h, std::uint8_t flags = 0)
{
    return MakeSegment(0, 48, PageInfo(w, h, flags));
}

// Small glyph-like symbols of varied sizes.
Image Glyph(int w, int h, std::uint64_t seed)
{
    Image img(w, h);
    Rng rng(seed);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (x == 0 || y == h - 1 || rng.Uniform(3) == 0) img.Set(x, y, 1);
    return img;
}

// --- Symbol dictionaries (arithmetic) -------------------------------------------------------

struct DictLayout {
    std::vector<std::vector<Image>> classes;  // symbols grouped by height, in coding order
    int tmpl = 0;
    std::vector<std::int64_t> export_runs;  // alternating, starting with "not exported"
    bool ctx_used = false;
    bool ctx_retained = false;
};

Bytes DictData(const DictLayout& d, ArithState& st, std::uint32_t num_ex)
{
    Bytes b;
    Put16(b,
          std::uint32_t((d.tmpl << 10) | (d.ctx_used ? 0x100 : 0) | (d.ctx_retained ? 0x200 : 0)));
    const int* at = NominalAt(d.tmpl);
    for (int i = 0; i < (d.tmpl == 0 ? 8 : 2); ++i) b.push_back(std::uint8_t(std::int8_t(at[i])));
    std::uint32_t num_new = 0;
    for (auto& c : d.classes) num_new += std::uint32_t(c.size());
    Put32(b, num_ex);
    Put32(b, num_new);
    if (!d.ctx_used) st.ClearBitmapContexts();
    st.ResetInts();
    MqEncoder e;
    std::int64_t h = 0;
    for (auto& cls : d.classes) {
        EncodeInt(e, st.ia[IADH], cls[0].h - h);
        h = cls[0].h;
        std::int64_t w = 0;
        for (const Image& s : cls) {
            EncodeInt(e, st.ia[IADW], s.w - w);
            w = s.w;
            EncodeGeneric(e, st.gb, s, d.tmpl, false, at);
        }
        EncodeInt(e, st.ia[IADW], kOob);
    }
    for (std::int64_t r : d.export_runs) EncodeInt(e, st.ia[IAEX], r);
    Append(b, e.Finish());
    return b;
}

// The start of an arithmetic dictionary with refinement and aggregation: templates 0 with the
// nominal adaptive pixels, refinement adaptive pixels at (-1, -1), `num_ex` exported and
// `num_new` new symbols.
Bytes RefAggDictHeader(std::uint32_t num_ex, std::uint32_t num_new)
{
    Bytes b;
    Put16(b, 0x0002);  // SDREFAGG
    const int* at = NominalAt(0);
    for (int i = 0; i < 8; ++i) b.push_back(std::uint8_t(std::int8_t(at[i])));
    for (int i = 0; i < 4; ++i) b.push_back(0xFF);
    Put32(b, num_ex);
    Put32(b, num_new);
    return b;
}

// --- Text regions (arithmetic) --------------------------------------------------------------

struct Inst {
    Inst() = default;
    Inst(std::int64_t ds_, std::int64_t curt_, std::uint32_t id_) : ds(ds_), curt(curt_), id(id_) {}
    std::int64_t ds = 0;  // S step before this instance (not for the first of a strip)
    std::int64_t curt = 0;
    std::uint32_t id = 0;
    bool refine = false;
    std::int64_t rdw = 0, rdh = 0, rdx = 0, rdy = 0;
    Image refined;  // the instance's bitmap when refined
};
struct Strip {
    std::int64_t dt = 0;
    std::int64_t dfs = 0;
    std::vector<Inst> inst;
};
struct TextLayout {
    std::uint32_t w = 0, h = 0, x = 0, y = 0;
    int log_strips = 0;
    int refcorner = kTopLeft;
    bool transposed = false;
    int combop = 0;
    int defpixel = 0;
    int dsoffset = 0;
    bool refine = false;
    int rtemplate = 0;
    std::int64_t initial_dt = 0;
    std::vector<Strip> strips;
    std::uint32_t num_instances = 0;  // 0: count the instances
};

std::uint32_t CountInstances(const TextLayout& t)
{
    if (t.num_instances) return t.num_instances;
    std::uint32_t n = 0;
    for (auto& s : t.strips) n += std::uint32_t(s.inst.size());
    return n;
}

Bytes TextFlags(const TextLayout& t, bool huffman)
{
    Bytes b;
    Put16(b, std::uint32_t((huffman ? 1 : 0) | (t.refine ? 2 : 0) | (t.log_strips << 2) |
                           (t.refcorner << 4) | (t.transposed ? 0x40 : 0) | (t.combop << 7) |
                           (t.defpixel << 9) | ((t.dsoffset & 31) << 10) | (t.rtemplate << 15)));
    return b;
}

Bytes TextData(const TextLayout& t, const std::vector<Image>& syms, ArithState& st)
{
    Bytes b = RegionInfo(t.w, t.h, t.x, t.y);
    Append(b, TextFlags(t, false));
    static const int kRat[4] = {-1, -1, -1, -1};
    if (t.refine && t.rtemplate == 0)
        for (int v : kRat) b.push_back(std::uint8_t(std::int8_t(v)));
    Put32(b, CountInstances(t));
    st.ClearBitmapContexts();
    st.ResetInts();
    const int codelen = syms.size() <= 1 ? 0 : BitLength(syms.size() - 1);
    MqEncoder e;
    EncodeInt(e, st.ia[IADT], t.initial_dt);
    for (const Strip& s : t.strips) {
        EncodeInt(e, st.ia[IADT], s.dt);
        for (std::size_t i = 0; i < s.inst.size(); ++i) {
            const Inst& in = s.inst[i];
            if (i == 0)
                EncodeInt(e, st.ia[IAFS], s.dfs);
            else
                EncodeInt(e, st.ia[IADS], in.ds);
            if (t.log_strips) EncodeInt(e, st.ia[IAIT], in.curt);
            EncodeIaid(e, st.iaid, codelen, in.id);
            if (t.refine) EncodeInt(e, st.ia[IARI], in.refine);
            if (in.refine) {
                EncodeInt(e, st.ia[IARDW], in.rdw);
                EncodeInt(e, st.ia[IARDH], in.rdh);
                EncodeInt(e, st.ia[IARDX], in.rdx);
                EncodeInt(e, st.ia[IARDY], in.rdy);
                const int dx = int((in.rdw >> 1) + in.rdx), dy = int((in.rdh >> 1) + in.rdy);
                EncodeRefinement(e, st.gr, in.refined, syms[in.id], dx, dy, t.rtemplate, false,
                                 kRat);
            }
        }
        EncodeInt(e, st.ia[IADS], kOob);
    }
    Append(b, e.Finish());
    return b;
}

void Combine(Image& dst, const Image& src, std::int64_t x, std::int64_t y, int op)
{
    for (int j = 0; j < src.h; ++j)
        for (int i = 0; i < src.w; ++i) {
            const std::int64_t px = x + i, py = y + j;
            if (px < 0 || py < 0 || px >= dst.w || py >= dst.h) continue;
            const int d = dst.Get(int(px), int(py)), s = src.Get(i, j);
            int v = d | s;
            if (op == 1) v = d & s;
            if (op == 2) v = d ^ s;
            if (op == 3) v = 1 - (d ^ s);
            if (op == 4) v = s;
            dst.Set(int(px), int(py), v);
        }
}

// The text region as T.88 6.4.5 places its instances.
Image ModelText(const TextLayout& t, const std::vector<Image>& syms)
{
    Image region(int(t.w), int(t.h));
    if (t.defpixel)
        for (int y = 0; y < region.h; ++y)
            for (int x = 0; x < region.w; ++x) region.Set(x, y, 1);
    const std::int64_t strips = std::int64_t(1) << t.log_strips;
    std::int64_t stript = -t.initial_dt * strips, firsts = 0;
    for (const Strip& s : t.strips) {
        stript += s.dt * strips;
        std::int64_t curs = 0;
        for (std::size_t i = 0; i < s.inst.size(); ++i) {
            const Inst& in = s.inst[i];
            if (i == 0) {
                firsts += s.dfs;
                curs = firsts;
            } else {
                curs += in.ds + t.dsoffset;
            }
            const std::int64_t ti = stript + in.curt;
            const Image& ib = in.refine ? in.refined : syms[in.id];
            const bool right = t.refcorner == kTopRight || t.refcorner == kBottomRight;
            const bool bottom = t.refcorner == kBottomLeft || t.refcorner == kBottomRight;
            if (!t.transposed && right) curs += ib.w - 1;
            if (t.transposed && bottom) curs += ib.h - 1;
            std::int64_t x = t.transposed ? ti : curs, y = t.transposed ? curs : ti;
            if (right) x -= ib.w - 1;
            if (bottom) y -= ib.h - 1;
            Combine(region, ib, x, y, t.combop);
            if (!t.transposed && !right) curs += ib.w - 1;
            if (t.transposed && !bottom) curs += ib.h - 1;
        }
    }
    return region;
}

std::vector<Image> Flatten(const DictLayout& d)
{
    std::vector<Image> v;
    for (auto& c : d.classes) v.insert(v.end(), c.begin(), c.end());
    return v;
}

DictLayout ThreeGlyphs()
{
    DictLayout d;
    d.classes = {{Glyph(5, 7, 1), Glyph(9, 7, 2)}, {Glyph(6, 12, 3)}};
    d.export_runs = {0, 3};
    return d;
}

// Two strips of instances with varied steps, T offsets inside the strips and symbols.
TextLayout SampleText(int refcorner, bool transposed)
{
    TextLayout t;
    t.w = 90;
    t.h = 70;
    t.log_strips = 1;
    t.refcorner = refcorner;
    t.transposed = transposed;
    t.dsoffset = -1;
    t.initial_dt = 0;
    Strip a;
    a.dt = 10;
    a.dfs = 4;
    a.inst = {Inst{0, 0, 0}, Inst{3, 1, 1}, Inst{2, 0, 2}, Inst{6, 1, 0}};
    Strip b;
    b.dt = 12;
    b.dfs = 7;
    b.inst = {Inst{0, 1, 2}, Inst{1, 0, 1}};
    t.strips = {a, b};
    return t;
}

struct CornerCase {
    int refcorner;
    bool transposed;
};

class Jbig2TextCornerTest : public ::testing::TestWithParam<CornerCase> {};

TEST_P(Jbig2TextCornerTest, PlacesInstancesByTheReferenceCorner)
{
    const CornerCase& c = GetParam();
    DictLayout d = ThreeGlyphs();
    ArithState st;
    const TextLayout t = SampleText(c.refcorner, c.transposed);
    const std::vector<Image> syms = Flatten(d);
    const Bytes dict = DictData(d, st, 3);
    const Bytes text = TextData(t, syms, st);
    const Bytes stream =
        Concat({PageSegment(90, 70), MakeSegment(1, 0, dict, {}, 1), MakeSegment(2, 6, text, {1})});
    const Image page = Decode(stream, 90);
    const Image expected = ModelText(t, syms);
    EXPECT_EQ(page, expected);
    if (auto ref = DecodeWithJbig2dec(stream)) {
        EXPECT_EQ(*ref, expected) << "jbig2dec disagrees";
    }
}

std::string CornerName(const ::testing::TestParamInfo<CornerCase>& info)
{
    static const char* kNames[] = {"BottomLeft", "TopLeft", "BottomRight", "TopRight"};
    return std::string(kNames[info.param.refcorner]) + (info.param.transposed ? "Transposed" : "");
}

INSTANTIATE_TEST_SUITE_P(Corners, Jbig2TextCornerTest,
                         ::testing::Values(CornerCase{0, false}, CornerCase{1, false},
                                           CornerCase{2, false}, CornerCase{3, false},
                                           CornerCase{0, true}, CornerCase{1, true},
                                           CornerCase{2, true}, CornerCase{3, true}),
                         CornerName);

TEST(Jbig2Text, TopRightMovesTheCursorBeforeDrawingOnly)
{
    // Two instances of a 5-wide symbol at S = 4 and then S + 1 (DS 1): the first has its top
    // right corner at x = 4 + 4 = 8, so covers 4..8; the second starts at CURS = 8 + 1, moves by
    // 4 and covers 9..13.
    DictLayout d;
    Image bar(5, 2);
    for (int x = 0; x < 5; ++x) bar.Set(x, 0, 1), bar.Set(x, 1, 1);
    d.classes = {{bar}};
    d.export_runs = {0, 1};
    TextLayout t;
    t.w = 20;
    t.h = 4;
    t.refcorner = kTopRight;
    Strip s;
    s.dt = 0;
    s.dfs = 4;
    s.inst = {Inst{0, 0, 0}, Inst{1, 0, 0}};
    t.strips = {s};
    ArithState st;
    const Bytes stream = Concat({PageSegment(20, 4), MakeSegment(1, 0, DictData(d, st, 1)),
                                 MakeSegment(2, 6, TextData(t, {bar}, st), {1})});
    const Image page = Decode(stream, 20);
    for (int x = 0; x < 20; ++x) EXPECT_EQ(page.Get(x, 0), x >= 4 && x <= 13 ? 1 : 0) << x;
}

TEST(Jbig2Text, SecondDictionarySymbolsFollowTheFirst)
{
    DictLayout d1 = ThreeGlyphs();
    DictLayout d2;
    d2.classes = {{Glyph(7, 9, 8), Glyph(11, 9, 9)}};
    d2.export_runs = {0, 2};
    ArithState st;
    const Bytes dict1 = DictData(d1, st, 3);
    const Bytes dict2 = DictData(d2, st, 2);
    std::vector<Image> syms = Flatten(d1);
    for (const Image& s : Flatten(d2)) syms.push_back(s);
    TextLayout t = SampleText(kTopLeft, false);
    t.strips[0].inst[1].id = 3;  // the second dictionary's first symbol
    t.strips[1].inst[1].id = 4;
    const Bytes stream =
        Concat({PageSegment(90, 70), MakeSegment(1, 0, dict1), MakeSegment(2, 0, dict2),
                MakeSegment(3, 6, TextData(t, syms, st), {1, 2})});
    EXPECT_EQ(Decode(stream, 90), ModelText(t, syms));
}

TEST(Jbig2Text, DictionaryContinuesWithRetainedContexts)
{
    // The second dictionary's symbols are coded with the statistics the first one left; the
    // decoder must take them over (flag set) or start afresh (flag clear).
    for (bool used : {true, false}) {
        DictLayout d1 = ThreeGlyphs();
        d1.ctx_retained = true;
        DictLayout d2;
        d2.classes = {{Glyph(12, 10, 21), Glyph(13, 10, 22)}};
        d2.export_runs = {3, 2};  // only its own symbols
        d2.ctx_used = used;
        ArithState st;
        const Bytes dict1 = DictData(d1, st, 3);
        const Bytes dict2 = DictData(d2, st, 2);
        TextLayout t;
        t.w = 40;
        t.h = 12;
        Strip s;
        s.dt = 0;
        s.dfs = 1;
        s.inst = {Inst{0, 0, 0}, Inst{2, 0, 1}};
        t.strips = {s};
        const std::vector<Image> syms = Flatten(d2);
        const Bytes stream =
            Concat({PageSegment(40, 12), MakeSegment(1, 0, dict1), MakeSegment(2, 0, dict2, {1}),
                    MakeSegment(3, 6, TextData(t, syms, st), {2})});
        EXPECT_EQ(Decode(stream, 40), ModelText(t, syms)) << "contexts used: " << used;
    }
}

TEST(Jbig2Text, RefinedInstancesAndNegativeSizeChange)
{
    DictLayout d = ThreeGlyphs();
    ArithState st;
    const Bytes dict = DictData(d, st, 3);
    const std::vector<Image> syms = Flatten(d);
    TextLayout t;
    t.w = 60;
    t.h = 30;
    t.refine = true;
    t.dsoffset = 2;
    Strip s;
    s.dt = 3;
    s.dfs = 2;
    Inst plain{0, 0, 1};
    Inst shrunk{1, 0, 2};
    shrunk.refine = true;
    shrunk.rdw = -3;  // GRREFERENCEDX = -2 + RDX
    shrunk.rdh = 2;
    shrunk.rdx = 1;
    shrunk.rdy = -1;
    shrunk.refined = Glyph(3, 14, 40);
    Inst grown{4, 0, 0};
    grown.refine = true;
    grown.rdw = 4;
    grown.rdh = 0;
    grown.refined = Glyph(9, 7, 41);
    s.inst = {plain, shrunk, grown};
    t.strips = {s};
    const Bytes stream = Concat({PageSegment(60, 30), MakeSegment(1, 0, dict),
                                 MakeSegment(2, 6, TextData(t, syms, st), {1})});
    const Image expected = ModelText(t, syms);
    EXPECT_EQ(Decode(stream, 60), expected);
    if (auto ref = DecodeWithJbig2dec(stream)) {
        EXPECT_EQ(*ref, expected) << "jbig2dec disagrees";
    }
}

TEST(Jbig2Text, UnknownSymbolIdEndsTheRegion)
{
    DictLayout d = ThreeGlyphs();
    ArithState st;
    const Bytes dict = DictData(d, st, 3);
    const std::vector<Image> syms = Flatten(d);
    TextLayout t = SampleText(kTopLeft, false);
    t.strips[0].inst[2].id = 3;  // three symbols: ID 3 names none
    TextLayout drawn = t;
    drawn.strips.resize(1);
    drawn.strips[0].inst.resize(2);
    const Bytes stream = Concat({PageSegment(90, 70), MakeSegment(1, 0, dict),
                                 MakeSegment(2, 6, TextData(t, syms, st), {1})});
    EXPECT_EQ(Decode(stream, 90), ModelText(drawn, syms));
}

// --- Counts that run on past the data -------------------------------------------------------

// A stream decoded straight on a decoder state whose work limit lies far above what the
// streams here spend: the page (none when the decode failed), the work spent and the bytes of
// 1 bits the arithmetic decoder was last fed past its data.
struct Ending {
    std::optional<Image> page;
    std::uint64_t spent = 0;
    std::uint64_t fed = 0;
};

Ending DecodeCounting(const Bytes& stream)
{
    namespace J = mvn::Filters::JBIG2;
    J::Jbig2Context ctx;
    ctx.m_limits.work_budget = std::uint64_t(1) << 27;
    ctx.SetInput(stream.data(), stream.size());
    J::Jbig2DecodeRecord record;
    ctx.CheckFileHeader(record);
    Ending e;
    try {
        ctx.DecodeNextPage(record);
        if (const J::Jbig2Bitmap* bm = record.page_bitmap) {
            Image img(int(bm->width), int(bm->height));
            img.data = bm->data;
            e.page = img;
        }
    } catch (const std::exception&) {
    }
    e.spent = ctx.m_spent;
    e.fed = ctx.m_mq.fed;
    return e;
}

// `lines` strips of `per_line` instances of symbol `id`, `ds` apart, down a 399 x 400 region.
TextLayout Lines(int lines, int per_line, std::uint32_t id, std::int64_t ds)
{
    TextLayout t;
    t.w = 399;
    t.h = 400;
    for (int l = 0; l < lines; ++l) {
        Strip s;
        s.dt = 20;
        s.dfs = l == 0 ? 10 : 0;
        for (int i = 0; i < per_line; ++i) s.inst.push_back(Inst{i == 0 ? 0 : ds, 0, id});
        t.strips.push_back(s);
    }
    return t;
}

// Whether every black pixel of `part` is black in `whole`.
bool Covers(const Image& whole, const Image& part)
{
    if (whole.w != part.w || whole.h != part.h) return false;
    for (std::size_t i = 0; i < part.data.size(); ++i)
        if ((part.data[i] & ~whole.data[i]) != 0) return false;
    return true;
}

TEST(Jbig2Text, CountsThatRunOnPastTheDataEndWithIt)
{
    // Arithmetic data fed on past its end gives 1 bits, which decode to more instances,
    // symbols or export runs without end. A region whose counts run on past its data ends
    // where the data does, with the instances it codes drawn; a dictionary exports nothing
    // (as when a symbol ID names no symbol); neither goes on up to the decoder's work limit.
    DictLayout d = ThreeGlyphs();
    ArithState st;
    const Bytes dict = DictData(d, st, 3);
    const std::vector<Image> syms = Flatten(d);
    const Image blank(399, 400);

    struct Case {
        const char* name;
        Bytes stream;
        Image drawn;  // what the page shows at least
        bool only;    // and nothing else
    };
    std::vector<Case> cases;
    for (std::uint32_t id : {0u, 2u}) {
        // Every instance coded, the region announcing the most a header can.
        TextLayout t = Lines(18, 30, id, 1);
        const Image model = ModelText(t, syms);
        t.num_instances = 0xFFFFFFFF;
        cases.push_back({id == 0 ? "2^32 - 1 instances announced, symbol 0"
                                 : "2^32 - 1 instances announced, symbol 2",
                         Concat({PageSegment(399, 400), MakeSegment(1, 0, dict),
                                 MakeSegment(2, 6, TextData(t, syms, st), {1})}),
                         model, false});
    }
    {
        // The region's data cut in the middle, the end of the page after it.
        TextLayout t = Lines(18, 30, 1, 2);
        Bytes text = TextData(t, syms, st);
        text.resize(text.size() / 2);
        cases.push_back({"a region's data cut in the middle",
                         Concat({PageSegment(399, 400), MakeSegment(1, 0, dict),
                                 MakeSegment(2, 6, text, {1}), MakeSegment(3, 49, {})}),
                         blank, false});
    }
    {
        // A dictionary cut in its symbols, the last segment of the stream.
        Bytes cut = dict;
        cut.resize(cut.size() - 20);
        cases.push_back({"a dictionary cut in its symbols",
                         Concat({PageSegment(399, 400), MakeSegment(1, 0, cut)}), blank, true});
    }
    {
        // An aggregate symbol announcing 2^32 - 1 instances with 30 coded.
        Bytes b = RefAggDictHeader(1, 1);
        st.ClearBitmapContexts();
        st.ResetInts();
        MqEncoder e;
        EncodeInt(e, st.ia[IADH], 12);
        EncodeInt(e, st.ia[IADW], 300);
        EncodeInt(e, st.ia[IAAI], 0xFFFFFFFFll);
        EncodeInt(e, st.ia[IADT], 0);
        EncodeInt(e, st.ia[IADT], 0);
        EncodeInt(e, st.ia[IAFS], 0);
        for (int i = 0; i < 30; ++i) {
            if (i > 0) EncodeInt(e, st.ia[IADS], 1);
            EncodeIaid(e, st.iaid, 2, 0);
            EncodeInt(e, st.ia[IARI], 0);
        }
        Append(b, e.Finish());
        cases.push_back(
            {"an aggregate symbol of 2^32 - 1 instances",
             Concat({PageSegment(399, 400), MakeSegment(1, 0, dict), MakeSegment(2, 0, b, {1})}),
             blank, true});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Ending e = DecodeCounting(c.stream);
        EXPECT_LT(e.spent, std::uint64_t(1) << 24);
        EXPECT_TRUE(e.page.has_value());
        if (!e.page) continue;
        EXPECT_TRUE(Covers(*e.page, c.drawn));
        if (c.only) {
            EXPECT_EQ(*e.page, c.drawn);
        }
    }

    // Whole data decodes as ever: the same region announcing its own count.
    const TextLayout whole = Lines(18, 30, 1, 2);
    const Bytes stream = Concat({PageSegment(399, 400), MakeSegment(1, 0, dict),
                                 MakeSegment(2, 6, TextData(whole, syms, st), {1})});
    EXPECT_EQ(Decode(stream, 399), ModelText(whole, syms));
}

// `lines` strips of `per_line` instances of the symbols in turn, 2 apart, down a 90 x 70 region;
// with `refine_every`, every so many instances (from the second) refined to two columns wider,
// the symbol in the middle and a bar on the right.
TextLayout Rows(int lines, int per_line, int refine_every, const std::vector<Image>& syms)
{
    TextLayout t;
    t.w = 90;
    t.h = 70;
    t.refine = refine_every > 0;
    for (int l = 0; l < lines; ++l) {
        Strip s;
        s.dt = 15;
        s.dfs = l == 0 ? 2 : 0;
        for (int i = 0; i < per_line; ++i) {
            Inst in{i == 0 ? 0 : 2, 0, std::uint32_t((l + i) % syms.size())};
            if (refine_every && i % refine_every == 1) {
                const Image& sym = syms[in.id];
                in.refine = true;
                in.rdw = 2;
                in.refined = Image(sym.w + 2, sym.h);
                for (int y = 0; y < sym.h; ++y)
                    for (int x = 0; x < sym.w + 2; ++x)
                        in.refined.Set(x, y, sym.Get(x - 1, y) | (x == sym.w + 1));
            }
            s.inst.push_back(in);
        }
        t.strips.push_back(s);
    }
    return t;
}

TEST(Jbig2Text, DataCutAnywhereEndsWithIt)
{
    // Arithmetic data cut at any byte, with the segment's length cut with it: the region or
    // dictionary ends where its data does, whatever its segment is followed by (the decoder is
    // fed 1 bits past the segment, not the next segment's bytes), and a value no valid data
    // gives decoded from those 1 bits (an out-of-band step, a symbol width out of range, a
    // refinement the size of a page) ends it too, instead of failing the page or decoding on
    // up to the work limit. A generic region below the text region is drawn whole.
    DictLayout d = ThreeGlyphs();
    ArithState st;
    const Bytes dict = DictData(d, st, 3);
    const std::vector<Image> syms = Flatten(d);
    const Bytes text = TextData(Rows(4, 6, 0, syms), syms, st);
    const Bytes refined = TextData(Rows(4, 6, 3, syms), syms, st);
    const Image below = MakeTextImage(90, 30, 5, 20, 10);
    const Bytes generic = GenericRegionData(below, 0, 70, 0, true);
    auto cut = [](const Bytes& b, std::size_t n) { return Bytes(b.begin(), b.end() - n); };

    struct Case {
        const char* name;
        const Bytes& data;  // cut from the end, down to its arithmetic data's first bytes
        std::size_t header;
        bool below;  // with the generic region
        std::function<Bytes(const Bytes&)> stream;
    };
    const Case cases[] = {
        {"a text region, the last segment", text, 17 + 2 + 4 + 2, false,
         [&](const Bytes& t) {
             return Concat(
                 {PageSegment(90, 100), MakeSegment(1, 0, dict), MakeSegment(2, 6, t, {1})});
         }},
        {"a text region, a generic region after it", text, 17 + 2 + 4 + 2, true,
         [&](const Bytes& t) {
             return Concat({PageSegment(90, 100), MakeSegment(1, 0, dict),
                            MakeSegment(2, 6, t, {1}), MakeSegment(3, 38, generic),
                            MakeSegment(4, 49, {})});
         }},
        {"a text region of refined instances", refined, 17 + 2 + 4 + 4 + 2, true,
         [&](const Bytes& t) {
             return Concat({PageSegment(90, 100), MakeSegment(1, 0, dict),
                            MakeSegment(2, 6, t, {1}), MakeSegment(3, 38, generic)});
         }},
        {"a dictionary, a text region and a generic region after it", dict, 2 + 8 + 8 + 2, true,
         [&](const Bytes& d) {
             return Concat({PageSegment(90, 100), MakeSegment(1, 0, d),
                            MakeSegment(2, 6, text, {1}), MakeSegment(3, 38, generic)});
         }},
    };
    auto list = [](const std::vector<std::size_t>& v) {
        std::string s;
        for (std::size_t n : v) {
            s += ' ';
            s += std::to_string(n);
        }
        return s;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cuts (in bytes) after which the page failed, the decoder ran on past the data (more
        // than its margin of 1 bits and the decisions of one integer or 8 pixels after it), or
        // the generic region was not drawn whole.
        std::vector<std::size_t> failed, ran_on, spoilt;
        for (std::size_t n = 1; n + c.header <= c.data.size(); ++n) {
            const Ending e = DecodeCounting(c.stream(cut(c.data, n)));
            if (!e.page) {
                failed.push_back(n);
                continue;
            }
            if (e.fed > 100) ran_on.push_back(n);
            bool whole = true;
            for (int y = 0; y < below.h && c.below; ++y)
                for (int x = 0; x < below.w; ++x)
                    whole = whole && e.page->Get(x, 70 + y) == below.Get(x, y);
            if (!whole) spoilt.push_back(n);
        }
        EXPECT_TRUE(failed.empty()) << "failed:" << list(failed);
        EXPECT_TRUE(ran_on.empty()) << "ran on:" << list(ran_on);
        EXPECT_TRUE(spoilt.empty()) << "generic region spoilt:" << list(spoilt);
    }
}

TEST(Jbig2Text, RegionsAnnouncingMoreInstancesThanTheyCode)
{
    // Whole data ending with its marker, the region announcing one instance more than it codes
    // (or the most a header can): the region ends with its data, the coded instances drawn,
    // also when the first value decoded from the 1 bits fed after the marker is one no valid
    // data gives.
    DictLayout d = ThreeGlyphs();
    ArithState st;
    const Bytes dict = DictData(d, st, 3);
    const std::vector<Image> syms = Flatten(d);
    std::vector<std::string> failed;
    for (int lines = 1; lines <= 6; ++lines)
        for (int per_line = 1; per_line <= 12; ++per_line)
            for (int refine_every : {0, 2, 3})
                for (std::uint32_t more : {1u, 0u}) {
                    TextLayout t = Rows(lines, per_line, refine_every, syms);
                    const Image model = ModelText(t, syms);
                    t.num_instances = more ? std::uint32_t(lines * per_line) + more : 0xFFFFFFFF;
                    const Ending e =
                        DecodeCounting(Concat({PageSegment(90, 70), MakeSegment(1, 0, dict),
                                               MakeSegment(2, 6, TextData(t, syms, st), {1})}));
                    if (!e.page || !Covers(*e.page, model))
                        failed.push_back(std::to_string(lines) + "x" + std::to_string(per_line) +
                                         "/" + std::to_string(refine_every) +
                                         (more ? "+1" : "+max"));
                }
    std::string names;
    for (const std::string& f : failed) {
        names += ' ';
        names += f;
    }
    EXPECT_TRUE(failed.empty()) << "lines x instances / refined every, announced:" << names;
}

TEST(Jbig2Text, BitmapsWhoseDataEndsStopWithIt)
{
    // Data that ends after the size of a large bitmap it codes (a refined instance, a symbol,
    // a refined symbol of 2000 x 2000): the bitmap's pixels stop with the data, as integers do,
    // instead of being decoded from 1 bits to its last row. The region keeps the instances
    // drawn before it.
    DictLayout d = ThreeGlyphs();
    ArithState st;
    const Bytes dict = DictData(d, st, 3);
    const std::vector<Image> syms = Flatten(d);
    const std::int64_t big = 2000;

    // A text region: symbol 2 at (1, 0), then a refinement of symbol 0 grown to big x big.
    Bytes text = RegionInfo(90, 70, 0, 0);
    {
        TextLayout t;
        t.refine = true;
        Append(text, TextFlags(t, false));
        for (int i = 0; i < 4; ++i) text.push_back(0xFF);
        Put32(text, 2);
        st.ClearBitmapContexts();
        st.ResetInts();
        MqEncoder e;
        EncodeInt(e, st.ia[IADT], 0);
        EncodeInt(e, st.ia[IADT], 0);
        EncodeInt(e, st.ia[IAFS], 1);
        EncodeIaid(e, st.iaid, 2, 2);
        EncodeInt(e, st.ia[IARI], 0);
        EncodeInt(e, st.ia[IADS], 3);
        EncodeIaid(e, st.iaid, 2, 0);
        EncodeInt(e, st.ia[IARI], 1);
        EncodeInt(e, st.ia[IARDW], big - syms[0].w);
        EncodeInt(e, st.ia[IARDH], big - syms[0].h);
        EncodeInt(e, st.ia[IARDX], 0);
        EncodeInt(e, st.ia[IARDY], 0);
        Append(text, e.Finish());
    }
    Image first(90, 70);
    Combine(first, syms[2], 1, 0, 0);

    // A dictionary's symbol of big x big, coded as a generic bitmap.
    Bytes symbol;
    {
        DictLayout one;
        one.classes = {{Image(4, 4)}};
        const Bytes start = DictData(one, st, 1);
        symbol.assign(start.begin(), start.begin() + 18);
        st.ClearBitmapContexts();
        st.ResetInts();
        MqEncoder e;
        EncodeInt(e, st.ia[IADH], big);
        EncodeInt(e, st.ia[IADW], big);
        Append(symbol, e.Finish());
    }
    // A refinement/aggregate dictionary's one symbol: dictionary 1's symbol 0 refined to
    // big x big (one instance).
    Bytes refined = RefAggDictHeader(1, 1);
    {
        st.ClearBitmapContexts();
        st.ResetInts();
        MqEncoder e;
        EncodeInt(e, st.ia[IADH], big);
        EncodeInt(e, st.ia[IADW], big);
        EncodeInt(e, st.ia[IAAI], 1);
        EncodeIaid(e, st.iaid, 2, 0);
        EncodeInt(e, st.ia[IARDX], 0);
        EncodeInt(e, st.ia[IARDY], 0);
        Append(refined, e.Finish());
    }

    struct Case {
        const char* name;
        Bytes stream;
        Image drawn;
    };
    const Case cases[] = {
        {"a refined instance",
         Concat({PageSegment(90, 70), MakeSegment(1, 0, dict), MakeSegment(2, 6, text, {1})}),
         first},
        {"a symbol", Concat({PageSegment(90, 70), MakeSegment(1, 0, symbol)}), Image(90, 70)},
        {"a refined symbol",
         Concat({PageSegment(90, 70), MakeSegment(1, 0, dict), MakeSegment(2, 0, refined, {1})}),
         Image(90, 70)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Ending e = DecodeCounting(c.stream);
        ASSERT_TRUE(e.page.has_value());
        EXPECT_EQ(*e.page, c.drawn);
        EXPECT_LE(e.fed, 100u);
    }
}

TEST(Jbig2Text, CompositionOperatorAndDefaultPixel)
{
    DictLayout d = ThreeGlyphs();
    ArithState st;
    const Bytes dict = DictData(d, st, 3);
    const std::vector<Image> syms = Flatten(d);
    for (int op = 0; op < 4; ++op) {
        TextLayout t = SampleText(kBottomLeft, false);
        t.combop = op;
        t.defpixel = 1;
        // The region is placed with REPLACE on a page that allows it.
        Bytes text = TextData(t, syms, st);
        text[16] = 4;
        const Bytes stream = Concat(
            {PageSegment(90, 70, 0x40), MakeSegment(1, 0, dict), MakeSegment(2, 6, text, {1})});
        EXPECT_EQ(Decode(stream, 90), ModelText(t, syms)) << "operator " << op;
    }
}

// --- Refinement and aggregation in symbol dictionaries --------------------------------------

TEST(Jbig2SymbolDict, RefinedAndAggregateSymbols)
{
    // Dictionary 1 holds two glyphs. Dictionary 2 (with refinement/aggregation) makes a refined
    // copy of glyph 1 (one instance) and an aggregate of glyphs 0 and 1 side by side.
    DictLayout d1;
    d1.classes = {{Glyph(5, 8, 51), Glyph(6, 8, 52)}};
    d1.export_runs = {0, 2};
    ArithState st;
    const Bytes dict1 = DictData(d1, st, 2);
    const std::vector<Image> in = Flatten(d1);

    Image refined = in[1];
    refined.Set(2, 3, 1 - refined.Get(2, 3));
    Image aggregate(12, 8);
    Combine(aggregate, in[0], 0, 0, 0);
    Combine(aggregate, in[1], 6, 0, 0);

    Bytes b = RefAggDictHeader(2, 2);
    static const int kRat[4] = {-1, -1, -1, -1};
    st.ClearBitmapContexts();
    st.ResetInts();
    MqEncoder e;
    const int codelen = 2;  // four symbols in all
    EncodeInt(e, st.ia[IADH], 8);
    EncodeInt(e, st.ia[IADW], 6);
    EncodeInt(e, st.ia[IAAI], 1);
    EncodeIaid(e, st.iaid, codelen, 1);
    EncodeInt(e, st.ia[IARDX], 0);
    EncodeInt(e, st.ia[IARDY], 0);
    EncodeRefinement(e, st.gr, refined, in[1], 0, 0, 0, false, kRat);
    EncodeInt(e, st.ia[IADW], 6);
    EncodeInt(e, st.ia[IAAI], 2);
    // The aggregate: a text region of two instances, one strip, top left corner.
    EncodeInt(e, st.ia[IADT], 0);
    EncodeInt(e, st.ia[IADT], 0);
    EncodeInt(e, st.ia[IAFS], 0);
    EncodeIaid(e, st.iaid, codelen, 0);
    EncodeInt(e, st.ia[IARI], 0);
    EncodeInt(e, st.ia[IADS], 2);  // CURS = 0 + 4 (width - 1) + 2
    EncodeIaid(e, st.iaid, codelen, 1);
    EncodeInt(e, st.ia[IARI], 0);
    EncodeInt(e, st.ia[IADS], kOob);
    EncodeInt(e, st.ia[IADW], kOob);
    EncodeInt(e, st.ia[IAEX], 2);
    EncodeInt(e, st.ia[IAEX], 2);
    Append(b, e.Finish());

    TextLayout t;
    t.w = 30;
    t.h = 10;
    Strip s;
    s.dt = 0;
    s.dfs = 0;
    s.inst = {Inst{0, 0, 0}, Inst{3, 0, 1}};
    t.strips = {s};
    const std::vector<Image> out = {refined, aggregate};
    const Bytes stream =
        Concat({PageSegment(30, 10), MakeSegment(1, 0, dict1), MakeSegment(2, 0, b, {1}),
                MakeSegment(3, 6, TextData(t, out, st), {2})});
    const Image expected = ModelText(t, out);
    EXPECT_EQ(Decode(stream, 30), expected);
    if (auto ref = DecodeWithJbig2dec(stream)) {
        EXPECT_EQ(*ref, expected) << "jbig2dec disagrees";
    }
}

TEST(Jbig2SymbolDict, RefinementOfAnUnknownSymbolStopsTheDictionary)
{
    // The only new symbol refines symbol 2, which does not exist yet: the dictionary exports
    // nothing, and a text region using it ends before its first instance.
    DictLayout d1;
    d1.classes = {{Glyph(5, 8, 51), Glyph(6, 8, 52)}};
    d1.export_runs = {0, 2};
    ArithState st;
    const Bytes dict1 = DictData(d1, st, 2);
    Bytes b = RefAggDictHeader(1, 1);
    st.ClearBitmapContexts();
    st.ResetInts();
    MqEncoder e;
    EncodeInt(e, st.ia[IADH], 8);
    EncodeInt(e, st.ia[IADW], 6);
    EncodeInt(e, st.ia[IAAI], 1);
    EncodeIaid(e, st.iaid, 2, 2);
    EncodeInt(e, st.ia[IARDX], 0);
    EncodeInt(e, st.ia[IARDY], 0);
    Append(b, e.Finish());

    TextLayout t;
    t.w = 30;
    t.h = 10;
    Strip s;
    s.inst = {Inst{0, 0, 0}};
    t.strips = {s};
    const Bytes stream =
        Concat({PageSegment(30, 10), MakeSegment(1, 0, dict1), MakeSegment(2, 0, b, {1}),
                MakeSegment(3, 6, TextData(t, {}, st), {2})});
    EXPECT_EQ(Decode(stream, 30), Image(30, 10));
}

// --- Huffman coding -------------------------------------------------------------------------

HuffTable StdTable(int n)
{
    HuffTable t;
    for (const auto& l : mvn::Filters::JBIG2::Jbig2StandardTable(n).lines)
        t.lines.push_back(HuffLine{l.preflen, l.rangelen, l.rangelow,
                                   l.lower                        ? 1
                                   : l.oob                        ? 3
                                   : l.rangelen == 32 && !l.lower ? 2
                                                                  : 0});
    // Upper-range lines have a range length of 32 and are not the lower one; ordinary lines of
    // range length 32 do not occur in the standard tables.
    t.AssignCodes();
    return t;
}

HuffTable LengthsTable(const std::vector<int>& lens)
{
    HuffTable t;
    for (std::size_t i = 0; i < lens.size(); ++i)
        t.lines.push_back(HuffLine{lens[i], 0, std::int64_t(i), 0});
    t.AssignCodes();
    return t;
}

// Writes the symbol ID code lengths of a text region as T.88 7.4.3.1.7 codes them, using the
// run codes 32 (repeat), 33 and 34 (zeros) where the lengths allow.
void WriteSymbolCodeLengths(BitWriter& w, const std::vector<int>& lens)
{
    std::vector<int> runlens(35, 0);
    for (int i = 0; i < 35; ++i) runlens[std::size_t(i)] = i < 16 ? 5 : i >= 32 ? 5 : 0;
    const HuffTable runs = LengthsTable(runlens);
    for (int l : runlens) w.Put(std::uint64_t(l), 4);
    std::size_t i = 0;
    while (i < lens.size()) {
        std::size_t n = 1;
        while (i + n < lens.size() && lens[i + n] == lens[i]) ++n;
        if (lens[i] == 0 && n >= 11) {
            const std::size_t k = std::min<std::size_t>(n, 138);
            runs.Encode(w, 34);
            w.Put(k - 11, 7);
            i += k;
        } else if (lens[i] == 0 && n >= 3) {
            const std::size_t k = std::min<std::size_t>(n, 10);
            runs.Encode(w, 33);
            w.Put(k - 3, 3);
            i += k;
        } else if (i > 0 && lens[i] == lens[i - 1] && n >= 3) {
            const std::size_t k = std::min<std::size_t>(n, 6);
            runs.Encode(w, 32);
            w.Put(k - 3, 2);
            i += k;
        } else {
            runs.Encode(w, lens[i]);
            ++i;
        }
    }
    w.Align();
}

TEST(Jbig2Huffman, DictionaryAndTextRegionWithCustomTable)
{
    // A Huffman dictionary of 30 symbols in two height classes (uncompressed collective
    // bitmaps), a text region with symbol code lengths that use every run code, and its DS
    // values coded with a custom table from a tables segment.
    constexpr int kSyms = 30, kFirstTall = 18;
    std::vector<Image> syms;
    for (int i = 0; i < kSyms; ++i)
        syms.push_back(Glyph(3 + i % 5, i < kFirstTall ? 6 : 9, 100 + std::uint64_t(i)));

    BitWriter dw;
    const HuffTable b1 = StdTable(1), b3 = StdTable(3), b4 = StdTable(4);
    std::int64_t h = 0;
    for (int cls = 0; cls < 2; ++cls) {
        const int first = cls == 0 ? 0 : kFirstTall, last = cls == 0 ? kFirstTall : kSyms;
        b4.Encode(dw, syms[std::size_t(first)].h - h);
        h = syms[std::size_t(first)].h;
        std::int64_t w = 0;
        for (int i = first; i < last; ++i) {
            b3.Encode(dw, syms[std::size_t(i)].w - w);
            w = syms[std::size_t(i)].w;
        }
        b3.Encode(dw, kOob);
        b1.Encode(dw, 0);  // BMSIZE 0: uncompressed
        dw.Align();
        for (int y = 0; y < h; ++y) {
            int x = 0;
            for (int i = first; i < last; ++i)
                for (int k = 0; k < syms[std::size_t(i)].w; ++k)
                    dw.Put(std::uint64_t(syms[std::size_t(i)].Get(k, y)), 1), ++x;
            if (x % 8) dw.Put(0, 8 - x % 8);
        }
    }
    b1.Encode(dw, 0);
    b1.Encode(dw, kSyms);
    Bytes dict;
    Put16(dict, 0x0011);  // SDHUFF, tables B.4, B.3 (widths shrink too), B.1, B.1
    Put32(dict, kSyms);
    Put32(dict, kSyms);
    Append(dict, dw.Take());

    // The custom table (HTOOB 1, HTPS 3, HTRS 2, low -2, high 6): lines -2..-1 (prefix 3 bits,
    // range 1 bit), 0 (1), 1 (3), 2..5 (4 bits, range 2); lower and upper lines of 5 bits, OOB 3.
    BitWriter tw;
    const std::int64_t low = -2, high = 6;
    struct L {
        int pref, range;
    };
    const L lines[] = {{3, 1}, {1, 0}, {3, 0}, {4, 2}};
    for (const L& l : lines) tw.Put(std::uint64_t(l.pref), 3), tw.Put(std::uint64_t(l.range), 2);
    tw.Put(5, 3);
    tw.Put(5, 3);
    tw.Put(3, 3);
    Bytes table;
    table.push_back(std::uint8_t(0x01 | (2 << 1) | (1 << 4)));
    Put32(table, std::uint32_t(std::int32_t(low)));
    Put32(table, std::uint32_t(std::int32_t(high)));
    Append(table, tw.Take());
    HuffTable custom;
    custom.lines = {{3, 1, -2, 0},  {1, 0, 0, 0},  {3, 0, 1, 0}, {4, 2, 2, 0},
                    {5, 32, -3, 1}, {5, 32, 6, 2}, {3, 0, 0, 3}};
    custom.AssignCodes();

    // Code lengths: 5 bits for symbols 0..2, 6 and 18..21, none for the others: run codes for
    // lengths, 33 (3 to 10 zeros), 34 (11 or more zeros) and 32 (repeat).
    std::vector<int> lens(kSyms, 0);
    for (int i : {0, 1, 2, 6, 18, 19, 20, 21}) lens[std::size_t(i)] = 5;
    const HuffTable ids = LengthsTable(lens);

    TextLayout t;
    t.w = 80;
    t.h = 40;
    t.log_strips = 2;
    t.initial_dt = 1;  // table B.11 starts at 1
    Strip a;
    a.dt = 2;
    a.dfs = 3;
    a.inst = {Inst{0, 1, 0}, Inst{2, 3, 18}, Inst{-1, 0, 21}, Inst{7, 2, 6}};
    Strip b;
    b.dt = 3;
    b.dfs = 1;
    b.inst = {Inst{0, 0, 19}, Inst{5, 1, 1}};
    t.strips = {a, b};

    BitWriter xw;
    WriteSymbolCodeLengths(xw, lens);
    const HuffTable b6 = StdTable(6), b11 = StdTable(11);
    b11.Encode(xw, t.initial_dt);
    for (const Strip& s : t.strips) {
        b11.Encode(xw, s.dt);
        for (std::size_t i = 0; i < s.inst.size(); ++i) {
            if (i == 0)
                b6.Encode(xw, s.dfs);
            else
                custom.Encode(xw, s.inst[i].ds);
            xw.Put(std::uint64_t(s.inst[i].curt), 2);
            ids.Encode(xw, s.inst[i].id);
        }
        custom.Encode(xw, kOob);
    }
    Bytes text = RegionInfo(80, 40, 0, 0);
    Append(text, TextFlags(t, true));
    Put16(text, 3 << 2);  // SBHUFFDS custom; FS B.6, DT B.11
    Put32(text, 6);
    Append(text, xw.Take());

    const Bytes stream = Concat({PageSegment(80, 40), MakeSegment(1, 0, dict),
                                 MakeSegment(2, 53, table), MakeSegment(3, 6, text, {1, 2})});
    const Image expected = ModelText(t, syms);
    EXPECT_EQ(Decode(stream, 80), expected);
    if (auto ref = DecodeWithJbig2dec(stream)) {
        EXPECT_EQ(*ref, expected) << "jbig2dec disagrees";
    }
}

TEST(Jbig2Huffman, DictionaryRefiningSingleSymbols)
{
    // A Huffman dictionary with refinement: each new symbol refines an input symbol (one
    // instance: symbol ID bits, RDX, RDY, BMSIZE, then arithmetic refinement data).
    DictLayout d1 = ThreeGlyphs();
    ArithState st;
    const Bytes dict1 = DictData(d1, st, 3);
    const std::vector<Image> in = Flatten(d1);

    Image r0 = in[0];
    r0.Set(1, 1, 1 - r0.Get(1, 1));
    Image r1 = in[2];
    r1.Set(3, 5, 1 - r1.Get(3, 5));
    BitWriter w;
    const HuffTable b1 = StdTable(1), b2 = StdTable(2), b4 = StdTable(4), b15 = StdTable(15);
    static const int kRat[4] = {-1, -1, -1, -1};
    Contexts gr(65536);
    auto refine = [&](const Image& target, std::uint32_t id) {
        b1.Encode(w, 1);  // REFAGGNINST
        w.Put(id, 3);     // SBSYMCODELEN = bit length of (3 + 2 - 1)
        b15.Encode(w, 0);
        b15.Encode(w, 0);
        MqEncoder e;
        EncodeRefinement(e, gr, target, in[id], 0, 0, 0, false, kRat);
        const Bytes data = e.Finish();
        b1.Encode(w, std::int64_t(data.size()));
        w.Append(data);
    };
    b4.Encode(w, 7);
    b2.Encode(w, 5);
    refine(r0, 0);
    b2.Encode(w, kOob);
    b4.Encode(w, 5);
    b2.Encode(w, 6);
    refine(r1, 2);
    b2.Encode(w, kOob);
    b1.Encode(w, 3);
    b1.Encode(w, 2);
    Bytes dict2;
    Put16(dict2, 0x0003);  // SDHUFF, SDREFAGG, SDRTEMPLATE 0
    for (int v : kRat) dict2.push_back(std::uint8_t(std::int8_t(v)));
    Put32(dict2, 2);
    Put32(dict2, 2);
    Append(dict2, w.Take());

    TextLayout t;
    t.w = 30;
    t.h = 20;
    Strip s;
    s.dt = 0;
    s.dfs = 2;
    s.inst = {Inst{0, 0, 0}, Inst{3, 0, 1}};
    t.strips = {s};
    const std::vector<Image> out = {r0, r1};
    const Bytes stream =
        Concat({PageSegment(30, 20), MakeSegment(1, 0, dict1), MakeSegment(2, 0, dict2, {1}),
                MakeSegment(3, 6, TextData(t, out, st), {2})});
    EXPECT_EQ(Decode(stream, 30), ModelText(t, out));
}

// A Huffman dictionary of six symbols in one height class, their collective bitmap coded with
// MMR or left uncompressed, and five instances of them in a text region.
struct SixSymbols {
    std::vector<Image> syms;
    Bytes dict;
    std::size_t bitmap = 0, bitmap_size = 0;  // where the collective bitmap lies in `dict`
    TextLayout text;
};

SixSymbols MakeSixSymbols(bool mmr)
{
    SixSymbols d;
    for (int i = 0; i < 6; ++i) d.syms.push_back(Glyph(5 + i, 11, 300 + std::uint64_t(i)));
    Image coll(5 + 6 + 7 + 8 + 9 + 10, 11);
    int x0 = 0;
    for (const Image& g : d.syms) {
        Combine(coll, g, x0, 0, 0);
        x0 += g.w;
    }
    const Bytes bitmap = mmr ? MmrData(coll) : coll.data;
    const HuffTable b1 = StdTable(1), b3 = StdTable(3), b4 = StdTable(4);
    BitWriter classes, exports;
    b4.Encode(classes, 11);
    std::int64_t w = 0;
    for (const Image& g : d.syms) {
        b3.Encode(classes, g.w - w);
        w = g.w;
    }
    b3.Encode(classes, kOob);
    b1.Encode(classes, mmr ? std::int64_t(bitmap.size()) : 0);
    b1.Encode(exports, 0);
    b1.Encode(exports, 6);
    Put16(d.dict, 0x0011);  // SDHUFF, tables B.4, B.3, B.1, B.1
    Put32(d.dict, 6);
    Put32(d.dict, 6);
    Append(d.dict, classes.Take());
    d.bitmap = d.dict.size();
    d.bitmap_size = bitmap.size();
    Append(d.dict, bitmap);
    Append(d.dict, exports.Take());

    d.text.w = 80;
    d.text.h = 20;
    d.text.initial_dt = 1;  // Huffman coding (table B.11) starts at 1
    Strip strip;
    strip.dt = 2;
    strip.dfs = 1;
    strip.inst = {Inst{0, 0, 0}, Inst{2, 0, 5}, Inst{1, 0, 2}, Inst{3, 0, 4}, Inst{2, 0, 1}};
    d.text.strips = {strip};
    return d;
}

// Huffman text region data of `t` (one strip, no refinement) with the tables B.6 (FS), B.8 (DS)
// and B.11 (DT), and symbol ID codes of 3 bits for six symbols.
Bytes HuffmanTextData(const TextLayout& t)
{
    const std::vector<int> lens(6, 3);
    const HuffTable ids = LengthsTable(lens), b6 = StdTable(6), b8 = StdTable(8),
                    b11 = StdTable(11);
    BitWriter xw;
    WriteSymbolCodeLengths(xw, lens);
    b11.Encode(xw, t.initial_dt);
    for (const Strip& s : t.strips) {
        b11.Encode(xw, s.dt);
        for (std::size_t i = 0; i < s.inst.size(); ++i) {
            if (i == 0)
                b6.Encode(xw, s.dfs);
            else
                b8.Encode(xw, s.inst[i].ds);
            ids.Encode(xw, s.inst[i].id);
        }
        b8.Encode(xw, kOob);
    }
    Bytes b = RegionInfo(t.w, t.h, t.x, t.y);
    Append(b, TextFlags(t, true));
    Put16(b, 0);  // tables B.6, B.8, B.11
    Put32(b, CountInstances(t));
    Append(b, xw.Take());
    return b;
}

TEST(Jbig2Huffman, DictionaryCutShortExportsNothing)
{
    // The six symbols' dictionary, then a generic region and a text region (arithmetic or
    // Huffman) drawing the symbols. Cut short inside the collective bitmap or inside its export
    // codes (its data length set short, the segments after it kept), or its MMR data damaged,
    // the dictionary exports nothing, as when arithmetic data ends inside a symbol: the generic
    // region is drawn, the text region draws nothing.
    for (bool mmr : {true, false}) {
        const SixSymbols d = MakeSixSymbols(mmr);
        const Image below = Glyph(80, 20, 7);
        const Image text = ModelText(d.text, d.syms);
        struct Variant {
            std::size_t kept;
            bool damaged;
        };
        // Whole, cut in the middle of the bitmap, after its first byte, inside the export
        // codes, and (MMR) with four bytes zeroed in the middle of the bitmap.
        std::vector<Variant> variants = {{d.dict.size(), false},
                                         {d.bitmap + d.bitmap_size / 2, false},
                                         {d.bitmap + 1, false},
                                         {d.dict.size() - 1, false}};
        if (mmr) variants.push_back({d.dict.size(), true});
        for (const Variant& v : variants)
            for (bool huffman_text : {false, true}) {
                SCOPED_TRACE(testing::Message()
                             << (mmr ? "MMR" : "uncompressed") << " bitmap, " << v.kept << " bytes"
                             << (v.damaged ? " damaged" : "")
                             << (huffman_text ? ", Huffman text" : ""));
                Bytes data(d.dict.begin(), d.dict.begin() + std::ptrdiff_t(v.kept));
                if (v.damaged)
                    std::fill_n(data.begin() + std::ptrdiff_t(d.bitmap + d.bitmap_size / 2), 4, 0);
                ArithState st;
                const Bytes stream =
                    Concat({PageSegment(80, 40), MakeSegment(1, 0, data),
                            MakeSegment(2, 38, GenericRegionData(below, 0, 20, 0, true)),
                            MakeSegment(3, 6,
                                        huffman_text ? HuffmanTextData(d.text)
                                                     : TextData(d.text, d.syms, st),
                                        {1})});
                Image expected(80, 40);
                Combine(expected, below, 0, 20, 0);
                if (v.kept == d.dict.size() && !v.damaged) Combine(expected, text, 0, 0, 0);
                Image got;
                ASSERT_NO_THROW(got = Decode(stream, 80));
                EXPECT_EQ(got, expected);
            }
    }
}

TEST(Jbig2Huffman, TextRegionCutShortEndsWhereItStands)
{
    // A Huffman text region whose data ends inside its instances' codes (its data length set
    // short, a generic region after it) draws the instances decoded before the end, as an
    // arithmetic one does, and the generic region is drawn; cut inside its fixed fields or its
    // symbol ID code lengths it draws nothing.
    const SixSymbols d = MakeSixSymbols(true);
    const Image below = Glyph(80, 20, 7);
    const Bytes text = HuffmanTextData(d.text);
    // The text region drawn up to each instance.
    std::vector<Image> drawn;
    for (std::size_t k = 0; k <= d.text.strips[0].inst.size(); ++k) {
        TextLayout t = d.text;
        t.strips[0].inst.resize(k);
        Image page(80, 40);
        Combine(page, ModelText(t, d.syms), 0, 0, 0);
        Combine(page, below, 0, 20, 0);
        drawn.push_back(page);
    }
    for (std::size_t kept : {text.size(), text.size() - 1, text.size() - 3, std::size_t(30),
                             std::size_t(10), std::size_t(0)}) {
        SCOPED_TRACE(kept);
        const Bytes stream = Concat(
            {PageSegment(80, 40), MakeSegment(1, 0, d.dict),
             MakeSegment(2, 6, Bytes(text.begin(), text.begin() + std::ptrdiff_t(kept)), {1}),
             MakeSegment(3, 38, GenericRegionData(below, 0, 20, 0, true))});
        Image got;
        ASSERT_NO_THROW(got = Decode(stream, 80));
        const auto k = std::find(drawn.begin(), drawn.end(), got) - drawn.begin();
        ASSERT_LT(std::size_t(k), drawn.size()) << "the page is no text region drawn in order";
        // The last byte holds no more than the end of the strip and of the last instance.
        if (kept == text.size()) {
            EXPECT_EQ(std::size_t(k), drawn.size() - 1);
        } else if (kept == text.size() - 1) {
            EXPECT_GE(k, 4);
        } else if (kept <= 30) {
            EXPECT_EQ(k, 0);
        }
    }
}

// --- Globals --------------------------------------------------------------------------------

TEST(Jbig2Globals, DictionaryFromTheGlobalsStream)
{
    DictLayout d = ThreeGlyphs();
    ArithState st;
    const Bytes globals = Concat({MakeSegment(0, 0, DictData(d, st, 3), {}, 0)});
    const TextLayout t = SampleText(kBottomRight, false);
    const std::vector<Image> syms = Flatten(d);
    Segment page = PageSegment(90, 70);
    page.number = 1;
    const Bytes stream = Concat({page, MakeSegment(2, 6, TextData(t, syms, st), {0})});
    const Image expected = ModelText(t, syms);
    EXPECT_EQ(Decode(stream, 90, &globals), expected);
    if (auto ref = DecodeWithJbig2dec(stream, &globals)) {
        EXPECT_EQ(*ref, expected) << "jbig2dec disagrees";
    }
}

TEST(Jbig2Globals, DictionaryCutShortExportsNothing)
{
    // A dictionary in the globals stream whose data ends early (in its symbols, in its export
    // runs) is followed by the page's segments: its arithmetic decoder is fed 1 bits past it,
    // not the page's bytes, and it exports nothing. The page's generic region is drawn, its
    // text region (referring to the dictionary) draws nothing.
    DictLayout d = ThreeGlyphs();
    ArithState st;
    const Bytes dict = DictData(d, st, 3);
    const TextLayout t = SampleText(kTopLeft, false);
    const Bytes text = TextData(t, Flatten(d), st);
    const Image below = MakeTextImage(90, 30, 5, 20, 10);
    Image expected(90, 100);
    Combine(expected, below, 0, 70, 0);
    Segment page = PageSegment(90, 100);
    page.number = 1;
    const Bytes stream = Concat({page, MakeSegment(2, 38, GenericRegionData(below, 0, 70, 0, true)),
                                 MakeSegment(3, 6, text, {0})});
    for (std::size_t cut : {std::size_t(3), std::size_t(40), dict.size() / 2}) {
        SCOPED_TRACE(cut);
        const Bytes globals =
            Concat({MakeSegment(0, 0, Bytes(dict.begin(), dict.end() - cut), {}, 0)});
        Image got;
        EXPECT_NO_THROW(got = Decode(stream, 90, &globals));
        EXPECT_EQ(got, expected);
    }
}

}  // namespace
