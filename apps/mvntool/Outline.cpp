// mvntool outline: prints the document outline, one line per item, tab-separated: the depth
// (1 for top-level items), the title in double quotes (line breaks and tabs escaped as \n, \r,
// \t), and the number of the page the item leads to, or "-".
#include <cstdio>
#include <map>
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

namespace mvntool {
namespace {

using mvn::PDF::Bookmark;
using mvn::PDF::Destination;

// The page number an item leads to; 0 when none.
int TargetPage(const Bookmark& item, const std::map<mvn::SDF::Obj*, int>& numbers)
{
    try {
        mvn::SDF::Obj* action = item.GetAction();
        if (!action) return 0;
        Destination dest = action->IsDict() ? mvn::PDF::Action(action).GetDest()
                                            : Destination(Destination::ResolveNamed(action));
        if (!dest.IsValid()) return 0;
        auto found = numbers.find(dest.GetPage());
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

int Run(const Args& args)
{
    const Args pos = Positionals(args, 1);
    mvn::PDF::PDFDoc doc(mvn::UString(pos[0], mvn::UString::e_utf8_bytes));
    doc.InitSecurityHandler();
    std::map<mvn::SDF::Obj*, int> numbers;
    for (auto it = doc.PageBegin(); it != doc.PageEnd(); ++it) {
        numbers.emplace(it->GetSDFObj(), it.GetPageNumber());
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

const Command command("outline", "IN", "", Run);

}  // namespace
}  // namespace mvntool
