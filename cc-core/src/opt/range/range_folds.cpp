// Comparison and branch folding from value ranges, dereferences, dominating
// equality branches and phi constant sets. Both folds collect every
// decision over the unchanged function first and rewrite afterwards.
#include "opt/range/range_folds.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <tuple>
#include <variant>

#include "cc-core/bool_select_fold.hpp"
#include "cc-core/dom.hpp"
#include "cc-core/fold.hpp"
#include "cc-core/ir/query.hpp"
#include "cc-core/ir/types.hpp"
#include "cc-core/ir/value_table.hpp"
#include "opt/fold/cfg_dominators.hpp"

namespace cc_core::fold {
namespace {

using i64 = std::int64_t;

bool dense_ids(const IrFunction& f) {
  for (std::size_t p = 0; p < f.blocks.size(); ++p)
    if (f.blocks[p].id != p) return false;
  return true;
}

bool narrow_condition_type(IrType t) {
  switch (t) {
    case IrType::I8: case IrType::I16: case IrType::I32:
    case IrType::U8: case IrType::U16: case IrType::U32: return true;
    default: return false;
  }
}

// Rank of a canonical constant in a sorted set; the set's size when absent.
i64 rank_of(const std::vector<i64>& values, i64 k) {
  auto it = std::lower_bound(values.begin(), values.end(), k);
  if (it == values.end() || *it != k) return static_cast<i64>(values.size());
  return it - values.begin();
}

// Phis of type I64 or U64 whose inputs are all constants and which only
// equality comparisons with constants read become I32 phis of the ranks
// of their constants. True when one was narrowed.
bool narrow_constant_phis(IrFunction& f, HashMap<ValId, PhiConstantSet>& sets) {
  struct Use {
    std::size_t block, index;
    i64 rank;
  };
  HashMap<ValId, std::vector<Use>> cand;
  for (const auto& [v, s] : sets)
    if ((s.ty == IrType::I64 || s.ty == IrType::U64) && s.values.size() <= 2147483647u) cand[v];
  if (cand.empty()) return false;
  HashSet<ValId> dropped;
  for (std::size_t p = 0; p < f.blocks.size(); ++p) {
    const auto& b = f.blocks[p];
    for (std::size_t j = 0; j < b.insts.size(); ++j) {
      const IrInst& i = b.insts[j];
      ir::for_each_used_value(i, [&](ValId v) {
        auto c = cand.find(v);
        if (c == cand.end() || dropped.contains(v)) return;
        const auto* x = inst_as<inst::BinOp>(i);
        const PhiConstantSet& s = sets.at(v);
        if (x && (x->op == IrBinOp::CmpEq || x->op == IrBinOp::CmpNe) && x->ty == s.ty) {
          const IrOperand* k = x->lhs.is_value_of(v) && x->rhs.is_const()   ? &x->rhs
                               : x->rhs.is_value_of(v) && x->lhs.is_const() ? &x->lhs
                                                                            : nullptr;
          if (k) {
            c->second.push_back({p, j, rank_of(s.values, ir::normalize_to_type(k->constant(), s.ty))});
            return;
          }
        }
        dropped.insert(v);
      });
    }
    for (ValId v : ir::terminator_used_values(b.term)) dropped.insert(v);
  }
  std::vector<ValId> chosen;
  for (const auto& [v, uses] : cand)
    if (!dropped.contains(v) && !uses.empty()) chosen.push_back(v);
  if (chosen.empty()) return false;
  std::sort(chosen.begin(), chosen.end());
  HashSet<ValId> chosen_set(chosen.begin(), chosen.end());
  for (auto& b : f.blocks)
    for (auto& i : b.insts)
      if (auto* p = inst_as<inst::Phi>(i); p && chosen_set.contains(p->dst)) {
        const PhiConstantSet& s = sets.at(p->dst);
        for (auto& in : p->args)
          in.value = IrOperand::c(rank_of(s.values, ir::normalize_to_type(in.value.constant(), s.ty)));
        p->ty = IrType::I32;
        f.value_types[p->dst] = IrType::I32;
      }
  for (ValId v : chosen) {
    for (const Use& u : cand[v]) {
      auto* x = inst_as<inst::BinOp>(f.blocks[u.block].insts[u.index]);
      x->ty = IrType::I32;
      (x->lhs.is_const() ? x->lhs : x->rhs) = IrOperand::c(u.rank);
    }
    PhiConstantSet& s = sets[v];
    const std::size_t n = s.values.size();
    s.ty = IrType::I32;
    s.values.clear();
    for (std::size_t r = 0; r < n; ++r) s.values.push_back(static_cast<i64>(r));
  }
  return true;
}

struct BranchFact {
  std::size_t block;
  i64 c;
  ValId x;
  IrType ty;
  bool equal;
};

struct EqCompare {
  IrBinOp op;
  IrType ty;
  ValId x;
  i64 c;
};

void apply_rewrites(IrFunction& f, const HashMap<ValId, i64>& consts, const HashMap<ValId, IrOperand>& repl) {
  const dce::Replacements named(f, consts, repl);
  bool jumped = false;
  for (auto& b : f.blocks) {
    for (auto& i : b.insts) dce::rewrite_operands(i, named);
    if (auto* s = std::get_if<term::Switch>(&b.term)) s->val = named.resolve(s->val);
    if (auto* r = std::get_if<term::Ret>(&b.term); r && r->value) r->value = named.resolve(*r->value);
    if (auto* br = std::get_if<term::Br>(&b.term)) {
      br->cond = named.resolve(br->cond);
      if (br->cond.is_const()) {
        BlockId t = br->cond.constant() != 0 ? br->then_bb : br->else_bb;
        b.term = term::Jmp{t};
        jumped = true;
      }
    }
  }
  if (jumped) prune_dead_phi_inputs(f);
}

}  // namespace

std::optional<BranchDecision> decide_branch_by_range(const IndexMap<ValId, IrType>& value_types,
                                                     const range::RangeFacts& facts, std::size_t block_pos,
                                                     const IrBlock& block) {
  const auto* br = std::get_if<term::Br>(&block.term);
  if (!br || !br->cond.is_value()) return std::nullopt;
  auto t = value_types.find(br->cond.id());
  if (t == value_types.end() || !narrow_condition_type(t->second)) return std::nullopt;
  ValueRange r = range::operand_range(facts, br->cond, block_pos);
  if (r.lo > r.hi) return std::nullopt;
  if (r.lo == 0 && r.hi == 0) return BranchDecision{block_pos, br->else_bb};
  if (r.lo <= 0 && r.hi >= 0) return std::nullopt;
  return BranchDecision{block_pos, br->then_bb};
}

bool fold_range_branches(IrFunction& f, const OptFlags& o) {
  if (o.level == 0 || o.const_fold == 0 || f.blocks.empty() || !dense_ids(f)) return false;
  const range::RangeFacts facts = range::analyze_ranges(f, {});
  std::vector<BranchDecision> decided;
  for (std::size_t p = 0; p < f.blocks.size(); ++p)
    if (auto d = decide_branch_by_range(f.value_types, facts, p, f.blocks[p])) decided.push_back(*d);
  if (decided.empty()) return false;
  for (const auto& d : decided) f.blocks[d.block_pos].term = term::Jmp{d.target};
  prune_dead_phi_inputs(f);
  return true;
}

namespace {

// Only comparisons, divisions and masks by a constant are decided; without
// one the analyses below have nothing to answer.
bool has_decidable(const IrFunction& f) {
  auto decidable = [](const IrInst& i) {
    const auto* x = inst_as<inst::BinOp>(i);
    return x && (is_comparison(x->op) || x->op == IrBinOp::Div || x->op == IrBinOp::Rem ||
                 (x->op == IrBinOp::And && x->lhs.is_const() != x->rhs.is_const()));
  };
  return std::any_of(f.blocks.begin(), f.blocks.end(), [&](const IrBlock& b) {
    return std::any_of(b.insts.begin(), b.insts.end(), decidable);
  });
}

bool is_equality_with_constant(const inst::BinOp& x) {
  return (x.op == IrBinOp::CmpEq || x.op == IrBinOp::CmpNe) && x.lhs.is_const() != x.rhs.is_const();
}

// The equality tests of a value with a constant, by their results, and the
// base of each gep.
struct EqualityTests {
  HashMap<ValId, EqCompare> eqs;
  HashMap<ValId, ValId> gep_base;
  // The values an equality test compares with a constant: the only ones
  // whose dereferences are asked about below.
  ValueMarks compared;
};

EqualityTests scan_equality_tests(const IrFunction& f) {
  EqualityTests t;
  t.compared.reset(ir::dense_value_width(f));
  for (const auto& b : f.blocks)
    for (const auto& i : b.insts) {
      if (const auto* x = inst_as<inst::BinOp>(i)) {
        if (is_equality_with_constant(*x)) {
          const IrOperand& v = x->lhs.is_const() ? x->rhs : x->lhs;
          const IrOperand& k = x->lhs.is_const() ? x->lhs : x->rhs;
          t.eqs[x->dst] = EqCompare{x->op, x->ty, v.id(), ir::normalize_to_type(k.constant(), x->ty)};
          t.compared.insert(v.id());
        }
      } else if (const auto* g = inst_as<inst::Gep>(i); g && g->base.is_value()) {
        t.gep_base[g->dst] = g->base.id();
      }
    }
  return t;
}

// Compared pointers each block dereferences, with the first index that
// does.
using DerefMap = std::vector<HashMap<ValId, std::size_t>>;

DerefMap compared_derefs(const IrFunction& f, const EqualityTests& t) {
  DerefMap deref(f.blocks.size());
  for (std::size_t p = 0; p < f.blocks.size(); ++p) {
    const auto& insts = f.blocks[p].insts;
    for (std::size_t j = 0; j < insts.size(); ++j) {
      const IrOperand* ptr = nullptr;
      if (const auto* l = inst_as<inst::Load>(insts[j]); l && !l->is_volatile) ptr = &l->ptr;
      if (const auto* s = inst_as<inst::Store>(insts[j]); s && !s->is_volatile) ptr = &s->ptr;
      if (!ptr || !ptr->is_value()) continue;
      ValId v = ptr->id();
      for (int n = 0; n < 5; ++n) {
        if (t.compared.contains(v)) deref[p].try_emplace(v, j);
        auto g = t.gep_base.find(v);
        if (g == t.gep_base.end()) break;
        v = g->second;
      }
    }
  }
  return deref;
}

// What each edge of an equality branch tells the block it alone enters.
std::vector<BranchFact> equality_branch_facts(const IrFunction& f, const DomTree& dom,
                                              const HashMap<ValId, EqCompare>& eqs) {
  std::vector<BranchFact> bfacts;
  for (std::size_t p = 0; p < f.blocks.size(); ++p) {
    const auto* br = std::get_if<term::Br>(&f.blocks[p].term);
    if (!br || !br->cond.is_value() || br->then_bb == br->else_bb) continue;
    auto e = eqs.find(br->cond.id());
    if (e == eqs.end()) continue;
    const EqCompare& q = e->second;
    // The entry block is also entered from outside, so no edge decides it.
    auto single = [&](BlockId b) { return b != 0 && b < dom.preds.size() && dom.preds[b].size() == 1; };
    if (single(br->then_bb)) bfacts.push_back({br->then_bb, q.c, q.x, q.ty, q.op == IrBinOp::CmpEq});
    if (single(br->else_bb)) bfacts.push_back({br->else_bb, q.c, q.x, q.ty, q.op == IrBinOp::CmpNe});
  }
  return bfacts;
}

constexpr std::size_t kNoFact = SIZE_MAX;
struct EqAnswer {
  bool deref_above = false;
  std::size_t fact = kNoFact;
};
// By block position and instruction index.
using EqAnswers = HashMap<std::pair<std::size_t, std::size_t>, EqAnswer>;

// What the blocks above an equality test of a value with a constant
// tell it: whether a strictly dominating block dereferences the value,
// and the first branch fact (in the order of `bfacts`) that decides the
// test. One walk down the dominator tree keeps the facts of the blocks
// on the path in stacks whose top is the smallest index pushed, so that
// no test scans every fact or every block.
class EqAnswerWalk {
 public:
  EqAnswerWalk(const IrFunction& f, const std::vector<BranchFact>& bfacts, const DerefMap& deref)
      : f_(f), bfacts_(bfacts), deref_(deref), facts_at_(f.blocks.size()) {
    for (std::size_t n = 0; n < bfacts.size(); ++n) facts_at_[bfacts[n].block].push_back(n);
  }

