// Linearized saving: the object ordering (page sections, shared objects, first-page object
// streams, outlines first, inherited attributes, large streams last, free references and
// unreachable objects), the hint tables and the file layout they describe (H, T, E, L, the
// two cross-reference sections), both save paths and their failures.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Common/Exception.h"
#include "Common/UString.h"
#include "Filters/FilterReader.h"
#include "Filters/StdFile.h"
#include "SDF/DocImpl.h"
#include "SDF/Indirect.h"
#include "SDF/LinearizeDetail.h"
#include "SDF/Obj.h"
#include "SDF/SDFLinarDoc.h"
#include "Support/Bytes.h"
#include "Support/Errors.h"
#include "Support/LinearFixtures.h"
#include "Support/OutputTargets.h"
#include "Support/PdfBuilder.h"

using namespace mvn;
using namespace mvn::SDF;
using namespace mvn::test;
namespace fs = std::filesystem;

namespace {

const std::uint32_t kClassic = e_linear_layout | e_no_object_streams;
const std::uint32_t kStreams = e_linear_layout;

std::unique_ptr<SDFLinarDoc> OpenLinar(const std::string& bytes)
{
    return std::make_unique<SDFLinarDoc>(MemoryInput(bytes));
}

// A document of `n` pages, each with a content stream; `page_extra(p)` adds entries to page p
// (from 1), `extra_objects` come after the pages (numbered from 3 + 2n), `catalog_extra` goes
// into the catalog. Every page is a kid of the root (object 2) unless `root_kids` and
// `parent(p)` say otherwise.
struct Doc {
    int pages = 1;
    std::function<std::string(int)> page_extra = [](int) { return std::string(); };
    std::vector<std::string> extra_objects;
    std::string catalog_extra;
    std::string root_kids;
    // The root's Count (-1: the number of pages).
    int count = -1;
    std::function<int(int)> parent = [](int) { return 2; };

    // The number of extra object i (from 0).
    int Extra(int i) const { return 3 + 2 * pages + i; }

    std::string Bytes() const
    {
        PdfWriter w("%PDF-1.7\n");
        w.Object(1, "<< /Type /Catalog /Pages 2 0 R " + catalog_extra + " >>");
        std::string kids = root_kids;
        for (int p = 1; p <= pages && root_kids.empty(); ++p) {
            kids += std::to_string(1 + 2 * p) + " 0 R ";
        }
        w.Object(2, "<< /Type /Pages /Kids [" + kids + "] /Count " +
                        std::to_string(count < 0 ? pages : count) + " /MediaBox [0 0 200 300] >>");
        for (int p = 1; p <= pages; ++p) {
            w.Object(1 + 2 * p, "<< /Type /Page /Parent " + std::to_string(parent(p)) +
                                    " 0 R /Contents " + std::to_string(2 + 2 * p) + " 0 R " +
                                    page_extra(p) + " >>");
            const std::string content = "0 0 " + std::to_string(p) + " 1 re f";
            w.Stream(2 + 2 * p, "", content);
        }
        for (std::size_t i = 0; i < extra_objects.size(); ++i) {
            w.Object(Extra(static_cast<int>(i)), extra_objects[i]);
        }
        w.ClassicXRef("/Root 1 0 R");
        return w.Data();
    }
};

// What a linearized file says about itself, read from its bytes.
struct Layout {
    std::map<std::string, long> lin;  // L, O, E, N, T, H0, H1
    long last_startxref = -1;
    long first_prev = -1;  // Prev of the first-page trailer (or stream)
    std::string bytes;
};

long Number(const std::string& text, const std::string& key)
{
    const std::string tag = "/" + key + " ";
    const std::size_t at = text.find(tag);
    return at == std::string::npos ? -1 : std::stol(text.substr(at + tag.size()));
}

Layout ReadLayout(const std::string& bytes)
{
    Layout l;
    l.bytes = bytes;
    const std::string head = bytes.substr(0, std::min<std::size_t>(bytes.size(), 400));
    const std::size_t dict_end = head.find("endobj");
    const std::string dict = head.substr(0, dict_end);
    for (const char* key : {"L", "O", "E", "N", "T", "Linearized"}) {
        l.lin[key] = Number(dict, key);
    }
    const std::size_t h = dict.find("/H [ ");
    if (h != std::string::npos) {
        std::size_t used = 0;
        l.lin["H0"] = std::stol(dict.substr(h + 5), &used);
        l.lin["H1"] = std::stol(dict.substr(h + 5 + used));
    }
    const std::size_t sx = bytes.rfind("startxref");
    l.last_startxref = std::stol(bytes.substr(sx + 10));
    // The first-page section's trailer (or stream dictionary) follows the dictionary.
    const std::size_t first_eof = bytes.find("%%EOF");
    l.first_prev = Number(bytes.substr(0, first_eof), "Prev");
    return l;
}

// The decoded data of the hint stream at H[0] of a linearized file.
std::string HintData(SDFDoc& doc, const Layout& l, Obj** dict_out = nullptr)
{
    const std::string at = l.bytes.substr(static_cast<std::size_t>(l.lin.at("H0")), 20);
    const int num = std::stoi(at);
    Obj* hint = doc.GetObj(static_cast<std::uint32_t>(num));
    if (dict_out) {
        *dict_out = hint;
    }
    std::unique_ptr<Filters::Filter> data(hint->GetDecodedStream());
    Filters::FilterReader reader(*data);
    std::string out;
    std::uint8_t buf[4096];
    while (std::size_t n = reader.Read(buf, sizeof buf)) {
        out.append(reinterpret_cast<const char*>(buf), n);
    }
    return out;
}

// Reads fields of 0 to 32 bits, most significant bit first.
class Bits {
public:
    Bits(const std::string& data, std::size_t byte_offset) : m_data(data), m_bit(byte_offset * 8) {}
    std::uint32_t Get(unsigned width)
    {
        std::uint32_t v = 0;
        for (unsigned i = 0; i < width; ++i, ++m_bit) {
            const auto byte = static_cast<std::uint8_t>(m_data.at(m_bit / 8));
            v = (v << 1) | ((byte >> (7 - m_bit % 8)) & 1);
        }
        return v;
    }
    void Pad() { m_bit = (m_bit + 7) / 8 * 8; }
    std::size_t Byte() const { return m_bit / 8; }

private:
    const std::string& m_data;
    std::size_t m_bit;
};

std::string Save(SDFDoc& doc, std::uint32_t flags) { return SaveBytes(doc, flags, "%PDF-1.7"); }

// The linearized form of `source`, checked for what every linearized file must hold: the
// dictionary first with L the length and N the page count, H[0] at the hint stream, which is
// the first page section's last object, O the first page, the last startxref at the first
// cross-reference section, and the file reading back without repair.
Layout SaveChecked(const std::string& source, std::uint32_t flags, int pages)
{
    auto doc = OpenLinar(source);
    const std::string out = Save(*doc, flags);
    EXPECT_EQ(doc->GetLinInfo(), nullptr);
    Layout l = ReadLayout(out);
    EXPECT_EQ(l.lin["Linearized"], 1);
    EXPECT_EQ(l.lin["L"], static_cast<long>(out.size()));
    EXPECT_EQ(l.lin["N"], pages);
    auto back = OpenBytes(out);
    EXPECT_FALSE(back->GetImpl()->WasRepaired());
    // The hint stream is the highest object number of the first page's section, written
    // right before the first page.
    const std::string at_h = out.substr(static_cast<std::size_t>(l.lin["H0"]), 40);
    const std::string at_page = out.substr(static_cast<std::size_t>(l.lin["H0"] + l.lin["H1"]), 40);
    EXPECT_EQ(std::stol(at_page), l.lin["O"]) << at_page;
    EXPECT_NE(at_h.find(" obj"), std::string::npos);
    Obj* page = back->GetObj(static_cast<std::uint32_t>(l.lin["O"]));
    EXPECT_TRUE(page->IsDict());
    EXPECT_STREQ(page->FindObj("Type")->GetName(), "Page");
    // The last startxref leads to the first page's cross-reference section (just after the
    // dictionary's room).
    EXPECT_LT(l.last_startxref, 200);
    return l;
}

}  // namespace

