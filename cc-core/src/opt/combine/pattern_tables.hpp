// Small whole-function tables that the rule body and the reassociation of
// the rounds consult before they create a new use of a value: read counts,
// 32-bit loads, where each binop stands, where a value is last needed as a
// full 32-bit operand, and the loop blocks of every loop header's phis.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <variant>
#include <vector>

#include "cc-core/ir/ir.hpp"
#include "cc-core/ir/query.hpp"
#include "cc-core/ir/value_table.hpp"

namespace cc_core::fold {
class DominatorMemo;  // opt/fold/cfg_dominators.hpp
}

namespace cc_core::combine {

struct BinopSite {
  BlockId block = 0;
  std::size_t pos = 0;
};

// A (block, value) pair as one key.
inline std::uint64_t demand_key(BlockId block, ValId value) {
  return (static_cast<std::uint64_t>(block) << 32) | value;
}

struct PatternTables {
  // Reads of each value, whether it is a 32-bit load, and where each binop
  // stands (a position of kNoSite for a value no binop makes).
  static constexpr std::size_t kNoSite = ~std::size_t{0};
  ValueTable<std::uint64_t> use_counts;
  ValueTable<std::uint8_t> loads32;
  ValueTable<BinopSite> binop_sites;
  // The last position in a block where a value is read as a full 32-bit
  // operand (a terminator counts as the block's instruction count).
  HashMap<std::uint64_t, std::size_t> demands32;  // by demand_key
};

PatternTables build_pattern_tables(const IrFunction& f);
// The same tables refilled in `t`, whose storage is reused.
void build_pattern_tables(const IrFunction& f, PatternTables& t);

namespace pattern_detail {
inline bool is_int32(IrType t) { return t == IrType::I32 || t == IrType::U32; }
}  // namespace pattern_detail

// The same, with every read of a value by an instruction or a terminator
// also handed to `read(value, block position)`, so that a caller that
// needs the reads walks the function once.
template <class Read>
void build_pattern_tables(const IrFunction& f, PatternTables& t, Read&& read) {
  using pattern_detail::is_int32;
  const std::size_t width = ir::dense_value_width(f);
  t.use_counts.reset(width, 0);
  t.loads32.reset(width, 0);
  t.binop_sites.reset(width, BinopSite{0, PatternTables::kNoSite});
  if (!t.demands32.empty()) t.demands32.clear();
  for (std::size_t p = 0; p < f.blocks.size(); ++p) {
    const IrBlock& b = f.blocks[p];
    auto demand = [&](const IrOperand& op, std::size_t pos) {
      if (op.is_value()) t.demands32[demand_key(b.id, op.id())] = pos;
    };
    for (std::size_t pos = 0; pos < b.insts.size(); ++pos) {
      const IrInst& i = b.insts[pos];
      if (const auto* bo = inst_as<inst::BinOp>(i)) {
        t.binop_sites.at(bo->dst) = {b.id, pos};
        if ((bo->op == IrBinOp::Div || bo->op == IrBinOp::Rem) && is_int32(bo->ty)) {
          demand(bo->lhs, pos);
          demand(bo->rhs, pos);
        }
      } else if (const auto* st = inst_as<inst::Store>(i)) {
        if (is_int32(st->ty)) demand(st->val, pos);
      } else if (const auto* call = inst_as<inst::Call>(i)) {
        const CallData& d = *call->data;
        const std::size_t n = std::min(d.args.size(), d.param_tys.size());
        for (std::size_t k = 0; k < n; ++k)
          if (is_int32(d.param_tys[k])) demand(d.args[k], pos);
      } else if (const auto* ld = inst_as<inst::Load>(i)) {
        if (!ld->is_volatile && is_int32(ld->ty)) t.loads32.at(ld->dst) = 1;
      }
      ir::for_each_used_value(i, [&](ValId v) {
        ++t.use_counts.at(v);
        read(v, p);
      });
    }
    const bool demands = std::holds_alternative<term::Br>(b.term) ||
                         (std::holds_alternative<term::Ret>(b.term) && is_int32(f.ret_ty));
    ir::for_each_terminator_operand(b.term, [&](const IrOperand& op) {
      if (!op.is_value()) return;
      ++t.use_counts.at(op.id());
      read(op.id(), p);
      if (demands) t.demands32[demand_key(b.id, op.id())] = b.insts.size();
    });
  }
}

// True when folding `e` (an add or sub of the single-use 32-bit load `v`)
// into `x` would leave `e` needed whole after `x` in x's block: the load
// then stays a memory operand of one instruction instead of a register.
bool single_use_load_test(const PatternTables& t, ValId e, const IrOperand& v, ValId x);

// For each phi of a loop header, the positions of the blocks of the loops
// that header heads; phis of other blocks have no entry. The phis of one
// header share one sorted list.
class PhiLoops {
 public:
  // True when `phi` heads loops and `pos` is in none of them.
  bool outside(ValId phi, std::size_t pos) const {
    auto it = body_of_.find(phi);
    if (it == body_of_.end()) return false;
    const std::vector<std::size_t>& body = bodies_[it->second];
    return !std::binary_search(body.begin(), body.end(), pos);
  }

 private:
  friend PhiLoops header_phi_loop_blocks(const IrFunction& f, fold::DominatorMemo* doms);
  HashMap<ValId, std::size_t> body_of_;
  std::vector<std::vector<std::size_t>> bodies_;
};

// The dominator tree comes from `doms` when the caller keeps one.
PhiLoops header_phi_loop_blocks(const IrFunction& f, fold::DominatorMemo* doms);

}  // namespace cc_core::combine
