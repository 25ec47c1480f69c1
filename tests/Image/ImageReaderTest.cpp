// The image import readers: type detection, the in-memory TIFF client's bounds, the JPEG
// header errors and skip, GetICCProfile, and decoded pixels against peer decoders (djpeg
// without fancy upsampling, as the DCT decode filter decodes,
// opj_decompress, JxrDecApp) on sample files made here with cjpeg, ppm2tiff, tiffcp,
// opj_compress and JxrEncApp. A peer check is skipped when its programs are missing.

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Common/Exception.h"
#include "Filters/Filter.h"
#include "Filters/FilterReader.h"
#include "Image/HDPhotoImage.h"
#include "Image/Image.h"
#include "Image/JPEGImage.h"
#include "Image/JPXImage.h"
#include "Image/TIFFImage.h"
#include "Image/TiffClient.h"
#include "Support/TiffBytes.h"

// clang-format off
#include <jpeglib.h>
// clang-format on

namespace mvn::Img {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Takes ownership of the raw pointer that GetDecodedData and GetRawData hand out. The owner is
// declared before the reader, so the reader, which works on the filter by reference, is destroyed
// first.
Bytes ReadAllOf(Filters::Filter* f)
{
    std::unique_ptr<Filters::Filter> owned(f);
    Filters::FilterReader reader(*owned);
    Bytes out;
    reader.ReadAll(out);
    return out;
}

// The message of what `fn` throws, or "" when it throws nothing.
template <typename Fn>
std::string Thrown(Fn fn, std::string* function = nullptr)
{
    // Only Common::Exception is caught; any other type passes through to the caller. The string
    // behind `function` is written only on a throw, so after a call that throws nothing it still
    // holds its earlier value.
    try {
        fn();
    } catch (const Common::Exception& e) {
        if (function) *function = e.GetFunction();
        return e.GetMessage();
    }
    return "";
}

// Each row is the start of a file, not a whole one, so detection must work from the leading bytes
// alone. Near misses sit beside the matches: FF D8 without the third byte, and the HD Photo
// signature with 7 instead of 1 in its last byte, are both unknown. The last row passes a size of
// 0, where the data pointer may be null.
TEST(ImageDetect, TypeBySignature)
{
    const struct {
        Bytes head;
        Image::Type type;
    } cases[] = {
        {{0xFF, 0xD8, 0xFF, 0xE0}, Image::e_jpeg},
        {{0, 0, 0, 12, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A}, Image::e_jpeg2000},
        {{0xFF, 0x4F, 0xFF, 0x51}, Image::e_jpeg2000},
        {{'I', 'I', 42, 0}, Image::e_tiff},
        {{'M', 'M', 0, 42}, Image::e_tiff},
        {{'I', 'I', 43, 0}, Image::e_tiff},
        {{'I', 'I', 0xBC, 1}, Image::e_hdphoto},
        {{'I', 'I', 0xBC, 7}, Image::e_unknown},
        {{0x89, 'P', 'N', 'G'}, Image::e_unknown},
        {{0xFF, 0xD8}, Image::e_unknown},
        {{}, Image::e_unknown},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Image::DetectType(c.head.data(), c.head.size()), c.type);
    }
    // Create has to refuse unrecognised data itself instead of returning a null image, since
    // callers such as Open below use the result at once.
    EXPECT_EQ(Thrown([] { Image::Create(Bytes{'G', 'I', 'F', '8'}); }), "Unknown image format");
}

// --- The TIFF client -------------------------------------------------------------------------

