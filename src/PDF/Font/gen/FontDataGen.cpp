// Build tool: the data of the font layer, made from files of Debian packages.
//
//   mvn_font_data_gen tables <glyphlist.txt> <zapfdingbats.txt> <AFM folder> <output .cpp>
//   mvn_font_data_gen resdoc <AFM folder> <Type 1 folder> <CMap folder> <output .pdf>
//                            <output .cpp>
//
// "tables" writes the Adobe Glyph List (sorted by name in byte order), the ITC Zapf Dingbats
// glyph list, the replacement table of the Adobe corporate-use range (derived from the glyph
// list's suffixed names) and the glyph widths of the Core 14 font metrics.
//
// "resdoc" writes the built-in resource document: a PDF file whose trailer holds "Root" (an
// empty catalog), "F", the dictionaries of the standard 14 fonts over URW's metric-compatible
// Type 1 programs, and "C", every predefined CMap by name; and a C++ source that embeds the file
// with the assembler's .incbin (a multi-megabyte array would compile slowly). The source carries a
// checksum of the file, so that a compiler cache never serves an object built over other bytes.

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The standard fonts in standard-index order, with the URW program of each.
struct StandardFont {
    const char* name;
    const char* program;
};
const StandardFont k_standard_fonts[14] = {
    {"Times-Roman", "NimbusRoman-Regular"},
    {"Times-Bold", "NimbusRoman-Bold"},
    {"Times-Italic", "NimbusRoman-Italic"},
    {"Times-BoldItalic", "NimbusRoman-BoldItalic"},
    {"Helvetica", "NimbusSans-Regular"},
    {"Helvetica-Bold", "NimbusSans-Bold"},
    {"Helvetica-Oblique", "NimbusSans-Italic"},
    {"Helvetica-BoldOblique", "NimbusSans-BoldItalic"},
    {"Courier", "NimbusMonoPS-Regular"},
    {"Courier-Bold", "NimbusMonoPS-Bold"},
    {"Courier-Oblique", "NimbusMonoPS-Italic"},
    {"Courier-BoldOblique", "NimbusMonoPS-BoldItalic"},
    {"Symbol", "StandardSymbolsPS"},
    {"ZapfDingbats", "D050000L"},
};

[[noreturn]] void Fail(const std::string& what)
{
    std::fprintf(stderr, "mvn_font_data_gen: %s\n", what.c_str());
    std::exit(1);
}

std::vector<unsigned char> ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) Fail("cannot read " + path.string());
    return std::vector<unsigned char>((std::istreambuf_iterator<char>(in)),
                                      std::istreambuf_iterator<char>());
}

std::vector<std::string> ReadLines(const fs::path& path)
{
    std::ifstream in(path);
    if (!in) Fail("cannot read " + path.string());
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// --- Glyph lists ---------------------------------------------------------------------------

// name -> Unicode values, from a file of "name;XXXX[ XXXX...]" lines.
std::map<std::string, std::vector<unsigned>> ReadGlyphList(const fs::path& path)
{
    std::map<std::string, std::vector<unsigned>> list;
    for (const std::string& line : ReadLines(path)) {
        if (line.empty() || line[0] == '#') continue;
        const std::size_t semi = line.find(';');
        if (semi == std::string::npos) Fail("bad glyph list line: " + line);
        std::vector<unsigned> values;
        std::istringstream hex(line.substr(semi + 1));
        std::string unit;
        while (hex >> unit) values.push_back(static_cast<unsigned>(std::stoul(unit, nullptr, 16)));
        if (values.empty()) Fail("bad glyph list line: " + line);
        list[line.substr(0, semi)] = values;
    }
    return list;
}

bool IsCorporateUse(unsigned u) { return u >= 0xF634 && u <= 0xF8EA; }

// The replacement of each corporate-use value of the glyph list: the standard character its
// name stands for. "Xsmall" (small capitals) stands for the lower-case x, "Xoldstyle",
// "Xsuperior", "Xinferior", "Xsans" and "Xserif" for X, and a capitalised accent name such as
// "Acute" for the accent.
std::map<unsigned, unsigned> CorporateUseTable(
    const std::map<std::string, std::vector<unsigned>>& agl)
{
    static const char* const suffixes[] = {"small",    "oldstyle", "superior",
                                           "inferior", "sans",     "serif"};
    auto standard_value = [&](std::string name, unsigned& value) {
        // "registersans" and "registerserif" stand for "registered".
        if (name == "register") name = "registered";
        auto it = agl.find(name);
        if (it == agl.end() || IsCorporateUse(it->second[0])) return false;
        value = it->second[0];
        return true;
    };
    std::map<unsigned, unsigned> table;
    for (const auto& [name, values] : agl) {
        if (!IsCorporateUse(values[0])) continue;
        unsigned value = 0;
        bool found = false;
        for (const char* suffix : suffixes) {
            const std::size_t n = std::strlen(suffix);
            if (name.size() <= n || name.compare(name.size() - n, n, suffix) != 0) continue;
            std::string base = name.substr(0, name.size() - n);
            if (std::strcmp(suffix, "small") == 0)
                for (char& c : base)
                    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            found = standard_value(base, value);
            break;
        }
        if (!found && std::isupper(static_cast<unsigned char>(name[0]))) {
            std::string lower = name;
            lower[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(lower[0])));
            found = standard_value(lower, value);
        }
        if (found) table.emplace(values[0], value);
    }
    return table;
}

