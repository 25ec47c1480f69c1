/*
 * Keeps one process-wide factory pointer in an atomic, so that installing a factory and making
 * subsetters can happen on different threads.
 */
#include "SDF/FontSubsetter.h"

#include <atomic>

namespace mvn {
namespace SDF {

namespace {
std::atomic<FontSubsetter::Factory> g_factory{nullptr};
}  // namespace

void FontSubsetter::SetFactory(Factory factory) { g_factory.store(factory); }

std::unique_ptr<FontSubsetter> FontSubsetter::Create()
{
    const Factory factory = g_factory.load();
    return factory ? factory() : nullptr;
}

}  // namespace SDF
}  // namespace mvn
