/*
 * Checks how PDF function dictionaries and streams of types 0, 2, 3 and 4 are built, refused and
 * evaluated. Tests of bad input hand an object or its text to BuildError and compare the
 * exception's message; tests of values build a Function and read its outputs through Eval1 or a
 * direct Eval call. Functions over loose objects take a raw pointer, so the tests keep the parsed
 * object or stream alive beside the handle. The last tests open whole documents, where functions
 * are shared between handles and may refer to one another in cycles or long chains.
 */
#include "PDF/Function.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "Common/Exception.h"
#include "PDF/Function/Sampled.h"
#include "PDF/PDFTestObjects.h"
#include "SDF/Indirect.h"

using mvn::PDF::Function;
using mvn::test::MakeStream;
using mvn::test::ParseObj;

namespace {

// The message of the exception that building a function from `obj` raises, or "".
std::string BuildError(mvn::SDF::Obj* obj)
{
    // Only the construction is under test: the handle is dropped at once and nothing is evaluated.
    // Exceptions of other types are not caught here and fail the test that called.
    try {
        Function f(obj);
    } catch (const mvn::Common::Exception& e) {
        return e.GetMessage();
    }
    return "";
}

std::string BuildError(const std::string& text)
{
    // The parsed object stays owned by this local until the message has been copied into the
    // returned string.
    auto obj = ParseObj(text);
    return BuildError(obj.get());
}

double Eval1(const Function& f, double x)
{
    // Eval writes one number per output and is not told the array's size, so this helper suits
    // functions of one input and at most eight outputs. Only the first output is returned.
    double out[8] = {};
    f.Eval(&x, out);
    return out[0];
}

// Domain sizes: half the entries are the inputs, up to 1024.
TEST(Function, NumberOfInputsIsBounded)
{
    // Builds a Domain of the given count of zeros, so that the count is the only thing that
    // varies. 2050 numbers make 1025 inputs, one more than the limit, and 2048 make exactly 1024.
    auto domain = [](int numbers) {
        std::string s = "<< /FunctionType 2 /N 1 /Domain [";
        for (int i = 0; i < numbers; ++i) s += "0 ";
        return s + "] >>";
    };
    EXPECT_EQ(BuildError(domain(2050)), "Function has invalid number of inputs.");
    // 2048 numbers are accepted by the base; the exponential type then wants one input.
    EXPECT_EQ(BuildError(domain(2048)), "Exponential function expects a single input.");
    // The two numbers already in the Range and the 2050 added make 2052, that is 1026 outputs. The
    // single input is valid, so the error can only come from the outputs.
    std::string range = "<< /FunctionType 2 /N 1 /Domain [0 1] /Range [";
    for (int i = 0; i < 2050; ++i) range += "0 ";
    EXPECT_EQ(BuildError(range + "] >>"), "Function has invalid number of outputs.");
}

TEST(Function, FactoryErrors)
{
    EXPECT_EQ(BuildError("<< /FunctionType 1 /Domain [0 1] >>"), "Unknown function type.");
    // A number that is no known type, here not even a whole one, gives the same message as the
    // unsupported type 1.
    EXPECT_EQ(BuildError("<< /FunctionType 7.5 /Domain [0 1] >>"), "Unknown function type.");
    EXPECT_EQ(BuildError("<< /Domain [0 1] /N 1 >>"),
              "The dictionary does not contain required key: FunctionType");
    EXPECT_EQ(BuildError("<< /FunctionType 2 /N 1 >>"),
              "The dictionary does not contain required key: Domain");
    // A null object is not an error: it gives a null handle, whereas a dictionary that lacks a
    // required key throws.
    EXPECT_TRUE(Function(nullptr).IsNull());
}

TEST(Function, ExponentialValues)
{
    auto obj = ParseObj("<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >>");
    Function f(obj.get());
    EXPECT_EQ(f.GetType(), 2);
    EXPECT_EQ(f.GetInputCardinality(), 1);
    EXPECT_EQ(f.GetOutputCardinality(), 1);
    // The value is C0 + x^N * (C1 - C0), which for these entries is x itself. Inputs outside the
    // Domain are clipped to it first, so 2 gives the value at 1 and -1 the value at 0.
    EXPECT_DOUBLE_EQ(Eval1(f, 0.25), 0.25);
    EXPECT_DOUBLE_EQ(Eval1(f, 2), 1);
    EXPECT_DOUBLE_EQ(Eval1(f, -1), 0);

    // N 2 and a Range that clips.
    auto squared = ParseObj(
        "<< /FunctionType 2 /Domain [0 2] /C0 [0 1] /C1 [1 0] /N 2 "
        "/Range [0 1 0 1] >>");
    Function g(squared.get());
    double out[2];
    double x = 0.5;
    g.Eval(&x, out);
    // With x^2 = 0.25 the outputs are 0 + 0.25 * 1 = 0.25 and 1 + 0.25 * (0 - 1) = 0.75. At x = 2
    // the power is 4, which gives 4 and 1 - 4 = -3 before the Range is applied.
    EXPECT_DOUBLE_EQ(out[0], 0.25);
    EXPECT_DOUBLE_EQ(out[1], 0.75);
    x = 2;
    g.Eval(&x, out);
    EXPECT_DOUBLE_EQ(out[0], 1);  // 4 clipped
    EXPECT_DOUBLE_EQ(out[1], 0);  // -3 clipped
}

TEST(Function, ExponentialArraySizes)
{
    // Without Range and C1, C0 sets the count and C1 is all ones.
    auto obj = ParseObj("<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0] /N 1 >>");
    Function f(obj.get());
    EXPECT_EQ(f.GetOutputCardinality(), 3);
    double x = 1, out[3];
    f.Eval(&x, out);
    // At x = 1 each output equals its C1 entry, so the ones show which default was filled in for
    // the missing array.
    EXPECT_DOUBLE_EQ(out[0], 1);
    EXPECT_DOUBLE_EQ(out[2], 1);
    // Without Range the outputs are not clipped.
    auto wide = ParseObj("<< /FunctionType 2 /Domain [0 1] /C0 [-5] /C1 [5] /N 1 >>");
    // At x = 0 the result is C0 itself; the negative number would not survive clipping to 0..1.
    EXPECT_DOUBLE_EQ(Eval1(Function(wide.get()), 0), -5);

    // When a Range is present it fixes the count of outputs, here one, and C0 must agree with it.
    // In the next case there is no Range, so C0 sets the count to two and C1 is the array that
    // disagrees.
    EXPECT_EQ(BuildError("<< /FunctionType 2 /Domain [0 1] /Range [0 1] /C0 [0 0] /N 1 >>"),
              "Invalid size of function's C0 array.");
    EXPECT_EQ(BuildError("<< /FunctionType 2 /Domain [0 1] /C0 [0 0] /C1 [1] /N 1 >>"),
              "Invalid size of function's C1 array.");
    EXPECT_EQ(BuildError("<< /FunctionType 2 /Domain [0 1 0 1] /N 1 >>"),
              "Exponential function expects a single input.");
    EXPECT_EQ(BuildError("<< /FunctionType 2 /Domain [0 1] >>"),
              "The dictionary does not contain required key: N");
}

// Stitching of two exponentials: 0..0.5 rising 0 to 1 through Encode, 0.5..1 constant 7.
const char* k_stitching =
    "<< /FunctionType 3 /Domain [0 1] /Bounds [0.5] /Encode [0 1 0.25 0.75] /Functions ["
    "<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >>"
    "<< /FunctionType 2 /Domain [0 1] /C0 [7] /C1 [8] /N 1 >> ] >>";

TEST(Function, StitchingSubdomains)
{
    auto obj = ParseObj(k_stitching);
    Function f(obj.get());
    EXPECT_EQ(f.GetType(), 3);
    EXPECT_EQ(f.GetOutputCardinality(), 1);
    // A value on a bound belongs to the subdomain that begins there: encode[2] = 0.25.
    EXPECT_DOUBLE_EQ(Eval1(f, 0.5), 7.25);
    // 0.25 is the middle of the first subdomain: the middle of its Encode pair.
    EXPECT_DOUBLE_EQ(Eval1(f, 0.25), 0.5);
    // The second subdomain runs from 0.5 to 1 and its Encode pair from 0.25 to 0.75. The end of
    // the Domain belongs to it, so x = 1 is encoded as 0.75 and gives 7 + 0.75 = 7.75.
    EXPECT_DOUBLE_EQ(Eval1(f, 1), 7.75);
    EXPECT_DOUBLE_EQ(Eval1(f, 5), 7.75);  // clipped to Domain
    EXPECT_DOUBLE_EQ(Eval1(f, -5), 0);
}

TEST(Function, StitchingEmptySubdomainTakesEncodeStart)
{
    auto obj = ParseObj(
        "<< /FunctionType 3 /Domain [0 1] /Bounds [0 0] /Encode [0 1 0.3 0.9 0 1] /Functions ["
        "<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >>"
        "<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >>"
        "<< /FunctionType 2 /Domain [0 1] /C0 [5] /C1 [6] /N 1 >> ] >>");
    Function f(obj.get());
    // Both subdomains before the last are 0..0 and have no width. The three functions would give
    // 0, 0.3 and 5 at the start of their Encode pairs, so the 5 tells which one was chosen.
    EXPECT_DOUBLE_EQ(Eval1(f, 0), 5);  // 0 lies in the last subdomain (both bounds are 0)
    // The last subdomain is 0..1 with Encode 0..1, so 0.5 passes through unchanged and gives 5 +
    // 0.5.
    EXPECT_DOUBLE_EQ(Eval1(f, 0.5), 5.5);
}

TEST(Function, StitchingErrors)
{
    // One bound and two Encode pairs fit exactly two functions. The cases that use this head
    // differ only in the functions they list.
    const std::string head = "<< /FunctionType 3 /Domain [0 1] /Bounds [0.5] /Encode [0 1 0 1] ";
    const std::string one = "<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >>";
    const std::string two_out = "<< /FunctionType 2 /Domain [0 1] /C0 [0 0] /N 1 >>";
    EXPECT_EQ(BuildError(head + "/Functions [" + one + two_out + "] >>"),
              "Stitching functions must have the same cardinality");
    // A Range narrower than the functions' outputs would let them write past the caller's
    // array: refused.
    EXPECT_EQ(BuildError("<< /FunctionType 3 /Domain [0 1] /Range [0 1] /Bounds [0.5] "
                         "/Encode [0 1 0 1] /Functions [" +
                         two_out + two_out + "] >>"),
              "Stitching functions must have the same cardinality");
    {
        // The second function takes two inputs.
        auto obj = ParseObj(head + "/Functions [" + one + "] >>");
        // A sampled function is a stream, which cannot be written inside the dictionary text, so
        // it is appended to the parsed array. The array takes ownership of the released object.
        // Its single output matches the first function, which leaves the input count as the only
        // difference.
        obj->FindObj("Functions")
            ->PushBack(MakeStream("<< /FunctionType 0 /Domain [0 1 0 1] /Range [0 1] /Size [2 2] "
                                  "/BitsPerSample 8 >>",
                                  std::vector<std::uint8_t>{0, 1, 2, 3})
                           .release());
        EXPECT_EQ(BuildError(obj.get()), "Stitching functions must have the same cardinality");
    }
    // The bounds must number one fewer than the functions: one function allows none, and an empty
    // Functions array cannot be matched even by empty Bounds.
    EXPECT_EQ(BuildError(head + "/Functions [" + one + "] >>"),
              "Invalid size of Stitching Bounds array");
    EXPECT_EQ(BuildError("<< /FunctionType 3 /Domain [0 1] /Bounds [] /Encode [] /Functions [] >>"),
              "Invalid size of Stitching Bounds array");
    // Encode needs two numbers for each function, so two functions want four numbers and get two
    // here.
    EXPECT_EQ(BuildError("<< /FunctionType 3 /Domain [0 1] /Bounds [0.5] /Encode [0 1] "
                         "/Functions [" +
                         one + one + "] >>"),
              "Invalid size of Stitching Encode array");
    EXPECT_EQ(BuildError("<< /FunctionType 3 /Domain [0 1 0 1] /Bounds [] /Encode [0 1] "
                         "/Functions [" +
                         one + "] >>"),
              "Stitching function expects a single input value");
}

TEST(Function, StitchingWithWiderRangeFillsZeros)
{
    auto obj = ParseObj(
        "<< /FunctionType 3 /Domain [0 1] /Range [0 1 -1 1] /Bounds [] "
        "/Encode [0 1] /Functions [<< /FunctionType 2 /Domain [0 1] /C0 [0] "
        "/C1 [2] /N 1 >>] >>");
    Function f(obj.get());
    // The outputs start at 9, so the second one proves that Eval stores a zero where the stitched
    // function has no output, and does not leave the caller's memory as it was.
    double x = 0.75, out[2] = {9, 9};
    f.Eval(&x, out);
    EXPECT_DOUBLE_EQ(out[0], 1);  // 1.5 clipped
    EXPECT_DOUBLE_EQ(out[1], 0);
}

// A type 0 function over the bytes given.
Function Sampled(const std::string& dict, std::vector<std::uint8_t> data,
                 std::unique_ptr<mvn::SDF::Obj>& keep)
{
    // The caller owns the stream through `keep` and declares it before the handle, so the stream
    // is still there when the function is evaluated and is destroyed after the handle.
    keep = MakeStream(dict, std::move(data));
    return Function(keep.get());
}

TEST(Function, SampledOneInput)
{
    std::unique_ptr<mvn::SDF::Obj> keep;
    Function f = Sampled(
        "<< /FunctionType 0 /Domain [0 1] /Range [0 1] /Size [2] "
        "/BitsPerSample 8 >>",
        {0, 255}, keep);
    EXPECT_EQ(f.GetType(), 0);
    // Eight-bit samples are divided by 255, so the two samples stand for 0 and 1, and 0.5 falls
    // halfway between them.
    EXPECT_DOUBLE_EQ(Eval1(f, 0.5), 0.5);
    EXPECT_EQ(Eval1(f, 1), 1.0);  // exactly the last sample
    EXPECT_DOUBLE_EQ(Eval1(f, 3), 1);
    EXPECT_DOUBLE_EQ(Eval1(f, -1), 0);
    // Not-a-number fails every ordinary comparison and could slip through clipping into a sample
    // index; it must act like the lower end of the Domain.
    EXPECT_DOUBLE_EQ(Eval1(f, std::nan("")), 0);
}

TEST(Function, SampledTwoInputsInterpolateBilinearly)
{
    // Size [2 3], two outputs; the first input varies fastest, outputs of a point together.
    // Output 0 = x + y (scaled), output 1 = 255 − output 0.
    std::vector<std::uint8_t> data;
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 2; ++i) {
            // The largest value is 100 + 2 * 50 = 200, so both it and 255 minus it fit in a byte.
            const int v = i * 100 + j * 50;
            data.push_back(static_cast<std::uint8_t>(v));
            data.push_back(static_cast<std::uint8_t>(255 - v));
        }
    std::unique_ptr<mvn::SDF::Obj> keep;
    Function f = Sampled(
        "<< /FunctionType 0 /Domain [0 1 0 2] /Range [0 255 0 255] "
        "/Decode [0 255 0 255] /Size [2 3] /BitsPerSample 8 >>",
        data, keep);
    EXPECT_EQ(f.GetInputCardinality(), 2);
    EXPECT_EQ(f.GetOutputCardinality(), 2);
    const double cases[][2] = {{0, 0}, {1, 2}, {0.5, 0.5}, {0.25, 1.75}, {1, 0.5}};
    for (const auto& c : cases) {
        double out[2];
        f.Eval(c, out);
        // The samples are linear in both inputs, so interpolation must reproduce the formula
        // between the grid points too. For (0.25, 1.75) that is 25 + 87.5 = 112.5, and the second
        // output is 142.5. Decode 0..255 keeps the outputs on the scale of the bytes.
        const double expected = c[0] * 100 + c[1] * 50;
        EXPECT_NEAR(out[0], expected, 1e-9) << c[0] << "," << c[1];
        EXPECT_NEAR(out[1], 255 - expected, 1e-9);
    }
}

