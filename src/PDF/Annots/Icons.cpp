/*
 * Builds the appearance streams of text, file attachment and sound annotations from PDF drawing
 * operators kept as strings. Each RefreshAppearanceImpl gets its icon from the class's GetIcon,
 * joins the chosen drawing to the fill operator from ColorOperator, and hands the result to
 * WriteIcon, which stores it as the normal appearance. The place of the colour in the joined
 * string matters: it must come before the shapes it fills and after any fill colour the drawing
 * sets for itself ahead of them. Names that match no icon fall back to the note for text and to
 * the speaker for sound.
 */
#include "PDF/Annots/Icons.h"

#include <cstdint>
#include <sstream>
#include <string>

#include "Common/EnumIDRegistry.h"
#include "Common/Exception.h"
#include "PDF/Annots/AppearanceUtil.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"

namespace mvn {
namespace PDF {
namespace Annots {

namespace {

// Text icons: each drawing after its fixed graphics-state prefix, in the 20 by 20 box.
const char* const kComment =
    "0 G 0 i 0.60 w 4 M 1 j 0 J []0 d "
    "2.5 17.5 m 2.5 18.33 3.17 19 4 19 c 16 19 l 16.83 19 17.5 18.33 17.5 17.5 c "
    "17.5 7.5 l 17.5 6.67 16.83 6 16 6 c 9 6 l 5 2 l 5.5 6 l 4 6 l 3.17 6 2.5 6.67 2.5 7.5 c h B "
    "0 g 5 15.5 m 15 15.5 l 15 14.5 l 5 14.5 l h f "
    "5 12.5 m 15 12.5 l 15 11.5 l 5 11.5 l h f "
    "5 9.5 m 12 9.5 l 12 8.5 l 5 8.5 l h f ";
const char* const kKey =
    "0 G 0 i 0.59 w 0 0 1 RG "
    "6.5 18.5 m 3.74 18.5 1.5 16.26 1.5 13.5 c 1.5 10.74 3.74 8.5 6.5 8.5 c "
    "7.4 8.5 8.25 8.74 8.98 9.16 c 16 2.14 l 18.5 2.14 l 18.5 4.64 l 17 4.64 l 17 6.14 l "
    "15.5 6.14 l 15.5 7.64 l 14 7.64 l 11.34 10.3 l 11.5 11.01 11.5 11.75 11.5 13.5 c "
    "11.5 16.26 9.26 18.5 6.5 18.5 c h "
    "5.5 15.5 m 4.67 15.5 4 14.83 4 14 c 4 13.17 4.67 12.5 5.5 12.5 c "
    "6.33 12.5 7 13.17 7 14 c 7 14.83 6.33 15.5 5.5 15.5 c h f ";
// The first B fills the disc with the annotation colour, and only then does 1 1 1 rg turn the fill
// white for the question mark and its dot. The black outline keeps the mark visible when the disc
// is white too.
const char* const kHelp =
    " 0 G 0 i 0.59 w 4 M 1 j 0 J []0 d "
    "10 19 m 14.97 19 19 14.97 19 10 c 19 5.03 14.97 1 10 1 c 5.03 1 1 5.03 1 10 c "
    "1 14.97 5.03 19 10 19 c h B "
    "1 1 1 rg "
    "6.6 13.2 m 6.6 15.2 8.1 16.4 10 16.4 c 12 16.4 13.4 15.2 13.4 13.4 c "
    "13.4 11.6 11.2 11.2 11.2 9.2 c 11.2 8.2 l 8.8 8.2 l 8.8 9.4 l 8.8 12 11 12.2 11 13.4 c "
    "11 14 10.6 14.4 10 14.4 c 9.4 14.4 8.9 14 8.9 13.2 c h B "
    "8.8 6.8 m 11.2 6.8 l 11.2 4.4 l 8.8 4.4 l h B ";
// The inner contour of the last letter runs clockwise and the outer one counterclockwise, so the
// nonzero rule of f leaves the bowl open. Reversing either one would fill it in.
const char* const kNewParagraph =
    "0 G 0 i 0.58 w 4 M 0 j 0 J []0 d "
    "6 18.5 m 1.5 11 l 10.5 11 l h B "
    "0 0 1 RG "
    "3 9 m 3 1.5 l 4.6 1.5 l 4.6 6.2 l 7.4 1.5 l 9 1.5 l 9 9 l 7.4 9 l 7.4 4.3 l 4.6 9 l h f "
    "11 9 m 11 1.5 l 12.6 1.5 l 12.6 4.2 l 14.6 4.2 l 16.8 4.2 18 5.2 18 6.6 c "
    "18 8 16.8 9 14.6 9 c h 12.6 7.6 m 14.6 7.6 l 15.8 7.6 16.4 7.2 16.4 6.6 c "
    "16.4 6 15.8 5.6 14.6 5.6 c 12.6 5.6 l h f ";
const char* const kParagraph =
    "0 G 0 i 0.59 w 4 M 1 j 0 J []0 d "
    "16 18.5 m 8 18.5 l 5.24 18.5 3 16.26 3 13.5 c 3 10.74 5.24 8.5 8 8.5 c 9.5 8.5 l "
    "9.5 1.5 l 11.5 1.5 l 11.5 16.5 l 13 16.5 l 13 1.5 l 15 1.5 l 15 16.5 l 16 16.5 l h B ";
const char* const kInsert =
    "0 G 0 i 0.59 w 4 M 0 j 0 J []0 d  10.01 0.33 m 0.54 0.33 l 5.27 8.35 l 10.01 16.36 l "
    "14.74 8.35 l 19.47 0.33 l 10.01 0.33 l h B ";
// The sheet and its folded corner take the fill set before this string; 0 g then makes the four
// text lines black, so it has to stay after both.
const char* const kNote =
    "0 G 0 i 0.61 w 4 M 0 j 0 J []0 d "
    "3 19 m 13 19 l 17 15 l 17 1 l 3 1 l h B "
    "13 19 m 13 15 l 17 15 l h B "
    "0 g 5.5 12.5 m 14.5 12.5 l 14.5 11.7 l 5.5 11.7 l h f "
    "5.5 9.5 m 14.5 9.5 l 14.5 8.7 l 5.5 8.7 l h f "
    "5.5 6.5 m 14.5 6.5 l 14.5 5.7 l 5.5 5.7 l h f "
    "5.5 3.5 m 11 3.5 l 11 2.7 l 5.5 2.7 l h f ";

// File attachment icons. The graph comes in two pieces: its frame and bars in fixed colours,
// then the bars in the annotation colour.
const char* const kGraphFixed =
    "1 1 1 rg 0 G 0 i 0.39 w 4 M 1 j 0 J []0 d "
    "1.5 18.5 m 18.5 18.5 l 18.5 1.5 l 1.5 1.5 l h B "
    "0 g 3 3 m 3 17 l 3.6 17 l 3.6 3.6 l 17 3.6 l 17 3 l h f "
    "5 4.2 m 7 4.2 l 7 9 l 5 9 l h B ";
// Sets no line width or stroke colour of its own: the black 0.39 outline carries over from
// kGraphFixed, which must come first in the same stream.
const char* const kGraphColored =
    "8.5 4.2 m 10.5 4.2 l 10.5 14 l 8.5 14 l h B "
    "12 4.2 m 14 4.2 l 14 11 l 12 11 l h B "
    "15.5 4.2 m 17.5 4.2 l 17.5 16 l 15.5 16 l h B ";
// The needle is an open line painted with S, as it has no area to fill.
const char* const kPushPin =
    "0 G 0 i 0.61 w 4 M 1 j 0 J []0 d "
    "11 18.5 m 18.5 11 l 16.5 10 l 13 12.5 l 9.5 9 l 11 6 l 8.5 4.5 l 3.5 9.5 l 5 12 l "
    "8 10.5 l 11.5 14 l 9 17.5 l h B "
    "6 7 m 1.5 1.5 l S ";
const char* const kPaperclip =
    "0 G 0 i 0.59 w 4 M 1 j 0 J []0 d "
    "13.5 6 m 13.5 15.5 l 13.5 17.4 12.16 18.75 10.5 18.75 c 8.84 18.75 7.5 17.4 7.5 15.5 c "
    "7.5 4.5 l 7.5 2.84 8.84 1.25 10.5 1.25 c 12.16 1.25 13.5 2.84 13.5 4.5 c "
    "13.5 5 l 12.5 5 l 12.5 4.5 l 12.5 3.4 11.6 2.25 10.5 2.25 c 9.4 2.25 8.5 3.4 8.5 4.5 c "
    "8.5 15.5 l 8.5 16.9 9.4 17.75 10.5 17.75 c 11.6 17.75 12.5 16.9 12.5 15.5 c "
    "12.5 6 l 12.5 5.5 12 5 11.5 5 c 11 5 10.5 5.5 10.5 6 c 10.5 14 l 11.5 14 l 11.5 6 l "
    "12.5 6 l h B ";
// The body is filled in the annotation colour; 0 g comes after it so that only the round hole is
// black.
const char* const kTag =
    "0 i "
    "0 G 0.59 w 1.5 10.5 m 1.5 18.5 l 9.5 18.5 l 18.5 9.5 l 10.5 1.5 l h f "
    "0 g 5.5 16 m 6.33 16 7 15.33 7 14.5 c 7 13.67 6.33 13 5.5 13 c 4.67 13 4 13.67 4 14.5 c "
    "4 15.33 4.67 16 5.5 16 c h f ";

// Sound icons. The speaker comes in two pieces: the box in black outline, then the cone in
// the annotation colour.
const char* const kSpeakerFixed =
    "0 G 0 i 0.59 w 4 M 0 j 1 J []0 d "
    "13 13 m 15 11.5 15 8.5 13 7 c S 15 15 m 18 12 18 8 15 5 c S ";
// The cone's outline uses the stroke colour, width and joins left by kSpeakerFixed, whose two arcs
// to the right of the cone are stroked only and need no fill colour.
const char* const kSpeakerColored = "2 7 m 2 13 l 5.5 13 l 10.5 17 l 10.5 3 l 5.5 7 l h B ";
// The stroke colour changes once the capsule is painted, so the black outline belongs to the
// capsule alone and not to the cradle, stem and foot.
const char* const kMic =
    "0 G 0 i 0.59 w 4 M 1 j 0 J []0 d "
    "7.5 11 m 7.5 17 l 7.5 18.1 8.6 19 10 19 c 11.4 19 12.5 18.1 12.5 17 c 12.5 11 l "
    "12.5 9.9 11.4 9 10 9 c 8.6 9 7.5 9.9 7.5 11 c h B "
    "0 g 1 1 0 RG 5 12 m 5 8.5 7.24 6.5 10 6.5 c 12.76 6.5 15 8.5 15 12 c S "
    "10 6.5 m 10 2 l S 6.5 1.5 m 13.5 1.5 l S ";

// "r g b rg " of the annotation colour; white without one.
std::string ColorOperator(const Markup& annot)
{
    // White is the starting value and stays when the annotation has no colour components. A pure
    // red annotation gives "1 0 0 rg "; the trailing blank keeps the operator apart from the
    // drawing text joined after it.
    Common::ColorValue rgb(1, 1, 1, 0);
    if (annot.GetColorCompNum() != 0) rgb = annot.GetColorAsRGB();
    std::ostringstream out;
    out << rgb.Get(0) << ' ' << rgb.Get(1) << ' ' << rgb.Get(2) << " rg ";
    return out.str();
}

// Icons are drawn in a box of this side, scaled onto the annotation rectangle.
constexpr double kIconBox = 20;

void WriteIcon(Markup& annot, const std::string& text)
{
    // A rectangle too small to hold the icon (writers often give a note a point for a
    // rectangle) would shrink it out of sight: it becomes the icon's box, keeping its upper
    // left corner, where a note is pinned.
    const Rect r = annot.GetRect();
    // One short side is enough to replace both. A rectangle (100, 200, 101, 201) becomes (100,
    // 181, 120, 201), and one 50 wide and 10 high also becomes 20 by 20.
    if (r.Width() < kIconBox || r.Height() < kIconBox)
        annot.SetRect(Rect(r.x1, r.y2 - kIconBox, r.x1 + kIconBox, r.y2));
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    SDF::Obj* stream = annot.GetAppearance();
    if (stream && stream->IsStream()) {
        // An existing appearance stream is kept as an object and only its data is replaced, so
        // refreshing again does not add another stream to the document.
        stream->SetStreamData(bytes, text.size(), nullptr);
    } else {
        SDF::SDFDoc* doc = annot.GetSDFObj()->GetDoc();
        // A new stream has to belong to a document, so without one no appearance is set.
        if (!doc) return;
        stream = doc->CreateIndirectStream(bytes, text.size());
    }
    // Done for a reused stream as well as a new one, because the coordinates of the drawings count
    // on the 20 by 20 box.
    Annot::AddDefaultApp(Rect(0, 0, kIconBox, kIconBox), stream);
    annot.SetAppearance(stream, Annot::e_normal, nullptr);
}

// The icon number of the "Name" entry in the given table, or `absent` when there is no entry. A
// name that is not in the table gives whatever GetType returns for it, not `absent`, so callers
// must deal with that value themselves.
int NameIcon(SDF::Obj* dict, const SimpleEnumMapper& names, int absent)
{
    SDF::Obj* name = dict->FindObj("Name");
    if (!name) return absent;
    return SimpleEnumMapper::GetType(name->GetName(), names);
}

}  // namespace

int Text::GetIcon() const
{
    // Comes first because NameIcon uses the dictionary without testing it for null.
    CheckValid();
    return NameIcon(mp_obj, TextIconNames(), e_note);
}

void Text::RefreshAppearanceImpl()
{
    // clang-format off
    MVN_ASSERT(mp_obj && this->IsValid(), "mvn::PDF::Annots::Text::RefreshAppearanceImpl", "operation on invalid object");
    // clang-format on
    static const char* const kDrawings[] = {kComment,   kKey,    kHelp, kNewParagraph,
                                            kParagraph, kInsert, kNote};
    int icon = GetIcon();
    // Keeps the index inside the table for a name without an icon. kDrawings is indexed by the
    // enum value, so its order must follow the enum, with the note last.
    if (icon < 0 || icon > e_note) icon = e_note;
    WriteIcon(*this, ColorOperator(*this) + kDrawings[icon]);
}

int FileAttachment::GetIcon() const
{
    CheckValid();
    return NameIcon(mp_obj, FileAttachmentIconNames(), e_push_pin);
}

void FileAttachment::RefreshAppearanceImpl()
{
    // clang-format off
    MVN_ASSERT(mp_obj && this->IsValid(), "mvn::PDF::Annots::FileAttachment::RefreshAppearanceImpl", "operation on invalid object");
    // clang-format on
    const int icon = GetIcon();
    const std::string color = ColorOperator(*this);
    switch (icon) {
    // The graph needs the colour between its pieces: kGraphFixed sets white and black fills that
    // would replace a colour placed before it. The other drawings start with a shape in the
    // annotation colour, so there it goes in front.
    case e_graph: WriteIcon(*this, kGraphFixed + color + kGraphColored); break;
    case e_push_pin: WriteIcon(*this, color + kPushPin); break;
    case e_paperclip: WriteIcon(*this, color + kPaperclip); break;
    case e_tag: WriteIcon(*this, color + kTag); break;
    default:
        // clang-format off
        MVN_ASSERT(false, "mvn::PDF::Annots::FileAttachment::RefreshAppearanceImpl", "invalid enum value");
        // clang-format on
    }
}

// Compares the name exactly, without a table; a missing entry and an unfamiliar name both give
// e_unknown_icon.
int Sound::GetIcon() const
{
    CheckValid();
    SDF::Obj* name = mp_obj->FindObj("Name");
    if (!name) return e_unknown_icon;
    const std::string text = name->GetName();
    if (text == "Speaker") return e_speaker;
    if (text == "Mic") return e_mic;
    return e_unknown_icon;
}

void Sound::RefreshAppearanceImpl()
{
    // clang-format off
    MVN_ASSERT(mp_obj && this->IsValid(), "mvn::PDF::Annots::Sound::RefreshAppearanceImpl", "operation on invalid object");
    // clang-format on
    const std::string color = ColorOperator(*this);
    // Tests only for the microphone, so e_unknown_icon is drawn as the speaker.
    if (GetIcon() == e_mic)
        WriteIcon(*this, color + kMic);
    else
        WriteIcon(*this, kSpeakerFixed + color + kSpeakerColored);
}

}  // namespace Annots
}  // namespace PDF
}  // namespace mvn
