/*
 * Turns content streams into a sequence of elements, using a stack of levels for the page and for
 * the forms, soft masks, patterns and glyphs entered from it. Begin or BeginStream resets the
 * reader and opens the first level; Next then runs operators until the level's element builder
 * holds a finished element. A nested begin pushes resources, a builder and an input, and End
 * returns to the level outside. Each level notes how many resources and inputs existed before it,
 * so that leaving it cuts those stacks back. mp_element is the current builder, and is null
 * between the end of a nested stream and its End.
 */
#include "PDF/ElementReaderImpl.h"

#include <cstring>
#include <utility>

#include "Common/Exception.h"
#include "Common/Limits.h"
#include "Filters/Filter.h"
#include "Filters/FilterReader.h"
#include "PDF/CharIterator.h"
#include "PDF/GetMatrixFromArray.h"
#include "PDF/OCG/Context.h"
#include "PDF/Page.h"
#include "PDF/PatternColor.h"
#include "PDF/SoftMask.h"
#include "SDF/DocCore.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "SDF/ProblemCodes.h"

namespace mvn {
namespace PDF {

namespace {

// Numbers the operand stack keeps for reuse: more than any operator takes, so that a content
// stream allocates its numbers once rather than once per operand.
constexpr std::size_t kRecycledNumbers = 64;

// The struct parent of a page or content stream: the entry of the document's ParentTree for
// its StructParents key. The structure tree is not read yet, so content carries none.
SDF::Obj* StructParentOf(SDF::Obj*) { return nullptr; }

// The Matrix entry of a form, pattern or stream, when it has one.
bool ReadMatrix(SDF::Obj* obj, Common::Matrix2D& matrix)
{
    SDF::Obj* array = obj->FindObj("Matrix");
    if (array == nullptr) return false;
    matrix = GetMatrixFromArray(array);
    return true;
}

// The component count must fit the family, so a four-component space under DefaultRGB is refused.
// Indexed spaces have one component and Lab three, so the count alone would let them through as
// gray and RGB.
bool IsAcceptedDefault(int family, const ColorSpace& cs)
{
    if (cs.IsNull()) return false;
    const int n = cs.GetComponentNum();
    const ColorSpace::Type type = cs.GetType();
    switch (family) {
    case ElementBuilderImpl::e_gray: return n == 1 && type != ColorSpace::e_indexed;
    case ElementBuilderImpl::e_rgb: return n == 3 && type != ColorSpace::e_lab;
    default: return n == 4;
    }
}

}  // namespace

ElementReaderImpl::ElementReaderImpl() : SDF::Parser(nullptr)
{
    // The builders sit behind unique_ptr, so pointers to them and to their states survive growth
    // of the vector. The level states are held by value: a reference to one must not be kept
    // across PushLevel.
    m_levels.reserve(4);
    m_level_states.reserve(4);
    m_inputs.reserve(4);
    SetNumberPool(kRecycledNumbers);
}

ElementReaderImpl::~ElementReaderImpl()
{
    // The parser's reader must not report a window to a filter that is gone.
    m_stream.AttachFilter(nullptr);
}

std::unique_ptr<ElementReaderImpl> ElementReaderImpl::Create()
{
    return std::make_unique<ElementReaderImpl>();
}

// --- Inputs, levels and problems ---------------------------------------------------------

void ElementReaderImpl::RecordProblem(int code)
{
    // Without a problem log, as when the document could not be found, the problem is dropped and
    // reading goes on.
    if (mp_log == nullptr) return;
    if (mp_contents)
        mp_log->Add(code, mp_contents);
    else
        mp_log->Add(code);
}

void ElementReaderImpl::PushInput(std::unique_ptr<Filters::Filter> input)
{
    // The outer input goes on later where the parser stopped reading it.
    m_stream.SyncWindow();
    m_inputs.push_back(std::move(input));
    // The parser gets a plain pointer while m_inputs keeps ownership, so an input must be detached
    // before its entry is removed.
    SetInput(m_inputs.back().get());
}

void ElementReaderImpl::PopInput()
{
    // Detaching comes first, since the parser's reader would otherwise keep a pointer to a filter
    // that pop_back destroys. The input below, if there is one, is then attached again.
    m_stream.AttachFilter(nullptr);
    m_inputs.pop_back();
    if (!m_inputs.empty()) SetInput(m_inputs.back().get());
}

// Opens the next usable entry of a page's Contents array and returns false when none is left. The
// index moves on before the entry is examined, so a bad entry is not tried twice: with a stream, a
// number and a stream, the second call reports the number and opens the third entry.
bool ElementReaderImpl::OpenNextContents()
{
    while (m_contents_index < m_contents_count) {
        SDF::Obj* entry = mp_contents->GetAt(static_cast<std::size_t>(m_contents_index++));
        if (entry && entry->IsStream()) {
            std::unique_ptr<Filters::Filter> input;
            try {
                input.reset(entry->GetDecodedStream());
            } catch (const Common::Exception&) {
                // A stream that cannot be decoded is skipped like any other bad entry.
            }
            if (input) {
                // The new stream takes the place of the finished one, so a page keeps exactly one
                // input. Parse relies on this count to tell the page from a nested level.
                if (!m_inputs.empty()) PopInput();
                PushInput(std::move(input));
                return true;
            }
        }
        Parser::AddProblem(SDF::e_content_operands);
    }
    return false;
}

// Returns the reader to the state without a level or content. Clearing the levels destroys their
// builders, so elements handed out before this call are no longer valid. The filter is detached
// before the inputs that own it go.
void ElementReaderImpl::Reset()
{
    m_levels.clear();
    m_level_states.clear();
    m_stream.AttachFilter(nullptr);
    m_inputs.clear();
    ClearStack();
    m_contents_index = m_contents_count = 0;
    mp_contents = nullptr;
    m_resources.Clear();
    m_depth = 0;
    mp_element = nullptr;
    m_content_end = true;
    mp_oc = nullptr;
    mp_log = nullptr;
    mp_doc = nullptr;
    m_ran_in_container = false;
    m_inline_image_begun = false;
}

// Nested begins call this before they decode or push anything, so a refused level leaves the
// stacks as they were.
void ElementReaderImpl::CheckLevelBound(const char* function, const char* message) const
{
    MVN_ASSERT(m_depth < Limits::kMaxContentLevels, function, message);
}

// Opens a level on the builder at index m_depth, making one only when this depth is reached for
// the first time; builders of levels already left are used again. The resources and inputs
// arguments are the stack sizes from before the level's own entries, which ReleaseLevel cuts back
// to. The level's resources must already be pushed, because the default colour spaces are looked
// up here.
void ElementReaderImpl::PushLevel(const GStateImpl* gs, ElementBuilderImpl* parent,
                                  SDF::Obj* struct_parent, std::size_t resources,
                                  std::size_t inputs)
{
    if (static_cast<std::size_t>(m_depth) == m_levels.size()) {
        m_levels.push_back(std::make_unique<ElementBuilderImpl>());
        m_level_states.emplace_back();
    }
    mp_element = m_levels[static_cast<std::size_t>(m_depth)].get();
    LevelState& state = m_level_states[static_cast<std::size_t>(m_depth)];
    // The slot may still hold the marks of an earlier level at this depth, so it is cleared before
    // the new ones are set.
    state = LevelState();
    state.resources = resources;
    state.inputs = inputs;
    ++m_depth;
    mp_element->Reset(gs);
    mp_element->SetStructParent(struct_parent);
    // m_depth already counts the new level, so the level outside has index m_depth - 2: -1 for the
    // page, meaning no parent, and 0 for a form drawn by the page. Callers that open another kind
    // of level set it again afterwards.
    mp_element->SetLevel(ElementBuilderImpl::e_form_level, m_depth - 2);
    ApplyDefaultColorSpaces(parent);
    if (mp_oc) mp_element->SetOCVisible(mp_oc->IsVisible());
}

// Copies the uncoloured mark from the level outside, so a form or glyph drawn in such a level is
// treated alike. It must follow PushLevel, which clears the new level's state.
void ElementReaderImpl::InheritColouring()
{
    if (m_depth < 2) return;
    m_level_states[static_cast<std::size_t>(m_depth - 1)].uncoloured =
        m_level_states[static_cast<std::size_t>(m_depth - 2)].uncoloured;
}

// Settles the default space of each device family for the new level: an entry in the resources
// comes first, then the one the parent uses. An entry that is found but refused does not fall back
// to the parent; that family then gets no default.
void ElementReaderImpl::ApplyDefaultColorSpaces(ElementBuilderImpl* parent)
{
    static const SDF::Name names[3] = {SDF::Name("DefaultGray"), SDF::Name("DefaultRGB"),
                                       SDF::Name("DefaultCMYK")};
    bool any = false;
    for (int family = ElementBuilderImpl::e_gray; family <= ElementBuilderImpl::e_cmyk; ++family) {
        const auto f = static_cast<ElementBuilderImpl::DeviceFamily>(family);
        // names is indexed by the family value, so the families must run from 0 in the order gray,
        // RGB, CMYK.
        SDF::Obj* obj = m_resources.FindResource(ContentResources::e_color_space, names[family]);
        ColorSpace cs;
        if (obj) {
            try {
                cs = ColorSpace(obj);
                if (!IsAcceptedDefault(family, cs)) continue;
            } catch (const Common::Exception&) {
                continue;  // a Default space that cannot be made sets nothing
            }
        } else if (parent && parent->GetDefaultColorSpaceObj(f)) {
            obj = parent->GetDefaultColorSpaceObj(f);
            cs = parent->GetDeviceColorSpace(f);
        } else {
            continue;
        }
        mp_element->SetDefaultColorSpace(f, obj, cs);
        any = true;
    }
    if (!any) return;
    GStateImpl* gs = mp_element->GetGStateImpl();
    // The level's state was filled before the defaults were known, so its current stroke and fill
    // spaces are mapped now. Each setter runs only if the mapping gave a different space.
    ColorSpace stroke = gs->GetStrokeColorSpace();
    mp_element->ApplyDefaultColorSpaces(stroke);
    if (stroke != gs->GetStrokeColorSpace()) gs->SetStrokeColorSpace(stroke, false);
    ColorSpace fill = gs->GetFillColorSpace();
    mp_element->ApplyDefaultColorSpaces(fill);
    if (fill != gs->GetFillColorSpace()) gs->SetFillColorSpace(fill, false);
}

// Needs an optional content context and an open level. The count kept per level lets ReleaseLevel
// close entries that the content left open.
void ElementReaderImpl::PushVisibility(SDF::Obj* oc)
{
    mp_oc->PushVisibility(oc);
    ++m_level_states[static_cast<std::size_t>(m_depth - 1)].oc_entries;
}

void ElementReaderImpl::PopVisibility()
{
    // Only what this level opened: a stray EMC in a form must not close the entry of the Do
    // that drew the form.
    int& entries = m_level_states[static_cast<std::size_t>(m_depth - 1)].oc_entries;
    if (entries > 0) {
        mp_oc->PopVisibility();
        --entries;
    }
}

// Takes away what the current level put on the shared stacks, without changing m_depth or the
// builder. It can run twice for one level, first when Parse reaches the end of a nested stream and
// again in End: the second time the stacks are already at their marks and no visibility entries
// are left. A form entered with one input open has the mark 1, so its own input goes and the
// page's stays.
void ElementReaderImpl::ReleaseLevel()
{
    LevelState& state = m_level_states[static_cast<std::size_t>(m_depth - 1)];
    while (m_inputs.size() > state.inputs) PopInput();
    m_resources.Truncate(state.resources);
    if (mp_oc) {
        for (; state.oc_entries > 0; --state.oc_entries) mp_oc->PopVisibility();
    }
    state.oc_entries = 0;
}

// --- Beginning and reading ---------------------------------------------------------------

void ElementReaderImpl::Begin(const Page& page, OCG::Context* context)
{
    SDF::Obj* page_dict = page.IsValid() ? page.GetSDFObj() : nullptr;
    SDF::SDFDoc* doc = page_dict ? page_dict->GetDoc() : nullptr;
    // Checked before Reset, so an invalid page leaves the current reading undisturbed.
    MVN_ASSERT(doc, "mvn::PDF::ElementReaderImpl::Begin", "The page is not valid");
    Reset();
    mp_doc = SDF::DocCoreOf(page_dict);
    mp_log = mp_doc ? mp_doc->GetProblemLog() : nullptr;
    m_resources.SetDoc(doc);
    mp_oc = context;
    if (mp_oc) mp_oc->ResetVisibility();

    SDF::Obj* contents = page.GetContents();
    mp_contents = contents;
    if (contents == nullptr) return;  // content end: no level
    if (contents->IsArray()) {
        m_contents_count = static_cast<int>(contents->Size());
        // When no entry of the array can be opened, the content end set by Reset stands and no
        // level is opened, so Next returns null.
        if (!OpenNextContents()) return;
    } else {
        std::unique_ptr<Filters::Filter> input;
        if (contents->IsStream()) {
            try {
                input.reset(contents->GetDecodedStream());
            } catch (const Common::Exception&) {
            }
        }
        // A page whose single stream is missing or cannot be decoded is recorded as a problem and
        // reads as empty, whereas BeginStream lets the decoding error reach its caller.
        if (input == nullptr) {
            RecordProblem(SDF::e_content_operands);
            return;
        }
        PushInput(std::move(input));
    }
    m_content_end = false;
    // Pushed before the level opens, because PushLevel searches the resources for default colour
    // spaces. The level's marks are 0, so ending the page also drops these resources.
    m_resources.Push(page.FindInheritableAttribute("Resources"));
    PushLevel(nullptr, nullptr, StructParentOf(page_dict), 0, 0);
}

void ElementReaderImpl::BeginStream(SDF::Obj* stream, SDF::Obj* extra_resources,
                                    OCG::Context* context, bool ignore_matrix)
{
    // What may throw comes first, so that a failed begin leaves the reader as it was.
    std::unique_ptr<Filters::Filter> input;
    Common::Matrix2D matrix;
    bool has_matrix = false;
    if (stream && stream->IsStream()) {
        input.reset(stream->GetDecodedStream());
        if (!ignore_matrix) has_matrix = ReadMatrix(stream, matrix);
    }
    Reset();
    mp_doc = stream ? SDF::DocCoreOf(stream) : nullptr;
    mp_log = mp_doc ? mp_doc->GetProblemLog() : nullptr;
    m_resources.SetDoc(stream ? stream->GetDoc() : nullptr);
    mp_oc = context;
    mp_contents = stream;
    if (input == nullptr) return;  // not a stream: nothing to read
    m_content_end = false;
    PushInput(std::move(input));
    // The extra dictionary goes below the stream's own one, and a dictionary given in both places
    // is pushed once. If neither exists, a null entry is pushed so the stack is not empty.
    if (extra_resources) m_resources.Push(extra_resources);
    SDF::Obj* own = stream->FindObj("Resources");
    if (own && !(extra_resources && own->IsSameObj(extra_resources))) m_resources.Push(own);
    if (m_resources.Size() == 0) m_resources.Push(nullptr);
    PushLevel(nullptr, nullptr, StructParentOf(stream), 0, 0);
    if (has_matrix) mp_element->SetLevelCTM(matrix);
}

void ElementReaderImpl::AppendResources(SDF::Obj* resources)
{
    if (resources) m_resources.Push(resources);
}

// Moves to the next element of the current level. Null means this level has no more, whether it is
// the page or a nested one; after a nested level the caller must call End before reading on
// outside it.
Element* ElementReaderImpl::Next()
{
    if (mp_element == nullptr) return nullptr;
    if (mp_oc && mp_element->ElementReady()) {
        // The type must be read before NextElement discards the element. The visibility entry
        // stays open while the form or image is current, so that levels entered from it are still
        // subject to it.
        const Element::Type type = mp_element->GetType();
        if (type == Element::e_form || type == Element::e_image) {
            // The entry the Do of the element pushed.
            PopVisibility();
            mp_element->SetOCVisible(mp_oc->IsVisible());
        }
    }
    mp_element->NextElement();
    // mp_element is tested again on each round because Parse clears it when a nested stream ends.
    while (mp_element && !mp_element->ElementReady()) {
        if (!Parse()) break;
    }
    return mp_element && mp_element->ElementReady() ? mp_element : nullptr;
}

Element* ElementReaderImpl::Current()
{
    return mp_element && mp_element->ElementReady() ? mp_element : nullptr;
}

// Runs operators until one stops the loop, and then returns true; false means that the level's
// input has ended. A true result does not promise a finished element, which is why Next tests for
// that itself.
bool ElementReaderImpl::Parse()
{
    // Tells the parser whether to drop the operands before it reads the next operator. It is false
    // only after a move to the next stream of a page, so 1 0 0 at the end of one stream still
    // serves an rg at the start of the next.
    bool clear = true;
    for (;;) {
        const char* op = "";
        if (!m_content_end) op = GetNextOperator(clear);
        clear = true;
        if (*op) {
            if (m_ran_in_container) {
                // It ran inside the array or dictionary it ended and completed an element.
                m_ran_in_container = false;
                return true;
            }
            if (!OprDispatch(op)) return true;
            continue;
        }
        // The input is exhausted.
        if (m_inputs.size() > 1) {
            // With more than one input open, the exhausted one belongs to a nested level. Its
            // input and resources go now, but m_depth stays, so End can still ask the builder
            // about a pending clip.
            ReleaseLevel();
            mp_element = nullptr;
            return false;
        }
        if (!m_content_end && m_inputs.size() == 1 && OpenNextContents()) {
            // The streams of a page are one content: operands go on into the next.
            clear = false;
            continue;
        }
        m_content_end = true;
        return false;
    }
}

// Handles a keyword found inside an unfinished array or dictionary; an empty one means that the
// input ended there. True lets the container go on, false abandons it and hands the keyword back
// to Parse. When the operator has already run and stopped the loop, m_ran_in_container keeps Parse
// from running it a second time.
bool ElementReaderImpl::ContainerOperator(const char* keyword)
{
    if (m_ran_in_container) return false;  // on its way out of nested containers
    Parser::AddProblem(SDF::e_content_operands);
    if (*keyword == 0) {
        // The input ended inside the array or dictionary.
        if (m_inputs.size() == 1 && OpenNextContents()) return true;
        m_content_end = true;
        // clang-format off
        MVN_ASSERT(m_content_end == false, "mvn::PDF::ElementReaderImpl::ContainerOperator", "Illegal content stream end");
        // clang-format on
    }
    // Operators whose operands are arrays, strings or dictionaries end the container.
    static const char* const refused[] = {"TJ", "Tj", "BDC", "BMC", "DP", "MP", "'", "\""};
    for (const char* r : refused)
        if (std::strcmp(keyword, r) == 0) return false;
    bool go_on = false;
    try {
        // A true result means the operator ran and reading can go on inside the container. A throw
        // leaves m_ran_in_container unset, so Parse dispatches the same operator again outside the
        // container.
        go_on = OprDispatch(keyword);
    } catch (const Common::Exception&) {
        return false;  // refused: it comes back to the parsing loop
    }
    if (go_on) return true;
    ClearStack();
    m_ran_in_container = true;
    return false;
}

// Leaves the current level, whether or not it was read to its end. True means that the outermost
// level was closed or none was open; false means that an outer level is current again. Its builder
// still holds the element that was entered, which Next needs in order to close that element's
// visibility entry.
bool ElementReaderImpl::End()
{
    if (m_depth == 0) return true;
    // A form read to its end with a clip set (W) but never painted: the clip goes on to the
    // next painting operator of the outer level, which clips by its own path.
    const ElementBuilderImpl& inner = *m_levels[static_cast<std::size_t>(m_depth - 1)];
    // mp_element is null here only if the level ran out of content, so a form left early passes no
    // clip on. Glyph levels are opened with the form kind, hence the separate test for them.
    const bool pending_clip = mp_element == nullptr && inner.IsClipPending() &&
                              !m_level_states[static_cast<std::size_t>(m_depth - 1)].glyph &&
                              (inner.GetLevelKind() == ElementBuilderImpl::e_form_level ||
                               inner.GetLevelKind() == ElementBuilderImpl::e_group_level);
    const bool nonzero = inner.GetClipRule();
    ReleaseLevel();
    mp_element = nullptr;
    if (m_depth == 1) {
        m_depth = 0;
        return true;
    }
    --m_depth;
    mp_element = m_levels[static_cast<std::size_t>(m_depth - 1)].get();
    if (pending_clip) mp_element->ClipPath(nonzero);
    // The outer level handed out the element that was entered; its stream goes on.
    m_content_end = false;
    return false;
}

// --- Nested levels -----------------------------------------------------------------------

void ElementReaderImpl::FormBegin()
{
    // clang-format off
    MVN_ASSERT(mp_element && mp_element->ElementReady() && mp_element->GetType()==Element::e_form && mp_element->GetXObject(),
               "mvn::PDF::ElementReaderImpl::FormBegin", "Failed to open a Form XObject");
    // clang-format on
    CheckLevelBound("mvn::PDF::ElementReaderImpl::FormBegin", "Failed to open a Form XObject");
    SDF::Obj* form = mp_element->GetXObject();
    // Decoding and reading the matrix can throw, so both come before the first push; a failure
    // leaves the outer level current.
    std::unique_ptr<Filters::Filter> input(form->GetDecodedStream());
    Common::Matrix2D matrix;
    const bool has_matrix = ReadMatrix(form, matrix);

    ElementBuilderImpl* parent = mp_element;
    // These sizes must be taken before the form's own entries are pushed, or leaving the form
    // would keep them on the stacks.
    const std::size_t resources = m_resources.Size();
    const std::size_t inputs = m_inputs.size();
    m_resources.Push(form->FindObj("Resources"));
    PushLevel(parent->GetGStateImpl(), parent, StructParentOf(form), resources, inputs);
    InheritColouring();
    Common::Matrix2D level_ctm = parent->GetCTM();
    if (has_matrix) {
        mp_element->GetGStateImpl()->Concat(matrix);
        // The form's matrix applies first, then the CTM at the point of drawing: with a matrix
        // scaling by 2 and a CTM moving x by 10, the point (1, 1) lands at (12, 2). The result is
        // kept as the level CTM, the base for patterns defined in this form.
        level_ctm = Common::ConcatPDF(matrix, level_ctm);
    }
    mp_element->SetLevelCTM(level_ctm);
    PushInput(std::move(input));
    m_content_end = false;
}

// Enters the form as an ordinary one, then marks the level as a group and clears the inherited
// settings that concern the group's result. PatternBegin looks for the group kind when it chooses
// a pattern's starting state.
void ElementReaderImpl::GroupFormBegin()
{
    FormBegin();
    mp_element->SetLevel(ElementBuilderImpl::e_group_level, m_depth - 2);
    GStateImpl* gs = mp_element->GetGStateImpl();
    // The group's objects blend with each other normally; the invoking blend mode applies
    // to the group's result only.
    gs->SetBlendMode(GState::e_bl_normal);
    // Opacity inherited from the outside would count twice: at 0.5, an object painted at 0.5 into
    // a result that is itself applied at 0.5 would end at 0.25. The soft mask is replaced by an
    // empty one for the same reason.
    gs->SetStrokeOpacity(1);
    gs->SetFillOpacity(1);
    const SoftMask none;
    gs->SetSoftMask(&none);
}

// Needs a current builder whose state has a soft mask, but no finished element.
void ElementReaderImpl::SoftMaskBegin(bool keep_identity)
{
    GStateImpl* current = mp_element ? mp_element->GetGStateImpl() : nullptr;
    const SoftMask* smask = current ? current->GetSoftMask() : nullptr;
    MVN_ASSERT(smask, "mvn::PDF::ElementReaderImpl::SoftMaskBegin", "Failed to open a Soft Mask.");
    CheckLevelBound("mvn::PDF::ElementReaderImpl::SoftMaskBegin", "Failed to open a Soft Mask.");
    SDF::Obj* group = smask->GetGroup();
    std::unique_ptr<Filters::Filter> input(group->GetDecodedStream());
    Common::Matrix2D m;
    // The mask's matrix is combined with the transform kept for the soft mask, not with the CTM of
    // the moment, which later operators may have changed. With keep_identity the mask is read in
    // its own space.
    if (!keep_identity) m = Common::ConcatPDF(smask->GetMatrix(), *current->GetSoftMaskTransform());

    ElementBuilderImpl* parent = mp_element;
    const std::size_t resources = m_resources.Size();
    const std::size_t inputs = m_inputs.size();
    m_resources.Push(group->FindObj("Resources"));
    // The mask starts from a fresh graphics state, so colours and opacity of the masked content do
    // not reach it. The parent serves just to supply default colour spaces.
    PushLevel(nullptr, parent, StructParentOf(group), resources, inputs);
    mp_element->SetLevel(ElementBuilderImpl::e_soft_mask_level, m_depth - 2);
    mp_element->GetGStateImpl()->SetCTM(m);
    mp_element->SetLevelCTM(m);
    PushInput(std::move(input));
    m_content_end = false;
}

// Finds the level whose graphics state a pattern defined at level i starts from. For other kinds
// of level that is the parent. For a pattern level it looks at the level that defined the pattern:
// a form or soft mask there gives its own parent, otherwise the search goes on from that parent.
// With page 0, form 1 and a pattern level 2 defined in the form, i = 2 gives level 0. soft_mask
// reports a soft mask met in the deciding round.
bool ElementReaderImpl::FindPatternAncestor(int i, int& level, bool& soft_mask) const
{
    soft_mask = false;
    // Each round moves to a level nearer the page; the bound only guards damaged parents.
    for (int rounds = 0; rounds <= m_depth; ++rounds) {
        if (i <= 0 || i >= m_depth) return false;
        const ElementBuilderImpl& li = *m_levels[static_cast<std::size_t>(i)];
        int p = li.GetParentLevel();
        // A parent that is not below i is replaced by the level just under it, so p is always less
        // than i.
        if (p >= i) {
            p = i - 1;
            soft_mask = false;
        }
        if (p < 0) return false;
        if (li.GetLevelKind() == ElementBuilderImpl::e_soft_mask_level) soft_mask = true;
        if (li.GetLevelKind() != ElementBuilderImpl::e_pattern_level) {
            level = p;
            return true;
        }
        const ElementBuilderImpl& lp = *m_levels[static_cast<std::size_t>(p)];
        const int q = lp.GetParentLevel();
        if (lp.GetLevelKind() == ElementBuilderImpl::e_soft_mask_level) soft_mask = true;
        if (q < 0) return false;
        if (lp.GetLevelKind() == ElementBuilderImpl::e_form_level ||
            lp.GetLevelKind() == ElementBuilderImpl::e_soft_mask_level) {
            level = q;
            return true;
        }
        i = q;
        soft_mask = false;
    }
    return false;
}

void ElementReaderImpl::PatternBegin(const GState* gs, bool fill, bool reset_matrix)
{
    MVN_ASSERT(gs, "mvn::PDF::ElementReaderImpl::PatternBegin", "Failed to open a Pattern.");
    // Copies: the state may belong to a level that the new level reuses.
    const PatternColor pattern = fill ? gs->GetFillPattern() : gs->GetStrokePattern();
    MVN_ASSERT(pattern.GetSDFObj(), "mvn::PDF::ElementReaderImpl::PatternBegin",
               "Failed to open a Pattern.");
    CheckLevelBound("mvn::PDF::ElementReaderImpl::PatternBegin", "Failed to open a Pattern.");
    const ColorSpace pattern_space = fill ? gs->GetFillColorSpace() : gs->GetStrokeColorSpace();
    const Common::ColorValue color = fill ? gs->GetFillColor() : gs->GetStrokeColor();
    SDF::Obj* pattern_obj = pattern.GetSDFObj();
    std::unique_ptr<Filters::Filter> input(pattern_obj->GetDecodedStream());
    Common::Matrix2D matrix;
    const bool has_matrix = ReadMatrix(pattern_obj, matrix);

    // The defining level is the one where the pattern was chosen, which may lie below the current
    // one. An index outside the open levels falls back to the page.
    int defining = pattern.GetDefiningLevel();
    if (defining < 0 || defining >= m_depth) defining = 0;
    const GStateImpl* start = nullptr;
    ElementBuilderImpl* start_parent = nullptr;
    bool group_start = false;
    // Patterns defined on the page, or used with one level open, start from a default state, as do
    // those whose search fails or meets a soft mask.
    if (defining != 0 && m_depth != 1) {
        int k = 0;
        bool soft_mask = false;
        if (FindPatternAncestor(defining, k, soft_mask) && !soft_mask) {
            start_parent = m_levels[static_cast<std::size_t>(k)].get();
            start = start_parent->GetGStateImpl();
            group_start = m_levels[static_cast<std::size_t>(defining)]->GetLevelKind() ==
                          ElementBuilderImpl::e_group_level;
        }
    }
    const std::size_t resources = m_resources.Size();
    const std::size_t inputs = m_inputs.size();
    m_resources.Push(pattern_obj->FindObj("Resources"));
    PushLevel(start, start_parent, StructParentOf(pattern_obj), resources, inputs);
    mp_element->SetLevel(ElementBuilderImpl::e_pattern_level, defining);
    GStateImpl* ngs = mp_element->GetGStateImpl();
    // The starting state comes from outside the group, so its opacity and soft mask are cleared
    // here just as GroupFormBegin clears them for the group's content.
    if (group_start) {
        ngs->SetStrokeOpacity(1);
        ngs->SetFillOpacity(1);
        const SoftMask none;
        ngs->SetSoftMask(&none);
    }
    // A pattern is placed relative to the CTM its defining level began with, not the current one.
    // In a form entered at scale 2 that then moves its origin by 10, the pattern keeps the scale
    // but ignores the move.
    Common::Matrix2D t = m_levels[static_cast<std::size_t>(defining)]->GetLevelCTM();
    // A reset drops the pattern's own Matrix as well as the defining level's CTM, so the cell is
    // read in its own space.
    if (reset_matrix) t = Common::Matrix2D();
    ngs->SetTransform(t);
    ngs->SetCTM(t);
    if (!reset_matrix && has_matrix) {
        ngs->Concat(matrix);
        t = Common::ConcatPDF(matrix, t);
    }
    mp_element->SetLevelCTM(t);
    PushInput(std::move(input));
    m_content_end = false;

    if (pattern.GetType() == PatternColor::e_uncolored_tiling_pattern &&
        pattern_space.IsNotNull() && pattern_space.GetType() == ColorSpace::e_pattern) {
        // An uncoloured pattern paints in the colour given with it.
        const ColorSpace base = pattern_space.GetBaseColorSpace();
        if (base.IsNotNull()) {
            // The spaces are set before the colours, whose components are meant in the base space:
            // for a Pattern space based on DeviceRGB, the components 1 0 0 make the cell paint in
            // red.
            ngs->SetStrokeColorSpace(base, false);
            ngs->SetFillColorSpace(base, false);
            ngs->SetStrokeColor(color);
            ngs->SetFillColor(color);
        }
    }
}

void ElementReaderImpl::Type3FontBegin(const CharData& char_data)
{
    // clang-format off
    MVN_ASSERT(mp_element && mp_element->GetType()==Element::e_text, "mvn::PDF::ElementReaderImpl::Type3FontBegin", "");
    // clang-format on
    CheckLevelBound("mvn::PDF::ElementReaderImpl::Type3FontBegin", "");
    ElementBuilderImpl* run = mp_element;
    GStateImpl* run_gs = run->GetGStateImpl();
    const Font font = run_gs->GetFont();
    MVN_ASSERT(font.IsNotNull(), "mvn::PDF::ElementReaderImpl::Type3FontBegin", "");
    // A code without a glyph procedure still opens a level below, so each Type3FontBegin is
    // matched by one End.
    SDF::Obj* glyph = font.GetType3GlyphStream(char_data.char_code);
    std::unique_ptr<Filters::Filter> input;
    if (glyph) input.reset(glyph->GetDecodedStream());

    // Glyph space to user space: the font matrix, the font size and horizontal scale, the
    // glyph origin, the text matrix.
    const double size = run_gs->GetFontSize();
    const double th = run_gs->GetHorizontalScale() / 100;
    Common::Matrix2D g =
        Common::ConcatPDF(font.GetMatrix(), Common::Matrix2D(size * th, 0, 0, size, 0, 0));
    // With a font matrix of 0.001, size 10 and no horizontal scaling, glyph x 500 becomes 5, and
    // an origin at x 20 moves it to 25 before the text matrix applies.
    g = Common::ConcatPDF(g, Common::Matrix2D(1, 0, 0, 1, char_data.x, char_data.y));
    g = Common::ConcatPDF(g, run->GetTextMatrix());

    const std::size_t resources = m_resources.Size();
    const std::size_t inputs = m_inputs.size();
    m_resources.Push(font.GetSDFObj()->FindObj("Resources"));
    PushLevel(run_gs, run, nullptr, resources, inputs);
    InheritColouring();
    // Set after PushLevel, which clears the level's state. It keeps End from passing a clip left
    // pending in the glyph on to the text's level.
    m_level_states[static_cast<std::size_t>(m_depth - 1)].glyph = true;
    GStateImpl* ngs = mp_element->GetGStateImpl();
    ngs->Concat(g);
    // The CTM at which the glyph's content begins, as for every other level.
    mp_element->SetLevelCTM(ngs->GetCTM());
    if (input == nullptr) {
        // No procedure for the code: the level has no elements.
        mp_element = nullptr;
        // No input was pushed for this level, so the content end is set by hand to keep Parse off
        // the outer stream. End clears it again.
        m_content_end = true;
        return;
    }
    PushInput(std::move(input));
    m_content_end = false;
    // A glyph procedure that strokes does so in the text's fill colour.
    const ColorSpace fill_cs = run_gs->GetFillColorSpace();
    ngs->SetStrokeColorSpace(fill_cs, false);
    // A pattern fill needs both the pattern and its colour components, as an uncoloured pattern
    // paints in the latter.
    if (fill_cs.IsNotNull() && fill_cs.GetType() == ColorSpace::e_pattern)
        ngs->SetStrokeColor(run_gs->GetFillPattern(), run_gs->GetFillColor());
    else
        ngs->SetStrokeColor(run_gs->GetFillColor());
}

// Decodes the form through a filter of its own, so the reader's position is not disturbed. Empty
// means no decoded bytes at all: a form holding just white space is not empty. False is also the
// answer when the current element is not a form or its data cannot be decoded.
bool ElementReaderImpl::IsFormEmpty()
{
    if (mp_element == nullptr || !mp_element->ElementReady() ||
        mp_element->GetType() != Element::e_form || mp_element->GetXObject() == nullptr)
        return false;
    try {
        std::unique_ptr<Filters::Filter> data(mp_element->GetXObject()->GetDecodedStream());
        Filters::FilterReader reader(data.get());
        return reader.Peek() < 0;
    } catch (const Common::Exception&) {
        return false;
    }
}

// Gives the CTM of the level that defined the pattern, without the pattern's own Matrix, which the
// caller has to combine itself. A defining level that is not open gives the identity.
Common::Matrix2D ElementReaderImpl::GetPatternMatrix(const GState* gs, bool fill)
{
    if (gs == nullptr) return Common::Matrix2D();
    const int i = (fill ? gs->GetFillPattern() : gs->GetStrokePattern()).GetDefiningLevel();
    if (i < 0 || i >= m_depth) return Common::Matrix2D();
    return m_levels[static_cast<std::size_t>(i)]->GetLevelCTM();
}

// --- Change list -------------------------------------------------------------------------

GStateChangeIterator ElementReaderImpl::GetChangesIterator()
{
    // The list belongs to the current level's state, so both ends of a range must be fetched while
    // the same level is current. After a nested stream has run out, the range is empty until End
    // restores the outer level.
    return mp_element ? mp_element->GetGStateImpl()->ChangesBegin() : GStateChangeIterator();
}

GStateChangeIterator ElementReaderImpl::GetChangesIteratorEnd()
{
    return mp_element ? mp_element->GetGStateImpl()->ChangesEnd() : GStateChangeIterator();
}

bool ElementReaderImpl::IsChanged(int attribute)
{
    // The range is checked before the state is asked, so an unknown attribute number simply counts
    // as unchanged.
    if (mp_element == nullptr || attribute < 0 || attribute >= GState::k_attribute_count)
        return false;
    return mp_element->GetGStateImpl()->IsChanged(attribute);
}

void ElementReaderImpl::ClearChangeList()
{
    if (mp_element) mp_element->GetGStateImpl()->ClearChangeList();
}

}  // namespace PDF
}  // namespace mvn
