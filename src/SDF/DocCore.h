#pragma once
// What the object model and the parsers ask of the document that holds their objects.
//
// The document of the object layer (`mvn::SDF::DocImpl`) derives from DocCore. Objects reach
// it through their holder (the object-table entry, `mvn::SDF::Indirect`), parsers through
// their document pointer. Everything here is answered by the document; the object model only
// calls it.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace mvn {
namespace SDF {

class Indirect;
class Obj;
class SDFDoc;

// The receiver of problem codes: conformance problems that do not stop reading, each a code
// with an optional object (whose object number is what gets recorded).
class ProblemLog {
public:
    virtual ~ProblemLog();
    virtual void Add(int code) = 0;
    virtual void Add(int code, Obj* obj) = 0;
};

class DocCore {
public:
    virtual ~DocCore();

    // The public document handle (what `Obj::GetDoc` answers).
    virtual SDFDoc* GetSDFDoc() = 0;

    // Loads the target of `entry` (an entry of this document's object table) and gives it to
    // the entry (`Indirect::SetObj` with take-over); throws when it cannot.
    virtual void LoadObj(Indirect& entry) = 0;

    // The problem log, or null when the document does not collect problems.
    virtual ProblemLog* GetProblemLog();
    // How thoroughly the document collects problems: 0 not at all (no problem log), higher
    // levels add checks that cost more or concern only strict conformance.
    virtual int GetCollectLevel() const;

    // Records the header found in the input (for example "%PDF-1.4").
    virtual void SetHeader(const char* text, std::size_t length);

    // Saving support for strings. When the document encrypts strings as it writes them (it has
    // a security handler for saving and its string-encryption flag is set), puts the
    // encryption of the bytes for the given object number and generation into `out` and
    // answers true; otherwise answers false.
    virtual bool EncryptStringForWrite(const std::uint8_t* bytes, std::size_t length,
                                       std::uint32_t obj_num, std::uint16_t gen_num,
                                       std::vector<std::uint8_t>& out);
    // True while the current save asked for strings in hexadecimal form.
    virtual bool IsHexStrings();

    // Counts the edits of the document's objects (every change an object's entry is marked
    // with): what was learnt from the objects holds while the count stays.
    void NoteEdit() { ++m_edits; }
    std::uint64_t GetEditCount() const { return m_edits; }

private:
    std::uint64_t m_edits = 0;
};

// The document core that holds `obj` (through the object itself when it is a table entry, else
// through its holder), or null for an object outside any document.
DocCore* DocCoreOf(Obj* obj);

// The problem log of the document that holds `obj`, or null when there is none or the document
// does not collect problems. The one seam through which code above the object layer records
// problem codes (SDF/ProblemCodes.h).
ProblemLog* ProblemLogOf(Obj* obj);
// The collection level of the document that holds `obj` (DocCore::GetCollectLevel), 0 for an
// object outside any document.
int CollectLevelOf(Obj* obj);

}  // namespace SDF
}  // namespace mvn