TEST(TiffClient, ReadsEndWithinTheImage)
{
    Bytes img = {1, 2, 3, 4, 5, 6, 7, 8};
    // The state only points at `img`, so the vector must outlive it and must not be resized while
    // the state is in use.
    TiffClientState s{img.data(), img.size(), 0};
    std::uint8_t buf[16] = {};
    // A whole-file read and a read ending at the last byte succeed.
    EXPECT_EQ(TiffReadProc(&s, buf, 8), 8);
    // Three bytes from position 5 are the bytes 6, 7 and 8, so the last one lands in buf[2] and
    // the position moves to 8, equal to the size. That is a valid place to stand after a read.
    s.pos = 5;
    EXPECT_EQ(TiffReadProc(&s, buf, 3), 3);
    EXPECT_EQ(buf[2], 8);
    EXPECT_EQ(s.pos, 8u);
    // One byte more fails, from any position, as does a read that would wrap.
    const struct {
        // The huge size guards the form of the bounds check: with a 64-bit tmsize_t, 2 + max does
        // not fit the signed type, so a check that adds position and size in it could go wrong.
        // {9, 0} shows that a position past the end is refused even when nothing is asked for, and
        // {0, -1} that a negative size is an error, not a large count.
        std::uint64_t pos;
        tmsize_t size;
    } bad[] = {{0, 9}, {5, 4}, {8, 1}, {1, 8}, {2, std::numeric_limits<tmsize_t>::max()},
               {9, 0}, {0, -1}};
    for (const auto& b : bad) {
        // The position is set directly, not through TiffSeekProc, because a seek would refuse 8
        // and 9 and those rows could not be reached.
        s.pos = b.pos;
        std::string function;
        EXPECT_EQ(Thrown([&] { TiffReadProc(&s, buf, b.size); }, &function), "Corrupt TIFF image\n")
            << b.pos << " " << b.size;
        EXPECT_EQ(function, "mvn::Img::TiffReadProc");
    }
    // A read of nothing at the end is no error.
    s.pos = 8;
    EXPECT_EQ(TiffReadProc(&s, buf, 0), 0);
}

// With 100 bytes the positions a seek may reach are 0 to 99. Seeking to 100 is refused, although a
// read may leave the position exactly at the end.
TEST(TiffClient, SeeksHonourTheOriginAndStayBeforeTheEnd)
{
    Bytes img(100);
    TiffClientState s{img.data(), img.size(), 40};
    // toff_t is unsigned, so a backward seek arrives as a wrapped number and relies on modular
    // addition: 40 + toff_t(-40) wraps round to 0 and is accepted, while 40 + toff_t(-41) becomes
    // the largest value and is refused. From the end, -1 gives 99 and -101 falls before the start.
    const struct {
        std::uint64_t start;
        toff_t off;
        int whence;
        std::int64_t expect;  // -1: "Corrupt TIFF image\n"
    } cases[] = {
        {40, 10, SEEK_SET, 10},         {40, 99, SEEK_SET, 99},
        {40, 100, SEEK_SET, -1},        {40, 10, SEEK_CUR, 50},
        {40, toff_t(-40), SEEK_CUR, 0}, {40, toff_t(-41), SEEK_CUR, -1},
        {40, 60, SEEK_CUR, -1},         {40, toff_t(-1), SEEK_END, 99},
        {40, 0, SEEK_END, -1},          {40, toff_t(-101), SEEK_END, -1},
    };
    for (const auto& c : cases) {
        s.pos = c.start;
        if (c.expect < 0) {
            std::string function;
            EXPECT_EQ(Thrown([&] { TiffSeekProc(&s, c.off, c.whence); }, &function),
                      "Corrupt TIFF image\n")
                << c.off << " " << c.whence;
            EXPECT_EQ(function, "mvn::Img::TiffSeekProc");
            // A refused seek must leave the position as it was, so the check has to come before
            // the assignment.
            EXPECT_EQ(s.pos, c.start);
        } else {
            EXPECT_EQ(TiffSeekProc(&s, c.off, c.whence), toff_t(c.expect));
            EXPECT_EQ(s.pos, std::uint64_t(c.expect));
        }
    }
    // The size is that of the whole image and does not depend on where the last seek left the
    // position.
    EXPECT_EQ(TiffClientSize(&s), 100u);
}

TEST(TIFFImage, ReadsThroughTheClientAndRefusesDamage)
{
    TIFFImage img(test::GrayTiff(5, 3));
    EXPECT_EQ(img.GetWidth(), 5u);
    EXPECT_EQ(img.GetHeight(), 3u);
    EXPECT_EQ(img.GetColorModel(), Image::e_gray);
    EXPECT_EQ(img.GetPageCount(), 1);
    const Bytes pixels = ReadAllOf(img.GetDecodedData());
    // One byte for each of the 5 x 3 pixels, with no padding between rows. The assertion stops the
    // test here on a mismatch, which keeps the index 14 below in range.
    ASSERT_EQ(pixels.size(), 15u);
    EXPECT_EQ(pixels[14], 42);
    // Pixel data cut short: the strip's read would pass the end of the file and is refused,
    // whether libtiff reads it straight into the rows (uncompressed) or into its own strip
    // buffer first (LZW, Deflate, PackBits), where a failed read must not move its fill.
    for (std::uint32_t compression : {1u, 5u, 8u, 32773u}) {
        Bytes short_data = test::GrayTiff(37, 23, compression);
        // Dropping four bytes has to leave the directory readable: the image is constructed
        // outside Thrown, so an exception there would end the test instead of being compared. The
        // error is expected from Decode alone.
        short_data.resize(short_data.size() - 4);
        TIFFImage img(std::move(short_data));
        std::string function;
        EXPECT_EQ(Thrown([&] { img.Decode(); }, &function), "Corrupt TIFF image\n") << compression;
        EXPECT_EQ(function, "mvn::Img::TiffReadProc") << compression;
    }
    // Sizes beyond the pixel bound are refused before anything is allocated.
    EXPECT_THROW(TIFFImage(test::GrayTiff(1u << 20, 1u << 12)), Common::Exception);
    // A truncated header.
    Bytes cut = test::GrayTiff(5, 3);
    cut.resize(20);
    EXPECT_THROW(TIFFImage(std::move(cut)), Common::Exception);
}

