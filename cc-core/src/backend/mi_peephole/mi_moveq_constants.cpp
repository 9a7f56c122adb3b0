// Immediates that fit a moveq:
// - cmpi.l #n,ea with n a nonzero signed byte becomes moveq #n,Dk /
//   cmp.l ea,Dk with a free Dk, the conditions that read it mirrored;
// - move.x ea,Dn / op.x #n,Dn (add, and, or) becomes moveq #n,Dn /
//   op.x ea,Dn;
// - addi.l and subi.l of a byte constant beyond the quick range go through
//   a free register loaded by moveq;
// - a constant load of a value the register already holds goes, and a
//   compare with an immediate a data register holds takes the register.
#include "backend/mi_peephole/phase2.hpp"

#include <algorithm>
#include <array>

#include "backend/mi_liveness/mi_liveness.hpp"

namespace cc_core::mi_peephole {

using K = InstrKind;
namespace ea = m680x0::ea;
using m680x0::CondCode;

namespace {

bool fits_byte(std::int64_t v) { return v >= -128 && v <= 127; }

std::optional<std::int32_t> immediate_of(const std::optional<Operand>& o) {
  if (!o) return std::nullopt;
  if (const auto* i = std::get_if<ea::Immediate>(&*o)) return static_cast<std::int32_t>(i->value);
  return std::nullopt;
}

// The condition that reads the same outcome with the operands exchanged.
std::optional<CondCode> mirrored(CondCode c) {
  switch (c) {
    case CondCode::Hi: return CondCode::Cs;
    case CondCode::Cs: return CondCode::Hi;
    case CondCode::Ls: return CondCode::Cc;
    case CondCode::Cc: return CondCode::Ls;
    case CondCode::Ge: return CondCode::Le;
    case CondCode::Le: return CondCode::Ge;
    case CondCode::Lt: return CondCode::Gt;
    case CondCode::Gt: return CondCode::Lt;
    case CondCode::Ne: case CondCode::Eq: return c;
    default: return std::nullopt;
  }
}

// The data registers an operand reads.
std::uint8_t data_registers_in(const Operand& o) {
  std::uint8_t out = 0;
  const auto index = [&](const m680x0::IndexReg& idx) {
    if (idx.kind == m680x0::IndexKind::Data && idx.reg < 8) out |= static_cast<std::uint8_t>(1u << idx.reg);
  };
  if (const auto* d = std::get_if<ea::DataReg>(&o); d && d->reg < 8) out |= static_cast<std::uint8_t>(1u << d->reg);
  if (const auto* p = std::get_if<ea::RegPair>(&o)) {
    if (p->hi < 8) out |= static_cast<std::uint8_t>(1u << p->hi);
    if (p->lo < 8) out |= static_cast<std::uint8_t>(1u << p->lo);
  }
  if (const auto* x = std::get_if<ea::AddrIdx>(&o)) index(x->idx);
  if (const auto* x = std::get_if<ea::PcIdxEnc>(&o)) index(x->idx);
  if (const auto* x = std::get_if<ea::PcIdx>(&o)) index(x->idx);
  return out;
}

// What the scratch choices share: liveness, regions and the saved
// registers of each region.
struct Scratch {
  std::span<const MiInstr> list;
  std::vector<RegSet> live;
  std::vector<std::size_t> region_of;
  boost::unordered_flat_map<std::size_t, std::uint8_t> saved;
  std::uint8_t read_somewhere = 0;

