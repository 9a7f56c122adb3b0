// Packing of spill slots: once an allocation has placed its spill code, the
// slots whose values are never live at the same time share one frame slot.
//
// The spill code reaches a slot in two ways only: as d16(A5), and, past
// 16-bit reach, through (s) right after `movea.l #d,s; adda.l a5,s`. A slot
// is treated like a variable of its own: a full store kills it, every
// other access reads it, and its liveness is solved over the blocks. Two
// slots interfere when one is written while the other is live, or when
// both are live on entry to the function; slots of one size are then
// packed first fit in the order they were made, and every access moves to
// its packed slot. No access moves further from A5 than it was. A
// reference to the slot area in any other form leaves the slots as they
// are.
#include <algorithm>
#include <array>
#include <optional>
#include <span>

#include "backend/vmir_regalloc/dense_sets.hpp"
#include "backend/vmir_regalloc/regalloc.hpp"
#include "backend/vmir_regalloc/rewrite.hpp"

namespace cc_core::vmir_regalloc {

namespace {

using m680x0::InstrKind;
namespace op = vmir::op;

// Beyond this many slots the interference rows would take more memory than
// the sharing is worth; such functions keep their slots.
constexpr std::size_t kMaxSharedSlots = 8192;

class SlotSharingBits {
 public:
  explicit SlotSharingBits(std::size_t n = 0) : words_((n + 63) / 64, 0) {}
  void set(std::size_t i) { words_[i / 64] |= std::uint64_t{1} << (i % 64); }
  void reset(std::size_t i) { words_[i / 64] &= ~(std::uint64_t{1} << (i % 64)); }
  std::size_t words() const { return words_.size(); }
  bool test(std::size_t i) const { return (words_[i / 64] >> (i % 64)) & 1; }
  SlotSharingBits& operator|=(const SlotSharingBits& o) {
    for (std::size_t w = 0; w < words_.size(); ++w) words_[w] |= o.words_[w];
    return *this;
  }
  template <class F>
  void each(F&& f) const {
    for (std::size_t w = 0; w < words_.size(); ++w)
      for (std::uint64_t x = words_[w]; x != 0; x &= x - 1)
        f(w * 64 + static_cast<std::size_t>(__builtin_ctzll(x)));
  }

 private:
  std::vector<std::uint64_t> words_;
};

struct Slot {
  std::int32_t base = 0;  // displacement of its lowest byte
  std::int32_t size = 4;
};

// The slots in the order they were made: nearest A5 first.
struct SlotTable {
  std::vector<Slot> slots;

  std::optional<std::size_t> find(std::int32_t d) const {
    // The first slot whose base is at or below d.
    auto it = std::partition_point(slots.begin(), slots.end(), [&](const Slot& s) { return s.base > d; });
    if (it == slots.end() || d >= it->base + it->size) return std::nullopt;
    return static_cast<std::size_t>(it - slots.begin());
  }
};

struct Access {
  std::size_t slot;
  bool read;
  bool write;
};

const VReg kA5Key = VReg::phys(PhysReg::a(5));

// The immediate and the register of a `movea.l #d,s; adda.l a5,s` pair
// that starts at instrs[i].
std::optional<std::pair<std::int32_t, VReg>> far_address(const std::vector<VmInstr>& instrs, std::size_t i) {
  if (i + 1 >= instrs.size()) return std::nullopt;
  const VmInstr& m = instrs[i];
  const VmInstr& a = instrs[i + 1];
  if (m.kind != InstrKind::Movea || !m.src || !m.dst || a.kind != InstrKind::Adda || !a.src || !a.dst) return std::nullopt;
  auto v = m.src->as_imm();
  auto s = m.dst->as_reg();
  if (!v || !s || a.src->as_reg() != kA5Key || a.dst != m.dst) return std::nullopt;
  return std::pair{*v, *s};
}

// Whether a store of this instruction into a slot covers the whole slot and
// reads nothing of it.
bool full_store(const VmInstr& in, const Slot& s, std::int32_t d) {
  if ((in.kind != InstrKind::Move && in.kind != InstrKind::Movem) || in.reads_dst || d != s.base) return false;
  if (s.size == 4) return in.size == vmir::Size::Long;
  return in.kind == InstrKind::Move && in.size == vmir::Size::Byte;  // the extended format: 12 bytes
}

struct Scan {
  const SlotTable& table;
  std::int32_t top;  // the slot area is below this displacement (exclusive)
  bool foreign = false;

  bool in_area(std::int64_t d) const { return d < top && d >= table.slots.back().base; }

