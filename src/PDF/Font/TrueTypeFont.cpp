#include "PDF/Font/TrueTypeFont.h"

#include <atomic>
#include <mutex>

#include "Common/Exception.h"
#include "Common/FontUtil.h"
#include "PDF/Font/Base14.h"
#include "PDF/Font/CMap.h"
#include "PDF/Font/Encodings.h"
#include "PDF/Font/FTFace.h"
#include "PDF/Font/GlyphList.h"

#include FT_TRUETYPE_TABLES_H

namespace mvn::PDF::Fnt {

namespace {

struct GlyphNameMap {
    std::mutex mutex;
    std::atomic<bool> built{false};
    std::map<std::string, std::uint8_t> names;
};

GlyphNameMap& TheGlyphNameMap()
{
    static GlyphNameMap map;
    return map;
}

}  // namespace

const std::map<std::string, std::uint8_t>& GetGlyphNameToCodeMap()
{
    GlyphNameMap& map = TheGlyphNameMap();
    if (!map.built.load(std::memory_order_acquire)) {
        std::lock_guard<std::mutex> lock(map.mutex);
        if (!map.built.load(std::memory_order_relaxed)) {
            for (int code = 0; code < 256; ++code) {
                if (const char* name = k_mac_roman_encoding[code])
                    map.names.emplace(name, static_cast<std::uint8_t>(code));
            }
            map.built.store(true, std::memory_order_release);
        }
    }
    return map.names;
}

void FreeGlyphNameMaps()
{
    GlyphNameMap& map = TheGlyphNameMap();
    std::lock_guard<std::mutex> lock(map.mutex);
    map.built.store(false, std::memory_order_release);
    map.names.clear();
}

TrueTypeFont::TrueTypeFont(SDF::Obj* font_dict) : SimpleFont(font_dict)
{
    m_base14_type = FindBase14Font(GetName());
    if (mp_font_descriptor == nullptr) {
        // clang-format off
        MVN_ASSERT(m_base14_type != Font::e_null, "mvn::PDF::Fnt::TrueTypeFont::TrueTypeFont",
                   "Non-standard font is missing the descriptor");
        // clang-format on
        UseStandardMetrics();
    }
    m_has_encoding = ReadBaseEncoding();
    if (!m_has_encoding) {
        if (m_embedded) {
            // Without a base encoding the program's charmaps decide how codes are read, and
            // Differences count as an encoding of the font's own.
            if (AddEncodingDifferences()) m_has_encoding = true;
            LoadEmbeddedFont();
            if (!m_embedded) SetEncoding(k_win_ansi_encoding, e_win_ansi);
        } else if (FlagBit(6) && !IsSymbolic()) {
            // A font flagged nonsymbolic that names no base encoding reads its codes as
            // StandardEncoding; one whose flags say symbolic, or say neither, as WinAnsiEncoding.
            SetEncoding(k_standard_encoding, e_standard);
        } else {
            SetEncoding(k_win_ansi_encoding, e_win_ansi);
        }
    }
    if (!m_embedded && m_base14_type == Font::e_symbol) {
        SetEncoding(k_symbol_encoding, e_win_ansi);
    } else if (!m_embedded && m_base14_type == Font::e_zapf_dingbats) {
        SetEncoding(k_zapf_dingbats_encoding, e_win_ansi);
    }
    if (AddEncodingDifferences()) {
        m_has_encoding = true;
        bool named = false;
        for (int code = 0; code < 256; ++code) {
            if (m_encoding[code] == nullptr && k_standard_encoding[code] != nullptr) {
                m_encoding[code] = k_standard_encoding[code];
                named = true;
            }
        }
        // Glyph indices built from the names before these were added are built again, so that
        // every named code reaches its glyph.
        if (named && m_glyph_index_built && mp_face) {
            m_unicode.fill(0);
            m_unicode_built = false;
            BuildGlyphIndices(m_mode, m_charmap, m_symbol_charmap);
        }
    }
    InitWidths();
}

bool TrueTypeFont::NeedsHintedGlyphs(const char* name)
{
    return Common::FontUtil::IsHintedFontName(name);
}

bool TrueTypeFont::LoadEmbeddedFont()
{
    if (!FontImpl::LoadEmbeddedFont()) return false;

    // The charmaps the codes may go through; the last of each kind counts.
    int unicode = -1, mac = -1, symbol = -1;
    {
        FreeTypeLock lock(GetFreeTypeLock());
        FT_Face face = mp_face->Get();
        for (int i = 0; i < face->num_charmaps; ++i) {
            const FT_CharMap cm = face->charmaps[i];
            // FreeType adds a Unicode charmap made from glyph names to fonts without one; it
            // is not the program's, and the codes are not read through it.
            if (FT_Get_CMap_Format(cm) < 0) continue;
            if ((cm->platform_id == 3 && cm->encoding_id == 1) || cm->platform_id == 0) {
                unicode = i;
            } else if (cm->platform_id == 1 && cm->encoding_id == 0) {
                mac = i;
            } else if (cm->platform_id == 3 && cm->encoding_id == 0) {
                symbol = i;
            }
        }
    }
    int charmap = -1;
    Mode mode = Mode::e_code;
    if (!m_has_encoding || IsSymbolic()) {
        // Codes are the charmap's own characters.
        charmap = symbol >= 0 ? symbol : unicode >= 0 ? unicode : mac >= 0 ? mac : 0;
    } else if (m_base_encoding == e_mac_roman && mac >= 0) {
        charmap = mac;
        mode = Mode::e_mac;
    } else if (unicode >= 0) {
        charmap = unicode;
        mode = Mode::e_unicode;
    } else if (mac >= 0) {
        charmap = mac;
        mode = Mode::e_mac;
    }
    const bool mac_names = charmap >= 0 && charmap == mac;

    if (!m_has_encoding) {
        // Codes are named after the charmap read, unless the ToUnicode map tells their
        // characters.
        if (GetToUnicode() != nullptr) {
            m_encoding.fill(nullptr);
            m_unicode.fill(0);
            m_unicode_built = false;
            const char* const* names = mac_names ? k_mac_roman_encoding : k_win_ansi_encoding;
            for (int code = 0; code < 256; ++code) {
                std::uint16_t units[4];
                int count = 0;
                if (!MapToUnicode(code, units, 4, count)) m_encoding[code] = names[code];
            }
            m_unicode.fill(0);
            m_unicode_built = false;
        } else if (mac_names) {
            SetEncoding(k_mac_roman_encoding, e_mac_roman);
        } else {
            SetEncoding(k_win_ansi_encoding, e_win_ansi);
        }
    }
    BuildGlyphIndices(mode, charmap, charmap >= 0 && charmap == symbol);
    return true;
}

void TrueTypeFont::BuildGlyphIndices(Mode mode, int charmap, bool symbol_charmap)
{
    m_mode = mode;
    m_charmap = charmap;
    m_symbol_charmap = symbol_charmap;
    // Unicode values come from glyph names and the ToUnicode map, found before the FreeType
    // lock is taken.
    std::array<std::int32_t, 256> unicode;
    unicode.fill(-1);
    if (mode == Mode::e_unicode) {
        for (int code = 0; code < 256; ++code) {
            const char* name = m_encoding[code];
            if (name == nullptr) continue;
            std::uint16_t u = 0;
            if (LookupGlyphList(name, u)) {
                unicode[code] = u;
                continue;
            }
            std::uint16_t units[4];
            int count = 0;
            if (MapToGlyphUnicode(code, units, 4, count) && count >= 1)
                unicode[code] = -2 - units[0];
        }
    }

    FreeTypeLock lock(GetFreeTypeLock());
    FT_Face face = mp_face->Get();
    const bool selected = charmap >= 0 && charmap < face->num_charmaps &&
                          FT_Set_Charmap(face, face->charmaps[charmap]) == 0;
    if (!selected && FT_HAS_GLYPH_NAMES(face)) mode = Mode::e_glyph_name;

    m_glyph_index.fill(0);
    switch (mode) {
    case Mode::e_mac: {
        const auto& mac_codes = GetGlyphNameToCodeMap();
        for (int code = 0; code < 256; ++code) {
            if (m_encoding[code] == nullptr) continue;
            auto found = mac_codes.find(m_encoding[code]);
            if (found != mac_codes.end())
                m_glyph_index[code] = FT_Get_Char_Index(face, found->second);
        }
        break;
    }
    case Mode::e_unicode: {
        // A name outside the glyph list ("a.sc", "o.alt") names a glyph of its own: the
        // program's glyph of that name comes before the character its base name stands for.
        const bool names = FT_HAS_GLYPH_NAMES(face);
        for (int code = 0; code < 256; ++code) {
            if (unicode[code] < 0 && names && m_encoding[code] != nullptr) {
                m_glyph_index[code] = FT_Get_Name_Index(face, m_encoding[code]);
                if (m_glyph_index[code] != 0) continue;
            }
            if (unicode[code] >= 0) {
                const FT_ULong u = FT_ULong(unicode[code]);
                FT_UInt g = FT_Get_Char_Index(face, u);
                for (std::uint32_t base : Common::FontUtil::kSymbolCodeBases) {
                    if (g != 0) break;
                    g = FT_Get_Char_Index(face, base + u);
                }
                m_glyph_index[code] = g;
            } else if (unicode[code] <= -2) {
                m_glyph_index[code] = FT_Get_Char_Index(face, FT_ULong(-2 - unicode[code]));
            }
        }
        break;
    }
    case Mode::e_glyph_name: {
        std::map<std::string, std::vector<int>> codes_of_name;
        for (int code = 0; code < 256; ++code) {
            if (m_encoding[code] != nullptr) codes_of_name[m_encoding[code]].push_back(code);
        }
        char buffer[256];
        for (FT_Long g = 0; g < face->num_glyphs && !codes_of_name.empty(); ++g) {
            if (FT_Get_Glyph_Name(face, FT_UInt(g), buffer, sizeof buffer) != 0 || !buffer[0])
                continue;
            auto found = codes_of_name.find(buffer);
            if (found == codes_of_name.end()) continue;
            for (int code : found->second) {
                if (m_glyph_index[code] == 0) m_glyph_index[code] = FT_UInt(g);
            }
        }
        break;
    }
    case Mode::e_code:
        for (int code = 0; code < 256; ++code) {
            FT_UInt g = FT_Get_Char_Index(face, FT_ULong(code));
            if (g == 0 && symbol_charmap) {
                for (std::uint32_t base : Common::FontUtil::kSymbolCodeBases) {
                    g = FT_Get_Char_Index(face, base + code);
                    if (g != 0) break;
                }
            }
            m_glyph_index[code] = g;
        }
        break;
    }
    // Names the charmaps left without a glyph are looked up among the program's glyph names.
    if (FT_HAS_GLYPH_NAMES(face)) {
        for (int code = 0; code < 256; ++code) {
            if (m_glyph_index[code] == 0 && m_encoding[code] != nullptr)
                m_glyph_index[code] = FT_Get_Name_Index(face, m_encoding[code]);
        }
    }
    m_glyph_index_built = true;
}

bool TrueTypeFont::GetGlyphIndex(std::uint32_t code, std::uint32_t& glyph_index)
{
    glyph_index = 0;
    if (!m_glyph_index_built && !EnsureFace()) return false;
    if (!m_glyph_index_built || code >= 256) return false;
    glyph_index = m_glyph_index[code];
    return true;
}

}  // namespace mvn::PDF::Fnt
