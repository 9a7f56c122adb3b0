// The unroll pass: bounds the function's growth, keeps loops whose only
// effect is volatile reads (delay loops) as they are, and scans the loop
// headers trying the routes in a fixed order until none applies.
//
// A for loop arrives as header, body and a block of its own for the
// increment; before each scan such a lone increment block is merged into
// the body so that the header-and-latch matchers see one latch.
//
// The volatile-read exclusion is an analysis under a budget of 4096 units
// per scan; in a function too large for it, delay loops are unrolled too.
// Their reads keep their number and order, only the timing changes.
#include <algorithm>

#include "cc-core/fold.hpp"
#include "cc-core/ir/query.hpp"
#include "opt/licm/loops.hpp"
#include "opt/unroll/shared.hpp"

namespace cc_core::unroll {
namespace {

constexpr std::uint64_t kBudget = 4096;

std::uint64_t count_insts(const IrFunction& f) {
  std::uint64_t n = 0;
  for (const auto& b : f.blocks) n += b.insts.size();
  return n;
}

bool has_call_or_asm(const IrBlock& b) {
  return std::any_of(b.insts.begin(), b.insts.end(), [](const IrInst& i) {
    return inst_kind(i) == IrInstKind::Call || inst_kind(i) == IrInstKind::Asm;
  });
}

// The readers of every value, within the budget; nothing when it runs out.
std::optional<UseBlockMap> build_use_map(const IrFunction& f, std::uint64_t& units) {
  UseBlockMap uses;
  for (const auto& b : f.blocks) {
    if (units == 0) return std::nullopt;
    --units;
    for (const auto& i : b.insts) {
      const auto vals = ir::inst_used_values(i);
      if (vals.size() >= units) return std::nullopt;
      units -= 1 + vals.size();
      for (ValId v : vals) uses[v].push_back(b.id);
    }
    for (ValId v : ir::terminator_used_values(b.term)) {
      if (units == 0) return std::nullopt;
      --units;
      uses[v].push_back(b.id);
    }
  }
  return uses;
}

bool route_two(IrFunction& f, std::size_t h, const PredecessorIndex* index) {
  auto loop = match_counted_loop(f.blocks, h, index);
  return loop && unroll_latch_in_place(f, *loop);
}

}  // namespace

HashSet<BlockId> find_volatile_read_loops(const IrFunction& f, const UseBlockMap& uses,
                                          std::uint64_t budget) {
  HashSet<BlockId> skip;
  const auto loops = licm::find_loops(f);
  std::vector<BlockId> headers;
  for (const auto& [h, set] : loops) headers.push_back(h);
  std::sort(headers.begin(), headers.end());
  for (BlockId h : headers) {
    const auto& set = loops.at(h);
    bool flag = false, excluded = false;
    for (const auto& b : f.blocks) {
      if (budget == 0) return skip;
      --budget;
      if (!set.contains(b.id)) continue;
      for (const auto& i : b.insts) {
        if (budget == 0) return skip;
        --budget;
        switch (inst_kind(i)) {
          case IrInstKind::BinOp:
          case IrInstKind::Cast:
          case IrInstKind::Neg:
          case IrInstKind::Not:
          case IrInstKind::Gep:
          case IrInstKind::GlobalAddr:
          case IrInstKind::Phi:
          case IrInstKind::Nop: break;
          case IrInstKind::Load: {
            const auto* l = inst_as<inst::Load>(i);
            if (l->is_volatile) {
              if (uses.contains(l->dst)) excluded = true;
              else flag = true;
            }
            break;
          }
          default: excluded = true; break;
        }
        if (excluded) break;
        if (auto d = ir::inst_dst(i))
          if (auto it = uses.find(*d); it != uses.end()) {
            if (it->second.size() > budget) return skip;
            budget -= it->second.size();
            for (BlockId r : it->second)
              if (!set.contains(r)) excluded = true;
          }
        if (excluded) break;
      }
      if (excluded) break;
    }
    if (!excluded && flag) skip.insert(h);
  }
  return skip;
}

bool merge_increment_blocks(IrFunction& f) {
  auto& blocks = f.blocks;
  HashMap<BlockId, std::uint32_t> pred_count;
  HashMap<BlockId, std::size_t> only_pred;
  for (std::size_t i = 0; i < blocks.size(); ++i)
    for (BlockId s : ir::unique_successors(blocks[i].term)) {
      ++pred_count[s];
      only_pred[s] = i;
    }
  const auto pos = ir::BlockPositions(f);
  std::vector<std::pair<std::size_t, std::size_t>> pairs;  // (A, B)
  for (std::size_t b = 0; b < blocks.size(); ++b) {
    const IrBlock& B = blocks[b];
    const auto* j = std::get_if<term::Jmp>(&B.term);
    if (!j) continue;
    auto t = pos(j->target);
    if (!t || !std::holds_alternative<term::Br>(blocks[*t].term)) continue;
    if (pred_count[B.id] != 1) continue;
    const std::size_t a = only_pred.at(B.id);
    const auto* aj = std::get_if<term::Jmp>(&blocks[a].term);
    if (a == b || !aj || aj->target != B.id || a == *t) continue;
    if (has_call_or_asm(B) || has_call_or_asm(blocks[a])) continue;
    if (std::any_of(B.insts.begin(), B.insts.end(),
                    [](const IrInst& i) { return inst_kind(i) == IrInstKind::Phi; }))
      continue;
    pairs.emplace_back(a, b);
  }
  if (pairs.empty()) return false;
  HashMap<BlockId, BlockId> into;
  std::vector<bool> gone(blocks.size(), false);
  for (auto [a, b] : pairs) {
    IrBlock& A = blocks[a];
    IrBlock& B = blocks[b];
    A.insts.insert(A.insts.end(), std::make_move_iterator(B.insts.begin()), std::make_move_iterator(B.insts.end()));
    A.lines.insert(A.lines.end(), B.lines.begin(), B.lines.end());
    A.term = B.term;
    into[B.id] = A.id;
    gone[b] = true;
  }
  for (auto& b : blocks)
    for (auto& i : b.insts)
      if (auto* p = inst_as<inst::Phi>(i))
        for (auto& a : p->args)
          if (auto it = into.find(a.block); it != into.end()) a.block = it->second;
  std::vector<IrBlock> kept;
  kept.reserve(blocks.size() - pairs.size());
  for (std::size_t i = 0; i < blocks.size(); ++i)
    if (!gone[i]) kept.push_back(std::move(blocks[i]));
  blocks = std::move(kept);
  fold::renumber_blocks(f);
  return true;
}

bool try_chain_merge(IrFunction& f, std::size_t h, const PredecessorIndex* index) {
  auto& blocks = f.blocks;
  const auto* br = std::get_if<term::Br>(&blocks[h].term);
  if (!br) return false;
  const BlockId a = br->then_bb;
  if (a >= blocks.size() || a == h) return false;
  auto ap = block_predecessors(blocks, a, index);
  if (ap.size() != 1 || ap[0] != h) return false;
  const auto* aj = std::get_if<term::Jmp>(&blocks[a].term);
  if (!aj || aj->target >= blocks.size() || aj->target == a || aj->target == h) return false;
  const BlockId b = aj->target;
  const auto* bj = std::get_if<term::Jmp>(&blocks[b].term);
  if (!bj || bj->target != blocks[h].id) return false;
  auto bp = block_predecessors(blocks, b, index);
  if (bp.size() != 1 || bp[0] != a) return false;
  bool store = false;
  for (BlockId x : {a, b})
    for (const auto& i : blocks[x].insts) {
      switch (inst_kind(i)) {
        case IrInstKind::Store: store = store || x == a; break;
        case IrInstKind::BinOp:
        case IrInstKind::Cast:
        case IrInstKind::Neg:
        case IrInstKind::Not:
        case IrInstKind::Load:
        case IrInstKind::Gep:
        case IrInstKind::GlobalAddr:
        case IrInstKind::Nop: break;
        default: return false;
      }
    }
  if (!store) return false;
  IrFunction copy = ir::clone_function(f);
  auto& cb = copy.blocks;
  std::vector<IrInst> moved = cb[b].insts;
  ir::block_extend_insts(cb[a], std::move(moved));
  cb[a].term = term::Jmp{cb[h].id};
  const BlockId bid = cb[b].id, aid = cb[a].id;
  for (auto& i : cb[h].insts)
    if (auto* p = inst_as<inst::Phi>(i))
      for (auto& e : p->args)
        if (e.block == bid) e.block = aid;
  cb.erase(cb.begin() + b);
  fold::renumber_blocks(copy);
  const std::size_t nh = b < h ? h - 1 : h;
  if (unroll_loop_body(copy, nh) || route_two(copy, nh, nullptr)) {
    f = std::move(copy);
    return true;
  }
  return false;
}

// Whether every block is reached from the entry (ids are positions).
bool all_reachable(const IrFunction& f) {
  if (f.blocks.empty()) return true;
  std::vector<char> seen(f.blocks.size(), 0);
  std::vector<BlockId> work{0};
  std::size_t count = 0;
  while (!work.empty()) {
    const BlockId b = work.back();
    work.pop_back();
    if (b >= seen.size() || seen[b]) continue;
    seen[b] = 1;
    ++count;
    for (BlockId s : ir::unique_successors(f.blocks[b].term)) work.push_back(s);
  }
  return count == f.blocks.size();
}

bool run_unroll(IrFunction& f) {
  std::uint64_t total = count_insts(f);
  const std::uint64_t limit = std::max(total * 135 / 100, total + 160);
  bool changed = false;
  while (true) {
    total = count_insts(f);
    if (total >= limit) return changed;
    if (merge_increment_blocks(f)) changed = true;
    std::uint64_t units = kBudget;
    HashSet<BlockId> skip;
    const auto uses = build_use_map(f, units);
    if (uses) skip = find_volatile_read_loops(f, *uses, units);
    // Every route needs a back edge into the header; other blocks are passed
    // over without asking them. Per position: whether it heads a loop, and
    // in how many loops it lies.
    std::vector<char> header(f.blocks.size(), 0);
    std::vector<std::uint32_t> depth(f.blocks.size(), 0);
    for (const auto& [h, set] : licm::find_loops(f)) {
      if (h < header.size()) header[h] = 1;
      for (BlockId b : set)
        if (b < depth.size()) ++depth[b];
    }
    // A full unroll of a chain loop that lies in no other loop, in a
    // function too large for the volatile-read analysis and with every
    // block reachable, changes nothing the loops before it are judged by:
    // the scan goes on after it instead of starting again from the first
    // block, which would try those loops again only to refuse them again.
    const bool may_go_on = !uses && all_reachable(f);
    PredecessorIndex preds(f.blocks);
    bool scan_changed = false, restart = false;
    for (std::size_t h = 0; h < f.blocks.size() && !restart;) {
      const BlockId id = f.blocks[h].id;
      if (skip.contains(id) || !header[h]) {
        ++h;
        continue;
      }
      detail::FullUnrollReport report;
      if (detail::unroll_loop_body(f, h, &report, &preds)) {
        changed = true;
        const bool go_on = may_go_on && !scan_changed && report.single && depth[h] == 1 &&
                           depth[report.preheader] == 0 && report.first_changed > h &&
                           report.removed.front() == h;
        total = count_insts(f);
        if (total >= limit) return true;
        if (!go_on || total <= kBudget) {
          restart = true;
          continue;
        }
        for (auto it = report.removed.rbegin(); it != report.removed.rend(); ++it) {
          header.erase(header.begin() + static_cast<std::ptrdiff_t>(*it));
          depth.erase(depth.begin() + static_cast<std::ptrdiff_t>(*it));
        }
        header.resize(f.blocks.size(), 0);
        depth.resize(f.blocks.size(), 0);
        preds.rebuild();
        continue;
      }
      if (route_two(f, h, &preds)) {
        scan_changed = true;
      } else if (try_chain_merge(f, h, &preds) || full_unroll_branching_loop(f, h, &preds) ||
                 unroll_alternating_by_two(f, h, &preds)) {
        restart = true;
        continue;
      }
      ++h;
    }
    if (restart) {
      changed = true;
      continue;
    }
    if (!scan_changed) return changed;
    changed = true;
  }
}

}  // namespace cc_core::unroll
