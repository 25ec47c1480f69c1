// Converting documents: output names, page lists, sizes, formats, multi-page TIFF, passwords and
// the failure statuses, through runs of the converter on small built documents.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "PDF/Quintrel.h"
#include "Platform/PendingFile.h"
#include "Support/ImageFiles.h"
#include "Support/OutputTargets.h"
#include "VistrelRun.h"

using mvn::test::Bytes;
using mvn::test::DecodedPNG;
using mvn::test::DecodedTIFF;
using mvn::test::LetterPages;
using mvn::test::MakePdf;
using mvn::test::PageSpec;
using mvn::test::ReadFileBytes;
using mvn::test::VistrelTest;

namespace {

class ConvertTest : public VistrelTest {
protected:
    DecodedPNG Png(const std::string& name)
    {
        DecodedPNG png;
        EXPECT_TRUE(mvn::test::DecodePNG(ReadFileBytes(Path(name)), png)) << name;
        return png;
    }
    std::pair<std::uint32_t, std::uint32_t> PngSize(const std::string& name)
    {
        const DecodedPNG png = Png(name);
        return {png.width, png.height};
    }
    std::vector<DecodedTIFF> Tiff(const std::string& name)
    {
        std::vector<DecodedTIFF> pages;
        EXPECT_TRUE(mvn::test::DecodeTIFFFile(Path(name), pages)) << name;
        return pages;
    }
    std::vector<std::string> Paths(const std::vector<std::string>& names)
    {
        std::vector<std::string> paths;
        for (const std::string& n : names) paths.push_back(Path(n));
        return paths;
    }
    // Writes `data` to STEM.pdf and converts it at 72 dpi into o/: the status, the messages and
    // the images (o/STEM_1.png and on, each `widths[p]` x 72) are as given.
    void ExpectPagesDrawn(const std::string& stem, const std::string& data, int code,
                          const std::string& out, const std::vector<std::uint32_t>& widths)
    {
        const std::string file = stem + ".pdf";
        Write(file, data);
        boost::filesystem::remove_all(m_dir / "o");
        const auto r = Run({"-o", "o", "--verb", "0", "-d", "72", file});
        EXPECT_EQ(r.code, code);
        EXPECT_EQ(r.out, out);
        std::vector<std::string> names;
        for (std::size_t p = 1; p <= widths.size(); ++p)
            names.push_back("o/" + stem + "_" + std::to_string(p) + ".png");
        ASSERT_EQ(r.files, Paths(names));
        for (std::size_t p = 0; p < widths.size(); ++p)
            EXPECT_EQ(PngSize(names[p]), std::make_pair(widths[p], 72u));
    }
};

TEST_F(ConvertTest, OutputNames)
{
    Write("tiger.pdf", LetterPages(3));
    Write("a.b.pdf", LetterPages(1));
    const struct {
        std::vector<std::string> args;
        std::vector<std::string> files;
    } cases[] = {
        {{"tiger.pdf"}, {"o/tiger_1.png", "o/tiger_2.png", "o/tiger_3.png"}},
        {{"-a", "2", "tiger.pdf"}, {"o/tiger.png"}},
        {{"--digits", "4", "-a", "2", "tiger.pdf"}, {"o/tiger0002.png"}},
        {{"--digits", "10", "-a", "1,3", "tiger.pdf"}, {"o/tiger_1.png", "o/tiger_3.png"}},
        {{"--prefix", "p", "-a", "1-2", "tiger.pdf"}, {"o/p_1.png", "o/p_2.png"}},
        {{"-f", "png8", "-a", "1", "tiger.pdf"}, {"o/tiger.png"}},
        {{"-f", "JPEG", "-a", "1", "tiger.pdf"}, {"o/tiger.jpg"}},
        {{"-f", "TIFF8", "-a", "1", "tiger.pdf"}, {"o/tiger.tif"}},
        {{"-f", "tif", "-m", "tiger.pdf"}, {"o/tiger.tif"}},
        {{"-f", "tif", "-m", "-a", "2", "tiger.pdf"}, {"o/tiger.tif"}},
        {{"-f", "png", "-m", "-a", "1-2", "tiger.pdf"}, {"o/tiger_1.png", "o/tiger_2.png"}},
        {{"a.b.pdf"}, {"o/a.b.png"}},
    };
    for (const auto& c : cases) {
        boost::filesystem::remove_all(m_dir / "o");
        std::vector<std::string> args = {"-o", "o"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto r = Run(args);
        EXPECT_EQ(r.code, 0) << r.out;
        EXPECT_EQ(r.files, Paths(c.files)) << c.args[0];
        // Nothing else is left in the folder (no temporary files).
        std::vector<std::string> names;
        for (const std::string& f : c.files) names.push_back(f.substr(2));
        std::sort(names.begin(), names.end());
        EXPECT_EQ(List("o"), names);
    }
}

TEST_F(ConvertTest, PageListsAndMissingPages)
{
    Write("ten.pdf", LetterPages(10));
    // Pages beyond the document are reported and fail the run; the others are converted.
    const auto r = Run({"-o", "o", "-a", "2,99", "ten.pdf"});
    EXPECT_EQ(r.code, vistrel::e_status_page);
    EXPECT_NE(r.out.find("Error: Page number 99 not found.\n"), std::string::npos);
    EXPECT_EQ(r.files, Paths({"o/ten_2.png"}));
    // A range stops at the last page: no numbers to report, no work per number.
    const auto huge = Run({"-o", "h", "-a", "2000000000-", "ten.pdf"});
    EXPECT_EQ(huge.code, 0);
    EXPECT_EQ(huge.files, Paths({"h/ten.png"}));
    // A bad list: reported at every verbosity, the pages before the bad piece are converted,
    // and the run fails.
    const auto bad = Run({"-o", "b", "--verb", "0", "-a", "3,x,4", "ten.pdf"});
    EXPECT_EQ(bad.out, "Error: An illegal value was specified for 'pages' option: 3,x,4\n");
    EXPECT_EQ(bad.files, Paths({"b/ten.png"}));
    EXPECT_EQ(bad.code, vistrel::e_status_option);
}

// A page within the document's count that its page tree does not lead to (a branch that leads
// back to itself or to the root, Kids shorter than the count) is reported as not found, asked for
// alone or with the page before it; a list that asks only for pages past the count selects none.
TEST_F(ConvertTest, PagesThePageTreeDoesNotReachAreNotFound)
{
    // Two pages counted: page 1, then a branch counted for one page whose Kids are `branch`.
    auto two_counted = [](const std::string& branch) {
        mvn::test::PdfWriter w("%PDF-1.4\n");
        w.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
        w.Object(2, "<< /Type /Pages /Kids [3 0 R" + std::string(branch.empty() ? "" : " 5 0 R") +
                        "] /Count 2 >>");
        w.Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>");
        w.Stream(4, "", "1 0 0 rg 0 0 100 50 re f");
        if (!branch.empty())
            w.Object(5, "<< /Type /Pages /Parent 2 0 R /Kids [" + branch + "] /Count 1 >>");
        w.ClassicXRef("/Root 1 0 R");
        return w.Data();
    };
    Write("self.pdf", two_counted("5 0 R"));
    Write("root.pdf", two_counted("2 0 R"));
    Write("short.pdf", two_counted(""));
    for (const char* stem : {"self", "root", "short"}) {
        SCOPED_TRACE(stem);
        const std::string file = std::string(stem) + ".pdf";
        const struct {
            const char* pages;
            std::string out;
            std::vector<std::string> files;
        } cases[] = {
            {"2", "Error: Page number 2 not found.\n", {}},
            {"-", "Error: Page number 2 not found.\n", {std::string("o/") + stem + "_1.png"}},
            {"3",
             "Error: The page list 3 selects no page of " + Path(file) + ", which has 2 pages\n",
             {}},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.pages);
            boost::filesystem::remove_all(m_dir / "o");
            const auto r = Run({"-o", "o", "--verb", "0", "-a", c.pages, file});
            EXPECT_EQ(r.code, vistrel::e_status_page);
            EXPECT_EQ(r.out, c.out);
            EXPECT_EQ(r.files, Paths(c.files));
        }
    }
}

// A page whose kid in the page tree refers to no object, or to an object that is not a page
// dictionary, is not in the file: the converter reports the page as not found and writes no
// image of it, alone, among the others and in a multi-page TIFF. A file cut after its first
// page is the same for every page after it.
TEST_F(ConvertTest, PagesTheFileDoesNotHoldAreNotFound)
{
    // Page 1, then `second` as kid 2 of the root, or of a branch under it.
    auto kid_two = [](const std::string& second, bool in_branch, const std::string& extra = "") {
        mvn::test::PdfWriter w("%PDF-1.4\n");
        w.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
        w.Object(2, in_branch ? "<< /Type /Pages /Kids [5 0 R] /Count 2 >>"
                              : "<< /Type /Pages /Kids [3 0 R " + second + "] /Count 2 >>");
        w.Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>");
        w.Stream(4, "", "1 0 0 rg 0 0 100 50 re f");
        if (in_branch)
            w.Object(5, "<< /Type /Pages /Parent 2 0 R /Kids [3 0 R " + second + "] /Count 2 >>");
        if (!extra.empty()) w.Object(6, extra);
        w.ClassicXRef("/Root 1 0 R");
        return w.Data();
    };
    const struct {
        const char* stem;
        std::string data;
    } files[] = {
        {"absent", kid_two("6 0 R", false)},       {"absent_branch", kid_two("6 0 R", true)},
        {"number", kid_two("6 0 R", false, "42")}, {"stream", kid_two("4 0 R", false)},
        {"direct_null", kid_two("null", true)},
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f.stem);
        const std::string file = std::string(f.stem) + ".pdf";
        Write(file, f.data);
        const std::string one = std::string("o/") + f.stem + "_1.png";
        const struct {
            std::vector<std::string> args;
            std::vector<std::string> files;
        } cases[] = {
            {{"-a", "2"}, {}},
            {{}, {one}},
            {{"-a", "2-"}, {}},
            {{"-f", "tif", "-m"}, {std::string("o/") + f.stem + ".tif"}},
        };
        for (const auto& c : cases) {
            boost::filesystem::remove_all(m_dir / "o");
            std::vector<std::string> args = {"-o", "o", "--verb", "0"};
            args.insert(args.end(), c.args.begin(), c.args.end());
            args.push_back(file);
            const auto r = Run(args);
            EXPECT_EQ(r.code, vistrel::e_status_page) << c.args.size();
            EXPECT_EQ(r.out, "Error: Page number 2 not found.\n");
            EXPECT_EQ(r.files, Paths(c.files));
        }
        // The multi-page TIFF of the last case holds page 1 alone.
        const std::vector<DecodedTIFF> pages = Tiff(std::string("o/") + f.stem + ".tif");
        EXPECT_EQ(pages.size(), 1u);
    }

