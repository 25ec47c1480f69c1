/*
 * Keeps one shared Type 1 font per standard index and makes it on demand from the resource
 * document. An atomic flag per font tells whether its pointer is ready: once it is set GetFont
 * returns without locking, otherwise it takes the toolkit mutex and has Make build the font.
 * Release deletes the fonts, so no pointer from GetFont may be used after it.
 */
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

// The fonts, each made on its first use (a page drawn in Helvetica parses no other program) and
// deleted under the toolkit mutex; the flags are read without it.
std::unique_ptr<Type1Font> g_fonts[14];
// Set after the pointer of the same index is stored and cleared before it is deleted.
std::atomic<bool> g_made[14] = {};

// The fonts' names in the resource document, by standard index.
constexpr const char* kNames[14] = {
    "Times-Roman", "Times-Bold",     "Times-Italic",      "Times-BoldItalic",
    "Helvetica",   "Helvetica-Bold", "Helvetica-Oblique", "Helvetica-BoldOblique",
    "Courier",     "Courier-Bold",   "Courier-Oblique",   "Courier-BoldOblique",
    "Symbol",      "ZapfDingbats"};

// Makes the font of `index` unless it exists; under the toolkit mutex.
void Make(int index)
{
    // Tested again because two threads may both have found the flag clear; the later one must not
    // replace a font already handed out. Relaxed order is enough, as the flag changes only under
    // the mutex.
    if (g_made[index].load(std::memory_order_relaxed)) return;
    SDF::SDFDoc* doc = Quintrel::GetResourceDoc();
    MVN_ASSERT(doc, "mvn::PDF::Fnt::StdFontSingleton::Init", "Quintrel is not initialized");
    SDF::Obj* fonts = doc->GetTrailer()->Get("F").Value();
    g_fonts[index] = std::make_unique<Type1Font>(fonts->Get(kNames[index]).Value());
    // Pairs with the acquire load in GetFont: a thread that sees the flag also sees the finished
    // font. If making the font throws, the flag stays clear and the next call tries again.
    g_made[index].store(true, std::memory_order_release);
}

}  // namespace

Type1Font* StdFontSingleton::GetFont(int index)
{
    if (index < 0 || index >= 14) return nullptr;
    if (!g_made[index].load(std::memory_order_acquire)) {
        // The mutex is recursive, which GetUnitsPerEm needs: it calls this function with the mutex
        // already held.
        std::lock_guard<std::recursive_mutex> lock(Quintrel::GetMutex());
        Make(index);
    }
    return g_fonts[index].get();
}

void StdFontSingleton::Init()
{
    std::lock_guard<std::recursive_mutex> lock(Quintrel::GetMutex());
    // Holds each index from 0 to 13 once.
    static const int order[14] = {13, 8, 9, 11, 10, 4, 5, 7, 6, 12, 1, 3, 2, 0};
    for (int index : order) Make(index);
}

std::uint16_t StdFontSingleton::GetUnitsPerEm(int index)
{
    std::lock_guard<std::recursive_mutex> lock(Quintrel::GetMutex());
    Type1Font* font = nullptr;
    // A Common::Exception from making the font ends in the default of 1000 here, while
    // GetGlyphPath lets it through.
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
    // Comes after the font test, so a bad index gives false even for "space".
    if (glyph_name == nullptr || std::strcmp(glyph_name, "space") == 0) return true;
    std::lock_guard<std::recursive_mutex> lock(Quintrel::GetMutex());
    return font->GetGlyphPath(glyph_name, ops, points, conics_to_cubics, matrix);
}

void StdFontSingleton::Release()
{
    std::lock_guard<std::recursive_mutex> lock(Quintrel::GetMutex());
    for (int i = 0; i < 14; ++i) {
        // The flag goes first, so that a new caller waits for the mutex instead of taking a
        // pointer about to be deleted.
        g_made[i].store(false, std::memory_order_release);
        g_fonts[i].reset();
    }
}

}  // namespace mvn::PDF::Fnt
