// mvntool outline: prints the document outline, one line per item, tab-separated: the depth
// (1 for top-level items), the title in double quotes (line breaks and tabs escaped as \n, \r,
// \t), and the number of the page the item leads to, or "-". An item leading to a page object
// the page tree lists more than once gives the first of its pages, where readers go. With
// --edit OUT, items are added first (see EditOutline), the edited document is saved to OUT and
// its outline is printed.
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Command.h"
#include "Common/UString.h"
#include "PDF/Action.h"
#include "PDF/Bookmark.h"
#include "PDF/Destination.h"
#include "PDF/PDFDoc.h"
#include "PDF/PageIterator.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"

namespace mvntool {
namespace {

using mvn::PDF::Bookmark;
using mvn::PDF::Destination;

// The page number an item leads to; 0 when none. `numbers` gives each page object its first
// number.
int TargetPage(const Bookmark& item, const std::map<mvn::SDF::Obj*, int>& numbers)
{
    try {
        mvn::SDF::Obj* action = item.GetAction();
        if (!action) return 0;
        Destination dest = action->IsDict() ? mvn::PDF::Action(action).GetDest()
                                            : Destination(Destination::ResolveNamed(action));
        if (!dest.IsValid()) return 0;
        mvn::SDF::Obj* page = dest.GetPage();
        // A page named by its number (from 0) is that page, whichever place of a page object
        // listed more than once it is.
        mvn::SDF::Obj* named = dest.GetExplicitDestObj()->GetAt(0);
        if (page != named) return static_cast<int>(std::trunc(named->GetNumber())) + 1;
        auto found = numbers.find(page);
        return found == numbers.end() ? 0 : found->second;
    } catch (const std::exception&) {
        return 0;
    }
}

// The title on one line: line breaks and tabs as escapes.
std::string OneLine(const std::string& title)
{
    std::string out;
    for (char c : title) {
        switch (c) {
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default: out += c;
        }
    }
    return out;
}

// For the first, the middle and the last page: a top-level item "Added root N" and an item
// "Added child N" under the first top-level item, each leading to page N. `pages` holds the
// page objects in the order of their numbers.
void EditOutline(mvn::PDF::PDFDoc& doc, const std::vector<mvn::SDF::Obj*>& pages)
{
    if (pages.empty()) return;
    const int last = static_cast<int>(pages.size());
    mvn::SDF::SDFDoc& sdf = *doc.GetSDFDoc();
    auto item = [&](const char* kind, int number) {
        Bookmark made = Bookmark::Create(
            sdf,
            mvn::UString(std::string(kind) + std::to_string(number), mvn::UString::e_utf8_bytes));
        mvn::SDF::Obj* dest = sdf.CreateIndirectArray();
        dest->PushBack(pages[number - 1]);
        dest->PushBackName("Fit");
        made.SetAction(dest);
        return made;
    };
    for (int number : std::set<int>{1, (last + 1) / 2, last}) {
        doc.AddRootBookmark(item("Added root ", number));
        doc.GetFirstBookmark().AddChild(item("Added child ", number));
    }
}

int Run(const Args& args)
{
    const Args pos = Positionals(args, 1);
    const std::string edited = Option(args, "edit");
    mvn::PDF::PDFDoc doc(mvn::UString(pos[0], mvn::UString::e_utf8_bytes));
    doc.InitSecurityHandler();
    // Every page in order, and the first number of each page object: a tree may list a page
    // more than once.
    std::vector<mvn::SDF::Obj*> pages;
    std::map<mvn::SDF::Obj*, int> numbers;
    for (auto it = doc.PageBegin(); it != doc.PageEnd(); ++it) {
        pages.push_back(it->GetSDFObj());
        numbers.emplace(pages.back(), it.GetPageNumber());
    }
    if (!edited.empty()) {
        EditOutline(doc, pages);
        doc.GetSDFDoc()->Save(mvn::UString(edited, mvn::UString::e_utf8_bytes),
                              mvn::SDF::e_drop_unreferenced, nullptr, "%PDF-1.7");
    }
    // The outline passed the loop check: each item is met once.
    std::vector<std::pair<Bookmark, int>> stack;
    if (Bookmark first = doc.GetFirstBookmark(); first.IsValid()) stack.emplace_back(first, 1);
    while (!stack.empty()) {
        auto [item, depth] = stack.back();
        stack.pop_back();
        const int page = TargetPage(item, numbers);
        const std::string title = OneLine(item.GetTitle().ConvertToUtf8());
        std::printf("%d\t\"%s\"\t", depth, title.c_str());
        if (page) {
            std::printf("%d\n", page);
        } else {
            std::printf("-\n");
        }
        if (Bookmark next = item.GetNext(); next.IsValid()) stack.emplace_back(next, depth);
        if (Bookmark child = item.GetFirstChild(); child.IsValid())
            stack.emplace_back(child, depth + 1);
    }
    return 0;
}

const Command command("outline", "IN",
                      "  --edit OUT  first add top-level items and children of the first item\n"
                      "              leading to the first, middle and last page, and save the\n"
                      "              edited document to OUT\n",
                      Run, "--edit=");

}  // namespace
}  // namespace mvntool
