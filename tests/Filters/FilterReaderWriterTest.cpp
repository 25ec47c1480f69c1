// Reading and writing through the window; the PDF spelling of numbers.

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <locale>
#include <string>
#include <vector>

#include "Filters/ExtBufInputFilter.h"
#include "Filters/FilterReader.h"
#include "Filters/FilterTestUtil.h"
#include "Filters/FilterWriter.h"
#include "Filters/MemoryFilter.h"

using namespace mvn::Filters;
using mvn::test::ExpectError;

namespace {

// Writes through a FilterWriter into memory and returns the text.
template <typename F>
std::string Written(F&& write)
{
    // The filter starts with no room reserved and has to grow as the writer fills it. Flush comes
    // before the buffer is read, so that what the writer still holds is counted in mem.
    MemoryFilter mem(0, false);
    FilterWriter w(mem);
    write(w);
    w.Flush();
    // The length is passed explicitly, so zero bytes in the output survive; the cases that write
    // "a\0b" as three bytes or a single 0 byte depend on it.
    return std::string(reinterpret_cast<const char*>(mem.GetBuffer()), mem.Count());
}

// Uses the returned pointer rather than buf, since the text need not begin at the start of the
// buffer: integers are placed against its end. A null result becomes the text "<null>", so a
// refused value shows up as an ordinary mismatch. The string is built before buf goes out of
// scope.
std::string Format(double v)
{
    char buf[64];
    const char* p = FormatReal(v, buf, sizeof(buf));
    return p ? p : "<null>";
}

// An input filter that hands out its data in windows of `step` bytes.
class Trickle : public BufFilter {
public:
    Trickle(std::string data, std::size_t step)
        : BufFilter(nullptr, true, step), m_data(std::move(data))
    {
    }
    const char* GetName() const override { return "Trickle"; }
    void Flush() override {}
    // Refills the window from the next unread part of m_data. With ten bytes and a step of 3 the
    // calls deliver 3, 3, 3 and 1 bytes, then 0, which stands for the end of the data.
    std::size_t Process() override
    {
        ++windows;
        // m_at grows by n alone, and n is capped by what is left, so it cannot pass m_data.size()
        // and the subtraction cannot wrap round.
        const std::size_t n = std::min(m_buf_size, m_data.size() - m_at);
        std::memcpy(mp_buf_begin, m_data.data() + m_at, n);
        m_at += n;
        return n;
    }
    int windows = 0;

private:
    std::string m_data;
    std::size_t m_at = 0;
};

// An output filter that never has room.
class FullSink : public BufFilter {
public:
    // The buffer has four bytes, but the window is set to empty at once. The first write therefore
    // has to ask for a new window, and Process answers with 0.
    FullSink() : BufFilter(nullptr, false, 4) { m_win_size = 0; }
    const char* GetName() const override { return "FullSink"; }
    void Flush() override {}
    std::size_t Process() override { return 0; }
};

}  // namespace

TEST(FilterReader, ShortReadThenEnd)
{
    const std::uint8_t data[] = {1, 2, 3, 4};
    ExtBufInputFilter f(data, 4);
    FilterReader r(f);
    std::uint8_t buf[10];
    // Asking for more than there is gives a short count and no error. After that the end is
    // stable: Get and Peek give -1, and another Read gives 0.
    EXPECT_EQ(r.Read(buf, 10), 4u);
    EXPECT_EQ(std::memcmp(buf, data, 4), 0);
    EXPECT_EQ(r.Get(), -1);
    EXPECT_EQ(r.Peek(), -1);
    EXPECT_EQ(r.Read(buf, 10), 0u);
}

