// Conservative coalescing and the register order of store and load runs.
//
// Two registers joined by a copy are merged when the merged register is sure
// to stay colourable: fewer neighbours and blocked registers together than
// the class has registers, or every neighbour of one side harmless to the
// other. Nothing is written back to the function; the alias map names each
// merged register's representative, and the graph is changed in place.
//
// After colouring, runs of adjacent stores to (or long loads from)
// consecutive slots through one base get their registers permuted into the
// order a multi-register move uses, so a later pass can join them.
#include <algorithm>
#include <atomic>
#include <bit>

#include "backend/mi_liveness/mi_liveness.hpp"
#include "backend/vmir_regalloc/dense_sets.hpp"
#include "backend/vmir_regalloc/operands.hpp"
#include "backend/vmir_regalloc/regalloc.hpp"

namespace cc_core::vmir_regalloc {

namespace {

RegSet mask_of(const VRegMap<RegSet>& masks, const VReg& r) {
  auto it = masks.find(r);
  return it == masks.end() ? 0 : it->second;
}

// The registers of a class order as one mask: the order names each register
// once, so the blocked count of a mask is the population of its overlap.
RegSet order_mask(std::span<const PhysReg> order) {
  RegSet m = 0;
  for (const PhysReg& p : order) m |= phys_bit(p);
  return m;
}

std::size_t blocked_count(RegSet order, RegSet x) {
  // Counted by halves, quarters and bytes: the target need not have a
  // population count instruction, and the library's costs a call.
  RegSet v = x & order;
  v = v - ((v >> 1) & 0x55555555u);
  v = (v & 0x33333333u) + ((v >> 2) & 0x33333333u);
  v = (v + (v >> 4)) & 0x0f0f0f0fu;
  return static_cast<std::size_t>((v * 0x01010101u) >> 24);
}

// The members of a row word, counted the same way in place: the library's
// count is a call where the build has no population count instruction.
std::size_t bits_in(std::uint64_t v) {
  v = v - ((v >> 1) & 0x5555555555555555ull);
  v = (v & 0x3333333333333333ull) + ((v >> 2) & 0x3333333333333333ull);
  v = (v + (v >> 4)) & 0x0f0f0f0f0f0f0f0full;
  return static_cast<std::size_t>((v * 0x0101010101010101ull) >> 56);
}

void merge_into(const VReg& m, const VReg& t, RegSet x, VRegMap<VRegSet>& adjacency,
                VRegMap<RegSet>& forbidden, FixedMap& fixed, AliasMap& alias, CoalesceUndo* undo) {
  using Op = CoalesceUndo::Op;
  VRegSet n;
  bool removed = false;
  if (auto it = adjacency.find(m); it != adjacency.end()) {
    n = std::move(it->second);
    adjacency.erase(it);
    removed = true;
    // The set itself goes to the log once the neighbours are done with.
    if (undo)
      undo->steps.push_back({Op::EntryRemoved, m, {}, 0, false, static_cast<std::uint32_t>(undo->sets.size())});
  }
  // t's entry is found (or made) once: no other entry is added while the
  // neighbours move, so it stays where it is.
  VRegSet* into = nullptr;
  for (const VReg& w : n) {
    if (auto it = adjacency.find(w); it != adjacency.end()) {
      if (it->second.erase(m) && undo) undo->steps.push_back({Op::MemberRemoved, w, m});
      if (!(w == t) && it->second.insert(t).second && undo) undo->steps.push_back({Op::MemberAdded, w, t});
    }
    if (!(w == t)) {
      if (!into) {
        auto [tt, created] = adjacency.try_emplace(t);
        if (created && undo) undo->steps.push_back({Op::EntryAdded, t, {}});
        into = &tt->second;
      }
      if (into->insert(w).second && undo) undo->steps.push_back({Op::MemberAdded, t, w});
    }
  }
  if (undo) {
    auto ft = forbidden.find(t);
    undo->steps.push_back({Op::MaskSet, t, {}, ft == forbidden.end() ? 0 : ft->second, ft != forbidden.end()});
    auto fm = forbidden.find(m);
    undo->steps.push_back({Op::MaskSet, m, {}, fm == forbidden.end() ? 0 : fm->second, fm != forbidden.end()});
  }
  forbidden[t] = mask_of(forbidden, t) | x;
  forbidden.erase(m);
  if (auto it = fixed.find(m); it != fixed.end()) {
    PhysReg p = it->second;
    fixed.erase(it);
    fixed[t] = p;
  }
  alias[m] = t;
  if (undo && removed) undo->sets.push_back(std::move(n));
}

}  // namespace

bool can_merge_into(const VRegMap<VRegSet>& adjacency, const VRegMap<RegSet>& forbidden,
                    RegSet reserved, std::span<const PhysReg> order, std::uint8_t cls,
                    const VReg& m, const VReg& t) {
  auto mi = adjacency.find(m);
  if (mi == adjacency.end()) return true;
  auto ti = adjacency.find(t);
  const std::size_t k = order.size();
  const RegSet within = order_mask(order);
  for (const VReg& n : mi->second) {
    if (n.cls != cls || n == t) continue;
    if (ti != adjacency.end() && ti->second.contains(n)) continue;
    std::size_t room = blocked_count(within, reserved | mask_of(forbidden, n));
    if (room >= k) return false;
    room = k - room;
    // Every neighbour of a register is of its class (interference joins
    // registers of one bank, merging registers of one class), so the size
    // of the set is its count of the class.
    if (auto ni = adjacency.find(n); ni != adjacency.end() && ni->second.size() >= room) return false;
  }
  return true;
}

std::vector<MovePair> coalesce(const VmFunction& fn, VRegMap<VRegSet>& adjacency,
                               VRegMap<RegSet>& forbidden, FixedMap& fixed, RegSet reserved,
                               bool a5, AliasMap& alias) {
  const VRegSet full = full_width_vregs(fn);
  std::vector<MovePair> pairs;
  for (const VmBlock& b : fn.blocks)
    for (const VmInstr& in : b.instrs)
      if (auto p = move_pair(in, full)) pairs.push_back(*p);
  coalesce_pairs(pairs, adjacency, forbidden, fixed, reserved, a5, alias, nullptr);
  return pairs;
}

void CoalesceUndo::restore(VRegMap<VRegSet>& adjacency, VRegMap<RegSet>& forbidden) {
  for (auto it = steps.rbegin(); it != steps.rend(); ++it) {
    switch (it->op) {
      case Op::EntryRemoved: adjacency.emplace(it->owner, std::move(sets.at(it->set))); break;
      case Op::EntryAdded: adjacency.erase(it->owner); break;
      case Op::MemberRemoved: adjacency.at(it->owner).insert(it->member); break;
      case Op::MemberAdded: adjacency.at(it->owner).erase(it->member); break;
      case Op::MaskSet:
        if (it->had_mask) forbidden[it->owner] = it->mask;
        else forbidden.erase(it->owner);
        break;
    }
  }
  steps.clear();
  sets.clear();
}

std::optional<MovePair> move_pair(const VmInstr& in, const VRegSet& full_width_keys) {
  if (!is_register_copy(in, full_width_keys)) return std::nullopt;
  VReg s = *plain_reg(in.src), d = *plain_reg(in.dst);
  if (!is_virtual(s) || !is_virtual(d) || s.cls != d.cls || s.index == d.index) return std::nullopt;
  return MovePair{s, d};
}

void coalesce_pairs(const std::vector<MovePair>& pairs, VRegMap<VRegSet>& adjacency, VRegMap<RegSet>& forbidden,
                    FixedMap& fixed, RegSet reserved, bool a5, AliasMap& alias, CoalesceUndo* undo) {
  // A pair whose two sides are one register, interfere or are fixed to
  // different registers stays so through every later merge (a merged
  // register's representative takes over its neighbours, its fixed register
  // and its mask), so later passes skip it; the others are tried again.
  std::vector<std::uint32_t> open(pairs.size()), still_open;
  for (std::size_t i = 0; i < pairs.size(); ++i) open[i] = static_cast<std::uint32_t>(i);
  for (bool merged = true; merged;) {
    merged = false;
    still_open.clear();
    for (std::uint32_t pi : open) {
      const MovePair& p = pairs[pi];
      VReg a = representative(alias, p.src), b = representative(alias, p.dst);
      if (a.index == b.index) continue;
      auto ai = adjacency.find(a);
      if (ai != adjacency.end() && ai->second.contains(b)) continue;
      auto fa = fixed.find(a), fb = fixed.find(b);
      if (fa != fixed.end() && fb != fixed.end() && !phys_eq(fa->second, fb->second)) continue;
      still_open.push_back(pi);
      std::span<const PhysReg> order = class_order(a.cls, a5);
      const std::size_t k = order.size();
      std::size_t c = ai == adjacency.end() ? 0 : ai->second.size();
      if (c < k) {
        if (auto bi = adjacency.find(b); bi != adjacency.end()) {
          for (const VReg& w : bi->second) {
            if (c >= k) break;
            if (ai == adjacency.end() || !ai->second.contains(w)) ++c;
          }
        }
      }
      const RegSet x = reserved | mask_of(forbidden, a) | mask_of(forbidden, b);
      const std::size_t blocked = blocked_count(order_mask(order), x);
      VReg m, t;
      if (blocked + c < k || can_merge_into(adjacency, forbidden, reserved, order, a.cls, a, b)) {
        m = a;
        t = b;
      } else if (can_merge_into(adjacency, forbidden, reserved, order, a.cls, b, a)) {
        m = b;
        t = a;
      } else {
        continue;
      }
      auto fm = fixed.find(m);
      auto ft = fixed.find(t);
      if (fm != fixed.end() ? (x & phys_bit(fm->second)) != 0
                            : ft != fixed.end() && (x & phys_bit(ft->second)) != 0)
        continue;
      merge_into(m, t, x, adjacency, forbidden, fixed, alias, undo);
      merged = true;
    }
    std::swap(open, still_open);
  }
}

// --- coalescing kept across colourings --------------------------------------

namespace {

constexpr std::uint32_t kNoSlot = UINT32_MAX;
// A class's rows hold a bit for every pair of its nodes: beyond this many
// nodes they would cost more memory than merging in place costs time.
constexpr std::size_t kRowLimit = 4096;
// Each row has a word of its own naming the row's words that may have bits
// (a bit may stand for a word that has none): the loops over a row visit
// those only, as a row has few neighbours for the width of the rows.
static_assert(kRowLimit <= 64 * 64, "a row's words are named by one word");

// Copies the words `words` of one row over another: when those hold every
// word with bits of either row, the rows are then the same.
void copy_words(const std::uint64_t* from, std::uint64_t* to, std::uint64_t words) {
  for (; words != 0; words &= words - 1) {
    const auto j = static_cast<std::size_t>(std::countr_zero(words));
    to[j] = from[j];
  }
}
void clear_words(std::uint64_t* row, std::uint64_t words) {
  for (; words != 0; words &= words - 1) row[std::countr_zero(words)] = 0;
}

bool has_bit(const std::uint64_t* row, std::uint32_t s) {
  return (row[s >> 6] >> (s & 63)) & 1;
}
void set_bit(std::uint64_t* row, std::uint32_t s) {
  row[s >> 6] |= std::uint64_t{1} << (s & 63);
}
void clear_bit(std::uint64_t* row, std::uint32_t s) {
  row[s >> 6] &= ~(std::uint64_t{1} << (s & 63));
}

std::uint32_t find_rep(std::vector<std::uint32_t>& rep, std::uint32_t x) {
  while (rep[x] != x) {
    rep[x] = rep[rep[x]];
    x = rep[x];
  }
  return x;
}

}  // namespace

namespace {

// The merges `coalesce_pairs` makes on a copy of the graph (the masks
// without A5 when it is allowed): the merged graph, the masks, the fixed
// registers and the alias map (made by `fresh_merge` below).
struct FreshMerge {
  VRegMap<VRegSet> adjacency;
  VRegMap<RegSet> forbidden;
  FixedMap fixed;
  AliasMap alias;
};
}  // namespace

struct KeptCoalescing::State {
  // One class's nodes by slot: a register gets a slot the first time the
  // graph has it, and keeps it (a row's bit s stands for the slot s).
  struct Rows {
    std::vector<std::uint32_t> slot_of;   // by register index
    std::vector<std::uint32_t> index_of;  // by slot
    std::size_t words = 0;                // row width; the rows hold 64 * words slots
    std::size_t used = 0;                 // the words a merge's rows can have bits in
    // The graph as it stood at the last `follow`, and each row's words with
    // bits.
    std::vector<std::uint64_t> rows;
    std::vector<std::uint64_t> summary;
    std::vector<std::uint32_t> degree;
    std::vector<RegSet> mask;
    std::vector<std::uint64_t> stamp;  // the neighbour array's stamp the row was read at
    std::vector<char> present, seen, masked;
    // In `follow`: the slots whose rows are made again (or emptied), as
    // bits, and those made again as a list.
    std::vector<std::uint64_t> fresh;
    std::vector<std::uint32_t> fresh_slots;
    // Since the last merge, as bits (`words` wide): the node's set or mask
    // changed, or it came or went.
    std::vector<std::uint64_t> changed;
    // The representatives of the last merge (none for a slot without a node).
    std::vector<std::uint32_t> rep;
    // The passes' copy of the graph, merged as they go. Between merges it
    // holds the graph as `follow` left it, the slots it changed since apart:
    // a merge brings those in and puts back every slot it wrote, so that it
    // costs the slots it reads and writes, never the count of slots.
    std::vector<std::uint64_t> work;
    std::vector<std::uint64_t> work_summary;
    std::vector<std::uint32_t> work_degree;
    std::vector<RegSet> work_mask;
    std::vector<std::uint32_t> work_rep;
    std::vector<std::optional<PhysReg>> work_fixed;
    std::vector<std::uint32_t> fixed_slots;  // the slots given a fixed register in the copy
    // As bits: the slots whose rows a merge wrote (`touched`), the
    // representatives whose weight alone it changed (`reweighed`), the slots
    // merged away in this merge and in the last (`away`, `away_before`),
    // and the representatives whose merged sets are made again (`affected`).
    std::vector<std::uint64_t> touched, reweighed, away, away_before, affected;
    // The merged rows of the last merge, `merged_words` wide: the merged
    // graph as bits. A row differs from the rows only where the last merge
    // wrote it (`written`, as bits), so only those and the rows changed
    // since are brought up to date.
    std::vector<std::uint64_t> merged;
    std::vector<std::uint64_t> merged_summary;
    std::size_t merged_words = 0;
    std::vector<std::uint64_t> written;
    // By slot, the serial of the last merge whose merged row differed from
    // the one before's, and the serial of the merge that laid the merged
    // rows out again.
    std::vector<std::uint64_t> differs_at;
    std::uint64_t laid_at = 0;
    // The class's K and order mask for this merge, each node's count of
    // blocked registers, and the nodes that make the neighbour test fail:
    // blocked registers and neighbours together K or more.
    std::size_t k = 0;
    RegSet within = 0, reserved = 0;
    std::uint32_t reserved_blocked = 0;  // the blocked count of a node without a mask
    std::uint32_t blocked_by(RegSet mask) const {
      return mask == 0 ? reserved_blocked : static_cast<std::uint32_t>(blocked_count(within, reserved | mask));
    }
    std::vector<std::uint32_t> work_blocked;
    // The degree at which a node stops being heavy, K - 1 less its blocked
    // count (wrapped past any degree when that count is K or more).
    std::vector<std::uint32_t> work_light;
    std::uint32_t light_at(std::uint32_t blocked) const { return static_cast<std::uint32_t>(k - 1) - blocked; }
    std::vector<std::uint64_t> heavy;
    // The same before any merge, kept across merges (see `merge`).
    std::vector<std::uint32_t> base_blocked;
    std::vector<std::uint64_t> base_heavy;
    bool base_valid = false;

