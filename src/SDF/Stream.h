#pragma once
// mvn::SDF::Stream: the PDF stream (type code 7): a dictionary and a body of encoded bytes.
// This base owns the dictionary and answers every dictionary operation by forwarding it there;
// where the bytes are and how they are read, written and copied is the business of the
// concrete stream class.

#include "SDF/Container.h"
#include "SDF/Dict.h"

namespace mvn {
namespace SDF {

class Stream : public Container {
public:
    // Takes over the dictionary.
    explicit Stream(Dict* dict);
    ~Stream() override;

    Type GetType() override;
    void Accept(ObjVisitor& visitor) override;
    // Both are streams with equal dictionaries and equal decoded data.
    bool IsEqual(Obj* other) override;
    // The number of dictionary entries.
    std::size_t Size() override;

    DictIterator DictBegin() override;
    DictIterator DictBegin() const override;
    DictIterator DictEnd() override;
    DictIterator DictEnd() const override;
    DictIterator Find(const Name& key) override;
    Obj* FindObj(const Name& key) override;
    DictIterator Get(const Name& key) override;
    DictIterator Put(const Name& key, Obj* value) override;
    void Erase(DictIterator pos) override;
    void Erase(const Name& key) override;
    using Obj::Replace;
    void Replace(DictIterator pos, Obj* value) override;
    DictIterator Rename(const char* old_key, const char* new_key) override;
    DictIterator Rename(DictIterator pos, const char* new_key) override;

    bool IsStream() override;
    std::int32_t GetRawStreamLength() override = 0;
    Filters::Filter* GetRawStream(bool decrypt) override = 0;
    Filters::Filter* GetDecodedStream(bool leave_last_filter) override = 0;
    using Obj::GetDecodedStream;

    Dict* GetDict() const { return mp_dict; }

private:
    Dict* mp_dict;
};

}  // namespace SDF
}  // namespace mvn
