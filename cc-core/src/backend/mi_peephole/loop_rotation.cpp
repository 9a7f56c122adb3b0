// Top-tested loops get their test repeated at the bottom, where the branch
// back to the test stood, so that each round takes one branch fewer; when
// the test is known to pass on the first entry the copy at the top goes.
#include "backend/mi_peephole/mi_peephole.hpp"

namespace cc_core::mi_peephole {

using K = InstrKind;
namespace ea = m680x0::ea;
using m680x0::CondCode;

namespace {

bool is_setup(const MiInstr& mi) {
  switch (mi.kind) {
    case K::Move: case K::Movea: case K::Moveq: case K::Lea: case K::Swap: case K::Ext: case K::Addq: case K::Subq:
    case K::Not: case K::Neg: case K::Clr:
      break;
    default: return false;
  }
  return mi.dst && (std::holds_alternative<ea::DataReg>(*mi.dst) || std::holds_alternative<ea::AddrReg>(*mi.dst));
}

bool ends_block_search(K k) {
  switch (k) {
    case K::Bra: case K::Bsr: case K::Bcc: case K::Dbcc: case K::Jmp: case K::Jsr: case K::Rts: case K::Rtr:
    case K::Rte: case K::Trap: case K::Illegal:
      return true;
    default: return false;
  }
}

std::optional<std::size_t> next_live(std::span<const MiInstr> list, std::size_t pos) {
  for (; pos < list.size(); ++pos)
    if (!is_deleted_entry(list[pos])) return pos;
  return std::nullopt;
}

std::int64_t at_size(std::uint32_t v, MiSize size, bool is_signed) {
  switch (size) {
    case MiSize::Byte: return is_signed ? static_cast<std::int8_t>(v) : static_cast<std::int64_t>(v & 0xff);
    case MiSize::Word: return is_signed ? static_cast<std::int16_t>(v) : static_cast<std::int64_t>(v & 0xffff);
    case MiSize::Long: return is_signed ? static_cast<std::int32_t>(v) : static_cast<std::int64_t>(v);
  }
  return 0;
}

// Whether `cmp v,k` at `size` takes a branch on `c`; none when not known.
std::optional<bool> branch_taken(CondCode c, std::uint32_t v, std::uint32_t k, MiSize size) {
  const std::int64_t uv = at_size(v, size, false), uk = at_size(k, size, false);
  const std::int64_t sv = at_size(v, size, true), sk = at_size(k, size, true);
  switch (c) {
    case CondCode::Hi: return uv > uk;
    case CondCode::Ls: return uv <= uk;
    case CondCode::Cc: return uv >= uk;
    case CondCode::Cs: return uv < uk;
    case CondCode::Ne: return uv != uk;
    case CondCode::Eq: return uv == uk;
    case CondCode::Pl: if (uk != 0) return std::nullopt; return sv >= 0;
    case CondCode::Mi: if (uk != 0) return std::nullopt; return sv < 0;
    case CondCode::Ge: return sv >= sk;
    case CondCode::Lt: return sv < sk;
    case CondCode::Gt: return sv > sk;
    case CondCode::Le: return sv <= sk;
    default: return std::nullopt;
  }
}

// Whether a raw line, a data line or an attached record names the label.
bool referenced_outside_branches(std::span<const MiInstr> list, const std::string& label) {
  for (std::size_t i = 0; i < list.size(); ++i) {
    const MiInstr& mi = list[i];
    if (is_deleted_entry(mi) || !(mi.raw || mi.data || mi.aux)) continue;
    MiInstr alone = mi;
    alone.target.reset();
    if (LabelReferences(std::span<const MiInstr>(&alone, 1)).referenced(label)) return true;
  }
  return false;
}

struct Rotation {
  std::size_t back;                 // the bra back to the loop head
  std::vector<std::size_t> block;   // the setup and the compare at the head
  std::size_t test_branch;
  std::vector<MiInstr> bottom;      // copies, then the branches
  bool remove_top;
};

}  // namespace

// Whether one of the labels standing at `pos` (label-only or deleted
// entries, then the first instruction) displays as `text`.
bool label_run_after(std::span<const MiInstr> list, std::size_t pos, const std::string& text) {
  for (; pos < list.size(); ++pos) {
    const MiInstr& mi = list[pos];
    if (is_deleted_entry(mi)) continue;
    if (!mi.label) return false;
    if (machine::fmt_symbol(*mi.label) == text) return true;
    if (!is_label_only(mi)) return false;
  }
  return false;
}

std::optional<std::uint32_t> known_constant_before(std::span<const MiInstr> list, std::size_t pos, std::uint8_t n,
                                                   const LabelReferences& refs) {
  for (std::size_t j = pos; j-- > 0;) {
    const MiInstr& mi = list[j];
    if (is_deleted_entry(mi)) continue;
    if (mi.label && refs.referenced(machine::fmt_symbol(*mi.label))) return std::nullopt;
    if (is_label_only(mi)) continue;
    if (mi.kind == K::Bra || mi.kind == K::Jmp || mi.kind == K::Rts || mi.kind == K::Rtr || mi.kind == K::Rte ||
        mi.kind == K::Rtd || mi.data)
      return std::nullopt;
    if (!(register_effects(mi).written & m680x0::reg_d(n))) continue;
    const bool full = mi.kind == K::Moveq || (mi.kind == K::Move && mi.size == MiSize::Long);
    if (!full || !mi.src || mi.dst != Operand(ea::DataReg{n})) return std::nullopt;
    if (const auto* imm = std::get_if<ea::Immediate>(&*mi.src)) return imm->value;
    return std::nullopt;
  }
  return std::nullopt;
}

void rotate_loops(std::vector<MiInstr>& list, DeletedMap& deleted, PendingList& pending, std::uint8_t opt_level,
                  bool opt_size) {
  if (opt_level == 0) return;
  const bool setups_allowed = opt_level >= 2 && !opt_size;
  std::optional<LabelReferences> refs;
  std::optional<LabelMap> labels;
  // How many branches name each label; raw lines and data referring to a
  // label make it unknown (counted high).
  std::optional<boost::unordered_flat_map<std::string, std::size_t>> branch_counts;
  std::vector<Rotation> rotations;
  std::vector<std::uint8_t> claimed(list.size(), 0);
  for (std::size_t l = 0; l < list.size(); ++l) {
    if (!is_label_only(list[l]) || list[l].raw || list[l].data) continue;
    const std::string head = machine::fmt_symbol(*list[l].label);
    std::vector<std::size_t> block;
    std::optional<std::size_t> compare;
    for (std::size_t p = l + 1; p < list.size() && !compare; ++p) {
      const MiInstr& mi = list[p];
      if (is_deleted_entry(mi)) continue;
      if (mi.label || mi.data || mi.raw || ends_block_search(mi.kind)) break;
      if (mi.kind == K::Cmp || mi.kind == K::Cmpa || mi.kind == K::Cmpi || mi.kind == K::Tst) {
        compare = p;
      } else if (!is_setup(mi) || block.size() == 3) {
        break;
      }
      block.push_back(p);
    }
    if (!compare || (block.size() > 1 && !setups_allowed)) continue;
    const auto tb = next_live(list, *compare + 1);
    if (!tb || list[*tb].kind != K::Bcc || list[*tb].label) continue;
    const auto bt = branch_target(list[*tb]);
    if (!bt || bt->cls < 2 || bt->cls > 15) continue;
    const auto fp = next_live(list, *tb + 1);
    if (!fp || !is_label_only(list[*fp])) continue;
    const std::string first = machine::fmt_symbol(*list[*fp].label);
    std::optional<std::size_t> back;
    for (std::size_t p = *fp + 1; p < list.size(); ++p)
      if (list[p].kind == K::Bra && list[p].target && machine::fmt_symbol(*list[p].target) == head) {
        back = p;
        break;
      }
    if (!back || claimed[*back]) continue;
    if (!labels) labels = label_positions(list);
    const auto t_at = labels->find(bt->text);
    if (t_at == labels->end()) continue;
    const bool inside = t_at->second > l && t_at->second <= *back;
    const auto cond = static_cast<CondCode>(bt->cls);
    Rotation r{*back, block, *tb, {}, false};
    for (std::size_t p : block) {
      MiInstr copy = list[p];
      copy.label.reset();
      r.bottom.push_back(std::move(copy));
    }
    const MachineSymbol& t_sym = *list[*tb].target;
    const MachineSymbol& f_sym = *list[*fp].label;
    // A rotation that needs a second branch grows the code for no round
    // saved when the loop is left: not when optimising for size.
    const bool needs_second = !label_run_after(list, *back + 1, inside ? first : bt->text);
    if (needs_second && opt_size) continue;
    if (inside) {
      r.bottom.push_back(machine::mi_branch(K::Bcc, t_sym, cond));
      if (needs_second) r.bottom.push_back(machine::mi_branch(K::Bra, f_sym));
    } else {
      r.bottom.push_back(machine::mi_branch(K::Bcc, f_sym, static_cast<CondCode>(bt->cls ^ 1)));
      if (needs_second) r.bottom.push_back(machine::mi_branch(K::Bra, t_sym));
    }
    // The top test goes when the first entry is known to fall through and
    // the head is reached by nothing but the fall-in and the back branch.
    const MiInstr& cmp = list[*compare];
    if (block.size() == 1 && cmp.size && cmp.dst && std::holds_alternative<ea::DataReg>(*cmp.dst) &&
        (cmp.kind == K::Tst ? !cmp.src : cmp.kind == K::Cmpi && cmp.src &&
                                             std::holds_alternative<ea::Immediate>(*cmp.src))) {
      if (!refs) refs.emplace(list);
      if (!branch_counts) {
        branch_counts.emplace();
        for (const MiInstr& mi : list)
          if (mi.target && !is_deleted_entry(mi)) ++(*branch_counts)[machine::fmt_symbol(*mi.target)];
      }
      const auto uses = branch_counts->find(head);
      const bool only_back = uses != branch_counts->end() && uses->second == 1;
      const bool only_branches = only_back && !referenced_outside_branches(list, head);
      const std::uint8_t n = std::get<ea::DataReg>(*cmp.dst).reg;
      const std::uint32_t k = cmp.kind == K::Tst ? 0 : std::get<ea::Immediate>(*cmp.src).value;
      if (only_branches && n < 8)
        if (const auto v = known_constant_before(list, l, n, *refs))
          if (const auto taken = branch_taken(cond, *v, k, *cmp.size); taken && !*taken) r.remove_top = true;
    }
    claimed[*back] = 1;
    rotations.push_back(std::move(r));
  }
  for (Rotation& r : rotations) {
    const std::optional<MachineSymbol> back_label = list[r.back].label;
    list[r.back] = std::move(r.bottom.front());
    list[r.back].label = back_label;
    for (std::size_t i = 1; i < r.bottom.size(); ++i) queue_insertion(pending, r.back, std::move(r.bottom[i]));
    if (r.remove_top) {
      for (std::size_t p : r.block) delete_instruction(list, deleted, p);
      delete_instruction(list, deleted, r.test_branch);
    }
  }
}

}  // namespace cc_core::mi_peephole