    // Eight pages, the file cut after the first page's objects: the repair finds pages 1 and
    // none of the others.
    mvn::test::PdfWriter w("%PDF-1.4\n");
    std::string kids;
    for (int p = 0; p < 8; ++p) kids += std::to_string(10 + 2 * p) + " 0 R ";
    w.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    w.Object(2, "<< /Type /Pages /Kids [" + kids + "] /Count 8 >>");
    for (int p = 0; p < 8; ++p) {
        w.Object(10 + 2 * p, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " +
                                 std::to_string(11 + 2 * p) + " 0 R >>");
        w.Stream(11 + 2 * p, "", "0 0 1 rg 0 0 100 50 re f");
    }
    const std::string whole = w.Data();
    Write("cut.pdf", whole.substr(0, whole.find("12 0 obj")));
    boost::filesystem::remove_all(m_dir / "o");
    const auto cut = Run({"-o", "o", "--verb", "0", "cut.pdf"});
    EXPECT_EQ(cut.code, vistrel::e_status_page);
    std::string missing;
    for (int n = 2; n <= 8; ++n)
        missing += "Error: Page number " + std::to_string(n) + " not found.\n";
    EXPECT_EQ(cut.out, missing);
    EXPECT_EQ(cut.files, Paths({"o/cut_1.png"}));
}

// A page tree whose Count also counts an empty node among its kids (first, in the middle, last,
// or below another node) holds a page fewer than it counts: its pages are drawn in order, and the
// page past them is one the file does not hold, reported as not found.
TEST_F(ConvertTest, APageCountedForAnEmptyNodeIsNotFound)
{
    // Pages 10 (72 x 72) and 11 (144 x 72) and the empty node 13 (under 14 when nested).
    auto tree = [](const std::string& kids, int count, bool nested = false) {
        mvn::test::PdfWriter w("%PDF-1.4\n");
        w.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
        w.Object(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(count) + " >>");
        w.Object(10, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 72 72] >>");
        w.Object(11, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 144 72] >>");
        w.Object(13, std::string("<< /Type /Pages /Parent ") + (nested ? "14" : "2") +
                         " 0 R /Kids [] /Count 0 >>");
        if (nested) w.Object(14, "<< /Type /Pages /Parent 2 0 R /Kids [13 0 R] /Count 0 >>");
        w.ClassicXRef("/Root 1 0 R");
        return w.Data();
    };
    const struct {
        const char* stem;
        std::string data;
        std::string out;
    } files[] = {
        {"first", tree("13 0 R 10 0 R 11 0 R", 3), "Error: Page number 3 not found.\n"},
        {"middle", tree("10 0 R 13 0 R 11 0 R", 3), "Error: Page number 3 not found.\n"},
        {"last", tree("10 0 R 11 0 R 13 0 R", 3), "Error: Page number 3 not found.\n"},
        {"nested", tree("14 0 R 10 0 R 11 0 R", 3, true), "Error: Page number 3 not found.\n"},
        {"two", tree("13 0 R 10 0 R 13 0 R 11 0 R", 4),
         "Error: Page number 3 not found.\nError: Page number 4 not found.\n"},
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f.stem);
        ExpectPagesDrawn(f.stem, f.data, vistrel::e_status_page, f.out, {72, 144});
    }
}

// Nodes whose Count says more or fewer pages than they hold (an empty node below a kid, a node
// holding two pages counting one, an empty node counting one two levels down, a kid looping
// back to the root): each page the root counts is the page the tree holds at that place, drawn
// once, and a page the tree does not hold is not found.
TEST_F(ConvertTest, NodesThatMisstateTheirPagesDrawEachPageOnce)
{
    // Pages 10, 12 and 14, 72, 144 and 216 points wide.
    auto tree = [](const std::string& root, const std::vector<std::string>& nodes) {
        mvn::test::PdfWriter w("%PDF-1.4\n");
        w.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
        w.Object(2, "<< /Type /Pages " + root + " >>");
        for (int p = 1; p <= 3; ++p)
            w.Object(8 + 2 * p,
                     "<< /Type /Page /MediaBox [0 0 " + std::to_string(72 * p) + " 72] >>");
        for (const std::string& node : nodes) w.Object(std::stoi(node), node.substr(3));
        w.ClassicXRef("/Root 1 0 R");
        return w.Data();
    };
    const struct {
        const char* stem;
        std::string data;
        std::vector<std::uint32_t> widths;
        std::string out;
    } files[] = {
        {"below",
         tree("/Kids [53 0 R 10 0 R 12 0 R] /Count 3",
              {"53 << /Type /Pages /Kids [54 0 R] /Count 1 >>",
               "54 << /Type /Pages /Kids [] /Count 0 >>"}),
         {72, 144},
         "Error: Page number 3 not found.\n"},
        {"more",
         tree("/Kids [51 0 R 14 0 R] /Count 2",
              {"51 << /Type /Pages /Kids [10 0 R 12 0 R] /Count 1 >>"}),
         {72, 144},
         ""},
        {"deeper",
         tree("/Kids [52 0 R 14 0 R] /Count 4",
              {"52 << /Type /Pages /Kids [53 0 R 10 0 R 12 0 R] /Count 3 >>",
               "53 << /Type /Pages /Kids [] /Count 1 >>"}),
         {72, 144, 216},
         "Error: Page number 4 not found.\n"},
        {"loop",
         tree("/Kids [53 0 R 10 0 R 12 0 R 14 0 R] /Count 4",
              {"53 << /Type /Pages /Kids [2 0 R] /Count 1 >>"}),
         {72, 144, 216},
         "Error: Page number 4 not found.\n"},
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f.stem);
        ExpectPagesDrawn(f.stem, f.data,
                         f.out.empty() ? vistrel::e_status_ok : vistrel::e_status_page, f.out,
                         f.widths);
    }
}

// A kid that is neither a page nor a node (a stream, null, a number, a reference to a free row
// or to an object the file lacks), in the middle of a node, first or last among the root's kids
// or as every kid of a node, holds no page: the five pages the root counts are drawn in order
// with status 0, where the kid took a page number and the last page was not drawn ("Page number
// 2 not found.", status 6).
TEST_F(ConvertTest, KidsThatAreNeitherPagesNorNodesHoldNoPage)
{
    // Pages 11, 12, 21, 22 and 23, 72 to 360 points wide; object 30 a stream, 31 free.
    auto tree = [](const std::string& root, const std::string& node) {
        mvn::test::PdfWriter w("%PDF-1.4\n");
        w.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
        w.Object(2, "<< /Type /Pages " + root + " /Count 5 >>");
        if (!node.empty()) w.Object(10, "<< /Type /Pages /Parent 2 0 R " + node + " >>");
        const int pages[] = {11, 12, 21, 22, 23};
        for (int p = 0; p < 5; ++p)
            w.Object(pages[p],
                     "<< /Type /Page /MediaBox [0 0 " + std::to_string(72 * (p + 1)) + " 72] >>");
        w.Stream(30, "", "0 0 1 rg 0 0 10 10 re f");
        w.Object(32, "null");
        w.ClassicXRef("/Root 1 0 R");
        return w.Data();
    };
    const struct {
        const char* stem;
        const char* kid;
    } kids[] = {
        {"stream", "30 0 R"}, {"null", "null"},      {"number", "7"},
        {"free", "31 0 R"},   {"missing", "99 0 R"},
    };
    for (const auto& k : kids) {
        SCOPED_TRACE(k.stem);
        const std::string kid = k.kid;
        const struct {
            const char* place;
            std::string data;
        } files[] = {
            {"_node", tree("/Kids [10 0 R 21 0 R 22 0 R 23 0 R]",
                           "/Kids [11 0 R " + kid + " 12 0 R] /Count 2")},
            {"_first", tree("/Kids [" + kid + " 11 0 R 12 0 R 21 0 R 22 0 R 23 0 R]", "")},
            {"_last", tree("/Kids [11 0 R 12 0 R 21 0 R 22 0 R 23 0 R " + kid + "]", "")},
            {"_only", tree("/Kids [11 0 R 10 0 R 12 0 R 21 0 R 22 0 R 23 0 R]",
                           "/Kids [" + kid + " " + kid + "] /Count 2")},
        };
        for (const auto& f : files) {
            SCOPED_TRACE(f.place);
            ExpectPagesDrawn(std::string(k.stem) + f.place, f.data, vistrel::e_status_ok, "",
                             {72, 144, 216, 288, 360});
        }
    }
}

