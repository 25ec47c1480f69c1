#pragma once
// mvn::SDF::Indirect: one entry of a document's object table, and at the same time the object
// that stands for its object number wherever a reference occurs. Parsers push the entry itself
// when they read a reference; containers store it without owning it.
//
// The entry records where the object lives (at an offset of the input, or inside an object
// stream), its generation, whether it is free, and the changed and mark flags. Its target is
// loaded through the document on first use; every value operation loads the target and
// forwards to it. Identity, copying and writing are the entry's own.
//
// The entry owns its target, but its destructor deletes nothing: the document deletes every
// target first, then every entry.

#include "SDF/Obj.h"

namespace mvn {
namespace SDF {

class DocCore;

class Indirect : public Obj {
public:
    // Entry types (field 1 of a cross-reference entry).
    enum EntryType : std::uint8_t { e_free = 0, e_in_file = 1, e_compressed = 2 };

    // Ties `target` (when given) and everything inside it to the new entry.
    Indirect(Obj* target, DocCore* doc, std::uint32_t offset, std::uint32_t obj_num,
             std::uint32_t gen_num, std::uint8_t type, bool changed);
    ~Indirect() override;

    // With take_over: deletes the current target (unless it is `target`), stores `target` and
    // ties it to this entry. Without: only stores the pointer (to detach or clear the target).
    void SetObj(Obj* target, bool take_over);
    // The target, loaded through the document when not in memory.
    Obj* Load()
    {
        if (mp_target) [[likely]]
            return mp_target;
        return LoadSlow();
    }
    std::uint8_t GetField1() const { return m_type; }
    // The classic cross-reference line: 20 bytes "oooooooooo ggggg n\r\n". The offset of an
    // entry in use is written counted from `base` (the position of the file's header).
    void WriteXRefEntry(Filters::FilterWriter& writer, std::uint64_t base = 0);

    // The document side of the entry.
    DocCore* GetDocCore() const { return mp_doc; }
    void SetDocCore(DocCore* doc) { mp_doc = doc; }
    void SetObjNum(std::uint32_t num) { m_obj_num = num; }
    // The stored generation field (GetGenNum answers 0 for compressed entries).
    std::uint32_t GetGenField() const { return m_gen_num; }
    void SetGenNum(std::uint32_t gen) { m_gen_num = gen; }
    void SetOffset(std::uint32_t offset) { m_offset = offset; }
    void SetField1(std::uint8_t type) { m_type = type; }

    Type GetType() override;
    void Accept(ObjVisitor& visitor) override;
    SDFDoc* GetDoc() override;
    Obj* Clone() override;
    // "num gen R".
    void Write(Filters::FilterWriter& writer) override;
    bool IsSameObj(Obj* other) override;
    bool IsEqual(Obj* other) override;
    Obj* Resolve(bool load = true) override;
    const Obj* Resolve(bool load = true) const override;

    bool IsBool() override;
    bool GetBool() override;
    void SetBool(bool value) override;
    bool IsNumber() override;
    double GetNumber() override;
    void SetNumber(double value) override;
    bool IsNull() override;
    bool IsString() override;
    const std::uint8_t* GetBuffer() override;
    void GetAsPDFText(UString& out) override;
    void SetString(const UString& text) override;
    void SetString(const std::uint8_t* bytes, std::size_t length) override;
    bool IsName() override;
    const char* GetName() override;
    void SetName(const char* text) override;

    bool IsIndirect() override;
    std::uint32_t GetObjNum() override;
    std::uint16_t GetGenNum() override;
    std::uint32_t GetOffset() override;
    bool IsFree() override;
    void SetMark(bool mark) override;
    bool IsMarked() override;
    bool IsLoaded() override;

    bool IsContainer() override;
    std::size_t Size() override;
    DictIterator DictBegin() override;
    DictIterator DictBegin() const override;
    DictIterator DictEnd() override;
    DictIterator DictEnd() const override;
    bool IsDict() override;
    DictIterator Find(const Name& key) override;
    Obj* FindObj(const Name& key) override;
    DictIterator Get(const Name& key) override;
    DictIterator Put(const Name& key, Obj* value) override;
    void Erase(DictIterator pos) override;
    void Erase(const Name& key) override;
    void Replace(std::size_t index, Obj* element) override;
    void Replace(DictIterator pos, Obj* value) override;
    DictIterator Rename(const char* old_key, const char* new_key) override;
    DictIterator Rename(DictIterator pos, const char* new_key) override;
    bool IsArray() override;
    Obj* GetAt(std::size_t index) override;
    Obj* Insert(std::size_t index, Obj* element) override;
    Obj* PushBack(Obj* element) override;
    void EraseAt(std::size_t index) override;
    bool IsStream() override;
    bool IsNewStream() override;
    std::int32_t GetRawStreamLength() override;
    Filters::Filter* GetRawStream(bool decrypt) override;
    Filters::Filter* GetDecodedStream(bool leave_last_filter) override;
    Filters::Filter* GetDecodedStream() override;
    void SetStreamData(const std::uint8_t* bytes, std::size_t length,
                       Filters::Filter* encoder) override;

    void SetChanged(bool changed) override;
    bool IsChanged() override;
    // Marks the entry changed without counting an edit of the document: its object was read
    // past damage in the file, and a save writes it as read; nothing read before it changes.
    void SetMended() { m_changed = true; }

private:
    Obj* LoadSlow();

    Obj* mp_target;
    DocCore* mp_doc;
    std::uint32_t m_offset;
    std::uint32_t m_obj_num;
    std::uint32_t m_gen_num;
    std::uint8_t m_type;
    bool m_changed;
    bool m_mark = false;
};

}  // namespace SDF
}  // namespace mvn
