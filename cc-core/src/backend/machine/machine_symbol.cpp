// The assembly text of a machine symbol.
#include "backend/machine/machine_symbol.hpp"

#include <charconv>

namespace cc_core::machine {

void append_symbol(std::string& out, const MachineSymbol& s) {
  std::string_view prefix;
  switch (s.kind) {
    case MachineSymbol::Kind::Local: prefix = ".bb"; break;
    case MachineSymbol::Kind::Float: prefix = "__fp"; break;
    case MachineSymbol::Kind::String_: prefix = "__str"; break;
    case MachineSymbol::Kind::Global:
    case MachineSymbol::Kind::Fastcall:
    case MachineSymbol::Kind::LocalRaw: out += s.name; return;
  }
  out += prefix;
  char buf[12];
  auto r = std::to_chars(buf, buf + sizeof buf, s.number);
  out.append(buf, r.ptr);
}

std::string fmt_symbol(const MachineSymbol& s) {
  std::string out;
  append_symbol(out, s);
  return out;
}

}  // namespace cc_core::machine