TEST_F(ConvertTest, SizesOfTheImages)
{
    Write("letter.pdf", LetterPages(1));
    Write("rotated.pdf", MakePdf({PageSpec{"0 0 612 792", "", 90}}));
    Write("cropped.pdf", MakePdf({PageSpec{"0 0 612 792", "100 100 400 300"}}));
    const struct {
        std::vector<std::string> args;
        std::uint32_t width, height;
    } cases[] = {
        {{"letter.pdf"}, 782, 1012},
        {{"-r", "90", "letter.pdf"}, 1012, 782},
        {{"-d", "72", "letter.pdf"}, 612, 792},
        {{"-d", "0", "letter.pdf"}, 8, 11},
        {{"-d", "72", "-c", "216,522,330,600", "letter.pdf"}, 114, 78},
        {{"-c", "216,522,330,600", "letter.pdf"}, 145, 99},
        {{"--hres", "300", "letter.pdf"}, 300, 389},
        {{"--vres", "1000", "letter.pdf"}, 773, 1000},
        {{"--hres", "100", "--vres", "100", "letter.pdf"}, 100, 100},
        {{"rotated.pdf"}, 1012, 782},
        {{"cropped.pdf"}, 383, 255},
        {{"-b", "media", "cropped.pdf"}, 782, 1012},
        // One side given: the other follows the box actually drawn, turned with the page.
        {{"--hres", "300", "-r", "90", "letter.pdf"}, 300, 232},
        {{"--hres", "300", "-c", "0,0,600,300", "letter.pdf"}, 300, 150},
        {{"--vres", "300", "-b", "media", "-c", "0,0,300,600", "cropped.pdf"}, 150, 300},
    };
    for (const auto& c : cases) {
        boost::filesystem::remove_all(m_dir / "o");
        std::vector<std::string> args = {"-o", "o"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto r = Run(args);
        ASSERT_EQ(r.files.size(), 1u) << r.out;
        EXPECT_EQ(PngSize(r.files[0].substr(m_dir.string().size() + 1)),
                  std::make_pair(c.width, c.height))
            << c.args[0] << " " << (c.args.size() > 1 ? c.args[1] : "");
    }
}

TEST_F(ConvertTest, FileLayoutsOfEachFormat)
{
    // A 36 x 18 point page at 10 dpi is 5 x 2 pixels: the left part red.
    Write("tiny.pdf", MakePdf({PageSpec{"0 0 36 18", "", 0, "1 0 0 rg 0 0 18 18 re f"}}));
    auto run = [&](std::vector<std::string> args) {
        boost::filesystem::remove_all(m_dir / "o");
        args.insert(args.begin(), {"-o", "o", "-d", "10"});
        args.push_back("tiny.pdf");
        const auto r = Run(args);
        EXPECT_EQ(r.code, 0) << r.out;
        EXPECT_EQ(r.files.size(), 1u) << r.out;
        return r.files.empty() ? Bytes() : ReadFileBytes(r.files[0]);
    };
    const Bytes bmp = run({"-f", "bmp"});
    ASSERT_EQ(bmp.size(), 86u);
    EXPECT_EQ(bmp[0], 'B');
    EXPECT_EQ(bmp[1], 'M');
    EXPECT_EQ(bmp[2], 86);
    EXPECT_EQ(bmp[10], 54);
    EXPECT_EQ(bmp[18], 5);
    EXPECT_EQ(bmp[22], 2);
    EXPECT_EQ(bmp[28], 24);
    // Rows of 16 bytes: 15 of pixels, the right one white, and one zero byte of padding.
    EXPECT_EQ(bmp[54 + 14], 255);
    EXPECT_EQ(bmp[54 + 15], 0);
    EXPECT_EQ(bmp[54 + 16 + 15], 0);
    EXPECT_EQ(run({"-f", "raw"}).size(), 30u);
    EXPECT_EQ(run({"-f", "raw", "-g"}).size(), 10u);
    EXPECT_EQ(run({"-f", "raw", "--transparent_page"}).size(), 40u);

    DecodedPNG png;
    ASSERT_TRUE(mvn::test::DecodePNG(run({}), png));
    EXPECT_EQ(png.color_type, 2);
    EXPECT_EQ(png.phys_x, 394u);  // 10 dpi
    ASSERT_TRUE(mvn::test::DecodePNG(run({"-g"}), png));
    EXPECT_EQ(png.color_type, 0);
    ASSERT_TRUE(mvn::test::DecodePNG(run({"-f", "png8", "-g"}), png));
    EXPECT_EQ(png.color_type, 0);
    EXPECT_EQ(png.bit_depth, 8);
    ASSERT_TRUE(mvn::test::DecodePNG(run({"-f", "png8"}), png));
    EXPECT_EQ(png.color_type, 3);
    ASSERT_TRUE(mvn::test::DecodePNG(run({"--mono"}), png));
    EXPECT_EQ(png.bit_depth, 1);
    // Transparent pages: alpha 0 where nothing was drawn.
    ASSERT_TRUE(mvn::test::DecodePNG(run({"--transparent_page"}), png));
    ASSERT_EQ(png.color_type, 6);
    EXPECT_EQ(png.rows[4 * 4 + 3], 0);

    std::vector<DecodedTIFF> cmyk, mono, alpha;
    ASSERT_TRUE(mvn::test::DecodeTIFF(run({"-f", "tif", "-k", "--mono"}), cmyk));
    EXPECT_EQ(cmyk[0].samples, 4);
    EXPECT_EQ(cmyk[0].photometric, 5);  // separated (CMYK)
    ASSERT_TRUE(mvn::test::DecodeTIFF(run({"-f", "tif", "--mono"}), mono));
    EXPECT_EQ(mono[0].bits, 1);
    ASSERT_TRUE(mvn::test::DecodeTIFF(run({"-f", "tif", "--transparent_page"}), alpha));
    EXPECT_EQ(alpha[0].extra_samples, std::vector<int>{1});  // associated alpha

    mvn::test::DecodedJPEG jpeg, jpeg_low;
    ASSERT_TRUE(mvn::test::DecodeJPEG(run({"-f", "jpg", "-q", "150"}), jpeg));
    ASSERT_TRUE(mvn::test::DecodeJPEG(run({"-f", "jpg", "-q", "5"}), jpeg_low));
    EXPECT_EQ(jpeg.luma_dc_quant, 1);       // quality 100
    EXPECT_GT(jpeg_low.luma_dc_quant, 50);  // quality 10
}

TEST_F(ConvertTest, MultipageTiff)
{
    Write("ten.pdf", LetterPages(10));
    const auto r = Run({"-o", "o", "-f", "tif", "-m", "-d", "20", "-a", "3,7,12", "ten.pdf"});
    // Page 12 is missing: reported, and the file holds the two pages that exist.
    EXPECT_EQ(r.code, vistrel::e_status_page);
    EXPECT_EQ(r.files, Paths({"o/ten.tif"}));
    const std::vector<DecodedTIFF> pages = Tiff("o/ten.tif");
    ASSERT_EQ(pages.size(), 2u);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(pages[i].page_name, i == 0 ? "Page 3" : "Page 7");
        EXPECT_EQ(pages[i].page_number, i);
        EXPECT_EQ(pages[i].page_count, 2);
        EXPECT_EQ(pages[i].photometric, 2);
        EXPECT_EQ(pages[i].x_res, 20.0f);
    }
    EXPECT_EQ(List("o"), std::vector<std::string>{"ten.tif"});

    const struct {
        std::vector<std::string> args;
        int photometric, bits;
    } kinds[] = {
        {{"-f", "tif8"}, 3, 8},
        {{"-f", "tif", "-g"}, 1, 8},
        {{"-f", "tif8", "-g"}, 1, 8},  // grey pages, not a palette of a grey buffer
        {{"-f", "tif", "--mono"}, 1, 1},
        {{"-f", "tif", "-k"}, 2, 8},  // the cmyk switch does not reach multi-page files
    };
    for (const auto& k : kinds) {
        boost::filesystem::remove_all(m_dir / "o");
        std::vector<std::string> args = {"-o", "o", "-m", "-d", "10", "-a", "1-2"};
        args.insert(args.end(), k.args.begin(), k.args.end());
        args.push_back("ten.pdf");
        EXPECT_EQ(Run(args).code, 0);
        const auto t = Tiff("o/ten.tif");
        ASSERT_EQ(t.size(), 2u);
        EXPECT_EQ(t[1].photometric, k.photometric) << k.args[1];
        EXPECT_EQ(t[1].bits, k.bits) << k.args[1];
    }
}

// A multi-page TIFF in which a page fails keeps the pages written, and their page tags count the
// pages the file holds, not the pages asked for, whichever page fails, in every kind of page.
// The file is the one those pages make when they are the only ones asked for, byte for byte: it
// does not grow by the count set afterwards (one page asked for alone makes a single image).
TEST_F(ConvertTest, AMultipageTiffCountsThePagesItHolds)
{
    PageSpec flat;  // cannot be drawn at all
    flat.media = "0 0 0 0";
    PageSpec huge;  // past the size bound at 20 dpi
    huge.media = "0 0 1000000 1000000";
    const PageSpec good;
    Write("flat3.pdf", MakePdf({good, good, flat, good}));
    Write("huge3.pdf", MakePdf({good, good, huge, good}));
    Write("good3.pdf", MakePdf({good, good, good, good}));
    const struct {
        const char* file;
        const char* pages;
        std::vector<std::string> held;  // page names
        const char* alone;              // the pages held, of good3.pdf; null: one page
    } cases[] = {
        {"flat3.pdf", "2-4", {"Page 2", "Page 4"}, "2,4"},
        {"huge3.pdf", "2-4", {"Page 2", "Page 4"}, "2,4"},
        {"flat3.pdf", "3-4", {"Page 4"}, nullptr},
        {"flat3.pdf", "1-3", {"Page 1", "Page 2"}, "1-2"},
        {"huge3.pdf", "-", {"Page 1", "Page 2", "Page 4"}, "1,2,4"},
    };
    const std::vector<std::vector<std::string>> kinds = {
        {"-f", "tif"}, {"-f", "tif8"}, {"-f", "tif", "--mono"}, {"-f", "tif", "-g"}};
    for (const auto& c : cases) {
        for (const auto& kind : kinds) {
            SCOPED_TRACE(std::string(c.file) + " -a " + c.pages + " " + kind[1] +
                         (kind.size() > 2 ? " " + kind[2] : ""));
            boost::filesystem::remove_all(m_dir / "o");
            const auto args = [&](const char* pages, const char* file) {
                std::vector<std::string> a = {"-o", "o",  "--verb", "0",  "-m",
                                              "-d", "20", "-a",     pages};
                a.insert(a.end(), kind.begin(), kind.end());
                a.push_back(file);
                return a;
            };
            const auto r = Run(args(c.pages, c.file));
            EXPECT_EQ(r.code, vistrel::e_status_page);
            const std::string tif = std::string("o/") + std::string(c.file).substr(0, 5) + ".tif";
            EXPECT_EQ(r.files, Paths({tif}));
            const std::vector<DecodedTIFF> pages = Tiff(tif);
            ASSERT_EQ(pages.size(), c.held.size());
            for (std::size_t i = 0; i < pages.size(); ++i) {
                EXPECT_EQ(pages[i].page_name, c.held[i]);
                EXPECT_EQ(pages[i].page_number, static_cast<int>(i));
                EXPECT_EQ(pages[i].page_count, static_cast<int>(c.held.size()));
            }
            if (c.alone == nullptr) continue;
            EXPECT_EQ(Run(args(c.alone, "good3.pdf")).code, 0);
            EXPECT_EQ(ReadFileBytes(Path("o/good3.tif")), ReadFileBytes(Path(tif)));
        }
    }
}

// The renderer's reports of single elements are printed with one "Error: " before them, and the
// page is still written.
TEST_F(ConvertTest, ElementErrorsAreReportedOnce)
{
    PageSpec page;
    page.content = "/NoSuchShading sh 1 0 0 rg 0 0 100 50 re f";
    Write("bad-element.pdf", MakePdf({page}));
    const auto r = Run({"--verb", "0", "bad-element.pdf"});
    EXPECT_EQ(r.out, "Error: Missing resource\n");
    EXPECT_EQ(r.files, Paths({"bad-element.png"}));
}

TEST_F(ConvertTest, NoEmptyOrPartialFiles)
{
    Write("in.pdf", LetterPages(2));
    Write("o/in_1.png", "earlier");
    // An unknown format is refused before a file is touched, at every verbosity.
    const auto r = Run({"-o", "o", "-f", "gif", "--verb", "0", "in.pdf"});
    EXPECT_EQ(r.code, vistrel::e_status_option);
    EXPECT_EQ(r.out, "Error: An illegal value was specified for output image format: gif\n");
    // A page too large to render leaves nothing either, and an earlier file stays.
    const auto big = Run({"-o", "o", "-d", "30000", "in.pdf"});
    EXPECT_EQ(big.code, vistrel::e_status_page);
    EXPECT_TRUE(big.files.empty());
    EXPECT_EQ(List("o"), std::vector<std::string>{"in_1.png"});
    EXPECT_EQ(ReadFileBytes(Path("o/in_1.png")), Bytes({'e', 'a', 'r', 'l', 'i', 'e', 'r'}));
    // An output folder that cannot be written: the document is given up with status 3.
    boost::filesystem::create_directories(m_dir / "ro");
    boost::filesystem::permissions(m_dir / "ro",
                                   boost::filesystem::owner_read | boost::filesystem::owner_exe);
    if (access(Path("ro").c_str(), W_OK) != 0) {
        const auto ro = Run({"-o", "ro", "in.pdf"});
        EXPECT_EQ(ro.code, vistrel::e_status_output_file);
        EXPECT_NE(ro.out.find("Error: Failed to create the output file: " + Path("ro/in_1.png") +
                              ": Permission denied\n"),
                  std::string::npos);
        EXPECT_EQ(ro.out.find("in_2"), std::string::npos);
    }
    boost::filesystem::permissions(m_dir / "ro", boost::filesystem::owner_all);
}

