// Switch lowering: a jump table when the case values are dense, a bit-mask
// test when the cases reach one block within 32 values, a table for the
// largest dense run followed by a compare tree, or else a compare chain or
// a balanced compare tree.
//
// Table entries hold the distance from the table's label to the target
// block (`dc.w .bbN-(.LjtM)`), so the dispatch adds no register to the
// entry and an entry that does not fit 16 bits is an assembly error, which
// makes the unit compile again with far branches, without tables.
#include <fmt/format.h>

#include <algorithm>

#include "backend/vmir_select/bailout.hpp"
#include "backend/vmir_select/select_internal.hpp"

namespace cc_core::vmir_select {

using vmir::InstrKind;
using vmir::Size;

namespace {

// Reaching either limit turns tables off and makes the compare tree use its far form. The second
// limit counts the instructions of the distinct arm targets, since large blocks can put a target
// out of reach even with few arms.
constexpr std::size_t kFarArms = 512;
constexpr std::size_t kFarTargetInstructions = 16384;

// The window of case values a table would cover. The count is 0 unless the window is dense, so
// read it only after checking the flag.
struct Dense {
  bool dense = false;
  std::int64_t low = 0;
  std::uint64_t count = 0;
};

// Takes n arms over highest minus lowest value. It accepts 80% fill up to 256 entries, 25% for 10
// or more arms below span 64, and 15% for 16 or more below span 128. Ten arms over 40 entries
// pass, since 1000 >= 25 * 40, but over 41 entries they fail. A span of distant 64-bit values
// needs the 128-bit type.
bool dense_window(std::size_t n, __int128 span) {
  if (n < 8 || span < 0 || span > 255) return false;
  __int128 entries = span + 1;
  __int128 k = static_cast<__int128>(n);
  if (5 * k >= 4 * entries) return true;
  if (n >= 10 && span < 64 && 100 * k >= 25 * entries) return true;
  return n >= 16 && span < 128 && 100 * k >= 15 * entries;
}

// Needs no sorted input, because it scans for the lowest and highest value itself.
Dense switch_is_dense(const std::vector<SwitchArm>& arms) {
  Dense d;
  if (arms.size() < 2) return d;
  std::int64_t lo = arms[0].value, hi = arms[0].value;
  for (const auto& a : arms) {
    lo = std::min(lo, a.value);
    hi = std::max(hi, a.value);
  }
  __int128 span = static_cast<__int128>(hi) - lo;
  d.dense = dense_window(arms.size(), span);
  d.low = lo;
  d.count = d.dense ? static_cast<std::uint64_t>(span + 1) : 0;
  return d;
}

// Expects sorted arms and returns a half-open index range. It skips windows that stay dense when
// one neighbour is added. The largest remaining window wins, and the first of equal size is kept.
std::optional<std::pair<std::size_t, std::size_t>> find_dense_cluster(const std::vector<SwitchArm>& a) {
  const std::size_t n = a.size();
  std::optional<std::pair<std::size_t, std::size_t>> best;
  auto span = [&](std::size_t i, std::size_t last) { return static_cast<__int128>(a[last].value) - a[i].value; };
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t d = i + 8; d <= n; ++d) {
      __int128 s = span(i, d - 1);
      // With ascending values a longer window only spans more, so no later end for this start can
      // fit a table. A negative span does not stop the loop here and is rejected by the density
      // test.
      if (s > 255) break;
      std::size_t k = d - i;
      // The window of all arms is left out, so a found cluster always leaves at least one arm for
      // the compare tree that follows the table.
      if (!dense_window(k, s) || k == n) continue;
      if (i > 0 && dense_window(k + 1, span(i - 1, d - 1))) continue;
      if (d < n && dense_window(k + 1, span(i, d))) continue;
      if (!best || k > best->second - best->first) best = std::pair{i, d};
    }
  }
  return best;
}

struct Lowering {
  SwitchCtx& c;
  VmOperand compare;  // the operand the compares test
  Size width = Size::Long;
  InstrKind compare_kind = InstrKind::Cmpi;
  bool is_signed_compare = true;

