// mvntool outline and the other subcommands on page trees that list a page more than once: the
// edit adds its items for the first, middle and last of the pages the tree gives, an item is
// listed with the first page its page object is drawn as (where readers go) or, named by its
// number, with that page, and every subcommand that takes pages reads such a tree.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "MvntoolRun.h"
#include "Support/LinearFixtures.h"
#include "Support/PdfBuilder.h"

namespace mvn::test {
namespace {

// Pages 11, 12 and 14 show "P11", "P12" and "P14"; page 13 is in no Kids. The root's Kids are
// `kids`, its Count `count`; nodes 6 and 7 hold `kids6` and `kids7` when given. The outline
// lists "to 11", "to 12", "to 13" (a page the tree does not list) and "to 5" (the font: no
// page), each leading to that object, and "to page 3", leading to page number 3 (`[2 /Fit]`).
std::string TreePdf(const std::string& kids, int count, const std::string& kids6 = "",
                    const std::string& kids7 = "")
{
    PdfBuilder b;
    b.Obj(1, "<< /Type /Catalog /Pages 2 0 R /Outlines 3 0 R >>");
    b.Obj(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(count) + " >>");
    b.Obj(3, "<< /Type /Outlines /First 40 0 R /Last 44 0 R /Count 5 >>");
    b.Obj(5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    for (const auto& [node, node_kids] : {std::pair{6, kids6}, std::pair{7, kids7}}) {
        if (!node_kids.empty())
            b.Obj(node, "<< /Type /Pages /Parent 2 0 R /Kids [" + node_kids + "] >>");
    }
    for (int page : {11, 12, 13, 14}) {
        const std::string content = "BT /F1 24 Tf 20 20 Td (P" + std::to_string(page) + ") Tj ET";
        b.Obj(page, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 60] /Contents " +
                        std::to_string(page + 100) +
                        " 0 R /Resources << /Font << /F1 5 0 R >> >> >>");
        b.Obj(page + 100, "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" +
                              content + "\nendstream");
    }
    const std::pair<const char*, const char*> items[] = {{"to 11", "11 0 R"},
                                                         {"to 12", "12 0 R"},
                                                         {"to 13", "13 0 R"},
                                                         {"to 5", "5 0 R"},
                                                         {"to page 3", "2"}};
    for (int i = 0; i < 5; ++i) {
        b.Obj(40 + i, std::string("<< /Title (") + items[i].first + ") /Parent 3 0 R /Dest [" +
                          items[i].second + " /Fit]" +
                          (i > 0 ? " /Prev " + std::to_string(39 + i) + " 0 R" : "") +
                          (i < 4 ? " /Next " + std::to_string(41 + i) + " 0 R" : "") + " >>");
    }
    return b.Build();
}

// The listing `outline --edit` prints for TreePdf: item "to 12" leads to page `to12`, and each
// added item N of `added` (first, middle and last page, with the page it is listed as).
std::string EditedListing(int to12, const std::vector<std::pair<int, int>>& added)
{
    auto line = [](int depth, const std::string& title, const std::string& page) {
        return std::to_string(depth) + "\t\"" + title + "\"\t" + page + "\n";
    };
    std::string children, roots;
    for (const auto& [n, page] : added) {
        children += line(2, "Added child " + std::to_string(n), std::to_string(page));
        roots += line(1, "Added root " + std::to_string(n), std::to_string(page));
    }
    return line(1, "to 11", "1") + children + line(1, "to 12", std::to_string(to12)) +
           line(1, "to 13", "-") + line(1, "to 5", "-") + line(1, "to page 3", "3") + roots;
}

TEST(MvntoolOutlineTest, EditAddsItemsForThePagesATreeListingAPageTwiceGives)
{
    struct Case {
        const char* name;
        std::string bytes;
        int to12;
        std::vector<std::pair<int, int>> added;
    };
    // clang-format off
    const Case cases[] = {
        // Every page listed once: as before.
        {"intact", TreePdf("11 0 R 12 0 R 14 0 R", 3), 2, {{1, 1}, {2, 2}, {3, 3}}},
        // P11 P12 P11: the last page is page object 11, drawn first as page 1.
        {"last listed twice", TreePdf("11 0 R 12 0 R 11 0 R", 3), 2, {{1, 1}, {2, 2}, {3, 1}}},
        // P11 P11 P12: the middle page is page 11's second place.
        {"listed twice in a row", TreePdf("11 0 R 11 0 R 12 0 R", 3), 3, {{1, 1}, {2, 1}, {3, 3}}},
        {"listed three times", TreePdf("11 0 R 12 0 R 11 0 R 11 0 R", 4), 2,
         {{1, 1}, {2, 2}, {4, 1}}},
        // P11 P12 | P14 P11
        {"listed in two nodes", TreePdf("6 0 R 7 0 R", 4, "11 0 R 12 0 R", "14 0 R 11 0 R"), 2,
         {{1, 1}, {2, 2}, {4, 1}}},
        // P11 P12 | P14 | P11 P12
        {"node listed twice", TreePdf("6 0 R 14 0 R 6 0 R", 5, "11 0 R 12 0 R"), 2,
         {{1, 1}, {3, 3}, {5, 2}}},
    };
    // clang-format on
    const ScratchDir dir("mvn-mvntool-outline");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string in = (dir.Path() / "in.pdf").string();
        const std::string out = (dir.Path() / "out.pdf").string();
        std::filesystem::remove(out);
        std::ofstream(in, std::ios::binary) << c.bytes;
        const std::string expected = EditedListing(c.to12, c.added);
        const ToolRun edited = Mvntool("outline '" + in + "' --edit '" + out + "'");
        EXPECT_EQ(edited.status, 0);
        EXPECT_EQ(edited.out, expected);
        // The saved document lists the same items.
        const ToolRun saved = Mvntool("outline '" + out + "'");
        EXPECT_EQ(saved.status, 0);
        EXPECT_EQ(saved.out, expected);
    }
}

TEST(MvntoolOutlineTest, EverySubcommandTakingPagesReadsATreeListingAPageTwice)
{
    const ScratchDir dir("mvn-mvntool-twice");
    const std::string out = dir.Path().string();
    const std::string in = out + "/in.pdf";
    std::ofstream(in, std::ios::binary) << TreePdf("11 0 R 12 0 R 11 0 R", 3);
    // In order: later commands read what earlier ones wrote.
    const char* commands[] = {
        "text @IN@ 3",
        "ops @IN@ 3",
        "elements @IN@ 3",
        "glyphs @IN@ 3",
        "render @IN@ @OUT@/page.ppm --dpi 36 --page 3",
        "search @IN@ P11",
        "search @IN@ P11 --up",
        "layout @IN@",
        "view @IN@ -o @OUT@/view.png --size 200x200 --page 3",
        "annots @IN@ @OUT@/annots.pdf --regenerate",
        "rewrite @IN@ @OUT@/rewritten.pdf",
        "save @IN@ @OUT@/linear.pdf --flags 16",
        "hints @OUT@/linear.pdf",
        "outline @OUT@/linear.pdf --edit @OUT@/linear-outlined.pdf",
        // Pages P11 P12 P11 P11 P12 P11.
        "merge @OUT@/merged.pdf @IN@ @IN@",
        "text @OUT@/merged.pdf 6",
        "outline @OUT@/merged.pdf --edit @OUT@/merged-outlined.pdf",
    };
    for (const char* command : commands) {
        SCOPED_TRACE(command);
        const ToolRun r = Mvntool(WithPaths(command, in, out));
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out.find("Error"), std::string::npos) << r.out;
    }
    EXPECT_EQ(Mvntool(WithPaths("text @OUT@/merged.pdf 6", in, out)).out, "P11\n");
}

}  // namespace
}  // namespace mvn::test
