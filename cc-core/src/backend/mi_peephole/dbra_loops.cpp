// Loops that count a data register down by one from a constant of 1 to
// 65536 and leave at zero close with dbf: the decrement and its test go, the
// constant drops by one and the closing bne (or beq out, bra back) becomes
// dbf. The low word alone counts, so the counter must be dead wherever the
// loop leaves, and the flags the decrement left must be unread there.
#include <algorithm>

#include "backend/machine/mi_parse.hpp"
#include "backend/mi_liveness/mi_liveness.hpp"
#include "backend/mi_peephole/phase2.hpp"

namespace cc_core::mi_peephole {

using K = InstrKind;
namespace ea = m680x0::ea;
using m680x0::CondCode;

namespace {

bool dbra_loops_is_call(const MiInstr& mi) { return mi.kind == K::Bsr || mi.kind == K::Jsr || is_raw_call_line(mi); }
bool dbra_loops_is_return(const MiInstr& mi) {
  return mi.kind == K::Rts || mi.kind == K::Rtr || mi.kind == K::Rte || mi.kind == K::Rtd;
}
bool dbra_loops_is_bare(const MiInstr& mi) { return is_deleted_entry(mi); }

std::optional<std::size_t> previous_real(std::span<const MiInstr> list, std::size_t pos) {
  while (pos-- > 0)
    if (!dbra_loops_is_bare(list[pos])) return pos;
  return std::nullopt;
}

std::optional<std::size_t> next_real(std::span<const MiInstr> list, std::size_t pos) {
  for (std::size_t i = pos + 1; i < list.size(); ++i)
    if (!dbra_loops_is_bare(list[i])) return i;
  return std::nullopt;
}

std::optional<std::uint32_t> dbra_loops_immediate(const std::optional<Operand>& op) {
  if (!op) return std::nullopt;
  if (const auto* imm = std::get_if<ea::Immediate>(&*op)) return imm->value;
  return std::nullopt;
}

// A decrement by one of a data register at word or long size: its register.
std::optional<std::uint8_t> decrement_of(const MiInstr& mi) {
  if (mi.raw || !mi.size || *mi.size == MiSize::Byte) return std::nullopt;
  const auto n = data_register_of(mi.dst);
  const auto v = dbra_loops_immediate(mi.src);
  if (!n || !v) return std::nullopt;
  switch (mi.kind) {
    case K::Subq: case K::Sub: case K::Subi: if (*v == 1) return n; break;
    case K::Add: case K::Addi:
      if (*v == 0xFFFFFFFFu || (*mi.size == MiSize::Word && (*v & 0xFFFFu) == 0xFFFFu)) return n;
      break;
    default: break;
  }
  return std::nullopt;
}

// A tst or compare with zero of a data register: the register and size.
std::optional<std::pair<std::uint8_t, MiSize>> zero_test_of(const MiInstr& mi) {
  if (mi.raw || !mi.size) return std::nullopt;
  if (mi.kind == K::Tst) {
    if (const auto n = data_register_of(mi.dst); n && !mi.src) return std::pair{*n, *mi.size};
    if (const auto n = data_register_of(mi.src); n && !mi.dst) return std::pair{*n, *mi.size};
  }
  if (mi.kind == K::Cmpi && dbra_loops_immediate(mi.src) == 0u)
    if (const auto n = data_register_of(mi.dst)) return std::pair{*n, *mi.size};
  return std::nullopt;
}

std::optional<std::uint32_t> const_load_of(const MiInstr& mi, std::uint8_t n) {
  if (mi.raw || data_register_of(mi.dst) != n) return std::nullopt;
  if (mi.kind == K::Moveq || (mi.kind == K::Move && mi.size == MiSize::Long)) return dbra_loops_immediate(mi.src);
  return std::nullopt;
}

// Whether a call reads Dn as an argument: its data-argument record, or
// D0-D3 when it has none.
bool call_reads(const MiInstr& mi, std::uint8_t n) {
  if (mi.raw) return true;
  const std::uint8_t args = mi.arg_data_regs ? *mi.arg_data_regs : 0x0f;
  return ((args >> n) & 1) || (mi.src && operand_reads_data_register(*mi.src, n)) ||
         (mi.dst && operand_reads_data_register(*mi.dst, n));
}

// Whether Dn is dead from `pos` on the straight path: overwritten whole
// before a read. A return reads D0 and D1; a call reads its arguments.
bool data_register_dead_from(std::span<const MiInstr> list, std::size_t pos, std::uint8_t n) {
  for (std::size_t i = pos; i < list.size(); ++i) {
    const MiInstr& mi = list[i];
    if (dbra_loops_is_bare(mi) || is_label_only(mi)) continue;
    if (dbra_loops_is_return(mi)) return n >= 2;
    if (dbra_loops_is_call(mi)) {
      if (call_reads(mi, n)) return false;
      const RegSet clobbers = mi.call_clobbers ? *mi.call_clobbers : RegSet{0x0303};
      if (clobbers & m680x0::reg_d(n)) return true;
      continue;
    }
    if (branch_target(mi) || mi.kind == K::Jmp || mi.raw || mi.data) return false;
    if (mi.kind == K::Movem && mi.src == Operand(ea::AddrPostInc{7}) && mi.dst)
      if (const auto* r = std::get_if<ea::RegList>(&*mi.dst); r && (r->mask & m680x0::reg_d(n))) return true;
    const bool whole = mi.dst == Operand(ea::DataReg{n}) &&
                       (mi.kind == K::Moveq ||
                        (mi.kind == K::Move && mi.size == MiSize::Long && mi.src &&
                         !operand_reads_data_register(*mi.src, n)) ||
                        (mi.kind == K::Clr && (!mi.size || mi.size == MiSize::Long)));
    if (whole) return true;
    if (touches_data_register(mi, n)) return false;
  }
  return true;
}

MachineSymbol symbol_from_text(const std::string& text) { return machine::parse_block_label(text); }

// One loop as the pass learns it, from its closing branch back to the load
// of its counter.
struct DbraCandidate {
  std::size_t closing = 0;
  bool form_b = false;   // beq out, bra back
  std::size_t scan_end = 0;  // the decrement is searched before this
  std::string loop_text;
  std::string exit_text;
  // The decrement, and the test between it and the branch.
  std::optional<std::size_t> dec, compare;
  std::uint8_t dc = 0;
  MiSize dec_size = MiSize::Long;
  std::size_t head = 0;
  std::optional<std::size_t> load, entry, entry_test;
  std::vector<std::size_t> guards;
  std::uint32_t count = 0;
  bool narrow_test = false;  // a word or byte test sees 65536 as zero
};

class DbraLoopPass {
 public:
  DbraLoopPass(RuleList& list, DeletedMap& deleted, RegSet live_out)
      : list_(list), deleted_(deleted), live_out_(live_out), labels_(label_positions(list)) {}

