#pragma once
// The processors this process may run on.

namespace mvn {
namespace Platform {

// The number of processors in the process's affinity mask (at least 1): a program started with
// its processors restricted (taskset, a container's CPU set) gets that count, not the machine's.
int UsableProcessorCount();

}  // namespace Platform
}  // namespace mvn
