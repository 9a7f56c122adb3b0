// Loops that count a data register down to zero close with dbf, which
// decrements the low word and branches unless it became -1. The first rule
// starts from the zero test at the top of a loop whose counter is loaded by
// a constant of at most 0xFFFF on the path that falls into the loop head;
// the second starts from the closing bra or bne, takes top- and
// bottom-tested loops with pointer steps after the decrement, and reads the
// counter's known width. In both nothing else may enter the loop.
#include "backend/mi_peephole/mi_peephole.hpp"

#include <algorithm>

#include "backend/machine/mi_parse.hpp"
#include "backend/mi_knownwidth/mi_knownwidth.hpp"
#include "backend/mi_liveness/mi_liveness.hpp"

namespace cc_core::mi_peephole {

using K = InstrKind;
namespace ea = m680x0::ea;
using m680x0::CondCode;

namespace {

std::optional<std::size_t> counted_loops_next_live(std::span<const MiInstr> list, std::size_t pos) {
  for (; pos < list.size(); ++pos)
    if (!is_deleted_entry(list[pos])) return pos;
  return std::nullopt;
}

std::optional<std::size_t> previous_live(std::span<const MiInstr> list, std::size_t pos) {
  while (pos-- > 0)
    if (!is_deleted_entry(list[pos])) return pos;
  return std::nullopt;
}

std::string label_text(const MiInstr& mi) { return machine::fmt_symbol(*mi.label); }

bool is_data_reg(const std::optional<Operand>& op, std::uint8_t n) { return op && *op == Operand(ea::DataReg{n}); }

std::optional<std::uint32_t> immediate(const std::optional<Operand>& op) {
  if (!op) return std::nullopt;
  if (const auto* imm = std::get_if<ea::Immediate>(&*op)) return imm->value;
  return std::nullopt;
}

// Subtracts one from Dn at word or long size.
bool is_decrement(const MiInstr& mi, std::uint8_t n) {
  if (mi.raw || !mi.size || *mi.size == MiSize::Byte || !is_data_reg(mi.dst, n)) return false;
  const auto v = immediate(mi.src);
  if (!v) return false;
  switch (mi.kind) {
    case K::Subq: case K::Sub: case K::Subi: return *v == 1;
    case K::Add: case K::Addi:
      return *v == 0xFFFFFFFFu || (*mi.size == MiSize::Word && (*v & 0xFFFFu) == 0xFFFFu);
    default: return false;
  }
}

bool counted_loops_is_call(const MiInstr& mi) {
  if (mi.kind == K::Bsr || mi.kind == K::Jsr) return true;
  return mi.raw && (mi.raw->find("jsr") != std::string::npos || mi.raw->find("bsr") != std::string::npos);
}

// The constant an entry loads into Dn with its upper word clear, when the
// loop tests `test_size` of it.
std::optional<std::uint32_t> loaded_constant(const MiInstr& mi, std::uint8_t n, MiSize test_size) {
  if (mi.raw || !is_data_reg(mi.dst, n)) return std::nullopt;
  const auto v = immediate(mi.src);
  if (!v) return std::nullopt;
  std::uint32_t k = *v;
  if (mi.kind == K::Move && mi.size == MiSize::Word) {
    // The upper word stays what it was: only a word test ignores it.
    if (test_size != MiSize::Word) return std::nullopt;
    k &= 0xFFFFu;
  } else if (!(mi.kind == K::Moveq || (mi.kind == K::Move && mi.size == MiSize::Long))) {
    return std::nullopt;
  }
  if (k > 0xFFFFu) return std::nullopt;
  return k;
}

struct Loop {
  std::size_t head;   // the label-only entry L1
  std::size_t test;   // I0
  std::size_t exit_branch;
  std::optional<std::size_t> bra_exit;  // form B's bra or jmp to the exit
  std::size_t body;   // the entry carrying L2
  std::size_t dec;    // D
  std::size_t back;   // C
  std::string exit;
  std::uint8_t n;
  MiSize size;
};

std::optional<Loop> match_loop(std::span<const MiInstr> list, std::size_t i0) {
  const auto zt = zero_tested_register(list[i0]);
  if (!zt || zt->first > 7 || zt->second == MiSize::Byte || list[i0].label || list[i0].volatile_access)
    return std::nullopt;
  Loop lp{};
  lp.test = i0;
  lp.n = zt->first;
  lp.size = zt->second;
  // The loop head: a label-only entry right before the test (an instruction
  // at the head would run on every round and dbf would skip it).
  const auto h = previous_live(list, i0);
  if (!h || !is_label_only(list[*h]) || list[*h].raw || list[*h].data) return std::nullopt;
  lp.head = *h;
  const auto i1 = counted_loops_next_live(list, i0 + 1);
  if (!i1 || list[*i1].kind != K::Bcc || list[*i1].label || !list[*i1].cond) return std::nullopt;
  const auto t1 = branch_target(list[*i1]);
  if (!t1) return std::nullopt;
  lp.exit_branch = *i1;
  std::optional<std::size_t> body;
  if (*list[*i1].cond == CondCode::Eq) {
    lp.exit = t1->text;
    body = counted_loops_next_live(list, *i1 + 1);
    if (!body || !list[*body].label) return std::nullopt;
  } else if (*list[*i1].cond == CondCode::Ne) {
    const auto i2 = counted_loops_next_live(list, *i1 + 1);
    if (!i2 || (list[*i2].kind != K::Bra && list[*i2].kind != K::Jmp) || list[*i2].label) return std::nullopt;
    const auto t2 = branch_target(list[*i2]);
    if (!t2) return std::nullopt;
    lp.bra_exit = *i2;
    lp.exit = t2->text;
    body = counted_loops_next_live(list, *i2 + 1);
    if (!body || !list[*body].label || label_text(list[*body]) != t1->text) return std::nullopt;
  } else {
    return std::nullopt;
  }
  if (list[*body].raw || list[*body].data) return std::nullopt;
  lp.body = *body;
  const std::string head_text = label_text(list[lp.head]);
  std::optional<std::size_t> dec;
  bool flags_set = false;
  for (std::size_t p = lp.body; p < list.size(); ++p) {
    const MiInstr& mi = list[p];
    if (is_deleted_entry(mi)) continue;
    if (is_label_only(mi) && !mi.raw && !mi.data) continue;
    if (mi.kind == K::Bra || mi.kind == K::Jmp || mi.kind == K::Bcc || mi.kind == K::Dbcc) {
      const auto bt = branch_target(mi);
      if (!dec || !bt || (mi.kind != K::Bra && mi.kind != K::Jmp) || bt->text != head_text) return std::nullopt;
      lp.dec = *dec;
      lp.back = p;
      return lp;
    }
    switch (mi.kind) {
      case K::Rts: case K::Rtr: case K::Rte: case K::Rtd: case K::Trap: case K::Illegal: return std::nullopt;
      default: break;
    }
    if (mi.data || (mi.target && !counted_loops_is_call(mi))) return std::nullopt;
    if (!dec && is_decrement(mi, lp.n)) {
      dec = p;
      continue;
    }
    if (touches_data_register(mi, lp.n) || (lp.n <= 1 && counted_loops_is_call(mi))) return std::nullopt;
    // The body no longer starts after the top test, and the decrement's
    // flags and extend bit are gone once dbf counts: a reader of the
    // condition codes needs a setter of all of them before it in the body.
    if ((register_effects(mi).read & m680x0::kRegCcr) && (dec || !flags_set)) return std::nullopt;
    const CcrEffects e = ccr_effects(mi.kind, mi.dst);
    if (!mi.raw && e.x && e.n && e.z && e.v && e.c) flags_set = true;
  }
  return std::nullopt;
}

std::vector<MiInstr> naming_entries(std::span<const MiInstr> list) {
  std::vector<MiInstr> out;
  for (const MiInstr& mi : list)
    if (!is_deleted_entry(mi) && (mi.raw || mi.data || mi.aux)) {
      MiInstr alone = mi;
      alone.target.reset();
      out.push_back(std::move(alone));
    }
  return out;
}

// The whole-list facts the checks of each loop share.
struct Facts {
  Facts(const RuleList& list, RegSet live_out)
      : naming(naming_entries(list)),
        labels(label_positions(list)),
        named(naming),
        live_in(mi_liveness::liveness_at_exit(list, live_out, list.liveness())) {
    for (std::size_t p = 0; p < list.size(); ++p)
      if (list[p].target && !is_deleted_entry(list[p])) branches[machine::fmt_symbol(*list[p].target)].push_back(p);
  }
  Facts(const Facts&) = delete;
  Facts& operator=(const Facts&) = delete;
  // Copies of the raw lines, data items and attached records, without
  // branch targets; `named` refers to their texts.
  std::vector<MiInstr> naming;
  LabelTable labels;
  // Label texts named by raw lines, data items or attached records.
  LabelReferences named;
  std::vector<RegSet> live_in;
  // Positions of live entries that branch to each label text.
  boost::unordered_flat_map<std::string, std::vector<std::size_t>> branches;
};

// Nothing enters the loop but the fall-in to its head and its own branch
// back: no other branch to the head, no branch from outside to a label
// inside, no label inside named by data.
bool entered_only_at_head(std::span<const MiInstr> list, const Loop& lp, const Facts& f) {
  for (std::size_t p = lp.head; p <= lp.back; ++p) {
    if (!list[p].label || is_deleted_entry(list[p])) continue;
    const std::string text = label_text(list[p]);
    if (f.named.referenced(text)) return false;
    const auto it = f.branches.find(text);
    if (it == f.branches.end()) continue;
    for (std::size_t b : it->second)
      if (b != lp.back && (p == lp.head || b < lp.head || b > lp.back)) return false;
  }
  return true;
}


// A step of an address register other than the stack pointer by a
// constant, or a lea from another base: it may move over the decrement.
bool is_pointer_step(const MiInstr& mi) {
  if (mi.label || mi.raw || !mi.dst || !mi.src) return false;
  const auto* an = std::get_if<ea::AddrReg>(&*mi.dst);
  if (!an || an->reg > 6) return false;
  switch (mi.kind) {
    case K::Adda: case K::Addq: case K::Suba: case K::Subq: return std::holds_alternative<ea::Immediate>(*mi.src);
    case K::Lea:
      if (const auto* ind = std::get_if<ea::AddrInd>(&*mi.src)) return ind->reg <= 6;
      if (const auto* d = std::get_if<ea::AddrDisp>(&*mi.src)) return d->an <= 6;
      return false;
    default: return false;
  }
}

MiSize wider(MiSize a, MiSize b) { return static_cast<int>(a) >= static_cast<int>(b) ? a : b; }

// A loop closed by bra back to its zero test, or by bne back to its body
// after a zero test in front of it.
struct ClosedLoop {
  std::size_t back;                 // B
  std::size_t dec;                  // D
  std::optional<std::size_t> again;  // Z, the zero test before a bne
  std::vector<std::size_t> steps;   // pointer steps after D, in list order
  std::size_t head;                 // the position of B's target
  std::size_t test;                 // T
  std::size_t exit_branch;          // E
  std::size_t body;                 // the first body entry
  std::string body_label;           // empty: the body gets a new label
  std::string exit;
  std::uint8_t n;
  MiSize size;                      // the widest size the loop tests at
  bool bne;
};

std::optional<ClosedLoop> match_closed_loop(std::span<const MiInstr> list, std::size_t b, const LabelMap& labels) {
  const MiInstr& bm = list[b];
  const bool bne = bm.kind == K::Bcc && bm.cond == CondCode::Ne;
  if (!bne && bm.kind != K::Bra && bm.kind != K::Jmp) return std::nullopt;
  const auto bt = branch_target(bm);
  if (!bt || bm.raw) return std::nullopt;
  ClosedLoop lp{};
  lp.back = b;
  lp.bne = bne;
  // Back from B: at most one zero test and pointer steps, then the
  // decrement.
  std::optional<std::size_t> dec;
  std::vector<std::size_t> steps;
  for (std::size_t p = b; p-- > 0 && !dec;) {
    const MiInstr& mi = list[p];
    if (is_deleted_entry(mi)) continue;
    if (is_pointer_step(mi)) {
      steps.insert(steps.begin(), p);
      continue;
    }
    if (const auto zt = zero_tested_register(mi); zt && !lp.again && !mi.label && !mi.volatile_access) {
      lp.again = p;
      continue;
    }
    const auto wd = written_data_register(mi);
    if (!wd || *wd > 7 || !is_decrement(mi, *wd)) return std::nullopt;
    dec = p;
    lp.n = *wd;
  }
  if (!dec) return std::nullopt;
  lp.dec = *dec;
  lp.steps = std::move(steps);
  if (lp.again && zero_tested_register(list[*lp.again])->first != lp.n) return std::nullopt;
  // A label on the decrement or on B would name a moved step.
  if (!lp.steps.empty() && (list[lp.dec].label || bm.label)) return std::nullopt;
  const auto at = labels.find(bt->text);
  if (at == labels.end() || at->second >= lp.dec) return std::nullopt;
  lp.head = at->second;
  const auto is_zero_test = [&](std::size_t p) {
    const auto zt = zero_tested_register(list[p]);
    return zt && zt->first == lp.n && !list[p].volatile_access;
  };
  if (!bne) {
    std::optional<std::size_t> t;
    if (is_zero_test(lp.head)) t = lp.head;
    else if (is_label_only(list[lp.head]) && !list[lp.head].raw && !list[lp.head].data)
      if (const auto q = counted_loops_next_live(list, lp.head + 1); q && is_zero_test(*q)) t = q;
    if (!t) return std::nullopt;
    lp.test = *t;
    const auto e = counted_loops_next_live(list, lp.test + 1);
    if (!e) return std::nullopt;
    lp.exit_branch = *e;
    const auto first = counted_loops_next_live(list, lp.exit_branch + 1);
    if (!first || *first >= lp.dec) return std::nullopt;
    lp.body = *first;
    if (list[lp.body].label) lp.body_label = label_text(list[lp.body]);
  } else {
    const auto e = previous_live(list, lp.head);
    if (!e) return std::nullopt;
    lp.exit_branch = *e;
    const auto t = previous_live(list, lp.exit_branch);
    if (!t || !is_zero_test(*t)) return std::nullopt;
    lp.test = *t;
    lp.body = lp.head;
    lp.body_label = bt->text;
  }
  const MiInstr& em = list[lp.exit_branch];
  if (em.kind != K::Bcc || em.cond != CondCode::Eq || em.label || em.raw) return std::nullopt;
  const auto et = branch_target(em);
  if (!et) return std::nullopt;
  lp.exit = et->text;
  const MiInstr& first = list[lp.body];
  if (first.raw || first.data || (!first.label && is_deleted_entry(first))) return std::nullopt;
  // The width the loop counts in: the top test, and for a bne the flags it
  // reads.
  lp.size = zero_tested_register(list[lp.test])->second;
  if (bne) lp.size = wider(lp.size, lp.again ? zero_tested_register(list[*lp.again])->second : *list[lp.dec].size);
  return lp;
}

// Labels after the head up to the test that nothing refers to.
bool only_fall_in_between(std::span<const MiInstr> list, std::size_t head, std::size_t test, const Facts& f) {
  for (std::size_t p = head + 1; p <= test; ++p) {
    if (!list[p].label || is_deleted_entry(list[p])) continue;
    const std::string text = label_text(list[p]);
    if (f.named.referenced(text) || f.branches.contains(text)) return false;
  }
  return true;
}

// The flags a body entry reads, as bits X, N, Z, V, C from 1 up: a branch,
// dbcc or scc reads no more than N, Z, V and C, anything else all five.
constexpr std::uint8_t kFlagX = 1, kFlagsNzvc = 2 | 4 | 8 | 16;
std::uint8_t flags_read(const MiInstr& mi) {
  if (!(register_effects(mi).read & m680x0::kRegCcr)) return 0;
  const bool by_condition = !mi.raw && (mi.kind == K::Bcc || mi.kind == K::Dbcc || mi.kind == K::Scc);
  return by_condition ? kFlagsNzvc : kFlagX | kFlagsNzvc;
}
std::uint8_t flags_written(const MiInstr& mi) {
  if (mi.raw) return 0;
  const CcrEffects e = ccr_effects(mi.kind, mi.dst);
  return static_cast<std::uint8_t>((e.x ? kFlagX : 0) | (e.n ? 2 : 0) | (e.z ? 4 : 0) | (e.v ? 8 : 0) | (e.c ? 16 : 0));
}

// The body may neither use the counter nor be entered but at its start and
// from its own branches; it must not read a flag before setting it, since
// dbf enters it with the flags of the round before. A compare sets all but
// X, which then only a reader of X misses.
bool closed_body_allowed(std::span<const MiInstr> list, const ClosedLoop& lp, const Facts& f) {
  const std::size_t lo = std::min(lp.head, lp.test);
  std::uint8_t flags_set = 0;
  for (std::size_t p = lp.body; p < lp.dec; ++p) {
    const MiInstr& mi = list[p];
    if (is_deleted_entry(mi)) continue;
    if (mi.data) return false;
    if (!is_label_only(mi) || mi.raw) {
      switch (mi.kind) {
        case K::Rts: case K::Rtr: case K::Rte: case K::Rtd: case K::Trap: case K::Illegal: return false;
        default: break;
      }
      if (mi.target && !counted_loops_is_call(mi)) {
        const auto bt = branch_target(mi);
        if (!bt || bt->text == lp.body_label) return false;
        const auto at = f.labels.find(bt->text);
        if (at == f.labels.end()) return false;
        const bool inside = at->second >= lp.body && at->second <= lp.dec;
        if (!inside && ((at->second >= lo && at->second <= lp.back) || (f.live_in[at->second] & m680x0::reg_d(lp.n))))
          return false;
      } else if ((mi.kind == K::Jmp || mi.kind == K::Bra || mi.kind == K::Bcc || mi.kind == K::Dbcc) && !mi.target) {
        return false;
      }
      if (touches_data_register(mi, lp.n) || (lp.n <= 1 && counted_loops_is_call(mi))) return false;
      if (flags_read(mi) & ~flags_set) return false;
      flags_set |= flags_written(mi);
    }
  }
  // Labels from the body start to B: branched to only from inside the body,
  // or by B to the body label.
  for (std::size_t p = lp.body; p <= lp.back; ++p) {
    if (!list[p].label || is_deleted_entry(list[p])) continue;
    const std::string text = label_text(list[p]);
    if (f.named.referenced(text)) return false;
    const auto it = f.branches.find(text);
    if (it == f.branches.end()) continue;
    for (std::size_t b : it->second) {
      if (b == lp.back && text == lp.body_label) continue;
      if (p > lp.dec || b < lp.body || b > lp.dec) return false;
    }
  }
  // B alone branches to its target.
  const std::string head = label_text(list[lp.head]);
  if (f.named.referenced(head)) return false;
  const auto it = f.branches.find(head);
  return it != f.branches.end() && it->second.size() == 1 && it->second.front() == lp.back;
}
// The load of a constant k >= 1 into the counter that stands before
// `entry` with only labels between that nobody but B branches to: its
// position and k.
std::optional<std::pair<std::size_t, std::uint32_t>> constant_load_before(std::span<const MiInstr> list,
                                                                           std::size_t entry, const ClosedLoop& lp,
                                                                           const Facts& f) {
  for (std::size_t p = entry; p-- > 0;) {
    const MiInstr& mi = list[p];
    if (is_deleted_entry(mi)) continue;
    if (is_label_only(mi) && !mi.raw && !mi.data) {
      const std::string text = label_text(mi);
      if (f.named.referenced(text)) return std::nullopt;
      if (const auto it = f.branches.find(text); it != f.branches.end())
        for (std::size_t b : it->second)
          if (b != lp.back) return std::nullopt;
      continue;
    }
    if (mi.label) return std::nullopt;
    const auto k = loaded_constant(mi, lp.n, lp.size);
    if (!k || *k == 0) return std::nullopt;
    return std::pair{p, *k};
  }
  return std::nullopt;
}
}  // namespace

// Every loop starts from a zero test (tst or cmpi #0) at its head.
constexpr StartKinds kCountedLoopStarts{{}, {K::Tst, K::Cmpi}};

void count_loops_to_dbf(RuleList& list, DeletedMap& deleted, RegSet live_out) {
  std::optional<Facts> facts;
  for (std::size_t i0 = 0; i0 < list.size(); ++i0) {
    if (is_deleted_entry(list[i0])) continue;
    const auto lp = match_loop(list, i0);
    if (!lp) continue;
    if (!facts) facts.emplace(list, live_out);
    if (!entered_only_at_head(list, *lp, *facts)) continue;
    // The exit stands right after the closing branch: the families after
    // this one read the list before the driver inserts what is queued, and a
    // dbf falling through to anything but the exit would mislead them.
    if (!label_run_after(list, lp->back + 1, lp->exit)) continue;
    const auto ex = facts->labels.find(lp->exit);
    if (ex == facts->labels.end() || (ex->second >= lp->head && ex->second <= lp->back)) continue;
    if (facts->live_in[ex->second] & m680x0::reg_d(lp->n)) continue;
    // The flags at the exit came from the top test; dbf leaves the body's.
    if (!condition_codes_dead_after(list, ex->second, 1)) continue;
    // The counter's first value, on the straight path into the head.
    std::optional<std::size_t> w;
    for (std::size_t p = lp->head; p-- > 0;) {
      const MiInstr& mi = list[p];
      if (is_deleted_entry(mi)) continue;
      if (mi.label || mi.data || mi.target) break;
      if (mi.kind == K::Bra || mi.kind == K::Bcc || mi.kind == K::Dbcc || mi.kind == K::Jmp || mi.kind == K::Rts ||
          mi.kind == K::Rtr || mi.kind == K::Rte || mi.kind == K::Rtd)
        break;
      if (mi.raw || (register_effects(mi).written & m680x0::reg_d(lp->n))) {
        w = p;
        break;
      }
    }
    if (!w) continue;
    const auto k = loaded_constant(list[*w], lp->n, lp->size);
    if (!k) continue;
    const bool constant_form = *k >= 1 && *k <= 128;
    if (!constant_form) {
      // The first round starts at the dbf: nothing may stand between the
      // decrement and it.
      bool clear = true;
      for (std::size_t p = lp->dec + 1; p < lp->back && clear; ++p)
        if (!is_deleted_entry(list[p]) && !(is_label_only(list[p]) && !list[p].raw && !list[p].data)) clear = false;
      if (!clear) continue;
    }
    const MachineSymbol body_label = machine::parse_block_label(label_text(list[lp->body]));
    MiInstr dbf = machine::mi_branch(K::Dbcc, body_label, CondCode::F);
    dbf.dst = Operand(ea::DataReg{lp->n});
    dbf.label = list[lp->back].label;
    const std::optional<MachineSymbol> dec_label = list[lp->dec].label;
    if (constant_form) {
      MiInstr load = machine::mi_op(K::Moveq, std::nullopt, Operand(ea::Immediate{*k - 1}), Operand(ea::DataReg{lp->n}));
      load.label = list[*w].label;
      rewrite_entry(list, *w) = std::move(load);
      delete_instruction(list, deleted, lp->test);
      if (dec_label) rewrite_entry(list, lp->dec) = machine::mi_label(*dec_label);
      else delete_instruction(list, deleted, lp->dec);
    } else {
      const MachineSymbol bottom =
          dec_label ? *dec_label : MachineSymbol::local_raw(label_text(list[lp->head]) + "_bot");
      rewrite_entry(list, lp->test) = machine::mi_branch(K::Bra, bottom);
      rewrite_entry(list, lp->dec) = machine::mi_label(bottom);
    }
    delete_instruction(list, deleted, lp->exit_branch);
    if (lp->bra_exit) delete_instruction(list, deleted, *lp->bra_exit);
    rewrite_entry(list, lp->back) = std::move(dbf);
    // Positions stayed; the labels and branches moved: take the facts anew.
    facts.reset();
    i0 = lp->back;
  }
}

void count_closed_loops_to_dbf(RuleList& list, DeletedMap& deleted, RegSet live_out) {
  // The label map at the first branch, the other facts at the first loop
  // it closes; both before any rewrite, and again after each.
  std::optional<LabelTable> labels;
  std::optional<Facts> facts;
  std::optional<mi_knownwidth::KnownWidths> widths;
  for (std::size_t b = 0; b < list.size(); ++b) {
    const MiInstr& bm = list[b];
    if (is_deleted_entry(bm) || !bm.target || !(bm.kind == K::Bra || bm.kind == K::Jmp || bm.kind == K::Bcc)) continue;
    if (!labels) labels = label_positions(list);
    const auto lp = match_closed_loop(list, b, *labels);
    if (!lp) continue;
    if (!facts) facts.emplace(list, live_out);
    if (!closed_body_allowed(list, *lp, *facts)) continue;
    // The counter fits the low word that dbf counts. A test at the head
    // sees the counter of the fall-in and that of the round before, which
    // the body only counted down towards zero: the fall-in decides.
    if (lp->size != MiSize::Word) {
      if (!widths) widths = mi_knownwidth::run(list);
      std::optional<mi_knownwidth::Width> fall_in;
      if (lp->bne) {
        fall_in = widths->before[lp->test][lp->n];
      } else if (const auto q = previous_live(list, lp->head); q && !list[*q].label && !list[*q].raw) {
        const K k = list[*q].kind;
        if (k != K::Bra && k != K::Jmp && k != K::Rts && k != K::Rtr && k != K::Rte && k != K::Rtd && !list[*q].data &&
            only_fall_in_between(list, lp->head, lp->test, *facts))
          fall_in = widths->after[*q][lp->n];
      }
      if (!fall_in) continue;
      const mi_knownwidth::Width w = *fall_in;
      const bool byte = w == mi_knownwidth::Width::ZextByte;
      if (!(byte || (lp->size == MiSize::Long && w == mi_knownwidth::Width::ZextWord))) continue;
    }
    // The exit right after B, the counter and the flags dead there (the
    // top test's flags reached the exit, dbf leaves the body's).
    if (!label_run_after(list, lp->back + 1, lp->exit)) continue;
    const auto ex = facts->labels.find(lp->exit);
    if (ex == facts->labels.end() || (ex->second >= lp->body && ex->second <= lp->back)) continue;
    if (facts->live_in[ex->second] & m680x0::reg_d(lp->n)) continue;
    if (!condition_codes_dead_after(list, ex->second, 1)) continue;
    // An instruction carrying a label prints as the label alone: labels
    // stand in entries of their own, and these entries are rebuilt.
    if (list[lp->test].label || list[lp->exit_branch].label || list[lp->back].label) continue;
    // The rewrite. A body without a label gets one in E's slot, and the
    // branch to the latch takes T's.
    std::string body_text = lp->body_label;
    const bool new_body_label = body_text.empty();
    if (new_body_label) body_text = label_text(list[lp->head]) + "_body";
    MachineSymbol latch;
    if (lp->steps.empty()) {
      const auto before = previous_live(list, lp->dec);
      if (before && *before >= lp->body && is_label_only(list[*before]) && !list[*before].raw &&
          !list[*before].data && !list[lp->dec].label) {
        latch = *list[*before].label;
        delete_instruction(list, deleted, lp->dec);
      } else {
        latch = list[lp->dec].label ? *list[lp->dec].label : MachineSymbol::local_raw(body_text + "_latch");
        rewrite_entry(list, lp->dec) = machine::mi_label(latch);
      }
    } else {
      latch = MachineSymbol::local_raw(body_text + "_latch");
      std::size_t slot = lp->dec;
      for (std::size_t s : lp->steps) {
        rewrite_entry(list, slot) = std::move(list[s]);
        slot = s;
      }
      rewrite_entry(list, slot) = machine::mi_label(latch);
    }
    if (new_body_label) {
      rewrite_entry(list, lp->test) = machine::mi_branch(K::Bra, latch);
      rewrite_entry(list, lp->exit_branch) = machine::mi_label(MachineSymbol::local_raw(body_text));
    } else {
      delete_instruction(list, deleted, lp->test);
      rewrite_entry(list, lp->exit_branch) = machine::mi_branch(K::Bra, latch);
    }
    if (lp->again) delete_instruction(list, deleted, *lp->again);
    MiInstr dbf = machine::mi_branch(K::Dbcc, machine::parse_block_label(body_text), CondCode::F);
    dbf.dst = Operand(ea::DataReg{lp->n});
    rewrite_entry(list, lp->back) = std::move(dbf);
    // A counter loaded with k >= 1 right before the loop would be counted
    // to k - 1 by the first dbf, which then enters the body: it is loaded
    // with k - 1 and falls into the body instead of branching to the latch.
    const std::size_t entry = new_body_label ? lp->test : lp->exit_branch;
    if (const auto w = constant_load_before(list, entry, *lp, *facts)) {
      rewrite_entry(list, w->first).src = Operand(ea::Immediate{w->second - 1});
      delete_instruction(list, deleted, entry);
    }
    labels.reset();
    facts.reset();
    widths.reset();
  }
}

}  // namespace cc_core::mi_peephole

