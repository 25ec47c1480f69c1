#pragma once
// mvn::SDF::FontSubsetter: what saving asks of a TrueType subsetter. The subsetter itself
// belongs to the font layer above the object layer, which registers a factory for it; a save
// of a document that lists fonts for subsetting makes one subsetter through that factory.
// Without a registered factory the fonts keep their whole programs.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>

namespace mvn {
namespace Filters {
class Filter;
}

namespace SDF {

class FontSubsetter {
public:
    using Factory = std::unique_ptr<FontSubsetter> (*)();

    virtual ~FontSubsetter() = default;

    // The program read from `input` (taken over), whose first byte is at position `base` of
    // the filter, reduced to `glyphs` (and what they are built from). The bytes belong to the
    // subsetter and stay valid until its next use or its destruction; errors of a malformed
    // program are thrown.
    virtual const std::uint8_t* CreateSubset(std::uint32_t& size, Filters::Filter* input,
                                             std::set<std::int32_t> glyphs, std::int32_t base,
                                             bool from_save) = 0;

    // Installs the factory (null: none); process-wide.
    static void SetFactory(Factory factory);
    // A new subsetter from the factory, or null when none is installed.
    static std::unique_ptr<FontSubsetter> Create();
};

}  // namespace SDF
}  // namespace mvn
