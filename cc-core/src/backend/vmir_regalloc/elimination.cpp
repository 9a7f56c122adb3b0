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
// queued. With checks on, what a call keeps is compared with a plain
// smallest-last order made by the definition, which shares no code with it.
#include <algorithm>
#include <bit>
#include <functional>
#include <set>

#include "backend/mi_liveness/mi_liveness.hpp"
#include "backend/vmir_regalloc/interference.hpp"
#include "backend/vmir_regalloc/regalloc.hpp"
#include "cc-core/ir/ir.hpp"

namespace cc_core::vmir_regalloc {

// The queue is a field of the elimination run, which the memo's header
// names: it has the run's linkage.
namespace elimination {

// The nodes of one class still to be ordered, taken least (degree, index)
// first. A node of degree below kLowDegrees stands in the bit set of its
// degree, where the least index is the lowest bit; the others stand in a
// binary heap of their (degree, index) keys, each key held in its entry so
// that the heap's steps compare entries without reading the degrees.
// Degrees only drop, one at a time, so a node leaves the heap for the sets
// and never goes back, and a node in a set is taken before any in the heap.
class EliminationQueue {
 public:
  static constexpr std::uint32_t kLowDegrees = 64;

  // `degree` by node index up to m; the queue lowers it. The sets' words
  // are borrowed from `leaf` and `summary`, which come in with every word
  // clear (whatever their size) and go back so; `pos` needs no contents.
  EliminationQueue(std::uint32_t m, std::vector<std::uint32_t>& degree, std::vector<std::uint32_t>& pos,
                   std::vector<std::uint64_t>& leaf, std::vector<std::uint64_t>& summary)
      : degree_(degree),
        words_((std::size_t{m} >> 6) + 1),
        summary_words_((words_ >> 6) + 1),
        pos_home_(pos),
        leaf_home_(leaf),
        summary_home_(summary) {
    pos_.swap(pos);
    leaf_.swap(leaf);
    summary_.swap(summary);
    if (pos_.size() < std::size_t{m} + 1) pos_.resize(std::size_t{m} + 1, 0);
    leaf_.resize(words_ * kLowDegrees, 0);
    summary_.resize(summary_words_ * kLowDegrees, 0);
  }
  // The nodes still in the sets are cleared word by word, as the summary
  // words find them, and the words go back.
  ~EliminationQueue() {
    clear_sets();
    pos_.swap(pos_home_);
    leaf_.swap(leaf_home_);
    summary_.swap(summary_home_);
  }
  EliminationQueue(const EliminationQueue&) = delete;
  EliminationQueue& operator=(const EliminationQueue&) = delete;

  void add(std::uint32_t i) {
    if (degree_[i] < kLowDegrees) insert_low(degree_[i], i);
    else heap_.push_back(key(i));
  }
  // After the last add: a sorted list is a heap.
  void close() {
    std::sort(heap_.begin(), heap_.end());
    for (std::size_t p = 0; p < heap_.size(); ++p) pos_[node_of(heap_[p])] = static_cast<std::uint32_t>(p);
  }
  bool empty() const { return low_mask_ == 0 && heap_.empty(); }
  // A node put in after `close`.
  void insert(std::uint32_t i) {
    if (degree_[i] < kLowDegrees) {
      insert_low(degree_[i], i);
      return;
    }
    heap_.push_back(key(i));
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
    return heap_.front();
  }

  std::uint32_t pop() {
    if (low_mask_ != 0) {
      const auto d = static_cast<std::uint32_t>(std::countr_zero(low_mask_));
      const std::uint32_t i = least_low(d);
      remove_low(d, i);
      return i;
    }
    const std::uint32_t i = node_of(heap_.front());
    remove_heap(0);
    return i;
  }
  // One neighbour of i is gone. Most nodes lose theirs while in the sets:
  // that step is made in place where the order asks for it, the heap's is
  // a call.
  [[gnu::always_inline]] void lower(std::uint32_t i) {
    const std::uint32_t d = degree_[i]--;
    if (d < kLowDegrees) move_low(d, i);
    else lower_in_heap(d, i);
  }

 private:
  // Each degree's set is a stretch of leaf words of 64 nodes and a stretch
  // of summary words, a bit per nonzero leaf word; all sets share one
  // allocation.
  std::uint64_t key(std::uint32_t i) const { return (std::uint64_t{degree_[i]} << 32) | i; }
  static std::uint32_t node_of(std::uint64_t k) { return static_cast<std::uint32_t>(k); }