  void run() {
    for (std::size_t m = 0; m < list_.size(); ++m) {
      if (deleted_[m] || !list_[m].target) continue;
      DbraCandidate c;
      c.closing = m;
      if (!closing_form(c) || !find_decrement(c) || !find_head(c) || !body_fits(c) || !find_entry(c)) continue;
      const auto exit_pos = dead_exit(c);
      if (!exit_pos || !condition_codes_dead_after(list_, *exit_pos, 1)) continue;
      rewrite(c);
      live_known_ = false;
    }
  }

 private:
  // Branches by target text, made when first asked for and kept up to date
  // as branches are rewritten; only the branches still there count, in no
  // particular order.
  std::vector<std::size_t> live_branches(const std::string& text) {
    if (!branches_to_) {
      branches_to_.emplace();
      for (std::size_t i = 0; i < list_.size(); ++i)
        if (list_[i].target)
          if (const auto bt = branch_target(list_[i])) (*branches_to_)[bt->text].push_back(i);
    }
    std::vector<std::size_t> out;
    if (const auto it = branches_to_->find(text); it != branches_to_->end())
      for (std::size_t p : it->second)
        if (!deleted_[p])
          if (const auto bt = branch_target(list_[p]); bt && bt->text == text) out.push_back(p);
    return out;
  }
  static std::string label_text(const MiInstr& mi) { return machine::fmt_symbol(*mi.label); }
  bool label_branched_to(const MiInstr& mi) { return mi.label && !live_branches(label_text(mi)).empty(); }
  RegSet live_at(std::size_t p) {
    if (!live_known_) {
      live_ = mi_liveness::liveness_at_exit(list_, live_out_, list_.liveness());
      live_known_ = true;
    }
    return live_[p];
  }
  bool dead_at(std::size_t p, std::uint8_t n) {
    return data_register_dead_from(list_, p, n) || !(live_at(p) & m680x0::reg_d(n));
  }