  void emit(vmir::VmInstr i) { c.out.push_back(std::move(i)); }
  void raw(std::string text) { emit(vmir::make_raw(std::move(text), false)); }
  void compare_with(std::int64_t v) {
    // CMPA has no byte form and compares all 32 bits of the address register, so the selector's
    // width does not apply to it.
    Size w = compare_kind == InstrKind::Cmpa ? Size::Long : width;
    emit(vmir::make_instr(compare_kind, w, VmOperand::imm(static_cast<std::int32_t>(v)), compare));
  }
  // A conditional branch has a limited reach while JMP takes a full address, so the far form hops
  // over a JMP with the opposite condition.
  void beq(BlockId target, bool far) {
    if (!far) {
      raw(fmt::format("beq .bb{}", target));
      return;
    }
    std::string l = fmt::format(".Lsws{}", next_label_number());
    raw(fmt::format("bne {}", l));
    raw(fmt::format("jmp .bb{}", target));
    raw(l + ":");
  }
  void jump(BlockId target, bool far) { raw(fmt::format("{} .bb{}", far ? "jmp" : "bra", target)); }

  // A balanced tree over the sorted arms; the recursion halves the arms, so
  // its depth is the logarithm of their number.
  void tree(const SwitchArm* a, std::size_t k, BlockId def, bool far) {
    // The condition must agree with the order the arms were sorted in. A signed branch over
    // unsigned order would send large values to the wrong half.
    std::string_view lt = is_signed_compare ? "blt" : "bcs";
    if (k == 0) {
      jump(def, far);
      return;
    }
    if (k <= 2) {
      for (std::size_t i = 0; i < k; ++i) {
        compare_with(a[i].value);
        beq(a[i].target, far);
      }
      jump(def, far);
      return;
    }
    // With 7 arms the middle is index 3, which leaves arms 0 to 2 for the lower half and 4 to 6
    // for the upper.
    std::size_t m = k / 2;
    std::string node = fmt::format(".Lsw{}", next_label_number());
    // One compare serves both the equality branch and the less-than branch, because branches leave
    // the condition codes alone. Nothing that sets flags may come between them.
    compare_with(a[m].value);
    beq(a[m].target, far);
    if (!far) {
      raw(fmt::format("{} {}", lt, node));
    } else {
      std::string detour = fmt::format(".Lsws{}", next_label_number());
      raw(fmt::format("{} {}", invert_branch(lt), detour));
      raw(fmt::format("jmp {}", node));
      raw(detour + ":");
    }
    // The upper half follows directly and the lower half sits behind the node label. Each subtree
    // ends in a jump to the default, so the upper half cannot run into the label.
    tree(a + m + 1, k - m - 1, def, far);
    raw(node + ":");
    tree(a, m, def, far);
  }

  // Shifts the lowest case value to index 0. The quick forms hold 1 to 8, so -3 becomes ADDQ #3
  // and 9 needs a full SUB. A low of zero emits nothing.
  void rebase(VReg t1, std::int64_t lo, Size size) {
    if (lo > 0)
      emit(vmir::make_instr(lo <= 8 ? InstrKind::Subq : InstrKind::Sub, size,
                            VmOperand::imm(static_cast<std::int32_t>(lo)), VmOperand::reg(t1)));
    else if (lo < 0)
      emit(vmir::make_instr(-lo <= 8 ? InstrKind::Addq : InstrKind::Add, size,
                            VmOperand::imm(static_cast<std::int32_t>(-lo)), VmOperand::reg(t1)));
  }

