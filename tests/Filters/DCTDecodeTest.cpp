// DCTDecode: the colour-transform rules with and without an Adobe marker, damaged and cut
// streams, errors as exceptions, where the input stands afterwards, and large reads that have
// libjpeg write rows straight into the caller's buffer. Fixtures are written and cross-checked
// with libjpeg itself.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include <jpeglib.h>

#include "Common/Exception.h"
#include "Filters/DCTDecode.h"
#include "Filters/DecoderTestUtil.h"

using namespace mvn::Filters;
using namespace mvn::test;

namespace {

// Component c of pixel (x, y) is at (y * width + x) * components + c, so samples holds width *
// height * components bytes.
struct Image {
    int width = 0;
    int height = 0;
    int components = 0;
    Bytes samples;  // interleaved rows
};

// A smooth picture that survives compression almost unchanged.
Image MakeImage(int width, int height, int components)
{
    Image img{width, height, components, {}};
    img.samples.resize(std::size_t(width) * height * components);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            for (int c = 0; c < components; ++c) {
                // The value stays between 28 and 228, so the cast to a byte cannot wrap. The phase
                // shift per component keeps the channels different, without which a wrong colour
                // conversion could go unnoticed.
                const double v =
                    128 + 100 * std::sin((x + 2 * y) * 0.05 + c * 1.7) * std::cos(y * 0.03 - c);
                img.samples[(std::size_t(y) * width + x) * components + c] =
                    static_cast<std::uint8_t>(v);
            }
        }
    }
    return img;
}

// The tests fill this by position, as in {JCS_RGB, JCS_YCbCr, false, true} for a JFIF header
// without an Adobe marker, so the order of the fields matters. Empty braces give YCbCr data with
// neither marker.
struct EncodeOptions {
    J_COLOR_SPACE in_space = JCS_RGB;
    J_COLOR_SPACE jpeg_space = JCS_YCbCr;
    bool adobe = false;
    bool jfif = false;
    bool progressive = false;
    int quality = 95;
};

Bytes Compress(const Image& img, const EncodeOptions& opt)
{
    jpeg_compress_struct cinfo;
    jpeg_error_mgr jerr;
    // The standard error handler ends the process on a fatal error, so a bad combination of
    // options stops the whole test program instead of failing one test.
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // Given a null buffer, libjpeg allocates its own and replaces it as the data grows. The final
    // pointer and size are stored by jpeg_finish_compress, and the caller has to free the memory.
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = static_cast<JDIMENSION>(img.width);
    cinfo.image_height = static_cast<JDIMENSION>(img.height);
    cinfo.input_components = img.components;
    cinfo.in_color_space = opt.in_space;
    // The defaults depend on in_color_space, which must be set by now, and they overwrite colour
    // space, quality and marker flags, so the chosen options have to follow.
    jpeg_set_defaults(&cinfo);
    jpeg_set_colorspace(&cinfo, opt.jpeg_space);
    jpeg_set_quality(&cinfo, opt.quality, TRUE);
    if (opt.progressive) jpeg_simple_progression(&cinfo);
    // jpeg_set_colorspace picks both marker flags itself, for example JFIF for YCbCr and Adobe for
    // CMYK, so they are set after it; otherwise the streams meant to have no marker would carry
    // one.
    cinfo.write_Adobe_marker = opt.adobe ? TRUE : FALSE;
    cinfo.write_JFIF_header = opt.jfif ? TRUE : FALSE;
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        // The cast is needed because libjpeg takes non-const rows, though it only reads them when
        // compressing. next_scanline is advanced by the write call itself.
        JSAMPROW row = const_cast<JSAMPROW>(img.samples.data() + std::size_t(cinfo.next_scanline) *
                                                                     img.width * img.components);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    // The copy is made after jpeg_finish_compress, when buffer and size are final; destroying the
    // compressor does not release this memory.
    Bytes out(buffer, buffer + size);
    std::free(buffer);
    return out;
}

