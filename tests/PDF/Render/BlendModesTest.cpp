/*
 * Checks the blend arithmetic on premultiplied pixels byte by byte, and the span drawing built on
 * it. The first tests call the blend routines and their luminosity and saturation helpers
 * directly, working on copies of the pixels. The later ones drive a RenderState over an Image:
 * fields or a blend index are set, UpdateFastPath derives m_fast_path from them, and a span call
 * writes into the image's buffer. Assigning a field does not refresh that flag, so it has to be
 * derived again after a change that affects it. Setting it to 0 by hand forces the general
 * composite, which serves as the reference for the shortcut.
 */
#include "ComposeTestUtil.h"
#include "PDF/Render/BlendModes.h"
#include "PDF/Render/RenderState.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

using mvn::PDF::RenderState;
using namespace mvn::PDF::Raster;
using namespace mvn::test;

namespace {

using Bytes = std::vector<int>;

// Applies a blend routine to copies of the pixels and returns the destination's colour bytes.
Bytes Apply(BlendFunction f, const Bytes& src, const Bytes& dst)
{
    // The last byte of a pixel is its alpha, so n counts the colour bytes alone: {100, 200} is one
    // gray byte with alpha 200 and gives n = 1. The buffers take up to 32 colour bytes plus alpha,
    // and src and dst must have the same length.
    const unsigned n = static_cast<unsigned>(src.size()) - 1;
    std::uint8_t s[33] = {};
    std::uint8_t d[33] = {};
    for (unsigned i = 0; i <= n; ++i) {
        s[i] = static_cast<std::uint8_t>(src[i]);
        d[i] = static_cast<std::uint8_t>(dst[i]);
    }
    // The source is kept as it was before the call, because one solid colour may be blended over
    // many pixels and a routine that wrote to it would spoil the next one.
    const std::vector<std::uint8_t> before(s, s + n + 1);
    f(d, s, n);
    EXPECT_EQ(std::vector<std::uint8_t>(s, s + n + 1), before) << "the source must not change";
    EXPECT_EQ(d[n], dst[n]) << "the alpha byte belongs to the compositing state";
    return Bytes(d, d + n);
}

// One call of a blend routine. src and dst end with their alpha byte, while expected holds the
// colour bytes only, since Apply leaves the alpha out of its result.
struct BlendCase {
    const char* name;
    BlendFunction f;
    Bytes src;
    Bytes dst;
    Bytes expected;
};

TEST(BlendModes, EdgeValues)
{
    // Colours are premultiplied, so Normal is s + d * (255 - sa) / 255: 64 with alpha 128 over 255
    // gives 64 + 127 = 191. Hard light at s 64, sa 128, d 100, da 200 has the blend term 2 * 64 *
    // 100 = 12800. The uncovered parts add 64 * 55 + 100 * 127 = 16220, and 29020 / 255 rounds to
    // 114. Color dodge half is 100 * 255 / 127, about 201.
    const BlendCase cases[] = {
        {"normal opaque replaces",
         BlendNormal3,
         {10, 20, 30, 255},
         {100, 150, 200, 255},
         {10, 20, 30}},
        {"normal transparent keeps",
         BlendNormal,
         {0, 0, 0, 0},
         {100, 150, 200, 255},
         {100, 150, 200}},
        {"normal half", BlendNormal3, {0, 64, 128, 128}, {255, 255, 255, 255}, {127, 191, 255}},
        {"normal cmyka", BlendNormal4, {1, 2, 3, 4, 255}, {9, 9, 9, 9, 255}, {1, 2, 3, 4}},
        {"normal gray", BlendNormal1, {100, 200}, {255, 255}, {155}},
        {"screen white", BlendScreen, {255, 255, 255, 255}, {10, 100, 200, 220}, {255, 255, 255}},
        {"multiply white",
         BlendMultiply,
         {255, 255, 255, 255},
         {10, 100, 200, 255},
         {10, 100, 200}},
        {"multiply black", BlendMultiply, {0, 0, 0, 255}, {10, 100, 200, 255}, {0, 0, 0}},
        {"difference equal", BlendDifference, {77, 88, 99, 255}, {77, 88, 99, 255}, {0, 0, 0}},
        {"difference black", BlendDifference, {0, 0, 0, 255}, {77, 88, 99, 255}, {77, 88, 99}},
        {"exclusion white", BlendExclusion, {255, 255, 255, 255}, {255, 255, 255, 255}, {0, 0, 0}},
        {"exclusion black", BlendExclusion, {0, 0, 0, 255}, {40, 80, 120, 255}, {40, 80, 120}},
        {"darken", BlendDarken, {50, 200, 0, 255}, {100, 100, 100, 255}, {50, 100, 0}},
        {"lighten", BlendLighten, {50, 200, 0, 255}, {100, 100, 100, 255}, {100, 200, 100}},
        // 2s = sa and 2d = da sit on the second branch; the two branches meet there.
        {"hard light at 2s = sa",
         BlendHardLight,
         {64, 64, 64, 128},
         {100, 100, 100, 200},
         {114, 114, 114}},
        {"hard light below",
         BlendHardLight,
         {63, 63, 63, 128},
         {100, 100, 100, 200},
         {113, 113, 113}},
        {"hard light above",
         BlendHardLight,
         {65, 65, 65, 128},
         {100, 100, 100, 200},
         {115, 115, 115}},
        {"overlay at 2d = da",
         BlendOverlay,
         {100, 100, 100, 200},
         {64, 64, 64, 128},
         {114, 114, 114}},
        {"overlay opaque", BlendOverlay, {200, 200, 200, 255}, {50, 200, 128, 255}, {78, 231, 200}},
        {"color dodge black source",
         BlendColorDodge,
         {0, 0, 0, 255},
         {30, 60, 90, 255},
         {30, 60, 90}},
        {"color dodge white source",
         BlendColorDodge,
         {255, 255, 255, 255},
         {30, 60, 0, 255},
         {255, 255, 0}},
        {"color dodge half",
         BlendColorDodge,
         {128, 128, 128, 255},
         {100, 100, 100, 255},
         {201, 201, 201}},
        {"color burn white dest",
         BlendColorBurn,
         {0, 10, 128, 255},
         {255, 255, 255, 255},
         {255, 255, 255}},
        {"color burn black source", BlendColorBurn, {0, 0, 0, 255}, {30, 60, 90, 255}, {0, 0, 0}},
        {"color burn half",
         BlendColorBurn,
         {128, 128, 128, 255},
         {200, 200, 200, 255},
         {145, 145, 145}},
        {"soft light gray source",
         BlendSoftLight,
         {128, 128, 128, 255},
         {10, 100, 200, 255},
         {10, 100, 200}},
        {"soft light black source",
         BlendSoftLight,
         {0, 0, 0, 255},
         {64, 128, 200, 255},
         {16, 64, 157}},
        {"soft light white source",
         BlendSoftLight,
         {255, 255, 255, 255},
         {16, 128, 200, 255},
         {53, 181, 226}},
    };
    for (const BlendCase& c : cases) EXPECT_EQ(Apply(c.f, c.src, c.dst), c.expected) << c.name;
}

TEST(BlendModes, ColorBurnKeepsFullDestinationBytesForEverySource)
{
    // A source of 0 is included on purpose: burn divides by the source, and a full destination has
    // to win over that case and stay 255. Channels 0 and 2 hold the full bytes; channel 1 starts
    // at 0 and is not checked.
    for (int sa = 1; sa <= 255; sa += 17)
        for (int s = 0; s <= sa; s += 5) {
            const Bytes out = Apply(BlendColorBurn, {s, s, s, sa}, {255, 0, 255, 255});
            EXPECT_EQ(out[0], 255);
            EXPECT_EQ(out[2], 255);
        }
}

// Red has a luminosity of about 77, so raising it to 128 adds 51 and gives 51, 51, 306. As 306
// does not fit a byte, the colour is pulled towards 128 by the factor 127 / 178: the low channels
// become 128 - 77 * 127 / 178, about 73, and the high one 255.
TEST(BlendModes, NonSeparableExamples)
{
    // Opaque pure red (blue 0, green 0, red 255) with an opaque gray 128.
    EXPECT_EQ(Apply(BlendColor, {0, 0, 255, 255}, {128, 128, 128, 255}), (Bytes{73, 73, 255}));
    // The same result with the roles exchanged: Luminosity takes the brightness from the source
    // and the colour from the destination, Color the other way round.
    EXPECT_EQ(Apply(BlendLuminosity, {128, 128, 128, 255}, {0, 0, 255, 255}), (Bytes{73, 73, 255}));
    // Hue of a gray source keeps the destination gray; Saturation of a gray source makes it gray.
    EXPECT_EQ(Apply(BlendHue, {90, 90, 90, 255}, {128, 128, 128, 255}), (Bytes{128, 128, 128}));
    // Only the equality of the three channels is checked, not the gray level, which depends on the
    // luminosity of the red destination.
    const Bytes sat = Apply(BlendSaturation, {90, 90, 90, 255}, {0, 0, 255, 255});
    EXPECT_EQ(sat[0], sat[1]);
    EXPECT_EQ(sat[1], sat[2]);
    // Luminosity of a source equal to the destination leaves it.
    EXPECT_EQ(Apply(BlendLuminosity, {40, 120, 200, 255}, {40, 120, 200, 255}),
              (Bytes{40, 120, 200}));
}

TEST(BlendModes, NonSeparableBlackChannelOfCmyka)
{
    // Complemented inks; the black byte comes from the source for Luminosity only.
    const Bytes src = {200, 180, 160, 40, 255};
    // The black bytes differ, 40 in the source and 220 here, so byte 3 of the result tells which
    // side it was taken from. Both alphas are 255, so nothing of the other side is mixed in.
    const Bytes dst = {100, 120, 140, 220, 255};
    EXPECT_EQ(Apply(BlendLuminosity, src, dst)[3], 40);
    EXPECT_EQ(Apply(BlendHue, src, dst)[3], 220);
    EXPECT_EQ(Apply(BlendSaturation, src, dst)[3], 220);
    EXPECT_EQ(Apply(BlendColor, src, dst)[3], 220);
    // Bytes 0 and 2 are exchanged around the three-channel arithmetic: the CMYKA result of
    // Color equals the BGRA result with those bytes exchanged.
    const Bytes cmyk = Apply(BlendColor, {255, 0, 0, 0, 255}, {128, 128, 128, 7, 255});
    // Exchanging bytes 0 and 2 of the CMYKA source 255, 0, 0 gives 0, 0, 255, the source used
    // here. The gray destination is the same either way, so the two results must mirror each
    // other.
    const Bytes bgra = Apply(BlendColor, {0, 0, 255, 255}, {128, 128, 128, 255});
    EXPECT_EQ(cmyk[0], bgra[2]);
    EXPECT_EQ(cmyk[1], bgra[1]);
    EXPECT_EQ(cmyk[2], bgra[0]);
}

TEST(BlendModes, SetLuminosityAndSaturation)
{
    // The fixed seed repeats the same 20000 pairs in every run, so a failure can be reproduced.
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> any(0, 255);
    for (int i = 0; i < 20000; ++i) {
        int q[3], p[3], out[3];
        for (int k = 0; k < 3; ++k) {
            q[k] = any(rng);
            p[k] = any(rng);
        }
        // The result takes its colour from q and its luminosity from p. Integer rounding and the
        // clipping into 0..255 may shift the luminosity a little, hence the tolerance of 2 below.
        SetLuminosity(out, q, p);
        for (int k = 0; k < 3; ++k) ASSERT_TRUE(out[k] >= 0 && out[k] <= 255) << out[k];
        EXPECT_LE(std::abs(Lum(out) - Lum(p)), 2);
        SetSaturation(out, q, p);
        for (int k = 0; k < 3; ++k) ASSERT_TRUE(out[k] >= 0 && out[k] <= 255) << out[k];
    }
    // A gray colour has no saturation to change.
    int gray[3] = {77, 77, 77};
    // This colour has the largest possible saturation, 255 - 0. It still cannot change the gray
    // one: with equal channels there is no spread to stretch, and scaling by the spread would
    // divide by zero.
    int from[3] = {0, 128, 255};
    int out[3];
    SetSaturation(out, gray, from);
    EXPECT_EQ(out[0], 77);
    EXPECT_EQ(out[1], 77);
    EXPECT_EQ(out[2], 77);
}

TEST(BlendModes, GrayTarget)
{
    Image img(4, 1, 1, 0);
    GrayColor colours[4] = {{255, 128}, {255, 255}, {200, 0}, {100, 255}};
    // The image has one byte per pixel and no alpha, so the target counts as opaque. Without a
    // covers array the last argument, 255, is the cover of all four pixels.
    BlendGrayHSpan(img.rbuf, colours, 0, 0, 4, nullptr, 255);
    EXPECT_EQ(img.Get(0, 0)[0], 127);  // cover 255, alpha 128 over 0
    EXPECT_EQ(img.Get(1, 0)[0], 255);
    EXPECT_EQ(img.Get(2, 0)[0], 0);  // alpha 0 leaves the pixel
    // Full alpha has to store the colour outright. The shift used for partial alpha would give
    // (100 * 255) >> 8 = 99 here and 254 for the white pixel above.
    EXPECT_EQ(img.Get(3, 0)[0], 100);

    // Per-pixel covers scale the alpha as (c + 1) * a >> 8.
    Image img2(2, 1, 1, 100);
    GrayColor c2[2] = {{200, 255}, {0, 255}};
    const std::uint8_t covers[2] = {127, 255};
    // With a covers array the single cover at the end is not used: it is 0 here and both pixels
    // still change.
    BlendGrayHSpan(img2.rbuf, c2, 0, 0, 2, covers, 0);
    EXPECT_EQ(img2.Get(0, 0)[0], 149);  // alpha 127: ((200 - 100) * 127 + 25600) >> 8
    EXPECT_EQ(img2.Get(1, 0)[0], 0);    // alpha ((255 + 1) * 255) >> 8 = 255
}

// ---- Blend function table ----

TEST(RenderStateBlend, FunctionTableByChannelCount)
{
    // The order matters: entry i of this list belongs to blend index 11 + i, and entry i of the
    // next one to index 25 + i.
    const BlendFunction separable[11] = {BlendMultiply,   BlendScreen,    BlendOverlay,
                                         BlendDarken,     BlendLighten,   BlendColorDodge,
                                         BlendColorBurn,  BlendHardLight, BlendSoftLight,
                                         BlendDifference, BlendExclusion};
    const BlendFunction nonSeparable[4] = {BlendLuminosity, BlendHue, BlendSaturation, BlendColor};
    // Each image pixel has n colour bytes and one alpha byte. One and five channels get no routine
    // for indexes 25 to 28, because hue, saturation and luminosity need three colour channels,
    // which four-channel CMYK supplies beside its black.
    for (unsigned n : {1u, 3u, 4u, 5u}) {
        Image img(1, 1, n + 1);
        RenderState st(&img.rbuf, n + 1, n);
        for (int index = 0; index < 29; ++index) {
            st.SetBlendFunction(index);
            BlendFunction expected = nullptr;
            if (index == 0)
                expected = n == 1   ? BlendNormal1
                           : n == 3 ? BlendNormal3
                           : n == 4 ? BlendNormal4
                                    : BlendNormal;
            else if (index >= 11 && index <= 21)
                expected = separable[index - 11];
            else if (index >= 25 && index <= 28 && (n == 3 || n == 4))
                expected = nonSeparable[index - 25];
            EXPECT_EQ(st.GetBlendFunction(), expected) << "n " << n << " index " << index;
        }
        // With three or four channels the state still holds BlendColor from index 28, so null here
        // shows that an index past the table clears the routine instead of keeping the last one.
        st.SetBlendFunction(29);
        EXPECT_EQ(st.GetBlendFunction(), nullptr);
        st.SetBlendFunction(-1);
        EXPECT_EQ(st.GetBlendFunction(), nullptr);
    }
}

TEST(RenderStateBlend, InitialStateIsNormal)
{
    // A state made without a buffer already stands for opaque three-channel Normal.
    // m_alpha_in_color at 1 means that m_const_alpha is not multiplied in while drawing.
    RenderState st;
    EXPECT_EQ(st.m_blend_code, 3);
    EXPECT_EQ(st.GetBlendFunction(), BlendNormal3);
    EXPECT_EQ(st.m_const_alpha, 255);
    EXPECT_EQ(st.m_alpha_in_color, 1);
    EXPECT_EQ(st.m_paint_mode, 1);
    EXPECT_EQ(st.m_source_components, -1);
}

// ---- Fast path ----

TEST(RenderStateFastPath, TruthTable)
{
    Image img(1, 1, 4);
    // Each row below starts from a new state that qualifies for the fast path, so the one field it
    // changes is the sole cause of the result.
    auto fresh = [&] {
        auto st = std::make_unique<RenderState>(&img.rbuf, 4, 3);
        return st;
    };
    {
        auto st = fresh();
        st->UpdateFastPath();
        EXPECT_EQ(st->m_fast_path, 1);
    }
    // The rows only need a non-null pointer for a mask or group plane; nothing is drawn here, so
    // the contents do not matter.
    std::uint8_t plane[4] = {};
    struct Change {
        const char* name;
        void (*apply)(RenderState&, std::uint8_t*);
        int expected;
    };
    const Change changes[] = {
        {"fill overprint", [](RenderState& s, std::uint8_t*) { s.m_fill_overprint = 1; }, 0},
        {"separation drawing", [](RenderState& s, std::uint8_t*) { s.m_paint_mode = 0; }, 0},
        {"cmyka paint kind", [](RenderState& s, std::uint8_t*) { s.m_paint_mode = 3; }, 1},
        {"colorants", [](RenderState& s, std::uint8_t*) { s.m_colorant_count = 1; }, 0},
        {"soft mask", [](RenderState& s, std::uint8_t* p) { s.m_soft_mask = p; }, 0},
        {"knockout", [](RenderState& s, std::uint8_t* p) { s.m_knockout = p; }, 0},
        {"group shape", [](RenderState& s, std::uint8_t* p) { s.m_group_shape = p; }, 0},
        {"group alpha", [](RenderState& s, std::uint8_t* p) { s.m_group_alpha = p; }, 0},
        {"alpha is shape", [](RenderState& s, std::uint8_t*) { s.m_alpha_is_shape = 1; }, 0},
        {"constant alpha in colour",
         [](RenderState& s, std::uint8_t*) {
             // Here the colour already carries the 128, so no multiplication is left and the
             // shortcut stays valid. The next two rows complete the rule: an alpha not yet in the
             // colour forces the general composite, unless it is 255 and would change nothing.
             s.m_const_alpha = 128;
             s.m_alpha_in_color = 1;
         },
         1},
        {"constant alpha still to apply",
         [](RenderState& s, std::uint8_t*) {
             s.m_const_alpha = 128;
             s.m_alpha_in_color = 0;
         },
         0},
        {"opaque, not in colour",
         [](RenderState& s, std::uint8_t*) {
             s.m_const_alpha = 255;
             s.m_alpha_in_color = 0;
         },
         1},
        {"multiply", [](RenderState& s, std::uint8_t*) { s.SetBlendFunction(11); }, 0},
        {"no routine", [](RenderState& s, std::uint8_t*) { s.SetBlendFunction(1); }, 0},
        {"foreign routine", [](RenderState& s, std::uint8_t*) { s.SetBlendCallback(BlendNormal); },
         0},
    };
    for (const Change& c : changes) {
        auto st = fresh();
        c.apply(*st, plane);
        // This has to follow the change, since the flag is worked out from the fields at the time
        // of the call.
        st->UpdateFastPath();
        EXPECT_EQ(st->m_fast_path, c.expected) << c.name;
    }
    // The generic Normal routine of a five-channel target never takes the fast path.
    Image img5(1, 1, 6);
    RenderState st5(&img5.rbuf, 6, 5);
    st5.UpdateFastPath();
    EXPECT_EQ(st5.m_fast_path, 0);
}

TEST(RenderStateFastPath, CopiesOnlyOpaqueFullyCoveredPixels)
{
    Image img(3, 1, 4);
    img.FillAll({0, 0, 255, 255});
    RenderState st(&img.rbuf, 4, 3);
    st.UpdateFastPath();
    ASSERT_EQ(st.m_fast_path, 1);
    const DeviceColor colours[3] = {Color({255, 0, 0, 255}), Color({255, 0, 0, 255}),
                                    Color({254, 0, 0, 254})};
    // Pixel 1 misses full cover by one step and pixel 2 full alpha by one step. Both become 254 of
    // blue plus the remainder of the red below, 255 * 1 / 255 = 1, with alpha 254 + 1 = 255. A
    // copy would lose that 1 of red.
    const std::uint8_t covers[3] = {255, 254, 255};
    st.BlendColorHSpan(0, 0, 3, colours, covers, 0);
    EXPECT_EQ(img.Get(0, 0), (std::vector<int>{255, 0, 0, 255}));
    EXPECT_EQ(img.Get(1, 0), (std::vector<int>{254, 0, 1, 255}));  // composited
    EXPECT_EQ(img.Get(2, 0), (std::vector<int>{254, 0, 1, 255}));  // composited
}

// Runs of full covers in a span of one colour, of every length around the eight taken at once,
// give the general composite's bytes, whatever the colour's alpha.
TEST(RenderStateFastPath, SolidSpanRunsOfFullCoverMatchGeneralComposite)
{
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> any(0, 255);
    for (unsigned n : {1u, 3u, 4u})
        for (int alpha : {255, 254, 128}) {
            constexpr int kLen = 80;
            Image fast(kLen, 1, n + 1);
            Image slow(kLen, 1, n + 1);
            RenderState fs(&fast.rbuf, n + 1, n);
            RenderState ss(&slow.rbuf, n + 1, n);
            fs.UpdateFastPath();
            // The reference state skips UpdateFastPath: calling it here would switch the shortcut
            // on again, and the test would compare the fast path with itself.
            ss.m_fast_path = 0;
            ASSERT_EQ(fs.m_fast_path, 1);
            std::uint8_t colour[5];
            for (unsigned i = 0; i < n; ++i)
                colour[i] = static_cast<std::uint8_t>(any(rng) * alpha / 255);
            colour[n] = static_cast<std::uint8_t>(alpha);
            // Lengths 1 to 20 cover runs shorter than one block of eight, exactly one or two
            // blocks, and blocks with a rest.
            for (int run = 1; run <= 20; ++run) {
                for (int x = 0; x < kLen; ++x) RandomPixel(rng, fast.At(x, 0), n);
                slow.bytes = fast.bytes;
                // Runs of `run` full covers apart by one or two partial covers (or none).
                std::uint8_t covers[kLen];
                for (int x = 0; x < kLen;) {
                    for (int k = 0; k < run && x < kLen; ++k) covers[x++] = 255;
                    // Zero to two covers separate the runs. The remainder by 255 gives 0 to 254,
                    // so a separator is never a full cover. With no separator two runs join: a run
                    // of 7 can become 14 full covers in a row.
                    for (int k = any(rng) % 3; k > 0 && x < kLen; --k)
                        covers[x++] = static_cast<std::uint8_t>(any(rng) % 255);
                }
                fs.BlendSolidHSpan(0, 0, kLen, colour, covers);
                ss.BlendSolidHSpan(0, 0, kLen, colour, covers);
                ASSERT_EQ(fast.bytes, slow.bytes)
                    << "n " << n << " alpha " << alpha << " run " << run;
            }
        }
}

// The fast path is an exact shortcut of the general composite: same bytes for every input.
TEST(RenderStateFastPath, MatchesGeneralCompositeOnRandomPixels)
{
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> any(0, 255);
    for (unsigned n : {1u, 3u, 4u}) {
        constexpr int kLen = 64;
        Image fast(kLen, 1, n + 1);
        Image slow(kLen, 1, n + 1);
        RenderState fs(&fast.rbuf, n + 1, n);
        RenderState ss(&slow.rbuf, n + 1, n);
        fs.UpdateFastPath();
        ss.m_fast_path = 0;
        ASSERT_EQ(fs.m_fast_path, 1);
        // Odd rounds feed arbitrary bytes (colour above alpha included): the shortcut must not
        // depend on the pixels being valid.
        auto pixel = [&](std::uint8_t* px, int round) {
            // Even rounds use RandomPixel. Odd ones draw each byte freely, and about a quarter of
            // those pixels then get an alpha of exactly 0 or 255, values that take their own
            // branches and would rarely come up by chance.
            if (round % 2 == 0) {
                RandomPixel(rng, px, n);
                return;
            }
            for (unsigned i = 0; i <= n; ++i) px[i] = static_cast<std::uint8_t>(any(rng));
            if ((any(rng) & 3) == 0) px[n] = static_cast<std::uint8_t>((any(rng) & 1) ? 0 : 255);
        };
        for (int round = 0; round < 600; ++round) {
            for (int x = 0; x < kLen; ++x) pixel(fast.At(x, 0), round);
            slow.bytes = fast.bytes;
            DeviceColor colours[kLen];
            std::uint8_t covers[kLen];
            for (int x = 0; x < kLen; ++x) {
                // Halving the round varies the source independently of the destination: round 1
                // has an arbitrary destination with a valid source, round 2 the reverse, round 3
                // both arbitrary. The switch below repeats every four rounds as well, so changing
                // either cycle changes which pairing each drawing call receives.
                pixel(colours[x].c, round / 2);
                const int e = any(rng) & 3;
                // A quarter of the covers are forced to 255 and a quarter to 0; the rest are
                // random. The single cover used by two of the calls is the first of these, so it
                // meets the extremes as often.
                covers[x] = static_cast<std::uint8_t>(e == 0 ? 255 : e == 1 ? 0 : any(rng));
            }
            const unsigned cover = static_cast<unsigned>(covers[0]);
            switch (round % 4) {
            case 0:
                fs.BlendColorHSpan(0, 0, kLen, colours, covers, 0);
                ss.BlendColorHSpan(0, 0, kLen, colours, covers, 0);
                break;
            case 1:
                fs.BlendColorHSpan(0, 0, kLen, colours, nullptr, cover);
                ss.BlendColorHSpan(0, 0, kLen, colours, nullptr, cover);
                break;
            case 2:
                fs.BlendSolidHSpan(0, 0, kLen, colours[0].c, covers);
                ss.BlendSolidHSpan(0, 0, kLen, colours[0].c, covers);
                break;
            default:
                fs.BlendHLine(0, 0, kLen, colours[0].c, cover);
                ss.BlendHLine(0, 0, kLen, colours[0].c, cover);
                break;
            }
            ASSERT_EQ(fast.bytes, slow.bytes) << "n " << n << " round " << round;
        }
    }
}

// Every pair of source and destination alpha, with the largest valid colour bytes.
TEST(RenderStateFastPath, MatchesGeneralCompositeForEveryAlphaPair)
{
    for (unsigned n : {1u, 3u, 4u}) {
        Image fast(256, 1, n + 1);
        Image slow(256, 1, n + 1);
        RenderState fs(&fast.rbuf, n + 1, n);
        RenderState ss(&slow.rbuf, n + 1, n);
        fs.UpdateFastPath();
        ss.m_fast_path = 0;
        for (int cover : {255, 128, 1}) {
            for (int sa = 0; sa < 256; ++sa) {
                DeviceColor colours[256];
                // The destination row is rebuilt for every source alpha because the blend before
                // has overwritten it. Pixel da has alpha da, so one span of 256 pixels tests one
                // source alpha against every destination alpha.
                for (int da = 0; da < 256; ++da) {
                    std::uint8_t* p = fast.At(da, 0);
                    for (unsigned i = 0; i < n; ++i)
                        p[i] = static_cast<std::uint8_t>(i == 0 ? da : da / 2);
                    p[n] = static_cast<std::uint8_t>(da);
                    for (unsigned i = 0; i < n; ++i)
                        colours[da].c[i] = static_cast<std::uint8_t>(i == 0 ? sa : sa / 3);
                    // The first colour byte equals the alpha, the highest value a premultiplied
                    // colour may have, and the others are a third of it: alpha 200 gives 200, 66,
                    // 66.
                    colours[da].c[n] = static_cast<std::uint8_t>(sa);
                }
                slow.bytes = fast.bytes;
                fs.BlendColorHSpan(0, 0, 256, colours, nullptr, static_cast<unsigned>(cover));
                ss.BlendColorHSpan(0, 0, 256, colours, nullptr, static_cast<unsigned>(cover));
                ASSERT_EQ(fast.bytes, slow.bytes)
                    << "n " << n << " sa " << sa << " cover " << cover;
            }
        }
    }
}

TEST(RenderStateFastPath, OpaqueLineIsAPlainFill)
{
    Image img(5, 2, 5, 9);
    RenderState st(&img.rbuf, 5, 4);
    st.UpdateFastPath();
    const DeviceColor c = Color({1, 2, 3, 4, 255});
    // The line starts at x 1 in row 1 and is 3 pixels long. The nines in row 0 and at both ends
    // show any write outside it.
    st.BlendHLine(1, 1, 3, c.c, 255);
    for (int x = 0; x < 5; ++x) {
        EXPECT_EQ(img.Get(x, 0), (std::vector<int>{9, 9, 9, 9, 9}));
        EXPECT_EQ(img.Get(x, 1), x >= 1 && x <= 3 ? (std::vector<int>{1, 2, 3, 4, 255})
                                                  : (std::vector<int>{9, 9, 9, 9, 9}));
    }
    // Long lines are written in blocks; every length ends exactly at its last pixel.
    for (unsigned len : {1u, 63u, 64u, 65u, 150u}) {
        Image row(160, 1, 4, 9);
        RenderState bgra(&row.rbuf, 4, 3);
        bgra.UpdateFastPath();
        const DeviceColor red = Color({0, 0, 255, 255});
        bgra.BlendHLine(3, 0, len, red.c, 255);
        for (int x = 0; x < 160; ++x) {
            const bool in = x >= 3 && x < 3 + static_cast<int>(len);
            ASSERT_EQ(row.Get(x, 0),
                      in ? (std::vector<int>{0, 0, 255, 255}) : (std::vector<int>{9, 9, 9, 9}))
                << len << " " << x;
        }
    }
}

// ---- The composite ----

TEST(RenderStateComposite, CoverSoftMaskAndConstantAlpha)
{
    Image img(4, 2, 4, 0);
    RenderState st(&img.rbuf, 4, 3);
    const DeviceColor white = Color({255, 255, 255, 255});

    // Half coverage of opaque white over transparent.
    st.BlendHLine(0, 0, 1, white.c, 128);
    EXPECT_EQ(img.Get(0, 0), (std::vector<int>{128, 128, 128, 128}));

    // The soft mask scales the cover; pixels outside the mask take the outside value.
    const std::uint8_t mask[2] = {128, 64};
    // The mask has one byte per pixel, and its position is added to the pixel's: pixel 1 reads
    // column 0 and pixel 2 column 1. Pixel 3 would read column 2, past the width, and takes the
    // outside value 0.
    st.m_soft_mask = mask;
    st.m_soft_mask_width = 2;
    st.m_soft_mask_height = 1;
    st.m_soft_mask_x = -1;  // pixel x reads mask column x - 1
    st.m_soft_mask_outside = 0;
    st.UpdateFastPath();
    st.BlendHLine(1, 1, 3, white.c, 255);
    EXPECT_EQ(img.Get(1, 1), (std::vector<int>{0, 0, 0, 0}));  // row 1 lies outside the mask
    // Until now row 1 asked for mask row 1, which does not exist with a height of 1. The shift
    // makes it read row 0. The earlier line left the pixels clear, so this one again draws on an
    // empty row.
    st.m_soft_mask_y = -1;
    st.BlendHLine(1, 1, 3, white.c, 255);
    EXPECT_EQ(img.Get(1, 1), (std::vector<int>{128, 128, 128, 128}));
    EXPECT_EQ(img.Get(2, 1), (std::vector<int>{64, 64, 64, 64}));
    EXPECT_EQ(img.Get(3, 1), (std::vector<int>{0, 0, 0, 0}));
    // Without this the mask would go on scaling the cover, and the constant alpha below could not
    // be checked alone.
    st.m_soft_mask = nullptr;

    // The constant alpha applies unless the colour already carries it.
    img.FillAll({0, 0, 0, 0});
    // An alpha of 128 still to be applied turns opaque white into 255 * 128 / 255 = 128 in all
    // four bytes. Once m_alpha_in_color is 1, the same colour is drawn at full strength.
    st.m_const_alpha = 128;
    st.m_alpha_in_color = 0;
    st.UpdateFastPath();
    st.BlendHLine(0, 0, 1, white.c, 255);
    EXPECT_EQ(img.Get(0, 0), (std::vector<int>{128, 128, 128, 128}));
    st.m_alpha_in_color = 1;
    st.UpdateFastPath();
    st.BlendHLine(1, 0, 1, white.c, 255);
    EXPECT_EQ(img.Get(1, 0), (std::vector<int>{255, 255, 255, 255}));
}

TEST(RenderStateComposite, NoRoutineCopiesOnlyOverTransparentPixels)
{
    Image img(2, 1, 4, 0);
    // An alpha of 40 is enough to count as not transparent: with no routine the pixel keeps even
    // its alpha, although the source has 200.
    img.Set(1, 0, {10, 20, 30, 40});
    RenderState st(&img.rbuf, 4, 3);
    st.SetBlendFunction(4);  // code 7: no routine
    st.UpdateFastPath();
    const DeviceColor c = Color({50, 60, 70, 200});
    st.BlendHLine(0, 0, 2, c.c, 255);
    EXPECT_EQ(img.Get(0, 0), (std::vector<int>{50, 60, 70, 200}));
    EXPECT_EQ(img.Get(1, 0), (std::vector<int>{10, 20, 30, 40}));
}

TEST(RenderStateComposite, GroupPlanes)
{
    Image img(2, 1, 4, 0);
    RenderState st(&img.rbuf, 4, 3);
    // Both planes hold one byte per pixel and are written by the drawing call. The shape gathers
    // the cover alone, the alpha gathers the cover times the source alpha.
    std::uint8_t shape[2] = {0, 100};
    std::uint8_t alpha[2] = {0, 100};
    st.m_group_shape = shape;
    st.m_group_alpha = alpha;
    const DeviceColor c = Color({100, 100, 100, 200});
    st.BlendHLine(0, 0, 2, c.c, 128);
    EXPECT_EQ(shape[0], 128);
    // Coverage is joined as a union, a + b - a * b / 255. The shape gets 100 + 128 - 50 = 178,
    // where 50 is 100 * 128 / 255. The alpha plane does the same with 100 and 100, so 39 is taken
    // off and 161 remains.
    EXPECT_EQ(shape[1], 100 + 128 - 50);
    EXPECT_EQ(alpha[0], 100);  // source alpha 200 scaled by the cover 128
    EXPECT_EQ(alpha[1], 100 + 100 - 39);
}

TEST(RenderStateComposite, PixelPositionOfBottomUpBuffers)
{
    // CompositePixel finds the pixel's row and column from its address for the soft mask.
    std::vector<std::uint8_t> bytes(3 * 12, 0);
    // With a stride of -12 row 0 is the last row in memory, at byte 24, and row 2 the first. The
    // position has to be worked out with the sign of the stride, or rows 0 and 2 would read each
    // other's mask values.
    mvn::PDF::Raster::RenderingBuffer rbuf(bytes.data(), 3, 3, -12);
    RenderState st(&rbuf, 4, 3);
    std::uint8_t mask[9];
    // Each of the nine mask bytes is different, so the alpha left in a pixel names the byte that
    // was read: opaque white at x 2, y 1 must end with 10 * (3 + 2 + 1) = 60.
    for (int i = 0; i < 9; ++i) mask[i] = static_cast<std::uint8_t>(10 * (i + 1));
    st.m_soft_mask = mask;
    st.m_soft_mask_width = 3;
    st.m_soft_mask_height = 3;
    const DeviceColor white = Color({255, 255, 255, 255});
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x) st.CompositePixel(rbuf.RowPtr(y) + 4 * x, white.c, 255);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(rbuf.RowPtr(y)[4 * x + 3], 10 * (3 * y + x + 1)) << x << "," << y;
}