  // The closing branch: a bne back, or a beq out right before a bra back.
  bool closing_form(DbraCandidate& c) {
    const MiInstr& closing = list_[c.closing];
    auto cb = branch_target(closing);
    if (!cb) return false;
    c.scan_end = c.closing;
    if (cb->cls == static_cast<std::uint8_t>(CondCode::Ne)) {
    } else if (cb->cls == kClassBra || cb->cls == kClassJmp) {
      const auto q = previous_real(list_, c.closing);
      if (!q || closing.label) return false;
      const auto qb = branch_target(list_[*q]);
      if (!qb || qb->cls != static_cast<std::uint8_t>(CondCode::Eq) || list_[*q].label) return false;
      c.form_b = true;
      c.scan_end = *q;
      c.exit_text = qb->text;
    } else {
      return false;
    }
    c.loop_text = std::move(cb->text);
    return true;
  }

  // The decrement before the closing branch, and a zero test of the same
  // register and size between them; nothing else there touches the
  // counter or the flags.
  bool find_decrement(DbraCandidate& c) {
    for (std::size_t p = c.scan_end; p-- > 0;) {
      const MiInstr& mi = list_[p];
      if (dbra_loops_is_bare(mi)) continue;
      if (mi.label) return false;
      if (const auto n = decrement_of(mi)) {
        c.dec = p;
        c.dc = *n;
        break;
      }
      if (!c.compare && zero_test_of(mi)) {
        c.compare = p;
        continue;
      }
      // Anything else must leave the flags the branch reads alone.
      if (mi.kind == K::Movem || mi.kind == K::Movep || mi.kind == K::Exg || dbra_loops_is_call(mi) || mi.raw ||
          mi.kind == K::Illegal || mi.data)
        return false;
      const Effects e = register_effects(mi);
      if (branch_target(mi) || mi.kind == K::Jmp || dbra_loops_is_return(mi) ||
          ((e.written | e.read) & m680x0::kRegCcr) || (e.written & 0xff) || ccr_effects(mi.kind, mi.dst).x != 0)
        return false;
    }
    if (!c.dec || list_[*c.dec].label) return false;
    c.dec_size = *list_[*c.dec].size;
    if (c.compare) {
      const auto zt = zero_test_of(list_[*c.compare]);
      if (zt->first != c.dc || zt->second != c.dec_size) return false;
    }
    bool between_ok = true;
    for (std::size_t p = *c.dec + 1; p < c.scan_end; ++p) {
      if (dbra_loops_is_bare(list_[p]) || p == c.compare) continue;
      if (list_[p].label || touches_data_register(list_[p], c.dc)) between_ok = false;
    }
    return between_ok;
  }

  bool find_head(DbraCandidate& c) {
    const auto head_it = labels_.find(c.loop_text);
    if (head_it == labels_.end() || head_it->second >= *c.dec) return false;
    c.head = head_it->second;
    return true;
  }

