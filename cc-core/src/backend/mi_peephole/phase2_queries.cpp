// Path, flag and label queries of the second-phase families.
#include <algorithm>

#include "backend/mi_peephole/phase2.hpp"

#include "backend/machine/mi_parse.hpp"

namespace cc_core::mi_peephole {

using K = InstrKind;
namespace ea = m680x0::ea;
using m680x0::CondCode;

namespace {

// These instructions take X as an input operand, not as a condition to test. The path walks below
// therefore check for them by kind before asking about register effects.
bool reads_x(K k) {
  return k == K::Addx || k == K::Subx || k == K::Negx || k == K::Roxl || k == K::Roxr || k == K::Abcd ||
         k == K::Sbcd || k == K::Nbcd;
}

bool is_call(const MiInstr& mi) { return mi.kind == K::Bsr || mi.kind == K::Jsr; }

// The bit instructions set Z alone: the other flags flow past them.
bool is_bit_op(K k) { return k == K::Btst || k == K::Bset || k == K::Bclr || k == K::Bchg; }

// The successors of `pos`, none when they are unknown (`known` false).
struct SuccessorStarts {
  std::array<std::size_t, 2> at{};
  std::size_t count = 0;
  // The span points into this object's own array, so the object has to outlive it. The queries
  // below keep it in a named local for the whole walk.
  operator std::span<const std::size_t>() const { return std::span<const std::size_t>(at.data(), count); }
};

// A count of zero does not tell a path that ends from one that cannot be followed, so callers must
// test `known` before they walk.
SuccessorStarts successor_starts(std::span<const MiInstr> list, const LabelMap& labels, std::size_t pos,
                                 bool& known) {
  SuccessorStarts s;
  known = successors_of(list, labels, pos, s.at, s.count);
  if (!known) s.count = 0;
  return s;
}

bool is_word_char(char c, bool underscore) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || (underscore && c == '_');
}

}  // namespace

// In this and the later walks the callback grades one instruction: 0 ends the path as harmless, 1
// carries on past it, 2 makes the whole query fail. The order of the tests matters, because an
// instruction that both reads and writes the flags has to fail before its write can end the path.
bool ccr_dead_on_paths(std::span<const MiInstr> list, const LabelMap& labels, std::span<const std::size_t> starts) {
  return walk_paths(list, labels, starts, [](const MiInstr& mi) {
    if (is_call(mi)) return 0;
    if (reads_x(mi.kind) || mi.kind == K::Dbcc) return 2;
    const Effects e = register_effects(mi);
    if (e.read & m680x0::kRegCcr) return 2;
    // A flag writer ends the path only if it replaces the flags for good. An and with an all-ones
    // mask may itself be deleted, which would expose the older flags again, and a bit instruction
    // renews Z alone, so the walk goes on past both.
    if ((e.written & m680x0::kRegCcr) && !keeps_every_bit(mi) && !is_bit_op(mi.kind)) return 0;
    return 1;
  });
}

bool flags_dead_via_successors(std::span<const MiInstr> list, const LabelMap& labels, std::size_t pos) {
  bool known = false;
  const auto starts = successor_starts(list, labels, pos, known);
  return known && ccr_dead_on_paths(list, labels, starts);
}