// libjpeg's own decoding with the colour model of the data given explicitly.
Image Reference(const Bytes& jpeg, J_COLOR_SPACE data_space, J_COLOR_SPACE out_space)
{
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr jerr;
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
    jpeg_read_header(&cinfo, TRUE);
    // jpeg_read_header guesses the colour model from markers and component ids. The override has
    // to come after it and before jpeg_start_decompress, which sets up the conversion.
    cinfo.jpeg_color_space = data_space;
    cinfo.out_color_space = out_space;
    // Chroma samples are repeated instead of interpolated. The tests compare this result with the
    // filter's output byte for byte, so both have to upsample in the same way.
    cinfo.do_fancy_upsampling = FALSE;
    jpeg_start_decompress(&cinfo);
    // The output dimensions and component count are read only here because jpeg_start_decompress
    // settles them.
    Image img{int(cinfo.output_width), int(cinfo.output_height), cinfo.output_components, {}};
    img.samples.resize(std::size_t(img.width) * img.height * img.components);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row =
            img.samples.data() + std::size_t(cinfo.output_scanline) * img.width * img.components;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return img;
}

// Each entry of the result is one window of the filter, and the tests rely on a window being
// exactly one row of the image.
std::vector<Bytes> DecodeRows(const Bytes& jpeg, int color_transform, std::size_t chunk = 1u << 20)
{
    DCTDecode d(new ChunkedSource(jpeg, chunk), color_transform);
    return ReadWindows(d);
}

Bytes Join(const std::vector<Bytes>& rows)
{
    Bytes out;
    for (const Bytes& r : rows) out.insert(out.end(), r.begin(), r.end());
    return out;
}

// The mean absolute difference per sample: {10, 20} against {12, 16} gives (2 + 4) / 2 = 3. Sizes
// that differ, or no data at all, give 1e9, so a check for a small difference fails instead of
// dividing by zero.
double MeanDifference(const Bytes& a, const Bytes& b)
{
    if (a.size() != b.size() || a.empty()) return 1e9;
    double sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i) sum += std::abs(int(a[i]) - int(b[i]));
    return sum / double(a.size());
}

// An input filter that fails after handing out `good` bytes.
class FailingSource : public BufFilter {
public:
    FailingSource(Bytes bytes, std::size_t good)
        : BufFilter(nullptr, true, 64), m_bytes(std::move(bytes)), m_good(good)
    {
    }
    const char* GetName() const override { return "FailingSource"; }
    void Flush() override {}
    std::size_t Process() override
    {
        // Once the good bytes are used up the next call throws instead of reporting an end of
        // data, which sets this source apart from a stream that was merely cut. With good = 0 the
        // very first call throws.
        MVN_ASSERT(m_next < m_good, "FailingSource::Process", "source failed");
        // A window is bounded by the buffer, the bytes left and the good bytes left, so the
        // failure falls exactly after good bytes.
        const std::size_t n = std::min({m_buf_size, m_bytes.size() - m_next, m_good - m_next});
        std::memcpy(mp_buf_begin, m_bytes.data() + m_next, n);
        m_next += n;
        return n;
    }

private:
    Bytes m_bytes;
    std::size_t m_good;
    std::size_t m_next = 0;
};

}  // namespace