  // The slot accesses of instrs[i], reads before writes; marks `foreign`
  // when the instruction refers to the slot area in a form the scan does
  // not know.
  void accesses(const std::vector<VmInstr>& instrs, std::size_t i, std::vector<Access>& out) {
    out.clear();
    const VmInstr& in = instrs[i];
    std::optional<std::pair<std::int32_t, VReg>> far;
    if (i >= 2) far = far_address(instrs, i - 2);
    if (far && !in_area(far->first)) far.reset();
    bool far_used = false;
    auto operand = [&](const std::optional<VmOperand>& o, bool is_dst) {
      if (!o) return;
      std::optional<std::int32_t> d;
      if (auto* x = o->as<op::Disp>(); x && x->base == kA5Key && in_area(x->disp)) d = x->disp;
      if (auto* x = o->as<op::Ind>(); x && far && x->base == far->second) {
        d = far->first;
        far_used = true;
      }
      if (auto* x = o->as<op::Indexed>(); x && x->base == kA5Key && in_area(x->disp)) foreign = true;
      if (auto* m = o->as<op::Machine>()) {
        if (auto* a = std::get_if<m680x0::ea::AddrDisp>(&m->op); a && a->an == 5 && in_area(a->disp)) foreign = true;
        if (auto* a = std::get_if<m680x0::ea::AddrIdx>(&m->op); a && a->an == 5 && in_area(a->disp)) foreign = true;
      }
      if (!d) return;
      auto s = table.find(*d);
      if (!s || in.kind == InstrKind::Lea || in.kind == InstrKind::Pea || in.text) {
        foreign = true;
        return;
      }
      if (!is_dst) out.push_back({*s, true, false});
      else if (full_store(in, table.slots[*s], *d)) out.push_back({*s, false, true});
      else out.push_back({*s, true, true});
    };
    operand(in.src, false);
    operand(in.dst, true);
    if (far && !far_used) foreign = true;
    // Reads first, so a slot read and written by one instruction stays live
    // above it; otherwise in operand order. The list is at most two long, so
    // it is ordered in place rather than through a sort's buffer.
    for (std::size_t i = 1; i < out.size(); ++i)
      for (std::size_t j = i; j > 0 && out[j].read && !out[j - 1].read; --j) std::swap(out[j], out[j - 1]);
  }
};

// A long move that does nothing besides copying its source.
bool plain_long_move(const VmInstr& in) {
  return in.kind == InstrKind::Move && in.size == vmir::Size::Long && !in.is_opaque() &&
         !in.volatile_access && !in.reads_dst && in.constraints.empty() && in.clobbers == 0 &&
         in.uses == 0 && in.src && in.dst;
}

std::optional<VReg> virtual_reg(const std::optional<VmOperand>& o) {
  auto r = o ? o->as_reg() : std::nullopt;
  if (!r || !r->is_virtual()) return std::nullopt;
  return r;
}

// Once two slots are one, a copy between the values they held can become a
// reload of a slot, register copies, and a store back into the same slot:
//   move.l d(a5),v1; move.l v1,v2; ...; move.l vk,d(a5)
// When each register of the run is named nowhere else, the run moves
// nothing and goes, unless a later reader wants the condition codes it
// sets.
void drop_slot_round_trips(VmFunction& fn, const Scan& scan) {
  // How often each virtual register is named, by class and index, and the
  // flags live after each instruction: made the first time a run back into
  // its slot is found.
  std::optional<std::array<std::vector<std::uint32_t>, 3>> named;
  auto once_each = [&](const VReg& r) {
    if (!named) {
      named.emplace();
      vmir::UsesDefs lists;
      auto count = [&](const std::vector<VReg>& regs) {
        for (const VReg& k : regs) {
          if (!k.is_virtual() || k.cls >= 3) continue;
          auto& list = (*named)[k.cls];
          if (k.index >= list.size()) list.resize(std::size_t{k.index} + 1 + k.index / 2, 0);
          ++list[k.index];
        }
      };
      for (const VmBlock& blk : fn.blocks)
        for (const VmInstr& in : blk.instrs) {
          vmir::instr_uses_defs_into(in, lists);
          count(lists.defs);
          count(lists.uses);
        }
    }
    if (r.cls >= 3) return false;
    const auto& list = (*named)[r.cls];
    return r.index < list.size() && list[r.index] == 2;
  };
  std::optional<std::vector<std::vector<std::uint16_t>>> flags;
  std::vector<VReg> run;
  for (std::size_t b = 0; b < fn.blocks.size(); ++b) {
    auto& ins = fn.blocks[b].instrs;
    std::vector<char> gone;
    bool any = false;
    for (std::size_t i = 0; i < ins.size(); ++i) {
      const VmInstr& load = ins[i];
      if (!plain_long_move(load)) continue;
      const auto* slot = load.src->as<op::Disp>();
      auto r = virtual_reg(load.dst);
      if (!slot || slot->base != kA5Key || !scan.in_area(slot->disp) || !r) continue;
      // The run of copies from the loaded register, up to a store.
      run.assign(1, *r);
      for (std::size_t j = i + 1; j < ins.size() && plain_long_move(ins[j]); ++j) {
        if (virtual_reg(ins[j].src) != r) break;
        if (const auto* back = ins[j].dst->as<op::Disp>()) {
          if (*back == *slot && std::all_of(run.begin(), run.end(), once_each)) {
            if (!flags) flags = flag_liveness(fn.blocks);
            if ((*flags)[b][j] == 0) {
              if (gone.empty()) gone.assign(ins.size(), 0);
              std::fill(gone.begin() + static_cast<std::ptrdiff_t>(i),
                        gone.begin() + static_cast<std::ptrdiff_t>(j) + 1, 1);
              any = true;
              i = j;
            }
          }
          break;
        }
        r = virtual_reg(ins[j].dst);
        if (!r) break;
        run.push_back(*r);
      }
    }
    if (!any) continue;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < ins.size(); ++i) {
      if (gone[i]) continue;
      if (kept != i) ins[kept] = std::move(ins[i]);
      ++kept;
    }
    ins.resize(kept);
  }
}

}  // namespace

