// Narrowing and placement of the entry block's argument loads and frame
// addresses.
//
// Selection loads every incoming stack argument into a register at the
// entry and computes the addresses of frame locals there too, so those
// registers live from the entry to their last use, across calls and loops.
// Three passes, in this order, shorten that:
// - a long argument load whose value is only read as a word or a byte
//   loads just that low part of its slot (big-endian: +2 or +3);
// - a frame address moves down to just before its first use in the entry;
// - an argument load moves into the one block that reads it, or each
//   reading block gets its own copy under a fresh register, or an address
//   argument read after a call is loaded again just before that read.
// The analyses describe the function as it came in; each pass rebuilds the
// lists it edits once, at its end.
#include <algorithm>
#include <map>

#include "backend/vmir_memfold/memfold.hpp"

namespace cc_core::vmir_memfold {

namespace {

using m680x0::InstrKind;
namespace op = vmir::op;

const VReg kA5 = VReg::phys(vmir::PhysReg::a(5));
const VReg kArgloadsSp = VReg::phys(vmir::PhysReg::a(7));

bool is_call(const VmInstr& in) { return in.kind == InstrKind::Bsr || in.kind == InstrKind::Jsr; }

bool names_key(const std::vector<VReg>& list, const VReg& r) {
  return std::find(list.begin(), list.end(), r) != list.end();
}

std::optional<std::int16_t> frame_disp(const std::optional<VmOperand>& o) {
  if (!o) return std::nullopt;
  if (auto* x = o->as<op::Disp>(); x && x->base == kA5) return x->disp;
  return std::nullopt;
}

std::optional<VReg> virtual_dst(const VmInstr& in) {
  auto r = in.dst ? in.dst->as_reg() : std::nullopt;
  if (!r || !r->is_virtual()) return std::nullopt;
  return r;
}

bool is_reg(const std::optional<VmOperand>& o, const VReg& r) {
  return o && o->as_reg() && *o->as_reg() == r;
}

bool is_compare_or_test(const VmInstr& in) {
  switch (in.kind) {
    case InstrKind::Cmp: case InstrKind::Cmpa: case InstrKind::Cmpi: case InstrKind::Tst: case InstrKind::Btst:
      return true;
    default: return false;
  }
}

bool is_alu(InstrKind k) {
  switch (k) {
    case InstrKind::Add: case InstrKind::Sub: case InstrKind::And: case InstrKind::Or: case InstrKind::Eor:
    case InstrKind::Mulu: case InstrKind::Muls: case InstrKind::Cmp: return true;
    default: return false;
  }
}

bool is_address_register(const std::optional<VmOperand>& o) {
  auto r = o ? o->as_reg() : std::nullopt;
  if (!r) return false;
  return r->is_virtual() ? r->reg_class() == RegClass::Addr : r->phys_reg().bank == 1;
}

std::size_t access_width(const VmInstr& in) {
  if (in.size == vmir::Size::Byte) return 1;
  if (in.size == vmir::Size::Word) return 2;
  return 4;
}

bool in_loop(const std::vector<char>& loops, std::size_t b) { return b < loops.size() && loops[b]; }

// Rebuilds a list: before each old position the instructions scheduled
// there, then the old instruction unless it is deleted.
void rebuild(std::vector<VmInstr>& list, const std::map<std::size_t, std::vector<VmInstr>>& before,
             const std::vector<char>& deleted) {
  std::vector<VmInstr> out;
  out.reserve(list.size() + before.size());
  for (std::size_t i = 0; i <= list.size(); ++i) {
    if (auto it = before.find(i); it != before.end())
      for (const VmInstr& x : it->second) out.push_back(x);
    if (i < list.size() && !deleted[i]) out.push_back(std::move(list[i]));
  }
  list = std::move(out);
}

// Where each virtual register is read in one list, in order, made in one
// walk when first asked: finding the next read of a register then costs a
// search of its own reads, not a walk of the list. The list must not
// change while the positions are asked for.
class ReadPositions {
 public:
  explicit ReadPositions(const std::vector<VmInstr>& instrs) : instrs_(instrs) {}
  // The first position at or after `from` whose instruction reads r.
  std::optional<std::size_t> next(std::size_t from, const VReg& r) {
    if (!reads_) build();
    auto it = reads_->find(r);
    if (it == reads_->end()) return std::nullopt;
    auto at = std::lower_bound(it->second.begin(), it->second.end(), from);
    if (at == it->second.end()) return std::nullopt;
    return *at;
  }

