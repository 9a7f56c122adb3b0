// The smallest-last elimination order of one class's nodes, made again
// after a spill only where the spill can change it.
//
// The order takes the node of least (degree, index) among those present and
// lowers its present neighbours' degrees. A node whose neighbour list and
// whose neighbours' membership are unchanged ("clean") has, at every step
// of the same removals, the degree it had before; so while the former order
// takes clean nodes, and every changed node's key stays above the key
// taken, the new order takes the same node. From the first step where
// either fails the nodes are ordered again, until the nodes left are the
// rest of the former order spanning the same graph: from there the former
// order is taken over again. While that stretch is ordered, a clean node is
// counted only when it could go next or loses a neighbour; until then its
// former key bounds its key from below, or is its key when it had lost no
// neighbour yet at that step. And while that stretch is ordered, the
// former order's next node still goes next when it is clean, uncounted and
// its former key is below every counted node's: the uncounted nodes lose
// it as they did before, so they stay uncounted, and a changed region
// moved ahead in the order no longer has every node after it counted and
// queued.
#include <algorithm>
#include <bit>
#include <functional>

#include "backend/vmir_regalloc/interference.hpp"
#include "backend/vmir_regalloc/regalloc.hpp"
#include "cc-core/ir/ir.hpp"

namespace cc_core::vmir_regalloc {

namespace {

// The nodes of one class still to be ordered, taken least (degree, index)
// first. A node of degree below kLowDegrees stands in the bit set of its
// degree, where the least index is the lowest bit; the others stand in a
// binary heap ordered by (degree, index). Degrees only drop, one at a time,
// so a node leaves the heap for the sets and never goes back, and a node in
// a set is taken before any in the heap.
class EliminationQueue {
 public:
  static constexpr std::uint32_t kLowDegrees = 64;

  // `degree` by node index up to m; the queue lowers it.
  EliminationQueue(std::uint32_t m, std::vector<std::uint32_t>& degree)
      : degree_(degree),
        pos_(std::size_t{m} + 1, 0),
        words_((std::size_t{m} >> 6) + 1),
        summary_words_((words_ >> 6) + 1),
        leaf_(words_ * kLowDegrees, 0),
        summary_(summary_words_ * kLowDegrees, 0) {}

  void add(std::uint32_t i) {
    if (degree_[i] < kLowDegrees) insert_low(degree_[i], i);
    else heap_.push_back(i);
  }
  // After the last add: a sorted list is a heap.
  void close() {
    std::sort(heap_.begin(), heap_.end(), [&](std::uint32_t x, std::uint32_t y) { return key(x) < key(y); });
    for (std::size_t p = 0; p < heap_.size(); ++p) pos_[heap_[p]] = static_cast<std::uint32_t>(p);
  }
  bool empty() const { return low_mask_ == 0 && heap_.empty(); }
  // A node put in after `close`.
  void insert(std::uint32_t i) {
    if (degree_[i] < kLowDegrees) {
      insert_low(degree_[i], i);
      return;
    }
    heap_.push_back(i);
    pos_[i] = static_cast<std::uint32_t>(heap_.size() - 1);
    sift_up(heap_.size() - 1);
  }
  // The (degree, index) key of the node `pop` would take; the queue must
  // not be empty.
  std::uint64_t least_key() const {
    if (low_mask_ != 0) {
      const auto d = static_cast<std::uint32_t>(std::countr_zero(low_mask_));
      return (std::uint64_t{d} << 32) | least_low(d);
    }
    return key(heap_.front());
  }

  std::uint32_t pop() {
    if (low_mask_ != 0) {
      const auto d = static_cast<std::uint32_t>(std::countr_zero(low_mask_));
      const std::uint32_t i = least_low(d);
      remove_low(d, i);
      return i;
    }
    const std::uint32_t i = heap_.front();
    remove_heap(0);
    return i;
  }
  // One neighbour of i is gone.
  void lower(std::uint32_t i) {
    const std::uint32_t d = degree_[i]--;
    if (d < kLowDegrees) {
      remove_low(d, i);
      insert_low(d - 1, i);
    } else if (d == kLowDegrees) {
      remove_heap(pos_[i]);
      insert_low(d - 1, i);
    } else {
      sift_up(pos_[i]);
    }
  }