TEST(Function, SampledBitWidths)
{
    struct Case {
        int bps;
        std::vector<std::uint8_t> data;
        double last;  // the second sample, scaled
    };
    // Samples are packed with the highest bit first, and the first one is zero in each row. With 2
    // bits, 0x20 begins 00 10, so the second sample is 2 of at most 3; with 12 bits, the bytes 00
    // 0F FF split into 0x000 and 0xFFF. The divisor is 2^bps - 1.
    const Case cases[] = {
        {1, {0x40}, 1.0},
        {2, {0x20}, 2.0 / 3},
        {4, {0x0A}, 10.0 / 15},
        {12, {0x00, 0x0F, 0xFF}, 1.0},
        {16, {0x00, 0x00, 0x80, 0x00}, 32768.0 / 65535},
        {24, {0, 0, 0, 0, 0, 1}, 1.0 / 16777215},
        {32, {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}, 1.0},
    };
    for (const Case& c : cases) {
        std::unique_ptr<mvn::SDF::Obj> keep;
        Function f = Sampled(
            "<< /FunctionType 0 /Domain [0 1] /Range [0 1] /Size [2] "
            "/BitsPerSample " +
                std::to_string(c.bps) + " >>",
            c.data, keep);
        EXPECT_DOUBLE_EQ(Eval1(f, 0), 0) << c.bps;
        EXPECT_DOUBLE_EQ(Eval1(f, 1), c.last) << c.bps;
    }
}

