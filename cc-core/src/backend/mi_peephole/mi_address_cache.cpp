// An address a function uses often is loaded once, right after the register
// save, into a callee-saved address register it does not use yet (A2, A3,
// A4), which joins the save and restore lists:
// - a string literal pushed many times: pea __str_N becomes move.l An,-(sp);
// - _printf called many times: jsr _printf becomes jsr (An), unless the
//   unit defines _printf beside the function, where the call is a bsr;
// - a global reached many times at nearby offsets: sym+d becomes d(An).
// Uses inside loops weigh four times as much as the others.
#include "backend/mi_peephole/phase2.hpp"

#include <algorithm>
#include <map>

namespace cc_core::mi_peephole {

using K = InstrKind;
namespace ea = m680x0::ea;

namespace {

bool is_string_text(const std::string& t) { return t.starts_with("__str_"); }

// The range of the signed 16-bit displacement in d(An). The argument has 64 bits so that a
// difference of two 32-bit offsets can be tested without overflow.
bool fits16(std::int64_t v) { return v >= -32768 && v <= 32767; }

bool is_save(const MiInstr& mi) {
  return mi.kind == K::Movem && mi.src && std::holds_alternative<ea::RegList>(*mi.src) &&
         mi.dst == Operand(ea::AddrPreDec{7});
}
bool is_restore(const MiInstr& mi) {
  return mi.kind == K::Movem && mi.dst && std::holds_alternative<ea::RegList>(*mi.dst) &&
         mi.src == Operand(ea::AddrPostInc{7});
}

// Operands that reach the stack at an offset from a7. Each register added to the save pushes 4
// more bytes, so with one added, a value above the saved registers at 8(a7) would stand at 12(a7).
// (a7), -(a7) and (a7)+ do not count here.
bool stack_based(const std::optional<Operand>& o) {
  if (!o) return false;
  if (const auto* d = std::get_if<ea::AddrDisp>(&*o)) return d->an == 7;
  if (const auto* x = std::get_if<ea::AddrIdx>(&*o)) return x->an == 7;
  return false;
}

bool is_call_entry(const MiInstr& mi) { return mi.kind == K::Bsr || mi.kind == K::Jsr || is_raw_call_line(mi); }

bool is_flow(K k) { return k == K::Bra || k == K::Bcc || k == K::Dbcc || k == K::Jmp; }

// An instruction whose symbol operands may take a base register instead.
bool rebasable(const MiInstr& mi) {
  return !is_call_entry(mi) && !mi.target && !is_flow(mi.kind) && mi.kind != K::Rts && mi.kind != K::Illegal &&
         mi.kind != K::Movem;
}

// Matches the direct form only: no operands, the callee in target. A call already turned into jsr
// (An) has a src and no target, so it no longer matches. A call whose next live entry is an rts is
// left out too.
bool printf_call(std::span<const MiInstr> list, std::size_t i) {
  const MiInstr& mi = list[i];
  if (mi.kind != K::Jsr || mi.src || mi.dst || !mi.target || mi.target->kind != MachineSymbol::Kind::Global ||
      machine::fmt_symbol(*mi.target) != "_printf")
    return false;
  const auto next = next_live_entry(list, i);
  return !next || list[*next].kind != K::Rts;
}

// Positions in the list and the saved registers, with Dn at bit n and An at bit 8 + n. The
// positions hold only while no entry is inserted or removed.
struct Shape {
  std::size_t save, restore;
  std::uint16_t mask;
  std::vector<std::uint8_t> in_loop;
};

// The function's shape when the cache may be used: one save before any
// label or branch, one restore, one rts, every branch between them.
std::optional<Shape> function_shape(const RuleList& list) {
  std::size_t rts = 0;
  std::vector<std::size_t> stack;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const MiInstr& mi = list[i];
    if (is_deleted_entry(mi) && !mi.raw) continue;
    if (mi.symbol) return std::nullopt;
    if (mi.raw && mi.kind != K::Nop) return std::nullopt;
    if (mi.kind == K::Rtr || mi.kind == K::Rte || mi.kind == K::Illegal || mi.kind == K::Rtd || mi.kind == K::Bsr ||
        (mi.kind == K::Jmp && !mi.target))
      return std::nullopt;
    // An entry that counts as reading all sixteen registers would also read whichever one the
    // cache picks, so the function is refused.
    if (!is_label_only(mi) && (register_effects(mi).read & 0xffffu) == 0xffffu) return std::nullopt;
    if (mi.kind == K::Rts) ++rts;
    // A lea from a7 back into a7, such as lea 8(a7),a7 to drop arguments, only moves the pointer
    // by a distance and stays right when the save grows. Other a7 offsets refuse the function.
    if ((stack_based(mi.src) || stack_based(mi.dst)) && !(mi.kind == K::Lea && mi.dst == Operand(ea::AddrReg{7})))
      return std::nullopt;
    if (is_save(mi) || is_restore(mi)) stack.push_back(i);
  }
  if (rts != 1 || stack.size() != 2 || !is_save(list[stack[0]]) || !is_restore(list[stack[1]])) return std::nullopt;
  Shape shape{stack[0], stack[1], std::get<ea::RegList>(*list[stack[0]].src).mask, {}};
  // Save and restore must name the same registers, because one widened mask later replaces both.
  if (shape.mask != std::get<ea::RegList>(*list[shape.restore].dst).mask) return std::nullopt;
  bool returned = false;
  for (std::size_t i = shape.restore + 1; i < list.size(); ++i) {
    if (is_deleted_entry(list[i])) continue;
    if (list[i].kind != K::Rts || returned) return std::nullopt;
    returned = true;
  }
  if (!returned) return std::nullopt;
  bool first_label = true;
  // Up to the save the code must run straight through, with at most one label and no branch, call
  // or return. The load placed after the save is then reached on the way to each use.
  for (std::size_t i = 0; i <= shape.save; ++i) {
    const MiInstr& mi = list[i];
    if (mi.label) {
      if (!first_label) return std::nullopt;
      first_label = false;
    }
    if (is_flow(mi.kind) || mi.kind == K::Bsr || mi.kind == K::Jsr || mi.kind == K::Rts) return std::nullopt;
  }
  const LabelTable labels = label_positions(list);
  shape.in_loop.assign(list.size(), 0);
  for (std::size_t i = 0; i < list.size(); ++i) {
    const MiInstr& mi = list[i];
    if (is_deleted_entry(mi) || !is_flow(mi.kind)) continue;
    if (i <= shape.save || i >= shape.restore) return std::nullopt;
    const auto bt = branch_target(mi);
    if (!bt) return std::nullopt;
    const auto at = labels.find(bt->text);
    // A target at or before the save could run the save twice or pass by the load. The restore
    // itself is a valid target, as for an early exit from the body.
    if (at == labels.end() || at->second <= shape.save || at->second > shape.restore) return std::nullopt;
    // A branch back to its own position or an earlier one closes a loop. With the label at 10 and
    // the branch at 20, entries 10 to 20 are marked. The mark is a flag, so nested loops weigh no
    // more than a single one.
    if (at->second <= i)
      for (std::size_t j = at->second; j <= i; ++j) shape.in_loop[j] = 1;
  }
  return shape;
}

struct Use {
  std::size_t pos;
  std::int32_t disp;
  std::uint32_t weight;
};

enum class CacheKind : std::uint8_t { String, Call, Symbol };

struct Candidate {
  std::uint32_t score;
  CacheKind kind;
  std::string text;
  std::int32_t base;
};

// String literals are left out here; their pushes are counted apart, by text.
void note_symbol(std::map<std::string, std::vector<Use>>& symbols, const std::optional<Operand>& o, std::size_t pos,
                 std::uint32_t m) {
  if (!o) return;
  if (const auto* s = std::get_if<ea::Sym>(&*o); s && !is_string_text(s->name))
    symbols[s->name].push_back(Use{pos, s->disp, m});
}

// The best base offset of a symbol's uses and its score.
std::optional<std::pair<std::int32_t, std::uint32_t>> best_base(const std::vector<Use>& uses) {
  // Tries the offset of each use as the base. A use at the base itself counts 8 times its weight,
  // as it becomes (An), and one within 16-bit reach counts 4 times. For offsets 0, 4 and 4 outside
  // loops, base 0 gives 8+4+4 = 16 and base 4 gives 4+8+8 = 20, so 4 wins.
  std::optional<std::pair<std::int32_t, std::uint32_t>> best;
  for (const Use& b : uses) {
    std::uint32_t sum = 0, fit = 0;
    for (const Use& u : uses) {
      const std::int64_t d = std::int64_t{u.disp} - b.disp;
      if (!fits16(d)) continue;
      ++fit;
      sum += u.weight * (d == 0 ? 8 : 4);
    }
    // A base must reach at least three uses, itself included; uses out of reach add nothing to the
    // sum.
    if (fit < 3) continue;
    // On equal sums the lower offset wins, so the choice does not depend on the order of the uses.
    if (!best || sum > best->second || (sum == best->second && b.disp < best->first)) best = std::pair{b.disp, sum};
  }
  return best;
}

}  // namespace

