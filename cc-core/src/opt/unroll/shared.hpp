// Helpers the unrolling routes share inside the unroll module: block look-up
// by id, value numbering for copies, and the header-phi records.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "cc-core/ir/ir.hpp"
#include "cc-core/ir/query.hpp"
#include "opt/unroll/unroll.hpp"

namespace cc_core::unroll::detail {

// Position of the block with the id (ids are positions as a rule, which
// answers at once).
inline std::optional<std::size_t> position_of(const std::vector<IrBlock>& blocks, BlockId id) {
  if (id < blocks.size() && blocks[id].id == id) return id;
  for (std::size_t i = 0; i < blocks.size(); ++i)
    if (blocks[i].id == id) return i;
  return std::nullopt;
}

// The first id free above every block id (1 without blocks).
inline BlockId next_block_id(const std::vector<IrBlock>& blocks) {
  if (blocks.empty()) return 1;
  BlockId m = 0;
  for (const auto& b : blocks) m = std::max(m, b.id);
  return m + 1;
}

// New values for copies, counted from above both the function's counter
// and every typed id; the types are entered when the copy is installed.
class ValueCounter {
 public:
  explicit ValueCounter(const IrFunction& f) {
    ValId top = 0;
    for (const auto& [v, ty] : f.value_types) top = std::max(top, v);
    next_ = std::max<ValId>(f.next_value, f.value_types.empty() ? 1 : top + 1);
  }
  // A new value typed like v (I32 when v has no type).
  ValId take_like(const IrFunction& f, ValId v) {
    auto it = f.value_types.find(v);
    return take(it == f.value_types.end() ? IrType::I32 : it->second);
  }
  ValId take(IrType ty) {
    types_.emplace_back(next_, ty);
    return next_++;
  }
  void install(IrFunction& f) const {
    f.next_value = next_;
    for (const auto& [v, ty] : types_) f.value_types[v] = ty;
  }

