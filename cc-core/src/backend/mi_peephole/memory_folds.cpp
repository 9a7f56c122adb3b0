// Tests made redundant by the instruction before them, and loads, updates
// and stores of one memory operand folded into one instruction on memory.
#include "backend/mi_peephole/mi_peephole.hpp"

namespace cc_core::mi_peephole {

using K = InstrKind;
namespace ea = m680x0::ea;
using m680x0::CondCode;

namespace {

// Blank entries still count as the next entry here, unlike in memory_folds_next_nonblank. The
// result is nullopt when nothing but deleted entries follows i.
std::optional<std::size_t> next_not_deleted(std::span<const MiInstr> list, std::size_t i) {
  for (++i; i < list.size(); ++i)
    if (!is_deleted_entry(list[i])) return i;
  return std::nullopt;
}

std::optional<std::size_t> memory_folds_next_nonblank(std::span<const MiInstr> list, std::size_t i) {
  for (++i; i < list.size(); ++i)
    if (!is_deleted_entry(list[i]) && !is_blank_entry(list[i])) return i;
  return std::nullopt;
}

// These operands cannot stand for a tested location. A write to An leaves the condition codes as
// they were, (An)+ and -(An) name another address at each use and also step An, and an immediate
// is no location.
bool register_operand_form(const Operand& op) {
  return std::holds_alternative<ea::AddrReg>(op) || std::holds_alternative<ea::AddrPostInc>(op) ||
         std::holds_alternative<ea::AddrPreDec>(op) || std::holds_alternative<ea::Immediate>(op);
}

// A memory operand an instruction may write through.
bool alterable_memory(const Operand& op) {
  // (An)+ and -(An) are left out because a load and a store would each step the register, where
  // one folded instruction steps it once. PC-relative operands are left out because these
  // processors cannot write through them.
  return std::holds_alternative<ea::AddrInd>(op) || std::holds_alternative<ea::AddrDisp>(op) ||
         std::holds_alternative<ea::AddrIdx>(op) || std::holds_alternative<ea::AbsShort>(op) ||
         std::holds_alternative<ea::AbsLong>(op) || std::holds_alternative<ea::Sym>(op) ||
         std::holds_alternative<ea::SymBase>(op);
}

bool is_register_restore(const MiInstr& mi) {
  return mi.kind == K::Movem && mi.src && *mi.src == Operand(ea::AddrPostInc{7}) && mi.dst &&
         std::holds_alternative<ea::RegList>(*mi.dst);
}

// A label keeps an entry out of a fold: control may arrive there without the instructions before
// it, and the label would be lost if the entry were deleted.
bool plain_entry(const MiInstr& mi) { return !mi.label && !mi.raw && !mi.data && !mi.target; }

}  // namespace

// Looks for Dn as the operand itself, as half of a pair or as an index. The forms not tested here
// answer false, a register list among them, so a caller that meets movem has to look at the mask
// itself.
bool operand_reads_data_register(const Operand& op, std::uint8_t n) {
  if (const auto* d = std::get_if<ea::DataReg>(&op)) return d->reg == n;
  if (const auto* p = std::get_if<ea::RegPair>(&op)) return p->hi == n || p->lo == n;
  const auto index_is = [n](const m680x0::IndexReg& r) {
    // A suppressed index takes no part in the address, so its register number does not count as a
    // read.
    return !r.suppressed && r.kind == m680x0::IndexKind::Data && r.reg == n;
  };
  if (const auto* x = std::get_if<ea::AddrIdx>(&op)) return index_is(x->idx);
  if (const auto* x = std::get_if<ea::PcIdxEnc>(&op)) return index_is(x->idx);
  if (const auto* x = std::get_if<ea::PcIdx>(&op)) return index_is(x->idx);
  return false;
}

// Gives the operand whose new value decides N and Z after `mi`, with the size it was written at,
// so that a test of the same operand at that size learns nothing new. Kinds outside the lists
// below give nullopt, which keeps the test.
std::optional<WrittenLocation> written_location(const MiInstr& mi) {
  if (!mi.size && mi.kind != K::Moveq) return std::nullopt;
  const CcrEffects f = ccr_effects(mi.kind, mi.dst);
  // When both are 2 the setter leaves V and C clear, just as a test would. Any other pair sets
  // keeps_vc, and then a test may go only if V and C are not read after it.
  const bool keeps_vc = !(f.v == 2 && f.c == 2);
  // The size is that of the extended result: ext.w answers for the word it produces, so a tst.w
  // after it matches and a tst.b does not.
  if (mi.kind == K::Ext) {
    if (mi.dst && std::holds_alternative<ea::DataReg>(*mi.dst)) return WrittenLocation{*mi.dst, *mi.size, false};
    if (mi.src && std::holds_alternative<ea::DataReg>(*mi.src)) return WrittenLocation{*mi.src, *mi.size, false};
    return std::nullopt;
  }
  if (mi.kind == K::Moveq) {
    if (mi.dst && std::holds_alternative<ea::DataReg>(*mi.dst)) return WrittenLocation{*mi.dst, MiSize::Long, false};
    return std::nullopt;
  }
  switch (mi.kind) {
    case K::Move: case K::Add: case K::Addi: case K::Addq: case K::Sub: case K::Subi: case K::Subq: case K::And:
    case K::Andi: case K::Or: case K::Ori: case K::Eor: case K::Eori: case K::Not: case K::Neg: case K::Clr:
    case K::Lsl: case K::Lsr: case K::Asl: case K::Asr: case K::Rol: case K::Ror: break;
    default: return std::nullopt;
  }
  // Unary kinds and shifts by one keep their operand in the destination;
  // a source-only form names it in the source.
  const std::optional<Operand>& where = mi.dst ? mi.dst : mi.src;
  if (!where || (mi.dst == std::nullopt && mi.kind != K::Not && mi.kind != K::Neg && mi.kind != K::Clr))
    return std::nullopt;
  if (register_operand_form(*where)) return std::nullopt;
  return WrittenLocation{*where, *mi.size, keeps_vc};
}

// Scans forward from pos without following branches. The answer is true when Dn is overwritten in
// full before a read, when a return comes first and n is 2 or more, or when the list ends. False
// means live or unknown, and the folds then leave the code alone.
bool data_register_dead_after(std::span<const MiInstr> list, std::size_t pos, std::uint8_t n) {
  for (std::size_t i = pos; i < list.size(); ++i) {
    const MiInstr& mi = list[i];
    if (is_deleted_entry(mi)) continue;
    if (mi.label || mi.data) return false;
    const K k = mi.kind;
    if (k == K::Rts || k == K::Rte || k == K::Rtr || k == K::Rtd) return n >= 2;  // D0 and D1 carry results
    // Control may go where this scan does not follow, so Dn counts as live. The bit and bit-field
    // kinds also end the scan, whether or not they name Dn. The range test needs the bit-field
    // kinds to stay together in InstrKind.
    if (mi.target || k == K::Bra || k == K::Bsr || k == K::Bcc || k == K::Dbcc || k == K::Jmp || k == K::Jsr ||
        k == K::Btst || k == K::Bset || k == K::Bclr || k == K::Bchg || k == K::Bkpt || k == K::Illegal ||
        (k >= K::Bfextu && k <= K::Bfffo))
      return false;
    if (!touches_data_register(mi, n)) continue;
    // Data registers have the low bits of the mask. With mask 0x000C the restore reloads d2 and
    // d3, so n = 3 gives 1 and the old value is dead.
    if (is_register_restore(mi)) return (std::get<ea::RegList>(*mi.dst).mask >> n) & 1;
    // Only a write of all 32 bits ends the old value, since move.w would leave its upper half in
    // place. A source such as (a0,d3.l) loaded into d3 still reads the old value first.
    if ((k == K::Moveq || (k == K::Move && mi.size == MiSize::Long)) && mi.dst &&
        *mi.dst == Operand(ea::DataReg{n}))
      return !(mi.src && operand_reads_data_register(*mi.src, n));
    return false;
  }
  return true;
}

// The tests are tst and cmpi #0.
constexpr StartKinds kRedundantTestStarts{{}, {K::Tst, K::Cmpi}};

// A test is considered only if it names what the setter just wrote. With add.l d1,d0 / tst.l d0, a
// following beq needs only Z and the tst goes, while a following bgt also reads V, which the add
// may have set, and the tst stays.
void remove_redundant_tests(RuleList& list, DeletedMap& deleted) {
  for (std::size_t s = 0; s < list.size(); ++s) {
    // Most entries are followed at once by something other than a test.
    if (s + 1 < list.size() && list[s + 1].kind != K::Tst && list[s + 1].kind != K::Cmpi &&
        !is_deleted_entry(list[s + 1]))
      continue;
    const MiInstr& setter = list[s];
    if (is_deleted_entry(setter) || setter.raw || setter.data) continue;
    // The test after it first: most entries are followed by none.
    const auto t = next_not_deleted(list, s);
    if (!t) continue;
    const MiInstr& test = list[*t];
    // A labelled test is reached from elsewhere with other flags.
    if (!plain_entry(test) || test.volatile_access || !test.size) continue;
    std::optional<Operand> tested;
    if (test.kind == K::Tst && (test.src.has_value() != test.dst.has_value())) tested = test.src ? test.src : test.dst;
    // Subtracting zero can neither borrow nor overflow, so cmpi #0 leaves N, Z, V and C as tst
    // does.
    if (test.kind == K::Cmpi && test.dst && test.src && *test.src == Operand(ea::Immediate{0})) tested = test.dst;
    if (!tested || register_operand_form(*tested)) continue;
    const auto where = written_location(setter);
    if (!where || *tested != where->operand) continue;
    // The sizes must agree because N and Z depend on the width. Moveq is exempt: it sign-extends a
    // byte to the whole register, so moveq #-128 is negative and not zero as a byte, a word or a
    // long.
    if (*test.size != where->size && setter.kind != K::Moveq) continue;
    // The last argument 1 asks that none of the codes be read again; the 0 used below lets readers
    // of N and Z pass.
    bool drop = condition_codes_dead_after(list, *t + 1, 1);
    if (!drop) {
      const auto u = next_not_deleted(list, *t);
      // A move or moveq into a data register keeps its test when an scc comes next, although N and
      // Z would agree.
      const bool fills = std::holds_alternative<ea::DataReg>(where->operand) &&
                         (setter.kind == K::Move || setter.kind == K::Moveq);
      if (u && list[*u].kind == K::Scc && (test.label || fills)) continue;
      // The test clears V and C; so does a setter without the flag. With
      // the flag only readers of N and Z may follow.
      drop = !where->keeps_vc || condition_codes_dead_after(list, *t + 1, 0);
    }
    if (drop) delete_instruction(list, deleted, *t);
  }
}

namespace {

bool is_update_op(K k) {
  return k == K::Add || k == K::Addq || k == K::Sub || k == K::Subq || k == K::And || k == K::Or || k == K::Eor;
}

// An update on memory leaves V and C as the arithmetic sets them, where the
// store it replaces cleared them.
bool changes_vc(K k) { return k == K::Add || k == K::Addq || k == K::Sub || k == K::Subq || k == K::Neg; }

// X: move.s M,Dn with M a memory operand that does not use Dn.
struct Load {
  Operand m;
  MiSize size;
  std::uint8_t dn;
};
std::optional<Load> memory_load(const MiInstr& x) {
  if (x.kind != K::Move || !x.size || !x.src || !x.dst || !plain_entry(x)) return std::nullopt;
  const auto* dn = std::get_if<ea::DataReg>(&*x.dst);
  // An address indexed by Dn is refused: move.l (a0,d0.l),d0 changes its own index, so a later
  // store to the same operand would reach another place.
  if (!dn || !alterable_memory(*x.src) || operand_reads_data_register(*x.src, dn->reg)) return std::nullopt;
  return Load{*x.src, *x.size, dn->reg};
}

// The operands must be equal in form as well as in meaning: a load from (a0) is not matched by a
// store to 0(a0).
bool is_store_of(const MiInstr& z, const Load& l, std::uint8_t reg) {
  return z.kind == K::Move && plain_entry(z) && z.size == l.size && z.src == Operand(ea::DataReg{reg}) &&
         z.dst == l.m;
}

bool op_source_ok(const MiInstr& y, std::uint8_t replaced) {
  if (!y.src) return false;
  if (std::holds_alternative<ea::Immediate>(*y.src)) return y.kind == K::Addq || y.kind == K::Subq;
  const auto* d = std::get_if<ea::DataReg>(&*y.src);
  return d && d->reg != replaced;
}

MiInstr on_memory(const MiInstr& y, const Operand& m, bool vol) {
  MiInstr mi = machine::mi_op(y.kind, y.size, y.src, m);
  mi.volatile_access = vol;
  return mi;
}

}  // namespace

// Every fold starts from a load.
constexpr KindSet kFoldLoads{K::Move};

// Window 1 turns move.l 4(a0),d2 / addq.l #1,d2 / move.l d2,4(a0) into addq.l #1,4(a0). Window 2
// keeps the load, because the loaded register may still be wanted, and replaces only the copy, the
// update and the store.
void fold_load_op_store(RuleList& list, DeletedMap& deleted) {
  for (std::size_t xi = next_of_kind(list, 0, kFoldLoads); xi < list.size();
       xi = next_of_kind(list, xi + 1, kFoldLoads)) {
    if (is_deleted_entry(list[xi])) continue;
    const auto load = memory_load(list[xi]);
    if (!load) continue;
    const auto yi = memory_folds_next_nonblank(list, xi);
    if (!yi) continue;
    const MiInstr& y = list[*yi];
    if (y.kind == K::Move) {
      // Window 2: the loaded value is copied, the copy updated and stored.
      const auto* dm = y.dst ? std::get_if<ea::DataReg>(&*y.dst) : nullptr;
      // The copy needs a register of its own that does not index M, or the store would address
      // another place than the load did.
      if (!plain_entry(y) || y.size != load->size || y.src != Operand(ea::DataReg{load->dn}) || !dm ||
          dm->reg == load->dn || operand_reads_data_register(load->m, dm->reg))
        continue;
      const auto zi = memory_folds_next_nonblank(list, *yi);
      if (!zi) continue;
      const MiInstr& z = list[*zi];
      // Only the copy's register is barred as a source. The loaded one is allowed because its load
      // stays: with M = 5 in d0 and copied to d1, add.l d0,d1 stores 10, and add.l d0,M leaves 10
      // too.
      if (!is_update_op(z.kind) || !plain_entry(z) || z.size != load->size || z.dst != Operand(ea::DataReg{dm->reg}) ||
          !op_source_ok(z, dm->reg))
        continue;
      const auto wi = memory_folds_next_nonblank(list, *zi);
      if (!wi || !is_store_of(list[*wi], *load, dm->reg)) continue;
      // The copy's register no longer receives a value, so nothing may read it later. This window
      // also asks that no condition code be read, which is stricter than window 1.
      if (!data_register_dead_after(list, *wi + 1, dm->reg) || !condition_codes_dead_after(list, *wi + 1, 1)) continue;
      const bool vol = y.volatile_access || z.volatile_access;
      MiInstr folded = on_memory(z, load->m, vol || list[*wi].volatile_access);
      if (!vol) folded.volatile_access = list[*wi].volatile_access;
      delete_instruction(list, deleted, *yi);
      rewrite_entry(list, *zi) = std::move(folded);
      delete_instruction(list, deleted, *wi);
      xi = *zi;
      continue;
    }
    // Window 1: the loaded register itself is updated and stored.
    if (!is_update_op(y.kind) || !plain_entry(y) || y.size != load->size || y.dst != Operand(ea::DataReg{load->dn}) ||
        !op_source_ok(y, load->dn))
      continue;
    const auto zi = memory_folds_next_nonblank(list, *yi);
    if (!zi || !is_store_of(list[*zi], *load, load->dn)) continue;
    // The load is about to go, so Dn will hold its older value from here on.
    if (!data_register_dead_after(list, *zi + 1, load->dn)) continue;
    // N and Z describe the same result either way, but V and C may not: addq.b #1 on $FF in memory
    // leaves C set, where the store it replaces cleared it.
    if (changes_vc(y.kind) && !condition_codes_dead_after(list, *zi + 1, 0)) continue;
    const bool vol = list[xi].volatile_access || y.volatile_access;
    // The new instruction is built before the entries change, because `y` refers to the entry that
    // is overwritten below.
    MiInstr folded = on_memory(y, load->m, vol || list[*zi].volatile_access);
    delete_instruction(list, deleted, xi);
    rewrite_entry(list, *yi) = std::move(folded);
    delete_instruction(list, deleted, *zi);
    xi = *yi;
  }
}

// A load, a not or neg of it, and the store back.
constexpr StartKinds kUnaryToMemoryStarts{{K::Move}, {K::Not, K::Neg}};

void fold_unary_to_memory(RuleList& list, DeletedMap& deleted) {
  for (std::size_t xi = next_of_kind(list, 0, kFoldLoads); xi < list.size();
       xi = next_of_kind(list, xi + 1, kFoldLoads)) {
    if (is_deleted_entry(list[xi])) continue;
    const auto load = memory_load(list[xi]);
    if (!load) continue;
    const auto yi = memory_folds_next_nonblank(list, xi);
    if (!yi) continue;
    const MiInstr& y = list[*yi];
    if ((y.kind != K::Not && y.kind != K::Neg) || !plain_entry(y) || y.size != load->size) continue;
    const std::optional<Operand>& operand = y.dst ? y.dst : y.src;
    // The register may stand in either field of a not or neg, but not with both fields filled. The
    // folded form always names M as the destination.
    if (!operand || *operand != Operand(ea::DataReg{load->dn}) || (y.src && y.dst)) continue;
    const auto zi = memory_folds_next_nonblank(list, *yi);
    if (!zi || !is_store_of(list[*zi], *load, load->dn)) continue;
    if (!data_register_dead_after(list, *zi + 1, load->dn)) continue;
    if (changes_vc(y.kind) && !condition_codes_dead_after(list, *zi + 1, 0)) continue;
    // One instruction now does the work of three, so a volatile mark on any of them has to pass to
    // it.
    const bool vol = list[xi].volatile_access || y.volatile_access || list[*zi].volatile_access;
    MiInstr folded = machine::mi_op(y.kind, y.size, std::nullopt, load->m);
    folded.volatile_access = vol;
    delete_instruction(list, deleted, xi);
    rewrite_entry(list, *yi) = std::move(folded);
    delete_instruction(list, deleted, *zi);
    xi = *yi;
  }
}

}  // namespace cc_core::mi_peephole