// Holds when the value Dn has after `pos` is not needed on the paths that follow. Unknown
// successors and a register number above 7 give false, which callers must read as "may be live".
bool data_register_dead_on_all_paths(std::span<const MiInstr> list, const LabelMap& labels, std::size_t pos,
                                     std::uint8_t n) {
  if (n >= 8) return false;
  bool known = false;
  auto starts = successor_starts(list, labels, pos, known);
  if (!known) return false;
  const RegSet bit = m680x0::reg_d(n);
  return walk_paths(list, labels, starts, [&](const MiInstr& mi) {
    // A return hands D0 and D1 back; the other registers the caller sees
    // are the ones the restore before it put back.
    if (mi.kind == K::Rts || mi.kind == K::Rtr || mi.kind == K::Rte || mi.kind == K::Rtd) return n >= 2 ? 0 : 2;
    const Effects e = register_effects(mi);
    // The read test comes first so that an instruction such as add.l d0,d0, which uses the old
    // value while overwriting it, counts as a use.
    if (e.read & bit) return 2;
    // A call whose effects include writing Dn ends the path. Otherwise Dn survives the call and
    // its later uses still count.
    if (is_call(mi)) return (e.written & bit) ? 0 : 1;
    // Only a write of all 32 bits makes the old value irrelevant. moveq needs no size test because
    // it fills the whole register, and a clr without a size is taken as long.
    const bool full = mi.dst && *mi.dst == Operand(ea::DataReg{n}) &&
                      (mi.kind == K::Moveq || (mi.kind == K::Move && mi.size == MiSize::Long) ||
                       (mi.kind == K::Clr && (!mi.size || mi.size == MiSize::Long)));
    if (full) return 0;
    // A restore of the caller's registers overwrites the whole register.
    if (mi.kind == K::Movem && mi.src && *mi.src == Operand(ea::AddrPostInc{7}) && mi.dst)
      if (const auto* r = std::get_if<ea::RegList>(&*mi.dst); r && (r->mask & bit)) return 0;
    // What remains is a write not known to cover the register. After move.w d1,d0 the upper half
    // of D0 is still the old value, so the register cannot be called dead.
    if (e.written & bit) return 2;
    return 1;
  });
}

// Lets a caller change N, V and C after `pos` as long as Z stays right. Tests of Z are stepped
// over, not treated as the end, because a later instruction may still test another flag.
bool only_zero_flag_read_on_all_paths(std::span<const MiInstr> list, const LabelMap& labels, std::size_t pos) {
  bool known = false;
  auto starts = successor_starts(list, labels, pos, known);
  if (!known) return false;
  return walk_paths(list, labels, starts, [](const MiInstr& mi) {
    if (is_call(mi)) return 0;
    if (reads_x(mi.kind)) return 2;
    if (mi.kind == K::Bcc || mi.kind == K::Dbcc || mi.kind == K::Scc) {
      if (!mi.cond) return 2;
      const CondCode c = *mi.cond;
      // T and F test no flag, and Ne and Eq test Z alone. Each of the other conditions involves N,
      // V or C.
      return (c == CondCode::T || c == CondCode::F || c == CondCode::Ne || c == CondCode::Eq) ? 1 : 2;
    }
    const Effects e = register_effects(mi);
    if (e.read & m680x0::kRegCcr) return 2;
    if ((e.written & m680x0::kRegCcr) && !is_bit_op(mi.kind)) return 0;
    return 1;
  });
}

// The flags may still be read here, but only by conditions that `cls` permits. Ne, Eq, T and F
// pass for every class, classes 1 and 2 add the unsigned comparisons, and 3 and 4 add the signed
// ones. With `cls` 1 a bhi is stepped over and a blt fails the query; with `cls` 3 it is the
// reverse.
bool flags_dead_on_all_paths(std::span<const MiInstr> list, const LabelMap& labels, std::size_t pos, int cls) {
  bool known = false;
  auto starts = successor_starts(list, labels, pos, known);
  if (!known) return false;
  const auto allowed = [cls](CondCode c) {
    switch (c) {
      case CondCode::T: case CondCode::F: case CondCode::Ne: case CondCode::Eq: return true;
      case CondCode::Hi: case CondCode::Ls: case CondCode::Cc: case CondCode::Cs: return cls == 1 || cls == 2;
      case CondCode::Ge: case CondCode::Lt: case CondCode::Gt: case CondCode::Le: return cls == 3 || cls == 4;
      // The conditions that test N or V alone land here and are refused for every class.
      default: return false;
    }
  };
  return walk_paths(list, labels, starts, [&](const MiInstr& mi) {
    if (is_call(mi)) return 0;
    if (reads_x(mi.kind)) return 2;
    if (mi.kind == K::Bcc || mi.kind == K::Dbcc || mi.kind == K::Scc) return mi.cond && allowed(*mi.cond) ? 1 : 2;
    const Effects e = register_effects(mi);
    if (e.read & m680x0::kRegCcr) return 2;
    if ((e.written & m680x0::kRegCcr) && !is_bit_op(mi.kind)) return 0;
    return 1;
  });
}

