// The file filter: opening by path, reading with limits and iterators, writing, appending,
// seeking (also beyond 4 GiB) and file identity.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Common/UString.h"
#include "Filters/FilterReader.h"
#include "Filters/FilterTestUtil.h"
#include "Filters/FilterWriter.h"
#include "Filters/MemoryFilter.h"
#include "Filters/StdFile.h"

using namespace mvn::Filters;
using mvn::UString;
using mvn::test::ExpectError;

namespace {

UString U8(const std::string& s) { return UString(s, UString::e_utf8_bytes); }

// The stream closes on return, so the content has reached the file before a test opens it through
// StdFile.
void WriteFile(const std::string& path, const std::string& content)
{
    std::ofstream out(path, std::ios::binary);
    out << content;
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Reads from the filter's current position to its end or limit. SyncWindow then hands the reader's
// position back to the filter, so callers can check Tell, Count and Size straight afterwards.
std::string ReadRest(Filter& f)
{
    FilterReader r(f);
    std::vector<std::uint8_t> out;
    r.ReadAll(out);
    r.SyncWindow();
    return std::string(out.begin(), out.end());
}

// The byte at offset i is the last digit of i, so the expected data at any position can be read
// off the offset: a read from 70001 starts with "123".
std::string Digits(std::size_t n)
{
    std::string s(n, '0');
    for (std::size_t i = 0; i < n; ++i) {
        s[i] = static_cast<char>('0' + i % 10);
    }
    return s;
}

class StdFileTest : public ::testing::Test {
protected:
    mvn::test::TempDir dir;
};

}  // namespace

TEST_F(StdFileTest, OpenErrors)
{
    const std::string missing = dir.File("missing.pdf");
    // Both modes need an existing file. Write mode creates one, so its failure is provoked below
    // with a missing folder instead.
    const struct {
        StdFile::OpenMode mode;
        const char* message;
        const char* condition;
    } cases[] = {
        {StdFile::e_open_read, "Unable to open the file", "m_stream != NULL"},
        {StdFile::e_open_read_write, "Unable to open the file", "m_stream != NULL"},
    };
    for (const auto& c : cases) {
        ExpectError([&] { StdFile f(U8(missing), c.mode); }, c.message, c.condition,
                    "mvn::Filters::StdFile::InitW");
    }
    ExpectError([&] { StdFile f(missing.c_str()); }, "Unable to open the file", "m_stream != NULL",
                "mvn::Filters::StdFile::InitW");
    ExpectError([&] { StdFile f(U8(dir.File("no/such/dir/x")), StdFile::e_open_write); },
                "Unable to open the file", "m_stream != NULL", "mvn::Filters::StdFile::InitW");
    // An empty name is refused with a message of its own, not reported as a file that could not be
    // opened.
    ExpectError([&] { StdFile f{UString()}; }, "Invalid filename", "false",
                "mvn::Filters::StdFile::InitW");
}

TEST_F(StdFileTest, NonAsciiUtf8PathOpensAndIsKept)
{
    // The literal is split because a hex escape takes every hex digit that follows: joined, "\x9F"
    // and "e" would read as one escape.
    const std::string path = dir.File(
        "Gr\xC3\xBC\xC3\x9F"
        "e-\xE6\x96\x87\xE6\x9B\xB8.pdf");
    WriteFile(path, "%PDF-1.7");
    StdFile f(U8(path));
    EXPECT_EQ(ReadRest(f), "%PDF-1.7");
    EXPECT_EQ(f.GetFilePath().ConvertToUtf8(), path);

    StdFile g(path.c_str());  // 8-bit path: UTF-8
    EXPECT_EQ(ReadRest(g), "%PDF-1.7");
}

// The file opened is the one the system names by the path as given, and the path kept is its
// absolute form, naming that file too: ".." after a symbolic link is the folder above the one
// the link leads to, not the folder that holds the link.
TEST_F(StdFileTest, PathIsStoredAbsoluteAndNamesTheFileOpened)
{
    const std::string path = dir.File("a.bin");
    WriteFile(path, "abc");
    const std::string rel = std::filesystem::relative(path).string();
    // Guards the test itself: with an absolute path here the next check would prove nothing.
    ASSERT_NE(rel[0], '/');
    StdFile f(U8(rel));
    // The working directory is put in front as text; any ".." in the relative path stays.
    EXPECT_EQ(f.GetFilePath().ConvertToUtf8(),
              std::filesystem::current_path().string() + "/" + rel);
    EXPECT_EQ(ReadRest(f), "abc");

    std::filesystem::create_directories(dir.File("sub"));
    std::filesystem::create_directories(dir.File("real/deep"));
    WriteFile(dir.File("real/a.bin"), "real");
    // The link target is resolved from the folder that holds the link, so sub/lnk leads to
    // real/deep.
    std::filesystem::create_symlink("../real/deep", dir.File("sub/lnk"));
    // "." and doubled slashes are dropped from the kept path, but ".." stays. From sub/lnk one
    // ".." leads to real and its a.bin, two lead to the top folder. Removing "lnk/.." as text
    // would name sub/a.bin, which does not exist.
    const struct {
        std::string given, kept, read;
    } cases[] = {
        {dir.Path() + "/./sub/../a.bin", dir.Path() + "/sub/../a.bin", "abc"},
        {dir.Path() + "//sub/lnk/../a.bin", dir.Path() + "/sub/lnk/../a.bin", "real"},
        {dir.Path() + "/sub/lnk/../../a.bin", dir.Path() + "/sub/lnk/../../a.bin", "abc"},
    };
    for (const auto& c : cases) {
        StdFile g(U8(c.given));
        EXPECT_EQ(g.GetFilePath().ConvertToUtf8(), c.kept);
        EXPECT_EQ(ReadRest(g), c.read) << c.given;
        // Opening the kept path again shows that it leads to the same file as the path given.
        StdFile h(U8(c.kept));
        EXPECT_EQ(ReadRest(h), c.read) << c.kept;
    }
    // A folder on the way that is missing is missing for ".." too.
    ExpectError([&] { StdFile g(U8(dir.Path() + "/none/../a.bin")); }, "Unable to open the file",
                "m_stream != NULL", "mvn::Filters::StdFile::InitW");
}

TEST_F(StdFileTest, WriteThenReadBack)
{
    const std::string path = dir.File("out.bin");
    const std::string data = Digits(200000);
    {
        // The inner scope destroys the filter before the file is read back by other means.
        StdFile f(U8(path), StdFile::e_open_write);
        EXPECT_FALSE(f.IsInputFilter());
        FilterWriter w(f);
        w.WriteString(data);
        w.Flush();
        EXPECT_EQ(f.Count(), data.size());
        EXPECT_EQ(f.Tell(), static_cast<std::int64_t>(data.size()));
    }
    EXPECT_EQ(ReadFile(path), data);
    StdFile f(U8(path));
    EXPECT_TRUE(f.IsInputFilter());
    // Asking for the size must leave the position alone; the next check expects it still at 0.
    EXPECT_EQ(GetFilterSize(f), static_cast<std::int64_t>(data.size()));
    EXPECT_EQ(f.Tell(), 0);
    EXPECT_EQ(ReadRest(f), data);
    EXPECT_EQ(f.Count(), data.size());
}

TEST_F(StdFileTest, AppendStartsCountAtTheFileSize)
{
    const std::string path = dir.File("app.bin");
    WriteFile(path, Digits(100));
    {
        StdFile f(U8(path), StdFile::e_open_append);
        // Count includes the 100 bytes already in the file, so after "tail" it is 104, the new
        // file size.
        EXPECT_EQ(f.Count(), 100u);
        FilterWriter w(f);
        w.WriteString("tail");
        w.Flush();
        EXPECT_EQ(f.Count(), 104u);
    }
    EXPECT_EQ(ReadFile(path), Digits(100) + "tail");
    // Append creates a missing file.
    const std::string fresh = dir.File("fresh.bin");
    StdFile g(U8(fresh), StdFile::e_open_append);
    EXPECT_EQ(g.Count(), 0u);
}

TEST_F(StdFileTest, BytesLeftLimitsTheRead)
{
    const std::string path = dir.File("in.bin");
    WriteFile(path, Digits(100));
    StdFile f(U8(path));
    f.SetStreamLength(10);
    EXPECT_EQ(ReadRest(f), Digits(10));
    // Once the limit is used up no bytes may remain in the window, even though the file goes on.
    EXPECT_EQ(f.Size(), 0u);

    StdFile g(U8(path));
    // Only 5 bytes lie between offset 95 and the end, so a limit of 50 gives those 5 and no error.
    g.Seek(95, Filter::e_begin);
    g.SetStreamLength(50);  // more than is left in the file
    EXPECT_EQ(ReadRest(g), "56789");

    // After a seek inside the window the limit still counts from the position.
    for (std::uint64_t limit : {0, 3, 20}) {
        StdFile h(U8(path));
        FilterReader rh(h);
        // One Get fills the window and leaves the reader at offset 1; SyncWindow tells the filter
        // so before the seek.
        rh.Get();
        rh.SyncWindow();
        h.Seek(5, Filter::e_begin);  // inside the window read ahead
        h.SetStreamLength(limit);
        // A limit of 3 gives "567", the bytes at offsets 5 to 7, and a limit of 0 gives nothing.
        EXPECT_EQ(ReadRest(h), Digits(100).substr(5, static_cast<std::size_t>(limit))) << limit;
    }
}

// A limit set while the window already holds bytes read ahead (a look past the data, then a
// seek back inside the window, as a stream's reader does) counts from the position: the bytes
// in the window beyond the limit are never delivered.
TEST_F(StdFileTest, LimitSetOverAFilledWindow)
{
    const std::string path = dir.File("ahead.bin");
    const std::string data = Digits(200000);
    WriteFile(path, data);
    // The small limits end inside the 20 bytes already looked at; the large ones need many more.
    const std::size_t limits[] = {0, 1, 3, 65536, 70000};
    for (const std::size_t limit : limits) {
        StdFile f(U8(path));
        f.Seek(5, Filter::e_begin);
        {
            // SyncWindow is not called here; the reader goes out of scope before the filter is
            // moved directly.
            FilterReader look(f);
            for (int i = 0; i < 20; ++i) {
                look.Get();
            }
        }
        f.Seek(5, Filter::e_begin);  // back inside the window: nothing is read
        // Makes sure the case is really set up: the window must still hold more bytes than the
        // small limits allow.
        ASSERT_GT(f.Size(), 20u);
        f.SetStreamLength(limit);
        const std::string got = ReadRest(f);
        EXPECT_EQ(got.size(), limit);
        // Compared as a bool, so a failure does not print two strings of up to 70000 characters.
        EXPECT_TRUE(got == data.substr(5, limit)) << limit;
        // The position counts delivered bytes only. Bytes read ahead past the limit must not show
        // in it.
        EXPECT_EQ(f.Tell(), static_cast<std::int64_t>(5 + limit)) << limit;
    }
}

TEST_F(StdFileTest, IteratorsAreIndependent)
{
    const std::string path = dir.File("it.bin");
    const std::string data = Digits(150000);
    WriteFile(path, data);
    StdFile f(U8(path));
    FilterReader r(f);
    std::uint8_t five[5];
    ASSERT_EQ(r.Read(five, 5), 5u);
    // Without this the filter would not know that 5 bytes were taken, and the iterator is expected
    // to start at 5.
    r.SyncWindow();
    std::unique_ptr<Filter> it(f.CreateInputIterator());
    EXPECT_EQ(it->Tell(), 5);
    EXPECT_EQ(it->GetFilePath().ConvertToUtf8(), path);

    // Interleave reads through both; each sees its own sequence.
    FilterReader ri(*it);
    std::string a, b;
    // The iterator gives 100000 bytes and the filter one for every third, 33334 in all. Both start
    // at offset 5 and drift further apart, so neither may rely on where the other left the file.
    for (std::size_t i = 0; i < 100000; ++i) {
        b += static_cast<char>(ri.Get());
        if (i % 3 == 0) {
            a += static_cast<char>(r.Get());
        }
    }
    EXPECT_EQ(b, data.substr(5, 100000));
    EXPECT_EQ(a, data.substr(5, a.size()));
    ri.SyncWindow();
    r.SyncWindow();
    // Both readers are synced first; the filter then stands at 5 + 33334 = 33339, untouched by the
    // iterator's reads.
    EXPECT_EQ(f.Tell(), static_cast<std::int64_t>(5 + a.size()));

    // A limit counts from the iterator's position, the unread window included.
    StdFile g(U8(path));
    g.SetStreamLength(10);
    FilterReader rg(g);
    rg.Read(five, 5);
    rg.SyncWindow();
    // Five of the ten bytes allowed are used, so the iterator may deliver only the other five.
    std::unique_ptr<Filter> git(g.CreateInputIterator());
    EXPECT_EQ(ReadRest(*git), "56789");

    // An output filter cannot be iterated; the call throws.
    StdFile out(U8(dir.File("w.bin")), StdFile::e_open_write);
    ExpectError([&] { out.CreateInputIterator(); },
                "CreateInputIterator is not supported by this filter",
                "CanSeek() && IsInputFilter()", "mvn::Filters::StdFile::CreateInputIterator");
}

TEST_F(StdFileTest, LargeBlockReads)
{
    // Block reads mixed with byte reads, limits and a second reader on the same stream: large
    // blocks bypass the window and must leave positions, counts and limits as the window would.
    const std::string path = dir.File("blocks.bin");
    const std::string data = Digits(1000000) + "END";
    WriteFile(path, data);
    // first is the number of single-byte reads before the blocks, and a limit of -1 means none. A
    // block of 1000003 is exactly the file length: that read is full, and the end shows only at
    // the next Get. A block of 2000000 asks for more than the file and the limit hold.
    const struct {
        std::size_t first, block;
        std::int64_t limit;
    } cases[] = {{0, 300000, -1},     {7, 200001, -1},  {1, 4096, -1},       {3, 65536, -1},
                 {5, 300000, 500000}, {0, 1000003, -1}, {2, 2000000, 999999}};
    for (const auto& c : cases) {
        StdFile f(U8(path));
        // Created before the limit is set, so the limit belongs to f alone.
        std::unique_ptr<Filter> other(f.CreateInputIterator());
        if (c.limit >= 0) {
            f.SetStreamLength(static_cast<std::uint64_t>(c.limit));
        }
        const std::size_t expect_len =
            c.limit >= 0 ? std::min<std::size_t>(data.size(), static_cast<std::size_t>(c.limit))
                         : data.size();
        FilterReader r(f);
        FilterReader ro(*other);
        std::string got;
        for (std::size_t i = 0; i < c.first; ++i) {
            got += static_cast<char>(r.Get());
        }
        std::vector<std::uint8_t> buf(c.block);
        for (;;) {
            const std::size_t n = r.Read(buf.data(), buf.size());
            got.append(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(n));
            EXPECT_EQ(ro.Get(), '0');  // moves the shared stream
            ro.SyncWindow();
            // Going back to the start makes the next round's Get return '0' again. The sync has to
            // come first, so that the seek starts from a filter that knows its reader's position.
            other->Seek(0, Filter::e_begin);
            // A short block means the end or the limit was reached.
            if (n < buf.size()) {
                break;
            }
            // One byte between blocks shifts each following block, so blocks start at changing
            // offsets, often with bytes still in the window.
            const int b = r.Get();
            if (b < 0) {
                break;
            }
            got += static_cast<char>(b);
        }
        EXPECT_EQ(got, data.substr(0, expect_len)) << c.first << " " << c.block;
        EXPECT_EQ(r.Tell(), static_cast<std::int64_t>(expect_len));
        // Reading on after the end keeps returning -1.
        EXPECT_EQ(r.Get(), -1);
    }
}

TEST_F(StdFileTest, InputSeek)
{
    const std::string path = dir.File("s.bin");
    WriteFile(path, Digits(100000));
    StdFile f(U8(path));
    FilterReader r(f);
    EXPECT_EQ(r.Get(), '0');
    EXPECT_EQ(r.Get(), '1');
    EXPECT_EQ(r.Get(), '2');
    // The reader has taken 3 bytes while the stream has been read further ahead, which is what
    // makes the relative seek below a real check.
    r.SyncWindow();

    f.Seek(0, Filter::e_cur);  // stays at the filter's position, not the stream's
    EXPECT_EQ(f.Tell(), 3);
    EXPECT_EQ(r.Get(), '3');
    r.SyncWindow();

    std::uint8_t* before = f.Begin();
    f.Seek(10, Filter::e_begin);  // inside the window: no read
    // The filter stood at offset 4, so reaching 10 moves the start of the window by 6 bytes.
    EXPECT_EQ(f.Begin(), before + 6);
    // Count is 0 after the seek although the position is 10, so Count does not stand in for Tell
    // here.
    EXPECT_EQ(f.Count(), 0u);
    EXPECT_EQ(r.Get(), '0');
    r.SyncWindow();

    // Counted from the end: 100000 - 3 = 99997.
    f.Seek(-3, Filter::e_end);
    EXPECT_EQ(f.Tell(), 99997);
    EXPECT_EQ(ReadRest(f), "789");
    // The last read left the position at 100000, so this goes back to 99995.
    f.Seek(-5, Filter::e_cur);
    EXPECT_EQ(ReadRest(f), "56789");

    ExpectError([&] { f.Seek(-1, Filter::e_begin); }, "File seek failed", "false",
                "mvn::Filters::StdFile::Seek");
    // 9 is no valid reference position and must be refused, not taken as one of the three.
    ExpectError([&] { f.Seek(0, static_cast<Filter::ReferencePos>(9)); }, "File seek failed");
    f.Seek(70001, Filter::e_begin);  // usable after a failed seek
    EXPECT_EQ(ReadRest(f).substr(0, 3), "123");
}

TEST_F(StdFileTest, SeekOnOutputWritesPendingBytesFirst)
{
    const std::string path = dir.File("seek-out.bin");
    {
        StdFile f(U8(path), StdFile::e_open_write);
        FilterWriter w(f);
        w.WriteString("hello world");
        w.SyncWindow();  // reported, not flushed
        // "hello world" must be written at offset 0 before the stream moves; written after the
        // seek, later bytes would land in the wrong places.
        f.Seek(0, Filter::e_begin);
        w.WriteString("J");
        w.SyncWindow();
        // Each SyncWindow before a seek makes the writer's bytes known to the filter. "J" replaces
        // offset 0, "W" offset 6, and "!" goes after the 11 bytes already there.
        f.Seek(6, Filter::e_begin);
        w.WriteString("W");
        w.SyncWindow();
        f.Seek(0, Filter::e_end);
        w.WriteString("!");
        w.Flush();
    }
    EXPECT_EQ(ReadFile(path), "Jello World!");
}

TEST_F(StdFileTest, ReadWriteModeOverwritesInPlace)
{
    const std::string path = dir.File("rw.bin");
    WriteFile(path, "0123456789");
    {
        // Read-write keeps the existing content: only offsets 4 and 5 change and the length stays
        // 10. The filter still counts as output.
        StdFile f(U8(path), StdFile::e_open_read_write);
        EXPECT_FALSE(f.IsInputFilter());
        f.Seek(4, Filter::e_begin);
        FilterWriter w(f);
        w.WriteString("ab");
        w.Flush();
    }
    EXPECT_EQ(ReadFile(path), "0123ab6789");
}

TEST_F(StdFileTest, WriteErrorsAreReported)
{
    // /dev/full refuses every write; small writes fail at the flush, large ones at once.
    if (access("/dev/full", W_OK) != 0) {
        GTEST_SKIP() << "no /dev/full";
    }
    {
        StdFile f(U8("/dev/full"), StdFile::e_open_write);
        FilterWriter w(f);
        w.WriteString("abc");
        // Three bytes wait in the window, so the device has not been asked yet and no error is
        // known.
        EXPECT_EQ(f.GetWriteError(), 0);
        ExpectError([&] { w.Flush(); }, "Error writing to the file");
        // The system's reason is kept for the caller's message.
        EXPECT_EQ(f.GetWriteError(), ENOSPC);
    }
    {
        StdFile f(U8("/dev/full"), StdFile::e_open_write);
        FilterWriter w(f);
        const std::string big = Digits(300000);
        // So much data cannot wait for the flush; the error comes from the write itself.
        ExpectError([&] { w.WriteString(big); }, "Error writing to the file",
                    "count_bytes == bytes_to_write", "mvn::Filters::StdFile::DataWrite");
        EXPECT_EQ(f.GetWriteError(), ENOSPC);
    }
}

TEST_F(StdFileTest, OverAnOpenStream)
{
    const std::string path = dir.File("stream.bin");
    WriteFile(path, "abcdef");
    std::FILE* fp = std::fopen(path.c_str(), "rb");
    ASSERT_NE(fp, nullptr);
    // Moves the stream off the start on purpose, so that reading from offset 0 proves the filter
    // sets its own position.
    std::fseek(fp, 3, SEEK_SET);
    {
        StdFile f(fp, StdFile::e_open_read);
        EXPECT_TRUE(f.GetFilePath().IsEmpty());
        EXPECT_EQ(ReadRest(f), "abcdef");  // from offset 0 whatever the stream's position
    }
    // The filter is destroyed by now; a caller that passes in a stream keeps it and has to close
    // it.
    EXPECT_EQ(std::fseek(fp, 0, SEEK_SET), 0);  // still open: the filter did not close it
    std::fclose(fp);

    const std::string out_path = dir.File("stream-out.bin");
    std::FILE* out = std::fopen(out_path.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    std::fputs("xyz", out);  // the stream is at offset 3; the filter writes from offset 0
    {
        StdFile f(out, StdFile::e_open_write);
        FilterWriter w(f);
        w.WriteString("AB");
        w.Flush();
    }
    std::fclose(out);
    // "AB" replaces the first two of the three bytes, and "z" is left over.
    EXPECT_EQ(ReadFile(out_path), "ABz");
}

TEST_F(StdFileTest, OffsetsBeyond4GiB)
{
    // A sparse file of 5 GiB with markers past 4 GiB.
    const std::string path = dir.File("big.bin");
    const std::int64_t size = 5LL << 30;
    // The marker is at 4294979641. Cut to 32 bits that would be 12345, inside the hole, where
    // zeros are read instead of "MARK".
    const std::int64_t mark = (4LL << 30) + 12345;
    {
        const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY, 0600);
        ASSERT_GE(fd, 0);
        if (::ftruncate(fd, size) != 0) {
            ::close(fd);
            // Skipping returns from the test at once, so the descriptor is closed first.
            GTEST_SKIP() << "no sparse files here";
        }
        ASSERT_EQ(::pwrite(fd, "MARK", 4, mark), 4);
        ::close(fd);
    }
    {
        // Read-write leaves the marker in place; "DONE" goes directly after it so that both can be
        // read in one go below.
        StdFile f(U8(path), StdFile::e_open_read_write);
        f.Seek(mark + 4, Filter::e_begin);
        EXPECT_EQ(f.Tell(), mark + 4);
        FilterWriter w(f);
        w.WriteString("DONE");
        w.Flush();
        EXPECT_EQ(f.Tell(), mark + 8);
    }
    StdFile f(U8(path));
    EXPECT_EQ(GetFilterSize(f), size);
    f.Seek(mark, Filter::e_begin);
    EXPECT_EQ(f.Tell(), mark);
    FilterReader r(f);
    // One byte more than is read, all zero, so the text is terminated for the comparison.
    char got[9] = {};
    ASSERT_EQ(r.Read(reinterpret_cast<std::uint8_t*>(got), 8), 8u);
    EXPECT_STREQ(got, "MARKDONE");
    EXPECT_EQ(r.Tell(), mark + 8);
    f.Seek(-1, Filter::e_end);
    EXPECT_EQ(f.Tell(), size - 1);
}

TEST_F(StdFileTest, FilterSizeOfMemory)
{
    MemoryFilter mem(0, false);
    FilterWriter w(mem);
    w.WriteString("12345678");
    w.Flush();
    // Turns the filter from writing to reading, so that the 8 bytes written can be measured and
    // read.
    mem.SetAsInputFilter();
    mem.Seek(3, Filter::e_begin);
    EXPECT_EQ(GetFilterSize(mem), 8);
    // The size is found without losing the position set before.
    EXPECT_EQ(mem.Tell(), 3);
}

TEST_F(StdFileTest, IsSameFile)
{
    const std::string a = dir.File("a.pdf");
    const std::string b = dir.File("b.pdf");
    WriteFile(a, "a");
    WriteFile(b, "b");
    const std::string hard = dir.File("hard.pdf");
    const std::string soft = dir.File("soft.pdf");
    ASSERT_EQ(::link(a.c_str(), hard.c_str()), 0);
    ASSERT_EQ(::symlink(a.c_str(), soft.c_str()), 0);
    const std::string rel = std::filesystem::relative(a).string();
    // The folder must exist for the dotted path below to resolve.
    std::filesystem::create_directory(dir.File("sub"));
    const std::string dotted = dir.Path() + "/./sub/../a.pdf";
    const std::string missing = dir.File("none.pdf");

    // Files are compared by identity, not by the text of the path: hard links, symbolic links,
    // relative and dotted paths all match. Two empty paths are the same, one empty path matches
    // nothing, and one missing file simply means different.
    const struct {
        std::string x, y;
        bool same;
    } cases[] = {
        {"", "", true},  {a, "", false},      {"", a, false},      {a, a, true},
        {a, hard, true}, {soft, a, true},     {rel, a, true},      {dotted, hard, true},
        {a, b, false},   {a, missing, false}, {missing, b, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsSameFile(U8(c.x), U8(c.y)), c.same) << c.x << " | " << c.y;
    }
    // With both files missing there is nothing to compare, and the call throws instead of
    // returning false.
    ExpectError([&] { IsSameFile(U8(missing), U8(dir.File("none2.pdf"))); },
                "Unable to compare the files", "same >= 0", "mvn::Filters::IsSameFile");
}
