// Constructor and destructor tables. One synthesised object holds both
// zero-terminated tables in its data section; its own R_68K_32 relocations
// fill them, so the addresses are relocated with the program like any
// pointer. Names of equal priority keep byte order, so the tables do not
// follow hash order.
#include "lib/constructor.hpp"

#include <algorithm>

namespace link_core::constructor {

std::uint32_t init_priority(std::string_view name, std::string_view prefix) {
  constexpr std::uint32_t kLowest = 0xFFFFFFFF;
  if (!name.starts_with(prefix)) return kLowest;
  std::string_view digits = name.substr(prefix.size());
  digits = digits.substr(0, digits.find('_'));
  if (!digits.empty() && digits[0] == '+') digits.remove_prefix(1);
  if (digits.empty()) return kLowest;
  std::uint64_t v = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return kLowest;
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
    if (v > 0xFFFFFFFFu) return kLowest;
  }
  return static_cast<std::uint32_t>(v);
}

LinkObject synthesize_ctor_tables(const SymbolTable& table) {
  std::vector<std::string_view> ctors, dtors;
  for (const auto& [name, e] : table.globals) {
    if (name.size() < 7) continue;
    if (name.starts_with("__INIT_")) ctors.push_back(name);
    else if (name.starts_with("__EXIT_")) dtors.push_back(name);
  }
  auto order = [](std::vector<std::string_view>& v, std::string_view prefix) {
    std::sort(v.begin(), v.end());
    std::stable_sort(v.begin(), v.end(), [&](std::string_view a, std::string_view b) {
      return init_priority(a, prefix) < init_priority(b, prefix);
    });
  };
  order(ctors, "__INIT_");
  order(dtors, "__EXIT_");
  const auto I = static_cast<std::uint32_t>(ctors.size()), E = static_cast<std::uint32_t>(dtors.size());
  LinkObject o;
  o.name = "<-Cvbcc>";
  const std::string_view zeros = o.own(std::string((I + 1 + E + 1) * 4, '\0'));
  LinkSection s;
  s.name = ".data";
  s.data = ByteView(reinterpret_cast<const std::uint8_t*>(zeros.data()), zeros.size());
  s.size = static_cast<std::uint32_t>(zeros.size());
  s.align = 4;
  s.kind = SectionKind::Data;
  o.sections.push_back(s);
  o.symbols.push_back({"___CTOR_LIST__", 0, 0, SymbolDef::Section, 0, Binding::Global});
  o.symbols.push_back({"___DTOR_LIST__", (I + 1) * 4, 0, SymbolDef::Section, 0, Binding::Global});
  for (auto n : ctors) o.symbols.push_back({o.own(std::string(n)), 0, 0, SymbolDef::Undefined, 0, Binding::Global});
  for (auto n : dtors) o.symbols.push_back({o.own(std::string(n)), 0, 0, SymbolDef::Undefined, 0, Binding::Global});
  for (std::uint32_t k = 0; k < I; ++k) o.relocs.push_back({4 * k, 2 + k, 0, 0, RelocKind::R68k32, 1});
  for (std::uint32_t k = 0; k < E; ++k)
    o.relocs.push_back({(I + 1) * 4 + 4 * k, I + 2 + k, 0, 0, RelocKind::R68k32, 1});
  return o;
}

}  // namespace link_core::constructor
