#pragma once
// A small page for the render context's tests: an output buffer (BGRA, opaque white unless
// told otherwise) drawn by a RenderPage from a script (Support/ScriptReader.h), with the
// device matrix the identity, so that page point (x, y) is pixel column x, row y.

#include <cstdint>
#include <string>
#include <vector>

#include "Common/Matrix2D.h"
#include "PDF/Rect.h"
#include "PDF/Render/PDFAGG/RenderPage.h"
#include "Support/ScriptReader.h"

namespace mvn::test {

struct Canvas {
    int width;
    int height;
    int channels;
    int stride;
    std::vector<std::uint8_t> out;
    PDF::RenderPage page;
    ScriptReader reader;
    std::vector<std::string> errors;

    Canvas(int w, int h, int ch = 4, std::uint8_t fill = 255)
        : width(w),
          height(h),
          channels(ch),
          stride((w * ch + 3) / 4 * 4),
          out(static_cast<std::size_t>(stride) * h, fill)
    {
        page.SetErrorReportProc(&Collect, &errors);
    }

    static void Collect(const char* message, void* data)
    {
        static_cast<std::vector<std::string>*>(data)->push_back(message);
    }

    // Draws the script into the output in `mode` (2: through the internal buffer).
    void Draw(const std::string& script, int mode = 2,
              const Common::Matrix2D& device = Common::Matrix2D(), const PDF::Rect* bands = nullptr)
    {
        reader.Start(script);
        // The page clip: everything the buffer shows.
        const PDF::Rect clip(-1e6, -1e6, 1e6, 1e6);
        page.DrawPage(out.data(), width, height, stride, channels, channels, mode, false, &reader,
                      device, clip, bands, nullptr, nullptr, false);
    }

    std::uint8_t* At(int x, int y) { return out.data() + y * stride + x * channels; }
    std::vector<int> Px(int x, int y)
    {
        const std::uint8_t* p = At(x, y);
        return std::vector<int>(p, p + channels);
    }
    // How much of black paint covers the pixel of a white page: 255 - blue.
    int Ink(int x, int y) { return 255 - At(x, y)[0]; }
    // Pixels with any paint in column x / row y.
    int InkedInRow(int y)
    {
        int n = 0;
        for (int x = 0; x < width; ++x) n += Ink(x, y) > 0;
        return n;
    }
    int InkedInColumn(int x)
    {
        int n = 0;
        for (int y = 0; y < height; ++y) n += Ink(x, y) > 0;
        return n;
    }
    int TotalInk()
    {
        int n = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) n += Ink(x, y);
        return n;
    }
};

}  // namespace mvn::test