TEST(DCTDecode, ColorTransformRulesWithoutAdobeMarker)
{
    const Image rgb = MakeImage(61, 37, 3);
    const Image cmyk = MakeImage(45, 29, 4);
    struct Case {
        const char* name;
        const Image* image;
        EncodeOptions options;
        int color_transform;
        J_COLOR_SPACE read_as;  // what the decoder must take the data for
        bool faithful;          // the output is the original picture
    };
    // A color_transform of -1 means none was given: three components are then taken as YCbCr and
    // four as CMYK. 0 leaves the samples unconverted even with a JFIF marker, and for four
    // components 1 and 2 both mean YCCK.
    const Case cases[] = {
        {"YCbCr, no ColorTransform", &rgb, {JCS_RGB, JCS_YCbCr}, -1, JCS_YCbCr, true},
        {"YCbCr with JFIF marker, no ColorTransform",
         &rgb,
         {JCS_RGB, JCS_YCbCr, false, true},
         -1,
         JCS_YCbCr,
         true},
        {"YCbCr, ColorTransform 1", &rgb, {JCS_RGB, JCS_YCbCr}, 1, JCS_YCbCr, true},
        {"YCbCr, ColorTransform 0: samples as they are",
         &rgb,
         {JCS_RGB, JCS_YCbCr},
         0,
         JCS_RGB,
         false},
        {"YCbCr with JFIF marker, ColorTransform 0",
         &rgb,
         {JCS_RGB, JCS_YCbCr, false, true},
         0,
         JCS_RGB,
         false},
        {"RGB, ColorTransform 0", &rgb, {JCS_RGB, JCS_RGB}, 0, JCS_RGB, true},
        {"RGB, no ColorTransform: taken as YCbCr", &rgb, {JCS_RGB, JCS_RGB}, -1, JCS_YCbCr, false},
        {"CMYK, no ColorTransform", &cmyk, {JCS_CMYK, JCS_CMYK}, -1, JCS_CMYK, true},
        {"CMYK, ColorTransform 1: taken as YCCK", &cmyk, {JCS_CMYK, JCS_CMYK}, 1, JCS_YCCK, false},
        {"YCCK, ColorTransform 1", &cmyk, {JCS_CMYK, JCS_YCCK}, 1, JCS_YCCK, true},
        {"YCCK, ColorTransform 2", &cmyk, {JCS_CMYK, JCS_YCCK}, 2, JCS_YCCK, true},
        {"YCCK, no ColorTransform: raw", &cmyk, {JCS_CMYK, JCS_YCCK}, -1, JCS_CMYK, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes jpeg = Compress(*c.image, c.options);
        const bool four = c.image->components == 4;
        // Only the model the data is read as varies; the target stays CMYK for four components and
        // RGB for three.
        const Image ref = Reference(jpeg, c.read_as, four ? JCS_CMYK : JCS_RGB);
        const auto rows = DecodeRows(jpeg, c.color_transform);
        // This has to stop the test on failure, since rows[0] is read next.
        ASSERT_EQ(rows.size(), std::size_t(c.image->height));
        EXPECT_EQ(rows[0].size(), std::size_t(c.image->width) * c.image->components);
        const Bytes out = Join(rows);
        EXPECT_EQ(out, ref.samples);
        // Matching the reference shows which model was used; this checks that the case is telling.
        // The right model leaves only compression loss, below 4 per sample, while the wrong one
        // shifts the picture by more than 10.
        if (c.faithful) {
            EXPECT_LT(MeanDifference(out, c.image->samples), 4.0);
        } else {
            EXPECT_GT(MeanDifference(out, c.image->samples), 10.0);
        }
    }
}

TEST(DCTDecode, AdobeMarkerOverridesColorTransform)
{
    const Image rgb = MakeImage(40, 24, 3);
    const Image cmyk = MakeImage(24, 40, 4);
    struct Case {
        const char* name;
        const Image* image;
        EncodeOptions options;
    };
    // libjpeg derives the transform code in the Adobe marker from the colour space it writes, so
    // the marker describes the data correctly in these streams.
    const Case cases[] = {
        {"RGB, Adobe transform 0", &rgb, {JCS_RGB, JCS_RGB, true}},
        {"YCbCr, Adobe transform 1", &rgb, {JCS_RGB, JCS_YCbCr, true}},
        {"CMYK, Adobe transform 0", &cmyk, {JCS_CMYK, JCS_CMYK, true}},
        {"YCCK, Adobe transform 2", &cmyk, {JCS_CMYK, JCS_YCCK, true}},
    };
    for (const Case& c : cases) {
        const Bytes jpeg = Compress(*c.image, c.options);
        // The marker has to win over each setting. YCbCr data with ColorTransform 0, for instance,
        // comes out unconverted in the test above but as the true picture here.
        for (int ct : {-1, 0, 1}) {
            SCOPED_TRACE(testing::Message() << c.name << ", ColorTransform " << ct);
            const Bytes out = Join(DecodeRows(jpeg, ct));
            EXPECT_LT(MeanDifference(out, c.image->samples), 4.0);
        }
    }
}

TEST(DCTDecode, GrayAndProgressiveData)
{
    const Image gray = MakeImage(33, 17, 1);
    const Bytes jpeg = Compress(gray, {JCS_GRAYSCALE, JCS_GRAYSCALE, false, true});
    // Gray data has a single component and nothing to convert, so the setting must make no
    // difference.
    for (int ct : {-1, 0, 1}) {
        const auto rows = DecodeRows(jpeg, ct);
        ASSERT_EQ(rows.size(), 17u);
        EXPECT_EQ(rows[0].size(), 33u);
        EXPECT_EQ(Join(rows), Reference(jpeg, JCS_GRAYSCALE, JCS_GRAYSCALE).samples);
    }
    const Image rgb = MakeImage(70, 50, 3);
    EncodeOptions progressive{JCS_RGB, JCS_YCbCr};
    progressive.progressive = true;
    const Bytes pjpeg = Compress(rgb, progressive);
    // Windows of 5 bytes split marker segments and scan data, so the decoder has to resume in the
    // middle of both.
    EXPECT_EQ(Join(DecodeRows(pjpeg, -1, 5)), Reference(pjpeg, JCS_YCbCr, JCS_RGB).samples);
}

TEST(DCTDecode, SkipsBytesBeforeTheFirstMarkerInTheFirstWindow)
{
    const Image rgb = MakeImage(16, 16, 3);
    const Bytes jpeg = Compress(rgb, {});
    const Bytes expected = Join(DecodeRows(jpeg, -1));
    // The prefix is 8 bytes long. With windows of 3 the first marker begins at offset 8, in the
    // third window, where the search no longer reaches it.
    Bytes prefixed = ToBytes("\r\n\x01junk ");
    prefixed.insert(prefixed.end(), jpeg.begin(), jpeg.end());
    EXPECT_EQ(Join(DecodeRows(prefixed, -1)), expected);
    // Only the first window is searched: junk spread over two windows reaches libjpeg.
    EXPECT_THROW(DecodeRows(prefixed, -1, 3), mvn::Common::Exception);
}

TEST(DCTDecode, CutStreamDeliversEveryRowWithoutError)
{
    const Image rgb = MakeImage(64, 64, 3);
    for (bool progressive : {false, true}) {
        EncodeOptions opt;
        opt.progressive = progressive;
        const Bytes jpeg = Compress(rgb, opt);
        const auto full = DecodeRows(jpeg, -1);
        // Offsets where entropy-coded data of a scan begins.
        std::vector<std::size_t> scans;
        // FF DA starts a scan header, followed by a big-endian length that counts its own two
        // bytes. A length of 12, as for three components, puts the scan's data at i + 2 + 12. The
        // bound keeps both length bytes inside the data.
        for (std::size_t i = 0; i + 3 < jpeg.size(); ++i) {
            if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA)
                scans.push_back(i + 2 + (std::size_t(jpeg[i + 2]) << 8 | jpeg[i + 3]));
        }
        ASSERT_FALSE(scans.empty());
        for (double fraction : {0.0, 0.3, 0.6, 0.95}) {
            SCOPED_TRACE(testing::Message() << "progressive " << progressive << ", " << fraction);
            // A cut inside the data of a scan (a cut inside a marker segment is an error).
            const std::size_t scan =
                scans[static_cast<std::size_t>(fraction * double(scans.size()))];
            // FF 00 inside a scan is an escaped data byte, so the walk passes over it and stops at
            // the next real marker.
            std::size_t end = scan + 1;
            while (end < jpeg.size() && !(jpeg[end] == 0xFF && jpeg[end + 1] != 0x00)) ++end;
            // Half of the scan's data is kept, which puts the cut well away from the markers on
            // either side.
            end = scan + (end - scan) / 2;
            const Bytes cut(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(end));
            std::vector<Bytes> rows;
            try {
                rows = DecodeRows(cut, -1, 100);
            } catch (const mvn::Common::Exception& e) {
                ADD_FAILURE() << e.GetMessage();
            }
            ASSERT_EQ(rows.size(), full.size());
            // Baseline data is stored from top to bottom, so the first 16 rows lie before the cut
            // and must be exact. In a progressive stream later scans refine the whole picture, and
            // a cut can change any row.
            if (!progressive && fraction > 0.5) {
                EXPECT_EQ(rows[0], full[0]);
                EXPECT_EQ(rows[15], full[15]);
            }
        }
    }
}