  EqAnswers run(const DomTree& dom) {
    std::vector<std::pair<std::size_t, std::size_t>> walk{{0, 0}};
    enter(0);
    while (!walk.empty()) {
      auto& [p, next] = walk.back();
      if (next < dom.children[p].size()) {
        const std::size_t c = dom.children[p][next++];
        enter(c);
        walk.push_back({c, 0});
        continue;
      }
      leave(p);
      walk.pop_back();
    }
    return std::move(answers_);
  }

 private:
  // An equal fact decides every test of its value in a type of its size;
  // an unequal one the tests against its constant, which each type of its
  // size reads as its own canonical word.
  using EqKey = std::pair<ValId, std::uint32_t>;
  using NeKey = std::tuple<ValId, std::uint8_t, i64>;

  template <class Each>
  void for_each_key(std::size_t n, Each&& each) {
    const BranchFact& bf = bfacts_[n];
    const std::uint32_t size = ir::type_byte_size(bf.ty);
    if (bf.equal) {
      each(equal_facts_[EqKey{bf.x, size}]);
      return;
    }
    for (int t = 0; t < kIrTypeCount; ++t) {
      const auto ty = static_cast<IrType>(t);
      if (ir::type_byte_size(ty) == size)
        each(unequal_facts_[NeKey{bf.x, static_cast<std::uint8_t>(t), ir::normalize_to_type(bf.c, ty)}]);
    }
  }

