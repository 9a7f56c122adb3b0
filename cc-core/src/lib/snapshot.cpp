// The function-size index of the growth budget: names in byte order with
// each function's size, built by one sort and one fill.
// Module snapshots themselves are deep copies (ir::clone_module).
#include <algorithm>

#include "cc-core/lib/pipeline.hpp"
#include "opt/growth/growth.hpp"

namespace cc_core::growth {

std::map<std::string, FunctionSize> function_sizes_by_name(std::span<const IrFunction> functions) {
  std::vector<std::pair<std::string, FunctionSize>> sized;
  sized.reserve(functions.size());
  for (const auto& f : functions) sized.emplace_back(f.name, function_size(f));
  std::stable_sort(sized.begin(), sized.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::map<std::string, FunctionSize> out;
  for (auto& e : sized) out.emplace_hint(out.end(), std::move(e.first), e.second);
  return out;
}

}  // namespace cc_core::growth
