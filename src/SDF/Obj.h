#pragma once
// mvn::SDF::Obj: the one interface of every PDF object.
//
// Every operation of every kind is a virtual operation here, so any object can be asked for
// anything: the kind that supports an operation answers it, every other kind throws
// "<Operation>() can't be invoked on Obj of this type.". An indirect object (mvn::SDF::Indirect)
// answers the value operations by loading its target and forwarding, so callers need not tell a
// reference from the object it names.
//
// Ownership: a dictionary owns its keys and its direct values, an array its direct elements, a
// stream its dictionary. Indirect objects stored in containers are references and are never
// deleted by them; they belong to their document's object table.
//
// The holder: every direct object that is (or lies inside) the target of an indirect object
// points to that indirect object. Through it the object knows its document, its object
// number, and marks the indirect object changed when it is edited.

#include <cstddef>
#include <cstdint>

#include "SDF/DictIterator.h"

namespace mvn {
class UString;

namespace Common {
class Matrix2D;
}
namespace Filters {
class Filter;
class FilterWriter;
}  // namespace Filters
namespace PDF {
class Rect;
}

namespace SDF {

class Indirect;
class ObjVisitor;
class SDFDoc;

class Obj {
public:
    enum Type {
        e_null = 0,
        e_bool = 1,
        e_number = 2,
        e_name = 3,
        e_string = 4,
        e_dict = 5,
        e_array = 6,
        e_stream = 7
    };

    virtual ~Obj();

    virtual Type GetType() = 0;
    virtual void Accept(ObjVisitor& visitor) = 0;
    // The holder's document; null for a free-standing object.
    virtual SDFDoc* GetDoc();
    // A new object with the same value (deep for containers; references clone to themselves).
    virtual Obj* Clone() = 0;
    // The object in PDF syntax.
    virtual void Write(Filters::FilterWriter& writer) = 0;
    // True for this very object, and between an indirect object and its target.
    virtual bool IsSameObj(Obj* other);
    // Deep equality of values; references compare their loaded targets.
    virtual bool IsEqual(Obj* other);
    // The object itself; an indirect object answers its target (loaded first when asked).
    virtual Obj* Resolve(bool load = true);
    virtual const Obj* Resolve(bool load = true) const;

    virtual bool IsBool();
    virtual bool GetBool();
    virtual void SetBool(bool value);
    virtual bool IsNumber();
    virtual double GetNumber();
    virtual void SetNumber(double value);
    virtual bool IsNull();
    virtual bool IsString();
    virtual const std::uint8_t* GetBuffer();
    virtual void GetAsPDFText(UString& out);
    virtual void SetString(const UString& text);
    virtual void SetString(const std::uint8_t* bytes, std::size_t length);
    virtual bool IsName();
    virtual const char* GetName();
    virtual void SetName(const char* text);

    virtual bool IsIndirect();
    virtual std::uint32_t GetObjNum();
    virtual std::uint16_t GetGenNum();
    virtual std::uint32_t GetOffset();
    virtual bool IsFree();
    virtual void SetMark(bool mark);
    virtual bool IsMarked();
    virtual bool IsLoaded();

    virtual bool IsContainer();
    virtual std::size_t Size();

    virtual DictIterator DictBegin();
    virtual DictIterator DictBegin() const;
    virtual DictIterator DictEnd();
    virtual DictIterator DictEnd() const;
    virtual bool IsDict();
    // The entry of the key; DictEnd when absent, when the value is a Null, or when it is a
    // reference to a free object (other than entry 0).
    virtual DictIterator Find(const Name& key);
    // The value Find reaches, or null.
    virtual Obj* FindObj(const Name& key);
    // The entry of the key (no absence rules); throws when there is none.
    virtual DictIterator Get(const Name& key);
    virtual DictIterator Put(const Name& key, Obj* value);
    virtual void Erase(DictIterator pos);
    virtual void Erase(const Name& key);
    virtual void Replace(std::size_t index, Obj* element);
    virtual void Replace(DictIterator pos, Obj* value);
    virtual DictIterator Rename(const char* old_key, const char* new_key);
    virtual DictIterator Rename(DictIterator pos, const char* new_key);

    virtual bool IsArray();
    virtual Obj* GetAt(std::size_t index);
    // An index at or past the end appends.
    virtual Obj* Insert(std::size_t index, Obj* element);
    virtual Obj* PushBack(Obj* element);
    virtual void EraseAt(std::size_t index);

    virtual bool IsStream();
    virtual bool IsNewStream();
    virtual std::int32_t GetRawStreamLength();
    // The returned filters belong to the caller.
    virtual Filters::Filter* GetRawStream(bool decrypt);
    virtual Filters::Filter* GetDecodedStream(bool leave_last_filter);
    virtual Filters::Filter* GetDecodedStream();
    // Takes over `encoder` (which may be null).
    virtual void SetStreamData(const std::uint8_t* bytes, std::size_t length,
                               Filters::Filter* encoder);

    // Marks the holder changed (or not); nothing for a free-standing object.
    virtual void SetChanged(bool changed);
    virtual bool IsChanged();

    // Convenience creators: each makes a new direct object, stores it through the virtual
    // operation named (so every rule of PushBack, Insert and Put applies) and returns it.
    Obj* PushBackNull();
    Obj* PushBackNumber(double value);
    Obj* InsertNumber(std::size_t index, double value);
    Obj* PushBackName(const char* text);
    Obj* PushBackDict();
    Obj* PushBackArray();
    Obj* InsertArray(std::size_t index);
    // A string of exactly 16 bytes (a file identifier).
    Obj* PushBackString(const std::uint8_t* bytes16);
    // The clone of `obj` (for an indirect object: obj itself).
    Obj* PutClone(const char* key, Obj* obj);
    // A Null under "MorvaneDummy".
    Obj* PutDummyNull();
    Obj* PutNumber(const char* key, double value);
    Obj* PutBool(const char* key, bool value);
    Obj* PutName(const char* key, const char* text);
    // Under "Matrix", the array [a b c d h v].
    Obj* PutMatrix(const Common::Matrix2D& matrix);
    // The array [x1 y1 x2 y2].
    Obj* PutRect(const char* key, const PDF::Rect& rect);
    Obj* PutDict(const char* key);
    Obj* PutArray(const char* key);
    // Under "Title", the text as a PDF text string.
    Obj* PutText(const UString& text);
    Obj* PutString(const char* key, const char* text);

    // The indirect object whose target contains this object, or null.
    Indirect* GetHolder() const { return mp_holder; }

    // Throws the uniform error for an operation this kind does not support.
    [[noreturn]] static void IllegalFunctionException(const char* operation);

protected:
    Obj() = default;
    Obj(const Obj&) = delete;
    Obj& operator=(const Obj&) = delete;

    // Ties `obj` and every direct object inside it to `holder` (references are not followed).
    static void Tie(Obj& obj, Indirect* holder);
    // Sets the holder of `obj` alone.
    static void SetHolder(Obj& obj, Indirect* holder) { obj.mp_holder = holder; }

private:
    friend class AssocIndirectVst;

    Indirect* mp_holder = nullptr;
};

}  // namespace SDF
}  // namespace mvn

// Keys and names can be given as text wherever objects are used: obj->FindObj("Type").
#include "SDF/Name.h"