TEST(Function, SampledEncodeAndDecode)
{
    std::unique_ptr<mvn::SDF::Obj> keep;
    // Encode maps the domain backwards over the samples; Decode maps 0..1 to 10..20.
    Function f = Sampled(
        "<< /FunctionType 0 /Domain [0 1] /Range [0 100] /Size [3] "
        "/Encode [2 0] /Decode [10 20] /BitsPerSample 8 >>",
        {0, 51, 255}, keep);
    // Input 0 is encoded to sample 2, whose 255 decodes to 20, and input 1 to sample 0, which
    // decodes to 10. Input 0.5 reaches sample 1: 51 / 255 = 0.2, and 10 + 0.2 * 10 = 12.
    EXPECT_DOUBLE_EQ(Eval1(f, 0), 20);
    EXPECT_DOUBLE_EQ(Eval1(f, 1), 10);
    EXPECT_DOUBLE_EQ(Eval1(f, 0.5), 12);
}

TEST(Function, SampledErrors)
{
    auto error = [](const std::string& dict, std::vector<std::uint8_t> data) {
        auto obj = MakeStream(dict, std::move(data));
        return BuildError(obj.get());
    };
    const std::vector<std::uint8_t> two = {0, 255};
    EXPECT_EQ(error("<< /FunctionType 0 /Domain [0 1] /Size [2] /BitsPerSample 8 >>", two),
              "Sampled function is missing the range");
    // Size needs one entry per input, Encode two numbers per input and Decode two per output. Each
    // of these three cases breaks one of those counts and leaves the rest valid.
    EXPECT_EQ(error("<< /FunctionType 0 /Domain [0 1] /Range [0 1] /Size [2 2] "
                    "/BitsPerSample 8 >>",
                    two),
              "The function has invalid sample size.");
    EXPECT_EQ(error("<< /FunctionType 0 /Domain [0 1] /Range [0 1] /Size [2] /Encode [0] "
                    "/BitsPerSample 8 >>",
                    two),
              "The function has invalid Encode array.");
    EXPECT_EQ(error("<< /FunctionType 0 /Domain [0 1] /Range [0 1] /Size [2] /Decode [0 1 0 1] "
                    "/BitsPerSample 8 >>",
                    two),
              "The function has invalid Decode array.");
    EXPECT_EQ(error("<< /FunctionType 0 /Domain [0 1] /Range [0 1] /Size [2] >>", two),
              "The dictionary does not contain required key: BitsPerSample");
    // Too little data for the samples.
    EXPECT_EQ(
        error("<< /FunctionType 0 /Domain [0 1] /Range [0 1] /Size [3] /BitsPerSample 8 >>", two),
        "BitsPerSample per sample is not valid.");
    // Two samples of two outputs at 16 bits need 8 bytes, and 7 are given: the outputs count
    // towards the length as well.
    EXPECT_EQ(error("<< /FunctionType 0 /Domain [0 1] /Range [0 1 0 1] /Size [2] "
                    "/BitsPerSample 16 >>",
                    {0, 0, 0, 0, 0, 0, 0}),
              "BitsPerSample per sample is not valid.");
}