TEST(FilterReader, GetPeekAndReadAcrossWindows)
{
    std::string data;
    for (int i = 0; i < 1000; ++i) {
        // The values run through the whole byte range. Byte 73, for example, is 511 mod 256 = 255,
        // which must come back as 255 and not be mistaken for the -1 that marks the end.
        data += static_cast<char>(i * 7);
    }
    Trickle f(data, 3);
    FilterReader r(f);
    EXPECT_EQ(r.Peek(), static_cast<std::uint8_t>(data[0]));
    EXPECT_EQ(r.Get(), static_cast<std::uint8_t>(data[0]));
    std::string got(1, data[0]);
    while (got.size() < 500) {
        // Peek must not consume, even when the byte it looks at is the first of a new window,
        // which happens every three bytes here.
        const int p = r.Peek();
        const int g = r.Get();
        ASSERT_EQ(p, g);
        got += static_cast<char>(g);
    }
    std::uint8_t buf[1000];
    // The first 500 bytes are gone, so this read starts inside a window: 166 windows cover 498
    // bytes, and one byte of the next is left. Read has to take that byte and go on through the
    // following windows until the data ends.
    const std::size_t n = r.Read(buf, sizeof(buf));
    EXPECT_EQ(n, 500u);
    got.append(reinterpret_cast<char*>(buf), n);
    EXPECT_EQ(got, data);
    EXPECT_EQ(r.Get(), -1);
    r.SyncWindow();
    // The filter learns the reader's position through SyncWindow. The check is modulo the window
    // size, 1000 % 3 = 1, so it holds both for a count within the last window and for one over the
    // whole stream.
    EXPECT_EQ(f.Count() % 3, 1000u % 3);
}

// Skipping to a byte, over windows of every size: the count, the byte left unread, and the last
// two bytes skipped (kept from before where fewer were skipped).
TEST(FilterReader, SkipToAcrossWindows)
{
    const std::string data = "ab\r\nefgh\ne";
    // Steps from 1 to 10 put the window boundaries at every place in the data. At step 1 each
    // skipped byte sits in a window of its own, so the last two must be carried from one window to
    // the next.
    for (std::size_t step = 1; step <= data.size(); ++step) {
        Trickle f(data, step);
        FilterReader r(f);
        int last[2] = {-1, -1};
        EXPECT_EQ(r.SkipTo('e', last), 4u) << step;
        // last[0] is the byte skipped most recently and last[1] the one before it: skipping
        // "ab\r\n" leaves '\n' and '\r'.
        EXPECT_EQ(last[0], '\n') << step;
        EXPECT_EQ(last[1], '\r') << step;
        EXPECT_EQ(r.SkipTo('e', last), 0u) << step;  // already there
        EXPECT_EQ(last[0], '\n') << step;
        EXPECT_EQ(r.Get(), 'e') << step;
        EXPECT_EQ(r.SkipTo('h', last), 2u) << step;
        EXPECT_EQ(last[0], 'g') << step;
        EXPECT_EQ(last[1], 'f') << step;
        EXPECT_EQ(r.Get(), 'h') << step;
        // One byte is skipped here, so the pair shifts by one: '\n' comes in and the earlier
        // last[0], 'g', moves to last[1]. The 'h' taken by Get in between does not enter the pair.
        EXPECT_EQ(r.SkipTo('e', last), 1u) << step;
        EXPECT_EQ(last[0], '\n') << step;
        EXPECT_EQ(last[1], 'g') << step;
        EXPECT_EQ(r.Get(), 'e') << step;
        // Not found: the rest is consumed.
        EXPECT_EQ(r.SkipTo('z', last), 0u) << step;
        EXPECT_EQ(r.Get(), -1) << step;
    }
    // The same miss with unread data: all ten bytes are skipped and counted, and last holds the
    // final two.
    Trickle g(data, 5);
    FilterReader r(g);
    int last[2] = {-1, -1};
    EXPECT_EQ(r.SkipTo('z', last), data.size());
    EXPECT_EQ(last[0], 'e');
    EXPECT_EQ(last[1], '\n');
    EXPECT_EQ(r.Peek(), -1);
}

