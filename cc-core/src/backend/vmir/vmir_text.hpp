// A text form of the machine IR over virtual registers, for tests: machine
// functions are written and read as files, print(parse(t)) == t.
//
//   vmfunction @name
//   loop_hints v3d v7a
//   assign v0d=%d0 v1a=%a0
//   block 0 label=@.bb0 succs=1,2 term=br:4
//     move.l #5,v0d {line=3}
//     cmp.l v1d,v0d
//     bne @.bb1 {block_branch}
//     raw "bra .bb2" {block_branch}
//   end
//
// Instructions read like assembly: the mnemonic (a condition folded into
// Bcc, Scc and DBcc), the size, then the target symbol behind '@', the
// source and the destination (a source without destination is "src,_").
// Virtual registers are v<index><class letter d/a/f>, machine registers of a
// register operand %d0, %a6, %fp1; a Machine operand is the plain 680x0
// operand (#5, -8(a5), _g+4, d0). Every other field is an attribute in braces.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "backend/vmir/vmir.hpp"
#include "base/result.hpp"

namespace cc_core::vmir {

// One machine function of a text file, with the register assignment a test
// may give beside it.
struct VmFunctionText {
  std::string name;
  VmFunction fn;
  VRegMap<PhysReg> assignment;
};

std::string reg_text(VReg r);
std::string phys_reg_text(PhysReg p);  // "%d0", "%a6", "%fp1"
std::string symbol_text(const MachineSymbol& s);  // "@_f", "@.bb3", "@raw:.Lsw1", ...
std::string operand_text(const VmOperand& o);
std::string instr_text(const VmInstr& i);
std::string function_text(const VmFunction& f, std::string_view name = "f",
                          const VRegMap<PhysReg>* assignment = nullptr);

// The error text names the line ("line 7: ...").
base::Result<std::vector<VmFunctionText>, std::string> parse_functions(std::string_view text);
base::Result<VmInstr, std::string> parse_instr(std::string_view line);

}  // namespace cc_core::vmir
