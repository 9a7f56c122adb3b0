// The counted interference graph and the commit of a rewrite (see
// interference.hpp).
#include "backend/vmir_regalloc/interference.hpp"

#include <algorithm>
#include <atomic>
#include <optional>
#include <span>

#include "backend/mi_liveness/mi_liveness.hpp"
#include "backend/vmir_regalloc/operands.hpp"
#include "base/flatten.hpp"

namespace cc_core::vmir_regalloc {

// Sorts 64-bit keys a byte at a time from the lowest, passing over the
// bytes in which every key agrees: a large block's edge list is tens of
// thousands of keys whose codes use few of their bits.
void sort_keys(std::vector<std::uint64_t>& keys) {
  if (keys.size() < 256) {
    std::sort(keys.begin(), keys.end());
    return;
  }
  std::uint64_t all_or = 0, all_and = ~std::uint64_t{0};
  for (std::uint64_t k : keys) {
    all_or |= k;
    all_and &= k;
  }
  const std::uint64_t varies = all_or & ~all_and;
  thread_local std::vector<std::uint64_t> spare;
  spare.resize(keys.size());
  for (unsigned shift = 0; shift < 64; shift += 8) {
    if (((varies >> shift) & 0xFF) == 0) continue;
    std::size_t start[257] = {};
    for (std::uint64_t k : keys) ++start[((k >> shift) & 0xFF) + 1];
    for (std::size_t d = 1; d <= 256; ++d) start[d] += start[d - 1];
    for (std::uint64_t k : keys) spare[start[(k >> shift) & 0xFF]++] = k;
    keys.swap(spare);
  }
}

namespace {

// A register in 32 bits: its index above two bits of class, 3 standing for
// the physical registers.
std::uint32_t edge_code(const VReg& r) {
  if (r.index >= (1u << 30)) ir::internal_error("a register index must fit the graph's register codes");
  return r.index << 2 | (is_virtual(r) ? r.cls : 3u);
}

bool lone_block(const VmFunction& fn) {
  return fn.blocks.size() == 1 && fn.blocks[0].succs.empty();
}

// A node came or went.
void node_changed(InterferenceGraph& g, const VReg& v) {
  g.neighbour_arrays.drop(v);
  g.touched.push_back(v);
}
// The edge between a and b came or went: both ends' sets changed.
void edge_came(InterferenceGraph& g, const VReg& a, const VReg& b) {
  g.neighbour_arrays.add(a, b);
  g.neighbour_arrays.add(b, a);
  g.touched.push_back(a);
  g.touched.push_back(b);
}
void edge_went(InterferenceGraph& g, const VReg& a, const VReg& b) {
  g.neighbour_arrays.remove(a, b);
  g.neighbour_arrays.remove(b, a);
  g.touched.push_back(a);
  g.touched.push_back(b);
}

std::uint64_t next_serial() {
  static std::atomic<std::uint64_t> made{0};
  return ++made;
}

// The count key of a pair of virtual registers, whichever of the two was
// defined. The index alone orders it: a pair is only ever made of two
// registers of one bank, and a virtual register's bank is its class, so the
// two differ in index; registers of two classes that share an index never
// pair and never meet here.
std::pair<VReg, VReg> edge_key(const VReg& a, const VReg& b) {
  return b.index < a.index ? std::pair{b, a} : std::pair{a, b};
}

void remove_edge(InterferenceGraph& g, const VReg& a, const VReg& b) {
  const bool av = is_virtual(a), bv = is_virtual(b);
  if (!av && !bv) return;
  if (av != bv) {
    const VReg& v = av ? a : b;
    const PhysReg p = key_phys(av ? b : a);
    auto it = g.forbidden_counts.find(ForbiddenKey{v, p});
    if (it == g.forbidden_counts.end()) ir::internal_error("a removed forbidden pair must have a count");
    if (--it->second == 0) {
      g.forbidden_counts.erase(it);
      if (auto m = g.forbidden.find(v); m != g.forbidden.end()) m->second &= ~phys_bit(p);
      g.touched.push_back(v);
    }
    return;
  }
  const auto key = edge_key(a, b);
  auto it = g.edge_counts.find(key);
  if (it == g.edge_counts.end()) ir::internal_error("a removed edge must have a count");
  if (--it->second == 0) {
    g.edge_counts.erase(it);
    if (auto s = g.adjacency.find(key.first); s != g.adjacency.end()) s->second.erase(key.second);
    if (auto s = g.adjacency.find(key.second); s != g.adjacency.end()) s->second.erase(key.first);
    edge_went(g, key.first, key.second);
  }
}

void remove_node(InterferenceGraph& g, const VReg& v) {
  auto it = g.block_counts.find(v);
  if (it == g.block_counts.end()) ir::internal_error("a cached vreg must have a block count");
  if (--it->second == 0) {
    g.block_counts.erase(it);
    g.nodes.erase(v);
    g.adjacency.erase(v);
    node_changed(g, v);
    g.forbidden.erase(v);
  }
}

void add_node(InterferenceGraph& g, const VReg& v) {
  if (g.block_counts[v]++ == 0) {
    g.nodes.insert(v);
    g.adjacency.try_emplace(v);
    node_changed(g, v);
    g.forbidden.try_emplace(v, 0);
  }
}

void add_edge(InterferenceGraph& g, const VReg& a, const VReg& b) {
  const bool av = is_virtual(a), bv = is_virtual(b);
  if (!av && !bv) return;
  if (av && bv) {
    const auto key = edge_key(a, b);
    if (g.edge_counts[key]++ == 0) {
      g.adjacency[key.first].insert(key.second);
      g.adjacency[key.second].insert(key.first);
      edge_came(g, key.first, key.second);
    }
    return;
  }
  const VReg& v = av ? a : b;
  const PhysReg p = key_phys(av ? b : a);
  if (g.forbidden_counts[ForbiddenKey{v, p}]++ == 0) {
    g.forbidden[v] |= phys_bit(p);
    g.touched.push_back(v);
  }
}

VReg reg_of(std::uint64_t k) {
  return VReg{static_cast<std::uint32_t>(k & 0xFFFFFFFFu), static_cast<std::uint8_t>(k >> 32)};
}

VReg edge_reg(std::uint32_t code) {
  const std::uint32_t cls = code & 3;
  return VReg{code >> 2, cls == 3 ? kPhysClass : static_cast<std::uint8_t>(cls)};
}
std::pair<VReg, VReg> edge_regs(std::uint64_t e) {
  return {edge_reg(static_cast<std::uint32_t>(e >> 32)), edge_reg(static_cast<std::uint32_t>(e))};
}

void take_back(InterferenceGraph& g, const BlockInterference& c) {
  for (std::uint64_t e : c.edges) {
    const auto [a, b] = edge_regs(e);
    remove_edge(g, a, b);
  }
  for (std::uint64_t v : c.nodes) remove_node(g, reg_of(v));
}

// Puts a contribution's lists in order (the nodes are listed once each).
void finish(BlockInterference& c) {
  sort_keys(c.edges);
  sort_keys(c.nodes);
}

// What a block's contribution lost and gained, each list in order, no entry
// in both lists of a kind (repeats counted).
struct ContributionDifference {
  std::vector<std::uint64_t> gone_edges, come_edges, gone_nodes, come_nodes;
};

// Brings the counts from one contribution to the other by their difference:
// the nodes and pairs that come first, then the pairs and nodes that go.
// The count updates are built in place: one call per pair costs more than
// most updates themselves.
KZ_FLATTEN void apply_difference(InterferenceGraph& g, const ContributionDifference& d) {
  for (std::uint64_t k : d.come_nodes) add_node(g, reg_of(k));
  for (std::uint64_t e : d.come_edges) {
    const auto [a, b] = edge_regs(e);
    add_edge(g, a, b);
  }
  for (std::uint64_t e : d.gone_edges) {
    const auto [a, b] = edge_regs(e);
    remove_edge(g, a, b);
  }
  for (std::uint64_t k : d.gone_nodes) remove_node(g, reg_of(k));
}

// Takes the contributions `olds` back and adds `news`. Most entries of a
// redone stretch of code come out the same, so only the difference of the
// two (counted with repeats) touches the counts: what both hold would be
// taken back and added again, leaving every count, set and mask as it was.
void exchange(InterferenceGraph& g, std::span<const BlockInterference* const> olds,
              std::span<const BlockInterference* const> news) {
  using Edge = std::uint64_t;
  // One contribution's lists are used as they stand; several are merged
  // into a buffer of their own.
  using List = std::vector<std::uint64_t>;
  List buf[4];
  auto list_of = [](std::span<const BlockInterference* const> cs, List BlockInterference::*list,
                    List& out) -> const List& {
    if (cs.size() == 1) return cs[0]->*list;
    for (const BlockInterference* c : cs) out.insert(out.end(), (c->*list).begin(), (c->*list).end());
    sort_keys(out);
    return out;
  };
  // Calls gone(x) for each entry of a not matched in b and come(x) for each
  // of b not matched in a; both lists are sorted.
  auto differ = [](const auto& a, const auto& b, auto gone, auto come) {
    std::size_t i = 0, j = 0;
    while (i < a.size() || j < b.size()) {
      if (j == b.size() || (i < a.size() && a[i] < b[j])) gone(a[i++]);
      else if (i == a.size() || b[j] < a[i]) come(b[j++]);
      else ++i, ++j;
    }
  };
  const List& old_edges = list_of(olds, &BlockInterference::edges, buf[0]);
  const List& new_edges = list_of(news, &BlockInterference::edges, buf[1]);
  const List& old_nodes = list_of(olds, &BlockInterference::nodes, buf[2]);
  const List& new_nodes = list_of(news, &BlockInterference::nodes, buf[3]);
  ContributionDifference d;
  differ(old_nodes, new_nodes, [&](std::uint64_t k) { d.gone_nodes.push_back(k); },
         [&](std::uint64_t k) { d.come_nodes.push_back(k); });
  differ(old_edges, new_edges, [&](Edge e) { d.gone_edges.push_back(e); },
         [&](Edge e) { d.come_edges.push_back(e); });
  apply_difference(g, d);
}

// The same exchange for contributions taken back and added in pairs, most
// of whose entries two partners share: each pair's difference is found by a
// merge walk of its own sorted lists, and only those differences are put in
// order and matched against each other. A pair's common entries are common
// to the whole, so what remains is the difference of the whole: the counts
// change in the same order as when every list is merged first.
void exchange_pairs(InterferenceGraph& g, std::span<const BlockInterference* const> olds,
                    std::span<const BlockInterference* const> news) {
  std::vector<std::uint64_t> gone_edges, come_edges, gone_nodes, come_nodes;
  auto differ = [](const std::vector<std::uint64_t>& a, const std::vector<std::uint64_t>& b,
                   std::vector<std::uint64_t>& gone, std::vector<std::uint64_t>& come) {
    std::size_t i = 0, j = 0;
    while (i < a.size() || j < b.size()) {
      if (j == b.size() || (i < a.size() && a[i] < b[j])) gone.push_back(a[i++]);
      else if (i == a.size() || b[j] < a[i]) come.push_back(b[j++]);
      else ++i, ++j;
    }
  };
  static const BlockInterference kNone;
  for (std::size_t k = 0; k < std::max(olds.size(), news.size()); ++k) {
    const BlockInterference& o = k < olds.size() && olds[k] ? *olds[k] : kNone;
    const BlockInterference& n = k < news.size() && news[k] ? *news[k] : kNone;
    differ(o.edges, n.edges, gone_edges, come_edges);
    differ(o.nodes, n.nodes, gone_nodes, come_nodes);
  }
  BlockInterference gone{std::move(gone_edges), std::move(gone_nodes)};
  BlockInterference come{std::move(come_edges), std::move(come_nodes)};
  finish(gone);
  finish(come);
  const BlockInterference* old_side[] = {&gone};
  const BlockInterference* new_side[] = {&come};
  exchange(g, old_side, new_side);
}


// Empties a numbering when the scope that fills it ends, so that between
// calls it numbers none.
class EmptiedAtEnd {
 public:
  explicit EmptiedAtEnd(RegisterNumbers& numbers) : numbers_(numbers) {}
  ~EmptiedAtEnd() { numbers_.clear(); }
  EmptiedAtEnd(const EmptiedAtEnd&) = delete;
  EmptiedAtEnd& operator=(const EmptiedAtEnd&) = delete;

