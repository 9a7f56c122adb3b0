// The dependency-graph list scheduler. Edges always run from an earlier to a
// later instruction of the input, so the graph is acyclic and a ready
// instruction always exists; among the ready ones the scheduler prefers the
// best pairing with the instruction placed last, then the longest path to
// the end of the run, then input order.
#include "680x0/schedule.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "680x0/pairing.hpp"

namespace m680x0::schedule {

namespace {

using K = InstrKind;

struct Graph {
  std::vector<std::vector<std::size_t>> succ;
  std::vector<std::uint32_t> preds;
  void edge(std::size_t from, std::size_t to) {
    if (from == to) return;
    auto& s = succ[from];
    // A repeated edge must not raise preds again, so that the count stays equal to the entries in
    // succ that will later lower it.
    if (std::find(s.begin(), s.end(), to) != s.end()) return;
    s.push_back(to);
    ++preds[to];
  }
};

}  // namespace

timing::OperandAccess instruction_access(const DecodedInstr& d) {
  const auto& a = d.operands[0];
  const auto& b = d.operands[1];
  switch (d.kind) {
    case K::Clr:
    case K::Not:
    case K::Neg:
    case K::Negx:
    case K::Ext:
    case K::Scc:
    case K::Unlk:
      // The rules for these kinds describe their operand in the second position, while the
      // instruction holds it in the first. Passed unmoved, Clr d0 would show no write of d0.
      if (a && !b) return timing::operand_access(d.kind, std::nullopt, std::nullopt, a);
      break;
    case K::Swap:
      if (a && !b) return timing::operand_access(d.kind, std::nullopt, a, a);
      break;
    case K::Link:
      // LINK An,#d: the address register is the one the rule reads as the destination.
      if (a && operand_tag(a) == OperandTag::AddrReg) {
        return timing::operand_access(d.kind, std::nullopt, b, a);
      }
      break;
    default:
      break;
  }
  return timing::operand_access(d.kind, std::nullopt, a, b);
}

std::vector<std::size_t> schedule_block(std::span<const DecodedInstr> instrs, std::uint8_t model) {
  const std::size_t n = instrs.size();
  std::vector<std::size_t> input(n);
  for (std::size_t i = 0; i < n; ++i) input[i] = i;
  if (n <= 1) return input;

  std::vector<timing::OperandAccess> acc(n);
  std::vector<bool> reads_cc(n), writes_cc(n);
  for (std::size_t i = 0; i < n; ++i) {
    acc[i] = instruction_access(instrs[i]);
    reads_cc[i] = acc[i].read & kRegCcr;
    writes_cc[i] = acc[i].written & kRegCcr;
    // The condition codes leave the general masks because so many kinds write them that ordinary
    // write-after-write edges would pin most of the block to input order. They get their own edges
    // below.
    acc[i].read &= ~kRegCcr;
    acc[i].written &= ~kRegCcr;
  }

  Graph g{std::vector<std::vector<std::size_t>>(n), std::vector<std::uint32_t>(n, 0)};
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = i + 1; j < n; ++j) {
      const auto& a = acc[i];
      const auto& b = acc[j];
      // Memory counts as one location: two loads may swap, but a store keeps its order against
      // every other access.
      bool dep = (a.written & b.read) || ((a.written | a.read) & b.written) ||
                 (a.writes_memory && (b.reads_memory || b.writes_memory)) ||
                 (!a.writes_memory && a.reads_memory && b.writes_memory);
      if (dep) g.edge(i, j);
    }
  }

  std::vector<std::size_t> writers;
  for (std::size_t i = 0; i < n; ++i)
    if (writes_cc[i]) writers.push_back(i);
  for (std::size_t r = 0; r < n; ++r) {
    if (!reads_cc[r]) continue;
    std::optional<std::size_t> w;
    for (std::size_t k = r; k-- > 0;) {
      if (writes_cc[k]) {
        w = k;
        break;
      }
    }
    if (w) {
      g.edge(*w, r);
      // No other writer may land between a reader and the writer it depends on. With writers 0, 1
      // and 3 and reader 2, w is 1 and the edges are 1 to 2, 0 to 1 and 2 to 3.
      for (std::size_t q : writers) {
        if (q == *w || q == r) continue;
        if (q < r)
          g.edge(q, *w);
        else
          g.edge(r, q);
      }
    } else {
      // This reader uses the codes as they were on entry to the block, so every later writer must
      // stay behind it.
      for (std::size_t q : writers)
        if (q > r) g.edge(r, q);
    }
  }
  // The last writer of the input stays last, so the block leaves the same condition codes behind.
  if (!writers.empty()) {
    std::size_t last = writers.back();
    for (std::size_t q : writers)
      if (q != last) g.edge(q, last);
  }

  // Heights, from the end: every successor comes later in the input.
  std::vector<std::uint32_t> height(n, 0);
  for (std::size_t i = n; i-- > 0;) {
    for (std::size_t s : g.succ[i]) height[i] = std::max(height[i], height[s] + 1);
  }

  std::vector<std::size_t> order;
  order.reserve(n);
  std::vector<bool> placed(n, false);
  while (order.size() < n) {
    std::optional<std::size_t> best;
    std::uint32_t best_saving = 0;
    for (std::size_t i = 0; i < n; ++i) {
      if (placed[i] || g.preds[i] != 0) continue;
      std::uint32_t saving =
          order.empty() ? 0 : pairing::can_pair(instrs[order.back()], instrs[i], model);
      // Both comparisons are strict, so a full tie keeps the lowest index. The first pick has no
      // predecessor to pair with and goes by height alone.
      if (!best || saving > best_saving || (saving == best_saving && height[i] > height[*best])) {
        best = i;
        best_saving = saving;
      }
    }
    if (!best) {
      std::fputs("an acyclic dependency DAG always has a ready node\n", stderr);
      std::abort();
    }
    order.push_back(*best);
    placed[*best] = true;
    for (std::size_t s : g.succ[*best]) --g.preds[s];
  }

  auto total = [&](const std::vector<std::size_t>& o) {
    std::uint32_t sum = 0;
    for (std::size_t i = 1; i < o.size(); ++i)
      sum += pairing::can_pair(instrs[o[i - 1]], instrs[o[i]], model);
    return sum;
  };
  // The greedy order can save less than the input did, so it must win strictly. From model 2 up
  // can_pair returns 0 and the input order comes back.
  return total(order) > total(input) ? order : input;
}

}  // namespace m680x0::schedule
