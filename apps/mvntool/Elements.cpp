// mvntool elements FILE PAGE: the elements the content reader hands out for a page, one line
// each, indented by the depth of the form they belong to (forms are entered).

#include <cstdio>
#include <string>

#include "Command.h"
#include "ContentTools.h"
#include "PDF/Element.h"
#include "PDF/ElementReaderImpl.h"
#include "PDF/Font.h"
#include "PDF/GState.h"
#include "PDF/Rect.h"
#include "PDF/Shading.h"
#include "SDF/Obj.h"

namespace mvntool {
namespace {

using namespace mvn;
using PDF::Element;

// Gives "-" for a null or non-name object, so a marked-content line without a usable tag reads
// "/-".
std::string Name(SDF::Obj* obj) { return obj && obj->IsName() ? obj->GetName() : "-"; }

// Builds the line in two stages: the switch writes the kind and its own details, then the box and
// visibility are appended whatever the kind.
std::string Describe(Element& e)
{
    std::string s;
    auto num = [](double v) { return FormatNumber(v); };
    switch (e.GetType()) {
    case Element::e_path: {
        s = "path";
        // Fill, stroke and clip are tested independently, so one path can show several: "path fill
        // stroke segments=5". A path with none of them still gets its segment count.
        if (e.IsFilled()) s += e.IsWindingFill() ? " fill" : " eofill";
        if (e.IsStroked()) s += " stroke";
        if (e.IsClippingPath()) s += e.IsClipWindingFill() ? " clip" : " eoclip";
        s += " segments=" + std::to_string(e.GetPathTypesCount());
        break;
    }
    case Element::e_text_begin: s = "BT"; break;
    case Element::e_text_end: s = "ET"; break;
    case Element::e_text_new_line: {
        double tx = 0, ty = 0;
        e.GetNewTextLineOffset(tx, ty);
        s = "newline " + num(tx) + " " + num(ty);
        break;
    }
    case Element::e_text: {
        // A null font prints as "-", since its name cannot be asked for.
        const PDF::Font font = e.GetGState()->GetFont();
        s = "text font=" + std::string(font.IsNull() ? "-" : font.GetName()) +
            " size=" + num(e.GetGState()->GetFontSize()) +
            " bytes=" + std::to_string(e.GetTextDataSize()) + " advance=" + num(e.GetTextLength());
        // Left out when zero, so the field appears only on text that carries an adjustment.
        if (e.GetPosAdjustment() != 0) s += " adjust=" + num(e.GetPosAdjustment());
        break;
    }
    case Element::e_image:
    // Both image kinds share the same fields and differ only in the first word, as in "image
    // 640x480 bpc=8 components=3".
    case Element::e_inline_image:
        s = std::string(e.GetType() == Element::e_image ? "image " : "inline-image ") +
            std::to_string(e.GetImageWidth()) + "x" + std::to_string(e.GetImageHeight()) +
            " bpc=" + std::to_string(e.GetBitsPerComponent()) +
            " components=" + std::to_string(e.GetComponentNum());
        if (e.IsImageMask()) s += " mask";
        break;
    case Element::e_shading: s = "shading"; break;
    case Element::e_form: s = "form"; break;
    case Element::e_group_begin: s = "q"; break;
    case Element::e_group_end: s = "Q"; break;
    case Element::e_marked_content_begin: s = "begin-marked /" + Name(e.GetMCTag()); break;
    case Element::e_marked_content_end: s = "end-marked"; break;
    case Element::e_marked_content_point: s = "marked-point /" + Name(e.GetMCTag()); break;
    // Any other type still yields a line, so the output keeps one line per element visited.
    default: s = "null"; break;
    }
    PDF::Rect box;
    // GetBBox reports whether there is a box; without one the field is omitted rather than printed
    // as zeros.
    if (e.GetBBox(box))
        s += " box=[" + num(box.x1) + " " + num(box.y1) + " " + num(box.x2) + " " + num(box.y2) +
             "]";
    if (!e.IsOCVisible()) s += " hidden";
    return s;
}

// Bad arguments and a missing page throw before anything is printed. The document is declared
// before the reader, so it is destroyed after it and outlives the walk.
int Run(const Args& args)
{
    const Args pos = Positionals(args, 2);
    auto doc = OpenDocument(pos[0], Option(args, "password"));
    const PDF::Page page = PageOf(*doc, pos[1]);
    PDF::ElementReaderImpl reader;
    WalkElements(reader, page, [](Element& e, int depth) {
        // Two spaces per level: an element in a form within a form has depth 2 and starts after
        // four spaces.
        std::printf("%s%s\n", std::string(2 * static_cast<std::size_t>(depth), ' ').c_str(),
                    Describe(e).c_str());
    });
    return 0;
}

// Constructing this static object registers the subcommand before main() looks it up.
const Command command("elements", "FILE PAGE [--password P]",
                      "  --password P   the document's password\n"
                      "Prints one line per element of the page (forms entered and indented): its\n"
                      "kind, what it paints and its box in page space.\n",
                      Run, "--password=");

}  // namespace
}  // namespace mvntool
