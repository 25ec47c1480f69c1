// The copy of the internal buffer into the caller's buffer: the six routines over the three
// backdrops and transparent or opaque output, un-premultiplying, strides of every sign, the
// pairs that cannot be copied, and giving way to cancellation and to a waiting thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "Common/LargeAllocator.h"
#include "PDF/ColorSpace.h"
#include "PDF/PDFTestObjects.h"
#include "PDF/Render/PDFAGG/RasterizerBase.h"
#include "PDF/Render/PDFAGG/RenderPage.h"
#include "PDF/Render/PDFAGG/RenderTestUtil.h"

namespace {

using mvn::PDF::RenderPage;
using Px = std::vector<int>;

// One row of the table: an internal pixel, the output pixel it meets, the switches of the copy and
// the output pixel expected. Pixels are held as ints and Copy narrows them to bytes, so each entry
// has to stay within 0 to 255.
struct CopyCase {
    const char* name;
    // Both the layout and the bytes per pixel: 4 is BGRA, 5 is CMYKA, with alpha last. Copy uses
    // it to size and index the input.
    int in_kind;
    // Colour is premultiplied, so half-covered pure red is {0, 0, 128, 128}. The five-byte kind
    // stores complements of the inks: at alpha 128, no ink at all is 128 in every component, and
    // full black has 0 in the fourth.
    Px in;  // one internal pixel
    // 2 is grey with alpha, 4 is BGRA and 5 is CMYKA holding inks, not complements.
    int out_channels;
    // Its alpha picks the rule when compositing: at 255 the pixel is blended with the backdrop, at
    // 0 it is taken without one. The old colour does not enter the blend, which is why several
    // cases start from 9s.
    Px before;  // the output pixel before the copy
    // 0 is white, 1 the background colour, 2 the checkerboard.
    int backdrop;
    bool composite;
    // Divides the colour by alpha on the way out: 64 at alpha 128 becomes 64 * 255 / 128 = 127,
    // rounded down.
    bool demultiply;
    Px after;
};

// The order here is the reverse of the BGRA pixels, so expected values swap the ends: half red
// over this colour is blue 50 * 127 / 255 = 25, green 200 * 127 / 255 = 100, red 128 + 100 * 127 /
// 255 = 178.
const std::uint8_t kBackground[3] = {100, 200, 50};  // R, G, B

// Runs a case through ConvertBuffer on a single row of eight pixels and returns the output pixel
// at x, so x may be 0 to 7. Position matters just for the checkerboard; the other cases use x = 0.
Px Copy(const CopyCase& c, int x = 0)
{
    // Two pixels; the one at x is the case's, the other stays empty.
    std::vector<std::uint8_t> in(8 * c.in_kind, 0);
    std::vector<std::uint8_t> out(8 * c.out_channels, 0);
    // An empty before or in is allowed and leaves zeros, as the buffers start out cleared.
    for (std::size_t i = 0; i < c.in.size(); ++i) in[x * c.in_kind + i] = c.in[i];
    for (std::size_t i = 0; i < c.before.size(); ++i) out[x * c.out_channels + i] = c.before[i];
    const int out_stride = 8 * c.out_channels;
    // Input and output have the same size, which the copy insists on. The two null pointers are
    // the stop flags, so nothing can interrupt this copy.
    const bool ok = RenderPage::ConvertBuffer(
        in.data(), out.data(), out_stride, 8, 1, c.out_channels, c.backdrop, kBackground, 8, 1,
        c.in_kind, c.composite, c.demultiply, 0, 0, nullptr, nullptr);
    EXPECT_TRUE(ok) << c.name;
    return Px(out.begin() + x * c.out_channels, out.begin() + (x + 1) * c.out_channels);
}

// The table is grouped by input and output layout. In the CMYKA groups the complements become inks
// as 255 - v, so {128, 128, 128, 0, 128} over a transparent output gives 127, 127, 127, 255. Over
// an opaque one the ink is alpha - v plus the share of the backdrop's ink: black is 128 - 0 = 128
// over white, and 128 + 55 * 127 / 255 = 155 over the background. An empty pixel is a case of its
// own: 255 - 0 would turn it into full ink, yet zeros are expected.
TEST(OutputCopy, CompositingRulesOfEveryRoutine)
{
    // Over an opaque output each component is the premultiplied colour plus backdrop * (255 -
    // alpha) / 255. Half red over white is 0 + 127 in blue and green and 128 + 127 = 255 in red;
    // as grey, those three weigh in at about 0.30, 0.59 and 0.11 to give 165. Converted to inks
    // without compositing, alpha 128 lacks 127 of full cover and that amount is added to each ink,
    // so {0, 0, 0, 128} turns into 127, 127, 127, 255; with straight alpha the inks are divided
    // instead, and black becomes 255.
    const CopyCase cases[] = {
        // BGRA into BGRA.
        {"half red over white",
         4,
         {0, 0, 128, 128},
         4,
         {255, 255, 255, 255},
         0,
         true,
         false,
         {127, 127, 255, 255}},
        {"half red over the background colour",
         4,
         {0, 0, 128, 128},
         4,
         {9, 9, 9, 255},
         1,
         true,
         false,
         {25, 100, 178, 255}},
        {"half red over the checkerboard",
         4,
         {0, 0, 128, 128},
         4,
         {9, 9, 9, 255},
         2,
         true,
         false,
         {102, 102, 230, 255}},
        {"a transparent output takes the pixel as drawn",
         4,
         {0, 0, 128, 128},
         4,
         {0, 0, 0, 0},
         2,
         true,
         false,
         {0, 0, 128, 128}},
        {"nothing drawn leaves the output",
         4,
         {0, 0, 0, 0},
         4,
         {1, 2, 3, 255},
         0,
         true,
         false,
         {1, 2, 3, 255}},
        {"straight alpha on request",
         4,
         {64, 0, 128, 128},
         4,
         {0, 0, 0, 0},
         0,
         true,
         true,
         {127, 0, 255, 128}},
        {"a plain copy", 4, {1, 2, 3, 4}, 4, {9, 9, 9, 9}, 0, false, false, {1, 2, 3, 4}},
        // BGRA into grey with alpha.
        {"grey of the composite", 4, {0, 0, 128, 128}, 2, {255, 255}, 0, true, false, {165, 255}},
        {"grey needs the composite flag",
         4,
         {0, 0, 128, 128},
         2,
         {7, 255},
         0,
         false,
         false,
         {7, 255}},
        // BGRA into CMYKA.
        {"white has no ink",
         4,
         {255, 255, 255, 255},
         5,
         {9, 9, 9, 9, 255},
         0,
         true,
         false,
         {0, 0, 0, 0, 255}},
        {"half black over white is half black ink",
         4,
         {0, 0, 0, 128},
         5,
         {0, 0, 0, 0, 255},
         0,
         true,
         false,
         {0, 0, 0, 128, 255}},
        {"translucent inks raised to the missing alpha",
         4,
         {0, 0, 0, 128},
         5,
         {9, 9, 9, 9, 9},
         0,
         false,
         false,
         {127, 127, 127, 255, 128}},
        {"and made straight",
         4,
         {0, 0, 0, 128},
         5,
         {9, 9, 9, 9, 9},
         0,
         false,
         true,
         {0, 0, 0, 255, 128}},
        {"nothing drawn writes zeros without compositing",
         4,
         {0, 0, 0, 0},
         5,
         {9, 9, 9, 9, 9},
         0,
         false,
         false,
         {0, 0, 0, 0, 0}},
        // CMYKA into CMYKA (complements in, inks out).
        {"full black",
         5,
         {255, 255, 255, 0, 255},
         5,
         {0, 0, 0, 0, 255},
         0,
         true,
         false,
         {0, 0, 0, 255, 255}},
        {"half black over white",
         5,
         {128, 128, 128, 0, 128},
         5,
         {0, 0, 0, 0, 255},
         0,
         true,
         false,
         {0, 0, 0, 128, 255}},
        {"half black over the background's inks (100, 0, 150, 55)",
         5,
         {128, 128, 128, 0, 128},
         5,
         {0, 0, 0, 0, 255},
         1,
         true,
         false,
         {50, 0, 75, 155, 255}},
        {"over a transparent output",
         5,
         {128, 128, 128, 0, 128},
         5,
         {0, 0, 0, 0, 0},
         0,
         true,
         false,
         {127, 127, 127, 255, 128}},
        {"without compositing",
         5,
         {255, 255, 255, 0, 255},
         5,
         {9, 9, 9, 9, 9},
         0,
         false,
         false,
         {0, 0, 0, 255, 255}},
        {"nothing drawn without compositing",
         5,
         {0, 0, 0, 0, 0},
         5,
         {9, 9, 9, 9, 9},
         0,
         false,
         false,
         {0, 0, 0, 0, 0}},
        // CMYKA into RGB outputs.
        {"no ink is white",
         5,
         {255, 255, 255, 255, 255},
         4,
         {0, 0, 0, 0},
         0,
         true,
         false,
         {255, 255, 255, 255}},
        {"half of nothing over white",
         5,
         {128, 128, 128, 128, 128},
         4,
         {255, 255, 255, 255},
         0,
         true,
         false,
         {255, 255, 255, 255}},
        {"no ink, without compositing, at half alpha",
         5,
         {128, 128, 128, 128, 128},
         4,
         {0, 0, 0, 0},
         0,
         false,
         false,
         {128, 128, 128, 128}},
        {"no ink as grey", 5, {255, 255, 255, 255, 255}, 2, {0, 0}, 0, true, false, {255, 255}},
    };
    // The name goes into the message because a failing row could not be told from its neighbours
    // by the loop's line alone.
    for (const CopyCase& c : cases) EXPECT_EQ(Copy(c), c.after) << c.name;
}

// Copies the same half red pixel at two places of the row. Only the backdrop's grey can differ
// between them, so the two results expose the shade used at each x.
TEST(OutputCopy, CheckerboardFollowsThePixelAndTheOrigin)
{
    // The expected pixel stays empty here, since Copy does not read it and the results are
    // compared by hand below.
    const CopyCase c{"", 4, {0, 0, 128, 128}, 4, {9, 9, 9, 255}, 2, true, false, {}};
    // The shade 204 contributes 204 * 127 / 255 = 102 to each component, and red adds its own 128
    // to reach 230.
    EXPECT_EQ(Copy(c, 0), (Px{102, 102, 230, 255}));  // 204
    // At the far end of the row the lighter shade contributes 253 * 127 / 255 = 126, and red comes
    // to 254.
    EXPECT_EQ(Copy(c, 7), (Px{126, 126, 254, 255}));  // 253
}

// The expectation is taken from ColorSpace itself, so the test holds the copy to the same
// conversion as the rest of the library without fixing any colour numbers.
TEST(OutputCopy, InksOfOtherColoursGoThroughTheConversion)
{
    // Half of a full cyan over white: the composited inks are converted as a whole.
    const CopyCase c{"", 5, {0, 128, 128, 128, 128}, 4, {255, 255, 255, 255}, 0, true, false, {}};
    // What the pixel composites to: cyan is 128 - 0 = 128, the others 128 - 128 = 0, and white
    // paper adds no ink. Converting the layer first and blending in RGB afterwards may give
    // another colour.
    const std::uint8_t inks[4] = {128, 0, 0, 0};
    std::uint8_t rgb[3];
    mvn::PDF::ColorSpace::CreateDeviceCMYK().ConvertBufferToRGB(inks, 4, rgb);
    // ConvertBufferToRGB yields R, G, B while the output is BGRA, hence the reversed indices.
    EXPECT_EQ(Copy(c), (Px{rgb[2], rgb[1], rgb[0], 255}));
}

TEST(OutputCopy, RowsLandAtTheCallersStride)
{
    // 2 x 3 pixels: rows numbered in their first byte.
    std::vector<std::uint8_t> in(2 * 3 * 4, 0);
    // Alpha stays 0. A plain copy still carries the first byte over, whereas compositing treats
    // the pixel as empty and skips it, which lets one input serve both halves of the loop.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 2; ++x) in[(y * 2 + x) * 4] = static_cast<std::uint8_t>(10 + y);
    for (bool composite : {false, true}) {
        // Padded rows: the padding keeps its bytes.
        std::vector<std::uint8_t> padded(3 * 12, 99);
        // A stride of 12 leaves 4 bytes of padding after the 8 bytes of two pixels.
        ASSERT_TRUE(RenderPage::ConvertBuffer(in.data(), padded.data(), 12, 2, 3, 4, 0, kBackground,
                                              2, 3, 4, composite, false, 0, 0, nullptr, nullptr));
        for (int y = 0; y < 3; ++y) {
            // When compositing, the 99 must survive because an empty pixel writes nothing;
            // otherwise the row's number arrives.
            EXPECT_EQ(padded[y * 12], composite ? 99 : 10 + y) << y;
            EXPECT_EQ(padded[y * 12 + 8], 99) << "padding of row " << y;
        }
        // Bottom-up rows: row 0 is the last row in memory, nothing is written past the buffer.
        std::vector<std::uint8_t> bottom_up(3 * 8 + 8, 77);
        // With a negative stride the pointer passed is still the lowest address of the buffer, not
        // that of row 0. The copy itself finds row 0 at byte 8 * (3 - 1) = 16; a caller that
        // advanced the pointer beforehand would have rows written past the end.
        ASSERT_TRUE(RenderPage::ConvertBuffer(in.data(), bottom_up.data(), -8, 2, 3, 4, 0,
                                              kBackground, 2, 3, 4, false, false, 0, 0, nullptr,
                                              nullptr));
        EXPECT_EQ(bottom_up[16], 10);
        EXPECT_EQ(bottom_up[8], 11);
        EXPECT_EQ(bottom_up[0], 12);
        // The last 8 bytes are a guard beyond the three rows.
        for (int i = 24; i < 32; ++i) EXPECT_EQ(bottom_up[i], 77);
    }
}

// A row of opaque runs of every length between transparent, empty and half-covered pixels,
// over an output that already holds pixels: each pixel comes out as it does copied alone.
TEST(OutputCopy, OpaqueRunsCopyAsSinglePixels)
{
    // Short runs, then runs about the sixteen pixels tested at once.
    std::vector<int> alphas = {255, 255, 255, 0, 128, 255, 255, 255, 255, 255, 0, 255, 1, 255, 255};
    // Adds, for each length, a run of opaque pixels, a run of empty ones and a single pixel of
    // alpha 200. The lengths fall just below, on and just above multiples of sixteen, so runs end
    // both inside a block and on its edge, and start at shifting offsets.
    for (int run : {15, 16, 17, 31, 33})
        for (int a : {255, 0, 200}) alphas.insert(alphas.end(), a == 200 ? 1 : run, a);
    const int n = static_cast<int>(alphas.size());
    std::vector<std::uint8_t> in(4 * n), before(4 * n);
    for (int x = 0; x < n; ++x) {
        const int a = alphas[x];
        // Empty pixels get zero colour, as the factor a is 0. Further along the row the product
        // outgrows a byte and wraps, which does no harm: both copies read the same input.
        for (int i = 0; i < 3; ++i) in[4 * x + i] = static_cast<std::uint8_t>(a * (x + i) / 20);
        in[4 * x + 3] = static_cast<std::uint8_t>(a);
        // The output's alpha begins at 90 and rises by one per pixel, so the row also meets
        // outputs that are neither opaque nor transparent.
        for (int i = 0; i < 4; ++i) before[4 * x + i] = static_cast<std::uint8_t>(30 * i + x);
    }
    // The checkerboard cannot be tested this way: its shade depends on x, and a pixel copied alone
    // sits at x = 0.
    for (const int backdrop : {0, 1}) {
        std::vector<std::uint8_t> row = before;
        ASSERT_TRUE(RenderPage::ConvertBuffer(in.data(), row.data(), 4 * n, n, 1, 4, backdrop,
                                              kBackground, n, 1, 4, true, true, 0, 0, nullptr,
                                              nullptr));
        for (int x = 0; x < n; ++x) {
            // Starts from the same old output pixel as the row did, since the result depends on
            // it.
            std::vector<std::uint8_t> one(before.begin() + 4 * x, before.begin() + 4 * x + 4);
            ASSERT_TRUE(RenderPage::ConvertBuffer(in.data() + 4 * x, one.data(), 4, 1, 1, 4,
                                                  backdrop, kBackground, 1, 1, 4, true, true, 0, 0,
                                                  nullptr, nullptr));
            EXPECT_EQ(std::vector<std::uint8_t>(row.begin() + 4 * x, row.begin() + 4 * x + 4), one)
                << "pixel " << x << ", backdrop " << backdrop;
        }
    }
}

TEST(OutputCopy, PairsThatCannotBeCopied)
{
    std::vector<std::uint8_t> in(16, 255);
    std::vector<std::uint8_t> out(16, 1);
    // The internal buffer is fixed at 4 by 1 pixels; each call varies the output pointer, the
    // output width and the two layouts.
    auto convert = [&](std::uint8_t* o, int width, int channels, int kind) {
        return RenderPage::ConvertBuffer(in.data(), o, 16, width, 1, channels, 0, kBackground, 4, 1,
                                         kind, true, false, 0, 0, nullptr, nullptr);
    };
    EXPECT_FALSE(convert(out.data(), 3, 4, 4)) << "a width one pixel short";
    EXPECT_FALSE(convert(nullptr, 4, 4, 4));
    // Input and output may not be the same memory.
    EXPECT_FALSE(convert(in.data(), 4, 4, 4)) << "the internal buffer itself";
    EXPECT_FALSE(convert(out.data(), 4, 4, 3)) << "an internal layout of 3";
    // Success here means only that nothing was refused: the return value does not tell whether
    // pixels were written.
    EXPECT_TRUE(convert(out.data(), 4, 3, 4)) << "an output layout of 3 converts nothing";
    // All bytes still hold 1, so neither the refused calls nor the accepted one touched the
    // output.
    EXPECT_EQ(out, std::vector<std::uint8_t>(16, 1));
}

// The flags are set before the copy begins, so even the first row must stay unwritten. Stopping
// counts as success: ConvertBuffer returns true, and a caller has to look at the flags to learn
// that rows are missing.
TEST(OutputCopy, StopsBetweenRowsOnCancelOrAbort)
{
    std::vector<std::uint8_t> in(4 * 4, 255);
    // Each round sets just one of the two flags, so either must be enough by itself.
    for (int which = 0; which < 2; ++which) {
        std::vector<std::uint8_t> out(4 * 4, 1);
        std::atomic<std::uint8_t> set{1};
        std::atomic<std::uint8_t> clear{0};
        ASSERT_TRUE(RenderPage::ConvertBuffer(in.data(), out.data(), 4, 1, 4, 4, 0, kBackground, 1,
                                              4, 4, false, false, 0, 0, which ? &set : &clear,
                                              which ? &clear : &set));
        EXPECT_EQ(out, std::vector<std::uint8_t>(16, 1));
    }
}

TEST(OutputCopy, BackdropKinds)
{
    RenderPage page;
    EXPECT_EQ(page.GetBackdropKind(), 0);
    // One component off white is enough to leave kind 0.
    page.m_background[2] = 254;
    EXPECT_EQ(page.GetBackdropKind(), 1);
    // Transparency wins over the colour, which is still not white at this point.
    page.m_page_transparent = true;
    EXPECT_EQ(page.GetBackdropKind(), 2);
}

TEST(OutputCopy, AWaitingDrawingRaisesTheAbortByte)
{
    mvn::test::Canvas canvas(4, 4);
    // The lock has to be held before the thread starts; otherwise FillRect could run straight
    // through and the loop below would wait for a byte that is not raised.
    canvas.page.LockBuffer();
    std::thread drawer([&] {
        canvas.page.FillRect(mvn::PDF::Rect(0, 0, 4, 4), canvas.out.data(), 4, 4, canvas.stride,
                             mvn::Common::Matrix2D(), mvn::Common::ColorValue(0, 0, 0, 1));
    });
    while (canvas.page.m_abort_copy.load() == 0) std::this_thread::yield();
    // Must come before the join, as the drawer cannot finish while this thread holds the buffer.
    // If the byte were not raised, the test would hang in the loop above rather than fail.
    canvas.page.UnlockBuffer();
    drawer.join();
    // The byte has to be lowered once the waiter got in, or a later copy would stop at once.
    EXPECT_EQ(canvas.page.m_abort_copy.load(), 0);
    EXPECT_EQ(canvas.Ink(1, 1), 255);
}

TEST(OutputCopy, DirectDrawingIsMadeStraightAtTheEnd)
{
    mvn::test::Canvas canvas(4, 1, 4, 0);
    // The reader is handed a bare pointer, so this object has to outlive the drawing.
    const auto half = mvn::test::ParseObj("<< /ca 0.5 >>");
    canvas.reader.AddResource("G", half.get());
    canvas.reader.Start("/G gs 1 0 0 rg 0 0 1 1 re f");
    canvas.page.DrawPage(canvas.out.data(), 4, 1, canvas.stride, 4, 4, 1, true, &canvas.reader,
                         mvn::Common::Matrix2D(), mvn::PDF::Rect(0, 0, 4, 1), nullptr, nullptr,
                         nullptr, false);
    // Half red is {0, 0, 128, 128} while premultiplied; the final division gives 128 * 255 / 128 =
    // 255 and leaves alpha alone.
    EXPECT_EQ(canvas.Px(0, 0), (Px{0, 0, 255, 128}));
    EXPECT_EQ(canvas.Px(1, 0), (Px{0, 0, 0, 0}));

    // A half-covered, an opaque and an empty pixel. The first is divided (64 becomes 127), the
    // second has nothing to change, and the third must stay zero although its alpha cannot be
    // divided by.
    std::vector<std::uint8_t> buffer = {64, 0, 128, 128, 10, 20, 30, 255, 0, 0, 0, 0};
    mvn::PDF::RasterizerBase::DemultiplyBuffer(buffer.data(), 3, 1, 12, 4);
    EXPECT_EQ(buffer, (std::vector<std::uint8_t>{127, 0, 255, 128, 10, 20, 30, 255, 0, 0, 0, 0}));
    // Four components are divided here rather than three: 32 * 255 / 128 is 63.75, cut to 63.
    std::vector<std::uint8_t> cmyk = {64, 0, 128, 32, 128};
    mvn::PDF::RasterizerBase::DemultiplyBuffer(cmyk.data(), 1, 1, 8, 5);
    EXPECT_EQ(cmyk, (std::vector<std::uint8_t>{127, 0, 255, 63, 128}));
}

// An output left unwritten with its backdrop deferred ends up as the output written with the
// backdrop first would: every routine, backdrop and stride sign; rows a cancelled copy leaves
// hold the backdrop. Two internal buffers handed over as spent are larger than a huge page, so
// that giving one back ahead of the copy would show in the rows copied after it.
TEST(OutputCopy, DeferredBackdropEqualsOneWrittenFirst)
{
    struct Case {
        const char* name;
        int in_kind;
        int out_channels;
        int backdrop;
        bool composite;
        bool demultiply;
        // It need not match the colour that is blended in: the inks case writes (10, 0, 40, 0),
        // while kBackground amounts to inks (100, 0, 150, 55).
        Px pixel;  // the backdrop written into the output
        int w, h;
    };
    // The large cases take 700 * 800 * 4 = 2,240,000 and 700 * 800 * 5 = 2,800,000 bytes, both
    // above 2 MiB. The odd width of the small ones makes rows that need rounding up.
    const Case cases[] = {
        {"BGRA over white", 4, 4, 0, true, false, {255, 255, 255, 255}, 700, 800},
        {"BGRA over the background colour", 4, 4, 1, true, false, {50, 200, 100, 255}, 61, 37},
        {"BGRA over nothing, straight alpha", 4, 4, 0, true, true, {0, 0, 0, 0}, 61, 37},
        {"BGRA over the checkerboard", 4, 4, 2, true, false, {255, 255, 255, 255}, 61, 37},
        {"BGRA into inks", 4, 5, 0, true, false, {0, 0, 0, 0, 255}, 61, 37},
        {"inks into BGRA", 5, 4, 0, true, false, {255, 255, 255, 255}, 61, 37},
        {"inks into inks", 5, 5, 1, true, false, {10, 0, 40, 0, 255}, 700, 800},
        {"BGRA into grey", 4, 2, 0, true, false, {255, 255}, 61, 37},
        {"BGRA, not composited", 4, 4, 0, false, false, {255, 255, 255, 255}, 61, 37},
    };
    for (const Case& c : cases) {
        const int w = c.w, h = c.h;
        // Internal rows are rounded up to four bytes: 61 pixels of 5 bytes are 305, so the stride
        // is 308. It is not passed to the copy, so the filling has to follow the same rule.
        const int in_stride = (w * c.in_kind + 3) / 4 * 4;
        mvn::Common::ZeroedPageBytes in;
        // Rows of every alpha, empty pixels among them (written again before each copy, as a
        // deferred copy gives the buffer back).
        auto fill_in = [&] {
            in.assign(static_cast<std::size_t>(in_stride) * h);
            for (int y = 0; y < h; ++y) {
                for (int x = 0; x < w; ++x) {
                    std::uint8_t* p = in.data() + static_cast<std::size_t>(y) * in_stride +
                                      static_cast<std::size_t>(x) * c.in_kind;
                    const int a = (x * 7 + y * 3) % 256;
                    // Colour reaches at most 4/5 of alpha, which keeps the pixel validly
                    // premultiplied: alpha 100 gives 20, 40, 60 and, for inks, 80.
                    for (int i = 0; i + 1 < c.in_kind; ++i)
                        p[i] = static_cast<std::uint8_t>(a * (i + 1) / 5);
                    p[c.in_kind - 1] = static_cast<std::uint8_t>(a);
                }
            }
        };
        const int row = (w * c.out_channels + 3) / 4 * 4 + 4;  // padded
        std::uint8_t pixel[5] = {};
        for (int i = 0; i < c.out_channels; ++i) pixel[i] = static_cast<std::uint8_t>(c.pixel[i]);
        // Holds pointers to the pixel and to the internal buffer, so both must live through the
        // copies.
        const RenderPage::DeferredOutput spend{pixel, c.out_channels, &in};
        for (int sign : {1, -1}) {
            for (bool cancelled : {false, true}) {
                const std::string name = std::string(c.name) + (sign < 0 ? ", bottom-up" : "") +
                                         (cancelled ? ", cancelled" : "");
                std::vector<std::uint8_t> first(static_cast<std::size_t>(row) * h);
                for (int y = 0; y < h; ++y) {
                    std::uint8_t* d = first.data() + static_cast<std::size_t>(y) * row;
                    for (int x = 0; x < w; ++x, d += c.out_channels)
                        std::copy(pixel, pixel + c.out_channels, d);
                    // After the loop d points at the row's padding, which is cleared because the
                    // comparison below includes it.
                    std::fill(d, first.data() + static_cast<std::size_t>(y + 1) * row, 0);
                }
                // The filler differs from the backdrops and from the zero padding, so a byte the
                // deferred copy forgets shows up.
                std::vector<std::uint8_t> deferred(first.size(), 0xA5);
                std::atomic<std::uint8_t> cancel{static_cast<std::uint8_t>(cancelled ? 1 : 0)};
                fill_in();
                ASSERT_TRUE(RenderPage::ConvertBuffer(in.data(), first.data(), sign * row, w, h,
                                                      c.out_channels, c.backdrop, kBackground, w, h,
                                                      c.in_kind, c.composite, c.demultiply, 0, 0,
                                                      nullptr, &cancel))
                    << name;
                fill_in();
                // The last argument hands over the backdrop still to be written and the buffer
                // that may be consumed. When cancelled, the copy must still lay the backdrop down,
                // as no one else has written it.
                ASSERT_TRUE(RenderPage::ConvertBuffer(in.data(), deferred.data(), sign * row, w, h,
                                                      c.out_channels, c.backdrop, kBackground, w, h,
                                                      c.in_kind, c.composite, c.demultiply, 0, 0,
                                                      nullptr, &cancel, nullptr, &spend))
                    << name;
                EXPECT_TRUE(deferred == first) << name;
            }
        }
    }
}

}  // namespace