TEST(FilterReader, ReadAllChunks)
{
    // The hint may be absent, too small, exact or too large. It must not change the result, which
    // depends on the length alone.
    const struct {
        std::size_t length, hint;
    } cases[] = {{0, 0},    {1, 0},      {127, 0},     {128, 0},     {129, 0},
                 {1000, 0}, {1000, 999}, {1000, 1000}, {1000, 5000}, {70000, 16}};
    for (const auto& c : cases) {
        std::string data(c.length, 'q');
        for (std::size_t i = 0; i < c.length; ++i) {
            data[i] = static_cast<char>(i);
        }
        Trickle f(data, 100);
        FilterReader r(f);
        std::vector<std::uint8_t> out(3, 0xAA);  // replaced, not appended to
        EXPECT_EQ(r.ReadAll(out, c.hint), c.length);
        ASSERT_EQ(out.size(), c.length);
        EXPECT_EQ(std::string(out.begin(), out.end()), data);
    }
}

TEST(FilterReader, TellSyncsFirstAndReaderHandOver)
{
    MemoryFilter mem(0, false);
    FilterWriter w(mem);
    w.WriteString("abcdefgh");
    w.Flush();
    mem.SetAsInputFilter();
    FilterReader a(mem);
    EXPECT_EQ(a.Get(), 'a');
    EXPECT_EQ(a.Get(), 'b');
    // Tell has to count the two bytes the reader has taken from its window, without an explicit
    // SyncWindow before it.
    EXPECT_EQ(a.Tell(), 2);
    EXPECT_EQ(a.Get(), 'c');
    // Without this the filter would not know that 'c' has been taken, and the second reader could
    // deliver it again.
    a.SyncWindow();
    FilterReader b(mem);
    EXPECT_EQ(b.Get(), 'd');
    b.SyncWindow();
    // The old window of this reader still points at 'd', which the other reader has consumed
    // meanwhile. Attaching again takes up the filter's current position, so 'e' follows.
    a.AttachFilter(mem);  // forgets its window
    EXPECT_EQ(a.Get(), 'e');
    EXPECT_EQ(a.GetAttachedFilter(), &mem);

    // A reader with no filter attached behaves like one at the end of its data.
    FilterReader none;
    EXPECT_EQ(none.Get(), -1);
}

