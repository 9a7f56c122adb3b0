// The machine-level text forms. Machine registers print through
// phys_reg_debug, IR operands and types through the IR's own debug forms,
// so a register or a value reads the same in every message.
#include "backend/vmir/vmir_debug.hpp"

#include <fmt/format.h>

#include <array>
#include <span>

#include "backend/vmir/vmir_usedefs.hpp"
#include "cc-core/ir/print.hpp"
#include "cc-core/ir/types.hpp"
#include "fs/file_system.hpp"

namespace cc_core::vmir {
namespace {

// These tables are indexed by the numeric value of the enumerator, so their order must follow the
// enumerations; a reordered entry would print a wrong name without any error.
constexpr std::array<std::string_view, 3> kBanks = {"Data", "Addr", "Float"};
constexpr std::array<std::string_view, 5> kSoftFloatOps = {"Add", "Sub", "Mul", "Div", "Compare"};
constexpr std::array<std::string_view, 3> kWorkNames = {"SoftFloat", "Mul32", "DivRem32"};

// A value of `n` entries out of a fixed table, or "Name(<n>)" for one
// outside it, so a corrupted record still prints.
std::string table_name(std::span<const std::string_view> names, std::string_view type, unsigned n) {
  if (n < names.size()) return std::string(names[n]);
  return fmt::format("{}({})", type, n);
}

}  // namespace

// The result is a view, so it must point at text that outlives the call. That is why an unknown
// bank gets a fixed string and not its number, as table_name would print.
std::string_view reg_bank_debug(RegClass c) {
  const auto n = static_cast<unsigned>(c);
  return n < kBanks.size() ? kBanks[n] : std::string_view("RegBank(?)");
}

std::string_view operand_role_debug(OperandSlot s) { return s == OperandSlot::Src ? "Src" : "Dst"; }

// The kind decides which fields are read: the class for InClass, one register for FixedReg, and
// for Pair the register followed by its low half.
std::string constraint_debug(const RegConstraint& c) {
  switch (c.kind) {
    case RegConstraint::Kind::InClass: return fmt::format("InClass({})", reg_bank_debug(c.cls));
    case RegConstraint::Kind::FixedReg: return fmt::format("FixedReg({})", phys_reg_debug(c.reg));
    case RegConstraint::Kind::Pair: return fmt::format("Pair({}, {})", phys_reg_debug(c.reg), phys_reg_debug(c.lo));
  }
  // Reached when the kind holds a value outside its enumerators, so a damaged record still prints.
  return "RegConstraint(?)";
}

std::string constraints_debug(const std::vector<std::pair<OperandSlot, RegConstraint>>& list) {
  std::string out = "[";
  for (const auto& [slot, c] : list) {
    // The text starts as the bracket alone, so a length above 1 means an entry is already there.
    // An empty list prints as "[]".
    if (out.size() > 1) out += ", ";
    out += fmt::format("({}, {})", operand_role_debug(slot), constraint_debug(c));
  }
  return out + "]";
}

std::string symbol_debug(const MachineSymbol& s) {
  using Kind = MachineSymbol::Kind;
  // The first three kinds are told apart by a name, which is quoted and escaped; the last three
  // print their number.
  switch (s.kind) {
    case Kind::Global: return "Global(" + fs::debug_str(s.name) + ")";
    case Kind::Fastcall: return "Fastcall(" + fs::debug_str(s.name) + ")";
    case Kind::LocalRaw: return "LocalRaw(" + fs::debug_str(s.name) + ")";
    case Kind::Local: return fmt::format("Local({})", s.number);
    case Kind::Float: return fmt::format("Float({})", s.number);
    case Kind::String_: return fmt::format("String_({})", s.number);
  }
  return "SlotKind(?)";
}

std::string cost_work_debug(const SoftFloat& w, bool multi_line) {
  std::vector<std::pair<std::string_view, std::string>> fields;
  // The operation and type are printed for the SoftFloat origin alone; other origins show just
  // their two operands. Fields print in the order they are added here.
  if (w.origin == SoftFloat::Origin::SoftFloat) {
    fields.emplace_back("operation", soft_float_op_debug(w.operation));
    fields.emplace_back("ty", std::string(ir::type_debug_name(w.ty)));
  }
  fields.emplace_back("lhs", ir::debug_operand(w.lhs));
  fields.emplace_back("rhs", ir::debug_operand(w.rhs));
  return record_debug(table_name(kWorkNames, "CostWork", static_cast<unsigned>(w.origin)), fields, multi_line);
}

std::string soft_float_op_debug(SoftFloat::Op op) {
  return table_name(kSoftFloatOps, "SoftFloatOp", static_cast<unsigned>(op));
}

std::string record_debug(std::string_view name, std::span<const std::pair<std::string_view, std::string>> fields,
                         bool multi_line) {
  // On one line each field brings its own leading space, and from the second on a comma before it:
  // "Name {", " a: 1", ", b: 2", " }". With no fields the result is "Name { }", or the two braces
  // on separate lines in the multi-line form.
  std::string out = std::string(name) + " {";
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (multi_line)
      out += fmt::format("\n    {}: {},", fields[i].first, fields[i].second);
    else
      out += fmt::format("{} {}: {}", i ? "," : "", fields[i].first, fields[i].second);
  }
  return out + (multi_line ? "\n}" : " }");
}

}  // namespace cc_core::vmir
