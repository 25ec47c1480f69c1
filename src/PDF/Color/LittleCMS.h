#pragma once
// mvn::CMS::LittleCMS: the colour-management engine over Little CMS 2. Transforms are 8 bits
// per channel, interleaved, with perceptual intent whatever the content asks for.
//
// Making a transform from an embedded profile takes milliseconds (Little CMS samples the
// whole pipeline), and one profile often stands behind many colour spaces: every shading or
// image naming it in an ICCBased array of its own is a colour space of its own, documents
// embed copies of it, and the files of a folder often embed the same sRGB profile. The engine
// keeps the last transforms it made from opened profiles into its own default profiles, keyed
// by the profile's bytes, and hands out transforms sharing them.

#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <vector>

#include "PDF/Color/CMSBase.h"

namespace mvn {
namespace CMS {

class LittleCMS : public CMSBase {
public:
    // Silences the library's error reports.
    LittleCMS();
    ~LittleCMS() override;

    // Made once: D50 white point and a gamma 2.2 tone curve.
    ColorProfile* GetDefaultGrayProfile() override;
    // Reads every byte of the filter, then lets Little CMS open them.
    ColorProfile* OpenProfile(Filters::Filter* filter, std::size_t size_hint) override;
    // Both profiles must be this engine's (LCMSColorProfile).
    ColorTransform* CreateTransform(ColorProfile* source, ColorProfile* dest) override;
    // Makes the transform's pipeline alone (without the table an optimised transform samples)
    // and deletes it.
    bool CanTransform(ColorProfile* source, ColorProfile* dest) override;
    // Transforms kept for sharing (at most kMaxShared).
    std::size_t SharedTransformCount();

    static constexpr std::size_t kMaxShared = 16;
    // Profiles larger than this are not kept.
    static constexpr std::size_t kMaxSharedBytes = std::size_t(4) << 20;
    // Little CMS's version 2 Lab identity profile for the white point.
    ColorProfile* CreateLabProfile(double x, double y, double z) override;
    // The built-in sRGB profile with its tone curves in their parametric form again (the
    // stored version 2 profile samples them into tables), so that a transform into it inverts
    // them by formula rather than by searching 4,096-entry tables.
    bool LoadBuiltInRGBProfile() override;

private:
    struct Shared {
        std::shared_ptr<const std::vector<std::uint8_t>> source;  // the source's bytes
        const ColorProfile* dest;
        std::uint64_t generation;  // of the default profiles when it was made
        std::shared_ptr<void> handle;
        int in_channels;
        int out_channels;
    };
    // The transform between the profiles, shared when one from the same bytes into `dest`
    // is kept, else made (and kept when `bytes` is not null).
    ColorTransform* MakeOrShare(void* source, std::uint32_t in_format, int in_channels,
                                const std::shared_ptr<const std::vector<std::uint8_t>>& bytes,
                                void* dest_handle, const ColorProfile* dest,
                                std::uint32_t out_format, int out_channels);

    std::mutex m_shared_mutex;
    std::list<Shared> m_shared;  // most recently used first
};

}  // namespace CMS
}  // namespace mvn
