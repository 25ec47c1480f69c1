// The decode-filter chain: filter names and their abbreviations, DecodeParms arrays and
// dictionaries with their defaults, predictors, leaving the last filter out, and the errors.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Common/Exception.h"
#include "Common/Limits.h"
#include "Filters/FilterReader.h"
#include "Filters/MemoryFilter.h"
#include "SDF/Dict.h"
#include "SDF/DocImpl.h"
#include "SDF/Name.h"
#include "SDF/Number.h"
#include "SDF/Obj.h"
#include "SDF/StreamDecode.h"
#include "Support/Bytes.h"
#include "Support/PdfBuilder.h"

using namespace mvn::SDF;
using namespace mvn::test;

namespace {

// The filter names from the outermost filter down to the source.
std::vector<std::string> ChainNames(mvn::Filters::Filter* filter)
{
    std::unique_ptr<mvn::Filters::Filter> owned(filter);
    std::vector<std::string> names;
    for (mvn::Filters::Filter* f = owned.get(); f; f = f->GetAttachedFilter()) {
        names.push_back(f->GetName());
    }
    // The source at the end is the document's input (whatever its kind).
    names.pop_back();
    return names;
}

std::string Ascii85(const std::string& data)
{
    std::string out;
    for (std::size_t k = 0; k < data.size(); k += 4) {
        const std::size_t n = std::min<std::size_t>(4, data.size() - k);
        std::uint32_t v = 0;
        for (std::size_t b = 0; b < 4; ++b) {
            v = v * 256 + (b < n ? static_cast<std::uint8_t>(data[k + b]) : 0);
        }
        char digits[5];
        for (int d = 4; d >= 0; --d) {
            digits[d] = static_cast<char>('!' + v % 85);
            v /= 85;
        }
        out.append(digits, n + 1);
    }
    return out + "~>";
}

// Rows of `row_bytes` bytes, PNG-filtered with Up (type 2).
std::string PngUp(const std::string& data, std::size_t row_bytes)
{
    std::string out;
    std::string above(row_bytes, '\0');
    for (std::size_t k = 0; k < data.size(); k += row_bytes) {
        out.push_back(2);
        for (std::size_t b = 0; b < row_bytes; ++b) {
            out.push_back(static_cast<char>(data[k + b] - above[b]));
        }
        above = data.substr(k, row_bytes);
    }
    return out;
}

// 8-bit samples, TIFF predictor 2: each sample less the same sample of the pixel before.
std::string TiffDiff(const std::string& data, std::size_t colors, std::size_t columns)
{
    std::string out = data;
    const std::size_t row = colors * columns;
    for (std::size_t r = 0; r < data.size(); r += row) {
        for (std::size_t b = colors; b < row; ++b) {
            out[r + b] = static_cast<char>(data[r + b] - data[r + b - colors]);
        }
    }
    return out;
}

// A document whose object 4 is a stream with the given dictionary entries and data.
struct StreamDoc {
    StreamDoc(const std::string& entries, const std::string& data)
    {
        PdfWriter w("%PDF-1.4\n");
        w.Object(1, "<< /Type /Catalog >>");
        w.Stream(4, entries, data);
        w.Stream(5, "", "globals");
        w.ClassicXRef("/Root 1 0 R");
        doc = OpenBytes(w.Data());
        stream = doc->GetObj(4);
    }
    std::unique_ptr<SDFDoc> doc;
    Obj* stream;
};

const std::string kImage = [] {
    std::string s;
    for (int k = 0; k < 300; ++k) s.push_back(static_cast<char>(k * 7 + k / 5));
    return s;
}();

// ---- The parameter table ----------------------------------------------------------------------

struct ChainCase {
    const char* what;
    std::string entries;
    std::string data;
    std::vector<std::string> names;  // outermost first
    std::string decoded;             // empty: not checked
};

class DecodeChain : public ::testing::TestWithParam<ChainCase> {};

TEST_P(DecodeChain, BuildsAndDecodes)
{
    const ChainCase& c = GetParam();
    StreamDoc s(c.entries, c.data);
    EXPECT_EQ(ChainNames(s.stream->GetDecodedStream()), c.names);
    if (!c.decoded.empty()) {
        EXPECT_EQ(ReadAll(s.stream->GetDecodedStream()), c.decoded);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, DecodeChain,
    ::testing::Values(
        ChainCase{"FlatePng",
                  "/Filter /FlateDecode /DecodeParms << /Predictor 12 /Columns 5 >>",
                  Deflate(PngUp(kImage, 5)),
                  {"PNGPredictorDecode", "FlateDecode"},
                  kImage},
        // A dictionary where an array belongs: no parameters, no error.
        ChainCase{"DictForArray",
                  "/Filter [/FlateDecode] /DecodeParms << /Predictor 12 >>",
                  Deflate("plain"),
                  {"FlateDecode"},
                  "plain"},
        ChainCase{"A85FlateTiff",
                  "/Filter [/ASCII85Decode /FlateDecode] /DecodeParms [null << /Predictor 2 "
                  "/Colors 3 /Columns 10 >>]",
                  Ascii85(Deflate(TiffDiff(kImage, 3, 10))),
                  {"TIFFPredictorDecode", "FlateDecode", "ASCII85Decode"},
                  kImage},
        ChainCase{"ShortParmsArray",
                  "/Filter [/AHx /Fl] /DecodeParms [null]",
                  "789c2b48494d2e060006b402b6>",
                  {"FlateDecode", "ASCIIHexDecode"},
                  ""},
        ChainCase{"Predictor1",
                  "/Filter /FlateDecode /DecodeParms << /Predictor 1 >>",
                  Deflate("x"),
                  {"FlateDecode"},
                  "x"},
        ChainCase{"Predictor0",
                  "/Filter /FlateDecode /DecodeParms << /Predictor 0 >>",
                  Deflate("x"),
                  {"FlateDecode"},
                  "x"},
        ChainCase{"PredictorNegative",
                  "/Filter /FlateDecode /DecodeParms << /Predictor -3 >>",
                  Deflate("x"),
                  {"FlateDecode"},
                  "x"},
        // Reals are truncated: Predictor 12.9 is 12, Columns 2.5 is 2.
        ChainCase{"RealParams",
                  "/Filter /FlateDecode /DecodeParms << /Predictor 12.9 /Columns 2.5 >>",
                  Deflate(PngUp(kImage, 2)),
                  {"PNGPredictorDecode", "FlateDecode"},
                  kImage},
        // A Null DecodeParms counts as absent.
        ChainCase{"NullParms",
                  "/Filter /FlateDecode /DecodeParms null",
                  Deflate("x"),
                  {"FlateDecode"},
                  "x"},
        ChainCase{"LzwPredictor",
                  "/Filter /LZW /DecodeParms << /Predictor 15 /Columns 3 >>",
                  "\x80\x0b\x60\x50\x22\x0c\x0c\x85\x01",
                  {"PNGPredictorDecode", "LZWDecode"},
                  ""},
        ChainCase{"NoFilter", "", "raw data", {}, "raw data"},
        // In a document that is not encrypted, a Crypt filter passes the data on.
        ChainCase{"CryptIdentity",
                  "/Filter /Crypt /DecodeParms << /Type /CryptFilterDecodeParms /Name /Identity >>",
                  "<x:xmpmeta/>",
                  {},
                  "<x:xmpmeta/>"},
        ChainCase{"CryptThenFlate",
                  "/Filter [/Crypt /FlateDecode] /DecodeParms [<< /Name /StdCF >> null]",
                  Deflate("plain"),
                  {"FlateDecode"},
                  "plain"},
        ChainCase{"EmptyArray", "/Filter []", "raw data", {}, "raw data"},
        ChainCase{"Abbreviations",
                  "/Filter [/A85 /AHx /RL /Fl /LZW /DCT /CCF]",
                  "~>",
                  {"CCITTFaxDecode", "DCTDecode", "LZWDecode", "FlateDecode", "RunLengthDecode",
                   "ASCIIHexDecode", "ASCII85Decode"},
                  ""}),
    [](const auto& info) { return std::string(info.param.what); });

TEST(DecodeChain, LeavingTheLastFilterOut)
{
    const std::string jpeg = "\xFF\xD8 not really a JPEG";
    StreamDoc two("/Filter [/ASCII85Decode /DCTDecode]", Ascii85(jpeg));
    EXPECT_EQ(ReadAll(two.stream->GetDecodedStream(true)), jpeg);
    StreamDoc one("/Filter /FlateDecode", Deflate("abc"));
    EXPECT_EQ(ReadAll(one.stream->GetDecodedStream(true)), Deflate("abc"));
    StreamDoc none("/Filter []", "raw");
    EXPECT_EQ(ReadAll(none.stream->GetDecodedStream(true)), "raw");
}

void ExpectChainError(const std::string& entries, const char* message, const char* function)
{
    StreamDoc s(entries, Deflate("x"));
    try {
        delete s.stream->GetDecodedStream();
        ADD_FAILURE() << "no error for " << entries;
    } catch (const mvn::Common::Exception& e) {
        EXPECT_STREQ(e.GetMessage(), message) << entries;
        if (function) {
            EXPECT_EQ(e.GetFunction(), function) << entries;
            EXPECT_EQ(e.GetCondition(), "false") << entries;
        }
    }
}

TEST(DecodeChain, Errors)
{
    ExpectChainError("/Filter /FlateDecode /DecodeParms << /Predictor 5 >>",
                     "Unknown predictor function.", "mvn::SDF::StreamCreatePredictorFilter");
    ExpectChainError("/Filter /FlateDecode /DecodeParms << /Predictor 16 >>",
                     "Unknown predictor function.", "mvn::SDF::StreamCreatePredictorFilter");
    ExpectChainError("/Filter /Cryp", "Unknown filter", "mvn::SDF::StreamCreateDecodeFilter");
    ExpectChainError("/Filter [/FlateDecode /FlateDecod]", "Unknown filter",
                     "mvn::SDF::StreamCreateDecodeFilter");
    ExpectChainError("/Filter /JBIG2", "Unknown filter", "mvn::SDF::StreamCreateDecodeFilter");
    // Parameters of the wrong type are no defaults.
    ExpectChainError("/Filter /FlateDecode /DecodeParms << /Predictor 12 /Columns /Five >>",
                     "GetNumber() can't be invoked on Obj of this type.", nullptr);
    ExpectChainError("/Filter /CCITTFaxDecode /DecodeParms << /BlackIs1 1 >>",
                     "GetBool() can't be invoked on Obj of this type.", nullptr);
    ExpectChainError("/Filter (FlateDecode)", "GetName() can't be invoked on Obj of this type.",
                     nullptr);
}

// ---- Length of the chain ----------------------------------------------------------------------

// Run-length data of literal runs only, ended by the end-of-data byte.
std::string RunLengthLiterals(const std::string& data)
{
    std::string out;
    for (std::size_t k = 0; k < data.size(); k += 128) {
        const std::size_t n = std::min<std::size_t>(128, data.size() - k);
        out.push_back(static_cast<char>(n - 1));
        out.append(data, k, n);
    }
    out.push_back(static_cast<char>(128));
    return out;
}

// A Filter array of `count` /RL names over data encoded as many times.
std::pair<std::string, std::string> RunLengthChain(std::size_t count, const std::string& text)
{
    std::string names;
    std::string data = text;
    for (std::size_t k = 0; k < count; ++k) {
        names += "/RL ";
        data = RunLengthLiterals(data);
    }
    return {"/Filter [" + names + "]", data};
}

TEST(DecodeChain, ChainAtTheBoundDecodes)
{
    const auto [entries, data] = RunLengthChain(mvn::Limits::kMaxStreamFilters, "deep chain");
    StreamDoc s(entries, data);
    EXPECT_EQ(ReadAll(s.stream->GetDecodedStream()), "deep chain");
    EXPECT_EQ(ChainNames(s.stream->GetDecodedStream()).size(), mvn::Limits::kMaxStreamFilters);
}

TEST(DecodeChain, LongerChainsAreUndecodable)
{
    // One past the bound, and the 100,000 names of a hostile file (each filter would add a
    // frame to every read: such a chain overflowed the stack).
    for (const std::size_t count : {mvn::Limits::kMaxStreamFilters + 1, std::size_t(100000)}) {
        std::string names;
        for (std::size_t k = 0; k < count; ++k) names += "/AHx ";
        StreamDoc s("/Filter [" + names + "]", "41>");
        try {
            delete s.stream->GetDecodedStream();
            ADD_FAILURE() << "no error for " << count << " filters";
        } catch (const mvn::Common::Exception& e) {
            EXPECT_STREQ(e.GetMessage(), "Too many filters");
            EXPECT_EQ(e.GetFunction(), "mvn::SDF::FileStream::GetDecodedStream");
        }
    }
    const auto [entries, data] = RunLengthChain(mvn::Limits::kMaxStreamFilters + 1, "x");
    StreamDoc s(entries, data);
    EXPECT_THROW(delete s.stream->GetDecodedStream(), mvn::Common::Exception);
    // Leaving the last filter out does not make such a stream decodable.
    EXPECT_THROW(delete s.stream->GetDecodedStream(true), mvn::Common::Exception);
}

// ---- CCITT rows -------------------------------------------------------------------------------

// The number of rows a CCITT decoder delivers for data that holds none: the Rows it was given.
std::size_t CcittRows(const std::string& parms, const std::string& height)
{
    StreamDoc s("/Filter /CCITTFaxDecode /DecodeParms << /Columns 8 /K -1 /EndOfBlock false " +
                    parms + " >> " + height,
                "");
    return ReadAll(s.stream->GetDecodedStream()).size();
}

TEST(DecodeChain, CcittRowsAndHeight)
{
    EXPECT_EQ(CcittRows("/Rows 10", "/Height 12"), 12u);
    EXPECT_EQ(CcittRows("/Rows 12", "/Height 10"), 12u);
    EXPECT_EQ(CcittRows("/Rows 10", ""), 10u);
    EXPECT_EQ(CcittRows("", "/Height 12"), CcittRows("", ""));
}

// ---- Inline images and JPEG 2000 --------------------------------------------------------------

TEST(DecodeChain, InlineImageFiltersWithoutAStream)
{
    const std::string hex = "48656C6C6F>";
    mvn::Filters::Filter* input = MemoryInput(hex);
    Name name("AHx");
    EXPECT_EQ(ReadAll(StreamCreateDecodeFilter(&name, input, nullptr, nullptr)), "Hello");
}

Obj* g_counted_stream = nullptr;
int g_count_calls = 0;

int CountComponents(Obj* stream)
{
    ++g_count_calls;
    g_counted_stream = stream;
    return 1;
}

TEST(DecodeChain, JpxComponentCountComesFromTheImageLayer)
{
    SetImageComponentCounter(&CountComponents);
    StreamDoc s("/Filter /JPXDecode", "not a JPEG 2000 file");
    try {
        delete s.stream->GetDecodedStream();
    } catch (const mvn::Common::Exception&) {
        // The decoder may refuse the data; the count was asked for first.
    }
    EXPECT_EQ(g_count_calls, 1);
    EXPECT_TRUE(g_counted_stream && g_counted_stream->IsSameObj(s.stream));

    // Inline images have no stream: the count is unknown and the image layer is not asked.
    Name name("JPXDecode");
    try {
        delete StreamCreateDecodeFilter(&name, MemoryInput("x"), nullptr, nullptr);
    } catch (const mvn::Common::Exception&) {
    }
    EXPECT_EQ(g_count_calls, 1);
    SetImageComponentCounter(nullptr);
}

// ---- JBIG2 rows --------------------------------------------------------------------------------

// The rows a JBIG2 decoder delivers for a page of unknown height 8 pixels wide whose one region
// leaves its length and height open and codes 400 white rows (50 bytes of MMR 1 bits).
std::size_t Jbig2OpenHeightRows(const std::string& height)
{
    std::string data;
    auto u32 = [&](std::uint32_t v) {
        for (int k = 24; k >= 0; k -= 8) data.push_back(static_cast<char>(v >> k));
    };
    // Page information: number 0, type 48, page 1, 19 bytes; 8 wide, height unknown, striped.
    u32(0);
    data += std::string("\x30\x00\x01", 3);
    u32(19);
    u32(8);
    u32(0xFFFFFFFF);
    u32(0);
    u32(0);
    data += std::string("\x00\x80\x40", 3);
    // Immediate generic region, number 1, length unknown: region information (8 wide, height
    // open, at 0, 0), MMR, then the codes to the end of the stream.
    u32(1);
    data += std::string("\x26\x00\x01", 3);
    u32(0xFFFFFFFF);
    u32(8);
    u32(0xFFFFFFFF);
    u32(0);
    u32(0);
    data += std::string("\x00\x01", 2);
    data += std::string(50, '\xFF');
    StreamDoc s("/Filter /JBIG2Decode " + height, data);
    return ReadAll(s.stream->GetDecodedStream()).size();
}

TEST(DecodeChain, Jbig2RegionOfOpenHeightStopsAtTheImageHeight)
{
    EXPECT_EQ(Jbig2OpenHeightRows(""), 400u);
    EXPECT_EQ(Jbig2OpenHeightRows("/Height 100"), 100u);
    EXPECT_EQ(Jbig2OpenHeightRows("/Height 100.7"), 100u);
    EXPECT_EQ(Jbig2OpenHeightRows("/Height 500"), 400u);
    EXPECT_EQ(Jbig2OpenHeightRows("/Height 0"), 400u);
    EXPECT_EQ(Jbig2OpenHeightRows("/Height -5"), 400u);
    EXPECT_EQ(Jbig2OpenHeightRows("/Height /Tall"), 400u);
}

// ---- JBIG2 globals ----------------------------------------------------------------------------

TEST(DecodeChain, Jbig2GlobalsNamingThemselvesDoNotRecurse)
{
    // Object 6 is a globals stream whose own chain names itself as globals.
    PdfWriter w("%PDF-1.4\n");
    w.Object(1, "<< /Type /Catalog >>");
    w.Stream(4, "/Filter /JBIG2Decode /DecodeParms << /JBIG2Globals 6 0 R >>", "");
    w.Stream(6, "/Filter /JBIG2Decode /DecodeParms << /JBIG2Globals 6 0 R >>", "");
    w.ClassicXRef("/Root 1 0 R");
    auto doc = OpenBytes(w.Data());
    std::unique_ptr<mvn::Filters::Filter> f;
    try {
        f.reset(doc->GetObj(4)->GetDecodedStream());
        EXPECT_STREQ(f->GetName(), "JBIG2Decode");
    } catch (const mvn::Common::Exception& e) {
        ADD_FAILURE() << e.GetMessage();
    }
}

}  // namespace