TEST(LinearizeTest, OnePageHasAThirtySixByteHeaderAndOnlyS)
{
    Doc d;
    for (std::uint32_t flags : {kClassic, kStreams}) {
        SCOPED_TRACE(flags);
        const Layout l = SaveChecked(d.Bytes(), flags, 1);
        auto back = OpenBytes(l.bytes);
        Obj* hint = nullptr;
        const std::string data = HintData(*back, l, &hint);
        EXPECT_NE(hint->FindObj("S"), nullptr);
        for (const char* key : {"O", "E", "T"}) {
            EXPECT_EQ(hint->FindObj(key), nullptr) << key;
        }
        Bits bits(data, 0);
        const std::uint32_t least_objects = bits.Get(32);
        // Item 2 of the header is the position of the hint stream itself (H[0]).
        EXPECT_EQ(bits.Get(32), static_cast<std::uint32_t>(l.lin.at("H0")));
        EXPECT_EQ(bits.Get(16), 0u);  // one page: no difference of object counts
        bits.Get(32);
        EXPECT_EQ(bits.Get(16), 0u);  // nor of lengths
        EXPECT_EQ(bits.Get(32), 0u);  // content-stream offsets and lengths are not given
        EXPECT_EQ(bits.Get(16), 0u);
        EXPECT_EQ(bits.Get(32), 0u);
        EXPECT_EQ(bits.Get(16), 0u);
        const std::uint32_t b_refs = bits.Get(16);
        bits.Get(16);
        EXPECT_EQ(bits.Get(16), 4u);
        EXPECT_EQ(bits.Get(16), 8u);
        EXPECT_EQ(bits.Byte(), 36u);
        // Items 1 and 2 take no bits; item 3 says page 1 lists no shared object.
        EXPECT_EQ(bits.Get(b_refs), 0u);
        EXPECT_GE(least_objects, 2u);  // the page and its contents
    }
}

TEST(LinearizeTest, ClassicSectionsTrailersAndT)
{
    Doc d;
    d.pages = 3;
    const Layout l = SaveChecked(d.Bytes(), kClassic, 3);
    const std::string& out = l.bytes;
    // The first-page section lists the objects from the dictionary's number to the end in one
    // subsection; the main section 0 to o - 1; both in 20-byte lines.
    const std::size_t x1 = static_cast<std::size_t>(l.last_startxref);
    const std::size_t xref = out.find("xref\r", x1);
    ASSERT_LT(xref, x1 + 2);
    std::size_t used = 0;
    const long o = std::stol(out.substr(xref + 5), &used);
    const long count = std::stol(out.substr(xref + 5 + used));
    auto back = OpenBytes(out);
    EXPECT_EQ(o + count, static_cast<long>(back->XRefSize()));
    // The dictionary (after the 8-byte header and the 8-byte comment) is object o.
    EXPECT_EQ(std::stol(out.substr(16)), o);
    // T is the CR before the main section's first entry line; Prev of the first trailer is the
    // main section.
    const std::size_t t = static_cast<std::size_t>(l.lin.at("T"));
    const std::string main_head = "xref\r0 " + std::to_string(o) + "\r";
    EXPECT_EQ(out.substr(t + 1 - main_head.size(), main_head.size() + 10),
              main_head + "0000000000");
    EXPECT_EQ(out.compare(static_cast<std::size_t>(l.first_prev), 7, "xref\r0 "), 0);
    // E is the end of the first page's section: the main section's first object follows.
    EXPECT_EQ(std::stol(out.substr(static_cast<std::size_t>(l.lin.at("E")))), 1);
    // The main trailer names only Size (o).
    EXPECT_NE(out.find("trailer\r<</Size " + std::to_string(o) + ">>\rstartxref\r" +
                       std::to_string(x1) + "\r%%EOF\r"),
              std::string::npos);
}

TEST(LinearizeTest, ObjectStreamModeListsTheMainStreamFromTheFirstPageStream)
{
    Doc d;
    d.pages = 2;
    const Layout l = SaveChecked(d.Bytes(), kStreams, 2);
    auto back = OpenBytes(l.bytes);
    EXPECT_TRUE(back->GetImpl()->HasXRefStream());
    // Prev leads straight to the main cross-reference stream object, and T is the CR before it.
    const std::size_t prev = static_cast<std::size_t>(l.first_prev);
    EXPECT_EQ(l.lin.at("T"), l.first_prev - 1);
    const int num = std::stoi(l.bytes.substr(prev, 12));
    Obj* main = back->GetObj(static_cast<std::uint32_t>(num));
    ASSERT_TRUE(main->IsStream());
    EXPECT_STREQ(main->FindObj("Type")->GetName(), "XRef");
}

TEST(LinearizeTest, PageSectionsSharedObjectsAndFirstPageObjects)
{
    // Object A: page 3 only. B: pages 2 and 3. C: pages 1 and 3. U: nothing reaches it.
    // D: page 3 only, along two paths (directly and through A).
    Doc d;
    d.pages = 3;
    const int a = d.Extra(0), b = d.Extra(1), c = d.Extra(2), u = d.Extra(3), dd = d.Extra(4);
    d.extra_objects = {"<< /Name /A /D " + std::to_string(dd) + " 0 R >>", "<< /Name /B >>",
                       "<< /Name /C >>", "<< /Name /U >>", "<< /Name /D >>"};
    d.page_extra = [&](int p) {
        std::string s = " /X [";
        if (p == 3) s += std::to_string(a) + " 0 R " + std::to_string(dd) + " 0 R ";
        if (p == 2 || p == 3) s += std::to_string(b) + " 0 R ";
        if (p == 1 || p == 3) s += std::to_string(c) + " 0 R ";
        return s + "]";
    };
    auto doc = OpenLinar(d.Bytes());
    auto* obj_a = static_cast<Indirect*>(doc->GetObj(a));
    auto* obj_b = static_cast<Indirect*>(doc->GetObj(b));
    auto* obj_c = static_cast<Indirect*>(doc->GetObj(c));
    auto* obj_d = static_cast<Indirect*>(doc->GetObj(dd));
    const std::size_t size_before = doc->XRefSize();
    doc->LinearizeObjects(false);
    const LinInfo& info = *doc->GetLinInfo();
    ASSERT_EQ(info.m_sections.size(), 3u);
    auto in_section = [&](std::size_t p, Obj* obj) {
        const std::uint32_t n = obj->GetObjNum();
        return n >= info.m_sections[p].first->GetObjNum() &&
               n <= info.m_sections[p].second->GetObjNum();
    };
    EXPECT_TRUE(in_section(2, obj_a));
    EXPECT_TRUE(in_section(2, obj_d));
    EXPECT_EQ(std::count(info.m_shared.begin(), info.m_shared.end(), obj_d), 0);
    EXPECT_EQ(info.m_page_shared[2].count(obj_d), 0u);
    EXPECT_FALSE(in_section(1, obj_b) || in_section(2, obj_b));
    EXPECT_EQ(std::count(info.m_shared.begin(), info.m_shared.end(), obj_b), 1);
    EXPECT_TRUE(in_section(0, obj_c));
    EXPECT_TRUE(info.m_page_shared[2].count(obj_c));
    EXPECT_TRUE(info.m_page_shared[2].count(obj_b));
    EXPECT_TRUE(info.m_page_shared[1].count(obj_b));
    EXPECT_TRUE(info.m_page_shared[0].empty());
    // Every listed object has an identifier (a page's count and its list agree).
    for (const auto& set : info.m_page_shared) {
        for (Indirect* obj : set) {
            EXPECT_TRUE(info.m_shared_id.count(obj));
        }
    }
    // Page sections follow each other; shared objects come after them; the first page's
    // section is last, ending with the hint stream, the highest number.
    EXPECT_EQ(info.m_sections[1].first->GetObjNum(), 1u);
    EXPECT_EQ(info.m_sections[2].first->GetObjNum(), info.m_sections[1].second->GetObjNum() + 1);
    EXPECT_GT(obj_b->GetObjNum(), info.m_sections[2].second->GetObjNum());
    EXPECT_EQ(info.m_hint_stm->GetObjNum() + 1, doc->XRefSize());
    EXPECT_EQ(info.m_lin_dict->GetObjNum() + 1, info.m_root->GetObjNum());
    // U was deleted: the table lost it and gained the dictionary, the hint stream and the
    // three pages' resource dictionaries.
    EXPECT_EQ(doc->XRefSize(), size_before + 2 + 3 - 1);
    (void)u;
    doc->ClearLinInfo();
}

