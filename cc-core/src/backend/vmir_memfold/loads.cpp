// Load folding into arithmetic operands, in four phases over all blocks:
//   A  move M,y ... op S,y (commutative)   ->  move S,y ... op M,y
//   B  move M,u ... neg u ... add u,v      ->  sub M,v  (and sub -> add)
//   C  move M,w ... neg w ... move w,M     ->  neg M    (likewise not)
//   D  move M,u ... op u,v / push u        ->  op M,v / push M
//
// Guards beyond the shapes, each for a case the shapes alone would break:
// no instruction between the moved pieces reads the condition codes (the
// load's flags would change or vanish); a volatile access is not moved past
// another volatile access; in phase A the loaded operand does not address
// through the register it loads; in phases B and C (neg) no flag but N and Z
// is live after the rewrite, since subtracting sets carry and overflow
// unlike adding a negation, and a negation in memory unlike a store; in
// phase C nothing between the negation and the store touches memory, since
// the memory now changes earlier.
#include <algorithm>

#include "backend/vmir_memfold/memfold.hpp"
#include "backend/vmir_regalloc/regalloc.hpp"

namespace cc_core::vmir_memfold {

namespace {

using m680x0::InstrKind;
namespace op = vmir::op;

const VReg kLoadsSp = VReg::phys(vmir::PhysReg::a(7));
constexpr std::uint16_t kCarryOverflow = 3;  // V and C

// Any arithmetic, negation, copy or store that a phase rewrites must pass this; the loads that
// phases B to D remove go through is_plain_load instead.
bool loads_plain(const VmInstr& in) { return !in.marked && !in.text; }

// The extend flag is set by add and sub alike but differently, and moves
// keep it, so it can reach far; a function that reads it anywhere keeps its
// negated adds.
bool reads_extend_anywhere(const VmFunction& fn) {
  for (const VmBlock& b : fn.blocks)
    for (const VmInstr& in : b.instrs)
      switch (in.kind) {
        case InstrKind::Addx: case InstrKind::Subx: case InstrKind::Negx: case InstrKind::Roxl:
        case InstrKind::Roxr: return true;
        default:
          // A raw line may hold any instruction, so its mere presence counts as a reader and keeps
          // phase B off the whole function.
          if (in.text) return true;
      }
  return false;
}

// An absent operand is no memory. Any kind not named here falls through to true, so an unlisted
// operand can stop a phase C fold but cannot let one through.
bool is_memory(const std::optional<VmOperand>& o) {
  if (!o) return false;
  switch (o->tag()) {
    case VmOperand::Tag::Reg: case VmOperand::Tag::Pair: return false;
    case VmOperand::Tag::Machine: {
      const auto& m = o->as<op::Machine>()->op;
      namespace ea = m680x0::ea;
      return !(std::holds_alternative<ea::DataReg>(m) || std::holds_alternative<ea::AddrReg>(m) ||
               std::holds_alternative<ea::Immediate>(m) || std::holds_alternative<ea::FpReg>(m));
    }
    default: return true;
  }
}

// Empty for an absent operand as well as for one that is no register. The comparisons in the
// phases always have a register on the other side, so two empty results are never taken for a
// match.
std::optional<VReg> loads_reg_of(const std::optional<VmOperand>& o) { return o ? o->as_reg() : std::nullopt; }
std::optional<VReg> virtual_reg_of(const std::optional<VmOperand>& o) {
  auto r = loads_reg_of(o);
  return r && r->is_virtual() ? r : std::nullopt;
}

// Nothing strictly between from and to reads the flags or, when a volatile
// access moves, is itself volatile.
bool span_guard(const std::vector<VmInstr>& ins, std::size_t from, std::size_t to, bool volatile_moves) {
  // Both ends are left out because they are the instructions being rewritten. Ones already marked
  // removed still count, which can refuse a fold but not allow one.
  for (std::size_t k = from + 1; k < to; ++k)
    if (reads_condition_codes(ins[k]) || (volatile_moves && ins[k].volatile_access)) return false;
  return true;
}

// The test for moving an access to m from one position to the other: the registers m addresses
// through are watched over the span. For (An)+ or -(An) the uses are watched too, since the step
// of An moves along with the access and a reader in between would see the other value.
bool clear_for(const std::vector<VmInstr>& ins, std::size_t from, std::size_t to, const VmOperand& m,
               bool volatile_moves) {
  return span_is_clear(ins, from, to, operand_registers(m), is_auto_modifying(m)) &&
         span_guard(ins, from, to, volatile_moves);
}

// With one definition and one use, folding that use leaves the loaded register without a reader,
// so the load can go. A register missing from the counts fails here, while at_most_two_uses lets
// it pass.
bool loads_single(const RefCounts& counts, const VReg& r) {
  auto it = counts.find(r);
  return it != counts.end() && it->second.defs == 1 && it->second.uses == 1;
}
bool at_most_two_uses(const RefCounts& counts, const VReg& r) {
  auto it = counts.find(r);
  // Two uses are the negation, which reads the register it writes, and the one reader after it. A
  // third use means someone else needs the value, and the load and negation could not be removed.
  return it == counts.end() || it->second.uses <= 2;
}

// Runs one phase over every block with its removed bytes.
template <class Scan>
bool each_block(VmFunction& fn, Scan scan) {
  bool changed = false;
  for (std::size_t b = 0; b < fn.blocks.size(); ++b) {
    auto& ins = fn.blocks[b].instrs;
    // Scans mark instructions instead of erasing them, so positions already found, and the flag
    // table indexed by position, stay right until the block's scan is over.
    std::vector<char> removed(ins.size(), 0);
    // A scan must answer true whenever it marked or rewrote anything; otherwise its marks are
    // thrown away and the caller keeps stale counts.
    if (scan(b, ins, removed)) {
      drop_marked_instructions(ins, removed);
      changed = true;
    }
  }
  return changed;
}

bool loads_names(const std::vector<VReg>& list, const VReg& r) { return std::find(list.begin(), list.end(), r) != list.end(); }

// --- phase A ---------------------------------------------------------------

bool swap_source_ok(const VmInstr& j, const VReg& y) {
  // S is limited to immediates and registers. Its read moves up to the place of the first move,
  // and the check made there follows register writes, not stores to memory.
  if (!j.src) return false;
  if (auto imm = j.src->as_imm()) return true;
  if (auto* m = j.src->as<op::Machine>()) return std::holds_alternative<m680x0::ea::DataReg>(m->op);
  auto r = j.src->as_reg();
  if (!r) return false;
  if (r->is_phys()) {
    const auto p = r->phys_reg();
    if (p.bank == 0) return true;
    return p.bank == 1 && j.kind == InstrKind::Add && j.size != vmir::Size::Byte;
  }
  // In op y,y the swapped move would read y before the value it needs has been put there.
  return *r != y;
}

// Works in two forms. Form 1 trades the operands of the load and the operation. Form 2 has a copy
// between: move (a0),x / move x,y / add d1,y becomes move (a0),x / move d1,y / add x,y. The load
// then feeds the source of the add, and phase D can make it move d1,y / add (a0),y.
bool phase_swap(VmFunction& fn, RefCountMemo& memo) {
  // Operands trade places but none appears or vanishes, so these counts stay true through the
  // phase's own edits.
  const RefCounts& counts = memo.counts();
  bool changed = false;
  for (VmBlock& blk : fn.blocks) {
    auto& ins = blk.instrs;
    // This phase removes nothing; find_def_before still wants one mark per instruction.
    const std::vector<char> none(ins.size(), 0);
    for (std::size_t i = 0; i + 1 < ins.size(); ++i) {
      VmInstr& in = ins[i];
      if (in.kind != InstrKind::Move || !loads_plain(in) || !in.src) continue;
      auto y = virtual_reg_of(in.dst);
      if (!y) continue;
      std::optional<std::size_t> l;  // form 2: the load of x
      std::optional<VReg> x;
      if (!is_plain_load(in)) {
        x = virtual_reg_of(in.src);
        // x must have no other reader, or phase D could not remove its load later; at position 0
        // there is no room for a load before the copy.
        if (!x || !loads_single(counts, *x) || i == 0) continue;
        l = find_def_before(ins, i, *x, none);
        if (!l || !is_plain_load(ins[*l])) continue;
      }
      // Finds the first instruction that names y. Uses are tested first, so op S,y, which both
      // reads and writes y, stops the search as a reader; a plain overwrite of y pushes j to the
      // end and gives up.
      std::size_t j = i + 1;
      for (; j < ins.size(); ++j) {
        auto [ds, us] = vmir::instr_uses_defs(ins[j]);
        if (loads_names(us, *y)) break;
        if (loads_names(ds, *y)) {
          j = ins.size();
          break;
        }
      }
      if (j >= ins.size()) continue;
      VmInstr& jn = ins[j];
      // A word multiply reads just the low word of each factor, so y may have been filled by a
      // long copy. This helps form 2 alone, since form 1 asks for equal sizes again below.
      const bool size_ok = jn.size == in.size || ((jn.kind == InstrKind::Mulu || jn.kind == InstrKind::Muls) &&
                                                  jn.size == vmir::Size::Word && in.size == vmir::Size::Long);
      switch (jn.kind) {
        case InstrKind::Add: case InstrKind::And: case InstrKind::Or: case InstrKind::Mulu:
        case InstrKind::Muls: break;
        default: continue;
      }
      if (!size_ok || !loads_plain(jn) || loads_reg_of(jn.dst) != y || !swap_source_ok(jn, *y)) continue;
      const VmOperand s = *jn.src;
      const std::vector<VReg> s_regs = operand_registers(s);
      bool between_ok = true;
      // The read of S moves from j up to i, so nothing between may write a register of S, nor
      // touch y, which now holds S over that stretch.
      for (std::size_t k = i + 1; k < j && between_ok; ++k) {
        const VmInstr& mid = ins[k];
        if (mid.kind == InstrKind::Bsr || mid.kind == InstrKind::Jsr || mid.text || reads_condition_codes(mid)) {
          between_ok = false;
          break;
        }
        auto [ds, us] = vmir::instr_uses_defs(mid);
        for (const VReg& d : ds)
          if (loads_names(s_regs, d) || d == *y) between_ok = false;
        if (loads_names(us, *y)) between_ok = false;
      }
      if (!between_ok) continue;
      if (!l) {
        const VmOperand& m = *in.src;
        if (jn.size != in.size || loads_names(operand_registers(m), *y) || !clear_for(ins, i, j, m, in.volatile_access))
          continue;
        jn.src = m;
        in.src = s;
        // The volatile flag travels with the memory operand, so later guards see it on the
        // instruction that now makes the access.
        jn.volatile_access = jn.volatile_access || in.volatile_access;
        in.volatile_access = false;
      } else {
        const VmInstr& load = ins[*l];
        // The load stays where it is, but the span is tested as phase D will test it when folding
        // that load into j. The copy's read of x moves down from i to j, so x must keep its value
        // in between.
        if (load.size != jn.size || !clear_for(ins, *l, j, *load.src, load.volatile_access) ||
            !span_keeps_registers(ins, i, j, std::span<const VReg>(&*x, 1)))
          continue;
        in.src = s;
        jn.src = VmOperand::reg(*x);
      }
      changed = true;
    }
  }
  return changed;
}

// --- phase B ---------------------------------------------------------------

bool phase_negated_load(VmFunction& fn, RefCountMemo& memo) {
  if (reads_extend_anywhere(fn)) return false;
  const RefCounts& counts = memo.counts();
  // Computed once before any edit and indexed by block and original position; it stays aligned
  // because each block drops its instructions after its scan.
  const auto flags = vmir_regalloc::flag_liveness(fn.blocks);
  return each_block(fn, [&](std::size_t b, std::vector<VmInstr>& ins, std::vector<char>& removed) {
    bool any = false;
    for (std::size_t i = 1; i < ins.size(); ++i) {
      VmInstr& p = ins[i];
      if ((p.kind != InstrKind::Add && p.kind != InstrKind::Sub) || !loads_plain(p) || !loads_reg_of(p.dst)) continue;
      auto u = virtual_reg_of(p.src);
      if (!u || u->reg_class() == RegClass::Float || !at_most_two_uses(counts, *u)) continue;
      std::optional<std::size_t> n;
      // Looks for the nearest negation of u and passes over anything else that names u; the
      // touched check below refuses the fold if such an instruction lies between.
      for (std::size_t k = i; k-- > 0;) {
        if (removed[k]) continue;
        const VmInstr& c = ins[k];
        if (c.kind == InstrKind::Neg && loads_plain(c) && c.size == p.size && loads_reg_of(c.dst) == u) {
          n = k;
          break;
        }
      }
      if (!n || *n == 0) continue;
      auto d = find_def_before(ins, *n, *u, removed);
      if (!d || !is_plain_load(ins[*d]) || ins[*d].size != p.size) continue;
      const VmInstr& load = ins[*d];
      // The memory is now read at i instead of at the load, so the whole stretch must be clear,
      // the part before the negation included.
      if (!clear_for(ins, *d, i, *load.src, load.volatile_access)) continue;
      if ((flags[b][i] & kCarryOverflow) != 0) continue;
      bool touched = false;
      for (std::size_t k = *n + 1; k < i && !touched; ++k) {
        if (removed[k]) continue;
        auto [ds, us] = vmir::instr_uses_defs(ins[k]);
        touched = loads_names(ds, *u) || loads_names(us, *u);
      }
      if (touched) continue;
      // With 5 in memory and 12 in v, the old code made u = -5 and added it, giving 7; sub M,v
      // gives 12 - 5 = 7 directly. A sub of u gave 17, which add M,v gives too.
      p.kind = p.kind == InstrKind::Add ? InstrKind::Sub : InstrKind::Add;
      p.src = *load.src;
      p.volatile_access = p.volatile_access || load.volatile_access;
      removed[*d] = 1;
      removed[*n] = 1;
      any = true;
    }
    return any;
  });
}

// --- phase C ---------------------------------------------------------------

bool phase_memory_negate(VmFunction& fn, RefCountMemo& memo) {
  const RefCounts& counts = memo.counts();
  const auto flags = vmir_regalloc::flag_liveness(fn.blocks);
  return each_block(fn, [&](std::size_t b, std::vector<VmInstr>& ins, std::vector<char>& removed) {
    bool any = false;
    for (std::size_t i = 1; i < ins.size(); ++i) {
      if (removed[i]) continue;
      VmInstr& p = ins[i];
      if ((p.kind != InstrKind::Not && p.kind != InstrKind::Neg) || !loads_plain(p)) continue;
      auto w = virtual_reg_of(p.dst);
      if (!w) continue;
      auto d = find_def_before(ins, i, *w, removed);
      // A stepping operand is two different places. With a0 = 100 and long size, move (a0)+,w
      // reads 100 and the store through (a0)+ writes 104, while a single not (a0)+ would touch 100
      // alone and step once.
      if (!d || !is_plain_load(ins[*d]) || ins[*d].size != p.size || is_auto_modifying(*ins[*d].src)) continue;
      const VmInstr& load = ins[*d];
      const VmOperand m = *load.src;
      auto s = find_matching_store(i + 1, ins.size(), ins, removed, i, *w, m);
      if (!s || !clear_for(ins, *d, *s, m, load.volatile_access || ins[*s].volatile_access)) continue;
      if (!at_most_two_uses(counts, *w)) continue;
      // Asked at the store, since its flags are the ones later readers saw. A move clears V and C,
      // and so does not; neg sets them from its result, so it alone needs the test.
      if (p.kind == InstrKind::Neg && (flags[b][*s] & kCarryOverflow) != 0) continue;
      bool memory_between = false;
      for (std::size_t k = i + 1; k < *s; ++k)
        memory_between = memory_between || (!removed[k] && (is_memory(ins[k].src) || is_memory(ins[k].dst)));
      if (memory_between) continue;
      p.dst = m;
      // One instruction now does the read and the write, so it is volatile if any of the three it
      // replaces was.
      p.volatile_access = p.volatile_access || load.volatile_access || ins[*s].volatile_access;
      removed[*d] = 1;
      removed[*s] = 1;
      any = true;
    }
    return any;
  });
}

// --- phase D ---------------------------------------------------------------

bool phase_single_use(VmFunction& fn, RefCountMemo& memo) {
  const RefCounts& counts = memo.counts();
  if (counts.empty()) return false;
  return each_block(fn, [&](std::size_t, std::vector<VmInstr>& ins, std::vector<char>& removed) {
    bool any = false;
    for (std::size_t i = 1; i < ins.size(); ++i) {
      VmInstr& p = ins[i];
      if (!loads_plain(p)) continue;
      bool push = false;
      switch (p.kind) {
        case InstrKind::Add: case InstrKind::Sub: case InstrKind::And: case InstrKind::Or:
        case InstrKind::Mulu: case InstrKind::Muls: case InstrKind::Cmp:
          // The destination must be a register because M becomes the source, and these operations
          // cannot take memory on both sides. A push is a move, which can.
          if (!loads_reg_of(p.dst)) continue;
          break;
        case InstrKind::Move: {
          auto* pd = p.dst ? p.dst->as<op::PreDec>() : nullptr;
          if (!pd || pd->base != kLoadsSp) continue;
          push = true;
          break;
        }
        default: continue;
      }
      auto u = virtual_reg_of(p.src);
      if (!u || !loads_single(counts, *u)) continue;
      auto d = find_def_before(ins, i, *u, removed);
      // Sizes must agree because memory is big-endian. If M holds the long 0x00010005, a word add
      // from the register takes 5, but a word add straight from M would read the high word, 1.
      if (!d || !is_plain_load(ins[*d]) || ins[*d].size != p.size) continue;
      const VmInstr& load = ins[*d];
      const VmOperand m = *load.src;
      // Refuses a source that steps a7 when the push steps it as well. A source such as 4(a7) may
      // pass, since move works out its source address before the destination's decrement.
      if (push && is_auto_modifying(m) && loads_names(operand_registers(m), kLoadsSp)) continue;
      if (!clear_for(ins, *d, i, m, load.volatile_access)) continue;
      p.volatile_access = p.volatile_access || load.volatile_access;
      p.src = m;
      removed[*d] = 1;
      any = true;
    }
    return any;
  });
}

}  // namespace

std::optional<std::size_t> find_def_before(const std::vector<VmInstr>& ins, std::size_t p, const VReg& r,
                                           const std::vector<char>& removed) {
  // p may equal the block's size, which searches from the end; p = 0 finds nothing.
  if (p > ins.size()) ir::internal_error("a position lies outside its block");
  for (std::size_t j = p; j-- > 0;) {
    if (removed[j]) continue;
    // Matches any instruction whose destination operand is r, including one such as neg that also
    // reads it, so callers still test the result with is_plain_load.
    if (loads_reg_of(ins[j].dst) == r) return j;
  }
  return std::nullopt;
}

std::optional<std::size_t> find_matching_store(std::size_t from, std::size_t to, const std::vector<VmInstr>& ins,
                                               const std::vector<char>& removed, std::size_t reference,
                                               const VReg& r, const VmOperand& m) {
  for (std::size_t k = from; k < to; ++k) {
    const VmInstr& s = ins[k];
    if (removed[k] || s.kind != InstrKind::Move || s.size != ins[reference].size || !loads_plain(s)) continue;
    // The operands must be equal as written; the same memory addressed another way is not
    // recognised.
    if (loads_reg_of(s.src) == r && s.dst && *s.dst == m) return k;
  }
  return std::nullopt;
}

// Phase A comes before D because its second form leaves a load that D folds. Each phase call
// stands left of the ||, so it runs even when an earlier phase changed something, and note_change
// drops stale counts before the next phase asks.
bool fold_loads_into_operands(VmFunction& fn, RefCountMemo& memo) {
  bool changed = memo.note_change(phase_swap(fn, memo));
  changed = memo.note_change(phase_negated_load(fn, memo)) || changed;
  changed = memo.note_change(phase_memory_negate(fn, memo)) || changed;
  changed = memo.note_change(phase_single_use(fn, memo)) || changed;
  return changed;
}

}  // namespace cc_core::vmir_memfold