  // Clears the words of the nodes still in the sets.
  [[gnu::noinline]] void clear_sets() {
    for (std::uint64_t mask = low_mask_; mask != 0; mask &= mask - 1) {
      const auto d = static_cast<std::size_t>(std::countr_zero(mask));
      std::uint64_t* const summary = &summary_[d * summary_words_];
      std::uint64_t* const leaf = &leaf_[d * words_];
      for (std::size_t s = 0; s < summary_words_; ++s) {
        for (std::uint64_t bits = summary[s]; bits != 0; bits &= bits - 1)
          leaf[s * 64 + static_cast<std::size_t>(std::countr_zero(bits))] = 0;
        summary[s] = 0;
      }
    }
  }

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
  // Node i of former degree d sits in the heap: it moves up there, or
  // into the sets when its degree comes below kLowDegrees.
  [[gnu::noinline]] void lower_in_heap(std::uint32_t d, std::uint32_t i) {
    if (d == kLowDegrees) {
      remove_heap(pos_[i]);
      insert_low(d - 1, i);
    } else {
      const std::uint32_t p = pos_[i];
      heap_[p] -= std::uint64_t{1} << 32;
      sift_up(p);
    }
  }
  // Node i moves from the set of degree d to that of d - 1: one leaf
  // word and one summary word in each.
  [[gnu::always_inline]] void move_low(std::uint32_t d, std::uint32_t i) {
    const std::size_t w = i >> 6, s = w >> 6;
    const std::uint64_t bit = std::uint64_t{1} << (i & 63), word_bit = std::uint64_t{1} << (w & 63);
    std::uint64_t* const from = &leaf_[d * words_ + w];
    *from &= ~bit;
    if (*from == 0) summary_[d * summary_words_ + s] &= ~word_bit;
    *(from - words_) |= bit;
    summary_[(d - 1) * summary_words_ + s] |= word_bit;
    if (--count_[d] == 0) low_mask_ &= ~(std::uint64_t{1} << d);
    if (count_[d - 1]++ == 0) low_mask_ |= std::uint64_t{1} << (d - 1);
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

  void place(std::size_t p, std::uint64_t k) {
    heap_[p] = k;
    pos_[node_of(k)] = static_cast<std::uint32_t>(p);
  }
  void sift_up(std::size_t p) {
    const std::uint64_t k = heap_[p];
    while (p > 0) {
      const std::size_t parent = (p - 1) / 2;
      if (heap_[parent] <= k) break;
      place(p, heap_[parent]);
      p = parent;
    }
    place(p, k);
  }
  void sift_down(std::size_t p) {
    const std::uint64_t k = heap_[p];
    const std::size_t n = heap_.size();
    for (;;) {
      std::size_t c = 2 * p + 1;
      if (c >= n) break;
      if (c + 1 < n && heap_[c + 1] < heap_[c]) ++c;
      if (heap_[c] >= k) break;
      place(p, heap_[c]);
      p = c;
    }
    place(p, k);
  }
  // Takes out the node at position p: the last one fills the gap and moves
  // to where its key belongs.
  void remove_heap(std::size_t p) {
    const std::uint64_t last = heap_.back();
    heap_.pop_back();
    if (p >= heap_.size()) return;
    place(p, last);
    sift_up(p);
    sift_down(pos_[node_of(last)]);
  }

  std::vector<std::uint32_t>& degree_;
  std::vector<std::uint32_t> pos_;
  std::size_t words_, summary_words_;
  std::vector<std::uint64_t> leaf_, summary_;
  std::vector<std::uint32_t>& pos_home_;
  std::vector<std::uint64_t>& leaf_home_;
  std::vector<std::uint64_t>& summary_home_;
  std::uint32_t count_[kLowDegrees] = {};
  std::vector<std::uint64_t> heap_;
  std::uint64_t low_mask_ = 0;
};

}  // namespace elimination

using elimination::EliminationQueue;

namespace {

std::uint64_t key_of(std::uint32_t degree, std::uint32_t i) {
  return (std::uint64_t{degree} << 32) | i;
}

}  // namespace

// One call: its phases in the order `run` gives them, each reading what
// the phases before it left in the fields below.
struct EliminationRun {
  // How many list entries the steps taken over from the former order read
  // before the queued nodes are listed under their neighbours instead.
  static constexpr std::size_t kWalkedBeforeNear = 1024;

  // Node states by index: absent, present and unchanged, present and
  // changed.
  enum : char { kAbsent = 0, kClean = 1, kDirty = 2 };

  static void run(const EliminationInput& in, EliminationMemo& memo) {
    EliminationRun r(in, memo);
    r.read_changes();
    r.class_nodes();
    r.count_changed_nodes();
    r.keep_former_steps();
    r.wait_clean_nodes();
    if (r.count_left > 0 && !r.rejoined()) r.order_again();
    r.take_over_rest();
    r.store();
  }

  // Whether the memo keeps what the plain order of the same input keeps.
  static bool matches_plain_order(const EliminationInput& in, const EliminationMemo& memo);

 private:
  EliminationRun(const EliminationInput& input, EliminationMemo& m)
      : in(input),
        memo(m),
        n(std::size_t{input.m} + 1),
        history(!m.order_.empty()),
        old_n(history ? m.node_.size() : 0),
        old_steps(history ? m.order_.size() : 0) {}

  // The marks and the queue's words kept in the memo come in clear, as the
  // former call left them; with checks on that is tested, and a word found
  // set is counted as a failed check and cleared.
  static void check_work_arrays(EliminationMemo& memo) {
    const auto clear = [](const auto& words) {
      return std::all_of(words.begin(), words.end(), [](auto w) { return w == 0; });
    };
    if (clear(memo.changed_) && clear(memo.queued_) && clear(memo.queue_leaf_) && clear(memo.queue_summary_))
      return;
    mi_liveness::count_edit_check_failure();
    std::fill(memo.changed_.begin(), memo.changed_.end(), 0);
    std::fill(memo.queued_.begin(), memo.queued_.end(), 0);
    std::fill(memo.queue_leaf_.begin(), memo.queue_leaf_.end(), 0);
    std::fill(memo.queue_summary_.begin(), memo.queue_summary_.end(), 0);
  }

