// Fuzz target of the TrueType subsetter: the input is a font program; it is subset twice (a
// few glyphs with the cmap, many glyphs without), and each result must be a well-formed sfnt
// whose loca offsets never decrease, stay inside its glyf table and end at its end, and whose
// glyph data is no larger than the input. Malformed programs may raise the subsetter's errors,
// nothing else.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>

#include "Common/Exception.h"
#include "Filters/ExtBufInputFilter.h"
#include "FontFuzzUtil.h"
#include "TType/Subset.h"

namespace {

void CheckLoca(const std::uint8_t* font, std::size_t input_size)
{
    using mvn::fuzz::Be32;
    const std::size_t n = std::size_t(font[4]) << 8 | font[5];
    const std::uint8_t *head = nullptr, *loca = nullptr, *glyf = nullptr;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t* rec = font + 12 + 16 * i;
        if (!std::memcmp(rec, "head", 4)) head = rec;
        if (!std::memcmp(rec, "loca", 4)) loca = rec;
        if (!std::memcmp(rec, "glyf", 4)) glyf = rec;
    }
    if (!head || !loca || !glyf || Be32(head + 12) < 52) std::abort();
    const bool is_short = (font[Be32(head + 8) + 50] << 8 | font[Be32(head + 8) + 51]) == 0;
    const std::uint32_t entry = is_short ? 2 : 4;
    std::uint64_t last = 0;
    for (std::uint32_t i = 0; i + entry <= Be32(loca + 12); i += entry) {
        const std::uint8_t* p = font + Be32(loca + 8) + i;
        const std::uint64_t v = is_short ? 2u * (p[0] << 8 | p[1]) : Be32(p);
        if (v < last || v > Be32(glyf + 12)) std::abort();
        last = v;
    }
    if (last != Be32(glyf + 12) || last > input_size) std::abort();
}

void Run(const std::uint8_t* data, std::size_t size, std::set<std::int32_t> glyphs, bool cmap)
{
    mvn::TType::Subset subset;
    std::uint32_t out_size = 0;
    try {
        const std::uint8_t* out = subset.CreateSubset(
            out_size, new mvn::Filters::ExtBufInputFilter(data, size), std::move(glyphs), 0, cmap);
        mvn::fuzz::CheckSfnt(out, out_size);
        CheckLoca(out, size);
    } catch (const mvn::Common::Exception&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Run(data, size, {1, 2, 5, 8}, true);
    std::set<std::int32_t> many;
    for (std::int32_t g = 0; g < 400; g += 3) many.insert(g);
    Run(data, size, std::move(many), false);
    return 0;
}
