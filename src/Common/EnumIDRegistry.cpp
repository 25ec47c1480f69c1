/*
 * Ties integer enumeration values to their names, with one constant table and one mapper per
 * enumeration. An accessor builds its mapper on the first call, feeding the table row by row
 * through TableMapper, and returns a reference to that same object on later calls. The Register
 * functions only call the accessors, and a static object at the end calls them in turn. The tables
 * are constant-initialised, so they are ready even when another unit's static initialiser asks for
 * a mapper first.
 */
#include "Common/EnumIDRegistry.h"

#include <cstddef>

namespace mvn {
namespace PDF {

namespace {

struct EnumName {
    // Written out in the row because some tables are not in numeric order, so a row's position
    // cannot stand for its value.
    int value;
    const char* name;
};

constexpr EnumName kFieldTypes[] = {
    {0, "Button"}, {1, "CheckBox"},  {2, "RadioButton"}, {3, "TextField"},
    {4, "Choice"}, {5, "Signature"}, {6, "Unknown"},
};

constexpr EnumName kActionTypes[] = {
    {0, "GoTo"},
    {1, "GoToR"},
    {2, "GoToE"},
    {3, "Launch"},
    {4, "Thread"},
    {5, "URI"},
    {6, "Sound"},
    {7, "Movie"},
    {8, "Hide"},
    {9, "Named"},
    {10, "SubmitForm"},
    {11, "ResetForm"},
    {12, "ImportData"},
    {13, "JavaScript"},
    {14, "SetOCGState"},
    {15, "Rendition"},
    {16, "Trans"},
    {17, "GoTo3DView"},
    {18, "RichMediaExecute"},
    {19, "Unknown"},
};

// Names are unique only within a table: "Sound" is 17 here but 6 among the action types, and
// "Unknown" is 28 here but 19 there. A name must therefore be looked up in the mapper of its own
// enumeration.
constexpr EnumName kAnnotTypes[] = {
    {0, "Text"},
    {1, "Link"},
    {2, "FreeText"},
    {3, "Line"},
    {4, "Square"},
    {5, "Circle"},
    {6, "Polygon"},
    {7, "PolyLine"},
    {8, "Highlight"},
    {9, "Underline"},
    {10, "Squiggly"},
    {11, "StrikeOut"},
    {12, "Stamp"},
    {13, "Caret"},
    {14, "Ink"},
    {15, "Popup"},
    {16, "FileAttachment"},
    {17, "Sound"},
    {18, "Movie"},
    {19, "Widget"},
    {20, "Screen"},
    {21, "PrinterMark"},
    {22, "TrapNet"},
    {23, "Watermark"},
    {24, "3D"},
    {25, "Redact"},
    {26, "Projection"},
    {27, "RichMedia"},
    {28, "Unknown"},
};

// Registered in this order ("None" before "Butt").
constexpr EnumName kLineEndings[] = {
    {0, "Square"},       {1, "Circle"}, {2, "Diamond"},  {3, "OpenArrow"},
    {4, "ClosedArrow"},  {9, "None"},   {5, "Butt"},     {6, "ROpenArrow"},
    {7, "RClosedArrow"}, {8, "Slash"},  {10, "Unknown"},
};

constexpr EnumName kFileAttachmentIcons[] = {
    {0, "Graph"}, {1, "PushPin"}, {2, "Paperclip"}, {3, "Tag"}, {4, "Unknown"},
};

constexpr EnumName kTextIcons[] = {
    {0, "Comment"},   {1, "Key"},    {2, "Help"}, {3, "NewParagraph"},
    {4, "Paragraph"}, {5, "Insert"}, {6, "Note"}, {7, "Unknown"},
};

constexpr EnumName kStampIcons[] = {
    {0, "Approved"},
    {1, "Experimental"},
    {2, "NotApproved"},
    {3, "AsIs"},
    {4, "Expired"},
    {5, "NotForPublicRelease"},
    {6, "Confidential"},
    {7, "Final"},
    {8, "Sold"},
    {9, "Departmental"},
    {10, "ForComment"},
    {11, "TopSecret"},
    {12, "ForPublicRelease"},
    {13, "Draft"},
    {14, "Unknown"},
};

// Display names, in registration order.
constexpr EnumName kToolModes[] = {
    {0, "Custom tool"},
    {1, "Pan"},
    {2, "Text Select by Rectangle"},
    {3, "Text Select by Structure"},
    {4, "Zoom In"},
    {5, "Zoom Out"},
    {7, "Line"},
    {9, "Rectangle"},
    {10, "Oval"},
    {8, "Arrow"},
    {11, "Freehand Drawing"},
    {6, "Annotation Edit"},
    {12, "Note"},
    {13, "Stamp"},
    {14, "Highlight"},
    {15, "Underline"},
    {16, "Cross out"},
    {17, "Squiggly Underline"},
    {19, "Callout Text Box"},
    {18, "Text Box"},
    {20, "Polygon"},
    {21, "Polyline"},
    {22, "File Attachment"},
    {23, "Sound"},
    {24, "Movie"},
    {25, "Caret"},
    {26, "Redaction"},
    {27, "Text Field"},
    {28, "Check Box"},
    {29, "Radio Button"},
    {30, "List Box"},
    {31, "Combo Box"},
    {32, "Button"},
    {33, "Link"},
    {34, "Typewriter"},
};

// One process-wide mapper, filled from its table when first reached and destroyed at exit.
class TableMapper {
public:
    // N is deduced from the array, 7 for kFieldTypes, so a row added to a table is registered
    // without a count to update.
    template <std::size_t N>
    explicit TableMapper(const EnumName (&table)[N])
    {
        SimpleEnumMapper::Create(m_handle);
        // Rows go in as the table lists them, not sorted by value: for the line endings, "None"
        // with 9 is registered before "Butt" with 5. Reordering a table changes the registration
        // order even though the values stay the same.
        for (const EnumName& entry : table)
            SimpleEnumMapper::Register(entry.name, m_handle, entry.value);
        // Comes after the last row. The accessors return the handle only once this constructor is
        // done, so no caller sees a half-filled mapper.
        SimpleEnumMapper::Finish(m_handle);
    }
    // Runs during static destruction, so a reference kept from an accessor must not be used by
    // anything destroyed later than the mapper.
    ~TableMapper() { SimpleEnumMapper::Destroy(m_handle); }