  Scratch(const RuleList& l, RegSet live_out)
      : list(l), live(mi_liveness::liveness_at_exit(l, live_out, l.liveness())), region_of(function_region_starts(l)) {
    read_somewhere = data_registers_read(l) & 0xfcu;
  }
  // D0, D1, then the registers the function saves on every path.
  std::vector<std::uint8_t> candidates(std::size_t pos) {
    const std::size_t start = region_of[pos];
    auto it = saved.find(start);
    if (it == saved.end())
      it = saved.emplace(start, saved_data_registers(list, start, function_region_end(list, start))).first;
    std::vector<std::uint8_t> out{0, 1};
    for (std::uint8_t n = 2; n < 8; ++n)
      if (it->second & (1u << n)) out.push_back(n);
    return out;
  }
  bool free_at(std::size_t pos, std::uint8_t n) const {
    if (live[pos] & m680x0::reg_d(n)) return false;
    return n < 2 || (read_somewhere & (1u << n));
  }
  std::optional<std::uint8_t> for_compare(std::size_t pos, std::uint8_t operand_regs) {
    for (const std::uint8_t n : candidates(pos))
      if (!(operand_regs & (1u << n)) && free_at(pos, n)) return n;
    return std::nullopt;
  }
  std::optional<std::uint8_t> for_add(std::size_t pos, std::uint8_t dn) {
    for (const std::uint8_t n : candidates(pos)) {
      if (n == dn || !free_at(pos, n)) continue;
      if (n < 2) {
        // D0 and D1 only where the function has already written them.
        bool written = false;
        for (std::size_t i = region_of[pos]; i < pos && !written; ++i)
          written = !is_deleted_entry(list[i]) && (register_effects(list[i]).written & m680x0::reg_d(n));
        if (!written) continue;
      }
      return n;
    }
    return std::nullopt;
  }
};

bool compare_target_kind(const Operand& o) {
  return std::holds_alternative<ea::DataReg>(o) || std::holds_alternative<ea::AddrInd>(o) ||
         std::holds_alternative<ea::AddrDisp>(o) || std::holds_alternative<ea::AddrIdx>(o) ||
         std::holds_alternative<ea::AbsShort>(o) || std::holds_alternative<ea::AbsLong>(o) ||
         std::holds_alternative<ea::Sym>(o) || std::holds_alternative<ea::SymPc>(o) ||
         std::holds_alternative<ea::SymBase>(o);
}

// Positions that another route may enter: function entries, lines next to
// raw text, labels data items name.
std::vector<std::uint8_t> flow_entries(std::span<const MiInstr> list) {
  std::vector<std::uint8_t> out(list.size(), 0);
  boost::unordered_flat_set<std::string> named;
  for (const MiInstr& mi : list)
    if (mi.data) {
      MiInstr items = mi;
      items.target.reset();
      for (const std::string& s : referenced_labels(std::span<const MiInstr>(&items, 1))) named.insert(s);
    }
  const auto rawish = [](const MiInstr& mi) { return is_raw_line(mi) || mi.kind == K::Illegal; };
  for (std::size_t i = 0; i < list.size(); ++i) {
    const MiInstr& mi = list[i];
    if (mi.label && (mi.label->kind == MachineSymbol::Kind::Global || mi.label->kind == MachineSymbol::Kind::Fastcall ||
                     named.contains(machine::fmt_symbol(*mi.label))))
      out[i] = 1;
    if (rawish(mi) || (i > 0 && rawish(list[i - 1]))) out[i] = 1;
  }
  return out;
}

// The analyses of the list as it stands before the first rewrite: a list
// without a single candidate is never analysed.
struct CompareAnalyses {
  LabelTable labels;
  std::optional<Predecessors> preds;
  std::vector<std::uint8_t> entries;
  std::optional<Scratch> scratch;

