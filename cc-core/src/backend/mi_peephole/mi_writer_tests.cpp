// Tests of a data register before a conditional branch that the instruction
// computing the register already made: the writer is first sunk down to the
// test past a few unrelated instructions, then the test goes when the
// writer's flags answer the branch the same way.
#include "backend/mi_liveness/mi_liveness.hpp"
#include "backend/mi_peephole/phase2.hpp"

namespace cc_core::mi_peephole {

using K = InstrKind;
namespace ea = m680x0::ea;
using m680x0::CondCode;

namespace {

struct Test {
  std::uint8_t dn;
  MiSize size;
};

std::optional<Test> register_test(const MiInstr& mi) {
  if (mi.kind != K::Tst || !mi.size) return std::nullopt;
  std::optional<std::uint8_t> n;
  if (mi.dst && !mi.src) n = data_register_of(mi.dst);
  else if (mi.src && !mi.dst) n = data_register_of(mi.src);
  if (!n || *n >= 8) return std::nullopt;
  return Test{*n, *mi.size};
}

// The next live entry after `i`; a label or data entry ends the search.
std::optional<std::size_t> mi_writer_tests_next_instruction(std::span<const MiInstr> list, std::size_t i) {
  for (++i; i < list.size(); ++i) {
    const MiInstr& mi = list[i];
    if (is_blank_entry(mi)) continue;
    if (mi.label || mi.data) return std::nullopt;
    return i;
  }
  return std::nullopt;
}

bool sinking_writer_kind(K k) {
  switch (k) {
    case K::Move: case K::Add: case K::Addi: case K::Addq: case K::Sub: case K::Subi: case K::Subq: case K::And:
    case K::Andi: case K::Or: case K::Ori: case K::Eor: case K::Eori: case K::Not: case K::Neg: case K::Clr:
    case K::Lsl: case K::Lsr: case K::Asl: case K::Asr: case K::Rol: case K::Ror:
      return true;
    default: return false;
  }
}

bool arithmetic_writer_kind(K k) {
  switch (k) {
    case K::Add: case K::Addi: case K::Addq: case K::Sub: case K::Subi: case K::Subq: case K::Neg: case K::Lsl:
    case K::Lsr: case K::Asl: case K::Asr: case K::Rol: case K::Ror:
      return true;
    default: return false;
  }
}

// An operand an unrelated instruction may have while the writer of Dn moves
// past it.
bool neutral_operand(const std::optional<Operand>& o, std::uint8_t dn) {
  if (!o) return true;
  if (const auto* d = std::get_if<ea::DataReg>(&*o)) return d->reg != dn;
  return std::holds_alternative<ea::AddrReg>(*o) || std::holds_alternative<ea::AddrInd>(*o) ||
         std::holds_alternative<ea::AddrPostInc>(*o) || std::holds_alternative<ea::AddrPreDec>(*o) ||
         std::holds_alternative<ea::AddrDisp>(*o) || std::holds_alternative<ea::AbsShort>(*o) ||
         std::holds_alternative<ea::AbsLong>(*o) || std::holds_alternative<ea::Sym>(*o) ||
         std::holds_alternative<ea::Immediate>(*o);
}

bool may_pass(const MiInstr& mi, std::uint8_t dn) {
  switch (mi.kind) {
    case K::Addx: case K::Subx: case K::Negx: case K::Roxl: case K::Roxr: case K::Abcd: case K::Sbcd: case K::Nbcd:
    case K::Illegal: case K::Bsr: case K::Jsr: case K::Movem:
      return false;
    default: break;
  }
  if (branch_target(mi) || mi.target) return false;
  if (register_effects(mi).read & m680x0::kRegCcr) return false;
  return neutral_operand(mi.src, dn) && neutral_operand(mi.dst, dn);
}

bool sinkable_condition(CondCode c) {
  return c == CondCode::Ne || c == CondCode::Eq || c == CondCode::Pl || c == CondCode::Mi || c == CondCode::Ge ||
         c == CondCode::Lt;
}

// Step 1: the writer of Dn moves down to the test, so that step 2 sees it.
void sink_writers(RuleList& list) {
  for (std::size_t t = 0; t < list.size(); ++t) {
    const auto test = register_test(list[t]);
    if (!test || list[t].label) continue;
    const auto b = mi_writer_tests_next_instruction(list, t);
    if (!b || list[*b].kind != K::Bcc || !list[*b].cond || !sinkable_condition(*list[*b].cond)) continue;
    if (extension_already_done(list, t, test->dn, test->size)) continue;
    std::optional<std::size_t> writer;
    bool passed_x_writer = false;
    int counted = 0;
    for (std::size_t i = t; i-- > 0 && counted < 8;) {
      const MiInstr& x = list[i];
      if (is_blank_entry(x)) continue;
      ++counted;
      if (x.label || x.data || x.raw || is_label_only(x)) break;
      if (x.dst && data_register_of(x.dst) == test->dn) {
        if (x.kind == K::Moveq || (x.size == test->size && sinking_writer_kind(x.kind))) writer = i;
        break;
      }
      if (!may_pass(x, test->dn)) break;
      if (ccr_effects(x.kind, x.dst).x != 0) passed_x_writer = true;
    }
    if (!writer) continue;
    const MiInstr& w = list[*writer];
    if (w.volatile_access || (w.src && !std::holds_alternative<ea::Immediate>(*w.src))) continue;
    const CondCode c = *list[*b].cond;
    if ((c == CondCode::Ge || c == CondCode::Lt) && !(w.kind == K::Subq && w.size == test->size)) continue;
    // Moving a writer of X below another writer of X would change what a
    // later reader of X sees.
    if (passed_x_writer && ccr_effects(w.kind, w.dst).x != 0) continue;
    std::size_t before = t;
    while (before-- > 0 && is_blank_entry(list[before])) {
    }
    if (before == *writer) continue;
    MiInstr moved = std::move(list[*writer]);
    for (std::size_t i = *writer; i + 1 < t; ++i) list[i] = std::move(list[i + 1]);
    list[t - 1] = std::move(moved);
    for (std::size_t i = *writer; i < t; ++i) note_rewritten(list, i);
  }
}

// Step 2: a test whose writer already set the flags goes.
void remove_tests(RuleList& list) {
  DeletedMap deleted(list.size(), 0);
  const LabelTable labels = label_positions(list);
  for (std::size_t t = 0; t < list.size(); ++t) {
    const auto test = register_test(list[t]);
    if (!test || list[t].label) continue;
    const auto w = extension_already_done(list, t, test->dn, test->size);
    if (!w) continue;
    const MiInstr& writer = list[*w];
    const bool same_as_test = writer.size != test->size || !arithmetic_writer_kind(writer.kind);
    if (same_as_test) {
      delete_instruction(list, deleted, t);
      continue;
    }
    // An arithmetic writer leaves V and C of its own: only a branch on N or
    // Z may read them, and nothing after the branch.
    const auto b = mi_writer_tests_next_instruction(list, t);
    if (!b) continue;
    MiInstr& user = list[*b];
    if ((user.kind != K::Bcc && user.kind != K::Scc) || !user.cond) continue;
    std::optional<CondCode> becomes;
    switch (*user.cond) {
      case CondCode::Ne: case CondCode::Eq: case CondCode::Pl: case CondCode::Mi: break;
      case CondCode::Ge:
      case CondCode::Lt:
        if (writer.kind != K::Subq || user.kind != K::Bcc) continue;
        becomes = *user.cond == CondCode::Ge ? CondCode::Pl : CondCode::Mi;
        break;
      default: continue;
    }
    if (!condition_codes_dead_after(list, *b + 1, 0)) continue;
    if (user.kind == K::Bcc) {
      if (!user.target) continue;
      if (const auto at = labels.find(machine::fmt_symbol(*user.target)); at != labels.end())
        if (!condition_codes_dead_after(list, at->second, 0)) continue;
    }
    if (becomes) rewrite_entry(list, *b).cond = *becomes;
    delete_instruction(list, deleted, t);
  }
  insert_pending(list, deleted, {});
}

}  // namespace

// Both start from a tst of a data register.
constexpr StartKinds kWriterTestStarts{{K::Tst}, {}};

void tests_made_by_writers(RuleList& list) {
  sink_writers(list);
  remove_tests(list);
}

}  // namespace cc_core::mi_peephole
