// The stage tool: builds the runtime table that da-zo carries (see
// lib/runtime_prebuilt.hpp) with the compiler library of this build, and
// writes it to the file named by its one argument. The file is replaced
// only when its bytes change, so an unchanged runtime relinks nothing.
//
// The entries build side by side on the work pool; KZ_JOBS, when set,
// narrows the CPUs the tool may use, so a build limited to n jobs stays
// within them.
#include <sched.h>


#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "lib/runtime_prebuilt.hpp"
#include "lib/work_pool.hpp"

namespace {

void limit_cpus() {
  const char* jobs = std::getenv("KZ_JOBS");
  if (jobs == nullptr || *jobs == '\0') return;
  const int n = std::atoi(jobs);
  cpu_set_t set;
  if (n <= 0 || sched_getaffinity(0, sizeof set, &set) != 0 || CPU_COUNT(&set) <= n) return;
  cpu_set_t kept;
  CPU_ZERO(&kept);
  for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < n; ++cpu)
    if (CPU_ISSET(cpu, &set)) {
      CPU_SET(cpu, &kept);
      ++taken;
    }
  sched_setaffinity(0, sizeof kept, &kept);
}

std::optional<std::string> read_all(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s TABLE\n", argv[0]);
    return 2;
  }
  limit_cpus();
  const std::vector<cc::rtlib::PrebuiltId> plan = cc::rtlib::prebuilt_plan();
  cc::rtlib::RuntimeBuilder builder(cc::rtlib::default_member_compiler());
  std::vector<std::optional<base::Result<cc::rtlib::Bytes, std::string>>> made(plan.size());
  cc::lib::parallel_for(plan.size(), [&](std::size_t i) { made[i].emplace(cc::rtlib::build_prebuilt(plan[i], builder)); });
  std::vector<std::pair<cc::rtlib::PrebuiltId, cc::rtlib::Bytes>> entries;
  for (std::size_t i = 0; i < plan.size(); ++i) {
    if (!made[i]->ok()) {
      std::fprintf(stderr, "%s: artefact %u key 0x%08x: %s\n", argv[0], plan[i].artefact, plan[i].key,
                   made[i]->error().c_str());
      return 1;
    }
    entries.emplace_back(plan[i], std::move(*made[i]).value());
  }
  const cc::rtlib::Bytes table = cc::rtlib::write_prebuilt_table(entries);
  const std::string text(table.begin(), table.end());
  if (read_all(argv[1]) == text) return 0;
  const std::string partial = std::string(argv[1]) + ".partial";
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    if (!out) {
      std::fprintf(stderr, "%s: cannot write %s\n", argv[0], partial.c_str());
      return 1;
    }
  }
  if (std::rename(partial.c_str(), argv[1]) != 0) {
    std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[1]);
    return 1;
  }
  return 0;
}