  // Works on a copy of the selector, because the rebase and the doubling destroy it and the
  // compare tree after a cluster's table reads the original again.
  void jump_table(const VmOperand& sel, IrType ty, std::int64_t lo, std::uint64_t count,
                  const std::vector<SwitchArm>& arms, BlockId def, const std::string& out_of_range) {
    VRegCounter& counter = c.st.counter;
    VReg t1 = counter.fresh(RegClass::Data), t2 = counter.fresh(RegClass::Data);
    bool narrow = ty == IrType::I8 || ty == IrType::I16 || ty == IrType::U8 || ty == IrType::U16;
    Size work = Size::Long;
    // A narrow selector can stay in word arithmetic if the low value and the entry count fit a
    // signed word. Bytes are still extended to a word first, because the subtraction and the range
    // check read 16 bits.
    if (narrow && count < 32768 && lo >= -32768 && lo <= 32767) {
      work = Size::Word;
      if (ty == IrType::I8) {
        emit(vmir::make_instr(InstrKind::Move, Size::Byte, sel, VmOperand::reg(t1)));
        emit(vmir::make_instr(InstrKind::Ext, Size::Word, std::nullopt, VmOperand::reg(t1)));
      } else if (ty == IrType::U8) {
        emit(vmir::make_instr(InstrKind::Move, Size::Byte, sel, VmOperand::reg(t1)));
        emit(vmir::make_instr(InstrKind::And, Size::Word, VmOperand::imm(255), VmOperand::reg(t1)));
      } else {
        emit(vmir::make_instr(InstrKind::Move, Size::Word, sel, VmOperand::reg(t1)));
      }
    } else if (narrow) {
      emit(vmir::make_instr(InstrKind::Move, width_of(ty), sel, VmOperand::reg(t1)));
      extend_to_long(c.out, t1, ty);
    } else {
      emit(vmir::make_instr(InstrKind::Move, Size::Long, sel, VmOperand::reg(t1)));
    }
    rebase(t1, lo, work);
    // One unsigned compare checks both ends, since a selector below the low value wraps to a large
    // index. With low 10 and 5 entries the top is 4: selector 14 gives 4 and passes, while 9 gives
    // -1, read as 65535 in a word, and leaves.
    std::int64_t top = static_cast<std::int64_t>(count) - 1;
    if (top >= 128) {
      emit(vmir::make_instr(InstrKind::Cmp, work, VmOperand::imm(static_cast<std::int32_t>(top)), VmOperand::reg(t1)));
      raw(fmt::format("bhi {}", out_of_range));
    } else {
      // MOVEQ holds values up to 127. The operands are then the other way round from the immediate
      // form: the flags show top minus index, so a set carry means the index is too large.
      emit(vmir::make_instr(InstrKind::Moveq, std::nullopt, VmOperand::imm(static_cast<std::int32_t>(top)),
                            VmOperand::reg(t2)));
      emit(vmir::make_instr(InstrKind::Cmp, work, VmOperand::reg(t1), VmOperand::reg(t2)));
      raw(fmt::format("bcs {}", out_of_range));
    }
    std::string table = fmt::format(".Ljt{}", next_label_number());
    // Entries are two bytes wide, so the index is doubled. It is at most 255 after the range
    // check, and the doubled value fits a word.
    emit(vmir::make_instr(InstrKind::Add, Size::Word, VmOperand::reg(t1), VmOperand::reg(t1)));
    emit(vmir::make_instr(InstrKind::Move, Size::Word, VmOperand(vmir::op::PcIndexed{table, t1, 0, 0}),
                          VmOperand::reg(t2)));
    emit(vmir::make_instr(InstrKind::Jmp, std::nullopt, std::nullopt, VmOperand(vmir::op::PcIndexed{table, t2, 0, 0})));
    // The table stays directly behind the jump, because the short PC-indexed form has just an
    // 8-bit displacement to reach the label.
    raw(table + ":");
    // Gaps go to the default: with low 10, 4 entries and arms 10, 11 and 13, entry 2 is the
    // default. This holds for a cluster too, because the remaining arms all lie outside its
    // window.
    std::vector<BlockId> entries(count, def);
    for (const auto& a : arms)
      if (a.value >= lo && static_cast<std::uint64_t>(a.value - lo) < count) entries[a.value - lo] = a.target;
    for (BlockId t : entries) raw(fmt::format("dc.w .bb{}-({})", t, table));
  }

