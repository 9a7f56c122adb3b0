// Selection of one GNU-style `asm` statement: its operands are bound to
// physical registers, stack slots or immediates, the template gets their
// texts, and the result is the moves in, the text as one raw instruction
// between marker comments, and the moves out into fresh virtual registers.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "backend/vmir_select/select_internal.hpp"

namespace cc_core::vmir_select {

// Fails (nothing emitted, value map and counter untouched) when an operand
// cannot be bound; the bail-out reason is left as the caller set it, except
// for a staged transfer that cannot be staged. With far branches the
// template's unsized jump-branch calls and jumps take their absolute form.
std::optional<std::vector<vmir::VmInstr>> select_inline_asm(const AsmData& a, const IrFunction& f, ValueRegs& regs,
                                                            VRegCounter& counter, bool far_branches);

// The constraint asks for memory only: "m", "o" or "Q", and none of "d",
// "a", "r", "g".
bool is_memory_only_constraint(std::string_view c);
// Operand n's reference "%n" stands in the operand text of a branch, jump
// or call line of the template.
bool template_uses_operand(std::string_view templ, std::uint64_t n);

// The pre-pass the back end runs on every function before selection; the
// expansion of inline assembly runs it too, so that it sees each function
// as it will be emitted. Nothing when the function is used unchanged,
// which is every function today.
std::optional<IrFunction> compute_elementary_facts(const IrFunction& f);

}  // namespace cc_core::vmir_select
