#pragma once
// Decodes baseline and progressive JPEG data (the PDF DCTDecode filter) with libjpeg. The
// window is one decoded row, 8 bits per component, interleaved, in the colour model libjpeg
// produces (gray, RGB or CMYK). A large read (ReadDirect) has libjpeg write whole rows straight
// into the caller's buffer, several per call, with the same bytes as the window would give. Without
// an Adobe marker the PDF ColorTransform parameter tells whether three- and four-component data are
// colour-transformed (YCbCr, YCCK). libjpeg errors surface as mvn::Common::Exception; a stream that
// ends early is decoded as far as it goes.

#include <memory>

#include "Filters/BufFilter.h"

namespace mvn {
namespace Filters {

class DCTDecode : public BufFilter {
public:
    // Takes over `input`. `color_transform` is the PDF ColorTransform parameter, -1 when the
    // stream does not give one. Nothing is read yet.
    explicit DCTDecode(Filter* input, int color_transform = -1);
    ~DCTDecode() override;

    const char* GetName() const override;
    void Flush() override;
    // Decodes the next row; 0 after the last one.
    std::size_t Process() override;
    // Whole rows go from libjpeg into `dest` without passing through the window; what is left
    // of the window and a part row at the end are copied as usual.
    std::size_t ReadDirect(std::uint8_t* dest, std::size_t n) override;

    struct State;  // the libjpeg objects

private:
    void Start();
    // Decodes up to `count` rows (at most kMaxRowsPerCall) to `dest`, rows `m_buf_size` bytes
    // apart, or one row into the window's buffer when `dest` is null; returns the number of
    // rows, 0 after the last one. A failure leaves the decoder finished.
    std::size_t DecodeRows(std::uint8_t* dest, std::size_t count);
    std::size_t NextRows(std::uint8_t* dest, std::size_t count);
    // Rethrows a failure recorded while libjpeg was running.
    void CheckFailure(int result);

    std::unique_ptr<State> mp_state;
    int m_color_transform;
    bool m_started;
    bool m_finished;
};

}  // namespace Filters
}  // namespace mvn