 private:
  RegisterNumbers& numbers_;
};

}  // namespace

std::uint32_t RegisterNumbers::id(const VReg& r) {
  const std::uint32_t code = edge_code(r);
  if (code >= by_code.size()) by_code.resize(std::size_t{code} + 1 + code / 2, kNone);
  std::uint32_t& slot = by_code[code];
  if (slot == kNone) {
    slot = static_cast<std::uint32_t>(regs.size());
    regs.push_back(r);
  }
  return slot;
}

std::uint32_t RegisterNumbers::find(const VReg& r) const {
  const std::uint32_t code = edge_code(r);
  return code < by_code.size() ? by_code[code] : kNone;
}

void RegisterNumbers::clear() {
  for (const VReg& r : regs) by_code[edge_code(r)] = kNone;
  regs.clear();
}

void RegisterMarks::begin() {
  if (++epoch == 0) {
    std::fill(mark.begin(), mark.end(), 0);
    epoch = 1;
  }
}

bool RegisterMarks::first(const VReg& r) {
  const std::uint32_t code = edge_code(r);
  if (code >= mark.size()) mark.resize(std::size_t{code} + 1 + code / 2, 0);
  if (mark[code] == epoch) return false;
  mark[code] = epoch;
  return true;
}

namespace {

// The registers whose exposed use or definition differs between a block's
// old summary and its new one, numbered into `moved`. Only a register the
// changed stretch names (the old and the new instructions between the
// common prefix and suffix) can differ: the others keep every reference in
// the same order. A stretch short against the summaries is looked through
// for them; else the summaries are compared whole.
void number_moved(const std::vector<VmInstr>& old_instrs, const std::vector<VmInstr>& new_instrs,
                  const vmir::CommonEnds& ends, const vmir::BlockUseDef& was, const vmir::BlockUseDef& now,
                  RegisterNumbers& moved) {
  const std::size_t stretch = old_instrs.size() + new_instrs.size() - 2 * (ends.prefix + ends.suffix);
  const std::size_t summaries = was.uses.size() + was.defs.size() + now.uses.size() + now.defs.size();
  if (8 * stretch < summaries) {
    thread_local vmir::UsesDefs lists;
    auto look = [&](const VReg& r) {
      if (moved.find(r) != RegisterNumbers::kNone) return;
      if (was.uses.contains(r) != now.uses.contains(r) || was.defs.contains(r) != now.defs.contains(r)) moved.id(r);
    };
    for (const auto* code : {&old_instrs, &new_instrs})
      for (std::size_t i = ends.prefix; i + ends.suffix < code->size(); ++i) {
        vmir::instr_uses_defs_into((*code)[i], lists);
        for (const VReg& r : lists.defs) look(r);
        for (const VReg& r : lists.uses) look(r);
      }
    return;
  }
  auto one_side = [&](const VRegSet& a, const VRegSet& b) {
    for (const VReg& r : a)
      if (!b.contains(r)) moved.id(r);
  };
  one_side(was.uses, now.uses);
  one_side(now.uses, was.uses);
  one_side(was.defs, now.defs);
  one_side(now.defs, was.defs);
}

// Solves the live-in and live-out sets of the dirty blocks again, the other
// blocks' live-in sets standing fixed. Every predecessor of a dirty block is
// dirty, so this is the least solution over the dirty blocks.
//
// Only the registers in `moved` (those some block's exposed uses or
// definitions gained or lost) can change: for any other register each
// block's equation is as it was, and so is its least solution. The fixed
// point runs over those registers alone, on bit sets, and a block's sets
// are built again only where their share of them changed; a set that is
// kept holds the other registers as they stood.
//
// A set built again holds its registers in the order of a numbering of the
// whole dirty region: the dirty blocks' exposed uses in block order, then
// the live-in sets of the fixed blocks they flow into in the order they are
// reached (the registers a dirty block's sets can hold). The region is
// numbered only when some set is built.
// A dirty block's live-out set that changed goes to `old_out` first; the
// sets that came out the same are kept as they are.
//
// The region's numbering goes into `number`, which numbers no register on
// entry and is emptied again at the end.
void solve_dirty_region(const VmFunction& next, vmir::FlowInfo& flow, const std::vector<char>& dirty,
                        const RegisterNumbers& moved, RegisterNumbers& number,
                        std::vector<std::optional<VRegSet>>& old_out) {
  vmir::VmLiveness& live = flow.liveness;
  const std::size_t n = next.blocks.size();
  const std::vector<VReg>& changing = moved.regs;
  if (changing.empty()) return;
  std::vector<std::size_t> blocks;
  std::vector<std::uint32_t> slot(n, UINT32_MAX);
  for (std::size_t b = 0; b < n; ++b)
    if (dirty[b]) {
      slot[b] = static_cast<std::uint32_t>(blocks.size());
      blocks.push_back(b);
    }
  // The fixed blocks that dirty ones flow into, in the order they are met.
  std::vector<std::uint32_t> fixed_slot(n, UINT32_MAX);
  std::vector<std::size_t> fixed;
  for (std::size_t b : blocks)
    for (std::size_t s : next.blocks[b].succs)
      if (s < n && !dirty[s] && fixed_slot[s] == UINT32_MAX) {
        fixed_slot[s] = static_cast<std::uint32_t>(fixed.size());
        fixed.push_back(s);
      }
  const std::size_t w = (changing.size() + 63) / 64;
  auto set = [](std::uint64_t* bits, std::uint32_t i) { bits[i >> 6] |= std::uint64_t{1} << (i & 63); };
  // A set's share of the moving registers as bits: asked of the set per
  // register when they are fewer, else found walking the set.
  auto share = [&](const VRegSet& from, std::uint64_t* bits) {
    if (changing.size() <= from.size()) {
      for (std::uint32_t i = 0; i < changing.size(); ++i)
        if (from.contains(changing[i])) set(bits, i);
    } else {
      for (const VReg& r : from)
        if (const std::uint32_t i = moved.find(r); i != RegisterNumbers::kNone) set(bits, i);
    }
  };
  std::vector<std::uint64_t> uses(blocks.size() * w, 0), kills(blocks.size() * w, 0), in(blocks.size() * w, 0),
      out(blocks.size() * w, 0), fixed_in(fixed.size() * w, 0), next_in(w);
  for (std::size_t k = 0; k < blocks.size(); ++k) {
    const vmir::BlockUseDef& ud = flow.use_def[blocks[k]];
    share(ud.uses, uses.data() + k * w);
    share(ud.defs, kills.data() + k * w);
  }
  for (std::size_t k = 0; k < fixed.size(); ++k) share(live.live_in[fixed[k]], fixed_in.data() + k * w);
  // A worklist over the dirty blocks, last block first: a block is solved
  // again only when the live-in set of one of its successors grew.
  std::vector<char> queued(blocks.size(), 1);
  std::vector<std::uint32_t> pending(blocks.size());
  for (std::size_t k = 0; k < blocks.size(); ++k) pending[k] = static_cast<std::uint32_t>(k);
  while (!pending.empty()) {
    const std::uint32_t k = pending.back();
    pending.pop_back();
    queued[k] = 0;
    std::uint64_t* o = out.data() + k * w;
    std::fill(o, o + w, 0);
    for (std::size_t s : next.blocks[blocks[k]].succs) {
      if (s >= n) continue;
      const std::uint64_t* src = dirty[s] ? in.data() + slot[s] * w : fixed_in.data() + fixed_slot[s] * w;
      for (std::size_t j = 0; j < w; ++j) o[j] |= src[j];
    }
    const std::uint64_t* u = uses.data() + k * w;
    const std::uint64_t* d = kills.data() + k * w;
    for (std::size_t j = 0; j < w; ++j) next_in[j] = u[j] | (o[j] & ~d[j]);
    std::uint64_t* i = in.data() + k * w;
    if (std::equal(next_in.begin(), next_in.end(), i)) continue;
    std::copy(next_in.begin(), next_in.end(), i);
    for (std::size_t p : flow.preds.at(blocks[k]))
      if (!queued.at(slot.at(p))) {
        queued[slot[p]] = 1;
        pending.push_back(slot[p]);
      }
  }
  // The sets whose share changed.
  std::vector<std::uint64_t> was(w);
  auto differs = [&](const VRegSet& set, const std::uint64_t* bits) {
    std::fill(was.begin(), was.end(), 0);
    share(set, was.data());
    return !std::equal(was.begin(), was.end(), bits);
  };
  std::vector<char> redo_in(blocks.size(), 0), redo_out(blocks.size(), 0);
  bool any = false;
  for (std::size_t k = 0; k < blocks.size(); ++k) {
    redo_in[k] = differs(live.live_in.at(blocks[k]), in.data() + k * w) ? 1 : 0;
    redo_out[k] = differs(live.live_out.at(blocks[k]), out.data() + k * w) ? 1 : 0;
    any = any || redo_in[k] || redo_out[k];
  }
  if (!any) return;
  const EmptiedAtEnd emptied(number);
  for (std::size_t b : blocks)
    for (const VReg& r : flow.use_def[b].uses) number.id(r);
  for (std::size_t s : fixed)
    for (const VReg& r : live.live_in[s]) number.id(r);
  // The set again: its other registers and the moving ones of the bits,
  // put in in the order of their numbers.
  std::vector<std::uint32_t> order;
  auto make = [&](const VRegSet& old, const std::uint64_t* bits) {
    order.clear();
    for (const VReg& r : old)
      if (moved.find(r) == RegisterNumbers::kNone) order.push_back(number.find(r));
    for (std::size_t j = 0; j < w; ++j)
      for (std::uint64_t x = bits[j]; x; x &= x - 1)
        order.push_back(number.find(changing[j * 64 + static_cast<std::size_t>(__builtin_ctzll(x))]));
    std::sort(order.begin(), order.end());
    if (!order.empty() && order.back() == RegisterNumbers::kNone)
      ir::internal_error("a live register of a dirty block must be read in the region or live into it");
    VRegSet r;
    for (std::uint32_t i : order) r.insert(number.regs[i]);
    return r;
  };
  for (std::size_t k = 0; k < blocks.size(); ++k) {
    const std::size_t b = blocks[k];
    if (redo_in[k]) live.live_in[b] = make(live.live_in[b], in.data() + k * w);
    if (!redo_out[k]) continue;
    VRegSet made = make(live.live_out[b], out.data() + k * w);
    old_out.at(b) = std::move(live.live_out[b]);
    live.live_out[b] = std::move(made);
  }
}

// The registers of `old_set` that `new_set` lacks, in key order, when
// `new_set` holds nothing else; else none.
std::vector<VReg> lost_registers(const VRegSet& old_set, const VRegSet& new_set) {
  if (new_set.size() >= old_set.size()) return {};
  for (const VReg& r : new_set)
    if (!old_set.contains(r)) return {};
  std::vector<VReg> gone;
  gone.reserve(old_set.size() - new_set.size());
  for (const VReg& r : old_set)
    if (!new_set.contains(r)) gone.push_back(r);
  std::sort(gone.begin(), gone.end(), [](const VReg& a, const VReg& b) { return a.key() < b.key(); });
  return gone;
}

// The common ends of a block's old and new code, comparing only what the
// rewrite did not tell is as it was (all of it when `known` is null). Under
// the edit checks the answer is compared with that of the whole lists, a
// difference counted and the whole lists' answer taken.
vmir::CommonEnds told_common_ends(const std::vector<VmInstr>& oi, const std::vector<VmInstr>& ni,
                                  const vmir::KnownEnds* known) {
  if (!known) return vmir::common_ends(oi, ni);
  const vmir::CommonEnds told = vmir::common_ends(oi, ni, *known);
  if (!mi_liveness::edit_checks()) return told;
  const vmir::CommonEnds whole = vmir::common_ends(oi, ni);
  if (whole.prefix == told.prefix && whole.suffix == told.suffix) return told;
  mi_liveness::count_edit_check_failure();
  return whole;
}

// The code a commit replaces: a whole function, or the function as a rewrite
// in place left it together with the old instructions of the blocks it
// changed (the other blocks are as they were).
struct OldCode {
  const VmFunction* whole = nullptr;
  const std::vector<std::optional<std::vector<VmInstr>>>* saved = nullptr;
  const VmFunction* next = nullptr;