TEST(DCTDecode, InputStandsAfterTheConsumedBytes)
{
    const Bytes jpeg = Compress(MakeImage(20, 12, 3), {});
    const Bytes trailer = ToBytes("\nendstream\nendobj\n");
    Bytes data = jpeg;
    data.insert(data.end(), trailer.begin(), trailer.end());
    for (std::size_t chunk : {1u, 7u, 4096u, 1u << 20}) {
        // The pointer is kept beside the filter so that the test can ask the source what is left
        // after decoding.
        auto* src = new ChunkedSource(data, chunk);
        DCTDecode d(src, -1);
        EXPECT_EQ(ReadWindows(d).size(), 12u);
        // With large chunks the image and the 18 trailing bytes arrive in one window, so the
        // decoder has to give back what it did not use; with chunks of 1 it must not fetch too
        // much.
        EXPECT_EQ(src->Unread(), trailer.size()) << chunk;
        EXPECT_EQ(d.Size(), 0u);
    }
}

TEST(DCTDecode, LibjpegErrorsBecomeExceptions)
{
    // The inputs are text without a marker, no data at all, and a start marker followed by a frame
    // header that breaks off within its length field.
    for (const Bytes& bad :
         {ToBytes("not a jpeg at all"), Bytes{}, Bytes{0xFF, 0xD8, 0xFF, 0xC0, 0x00}}) {
        DCTDecode d(NewSource(bad), -1);
        try {
            // The constructor stands outside the try block: decoding starts with the first request
            // for data, and that is where the error must appear.
            d.Size();
            ADD_FAILURE() << "no exception";
        } catch (const mvn::Common::Exception& e) {
            EXPECT_GT(std::strlen(e.GetMessage()), 0u);
            // libjpeg requires its error_exit callback not to return, and the function name shows
            // that the exception was thrown from there.
            EXPECT_EQ(e.GetFunction(), "mvn::Filters::DCTDecode::error_exit");
        }
        EXPECT_EQ(d.Size(), 0u);  // unusable afterwards, but safe
    }
    DCTDecode d(NewSource(ToBytes("nothing")), -1);
    try {
        d.Size();
    } catch (const mvn::Common::Exception& e) {
        // rfind with position 0 tests for a prefix; libjpeg's message goes on with the values of
        // the two bytes it found.
        EXPECT_EQ(std::string(e.GetMessage()).rfind("Not a JPEG file", 0), 0u) << e.GetMessage();
    }
    EXPECT_STREQ(d.GetName(), "DCTDecode");
}

