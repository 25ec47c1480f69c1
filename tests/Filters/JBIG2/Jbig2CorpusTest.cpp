// JBIG2 streams taken from the corpus PDFs (tests/data/JBIG2). They are variants of one test
// picture (399 x 400) coded with every region and dictionary kind; the expected raster is the
// one jbig2dec and poppler produce for the streams they both decode.

#include <gtest/gtest.h>

#include <filesystem>

#include "Filters/JBIG2/Jbig2TestUtil.h"

using namespace mvn::test::jbig2;

namespace {

// One value serves every case because they all code the same picture. It depends on the Hash
// helper, so a change there needs a new constant.
constexpr std::uint64_t kPictureHash = 0xa559fc277eb2f538ull;

// MVN_TEST_DATA_DIR is a string macro that must be defined when the test is compiled.
std::string DataPath(const std::string& name)
{
    return std::string(MVN_TEST_DATA_DIR) + "/JBIG2/" + name;
}

// The name is the file name without its extension; globals tells that a second file, with the
// extension .glob, has to be passed along.
struct CorpusCase {
    const char* name;
    bool globals;
};

class Jbig2CorpusTest : public ::testing::TestWithParam<CorpusCase> {};

TEST_P(Jbig2CorpusTest, DecodesToThePicture)
{
    const CorpusCase& c = GetParam();
    const Bytes data = ReadFileBytes(DataPath(std::string(c.name) + ".jb2"));
    ASSERT_FALSE(data.empty());
    Bytes globals;
    if (c.globals) globals = ReadFileBytes(DataPath(std::string(c.name) + ".glob"));
    // The width is an input here, while the height is a result and is checked below.
    const Image img = Decode(data, 399, c.globals ? &globals : nullptr);
    EXPECT_EQ(img.h, 400);
    EXPECT_EQ(Hash(img), kPictureHash);

    // Where jbig2dec decodes the stream, it agrees.
    if (auto ref = DecodeWithJbig2dec(data, c.globals ? &globals : nullptr)) {
        // A reference result that differs from the known picture is ignored, not counted as a
        // failure. When the hash matches, the images are compared in full, which is stricter than
        // comparing hashes.
        if (Hash(*ref) == kPictureHash) {
            EXPECT_EQ(*ref, img);
        }
    }
}

// A new entry needs a .jb2 file of the same name in the data directory.
INSTANTIATE_TEST_SUITE_P(
    Corpus, Jbig2CorpusTest,
    ::testing::Values(
        CorpusCase{"bitmap-composite-or-xor-replace-halftone", false},
        CorpusCase{"bitmap-customat-tpgdon", false}, CorpusCase{"bitmap-halftone-10bpp", false},
        CorpusCase{"bitmap-halftone-refine", false}, CorpusCase{"bitmap-halftone", false},
        CorpusCase{"bitmap-p32-eof", true}, CorpusCase{"bitmap-refine-customat", false},
        CorpusCase{"bitmap-refine-lossless", false},
        CorpusCase{"bitmap-refine-page-subrect", false}, CorpusCase{"bitmap-refine-refine", false},
        CorpusCase{"bitmap-refine", false}, CorpusCase{"bitmap-symbol-empty", false},
        CorpusCase{"bitmap-symbol-negative-sbdsoffset", false},
        CorpusCase{"bitmap-symbol-symbolrefineone-template1", false},
        CorpusCase{"bitmap-symbol-symbolrefineseveral", false},
        CorpusCase{"bitmap-symbol-symhuff-texthuff", false},
        CorpusCase{"bitmap-symbol-symhuffrefineseveral", false},
        CorpusCase{"bitmap-symbol-textbottomright", false},
        CorpusCase{"bitmap-symbol-textbottomrighttranspose", false},
        CorpusCase{"bitmap-symbol-textcomposite", false},
        CorpusCase{"bitmap-template2-customat", false}, CorpusCase{"bitmap-template2", false},
        CorpusCase{"bitmap-template3-customat", false}, CorpusCase{"bitmap-template3", false},
        CorpusCase{"issue17871_top_right", false}, CorpusCase{"issue20439", false}),
    [](const ::testing::TestParamInfo<CorpusCase>& info) {
        // GoogleTest accepts only letters, digits and underscores here, so "bitmap-p32-eof"
        // becomes "bitmap_p32_eof". Names that differ only in punctuation would collide, and test
        // names have to be unique.
        std::string n = info.param.name;
        for (char& ch : n)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return n;
    });

// A page of 100000 x 100000 pixels (1.25 GB) is refused quickly instead of being allocated.
TEST(Jbig2CorpusLimits, GiantPageFails)
{
    const Bytes data = ReadFileBytes(DataPath("bomb_giant.jb2"));
    ASSERT_FALSE(data.empty());
    // A plain try block is used because the message is checked as well as the type.
    try {
        DecodeRows(data);
        FAIL() << "expected an error";
    } catch (const mvn::Common::Exception& e) {
        EXPECT_STREQ(e.GetMessage(), "An error occurred while decoding JBIG2 stream");
    }
}

}  // namespace