  // Whether every index not in `changes` has the membership and stamp the
  // memo's last call read.
  bool list_covers() const {
    auto c = changes.begin();
    for (std::size_t i = 0; i < std::max(n, old_n); ++i) {
      while (c != changes.end() && *c < i) ++c;
      if (c != changes.end() && *c == i) continue;
      const bool is = i < n && in.node[i] != 0, was = i < old_n && memo.node_[i] != 0;
      if (is != was || (i < n && i < old_n && in.stamp[i] != memo.stamp_[i])) return false;
    }
    return true;
  }

  // The changed indices as listed, once each in increasing order. With
  // checks on, an index left out of the list that did change is counted as
  // a failed check and every index is compared instead.
  void read_changes() {
    if (mi_liveness::edit_checks()) check_work_arrays(memo);
    listed = history && in.changed != nullptr;
    if (!listed) return;
    changes = *in.changed;
    std::sort(changes.begin(), changes.end());
    changes.erase(std::unique(changes.begin(), changes.end()), changes.end());
    if (mi_liveness::edit_checks() && !list_covers()) {
      mi_liveness::count_edit_check_failure();
      listed = false;
    }
  }

  // Every index's state is written: those the former call had by the walk
  // that compares them, the others as they are added. A new node or a node
  // gone changes its neighbours' present neighbourhoods, which is spread
  // afterwards. The changed nodes end in increasing order.
  void class_nodes() {
    state = std::move(memo.state_);
    state.resize(n, kAbsent);
    if (!history) {
      std::fill(state.begin(), state.end(), kAbsent);
      for (std::size_t i = 0; i < n; ++i)
        if (in.node[i]) {
          state[i] = kDirty;
          dirty_nodes.push_back(static_cast<std::uint32_t>(i));
        }
      return;
    }
    std::vector<std::uint32_t> grown, gone;
    if (listed) class_listed(grown, gone);
    else class_all(grown, gone);
    gone_count = gone.size();
    auto dirty_if_clean = [&](std::uint32_t j) {
      if (j < n && state[j] == kClean) {
        state[j] = kDirty;
        dirty_nodes.push_back(j);
      }
    };
    for (std::uint32_t i : grown)
      for (std::uint32_t j : in.peers[i]) dirty_if_clean(j);
    std::vector<std::uint32_t> former;
    for (std::uint32_t i : gone) {
      former.clear();
      if (in.former_peers) in.former_peers(i, former);
      for (std::uint32_t j : former) dirty_if_clean(j);
    }
    std::sort(dirty_nodes.begin(), dirty_nodes.end());
  }

  // An index not listed is as it was: a node is clean, and only the listed
  // ones are classed.
  void class_listed(std::vector<std::uint32_t>& grown, std::vector<std::uint32_t>& gone) {
    const char* const now = in.node.data();
    const char* const was_node = memo.node_.data();
    const std::uint64_t* const stamp = in.stamp.data();
    const std::uint64_t* const was_stamp = memo.stamp_.data();
    // Written as the flag itself (kClean is 1, kAbsent 0), which the
    // compiler turns into whole-word steps.
    static_assert(kClean == 1 && kAbsent == 0);
    char* const out = state.data();
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<char>(now[i] != 0);
    for (std::uint32_t i : changes) {
      const bool is = i < n && now[i] != 0, was = i < old_n && was_node[i] != 0;
      if (!is) {
        if (was) gone.push_back(i);
        continue;
      }
      if (was && stamp[i] == was_stamp[i] && stamp[i] != 0) continue;
      if (!was) grown.push_back(i);
      out[i] = kDirty;
      dirty_nodes.push_back(i);
    }
  }

  // Most indices keep their membership and their stamp: those are settled
  // by one comparison each.
  void class_all(std::vector<std::uint32_t>& grown, std::vector<std::uint32_t>& gone) {
    const std::size_t common = std::min(n, old_n);
    const char* const now = in.node.data();
    const char* const was_node = memo.node_.data();
    const std::uint64_t* const stamp = in.stamp.data();
    const std::uint64_t* const was_stamp = memo.stamp_.data();
    char* const out = state.data();
    for (std::size_t i = 0; i < common; ++i) {
      const bool is = now[i] != 0, was = was_node[i] != 0;
      if (!is) {
        out[i] = kAbsent;
        if (was) gone.push_back(static_cast<std::uint32_t>(i));
        continue;
      }
      if (was && stamp[i] == was_stamp[i] && stamp[i] != 0) {
        out[i] = kClean;
        continue;
      }
      if (!was) grown.push_back(static_cast<std::uint32_t>(i));
      out[i] = kDirty;
      dirty_nodes.push_back(static_cast<std::uint32_t>(i));
    }
    for (std::size_t i = common; i < n; ++i)
      if (now[i]) {
        grown.push_back(static_cast<std::uint32_t>(i));
        out[i] = kDirty;
        dirty_nodes.push_back(static_cast<std::uint32_t>(i));
      }
    for (std::size_t i = n; i < old_n; ++i)
      if (was_node[i]) gone.push_back(static_cast<std::uint32_t>(i));
  }

