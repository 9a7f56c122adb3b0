// Compare rewrites: a value loaded only to be compared is compared in
// memory. cmpi #0 becomes tst M; a small immediate ahead of a raw branch
// becomes moveq #k,r; cmp M,r with the branch condition exchanged; other
// immediates become cmpi #k,M; a register compare becomes cmp M,S (cmpa for
// an address register) with the condition exchanged.
//
// An address-register compare is rewritten only at long size: cmpa.w
// compares the sign-extended memory word with the whole register, while
// the word compare it replaces looked at the register's low word alone.
#include <cctype>

#include "backend/vmir_memfold/memfold.hpp"

namespace cc_core::vmir_memfold {

namespace {

using m680x0::InstrKind;

bool plain(const VmInstr& in) { return !in.marked && !in.text; }

std::optional<VReg> reg_of(const std::optional<VmOperand>& o) { return o ? o->as_reg() : std::nullopt; }

// True when the whole function writes r once and reads it once. A load into such a register can be
// dropped once its one reader no longer needs it; with a second reader that value would be lost.
bool single(const RefCounts& counts, const VReg& r) {
  auto it = counts.find(r);
  return it != counts.end() && it->second.defs == 1 && it->second.uses == 1;
}

// Splits on whitespace and yields no empty words, so "  blt.s   L1 " gives "blt.s" and "L1", and
// blank text gives an empty list.
std::vector<std::string> words(std::string_view s) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    std::size_t j = i;
    while (j < s.size() && !std::isspace(static_cast<unsigned char>(s[j]))) ++j;
    if (j > i) out.emplace_back(s.substr(i, j - i));
    i = j;
  }
  return out;
}

// Whether positions from..end of the block are a raw conditional branch
// with an exchanged form followed only by raw bra lines.
bool branch_tail(const std::vector<VmInstr>& ins, std::size_t from) {
  if (from >= ins.size()) return false;
  auto m = raw_mnemonic(ins[from]);
  if (!m || !swapped_branch(*m)) return false;
  // Another conditional branch here would test the same flags with the old operand order, as
  // exchange_branch rewrites just the first.
  for (std::size_t k = from + 1; k < ins.size(); ++k)
    if (!is_raw_bra(ins[k])) return false;
  return true;
}

// Requires a branch that branch_tail accepted, since both optionals are dereferenced unchecked.
// The text is rebuilt from the bare mnemonic, so "blt.s L1" becomes "bgt L1", while a beq or bne
// keeps its text untouched.
void exchange_branch(VmInstr& branch) {
  const std::string old = *raw_mnemonic(branch);
  const std::string swapped = *swapped_branch(old);
  if (swapped == old) return;
  auto w = words(*branch.text);
  std::string text = swapped;
  for (std::size_t k = 1; k < w.size(); ++k) text += " " + w[k];
  branch.text = text;
}

bool immediate_pass(std::vector<VmInstr>& ins, const RefCounts& counts) {
  // Folded loads are marked here and dropped after the loop, so positions stay valid during the
  // walk.
  std::vector<char> removed(ins.size(), 0);
  bool any = false;
  for (std::size_t i = 1; i < ins.size(); ++i) {
    VmInstr& in = ins[i];
    if (in.kind != InstrKind::Cmpi || !plain(in)) continue;
    auto r = reg_of(in.dst);
    if (!r || !r->is_virtual() || !single(counts, *r)) continue;
    const std::optional<std::int32_t> imm = in.src ? in.src->as_imm() : std::nullopt;
    // Keeps an immediate without a numeric value apart from a real 0, which value_or would make
    // look alike; the former must not turn into tst.
    const bool has_k = imm.has_value();
    const std::int32_t k = imm.value_or(0);
    auto d = find_def_before(ins, i, *r, removed);
    if (!d) continue;
    VmInstr& load = ins[*d];
    // Sizes must match because memory is big-endian: with long 0x00010005 loaded, cmpi.w #5 sees 5
    // in the register, but a word read at the same address gives 1.
    if (!is_plain_load(load) || load.size != in.size || load.volatile_access) continue;
    const VmOperand m = *load.src;
    // The read of m moves down to the compare, so a change to its address registers in between
    // would make it fetch from another place.
    if (!span_is_clear(ins, *d, i, operand_registers(m), is_auto_modifying(m))) continue;
    if (has_k && k == 0) {
      // Subtracting 0 can neither borrow nor overflow, so tst leaves the same flags and the branch
      // stays as it is.
      in.kind = InstrKind::Tst;
      in.src.reset();
      in.dst = m;
      removed[*d] = 1;
    } else if (has_k && k >= -128 && k <= 127 && branch_tail(ins, i + 1)) {
      // The load's slot and register are reused, with moveq sign-extending k to 32 bits. The
      // compare now computes k - M instead of M - k: for M = 5 and k = 7, blt was taken because 5
      // < 7, and bgt is now taken because 7 > 5.
      load.kind = InstrKind::Moveq;
      load.size = vmir::Size::Long;
      load.src = VmOperand::imm(k);
      in.kind = InstrKind::Cmp;
      in.src = m;
      exchange_branch(ins[i + 1]);
    } else {
      in.dst = m;
      in.volatile_access = in.volatile_access || load.volatile_access;
      removed[*d] = 1;
    }
    any = true;
  }
  if (any) drop_marked_instructions(ins, removed);
  return any;
}

