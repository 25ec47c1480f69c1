/*
 * Lets tests feed an image converter from values written in the test, without a PDF document. A
 * test builds a TestImage from a colour space and raw sample bytes, optionally adds Decode and
 * Mask arrays, and hands it to a converter, which asks for everything through the ImageBase
 * interface. Drain then reads the converter to its end, and Bytes spells the input and the
 * expected output.
 */
#pragma once
// An image test double answering the image questions from values the test sets, and helpers
// that drain an image converter.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Filters/ExtBufInputFilter.h"
#include "Filters/FilterReader.h"
#include "PDF/ColorSpace.h"
#include "PDF/ImageBase.h"
#include "PDF/PDFTestObjects.h"

namespace mvn {
namespace test {

class TestImage : public PDF::ImageBase {
public:
    // An image in the colour space written in PDF syntax ("" for none).
    TestImage(const std::string& cs_text, int width, int height, int bits,
              std::vector<std::uint8_t> data)
        : width(width), height(height), bits(bits), data(std::move(data))
    {
        // Without text the colour space stays null and GetComponentNum answers 1. In this body
        // data means the parameter, which has already been moved from.
        if (!cs_text.empty()) {
            cs_obj = ParseObj(cs_text);
            cs = PDF::ColorSpace(cs_obj.get());
        }
    }

    // An image in the colour space of `cs_object`.
    TestImage(std::unique_ptr<SDF::Obj> cs_object, int width, int height, int bits,
              std::vector<std::uint8_t> data)
        : width(width), height(height), bits(bits), data(std::move(data))
    {
        // The object moves into the member first; after that cs_object is null, so the colour
        // space is taken from cs_obj.
        cs_obj = std::move(cs_object);
        cs = PDF::ColorSpace(cs_obj.get());
    }

    TestImage& Decode(const std::string& text)
    {
        decode = ParseObj(text);
        return *this;
    }
    TestImage& Mask(const std::string& text)
    {
        mask = ParseObj(text);
        return *this;
    }

    Filters::Filter* GetImageData() override
    {
        // Each call makes a new filter over all of the bytes, so one image can be converted
        // several times. The image keeps no pointer to it, so releasing it is up to the caller.
        return new Filters::ExtBufInputFilter(data.data(), data.size());
    }
    std::int64_t GetImageDataSize() override { return static_cast<std::int64_t>(data.size()); }
    PDF::ColorSpace GetImageColorSpace() override { return cs; }
    int GetImageWidth() override { return width; }
    int GetImageHeight() override { return height; }
    SDF::Obj* GetDecodeArray() override { return decode.get(); }
    int GetBitsPerComponent() override { return bits; }
    int GetComponentNum() override { return image_mask || cs.IsNull() ? 1 : cs.GetComponentNum(); }
    bool IsImageMask() override { return image_mask; }
    bool IsImageInterpolate() override { return false; }
    SDF::Obj* GetMask() override { return mask.get(); }
    SDF::Obj* GetSoftMask() override { return nullptr; }
    int GetImageRenderingIntent() override { return 1; }

    // Public so that a test can change them after construction, as it does with image_mask.
    int width;
    int height;
    int bits;
    std::vector<std::uint8_t> data;
    bool image_mask = false;
    // Owns the object that cs was made from, and so is kept for as long as cs.
    std::unique_ptr<SDF::Obj> cs_obj;
    PDF::ColorSpace cs;
    std::unique_ptr<SDF::Obj> decode;
    std::unique_ptr<SDF::Obj> mask;
};

// Everything a filter delivers.
inline std::vector<std::uint8_t> Drain(Filters::Filter& filter)
{
    Filters::FilterReader reader(filter);
    std::vector<std::uint8_t> out;
    reader.ReadAll(out);
    return out;
}

// Takes int so that plain numbers can be listed without casts; only the low eight bits are kept,
// so 256 would become 0.
inline std::vector<std::uint8_t> Bytes(std::initializer_list<int> values)
{
    std::vector<std::uint8_t> out;
    for (int v : values) out.push_back(static_cast<std::uint8_t>(v));
    return out;
}

}  // namespace test
}  // namespace mvn
