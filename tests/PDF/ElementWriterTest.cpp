// The element writer: content read from small pages and written again, byte for byte (path
// painting, text runs gathered into Tj and TJ, new lines, colours, line and text state, the
// ExtGState of each element, resource names, inline images, marked content); the three begin
// operations with where their content and resources go; text written last; quadratic segments
// and corrupted path data.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Common/Matrix2D.h"
#include "PDF/ContentRewrite.h"
#include "PDF/ElementBuilder.h"
#include "PDF/ElementBuilderImpl.h"
#include "PDF/ElementReader.h"
#include "PDF/ElementWriter.h"
#include "PDF/ElementWriterImpl.h"
#include "PDF/Font.h"
#include "PDF/GState.h"
#include "PDF/Page.h"
#include "PDF/ReaderTestUtil.h"
#include "PDF/SoftMask.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"
#include "Support/Bytes.h"
#include "Support/ContentSnapshot.h"
#include "Support/Errors.h"
#include "Support/StandardFonts.h"

namespace {

using mvn::PDF::Element;
using mvn::PDF::ElementBuilder;
using mvn::PDF::ElementReader;
using mvn::PDF::ElementWriter;
using mvn::SDF::Obj;
using mvn::test::ContentDoc;
using mvn::test::StreamText;

// The resources every page of the tables has: objects 4 onwards (4 the font, 7 the image, 8
// the form, 11 the shading pattern, 12 the uncoloured tiling pattern).
struct Fixture {
    ContentDoc pdf;
    std::string font, gs1, gs2, image, form, shading, pattern, tiling, ocg;
    // More entries of the ExtGState category.
    std::string more_gstates;

