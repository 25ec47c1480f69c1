/*
 * Keeps a name's text as a single pointer, either into the static pool of predefined words or to a
 * heap copy that the object owns. For new text SetText makes the choice: it cuts at a zero byte,
 * asks FindPredefined, and copies when the lookup fails. No flag records the outcome. Each release
 * tests the address with IsPredefinedText instead, so a pool pointer never reaches delete[].
 */
#include "SDF/Name.h"

#include <cstring>

#include "Filters/FilterWriter.h"
#include "SDF/CharClass.h"
#include "SDF/ObjVisitor.h"

namespace mvn {
namespace SDF {

namespace detail {
#include "SDF/PredefinedNames.inc"

const std::size_t g_name_pool_size = kNamePoolSize;
}  // namespace detail

using detail::kAssoValues;
using detail::kMaxPredefinedLength;
using detail::kNameSlots;
using detail::kNameTableSize;

Name::Name(const char* text) { SetText(text, std::strlen(text)); }

Name::Name(const char* text, std::size_t length) { SetText(text, length); }

Name::Name(const std::string& text) { SetText(text.data(), text.size()); }

// A pool pointer is shared without a new lookup, but a heap text is duplicated, because both
// destructors would otherwise free it. The Obj base is default-constructed, so none of its state
// is taken from other.
Name::Name(const Name& other) : Obj()
{
    if (IsPredefinedText(other.mp_text))
        mp_text = other.mp_text;
    else
        SetText(other.mp_text, std::strlen(other.mp_text));
}

Name::~Name() { FreeText(); }

void Name::FreeText()
{
    if (!IsPredefinedText(mp_text)) delete[] mp_text;
}

unsigned Name::HashPredefined(std::size_t length, const char* text)
{
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    unsigned h = static_cast<unsigned>(length);
    // Shorter texts enter further down, so no byte past the end is read. "Type" (length 4) sums 4
    // and the table values of 'p', 'T' + 1 and 'e'; s[0] + 1 can reach 256.
    switch (length) {
    default: h += kAssoValues[s[4]]; [[fallthrough]];
    case 4:
    case 3: h += kAssoValues[s[2]]; [[fallthrough]];
    case 2:
    case 1: h += kAssoValues[s[0] + 1];
    }
    return h + kAssoValues[s[length - 1]];
}

int Name::FindPredefined(std::size_t length, const char* text)
{
    if (length < 1 || length > kMaxPredefinedLength) return -1;
    const unsigned h = HashPredefined(length, text);
    if (h >= static_cast<unsigned>(kNameTableSize)) return -1;
    const int offset = kNameSlots[h];
    if (offset < 0) return -1;
    // A used slot is only a candidate, since other texts can hash to it. Without the slot[length]
    // test "Typ" would match a slot that holds "Type".
    const char* slot = detail::g_name_pool + offset;
    // strncmp stops at the end of the slot's text, so it never reads past the table.
    if (slot[0] != text[0] || std::strncmp(slot, text, length) != 0 || slot[length] != 0) return -1;
    return static_cast<int>(h);
}

const char* Name::GetPredefinedText(int slot)
{
    if (slot < 0 || slot >= kNameTableSize || kNameSlots[slot] < 0) return "";
    return detail::g_name_pool + kNameSlots[slot];
}

int Name::CompareText(const char* a, const char* b)
{
    return std::strcmp(a, b);  // compares as unsigned bytes
}

// Does not free the previous text; SetName does that afterwards. mp_text is assigned last, so it
// stays valid if new throws.
void Name::SetText(const char* text, std::size_t length)
{
    if (const void* zero = std::memchr(text, 0, length))
        length = static_cast<std::size_t>(static_cast<const char*>(zero) - text);
    const int slot = FindPredefined(length, text);
    if (slot >= 0) {
        mp_text = detail::g_name_pool + kNameSlots[slot];
        return;
    }
    char* copy = new char[length + 1];
    std::memcpy(copy, text, length);
    copy[length] = 0;
    mp_text = copy;
}

Obj::Type Name::GetType() { return e_name; }
void Name::Accept(ObjVisitor& visitor) { visitor.VisitName(*this); }
Obj* Name::Clone() { return new Name(*this); }

void Name::Write(Filters::FilterWriter& writer) { WriteName(writer, mp_text); }

void Name::WriteName(Filters::FilterWriter& writer, const char* text)
{
    static const char kHex[] = "0123456789ABCDEF";
    writer.WriteUChar('/');
    const auto* s = reinterpret_cast<const std::uint8_t*>(text);
    const std::uint8_t* run = s;
    for (; *s; ++s) {
        // Regular bytes collect in a run that is flushed before each escape and after the loop. An
        // escaped byte 0x20 comes out as "#20".
        if (g_char_class[*s] & e_regular_name) continue;
        if (s > run) writer.WriteBuffer(run, static_cast<std::size_t>(s - run));
        run = s + 1;
        writer.WriteUChar('#');
        writer.WriteUChar(static_cast<std::uint8_t>(kHex[*s >> 4]));
        writer.WriteUChar(static_cast<std::uint8_t>(kHex[*s & 15]));
    }
    if (s > run) writer.WriteBuffer(run, static_cast<std::size_t>(s - run));
}

bool Name::IsEqual(Obj* other)
{
    if (other == this) return true;
    return other && other->IsName() && std::strcmp(mp_text, other->GetName()) == 0;
}

bool Name::IsName() { return true; }
const char* Name::GetName() { return mp_text; }

void Name::SetName(const char* text)
{
    const char* old = mp_text;
    SetText(text, std::strlen(text));  // the new text may be the old one
    if (!IsPredefinedText(old)) delete[] old;
    SetChanged(true);
}

}  // namespace SDF
}  // namespace mvn
