#pragma once
// The process-wide name tables of the PDF enumerations that files spell as names. Each table
// is registered once, before main (and, whatever the order of static set-up, before its first
// use), and is only read afterwards; the mappers are destroyed at exit.

#include "Common/SimpleEnumMapper.h"

namespace mvn {
namespace PDF {

// Fill the table's mapper unless it exists already.
void RegisterFieldTypeNames();
void RegisterActionTypeNames();
void RegisterAnnotTypeNames();
void RegisterLineEndingNames();
void RegisterFileAttachmentIconNames();
void RegisterTextIconNames();
void RegisterStampIconNames();
void RegisterToolModeNames();

// The mappers, for SimpleEnumMapper::GetType; each registers its table if needed.
const SimpleEnumMapper& FieldTypeNames();           // Button .. Signature, Unknown 6
const SimpleEnumMapper& ActionTypeNames();          // GoTo .. RichMediaExecute, Unknown 19
const SimpleEnumMapper& AnnotTypeNames();           // Text .. RichMedia, Unknown 28
const SimpleEnumMapper& LineEndingNames();          // Square .. Slash, None 9, Unknown 10
const SimpleEnumMapper& FileAttachmentIconNames();  // Graph .. Tag, Unknown 4
const SimpleEnumMapper& TextIconNames();            // Comment .. Note, Unknown 7
const SimpleEnumMapper& StampIconNames();           // Approved .. Draft, Unknown 14
const SimpleEnumMapper& ToolModeNames();            // display names, 0 .. 34

}  // namespace PDF
}  // namespace mvn