  std::size_t blocks() const { return whole ? whole->blocks.size() : next->blocks.size(); }
  bool kept(std::size_t b) const { return !whole && (b >= saved->size() || !(*saved)[b]); }
  const std::vector<VmInstr>& instrs(std::size_t b) const {
    if (whole) return whole->blocks[b].instrs;
    return kept(b) ? next->blocks.at(b).instrs : *(*saved)[b];
  }
  const std::vector<std::size_t>& succs(std::size_t b) const {
    return whole ? whole->blocks[b].succs : next->blocks.at(b).succs;
  }
  bool lone() const { return blocks() == 1 && succs(0).empty(); }
  // What the rewrite told of the ends of the blocks it changed, if it did.
  const std::vector<std::optional<vmir::KnownEnds>>* known = nullptr;
  // The common ends of block b's old and new code (see `told_common_ends`).
  vmir::CommonEnds ends(std::size_t b) const {
    const bool told = known && b < known->size() && (*known)[b];
    return told_common_ends(instrs(b), next->blocks.at(b).instrs, told ? &*(*known)[b] : nullptr);
  }
};

// Pairs each instruction of `ni` with an equal one of `oi`, in order, as a
// rewrite that changes or removes some instructions and puts new ones
// beside them leaves the rest: `old_of[j]` is the old instruction of new
// instruction j, or kNoMatch. The common ends `ends` pair as they stand;
// between them an old instruction is looked for a few places ahead. Any
// pairing of equal instructions in order is a right one, a poor one only
// costs time. With `replaced` given (see `commit_rewrite_stretches`), an old
// instruction the rewrite moved unchanged is not compared where the search
// would find it first, at its moved place; under the edit checks it is, a
// difference counted and the search made as without.
constexpr std::size_t kNoMatch = SIZE_MAX;
std::size_t match_instructions(std::span<const VmInstr> oi, std::span<const VmInstr> ni,
                               const vmir::CommonEnds& ends, std::vector<std::size_t>& old_of,
                               ReplacedInstrs replaced = {}) {
  constexpr std::size_t kAhead = 8;
  old_of.assign(ni.size(), kNoMatch);
  for (std::size_t k = 0; k < ends.prefix; ++k) old_of[k] = k;
  for (std::size_t k = 1; k <= ends.suffix; ++k) old_of[ni.size() - k] = oi.size() - k;
  const std::size_t old_end = oi.size() - ends.suffix, new_end = ni.size() - ends.suffix;
  std::size_t i = ends.prefix, j = ends.prefix, matched = ends.prefix + ends.suffix;
  std::size_t next_replaced = 0;  // the first entry of `replaced` at or past i
  while (i < old_end && j < new_end) {
    if (!replaced.empty()) {
      while (next_replaced < replaced.size() && replaced[next_replaced].first < i) ++next_replaced;
      const bool moved = next_replaced == replaced.size() || replaced[next_replaced].first != i;
      const std::size_t made = next_replaced == 0 ? 0 : replaced[next_replaced - 1].second;
      if (moved && i + made - next_replaced == j) {
        if (!mi_liveness::edit_checks() || ni[j] == oi[i]) {
          old_of[j++] = i++;
          ++matched;
          continue;
        }
        mi_liveness::count_edit_check_failure();
      }
    }
    std::size_t k = j;
    const std::size_t limit = std::min(new_end, j + kAhead + 1);
    while (k < limit && !(ni[k] == oi[i])) ++k;
    if (k == limit) {
      ++i;
      continue;
    }
    old_of[k] = i++;
    j = k + 1;
    ++matched;
  }
  return matched;
}

// The registers whose liveness a rewrite may have changed: those the
// instructions it took out or put in name, and those that entered or left
// the live-out set (none left when `old_out` is null); in key order.
std::vector<VReg> named_by_change(const std::vector<VmInstr>& oi, const std::vector<VmInstr>& ni,
                                  const std::vector<std::size_t>& old_of, const VRegSet* old_out,
                                  const VRegSet& new_out) {
  std::vector<char> old_kept(oi.size(), 0);
  for (std::size_t o : old_of)
    if (o != kNoMatch) old_kept[o] = 1;
  std::vector<VReg> named;
  thread_local vmir::UsesDefs lists;
  auto add = [&](const VmInstr& in) {
    vmir::instr_uses_defs_into(in, lists);
    named.insert(named.end(), lists.defs.begin(), lists.defs.end());
    named.insert(named.end(), lists.uses.begin(), lists.uses.end());
  };
  for (std::size_t i = 0; i < oi.size(); ++i)
    if (!old_kept[i]) add(oi[i]);
  for (std::size_t j = 0; j < ni.size(); ++j)
    if (old_of[j] == kNoMatch) add(ni[j]);
  if (old_out) {
    for (const VReg& r : *old_out)
      if (!new_out.contains(r)) named.push_back(r);
    for (const VReg& r : new_out)
      if (!old_out->contains(r)) named.push_back(r);
  }
  std::sort(named.begin(), named.end(), [](const VReg& a, const VReg& b) { return a.key() < b.key(); });
  named.erase(std::unique(named.begin(), named.end()), named.end());
  return named;
}

// A block whose code stayed as it was while its live-out set only lost
// registers: its records lost them from their points on, and its
// contribution loses the pairs they made there.
struct BlockDrop {
  std::size_t block;
  std::vector<vmir::DroppedReg> regs;
};
// A block whose code changed: its records and live-out set as they were
// (no live-out set when it stayed the same), and, when enough of it stayed,
// the pairing of its instructions with the old ones and the registers whose
// liveness may have changed.
struct BlockChange {
  std::size_t block;
  vmir::InstrLiveSets old_sets;
  std::optional<VRegSet> old_out;
  std::vector<std::size_t> old_of;
  std::vector<VReg> named;
  vmir::CommonEnds ends;  // of the old and new code, which the pairing pairs as they stand
};

// Brings the liveness up to date and lists, in increasing order, the blocks
// whose contribution must be redone.
// A one-block function's old instruction sets go to `lone_old` when given;
// each block's common ends of its old and new instructions go to
// `block_ends` when given (left empty when the records were made afresh);
// the blocks whose records were brought up to date by dropping registers go
// to `drops`, and the blocks whose code changed with their old records to
// `changes`, when given (they are listed too).
std::vector<std::size_t> refresh_liveness(const OldCode& cur, const VmFunction& next, vmir::FlowInfo& flow,
                                          RegisterTables& tables, vmir::InstrLiveSets* lone_old, std::vector<BlockDrop>* drops = nullptr,
                                          std::vector<BlockChange>* changes = nullptr,
                                          std::vector<vmir::CommonEnds>* block_ends = nullptr) {
  vmir::VmLiveness& live = flow.liveness;
  const std::size_t n = next.blocks.size();
  std::vector<std::size_t> redo;
  auto all = [&] {
    for (std::size_t b = 0; b < n; ++b) redo.push_back(b);
  };
  if (cur.lone() && lone_block(next)) {
    const auto& oi = cur.instrs(0);
    const auto& ni = next.blocks[0].instrs;
    if (live.instr_sets.size() != 1 || live.live_out.size() != 1 || live.live_in.size() != 1)
      ir::internal_error("the liveness of a one-block function has one record");
    vmir::InstrLiveSets before = std::move(live.instr_sets[0]);
    const vmir::CommonEnds ends = cur.ends(0);
    live.instr_sets[0] = vmir::update_instr_live_sets(ni, before, ends.prefix, ends.suffix, live.live_out[0]);
    if (lone_old) *lone_old = std::move(before);
    if (block_ends) block_ends->assign(1, ends);
    live.live_in[0] = ni.empty() ? live.live_out[0] : *live.instr_sets[0].before.front();
    if (ends.prefix != oi.size() || ends.prefix != ni.size()) redo.push_back(0);
    return redo;
  }
  if (cur.blocks() == n && n <= 1) {
    live = vmir::compute_liveness(next);
    all();
    return redo;
  }
  bool same_shape = cur.blocks() == n && flow.use_def.size() == n && flow.use_def_order.size() == n &&
                    flow.preds.size() == n;
  for (std::size_t b = 0; same_shape && cur.whole && b < n; ++b) same_shape = cur.succs(b) == next.blocks[b].succs;
  if (!same_shape) {
    flow = vmir::analyze_flow(next);
    all();
    return redo;
  }
  std::vector<char> changed(n, 0), dirty(n, 0);
  std::vector<std::size_t> work;
  RegisterNumbers& moved = tables.moved;
  const EmptiedAtEnd emptied(moved);
  // Each block's old and new instructions are compared once: their common
  // ends serve the records' update and the pairing alike.
  std::vector<vmir::CommonEnds> ends(n);
  for (std::size_t b = 0; b < n; ++b) {
    ends[b].prefix = next.blocks[b].instrs.size();
    if (cur.kept(b)) continue;
    const auto& oi = cur.instrs(b);
    const auto& ni = next.blocks[b].instrs;
    ends[b] = cur.ends(b);
    if (ends[b].prefix == oi.size() && ends[b].prefix == ni.size()) continue;
    changed[b] = 1;
    vmir::BlockUseDef ud = instr_vreg_lists(next.blocks[b].instrs, ends[b].prefix, flow.use_def_order[b]);
    if (vmir::same_set(ud.defs, flow.use_def[b].defs) && vmir::same_set(ud.uses, flow.use_def[b].uses)) continue;
    number_moved(oi, ni, ends[b], flow.use_def[b], ud, moved);
    flow.use_def[b] = std::move(ud);
    dirty[b] = 1;
    work.push_back(b);
  }
  if (block_ends) *block_ends = ends;
  while (!work.empty()) {
    const std::size_t b = work.back();
    work.pop_back();
    for (std::size_t p : flow.preds.at(b))
      if (!dirty.at(p)) {
        dirty[p] = 1;
        work.push_back(p);
      }
  }
  std::vector<std::optional<VRegSet>> old_out(n);
  solve_dirty_region(next, flow, dirty, moved, tables.region, old_out);
  for (std::size_t b = 0; b < n; ++b) {
    const bool out_changed = old_out[b].has_value();
    if (!changed[b] && !out_changed) continue;
    if (!changed[b] && drops) {
      std::vector<VReg> gone = lost_registers(*old_out[b], live.live_out[b]);
      if (!gone.empty()) {
        std::vector<vmir::DroppedReg> regs = vmir::dropped_registers(next.blocks[b].instrs, flow.use_def[b], gone);
        vmir::drop_instr_live_sets(live.instr_sets.at(b), regs);
        drops->push_back(BlockDrop{b, std::move(regs)});
        redo.push_back(b);
        continue;
      }
    }
    const auto& oi = cur.instrs(b);
    const auto& ni = next.blocks[b].instrs;
    if (changes && changed[b]) {
      // Where most of the block stayed, the registers whose liveness the
      // change may have moved are listed for its contribution.
      BlockChange ch{b, {}, std::move(old_out[b]), {}, {}, ends[b]};
      const VRegSet* was_out = ch.old_out ? &*ch.old_out : nullptr;
      const std::size_t matched = match_instructions(oi, ni, ends[b], ch.old_of);
      if (2 * matched >= ni.size()) ch.named = named_by_change(oi, ni, ch.old_of, was_out, live.live_out[b]);
      else ch.old_of.clear();
      vmir::InstrLiveSets sets = vmir::update_instr_live_sets(ni, live.instr_sets.at(b), ends[b].prefix,
                                                              was_out ? 0 : ends[b].suffix, live.live_out[b]);
      ch.old_sets = std::move(live.instr_sets[b]);
      live.instr_sets[b] = std::move(sets);
      changes->push_back(std::move(ch));
      redo.push_back(b);
      continue;
    }
    live.instr_sets.at(b) = vmir::update_instr_live_sets(ni, live.instr_sets[b], ends[b].prefix,
                                                         old_out[b] ? 0 : ends[b].suffix, live.live_out[b]);
    redo.push_back(b);
  }
  return redo;
}

}  // namespace

namespace {


// One instruction's share of a contribution: its registers, and a pair for
// each register it defines while another of its bank is live after it.
void add_instr_interference(BlockInterference& c, const VmInstr& in, const vmir::LiveMembers& after,
                            const VRegSet& full_width, RegisterMarks& marks) {
  for_each_interference(
      in, after, full_width,
      [&](const VReg& d, const VReg& l) {
        c.edges.push_back(std::uint64_t{edge_code(d)} << 32 | edge_code(l));
        if (is_virtual(l) && marks.first(l)) c.nodes.push_back(l.key());
      },
      [&](const VReg& k) {
        if (is_virtual(k) && marks.first(k)) c.nodes.push_back(k.key());
      });
}

// Puts one instruction's list in order. The registers live after it come
// in their store's numbering, which in most code runs against the register
// order: a short list is turned round and each key moved back past those
// it is still out of order with, which costs no more than a sort at worst;
// a longer one is sorted.
void sort_from_descending(std::vector<std::uint64_t>& keys) {
  if (keys.size() > 64) {
    sort_keys(keys);
    return;
  }
  std::reverse(keys.begin(), keys.end());
  for (std::size_t i = 1; i < keys.size(); ++i) {
    const std::uint64_t k = keys[i];
    std::size_t j = i;
    for (; j > 0 && k < keys[j - 1]; --j) keys[j] = keys[j - 1];
    keys[j] = k;
  }
}

// The contribution of one instruction alone, in order.
BlockInterference instr_interference(const VmInstr& in, const vmir::LiveSet& after_set, const VRegSet& full_width,
                                     RegisterMarks& marks) {
  const vmir::LiveMembers after = after_set.members();
  BlockInterference c;
  // Room for a definition's pairs with every register live after it, and
  // for those registers and the instruction's own as nodes.
  c.edges.reserve(after.size());
  c.nodes.reserve(after.size() + 4);
  marks.begin();
  add_instr_interference(c, in, after, full_width, marks);
  sort_from_descending(c.edges);
  sort_from_descending(c.nodes);
  return c;
}

// A block's contribution after its code stayed as it was and the registers
// of `dropped` left its live sets from their points on: the pairs each made
// there go (a register the block does not name leaves every pair and the
// node list), the rest stands.
BlockInterference dropped_interference(const BlockInterference& old, const VmBlock& block,
                                       const std::vector<vmir::DroppedReg>& dropped, const VRegSet& full_width) {
  std::vector<std::uint32_t> unnamed;   // edge codes of the registers the block does not name
  std::vector<std::uint64_t> unnamed_keys;
  std::size_t first = block.instrs.size();
  for (const vmir::DroppedReg& d : dropped) {
    if (d.from == 0) {
      unnamed.push_back(edge_code(d.reg));
      if (is_virtual(d.reg)) unnamed_keys.push_back(d.reg.key());
    } else {
      first = std::min(first, d.from - 1);
    }
  }
  // The pairs of a named register, from its last reference on, where it was
  // live after every instruction.
  std::vector<std::uint64_t> gone;
  thread_local vmir::UsesDefs lists;
  std::vector<VReg> live;
  for (std::size_t i = first; i < block.instrs.size(); ++i) {
    live.clear();
    for (const vmir::DroppedReg& d : dropped)
      if (d.from != 0 && d.from <= i + 1) live.push_back(d.reg);
    const VmInstr& in = block.instrs[i];
    vmir::instr_uses_defs_into(in, lists);
    for_each_defined_interference(in, lists.defs, live, full_width, [&](const VReg& d, const VReg& l) {
      gone.push_back(std::uint64_t{edge_code(d)} << 32 | edge_code(l));
    });
  }
  sort_keys(gone);
  BlockInterference c;
  c.edges.reserve(old.edges.size());
  std::size_t g = 0;
  for (std::uint64_t e : old.edges) {
    if (std::find(unnamed.begin(), unnamed.end(), static_cast<std::uint32_t>(e)) != unnamed.end()) continue;
    if (g < gone.size() && gone[g] < e) break;
    if (g < gone.size() && gone[g] == e) {
      ++g;
      continue;
    }
    c.edges.push_back(e);
  }
  if (g != gone.size()) ir::internal_error("a dropped register's pair must be in its block's contribution");
  c.nodes.reserve(old.nodes.size());
  for (std::uint64_t k : old.nodes)
    if (std::find(unnamed_keys.begin(), unnamed_keys.end(), k) == unnamed_keys.end()) c.nodes.push_back(k);
  return c;
}

// Whether an instruction counts as a copy or not may turn on whether its
// registers are full-width: a word or byte move between two registers.
// A move between two plain registers below long size: only such a move can
// turn. The kind and size are looked at first, in place: the walks over
// every instruction meet few moves below long size.
[[gnu::always_inline]] inline bool narrow_move_kind(const VmInstr& in) {
  return in.size != vmir::Size::Long && (in.kind == m680x0::InstrKind::Move || in.kind == m680x0::InstrKind::Movea);
}
bool narrow_move_operands(const VmInstr& in) { return !in.reads_dst && plain_reg(in.src) && plain_reg(in.dst); }
bool narrow_move(const VmInstr& in) { return narrow_move_kind(in) && narrow_move_operands(in); }
bool narrow_move_turns_on(const VmInstr& in, const VRegSet& changed) {
  if (changed.empty() || !narrow_move_operands(in)) return false;
  auto s = plain_reg(in.src), d = plain_reg(in.dst);
  return changed.contains(*s) || changed.contains(*d);
}
[[gnu::always_inline]] inline bool copy_turns_on(const VmInstr& in, const VRegSet& changed) {
  return narrow_move_kind(in) && narrow_move_turns_on(in, changed);
}

// The sorted list `keys` without the entries of `gone` (each must be there;
// repeats count) and with those of `come`; both sorted. The stretches in
// between are copied whole.
std::vector<std::uint64_t> merged_keys(const std::vector<std::uint64_t>& keys, const std::vector<std::uint64_t>& gone,
                                       const std::vector<std::uint64_t>& come) {
  std::vector<std::uint64_t> out;
  out.reserve(keys.size() + come.size());
  auto at = keys.begin();
  std::size_t g = 0, k = 0;
  while (g < gone.size() || k < come.size()) {
    const bool take_gone = k == come.size() || (g < gone.size() && gone[g] <= come[k]);
    const std::uint64_t next = take_gone ? gone[g] : come[k];
    const auto upto = std::lower_bound(at, keys.end(), next);
    out.insert(out.end(), at, upto);
    at = upto;
    if (take_gone) {
      if (at == keys.end() || *at != next) ir::internal_error("a pair taken out must be in its block's contribution");
      ++at;
      ++g;
    } else {
      out.push_back(next);
      ++k;
    }
  }
  out.insert(out.end(), at, keys.end());
  return out;
}

// A block's contribution after a rewrite changed some of its instructions,
// from the one it had: the pairs of the instructions that went are taken
// out and those of the new ones put in, and an instruction that stayed
// changes its pairs only with the registers the rewrite's instructions name
// and those that entered or left the live-out set, as no other register's
// liveness can have changed. None when too little of the block stayed, or
// when a move in it may have changed between copy and not.
struct PatchedContribution {
  BlockInterference contribution;
  ContributionDifference difference;
};

// Which of a list of registers live sets hold, found from the sets' members
// without building them. The answer for the last set asked about on each of
// two sides is kept, as neighbouring points share their sets. A register's
// place in the list is found by its graph code in `places`, filled while the
// object stands and given back with every code out of the list.
class NamedMembers {
 public:
  NamedMembers(const std::vector<VReg>& named, std::vector<std::uint32_t>& places) : named_(named), place_(places) {
    for (std::size_t k = 0; k < named_.size(); ++k) {
      const std::uint32_t code = edge_code(named_[k]);
      if (code >= place_.size()) place_.resize(std::size_t{code} + 1 + code / 2, kOut);
      place_[code] = static_cast<std::uint32_t>(k);
    }
    for (Side& s : sides_) s.in.assign(named.size(), 0);
  }
  ~NamedMembers() {
    for (const VReg& r : named_) place_[edge_code(r)] = kOut;
  }
  NamedMembers(const NamedMembers&) = delete;
  NamedMembers& operator=(const NamedMembers&) = delete;