// Sizes come from the file: they are bounded before anything is allocated for them.
TEST(Function, SampledSizesAreBounded)
{
    auto error = [](const std::string& tail) {
        // The 16 bytes of data are the same for each case, so it is the numbers in the dictionary
        // that decide the outcome.
        auto obj = MakeStream("<< /FunctionType 0 " + tail + " >>", std::vector<std::uint8_t>(16));
        return BuildError(obj.get());
    };
    EXPECT_EQ(error("/Domain [0 1] /Range [0 1] /Size [0] /BitsPerSample 8"),
              "The function has invalid sample size.");
    EXPECT_EQ(error("/Domain [0 1] /Range [0 1] /Size [-3] /BitsPerSample 8"),
              "The function has invalid sample size.");
    // 3000000000 does not fit in a signed 32-bit integer, so a narrowing conversion before the
    // check could turn it into another size.
    EXPECT_EQ(error("/Domain [0 1] /Range [0 1] /Size [3000000000] /BitsPerSample 8"),
              "The function has invalid sample size.");
    // Each size is moderate alone, but their product is 2^32 samples, which would wrap to 0 in
    // 32-bit arithmetic, before the four outputs are even counted.
    EXPECT_EQ(error("/Domain [0 1 0 1] /Range [0 1 0 1 0 1 0 1] /Size [65536 65536] "
                    "/BitsPerSample 8"),
              "The function has invalid sample size.");
    EXPECT_EQ(error("/Domain [0 1] /Range [0 1] /Size [2] /BitsPerSample 7"),
              "The function has invalid BitsPerSample.");
    std::string domain = "/Domain [";
    std::string size = "/Size [";
    // Seventeen inputs are far below the general limit of 1024, and sizes of 1 leave a single
    // sample, so it is the number of inputs that a sampled function refuses here.
    for (int i = 0; i < 17; ++i) {
        domain += "0 1 ";
        size += "1 ";
    }
    EXPECT_EQ(error(domain + "] /Range [0 1] " + size + "] /BitsPerSample 8"),
              "Function has invalid number of inputs.");
}

