/*
 * Tests the two ways a name holds its text: a common name points into a fixed table shared by the
 * whole program, and any other text is a copy owned by the object. PredefinedList() supplies the
 * expected vocabulary, which the first test runs through the hash lookup and the last through the
 * ordering. The tests between them cover texts that miss the table, cutting at a zero byte,
 * replacing and cloning, the escaped written form and the sort order, also as it shows in a
 * written dictionary. Where two GetName() results are compared with EXPECT_EQ or EXPECT_NE, the
 * addresses are compared, which tells shared text from copied text.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "SDF/Dict.h"
#include "SDF/Name.h"
#include "SDF/Number.h"
#include "SDFTestUtil.h"

namespace mvn {
namespace SDF {
namespace {

using test::WriteText;

// The predefined names, as the format's common vocabulary.
const char* const kPredefined =
    ".notdef A A85 AA AHx AIS AP ASCII85Decode ASCIIHexDecode AbsoluteColorimetric AcroForm Action "
    "ActualText All Alt Alternate AlternatePresentations Alternates Angle Annot Annots ArtBox "
    "Ascent "
    "AuthEvent Author AvgWidth B BBox BC BG BG2 BM BPC BS BaseFont Before BitsPerComponent "
    "BitsPerSample BlackIs1 BlackPoint BleedBox BlockAlign Border Bounds BoxColorInfo Btn C C0 C1 "
    "CA "
    "CCF CCITTFaxDecode CF CFM CIDFontType0 CIDFontType0C CIDSystemInfo CIDToGIDMap CMYK CMapName "
    "CO "
    "CS CapHeight Caret Catalog Center Ch CharProcs CharSet Circle ColSpan ColorSpace Colorants "
    "Colors "
    "Columns Computer Contents Coords Count CreationDate Creator CropBox CropRect Crypt D DA DCT "
    "DCTDecode DP DR DS DV DW DamagedRowsBeforeError Decode DecodeParms Default DefaultForPrinting "
    "DefaultRGB DescendantFonts Descent Dest Dests DeviceCMYK DeviceGray DeviceN DeviceRGB "
    "Differences "
    "DocOpen Domain Dur EFOpen EarlyChange EmbeddedFiles Encode EncodedByteAlign Encoding Encrypt "
    "EncryptMetadata End EndIndent EndOfBlock EndOfLine ExtGState Extend Extends F FRM FS FT Ff "
    "Fields "
    "Figure FileAttachment Filter Filters First FirstChar Fit FitB FitBH FitBV FitH FitR Fl Flags "
    "FlateDecode Font FontBBox FontDescriptor FontFamily FontFile FontFile2 FontFile3 FontMatrix "
    "FontName FontStretch FontWeight Form FormType FreeText Frequency FullScreen Function "
    "FunctionType "
    "Functions G GoBack GoTo GoToR Group H HT HT2 Halftone HalftoneType Height Helv Helvetica "
    "Helvetica-Bold Hide Highlight I ICCBased ID IDS IM Identity Identity-H Image ImageB ImageC "
    "ImageI "
    "ImageMask ImportData Index Indexed Info Ink Intent Interpolate ItalicAngle JBIG2Decode "
    "JBIG2Globals JPXDecode JS JavaScript Justify K Kids L LBody LI LZW LZWDecode Lab Lang Last "
    "LastChar LastModified Launch Layout Leading Legal Length Length1 Length2 Length3 Limits Line "
    "Linearized Link M MCID MCR MK MacExpertEncoding MacRomanEncoding MarkInfo Mask Matrix "
    "MaxWidth "
    "MediaBox Metadata MissingWidth ModDate Movie N Name Named Names NeedAppearances Next None "
    "Normal "
    "Nums O OBJR OC OP OPI OPM Obj ObjStm OneColumn OpenAction Order Ordering Outlines "
    "OutputIntents P "
    "PA PDF PZ Page PageLabels PageLayout PageMode Pages Params Parent Pattern PatternType "
    "Perceptual "
    "Perms Pg PieceInfo Placement Polygon Polyline Popup Predictor Prev PrinterMark ProcSet "
    "Producer "
    "Properties Q R RGB RL RV Range Recipients Rect Registry RelativeColorimetric "
    "RelativeColormetric "
    "Rendition Renditions ResetForm Resources Root Rotate Round RowSpan Rows RunLengthDecode S SA "
    "SM "
    "SMask SMaskInData Saturation Screen Separation SeparationInfo SetOCGState Shading ShadingType "
    "Sig "
    "SigFlags SinglePage Size Sound SpaceAfter SpaceBefore Span SpiderInfo SpotFunction Square "
    "Squiggly Stamp StartIndent StemH StemV StmF StrF StrikeOut StructParent StructParents "
    "StructTreeRoot Style SubFilter SubmitForm Subtype Supplement T TD TM TP TR TR2 TS TU Table "
    "Tabs "
    "Templates Text TextAlign TextDecorationType TextIndent Thread Threads Thumb Times-Roman Title "
    "ToUnicode Trans Transparency TrapNet TrimBox TrueType TwoColumnLeft TwoColumnRight Tx Type "
    "Type0 "
    "Type1 Type1C Type3 UCR UCR2 URI URLS Underline UseCMap UseNone UseOC UseOutlines UseThumbs V "
    "Version ViewerPreferences W WMode WhitePoint Widget Width Widths WinAnsiEncoding X XFA "
    "XHeight XML "
    "XObject XRef XRefStm XYZ bullet ca colon comma eight emdash five four hyphen nine one op "
    "period "
    "quotedblleft quoteright seven six slash space three";

std::vector<std::string> PredefinedList()
{
    std::istringstream in(kPredefined);
    std::vector<std::string> names;
    // The literal's pieces join into one string, so each piece needs its trailing space. Without
    // it two names would fuse into one and the count of 439 would fail.
    for (std::string s; in >> s;) names.push_back(s);
    return names;
}

// The hash value is itself the slot, with no probing after it. Two names with the same hash would
// therefore land in one slot, and the set would end up smaller than the list.
TEST(NameTable, EveryPredefinedNameHasItsOwnSlot)
{
    const std::vector<std::string> names = PredefinedList();
    ASSERT_EQ(names.size(), 439u);
    std::set<int> slots;
    for (const std::string& s : names) {
        const int slot = Name::FindPredefined(s.size(), s.c_str());
        // Fatal, unlike the checks after it, because they use the slot as an index and a missing
        // name gives -1.
        ASSERT_GE(slot, 0) << s;
        EXPECT_LT(slot, 1337) << s;
        EXPECT_EQ(Name::HashPredefined(s.size(), s.c_str()), static_cast<unsigned>(slot)) << s;
        EXPECT_STREQ(Name::GetPredefinedText(slot), s.c_str());
        slots.insert(slot);
        Name n(s.c_str());
        EXPECT_TRUE(n.IsPredefined()) << s;
        // Pointer comparison: the object must refer to the table's own text, not to an equal copy.
        EXPECT_EQ(n.GetName(), Name::GetPredefinedText(slot));
    }
    EXPECT_EQ(slots.size(), names.size());
    // 898 slots are empty.
    int empty = 0;
    // An unused slot reads as an empty string, so its first byte is 0 and the comparison adds 1.
    // The figures must add up: 439 names and 898 empty slots make 1337.
    for (int i = 0; i < 1337; ++i) empty += Name::GetPredefinedText(i)[0] == 0;
    EXPECT_EQ(empty, 898);
    // Indexes just outside 0 to 1336 give an empty string, not a null pointer, so callers may read
    // the result either way.
    EXPECT_STREQ(Name::GetPredefinedText(-1), "");
    EXPECT_STREQ(Name::GetPredefinedText(1337), "");
}

TEST(NameTable, OtherTextsAreOwnedCopies)
{
    Name a("Type"), b("Type");
    EXPECT_EQ(a.GetName(), b.GetName());  // the same table text
    // Near misses: prefixes, changed letters, predefined texts with a byte more or less.
    for (const char* s : {"Typo", "Con", "White", "Pag", "UseT", "Types", "ype", "type", "Fonts",
                          "Helvetica-Bol", "RelativeColorimetricX", "\xFF", "#"}) {
        Name n(s);
        EXPECT_FALSE(n.IsPredefined()) << s;
        EXPECT_STREQ(n.GetName(), s);
        EXPECT_EQ(Name::FindPredefined(std::strlen(s), s), -1) << s;
    }
    // 23 bytes and more are never looked up.
    const std::string longer(23, 'A');
    // The longest predefined names, such as AlternatePresentations, have 22 bytes, so this is the
    // first length that can't match.
    EXPECT_EQ(Name::FindPredefined(longer.size(), longer.c_str()), -1);
    Name l(longer);
    EXPECT_FALSE(l.IsPredefined());
    EXPECT_EQ(l.GetName(), longer);
    Name empty("");
    // Empty slots also read as "", yet an empty name must not count as found in one of them.
    EXPECT_FALSE(empty.IsPredefined());
    EXPECT_STREQ(empty.GetName(), "");
}

TEST(NameTable, TextsEndAtTheirFirstZeroByte)
{
    // The length 8 counts the zero byte and the three bytes after it. The text is cut to the 4
    // bytes of "Type" before the lookup, otherwise the name would not be predefined.
    Name n("Type\0xyz", 8);
    EXPECT_TRUE(n.IsPredefined());
    EXPECT_STREQ(n.GetName(), "Type");
    Name m("ab\0c", 4);
    EXPECT_STREQ(m.GetName(), "ab");
    // The length is passed to std::string because its constructor from a bare literal would stop
    // at the zero byte itself.
    Name k(std::string("Fi\0lter", 7));
    EXPECT_STREQ(k.GetName(), "Fi");
    EXPECT_TRUE(Name::Equal(n, Name("Type")));
}

TEST(NameTable, SetNameAndClone)
{
    Name n("Owned-text");
    n.SetName("Type");  // frees the copy (leak detection)
    EXPECT_TRUE(n.IsPredefined());
    n.SetName("Another");  // frees nothing
    EXPECT_STREQ(n.GetName(), "Another");
    // The argument points into the buffer that is being replaced, so the new copy has to be made
    // before the old one is freed.
    n.SetName(n.GetName());  // its own text
    EXPECT_STREQ(n.GetName(), "Another");
    std::unique_ptr<Obj> c(n.Clone());
    EXPECT_STREQ(c->GetName(), "Another");
    // A clone of an owned text has its own buffer, so either object can be changed or destroyed
    // without the other. A clone of a predefined name, below, keeps the shared table address.
    EXPECT_NE(c->GetName(), n.GetName());
    Name p("Font");
    std::unique_ptr<Obj> pc(p.Clone());
    EXPECT_EQ(pc->GetName(), p.GetName());
    Name copy(p);
    EXPECT_EQ(copy.GetName(), p.GetName());
}

// Bytes outside the printable range, the space, delimiters and "#" are written as "#" and two
// uppercase hex digits. "#" is 0x23, so "a#b" becomes "/a#23b"; left bare, it would read back as
// the start of an escape. Other punctuation stays as it is, and an empty name is a lone slash.
TEST(NameWrite, EscapesEveryIrregularByte)
{
    struct Case {
        std::string text;
        const char* written;
    } cases[] = {
        {"A B", "/A#20B"},
        {"a#b", "/a#23b"},
        {"\xE9", "/#E9"},
        {"", "/"},
        {"Type", "/Type"},
        {"a/b(c)<d>[e]{f}%g", "/a#2Fb#28c#29#3Cd#3E#5Be#5D#7Bf#7D#25g"},
        {"\x7F\x01\t", "/#7F#01#09"},
        {"!\"$&'*+,-.:;=?@\\^_`|~", "/!\"$&'*+,-.:;=?@\\^_`|~"},
    };
    for (const Case& c : cases) {
        Name n(c.text);
        EXPECT_EQ(WriteText(n), c.written) << c.text;
    }
}

// Pairs mix table texts with owned ones, as "F" with "Fi", so the order can't depend on where a
// text is stored. "Z" before 0xE9 holds only for unsigned bytes: as a signed char 0xE9 is -23 and
// would come first.
TEST(NameOrder, ByteOrderWithPrefixesFirst)
{
    struct Case {
        const char* a;
        const char* b;
    } ordered[] = {
        {"F", "Fi"},      {"Fi", "Filter"}, {"F", "Filter"},   {"A", "a"},       {"Z", "\xE9"},
        {"Type", "Typo"}, {"Font", "Type"}, {"Type", "Type0"}, {".notdef", "A"}, {"", "A"},
    };
    for (const Case& c : ordered) {
        Name a(c.a), b(c.b);
        EXPECT_TRUE(Name::Compare(a, b)) << c.a << " < " << c.b;
        EXPECT_FALSE(Name::Compare(b, a)) << c.b << " < " << c.a;
        EXPECT_FALSE(Name::Equal(a, b));
    }
    Name x("Filter");
    // Compare is a strict "less than": a name never precedes itself, as sorted containers require.
    EXPECT_FALSE(Name::Compare(x, x));

    Dict d;
    // Inserted out of order on purpose: the written dictionary follows the key order, not the
    // order of insertion.
    d.PutNumber("Filter", 1);
    d.PutNumber("F", 2);
    d.PutNumber("Fi", 3);
    EXPECT_EQ(WriteText(d), "<</F 2/Fi 3/Filter 1>>");
}

TEST(NameOrder, PredefinedTableIsInByteOrder)
{
    // The order of two predefined names is the order of their text addresses.
    std::vector<std::string> names = PredefinedList();
    std::vector<Name> objs;
    for (const std::string& s : names) objs.emplace_back(s.c_str());
    // Each name is checked against every seventh one, 439 x 63 pairs, which keeps the run short.
    // Where i equals j both sides must be false.
    for (std::size_t i = 0; i < names.size(); ++i)
        for (std::size_t j = 0; j < names.size(); j += 7) {
            // strcmp compares as unsigned char, the same order Compare has to give. The expected
            // result comes from the texts themselves, so the list above need not be sorted.
            const bool by_bytes = std::strcmp(names[i].c_str(), names[j].c_str()) < 0;
            EXPECT_EQ(Name::Compare(objs[i], objs[j]), by_bytes) << names[i] << " " << names[j];
        }
}

}  // namespace
}  // namespace SDF
}  // namespace mvn