void share_spill_slots(VmFunction& fn, SpillSlots& slots, std::int32_t frame_base) {
  if (slots.size() < 2) return;
  // The distinct slots; a Float register's slot holds the extended format.
  std::vector<std::int32_t> bases;
  for (const auto& [v, d] : slots) bases.push_back(d);
  std::sort(bases.begin(), bases.end(), std::greater<>());
  bases.erase(std::unique(bases.begin(), bases.end()), bases.end());
  if (bases.size() < 2 || bases.size() > kMaxSharedSlots) return;
  SlotTable table;
  for (std::int32_t b : bases) table.slots.push_back({b, 4});
  for (const auto& [v, d] : slots)
    if (v.cls == static_cast<std::uint8_t>(RegClass::Float)) table.slots[*table.find(d)].size = 12;
  // Slots that overlap, or reach above the frame locals, are not the spill
  // code's.
  for (std::size_t i = 0; i + 1 < table.slots.size(); ++i)
    if (table.slots[i + 1].base + table.slots[i + 1].size > table.slots[i].base) return;
  if (table.slots.front().base + table.slots.front().size > -frame_base) return;

  const std::size_t n = table.slots.size();
  const std::size_t nb = fn.blocks.size();
  Scan scan{table, -frame_base};
  // Every instruction's accesses in one list: instruction k of the function
  // (counting through the blocks) has those from `at[k]` to `at[k + 1]`.
  std::vector<Access> acc;
  std::vector<std::uint32_t> at{0};
  std::vector<std::size_t> block_first(nb + 1, 0);
  std::vector<Access> here;
  for (std::size_t b = 0; b < nb; ++b) {
    const auto& ins = fn.blocks[b].instrs;
    block_first[b] = at.size() - 1;
    for (std::size_t i = 0; i < ins.size(); ++i) {
      scan.accesses(ins, i, here);
      acc.insert(acc.end(), here.begin(), here.end());
      at.push_back(static_cast<std::uint32_t>(acc.size()));
    }
  }
  block_first[nb] = at.size() - 1;
  if (scan.foreign) return;
  auto accesses_of = [&](std::size_t k) {
    return std::span<const Access>(acc.data() + at[k], at[k + 1] - at[k]);
  };

  // Liveness of the slots over the blocks. Only a slot some block reads
  // before writing it can be live at a block's edge, so the block sets
  // number those alone.
  constexpr std::uint32_t kLocal = UINT32_MAX;
  std::vector<std::uint32_t> edge_id(n, kLocal);
  std::vector<std::size_t> edge_slot;
  {
    std::vector<std::size_t> written_in(n, SIZE_MAX);
    for (std::size_t b = 0; b < nb; ++b)
      for (std::size_t k = block_first[b]; k < block_first[b + 1]; ++k) {
        for (const Access& a : accesses_of(k))
          if (a.read && written_in[a.slot] != b && edge_id[a.slot] == kLocal) {
            edge_id[a.slot] = static_cast<std::uint32_t>(edge_slot.size());
            edge_slot.push_back(a.slot);
          }
        for (const Access& a : accesses_of(k))
          if (a.write && !a.read) written_in[a.slot] = b;
      }
  }
  const std::size_t w = (edge_slot.size() + 63) / 64;
  std::vector<std::uint64_t> gen(nb * w, 0), kill(nb * w, 0), live_in, live_out;
  for (std::size_t b = 0; b < nb && w > 0; ++b) {
    std::uint64_t* g = gen.data() + b * w;
    std::uint64_t* x = kill.data() + b * w;
    for (std::size_t k = block_first[b]; k < block_first[b + 1]; ++k) {
      for (const Access& a : accesses_of(k)) {
        const std::uint32_t e = edge_id[a.slot];
        if (a.read && e != kLocal && !(x[e / 64] >> (e % 64) & 1))
          g[e / 64] |= std::uint64_t{1} << (e % 64);
      }
      for (const Access& a : accesses_of(k)) {
        const std::uint32_t e = edge_id[a.slot];
        if (a.write && !a.read && e != kLocal) x[e / 64] |= std::uint64_t{1} << (e % 64);
      }
    }
  }
  solve_block_liveness(fn.blocks, w, gen, kill, live_in, live_out);
  // The slots a block's edge set holds.
  auto each_edge_slot = [&](const std::vector<std::uint64_t>& sets, std::size_t b, auto f) {
    each_bit(sets.data() + b * w, w, [&](std::size_t e) { f(edge_slot[e]); });
  };

  // Interference: a write meets every slot live after it; the slots live on
  // entry meet each other. The slots live at a point are a list, with each
  // slot's place in it, and the same as bits: a write meets a short list
  // member by member and a long one a word at a time.
  std::vector<SlotSharingBits> rows(n, SlotSharingBits(n));
  if (nb > 0)
    each_edge_slot(live_in, 0, [&](std::size_t s) {
      each_edge_slot(live_in, 0, [&](std::size_t t) { rows[s].set(t); });
    });
  PlacedList<std::uint32_t> live(n);
  SlotSharingBits live_bits(n);
  auto enter = [&](std::size_t s) {
    live.enter(static_cast<std::uint32_t>(s), static_cast<std::uint32_t>(s));
    live_bits.set(s);
  };
  for (std::size_t b = 0; b < nb; ++b) {
    for (std::uint32_t s : live.values()) live_bits.reset(s);
    live.clear();
    each_edge_slot(live_out, b, enter);
    for (std::size_t k = block_first[b + 1]; k-- > block_first[b];) {
      const auto list = accesses_of(k);
      for (const Access& a : list)
        if (a.write) {
          if (live.values().size() > live_bits.words()) rows[a.slot] |= live_bits;
          else
            for (std::uint32_t s : live.values()) rows[a.slot].set(s);
        }
      for (const Access& a : list)
        if (a.write && !a.read) {
          live.leave(static_cast<std::uint32_t>(a.slot));
          live_bits.reset(a.slot);
        }
      for (const Access& a : list)
        if (a.read) enter(a.slot);
    }
  }
  for (std::size_t i = 0; i < n; ++i) rows[i].each([&](std::size_t j) { rows[j].set(i); });

  // First fit in the order the slots were made, each size on its own.
  struct Packed {
    std::int32_t size;
    SlotSharingBits occupied;
    std::int32_t base = 0;
  };
  std::vector<Packed> packed;
  std::vector<std::size_t> home(n);
  for (std::size_t i = 0; i < n; ++i) {
    std::size_t p = 0;
    while (p < packed.size() && (packed[p].size != table.slots[i].size || packed[p].occupied.test(i))) ++p;
    if (p == packed.size()) packed.push_back({table.slots[i].size, SlotSharingBits(n)});
    packed[p].occupied |= rows[i];
    packed[p].occupied.set(i);
    home[i] = p;
  }
  if (packed.size() == n) return;
  std::int32_t depth = frame_base;
  for (Packed& p : packed) {
    depth += p.size;
    p.base = -depth;
  }
  auto moved = [&](std::int32_t d) -> std::int32_t {
    const std::size_t s = *table.find(d);
    return d - table.slots[s].base + packed[home[s]].base;
  };

  for (VmBlock& blk : fn.blocks) {
    auto& ins = blk.instrs;
    for (std::size_t i = 0; i < ins.size(); ++i) {
      for (auto* o : {&ins[i].src, &ins[i].dst})
        if (*o)
          if (auto* x = (*o)->as<op::Disp>(); x && x->base == kA5Key && scan.in_area(x->disp))
            x->disp = static_cast<std::int16_t>(moved(x->disp));
      if (auto far = far_address(ins, i); far && scan.in_area(far->first))
        ins[i].src = VmOperand::imm(moved(far->first));
    }
  }
  for (auto& [v, d] : slots) d = moved(d);
  drop_slot_round_trips(fn, scan);
}

}  // namespace cc_core::vmir_regalloc
