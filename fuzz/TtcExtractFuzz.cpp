// Fuzz target of cutting one font out of a TrueType collection: the input is a collection; its
// first fonts are cut out by index and one is searched by full name. Each result must be a
// well-formed sfnt; damaged collections may raise the extraction's errors, nothing else.

#include <cstdint>
#include <vector>

#include "Common/Exception.h"
#include "Common/FontUtil.h"
#include "FontFuzzUtil.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using mvn::Common::FontUtil;
    std::vector<std::uint8_t> out;
    std::uint32_t count = 0;
    try {
        count = FontUtil::GetTtcFontCount(data, size);
    } catch (const mvn::Common::Exception&) {
    }
    for (std::uint32_t i = 0; i < count && i < 4; ++i) {
        try {
            FontUtil::ExtractTtfFromTtc(data, size, out, i);
            mvn::fuzz::CheckSfnt(out.data(), out.size());
        } catch (const mvn::Common::Exception&) {
        }
    }
    try {
        FontUtil::ExtractTtfFromTtc(data, size, out, u"Vistrel Gamma");
        mvn::fuzz::CheckSfnt(out.data(), out.size());
    } catch (const mvn::Common::Exception&) {
    }
    return 0;
}