  template <class Stacks, class Key>
  static std::size_t top(const Stacks& stacks, const Key& key) {
    auto it = stacks.find(key);
    return it == stacks.end() || it->second.empty() ? kNoFact : it->second.back();
  }

  void enter(std::size_t p) {
    for (std::size_t n : facts_at_[p])
      for_each_key(n, [&](std::vector<std::size_t>& s) { s.push_back(s.empty() ? n : std::min(s.back(), n)); });
    const auto& insts = f_.blocks[p].insts;
    for (std::size_t j = 0; j < insts.size(); ++j) {
      const auto* x = inst_as<inst::BinOp>(insts[j]);
      if (!x || !is_equality_with_constant(*x)) continue;
      const ValId v = (x->lhs.is_const() ? x->rhs : x->lhs).id();
      const i64 k = ir::normalize_to_type((x->lhs.is_const() ? x->lhs : x->rhs).constant(), x->ty);
      auto d = derefs_above_.find(v);
      answers_[{p, j}] = EqAnswer{d != derefs_above_.end() && d->second > 0,
                                  std::min(top(equal_facts_, EqKey{v, ir::type_byte_size(x->ty)}),
                                           top(unequal_facts_, NeKey{v, static_cast<std::uint8_t>(x->ty), k}))};
    }
    for (const auto& [v, at] : deref_[p]) ++derefs_above_[v];
  }

