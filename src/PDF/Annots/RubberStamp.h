#pragma once
// mvn::PDF::Annots::RubberStamp (subtype "Stamp"): a rounded, tinted box with the stamp's name
// in capitals, coloured by the kind of stamp.

#include <string>

#include "PDF/Annots/Markup.h"

namespace mvn {
namespace PDF {
namespace Annots {

class RubberStamp : public Markup {
public:
    using Markup::Markup;

    // "Name" as text; "Draft" without it.
    std::string GetIconName() const;
    // The stamp icon of "Name" (the stamp name table); Draft without it, Unknown (14) for a
    // name outside the table.
    int GetIcon() const;
    void RefreshAppearanceImpl() override;
};

// The words of a stamp name in capitals, a blank before every upper-case letter but the
// first: "NotForPublicRelease" gives "NOT FOR PUBLIC RELEASE".
std::string StampText(const std::string& name);

}  // namespace Annots
}  // namespace PDF
}  // namespace mvn
