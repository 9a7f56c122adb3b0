// Addresses loaded into an address register only to be pushed or stored:
// lea E,An / move.l An,-(sp) becomes pea E, and lea sym,An / move.l An,M
// becomes move.l #sym,M, when An is not needed afterwards.
#include "backend/mi_peephole/phase2.hpp"

#include <fmt/format.h>

namespace cc_core::mi_peephole {

using K = InstrKind;
namespace ea = m680x0::ea;

namespace {

// A mnemonic's first word: the text up to the first "." or space.
std::string_view first_word(std::string_view t) {
  const std::size_t end = t.find_first_of(". \t");
  return end == std::string_view::npos ? t : t.substr(0, end);
}

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// A label, a branch, a jump, or a raw line that defines a label or
// branches.
bool is_label_or_branch(const MiInstr& mi) {
  if (mi.label) return true;
  switch (mi.kind) {
    case K::Bra: case K::Bsr: case K::Bcc: case K::Dbcc: case K::Jmp: return true;
    default: break;
  }
  if (!is_raw_line(mi)) return false;
  const std::string_view t = trimmed(*mi.raw);
  if (t.ends_with(':')) return true;
  const std::string_view w = first_word(t);
  if (w == "jmp" || (w.size() >= 2 && w.starts_with("db"))) return true;
  return w.size() == 3 && w.front() == 'b' && is_letter(w[1]) && is_letter(w[2]);
}

// Whether an entry may read or write An. Raw text is searched for the
// register's name; a register list, a call, a trap, a jump or a return
// anywhere in the text (an inline-assembly block holds many lines) counts
// as naming every register.
bool names_register(const MiInstr& mi, std::uint8_t an) {
  if (!mi.raw) return names_address_register(mi, an);
  if (is_deleted_entry(mi)) return false;
  const std::string_view t = trimmed(*mi.raw);
  if (t.empty()) return false;
  for (const std::string_view w : {"movem", "jsr", "bsr", "jmp", "trap", "rts", "rte", "rtr", "rtd"})
    if (contains_identifier(t, w)) return true;
  return contains_identifier(t, fmt::format("a{}", an));
}

// A lea computes a long address whether or not its line names the size.
bool lea_size(const MiInstr& mi) { return !mi.size || *mi.size == MiSize::Long; }

bool is_return(const MiInstr& mi) { return mi.kind == K::Rts || mi.kind == K::Rtr || mi.kind == K::Rte; }

// A movem.l (sp)+,list whose list reloads An.
bool pops_address_register(const MiInstr& mi, std::uint8_t an) {
  if (mi.kind != K::Movem || mi.src != Operand(ea::AddrPostInc{7}) || !mi.dst) return false;
  const auto* r = std::get_if<ea::RegList>(&*mi.dst);
  return r && ((r->mask >> (8 + an)) & 1) != 0;
}

// A lea, move or movea into An whose source does not use An.
bool overwrites_address_register(const MiInstr& mi, std::uint8_t an) {
  if (mi.raw || (mi.kind != K::Lea && mi.kind != K::Move && mi.kind != K::Movea)) return false;
  if (mi.kind == K::Lea ? !lea_size(mi) : mi.size != MiSize::Long) return false;
  return mi.dst == Operand(ea::AddrReg{an}) && mi.src && !operand_uses_address_register(*mi.src, an);
}

// Whether An is dead after `pos` on the straight code that follows: a
// return, a restore of An or an overwrite of An comes before anything that
// names An and before any label or branch. A call decides by what it
// reads and writes.
bool address_register_dead_ahead(std::span<const MiInstr> list, std::size_t pos, std::uint8_t an) {
  const RegSet bit = m680x0::reg_a(an);
  for (std::size_t j = pos + 1; j < list.size(); ++j) {
    const MiInstr& mi = list[j];
    if (is_deleted_entry(mi)) continue;
    if (is_label_or_branch(mi)) return false;
    if (is_return(mi) || pops_address_register(mi, an) || overwrites_address_register(mi, an)) return true;
    if (mi.kind == K::Jsr && !mi.raw) {
      if ((mi.src && operand_uses_address_register(*mi.src, an))) return false;
      const Effects e = register_effects(mi);
      if (e.read & bit) return false;
      if (e.written & bit) return true;
      continue;
    }
    if (names_register(mi, an)) return false;
  }
  return true;
}

// move.l An,-(sp), as an instruction or as raw text.
bool pushes_address_register(const MiInstr& mi, std::uint8_t an) {
  if (mi.raw) {
    const std::string_view t = trimmed(*mi.raw);
    return is_raw_line(mi) && (t == fmt::format("move.l a{},-(sp)", an) || t == fmt::format("move.l a{},-(a7)", an));
  }
  return mi.kind == K::Move && mi.size == MiSize::Long && mi.src == Operand(ea::AddrReg{an}) &&
         mi.dst == Operand(ea::AddrPreDec{7});
}

// An address that no instruction between the lea and its user can change:
// an absolute or symbolic one, or one relative to the frame pointer.
bool fixed_address(const Operand& e, bool a5_frame) {
  if (std::holds_alternative<ea::AbsShort>(e) || std::holds_alternative<ea::AbsLong>(e) ||
      std::holds_alternative<ea::Sym>(e))
    return true;
  if (!a5_frame) return false;
  if (const auto* d = std::get_if<ea::AddrDisp>(&e)) return d->an == 5;
  if (const auto* i = std::get_if<ea::AddrInd>(&e)) return i->reg == 5;
  return false;
}

std::string immediate_address(const ea::Sym& s) {
  if (s.disp == 0) return "#" + s.name;
  if (s.disp > 0) return fmt::format("#{}+{}", s.name, s.disp);
  return fmt::format("#{}{}", s.name, s.disp);
}

// The destination text of a raw "move.l aN,..." line when it is memory, not
// a register, and does not use aN.
std::optional<std::string> raw_store_destination(const MiInstr& mi, std::uint8_t an) {
  if (!is_raw_line(mi)) return std::nullopt;
  const std::string_view t = trimmed(*mi.raw);
  const std::string prefix = fmt::format("move.l a{},", an);
  if (!t.starts_with(prefix)) return std::nullopt;
  const std::string_view rest = t.substr(prefix.size());
  if (rest.empty() || rest.find(fmt::format("a{}", an)) != std::string_view::npos) return std::nullopt;
  if (rest.starts_with('a') || rest.starts_with('d') || rest.starts_with("fp") || rest == "sp" || rest == "ccr" ||
      rest == "sr" || rest == "usp")
    return std::nullopt;
  return std::string(rest);
}

// A store destination through memory that does not use An.
bool memory_destination(const Operand& d, std::uint8_t an) {
  if (const auto* p = std::get_if<ea::AddrInd>(&d)) return p->reg != an;
  if (const auto* p = std::get_if<ea::AddrPostInc>(&d)) return p->reg != an;
  if (const auto* p = std::get_if<ea::AddrPreDec>(&d)) return p->reg != an;
  if (const auto* p = std::get_if<ea::AddrDisp>(&d)) return p->an != an;
  return std::holds_alternative<ea::AbsShort>(d) || std::holds_alternative<ea::AbsLong>(d) ||
         std::holds_alternative<ea::Sym>(d);
}

// A flow boundary for the symbol store: a label, a branch or a raw line
// that defines a label or branches.
bool is_flow_boundary(const MiInstr& mi) { return is_label_or_branch(mi); }

}  // namespace

// Every rewrite starts from a lea.
constexpr StartKinds kPeaStarts{{K::Lea}, {}};

void lea_push_to_pea(RuleList& list, DeletedMap& deleted) {
  const bool a5_frame = a5_holds_frame(list);
  constexpr KindSet kLeas{K::Lea};
  for (std::size_t i = next_of_kind(list, 0, kLeas); i < list.size(); i = next_of_kind(list, i + 1, kLeas)) {
    const MiInstr& lea = list[i];
    if (deleted[i] || lea.kind != K::Lea || !lea_size(lea) || lea.label || lea.raw || !lea.src || !lea.dst) continue;
    const auto* dst = std::get_if<ea::AddrReg>(&*lea.dst);
    if (!dst || dst->reg > 6) continue;
    const std::uint8_t an = dst->reg;
    bool first = true;
    for (std::size_t j = i + 1; j < list.size(); ++j) {
      if (deleted[j] || is_deleted_entry(list[j])) continue;
      const MiInstr& p = list[j];
      if (pushes_address_register(p, an) && !p.label) {
        if ((first || fixed_address(*lea.src, a5_frame)) && address_register_dead_ahead(list, j, an)) {
          rewrite_entry(list, j) = machine::mi_op(K::Pea, std::nullopt, *lea.src, std::nullopt);
          delete_instruction(list, deleted, i);
        }
        break;
      }
      if (is_label_or_branch(p) || names_register(p, an)) break;
      first = false;
    }
  }
}

// Every rewrite starts from a lea.
constexpr StartKinds kSymbolStoreStarts{{K::Lea}, {}};

void store_symbol_address_directly(RuleList& list, DeletedMap& deleted) {
  constexpr KindSet kLeas{K::Lea};
  for (std::size_t i = next_of_kind(list, 0, kLeas); i < list.size(); i = next_of_kind(list, i + 1, kLeas)) {
    const MiInstr& lea = list[i];
    if (deleted[i] || lea.kind != K::Lea || !lea_size(lea) || lea.label || lea.raw || !lea.src || !lea.dst) continue;
    const auto* sym = std::get_if<ea::Sym>(&*lea.src);
    const auto* dst = std::get_if<ea::AddrReg>(&*lea.dst);
    if (!sym || sym->name.empty() || !dst || dst->reg > 6) continue;
    const std::uint8_t an = dst->reg;
    for (std::size_t j = i + 1; j < list.size(); ++j) {
      MiInstr& q = list[j];
      if (deleted[j] || is_deleted_entry(q)) continue;
      // A labelled line is entered from elsewhere too, with An unknown.
      if (is_flow_boundary(q)) break;
      std::optional<std::string> dest;
      if (q.kind == K::Move && !q.raw && q.size == MiSize::Long && q.src == Operand(ea::AddrReg{an}) && q.dst &&
          memory_destination(*q.dst, an))
        dest = machine::ea_to_string(*q.dst);
      else
        dest = raw_store_destination(q, an);
      if (dest) {
        if (address_register_dead_ahead(list, j, an)) {
          MiInstr store;
          store.kind = K::Illegal;
          store.raw = fmt::format("move.l {},{}", immediate_address(*sym), *dest);
          rewrite_entry(list, j) = std::move(store);
          delete_instruction(list, deleted, i);
        }
        break;
      }
      if (names_register(q, an)) break;
    }
  }
}

}  // namespace cc_core::mi_peephole
