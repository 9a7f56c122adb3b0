// What a block learns from the branch that leads to it. A block entered
// only through the taken side of a branch on x == K (or the untaken side
// of x != K) may read x as K; a phi argument that arrives along such an
// edge is K. Both look only at integer comparisons whose width is the
// value's own: a narrower comparison of a wider value (which the IR
// allows) says nothing about its upper bits, and a float equality holds
// for both zeros.
#include "opt/combine/block_heads.hpp"

#include <algorithm>
#include <vector>

#include <boost/container/small_vector.hpp>

#include "cc-core/ir/query.hpp"
#include "cc-core/ir/types.hpp"
#include "opt/combine/rule_state.hpp"
#include "opt/dce/dce.hpp"

namespace cc_core::combine {
namespace {

// The blocks a walk up the edges has passed, found by a scan while they
// are few (most walks stop after a block or two) and by a set beyond.
class PassedBlocks {
 public:
  // True when `b` was not passed yet; it is passed from now on.
  bool insert(BlockId b) {
    if (many_.empty()) {
      if (std::find(few_.begin(), few_.end(), b) != few_.end()) return false;
      if (few_.size() < kFew) {
        few_.push_back(b);
        return true;
      }
      many_.insert(few_.begin(), few_.end());
    }
    return many_.insert(b).second;
  }

