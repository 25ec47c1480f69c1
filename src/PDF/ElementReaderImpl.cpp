#include "PDF/ElementReaderImpl.h"

#include <utility>

#include "Filters/Filter.h"
#include "PDF/OCG/Context.h"
#include "PDF/Page.h"
#include "SDF/DocCore.h"
#include "SDF/Obj.h"

namespace mvn {
namespace PDF {

ElementReaderImpl::ElementReaderImpl() : SDF::Parser(nullptr) {}

ElementReaderImpl::~ElementReaderImpl() = default;

std::unique_ptr<ElementReaderImpl> ElementReaderImpl::Create()
{
    return std::make_unique<ElementReaderImpl>();
}

Element* ElementReaderImpl::Next() { return nullptr; }

Element* ElementReaderImpl::Current() { return nullptr; }

void ElementReaderImpl::FormBegin() {}

void ElementReaderImpl::SoftMaskBegin(bool) {}

void ElementReaderImpl::PatternBegin(const GState*, bool, bool) {}

void ElementReaderImpl::Type3FontBegin(const CharData&) {}

void ElementReaderImpl::GroupFormBegin() {}

bool ElementReaderImpl::End() { return true; }

bool ElementReaderImpl::IsFormEmpty() { return false; }

Common::Matrix2D ElementReaderImpl::GetPatternMatrix(const GState*, bool)
{
    return Common::Matrix2D();
}

void ElementReaderImpl::BeginStream(SDF::Obj*, SDF::Obj*, OCG::Context*, bool) {}

void ElementReaderImpl::Begin(const Page&, OCG::Context*) {}

GStateChangeIterator ElementReaderImpl::GetChangesIterator() { return GStateChangeIterator(); }

GStateChangeIterator ElementReaderImpl::GetChangesIteratorEnd() { return GStateChangeIterator(); }

bool ElementReaderImpl::IsChanged(int) { return false; }

void ElementReaderImpl::ClearChangeList() {}

void ElementReaderImpl::AppendResources(SDF::Obj* resources)
{
    if (resources) m_resources.Push(resources);
}

bool ElementReaderImpl::OprDispatch(const char*) { return true; }

bool ElementReaderImpl::ContainerOperator(const char*) { return false; }

bool ElementReaderImpl::IsOperator(const char*) { return false; }

}  // namespace PDF
}  // namespace mvn
