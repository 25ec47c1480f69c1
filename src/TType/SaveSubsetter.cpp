#include "TType/SaveSubsetter.h"

#include <utility>

namespace mvn {
namespace TType {

const std::uint8_t* SaveSubsetter::CreateSubset(std::uint32_t& size, Filters::Filter* input,
                                                std::set<std::int32_t> glyphs, std::int32_t base,
                                                bool from_save)
{
    // A program saved into a PDF file keeps its cmap (the flag the save passes).
    return m_subset.CreateSubset(size, input, std::move(glyphs), base, from_save);
}

void SaveSubsetter::Install()
{
    SDF::FontSubsetter::SetFactory(
        []() -> std::unique_ptr<SDF::FontSubsetter> { return std::make_unique<SaveSubsetter>(); });
}

}  // namespace TType
}  // namespace mvn