TEST(FilterWriter, TextsAndNumbers)
{
    // Static, so that the lambdas below can use it without a capture.
    static const std::uint8_t hex[] = {0x0A, 0xFF, 0x00, 0x5C};
    // WriteString stops at the first zero byte when given a literal, but writes a std::string in
    // full, hence "a" against three bytes. WriteLine ends the line with a carriage return alone.
    // The integer cases take the limits of each width; the smallest 32-bit value has no positive
    // counterpart in its own type.
    const struct {
        std::function<void(FilterWriter&)> write;
        std::string expect;
    } cases[] = {
        {[](FilterWriter& w) { w.WriteHex(hex, 2); }, "0AFF"},
        {[](FilterWriter& w) { w.WriteHex(hex, 4); }, "0AFF005C"},
        {[](FilterWriter& w) { w.WriteLine("obj"); }, "obj\r"},
        {[](FilterWriter& w) { w.WriteString("a\0b"); }, "a"},
        {[](FilterWriter& w) { w.WriteString(std::string("a\0b", 3)); }, std::string("a\0b", 3)},
        {[](FilterWriter& w) {
             w.WriteUChar(0);
             w.WriteUChar(255);
         },
         std::string("\0\xFF", 2)},
        {[](FilterWriter& w) { w.WriteInt32(0); }, "0"},
        {[](FilterWriter& w) { w.WriteInt32(-42); }, "-42"},
        {[](FilterWriter& w) { w.WriteInt32(std::numeric_limits<std::int32_t>::min()); },
         "-2147483648"},
        {[](FilterWriter& w) { w.WriteUInt32(4294967295u); }, "4294967295"},
        {[](FilterWriter& w) { w.WriteUInt16(65535); }, "65535"},
        {[](FilterWriter& w) { w.WriteUInt64(18446744073709551615ull); }, "18446744073709551615"},
        {[](FilterWriter& w) { w.WriteUInt64(1000); }, "1000"},
        {[](FilterWriter& w) { w.WriteReal(0.1); }, "0.1"},
        {[](FilterWriter& w) { w.WriteReal(-3); }, "-3"},
        {[](FilterWriter& w) { w.WriteReal(0); }, "0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Written(c.write), c.expect);
    }
    const std::uint8_t bytes[] = {'x', 'y', 'z'};
    MemoryFilter mem(0, false);
    FilterWriter w(mem);
    // The return value is the number of bytes accepted. The contents of mem are not looked at, so
    // no Flush is needed.
    EXPECT_EQ(w.WriteBuffer(bytes, 3), 3u);
}

TEST(FilterWriter, LargeWritesAndCopyingAReader)
{
    std::string data(100000, 0);
    for (std::size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<char>(i * 13);
    }
    Trickle src(data, 777);
    FilterReader r(src);
    // Takes one byte before the copy. WriteFilter must go on from the reader's position and not
    // from the start of the source, so the expected text begins at data.substr(1).
    EXPECT_EQ(r.Get(), static_cast<std::uint8_t>(data[0]));
    const std::string out = Written([&](FilterWriter& w) {
        w.WriteString("<<");
        w.WriteFilter(r);
        w.WriteString(">>");
    });
    EXPECT_EQ(out, "<<" + data.substr(1) + ">>");
}

TEST(FilterWriter, NoRoomIsACorruptStream)
{
    // The last field is the function named in the error. WriteString and WriteInt32 put out their
    // text through WriteBuffer, so that is the name reported for them.
    const struct {
        std::function<void(FilterWriter&)> write;
        const char* function;
    } cases[] = {
        {[](FilterWriter& w) { w.WriteUChar('a'); }, "mvn::Filters::FilterWriter::WriteUChar"},
        {[](FilterWriter& w) { w.WriteString("abc"); }, "mvn::Filters::FilterWriter::WriteBuffer"},
        {[](FilterWriter& w) { w.WriteInt32(12); }, "mvn::Filters::FilterWriter::WriteBuffer"},
        {[](FilterWriter& w) {
             // One byte of input is enough: the copy then has something to place and meets the
             // missing room.
             const std::uint8_t d[] = {1};
             ExtBufInputFilter in(d, 1);
             FilterReader r(in);
             w.WriteFilter(r);
         },
         "mvn::Filters::FilterWriter::WriteFilter"},
    };
    for (const auto& c : cases) {
        FullSink sink;
        FilterWriter w(sink);
        ExpectError([&] { c.write(w); }, "Output stream is corrupt", "false", c.function);
    }
    FilterWriter empty_string_ok;
    empty_string_ok.WriteString("");  // nothing to write, no window needed
}

TEST(FormatReal, Table)
{
    // Whole numbers from -2^51 up to, but not including, 2^51 are written exactly and without a
    // point. Other values are rounded to six significant digits and keep at least one decimal:
    // 1234567.8 becomes 1234570.0, and 12.0000001 becomes 12.0. Values too small to write, and
    // NaN, give 0.0 without a sign.
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {0, "0"},
        {-0.0, "0"},
        {-3, "-3"},
        {42, "42"},
        {0.1, "0.1"},
        {1.0 / 3, "0.333333"},
        {2.0 / 3, "0.666667"},
        {-0.5, "-0.5"},
        {12.5, "12.5"},
        {12.0000001, "12.0"},
        {100000.5, "100001.0"},
        {99999.95, "100000.0"},
        {1234567.8, "1234570.0"},
        {0.05, "0.05"},
        {0.00001234567, "0.0000123457"},
        {1e-38, "0.00000000000000000000000000000000000001"},
        {1e-39, "0.0"},
        {-1e-39, "0.0"},
        {2251799813685248.0 - 2, "2251799813685246"},
        {-2251799813685248.0, "-2251799813685248"},
        {2251799813685248.0, "2251800000000000.0"},
        {1e40, "10000000000000000000000000000000000000000.0"},
        // Beyond the PDF real range: the limit, with the value's sign.
        {1e41, "340300000000000000000000000000000000000.0"},
        {-1e41, "-340300000000000000000000000000000000000.0"},
        {1e300, "340300000000000000000000000000000000000.0"},
        {std::numeric_limits<double>::infinity(), "340300000000000000000000000000000000000.0"},
        {-std::numeric_limits<double>::infinity(), "-340300000000000000000000000000000000000.0"},
        {std::numeric_limits<double>::quiet_NaN(), "0.0"},
        {std::numeric_limits<double>::denorm_min(), "0.0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Format(c.value), c.text) << c.value;
    }
}

TEST(FormatReal, BufferPlacementAndSize)
{
    char buf[20];
    std::memset(buf, 'z', sizeof(buf));
    const char* p = FormatReal(123, buf, sizeof(buf));
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p, "123");
    // Three digits and the terminator take four bytes, so the text starts at offset 16 of 20.
    EXPECT_EQ(p, buf + sizeof(buf) - 4);  // integers end at the last byte

    char small[4];
    EXPECT_STREQ(FormatReal(1.5, small, 4), "1.5");
    // The size includes the terminator: "1.5" just fits into four bytes, while "12.5" and "1000"
    // need five. Text that does not fit gives null instead of being cut short.
    EXPECT_EQ(FormatReal(12.5, small, 4), nullptr);
    EXPECT_STREQ(FormatReal(999, small, 4), "999");
    EXPECT_EQ(FormatReal(1000, small, 4), nullptr);
    EXPECT_EQ(FormatReal(1e-39, small, 3), nullptr);
    EXPECT_STREQ(FormatReal(1e-39, small, 4), "0.0");
}

