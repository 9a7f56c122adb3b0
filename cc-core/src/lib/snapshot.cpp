// The function-size index of the growth budget: names in byte order with
// each function's (size, loop size), built by one sort and one fill.
// Module snapshots themselves are deep copies (ir::clone_module).
#include <algorithm>

#include "cc-core/lib/pipeline.hpp"
#include "cc-core/lib/stand_ins.hpp"

namespace cc_core::growth {

std::map<std::string, std::pair<std::uint64_t, std::uint64_t>> function_sizes_by_name(
    std::span<const IrFunction> functions) {
  std::vector<std::pair<std::string, std::pair<std::uint64_t, std::uint64_t>>> sized;
  sized.reserve(functions.size());
  for (const auto& f : functions) sized.emplace_back(f.name, stand_in::function_size(f));
  std::stable_sort(sized.begin(), sized.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::map<std::string, std::pair<std::uint64_t, std::uint64_t>> out;
  for (auto& e : sized) out.emplace_hint(out.end(), std::move(e.first), e.second);
  return out;
}

}  // namespace cc_core::growth
