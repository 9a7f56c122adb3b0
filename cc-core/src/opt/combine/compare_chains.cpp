// Chains of blocks that each branch on an equality test of one value
// against a different constant become one Switch on the chain's head, when
// there are at least eight constants and they are dense over their range,
// hold a dense cluster, or come in strictly monotonic order. The other
// chain blocks lose their only predecessor and stay behind, unreachable.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <set>
#include <vector>

#include "cc-core/ir/query.hpp"
#include "opt/combine/branch_rules.hpp"
#include "opt/combine/queries.hpp"

namespace cc_core::combine {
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
      ir::for_each_used_value(i, [&](ValId v) { ++t.uses[v]; });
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

// A block that can continue a chain: one predecessor, nothing but an
// equality test of a value against a constant, and a branch on it.
struct Link {
  EqTest test;  // the constant canonical for the type
  BlockId then_bb;
  BlockId else_bb;
};

std::optional<Link> chain_link(const Tables& t, const IrBlock& n) {
  const auto p = t.preds.find(n.id);
  if (p == t.preds.end() || p->second != 1) return std::nullopt;
  const auto* br = std::get_if<term::Br>(&n.term);
  if (!br || !br->cond.is_value() || t.use_count(br->cond.id()) != 1) return std::nullopt;
  const inst::BinOp* test = nullptr;
  std::size_t live = 0;
  for (const auto& i : n.insts) {
    if (std::holds_alternative<inst::Nop>(i)) continue;
    ++live;
    test = inst_as<inst::BinOp>(i);
  }
  if (live != 1 || !test || test->dst != br->cond.id()) return std::nullopt;
  auto eq = eq_test(*test);
  if (!eq) return std::nullopt;
  eq->k = ir::normalize_to_type(eq->k, eq->ty);
  return Link{*eq, br->then_bb, br->else_bb};
}

// A chain walked from one head: its cases in chain order and the default,
// or nothing when the chain is abandoned or does not convert.
struct Chain {
  ValId x;
  std::vector<SwitchArm> cases;
  BlockId fallback;
};

// Walks the chain headed by block bi and decides it.
std::optional<Chain> walk_chain(const IrFunction& f, const Tables& t, std::size_t bi) {
  const IrBlock& head = f.blocks[bi];
  const auto* br = std::get_if<term::Br>(&head.term);
  if (!br || !br->cond.is_value() || t.use_count(br->cond.id()) != 1) return std::nullopt;
  std::optional<EqTest> first;
  for (const auto& i : head.insts)
    if (const auto* bo = inst_as<inst::BinOp>(i); bo && bo->dst == br->cond.id()) {
      first = eq_test(*bo);
      break;
    }
  if (!first) return std::nullopt;
  std::vector<SwitchArm> cases{{ir::normalize_to_type(first->k, first->ty), br->then_bb}};
  HashSet<std::int64_t> seen{cases.front().value};
  BlockId next = br->else_bb;
  // Each step enters a block of one predecessor, so the walk visits every
  // block at most once before a constant repeats or the chain ends.
  for (;;) {
    const auto pos = t.position.find(next);
    if (pos == t.position.end()) break;
    const auto step = chain_link(t, f.blocks[pos->second]);
    if (!step) break;
    if (step->test.x != first->x || step->test.ty != first->ty || seen.contains(step->test.k))
      return std::nullopt;
    cases.push_back({step->test.k, step->then_bb});
    seen.insert(step->test.k);
    next = step->else_bb;
  }
  if (!worth_a_switch(cases)) return std::nullopt;
  bool phi = starts_with_phi(f, t, next);
  for (const auto& c : cases) phi = phi || starts_with_phi(f, t, c.target);
  if (phi) return std::nullopt;
  return Chain{first->x, std::move(cases), next};
}

// Whether the walk from a block that continues chains can convert, judged
// for every such block at once. The links form paths (one predecessor
// each), so the walk from a link is its path's rest, and the rest's
// constants, bounds, order and phi targets are gathered from the path's
// end backwards. A chain is abandoned at a repeated constant or at a link
// testing another value, which spoils every link before it on the path; a
// cycle of links repeats a constant. `Maybe` marks a walk whose constants
// could hold a dense cluster: only the walk itself decides those.
enum class Verdict : std::uint8_t { No, Yes, Maybe };

std::vector<Verdict> judge_links(const IrFunction& f, const Tables& t) {
  const std::size_t nb = f.blocks.size();
  std::vector<std::optional<Link>> links(nb);
  for (std::size_t k = 0; k < nb; ++k) links[k] = chain_link(t, f.blocks[k]);
  // The next link of each link, and which links another link leads to.
  std::vector<std::size_t> next(nb, nb);
  std::vector<bool> entered(nb, false);
  for (std::size_t k = 0; k < nb; ++k) {
    if (!links[k]) continue;
    const auto pos = t.position.find(links[k]->else_bb);
    if (pos == t.position.end() || !links[pos->second]) continue;
    next[k] = pos->second;
    entered[pos->second] = true;
  }
  std::vector<Verdict> verdict(nb, Verdict::No);
  std::vector<std::size_t> path;
  for (std::size_t s = 0; s < nb; ++s) {
    if (!links[s] || entered[s]) continue;
    path.clear();
    for (std::size_t k = s; k != nb && path.size() < nb; k = next[k]) path.push_back(k);
    const Link& last = *links[path.back()];
    const bool default_phi = starts_with_phi(f, t, last.else_bb);
    std::set<std::int64_t> seen;
    std::int64_t lo = 0, hi = 0;
    bool up = true, down = true, cluster = false, phi = default_phi;
    for (std::size_t j = path.size(); j-- > 0;) {
      const Link& l = *links[path[j]];
      const std::int64_t k = l.test.k;
      if (j + 1 < path.size()) {
        const EqTest& after = links[path[j + 1]]->test;
        if (after.x != l.test.x || after.ty != l.test.ty || seen.contains(k)) break;
        up = up && k < after.k;
        down = down && k > after.k;
        lo = std::min(lo, k);
        hi = std::max(hi, k);
      } else {
        lo = hi = k;
      }
      const auto at = seen.insert(k).first;
      phi = phi || starts_with_phi(f, t, l.then_bb);
      if (!cluster) {
        // Eight neighbours in order within a span of 255, k among them.
        std::vector<std::int64_t> near;
        auto b = at;
        for (int m = 0; m < 7 && b != seen.begin(); ++m) --b;
        for (int m = 0; m < 15 && b != seen.end(); ++m, ++b) near.push_back(*b);
        for (std::size_t w = 0; w + kMinCases <= near.size() && !cluster; ++w)
          cluster = span(near[w], near[w + kMinCases - 1]) <= kMaxSpan;
      }
      const std::size_t n = seen.size();
      if (phi) continue;
      if (n >= kMinCases && span(lo, hi) <= kMaxSpan && dense(n, span(lo, hi)))
        verdict[path[j]] = Verdict::Yes;
      else if (cluster)
        verdict[path[j]] = Verdict::Maybe;
      else if (n >= kMinCases && (up || down))
        verdict[path[j]] = Verdict::Yes;
    }
  }
  return verdict;
}

// Finds the first convertible chain and turns its head into a Switch. A
// block that continues chains is walked only when its verdict allows a
// conversion; any other head is walked, each at most once per round
// (a link has one predecessor, so one head's walk enters each path).
bool convert_one_chain(IrFunction& f) {
  const Tables t = build_tables(f);
  const std::vector<Verdict> verdict = judge_links(f, t);
  for (std::size_t bi = 0; bi < f.blocks.size(); ++bi) {
    const bool link = chain_link(t, f.blocks[bi]).has_value();
    if (link && verdict[bi] == Verdict::No) continue;
    std::optional<Chain> chain = walk_chain(f, t, bi);
    if (!chain) continue;
    IrBlock& b = f.blocks[bi];
    const ValId cond = std::get<term::Br>(b.term).cond.id();
    for (auto& i : b.insts)
      if (const auto* bo = inst_as<inst::BinOp>(i); bo && bo->dst == cond) i = inst::Nop{};
    std::sort(chain->cases.begin(), chain->cases.end(),
              [](const SwitchArm& a, const SwitchArm& c) { return a.value < c.value; });
    b.term = term::Switch{IrOperand::v(chain->x), chain->fallback, std::move(chain->cases)};
    return true;
  }
  return false;
}

}  // namespace

bool convert_compare_chains(IrFunction& f) {
  // A chain's head is a branch on a value.
  if (!any_value_branch(f, false)) return false;
  bool changed = false;
  for (int round = 0; round <= kLastRound; ++round) {
    if (!convert_one_chain(f)) break;
    changed = true;
  }
  return changed;
}

}  // namespace cc_core::combine
