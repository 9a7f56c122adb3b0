// Register binding: a machine-IR instruction over virtual registers becomes
// a final machine instruction once every register has its assignment.
#pragma once

#include "backend/machine/mi_instr.hpp"
#include "backend/vmir/vmir.hpp"
#include "base/result.hpp"

#include <optional>
#include <string>
#include <variant>

namespace cc_core::vmir {

using Assignment = VRegMap<PhysReg>;

namespace bind_error {
struct Unbound {
  VReg reg;
};
struct BaseNotAddress {
  PhysReg reg;
};
struct IndexNotIndexable {
  PhysReg reg;
};
struct PairNotData {
  PhysReg reg;
};
}  // namespace bind_error

using BindError = std::variant<bind_error::Unbound, bind_error::BaseNotAddress,
                               bind_error::IndexNotIndexable, bind_error::PairNotData>;

std::string bind_error_message(const BindError& e);

base::Result<m680x0::Operand, BindError> bind_operand(const VmOperand& o, const Assignment& a);
// What bind_instr_registers would refuse, without building the instruction:
// nothing when every register binds.
std::optional<BindError> binding_error(const VmInstr& in, const Assignment& a);
// With allow_addr_test clear, a test of an address register becomes a
// compare of it with #0.
base::Result<machine::MiInstr, BindError> bind_instr_registers(const VmInstr& in, const Assignment& a,
                                                               bool allow_addr_test = false);
// The same into a default-constructed instruction the caller holds (a
// list's new last entry); on an error its contents are unspecified.
std::optional<BindError> bind_instr_registers_into(const VmInstr& in, const Assignment& a, machine::MiInstr& out,
                                                   bool allow_addr_test = false);

}  // namespace cc_core::vmir
