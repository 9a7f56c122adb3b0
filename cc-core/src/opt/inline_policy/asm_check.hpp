// The check that inlining a call site kept every inline-assembly statement
// of caller and callee, once each, under the conditions it ran under.
#pragma once

#include <optional>
#include <utility>
#include <vector>

#include "cc-core/lib/inst_copy.hpp"
#include "opt/inline_cost/cost_record.hpp"
#include "opt/inline_policy/bdd.hpp"
#include "opt/inline_policy/records.hpp"

namespace cc_core::inline_policy {

AsmData clone_asm_payload(const AsmData& a);
// The first pair with an equal statement and the same condition.
std::optional<std::size_t> find_asm_statement(const std::vector<std::pair<AsmData, BddRef>>& pairs,
                                              const AsmData& a, BddRef cond);
std::optional<std::size_t> find_asm_observation(const std::vector<codegen::MarkedAsmLine>& list,
                                                const codegen::MarkedAsmLine& o);

// 255 when preserved; 7 when a statement is lost, added or runs under
// another condition; 8 when the generated code's observations differ.
PolicyRefusal check_asm_preserved(const IrFunction& caller, const IrFunction& callee,
                                  const IrFunction& inlined, const ValueMap& map,
                                  const inline_cost::CostRecord& before,
                                  const inline_cost::CostRecord& after, bool register_convention,
                                  BlockId call_block);

}  // namespace cc_core::inline_policy
