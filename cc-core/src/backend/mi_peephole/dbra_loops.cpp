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

}  // namespace

void branch_liveness_pass(std::vector<MiInstr>& list, DeletedMap& deleted, RegSet live_out) {
  if (function_reads_x(list)) return;
  const LabelTable labels = label_positions(list);
  // Branches by target text, made when first asked for and kept up to date
  // as branches are rewritten; only the branches still there count, in no
  // particular order.
  std::optional<boost::unordered_flat_map<std::string, std::vector<std::size_t>>> branches_to;
  const auto live_branches = [&](const std::string& text) {
    if (!branches_to) {
      branches_to.emplace();
      for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i].target)
          if (const auto bt = branch_target(list[i])) (*branches_to)[bt->text].push_back(i);
    }
    std::vector<std::size_t> out;
    if (const auto it = branches_to->find(text); it != branches_to->end())
      for (std::size_t p : it->second)
        if (!deleted[p])
          if (const auto bt = branch_target(list[p]); bt && bt->text == text) out.push_back(p);
    return out;
  };
  const auto label_text = [&](const MiInstr& mi) { return machine::fmt_symbol(*mi.label); };
  std::vector<RegSet> live;
  bool live_known = false;
  const auto live_at = [&](std::size_t p) {
    if (!live_known) {
      live = mi_liveness::liveness_at_exit(list, live_out);
      live_known = true;
    }
    return live[p];
  };
  const auto dead_at = [&](std::size_t p, std::uint8_t n) {
    return data_register_dead_from(list, p, n) || !(live_at(p) & m680x0::reg_d(n));
  };
  for (std::size_t m = 0; m < list.size(); ++m) {
    if (deleted[m] || !list[m].target) continue;
    const MiInstr& closing = list[m];
    const auto cb = branch_target(closing);
    if (!cb) continue;
    bool form_b = false;
    std::size_t scan_end = m;  // the decrement is searched before this
    std::string exit_text;
    if (cb->cls == static_cast<std::uint8_t>(CondCode::Ne)) {
    } else if (cb->cls == kClassBra || cb->cls == kClassJmp) {
      const auto q = previous_real(list, m);
      if (!q || closing.label) continue;
      const auto qb = branch_target(list[*q]);
      if (!qb || qb->cls != static_cast<std::uint8_t>(CondCode::Eq) || list[*q].label) continue;
      form_b = true;
      scan_end = *q;
      exit_text = qb->text;
    } else {
      continue;
    }
    const std::string& loop_text = cb->text;
    // The decrement, and the test between it and the branch.
    std::optional<std::size_t> dec, compare;
    std::uint8_t dc = 0;
    bool ok = true;
    for (std::size_t p = scan_end; p-- > 0;) {
      const MiInstr& mi = list[p];
      if (dbra_loops_is_bare(mi)) continue;
      if (mi.label) {
        ok = false;
        break;
      }
      if (const auto n = decrement_of(mi)) {
        dec = p;
        dc = *n;
        break;
      }
      if (!compare && zero_test_of(mi)) {
        compare = p;
        continue;
      }
      // Anything else must leave the flags the branch reads alone.
      if (mi.kind == K::Movem || mi.kind == K::Movep || mi.kind == K::Exg || dbra_loops_is_call(mi) || mi.raw ||
          mi.kind == K::Illegal || mi.data) {
        ok = false;
        break;
      }
      const Effects e = register_effects(mi);
      if (branch_target(mi) || mi.kind == K::Jmp || dbra_loops_is_return(mi) ||
          ((e.written | e.read) & m680x0::kRegCcr) || (e.written & 0xff) || ccr_effects(mi.kind, mi.dst).x != 0) {
        ok = false;
        break;
      }
    }
    if (!ok || !dec || list[*dec].label) continue;
    const MiSize dec_size = *list[*dec].size;
    if (compare) {
      const auto zt = zero_test_of(list[*compare]);
      if (zt->first != dc || zt->second != dec_size) continue;
    }
    bool between_ok = true;
    for (std::size_t p = *dec + 1; p < scan_end; ++p) {
      if (dbra_loops_is_bare(list[p]) || p == compare) continue;
      if (list[p].label || touches_data_register(list[p], dc)) between_ok = false;
    }
    if (!between_ok) continue;
    const auto head_it = labels.find(loop_text);
    if (head_it == labels.end() || head_it->second >= *dec) continue;
    const std::size_t h = head_it->second;
    // The body: entered only through the head, never touching the counter,
    // leaving only where the counter is dead.
    bool body_ok = true;
    // The first round may read the flags the initial load left: nothing in
    // the body reads them before setting them.
    bool flags_set = false;
    for (std::size_t p = h; p < *dec && body_ok; ++p) {
      const MiInstr& mi = list[p];
      if (dbra_loops_is_bare(mi)) continue;
      if (!is_label_only(mi) && !flags_set) {
        const Effects e = register_effects(mi);
        if ((e.read & m680x0::kRegCcr) || mi.kind == K::Bcc || mi.kind == K::Dbcc || mi.kind == K::Scc) body_ok = false;
        if (e.written & m680x0::kRegCcr) flags_set = true;
      }
      if (mi.label && p != h) {
        for (std::size_t b : live_branches(label_text(mi)))
          if (b < h || b > *dec) body_ok = false;
      }
      if (is_label_only(mi)) continue;
      if (const auto bt = branch_target(mi)) {
        const auto t = labels.find(bt->text);
        if (bt->text == loop_text || t == labels.end()) {
          body_ok = false;
          break;
        }
        if ((t->second <= h || t->second > *dec) && !dead_at(t->second, dc)) body_ok = false;
      } else if (mi.kind == K::Jmp) {
        body_ok = false;
      }
      if (dbra_loops_is_return(mi) && dc <= 1) body_ok = false;
      if (touches_data_register(mi, dc) || (dc <= 1 && dbra_loops_is_call(mi))) body_ok = false;
    }
    if (!body_ok) continue;
    // How the loop is entered.
    std::vector<std::size_t> others;
    for (std::size_t b : live_branches(loop_text))
      if (b != m) others.push_back(b);
    std::optional<std::size_t> load, entry, entry_test;
    std::vector<std::size_t> guards;
    std::uint32_t count = 0;
    bool narrow_test = false;  // a word or byte test sees 65536 as zero
    const auto accept_load = [&](std::size_t p) {
      const auto v = const_load_of(list[p], dc);
      if (!v || *v < 1 || *v > 65536) return false;
      load = p;
      count = *v;
      return true;
    };
    if (others.empty()) {
      for (std::size_t p = h; p-- > 0;) {
        const MiInstr& mi = list[p];
        if (dbra_loops_is_bare(mi)) continue;
        if (mi.label && !live_branches(label_text(mi)).empty()) break;
        if (is_label_only(mi)) continue;
        if (accept_load(p)) break;
        if (const auto bt = branch_target(mi)) {
          if (bt->cls != static_cast<std::uint8_t>(CondCode::Eq) || mi.label) break;
          const auto x2 = labels.find(bt->text);
          if (x2 == labels.end() || (x2->second <= *dec && !dead_at(x2->second, dc))) break;
          const auto t = previous_real(list, p);
          if (!t || list[*t].label) break;
          const auto zt = zero_test_of(list[*t]);
          if (!zt || zt->first != dc) break;
          if (zt->second != MiSize::Long) narrow_test = true;
          guards.push_back(p);
          guards.push_back(*t);
          p = *t;
          continue;
        }
        if (dbra_loops_is_return(mi) || mi.kind == K::Jmp) break;
        const Effects e = register_effects(mi);
        if (((e.written | e.read) & m680x0::reg_d(dc)) || (e.read & m680x0::kRegCcr)) break;
      }
    } else if (others.size() == 1 && others[0] < h) {
      const std::size_t e_pos = others[0];
      const auto before_head = previous_real(list, h);
      if (!before_head) continue;
      const MiInstr& bh = list[*before_head];
      const auto bhb = branch_target(bh);
      const bool ends = (bhb && (bhb->cls == kClassBra || bhb->cls == kClassJmp)) || dbra_loops_is_return(bh) ||
                        bh.kind == K::Illegal || (bh.kind == K::Jmp && !bh.target);
      if (!ends || list[e_pos].label) continue;
      const auto eb = branch_target(list[e_pos]);
      // The entry must be taken whenever the counter is not zero.
      bool taken = eb && (eb->cls == kClassBra || eb->cls == kClassJmp);
      if (eb && eb->cls == static_cast<std::uint8_t>(CondCode::Ne)) {
        const auto t = previous_real(list, e_pos);
        if (t && !list[*t].label)
          if (const auto zt = zero_test_of(list[*t]); zt && zt->first == dc) {
            entry_test = *t;
            taken = true;
            if (zt->second != MiSize::Long) narrow_test = true;
          }
      }
      if (!taken) continue;
      for (std::size_t p = entry_test ? *entry_test : e_pos; p-- > 0;) {
        const MiInstr& mi = list[p];
        if (dbra_loops_is_bare(mi)) continue;
        if (mi.label && !live_branches(label_text(mi)).empty()) break;
        if (is_label_only(mi)) continue;
        if (accept_load(p)) break;
        if (branch_target(mi) || dbra_loops_is_return(mi) || mi.kind == K::Jmp) break;
        const Effects e = register_effects(mi);
        if (((e.written | e.read) & m680x0::reg_d(dc)) || (e.read & m680x0::kRegCcr)) break;
      }
      if (load) {
        bool clean = true;
        for (std::size_t p = *load + 1; p < e_pos; ++p)
          if (list[p].label && !live_branches(label_text(list[p])).empty()) clean = false;
        if (!clean) load.reset();
      }
      entry = e_pos;
    } else {
      continue;
    }
    if (!load) continue;
    if (count == 65536 && (narrow_test || (compare && dec_size == MiSize::Word))) continue;
    // The counter and the decrement's flags must be dead where the loop
    // leaves.
    std::size_t exit_pos;
    if (!form_b) {
      const auto after = next_real(list, m);
      if (after && !dead_at(*after, dc)) continue;
      exit_pos = m + 1;
    } else {
      const auto x = labels.find(exit_text);
      if (x == labels.end() || !dead_at(x->second, dc)) continue;
      exit_pos = x->second;
    }
    if (!condition_codes_dead_after(list, exit_pos, 1)) continue;
    // Rewrite.
    const std::uint32_t start = count - 1;
    MiInstr init = start < 128 ? machine::mi_op(K::Moveq, std::nullopt, ea::Immediate{start}, ea::DataReg{dc})
                               : machine::mi_op(K::Move, MiSize::Word, ea::Immediate{start & 0xFFFFu}, ea::DataReg{dc});
    init.label = list[*load].label;
    rewrite_entry(list, *load) = std::move(init);
    delete_instruction(list, deleted, *dec);
    if (compare) delete_instruction(list, deleted, *compare);
    for (std::size_t g : guards) delete_instruction(list, deleted, g);
    if (entry) {
      if (entry_test) delete_instruction(list, deleted, *entry_test);
      MiInstr bra = machine::mi_branch(K::Bra, symbol_from_text(loop_text));
      rewrite_entry(list, *entry) = std::move(bra);
    }
    MiInstr dbf = machine::mi_branch(K::Dbcc, symbol_from_text(loop_text), CondCode::F);
    dbf.dst = ea::DataReg{dc};
    if (!form_b) {
      dbf.label = list[m].label;
      rewrite_entry(list, m) = std::move(dbf);
    } else {
      const std::size_t q = scan_end;
      rewrite_entry(list, q) = std::move(dbf);
      rewrite_entry(list, m) = machine::mi_branch(K::Bra, symbol_from_text(exit_text));
      if (branches_to) {
        (*branches_to)[exit_text].push_back(m);
        (*branches_to)[loop_text].push_back(q);
      }
    }
    live_known = false;
  }
}

}  // namespace cc_core::mi_peephole