  // Per register of the list, whether `set` holds it; `side` 0 or 1.
  const std::vector<char>& of(int side, const vmir::LiveSet& set) {
    Side& s = sides_[side];
    if (s.valid && s.set == set) return s.in;
    std::fill(s.in.begin(), s.in.end(), 0);
    const std::size_t bound = place_.size();
    for (const VReg& r : set.members()) {
      const std::uint32_t code = edge_code(r);
      if (code < bound && place_[code] != kOut) s.in[place_[code]] = 1;
    }
    s.set = set;
    s.valid = true;
    return s.in;
  }

 private:
  static constexpr std::uint32_t kOut = RegisterTables::kNoPlace;
  struct Side {
    vmir::LiveSet set;
    std::vector<char> in;
    bool valid = false;
  };
  const std::vector<VReg>& named_;
  std::vector<std::uint32_t>& place_;
  Side sides_[2];
};
// Built with the calls it makes in place (the list pushes and pair walks
// run once per pair).
KZ_FLATTEN std::optional<PatchedContribution> changed_interference(
    const BlockInterference& old, const std::vector<VmInstr>& oi, const vmir::InstrLiveSets& os,
    const std::vector<VmInstr>& ni, const vmir::InstrLiveSets& ns,
    const std::vector<std::size_t>& old_of, const vmir::CommonEnds& ends,
    const std::vector<VReg>& named, const vmir::BlockUseDef& summary, const VRegSet& live_out,
    const VRegSet& full_width, const VRegSet& width_changed, RegisterTables& tables) {
  if (os.after.size() != oi.size() || ns.after.size() != ni.size())
    ir::internal_error("a block's live sets must have one entry per instruction");
  if (old_of.size() != ni.size()) return std::nullopt;
  if (ends.prefix + ends.suffix > std::min(oi.size(), ni.size()))
    ir::internal_error("the common ends of two blocks must fit in both");
  if (!width_changed.empty())
    for (const auto* list : {&oi, &ni})
      for (const VmInstr& in : *list)
        if (copy_turns_on(in, width_changed)) return std::nullopt;
  // The common ends pair as they stand: only the code between them has
  // instructions that went or came, and only their pairs are looked at.
  const std::size_t old_end = oi.size() - ends.suffix, new_end = ni.size() - ends.suffix;
  std::vector<char> old_kept(old_end - ends.prefix, 0);  // from the prefix on
  for (std::size_t j = ends.prefix; j < new_end; ++j)
    if (old_of[j] != kNoMatch) old_kept[old_of[j] - ends.prefix] = 1;
  thread_local vmir::UsesDefs lists;
  // The lists are kept per thread, emptied here: a commit patches a block
  // or two each round, and their room stays for the next.
  thread_local std::vector<std::uint64_t> gone, come;
  thread_local std::vector<std::uint64_t> added, doubtful;  // node keys that come, and that may go
  gone.clear();
  come.clear();
  added.clear();
  doubtful.clear();
  auto edge = [](const VReg& d, const VReg& l) { return std::uint64_t{edge_code(d)} << 32 | edge_code(l); };
  auto refs = [&](std::vector<std::uint64_t>& keys) {
    for (const auto* list : {&lists.defs, &lists.uses})
      for (const VReg& r : *list)
        if (is_virtual(r)) keys.push_back(r.key());
  };
  for (std::size_t i = ends.prefix; i < old_end; ++i) {
    if (old_kept[i - ends.prefix]) continue;
    vmir::instr_uses_defs_into(oi[i], lists);
    refs(doubtful);
    for_each_defined_interference(oi[i], lists.defs, os.after[i].members(), full_width, [&](const VReg& d, const VReg& l) {
      gone.push_back(edge(d, l));
      if (is_virtual(l)) doubtful.push_back(l.key());
    });
  }
  for (std::size_t j = ends.prefix; j < new_end; ++j) {
    if (old_of[j] != kNoMatch) continue;
    vmir::instr_uses_defs_into(ni[j], lists);
    refs(added);
    for_each_defined_interference(ni[j], lists.defs, ns.after[j].members(), full_width, [&](const VReg& d, const VReg& l) {
      come.push_back(edge(d, l));
      if (is_virtual(l)) added.push_back(l.key());
    });
  }
  // The registers whose liveness differs between a kept instruction's old
  // and new live-after sets, each with the side that holds it: found in
  // full from both sets where the walk back meets a kept instruction that
  // does not follow the one after it on both sides, and carried back
  // across a kept instruction otherwise. A kept instruction does the same
  // on both sides, so before it the sets differ in what they differed in
  // after it less the registers it names (it erases its definitions and
  // puts its uses in on either side); the registers the rewrite's own
  // instructions name are all in `named`, so nothing outside `named` ever
  // differs.
  struct Moved {
    VReg reg;
    bool in_new;
  };
  std::vector<Moved> moved;
  std::vector<VReg> left, entered;
  NamedMembers in(named, tables.places);
  std::size_t next_old = kNoMatch;  // the old instruction of the kept one walked before, when it is j + 1
  for (std::size_t j = ni.size(); j-- > 0 && !named.empty();) {
    const std::size_t i = old_of[j];
    if (i == kNoMatch) {
      next_old = kNoMatch;
      continue;
    }
    const bool follows = next_old != kNoMatch && next_old == i + 1;
    next_old = i;
    if (!follows) {
      moved.clear();
      if (!(os.after[i] == ns.after[j])) {
        const std::vector<char>& in_was = in.of(0, os.after[i]);
        const std::vector<char>& in_now = in.of(1, ns.after[j]);
        for (std::size_t k = 0; k < named.size(); ++k)
          if (in_was[k] != in_now[k]) moved.push_back(Moved{named[k], in_now[k] != 0});
      }
    }
    if (moved.empty()) {
      // Along the common ends each kept instruction follows the one after
      // it, so nothing moves again until the code between them: the rest
      // of the suffix is passed over, and the rest of the prefix left.
      if (j < ends.prefix) break;
      if (j > new_end) {
        j = new_end;
        next_old = old_end;
      }
      continue;
    }
    vmir::instr_uses_defs_into(ni[j], lists);
    if (!lists.defs.empty()) {
      left.clear();
      entered.clear();
      for (const Moved& m : moved) (m.in_new ? entered : left).push_back(m.reg);
      if (!left.empty())
        for_each_defined_interference(ni[j], lists.defs, left, full_width, [&](const VReg& d, const VReg& l) {
          gone.push_back(edge(d, l));
          if (is_virtual(l)) doubtful.push_back(l.key());
        });
      if (!entered.empty())
        for_each_defined_interference(ni[j], lists.defs, entered, full_width, [&](const VReg& d, const VReg& l) {
          come.push_back(edge(d, l));
          if (is_virtual(l)) added.push_back(l.key());
        });
    }
    std::erase_if(moved, [&](const Moved& m) {
      return std::find(lists.defs.begin(), lists.defs.end(), m.reg) != lists.defs.end() ||
             std::find(lists.uses.begin(), lists.uses.end(), m.reg) != lists.uses.end();
    });
  }
  sort_keys(gone);
  sort_keys(come);
  PatchedContribution out;
  BlockInterference& c = out.contribution;
  c.edges = merged_keys(old.edges, gone, come);
  {
    // What both lists hold cancels out.
    ContributionDifference& d = out.difference;
    std::size_t g = 0, k = 0;
    while (g < gone.size() || k < come.size()) {
      if (k == come.size() || (g < gone.size() && gone[g] < come[k])) d.gone_edges.push_back(gone[g++]);
      else if (g == gone.size() || come[k] < gone[g]) d.come_edges.push_back(come[k++]);
      else ++g, ++k;
    }
  }
  // A node that may go stays while the block names it or it is paired. A
  // register the block does not name is live at all its points or at none,
  // as it is live out of it or not: out of it, it is in no pair.
  sort_keys(added);
  added.erase(std::unique(added.begin(), added.end()), added.end());
  sort_keys(doubtful);
  doubtful.erase(std::unique(doubtful.begin(), doubtful.end()), doubtful.end());
  std::vector<std::uint64_t> dropped;
  {
    std::vector<std::uint32_t> codes;
    for (std::uint64_t k : doubtful) {
      if (std::binary_search(added.begin(), added.end(), k)) continue;
      const VReg r = reg_of(k);
      if (summary.defs.contains(r) || summary.uses.contains(r)) continue;
      if (!live_out.contains(r)) {
        dropped.push_back(k);
        continue;
      }
      codes.push_back(edge_code(r));
    }
    if (!codes.empty()) {
      // Marked while unpaired; each pair met unmarks its register.
      RegisterMarks& marks = tables.marks;
      marks.begin();
      for (std::uint32_t code : codes) marks.first(edge_reg(code));
      std::size_t left = codes.size();
      for (std::size_t k = 0; k < c.edges.size() && left != 0; ++k) {
        const auto l = static_cast<std::uint32_t>(c.edges[k]);
        if (marks.marked(l)) {
          marks.mark[l] = 0;
          --left;
        }
      }
      for (std::uint32_t code : codes)
        if (marks.marked(code)) dropped.push_back(edge_reg(code).key());
    }
    sort_keys(dropped);
  }
  c.nodes.reserve(old.nodes.size() + added.size());
  {
    // The old list less the dropped keys, with the added ones it lacks (the
    // two lists share no key); the stretches in between are copied whole.
    auto at = old.nodes.begin();
    std::size_t a = 0, d = 0;
    while (a < added.size() || d < dropped.size()) {
      const bool add = d == dropped.size() || (a < added.size() && added[a] < dropped[d]);
      const std::uint64_t next = add ? added[a++] : dropped[d++];
      const auto upto = std::lower_bound(at, old.nodes.end(), next);
      c.nodes.insert(c.nodes.end(), at, upto);
      at = upto;
      const bool held = at != old.nodes.end() && *at == next;
      if (held) ++at;
      if (add) {
        c.nodes.push_back(next);
        if (!held) out.difference.come_nodes.push_back(next);
      }
    }
    c.nodes.insert(c.nodes.end(), at, old.nodes.end());
  }
  out.difference.gone_nodes = std::move(dropped);
  return out;
}

}  // namespace

namespace {

// The full-width sets of a new graph, with their counts.
void count_full_width(InterferenceGraph& g, const VmFunction& fn) {
  for (const VmBlock& b : fn.blocks)
    for (const VmInstr& in : b.instrs) {
      g.narrow_moves += narrow_move(in) ? 1 : 0;
      for (const std::optional<VReg>& r : full_width_operands(in))
        if (r && g.full_width_counts[*r]++ == 0) {
          g.full_width_keys.insert(*r);
          if (is_virtual(*r)) g.full_width.insert(*r);
        }
    }
}

}  // namespace

BlockInterference block_interference(const VmBlock& block, const vmir::InstrLiveSets& sets,
                                     const VRegSet& full_width, RegisterTables& tables) {
  BlockInterference c;
  const auto& ins = block.instrs;
  if (sets.after.size() != ins.size()) ir::internal_error("a block's live sets must have one entry per instruction");
  tables.marks.begin();
  for (std::size_t i = 0; i < ins.size(); ++i)
    add_instr_interference(c, ins[i], sets.after[i].members(), full_width, tables.marks);
  finish(c);
  return c;
}

void add_block_interference(InterferenceGraph& g, const BlockInterference& c) {
  for (std::uint64_t v : c.nodes) add_node(g, reg_of(v));
  for (std::uint64_t e : c.edges) {
    const auto [a, b] = edge_regs(e);
    add_edge(g, a, b);
  }
}

InterferenceGraph build_interference(const VmFunction& fn, const std::vector<vmir::InstrLiveSets>& sets) {
  InterferenceGraph g;
  g.serial = next_serial();
  count_full_width(g, fn);
  const VRegSet& full = g.full_width;
  const std::size_t n = std::min(fn.blocks.size(), sets.size());
  g.blocks.reserve(fn.blocks.size());
  for (std::size_t b = 0; b < n; ++b) {
    g.blocks.push_back(block_interference(fn.blocks[b], sets[b], full, g.tables));
    add_block_interference(g, g.blocks.back());
  }
  // A new graph has changed nothing yet.
  g.touched.clear();
  return g;
}

InterferenceGraph build_instruction_interference(const VmFunction& fn, const vmir::InstrLiveSets& sets) {
  if (!lone_block(fn) || sets.after.size() != fn.blocks[0].instrs.size())
    ir::internal_error("an instruction-wise graph needs one block without successors");
  InterferenceGraph g;
  g.serial = next_serial();
  g.per_instruction = true;
  count_full_width(g, fn);
  const auto& ins = fn.blocks[0].instrs;
  g.blocks.resize(ins.size());
  for (std::size_t i = 0; i < ins.size(); ++i) {
    g.blocks[i] = instr_interference(ins[i], sets.after[i], g.full_width, g.tables.marks);
    add_block_interference(g, g.blocks[i]);
  }
  g.touched.clear();
  return g;
}

namespace {

// Brings the graph's full-width sets from the old instructions of a stretch
// of code to its new ones: the new are counted in before the old are taken
// out, so a register both make full-width never leaves the sets. `changed`
// gets the virtual registers that entered or left them.
class FullWidthRecount {
 public:
  explicit FullWidthRecount(InterferenceGraph& g) : g_(g) {}