namespace cc_core::mi_peephole {

// A subq #1 then a zero test (tst or cmpi #0).
constexpr StartKinds kBorrowTestStarts{{K::Subq}, {K::Tst, K::Cmpi}};

void test_count_by_borrow(RuleList& list, DeletedMap& deleted, RegSet live_out) {
  // `while (n--)` keeps the count before and after the decrement in two
  // registers: move.l Ds,Dd / subq #1 of one / tst of the other / beq or
  // bne. The old value is zero exactly when the decrement borrows, so the
  // test becomes bcs or bcc on the decrement's carry; the decrement sets X
  // as before. The liveness is taken once: a rewrite only drops reads of
  // registers that are dead there, so the masks stay safe for the others.
  std::optional<std::vector<RegSet>> live;
  std::optional<LabelTable> labels;
  const auto plain = [](const MiInstr& mi) { return !mi.label && !mi.raw && !mi.data && !mi.volatile_access; };
  constexpr KindSet kStarts{K::Move};
  for (std::size_t i = next_of_kind(list, 0, kStarts); i < list.size(); i = next_of_kind(list, i + 1, kStarts)) {
    const MiInstr& mv = list[i];
    if (mv.kind != K::Move || mv.size != MiSize::Long || !plain(mv) || !mv.src || !mv.dst) continue;
    const auto* s = std::get_if<ea::DataReg>(&*mv.src);
    const auto* d = std::get_if<ea::DataReg>(&*mv.dst);
    if (!s || !d || s->reg == d->reg) continue;
    const auto j = counted_loops_next_live(list, i + 1);
    if (!j || list[*j].kind != K::Subq || !plain(list[*j]) || !list[*j].size || *list[*j].size == MiSize::Byte ||
        immediate(list[*j].src) != 1u || !list[*j].dst)
      continue;
    const auto* x = std::get_if<ea::DataReg>(&*list[*j].dst);
    if (!x || (x->reg != s->reg && x->reg != d->reg)) continue;
    const std::uint8_t y = x->reg == s->reg ? d->reg : s->reg;
    const auto k = counted_loops_next_live(list, *j + 1);
    if (!k || !plain(list[*k])) continue;
    const auto zt = zero_tested_register(list[*k]);
    if (!zt || zt->first != y || zt->second != *list[*j].size) continue;
    const auto b = counted_loops_next_live(list, *k + 1);
    if (!b || list[*b].kind != K::Bcc || !plain(list[*b]) || !list[*b].cond ||
        (*list[*b].cond != CondCode::Eq && *list[*b].cond != CondCode::Ne))
      continue;
    const auto bt = branch_target(list[*b]);
    if (!bt) continue;
    if (!labels) labels = label_positions(list);
    const auto at = labels->find(bt->text);
    if (at == labels->end() || *b + 1 >= list.size()) continue;
    // The tested register dies on both ways out, and nobody reads the
    // flags the test left.
    if (!live) live = mi_liveness::liveness_at_exit(list, live_out, list.liveness());
    const RegSet ry = m680x0::reg_d(y);
    if (((*live)[at->second] | (*live)[*b + 1]) & ry) continue;
    if (!condition_codes_dead_after(list, at->second, 1) || !condition_codes_dead_after(list, *b + 1, 1)) continue;
    delete_instruction(list, deleted, *k);
    // A tested copy has no reader left.
    if (y == d->reg) delete_instruction(list, deleted, i);
    rewrite_entry(list, *b).cond = *list[*b].cond == CondCode::Eq ? CondCode::Cs : CondCode::Cc;
    i = *b;
  }
}

namespace {

// A rotated loop whose counter only counts its rounds: the top test, the
// body from label L, the step, pointer steps, a repeated test and the
// closing branch back to L.
struct RotatedCount {
  std::size_t test;                  // T: tst Dc, or cmp Db,Dc
  std::size_t exit_branch;           // E: to the exit when no round runs
  std::size_t body;                  // the entry carrying L
  std::size_t step;                  // D: Dc - 1, or Dc + 1
  std::vector<std::size_t> pointer;  // pointer steps after D, in list order
  std::optional<std::size_t> again;  // Z, the test before B
  std::size_t back;                  // B
  std::uint8_t n;
  std::optional<std::uint8_t> bound;  // Db of an up-counter
  MiSize size;
  CondCode top;                      // E's condition after the rewrite
};

bool plain_entry(const MiInstr& mi) { return !mi.label && !mi.raw && !mi.data && !mi.volatile_access; }

// cmp.s Db,Dc: (Db, Dc, size).
std::optional<std::tuple<std::uint8_t, std::uint8_t, MiSize>> register_compare(const MiInstr& mi) {
  if (mi.kind != K::Cmp || !plain_entry(mi) || !mi.size || *mi.size == MiSize::Byte || !mi.src || !mi.dst)
    return std::nullopt;
  const auto* b = std::get_if<ea::DataReg>(&*mi.src);
  const auto* c = std::get_if<ea::DataReg>(&*mi.dst);
  if (!b || !c || b->reg == c->reg) return std::nullopt;
  return std::tuple{b->reg, c->reg, *mi.size};
}

bool is_increment(const MiInstr& mi, std::uint8_t n, MiSize size) {
  if (mi.raw || mi.size != size || !is_data_reg(mi.dst, n)) return false;
  const auto v = immediate(mi.src);
  return v == 1u && (mi.kind == K::Addq || mi.kind == K::Add || mi.kind == K::Addi);
}

// The top test and its branch, the bottom step, test and branch; the
// conditions decide whether the rounds can be counted down to a borrow:
// a count tested for zero or for being positive and stepped down, or a
// counter from 0 stepped up to a bound it is compared with.
std::optional<RotatedCount> match_rotated_count(std::span<const MiInstr> list, std::size_t b, const LabelMap& labels) {
  const MiInstr& bm = list[b];
  if (bm.kind != K::Bcc || !bm.cond || !plain_entry(bm)) return std::nullopt;
  const auto bt = branch_target(bm);
  if (!bt) return std::nullopt;
  const auto at = labels.find(bt->text);
  if (at == labels.end() || at->second >= b) return std::nullopt;
  RotatedCount rc{};
  rc.back = b;
  rc.body = at->second;
  // Back from B: the repeated test, pointer steps, the step.
  std::size_t p = b;
  const auto prev = [&]() -> std::optional<std::size_t> { return previous_live(list, p); };
  auto q = prev();
  if (!q) return std::nullopt;
  const auto zt = zero_tested_register(list[*q]);
  const auto cmp = register_compare(list[*q]);
  if ((zt && plain_entry(list[*q])) || cmp) {
    rc.again = *q;
    p = *q;
    q = prev();
  }
  // Pointer steps; with a repeated test, which sets the flags B reads,
  // other instructions as well, checked against the counter below.
  while (q && (is_pointer_step(list[*q]) ||
               (rc.again && plain_entry(list[*q]) && !list[*q].target && !is_label_only(list[*q]) &&
                !(register_effects(list[*q]).read & m680x0::kRegCcr) &&
                !(zt ? is_decrement(list[*q], zt->first)
                     : (cmp && is_increment(list[*q], std::get<1>(*cmp), std::get<2>(*cmp))))))) {
    rc.pointer.insert(rc.pointer.begin(), *q);
    p = *q;
    q = prev();
  }
  if (!q || *q <= rc.body || !plain_entry(list[*q])) return std::nullopt;
  rc.step = *q;
  const MiInstr& dm = list[rc.step];
  const auto wd = written_data_register(dm);
  if (!wd || *wd > 7 || !dm.size) return std::nullopt;
  rc.n = *wd;
  rc.size = *dm.size;
  for (std::size_t s : rc.pointer)
    if (touches_data_register(list[s], rc.n) || (rc.n <= 1 && counted_loops_is_call(list[s]))) return std::nullopt;
  // Up or down, and the tests that go with it.
  const CondCode bc = *bm.cond;
  std::optional<CondCode> need_top;  // E's condition before the rewrite
  if (is_decrement(dm, rc.n) && (dm.kind == K::Subq || dm.kind == K::Sub || dm.kind == K::Subi)) {
    if (rc.again && (!zt || zt->first != rc.n || zt->second != rc.size)) return std::nullopt;
    if (bc != CondCode::Ne && bc != CondCode::Hi && bc != CondCode::Gt) return std::nullopt;
  } else if (is_increment(dm, rc.n, rc.size)) {
    if (!rc.again || !cmp || std::get<1>(*cmp) != rc.n || std::get<2>(*cmp) != rc.size) return std::nullopt;
    rc.bound = std::get<0>(*cmp);
    if (bc == CondCode::Lt) need_top = CondCode::Ge;
    else if (bc == CondCode::Cs) need_top = CondCode::Cc;
    else if (bc == CondCode::Ne) need_top = CondCode::Eq;
    else return std::nullopt;
  } else {
    return std::nullopt;
  }
  // Nothing but labels between E and L.
  const auto e = previous_live(list, rc.body);
  if (!e) return std::nullopt;
  for (std::size_t r = *e + 1; r < rc.body; ++r)
    if (!is_deleted_entry(list[r]) && !(is_label_only(list[r]) && !list[r].raw && !list[r].data)) return std::nullopt;
  rc.exit_branch = *e;
  const MiInstr& em = list[rc.exit_branch];
  if (em.kind != K::Bcc || !em.cond || !plain_entry(em) || !branch_target(em)) return std::nullopt;
  const auto t = previous_live(list, rc.exit_branch);
  if (!t || !plain_entry(list[*t])) return std::nullopt;
  rc.test = *t;
  const CondCode ec = *em.cond;
  if (!rc.bound) {
    const auto tz = zero_tested_register(list[rc.test]);
    if (!tz || tz->first != rc.n || tz->second != rc.size) return std::nullopt;
    // A count tested for zero counts as unsigned: it must stop at zero
    // again. A count tested for being positive may stop at zero or at
    // being positive.
    if (ec == CondCode::Eq && bc != CondCode::Gt) rc.top = CondCode::Cs;
    else if (ec == CondCode::Le) rc.top = CondCode::Lt;
    else return std::nullopt;
  } else {
    const auto tc = register_compare(list[rc.test]);
    if (!tc || *tc != *cmp || ec != *need_top) return std::nullopt;
    rc.top = ec == CondCode::Ge ? CondCode::Lt : CondCode::Cs;
  }
  return rc;
}

}  // namespace

void count_rotated_loops_by_borrow(RuleList& list, DeletedMap& deleted, PendingList& pending,
                                   RegSet live_out) {
  // tst Dc / beq or ble X / L: body / subq #1,Dc / (tst Dc) / bne or bgt L
  // runs its body Dc times as a count that is not zero or is positive:
  // subq #1,Dc / bcs or blt X / L: body / subq #1,Dc / bcc L runs it as
  // often, one lower, and the closing subq / bcc is what dbf takes in both
  // words next. An up-counter from 0 compared with a bound Db,
  // cmp Db,Dc / bge, bhs or beq X / ... / addq #1,Dc / cmp Db,Dc / blt, blo
  // or bne L, counts down from Db - 1 the same way (move Db,Dc / subq /
  // blt or bcs at the top). The counter ends at -1, so it must be dead on
  // the ways out, with the flags; the new subq sets X, so nothing in the
  // function may read it.
  // An indirect jump may land on any label: none may be entered with the
  // count one lower.
  if (std::any_of(list.begin(), list.end(),
                  [](const MiInstr& mi) { return mi.kind == K::Jmp && !mi.target && !is_deleted_entry(mi); }))
    return;
  std::optional<LabelTable> labels;
  std::optional<Facts> facts;
  std::optional<bool> reads_x;
  for (std::size_t b = 0; b < list.size(); ++b) {
    const MiInstr& bm = list[b];
    if (is_deleted_entry(bm) || bm.kind != K::Bcc || !bm.target) continue;
    if (!labels) labels = label_positions(list);
    const auto rc = match_rotated_count(list, b, *labels);
    if (!rc) continue;
    if (!reads_x) reads_x = function_reads_x(list);
    if (*reads_x) return;
    if (!facts) facts.emplace(list, live_out);
    ClosedLoop lp{};
    lp.back = rc->back;
    lp.dec = rc->step;
    lp.head = rc->body;
    lp.test = rc->test;
    lp.body = rc->body;
    lp.body_label = label_text(list[rc->body]);
    lp.n = rc->n;
    if (!list[rc->body].label || !closed_body_allowed(list, lp, *facts)) continue;
    // Nothing enters between the top test and the body.
    bool entered = false;
    for (std::size_t p = rc->exit_branch + 1; p < rc->body; ++p)
      if (list[p].label && !is_deleted_entry(list[p]) &&
          (facts->named.referenced(label_text(list[p])) || facts->branches.contains(label_text(list[p]))))
        entered = true;
    if (entered) continue;
    const auto ex = facts->labels.find(branch_target(list[rc->exit_branch])->text);
    if (ex == facts->labels.end() || (ex->second >= rc->test && ex->second <= rc->back)) continue;
    const RegSet dc = m680x0::reg_d(rc->n);
    if (b + 1 >= list.size() || ((facts->live_in[ex->second] | facts->live_in[b + 1]) & dc)) continue;
    if (!condition_codes_dead_after(list, ex->second, 1) || !condition_codes_dead_after(list, b + 1, 1)) continue;
    if (rc->bound) {
      // The bound stays in the loop; the counter starts at 0, set by the
      // last writer on the straight way in.
      bool bound_kept = true;
      for (std::size_t p = rc->body; p <= rc->back && bound_kept; ++p) {
        const MiInstr& mi = list[p];
        if (is_deleted_entry(mi)) continue;
        if (mi.raw ? touches_data_register(mi, *rc->bound)
                   : (register_effects(mi).written & m680x0::reg_d(*rc->bound)) != 0)
          bound_kept = false;
      }
      if (!bound_kept) continue;
      std::optional<std::size_t> w;
      for (std::size_t p = rc->test; p-- > 0;) {
        const MiInstr& mi = list[p];
        if (is_deleted_entry(mi)) continue;
        if (mi.label && facts->named.referenced(label_text(mi))) break;
        if (mi.label && facts->branches.contains(label_text(mi))) break;
        if (is_label_only(mi) && !mi.raw && !mi.data) continue;
        if (mi.raw || mi.data || mi.target || mi.kind == K::Bra || mi.kind == K::Jmp || mi.kind == K::Rts ||
            mi.kind == K::Rtr || mi.kind == K::Rte || mi.kind == K::Rtd)
          break;
        if (register_effects(mi).written & dc) {
          w = p;
          break;
        }
        if (touches_data_register(mi, rc->n)) break;
      }
      if (!w || list[*w].label || !(list[*w].kind == K::Moveq || (list[*w].kind == K::Move && list[*w].size == MiSize::Long)) ||
          !is_data_reg(list[*w].dst, rc->n) || immediate(list[*w].src) != 0u)
        continue;
      delete_instruction(list, deleted, *w);
      rewrite_entry(list, rc->test) =
          machine::mi_op(K::Move, rc->size, Operand(ea::DataReg{*rc->bound}), Operand(ea::DataReg{rc->n}));
      queue_insertion(pending, rc->test,
                      machine::mi_op(K::Subq, rc->size, Operand(ea::Immediate{1}), Operand(ea::DataReg{rc->n})));
    } else {
      rewrite_entry(list, rc->test) =
          machine::mi_op(K::Subq, rc->size, Operand(ea::Immediate{1}), Operand(ea::DataReg{rc->n}));
    }
    rewrite_entry(list, rc->exit_branch).cond = rc->top;
    // The bottom: the new decrement stands right before B, which closes on
    // its borrow: in the repeated test's slot, or after the pointer steps,
    // which move up over the old step's.
    const MiInstr decrement =
        machine::mi_op(K::Subq, rc->size, Operand(ea::Immediate{1}), Operand(ea::DataReg{rc->n}));
    if (rc->again) {
      delete_instruction(list, deleted, rc->step);
      rewrite_entry(list, *rc->again) = decrement;
    } else {
      std::size_t slot = rc->step;
      for (std::size_t s : rc->pointer) {
        rewrite_entry(list, slot) = std::move(list[s]);
        slot = s;
      }
      rewrite_entry(list, slot) = decrement;
    }
    rewrite_entry(list, b).cond = CondCode::Cc;
    labels.reset();
    facts.reset();
  }
}

void count_long_loops_to_dbf(RuleList& list, DeletedMap& deleted, PendingList& pending) {
  // subq.l #1,Dn / bcc L back to L loops while Dn was not zero. dbf Dn,L
  // takes the rounds in which the low word was not zero; when it falls
  // through, the low word went to 0xFFFF, and clr.w Dn / subq.l #1,Dn /
  // bcc L counts the upper word down with the same value, flags and extend
  // bit the decrement left. On the way back to L the flags are the body's,
  // so nobody may read them there, and nothing in the function reads X.
  // subq.w #1,Dn / bcc L is dbf Dn,L alone, when nobody reads the flags
  // after the loop either.
  std::optional<LabelTable> labels;
  std::optional<bool> reads_x;
  const auto plain = [](const MiInstr& mi) { return !mi.label && !mi.raw && !mi.data && !mi.volatile_access; };
  constexpr KindSet kStarts{K::Subq};
  for (std::size_t i = next_of_kind(list, 0, kStarts); i < list.size(); i = next_of_kind(list, i + 1, kStarts)) {
    const MiInstr& dec = list[i];
    if (dec.kind != K::Subq || !dec.size || *dec.size == MiSize::Byte || !plain(dec) || immediate(dec.src) != 1u ||
        !dec.dst)
      continue;
    const auto* dn = std::get_if<ea::DataReg>(&*dec.dst);
    if (!dn) continue;
    const auto b = counted_loops_next_live(list, i + 1);
    if (!b || list[*b].kind != K::Bcc || !plain(list[*b]) || list[*b].cond != CondCode::Cc) continue;
    const auto bt = branch_target(list[*b]);
    if (!bt) continue;
    if (!labels) labels = label_positions(list);
    const auto at = labels->find(bt->text);
    if (at == labels->end() || at->second > i) continue;
    if (!reads_x) reads_x = function_reads_x(list);
    if (*reads_x || !condition_codes_dead_after(list, at->second, 1)) continue;
    const bool word = *dec.size == MiSize::Word;
    if (word && !condition_codes_dead_after(list, *b + 1, 1)) continue;
    const std::uint8_t n = dn->reg;
    MiInstr dbf = machine::mi_branch(K::Dbcc, machine::parse_block_label(bt->text), CondCode::F);
    dbf.dst = Operand(ea::DataReg{n});
    rewrite_entry(list, i) = std::move(dbf);
    if (word) {
      delete_instruction(list, deleted, *b);
      i = *b;
      continue;
    }
    queue_insertion(pending, i, machine::mi_op(K::Clr, MiSize::Word, std::nullopt, Operand(ea::DataReg{n})));
    queue_insertion(pending, i,
                    machine::mi_op(K::Subq, MiSize::Long, Operand(ea::Immediate{1}), Operand(ea::DataReg{n})));
    i = *b;
  }
}

}  // namespace cc_core::mi_peephole