TEST(LinearizeTest, AnOpenActionOtherPagesUseHasNoPlaceInTheirLists)
{
    // The open action is numbered ahead of the first page; pages 2 and 3 reach it through a
    // link. Lists with objects without identifier would shift every later page's entries.
    Doc d;
    d.pages = 3;
    const int act = d.Extra(0);
    d.extra_objects = {"<< /S /GoTo /D [3 0 R /Fit] >>"};
    d.catalog_extra = "/OpenAction " + std::to_string(act) + " 0 R";
    d.page_extra = [&](int p) {
        return p > 1 ? "/Annots [<< /Subtype /Link /A " + std::to_string(act) + " 0 R >>]"
                     : std::string();
    };
    for (bool streams : {false, true}) {
        auto doc = OpenLinar(d.Bytes());
        doc->LinearizeObjects(streams);
        const LinInfo& info = *doc->GetLinInfo();
        for (const auto& set : info.m_page_shared) {
            for (Indirect* obj : set) {
                EXPECT_TRUE(info.m_shared_id.count(obj)) << obj->GetObjNum();
            }
        }
        for (Indirect* obj : info.m_shared) {
            EXPECT_TRUE(info.m_shared_id.count(obj));
        }
        doc->ClearLinInfo();
        const Layout l = SaveChecked(d.Bytes(), streams ? kStreams : kClassic, 3);
        (void)l;
    }
}

namespace {

// Objects a page reaches that are not the page's own as a reader of the layout counts them: a
// reader finds each part's objects from the file, so an object numbered into the wrong part
// makes the first page's end (E), a page's object count, the shared-object lists or the outline
// table disagree with the file. Three pages (objects 3, 5, 7; contents 4, 6, 8) under the root
// (object 2); the extra objects are numbered from 9, and object 9 is the one each case's
// expectations for page 2 are about.
struct PartCase {
    const char* name;
    std::string catalog_extra = {};
    std::function<std::string(int)> page_extra;
    std::vector<std::string> extra_objects;
    // The objects of page 2's section: the page, its content, a resource dictionary made for it
    // when it has none, and its own objects.
    std::uint32_t page_two_count;
    bool page_two_owns;   // object 9 is in page 2's section
    bool page_two_lists;  // page 2 lists object 9 among the shared objects it uses
    bool gone = false;    // nothing uses object 9 any more: it is dropped
    // The other shared objects page 2 lists, and those page 3 lists.
    std::size_t page_two_also_lists = 0;
    std::size_t page_three_lists = 0;
    // The page tree when not every page is a kid of the root (see Doc).
    std::string root_kids = {};
    std::function<int(int)> parent = [](int) { return 2; };
};

std::function<std::string(int)> OnPage(int page, const std::string& entries)
{
    return [page, entries](int p) { return p == page ? entries : std::string(); };
}

const std::string kLinkToNine = "/Annots [<< /Subtype /Link /Rect [0 0 9 9] /A 9 0 R >>]";

// A widget on page object `page` whose Parent is object `parent`, with `more` entries.
std::string Widget(int page, int parent, const std::string& more = "")
{
    return "<< /Type /Annot /Subtype /Widget /Rect [0 0 9 9] /P " + std::to_string(page) +
           " 0 R /Parent " + std::to_string(parent) + " 0 R " + more + " >>";
}

// A form of `size` bytes of content that do not compress.
std::string BigForm(std::size_t size)
{
    std::string data = "0 0 9 9 re f\n%";
    std::uint32_t x = 2463534242u;
    while (data.size() < size) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        data += static_cast<char>('a' + x % 26);
    }
    return "<< /Type /XObject /Subtype /Form /BBox [0 0 9 9] /Length " +
           std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}
const std::vector<std::string> kOutlineWithNine = {
    "<< /S /GoTo /D [7 0 R /Fit] >>", "<< /Type /Outlines /First 11 0 R /Last 11 0 R /Count 1 >>",
    "<< /Title (One) /Parent 10 0 R /A 9 0 R >>"};

std::vector<PartCase> PartCases()
{
    // Two widgets of page 1 whose Parent is the page tree's root, one with a large appearance.
    const std::vector<std::string> root_widgets = {Widget(3, 2, "/AP << /N 11 0 R >>"),
                                                   Widget(3, 2), BigForm(20000)};
    return {
        {"a link on the last page to the first, which uses object 9",
         "",
         [](int p) {
             return p == 1   ? std::string("/X 9 0 R")
                    : p == 3 ? std::string(
                                   "/Annots [<< /Subtype /Link /Rect [0 0 9 9] "
                                   "/Dest [3 0 R /Fit] >>]")
                             : std::string();
         },
         {"<< /N 1 >>"},
         3,
         false,
         false},
        {"an action the outline and a link on page 2 share", "/Outlines 10 0 R",
         OnPage(2, kLinkToNine), kOutlineWithNine, 3, false, false},
        {"the same with the outline shown first", "/PageMode /UseOutlines /Outlines 10 0 R",
         OnPage(2, kLinkToNine), kOutlineWithNine, 3, false, true},
        {"an annotation of page 2 the structure tree reaches",
         "/StructTreeRoot 10 0 R",
         OnPage(2, "/Annots [9 0 R]"),
         {"<< /Type /Annot /Subtype /Square /Rect [0 0 9 9] >>",
          "<< /Type /StructTreeRoot /K [11 0 R] >>",
          "<< /Type /StructElem /S /Figure /P 10 0 R /Pg 5 0 R /K << /Type /OBJR /Obj 9 0 R >> "
          ">>"},
         3,
         false,
         false},
        {"an optional content group of page 2 the catalog lists",
         "/OCProperties << /OCGs [9 0 R] /D << /Order [9 0 R] >> >>",
         OnPage(2, "/Resources << /Properties << /OC1 9 0 R >> >>"),
         {"<< /Type /OCG /Name (Layer) >>"},
         2,
         false,
         false},
        {"a named destination a link on page 2 uses",
         "/Names << /Dests 10 0 R >>",
         OnPage(2, "/Annots [<< /Subtype /Link /Rect [0 0 9 9] /Dest 9 0 R >>]"),
         {"[7 0 R /Fit]", "<< /Names [(there) 9 0 R] >>"},
         3,
         false,
         false},
        {"a wrong Length of a form of page 2, in an object of its own",
         "",
         OnPage(2, "/Resources << /XObject << /X 10 0 R >> >>"),
         {"1",
          "<< /Type /XObject /Subtype /Form /BBox [0 0 9 9] /Length 9 0 R >>\nstream\n"
          "0 0 9 9 re f\nendstream"},
         3,
         false,
         false,
         true},
        {"a dictionary entry of page 2 naming a null object",
         "",
         OnPage(2, "/Resources << /ExtGState << /G 9 0 R >> >>"),
         {"null"},
         2,
         false,
         false},
        {"an array element of page 2 naming a null object",
         "",
         OnPage(2, "/X [9 0 R]"),
         {"null"},
         4,
         true,
         false},
        // Annotations whose Parent (or P) names what is not theirs: whatever a page reaches
        // through them is its own, the first page's or a listed shared object, unless the
        // document's own entries use it.
        {.name = "widgets of page 1 whose Parent is the page tree's root",
         .page_extra = OnPage(1, "/Annots [9 0 R 10 0 R]"),
         .extra_objects = root_widgets,
         .page_two_count = 3,
         .page_two_owns = false,
         .page_two_lists = false},
        {.name = "the same with the widgets in the form",
         .catalog_extra = "/AcroForm << /Fields [9 0 R 10 0 R] >>",
         .page_extra = OnPage(1, "/Annots [9 0 R 10 0 R]"),
         .extra_objects = root_widgets,
         .page_two_count = 3,
         .page_two_owns = false,
         .page_two_lists = false},
        {.name = "a widget of page 1 whose Parent is the catalog",
         .catalog_extra = "/StructTreeRoot 10 0 R",
         .page_extra = OnPage(1, "/Annots [9 0 R]"),
         .extra_objects = {Widget(3, 1), "<< /Type /StructTreeRoot /K [] >>"},
         .page_two_count = 3,
         .page_two_owns = false,
         .page_two_lists = false},
        {.name = "a widget of page 1 whose Parent is a middle node of the page tree",
         .page_extra = OnPage(1, "/Annots [9 0 R]"),
         .extra_objects = {Widget(3, 10),
                           "<< /Type /Pages /Parent 2 0 R /Kids [5 0 R 7 0 R] "
                           "/Count 2 >>"},
         .page_two_count = 3,
         .page_two_owns = false,
         .page_two_lists = false,
         .root_kids = "3 0 R 10 0 R",
         .parent = [](int p) { return p == 1 ? 2 : 10; }},
        {.name = "widgets of pages 1 and 3 whose Parent is the page tree's root",
         .page_extra =
             [](int p) {
                 return p == 1   ? std::string("/Annots [10 0 R]")
                        : p == 3 ? std::string("/Annots [9 0 R]")
                                 : std::string();
             },
         .extra_objects = {Widget(7, 2), Widget(3, 2)},
         .page_two_count = 3,
         .page_two_owns = false,
         .page_two_lists = false,
         .page_three_lists = 1},
        {.name = "widgets of pages 2 and 3 whose Parent is the page tree's root",
         .page_extra =
             [](int p) {
                 return p == 2   ? std::string("/Annots [9 0 R]")
                        : p == 3 ? std::string("/Annots [10 0 R]")
                                 : std::string();
             },
         .extra_objects = {Widget(5, 2), Widget(7, 2)},
         .page_two_count = 4,
         .page_two_owns = true,
         .page_two_lists = false,
         .page_two_also_lists = 1,
         .page_three_lists = 1},
        {.name = "a widget of page 2 whose Parent is the page tree's root",
         .page_extra = OnPage(2, "/Annots [9 0 R]"),
         .extra_objects = {Widget(5, 2)},
         .page_two_count = 4,
         .page_two_owns = true,
         .page_two_lists = false},
        {.name = "widgets of pages 2 and 3 whose Parent is the catalog",
         .catalog_extra = "/StructTreeRoot 11 0 R",
         .page_extra =
             [](int p) {
                 return p == 2   ? std::string("/Annots [9 0 R]")
                        : p == 3 ? std::string("/Annots [10 0 R]")
                                 : std::string();
             },
         .extra_objects = {Widget(5, 1), Widget(7, 1), "<< /Type /StructTreeRoot /K [] >>"},
         .page_two_count = 4,
         .page_two_owns = true,
         .page_two_lists = false,
         .page_two_also_lists = 2,
         .page_three_lists = 2},
        {.name = "a field with a widget on page 2 and one on page 3",
         .page_extra =
             [](int p) {
                 return p == 2   ? std::string("/Annots [10 0 R]")
                        : p == 3 ? std::string("/Annots [11 0 R]")
                                 : std::string();
             },
         .extra_objects = {"<< /FT /Btn /T (f) /Kids [10 0 R 11 0 R] >>", Widget(5, 9),
                           Widget(7, 9)},
         .page_two_count = 3,
         .page_two_owns = false,
         .page_two_lists = true,
         .page_two_also_lists = 2,
         .page_three_lists = 3},
        {.name = "an annotation of page 2 whose P is page 1",
         .page_extra = OnPage(2, "/Annots [9 0 R]"),
         .extra_objects = {"<< /Type /Annot /Subtype /Square /Rect [0 0 9 9] /P 3 0 R >>"},
         .page_two_count = 4,
         .page_two_owns = true,
         .page_two_lists = false},
    };
}