// Searches backwards from `pos` for the instruction that already left N and Z describing Dn at
// `size`, and returns its index. The result holds only if neither Dn nor the flags change in
// between, so whatever the scan cannot judge ends it with nullopt.
std::optional<std::size_t> extension_already_done(std::span<const MiInstr> list, std::size_t pos, std::uint8_t n,
                                                  MiSize size) {
  if (pos >= list.size() || list[pos].label || list[pos].data || n >= 8) return std::nullopt;
  const RegSet bit = m680x0::reg_d(n);
  int seen = 0;
  // `i-- > 0` makes the first entry examined the one before `pos` and ends cleanly at index 0. The
  // limit of eight counts entries that remain, so deleted ones do not use it up.
  for (std::size_t i = pos; i-- > 0 && seen < 8;) {
    const MiInstr& mi = list[i];
    if (is_deleted_entry(mi) && !mi.raw) continue;
    ++seen;
    // A label may be reached from elsewhere with other flags, and raw text or data has no effects
    // to reason about. A movem, movep or exg can change Dn without setting the flags from it.
    if (mi.label || mi.data || mi.raw || is_call(mi) || mi.kind == K::Movem || mi.kind == K::Movep ||
        mi.kind == K::Exg)
      return std::nullopt;
    const CcrEffects f = ccr_effects(mi.kind, mi.dst);
    const Effects e = register_effects(mi);
    const bool writes_dn = (e.written & bit) != 0;
    const bool writes_ccr = (e.written & m680x0::kRegCcr) != 0;
    if (!writes_dn) {
      // A copy or store of Dn at the tested size sets the flags from Dn.
      if (mi.kind == K::Move && mi.size == size && mi.src && *mi.src == Operand(ea::DataReg{n}) && mi.dst &&
          !std::holds_alternative<ea::AddrReg>(*mi.dst))
        return i;
      // Dn is untouched here, but the flags may not be. An instruction that leaves them alone,
      // such as lea, is stepped over; one that sets or reads them ends the search.
      if (writes_ccr || (e.read & m680x0::kRegCcr) || f.x != 0) return std::nullopt;
      continue;
    }
    // Dn changes here without being the destination operand itself, so the flags cannot be taken
    // to describe it.
    if (!mi.dst || *mi.dst != Operand(ea::DataReg{n})) return std::nullopt;
    // A sign-extended byte has the same sign and zero at every size.
    if (mi.kind == K::Moveq) return i;
    if (mi.kind == K::Ext) {
      // ext.w leaves a word whose byte decides sign and zero alike; ext.l
      // likewise for its word.
      if (mi.size == MiSize::Word && size != MiSize::Long) return i;
      // After ext.l the value 0x00000100 is nonzero as a word and as a long, but its low byte is
      // zero. The flags therefore answer for word and long and not for byte.
      if (mi.size == MiSize::Long && size != MiSize::Byte) return i;
      return std::nullopt;
    }
    // These set N and Z from their result at their own size, so the sizes must match exactly. A
    // move.w of 0x0100 clears Z, although a byte test of the same register would set it.
    switch (mi.kind) {
      case K::Move: case K::Add: case K::Addi: case K::Addq: case K::Sub: case K::Subi: case K::Subq: case K::And:
      case K::Andi: case K::Or: case K::Ori: case K::Eor: case K::Eori: case K::Not: case K::Neg: case K::Clr:
      case K::Lsl: case K::Lsr: case K::Asl: case K::Asr: case K::Rol: case K::Ror:
        if (mi.size == size) return i;
        return std::nullopt;
      default: return std::nullopt;
    }
  }
  return std::nullopt;
}

// Finds `word` only where it stands as a whole name. ".L1" is not found in "bra .L10", because a
// digit follows it. A dot is no word character, so "foo" is found in ".foo".
bool contains_identifier(std::string_view text, std::string_view word) {
  if (word.empty()) return false;
  // The search resumes one character on, not after the match, so a rejected hit cannot hide an
  // overlapping one.
  for (std::size_t at = text.find(word); at != std::string_view::npos; at = text.find(word, at + 1)) {
    const bool left = at == 0 || !is_word_char(text[at - 1], true);
    const std::size_t end = at + word.size();
    const bool right = end >= text.size() || !is_word_char(text[end], true);
    if (left && right) return true;
  }
  return false;
}

