#pragma once
// mvn::PDF::Annots::Square and Circle: a rectangle or an ellipse inside the annotation's
// rectangle (less "RD"), stroked in "C" and filled in "IC".

#include "PDF/Annots/Markup.h"

namespace mvn {
namespace PDF {
namespace Annots {

class Square : public Markup {
public:
    using Markup::Markup;
    void RefreshAppearanceImpl() override;
};

class Circle : public Markup {
public:
    using Markup::Markup;
    void RefreshAppearanceImpl() override;
};

}  // namespace Annots
}  // namespace PDF
}  // namespace mvn
