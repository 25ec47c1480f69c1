#pragma once
// Opening the security of a document for the subcommands that take --password, as the
// converter opens it.

#include <stdexcept>
#include <string>

#include "PDF/PDFDoc.h"
#include "SDF/SDFDoc.h"
#include "SDF/StdSecurityHandler.h"

namespace mvntool {

inline mvn::SDF::SDFDoc& SdfOf(mvn::SDF::SDFDoc& doc) { return doc; }
inline mvn::SDF::SDFDoc& SdfOf(mvn::PDF::PDFDoc& doc) { return *doc.GetSDFDoc(); }

// Opens the security of `doc` (a PDF::PDFDoc or an SDF::SDFDoc) with `password`, the empty one
// when none is given. A document that opens without a password (not encrypted, or encrypted
// with an empty user password) is taken whatever password is given, as the converter and the
// other readers take it. False when the password does not open the document; an encryption
// that no password opens here (AES-256) throws, saying so.
template <class Doc>
bool OpenSecurity(Doc& doc, const std::string& password)
{
    const bool opened = password.empty() ? doc.InitSecurityHandler()
                                         : doc.InitStdSecurityHandler(password.c_str()) ||
                                               doc.InitSecurityHandler();
    if (opened) return true;
    if (const int revision = mvn::SDF::UnsupportedStdRevision(SdfOf(doc))) {
        throw std::runtime_error("the file's encryption (security handler revision " +
                                 std::to_string(revision) + ") is not supported");
    }
    return false;
}

}  // namespace mvntool