// --- AFM files -----------------------------------------------------------------------------

struct AfmChar {
    int code;
    int width;
    std::string name;
};

std::vector<AfmChar> ReadAfm(const fs::path& path)
{
    std::vector<AfmChar> chars;
    for (const std::string& line : ReadLines(path)) {
        if (line.rfind("C ", 0) != 0) continue;
        AfmChar c{-1, 0, ""};
        std::istringstream fields(line);
        std::string item;
        while (std::getline(fields, item, ';')) {
            std::istringstream words(item);
            std::string key;
            words >> key;
            if (key == "C")
                words >> c.code;
            else if (key == "WX")
                words >> c.width;
            else if (key == "N")
                words >> c.name;
        }
        if (c.name.empty()) Fail("bad AFM line in " + path.string() + ": " + line);
        chars.push_back(c);
    }
    if (chars.empty()) Fail("no characters in " + path.string());
    return chars;
}

std::string Identifier(const std::string& font)
{
    std::string id;
    for (char c : font) id += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return id;
}

int WriteTables(const fs::path& glyphlist, const fs::path& zapf, const fs::path& afm_dir,
                const fs::path& out_path)
{
    const auto agl = ReadGlyphList(glyphlist);
    auto zapf_list = ReadGlyphList(zapf);
    zapf_list.erase("space");
    const auto corporate = CorporateUseTable(agl);

    std::FILE* f = std::fopen(out_path.string().c_str(), "w");
    if (f == nullptr) Fail("cannot write " + out_path.string());
    std::fprintf(f,
                 "// Generated by mvn_font_data_gen from the Adobe Glyph List, the ITC Zapf "
                 "Dingbats glyph list\n// and the Adobe Core 14 font metrics. Do not edit.\n\n"
                 "#include \"PDF/Font/FontTables.h\"\n\nnamespace mvn::PDF::Fnt::data {\n\n");
    // std::map orders its keys by byte, as the binary searches of the toolkit expect.
    std::fprintf(f, "const GlyphListEntry k_glyph_list[] = {\n");
    for (const auto& [name, values] : agl)
        std::fprintf(f, "    {\"%s\", 0x%04X},\n", name.c_str(), values[0]);
    std::fprintf(f, "};\nconst std::size_t k_glyph_list_size = %zu;\n\n", agl.size());
    std::fprintf(f, "const GlyphListEntry k_zapf_list[] = {\n");
    for (const auto& [name, values] : zapf_list)
        std::fprintf(f, "    {\"%s\", 0x%04X},\n", name.c_str(), values[0]);
    std::fprintf(f, "};\nconst std::size_t k_zapf_list_size = %zu;\n\n", zapf_list.size());
    std::fprintf(f, "const CorporateUseEntry k_corporate_use[] = {\n");
    for (const auto& [from, to] : corporate) std::fprintf(f, "    {0x%04X, 0x%04X},\n", from, to);
    std::fprintf(f, "};\nconst std::size_t k_corporate_use_size = %zu;\n\n", corporate.size());

    for (const StandardFont& font : k_standard_fonts) {
        const auto chars = ReadAfm(afm_dir / (std::string(font.name) + ".afm"));
        std::fprintf(f, "static const WidthEntry k_widths_%s[] = {\n",
                     Identifier(font.name).c_str());
        for (const AfmChar& c : chars)
            std::fprintf(f, "    {\"%s\", %d, %d},\n", c.name.c_str(), c.width, c.code);
        std::fprintf(f, "};\n");
    }
    std::fprintf(f, "\nconst WidthList k_base14_widths[14] = {\n");
    for (const StandardFont& font : k_standard_fonts) {
        const std::string id = Identifier(font.name);
        std::fprintf(f, "    {k_widths_%s, sizeof(k_widths_%s) / sizeof(k_widths_%s[0])},\n",
                     id.c_str(), id.c_str(), id.c_str());
    }
    std::fprintf(f, "};\n\n}  // namespace mvn::PDF::Fnt::data\n");
    std::fclose(f);
    return 0;
}

// --- The resource document -----------------------------------------------------------------

