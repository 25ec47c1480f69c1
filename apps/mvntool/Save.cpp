// mvntool save: saves a document the way the toolkit's users do (in full, as an update, with
// or without object streams, linearized), for checks of the output against other PDF readers.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "Command.h"
#include "Common/UString.h"
#include "Filters/StdFile.h"
#include "SDF/DocImpl.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"
#include "SDF/SDFLinarDoc.h"
#include "Security.h"
#include "TType/SaveSubsetter.h"

namespace mvntool {
namespace {

// The header written: the document's own, raised to 1.5 when object streams are written (they
// came with that version).
std::string HeaderFor(mvn::SDF::SDFDoc& doc, long flags)
{
    std::string header = doc.GetImpl()->GetHeader();
    if (header.compare(0, 5, "%PDF-") != 0) {
        header = "%PDF-1.7";
    }
    const bool obj_streams = (flags & mvn::SDF::e_no_object_streams) == 0;
    if (obj_streams && header.size() >= 8 && header[5] == '1' && header[7] < '5') {
        header = "%PDF-1.5";
    }
    return header;
}

int Run(const Args& args)
{
    const Args pos = Positionals(args, 2);
    // Flags are written in decimal or, as bit sets usually are, in hexadecimal ("0x30").
    const std::string flag_text = Option(args, "flags", "0");
    long flags = 0;
    if (flag_text.size() > 2 && flag_text[0] == '0' &&
        (flag_text[1] == 'x' || flag_text[1] == 'X')) {
        char* end = nullptr;
        flags = std::strtol(flag_text.c_str() + 2, &end, 16);
        if (*end != 0) {
            throw UsageError{"--flags is not a whole number: " + flag_text};
        }
    } else {
        flags = ToLong(flag_text, "--flags");
    }
    if (flags < 0 || flags > 0x3F) {
        throw UsageError{"--flags takes the save flags, 0 to 63"};
    }
    // Fonts listed for subsetting get subset programs, as in every save of the toolkit's users.
    mvn::TType::SaveSubsetter::Install();
    const mvn::UString in(pos[0], mvn::UString::e_utf8_bytes);
    const mvn::UString out(pos[1], mvn::UString::e_utf8_bytes);
    mvn::SDF::SDFLinarDoc doc(new mvn::Filters::StdFile(in));
    const std::string password = Option(args, "password");
    if (!password.empty()) {
        if (!OpenSecurity(doc, password)) {
            std::fprintf(stderr, "Error: the password was refused\n");
            return 1;
        }
    } else {
        doc.InitSecurityHandler();
    }
    if (Flag(args, "touch")) {
        // The catalog a damaged trailer lost is found as every save finds it; without one the
        // save itself refuses, saying why.
        if (mvn::SDF::Obj* root = doc.GetImpl()->RecoverRoot()) {
            root->SetChanged(true);
        }
    }
    doc.Save(out, static_cast<std::uint32_t>(flags), nullptr, HeaderFor(doc, flags).c_str());
    return 0;
}

const Command command(
    "save", "IN OUT",
    "  --flags N      save flags (decimal or 0x hexadecimal), added: 1 update section appended to "
    "IN (OUT must name the\n"
    "                 same file), 2 drop unreferenced objects, 4 strings in hexadecimal,\n"
    "                 8 no classic cross-reference section, 16 linearized (fast web view),\n"
    "                 32 no object streams\n"
    "  --password P   the password of an encrypted document\n"
    "  --touch        mark the catalog changed (an update section then holds it)\n",
    Run, "--flags= --password= --touch");

}  // namespace
}  // namespace mvntool