  // The changed nodes' degrees over the present nodes, and the least key
  // among them; it only drops as their neighbours go. A degree is read only
  // where this call wrote it: the changed nodes' and those queued. Every
  // node's degree among all the nodes, for the next order: a clean node's
  // is the one the memo holds, and only the changed nodes' are written.
  // And the steps of the former order that may stand: up to the first node
  // taken that is not clean. A changed node's degree drops at the steps its
  // clean neighbours are taken, so those steps are gathered from its list,
  // in the walk that counts its degree, instead of walking the lists of
  // every node taken: bucketed by the step, counted by step, and placed.
  void count_changed_nodes() {
    changed = std::move(memo.changed_);
    changed.resize(n, 0);
    for (std::uint32_t i : dirty_nodes) changed[i] = 1;
    degree = std::move(memo.count_);
    degree.resize(n, 0);
    full = std::move(memo.full_);
    full.resize(n, 0);
    if (history) {
      old_pos = std::move(memo.pos_);
      old_pos.resize(n, UINT32_MAX);
    }
    while (clean_run < old_steps && memo.order_[clean_run] < n && state[memo.order_[clean_run]] == kClean)
      ++clean_run;
    loss_start.assign(clean_run + 1, 0);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> losses;  // (step, node)
    for (std::uint32_t i : dirty_nodes) {
      std::uint32_t d = 0;
      for (std::uint32_t j : in.peers[i]) {
        if (j >= n || state[j] == kAbsent) continue;
        ++d;
        if (state[j] == kClean && old_pos[j] < clean_run) {
          losses.emplace_back(old_pos[j], i);
          ++loss_start[old_pos[j] + 1];
        }
      }
      degree[i] = d;
      full[i] = d;
      least_dirty = std::min(least_dirty, key_of(d, i));
    }
    if (!history) return;
    for (std::size_t k = 1; k <= clean_run; ++k) loss_start[k] += loss_start[k - 1];
    losers.resize(loss_start[clean_run]);
    std::vector<std::uint32_t> at(loss_start);
    for (const auto& [step, j] : losses) losers[at[step]++] = j;
  }