 private:
  static constexpr std::size_t kFew = 16;
  boost::container::small_vector<BlockId, kFew> few_;
  HashSet<BlockId> many_;
};

// x and K when `f` compares one value x with one constant K for equality
// in an integer type.
std::optional<std::pair<ValId, std::int64_t>> value_and_constant(const CmpFact& f) {
  if (!ir::is_integer_type(f.ty)) return std::nullopt;
  if (f.lhs.is_value() && f.rhs.is_const()) return std::pair{f.lhs.id(), f.rhs.constant()};
  if (f.lhs.is_const() && f.rhs.is_value()) return std::pair{f.rhs.id(), f.lhs.constant()};
  return std::nullopt;
}

// K in x's type, when x has an integer type of the comparison's width.
std::optional<std::int64_t> constant_for(const IrFunction& f, ValId x, IrType cmp_ty,
                                         std::int64_t k) {
  auto t = f.value_types.find(x);
  if (t == f.value_types.end() || !ir::is_integer_type(t->second) ||
      ir::type_byte_size(t->second) != ir::type_byte_size(cmp_ty))
    return std::nullopt;
  return ir::normalize_to_type(k, t->second);
}

// Whether the edge from the Br of `from` to `to` is taken only when its
// condition decides the equality; the comparison when it is.
const CmpFact* deciding_compare(const term::Br& br, BlockId to,
                                const HashMap<ValId, CmpFact>& cmp_facts) {
  if (!br.cond.is_value() || br.then_bb == br.else_bb) return nullptr;
  auto it = cmp_facts.find(br.cond.id());
  if (it == cmp_facts.end()) return nullptr;
  const CmpFact& c = it->second;
  if (c.op == IrBinOp::CmpEq && br.then_bb == to) return &c;
  if (c.op == IrBinOp::CmpNe && br.else_bb == to) return &c;
  return nullptr;
}

}  // namespace

std::optional<PhiEdgeConstant> edge_implied_constant(
    const IrFunction& f, const HashMap<ValId, IrOperand>& value_repl,
    const HashMap<ValId, std::int64_t>& const_repl, BlockId phi_block,
    const HashMap<BlockId, std::size_t>& index, const HashMap<ValId, CmpFact>& cmp_facts,
    const HashMap<BlockId, std::vector<BlockId>>& preds, std::size_t inst, std::size_t arg,
    const PhiIncoming& entry, IrType phi_ty) {
  if (!entry.value.is_value()) return std::nullopt;
  ValId a = entry.value.id();
  if (auto r = value_repl.find(a); r != value_repl.end() && r->second.is_value())
    a = r->second.id();
  if (const_repl.contains(a)) return std::nullopt;
  PassedBlocks visited;
  visited.insert(phi_block);
  BlockId below = phi_block, b = entry.block;
  for (;;) {
    if (!visited.insert(b)) return std::nullopt;
    auto at = index.find(b);
    if (at == index.end()) return std::nullopt;
    const IrBlock& blk = f.blocks[at->second];
    if (const auto* j = std::get_if<term::Jmp>(&blk.term)) {
      auto p = preds.find(b);
      if (j->target != below || p == preds.end() || p->second.size() != 1) return std::nullopt;
      below = b;
      b = p->second.front();
      continue;
    }
    const auto* br = std::get_if<term::Br>(&blk.term);
    if (!br) return std::nullopt;
    const CmpFact* c = deciding_compare(*br, below, cmp_facts);
    if (!c) return std::nullopt;
    const auto xk = value_and_constant(*c);
    if (!xk || xk->first != a || !ir::is_integer_type(phi_ty) ||
        ir::type_byte_size(phi_ty) != ir::type_byte_size(c->ty))
      return std::nullopt;
    return PhiEdgeConstant{inst, arg, ir::normalize_to_type(xk->second, phi_ty)};
  }
}

std::vector<PhiEdgeConstant> phi_edge_constants(
    const IrFunction& f, const std::vector<IrInst>& insts,
    const HashMap<ValId, IrOperand>& value_repl, const HashMap<ValId, std::int64_t>& const_repl,
    BlockId block, const HashMap<ValId, CmpFact>& cmp_facts,
    const HashMap<BlockId, std::vector<BlockId>>& preds,
    const HashMap<BlockId, std::size_t>& index) {
  std::vector<PhiEdgeConstant> out;
  for (std::size_t k = 0; k < insts.size(); ++k) {
    const auto* p = inst_as<inst::Phi>(insts[k]);
    if (!p) continue;
    for (std::size_t a = 0; a < p->args.size(); ++a)
      if (auto e = edge_implied_constant(f, value_repl, const_repl, block, index, cmp_facts,
                                         preds, k, a, p->args[a], p->ty))
        out.push_back(*e);
  }
  return out;
}

void RuleBody::settle_block_head(std::size_t bp) {
  const BlockId b = f.blocks[bp].id;
  // The equality of the only predecessor's branch, in the first block of
  // the straight run below it that reads the value.
  if (auto pr = preds.find(b); pr != preds.end() && pr->second.size() == 1) {
    const HashMap<BlockId, std::size_t>& index = block_index();
    auto pp = index.find(pr->second.front());
    const auto* br = pp == index.end() ? nullptr : std::get_if<term::Br>(&f.blocks[pp->second].term);
    const CmpFact* c = br ? deciding_compare(*br, b, cmp_facts) : nullptr;
    const auto xk = c ? value_and_constant(*c) : std::nullopt;
    const auto k = xk ? constant_for(f, xk->first, c->ty, xk->second) : std::nullopt;
    if (k) {
      const HashMap<ValId, std::int64_t> known{{xk->first, *k}};
      const HashMap<ValId, IrOperand> none;
      PassedBlocks visited;
      for (BlockId at = b;;) {
        if (!visited.insert(at)) break;
        auto pos = index.find(at);
        if (pos == index.end()) break;
        IrBlock& blk = f.blocks[pos->second];
        bool reads = false;
        for (const auto& i : blk.insts) reads = reads || ir::inst_uses_value(i, xk->first);
        ir::for_each_terminator_operand(blk.term, [&](const IrOperand& op) {
          reads = reads || op.is_value_of(xk->first);
        });
        if (reads) {
          const dce::Replacements named(f, known, none);
          for (auto& i : blk.insts) dce::rewrite_operands(i, named);
          dce::rewrite_operands(blk.term, named);
          changed = true;
          break;
        }
        const auto* j = std::get_if<term::Jmp>(&blk.term);
        auto tp = j ? preds.find(j->target) : preds.end();
        if (!j || tp == preds.end() || tp->second.size() != 1 || tp->second.front() != at) break;
        at = j->target;
      }
    }
  }
  // Phi arguments their edge decides.
  IrBlock& blk = f.blocks[bp];
  if (std::none_of(blk.insts.begin(), blk.insts.end(),
                   [](const IrInst& i) { return inst_as<inst::Phi>(i) != nullptr; }))
    return;
  const auto items = phi_edge_constants(f, blk.insts, value_repl, const_repl, b, cmp_facts, preds,
                                        block_index());
  for (const auto& e : items) {
    auto* p = inst_as<inst::Phi>(blk.insts.at(e.inst));
    if (!p) continue;
    p->args.at(e.arg).value = IrOperand::c(e.constant);
  }
  if (!items.empty()) changed = true;
}

}  // namespace cc_core::combine