  void bit_test(const VmOperand& sel, IrType ty, const BitTestShape& s) {
    VRegCounter& counter = c.st.counter;
    VReg t1 = counter.fresh(RegClass::Data), t2 = counter.fresh(RegClass::Data);
    emit(vmir::make_instr(InstrKind::Move, width_of(ty), sel, VmOperand::reg(t1)));
    // The register is extended to 32 bits because the subtraction, the range check and the bit
    // number below all read more than a narrow move writes.
    extend_to_long(c.out, t1, ty);
    rebase(t1, s.low, Size::Long);
    emit(vmir::make_instr(InstrKind::Moveq, std::nullopt, VmOperand::imm(static_cast<std::int32_t>(s.span - 1)),
                          VmOperand::reg(t2)));
    emit(vmir::make_instr(InstrKind::Cmp, Size::Long, VmOperand::reg(t1), VmOperand::reg(t2)));
    // The range check must come before the bit test. BTST on a data register takes the bit number
    // modulo 32, so an index of 33 would test bit 1.
    raw(fmt::format("bcs .bb{}", s.default_bb));
    auto mask = static_cast<std::int32_t>(s.mask);
    // MOVEQ sign-extends its byte, so a mask with the upper bits set can use it as well:
    // 0xFFFFFFF0 is -16. The register that held the range limit is free again here.
    if (mask >= -128 && mask <= 127)
      emit(vmir::make_instr(InstrKind::Moveq, std::nullopt, VmOperand::imm(mask), VmOperand::reg(t2)));
    else
      emit(vmir::make_instr(InstrKind::Move, Size::Long, VmOperand::imm(mask), VmOperand::reg(t2)));
    // BTST sets Z when the bit is clear, so the BNE below is taken for a set mask bit.
    emit(vmir::make_instr(InstrKind::Btst, std::nullopt, VmOperand::reg(t1), VmOperand::reg(t2)));
    raw(fmt::format("bne .bb{}", s.target));
    raw(fmt::format("bra .bb{}", s.default_bb));
  }
};

}  // namespace

// The arms must already be sorted by value, unlike for the whole-switch test below.
bool has_dense_cluster(const std::vector<SwitchArm>& sorted) {
  return find_dense_cluster(sorted).has_value();
}

bool is_dense_switch(const std::vector<SwitchArm>& arms) {
  return switch_is_dense(arms).dense;
}

