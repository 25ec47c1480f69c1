/*
 * Converts colours described by an embedded ICC profile to gray, RGB and CMYK. Each conversion
 * asks GetTransform for its target, which opens the profile and builds the transform when first
 * needed and then keeps both for the life of the space. When it returns null, the alternate space
 * converts the same components instead. The constructor settles the component count, the alternate
 * and the ranges, so this fallback is in place before the first conversion.
 */
#include "PDF/Color/ICC.h"

#include <cmath>

#include "Common/Exception.h"
#include "PDF/Color/CMSBase.h"
#include "SDF/DocCore.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "SDF/ProblemCodes.h"

namespace mvn {
namespace PDF {
namespace Color {

namespace {

// Any count other than 1 or 3 gives CMYK, so the caller has to have checked that n is 1, 3 or 4.
ColorSpace DeviceSpaceFor(int n)
{
    return n == 1 ? ColorSpace::CreateDeviceGray()
                  : (n == 3 ? ColorSpace::CreateDeviceRGB() : ColorSpace::CreateDeviceCMYK());
}

}  // namespace

ICC::ICC(SDF::Obj* obj) : ColorSpaceImpl(obj)
{
    SDF::Obj* stream = GetProfileObj();
    const double n = std::trunc(stream->Get("N").Value()->GetNumber());
    // The test is made on the double, before the cast, whose result is undefined for a value that
    // does not fit. The fraction is already gone, so 3.7 counts as 3. The limit of 4 is also what
    // makes the fixed arrays m_low and m_high long enough.
    MVN_ASSERT(n == 1 || n == 3 || n == 4, "mvn::PDF::Color::ICC::ICC",
               "N in ICC must be 1, 3, or 4");
    m_n = static_cast<std::int32_t>(n);

    // With an engine the profile is opened now, once; a document that collects problems has
    // them recorded while it is read.
    if (CMS::CMSBase::GetEngine() != nullptr || SDF::CollectLevelOf(obj) != 0) OpenProfile();

    // The alternate must have the component count of the space: one that has not is replaced
    // by the device space of that count.
    if (SDF::Obj* alt = stream->FindObj("Alternate")) m_alt = ColorSpace(alt);
    if (m_alt.IsNull() || m_alt.GetComponentNum() != m_n) m_alt = DeviceSpaceFor(m_n);

    // Range holds a low and high pair for each component, at 2i and 2i + 1, so N = 3 reads six
    // numbers. Without it each component keeps 0 to 1.
    if (SDF::Obj* range = stream->FindObj("Range")) {
        for (int i = 0; i < m_n; ++i) {
            m_low[i] = range->GetAt(2 * i)->GetNumber();
            m_high[i] = range->GetAt(2 * i + 1)->GetNumber();
        }
    }
}

ICC::~ICC()
{
    // Entries that were never built are null, and deleting null does nothing.
    for (CMS::ColorTransform* t : mp_transform) delete t;
    delete mp_profile;
}

SDF::Obj* ICC::GetProfileObj() const
{
    SDF::Obj* obj = const_cast<ICC*>(this)->GetSDFObj();
    // The space may be given as the array or as the bare profile stream; the array holds the
    // stream at index 1.
    return obj->IsArray() ? obj->GetAt(1) : obj;
}

void ICC::AddProblem(int code)
{
    if (SDF::ProblemLog* log = SDF::ProblemLogOf(GetSDFObj())) log->Add(code, GetSDFObj());
}

CMS::ColorProfile* ICC::GetProfile() { return OpenProfile(); }

CMS::ColorProfile* ICC::OpenProfile()
{
    if (mp_profile) return mp_profile;
    CMS::CMSBase* engine = CMS::CMSBase::GetEngine();
    // A profile refused for its channel count stays refused. The other failures leave no mark, so
    // a later call may try again.
    if (engine == nullptr || m_profile_refused) return nullptr;
    SDF::Obj* stream = GetProfileObj();
    if (!stream->IsStream()) return nullptr;

    // Data that cannot be read (a damaged filter chain) is a profile that does not open.
    CMS::ColorProfile* profile = nullptr;
    try {
        const double raw_length = stream->GetRawStreamLength();
        // The raw length is the size before decoding, so half as much again is only an estimate of
        // the decoded size: 1000 bytes give a hint of 1500. An unknown or zero length gives 0.
        const std::size_t hint = raw_length > 0 ? static_cast<std::size_t>(raw_length * 1.5) : 0;
        profile = engine->OpenProfile(stream->GetDecodedStream(), hint);
    } catch (const Common::Exception&) {
        profile = nullptr;
    }
    // A null or invalid profile takes the values for other spaces and classes. These must rank
    // above the limits tested below, because the code after that test uses profile without
    // checking it for null.
    const int space =
        profile && profile->IsValid() ? profile->GetColorSpace() : CMS::ColorProfile::e_other_space;
    const int device_class = profile && profile->IsValid() ? profile->GetDeviceClass()
                                                           : CMS::ColorProfile::e_other_class;
    if (space > CMS::ColorProfile::e_lab || device_class > CMS::ColorProfile::e_color_space) {
        AddProblem(SDF::e_bad_profile);
        delete profile;
        return nullptr;
    }

    // The samples and operands of the space have N components whatever the profile says: a
    // profile of another channel count cannot read them, and the alternate converts instead.
    if (profile->GetChannelCount() != m_n) {
        AddProblem(SDF::e_wrong_channels);
        // Set so that later calls neither open the profile again nor record the same problem
        // twice.
        m_profile_refused = true;
        delete profile;
        return nullptr;
    }
    const int collect_level = SDF::CollectLevelOf(GetSDFObj());
    // Below level 3 a profile with a major version above 2 is recorded as a problem, but it is
    // still used.
    if (collect_level != 0 && collect_level < 3) {
        std::uint8_t major = 0, minor = 0;
        profile->GetVersion(major, minor);
        if (major > 2) AddProblem(SDF::e_bad_profile);
    }
    // TransformColor depends on this flag, so it is set together with the profile, once all checks
    // have passed.
    m_profile_is_lab = space == CMS::ColorProfile::e_lab;
    mp_profile = profile;
    return mp_profile;
}

CMS::ColorTransform* ICC::GetTransform(Target target)
{
    if (mp_transform[target] || m_tried[target]) return mp_transform[target];
    // Marked before the attempt, so a failure is not repeated for every colour. From then on this
    // target returns null at once and the alternate converts, even if GetProfile later succeeds.
    m_tried[target] = true;
    CMS::CMSBase* engine = CMS::CMSBase::GetEngine();
    if (engine == nullptr) return nullptr;
    CMS::ColorProfile* profile = GetProfile();
    if (profile == nullptr) return nullptr;
    CMS::ColorProfile* dest = target == k_rgb    ? engine->GetDefaultRGBProfile()
                              : target == k_cmyk ? engine->GetDefaultCMYKProfile()
                                                 : engine->GetDefaultGrayProfile();
    // An engine may have no default profile for a target, as ICM2 has none for gray; the transform
    // then stays null.
    if (dest) mp_transform[target] = engine->CreateTransform(profile, dest);
    return mp_transform[target];
}

void ICC::TransformColor(CMS::ColorTransform* t, const Common::ColorValue& in,
                         Common::ColorValue& out) const
{
    if (m_profile_is_lab) {
        // The transform expects components from 0 to 1. L runs from 0 to 100, a and b from -128 to
        // 127, so the colour (50, 0, -128) becomes about (0.5, 0.502, 0).
        const double scaled[3] = {in.Get(0) / 100.0, (in.Get(1) + 128.0) / 255.0,
                                  (in.Get(2) + 128.0) / 255.0};
        t->Transform(scaled, out.Data());
    } else {
        t->Transform(in.Data(), out.Data());
    }
}

ColorSpace::Type ICC::GetType() { return ColorSpace::e_icc; }

int ICC::GetComponentNum() { return m_n; }

void ICC::InitColor(Common::ColorValue& color)
{
    if (m_n == 1 || m_n == 3 || m_n == 4)
        for (int i = 0; i < m_n; ++i) color.Set(i, 0.0);
}

void ICC::InitComponentRanges(std::vector<double>& low, std::vector<double>& width)
{
    low.resize(m_n);
    width.resize(m_n);
    for (int i = 0; i < m_n; ++i) {
        low[i] = m_low[i];
        // A caller rebuilds a component as low + fraction * width, so a range of -128 to 127 gives
        // low -128 and width 255.
        width[i] = m_high[i] - m_low[i];
    }
}

void ICC::ConvertToGray(const Common::ColorValue& in, Common::ColorValue& out)
{
    if (CMS::ColorTransform* t = GetTransform(k_gray))
        TransformColor(t, in, out);
    else
        m_alt.ConvertToGray(in, out);
}

void ICC::ConvertToRGB(const Common::ColorValue& in, Common::ColorValue& out)
{
    if (CMS::ColorTransform* t = GetTransform(k_rgb))
        TransformColor(t, in, out);
    else
        m_alt.ConvertToRGB(in, out);
}

void ICC::ConvertToCMYK(const Common::ColorValue& in, Common::ColorValue& out)
{
    if (CMS::ColorTransform* t = GetTransform(k_cmyk))
        TransformColor(t, in, out);
    else
        m_alt.ConvertToCMYK(in, out);
}

void ICC::ConvertBufferToRGB(const std::uint8_t* in, std::size_t len, std::uint8_t* out)
{
    // Bytes go to the transform unscaled, also for a Lab profile; TransformColor serves single
    // colours only.
    if (CMS::ColorTransform* t = GetTransform(k_rgb))
        t->TransformBuffer(in, len, out);
    else
        m_alt.ConvertBufferToRGB(in, len, out);
}

void ICC::ConvertBufferToCMYK(const std::uint8_t* in, std::size_t len, std::uint8_t* out)
{
    if (CMS::ColorTransform* t = GetTransform(k_cmyk))
        t->TransformBuffer(in, len, out);
    else
        m_alt.ConvertBufferToCMYK(in, len, out);
}

ColorSpace ICC::GetAlternateColorSpace() { return m_alt; }

}  // namespace Color
}  // namespace PDF
}  // namespace mvn