TEST_F(ConvertTest, OutputFilesFollowLinksAndWriteIntoFifos)
{
    Write("in.pdf", LetterPages(2));
    // A page file through a link: the file it names gets the image and keeps its permissions,
    // the link stays.
    Write("kept/in.png", "earlier");
    ASSERT_EQ(chmod(Path("kept/in.png").c_str(), 0640), 0);
    boost::filesystem::create_directories(m_dir / "o");
    boost::filesystem::create_symlink("../kept/in.png", m_dir / "o" / "in.png");
    // The multi-page file into a FIFO: written into when complete.
    mvn::test::FifoReader fifo(Path("o/in.tif"));
    ASSERT_TRUE(fifo.Made());
    EXPECT_EQ(Run({"-o", "o", "-d", "10", "-a", "1", "in.pdf"}).code, 0);
    EXPECT_TRUE(boost::filesystem::is_symlink(m_dir / "o" / "in.png"));
    EXPECT_GT(Png("kept/in.png").width, 0u);
    struct stat st {};
    ASSERT_EQ(stat(Path("kept/in.png").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(Run({"-o", "o", "-f", "tif", "-m", "-d", "10", "in.pdf"}).code, 0);
    const std::string tiff = fifo.Take();
    ASSERT_FALSE(tiff.empty());
    std::vector<DecodedTIFF> pages;
    EXPECT_TRUE(mvn::test::DecodeTIFF(Bytes(tiff.begin(), tiff.end()), pages));
    EXPECT_EQ(pages.size(), 2u);
    EXPECT_TRUE(mvn::test::IsFifo(Path("o/in.tif")));
    EXPECT_EQ(List("kept"), std::vector<std::string>{"in.png"});
    EXPECT_EQ(List("o"), (std::vector<std::string>{"in.png", "in.tif"}));
}

TEST_F(ConvertTest, AnUnreadableInlineImageIsReportedAndThePageGoesOn)
{
    // An inline image that cannot be read (its colour space is missing) on a 36 x 18 point page
    // drawn at 10 dpi, then a red square on the left: the image is reported, the square drawn,
    // and the page counts as converted.
    Write("image.pdf",
          MakePdf(
              {PageSpec{"0 0 36 18", "", 0,
                        "BI /W 1 /H 1 /BPC 8 /CS /Nowhere ID (\xff EI 1 0 0 rg 0 0 18 18 re f"}}));
    const auto r = Run({"-o", "o", "-d", "10", "image.pdf"});
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_NE(r.out.find("Error: Missing resource\n"), std::string::npos) << r.out;
    ASSERT_EQ(r.files.size(), 1u) << r.out;
    const DecodedPNG png = Png("o/image.png");
    ASSERT_EQ(png.color_type, 2);
    EXPECT_EQ(Bytes(png.rows.begin(), png.rows.begin() + 3), Bytes({255, 0, 0}));
}

// A page of `curves` filled curves in many colours: thousands are slow enough to be caught while
// the page is written.
PageSpec CurvesPage(int curves)
{
    PageSpec page;
    page.content.clear();
    unsigned seed = 1;
    auto next = [&seed](int range) {
        seed = seed * 1103515245u + 12345u;
        return static_cast<int>((seed >> 8) % static_cast<unsigned>(range));
    };
    for (int i = 0; i < curves; ++i) {
        const int x = next(612), y = next(792);
        page.content += "0." + std::to_string(next(10)) + " 0." + std::to_string(next(10)) +
                        " 0.5 rg " + std::to_string(x) + " " + std::to_string(y) + " m " +
                        std::to_string(x + 50) + " " + std::to_string(y + 80) + " " +
                        std::to_string(x - 60) + " " + std::to_string(y + 30) + " " +
                        std::to_string(x + 20) + " " + std::to_string(y - 40) + " c f\n";
    }
    return page;
}

// The names that begin with a dot (pending files).
std::vector<std::string> Hidden(const std::vector<std::string>& names)
{
    std::vector<std::string> hidden;
    for (const std::string& name : names)
        if (name[0] == '.') hidden.push_back(name);
    return hidden;
}

// The arguments of a vistrel child process, for execv and posix_spawn.
class ChildArgs {
public:
    explicit ChildArgs(std::vector<std::string> args) : m_args(std::move(args))
    {
        m_args.insert(m_args.begin(), MVN_VISTREL);
        for (std::string& a : m_args) m_argv.push_back(a.data());
        m_argv.push_back(nullptr);
    }
    char* const* Get() { return m_argv.data(); }

private:
    std::vector<std::string> m_args;
    std::vector<char*> m_argv;
};

// Starts vistrel with its files set up by `actions`, as a shell starts a command in the
// foreground: the signals that end a conversion (an interrupt, a quit, a termination request,
// a hang-up, a closed pipe, the others from outside) at their default actions whatever this
// process does with them, and no core file when a quit ends it. Its process id, or -1.
pid_t StartVistrel(ChildArgs& args, const posix_spawn_file_actions_t& actions)
{
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int sig : mvn::Platform::kEndingSignals) sigaddset(&defaults, sig);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    const bool started =
        posix_spawn(&pid, MVN_VISTREL, &actions, &attributes, args.Get(), environ) == 0;
    posix_spawnattr_destroy(&attributes);
    if (!started) return -1;
    // Set before any signal is sent to it.
    const rlimit no_core{0, 0};
    prlimit(pid, RLIMIT_CORE, &no_core, nullptr);
    return pid;
}

// Starts vistrel on slow.pdf of the scratch folder with `options`, into its folder "o", made
// afresh at `out`, its output and errors on /dev/null, and waits until a hidden file of it is
// pending there. Its process id; 0 when it ended before that, -1 when it did not start.
pid_t StartWhilePending(const boost::filesystem::path& out, const std::vector<std::string>& options)
{
    boost::filesystem::remove_all(out);
    boost::filesystem::create_directories(out);
    std::vector<std::string> args = {"-o", "o", "--verb", "0"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back("slow.pdf");
    ChildArgs child_args(args);
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
    const pid_t pid = StartVistrel(child_args, quiet);
    posix_spawn_file_actions_destroy(&quiet);
    if (pid <= 0) return -1;
    auto pending = [&] {
        for (const auto& e : boost::filesystem::directory_iterator(out))
            if (e.path().filename().string()[0] == '.') return true;
        return false;
    };
    int status = 0;
    for (int wait = 0; wait < 12000 && !pending(); ++wait) {
        if (waitpid(pid, &status, WNOHANG) == pid) return 0;
        usleep(2000);
    }
    return pid;
}

// An interrupt, a quit, a termination request, a hang-up, a closed pipe, a soft CPU time limit
// or another signal from outside whose default action ends a program, during a conversion, ends
// vistrel by that signal (a shell reports 128 + its number) and leaves no hidden file of a page
// or multi-page TIFF being written.
TEST_F(ConvertTest, ASignalEndsTheRunWithoutLeavingHiddenFiles)
{
    Write("slow.pdf", MakePdf(std::vector<PageSpec>(20, CurvesPage(4000))));
    const struct {
        int signal;
        std::vector<std::string> args;
    } cases[] = {{SIGTERM, {"-f", "tif", "-m"}},
                 {SIGINT, {}},
                 {SIGTERM, {"-f", "jpg"}},
                 {SIGQUIT, {}},
                 {SIGHUP, {}},
                 {SIGHUP, {"-f", "tif", "-m"}},
                 {SIGPIPE, {}},
                 {SIGPIPE, {"-f", "tif", "-m"}},
                 {SIGXCPU, {}},
                 {SIGXCPU, {"-f", "tif", "-m"}},
                 {SIGALRM, {}},
                 {SIGVTALRM, {}},
                 {SIGPROF, {}},
                 {SIGUSR1, {"-f", "tif", "-m"}},
                 {SIGUSR2, {}},
                 {SIGIO, {}},
                 {SIGPWR, {}},
                 {SIGSTKFLT, {}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(strsignal(c.signal));
        auto hidden = [&] { return Hidden(List("o")); };
        // Caught while a file is pending.
        const pid_t pid = StartWhilePending(m_dir / "o", c.args);
        ASSERT_NE(pid, 0) << "the conversion ended before it could be interrupted";
        ASSERT_GT(pid, 0);
        ASSERT_FALSE(hidden().empty());
        int status = 0;
        kill(pid, c.signal);
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << status;
        EXPECT_EQ(hidden(), std::vector<std::string>{});
    }
}

// All that can be read from `fd` up to its end; `fd` is closed.
std::string ReadToEnd(int fd)
{
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    close(fd);
    return text;
}

// What a run printed before a signal ended it is in the file or the pipe that its standard output
// goes to: the inputs taken so far.
TEST_F(ConvertTest, WhatWasPrintedBeforeASignalIsKept)
{
    Write("fast.pdf", LetterPages(1));
    Write("slow.pdf", MakePdf(std::vector<PageSpec>(20, CurvesPage(4000))));
    const struct {
        int signal;
        bool pipe;  // else a file
    } cases[] = {{SIGINT, false}, {SIGTERM, true}, {SIGQUIT, false}, {SIGHUP, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(strsignal(c.signal)) + (c.pipe ? " into a pipe" : " into a file"));
        boost::filesystem::remove_all(m_dir / "o");
        boost::filesystem::create_directories(m_dir / "o");
        ChildArgs args({"-o", "o", "fast.pdf", "slow.pdf"});
        int out[2] = {-1, -1};
        const std::string log = Path("log");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (c.pipe) {
            ASSERT_EQ(pipe(out), 0);
            posix_spawn_file_actions_adddup2(&actions, out[1], 1);
            posix_spawn_file_actions_addclose(&actions, out[0]);
            posix_spawn_file_actions_addclose(&actions, out[1]);
        } else {
            posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                             0644);
        }
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        const pid_t pid = StartVistrel(args, actions);
        posix_spawn_file_actions_destroy(&actions);
        if (c.pipe) close(out[1]);
        ASSERT_GT(pid, 0);
        // Caught while a page of the second input is written.
        int status = 0;
        bool ended = false;
        for (int wait = 0; wait < 12000 && !ended; ++wait) {
            if (Exists("o/fast.png") && !Hidden(List("o")).empty()) break;
            ended = waitpid(pid, &status, WNOHANG) == pid;
            if (!ended) usleep(5000);
        }
        ASSERT_FALSE(ended) << "the conversion ended before it could be interrupted";
        kill(pid, c.signal);
        const std::string printed =
            c.pipe ? ReadToEnd(out[0]) : std::string();  // the pipe ends with the process
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << status;
        const Bytes kept = c.pipe ? Bytes(printed.begin(), printed.end()) : ReadFileBytes(log);
        EXPECT_EQ(std::string(kept.begin(), kept.end()),
                  "Processing... \n" + Path("fast.pdf") + "\n" + Path("slow.pdf") + "\n");
    }
}

// A run whose output nobody reads any longer (its reader, such as head, has ended) is ended by
// the closed pipe (a shell reports 141) at its next write, on standard output or on standard
// error, and leaves no hidden file of the page or multi-page TIFF being written.
TEST_F(ConvertTest, AClosedPipeEndsTheRunWithoutLeavingHiddenFiles)
{
    Write("slow.pdf", MakePdf(std::vector<PageSpec>(20, CurvesPage(4000))));
    // Pages whose drawing reports an element error: an inline image without its colour space.
    const PageSpec erring{"0 0 612 792", "", 0,
                          "BI /W 1 /H 1 /BPC 8 /CS /Nowhere ID (\xff EI 1 0 0 rg 0 0 18 18 re f"};
    Write("erring.pdf", MakePdf(std::vector<PageSpec>(3, erring)));
    const struct {
        const char* what;
        int fd;  // the output that goes into the pipe
        std::vector<std::string> args;
        const char* read_up_to;  // read until this, then stop; null: nothing is read
    } cases[] = {
        {"verbose output, a multi-page TIFF",
         1,
         {"--verb", "2", "-f", "tif", "-m", "slow.pdf"},
         "Rendering page: 1...\n"},
        {"verbose output, PNG pages", 1, {"--verb", "2", "slow.pdf"}, "Rendering page: 1...\n"},
        {"errors, a PNG page", 2, {"erring.pdf"}, nullptr},
        {"errors, a multi-page TIFF", 2, {"-f", "tif", "-m", "erring.pdf"}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        boost::filesystem::remove_all(m_dir / "o");
        boost::filesystem::create_directories(m_dir / "o");
        std::vector<std::string> list = {"-o", "o"};
        list.insert(list.end(), c.args.begin(), c.args.end());
        ChildArgs args(list);
        int ends[2] = {-1, -1};
        ASSERT_EQ(pipe(ends), 0);
        if (c.read_up_to == nullptr) {
            close(ends[0]);
            ends[0] = -1;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, ends[1], c.fd);
        posix_spawn_file_actions_addopen(&actions, 3 - c.fd, "/dev/null", O_WRONLY, 0);
        if (ends[0] >= 0) posix_spawn_file_actions_addclose(&actions, ends[0]);
        posix_spawn_file_actions_addclose(&actions, ends[1]);
        const pid_t pid = StartVistrel(args, actions);
        posix_spawn_file_actions_destroy(&actions);
        close(ends[1]);
        ASSERT_GT(pid, 0);
        if (ends[0] >= 0) {
            std::string read;
            char buffer[256];
            while (read.find(c.read_up_to) == std::string::npos) {
                const ssize_t n = ::read(ends[0], buffer, sizeof buffer);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) break;
                read.append(buffer, static_cast<std::size_t>(n));
            }
            EXPECT_NE(read.find(c.read_up_to), std::string::npos) << read;
            close(ends[0]);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGPIPE) << status;
        EXPECT_EQ(Hidden(List("o")), std::vector<std::string>{});
    }
}

// Runs vistrel with `args` from the scratch folder, the standard streams `closed` closed and the
// others on /dev/null, and waits for it: its status as waitpid gives it, or -1 when it did not
// start.
int RunClosed(const std::vector<std::string>& args, const std::vector<int>& closed)
{
    ChildArgs child_args(args);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (int fd = 0; fd <= 2; ++fd) {
        if (std::find(closed.begin(), closed.end(), fd) != closed.end())
            posix_spawn_file_actions_addclose(&actions, fd);
        else
            posix_spawn_file_actions_addopen(&actions, fd, "/dev/null",
                                             fd == 0 ? O_RDONLY : O_WRONLY, 0);
    }
    const pid_t pid = StartVistrel(child_args, actions);
    posix_spawn_file_actions_destroy(&actions);
    int status = -1;
    if (pid <= 0 || waitpid(pid, &status, 0) != pid) return -1;
    return status;
}

// A run started with standard streams closed (from cron, a daemon, a script: `<&- >&-`,
// `<&- 2>&-`) writes the same images as one with them open, in every format, and succeeds: its
// messages (the pages it renders, the errors of single elements) go nowhere, never into an
// input or an image that took a closed stream's descriptor.
TEST_F(ConvertTest, ClosedStandardStreamsNeverReachTheImages)
{
    PageSpec erring;
    erring.content = "/NoSuchShading sh 1 0 0 rg 0 0 100 50 re f";
    Write("three.pdf", MakePdf({erring, erring, erring}));
    const std::vector<std::vector<std::string>> formats = {
        {"-f", "png"},        {"-f", "png8"},
        {"-f", "jpg"},        {"-f", "tif"},
        {"-f", "tif8"},       {"-f", "bmp"},
        {"-f", "raw"},        {"-f", "tif", "-m"},
        {"-f", "tif8", "-m"}, {"-f", "tif", "-m", "--mono"}};
    for (const auto& format : formats) {
        std::string what;
        for (const std::string& a : format) what += a + " ";
        std::vector<std::string> args = {"--verb", "2", "-d", "20"};
        args.insert(args.end(), format.begin(), format.end());
        args.push_back("three.pdf");
        std::vector<std::string> ref_args = {"-o", "ref"};
        ref_args.insert(ref_args.end(), args.begin(), args.end());
        boost::filesystem::remove_all(m_dir / "ref");
        const int ref_status = RunClosed(ref_args, {});
        ASSERT_TRUE(WIFEXITED(ref_status) && WEXITSTATUS(ref_status) == 0) << what;
        const std::vector<std::string> names = List("ref");
        ASSERT_FALSE(names.empty());
        std::vector<std::vector<int>> closed_sets = {{0, 1}, {0, 2}};
        if (format.size() == 3 || format[1] == "png") closed_sets.push_back({0, 1, 2});
        for (const std::vector<int>& closed : closed_sets) {
            std::string streams;
            for (int fd : closed) streams.append(" ").append(std::to_string(fd));
            SCOPED_TRACE(what + "closed:" + streams);
            boost::filesystem::remove_all(m_dir / "o");
            std::vector<std::string> run_args = {"-o", "o"};
            run_args.insert(run_args.end(), args.begin(), args.end());
            const int status = RunClosed(run_args, closed);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
            ASSERT_EQ(List("o"), names);
            for (const std::string& name : names) {
                EXPECT_TRUE(ReadFileBytes(Path("o/" + name)) == ReadFileBytes(Path("ref/" + name)))
                    << name;
            }
        }
    }
}

// The signal that ends a run sent again at once, as timeout sends it to the process and then to
// its process group, or sent over and over, or with other ending signals among it: the run ends
// by a signal that was sent, and no hidden file of a page or a multi-page TIFF is left, in any
// format (PNG pages are written by several threads).
TEST_F(ConvertTest, ASignalSentAgainLeavesNoHiddenFile)
{
    Write("slow.pdf", MakePdf(std::vector<PageSpec>(20, CurvesPage(4000))));
    const struct {
        std::vector<std::string> args;
        std::vector<int> signals;  // sent in turn
        bool storm;                // over and over until the run has ended; else twice
    } cases[] = {
        {{"-f", "bmp"}, {SIGTERM}, false},
        {{"-f", "tif", "-m"}, {SIGTERM}, false},
        {{"-f", "bmp"}, {SIGTERM}, true},
        {{"-f", "tif", "-m"}, {SIGTERM}, true},
        {{"-f", "png"}, {SIGINT}, true},
        {{"-f", "jpg"}, {SIGTERM, SIGINT, SIGHUP}, true},
        {{"-f", "tif8", "-m"}, {SIGINT, SIGTERM}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[1] + (c.args.size() > 2 ? " -m" : "") +
                     (c.storm ? ", over and over" : ", twice") + ", first " +
                     strsignal(c.signals[0]));
        std::vector<std::string> options = {"-d", "150"};
        options.insert(options.end(), c.args.begin(), c.args.end());
        auto hidden = [&] { return Hidden(List("o")); };
        const pid_t pid = StartWhilePending(m_dir / "o", options);
        ASSERT_NE(pid, 0) << "the conversion ended before it could be interrupted";
        ASSERT_GT(pid, 0);
        int status = 0;
        bool ended = false;
        for (int sent = 0; !ended && (c.storm ? sent < 2000000 : sent < 2); ++sent) {
            kill(pid, c.signals[static_cast<std::size_t>(sent) % c.signals.size()]);
            if (sent % 16 == 15) ended = waitpid(pid, &status, WNOHANG) == pid;
        }
        if (!ended) {
            ASSERT_EQ(waitpid(pid, &status, 0), pid);
        }
        ASSERT_TRUE(WIFSIGNALED(status)) << status;
        EXPECT_NE(std::find(c.signals.begin(), c.signals.end(), WTERMSIG(status)), c.signals.end())
            << WTERMSIG(status);
        EXPECT_EQ(hidden(), std::vector<std::string>{});
    }
}

// A file that an option names for the converter to read (a default profile, a configuration, a
// font file the configuration names) is a regular file or is refused at once as one that cannot
// be read, with its message, and the run goes on with the defaults: a device that never ends is
// not read, a FIFO not waited on.
TEST_F(ConvertTest, FilesOfOptionsAreRegularFilesOrRefusedAtOnce)
{
    Write("in.pdf", LetterPages(1));
    ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0600), 0);
    ASSERT_EQ(symlink("/dev/zero", Path("zero-link").c_str()), 0);
    Write("fifo-font.xml", "<config><fonts><subst name=\"Arial\" file=\"" + Path("fifo") +
                               "\"/><subst collection=\"japan1\" file=\"" + Path("fifo") +
                               "\"/></fonts></config>");
    const std::string rgb = "\nFailed to set RGB profile. Default device RGB profile is not set.\n";
    const std::string cmyk =
        "\nFailed to set CMYK profile. Default device CMYK profile is not set.\n";
    const std::string config = "\nFailed to load Quintrel xml configuration file.\n";
    const struct {
        std::vector<std::string> options;
        std::string message;  // empty: none
    } cases[] = {
        {{"--icc_rgb", "/dev/zero"}, rgb},
        {{"--icc_cmyk", "/dev/zero"}, cmyk},
        {{"--icc_rgb", "/dev/urandom"}, rgb},
        {{"--icc_cmyk", "/dev/urandom"}, cmyk},
        {{"--icc_rgb", "zero-link"}, rgb},
        {{"--icc_rgb", "fifo"}, rgb},
        {{"--icc_cmyk", "fifo"}, cmyk},
        {{"--config", "fifo"}, config},
        {{"--config", "/dev/zero"}, config},
        {{"--config", "/dev/urandom"}, config},
        {{"--config", "fifo-font.xml"}, ""},
        {{"--icc_rgb", "fifo", "--icc_cmyk", "/dev/zero", "--config", "fifo"}, rgb + cmyk + config},
    };
    for (const auto& c : cases) {
        std::string what;
        for (const std::string& o : c.options) what += o + " ";
        SCOPED_TRACE(what);
        boost::filesystem::remove_all(m_dir / "o");
        std::vector<std::string> list = {"-o", "o"};
        list.insert(list.end(), c.options.begin(), c.options.end());
        list.push_back("in.pdf");
        ChildArgs args(list);
        int out[2] = {-1, -1};
        ASSERT_EQ(pipe(out), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        posix_spawn_file_actions_addclose(&actions, out[1]);
        const pid_t pid = StartVistrel(args, actions);
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        ASSERT_GT(pid, 0);
        // Refused at once: a run that reads or waits is stopped after a while.
        int status = 0;
        bool ended = false;
        for (int wait = 0; wait < 2000 && !ended; ++wait) {
            ended = waitpid(pid, &status, WNOHANG) == pid;
            if (!ended) usleep(10000);
        }
        if (!ended) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
        }
        const std::string printed = ReadToEnd(out[0]);
        EXPECT_TRUE(ended) << "still reading or waiting after 20 s";
        if (!ended) continue;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        EXPECT_EQ(printed, c.message + "Processing... \n" + Path("in.pdf") + "\n");
        EXPECT_EQ(List("o"), std::vector<std::string>{"in.png"});
    }
}

