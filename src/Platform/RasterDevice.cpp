/*
 * Records the calls made to a device, and converts 8-bit rows to and from RLE8. The encoder walks
 * the rows from the last to the first, since the encoded bitmap is bottom-up; the decoder starts
 * at the last row and moves up, so its result is top-down again, with rows packed at exactly the
 * width.
 */
#include "Platform/RasterDevice.h"

#include <algorithm>

namespace mvn {
namespace Platform {

RasterDevice::~RasterDevice() = default;

void RecordingRasterDevice::FillRect(int left, int top, int right, int bottom, std::uint8_t r,
                                     std::uint8_t g, std::uint8_t b)
{
    fills.push_back(Fill{left, top, right, bottom, r, g, b});
}

int RecordingRasterDevice::StretchBlit(int x, int y, int w, int h, const std::uint8_t* data,
                                       std::size_t size, int width, int height, int stride,
                                       Format format, const std::uint8_t* palette)
{
    Blit blit{x, y, w, h, width, height, stride, format, {}, {}};
    // The bytes are copied, so a record stays valid after the caller's buffer is gone.
    blit.data.assign(data, data + size);
    if (palette) blit.palette.assign(palette, palette + 256 * 3);
    blits.push_back(std::move(blit));
    return rows_answer < 0 ? height : rows_answer;
}

namespace {

// One row: runs of two or more equal bytes as (count, value); other bytes gathered into
// literal groups, written in absolute mode from three bytes on.
void EncodeRow(const std::uint8_t* row, int width, std::vector<std::uint8_t>& out)
{
    auto literals = [&out](const std::uint8_t* p, int n) {
        while (n > 0) {
            const int k = std::min(n, 255);
            // After a zero byte, the values 0, 1 and 2 are escapes (end of line, end of bitmap,
            // move), so one or two literals are written as runs of length 1 instead. 256 literals
            // become a group of 255 with its pad byte, then 1 and the last value.
            if (k >= 3) {
                out.push_back(0);
                out.push_back(static_cast<std::uint8_t>(k));
                out.insert(out.end(), p, p + k);
                if (k % 2) out.push_back(0);
            } else {
                for (int i = 0; i < k; ++i) {
                    out.push_back(1);
                    out.push_back(p[i]);
                }
            }
            p += k;
            n -= k;
        }
    };
    int x = 0;
    // The bytes from literal_start up to x are waiting to be written as literals; a run flushes
    // them first to keep the order. The row 5 7 7 7 gives 1 5 3 7.
    int literal_start = 0;
    while (x < width) {
        int run = 1;
        while (x + run < width && run < 255 && row[x + run] == row[x]) ++run;
        if (run >= 2) {
            literals(row + literal_start, x - literal_start);
            out.push_back(static_cast<std::uint8_t>(run));
            out.push_back(row[x]);
            x += run;
            literal_start = x;
        } else {
            ++x;
        }
    }
    literals(row + literal_start, x - literal_start);
}

}  // namespace

std::vector<std::uint8_t> EncodeRle8(const std::uint8_t* rows, int width, int height, int stride)
{
    std::vector<std::uint8_t> out;
    for (int y = height - 1; y >= 0; --y) {
        // Widened before multiplying, so that the offset of a far row does not overflow an int.
        EncodeRow(rows + static_cast<std::ptrdiff_t>(y) * stride, width, out);
        out.push_back(0);
        out.push_back(y == 0 ? 1 : 0);  // end of line, or of the bitmap after the top row
    }
    return out;
}

bool DecodeRle8(const std::uint8_t* data, std::size_t size, int width, int height,
                std::vector<std::uint8_t>& rows)
{
    rows.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
    int x = 0;
    int y = height - 1;  // bottom-up
    std::size_t i = 0;
    auto put = [&](std::uint8_t v) {
        // A move may leave the position outside the bitmap; that fails only when a pixel is then
        // written there.
        if (x >= width || y < 0) return false;
        rows[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + x++] = v;
        return true;
    };
    while (i + 1 < size) {
        const std::uint8_t count = data[i];
        const std::uint8_t value = data[i + 1];
        i += 2;
        if (count > 0) {
            for (int k = 0; k < count; ++k)
                if (!put(value)) return false;
            continue;
        }
        switch (value) {
        case 0:
            x = 0;
            --y;
            break;
        case 1: return true;
        // Moves right and up by the next two bytes; the pixels passed over keep the 0 they were
        // filled with.
        case 2:
            if (i + 1 >= size) return false;
            x += data[i];
            y -= data[i + 1];
            i += 2;
            break;
        default:
            if (i + value > size) return false;
            for (int k = 0; k < value; ++k)
                if (!put(data[i + k])) return false;
            // Skips the pad byte of an odd group: 5 literals take 6 bytes. If the data ends
            // without that pad, i passes size and the loop stops.
            i += value + (value % 2);
            break;
        }
    }
    // Data that runs out before the end-of-bitmap marker is refused, even when every pixel was
    // set.
    return false;
}

}  // namespace Platform
}  // namespace mvn
