/*
 * Resolves font names to one of fourteen standard fonts and answers glyph widths by glyph name.
 * FindBase14Font maps a name to an index through a sorted alias table, GetBase14Font turns the
 * index into a static record, and GetBase14Width looks a glyph name up in the hash table that the
 * record points to. A hash table is built on the first request for its font while the metrics are
 * on. Building and switching happen under the toolkit mutex; lookups of a built table take no lock
 * and rely on the atomic flags.
 */
#include "PDF/Font/Base14.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Common/Exception.h"
#include "PDF/Font/Encodings.h"
#include "PDF/Font/FontTables.h"
#include "PDF/Quintrel.h"

namespace mvn::PDF::Fnt {

// The widths of one font: the generated entries and a hash table over their names (as many
// buckets as entries, chains through `next`).
struct Base14WidthTable {
    const data::WidthEntry* entries;
    std::size_t size;
    // Index of the entry at the head of each bucket's chain, -1 when the bucket is empty.
    std::vector<std::int32_t> buckets;
    // For each entry, the index of the next one in the same bucket; -1 ends the chain.
    std::vector<std::int32_t> next;
};

namespace {

// Indexed by Font::StandardType1Font, so the order must match that enum: e_helvetica is 4 and the
// fifth row is Helvetica. The width data, g_tables and g_built share the index. The array is not
// const because widths is set and cleared at run time.
Base14Font g_fonts[14] = {
    {"Times-Roman", k_standard_encoding, 683, -217, {-168, -218, 1000, 898}, nullptr},
    {"Times-Bold", k_standard_encoding, 683, -217, {-168, -218, 1000, 935}, nullptr},
    {"Times-Italic", k_standard_encoding, 683, -217, {-169, -217, 1010, 883}, nullptr},
    {"Times-BoldItalic", k_standard_encoding, 683, -217, {-200, -218, 996, 921}, nullptr},
    {"Helvetica", k_standard_encoding, 718, -207, {-166, -225, 1000, 931}, nullptr},
    {"Helvetica-Bold", k_standard_encoding, 718, -207, {-170, -228, 1003, 962}, nullptr},
    {"Helvetica-Oblique", k_standard_encoding, 718, -207, {-170, -225, 1116, 931}, nullptr},
    {"Helvetica-BoldOblique", k_standard_encoding, 718, -207, {-174, -228, 1114, 962}, nullptr},
    {"Courier", k_standard_encoding, 629, -157, {-23, -250, 715, 805}, nullptr},
    {"Courier-Bold", k_standard_encoding, 629, -157, {-113, -250, 749, 801}, nullptr},
    {"Courier-Oblique", k_standard_encoding, 629, -157, {-27, -250, 849, 805}, nullptr},
    {"Courier-BoldOblique", k_standard_encoding, 629, -157, {-57, -250, 869, 801}, nullptr},
    {"Symbol", k_symbol_encoding, 1010, -293, {-180, -293, 1090, 1010}, nullptr},
    {"ZapfDingbats", k_zapf_dingbats_encoding, 820, -143, {-1, -143, 981, 820}, nullptr},
};

std::unique_ptr<Base14WidthTable> g_tables[14];
// Whether the tables are on (between InitBase14Metrics and FreeBase14Metrics), and which are
// built; changed under the toolkit mutex, read without it.
std::atomic<bool> g_metrics_on{false};
std::atomic<bool> g_built[14] = {};

struct Alias {
    const char* name;
    Font::StandardType1Font index;
};

// Sorted by name in byte order.
const Alias k_aliases[] = {
    {"Arial", Font::e_helvetica},
    {"Arial,Bold", Font::e_helvetica_bold},
    {"Arial,BoldItalic", Font::e_helvetica_boldoblique},
    {"Arial,Italic", Font::e_helvetica_oblique},
    {"Arial-Bold", Font::e_helvetica_bold},
    {"Arial-BoldItalic", Font::e_helvetica_boldoblique},
    {"Arial-BoldItalicMT", Font::e_helvetica_boldoblique},
    {"Arial-BoldMT", Font::e_helvetica_bold},
    {"Arial-Italic", Font::e_helvetica_oblique},
    {"Arial-ItalicMT", Font::e_helvetica_oblique},
    {"ArialMT", Font::e_helvetica},
    {"Courier", Font::e_courier},
    {"Courier,Bold", Font::e_courier_bold},
    {"Courier,BoldItalic", Font::e_courier_boldoblique},
    {"Courier,Italic", Font::e_courier_oblique},
    {"Courier-Bold", Font::e_courier_bold},
    {"Courier-BoldOblique", Font::e_courier_boldoblique},
    {"Courier-Oblique", Font::e_courier_oblique},
    {"CourierNew", Font::e_courier},
    {"CourierNew,Bold", Font::e_courier_bold},
    {"CourierNew,BoldItalic", Font::e_courier_boldoblique},
    {"CourierNew,Italic", Font::e_courier_oblique},
    {"CourierNew-Bold", Font::e_courier_bold},
    {"CourierNew-BoldItalic", Font::e_courier_boldoblique},
    {"CourierNew-Italic", Font::e_courier_oblique},
    {"CourierNewPS-BoldItalicMT", Font::e_courier_boldoblique},
    {"CourierNewPS-BoldMT", Font::e_courier_bold},
    {"CourierNewPS-ItalicMT", Font::e_courier_oblique},
    {"CourierNewPSMT", Font::e_courier},
    {"Helvetica", Font::e_helvetica},
    {"Helvetica,Bold", Font::e_helvetica_bold},
    {"Helvetica,BoldItalic", Font::e_helvetica_boldoblique},
    {"Helvetica,Italic", Font::e_helvetica_oblique},
    {"Helvetica-Bold", Font::e_helvetica_bold},
    {"Helvetica-BoldItalic", Font::e_helvetica_boldoblique},
    {"Helvetica-BoldOblique", Font::e_helvetica_boldoblique},
    {"Helvetica-Italic", Font::e_helvetica_oblique},
    {"Helvetica-Oblique", Font::e_helvetica_oblique},
    {"Symbol", Font::e_symbol},
    {"Symbol,Bold", Font::e_symbol},
    {"Symbol,BoldItalic", Font::e_symbol},
    {"Symbol,Italic", Font::e_symbol},
    {"Symbol-Bold", Font::e_symbol},
    {"Symbol-BoldItalic", Font::e_symbol},
    {"Symbol-Italic", Font::e_symbol},
    {"Times-Bold", Font::e_times_bold},
    {"Times-BoldItalic", Font::e_times_bolditalic},
    {"Times-Italic", Font::e_times_italic},
    {"Times-Roman", Font::e_times_roman},
    {"TimesNewRoman", Font::e_times_roman},
    {"TimesNewRoman,Bold", Font::e_times_bold},
    {"TimesNewRoman,BoldItalic", Font::e_times_bolditalic},
    {"TimesNewRoman,Italic", Font::e_times_italic},
    {"TimesNewRoman-Bold", Font::e_times_bold},
    {"TimesNewRoman-BoldItalic", Font::e_times_bolditalic},
    {"TimesNewRoman-Italic", Font::e_times_italic},
    {"TimesNewRomanPS", Font::e_times_roman},
    {"TimesNewRomanPS-Bold", Font::e_times_bold},
    {"TimesNewRomanPS-BoldItalic", Font::e_times_bolditalic},
    {"TimesNewRomanPS-BoldItalicMT", Font::e_times_bolditalic},
    {"TimesNewRomanPS-BoldMT", Font::e_times_bold},
    {"TimesNewRomanPS-Italic", Font::e_times_italic},
    {"TimesNewRomanPS-ItalicMT", Font::e_times_italic},
    {"TimesNewRomanPSMT", Font::e_times_roman},
    {"ZapfDingbats", Font::e_zapf_dingbats},
};

// Polynomial hash with factor 17 that wraps modulo 2^32: "AB" gives 65 * 17 + 66 = 1171. Bytes are
// read as unsigned so that the result does not depend on the signedness of char. Building and
// lookup must hash alike, or names would be sought in the wrong bucket.
std::uint32_t HashName(const char* name)
{
    std::uint32_t h = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p != 0; ++p)
        h = h * 17 + *p;
    return h;
}

// Binary search, so k_aliases must stay sorted as strcmp orders it, where ',' precedes '-' and
// both precede letters; a misplaced row could be missed.
Font::StandardType1Font FindAlias(const char* name)
{
    const Alias* end = k_aliases + sizeof(k_aliases) / sizeof(k_aliases[0]);
    const Alias* it = std::lower_bound(k_aliases, end, name, [](const Alias& a, const char* n) {
        return std::strcmp(a.name, n) < 0;
    });
    return it != end && std::strcmp(it->name, name) == 0 ? it->index : Font::e_null;
}

// The name without its spaces; a space before the first style word, in a name without a
// separator of its own ("Arial Bold Italic"), becomes the separator ','.
std::string WithoutSpaces(const char* name)
{
    // A separator anywhere in the name turns the insertion off, so "Times New Roman,Bold" becomes
    // "TimesNewRoman,Bold" with just its own comma.
    const bool separated = std::strpbrk(name, ",-") != nullptr;
    std::string key;
    bool styled = false;
    for (const char* p = name; *p != '\0';) {
        if (*p == ' ') {
            ++p;
            continue;
        }
        const char* end = std::strchr(p, ' ');
        if (end == nullptr) end = p + std::strlen(p);
        const std::string word(p, end);
        // rfind with position 0 tests for a prefix. "Arial Bold Italic" gives "Arial", then
        // ",Bold", then "Italic" with styled already set, so "Arial,BoldItalic". A style word at
        // the very start gets no separator, since key is still empty.
        if (!separated && !styled && !key.empty() &&
            (word.rfind("Bold", 0) == 0 || word.rfind("Italic", 0) == 0 ||
             word.rfind("Oblique", 0) == 0)) {
            key.push_back(',');
            styled = true;
        }
        key += word;
        p = end;
    }
    return key;
}

}  // namespace