  void leave(std::size_t p) {
    for (const auto& [v, at] : deref_[p]) --derefs_above_[v];
    for (std::size_t n : facts_at_[p]) for_each_key(n, [](std::vector<std::size_t>& s) { s.pop_back(); });
  }

  const IrFunction& f_;
  const std::vector<BranchFact>& bfacts_;
  const DerefMap& deref_;
  std::vector<std::vector<std::size_t>> facts_at_;
  HashMap<EqKey, std::vector<std::size_t>> equal_facts_;
  HashMap<NeKey, std::vector<std::size_t>> unequal_facts_;
  HashMap<ValId, std::uint32_t> derefs_above_;
  EqAnswers answers_;
};

struct Decision {
  std::size_t block, index;
  ValId dst;
  bool value;
};
struct Replacement {
  std::size_t block, index;
  ValId dst, by;
};
struct RangeRewrites {
  std::vector<Decision> decisions;
  std::vector<Replacement> repls;
};

// What the deciding reads.
struct ComparisonFacts {
  const IrFunction& f;
  const range::RangeFacts& facts;
  const HashMap<ValId, PhiConstantSet>& sets;
  const DerefMap& deref;
  const EqAnswers& answers;
  const std::vector<BranchFact>& bfacts;
  const HashSet<ValId>& branch_conds;
  const HashSet<ValId>& bool_phis;
};

// A mask by a constant of a value whose range it keeps whole is the value;
// of a value that is always zero, zero.
void decide_mask(const ComparisonFacts& cf, std::size_t p, std::size_t j, const inst::BinOp& x,
                 RangeRewrites& rw) {
  if (x.lhs.is_const() == x.rhs.is_const()) return;
  const IrOperand& v = x.lhs.is_const() ? x.rhs : x.lhs;
  const i64 m = (x.lhs.is_const() ? x.lhs : x.rhs).constant();
  ValueRange r = range::operand_range(cf.facts, v, p);
  if (r.lo < 0 || r.hi < 0 || r.lo > r.hi) return;
  if (r.hi == 0) {
    rw.decisions.push_back({p, j, x.dst, false});
    return;
  }
  const auto bits = std::bit_width(static_cast<std::uint64_t>(r.hi));
  const std::uint64_t mask = bits >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << bits) - 1;
  if ((static_cast<std::uint64_t>(m) & mask) == mask) rw.repls.push_back({p, j, x.dst, v.id()});
}

// An operand's range in block p; a constant is read as its bits in the
// operation's type (an all-ones U32 limit is 4294967295, not -1).
ValueRange range_in_type(const ComparisonFacts& cf, std::size_t p, const IrOperand& o, IrType ty) {
  if (!o.is_const()) return range::operand_range(cf.facts, o, p);
  const i64 k = ir::normalize_to_type(o.constant(), ty);
  return ValueRange{k, k};
}

// A division of a value by a divisor always above it is zero, and the
// remainder the value itself.
void decide_quotient(const ComparisonFacts& cf, std::size_t p, std::size_t j, const inst::BinOp& x,
                     RangeRewrites& rw) {
  if (!x.lhs.is_value() || !ir::is_integer_type(x.ty)) return;
  const ValueRange a = range_in_type(cf, p, x.lhs, x.ty), d = range_in_type(cf, p, x.rhs, x.ty);
  if (a.lo < 0 || a.lo > a.hi || d.lo > d.hi || d.lo <= a.hi) return;
  if (x.op == IrBinOp::Div) rw.decisions.push_back({p, j, x.dst, false});
  else rw.repls.push_back({p, j, x.dst, x.lhs.id()});
}

// An equality test of a value with a constant, decided by a dereference
// of the value (for null), a dominating branch fact or the value's phi
// constants.
std::optional<bool> decide_equality(const ComparisonFacts& cf, std::size_t p, std::size_t j, const inst::BinOp& x) {
  std::optional<bool> d;
  const bool eq = x.op == IrBinOp::CmpEq;
  const ValId v = (x.lhs.is_const() ? x.rhs : x.lhs).id();
  const i64 k = ir::normalize_to_type((x.lhs.is_const() ? x.lhs : x.rhs).constant(), x.ty);
  const EqAnswer& above = cf.answers.at({p, j});
  if (k == 0 && (x.ty == IrType::I32 || x.ty == IrType::U32 || x.ty == IrType::Ptr)) {
    bool nonnull = above.deref_above;
    if (auto it = cf.deref[p].find(v); it != cf.deref[p].end() && it->second < j) nonnull = true;
    if (nonnull) d = !eq;
  }
  if (!d && above.fact != kNoFact) {
    const BranchFact& bf = cf.bfacts[above.fact];
    const bool same = ir::normalize_to_type(bf.c, x.ty) == k;
    d = bf.equal ? (eq ? same : !same) : !eq;
  }
  if (!d)
    if (auto s = cf.sets.find(v); s != cf.sets.end() && s->second.ty == x.ty) {
      const auto& vals = s->second.values;
      if (vals.size() == 1) d = eq ? vals[0] == k : vals[0] != k;
      else if (!std::binary_search(vals.begin(), vals.end(), k)) d = !eq;
    }
  return d;
}

// A comparison decided by its operands' ranges.
std::optional<bool> decide_by_range(const ComparisonFacts& cf, std::size_t p, const inst::BinOp& x) {
  return range::decide_comparison(x.op, x.ty, range_in_type(cf, p, x.lhs, x.ty),
                                  range_in_type(cf, p, x.rhs, x.ty));
}

// `b != 0` of a boolean phi no branch reads is the phi itself.
void replace_boolean_test(const ComparisonFacts& cf, std::size_t p, std::size_t j, const inst::BinOp& x,
                          RangeRewrites& rw) {
  if (x.op == IrBinOp::CmpNe && (x.ty == IrType::I32 || x.ty == IrType::U32) && x.lhs.is_const() != x.rhs.is_const() &&
      (x.lhs.is_const() ? x.lhs : x.rhs).constant() == 0 && !cf.branch_conds.contains(x.dst)) {
    const ValId b = (x.lhs.is_const() ? x.rhs : x.lhs).id();
    auto t = cf.f.value_types.find(b);
    if (t != cf.f.value_types.end() && t->second == IrType::I32 && cf.bool_phis.contains(b))
      rw.repls.push_back({p, j, x.dst, b});
  }
}

RangeRewrites decide_rewrites(const ComparisonFacts& cf, const DomTree& dom) {
  RangeRewrites rw;
  for (std::size_t p = 0; p < cf.f.blocks.size(); ++p) {
    if (!dom.reachable(p)) continue;
    const auto& insts = cf.f.blocks[p].insts;
    for (std::size_t j = 0; j < insts.size(); ++j) {
      const auto* x = inst_as<inst::BinOp>(insts[j]);
      if (!x) continue;
      if (x->op == IrBinOp::And) {
        decide_mask(cf, p, j, *x, rw);
        continue;
      }
      if (x->op == IrBinOp::Div || x->op == IrBinOp::Rem) {
        decide_quotient(cf, p, j, *x, rw);
        continue;
      }
      if (!is_comparison(x->op)) continue;
      std::optional<bool> d;
      if (is_equality_with_constant(*x)) d = decide_equality(cf, p, j, *x);
      if (!d) d = decide_by_range(cf, p, *x);
      if (d) {
        rw.decisions.push_back({p, j, x->dst, *d});
        continue;
      }
      replace_boolean_test(cf, p, j, *x, rw);
    }
  }
  return rw;
}

void apply_range_rewrites(IrFunction& f, const RangeRewrites& rw) {
  HashMap<ValId, i64> consts;
  HashMap<ValId, IrOperand> repl;
  for (const auto& d : rw.decisions) {
    f.blocks[d.block].insts[d.index] = inst::Nop{};
    consts[d.dst] = d.value ? 1 : 0;
  }
  for (const auto& r : rw.repls) {
    f.blocks[r.block].insts[r.index] = inst::Nop{};
    repl[r.dst] = IrOperand::v(r.by);
  }
  apply_rewrites(f, consts, repl);
}

}  // namespace

