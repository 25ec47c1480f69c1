#pragma once
// mvn::PDF::Download::LinearInfo: what the linearization dictionary and the hint tables of a
// linearized file say about where things are, as file offsets. Filled by LinearParser; read by
// the linearized downloader to ask for exactly the bytes a page, the outline or the named
// destinations need.
//
// Locations in the hint tables are written as if the hint streams were absent from the file;
// the offsets kept here are real file offsets: a location at or past the primary hint stream is
// moved by its length (and one at or past the overflow hint stream by that one's too).

#include <cstdint>
#include <utility>
#include <vector>

namespace mvn {
namespace PDF {
namespace Download {

// A byte range of the file: (offset, length).
using ByteRange = std::pair<std::uint32_t, std::uint32_t>;

struct LinearInfo {
    // O: object number of the first page's page object.
    std::uint32_t first_page_object = 0;
    // Lengths from the H array (the overflow length is 0 without an overflow stream), and the
    // offsets of both streams.
    std::uint32_t primary_hint_length = 0;
    std::uint32_t overflow_hint_length = 0;
    std::uint32_t primary_hint_offset = 0;
    std::uint32_t overflow_hint_offset = 0;
    // L and N.
    std::uint32_t file_length = 0;
    std::uint32_t page_count = 0;
    // Shared object groups in all, and those of the first page.
    std::uint32_t shared_total = 0;
    std::uint32_t shared_first_page = 0;
    // The file is linearized and its dictionary was read; cleared by every failure.
    bool valid = false;
    // The hint tables were decoded completely.
    bool hints_read = false;
    // N + 1 offsets: page p (from 1) occupies [page_offsets[p - 1], page_offsets[p]).
    std::vector<std::uint32_t> page_offsets;
    // shared_total + 1 offsets of the shared object groups.
    std::vector<std::uint32_t> group_offsets;
    // The length each group has in the shared object hint table.
    std::vector<std::uint32_t> group_lengths;
    // N object numbers: entry p - 1 is the first object of page p.
    std::vector<std::uint32_t> page_first_object;
    // N object counts from the page offset hint table.
    std::vector<std::uint32_t> page_object_counts;
    std::uint32_t outline_offset = 0, outline_length = 0;
    std::uint32_t dests_offset = 0, dests_length = 0;
    // Per page: the thumbnail image's object number (0: none) and the range of its objects.
    std::vector<std::uint32_t> thumbnail_objects;
    std::vector<ByteRange> thumbnail_offsets;
    // N lists of the shared object groups each page refers to.
    std::vector<std::vector<std::uint32_t>> page_groups;

    bool IsLinearized() const { return valid; }
    bool HasHints() const { return hints_read; }
    std::uint32_t GetPageCount() const { return page_count; }
    // The first object of page p (from 1); 0 when p is not a page of the file.
    std::uint32_t GetPageObject(std::uint32_t p) const;
    ByteRange GetOutlineRange() const { return {outline_offset, outline_length}; }
    ByteRange GetNamedDestsRange() const { return {dests_offset, dests_length}; }
    // The thumbnail of page p (from 1): its image object (0: none) and its range ((0, 0): none).
    std::uint32_t GetThumbnailObject(std::uint32_t p) const;
    ByteRange GetThumbnailRange(std::uint32_t p) const;
    // The byte ranges page p (from 1) needs: its own objects, then its shared object groups,
    // adjacent ranges merged and ranges reaching past the end of the file dropped. Empty when
    // p is not a page of the file, the hints were not read, or a group number is out of range.
    std::vector<ByteRange> GetPageRanges(std::uint32_t p) const;
};

}  // namespace Download
}  // namespace PDF
}  // namespace mvn
