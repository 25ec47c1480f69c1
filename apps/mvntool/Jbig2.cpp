// mvntool jbig2: re-encodes every 1-bit image of a document as JBIG2 and saves it, for checks
// of the encoder against other PDF readers (the pages must draw the same before and after).
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "Command.h"
#include "Common/UString.h"
#include "Filters/Filter.h"
#include "Filters/FilterReader.h"
#include "Filters/StdFile.h"
#include "SDF/DocImpl.h"
#include "SDF/Indirect.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"

namespace mvntool {
namespace {

// True for an image stream whose data decodes to the end. An image that cannot be read would
// end the whole re-encoding, so such images are left out of the queue.
bool IsReadableImage(mvn::SDF::Obj* obj)
{
    if (!obj || !obj->IsStream()) {
        return false;
    }
    mvn::SDF::Obj* subtype = obj->FindObj("Subtype");
    if (!subtype || !subtype->IsName() || std::string(subtype->GetName()) != "Image") {
        return false;
    }
    try {
        std::unique_ptr<mvn::Filters::Filter> data(obj->GetDecodedStream());
        mvn::Filters::FilterReader reader(*data);
        std::vector<std::uint8_t> buf(65536);
        while (reader.Read(buf.data(), buf.size()) > 0) {
        }
        return true;
    } catch (...) {
        return false;
    }
}

int Run(const Args& args)
{
    const Args pos = Positionals(args, 2);
    const long group = ToLong(Option(args, "group", "1"), "--group");
    const double threshold = ToDouble(Option(args, "threshold", "0.85"), "--threshold");
    const mvn::UString in(pos[0], mvn::UString::e_utf8_bytes);
    const mvn::UString out(pos[1], mvn::UString::e_utf8_bytes);
    mvn::SDF::SDFDoc doc(new mvn::Filters::StdFile(in));
    doc.InitSecurityHandler();
    std::size_t queued = 0;
    const std::size_t size = doc.XRefSize();
    for (std::size_t n = 1; n < size; ++n) {
        mvn::SDF::Indirect* entry = doc.GetImpl()->FindEntry(static_cast<std::uint32_t>(n));
        if (!entry || entry->IsFree()) {
            continue;
        }
        mvn::SDF::Obj* obj = nullptr;
        try {
            obj = entry->Resolve();
        } catch (...) {
            continue;
        }
        if (IsReadableImage(obj) && doc.QueueJBIG2Image(entry)) {
            ++queued;
        }
    }
    doc.SetJBIG2GroupSize(static_cast<int>(group));
    doc.SetJBIG2Threshold(threshold);
    doc.Save(out, 0, nullptr, "%PDF-1.5");
    std::printf("%zu images re-encoded\n", queued);
    return 0;
}

const Command command("jbig2", "IN OUT",
                      "  --group N      images sharing one globals stream (default 1)\n"
                      "  --threshold T  shape classification threshold (default 0.85)\n",
                      Run, "--group= --threshold=");

}  // namespace
}  // namespace mvntool