bool fold_range_comparisons(IrFunction& f, DominatorMemo* doms) {
  if (f.blocks.empty() || !dense_ids(f)) return false;
  HashMap<ValId, PhiConstantSet> sets;
  for (const auto& b : f.blocks)
    for (const auto& i : b.insts) collect_phi_constant_sets(i, sets);
  const bool narrowed = narrow_constant_phis(f, sets);
  if (!has_decidable(f)) return narrowed;

  const HashSet<ValId> bool_phis = bool_select_fold::boolean_phi_set(f);
  HashSet<ValId> branch_conds;
  for (const auto& b : f.blocks)
    if (const auto* br = std::get_if<term::Br>(&b.term); br && br->cond.is_value()) branch_conds.insert(br->cond.id());
  DominatorMemo own;
  DominatorMemo& memo = doms ? *doms : own;
  const range::RangeFacts facts = range::analyze_ranges(f, {}, &memo);
  const DomTree& dom = memo.tree(f);
  const EqualityTests tests = scan_equality_tests(f);
  const DerefMap deref = compared_derefs(f, tests);
  const std::vector<BranchFact> bfacts = equality_branch_facts(f, dom, tests.eqs);
  EqAnswers answers;
  if (!f.blocks.empty() && dom.reachable(0)) answers = EqAnswerWalk(f, bfacts, deref).run(dom);

  const ComparisonFacts cf{f, facts, sets, deref, answers, bfacts, branch_conds, bool_phis};
  const RangeRewrites rw = decide_rewrites(cf, dom);
  if (rw.decisions.empty() && rw.repls.empty()) return narrowed;
  apply_range_rewrites(f, rw);
  return true;
}

}  // namespace cc_core::fold