// Turns a load of M into d followed by cmp s,d into cmp M,s. The result changes from M - s to s -
// M, so a branch that can be exchanged must follow.
bool register_pass(std::vector<VmInstr>& ins, const RefCounts& counts) {
  std::vector<char> removed(ins.size(), 0);
  bool any = false;
  for (std::size_t i = 0; i + 1 < ins.size(); ++i) {
    VmInstr& in = ins[i];
    if (in.kind != InstrKind::Cmp || !plain(in)) continue;
    auto s = reg_of(in.src);
    auto d = reg_of(in.dst);
    if (!s || !d || !d->is_virtual() || (s->is_virtual() && *s == *d) || !single(counts, *d)) continue;
    if (!branch_tail(ins, i + 1)) continue;
    auto l = find_def_before(ins, i, *d, removed);
    if (!l || !is_plain_load(ins[*l]) || ins[*l].size != in.size) continue;
    const VmInstr& load = ins[*l];
    const VmOperand m = *load.src;
    const std::vector<VReg> m_regs = operand_registers(m);
    // If m steps s itself, as (s)+ does, the old compare read s after the step; folding would put
    // the step and that read into one instruction.
    if (is_auto_modifying(m) && std::find(m_regs.begin(), m_regs.end(), *s) != m_regs.end()) continue;
    const bool addr = s->is_virtual() ? s->reg_class() == RegClass::Addr : s->phys_reg().bank == 1;
    if (addr && in.size != vmir::Size::Long) continue;
    if (!span_is_clear(ins, *l, i, m_regs, is_auto_modifying(m))) continue;
    if (addr) in.kind = InstrKind::Cmpa;
    in.dst = in.src;
    in.src = m;
    in.volatile_access = in.volatile_access || load.volatile_access;
    removed[*l] = 1;
    exchange_branch(ins[i + 1]);
    any = true;
  }
  if (any) drop_marked_instructions(ins, removed);
  return any;
}

}  // namespace

std::optional<std::string> raw_mnemonic(const VmInstr& in) {
  if (!in.text) return std::nullopt;
  auto w = words(*in.text);
  if (w.empty()) return std::nullopt;
  // Without a dot, find returns npos and the whole word is kept; "BLT.S" gives "blt".
  std::string m = w.front().substr(0, w.front().find('.'));
  for (char& c : m) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return m;
}

// Gives the condition for swapped operands, not the opposite one: blt maps to bgt, not bge.
// Conditions outside the table, such as bmi, give nothing, which keeps branch_tail from accepting
// them.
std::optional<std::string> swapped_branch(std::string_view m) {
  static constexpr std::pair<std::string_view, std::string_view> kTable[] = {
      {"beq", "beq"}, {"bne", "bne"}, {"blt", "bgt"}, {"bgt", "blt"}, {"ble", "bge"}, {"bge", "ble"},
      {"bcs", "bhi"}, {"blo", "bhi"}, {"bhi", "bcs"}, {"bcc", "bls"}, {"bhs", "bls"}, {"bls", "bcc"},
  };
  for (const auto& [from, to] : kTable)
    if (m == from) return std::string(to);
  return std::nullopt;
}

bool is_raw_bra(const VmInstr& in) { return raw_mnemonic(in) == std::optional<std::string>("bra"); }

// One set of counts serves both passes: a folded register either vanishes or, in the moveq form,
// still has one write and one read, and the address registers of m just move from the load to the
// compare.
bool fold_compares(VmFunction& fn, RefCountMemo& memo) {
  const RefCounts& counts = memo.counts();
  if (counts.empty()) return false;
  bool changed = false;
  for (VmBlock& blk : fn.blocks) {
    if (blk.instrs.empty()) continue;
    changed = immediate_pass(blk.instrs, counts) || changed;
    changed = register_pass(blk.instrs, counts) || changed;
  }
  return changed;
}

}  // namespace cc_core::vmir_memfold
