// Fuzz target of the font classes over fuzzed programs: the first byte chooses the kind of font
// dictionary (Type 1 with FontFile, Type 1 with FontFile3 Type1C, TrueType with FontFile2,
// Type0 over a CIDFontType0 with FontFile3 CIDFontType0C or OpenType, Type0 over a
// CIDFontType2 with a CIDToGIDMap), the rest is the embedded program. The font is asked every
// question and the outline of every code and every glyph.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "Common/Exception.h"
#include "Filters/ExtBufInputFilter.h"
#include "FontFuzzUtil.h"
#include "PDF/Font.h"
#include "PDF/Font/CharCodeIterator.h"
#include "PDF/Font/FontImpl.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"

namespace {

using namespace mvn;

// A PDF file whose object 2 is the font: 1 catalog, 2 font, 3 descriptor, 4 program, 5
// descendant, 6 CIDToGIDMap.
std::string MakeFile(int kind, const std::uint8_t* program, std::size_t size)
{
    // Slot i becomes object i + 1 in WritePdf, so the references written into the strings below
    // depend on this order: "4 0 R" is objects[3].
    std::vector<std::string> objects(6);
    objects[0] = "<< /Type /Catalog >>";
    const char* file_key = "FontFile";
    // Left open on purpose: cases 1, 3 and 4 append a /Subtype, and the stream length and closing
    // ">>" are added once the switch is done.
    std::string program_dict = "<< /Length1 " + std::to_string(size);
    std::string font;
    switch (kind) {
    case 0: font = "<< /Type /Font /Subtype /Type1 /BaseFont /F /FontDescriptor 3 0 R >>"; break;
    case 1:
        file_key = "FontFile3";
        program_dict += " /Subtype /Type1C";
        font =
            "<< /Type /Font /Subtype /Type1 /BaseFont /F /FirstChar 0 /LastChar 3 /Widths "
            "[1 2 3 4] /FontDescriptor 3 0 R /Encoding << /Differences [1 /A /B /uni0041] >> >>";
        break;
    case 2:
        file_key = "FontFile2";
        font =
            "<< /Type /Font /Subtype /TrueType /BaseFont /F /FirstChar 32 /LastChar 32 "
            "/Widths [250] /FontDescriptor 3 0 R /Encoding /WinAnsiEncoding >>";
        break;
    case 3:
    case 4:
        file_key = "FontFile3";
        program_dict += kind == 3 ? " /Subtype /CIDFontType0C" : " /Subtype /OpenType";
        font =
            "<< /Type /Font /Subtype /Type0 /BaseFont /F /Encoding /Identity-H "
            "/DescendantFonts [5 0 R] >>";
        objects[4] =
            "<< /Type /Font /Subtype /CIDFontType0 /BaseFont /F /CIDSystemInfo "
            "<< /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> "
            "/FontDescriptor 3 0 R /W [0 [500] 1 9 600] >>";
        break;
    // Reached for kind 5 alone, since the caller reduces the first input byte modulo 6.
    default:
        file_key = "FontFile2";
        font =
            "<< /Type /Font /Subtype /Type0 /BaseFont /MingLiU /Encoding /Identity-V "
            "/DescendantFonts [5 0 R] >>";
        objects[4] =
            "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /MingLiU /CIDSystemInfo "
            "<< /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> "
            "/FontDescriptor 3 0 R /CIDToGIDMap 6 0 R >>";
        break;
    }
    objects[1] = font;
    objects[2] =
        std::string("<< /Type /FontDescriptor /FontName /F /Flags 4 /") + file_key + " 4 0 R >>";
    // The program is copied by length because it may contain zero bytes, and /Length matches the
    // bytes written even when the program is empty.
    objects[3] = program_dict + " /Length " + std::to_string(size) + " >>\nstream\n" +
                 std::string(reinterpret_cast<const char*>(program), size) + "\nendstream";
    // Kinds 0 to 2 have no descendant font. Writing "null" keeps object 5 well formed without
    // shifting the number of object 6.
    if (objects[4].empty()) objects[4] = "null";
    // The explicit 8 matters: built from a plain C string, the data would end at its leading zero
    // byte and no longer match /Length.
    objects[5] = "<< /Length 8 >>\nstream\n" + std::string("\x00\x00\x00\x01\x00\x02\x00\x03", 8) +
                 "\nendstream";

    return fuzz::WritePdf(objects);
}

// Calls the queries for their side effects only; no answer is checked. An exception outside the
// inner try blocks leaves this function and ends the run in the caller's handler, while one inside
// them costs only the current glyph or name.
void Exercise(const PDF::Font& font)
{
    PDF::FontImpl* impl = font.GetImpl();
    const bool composite = font.GetType() == PDF::Font::e_Type0;
    impl->GetFamilyName();
    font.GetUnitsPerEm();
    font.GetAscent();
    font.GetDescent();
    font.GetBBox();
    int count = 0;
    int mask = 0;
    impl->GetCharMapInfo(count, mask);
    std::uint16_t units[8];
    std::vector<std::uint8_t> ops;
    std::vector<double> points;
    std::uint32_t glyphs = 256;
    // The bound is one past the highest glyph index any character code reaches, kept between 256
    // and 4096. A highest index of 700 gives 701 rounds; an index of 60000 is cut to 4096 so that
    // one input stays quick.
    for (auto it = font.GetCharCodeIterator(); it != font.GetCharCodeIteratorEnd(); ++it)
        glyphs = std::max<std::uint32_t>(glyphs, it.GetGlyphIndex() + 1);
    glyphs = std::min<std::uint32_t>(glyphs, 4096);
    for (std::uint32_t g = 0; g < glyphs; ++g) {
        // Below 256, g also serves as a character code; from there on it is only a glyph index.
        if (g < 256) {
            font.MapToUnicode(g, units, 8, count);
            font.GetWidth(g);
            // The flag alternates with each code here, and every two glyphs in the call after this
            // block (0 and 1 off, 2 and 3 on), so both settings are exercised without a second
            // loop.
            font.GetGlyphPath(g, ops, points, g & 1, nullptr, false);
            impl->GetFontProgramAdvance(g);
            if (composite) {
                double vx = 0;
                double vy = 0;
                font.GetVerticalAdvance(g, vx, vy);
            }
        }
        font.GetGlyphPath(g, ops, points, g & 2, nullptr, true);
        // Caught per glyph so that the loop goes on; a throw skips the remaining metric calls for
        // this glyph only.
        try {
            impl->GetGIDHorzAdvance(g);
            impl->GetGIDVertAdvance(g);
            impl->GetGIDDescender(g);
        } catch (const Common::Exception&) {
        }
    }
    static const char* const names[] = {"A", "a", ".notdef", "space", "uni0041", ""};
    for (const char* name : names) {
        try {
            impl->GetGlyphPath(name, ops, points, true, nullptr);
        } catch (const Common::Exception&) {
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The first byte is read unconditionally below, so empty input must stop here; a single byte
    // is enough and gives an empty program.
    if (size < 1) return 0;
    // A first byte of 7 chooses kind 1. The string is declared before the try block, so its buffer
    // outlives the document reading from it.
    const std::string file = MakeFile(data[0] % 6, data + 1, size - 1);
    try {
        SDF::SDFDoc doc(new Filters::ExtBufInputFilter(
            reinterpret_cast<const std::uint8_t*>(file.data()), file.size()));
        PDF::Font font(doc.GetObj(2));
        Exercise(font);
    } catch (const Common::Exception&) {
    }
    return 0;
}