// --- HD Photo ----------------------------------------------------------------------------------

Bytes HDPhotoSample(const char* name)
{
    // MVN_FUZZ_REGRESSION_DIR must be defined by the build as a string. A file that cannot be
    // opened is recorded as a failure with its path, but the function still returns, with empty
    // data, so the caller goes on.
    const std::string path = std::string(MVN_FUZZ_REGRESSION_DIR) + "/hdphoto_import/" + name;
    std::ifstream f(path, std::ios::binary);
    // The extra parentheses round the first iterator are needed; without them the line would
    // declare a function named `data`.
    Bytes data((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    EXPECT_FALSE(data.empty()) << path;
    return data;
}

// Files whose header reads but whose pixels do not (fuzzers' finds): one on which the decoder
// reports a failure past its set-up, one on which it reads far outside its data (a crash,
// contained in the child process that decodes). Both are a failed decode, with no pixels.
TEST(HDPhotoImage, DamagedPixelDataIsAFailedDecode)
{
    for (const char* name : {"decode-fails-after-header", "pixel-decoder-reads-past-its-data"}) {
        // Construction reads just the header and must succeed for both files. It stands outside
        // Thrown so that a refusal at this stage is not mistaken for the expected decode failure.
        HDPhotoImage img(HDPhotoSample(name));
        std::string function;
        EXPECT_EQ(Thrown([&] { img.Decode(); }, &function), "Failed to decode HD Photo image")
            << name;
        EXPECT_EQ(function, "mvn::Img::HDPhotoImage::Decode") << name;
        std::unique_ptr<Filters::Filter> pixels;
        // This second request on the same object must fail as the first did and not hand out
        // leftovers of the failed decode. The reset runs only if GetDecodedData returns, so
        // `pixels` stays null after a throw.
        EXPECT_EQ(Thrown([&] { pixels.reset(img.GetDecodedData()); }),
                  "Failed to decode HD Photo image")
            << name;
        EXPECT_FALSE(pixels) << name;
        // The decoder's process went with the failure; the next file has a sound one.
        EXPECT_EQ(HDPhotoImage(HDPhotoSample("rgb.jxr")).Decode().size(), 48u * 32 * 3) << name;
    }
}

// Files read and decoded from several threads at once, each decoding to the same pixels.
TEST(HDPhotoImage, DecodesFromSeveralThreads)
{
    // The threads share `file` and `expect` for reading only, and each round builds its own image,
    // which gives 16 decodes in all.
    const Bytes file = HDPhotoSample("rgb.jxr");
    const Bytes expect = HDPhotoImage(file).Decode();
    ASSERT_EQ(expect.size(), 48u * 32 * 3);
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 4; ++i) {
                HDPhotoImage img(file);
                // Adds 1 for a round with a wrong width or wrong pixels. The counter is atomic
                // because four threads add to it. An exception leaving the lambda would end the
                // whole program, as nothing in the thread catches it.
                wrong += img.GetWidth() != 48 || img.Decode() != expect;
            }
        });
    }
    // All threads must be joined before the counter is read and before the vector is destroyed,
    // since destroying a joinable thread terminates the program.
    for (std::thread& th : threads) th.join();
    EXPECT_EQ(wrong.load(), 0);
}

