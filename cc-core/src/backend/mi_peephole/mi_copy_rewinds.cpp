// A block copy through (Ay)+,(Ax)+ or -(Ay),-(Ax) followed by four pointer
// adjustments that step both pointers back over the copied bytes and then
// forward again: the four cancel and go.
#include "backend/mi_peephole/phase2.hpp"

namespace cc_core::mi_peephole {

using K = InstrKind;
namespace ea = m680x0::ea;

namespace {

std::int64_t bytes(MiSize s) { return s == MiSize::Byte ? 1 : s == MiSize::Word ? 2 : 4; }

// The pointers of a copy move with the addressing pair of the rule.
std::optional<std::pair<std::uint8_t, std::uint8_t>> copy_pointers(const MiInstr& mi, bool post) {
  if (mi.kind != K::Move || mi.label || mi.raw || mi.data || !mi.size || !mi.src || !mi.dst) return std::nullopt;
  std::uint8_t y = 0, x = 0;
  if (post) {
    const auto* s = std::get_if<ea::AddrPostInc>(&*mi.src);
    const auto* d = std::get_if<ea::AddrPostInc>(&*mi.dst);
    if (!s || !d) return std::nullopt;
    y = s->reg;
    x = d->reg;
  } else {
    const auto* s = std::get_if<ea::AddrPreDec>(&*mi.src);
    const auto* d = std::get_if<ea::AddrPreDec>(&*mi.dst);
    if (!s || !d) return std::nullopt;
    y = s->reg;
    x = d->reg;
  }
  if (y == 7 || x == 7 || y == x) return std::nullopt;
  return std::pair{y, x};
}

// An adjustment of R by v in a form the rule accepts.
bool adjusts(const MiInstr& mi, std::uint8_t r, std::int64_t v, bool lea_only) {
  if (mi.label || mi.raw || mi.data) return false;
  if (lea_only && mi.kind != K::Lea) return false;
  if (mi.kind != K::Lea && mi.kind != K::Add && mi.kind != K::Adda && mi.kind != K::Addq && mi.kind != K::Sub &&
      mi.kind != K::Suba && mi.kind != K::Subq)
    return false;
  const auto adj = address_adjustment(mi, r, true);
  return adj && *adj == v;
}

void rewinds(RuleList& list, bool post) {
  DeletedMap deleted(list.size(), 0);
  bool changed = false;
  constexpr KindSet kStarts{K::Move};
  for (std::size_t i = next_of_kind(list, 0, kStarts); i < list.size(); i = next_of_kind(list, i + 1, kStarts)) {
    const auto ptrs = copy_pointers(list[i], post);
    if (!ptrs) continue;
    std::int64_t total = bytes(*list[i].size);
    std::size_t moves = 1, last = i;
    for (auto j = next_live_entry(list, i); j; j = next_live_entry(list, *j)) {
      if (copy_pointers(list[*j], post) != ptrs) break;
      total += bytes(*list[*j].size);
      ++moves;
      last = *j;
    }
    if (moves < 2) continue;
    std::vector<std::size_t> tail;
    for (auto j = next_live_entry(list, last); j && tail.size() < 4; j = next_live_entry(list, *j)) {
      if (list[*j].label) break;
      tail.push_back(*j);
    }
    if (tail.size() != 4) continue;
    const auto [y, x] = *ptrs;
    const std::int64_t s = post ? -total : total;
    const bool match = adjusts(list[tail[0]], y, s, post) && adjusts(list[tail[1]], x, s, post) &&
                       adjusts(list[tail[2]], y, -s, post) && adjusts(list[tail[3]], x, -s, post);
    if (!match) continue;
    for (const std::size_t t : tail) delete_instruction(list, deleted, t);
    changed = true;
    i = tail.back();
  }
  if (changed) insert_pending(list, deleted, {});
}

}  // namespace

void remove_copy_rewinds(RuleList& list) {
  rewinds(list, true);
  rewinds(list, false);
}

}  // namespace cc_core::mi_peephole
