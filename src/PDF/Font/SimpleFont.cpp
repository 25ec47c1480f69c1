/*
 * Builds the per-code tables of a font with one-byte codes and answers width and Unicode queries
 * from them. The encoding comes first: a base table, then the Differences laid over it. The widths
 * of a standard font without Widths and the Unicode table are both derived from those names. The
 * Unicode table is built on the first mapping call and not rebuilt, so the encoding must be final
 * by then. Mapping a code weighs that table against the ToUnicode CMap; the reverse direction
 * searches the table alone.
 */
#include "PDF/Font/SimpleFont.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "Common/Exception.h"
#include "Common/NumberConvert.h"
#include "PDF/Font/Base14.h"
#include "PDF/Font/CMap.h"
#include "PDF/Font/Encodings.h"
#include "PDF/Font/GlyphList.h"
#include "SDF/DictRead.h"
#include "SDF/Obj.h"

namespace mvn::PDF::Fnt {

namespace {

// Marks a name with '_' that has no ligature character of its own. A table entry holds one value
// while such a name stands for several, so MapCode does the splitting later.
constexpr std::uint16_t k_ligature = 0xFF00;

int HexDigit(char c, bool lower_too)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (lower_too && c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The value of n hexadecimal digits (0-9, A-F; with lower_too also a-f), -1 when any is not.
long ParseHex(const char* s, std::size_t n, bool lower_too)
{
    // Callers pass at most 6 digits, so the result stays below 0x1000000 and fits a 32-bit long.
    long value = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const int d = HexDigit(s[i], lower_too);
        if (d < 0) return -1;
        value = value * 16 + d;
    }
    return value;
}

// The Unicode value of a glyph name without the ligature and list rules: "uniXXXX", "uXXXX" to
// "uXXXXXX" (kept to 16 bits); 0 when neither.
std::uint16_t ValueOfCodedName(const std::string& name)
{
    // Takes exactly four digits: "uni20AC" gives 0x20AC. The longer "uni20AC0308" falls through to
    // the next rule, fails there because 'n' is no hexadecimal digit, and gives 0.
    if (name.size() == 7 && name.compare(0, 3, "uni") == 0) {
        const long v = ParseHex(name.c_str() + 3, 4, false);
        if (v >= 0) return static_cast<std::uint16_t>(v);
    }
    if (name.size() >= 5 && name[0] == 'u') {
        // Counts the digits after 'u'; they must run up to the end of the name or a '.'. "u0041"
        // has four and gives 0x41.
        std::size_t n = 0;
        while (1 + n < name.size() && HexDigit(name[1 + n], false) >= 0) ++n;
        if (n >= 4 && n <= 6 && (1 + n == name.size() || name[1 + n] == '.')) {
            const long v = ParseHex(name.c_str() + 1, n, false);
            if (v >= 0) return static_cast<std::uint16_t>(v & 0xFFFF);
        }
    }
    return 0;
}

}  // namespace

SimpleFont::SimpleFont(SDF::Obj* font_dict) : FontImpl(font_dict) {}

double SimpleFont::GetWidth(std::uint32_t code) { return code < 256 ? m_widths[code] : 0; }

double SimpleFont::GetMaxWidth()
{
    double max = 0;
    for (double w : m_widths) max = std::max(max, w);
    return max;
}

const char* SimpleFont::KeepName(const char* name)
{
    // A std::list does not move its elements when it grows, so the pointers already stored in
    // m_encoding stay valid. A vector could move the strings and leave those pointers dangling.
    m_names.emplace_back(name);
    return m_names.back().c_str();
}

void SimpleFont::SetEncoding(const char* const* names, std::int32_t kind)
{
    // Copies the 256 pointers, not the text, so the names of the table must outlive the font.
    std::copy(names, names + 256, m_encoding.begin());
    m_base_encoding = kind;
}

bool SimpleFont::ReadBaseEncoding()
{
    SDF::Obj* encoding = mp_font_dict->FindObj("Encoding");
    SDF::Obj* name = nullptr;
    // Encoding is either the name itself or a dictionary that holds it under BaseEncoding. When
    // there is no known name the table and its kind stay as they were, and the false result lets
    // the caller choose another base.
    if (encoding != nullptr && encoding->IsDict())
        name = encoding->FindObj("BaseEncoding");
    else
        name = encoding;
    if (name == nullptr || !name->IsName()) return false;
    const char* text = name->GetName();
    if (std::strcmp(text, "MacRomanEncoding") == 0)
        SetEncoding(k_mac_roman_encoding, e_mac_roman);
    else if (std::strcmp(text, "MacExpertEncoding") == 0)
        SetEncoding(k_mac_expert_encoding, e_mac_expert);
    else if (std::strcmp(text, "WinAnsiEncoding") == 0)
        SetEncoding(k_win_ansi_encoding, e_win_ansi);
    else if (std::strcmp(text, "StandardEncoding") == 0)
        SetEncoding(k_standard_encoding, e_standard);
    else
        return false;
    return true;
}

bool SimpleFont::AddEncodingDifferences()
{
    SDF::Obj* encoding = mp_font_dict->FindObj("Encoding");
    if (encoding == nullptr || !encoding->IsDict()) return false;
    SDF::Obj* differences = encoding->FindObj("Differences");
    if (differences == nullptr || !differences->IsArray()) return false;
    // Only codes 0 to 255 name glyphs; a name at any other code is skipped.
    std::int64_t code = 0;
    const std::size_t n = differences->Size();
    for (std::size_t i = 0; i < n; ++i) {
        SDF::Obj* item = differences->GetAt(i);
        if (item->IsNumber()) {
            // A number sets the code of the next name and each name moves it on by one: [65 /A /B
            // 97 /a] puts A at 65, B at 66 and a at 97.
            code = Common::TruncToInt32(item->GetNumber());
        } else if (item->IsName()) {
            if (code >= 0 && code < 256) m_encoding[code] = KeepName(item->GetName());
            // Counted for a skipped name too, so later names keep their places: after -1 the first
            // name is dropped and the second lands on code 0.
            ++code;
        } else {
            MVN_ASSERT(false, "mvn::PDF::Fnt::SimpleFont::AddEncodingDifferences",
                       "Font has invalid encoding differences.");
        }
    }
    return true;
}

void SimpleFont::InitWidths()
{
    // Codes outside FirstChar to LastChar and array elements that are not numbers keep this value,
    // so m_missing_width must be set before the call.
    m_widths.fill(m_missing_width);
    const std::int32_t first_char = SDF::GetIntOr(mp_font_dict, "FirstChar", 0);
    std::int32_t last_char = SDF::GetIntOr(mp_font_dict, "LastChar", 255);
    // clang-format off
    MVN_ASSERT(first_char>=0 && first_char<256 && last_char>=0 && last_char<256,
               "mvn::PDF::Fnt::SimpleFont::InitWidths", "Font has invalid advance widths.");
    // clang-format on
    SDF::Obj* widths = mp_font_dict->FindObj("Widths");
    if (widths != nullptr && widths->IsArray()) {
        const std::int64_t n = static_cast<std::int64_t>(widths->Size());
        // A short array lowers last_char to the last code it covers: FirstChar 32 with 10 widths
        // ends at 41. An empty array gives first_char - 1 and the loop below does not run.
        if (n < static_cast<std::int64_t>(last_char) - first_char + 1)
            last_char = static_cast<std::int32_t>(std::min<std::int64_t>(first_char + n - 1, 255));
        for (std::int32_t code = first_char; code <= last_char; ++code) {
            SDF::Obj* w = widths->GetAt(static_cast<std::size_t>(code - first_char));
            if (w->IsNumber()) m_widths[code] = w->GetNumber();
        }
        return;
    }
    // clang-format off
    MVN_ASSERT(m_base14_type != Font::e_null, "mvn::PDF::Fnt::SimpleFont::InitWidths",
               "Non-standard font is missing 'Widths' array");
    const Base14Font* builtinFont = &GetBase14Font(m_base14_type);
    MVN_ASSERT(builtinFont->widths != 0, "mvn::PDF::Fnt::SimpleFont::InitWidths",
               "Quintrel is not initialized");
    // clang-format on
    double space = 0;
    GetBase14Width(*builtinFont, "space", space);
    m_widths[32] = space;
    for (int code = 0; code < 256; ++code) {
        double w = 0;
        // The glyph name decides when the metrics know it, so the encoding must be complete here.
        // Null, tab, line feed, form feed, carriage return and space otherwise take the width of
        // "space", and the remaining codes keep the missing width.
        if (m_encoding[code] != nullptr && GetBase14Width(*builtinFont, m_encoding[code], w))
            m_widths[code] = w;
        else if (code == 0 || code == 9 || code == 10 || code == 12 || code == 13 || code == 32)
            m_widths[code] = space;
    }
}

void SimpleFont::UseStandardMetrics()
{
    const Base14Font& font = GetBase14Font(m_base14_type);
    m_ascent = font.ascent;
    m_descent = font.descent;
    m_bbox = Rect(font.bbox[0], font.bbox[1], font.bbox[2], font.bbox[3]);
}

void SimpleFont::BuildUnicodeTable()
{
    if (m_unicode_built) return;
    m_unicode_built = true;
    const bool has_to_unicode = mp_font_dict->FindObj("ToUnicode") != nullptr;
    for (int code = 0; code < 256; ++code) {
        const char* name = m_encoding[code];
        if (name == nullptr) continue;
        // The base name: the part before the first '.' that is not the first character.
        const char* dot = name[0] != '\0' ? std::strchr(name + 1, '.') : nullptr;
        // "A.sc" becomes "A", while ".notdef" stays whole because the search starts at its second
        // character. The empty name is tested first, since name + 1 would lie past its terminator.
        const std::string base = dot != nullptr ? std::string(name, dot) : std::string(name);
        std::uint16_t value = 0;
        if (base.find('_') != std::string::npos) {
            static const struct {
                const char* name;
                std::uint16_t value;
            } ligatures[] = {{"f_f", 0xFB00},   {"f_i", 0xFB01}, {"f_l", 0xFB02}, {"f_f_i", 0xFB03},
                             {"f_f_l", 0xFB04}, {"f_t", 0xFB05}, {"s_t", 0xFB06}};
            // The mark stands unless the whole base name is in the table: "f_i" becomes 0xFB01 at
            // once, "T_h" keeps the mark.
            value = k_ligature;
            for (const auto& lig : ligatures)
                if (base == lig.name) value = lig.value;
            m_unicode[code] = value;
            continue;
        }
        // Only ZapfDingbats asks its own list first, and a name missing there still goes on to the
        // Adobe list.
        if (!(m_base14_type == Font::e_zapf_dingbats && LookupZapfList(base.c_str(), value)))
            LookupGlyphList(base.c_str(), value);
        if (value == 0) value = ValueOfCodedName(base);
        // Last resort for a letter with two hexadecimal digits: "g41" gives 0x41. It is left out
        // when the font has a ToUnicode entry, because the guess would make the code count as
        // named and MapToGlyphUnicode would then prefer it to that entry.
        if (value == 0 && base.size() >= 2 && !has_to_unicode &&
            std::isalpha(static_cast<unsigned char>(base[0])) && base.size() == 3) {
            const long v = ParseHex(base.c_str() + 1, 2, true);
            if (v >= 0 && v <= 255) value = static_cast<std::uint16_t>(v);
        }
        // An unknown name passes through as 0, which lies below the corporate-use range.
        m_unicode[code] = ReplaceCorporateUse(value);
    }
}

bool SimpleFont::MapToUnicode(std::uint32_t code, std::uint16_t* out, int capacity, int& count)
{
    // The ToUnicode entry tells what the producer wrote, where a glyph name may only tell what
    // the glyph looks like (a small capital named "A" is the letter a).
    return MapCode(code, out, capacity, count, true);
}

bool SimpleFont::MapToGlyphUnicode(std::uint32_t code, std::uint16_t* out, int capacity, int& count)
{
    return MapCode(code, out, capacity, count, false);
}

bool SimpleFont::MapCode(std::uint32_t code, std::uint16_t* out, int capacity, int& count,
                         bool to_unicode_first)
{
    // Without room for one value neither `out` nor `count` is written. Past this check a false
    // result still carries one value: 0xFFFD for a code above 255, else a private-use value.
    if (capacity < 1) return false;
    BuildUnicodeTable();
    count = 1;
    if (code >= 256) {
        out[0] = 0xFFFD;
        return false;
    }
    const std::uint16_t value = m_unicode[code];
    // Neither 0 nor the ligature mark is a usable character. Such a code asks ToUnicode in both
    // orders, so a ligature name is split only when ToUnicode does not answer.
    const bool named = value != 0 && value != k_ligature;
    // ToUnicode entries are read by their own length, whatever code space the map declares.
    if (to_unicode_first || !named) {
        if (CMap* to_unicode = GetToUnicode();
            to_unicode && to_unicode->MapToUnicodeForFont(code, out, capacity, count))
            return true;
        // The failed lookup received `count` by reference and may have changed it.
        count = 1;
    }
    if (named) {
        out[0] = value;
        return true;
    }
    // The mark is set only for codes with a name, so the pointer is not null here. A leading '_'
    // would make the first component empty.
    if (value == k_ligature && m_encoding[code][0] != '_') {
        // Split the full glyph name at '_' and look every component up.
        std::uint16_t parts[16];
        int n = 0;
        const char* p = m_encoding[code];
        bool all = true;
        while (all && *p != '\0') {
            const char* end = std::strchr(p, '_');
            const std::string part = end != nullptr ? std::string(p, end) : std::string(p);
            std::uint16_t u = 0;
            // One component unknown to the Adobe list, or a seventeenth one, gives up the whole
            // split. "T_h" passes with 0x54 and 0x68.
            if (n == 16 || !LookupGlyphList(part.c_str(), u))
                all = false;
            else
                parts[n++] = u;
            p = end != nullptr ? end + 1 : p + part.size();
        }
        if (all && n > 0) {
            count = std::min(n, capacity);
            std::copy(parts, parts + count, out);
            return true;
        }
    }
    // Gives each unresolved code its own value from 0xE000 to 0xE0FF, so that codes stay distinct:
    // code 65 gives 0xE041.
    out[0] = static_cast<std::uint16_t>(0xE000 + code);
    count = 1;
    return false;
}

bool SimpleFont::MapFromUnicode(std::uint16_t unicode, std::uint32_t& code)
{
    BuildUnicodeTable();
    // The lowest code wins when several share a character. A character known only through
    // ToUnicode or a split ligature is not found.
    for (std::uint32_t c = 0; c < 256; ++c) {
        if (m_unicode[c] == unicode) {
            code = c;
            return true;
        }
    }
    return false;
}

}  // namespace mvn::PDF::Fnt
