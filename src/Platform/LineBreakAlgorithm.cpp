/*
 * Turns the line boundaries ICU finds into one verdict for each UTF-16 unit. A boundary at offset
 * k lies after unit k - 1, so its verdict goes to index k - 1, and units without a boundary keep
 * e_none. The iterator is opened and closed within the one call.
 */
#include "Platform/LineBreakAlgorithm.h"

#include <limits>

#include "Common/Exception.h"

namespace mvn {
namespace Platform {
namespace linebreak {

namespace {

// The rules of Japanese in their strict form, which Chinese follows too.
constexpr const char* kRules = "ja@lb=strict";

}  // namespace

std::vector<After> Breaks(const char16_t* text, std::size_t n, const IcuLibrary* library)
{
    const char* const function = "mvn::Platform::linebreak::Breaks";
    const IcuLibrary& icu = RequireIcu(library, function);
    std::vector<After> after(n, After::e_none);
    if (n == 0) return after;
    // The library counts a text's units in 32 bits.
    MVN_ASSERT(n <= std::size_t(std::numeric_limits<std::int32_t>::max()), function,
               "Text too long for its line breaks to be found");
    static_assert(sizeof(UChar) == sizeof(char16_t));
    UErrorCode status = U_ZERO_ERROR;
    UBreakIterator* const lines = icu.break_open(UBRK_LINE, kRules, text, std::int32_t(n), &status);
    if (U_FAILURE(status)) {
        // Closed here because the assertion below throws past the close at the end.
        if (lines) icu.break_close(lines);
        MVN_ASSERT(false, function, "The places lines may break could not be found");
    }
    for (std::int32_t at = icu.break_next(lines); at != UBRK_DONE; at = icu.break_next(lines)) {
        // Offset 0 has no unit before it: at - 1 would wrap round.
        if (at <= 0 || std::size_t(at) > n) continue;
        const std::int32_t status_at = icu.break_status(lines);
        const bool must = status_at >= UBRK_LINE_HARD && status_at < UBRK_LINE_HARD_LIMIT;
        after[std::size_t(at) - 1] = must ? After::e_must : After::e_allowed;
    }
    icu.break_close(lines);
    // ICU need not report the text's end as a hard break, so it is set here.
    after[n - 1] = After::e_must;
    return after;
}

}  // namespace linebreak
}  // namespace Platform
}  // namespace mvn