TEST(DCTDecode, ErrorsOfTheInputPassThrough)
{
    const Bytes jpeg = Compress(MakeImage(64, 64, 3), {});
    // The input fails before the first byte, within the leading marker segments, and half-way
    // through the data.
    for (std::size_t good : {std::size_t(0), std::size_t(64), jpeg.size() / 2}) {
        DCTDecode d(new FailingSource(jpeg, good), -1);
        try {
            ReadWindows(d);
            ADD_FAILURE() << "no exception";
        } catch (const mvn::Common::Exception& e) {
            // The message has to arrive unchanged. A failing input must neither turn into a
            // libjpeg error nor be taken for a cut stream, which would yield rows without an
            // exception.
            EXPECT_STREQ(e.GetMessage(), "source failed");
        }
        EXPECT_EQ(d.Size(), 0u);
    }
}

// Reads `sizes` bytes in turn (the last size repeated until the data ends) with ReadDirect; the
// bytes read.
Bytes ReadInSteps(Filter& f, const std::vector<std::size_t>& sizes)
{
    Bytes out;
    for (std::size_t i = 0;; ++i) {
        // The index is clamped to the last entry, so {182, 3045} reads 182 bytes once and then
        // 3045 each time. The list must not be empty, and its last size must not be 0, or the loop
        // would not end.
        const std::size_t want = sizes[std::min(i, sizes.size() - 1)];
        const std::size_t old = out.size();
        // The buffer grows by the full request and is then trimmed to what arrived, so out holds
        // only bytes that were read.
        out.resize(old + want);
        const std::size_t got = f.ReadDirect(out.data() + old, want);
        out.resize(old + got);
        // A short count marks the end of the data. If a read ends exactly on the last byte, one
        // more call returns 0 and stops the loop.
        if (got < want) return out;
    }
}