// Returns false when a target block or the selector's register is unknown. Otherwise it records
// the arms' blocks in arm order and then the default; a block reached by several arms is recorded
// several times.
bool select_switch(SwitchCtx& c, const term::Switch& sw) {
  const IrFunction& f = *c.st.func;
  bool far_branches = c.st.settings.far_branches;
  // A constant selector is a jump to the matching arm or the default.
  if (sw.val.is_const()) {
    BlockId target = sw.default_bb;
    for (const auto& a : sw.arms)
      if (a.value == sw.val.constant()) {
        target = a.target;
        break;
      }
    auto idx = c.st.bid_to_idx.find(target);
    if (idx == c.st.bid_to_idx.end()) return false;
    if (c.st.layout_next[c.pos] != idx->second) emit_jump(c.out, target, far_branches);
    c.succs.push_back(idx->second);
    return true;
  }
  auto reg = c.regs.find(sw.val.id());
  IrType sel_ty = IrType::I32;
  if (auto it = f.value_types.find(sw.val.id()); it != f.value_types.end()) sel_ty = it->second;
  // A narrowed switch compares the extension's source at its own width.
  if (auto n = c.st.facts.switch_narrowing.find(c.block.id);
      n != c.st.facts.switch_narrowing.end() && n->second.source.is_value())
    if (auto src = c.regs.find(n->second.source.id()); src != c.regs.end()) {
      // Register and type change together: the compares, the sort order and the table's extension
      // all follow this type. If the source has no register, the wide selector is kept.
      reg = src;
      sel_ty = n->second.source_ty;
    }
  if (reg == c.regs.end()) return false;
  VmOperand sel = VmOperand::reg(reg->second);
  for (const auto& a : sw.arms) {
    auto idx = c.st.bid_to_idx.find(a.target);
    if (idx == c.st.bid_to_idx.end()) return false;
    c.succs.push_back(idx->second);
  }
  auto def = c.st.bid_to_idx.find(sw.default_bb);
  if (def == c.st.bid_to_idx.end()) return false;
  c.succs.push_back(def->second);

  Lowering low{c, sel};
  low.width = width_of(sel_ty);
  low.is_signed_compare = is_signed(sel_ty);
  // The register may be fixed or still virtual. Bank 1 and the address class both lead to CMPA,
  // because CMPI cannot target an address register.
  bool addr = reg->second.is_phys() ? reg->second.phys_reg().bank == 1 : reg->second.reg_class() == RegClass::Addr;
  low.compare_kind = addr ? InstrKind::Cmpa : InstrKind::Cmpi;

  bool far_table = sw.arms.size() >= kFarArms;
  if (!far_table) {
    HashSet<BlockId> seen;
    std::size_t total = 0;
    for (const auto& a : sw.arms)
      if (seen.insert(a.target).second && a.target < f.blocks.size()) total += f.blocks[a.target].insts.size();
    far_table = total >= kFarTargetInstructions;
  }
  std::string default_label = fmt::format(".bb{}", sw.default_bb);
  // The bit test depends on this flag as well, since its branches exist in the near form only.
  bool tables = !far_table && !far_branches;
  if (tables) {
    Dense d = switch_is_dense(sw.arms);
    if (d.dense) {
      low.jump_table(sel, sel_ty, d.low, d.count, sw.arms, sw.default_bb, default_label);
      return true;
    }
  }
  std::vector<SwitchArm> sorted = sw.arms;
  // Sorts by the value the compare will see at the selector's width. An unsigned 32-bit case of -1
  // gets the key 4294967295 and sorts last, which matches the unsigned branch in the tree.
  auto key = [&](std::int64_t v) -> std::int64_t {
    std::int32_t r = reduce(v, low.width, low.is_signed_compare);
    if (low.is_signed_compare) return r;
    return low.width == Size::Long ? static_cast<std::int64_t>(static_cast<std::uint32_t>(r)) : r;
  };
  std::stable_sort(sorted.begin(), sorted.end(),
                   [&](const SwitchArm& x, const SwitchArm& y) { return key(x.value) < key(y.value); });
  if (tables) {
    if (auto shape = switch_bit_test(sw.default_bb, sorted)) {
      low.bit_test(sel, sel_ty, *shape);
      return true;
    }
    if (auto cl = find_dense_cluster(sorted)) {
      auto [s, e] = *cl;
      // Selectors outside the cluster's window must go on to the remaining arms, so the table gets
      // its own out-of-range label instead of the default block.
      std::string oor = fmt::format(".Lswoor{}", next_label_number());
      std::vector<SwitchArm> inner(sorted.begin() + static_cast<std::ptrdiff_t>(s),
                                   sorted.begin() + static_cast<std::ptrdiff_t>(e));
      std::uint64_t count = static_cast<std::uint64_t>(sorted[e - 1].value - sorted[s].value) + 1;
      low.jump_table(sel, sel_ty, sorted[s].value, count, inner, sw.default_bb, oor);
      low.raw(oor + ":");
      // Joining the arms before and after the cluster in this order keeps them sorted, as the tree
      // requires.
      std::vector<SwitchArm> rest(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(s));
      rest.insert(rest.end(), sorted.begin() + static_cast<std::ptrdiff_t>(e), sorted.end());
      low.tree(rest.data(), rest.size(), sw.default_bb, false);
      return true;
    }
  }
  // For up to three arms a plain chain suffices. Unlike the tree, it leaves out the final jump
  // when the default block comes next in layout.
  if (sorted.size() < 4) {
    for (const auto& a : sorted) {
      low.compare_with(a.value);
      emit_cond_branch(c.out, "beq", a.target, far_branches);
    }
    if (c.st.layout_next[c.pos] != def->second) emit_jump(c.out, sw.default_bb, far_branches);
    return true;
  }
  low.tree(sorted.data(), sorted.size(), sw.default_bb, far_table || far_branches);
  return true;
}

}  // namespace cc_core::vmir_select
