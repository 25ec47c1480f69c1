#pragma once
// The abstract byte stream of the toolkit. Filters are chained: each filter owns the filter
// attached to it, which is its data source (input filters) or its data sink (output filters).

#include <cstddef>
#include <cstdint>

namespace mvn {
class UString;

namespace Filters {

class Filter {
public:
    // Origins of Seek. The underlying type is fixed so that any other value can be passed
    // (and is refused).
    enum ReferencePos : int { e_begin = 0, e_cur = 1, e_end = 2 };

    // Deletes the attached filter, if any.
    virtual ~Filter();

    // Takes over `filter`; the previously attached filter is deleted unless it is the same one.
    virtual void AttachFilter(Filter* filter);
    // Hands the attached filter to the caller (ownership passes) and leaves none attached.
    virtual Filter* ReleaseAttachedFilter();
    virtual Filter* GetAttachedFilter();
    // The last filter of the chain (this one when nothing is attached).
    virtual Filter* GetSourceFilter();

    virtual const char* GetName() const = 0;
    // The PDF filter name that decodes what this filter produces.
    virtual const char* GetDecodeName() const;

    // The window: Begin is its first byte, Size the number of bytes in it (0 on an input filter
    // is the end of the data), Consume(n) reports n bytes read (input) or filled (output).
    virtual std::uint8_t* Begin() = 0;
    virtual std::size_t Size() = 0;
    virtual void Consume(std::size_t n) = 0;

    virtual std::uint64_t Count() = 0;
    // Sets the byte count and returns the previous one.
    virtual std::uint64_t SetCount(std::uint64_t n) = 0;
    // Sources override it to limit how many bytes they deliver.
    virtual void SetStreamLength(std::uint64_t n);

    // Pushes buffered output through to the attached filter.
    virtual void Flush() = 0;
    virtual bool IsInputFilter() = 0;

    virtual bool CanSeek();
    virtual void Seek(std::int64_t offset, ReferencePos origin);
    virtual std::int64_t Tell();
    // A new, independent input filter over the same data; ownership passes to the caller.
    virtual Filter* CreateInputIterator();
    // The path of a file filter; an empty string for all others.
    virtual const UString& GetFilePath() const;

    // Input filters: produce the next buffer of data and return its size (0 at the end).
    // Output filters: drain the buffered bytes into the attached filter and return the free
    // space that follows.
    virtual std::size_t Process() = 0;

    // Input filters: copies up to n bytes into dest and consumes them, exactly as a loop of
    // Size/Begin/Consume would; the count is below n only at the end of the data. File
    // filters override it to read large blocks straight into dest, bypassing their window.
    // FilterReader::Read uses it for large requests.
    virtual std::size_t ReadDirect(std::uint8_t* dest, std::size_t n);

    // Flush on this filter, then on each attached filter down to the end of the chain.
    void FlushAll();

protected:
    Filter() = default;
    explicit Filter(Filter* attached) : m_attached(attached) {}
    Filter(const Filter&) = delete;
    Filter& operator=(const Filter&) = delete;

    Filter* m_attached = nullptr;
};

// The size of a seekable filter's data: seeks to the end, takes Tell, seeks back.
std::int64_t GetFilterSize(Filter& filter);

}  // namespace Filters
}  // namespace mvn
