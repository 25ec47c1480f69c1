#pragma once
// Converting one opened document into image files: its security (with the password prompt),
// the settings of the page-to-image object, the page list, the output names, and the pages
// written one file each or together into one multi-page TIFF.

#include <boost/filesystem/path.hpp>

#include "VistrelOptions.h"

namespace mvn::PDF {
class PDFDoc;
}

namespace vistrel {

// True when the format option names an output format; otherwise the value is reported as refused
// and the option status recorded.
bool CheckFormat(VistrelOptions& opt);

// True when the page loop ran to its end; false when the document was given up (no valid
// password or an encryption that cannot be opened, an unknown format, a clip box that cannot be
// read, a page list that selects none of its pages, an output file that cannot be made or
// written or that an earlier input of the run wrote, an unreadable document). Failures are reported
// through opt's callback and recorded in opt.m_status. An overprint mode that is reported as
// illegal (at verbosity 2) ends the whole run: RunEnded is thrown.
bool ConvertDocument(mvn::PDF::PDFDoc& doc, const boost::filesystem::path& file,
                     const boost::filesystem::path& output_folder, VistrelOptions& opt);

}  // namespace vistrel