    std::size_t slots() const { return index_of.size(); }
    std::uint64_t* row(std::uint32_t s) { return rows.data() + std::size_t{s} * words; }
    std::uint64_t* work_row(std::uint32_t s) { return work.data() + std::size_t{s} * words; }
    std::uint32_t slot(std::uint32_t index) const { return index < slot_of.size() ? slot_of[index] : kNoSlot; }
    VReg reg(std::uint32_t s, std::uint8_t cls) const { return VReg{index_of[s], cls}; }

    std::uint32_t make_slot(std::uint32_t index) {
      if (index >= slot_of.size()) slot_of.resize(std::size_t{index} + 1 + index / 2, kNoSlot);
      if (slot_of[index] != kNoSlot) return slot_of[index];
      const auto s = static_cast<std::uint32_t>(index_of.size());
      slot_of[index] = s;
      index_of.push_back(index);
      if (s >= 64 * words) widen(std::max<std::size_t>(1, 2 * words));
      degree.push_back(0);
      summary.push_back(0);
      mask.push_back(0);
      stamp.push_back(0);
      present.push_back(0);
      seen.push_back(0);
      masked.push_back(0);
      rep.push_back(kNoSlot);
      return s;
    }
    // Rows `to` words wide, each row kept.
    void widen(std::size_t to) {
      std::vector<std::uint64_t> out(64 * to * to, 0);
      for (std::size_t s = 0; s < 64 * words; ++s)
        std::copy_n(rows.begin() + static_cast<std::ptrdiff_t>(s * words), words,
                    out.begin() + static_cast<std::ptrdiff_t>(s * to));
      rows = std::move(out);
      words = to;
      changed.resize(to, 0);
    }

