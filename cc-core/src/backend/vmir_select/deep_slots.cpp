// Frames that are still deeper than a 16-bit displacement reaches when
// selection comes. Stack slots stay frame slots through the optimiser, so
// promotion and dead-store removal can take them; a frame still over 32 KB
// here would put every slot past the limit, and every spill slot below
// them, behind a 32-bit offset. Its largest slots of alignment 4 or less
// are taken out of the frame instead, as run-time allocations after a saved
// stack pointer at the entry, restored before every return, until the
// static frame fits (a frame they cannot bring within reach stays).
#include <algorithm>
#include <numeric>

#include "backend/vmir_select/select.hpp"

namespace cc_core::vmir_select {
namespace {

constexpr std::uint64_t kFrameReach = 32768;

std::uint64_t align_up(std::uint64_t v, std::uint64_t a) { return (v + a - 1) / a * a; }

std::uint32_t laid_out_size(const inst::Alloca& a) {
  const std::uint32_t size = a.size ? a.size : ir::type_byte_size(a.ty);
  return size < 5 ? 4 : size;
}

// The frame the slots not `moved` (by entry-block slot; none when null)
// take one after another, without the sharing of disjoint block scopes
// (which only makes it smaller).
std::uint64_t unshared_frame(const IrFunction& f, const std::vector<char>* moved) {
  std::uint64_t total = 0;
  std::size_t k = 0;
  for (const IrBlock& b : f.blocks)
    for (const IrInst& i : b.insts)
      if (const auto* a = inst_as<inst::Alloca>(i)) {
        const bool out = moved && b.id == f.blocks.front().id && (*moved)[k++];
        if (out) continue;
        const std::uint64_t align = a->align < 5 ? 4 : a->align;
        total = align_up(total, align) + align_up(laid_out_size(*a), align);
      }
  return total;
}

std::uint64_t deepest_slot(const HashMap<ValId, std::int32_t>& offsets) {
  std::uint64_t deepest = 0;
  for (const auto& [v, off] : offsets) deepest = std::max<std::uint64_t>(deepest, static_cast<std::uint64_t>(-std::int64_t{off}));
  return deepest;
}

}  // namespace

std::optional<IrFunction> deep_slots_at_run_time(const IrFunction& func) {
  if (func.blocks.empty() || unshared_frame(func, nullptr) <= kFrameReach) return std::nullopt;
  const auto offsets = stack_slot_offsets(func);
  if (!offsets || deepest_slot(*offsets) <= kFrameReach) return std::nullopt;
  // The entry block's slots by position, and those that may move: the
  // largest first, the later of two of one size first.
  const std::vector<IrInst>& entry = func.blocks.front().insts;
  std::vector<std::size_t> slots;
  for (std::size_t p = 0; p < entry.size(); ++p)
    if (inst_as<inst::Alloca>(entry[p])) slots.push_back(p);
  std::vector<std::size_t> movable;
  for (std::size_t k = 0; k < slots.size(); ++k)
    if (inst_as<inst::Alloca>(entry[slots[k]])->align < 5) movable.push_back(k);
  std::stable_sort(movable.begin(), movable.end(), [&](std::size_t x, std::size_t y) {
    const std::uint32_t sx = laid_out_size(*inst_as<inst::Alloca>(entry[slots[x]]));
    const std::uint32_t sy = laid_out_size(*inst_as<inst::Alloca>(entry[slots[y]]));
    return sx != sy ? sx > sy : x > y;
  });
  // Slots move in that order while the frame is past the reach; the
  // running count subtracts each one's share, checked against the whole
  // count where it says the frame fits.
  // A frame its movable slots cannot bring within reach stays as it is.
  std::vector<char> moved(slots.size(), 0);
  for (std::size_t k : movable) moved[k] = 1;
  if (unshared_frame(func, &moved) > kFrameReach) return std::nullopt;
  std::fill(moved.begin(), moved.end(), 0);
  std::uint64_t estimate = unshared_frame(func, &moved);
  std::size_t next = 0;
  while (estimate > kFrameReach && next < movable.size()) {
    const std::size_t k = movable[next++];
    moved[k] = 1;
    const std::uint64_t share = align_up(laid_out_size(*inst_as<inst::Alloca>(entry[slots[k]])), 4);
    estimate = estimate > share ? estimate - share : 0;
    if (estimate <= kFrameReach) estimate = unshared_frame(func, &moved);
  }
  if (next == 0) return std::nullopt;

  IrFunction out = func;
  IrBlock& e = out.blocks.front();
  const ValId sp = out.next_value++;
  out.value_types.assign(sp, IrType::Ptr);
  std::vector<IrInst> insts;
  std::vector<std::uint32_t> lines;
  insts.reserve(e.insts.size() + 1);
  lines.reserve(e.insts.size() + 1);
  insts.push_back(inst::SaveSP{sp});
  lines.push_back(0);
  for (std::size_t k = 0; k < slots.size(); ++k)
    if (moved[k]) {
      const auto* a = inst_as<inst::Alloca>(e.insts[slots[k]]);
      const std::uint32_t size = a->size ? a->size : ir::type_slot_size(a->ty);
      insts.push_back(inst::DynAlloca{a->dst, IrOperand::c(size)});
      lines.push_back(0);
    }
  for (std::size_t p = 0, k = 0; p < e.insts.size(); ++p) {
    if (k < slots.size() && slots[k] == p && moved[k++]) continue;
    insts.push_back(std::move(e.insts[p]));
    lines.push_back(p < e.lines.size() ? e.lines[p] : 0);
  }
  e.insts = std::move(insts);
  e.lines = std::move(lines);
  for (IrBlock& b : out.blocks)
    if (std::holds_alternative<term::Ret>(b.term)) {
      b.insts.push_back(inst::RestoreSP{IrOperand::v(sp)});
      b.lines.push_back(0);
    }
  return out;
}

}  // namespace cc_core::vmir_select
