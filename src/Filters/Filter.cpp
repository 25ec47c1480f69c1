/*
 * Holds the behaviour filters share: ownership of the chain through m_attached, refusals for
 * optional operations, and a copying read built on the window calls. Deleting the head of a chain
 * also deletes the filters behind it, as each destructor deletes the next.
 */
#include "Filters/Filter.h"

#include <algorithm>
#include <cstring>

#include "Common/Exception.h"
#include "Common/UString.h"

namespace mvn {
namespace Filters {

Filter::~Filter() { delete m_attached; }

void Filter::AttachFilter(Filter* filter)
{
    // Attaching the same filter again must not delete it, or m_attached would dangle.
    if (m_attached != filter) {
        delete m_attached;
    }
    m_attached = filter;
}

Filter* Filter::ReleaseAttachedFilter()
{
    Filter* f = m_attached;
    // Without this the destructor would delete a filter the caller now owns.
    m_attached = nullptr;
    return f;
}

Filter* Filter::GetAttachedFilter() { return m_attached; }

Filter* Filter::GetSourceFilter()
{
    Filter* f = this;
    while (Filter* next = f->GetAttachedFilter()) {
        f = next;
    }
    return f;
}

const char* Filter::GetDecodeName() const { return GetName(); }

void Filter::SetStreamLength(std::uint64_t) {}

bool Filter::CanSeek() { return false; }

void Filter::Seek(std::int64_t, ReferencePos)
{
    MVN_ASSERT(false, "mvn::Filters::Filter::Seek", "Seek is not supported by this filter");
}

std::int64_t Filter::Tell()
{
    MVN_ASSERT(false, "mvn::Filters::Filter::Tell", "Tell is not supported by this filter");
    return 0;
}

Filter* Filter::CreateInputIterator()
{
    MVN_ASSERT(false, "mvn::Filters::Filter::CreateInputIterator",
               "CreateInputIterator() is not supported by this filter");
    return nullptr;
}

const UString& Filter::GetFilePath() const
{
    // Static, because the returned reference must outlive the call.
    static const UString empty;
    return empty;
}

std::size_t Filter::ReadDirect(std::uint8_t* dest, std::size_t n)
{
    std::size_t done = 0;
    while (done < n) {
        const std::size_t avail = Size();
        if (avail == 0) {
            break;
        }
        const std::size_t k = std::min(avail, n - done);
        std::memcpy(dest + done, Begin(), k);
        Consume(k);
        done += k;
    }
    return done;
}

void Filter::FlushAll()
{
    // Goes from this filter outwards, so bytes pushed into the next filter are there before that
    // one is flushed.
    for (Filter* f = this; f; f = f->GetAttachedFilter()) {
        f->Flush();
    }
}

std::int64_t GetFilterSize(Filter& filter)
{
    // The position is taken before the seek to the end, which would otherwise lose the caller's
    // place.
    const std::int64_t here = filter.Tell();
    filter.Seek(0, Filter::e_end);
    const std::int64_t size = filter.Tell();
    filter.Seek(here, Filter::e_begin);
    return size;
}

}  // namespace Filters
}  // namespace mvn