  void count_in(const VmInstr& in) {
    g_.narrow_moves += narrow_move(in) ? 1 : 0;
    for (const std::optional<VReg>& r : full_width_operands(in)) {
      if (!r) continue;
      std::uint32_t& c = g_.full_width_counts[*r];
      if (is_virtual(*r)) was_full_.try_emplace(*r, c != 0);
      if (c++ != 0) continue;
      g_.full_width_keys.insert(*r);
      if (is_virtual(*r)) g_.full_width.insert(*r);
    }
  }
  void count_out(const VmInstr& in) {
    if (narrow_move(in)) {
      if (g_.narrow_moves == 0) ir::internal_error("a narrow move taken out must have been counted");
      --g_.narrow_moves;
    }
    for (const std::optional<VReg>& r : full_width_operands(in)) {
      if (!r) continue;
      auto it = g_.full_width_counts.find(*r);
      if (it == g_.full_width_counts.end() || it->second == 0)
        ir::internal_error("a full-width register taken out must have a count");
      if (is_virtual(*r)) was_full_.try_emplace(*r, true);
      if (--it->second != 0) continue;
      g_.full_width_counts.erase(it);
      g_.full_width_keys.erase(*r);
      g_.full_width.erase(*r);
    }
  }
  // Asked before the graph takes the new code's pairs. A register no
  // instruction named before the commit is named only by the instructions
  // it put in, whose pairs are made with the new sets: no other instruction
  // can turn with it, so it is left out.
  VRegSet changed() const {
    VRegSet out;
    for (const auto& [r, before] : was_full_)
      if (before != g_.full_width.contains(r) && g_.nodes.contains(r)) out.insert(r);
    return out;
  }