// A colour profile that cannot stand for its kind of device colour (one of another colour space,
// one cut short) is refused as one that cannot be used: the option's message, and the run draws
// with the built-in defaults. A whole profile of its kind is taken without a word and draws.
TEST_F(ConvertTest, ProfilesThatCannotServeAsTheDefaultAreRefused)
{
    const std::string folder = "/usr/share/color/icc/ghostscript/";
    if (!boost::filesystem::exists(folder + "ps_cmyk.icc"))
        GTEST_SKIP() << "the profiles of libgs-common (installed by scripts/setup) are missing";
    // DeviceCMYK cyan, yellow and DeviceGray 0.5 side by side.
    Write("colour.pdf", MakePdf({PageSpec{"0 0 300 100", "", 0,
                                          "1 0 0 0 k 0 0 100 100 re f 0 0 1 0 k 100 0 100 100 re "
                                          "f 0.5 g 200 0 100 100 re f"}}));
    const Bytes ps_cmyk = ReadFileBytes(folder + "ps_cmyk.icc");
    const Bytes a98 = ReadFileBytes(folder + "a98.icc");
    ASSERT_FALSE(ps_cmyk.empty() || a98.empty());
    Write("half.icc", std::string(ps_cmyk.begin(), ps_cmyk.begin() + ps_cmyk.size() / 2));
    Write("short.icc", std::string(a98.begin(), a98.end() - 40));
    // The header's size made that of the file cut: the tags past it are still missing.
    std::string sized(a98.begin(), a98.end() - 40);
    sized[3] = static_cast<char>(sized.size());
    sized[2] = static_cast<char>(sized.size() >> 8);
    Write("sized.icc", sized);
    Write("stub.icc", std::string(a98.begin(), a98.begin() + 100));
    Write("empty.icc", "");

    // The three colours and what the run printed.
    const auto run = [&](const std::vector<std::string>& options, std::string& printed) {
        std::vector<std::string> args = {"-o", "o", "-d", "72"};
        args.insert(args.end(), options.begin(), options.end());
        args.push_back("colour.pdf");
        const auto r = Run(args);
        // Each run starts from the built-in defaults.
        mvn::Quintrel::SetColorManagement(0);
        EXPECT_EQ(r.code, 0);
        printed = r.out;
        std::vector<int> colours;
        const DecodedPNG png = Png("o/colour.png");
        if (png.color_type != 2 || png.width != 300 || png.height != 100) {
            ADD_FAILURE() << "not a 300 x 100 RGB page";
            return colours;
        }
        for (const std::size_t x : {50, 150, 250})
            for (std::size_t i = 0; i < 3; ++i)
                colours.push_back(png.rows[50 * png.rowbytes + 3 * x + i]);
        return colours;
    };
    std::string printed;
    const std::vector<int> defaults = run({}, printed);
    const std::string processing = "Processing... \n" + Path("colour.pdf") + "\n";
    ASSERT_EQ(printed, processing);

    const std::string rgb = "\nFailed to set RGB profile. Default device RGB profile is not set.\n";
    const std::string cmyk =
        "\nFailed to set CMYK profile. Default device CMYK profile is not set.\n";
    const struct {
        std::vector<std::string> options;
        std::string message;
    } refused[] = {
        {{"--icc_rgb", folder + "sgray.icc"}, rgb},
        {{"--icc_rgb", folder + "default_cmyk.icc"}, rgb},
        {{"--icc_cmyk", folder + "srgb.icc"}, cmyk},
        {{"--icc_cmyk", folder + "sgray.icc"}, cmyk},
        {{"--icc_cmyk", folder + "lab.icc"}, cmyk},
        {{"--icc_cmyk", "half.icc"}, cmyk},
        {{"--icc_rgb", "short.icc"}, rgb},
        {{"--icc_rgb", "sized.icc"}, rgb},
        {{"--icc_rgb", "stub.icc"}, rgb},
        {{"--icc_cmyk", "empty.icc"}, cmyk},
        {{"--icc_rgb", folder + "ps_cmyk.icc", "--icc_cmyk", folder + "a98.icc"}, rgb + cmyk},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.options[1]);
        EXPECT_EQ(run(c.options, printed), defaults);
        EXPECT_EQ(printed, c.message + processing);
    }

    // Whole profiles of their kind are taken; the CMYK one draws cyan of its own.
    EXPECT_NE(run({"--icc_cmyk", folder + "ps_cmyk.icc"}, printed), defaults);
    EXPECT_EQ(printed, processing);
    run({"--icc_rgb", folder + "a98.icc", "--icc_cmyk", folder + "default_cmyk.icc"}, printed);
    EXPECT_EQ(printed, processing);
}