    void weigh(std::uint32_t s) {
      if (work_blocked[s] + work_degree[s] >= k) set_bit(heavy.data(), s);
      else clear_bit(heavy.data(), s);
    }
    // Whether a's and b's neighbours together are fewer than `limit`
    // (a's alone are): b's others are counted no further than the limit.
    bool union_below(std::uint32_t a, std::uint32_t b, std::size_t limit) {
      const std::uint64_t* ra = work_row(a);
      const std::uint64_t* rb = work_row(b);
      std::size_t n = work_degree[a];
      for (std::uint64_t w = work_summary[b]; w != 0; w &= w - 1) {
        const auto j = static_cast<std::size_t>(std::countr_zero(w));
        for (std::uint64_t x = rb[j] & ~ra[j]; x != 0; x &= x - 1)
          if (++n >= limit) return false;
      }
      return true;
    }
    // The neighbour test of `can_merge_into` on the copy: no neighbour of
    // m outside t's neighbours is heavy. It is asked only of two nodes
    // that do not interfere, so t is no neighbour of m. `blocker` is the
    // neighbour that failed the test last for this copy and side (or any
    // slot): while it is still heavy, m's and not t's, the test fails
    // without reading the rows; a failure found in the rows is named there.
    [[gnu::always_inline]] bool can_merge(std::uint32_t m, std::uint32_t t, std::uint32_t& blocker) {
      const std::uint64_t* rm = work_row(m);
      const std::uint64_t* rt = work_row(t);
      const std::uint64_t* h = heavy.data();
      if (const std::uint32_t y = blocker; y < slots() && has_bit(h, y) && has_bit(rm, y) && !has_bit(rt, y))
        return false;
      for (std::uint64_t w = work_summary[m]; w != 0; w &= w - 1) {
        const auto j = static_cast<std::size_t>(std::countr_zero(w));
        if (const std::uint64_t x = rm[j] & ~rt[j] & h[j]; x != 0) {
          blocker = static_cast<std::uint32_t>(j * 64 + static_cast<std::size_t>(std::countr_zero(x)));
          return false;
        }
      }
      return true;
    }
    // Merges m into t on the copy, as `merge_into` does on the graph.
    void merge(std::uint32_t m, std::uint32_t t, RegSet x) {
      // The rows are symmetric: a neighbour of m that t has loses one
      // neighbour, the others trade m for t and join t's row. The arrays
      // are read through locals, as the stores through them could
      // otherwise alias every member.
      std::uint64_t* const base = work.data();
      const std::size_t stride = words;
      std::uint64_t* rm = base + std::size_t{m} * stride;
      std::uint64_t* rt = base + std::size_t{t} * stride;
      std::uint32_t* const degree_of = work_degree.data();
      const std::uint32_t* const light_of = work_light.data();
      std::uint64_t* const heavy_bits = heavy.data();
      std::uint64_t* const touch = touched.data();
      // A node is heavy exactly when its blocked count and degree reach K,
      // so losing one neighbour makes it light only from K on the dot.
      const std::uint64_t m_bit = std::uint64_t{1} << (m & 63), t_bit = std::uint64_t{1} << (t & 63);
      const std::size_t m_word = m >> 6, t_word = t >> 6;
      std::uint64_t* const summary_of = work_summary.data();
      const std::uint64_t t_word_bit = std::uint64_t{1} << t_word;
      const std::uint64_t m_words = summary_of[m];
      std::uint32_t added = 0;
      for (std::uint64_t mw = m_words; mw != 0; mw &= mw - 1) {
        const auto j = static_cast<std::size_t>(std::countr_zero(mw));
        const std::uint64_t bits = rm[j];
        if (bits == 0) continue;
        const std::uint64_t shared = bits & rt[j];
        rt[j] |= bits;
        touch[j] |= bits;
        for (std::uint64_t x = shared; x != 0; x &= x - 1) {
          const std::size_t w = j * 64 + static_cast<std::size_t>(std::countr_zero(x));
          base[w * stride + m_word] &= ~m_bit;
          if (--degree_of[w] == light_of[w]) heavy_bits[j] &= ~(std::uint64_t{1} << (w & 63));
        }
        for (std::uint64_t x = bits & ~shared; x != 0; x &= x - 1) {
          const std::size_t w = j * 64 + static_cast<std::size_t>(std::countr_zero(x));
          std::uint64_t* rw = base + w * stride;
          rw[m_word] &= ~m_bit;
          rw[t_word] |= t_bit;
          summary_of[w] |= t_word_bit;
          ++added;
        }
      }
      if (added != 0) {
        work_degree[t] += added;
        set_bit(touch, t);
      }
      set_bit(reweighed.data(), t);
      set_bit(away.data(), m);
      summary_of[t] |= m_words;
      clear_words(rm, m_words);
      summary_of[m] = 0;
      work_degree[m] = 0;
      set_bit(touch, m);
      work_mask[t] |= x;
      work_mask[m] = 0;
      work_blocked[t] = blocked_by(work_mask[t]);
      work_blocked[m] = reserved_blocked;
      work_light[t] = light_at(work_blocked[t]);
      work_light[m] = light_at(reserved_blocked);
      weigh(t);
      weigh(m);
      work_rep[m] = t;
    }
    // Calls f for each slot whose representative may differ from the last
    // merge's: changed, or merged away in this merge or the last.
    template <class F>
    void each_candidate(F&& f) const {
      for (std::size_t j = 0; j < words; ++j)
        for (std::uint64_t x = changed[j] | away[j] | away_before[j]; x != 0; x &= x - 1)
          f(static_cast<std::uint32_t>(j * 64 + static_cast<std::size_t>(std::countr_zero(x))));
    }
    // `follow`'s and `merge`'s steps on one class (see there).
    void went(std::uint32_t s);
    void take_mask(std::uint32_t s, RegSet m, bool a5);
    void prepare_copy(std::span<const PhysReg> order, RegSet reserved_regs);
    bool lay_out_merged();
    void copy_merged_rows(bool relaid, std::uint64_t serial);
    void put_back_copy(std::vector<char>& out);
  };
  Rows classes[3];
  // The merged graph of the last merge.
  VRegMap<VRegSet> adjacency;
  VRegMap<RegSet> forbidden;
  bool given_up = false, used = false;
  std::size_t calls = 0, nodes_per_pair = 4, rows_asked = 0;
  // The nodes the graph changed since the last `follow`, when told.
  std::vector<VReg> noted;
  bool noted_valid = false, by_changes = false;
  // Once an edit check found the kept merge wrong, the representatives of
  // the merge made on the graph itself: the rows are then made anew from
  // the next `follow` on.
  bool stale = false;
  AliasMap fresh_reps;
  // By copy and side, the neighbour that last failed the copy's neighbour
  // test (see `Rows::can_merge`); one that no longer fails it is passed by.
  std::vector<std::uint32_t> blockers;
  // The serial of the last merge (0: none).
  std::uint64_t serial = 0;