// Container entries on which jxrlib would stop the process or walk without end are refused
// as a damaged header. The sample (48 x 32 RGB) has eight entries from offset 34; its
// orientation entry is at 46 and its horizontal resolution entry, which it can do without, at
// 82 and is overwritten here.
TEST(HDPhotoImage, RefusesContainersItsDecoderCannotRead)
{
    // One 12-byte directory entry to write at offset `at`: tag and type of two bytes each, then
    // count and value of four bytes each. The value field holds the data itself when it fits in
    // four bytes, otherwise the offset of the data. `opens` tells whether the constructor must
    // accept the result.
    struct Case {
        const char* what;
        std::size_t at;
        std::uint16_t tag, type;
        std::uint32_t count, value;
        bool opens;
    };
    // Packs four characters as they lie in a little-endian value field, so le("ab\0\0") is
    // 0x00006261. The array size of 5 admits only literals of exactly four characters plus the
    // closing NUL, and the casts to an unsigned byte keep a negative char from spreading into the
    // higher bits.
    auto le = [](const char(&s)[5]) {
        return std::uint32_t(std::uint8_t(s[0])) | std::uint32_t(std::uint8_t(s[1])) << 8 |
               std::uint32_t(std::uint8_t(s[2])) << 16 | std::uint32_t(std::uint8_t(s[3])) << 24;
    };
    // Accepted and refused rows come in pairs that differ in little, so each shows one limit:
    // orientation 7 against 8, text with and without its closing NUL. In the last row 32 is the
    // offset of the main directory, whose two-byte entry count stands just before the first entry
    // at 34, so following it would lead back to the same entries. An EXIF offset past the end, by
    // contrast, is tolerated.
    const Case cases[] = {
        {"last orientation", 46, 0xBC02, 4, 1, 7, true},
        {"orientation past the last", 46, 0xBC02, 4, 1, 8, false},
        {"description", 82, 0x010E, 2, 3, le("ab\0\0"), true},
        {"description without NUL", 82, 0x010E, 2, 4, le("abcd"), false},
        {"description of no bytes", 82, 0x010E, 2, 0, 0, false},
        {"description as a number", 82, 0x010E, 3, 1, 5, false},
        {"description past the end", 82, 0x010E, 2, 100, 4000, false},
        {"rating", 82, 0x4746, 3, 1, 3, true},
        {"rating of two numbers", 82, 0x4746, 3, 2, 3, false},
        {"page number of one number", 82, 0x0129, 3, 1, 3, false},
        {"caption", 82, 0x9C9B, 1, 4, le("a\0\0\0"), true},
        {"caption of one byte", 82, 0x9C9B, 1, 1, 0, false},
        {"caption without NUL", 82, 0x9C9B, 7, 4, le("abcd"), false},
        {"EXIF directory past the end", 82, 0x8769, 4, 1, 100000, true},
        {"EXIF directory that is the main one", 82, 0x8769, 4, 1, 32, false},
    };
    for (const Case& c : cases) {
        // The sample is loaded afresh for each case, so every case changes a single entry, and the
        // data can be moved into the image afterwards.
        Bytes data = HDPhotoSample("rgb.jxr");
        ASSERT_GT(data.size(), c.at + 12);
        std::uint8_t* p = data.data() + c.at;
        // Writes the two 16-bit fields low byte first, so tag 0xBC02 becomes 02 BC. The pointer
        // `p` carries on into the next loop, which makes the order tag, type, count, value
        // essential.
        for (std::uint32_t v : {std::uint32_t(c.tag), std::uint32_t(c.type)}) {
            *p++ = std::uint8_t(v);
            *p++ = std::uint8_t(v >> 8);
        }
        for (std::uint32_t v : {c.count, c.value}) {
            for (int shift = 0; shift < 32; shift += 8) *p++ = std::uint8_t(v >> shift);
        }
        std::string function;
        // Only the constructor runs here. A bad container has to be refused before any decoding,
        // and the accepted rows show that the header is readable, not that the pixels are.
        const std::string error = Thrown([&] { HDPhotoImage img(std::move(data)); }, &function);
        if (c.opens) {
            EXPECT_EQ(error, "") << c.what;
        } else {
            EXPECT_EQ(error, "Failed to process HD Photo image header") << c.what;
            EXPECT_EQ(function, "mvn::Img::HDPhotoImage::HDPhotoImage") << c.what;
        }
    }
}

// --- JPEG header and skip ----------------------------------------------------------------------

