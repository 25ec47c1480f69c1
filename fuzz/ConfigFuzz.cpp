// The configuration file of font substitutes: the input is the file's text. Reading either
// succeeds or raises the toolkit's exception; any collection entry it stores names a file that
// exists.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Common/Exception.h"
#include "Common/UString.h"
#include "PDF/Quintrel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string path = "/tmp/mvn-config-fuzz-" + std::to_string(getpid()) + ".xml";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return 0;
    if (size > 0) std::fwrite(data, 1, size, f);
    std::fclose(f);
    try {
        mvn::Quintrel::LoadConfigFile(path.c_str());
    } catch (const mvn::Common::Exception&) {
    }
    for (int i = 0; i < mvn::Quintrel::e_collection_count; ++i) {
        const std::string font = mvn::Quintrel::GetCollectionFont(i).ConvertToUtf8();
        if (!font.empty() && access(font.c_str(), R_OK) != 0) std::abort();
    }
    std::remove(path.c_str());
    return 0;
}
