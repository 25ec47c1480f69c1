// Text search over small built documents (hyphenation, case, quotes, whole words, wrapping,
// page-end stops, errors) and the text selection filled from its highlights.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Common/Exception.h"
#include "Common/UString.h"
#include "PDF/PDFDoc.h"
#include "PDF/Text/TextSearch.h"
#include "PDF/Text/TextSelectionData.h"
#include "Support/PdfBuilder.h"
#include "Support/StandardFonts.h"

namespace {

using namespace mvn;
using namespace mvn::PDF;

// Asks SearchDoc for a page tree whose first kid is an empty node, which its Count counts as a
// page.
struct EmptyNodeFirst {};
// Asks SearchDoc to open the bytes given.
struct FileBytes {};

// A document with one page per entry; each page holds its lines, 20 points apart, in
// Helvetica 12.
class SearchDoc {
public:
    explicit SearchDoc(const std::vector<std::vector<std::string>>& pages) { Build(pages, false); }
    SearchDoc(const std::vector<std::vector<std::string>>& pages, EmptyNodeFirst)
    {
        Build(pages, true);
    }
    // Takes a finished file, for page trees that Build can't make.
    SearchDoc(std::string bytes, FileBytes) : m_bytes(std::move(bytes))
    {
        test::UseStandardFonts();
        mp_doc = std::make_unique<PDFDoc>(test::MemoryInput(m_bytes));
    }
    PDFDoc& Doc() { return *mp_doc; }

private:
    // Objects are referred to by the order they are added in: 1 catalog, 2 page tree, 3 font, then
    // a page and its content for each entry. With two pages these are 4 and 5, then 6 and 7.
    // Adding an object in between shifts the later numbers and breaks the references written here.
    void Build(const std::vector<std::vector<std::string>>& pages, bool empty_node)
    {
        test::UseStandardFonts();
        test::TestPDF pdf;
        const int n = static_cast<int>(pages.size());
        pdf.Add("<< /Type /Catalog /Pages 2 0 R >>");
        std::string kids;
        for (int i = 0; i < n; ++i) kids += std::to_string(4 + 2 * i) + " 0 R ";
        // The empty node comes first among the kids but is added last, as object 4 + 2n (8 for two
        // pages), so the page numbers above hold with or without it.
        if (empty_node) kids = std::to_string(4 + 2 * n) + " 0 R " + kids;
        pdf.Add("<< /Type /Pages /Kids [" + kids + "] /Count " +
                std::to_string(empty_node ? n + 1 : n) + " >>");
        pdf.Add(
            "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
        for (int i = 0; i < n; ++i) {
            pdf.Add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " +
                    std::to_string(5 + 2 * i) + " 0 R /Resources << /Font << /F1 3 0 R >> >> >>");
            std::string content;
            int y = 700;
            // Lines go into a PDF literal string as they are, so a test can write octal escapes
            // such as \223, and parentheses must be balanced or escaped.
            for (const std::string& line : pages[static_cast<std::size_t>(i)]) {
                content += "BT /F1 12 Tf 72 " + std::to_string(y) + " Td (" + line + ") Tj ET\n";
                y -= 20;
            }
            pdf.AddStream("<< >>", content);
        }
        if (empty_node) pdf.Add("<< /Type /Pages /Parent 2 0 R /Kids [] /Count 0 >>");
        m_bytes = pdf.Bytes();
        mp_doc = std::make_unique<PDFDoc>(test::MemoryInput(m_bytes));
    }
    // Declared before mp_doc, so the document is destroyed while these bytes still exist.
    std::string m_bytes;
    std::unique_ptr<PDFDoc> mp_doc;
};

// Page number, counted from 1, and matched text. The defaulted equality lets whole hit lists be
// compared in one check.
struct Hit {
    int page;
    std::string text;
    bool operator==(const Hit&) const = default;
};

// Lets a failed comparison print hits readably, such as 1:data.
std::ostream& operator<<(std::ostream& os, const Hit& h) { return os << h.page << ":" << h.text; }

// Every match of a run to the end (a run that does not end is cut short after 1000).
std::vector<Hit> FindAll(SearchDoc& doc, const std::string& pattern, std::uint32_t mode)
{
    // A new search for each call, so no position or mode carries over between runs on the same
    // document.
    TextSearch search;
    EXPECT_TRUE(search.Begin(UString(pattern, UString::e_utf8_bytes), doc.Doc(), mode,
                             doc.Doc().GetPageCount()));
    std::vector<Hit> hits;
    int page = 0;
    UString result, context;
    HighlightSet highlights;
    // The size is tested before Run, so a search that never ends stops after 1000 hits and shows
    // up as a wrong list, not as a hang. Any code other than found ends the loop too, which is why
    // the modes passed here leave out stopping at page ends.
    while (hits.size() < 1000 &&
           search.Run(page, result, context, highlights) == TextSearch::e_search_found)
        hits.push_back({page, result.ConvertToUtf8()});
    return hits;
}

TEST(TextSearch, FindsTheTableOfCases)
{
    // In WinAnsi, \223 and \224 are the curly double quotes and \222 the curly apostrophe, while
    // the patterns below use the straight ones. Page 1 has exactly three hyphens: the line-end
    // one, the one in well-known and the lone one. Changing a line here can change the hits of
    // several cases.
    SearchDoc doc({{"The con-", "tainer holds well-known data, (data) too.",
                    "A \\223quoted\\224 word and don\\222t", "end - here   wide"},
                   {"Second page data", "datum wellknown"}});
    constexpr std::uint32_t kCase = TextSearch::e_match_case;
    constexpr std::uint32_t kWhole = TextSearch::e_whole_words;
    // Hits are listed in reading order and hold the text as found on the page, which can differ
    // from the pattern in case, quotes, hyphens and spaces.
    struct Case {
        const char* pattern;
        std::uint32_t mode;
        std::vector<Hit> hits;
    } cases[] = {
        // A word broken by a line-end hyphen is found whole, hyphen kept in the result.
        {"container", kCase, {{1, "con-tainer"}}},
        // A hyphenated word only with its hyphen.
        {"well-known", kCase, {{1, "well-known"}}},
        {"wellknown", kCase, {{2, "wellknown"}}},
        // A lone hyphen searches hyphens literally.
        {"-", kCase, {{1, "-"}, {1, "-"}, {1, "-"}}},
        // Case folding and quotes.
        {"THE", 0, {{1, "The"}}},
        {"THE", kCase, {}},
        {"\"quoted\"", kCase, {{1, "\xE2\x80\x9Cquoted\xE2\x80\x9D"}}},
        {"don't", kCase, {{1, "don\xE2\x80\x99t"}}},
        // Whole words at a comma, in parentheses, not inside a longer word.
        {"data", kCase | kWhole, {{1, "data"}, {1, "data"}, {2, "data"}}},
        {"dat", kCase | kWhole, {}},
        {"dat", kCase, {{1, "dat"}, {1, "dat"}, {2, "dat"}, {2, "dat"}}},
        // Two spaces in the pattern match one in the text.
        {"here  wide", kCase, {{1, "here wide"}}},
        // Regular expressions.
        {"d[a-z]+m", kCase | TextSearch::e_regex, {{2, "datum"}}},
        {"DATA", TextSearch::e_regex, {{1, "data"}, {1, "data"}, {2, "data"}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FindAll(doc, c.pattern, c.mode), c.hits) << c.pattern << " mode " << c.mode;
}

TEST(TextSearch, BackwardFindsTheSameMatchesInReverse)
{
    // The two hits on page 1 have the same text, so the list shows the page order and the count,
    // not the order within that page.
    SearchDoc doc({{"one two one"}, {"two one"}});
    const std::vector<Hit> back =
        FindAll(doc, "one", TextSearch::e_match_case | TextSearch::e_backward);
    EXPECT_EQ(back, (std::vector<Hit>{{2, "one"}, {1, "one"}, {1, "one"}}));
}

TEST(TextSearch, WrapEndsAtTheStartPageAndPageEndStops)
{
    SearchDoc doc({{"alpha"}, {"beta"}, {"alpha"}});
    TextSearch search;
    ASSERT_TRUE(search.Begin(UString("alpha", UString::e_utf8_bytes), doc.Doc(),
                             TextSearch::e_match_case, 3));
    // Starting on the last page makes the search wrap at once: page 3, then page 1, then done
    // without finding page 3 again.
    search.SetCurrentPage(3, false);
    search.SetWrap(true);
    int page = 0;
    UString result, context;
    HighlightSet hl;
    EXPECT_EQ(search.Run(page, result, context, hl), TextSearch::e_search_found);
    EXPECT_EQ(page, 3);
    EXPECT_EQ(search.Run(page, result, context, hl), TextSearch::e_search_found);
    EXPECT_EQ(page, 1);
    EXPECT_EQ(search.Run(page, result, context, hl), TextSearch::e_search_done);

    TextSearch stops;
    ASSERT_TRUE(stops.Begin(UString("beta", UString::e_utf8_bytes), doc.Doc(),
                            TextSearch::e_match_case | TextSearch::e_stop_at_page_end, 3));
    // Pairs of return code and page: 1 is a page end, 2 a match and 0 the end of the search. Page
    // 2 gives two entries, first its match and then its end, and the final code comes with page 0.
    std::vector<std::pair<int, int>> seen;
    // Starts at -1, which is none of the codes expected here, so Run is called at least once.
    for (int code = -1; code != TextSearch::e_search_done;) {
        code = stops.Run(page, result, context, hl);
        seen.push_back({code, page});
    }
    EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{1, 1}, {2, 2}, {1, 2}, {1, 3}, {0, 0}}));
}