TEST(Function, HandlesShareOneImplementation)
{
    auto obj = ParseObj(k_stitching);
    Function a(obj.get());
    Function b(a);
    Function c;
    c = b;
    // Copying and assigning a handle pass on the same implementation object; nothing is built
    // again.
    EXPECT_EQ(a.GetImpl(), c.GetImpl());
    EXPECT_EQ(c.GetSDFObj(), obj.get());
    EXPECT_EQ(Function().GetSDFObj(), nullptr);
}

TEST(Function, SelfReferenceFailsCleanly)
{
    mvn::test::NoDoc doc;
    // 1 0 obj << /FunctionType 3 ... /Functions [1 0 R] >>
    auto* dict = ParseObj("<< /FunctionType 3 /Domain [0 1] /Bounds [] /Encode [0 1] >>").release();
    // The indirect entry points to the dictionary whose Functions array then holds that same
    // entry, which closes the cycle. The empty Bounds and one Encode pair fit one function, so no
    // size error can hide the one expected.
    auto* entry = new mvn::SDF::Indirect(dict, &doc, 0, 1, 0, 1, false);
    dict->PutArray("Functions")->PushBack(entry);
    EXPECT_EQ(BuildError(entry), "Function refers to itself.");
    // Both objects were released from any smart pointer and are deleted here by hand, once each.
    delete dict;
    delete entry;
}