// Gathers the names that structured fields refer to. Labels defined by the entries and names
// inside raw text are not part of the result.
boost::unordered_flat_set<std::string> referenced_labels(std::span<const MiInstr> list) {
  boost::unordered_flat_set<std::string> out;
  for (const MiInstr& mi : list) {
    if (mi.target) out.insert(machine::fmt_symbol(*mi.target));
    if (mi.aux) {
      for (const MachineSymbol* s : {&mi.aux->a, &mi.aux->b, &mi.aux->c}) out.insert(machine::fmt_symbol(*s));
      if (mi.aux->d) out.insert(machine::fmt_symbol(*mi.aux->d));
    }
    if (!mi.data) continue;
    for (const machine::DataItem& item : mi.data->items)
      std::visit(
          [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            // A difference refers to both of its ends, and an integer to no symbol. Every other
            // item kind must have a member `s`, or this visitor does not compile.
            if constexpr (std::is_same_v<T, machine::item::Difference>) {
              out.insert(machine::fmt_symbol(v.a));
              out.insert(machine::fmt_symbol(v.b));
            } else if constexpr (!std::is_same_v<T, machine::item::Int>) {
              out.insert(machine::fmt_symbol(v.s));
            }
          },
          item);
  }
  return out;
}

// Sorts uses by how precisely they can be accounted for. Branches are counted per label so that a
// caller can discount some of them, other structured uses are only noted as present, and raw text
// is kept to be searched on each query.
LabelUses::LabelUses(std::span<const MiInstr> list) {
  for (const MiInstr& mi : list) {
    if (mi.target) {
      if (auto bt = branch_target(mi)) ++targets_[std::move(bt->text)];
      else other_.insert(machine::fmt_symbol(*mi.target));
    }
    if (mi.raw && !is_blank_entry(mi)) raw_.push_back(*mi.raw);
  }
  // The target was already handled in the first loop. Without clearing it in this copy, a branch
  // that also carries `aux` or data would put its label into `other_` too, and discounting the
  // branch would no longer have an effect.
  MiInstr without_targets;
  for (const MiInstr& mi : list) {
    if (!mi.data && !mi.aux) continue;
    without_targets = mi;
    without_targets.target.reset();
    for (const std::string& name : referenced_labels(std::span<const MiInstr>(&without_targets, 1))) other_.insert(name);
  }
}

bool LabelUses::referenced(const std::string& label) const { return referenced_beyond(label, 0); }

// `branches` is the number of counted branches the caller wants to disregard. With three branches
// to a label, 3 gives false and 2 gives true, unless data, `aux` or raw text also names it, which
// makes the label referenced whatever the number.
bool LabelUses::referenced_beyond(const std::string& label, std::size_t branches) const {
  if (const auto t = targets_.find(label); t != targets_.end() && t->second > branches) return true;
  if (other_.contains(label)) return true;
  return std::any_of(raw_.begin(), raw_.end(), [&](std::string_view t) { return contains_identifier(t, label); });
}

// Scans the list on each call and looks at targets and raw text only; data items and `aux` are
// covered by LabelUses. A deleted entry that still has raw text is searched as well.
bool label_referenced(std::span<const MiInstr> list, const MachineSymbol& label) {
  const std::string text = machine::fmt_symbol(label);
  return std::any_of(list.begin(), list.end(), [&](const MiInstr& mi) {
    if (is_deleted_entry(mi) && !mi.raw) return false;
    if (mi.target && *mi.target == label) return true;
    return mi.raw && contains_identifier(*mi.raw, text);
  });
}

// Covers An as a base, as an index and as a member of a register list. In a list mask the data
// registers take bits 0 to 7 and the address registers follow, so A3 is bit 11. The PC-relative
// forms can name An only as their index.
bool operand_uses_address_register(const Operand& o, std::uint8_t an) {
  return std::visit(
      [an](const auto& x) {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, ea::AddrReg> || std::is_same_v<T, ea::AddrInd> ||
                      std::is_same_v<T, ea::AddrPostInc> || std::is_same_v<T, ea::AddrPreDec>)
          return x.reg == an;
        else if constexpr (std::is_same_v<T, ea::AddrDisp> || std::is_same_v<T, ea::SymBase>)
          return x.an == an;
        else if constexpr (std::is_same_v<T, ea::AddrIdx>)
          return x.an == an || (x.idx.kind == m680x0::IndexKind::Addr && x.idx.reg == an);
        else if constexpr (std::is_same_v<T, ea::PcIdx> || std::is_same_v<T, ea::PcIdxEnc>)
          return x.idx.kind == m680x0::IndexKind::Addr && x.idx.reg == an;
        else if constexpr (std::is_same_v<T, ea::RegList>)
          return ((x.mask >> (8 + an)) & 1) != 0;
        else
          return false;
      },
      o);
}

