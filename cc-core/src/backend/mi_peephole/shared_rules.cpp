// The condition-code scan and the rules that both peephole paths run.
#include "backend/mi_peephole/mi_peephole.hpp"

#include <algorithm>

#include "backend/machine/mi_parse.hpp"

namespace cc_core::mi_peephole {

using K = InstrKind;
namespace ea = m680x0::ea;
using m680x0::CondCode;

namespace {

bool reads_x(K k) { return k == K::Addx || k == K::Subx || k == K::Negx || k == K::Roxl || k == K::Roxr; }

bool flag_transparent(const MiInstr& mi) {
  switch (mi.kind) {
    case K::Movea: case K::Movem: case K::Movep: case K::Lea: case K::Pea: case K::Exg: case K::Link: case K::Unlk:
      return true;
    case K::Move: return mi.dst && std::holds_alternative<ea::AddrReg>(*mi.dst);
    default: return false;
  }
}

bool is_raw_call(const MiInstr& mi) {
  if (!is_raw_line(mi)) return false;
  std::string_view t = *mi.raw;
  while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
  return t.starts_with("jsr") || t.starts_with("bsr");
}

// The next position at or after `i` that is not a deleted entry.
std::size_t shared_rules_next_live(std::span<const MiInstr> list, std::size_t i) {
  while (i < list.size() && is_deleted_entry(list[i])) ++i;
  return i;
}

std::optional<std::size_t> shared_rules_next_live_entry(std::span<const MiInstr> list, std::size_t i) {
  i = shared_rules_next_live(list, i);
  if (i >= list.size()) return std::nullopt;
  return i;
}

bool reads_only_zero(CondCode c) { return c == CondCode::Ne || c == CondCode::Eq; }
bool reads_only_n_or_z(CondCode c) {
  return c == CondCode::Ne || c == CondCode::Eq || c == CondCode::Pl || c == CondCode::Mi;
}

std::int64_t signed_immediate(std::uint32_t v, MiSize size) {
  switch (size) {
    case MiSize::Byte: return static_cast<std::int8_t>(v & 0xff);
    case MiSize::Word: return static_cast<std::int16_t>(v & 0xffff);
    case MiSize::Long: return static_cast<std::int32_t>(v);
  }
  return 0;
}

// Whether the straight path from `pos` (deleted entries and unlabelled
// instructions that leave the flags alone passed) reaches a block of inline
// assembly whose first instruction sets N, Z, V and C without reading any
// flag: the flags left before it are then dead. Comment and blank lines are
// passed; a label, a line the parser does not read back exactly, or any
// instruction that reads or keeps a flag gives false.
bool inline_block_sets_flags_first(std::span<const MiInstr> list, std::size_t pos) {
  std::size_t at = shared_rules_next_live(list, pos);
  while (at < list.size() && !list[at].label && !list[at].raw && flag_transparent(list[at])) at = shared_rules_next_live(list, at + 1);
  if (at >= list.size() || !is_raw_line(list[at])) return false;
  std::string_view text = *list[at].raw;
  if (!trimmed(text).starts_with("; >>>kz-inline-asm")) return false;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = trimmed(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    if (line.empty() || line.starts_with(';')) continue;
    // The instruction parser names the stack pointer a7.
    std::string text_a7;
    for (std::size_t k = 0; k < line.size(); ++k) {
      const auto name_char = [&](std::size_t at) {
        const char c = line[at];
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.';
      };
      if (line.compare(k, 2, "sp") == 0 && (k == 0 || !name_char(k - 1)) && (k + 2 >= line.size() || !name_char(k + 2))) {
        text_a7 += "a7";
        ++k;
      } else {
        text_a7 += line[k];
      }
    }
    const std::optional<MiInstr> mi = machine::parse_instruction(text_a7);
    if (!mi || mi->label || mi->raw || trimmed(machine::instr_to_string(*mi)) != text_a7) return false;
    switch (mi->kind) {
      case K::Bra: case K::Bsr: case K::Bcc: case K::Dbcc: case K::Scc: case K::Jmp: case K::Jsr: case K::Rts:
      case K::Rtr: case K::Rte: case K::Rtd: case K::Trap: case K::Trapv: case K::Chk: case K::Illegal: case K::Nop:
        return false;
      default: break;
    }
    const auto status = [](const std::optional<Operand>& o) {
      return o && (std::holds_alternative<ea::Sr>(*o) || std::holds_alternative<ea::Ccr>(*o));
    };
    if (status(mi->src) || status(mi->dst) || reads_x(mi->kind)) return false;
    return defines_nzvc(*mi) && !(register_effects(*mi).read & m680x0::kRegCcr);
  }
  return false;
}

// A fresh instruction keeping the entry's label: a label that disappeared
// with a rewrite would leave its branches without a target.
MiInstr rewritten(const MiInstr& old, K kind, std::optional<MiSize> size, std::optional<Operand> src,
                  std::optional<Operand> dst) {
  MiInstr mi = machine::mi_op(kind, size, std::move(src), std::move(dst));
  mi.label = old.label;
  return mi;
}

}  // namespace

bool function_reads_x(std::span<const MiInstr> list) {
  return std::any_of(list.begin(), list.end(), [](const MiInstr& mi) {
    return reads_x(mi.kind) || mi.kind == K::Abcd || mi.kind == K::Sbcd || mi.kind == K::Nbcd || mi.kind == K::Illegal;
  });
}

bool condition_codes_dead_after(std::span<const MiInstr> list, std::size_t start, int mode) {
  // Paths are walked one after another; together they may follow at most
  // four branches and visit each position once per bit-test state.
  struct Path {
    std::size_t pos;
    bool bit_test_seen;
  };
  constexpr int kMaxBranches = 4;
  int branches = 0;
  std::vector<Path> work{{start, false}};
  // The positions visited, each with its bit-test state: a walk usually
  // ends after a few entries, so a set of them costs less than a map of the
  // whole list.
  boost::unordered_flat_set<std::size_t> seen;
  while (!work.empty()) {
    Path p = work.back();
    work.pop_back();
    for (;;) {
      p.pos = shared_rules_next_live(list, p.pos);
      if (p.pos >= list.size()) break;
      if (!seen.insert(p.pos * 2 + (p.bit_test_seen ? 1 : 0)).second) break;
      const MiInstr& mi = list[p.pos];
      const auto bt = branch_target(mi);
      if (!bt) {
        if (is_label_only(mi)) {
          ++p.pos;
          continue;
        }
        const K k = mi.kind;
        if (k == K::Rts || k == K::Rtr || k == K::Rte || k == K::Rtd || k == K::Bsr || k == K::Jsr || is_raw_call(mi))
          break;
        if (reads_x(k)) return false;
        // In mode 0 a set-on-condition that reads only N or Z is no reader.
        if (k == K::Scc && mode == 0 && mi.cond && reads_only_n_or_z(*mi.cond)) {
          ++p.pos;
          continue;
        }
        if (k == K::Bcc || k == K::Dbcc || k == K::Jmp || k == K::Bra || k == K::Scc) return false;
        if (defines_nzvc(mi)) break;
        if (k == K::Btst || k == K::Bset || k == K::Bclr || k == K::Bchg) {
          p.bit_test_seen = true;
          ++p.pos;
          continue;
        }
        if (k > K::Unlk) return false;
        if (flag_transparent(mi)) {
          ++p.pos;
          continue;
        }
        return false;
      }
      if (bt->cls == kClassJmp || bt->cls == kClassDbcc) return false;
      if (branches >= kMaxBranches) return false;
      const auto target = label_index(list, bt->text);
      if (!target) return false;
      ++branches;
      if (bt->cls == kClassBra) {
        p.pos = *target;
        continue;
      }
      const auto c = static_cast<CondCode>(bt->cls);
      const bool passes = (reads_only_zero(c) && p.bit_test_seen) || (mode == 0 && reads_only_n_or_z(c));
      if (!passes) return false;
      work.push_back({*target, p.bit_test_seen});
      ++p.pos;
    }
  }
  return true;
}

void canonicalize_instructions(RuleList& list, DeletedMap& deleted) {
  std::optional<bool> reads_x_anywhere;
  for (std::size_t i = 0; i < list.size(); ++i) {
    MiInstr& mi = list[i];
    if (mi.raw || mi.data) continue;
    const auto* src_d = mi.src ? std::get_if<ea::DataReg>(&*mi.src) : nullptr;
    const auto* dst_d = mi.dst ? std::get_if<ea::DataReg>(&*mi.dst) : nullptr;
    const auto* src_a = mi.src ? std::get_if<ea::AddrReg>(&*mi.src) : nullptr;
    const auto* dst_a = mi.dst ? std::get_if<ea::AddrReg>(&*mi.dst) : nullptr;
    // 1. Self-moves. A word move into an address register sign-extends,
    // and a move into a data register sets N and Z for the next reader.
    if ((mi.kind == K::Move || mi.kind == K::Movea) && !mi.label) {
      if (src_a && dst_a && src_a->reg == dst_a->reg && mi.size == MiSize::Long) {
        delete_instruction(list, deleted, i);
        continue;
      }
      if (mi.kind == K::Move && src_d && dst_d && src_d->reg == dst_d->reg && !mi.volatile_access &&
          (condition_codes_dead_after(list, i + 1, 1) || inline_block_sets_flags_first(list, i + 1))) {
        delete_instruction(list, deleted, i);
        continue;
      }
    }
    // 2. A long immediate that fits a byte.
    if (mi.kind == K::Move && mi.size == MiSize::Long && dst_d && mi.src) {
      if (const auto* imm = std::get_if<ea::Immediate>(&*mi.src)) {
        const auto k = static_cast<std::int32_t>(imm->value);
        if (k >= -128 && k <= 127) {
          rewrite_entry(list, i) = rewritten(mi, K::Moveq, std::nullopt, *mi.src, *mi.dst);
          continue;
        }
      }
    }
    // 3. Small steps of an address register.
    if (mi.kind == K::Lea && dst_a && mi.src) {
      if (const auto* d = std::get_if<ea::AddrDisp>(&*mi.src); d && d->an == dst_a->reg) {
        const std::uint8_t an = d->an;
        const int disp = d->disp;
        if (an != 7 && (disp == -1 || disp == -2 || disp == -4)) {
          // Left for the rule that turns the pair into a pre-decrement
          // access when the next instruction goes through (An).
          if (auto n = shared_rules_next_live_entry(list, i + 1)) {
            const MiInstr& next = list[*n];
            const Operand ind = ea::AddrInd{an};
            if ((next.src && *next.src == ind) || (next.dst && *next.dst == ind)) continue;
          }
        }
        if (disp >= 1 && disp <= 8) {
          rewrite_entry(list, i) = rewritten(mi, K::Addq, MiSize::Long, ea::Immediate{static_cast<std::uint32_t>(disp)}, *mi.dst);
          continue;
        }
        if (disp >= -8 && disp <= -1) {
          rewrite_entry(list, i) = rewritten(mi, K::Subq, MiSize::Long, ea::Immediate{static_cast<std::uint32_t>(-disp)}, *mi.dst);
          continue;
        }
      }
    }
    // 4. Add and subtract of small immediates.
    if ((mi.kind == K::Add || mi.kind == K::Sub) && mi.size && mi.src && mi.dst) {
      if (const auto* imm = std::get_if<ea::Immediate>(&*mi.src)) {
        const std::int64_t k = signed_immediate(imm->value, *mi.size);
        const bool add = mi.kind == K::Add;
        if (k >= 1 && k <= 8) {
          rewrite_entry(list, i) = rewritten(mi, add ? K::Addq : K::Subq, mi.size, ea::Immediate{static_cast<std::uint32_t>(k)}, *mi.dst);
          continue;
        }
        if (k >= -8 && k <= -1) {
          // The opposite quick form leaves other carry, extend and overflow
          // bits: only when nothing reads them.
          if (!reads_x_anywhere) reads_x_anywhere = function_reads_x(list);
          if (!*reads_x_anywhere && condition_codes_dead_after(list, i + 1, 0)) {
            rewrite_entry(list, i) = rewritten(mi, add ? K::Subq : K::Addq, mi.size, ea::Immediate{static_cast<std::uint32_t>(-k)},
                           *mi.dst);
            continue;
          }
        }
      }
    }
    // 5. An address compare with a word constant.
    if (mi.kind == K::Cmpa && mi.size == MiSize::Long && mi.src) {
      if (const auto* imm = std::get_if<ea::Immediate>(&*mi.src)) {
        const auto k = static_cast<std::int32_t>(imm->value);
        if (k >= -32768 && k <= 32767) {
          rewrite_entry(list, i).size = MiSize::Word;
          mi.src = ea::Immediate{static_cast<std::uint32_t>(k)};
          continue;
        }
      }
    }
    // 6. A compare of a data register with zero.
    if (mi.kind == K::Cmpi && dst_d && mi.src && *mi.src == Operand(ea::Immediate{0})) {
      rewrite_entry(list, i) = rewritten(mi, K::Tst, mi.size, std::nullopt, *mi.dst);
      continue;
    }
  }
}

// Every removal is of a bra.
constexpr StartKinds kBranchToNextStarts{{K::Bra}, {}};

void remove_branch_to_next(RuleList& list, DeletedMap& deleted) {
  for (std::size_t i = 0; i < list.size(); ++i) {
    const MiInstr& mi = list[i];
    if (mi.label) continue;
    const auto bt = branch_target(mi);
    if (!bt || bt->cls != kClassBra) continue;
    for (std::size_t j = i + 1; j < list.size(); ++j) {
      const MiInstr& next = list[j];
      if (is_deleted_entry(next)) continue;
      if (!is_label_only(next) || next.raw || next.data) break;
      if (machine::fmt_symbol(*next.label) == bt->text) {
        delete_instruction(list, deleted, i);
        break;
      }
    }
  }
}

}  // namespace cc_core::mi_peephole
