#include "PDF/Font/StdFontSingleton.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>

#include "Common/Exception.h"
#include "PDF/Font/Type1Font.h"
#include "PDF/Quintrel.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"

namespace mvn::PDF::Fnt {

namespace {

// The fonts, made and deleted under the toolkit mutex; the flag is read without it.
std::unique_ptr<Type1Font> g_fonts[14];
std::atomic<bool> g_created{false};

}  // namespace

Type1Font* StdFontSingleton::GetFont(int index)
{
    if (index < 0 || index >= 14) return nullptr;
    if (!g_created.load(std::memory_order_acquire)) {
        std::lock_guard<std::recursive_mutex> lock(Quintrel::GetMutex());
        if (!g_created.load(std::memory_order_relaxed)) Init();
    }
    return g_fonts[index].get();
}

void StdFontSingleton::Init()
{
    std::lock_guard<std::recursive_mutex> lock(Quintrel::GetMutex());
    SDF::SDFDoc* doc = Quintrel::GetResourceDoc();
    MVN_ASSERT(doc, "mvn::PDF::Fnt::StdFontSingleton::Init", "Quintrel is not initialized");
    SDF::Obj* fonts = doc->GetTrailer()->Get("F").Value();
    static const struct {
        const char* name;
        int index;
    } order[14] = {{"ZapfDingbats", 13},     {"Courier", 8},
                   {"Courier-Bold", 9},      {"Courier-BoldOblique", 11},
                   {"Courier-Oblique", 10},  {"Helvetica", 4},
                   {"Helvetica-Bold", 5},    {"Helvetica-BoldOblique", 7},
                   {"Helvetica-Oblique", 6}, {"Symbol", 12},
                   {"Times-Bold", 1},        {"Times-BoldItalic", 3},
                   {"Times-Italic", 2},      {"Times-Roman", 0}};
    std::unique_ptr<Type1Font> made[14];
    for (const auto& entry : order)
        made[entry.index] = std::make_unique<Type1Font>(fonts->Get(entry.name).Value());
    for (int i = 0; i < 14; ++i) g_fonts[i] = std::move(made[i]);
    g_created.store(true, std::memory_order_release);
}

std::uint16_t StdFontSingleton::GetUnitsPerEm(int index)
{
    std::lock_guard<std::recursive_mutex> lock(Quintrel::GetMutex());
    Type1Font* font = nullptr;
    try {
        font = GetFont(index);
    } catch (const Common::Exception&) {
        font = nullptr;
    }
    return font != nullptr ? font->GetUnitsPerEm() : 1000;
}

bool StdFontSingleton::GetGlyphPath(int index, const char* glyph_name,
                                    std::vector<std::uint8_t>& ops, std::vector<double>& points,
                                    bool conics_to_cubics, const Common::Matrix2D* matrix)
{
    ops.clear();
    points.clear();
    Type1Font* font = GetFont(index);
    if (font == nullptr) return false;
    if (glyph_name == nullptr || std::strcmp(glyph_name, "space") == 0) return true;
    std::lock_guard<std::recursive_mutex> lock(Quintrel::GetMutex());
    return font->GetGlyphPath(glyph_name, ops, points, conics_to_cubics, matrix);
}

void StdFontSingleton::Release()
{
    std::lock_guard<std::recursive_mutex> lock(Quintrel::GetMutex());
    g_created.store(false, std::memory_order_release);
    for (auto& font : g_fonts) font.reset();
}

}  // namespace mvn::PDF::Fnt
