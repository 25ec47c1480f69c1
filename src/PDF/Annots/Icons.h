#pragma once
// mvn::PDF::Annots::Text (sticky notes), FileAttachment and Sound: markup annotations shown as
// a small icon chosen by "Name". Each appearance is a fixed drawing in a 20 by 20 box with the
// annotation colour spliced in as the fill colour; the renderer scales the box onto the
// annotation rectangle.

#include "PDF/Annots/Markup.h"

namespace mvn {
namespace PDF {
namespace Annots {

class Text : public Markup {
public:
    enum Icon {
        e_comment = 0,
        e_key = 1,
        e_help = 2,
        e_new_paragraph = 3,
        e_paragraph = 4,
        e_insert = 5,
        e_note = 6,
        e_unknown_icon = 7
    };
    using Markup::Markup;
    // The icon of "Name"; Note without one, e_unknown_icon for a name outside the table.
    int GetIcon() const;
    void RefreshAppearanceImpl() override;
};

class FileAttachment : public Markup {
public:
    enum Icon { e_graph = 0, e_push_pin = 1, e_paperclip = 2, e_tag = 3, e_unknown_icon = 4 };
    using Markup::Markup;
    // PushPin without "Name".
    int GetIcon() const;
    // Throws "invalid enum value" for a name outside the table.
    void RefreshAppearanceImpl() override;
};

class Sound : public Markup {
public:
    enum Icon { e_speaker = 0, e_mic = 1, e_unknown_icon = 2 };
    using Markup::Markup;
    int GetIcon() const;
    void RefreshAppearanceImpl() override;
};

}  // namespace Annots
}  // namespace PDF
}  // namespace mvn