// A tree that counts a page more than it holds is searched over the pages it holds, either way
// and round again.
TEST(TextSearch, ATreeThatCountsAnEmptyNodeIsSearchedOverItsPages)
{
    SearchDoc doc({{"one"}, {"two one"}}, EmptyNodeFirst{});
    // The count comes from the tree, two pages and the empty node, so it is one more than the
    // pages there are to search.
    ASSERT_EQ(doc.Doc().GetPageCount(), 3);
    EXPECT_EQ(FindAll(doc, "one", TextSearch::e_match_case),
              (std::vector<Hit>{{1, "one"}, {2, "one"}}));
    EXPECT_EQ(FindAll(doc, "one", TextSearch::e_match_case | TextSearch::e_backward),
              (std::vector<Hit>{{2, "one"}, {1, "one"}}));

    TextSearch search;
    ASSERT_TRUE(search.Begin(UString("one", UString::e_utf8_bytes), doc.Doc(),
                             TextSearch::e_match_case | TextSearch::e_backward, 3));
    // Going backward from page 1 with wrap on, the search must go next to page 2, the last page
    // really held, and not to the counted page 3.
    search.SetCurrentPage(1, false);
    search.SetWrap(true);
    int page = 0;
    UString result, context;
    HighlightSet hl;
    EXPECT_EQ(search.Run(page, result, context, hl), TextSearch::e_search_found);
    EXPECT_EQ(page, 1);
    EXPECT_EQ(search.Run(page, result, context, hl), TextSearch::e_search_found);
    EXPECT_EQ(page, 2);
    EXPECT_EQ(search.Run(page, result, context, hl), TextSearch::e_search_done);
}

