// Routines of the passes that copy code between places of the IR: which
// values instructions define, and the remapping of operands and block ids
// when a callee body is copied into a caller. (`inline` being a keyword of
// the language, the inliner's routines live in `inline_`.)
#pragma once

#include <span>
#include <vector>

#include "cc-core/ir/ir.hpp"

namespace cc_core {

using ValueMap = HashMap<ValId, IrOperand>;

namespace inline_ {
// Defined value to its instruction; an asm enters only its first output.
void collect_value_definitions(std::span<const IrBlock> blocks, HashMap<ValId, const IrInst*>& out);
void collect_alloca_ids(std::span<const IrBlock> blocks, HashSet<ValId>& out);
IrTerminator remap_callee_operand(const IrTerminator& t, const ValueMap& map, std::uint32_t offset);
}  // namespace inline_

namespace jump_thread {
std::vector<ValId> collect_block_definitions(const std::vector<BlockId>& ids,
                                             const HashMap<BlockId, std::size_t>& positions,
                                             const IrFunction& f);
}

namespace inline_policy {
std::vector<ValId> terminator_value_uses(std::span<const IrBlock> blocks);
}

namespace tco {
struct CallRecord {
  std::vector<IrOperand> args;
  std::uint64_t first = 0;
  std::uint64_t second = 0;
};
std::vector<CallRecord> scan_call_records(std::vector<CallRecord> records, const ValueMap& map);
}  // namespace tco

namespace inline_cost {
std::vector<AsmInput> remap_asm_inputs(const std::vector<AsmInput>& in, const ValueMap& map);
std::vector<AsmOutput> remap_asm_outputs(const std::vector<AsmOutput>& out, const ValueMap& map);
// A copy with uses mapped to their operands and results to mapped values
// (a result mapped to a constant keeps its id); phi edges move by
// `block_offset`. The copy's loads and stores lose their noalias mark, a
// call its register list and an asm statement its pending pc equate.
IrInst remap_instruction(const IrInst& i, const ValueMap& map, std::uint32_t block_offset);
// A copy with its operand mapped; block targets stay as they are.
IrTerminator remap_terminator(const IrTerminator& t, const ValueMap& map);
}  // namespace inline_cost

namespace ir {
// The operand rule: a mapped value becomes its mapped operand.
IrOperand remap_operand(const IrOperand& op, const ValueMap& map);
}  // namespace ir

}  // namespace cc_core
