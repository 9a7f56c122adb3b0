#include "backend/sda_globals/register_copy.hpp"

#include <algorithm>

#include "backend/peephole/text_lines.hpp"

namespace cc_core::sda_globals {

namespace {

namespace ea = m680x0::ea;
using m680x0::InstrKind;

bool pushes(const machine::MiInstr& in) {
  const auto* d = in.dst ? std::get_if<ea::AddrPreDec>(&*in.dst) : nullptr;
  return d && d->reg == 7;
}

bool stores_excluded(const machine::MiInstr& in, const RegisterCopySearch& s) {
  if (in.kind == InstrKind::Movem && pushes(in))
    if (const auto* list = in.src ? std::get_if<ea::RegList>(&*in.src) : nullptr)
      if (list->mask & s.excluded_mask) return true;
  if ((in.kind == InstrKind::Move || in.kind == InstrKind::Movea) && pushes(in))
    if (const auto* a = in.src ? std::get_if<ea::AddrReg>(&*in.src) : nullptr; a && a->reg == s.excluded_reg)
      return true;
  if (in.raw) {
    std::string_view t = *in.raw;
    t.remove_prefix(peephole::leading_space(t));
    t.remove_suffix(peephole::trailing_space(t));
    if (t.ends_with(",-(sp)") && !s.excluded_name.empty() && t.find(s.excluded_name) != std::string_view::npos)
      return true;
  }
  return false;
}

std::optional<m680x0::Operand> expected_source(const machine::MiInstr& in, std::uint8_t tracked) {
  if (in.kind == InstrKind::Move || in.kind == InstrKind::Movea) return ea::AddrReg{tracked};
  if (in.kind == InstrKind::Movem) return ea::RegList{static_cast<std::uint16_t>(1u << (8 + tracked))};
  return std::nullopt;
}

bool window_clear(std::span<const machine::MiInstr> list, std::size_t candidate, const RegisterCopySearch& s) {
  const std::size_t end = std::min(candidate, s.window_start + s.window_count);
  for (std::size_t i = s.window_start; i < end; ++i) {
    const machine::MiInstr& w = list[i];
    const std::optional<m680x0::OpSize> size =
        w.size ? std::optional<m680x0::OpSize>(static_cast<m680x0::OpSize>(*w.size)) : std::nullopt;
    const auto masks = m680x0::timing::operand_reg_masks(w.kind, size, w.src, w.dst);
    if (masks.written & (m680x0::RegSet{1} << (8 + s.guarded))) return false;
    if (w.raw && w.raw->find("; >>>kz-inline-asm") != std::string::npos) return false;
  }
  return true;
}

}  // namespace

std::optional<m680x0::Operand> find_register_copy(std::span<const machine::MiInstr> following,
                                                  RegisterCopySearch& s) {
  if (s.searches_left == 0) return std::nullopt;
  --s.searches_left;
  for (std::size_t i = 0; i < following.size(); ++i) {
    const machine::MiInstr& in = following[i];
    if (stores_excluded(in, s)) continue;
    const auto want = expected_source(in, s.tracked);
    if (!want || !in.src || !(*in.src == *want)) continue;
    if (!window_clear(following, i, s)) continue;
    if (!in.dst) continue;
    return *in.dst;
  }
  return std::nullopt;
}

}  // namespace cc_core::sda_globals
