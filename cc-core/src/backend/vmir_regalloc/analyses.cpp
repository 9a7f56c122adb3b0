// Two analyses the allocators weigh their choices by: the loop nesting depth
// of every block, and which condition-code flags are live after every
// instruction.
//
// Spill code must not destroy flags a later branch still reads: a reload by
// `move` sets N, Z, V and C, one by `movem` leaves them alone. Each
// instruction's backward effect on the four flags is held as five masks
// (what is live before when nothing, or only N, Z, V or C, is live after),
// so a whole block composes into one transfer and the block-level fixed
// point costs a handful of bit operations per block. Kept across rewrites,
// only the changed blocks' transfers are made again and only the rows asked
// for are walked.
#include <deque>

#include "backend/vmir_regalloc/kept_flags.hpp"
#include "backend/vmir_regalloc/regalloc.hpp"

namespace cc_core::vmir_regalloc {

std::vector<std::uint32_t> loop_depths(const VmFunction& fn) {
  const std::size_t n = fn.blocks.size();
  std::vector<std::uint32_t> depth(n, 0);
  if (n == 0) return depth;
  // Depth-first search for back edges, in discovery order.
  enum : std::uint8_t { Unvisited, OnStack, Finished };
  std::vector<std::uint8_t> colour(n, Unvisited);
  std::vector<std::pair<std::size_t, std::size_t>> back_edges;
  std::vector<std::pair<std::size_t, std::size_t>> stack{{0, 0}};
  colour[0] = OnStack;
  while (!stack.empty()) {
    auto& [b, next] = stack.back();
    const auto& succs = fn.blocks[b].succs;
    if (next >= succs.size()) {
      colour[b] = Finished;
      stack.pop_back();
      continue;
    }
    std::size_t s = succs[next++];
    if (s >= n) continue;
    if (colour[s] == Unvisited) {
      colour[s] = OnStack;
      stack.push_back({s, 0});
    } else if (colour[s] == OnStack) {
      back_edges.push_back({b, s});
    }
  }
  std::vector<std::vector<std::size_t>> preds(n);
  for (std::size_t b = 0; b < n; ++b)
    for (std::size_t s : fn.blocks[b].succs)
      if (s < n) preds[s].push_back(b);
  // One loop per header: the union of the bodies of its back edges.
  std::vector<std::size_t> headers;
  std::vector<std::vector<char>> bodies;
  std::vector<std::size_t> header_slot(n, SIZE_MAX);
  for (auto [u, h] : back_edges) {
    if (header_slot[h] == SIZE_MAX) {
      header_slot[h] = headers.size();
      headers.push_back(h);
      bodies.emplace_back(n, 0);
    }
    std::vector<char>& body = bodies[header_slot[h]];
    body[h] = 1;
    if (u == h) continue;
    std::vector<std::size_t> work;
    if (!body[u]) {
      body[u] = 1;
      work.push_back(u);
    }
    while (!work.empty()) {
      std::size_t x = work.back();
      work.pop_back();
      for (std::size_t p : preds[x]) {
        if (body[p]) continue;
        body[p] = 1;
        work.push_back(p);
      }
    }
  }
  for (const auto& body : bodies)
    for (std::size_t b = 0; b < n; ++b) depth[b] += body[b] ? 1 : 0;
  return depth;
}

namespace {

using m680x0::InstrKind;

FlagTransfer instr_transfer(const VmInstr& in) {
  auto [written, read] = vmir::instr_flag_effects(in);
  FlagTransfer t;
  const bool plain = written == 15 && !in.text && !in.opaque && !in.cond &&
                     !((in.clobbers | in.uses) & m680x0::kRegCcr);
  if (plain && (in.kind == InstrKind::Addx || in.kind == InstrKind::Subx ||
                in.kind == InstrKind::Negx)) {
    // Z accumulates across an extended sequence; the other flags are set.
    t.base = 0;
    t.mask[0] = 0;
    t.mask[1] = 4;
    t.mask[2] = 0;
    t.mask[3] = 0;
    return t;
  }
  if (plain && (in.kind == InstrKind::Roxl || in.kind == InstrKind::Roxr)) {
    t.base = 0;
    t.mask[0] = t.mask[1] = t.mask[2] = t.mask[3] = 0;
    return t;
  }
  t.base = read;
  static constexpr std::uint16_t kFlag[4] = {8, 4, 2, 1};
  for (int i = 0; i < 4; ++i) t.mask[i] = read | ((written & kFlag[i]) ? 0 : kFlag[i]);
  return t;
}

// first applied after second: the transfer of (first; second).
FlagTransfer compose(const FlagTransfer& earlier, const FlagTransfer& later) {
  FlagTransfer t;
  t.base = earlier.apply(later.base);
  for (int i = 0; i < 4; ++i) t.mask[i] = earlier.apply(later.mask[i]);
  return t;
}

std::vector<FlagTransfer> block_transfers(const VmBlock& block) {
  std::vector<FlagTransfer> each;
  each.reserve(block.instrs.size());
  for (const VmInstr& in : block.instrs) each.push_back(instr_transfer(in));
  return each;
}

FlagTransfer composed(const std::vector<FlagTransfer>& each) {
  FlagTransfer t;
  for (std::size_t i = each.size(); i-- > 0;) t = compose(each[i], t);
  return t;
}

}  // namespace

void KeptFlagLiveness::forget_block(std::size_t b) {
  if (b < transfers_.size()) transfers_[b].reset();
  if (b < row_made_.size()) row_made_[b] = 0;
  solved_ = false;
}

void KeptFlagLiveness::forget_stretch(std::size_t b, const VmBlock& block, std::size_t first, std::size_t old_count) {
  if (b >= transfers_.size() || !transfers_[b]) return forget_block(b);
  std::vector<FlagTransfer>& each = *transfers_[b];
  if (first + old_count > each.size() || block.instrs.size() + old_count < each.size())
    ir::internal_error("a replaced stretch must lie in its block");
  const std::size_t new_count = block.instrs.size() + old_count - each.size();
  // The new transfers take the old ones' places; the rest of the row moves
  // once, by the difference. The block's composed transfer is made at the
  // next solve, once for all the stretches replaced before it.
  const std::size_t shared = std::min(old_count, new_count);
  const auto at = each.begin() + static_cast<std::ptrdiff_t>(first);
  for (std::size_t k = 0; k < shared; ++k) at[static_cast<std::ptrdiff_t>(k)] = instr_transfer(block.instrs[first + k]);
  if (old_count > new_count) {
    each.erase(at + static_cast<std::ptrdiff_t>(shared), at + static_cast<std::ptrdiff_t>(old_count));
  } else if (new_count > old_count) {
    std::vector<FlagTransfer> made;
    made.reserve(new_count - shared);
    for (std::size_t i = first + shared; i < first + new_count; ++i) made.push_back(instr_transfer(block.instrs[i]));
    each.insert(at + static_cast<std::ptrdiff_t>(shared), made.begin(), made.end());
  }
  composed_[b] = 0;
  row_made_[b] = 0;
  solved_ = false;
}

void KeptFlagLiveness::forget_all() {
  transfers_.clear();
  solved_ = false;
}

void KeptFlagLiveness::solve(const std::vector<VmBlock>& blocks) {
  const std::size_t n = blocks.size();
  if (transfers_.size() != n) {
    transfers_.assign(n, std::nullopt);
    block_transfer_.assign(n, FlagTransfer{});
    composed_.assign(n, 0);
    rows_.assign(n, {});
    row_made_.assign(n, 0);
    row_out_.assign(n, 0);
    live_in_.assign(n, 0);
    live_out_.assign(n, 0);
    queued_.assign(n, 0);
    queue_.assign(n, 0);
    pred_starts_.assign(n + 1, 0);
    for (const VmBlock& b : blocks)
      for (std::size_t s : b.succs)
        if (s < n) ++pred_starts_[s + 1];
    for (std::size_t b = 0; b < n; ++b) pred_starts_[b + 1] += pred_starts_[b];
    preds_.assign(pred_starts_[n], 0);
    std::vector<std::size_t> at(pred_starts_.begin(), pred_starts_.end() - 1);
    for (std::size_t b = 0; b < n; ++b)
      for (std::size_t s : blocks[b].succs)
        if (s < n) preds_[at[s]++] = b;
    solved_ = false;
  }
  if (solved_) return;
  // A block's composed transfer gives the flags live into it, which only
  // its predecessors read: a block without any needs none.
  for (std::size_t b = 0; b < n; ++b) {
    if (!transfers_[b]) {
      transfers_[b] = block_transfers(blocks[b]);
      composed_[b] = 0;
    }
    if (!composed_[b] && pred_starts_[b + 1] != pred_starts_[b]) {
      block_transfer_[b] = composed(*transfers_[b]);
      composed_[b] = 1;
    }
  }
  for (std::size_t b = 0; b < n; ++b)
    if (transfers_[b]->size() != blocks[b].instrs.size())
      ir::internal_error("a block's flag transfers must match its code");
  // The least fixed point, found from nothing live as a fresh solve finds
  // it; a ring of at most n queued blocks.
  std::fill(live_in_.begin(), live_in_.end(), 0);
  std::size_t head = 0, count = n;
  for (std::size_t k = 0; k < n; ++k) {
    queue_[k] = n - 1 - k;
    queued_[k] = 1;
  }
  while (count != 0) {
    const std::size_t b = queue_[head];
    head = head + 1 == n ? 0 : head + 1;
    --count;
    queued_[b] = 0;
    std::uint16_t out = 0;
    for (std::size_t s : blocks[b].succs) out |= s >= n ? 15 : live_in_[s];
    live_out_[b] = out;
    if (pred_starts_[b + 1] == pred_starts_[b]) continue;
    const std::uint16_t in = block_transfer_[b].apply(out);
    if (in == live_in_[b]) continue;
    live_in_[b] = in;
    for (std::size_t k = pred_starts_[b]; k < pred_starts_[b + 1]; ++k) {
      const std::size_t p = preds_[k];
      if (queued_[p]) continue;
      queued_[p] = 1;
      std::size_t tail = head + count;
      if (tail >= n) tail -= n;
      queue_[tail] = p;
      ++count;
    }
  }
  solved_ = true;
}

std::span<const std::uint16_t> KeptFlagLiveness::row(std::size_t b) {
  if (!solved_ || b >= transfers_.size()) ir::internal_error("the flag liveness must be solved before it is read");
  if (!row_made_[b] || row_out_[b] != live_out_[b]) {
    const std::vector<FlagTransfer>& each = *transfers_[b];
    std::vector<std::uint16_t>& r = rows_[b];
    r.resize(each.size());
    std::uint16_t cur = live_out_[b];
    for (std::size_t i = each.size(); i-- > 0;) {
      r[i] = cur;
      cur = each[i].apply(cur);
    }
    row_made_[b] = 1;
    row_out_[b] = live_out_[b];
  }
  return rows_[b];
}

std::uint16_t flags_live_before(const VmInstr& instr, std::uint16_t live_after) {
  return instr_transfer(instr).apply(live_after);
}

std::vector<std::vector<std::uint16_t>> flag_liveness(const std::vector<VmBlock>& blocks) {
  FlagTransferCache cache;
  return flag_liveness(blocks, cache);
}

std::vector<std::vector<std::uint16_t>> flag_liveness(const std::vector<VmBlock>& blocks, FlagTransferCache& cache) {
  const std::size_t n = blocks.size();
  if (cache.size() != n) cache.assign(n, std::nullopt);
  std::vector<std::vector<std::size_t>> preds(n);
  for (std::size_t b = 0; b < n; ++b)
    for (std::size_t s : blocks[b].succs)
      if (s < n) preds[s].push_back(b);
  // Each instruction's transfer is made once (and kept in the cache): the
  // block transfers compose them, and the final walk applies them again.
  std::vector<FlagTransfer> transfer(n);
  for (std::size_t b = 0; b < n; ++b) {
    if (!cache[b]) {
      std::vector<FlagTransfer> each;
      each.reserve(blocks[b].instrs.size());
      for (const VmInstr& in : blocks[b].instrs) each.push_back(instr_transfer(in));
      cache[b] = std::move(each);
    }
    if (cache[b]->size() != blocks[b].instrs.size()) ir::internal_error("a block's flag transfers must match its code");
    FlagTransfer t;
    for (std::size_t i = cache[b]->size(); i-- > 0;) t = compose((*cache[b])[i], t);
    transfer[b] = t;
  }
  std::vector<std::uint16_t> live_in(n, 0), live_out(n, 0);
  std::deque<std::size_t> queue;
  std::vector<char> queued(n, 1);
  for (std::size_t b = n; b-- > 0;) queue.push_back(b);
  while (!queue.empty()) {
    std::size_t b = queue.front();
    queue.pop_front();
    queued[b] = 0;
    std::uint16_t out = 0;
    for (std::size_t s : blocks[b].succs) out |= s >= n ? 15 : live_in[s];
    live_out[b] = out;
    std::uint16_t in = transfer[b].apply(out);
    if (in == live_in[b]) continue;
    live_in[b] = in;
    for (std::size_t p : preds[b]) {
      if (queued[p]) continue;
      queued[p] = 1;
      queue.push_back(p);
    }
  }
  std::vector<std::vector<std::uint16_t>> out(n);
  for (std::size_t b = 0; b < n; ++b) {
    const auto& ins = blocks[b].instrs;
    out[b].resize(ins.size());
    std::uint16_t cur = live_out[b];
    for (std::size_t i = ins.size(); i-- > 0;) {
      out[b][i] = cur;
      cur = (*cache[b])[i].apply(cur);
    }
  }
  return out;
}

}  // namespace cc_core::vmir_regalloc
