// Definition collections and operand/block remapping for copied code.
#include "cc-core/lib/inst_copy.hpp"

#include "cc-core/ir/query.hpp"

namespace cc_core {

// Rewrites value and block ids in copied IR, and gathers the ids that blocks define or use. Value
// rewrites look ids up in a ValueMap from old id to replacement operand; an id absent from the map
// stays as it is, so a partial map is valid. The lookup is a single step: with 1 mapped to 2 and 2
// mapped to 3, operand 1 becomes 2. Block ids are shifted by a fixed offset instead.
IrOperand ir::remap_operand(const IrOperand& op, const ValueMap& map) {
  if (!op.is_value()) return op;
  auto it = map.find(op.id());
  return it == map.end() ? op : it->second;
}

// The stored pointers aim into the blocks' own instruction vectors, so they hold only while those
// vectors are neither resized nor destroyed. For an id defined twice, the later instruction wins.
void inline_::collect_value_definitions(std::span<const IrBlock> blocks,
                                        HashMap<ValId, const IrInst*>& out) {
  for (const auto& b : blocks) {
    for (const auto& i : b.insts) {
      if (const auto* a = inst_as<inst::Asm>(i)) {
        // Only the first asm output gets an entry, so a missing id may still be a further output
        // of an asm.
        if (!a->data->outputs.empty()) out[a->data->outputs[0].value] = &i;
        continue;
      }
      ir::for_each_def(i, [&](ValId d) { out[d] = &i; });
    }
  }
}

void inline_::collect_alloca_ids(std::span<const IrBlock> blocks, HashSet<ValId>& out) {
  for (const auto& b : blocks)
    for (const auto& i : b.insts)
      if (const auto* a = inst_as<inst::Alloca>(i)) out.insert(a->dst);
}

// With offset 10, a branch to blocks 1 and 2 comes back targeting 11 and 12.
IrTerminator inline_::remap_callee_operand(const IrTerminator& t, const ValueMap& map,
                                           std::uint32_t offset) {
  if (const auto* r = std::get_if<term::Ret>(&t)) {
    if (!r->value) return *r;
    return term::Ret{ir::remap_operand(*r->value, map)};
  }
  if (const auto* br = std::get_if<term::Br>(&t))
    return term::Br{ir::remap_operand(br->cond, map), br->then_bb + offset, br->else_bb + offset};
  if (const auto* j = std::get_if<term::Jmp>(&t)) return term::Jmp{j->target + offset};
  if (const auto* s = std::get_if<term::Switch>(&t)) {
    term::Switch out{ir::remap_operand(s->val, map), s->default_bb + offset, {}};
    // Arm values are matched constants, not value ids, so only the targets move.
    for (const auto& a : s->arms) out.arms.push_back(SwitchArm{a.value, a.target + offset});
    return out;
  }
  return t;
}

IrTerminator inline_cost::remap_terminator(const IrTerminator& t, const ValueMap& map) {
  return inline_::remap_callee_operand(t, map, 0);
}

std::vector<ValId> jump_thread::collect_block_definitions(
    const std::vector<BlockId>& ids, const HashMap<BlockId, std::size_t>& positions,
    const IrFunction& f) {
  std::vector<ValId> out;
  for (BlockId id : ids) {
    auto it = positions.find(id);
    // An id without a position, or with one past the end of the block list, contributes nothing.
    if (it == positions.end() || it->second >= f.blocks.size()) continue;
    for (const auto& i : f.blocks[it->second].insts) ir::push_inst_defs(i, out);
  }
  return out;
}

std::vector<ValId> inline_policy::terminator_value_uses(std::span<const IrBlock> blocks) {
  std::vector<ValId> out;
  for (const auto& b : blocks)
    for (ValId v : ir::terminator_used_values(b.term)) out.push_back(v);
  return out;
}

std::vector<tco::CallRecord> tco::scan_call_records(std::vector<CallRecord> records,
                                                    const ValueMap& map) {
  for (auto& r : records)
    for (auto& a : r.args) a = ir::remap_operand(a, map);
  return records;
}

std::vector<AsmInput> inline_cost::remap_asm_inputs(const std::vector<AsmInput>& in,
                                                    const ValueMap& map) {
  std::vector<AsmInput> out = in;
  for (auto& i : out) i.operand = ir::remap_operand(i.operand, map);
  return out;
}

// An output names a definition, so only a replacement that is itself a value can stand there; if
// the map holds a constant, the old id stays.
std::vector<AsmOutput> inline_cost::remap_asm_outputs(const std::vector<AsmOutput>& outs,
                                                      const ValueMap& map) {
  std::vector<AsmOutput> res = outs;
  for (auto& o : res) {
    auto it = map.find(o.value);
    if (it != map.end() && it->second.is_value()) o.value = it->second.id();
  }
  return res;
}

}  // namespace cc_core

namespace cc_core {

IrInst inline_cost::remap_instruction(const IrInst& i, const ValueMap& map,
                                      std::uint32_t block_offset) {
  IrInst out = i;
  ir::for_each_operand(out, [&](IrOperand& op) { op = ir::remap_operand(op, map); });
  auto result = [&](ValId& d) {
    auto it = map.find(d);
    if (it != map.end() && it->second.is_value()) d = it->second.id();
  };
  std::visit(
      [&](auto& x) {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, inst::Call>) {
          if (x.data->dst) result(*x.data->dst);
          x.data->regcall_regs.clear();
        } else if constexpr (std::is_same_v<T, inst::Asm>) {
          for (auto& o : x.data->outputs) result(o.value);
          x.data->unresolved_pc_equate = false;
        } else {
          // The requires tests let this one branch serve instruction kinds that have no dst or
          // noalias field.
          if constexpr (requires { x.dst; }) result(x.dst);
          if constexpr (requires { x.noalias; }) x.noalias = false;
          // Incoming block ids need the same offset as the copied terminators, or the phi would
          // name blocks that are not its predecessors.
          if constexpr (std::is_same_v<T, inst::Phi>)
            for (auto& a : x.args) a.block += block_offset;
        }
      },
      out);
  return out;
}

}  // namespace cc_core
