// mvntool subset: the TrueType subsetter on a font file, for checks against other subsetters
// and font readers.
#include <cstdio>
#include <memory>
#include <set>
#include <string>

#include "Command.h"
#include "Filters/StdFile.h"
#include "TType/Subset.h"

namespace mvntool {
namespace {

// "3,5,10-20" -> {3, 5, 10, ..., 20}; "" -> {}.
std::set<std::int32_t> ParseGlyphs(const std::string& text)
{
    std::set<std::int32_t> glyphs;
    if (text.empty()) return glyphs;
    std::size_t pos = 0;
    // The test is <= so that a trailing comma is not ignored: "3," leaves pos at 2, the text's
    // size, and the empty last item still goes to ToLong.
    while (pos <= text.size()) {
        std::size_t comma = text.find(',', pos);
        if (comma == std::string::npos) comma = text.size();
        const std::string item = text.substr(pos, comma - pos);
        // The search starts at index 1 so that a leading minus stays with the number: "-5" is read
        // as one negative value and refused below, while "10-20" splits at index 2.
        const std::size_t dash = item.find('-', 1);
        const long first = ToLong(item.substr(0, dash), "a glyph index");
        const long last =
            dash == std::string::npos ? first : ToLong(item.substr(dash + 1), "a glyph index");
        // Checked before the loop, which therefore adds at most 65536 indices per item; "20-10" is
        // refused, not taken as empty.
        if (first < 0 || last < first || last > 0xFFFF)
            throw UsageError{"bad glyph range: " + item};
        for (long g = first; g <= last; ++g) glyphs.insert(std::int32_t(g));
        pos = comma + 1;
    }
    return glyphs;
}

// The glyph list is parsed before the font is opened, and OUT is opened only once the subset
// exists, so an exception before that leaves an existing OUT untouched.
int Run(const Args& args)
{
    const Args pos = Positionals(args, 3);
    std::set<std::int32_t> glyphs = ParseGlyphs(pos[1]);
    auto input = std::make_unique<mvn::Filters::StdFile>(pos[0].c_str());
    mvn::TType::Subset subset;
    std::uint32_t size = 0;
    const std::uint8_t* bytes =
        subset.CreateSubset(size, input.release(), std::move(glyphs), 0, !Flag(args, "no-cmap"));
    std::FILE* out = std::fopen(pos[2].c_str(), "wb");
    // The order matters: fwrite needs an open file, and the result of fclose counts because
    // buffered bytes may reach the disk only then.
    if (!out || std::fwrite(bytes, 1, size, out) != size || std::fclose(out) != 0)
        throw std::runtime_error("cannot write " + pos[2]);
    std::printf("%zu glyphs kept, %u bytes\n", subset.GetGlyphSet().size(), size);
    return 0;
}

const Command command("subset", "FONT GLYPHS OUT",
                      "  GLYPHS    glyph indices to keep: 3,5,10-20 (glyph 0 and the components\n"
                      "            of kept composites are added)\n"
                      "  --no-cmap leave the cmap table out\n",
                      Run, "--no-cmap");

}  // namespace
}  // namespace mvntool
