#pragma once
// What the content subcommands (ops, elements, glyphs) share: the toolkit's tables, opening a
// document with an optional password, the page asked for, a walk through a page's elements
// that enters its forms, and the number format of their output.

#include <functional>
#include <memory>
#include <string>

#include "Command.h"
#include "PDF/Element.h"
#include "PDF/ElementReaderImpl.h"
#include "PDF/PDFDoc.h"
#include "PDF/Page.h"

namespace mvntool {

// The process-wide tables the content tools read (standard-font metrics and programs,
// predefined CMaps).
void InitContentTables();
// Opens the file; with a password the standard security handler takes it. Throws on failure.
std::unique_ptr<mvn::PDF::PDFDoc> OpenDocument(const std::string& path,
                                               const std::string& password);
// Page `number` (from 1) of the document; UsageError when there is no such page.
mvn::PDF::Page PageOf(mvn::PDF::PDFDoc& doc, const std::string& number);

// Calls `visit` with every element of the page and its nesting depth (0 for the page), entering
// each form (one that is already open is not entered again). An element that cannot be read is
// reported on stderr as "warning: <message>" and reading goes on.
void WalkElements(mvn::PDF::ElementReaderImpl& reader, const mvn::PDF::Page& page,
                  const std::function<void(mvn::PDF::Element&, int)>& visit);

// A number rounded to three decimals, without trailing zeros ("12.5", "-0.333", "3").
std::string FormatNumber(double value);

}  // namespace mvntool