TEST(JPEGImage, HeaderErrorsAndSkip)
{
    std::string function;
    // A start-of-image marker followed by a marker libjpeg rejects.
    const Bytes bad = {0xFF, 0xD8, 0xFF, 0x01, 0x00, 0x04, 0x00, 0x00};
    EXPECT_EQ(Thrown([&] { JPEGImage img(bad); }, &function),
              "Failed to process JPEG image header\n");
    // The exception names the error callback, not the constructor, because it is thrown from
    // inside libjpeg's error handling.
    EXPECT_EQ(function, "mvn::Img::jpeg_exit");
    // Data that ends before any frame header.
    EXPECT_THROW(JPEGImage(Bytes{0xFF, 0xD8, 0xFF}), Common::Exception);

    // The structure is zeroed and never set up by libjpeg, with only its source manager filled in.
    // JpegSkipInputData may therefore use nothing else of it.
    jpeg_decompress_struct cinfo{};
    jpeg_source_mgr src{};
    const std::uint8_t data[10] = {};
    src.next_input_byte = data;
    src.bytes_in_buffer = 10;
    cinfo.src = &src;
    JpegSkipInputData(&cinfo, 4);
    EXPECT_EQ(src.bytes_in_buffer, 6u);
    // libjpeg passes the count as a signed long, so a negative one is possible and must change
    // nothing.
    JpegSkipInputData(&cinfo, -3);
    EXPECT_EQ(src.bytes_in_buffer, 6u);
    // A skip beyond the data stops at its end.
    JpegSkipInputData(&cinfo, 1000);
    // Six bytes are left when 1000 are asked for. bytes_in_buffer is unsigned, so subtracting the
    // full count would wrap to a huge number; the skip is limited to what remains, and the pointer
    // ends one past the last byte.
    EXPECT_EQ(src.bytes_in_buffer, 0u);
    EXPECT_EQ(src.next_input_byte, data + 10);
}

// --- Peer checks -------------------------------------------------------------------------------

bool Have(const char* program)
{
    // Asks the shell whether the program can be found, without running it. The name goes into the
    // command as it stands, so it must be a plain word.
    return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

// A raw PNM picture: 4 is bilevel with packed bits, 5 gray and 6 RGB. A type of 0 with no data
// means the file was missing or did not start with a PNM signature.
struct Pnm {
    int type = 0;  // 4, 5, 6
    int w = 0, h = 0;
    Bytes data;
};

// A missing file gives an empty vector and records no failure, unlike HDPhotoSample; it is the
// later comparison or Create that has to notice.
Bytes FileBytes(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Reads the header as words and takes everything after it as pixel data. For "P6\n48 32\n255\n"
// the last word ends at index 12, one more step passes the newline, and the data starts at 13.
Pnm ReadPnm(const std::string& path)
{
    const Bytes d = FileBytes(path);
    Pnm p;
    std::size_t i = 0;
    // Returns the next word after any spaces and comments, leaving the position on the byte that
    // ended it. A comment is skipped up to its newline, which the next turn then drops as a space.
    // At the end of the data the word is empty, and atoi makes 0 of it.
    auto token = [&] {
        while (i < d.size() && (std::isspace(d[i]) || d[i] == '#')) {
            if (d[i] == '#')
                while (i < d.size() && d[i] != '\n') ++i;
            else
                ++i;
        }
        std::string t;
        while (i < d.size() && !std::isspace(d[i])) t += char(d[i++]);
        return t;
    };
    const std::string magic = token();
    if (magic.size() != 2 || magic[0] != 'P') return p;
    p.type = magic[1] - '0';
    p.w = std::atoi(token().c_str());
    p.h = std::atoi(token().c_str());
    // Bilevel files have no maximum value, so reading one would swallow pixel data. For the other
    // types it is read and dropped; samples are taken to be one byte each.
    if (p.type != 4) token();
    // Exactly one separator is skipped, because the first pixel byte may itself have the value of
    // a space or newline. In a file cut short this can step past the end, which the min below
    // limits.
    ++i;
    p.data.assign(d.begin() + std::ptrdiff_t(std::min(i, d.size())), d.end());
    return p;
}

// Writes the header that ReadPnm expects. The data must already be in the layout of the type:
// packed rows for 4, one byte per sample for 5 and interleaved RGB for 6.
void WritePnm(const std::string& path, int type, int w, int h, const Bytes& data)
{
    std::ofstream f(path, std::ios::binary);
    f << 'P' << type << '\n' << w << ' ' << h << '\n';
    if (type != 4) f << "255\n";
    f.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
}

// Colour, gray and 1-bit sample pictures: gradients with some structure.
Bytes Picture(int w, int h, int channels)
{
    // Samples are interleaved, row by row. Each channel has its own slopes, and the XOR term adds
    // 64 in a checkerboard of 16-pixel squares, giving sharp edges. At x = 16, y = 0 channel 0 is
    // 16 * 7 + 64 = 176, and channel 1 is 16 * 12 + 64 = 256, which wraps to 0.
    Bytes out;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < channels; ++c)
                out.push_back(
                    std::uint8_t((x * (7 + c * 5) + y * (3 + c * 11) + ((x ^ y) & 16) * 4) & 0xFF));
    return out;
}

// Packs one bit per pixel, leftmost in the highest bit, each row starting on a new byte with its
// unused bits left 0. At x = 3, y = 0 the remainder 9 % 7 = 2 is below 3, so bit 0x10 of the first
// byte is set.
Bytes Bilevel(int w, int h)
{
    const int stride = (w + 7) / 8;
    Bytes out(std::size_t(stride) * h, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if ((x * x + y * 3) % 7 < 3)
                out[std::size_t(y) * stride + x / 8] |= std::uint8_t(0x80 >> (x % 8));
    return out;
}

// Gives each test an empty working directory and removes it with everything in it afterwards. The
// process id in the name keeps test programs running at the same time apart.
class ImagePeers : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dir = std::filesystem::temp_directory_path() / ("mvn_img_" + std::to_string(::getpid()));
        std::filesystem::create_directories(m_dir);
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }
    std::string Path(const std::string& name) const { return (m_dir / name).string(); }
    bool Run(const std::string& cmd) const
    {
        // Commands run inside the working directory, so they can use bare file names. The
        // parentheses make the redirection cover a whole chain of commands, while redirections
        // within the chain still write their own files. A chain joined with && succeeds only if
        // every command does.
        return std::system(
                   ("cd " + m_dir.string() + " && (" + cmd + ") >/dev/null 2>&1").c_str()) == 0;
    }
    std::unique_ptr<Image> Open(const std::string& name) const
    {
        // Opening goes through Image::Create, so the peer tests also cover the choice of reader by
        // signature.
        return Image::Create(FileBytes(Path(name)));
    }

    std::filesystem::path m_dir;
};

