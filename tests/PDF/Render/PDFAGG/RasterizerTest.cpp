// The page and annotation loop of the rasterizer base, over the built-in rasterizer: argument
// checks, clips, overprint decisions, annotation flags and appearance placement, link borders,
// the document's modified state, straight alpha, settings and their copies.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "Common/Exception.h"
#include "PDF/ColorSpace.h"
#include "PDF/PDFTestObjects.h"
#include "PDF/PageIterator.h"
#include "PDF/PageTestUtil.h"
#include "PDF/Render/PDFAGG/BuiltInRasterizer.h"
#include "PDF/Render/PDFAGG/RenderPage.h"
#include "SDF/SDFDoc.h"
#include "Support/ScriptReader.h"

namespace {

using mvn::Common::Matrix2D;
using mvn::PDF::BuiltInRasterizer;
using mvn::PDF::Page;
using mvn::PDF::RasterizerBase;
using mvn::PDF::Rect;
using mvn::test::PdfBuilder;
using mvn::test::ScriptReader;
using Px = std::vector<int>;

// Matches the rasterizer's error callback; data must be the address of a string vector that is
// still alive. Each message is copied into a std::string, so the pointer need not stay valid after
// the call.
void Collect(const char* message, void* data)
{
    static_cast<std::vector<std::string>*>(data)->push_back(message);
}

// A document of one page (object 3) with the page entries and further objects from 4 on.
struct PageFixture {
    // Declared first, so it is destroyed last, after the page taken from it and the rasterizer
    // that drew it.
    std::unique_ptr<mvn::PDF::PDFDoc> doc;
    Page page;
    int width;
    int height;
    std::vector<std::uint8_t> out;
    BuiltInRasterizer rasterizer;
    ScriptReader reader;
    // The rasterizer is given the address of this vector, so the fixture has to stay where it was
    // built while drawing can report errors.
    std::vector<std::string> errors;

    // Builds the document in memory and opens it. The pixel buffer starts with every byte 255,
    // which is opaque white in BGRA; tests needing another ground refill it before drawing. The
    // trailer can be replaced so that a test can add entries such as /Info.
    PageFixture(const std::string& page_entries, const std::vector<std::string>& objects = {},
                int w = 40, int h = 40, const std::string& trailer = "/Root 1 0 R")
        : width(w), height(h), out(static_cast<std::size_t>(w) * h * 4, 255)
    {
        PdfBuilder b;
        b.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
        b.Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
        b.Obj(3, "<< /Type /Page /Parent 2 0 R " + page_entries + " >>");
        // The position in the list fixes the object number: objects[0] becomes object 4 and
        // objects[2] object 6. References in page_entries and between the objects depend on this
        // order.
        for (std::size_t i = 0; i < objects.size(); ++i) b.Obj(static_cast<int>(4 + i), objects[i]);
        doc = mvn::test::OpenPdf(b.Build(trailer));
        // Page numbers count from 1, so this is the sole page, object 3.
        page = *doc->GetPageIterator(1);
        rasterizer.SetErrorReportProc(&Collect, &errors);
    }