std::vector<unsigned char> Deflate(const std::vector<unsigned char>& in)
{
    uLongf size = compressBound(static_cast<uLong>(in.size()));
    std::vector<unsigned char> out(size);
    if (compress2(out.data(), &size, in.data(), static_cast<uLong>(in.size()), 9) != Z_OK)
        Fail("deflate failed");
    out.resize(size);
    return out;
}

// A PFB file as its three segments (clear text, binary, trailer).
struct Pfb {
    std::vector<unsigned char> bytes;
    std::size_t length[3] = {0, 0, 0};
};

Pfb ReadPfb(const fs::path& path)
{
    const std::vector<unsigned char> file = ReadFile(path);
    Pfb pfb;
    std::size_t pos = 0;
    int segment = 0;
    while (pos + 2 <= file.size() && file[pos] == 0x80 && file[pos + 1] != 3) {
        const int type = file[pos + 1];
        if (pos + 6 > file.size()) Fail("truncated PFB " + path.string());
        const std::size_t n = file[pos + 2] | (file[pos + 3] << 8) | (file[pos + 4] << 16) |
                              (static_cast<std::size_t>(file[pos + 5]) << 24);
        pos += 6;
        if (pos + n > file.size()) Fail("truncated PFB " + path.string());
        // Segments: ASCII (1) then binary (2) then ASCII (1); consecutive ones of a kind join.
        const int index = type == 2 ? 1 : (segment == 0 ? 0 : 2);
        if (type == 2) segment = 1;
        pfb.bytes.insert(pfb.bytes.end(), file.begin() + static_cast<std::ptrdiff_t>(pos),
                         file.begin() + static_cast<std::ptrdiff_t>(pos + n));
        pfb.length[index] += n;
        pos += n;
    }
    if (pfb.length[1] == 0) Fail("no binary segment in " + path.string());
    return pfb;
}

class PdfWriter {
public:
    // Adds an object and returns its number.
    int Add(const std::string& body)
    {
        m_objects.push_back(body);
        return static_cast<int>(m_objects.size());
    }
    // Adds a stream, deflated unless `deflated` is false.
    int AddStream(const std::string& dict_entries, const std::vector<unsigned char>& data,
                  bool deflated = true)
    {
        const std::vector<unsigned char> packed = deflated ? Deflate(data) : data;
        std::string body = "<< " + dict_entries + (deflated ? " /Filter /FlateDecode" : "") +
                           " /Length " + std::to_string(packed.size()) + " >>\nstream\n";
        body.append(packed.begin(), packed.end());
        body += "\nendstream";
        return Add(body);
    }
    void Write(const fs::path& path, const std::string& trailer_entries)
    {
        std::string out = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
        std::vector<std::size_t> offsets;
        for (std::size_t i = 0; i < m_objects.size(); ++i) {
            offsets.push_back(out.size());
            out += std::to_string(i + 1) + " 0 obj\n" + m_objects[i] + "\nendobj\n";
        }
        const std::size_t xref = out.size();
        out += "xref\n0 " + std::to_string(m_objects.size() + 1) + "\n0000000000 65535 f\r\n";
        char entry[32];
        for (std::size_t offset : offsets) {
            std::snprintf(entry, sizeof(entry), "%010zu 00000 n\r\n", offset);
            out += entry;
        }
        out += "trailer\n<< /Size " + std::to_string(m_objects.size() + 1) + " " + trailer_entries +
               " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
        std::ofstream file(path, std::ios::binary);
        file.write(out.data(), static_cast<std::streamsize>(out.size()));
        if (!file) Fail("cannot write " + path.string());
    }

private:
    std::vector<std::string> m_objects;
};

// A PDF name token for a CMap file name (names with other characters than these are escaped).
std::string NameToken(const std::string& name)
{
    std::string token = "/";
    for (unsigned char c : name) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '+') {
            token += static_cast<char>(c);
        } else {
            char hex[4];
            std::snprintf(hex, sizeof(hex), "#%02X", c);
            token += hex;
        }
    }
    return token;
}

std::string FontBBoxOf(const fs::path& afm)
{
    for (const std::string& line : ReadLines(afm))
        if (line.rfind("FontBBox ", 0) == 0) return "[" + line.substr(9) + "]";
    Fail("no FontBBox in " + afm.string());
}

