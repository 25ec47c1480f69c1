// mvntool search FILE PATTERN [--regex] [--case] [--whole] [--up]: every match of the pattern
// in the document, one tab-separated line each: the page number (from 1), the matched text
// (UTF-8) and the quads of the matched characters (eight numbers each, comma-separated,
// quads separated by ';').

#include <cstdio>
#include <string>
#include <vector>

#include "Command.h"
#include "Common/UString.h"
#include "ContentTools.h"
#include "PDF/PDFDoc.h"
#include "PDF/Text/TextSearch.h"
#include "PDF/Text/TextSelectionData.h"

namespace mvntool {
namespace {

using namespace mvn;

// Opens the document, lets one TextSearch walk its pages and turns each match it reports into one
// output line. The exit status is 0 whether or not anything matched, so a caller tells the cases
// apart by the output.
int Run(const Args& args)
{
    const Args pos = Positionals(args, 2);
    auto doc = OpenDocument(pos[0], Option(args, "password"));
    // Highlight collection is on whatever options are given, because the loop below builds its
    // quads from the highlight ranges; the options only add bits to it.
    std::uint32_t mode = PDF::TextSearch::e_collect_highlights;
    if (Flag(args, "regex")) mode |= PDF::TextSearch::e_regex;
    if (Flag(args, "case")) mode |= PDF::TextSearch::e_match_case;
    if (Flag(args, "whole")) mode |= PDF::TextSearch::e_whole_words;
    if (Flag(args, "up")) mode |= PDF::TextSearch::e_backward;
    const UString pattern(pos[1], UString::e_utf8_bytes);
    if (pattern.IsEmpty()) throw UsageError{"the pattern is empty"};
    const int pages = doc->GetPageCount();
    if (pages < 1) return 0;
    PDF::TextSearch search;
    // Set before the search begins, since GetQuads below supplies the character quads that the
    // ranges are mapped to.
    search.SetCollectQuads(true);
    if (!search.Begin(pattern, *doc, mode, pages)) return 0;
    int page = 0;
    UString result, context;
    PDF::HighlightSet highlights;
    std::vector<PDF::SelectionPiece> pieces;
    while (search.Run(page, result, context, highlights) == PDF::TextSearch::e_search_found) {
        // Emptied once per match and not per range, so a match made of several ranges gathers its
        // quads in one list.
        pieces.clear();
        for (const PDF::HighlightSet::Range& range : highlights.GetRanges())
            PDF::HighlightsToQuads(search.GetCharNumbers(), search.GetPageText(), search.GetQuads(),
                                   range, pieces);
        std::string line = std::to_string(page) + '\t' + result.ConvertToUtf8() + '\t';
        char number[32];
        for (std::size_t p = 0; p < pieces.size(); ++p) {
            if (p) line += ';';
            for (int k = 0; k < 8; ++k) {
                // Only the first number of a quad goes without a leading comma, so two quads come
                // out as eight numbers, a semicolon and eight more.
                std::snprintf(number, sizeof number, k ? ",%.2f" : "%.2f", pieces[p].quad[k]);
                line += number;
            }
        }
        line += '\n';
        // Written by length, so a zero byte in the matched text would not cut the line short.
        std::fwrite(line.data(), 1, line.size(), stdout);
    }
    return 0;
}

// The last string lists the options Run reads, with '=' after those that take a value; keep it in
// step with the Option and Flag calls.
const Command command(
    "search", "FILE PATTERN [--regex] [--case] [--whole] [--up] [--password P]",
    "  --regex        the pattern is a regular expression (Perl syntax)\n"
    "  --case         match case\n"
    "  --whole        whole words only\n"
    "  --up           search from the last page toward the first\n"
    "  --password P   the document's password\n"
    "Prints one line per match: page (from 1), the matched text and the quads of\n"
    "its characters, separated by tabs.\n",
    Run, "--regex --case --whole --up --password=");

}  // namespace
}  // namespace mvntool