TEST(FormatReal, PowersAndExponents)
{
    EXPECT_EQ(PowerOfTen(0), 1.0);
    EXPECT_EQ(PowerOfTen(1), 10.0);
    // Compared exactly, so the result must carry the same rounding as this product of powers.
    // Exponents outside -304 to 304 are held at those limits, as the cases of 400 and -400 show.
    EXPECT_EQ(PowerOfTen(123), 1e100 * 1e20 * 1e3);
    EXPECT_EQ(PowerOfTen(-2), 1.0 / 1e2);
    EXPECT_EQ(PowerOfTen(400), 1e304);
    EXPECT_EQ(PowerOfTen(-400), 1e-304);
    // The exponent is rounded down: 9.99 gives 0 and 0.5 gives -1. It is held between -304 and
    // 303, so 1e308 gives 303, and zero, which has no exponent, gives -304.
    const struct {
        double m;
        int e;
    } cases[] = {{1, 0},       {9.99, 0},    {10, 1},   {0.5, -1},     {1e-300, -300},
                 {1e303, 303}, {1e308, 303}, {0, -304}, {1e-310, -304}};
    for (const auto& c : cases) {
        EXPECT_EQ(FindDecimalExponent(c.m), c.e) << c.m;
    }
}

namespace {
// Groups of three digits with a dot between them: a stream using this locale would write 1234567
// as 1.234.567 and 12.5 as 12,5.
struct CommaPunct : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    std::string do_grouping() const override { return "\3"; }
};
}  // namespace