Doc PartDoc(const PartCase& c)
{
    Doc d;
    d.pages = 3;
    d.catalog_extra = c.catalog_extra;
    d.page_extra = c.page_extra;
    d.extra_objects = c.extra_objects;
    if (!c.root_kids.empty()) {
        d.root_kids = c.root_kids;
        d.parent = c.parent;
    }
    return d;
}

}  // namespace

TEST(LinearizeTest, ObjectsThatAreNotThePagesOwnStayOutOfItsSectionAndList)
{
    for (const PartCase& c : PartCases()) {
        for (bool streams : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (streams ? ", object streams" : ""));
            auto doc = OpenLinar(PartDoc(c).Bytes());
            auto* nine = static_cast<Indirect*>(doc->GetObj(9));
            doc->LinearizeObjects(streams);
            const LinInfo& info = *doc->GetLinInfo();
            ASSERT_EQ(info.m_sections.size(), 3u);
            EXPECT_EQ(info.m_obj_counts[1], c.page_two_count);
            EXPECT_EQ(info.m_page_shared[1].size(),
                      (c.page_two_lists ? 1u : 0u) + c.page_two_also_lists);
            // A link to the first page is no use of its objects.
            EXPECT_EQ(info.m_page_shared[2].size(), c.page_three_lists);
            if (c.gone) {
                doc->ClearLinInfo();
                continue;
            }
            const std::uint32_t first = info.m_sections[1].first->GetObjNum();
            const std::uint32_t last = info.m_sections[1].second->GetObjNum();
            const std::uint32_t n = nine->GetObjNum();
            EXPECT_EQ(n >= first && n <= last, c.page_two_owns);
            EXPECT_EQ(info.m_page_shared[1].count(nine) != 0, c.page_two_lists);
            if (info.m_outline_count) {
                // The outline counts the action it shares with the link.
                EXPECT_EQ(info.m_outline_count, 3u);
                EXPECT_GE(n, info.m_outline_first);
                EXPECT_LT(n, info.m_outline_first + info.m_outline_count);
            }
            doc->ClearLinInfo();
        }
    }
}

TEST(LinearizeTest, ACheckerOfTheLayoutAcceptsEveryPart)
{
    if (!HaveQpdf()) {
        GTEST_SKIP() << "qpdf is not installed";
    }
    for (const PartCase& c : PartCases()) {
        for (std::uint32_t flags : {kClassic, kStreams}) {
            SCOPED_TRACE(std::string(c.name) + (flags == kStreams ? ", object streams" : ""));
            const Layout l = SaveChecked(PartDoc(c).Bytes(), flags, 3);
            const std::string report = QpdfShow(l.bytes, "--check-linearization");
            EXPECT_NE(report.find("no linearization errors"), std::string::npos) << report;
            EXPECT_EQ(report.find("WARNING"), std::string::npos) << report;
        }
    }
}