// A rule may delete such an and, so it is no writer the flags can rely on.
std::optional<std::size_t> next_live_entry(std::span<const MiInstr> list, std::size_t pos) {
  // Starts after `pos`, so the entry at `pos` is not itself a result. With nothing but deleted
  // entries left, the answer is nullopt.
  for (std::size_t j = pos + 1; j < list.size(); ++j)
    if (!is_deleted_entry(list[j])) return j;
  return std::nullopt;
}

// Gives the signed amount an instruction adds to An: lea 8(a0),a0 yields 8 and subq.l #4,a0 yields
// -4. An empty destination compares unequal to An and is turned away with the rest.
std::optional<std::int64_t> address_adjustment(const MiInstr& mi, std::uint8_t an, bool long_only) {
  if (mi.raw || mi.dst != Operand(ea::AddrReg{an}) || !mi.src) return std::nullopt;
  if (mi.kind == K::Lea) {
    const auto* d = std::get_if<ea::AddrDisp>(&*mi.src);
    if (d && d->an == an) return d->disp;
    return std::nullopt;
  }
  const auto* imm = std::get_if<ea::Immediate>(&*mi.src);
  // The size decides how the immediate is widened, so an instruction without one is refused. At
  // word size 0xfffc means -4, at long size 65532.
  if (!imm || !mi.size || (long_only && mi.size != MiSize::Long)) return std::nullopt;
  // A word operation on an address register sign-extends its source.
  const std::int64_t k = mi.size == MiSize::Long ? std::int64_t{static_cast<std::int32_t>(imm->value)}
                                                 : std::int64_t{static_cast<std::int16_t>(imm->value)};
  if (mi.kind == K::Add || mi.kind == K::Adda || mi.kind == K::Addq) return k;
  // The value is already 64 bits wide, so even the most negative 32-bit immediate can be negated
  // without overflow.
  if (mi.kind == K::Sub || mi.kind == K::Suba || mi.kind == K::Subq) return -k;
  return std::nullopt;
}

bool is_raw_call_line(const MiInstr& mi) {
  if (!mi.raw) return false;
  std::string_view t = *mi.raw;
  while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
  return t.starts_with("jsr") || t.starts_with("bsr");
}

// Says no only when there is no link and some movem from (a7)+ restores A5. A list without either
// counts as holding a frame.
bool a5_holds_frame(std::span<const MiInstr> list) {
  bool link = false, restores_a5 = false;
  for (const MiInstr& mi : list) {
    if (mi.kind == K::Link) link = true;
    // Bit 13 is A5, eight data registers plus five. The mask 0x7fff, D0 to A6 together, is left
    // out, so such a restore does not count as evidence.
    if (mi.kind == K::Movem && mi.src && mi.dst && *mi.src == Operand(ea::AddrPostInc{7}))
      if (const auto* r = std::get_if<ea::RegList>(&*mi.dst); r && (r->mask & (1u << 13)) && r->mask != 0x7fff)
        restores_a5 = true;
  }
  return link || !restores_a5;
}

// An explicit list of accepted kinds. Those left out, such as movem, lea and the shifts, are
// refused, and so is a new kind until it is added.
bool post_increment_kind(K k) {
  switch (k) {
    case K::Move: case K::Movea: case K::Add: case K::Adda: case K::Addi: case K::Addq: case K::Sub: case K::Suba:
    case K::Subi: case K::Subq: case K::And: case K::Andi: case K::Or: case K::Ori: case K::Eor: case K::Eori:
    case K::Not: case K::Neg: case K::Clr: case K::Mulu: case K::Muls: case K::Cmp: case K::Cmpa: case K::Cmpi:
    case K::Tst:
      return true;
    default: return false;
  }
}

