// Additive constants merged across two steps under known values: an
// integer add or sub with one constant whose other operand is itself an add
// or sub with one constant is rewritten to combine the inner variable with
// the folded constant. The inner step stays for its other uses.
#include <cstdint>
#include <vector>

#include "cc-core/ir/query.hpp"
#include "cc-core/ir/types.hpp"
#include "opt/combine/pattern_tables.hpp"
#include "opt/combine/round_steps.hpp"

namespace cc_core::combine {
namespace {

bool additive(IrBinOp op) {
  return op == IrBinOp::Add || op == IrBinOp::Sub;
}

// e = s * v + k.
struct Linear {
  IrOperand v;
  // True when s is -1, that is e = k - v.
  bool negated = false;
  std::int64_t k = 0;
  IrType ty = IrType::I32;
};

// The sum is made on unsigned numbers because signed overflow is undefined in C++; it wraps modulo
// 2^64.
std::int64_t wrap_add(std::int64_t a, std::int64_t b) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
}

std::int64_t wrap_sub(std::int64_t a, std::int64_t b) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) - static_cast<std::uint64_t>(b));
}

struct ReassociateRewrite {
  std::size_t block = 0, pos = 0;
  IrBinOp op = IrBinOp::Add;
  IrOperand lhs, rhs;
};

}  // namespace

// Collects the one-constant forms, plans rewrites against them, then edits. Since the forms are
// those from before the edits, a chain shrinks by one link per call: with a = v + 1, b = a + 2, c
// = b + 3, this call can give b = v + 3 and c = a + 5.
bool reassociate_additive_constants(IrFunction& f, fold::DominatorMemo* doms) {
  HashMap<ValId, Linear> forms;
  for (const IrBlock& b : f.blocks)
    for (const IrInst& i : b.insts) {
      const auto* bo = inst_as<inst::BinOp>(i);
      if (!bo || !additive(bo->op) || !ir::is_integer_type(bo->ty)) continue;
      if (bo->lhs.is_const() == bo->rhs.is_const()) continue;
      // v + 5 is stored with k = 5, v - 5 with k = -5, and 5 - v with k = 5 and `negated` set.
      Linear l{bo->lhs.is_value() ? bo->lhs : bo->rhs, false, 0, bo->ty};
      if (bo->op == IrBinOp::Add)
        l.k = (bo->lhs.is_const() ? bo->lhs : bo->rhs).constant();
      else if (bo->rhs.is_const())
        l.k = wrap_sub(0, bo->rhs.constant());
      else {
        l.k = bo->lhs.constant();
        l.negated = true;
      }
      forms[bo->dst] = l;
    }
  if (forms.empty()) return false;
  const PhiLoops loops = header_phi_loop_blocks(f, doms);
  const PatternTables tables = build_pattern_tables(f);

  std::vector<ReassociateRewrite> rewrites;
  for (std::size_t bp = 0; bp < f.blocks.size(); ++bp) {
    const IrBlock& b = f.blocks[bp];
    for (std::size_t ip = 0; ip < b.insts.size(); ++ip) {
      const auto* bo = inst_as<inst::BinOp>(b.insts[ip]);
      if (!bo || !additive(bo->op) || !ir::is_integer_type(bo->ty)) continue;
      if (bo->lhs.is_const() == bo->rhs.is_const()) continue;
      const IrOperand& e = bo->lhs.is_value() ? bo->lhs : bo->rhs;
      const std::int64_t c2 = (bo->lhs.is_const() ? bo->lhs : bo->rhs).constant();
      auto it = forms.find(e.id());
      // Steps of different types wrap at different widths, so their constants must not be merged.
      if (it == forms.end() || it->second.ty != bo->ty) continue;
      const Linear& l = it->second;
      std::int64_t k = 0;
      bool negated = l.negated;
      // (v + 3) + 4 gives v + 7, (v + 3) - 4 gives v - 1, and 10 - (v + 3) gives 7 - v.
      // Subtracting an already negated form turns the sign back: 10 - (3 - v) gives v + 7.
      if (bo->op == IrBinOp::Add) {
        k = wrap_add(l.k, c2);
      } else if (bo->lhs.is_value()) {
        k = wrap_sub(l.k, c2);
      } else {
        k = wrap_sub(c2, l.k);
        negated = !negated;
      }
      if (single_use_load_test(tables, e.id(), l.v, bo->dst)) continue;
      if (l.v.is_value())
        if (loops.outside(l.v.id(), bp))
          continue;
      // k was computed at 64 bits and is brought back to the type of the step.
      const IrOperand kc = IrOperand::c(ir::normalize_to_type(k, bo->ty));
      if (negated)
        rewrites.push_back({bp, ip, IrBinOp::Sub, kc, l.v});
      else
        rewrites.push_back({bp, ip, IrBinOp::Add, l.v, kc});
    }
  }
  bool changed = false;
  // The edits change no list length, so the recorded positions stay valid. Only a real difference
  // counts as a change.
  for (const ReassociateRewrite& r : rewrites) {
    auto* bo = inst_as<inst::BinOp>(f.blocks[r.block].insts[r.pos]);
    if (!bo || (bo->op == r.op && bo->lhs == r.lhs && bo->rhs == r.rhs)) continue;
    bo->op = r.op;
    bo->lhs = r.lhs;
    bo->rhs = r.rhs;
    changed = true;
  }
  return changed;
}

}  // namespace cc_core::combine