 private:
  // Each degree's set is a stretch of leaf words of 64 nodes and a stretch
  // of summary words, a bit per nonzero leaf word; all sets share one
  // allocation.
  std::uint64_t key(std::uint32_t i) const { return (std::uint64_t{degree_[i]} << 32) | i; }

  void insert_low(std::uint32_t d, std::uint32_t i) {
    const std::size_t w = i >> 6;
    leaf_[d * words_ + w] |= std::uint64_t{1} << (i & 63);
    summary_[d * summary_words_ + (w >> 6)] |= std::uint64_t{1} << (w & 63);
    if (count_[d]++ == 0) low_mask_ |= std::uint64_t{1} << d;
  }
  void remove_low(std::uint32_t d, std::uint32_t i) {
    const std::size_t w = i >> 6;
    std::uint64_t& leaf = leaf_[d * words_ + w];
    leaf &= ~(std::uint64_t{1} << (i & 63));
    if (leaf == 0) summary_[d * summary_words_ + (w >> 6)] &= ~(std::uint64_t{1} << (w & 63));
    if (--count_[d] == 0) low_mask_ &= ~(std::uint64_t{1} << d);
  }
  std::uint32_t least_low(std::uint32_t d) const {
    const std::uint64_t* summary = &summary_[d * summary_words_];
    const std::uint64_t* leaf = &leaf_[d * words_];
    for (std::size_t s = 0; s < summary_words_; ++s)
      if (summary[s] != 0) {
        const std::size_t w = s * 64 + static_cast<std::size_t>(std::countr_zero(summary[s]));
        return static_cast<std::uint32_t>(w * 64 + static_cast<std::size_t>(std::countr_zero(leaf[w])));
      }
    ir::internal_error("a degree set counted as holding nodes must hold one");
  }

  void place(std::size_t p, std::uint32_t i) {
    heap_[p] = i;
    pos_[i] = static_cast<std::uint32_t>(p);
  }
  void sift_up(std::size_t p) {
    const std::uint32_t i = heap_[p];
    const std::uint64_t k = key(i);
    while (p > 0) {
      const std::size_t parent = (p - 1) / 2;
      if (key(heap_[parent]) <= k) break;
      place(p, heap_[parent]);
      p = parent;
    }
    place(p, i);
  }
  void sift_down(std::size_t p) {
    const std::uint32_t i = heap_[p];
    const std::uint64_t k = key(i);
    const std::size_t n = heap_.size();
    for (;;) {
      std::size_t c = 2 * p + 1;
      if (c >= n) break;
      if (c + 1 < n && key(heap_[c + 1]) < key(heap_[c])) ++c;
      if (key(heap_[c]) >= k) break;
      place(p, heap_[c]);
      p = c;
    }
    place(p, i);
  }
  // Takes out the node at position p: the last one fills the gap and moves
  // to where its key belongs.
  void remove_heap(std::size_t p) {
    const std::uint32_t last = heap_.back();
    heap_.pop_back();
    if (p >= heap_.size()) return;
    place(p, last);
    sift_up(p);
    sift_down(pos_[last]);
  }

  std::vector<std::uint32_t>& degree_;
  std::vector<std::uint32_t> pos_;
  std::size_t words_, summary_words_;
  std::vector<std::uint64_t> leaf_, summary_;
  std::uint32_t count_[kLowDegrees] = {};
  std::vector<std::uint32_t> heap_;
  std::uint64_t low_mask_ = 0;
};

std::uint64_t key_of(std::uint32_t degree, std::uint32_t i) {
  return (std::uint64_t{degree} << 32) | i;
}

}  // namespace

struct EliminationRun {
  // Node states by index: absent, present and unchanged, present and
  // changed.
  enum : char { kAbsent = 0, kClean = 1, kDirty = 2 };

