#pragma once
// mvn::SDF::SDFLinarDoc: the object-layer document of every PDF document: an SDFDoc opened
// with the catalog check that can also save in the linearized ("fast web view") layout. A
// linearized input is read like any other file.
//
// A linearized save reorders and renumbers the objects in memory (SDF/Linearize.cpp), so that
// the first page's section, every other page's section, the shared objects and the rest are
// contiguous ranges of object numbers; writes the hint tables and the file
// (SDF/LinearWrite.cpp); and re-opens the document on what it wrote.

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "SDF/SDFDoc.h"

namespace mvn {
namespace Filters {
class Filter;
}

namespace SDF {

class Indirect;

// What the object ordering learns and the hint tables and the writer need. Objects are
// entries of the object table, never owned here; their numbers are read when needed, after
// the ordering has placed them.
struct LinInfo {
    Indirect* m_lin_dict = nullptr;
    Indirect* m_root = nullptr;
    Indirect* m_first_page = nullptr;
    Indirect* m_hint_stm = nullptr;
    // Per page, first page first: (page object, last object of the page's section).
    std::vector<std::pair<Indirect*, Indirect*>> m_sections;
    // Per page in the same order: the objects from the page object to the end of its section.
    std::vector<std::uint32_t> m_obj_counts;
    // The shared objects in the order in which the shared-object table lists them.
    std::vector<Indirect*> m_shared;
    // Per page: the shared objects and first-page objects the page uses.
    std::vector<std::set<Indirect*>> m_page_shared;
    // The shared-object identifier of every first-page object and shared object.
    std::map<Indirect*, std::uint32_t> m_shared_id;
    std::set<Indirect*> m_thumb_set;
    std::vector<Indirect*> m_thumbs;
    bool m_has_thumbs = false;
    std::uint32_t m_first_thumb = 0;
    // Per page: the thumbnail objects first met at that page (0: no thumbnail).
    std::vector<std::uint32_t> m_thumb_counts;
    std::uint32_t m_outline_first = 0;
    std::uint32_t m_outline_count = 0;
    std::uint32_t m_dests_first = 0;
    std::uint32_t m_dests_count = 0;
    // With object streams: the first of the two slots the cross-reference streams take
    // (before the hint stream); 0 without.
    std::uint32_t m_xref_slot = 0;
    // Per object number: the offset the writer estimated from the written sizes; the hint tables
    // take their lengths and locations from these.
    std::vector<std::uint32_t> m_estimated;
    // Per object number: its written size, found before anything was written.
    std::vector<std::uint32_t> m_sizes;
};

class SDFLinarDoc : public SDFDoc {
public:
    // Opens a document on `input` (taken over); the catalog must have "Pages".
    explicit SDFLinarDoc(Filters::Filter* input);
    ~SDFLinarDoc() override;

    // With e_linear_layout the linearized save (with cross-reference streams and object
    // streams unless e_no_object_streams is set; the other flags are ignored); otherwise the
    // ordinary save.
    void Save(const std::uint8_t*& out_buf, std::size_t& out_size, std::uint32_t flags,
              SaveProgress* progress, const char* header) override;
    void Save(const UString& path, std::uint32_t flags, SaveProgress* progress,
              const char* header) override;
    // Reorders and renumbers the objects as a linearized save does.
    void LinO(bool use_object_streams) override;

    // Null except while a linearized save is under way.
    const LinInfo* GetLinInfo() const { return mp_linfo.get(); }

    // The ordering and the writer, public for the tests: the ordering leaves the record for
    // WriteLinearized, which writes the file into `out` (seekable).
    void LinearizeObjects(bool use_object_streams);
    void SaveLinearized(Filters::Filter& out, const char* header, bool use_object_streams);
    // Drops the record (the save operations do so at their end).
    void ClearLinInfo() { mp_linfo.reset(); }

private:
    // Fills the hint stream's data and dictionary; `hint_pos` is where it is about to be
    // written.
    void WriteHintStream(std::uint64_t hint_pos);

    std::unique_ptr<LinInfo> mp_linfo;
};

}  // namespace SDF
}  // namespace mvn