  CompareAnalyses(const RuleList& list, RegSet live_out)
      : labels(label_positions(list)), preds(predecessor_lists(list, labels)) {
    if (!preds) return;
    entries = flow_entries(list);
    scratch.emplace(list, live_out);
  }
};

void compares_through_moveq(RuleList& list, RegSet live_out) {
  std::optional<CompareAnalyses> analyses;
  PendingList pending;
  constexpr KindSet kStarts{K::Cmpi};
  for (std::size_t c = next_of_kind(list, 0, kStarts); c < list.size(); c = next_of_kind(list, c + 1, kStarts)) {
    const MiInstr& cmp = list[c];
    if (cmp.kind != K::Cmpi || cmp.label || cmp.raw || cmp.size != MiSize::Long || !cmp.dst) continue;
    const auto n = immediate_of(cmp.src);
    if (!n || *n == 0 || !fits_byte(*n) || !compare_target_kind(*cmp.dst)) continue;
    if (!analyses) analyses.emplace(list, live_out);
    if (!analyses->preds) return;
    const LabelMap& labels = analyses->labels;
    const auto& preds = analyses->preds;
    const auto& entries = analyses->entries;
    Scratch& scratch = *analyses->scratch;
    // Every reader of the flags the compare sets, and the entries between.
    boost::unordered_flat_set<std::size_t> users, inside, seen;
    std::vector<std::size_t> work = *successors(list, labels, c);
    bool ok = true;
    while (ok && !work.empty()) {
      const std::size_t p = work.back();
      work.pop_back();
      if (p >= list.size() || !seen.insert(p).second) continue;
      const MiInstr& mi = list[p];
      if (mi.kind == K::Bsr || mi.kind == K::Jsr) continue;
      if (mi.kind == K::Dbcc) {
        ok = false;
        break;
      }
      const Effects e = register_effects(mi);
      if (e.read & m680x0::kRegCcr) {
        if ((mi.kind != K::Bcc && mi.kind != K::Scc) || mi.raw || !mi.cond || !mirrored(*mi.cond)) {
          ok = false;
          break;
        }
        users.insert(p);
      } else if (e.written & m680x0::kRegCcr) {
        continue;
      } else {
        inside.insert(p);
      }
      const auto next = successors(list, labels, p);
      if (!next) {
        ok = false;
        break;
      }
      work.insert(work.end(), next->begin(), next->end());
    }
    if (!ok || users.empty()) continue;
    // Nothing may reach the readers but through the compare.
    std::vector<std::size_t> back(users.begin(), users.end());
    std::sort(back.begin(), back.end());
    boost::unordered_flat_set<std::size_t> taken(back.begin(), back.end());
    while (ok && !back.empty()) {
      const std::size_t p = back.back();
      back.pop_back();
      if (entries[p]) {
        ok = false;
        break;
      }
      for (const std::size_t q : (*preds)[p]) {
        if (q == c) continue;
        if (!inside.contains(q) && !users.contains(q)) {
          ok = false;
          break;
        }
        if (taken.insert(q).second) back.push_back(q);
      }
    }
    if (!ok) continue;
    const auto first = next_live_entry(list, c);
    if (!first || !users.contains(*first)) continue;
    const auto k = scratch.for_compare(c, data_registers_in(*cmp.dst));
    if (!k) continue;
    MiInstr compare = machine::mi_op(K::Cmp, MiSize::Long, *cmp.dst, ea::DataReg{*k});
    compare.volatile_access = cmp.volatile_access;
    rewrite_entry(list, c) = machine::mi_op(K::Moveq, std::nullopt, ea::Immediate{static_cast<std::uint32_t>(*n)}, ea::DataReg{*k});
    queue_insertion(pending, c, std::move(compare));
    for (const std::size_t u : users) {
      MiInstr& user = rewrite_entry(list, u);
      user.cond = *mirrored(*user.cond);
    }
  }
  insert_pending(list, DeletedMap(list.size(), 0), std::move(pending));
}

bool load_source_kind(const Operand& o, std::uint8_t dn) {
  if (std::holds_alternative<ea::AddrInd>(o) || std::holds_alternative<ea::AddrDisp>(o) ||
      std::holds_alternative<ea::AbsShort>(o) || std::holds_alternative<ea::AbsLong>(o) ||
      std::holds_alternative<ea::Sym>(o) || std::holds_alternative<ea::SymPc>(o) ||
      std::holds_alternative<ea::SymBase>(o))
    return true;
  if (const auto* d = std::get_if<ea::DataReg>(&o)) return d->reg != dn;
  if (const auto* x = std::get_if<ea::AddrIdx>(&o))
    return !(x->idx.kind == m680x0::IndexKind::Data && x->idx.reg == dn);
  return false;
}

std::int64_t value_at(std::uint32_t v, MiSize size) {
  switch (size) {
    case MiSize::Byte: return static_cast<std::int8_t>(v);
    case MiSize::Word: return static_cast<std::int16_t>(v);
    case MiSize::Long: return static_cast<std::int32_t>(v);
  }
  return v;
}

void loads_before_constant_operations(RuleList& list, std::uint64_t live_out_widths) {
  if (list.empty()) return;
  // Taken before the first rewrite, and only when a candidate asks.
  std::optional<std::vector<mi_liveness::Lanes>> widths;
  const auto take_widths = [&] {
    if (!widths) widths = mi_liveness::live_width_masks(list, live_out_widths, list.liveness()).second;
  };
  constexpr KindSet kStarts{K::Move};
  for (std::size_t m = next_of_kind(list, 0, kStarts); m < list.size(); m = next_of_kind(list, m + 1, kStarts)) {
    MiInstr& load = list[m];
    if (load.kind != K::Move || !load.size || load.raw || load.data || !load.src) continue;
    const auto dn = data_register_of(load.dst);
    if (!dn || !load_source_kind(*load.src, *dn)) continue;
    const auto o = next_live_entry(list, m);
    if (!o) continue;
    MiInstr& op = list[*o];
    if (op.label || op.raw || op.size != load.size || op.dst != Operand(ea::DataReg{*dn})) continue;
    const bool add = op.kind == K::Add || op.kind == K::Addi;
    const bool logic = op.kind == K::And || op.kind == K::Andi || op.kind == K::Or || op.kind == K::Ori;
    if (!add && !logic) continue;
    const auto* imm = op.src ? std::get_if<ea::Immediate>(&*op.src) : nullptr;
    if (!imm) continue;
    const std::int64_t v = value_at(imm->value, *op.size);
    if (!fits_byte(v)) continue;
    if (logic && op.size != MiSize::Long) continue;
    if (add) {
      if (std::holds_alternative<ea::DataReg>(*load.src) || (v >= -8 && v <= 8)) continue;
      take_widths();
      const unsigned need = ((*widths)[*o] >> (8 * *dn)) & 0xffu;
      if (op.size != MiSize::Long && need > (op.size == MiSize::Byte ? 1u : 2u)) continue;
    }
    take_widths();
    const Operand source = *load.src;
    const bool was_volatile = load.volatile_access;
    MiInstr moveq = machine::mi_op(K::Moveq, std::nullopt, ea::Immediate{static_cast<std::uint32_t>(v)}, ea::DataReg{*dn});
    moveq.label = load.label;
    rewrite_entry(list, m);
    rewrite_entry(list, *o);
    load = std::move(moveq);
    op.kind = add ? K::Add : (op.kind == K::And || op.kind == K::Andi) ? K::And : K::Or;
    op.src = source;
    op.volatile_access = was_volatile;
    m = *o;
  }
}

void adds_through_moveq(RuleList& list, RegSet live_out) {
  std::optional<Scratch> scratch;
  PendingList pending;
  constexpr KindSet kStarts{K::Add, K::Addi, K::Sub, K::Subi};
  for (std::size_t i = next_of_kind(list, 0, kStarts); i < list.size(); i = next_of_kind(list, i + 1, kStarts)) {
    MiInstr& a = list[i];
    if (a.raw || a.data || a.target || a.cond || a.size != MiSize::Long) continue;
    const bool add = a.kind == K::Add || a.kind == K::Addi;
    if (!add && a.kind != K::Sub && a.kind != K::Subi) continue;
    const auto k = immediate_of(a.src);
    const auto dn = data_register_of(a.dst);
    if (!k || !dn || !fits_byte(*k) || (*k >= -8 && *k <= 8)) continue;
    if (!scratch) scratch.emplace(list, live_out);
    const auto t = scratch->for_add(i, *dn);
    if (!t) continue;
    MiInstr op = machine::mi_op(add ? K::Add : K::Sub, MiSize::Long, ea::DataReg{*t}, ea::DataReg{*dn});
    op.volatile_access = a.volatile_access;
    MiInstr moveq = machine::mi_op(K::Moveq, std::nullopt, ea::Immediate{static_cast<std::uint32_t>(*k)}, ea::DataReg{*t});
    moveq.label = a.label;
    rewrite_entry(list, i) = std::move(moveq);
    queue_insertion(pending, i, std::move(op));
  }
  insert_pending(list, DeletedMap(list.size(), 0), std::move(pending));
}

// A load of a known constant into Dn.
std::optional<std::pair<std::uint8_t, std::uint32_t>> constant_load(const MiInstr& mi) {
  if (mi.raw || mi.data) return std::nullopt;
  if (mi.kind == K::Clr && mi.size == MiSize::Long) {
    const auto n = data_register_of(mi.dst ? mi.dst : mi.src);
    if (n) return std::pair{*n, 0u};
    return std::nullopt;
  }
  if (mi.kind != K::Moveq && !(mi.kind == K::Move && mi.size == MiSize::Long)) return std::nullopt;
  const auto n = data_register_of(mi.dst);
  const auto* imm = mi.src ? std::get_if<ea::Immediate>(&*mi.src) : nullptr;
  if (!n || !imm) return std::nullopt;
  return std::pair{*n, imm->value};
}

bool clears_constants(const MiInstr& mi) {
  return mi.label || mi.kind == K::Movem || mi.kind == K::Exg || mi.kind == K::Bsr || mi.kind == K::Jsr ||
         mi.kind == K::Illegal || is_raw_call_line(mi);
}

// The data registers each entry writes, read once from the list's kind
// effects and kept for the whole pass: the pass only deletes entries, and a
// deleted entry is never asked about again.
class WrittenData {
 public:
  explicit WrittenData(const RuleList& list) : effects_(list, list.liveness()) {}
  RegSet operator()(std::span<const MiInstr> list, std::size_t i) const {
    return register_effects(list[i], effects_[i]).written & kDataRegisters;
  }