  // The body: entered only through the head, never touching the counter,
  // leaving only where the counter is dead.
  bool body_fits(const DbraCandidate& c) {
    const std::size_t h = c.head, dec = *c.dec;
    const std::uint8_t dc = c.dc;
    bool body_ok = true;
    // The first round may read the flags the initial load left: nothing in
    // the body reads them before setting them.
    bool flags_set = false;
    for (std::size_t p = h; p < dec && body_ok; ++p) {
      const MiInstr& mi = list_[p];
      if (dbra_loops_is_bare(mi)) continue;
      if (!is_label_only(mi) && !flags_set) {
        const Effects e = register_effects(mi);
        if ((e.read & m680x0::kRegCcr) || mi.kind == K::Bcc || mi.kind == K::Dbcc || mi.kind == K::Scc) body_ok = false;
        if (e.written & m680x0::kRegCcr) flags_set = true;
      }
      if (mi.label && p != h) {
        for (std::size_t b : live_branches(label_text(mi)))
          if (b < h || b > dec) body_ok = false;
      }
      if (is_label_only(mi)) continue;
      if (const auto bt = branch_target(mi)) {
        const auto t = labels_.find(bt->text);
        if (bt->text == c.loop_text || t == labels_.end()) return false;
        if ((t->second <= h || t->second > dec) && !dead_at(t->second, dc)) body_ok = false;
      } else if (mi.kind == K::Jmp) {
        body_ok = false;
      }
      if (dbra_loops_is_return(mi) && dc <= 1) body_ok = false;
      if (touches_data_register(mi, dc) || (dc <= 1 && dbra_loops_is_call(mi))) body_ok = false;
    }
    return body_ok;
  }

  bool accept_load(DbraCandidate& c, std::size_t p) {
    const auto v = const_load_of(list_[p], c.dc);
    if (!v || *v < 1 || *v > 65536) return false;
    c.load = p;
    c.count = *v;
    return true;
  }

  // Entered by falling into the head: the counter's load above it, past
  // guards that skip the loop when the counter is zero.
  void find_fall_in_load(DbraCandidate& c) {
    const std::uint8_t dc = c.dc;
    for (std::size_t p = c.head; p-- > 0;) {
      const MiInstr& mi = list_[p];
      if (dbra_loops_is_bare(mi)) continue;
      if (label_branched_to(mi)) break;
      if (is_label_only(mi)) continue;
      if (accept_load(c, p)) break;
      if (const auto bt = branch_target(mi)) {
        if (bt->cls != static_cast<std::uint8_t>(CondCode::Eq) || mi.label) break;
        const auto x2 = labels_.find(bt->text);
        if (x2 == labels_.end() || (x2->second <= *c.dec && !dead_at(x2->second, dc))) break;
        const auto t = previous_real(list_, p);
        if (!t || list_[*t].label) break;
        const auto zt = zero_test_of(list_[*t]);
        if (!zt || zt->first != dc) break;
        if (zt->second != MiSize::Long) c.narrow_test = true;
        c.guards.push_back(p);
        c.guards.push_back(*t);
        p = *t;
        continue;
      }
      if (dbra_loops_is_return(mi) || mi.kind == K::Jmp) break;
      const Effects e = register_effects(mi);
      if (((e.written | e.read) & m680x0::reg_d(dc)) || (e.read & m680x0::kRegCcr)) break;
    }
  }

  // Entered by one branch from above to the head, which nothing falls
  // into: the branch must be taken whenever the counter is not zero, and
  // the counter's load comes before it.
  bool find_branch_entry(DbraCandidate& c, std::size_t e_pos) {
    const std::uint8_t dc = c.dc;
    const auto before_head = previous_real(list_, c.head);
    if (!before_head) return false;
    const MiInstr& bh = list_[*before_head];
    const auto bhb = branch_target(bh);
    const bool ends = (bhb && (bhb->cls == kClassBra || bhb->cls == kClassJmp)) || dbra_loops_is_return(bh) ||
                      bh.kind == K::Illegal || (bh.kind == K::Jmp && !bh.target);
    if (!ends || list_[e_pos].label) return false;
    const auto eb = branch_target(list_[e_pos]);
    bool taken = eb && (eb->cls == kClassBra || eb->cls == kClassJmp);
    if (eb && eb->cls == static_cast<std::uint8_t>(CondCode::Ne)) {
      const auto t = previous_real(list_, e_pos);
      if (t && !list_[*t].label)
        if (const auto zt = zero_test_of(list_[*t]); zt && zt->first == dc) {
          c.entry_test = *t;
          taken = true;
          if (zt->second != MiSize::Long) c.narrow_test = true;
        }
    }
    if (!taken) return false;
    for (std::size_t p = c.entry_test ? *c.entry_test : e_pos; p-- > 0;) {
      const MiInstr& mi = list_[p];
      if (dbra_loops_is_bare(mi)) continue;
      if (label_branched_to(mi)) break;
      if (is_label_only(mi)) continue;
      if (accept_load(c, p)) break;
      if (branch_target(mi) || dbra_loops_is_return(mi) || mi.kind == K::Jmp) break;
      const Effects e = register_effects(mi);
      if (((e.written | e.read) & m680x0::reg_d(dc)) || (e.read & m680x0::kRegCcr)) break;
    }
    if (c.load) {
      bool clean = true;
      for (std::size_t p = *c.load + 1; p < e_pos; ++p)
        if (label_branched_to(list_[p])) clean = false;
      if (!clean) c.load.reset();
    }
    c.entry = e_pos;
    return true;
  }

