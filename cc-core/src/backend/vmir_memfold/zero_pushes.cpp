// Shared register for zero-extended pushes: consecutive pushes of values
// each made by moveq #0,v / move.w M,v share one fresh register t:
// moveq #0,t / move.w M1,t / move.l t,-(sp) / move.w M2,t / move.l t,-(sp).
//
// The loads then happen in push order. The run's own pushes that stay out
// of the group do not block it: they write below the stack pointer, and no
// load of the group goes through A7. Beyond the shape tests, nothing
// between the group's first instruction and its last push may read the
// flags (the deleted clears and loads set them), and when the push order
// differs from the load order no load may be volatile or auto-modifying,
// since the reads would reach the device, or the advancing register, in
// another order.
#include <algorithm>

#include "backend/vmir_memfold/memfold.hpp"

namespace cc_core::vmir_memfold {

namespace {

using m680x0::InstrKind;
namespace op = vmir::op;

const VReg kZeroPushesSp = VReg::phys(vmir::PhysReg::a(7));

bool bare(const VmInstr& in) {
  return !in.marked && !in.text && in.constraints.empty() && in.clobbers == 0 && in.uses == 0;
}

std::optional<VReg> pushed(const VmInstr& in) {
  if (in.kind != InstrKind::Move || in.size != vmir::Size::Long || !bare(in) || in.reads_dst || !in.dst) return std::nullopt;
  auto* p = in.dst->as<op::PreDec>();
  if (!p || p->base != kZeroPushesSp) return std::nullopt;
  auto r = in.src ? in.src->as_reg() : std::nullopt;
  return r && r->is_virtual() ? r : std::nullopt;
}

bool memory_source(const VmOperand& o) {
  switch (o.tag()) {
    case VmOperand::Tag::Ind: case VmOperand::Tag::PostInc: case VmOperand::Tag::PreDec:
    case VmOperand::Tag::Disp: case VmOperand::Tag::Indexed: return true;
    case VmOperand::Tag::Machine: {
      const auto& m = o.as<op::Machine>()->op;
      namespace ea = m680x0::ea;
      return std::holds_alternative<ea::AbsShort>(m) || std::holds_alternative<ea::AbsLong>(m) ||
             std::holds_alternative<op::Sym>(m);
    }
    default: return false;
  }
}

struct Load {
  VmOperand m;
  vmir::Size size = vmir::Size::Word;
  bool volatile_access = false;
  std::size_t clear = 0, load = 0;
};

std::optional<Load> load_record(const std::vector<VmInstr>& ins, const VReg& v, const RefCounts& counts,
                                std::size_t push) {
  auto it = counts.find(v);
  if (it == counts.end() || it->second.defs != 2 || it->second.uses != 2) return std::nullopt;
  for (std::size_t k = 0; k < ins.size(); ++k) {
    const VmInstr& in = ins[k];
    if (in.kind != InstrKind::Move || (in.size != vmir::Size::Byte && in.size != vmir::Size::Word) || !bare(in) ||
        !in.reads_dst || !in.dst || in.dst->as_reg() != v || !in.src || !memory_source(*in.src))
      continue;
    const auto regs = operand_registers(*in.src);
    if (std::find(regs.begin(), regs.end(), kZeroPushesSp) != regs.end()) continue;
    if (k == 0 || k >= push) return std::nullopt;
    const VmInstr& c = ins[k - 1];
    if (c.kind != InstrKind::Moveq || c.marked || c.text || !c.dst || c.dst->as_reg() != v || !c.src ||
        c.src->as_imm() != 0)
      return std::nullopt;
    return Load{*in.src, *in.size, in.volatile_access, k - 1, k};
  }
  return std::nullopt;
}

struct Plan {
  std::size_t insert_at = 0;
  std::vector<std::size_t> drop;
  std::vector<Load> loads;
};

std::optional<Plan> plan_group(const std::vector<VmInstr>& ins, std::size_t run_start, std::size_t a,
                               std::size_t b, const std::vector<Load>& loads) {
  if (loads.size() < 2) ir::internal_error("≥2 loads");
  Plan plan;
  plan.insert_at = a;
  plan.loads = loads;
  std::vector<std::size_t> group;
  for (std::size_t p = a; p < b; ++p) group.push_back(p);
  for (const Load& l : loads) {
    group.push_back(l.clear);
    group.push_back(l.load);
  }
  std::sort(group.begin(), group.end());
  std::vector<VReg> watched;
  bool in_order = true, touchy = false;
  std::size_t volatiles = 0;
  for (std::size_t k = 0; k < loads.size(); ++k) {
    for (const VReg& r : operand_registers(loads[k].m)) watched.push_back(r);
    if (k && loads[k].load < loads[k - 1].load) in_order = false;
    touchy = touchy || is_auto_modifying(loads[k].m);
    volatiles += loads[k].volatile_access ? 1 : 0;
  }
  if (!in_order && (touchy || volatiles > 1)) return std::nullopt;
  for (std::size_t p = group.front(); p < b; ++p) {
    if (std::binary_search(group.begin(), group.end(), p)) continue;
    const VmInstr& in = ins[p];
    // The run's other pushes write below the stack pointer, where no load
    // of the group (none goes through A7) reads.
    const bool run_push = p >= run_start;
    if (in.kind == InstrKind::Bsr || in.kind == InstrKind::Jsr || in.text ||
        (is_memory_destination(in.dst) && !run_push) || reads_condition_codes(in))
      return std::nullopt;
    auto [ds, us] = vmir::instr_uses_defs(in);
    for (const VReg& d : ds)
      if (std::find(watched.begin(), watched.end(), d) != watched.end()) return std::nullopt;
  }
  plan.drop = std::move(group);
  return plan;
}

}  // namespace

bool share_zero_extended_pushes(VmFunction& fn, RefCountMemo& memo) {
  if (fn.blocks.empty()) return false;
  const auto top = max_vreg_index(fn.blocks);
  if (!top) return false;
  std::uint32_t next = *top + 1;
  const RefCounts& counts = memo.counts();
  bool changed = false;
  for (VmBlock& blk : fn.blocks) {
    auto& ins = blk.instrs;
    std::vector<Plan> plans;
    for (std::size_t p = 0; p < ins.size();) {
      if (!pushed(ins[p])) {
        ++p;
        continue;
      }
      std::size_t end = p;
      while (end < ins.size() && pushed(ins[end])) ++end;
      // The longest qualifying stretch of the run.
      std::size_t best_a = 0, best_b = 0;
      std::vector<Load> best;
      for (std::size_t k = p; k < end;) {
        std::vector<Load> cand;
        std::size_t q = k;
        for (; q < end; ++q) {
          auto rec = load_record(ins, *pushed(ins[q]), counts, q);
          if (!rec) break;
          cand.push_back(std::move(*rec));
        }
        if (cand.size() >= 2 && cand.size() > best.size()) {
          best = std::move(cand);
          best_a = k;
          best_b = q;
        }
        k = std::max(k + 1, q);
      }
      if (!best.empty())
        if (auto plan = plan_group(ins, p, best_a, best_b, best)) plans.push_back(std::move(*plan));
      p = end;
    }
    if (plans.empty()) continue;
    std::vector<char> dropped(ins.size(), 0);
    for (const Plan& pl : plans)
      for (std::size_t k : pl.drop) dropped[k] = 1;
    std::vector<VmInstr> out;
    out.reserve(ins.size());
    std::size_t pi = 0;
    for (std::size_t k = 0; k < ins.size(); ++k) {
      if (pi < plans.size() && plans[pi].insert_at == k) {
        const VReg t = VReg::virt(next++, RegClass::Data);
        auto clear = [&] {
          out.push_back(vmir::make_instr(InstrKind::Moveq, vmir::Size::Long, VmOperand::imm(0), VmOperand::reg(t)));
        };
        clear();
        bool word_since_clear = false;
        for (const Load& l : plans[pi].loads) {
          if (l.size == vmir::Size::Byte && word_since_clear) {
            clear();
            word_since_clear = false;
          }
          VmInstr ld = vmir::make_instr(InstrKind::Move, l.size, l.m, VmOperand::reg(t));
          ld.reads_dst = true;
          ld.volatile_access = l.volatile_access;
          out.push_back(std::move(ld));
          word_since_clear = word_since_clear || l.size == vmir::Size::Word;
          out.push_back(vmir::make_instr(InstrKind::Move, vmir::Size::Long, VmOperand::reg(t), VmOperand::pre_dec(kZeroPushesSp)));
        }
        ++pi;
      }
      if (!dropped[k]) out.push_back(std::move(ins[k]));
    }
    ins = std::move(out);
    changed = true;
  }
  return changed;
}

}  // namespace cc_core::vmir_memfold
