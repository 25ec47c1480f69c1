// mvntool text FILE PAGE [--flags N]: the text of a page as extraction writes it (words in
// reading order, a space between the words of a line, a line feed after each line), in UTF-8.
// --flags takes the extraction flags as a number; the default, -1, sets every flag, as the
// text search extracts.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "Command.h"
#include "Common/UString.h"
#include "ContentTools.h"
#include "PDF/PDFDoc.h"
#include "PDF/Text/BlockFlow.h"
#include "PDF/Text/PageText.h"
#include "PDF/Text/TextLayoutEngine.h"

namespace mvntool {
namespace {

using namespace mvn;

int Run(const Args& args)
{
    const Args pos = Positionals(args, 2);
    const long flags = ToLong(Option(args, "flags", "-1"), "--flags");
    auto doc = OpenDocument(pos[0], Option(args, "password"));
    const PDF::Page page = PageOf(*doc, pos[1]);
    PDF::PageText text;
    text.Reset(static_cast<std::uint32_t>(flags));
    PDF::TextLayoutEngine engine;
    const std::unique_ptr<PDF::BlockFlow> flows =
        engine.ExtractPage(page, static_cast<std::uint32_t>(flags));
    if (flows) text.Write(*flows, engine.GetCovers());
    const std::vector<std::uint16_t>& units = text.GetText();
    const UString s(reinterpret_cast<const Unicode*>(units.data()), units.size());
    const std::string utf8 = s.ConvertToUtf8();
    std::fwrite(utf8.data(), 1, utf8.size(), stdout);
    return 0;
}

const Command command(
    "text", "FILE PAGE [--flags N] [--password P]",
    "  --flags N      extraction flags (1 expand ligatures, 2 remove duplicates,\n"
    "                 4 keep punctuation in words, 8 ignore clipping and covering\n"
    "                 images, 16 keep invisible text); default -1, all of them\n"
    "  --password P   the document's password\n"
    "Prints the page's text in reading order, UTF-8, one line per text line.\n",
    Run, "--flags= --password=");

}  // namespace
}  // namespace mvntool