namespace {

// What the hint tables of a linearized file say about each page: its object count and the
// objects of the shared groups it lists (every group holds one object: the first page's
// objects from O on, then the shared objects from the table's first shared object on).
struct PageHints {
    std::vector<std::uint32_t> objects;
    std::vector<std::set<std::uint32_t>> shared;
};

PageHints ReadPageHints(SDFDoc& doc, const Layout& l)
{
    Obj* dict = nullptr;
    const std::string data = HintData(doc, l, &dict);
    const auto pages = static_cast<std::size_t>(l.lin.at("N"));
    Bits bits(data, 0);
    const std::uint32_t least_objects = bits.Get(32);
    bits.Get(32);
    const unsigned b_objects = bits.Get(16);
    bits.Get(32);
    const unsigned b_length = bits.Get(16);
    for (int i = 0; i < 2; ++i) {
        bits.Get(32);
        bits.Get(16);
    }
    const unsigned b_refs = bits.Get(16);
    const unsigned b_id = bits.Get(16);
    bits.Get(16);
    bits.Get(16);
    PageHints h;
    for (std::size_t p = 0; p < pages; ++p) {
        h.objects.push_back(least_objects + bits.Get(b_objects));
    }
    bits.Pad();
    for (std::size_t p = 0; p < pages; ++p) {
        bits.Get(b_length);
    }
    bits.Pad();
    std::vector<std::uint32_t> refs;
    for (std::size_t p = 0; p < pages; ++p) {
        refs.push_back(bits.Get(b_refs));
    }
    bits.Pad();
    Bits table(data, static_cast<std::size_t>(dict->FindObj("S")->GetNumber()));
    const std::uint32_t first_shared = table.Get(32);
    table.Get(32);
    const std::uint32_t first_page_groups = table.Get(32);
    table.Get(32);
    EXPECT_EQ(table.Get(16), 0u);  // one object per group
    const auto first_page = static_cast<std::uint32_t>(l.lin.at("O"));
    h.shared.resize(pages);
    for (std::size_t p = 0; p < pages; ++p) {
        for (std::uint32_t i = 0; i < refs[p]; ++i) {
            const std::uint32_t id = bits.Get(b_id);
            h.shared[p].insert(id < first_page_groups ? first_page + id
                                                      : first_shared + id - first_page_groups);
        }
    }
    return h;
}

// The objects that `values` reach in a file as a reader of its layout counts them, each by
// the object that holds it in the file (its object stream when packed): never through a page
// object, and a dictionary value naming null is no value.
std::set<std::uint32_t> Holders(const std::vector<Obj*>& values)
{
    std::set<std::uint32_t> out;
    std::set<Obj*> seen;
    std::vector<Obj*> stack(values.begin(), values.end());
    while (!stack.empty()) {
        Obj* value = stack.back();
        stack.pop_back();
        if (!value) {
            continue;
        }
        if (value->IsIndirect()) {
            Obj* target = value->Resolve();
            Obj* type = target->IsDict() ? target->FindObj("Type") : nullptr;
            if ((type && type->IsName() && std::string(type->GetName()) == "Page") ||
                !seen.insert(target).second) {
                continue;
            }
            auto* entry = static_cast<Indirect*>(value);
            out.insert(entry->GetField1() == Indirect::e_compressed ? entry->GetOffset()
                                                                    : entry->GetObjNum());
            value = target;
        }
        if (value->IsArray()) {
            for (std::size_t i = 0; i < value->Size(); ++i) {
                stack.push_back(value->GetAt(i));
            }
        } else if (value->IsDict() || value->IsStream()) {
            for (DictIterator it = value->DictBegin(), end = value->DictEnd(); it != end; ++it) {
                if (it.Value() && !it.Value()->Resolve()->IsNull()) {
                    stack.push_back(it.Value());
                }
            }
        }
    }
    return out;
}

// The values of `dict` under the keys for which `take` answers true.
std::vector<Obj*> Values(Obj* dict, const std::function<bool(const std::string&)>& take)
{
    std::vector<Obj*> out;
    for (DictIterator it = dict->DictBegin(), end = dict->DictEnd(); it != end; ++it) {
        if (take(it.Key()->GetName())) {
            out.push_back(it.Value());
        }
    }
    return out;
}

// Checks the parts of a linearized file against what each page reaches in it. What the first
// page reaches lies in its section (objects O to O + count - 1, all before E), unless it is the
// catalog, an object opening the document (numbered between the linearization dictionary and
// O) or the outline's. What a later page reaches lies in its section, or the page lists it
// (it lies in the first page's section or another page reaches it too), or the document's own
// entries use it as well; its section holds nothing else, and its list nothing it does not
// reach.
void ExpectPagesHoldWhatTheyReach(const std::string& bytes)
{
    const Layout l = ReadLayout(bytes);
    auto doc = OpenBytes(bytes);
    const PageHints hints = ReadPageHints(*doc, l);
    const std::vector<Indirect*> pages = lindetail::CollectPages(*doc);
    ASSERT_EQ(pages.size(), hints.objects.size());
    Obj* catalog = doc->GetRoot();
    const auto first_part = static_cast<std::uint32_t>(catalog->GetObjNum() - 1);
    const auto first_page = static_cast<std::uint32_t>(l.lin.at("O"));
    const long end_of_first = l.lin.at("E");
    ASSERT_EQ(pages.front()->GetObjNum(), first_page);
    auto offset = [&](std::uint32_t num) {
        return static_cast<long>(doc->GetObj(num)->GetOffset());
    };

    const std::set<std::string> opening = {"ViewerPreferences", "PageMode", "Threads", "OpenAction",
                                           "AcroForm"};
    const std::set<std::uint32_t> outline =
        Holders(Values(catalog, [](const std::string& k) { return k == "Outlines"; }));
    std::set<std::uint32_t> other = Holders(Values(
        catalog, [&](const std::string& k) { return k != "Outlines" && !opening.count(k); }));
    const std::set<std::uint32_t> from_trailer = Holders(Values(
        doc->GetTrailer(), [](const std::string& k) { return k != "Root" && k != "Encrypt"; }));
    other.insert(from_trailer.begin(), from_trailer.end());
    for (std::uint32_t n :
         Holders(Values(catalog, [&](const std::string& k) { return opening.count(k) != 0; }))) {
        EXPECT_TRUE(n >= first_part && n < first_page) << "opening object " << n;
    }

    std::vector<std::set<std::uint32_t>> reach;
    std::map<std::uint32_t, int> later_users;
    for (Indirect* page : pages) {
        reach.push_back(Holders(
            Values(page, [](const std::string& k) { return k != "Parent" && k != "Thumb"; })));
        for (std::uint32_t n : reach.back()) {
            later_users[n] += reach.size() > 1 ? 1 : 0;
        }
    }
    auto in_section = [&](std::size_t p, std::uint32_t n) {
        const std::uint32_t from = pages[p]->GetObjNum();
        return n >= from && n < from + hints.objects[p];
    };
    auto document_level = [&](std::uint32_t n) {
        return (n >= first_part && n < first_page) || outline.count(n) != 0;
    };
    for (std::uint32_t n : reach[0]) {
        if (!document_level(n)) {
            EXPECT_TRUE(in_section(0, n)) << "page 1 reaches object " << n;
            EXPECT_LT(offset(n), end_of_first) << "page 1 reaches object " << n;
        }
    }
    for (std::uint32_t n = first_page; n < first_page + hints.objects[0]; ++n) {
        EXPECT_TRUE(reach[0].count(n) || outline.count(n) || n == first_page)
            << "object " << n << " of page 1's section";
    }
    for (std::uint32_t n = 1; n < first_part; ++n) {
        if (static_cast<Indirect*>(doc->GetObj(n))->GetField1() == Indirect::e_in_file) {
            EXPECT_GE(offset(n), end_of_first) << "object " << n << " before E";
        }
    }
    for (std::size_t p = 1; p < pages.size(); ++p) {
        SCOPED_TRACE("page " + std::to_string(p + 1));
        for (std::uint32_t n : reach[p]) {
            if (document_level(n)) {
                continue;
            }
            const bool shared = in_section(0, n) || later_users[n] > 1;
            EXPECT_EQ(hints.shared[p].count(n) != 0, shared) << "object " << n;
            EXPECT_EQ(in_section(p, n), !shared && !other.count(n)) << "object " << n;
        }
        for (std::uint32_t n = pages[p]->GetObjNum() + 1; in_section(p, n); ++n) {
            EXPECT_TRUE(reach[p].count(n) && later_users[n] == 1 && !other.count(n) &&
                        !reach[0].count(n))
                << "object " << n << " of the section";
        }
        for (std::uint32_t n : hints.shared[p]) {
            EXPECT_TRUE(reach[p].count(n)) << "listed object " << n;
        }
    }
}

}  // namespace

TEST(LinearizeTest, EveryPartHoldsWhatItsPageReaches)
{
    for (const PartCase& c : PartCases()) {
        for (std::uint32_t flags : {kClassic, kStreams}) {
            SCOPED_TRACE(std::string(c.name) + (flags == kStreams ? ", object streams" : ""));
            ExpectPagesHoldWhatTheyReach(SaveChecked(PartDoc(c).Bytes(), flags, 3).bytes);
        }
    }
}

TEST(LinearizeTest, TwoHundredFiftyFirstPageDictionariesFillThreeObjectStreams)
{
    Doc d;
    std::string refs;
    for (int i = 0; i < 250; ++i) {
        d.extra_objects.push_back("<< /I " + std::to_string(i) + " >>");
        refs += std::to_string(d.Extra(i)) + " 0 R ";
    }
    d.page_extra = [&](int) { return "/Resources << >> /X [" + refs + "]"; };
    const Layout l = SaveChecked(d.Bytes(), kStreams, 1);
    auto back = OpenBytes(l.bytes);
    const long first_page = l.lin.at("O");
    const int hint = std::stoi(l.bytes.substr(static_cast<std::size_t>(l.lin.at("H0")), 12));
    std::vector<long> counts;
    for (long n = first_page; n < hint; ++n) {
        Obj* obj = back->GetObj(static_cast<std::uint32_t>(n));
        Obj* type = obj->IsStream() ? obj->FindObj("Type") : nullptr;
        if (type && type->IsName() && std::string(type->GetName()) == "ObjStm") {
            counts.push_back(static_cast<long>(obj->FindObj("N")->GetNumber()));
        }
    }
    EXPECT_EQ(counts, (std::vector<long>{100, 100, 50}));
    // Every dictionary reads back through its stream.
    for (int i = 0; i < 250; i += 49) {
        Obj* page = back->GetObj(static_cast<std::uint32_t>(first_page));
        EXPECT_EQ(page->FindObj("X")->GetAt(i)->FindObj("I")->GetNumber(), i);
    }
}