// Every mode, every channel count: no colour byte ever exceeds its alpha, whatever the cover.
TEST(RenderStateComposite, ColourNeverExceedsAlpha)
{
    std::mt19937 rng(3);
    std::uniform_int_distribution<int> any(0, 255);
    for (unsigned n : {1u, 3u, 4u, 5u}) {
        constexpr int kLen = 32;
        Image img(kLen, 1, n + 1);
        RenderState st(&img.rbuf, n + 1, n);
        for (int index = 0; index < 29; ++index) {
            // Indexes without a routine are skipped, so the loop covers just the modes that exist
            // for this channel count.
            st.SetBlendFunction(index);
            if (!st.GetBlendFunction()) continue;
            // Both settings of the flag are drawn. Only Normal with one, three or four channels
            // can switch the shortcut on, so the other modes run the general composite twice with
            // different random pixels.
            for (int fast = 0; fast < 2; ++fast) {
                if (fast)
                    st.UpdateFastPath();
                else
                    st.m_fast_path = 0;
                for (int round = 0; round < 200; ++round) {
                    DeviceColor colours[kLen];
                    std::uint8_t covers[kLen];
                    for (int x = 0; x < kLen; ++x) {
                        // Source and destination start out valid, so a colour byte above its alpha
                        // can only come from the blend itself. Such a pixel would break later
                        // drawing: a colour of 200 with alpha 100 over opaque white gives 200 +
                        // 155 = 355, which does not fit a byte.
                        RandomPixel(rng, img.At(x, 0), n);
                        RandomPixel(rng, colours[x].c, n);
                        covers[x] = static_cast<std::uint8_t>((any(rng) & 1) ? 255 : any(rng));
                    }
                    st.BlendColorHSpan(0, 0, kLen, colours, covers, 0);
                    for (int x = 0; x < kLen; ++x) {
                        const std::uint8_t* p = img.At(x, 0);
                        for (unsigned i = 0; i < n; ++i)
                            ASSERT_LE(p[i], p[n])
                                << "n " << n << " index " << index << " channel " << i;
                    }
                }
            }
        }
    }
}

}  // namespace
