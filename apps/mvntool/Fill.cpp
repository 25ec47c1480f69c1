// mvntool fill IN OUT name=value... [--fdf F] [--xfdf F] [--password P]: fills form fields
// and saves the result, for checks of field values and appearances against other PDF readers.
// FDF and XFDF data are merged first, then each name=value pair is set (a name for buttons, a
// text string for every other field) and the appearances of the fields set are rebuilt.
// Nothing is written when an appearance the run generates (the fields set, or every field of a
// form that asks for its appearances, "NeedAppearances") cannot be generated: the file would
// show such a field as it was, beside its new value. Each such widget is named by page and
// annotation, both counted from 1, before the run fails.
#include <cstdio>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "Command.h"
#include "Common/Exception.h"
#include "Common/UString.h"
#include "FDF/FDFDoc.h"
#include "Filters/StdFile.h"
#include "PDF/Field.h"
#include "PDF/FieldIterator.h"
#include "PDF/Font/Base14.h"
#include "PDF/PDFDoc.h"
#include "PDF/PageIterator.h"
#include "PDF/Quintrel.h"
#include "SDF/Name.h"
#include "SDF/SDFDoc.h"
#include "SDF/Str.h"
#include "Security.h"

namespace mvntool {
namespace {

mvn::UString Utf8(const std::string& text)
{
    return mvn::UString(text, mvn::UString::e_utf8_bytes);
}

// Where `widget` is listed: "page P, annotation A: ", both counted from 1; empty when no page
// lists it (or the pages cannot be read).
std::string PlaceOf(mvn::PDF::PDFDoc& doc, mvn::SDF::Obj* widget)
{
    try {
        mvn::SDF::Obj* target = widget->Resolve();
        int page = 0;
        for (auto it = doc.PageBegin(), end = doc.PageEnd(); it != end; ++it) {
            ++page;
            mvn::SDF::Obj* list = it->GetAnnots();
            if (!list || !list->IsArray()) continue;
            for (std::size_t i = 0; i < list->Size(); ++i)
                if (list->GetAt(i)->Resolve() == target)
                    return "page " + std::to_string(page) + ", annotation " +
                           std::to_string(i + 1) + ": ";
        }
    } catch (const mvn::Common::Exception&) {
    }
    return "";
}

int Run(const Args& args)
{
    Args pos;
    for (const std::string& arg : args) {
        if (arg.compare(0, 2, "--") == 0) break;
        pos.push_back(arg);
    }
    if (pos.size() < 2) throw UsageError{"fill takes IN, OUT and name=value pairs"};
    std::map<std::string, std::string> values;
    for (std::size_t i = 2; i < pos.size(); ++i) {
        const std::size_t eq = pos[i].find('=');
        if (eq == std::string::npos || eq == 0) {
            throw UsageError{"not a name=value pair: " + pos[i]};
        }
        values[pos[i].substr(0, eq)] = pos[i].substr(eq + 1);
    }

    mvn::Quintrel::LoadResourceDoc();
    mvn::PDF::Fnt::InitBase14Metrics();
    mvn::PDF::PDFDoc doc(Utf8(pos[0]));
    const std::string password = Option(args, "password");
    MVN_ASSERT(OpenSecurity(doc, password), "mvntool::Fill",
               "The password does not open the document");

    // The widgets whose appearance could not be generated, each with the error (which names
    // its field): first those the opening regenerated, as the form asked, then those the data
    // and the pairs set. A widget generated again is judged by its latest generation.
    std::vector<std::pair<mvn::SDF::Obj*, std::string>> failed;
    for (const auto& failure : doc.GetFieldAppearanceFailures())
        failed.emplace_back(failure.widget, failure.message);
    auto forget = [&failed](mvn::SDF::Obj* widget) {
        for (auto f = failed.begin(); f != failed.end(); ++f)
            if (f->first == widget) {
                failed.erase(f);
                return;
            }
    };
    // The fields the data fills are regenerated, each widget of them; the others are left.
    auto merged = [&](const std::vector<mvn::PDF::PDFDoc::FieldAppearanceFailure>& failures) {
        for (const auto& failure : failures) {
            forget(failure.widget);
            failed.emplace_back(failure.widget, failure.message);
        }
    };

    const std::string fdf = Option(args, "fdf");
    if (!fdf.empty()) {
        mvn::FDF::FDFDoc data(Utf8(fdf));
        merged(doc.FDFMerge(data.GetSDFDoc()));
    }
    const std::string xfdf = Option(args, "xfdf");
    if (!xfdf.empty()) {
        merged(doc.XFDFMerge(new mvn::Filters::StdFile(Utf8(xfdf))));
    }

    // One walk over the terminal fields sets and refreshes every widget of each named field.
    std::map<std::string, bool> found;
    for (auto it = doc.FieldBegin(), end = doc.FieldEnd(); it != end; ++it) {
        const auto value = values.find(it->GetName().ConvertToUtf8());
        if (value == values.end()) continue;
        found[value->first] = true;
        const mvn::PDF::Field::Type type = it->GetType();
        if (type == mvn::PDF::Field::e_check_box || type == mvn::PDF::Field::e_radio_button ||
            type == mvn::PDF::Field::e_button) {
            it->SetValue(new mvn::SDF::Name(value->second));
        } else {
            it->SetValue(new mvn::SDF::Str(Utf8(value->second)));
        }
        // A widget the opening could not regenerate is judged by this refresh.
        forget(it->GetSDFObj());
        try {
            it->RefreshAppearance();
        } catch (const mvn::Common::Exception& e) {
            failed.emplace_back(it->GetSDFObj(), e.GetMessage());
        }
    }
    for (const auto& [name, value] : values) {
        MVN_ASSERT(found.count(name) != 0, "mvntool::Fill", ("No field named " + name).c_str());
    }
    if (!failed.empty()) {
        for (const auto& [widget, message] : failed)
            std::fprintf(stderr, "Error: %s%s\n", PlaceOf(doc, widget).c_str(), message.c_str());
        throw std::runtime_error(std::to_string(failed.size()) +
                                 (failed.size() == 1 ? " field appearance" : " field appearances") +
                                 " could not be generated: nothing is written");
    }
    doc.GetSDFDoc()->Save(Utf8(pos[1]), mvn::SDF::e_drop_unreferenced, nullptr, "%PDF-1.7");
    return 0;
}

const Command command("fill", "IN OUT name=value... [--fdf F] [--xfdf F] [--password P]",
                      "  name=value   sets the field of that full name: buttons take the name\n"
                      "               of a state, other fields the text (UTF-8)\n"
                      "  --fdf F      merges the values of the FDF file F first\n"
                      "  --xfdf F     merges the values of the XFDF file F first\n"
                      "  --password P password of an encrypted document\n",
                      &Run, "--fdf= --xfdf= --password=");

}  // namespace
}  // namespace mvntool