    const SimpleEnumMapper& Handle() const { return m_handle; }

private:
    SimpleEnumMapper m_handle;
};

}  // namespace

// Function-local statics: built on the first call, whichever static initialiser or thread
// makes it, and destroyed at exit in reverse order of construction.
const SimpleEnumMapper& FieldTypeNames()
{
    static const TableMapper mapper(kFieldTypes);
    return mapper.Handle();
}
const SimpleEnumMapper& ActionTypeNames()
{
    static const TableMapper mapper(kActionTypes);
    return mapper.Handle();
}
const SimpleEnumMapper& AnnotTypeNames()
{
    static const TableMapper mapper(kAnnotTypes);
    return mapper.Handle();
}
const SimpleEnumMapper& LineEndingNames()
{
    static const TableMapper mapper(kLineEndings);
    return mapper.Handle();
}
const SimpleEnumMapper& FileAttachmentIconNames()
{
    static const TableMapper mapper(kFileAttachmentIcons);
    return mapper.Handle();
}
const SimpleEnumMapper& TextIconNames()
{
    static const TableMapper mapper(kTextIcons);
    return mapper.Handle();
}
const SimpleEnumMapper& StampIconNames()
{
    static const TableMapper mapper(kStampIcons);
    return mapper.Handle();
}
const SimpleEnumMapper& ToolModeNames()
{
    static const TableMapper mapper(kToolModes);
    return mapper.Handle();
}

// The returned reference is dropped, since building the accessor's static is the whole effect. A
// repeated call finds it built and registers nothing twice.
void RegisterFieldTypeNames() { FieldTypeNames(); }
void RegisterActionTypeNames() { ActionTypeNames(); }
void RegisterAnnotTypeNames() { AnnotTypeNames(); }
void RegisterLineEndingNames() { LineEndingNames(); }
void RegisterFileAttachmentIconNames() { FileAttachmentIconNames(); }
void RegisterTextIconNames() { TextIconNames(); }
void RegisterStampIconNames() { StampIconNames(); }
void RegisterToolModeNames() { ToolModeNames(); }

namespace {

// Registers every table before main. It lives in the same unit as the accessors, so any
// program that can look a name up also links this initialiser; the accessors do not depend on
// it having run.
const struct RegisterAll {
    RegisterAll()
    {
        // Unless an accessor was reached earlier, this order is also the construction order: field
        // types are built first and destroyed last, tool modes the reverse.
        RegisterFieldTypeNames();
        RegisterActionTypeNames();
        RegisterAnnotTypeNames();
        RegisterLineEndingNames();
        RegisterFileAttachmentIconNames();
        RegisterTextIconNames();
        RegisterStampIconNames();
        RegisterToolModeNames();
    }
} s_register_all;

}  // namespace

}  // namespace PDF
}  // namespace mvn