// Tries up to three spellings: as given, without spaces, and with the first separator swapped.
// "Arial Bold MT" fails as given and as "Arial,BoldMT", then matches "Arial-BoldMT" and yields
// e_helvetica_bold.
Font::StandardType1Font FindBase14Font(const char* name)
{
    if (name == nullptr) return Font::e_null;
    const Font::StandardType1Font exact = FindAlias(name);
    if (exact != Font::e_null) return exact;
    // The same names written with spaces ("Times New Roman,Bold", "Arial Bold Italic") or with
    // the other style separator ("Helvetica,Oblique", "TimesNewRoman-Italic").
    std::string key = WithoutSpaces(name);
    if (key != name) {
        const Font::StandardType1Font spaced = FindAlias(key.c_str());
        if (spaced != Font::e_null) return spaced;
    }
    // Starting at 1 passes over a separator in first place; an empty key, as from a name of
    // spaces, finds nothing and ends here.
    const std::size_t sep = key.find_first_of(",-", 1);
    if (sep == std::string::npos) return Font::e_null;
    key[sep] = key[sep] == ',' ? '-' : ',';
    return FindAlias(key.c_str());
}

namespace {

// Builds the width table of font `f` unless it is built or the tables are off.
void BuildWidthTable(int f)
{
    std::lock_guard<std::recursive_mutex> lock(Quintrel::GetMutex());
    // Tested again under the mutex: since GetBase14Font looked, another thread may have built the
    // table or turned the metrics off.
    if (!g_metrics_on.load() || g_built[f].load()) return;
    auto table = std::make_unique<Base14WidthTable>();
    table->entries = data::k_base14_widths[f].entries;
    table->size = data::k_base14_widths[f].size;
    table->buckets.assign(table->size, -1);
    table->next.assign(table->size, -1);
    for (std::size_t i = 0; i < table->size; ++i) {
        const std::size_t bucket = HashName(table->entries[i].name) % table->size;
        // The new entry goes to the head of its chain, so of two entries with the same name the
        // later one would be found.
        table->next[i] = table->buckets[bucket];
        table->buckets[bucket] = static_cast<std::int32_t>(i);
    }
    g_tables[f] = std::move(table);
    g_fonts[f].widths = g_tables[f].get();
    // Set last and with release order: a reader that sees true through its acquire load also sees
    // the finished table and the widths pointer.
    g_built[f].store(true, std::memory_order_release);
}

}  // namespace

