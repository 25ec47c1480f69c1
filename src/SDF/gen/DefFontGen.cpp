// mvn_def_font_gen: writes the built-in font document of mvn::SDF::SDFDoc::CreateDefFont as a
// zlib-compressed PDF embedded in a C++ source.
//
//   mvn_def_font_gen <font.ttf> <output .cpp>
//
// The document's trailer maps "ArialUni" to a composite font (Type0, Identity-H) named
// ArialUnicodeMS whose CIDs are Unicode values: one CIDFontType2 descendant with the widths of
// the given TrueType font over every Basic Multilingual Plane character it maps, a ToUnicode
// map from each such CID to itself, and a font descriptor of fixed metrics. No font program is
// embedded; the font substitution draws the font from the same TrueType file.

#include <ft2build.h>
#include FT_FREETYPE_H
#include <zlib.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

// The Unicode value -> width (1000 units per em) of every BMP character the font maps.
bool ReadWidths(const char* path, std::map<unsigned, int>& widths)
{
    FT_Library lib = nullptr;
    if (FT_Init_FreeType(&lib) != 0) {
        return false;
    }
    FT_Face face = nullptr;
    if (FT_New_Face(lib, path, 0, &face) != 0 ||
        FT_Select_Charmap(face, FT_ENCODING_UNICODE) != 0) {
        FT_Done_FreeType(lib);
        return false;
    }
    const double scale = 1000.0 / face->units_per_EM;
    FT_UInt gid = 0;
    for (FT_ULong c = FT_Get_First_Char(face, &gid); gid != 0;
         c = FT_Get_Next_Char(face, c, &gid)) {
        if (c > 0xFFFF) {
            break;
        }
        if (FT_Load_Glyph(face, gid, FT_LOAD_NO_SCALE) != 0) {
            continue;
        }
        widths[static_cast<unsigned>(c)] =
            static_cast<int>(std::lround(face->glyph->metrics.horiAdvance * scale));
    }
    FT_Done_Face(face);
    FT_Done_FreeType(lib);
    return !widths.empty();
}

// The W array: runs of consecutive CIDs "first [w w ...]"; widths equal to DW are left out.
std::string WidthArray(const std::map<unsigned, int>& widths)
{
    std::string out = "[";
    unsigned next = 0;
    bool open = false;
    int in_line = 0;
    for (const auto& [cid, w] : widths) {
        if (w == 1000) {
            if (open) {
                out += "]\n";
                open = false;
            }
            continue;
        }
        if (!open || cid != next) {
            if (open) {
                out += "]\n";
            }
            out += std::to_string(cid) + " [";
            open = true;
            in_line = 0;
        } else {
            out += ++in_line % 16 == 0 ? "\n" : " ";
        }
        out += std::to_string(w);
        next = cid + 1;
    }
    if (open) {
        out += "]";
    }
    return out + "]";
}

std::string Hex4(unsigned v)
{
    char buf[8];
    std::snprintf(buf, sizeof buf, "%04X", v);
    return buf;
}

// A ToUnicode CMap mapping every CID to itself: ranges of consecutive codes that share their
// high byte, at most 100 per block.
std::string ToUnicode(const std::map<unsigned, int>& widths)
{
    std::vector<std::pair<unsigned, unsigned>> ranges;
    for (const auto& [cid, w] : widths) {
        if (!ranges.empty() && ranges.back().second + 1 == cid && (cid & 0xFF) != 0) {
            ranges.back().second = cid;
        } else {
            ranges.push_back({cid, cid});
        }
    }
    std::string out =
        "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
        "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
        "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
        "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
    for (std::size_t i = 0; i < ranges.size(); i += 100) {
        const std::size_t n = std::min<std::size_t>(100, ranges.size() - i);
        out += std::to_string(n) + " beginbfrange\n";
        for (std::size_t k = i; k < i + n; ++k) {
            out += "<" + Hex4(ranges[k].first) + "> <" + Hex4(ranges[k].second) + "> <" +
                   Hex4(ranges[k].first) + ">\n";
        }
        out += "endbfrange\n";
    }
    out += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
    return out;
}

std::string Document(const std::map<unsigned, int>& widths)
{
    const std::string cmap = ToUnicode(widths);
    const std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [] /Count 0 >>",
        "<< /Type /Font /Subtype /Type0 /BaseFont /ArialUnicodeMS /Encoding /Identity-H\n"
        "/DescendantFonts [4 0 R] /ToUnicode 6 0 R >>",
        "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /ArialUnicodeMS\n"
        "/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >>\n"
        "/FontDescriptor 5 0 R /DW 1000\n/W " +
            WidthArray(widths) + " >>",
        "<< /Type /FontDescriptor /FontName /ArialUnicodeMS /Flags 4\n"
        "/FontBBox [-1011 -329 2260 1078] /ItalicAngle 0 /Ascent 1068 /Descent -270\n"
        "/CapHeight 716 /StemV 89 /MaxWidth 2259 >>",
        "<< /Length " + std::to_string(cmap.size()) + " >>\nstream\n" + cmap + "\nendstream",
    };
    std::string pdf = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const std::size_t xref = pdf.size();
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f\r\n";
    for (std::size_t off : offsets) {
        char line[32];
        std::snprintf(line, sizeof line, "%010zu 00000 n\r\n", off);
        pdf += line;
    }
    pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) +
           " /Root 1 0 R /ArialUni 3 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

bool WriteSource(const std::string& pdf, const char* out_path)
{
    uLongf size = compressBound(static_cast<uLong>(pdf.size()));
    std::vector<unsigned char> z(size);
    if (compress2(z.data(), &size, reinterpret_cast<const Bytef*>(pdf.data()),
                  static_cast<uLong>(pdf.size()), Z_BEST_COMPRESSION) != Z_OK) {
        return false;
    }
    std::FILE* out = std::fopen(out_path, "wb");
    if (!out) {
        return false;
    }
    std::fprintf(out,
                 "// Generated by mvn_def_font_gen: the built-in font document (%zu bytes),\n"
                 "// zlib-compressed.\n#include <cstddef>\n\nnamespace mvn::def_font_doc {\n"
                 "namespace {\nconst unsigned char kData[] = {",
                 pdf.size());
    for (uLongf i = 0; i < size; ++i) {
        std::fprintf(out, "%s%u,", i % 20 == 0 ? "\n" : "", z[i]);
    }
    std::fprintf(out,
                 "\n};\n}  // namespace\n\nconst unsigned char* Data() { return kData; }\n"
                 "std::size_t Size() { return sizeof kData; }\n\n}  // namespace "
                 "mvn::def_font_doc\n");
    return std::fclose(out) == 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <font.ttf> <output.cpp>\n", argv[0]);
        return 2;
    }
    std::map<unsigned, int> widths;
    if (!ReadWidths(argv[1], widths)) {
        std::fprintf(stderr, "%s: cannot read the widths of %s\n", argv[0], argv[1]);
        return 1;
    }
    if (!WriteSource(Document(widths), argv[2])) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[2]);
        return 1;
    }
    return 0;
}