 private:
  InterferenceGraph& g_;
  VRegMap<bool> was_full_;
};

// Brings the graph of a one-block function kept per instruction from the
// old instructions [from, old_end) to the new ones [from, end), and redoes
// every other move whose registers became full-width, or stopped being so,
// as it may have changed between copy and not. `old_code`, when not empty,
// holds the old instructions [first, old_end); `tail` holds the instructions
// from `end` on (the list itself needs to hold them only when `tail` is
// left out).
void replace_instruction_contributions(InterferenceGraph& graph, const std::vector<VmInstr>& ni,
                                       const vmir::InstrLiveSets& ns, std::size_t from, std::size_t first,
                                       std::size_t end, std::size_t old_end, const VRegSet& changed,
                                       std::span<const VmInstr> old_code = {},
                                       std::optional<std::span<const VmInstr>> tail = std::nullopt) {
  first = std::max(first, from);
  std::vector<BlockInterference> middle(end - from);
  for (std::size_t i = from; i < end; ++i)
    middle[i - from] = instr_interference(ni[i], ns.after[i], graph.full_width, graph.tables.marks);
  {
    // Partners: an instruction before the replaced code with itself (only
    // its live-after set changed), and in the replaced code each new
    // instruction with an equal old one where the old code is known (a
    // rewrite that edits a register's every reference leaves the code
    // between them), else the old and new instructions counted from its
    // end, where a rewrite keeps the uses it changed in step. The partners
    // decide only how much is compared: what the counts lose and gain is
    // the difference of the whole either way.
    std::vector<const BlockInterference*> olds, news;
    for (std::size_t i = from; i < first; ++i) {
      olds.push_back(&graph.blocks[i]);
      news.push_back(&middle[i - from]);
    }
    const std::size_t old_rest = old_end - first, new_rest = end - first;
    if (old_code.size() == old_rest && old_rest > 0 && new_rest > 0) {
      std::vector<std::size_t> old_of;
      match_instructions(old_code, std::span<const VmInstr>(ni).subspan(first, new_rest), vmir::CommonEnds{0, 0},
                         old_of);
      std::vector<char> paired(old_rest, 0);
      for (std::size_t j = 0; j < new_rest; ++j) {
        const bool has = old_of[j] != kNoMatch;
        if (has) paired[old_of[j]] = 1;
        olds.push_back(has ? &graph.blocks[first + old_of[j]] : nullptr);
        news.push_back(&middle[first + j - from]);
      }
      for (std::size_t o = 0; o < old_rest; ++o)
        if (!paired[o]) {
          olds.push_back(&graph.blocks[first + o]);
          news.push_back(nullptr);
        }
    } else {
      const std::size_t longer = std::max(old_rest, new_rest);
      for (std::size_t t = longer; t-- > 0;) {
        olds.push_back(t < old_rest ? &graph.blocks[old_end - 1 - t] : nullptr);
        news.push_back(t < new_rest ? &middle[end - 1 - t - from] : nullptr);
      }
    }
    exchange_pairs(graph, olds, news);
  }
  // The new contributions take the places of the old ones; the rest of the
  // list moves once, by the difference.
  auto& list = graph.blocks;
  const std::size_t shared = std::min(old_end, end) - from;
  std::move(middle.begin(), middle.begin() + static_cast<std::ptrdiff_t>(shared),
            list.begin() + static_cast<std::ptrdiff_t>(from));
  const auto at = list.begin() + static_cast<std::ptrdiff_t>(from + shared);
  if (old_end > end) list.erase(at, at + static_cast<std::ptrdiff_t>(old_end - end));
  else list.insert(at, std::make_move_iterator(middle.begin() + static_cast<std::ptrdiff_t>(shared)),
                   std::make_move_iterator(middle.end()));
  if (changed.empty() || graph.narrow_moves == 0) return;
  const std::span<const VmInstr> after = tail ? *tail : std::span<const VmInstr>(ni).subspan(end);
  for (std::size_t i = 0; i < ni.size(); ++i) {
    const VmInstr& in = i < end ? ni[i] : after[i - end];
    if ((i >= from && i < end) || !copy_turns_on(in, changed)) continue;
    BlockInterference c = instr_interference(in, ns.after[i], graph.full_width, graph.tables.marks);
    const BlockInterference* olds[] = {&list[i]};
    const BlockInterference* news[] = {&c};
    exchange(graph, olds, news);
    list[i] = std::move(c);
  }
}

// With the edit checks on: a fresh walk of a block's code from its live-out
// set, and whether the block's patched records and contribution (of a block
// whose code changed in places, or whose live-out set only lost registers)
// are those it gives. A block that fails takes the walk's records and
// contribution.
struct FreshWalk {
  vmir::InstrLiveSets sets;
  BlockInterference contribution;
  bool matches = false;
};

FreshWalk check_patch(const VmBlock& block, const vmir::VmLiveness& live, std::size_t b, InterferenceGraph& graph,
                      const BlockInterference& patched) {
  FreshWalk out;
  out.sets = vmir::instr_live_sets(block.instrs, live.live_out.at(b));
  out.contribution = block_interference(block, out.sets, graph.full_width, graph.tables);
  const vmir::InstrLiveSets& kept = live.instr_sets.at(b);
  const vmir::InstrLiveSets& fresh = out.sets;
  if (kept.before.size() != fresh.before.size() || kept.after.size() != fresh.after.size()) return out;
  // A kept set's member list, made from its change on the first read, and
  // its size must hold what the fresh set holds, as must the set built.
  auto same_members = [](const vmir::LiveSet& k, const vmir::LiveSet& f) {
    const vmir::LiveMembers m = k.members();
    if (m.size() != f.size() || k.size() != f.size()) return false;
    for (const VReg& r : m)
      if (!f->contains(r)) return false;
    return true;
  };
  for (std::size_t i = 0; i < fresh.after.size(); ++i)
    if (!same_members(kept.before[i], fresh.before[i]) || !same_members(kept.after[i], fresh.after[i])) return out;
  for (std::size_t i = 0; i < fresh.after.size(); ++i)
    if (!vmir::same_set(*kept.before[i], *fresh.before[i]) || !vmir::same_set(*kept.after[i], *fresh.after[i]))
      return out;
  out.matches = out.contribution.edges == patched.edges && out.contribution.nodes == patched.nodes;
  return out;
}

// Brings flow and graph from the code `old` describes to `current`.
// `block_ends`, when given, gets each block's common ends of its old and
// new code, or stays empty when the liveness was made afresh.
std::vector<std::size_t> commit(const OldCode& old, const VmFunction& current, vmir::FlowInfo& flow,
                                InterferenceGraph* graph, std::vector<vmir::CommonEnds>* block_ends = nullptr,
                                std::vector<std::size_t>* remade = nullptr) {
  const bool lone = graph && graph->per_instruction && old.lone() && lone_block(current);
  vmir::InstrLiveSets old_sets;
  std::vector<vmir::CommonEnds> own_ends;
  std::vector<vmir::CommonEnds>& all_ends = block_ends ? *block_ends : own_ends;
  all_ends.clear();
  std::vector<BlockDrop> drops;
  std::vector<BlockChange> changes;
  // Without a graph the liveness alone is brought up to date, in tables of
  // its own.
  RegisterTables own_tables;
  std::vector<std::size_t> redo =
      refresh_liveness(old, current, flow, graph ? graph->tables : own_tables, lone ? &old_sets : nullptr, &drops, graph ? &changes : nullptr,
                       lone || block_ends ? &all_ends : nullptr);
  if (remade) *remade = redo;
  if (!graph) return redo;
  if (graph->per_instruction && !lone) {
    *graph = lone_block(current) ? build_instruction_interference(current, flow.liveness.instr_sets.at(0))
                                 : build_interference(current, flow.liveness.instr_sets);
    return redo;
  }
  if (graph->per_instruction) {
    // The instructions whose code and live-after set are both unchanged
    // keep their contributions: a common prefix and a common suffix. The
    // instructions of the common ends the liveness found are equal.
    const auto& oi = old.instrs(0);
    const auto& ni = current.blocks[0].instrs;
    const auto& os = old_sets;
    const auto& ns = flow.liveness.instr_sets[0];
    const vmir::CommonEnds ends = all_ends.at(0);
    const std::size_t m = oi.size(), n = ni.size(), shorter = std::min(m, n);
    std::size_t p = 0;
    while (p < ends.prefix && os.after[p] == ns.after[p]) ++p;
    std::size_t q = 0;
    while (q < shorter - p && os.after[m - 1 - q] == ns.after[n - 1 - q] &&
           (q < ends.suffix || oi[m - 1 - q] == ni[n - 1 - q]))
      ++q;
    // The full-width sets follow the instructions between the two.
    FullWidthRecount recount(*graph);
    for (std::size_t i = p; i < n - q; ++i) recount.count_in(ni[i]);
    for (std::size_t i = p; i < m - q; ++i) recount.count_out(oi[i]);
    const VRegSet changed = recount.changed();
    replace_instruction_contributions(*graph, ni, ns, p, p, n - q, m - q, changed,
                                      std::span<const VmInstr>(oi).subspan(p, m - q - p));
    return redo;
  }
  std::vector<const BlockChange*> change_of(current.blocks.size(), nullptr);
  for (const BlockChange& c : changes) change_of.at(c.block) = &c;
  // The full-width sets follow the blocks the commit replaced; an
  // instruction a changed block kept would be counted in and out again.
  FullWidthRecount recount(*graph);
  std::vector<char> old_kept;
  for (std::size_t b = 0; b < current.blocks.size(); ++b) {
    if (b < old.blocks() && old.kept(b)) continue;
    const BlockChange* ch = change_of[b];
    const auto& ni = current.blocks[b].instrs;
    for (std::size_t j = 0; j < ni.size(); ++j)
      if (!ch || ch->old_of.empty() || ch->old_of[j] == kNoMatch) recount.count_in(ni[j]);
  }
  for (std::size_t b = 0; b < old.blocks(); ++b) {
    if (old.kept(b)) continue;
    const BlockChange* ch = b < change_of.size() ? change_of[b] : nullptr;
    const auto& oi = old.instrs(b);
    old_kept.assign(oi.size(), 0);
    if (ch)
      for (std::size_t o : ch->old_of)
        if (o != kNoMatch) old_kept[o] = 1;
    for (std::size_t i = 0; i < oi.size(); ++i)
      if (!old_kept[i]) recount.count_out(oi[i]);
  }
  const VRegSet changed = recount.changed();
  // Per block: 1 when it is redone in full, 2 when it only drops registers,
  // 3 when its code changed.
  std::vector<char> listed(current.blocks.size(), 0);
  for (std::size_t b : redo) listed.at(b) = 1;
  std::vector<const BlockDrop*> drop_of(current.blocks.size(), nullptr);
  for (const BlockDrop& d : drops) {
    listed.at(d.block) = 2;
    drop_of[d.block] = &d;
  }
  for (const BlockChange& c : changes) listed.at(c.block) = 3;
  if (!changed.empty() && graph->narrow_moves != 0) {
    // A block whose moves may have changed between copy and not is redone
    // in full too.
    for (std::size_t b = 0; b < current.blocks.size(); ++b)
      if (listed[b] == 0 || listed[b] == 2)
        for (const VmInstr& in : current.blocks[b].instrs)
          if (copy_turns_on(in, changed)) {
            listed[b] = 1;
            break;
          }
    redo.clear();
    for (std::size_t b = 0; b < current.blocks.size(); ++b)
      if (listed[b]) redo.push_back(b);
  }
  if (redo.empty()) return redo;
  graph->blocks.resize(std::max(graph->blocks.size(), current.blocks.size()));
  for (std::size_t b : redo) {
    std::optional<BlockInterference> walked;
    if (listed[b] == 3) {
      const BlockChange& ch = *change_of[b];
      if (auto patched = changed_interference(graph->blocks.at(b), old.instrs(b), ch.old_sets, current.blocks[b].instrs,
                                              flow.liveness.instr_sets.at(b), ch.old_of, ch.ends, ch.named, flow.use_def.at(b),
                                              flow.liveness.live_out.at(b), graph->full_width, changed,
                                              graph->tables)) {
        std::optional<FreshWalk> fresh;
        if (mi_liveness::edit_checks())
          fresh = check_patch(current.blocks[b], flow.liveness, b, *graph, patched->contribution);
        if (!fresh || fresh->matches) {
          apply_difference(*graph, patched->difference);
          graph->blocks[b] = std::move(patched->contribution);
          continue;
        }
        // A patch that came out otherwise than a fresh walk of the block is
        // counted, and the block takes the walk's records and contribution.
        mi_liveness::count_edit_check_failure();
        flow.liveness.instr_sets[b] = std::move(fresh->sets);
        walked = std::move(fresh->contribution);
      }
    }
    BlockInterference c = walked         ? std::move(*walked)
                          : listed[b] == 2 ? dropped_interference(graph->blocks.at(b), current.blocks[b],
                                                                  drop_of[b]->regs, graph->full_width)
                                           : block_interference(current.blocks.at(b), flow.liveness.instr_sets.at(b),
                                                                graph->full_width, graph->tables);
    if (!walked && mi_liveness::edit_checks()) {
      FreshWalk fresh = check_patch(current.blocks[b], flow.liveness, b, *graph, c);
      if (!fresh.matches) {
        // So is a block whose narrowed or updated records and contribution
        // differ.
        mi_liveness::count_edit_check_failure();
        flow.liveness.instr_sets[b] = std::move(fresh.sets);
        c = std::move(fresh.contribution);
      }
    }
    const BlockInterference* olds[] = {&graph->blocks.at(b)};
    const BlockInterference* news[] = {&c};
    exchange(*graph, olds, news);
    graph->blocks[b] = std::move(c);
  }
  if (graph->blocks.size() > current.blocks.size()) {
    for (std::size_t b = current.blocks.size(); b < graph->blocks.size(); ++b) take_back(*graph, graph->blocks[b]);
    graph->blocks.resize(current.blocks.size());
  }
  return redo;
}

}  // namespace

std::vector<std::size_t> commit_rewrite(VmFunction& current, VmFunction&& rewritten, vmir::FlowInfo& flow,
                                        InterferenceGraph* graph) {
  const VmFunction old = std::move(current);
  current = std::move(rewritten);
  return commit(OldCode{&old, nullptr, &current}, current, flow, graph);
}

std::vector<std::size_t> commit_rewrite_in_place(VmFunction& current,
                                                 const std::vector<std::optional<std::vector<VmInstr>>>& old_blocks,
                                                 vmir::FlowInfo& flow, InterferenceGraph* graph,
                                                 std::vector<vmir::CommonEnds>* block_ends,
                                                 const std::vector<std::optional<vmir::KnownEnds>>* known,
                                                 std::vector<std::size_t>* remade) {
  OldCode old{nullptr, &old_blocks, &current};
  old.known = known;
  std::vector<std::size_t> redo = commit(old, current, flow, graph, block_ends, remade);
  if (block_ends && block_ends->empty()) {
    block_ends->resize(current.blocks.size());
    for (std::size_t b = 0; b < current.blocks.size(); ++b)
      (*block_ends)[b] =
          b < old_blocks.size() && old_blocks[b] ? old.ends(b) : vmir::CommonEnds{current.blocks[b].instrs.size(), 0};
  }
  return redo;
}

namespace {

// `commit_rewrite_range`, for a list that may hold, after the new stretch,
// other code than the new code that follows it there: `tail`, when given,
// is that code. Only the records' walk back from the stretch and the
// stretch itself read the list. With `held` given, the records end with the
// old stretch, those after it being held there; they are put back first
// where every instruction's contribution has to be looked at.
void commit_range(VmFunction& current, std::size_t first, const std::vector<VmInstr>& old_instrs,
                  vmir::FlowInfo& flow, InterferenceGraph& graph, std::size_t* remade_from,
                  std::optional<std::span<const VmInstr>> tail, HeldRecords* held = nullptr) {
  vmir::VmLiveness& live = flow.liveness;
  if (!graph.per_instruction || !lone_block(current) || live.instr_sets.size() != 1 || live.live_out.size() != 1 ||
      live.live_in.size() != 1 || graph.blocks.size() != live.instr_sets[0].after.size())
    ir::internal_error("a stretch is committed only to a one-block function kept per instruction");
  const auto& ni = current.blocks[0].instrs;
  const std::size_t old_count = old_instrs.size();
  const std::size_t new_count = ni.size() + old_count - graph.blocks.size() - (held ? held->size() : 0);
  const std::size_t end = first + new_count, old_end = first + old_count;
  if (held && old_end != graph.blocks.size())
    ir::internal_error("a stretch committed at the records' end must end them");
  // The liveness: the stretch's records anew, and those before it as far
  // as their sets change.
  const std::size_t from =
      held ? vmir::replace_last_instr_live_sets(live.instr_sets[0], ni, first, new_count, held->next_before(),
                                                live.live_out[0])
           : vmir::replace_instr_live_sets(live.instr_sets[0], ni, first, old_count, live.live_out[0]);
  if (remade_from) *remade_from = from;
  // Records before `from` are as they were, the block's first among them.
  if (from == 0) {
    const vmir::LiveSet* next = held ? held->next_before() : nullptr;
    live.live_in[0] = !live.instr_sets[0].before.empty() ? *live.instr_sets[0].before.front()
                      : next                             ? **next
                                                         : live.live_out[0];
  }
  const vmir::InstrLiveSets& sets = live.instr_sets[0];
  // The full-width sets follow the stretch; the instructions before it
  // whose live-after set changed are the same code.
  FullWidthRecount recount(graph);
  for (std::size_t i = first; i < end; ++i) recount.count_in(ni[i]);
  for (const VmInstr& in : old_instrs) recount.count_out(in);
  const VRegSet changed = recount.changed();
  if (held && !changed.empty() && graph.narrow_moves != 0) held->put_back(live.instr_sets[0], graph.blocks);
  replace_instruction_contributions(graph, ni, sets, from, first, end, old_end, changed, old_instrs, tail);
}

}  // namespace

std::vector<std::size_t> commit_rewrite_range(VmFunction& current, std::size_t first,
                                              const std::vector<VmInstr>& old_instrs, vmir::FlowInfo& flow,
                                              InterferenceGraph& graph, std::size_t* remade_from) {
  commit_range(current, first, old_instrs, flow, graph, remade_from, std::nullopt);
  return {0};
}

std::size_t commit_rewrite_stretches(VmFunction& current, std::vector<VmInstr>& old_instrs, const VReg& moved,
                                     vmir::FlowInfo& flow, InterferenceGraph& graph,
                                     const StretchCommitted& stretch_done,
                                     const std::optional<vmir::KnownEnds>& known, ReplacedInstrs replaced) {
  if (!lone_block(current)) ir::internal_error("a stretch is committed only to a one-block function kept per instruction");
  std::vector<VmInstr> now = std::move(current.blocks[0].instrs);
  const vmir::CommonEnds ends = told_common_ends(old_instrs, now, known ? &*known : nullptr);
  std::vector<std::size_t> old_of;
  match_instructions(old_instrs, now, ends, old_of, replaced);
  // The stretches, as (old first, old end, new first, new end): between two
  // of them old and new instructions pair in step.
  struct Stretch {
    std::size_t old_first, old_end, new_first, new_end;
  };
  constexpr std::size_t kJoin = 64;
  std::vector<Stretch> stretches;
  const std::size_t old_end = old_instrs.size() - ends.suffix, new_end = now.size() - ends.suffix;
  std::size_t i = ends.prefix, j = ends.prefix;
  while (i < old_end || j < new_end) {
    if (j < new_end && i < old_end && old_of[j] == i) {
      ++i, ++j;
      continue;
    }
    // The stretch runs to the next new instruction paired with an old one
    // (the pairing is in order, so that old one lies past i).
    std::size_t nj = j;
    while (nj < new_end && old_of[nj] == kNoMatch) ++nj;
    const std::size_t ni = nj < new_end ? old_of[nj] : old_end;
    // A stretch is joined to the one before when `moved` was live between
    // them (as the records still say): committed apart, the first would
    // find it live from the entry up to the second.
    const vmir::InstrLiveSets& was = flow.liveness.instr_sets.at(0);
    if (!stretches.empty() && (i - stretches.back().old_end < kJoin ||
                               (stretches.back().old_end > 0 && was.after.at(stretches.back().old_end - 1).contains(moved)))) {
      stretches.back().old_end = ni;
      stretches.back().new_end = nj;
    } else {
      stretches.push_back(Stretch{i, ni, j, nj});
    }
    i = ni;
    j = nj;
  }
  // While a stretch is committed the list holds the old code before it and
  // the new stretch, and is as long as the new code after it would make it;
  // what it holds after the stretch is not read, as the records and pairs
  // there are already those of the new code, which the commit is handed
  // apart. So no stretch moves the code after it along: the new list takes
  // the block's place once, at the end.
  current.blocks[0].instrs = std::move(old_instrs);
  auto& instrs = current.blocks[0].instrs;
  // Each record after the first stretch is moved twice when held (out and
  // back) and once per stretch before it otherwise: the records are held
  // where there are enough stretches.
  constexpr std::size_t kHoldFrom = 3;
  HeldRecords* const held = stretches.size() >= kHoldFrom ? &graph.held : nullptr;
  for (auto s = stretches.rbegin(); s != stretches.rend(); ++s) {
    const std::size_t old_count = s->old_end - s->old_first, new_count = s->new_end - s->new_first;
    if (held) held->hold_from(s->old_end, flow.liveness.instr_sets.at(0), graph.blocks);
    const auto at = instrs.begin() + static_cast<std::ptrdiff_t>(s->old_first);
    // The old stretch is moved out: its places take the new one's.
    std::vector<VmInstr> old_code(std::make_move_iterator(at), std::make_move_iterator(at + static_cast<std::ptrdiff_t>(old_count)));
    instrs.resize(s->old_first + (now.size() - s->new_first));
    std::copy(now.begin() + static_cast<std::ptrdiff_t>(s->new_first), now.begin() + static_cast<std::ptrdiff_t>(s->new_end),
              instrs.begin() + static_cast<std::ptrdiff_t>(s->old_first));
    std::size_t remade = 0;
    commit_range(current, s->old_first, old_code, flow, graph, &remade,
                 std::span<const VmInstr>(now).subspan(s->new_end), held);
    stretch_done(s->old_first, old_count, new_count, remade);
  }
  if (held) held->put_back(flow.liveness.instr_sets[0], graph.blocks);
  // The list now holds the old code before the first stretch, which is the
  // new code's, and the first stretch's new code; past that, what the later
  // stretches left.
  const std::size_t agrees = stretches.empty() ? now.size() : stretches.front().new_end;
  // The new list takes the block's place, and the old list's room goes back
  // to the caller.
  instrs.swap(now);
  old_instrs = std::move(now);
  return agrees;
}

void HeldRecords::hold_from(std::size_t at, vmir::InstrLiveSets& sets, std::vector<BlockInterference>& list) {
  if (sets.before.size() != list.size() || sets.after.size() != list.size() || at > list.size())
    ir::internal_error("held records must follow the records kept");
  for (std::size_t i = list.size(); i-- > at;) {
    before.push_back(std::move(sets.before[i]));
    after.push_back(std::move(sets.after[i]));
    blocks.push_back(std::move(list[i]));
  }
  sets.before.resize(at);
  sets.after.resize(at);
  list.resize(at);
}

void HeldRecords::put_back(vmir::InstrLiveSets& sets, std::vector<BlockInterference>& list) {
  sets.before.insert(sets.before.end(), std::make_move_iterator(before.rbegin()), std::make_move_iterator(before.rend()));
  sets.after.insert(sets.after.end(), std::make_move_iterator(after.rbegin()), std::make_move_iterator(after.rend()));
  list.insert(list.end(), std::make_move_iterator(blocks.rbegin()), std::make_move_iterator(blocks.rend()));
  before.clear();
  after.clear();
  blocks.clear();
}

bool carried_records_match(const VmFunction& fn, const vmir::FlowInfo& flow, const InterferenceGraph* graph) {
  const vmir::FlowInfo fresh = vmir::analyze_flow(fn);
  const vmir::VmLiveness& kept = flow.liveness;
  const vmir::VmLiveness& made = fresh.liveness;
  const std::size_t n = fn.blocks.size();
  if (kept.live_in.size() != n || kept.live_out.size() != n || kept.instr_sets.size() != n) return false;
  for (std::size_t b = 0; b < n; ++b) {
    if (!vmir::same_set(kept.live_in[b], made.live_in[b]) || !vmir::same_set(kept.live_out[b], made.live_out[b]))
      return false;
    const vmir::InstrLiveSets& k = kept.instr_sets[b];
    const vmir::InstrLiveSets& m = made.instr_sets[b];
    if (k.before.size() != m.before.size() || k.after.size() != m.after.size()) return false;
    for (std::size_t i = 0; i < m.after.size(); ++i)
      if (!vmir::same_set(*k.before[i], *m.before[i]) || !vmir::same_set(*k.after[i], *m.after[i])) return false;
  }
  if (n >= 2) {
    if (flow.use_def.size() != n || flow.preds != fresh.preds) return false;
    for (std::size_t b = 0; b < n; ++b)
      if (!vmir::same_set(flow.use_def[b].defs, fresh.use_def[b].defs) ||
          !vmir::same_set(flow.use_def[b].uses, fresh.use_def[b].uses))
        return false;
  }
  if (!graph) return true;
  const InterferenceGraph g = graph->per_instruction ? build_instruction_interference(fn, made.instr_sets.at(0))
                                                     : build_interference(fn, made.instr_sets);
  if (!vmir::same_set(graph->nodes, g.nodes) || !vmir::same_set(graph->full_width, g.full_width) ||
      graph->adjacency.size() != g.adjacency.size() || graph->forbidden.size() != g.forbidden.size())
    return false;
  for (const auto& [v, set] : g.adjacency) {
    auto it = graph->adjacency.find(v);
    if (it == graph->adjacency.end() || !vmir::same_set(it->second, set)) return false;
  }
  for (const auto& [v, mask] : g.forbidden) {
    auto it = graph->forbidden.find(v);
    if (it == graph->forbidden.end() || it->second != mask) return false;
  }
  return true;
}

}  // namespace cc_core::vmir_regalloc
