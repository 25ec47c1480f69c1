// The 1-bit images of the shared corpus (CCITT, JBIG2, Flate or plain data; image masks and
// 1-bit colour images) queued for JBIG2 re-encoding and saved, in child processes with a time
// limit per file. Each image the save re-encoded must decode to the same bits as before.

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Common/Exception.h"
#include "CorpusRunner.h"
#include "Filters/StdFile.h"
#include "SDF/DocImpl.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"
#include "Support/Bytes.h"
#include "Support/Corpus.h"
#include "Support/PdfBuilder.h"

using namespace mvn;
using namespace mvn::SDF;

namespace {

constexpr unsigned kFileSeconds = 120;
// Images re-encoded per file and pixels per image: the walk stays short in CTest; the whole
// of every file is what scripts/jbig2-peer-check.sh checks.
constexpr std::size_t kImagesPerFile = 8;
constexpr double kMaxPixels = 16e6;

bool IsOneBitImage(Obj* obj)
{
    if (!obj || !obj->IsStream()) return false;
    Obj* subtype = obj->FindObj("Subtype");
    if (!subtype || !subtype->IsName() || std::string(subtype->GetName()) != "Image") return false;
    Obj* mask = obj->FindObj("ImageMask");
    Obj* bpc = obj->FindObj("BitsPerComponent");
    const bool one_bit = (mask && mask->IsBool() && mask->GetBool()) ||
                         (bpc && bpc->IsNumber() && bpc->GetNumber() == 1);
    Obj* w = obj->FindObj("Width");
    Obj* h = obj->FindObj("Height");
    return one_bit && w && h && w->IsNumber() && h->IsNumber() && w->GetNumber() >= 1 &&
           h->GetNumber() >= 1 && w->GetNumber() * h->GetNumber() <= kMaxPixels;
}

// "" when every re-encoded image kept its bits (or the file has none to re-encode), else what
// differed.
std::string ReencodeOneBitImages(const std::string& path)
{
    std::map<std::uint32_t, std::string> before;  // object number -> masked decoded bits
    std::unique_ptr<SDFDoc> doc;
    try {
        doc = std::make_unique<SDFDoc>(new Filters::StdFile(path.c_str()));
        if (doc->GetImpl()->WasRepaired()) return "";
        for (std::size_t i = 1; i < doc->XRefSize() && before.size() < kImagesPerFile; ++i) {
            try {
                Obj* obj = doc->GetObj(static_cast<std::uint32_t>(i));
                if (!IsOneBitImage(obj)) continue;
                const int width = static_cast<int>(obj->FindObj("Width")->GetNumber());
                const std::string bits = test::MaskRowPadding(test::StreamText(obj), width);
                if (doc->QueueJBIG2Image(obj)) before[static_cast<std::uint32_t>(i)] = bits;
            } catch (const Common::Exception&) {
                // An image that cannot be decoded is not queued.
            }
        }
    } catch (const Common::Exception&) {
        return "";  // refused at opening
    }
    if (before.empty()) return "";
    std::string problems;
    try {
        const std::string saved = test::SaveBytes(*doc, 0);
        auto back = test::OpenBytes(saved);
        for (const auto& [num, bits] : before) {
            Obj* image = back->GetObj(num);
            const int width = static_cast<int>(image->FindObj("Width")->GetNumber());
            if (test::MaskRowPadding(test::StreamText(image), width) != bits) {
                problems += "object " + std::to_string(num) + " changed; ";
            }
        }
    } catch (const Common::Exception& e) {
        problems += std::string(e.GetMessage()) + "; ";
    }
    return problems;
}

}  // namespace

TEST(JBIG2CorpusTest, OneBitImagesKeepTheirBitsThroughReencoding)
{
    MVN_SKIP_WITHOUT_CORPUS();
    const std::vector<std::string> files = test::CorpusFiles({"pdfs"});
    const std::map<std::size_t, std::string> results = test::RunInChildren(
        files.size(), [&](std::size_t i) { return ReencodeOneBitImages(files[i]); },
        [&](std::size_t i) { return files[i]; }, kFileSeconds);
    for (std::size_t i = 0; i < files.size(); ++i) {
        auto it = results.find(i);
        if (it != results.end() && !it->second.empty()) {
            ADD_FAILURE() << files[i] << ": " << it->second;
        }
    }
}