TEST_F(ImagePeers, TiffMatchesTheSourcePixels)
{
    if (!Have("ppm2tiff") || !Have("tiffcp")) GTEST_SKIP() << "libtiff-tools not installed";
    // The size is no multiple of the 16 x 16 tiles made below: 61 = 3 * 16 + 13 and 37 = 2 * 16 +
    // 5, so tiles at the right and bottom edges are only partly used. The width also leaves a
    // partial last byte in the bilevel rows.
    const int w = 61, h = 37;
    WritePnm(Path("rgb.ppm"), 6, w, h, Picture(w, h, 3));
    WritePnm(Path("gray.pgm"), 5, w, h, Picture(w, h, 1));
    WritePnm(Path("bw.pbm"), 4, w, h, Bilevel(w, h));
    ASSERT_TRUE(
        Run("ppm2tiff -c lzw -r 7 -R 96 rgb.ppm rgb-lzw.tif && ppm2tiff -c none rgb.ppm "
            "rgb-none.tif && tiffcp -c zip -p separate rgb-lzw.tif rgb-planar.tif && "
            "tiffcp -c packbits -t -w 16 -l 16 rgb-lzw.tif rgb-tiled.tif && ppm2tiff -c "
            "lzw gray.pgm gray.tif && ppm2tiff -c g4 bw.pbm bw.tif && tiffcp rgb-lzw.tif "
            "gray.tif bw.tif multi.tif"));
    const struct {
        const char* file;
        Image::ColorModel model;
        int bpc;
        const char* source;
    } cases[] = {
        {"rgb-lzw.tif", Image::e_rgb, 8, "rgb.ppm"},
        {"rgb-none.tif", Image::e_rgb, 8, "rgb.ppm"},
        {"rgb-planar.tif", Image::e_rgb, 8, "rgb.ppm"},
        {"rgb-tiled.tif", Image::e_rgb, 8, "rgb.ppm"},
        {"gray.tif", Image::e_gray, 8, "gray.pgm"},
        {"bw.tif", Image::e_gray, 1, "bw.pbm"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        std::unique_ptr<Image> img = Open(c.file);
        ASSERT_EQ(img->GetType(), Image::e_tiff);
        EXPECT_EQ(img->GetWidth(), std::uint32_t(w));
        EXPECT_EQ(img->GetHeight(), std::uint32_t(h));
        EXPECT_EQ(img->GetColorModel(), c.model);
        EXPECT_EQ(img->GetBitsPerComponent(), c.bpc);
        // The source picture itself serves as the reference, since all the compressions used here
        // are lossless.
        Bytes expect = ReadPnm(Path(c.source)).data;
        if (c.bpc == 1) {
            for (std::uint8_t& b : expect) b = std::uint8_t(~b);  // PBM's 1 is black, ours 0
            const Bytes got = ReadAllOf(img->GetDecodedData());
            ASSERT_EQ(got.size(), expect.size());
            const std::size_t stride = (w + 7) / 8;
            for (std::size_t i = 0; i < got.size(); ++i) {
                // Only the real pixels of a row's last byte are compared, as inverting the source
                // turned its padding bits to 1. For w = 61, 61 % 8 = 5, so 0xFF << 3 is cut to
                // 0xF8 and keeps the upper five bits. A width divisible by 8 would give a mask of
                // 0 and leave that byte unchecked.
                const std::uint8_t mask =
                    (i % stride == stride - 1) ? std::uint8_t(0xFF << (8 - w % 8)) : 0xFF;
                ASSERT_EQ(got[i] & mask, expect[i] & mask) << i;
            }
        } else {
            EXPECT_EQ(ReadAllOf(img->GetDecodedData()), expect);
        }
    }
    std::unique_ptr<Image> first = Open("rgb-lzw.tif");
    EXPECT_DOUBLE_EQ(first->GetXResolution(), 96.0);
    std::unique_ptr<Image> multi_file = Open("multi.tif");
    // Pages are a matter of TIFFImage alone, so the cast is needed; it relies on multi.tif having
    // been opened by the TIFF reader.
    auto& multi = static_cast<TIFFImage&>(*multi_file);
    ASSERT_EQ(multi.GetPageCount(), 3);
    // Pages count from 0 in the order given to tiffcp: RGB, gray, bilevel. After SetPage the
    // getters and the decoded data must describe the new page, and 3 is the first index past the
    // end.
    multi.SetPage(1);
    EXPECT_EQ(multi.GetColorModel(), Image::e_gray);
    EXPECT_EQ(ReadAllOf(multi.GetDecodedData()), ReadPnm(Path("gray.pgm")).data);
    multi.SetPage(2);
    EXPECT_EQ(multi.GetBitsPerComponent(), 1);
    EXPECT_THROW(multi.SetPage(3), Common::Exception);
}

TEST_F(ImagePeers, JpegMatchesDjpeg)
{
    if (!Have("cjpeg") || !Have("djpeg")) GTEST_SKIP() << "libjpeg-turbo-progs not installed";
    const int w = 45, h = 29;
    WritePnm(Path("rgb.ppm"), 6, w, h, Picture(w, h, 3));
    WritePnm(Path("gray.pgm"), 5, w, h, Picture(w, h, 1));
    // JPEG is lossy, so the reference is djpeg's output and not the source picture. The gray file
    // is progressive, which covers that coding mode as well.
    ASSERT_TRUE(Run(
        "cjpeg -quality 85 rgb.ppm > rgb.jpg && cjpeg -progressive "
        "gray.pgm > gray.jpg && djpeg -nosmooth -pnm rgb.jpg > rgb-ref.ppm && djpeg -nosmooth -pnm "
        "gray.jpg > gray-ref.pgm"));
    for (const char* name : {"rgb", "gray"}) {
        SCOPED_TRACE(name);
        std::unique_ptr<Image> img = Open(std::string(name) + ".jpg");
        ASSERT_EQ(img->GetType(), Image::e_jpeg);
        EXPECT_EQ(img->GetWidth(), std::uint32_t(w));
        EXPECT_EQ(img->GetComponents(), name[0] == 'r' ? 3 : 1);
        const std::string ref = std::string(name) + (name[0] == 'r' ? "-ref.ppm" : "-ref.pgm");
        EXPECT_EQ(ReadAllOf(img->GetDecodedData()), ReadPnm(Path(ref)).data);
        // The raw data must be the file byte for byte, headers included, not a re-encoded or
        // trimmed stream.
        EXPECT_EQ(ReadAllOf(img->GetRawData()), FileBytes(Path(std::string(name) + ".jpg")));
        EXPECT_EQ(Thrown([&] { img->GetICCProfile(); }),
                  "GetICCProfile() cannot be called on this image.");
    }
    EXPECT_DOUBLE_EQ(Open("rgb.jpg")->GetXResolution(), 0.0);  // JFIF aspect ratio only
}

TEST_F(ImagePeers, Jpeg2000MatchesOpjDecompress)
{
    if (!Have("opj_compress") || !Have("opj_decompress"))
        GTEST_SKIP() << "openjpeg tools not installed";
    const int w = 53, h = 41;
    WritePnm(Path("rgb.ppm"), 6, w, h, Picture(w, h, 3));
    WritePnm(Path("gray.pgm"), 5, w, h, Picture(w, h, 1));
    // The ratio given with -r makes the RGB file lossy, so both files are compared with what
    // opj_decompress makes of them. One is a boxed JP2 file and the other a bare codestream, the
    // two JPEG 2000 signatures that detection knows.
    ASSERT_TRUE(
        Run("opj_compress -n 3 -r 4 -i rgb.ppm -o rgb.jp2 && opj_compress -n 2 -i "
            "gray.pgm -o gray.j2k && opj_decompress -i rgb.jp2 -o rgb-ref.ppm && "
            "opj_decompress -i gray.j2k -o gray-ref.pgm"));
    const struct {
        const char* file;
        const char* ref;
        int components;
    } cases[] = {{"rgb.jp2", "rgb-ref.ppm", 3}, {"gray.j2k", "gray-ref.pgm", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        std::unique_ptr<Image> img = Open(c.file);
        ASSERT_EQ(img->GetType(), Image::e_jpeg2000);
        EXPECT_EQ(img->GetComponents(), c.components);
        EXPECT_EQ(img->GetHeight(), std::uint32_t(h));
        EXPECT_EQ(ReadAllOf(img->GetDecodedData()), ReadPnm(Path(c.ref)).data);
    }
}

TEST_F(ImagePeers, HDPhotoMatchesJxrDecApp)
{
    if (!Have("JxrEncApp") || !Have("JxrDecApp")) GTEST_SKIP() << "libjxr-tools not installed";
    // Rows of a width that is a multiple of 16 bytes and of one that is not; lossless and lossy.
    struct Case {
        const char* name;
        const char* encode;  // the encoder's options; the decoder's format is the encoder's
        int w, h, channels;
    };
    // Three channels at width 48 make rows of 144 bytes, nine times 16. Width 37 gives 111 bytes
    // in RGB and 37 in gray, neither a multiple of 16, so any row padding left in the decoded
    // pixels would show up in the comparison.
    const Case cases[] = {
        {"rgb", "-c 9", 48, 32, 3},
        {"lossy", "-c 9 -q 0.6", 48, 32, 3},
        {"odd", "-c 9", 37, 21, 3},
        {"gray", "", 37, 21, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = c.name;
        WritePnm(Path(name + ".pnm"), c.channels == 1 ? 5 : 6, c.w, c.h,
                 Picture(c.w, c.h, c.channels));
        const std::string format = c.channels == 1 ? "" : " -c 9";
        ASSERT_TRUE(Run("JxrEncApp -i " + name + ".pnm -o " + name + ".jxr " + c.encode +
                        " && JxrDecApp -i " + name + ".jxr -o " + name + "-ref.pnm" + format));
        std::unique_ptr<Image> img = Open(name + ".jxr");
        ASSERT_EQ(img->GetType(), Image::e_hdphoto);
        EXPECT_EQ(img->GetWidth(), std::uint32_t(c.w));
        EXPECT_EQ(img->GetHeight(), std::uint32_t(c.h));
        EXPECT_EQ(img->GetColorModel(), c.channels == 1 ? Image::e_gray : Image::e_rgb);
        EXPECT_EQ(ReadAllOf(img->GetDecodedData()), ReadPnm(Path(name + "-ref.pnm")).data);
        // The encoder writes no profile.
        EXPECT_FALSE(img->HasICCProfile());
        std::string function;
        EXPECT_EQ(Thrown([&] { img->GetICCProfile(); }, &function),
                  "GetICCProfile() cannot be called on this image.");
        EXPECT_EQ(function, "mvn::Img::HDPhotoImage::GetICCProfile");
    }
    // Uses the file left by the first case of the loop. The signature survives the cut to 40
    // bytes, so Create still chooses the HD Photo reader and the refusal has to come from reading
    // the container.
    Bytes cut = FileBytes(Path("rgb.jxr"));
    cut.resize(40);
    EXPECT_THROW(Image::Create(std::move(cut)), Common::Exception);
}

}  // namespace
}  // namespace mvn::Img
