// Chains of blocks that each branch on an equality test of one value
// against a different constant become one Switch on the chain's head, when
// there are at least eight constants and they are dense over their range,
// hold a dense cluster, or come in strictly monotonic order. The other
// chain blocks lose their only predecessor and stay behind, unreachable.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "cc-core/ir/query.hpp"
#include "opt/combine/branch_rules.hpp"

namespace cc_core::fold {
namespace {

constexpr int kLastRound = 100;
constexpr std::size_t kMinCases = 8;
constexpr std::uint64_t kMaxSpan = 255;

struct Tables {
  HashMap<BlockId, std::size_t> position;
  HashMap<BlockId, std::uint64_t> preds;
  HashMap<ValId, std::uint64_t> uses;

  std::uint64_t use_count(ValId v) const {
    const auto it = uses.find(v);
    return it == uses.end() ? 0 : it->second;
  }
};

Tables build_tables(const IrFunction& f) {
  Tables t;
  for (std::size_t k = 0; k < f.blocks.size(); ++k) {
    const IrBlock& b = f.blocks[k];
    t.position.try_emplace(b.id, k);
    for (BlockId s : ir::unique_successors(b.term)) ++t.preds[s];
    for (const auto& i : b.insts)
      for (ValId v : ir::inst_used_values(i)) ++t.uses[v];
    ir::for_each_terminator_operand(b.term, [&](const IrOperand& o) {
      if (o.is_value()) ++t.uses[o.id()];
    });
  }
  return t;
}

bool chain_type(IrType t) {
  return t == IrType::I8 || t == IrType::I16 || t == IrType::I32 || t == IrType::U8 ||
         t == IrType::U16 || t == IrType::U32;
}

// An equality test of a value against a constant: the value, the constant
// and the operand type.
struct EqTest {
  ValId x;
  std::int64_t k;
  IrType ty;
};

std::optional<EqTest> eq_test(const inst::BinOp& bo) {
  if (bo.op != IrBinOp::CmpEq || !chain_type(bo.ty) || bo.lhs.is_value() == bo.rhs.is_value())
    return std::nullopt;
  const IrOperand& x = bo.lhs.is_value() ? bo.lhs : bo.rhs;
  const IrOperand& k = bo.lhs.is_value() ? bo.rhs : bo.lhs;
  return EqTest{x.id(), k.constant(), bo.ty};
}

bool dense(std::uint64_t c, std::uint64_t s) {
  return c * 5 >= (s + 1) * 4 || (c >= 10 && s < 64 && c * 100 >= (s + 1) * 25) ||
         (c >= 16 && s < 128 && c * 100 >= (s + 1) * 15);
}

std::uint64_t span(std::int64_t lo, std::int64_t hi) {
  return static_cast<std::uint64_t>(hi) - static_cast<std::uint64_t>(lo);
}

// Whether a chain's constants make a switch worth having.
bool worth_a_switch(const std::vector<SwitchArm>& cases) {
  const std::size_t n = cases.size();
  std::vector<std::int64_t> k;
  k.reserve(n);
  for (const auto& c : cases) k.push_back(c.value);
  std::vector<std::int64_t> sorted = k;
  std::sort(sorted.begin(), sorted.end());
  if (n >= kMinCases) {
    const std::uint64_t s = span(sorted.front(), sorted.back());
    if (s <= kMaxSpan && dense(n, s)) return true;
  }
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = i + kMinCases; j <= n; ++j) {
      const std::uint64_t s = span(sorted[i], sorted[j - 1]);
      if (s > kMaxSpan) break;
      const std::uint64_t c = j - i;
      if (c == n || !dense(c, s)) continue;
      const bool grows_left = i > 0 && span(sorted[i - 1], sorted[j - 1]) <= kMaxSpan &&
                              dense(c + 1, span(sorted[i - 1], sorted[j - 1]));
      const bool grows_right = j < n && span(sorted[i], sorted[j]) <= kMaxSpan &&
                               dense(c + 1, span(sorted[i], sorted[j]));
      if (!grows_left && !grows_right) return true;
    }
  if (n < kMinCases) return false;
  bool up = true, down = true;
  for (std::size_t i = 1; i < n; ++i) {
    up &= k[i] > k[i - 1];
    down &= k[i] < k[i - 1];
  }
  return up || down;
}

bool starts_with_phi(const IrFunction& f, const Tables& t, BlockId b) {
  const auto it = t.position.find(b);
  if (it == t.position.end()) return false;
  for (const auto& i : f.blocks[it->second].insts)
    if (std::holds_alternative<inst::Phi>(i)) return true;
  return false;
}

// Finds the first convertible chain and turns its head into a Switch.
bool convert_one_chain(IrFunction& f) {
  const Tables t = build_tables(f);
  for (std::size_t bi = 0; bi < f.blocks.size(); ++bi) {
    const IrBlock& head = f.blocks[bi];
    const auto* br = std::get_if<term::Br>(&head.term);
    if (!br || !br->cond.is_value() || t.use_count(br->cond.id()) != 1) continue;
    std::optional<EqTest> first;
    for (const auto& i : head.insts)
      if (const auto* bo = inst_as<inst::BinOp>(i); bo && bo->dst == br->cond.id()) {
        first = eq_test(*bo);
        break;
      }
    if (!first) continue;
    std::vector<SwitchArm> cases{{ir::normalize_to_type(first->k, first->ty), br->then_bb}};
    HashSet<std::int64_t> seen{cases.front().value};
    BlockId next = br->else_bb;
    bool abandoned = false;
    // Each step enters a block of one predecessor, so the walk visits every
    // block at most once before a constant repeats or the chain ends.
    for (;;) {
      const auto pos = t.position.find(next);
      if (pos == t.position.end() || t.preds.at(next) != 1) break;
      const IrBlock& n = f.blocks[pos->second];
      const auto* nbr = std::get_if<term::Br>(&n.term);
      if (!nbr || !nbr->cond.is_value() || t.use_count(nbr->cond.id()) != 1) break;
      const inst::BinOp* test = nullptr;
      std::size_t live = 0;
      for (const auto& i : n.insts) {
        if (std::holds_alternative<inst::Nop>(i)) continue;
        ++live;
        test = inst_as<inst::BinOp>(i);
      }
      if (live != 1 || !test || test->dst != nbr->cond.id()) break;
      const auto step = eq_test(*test);
      if (!step) break;
      const std::int64_t k = ir::normalize_to_type(step->k, step->ty);
      if (step->x != first->x || step->ty != first->ty || seen.contains(k)) {
        abandoned = true;
        break;
      }
      cases.push_back({k, nbr->then_bb});
      seen.insert(k);
      next = nbr->else_bb;
    }
    if (abandoned || !worth_a_switch(cases)) continue;
    bool phi = starts_with_phi(f, t, next);
    for (const auto& c : cases) phi = phi || starts_with_phi(f, t, c.target);
    if (phi) continue;
    IrBlock& b = f.blocks[bi];
    const ValId cond = br->cond.id();
    for (auto& i : b.insts)
      if (const auto* bo = inst_as<inst::BinOp>(i); bo && bo->dst == cond) i = inst::Nop{};
    std::sort(cases.begin(), cases.end(),
              [](const SwitchArm& a, const SwitchArm& c) { return a.value < c.value; });
    b.term = term::Switch{IrOperand::v(first->x), next, std::move(cases)};
    return true;
  }
  return false;
}

}  // namespace

bool convert_compare_chains(IrFunction& f) {
  bool changed = false;
  for (int round = 0; round <= kLastRound; ++round) {
    if (!convert_one_chain(f)) break;
    changed = true;
  }
  return changed;
}

}  // namespace cc_core::fold
