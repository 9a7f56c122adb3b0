// Value recognisers and label queries the first-phase families share.
#include "backend/mi_peephole/mi_peephole.hpp"

namespace cc_core::mi_peephole {

using K = InstrKind;
namespace ea = m680x0::ea;

namespace {

// Collects the symbols a data item names, as fmt_symbol text so that they compare with formatted
// labels. A difference names two, a self-relative or symbol-offset item one; other kinds add
// nothing.
void add_item_symbols(const machine::DataItem& item, boost::unordered_flat_set<std::string>& out) {
  std::visit(
      [&](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, machine::item::Difference>) {
          out.insert(machine::fmt_symbol(v.a));
          out.insert(machine::fmt_symbol(v.b));
        } else if constexpr (std::is_same_v<T, machine::item::SelfRelative> ||
                             std::is_same_v<T, machine::item::SymbolOffset>) {
          out.insert(machine::fmt_symbol(v.s));
        }
      },
      item);
}

std::optional<std::uint8_t> data_reg_of(const std::optional<Operand>& op) {
  if (!op) return std::nullopt;
  if (const auto* d = std::get_if<ea::DataReg>(&*op)) return d->reg;
  return std::nullopt;
}

}  // namespace

LabelReferences::LabelReferences(std::span<const MiInstr> list) {
  for (const MiInstr& mi : list) {
    if (mi.target) names_.insert(machine::fmt_symbol(*mi.target));
    if (mi.data)
      for (const machine::DataItem& item : mi.data->items) add_item_symbols(item, names_);
    if (mi.aux) {
      for (const MachineSymbol* s : {&mi.aux->a, &mi.aux->b, &mi.aux->c}) names_.insert(machine::fmt_symbol(*s));
      if (mi.aux->d) names_.insert(machine::fmt_symbol(*mi.aux->d));
    }
    if (mi.raw && !is_deleted_entry(mi)) raw_texts_.push_back(*mi.raw);
  }
}

// Raw text is searched for the label as a substring. L1 is therefore also found in a line naming
// L12, which errs towards keeping a label alive.
bool LabelReferences::referenced(const std::string& label) const {
  if (names_.contains(label)) return true;
  for (std::string_view t : raw_texts_)
    if (t.find(label) != std::string_view::npos) return true;
  return false;
}

// Steps over deleted entries and bare labels nobody refers to. A referenced label gives nullopt,
// since control can arrive there by another path, and so does the end of the list. A label carried
// by the returned instruction itself is not checked; remove_repeated_test_after_branch does that
// on its own.
std::optional<std::size_t> next_instruction_past_dead_labels(std::span<const MiInstr> list, std::size_t pos,
                                                             const LabelReferences& refs) {
  for (; pos < list.size(); ++pos) {
    const MiInstr& mi = list[pos];
    if (is_deleted_entry(mi)) continue;
    if (is_label_only(mi) && !mi.raw && !mi.data) {
      if (refs.referenced(machine::fmt_symbol(*mi.label))) return std::nullopt;
      continue;
    }
    return pos;
  }
  return std::nullopt;
}

std::optional<std::uint8_t> written_data_register(const MiInstr& mi) {
  switch (mi.kind) {
    // Compares and tests name a register in dst but just read it, and exg changes two registers,
    // which one number cannot tell.
    case K::Exg: case K::Cmp: case K::Cmpa: case K::Cmpi: case K::Cmpm: case K::Tst: case K::Btst:
    case K::Illegal: case K::Nop:
      return std::nullopt;
    default: break;
  }
  if (mi.dst) {
    if (const auto* d = std::get_if<ea::DataReg>(&*mi.dst)) return d->reg;
    if (const auto* p = std::get_if<ea::RegPair>(&*mi.dst)) return p->hi;
  }
  switch (mi.kind) {
    // One-operand instructions may carry their operand in src with dst empty.
    case K::Swap: case K::Ext: case K::Not: case K::Neg: case K::Negx: case K::Clr:
      if (!mi.dst) return data_reg_of(mi.src);
      return std::nullopt;
    default: return std::nullopt;
  }
}

// tst may hold its operand in either slot, while cmpi #0 has it in dst. The size goes with the
// answer because a byte test says nothing of the upper bits.
std::optional<std::pair<std::uint8_t, MiSize>> zero_tested_register(const MiInstr& mi) {
  if (!mi.size) return std::nullopt;
  if (mi.kind == K::Cmpi && mi.src && *mi.src == Operand(ea::Immediate{0})) {
    if (auto r = data_reg_of(mi.dst)) return std::pair{*r, *mi.size};
    return std::nullopt;
  }
  if (mi.kind == K::Tst) {
    if (mi.dst && !mi.src) {
      if (auto r = data_reg_of(mi.dst)) return std::pair{*r, *mi.size};
    } else if (mi.src && !mi.dst) {
      if (auto r = data_reg_of(mi.src)) return std::pair{*r, *mi.size};
    }
  }
  return std::nullopt;
}

std::optional<std::pair<Operand, MiSize>> tested_operand(const MiInstr& mi) {
  if (!mi.size) return std::nullopt;
  std::optional<Operand> op;
  if (mi.kind == K::Cmpi && mi.src && *mi.src == Operand(ea::Immediate{0}) && mi.dst) op = mi.dst;
  else if (mi.kind == K::Tst && (mi.src.has_value() != mi.dst.has_value())) op = mi.src ? mi.src : mi.dst;
  if (!op) return std::nullopt;
  // Address registers and immediates are turned down, and so are (An)+ and -(An): testing through
  // those also moves An, so such a test does more than set flags.
  if (std::holds_alternative<ea::AddrReg>(*op) || std::holds_alternative<ea::AddrPostInc>(*op) ||
      std::holds_alternative<ea::AddrPreDec>(*op) || std::holds_alternative<ea::Immediate>(*op))
    return std::nullopt;
  return std::pair{*op, *mi.size};
}

// An empty dst compares unequal to n and fails too. The accepted source forms neither step an
// address register nor use an index register.
std::optional<Operand> byte_load_source(const MiInstr& mi, std::uint8_t n) {
  if (mi.kind != K::Move || mi.size != MiSize::Byte || !mi.src || data_reg_of(mi.dst) != n) return std::nullopt;
  const Operand& s = *mi.src;
  if (std::holds_alternative<ea::AddrInd>(s) || std::holds_alternative<ea::AddrDisp>(s) ||
      std::holds_alternative<ea::AbsShort>(s) || std::holds_alternative<ea::AbsLong>(s) ||
      std::holds_alternative<ea::Sym>(s))
    return s;
  return std::nullopt;
}

}  // namespace cc_core::mi_peephole