TEST(DCTDecode, DirectReadsDeliverTheRowsOfTheWindows)
{
    const Image rgb = MakeImage(203, 75, 3);  // rows of 609 bytes, 4:2:0 row groups of 16
    EncodeOptions progressive;
    progressive.progressive = true;
    // The Adobe marker is needed here: with a ColorTransform of -1, four components without a
    // marker would be read as plain CMYK.
    EncodeOptions cmyk{JCS_CMYK, JCS_YCCK, true};
    const struct Stream {
        const char* name;
        Bytes jpeg;
        std::size_t row;
    } streams[] = {
        {"baseline", Compress(rgb, {}), 609},
        {"progressive", Compress(rgb, progressive), 609},
        {"gray", Compress(MakeImage(203, 75, 1), {JCS_GRAYSCALE, JCS_GRAYSCALE}), 203},
        {"YCCK", Compress(MakeImage(120, 41, 4), cmyk), 480},
    };
    const struct Steps {
        const char* name;
        std::vector<double> rows;  // sizes in rows; a fraction is a part row
    } steps[] = {
        {"everything at once", {1000.0}},     {"one row at a time", {1.0}},
        {"seventeen rows at a time", {17.0}}, {"a part row, then whole rows", {0.3, 5.0}},
        {"part rows throughout", {2.7}},      {"less than a row each time", {0.9}},
    };
    for (const Stream& st : streams) {
        // The same stream read window by window is the yardstick, so direct reads must agree with
        // it to the byte.
        const Bytes expected = Join(DecodeRows(st.jpeg, -1));
        for (const Steps& sp : steps) {
            SCOPED_TRACE(testing::Message() << st.name << ", " << sp.name);
            std::vector<std::size_t> sizes;
            // Sizes are cut to whole bytes: 0.3 of a 609-byte row is 182 and 2.7 rows are 1644, so
            // requests start and end inside rows. 1000 rows exceed every image here and run past
            // its end in one call.
            for (double rows : sp.rows) sizes.push_back(std::size_t(rows * double(st.row)));
            DCTDecode d(new ChunkedSource(st.jpeg, 97), -1);
            EXPECT_EQ(ReadInSteps(d, sizes), expected);
            // Bytes that went straight to the caller have to be counted like those delivered
            // through windows.
            EXPECT_EQ(d.Count(), expected.size());
            EXPECT_EQ(d.Size(), 0u);
        }
        // Through a FilterReader, which hands large requests to ReadDirect, after a few bytes
        // taken one by one.
        DCTDecode d(NewSource(st.jpeg), -1);
        FilterReader r(d);
        // The ten spare bytes make the request larger than the data, so Read has to stop at the
        // end and return the true count.
        Bytes out(expected.size() + 10);
        // Five single bytes leave the reader inside the first row, so the large read has to
        // deliver the rest of that row before whole rows can go directly to the buffer.
        for (int i = 0; i < 5; ++i) out[std::size_t(i)] = std::uint8_t(r.Get());
        EXPECT_EQ(r.Read(out.data() + 5, out.size() - 5), expected.size() - 5) << st.name;
        out.resize(expected.size());
        EXPECT_EQ(out, expected) << st.name;
    }
}

