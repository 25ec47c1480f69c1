// Every font of the shared corpus is made and asked every question: names, metrics, widths,
// Unicode values and CIDs of its codes, and the outline of every code of a simple font and of
// every glyph of a composite font's program. Each file runs in a child process with a time
// limit, so that a crash, a hang or (under the leak checker) a leak names the file.
//
// Fonts are found among the document's indirect objects (font dictionaries that are direct
// objects of a resource dictionary are not visited). The files are split into four groups run
// as four tests, so that the test program's shards share them.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Common/Exception.h"
#include "CorpusRunner.h"
#include "PDF/Font.h"
#include "PDF/Font/Base14.h"
#include "PDF/Font/CharCodeIterator.h"
#include "PDF/Font/FontImpl.h"
#include "PDF/PDFDoc.h"
#include "PDF/Quintrel.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"
#include "Support/CorpusFiles.h"

using namespace mvn;
namespace fs = std::filesystem;

namespace {

constexpr unsigned kFileSeconds = 120;
constexpr int kGroups = 4;
// Fonts asked per file and glyphs drawn per font at most (time under the sanitizers).
constexpr std::uint32_t kMaxFonts = 200;
constexpr std::uint32_t kMaxGlyphs = 4000;

using test::CorpusFile;

std::vector<CorpusFile> Files() { return test::CorpusFiles(); }

bool IsFontDict(SDF::Obj* obj)
{
    if (obj == nullptr || !obj->IsDict()) return false;
    SDF::Obj* type = obj->FindObj("Type");
    SDF::Obj* subtype = obj->FindObj("Subtype");
    if (type == nullptr || !type->IsName() || std::strcmp(type->GetName(), "Font") != 0)
        return false;
    if (subtype == nullptr || !subtype->IsName()) return false;
    // Descendant CID fonts are reached through their Type0 fonts as well, and asked alone.
    return true;
}

// One line per font: "font <num> <type> <state> <outlines drawn> <outlines asked>" where the
// state is "embedded", "substitute <kind>", "none" or "error <message>".
std::string ExerciseFont(std::uint32_t num, SDF::Obj* dict)
{
    char line[512];
    PDF::Font font;
    try {
        font = PDF::Font(dict);
    } catch (const Common::Exception& e) {
        std::snprintf(line, sizeof line, "font %u ? error %s\n", num, e.GetMessage());
        return line;
    }
    const PDF::Font::Type type = font.GetType();
    std::uint32_t drawn = 0;
    std::uint32_t asked = 0;
    std::string failure;
    try {
        PDF::FontImpl* impl = font.GetImpl();
        impl->GetName();
        impl->GetFamilyName();
        impl->IsSubset();
        impl->GetEmbeddedFontName();
        font.GetAscent();
        font.GetDescent();
        font.GetBBox();
        font.GetMatrix();
        if (type != PDF::Font::e_Type3) font.GetUnitsPerEm();
        int count = 0;
        int mask = 0;
        impl->GetCharMapInfo(count, mask);
        std::uint16_t units[16];
        std::vector<std::uint8_t> ops;
        std::vector<double> points;
        const bool composite = type == PDF::Font::e_Type0;
        const bool cid = type == PDF::Font::e_CIDType0 || type == PDF::Font::e_CIDType2;
        if (!cid) {
            font.IsHorizontalMode();
            for (std::uint32_t code = 0; code < 256; ++code) {
                font.MapToUnicode(code, units, 16, count);
                if (composite) {
                    font.MapToCID(code);
                    std::uint8_t bytes[2] = {static_cast<std::uint8_t>(code >> 1),
                                             static_cast<std::uint8_t>(code)};
                    std::uint32_t c = 0;
                    std::uint32_t v = 0;
                    const int used = font.MapToCID(bytes, 2, c, v);
                    if (used < 1 || used > 2) failure = "MapToCID consumed " + std::to_string(used);
                    double vx = 0;
                    double vy = 0;
                    font.GetVerticalAdvance(code, vx, vy);
                }
                font.GetWidth(code);
                if (type == PDF::Font::e_Type3) {
                    font.GetType3GlyphStream(code);
                } else if (!composite) {
                    ++asked;
                    drawn += font.GetGlyphPath(code, ops, points, code & 1, nullptr);
                }
            }
        }
        if (composite || cid) {
            // Every glyph of the program (or, without one, the first CIDs through the
            // substitute).
            const PDF::Font target = composite ? font : PDF::Font();
            std::uint32_t glyphs = 256;
            for (auto it = font.GetCharCodeIterator(); it != font.GetCharCodeIteratorEnd(); ++it)
                glyphs = std::max<std::uint32_t>(glyphs, it.GetGlyphIndex() + 1);
            glyphs = std::min(glyphs, kMaxGlyphs);
            for (std::uint32_t g = 0; g < glyphs; ++g) {
                ++asked;
                drawn += font.GetGlyphPath(g, ops, points, g & 1, nullptr, impl->IsEmbedded());
                impl->GetFontProgramAdvance(g);
                if (target.IsNotNull()) target.GetWidth(g);
            }
        }
        impl->GetMaxWidth();
    } catch (const Common::Exception& e) {
        failure = e.GetMessage();
    }
    std::string state;
    PDF::FontImpl* impl = font.GetImpl();
    if (type == PDF::Font::e_Type3 || impl->IsEmbedded())
        state = "embedded";
    else if (impl->GetSubstKind() != PDF::FontImpl::e_subst_none)
        state = "substitute " + std::to_string(impl->GetSubstKind());
    else
        state = "none";
    if (!failure.empty()) {
        std::replace(failure.begin(), failure.end(), '\n', ' ');
        state += " failed " + failure;
    }
    std::snprintf(line, sizeof line, "font %u %d %s %u %u\n", num, static_cast<int>(type),
                  state.c_str(), drawn, asked);
    return line;
}

std::string WalkFile(const CorpusFile& file)
{
    std::string out;
    try {
        PDF::PDFDoc doc(UString(file.path, UString::e_utf8_bytes));
        if (file.has_password ? !doc.InitStdSecurityHandler(file.password.c_str())
                              : !doc.InitSecurityHandler())
            return "password refused\n";
        SDF::SDFDoc* sdf = doc.GetSDFDoc();
        const std::size_t size = sdf->XRefSize();
        std::uint32_t fonts = 0;
        for (std::uint32_t num = 1; num < size && fonts < kMaxFonts; ++num) {
            SDF::Obj* obj = nullptr;
            try {
                obj = sdf->GetObj(num);
                if (obj == nullptr || !IsFontDict(obj)) continue;
            } catch (const Common::Exception&) {
                continue;
            }
            ++fonts;
            out += ExerciseFont(num, obj);
        }
    } catch (const Common::Exception& e) {
        out += std::string("file error ") + e.GetMessage() + "\n";
    }
    return out;
}

void WalkGroup(int group)
{
    MVN_SKIP_WITHOUT_CORPUS();
    Quintrel::LoadResourceDoc();
    PDF::Fnt::InitBase14Metrics();
    std::vector<CorpusFile> files;
    const std::vector<CorpusFile> all = Files();
    for (std::size_t i = 0; i < all.size(); ++i)
        if (static_cast<int>(i % kGroups) == group) files.push_back(all[i]);
    const auto results = test::RunInChildren(
        files.size(), [&](std::size_t i) { return WalkFile(files[i]); },
        [&](std::size_t i) { return files[i].name; }, kFileSeconds);
    // Fonts that are neither drawn from their program nor from a substitute are listed; fonts
    // other than TrueType simple fonts must not fail a question.
    int font_count = 0;
    // MVN_FONT_CORPUS_VERBOSE=1 lists every font, not only those that are not drawn.
    const bool verbose = std::getenv("MVN_FONT_CORPUS_VERBOSE") != nullptr;
    for (const auto& [index, text] : results) {
        std::istringstream lines(text);
        std::string line;
        while (std::getline(lines, line)) {
            if (line.rfind("font ", 0) != 0) continue;
            ++font_count;
            std::istringstream f(line);
            std::string word, num, type;
            f >> word >> num >> type;
            const bool truetype_simple = type == "1";
            if (!truetype_simple && line.find(" failed ") != std::string::npos)
                ADD_FAILURE() << files[index].name << ": " << line;
            if (verbose || line.find(" error ") != std::string::npos ||
                line.find(" none ") != std::string::npos)
                std::printf("%s: %s\n", files[index].name.c_str(), line.c_str());
        }
    }
    std::printf("group %d: %zu files, %d fonts\n", group, files.size(), font_count);
}

TEST(FontCorpus, Group0) { WalkGroup(0); }
TEST(FontCorpus, Group1) { WalkGroup(1); }
TEST(FontCorpus, Group2) { WalkGroup(2); }
TEST(FontCorpus, Group3) { WalkGroup(3); }

}  // namespace
