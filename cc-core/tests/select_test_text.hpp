// Text of value sets for the selection tests' golden output.
#pragma once

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cc-core/ir/ir.hpp"
#include "cc-core/ir/reader.hpp"

namespace cc_core::vmir_select {

// "  name: %1 %2 ..." with the values in ascending order.
inline std::string set_text(const char* name, const HashSet<ValId>& set) {
  std::vector<ValId> v(set.begin(), set.end());
  std::sort(v.begin(), v.end());
  std::string s = fmt::format("  {}:", name);
  for (ValId x : v) s += fmt::format(" %{}", x);
  return s + "\n";
}

// "  name: %1<sep>a %2<sep>b ..." with the keys in ascending order.
template <typename Map>
std::string map_text(const char* name, const Map& map, const char* sep) {
  std::vector<std::pair<ValId, typename Map::mapped_type>> v(map.begin(), map.end());
  std::sort(v.begin(), v.end());
  std::string s = fmt::format("  {}:", name);
  for (const auto& [k, x] : v) s += fmt::format(" %{}{}{}", k, sep, x);
  return s + "\n";
}

// Parses a module and appends "fn name:" and the body's text for each
// function.
template <typename Body>
std::string each_function(const std::string& input, Body body) {
  auto m = ir::parse_module(input);
  if (!m.ok()) return "parse error: " + m.error() + "\n";
  std::string out;
  for (const auto& f : m->functions) {
    out += fmt::format("fn {}:\n", f.name);
    body(f, out);
  }
  return out;
}

}  // namespace cc_core::vmir_select
