/*
 * Supplies the behaviour an object has unless its class overrides it. Type queries answer false,
 * while operations that belong to one type throw through IllegalFunctionException. Object number,
 * mark and change state live in the holder, the Indirect that mp_holder points to, and are
 * forwarded there. The creators at the end build a child object and store it through Put, PushBack
 * or Insert, so they work on whichever class overrides those.
 */
#include "SDF/Obj.h"

#include <memory>
#include <string>

#include "Common/Exception.h"
#include "Common/Matrix2D.h"
#include "Filters/Filter.h"
#include "PDF/Rect.h"
#include "SDF/Array.h"
#include "SDF/AssocIndirectVst.h"
#include "SDF/Bool.h"
#include "SDF/Dict.h"
#include "SDF/Indirect.h"
#include "SDF/Name.h"
#include "SDF/Null.h"
#include "SDF/Number.h"
#include "SDF/Str.h"

namespace mvn {
namespace SDF {

Obj::~Obj() = default;

// Must not return: callers with a result type have no return statement after it, and the holder
// accessors dereference mp_holder right behind it. The operation name becomes the message, as in
// "GetBool() can't be invoked on Obj of this type."
void Obj::IllegalFunctionException(const char* operation)
{
    std::string message(operation);
    message += "() can't be invoked on Obj of this type.";
    MVN_ASSERT(false, "mvn::SDF::Obj::IllegalFunctionException", message.c_str());
}

// Accept dispatches on the real type of obj, so the visitor that carries the holder can treat each
// type in its own way.
void Obj::Tie(Obj& obj, Indirect* holder)
{
    AssocIndirectVst tie(holder);
    obj.Accept(tie);
}

SDFDoc* Obj::GetDoc() { return mp_holder ? mp_holder->GetDoc() : nullptr; }

// Compares identity, not content. When other is a reference the question is turned round, so that
// the reference's own override decides.
bool Obj::IsSameObj(Obj* other)
{
    if (other == this) return true;
    if (other && other->IsIndirect()) return other->IsSameObj(this);
    return false;
}

bool Obj::IsEqual(Obj* other) { return other == this; }

// An object that is no reference resolves to itself, whatever the flag.
Obj* Obj::Resolve(bool) { return this; }

const Obj* Obj::Resolve(bool) const { return this; }

bool Obj::IsBool() { return false; }
bool Obj::GetBool() { IllegalFunctionException("GetBool"); }
void Obj::SetBool(bool) { IllegalFunctionException("SetBool"); }
bool Obj::IsNumber() { return false; }
double Obj::GetNumber() { IllegalFunctionException("GetNumber"); }
void Obj::SetNumber(double) { IllegalFunctionException("SetNumber"); }
bool Obj::IsNull() { return false; }
bool Obj::IsString() { return false; }
const std::uint8_t* Obj::GetBuffer() { IllegalFunctionException("GetBuffer"); }
void Obj::GetAsPDFText(UString&) { IllegalFunctionException("GetAsPDFText"); }
void Obj::SetString(const UString&) { IllegalFunctionException("SetString"); }
void Obj::SetString(const std::uint8_t*, std::size_t) { IllegalFunctionException("SetString"); }
bool Obj::IsName() { return false; }
const char* Obj::GetName() { IllegalFunctionException("GetName"); }
void Obj::SetName(const char*) { IllegalFunctionException("SetName"); }

bool Obj::IsIndirect() { return false; }

// Numbers, offset and free state exist only in a holder, so asking an object without one throws.
// Marks and the changed flag are more lenient: without a holder, setting them does nothing and
// reading them gives false.
std::uint32_t Obj::GetObjNum()
{
    if (!mp_holder) IllegalFunctionException("GetObjNum");
    return mp_holder->GetObjNum();
}

std::uint16_t Obj::GetGenNum()
{
    if (!mp_holder) IllegalFunctionException("GetGenNum");
    return mp_holder->GetGenNum();
}

std::uint32_t Obj::GetOffset()
{
    if (!mp_holder) IllegalFunctionException("GetOffset");
    return mp_holder->GetOffset();
}

bool Obj::IsFree()
{
    if (!mp_holder) IllegalFunctionException("IsFree");
    return mp_holder->IsFree();
}

void Obj::SetMark(bool mark)
{
    if (mp_holder) mp_holder->SetMark(mark);
}

bool Obj::IsMarked() { return mp_holder ? mp_holder->IsMarked() : false; }

bool Obj::IsLoaded() { return true; }
bool Obj::IsContainer() { return false; }
std::size_t Obj::Size() { return 1; }

DictIterator Obj::DictBegin() { IllegalFunctionException("DictBegin"); }
DictIterator Obj::DictBegin() const { IllegalFunctionException("DictBegin"); }
DictIterator Obj::DictEnd() { IllegalFunctionException("DictEnd"); }
DictIterator Obj::DictEnd() const { IllegalFunctionException("DictEnd"); }
bool Obj::IsDict() { return false; }
DictIterator Obj::Find(const Name&) { IllegalFunctionException("Find"); }
// Throws rather than returning null, so a chain of lookups needs each step to be a dictionary; a
// null test covers only a missing entry.
Obj* Obj::FindObj(const Name&) { IllegalFunctionException("FindObj"); }
DictIterator Obj::Get(const Name&) { IllegalFunctionException("Get"); }
DictIterator Obj::Put(const Name&, Obj*) { IllegalFunctionException("Put"); }
void Obj::Erase(DictIterator) { IllegalFunctionException("Erase"); }
void Obj::Erase(const Name&) { IllegalFunctionException("Erase"); }
void Obj::Replace(std::size_t, Obj*) { IllegalFunctionException("Replace"); }
void Obj::Replace(DictIterator, Obj*) { IllegalFunctionException("Replace"); }
DictIterator Obj::Rename(const char*, const char*) { IllegalFunctionException("Rename"); }
DictIterator Obj::Rename(DictIterator, const char*) { IllegalFunctionException("Rename"); }

bool Obj::IsArray() { return false; }
Obj* Obj::GetAt(std::size_t) { IllegalFunctionException("GetAt"); }
Obj* Obj::Insert(std::size_t, Obj*) { IllegalFunctionException("Insert"); }
Obj* Obj::PushBack(Obj*) { IllegalFunctionException("PushBack"); }
void Obj::EraseAt(std::size_t) { IllegalFunctionException("EraseAt"); }

bool Obj::IsStream() { return false; }
// Unlike IsStream, this query throws on other types, so IsStream has to be asked first.
bool Obj::IsNewStream() { IllegalFunctionException("IsNewStream"); }
std::int32_t Obj::GetRawStreamLength() { IllegalFunctionException("GetRawStreamLength"); }
Filters::Filter* Obj::GetRawStream(bool) { IllegalFunctionException("GetRawStream"); }
Filters::Filter* Obj::GetDecodedStream(bool) { IllegalFunctionException("GetDecodedStream"); }

// Forwards to the overload with the flag, so a class that overrides that one serves both forms.
Filters::Filter* Obj::GetDecodedStream() { return GetDecodedStream(false); }

void Obj::SetStreamData(const std::uint8_t*, std::size_t, Filters::Filter* encoder)
{
    // The call takes over the encoder even when it fails. The delete has to come first, because
    // the next line throws.
    delete encoder;
    IllegalFunctionException("SetStreamData");
}

void Obj::SetChanged(bool changed)
{
    if (mp_holder) mp_holder->SetChanged(changed);
}

bool Obj::IsChanged() { return mp_holder ? mp_holder->IsChanged() : false; }

// Convenience creators ---------------------------------------------------------------------

namespace {

// Stores a new object through `store`; the object is deleted when storing throws.
template <class Store>
Obj* Add(Obj* created, Store store)
{
    // The guard covers the time before a container has taken the object, for example when PushBack
    // is called on a number and throws. A store must therefore throw only before it takes
    // ownership, or the object would be deleted twice.
    std::unique_ptr<Obj> guard(created);
    Obj* stored = store(created);
    guard.release();
    return stored;
}

}  // namespace

Obj* Obj::PushBackNull()
{
    return Add(new Null(), [this](Obj* o) { return PushBack(o); });
}

Obj* Obj::PushBackNumber(double value)
{
    return Add(new Number(value), [this](Obj* o) { return PushBack(o); });
}

Obj* Obj::InsertNumber(std::size_t index, double value)
{
    return Add(new Number(value), [this, index](Obj* o) { return Insert(index, o); });
}

Obj* Obj::PushBackName(const char* text)
{
    return Add(new Name(text), [this](Obj* o) { return PushBack(o); });
}

Obj* Obj::PushBackDict()
{
    return Add(new Dict(), [this](Obj* o) { return PushBack(o); });
}

Obj* Obj::PushBackArray()
{
    return Add(new Array(), [this](Obj* o) { return PushBack(o); });
}

Obj* Obj::InsertArray(std::size_t index)
{
    return Add(new Array(), [this, index](Obj* o) { return Insert(index, o); });
}

Obj* Obj::PushBackString(const std::uint8_t* bytes16)
{
    // Always reads 16 bytes, so the buffer must hold that many and needs no terminator.
    return Add(new Str(bytes16, 16), [this](Obj* o) { return PushBack(o); });
}

Obj* Obj::PutClone(const char* key, Obj* obj)
{
    Obj* copy = obj ? obj->Clone() : nullptr;
    // Skips Add, whose guard would delete the reference if Put threw. A null obj goes the other
    // way and reaches Put as a null pointer.
    if (copy && copy->IsIndirect()) return Put(key, copy)->second;  // a reference: not owned
    return Add(copy, [this, key](Obj* o) { return Put(key, o)->second; });
}

Obj* Obj::PutDummyNull()
{
    // The key is fixed, so a second call on the same dictionary addresses the same entry.
    return Add(new Null(), [this](Obj* o) { return Put("MorvaneDummy", o)->second; });
}

Obj* Obj::PutNumber(const char* key, double value)
{
    // The text key turns into a temporary Name through its implicit constructor, and second is the
    // value of the entry that Put returns.
    return Add(new Number(value), [this, key](Obj* o) { return Put(key, o)->second; });
}

Obj* Obj::PutBool(const char* key, bool value)
{
    return Add(new Bool(value), [this, key](Obj* o) { return Put(key, o)->second; });
}

Obj* Obj::PutName(const char* key, const char* text)
{
    return Add(new Name(text), [this, key](Obj* o) { return Put(key, o)->second; });
}

Obj* Obj::PutMatrix(const Common::Matrix2D& matrix)
{
    // The array is stored empty and then filled through the returned pointer. The order of the
    // pushes is the PDF order of a matrix, with m_h and m_v in the two translation places.
    Obj* array = PutArray("Matrix");
    array->PushBackNumber(matrix.m_a);
    array->PushBackNumber(matrix.m_b);
    array->PushBackNumber(matrix.m_c);
    array->PushBackNumber(matrix.m_d);
    array->PushBackNumber(matrix.m_h);
    array->PushBackNumber(matrix.m_v);
    return array;
}

Obj* Obj::PutRect(const char* key, const PDF::Rect& rect)
{
    // The corners are written as they stand, without sorting: x1 = 10 and x2 = 0 stay in that
    // order.
    Obj* array = PutArray(key);
    array->PushBackNumber(rect.x1);
    array->PushBackNumber(rect.y1);
    array->PushBackNumber(rect.x2);
    array->PushBackNumber(rect.y2);
    return array;
}

Obj* Obj::PutDict(const char* key)
{
    return Add(new Dict(), [this, key](Obj* o) { return Put(key, o)->second; });
}

Obj* Obj::PutArray(const char* key)
{
    return Add(new Array(), [this, key](Obj* o) { return Put(key, o)->second; });
}

Obj* Obj::PutText(const UString& text)
{
    // Unlike the other text creators it takes no key and always writes "Title".
    return Add(new Str(text), [this](Obj* o) { return Put("Title", o)->second; });
}

Obj* Obj::PutString(const char* key, const char* text)
{
    return Add(new Str(text), [this, key](Obj* o) { return Put(key, o)->second; });
}

}  // namespace SDF
}  // namespace mvn