TEST(Function, DocumentObjectsShareOneFunction)
{
    mvn::test::TestPDF pdf;
    // Objects are numbered in the order they are added: the catalog is 1 and the sampled function
    // 2. The stitching dictionary names 2 0 R in its text, so this order must stay.
    pdf.Add("<< /Type /Catalog >>");
    const int sampled =
        pdf.AddStream("<< /FunctionType 0 /Domain [0 1] /Range [0 1] /Size [3] /BitsPerSample 8 >>",
                      std::vector<std::uint8_t>{0, 51, 255});
    const int stitching = pdf.Add(
        "<< /FunctionType 3 /Domain [0 1] /Bounds [0.5] "
        "/Encode [0 1 0 1] /Functions [2 0 R 2 0 R] >>");
    const int calc = pdf.AddStream("<< /FunctionType 4 /Domain [0 1] /Range [0 1] >>",
                                   std::string("{ 1 exch sub }"));
    auto doc = pdf.Open();
    Function a(doc->GetObj(sampled));
    Function b(doc->GetObj(sampled));
    EXPECT_EQ(a.GetImpl(), b.GetImpl());
    // 0.25 lies halfway between samples 0 and 1: 25.5 / 255 = 0.1.
    EXPECT_DOUBLE_EQ(Eval1(a, 0.25), 0.1);
    // The stitching function's two entries are the same cached function.
    Function s(doc->GetObj(stitching));
    // 0.75 is the middle of the second subdomain and is encoded as 0.5, which hits the middle
    // sample: 51 / 255 = 0.2.
    EXPECT_DOUBLE_EQ(Eval1(s, 0.75), 0.2);
    // The program pushes 1, swaps it below the input and subtracts, which gives 1 - x.
    EXPECT_DOUBLE_EQ(Eval1(Function(doc->GetObj(calc)), 0.25), 0.75);
    // Closing the document empties the handles to its cached functions, so a handle that outlives
    // it reads as null.
    doc.reset();
    EXPECT_TRUE(a.IsNull());
}