  static void run(const EliminationInput& in, EliminationMemo& memo) {
    const std::size_t n = std::size_t{in.m} + 1;
    std::vector<char> state(n);
    for (std::size_t i = 0; i < n; ++i) state[i] = in.node[i] ? kClean : kAbsent;
    auto dirty_if_node = [&](std::uint32_t j) {
      if (j < n && state[j] != kAbsent) state[j] = kDirty;
    };
    const bool history = !memo.order_.empty();
    if (history) {
      const std::size_t old_n = memo.node_.size();
      for (std::size_t i = 0; i < n; ++i) {
        if (state[i] == kAbsent) continue;
        const bool was = i < old_n && memo.node_[i];
        if (!was) {
          // A new node: its neighbours' present neighbourhoods grew.
          for (std::uint32_t j : in.peers[i]) dirty_if_node(j);
          state[i] = kDirty;
        } else if (in.stamp[i] == 0 || in.stamp[i] != memo.stamp_[i]) {
          state[i] = kDirty;
        }
      }
      std::vector<std::uint32_t> former;
      for (std::size_t i = 0; i < old_n; ++i) {
        if (!memo.node_[i] || (i < n && state[i] != kAbsent)) continue;
        // A node gone: its neighbours' present neighbourhoods shrank.
        former.clear();
        if (in.former_peers) in.former_peers(static_cast<std::uint32_t>(i), former);
        for (std::uint32_t j : former) dirty_if_node(j);
      }
    } else {
      for (std::size_t i = 0; i < n; ++i)
        if (state[i] != kAbsent) state[i] = kDirty;
    }
    // The changed nodes' degrees over the present nodes, and the least key
    // among them; it only drops as their neighbours go.
    // Every node's degree among all the nodes, for the next order: a clean
    // node's is the one the memo holds.
    std::vector<std::uint32_t> degree(n, 0), full(n, 0);
    // The changed nodes, in increasing order.
    std::vector<std::uint32_t> dirty_nodes;
    std::uint64_t least_dirty = UINT64_MAX;
    for (std::size_t i = 0; i < n; ++i) {
      if (state[i] == kClean) full[i] = memo.full_[i];
      if (state[i] != kDirty) continue;
      dirty_nodes.push_back(static_cast<std::uint32_t>(i));
      std::uint32_t d = 0;
      for (std::uint32_t j : in.peers[i]) d += j < n && state[j] != kAbsent ? 1 : 0;
      degree[i] = d;
      full[i] = d;
      least_dirty = std::min(least_dirty, key_of(d, static_cast<std::uint32_t>(i)));
    }
    // The steps of the former order that stand: up to the first node taken
    // that is not clean, and before the first step at which a changed
    // node's key falls below the key taken. A changed node's degree drops
    // at the steps its clean neighbours are taken, so those steps are
    // gathered from its list instead of walking the lists of every node
    // taken.
    const std::size_t old_steps = history ? memo.order_.size() : 0;
    std::vector<std::uint32_t> old_pos;
    if (history) {
      old_pos = std::move(memo.pos_);
      old_pos.resize(n, UINT32_MAX);
    }
    std::size_t clean_run = 0;
    while (clean_run < old_steps && memo.order_[clean_run] < n && state[memo.order_[clean_run]] == kClean)
      ++clean_run;
    std::size_t kept = 0;
    if (history) {
      // The changed nodes that lose a neighbour at each step, bucketed by
      // the step: the losses are gathered once, counted by step, and
      // placed.
      std::vector<std::uint32_t> first(clean_run + 1, 0), drops;
      std::vector<std::pair<std::uint32_t, std::uint32_t>> losses;  // (step, node)
      for (std::uint32_t j : dirty_nodes)
        for (std::uint32_t p : in.peers[j]) {
          if (p >= n || state[p] != kClean || old_pos[p] >= clean_run) continue;
          losses.emplace_back(old_pos[p], j);
          ++first[old_pos[p] + 1];
        }
      for (std::size_t k = 1; k <= clean_run; ++k) first[k] += first[k - 1];
      drops.resize(first[clean_run]);
      {
        std::vector<std::uint32_t> at(first);
        for (const auto& [step, j] : losses) drops[at[step]++] = j;
      }
      std::size_t e = 0;
      auto drop_before = [&](std::size_t k) {
        for (const std::size_t end = first[std::min(k, clean_run)]; e < end; ++e) {
          const std::uint32_t j = drops[e];
          least_dirty = std::min(least_dirty, key_of(--degree[j], j));
        }
      };
      for (; kept < clean_run; ++kept) {
        drop_before(kept);
        const std::uint32_t i = memo.order_[kept];
        if (least_dirty < key_of(memo.degree_[kept], i)) break;
        state[i] = kAbsent;
      }
      drop_before(kept);
    }
    // The rest, ordered from the degrees of the nodes left, until the nodes
    // left are the rest of the former order and span the same graph there:
    // from then on it repeats itself. The sets are the same when the clean
    // nodes taken are those up to some step of the former order and every
    // changed or vanished node of the former order is before that step,
    // but for at most one changed node still left in both. A changed edge
    // has both its ends changed, so with one changed node left no changed
    // edge joins two nodes left.
    std::vector<std::uint32_t> order(memo.order_.begin(), memo.order_.begin() + static_cast<std::ptrdiff_t>(kept));
    std::vector<std::uint32_t> taken_degree(memo.degree_.begin(),
                                            memo.degree_.begin() + static_cast<std::ptrdiff_t>(kept));
    std::vector<std::uint32_t> clean_before(old_steps + 1, 0);
    for (std::size_t k = 0; k < old_steps; ++k) {
      const std::uint32_t i = memo.order_[k];
      const bool clean = i < n && (state[i] == kClean || k < kept);
      clean_before[k + 1] = clean_before[k] + (clean ? 1 : 0);
    }
    const std::size_t changed_total = old_steps - clean_before[old_steps];
    // Each changed node goes into the queue with its degree. A clean node
    // left has, until one of its neighbours goes, the degree it had in the
    // former order at this step: its whole degree when no neighbour had gone
    // yet (the memo keeps the step each node first lost one), and otherwise
    // at least the degree it was taken with there. That key, exact or a
    // bound from below, is where it waits; it is counted and queued only
    // when a neighbour goes or its key comes below the least key queued, so
    // most nodes left are never counted before the order rejoins the former
    // one.
    // `touch`: for the next order, the step at which each node first lost
    // a neighbour; the steps kept stand as they were.
    std::vector<std::uint32_t> touch(n, UINT32_MAX);
    std::vector<std::uint64_t> waiting;
    std::size_t count_left = 0;
    for (std::size_t i = 0; i < n; ++i) {
      if (state[i] != kDirty && in.node[i] && memo.touch_[i] < kept) touch[i] = memo.touch_[i];
      if (state[i] == kAbsent) continue;
      ++count_left;
      if (state[i] == kDirty) continue;
      if (memo.touch_[i] >= kept) waiting.push_back(key_of(full[i], static_cast<std::uint32_t>(i)));
      else waiting.push_back(key_of(memo.degree_[old_pos[i]], static_cast<std::uint32_t>(i)));
    }
    // The keys went in by increasing index, so ordering them by degree
    // alone, keeping that order among equals, orders them by key.
    {
      std::uint32_t top = 0;
      for (std::uint64_t k : waiting) top = std::max(top, static_cast<std::uint32_t>(k >> 32));
      std::vector<std::uint32_t> start(std::size_t{top} + 2, 0);
      for (std::uint64_t k : waiting) ++start[(k >> 32) + 1];
      for (std::size_t d = 1; d < start.size(); ++d) start[d] += start[d - 1];
      std::vector<std::uint64_t> sorted(waiting.size());
      for (std::uint64_t k : waiting) sorted[start[k >> 32]++] = k;
      waiting.swap(sorted);
    }
    std::size_t dirty_left = dirty_nodes.size();
    std::size_t clean_taken = kept;
    std::int64_t last_taken = static_cast<std::int64_t>(kept) - 1;
    auto rejoined = [&] {
      if (!history || dirty_left > 1) return false;
      const auto upto = static_cast<std::size_t>(last_taken + 1);
      if (clean_taken != clean_before[upto]) return false;
      const std::size_t changed_after = changed_total - (upto - clean_before[upto]);
      if (changed_after != dirty_left) return false;
      if (dirty_left == 0) return true;
      for (std::uint32_t d : dirty_nodes)
        if (state[d] != kAbsent) return old_pos[d] != UINT32_MAX && old_pos[d] >= upto;
      return false;
    };
    std::size_t replayed = 0, followed = 0;
    if (count_left > 0 && !rejoined()) {
      std::vector<char> queued(n, 0);
      EliminationQueue queue(in.m, degree);
      for (std::uint32_t i : dirty_nodes) {
        queue.add(i);
        queued[i] = 1;
      }
      queue.close();
      auto count_in = [&](std::uint32_t j, bool whole) {
        std::uint32_t d = whole ? full[j] : 0;
        if (!whole)
          for (std::uint32_t p : in.peers[j]) d += p < n && state[p] != kAbsent ? 1 : 0;
        degree[j] = d;
        queued[j] = 1;
        queue.insert(j);
      };
      std::size_t w = 0;
      order.reserve(kept + count_left);
      taken_degree.reserve(kept + count_left);
      // A clean node whose bound above was its whole degree and that loses
      // a neighbour to a step taken over from the former order waits here
      // with the degree it was taken with there instead.
      std::vector<std::uint64_t> late;
      auto least_waiting = [&](bool& from_late) {
        for (; w < waiting.size(); ++w) {
          const auto j = static_cast<std::uint32_t>(waiting[w]);
          if (state[j] != kAbsent && !queued[j]) break;
        }
        while (!late.empty()) {
          const auto j = static_cast<std::uint32_t>(late.front());
          if (state[j] != kAbsent && !queued[j]) break;
          std::pop_heap(late.begin(), late.end(), std::greater<>{});
          late.pop_back();
        }
        std::uint64_t best = w < waiting.size() ? waiting[w] : UINT64_MAX;
        from_late = !late.empty() && late.front() < best;
        return from_late ? late.front() : best;
      };
      // The former order's next step, q: every node before it is taken.
      std::size_t q = kept;
      for (;;) {
        // While the former order's next node is clean and waits, its key
        // is the one it was taken with there, and no waiting node's is
        // smaller (each has the key it had at that step): it goes next
        // unless a queued node's key is smaller. Its waiting neighbours
        // lose it as they did there, so they keep waiting.
        while (q < old_steps && (memo.order_[q] >= n || state[memo.order_[q]] == kAbsent)) ++q;
        if (q < old_steps) {
          const std::uint32_t i = memo.order_[q];
          if (state[i] == kClean && !queued[i] &&
              (queue.empty() || key_of(memo.degree_[q], i) < queue.least_key())) {
            order.push_back(i);
            taken_degree.push_back(memo.degree_[q]);
            ++clean_taken;
            last_taken = std::max<std::int64_t>(last_taken, static_cast<std::int64_t>(q));
            state[i] = kAbsent;
            ++q;
            ++followed;
            const auto step = static_cast<std::uint32_t>(order.size() - 1);
            for (std::uint32_t j : in.peers[i]) {
              if (j >= n || state[j] == kAbsent) continue;
              const bool first = touch[j] == UINT32_MAX;
              if (first) touch[j] = step;
              if (queued[j]) {
                queue.lower(j);
              } else if (first) {
                late.push_back(key_of(memo.degree_[old_pos[j]], j));
                std::push_heap(late.begin(), late.end(), std::greater<>{});
              }
            }
            if (rejoined()) break;
            continue;
          }
        }
        for (;;) {
          bool from_late = false;
          const std::uint64_t bound = least_waiting(from_late);
          if (bound == UINT64_MAX || (!queue.empty() && queue.least_key() < bound)) break;
          const auto j = static_cast<std::uint32_t>(bound);
          if (from_late) {
            std::pop_heap(late.begin(), late.end(), std::greater<>{});
            late.pop_back();
          } else {
            ++w;
          }
          count_in(j, touch[j] == UINT32_MAX);
        }
        if (queue.empty()) break;
        const std::uint32_t i = queue.pop();
        order.push_back(i);
        taken_degree.push_back(degree[i]);
        if (state[i] == kDirty) {
          --dirty_left;
        } else {
          ++clean_taken;
          last_taken = std::max<std::int64_t>(last_taken, old_pos[i]);
        }
        state[i] = kAbsent;
        const auto step = static_cast<std::uint32_t>(order.size() - 1);
        for (std::uint32_t j : in.peers[i]) {
          if (j >= n || state[j] == kAbsent) continue;
          if (touch[j] == UINT32_MAX) touch[j] = step;
          if (queued[j]) queue.lower(j);
          else count_in(j, false);
        }
        if (rejoined()) break;
      }
    }
    if (history && order.size() < kept + count_left) {
      const auto from = static_cast<std::ptrdiff_t>(last_taken + 1);
      replayed = old_steps - static_cast<std::size_t>(from);
      if (order.size() + replayed != kept + count_left)
        ir::internal_error("a rejoined elimination order must hold every node once");
      // A replayed node first lost a neighbour where it did before, moved
      // with its step, unless it lost one in the stretch ordered again.
      const std::int64_t shift = static_cast<std::int64_t>(order.size()) - from;
      for (std::size_t k = static_cast<std::size_t>(from); k < old_steps; ++k) {
        const std::uint32_t i = memo.order_[k];
        const std::uint32_t t = memo.touch_[i];
        if (state[i] == kDirty || touch[i] != UINT32_MAX || t == UINT32_MAX) continue;
        if (t < static_cast<std::uint64_t>(from))
          ir::internal_error("a replayed node must first lose a neighbour where it did before");
        touch[i] = static_cast<std::uint32_t>(t + shift);
      }
      order.insert(order.end(), memo.order_.begin() + from, memo.order_.end());
      taken_degree.insert(taken_degree.end(), memo.degree_.begin() + from, memo.degree_.end());
    }
    // The changed nodes' first losses, read from their lists.
    std::vector<std::uint32_t> at(n, UINT32_MAX);
    for (std::size_t k = 0; k < order.size(); ++k) at[order[k]] = static_cast<std::uint32_t>(k);
    if (!dirty_nodes.empty()) {
      for (std::uint32_t i : dirty_nodes) {
        std::uint32_t t = UINT32_MAX;
        for (std::uint32_t p : in.peers[i])
          if (p < n && at[p] < at[i]) t = std::min(t, at[p]);
        touch[i] = t;
      }
    }
    memo.order_ = std::move(order);
    memo.degree_ = std::move(taken_degree);
    memo.kept_ = kept + replayed;
    memo.followed_ = followed;
    memo.full_ = std::move(full);
    memo.touch_ = std::move(touch);
    memo.pos_ = std::move(at);
    memo.node_.assign(in.node.begin(), in.node.begin() + static_cast<std::ptrdiff_t>(n));
    memo.stamp_.assign(in.stamp.begin(), in.stamp.begin() + static_cast<std::ptrdiff_t>(n));
  }
};

void smallest_last_order(const EliminationInput& in, EliminationMemo& memo) {
  EliminationRun::run(in, memo);
}

}  // namespace cc_core::vmir_regalloc
