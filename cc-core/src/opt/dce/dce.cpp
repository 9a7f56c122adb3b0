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

#include <algorithm>
#include <utility>
#include <vector>

#include "cc-core/ir/query.hpp"
#include "cc-core/ir/value_table.hpp"

namespace cc_core::dce {
namespace {

struct Site {
  std::uint32_t block;
  std::uint32_t index;
};
constexpr Site kNoSite{UINT32_MAX, UINT32_MAX};

// Counts, sites and marks by value id, flat for the ids below the
// function's width.
using Counts = fold::ValueTable<std::uint64_t>;
using Sites = fold::ValueTable<Site>;

// The value a removable instruction defines.
ValId removable_dst(const IrInst& i) {
  return *ir::inst_dst(i);
}

// The tables of one run, kept per thread: the passes run on every function
// after many steps, and most functions are small, so making and freeing
// them each time would cost more than the walks.
struct Scratch {
  Counts counts;
  Sites sites;
  std::vector<Site> work;
  std::vector<ValId> values;
  fold::ValueMarks live;
};

Scratch& scratch() {
  thread_local Scratch s;
  return s;
}

void count_uses(const IrFunction& f, Counts& counts) {
  counts.reset(ir::dense_value_width(f), 0);
  for (const auto& b : f.blocks) {
    for (const auto& i : b.insts) ir::for_each_used_value(i, [&](ValId v) { ++counts.at(v); });
    ir::for_each_terminator_operand(b.term, [&](const IrOperand& op) {
      if (op.is_value()) ++counts.at(op.id());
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
  Scratch& t = scratch();
  Counts& counts = t.counts;
  count_uses(f, counts);
  Sites& sites = t.sites;
  sites.reset(ir::dense_value_width(f), kNoSite);
  std::vector<Site>& work = t.work;
  work.clear();
  for (std::uint32_t b = 0; b < f.blocks.size(); ++b) {
    const auto& insts = f.blocks[b].insts;
    for (std::uint32_t k = 0; k < insts.size(); ++k) {
      if (!is_removable(insts[k])) continue;
      ValId d = removable_dst(insts[k]);
      sites.at(d) = Site{b, k};
      if (counts.get(d) == 0) work.push_back(Site{b, k});
    }
  }
  std::vector<ValId>& freed = t.values;
  while (!work.empty()) {
    Site s = work.back();
    work.pop_back();
    IrInst& i = f.blocks[s.block].insts[s.index];
    if (!is_removable(i)) continue;  // already removed
    freed.clear();
    ir::for_each_used_value(i, [&](ValId v) { freed.push_back(v); });
    i = inst::Nop{};
    for (ValId v : freed) {
      if (counts.get(v) == 0 || --counts.at(v) != 0) continue;
      const Site d = sites.get(v);
      if (d.block == kNoSite.block) continue;
      const IrInst& def = f.blocks[d.block].insts[d.index];
      if (is_removable(def) && removable_dst(def) == v) work.push_back(d);
    }
  }
}

namespace {

// One block without phis: every use of a value defined in it comes after
// the definition, so one walk from the terminator back to the first
// instruction sees all readers of a value before the value itself, and a
// removable instruction none of the kept ones reads is dead right there.
bool sweep_straight_block(IrBlock& b, std::size_t width, fold::ValueMarks& live) {
  live.reset(width);
  auto mark = [&](ValId v) { live.insert(v); };
  ir::for_each_terminator_operand(b.term, [&](const IrOperand& op) {
    if (op.is_value()) mark(op.id());
  });
  bool changed = false;
  for (auto k = b.insts.size(); k-- > 0;) {
    IrInst& i = b.insts[k];
    if (inst_as<inst::Nop>(i)) continue;
    if (is_removable(i) && !live.contains(removable_dst(i))) {
      i = inst::Nop{};
      changed = true;
      continue;
    }
    ir::for_each_used_value(i, mark);
  }
  return changed;
}

}  // namespace

bool remove_phi_cycles(IrFunction& f) {
  if (f.blocks.empty()) return false;
  const std::size_t width = ir::dense_value_width(f);
  Scratch& t = scratch();
  if (f.blocks.size() == 1 &&
      std::none_of(f.blocks[0].insts.begin(), f.blocks[0].insts.end(),
                   [](const IrInst& i) { return inst_as<inst::Phi>(i) != nullptr; }))
    return sweep_straight_block(f.blocks[0], width, t.live);
  Sites& sites = t.sites;
  sites.reset(width, kNoSite);
  fold::ValueMarks& live = t.live;
  live.reset(width);
  std::vector<ValId>& work = t.values;
  work.clear();
  auto mark = [&](ValId v) {
    if (live.contains(v)) return;
    live.insert(v);
    work.push_back(v);
  };
  // One walk notes every definition's site and marks what the kept
  // instructions and the terminators read; the sites are read only after it.
  std::size_t removable = 0;
  for (std::uint32_t b = 0; b < f.blocks.size(); ++b) {
    const auto& insts = f.blocks[b].insts;
    for (std::uint32_t k = 0; k < insts.size(); ++k) {
      const IrInst& i = insts[k];
      ir::for_each_def(i, [&](ValId d) { sites.at(d) = Site{b, k}; });
      if (is_removable(i))
        ++removable;
      else if (!inst_as<inst::Nop>(i))
        ir::for_each_used_value(i, mark);
    }
    ir::for_each_terminator_operand(f.blocks[b].term, [&](const IrOperand& op) {
      if (op.is_value()) mark(op.id());
    });
  }
  // Each live value defined by a removable instruction keeps the one that
  // defines it last; when they are as many as the removable instructions,
  // every one of those is kept.
  std::size_t kept = 0;
  while (!work.empty()) {
    ValId v = work.back();
    work.pop_back();
    const Site s = sites.get(v);
    if (s.block == kNoSite.block) continue;  // a parameter
    const IrInst& def = f.blocks[s.block].insts[s.index];
    if (is_removable(def)) ++kept;
    ir::for_each_used_value(def, mark);
  }
  if (kept == removable) return false;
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
  // Without a call that names a result there is nothing to count for.
  const bool any_result = std::any_of(f.blocks.begin(), f.blocks.end(), [](const IrBlock& b) {
    return std::any_of(b.insts.begin(), b.insts.end(), [](const IrInst& i) {
      const auto* call = inst_as<inst::Call>(i);
      return call && call->data->dst;
    });
  });
  if (!any_result) return;
  Counts& counts = scratch().counts;
  count_uses(f, counts);
  for (auto& b : f.blocks) {
    for (auto& i : b.insts) {
      auto* call = inst_as<inst::Call>(i);
      if (!call || !call->data->dst) continue;
      if (counts.get(*call->data->dst) == 0) call->data->dst.reset();
    }
  }
}

void rewrite_terminator_operands(IrTerminator& t, const HashMap<ValId, std::int64_t>& consts,
                                 const HashMap<ValId, IrOperand>& values) {
  Replacements r(consts, values, 0);
  for (const auto& [v, c] : consts) r.note(v);
  for (const auto& [v, op] : values) r.note(v);
  rewrite_operands(t, r);
}

}  // namespace cc_core::dce