 private:
  void build() {
    reads_.emplace();
    vmir::UsesDefs ud;
    for (std::size_t i = 0; i < instrs_.size(); ++i) {
      vmir::instr_uses_defs_into(instrs_[i], ud);
      for (const VReg& r : ud.uses) {
        if (!r.is_virtual()) continue;
        std::vector<std::size_t>& at = (*reads_)[r];
        if (at.empty() || at.back() != i) at.push_back(i);
      }
    }
  }
  const std::vector<VmInstr>& instrs_;
  std::optional<vmir::VRegMap<std::vector<std::size_t>>> reads_;
};

// Phase 1: the width each use reads, or none when some use refuses.
enum class Width : std::uint8_t { None, Byte, Word, Refused };

Width needed_width(const VmFunction& fn, const VReg& v, std::int32_t d) {
  Width width = Width::None;
  for (const VmBlock& b : fn.blocks)
    for (const VmInstr& in : b.instrs) {
      if (auto e = frame_disp(in.dst)) {
        const std::int32_t lo = *e, hi = std::min<std::int32_t>(lo + static_cast<std::int32_t>(access_width(in)) - 1, 32767);
        if (lo <= d + 3 && hi >= d) return Width::Refused;
      }
      if (in.kind == InstrKind::Lea)
        if (auto e = frame_disp(in.src); e && *e >= d && *e <= d + 3) return Width::Refused;
      auto [defs, uses] = vmir::instr_uses_defs(in);
      if (!names_key(uses, v)) continue;
      if (names_key(defs, v) || in.text || in.marked) return Width::Refused;
      const bool src_v = is_reg(in.src, v), dst_v = is_reg(in.dst, v);
      const bool dst_reg = in.dst && in.dst->as_reg();
      if (!dst_reg) {
        if (!src_v || !(is_alu(in.kind) || in.kind == InstrKind::Move)) return Width::Refused;
        if (in.kind == InstrKind::Move && in.size == vmir::Size::Byte && in.dst) {
          auto* p = in.dst->as<op::PreDec>();
          if (p && p->base == kArgloadsSp) return Width::Refused;
        }
      } else if (dst_v && !src_v) {
        if (in.kind != InstrKind::Cmp && in.kind != InstrKind::Cmpi && in.kind != InstrKind::Tst) return Width::Refused;
      } else if (!dst_v && src_v) {
        if (!is_alu(in.kind) && !(in.kind == InstrKind::Move && !is_address_register(in.dst))) return Width::Refused;
      } else {
        return Width::Refused;
      }
      if (in.size == vmir::Size::Word) width = Width::Word;
      else if (in.size == vmir::Size::Byte) width = width == Width::Word ? Width::Word : Width::Byte;
      else return Width::Refused;
    }
  return width;
}

bool narrow_argument_loads(VmFunction& fn, const RefCounts& counts) {
  bool changed = false;
  auto& entry = fn.blocks[0].instrs;
  for (std::size_t i = 0; i < entry.size(); ++i) {
    const VmInstr& in = entry[i];
    if (in.kind != InstrKind::Move || in.size != vmir::Size::Long || in.volatile_access || in.marked || in.text ||
        in.target)
      continue;
    auto d = frame_disp(in.src);
    auto v = virtual_dst(in);
    if (!d || *d < 8 || !v || v->reg_class() != RegClass::Data) continue;
    auto c = counts.find(*v);
    if (c == counts.end() || c->second.defs != 1 || c->second.uses == 0) continue;
    if (*d >= 32765) continue;
    const Width w = needed_width(fn, *v, *d);
    if (w != Width::Byte && w != Width::Word) continue;
    VmInstr& load = entry[i];
    load.size = w == Width::Word ? vmir::Size::Word : vmir::Size::Byte;
    load.src = VmOperand::disp(kA5, static_cast<std::int16_t>(*d + (w == Width::Word ? 2 : 3)));
    changed = true;
  }
  return changed;
}

// Phase 2: frame addresses sink to just before their first use.
bool sink_frame_addresses(VmFunction& fn, const RefCounts& counts) {
  auto& entry = fn.blocks[0].instrs;
  std::map<std::size_t, std::vector<VmInstr>> before;
  std::vector<char> deleted(entry.size(), 0);
  ReadPositions reads(entry);
  bool any = false;
  for (std::size_t i = 0; i < entry.size(); ++i) {
    const VmInstr& in = entry[i];
    if (in.kind != InstrKind::Lea || in.target || in.text || in.marked) continue;
    auto d = frame_disp(in.src);
    auto v = virtual_dst(in);
    if (!d || *d >= 0 || !v || v->reg_class() != RegClass::Addr) continue;
    auto c = counts.find(*v);
    if (c == counts.end() || c->second.defs != 1) continue;
    auto use = reads.next(i + 1, *v);
    if (!use || *use == i + 1) continue;
    bool blocked = false, all_leas = true;
    for (std::size_t k = i + 1; k < *use && !blocked; ++k) {
      const VmInstr& x = entry[k];
      const bool symbol_ok = match_symbol_lea(x).has_value() ||
                             (x.kind == InstrKind::Move && !x.src && x.target &&
                              x.target->kind == machine::MachineSymbol::Kind::Global);
      auto [defs, uses] = vmir::instr_uses_defs(x);
      if ((x.target && !symbol_ok) || x.opaque || x.text || names_key(defs, kA5)) blocked = true;
      all_leas = all_leas && x.kind == InstrKind::Lea;
    }
    if (blocked || all_leas) continue;
    std::size_t t = *use;
    if (entry[t].kind == InstrKind::Move && entry[t].src && entry[t].src->as_reg() &&
        entry[t].src->as_reg()->is_virtual()) {
      auto [pd, pu] = vmir::instr_uses_defs(entry[t - 1]);
      if (names_key(pd, *entry[t].src->as_reg())) t = t - 1;
    }
    if (t <= i + 1 || is_compare_or_test(entry[t - 1])) continue;
    deleted[i] = 1;
    before[t].push_back(in);
    any = true;
  }
  if (any) rebuild(entry, before, deleted);
  return any;
}

// The re-placement test of an address argument loaded at `load` and used
// in the entry block: where its first use is when the load may move there.
std::optional<std::size_t> replacement_point(const std::vector<VmInstr>& entry, ReadPositions& reads,
                                             std::size_t load, const VReg& v, std::int16_t d) {
  auto use = reads.next(load + 1, v);
  if (!use || *use == load + 1) return std::nullopt;
  bool call = false;
  for (std::size_t k = load + 1; k < *use; ++k) {
    const VmInstr& x = entry[k];
    call = call || is_call(x);
    auto [defs, uses] = vmir::instr_uses_defs(x);
    if (names_key(defs, kA5) || frame_disp(x.dst) == d || (x.kind == InstrKind::Lea && frame_disp(x.src) == d))
      return std::nullopt;
  }
  if (!call || is_compare_or_test(entry[*use - 1])) return std::nullopt;
  for (std::size_t k = *use; k < entry.size(); ++k)
    if (is_call(entry[k]) || entry[k].clobbers || entry[k].text) return std::nullopt;
  return use;
}

// Phase 3: argument loads go where they are read.
bool place_loads(VmFunction& fn, const RefCounts& counts, const std::vector<char>& loops) {
  const std::size_t nb = fn.blocks.size();
  std::vector<std::vector<std::size_t>> preds(nb);
  for (std::size_t b = 0; b < nb; ++b)
    for (std::size_t s : fn.blocks[b].succs)
      if (s < nb && std::find(preds[s].begin(), preds[s].end(), b) == preds[s].end()) preds[s].push_back(b);
  const auto top = max_vreg_index(fn.blocks);
  std::uint32_t next = top ? *top + 1 : 0;
  auto& entry = fn.blocks[0].instrs;
  const bool entry_in_loop = in_loop(loops, 0);
  std::map<std::size_t, std::vector<VmInstr>> before;
  std::vector<char> deleted(entry.size(), 0);
  std::map<std::size_t, std::vector<VmInstr>> prepend;
  ReadPositions reads(entry);
  bool changed = false;
  for (std::size_t i = 0; i < entry.size(); ++i) {
    const VmInstr& load = entry[i];
    if ((load.kind != InstrKind::Move && load.kind != InstrKind::Movea) || load.marked || load.text) continue;
    auto d = frame_disp(load.src);
    auto v = virtual_dst(load);
    if (!d || *d < 8 || !v || (v->reg_class() != RegClass::Data && v->reg_class() != RegClass::Addr)) continue;
    auto c = counts.find(*v);
    if (c == counts.end() || c->second.defs != 1) continue;
    std::vector<std::size_t> users;
    for (std::size_t b = 0; b < nb; ++b) {
      bool uses_v = false;
      for (const VmInstr& in : fn.blocks[b].instrs) {
        auto [defs, uses] = vmir::instr_uses_defs(in);
        uses_v = uses_v || names_key(uses, *v);
      }
      if (uses_v) users.push_back(b);
    }
    const bool entry_uses = !users.empty() && users.front() == 0;
    const bool movea_address = load.kind == InstrKind::Movea && v->reg_class() == RegClass::Addr;
    std::optional<std::size_t> r;
    if (entry_uses && movea_address && !entry_in_loop) r = replacement_point(entry, reads, i, *v, *d);
    auto move_to_first_use = [&] {
      deleted[i] = 1;
      before[*r].push_back(load);
      fn.loop_hints.insert(*v);
      changed = true;
    };
    if (users.size() == 1) {
      const std::size_t B = users.front();
      if (B == 0) {
        if (r) move_to_first_use();
      } else if (!in_loop(loops, B)) {
        deleted[i] = 1;
        prepend[B].push_back(load);
        fn.loop_hints.insert(*v);
        changed = true;
      }
      continue;
    }
    if (nb < 2) continue;
    bool clear_after = false;
    if (entry_uses) {
      clear_after = true;
      for (std::size_t k = i + 1; k < entry.size(); ++k)
        if (is_call(entry[k]) || entry[k].clobbers || entry[k].text) clear_after = false;
    }
    std::vector<std::optional<std::size_t>> chained_to(nb);
    std::vector<char> is_chained(nb, 0);
    auto is_user = [&](std::size_t b) { return std::find(users.begin(), users.end(), b) != users.end(); };
    if (movea_address)
      for (std::size_t b : users) {
        if (b == 0 || in_loop(loops, b) || preds[b].size() != 1) continue;
        const std::size_t p = preds[b][0];
        if (p == b || !is_user(p) || in_loop(loops, p) || is_chained[p]) continue;
        const bool light_b = is_light_block(fn.blocks[b].instrs);
        if (light_b && ((p != 0 && is_light_block(fn.blocks[p].instrs)) || (p == 0 && (r || clear_after)))) {
          chained_to[b] = p;
          is_chained[b] = 1;
        }
      }
    // A block chained to a block that was chained after it would find no
    // copy there: it takes its own.
    for (std::size_t b = 0; b < nb; ++b)
      if (is_chained[b] && is_chained[*chained_to[b]]) {
        is_chained[b] = 0;
        chained_to[b].reset();
      }
    bool incomplete = false;
    std::vector<std::optional<VReg>> holder(nb);
    for (std::size_t b : users) {
      if (b == 0) continue;
      if (in_loop(loops, b)) {
        incomplete = true;
        continue;
      }
      if (is_chained[b]) continue;
      const VReg fresh = VReg::virt(next++, v->reg_class());
      for (VmInstr& in : fn.blocks[b].instrs) rename_vreg_in_instr(in, *v, fresh);
      VmInstr copy = load;
      copy.dst = VmOperand::reg(fresh);
      prepend[b].push_back(std::move(copy));
      holder[b] = fresh;
      changed = true;
    }
    for (std::size_t b = 0; b < nb; ++b)
      if (is_chained[b] && holder[*chained_to[b]])
        for (VmInstr& in : fn.blocks[b].instrs) rename_vreg_in_instr(in, *v, *holder[*chained_to[b]]);
    if (incomplete) continue;
    if (entry_uses) {
      if (r) {
        move_to_first_use();
      } else if (clear_after) {
        fn.loop_hints.insert(*v);
        changed = true;
      }
    } else {
      deleted[i] = 1;
      fn.loop_hints.insert(*v);
      changed = true;
    }
  }
  if (!before.empty() || std::find(deleted.begin(), deleted.end(), 1) != deleted.end())
    rebuild(entry, before, deleted);
  for (auto& [b, list] : prepend) {
    auto& ins = fn.blocks[b].instrs;
    ins.insert(ins.begin(), list.begin(), list.end());
  }
  return changed;
}

}  // namespace

bool is_light_block(const std::vector<VmInstr>& instrs) {
  std::vector<VReg> seen;
  for (const VmInstr& in : instrs) {
    if (is_call(in) || in.clobbers || in.text) return false;
    auto [defs, uses] = vmir::instr_uses_defs(in);
    for (const auto* list : {&defs, &uses})
      for (const VReg& k : *list)
        if (k.is_virtual() && k.reg_class() == RegClass::Addr && !names_key(seen, k)) seen.push_back(k);
  }
  return seen.size() <= 2;
}

bool place_argument_loads(VmFunction& fn, RefCountMemo& memo) {
  if (fn.blocks.empty()) return false;
  const RefCounts& counts = memo.counts();
  const std::vector<char> loops = loop_blocks(fn);
  bool changed = narrow_argument_loads(fn, counts);
  if (!in_loop(loops, 0)) changed = sink_frame_addresses(fn, counts) || changed;
  changed = place_loads(fn, counts, loops) || changed;
  return changed;
}

}  // namespace cc_core::vmir_memfold