 private:
  ValId next_ = 1;
  std::vector<std::pair<ValId, IrType>> types_;
};

// What a full unroll of a chain loop touched, for a driver that goes on
// scanning after it: whether one copy replaced the loop, the positions the
// header and chain had (ascending), the preheader's position, and the
// least position of a block whose instructions or terminator changed
// other than the preheader's jump.
struct FullUnrollReport {
  bool single = false;
  std::vector<std::size_t> removed;
  std::size_t preheader = 0;
  std::size_t first_changed = static_cast<std::size_t>(-1);
};
bool unroll_loop_body(IrFunction& f, std::size_t header, FullUnrollReport* report,
                      const PredecessorIndex* index);

struct HeaderPhiInfo {
  IrOperand entry;
  ValId phi = 0;
  IrType type = IrType::I32;
  IrOperand next;
};

// The phi's incoming operand from the block id (the first entry).
inline std::optional<IrOperand> incoming_from(const inst::Phi& p, BlockId from) {
  for (const auto& a : p.args)
    if (a.block == from) return a.value;
  return std::nullopt;
}

// The values the instructions of the blocks at these positions define.
inline HashSet<ValId> values_defined_at(const std::vector<IrBlock>& blocks, const std::vector<std::size_t>& positions) {
  HashSet<ValId> defined;
  for (std::size_t p : positions)
    for (const auto& i : blocks[p].insts)
      if (auto d = inst_dst(i)) defined.insert(*d);
  return defined;
}

// Whether some block other than those in `inside` reads one of the values,
// in an instruction or its terminator.
inline bool read_outside(const std::vector<IrBlock>& blocks, const HashSet<ValId>& values,
                         const HashSet<BlockId>& inside) {
  if (values.empty()) return false;
  for (const auto& b : blocks) {
    if (inside.contains(b.id)) continue;
    for (const auto& i : b.insts)
      if (ir::inst_uses_any_of(i, values)) return true;
    for (ValId v : terminator_value_use(b.term))
      if (values.contains(v)) return true;
  }
  return false;
}

// Whether the header holds nothing with an effect: no dynalloca, save_sp,
// restore_sp, store, call, asm or volatile load.
inline bool free_of_effects(const IrBlock& b) {
  for (const auto& i : b.insts) {
    switch (inst_kind(i)) {
      case IrInstKind::DynAlloca:
      case IrInstKind::SaveSP:
      case IrInstKind::RestoreSP:
      case IrInstKind::Store:
      case IrInstKind::Call:
      case IrInstKind::Asm: return false;
      case IrInstKind::Load:
        if (inst_as<inst::Load>(i)->is_volatile) return false;
        break;
      default: break;
    }
  }
  return true;
}

// Whether every instruction of the block other than phis and nops is the
// one whose result is c.
inline bool only_phis_and(const IrBlock& b, ValId c) {
  for (const auto& i : b.insts) {
    const auto k = inst_kind(i);
    if (k == IrInstKind::Phi || k == IrInstKind::Nop) continue;
    if (k == IrInstKind::Alloca || k == IrInstKind::StdArgBase) return false;
    auto d = inst_dst(i);
    if (!d || *d != c) return false;
  }
  return true;
}

// A gep of a value base by a constant byte offset, rebased onto the base an
// earlier copy's gep recorded, and recorded in turn.
using GepOffsetMap = HashMap<ValId, std::pair<IrOperand, std::int64_t>>;
void merge_gep_offset(IrInst& copy, GepOffsetMap& geps);

// The header's loop condition, when its terminator is a Br on a value, the
// header has two predecessors, holds only phis, nops and the condition's
// compare and has no effect.
struct HeaderTest {
  ValId cond = 0;
  std::vector<std::size_t> preds;
};
std::optional<HeaderTest> match_header_test(const std::vector<IrBlock>& blocks, std::size_t h,
                                            const PredecessorIndex* index);
// Whether an instruction anywhere, or a terminator other than the
// header's, reads the condition. (The routes ask this last of their pure
// checks: it reads the whole function.)
bool condition_read_elsewhere(const std::vector<IrBlock>& blocks, std::size_t h, ValId cond);

// One iteration of a full unroll: every result of the listed blocks gets a
// new value in `m` (which holds the header phis' values on entry), what
// then folds to a constant is settled, and `emit` receives, block by
// block, the copies of the instructions that did not fold (operands
// remapped, constant-offset geps rebased through `geps`).
template <class Emit>
void copy_iteration(const IrFunction& f, const std::vector<std::size_t>& body, ValueCounter& values,
                    ValueMap& m, GepOffsetMap& geps, Emit emit) {
  for (std::size_t bp : body)
    for (const auto& i : f.blocks[bp].insts)
      if (auto d = inst_dst(i)) m[*d] = IrOperand::v(values.take_like(f, *d));
  for (bool folded = true; folded;) {
    folded = false;
    for (std::size_t bp : body)
      for (const auto& i : f.blocks[bp].insts)
        if (auto r = fold_inst_constant(i, m)) {
          m[r->first] = IrOperand::c(r->second);
          folded = true;
        }
  }
  for (std::size_t j = 0; j < body.size(); ++j) {
    std::vector<IrInst> out;
    for (const auto& i : f.blocks[body[j]].insts) {
      auto d = inst_dst(i);
      if (d && m.at(*d).is_const()) continue;
      IrInst ci = clone_inst(i);
      remap_inst_operands(ci, m);
      if (d) set_inst_dst(ci, m.at(*d).id());
      merge_gep_offset(ci, geps);
      out.push_back(std::move(ci));
    }
    emit(j, std::move(out));
  }
}

// The operand through the map, when it is a value the map names.
inline IrOperand mapped(const IrOperand& op, const ValueMap& m) {
  if (op.is_value())
    if (auto it = m.find(op.id()); it != m.end()) return it->second;
  return op;
}

// The header phis' values for the next iteration: each phi's operand from
// the latch, through the iteration's map.
inline void carry_phis(const std::vector<HeaderPhiInfo>& phis, const ValueMap& m, ValueMap& carried) {
  for (const auto& p : phis) carried[p.phi] = mapped(p.next, m);
}

// A copy of the instruction with its operands through `m` and, when it has
// a result, a fresh value of the result's type recorded in `m`.
IrInst copy_remapped(IrFunction& f, const IrInst& i, ValueMap& m);

}  // namespace cc_core::unroll::detail