  // How the loop is entered, and the constant its counter starts from.
  bool find_entry(DbraCandidate& c) {
    std::vector<std::size_t> others;
    for (std::size_t b : live_branches(c.loop_text))
      if (b != c.closing) others.push_back(b);
    if (others.empty()) {
      find_fall_in_load(c);
    } else if (others.size() == 1 && others[0] < c.head) {
      if (!find_branch_entry(c, others[0])) return false;
    } else {
      return false;
    }
    if (!c.load) return false;
    return !(c.count == 65536 && (c.narrow_test || (c.compare && c.dec_size == MiSize::Word)));
  }

  // Where the loop leaves, when the counter is dead there.
  std::optional<std::size_t> dead_exit(const DbraCandidate& c) {
    if (!c.form_b) {
      const auto after = next_real(list_, c.closing);
      if (after && !dead_at(*after, c.dc)) return std::nullopt;
      return c.closing + 1;
    }
    const auto x = labels_.find(c.exit_text);
    if (x == labels_.end() || !dead_at(x->second, c.dc)) return std::nullopt;
    return x->second;
  }

  void rewrite(const DbraCandidate& c) {
    const std::size_t m = c.closing;
    const std::uint32_t start = c.count - 1;
    const ea::DataReg counter{c.dc};
    MiInstr init = start < 128 ? machine::mi_op(K::Moveq, std::nullopt, ea::Immediate{start}, counter)
                               : machine::mi_op(K::Move, MiSize::Word, ea::Immediate{start & 0xFFFFu}, counter);
    init.label = list_[*c.load].label;
    rewrite_entry(list_, *c.load) = std::move(init);
    delete_instruction(list_, deleted_, *c.dec);
    if (c.compare) delete_instruction(list_, deleted_, *c.compare);
    for (std::size_t g : c.guards) delete_instruction(list_, deleted_, g);
    if (c.entry) {
      if (c.entry_test) delete_instruction(list_, deleted_, *c.entry_test);
      MiInstr bra = machine::mi_branch(K::Bra, symbol_from_text(c.loop_text));
      rewrite_entry(list_, *c.entry) = std::move(bra);
    }
    MiInstr dbf = machine::mi_branch(K::Dbcc, symbol_from_text(c.loop_text), CondCode::F);
    dbf.dst = ea::DataReg{c.dc};
    if (!c.form_b) {
      dbf.label = list_[m].label;
      rewrite_entry(list_, m) = std::move(dbf);
    } else {
      const std::size_t q = c.scan_end;
      rewrite_entry(list_, q) = std::move(dbf);
      rewrite_entry(list_, m) = machine::mi_branch(K::Bra, symbol_from_text(c.exit_text));
      if (branches_to_) {
        (*branches_to_)[c.exit_text].push_back(m);
        (*branches_to_)[c.loop_text].push_back(q);
      }
    }
  }

  RuleList& list_;
  DeletedMap& deleted_;
  RegSet live_out_;
  const LabelTable labels_;
  std::optional<boost::unordered_flat_map<std::string, std::vector<std::size_t>>> branches_to_;
  std::vector<RegSet> live_;
  bool live_known_ = false;
};

}  // namespace

void branch_liveness_pass(RuleList& list, DeletedMap& deleted, RegSet live_out) {
  if (function_reads_x(list)) return;
  DbraLoopPass(list, deleted, live_out).run();
}

}  // namespace cc_core::mi_peephole