TEST(LinearizeTest, OutlinesFirstBelongToTheFirstPage)
{
    Doc d;
    d.pages = 2;
    const int outlines = d.Extra(0), item = d.Extra(1);
    d.extra_objects = {
        "<< /Type /Outlines /First " + std::to_string(item) + " 0 R /Last " + std::to_string(item) +
            " 0 R /Count 1 >>",
        "<< /Title (One) /Parent " + std::to_string(outlines) + " 0 R /Dest [5 0 R /Fit] >>"};
    d.catalog_extra = "/PageMode /UseOutlines /Outlines " + std::to_string(outlines) + " 0 R";
    for (std::uint32_t flags : {kClassic, kStreams}) {
        SCOPED_TRACE(flags);
        auto doc = OpenLinar(d.Bytes());
        Obj* root = doc->GetObj(outlines);
        Obj* child = doc->GetObj(item);
        doc->LinearizeObjects((flags & e_no_object_streams) == 0);
        const LinInfo& info = *doc->GetLinInfo();
        // Right after the first page's own objects, inside its section and its count.
        EXPECT_EQ(info.m_outline_first, root->GetObjNum());
        EXPECT_EQ(info.m_outline_count, 2u);
        EXPECT_EQ(child->GetObjNum(), root->GetObjNum() + 1);
        EXPECT_GT(root->GetObjNum(), info.m_first_page->GetObjNum());
        EXPECT_LT(child->GetObjNum(), info.m_hint_stm->GetObjNum());
        EXPECT_GE(info.m_sections[0].second->GetObjNum(), child->GetObjNum());
        doc->ClearLinInfo();

        const Layout l = SaveChecked(d.Bytes(), flags, 2);
        auto back = OpenBytes(l.bytes);
        Obj* hint = nullptr;
        const std::string data = HintData(*back, l, &hint);
        ASSERT_NE(hint->FindObj("O"), nullptr);
        Bits bits(data, static_cast<std::size_t>(hint->FindObj("O")->GetNumber()));
        const std::uint32_t first = bits.Get(32);
        bits.Get(32);
        EXPECT_EQ(bits.Get(32), 2u);
        EXPECT_GT(first, static_cast<std::uint32_t>(l.lin.at("O")));
    }
}

TEST(LinearizeTest, ThumbnailsOfPagesOneAndFourOfFiveGiveRunsZeroAndTwo)
{
    // A thumbnail whose colour space stream the page content uses too: the thumbnail gets a
    // copy of its own.
    Doc d;
    d.pages = 5;
    const int cs = d.Extra(0), t1 = d.Extra(1), t4 = d.Extra(2);
    const std::string thumb_dict =
        "/Width 2 /Height 2 /BitsPerComponent 8 /ColorSpace [/ICCBased " + std::to_string(cs) +
        " 0 R]";
    auto stream = [](const std::string& dict, const std::string& data) {
        return "<<" + dict + " /Length " + std::to_string(data.size()) + ">>\nstream\n" + data +
               "\nendstream";
    };
    d.extra_objects = {stream("/N 1", "icc"), stream(thumb_dict, "abcdefghijkl"),
                       stream(thumb_dict, "mnopqrstuvwx")};
    d.page_extra = [&](int p) {
        std::string s =
            "/Resources << /ColorSpace << /C0 [/ICCBased " + std::to_string(cs) + " 0 R] >> >>";
        if (p == 1) s += " /Thumb " + std::to_string(t1) + " 0 R";
        if (p == 4) s += " /Thumb " + std::to_string(t4) + " 0 R";
        return s;
    };
    for (std::uint32_t flags : {kClassic, kStreams}) {
        SCOPED_TRACE(flags);
        const Layout l = SaveChecked(d.Bytes(), flags, 5);
        auto back = OpenBytes(l.bytes);
        Obj* hint = nullptr;
        const std::string data = HintData(*back, l, &hint);
        ASSERT_NE(hint->FindObj("T"), nullptr);
        Bits bits(data, static_cast<std::size_t>(hint->FindObj("T")->GetNumber()));
        const std::uint32_t first_thumb = bits.Get(32);
        bits.Get(32);
        EXPECT_EQ(bits.Get(32), 2u);  // pages with a thumbnail
        const unsigned b_run = bits.Get(16);
        EXPECT_EQ(b_run, 2u);  // the greatest run is 2
        bits.Get(32);
        bits.Get(16);
        bits.Get(32);
        bits.Get(16);
        for (int i = 0; i < 4; ++i) bits.Get(32);
        EXPECT_EQ(bits.Get(b_run), 0u);
        EXPECT_EQ(bits.Get(b_run), 2u);
        // The thumbnail of page 1 is the first thumbnail object, with a private colour space.
        Obj* page1 = back->GetObj(static_cast<std::uint32_t>(l.lin.at("O")));
        Obj* thumb = page1->FindObj("Thumb");
        EXPECT_EQ(thumb->GetObjNum(), first_thumb);
        Obj* own = thumb->FindObj("ColorSpace")->GetAt(1);
        Obj* pages = page1->FindObj("Resources")->FindObj("ColorSpace")->FindObj("C0")->GetAt(1);
        EXPECT_NE(own->GetObjNum(), pages->GetObjNum());
    }
}

TEST(LinearizeTest, InheritedAttributesMoveIntoThePages)
{
    // Page 1 inherits MediaBox (from the root) and Resources and Rotate (from a middle node);
    // page 2 has nothing anywhere.
    PdfWriter w("%PDF-1.7\n");
    w.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    w.Object(2, "<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 /MediaBox [0 0 10 20] >>");
    w.Object(3,
             "<< /Type /Pages /Parent 2 0 R /Kids [4 0 R] /Count 1 /Rotate 90 "
             "/Resources << /Font << >> >> >>");
    w.Object(4, "<< /Type /Page /Parent 3 0 R >>");
    w.Object(5, "<< /Type /Page >>");
    w.ClassicXRef("/Root 1 0 R");
    auto doc = OpenLinar(w.Data());
    Obj* root = doc->GetObj(2);
    Obj* middle = doc->GetObj(3);
    Obj* page1 = doc->GetObj(4);
    Obj* page2 = doc->GetObj(5);
    doc->LinearizeObjects(false);
    EXPECT_EQ(page1->FindObj("MediaBox")->GetAt(3)->GetNumber(), 20);
    EXPECT_EQ(page1->FindObj("Rotate")->GetNumber(), 90);
    EXPECT_TRUE(page1->FindObj("Resources")->FindObj("Font")->IsDict());
    EXPECT_EQ(page2->FindObj("MediaBox")->GetAt(2)->GetNumber(), 612);
    EXPECT_TRUE(page2->FindObj("Resources")->IsDict());
    for (Obj* node : {root, middle}) {
        for (const char* key : {"MediaBox", "Resources", "Rotate", "CropBox"}) {
            EXPECT_EQ(node->FindObj(key), nullptr) << key;
        }
    }
    doc->ClearLinInfo();
}

