/*
 * Reads and changes the dictionaries of form fields and keeps value, selection and check state in
 * step. Lookups climb the Parent links from the handle's node and report which dictionary held the
 * entry, so that changes can be made there; check states travel the other way, down through Kids.
 * SetValue stores the value at the nearest named node and adjusts the entries that depend on it,
 * but does not rebuild text appearances: RefreshAppearance has to be called afterwards for that.
 * Flags go through one table that turns a flag number into a bit of Ff.
 */
#include "PDF/Field.h"

#include <strings.h>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "Common/Exception.h"
#include "Common/NumberConvert.h"
#include "PDF/Element.h"
#include "PDF/FieldWalkGuard.h"
#include "Platform/SharedLibrary.h"
#include "SDF/AppearanceAttempt.h"
#include "SDF/Array.h"
#include "SDF/Bool.h"
#include "SDF/Name.h"
#include "SDF/Number.h"
#include "SDF/SDFDoc.h"

namespace mvn::PDF {

namespace {

// The bit of each flag, numbered from 1 for the lowest.
constexpr int kFlagBits[] = {1,  2,  3,  17, 16, 15, 26, 13, 14, 21,
                             23, 24, 25, 26, 18, 19, 20, 22, 27};
// The table is indexed by the Flag value, so its 19 entries must stay in the order of that enum;
// GetFlag and SetFlag check against this count before they index it.
constexpr int kFlagCount = static_cast<int>(sizeof(kFlagBits) / sizeof(kFlagBits[0]));

// The flags of an "Ff" number: the number truncated toward zero, as 32 bits.
std::uint32_t FlagsOf(SDF::Obj* ff)
{
    if (!ff || !ff->IsNumber()) return 0;
    const double v = std::trunc(ff->GetNumber());
    // The range takes in both signed and unsigned 32-bit writings of the same bits: -1 and
    // 4294967295 both give all bits set. Written as a negated test, it also turns NaN away before
    // the cast.
    if (!(v >= -2147483648.0 && v < 4294967296.0)) return 0;
    return static_cast<std::uint32_t>(static_cast<std::int64_t>(v));
}

// The dictionary's own entry, only when the dictionary is one.
SDF::Obj* OwnEntry(SDF::Obj* dict, const char* key)
{
    return dict && dict->IsDict() ? dict->FindObj(key) : nullptr;
}

// The nearest node from `node` upwards that has its own "T", removing "V" from the nodes
// passed on the way when `erase_values` is set. A chain that ends without "T" throws the
// object layer's missing-key error for "Parent"; a chain that turns back on itself throws too.
SDF::Obj* NearestNodeWithName(SDF::Obj* node, bool erase_values, const char* function)
{
    FieldWalkGuard guard;
    for (;;) {
        MVN_ASSERT(guard.Enter(node), function, "The field's Parent chain has a loop");
        // The name is tested before V is erased, so the node that is returned keeps its own value.
        // The values removed below it would otherwise hide the one stored there from inherited
        // lookups.
        if (node->FindObj("T")) return node;
        if (erase_values) node->Erase("V");
        node = node->Get("Parent").Value();
    }
}

bool IsOff(const char* name) { return strcasecmp(name, "Off") == 0; }

void SetCheckStateBelow(SDF::Obj* node, const std::string& state, FieldWalkGuard& guard, int depth)
{
    // A node already visited, or one too deep, is left unchanged, which ends a Kids chain that
    // leads back to itself.
    if (depth >= Limits::kMaxFieldTreeDepth || !guard.EnterAny(node)) return;
    SDF::Obj* kids = node->FindObj("Kids");
    if (kids && kids->IsArray()) {
        // A node with Kids has its state shown by the kids, so it keeps no AS of its own.
        node->Erase("AS");
        const std::size_t n = kids->Size();
        for (std::size_t i = 0; i < n; ++i) {
            SDF::Obj* kid = kids->GetAt(i);
            if (kid && kid->IsDict()) SetCheckStateBelow(kid, state, guard, depth + 1);
        }
        return;
    }
    // Each leaf is compared with its own on state: for state "B", a kid whose on state is "A"
    // becomes Off and a kid with "B" becomes B. A leaf that names no on state counts as "Yes".
    const bool on = Field::GetOnStateName(node) == state;
    node->PutName("AS", on ? state.c_str() : "Off");
}

// The bytes of a name or string value.
bool ValueText(SDF::Obj* value, std::string& text)
{
    if (!value) return false;
    if (value->IsName()) {
        text = value->GetName();
        return true;
    }
    if (value->IsString()) {
        // The length is passed explicitly because a string value may contain zero bytes, as UTF-16
        // text does.
        text.assign(reinterpret_cast<const char*>(value->GetBuffer()), value->Size());
        return true;
    }
    return false;
}

}  // namespace

Field::Field(SDF::Obj* node) : mp_leaf_node(node) {}

// Defined here because destroying the unique_ptr needs the complete Element type, which the header
// only declares.
Field::~Field() = default;

Field::Field(const Field& other) : mp_leaf_node(other.mp_leaf_node) {}

Field& Field::operator=(const Field& other)
{
    if (this != &other) {
        mp_leaf_node = other.mp_leaf_node;
        // The cached graphics state was parsed for the previous node and must not serve the new
        // one.
        mp_da_element.reset();
    }
    return *this;
}

bool Field::IsValid() const
{
    if (!mp_leaf_node || mp_leaf_node->IsFree() || !mp_leaf_node->IsDict()) return false;
    return FindInheritedAttribute("FT") != nullptr;
}

SDF::Obj* Field::FindInheritedAttribute(const char* key, SDF::Obj*& node)
{
    FieldWalkGuard guard;
    // A Parent that is not a dictionary ends the climb just as a missing one does. The caller's
    // node is changed only on success, so after a null result it still names the starting point.
    for (SDF::Obj* cur = node; guard.Enter(cur) && cur->IsDict(); cur = cur->FindObj("Parent")) {
        if (SDF::Obj* value = cur->FindObj(key)) {
            node = cur;
            return value;
        }
    }
    return nullptr;
}

SDF::Obj* Field::FindInheritedAttribute(const char* key) const
{
    SDF::Obj* node = mp_leaf_node;
    return FindInheritedAttribute(key, node);
}

Field::Type Field::GetType() const
{
    SDF::Obj* o = FindInheritedAttribute("FT");
    // clang-format off
    MVN_ASSERT(o != NULL, "mvn::PDF::Field::GetType", "Required field attribute (/FT) not found");
    // clang-format on
    if (!o->IsName()) return e_unknown;
    const char* name = o->GetName();
    if (std::strcmp(name, "Btn") == 0) {
        // Push-button is tested before radio, so it wins when both bits are set: Ff 98304 is 65536
        // + 32768, bits 17 and 16, and gives e_button.
        if (GetFlag(e_pushbutton_flag)) return e_button;
        if (GetFlag(e_radio_flag)) return e_radio_button;
        return e_check_box;
    }
    if (std::strcmp(name, "Tx") == 0) return e_text_field;
    if (std::strcmp(name, "Ch") == 0) return e_choice;
    if (std::strcmp(name, "Sig") == 0) return e_signature;
    return e_unknown;
}

UString Field::GetName() const
{
    UString result;
    bool first = true;
    FieldWalkGuard guard;
    SDF::Obj* holder = mp_leaf_node;
    SDF::Obj* t = FindInheritedAttribute("T", holder);
    // Each search moves holder to the node that has the T, so nodes without one add no empty part.
    // Parts are put in front while climbing: a widget without T under "b" under "a" yields "b",
    // then "a.b".
    while (t && guard.Enter(holder)) {
        if (t->IsString()) {
            UString part;
            t->GetAsPDFText(part);
            if (first) {
                result = part;
                first = false;
            } else {
                part += UString(".", UString::e_raw_bytes);
                part += result;
                result = part;
            }
        }
        SDF::Obj* parent = holder->FindObj("Parent");
        if (!parent) break;
        holder = parent;
        t = FindInheritedAttribute("T", holder);
    }
    return result;
}

SDF::Obj* Field::GetValue() const
{
    if (SDF::Obj* v = FindInheritedAttribute("V")) return v;
    return FindInheritedAttribute("DV");
}

SDF::Obj* Field::GetDefaultValue() const { return FindInheritedAttribute("DV"); }

void Field::SetValue(SDF::Obj* value)
{
    // A direct object is owned from the start, so it is freed if a call below throws. An indirect
    // one belongs to its document and is never deleted here.
    std::unique_ptr<SDF::Obj> owned(value && !value->IsIndirect() ? value : nullptr);
    // Fetched before anything is changed, so a field without FT throws with its values still in
    // place.
    const Type type = GetType();
    SDF::Obj* holder = NearestNodeWithName(mp_leaf_node, true, "mvn::PDF::Field::SetValue");
    if (!value) {
        holder->Erase("V");
        return;
    }
    std::string text;
    if ((type == e_check_box || type == e_radio_button) && ValueText(value, text)) {
        // Starts at the named node rather than at the handle's own, so that sibling widgets of the
        // same field are switched along with it.
        SetCheckState(holder, text.c_str());
    } else if (type == e_choice) {
        mp_leaf_node->Erase("I");
        SDF::Obj* opt = mp_leaf_node->FindObj("Opt");
        if (opt) {
            if (value->IsString()) {
                SDF::Obj* selection = mp_leaf_node->PutArray("I");
                const int index = GetOptIndex(value, opt);
                if (index >= 0) {
                    selection->PushBackNumber(index);
                } else {
                    mp_leaf_node->Erase("I");
                }
            } else if (value->IsArray()) {
                SDF::Obj* selection = mp_leaf_node->PutArray("I");
                std::vector<int> indices;
                const std::size_t n = value->Size();
                for (std::size_t i = 0; i < n; ++i) {
                    const int index = GetOptIndex(value->GetAt(i), opt);
                    if (index >= 0) indices.push_back(index);
                }
                // The indices are stored in ascending order and once each: with options a, b, c
                // the value [c a c] gives 2, 0, 2 and is stored as [0 2].
                std::sort(indices.begin(), indices.end());
                indices.erase(std::unique(indices.begin(), indices.end()), indices.end());
                for (int index : indices) selection->PushBackNumber(index);
            }
        }
    }
    holder->Put("V", owned ? owned.release() : value);
}

bool Field::GetFlag(Flag flag) const
{
    if (flag < 0 || flag >= kFlagCount) return false;
    SDF::Obj* ff = FindInheritedAttribute("Ff");
    if (!ff) return false;
    // Multiline is flag 7, whose table entry is 13, so the mask is 1 shifted by 12, which is 4096.
    const bool set = (FlagsOf(ff) & (1u << (kFlagBits[flag] - 1))) != 0;
    return flag == e_toggle_to_off ? !set : set;
}

void Field::SetFlag(Flag flag, bool value)
{
    if (flag < 0 || flag >= kFlagCount) return;
    // This flag is the bit's inverse, so setting it clears bit 15; GetFlag inverts it the same way
    // when reading.
    if (flag == e_toggle_to_off) value = !value;
    SDF::Obj* holder = mp_leaf_node;
    SDF::Obj* ff = FindInheritedAttribute("Ff", holder);
    std::uint32_t flags = FlagsOf(ff);
    const std::uint32_t mask = 1u << (kFlagBits[flag] - 1);
    flags = value ? (flags | mask) : (flags & ~mask);
    // The number is changed where it was found. If that is an ancestor, the change reaches every
    // field that inherits the entry.
    if (ff && ff->IsNumber()) {
        ff->SetNumber(flags);
    } else if (ff) {
        // An Ff that is not a number counts as no flags and is replaced in the dictionary that
        // held it, since a new one higher up would stay hidden behind it.
        holder->PutNumber("Ff", flags);
    } else {
        NearestNodeWithName(mp_leaf_node, false, "mvn::PDF::Field::SetFlag")
            ->PutNumber("Ff", flags);
    }
}

int Field::GetMaxLen() const
{
    SDF::Obj* n = FindInheritedAttribute("MaxLen");
    return n && n->IsNumber() ? Common::TruncToInt32(n->GetNumber()) : -1;
}

int Field::GetJustification() const
{
    SDF::Obj* q = FindInheritedAttribute("Q");
    if (!q || !q->IsNumber()) return 0;
    const int v = Common::TruncToInt32(q->GetNumber());
    return v == 1 || v == 2 ? v : 0;
}

bool Field::IsWidget() const
{
    SDF::Obj* subtype = OwnEntry(mp_leaf_node, "Subtype");
    return subtype && subtype->IsName() && std::strcmp(subtype->GetName(), "Widget") == 0;
}

SDF::Obj* Field::GetOpt() const { return OwnEntry(mp_leaf_node, "Opt"); }

SDF::Obj* Field::GetDR() const { return FindInheritedAttribute("DR"); }

SDF::SDFDoc* Field::GetDoc() const { return mp_leaf_node ? mp_leaf_node->GetDoc() : nullptr; }

SDF::Obj* Field::GetAcroForm() const
{
    SDF::SDFDoc* doc = GetDoc();
    if (!doc) return nullptr;
    SDF::Obj* root = doc->GetRoot();
    SDF::Obj* form = OwnEntry(root, "AcroForm");
    return form && form->IsDict() ? form : nullptr;
}

void Field::RefreshAppearance()
{
    if (!mp_leaf_node) return;
    if (SDF::Obj* form = GetAcroForm()) {
        // XFA describes the form a second time and is not updated here, so leaving it would let
        // the two disagree. It is erased before the attempt starts.
        if (form->FindObj("XFA")) form->Erase("XFA");
    }
    SDF::AppearanceAttempt attempt(mp_leaf_node);
    try {
        RefreshAppearanceByType();
    } catch (const Common::Exception&) {
        RethrowNamingField(mp_leaf_node);
    }
    // Reached only if the update did not throw; the attempt is otherwise left without this call.
    attempt.Succeeded();
}

void Field::RefreshAppearanceByType()
{
    switch (GetType()) {
    case e_check_box:
    case e_radio_button: {
        std::string text;
        if (!ValueText(GetValue(), text)) {
            mp_leaf_node->PutName("AS", "Off");
            return;
        }
        SDF::Obj* as = mp_leaf_node->FindObj("AS");
        if (as && as->IsName()) {
            // A state that is Off, or that the normal appearance really has, is kept without
            // looking at the value. Only a missing or unknown state is worked out anew from the
            // value below.
            if (IsOff(as->GetName())) return;
            SDF::Obj* ap = mp_leaf_node->FindObj("AP");
            SDF::Obj* normal = OwnEntry(ap, "N");
            if (normal && normal->IsDict() && normal->FindObj(as->GetName())) return;
        }
        // A widget with states of its own is on only for its own state: the value of a field
        // whose kids export different values turns one kid on.
        std::string on;
        if (FindOnStateName(mp_leaf_node, on) && on != text) text = "Off";
        mp_leaf_node->PutName("AS", text.c_str());
        return;
    }
    case e_text_field:
    case e_choice: RefreshTextAppearance(); return;
    default: return;
    }
}

void Field::RethrowNamingField(SDF::Obj* node)
{
    std::string name;
    try {
        // Reading the name can itself throw. The inner handler ends that second exception, after
        // which the original is again the one being handled.
        name = Field(node).GetName().ConvertToUtf8();
    } catch (const Common::Exception&) {
        // A name that cannot be read (a chain of parents that turns back) is not given.
    }
    const std::string field = name.empty() ? "unnamed field: " : "field \"" + name + "\": ";
    try {
        // Throws the current exception again just to sort it by type. LibraryMissing is caught
        // first, as the handler for Common::Exception would turn it into the general kind.
        throw;
    } catch (const Platform::LibraryMissing& e) {
        throw Platform::LibraryMissing((field + e.GetMessage()).c_str(), e.GetCondition().c_str(),
                                       e.GetLineNumber(), e.GetFileName().c_str(),
                                       e.GetFunction().c_str());
    } catch (const Common::Exception& e) {
        throw Common::Exception((field + e.GetMessage()).c_str(), e.GetCondition().c_str(),
                                e.GetLineNumber(), e.GetFileName().c_str(),
                                e.GetFunction().c_str());
    }
}

void Field::EraseAppearance()
{
    if (mp_leaf_node) mp_leaf_node->Erase("AP");
}

std::string Field::GetOnStateName() const { return GetOnStateName(mp_leaf_node); }

std::string Field::GetOnStateName(SDF::Obj* node)
{
    std::string name = "Yes";
    // A failed search leaves the preset "Yes" untouched, which is what makes it the fallback.
    FindOnStateName(node, name);
    return name;
}

bool Field::FindOnStateName(SDF::Obj* node, std::string& name)
{
    SDF::Obj* ap = OwnEntry(node, "AP");
    for (const char* kind : {"N", "D"}) {
        SDF::Obj* states = OwnEntry(ap, kind);
        // A stream here is a single appearance without states; its dictionary keys, such as
        // Length, would otherwise be taken for state names.
        if (!states || !states->IsDict() || states->IsStream()) continue;
        for (auto it = states->DictBegin(), end = states->DictEnd(); it != end; ++it) {
            const char* key = it.Key()->GetName();
            if (*key && !IsOff(key)) {
                name = key;
                return true;
            }
        }
    }
    return false;
}

void Field::SetCheckState(const char* state) { SetCheckState(mp_leaf_node, state); }

void Field::SetCheckState(SDF::Obj* node, const char* state)
{
    if (!node || !node->IsDict()) return;
    FieldWalkGuard guard;
    SetCheckStateBelow(node, state, guard, 0);
}

// Strings are compared byte by byte, so the same text in another encoding does not match. For the
// options [1 Red] and [Red Blue] the value "Red" gives index 1, because the export values of all
// options are tried before the display text of the first.
int GetOptIndex(SDF::Obj* value, SDF::Obj* opt, SDF::Obj* listed, const std::vector<int>& taken)
{
    if (!value || !value->IsString() || !opt || !opt->IsArray()) return -1;
    const std::size_t length = value->Size();
    const std::uint8_t* bytes = value->GetBuffer();
    const std::size_t n = opt->Size();
    // Whether option `i` holds the value as its export value (part 0: a pair's first string, or
    // a plain option's text) or as a pair's display text (part 1).
    auto holds = [&](std::size_t i, std::size_t part) {
        SDF::Obj* entry = opt->GetAt(i);
        SDF::Obj* s = nullptr;
        if (entry && entry->IsString()) {
            // A plain option has just one text, already tried as part 0, so it never matches as
            // display text.
            s = part == 0 ? entry : nullptr;
        } else if (entry && entry->IsArray() && entry->Size() >= 2) {
            s = entry->GetAt(part);
        }
        return s && s->IsString() && s->Size() == length &&
               (length == 0 || std::memcmp(s->GetBuffer(), bytes, length) == 0);
    };
    // A value holds an option's export value. Some writers store the text a pair shows instead,
    // so display texts are looked at next, after every export value: a value that is one
    // option's export value and another's display text selects the first.
    for (std::size_t part = 0; part < 2; ++part) {
        std::size_t first = 0;
        while (first < n && !holds(first, part)) ++first;
        if (first == n) continue;
        // Options that share the value are told apart by the indices of the selected options.
        const std::size_t count = listed && listed->IsArray() ? listed->Size() : 0;
        for (std::size_t k = 0; k < count; ++k) {
            SDF::Obj* number = listed->GetAt(k);
            const double d = number && number->IsNumber() ? number->GetNumber() : -1;
            // Entries that are not whole numbers within the option list are passed over, including
            // non-numbers, which were read as -1.
            if (!(d >= 0 && d < static_cast<double>(n)) || d != std::floor(d)) continue;
            const int index = static_cast<int>(d);
            // With two options "x" and listed [1], the result is 1; if 1 is already in taken, the
            // search falls back to the first match, 0. That fallback does not look at taken, so an
            // index can be returned more than once.
            if (std::find(taken.begin(), taken.end(), index) == taken.end() &&
                holds(static_cast<std::size_t>(index), part))
                return index;
        }
        return static_cast<int>(first);
    }
    return -1;
}

}  // namespace mvn::PDF
