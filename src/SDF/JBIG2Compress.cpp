#include "SDF/JBIG2Compress.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "Common/Exception.h"
#include "Common/Limits.h"
#include "Common/NumberConvert.h"
#include "Filters/Filter.h"
#include "Filters/FilterReader.h"
#include "Filters/JBIG2/Jbig2Encoder.h"
#include "SDF/DictIterator.h"
#include "SDF/DocImpl.h"
#include "SDF/Indirect.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"

namespace mvn {
namespace Filters {
namespace JBIG2 {

namespace {

// The image's pixels as an encoder page. The image's 1 is white and the page's 1 is black, so
// every byte is inverted; the padding bits past the width are then cleared. Rows the data does
// not reach read as 0 before the inversion.
Jbig2PageBits ReadPage(SDF::Obj* image)
{
    const std::int32_t width = Common::TruncToInt32(image->Get("Width").Value()->GetNumber());
    const std::int32_t height = Common::TruncToInt32(image->Get("Height").Value()->GetNumber());
    // clang-format off
    MVN_ASSERT(width > 0 && height > 0 &&
               std::uint64_t(width) * std::uint64_t(height) <= Limits::kMaxImagePixels,
               "mvn::Filters::JBIG2::JBIG2Compress", "Invalid image size");
    // clang-format on
    Jbig2PageBits page = Jbig2PageBits::Make(std::uint32_t(width), std::uint32_t(height));
    const std::size_t row_bytes = (std::size_t(width) + 7) / 8;
    const std::uint8_t tail_mask = (width & 7) ? std::uint8_t(0xFF << (8 - (width & 7))) : 0xFF;
    std::unique_ptr<Filter> data(image->GetDecodedStream());
    FilterReader reader(*data);
    bool more = true;
    for (std::uint32_t y = 0; y < page.height; ++y) {
        std::uint8_t* row = page.Row(y);
        if (more) {
            more = reader.Read(row, row_bytes) == row_bytes;
        }
        for (std::size_t i = 0; i < row_bytes; ++i) {
            row[i] = std::uint8_t(~row[i]);
        }
        row[row_bytes - 1] &= tail_mask;
    }
    return page;
}

// Replaces `image` by a JBIG2Decode stream of `bytes` under the image's object number.
void Install(SDF::SDFDoc& doc, SDF::Indirect* entry, SDF::Obj* globals,
             const std::vector<std::uint8_t>& bytes)
{
    SDF::Obj* image = entry->Resolve();
    MVN_ASSERT(globals, "mvn::Filters::JBIG2::JBIG2Compress", "No globals stream");
    SDF::DocImpl& impl = *doc.GetImpl();
    SDF::Obj* stream = doc.CreateIndirectStream(bytes.data(), bytes.size());
    const std::uint32_t new_num = stream->GetObjNum();
    try {
        for (SDF::DictIterator it = image->DictBegin(); it != image->DictEnd(); ++it) {
            stream->Put(*it.Key(), it.Value()->Clone());
        }
        stream->PutNumber("Length", double(bytes.size()));
        stream->PutName("Filter", "JBIG2Decode");
        SDF::Obj* parms = stream->PutDict("DecodeParms");
        parms->Put("JBIG2Globals", globals);
        impl.Swap(new_num, entry->GetObjNum());
    } catch (...) {
        impl.FreeObj(impl.FindEntry(new_num));
        throw;
    }
    // The entry made for the new stream now holds the old image.
    impl.FreeObj(impl.FindEntry(new_num));
}

}  // namespace

void JBIG2Compress(SDF::SDFDoc& doc)
{
    SDF::DocImpl& impl = *doc.GetImpl();
    const std::vector<std::uint32_t> queue = impl.TakeJBIG2Queue();
    if (queue.empty()) {
        return;
    }
    const std::size_t group_size = std::size_t(std::max(impl.GetJBIG2GroupSize(), 1));
    Jbig2EncodeParams params;
    params.threshold = std::clamp(float(impl.GetJBIG2Threshold()), 0.1f, 1.0f);
    params.weight = 0.5f;

    for (std::size_t start = 0; start < queue.size(); start += group_size) {
        const std::size_t end = std::min(queue.size(), start + group_size);
        std::unique_ptr<Jbig2Encoder> encoder = Jbig2Encoder::Create(params);
        std::vector<SDF::Indirect*> images;
        try {
            for (std::size_t i = start; i < end; ++i) {
                SDF::Indirect* entry = impl.FindEntry(queue[i]);
                MVN_ASSERT(entry && !entry->IsFree(), "mvn::Filters::JBIG2::JBIG2Compress",
                           "No such image");
                SDF::Obj* image = entry->Resolve();
                MVN_ASSERT(image && image->IsStream(), "mvn::Filters::JBIG2::JBIG2Compress",
                           "Not an image stream");
                encoder->AddPage(ReadPage(image));
                images.push_back(entry);
            }
        } catch (...) {
            // An image that cannot be read ends the run; the rest stays as it was.
            return;
        }
        SDF::Obj* globals = nullptr;
        try {
            const std::vector<std::uint8_t> shared = encoder->PagesComplete();
            globals = doc.CreateIndirectStream(shared.data(), shared.size());
        } catch (...) {
            // The pages of the group then fail one by one below.
        }
        for (std::size_t i = 0; i < images.size(); ++i) {
            try {
                Install(doc, images[i], globals, encoder->ProducePage(i, 0, 0));
            } catch (...) {
                // This image stays as it was; the next one goes on.
            }
        }
    }
}

}  // namespace JBIG2
}  // namespace Filters
}  // namespace mvn
