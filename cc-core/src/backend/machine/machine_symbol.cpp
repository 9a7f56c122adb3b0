// The assembly text of a machine symbol.
#include "backend/machine/machine_symbol.hpp"

#include <fmt/format.h>

namespace cc_core::machine {

std::string fmt_symbol(const MachineSymbol& s) {
  switch (s.kind) {
    case MachineSymbol::Kind::Local: return fmt::format(".bb{}", s.number);
    case MachineSymbol::Kind::Float: return fmt::format("__fp{}", s.number);
    case MachineSymbol::Kind::String_: return fmt::format("__str{}", s.number);
    case MachineSymbol::Kind::Global:
    case MachineSymbol::Kind::Fastcall:
    case MachineSymbol::Kind::LocalRaw: break;
  }
  return s.name;
}

}  // namespace cc_core::machine