bool names_address_register(const MiInstr& mi, std::uint8_t an) {
  // A raw line is not read here: it may name An. A directive (a Nop with
  // text: xdef, weak, .loc) names no register.
  if (mi.raw && mi.kind != K::Nop) return true;
  if ((mi.src && operand_uses_address_register(*mi.src, an)) || (mi.dst && operand_uses_address_register(*mi.dst, an)))
    return true;
  // The effects are checked besides the operands, so that a register used without being written in
  // either one is noticed too.
  const Effects e = register_effects(mi);
  return ((e.read | e.written) & m680x0::reg_a(an)) != 0;
}

// Recognises an and that leaves its data register unchanged, though it still sets the flags. The
// mask is compared only within the operation size: 0xffff qualifies for and.w but not for and.l,
// where it would clear the upper half.
bool keeps_every_bit(const MiInstr& mi) {
  if ((mi.kind != K::And && mi.kind != K::Andi) || !mi.size || !mi.src || !data_register_of(mi.dst)) return false;
  const auto* imm = std::get_if<ea::Immediate>(&*mi.src);
  if (!imm) return false;
  switch (*mi.size) {
    case MiSize::Byte: return (imm->value & 0xffu) == 0xffu;
    case MiSize::Word: return (imm->value & 0xffffu) == 0xffffu;
    case MiSize::Long: return imm->value == 0xffffffffu;
  }
  return false;
}

// Turns (An) into -(An) on one side of a move. The instruction is altered only when the result is
// true, so a caller can try it and carry on after a refusal.
bool to_predecrement(MiInstr& mi, std::uint8_t an, MiSize size) {
  if (mi.kind != K::Move || mi.label || mi.size != size || !mi.src || !mi.dst) return false;
  const auto uses = [an](const Operand& o) {
    return std::holds_alternative<ea::FpReg>(o) || operand_uses_address_register(o, an);
  };
  const Operand ind = ea::AddrInd{an};
  const bool src_ind = *mi.src == ind, dst_ind = *mi.dst == ind;
  // Equal means that neither side is (An) or that both are; in both cases there is no single side
  // to convert.
  if (src_ind == dst_ind) return false;
  // The other operand must not involve An, because the predecrement changes An as part of the move
  // and could alter the value or address that operand stands for.
  if (src_ind && !uses(*mi.dst)) {
    mi.src = ea::AddrPreDec{an};
    return true;
  }
  if (dst_ind && !uses(*mi.src)) {
    mi.dst = ea::AddrPreDec{an};
    return true;
  }
  return false;
}

// A label entry is judged by its name alone: a leading dot marks a local label, and other names
// open a function.
bool is_function_boundary(const MiInstr& mi) {
  if (mi.label) return !machine::fmt_symbol(*mi.label).starts_with('.');
  // Only text lines print as directives.
  if (!mi.raw) return false;
  // Both ends are trimmed because the section names must match the whole line, whereas xdef and
  // xref are followed by a symbol and match as prefixes.
  std::string_view t = *mi.raw;
  while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
  while (!t.empty() && (t.back() == ' ' || t.back() == '\t' || t.back() == '\n' || t.back() == '\r')) t.remove_suffix(1);
  return t.starts_with("xdef") || t.starts_with("xref") || t == "TEXT" || t == "DATA" || t == "BSS";
}

// Accepts an entry that is a real instruction and lets control run on to the next one. Kinds not
// listed count as plain, so a new control transfer has to be added to this switch.
bool is_plain_instruction(const MiInstr& mi) {
  if (mi.label || mi.raw || mi.data || is_function_boundary(mi)) return false;
  switch (mi.kind) {
    case K::Bra: case K::Bsr: case K::Bcc: case K::Dbcc: case K::Jmp: case K::Jsr: case K::Rts: case K::Rtr:
    case K::Rte: case K::Trap: case K::Illegal: case K::Rtd: case K::Trapcc:
      return false;
    default: return true;
  }
}

// Maps each index to the start of its region. With boundaries at 2 and 5 in a list of seven the
// result is 0, 0, 2, 2, 2, 5, 5. An xdef directly followed by its label gives two regions, since
// each is a boundary.
std::vector<std::size_t> function_region_starts(std::span<const MiInstr> list) {
  std::vector<std::size_t> out(list.size(), 0);
  std::size_t start = 0;
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (!is_deleted_entry(list[i]) && is_function_boundary(list[i])) start = i;
    out[i] = start;
  }
  return out;
}

