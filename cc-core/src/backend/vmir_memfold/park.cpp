// Parking of incoming argument registers across calls: an argument that
// arrives in D0, D1, A0 or A1, is copied into a virtual register at the top
// of the entry block and is read once more after a call is pushed onto the
// stack at the entry instead, and that one read becomes a pop. The value
// then lives across no call in a register. Uses before the first call read
// the incoming register directly, and paths that return without reaching
// the pops release the pushed bytes before their return.
//
// An argument copied from D0 or D1 into an address register is left alone:
// its uses may need it as an address, which a data register cannot give.
#include <algorithm>

#include "backend/vmir/vmir_liveness.hpp"
#include "backend/vmir_memfold/memfold.hpp"

namespace cc_core::vmir_memfold {

namespace {

using m680x0::InstrKind;
using vmir::PhysReg;
using vmir::RegSet;
namespace op = vmir::op;

const VReg kParkSp = VReg::phys(PhysReg::a(7));

bool park_is_call(const VmInstr& in) { return in.kind == InstrKind::Bsr || in.kind == InstrKind::Jsr; }

bool park_names_key(const std::vector<VReg>& list, const VReg& r) {
  return std::find(list.begin(), list.end(), r) != list.end();
}

bool park_is_reg(const std::optional<VmOperand>& o, const VReg& r) {
  return o && o->as_reg() && *o->as_reg() == r;
}

struct EntryCopy {
  VReg v;
  std::size_t index = 0;
  VReg p;
};

struct Candidate {
  EntryCopy copy;
  std::vector<std::pair<std::size_t, std::size_t>> before, after;
};

std::optional<EntryCopy> entry_copy(const VmInstr& in, std::size_t index) {
  if ((in.kind != InstrKind::Move && in.kind != InstrKind::Movea) || in.size != vmir::Size::Long || in.marked ||
      in.text || !in.src || !in.dst)
    return std::nullopt;
  auto s = in.src->as_reg(), d = in.dst->as_reg();
  if (!s || !d || !s->is_phys() || !d->is_virtual()) return std::nullopt;
  const PhysReg p = s->phys_reg();
  if (p.bank > 1 || p.num > 1) return std::nullopt;
  if (d->reg_class() != RegClass::Data && d->reg_class() != RegClass::Addr) return std::nullopt;
  if (p.bank == 0 && d->reg_class() == RegClass::Addr) return std::nullopt;
  return EntryCopy{*d, index, *s};
}

bool is_data_register(const std::optional<VmOperand>& o) {
  auto r = o ? o->as_reg() : std::nullopt;
  if (!r) return false;
  return r->is_virtual() ? r->reg_class() == RegClass::Data : r->phys_reg().bank == 0;
}

// Whether a use of v before the first call may name the address register
// that v was copied from.
bool address_use_fits(const VmInstr& in, const VReg& v) {
  if (in.text || in.marked) return false;
  if ((in.src && operand_steps_register(v, *in.src)) || (in.dst && operand_steps_register(v, *in.dst)))
    return false;
  if (park_is_reg(in.src, v)) {
    const bool sized = in.size == vmir::Size::Word || in.size == vmir::Size::Long;
    const bool moves = in.kind == InstrKind::Move || in.kind == InstrKind::Movea || in.kind == InstrKind::Adda ||
                       in.kind == InstrKind::Suba || in.kind == InstrKind::Cmpa;
    const bool arith = (in.kind == InstrKind::Add || in.kind == InstrKind::Sub || in.kind == InstrKind::Cmp) &&
                       is_data_register(in.dst);
    if (!(sized && moves) && !arith) return false;
  }
  if (park_is_reg(in.dst, v))
    return (in.kind == InstrKind::Tst && in.size == vmir::Size::Long) ||
           (in.kind == InstrKind::Cmpa && (in.size == vmir::Size::Word || in.size == vmir::Size::Long)) ||
           (in.kind == InstrKind::Cmp && in.size == vmir::Size::Long);
  return true;
}

// The blocks reachable from the starts (the starts included), not entering
// `stop`.
std::vector<char> reach(const VmFunction& fn, std::vector<std::size_t> work, std::optional<std::size_t> stop) {
  std::vector<char> seen(fn.blocks.size(), 0);
  for (std::size_t b : work)
    if (b < seen.size()) seen[b] = 1;
  while (!work.empty()) {
    const std::size_t b = work.back();
    work.pop_back();
    if (b >= fn.blocks.size() || (stop && b == *stop)) continue;
    for (std::size_t s : fn.blocks[b].succs)
      if (s < seen.size() && !seen[s] && !(stop && s == *stop)) {
        seen[s] = 1;
        work.push_back(s);
      }
  }
  return seen;
}

// Where the function's calls are, and what reaches them.
struct CallFacts {
  std::vector<std::optional<std::size_t>> first_call;  // each block's first call
  std::vector<char> reachable;
  std::vector<char> below_call;  // blocks a call's block leads to
  RegSet clobbers = 0;           // what the reachable calls clobber
};

CallFacts call_facts(const VmFunction& fn, std::vector<std::optional<std::size_t>> first_call) {
  const std::size_t nb = fn.blocks.size();
  CallFacts cf;
  cf.first_call = std::move(first_call);
  cf.reachable = reach(fn, {0}, std::nullopt);
  std::vector<std::size_t> after_calls;
  for (std::size_t b = 0; b < nb; ++b)
    if (cf.first_call[b])
      for (std::size_t s : fn.blocks[b].succs) after_calls.push_back(s);
  cf.below_call.assign(nb, 0);
  if (!after_calls.empty()) cf.below_call = reach(fn, after_calls, std::nullopt);
  for (std::size_t b = 0; b < nb; ++b)
    if (cf.reachable[b])
      for (const VmInstr& in : fn.blocks[b].instrs)
        if (park_is_call(in)) cf.clobbers |= in.clobbers;
  return cf;
}

// An entry copy's uses before and after the calls; none when the copy or
// its incoming register is written again, or an address argument's use
// before the calls cannot read the incoming register.
std::optional<Candidate> scan_copy_uses(const VmFunction& fn, const EntryCopy& ec, const CallFacts& cf) {
  Candidate cand{ec, {}, {}};
  const bool address = ec.p.phys_reg().bank == 1;
  for (std::size_t b = 0; b < fn.blocks.size(); ++b) {
    if (!cf.reachable[b]) continue;
    const auto& ins = fn.blocks[b].instrs;
    const std::size_t limit = cf.first_call[b].value_or(ins.size());
    for (std::size_t i = 0; i < ins.size(); ++i) {
      if (b == 0 && i == ec.index) continue;
      const VmInstr& in = ins[i];
      auto [defs, uses] = vmir::instr_uses_defs(in);
      if (park_names_key(defs, ec.v)) return std::nullopt;
      const bool copy_back = park_is_reg(in.src, ec.v) && park_is_reg(in.dst, ec.p);
      const bool before_call = i < limit && !cf.below_call[b];
      if (before_call) {
        if (!copy_back && park_names_key(defs, ec.p)) return std::nullopt;
        if (!park_names_key(uses, ec.v)) continue;
        if (address && !address_use_fits(in, ec.v)) return std::nullopt;
        cand.before.emplace_back(b, i);
      } else if (park_names_key(uses, ec.v)) {
        cand.after.emplace_back(b, i);
      }
    }
  }
  if (cand.after.empty()) return std::nullopt;
  return cand;
}

// Deciding: a data argument that survives every call is parked only when
// something else wants its register, or the calls leave too few free.
bool parking_pays(const VmFunction& fn, const std::vector<Candidate>& cands, const CallFacts& cf) {
  const bool survivors = std::all_of(cands.begin(), cands.end(), [&](const Candidate& c) {
    return c.copy.p.phys_reg().bank == 0 && c.copy.v.reg_class() == RegClass::Data &&
           !(cf.clobbers & c.copy.p.phys_reg().mask());
  });
  if (!survivors) return true;
  const vmir::VmLiveness live = vmir::compute_liveness(fn);
  bool interference = false, pressure = false;
  for (std::size_t b = 0; b < fn.blocks.size() && !(interference && pressure); ++b) {
    if (!cf.reachable[b]) continue;
    const auto& ins = fn.blocks[b].instrs;
    for (std::size_t i = 0; i < ins.size(); ++i) {
      auto [defs, uses] = vmir::instr_uses_defs(ins[i]);
      const vmir::VRegSet& after = *live.instr_sets[b].after[i];
      for (const Candidate& c : cands)
        if (park_names_key(defs, c.copy.p) && after.contains(c.copy.v)) interference = true;
      if (!park_is_call(ins[i])) continue;
      const vmir::VRegSet& before = *live.instr_sets[b].before[i];
      std::size_t crossing = 0;
      for (const VReg& r : before) {
        const bool data = r.is_virtual() ? r.reg_class() == RegClass::Data : r.phys_reg().bank == 0;
        if (data && after.contains(r) && !park_names_key(defs, r)) ++crossing;
      }
      std::size_t free = 0;
      for (std::uint8_t n = 0; n < 2; ++n) free += !(ins[i].clobbers & PhysReg::d(n).mask());
      if (crossing > free) pressure = true;
    }
  }
  return interference || pressure;
}

// The uses after the calls become pops: one plain long move each, all in
// one block, in the order of the pushes' reverse, with nothing between
// them that calls or touches the stack pointer. Sorts the candidates by
// their use; the block of the pops when they fit.
std::optional<std::size_t> pops_fit(const VmFunction& fn, std::vector<Candidate>& cands) {
  for (const Candidate& c : cands)
    if (c.after.size() != 1 || c.after[0].first != cands[0].after[0].first) return std::nullopt;
  const std::size_t B = cands[0].after[0].first;
  std::stable_sort(cands.begin(), cands.end(),
                   [](const Candidate& x, const Candidate& y) { return x.after[0].second < y.after[0].second; });
  for (std::size_t k = 1; k < cands.size(); ++k)
    if (cands[k].after[0].second <= cands[k - 1].after[0].second) return std::nullopt;
  const auto& bins = fn.blocks[B].instrs;
  for (const Candidate& c : cands) {
    const VmInstr& use = bins[c.after[0].second];
    if ((use.kind != InstrKind::Move && use.kind != InstrKind::Movea) || use.size != vmir::Size::Long ||
        !park_is_reg(use.src, c.copy.v))
      return std::nullopt;
    if (use.dst)
      for (const VReg& r : operand_registers(*use.dst))
        if (r == kParkSp) return std::nullopt;
    if (use.dst && use.dst->as_reg() == kParkSp) return std::nullopt;
  }
  const std::size_t first_use = cands.front().after[0].second, last_use = cands.back().after[0].second;
  for (std::size_t i = first_use; i <= last_use; ++i) {
    if (park_is_call(bins[i])) return std::nullopt;
    auto [defs, uses] = vmir::instr_uses_defs(bins[i]);
    if (park_names_key(defs, kParkSp) || park_names_key(uses, kParkSp)) return std::nullopt;
  }
  return B;
}

// Every path from the entry to the pops leaves the stack pointer alone,
// the pops' block runs once, and no path that misses it comes back below
// it. Sets `bypass` to the blocks reached from the entry without it.
bool stack_stays_balanced(const VmFunction& fn, std::size_t B, std::size_t first_use, const CallFacts& cf,
                          std::vector<char>& bypass) {
  const std::size_t nb = fn.blocks.size();
  if (!cf.reachable[B]) return false;
  // Every reachable block from which B can be reached, walking the edges
  // backwards from B.
  std::vector<std::vector<std::size_t>> preds(nb);
  for (std::size_t b = 0; b < nb; ++b)
    for (std::size_t s : fn.blocks[b].succs)
      if (s < nb) preds[s].push_back(b);
  std::vector<char> reaches_b(nb, 0);
  reaches_b[B] = 1;
  for (std::vector<std::size_t> work{B}; !work.empty();) {
    const std::size_t b = work.back();
    work.pop_back();
    for (std::size_t p : preds[b])
      if (!reaches_b[p]) {
        reaches_b[p] = 1;
        work.push_back(p);
      }
  }
  for (std::size_t b = 0; b < nb; ++b) reaches_b[b] = reaches_b[b] && cf.reachable[b];
  for (std::size_t b = 0; b < nb; ++b) {
    if (!reaches_b[b]) continue;
    const auto& ins = fn.blocks[b].instrs;
    const std::size_t end = b == B ? first_use : ins.size();
    for (std::size_t i = 0; i < end; ++i)
      if (!leaves_stack_pointer_alone(ins[i])) return false;
  }
  const auto& bins = fn.blocks[B].instrs;
  const bool has_rts = std::any_of(bins.begin(), bins.end(), [](const VmInstr& in) { return in.kind == InstrKind::Rts; });
  if (!has_rts && !fn.blocks[B].succs.empty() && loop_blocks(fn)[B]) return false;
  bypass.assign(nb, 0);
  if (B != 0) bypass = reach(fn, {0}, B);
  const std::vector<char> below_b = reach(fn, {B}, std::nullopt);
  for (std::size_t b = 0; b < nb; ++b)
    if (bypass[b] && below_b[b]) return false;
  return true;
}

// The uses before the calls read the incoming register; the copy and
// copies back to it go.
void rename_uses_before_calls(VmFunction& fn, const Candidate& c, std::vector<std::vector<char>>& drop) {
  drop[0][c.copy.index] = 1;
  for (const auto& [b, i] : c.before) {
    VmInstr& in = fn.blocks[b].instrs[i];
    if (park_is_reg(in.src, c.copy.v) && park_is_reg(in.dst, c.copy.p)) {
      drop[b][i] = 1;
      continue;
    }
    const bool dst_was_v = park_is_reg(in.dst, c.copy.v);
    rename_vreg_in_instr(in, c.copy.v, c.copy.p);
    if (c.copy.p.phys_reg().bank == 1 && dst_was_v) {
      if (in.kind == InstrKind::Cmp) {
        in.kind = InstrKind::Cmpa;
      } else if (in.kind == InstrKind::Tst) {
        in.kind = InstrKind::Cmpa;
        in.src = VmOperand::imm(0);
      }
    }
  }
}

// Paths that return without reaching the pops release the pushed bytes
// before their return.
void release_on_bypass(VmFunction& fn, const std::vector<char>& bypass, std::size_t count) {
  const std::int32_t bytes = static_cast<std::int32_t>(4 * count);
  for (std::size_t b = 0; b < fn.blocks.size(); ++b) {
    if (!bypass[b]) continue;
    auto& ins = fn.blocks[b].instrs;
    auto rts = std::find_if(ins.begin(), ins.end(), [](const VmInstr& in) { return in.kind == InstrKind::Rts; });
    if (rts == ins.end() && !fn.blocks[b].succs.empty()) continue;
    VmInstr release = bytes <= 8 ? vmir::make_instr(InstrKind::Addq, vmir::Size::Long, VmOperand::imm(bytes),
                                                    VmOperand::reg(kParkSp))
                                 : vmir::make_instr(InstrKind::Lea, vmir::Size::Long,
                                                    VmOperand::disp(kParkSp, static_cast<std::int16_t>(bytes)),
                                                    VmOperand::reg(kParkSp));
    ins.insert(rts, std::move(release));
  }
}

// Rewriting: pushes at the entry, pops at the uses after the calls.
void park_candidates(VmFunction& fn, const std::vector<Candidate>& cands, std::size_t B,
                     const std::vector<char>& bypass) {
  const std::size_t nb = fn.blocks.size();
  std::vector<std::vector<char>> drop(nb);
  for (std::size_t b = 0; b < nb; ++b) drop[b].assign(fn.blocks[b].instrs.size(), 0);
  for (const Candidate& c : cands) {
    VmInstr& use = fn.blocks[B].instrs[c.after[0].second];
    use.src = VmOperand::post_inc(kParkSp);
    if (use.kind == InstrKind::Movea && !(use.dst && use.dst->as_reg())) use.kind = InstrKind::Move;
  }
  std::vector<VmInstr> pushes;
  for (std::size_t k = cands.size(); k-- > 0;)
    pushes.push_back(vmir::make_instr(InstrKind::Move, vmir::Size::Long, VmOperand::reg(cands[k].copy.p),
                                      VmOperand::pre_dec(kParkSp)));
  for (const Candidate& c : cands) rename_uses_before_calls(fn, c, drop);
  for (std::size_t b = 0; b < nb; ++b) drop_marked_instructions(fn.blocks[b].instrs, drop[b]);
  auto& e = fn.blocks[0].instrs;
  e.insert(e.begin(), pushes.begin(), pushes.end());
  release_on_bypass(fn, bypass, cands.size());
}

}  // namespace

bool leaves_stack_pointer_alone(const VmInstr& in) {
  switch (in.kind) {
    case InstrKind::Movem: case InstrKind::Pea: case InstrKind::Link: case InstrKind::Unlk: return false;
    case InstrKind::Bra: case InstrKind::Bsr: case InstrKind::Bcc: case InstrKind::Dbcc: case InstrKind::Jmp:
    case InstrKind::Jsr: case InstrKind::Rts: case InstrKind::Rtr: case InstrKind::Nop: return true;
    default: break;
  }
  for (const auto* o : {&in.src, &in.dst})
    if (*o)
      for (const VReg& r : operand_registers(**o))
        if (r == kParkSp) return false;
  const RegSet a7 = PhysReg::a(7).mask();
  if ((in.clobbers | in.uses) & a7) return false;
  if (in.text) {
    std::string t = *in.text;
    std::transform(t.begin(), t.end(), t.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (t.find("a7") != std::string::npos || t.find("sp") != std::string::npos) return false;
  }
  return true;
}

bool operand_steps_register(const VReg& r, const VmOperand& o) {
  if (auto* x = o.as<op::PostInc>()) return x->base == r;
  if (auto* x = o.as<op::PreDec>()) return x->base == r;
  if (auto* x = o.as<op::Pair>()) return x->hi == r || x->lo == r;
  return false;
}

bool park_arguments_across_calls(VmFunction& fn) {
  const std::size_t nb = fn.blocks.size();
  if (nb == 0) return false;
  std::vector<std::optional<std::size_t>> first_call(nb);
  for (std::size_t b = 0; b < nb; ++b)
    for (std::size_t i = 0; i < fn.blocks[b].instrs.size() && !first_call[b]; ++i)
      if (park_is_call(fn.blocks[b].instrs[i])) first_call[b] = i;
  if (std::none_of(first_call.begin(), first_call.end(), [](const auto& c) { return c.has_value(); })) return false;
  const auto& entry = fn.blocks[0].instrs;
  const std::size_t k0 = first_call[0].value_or(entry.size());
  std::vector<EntryCopy> copies;
  for (std::size_t i = 0; i < k0; ++i)
    if (auto c = entry_copy(entry[i], i)) copies.push_back(*c);
  if (copies.empty()) return false;

  const CallFacts cf = call_facts(fn, std::move(first_call));
  std::vector<Candidate> cands;
  for (const EntryCopy& ec : copies)
    if (auto cand = scan_copy_uses(fn, ec, cf)) cands.push_back(std::move(*cand));
  if (cands.empty() || !parking_pays(fn, cands, cf)) return false;
  const auto B = pops_fit(fn, cands);
  if (!B) return false;
  std::vector<char> bypass;
  if (!stack_stays_balanced(fn, *B, cands.front().after[0].second, cf, bypass)) return false;
  park_candidates(fn, cands, *B, bypass);
  return true;
}

}  // namespace cc_core::vmir_memfold
