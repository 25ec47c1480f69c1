// Image XObjects made from image files, and the document layer's TIFF client: JPEG data kept
// as DCTDecode, TIFF pixels Flate-compressed, the entries a page needs to draw them, and the
// client's bounds under its own function names.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Common/Exception.h"
#include "Filters/FilterReader.h"
#include "Filters/FilterWriter.h"
#include "Filters/JPEGCompress.h"
#include "Filters/MemoryFilter.h"
#include "Image/Image.h"
#include "PDF/ImageImport.h"
#include "PDF/ImageImportTIFF.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"
#include "Support/Bytes.h"
#include "Support/TiffBytes.h"

namespace mvn {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(ImageImportTIFF, ClientBoundsCarryTheDocumentLayerNames)
{
    // The third value is the position the client starts at. Six bytes from 4 end at 10, exactly
    // the buffer's size, so this read is the largest that still succeeds and sets the limit for
    // the cases below.
    Bytes img(10);
    Img::TiffClientState s{img.data(), img.size(), 4};
    std::uint8_t buf[16];
    EXPECT_EQ(PDF::TiffReadProc(&s, buf, 6), 6);
    // Each read goes one byte too far (4 + 7, 9 + 2 and 0 + 11 are all 11), and each seek lands on
    // 10 by a different whence. Position 10 is refused as a seek target, although a read may end
    // there.
    const struct {
        std::uint64_t pos;
        tmsize_t size;
        toff_t seek;
        int whence;
    } cases[] = {{4, 7, 10, SEEK_SET}, {9, 2, 1, SEEK_CUR}, {0, 11, 0, SEEK_END}};
    for (const auto& c : cases) {
        s.pos = c.pos;
        try {
            // ADD_FAILURE is reached only if the call returns. An exception of another type is not
            // caught here and fails the test as well.
            PDF::TiffReadProc(&s, buf, c.size);
            ADD_FAILURE() << "read " << c.pos << " " << c.size;
        } catch (const Common::Exception& e) {
            EXPECT_STREQ(e.GetMessage(), "Corrupt TIFF image\n");
            EXPECT_EQ(e.GetFunction(), "mvn::PDF::TiffReadProc");
        }
        try {
            PDF::TiffSeekProc(&s, c.seek, c.whence);
            ADD_FAILURE() << "seek " << c.seek << " " << c.whence;
        } catch (const Common::Exception& e) {
            EXPECT_EQ(e.GetFunction(), "mvn::PDF::TiffSeekProc");
        }
    }
}

TEST(ImageImport, TiffPixelsAreStoredFlateCompressed)
{
    std::unique_ptr<Img::TIFFImage> tiff = PDF::OpenTIFFForImport(test::GrayTiff(6, 4));
    SDF::SDFDoc doc;
    SDF::Obj* xobject = PDF::CreateImageXObject(doc, *tiff);
    EXPECT_TRUE(xobject->IsIndirect());
    EXPECT_STREQ(xobject->FindObj("Subtype")->GetName(), "Image");
    EXPECT_STREQ(xobject->FindObj("Filter")->GetName(), "FlateDecode");
    EXPECT_STREQ(xobject->FindObj("ColorSpace")->GetName(), "DeviceGray");
    EXPECT_EQ(xobject->FindObj("Width")->GetNumber(), 6);
    EXPECT_EQ(xobject->FindObj("Height")->GetNumber(), 4);
    EXPECT_EQ(xobject->FindObj("BitsPerComponent")->GetNumber(), 8);
    // The image is decoded a second time for the comparison, so the import must leave it able to
    // decode again.
    const std::vector<std::uint8_t> expect = tiff->Decode();
    EXPECT_EQ(test::StreamText(xobject), std::string(expect.begin(), expect.end()));
}

TEST(ImageImport, JpegDataIsKeptAsItIs)
{
    // A 9x5 RGB JPEG written by the toolkit's own writer.
    Bytes pixels(9 * 5 * 3);
    // The cast wraps the 135 values at 256: sample 52 is 260, stored as 4.
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = std::uint8_t(i * 5);
    Filters::MemoryFilter out(0, false);
    {
        Filters::MemoryFilter in(pixels.size(), false);
        Filters::FilterWriter w(in);
        w.WriteBuffer(pixels.data(), pixels.size());
        // The writer is flushed before the filter is turned round for reading, so that no pixel
        // bytes are left in the writer.
        w.Flush();
        in.SetAsInputFilter();
        Filters::FilterReader reader(in);
        // Height comes before width here: 5 rows of 9 pixels, each row 9 * 3 = 27 bytes.
        Filters::JPEG::JPEGCompress(reader, 5, 9, 27, Filters::JPEG::e_rgb, 90, 0, out);
    }
    out.SetAsInputFilter();
    Filters::FilterReader r(out);
    Bytes jpeg;
    r.ReadAll(jpeg);
    std::unique_ptr<Img::Image> img = Img::Image::Create(jpeg);
    SDF::SDFDoc doc;
    SDF::Obj* xobject = PDF::CreateImageXObject(doc, *img);
    EXPECT_STREQ(xobject->FindObj("Filter")->GetName(), "DCTDecode");
    EXPECT_STREQ(xobject->FindObj("ColorSpace")->GetName(), "DeviceRGB");
    EXPECT_EQ(xobject->FindObj("Width")->GetNumber(), 9);
    // The raw stream is the data before any decoding, and the caller owns it. Equality with the
    // file's bytes shows that no lossy second encoding took place.
    std::unique_ptr<Filters::Filter> raw(xobject->GetRawStream(false));
    Filters::FilterReader raw_reader(*raw);
    Bytes stored;
    raw_reader.ReadAll(stored);
    EXPECT_EQ(stored, jpeg);
}

}  // namespace
}  // namespace mvn