const Base14Font& GetBase14Font(int index)
{
    // Font::e_null is 14 and so is rejected here; a result of FindBase14Font needs a test for it
    // first.
    if (index < 0 || index >= 14)
        MVN_ASSERT(false, "mvn::PDF::Fnt::GetBase14Font", "The font is not Standard Font");
    if (!g_built[index].load(std::memory_order_acquire) && g_metrics_on.load())
        BuildWidthTable(index);
    // The record itself is static, but its widths pointer does not outlast FreeBase14Metrics.
    return g_fonts[index];
}

bool GetBase14Width(const Base14Font& font, const char* glyph_name, double& width)
{
    const Base14WidthTable* table = font.widths;
    if (table == nullptr || glyph_name == nullptr || table->size == 0) return false;
    for (std::int32_t i = table->buckets[HashName(glyph_name) % table->size]; i >= 0;
         i = table->next[static_cast<std::size_t>(i)]) {
        if (std::strcmp(table->entries[i].name, glyph_name) == 0) {
            width = table->entries[i].width;
            return true;
        }
    }
    return false;
}

void InitBase14Metrics()
{
    std::lock_guard<std::recursive_mutex> lock(Quintrel::GetMutex());
    g_metrics_on.store(true);
}

// Must not overlap a width lookup, as GetBase14Width follows the table pointer without the mutex.
// Clearing the built flags lets a later InitBase14Metrics lead to fresh tables.
void FreeBase14Metrics()
{
    std::lock_guard<std::recursive_mutex> lock(Quintrel::GetMutex());
    g_metrics_on.store(false);
    for (int f = 0; f < 14; ++f) {
        g_built[f].store(false);
        // Cleared before the table is freed, so that the record is not left with a dangling
        // pointer.
        g_fonts[f].widths = nullptr;
        g_tables[f].reset();
    }
}

}  // namespace mvn::PDF::Fnt
