#pragma once
// The converter's small text routines: the page list, the clip rectangle, the lower-casing
// of file extensions and the text of file names in messages. Both parsers split their text at
// "," and drop empty pieces.

#include <set>
#include <string>
#include <string_view>

#include "PDF/Rect.h"

namespace vistrel {

// Fills `pages` (emptied first) from a page list of a document with `page_count` pages. Pieces:
// a number; "e", "E", "even" or "o", "O", "odd" (every even or odd page); "-" (every page);
// "L-R" with either end left out (1 and the page count), taken in either order, whose right end
// may carry "e"/"even" or "o"/"odd". Numbers are read as the C library's atoi reads them. A
// range never adds a number above the page count (a range wholly above it adds nothing); a
// single number above it stays in the set. A piece whose number is 0 or less throws
// "Incorrect Syntax for Pagelist <piece>"; the numbers of the pieces before it stay.
void ParsePages(const std::string& text, std::set<int>& pages, int page_count);

// Reads "x1,y1,x2,y2" (further pieces ignored, each read as the C library's atof reads it) into
// a normalised rectangle. False, and `rect` not to be used, when there are fewer than four
// pieces.
bool ParseClipRect(const std::string& text, mvn::PDF::Rect& rect);

// Lower-cases the letters A to Z and nothing else, so UTF-8 text stays valid.
void ToLowerWide(std::string& text);

// `text` as UTF-8 text: each byte that does not belong to a well-formed UTF-8 sequence (a file
// name on this system is any bytes) becomes U+FFFD, the replacement character.
std::string ValidUtf8(std::string_view text);

}  // namespace vistrel