int WriteResourceDoc(const fs::path& afm_dir, const fs::path& type1_dir, const fs::path& cmap_dir,
                     const fs::path& pdf_path, const fs::path& cpp_path)
{
    PdfWriter pdf;
    std::string fonts = "<< ";
    for (const StandardFont& font : k_standard_fonts) {
        const fs::path afm = afm_dir / (std::string(font.name) + ".afm");
        const auto chars = ReadAfm(afm);
        const Pfb pfb = ReadPfb(type1_dir / (std::string(font.program) + ".pfb"));
        // Stored as they are: a page in a standard font then reads its program (100 KB or more)
        // straight from the program's image instead of inflating it in every process.
        const int program = pdf.AddStream("/Length1 " + std::to_string(pfb.length[0]) +
                                              " /Length2 " + std::to_string(pfb.length[1]) +
                                              " /Length3 " + std::to_string(pfb.length[2]),
                                          pfb.bytes, false);
        const bool symbolic =
            std::strcmp(font.name, "Symbol") == 0 || std::strcmp(font.name, "ZapfDingbats") == 0;
        const int descriptor =
            pdf.Add("<< /Type /FontDescriptor /FontName /" + std::string(font.name) + " /Flags " +
                    (symbolic ? "4" : "32") + " /FontBBox " + FontBBoxOf(afm) +
                    " /ItalicAngle 0 /Ascent 0 /Descent 0 /StemV 0 /FontFile " +
                    std::to_string(program) + " 0 R >>");
        // Widths by the fonts' own codes (their built-in encodings).
        int widths[256] = {};
        for (const AfmChar& c : chars)
            if (c.code >= 0 && c.code < 256) widths[c.code] = c.width;
        std::string width_array = "[";
        for (int i = 0; i < 256; ++i) width_array += (i ? " " : "") + std::to_string(widths[i]);
        width_array += "]";
        const int dict =
            pdf.Add("<< /Type /Font /Subtype /Type1 /BaseFont /" + std::string(font.name) +
                    " /FirstChar 0 /LastChar 255 /Widths " + width_array + " /FontDescriptor " +
                    std::to_string(descriptor) + " 0 R >>");
        fonts += "/" + std::string(font.name) + " " + std::to_string(dict) + " 0 R ";
    }
    fonts += ">>";

    // Every file of the CMap tree, keyed by its file name; sorted for a stable output.
    std::map<std::string, fs::path> cmap_files;
    for (const auto& entry : fs::recursive_directory_iterator(cmap_dir))
        if (entry.is_regular_file())
            cmap_files.emplace(entry.path().filename().string(), entry.path());
    if (cmap_files.empty()) Fail("no CMaps in " + cmap_dir.string());
    std::string cmaps = "<< ";
    for (const auto& [name, path] : cmap_files) {
        const int stream = pdf.AddStream("", ReadFile(path));
        cmaps += NameToken(name) + " " + std::to_string(stream) + " 0 R ";
    }
    cmaps += ">>";
    // A catalog without pages, so that the file opens from its cross-reference table: a file
    // without one is taken as damaged and rebuilt from a scan of all of its bytes on every start.
    const int catalog = pdf.Add("<< /Type /Catalog >>");
    pdf.Write(pdf_path, "/Root " + std::to_string(catalog) + " 0 R /F " + fonts + " /C " + cmaps);

    const std::vector<unsigned char> written = ReadFile(pdf_path);
    const uLong crc = crc32(0L, written.data(), static_cast<uInt>(written.size()));
    std::FILE* f = std::fopen(cpp_path.string().c_str(), "w");
    if (f == nullptr) Fail("cannot write " + cpp_path.string());
    std::fprintf(f,
                 "// Generated by mvn_font_data_gen: the built-in resource document, embedded "
                 "from\n// %s (%zu bytes, CRC-32 %08lX). Do not edit.\n\n"
                 "#include <cstddef>\n\n"
                 "asm(\".section .rodata\\n\"\n"
                 "    \".balign 16\\n\"\n"
                 "    \".globl mvn_resource_doc_data\\n\"\n"
                 "    \"mvn_resource_doc_data:\\n\"\n"
                 "    \".incbin \\\"%s\\\"\\n\"\n"
                 "    \".previous\\n\");\n\n"
                 "extern \"C\" const unsigned char mvn_resource_doc_data[];\n\n"
                 "namespace mvn::resource_doc {\n"
                 "const unsigned char* Data() { return mvn_resource_doc_data; }\n"
                 "std::size_t Size() { return %zu; }\n"
                 "}  // namespace mvn::resource_doc\n",
                 pdf_path.filename().string().c_str(), written.size(),
                 static_cast<unsigned long>(crc), pdf_path.string().c_str(), written.size());
    std::fclose(f);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 6 && std::strcmp(argv[1], "tables") == 0)
        return WriteTables(argv[2], argv[3], argv[4], argv[5]);
    if (argc == 7 && std::strcmp(argv[1], "resdoc") == 0)
        return WriteResourceDoc(argv[2], argv[3], argv[4], argv[5], argv[6]);
    std::fprintf(stderr,
                 "usage: %s tables <glyphlist.txt> <zapfdingbats.txt> <AFM folder> <out.cpp>\n"
                 "       %s resdoc <AFM folder> <Type 1 folder> <CMap folder> <out.pdf> "
                 "<out.cpp>\n",
                 argv[0], argv[0]);
    return 2;
}
