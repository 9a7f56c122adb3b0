// Runs of constant byte stores into adjacent frame bytes become word and
// long stores of one immediate each: bytes passed through d0 by moveq, and
// immediate bytes stored through an address register set by lea from an even
// A5 displacement. A5 is an even frame address, so a word or long store at
// an even displacement from it is aligned; the byte at the lowest address is
// the most significant one of the merged value.
#include "backend/mi_peephole/mi_peephole.hpp"

#include <charconv>

#include <fmt/format.h>

namespace cc_core::mi_peephole {

using K = InstrKind;
namespace ea = m680x0::ea;

namespace {

std::optional<std::size_t> next_live(std::span<const MiInstr> list, std::size_t pos) {
  for (; pos < list.size(); ++pos)
    if (!is_deleted_entry(list[pos])) return pos;
  return std::nullopt;
}

struct Item {
  std::optional<std::size_t> moveq;
  std::size_t store;
  std::int32_t disp;
  std::uint8_t byte;
};

// The displacement of a byte store of d0 into an A5 slot, as an instruction
// or as a raw line "move.b d0,<d>(a5)".
std::optional<std::int32_t> d0_byte_store_offset(const MiInstr& mi) {
  if (mi.raw) {
    std::string_view t = *mi.raw;
    while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
    if (!t.starts_with("move.b ")) return std::nullopt;
    t.remove_prefix(7);
    while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
    if (!t.starts_with("d0,") || !t.ends_with("(a5)")) return std::nullopt;
    t = t.substr(3, t.size() - 7);
    if (!t.empty() && t.front() == '+') t.remove_prefix(1);
    std::int32_t d = 0;
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), d);
    if (ec != std::errc() || end != t.data() + t.size() || t.empty()) return std::nullopt;
    return d;
  }
  if (mi.kind != K::Move || mi.size != MiSize::Byte || mi.src != Operand(ea::DataReg{0}) || !mi.dst)
    return std::nullopt;
  const auto* d = std::get_if<ea::AddrDisp>(&*mi.dst);
  if (!d || d->an != 5) return std::nullopt;
  return d->disp;
}

std::optional<std::int32_t> moveq_into_d0(const MiInstr& mi) {
  if (mi.kind != K::Moveq || mi.label || mi.raw || !mi.src || mi.dst != Operand(ea::DataReg{0})) return std::nullopt;
  const auto* imm = std::get_if<ea::Immediate>(&*mi.src);
  if (!imm) return std::nullopt;
  return static_cast<std::int32_t>(imm->value);
}

// Items i.. of a run grouped as the stores allow: a long group of four from
// an even displacement, a word group of two or three remaining, odd starts
// and a last even item alone. Each group is (first item, count).
std::vector<std::pair<std::size_t, std::size_t>> groups_of(const std::vector<Item>& items) {
  std::vector<std::pair<std::size_t, std::size_t>> out;
  for (std::size_t i = 0; i < items.size();) {
    const std::size_t left = items.size() - i;
    if (items[i].disp % 2 != 0 || left == 1) {
      ++i;
    } else if (left >= 4) {
      out.emplace_back(i, 4);
      i += 4;
    } else {
      out.emplace_back(i, 2);
      i += 2;
    }
  }
  return out;
}

std::uint32_t group_value(const std::vector<Item>& items, std::size_t first, std::size_t count) {
  std::uint32_t v = 0;
  for (std::size_t i = first; i < first + count; ++i) v = (v << 8) | items[i].byte;
  return v;
}

MiInstr immediate_store(std::uint32_t v, std::size_t count, std::uint8_t an, std::int32_t d) {
  const bool word = count == 2;
  if (d < -32768 || d > 32767)
    return machine::mi_raw(word ? fmt::format("\tmove.w #${:04X},{}(a5)", v, d)
                                : fmt::format("\tmove.l #${:08X},{}(a5)", v, d));
  return machine::mi_op(K::Move, word ? MiSize::Word : MiSize::Long, Operand(ea::Immediate{v}),
                        Operand(ea::AddrDisp{an, static_cast<std::int16_t>(d)}));
}

// The run is left alone when one of its entries is a device access, or when
// something reads the flags its last store left (a merged store sets them
// from the whole value).
bool run_may_merge(std::span<const MiInstr> list, const std::vector<Item>& items) {
  for (const Item& it : items)
    if (list[it.store].volatile_access || (it.moveq && list[*it.moveq].volatile_access)) return false;
  return condition_codes_dead_after(list, items.back().store + 1, 1);
}