TEST(FormatReal, IndependentOfTheProcessLocale)
{
    // A global C++ locale with a decimal comma, and a C locale with one where installed.
    const std::locale previous =
        std::locale::global(std::locale(std::locale::classic(), new CommaPunct));
    const char* locales[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "ru_RU.UTF-8"};
    for (const char* l : locales) {
        // setlocale returns null for a locale that is not installed, and the next name is tried.
        // If none is there, the test still runs under the C++ locale set above.
        if (std::setlocale(LC_ALL, l)) {
            break;
        }
    }
    // Results are collected first and checked after both locales are restored, so a failed check
    // cannot leave the changed locale behind for later tests.
    const std::string a = Format(12.5);
    const std::string b = Format(1234567.8);
    const std::string c = Written([](FilterWriter& w) { w.WriteUInt32(1234567); });
    double parsed = 0;
    // A parser that followed a C locale with a decimal comma would stop at the point and see 12.
    const bool ok = ParseReal("12.5", parsed);
    std::setlocale(LC_ALL, "C");
    std::locale::global(previous);
    EXPECT_EQ(a, "12.5");
    EXPECT_EQ(b, "1234570.0");
    EXPECT_EQ(c, "1234567");
    EXPECT_TRUE(ok);
    EXPECT_EQ(parsed, 12.5);
}

TEST(ParseReal, Table)
{
    // One leading sign and one point are accepted, and digits may be missing on either side of the
    // point; the empty text counts as 0. Exponents, spaces and trailing letters are refused, even
    // after more than 38 digits.
    const struct {
        const char* text;
        bool ok;
        double value;
    } cases[] = {
        {"0", true, 0},
        {"12", true, 12},
        {"-12", true, -12},
        {"+7", true, 7},
        {"12.5", true, 12.5},
        {"-0.25", true, -0.25},
        {".5", true, 0.5},
        {"-.5", true, -0.5},
        {"3.", true, 3},
        {"0.3", true, 0.3},
        {"1.-5", true, 1.5},  // a sign after the point is skipped
        {"1.+5", true, 1.5},
        {"1234567890123", true, 1234567890123.0},
        {"12345678901234567890123456789012345678", true, 12345678901234567890123456789012345678.0},
        // Past 38 digits before the point: the largest magnitude of 38, with the sign (the value
        // of one a box of the largest float written out as digits, or 1e38 as it is written).
        {"123456789012345678901234567890123456789", true, 1e38},
        {"-340282346638528859811704183484516925440", true, -1e38},
        {"100000000000000000000000000000000000000.0", true, 1e38},
        {"1000000000000000000000000000000000000000000000000000000000000000000000000000000.25", true,
         1e38},
        {"123456789012345678901234567890123456789x", false, 0},
        // Leading zeros are no digits of the value.
        {"0000000000000000000000000000000000000000612", true, 612},
        {"-000000000000000000000000000000000000000000.5", true, -0.5},
        {"00000000000000000000000000000000000000000000", true, 0},
        {"-0", true, -0.0},
        {"", true, 0},
        {"1e5", false, 0},
        {"12a", false, 0},
        {"1.2.3", false, 0},
        {"--1", false, 0},
        {" 1", false, 0},
        {"1 ", false, 0},
    };
    for (const auto& c : cases) {
        // A start value that no case expects, so an accepted text whose result was not stored is
        // noticed. For refused texts the value is not examined.
        double v = -999;
        EXPECT_EQ(ParseReal(c.text, v), c.ok) << c.text;
        if (c.ok) {
            // This comparison treats -0.0 and 0.0 as equal, so the "-0" case does not check the
            // sign of zero.
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
}

TEST(FormatReal, RoundTripsThroughParseReal)
{
    const double values[] = {0.1, 1.0 / 3, -2.5, 1234.5678, 0.000123, 98765.4321, -1e-5};
    for (double v : values) {
        double back = 0;
        ASSERT_TRUE(ParseReal(Format(v).c_str(), back)) << v;
        // Six significant digits leave a relative error of at most 5e-6, within the 1e-5 allowed.
        // 1234.5678 is written as 1234.57, which is off by 0.0022 where about 0.0123 is permitted.
        EXPECT_NEAR(back, v, std::fabs(v) * 1e-5) << v;
    }
}