    // Renders the page with the fixture's own reader into its own buffer. Without a clip the crop
    // box limits the drawing. The channel count is passed through unchecked, so a test can ask for
    // 3 and see it refused.
    void Draw(int channels = 4, bool demultiply = false, const Rect* clip = nullptr,
              const std::atomic<std::uint8_t>* cancel = nullptr)
    {
        // The stride is four bytes a pixel whatever channels says. With the identity matrix one
        // page unit is one pixel and rows are not flipped: page point (15, 15) falls in pixel (15,
        // 15), and row 0 is the bottom of the page.
        rasterizer.Rasterize(reader, page, nullptr, -1, out.data(), width, height, width * 4,
                             channels, demultiply, Matrix2D(), clip, nullptr, cancel, nullptr,
                             false);
    }
    // Returns the four bytes in buffer order, blue, green, red, alpha, so opaque red reads {0, 0,
    // 255, 255}. In a buffer 40 wide, pixel (15, 15) starts at byte (15 * 40 + 15) * 4 = 2460. The
    // coordinates are not checked against the size.
    Px At(int x, int y) const
    {
        const std::uint8_t* p = out.data() + (y * width + x) * 4;
        return Px(p, p + 4);
    }
    // Compares the three colour bytes with white and ignores alpha. This works on a buffer that
    // began white; white paint counts as no ink, and a buffer cleared to 0 would look inked all
    // over.
    bool Inked(int x, int y) const
    {
        const std::uint8_t* p = out.data() + (y * width + x) * 4;
        return p[0] != 255 || p[1] != 255 || p[2] != 255;
    }
    // The appearance stream of annotation object `num`.
    mvn::SDF::Obj* Appearance(int num)
    {
        // Follows /AP and then /N, so the annotation must have both. The tests pass the result to
        // SetScript, which ties drawing operators to that stream.
        return doc->GetSDFDoc()->GetObj(num)->FindObj("AP")->FindObj("N");
    }
};

TEST(Rasterizer, ArgumentErrorsAreReportedAndKept)
{
    PageFixture f("/MediaBox [0 0 40 40]");
    // Three channels fail the first argument check. The failure goes to the callback and is also
    // kept as the page error, and Draw returns normally instead of throwing.
    f.Draw(3);
    ASSERT_EQ(f.errors.size(), 1u);
    EXPECT_NE(f.errors[0].find("The rasterizer supports only BGRA and CMYKA format."),
              std::string::npos);
    // Searching backwards from position 0 can match only at the very start, so this tests for a
    // prefix.
    EXPECT_EQ(f.errors[0].rfind("Exception: ", 0), 0u);
    ASSERT_NE(f.rasterizer.GetPageError(), nullptr);
    EXPECT_EQ(f.rasterizer.GetPageError()->GetCondition(), "num_comps == 4 || num_comps == 5");
    // The arguments are checked before the reader is opened on the page.
    EXPECT_EQ(f.reader.page_begins, 0);

    // Four channels pass the first check, so the second one is reached: there is a buffer, but
    // width 0 makes the condition false.
    f.rasterizer.Rasterize(f.reader, f.page, nullptr, -1, f.out.data(), 0, 40, 160, 4, false,
                           Matrix2D(), nullptr, nullptr, nullptr, nullptr, false);
    ASSERT_NE(f.rasterizer.GetPageError(), nullptr);
    EXPECT_EQ(f.rasterizer.GetPageError()->GetCondition(),
              "!in_out_image_buffer || width > 0 && height > 0");

    // Without a callback nothing is said; a good page clears the kept error.
    f.rasterizer.SetErrorReportProc(nullptr, nullptr);
    f.Draw(3);
    // Still the two messages from the earlier failures; the third failure added none.
    EXPECT_EQ(f.errors.size(), 2u);
    f.Draw(4);
    EXPECT_EQ(f.rasterizer.GetPageError(), nullptr);
}

// A failure inside the page content is handled differently from a bad argument: it is reported
// with the prefix "Error: ", the page error stays null, and drawing goes on with the next
// operator, so the rectangle after the broken one appears.
TEST(Rasterizer, ElementErrorsAreOnlyReported)
{
    PageFixture f("/MediaBox [0 0 40 40]");
    f.reader.SetScript(f.page.GetSDFObj(), "fail 0 0 5 5 re f");
    f.Draw();
    EXPECT_EQ(f.errors, (std::vector<std::string>{"Error: Broken operator"}));
    EXPECT_EQ(f.rasterizer.GetPageError(), nullptr);
    EXPECT_TRUE(f.Inked(2, 2));
}

TEST(Rasterizer, ThePageIsClippedToItsCropBox)
{
    PageFixture f("/MediaBox [0 0 40 40] /CropBox [10 10 30 30]");
    f.reader.SetScript(f.page.GetSDFObj(), "0 0 40 40 re f");
    f.Draw();
    // The fill covers the whole media box, but ink may appear only from 10 to 30 in both
    // directions. The two points after this one lie in the fill and outside that range.
    EXPECT_TRUE(f.Inked(15, 15));
    EXPECT_FALSE(f.Inked(5, 5));
    EXPECT_FALSE(f.Inked(35, 20));

    // A clip outside the crop box draws nothing at all.
    PageFixture g("/MediaBox [0 0 40 40] /Annots [4 0 R]",
                  {"<< /Subtype /Link /Rect [1 1 30 30] /Border [0 0 2] >>"});
    g.reader.SetScript(g.page.GetSDFObj(), "0 0 40 40 re f");
    const Rect outside(100, 100, 200, 200);
    g.Draw(4, false, &outside);
    // An empty intersection of clip and page ends the work before the reader begins the page, so
    // neither contents nor annotations are reached.
    EXPECT_EQ(g.reader.page_begins, 0);
    EXPECT_FALSE(g.Inked(5, 5));
    EXPECT_FALSE(g.Inked(20, 20));
}

// A page with one annotation (object 4) whose appearance (object 5) fills its box.
struct AnnotCase {
    const char* name;
    std::string annot;  // entries of the annotation dictionary
    bool print_mode;
    // Whether pixel (15, 15), the middle of the default rectangle, is expected to be inked.
    bool drawn;
};

TEST(Rasterizer, AnnotationFlags)
{
    // /F is a bit mask: 2 is hidden, 4 print, 32 no view. 6 = 2 + 4 shows that hidden wins over
    // print. 36 = 32 + 4 is drawn when printing, because no view concerns the screen, while 32
    // alone lacks the print bit and stays out.
    const AnnotCase cases[] = {
        {"plain", "/Subtype /Square", false, true},
        {"hidden", "/Subtype /Square /F 2", false, false},
        {"hidden in print", "/Subtype /Square /F 6", true, false},
        {"no view", "/Subtype /Square /F 32", false, false},
        {"no view, printing", "/Subtype /Square /F 36", true, true},
        {"printing needs the print flag", "/Subtype /Square /F 32", true, false},
        {"printing without flags", "/Subtype /Square", true, false},
        {"a popup with an appearance", "/Subtype /Popup", false, true},
        {"removed", "/Subtype /Square /removed true", false, false},
        {"outside the page", "/Subtype /Square /Rect [50 50 60 60]", false, false},
    };
    for (const AnnotCase& c : cases) {
        // The default rectangle is added only when the case brings none, so the dictionary never
        // holds /Rect twice.
        const std::string rect =
            c.annot.find("/Rect") == std::string::npos ? " /Rect [10 10 20 20]" : "";
        PageFixture f("/MediaBox [0 0 40 40] /Annots [4 0 R]",
                      {"<< " + c.annot + rect + " /AP << /N 5 0 R >> >>",
                       "<< /BBox [0 0 10 10] /Length 0 >> stream\n\nendstream"});
        // The stream itself is empty; the script supplies its operators. The box is 10 x 10 like
        // the default rectangle, so the appearance is moved by (10, 10) and not scaled.
        f.reader.SetScript(f.Appearance(4), "0 0 10 10 re f");
        f.rasterizer.SetPrintMode(c.print_mode);
        f.Draw();
        EXPECT_EQ(f.Inked(15, 15), c.drawn) << c.name;
        // An annotation left out by its flags is a normal outcome and must not be reported.
        EXPECT_TRUE(f.errors.empty()) << c.name;
    }

    // Popups and invisible annotations without appearance are never drawn; nothing else
    // without an appearance is drawn until appearances are generated.
    PageFixture f("/MediaBox [0 0 40 40] /Annots [4 0 R 5 0 R]",
                  {"<< /Subtype /Popup /Rect [10 10 20 20] >>",
                   "<< /Subtype /Square /F 1 /Rect [10 10 20 20] >>"});
    f.Draw();
    EXPECT_FALSE(f.Inked(15, 15));
    // The appearance streams begun are counted as well as the ink, so this also shows that none
    // was opened for either annotation.
    EXPECT_EQ(f.reader.stream_begins, 0);

    PageFixture off("/MediaBox [0 0 40 40] /Annots [4 0 R]",
                    {"<< /Subtype /Square /Rect [10 10 20 20] /AP << /N 5 0 R >> >>",
                     "<< /BBox [0 0 10 10] /Length 0 >> stream\n\nendstream"});
    off.reader.SetScript(off.Appearance(4), "0 0 10 10 re f");
    // The annotation is the one from the plain case, which is drawn by default, so its absence
    // comes from this switch.
    off.rasterizer.SetDrawAnnotations(false);
    off.Draw();
    EXPECT_FALSE(off.Inked(15, 15));
}

TEST(Rasterizer, AnAppearanceFillsItsRectangleThroughBBoxAndMatrix)
{
    PageFixture f("/MediaBox [0 0 300 200] /Annots [4 0 R]",
                  {"<< /Subtype /Stamp /Rect [100 100 200 150] /AP << /N 5 0 R >> >>",
                   "<< /BBox [0 0 10 10] /Matrix [0 1 -1 0 0 0] /Length 0 >> stream\n\nendstream"},
                  300, 200);
    // The appearance paints its box and one corner square of it.
    f.reader.SetScript(f.Appearance(4), "0 1 0 rg 0 0 10 10 re f 1 0 0 rg 0 0 2 2 re f");
    f.Draw();
    // Two points just inside opposite corners of the rectangle, then three just beyond its left,
    // top and right edges: together they pin the placement to within a few pixels.
    EXPECT_TRUE(f.Inked(101, 101));
    EXPECT_TRUE(f.Inked(198, 148));
    EXPECT_FALSE(f.Inked(98, 120));
    EXPECT_FALSE(f.Inked(150, 152));
    EXPECT_FALSE(f.Inked(202, 120));
    // The box's origin is turned to the rectangle's lower right: (0, 0) maps by the Matrix to
    // (0, 0), the box spans x -10..0, y 0..10, which is stretched onto the rectangle.
    EXPECT_EQ(f.At(195, 102), (Px{0, 0, 255, 255}));
    EXPECT_EQ(f.At(105, 102), (Px{0, 255, 0, 255}));
}

TEST(Rasterizer, LinkBordersWithoutAppearance)
{
    // The third number of /Border is the line width. Zero means no border at all, not the thinnest
    // line, so the same pixel is checked for both widths.
    for (int width : {0, 1}) {
        PageFixture f("/MediaBox [0 0 40 40] /Annots [4 0 R]",
                      {"<< /Subtype /Link /Rect [10 10 30 30] /C [1 0 0] /Border [0 0 " +
                       std::to_string(width) + "] >>"});
        f.Draw();
        if (width == 0) {
            EXPECT_FALSE(f.Inked(11, 20));
            continue;
        }
        // Stroked inside the rectangle, in the annotation's colour.
        EXPECT_EQ(f.At(11, 20), (Px{0, 0, 255, 255}));
        // Pixel 9 lies just outside the left edge at 10 and pixel 20 is in the middle, so the
        // border neither spills outwards nor fills the link.
        EXPECT_FALSE(f.Inked(9, 20));
        EXPECT_FALSE(f.Inked(20, 20));
    }
}

TEST(Rasterizer, FieldHighlights)
{
    PageFixture f("/MediaBox [0 0 40 40] /Annots [4 0 R]",
                  {"<< /Subtype /Widget /Rect [10 10 30 30] /Border [0 0 0] >>"});
    // The widget has no appearance and a border of width 0, so the light blue found in its middle
    // can come only from the highlight. In buffer order it is blue 255, green 228, red 222.
    f.rasterizer.SetHighlightFields(true);
    f.Draw();
    EXPECT_EQ(f.At(20, 20), (Px{255, 228, 222, 255}));
    EXPECT_FALSE(f.Inked(5, 5));
}

// A reader whose appearance streams change the document, as generated appearances do, and
// that can set the caller's cancel byte while it reads one.
struct ChangingReader : ScriptReader {
    // Must be set before drawing, since BeginStream uses it without a check. The cancel pointer
    // may stay null.
    mvn::SDF::SDFDoc* doc = nullptr;
    std::atomic<std::uint8_t>* cancel = nullptr;
    void BeginStream(mvn::SDF::Obj* stream, mvn::SDF::Obj* extra, mvn::PDF::OCG::Context* c,
                     bool ignore) override
    {
        // Marks the catalog as changed while the drawing is under way, which makes the document
        // count as modified unless the rasterizer undoes it.
        doc->GetObj(1)->SetChanged(true);
        if (cancel) cancel->store(1);
        // The base still runs after the cancel byte is set, so the stream during which the cancel
        // came is counted.
        ScriptReader::BeginStream(stream, extra, c, ignore);
    }
};

TEST(Rasterizer, DrawingLeavesAnUnchangedDocumentUnchanged)
{
    for (bool cancelled : {false, true}) {
        // The same annotation is listed twice to give two appearance streams. The cancel set
        // during the first must stop the loop before the second, so one stream begins instead of
        // two.
        PageFixture f("/MediaBox [0 0 40 40] /Annots [4 0 R 4 0 R]",
                      {"<< /Subtype /Square /Rect [10 10 20 20] /AP << /N 5 0 R >> >>",
                       "<< /BBox [0 0 10 10] /Length 0 >> stream\n\nendstream"});
        ChangingReader reader;
        reader.doc = f.doc->GetSDFDoc();
        std::atomic<std::uint8_t> cancel{0};
        if (cancelled) reader.cancel = &cancel;
        // The comparison after drawing means something only if the document starts unmodified.
        ASSERT_FALSE(f.doc->GetSDFDoc()->IsModified());
        f.rasterizer.Rasterize(reader, f.page, nullptr, -1, f.out.data(), 40, 40, 160, 4, false,
                               Matrix2D(), nullptr, nullptr, &cancel, nullptr, false);
        EXPECT_EQ(reader.stream_begins, cancelled ? 1 : 2);
        // The state must be restored on both ways out, after a full drawing and after a cancelled
        // one.
        EXPECT_FALSE(f.doc->GetSDFDoc()->IsModified()) << (cancelled ? "cancelled" : "drawn");
    }
    // A document changed before drawing keeps its changes.
    PageFixture g("/MediaBox [0 0 40 40]");
    g.doc->GetSDFDoc()->GetObj(2)->SetChanged(true);
    g.Draw();
    EXPECT_TRUE(g.doc->GetSDFDoc()->IsModified());
}

TEST(Rasterizer, StraightAlphaIsMadeOnceForPageAndAnnotations)
{
    PageFixture f("/MediaBox [0 0 40 40] /Annots [4 0 R]",
                  {"<< /Subtype /Square /Rect [20 20 30 30] /AP << /N 5 0 R >> >>",
                   "<< /BBox [0 0 10 10] /Length 0 >> stream\n\nendstream", "<< /ca 0.5 >>"});
    // Object 6 is the third entry of the list, the graphics state with fill opacity 0.5. The
    // scripts of both page and appearance select it by the name G.
    f.reader.AddResource("G", f.doc->GetSDFDoc()->GetObj(6));
    f.reader.SetScript(f.page.GetSDFObj(), "/G gs 0.5 0 0 rg 0 0 10 10 re f");
    f.reader.SetScript(f.Appearance(4), "/G gs 0 0 0.5 rg 0 0 10 10 re f");
    // On the white ground alpha would be 255 everywhere, and dividing by it would change nothing.
    f.out.assign(f.out.size(), 0);  // a transparent page
    f.Draw(4, true);
    // Half red at half opacity is stored premultiplied as about 64. Divided by alpha once it gives
    // 127; left alone it would stay near 64, and divided twice it would be near 255. The
    // annotation shows the same in blue, so it too is converted exactly once.
    EXPECT_EQ(f.At(5, 5), (Px{0, 0, 127, 128}));
    EXPECT_EQ(f.At(25, 25), (Px{127, 0, 0, 128}));
    // Between the two squares alpha is 0, and the pixel must stay all zero where there is nothing
    // to divide by.
    EXPECT_EQ(f.At(15, 15), (Px{0, 0, 0, 0}));
}

TEST(Rasterizer, AnnotationsOnCmykOutputKeepInks)
{
    PageFixture f(
        "/MediaBox [0 0 40 40] /Annots [4 0 R] /Group << /S /Transparency /CS /DeviceCMYK >>",
        {"<< /Subtype /Square /Rect [2 20 6 30] /AP << /N 5 0 R >> >>",
         "<< /BBox [0 0 10 10] /Length 0 >> stream\n\nendstream"},
        8, 40);
    // 8 x 40 pixels of 5 bytes fit the buffer of 40 x 40 x 4: a white CMYK page, ink 0.
    std::vector<std::uint8_t> cmyk(8 * 40 * 5, 0);
    // The fifth byte of each pixel is alpha. With the inks at 0 and alpha at 255 the page starts
    // as opaque white, the opposite of the byte values for white in BGRA.
    for (std::size_t i = 4; i < cmyk.size(); i += 5) cmyk[i] = 255;
    f.reader.SetScript(f.page.GetSDFObj(), "0 0 0 1 k 0 0 4 4 re f");
    f.reader.SetScript(f.Appearance(4), "1 0 0 0 k 0 0 10 10 re f");
    const Rect box(0, 0, 8, 40);
    // The stride is 8 * 5 = 40 bytes. The page is 40 units wide, so the box limits the drawing to
    // the 8 columns the buffer has.
    f.rasterizer.Rasterize(f.reader, f.page, nullptr, -1, cmyk.data(), 8, 40, 40, 5, false,
                           Matrix2D(), &box, nullptr, nullptr, nullptr, false);
    auto at = [&](int x, int y) {
        const std::uint8_t* p = cmyk.data() + (y * 8 + x) * 5;
        return Px(p, p + 5);
    };
    EXPECT_EQ(at(1, 1), (Px{0, 0, 0, 255, 255}));   // black ink from the page
    EXPECT_EQ(at(6, 10), (Px{0, 0, 0, 0, 255}));    // no ink
    // The appearance box is squeezed from 10 to 4 units across to fit x 2..6, which holds this
    // point. Pure cyan arrives with the other inks at 0; a detour through RGB could not promise
    // that.
    EXPECT_EQ(at(4, 25), (Px{255, 0, 0, 0, 255}));  // cyan ink from the annotation
}

TEST(Rasterizer, OverprintDecisionByModeAndDocument)
{
    struct Case {
        int mode;
        bool pdfx;
        bool active;
    };
    // Mode 0 is off even for a PDF/X document, mode 1 is on even for a plain one, and mode 2
    // follows the document.
    const Case cases[] = {{0, true, false}, {1, false, true}, {2, false, false}, {2, true, true}};
    for (const Case& c : cases) {
        // The PDF/X mark sits in object 4, which is found through /Info; this is why the case
        // needs its own trailer.
        PageFixture f("/MediaBox [0 0 40 40]",
                      {c.pdfx ? "<< /GTS_PDFXConformance (PDF/X-1a:2001) >>" : "<< >>"}, 40, 40,
                      "/Root 1 0 R /Info 4 0 R");
        f.rasterizer.SetOverprint(c.mode);
        f.Draw();
        EXPECT_EQ(f.rasterizer.IsOverprintActive(), c.active) << c.mode << " " << c.pdfx;
        // Active overprint makes the render page work with kind 5 although Draw still asks for 4
        // output channels.
        EXPECT_EQ(f.rasterizer.GetRenderPage().m_in_kind, c.active ? 5 : 4);
        EXPECT_EQ(f.rasterizer.GetRenderPage().m_overprint, c.active);
    }
    PageFixture f("/MediaBox [0 0 40 40]");
    f.rasterizer.SetOverprint(7);
    EXPECT_EQ(f.rasterizer.GetOverprint(), 2) << "other modes are ignored";
}

TEST(Rasterizer, BufferKinds)
{
    using mvn::PDF::ColorSpace;
    // RGB gives 4 and CMYK gives 5 against the second argument, which is set the other way in both
    // lines. For gray the argument decides.
    EXPECT_EQ(RasterizerBase::GetBufferKind(ColorSpace::CreateDeviceRGB(), true), 4);
    EXPECT_EQ(RasterizerBase::GetBufferKind(ColorSpace::CreateDeviceCMYK(), false), 5);
    EXPECT_EQ(RasterizerBase::GetBufferKind(ColorSpace::CreateDeviceGray(), false), 4);
    EXPECT_EQ(RasterizerBase::GetBufferKind(ColorSpace::CreateDeviceGray(), true), 5);
    const auto cmyk = mvn::test::ParseObj("<< /Group << /S /Transparency /CS /DeviceCMYK >> >>");
    const auto rgb = mvn::test::ParseObj("<< /Group << /S /Transparency /CS /DeviceRGB >> >>");
    const auto none = mvn::test::ParseObj("<< /Group << /S /Transparency >> >>");
    const auto bad = mvn::test::ParseObj("<< /Group << /CS /NoSuchSpace >> >>");
    EXPECT_EQ(RasterizerBase::GetPageBufferKind(cmyk.get(), false), 5);
    EXPECT_EQ(RasterizerBase::GetPageBufferKind(rgb.get(), true), 4);
    // A group without /CS leaves the choice to the second argument, as gray does. The unknown
    // space in the last check falls back to 4 when the argument is false, and does not throw.
    EXPECT_EQ(RasterizerBase::GetPageBufferKind(none.get(), true), 5);
    EXPECT_EQ(RasterizerBase::GetPageBufferKind(none.get(), false), 4);
    EXPECT_EQ(RasterizerBase::GetPageBufferKind(bad.get(), false), 4);
}

TEST(Rasterizer, CheckerboardValues)
{
    struct Case {
        int row, column, value;
    };
    // The values fit squares of 7 pixels: 204 where the row and column squares add up to an even
    // number, else 253. Negative positions must round down: row -1 is in square -1, hence 253,
    // while cutting towards zero would give square 0 and 204. Row and column -8 are both in square
    // -2, so the sum is even.
    const Case cases[] = {{0, 0, 204},   {0, 7, 253},  {7, 7, 204},   {-1, 0, 253},
                          {-14, 0, 204}, {13, 6, 253}, {14, 14, 204}, {-8, -8, 204}};
    for (const Case& c : cases)
        EXPECT_EQ(RasterizerBase::GetCheckerboardValue(c.row, c.column), c.value)
            << c.row << "," << c.column;
}

TEST(Rasterizer, GammaTables)
{
    struct Case {
        double gamma;
        int entry;
        int value;
    };
    // Entries follow 255 * (i / 255) ^ gamma, rounded: for 0.5 and 64 this is 127.7, so 128; for
    // 2.2 and 128 it is 56. Gamma 0 and -1 leave the entry equal to its index.
    const Case cases[] = {{0.5, 64, 128}, {2.2, 128, 56}, {-1, 128, 128}, {0, 128, 128}};
    for (const Case& c : cases) {
        BuiltInRasterizer r;
        r.SetGamma(c.gamma);
        EXPECT_EQ(r.GetRenderPage().m_rasterizer.GetGammaTable()[c.entry], c.value) << c.gamma;
    }
}

TEST(Rasterizer, DefaultsOfANewRasterizer)
{
    BuiltInRasterizer r;
    // Both variables start as the opposite of the expected result, so a getter that failed to
    // write them would be noticed.
    bool thin = true;
    bool min_width = false;
    r.GetThinLineMode(thin, min_width);
    EXPECT_FALSE(thin);
    EXPECT_TRUE(min_width);
    EXPECT_TRUE(r.GetAntiAliasing());
    EXPECT_TRUE(r.GetImageSmoothing());
    EXPECT_TRUE(r.GetPathFlag());
    EXPECT_TRUE(r.GetCaching());
    EXPECT_TRUE(r.GetDrawAnnotations());
    EXPECT_FALSE(r.GetHighlightFields());
    EXPECT_FALSE(r.GetPrintMode());
    EXPECT_EQ(r.GetOverprint(), 2);
    EXPECT_EQ(r.GetGamma(), -1.0);
    EXPECT_EQ(r.GetRasterizerType(), 0);
    // No setter has run yet, so the render page has to start with defaults that agree with those
    // the getters report.
    const mvn::PDF::RenderPage& page = r.GetRenderPage();
    EXPECT_TRUE(page.m_caching);
    EXPECT_TRUE(page.m_anti_alias);
    EXPECT_TRUE(page.m_image_smoothing);
    EXPECT_TRUE(page.m_min_line_width);
    EXPECT_TRUE(page.m_path_align);
    EXPECT_FALSE(page.m_thin_line);
    EXPECT_FALSE(page.m_page_transparent);
    // The bitwise and is 255 only when all three bytes are 255, which checks for white in one
    // line.
    EXPECT_EQ(page.m_background[0] & page.m_background[1] & page.m_background[2], 255);
    EXPECT_EQ(page.m_checker_x, 0);
    EXPECT_EQ(page.m_checker_y, 0);
    EXPECT_EQ(page.m_cache_budget, 52428800);
}

// A rasterizer that records which setters run, in order.
struct RecordingRasterizer : BuiltInRasterizer {
    // One label for each setter call, in call order. CopySettings shows up here only because it
    // calls the setters virtually.
    std::vector<std::string> calls;
    void SetAntiAliasing(bool on) override
    {
        // The call names the base class to bypass virtual dispatch; an unqualified call would come
        // back to this override without end. The other overrides do the same.
        Note("12", [&] { BuiltInRasterizer::SetAntiAliasing(on); });
    }
    void SetThinLineMode(bool a, bool b) override
    {
        Note("13", [&] { BuiltInRasterizer::SetThinLineMode(a, b); });
    }
    void SetImageSmoothing(bool on) override
    {
        Note("14", [&] { BuiltInRasterizer::SetImageSmoothing(on); });
    }
    void SetPathFlag(bool on) override
    {
        Note("15", [&] { BuiltInRasterizer::SetPathFlag(on); });
    }
    void SetCaching(bool on) override
    {
        Note("20", [&] { BuiltInRasterizer::SetCaching(on); });
    }
    void SetErrorReportProc(ErrorReportProc p, void* d) override
    {
        Note("21", [&] { BuiltInRasterizer::SetErrorReportProc(p, d); });
    }
    void SetGamma(double g) override
    {
        Note("22", [&] { BuiltInRasterizer::SetGamma(g); });
    }
    void SetOverprint(int m, bool u) override
    {
        Note("23", [&] { BuiltInRasterizer::SetOverprint(m, u); });
    }
    void SetOCGContext(mvn::PDF::OCG::Context* c) override
    {
        Note("25", [&] { BuiltInRasterizer::SetOCGContext(c); });
    }
    void SetDrawAnnotations(bool on) override
    {
        Note("26", [&] { BuiltInRasterizer::SetDrawAnnotations(on); });
    }
    void SetHighlightFields(bool on) override
    {
        Note("27", [&] { BuiltInRasterizer::SetHighlightFields(on); });
    }
    void SetPrintMode(bool on) override
    {
        Note("28", [&] { BuiltInRasterizer::SetPrintMode(on); });
    }
    void SetFlags(bool a, bool b, bool c) override
    {
        Note("29", [&] { BuiltInRasterizer::SetFlags(a, b, c); });
    }
    void SetBackgroundColor(std::uint8_t r, std::uint8_t g, std::uint8_t b) override
    {
        Note("31", [&] { BuiltInRasterizer::SetBackgroundColor(r, g, b); });
    }
    void SetPageTransparent(bool on) override
    {
        Note("32", [&] { BuiltInRasterizer::SetPageTransparent(on); });
    }
    template <class F>
    void Note(const char* slot, F f)
    {
        // Recorded before the real setter runs, so a setter that called another would appear ahead
        // of it.
        calls.push_back(slot);
        f();
    }
};

TEST(Rasterizer, CopySettingsThroughTheSettersInSlotOrder)
{
    BuiltInRasterizer from;
    // The values set here differ from the defaults checked above for gamma, overprint, line mode,
    // path flag, background, transparency and highlighting, so a setting missed by the copy would
    // show.
    from.SetGamma(1.8);
    from.SetOverprint(1);
    from.SetThinLineMode(true, false);
    from.SetPathFlag(false);
    from.SetBackgroundColor(1, 2, 3);
    from.SetPageTransparent(true);
    from.SetFlags(false, true, true);
    from.SetHighlightFields(true);
    RecordingRasterizer to;
    to.calls.clear();
    to.CopySettings(from);
    // The whole list is compared, so a missing, repeated, extra or moved call fails. The order is
    // not plainly ascending: 25 to 28 come first and 15 comes before 14. The error callback, 21,
    // is copied along with the rest.
    EXPECT_EQ(to.calls, (std::vector<std::string>{"25", "26", "27", "28", "22", "23", "12", "13",
                                                  "15", "14", "20", "21", "29", "31", "32"}));
    EXPECT_EQ(to.GetGamma(), 1.8);
    EXPECT_EQ(to.GetOverprint(), 1);
    EXPECT_FALSE(to.GetPathFlag());
    EXPECT_TRUE(to.GetHighlightFields());
    EXPECT_TRUE(to.GetPageTransparent());
    // Index 2 is the third argument of SetBackgroundColor; the copy must reach the render page as
    // well as the getters.
    EXPECT_EQ(to.GetRenderPage().m_background[2], 3);
    EXPECT_TRUE(to.GetRenderPage().m_thin_line);
    // Again the opposite of the flags set on the source, so the getter has to write all three.
    bool a = true, b = false, c = false;
    to.GetFlags(a, b, c);
    EXPECT_FALSE(a);
    EXPECT_TRUE(b && c);
}

}  // namespace
