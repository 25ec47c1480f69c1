#pragma once
// mvn::TType::SaveSubsetter: the TrueType subsetter in the form saving asks for
// (mvn::SDF::FontSubsetter). Install registers it, so that a save of a document that lists
// fonts for subsetting replaces their programs by subsets.

#include <memory>

#include "SDF/FontSubsetter.h"
#include "TType/Subset.h"

namespace mvn {
namespace TType {

class SaveSubsetter : public SDF::FontSubsetter {
public:
    const std::uint8_t* CreateSubset(std::uint32_t& size, Filters::Filter* input,
                                     std::set<std::int32_t> glyphs, std::int32_t base,
                                     bool from_save) override;

    // Makes this the subsetter of every save in the process (idempotent).
    static void Install();

private:
    Subset m_subset;
};

}  // namespace TType
}  // namespace mvn
