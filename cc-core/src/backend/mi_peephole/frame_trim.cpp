// Stores into A5 frame slots that nothing in the function reads, and the
// link and unlk of a frame that nothing uses any more.
#include <algorithm>

#include "backend/mi_peephole/phase2.hpp"

namespace cc_core::mi_peephole {

using K = InstrKind;
namespace ea = m680x0::ea;

namespace {


bool on_a5(const std::optional<Operand>& o) {
  if (!o) return false;
  if (const auto* i = std::get_if<ea::AddrInd>(&*o)) return i->reg == 5;
  if (const auto* d = std::get_if<ea::AddrDisp>(&*o)) return d->an == 5;
  return false;
}

bool a5_base_or_index(const std::optional<Operand>& o) {
  if (!o) return false;
  if (const auto* x = std::get_if<ea::AddrIdx>(&*o))
    return x->an == 5 || (!x->idx.suppressed && x->idx.kind == m680x0::IndexKind::Addr && x->idx.reg == 5);
  return false;
}

// A5 as a value, or stepped: its contents may reach other code.
bool a5_as_value(const std::optional<Operand>& o) {
  if (!o) return false;
  if (const auto* a = std::get_if<ea::AddrReg>(&*o)) return a->reg == 5;
  if (const auto* p = std::get_if<ea::AddrPostInc>(&*o)) return p->reg == 5;
  if (const auto* p = std::get_if<ea::AddrPreDec>(&*o)) return p->reg == 5;
  return false;
}

// Whether the frame's address may be known beyond the plain displacement
// accesses: it is computed, indexed, copied, or raw text names A5.
bool frame_address_escapes(std::span<const MiInstr> list) {
  for (const MiInstr& mi : list) {
    if (is_deleted_entry(mi) && !mi.raw) continue;
    if (mi.raw) {
      const std::string_view t = trimmed(*mi.raw);
      if (contains_identifier(t, "a5") && !t.starts_with("link ") && !t.starts_with("unlk ")) return true;
      continue;
    }
    if (a5_base_or_index(mi.src) || a5_base_or_index(mi.dst)) return true;
    if ((mi.kind == K::Pea || mi.kind == K::Lea) && on_a5(mi.src)) return true;
    if (mi.kind != K::Link && mi.kind != K::Unlk && (a5_as_value(mi.src) || a5_as_value(mi.dst))) return true;
  }
  return false;
}

std::int32_t access_width(const MiInstr& mi) {
  const bool fp = (mi.src && std::holds_alternative<ea::FpReg>(*mi.src)) ||
                  (mi.dst && std::holds_alternative<ea::FpReg>(*mi.dst));
  if (!mi.size) return fp ? 8 : 4;
  switch (*mi.size) {
    case MiSize::Byte: return fp ? 12 : 1;
    case MiSize::Word: return 2;
    case MiSize::Long: return 4;
  }
  return 4;
}

std::optional<std::int32_t> negative_disp_on_a5(const std::optional<Operand>& o) {
  if (!o) return std::nullopt;
  if (const auto* d = std::get_if<ea::AddrDisp>(&*o); d && d->an == 5 && d->disp < 0) return d->disp;
  return std::nullopt;
}

struct Range {
  std::int32_t start, end;
};

}  // namespace

void frame_slot_pass(RuleList& list, DeletedMap& deleted, bool strict) {
  if (frame_address_escapes(list)) return;
  if (strict) {
    if (list.empty()) return;
    for (const MiInstr& mi : list)
      if (mi.kind == K::Lea && on_a5(mi.src)) return;
  }
  // The slots read matter only to a store that may go.
  const auto dead_store_candidate = [](const MiInstr& mi) {
    return mi.kind == K::Move && mi.src && !mi.raw && !mi.label && !mi.volatile_access &&
           negative_disp_on_a5(mi.dst).has_value();
  };
  std::vector<Range> reads;
  const bool stores = std::any_of(list.begin(), list.end(), dead_store_candidate);
  const std::span<const MiInstr> scanned = stores ? std::span<const MiInstr>(list) : std::span<const MiInstr>{};
  for (const MiInstr& mi : scanned) {
    if (is_deleted_entry(mi) || mi.raw) continue;
    std::int32_t width = access_width(mi);
    // A register list moves one slot per register.
    if (mi.kind == K::Movem) {
      const auto* r = mi.dst ? std::get_if<ea::RegList>(&*mi.dst) : nullptr;
      width *= r ? std::max(1, std::popcount(r->mask)) : 16;
    }
    if (const auto d = negative_disp_on_a5(mi.src)) {
      reads.push_back({*d, *d + width});
      continue;
    }
    if (mi.kind != K::Move && mi.kind != K::Movem) {
      if (const auto d = negative_disp_on_a5(mi.dst)) {
        const bool pure_write = (mi.kind == K::Lea || mi.kind == K::Pea || mi.kind == K::Clr ||
                                 (mi.kind == K::Scc && mi.cond &&
                                  (*mi.cond == m680x0::CondCode::T || *mi.cond == m680x0::CondCode::F))) &&
                                !mi.src;
        if (!pure_write) reads.push_back({*d, *d + width});
      }
    }
  }
  // A store of [d, end) is read when a read starting before `end` ends
  // after `d`: the reads by their starts, with the furthest end among each
  // prefix, answer it with one search.
  std::sort(reads.begin(), reads.end(), [](const Range& a, const Range& b) { return a.start < b.start; });
  std::vector<std::int32_t> furthest(reads.size());
  for (std::size_t k = 0; k < reads.size(); ++k)
    furthest[k] = k == 0 ? reads[k].end : std::max(furthest[k - 1], reads[k].end);
  for (std::size_t i = 0; stores && i < list.size(); ++i) {
    const MiInstr& mi = list[i];
    if (!dead_store_candidate(mi)) continue;
    const auto d = negative_disp_on_a5(mi.dst);
    const std::int32_t end = *d + access_width(mi);
    const auto before =
        std::partition_point(reads.begin(), reads.end(), [&](const Range& r) { return r.start < end; }) - reads.begin();
    const bool read = before > 0 && furthest[static_cast<std::size_t>(before - 1)] > *d;
    if (read) continue;
    // The store's own side effect on a stepped pointer must stay.
    if (std::holds_alternative<ea::AddrPostInc>(*mi.src) || std::holds_alternative<ea::AddrPreDec>(*mi.src)) continue;
    delete_instruction(list, deleted, i);
  }
  // The frame goes when nothing addresses through A5 any more, nothing
  // addresses through the stack pointer at offsets the frame shifts, and
  // nothing but the frame's own save and restore moves the stack pointer
  // (unlk would otherwise be the one to drop what is left on the stack).
  // Without a link or unlk there is no frame to drop.
  if (std::none_of(list.begin(), list.end(), [](const MiInstr& mi) { return mi.kind == K::Link || mi.kind == K::Unlk; }))
    return;
  std::vector<std::size_t> frame_lines;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const MiInstr& mi = list[i];
    if (is_deleted_entry(mi) && !mi.raw) continue;
    if (mi.raw || mi.data) return;
    if (mi.kind == K::Link || mi.kind == K::Unlk) {
      if (mi.label) return;
      frame_lines.push_back(i);
      continue;
    }
    if ((register_effects(mi).written & m680x0::reg_a(7)) && mi.kind != K::Rts && mi.kind != K::Jsr &&
        mi.kind != K::Bsr && mi.kind != K::Movem)
      return;
    for (const auto* o : {&mi.src, &mi.dst}) {
      if (!*o) continue;
      if (on_a5(*o)) return;
      if (const auto* dsp = std::get_if<ea::AddrDisp>(&**o); dsp && dsp->an == 7) return;
      if (const auto* x = std::get_if<ea::AddrIdx>(&**o); x && x->an == 7) return;
      if (const auto* ind = std::get_if<ea::AddrInd>(&**o); ind && ind->reg == 7) return;
      if (const auto* r = std::get_if<ea::RegList>(&**o); r && (r->mask & (1u << 13))) return;
    }
  }
  for (std::size_t i : frame_lines) delete_instruction(list, deleted, i);
}

}  // namespace cc_core::mi_peephole