// A file that cannot be written to its end, as on a full disk (here the process's file size
// limit refuses the write, with "File too large"), is named with the system's reason whichever
// writer met the failure, and fails the run with status 3; the document is given up (one
// message, not one per page), nothing is left of the file, and the next input is converted. The
// limit's signal does not end the run, whether the process ignores it or not (ulimit -f leaves
// it at its default action).
TEST_F(ConvertTest, AFailedWriteNamesTheFileAndTheReason)
{
    // Pages of curves in many colours, written in more than 4 kB in every format at 72 dpi, and a
    // page of one point, in less than 400 bytes.
    Write("two.pdf", MakePdf(std::vector<PageSpec>(2, CurvesPage(200))));
    Write("tiny.pdf", MakePdf({PageSpec{"0 0 1 1", "", 0, "1 0 0 rg 0 0 1 1 re f"}}));
    const struct {
        std::vector<std::string> args;
        const char* file;
        const char* next;
    } cases[] = {
        {{"-f", "png"}, "two_1.png", "tiny.png"},
        {{"-f", "png8"}, "two_1.png", "tiny.png"},
        {{"-f", "png", "--mono"}, "two_1.png", "tiny.png"},
        {{"-f", "jpg"}, "two_1.jpg", "tiny.jpg"},
        {{"-f", "tif"}, "two_1.tif", "tiny.tif"},
        {{"-f", "tif8"}, "two_1.tif", "tiny.tif"},
        {{"-f", "tif", "--mono"}, "two_1.tif", "tiny.tif"},
        {{"-f", "tif", "-k"}, "two_1.tif", "tiny.tif"},
        {{"-f", "bmp"}, "two_1.bmp", "tiny.bmp"},
        {{"-f", "raw"}, "two_1.raw", "tiny.raw"},
        {{"-f", "tif", "-m"}, "two.tif", "tiny.tif"},
        {{"-f", "tif8", "-m"}, "two.tif", "tiny.tif"},
        {{"-f", "tif", "-m", "--mono"}, "two.tif", "tiny.tif"},
    };
    for (const bool ignored : {false, true}) {
        for (const auto& c : cases) {
            std::string what = ignored ? "signal ignored: " : "";
            for (const std::string& a : c.args) what += a + " ";
            SCOPED_TRACE(what);
            boost::filesystem::remove_all(m_dir / "o");
            boost::filesystem::create_directories(m_dir / "o");
            std::vector<std::string> list = {"-o", "o", "--verb", "0", "-d", "72"};
            list.insert(list.end(), c.args.begin(), c.args.end());
            list.insert(list.end(), {"two.pdf", "tiny.pdf"});
            ChildArgs args(list);
            int err[2] = {-1, -1};
            ASSERT_EQ(pipe(err), 0);
            const pid_t pid = fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                signal(SIGXFSZ, ignored ? SIG_IGN : SIG_DFL);
                const rlimit limit{2048, 2048};
                setrlimit(RLIMIT_FSIZE, &limit);
                const rlimit no_core{0, 0};
                setrlimit(RLIMIT_CORE, &no_core);
                dup2(err[1], 2);
                close(err[0]);
                close(err[1]);
                const int null = open("/dev/null", O_WRONLY);
                dup2(null, 1);
                execv(MVN_VISTREL, args.Get());
                _exit(127);
            }
            close(err[1]);
            const std::string errors = ReadToEnd(err[0]);
            int status = 0;
            ASSERT_EQ(waitpid(pid, &status, 0), pid);
            ASSERT_TRUE(WIFEXITED(status)) << status;
            EXPECT_EQ(WEXITSTATUS(status), vistrel::e_status_output_file);
            EXPECT_EQ(errors, "Error: Failed to write the output file: " +
                                  Path(std::string("o/") + c.file) + ": File too large\n");
            EXPECT_EQ(List("o"), std::vector<std::string>{c.next});
        }
    }
}

// The converter starts without the text shaping library and the libraries behind it (GLib,
// Graphite, a second FreeType): it is loaded when an appearance's text is first shaped; nor
// with the libraries of the bidirectional order and of line breaking, loaded when such text is
// first laid out.
TEST(ConverterStart, DoesNotLoadTheShapingLibrary)
{
    // The dynamic loader lists the shared objects a program starts with, and runs nothing.
    FILE* pipe = popen("LD_TRACE_LOADED_OBJECTS=1 '" MVN_VISTREL "'", "r");
    ASSERT_NE(pipe, nullptr);
    std::string listed;
    char buffer[4096];
    for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) listed.append(buffer, n);
    ASSERT_EQ(pclose(pipe), 0);
    ASSERT_NE(listed.find("libc.so"), std::string::npos) << listed;
    EXPECT_EQ(listed.find("libharfbuzz"), std::string::npos) << listed;
    EXPECT_EQ(listed.find("libglib"), std::string::npos) << listed;
    EXPECT_EQ(listed.find("libgraphite2"), std::string::npos) << listed;
    // ICU may come with a library a build links as a shared object (a shared Boost.Regex uses
    // it): the program itself names it among none of the libraries it needs.
    FILE* dynamic = popen("readelf -d '" MVN_VISTREL "'", "r");
    ASSERT_NE(dynamic, nullptr);
    std::string needed;
    for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, dynamic)) > 0;)
        needed.append(buffer, n);
    ASSERT_EQ(pclose(dynamic), 0);
    ASSERT_NE(needed.find("libc.so"), std::string::npos) << needed;
    EXPECT_EQ(needed.find("libicu"), std::string::npos) << needed;
}

// A document encrypted with the user password "view" (made with qpdf).
class PasswordTest : public ConvertTest {
protected:
    void SetUp() override
    {
        ConvertTest::SetUp();
        Write("plain.pdf", LetterPages(1));
        const std::string command = "qpdf --encrypt view master 128 --use-aes=y -- " +
                                    Path("plain.pdf") + " " + Path("locked.pdf") +
                                    " >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0) GTEST_SKIP() << "qpdf is not available";
        Write("other.pdf", LetterPages(1));
    }
};

TEST_F(PasswordTest, NoPromptGivesUpTheDocumentOnly)
{
    const auto r = Run({"--noprompt", "--verb", "0", "locked.pdf", "other.pdf"});
    EXPECT_EQ(r.code, vistrel::e_status_password);
    EXPECT_EQ(r.out, "Error: A valid password is required to open: " + Path("locked.pdf") + "\n");
    EXPECT_EQ(r.files, Paths({"other.png"}));
    const auto given = Run({"--noprompt", "-p", "view", "locked.pdf"});
    EXPECT_EQ(given.code, 0);
    EXPECT_EQ(given.files, Paths({"locked.png"}));
}