  // `touch`: for the next order, the step at which each node first lost a
  // neighbour. The steps kept stand as they were. A changed node's is the
  // first step one of its neighbours goes, noted as they go. A clean node
  // left that first lost one later had it at a step ordered again, so it
  // reads as none until it loses one here; its former step is kept aside by
  // its former position for the steps taken over at the end. The steps of
  // the former order kept are those before the first at which a changed
  // node's key falls below the key taken.
  void keep_former_steps() {
    touch = std::move(memo.touch_);
    touch.resize(n, UINT32_MAX);
    for (std::uint32_t i : dirty_nodes) touch[i] = UINT32_MAX;
    if (history) {
      std::size_t e = 0, step = 0;
      auto drop_before = [&](std::size_t k) {
        for (const std::size_t end = loss_start[std::min(k, clean_run)]; e < end; ++e) {
          const std::uint32_t j = losers[e];
          while (loss_start[step + 1] <= e) ++step;
          if (touch[j] == UINT32_MAX) touch[j] = static_cast<std::uint32_t>(step);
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
    order.assign(memo.order_.begin(), memo.order_.begin() + static_cast<std::ptrdiff_t>(kept));
    taken_degree.assign(memo.degree_.begin(), memo.degree_.begin() + static_cast<std::ptrdiff_t>(kept));
  }

  // The rest is ordered from the degrees of the nodes left, until the nodes
  // left are the rest of the former order and span the same graph there:
  // from then on it repeats itself. The sets are the same when the clean
  // nodes taken are those up to some step of the former order and every
  // changed or vanished node of the former order is before that step, but
  // for at most one changed node still left in both. A changed edge has
  // both its ends changed, so with one changed node left no changed edge
  // joins two nodes left.
  //
  // Each changed node goes into the queue with its degree. A clean node
  // left has, until one of its neighbours goes, the degree it had in the
  // former order at this step: its whole degree when no neighbour had gone
  // yet (the memo keeps the step each node first lost one), and otherwise
  // at least the degree it was taken with there. That key, exact or a
  // bound from below, is where it waits; it is counted and queued only when
  // a neighbour goes or its key comes below the least key queued, so most
  // nodes left are never counted before the order rejoins the former one.
  // They wait by degree; the nodes of one degree are put in index order
  // only when the order comes to them, since most are never asked for.
  void wait_clean_nodes() {
    counted_upto = clean_upto = kept;
    // The steps of the former order that are not clean: its nodes gone and
    // its nodes changed.
    changed_total = gone_count;
    for (std::uint32_t i : dirty_nodes) changed_total += old_pos.empty() || old_pos[i] == UINT32_MAX ? 0 : 1;
    former_touch.assign(old_steps - kept, UINT32_MAX);
    std::vector<std::uint64_t> waiting;
    for (std::size_t k = kept; k < old_steps; ++k) {
      const std::uint32_t i = memo.order_[k];
      if (i >= n || state[i] == kAbsent) continue;
      if (state[i] == kDirty) continue;
      ++count_left;
      const std::uint32_t t = touch[i];
      if (t >= kept) {
        former_touch[k - kept] = t;
        touch[i] = UINT32_MAX;
        waiting.push_back(key_of(full[i], i));
      } else {
        waiting.push_back(key_of(memo.degree_[k], i));
      }
    }
    count_left += dirty_nodes.size();
    std::uint32_t top = 0;
    for (std::uint64_t k : waiting) top = std::max(top, static_cast<std::uint32_t>(k >> 32));
    wait_start.assign(waiting.empty() ? 1 : std::size_t{top} + 2, 0);
    wait_node.resize(waiting.size());
    for (std::uint64_t k : waiting) ++wait_start[(k >> 32) + 1];
    for (std::size_t d = 1; d < wait_start.size(); ++d) wait_start[d] += wait_start[d - 1];
    std::vector<std::uint32_t> at(wait_start);
    for (std::uint64_t k : waiting) wait_node[at[k >> 32]++] = static_cast<std::uint32_t>(k);
    dirty_left = dirty_nodes.size();
    clean_taken = kept;
    last_taken = static_cast<std::int64_t>(kept) - 1;
  }

  // How many of the former order's first k steps are clean, counted as far
  // as asked (the steps asked for only move on); the steps kept are.
  std::size_t clean_before(std::size_t upto) {
    for (; counted_upto < upto; ++counted_upto) {
      const std::uint32_t i = memo.order_[counted_upto];
      clean_upto += i < n && in.node[i] && !changed[i] ? 1 : 0;
    }
    return clean_upto;
  }

  // Whether the nodes left are the rest of the former order over the same
  // graph.
  bool rejoined() {
    if (!history || dirty_left > 1) return false;
    const auto upto = static_cast<std::size_t>(last_taken + 1);
    const std::size_t clean = clean_before(upto);
    if (clean_taken != clean) return false;
    const std::size_t changed_after = changed_total - (upto - clean);
    if (changed_after != dirty_left) return false;
    if (dirty_left == 0) return true;
    for (std::uint32_t d : dirty_nodes)
      if (state[d] != kAbsent) return old_pos[d] != UINT32_MAX && old_pos[d] >= upto;
    return false;
  }

  struct Reordering;
  void order_again();

  // The order rejoined the former one: the rest of the former order is
  // taken over. Then each node's step: the steps kept stand, the rest of
  // the former order is placed again.
  void take_over_rest() {
    const auto from = static_cast<std::size_t>(last_taken + 1);
    if (history && order.size() < kept + count_left) {
      replayed = old_steps - from;
      if (order.size() + replayed != kept + count_left)
        ir::internal_error("a rejoined elimination order must hold every node once");
      // A replayed node first lost a neighbour where it did before, moved
      // with its step, unless it lost one in the stretch ordered again.
      const std::int64_t shift = static_cast<std::int64_t>(order.size()) - static_cast<std::int64_t>(from);
      for (std::size_t k = from; k < old_steps; ++k) {
        const std::uint32_t i = memo.order_[k];
        const std::uint32_t t = former_touch[k - kept];
        if (state[i] == kDirty || touch[i] != UINT32_MAX || t == UINT32_MAX) continue;
        if (t < from) ir::internal_error("a replayed node must first lose a neighbour where it did before");
        touch[i] = static_cast<std::uint32_t>(t + shift);
      }
      order.insert(order.end(), memo.order_.begin() + static_cast<std::ptrdiff_t>(from), memo.order_.end());
      taken_degree.insert(taken_degree.end(), memo.degree_.begin() + static_cast<std::ptrdiff_t>(from),
                          memo.degree_.end());
    }
    at = std::move(old_pos);
    at.resize(n, UINT32_MAX);
    for (std::size_t k = kept; k < old_steps; ++k)
      if (memo.order_[k] < n) at[memo.order_[k]] = UINT32_MAX;
    for (std::size_t k = kept; k < order.size(); ++k) at[order[k]] = static_cast<std::uint32_t>(k);
    // A changed node taken over at the end that lost no neighbour before
    // the stretch taken over may first lose one in it: read from its list.
    if (replayed > 0)
      for (std::uint32_t i : dirty_nodes) {
        if (touch[i] != UINT32_MAX || at[i] < order.size() - replayed) continue;
        for (std::uint32_t p : in.peers[i])
          if (p < n && at[p] < at[i]) touch[i] = std::min(touch[i], at[p]);
      }
  }

  // What the next call reads, and the work arrays back, their marks clear.
  void store() {
    memo.order_ = std::move(order);
    memo.degree_ = std::move(taken_degree);
    memo.kept_ = kept + replayed;
    memo.followed_ = followed;
    memo.near_steps_ = near_steps;
    memo.full_ = std::move(full);
    memo.touch_ = std::move(touch);
    memo.pos_ = std::move(at);
    for (std::uint32_t i : dirty_nodes) changed[i] = 0;
    memo.state_ = std::move(state);
    memo.changed_ = std::move(changed);
    memo.count_ = std::move(degree);
    if (listed) {
      // Only the listed indices and those added differ from what it holds.
      memo.node_.resize(n);
      memo.stamp_.resize(n);
      for (std::size_t i = old_n; i < n; ++i) {
        memo.node_[i] = in.node[i];
        memo.stamp_[i] = in.stamp[i];
      }
      for (std::uint32_t i : changes)
        if (i < n) {
          memo.node_[i] = in.node[i];
          memo.stamp_[i] = in.stamp[i];
        }
    } else {
      memo.node_.assign(in.node.begin(), in.node.begin() + static_cast<std::ptrdiff_t>(n));
      memo.stamp_.assign(in.stamp.begin(), in.stamp.begin() + static_cast<std::ptrdiff_t>(n));
    }
  }

  const EliminationInput& in;
  EliminationMemo& memo;
  const std::size_t n;
  const bool history;
  const std::size_t old_n, old_steps;
  // The changed indices as listed, and whether the list is used.
  std::vector<std::uint32_t> changes;
  bool listed = false;
  std::vector<char> state, changed;
  // The changed nodes, in increasing order once classed; how many nodes of
  // the former order are gone.
  std::vector<std::uint32_t> dirty_nodes;
  std::size_t gone_count = 0;
  std::vector<std::uint32_t> degree, full, touch, old_pos;
  // The clean steps the former order starts with, and the changed nodes
  // losing a neighbour at each of them (`losers` from `loss_start[k]`).
  std::size_t clean_run = 0;
  std::vector<std::uint32_t> loss_start, losers;
  std::uint64_t least_dirty = UINT64_MAX;
  std::size_t kept = 0;
  std::vector<std::uint32_t> order, taken_degree;
  std::size_t counted_upto = 0, clean_upto = 0, changed_total = 0;
  // By former step less `kept`: the step a clean node left first lost a
  // neighbour at there, when not before `kept`.
  std::vector<std::uint32_t> former_touch;
  std::size_t count_left = 0;
  // The waiting clean nodes by degree (`wait_node` from `wait_start[d]`).
  std::vector<std::uint32_t> wait_start, wait_node;
  std::size_t dirty_left = 0, clean_taken = 0;
  std::int64_t last_taken = -1;
  std::size_t replayed = 0, followed = 0, near_steps = 0;
  // Each node's step, for the next order.
  std::vector<std::uint32_t> at;
};

// The stretch ordered again: the queue of counted nodes, the waiting clean
// nodes, and the former order's steps followed while they stand.
struct EliminationRun::Reordering {
  explicit Reordering(EliminationRun& run)
      : r(run),
        memo(run.memo),
        in(run.in),
        n(run.n),
        queued(std::move(run.memo.queued_)),
        queue(run.in.m, run.degree, run.memo.queue_pos_, run.memo.queue_leaf_, run.memo.queue_summary_),
        near_head(std::move(run.memo.near_head_)),
        first_loss_at(std::move(run.memo.first_loss_at_)),
        first_loss_next(std::move(run.memo.first_loss_next_)),
        near(std::move(run.memo.near_)) {
    queued.resize(n, 0);
    for (std::uint32_t i : r.dirty_nodes) {
      queue.add(i);
      queued[i] = 1;
    }
    queue.close();
    near.clear();
    for (std::uint32_t i : r.dirty_nodes) queued_entries += in.peers[i].size();
    r.order.reserve(r.kept + r.count_left);
    r.taken_degree.reserve(r.kept + r.count_left);
  }
  // The marks are cleared and the work arrays go back to the memo.
  ~Reordering() {
    for (std::uint32_t i : r.dirty_nodes) queued[i] = 0;
    for (std::uint32_t j : counted) queued[j] = 0;
    memo.queued_ = std::move(queued);
    memo.near_head_ = std::move(near_head);
    memo.first_loss_at_ = std::move(first_loss_at);
    memo.first_loss_next_ = std::move(first_loss_next);
    memo.near_ = std::move(near);
  }
  Reordering(const Reordering&) = delete;
  Reordering& operator=(const Reordering&) = delete;

  void run() {
    for (;;) {
      if (follow_former_step()) {
        if (r.rejoined()) return;
        continue;
      }
      count_waiting_below_queue();
      if (queue.empty()) return;
      take_queued();
      if (r.rejoined()) return;
    }
  }

 private:
  void list_near(std::uint32_t j, std::uint32_t i) {
    near.emplace_back(i, near_head[j]);
    near_head[j] = static_cast<std::uint32_t>(near.size() - 1);
  }

  // Once the order has taken a few steps over from the former one, the
  // queued nodes are listed under their present neighbours, so that such a
  // step lowers the queued nodes next to it without reading its whole list:
  // `near_head[j]` starts the chain of j's queued neighbours in `near`
  // (UINT32_MAX: none). And the clean nodes left that first lost a
  // neighbour in the former order at a step from `kept` on are chained from
  // that step (by their former step less `kept`): a node not queued first
  // loses one where it did there.
  void make_near() {
    near_made = true;
    near_head.assign(n, UINT32_MAX);
    const char* const state = r.state.data();
    auto list_under_neighbours = [&](std::uint32_t i) {
      if (state[i] == kAbsent) return;
      for (std::uint32_t j : in.peers[i])
        if (j < n && state[j] != kAbsent) list_near(j, i);
    };
    for (std::uint32_t i : r.dirty_nodes) list_under_neighbours(i);
    for (std::uint32_t i : counted) list_under_neighbours(i);
    const std::size_t span = r.old_steps - r.kept;
    first_loss_at.assign(span, UINT32_MAX);
    first_loss_next.resize(span);
    for (std::size_t e = span; e-- > 0;) {
      const std::uint32_t t = r.former_touch[e];
      if (t == UINT32_MAX) continue;
      first_loss_next[e] = first_loss_at[t - r.kept];
      first_loss_at[t - r.kept] = static_cast<std::uint32_t>(e);
    }
  }

  // Node j is counted and queued. A node that lost no neighbour yet has
  // its whole degree; its list is read to list it under its neighbours once
  // they are listed.
  void count_in(std::uint32_t j, bool whole) {
    const char* const state = r.state.data();
    std::uint32_t d = whole ? r.full[j] : 0;
    queued_entries += in.peers[j].size();
    if (near_made) {
      for (std::uint32_t p : in.peers[j])
        if (p < n && state[p] != kAbsent) list_near(p, j);
    }
    if (!whole)
      for (std::uint32_t p : in.peers[j]) d += p < n && state[p] != kAbsent ? 1 : 0;
    r.degree[j] = d;
    queued[j] = 1;
    counted.push_back(j);
    queue.insert(j);
  }

  void wait_late(std::uint64_t key) {
    late.push_back(key);
    std::push_heap(late.begin(), late.end(), std::greater<>{});
  }

  // The least key among the waiting nodes not yet queued, and whether it
  // is one of `late`'s.
  std::uint64_t least_waiting(bool& from_late) {
    const char* const state = r.state.data();
    std::uint64_t best = UINT64_MAX;
    for (;;) {
      while (wd + 1 < r.wait_start.size() && wp == r.wait_start[wd + 1]) {
        ++wd;
        wd_sorted = false;
      }
      if (wd + 1 >= r.wait_start.size()) break;
      if (!wd_sorted) {
        std::sort(r.wait_node.begin() + static_cast<std::ptrdiff_t>(wp),
                  r.wait_node.begin() + static_cast<std::ptrdiff_t>(r.wait_start[wd + 1]));
        wd_sorted = true;
      }
      const std::uint32_t j = r.wait_node[wp];
      if (state[j] != kAbsent && !queued[j]) {
        best = key_of(static_cast<std::uint32_t>(wd), j);
        break;
      }
      ++wp;
    }
    while (!late.empty()) {
      const auto j = static_cast<std::uint32_t>(late.front());
      if (state[j] != kAbsent && !queued[j]) break;
      std::pop_heap(late.begin(), late.end(), std::greater<>{});
      late.pop_back();
    }
    from_late = !late.empty() && late.front() < best;
    return from_late ? late.front() : best;
  }

  // While the former order's next node q is clean and waits, its key is
  // the one it was taken with there, and no waiting node's is smaller (each
  // has the key it had at that step): it goes next unless a queued node's
  // key is smaller. Its waiting neighbours lose it as they did there, so
  // they keep waiting. False when it does not go.
  bool follow_former_step() {
    char* const state = r.state.data();
    const std::vector<std::uint32_t>& former = memo.order_;
    while (q < r.old_steps && (former[q] >= n || state[former[q]] == kAbsent)) ++q;
    if (q >= r.old_steps) return false;
    const std::uint32_t i = former[q];
    if (state[i] != kClean || queued[i] ||
        !(queue.empty() || key_of(memo.degree_[q], i) < queue.least_key()))
      return false;
    r.order.push_back(i);
    r.taken_degree.push_back(memo.degree_[q]);
    ++r.clean_taken;
    r.last_taken = std::max<std::int64_t>(r.last_taken, static_cast<std::int64_t>(q));
    state[i] = kAbsent;
    ++q;
    ++r.followed;
    const auto step = static_cast<std::uint32_t>(r.order.size() - 1);
    std::uint32_t* const touch = r.touch.data();
    if (!near_made) {
      const std::span<const std::uint32_t> peers = in.peers[i];
      walked += peers.size();
      for (std::uint32_t j : peers) {
        if (j >= n || state[j] == kAbsent) continue;
        const bool first = touch[j] == UINT32_MAX;
        if (first) touch[j] = step;
        if (queued[j]) queue.lower(j);
        else if (first) wait_late(key_of(memo.degree_[r.old_pos[j]], j));
      }
      // Listing costs some steps for each entry of the queued nodes'
      // lists; it is done once the steps left to take over would read
      // several times as many.
      ++walks;
      if (walked > kWalkedBeforeNear && (r.old_steps - q) * (walked / walks) > 4 * queued_entries) make_near();
      return true;
    }
    // Its queued neighbours lose it. A neighbour not queued that loses its
    // first neighbour here lost its first at this step in the former order
    // too: every node before this step there is taken, and a node taken
    // from the queue reads its whole list.
    for (std::uint32_t e = near_head[i]; e != UINT32_MAX; e = near[e].second) {
      const std::uint32_t j = near[e].first;
      if (state[j] == kAbsent) continue;
      if (touch[j] == UINT32_MAX) touch[j] = step;
      queue.lower(j);
    }
    ++r.near_steps;
    for (std::uint32_t e = first_loss_at[q - 1 - r.kept]; e != UINT32_MAX; e = first_loss_next[e]) {
      const std::uint32_t j = former[r.kept + e];
      if (state[j] == kAbsent || queued[j] || touch[j] != UINT32_MAX) continue;
      touch[j] = step;
      wait_late(key_of(memo.degree_[r.kept + e], j));
    }
    return true;
  }

  // The waiting nodes whose keys come below the least key queued are
  // counted and queued.
  void count_waiting_below_queue() {
    for (;;) {
      bool from_late = false;
      const std::uint64_t bound = least_waiting(from_late);
      if (bound == UINT64_MAX || (!queue.empty() && queue.least_key() < bound)) return;
      const auto j = static_cast<std::uint32_t>(bound);
      if (from_late) {
        std::pop_heap(late.begin(), late.end(), std::greater<>{});
        late.pop_back();
      } else {
        ++wp;
      }
      count_in(j, r.touch[j] == UINT32_MAX);
    }
  }

  // The queue's least node goes next; its neighbours lose it, and those
  // not queued are counted.
  void take_queued() {
    const std::uint32_t i = queue.pop();
    r.order.push_back(i);
    r.taken_degree.push_back(r.degree[i]);
    if (r.state[i] == kDirty) {
      --r.dirty_left;
    } else {
      ++r.clean_taken;
      r.last_taken = std::max<std::int64_t>(r.last_taken, r.old_pos[i]);
    }
    r.state[i] = kAbsent;
    const auto step = static_cast<std::uint32_t>(r.order.size() - 1);
    for (std::uint32_t j : in.peers[i]) {
      if (j >= n || r.state[j] == kAbsent) continue;
      if (r.touch[j] == UINT32_MAX) r.touch[j] = step;
      if (queued[j]) queue.lower(j);
      else count_in(j, false);
    }
  }

  EliminationRun& r;
  EliminationMemo& memo;
  const EliminationInput& in;
  const std::size_t n;
  std::vector<char> queued;
  EliminationQueue queue;
  // The clean nodes queued, whose marks are cleared at the end.
  std::vector<std::uint32_t> counted;
  bool near_made = false;
  std::size_t walked = 0, walks = 0, queued_entries = 0;
  std::vector<std::uint32_t> near_head, first_loss_at, first_loss_next;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> near;  // (queued node, next)
  // A clean node whose bound above was its whole degree and that loses a
  // neighbour to a step taken over from the former order waits here with
  // the degree it was taken with there instead.
  std::vector<std::uint64_t> late;
  // The degree the waiting nodes are read at, and the next one there.
  std::size_t wd = 0, wp = 0;
  bool wd_sorted = false;
  // The former order's next step: every node before it is taken.
  std::size_t q = 0;

  friend struct EliminationRun;
};

void EliminationRun::order_again() {
  Reordering reordering(*this);
  reordering.q = kept;
  reordering.run();
}

namespace {

// The order by its definition, made from nothing: the present node of
// least (degree, index) goes next and its present neighbours lose it; for
// each node its degree among all the nodes, the step it first lost a
// neighbour at and its own step.
struct PlainOrder {
  std::vector<std::uint32_t> order, degree, full, touch, pos;
};

PlainOrder plain_order(const EliminationInput& in) {
  const std::size_t n = std::size_t{in.m} + 1;
  PlainOrder p;
  std::vector<char> present(n, 0);
  for (std::size_t i = 0; i < n; ++i) present[i] = in.node[i] != 0 ? 1 : 0;
  p.full.assign(n, 0);
  for (std::size_t i = 0; i < n; ++i)
    if (present[i])
      for (std::uint32_t j : in.peers[i]) p.full[i] += j < n && present[j] ? 1 : 0;
  std::vector<std::uint32_t> degree = p.full;
  std::set<std::uint64_t> queue;
  for (std::size_t i = 0; i < n; ++i)
    if (present[i]) queue.insert(key_of(degree[i], static_cast<std::uint32_t>(i)));
  p.touch.assign(n, UINT32_MAX);
  p.pos.assign(n, UINT32_MAX);
  while (!queue.empty()) {
    const auto i = static_cast<std::uint32_t>(*queue.begin());
    queue.erase(queue.begin());
    const auto step = static_cast<std::uint32_t>(p.order.size());
    p.order.push_back(i);
    p.degree.push_back(degree[i]);
    p.pos[i] = step;
    present[i] = 0;
    for (std::uint32_t j : in.peers[i]) {
      if (j >= n || !present[j]) continue;
      if (p.touch[j] == UINT32_MAX) p.touch[j] = step;
      queue.erase(key_of(degree[j], j));
      queue.insert(key_of(--degree[j], j));
    }
  }
  return p;
}

}  // namespace

bool EliminationRun::matches_plain_order(const EliminationInput& in, const EliminationMemo& memo) {
  const std::size_t n = std::size_t{in.m} + 1;
  const PlainOrder p = plain_order(in);
  if (memo.order_ != p.order || memo.degree_ != p.degree || memo.node_.size() != n || memo.stamp_.size() != n ||
      !std::equal(memo.node_.begin(), memo.node_.end(), in.node.begin()) ||
      !std::equal(memo.stamp_.begin(), memo.stamp_.end(), in.stamp.begin()))
    return false;
  auto at = [](const std::vector<std::uint32_t>& v, std::size_t i) { return i < v.size() ? v[i] : UINT32_MAX; };
  for (std::size_t i = 0; i < n; ++i) {
    if (!in.node[i]) {
      if (at(memo.pos_, i) != UINT32_MAX) return false;
      continue;
    }
    if (at(memo.full_, i) != p.full[i] || at(memo.touch_, i) != p.touch[i] || at(memo.pos_, i) != p.pos[i])
      return false;
  }
  return true;
}

bool EliminationMemo::keeps_same_as(const EliminationMemo& fresh) const {
  if (order_ != fresh.order_ || degree_ != fresh.degree_ || node_ != fresh.node_ || stamp_ != fresh.stamp_)
    return false;
  auto at = [](const std::vector<std::uint32_t>& v, std::size_t i) { return i < v.size() ? v[i] : UINT32_MAX; };
  for (std::size_t i = 0; i < node_.size(); ++i) {
    if (!node_[i]) {
      if (at(pos_, i) != UINT32_MAX) return false;
      continue;
    }
    if (at(full_, i) != at(fresh.full_, i) || at(touch_, i) != at(fresh.touch_, i) ||
        at(pos_, i) != at(fresh.pos_, i))
      return false;
  }
  return true;
}

void smallest_last_order(const EliminationInput& in, EliminationMemo& memo) {
  EliminationRun::run(in, memo);
  // With checks on, what the memo keeps is compared with the plain order
  // made from nothing: a difference (a change the input did not tell) is
  // counted as a failed check, and the order is made again from nothing.
  if (!mi_liveness::edit_checks() || EliminationRun::matches_plain_order(in, memo)) return;
  mi_liveness::count_edit_check_failure();
  EliminationMemo fresh;
  EliminationRun::run(in, fresh);
  memo = std::move(fresh);
}

}  // namespace cc_core::vmir_regalloc
