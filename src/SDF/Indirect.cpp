/*
 * Implements the table entry that doubles as a reference. Value and container calls go through
 * Load, which returns the target in memory or has the document fill it in first. Number,
 * generation, offset, free state and flags are answered from the entry's own fields, so the table
 * can be walked without loading objects. SetObj is where a target is installed, replaced or
 * detached, and Write and WriteXRefEntry put out the reference and the table line.
 */
#include "SDF/Indirect.h"

#include <memory>

#include "Common/Exception.h"
#include "Filters/Filter.h"
#include "Filters/FilterWriter.h"
#include "SDF/DocCore.h"
#include "SDF/ObjVisitor.h"

namespace mvn {
namespace SDF {

Indirect::Indirect(Obj* target, DocCore* doc, std::uint32_t offset, std::uint32_t obj_num,
                   std::uint32_t gen_num, std::uint8_t type, bool changed)
    : mp_target(target),
      mp_doc(doc),
      m_offset(offset),
      m_obj_num(obj_num),
      m_gen_num(gen_num),
      m_type(type),
      m_changed(changed)
{
    // A null target is allowed: the entry then starts unloaded, and the first Load asks the
    // document for it.
    if (mp_target) Tie(*mp_target, this);
}

Indirect::~Indirect() = default;

void Indirect::SetObj(Obj* target, bool take_over)
{
    if (take_over) {
        // Installing the same target again must not delete it, or the entry would keep a dangling
        // pointer. A null `target` deletes the old one and leaves the entry unloaded.
        if (mp_target != target) delete mp_target;
        mp_target = target;
        if (mp_target) Tie(*mp_target, this);
    } else {
        // The old target is neither deleted nor untied, so whoever detaches it must already hold
        // it or have deleted it.
        mp_target = target;
    }
}

Obj* Indirect::LoadSlow()
{
    MVN_ASSERT(mp_doc, "mvn::SDF::Indirect::Load", "Document is not attached to a file");
    // The loaded object comes back through mp_target, not as a result, which is why the pointer is
    // checked again afterwards.
    mp_doc->LoadObj(*this);
    MVN_ASSERT(mp_target, "mvn::SDF::Indirect::Load", "The object could not be loaded");
    return mp_target;
}

void Indirect::WriteXRefEntry(Filters::FilterWriter& writer, std::uint64_t base)
{
    // Offset digits sit at 0 to 9, generation digits at 11 to 15, the type letter at 17. The array
    // has 21 places for the literal's closing zero, which is not written.
    char line[21] = "0000000000 00000  \r\n";
    std::uint32_t offset = m_offset;
    // Only an entry of type e_in_file holds a file position. With base 34, a stored 1234 is
    // written as 1200; offsets of other types, or below the base, stay as they are.
    if (m_type == e_in_file && offset >= base) {
        offset -= static_cast<std::uint32_t>(base);
    }
    // Digits are filled from the right and stop when the number runs out, so 1200 becomes
    // 0000001200 over the zeros already there.
    for (int i = 9; i >= 0 && offset; --i, offset /= 10)
        line[i] = static_cast<char>('0' + offset % 10);
    std::uint32_t gen = m_gen_num;
    for (int i = 15; i >= 11 && gen; --i, gen /= 10) line[i] = static_cast<char>('0' + gen % 10);
    line[17] = m_type != e_free ? 'n' : 'f';
    writer.WriteBuffer(line, 20);
}

// Reports the target's type, loading it if needed; IsIndirect is what tells a reference from the
// object itself.
Obj::Type Indirect::GetType() { return Load()->GetType(); }
void Indirect::Accept(ObjVisitor& visitor) { visitor.VisitIndirect(*this); }

SDFDoc* Indirect::GetDoc() { return mp_doc ? mp_doc->GetSDFDoc() : nullptr; }

// Cloning a reference gives the same entry, so no second object arises and the caller owns nothing
// new.
Obj* Indirect::Clone() { return this; }

void Indirect::Write(Filters::FilterWriter& writer)
{
    writer.WriteUInt32(m_obj_num);
    writer.WriteUChar(' ');
    writer.WriteUInt16(GetGenNum());
    writer.WriteBuffer(" R", 2);
}

bool Indirect::IsSameObj(Obj* other)
{
    if (other == this) return true;
    // Two different entries are never the same object. A direct object is compared with the target
    // as it stands, without loading it.
    if (!other || other->IsIndirect()) return false;
    return other->IsSameObj(mp_target);
}

bool Indirect::IsEqual(Obj* other)
{
    if (!other) return false;
    // Compares values, not identity: both sides are loaded, so two separate entries with equal
    // targets are equal.
    return Load()->IsEqual(other->Resolve(true));
}

Obj* Indirect::Resolve(bool load)
{
    // With `load` false, an entry not yet loaded gives null, which callers must expect.
    if (mp_target || !load) return mp_target;
    return Load();
}

const Obj* Indirect::Resolve(bool load) const { return const_cast<Indirect*>(this)->Resolve(load); }

bool Indirect::IsBool() { return Load()->IsBool(); }
bool Indirect::GetBool() { return Load()->GetBool(); }
void Indirect::SetBool(bool value) { Load()->SetBool(value); }
bool Indirect::IsNumber() { return Load()->IsNumber(); }
double Indirect::GetNumber() { return Load()->GetNumber(); }
void Indirect::SetNumber(double value) { Load()->SetNumber(value); }
bool Indirect::IsNull() { return Load()->IsNull(); }
bool Indirect::IsString() { return Load()->IsString(); }
const std::uint8_t* Indirect::GetBuffer() { return Load()->GetBuffer(); }
void Indirect::GetAsPDFText(UString& out) { Load()->GetAsPDFText(out); }
void Indirect::SetString(const UString& text) { Load()->SetString(text); }

void Indirect::SetString(const std::uint8_t* bytes, std::size_t length)
{
    Load()->SetString(bytes, length);
}

bool Indirect::IsName() { return Load()->IsName(); }
const char* Indirect::GetName() { return Load()->GetName(); }
void Indirect::SetName(const char* text) { Load()->SetName(text); }

bool Indirect::IsIndirect() { return true; }
std::uint32_t Indirect::GetObjNum() { return m_obj_num; }

std::uint16_t Indirect::GetGenNum()
{
    // An object inside an object stream has generation 0 by the PDF format, whatever the stored
    // field holds.
    return m_type == e_compressed ? 0 : static_cast<std::uint16_t>(m_gen_num);
}

std::uint32_t Indirect::GetOffset() { return m_offset; }
bool Indirect::IsFree() { return m_type == e_free; }
void Indirect::SetMark(bool mark) { m_mark = mark; }
bool Indirect::IsMarked() { return m_mark; }
bool Indirect::IsLoaded() { return mp_target != nullptr; }

bool Indirect::IsContainer() { return Load()->IsContainer(); }
std::size_t Indirect::Size() { return Load()->Size(); }
DictIterator Indirect::DictBegin() { return Load()->DictBegin(); }
DictIterator Indirect::DictBegin() const
{
    // Loading may fill in the target, so even the const overloads can change the entry.
    return const_cast<Indirect*>(this)->Load()->DictBegin();
}
DictIterator Indirect::DictEnd() { return Load()->DictEnd(); }
DictIterator Indirect::DictEnd() const { return const_cast<Indirect*>(this)->Load()->DictEnd(); }
bool Indirect::IsDict() { return Load()->IsDict(); }
DictIterator Indirect::Find(const Name& key) { return Load()->Find(key); }
Obj* Indirect::FindObj(const Name& key) { return Load()->FindObj(key); }
DictIterator Indirect::Get(const Name& key) { return Load()->Get(key); }
DictIterator Indirect::Put(const Name& key, Obj* value) { return Load()->Put(key, value); }
void Indirect::Erase(DictIterator pos) { Load()->Erase(pos); }
void Indirect::Erase(const Name& key) { Load()->Erase(key); }
void Indirect::Replace(std::size_t index, Obj* element) { Load()->Replace(index, element); }
void Indirect::Replace(DictIterator pos, Obj* value) { Load()->Replace(pos, value); }

DictIterator Indirect::Rename(const char* old_key, const char* new_key)
{
    return Load()->Rename(old_key, new_key);
}

DictIterator Indirect::Rename(DictIterator pos, const char* new_key)
{
    return Load()->Rename(pos, new_key);
}

bool Indirect::IsArray() { return Load()->IsArray(); }
Obj* Indirect::GetAt(std::size_t index) { return Load()->GetAt(index); }
Obj* Indirect::Insert(std::size_t index, Obj* element) { return Load()->Insert(index, element); }
Obj* Indirect::PushBack(Obj* element) { return Load()->PushBack(element); }
void Indirect::EraseAt(std::size_t index) { Load()->EraseAt(index); }
bool Indirect::IsStream() { return Load()->IsStream(); }
bool Indirect::IsNewStream() { return Load()->IsNewStream(); }
std::int32_t Indirect::GetRawStreamLength() { return Load()->GetRawStreamLength(); }
Filters::Filter* Indirect::GetRawStream(bool decrypt) { return Load()->GetRawStream(decrypt); }

Filters::Filter* Indirect::GetDecodedStream(bool leave_last_filter)
{
    return Load()->GetDecodedStream(leave_last_filter);
}

Filters::Filter* Indirect::GetDecodedStream() { return Load()->GetDecodedStream(); }

void Indirect::SetStreamData(const std::uint8_t* bytes, std::size_t length,
                             Filters::Filter* encoder)
{
    // Load may throw, so the encoder is held here until the target is known and then handed on.
    std::unique_ptr<Filters::Filter> owned(encoder);  // taken over in every case
    Obj* target = Load();
    target->SetStreamData(bytes, length, owned.release());
}

void Indirect::SetChanged(bool changed)
{
    m_changed = changed;
    // Each call with true counts as an edit, even if the flag was already set; clearing the flag
    // does not. An entry without a document only keeps the flag.
    if (changed && mp_doc) mp_doc->NoteEdit();
}
bool Indirect::IsChanged() { return m_changed; }

}  // namespace SDF
}  // namespace mvn
