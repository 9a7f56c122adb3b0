// Plain dead-code elimination over one function, in place.
//
// run_dce counts the uses of every value once and then works through the
// instructions that lost their last use: removing one gives back a use of
// each value it read, and a value whose count falls to zero is next. The
// result is the one repeated recounts would reach (an instruction goes
// exactly when no chain of uses leads from it to a kept instruction or a
// terminator), at one count per function instead of one per link of a
// dead chain.
#include "opt/dce/dce.hpp"

#include <utility>
#include <vector>

#include "cc-core/ir/query.hpp"

namespace cc_core::dce {
namespace {

struct Site {
  std::uint32_t block;
  std::uint32_t index;
};

// The value a removable instruction defines.
ValId removable_dst(const IrInst& i) {
  return *ir::inst_dst(i);
}

void count_uses(const IrFunction& f, HashMap<ValId, std::uint64_t>& counts) {
  for (const auto& b : f.blocks) {
    for (const auto& i : b.insts) ir::for_each_used_value(i, [&](ValId v) { ++counts[v]; });
    ir::for_each_terminator_operand(b.term, [&](const IrOperand& op) {
      if (op.is_value()) ++counts[op.id()];
    });
  }
}

}  // namespace

bool is_removable(const IrInst& i) {
  switch (inst_kind(i)) {
    case IrInstKind::BinOp:
    case IrInstKind::Cast:
    case IrInstKind::Neg:
    case IrInstKind::Not:
    case IrInstKind::Alloca:
    case IrInstKind::Gep:
    case IrInstKind::GlobalAddr:
    case IrInstKind::Phi:
      return true;
    case IrInstKind::Load:
      return !std::get<inst::Load>(i).is_volatile;
    default:
      return false;
  }
}

void run_dce(IrFunction& f) {
  if (f.blocks.empty()) return;
  HashMap<ValId, std::uint64_t> counts;
  count_uses(f, counts);
  HashMap<ValId, Site> sites;
  std::vector<Site> work;
  for (std::uint32_t b = 0; b < f.blocks.size(); ++b) {
    const auto& insts = f.blocks[b].insts;
    for (std::uint32_t k = 0; k < insts.size(); ++k) {
      if (!is_removable(insts[k])) continue;
      ValId d = removable_dst(insts[k]);
      sites[d] = Site{b, k};
      auto it = counts.find(d);
      if (it == counts.end() || it->second == 0) work.push_back(Site{b, k});
    }
  }
  std::vector<ValId> freed;
  while (!work.empty()) {
    Site s = work.back();
    work.pop_back();
    IrInst& i = f.blocks[s.block].insts[s.index];
    if (!is_removable(i)) continue;  // already removed
    freed.clear();
    ir::for_each_used_value(i, [&](ValId v) { freed.push_back(v); });
    i = inst::Nop{};
    for (ValId v : freed) {
      auto c = counts.find(v);
      if (c == counts.end() || c->second == 0 || --c->second != 0) continue;
      auto d = sites.find(v);
      if (d == sites.end()) continue;
      const IrInst& def = f.blocks[d->second.block].insts[d->second.index];
      if (is_removable(def) && removable_dst(def) == v) work.push_back(d->second);
    }
  }
}

bool remove_phi_cycles(IrFunction& f) {
  if (f.blocks.empty()) return false;
  HashMap<ValId, Site> sites;
  for (std::uint32_t b = 0; b < f.blocks.size(); ++b) {
    const auto& insts = f.blocks[b].insts;
    for (std::uint32_t k = 0; k < insts.size(); ++k)
      ir::for_each_def(insts[k], [&](ValId d) { sites[d] = Site{b, k}; });
  }
  HashSet<ValId> live;
  std::vector<ValId> work;
  auto mark = [&](ValId v) {
    if (live.insert(v).second) work.push_back(v);
  };
  for (const auto& b : f.blocks) {
    for (const auto& i : b.insts)
      if (!is_removable(i) && !inst_as<inst::Nop>(i)) ir::for_each_used_value(i, mark);
    ir::for_each_terminator_operand(b.term, [&](const IrOperand& op) {
      if (op.is_value()) mark(op.id());
    });
  }
  while (!work.empty()) {
    ValId v = work.back();
    work.pop_back();
    auto s = sites.find(v);
    if (s == sites.end()) continue;  // a parameter
    ir::for_each_used_value(f.blocks[s->second.block].insts[s->second.index], mark);
  }
  bool changed = false;
  for (auto& b : f.blocks) {
    for (auto& i : b.insts) {
      if (!is_removable(i) || live.contains(removable_dst(i))) continue;
      i = inst::Nop{};
      changed = true;
    }
  }
  return changed;
}

void run_dce_counted(IrFunction& f) {
  if (f.blocks.empty()) return;
  HashMap<ValId, std::uint64_t> counts;
  count_uses(f, counts);
  for (auto& b : f.blocks) {
    for (auto& i : b.insts) {
      auto* call = inst_as<inst::Call>(i);
      if (!call || !call->data->dst) continue;
      auto it = counts.find(*call->data->dst);
      if (it == counts.end() || it->second == 0) call->data->dst.reset();
    }
  }
}

void rewrite_terminator_operands(IrTerminator& t, const HashMap<ValId, std::int64_t>& consts,
                                 const HashMap<ValId, IrOperand>& repl) {
  ir::for_each_terminator_operand(
      t, [&](IrOperand& op) { op = ir::resolve_replaced_operand(op, consts, repl); });
}

}  // namespace cc_core::dce
