// The converter's page-list and clip-box parsers: the first two bytes give the page count, the
// rest is the option text. A page list either fills the set or raises the toolkit's exception;
// every number in the set is positive, and a number above the page count comes from a piece of
// its own (ranges stop at the last page).
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

#include "Common/Exception.h"
#include "misc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2) return 0;
    const int page_count = data[0] | (data[1] << 8);
    const std::string text(reinterpret_cast<const char*>(data + 2), size - 2);

    std::set<int> pages;
    try {
        vistrel::ParsePages(text, pages, page_count);
    } catch (const mvn::Common::Exception&) {
    }
    std::size_t pieces = 1;
    for (char c : text) pieces += c == ',';
    std::size_t above = 0;
    for (int n : pages) {
        if (n <= 0) std::abort();
        above += n > page_count;
    }
    if (above > pieces) std::abort();

    mvn::PDF::Rect rect;
    if (vistrel::ParseClipRect(text, rect) && !(rect.x1 <= rect.x2 && rect.y1 <= rect.y2)) {
        // Only numbers that are not numbers (NaN) escape the ordering.
        if (rect.x1 == rect.x1 && rect.x2 == rect.x2 && rect.y1 == rect.y1 && rect.y2 == rect.y2)
            std::abort();
    }

    std::string lower = text;
    vistrel::ToLowerWide(lower);
    if (lower.size() != text.size()) std::abort();
    return 0;
}
