// The work pool: plain threads over a shared index, and one process-wide
// count of spare workers so that nested maps share the CPUs instead of
// multiplying threads. No scheduler starts for a one-unit run, which is
// most of a make-driven build's processes.
#include "lib/work_pool.hpp"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace cc::lib {
namespace {

// The CPUs this process may run on (taskset narrows them), at least one.
std::ptrdiff_t usable_cpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  return std::max(1u, std::thread::hardware_concurrency());
}

std::atomic<std::ptrdiff_t>& spare_workers() {
  static std::atomic<std::ptrdiff_t> spare(usable_cpus() - 1);
  return spare;
}

// Takes up to `want` spare workers; the count taken, possibly 0.
std::ptrdiff_t take_workers(std::ptrdiff_t want) {
  auto& spare = spare_workers();
  std::ptrdiff_t have = spare.load(std::memory_order_relaxed);
  while (have > 0) {
    const std::ptrdiff_t take = std::min(have, want);
    if (spare.compare_exchange_weak(have, have - take, std::memory_order_acq_rel)) return take;
  }
  return 0;
}

}  // namespace

void parallel_for(std::size_t n, const std::function<void(std::size_t)>& job) {
  const std::ptrdiff_t helpers = n > 1 ? take_workers(static_cast<std::ptrdiff_t>(n - 1)) : 0;
  if (helpers == 0) {
    for (std::size_t i = 0; i < n; ++i) job(i);
    return;
  }
  std::atomic<std::size_t> next{0};
  std::mutex failure_lock;
  std::exception_ptr failure;
  const auto work = [&] {
    for (std::size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < n;) {
      try {
        job(i);
      } catch (...) {
        const std::lock_guard<std::mutex> hold(failure_lock);
        if (!failure) failure = std::current_exception();
      }
    }
  };
  std::vector<std::thread> threads;
  threads.reserve(static_cast<std::size_t>(helpers));
  for (std::ptrdiff_t k = 0; k < helpers; ++k) {
    try {
      threads.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // no more threads to be had: the ones running finish the jobs
    }
  }
  work();
  for (auto& t : threads) t.join();
  spare_workers().fetch_add(helpers, std::memory_order_acq_rel);
  if (failure) std::rethrow_exception(failure);
}

}  // namespace cc::lib
