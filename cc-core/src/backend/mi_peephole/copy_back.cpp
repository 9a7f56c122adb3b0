// move.x Ds,Dd, a few updates of Dd, move.x Dd,Ds: the updates work on Ds
// itself and both copies go, when Dd is dead after the copy back. With
// nothing between the copies the copy back goes, and the first copy too when
// Dd and its flags are dead.
#include "backend/mi_peephole/mi_peephole.hpp"

#include <cctype>

#include "backend/machine/mi_parse.hpp"
#include "backend/mi_liveness/mi_liveness.hpp"

namespace cc_core::mi_peephole {

using K = InstrKind;
namespace ea = m680x0::ea;

namespace {

constexpr std::size_t kMaxUpdates = 8;

std::optional<std::pair<std::uint8_t, std::uint8_t>> register_copy(const MiInstr& mi) {
  if (mi.kind != K::Move || !mi.size || mi.raw || !mi.src || !mi.dst) return std::nullopt;
  const auto* s = std::get_if<ea::DataReg>(&*mi.src);
  const auto* d = std::get_if<ea::DataReg>(&*mi.dst);
  if (!s || !d || s->reg == d->reg || s->reg > 7 || d->reg > 7) return std::nullopt;
  return std::pair{s->reg, d->reg};
}

bool ends_scan(const MiInstr& mi) {
  switch (mi.kind) {
    case K::Btst: case K::Bset: case K::Bclr: case K::Bchg: case K::Bra: case K::Bsr: case K::Bcc: case K::Jsr:
    case K::Bkpt: case K::Dbcc: case K::Jmp: case K::Rts: case K::Rte: case K::Rtr: case K::Rtd:
      return true;
    default: break;
  }
  return (mi.kind >= K::Bfextu && mi.kind <= K::Bfffo) || mi.raw || mi.data;
}

bool ends_name(char c) { return c == '\t' || c == ' ' || c == ')' || c == ',' || c == '.'; }
bool starts_name(char c) { return c == '\t' || c == ' ' || c == '(' || c == ','; }

// The text with every register name "d<from>" written "d<to>"; none when
// the result still names "d<from>".
std::optional<std::string> renamed(std::string_view text, std::uint8_t from, std::uint8_t to) {
  const auto names = [](std::string_view t, std::size_t i, std::uint8_t n) {
    return i + 1 < t.size() && t[i] == 'd' && t[i + 1] == static_cast<char>('0' + n) &&
           (i == 0 || starts_name(t[i - 1])) && (i + 2 == t.size() || ends_name(t[i + 2]));
  };
  std::string out(text);
  for (std::size_t i = 0; i + 1 < out.size(); ++i)
    if (names(out, i, from)) out[i + 1] = static_cast<char>('0' + to);
  for (std::size_t i = 0; i + 1 < out.size(); ++i)
    if (out[i] == 'd' && out[i + 1] == static_cast<char>('0' + from) && (i == 0 || !std::isalnum(static_cast<unsigned char>(out[i - 1]))) &&
        (i + 2 == out.size() || !std::isalnum(static_cast<unsigned char>(out[i + 2]))))
      return std::nullopt;
  return out;
}

// An update of Dd the copy may take over: it writes Dd alone, leaves Ds
// alone and, after a word or byte copy, writes no more of Dd than the copy
// moved.
bool is_update(const MiInstr& mi, std::uint8_t s, std::uint8_t d, MiSize u) {
  if (mi.kind == K::Scc || mi.kind == K::Exg || mi.kind == K::Movem) return false;
  const Effects e = register_effects(mi);
  if ((e.written & 0xFFFFu) != m680x0::reg_d(d) || touches_data_register(mi, s)) return false;
  if (written_data_register(mi) != d) return false;
  if (u == MiSize::Long) return true;
  switch (mi.kind) {
    case K::Mulu: case K::Muls: case K::Divu: case K::Divs: case K::Swap: case K::Moveq: return false;
    default: return mi.size == u;
  }
}

}  // namespace

void work_on_copied_register(RuleList& list, DeletedMap& deleted, RegSet live_out) {
  std::optional<std::vector<RegSet>> live_in;
  std::optional<std::vector<mi_liveness::Lanes>> widths_after;
  // The register sets take a byte or word write as the end of a value, but
  // the rest of the register lives on past it: Dd is dead only when no
  // byte of it is read again either.
  // The masks are taken once and kept across rewrites while they stay
  // exact: a rewrite changes only what the list says up to its copy back,
  // so the masks after it hold as long as no branch from there on leads
  // back to it or before it. `reach[p]` is the lowest position a branch at
  // or after p goes to, as the liveness follows branches: a branch to a
  // label it cannot find takes everything as live and reaches nothing; a
  // branch in a text line is taken to reach the start. The rewrites move no
  // label and no branch.
  std::optional<std::vector<std::size_t>> reach;
  std::optional<std::size_t> changed_upto;
  const auto reaches_back = [&](std::size_t pos) {
    if (!reach) {
      const LabelTable labels = label_positions(list);
      reach.emplace(list.size() + 1, list.size());
      for (std::size_t p = list.size(); p-- > 0;) {
        const MiInstr& mi = list[p];
        std::size_t lowest = list.size();
        if (mi.kind == K::Illegal) {
          if (mi.raw && mi_liveness::raw_branch_kind(*mi.raw, nullptr) != mi_liveness::RawBranch::None) lowest = 0;
        } else if ((mi.kind == K::Bra || mi.kind == K::Jmp || mi.kind == K::Bcc || mi.kind == K::Dbcc) && mi.target) {
          if (const auto at = labels.find(machine::fmt_symbol(*mi.target)); at != labels.end()) lowest = at->second;
        }
        (*reach)[p] = std::min((*reach)[p + 1], lowest);
      }
    }
    return (*reach)[pos + 1] <= pos;
  };
  const auto changed = [&](std::size_t j) {
    if (live_in) changed_upto = j;
  };
  const auto forget = [&] {
    live_in.reset();
    widths_after.reset();
    changed_upto.reset();
  };
  const auto dead_after = [&](std::size_t j, std::uint8_t d) {
    if (changed_upto && reaches_back(*changed_upto)) forget();
    if (!live_in) {
      live_in = mi_liveness::liveness_at_exit(list, live_out, list.liveness());
      mi_liveness::Lanes exit_widths = 0;
      for (int r = 0; r < 8; ++r)
        if (live_out & m680x0::reg_d(static_cast<std::uint8_t>(r))) exit_widths |= mi_liveness::Lanes{3} << (8 * r);
      widths_after = mi_liveness::width_masks_at_exit(list, exit_widths, list.liveness()).second;
    }
    const RegSet after = j + 1 < list.size() ? (*live_in)[j + 1] : live_out;
    return !(after & m680x0::reg_d(d)) && (((*widths_after)[j] >> (8 * (d & 7))) & 0xff) == 0;
  };
  for (std::size_t i = 0; i < list.size(); ++i) {
    const MiInstr& copy = list[i];
    if (is_deleted_entry(copy) || copy.label || copy.volatile_access) continue;
    const auto regs = register_copy(copy);
    if (!regs) continue;
    const auto [s, d] = *regs;
    const MiSize u = *copy.size;
    std::vector<std::size_t> updates;
    std::optional<std::size_t> back;
    for (std::size_t j = i + 1; j < list.size(); ++j) {
      const MiInstr& mi = list[j];
      if (is_deleted_entry(mi)) continue;
      if (mi.label || ends_scan(mi) || mi.volatile_access) break;
      if (register_copy(mi) == std::pair{d, s} && mi.size == u) {
        back = j;
        break;
      }
      if (!is_update(mi, s, d, u) || updates.size() == kMaxUpdates) break;
      updates.push_back(j);
    }
    if (!back) continue;
    const std::size_t j = *back;
    const bool dead = dead_after(j, d);
    if (updates.empty()) {
      // The copy back moves what Ds already holds and sets the flags the
      // first copy set.
      delete_instruction(list, deleted, j);
      if (dead && condition_codes_dead_after(list, j + 1, 1)) delete_instruction(list, deleted, i);
      changed(j);
      i = j;
      continue;
    }
    if (!dead) continue;
    // The copy back's flags: those of the last update when it set N and Z
    // from its result at the copy's size and cleared V and C.
    const MiInstr& last = list[updates.back()];
    const CcrEffects f = ccr_effects(last.kind, last.dst);
    const bool same_flags = last.size == u && f.n == 1 && f.z == 1 && f.v == 2 && f.c == 2;
    if (!same_flags && !condition_codes_dead_after(list, j + 1, 1)) continue;
    std::vector<std::string> texts;
    for (std::size_t p : updates) {
      const auto t = renamed(machine::instr_to_string(list[p]), d, s);
      if (!t) break;
      texts.push_back(*t);
    }
    if (texts.size() != updates.size()) continue;
    delete_instruction(list, deleted, i);
    bool opaque = false;
    for (std::size_t k = 0; k < updates.size(); ++k) {
      auto parsed = machine::parse_instruction(texts[k]);
      if (parsed && machine::instr_to_string(*parsed) == texts[k]) {
        rewrite_entry(list, updates[k]) = std::move(*parsed);
      } else {
        rewrite_entry(list, updates[k]) = machine::mi_raw(texts[k]);
        opaque = true;
      }
    }
    delete_instruction(list, deleted, j);
    // A text line reads and writes everything: the masks before it grow.
    if (opaque) {
      forget();
      reach.reset();
    } else {
      changed(j);
    }
    i = j;
  }
}

}  // namespace cc_core::mi_peephole