  // `follow`'s phases: the nodes looked at (their rows to make again go to
  // the list), the rows made again, the masks taken.
  using Remake = std::vector<std::pair<VReg, const VRegSet*>>;
  bool look_at(const VReg& r, const VRegSet& set, const NeighbourArrays& arrays, Remake& remake);
  void fresh_rows();
  bool look_at_noted(const VRegMap<VRegSet>& adjacency, const NeighbourArrays& arrays, Remake& remake);
  bool look_at_all(const VRegMap<VRegSet>& adjacency, const NeighbourArrays& arrays, Remake& remake);
  bool remake_rows(const Remake& remake, NeighbourArrays& arrays, bool& remade);
  bool remake_row(const VReg& r, const VRegSet& set, std::uint64_t fresh_words, NeighbourArrays& arrays,
                  bool& remade);
  void take_noted_masks(const VRegMap<RegSet>& forbidden, bool a5);
  void take_all_masks(const VRegMap<RegSet>& forbidden, bool a5);
  // `merge`'s phases: the copy made ready, the passes, the merged graph
  // repaired, and under the checks the comparison with a fresh merge.
  struct SlotPair {
    std::uint8_t cls;
    std::uint32_t src, dst;
  };
  void fix_in_copy(const FixedMap& fixed);
  std::optional<std::vector<SlotPair>> slot_pairs_of(const std::vector<MovePair>& pairs) const;
  std::size_t run_passes(const std::vector<SlotPair>& slot_pairs, RegSet reserved, FixedMap& fixed);
  void note_representatives(Rows& c, std::uint8_t cls, AliasMap& alias);
  void repair_merged_sets(Rows& c, std::uint8_t cls);
  void take_fresh(FreshMerge f, const VRegMap<VRegSet>& graph, AliasMap& alias, FixedMap& fixed,
                  std::vector<char> (&changed)[3]);
  bool matches(const FreshMerge& f, const VRegMap<VRegSet>& graph, const AliasMap& alias,
               const FixedMap& fixed) const;
};

namespace {

// Every merge of any kept coalescing gets a serial of its own.
std::atomic<std::uint64_t> merge_serials{0};

FreshMerge fresh_merge(const std::vector<MovePair>& pairs, const VRegMap<VRegSet>& adjacency,
                       const VRegMap<RegSet>& forbidden, FixedMap fixed, RegSet reserved, bool a5) {
  FreshMerge out{adjacency, forbidden, std::move(fixed), {}};
  if (a5)
    for (auto& [v, m] : out.forbidden) m &= ~kA5Bit;
  coalesce_pairs(pairs, out.adjacency, out.forbidden, out.fixed, reserved, a5, out.alias, nullptr);
  return out;
}

}  // namespace

KeptCoalescing::KeptCoalescing(std::size_t nodes_per_pair) : state_(std::make_unique<State>()) {
  state_->nodes_per_pair = nodes_per_pair;
}
KeptCoalescing::~KeptCoalescing() = default;
KeptCoalescing::KeptCoalescing(KeptCoalescing&&) noexcept = default;
KeptCoalescing& KeptCoalescing::operator=(KeptCoalescing&&) noexcept = default;

VRegMap<VRegSet>& KeptCoalescing::adjacency() {
  return state_->adjacency;
}
VRegMap<RegSet>& KeptCoalescing::forbidden() {
  return state_->forbidden;
}
bool KeptCoalescing::merged_neighbours(const VReg& r, std::vector<std::uint32_t>& out) const {
  const State& st = *state_;
  if (st.stale || !st.used || r.cls >= 3) return false;
  const State::Rows& c = st.classes[r.cls];
  const std::uint32_t s = c.slot(r.index);
  if (s == kNoSlot || c.merged_words != c.words || s >= c.merged_summary.size()) return false;
  const std::uint64_t* row = c.merged.data() + std::size_t{s} * c.merged_words;
  const std::uint64_t words = c.merged_summary[s];
  std::size_t count = 0;
  for (std::uint64_t ww = words; ww != 0; ww &= ww - 1)
    count += bits_in(row[std::countr_zero(ww)]);
  const std::size_t from = out.size();
  out.resize(from + count);
  std::uint32_t* at = out.data() + from;
  const std::uint32_t* index = c.index_of.data();
  for (std::uint64_t ww = words; ww != 0; ww &= ww - 1) {
    const auto j = static_cast<std::size_t>(std::countr_zero(ww));
    for (std::uint64_t x = row[j]; x != 0; x &= x - 1) *at++ = index[j * 64 + static_cast<std::size_t>(std::countr_zero(x))];
  }
  return true;
}
std::uint64_t KeptCoalescing::merge_serial() const {
  return state_->serial;
}
bool KeptCoalescing::merged_set_stands(const VReg& r, std::uint64_t since) const {
  const State& st = *state_;
  if (st.stale || !st.used || r.cls >= 3 || since == 0) return false;
  const State::Rows& c = st.classes[r.cls];
  const std::uint32_t s = c.slot(r.index);
  if (c.laid_at == 0 || c.laid_at > since || s == kNoSlot || c.merged_words != c.words || s >= c.differs_at.size())
    return false;
  return c.differs_at[s] <= since;
}
VReg KeptCoalescing::representative(const VReg& r) const {
  if (state_->stale) {
    auto it = state_->fresh_reps.find(r);
    return it == state_->fresh_reps.end() ? r : it->second;
  }
  if (r.cls >= 3) return r;
  const State::Rows& c = state_->classes[r.cls];
  const std::uint32_t s = c.slot(r.index);
  if (s == kNoSlot || c.rep[s] == kNoSlot) return r;
  return c.reg(c.rep[s], r.cls);
}
bool KeptCoalescing::used() const {
  return state_->used;
}
std::size_t KeptCoalescing::rows_asked() const {
  return state_->rows_asked;
}
bool KeptCoalescing::followed_changes() const {
  return state_->by_changes;
}
void KeptCoalescing::note_changes(std::span<const VReg> nodes) {
  // Changes told for a colouring that did not follow come first.
  if (!state_->noted_valid) state_->noted.clear();
  state_->noted.insert(state_->noted.end(), nodes.begin(), nodes.end());
  state_->noted_valid = true;
}
void KeptCoalescing::clear() {
  const std::size_t nodes_per_pair = state_->nodes_per_pair;
  state_ = std::make_unique<State>();
  state_->nodes_per_pair = nodes_per_pair;
}

// `follow`'s phases. A node that went leaves its row empty; its neighbours
// lost it, so they are made again too.
void KeptCoalescing::State::Rows::went(std::uint32_t s) {
  clear_words(row(s), summary[s]);
  summary[s] = 0;
  present[s] = 0;
  degree[s] = 0;
  mask[s] = 0;
  stamp[s] = 0;
  set_bit(changed.data(), s);
  set_bit(fresh.data(), s);
}

// A node of the graph gets its slot, and joins `remake` when its row is to
// be made again: its array was dropped (or never made), so its set changed.
// False for a node the rows do not follow.
bool KeptCoalescing::State::look_at(const VReg& r, const VRegSet& set, const NeighbourArrays& arrays,
                                    Remake& remake) {
  if (r.cls >= 3) return false;
  Rows& c = classes[r.cls];
  std::uint32_t s = c.slot(r.index);
  if (s == kNoSlot) s = c.make_slot(r.index);
  if (c.slots() > kRowLimit) return false;
  c.seen[s] = 1;
  const std::uint64_t stamp = arrays.stamp(r);
  if (!c.present[s] || stamp == 0 || stamp != c.stamp[s]) remake.emplace_back(r, &set);
  return true;
}

void KeptCoalescing::State::fresh_rows() {
  for (Rows& c : classes) {
    c.fresh.assign(c.words, 0);
    c.fresh_slots.clear();
  }
}

// Every node gets its slot first, so that the rows made again can name any
// neighbour. Told the changes, only the nodes named are looked at (once
// each): every other node stands as the rows have it.
bool KeptCoalescing::State::look_at_noted(const VRegMap<VRegSet>& adjacency, const NeighbourArrays& arrays,
                                          Remake& remake) {
  std::vector<VReg> gone;
  for (const VReg& r : noted) {
    if (r.cls >= 3) return false;
    Rows& c = classes[r.cls];
    if (const std::uint32_t s = c.slot(r.index); s != kNoSlot && c.seen[s]) continue;
    if (auto it = adjacency.find(r); it != adjacency.end()) {
      if (!look_at(r, it->second, arrays, remake)) return false;
    } else if (const std::uint32_t s = c.slot(r.index); s != kNoSlot) {
      c.seen[s] = 1;
      if (c.present[s]) gone.push_back(r);
    }
  }
  // The rows are as wide as they get once every node has its slot.
  fresh_rows();
  for (const VReg& r : gone) classes[r.cls].went(classes[r.cls].slot(r.index));
  for (const VReg& r : noted)
    if (const std::uint32_t s = classes[r.cls].slot(r.index); s != kNoSlot) classes[r.cls].seen[s] = 0;
  return true;
}

bool KeptCoalescing::State::look_at_all(const VRegMap<VRegSet>& adjacency, const NeighbourArrays& arrays,
                                        Remake& remake) {
  for (const auto& [r, set] : adjacency)
    if (!look_at(r, set, arrays, remake)) return false;
  fresh_rows();
  for (Rows& c : classes)
    for (std::uint32_t s = 0; s < c.slots(); ++s) {
      if (c.present[s] && !c.seen[s]) c.went(s);
      c.seen[s] = 0;
    }
  return true;
}

// Makes the rows of `remake` again. Every edge that came or went joins two
// nodes made again: a node whose set stands has the edges its row has, and
// the graph is symmetric. So a row made again keeps its bits towards the
// nodes that stand and asks its set only about the nodes made again, when
// those are fewer than its set is large; otherwise it reads its whole set.
// `remade` is set once an array was made again. False for a graph the rows
// do not follow.
bool KeptCoalescing::State::remake_rows(const Remake& remake, NeighbourArrays& arrays, bool& remade) {
  for (const auto& [r, set] : remake) {
    Rows& c = classes[r.cls];
    const std::uint32_t s = c.slot(r.index);
    set_bit(c.fresh.data(), s);
    c.fresh_slots.push_back(s);
  }
  // Each class's words with a row made again or emptied.
  std::uint64_t fresh_words[3] = {};
  for (std::uint8_t cls = 0; cls < 3; ++cls)
    for (std::size_t j = 0; j < classes[cls].fresh.size(); ++j)
      if (classes[cls].fresh[j] != 0) fresh_words[cls] |= std::uint64_t{1} << j;
  for (const auto& [r, set] : remake)
    if (!remake_row(r, *set, fresh_words[r.cls], arrays, remade)) return false;
  return true;
}

bool KeptCoalescing::State::remake_row(const VReg& r, const VRegSet& set, std::uint64_t fresh_words,
                                       NeighbourArrays& arrays, bool& remade) {
  Rows& c = classes[r.cls];
  const std::uint32_t s = c.slot(r.index);
  std::uint64_t* row = c.row(s);
  // The words the row can have bits in: those it had bits in, and those
  // of the bits set here.
  std::uint64_t may_have = c.summary[s];
  // The graph keeps an array it has up to date: the row is read from it
  // rather than from the set, and the array stands.
  const std::vector<std::uint32_t>* kept = arrays.find(r);
  if (2 * c.fresh_slots.size() <= set.size()) {
    ++rows_asked;
    for (std::uint64_t w = fresh_words; w != 0; w &= w - 1) row[std::countr_zero(w)] &= ~c.fresh[std::countr_zero(w)];
    for (std::uint32_t y : c.fresh_slots)
      if (y != s && set.contains(c.reg(y, r.cls))) {
        set_bit(row, y);
        may_have |= std::uint64_t{1} << (y >> 6);
      }
  } else if (kept) {
    clear_words(row, c.summary[s]);
    for (const std::uint32_t index : *kept) {
      const std::uint32_t y = c.slot(index);
      if (y == kNoSlot) return false;
      row[y >> 6] |= std::uint64_t{1} << (y & 63);
      may_have |= std::uint64_t{1} << (y >> 6);
    }
  } else {
    clear_words(row, c.summary[s]);
    for (const VReg& w : set) {
      // A member without a slot is a node nobody told of.
      const std::uint32_t y = c.slot(w.index);
      if (w.cls != r.cls || y == kNoSlot) return false;
      row[y >> 6] |= std::uint64_t{1} << (y & 63);
      may_have |= std::uint64_t{1} << (y >> 6);
    }
  }
  // A member of another class has no bit: such a graph is not followed.
  const std::size_t count = set.size();
  if (kept) {
    std::size_t k = 0;
    std::uint64_t with_bits = 0;
    for (std::uint64_t ww = may_have; ww != 0; ww &= ww - 1) {
      const auto j = static_cast<std::size_t>(std::countr_zero(ww));
      if (row[j] != 0) with_bits |= std::uint64_t{1} << j;
      k += bits_in(row[j]);
    }
    if (k != count) return false;
    c.summary[s] = with_bits;
    c.degree[s] = static_cast<std::uint32_t>(count);
    c.stamp[s] = arrays.stamp(r);
    c.present[s] = 1;
    set_bit(c.changed.data(), s);
    return true;
  }
  std::vector<std::uint32_t>* list = arrays.make(r);
  remade = true;
  // The list is written a word of the row at a time, into room for one
  // word of bits more than the set has members: a row with more bits
  // than that is found before it writes past the room.
  list->resize(count + 64);
  std::uint32_t* out = list->data();
  const std::uint32_t* index = c.index_of.data();
  std::size_t k = 0;
  std::uint64_t with_bits = 0;
  for (std::uint64_t ww = may_have; ww != 0 && k <= count; ww &= ww - 1) {
    const auto j = static_cast<std::size_t>(std::countr_zero(ww));
    if (row[j] != 0) with_bits |= std::uint64_t{1} << j;
    for (std::uint64_t x = row[j]; x != 0; x &= x - 1) out[k++] = index[j * 64 + static_cast<std::size_t>(std::countr_zero(x))];
  }
  if (k != count) {
    arrays.drop(r);
    return false;
  }
  list->resize(count);
  c.summary[s] = with_bits;
  c.degree[s] = static_cast<std::uint32_t>(set.size());
  c.stamp[s] = arrays.stamp(r);
  c.present[s] = 1;
  set_bit(c.changed.data(), s);
  return true;
}

// The masks change without a change of the sets. Told the changes, only the
// nodes named can have a mask of their own; otherwise every one is read.
void KeptCoalescing::State::Rows::take_mask(std::uint32_t s, RegSet m, bool a5) {
  masked[s] = 1;
  const RegSet given = a5 ? m & ~kA5Bit : m;
  if (given != mask[s]) {
    mask[s] = given;
    set_bit(changed.data(), s);
  }
}

void KeptCoalescing::State::take_noted_masks(const VRegMap<RegSet>& forbidden, bool a5) {
  for (const VReg& r : noted) {
    Rows& c = classes[r.cls];
    const std::uint32_t s = c.slot(r.index);
    if (s == kNoSlot || !c.present[s] || c.masked[s]) continue;
    const auto it = forbidden.find(r);
    c.take_mask(s, it == forbidden.end() ? 0 : it->second, a5);
  }
  for (const VReg& r : noted)
    if (const std::uint32_t s = classes[r.cls].slot(r.index); s != kNoSlot) classes[r.cls].masked[s] = 0;
  noted.clear();
}

void KeptCoalescing::State::take_all_masks(const VRegMap<RegSet>& forbidden, bool a5) {
  for (const auto& [r, m] : forbidden) {
    if (r.cls >= 3) continue;
    Rows& c = classes[r.cls];
    const std::uint32_t s = c.slot(r.index);
    if (s == kNoSlot || !c.present[s]) continue;
    c.take_mask(s, m, a5);
  }
  for (Rows& c : classes) {
    for (std::uint32_t s = 0; s < c.slots(); ++s) {
      if (c.present[s] && !c.masked[s] && c.mask[s] != 0) {
        c.mask[s] = 0;
        set_bit(c.changed.data(), s);
      }
      c.masked[s] = 0;
    }
  }
}

bool KeptCoalescing::follow(const VRegMap<VRegSet>& adjacency, const VRegMap<RegSet>& forbidden,
                            NeighbourArrays& arrays, bool a5, std::size_t pairs) {
  if (state_->stale) clear();
  State& st = *state_;
  // The changes told stand for the graph's since the rows last followed it.
  const bool by_changes = st.noted_valid && st.used;
  st.noted_valid = false;
  st.by_changes = false;
  st.used = false;
  st.rows_asked = 0;
  // Most graphs colour at the first attempt: the rows are made from the
  // second on, when they can be kept.
  if (st.given_up || st.calls++ == 0) return false;
  std::size_t reach = 0;
  if (!__builtin_mul_overflow(pairs, st.nodes_per_pair, &reach) && reach < adjacency.size()) return false;
  // Arrays made again here for nodes whose stamp merely differs are no
  // touched nodes of the graph: giving up after making any leaves the class
  // views holding their former stamps, so the views are read again.
  bool remade = false;
  auto give_up = [&] {
    clear();
    state_->given_up = true;
    if (remade) arrays.invalidate_views();
    return false;
  };
  State::Remake remake;
  const bool looked = by_changes ? st.look_at_noted(adjacency, arrays, remake) : st.look_at_all(adjacency, arrays, remake);
  if (!looked || !st.remake_rows(remake, arrays, remade)) return give_up();
  if (by_changes) st.take_noted_masks(forbidden, a5);
  else st.take_all_masks(forbidden, a5);
  st.used = true;
  st.by_changes = by_changes;
  return true;
}

// `merge`'s phases. Before the passes, a class's copy: each node's blocked
// count and weight before any merge stand while the class's registers and
// the reserved ones do, so only the nodes `follow` changed, and those it
// added, are weighed again; the copy takes the slots `follow` changed and
// those it added, all of it when the rows were laid out again or every
// weight was made again.
void KeptCoalescing::State::Rows::prepare_copy(std::span<const PhysReg> order, RegSet reserved_regs) {
  const std::size_t n = slots();
  for (std::vector<std::uint64_t>* bits : {&touched, &reweighed, &away, &away_before, &affected, &written})
    bits->resize(words, 0);
  const std::size_t registers = order.size();
  const RegSet order_bits = order_mask(order);
  const bool kept = base_valid && k == registers && within == order_bits && reserved == reserved_regs;
  k = registers;
  within = order_bits;
  reserved = reserved_regs;
  reserved_blocked = static_cast<std::uint32_t>(blocked_count(within, reserved));
  const std::size_t from = kept ? base_blocked.size() : 0;
  base_blocked.resize(n);
  if (kept) base_heavy.resize(words, 0);
  else base_heavy.assign(words, 0);
  auto weigh_base = [&](std::size_t s) {
    base_blocked[s] = blocked_by(mask[s]);
    if (base_blocked[s] + degree[s] >= k) set_bit(base_heavy.data(), static_cast<std::uint32_t>(s));
    else clear_bit(base_heavy.data(), static_cast<std::uint32_t>(s));
  };
  for (std::size_t s = from; s < n; ++s) weigh_base(s);
  each_bit(changed.data(), words, [&](std::size_t s) {
    if (s < from) weigh_base(s);
  });
  base_valid = true;
  const bool relaid_work = work.size() != rows.size();
  const bool whole = relaid_work || !kept;
  if (relaid_work) {
    work = rows;
    work_summary = summary;
  } else {
    work_summary.resize(n, 0);
    each_bit(changed.data(), words, [&](std::size_t s) {
      const auto r = static_cast<std::uint32_t>(s);
      copy_words(row(r), work_row(r), summary[s] | work_summary[s]);
      work_summary[s] = summary[s];
    });
  }
  const std::size_t had = whole ? 0 : work_degree.size();
  work_degree.resize(n);
  work_mask.resize(n);
  work_rep.resize(n);
  work_blocked.resize(n);
  work_light.resize(n);
  if (whole) {
    heavy = base_heavy;
    work_fixed.assign(n, std::nullopt);
  } else {
    work_fixed.resize(n);
  }
  auto bring_in = [&](std::size_t s) {
    work_degree[s] = degree[s];
    work_mask[s] = mask[s];
    work_rep[s] = static_cast<std::uint32_t>(s);
    work_blocked[s] = base_blocked[s];
    work_light[s] = light_at(base_blocked[s]);
    if (has_bit(base_heavy.data(), static_cast<std::uint32_t>(s))) set_bit(heavy.data(), static_cast<std::uint32_t>(s));
    else clear_bit(heavy.data(), static_cast<std::uint32_t>(s));
  };
  for (std::size_t s = had; s < n; ++s) bring_in(s);
  each_bit(changed.data(), words, [&](std::size_t s) {
    if (s < had) bring_in(s);
  });
  used = (n + 63) / 64;
}

// The fixed registers of the nodes the rows have go into the copy.
void KeptCoalescing::State::fix_in_copy(const FixedMap& fixed) {
  for (const auto& [v, p] : fixed) {
    if (v.cls >= 3) continue;
    Rows& c = classes[v.cls];
    if (const std::uint32_t s = c.slot(v.index); s != kNoSlot && c.present[s]) {
      c.work_fixed[s] = p;
      c.fixed_slots.push_back(s);
    }
  }
}

// The copies by slot; none when one names a register the rows lack.
std::optional<std::vector<KeptCoalescing::State::SlotPair>> KeptCoalescing::State::slot_pairs_of(
    const std::vector<MovePair>& pairs) const {
  std::vector<SlotPair> out;
  out.reserve(pairs.size());
  for (const MovePair& p : pairs) {
    if (p.src.cls >= 3) ir::internal_error("a copy must name registers of the graph");
    const Rows& c = classes[p.src.cls];
    const std::uint32_t s = c.slot(p.src.index), d = c.slot(p.dst.index);
    if (s == kNoSlot || d == kNoSlot || !c.present[s] || !c.present[d]) return std::nullopt;
    out.push_back({p.src.cls, s, d});
  }
  return out;
}

// The passes of `coalesce_pairs`, step for step, on the copy; the copies
// that stay open are kept in place at the front of the list. Answers how
// many pairs were merged.
std::size_t KeptCoalescing::State::run_passes(const std::vector<SlotPair>& slot_pairs, RegSet reserved,
                                              FixedMap& fixed) {
  std::size_t merges = 0;
  if (blockers.size() < 2 * slot_pairs.size()) blockers.resize(2 * slot_pairs.size(), kNoSlot);
  std::uint32_t* const blocker = blockers.data();
  std::vector<std::uint32_t> open(slot_pairs.size());
  for (std::size_t i = 0; i < slot_pairs.size(); ++i) open[i] = static_cast<std::uint32_t>(i);
  std::size_t open_count = slot_pairs.size();
  for (bool merged = true; merged;) {
    merged = false;
    std::size_t still = 0;
    for (std::size_t i = 0; i < open_count; ++i) {
      const std::uint32_t pi = open[i];
      const SlotPair& p = slot_pairs[pi];
      Rows& c = classes[p.cls];
      const std::uint32_t a = find_rep(c.work_rep, p.src), b = find_rep(c.work_rep, p.dst);
      if (a == b || has_bit(c.work_row(a), b)) continue;
      const std::optional<PhysReg>& fa = c.work_fixed[a];
      const std::optional<PhysReg>& fb = c.work_fixed[b];
      if (fa && fb && !phys_eq(*fa, *fb)) continue;
      open[still++] = pi;
      const std::size_t k = c.k;
      const RegSet masks = c.work_mask[a] | c.work_mask[b];
      const RegSet x = reserved | masks;
      const std::size_t blocked = c.blocked_by(masks);
      std::uint32_t m, t;
      if ((blocked < k && c.work_degree[a] < k - blocked && c.union_below(a, b, k - blocked)) ||
          c.can_merge(a, b, blocker[2 * pi])) {
        m = a;
        t = b;
      } else if (c.can_merge(b, a, blocker[2 * pi + 1])) {
        m = b;
        t = a;
      } else {
        continue;
      }
      const std::optional<PhysReg> fm = c.work_fixed[m], ft = c.work_fixed[t];
      if (fm ? (x & phys_bit(*fm)) != 0 : ft && (x & phys_bit(*ft)) != 0) continue;
      // A merged pair's sides are one register from now on: the next pass
      // would pass over it.
      --still;
      c.merge(m, t, x);
      ++merges;
      if (fm) {
        c.work_fixed[m].reset();
        c.work_fixed[t] = *fm;
        c.fixed_slots.push_back(t);
        fixed.erase(c.reg(m, p.cls));
        fixed[c.reg(t, p.cls)] = *fm;
      }
      merged = true;
    }
    open_count = still;
  }
  return merges;
}

// After the passes, per class. A slot's representative can differ from the
// last merge's only when the slot changed or was merged away in either
// merge: every other slot stands for itself both times. The representatives
// whose merged sets change are marked affected, and each merged register
// names its representative in `alias`.
void KeptCoalescing::State::note_representatives(Rows& c, std::uint8_t cls, AliasMap& alias) {
  c.each_candidate([&](std::uint32_t s) {
    const std::uint32_t now = c.present[s] ? find_rep(c.work_rep, s) : kNoSlot;
    if (has_bit(c.changed.data(), s) || now != c.rep[s]) {
      if (c.rep[s] != kNoSlot) set_bit(c.affected.data(), c.rep[s]);
      if (now != kNoSlot) set_bit(c.affected.data(), now);
    }
    c.work_rep[s] = now;
    if (now != kNoSlot && now != s) alias[c.reg(s, cls)] = c.reg(now, cls);
  });
}

// Rows made wider lay the merged rows out again (answered true), and every
// one is brought up to date.
bool KeptCoalescing::State::Rows::lay_out_merged() {
  const bool relaid = merged_words != words;
  merged_summary.resize(slots(), 0);
  if (relaid) {
    std::vector<std::uint64_t> out(rows.size(), 0);
    const std::size_t old = merged_words == 0 ? 0 : merged.size() / merged_words;
    for (std::size_t r = 0; r < old; ++r)
      std::copy_n(merged.begin() + static_cast<std::ptrdiff_t>(r * merged_words), merged_words,
                  out.begin() + static_cast<std::ptrdiff_t>(r * words));
    merged = std::move(out);
    merged_words = words;
  }
  return relaid;
}

// The affected representatives take the difference between the merged rows
// of the last call and these, on both sides of each edge; one merged away
// leaves the merged graph.
void KeptCoalescing::State::repair_merged_sets(Rows& c, std::uint8_t cls) {
  const std::size_t words = c.words;
  auto other_side = [&](std::size_t w) -> VRegSet* {
    auto it = adjacency.find(c.reg(static_cast<std::uint32_t>(w), cls));
    return it == adjacency.end() ? nullptr : &it->second;
  };
  each_bit(c.affected.data(), words, [&](std::size_t rs) {
    const auto r = static_cast<std::uint32_t>(rs);
    const bool was = c.rep[r] == r, is = c.work_rep[r] == r;
    const VReg rv = c.reg(r, cls);
    const std::uint64_t* before = c.merged.data() + std::size_t{r} * words;
    const std::uint64_t* after = c.work_row(r);
    if (!is) {
      if (!was) return;
      each_bit(before, c.used, [&](std::size_t w) {
        if (VRegSet* o = other_side(w)) o->erase(rv);
      });
      adjacency.erase(rv);
      forbidden.erase(rv);
      return;
    }
    VRegSet& set = adjacency[rv];
    const std::uint64_t words_of = (was ? c.merged_summary[r] : 0) | c.work_summary[r];
    for (std::uint64_t ww = words_of; ww != 0; ww &= ww - 1) {
      const auto j = static_cast<std::size_t>(std::countr_zero(ww));
      const std::uint64_t gone = was ? before[j] & ~after[j] : 0;
      const std::uint64_t come = was ? after[j] & ~before[j] : after[j];
      for (std::uint64_t x = gone; x != 0; x &= x - 1) {
        const std::size_t w = j * 64 + static_cast<std::size_t>(std::countr_zero(x));
        set.erase(c.reg(static_cast<std::uint32_t>(w), cls));
        if (VRegSet* o = other_side(w)) o->erase(rv);
      }
      for (std::uint64_t x = come; x != 0; x &= x - 1) {
        const std::size_t w = j * 64 + static_cast<std::size_t>(std::countr_zero(x));
        set.insert(c.reg(static_cast<std::uint32_t>(w), cls));
        if (VRegSet* o = other_side(w)) o->insert(rv);
      }
    }
    forbidden[rv] = c.work_mask[r];
  });
}

// A merged row changes where this merge wrote it, where the last one did,
// or where `follow` changed the row. Each row copied is compared first: the
// rows that read the same keep the lists colouring read of them.
void KeptCoalescing::State::Rows::copy_merged_rows(bool relaid, std::uint64_t serial) {
  const std::size_t n = slots();
  differs_at.resize(n, serial);
  if (relaid) {
    laid_at = serial;
    std::copy_n(work.begin(), static_cast<std::ptrdiff_t>(n * words), merged.begin());
    std::copy_n(work_summary.begin(), n, merged_summary.begin());
    return;
  }
  for (std::size_t j = 0; j < words; ++j)
    for (std::uint64_t x = written[j] | changed[j] | touched[j]; x != 0; x &= x - 1) {
      const std::size_t s = j * 64 + static_cast<std::size_t>(std::countr_zero(x));
      const std::uint64_t* from = work_row(static_cast<std::uint32_t>(s));
      std::uint64_t* to = merged.data() + s * words;
      std::uint64_t differ = 0;
      for (std::uint64_t ww = work_summary[s] | merged_summary[s]; ww != 0; ww &= ww - 1) {
        const auto w = static_cast<std::size_t>(std::countr_zero(ww));
        differ |= from[w] ^ to[w];
        to[w] = from[w];
      }
      if (differ != 0) differs_at[s] = serial;
      merged_summary[s] = work_summary[s];
    }
}

// The copy goes back to the graph where this merge wrote it; `out` gets, by
// index, the registers whose rows it wrote.
void KeptCoalescing::State::Rows::put_back_copy(std::vector<char>& out) {
  each_candidate([&](std::uint32_t s) {
    rep[s] = work_rep[s];
    work_rep[s] = s;
  });
  for (std::size_t j = 0; j < words; ++j)
    for (std::uint64_t x = touched[j] | reweighed[j]; x != 0; x &= x - 1) {
      const auto s = static_cast<std::uint32_t>(j * 64 + static_cast<std::size_t>(std::countr_zero(x)));
      if (has_bit(touched.data(), s)) {
        copy_words(row(s), work_row(s), summary[s] | work_summary[s]);
        work_summary[s] = summary[s];
      }
      work_degree[s] = degree[s];
      work_mask[s] = mask[s];
      work_blocked[s] = base_blocked[s];
      work_light[s] = light_at(base_blocked[s]);
      if (has_bit(base_heavy.data(), s)) set_bit(heavy.data(), s);
      else clear_bit(heavy.data(), s);
    }
  for (std::uint32_t s : fixed_slots) work_fixed[s].reset();
  fixed_slots.clear();
  written.swap(touched);
  away_before.swap(away);
  for (std::vector<std::uint64_t>* bits : {&touched, &reweighed, &away, &affected, &changed})
    std::fill(bits->begin(), bits->end(), 0);
  each_bit(written.data(), words, [&](std::size_t s) {
    const std::uint32_t index = index_of[s];
    if (index >= out.size()) out.resize(std::size_t{index} + 1, 0);
    out[index] = 1;
  });
}

// With the checks on: the merge made on the graph itself is taken in place
// of the kept one (counted as a failed check), and the rows are made anew
// from the next `follow` on.
void KeptCoalescing::State::take_fresh(FreshMerge f, const VRegMap<VRegSet>& graph, AliasMap& alias,
                                       FixedMap& fixed, std::vector<char> (&changed)[3]) {
  mi_liveness::count_edit_check_failure();
  stale = true;
  fresh_reps.clear();
  alias.clear();
  for (const auto& [v, set] : graph) {
    const VReg r = vmir_regalloc::representative(f.alias, v);
    if (!(r == v)) {
      alias[v] = r;
      fresh_reps[v] = r;
    }
    if (v.cls >= 3) continue;
    std::vector<char>& out = changed[v.cls];
    if (v.index >= out.size()) out.resize(std::size_t{v.index} + 1, 0);
    out[v.index] = 1;
  }
  fixed = std::move(f.fixed);
  forbidden.clear();
  for (const auto& [r, set] : f.adjacency) forbidden[r] = mask_of(f.forbidden, r);
  adjacency = std::move(f.adjacency);
}

// Whether the kept merge's answers are those of the merge made on the graph.
bool KeptCoalescing::State::matches(const FreshMerge& f, const VRegMap<VRegSet>& graph, const AliasMap& alias,
                                    const FixedMap& fixed) const {
  auto kept_rep = [&](const VReg& v) {
    auto it = alias.find(v);
    return it == alias.end() ? v : it->second;
  };
  for (const auto& [v, set] : graph)
    if (!(kept_rep(v) == vmir_regalloc::representative(f.alias, v))) return false;
  for (const auto& [v, r] : alias)
    if (!(r == vmir_regalloc::representative(f.alias, v))) return false;
  if (adjacency.size() != f.adjacency.size() || fixed.size() != f.fixed.size()) return false;
  for (const auto& [r, set] : f.adjacency) {
    auto it = adjacency.find(r);
    if (it == adjacency.end() || !vmir::same_set(it->second, set) || mask_of(forbidden, r) != mask_of(f.forbidden, r))
      return false;
  }
  for (const auto& [v, p] : f.fixed)
    if (auto it = fixed.find(v); it == fixed.end() || !phys_eq(it->second, p)) return false;
  return true;
}

void KeptCoalescing::merge(const VRegMap<VRegSet>& adjacency, const VRegMap<RegSet>& forbidden,
                           const std::vector<MovePair>& pairs, FixedMap& fixed, RegSet reserved, bool a5,
                           AliasMap& alias, std::vector<char> (&changed)[3]) {
  State& st = *state_;
  st.serial = ++merge_serials;
  // With the checks on, the kept merge is compared with one made on the
  // graph itself; a difference (a change of the graph the rows missed) is
  // counted and that merge's answer taken instead.
  const bool check = mi_liveness::edit_checks();
  FixedMap fixed_before;
  if (check) fixed_before = fixed;
  auto fresh = [&] {
    return fresh_merge(pairs, adjacency, forbidden, std::move(fixed_before), reserved, a5);
  };
  for (std::uint8_t cls = 0; cls < 3; ++cls) st.classes[cls].prepare_copy(class_order(cls, a5), reserved);
  st.fix_in_copy(fixed);
  const std::optional<std::vector<State::SlotPair>> slot_pairs = st.slot_pairs_of(pairs);
  if (!slot_pairs) {
    if (!check) ir::internal_error("a copy must name registers of the graph");
    st.take_fresh(fresh(), adjacency, alias, fixed, changed);
    return;
  }
  const std::size_t merges = st.run_passes(*slot_pairs, reserved, fixed);
  // The merged graph is the graph with every class of merged registers one
  // node. A set changes only between the representatives of classes whose
  // members changed, or whose membership did, and their neighbours. Each
  // merge names one register merged away.
  alias.reserve(alias.size() + merges);
  for (std::uint8_t cls = 0; cls < 3; ++cls) {
    State::Rows& c = st.classes[cls];
    st.note_representatives(c, cls, alias);
    const bool relaid = c.lay_out_merged();
    st.repair_merged_sets(c, cls);
    c.copy_merged_rows(relaid, st.serial);
    c.put_back_copy(changed[cls]);
  }
  if (check) {
    FreshMerge f = fresh();
    if (!st.matches(f, adjacency, alias, fixed)) st.take_fresh(std::move(f), adjacency, alias, fixed, changed);
  }
}

// --- store and load runs -----------------------------------------------------

namespace {

struct RunMember {
  bool store;
  vmir::Size size;
  VReg base;
  std::int32_t disp;
  VReg reg;
};

std::optional<RunMember> run_member(const VmInstr& in) {
  using m680x0::InstrKind;
  if (in.kind == InstrKind::Move && (in.size == vmir::Size::Word || in.size == vmir::Size::Long)) {
    auto s = plain_reg(in.src);
    auto d = base_displacement(in.dst);
    if (s && is_virtual(*s) && d) return RunMember{true, *in.size, d->first, d->second, *s};
  }
  if ((in.kind == InstrKind::Move || in.kind == InstrKind::Movea) && in.size == vmir::Size::Long) {
    auto s = base_displacement(in.src);
    auto d = plain_reg(in.dst);
    if (s && d && is_virtual(*d)) return RunMember{false, *in.size, s->first, s->second, *d};
  }
  return std::nullopt;
}

int order_index(const PhysReg& p) {
  return p.bank == 0 ? p.num : 8 + p.num;
}

bool neighbour_holds(const VReg& r, const VRegSet& adj, const PhysReg& proposed,
                     const VRegMap<PhysReg>& fresh, const Assignment& assignment) {
  for (const VReg& w : adj) {
    if (w.index == r.index || w.cls != r.cls) continue;
    const PhysReg* p = nullptr;
    if (auto it = fresh.find(w); it != fresh.end()) p = &it->second;
    else if (auto jt = assignment.find(w); jt != assignment.end()) p = &jt->second;
    if (p && phys_eq(*p, proposed)) return true;
  }
  return false;
}

void reorder_run(const std::vector<VReg>& members, const AliasMap& alias, Assignment& assignment,
                 const VRegSet& fixed_set, const VRegMap<VRegSet>& adjacency,
                 const VRegMap<RegSet>& forbidden) {
  std::vector<VReg> reps;
  std::vector<PhysReg> regs;
  for (const VReg& m : members) {
    VReg r = representative(alias, m);
    for (const VReg& q : reps)
      if (q == r) return;
    if (fixed_set.contains(r)) return;
    auto it = assignment.find(r);
    if (it == assignment.end() || it->second.bank == 2) return;
    for (const PhysReg& p : regs)
      if (phys_eq(p, it->second)) return;
    if (!reps.empty() && reps.back().cls > r.cls) return;
    reps.push_back(r);
    regs.push_back(it->second);
  }
  bool ascending = true;
  for (std::size_t i = 1; i < regs.size(); ++i)
    ascending = ascending && order_index(regs[i - 1]) < order_index(regs[i]);
  if (ascending) return;
  VRegMap<PhysReg> fresh;
  for (std::uint8_t cls = 0; cls < 2; ++cls) {
    std::vector<PhysReg> held;
    for (std::size_t i = 0; i < reps.size(); ++i)
      if (reps[i].cls == cls) held.push_back(regs[i]);
    std::sort(held.begin(), held.end(),
              [](const PhysReg& a, const PhysReg& b) { return order_index(a) < order_index(b); });
    std::size_t k = 0;
    for (const VReg& r : reps)
      if (r.cls == cls) fresh[r] = held[k++];
  }
  for (const VReg& r : reps) {
    const PhysReg& p = fresh.at(r);
    if (mask_of(forbidden, r) & phys_bit(p)) return;
    if (auto it = adjacency.find(r);
        it != adjacency.end() && neighbour_holds(r, it->second, p, fresh, assignment))
      return;
  }
  for (const auto& [r, p] : fresh) assignment[r] = p;
}

}  // namespace

void order_store_runs(const VmFunction& fn, const AliasMap& alias, Assignment& assignment,
                      const VRegSet& fixed_set, const VRegMap<VRegSet>& adjacency,
                      const VRegMap<RegSet>& forbidden) {
  for (const VmBlock& b : fn.blocks) {
    const auto& ins = b.instrs;
    std::size_t i = 0;
    while (i < ins.size()) {
      auto first = run_member(ins[i]);
      if (!first) {
        ++i;
        continue;
      }
      const std::int32_t step = first->size == vmir::Size::Long ? 4 : 2;
      std::vector<VReg> members{first->reg};
      std::int32_t disp = first->disp;
      std::size_t j = i + 1;
      for (; j < ins.size(); ++j) {
        auto m = run_member(ins[j]);
        if (!m || m->store != first->store || m->size != first->size || !(m->base == first->base) ||
            m->disp != disp + step)
          break;
        members.push_back(m->reg);
        disp = m->disp;
      }
      if (members.size() >= 2) {
        reorder_run(members, alias, assignment, fixed_set, adjacency, forbidden);
        i = j;
      } else {
        ++i;
      }
    }
  }
}

}  // namespace cc_core::vmir_regalloc