TEST(LinearizeTest, APageOrNodeListedAgainHoldsItsPagesAgainWithObjectsOfTheirOwn)
{
    // Pages 3, 5 and 7 (contents "0 0 1 1 re f", "0 0 2 1 re f", "0 0 3 1 re f"; the first two
    // cases have only pages 3 and 5); the nodes from 9 on (7 and 8 with two pages) are the
    // extra objects. The tree lists a page or a node more than once, which every reader counts
    // again each time; a node that lists a node above it leads back and holds no page there,
    // and the written tree leaves that kid out.
    const std::string node = "<< /Type /Pages /Parent ";
    struct Case {
        const char* name;
        int pages;
        std::string root_kids;
        int count;
        std::vector<int> expected;  // the pages readers see, by content
        std::vector<std::string> nodes;
        std::function<int(int)> parent;
    };
    const auto root = [](int) { return 2; };
    const Case cases[] = {
        {"page repeated last", 2, "3 0 R 5 0 R 3 0 R", 3, {1, 2, 1}, {}, root},
        {"page repeated first", 2, "3 0 R 3 0 R 5 0 R", 3, {1, 1, 2}, {}, root},
        {"page three times", 2, "3 0 R 3 0 R 5 0 R 3 0 R", 4, {1, 1, 2, 1}, {}, root},
        {"page in two nodes",
         2,
         "7 0 R 8 0 R",
         3,
         {1, 2, 1},
         {node + "2 0 R /Kids [3 0 R 5 0 R] /Count 2 >>", node + "2 0 R /Kids [3 0 R] /Count 1 >>"},
         [](int) { return 7; }},
        {"node repeated",
         3,
         "9 0 R 7 0 R 9 0 R",
         5,
         {1, 2, 3, 1, 2},
         {node + "2 0 R /Kids [3 0 R 5 0 R] /Count 2 >>"},
         [](int p) { return p < 3 ? 9 : 2; }},
        {"node repeated in a node repeated",
         3,
         "10 0 R 10 0 R",
         10,
         {1, 2, 3, 1, 2, 1, 2, 3, 1, 2},
         {node + "10 0 R /Kids [3 0 R 5 0 R] /Count 2 >>",
          node + "2 0 R /Kids [9 0 R 7 0 R 9 0 R] /Count 5 >>"},
         [](int p) { return p < 3 ? 9 : 10; }},
        {"node repeated, its Kids an object of their own",
         3,
         "9 0 R 7 0 R 9 0 R",
         5,
         {1, 2, 3, 1, 2},
         {node + "2 0 R /Kids 10 0 R /Count 2 >>", "[3 0 R 5 0 R]"},
         [](int p) { return p < 3 ? 9 : 2; }},
        {"two nodes with the same Kids",
         3,
         "9 0 R 7 0 R 10 0 R",
         5,
         {1, 2, 3, 1, 2},
         {node + "2 0 R /Kids 11 0 R /Count 2 >>", node + "2 0 R /Kids 11 0 R /Count 2 >>",
          "[3 0 R 5 0 R]"},
         [](int p) { return p < 3 ? 9 : 2; }},
        {"node repeated that lists the root",
         3,
         "9 0 R 7 0 R 9 0 R",
         3,
         {1, 3, 1},
         {node + "2 0 R /Kids [3 0 R 2 0 R] /Count 1 >>"},
         [](int p) { return p == 1 ? 9 : 2; }},
        // Node 10, walked inside node 9, leads back into 9 there: listed again by the root, it
        // holds page 5 only, as where it was first counted.
        {"node repeated that lists a node above it",
         3,
         "9 0 R 7 0 R 10 0 R",
         4,
         {1, 2, 3, 2},
         {node + "2 0 R /Kids [3 0 R 10 0 R] /Count 2 >>",
          node + "9 0 R /Kids [5 0 R 9 0 R] /Count 1 >>"},
         [](int p) { return p < 3 ? 8 + p : 2; }},
    };
    for (const Case& c : cases) {
        Doc d;
        d.pages = c.pages;
        d.root_kids = c.root_kids;
        d.count = c.count;
        d.extra_objects = c.nodes;
        d.parent = c.parent;
        for (std::uint32_t flags : {kClassic, kStreams}) {
            SCOPED_TRACE(std::string(c.name) + (flags == kStreams ? ", object streams" : ""));
            const int n = static_cast<int>(c.expected.size());
            const Layout l = SaveChecked(d.Bytes(), flags, n);
            auto back = OpenBytes(l.bytes);
            // The tree's leaves, in order, with the node that lists each; every node is
            // entered once and none leads back to one above it.
            std::vector<std::pair<Obj*, Obj*>> leaves;
            std::set<std::uint32_t> entered;
            std::vector<std::uint32_t> path;
            std::function<void(Obj*)> walk = [&](Obj* node) {
                EXPECT_TRUE(entered.insert(node->GetObjNum()).second)
                    << "node " << node->GetObjNum() << " is entered again";
                path.push_back(node->GetObjNum());
                Obj* kids = node->FindObj("Kids");
                for (std::size_t i = 0; i < kids->Size(); ++i) {
                    Obj* kid = kids->GetAt(i);
                    if (!kid->FindObj("Kids")) {
                        leaves.push_back({kid, node});
                    } else if (std::count(path.begin(), path.end(), kid->GetObjNum()) != 0) {
                        ADD_FAILURE() << "node " << node->GetObjNum() << " leads back to "
                                      << kid->GetObjNum();
                    } else {
                        EXPECT_EQ(kid->FindObj("Parent")->GetObjNum(), node->GetObjNum());
                        walk(kid);
                    }
                }
                path.pop_back();
            };
            walk(back->GetRoot()->FindObj("Pages"));
            ASSERT_EQ(leaves.size(), c.expected.size());
            EXPECT_EQ(back->GetRoot()->FindObj("Pages")->FindObj("Count")->GetNumber(), n);
            std::set<std::uint32_t> numbers;
            for (std::size_t i = 0; i < leaves.size(); ++i) {
                Obj* page = leaves[i].first;
                numbers.insert(page->GetObjNum());
                EXPECT_EQ(page->FindObj("Parent")->GetObjNum(), leaves[i].second->GetObjNum());
                EXPECT_EQ(ReadAll(page->FindObj("Contents")->GetDecodedStream()),
                          "0 0 " + std::to_string(c.expected[i]) + " 1 re f");
            }
            EXPECT_EQ(numbers.size(), c.expected.size()) << "every page is an object of its own";
            EXPECT_EQ(ReadPageHints(*back, l).objects.size(), c.expected.size());
            if (HaveQpdf()) {
                const std::string report = QpdfShow(l.bytes, "--check-linearization");
                EXPECT_NE(report.find("no linearization errors"), std::string::npos) << report;
                EXPECT_EQ(report.find("WARNING"), std::string::npos) << report;
            }
        }
    }
}

TEST(LinearizeTest, SmallResourcesComeBeforeContentsAndLargeOnesAfter)
{
    // The font (with a Length1 program) and the image come after the content stream; the
    // font dictionary and a Form XObject before it.
    Doc d;
    const int font = d.Extra(0), prog = d.Extra(1), image = d.Extra(2), form = d.Extra(3);
    auto stream = [](const std::string& dict, const std::string& data) {
        return "<<" + dict + " /Length " + std::to_string(data.size()) + ">>\nstream\n" + data +
               "\nendstream";
    };
    d.extra_objects = {
        "<< /Type /Font /Subtype /TrueType /FontDescriptor << /FontFile2 " + std::to_string(prog) +
            " 0 R >> >>",
        stream("/Length1 4", "true"),
        stream("/Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceGray",
               "x"),
        stream("/Subtype /Form /BBox [0 0 1 1]", "")};
    d.page_extra = [&](int) {
        return "/Resources << /Font << /F " + std::to_string(font) + " 0 R >> /XObject << /I " +
               std::to_string(image) + " 0 R /Fm " + std::to_string(form) + " 0 R >> >>";
    };
    auto doc = OpenLinar(d.Bytes());
    Obj* f = doc->GetObj(font);
    Obj* p = doc->GetObj(prog);
    Obj* i = doc->GetObj(image);
    Obj* fm = doc->GetObj(form);
    Obj* contents = doc->GetObj(4);
    doc->LinearizeObjects(false);
    EXPECT_LT(f->GetObjNum(), contents->GetObjNum());
    EXPECT_LT(fm->GetObjNum(), contents->GetObjNum());
    EXPECT_GT(p->GetObjNum(), contents->GetObjNum());
    EXPECT_GT(i->GetObjNum(), contents->GetObjNum());
    doc->ClearLinInfo();
}

TEST(LinearizeTest, AReferenceToAFreeObjectBecomesANullObject)
{
    PdfWriter w("%PDF-1.7\n");
    w.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    w.Object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    w.Object(3, "<< /Type /Page /Parent 2 0 R >>");
    w.Object(6, "<< /Unreachable true >>");
    w.ClassicXRef("/Root 1 0 R");
    auto doc = OpenLinar(w.Data());
    // A reference made in memory to the free entry 5.
    Obj* free_entry = doc->GetObj(5);
    ASSERT_TRUE(free_entry->IsFree());
    doc->GetObj(3)->Put("Gone", free_entry);
    const std::string out = Save(*doc, kClassic);
    auto back = OpenBytes(out);
    const Layout l = ReadLayout(out);
    (void)l;
    // Lookups treat a null value as absent: read the reference from the bytes.
    const long gone = Number(out, "Gone");
    ASSERT_GT(gone, 0);
    Obj* target = back->GetObj(static_cast<std::uint32_t>(gone));
    EXPECT_FALSE(target->IsFree());
    EXPECT_TRUE(target->IsNull());
    EXPECT_EQ(out.find("/Unreachable"), std::string::npos);
}

