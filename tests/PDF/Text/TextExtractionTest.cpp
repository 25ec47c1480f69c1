// Text extraction end to end on small built pages: the layout engine's runs, clipping, covers,
// forms and Type 3 glyphs, and the page text buffer they are written into.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "PDF/Element.h"
#include "PDF/ElementReader.h"
#include "PDF/GState.h"
#include "PDF/PDFDoc.h"
#include "PDF/PageIterator.h"
#include "PDF/Text/BlockFlow.h"
#include "PDF/Text/ExtractionFlags.h"
#include "PDF/Text/PageText.h"
#include "PDF/Text/PageTextPage.h"
#include "PDF/Text/TLine.h"
#include "PDF/Text/TPara.h"
#include "PDF/Text/TextLayoutEngine.h"
#include "Support/PdfBuilder.h"
#include "Support/StandardFonts.h"

namespace {

using namespace mvn;
using namespace mvn::PDF;

constexpr std::uint32_t kAll = 0xFFFFFFFFu;

// A one-page document: Helvetica as /F1 (object 5), `fonts` added to the font resources,
// `resources` to the page's resources, `objects` numbered from 6 on.
struct PageSpec {
    PageSpec(std::string page_content = "", std::string more_fonts = "")
        : content(std::move(page_content)), fonts(std::move(more_fonts))
    {
    }

