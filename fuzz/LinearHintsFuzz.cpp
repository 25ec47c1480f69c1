// Fuzz target of the linearization dictionary and hint table reader: the input is a whole
// file in memory. Reading must never raise, and whatever it accepts must answer every query
// with ranges inside the file.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "Filters/ExtBufInputFilter.h"
#include "PDF/Download/LinearParser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > 0xFFFFFFFFu) return 0;
    mvn::Filters::ExtBufInputFilter input(data, size);
    mvn::PDF::Download::LinearParser parser;
    parser.SetInput(&input);
    parser.ReadLinearizationDict(static_cast<std::uint32_t>(size));
    parser.ReadHintTables(nullptr);
    const auto& info = parser.GetInfo();
    if (!info.HasHints()) return 0;
    for (std::uint32_t p = 1; p <= info.GetPageCount() + 1; ++p) {
        for (const auto& [offset, length] : info.GetPageRanges(p)) {
            if (std::uint64_t(offset) + length > size) std::abort();
        }
        info.GetPageObject(p);
        const auto thumb = info.GetThumbnailRange(p);
        if (std::uint64_t(thumb.first) + thumb.second > size) std::abort();
    }
    return 0;
}
