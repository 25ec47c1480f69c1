#pragma once
// The buffered base of every concrete filter: a byte buffer and a window into it.
//
// Reader: Size() (0 = end of data), Begin(), read up to that many bytes, Consume(used).
// Writer: Size() (room), Begin(), fill, Consume(filled), and at the end Flush()/FlushAll().
// An input filter's Process() runs only when its window is empty and refills the buffer; an
// output filter's Process() runs when the free space is used up and hands the bytes from the
// buffer begin up to the window position to the attached filter.

#include "Filters/Filter.h"

namespace mvn {
namespace Filters {

class BufFilter : public Filter {
public:
    ~BufFilter() override;

    std::uint8_t* Begin() override;
    std::size_t Size() override;
    void Consume(std::size_t n) override;
    std::uint64_t Count() override;
    std::uint64_t SetCount(std::uint64_t n) override;
    bool IsInputFilter() override;

    // count := 0; input: empty window (the next Begin/Size calls Process); output: the whole
    // buffer is free.
    virtual void ResetWindow();

protected:
    // Takes over `attached`. Without `external_buffer` a buffer of `buffer_size` bytes is
    // allocated and owned; otherwise the caller's buffer is used and never freed.
    BufFilter(Filter* attached, bool is_input, std::size_t buffer_size,
              std::uint8_t* external_buffer = nullptr);
    // Builds a filter over `other`: takes over other's attached filter (other keeps none),
    // copies its direction and buffer size and either allocates a new buffer (contents not
    // copied) or shares other's buffer without owning it.
    BufFilter(BufFilter& other, bool share_buffer);

    // Replaces the buffer by a new owned one of `new_size` bytes. The old bytes are copied as
    // far as they fit and the rest is zero-filled. Window fields are left to the caller.
    void ReallocBuffer(std::size_t new_size);

    bool m_is_input;
    bool m_owns_buffer;
    std::uint8_t* mp_buf_begin;
    std::uint8_t* mp_buf_end;
    std::size_t m_buf_size;
    std::uint8_t* mp_pos;    // start of the window
    std::size_t m_win_size;  // bytes left in the window
    std::uint64_t m_count;   // bytes consumed since the last reset
};

}  // namespace Filters
}  // namespace mvn