// Changes the operand only when it names this symbol within reach of the base, and returns whether
// it did. With base 4, sym+12 becomes 8(An) and sym+4 becomes (An).
bool rebase_symbol_operand(std::optional<Operand>& o, const std::string& text, std::int32_t base, std::uint8_t an) {
  if (!o) return false;
  const auto* s = std::get_if<ea::Sym>(&*o);
  if (!s || s->name != text) return false;
  // Computed before o is assigned, since s points into o and is no longer valid after that.
  const std::int64_t d = std::int64_t{s->disp} - base;
  if (!fits16(d)) return false;
  if (d == 0) o = ea::AddrInd{an};
  else o = ea::AddrDisp{an, static_cast<std::int16_t>(d)};
  return true;
}

// Works in three steps: find free registers, score the uses between save and restore, then give
// registers to the best candidates and rewrite their uses. Rewrites keep the entry count, and the
// new loads are queued, so the positions in shape stay valid until insert_pending. An empty
// bsr_callee means _printf is not taken as local.
void cache_frequent_addresses(RuleList& list, const std::function<bool(const std::string&)>& bsr_callee) {
  const auto shape = function_shape(list);
  if (!shape) return;
  std::vector<std::uint8_t> free;
  for (const std::uint8_t an : {2, 3, 4}) {
    if (shape->mask & (1u << (8 + an))) continue;
    // A register missing from the save list may still be named somewhere in the function, and
    // loading an address into it would destroy that value.
    const bool named = std::any_of(list.begin(), list.end(), [an](const MiInstr& mi) {
      return !is_blank_entry(mi) && !is_label_only(mi) && !mi.data && names_address_register(mi, an);
    });
    if (!named) free.push_back(an);
  }
  if (free.empty()) return;
  // The uses, weighted.
  std::map<std::string, std::pair<std::uint32_t, std::uint32_t>> strings;  // count, weight
  std::pair<std::uint32_t, std::uint32_t> calls{0, 0};
  const bool printf_local = bsr_callee && bsr_callee("_printf");
  std::map<std::string, std::vector<Use>> symbols;
  for (std::size_t i = shape->save + 1; i < shape->restore; ++i) {
    const MiInstr& mi = list[i];
    if (is_deleted_entry(mi) || is_label_only(mi) || mi.data) continue;
    // 4 inside a loop, 1 elsewhere.
    const std::uint32_t m = 3 * shape->in_loop[i] + 1;
    if (mi.kind == K::Lea && mi.src && std::holds_alternative<ea::Sym>(*mi.src) && mi.dst &&
        std::holds_alternative<ea::AddrReg>(*mi.dst)) {
      note_symbol(symbols, mi.src, i, m);
      continue;
    }
    // A push that carries a label is not counted, because the rewrite builds a fresh instruction
    // and the label would be lost. The rewrite below tests the same condition.
    if (mi.kind == K::Pea && !mi.label && mi.src)
      if (const auto* s = std::get_if<ea::Sym>(&*mi.src); s && s->disp == 0 && is_string_text(s->name)) {
        auto& r = strings[s->name];
        ++r.first;
        r.second += 8 * m;
        continue;
      }
    if (printf_call(list, i)) {
      // jsr (An) saves 4 bytes and 4 cycles on jsr _printf, but nothing on
      // a bsr (2 or 4 bytes, 18 cycles): a unit defining _printf in this
      // section gets no call candidate.
      if (!printf_local) {
        ++calls.first;
        calls.second += 4 * m;
      }
      continue;
    }
    if (!rebasable(mi)) continue;
    note_symbol(symbols, mi.src, i, m);
    note_symbol(symbols, mi.dst, i, m);
  }
  std::vector<Candidate> candidates;
  for (const auto& [text, r] : strings)
    if (r.second >= 40 || r.first >= 5) candidates.push_back({r.second, CacheKind::String, text, 0});
  if (calls.second >= 40 || calls.first >= 8) candidates.push_back({calls.second, CacheKind::Call, "_printf", 0});
  for (const auto& [text, uses] : symbols)
    if (uses.size() >= 3)
      if (const auto best = best_base(uses)) candidates.push_back({best->second, CacheKind::Symbol, text, best->first});
  // Highest score first, since registers may run out; equal scores are ordered by text to keep the
  // output stable.
  std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
    return a.score != b.score ? a.score > b.score : a.text < b.text;
  });
  // Counts the saved registers that some entry other than a movem reads. The threshold below
  // depends on this number.
  std::uint32_t used = 0;
  for (std::uint8_t n = 0; n < 16; ++n) {
    if (!(shape->mask & (1u << n))) continue;
    const RegSet bit = 1u << n;
    used += std::any_of(list.begin(), list.end(), [bit](const MiInstr& mi) {
      return !is_label_only(mi) && !is_deleted_entry(mi) && mi.kind != K::Movem && (register_effects(mi).read & bit);
    });
  }
  std::uint16_t mask = shape->mask;
  PendingList pending;
  std::size_t next_free = 0;
  for (const Candidate& c : candidates) {
    if (next_free == free.size()) break;
    // Five pushes of one string outside loops score 5 * 8 = 40, which is enough only when two or
    // more saved registers are in use. With none in use, six pushes (48) pass the limit of 44.
    const std::uint32_t threshold = used == 0 ? 44 : used == 1 ? 48 : 36;
    if (c.score < threshold) continue;
    const std::uint8_t an = free[next_free++];
    mask |= static_cast<std::uint16_t>(1u << (8 + an));
    std::int32_t offset = 0;
    switch (c.kind) {
      case CacheKind::String:
        // Only between the save and the restore does An hold the address.
        for (std::size_t i = shape->save + 1; i < shape->restore; ++i) {
          MiInstr& mi = list[i];
          if (mi.kind == K::Pea && !mi.label && mi.src == Operand(ea::Sym{c.text, 0}))
            mi = machine::mi_op(K::Move, MiSize::Long, ea::AddrReg{an}, ea::AddrPreDec{7});
        }
        break;
      case CacheKind::Call:
        // The same test as in the counting, so the calls that were scored are the ones rewritten.
        // Clearing target leaves (An) as the only callee.
        for (std::size_t i = shape->save + 1; i < shape->restore; ++i)
          if (printf_call(list, i)) {
            list[i].src = ea::AddrInd{an};
            list[i].target.reset();
          }
        break;
      case CacheKind::Symbol:
        offset = c.base;
        for (std::size_t i = shape->save + 1; i < shape->restore; ++i) {
          MiInstr& mi = list[i];
          if (is_deleted_entry(mi) || is_label_only(mi) || mi.data) continue;
          // With an offset, the lea stays and reads d(An). Without one, a register copy replaces
          // it, and the label must be carried over by hand because branches may lead to it.
          if (mi.kind == K::Lea && mi.dst && std::holds_alternative<ea::AddrReg>(*mi.dst)) {
            const auto* s = mi.src ? std::get_if<ea::Sym>(&*mi.src) : nullptr;
            if (!s || s->name != c.text) continue;
            const std::int64_t d = std::int64_t{s->disp} - c.base;
            // A use too far from the base keeps its symbol, which is still correct, only not
            // shortened.
            if (!fits16(d)) continue;
            if (d != 0) {
              mi.src = ea::AddrDisp{an, static_cast<std::int16_t>(d)};
            } else {
              MiInstr copy = machine::mi_op(K::Movea, MiSize::Long, ea::AddrReg{an}, *mi.dst);
              copy.label = mi.label;
              mi = std::move(copy);
            }
            continue;
          }
          if (!rebasable(mi)) continue;
          rebase_symbol_operand(mi.src, c.text, c.base, an);
          rebase_symbol_operand(mi.dst, c.text, c.base, an);
        }
        break;
    }
    // The load goes in after the save, so the caller's value of An is already on the stack when An
    // is overwritten.
    queue_insertion(pending, shape->save,
                    machine::mi_op(K::Lea, std::nullopt, ea::Sym{c.text, offset}, ea::AddrReg{an}));
    // The new register counts as used for the next candidate: after a first pick from zero, the
    // limit rises from 44 to 48, and after a second it falls to 36.
    ++used;
  }
  if (pending.empty()) return;
  // Both lists take the same mask, or the restore would pop a different number of bytes than the
  // save pushed. This has to come before the insertion, which shifts the position of the restore.
  list[shape->save].src = ea::RegList{mask};
  list[shape->restore].dst = ea::RegList{mask};
  insert_pending(list, DeletedMap(list.size(), 0), std::move(pending));
  // The copy-back collapse over the rebuilt list, with both result
  // registers taken as live at the return.
  DeletedMap deleted(list.size(), 0);
  exit_liveness_pass(list, deleted, 3);
  if (std::find(deleted.begin(), deleted.end(), 1) != deleted.end()) insert_pending(list, deleted, {});
}

}  // namespace cc_core::mi_peephole