// Byte stores of d0 after moveq constants.
void merge_d0_byte_stores(RuleList& list, DeletedMap& deleted) {
  constexpr KindSet kStarts{K::Moveq};
  for (std::size_t i = next_of_kind(list, 0, kStarts); i < list.size(); i = next_of_kind(list, i + 1, kStarts)) {
    const auto k = moveq_into_d0(list[i]);
    if (!k) continue;
    const auto j = next_live(list, i + 1);
    if (!j || list[*j].label || list[*j].data) continue;
    const auto d = d0_byte_store_offset(list[*j]);
    if (!d) continue;
    std::vector<Item> items{{i, *j, *d, static_cast<std::uint8_t>(*k)}};
    std::int64_t expected = std::int64_t{*d} + 1;
    std::uint8_t held = static_cast<std::uint8_t>(*k);
    for (auto p = next_live(list, *j + 1); p; p = next_live(list, *p + 1)) {
      const MiInstr& mi = list[*p];
      if (mi.label || mi.data) break;
      if (const auto k2 = moveq_into_d0(mi)) {
        const auto q = next_live(list, *p + 1);
        if (!q || list[*q].label || list[*q].data || d0_byte_store_offset(list[*q]) != expected) break;
        held = static_cast<std::uint8_t>(*k2);
        items.push_back({*p, *q, static_cast<std::int32_t>(expected), held});
        p = q;
      } else if (d0_byte_store_offset(mi) == expected) {
        items.push_back({std::nullopt, *p, static_cast<std::int32_t>(expected), held});
      } else {
        break;
      }
      ++expected;
    }
    if (items.size() < 2 || !run_may_merge(list, items)) {
      i = *j;
      continue;
    }
    for (const auto& [first, count] : groups_of(items)) {
      rewrite_entry(list, items[first].store) = immediate_store(group_value(items, first, count), count, 5, items[first].disp);
      std::optional<std::size_t> last_moveq;
      for (std::size_t g = first; g < first + count; ++g) {
        if (g != first) delete_instruction(list, deleted, items[g].store);
        if (!items[g].moveq) continue;
        if (last_moveq) delete_instruction(list, deleted, *last_moveq);
        last_moveq = items[g].moveq;
      }
    }
    i = items.back().store;
  }
}

// Whether An holds, unchanged, an even A5 frame address set by lea before
// `pos`.
bool even_frame_address(std::span<const MiInstr> list, std::size_t pos, std::uint8_t an) {
  for (std::size_t p = pos; p-- > 0;) {
    const MiInstr& mi = list[p];
    if (is_deleted_entry(mi)) continue;
    if (mi.label) return false;
    if (mi.kind == K::Lea && !mi.raw && mi.dst == Operand(ea::AddrReg{an}) && mi.src)
      if (const auto* d = std::get_if<ea::AddrDisp>(&*mi.src); d && d->an == 5) return d->disp % 2 == 0;
    if (mi.data || (register_effects(mi).written & m680x0::reg_a(an))) return false;
  }
  return false;
}

std::optional<std::pair<std::uint8_t, std::int32_t>> immediate_byte_store(const MiInstr& mi) {
  if (mi.kind != K::Move || mi.size != MiSize::Byte || mi.label || mi.raw || mi.data || !mi.src || !mi.dst)
    return std::nullopt;
  if (!std::holds_alternative<ea::Immediate>(*mi.src)) return std::nullopt;
  if (const auto* ind = std::get_if<ea::AddrInd>(&*mi.dst)) return std::pair{ind->reg, 0};
  if (const auto* d = std::get_if<ea::AddrDisp>(&*mi.dst)) return std::pair{d->an, std::int32_t{d->disp}};
  return std::nullopt;
}

// Immediate byte stores through an address register.
void merge_immediate_byte_stores(RuleList& list, DeletedMap& deleted) {
  constexpr KindSet kStarts{K::Move};
  for (std::size_t i = next_of_kind(list, 0, kStarts); i < list.size(); i = next_of_kind(list, i + 1, kStarts)) {
    const auto first = immediate_byte_store(list[i]);
    if (!first || first->first > 7) continue;
    const std::uint8_t an = first->first;
    std::vector<Item> items{
        {std::nullopt, i, first->second, static_cast<std::uint8_t>(std::get<ea::Immediate>(*list[i].src).value)}};
    for (auto p = next_live(list, i + 1); p; p = next_live(list, *p + 1)) {
      const auto s = immediate_byte_store(list[*p]);
      if (!s || s->first != an || s->second != items.back().disp + 1) break;
      items.push_back({std::nullopt, *p, s->second, static_cast<std::uint8_t>(std::get<ea::Immediate>(*list[*p].src).value)});
    }
    if (items.size() < 2 || !even_frame_address(list, i, an) || !run_may_merge(list, items)) {
      i = items.back().store;
      continue;
    }
    for (const auto& [g0, count] : groups_of(items)) {
      rewrite_entry(list, items[g0].store) = immediate_store(group_value(items, g0, count), count, an, items[g0].disp);
      for (std::size_t g = g0 + 1; g < g0 + count; ++g) delete_instruction(list, deleted, items[g].store);
    }
    i = items.back().store;
  }
}

}  // namespace

void merge_byte_stores(RuleList& list, DeletedMap& deleted) {
  merge_d0_byte_stores(list, deleted);
  merge_immediate_byte_stores(list, deleted);
}

}  // namespace cc_core::mi_peephole
