// Small scans the folds run over a function before they rewrite it.
#include <algorithm>

#include "cc-core/fold.hpp"
#include "cc-core/ir/query.hpp"
#include "cc-core/ir/types.hpp"

namespace cc_core::fold {

// Gathers facts from instructions and blocks into containers the caller owns, without changing the
// function. The collectors that take a single instruction return silently when it does not match,
// so a caller can offer them whatever it walks over. A phi is recorded only if its inputs are all
// constants; these are normalized to the phi's type before sorting and duplicate removal, so two
// spellings of one value count once. Casts are judged by their source and target types, and block
// successors are turned from ids into positions.
void collect_phi_constant_sets(const IrInst& i, HashMap<ValId, PhiConstantSet>& out) {
  const auto* p = inst_as<inst::Phi>(i);
  if (!p || !ir::is_integer_type(p->ty) || p->args.empty()) return;
  PhiConstantSet set{p->ty, {}};
  set.values.reserve(p->args.size());
  for (const auto& a : p->args) {
    if (!a.value.is_const()) return;
    set.values.push_back(ir::normalize_to_type(a.value.constant(), p->ty));
  }
  std::sort(set.values.begin(), set.values.end());
  set.values.erase(std::unique(set.values.begin(), set.values.end()), set.values.end());
  out.insert_or_assign(p->dst, std::move(set));
}

// Adds the candidates whose defining instruction is a 32-bit add, subtract, bitwise operation or
// accepted left shift. The instruction judged is the one at the recorded position, so `defined_at`
// must match the function as it stands now.
void collect_word_alu_results(const IrFunction& f, const HashSet<ValId>& candidates,
                              const HashMap<ValId, std::pair<std::size_t, std::size_t>>& defined_at,
                              HashSet<ValId>& out) {
  for (const auto& b : f.blocks)
    for (const auto& i : b.insts) {
      const std::optional<ValId> v = ir::inst_dst(i);
      if (!v || !candidates.contains(*v)) continue;
      const auto at = defined_at.find(*v);
      if (at == defined_at.end()) continue;
      const auto [block, index] = at->second;
      // A position outside the function means the table is out of date, which is reported as an
      // internal error rather than skipped.
      if (block >= f.blocks.size() || index >= f.blocks[block].insts.size())
        ir::internal_error("defining position outside the function");
      const auto* def = inst_as<inst::BinOp>(f.blocks[block].insts[index]);
      if (!def || (def->ty != IrType::I32 && def->ty != IrType::U32)) continue;
      // Operators not named here are left out, so a new one stays excluded until it is added.
      switch (def->op) {
        case IrBinOp::Add:
        case IrBinOp::Sub:
        case IrBinOp::And:
        case IrBinOp::Or:
        case IrBinOp::Xor: break;
        case IrBinOp::Shl:
          // A small constant shifted by a variable amount is no word result.
          if (def->lhs.is_const() && def->lhs.constant() >= -128 && def->lhs.constant() <= 127) continue;
          break;
        default: continue;
      }
      out.insert(*v);
    }
}

// Records bitcasts of an integer constant that yield a floating-point zero of either sign, under
// the type of the result.
void record_zero_float_bitcasts(const IrInst& i, IndexMap<ValId, IrType>& types) {
  const auto* c = inst_as<inst::Cast>(i);
  if (!c || c->kind != IrCastKind::Bitcast || !c->src.is_const()) return;
  const auto bits = static_cast<std::uint64_t>(c->src.constant());
  // A double is zero when all its bits but the sign are clear, so exactly two patterns qualify: 0
  // and the sign bit alone.
  constexpr std::uint64_t kSign64 = std::uint64_t{1} << 63;
  bool zero = false;
  if (c->to == IrType::F64)
    zero = (c->from == IrType::I64 || c->from == IrType::U64) && (bits == 0 || bits == kSign64);
  else if (c->to == IrType::F32)
    zero = ((c->from == IrType::I32 || c->from == IrType::U32) && (bits & 0x7fffffffu) == 0) ||
           (c->from == IrType::I64 && ((bits >> 32) & 0x7fffffffu) == 0);
  if (zero) types.insert_or_assign(c->dst, c->to);
}

// Records extensions from an integer of at most 32 bits to a 64-bit one, along with the operand
// they extend.
void collect_widening_casts(const IrInst& i, const IndexMap<ValId, IrType>& types,
                            HashMap<ValId, WideningCast>& out) {
  const auto* c = inst_as<inst::Cast>(i);
  if (!c || !c->src.is_value() || (c->kind != IrCastKind::Sext && c->kind != IrCastKind::Zext)) return;
  if (c->to != IrType::I64 && c->to != IrType::U64) return;
  if (!ir::is_integer_type(c->from) || ir::int_width(c->from) > 32) return;
  const auto known = types.find(c->src.id());
  // The operand's recorded type must be the very type the cast claims to read; an operand without
  // a recorded type is left out.
  if (known == types.end() || known->second != c->from) return;
  out.insert_or_assign(c->dst, WideningCast{c->kind, c->from, c->to, c->src});
}

// The list at index i holds the successors of the block at position i, in the order the terminator
// gives them. A target id missing from `positions` is skipped.
std::vector<std::vector<std::size_t>> block_successor_positions(const std::vector<IrBlock>& blocks,
                                                                const HashMap<BlockId, std::size_t>& positions) {
  std::vector<std::vector<std::size_t>> out;
  out.reserve(blocks.size());
  for (const auto& b : blocks) {
    std::vector<std::size_t>& list = out.emplace_back();
    for (const BlockId s : ir::successors(b.term)) {
      const auto at = positions.find(s);
      if (at == positions.end()) continue;
      // A branch with both arms on one block, or a switch with repeated targets, yields that
      // position once.
      if (std::find(list.begin(), list.end(), at->second) == list.end()) list.push_back(at->second);
    }
  }
  return out;
}

}  // namespace cc_core::fold