    Fixture()
    {
        mvn::test::UseStandardFonts();
        font = Ref(pdf.Add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"));
        gs1 = Ref(pdf.Add("<< /Type /ExtGState /ca 0.5 /BM /Multiply >>"));
        gs2 = Ref(pdf.Add("<< /Type /ExtGState /ca 0.25 >>"));
        image = Ref(
            pdf.AddStream("/Type /XObject /Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8 "
                          "/ColorSpace /DeviceGray",
                          "\x80"));
        form = Ref(pdf.AddStream("/Type /XObject /Subtype /Form /BBox [0 0 1 1]", ""));
        const std::string function =
            Ref(pdf.Add("<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0] /C1 [1 1 1] /N 1 >>"));
        shading =
            Ref(pdf.Add("<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 1 0] "
                        "/Function " +
                        function + " >>"));
        pattern = Ref(pdf.Add("<< /PatternType 2 /Shading " + shading + " >>"));
        tiling = Ref(pdf.AddStream(
            "/PatternType 1 /PaintType 2 /TilingType 1 /BBox [0 0 1 1] /XStep 1 /YStep 1 "
            "/Resources << >>",
            "0 0 1 1 re f"));
        ocg = Ref(pdf.Add("<< /Type /OCG /Name (Layer) >>"));
    }

    static std::string Ref(int num) { return ContentDoc::Ref(num); }

    std::string Resources() const
    {
        return "<< /Font << /F1 " + font + " >> /ExtGState << /GS1 " + gs1 + " /GS2 " + gs2 +
               more_gstates + " >> /XObject << /Im1 " + image + " /Fm1 " + form +
               " >> /Shading << /Sh1 " + shading + " >> /Pattern << /P1 " + pattern + " /P2 " +
               tiling +
               " >> /ColorSpace << /CS1 [/CalGray << /WhitePoint [1 1 1] >>] /CS2 [/Pattern "
               "/DeviceRGB] >> /Properties << /oc1 " +
               ocg + " >> >>";
    }

    void Open(const std::string& content) { pdf.OpenPage(content, Resources()); }

    // Reads the page of `content` and writes every element with a new writer; the stream.
    Obj* Rewrite(const std::string& content)
    {
        Open(content);
        ElementReader reader;
        ElementWriter writer;
        writer.Begin(pdf.Doc());
        reader.Begin(pdf.GetPage());
        while (Element* e = reader.Next()) writer.WriteElement(*e);
        return writer.End();
    }
};

struct ByteCase {
    const char* name;
    const char* content;
    std::string written;
};

const ByteCase kByteCases[] = {
    // Paths: the segments, the clip, one painting operator; closing is a separate h.
    {"RectEvenOddFilledAndStroked", "10 20 30 40 re B*", "10 20 30 40 re\rB*\r"},
    {"ClipNeitherFilledNorStroked", "0 0 10 10 re W n", "0 0 10 10 re\rW\rn\r"},
    {"EvenOddClipThenFill", "0 0 10 10 re W* f", "0 0 10 10 re\rW*\rf\r"},
    {"CloseAndStrokeIsHThenS", "0 0 m 10 0 l 10 10 l s", "0 0 m\r10 0 l\r10 10 l\rh\rS\r"},
    {"CurvesVAndYBecomeC", "0 0 m 1 2 3 4 v 5 6 7 8 y f*",
     "0 0 m\r0 0 1 2 3 4 c\r5 6 7 8 7 8 c\rf*\r"},
    {"NumbersKeepSixDigits", "0.05 2.5 m 12.0000001 1234567.8 l S",
     "0.05 2.5 m\r12.0 1234570.0 l\rS\r"},
    // Text runs.
    {"TwoRunsWithoutAdjustmentAreOneString", "BT /F1 12 Tf (A) Tj (B) Tj ET",
     "BT\r/F0 12 Tf\r(AB) Tj\rET\r"},
    {"AdjustmentsMakeTJ", "BT /F1 12 Tf [(A) -250 (B) 100 (C)] TJ ET",
     "BT\r/F0 12 Tf\r[(A)-250(B)100(C)] TJ\rET\r"},
    {"TJStartingWithANumber", "BT /F1 12 Tf [-250 (A)] TJ ET", "BT\r/F0 12 Tf\r[-250(A)] TJ\rET\r"},
    // Numbers after the last string of an array, or an array of numbers only, move the text
    // position; the next run carries the move.
    {"TJEndingWithANumber", "BT /F1 12 Tf [(A) -250] TJ (B) Tj ET",
     "BT\r/F0 12 Tf\r[(A)-250(B)] TJ\rET\r"},
    {"TJOfNumbersOnly", "BT /F1 12 Tf (A) Tj [-250 50] TJ (B) Tj ET",
     "BT\r/F0 12 Tf\r[(A)-200(B)] TJ\rET\r"},
    {"MoveAcrossAFontChange", "BT /F1 12 Tf [(A) -500] TJ /F1 6 Tf (B) Tj ET",
     "BT\r/F0 12 Tf\r(A) Tj\r/F0 6 Tf\r[-1000(B)] TJ\rET\r"},
    {"StateChangeEndsTheRun", "BT /F1 12 Tf (A) Tj 1 Tc (B) Tj ET",
     "BT\r/F0 12 Tf\r(A) Tj\r1 Tc\r(B) Tj\rET\r"},
    {"StringBytesEscaped", "BT /F1 12 Tf (a\\(b\\)\\\\c\\r) Tj ET",
     "BT\r/F0 12 Tf\r(a\\(b\\)\\\\c\\r) Tj\rET\r"},
    {"NewLineByLeadingIsTStar", "BT 12 TL T* ET", "BT\r12 TL\rT*\rET\r"},
    {"NewLineOtherwiseIsTd", "BT 12 TL 0 -10 Td ET", "BT\r12 TL\r0 -10 Td\rET\r"},
    {"TDSetsTheLeading", "BT 5 -12 TD ET", "BT\r12 TL\r5 -12 Td\rET\r"},
    {"QuoteIsTStarAndTj", "BT /F1 10 Tf 14 TL (A) ' ET", "BT\r14 TL\r/F0 10 Tf\rT*\r(A) Tj\rET\r"},
    {"TextMatrixBeforeTheFont", "BT /F1 12 Tf 1 0 0 1 72 700 Tm (A) Tj ET",
     "BT\r1 0 0 1 72 700 Tm\r/F0 12 Tf\r(A) Tj\rET\r"},
    {"TextMatrixOfANonTextElementIsNotWritten", "BT 1 0 0 1 5 5 Tm ET", "BT\rET\r"},
    {"TextStateInOrder", "BT /F1 12 Tf 1 Tc 2 Tw 50 Tz 14 TL 3 Tr 2 Ts (A) Tj ET",
     "BT\r1 Tc\r2 Tw\r50 Tz\r14 TL\r/F0 12 Tf\r3 Tr\r2 Ts\r(A) Tj\rET\r"},
    {"SameFontOtherSize", "BT /F1 12 Tf (A) Tj /F1 10 Tf (B) Tj ET",
     "BT\r/F0 12 Tf\r(A) Tj\r/F0 10 Tf\r(B) Tj\rET\r"},
    // Colour.
    {"FillColourInsideRGBIsScn", "1 0 0 rg 0 0 1 1 re f 0 1 0 rg 0 0 1 1 re f",
     "1 0 0 rg\r0 0 1 1 re\rf\r0 1 0 scn\r0 0 1 1 re\rf\r"},
    {"SameColourAgainWritesNothing", "1 0 0 rg 0 0 1 1 re f 1 0 0 rg 2 2 1 1 re f",
     "1 0 0 rg\r0 0 1 1 re\rf\r2 2 1 1 re\rf\r"},
    {"StrokeDeviceSpaces", "0.5 G 0 0 m 1 1 l S 0 0 1 RG 0 0 m 1 1 l S 0 0 0 1 K 0 0 m 1 1 l S",
     "0.5 SCN\r0 0 m\r1 1 l\rS\r0 0 1 RG\r0 0 m\r1 1 l\rS\r0 0 0 1 K\r0 0 m\r1 1 l\rS\r"},
    {"NamedSpace", "/CS1 cs 0.5 sc 0 0 1 1 re f", "/CS0 cs\r0.5 scn\r0 0 1 1 re\rf\r"},
    {"ShadingPattern", "/Pattern cs /P1 scn 0 0 1 1 re f",
     "/Pattern cs\r/PT0 scn\r0 0 1 1 re\rf\r"},
    {"UncolouredTilingPatternWithItsComponents", "/CS2 CS 1 0 0 /P2 SCN 0 0 m 1 1 l S",
     "/CS0 CS\r1 0 0 /PT1 SCN\r0 0 m\r1 1 l\rS\r"},
    // Line state, dash, intent, transform.
    {"LineStateInOrder", "2 w 1 J 1 j 5 M 0.5 i 0 0 m 1 1 l S",
     "0.5 i\r1 J\r1 j\r2 w\r5 M\r0 0 m\r1 1 l\rS\r"},
    {"Dash", "[3 2] 0 d 0 0 m 1 1 l S", "[3 2 ] 0 d\r0 0 m\r1 1 l\rS\r"},
    {"SolidAgain", "[3 2] 1 d 0 0 m 1 1 l S [] 0 d 0 0 m 1 1 l S",
     "[3 2 ] 1 d\r0 0 m\r1 1 l\rS\r[] 0 d\r0 0 m\r1 1 l\rS\r"},
    {"Intent", "/Perceptual ri 0 0 1 1 re f", "/Perceptual ri\r0 0 1 1 re\rf\r"},
    {"TransformOnce", "2 0 0 2 10 20 cm 0 0 1 1 re f 0 0 1 1 re f",
     "2 0 0 2 10 20 cm\r0 0 1 1 re\rf\r0 0 1 1 re\rf\r"},
    {"GroupAroundATransform", "q 2 0 0 2 0 0 cm 0 0 1 1 re f Q",
     "q\r2 0 0 2 0 0 cm\r0 0 1 1 re\rf\rQ\r"},
    // ExtGState: one new dictionary per element, named anew every time.
    {"ExtGStateNamed", "/GS1 gs 0 0 1 1 re f", "/G0 gs\r0 0 1 1 re\rf\r"},
    {"EveryExtGStateANewName", "/GS1 gs 0 0 1 1 re f /GS2 gs 0 0 1 1 re f",
     "/G0 gs\r0 0 1 1 re\rf\r/G1 gs\r0 0 1 1 re\rf\r"},
    // XObjects, shadings, inline images, marked content.
    {"SameImageOneName", "/Im1 Do /Im1 Do", "/Im0 Do\r/Im0 Do\r"},
    {"FormAndShading", "/Fm1 Do /Sh1 sh", "/Fm0 Do\r/Sh1 sh\r"},
    {"InlineImage", "BI /W 2 /H 1 /BPC 8 /CS /G ID \x01\x02 EI",
     "BI\r/W 2/H 1/BPC 8/CS /G\r/Intent /RelativeColorimetric\rID\r\x01\x02\rEI\r"},
    {"InlineImageFilteredIsWrittenDecoded",
     "BI /W 2 /H 1 /BPC 8 /CS /DeviceGray /F /AHx /D [1 0] /I true ID 4142> EI",
     "BI\r/W 2/H 1/BPC 8/CS /DeviceGray\r/D [1 0]\r/I true\r/Intent "
     "/RelativeColorimetric\rID\rAB\rEI\r"},
    // Without a colour space the reader gives the image three components; the writer names
    // the matching space, so the data length reads back the same.
    {"InlineImageWithoutSpace", "BI /W 1 /H 1 /BPC 8 ID abc EI",
     "BI\r/W 1/H 1/BPC 8/CS /DeviceRGB\r/Intent /RelativeColorimetric\rID\rabc\rEI\r"},
    {"InlineImageWithNamedSpace", "/Perceptual ri BI /W 1 /H 1 /BPC 8 /CS /CS1 ID \x7f EI",
     "/Perceptual ri\rBI\r/W 1/H 1/BPC 8/CS /CS0\r/Intent /Perceptual\rID\r\x7f\rEI\r"},
    {"MarkedContent", "/Span <</MCID 3>> BDC /Artifact BMC EMC EMC /X MP /OC /oc1 BDC EMC",
     "/Span <</MCID 3>> BDC\r/Artifact BMC\rEMC\rEMC\r/X MP\r/OC /Pr0 BDC\rEMC\r"},
};

class ElementWriterBytes : public testing::TestWithParam<ByteCase> {};

TEST_P(ElementWriterBytes, Written)
{
    Fixture f;
    Obj* stream = f.Rewrite(GetParam().content);
    EXPECT_EQ(StreamText(stream), GetParam().written);
}

INSTANTIATE_TEST_SUITE_P(Cases, ElementWriterBytes, testing::ValuesIn(kByteCases),
                         [](const testing::TestParamInfo<ByteCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(ElementWriter, ResourcesOfTheStream)
{
    Fixture f;
    Obj* stream = f.Rewrite(
        "/GS1 gs BT /F1 12 Tf (A) Tj ET /Im1 Do /Im1 Do /Fm1 Do /Pattern cs /P1 scn "
        "0 0 1 1 re f");
    Obj* resources = stream->FindObj("Resources");
    ASSERT_TRUE(resources && resources->IsDict() && resources->IsIndirect());
    // The ExtGState is a new indirect dictionary with the values that differ.
    Obj* gs = resources->FindObj("ExtGState")->FindObj("G0");
    ASSERT_TRUE(gs && gs->IsIndirect());
    EXPECT_STREQ(gs->FindObj("BM")->GetName(), "Multiply");
    EXPECT_EQ(gs->FindObj("ca")->GetNumber(), 0.5);
    EXPECT_EQ(gs->FindObj("CA"), nullptr);
    // Indirect resources are named as themselves.
    EXPECT_TRUE(resources->FindObj("Font")->FindObj("F1")->IsSameObj(f.pdf.Obj(4)));
    EXPECT_TRUE(resources->FindObj("XObject")->FindObj("Im2")->IsSameObj(f.pdf.Obj(7)));
    EXPECT_EQ(resources->FindObj("XObject")->Size(), 2u);
    EXPECT_TRUE(resources->FindObj("Pattern")->FindObj("PT4")->IsSameObj(f.pdf.Obj(11)));
    EXPECT_EQ(StreamText(stream),
              "/G0 gs\rBT\r/F1 12 Tf\r(A) Tj\rET\r/Im2 Do\r/Im2 Do\r/Fm3 Do\r/Pattern "
              "cs\r/PT4 scn\r0 0 1 1 re\rf\r");
}

TEST(ElementWriter, ExtGStateEntriesFromTheStateValues)
{
    // Only what differs from the writer's state goes in.
    Fixture f;
    const int group = f.pdf.AddStream(
        "/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Group << /S /Transparency >>", "");
    const int transfer = f.pdf.Add("<< /FunctionType 2 /Domain [0 1] /N 2 >>");
    f.more_gstates = " /A << /SMask << /S /Luminosity /G " + Fixture::Ref(group) + " >> /TR " +
                     Fixture::Ref(transfer) +
                     " /op true /OPM 1 /SA true /TK false /AIS true /CA 0.3 /SM 0.5 >>";
    Obj* stream = f.Rewrite("/A gs 0 0 1 1 re f");
    EXPECT_EQ(StreamText(stream), "/G0 gs\r0 0 1 1 re\rf\r");
    Obj* dict = stream->FindObj("Resources")->FindObj("ExtGState")->FindObj("G0");
    EXPECT_EQ(dict->Size(), 10u);
    EXPECT_EQ(dict->FindObj("CA")->GetNumber(), 0.3);
    EXPECT_EQ(dict->FindObj("AIS")->GetBool(), true);
    EXPECT_TRUE(dict->FindObj("SMask")->FindObj("G")->IsSameObj(f.pdf.Obj(group)));
    EXPECT_FALSE(dict->FindObj("SMask")->IsIndirect());
    // Both overprint flags when either differs.
    EXPECT_EQ(dict->FindObj("OP")->GetBool(), false);
    EXPECT_EQ(dict->FindObj("op")->GetBool(), true);
    EXPECT_EQ(dict->FindObj("OPM")->GetNumber(), 1);
    EXPECT_EQ(dict->FindObj("SA")->GetBool(), true);
    EXPECT_EQ(dict->FindObj("SM")->GetNumber(), 0.5);
    EXPECT_TRUE(dict->FindObj("TR2")->IsSameObj(f.pdf.Obj(transfer)));
    EXPECT_EQ(dict->FindObj("TK")->GetBool(), false);
}

TEST(ElementWriter, ExtGStateRemovals)
{
    // A soft mask and device parameters that an element no longer has: SMask /None and the
    // parameters /Default.
    Fixture f;
    const int group = f.pdf.AddStream(
        "/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Group << /S /Transparency >>", "");
    const int mask = f.pdf.Add("<< /S /Alpha /G " + Fixture::Ref(group) + " >>");
    const int function = f.pdf.Add("<< /FunctionType 2 /Domain [0 1] /N 1 >>");
    f.Open("");
    ElementBuilder builder;
    ElementWriter writer;
    writer.Begin(f.pdf.Doc());
    Element* e = builder.CreateRect(0, 0, 1, 1);
    mvn::PDF::GState* gs = e->GetGState();
    const mvn::PDF::SoftMask soft_mask(f.pdf.Obj(mask));
    gs->SetSoftMask(&soft_mask);
    for (auto set : {&mvn::PDF::GState::SetTransferFunct, &mvn::PDF::GState::SetBlackGenFunct,
                     &mvn::PDF::GState::SetUCRFunct, &mvn::PDF::GState::SetHalftone})
        (gs->*set)(f.pdf.Obj(function));
    writer.WriteElement(*e);
    e = builder.CreateRect(0, 0, 1, 1);
    gs = e->GetGState();
    gs->SetSoftMask(nullptr);
    for (auto set : {&mvn::PDF::GState::SetTransferFunct, &mvn::PDF::GState::SetBlackGenFunct,
                     &mvn::PDF::GState::SetUCRFunct, &mvn::PDF::GState::SetHalftone})
        (gs->*set)(nullptr);
    writer.WriteElement(*e);
    Obj* stream = writer.End();
    EXPECT_EQ(StreamText(stream), "/G0 gs\r0 0 1 1 re\rn\r/G1 gs\r0 0 1 1 re\rn\r");
    Obj* ext = stream->FindObj("Resources")->FindObj("ExtGState");
    Obj* first = ext->FindObj("G0");
    EXPECT_TRUE(first->FindObj("SMask")->IsSameObj(f.pdf.Obj(mask)));
    for (const char* key : {"TR2", "BG2", "UCR2", "HT"})
        EXPECT_TRUE(first->FindObj(key)->IsSameObj(f.pdf.Obj(function))) << key;
    Obj* second = ext->FindObj("G1");
    EXPECT_EQ(second->Size(), 5u);
    EXPECT_STREQ(second->FindObj("SMask")->GetName(), "None");
    for (const char* key : {"TR2", "BG2", "UCR2", "HT"})
        EXPECT_STREQ(second->FindObj(key)->GetName(), "Default") << key;
}

// A soft mask is placed by the CTM in force where its gs stands: the written ExtGState keeps
// its place among the element's matrices, and the same mask set again under another matrix is
// written again.
TEST(ElementWriter, SoftMaskSetUnderItsOwnMatrix)
{
    struct Case {
        const char* name;
        const char* content;
        const char* written;
    };
    const Case cases[] = {
        {"BeforeTheTransform", "/Perceptual ri /SM gs 2 0 0 2 10 20 cm /Sh1 sh",
         "/G0 gs\r2 0 0 2 10 20 cm\r/Perceptual ri\r/Sh1 sh\r"},
        {"AfterTheTransform", "2 0 0 2 10 20 cm /SM gs /Sh1 sh",
         "2 0 0 2 10 20 cm\r/G0 gs\r/Sh1 sh\r"},
        {"BetweenTwoTransforms", "2 0 0 2 0 0 cm /SM gs 1 0 0 1 5 5 cm /Sh1 sh",
         "2 0 0 2 0 0 cm\r/G0 gs\r1 0 0 1 5 5 cm\r/Sh1 sh\r"},
        {"WithOtherEntriesBeforeTheTransform", "/SM gs /GS2 gs 0.5 0 0 0.5 0 0 cm /Sh1 sh",
         "/G0 gs\r0.5 0 0 0.5 0 0 cm\r/Sh1 sh\r"},
        {"SameMaskUnderAnotherMatrix", "/SM gs 0 0 1 1 re f 2 0 0 2 0 0 cm /SM gs 0 0 1 1 re f",
         "/G0 gs\r0 0 1 1 re\rf\r2 0 0 2 0 0 cm\r/G1 gs\r0 0 1 1 re\rf\r"},
        {"KeptThroughAGroup", "/SM gs q 2 0 0 2 0 0 cm 0 0 1 1 re f Q 0 0 1 1 re f",
         "/G0 gs\rq\r2 0 0 2 0 0 cm\r0 0 1 1 re\rf\rQ\r0 0 1 1 re\rf\r"},
    };
    for (const Case& c : cases) {
        Fixture f;
        const int group = f.pdf.AddStream(
            "/Type /XObject /Subtype /Form /BBox [0 0 100 100] /Group << /S /Transparency >>",
            "0 0 50 100 re f");
        f.more_gstates = " /SM << /SMask << /S /Luminosity /G " + Fixture::Ref(group) + " >> >>";
        Obj* stream = f.Rewrite(c.content);
        EXPECT_EQ(StreamText(stream), c.written) << c.name;
        Obj* ext = stream->FindObj("Resources")->FindObj("ExtGState");
        Obj* first = ext ? ext->FindObj("G0") : nullptr;
        ASSERT_TRUE(first && first->FindObj("SMask")) << c.name;
        EXPECT_TRUE(first->FindObj("SMask")->FindObj("G")->IsSameObj(f.pdf.Obj(group))) << c.name;
    }
}

TEST(ElementWriter, NamesCountOnAcrossStreamsAndSkipTakenKeys)
{
    Fixture f;
    f.Open("");
    ElementBuilder builder;
    ElementWriter writer;
    mvn::PDF::Font font(f.pdf.Obj(4));
    for (int round = 0; round < 2; ++round) {
        writer.Begin(f.pdf.Doc());
        writer.WriteElement(*builder.CreateTextBegin(font, 10));
        writer.WriteElement(*builder.CreateTextRun("A", font, 10));
        writer.WriteElement(*builder.CreateTextEnd());
        Obj* stream = writer.End();
        const std::string name = round == 0 ? "F0" : "F1";
        // The font of the text object is set with BT's state, before BT.
        EXPECT_EQ(StreamText(stream), "/" + name + " 10 Tf\rBT\r(A) Tj\rET\r");
    }
    // A page whose resources already hold F2: the next name is F3.
    Obj* fonts = f.pdf.GetPage().GetSDFObj()->FindObj("Resources")->FindObj("Font");
    fonts->PutName("F2", "Taken");
    fonts->Erase("F1");
    writer.BeginPage(f.pdf.GetPage());
    writer.WriteElement(*builder.CreateTextBegin(font, 10));
    writer.WriteElement(*builder.CreateTextEnd());
    writer.End();
    EXPECT_TRUE(fonts->FindObj("F3")->IsSameObj(f.pdf.Obj(4)));
}

TEST(ElementWriter, EndWritesTextLeftInTheRun)
{
    Fixture f;
    // No ET after the last run: the run is still written.
    EXPECT_EQ(StreamText(f.Rewrite("BT /F1 12 Tf (A) Tj (B) Tj")), "BT\r/F0 12 Tf\r(AB) Tj\r");
}

TEST(ElementWriter, FlushTextWritesThePendingRun)
{
    Fixture f;
    f.Open("");
    ElementBuilder builder;
    mvn::PDF::ElementWriterImpl writer;
    mvn::PDF::Font font(f.pdf.Obj(4));
    writer.Begin(f.pdf.Doc());
    writer.WriteElement(*builder.CreateTextBegin(font, 10));
    writer.WriteElement(*builder.CreateTextRun("Hi", font, 10));
    writer.FlushText();
    writer.WriteString("%after");
    writer.FlushText();  // nothing left
    EXPECT_EQ(StreamText(writer.End()), "/F0 10 Tf\rBT\r(Hi) Tj\r%after");
}

TEST(ElementWriter, QuadraticSegmentsAreWrittenAsCubics)
{
    Fixture f;
    f.Open("");
    ElementBuilder builder;
    builder.PathBegin();
    Element* e = builder.PathEnd();
    // A move, a quadratic with control (5, 10) to (10, 0), then a line: the line keeps its
    // own numbers.
    const std::uint8_t codes[] = {1, 4, 2};
    const double points[] = {0, 0, 5, 10, 10, 0, 20, 0};
    e->SetPathTypes(codes, 3);
    e->SetPathPoints(points, 8);
    ElementWriter writer;
    writer.Begin(f.pdf.Doc());
    writer.WriteElement(*e);
    EXPECT_EQ(StreamText(writer.End()),
              "0 0 m\r3.33333 6.66667 6.66667 6.66667 10 0 c\r20 0 l\rn\r");
}

TEST(ElementWriter, CorruptedPathData)
{
    Fixture f;
    f.Open("");
    ElementBuilder builder;
    builder.PathBegin();
    Element* e = builder.PathEnd();
    const std::uint8_t codes[] = {1, 2, 3};
    const double points[] = {0, 0, 5, 5, 1, 1, 2, 2};
    e->SetPathTypes(codes, 3);
    e->SetPathPoints(points, 8);
    e->SetPathStroke(true);
    e->GetGState()->SetLineWidth(3);
    ElementWriter writer;
    writer.Begin(f.pdf.Doc());
    mvn::test::ExpectError([&] { writer.WriteElement(*e); }, "Corrupted path data.", nullptr,
                           "mvn::PDF::ElementWriterImpl::WritePath");
    // Neither its state nor its first segments were written: the content stays well formed.
    EXPECT_EQ(StreamText(writer.End()), "");
}

TEST(ElementWriter, BeginStreamReplacesTheStreamsData)
{
    Fixture f;
    f.Open("");
    Obj* target = f.pdf.Obj(8);  // the form
    ElementBuilder builder;
    ElementWriter writer;
    writer.BeginStream(target);
    writer.WriteElement(*builder.CreateRect(0, 0, 1, 1));
    EXPECT_EQ(writer.End(), target);
    EXPECT_EQ(StreamText(target), "0 0 1 1 re\rn\r");
    EXPECT_STREQ(target->FindObj("Filter")->GetName(), "FlateDecode");
    EXPECT_TRUE(target->FindObj("Resources")->IsIndirect());
    EXPECT_EQ(target->FindObj("Subtype")->GetName(), std::string("Form"));
}

TEST(ElementWriter, BeginPageWithoutResourcesAddsThem)
{
    ContentDoc pdf;
    const int content = pdf.AddStream("", "0 0 1 1 re f");
    pdf.Open("/Contents " + ContentDoc::Ref(content));
    ElementWriter writer;
    writer.BeginPage(pdf.GetPage());
    Obj* resources = pdf.GetPage().GetSDFObj()->FindObj("Resources");
    ASSERT_NE(resources, nullptr);
    EXPECT_TRUE(resources->IsIndirect());
    EXPECT_TRUE(resources->IsDict());
    writer.End();
}

TEST(ElementWriter, BeginPageOnAPageWithInheritedResourcesUsesThem)
{
    mvn::test::UseStandardFonts();
    ContentDoc pdf;
    const int font = pdf.Add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    pdf.Open("");
    Obj* parent = pdf.Obj(2);
    parent->PutDict("Resources")->PutDict("Font")->Put("F9", pdf.Obj(font));
    ElementBuilder builder;
    ElementWriter writer;
    writer.BeginPage(pdf.GetPage());
    mvn::PDF::Font f(pdf.Obj(font));
    writer.WriteElement(*builder.CreateTextBegin(f, 8));
    writer.WriteElement(*builder.CreateTextEnd());
    Obj* stream = writer.End();
    EXPECT_EQ(StreamText(stream), "/F9 8 Tf\rBT\rET\r");
    EXPECT_EQ(pdf.GetPage().GetSDFObj()->FindObj("Resources"), nullptr);
    // A page without Contents gets the new stream as its Contents.
    EXPECT_TRUE(pdf.GetPage().GetContents()->IsSameObj(stream));
}

TEST(ElementWriter, EndAfterBeginPageExtendsTheContents)
{
    struct Case {
        const char* contents;  // the page's Contents entry; @ stands for the content stream
        std::size_t size;      // the array's size after End
    };
    for (const Case& c : {Case{"@", 2}, Case{"[@]", 2}, Case{"[@ @]", 3}}) {
        ContentDoc pdf;
        const int content = pdf.AddStream("", "0 0 1 1 re f");
        std::string entry = c.contents;
        for (std::size_t at; (at = entry.find('@')) != std::string::npos;)
            entry.replace(at, 1, ContentDoc::Ref(content));
        pdf.Open("/Contents " + entry + " /Resources << >>");
        ElementBuilder builder;
        ElementWriter writer;
        writer.BeginPage(pdf.GetPage());
        writer.WriteElement(*builder.CreateRect(1, 1, 1, 1));
        Obj* stream = writer.End();
        Obj* contents = pdf.GetPage().GetContents();
        ASSERT_TRUE(contents->IsArray()) << c.contents;
        ASSERT_EQ(contents->Size(), c.size) << c.contents;
        EXPECT_TRUE(contents->GetAt(0)->IsSameObj(pdf.Obj(content)));
        EXPECT_TRUE(contents->GetAt(c.size - 1)->IsSameObj(stream));
    }
}

// Reads the page to its end; the state of the last element.
struct LastElement {
    mvn::Common::Matrix2D ctm;
    double fill[3] = {0, 0, 0};
    int type = 0;
};

LastElement ReadLast(const mvn::PDF::Page& page)
{
    LastElement last;
    ElementReader reader;
    reader.Begin(page);
    while (Element* e = reader.Next()) {
        last.ctm = e->GetCTM();
        last.type = e->GetType();
        for (int i = 0; i < 3; ++i) last.fill[i] = e->GetGState()->GetFillColor().Get(i);
    }
    return last;
}

TEST(ElementWriter, BeginPageStartsFromTheStateAtTheEndInCropBoxSpace)
{
    // The existing content leaves a transform and a colour in force, the last operators after
    // its last element. The new content undoes the transform and maps the crop box's corner
    // to its origin; the colour carries on and is not written again.
    ContentDoc pdf;
    const int content = pdf.AddStream("", "0 0 1 1 re f 2 0 0 2 5 5 cm 1 0 0 rg");
    pdf.Open("/Contents " + ContentDoc::Ref(content) +
             " /CropBox [10 20 110 120] /Resources << >>");
    ElementBuilder builder;
    ElementWriter writer;
    writer.BeginPage(pdf.GetPage());
    Element* rect = builder.CreateRect(0, 0, 10, 10);
    rect->GetGState()->SetFillColorSpace(mvn::PDF::ColorSpace::CreateDeviceRGB());
    rect->GetGState()->SetFillColor(mvn::Common::ColorValue(1, 0, 0));
    rect->SetPathFill(true);
    rect->SetWindingFill(true);
    writer.WriteElement(*rect);
    EXPECT_EQ(StreamText(writer.End()), "\r0.5 0 0 0.5 2.5 7.5 cm\r0 0 10 10 re\rf\r");
    const LastElement last = ReadLast(pdf.GetPage());
    EXPECT_EQ(last.type, Element::e_path);
    EXPECT_EQ(last.ctm.m_a, 1);
    EXPECT_EQ(last.ctm.m_d, 1);
    EXPECT_EQ(last.ctm.m_h, 10);
    EXPECT_EQ(last.ctm.m_v, 20);
    EXPECT_EQ(last.fill[0], 1);
}

TEST(ElementWriter, BeginPageOnARotatedPageWithoutContent)
{
    ContentDoc pdf;
    pdf.Open("/Rotate 90 /Resources << >>");
    ElementBuilder builder;
    ElementWriter writer;
    writer.BeginPage(pdf.GetPage());
    writer.WriteElement(*builder.CreateRect(0, 0, 10, 10));
    writer.End();
    // The new content's CTM is the inverse of the page's default matrix: followed by that
    // matrix, coordinates are those of the rotated page as it is shown.
    const mvn::Common::Matrix2D d = pdf.GetPage().GetDefaultMatrix(false, 1, 0);
    const LastElement last = ReadLast(pdf.GetPage());
    const mvn::Common::Matrix2D product = mvn::Common::ConcatPDF(last.ctm, d);
    EXPECT_NEAR(product.m_a, 1, 1e-12);
    EXPECT_NEAR(product.m_b, 0, 1e-12);
    EXPECT_NEAR(product.m_c, 0, 1e-12);
    EXPECT_NEAR(product.m_d, 1, 1e-12);
    EXPECT_NEAR(product.m_h, 0, 1e-9);
    EXPECT_NEAR(product.m_v, 0, 1e-9);
}

TEST(ElementWriter, WritePlacedElementAndGStateChanges)
{
    Fixture f;
    f.Open("");
    ElementBuilder builder;
    ElementWriter writer;
    writer.Begin(f.pdf.Doc());
    Element* rect = builder.CreateRect(0, 0, 1, 1);
    rect->GetGState()->SetLineWidth(3);
    rect->GetGState()->Concat(2, 0, 0, 2, 0, 0);
    // The state changes alone, then the element: the transform is not written twice.
    writer.WriteGStateChanges(*rect);
    writer.WriteElement(*rect);
    // A placed element: its own q and Q; the writer's state is restored after it.
    Element* rect2 = builder.CreateRect(2, 2, 1, 1);
    rect2->GetGState()->SetLineWidth(5);
    writer.WritePlacedElement(*rect2);
    Element* rect3 = builder.CreateRect(4, 4, 1, 1);
    writer.WriteElement(*rect3);
    EXPECT_EQ(StreamText(writer.End()),
              "2 0 0 2 0 0 cm\r3 w\r0 0 1 1 re\rn\rq\r5 w\r2 2 1 1 re\rn\rQ\r5 w\r4 4 1 1 re\rn\r");
}

}  // namespace

namespace {

// Type 3 glyphs that paint in colours of their own (under d0) show the soft mask of the page:
// the page sets one mask, moves, and sets the same mask again for the second glyph. Written
// again, every element reads back with its mask under the same matrix (the second gs is not
// left out as a value already set), and the page draws as before.
TEST(ContentRewrite, Type3TextUnderASoftMaskSetAgainAfterAMove)
{
    mvn::test::UseStandardFonts();
    ContentDoc pdf;
    const int red = pdf.AddStream("", "1000 0 d0 1 0 0 rg 0 0 1000 1000 re f");
    const int blue = pdf.AddStream("", "1000 0 d0 0 0 1 rg 0 0 1000 1000 re f");
    const int font = pdf.Add(
        "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 "
        "0 0] /CharProcs << /a " +
        ContentDoc::Ref(red) + " /b " + ContentDoc::Ref(blue) +
        " >> /Encoding << /Type /Encoding /Differences [97 /a /b] >> /FirstChar 97 /LastChar "
        "98 /Widths [1000 1000] /Resources << >> >>");
    const int group = pdf.AddStream(
        "/Type /XObject /Subtype /Form /BBox [0 0 200 200] /Group << /S /Transparency /CS "
        "/DeviceGray >>",
        "0.5 g 0 0 200 200 re f 1 g 0 0 100 200 re f");
    const int gs = pdf.Add("<< /Type /ExtGState /SMask << /Type /Mask /S /Luminosity /G " +
                           ContentDoc::Ref(group) + " >> >>");
    const int content =
        pdf.AddStream("",
                      "0.9 0.9 0 rg 0 0 200 200 re f /GS0 gs BT /T3 40 Tf 10 20 Td (a) Tj ET "
                      "1 0 0 1 100 0 cm /GS0 gs BT /T3 40 Tf 10 20 Td (b) Tj ET");
    pdf.Open("/Contents " + ContentDoc::Ref(content) + " /Resources << /Font << /T3 " +
             ContentDoc::Ref(font) + " >> /ExtGState << /GS0 " + ContentDoc::Ref(gs) + " >> >>");
    ElementReader reader;
    ElementWriter writer;
    std::vector<mvn::test::ElementSnapshot> before;
    Obj* stream = mvn::PDF::RewritePageContent(
        pdf.GetPage(), reader, writer, [&](Element& e) { before.push_back(mvn::test::Snap(e)); });
    std::vector<mvn::test::ElementSnapshot> after;
    reader.Begin(pdf.GetPage());
    while (Element* e = reader.Next()) after.push_back(mvn::test::Snap(*e));
    reader.End();
    EXPECT_EQ(mvn::test::CompareContent(before, after), "");
    EXPECT_EQ(StreamText(stream),
              "0.9 0.9 0 rg\r0 0 200 200 re\rf\r/G0 gs\rBT\r/T3 40 Tf\r10 20 Td\r(a) Tj\rET\r"
              "1 0 0 1 100 0 cm\r/G1 gs\rBT\r10 20 Td\r(b) Tj\rET\r");
}

TEST(ContentRewrite, PageContentWrittenAgainUnderItsResourceNames)
{
    // Resource keys of the page stay (written as names, escapes included); the new stream and
    // its resources replace the page's.
    mvn::test::UseStandardFonts();
    ContentDoc pdf;
    const int font = pdf.Add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    const int resources =
        pdf.Add("<< /Font << /F#20one " + ContentDoc::Ref(font) + " >> /ProcSet [/PDF /Text] >>");
    const int content = pdf.AddStream("", "BT /F#20one 9 Tf (x) Tj ET 0 0 1 1 re f");
    pdf.Open("/Contents " + ContentDoc::Ref(content) + " /Resources " + ContentDoc::Ref(resources));
    ElementReader reader;
    ElementWriter writer;
    int seen = 0;
    Obj* stream =
        mvn::PDF::RewritePageContent(pdf.GetPage(), reader, writer, [&](Element&) { ++seen; });
    EXPECT_EQ(seen, 4);  // BT, the text, ET, the path
    EXPECT_EQ(StreamText(stream), "BT\r/F#20one 9 Tf\r(x) Tj\rET\r0 0 1 1 re\rf\r");
    Obj* page = pdf.GetPage().GetSDFObj();
    EXPECT_TRUE(page->FindObj("Contents")->IsSameObj(stream));
    Obj* new_resources = page->FindObj("Resources");
    EXPECT_FALSE(new_resources->IsSameObj(pdf.Obj(resources)));
    EXPECT_TRUE(new_resources->FindObj("Font")->FindObj("F one")->IsSameObj(pdf.Obj(font)));
    EXPECT_EQ(new_resources->FindObj("ProcSet")->Size(), 2u);
    // The old dictionary is left as it was.
    EXPECT_EQ(pdf.Obj(resources)->FindObj("Font")->Size(), 1u);
}

}  // namespace
