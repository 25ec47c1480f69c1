/*
 * Counts the processors in the calling thread's affinity mask; where that cannot be read, the
 * machine's count serves, or 1 if unknown.
 */
#include "Platform/Processors.h"

#include <sched.h>

#include <thread>

namespace mvn {
namespace Platform {

int UsableProcessorCount()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0) return count;
    }
    const unsigned machine = std::thread::hardware_concurrency();
    return machine > 0 ? static_cast<int>(machine) : 1;
}

}  // namespace Platform
}  // namespace mvn