// A stream whose Length names an object that cannot be read keeps its data, measured: the
// object's failure is its own.
TEST(LinearizeTest, AStreamWhoseLengthObjectCannotBeReadKeepsItsData)
{
    const std::string content = "0 0 m 100 100 l 200 0 l S";
    for (const char* length_object : {"abc ] >>", "<< /A", "(unclosed"}) {
        PdfWriter w("%PDF-1.7\n");
        w.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
        w.Object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
        w.Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>");
        w.Object(4, "<< /Length 5 0 R >>\nstream\n" + content + "\nendstream");
        w.Object(5, length_object);
        w.ClassicXRef("/Root 1 0 R");
        for (std::uint32_t flags : {kClassic, kStreams}) {
            SCOPED_TRACE(std::string(length_object) +
                         (flags == kStreams ? ", object streams" : ""));
            auto doc = OpenLinar(w.Data());
            auto back = OpenBytes(Save(*doc, flags));
            Obj* page =
                back->GetTrailer()->FindObj("Root")->FindObj("Pages")->FindObj("Kids")->GetAt(0);
            Obj* contents = page->FindObj("Contents");
            EXPECT_TRUE(contents && contents->IsStream());
            if (contents && contents->IsStream()) {
                EXPECT_EQ(ReadAll(contents->GetDecodedStream()), content);
            }
        }
    }
}

TEST(LinearizeTest, CrossReferenceStreamTrailerBecomesADictionary)
{
    PdfWriter w("%PDF-1.7\n");
    w.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    w.Object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    w.Object(3, "<< /Type /Page /Parent 2 0 R >>");
    w.XRefStream(4, w.FileRows(), "/Root 1 0 R", 5);
    const Layout l = SaveChecked(w.Data(), kClassic, 1);
    const std::size_t x1 = static_cast<std::size_t>(l.last_startxref);
    const std::size_t trailer = l.bytes.find("trailer", x1);
    const std::string dict = l.bytes.substr(trailer, l.bytes.find("startxref", trailer) - trailer);
    for (const char* key : {"/Type", "/W ", "/Index", "/Filter", "/DecodeParms", "/Length"}) {
        EXPECT_EQ(dict.find(key), std::string::npos) << key << " in " << dict;
    }
    EXPECT_NE(dict.find("/Prev"), std::string::npos);
}

TEST(LinearizeTest, FailuresAreLinearizationErrorsAndLeaveNoRecord)
{
    struct Case {
        std::string file;
        const char* message;
        const char* condition;
    };
    PdfWriter none("%PDF-1.7\n");
    none.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    none.Object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    none.ClassicXRef("/Root 1 0 R");
    // A chain of nodes above one page, twenty of them listing the next one twice: 2^20 pages,
    // more than a file can number objects. It fails before any copy is made.
    PdfWriter doubled("%PDF-1.7\n");
    doubled.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    for (int i = 0; i <= 21; ++i) {
        const std::string next = std::to_string(i < 21 ? i + 3 : 30);
        doubled.Object(i + 2, "<< /Type /Pages /Kids [" + next + " 0 R " +
                                  (i > 0 && i < 21 ? next + " 0 R" : "") + "] /Count 1 >>");
    }
    doubled.Object(30, "<< /Type /Page /Parent 23 0 R /MediaBox [0 0 10 10] >>");
    doubled.ClassicXRef("/Root 1 0 R");
    const Case cases[] = {
        {none.Data(), "The document contains no pages.", "itr != end"},
        {doubled.Data(), "The page tree lists its nodes more often than a file can hold pages.",
         "objects <= Limits::kMaxObjNum"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const std::string lin = std::string("An error occurred during linearization: ") + c.message;
        for (std::uint32_t flags : {kClassic, kStreams}) {
            auto doc = OpenLinar(c.file);
            const std::uint8_t* buf = nullptr;
            std::size_t size = 0;
            ExpectError([&] { doc->Save(buf, size, flags, nullptr, "%PDF-1.7"); }, lin.c_str(),
                        "!exception_during_lin", "mvn::SDF::SDFLinarDoc::Save");
            EXPECT_EQ(doc->GetLinInfo(), nullptr);
            ExpectError([&] { doc->LinO(true); }, lin.c_str(), "false",
                        "mvn::SDF::SDFLinarDoc::LinO");
        }
        auto doc = OpenLinar(c.file);
        ExpectError([&] { doc->LinearizeObjects(false); }, c.message, c.condition,
                    "mvn::SDF::SDFLinarDoc::LinearizeObjects");
        if (c.file == doubled.Data()) {
            EXPECT_EQ(doc->GetRoot()->FindObj("Pages")->FindObj("Kids")->Size(), 1U);
            EXPECT_EQ(doc->GetObj(3)->FindObj("Kids")->GetAt(1)->GetObjNum(), 4U)
                << "no copy is made";
        }
    }
}

TEST(LinearizeTest, WithoutTheFlagTheSaveIsOrdinary)
{
    Doc d;
    auto doc = OpenLinar(d.Bytes());
    const std::string out = Save(*doc, e_no_object_streams);
    EXPECT_EQ(out.find("/Linearized"), std::string::npos);
    // A linearized input saved again without the flag gives an ordinary file too.
    const Layout l = SaveChecked(d.Bytes(), kClassic, 1);
    auto again = OpenLinar(l.bytes);
    const std::string plain = Save(*again, e_no_object_streams);
    EXPECT_GT(plain.find("/Linearized"), plain.find("endobj"));
}

TEST(LinearizeTest, SavingTwiceInARowReadsFromTheBytesJustWritten)
{
    Doc d;
    d.pages = 2;
    auto doc = OpenLinar(d.Bytes());
    const std::string first = Save(*doc, kStreams);
    const std::string second = Save(*doc, kClassic);
    const Layout l = ReadLayout(second);
    EXPECT_EQ(l.lin.at("L"), static_cast<long>(second.size()));
    EXPECT_EQ(doc->GetObj(static_cast<std::uint32_t>(l.lin.at("O")))->FindObj("Type")->GetName(),
              std::string("Page"));
}

class LinearizePathTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string tmpl = (fs::temp_directory_path() / "mvn-linear-XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
    }
    void TearDown() override
    {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    static std::string Read(const fs::path& p)
    {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    fs::path dir;
};

TEST_F(LinearizePathTest, SaveOverTheFileTheDocumentWasReadFrom)
{
    Doc d;
    d.pages = 2;
    const fs::path path = dir / "in.pdf";
    std::ofstream(path, std::ios::binary) << d.Bytes();
    const UString upath(path.string(), UString::e_utf8_bytes);
    auto doc = std::make_unique<SDFLinarDoc>(new Filters::StdFile(upath));
    doc->Save(upath, kClassic, nullptr, "%PDF-1.7");
    EXPECT_EQ(doc->GetLinInfo(), nullptr);
    const Layout l = ReadLayout(Read(path));
    EXPECT_EQ(l.lin.at("L"), static_cast<long>(fs::file_size(path)));
    // The document reads the new file: its object numbers are the new ones.
    Obj* page = doc->GetObj(static_cast<std::uint32_t>(l.lin.at("O")));
    EXPECT_STREQ(page->FindObj("Type")->GetName(), "Page");
    std::unique_ptr<Filters::Filter> content(page->FindObj("Contents")->GetDecodedStream());
    EXPECT_GT(content->Size(), 0u);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

TEST_F(LinearizePathTest, ALinkIsFollowedAndAFifoWrittenInto)
{
    Doc d;
    d.pages = 2;
    fs::create_directory(dir / "real");
    std::ofstream(dir / "real" / "out.pdf") << "old";
    fs::create_symlink("real/out.pdf", dir / "link.pdf");
    auto doc = OpenLinar(d.Bytes());
    doc->Save(UString((dir / "link.pdf").string(), UString::e_utf8_bytes), kClassic, nullptr,
              "%PDF-1.7");
    EXPECT_TRUE(fs::is_symlink(dir / "link.pdf"));
    const std::string bytes = Read(dir / "real" / "out.pdf");
    EXPECT_EQ(ReadLayout(bytes).lin.at("L"), static_cast<long>(bytes.size()));

    mvn::test::FifoReader reader((dir / "fifo.pdf").string());
    ASSERT_TRUE(reader.Made());
    auto into_fifo = OpenLinar(d.Bytes());
    into_fifo->Save(UString((dir / "fifo.pdf").string(), UString::e_utf8_bytes), kStreams, nullptr,
                    "%PDF-1.7");
    const std::string written = reader.Take();
    EXPECT_TRUE(mvn::test::IsFifo((dir / "fifo.pdf").string()));
    const Layout l = ReadLayout(written);
    EXPECT_EQ(l.lin.at("L"), static_cast<long>(written.size()));
    // The document reads what it wrote, kept in a file of its own.
    Obj* page = into_fifo->GetObj(static_cast<std::uint32_t>(l.lin.at("O")));
    EXPECT_STREQ(page->FindObj("Type")->GetName(), "Page");
}