// A tree of pages 10, 12 and 14 drawing "Page 1", "Page 2" and "Page 3", with `root`'s entries
// and the nodes' (number, entries).
std::string ThreePageTree(const std::string& root,
                          const std::vector<std::pair<int, std::string>>& nodes)
{
    // Numbers are given explicitly here, so callers can add nodes under numbers of their own, such
    // as 51. They must keep off 1 to 3 and 10 to 15, which are taken below.
    test::PdfBuilder b;
    b.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Obj(2, "<< /Type /Pages " + root + " >>");
    b.Obj(3, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    for (int n = 1; n <= 3; ++n) {
        const std::string text = "BT /F1 24 Tf 20 40 Td (Page " + std::to_string(n) + ") Tj ET";
        // Page n is object 8 + 2n and its content 9 + 2n, so page 2 is 12 with content 13. Each
        // page has its own MediaBox and resources and needs nothing inherited from the nodes above
        // it.
        b.Obj(8 + 2 * n,
              "<< /Type /Page /MediaBox [0 0 200 100] /Resources << /Font << /F1 "
              "3 0 R >> >> /Contents " +
                  std::to_string(9 + 2 * n) + " 0 R >>");
        // Length covers the drawing operators alone; the line break before endstream is not part
        // of the data.
        b.Obj(9 + 2 * n,
              "<< /Length " + std::to_string(text.size()) + " >>\nstream\n" + text + "\nendstream");
    }
    for (const auto& [num, entries] : nodes) b.Obj(num, "<< /Type /Pages " + entries + " >>");
    return b.Build();
}

// Trees whose nodes say more or fewer pages than they hold are searched over the pages they
// hold, each once, either way: a node holding more than it says made the backward search go
// round its pages for ever, and an empty node below a kid made it fail.
TEST(TextSearch, TreesWhoseNodesMisstateTheirPagesAreSearchedOverThemEitherWay)
{
    // The expected hits follow both the tree and the root's Count. In the first case the root
    // counts two, so the hits end at Page 2 although object 14 is also a kid.
    const struct {
        const char* name;
        std::string file;
        std::vector<Hit> hits;
    } cases[] = {
        {"a node holding more than it says",
         ThreePageTree("/Kids [51 0 R 14 0 R] /Count 2", {{51, "/Kids [10 0 R 12 0 R] /Count 1"}}),
         {{1, "Page 1"}, {2, "Page 2"}}},
        {"an empty node below a kid",
         ThreePageTree("/Kids [53 0 R 10 0 R 12 0 R] /Count 3",
                       {{53, "/Kids [54 0 R] /Count 1"}, {54, "/Kids [] /Count 0"}}),
         {{1, "Page 1"}, {2, "Page 2"}}},
        {"an empty node counting 1, two levels down",
         ThreePageTree("/Kids [52 0 R 14 0 R] /Count 4",
                       {{52, "/Kids [53 0 R 10 0 R 12 0 R] /Count 3"}, {53, "/Kids [] /Count 1"}}),
         {{1, "Page 1"}, {2, "Page 2"}, {3, "Page 3"}}},
        {"a kid that loops back to the root",
         ThreePageTree("/Kids [53 0 R 10 0 R 12 0 R 14 0 R] /Count 4",
                       {{53, "/Kids [2 0 R] /Count 1"}}),
         {{1, "Page 1"}, {2, "Page 2"}, {3, "Page 3"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SearchDoc doc(c.file, FileBytes{});
        // The text drawn tells which page was really read, and the hit's number tells where the
        // search placed it. A page that is skipped, repeated or misnumbered therefore changes the
        // list.
        constexpr std::uint32_t kMode = TextSearch::e_regex | TextSearch::e_match_case;
        EXPECT_EQ(FindAll(doc, "Page [0-9]", kMode), c.hits);
        // Each page has one match, so the backward run must give exactly the forward list
        // reversed.
        const std::vector<Hit> back(c.hits.rbegin(), c.hits.rend());
        EXPECT_EQ(FindAll(doc, "Page [0-9]", kMode | TextSearch::e_backward), back);
    }
}

// A kid that is neither a page nor a node (a stream, null, a number, a reference to a free row
// or to no object) holds no page: the search goes over the three pages either way, where the
// kid took page 2 and the last page was not searched.
TEST(TextSearch, KidsThatAreNeitherPagesNorNodesAreSearchedPast)
{
    // In order: the content stream of page 10, a null, a plain number, an unused number below the
    // highest object, and a number above it.
    for (const char* kid : {"11 0 R", "null", "7", "5 0 R", "99 0 R"}) {
        SCOPED_TRACE(kid);
        // The odd kid sits between two real pages and node 51 counts only those two, so counting
        // the kid as a page would move Page 2 and Page 3 out of place.
        const std::string file =
            ThreePageTree("/Kids [51 0 R 14 0 R] /Count 3",
                          {{51, "/Kids [10 0 R " + std::string(kid) + " 12 0 R] /Count 2"}});
        SearchDoc doc(file, FileBytes{});
        constexpr std::uint32_t kMode = TextSearch::e_regex | TextSearch::e_match_case;
        const std::vector<Hit> hits = {{1, "Page 1"}, {2, "Page 2"}, {3, "Page 3"}};
        EXPECT_EQ(FindAll(doc, "Page [0-9]", kMode), hits);
        EXPECT_EQ(FindAll(doc, "Page [0-9]", kMode | TextSearch::e_backward),
                  std::vector<Hit>(hits.rbegin(), hits.rend()));
    }
}

TEST(TextSearch, ContextIsBoundedOnBothSides)
{
    // The twelve words before the target take 39 characters (nine of three and three of four,
    // spaces included), so context without a bound would put it at 39, past the limit of 30
    // checked below.
    SearchDoc doc({{"w1 w2 w3 w4 w5 w6 w7 w8 w9 w10 w11 w12 target a b c d e f g h i j k l m n"}});
    TextSearch search;
    ASSERT_TRUE(search.Begin(UString("target", UString::e_utf8_bytes), doc.Doc(),
                             TextSearch::e_match_case | TextSearch::e_collect_context, 1));
    int page = 0;
    UString result, context;
    HighlightSet hl;
    ASSERT_EQ(search.Run(page, result, context, hl), TextSearch::e_search_found);
    const std::string text = context.ConvertToUtf8();
    EXPECT_NE(text.find("target a b c d e f g h i"), std::string::npos) << text;
    EXPECT_EQ(text.find("j k"), std::string::npos) << text;
    // The space after w1 matters: without it, w10, w11 or w12 would match as well, and those may
    // be in the context.
    EXPECT_EQ(text.find("w1 "), std::string::npos) << text;
    EXPECT_LE(text.find("target"), 30u) << text;
}

TEST(TextSearch, ErrorsCarryTheirTexts)
{
    SearchDoc doc({{"abc"}});
    TextSearch search;
    int page = 0;
    UString result, context;
    HighlightSet hl;
    // Returns the message of the exception thrown by the call, or an empty string if there was
    // none. Only Common::Exception is caught; another type leaves the test and fails it.
    auto message = [&](auto&& call) -> std::string {
        try {
            call();
        } catch (const Common::Exception& e) {
            return e.GetMessage();
        }
        return "";
    };
    EXPECT_EQ(message([&] { search.Run(page, result, context, hl); }),
              "The instance hasn't been initialized yet.");
    // An empty pattern, or a page count above the document's one page, is refused by returning
    // false and not by throwing.
    EXPECT_FALSE(search.Begin(UString(), doc.Doc(), 0, 1));
    EXPECT_FALSE(search.Begin(UString("a", UString::e_utf8_bytes), doc.Doc(), 0, 2));
    ASSERT_TRUE(search.Begin(UString("a", UString::e_utf8_bytes), doc.Doc(), 0, 1));
    // The mode is switched after Begin, so the next pattern is read as a regular expression, and
    // its unclosed group is an error there.
    search.SetMode(TextSearch::e_regex);
    const std::string bad =
        message([&] { search.SetPattern(UString("(a", UString::e_utf8_bytes)); });
    // A search backward from position 0 finds only a match at the very start, so this checks the
    // prefix and leaves the rest of the message open.
    EXPECT_EQ(bad.rfind("Invalid regular expression encountered: ", 0), 0u) << bad;
    // The failed pattern leaves the search begun but with nothing to match, hence a different
    // message from the one before Begin.
    EXPECT_EQ(message([&] { search.Run(page, result, context, hl); }),
              "No regular expression is available.");
}

TEST(TextSearch, PathologicalPatternEndsWithAnException)
{
    // Sixty letters with no b after them can be split among the nested repeats in 2^59 ways, which
    // a backtracking matcher would go through before giving up. The pattern itself is valid, so
    // Begin accepts it and the exception comes from Run.
    SearchDoc doc({{std::string(60, 'a')}});
    TextSearch search;
    ASSERT_TRUE(search.Begin(UString("(a+)+b", UString::e_utf8_bytes), doc.Doc(),
                             TextSearch::e_regex | TextSearch::e_match_case, 1));
    int page = 0;
    UString result, context;
    HighlightSet hl;
    EXPECT_ANY_THROW(search.Run(page, result, context, hl));
}

TEST(TextSelection, PiecesPagesAndCache)
{
    SearchDoc doc({{"a"}, {"b"}, {"c"}, {"d"}, {"e"}});
    TextSelectionData sel;
    // With no pieces added, both ends report -1, which can't be a page number.
    EXPECT_EQ(sel.GetFirstPage(), -1);
    EXPECT_EQ(sel.GetLastPage(), -1);
    const double quad[8] = {0, 0, 1, 0, 1, 1, 0, 1};
    for (int n = 1; n <= 5; ++n)
        sel.AddPiece(quad, UString("x", UString::e_utf8_bytes), *doc.Doc().GetPageIterator(n), n);
    // A second piece on the same page is joined to the first with a space, giving x, space, y.
    sel.AddPiece(quad, UString("y", UString::e_utf8_bytes), *doc.Doc().GetPageIterator(2), 2);
    // A piece without text adds its quad but neither text nor a space, so page 2 ends up with 3
    // quads of 8 numbers, 24 in all.
    sel.AddPiece(quad, UString(), *doc.Doc().GetPageIterator(2), 2);
    EXPECT_EQ(sel.GetText(2), (std::vector<std::uint16_t>{'x', ' ', 'y'}));
    EXPECT_EQ(sel.GetQuads(2).size(), 24u);
    EXPECT_EQ(sel.GetFirstPage(), 1);
    EXPECT_EQ(sel.GetLastPage(), 5);
    // Page 3 already has a piece from the loop above, so inserting another selection for it must
    // throw and not replace or merge.
    auto again = std::make_shared<SinglePageTextSelection>();
    again->AddPiece(quad, UString(), *doc.Doc().GetPageIterator(3), 3);
    try {
        sel.InsertPage(again);
        // Reached only if InsertPage did not throw.
        FAIL();
    } catch (const Common::Exception& e) {
        EXPECT_EQ(std::string(e.GetMessage()),
                  "TextSelectionData::InsertPage: page selection already exists");
    }
    // Leaves at most three pages in the cache, here 1, 2 and 3 of the five, and the selection
    // counts as empty afterwards.
    sel.TrimCache(3);
    EXPECT_FALSE(sel.HasSelection());
    std::vector<int> cached;
    for (const auto& [n, p] : sel.GetCache()) cached.push_back(n);
    EXPECT_EQ(cached, (std::vector<int>{1, 2, 3}));
}

// Pieces of every highlight of every match of `pattern`.
std::vector<SelectionPiece> PiecesOf(SearchDoc& doc, const char* pattern)
{
    TextSearch search;
    // Quads are needed along with the highlights: a highlight gives a range of characters, and the
    // quads say where those characters are on the page.
    search.SetCollectQuads(true);
    EXPECT_TRUE(search.Begin(UString(pattern, UString::e_utf8_bytes), doc.Doc(),
                             TextSearch::e_match_case | TextSearch::e_collect_highlights,
                             doc.Doc().GetPageCount()));
    std::vector<SelectionPiece> pieces;
    int page = 0;
    UString result, context;
    HighlightSet hl;
    // Each hit is converted before the next Run, while the search's page text, character numbers
    // and quads still belong to the highlights just returned.
    while (search.Run(page, result, context, hl) == TextSearch::e_search_found)
        for (const HighlightSet::Range& r : hl.GetRanges())
            HighlightsToQuads(search.GetCharNumbers(), search.GetPageText(), search.GetQuads(), r,
                              pieces);
    return pieces;
}

TEST(TextSelection, HitsBecomePiecesPerLineAlsoInThreads)
{
    SearchDoc doc({{"big red", "fox jumps"}, {"the red fox"}});
    // On page 1 the match runs over a line end and gives one piece for each line; on page 2 it
    // lies on one line and gives a single piece. That makes three pieces for two matches.
    const std::vector<SelectionPiece> pieces = PiecesOf(doc, "red fox");
    // Stops the test here on a wrong count, since the checks below index the pieces.
    ASSERT_EQ(pieces.size(), 3u);
    EXPECT_EQ(pieces[0].text.ConvertToUtf8(), "red");
    EXPECT_EQ(pieces[1].text.ConvertToUtf8(), "fox");
    // The space between the two words is not part of the piece's text.
    EXPECT_EQ(pieces[2].text.ConvertToUtf8(), "redfox");
    // The second number of a quad is the y of its first point. The y axis points up, so the first
    // line, drawn at 700, is above the second at 680.
    EXPECT_GT(pieces[0].quad[1], pieces[1].quad[1]);

    // Conversions running at once give the single-thread pieces.
    SearchDoc other({{"aaa bbb ccc ddd"}});
    const std::vector<SelectionPiece> single = PiecesOf(other, "bbb ccc");
    std::vector<SelectionPiece> first, second;
    // Each thread has its own document, search and result vector, so the two share only what the
    // library itself keeps between calls. Repeating the pair 20 times gives their timing a chance
    // to vary.
    for (int round = 0; round < 20; ++round) {
        std::thread t1([&] { first = PiecesOf(doc, "red fox"); });
        std::thread t2([&] { second = PiecesOf(other, "bbb ccc"); });
        // Both threads must be joined before first and second are read, and before the next round
        // assigns to them again.
        t1.join();
        t2.join();
        ASSERT_EQ(first.size(), pieces.size());
        ASSERT_EQ(second.size(), single.size());
        for (std::size_t i = 0; i < first.size(); ++i)
            EXPECT_EQ(first[i].text.ConvertToUtf8(), pieces[i].text.ConvertToUtf8());
        // Quads are compared exactly, without a tolerance, because the same conversion of the same
        // document must give the same numbers whatever runs beside it.
        for (std::size_t i = 0; i < single.size(); ++i)
            for (int k = 0; k < 8; ++k) EXPECT_EQ(second[i].quad[k], single[i].quad[k]);
    }
}

}  // namespace
