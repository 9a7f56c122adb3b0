// The assembly text of a machine symbol.
#include "backend/machine/machine_symbol.hpp"

#include <charconv>

namespace cc_core::machine {

void append_symbol(std::string& out, const MachineSymbol& s) {
  if (s.has_name()) {
    out += s.name;
    return;
  }
  out += s.number_prefix();
  char buf[12];
  auto r = std::to_chars(buf, buf + sizeof buf, s.number);
  out.append(buf, r.ptr);
}

// Built in one go: names are copied as they stand, numbered symbols are
// written into a buffer first, so neither grows a string step by step.
std::string fmt_symbol(const MachineSymbol& s) {
  if (s.has_name()) return s.name;
  const std::string_view prefix = s.number_prefix();
  char buf[20];
  std::size_t n = prefix.copy(buf, prefix.size());
  auto r = std::to_chars(buf + n, buf + sizeof buf, s.number);
  return std::string(buf, r.ptr);
}

}  // namespace cc_core::machine