    std::string content;
    std::string fonts;
    std::string resources;
    std::vector<std::string> objects;
    std::string media_box = "0 0 612 792";
    std::string catalog;  // more entries of the catalog
};

class TextDoc {
public:
    explicit TextDoc(const PageSpec& spec)
    {
        test::UseStandardFonts();
        test::TestPDF pdf;
        pdf.Add("<< /Type /Catalog /Pages 2 0 R " + spec.catalog + " >>");
        pdf.Add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
        pdf.Add("<< /Type /Page /Parent 2 0 R /MediaBox [" + spec.media_box +
                "] /Contents 4 0 R /Resources << /Font << /F1 5 0 R " + spec.fonts + " >> " +
                spec.resources + " >> >>");
        pdf.AddStream("<< >>", spec.content);
        pdf.Add(
            "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
        for (const std::string& object : spec.objects) pdf.Add(object);
        m_bytes = pdf.Bytes();
        mp_doc = std::make_unique<PDFDoc>(test::MemoryInput(m_bytes));
    }

    Page GetPage() { return *mp_doc->GetPageIterator(1); }

    // The page's text written with `flags`.
    std::unique_ptr<PageText> Extract(std::uint32_t flags)
    {
        auto text = std::make_unique<PageText>();
        text->Reset(flags);
        TextLayoutEngine engine;
        const std::unique_ptr<BlockFlow> flows = engine.ExtractPage(GetPage(), flags);
        if (flows) text->Write(*flows, engine.GetCovers());
        m_glyphs = engine.GetGlyphCount();
        return text;
    }

    std::int32_t m_glyphs = 0;

private:
    std::string m_bytes;
    std::unique_ptr<PDFDoc> mp_doc;
};

// A stream object's body.
std::string Stream(const std::string& entries, const std::string& data)
{
    return "<< " + entries + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
           "\nendstream";
}

// An image XObject of one grey sample: `extra` adds entries (a soft mask, a mask).
std::string GreyImage(const std::string& extra = "")
{
    return Stream(
        "/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray "
        "/BitsPerComponent 8 " +
            extra,
        std::string(1, '\x80'));
}

// The buffer's text as ASCII ('?' for any other unit).
std::string Ascii(const PageText& text)
{
    std::string s;
    for (const std::uint16_t unit : text.GetText()) s += unit < 128 ? static_cast<char>(unit) : '?';
    return s;
}

std::string TextOf(const PageSpec& spec, std::uint32_t flags)
{
    TextDoc doc(spec);
    return Ascii(*doc.Extract(flags));
}

// The runs of the flows, in order.
std::vector<const TRun*> RunsOf(const BlockFlow* flow)
{
    std::vector<const TRun*> runs;
    for (; flow; flow = flow->m_next.get()) {
        for (const auto& block : flow->m_blocks) {
            if (block->IsRun()) runs.push_back(static_cast<const TRun*>(block.get()));
            if (block->IsLine())
                for (const auto& run : static_cast<const TLine&>(*block).m_runs)
                    runs.push_back(run.get());
            if (block->IsParagraph())
                for (const auto& line : static_cast<const TPara&>(*block).m_lines)
                    for (const auto& run : line->m_runs) runs.push_back(run.get());
        }
    }
    return runs;
}

TEST(TextExtraction, WhitespaceSplitsWordsAndRuns)
{
    struct Case {
        const char* content;
        std::size_t runs;
        std::size_t words_in_first;
        const char* text;
    };
    const Case cases[] = {
        // One space: one run of two word fragments.
        {"BT /F1 10 Tf 72 700 Td (ab cd) Tj ET", 1, 2, "ab cd\n"},
        // Two spaces end the run; the text keeps one space between the words.
        {"BT /F1 10 Tf 72 700 Td [(ab  cd)] TJ ET", 2, 1, "ab cd\n"},
        // Leading and trailing spaces make no words.
        {"BT /F1 10 Tf 72 700 Td ( ab ) Tj ET", 1, 1, "ab\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        TextDoc doc(PageSpec{c.content});
        TextLayoutEngine engine;
        const auto flows = engine.ExtractPage(doc.GetPage(), 0);
        const auto runs = RunsOf(flows.get());
        ASSERT_EQ(runs.size(), c.runs);
        EXPECT_EQ(runs[0]->m_words.size(), c.words_in_first);
        EXPECT_EQ(TextOf({c.content}, 0), c.text);
    }
}

TEST(TextExtraction, CharacterNumbersCountEveryGlyph)
{
    // The invisible "xy" is counted but not extracted; "z" is glyph 2 either way.
    const PageSpec spec{"BT /F1 10 Tf 72 700 Td 3 Tr (xy) Tj 0 Tr ( z) Tj ET"};
    TextDoc doc(spec);
    const auto hidden = doc.Extract(0);
    EXPECT_EQ(Ascii(*hidden), "z\n");
    EXPECT_EQ(hidden->GetCharNumbers(), (std::vector<std::int32_t>{3, PageText::kLineBreakNumber}));
    EXPECT_EQ(doc.m_glyphs, 4);
    const auto kept = doc.Extract(e_keep_invisible_text);
    EXPECT_EQ(Ascii(*kept), "xy z\n");
    EXPECT_EQ(kept->GetCharNumbers(), (std::vector<std::int32_t>{0, 1, PageText::kSpaceNumber, 3,
                                                                 PageText::kLineBreakNumber}));
}

TEST(TextExtraction, LayersSwitchedOffHoldNoText)
{
    // Group 6 is on, group 7 off in the default configuration; a form in the off layer is
    // not read either. The hidden glyphs keep their numbers.
    PageSpec spec{
        "BT /F1 10 Tf 72 700 Td /OC /On BDC (ab) Tj EMC /OC /Off BDC ( xy) Tj EMC ( z) Tj ET "
        "/OC /Off BDC /Fm Do EMC"};
    spec.catalog = "/OCProperties << /OCGs [6 0 R 7 0 R] /D << /OFF [7 0 R] >> >>";
    spec.resources = "/Properties << /On 6 0 R /Off 7 0 R >> /XObject << /Fm 8 0 R >>";
    spec.objects = {"<< /Type /OCG /Name (On) >>", "<< /Type /OCG /Name (Off) >>",
                    "<< /Type /XObject /Subtype /Form /BBox [0 0 612 792] /Resources << /Font "
                    "<< /F1 5 0 R >> >> /Length 33 >>\nstream\nBT /F1 10 Tf 72 600 Td (in) Tj "
                    "ET\nendstream"};
    TextDoc doc(spec);
    const auto text = doc.Extract(0);
    EXPECT_EQ(Ascii(*text), "ab z\n");
    EXPECT_EQ(text->GetCharNumbers(), (std::vector<std::int32_t>{0, 1, PageText::kSpaceNumber, 6,
                                                                 PageText::kLineBreakNumber}));
}

TEST(TextExtraction, OrientationGroupAndUprightFrame)
{
    struct Case {
        const char* matrix;
        int group;
    };
    const Case cases[] = {
        {"1 0 0 1 100 100", 0},
        {"0 1 -1 0 300 100", 25},
        {"0 -1 1 0 300 500", 25},
        {"-1 0 0 -1 500 500", 50},
        {"0.7071 0.7071 -0.7071 0.7071 100 100", 12},
        // A shear leaves the text upright.
        {"1 0 0.5 1 100 100", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.matrix);
        TextDoc doc(PageSpec{std::string("BT /F1 10 Tf ") + c.matrix + " Tm (W) Tj ET"});
        ElementReader reader;
        reader.Begin(doc.GetPage());
        TextLayoutEngine engine;
        bool seen = false;
        while (Element* e = reader.Next()) {
            if (e->GetType() != Element::e_text) continue;
            ASSERT_TRUE(engine.UpdateTextState(*e, *e->GetGState()));
            const TextLayoutState& s = engine.GetTextState();
            EXPECT_EQ(s.orientation_group, c.group);
            EXPECT_NEAR(s.effective_font_size, 10, 1e-3 + (c.group == 0 ? 1.2 : 0));
            // The upright frame has no rotation left: the baseline runs along x.
            double x0 = 0, y0 = 0, x1 = 1, y1 = 0;
            s.upright_matrix.Mult(x0, y0);
            s.upright_matrix.Mult(x1, y1);
            EXPECT_NEAR(y1 - y0, 0, 1e-9);
            EXPECT_GT(x1 - x0, 0);
            seen = true;
        }
        reader.End();
        EXPECT_TRUE(seen);
    }
}

TEST(TextExtraction, RotatedTextReadsInItsOwnDirection)
{
    const struct {
        const char* content;
        const char* text;
    } cases[] = {
        {"BT /F1 10 Tf 0 1 -1 0 300 100 Tm (up the page) Tj ET", "up the page\n"},
        {"BT /F1 10 Tf -1 0 0 -1 500 500 Tm (upside down) Tj ET", "upside down\n"},
        // Two lines of quarter-turned text: the line further left is read second.
        {"BT /F1 10 Tf 0 1 -1 0 300 100 Tm (first) Tj 0 1 -1 0 312 100 Tm (second) Tj ET",
         "first\nsecond\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content);
        EXPECT_EQ(TextOf({c.content}, 0), c.text);
    }
}

TEST(TextExtraction, FallbackAscentAndDescent)
{
    // A font whose descriptor gives no usable ascent and descent: boxes run from -0.35 to 0.95
    // font sizes around the baseline.
    PageSpec spec{"BT /F2 20 Tf 100 100 Td (a) Tj ET", "/F2 6 0 R"};
    spec.objects = {
        "<< /Type /Font /Subtype /Type1 /BaseFont /NoSuchFont /FirstChar 97 /LastChar 97 "
        "/Widths [500] /FontDescriptor 7 0 R >>",
        "<< /Type /FontDescriptor /FontName /NoSuchFont /Flags 32 /FontBBox [0 0 0 0] "
        "/ItalicAngle 0 /Ascent 0 /Descent 0 /CapHeight 0 /StemV 80 >>"};
    TextDoc doc(spec);
    const auto text = doc.Extract(0);
    ASSERT_EQ(Ascii(*text), "a\n");
    const std::vector<double>& q = text->GetQuads();
    EXPECT_NEAR(q[0], 100, 1e-9);
    EXPECT_NEAR(q[1], 100 - 7, 1e-9);
    EXPECT_NEAR(q[2], 110, 1e-9);
    EXPECT_NEAR(q[5], 100 + 19, 1e-9);
}

TEST(TextExtraction, ClippingAndCovers)
{
    PageSpec base;
    base.resources = "/XObject << /Im 6 0 R /Sm 7 0 R /Mk 9 0 R >> /ExtGState << /Half 10 0 R >>";
    base.objects = {GreyImage(), GreyImage("/SMask 8 0 R"), GreyImage(),
                    Stream("/Type /XObject /Subtype /Image /Width 1 /Height 1 /ImageMask true",
                           std::string(1, '\0')),
                    "<< /Type /ExtGState /ca 0.5 >>"};
    const std::string text = "BT /F1 10 Tf 100 100 Td (under) Tj ET ";
    const struct {
        const char* what;
        std::string content;
        const char* flags0;
    } cases[] = {
        {"an opaque image drawn over the text hides it", text + "q 200 0 0 50 50 80 cm /Im Do Q",
         ""},
        {"an opaque image drawn before the text does not", "q 200 0 0 50 50 80 cm /Im Do Q " + text,
         "under\n"},
        {"text reaching out of the image stays", text + "q 20 0 0 50 110 80 cm /Im Do Q",
         "under\n"},
        {"an image with a soft mask lets it show", text + "q 200 0 0 50 50 80 cm /Sm Do Q",
         "under\n"},
        {"a stencil mask lets it show", text + "q 200 0 0 50 50 80 cm /Mk Do Q", "under\n"},
        {"constant alpha lets it show", text + "q /Half gs 200 0 0 50 50 80 cm /Im Do Q",
         "under\n"},
        {"a clipping path leaves out the glyphs outside it (one touching it stays)",
         "q 0 0 105 200 re W n BT /F1 10 Tf 100 100 Td (clipped) Tj ET Q "
         "BT /F1 10 Tf 100 80 Td (free) Tj ET",
         "cl\nfree\n"},
        {"an image outside the clip rectangle covers nothing",
         "q 0 0 50 50 re W n " + text +
             "200 0 0 50 50 80 cm /Im Do Q BT /F1 10 Tf 100 60 Td "
             "(x) Tj ET",
         "x\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PageSpec spec = base;
        spec.content = c.content;
        EXPECT_EQ(TextOf(spec, 0), c.flags0);
        // Ignoring clipping and covers keeps every glyph.
        const std::string all = TextOf(spec, e_ignore_clip_and_cover);
        EXPECT_NE(all.find('\n'), std::string::npos);
        EXPECT_EQ(all.find('?'), std::string::npos);
    }
}

TEST(TextExtraction, CoverTestsTurnedTextByItsPageBox)
{
    // Quarter-turned text at x 290..300, y 100..~140 on a page that reaches below 0. Its
    // upright-frame box (x 100..140, y -300..-290) lies elsewhere on the page: an image there
    // is beside the text and must not hide it; an image over the text must.
    PageSpec spec;
    spec.media_box = "-500 -500 500 500";
    spec.resources = "/XObject << /Im 6 0 R >>";
    spec.objects = {GreyImage()};
    const std::string text = "BT /F1 10 Tf 0 1 -1 0 300 100 Tm (turned) Tj ET ";
    spec.content = text + "q 80 0 0 40 80 -320 cm /Im Do Q";
    EXPECT_EQ(TextOf(spec, 0), "turned\n");
    spec.content = text + "q 60 0 0 80 270 80 cm /Im Do Q";
    EXPECT_EQ(TextOf(spec, 0), "");
}

TEST(TextExtraction, FormsAndSelfDrawingForms)
{
    PageSpec spec;
    spec.resources = "/XObject << /Fm 6 0 R /Clip 7 0 R >>";
    spec.objects = {
        Stream("/Type /XObject /Subtype /Form /BBox [0 0 612 792] /Resources << /Font << /F1 5 "
               "0 R >> /XObject << /Fm 6 0 R >> >>",
               "BT /F1 10 Tf 72 700 Td (form) Tj ET /Fm Do"),
        Stream("/Type /XObject /Subtype /Form /BBox [0 0 612 792]", "0 0 1 1 re W n")};
    // The form that draws itself is read once; a clip set inside a form ends with it.
    spec.content = "/Fm Do /Clip Do BT /F1 10 Tf 72 600 Td (after) Tj ET";
    EXPECT_EQ(TextOf(spec, 0), "form\nafter\n");
}

// A Type 3 font with one glyph, 'a': a 500 x 700 square in a thousandth-unit glyph space.
std::vector<std::string> Type3Objects(const std::string& font_box, const std::string& widths)
{
    return {"<< /Type /Font /Subtype /Type3 /FontBBox [" + font_box +
                "] /FontMatrix [0.001 0 0 0.001 0 0] /CharProcs << /a 7 0 R >> /Encoding << "
                "/Type /Encoding /Differences [97 /a] >> /FirstChar 97 /LastChar 97 /Widths [" +
                widths + "] >>",
            Stream("", "500 0 0 0 500 700 d1 0 0 500 700 re f")};
}

TEST(TextExtraction, Type3GlyphBoxes)
{
    const struct {
        const char* what;
        std::string box;
        std::string widths;
        double x2;  // of the first glyph
        double y1;
        double y2;
    } cases[] = {
        {"from the font box and width", "0 -200 1000 800", "500", 106, 98 - 0.4, 109.6},
        // A zero box and width: the glyph procedure is read (through the same reader, in the
        // middle of the text object) and its drawing gives width and height.
        {"from the glyph procedure", "0 0 0 0", "0", 106, 100, 108.4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PageSpec spec{"BT /F3 12 Tf 100 100 Td (aa) Tj /F1 12 Tf 3 Tr ( z) Tj ET", "/F3 6 0 R"};
        spec.objects = Type3Objects(c.box, c.widths);
        TextDoc doc(spec);
        const auto text = doc.Extract(0);
        // The glyphs after the Type 3 ones are still read and counted (z is glyph 3).
        EXPECT_EQ(Ascii(*text), "aa\n");
        EXPECT_EQ(doc.m_glyphs, 4);
        const std::vector<double>& q = text->GetQuads();
        ASSERT_GE(q.size(), 8u);
        EXPECT_NEAR(q[0], 100, 1e-6);
        EXPECT_NEAR(q[2], c.x2, 1e-6);
        EXPECT_NEAR(q[1], c.y1, 1e-6);
        EXPECT_NEAR(q[5], c.y2, 1e-6);
        // Type 3 text is extracted in render mode 3 too.
        spec.content = "BT /F3 12 Tf 3 Tr 100 100 Td (a) Tj ET";
        EXPECT_EQ(TextOf(spec, 0), "a\n");
    }
}

TEST(TextExtraction, GlyphsWithoutFiniteBoxesAreSkipped)
{
    // Sixteen scalings by 1e20 overflow the glyph boxes to infinity.
    std::string content = "q ";
    for (int i = 0; i < 16; ++i)
        content += "100000000000000000000.0 0 0 100000000000000000000.0 0 0 cm ";
    content += "BT /F1 10 Tf (huge) Tj ET Q BT /F1 10 Tf 72 700 Td (fine) Tj ET";
    const PageSpec spec(content);
    TextDoc doc(spec);
    TextLayoutEngine engine;
    const auto flows = engine.ExtractPage(doc.GetPage(), e_ignore_clip_and_cover);
    EXPECT_EQ(engine.GetNonFiniteGlyphCount(), 4);
    EXPECT_EQ(engine.GetGlyphCount(), 8);
    EXPECT_EQ(TextOf(spec, e_ignore_clip_and_cover), "fine\n");
}

TEST(PageTextWriting, SpacesBetweenRuns)
{
    const struct {
        const char* content;
        const char* text;
    } cases[] = {
        // The first run ended with a space in the content: one space, though the runs touch.
        {"BT /F1 10 Tf 72 700 Td (ab ) Tj (cd) Tj ET", "ab cd\n"},
        // No whitespace and no gap: the second run continues the first one's word.
        {"BT /F1 10 Tf 72 700 Td (ab) Tj (cd) Tj ET", "abcd\n"},
        // A kerning gap wider than 0.3 average character widths makes a space; a small one not.
        {"BT /F1 10 Tf 72 700 Td [(ab) -400 (cd)] TJ ET", "ab cd\n"},
        {"BT /F1 10 Tf 72 700 Td [(ab) -100 (cd)] TJ ET", "abcd\n"},
        // Two columns: the left one is read first, top to bottom.
        {"BT /F1 10 Tf 72 700 Td (left one) Tj 0 -12 Td (left two) Tj 300 12 Td (right one) Tj "
         "0 -12 Td (right two) Tj ET",
         "left one\nleft two\nright one\nright two\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content);
        EXPECT_EQ(TextOf({c.content}, kAll), c.text);
    }
}

TEST(PageTextWriting, TheWordSpaceBeforeAWideLetterKernedApartStays)
{
    // Sentences of a justified column: the word space is a kerning gap, and the next word's
    // first letter, kerned to its second, is a run of its own. Its width is no measure of the
    // characters around it: the space stays, with punctuation kept in words or not, and the
    // letter stays with its word.
    const struct {
        const char* content;
        const char* kept;
        const char* apart;
    } cases[] = {
        {"[(runtime.) -234 (W) 80 (e) -233 (present)] TJ", "runtime. We present\n",
         "runtime . We present\n"},
        {"[(loops.) -274 (W) 80 (e) -273 (ha) 20 (v) 15 (e)] TJ", "loops. We have\n",
         "loops . We have\n"},
        {"[(type.) -266 (W) 40 (ithout)] TJ", "type. Without\n", "type . Without\n"},
        {"[(at) -234 (W) 80 (e)] TJ", "at We\n", "at We\n"},
        // The wide letter before the gap.
        {"[(W) -234 (at)] TJ", "W at\n", "W at\n"},
        // A kerning gap inside a word stays one.
        {"[(W) -60 (ord) -100 (s)] TJ", "Words\n", "Words\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content);
        const std::string content = std::string("BT /F1 10 Tf 72 700 Td ") + c.content + " ET";
        EXPECT_EQ(TextOf({content}, kAll), c.kept);
        EXPECT_EQ(TextOf({content}, kAll & ~std::uint32_t(e_keep_punctuation)), c.apart);
    }
}

TEST(PageTextWriting, PunctuationLigaturesAndHyphens)
{
    const std::string two_lines = "BT /F1 10 Tf 72 700 Td (%s) Tj 0 -12 Td (next) Tj ET";
    auto content = [&](const std::string& first) {
        std::string s = two_lines;
        s.replace(s.find("%s"), 2, first);
        return s;
    };
    const struct {
        std::string first_line;
        std::uint32_t flags;
        const char* text;
        bool hyphen;
    } cases[] = {
        {"end of word.", 0, "end of word .\nnext\n", false},
        {"end of word.", e_keep_punctuation, "end of word.\nnext\n", false},
        {"a word. more", 0, "a word . more\nnext\n", false},
        {"exam-", e_keep_punctuation, "exam-\nnext\n", true},
        {"a -", e_keep_punctuation, "a -\nnext\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first_line);
        TextDoc doc(PageSpec{content(c.first_line)});
        const auto text = doc.Extract(c.flags);
        EXPECT_EQ(Ascii(*text), c.text);
        const double* line = text->GetStream().data() + 1;
        EXPECT_EQ(line[PageText::e_line_hyphen], c.hyphen ? 1 : 0);
    }

    // A ligature glyph becomes its letters with e_expand_ligatures, sharing number and quad.
    PageSpec spec{"BT /F2 10 Tf 72 700 Td (Ax) Tj ET", "/F2 6 0 R"};
    spec.objects = {
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding << /Type "
        "/Encoding /BaseEncoding /WinAnsiEncoding /Differences [65 /fi] >> >>"};
    TextDoc doc(spec);
    const auto kept = doc.Extract(0);
    EXPECT_EQ(kept->GetText(), (std::vector<std::uint16_t>{0xFB01, 'x', '\n'}));
    const auto expanded = doc.Extract(e_expand_ligatures);
    EXPECT_EQ(expanded->GetText(), (std::vector<std::uint16_t>{'f', 'i', 'x', '\n'}));
    EXPECT_EQ(expanded->GetCharNumbers(),
              (std::vector<std::int32_t>{0, 0, 1, PageText::kLineBreakNumber}));
    const std::vector<double>& q = expanded->GetQuads();
    EXPECT_TRUE(std::equal(q.begin(), q.begin() + 8, q.begin() + 8));
    // One glyph, one pair of edges, two text units.
    const double* word = expanded->GetStream().data() + 1 + 9;
    EXPECT_EQ(word[PageText::e_word_chars], 2);
    EXPECT_EQ(word[PageText::e_word_length], 3);

    // A glyph whose ToUnicode entry is a whole word (some producers map one glyph of a shaped
    // script to the word it ends) keeps every unit, past the few a ligature needs.
    const std::string map =
        "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
        "1 begincodespacerange <00> <ff> endcodespacerange\n"
        "1 beginbfchar <41> <006800610062006900620069> endbfchar\n"
        "endcmap CMapName currentdict /CMap defineresource pop end end";
    PageSpec word_spec{"BT /F2 10 Tf 72 700 Td (xA) Tj ET", "/F2 6 0 R"};
    word_spec.objects = {
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /ToUnicode 7 0 R /Encoding << "
        "/Type /Encoding /Differences [65 /foo] >> >>",
        Stream("", map)};
    TextDoc word_doc(word_spec);
    const auto whole = word_doc.Extract(0);
    EXPECT_EQ(Ascii(*whole), "xhabibi\n");
    EXPECT_EQ(whole->GetCharNumbers(),
              (std::vector<std::int32_t>{0, 1, 1, 1, 1, 1, 1, PageText::kLineBreakNumber}));
}

TEST(PageTextWriting, ToUnicodeEntriesComeBeforeGlyphNames)
{
    // Small capitals drawn with the capitals' codes and names; the ToUnicode map (whose code
    // space is two bytes while its entries are one byte long) tells the letters meant.
    const std::string map =
        "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
        "1 begincodespacerange <0000> <FFFF> endcodespacerange\n"
        "3 beginbfchar <52> <0072> <4F> <006F> <4D> <006D> endbfchar\n"
        "endcmap CMapName currentdict /CMap defineresource pop end end";
    PageSpec spec{"BT /F2 10 Tf 72 700 Td (FROM) Tj ET", "/F2 6 0 R"};
    spec.objects = {
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding "
        "/ToUnicode 7 0 R >>",
        Stream("", map)};
    // 'F' has no entry: its glyph name answers.
    EXPECT_EQ(TextOf(spec, 0), "From\n");
}

TEST(PageTextWriting, StyleRuns)
{
    const struct {
        const char* content;
        std::vector<std::int32_t> lasts;
        std::size_t styles;
    } cases[] = {
        // Ten characters and the line break in one style.
        {"BT /F1 10 Tf 72 700 Td (abcdefghij) Tj ET", {10}, 1},
        // A size change of 0.005 keeps the style.
        {"BT /F1 10 Tf 72 700 Td (abc) Tj /F1 10.005 Tf (def) Tj ET", {6}, 1},
        // A colour change starts a run; going back reuses the first style.
        {"BT /F1 10 Tf 72 700 Td (ab) Tj 1 0 0 rg (cd) Tj 0 g (ef) Tj ET", {1, 3, 6}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content);
        TextDoc doc(PageSpec{c.content});
        const auto text = doc.Extract(kAll);
        std::vector<std::int32_t> lasts;
        std::vector<const TextStyle*> styles;
        for (const auto& run : text->GetStyleRuns()) {
            lasts.push_back(run.last);
            if (std::find(styles.begin(), styles.end(), run.style) == styles.end())
                styles.push_back(run.style);
        }
        EXPECT_EQ(lasts, c.lasts);
        EXPECT_EQ(styles.size(), c.styles);
    }
}

TEST(PageTextWriting, StreamOfOnePage)
{
    // Helvetica 10 at (100, 700): a, b 5.56 wide, c 5, d 5.56, the space 2.78; the boxes run
    // from the descent (-2.07) to the ascent (7.18) in the standard metrics.
    TextDoc doc(PageSpec{"BT /F1 10 Tf 100 700 Td (ab cd) Tj ET"});
    const auto text = doc.Extract(kAll);
    ASSERT_EQ(Ascii(*text), "ab cd\n");
    const std::vector<double>& s = text->GetStream();
    const double a = 100, b = 105.56, c = 111.12 + 2.78, d = c + 5, end = d + 5.56;
    const std::vector<double> expected = {
        1,  // lines
        2, 27,         1,   0,        0,
        a, 700 - 2.07, end, 707.18,  // line: words, length, flow, paragraph...
        2, 0,          2,   a,        b + 5.56,
        a, b,          b,   b + 5.56,  // "ab"
        2, 3,          2,   c,        end,
        c, d,          d,   end};  // "cd"
    ASSERT_EQ(s.size(), expected.size());
    for (std::size_t i = 0; i < s.size(); ++i)
        EXPECT_NEAR(s[i], expected[i], 0.02) << "value " << i;
    EXPECT_EQ(text->GetCharNumbers(), (std::vector<std::int32_t>{0, 1, PageText::kSpaceNumber, 3, 4,
                                                                 PageText::kLineBreakNumber}));
    EXPECT_EQ(text->GetFlowCount(), 1);
}

TEST(PageTextWriting, PageTextPageExtractsWithEveryFlag)
{
    PageSpec spec{
        "BT /F1 10 Tf 72 700 Td 3 Tr (hidden) Tj ET q 0 0 1 1 re W n BT /F1 10 Tf 72 "
        "680 Td 0 Tr (clipped, kept) Tj ET Q"};
    TextDoc doc(spec);
    PageTextPage page;
    page.Extract(doc.GetPage());
    EXPECT_EQ(page.GetFlags(), kAll);
    EXPECT_EQ(Ascii(page.GetText()), "hidden\nclipped, kept\n");
    EXPECT_NE(page.GetPageObject(), nullptr);
    page.Extract(Page());
    EXPECT_EQ(page.GetPageObject(), nullptr);
    EXPECT_TRUE(page.GetText().GetText().empty());
    EXPECT_EQ(page.GetText().GetStream(), std::vector<double>{0});
}

}  // namespace
