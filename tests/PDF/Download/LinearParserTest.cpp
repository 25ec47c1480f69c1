// The linearization dictionary and hint tables: crafted files whose hint tables are written
// bit by bit (rejections, hint stream placement, range merging, thumbnails), and files
// linearized by qpdf, checked against qpdf's own reading of them and against the object offsets
// of the file.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "CorpusRunner.h"
#include "Filters/ExtBufInputFilter.h"
#include "PDF/Download/LinearParser.h"
#include "SDF/Obj.h"
#include "SDF/SDFLinarDoc.h"
#include "Support/Corpus.h"
#include "Support/LinearFixtures.h"
#include "Support/PdfBuilder.h"

namespace mvn::PDF::Download {
namespace {

// Writes items of a hint table, most significant bit first.
class BitWriter {
public:
    void Put(std::uint64_t value, unsigned bits)
    {
        for (unsigned i = bits; i-- > 0;) {
            m_byte = static_cast<std::uint8_t>((m_byte << 1) | ((value >> i) & 1));
            if (++m_count == 8) Flush();
        }
    }
    void Align()
    {
        if (m_count) Put(0, 8 - m_count);
    }
    std::string Bytes()
    {
        Align();
        return m_out;
    }

private:
    void Flush()
    {
        m_out.push_back(static_cast<char>(m_byte));
        m_byte = 0;
        m_count = 0;
    }
    std::string m_out;
    std::uint8_t m_byte = 0;
    unsigned m_count = 0;
};

// Three pages at locations 200, 300, 405 (lengths 100, 105, 110), counted as if the hint stream
// were absent; three shared groups: group 0 belongs to the first page, groups 1 and 2 (60 and
// 70 bytes) lie at 1500. Page 2 uses group 0, page 3 groups 1 and 2.
struct HintSpec {
    unsigned page_obj_bits = 1;
    std::vector<std::vector<std::uint32_t>> refs = {{}, {0}, {1, 2}};
    bool stop_after_group_lengths = false;
    std::string thumbnails;  // a thumbnail hint table, appended after the shared table
};

std::string PageHints(const HintSpec& spec, std::size_t& shared_at, std::size_t& thumbs_at)
{
    BitWriter w;
    w.Put(1, 32);                   // least object count
    w.Put(200, 32);                 // location of the first page
    w.Put(spec.page_obj_bits, 16);  // bits of the object count difference
    w.Put(100, 32);                 // least page length
    w.Put(4, 16);
    w.Put(0, 32), w.Put(0, 16), w.Put(0, 32), w.Put(0, 16);
    w.Put(2, 16);  // bits of the reference count
    w.Put(2, 16);  // bits of a group number
    w.Put(0, 16), w.Put(1, 16);
    const unsigned obj_bits = spec.page_obj_bits > 32 ? 1 : spec.page_obj_bits;
    for (std::uint32_t d : {1u, 0u, 1u}) w.Put(d, obj_bits);
    w.Align();
    for (std::uint32_t d : {0u, 5u, 10u}) w.Put(d, 4);
    w.Align();
    for (const auto& r : spec.refs) w.Put(r.size(), 2);
    w.Align();
    for (const auto& r : spec.refs)
        for (std::uint32_t g : r) w.Put(g, 2);
    w.Align();
    shared_at = w.Bytes().size();
    w.Put(0, 32);
    w.Put(1500, 32);  // location of the shared objects section
    w.Put(1, 32);     // groups of the first page
    w.Put(3, 32);     // groups in all
    w.Put(0, 16);
    w.Put(50, 32);  // least group length
    w.Put(5, 16);
    for (std::uint32_t d : {50u, 10u, 20u}) w.Put(d, 5);
    std::string bytes = w.Bytes();
    if (spec.stop_after_group_lengths) return bytes;
    w.Put(0, 3);  // no signatures
    bytes = w.Bytes();
    thumbs_at = bytes.size();
    return bytes + spec.thumbnails;
}

struct FileSpec {
    HintSpec hints;
    bool hint_at_end = false;
    int length_delta = 0;  // L differs from the file length by this
    std::string h_array;   // replaces "[offset length]"
};

struct Crafted {
    std::string bytes;
    std::uint32_t hint_length = 0;
};

// The file: header and linearization dictionary in the first 200 bytes, 2000 bytes of body
// (comment lines) and the hint stream object before or after the body.
Crafted Craft(const FileSpec& spec)
{
    std::size_t shared_at = 0, thumbs_at = 0;
    const std::string data = PageHints(spec.hints, shared_at, thumbs_at);
    std::string dict_extra = "/S " + std::to_string(shared_at);
    if (!spec.hints.thumbnails.empty()) dict_extra += "/T " + std::to_string(thumbs_at);
    const std::string hint = "2 0 obj\n<</Length " + std::to_string(data.size()) + dict_extra +
                             ">>\nstream\r\n" + data + "\nendstream\nendobj\n";
    std::string body;
    while (body.size() < 2000) body += "% body of the file\n";
    body.resize(1999);
    body += "\n";
    const std::size_t hint_offset = spec.hint_at_end ? 200 + body.size() : 200;
    const std::size_t length = 200 + body.size() + hint.size() + 6;
    const std::string h = spec.h_array.empty() ? "[" + std::to_string(hint_offset) + " " +
                                                     std::to_string(hint.size()) + "]"
                                               : spec.h_array;
    std::string head = "%PDF-1.5\n1 0 obj\n<</Linearized 1/L " +
                       std::to_string(static_cast<long>(length) + spec.length_delta) +
                       "/O 7/E 900/N 3/T 1900/H " + h + ">>\nendobj\n";
    head.resize(200, ' ');
    head.back() = '\n';
    Crafted out;
    out.bytes = head + (spec.hint_at_end ? body + hint : hint + body) + "%%EOF\n";
    out.hint_length = static_cast<std::uint32_t>(hint.size());
    return out;
}

struct Parsed {
    explicit Parsed(const std::string& bytes)
        : input(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size())
    {
        parser.SetInput(&input);
        parser.ReadLinearizationDict(static_cast<std::uint32_t>(bytes.size()));
        parser.ReadHintTables(nullptr);
    }
    const LinearInfo& info() const { return parser.GetInfo(); }
    Filters::ExtBufInputFilter input;
    LinearParser parser;
};

TEST(LinearParser, DecodesCraftedHintTables)
{
    // Locations at or past the primary hint stream move by its length; locations before it
    // (every one, when the hint stream is at the end of the file) stay.
    for (const bool at_end : {false, true}) {
        SCOPED_TRACE(at_end ? "hint stream at the end" : "hint stream at the front");
        FileSpec spec;
        spec.hint_at_end = at_end;
        const Crafted file = Craft(spec);
        const Parsed parsed(file.bytes);
        const LinearInfo& info = parsed.info();
        ASSERT_TRUE(info.IsLinearized());
        ASSERT_TRUE(info.HasHints());
        const std::uint32_t s = at_end ? 0 : file.hint_length;
        EXPECT_EQ(info.GetPageCount(), 3u);
        EXPECT_EQ(info.page_offsets,
                  (std::vector<std::uint32_t>{200 + s, 300 + s, 405 + s, 515 + s}));
        EXPECT_EQ(info.page_object_counts, (std::vector<std::uint32_t>{2, 1, 2}));
        EXPECT_EQ(info.GetPageObject(1), 7u);
        EXPECT_EQ(info.GetPageObject(2), 1u);
        EXPECT_EQ(info.GetPageObject(3), 2u);
        EXPECT_EQ(info.GetPageObject(4), 0u);
        EXPECT_EQ(info.shared_total, 3u);
        EXPECT_EQ(info.shared_first_page, 1u);
        EXPECT_EQ(info.group_offsets,
                  (std::vector<std::uint32_t>{200 + s, 1500 + s, 1560 + s, 1630 + s}));
        // Page 2: its range, then group 0, which ends where the first page ends; page 3: groups
        // 1 and 2 are adjacent and make one range.
        using R = std::vector<ByteRange>;
        EXPECT_EQ(info.GetPageRanges(1), (R{{200 + s, 100}}));
        EXPECT_EQ(info.GetPageRanges(2), (R{{300 + s, 105}, {200 + s, 100}}));
        EXPECT_EQ(info.GetPageRanges(3), (R{{405 + s, 110}, {1500 + s, 130}}));
        EXPECT_TRUE(info.GetPageRanges(4).empty());
        EXPECT_EQ(info.GetOutlineRange(), (ByteRange{0, 0}));
        EXPECT_EQ(info.GetThumbnailObject(1), 0u);
    }
}

TEST(LinearParser, RefusesBadDictionariesAndHintTables)
{
    struct Case {
        const char* name;
        FileSpec spec;
        bool dict_valid;  // the dictionary alone is accepted
    };
    std::vector<Case> cases;
    cases.push_back({"L one more than the file", {}, false});
    cases.back().spec.length_delta = 1;
    cases.push_back({"L one less than the file", {}, false});
    cases.back().spec.length_delta = -1;
    cases.push_back({"H of three numbers", {}, false});
    cases.back().spec.h_array = "[200 10 300]";
    cases.push_back({"H with a name", {}, false});
    cases.back().spec.h_array = "[200 /X]";
    cases.push_back({"H with a reference", {}, false});
    cases.back().spec.h_array = "[200 3 0 R]";
    cases.push_back({"bit width 33", {}, true});
    cases.back().spec.hints.page_obj_bits = 33;
    cases.push_back({"data end after the group lengths", {}, true});
    cases.back().spec.hints.stop_after_group_lengths = true;
    cases.push_back({"group number equal to the group count", {}, true});
    cases.back().spec.hints.refs = {{}, {3}, {}};
    cases.push_back({"more references than groups", {}, true});
    cases.back().spec.hints.refs = {{}, {0}, {0, 0, 0}};
    cases.push_back({"hint stream Length past the end", {}, true});
    cases.back().spec.h_array = "[200 9999]";

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Crafted file = Craft(c.spec);
        if (std::string(c.name) == "more references than groups") {
            // Page 3 refers three times to a group of a table changed to hold two groups.
            const auto at = file.bytes.find(std::string("\0\0\0\3", 4));
            ASSERT_NE(at, std::string::npos);
            file.bytes[at + 3] = 2;
        }
        Filters::ExtBufInputFilter input(reinterpret_cast<const std::uint8_t*>(file.bytes.data()),
                                         file.bytes.size());
        LinearParser parser;
        parser.SetInput(&input);
        EXPECT_NO_THROW(
            parser.ReadLinearizationDict(static_cast<std::uint32_t>(file.bytes.size())));
        EXPECT_EQ(parser.GetInfo().IsLinearized(), c.dict_valid);
        EXPECT_NO_THROW(parser.ReadHintTables(nullptr));
        EXPECT_FALSE(parser.GetInfo().IsLinearized());
        EXPECT_FALSE(parser.GetInfo().HasHints());
        EXPECT_TRUE(parser.GetInfo().GetPageRanges(1).empty());
    }
}

TEST(LinearParser, DecodesThumbnailHintTable)
{
    // Two thumbnails: page 2 (object 40, 2 objects, 30 bytes at 1700) and page 3 (object 42,
    // 35 bytes right after it).
    BitWriter t;
    t.Put(40, 32), t.Put(1700, 32), t.Put(2, 32);
    t.Put(2, 16);   // bits of the pages skipped
    t.Put(30, 32);  // least length
    t.Put(3, 16);
    t.Put(2, 32);  // least object count
    t.Put(1, 16);
    for (int i = 0; i < 4; ++i) t.Put(0, 32);
    t.Put(1, 2), t.Put(0, 2);
    t.Align();
    t.Put(0, 1), t.Put(0, 1);
    t.Align();
    t.Put(0, 3), t.Put(5, 3);
    FileSpec spec;
    spec.hints.thumbnails = t.Bytes();
    const Crafted file = Craft(spec);
    const Parsed parsed(file.bytes);
    const LinearInfo& info = parsed.info();
    ASSERT_TRUE(info.HasHints());
    const std::uint32_t s = file.hint_length;
    EXPECT_EQ(info.GetThumbnailObject(1), 0u);
    EXPECT_EQ(info.GetThumbnailRange(1), (ByteRange{0, 0}));
    EXPECT_EQ(info.GetThumbnailObject(2), 40u);
    EXPECT_EQ(info.GetThumbnailRange(2), (ByteRange{1700 + s, 30}));
    EXPECT_EQ(info.GetThumbnailObject(3), 42u);
    EXPECT_EQ(info.GetThumbnailRange(3), (ByteRange{1730 + s, 35}));
}

TEST(LinearParser, RefusesFilesThatAreNotLinearized)
{
    const std::vector<std::string> files = {
        "%PDF-1.4\n1 0 obj\n<</Type/Catalog>>\nendobj\n",
        "%PDF-1.4\n1 obj\n<</Linearized 1>>\nendobj\n",
        "%PDF-1.4\n1 0 obj\n<</Linearized 1/L 50>>\nstream\n",
        "%PDF-1.4\n1 0 obj\n<</Linearized 1/L 2 0 R>>\nendobj\n",
        "%PDF-1.4\n1 0 obj\n<</Linearized 1/L 56/O 1/E 1/N 0/T 1/H [1 1]>>\nendobj\n",
        "no header at all",
        "",
    };
    for (const std::string& bytes : files) {
        SCOPED_TRACE(bytes);
        const Parsed parsed(bytes);
        EXPECT_FALSE(parsed.info().IsLinearized());
        EXPECT_FALSE(parsed.info().HasHints());
    }
}

// --- Files linearized by qpdf --------------------------------------------------------------

using test::ReadFile;
using test::RunCommand;
using test::SourceDocument;

// What qpdf --show-linearization says.
struct PeerHints {
    std::uint32_t npages = 0, first_page_object = 0, shared_first_page = 0;
    std::vector<std::uint32_t> objects, lengths, group_lengths;
    std::vector<std::vector<std::uint32_t>> shared;
};

PeerHints ReadPeer(const std::string& text)
{
    PeerHints peer;
    std::istringstream in(text);
    std::string line;
    bool in_pages = false;
    unsigned v = 0, i = 0;
    while (std::getline(in, line)) {
        const char* l = line.c_str();
        if (std::sscanf(l, "npages: %u", &v) == 1) {
            peer.npages = v;
        } else if (std::sscanf(l, "first_page_object: %u", &v) == 1) {
            peer.first_page_object = v;
        } else if (std::sscanf(l, "nshared_first_page: %u", &v) == 1) {
            peer.shared_first_page = v;
        } else if (std::sscanf(l, "Page %u:", &v) == 1) {
            in_pages = true;
            peer.shared.emplace_back();
        } else if (in_pages && std::sscanf(l, "  nobjects: %u", &v) == 1) {
            peer.objects.push_back(v);
        } else if (in_pages && std::sscanf(l, "  length: %u", &v) == 1) {
            peer.lengths.push_back(v);
        } else if (in_pages && std::sscanf(l, "    identifier %u: %u", &i, &v) == 2) {
            peer.shared.back().push_back(v);
        } else if (std::sscanf(l, "  group length: %u", &v) == 1) {
            peer.group_lengths.push_back(v);
        } else if (line.find("Shared Objects Hint Table") != std::string::npos) {
            in_pages = false;
        }
    }
    return peer;
}

// The offset of every "N 0 obj" at the start of a line, in a file without object streams.
std::map<std::uint32_t, std::uint32_t> ObjectOffsets(const std::string& bytes)
{
    std::map<std::uint32_t, std::uint32_t> offsets;
    for (std::size_t at = bytes.find(" 0 obj"); at != std::string::npos;
         at = bytes.find(" 0 obj", at + 1)) {
        std::size_t begin = at;
        while (begin > 0 && bytes[begin - 1] >= '0' && bytes[begin - 1] <= '9') --begin;
        if (begin == at || (begin > 0 && bytes[begin - 1] != '\n' && bytes[begin - 1] != '\r'))
            continue;
        offsets[static_cast<std::uint32_t>(std::stoul(bytes.substr(begin, at - begin)))] =
            static_cast<std::uint32_t>(begin);
    }
    return offsets;
}

TEST(LinearParser, AgreesWithPeerOnLinearizedFiles)
{
    if (std::system("qpdf --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "qpdf is not installed";
    const auto dir =
        std::filesystem::temp_directory_path() / ("mvn-linear-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    struct Case {
        int pages;
        bool outline_and_names;
        bool object_streams;
    };
    for (const Case c : {Case{1, false, false}, Case{3, true, false}, Case{3, true, true},
                         Case{200, false, false}, Case{200, true, true}}) {
        SCOPED_TRACE(std::to_string(c.pages) + " pages" +
                     (c.object_streams ? ", object streams" : ""));
        const auto source = dir / "source.pdf";
        const auto linear = dir / "linear.pdf";
        std::ofstream(source, std::ios::binary) << SourceDocument(c.pages, c.outline_and_names);
        const std::string options = c.object_streams ? " --object-streams=generate" : "";
        ASSERT_EQ(std::system(
                      ("qpdf --linearize" + options + " " + source.string() + " " + linear.string())
                          .c_str()),
                  0);
        const std::string bytes = ReadFile(linear);
        const PeerHints peer = ReadPeer(RunCommand("qpdf --show-linearization " + linear.string()));
        ASSERT_EQ(peer.npages, static_cast<std::uint32_t>(c.pages));

        const Parsed parsed(bytes);
        const LinearInfo& info = parsed.info();
        ASSERT_TRUE(info.HasHints());
        EXPECT_EQ(info.GetPageCount(), peer.npages);
        EXPECT_EQ(info.first_page_object, peer.first_page_object);
        EXPECT_EQ(info.page_object_counts, peer.objects);
        std::vector<std::uint32_t> lengths;
        for (std::uint32_t p = 0; p < info.page_count; ++p)
            lengths.push_back(info.page_offsets[p + 1] - info.page_offsets[p]);
        EXPECT_EQ(lengths, peer.lengths);
        EXPECT_EQ(info.page_groups, peer.shared);
        EXPECT_EQ(info.group_lengths, peer.group_lengths);
        EXPECT_EQ(info.shared_first_page, peer.shared_first_page);
        if (c.outline_and_names) {
            EXPECT_NE(info.GetOutlineRange().second, 0u);
        }

        // Every object of a page lies in one of the page's ranges.
        if (c.object_streams) continue;
        const auto offsets = ObjectOffsets(bytes);
        for (std::uint32_t p = 1; p <= info.page_count; ++p) {
            const auto ranges = info.GetPageRanges(p);
            const std::uint32_t first = info.GetPageObject(p);
            for (std::uint32_t k = 0; k < info.page_object_counts[p - 1]; ++k) {
                const auto it = offsets.find(first + k);
                ASSERT_NE(it, offsets.end()) << "object " << first + k;
                bool inside = false;
                for (const auto& [offset, length] : ranges)
                    inside |= it->second >= offset && it->second < offset + length;
                EXPECT_TRUE(inside) << "page " << p << " object " << first + k;
            }
        }
    }
    std::filesystem::remove_all(dir);
}

// --- Files linearized by our own writer ---------------------------------------------------

// Five pages; pages 2, 3 and 5 carry a thumbnail image (page 3's is larger and has a palette
// stream of its own), pages 1 and 4 none: runs of 1, 0 and 1 pages without a thumbnail, object
// counts of 1 and 2. The thumbnail sequences read back only when each ends on a byte boundary.
TEST(LinearParser, ReadsThumbnailsOfFilesOurWriterLinearizes)
{
    auto stream = [](const std::string& dict, const std::string& data) {
        return "<<" + dict + "/Length " + std::to_string(data.size()) + ">>\nstream\n" + data +
               "\nendstream";
    };
    test::PdfBuilder b;
    b.Obj(1, "<</Type/Catalog/Pages 2 0 R>>");
    b.Obj(2, "<</Type/Pages/Kids [10 0 R 11 0 R 12 0 R 13 0 R 14 0 R]/Count 5>>");
    b.Obj(3, stream("/Width 2/Height 2/BitsPerComponent 8/ColorSpace/DeviceGray", "abcd"));
    b.Obj(4, stream("/Width 4/Height 4/BitsPerComponent 8/ColorSpace [/Indexed/DeviceRGB 1 5 0 R]",
                    std::string(16, 'x')));
    b.Obj(5, stream("", "012345"));
    b.Obj(6, stream("/Width 1/Height 1/BitsPerComponent 8/ColorSpace/DeviceGray", "z"));
    const std::map<int, int> thumbs = {{2, 3}, {3, 4}, {5, 6}};
    for (int p = 1; p <= 5; ++p) {
        std::string page = "<</Type/Page/Parent 2 0 R/MediaBox [0 0 200 200]";
        if (thumbs.count(p)) page += "/Thumb " + std::to_string(thumbs.at(p)) + " 0 R";
        b.Obj(9 + p, page + ">>");
    }
    const std::string source = b.Build();
    for (const std::uint32_t flags :
         {SDF::e_linear_layout | SDF::e_no_object_streams, std::uint32_t(SDF::e_linear_layout)}) {
        SCOPED_TRACE(flags);
        SDF::SDFLinarDoc doc(test::MemoryInput(source));
        const std::string bytes = test::SaveBytes(doc, flags);
        const Parsed parsed(bytes);
        const LinearInfo& info = parsed.info();
        ASSERT_TRUE(info.HasHints());
        ASSERT_EQ(info.GetPageCount(), 5u);

        auto back = test::OpenBytes(bytes);
        SDF::Obj* kids = back->GetRoot()->FindObj("Pages")->FindObj("Kids");
        ASSERT_EQ(kids->Size(), 5u);
        const auto offsets = ObjectOffsets(bytes);
        for (std::uint32_t p = 1; p <= 5; ++p) {
            SCOPED_TRACE("page " + std::to_string(p));
            SDF::Obj* thumb = kids->GetAt(p - 1)->FindObj("Thumb");
            if (!thumb) {
                EXPECT_EQ(info.GetThumbnailObject(p), 0u);
                EXPECT_EQ(info.GetThumbnailRange(p), ByteRange(0, 0));
                continue;
            }
            EXPECT_EQ(info.GetThumbnailObject(p), thumb->GetObjNum());
            // The range holds the image and, for page 3, its palette, and nothing else.
            const auto [offset, length] = info.GetThumbnailRange(p);
            std::vector<std::uint32_t> inside;
            for (const auto& [num, at] : offsets)
                if (at >= offset && at < offset + length) inside.push_back(num);
            const std::vector<std::uint32_t> expected =
                p == 3 ? std::vector<std::uint32_t>{thumb->GetObjNum(), thumb->GetObjNum() + 1}
                       : std::vector<std::uint32_t>{thumb->GetObjNum()};
            EXPECT_EQ(inside, expected);
            EXPECT_EQ(offset, offsets.at(thumb->GetObjNum()));
        }
    }
}

}  // namespace
}  // namespace mvn::PDF::Download

namespace mvn::PDF::Download {
namespace {

// Every corpus file that claims to be linearized (many carry stale hints after later updates)
// is read in a child process: nothing raises, crashes or hangs, and accepted ranges lie in the
// file.
TEST(LinearParser, ReadsCorpusFilesThatClaimLinearization)
{
    MVN_SKIP_WITHOUT_CORPUS();
    namespace fs = std::filesystem;
    std::vector<fs::path> files;
    for (const char* sub : {"pdfs", "damaged", "encrypted"}) {
        const fs::path dir = test::CorpusDir() / sub;
        if (!fs::is_directory(dir)) continue;
        for (const auto& entry : fs::directory_iterator(dir)) {
            if (entry.is_regular_file() &&
                ReadFile(entry.path()).find("/Linearized") != std::string::npos)
                files.push_back(entry.path());
        }
    }
    const auto reports = test::RunInChildren(
        files.size(),
        [&](std::size_t i) -> std::string {
            const std::string bytes = ReadFile(files[i]);
            const Parsed parsed(bytes);
            const LinearInfo& info = parsed.info();
            if (!info.HasHints()) return "no hints";
            for (std::uint32_t p = 1; p <= info.GetPageCount(); ++p) {
                for (const auto& [offset, length] : info.GetPageRanges(p)) {
                    if (std::uint64_t(offset) + length > bytes.size()) return "range past the end";
                }
            }
            return "hints";
        },
        [&](std::size_t i) { return files[i].filename().string(); }, 30);
    std::size_t with_hints = 0;
    for (const auto& [i, report] : reports) {
        EXPECT_NE(report, "range past the end") << files[i];
        with_hints += report == "hints";
    }
    EXPECT_EQ(reports.size(), files.size());
    EXPECT_GT(with_hints, 0u);
}

}  // namespace
}  // namespace mvn::PDF::Download
