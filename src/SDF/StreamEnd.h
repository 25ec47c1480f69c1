#pragma once
// Where the data of a stream ends when its Length is missing or cannot be trusted. The stream
// reader (a stream without a usable Length) and the whole-file repair (every stream it meets)
// share these rules, so that both measure a stream alike.

#include <cstdint>
#include <optional>

#include "Filters/FilterReader.h"

namespace mvn {
namespace SDF {

struct StreamEnd {
    // The bytes of data: those before the closing "endstream", less one end of line (CR, LF
    // or CR LF) right before it, which belongs to the keyword.
    std::int64_t data_length;
    // The bytes from the data start to right after the closing "endstream".
    std::int64_t keyword_end;
};

// Reads from the reader's position (the first data byte) to the "endstream" that closes the
// data: the first one followed, after white space and comments, by "endobj", by the header of
// a next object ("12 0 obj"), by "xref", "trailer" or "startxref", or by the end of the data.
// An "endstream" followed by anything else is part of the data. The reader is left somewhere
// after that "endstream" (callers that go on reading seek to `keyword_end`). Throws "Unexpected
// end of stream" with `function` as the function name when the data ends before such an
// "endstream".
StreamEnd ScanStreamEnd(Filters::FilterReader& reader, const char* function);

// For data that no "endstream" closes, and for an object that runs on past where it should
// have ended: from the reader's position, the first line that begins with the header of an
// object ("12 0 obj"), "xref", "trailer" or "startxref", as a count of bytes from that
// position; nothing when no such line begins in the next `limit` bytes (before the end of the
// data when there is no limit). With `endobj_too` a line that begins with "endobj" is one too.
std::optional<std::int64_t> FindNextObjectLine(Filters::FilterReader& reader,
                                               std::int64_t limit = INT64_MAX,
                                               bool endobj_too = false);

// Whether a stream whose Length ends at the reader's position plausibly ends there: after
// white space comes "endstream", or, after an end of line (before the position, `after_eol`,
// or after it), a keyword that is "endobj" or a damaged "endstream" (at most two letters off,
// such as "enxstream" or "endstrem"). A Length that points into the middle of the data gives
// false.
bool IsPlausibleStreamEnd(Filters::FilterReader& reader, bool after_eol);

}  // namespace SDF
}  // namespace mvn
