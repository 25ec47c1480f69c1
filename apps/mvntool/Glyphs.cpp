// mvntool glyphs FILE PAGE: every glyph the page's text shows (forms entered, annotations not),
// one line each: its Unicode value as a decimal (several joined by "+"; 0 without one), its
// glyph index in the font program (-1 without one, and for Type 3 fonts), and its origin in
// page space with two decimals.

#include <cstdint>
#include <cstdio>
#include <string>

#include "Command.h"
#include "Common/Matrix2D.h"
#include "ContentTools.h"
#include "PDF/CharIterator.h"
#include "PDF/Element.h"
#include "PDF/ElementReaderImpl.h"
#include "PDF/Font.h"
#include "PDF/Font/FontImpl.h"
#include "PDF/GState.h"

namespace mvntool {
namespace {

using namespace mvn;
using PDF::Element;

std::string UnicodeOf(const PDF::Font& font, std::uint32_t code)
{
    std::uint16_t units[10];
    int count = 0;
    if (!font.MapToUnicode(code, units, 10, count) || count <= 0) return "0";
    std::string s;
    for (int i = 0; i < count; ++i) {
        std::uint32_t cp = units[i];
        if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < count && units[i + 1] >= 0xDC00 &&
            units[i + 1] < 0xE000)
            cp = 0x10000 + ((cp - 0xD800) << 10) + (units[++i] - 0xDC00);
        if (!s.empty()) s += "+";
        s += std::to_string(cp);
    }
    return s;
}

long GlyphIndexOf(const PDF::Font& font, std::uint32_t code)
{
    if (font.GetType() == PDF::Font::e_Type3) return -1;
    std::uint32_t key = code;
    if (font.GetType() == PDF::Font::e_Type0) key = font.MapToCID(code);
    std::uint32_t gid = 0;
    if (!font.GetImpl()->GetGlyphIndex(key, gid)) return -1;
    return static_cast<long>(gid);
}

int Run(const Args& args)
{
    const Args pos = Positionals(args, 2);
    auto doc = OpenDocument(pos[0], Option(args, "password"));
    const PDF::Page page = PageOf(*doc, pos[1]);
    PDF::ElementReaderImpl reader;
    WalkElements(reader, page, [](Element& e, int) {
        if (e.GetType() != Element::e_text) return;
        const PDF::Font font = e.GetGState()->GetFont();
        if (font.IsNull()) return;
        // Text space to page space.
        const Common::Matrix2D m = Common::ConcatPDF(e.GetTextMatrix(), e.GetCTM());
        for (PDF::CharIterator it = e.GetCharIterator(), end = e.GetCharIteratorEnd(); it != end;
             ++it) {
            double x = it->x, y = it->y;
            m.Mult(x, y);
            std::printf("%s %ld %.2f %.2f\n", UnicodeOf(font, it->char_code).c_str(),
                        GlyphIndexOf(font, it->char_code), x, y);
        }
    });
    return 0;
}

const Command command("glyphs", "FILE PAGE [--password P]",
                      "  --password P   the document's password\n"
                      "Prints one line per glyph of the page's text: Unicode (decimal), glyph\n"
                      "index, and the origin x y in page space.\n",
                      Run, "--password=");

}  // namespace
}  // namespace mvntool