// The end is exclusive. The search begins after `start`, which is normally a boundary itself and
// would otherwise end its own region at once.
std::size_t function_region_end(std::span<const MiInstr> list, std::size_t start) {
  for (std::size_t i = start + 1; i < list.size(); ++i)
    if (!is_deleted_entry(list[i]) && is_function_boundary(list[i])) return i;
  return list.size();
}

// Counts over the half-open range and tolerates a `to` beyond the list. It compares the same
// branch text that LabelUses counts by, so the result suits the `branches` argument of
// referenced_beyond.
std::size_t count_branches_in_range(std::span<const MiInstr> list, std::size_t from, std::size_t to,
                                    const std::string& label) {
  std::size_t n = 0;
  for (std::size_t i = from; i < to && i < list.size(); ++i) {
    if (is_deleted_entry(list[i])) continue;
    if (const auto bt = branch_target(list[i]); bt && bt->text == label) ++n;
  }
  return n;
}

FreshLabels::FreshLabels(std::span<const MiInstr> list) {
  for (const MiInstr& mi : list) {
    if (mi.label) used_.insert(machine::fmt_symbol(*mi.label));
    // A target may name a label that is not defined in this list, so it has to be reserved as
    // well.
    if (mi.target) used_.insert(machine::fmt_symbol(*mi.target));
  }
}

MachineSymbol FreshLabels::next() {
  for (;;) {
    // The leading dot matters: is_function_boundary would take a label without it for the start of
    // a function.
    std::string text = ".Lpzs_" + std::to_string(counter_++);
    // Inserting both tests and reserves the name. If .Lpzs_0 is taken, the loop goes on to
    // .Lpzs_1, and the next call starts at 2, so no name is handed out twice.
    if (used_.insert(text).second) return machine::parse_block_label(text);
  }
}

// On the 68000 the condition codes 0 and 1 are T and F, which do not depend on the flags.
bool is_conditional_branch(const MiInstr& mi) {
  return mi.kind == K::Bcc && !mi.raw && mi.target && mi.cond && static_cast<std::uint8_t>(*mi.cond) >= 2;
}

// Returns the registers among D2 to D7 that the region pushes with movem.l to -(a7), one bit each,
// or 0 when that push cannot be relied on for the whole region. If there are several pushes, the
// last one decides.
std::uint8_t saved_data_registers(std::span<const MiInstr> list, std::size_t start, std::size_t end) {
  std::optional<std::uint16_t> mask;
  bool covered = true;
  for (std::size_t i = start; i < end && i < list.size(); ++i) {
    const MiInstr& mi = list[i];
    if (is_deleted_entry(mi)) continue;
    if (mi.kind == K::Movem && mi.src && mi.dst && *mi.dst == Operand(ea::AddrPreDec{7}) && mi.size == MiSize::Long)
      if (const auto* r = std::get_if<ea::RegList>(&*mi.src)) {
        mask = r->mask;
        // Something before this push could enter, leave or skip it, so the save does not hold on
        // all paths and counts as none.
        if (!covered) mask = 0;
        continue;
      }
    // The label that opens the region is expected before the save and must not spoil it; a label
    // further on does.
    const bool boundary = i == start && is_function_boundary(mi);
    if (!boundary && (mi.label || branch_target(mi) || mi.kind == K::Rts || mi.kind == K::Rte || mi.kind == K::Rtd ||
                      mi.kind == K::Rtr || (mi.raw && !is_blank_entry(mi))))
      covered = false;
  }
  // Keeps bits 2 to 7. A push of d2-d4/a2 has the mask 0x041c, which leaves 0x1c. Without a push
  // the result is 0.
  return mask ? static_cast<std::uint8_t>(*mask & 0xfcu) : 0;
}

std::uint8_t data_registers_read(std::span<const MiInstr> list) {
  RegSet read = 0;
  for (const MiInstr& mi : list) {
    // A movem lists registers to save or restore them, so counting it would report registers whose
    // values the code does not otherwise use.
    if (is_deleted_entry(mi) || is_label_only(mi) || mi.kind == K::Movem) continue;
    read |= register_effects(mi).read;
    // With all eight bits set, further entries cannot change the result.
    if ((read & 0xff) == 0xff) break;
  }
  return static_cast<std::uint8_t>(read & 0xff);
}

}  // namespace cc_core::mi_peephole
