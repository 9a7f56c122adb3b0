// The argument pushes before calls to the formatted-I/O functions, which
// take every argument on the stack:
// - a load of D0, D1, A0 or A1 that nothing reads before the call goes;
// - lea ea,A0 / ... / move.l A0,-(sp) becomes pea ea;
// - move.l #k,D0 / ... / move.l D0,-(sp) becomes move.l #k,-(sp).
// Only in functions that make many such calls or call a float conversion
// routine.
#include "backend/mi_peephole/phase2.hpp"

#include <algorithm>
#include <array>

namespace cc_core::mi_peephole {

using K = InstrKind;
namespace ea = m680x0::ea;

namespace {

// Gives an empty string when the entry has no target or its target is not a global symbol, so the
// name comparisons made on the result simply fail.
std::string global_target(const MiInstr& mi) {
  if (!mi.target || mi.target->kind != MachineSymbol::Kind::Global) return {};
  return machine::fmt_symbol(*mi.target);
}

// Both argument masks must be present and zero. An unset mask does not compare equal to 0, so a
// call whose record leaves its register arguments open is not matched.
bool is_stdio_call(const MiInstr& mi) {
  if (mi.kind != K::Jsr || mi.arg_data_regs != std::uint8_t{0} || mi.arg_addr_regs != std::uint8_t{0}) return false;
  static constexpr std::array<std::string_view, 7> names{"_printf", "_sprintf", "_fprintf", "_snprintf",
                                                          "_scanf",  "_sscanf",  "_fscanf"};
  const std::string t = global_target(mi);
  return std::find(names.begin(), names.end(), t) != names.end();
}

// A label disqualifies an entry because control could arrive there without passing the loads
// before it.
bool argument_setup(const MiInstr& mi) {
  if (mi.label || mi.raw || mi.data) return false;
  return mi.kind == K::Move || mi.kind == K::Movea || mi.kind == K::Moveq || mi.kind == K::Lea || mi.kind == K::Pea ||
         mi.kind == K::Clr;
}

// True for an absent operand and for the listed forms, none of which names a data register. Forms
// left out, such as a register list, fail the test and so count as possible uses of one.
bool plain_operand(const std::optional<Operand>& o) {
  if (!o) return true;
  return std::holds_alternative<ea::AddrReg>(*o) || std::holds_alternative<ea::AddrInd>(*o) ||
         std::holds_alternative<ea::AddrPostInc>(*o) || std::holds_alternative<ea::AddrPreDec>(*o) ||
         std::holds_alternative<ea::AddrDisp>(*o) || std::holds_alternative<ea::AbsShort>(*o) ||
         std::holds_alternative<ea::AbsLong>(*o) || std::holds_alternative<ea::Sym>(*o) ||
         std::holds_alternative<ea::Immediate>(*o);
}

// An operand that neither is nor reads Dn.
bool clear_of(const std::optional<Operand>& o, std::uint8_t n) {
  if (plain_operand(o)) return true;
  const auto* d = std::get_if<ea::DataReg>(&*o);
  return d && d->reg != n;
}

// Such an operand changes its address register as a side effect, which would be lost if the load
// were deleted.
bool steps(const std::optional<Operand>& o) {
  return o && (std::holds_alternative<ea::AddrPostInc>(*o) || std::holds_alternative<ea::AddrPreDec>(*o));
}

bool is_push_of(const MiInstr& mi, const Operand& reg) {
  return mi.kind == K::Move && !mi.label && mi.size == MiSize::Long && mi.src == reg &&
         mi.dst == Operand(ea::AddrPreDec{7});
}

// The indexes strictly between the two entries, in order, without the deleted ones.
std::vector<std::size_t> live_between(std::span<const MiInstr> list, std::size_t from, std::size_t to) {
  std::vector<std::size_t> out;
  for (std::size_t i = from + 1; i < to; ++i)
    if (!is_deleted_entry(list[i])) out.push_back(i);
  return out;
}

// Works on the call at index c. The unread loads go first, so that the two passes after it meet
// fewer entries that name the registers.
void tidy_arguments(RuleList& list, DeletedMap& deleted, std::size_t c, bool a5_protected) {
  std::size_t s = c;
  // Moves s back to the earliest entry of the unbroken run of setup entries before the call.
  // Deleted entries neither end the run nor become its start.
  for (std::size_t i = c; i-- > 0;) {
    if (is_deleted_entry(list[i])) continue;
    if (!argument_setup(list[i])) break;
    s = i;
  }
  if (s == c) return;
  // Loads of the call's scratch registers that nothing reads.
  for (std::size_t j = c; j-- > s;) {
    const MiInstr& mi = list[j];
    // A volatile access has to take place even if its result is unused.
    if (is_deleted_entry(mi) || mi.volatile_access || steps(mi.src)) continue;
    const auto between = live_between(list, j, c);
    // Only D0 and D1 qualify, since a higher register may still be read after the call. Any
    // mention in between, even an overwrite, keeps the load.
    if (const auto dn = data_register_of(mi.dst); dn && *dn < 2) {
      const bool unread = std::all_of(between.begin(), between.end(), [&](std::size_t b) {
        return list[b].kind != K::Illegal && clear_of(list[b].src, *dn) && clear_of(list[b].dst, *dn);
      });
      if (between.empty() || unread) delete_instruction(list, deleted, j);
    } else if (mi.dst && std::holds_alternative<ea::AddrReg>(*mi.dst)) {
      const std::uint8_t an = std::get<ea::AddrReg>(*mi.dst).reg;
      if (an >= 2) continue;
      const bool unread = std::none_of(between.begin(), between.end(),
                                       [&](std::size_t b) { return names_address_register(list[b], an); });
      if (between.empty() || unread) delete_instruction(list, deleted, j);
    }
  }
  // Addresses loaded only to be pushed.
  for (std::size_t l = s; l < c; ++l) {
    const MiInstr& lea = list[l];
    if (deleted[l] || lea.kind != K::Lea || lea.size || !lea.src || !lea.dst) continue;
    const auto* ar = std::get_if<ea::AddrReg>(&*lea.dst);
    if (!ar || ar->reg >= 2) continue;
    const std::uint8_t an = ar->reg;
    // An address based on A7 depends on how much has been pushed: after one long push, 8(sp) names
    // a place 4 bytes lower. A source that uses An itself is refused too.
    if (operand_uses_address_register(*lea.src, 7) || operand_uses_address_register(*lea.src, an)) continue;
    std::optional<std::size_t> push;
    bool clean = true;
    for (const std::size_t b : live_between(list, l, c)) {
      // The first push takes the address. Any other mention of An before the call, a second push
      // included, still needs the register and stops the rewrite.
      if (!push && is_push_of(list[b], ea::AddrReg{an})) {
        push = b;
        continue;
      }
      if (names_address_register(list[b], an)) {
        clean = false;
        break;
      }
    }
    if (!push || !clean) continue;
    // With entries in between, the pea works out its address later than the lea did. Only an
    // address that cannot have changed is accepted then: absolute, symbolic, or relative to a
    // protected A5. If the push follows directly, a source such as 4(a2) will do.
    if (!live_between(list, l, *push).empty()) {
      const Operand& src = *lea.src;
      const bool fixed = std::holds_alternative<ea::AbsShort>(src) || std::holds_alternative<ea::AbsLong>(src) ||
                         std::holds_alternative<ea::Sym>(src);
      const bool frame = a5_protected && (src == Operand(ea::AddrInd{5}) ||
                                          (std::holds_alternative<ea::AddrDisp>(src) && std::get<ea::AddrDisp>(src).an == 5));
      if (!fixed && !frame) continue;
    }
    rewrite_entry(list, *push) = machine::mi_op(K::Pea, std::nullopt, *lea.src, std::nullopt);
    delete_instruction(list, deleted, l);
  }
  // Wide constants loaded only to be pushed.
  for (std::size_t m = s; m < c; ++m) {
    const MiInstr& mov = list[m];
    if (deleted[m] || mov.kind != K::Move || mov.size != MiSize::Long) continue;
    const auto* imm = mov.src ? std::get_if<ea::Immediate>(&*mov.src) : nullptr;
    const auto dn = data_register_of(mov.dst);
    if (!imm || !dn || *dn >= 2) continue;
    const std::int32_t k = static_cast<std::int32_t>(imm->value);
    // These values fit moveq, and moveq plus a register push is shorter than pushing a long
    // immediate. So 127 is left alone and 128 goes on.
    if (k >= -128 && k <= 127) continue;
    std::optional<std::size_t> push;
    bool clean = true;
    for (const std::size_t b : live_between(list, m, c)) {
      const MiInstr& mi = list[b];
      // Treated as a possible reader of any register.
      if (mi.kind == K::Illegal) {
        clean = false;
        break;
      }
      if (!push && is_push_of(mi, ea::DataReg{*dn})) {
        push = b;
        continue;
      }
      // This holds before and after the push, as Dn is no longer loaded once the move is gone.
      if (!clear_of(mi.src, *dn) || !clear_of(mi.dst, *dn)) {
        clean = false;
        break;
      }
    }
    if (!push || !clean) continue;
    rewrite_entry(list, *push) = machine::mi_op(K::Move, MiSize::Long, *mov.src, ea::AddrPreDec{7});
    delete_instruction(list, deleted, m);
  }
}

}  // namespace

void tidy_stdio_call_arguments(RuleList& list) {
  std::size_t calls = 0;
  bool conversion = false;
  for (const MiInstr& mi : list) {
    if (is_deleted_entry(mi)) continue;
    if (is_stdio_call(mi)) ++calls;
    if (mi.kind == K::Jsr) {
      const std::string t = global_target(mi);
      conversion = conversion || t.starts_with("__extend") || t.starts_with("__trunc");
    }
  }
  // Three calls without a conversion routine leave the list untouched; one call together with a
  // routine named __extend... does not.
  if (calls < 4 && !conversion) return;
  const bool a5_protected = a5_holds_frame(list);
  DeletedMap deleted(list.size(), 0);
  // Deletions are only marked here, so c and the indexes taken inside stay valid until
  // insert_pending runs.
  for (std::size_t c = 0; c < list.size(); ++c)
    if (is_stdio_call(list[c])) tidy_arguments(list, deleted, c, a5_protected);
  insert_pending(list, deleted, {});
}

}  // namespace cc_core::mi_peephole
