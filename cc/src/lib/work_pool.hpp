// The process's work pool: the unit jobs of compile only and compile and
// link, and the members of a runtime library, run side by side on it as an
// ordered parallel map. Each job writes its result into its own slot, so
// the callers read the results in input order whatever the scheduling.
#pragma once

#include <cstddef>
#include <functional>

namespace cc::lib {

// Runs job(0) ... job(n - 1), each once, on the calling thread and on as
// many spare workers as the process has; returns when all have finished.
// The process never runs more workers than the CPUs it may use: a call
// made from inside a job (a runtime library's members while the libraries
// build side by side) takes only the workers still spare, and with none it
// runs its jobs on its own thread in order. An exception a job throws is
// rethrown here once every job has finished.
void parallel_for(std::size_t n, const std::function<void(std::size_t)>& job);

}  // namespace cc::lib