// AES-256 (revisions 5 and 6) cannot be opened: said at once, without asking for a password
// that would not help, also when the user password is empty.
TEST_F(PasswordTest, Aes256IsReportedAsNotSupported)
{
    const struct {
        const char* qpdf_options;
        const char* revision;
    } cases[] = {{"--force-R5", "5"}, {"", "6"}};
    for (const auto& c : cases) {
        const std::string name = std::string("aes256-r") + c.revision + ".pdf";
        const std::string command = std::string("qpdf --encrypt \"\" owner 256 ") + c.qpdf_options +
                                    " -- " + Path("plain.pdf") + " " + Path(name) +
                                    " >/dev/null 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        for (const std::vector<std::string>& options :
             {std::vector<std::string>{}, {"--noprompt"}, {"-p", "owner"}}) {
            std::vector<std::string> args = options;
            args.insert(args.end(), {"--verb", "0", name, "other.pdf"});
            const auto r = Run(args);
            EXPECT_EQ(r.code, vistrel::e_status_password) << name;
            EXPECT_EQ(r.out, "Error: The file's encryption (security handler revision " +
                                 std::string(c.revision) + ") is not supported: " + Path(name) +
                                 "\n")
                << name;
            EXPECT_EQ(r.files, Paths({"other.png"})) << name;
        }
    }
}

TEST_F(PasswordTest, PromptThreeTimes)
{
    const std::string prompt = "Wrong password.\nPlease enter the correct password: ";
    m_input = {"a", "b", "c", "view"};
    auto r = Run({"--verb", "0", "locked.pdf"});
    EXPECT_EQ(r.code, vistrel::e_status_password);
    EXPECT_EQ(r.out, prompt + prompt + prompt +
                         "Error: Wrong password. Failed to open: " + Path("locked.pdf") + "\n");
    // The end of the input counts as an answer.
    m_input.clear();
    r = Run({"--verb", "0", "locked.pdf"});
    EXPECT_EQ(r.out, prompt + prompt + prompt +
                         "Error: Wrong password. Failed to open: " + Path("locked.pdf") + "\n");
    // A right answer opens it, and is tried first on the next document.
    boost::filesystem::copy_file(m_dir / "locked.pdf", m_dir / "locked-copy.pdf");
    m_input = {"wrong", "view"};
    r = Run({"--verb", "0", "locked.pdf", "locked-copy.pdf"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, prompt + prompt);
    EXPECT_EQ(r.files.size(), 2u);
}

// The terminal's settings are as they were after every way out of the password prompt, which
// reads with echo off: an interrupt or a quit typed (ending vistrel by that signal, so a shell
// reports 130 or 131), a termination request, a hang-up, a closed pipe, an alarm, a CPU time
// limit, and the end of the input typed at each of the three attempts.
TEST_F(PasswordTest, EveryWayOutOfThePromptRestoresTheTerminal)
{
    const struct {
        const char* way;
        const char* typed;   // null: the signal is sent
        int signal;          // how vistrel ends; 0: with status 5
        bool again = false;  // the signal sent over and over until vistrel has ended
    } ways[] = {
        {"Ctrl-C", "\x03", SIGINT},
        {"Ctrl-\\", "\x1c", SIGQUIT},
        {"SIGTERM", nullptr, SIGTERM},
        {"SIGHUP", nullptr, SIGHUP},
        {"SIGPIPE", nullptr, SIGPIPE},
        {"SIGALRM", nullptr, SIGALRM},
        {"SIGXCPU", nullptr, SIGXCPU},
        {"Ctrl-D", "\x04\x04\x04", 0},
        {"SIGTERM again and again", nullptr, SIGTERM, true},
        {"SIGINT again and again", nullptr, SIGINT, true},
    };
    const std::string prompt = "Please enter the correct password: ";
    for (const auto& w : ways) {
        SCOPED_TRACE(w.way);
        int master = -1, terminal = -1;
        ASSERT_EQ(openpty(&master, &terminal, nullptr, nullptr, nullptr), 0);
        termios before{};
        ASSERT_EQ(tcgetattr(terminal, &before), 0);
        ASSERT_TRUE(before.c_lflag & ECHO);
        ChildArgs args({"-o", "o", "locked.pdf"});
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // vistrel on the terminal, as from a shell: its controlling terminal, its process
            // group in the foreground (typed Ctrl-C reaches it); no core file for the quit.
            setsid();
            signal(SIGPIPE, SIG_DFL);
            ioctl(terminal, TIOCSCTTY, 0);
            dup2(terminal, 0);
            dup2(terminal, 1);
            dup2(terminal, 2);
            close(master);
            close(terminal);
            const rlimit no_core{0, 0};
            setrlimit(RLIMIT_CORE, &no_core);
            execv(MVN_VISTREL, args.Get());
            _exit(127);
        }
        // The prompt is up and the echo off.
        std::string shown;
        termios during{};
        for (int wait = 0; wait < 6000; ++wait) {
            pollfd p{master, POLLIN, 0};
            if (poll(&p, 1, 10) > 0) {
                char buffer[256];
                const ssize_t n = read(master, buffer, sizeof buffer);
                if (n > 0) shown.append(buffer, static_cast<std::size_t>(n));
            }
            if (shown.find(prompt) != std::string::npos && tcgetattr(terminal, &during) == 0 &&
                !(during.c_lflag & ECHO))
                break;
        }
        ASSERT_NE(shown.find(prompt), std::string::npos) << shown;
        EXPECT_FALSE(during.c_lflag & ECHO);
        if (w.typed != nullptr) {
            // One end of the input at each attempt: each is read on its own.
            for (const char* c = w.typed; *c; ++c) {
                ASSERT_EQ(write(master, c, 1), 1);
                usleep(200000);
            }
        } else {
            kill(pid, w.signal);
        }
        int status = 0;
        bool ended = false;
        for (int sent = 0; w.again && !ended && sent < 2000000; ++sent) {
            kill(pid, w.signal);
            if (sent % 16 == 15) ended = waitpid(pid, &status, WNOHANG) == pid;
        }
        if (!ended) {
            ASSERT_EQ(waitpid(pid, &status, 0), pid);
        }
        if (w.signal != 0) {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == w.signal) << status;
        } else {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == vistrel::e_status_password)
                << status;
        }
        termios after{};
        ASSERT_EQ(tcgetattr(terminal, &after), 0);
        EXPECT_TRUE(after.c_lflag & ECHO);
        EXPECT_EQ(after.c_lflag, before.c_lflag);
        close(master);
        close(terminal);
    }
}

// A job-control shell in miniature on a pseudo-terminal, with vistrel as its one job: the shell
// leads the terminal's session and starts vistrel in a process group of its own, in the
// terminal's foreground or in the background. It reports each stop of the job, taking the
// terminal back then, its continues, and its end; told to, it brings the job to the foreground
// and continues it ("fg"), or continues it where it is ("bg"). What it does with the terminal's
// settings is that of one shell or another.
class JobShell {
public:
    enum Settings {
        e_leaves,  // leaves them as the job left them
        // Has its line editor's settings while it waits for a command (no echo, no lines, no
        // carriage return read as a line feed) and its own back before it continues the job
        e_own,
        e_own_and_job  // as e_own, and puts the job's from its stop back at "fg"
    };
    struct Report {
        int stop = 0;            // the signal that stopped the job
        bool continued = false;  // the job has been continued
        int status = 0;          // neither: the wait status of its end
    };

    JobShell(ChildArgs& args, bool foreground, Settings settings)
    {
        int reports[2] = {-1, -1}, commands[2] = {-1, -1};
        if (openpty(&m_master, &m_terminal, nullptr, nullptr, nullptr) != 0 ||
            tcgetattr(m_terminal, &before) != 0 || pipe(reports) != 0 || pipe(commands) != 0)
            return;
        m_shell = fork();
        if (m_shell == 0) {
            close(m_master);
            close(reports[0]);
            close(commands[1]);
            Run(args, foreground, settings, reports[1], commands[0]);
        }
        close(reports[1]);
        close(commands[0]);
        m_reports = reports[0];
        m_commands = commands[1];
        if (read(m_reports, &m_job, sizeof m_job) != sizeof m_job) m_job = -1;
    }
    ~JobShell()
    {
        if (m_job > 0) kill(m_job, SIGKILL);
        if (m_shell > 0) {
            kill(m_shell, SIGKILL);
            waitpid(m_shell, nullptr, 0);
        }
        for (int fd : {m_master, m_terminal, m_reports, m_commands})
            if (fd >= 0) close(fd);
    }
    JobShell(const JobShell&) = delete;
    JobShell& operator=(const JobShell&) = delete;