 private:
  static constexpr RegSet kDataRegisters = 0xffu;
  mi_liveness::EntryEffects effects_;
};

// Whether every route into `p` comes from a load of the same constant
// into Dn, one of them the load at p itself around a loop. `seen` holds,
// per entry, the number of the last walk that reached it; `work` is the
// walk's room, kept by the caller between asks (one at every constant load).
bool loaded_on_every_route(std::span<const MiInstr> list, const Predecessors& preds, const WrittenData& written,
                           std::vector<std::uint32_t>& seen, std::vector<std::size_t>& work, std::uint32_t walk,
                           std::size_t p, std::uint8_t n, std::uint32_t k) {
  const auto into = preds[p];
  if (into.empty()) return false;
  work.assign(into.begin(), into.end());
  bool self = false, other = false;
  while (!work.empty()) {
    const std::size_t q = work.back();
    work.pop_back();
    if (seen[q] == walk) continue;
    seen[q] = walk;
    const MiInstr& mi = list[q];
    if (!is_deleted_entry(mi) && !is_label_only(mi)) {
      if (mi.kind == K::Movem || mi.kind == K::Exg || mi.kind == K::Bsr || mi.kind == K::Jsr ||
          mi.kind == K::Illegal || mi.data || (mi.raw && !is_blank_entry(mi)))
        return false;
      if (const auto c = constant_load(mi); c && c->first == n) {
        if (c->second != k) return false;
        (q == p ? self : other) = true;
        continue;
      }
      if (written(list, q) & m680x0::reg_d(n)) return false;
    } else if (mi.data) {
      return false;
    }
    if (q == p) return false;
    if (preds[q].empty()) return false;
    work.insert(work.end(), preds[q].begin(), preds[q].end());
  }
  return self && other;
}

// For a compare of a data register with a nonzero immediate, a data
// register known to hold the immediate at the compare's size: cmp Dk,Dn
// sets the flags cmpi sets, in fewer cycles and bytes.
std::optional<std::uint8_t> register_holding(const MiInstr& mi,
                                             const std::array<std::optional<std::uint32_t>, 8>& known) {
  if ((mi.kind != K::Cmpi && mi.kind != K::Cmp) || mi.raw || mi.label || !mi.size || !data_register_of(mi.dst))
    return std::nullopt;
  const auto* imm = mi.src ? std::get_if<ea::Immediate>(&*mi.src) : nullptr;
  if (!imm) return std::nullopt;
  const std::uint32_t mask = *mi.size == MiSize::Byte ? 0xffu : *mi.size == MiSize::Word ? 0xffffu : 0xffffffffu;
  // A compare with zero is a test, which other rules look for.
  if ((imm->value & mask) == 0) return std::nullopt;
  for (std::uint8_t n = 0; n < 8; ++n)
    if (known[n] && ((*known[n] ^ imm->value) & mask) == 0) return n;
  return std::nullopt;
}

void remove_known_constant_loads(RuleList& list) {
  const LabelTable labels = label_positions(list);
  const auto preds = predecessor_lists(list, labels);
  DeletedMap deleted(list.size(), 0);
  const WrittenData written(list);
  std::vector<std::uint32_t> seen(list.size(), 0);
  std::vector<std::size_t> work;
  std::uint32_t walks = 0;
  std::array<std::optional<std::uint32_t>, 8> known{};
  bool changed = false;
  for (std::size_t p = 0; p < list.size(); ++p) {
    const MiInstr& mi = list[p];
    if (is_deleted_entry(mi)) continue;
    if (clears_constants(mi) || mi.data) {
      known.fill(std::nullopt);
      if (is_label_only(mi) || !constant_load(mi)) continue;
    }
    if (const auto c = constant_load(mi)) {
      const auto [n, k] = *c;
      const bool redundant =
          known[n] == k || (preds && loaded_on_every_route(list, *preds, written, seen, work, ++walks, p, n, k));
      if (redundant && !mi.label && flags_dead_via_successors(list, labels, p)) {
        delete_instruction(list, deleted, p);
        changed = true;
      }
      known[n] = k;
      continue;
    }
    if (const auto n = register_holding(mi, known)) {
      MiInstr& cmp = rewrite_entry(list, p);
      cmp.kind = K::Cmp;
      cmp.src = ea::DataReg{*n};
      continue;
    }
    const RegSet w = written(list, p);
    for (std::uint8_t n = 0; n < 8; ++n)
      if (w & m680x0::reg_d(n)) known[n].reset();
  }
  if (changed) insert_pending(list, deleted, {});
}

}  // namespace

void moveq_compares_and_loads(RuleList& list, RegSet live_out, std::uint64_t) {
  compares_through_moveq(list, live_out);
  loads_before_constant_operations(list, returned_widths(live_out));
}

void moveq_adds_and_known_constants(RuleList& list, RegSet live_out) {
  adds_through_moveq(list, live_out);
  remove_known_constant_loads(list);
}

}  // namespace cc_core::mi_peephole
