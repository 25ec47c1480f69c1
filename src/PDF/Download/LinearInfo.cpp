/*
 * Answers lookups by page number, counted from 1, from tables filled beforehand, and joins a
 * page's own span with its shared groups into the byte ranges to request.
 */
#include "PDF/Download/LinearInfo.h"

namespace mvn {
namespace PDF {
namespace Download {

std::uint32_t LinearInfo::GetPageObject(std::uint32_t p) const
{
    // Zero needs its own test, since p - 1 would wrap around.
    if (p == 0 || p > page_first_object.size()) return 0;
    return page_first_object[p - 1];
}

std::uint32_t LinearInfo::GetThumbnailObject(std::uint32_t p) const
{
    if (p == 0 || p > thumbnail_objects.size()) return 0;
    return thumbnail_objects[p - 1];
}

ByteRange LinearInfo::GetThumbnailRange(std::uint32_t p) const
{
    if (p == 0 || p > thumbnail_offsets.size()) return {0, 0};
    return thumbnail_offsets[p - 1];
}

std::vector<ByteRange> LinearInfo::GetPageRanges(std::uint32_t p) const
{
    std::vector<ByteRange> ranges;
    if (!hints_read || p == 0 || p > page_count) return ranges;
    // Ranges are kept as [begin, end) in 64 bits while they are merged.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> spans;
    spans.emplace_back(page_offsets[p - 1], page_offsets[p]);
    for (const std::uint32_t s : page_groups[p - 1]) {
        // Nothing has been copied to ranges yet, so one bad group number empties the whole result.
        if (s >= shared_total) return ranges;
        const std::uint64_t begin = group_offsets[s];
        // The last group of the first page ends where the first page ends.
        const std::uint64_t end =
            s + 1 == shared_first_page ? page_offsets[1] : group_offsets[s + 1];
        // Only the latest span is compared, so group order matters: [1000, 1500) followed by a
        // group [1500, 1700) becomes (1000, 700).
        if (spans.back().second == begin) {
            spans.back().second = end;
            continue;
        }
        // Tested once the span can grow no further; the emplace_back below keeps back() valid.
        if (spans.back().second > file_length) spans.pop_back();
        spans.emplace_back(begin, end);
    }
    if (!spans.empty() && spans.back().second > file_length) spans.pop_back();
    ranges.reserve(spans.size());
    for (const auto& [begin, end] : spans) {
        // An end before its begin gives length 0, not a wrapped difference.
        ranges.emplace_back(static_cast<std::uint32_t>(begin),
                            static_cast<std::uint32_t>(end > begin ? end - begin : 0));
    }
    return ranges;
}

}  // namespace Download
}  // namespace PDF
}  // namespace mvn
