#pragma once
// mvn::SDF::Name: the PDF name object (type code 3).
//
// Most names are one of a few hundred standard words. A name whose text is one of the
// predefined names does not copy its text: it points into the static table of predefined
// names, found through a perfect hash. Any other name owns a heap copy. Two predefined names
// with the same text share the same text pointer, and the table is sorted, so equality and
// order of two predefined names are pointer comparisons.
//
// A text given with a length ends at its first zero byte, if it has one.

#include <cstdint>
#include <string>

#include "SDF/Obj.h"

namespace mvn {
namespace SDF {

namespace detail {
// The predefined texts, back to back in ascending byte order, each with its terminator.
extern const char g_name_pool[];
extern const std::size_t g_name_pool_size;
}  // namespace detail

class Name : public Obj {
public:
    // Converts implicitly, so that keys can be given as text: dict->FindObj("Type").
    Name(const char* text);
    Name(const char* text, std::size_t length);
    explicit Name(const std::string& text);
    Name(const Name& other);
    ~Name() override;

    Type GetType() override;
    void Accept(ObjVisitor& visitor) override;
    Obj* Clone() override;
    // '/', then the text with every byte that is not a regular name character as '#XX'.
    void Write(Filters::FilterWriter& writer) override;
    // "/" and the text, each byte that is not a regular character of a name as "#" and two
    // hexadecimal digits.
    static void WriteName(Filters::FilterWriter& writer, const char* text);
    bool IsEqual(Obj* other) override;
    bool IsName() override;
    const char* GetName() override;
    void SetName(const char* text) override;

    // The text (never null).
    const char* GetText() const { return mp_text; }
    // True when the text lives in the predefined table.
    bool IsPredefined() const { return IsPredefinedText(mp_text); }

    // True when a's text sorts before b's (unsigned bytes; a prefix sorts first): the order of
    // dictionary keys.
    static bool Compare(const Name& a, const Name& b)
    {
        if (a.mp_text == b.mp_text) return false;
        if (IsPredefinedText(a.mp_text) && IsPredefinedText(b.mp_text))
            return a.mp_text < b.mp_text;
        return CompareText(a.mp_text, b.mp_text) < 0;
    }
    // True when both texts are equal.
    static bool Equal(const Name& a, const Name& b)
    {
        if (a.mp_text == b.mp_text) return true;
        if (IsPredefinedText(a.mp_text) || IsPredefinedText(b.mp_text)) return false;
        return CompareText(a.mp_text, b.mp_text) == 0;
    }

    // The perfect hash of a text of `length` bytes (length 1 or more).
    static unsigned HashPredefined(std::size_t length, const char* text);
    // The table slot of a predefined text, or -1.
    static int FindPredefined(std::size_t length, const char* text);
    // The text of a table slot; the empty text for an empty slot or an index out of range.
    static const char* GetPredefinedText(int slot);

    static bool IsPredefinedText(const char* text)
    {
        return reinterpret_cast<std::uintptr_t>(text) -
                   reinterpret_cast<std::uintptr_t>(detail::g_name_pool) <
               detail::g_name_pool_size;
    }

private:
    static int CompareText(const char* a, const char* b);
    // Interns a text of `length` bytes (cut at a zero byte).
    void SetText(const char* text, std::size_t length);
    void FreeText();

    const char* mp_text;
};

}  // namespace SDF
}  // namespace mvn
