/*
 * Gives a stream its dictionary side and its test for equality. Dictionary calls go straight to
 * mp_dict, which the stream deletes with itself, so iterators and the pointer from GetDict must
 * not outlive it. IsEqual compares the entry counts first, then the decoded data block by block,
 * and the dictionaries last.
 */
#include "SDF/Stream.h"

#include <cstring>
#include <memory>

#include "Filters/Filter.h"
#include "Filters/FilterReader.h"
#include "SDF/ObjVisitor.h"

namespace mvn {
namespace SDF {

Stream::Stream(Dict* dict) : mp_dict(dict) {}

Stream::~Stream() { delete mp_dict; }

Obj::Type Stream::GetType() { return e_stream; }
void Stream::Accept(ObjVisitor& visitor) { visitor.VisitStream(*this); }

bool Stream::IsEqual(Obj* other)
{
    if (other == this) return true;
    if (!other || !other->IsStream() || other->Size() != Size()) return false;
    {
        // The inner scope destroys the readers and both filter chains before the dictionaries are
        // compared.
        std::unique_ptr<Filters::Filter> mine(GetDecodedStream());
        std::unique_ptr<Filters::Filter> theirs(other->GetDecodedStream());
        Filters::FilterReader a(*mine);
        Filters::FilterReader b(*theirs);
        std::uint8_t block_a[1024];
        std::uint8_t block_b[1024];
        for (;;) {
            const std::size_t na = a.Read(block_a, sizeof block_a);
            const std::size_t nb = b.Read(block_b, sizeof block_b);
            // The counts are compared first, so memcmp looks only at bytes both reads delivered;
            // two reads of 0 mean that both ended without a difference.
            if (na != nb || std::memcmp(block_a, block_b, na) != 0) return false;
            if (na == 0) break;
        }
    }
    // An object can answer IsStream without being a Stream itself, so it is resolved before the
    // cast; a failed cast counts as unequal.
    auto* stream = dynamic_cast<Stream*>(other->Resolve(true));
    return stream && mp_dict->IsEqual(stream->mp_dict);
}

std::size_t Stream::Size() { return mp_dict->Size(); }
DictIterator Stream::DictBegin() { return mp_dict->DictBegin(); }
DictIterator Stream::DictBegin() const { return mp_dict->DictBegin(); }
DictIterator Stream::DictEnd() { return mp_dict->DictEnd(); }
DictIterator Stream::DictEnd() const { return mp_dict->DictEnd(); }
DictIterator Stream::Find(const Name& key) { return mp_dict->Find(key); }
Obj* Stream::FindObj(const Name& key) { return mp_dict->FindObj(key); }
DictIterator Stream::Get(const Name& key) { return mp_dict->Get(key); }
DictIterator Stream::Put(const Name& key, Obj* value) { return mp_dict->Put(key, value); }
void Stream::Erase(DictIterator pos) { mp_dict->Erase(pos); }
void Stream::Erase(const Name& key) { mp_dict->Erase(key); }
void Stream::Replace(DictIterator pos, Obj* value) { mp_dict->Replace(pos, value); }

DictIterator Stream::Rename(const char* old_key, const char* new_key)
{
    return mp_dict->Rename(old_key, new_key);
}

DictIterator Stream::Rename(DictIterator pos, const char* new_key)
{
    return mp_dict->Rename(pos, new_key);
}

bool Stream::IsStream() { return true; }

}  // namespace SDF
}  // namespace mvn
