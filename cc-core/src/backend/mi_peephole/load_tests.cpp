// A byte or word loaded only to be tested before a set-on-condition into
// the same register: move.b M,Dn / tst.b Dn / sne Dn tests M directly
// (tst.b M / sne Dn), and a compare with an immediate compares M.
#include "backend/mi_peephole/phase2.hpp"

namespace cc_core::mi_peephole {

using K = InstrKind;
namespace ea = m680x0::ea;

namespace {

// A memory operand the test can read in place of the load.
bool testable_source(const Operand& s, std::uint8_t n) {
  if (std::holds_alternative<ea::AddrInd>(s) || std::holds_alternative<ea::AddrPostInc>(s) ||
      std::holds_alternative<ea::AddrPreDec>(s) || std::holds_alternative<ea::AddrDisp>(s) ||
      std::holds_alternative<ea::AbsLong>(s))
    return true;
  if (const auto* x = std::get_if<ea::AddrIdx>(&s))
    return !(x->idx.kind == m680x0::IndexKind::Data && x->idx.reg == n);
  // A short address at 0x8000 or above is sign-extended by the processor.
  if (const auto* a = std::get_if<ea::AbsShort>(&s)) return (a->addr & 0xffff8000u) == 0;
  if (const auto* y = std::get_if<ea::Sym>(&s)) {
    if (y->name.empty()) return false;
    const char c = y->name.front();
    return c == '$' || c == '_' || (c >= '0' && c <= '9');
  }
  return false;
}

std::optional<std::size_t> next_nonblank(std::span<const MiInstr> list, std::size_t from) {
  for (std::size_t j = from; j < list.size(); ++j)
    if (!is_blank_entry(list[j])) return j;
  return std::nullopt;
}

}  // namespace

void predecrement_prepass(RuleList& list, DeletedMap& deleted) {
  constexpr KindSet kStarts{K::Move};
  for (std::size_t i = next_of_kind(list, 0, kStarts); i < list.size(); i = next_of_kind(list, i + 1, kStarts)) {
    const MiInstr& load = list[i];
    if (deleted[i] || is_blank_entry(load) || load.kind != K::Move || load.raw || load.label) continue;
    if (load.size != MiSize::Byte && load.size != MiSize::Word) continue;
    const auto n = data_register_of(load.dst);
    if (!n || !load.src || !testable_source(*load.src, *n)) continue;
    const auto j = next_nonblank(list, i + 1);
    if (!j) continue;
    const MiInstr& test = list[*j];
    // A label on the test or the set would let another path in between.
    if (test.label || test.raw || test.size != load.size) continue;
    const Operand reg = ea::DataReg{*n};
    std::optional<MiInstr> fresh;
    if (test.kind == K::Tst && ((test.src == reg && !test.dst) || (test.dst == reg && !test.src))) {
      fresh = machine::mi_op(K::Tst, load.size, std::nullopt, *load.src);
    } else if (test.kind == K::Cmpi && test.dst == reg && test.src &&
               std::holds_alternative<ea::Immediate>(*test.src)) {
      fresh = machine::mi_op(K::Cmpi, load.size, *test.src, *load.src);
    }
    if (!fresh) continue;
    const auto k = next_nonblank(list, *j + 1);
    if (!k) continue;
    const MiInstr& set = list[*k];
    if (set.kind != K::Scc || set.label || set.raw || set.dst != reg) continue;
    // The access stays a single read of the same location.
    fresh->volatile_access = load.volatile_access || test.volatile_access;
    rewrite_entry(list, *j) = std::move(*fresh);
    delete_instruction(list, deleted, i);
  }
}

}  // namespace cc_core::mi_peephole
