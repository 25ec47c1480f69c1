// mvntool fill IN OUT name=value... [--fdf F] [--xfdf F] [--password P]: fills form fields
// and saves the result, for checks of field values and appearances against other PDF readers.
// FDF and XFDF data are merged first, then each name=value pair is set (a name for buttons, a
// text string for every other field) and the appearances of the fields set are rebuilt.
#include <map>
#include <string>

#include "Command.h"
#include "Common/Exception.h"
#include "Common/UString.h"
#include "FDF/FDFDoc.h"
#include "Filters/StdFile.h"
#include "PDF/Field.h"
#include "PDF/FieldIterator.h"
#include "PDF/Font/Base14.h"
#include "PDF/PDFDoc.h"
#include "PDF/Quintrel.h"
#include "SDF/Name.h"
#include "SDF/SDFDoc.h"
#include "SDF/Str.h"

namespace mvntool {
namespace {

mvn::UString Utf8(const std::string& text)
{
    return mvn::UString(text, mvn::UString::e_utf8_bytes);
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
    const bool opened =
        password.empty() ? doc.InitSecurityHandler() : doc.InitStdSecurityHandler(password.c_str());
    MVN_ASSERT(opened, "mvntool::Fill", "The password does not open the document");

    const std::string fdf = Option(args, "fdf");
    if (!fdf.empty()) {
        mvn::FDF::FDFDoc data(Utf8(fdf));
        doc.FDFMerge(data.GetSDFDoc());
    }
    const std::string xfdf = Option(args, "xfdf");
    if (!xfdf.empty()) {
        doc.XFDFMerge(new mvn::Filters::StdFile(Utf8(xfdf)));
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
        it->RefreshAppearance();
    }
    for (const auto& [name, value] : values) {
        MVN_ASSERT(found.count(name) != 0, "mvntool::Fill", ("No field named " + name).c_str());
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
