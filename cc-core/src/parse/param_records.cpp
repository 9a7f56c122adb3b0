// The parameter records shared by the declaration parser and the
// register-call checks: each parameter with its register binding, under its
// own name or the name the checks give an unnamed one.
#include "cc-core/param_records.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace cc_core::parse {
namespace {

// Joins the two lists by index into records that hold their own copies; `fallback_from` decides
// whether an unnamed parameter gets a made-up name.
std::vector<ParamRecord> pair_records(const std::vector<types::Param>& params,
                                      const std::vector<std::optional<std::string>>& bindings,
                                      std::optional<std::size_t> fallback_from) {
  // The shorter list sets the count, so neither index runs past its end: three parameters with two
  // bindings give two records.
  const std::size_t n = std::min(params.size(), bindings.size());
  std::vector<ParamRecord> out;
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const types::Param& p = params[i];
    ParamRecord r;
    // An empty name counts as none. The number follows the position in the list, named parameters
    // included: with `fallback_from` 2, an unnamed parameter at `i` 1 becomes `__arg3`.
    if (p.name && !p.name->empty())
      r.name = *p.name;
    else if (fallback_from)
      r.name = fmt::format("__arg{}", *fallback_from + i);
    r.binding = bindings[i];
    r.type = p.type;
    r.reg = p.reg;
    r.is_const = p.is_const;
    r.is_volatile = p.is_volatile;
    r.is_restrict = p.is_restrict;
    r.array_const = p.array_const;
    r.array_volatile = p.array_volatile;
    r.array_restrict = p.array_restrict;
    out.push_back(std::move(r));
  }
  return out;
}

}  // namespace

std::vector<ParamRecord> regcall_param_records(
    const std::vector<types::Param>& params,
    const std::vector<std::optional<std::string>>& bindings, std::size_t first_position) {
  return pair_records(params, bindings, first_position);
}

// Without a fallback position, an unnamed parameter's record keeps the name it was constructed
// with.
std::vector<ParamRecord> declaration_param_records(
    const std::vector<types::Param>& params,
    const std::vector<std::optional<std::string>>& bindings) {
  return pair_records(params, bindings, std::nullopt);
}

// The order of `names` decides, not that of the set; no match gives nullopt.
std::optional<std::string> first_known_name(const std::vector<std::string>& names,
                                            const HashSet<std::string>& known) {
  for (const std::string& n : names)
    if (known.contains(n)) return n;
  return std::nullopt;
}

}  // namespace cc_core::parse