    pid_t Job() const { return m_job; }
    int Terminal() const { return m_terminal; }
    // Types on the terminal.
    void Type(const std::string& keys)
    {
        ASSERT_EQ(write(m_master, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    }
    void Tell(char command) { ASSERT_EQ(write(m_commands, &command, 1), 1); }
    // The next report, what the terminal shows meanwhile added to `shown`; false when none has
    // come in a minute.
    bool Next(Report& report)
    {
        for (int wait = 0; wait < 6000; ++wait) {
            Show(10);
            pollfd p{m_reports, POLLIN, 0};
            if (poll(&p, 1, 0) > 0) return read(m_reports, &report, sizeof report) == sizeof report;
        }
        return false;
    }
    // Waits until the terminal's echo is `on`, for up to ten seconds; true when it is.
    bool EchoBecomes(bool on)
    {
        for (int wait = 0; wait < 1000; ++wait) {
            termios now{};
            if (tcgetattr(m_terminal, &now) == 0 && static_cast<bool>(now.c_lflag & ECHO) == on)
                return true;
            Show(10);
        }
        return false;
    }
    // Adds what the terminal shows in the next `ms` milliseconds to `shown`.
    void Show(int ms)
    {
        pollfd p{m_master, POLLIN, 0};
        if (poll(&p, 1, ms) <= 0) return;
        char buffer[256];
        const ssize_t n = read(m_master, buffer, sizeof buffer);
        if (n > 0) shown.append(buffer, static_cast<std::size_t>(n));
    }

    // The settings of the shell's line editor (e_own): no echo, no lines, no carriage return
    // read as a line feed.
    termios Editor() const
    {
        termios editor = before;
        editor.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON);
        editor.c_iflag &= ~static_cast<tcflag_t>(ICRNL);
        return editor;
    }

    std::string shown;
    termios before{};  // the terminal's settings before the job started

private:
    [[noreturn]] void Run(ChildArgs& args, bool foreground, Settings settings, int reports,
                          int commands)
    {
        setsid();
        ioctl(m_terminal, TIOCSCTTY, 0);
        // The shell takes the terminal back from the background.
        signal(SIGTTOU, SIG_IGN);
        int go[2];
        if (pipe(go) != 0) _exit(127);
        const pid_t job = fork();
        if (job == 0) {
            setpgid(0, 0);
            char c = 0;
            if (read(go[0], &c, 1) != 1) _exit(127);
            for (int sig : mvn::Platform::kEndingSignals) signal(sig, SIG_DFL);
            for (int sig : {SIGTSTP, SIGTTIN, SIGTTOU, SIGCONT}) signal(sig, SIG_DFL);
            for (int fd : {0, 1, 2}) dup2(m_terminal, fd);
            for (int fd : {m_terminal, reports, commands, go[0], go[1]}) close(fd);
            const rlimit no_core{0, 0};
            setrlimit(RLIMIT_CORE, &no_core);
            execv(MVN_VISTREL, args.Get());
            _exit(127);
        }
        setpgid(job, job);
        const termios editor = Editor();
        termios job_settings = before;
        if (foreground) tcsetpgrp(m_terminal, job);
        if (!foreground && settings != e_leaves) tcsetattr(m_terminal, TCSADRAIN, &editor);
        if (write(go[1], "g", 1) != 1 || write(reports, &job, sizeof job) != sizeof job) _exit(127);
        for (;;) {
            Report report;
            while (waitpid(job, &report.status, WUNTRACED | WCONTINUED) < 0 && errno == EINTR) {
            }
            report.continued = WIFCONTINUED(report.status);
            if (WIFSTOPPED(report.status)) {
                report.stop = WSTOPSIG(report.status);
                tcsetpgrp(m_terminal, getpgrp());
                tcgetattr(m_terminal, &job_settings);
                if (settings != e_leaves) tcsetattr(m_terminal, TCSADRAIN, &editor);
            }
            if (write(reports, &report, sizeof report) != sizeof report) _exit(0);
            if (report.continued) continue;
            if (report.stop == 0) _exit(0);
            char command = 0;
            if (read(commands, &command, 1) != 1) _exit(0);
            if (command == 'f') {
                if (settings != e_leaves)
                    tcsetattr(m_terminal, TCSADRAIN,
                              settings == e_own_and_job ? &job_settings : &before);
                tcsetpgrp(m_terminal, job);
            }
            kill(-job, SIGCONT);
        }
    }

    int m_master = -1;
    int m_terminal = -1;
    int m_reports = -1;
    int m_commands = -1;
    pid_t m_shell = -1;
    pid_t m_job = -1;
};

// A stop at the password prompt (Ctrl-Z, kill -TSTP, or a read from the background) puts the
// terminal's settings back while vistrel is stopped, and the prompt brought back to the
// foreground ("fg") waits with the echo off again: the password typed then is not shown, and
// the terminal is as it was once the document has opened or an interrupt has ended vistrel.
// The same after a stop that cannot be caught (kill -STOP), whatever the shell did with the
// settings meanwhile, and when the prompt started in the background, where it never takes the
// shell's line editor's settings for those to put back.
TEST_F(PasswordTest, EchoStaysOffAcrossAStopAndAContinue)
{
    const struct {
        const char* way;
        const char* steps;  // z: Ctrl-Z typed, t: SIGTSTP sent, s: SIGSTOP sent, f: fg, b: bg,
                            // c: Ctrl-C typed, T: SIGTERM sent and fg, p: the password typed
        bool foreground = true;
        JobShell::Settings settings = JobShell::e_leaves;
    } ways[] = {
        {"Ctrl-Z, fg", "zfp"},
        {"Ctrl-Z, fg, Ctrl-Z, fg", "zfzfp"},
        {"kill -TSTP, fg, kill -TSTP, fg", "tftfp"},
        {"Ctrl-Z, fg, Ctrl-C", "zfc"},
        {"Ctrl-Z, kill -TERM, fg", "zT"},
        {"Ctrl-Z, bg (a read in the background stops it), fg", "zbfp"},
        {"Ctrl-Z, fg, under a shell that puts its settings back", "zfp", true, JobShell::e_own},
        {"kill -STOP, fg, under a shell that puts its settings back", "sfp", true, JobShell::e_own},
        {"kill -STOP, fg, under a shell that puts the job's settings back", "sfp", true,
         JobShell::e_own_and_job},
        {"kill -STOP, fg, under a shell that leaves them", "sfp"},
        {"started in the background, fg", "fp", false},
        {"started in the background, fg, under a shell with a line editor", "fp", false,
         JobShell::e_own},
    };
    const std::string prompt = "Please enter the correct password: ";
    for (const auto& w : ways) {
        SCOPED_TRACE(w.way);
        boost::filesystem::remove_all(m_dir / "o");
        ChildArgs args({"--verb", "0", "-o", "o", "locked.pdf"});
        JobShell shell(args, w.foreground, w.settings);
        ASSERT_GT(shell.Job(), 0);
        const termios before = shell.before;
        ASSERT_TRUE(before.c_lflag & ECHO);
        JobShell::Report report;
        if (w.foreground) {
            // The prompt is up and the echo off.
            for (int wait = 0; wait < 6000 && shell.shown.find(prompt) == std::string::npos; ++wait)
                shell.Show(10);
            ASSERT_NE(shell.shown.find(prompt), std::string::npos) << shell.shown;
            EXPECT_TRUE(shell.EchoBecomes(false));
        } else {
            // Stopped before it could read, the terminal untouched.
            ASSERT_TRUE(shell.Next(report));
            ASSERT_NE(report.stop, 0) << report.status;
            termios now{};
            ASSERT_EQ(tcgetattr(shell.Terminal(), &now), 0);
            if (w.settings == JobShell::e_leaves) {
                EXPECT_EQ(now.c_lflag, before.c_lflag);
            }
        }
        for (const char* step = w.steps; *step; ++step) {
            SCOPED_TRACE(std::string("step ") + *step);
            switch (*step) {
            case 'z':
            case 't':
            case 's':
            case 'b': {
                if (*step == 'z') shell.Type("\x1a");
                if (*step == 't') kill(shell.Job(), SIGTSTP);
                if (*step == 's') kill(shell.Job(), SIGSTOP);
                if (*step == 'b') {
                    shell.Tell('b');
                    ASSERT_TRUE(shell.Next(report));
                    ASSERT_TRUE(report.continued);
                }
                ASSERT_TRUE(shell.Next(report));
                const int expected = *step == 's' ? SIGSTOP : *step == 'b' ? SIGTTIN : SIGTSTP;
                ASSERT_EQ(report.stop, expected) << report.status;
                if (*step == 's' || w.settings != JobShell::e_leaves) break;
                // Stopped: the settings as they were before the prompt.
                termios now{};
                ASSERT_EQ(tcgetattr(shell.Terminal(), &now), 0);
                EXPECT_EQ(now.c_lflag, before.c_lflag);
                break;
            }
            case 'f':
                shell.Tell('f');
                ASSERT_TRUE(shell.Next(report));
                ASSERT_TRUE(report.continued);
                EXPECT_TRUE(shell.EchoBecomes(false));
                shell.shown.clear();
                break;
            case 'c':
            case 'T':
                if (*step == 'c') shell.Type("\x03");
                if (*step == 'T') {
                    kill(shell.Job(), SIGTERM);
                    shell.Tell('f');
                    ASSERT_TRUE(shell.Next(report));
                    ASSERT_TRUE(report.continued);
                }
                ASSERT_TRUE(shell.Next(report));
                ASSERT_TRUE(report.stop == 0 && !report.continued);
                EXPECT_TRUE(WIFSIGNALED(report.status) &&
                            WTERMSIG(report.status) == (*step == 'c' ? SIGINT : SIGTERM))
                    << report.status;
                break;
            case 'p':
                shell.Type("view\r");
                ASSERT_TRUE(shell.Next(report));
                ASSERT_TRUE(report.stop == 0 && !report.continued);
                EXPECT_TRUE(WIFEXITED(report.status) && WEXITSTATUS(report.status) == 0)
                    << report.status;
                shell.Show(100);
                EXPECT_EQ(shell.shown.find("view"), std::string::npos) << shell.shown;
                EXPECT_TRUE(Exists("o/locked.png"));
                break;
            }
        }
        termios after{};
        ASSERT_EQ(tcgetattr(shell.Terminal(), &after), 0);
        EXPECT_EQ(after.c_lflag, before.c_lflag);
    }
}

// Continued where it is after a stop it could not see (kill -STOP, then bg or kill -CONT),
// vistrel is in the background: a shell that leaves the settings as the stop found them has its
// prompt without echo until vistrel puts its own back, which it does then (and when a signal
// ends it there), but the settings a shell has set at the stop are left alone.
TEST_F(PasswordTest, AContinueInTheBackgroundPutsBackOnlyThePromptsSettings)
{
    const struct {
        const char* way;
        JobShell::Settings settings;
        bool terminated;  // sent SIGTERM while stopped
    } ways[] = {
        {"kill -STOP, bg, fg, under a shell that leaves the settings", JobShell::e_leaves, false},
        {"kill -STOP, kill -TERM, bg, under a shell that leaves them", JobShell::e_leaves, true},
        {"kill -STOP, bg, fg, under a shell that puts its own back", JobShell::e_own, false},
        {"kill -STOP, kill -TERM, bg, under a shell that puts its own back", JobShell::e_own, true},
    };
    const std::string prompt = "Please enter the correct password: ";
    for (const auto& w : ways) {
        SCOPED_TRACE(w.way);
        boost::filesystem::remove_all(m_dir / "o");
        ChildArgs args({"--verb", "0", "-o", "o", "locked.pdf"});
        JobShell shell(args, true, w.settings);
        ASSERT_GT(shell.Job(), 0);
        for (int wait = 0; wait < 6000 && shell.shown.find(prompt) == std::string::npos; ++wait)
            shell.Show(10);
        ASSERT_NE(shell.shown.find(prompt), std::string::npos) << shell.shown;
        ASSERT_TRUE(shell.EchoBecomes(false));
        kill(shell.Job(), SIGSTOP);
        JobShell::Report report;
        ASSERT_TRUE(shell.Next(report));
        ASSERT_EQ(report.stop, SIGSTOP) << report.status;
        if (w.terminated) kill(shell.Job(), SIGTERM);
        shell.Tell('b');
        ASSERT_TRUE(shell.Next(report));
        ASSERT_TRUE(report.continued);
        // Stopped again at its read, or ended.
        ASSERT_TRUE(shell.Next(report));
        if (w.terminated) {
            ASSERT_TRUE(report.stop == 0 && !report.continued);
            EXPECT_TRUE(WIFSIGNALED(report.status) && WTERMSIG(report.status) == SIGTERM)
                << report.status;
        } else {
            ASSERT_EQ(report.stop, SIGTTIN) << report.status;
        }
        const termios shells = w.settings == JobShell::e_leaves ? shell.before : shell.Editor();
        termios now{};
        ASSERT_EQ(tcgetattr(shell.Terminal(), &now), 0);
        EXPECT_EQ(now.c_lflag, shells.c_lflag);
        EXPECT_EQ(now.c_iflag, shells.c_iflag);
        if (w.terminated) continue;
        shell.Tell('f');
        ASSERT_TRUE(shell.Next(report));
        ASSERT_TRUE(report.continued);
        EXPECT_TRUE(shell.EchoBecomes(false));
        shell.shown.clear();
        shell.Type("view\r");
        ASSERT_TRUE(shell.Next(report));
        EXPECT_TRUE(WIFEXITED(report.status) && WEXITSTATUS(report.status) == 0) << report.status;
        shell.Show(100);
        EXPECT_EQ(shell.shown.find("view"), std::string::npos) << shell.shown;
        ASSERT_EQ(tcgetattr(shell.Terminal(), &now), 0);
        EXPECT_EQ(now.c_lflag, shell.before.c_lflag);
    }
}

}  // namespace
