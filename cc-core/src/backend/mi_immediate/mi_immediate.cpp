/*
 * Rewrites `and.l #1,Dn` directly after a byte Scc on the same Dn into `moveq #1,Dx` plus `and.l
 * Dx,Dn`, which is four bytes where the immediate form takes six. The body check runs first and
 * turns away lists with branches or inline data. One scan then records sites against the
 * unmodified list, and a second builds the new list, so recorded positions stay valid throughout.
 */
#include "backend/mi_immediate/mi_immediate.hpp"

#include <optional>

#include "backend/mi_liveness/mi_liveness.hpp"

namespace cc_core::mi {

using K = m680x0::InstrKind;
using machine::MachineSymbol;
using machine::MiInstr;

namespace {

bool straight_line_kind(const MiInstr& mi) {
  switch (mi.kind) {
    case K::Move: case K::Movea: case K::Moveq: case K::Movem: case K::Lea: case K::Pea: case K::Swap: case K::Exg:
    case K::Ext: case K::Link: case K::Unlk: case K::Add: case K::Addi: case K::Addq: case K::Sub: case K::Subi:
    case K::Subq: case K::And: case K::Andi: case K::Or: case K::Ori: case K::Eor: case K::Eori: case K::Not:
    case K::Neg: case K::Clr: case K::Mulu: case K::Muls: case K::Cmp: case K::Cmpa: case K::Cmpi: case K::Tst:
    case K::Scc: case K::Rts:
      return true;
    case K::Bsr: case K::Jsr:
      // A call to a local label would enter this same body, so it counts as a branch; a call with
      // no symbol is accepted.
      return !mi.target || (mi.target->kind != MachineSymbol::Kind::Local &&
                            mi.target->kind != MachineSymbol::Kind::LocalRaw);
    default: return false;
  }
}

}  // namespace

bool is_straight_line_body(std::span<const MiInstr> list) {
  bool started = false, seen_rts = false, function_label = false;
  for (const MiInstr& mi : list) {
    if (mi.data || mi.kind == K::Illegal) return false;
    if (mi.label) {
      const auto kind = mi.label->kind;
      if (kind == MachineSymbol::Kind::Global || kind == MachineSymbol::Kind::Fastcall) {
        // The function label may appear once, and only before the first real instruction.
        if (started || function_label) return false;
        function_label = true;
      } else if (kind != MachineSymbol::Kind::Local) {
        return false;
      }
    }
    if (mi.kind == K::Nop) {
      if (started && mi.raw && !mi.label) return false;
      continue;
    }
    started = true;
    // Once the rts is seen, only skipped Nop entries may follow.
    if (seen_rts || mi.raw || mi.kind > K::Rts || !straight_line_kind(mi)) return false;
    if (mi.kind == K::Rts) seen_rts = true;
  }
  return seen_rts;
}

}  // namespace cc_core::mi

namespace cc_core::mi_immediate {

using K = m680x0::InstrKind;
using machine::MiInstr;
using machine::MiSize;
namespace ea = m680x0::ea;

namespace {

// A label on either entry would let control arrive between the pair, so both must be bare.
bool plain(const MiInstr& mi) { return !mi.label && !mi.raw && !mi.data && !mi.target && !mi.volatile_access; }

}  // namespace

std::size_t run(std::vector<MiInstr>& list, std::uint64_t return_widths, bool off_a, m680x0::RegSet scratch,
                bool off_b) {
  if (off_a || off_b || !mi::is_straight_line_body(list)) return 0;
  struct Site {
    std::size_t at;
    std::uint8_t dx;
    std::uint32_t value;
  };
  std::vector<Site> sites;
  std::optional<std::vector<mi_liveness::Lanes>> live;
  for (std::size_t i = 1; i < list.size(); ++i) {
    const MiInstr& a = list[i];
    if (!plain(a) || a.size != MiSize::Long || (a.kind != K::And && a.kind != K::Andi)) continue;
    if (!a.src || *a.src != m680x0::Operand(ea::Immediate{1}) || !a.dst) continue;
    const auto* dn = std::get_if<ea::DataReg>(&*a.dst);
    if (!dn) continue;
    const MiInstr& s = list[i - 1];
    if (!plain(s) || s.kind != K::Scc || !s.cond || s.src || (s.size && *s.size != MiSize::Byte) || !s.dst ||
        *s.dst != *a.dst)
      continue;
    // Liveness is costly, so it is computed once, at the first matching pair.
    if (!live) live = mi_liveness::live_width_masks(list, return_widths).first;
    for (std::uint8_t dx = 0; dx < 2; ++dx) {
      // Dx must differ from Dn, or the moveq would destroy the Scc result, and its byte in the
      // live-in mask must be 0. For `seq d0; and.l #1,d0`, D0 is skipped and D1 is taken if bits
      // 8-15 are 0.
      if (dx == dn->reg || !((scratch >> dx) & 1) || (((*live)[i] >> (8 * dx)) & 0xff) != 0) continue;
      sites.push_back({i, dx, 1});
      break;
    }
  }
  if (sites.empty()) return 0;
  std::vector<MiInstr> out;
  out.reserve(list.size() + sites.size());
  std::size_t next = 0;
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (next < sites.size() && sites[next].at == i) {
      const Site& site = sites[next++];
      // The moveq changes the condition codes, but the and that follows sets them again exactly as
      // the immediate form did.
      out.push_back(machine::mi_op(K::Moveq, std::nullopt, ea::Immediate{site.value}, ea::DataReg{site.dx}));
      MiInstr a = std::move(list[i]);
      a.kind = K::And;
      a.src = ea::DataReg{site.dx};
      out.push_back(std::move(a));
      continue;
    }
    out.push_back(std::move(list[i]));
  }
  list = std::move(out);
  return sites.size();
}

}  // namespace cc_core::mi_immediate
