// Fuzz target of TrueType fonts over fuzzed programs: the first byte chooses how the font
// dictionary reads its codes (no Encoding, WinAnsiEncoding, MacRomanEncoding, Differences
// without a base encoding, a symbolic font; each with or without a ToUnicode map), the rest is
// the FontFile2 program. Every code is asked for its glyph, width, Unicode value and outline.
// The program is also made into new simple and composite font dictionaries, which must read
// back. Malformed programs may raise the toolkit's errors, nothing else.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "Common/Exception.h"
#include "Filters/ExtBufInputFilter.h"
#include "FontFuzzUtil.h"
#include "PDF/Font.h"
#include "PDF/Font/FontImpl.h"
#include "PDF/Font/TrueTypeFont.h"
#include "PDF/Font/Type0Font.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"

namespace {

using namespace mvn;

// 1 catalog, 2 font, 3 descriptor, 4 program, 5 ToUnicode.
std::string MakeFile(int variant, const std::uint8_t* program, std::size_t size)
{
    static const char* const kEncodings[] = {
        "", "/Encoding /WinAnsiEncoding", "/Encoding /MacRomanEncoding",
        "/Encoding << /Differences [32 /space /A /uni0042 65 /Euro /adieresis /f_i] >>", ""};
    const int encoding = variant % 5;
    const bool to_unicode = variant / 5 % 2 != 0;
    const int flags = encoding == 4 ? 4 : 32;
    const std::string cmap =
        "begincmap 1 begincodespacerange <00> <FF> endcodespacerange 2 beginbfchar <41> <0058> "
        "<42> <D83DDE00> endbfchar endcmap";
    std::vector<std::string> objects = {
        "<< /Type /Catalog >>",
        std::string("<< /Type /Font /Subtype /TrueType /BaseFont /ABCDEF+Font /FirstChar 30 "
                    "/LastChar 70 /Widths [500 600] /FontDescriptor 3 0 R ") +
            kEncodings[encoding] + (to_unicode ? " /ToUnicode 5 0 R" : "") + " >>",
        "<< /Type /FontDescriptor /FontName /ABCDEF+Font /Flags " + std::to_string(flags) +
            " /FontFile2 4 0 R >>",
        "<< /Length1 " + std::to_string(size) + " /Length " + std::to_string(size) +
            " >>\nstream\n" + std::string(reinterpret_cast<const char*>(program), size) +
            "\nendstream",
        "<< /Length " + std::to_string(cmap.size()) + " >>\nstream\n" + cmap + "\nendstream"};
    return fuzz::WritePdf(objects);
}

void Exercise(const PDF::Font& font)
{
    PDF::FontImpl* impl = font.GetImpl();
    std::uint16_t units[8];
    int count = 0;
    std::vector<std::uint8_t> ops;
    std::vector<double> points;
    for (std::uint32_t code = 0; code < 257; ++code) {
        std::uint32_t glyph = 0;
        impl->GetGlyphIndex(code, glyph);
        font.MapToUnicode(code, units, 8, count);
        font.GetWidth(code);
        font.GetGlyphPath(code, ops, points, code & 1, nullptr, false);
        impl->GetFontProgramAdvance(code);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1) return 0;
    const std::string file = MakeFile(data[0] % 10, data + 1, size - 1);
    try {
        SDF::SDFDoc doc(new Filters::ExtBufInputFilter(
            reinterpret_cast<const std::uint8_t*>(file.data()), file.size()));
        PDF::Font font(doc.GetObj(2));
        Exercise(font);
    } catch (const Common::Exception&) {
    }
    // The same program made into new font dictionaries (the composite one only now and then:
    // it walks every BMP value).
    SDF::SDFDoc doc;
    try {
        PDF::Font simple =
            PDF::Font::Adopt(PDF::Fnt::TrueTypeFont::Create(doc, data + 1, size - 1));
        Exercise(simple);
    } catch (const Common::Exception&) {
    }
    if (data[0] % 16 == 0) {
        try {
            PDF::Font composite = PDF::Font::Adopt(
                PDF::Fnt::Type0Font::CreateCIDTrueTypeFont(doc, data + 1, size - 1));
            std::uint16_t units[2];
            int count = 0;
            for (std::uint32_t c = 0; c < 0x10000; c += 97) {
                composite.GetWidth(composite.MapToCID(c));
                composite.MapToUnicode(c, units, 2, count);
            }
        } catch (const Common::Exception&) {
        }
    }
    return 0;
}