TEST(Function, CycleThroughTheDocumentFailsCleanly)
{
    mvn::test::TestPDF pdf;
    pdf.Add("<< /Type /Catalog >>");
    pdf.Add("<< /FunctionType 3 /Domain [0 1] /Bounds [] /Encode [0 1] /Functions [3 0 R] >>");
    pdf.Add("<< /FunctionType 3 /Domain [0 1] /Bounds [] /Encode [0 1] /Functions [2 0 R] >>");
    auto doc = pdf.Open();
    // Object 2 builds 3, which asks for 2 again while 2 is still under construction.
    EXPECT_EQ(BuildError(doc->GetObj(2)), "Function refers to itself.");
    // Nothing of the failed construction stayed in the cache.
    EXPECT_EQ(BuildError(doc->GetObj(3)), "Function refers to itself.");
}

// Stitching functions each listing the next one (in objects of their own), ending in an
// exponential function: each level builds the next inside its own construction.
TEST(Function, ChainsOfFunctionsAreBounded)
{
    auto chain = [](int levels) {
        auto pdf = std::make_unique<mvn::test::TestPDF>();
        pdf->Add("<< /Type /Catalog >>");
        // Level k becomes object k + 2 and lists object k + 3, so the last level refers to the
        // exponential function added after the loop.
        for (int k = 0; k < levels; ++k) {
            pdf->Add("<< /FunctionType 3 /Domain [0 1] /Bounds [] /Encode [0 1] /Functions [" +
                     std::to_string(k + 3) + " 0 R] >>");
        }
        pdf->Add("<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >>");
        return pdf;
    };
    auto shallow = chain(10);
    auto shallow_doc = shallow->Open();
    // Each level maps 0..1 onto 0..1 and the function at the end returns its input, so 0.25 comes
    // through ten levels unchanged.
    EXPECT_DOUBLE_EQ(Eval1(Function(shallow_doc->GetObj(2)), 0.25), 0.25);
    auto deep = chain(10000);
    auto deep_doc = deep->Open();
    // There is no cycle here: a chain nested too deeply is refused with the same message, before
    // the recursion can use up the stack.
    EXPECT_EQ(BuildError(deep_doc->GetObj(2)), "Function refers to itself.");
}

}  // namespace