TEST(DCTDecode, DirectReadsOfDamagedData)
{
    const Bytes jpeg = Compress(MakeImage(64, 64, 3), {});
    const std::size_t image = 64 * 64 * 3;
    // A cut stream gives every row, as through the window.
    const Bytes cut(jpeg.begin(), jpeg.begin() + std::ptrdiff_t(jpeg.size() * 2 / 3));
    {
        DCTDecode d(NewSource(cut), -1);
        Bytes out(image);
        // The count is the full 64 * 64 * 3 = 12288 bytes although a third of the stream is gone;
        // rows whose data is missing are still delivered.
        EXPECT_EQ(d.ReadDirect(out.data(), out.size()), image);
        EXPECT_EQ(out, Join(DecodeRows(cut, -1)));
    }
    // A failing input surfaces from the direct read and leaves the filter finished.
    for (std::size_t good : {std::size_t(0), std::size_t(64), jpeg.size() / 2}) {
        SCOPED_TRACE(good);
        DCTDecode d(new FailingSource(jpeg, good), -1);
        Bytes out(image);
        try {
            d.ReadDirect(out.data(), out.size());
            ADD_FAILURE() << "no exception";
        } catch (const mvn::Common::Exception& e) {
            EXPECT_STREQ(e.GetMessage(), "source failed");
        }
        // After the exception the filter reports the end of data on both paths instead of asking
        // the failed source again.
        EXPECT_EQ(d.ReadDirect(out.data(), out.size()), 0u);
        EXPECT_EQ(d.Size(), 0u);
    }
    // The input stands after the image's last byte.
    const Bytes trailer = ToBytes("\nendstream\nendobj\n");
    Bytes data = jpeg;
    data.insert(data.end(), trailer.begin(), trailer.end());
    auto* src = new ChunkedSource(data, 7);
    DCTDecode d(src, -1);
    // One byte more than the image makes the call run into the end of the data instead of stopping
    // exactly at the last row; 12289 are asked for and 12288 arrive.
    Bytes out(image + 1);
    EXPECT_EQ(d.ReadDirect(out.data(), out.size()), image);
    EXPECT_EQ(src->Unread(), trailer.size());
}

TEST(DCTDecode, HugeImagesFailInsteadOfExhaustingMemory)
{
    EncodeOptions opt;
    // A progressive image makes libjpeg keep the coefficients of the whole picture until the scans
    // are read, while a baseline image needs only a few rows at a time.
    opt.progressive = true;
    Bytes jpeg = Compress(MakeImage(8, 8, 3), opt);
    // Claim 60000 x 60000 pixels in the frame header (SOF2).
    for (std::size_t i = 0; i + 9 < jpeg.size(); ++i) {
        // After the marker come two length bytes and one for the precision, so the height is at i
        // + 5 and the width at i + 7, both big-endian. 0xEA60 is 60000.
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC2) {
            jpeg[i + 5] = 0xEA;
            jpeg[i + 6] = 0x60;
            jpeg[i + 7] = 0xEA;
            jpeg[i + 8] = 0x60;
            break;
        }
    }
    DCTDecode d(NewSource(jpeg), -1);
    // 60000 * 60000 is 3.6 billion pixels, and at two bytes per coefficient the luma alone would
    // take 7.2 GB. The request for the first row has to throw instead of trying to get that much.
    EXPECT_THROW(d.Size(), mvn::Common::Exception);
}
