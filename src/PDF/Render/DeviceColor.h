#pragma once
// The engine's span colour: up to 32 channel bytes, premultiplied, with the alpha byte at
// index n (n being the colour channel count of the target), then one flag byte. Arrays of span
// colours are arrays of these records, 33 bytes apart, so the record is a plain byte array.

#include <cstdint>

namespace mvn {
namespace PDF {
namespace Raster {

struct DeviceColor {
    static constexpr unsigned kMaxChannels = 32;

    std::uint8_t c[kMaxChannels];
    std::uint8_t flag;
};

static_assert(sizeof(DeviceColor) == 33, "span colours are 33 bytes apart");
static_assert(alignof(DeviceColor) == 1, "span colours are byte records");

// A colour of a one-channel 8-bit target: a value with its alpha.
struct GrayColor {
    std::uint8_t v;
    std::uint8_t a;
};

static_assert(sizeof(GrayColor) == 2, "gray span colours are two bytes apart");

}  // namespace Raster
}  // namespace PDF
}  // namespace mvn
