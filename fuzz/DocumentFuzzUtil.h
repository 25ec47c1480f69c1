#pragma once
// The document-level fuzz targets: the fuzzer's bytes opened as a PDF document, with the
// standard fonts set up once per process as a program that draws or reads text sets them up.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "Filters/ExtBufInputFilter.h"
#include "PDF/PDFDoc.h"
#include "Support/StandardFonts.h"

namespace mvn_fuzz {

// The document over `data` (not copied: it must outlive the document), or null when its
// security handler refuses it (an unknown handler or a password it needs). Errors of a damaged
// file propagate as the toolkit's exceptions.
inline std::unique_ptr<mvn::PDF::PDFDoc> OpenFuzzDocument(const std::uint8_t* data,
                                                          std::size_t size)
{
    mvn::test::UseStandardFonts();
    auto doc = std::make_unique<mvn::PDF::PDFDoc>(new mvn::Filters::ExtBufInputFilter(data, size));
    if (!doc->InitSecurityHandler()) return nullptr;
    return doc;
}

}  // namespace mvn_fuzz
