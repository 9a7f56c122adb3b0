// Constant jumps into a switch on a phi: a block that only merges a value
// and switches on it is skipped by the predecessors that jump to it with a
// constant, which go straight to that constant's arm. The phi keeps at
// least two of its entries.
#include "cc-core/ir/query.hpp"
#include "opt/jump_thread/jump_thread.hpp"

namespace cc_core::jump_thread {

bool thread_switch_phi_jumps(IrFunction& f) {
  const BlockIndex index = build_block_index(f);
  HashMap<ValId, std::uint32_t> uses;
  for (const auto& b : f.blocks) {
    for (const auto& i : b.insts) ir::count_inst_uses(i, uses);
    for (ValId v : ir::terminator_used_values(b.term)) ++uses[v];
  }
  bool changed = false;
  for (std::size_t wpos = 0; wpos < f.blocks.size(); ++wpos) {
    const IrBlock& w = f.blocks[wpos];
    const auto* sw = std::get_if<term::Switch>(&w.term);
    if (!sw || !sw->val.is_value()) continue;
    const ValId s = sw->val.id();
    if (auto it = uses.find(s); it == uses.end() || it->second != 1) continue;
    auto body = ir::non_nop_insts(w.insts);
    if (body.size() != 1) continue;
    const auto* phi = inst_as<inst::Phi>(body[0].get());
    if (!phi || phi->dst != s || phi->args.size() < 2) continue;
    const std::vector<SwitchArm> arms = sw->arms;
    const BlockId default_bb = sw->default_bb;
    const std::vector<PhiIncoming> args = phi->args;
    const BlockId wid = w.id;
    std::size_t remaining = args.size();
    HashSet<BlockId> redirected;
    if (!index.empty()) {
      for (const auto& a : args) {
        if (a.block == wid || !a.value.is_const()) continue;
        auto pi = index.find(a.block);
        if (pi == index.end()) continue;
        const auto* j = std::get_if<term::Jmp>(&f.blocks[pi->second].term);
        if (!j || j->target != wid) continue;
        BlockId target = default_bb;
        for (const auto& arm : arms)
          if (arm.value == a.value.constant()) {
            target = arm.target;
            break;
          }
        if (target == wid || target == a.block) continue;
        auto ti = index.find(target);
        if (ti == index.end()) continue;
        bool has_phi = false;
        for (const auto& i : f.blocks[ti->second].insts) has_phi |= inst_kind(i) == IrInstKind::Phi;
        if (has_phi) continue;
        f.blocks[pi->second].term = term::Jmp{target};
        redirected.insert(a.block);
        changed = true;
        if (--remaining < 2) break;
      }
    }
    if (!redirected.empty())
      for (auto& i : f.blocks[wpos].insts)
        if (auto* p = inst_as<inst::Phi>(i))
          std::erase_if(p->args, [&](const PhiIncoming& x) { return redirected.contains(x.block); });
  }
  return changed;
}

}  // namespace cc_core::jump_thread
