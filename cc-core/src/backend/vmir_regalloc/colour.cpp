// Colouring: every virtual register of a function gets a physical register of
// its class, or the first register that cannot be placed is named.
//
// Copy-related registers are merged first (conservatively, so the merged
// register stays colourable by a simple count), copies between a virtual and
// a physical register give hints, and the registers of each class are
// coloured in smallest-last order: the register removed last from the graph,
// the one with most neighbours left, picks first. Loop-free data code may
// move one neighbour out of the way (eviction) within a work budget the size
// of the graph. Nothing here changes the function or spills.
#include <algorithm>
#include <bit>
#include <iterator>

#include "backend/mi_liveness/mi_liveness.hpp"
#include "backend/vmir_regalloc/operands.hpp"
#include "backend/vmir_regalloc/regalloc.hpp"
#include "cc-core/dom.hpp"

namespace cc_core::vmir_regalloc {

namespace {

constexpr PhysReg D(std::uint8_t n) {
  return PhysReg{0, n};
}
constexpr PhysReg A(std::uint8_t n) {
  return PhysReg{1, n};
}
constexpr PhysReg F(std::uint8_t n) {
  return PhysReg{2, n};
}

constexpr PhysReg kData[] = {D(0), D(1), D(2), D(3), D(4), D(5), D(6), D(7)};
constexpr PhysReg kAddr[] = {A(0), A(1), A(2), A(3), A(4), A(6)};
constexpr PhysReg kAddrA5[] = {A(0), A(1), A(2), A(3), A(4), A(6), A(5)};
constexpr PhysReg kFloat[] = {F(0), F(1), F(2), F(3), F(4), F(5), F(6), F(7)};
constexpr PhysReg kWholeData[] = {D(1), D(2), D(3), D(4), D(5), D(6), D(7), D(0)};
constexpr PhysReg kWholeAddr[] = {A(2), A(3), A(4), A(6), A(0), A(1)};
constexpr PhysReg kWholeAddrA5[] = {A(2), A(3), A(4), A(6), A(5), A(0), A(1)};

// D0, D1, A0, A1, A5, FP0 and FP1: a value may move there at no save cost.
constexpr RegSet kScratch = 0x3 | 0x300 | kA5Bit | 0x30000;

bool in_order(std::span<const PhysReg> order, const PhysReg& p) {
  return std::any_of(order.begin(), order.end(), [&](const PhysReg& q) { return phys_eq(p, q); });
}

std::size_t adjacency_size(const VRegMap<VRegSet>& adj, const VReg& r) {
  auto it = adj.find(r);
  return it == adj.end() ? 0 : it->second.size();
}

// Whether `list` holds each member of class `cls` of `set` once and nothing
// else (nothing at all without a set), in any order.
bool lists_class_members(const std::vector<std::uint32_t>& list, const VRegSet* set, std::uint8_t cls) {
  std::vector<std::uint32_t> want;
  if (set)
    for (const VReg& w : *set)
      if (w.cls == cls) want.push_back(w.index);
  std::vector<std::uint32_t> have = list;
  std::sort(want.begin(), want.end());
  std::sort(have.begin(), have.end());
  return have == want;
}

}  // namespace

std::span<const PhysReg> class_order(std::uint8_t cls, bool a5) {
  switch (cls) {
    case 0: return kData;
    case 1: return a5 ? std::span<const PhysReg>(kAddrA5) : std::span<const PhysReg>(kAddr);
    default: return kFloat;
  }
}

std::span<const PhysReg> whole_function_order(std::uint8_t cls, bool a5) {
  switch (cls) {
    case 0: return kWholeData;
    case 1:
      return a5 ? std::span<const PhysReg>(kWholeAddrA5) : std::span<const PhysReg>(kWholeAddr);
    default: return kFloat;
  }
}

VReg representative(const AliasMap& alias, VReg r) {
  if (alias.empty()) return r;
  for (auto it = alias.find(r); it != alias.end(); it = alias.find(r)) r = it->second;
  return r;
}

namespace {

// Enters one fixed register; the error names a register demanded as two
// different ones.
std::optional<AllocError> enter_fixed(FixedMap& fixed, const VReg& key, const PhysReg& reg) {
  auto [it, fresh] = fixed.try_emplace(key, reg);
  if (fresh || phys_eq(it->second, reg)) return std::nullopt;
  AllocError e;
  e.vreg = key;
  e.kind = AllocErrorKind::FixedConflict;
  e.recorded = it->second;
  e.demanded = reg;
  return e;
}

}  // namespace

namespace {

void scan_instr(const VmInstr& in, std::uint32_t i, BlockScan& out) {
  for (const auto& [slot, rc] : in.constraints) {
    if (rc.kind != vmir::RegConstraint::Kind::FixedReg) continue;
    auto key = constrained_reg(slot_operand(in, slot));
    if (key && is_virtual(*key)) out.fixed.push_back({*key, rc.reg, i});
  }
  if (in.opaque || (in.text && !in.block_branch)) out.eviction_blockers.push_back(i);
  if ((in.kind == m680x0::InstrKind::Move || in.kind == m680x0::InstrKind::Movea) && !in.reads_dst) {
    auto s = plain_reg(in.src), d = plain_reg(in.dst);
    if (s && d) out.copies.push_back({*s, *d, in.size == vmir::Size::Long, i});
  }
}

}  // namespace

BlockScan scan_block(const VmBlock& block) {
  BlockScan out;
  out.size = static_cast<std::uint32_t>(block.instrs.size());
  for (std::size_t i = 0; i < block.instrs.size(); ++i) scan_instr(block.instrs[i], static_cast<std::uint32_t>(i), out);
  return out;
}

namespace {

std::uint64_t other_code(const VReg& key, const PhysReg& reg) {
  return (std::uint64_t{key.cls} << 56) | (std::uint64_t{key.index} << 16) | (std::uint64_t{reg.bank} << 8) |
         reg.num;
}

}  // namespace

void FixedTally::add(const VReg& key, const PhysReg& reg, int sign) {
  if (key.cls >= 3) ir::internal_error("a fixed register of no class");
  std::vector<Slot>& list = slots_[key.cls];
  if (key.index >= list.size()) list.resize(std::size_t{key.index} + 1 + key.index / 2);
  Slot& s = list[key.index];
  if (sign > 0) {
    if (s.count == 0) {
      s.reg = reg;
      s.count = 1;
      s.at = static_cast<std::uint32_t>(keys_.size());
      keys_.push_back(key);
    } else if (s.reg == reg) {
      ++s.count;
    } else {
      ++others_[other_code(key, reg)];
    }
    return;
  }
  if (s.count == 0 || !(s.reg == reg)) {
    auto it = others_.find(other_code(key, reg));
    if (it == others_.end()) ir::internal_error("a fixed register taken out that was not counted");
    if (--it->second == 0) others_.erase(it);
    return;
  }
  if (--s.count != 0) return;
  // The key's last demand of its register went: another register demanded
  // of it takes its place, or the key leaves the list.
  auto it = others_.lower_bound(other_code(key, PhysReg{}));
  if (it != others_.end() && (it->first >> 16) == (other_code(key, PhysReg{}) >> 16)) {
    s.reg = PhysReg{static_cast<std::uint8_t>((it->first >> 8) & 0xff), static_cast<std::uint8_t>(it->first & 0xff)};
    s.count = it->second;
    others_.erase(it);
    return;
  }
  const VReg last = keys_.back();
  keys_[s.at] = last;
  slots_[last.cls][last.index].at = s.at;
  keys_.pop_back();
}

void FixedTally::add_all(const BlockScan& scan, std::size_t from, std::size_t to, int sign) {
  for (std::size_t k = from; k < to; ++k) add(scan.fixed[k].key, scan.fixed[k].reg, sign);
}

void FixedTally::clear() {
  for (auto& list : slots_) list.clear();
  keys_.clear();
  others_.clear();
}

bool FixedTally::matches(const std::vector<VmBlock>& blocks) const {
  auto fresh = collect_fixed_regs(blocks);
  if (fresh.ok() != consistent()) return false;
  if (!fresh.ok()) return true;
  if (fresh->size() != keys_.size()) return false;
  for (const auto& [key, reg] : *fresh) {
    const PhysReg* mine = find(key);
    if (!mine || !(*mine == reg)) return false;
  }
  return true;
}

FixedTally fixed_tally(const std::vector<VmBlock>& blocks) {
  FixedTally out;
  for (const VmBlock& b : blocks) {
    const BlockScan scan = scan_block(b);
    out.add_all(scan, 0, scan.fixed.size(), 1);
  }
  return out;
}

const BlockScan& BlockScanCache::of(const VmFunction& fn, std::size_t b) {
  if (blocks_.size() != fn.blocks.size()) reset(fn.blocks.size());
  std::optional<BlockScan>& e = blocks_[b];
  if (!e) {
    e = scan_block(fn.blocks[b]);
    tally_.add_all(*e, 0, e->fixed.size(), 1);
  }
  return *e;
}

const FixedTally& BlockScanCache::fixed_regs(const VmFunction& fn) {
  for (std::size_t b = 0; b < fn.blocks.size(); ++b) of(fn, b);
  if (mi_liveness::edit_checks() && !tally_.matches(fn.blocks)) {
    mi_liveness::count_edit_check_failure();
    reset(fn.blocks.size());
    for (std::size_t b = 0; b < fn.blocks.size(); ++b) of(fn, b);
  }
  return tally_;
}

void BlockScanCache::redo_stretch(const VmFunction& fn, std::size_t b, std::size_t first, std::size_t old_count) {
  if (b >= blocks_.size() || !blocks_[b]) return;
  BlockScan& e = *blocks_[b];
  const auto& instrs = fn.blocks[b].instrs;
  const std::size_t new_count = instrs.size() + old_count - e.size;
  const auto lo = static_cast<std::uint32_t>(first), hi = static_cast<std::uint32_t>(first + old_count);
  const auto shift = static_cast<std::int64_t>(new_count) - static_cast<std::int64_t>(old_count);
  BlockScan fresh;
  for (std::size_t i = first; i < first + new_count; ++i) scan_instr(instrs[i], static_cast<std::uint32_t>(i), fresh);
  // Each list is in instruction order: the entries before the stretch
  // stay, the stretch's are made again, the later ones move by the shift.
  auto splice = [&](auto& list, auto& made, auto index_of) {
    using List = std::remove_reference_t<decltype(list)>;
    List out;
    out.reserve(list.size() + made.size());
    std::size_t k = 0;
    while (k < list.size() && index_of(list[k]) < lo) out.push_back(list[k++]);
    while (k < list.size() && index_of(list[k]) < hi) ++k;
    for (auto& x : made) out.push_back(x);
    for (; k < list.size(); ++k) {
      out.push_back(list[k]);
      index_of(out.back()) = static_cast<std::uint32_t>(index_of(out.back()) + shift);
    }
    list = std::move(out);
  };
  // The tally loses the replaced stretch's demands and takes the new ones.
  {
    std::size_t k = 0;
    while (k < e.fixed.size() && e.fixed[k].instr < lo) ++k;
    std::size_t end = k;
    while (end < e.fixed.size() && e.fixed[end].instr < hi) ++end;
    tally_.add_all(e, k, end, -1);
    tally_.add_all(fresh, 0, fresh.fixed.size(), 1);
  }
  splice(e.fixed, fresh.fixed, [](auto& x) -> std::uint32_t& { return x.instr; });
  splice(e.copies, fresh.copies, [](auto& x) -> std::uint32_t& { return x.instr; });
  splice(e.eviction_blockers, fresh.eviction_blockers, [](auto& x) -> std::uint32_t& { return x; });
  e.size = static_cast<std::uint32_t>(instrs.size());
}

base::Result<FixedMap, AllocError> collect_fixed_regs(const std::vector<VmBlock>& blocks) {
  // Only the constraints are read: most instructions have none.
  FixedMap fixed;
  for (const VmBlock& b : blocks)
    for (const VmInstr& in : b.instrs)
      for (const auto& [slot, rc] : in.constraints) {
        if (rc.kind != vmir::RegConstraint::Kind::FixedReg) continue;
        auto key = constrained_reg(slot_operand(in, slot));
        if (!key || !is_virtual(*key)) continue;
        if (auto e = enter_fixed(fixed, *key, rc.reg)) return base::err(*e);
      }
  return fixed;
}

namespace {

// The state of one colouring call.
struct Colourer {
  Colourer(const VmFunction& f, const VRegSet& v, VRegMap<VRegSet>& adjacency, VRegMap<RegSet>& forbidden,
           RegSet r, bool allow_a5)
      : fn(f), vregs(v), g{&adjacency, &forbidden}, reserved(r), a5(allow_a5) {}

  // The problem colouring reads: the one given, or the merged graph of a
  // kept coalescing.
  struct GraphRef {
    VRegMap<VRegSet>* adjacency;
    VRegMap<RegSet>* forbidden;
  };
  const VmFunction& fn;
  const VRegSet& vregs;
  GraphRef g;
  RegSet reserved;
  bool a5;

  // The kept neighbour arrays (or null), and the nodes whose sets the
  // merges of this colouring changed, by class and index: those read their
  // sets, as the arrays hold the sets as they were before the merges.
  NeighbourArrays* arrays = nullptr;
  std::vector<char> merged_sets[3];
  // The kept coalescing whose merged graph `g` is, when it is one: the
  // changed sets are read from its merged rows.
  const KeptCoalescing* kept_merge = nullptr;

  bool merge_changed(const VReg& r) const {
    return r.cls >= 3 || (r.index < merged_sets[r.cls].size() && merged_sets[r.cls][r.index]);
  }
  void note_merge_changes(const CoalesceUndo& undo) {
    using Op = CoalesceUndo::Op;
    for (const CoalesceUndo::Step& step : undo.steps) {
      if (step.op == Op::MaskSet || step.owner.cls >= 3) continue;
      auto& list = merged_sets[step.owner.cls];
      if (step.owner.index >= list.size()) list.resize(std::size_t{step.owner.index} + 1, 0);
      list[step.owner.index] = 1;
    }
  }

  FixedMap fixed;
  AliasMap alias;
  // When a kept coalescing made `alias`, each merged register names its
  // representative itself: `rep_index` holds them by class and index
  // (kNoRep for a register that is its own), read without a lookup.
  static constexpr std::uint32_t kNoRep = UINT32_MAX;
  bool direct_reps = false;
  std::vector<std::uint32_t> rep_index[3];

  void index_reps() {
    direct_reps = true;
    for (const auto& [v, r] : alias) {
      auto& list = rep_index[v.cls];
      if (v.index >= list.size()) list.resize(std::size_t{v.index} + 1, kNoRep);
      list[v.index] = r.index;
    }
  }
  // Any other coalescing leaves chains in `alias`: each merged register's
  // chain is followed once, its end kept in `rep_index` the same way
  // (unless some chain leaves its class, which is then followed at every
  // question).
  bool resolved_reps = false;
  void resolve_reps() {
    for (const auto& [v, r] : alias)
      if (v.cls >= 3 || representative(alias, r).cls != v.cls) return;
    resolved_reps = true;
    for (const auto& [v, r] : alias) {
      auto& list = rep_index[v.cls];
      if (v.index >= list.size()) list.resize(std::size_t{v.index} + 1, kNoRep);
      list[v.index] = representative(alias, r).index;
    }
  }
  VReg rep_of(const VReg& v) const {
    if (!direct_reps && !resolved_reps) return representative(alias, v);
    if (v.cls >= 3 || v.index >= rep_index[v.cls].size() || rep_index[v.cls][v.index] == kNoRep) return v;
    return VReg{rep_index[v.cls][v.index], v.cls};
  }
  std::vector<MovePair> moves;
  Assignment assignment;
  VRegSet fixed_set;
  // The representatives: the registers themselves when nothing merged.
  VRegSet merged_reps;
  const VRegSet* reps = nullptr;
  // With the representatives read without a lookup, they stand by class
  // and index instead (`rep_node`), and each class's registers with their
  // representatives' indices in the order of `vregs` (`members`), which the
  // conflict set of a failure walks.
  bool dense_reps = false;
  std::vector<char> rep_node[3];
  std::vector<std::pair<std::uint32_t, std::uint32_t>> members[3];

  void index_members() {
    dense_reps = true;
    for (const VReg& v : vregs) {
      if (v.cls >= 3) continue;
      const VReg r = rep_of(v);
      members[v.cls].emplace_back(v.index, r.index);
      auto& flags = rep_node[v.cls];
      if (r.index >= flags.size()) flags.resize(std::size_t{r.index} + 1 + r.index / 2, 0);
      flags[r.index] = 1;
    }
  }
  VRegSet whole;
  VRegMap<PhysReg> rep_hint;
  // Each representative's copy partners (of its class), by class and
  // index: the indices partner_list[c][partner_from[c][i] ..
  // partner_to[c][i]), ascending.
  std::vector<std::uint32_t> partner_from[3], partner_to[3], partner_list[3];
  bool eviction_allowed = false;

  // Eviction context, made at the first eviction. The budget is the number
  // of entries of all adjacency sets; they are summed only as far as the
  // charges so far need, since most calls charge a small part of it.
  bool evicting = false;
  VReg first_evict{};
  RegSet used = 0;
  std::uint64_t spent = 0, counted = 0;
  VRegMap<VRegSet>::const_iterator uncounted;

  RegSet forbidden_of(const VReg& r) const {
    auto it = g.forbidden->find(r);
    return it == g.forbidden->end() ? 0 : it->second;
  }

  const VRegSet* adj(const VReg& r) const {
    auto it = g.adjacency->find(r);
    return it == g.adjacency->end() ? nullptr : &it->second;
  }

  // The register bit each virtual register holds (0 for none) and the
  // register, by class and index, kept beside `assignment` so the neighbour
  // scans and the partners need no lookups.
  std::vector<RegSet> held[3];
  std::vector<PhysReg> held_reg[3];

  void note_held(const VReg& x, const PhysReg& r) {
    if (x.cls >= 3) return;
    auto& list = held[x.cls];
    if (x.index >= list.size()) {
      list.resize(std::size_t(x.index) + 1, 0);
      held_reg[x.cls].resize(std::size_t(x.index) + 1);
    }
    list[x.index] = phys_bit(r);
    held_reg[x.cls][x.index] = r;
  }

  // The neighbours of class c of each node of the class being coloured, by
  // index: node i is one when `peer_node[i]` is set, and its neighbours are
  // `peer_list[i]`, its kept neighbour array or a stretch of `own_peers`
  // read from its set (`peer_class` names the class they are of). Both
  // spans look into a class view: the kept arrays' or `own_view`. With kept
  // arrays, a view made afresh and the neighbours read from sets go into
  // the arrays' storage for them instead, which the next colouring reuses.
  std::uint8_t peer_class = 0xff;
  std::span<const std::span<const std::uint32_t>> peer_list;
  std::span<const char> peer_node;
  std::vector<std::uint32_t> own_peers;
  NeighbourArrays::ClassView own_view;
  // The graph's touched nodes, when the kept arrays' class views may be
  // brought up to date from them.
  const std::vector<VReg>* touched = nullptr;

  // The registers held by the neighbours of r of class c.
  RegSet neighbour_regs(const VReg& r, std::uint8_t c) const {
    RegSet s = 0;
    const auto& list = held[c];
    if (c == peer_class && r.cls == c && r.index < peer_node.size() && peer_node[r.index]) {
      for (std::uint32_t w : peer_list[r.index])
        if (w < list.size()) s |= list[w];
      return s;
    }
    if (const VRegSet* n = adj(r)) {
      for (const VReg& w : *n)
        if (w.cls == c && w.index < list.size()) s |= list[w.index];
    }
    return s;
  }

  // What one walk over the instructions gathers: the fixed registers, the
  // move pairs, the hints (a copy between a virtual and a physical register
  // of its bank hints it, the first such copy deciding) and whether some
  // instruction rules eviction out.
  VRegMap<PhysReg> hint;
  bool eviction_blocked = false;

  std::optional<AllocError> scan(const VRegSet& full, BlockScanCache* cache) {
    for (std::size_t b = 0; b < fn.blocks.size(); ++b) {
      std::optional<BlockScan> own;
      const BlockScan& bs = cache ? cache->of(fn, b) : own.emplace(scan_block(fn.blocks[b]));
      for (const BlockScan::Fixed& f : bs.fixed)
        if (auto e = enter_fixed(fixed, f.key, f.reg)) return e;
      if (!bs.eviction_blockers.empty()) eviction_blocked = true;
      for (const BlockScan::Copy& c : bs.copies) {
        const VReg& s = c.src;
        const VReg& d = c.dst;
        if (!c.long_size && (full.contains(s) || full.contains(d))) continue;
        if (is_virtual(s) == is_virtual(d)) {
          if (is_virtual(s) && s.cls == d.cls && s.index != d.index) moves.push_back(MovePair{s, d});
          continue;
        }
        const VReg& v = is_virtual(s) ? s : d;
        const VReg& p = is_virtual(s) ? d : s;
        if (key_bank(p) != v.cls) continue;
        hint.try_emplace(v, key_phys(p));
      }
    }
    return std::nullopt;
  }

  void hints_and_partners() {
    std::vector<VReg> hinted;
    for (const auto& [v, p] : hint) hinted.push_back(v);
    std::sort(hinted.begin(), hinted.end(), vreg_less);
    for (const VReg& v : hinted) {
      VReg r = rep_of(v);
      if (fixed.contains(r)) continue;
      rep_hint.try_emplace(r, hint.at(v));
    }
    // Counted, placed, then each list sorted with its repeats dropped. Only
    // the indices some pair names are walked: the others keep an empty
    // range, and a function's registers far outnumber its copies.
    std::vector<std::pair<VReg, VReg>> joined;
    joined.reserve(moves.size());
    std::vector<std::uint32_t> named[3];
    for (const MovePair& m : moves) {
      VReg a = rep_of(m.src), b = rep_of(m.dst);
      if (a.cls != b.cls || a.index == b.index || a.cls >= 3) continue;
      joined.emplace_back(a, b);
      for (const VReg& r : {a, b})
        if (r.index >= partner_from[r.cls].size()) partner_from[r.cls].resize(std::size_t{r.index} + 1, 0);
    }
    for (std::uint8_t c = 0; c < 3; ++c) {
      partner_to[c].assign(partner_from[c].size(), 0);
      partner_from[c].assign(partner_from[c].size(), 0);
    }
    for (const auto& [a, b] : joined)
      for (const VReg& r : {a, b})
        if (partner_to[r.cls][r.index]++ == 0) named[r.cls].push_back(r.index);
    for (std::uint8_t c = 0; c < 3; ++c) {
      std::uint32_t at = 0;
      for (std::uint32_t i : named[c]) {
        partner_from[c][i] = at;
        at += partner_to[c][i];
        partner_to[c][i] = partner_from[c][i];
      }
      partner_list[c].resize(at);
    }
    for (const auto& [a, b] : joined) {
      partner_list[a.cls][partner_to[a.cls][a.index]++] = b.index;
      partner_list[b.cls][partner_to[b.cls][b.index]++] = a.index;
    }
    for (std::uint8_t c = 0; c < 3; ++c)
      for (std::uint32_t i : named[c]) {
        auto* first = partner_list[c].data() + partner_from[c][i];
        auto* last = partner_list[c].data() + partner_to[c][i];
        if (last - first < 2) continue;
        std::sort(first, last);
        partner_to[c][i] = static_cast<std::uint32_t>(std::unique(first, last) - partner_list[c].data());
      }
  }

  void decide_eviction() {
    if (eviction_blocked) return;
    std::vector<std::vector<std::size_t>> succs;
    succs.reserve(fn.blocks.size());
    for (const VmBlock& b : fn.blocks) succs.push_back(b.succs);
    eviction_allowed = dom::vmir_cfg_is_acyclic(fn.blocks.size(), succs);
  }

  std::optional<AllocError> check_fixed() const {
    std::vector<VReg> keys = sorted_keys(fixed_set);
    for (const VReg& f : keys) {
      const PhysReg& r = fixed.at(f);
      AllocError e;
      e.vreg = f;
      e.kind = AllocErrorKind::FixedUnusable;
      if ((reserved | forbidden_of(f)) & phys_bit(r)) return e;
      if (const VRegSet* n = adj(f)) {
        for (const VReg& w : *n) {
          if (w.index == f.index || w.cls != f.cls) continue;
          auto it = fixed.find(w);
          if (it != fixed.end() && phys_eq(it->second, r)) return e;
        }
      }
    }
    return std::nullopt;
  }

  // r by value: it may be another register's entry of `assignment`, which
  // the insertion can move.
  void take(const VReg& x, PhysReg r) {
    assignment[x] = r;
    note_held(x, r);
    if (evicting) used |= phys_bit(r);
  }

  bool charge(const VReg& r) {
    const std::uint64_t cost = adjacency_size(*g.adjacency, r) + 1;
    const std::uint64_t need = spent > UINT64_MAX - cost ? UINT64_MAX : spent + cost;
    for (; counted < need && uncounted != g.adjacency->end(); ++uncounted) {
      const std::uint64_t n = uncounted->second.size();
      counted = counted > UINT64_MAX - n ? UINT64_MAX : counted + n;
    }
    if (counted < need) return false;
    spent = need;
    return true;
  }

  // Tries to free a register of `list` for x by moving one neighbour.
  bool evict(const VReg& x, std::span<const PhysReg> list) {
    if (!evicting) {
      evicting = true;
      first_evict = x;
      used = 0;
      for (const auto& [v, p] : assignment) used |= phys_bit(p);
      spent = 0;
      counted = 0;
      uncounted = g.adjacency->begin();
    }
    const RegSet blocked = reserved | forbidden_of(x);
    for (const PhysReg& r : list) {
      if (blocked & phys_bit(r)) continue;
      if (!charge(x)) return false;
      // The neighbours of x holding r: none, one, or more.
      std::optional<VReg> holder;
      int holders = 0;
      if (const VRegSet* n = adj(x)) {
        for (const VReg& w : *n) {
          if (w.cls != x.cls) continue;
          auto it = assignment.find(w);
          if (it == assignment.end() || !phys_eq(it->second, r)) continue;
          if (++holders == 1) holder = w;
          else break;
        }
      }
      if (holders == 0) {
        take(x, r);
        return true;
      }
      if (holders > 1) continue;
      const VReg y = *holder;
      if (fixed_set.contains(y)) continue;
      if (!charge(y)) return false;
      RegSet gy = reserved | forbidden_of(y) | phys_bit(r) | neighbour_regs(y, x.cls);
      for (const PhysReg& r2 : kData) {
        RegSet bit = phys_bit(r2);
        if (gy & bit) continue;
        if (!(bit & kScratch) && !(bit & used)) continue;
        take(y, r2);
        take(x, r);
        return true;
      }
    }
    return false;
  }

  // Colours one node; false when no register could be found.
  bool choose(const VReg& x) {
    const std::uint8_t c = x.cls;
    const RegSet f = reserved | forbidden_of(x) | neighbour_regs(x, c);
    std::span<const PhysReg> order = class_order(c, a5);
    std::span<const PhysReg> list = order;
    const bool whole_fn = whole.contains(x);
    if (c == 0 && whole_fn) {
      list = whole_function_order(0, a5);
    } else {
      if (auto h = rep_hint.find(x); h != rep_hint.end() && in_order(order, h->second)) {
        if (!(f & phys_bit(h->second))) {
          take(x, h->second);
          return true;
        }
      }
      if (c < 3 && x.index < partner_to[c].size()) {
        const std::vector<RegSet>& bits = held[c];
        for (std::uint32_t k = partner_from[c][x.index]; k < partner_to[c][x.index]; ++k) {
          const std::uint32_t q = partner_list[c][k];
          if (q >= bits.size() || bits[q] == 0) continue;
          const PhysReg p = held_reg[c][q];
          if (!in_order(order, p)) continue;
          if (!(f & bits[q])) {
            take(x, p);
            return true;
          }
        }
      }
      if (c == 1 && whole_fn) list = whole_function_order(1, a5);
    }
    for (const PhysReg& r : list) {
      if (!(f & phys_bit(r))) {
        take(x, r);
        return true;
      }
    }
    if (c == 0 && eviction_allowed) return evict(x, list);
    return false;
  }

  // Whether this colouring reads the sets the kept arrays hold, and can
  // bring their class views up to date from the graph's touched nodes: the
  // views hold sets without merges, and a merge changes a set only when it
  // aliases a node (a kept coalescing's merges come without touched nodes).
  bool keeps_views() const { return arrays && touched && alias.empty(); }
  // Before any class is coloured: the views take the touched nodes of
  // their class, or are made invalid when this colouring cannot keep them.
  void note_touched() {
    if (!arrays) return;
    if (!keeps_views()) {
      arrays->invalidate_views();
      return;
    }
    for (std::uint8_t c = 0; c < 3; ++c) {
      NeighbourArrays::ClassView& v = arrays->view(c);
      if (v.valid)
        for (const VReg& r : *touched)
          if (r.cls == c) v.pending.push_back(r.index);
    }
  }

  // The sorted indices of class c's fixed registers.
  std::vector<std::uint32_t> fixed_indices(std::uint8_t c) const {
    std::vector<std::uint32_t> out;
    for (const auto& [v, p] : fixed)
      if (v.cls == c) out.push_back(v.index);
    std::sort(out.begin(), out.end());
    return out;
  }

  // Enters r's neighbour array in the view: the kept array, one made from
  // its set, or none when it has no set.
  void view_peers(NeighbourArrays::ClassView& v, const VReg& r) {
    const std::vector<std::uint32_t>* kept = arrays->find(r);
    // The graph keeps the arrays up to date edge by edge: with the checks
    // on, a kept array is compared with its set, and one that missed a
    // change is counted and made again.
    if (kept && mi_liveness::edit_checks() && !lists_class_members(*kept, adj(r), r.cls)) {
      mi_liveness::count_edit_check_failure();
      arrays->drop(r);
      kept = nullptr;
    }
    if (kept) {
      v.peers[r.index] = *kept;
      v.stamp[r.index] = arrays->stamp(r);
    } else if (const VRegSet* n = adj(r)) {
      // Written in place: the set is read once, and most of its members
      // are of the class.
      std::vector<std::uint32_t>* keep = arrays->make(r);
      keep->resize(n->size());
      std::uint32_t* out = keep->data();
      std::size_t k = 0;
      for (const VReg& w : *n)
        if (w.cls == r.cls) out[k++] = w.index;
      keep->resize(k);
      v.peers[r.index] = *keep;
      v.stamp[r.index] = arrays->stamp(r);
    } else {
      v.peers[r.index] = {};
      v.stamp[r.index] = 0;
    }
  }

  static void size_view(NeighbourArrays::ClassView& v, std::size_t n) {
    if (v.node.size() >= n) return;
    const std::size_t size = n + n / 2;
    v.node.resize(size, 0);
    v.peers.resize(size);
    v.stamp.resize(size, 0);
  }

  // Class c's nodes made from nothing into `v`: each representative of the
  // class that is not fixed, with its neighbours read from its kept array
  // when the arrays hold its set as colouring reads it, else from its set.
  void build_view(std::uint8_t c, NeighbourArrays::ClassView& v) {
    std::vector<VReg> nodes;
    std::vector<std::uint32_t> fixed_here = fixed_indices(c);
    if (dense_reps) {
      // Both ascending: the fixed registers are passed over in step.
      const std::vector<char>& flags = rep_node[c];
      auto f = fixed_here.begin();
      for (std::size_t i = 0; i < flags.size(); ++i) {
        if (!flags[i]) continue;
        while (f != fixed_here.end() && *f < i) ++f;
        if (f == fixed_here.end() || *f != i) nodes.push_back(VReg{static_cast<std::uint32_t>(i), c});
      }
    } else {
      for (const VReg& r : *reps)
        if (r.cls == c && (fixed.empty() || !fixed.contains(r))) nodes.push_back(r);
    }
    v.valid = false;
    v.count = nodes.size();
    v.m = 0;
    for (const VReg& r : nodes) v.m = std::max(v.m, r.index);
    const std::size_t n = nodes.empty() ? 0 : std::size_t(v.m) + 1;
    v.node.assign(n, 0);
    v.peers.assign(n, {});
    v.stamp.assign(n, 0);
    v.fixed = std::move(fixed_here);
    v.pending.clear();
    v.rechecked.clear();
    v.ordered = false;
    NeighbourArrays::ReadLists* const kept_reads = arrays ? &arrays->read_lists(c) : nullptr;
    std::vector<std::uint32_t>& read = kept_reads ? kept_reads->spare : own_peers;
    read.clear();
    // A kept array is read where it stands (an entry moves with its list
    // but keeps its storage), a set is read once into `read`, written in
    // place at the set's size and cut to the neighbours of the class.
    struct Stretch {
      std::uint32_t node;
      std::size_t from, to;
      bool rows = false;   // read from the merged rows
      bool taken = false;  // the kept list, taken over
    };
    std::vector<Stretch> own;
    // The lists kept whose merged sets stand since they were read are
    // taken over.
    const bool take_kept = kept_reads && kept_merge && kept_reads->serial != 0;
    if (kept_reads) kept_reads->taken = 0;
    for (const VReg& r : nodes) {
      v.node[r.index] = 1;
      if (arrays && !merge_changed(r)) {
        view_peers(v, r);
        continue;
      }
      if (kept_merge) {
        const std::size_t from = read.size();
        const std::uint32_t i = r.index;
        if (take_kept && i < kept_reads->stamp.size() && kept_reads->stamp[i] != 0 && kept_reads->rows[i] &&
            kept_merge->merged_set_stands(r, kept_reads->serial)) {
          const auto at = kept_reads->lists.begin() + kept_reads->from[i];
          read.insert(read.end(), at, at + kept_reads->size[i]);
          // With the checks on, the list taken over is compared with the
          // rows read again.
          bool good = true;
          if (mi_liveness::edit_checks()) {
            std::vector<std::uint32_t> fresh;
            good = kept_merge->merged_neighbours(r, fresh) &&
                   std::equal(fresh.begin(), fresh.end(), read.begin() + static_cast<std::ptrdiff_t>(from), read.end());
            if (!good) {
              mi_liveness::count_edit_check_failure();
              read.resize(from);
            }
          }
          if (good) {
            own.push_back({r.index, from, read.size(), true, true});
            ++kept_reads->taken;
            continue;
          }
        }
        if (kept_merge->merged_neighbours(r, read)) {
          // With the checks on, the rows' neighbours are compared with the
          // merged set.
          if (!mi_liveness::edit_checks() ||
              lists_class_members({read.begin() + static_cast<std::ptrdiff_t>(from), read.end()}, adj(r), c)) {
            own.push_back({r.index, from, read.size(), true});
            continue;
          }
          mi_liveness::count_edit_check_failure();
          read.resize(from);
        }
      }
      if (const VRegSet* set = adj(r)) {
        const std::size_t from = read.size();
        read.resize(from + set->size());
        std::uint32_t* const out = read.data() + from;
        std::size_t k = 0;
        for (const VReg& w : *set)
          if (w.cls == c) out[k++] = w.index;
        read.resize(from + k);
        own.push_back({r.index, from, from + k});
      }
    }
    for (const Stretch& e : own)
      v.peers[e.node] = std::span<const std::uint32_t>(read).subspan(e.from, e.to - e.from);
    // A view read without a list of its own keeps the lists kept for the
    // next colouring that reads some.
    if (kept_reads && !own.empty()) {
      stamp_reads(*kept_reads, v, own);
      kept_reads->serial = kept_merge ? kept_merge->merge_serial() : 0;
    }
  }

  // Gives each list read from a merged set its stamp: the one kept for the
  // node when the list kept is the same, else a new one. The lists read
  // become the ones kept.
  template <class Stretches>
  void stamp_reads(NeighbourArrays::ReadLists& kept, NeighbourArrays::ClassView& v, const Stretches& own) {
    const std::vector<std::uint32_t>& now = kept.spare;
    for (const auto& e : own) {
      const std::uint32_t i = e.node;
      const std::size_t size = e.to - e.from;
      const bool same = e.taken || (i < kept.stamp.size() && kept.stamp[i] != 0 && kept.size[i] == size &&
                        std::equal(now.begin() + static_cast<std::ptrdiff_t>(e.from),
                                   now.begin() + static_cast<std::ptrdiff_t>(e.to),
                                   kept.lists.begin() + kept.from[i]));
      v.stamp[i] = same ? kept.stamp[i] : arrays->new_stamp();
    }
    for (std::uint32_t i : kept.held) kept.stamp[i] = 0;
    kept.held.clear();
    for (const auto& e : own) {
      const std::uint32_t i = e.node;
      if (i >= kept.stamp.size()) {
        const std::size_t size = std::size_t{i} + 1 + i / 2;
        kept.stamp.resize(size, 0);
        kept.from.resize(size, 0);
        kept.size.resize(size, 0);
        kept.rows.resize(size, 0);
      }
      kept.rows[i] = e.rows ? 1 : 0;
      kept.stamp[i] = v.stamp[i];
      kept.from[i] = static_cast<std::uint32_t>(e.from);
      kept.size[i] = static_cast<std::uint32_t>(e.to - e.from);
      kept.held.push_back(i);
    }
    kept.lists.swap(kept.spare);
  }

  // Brings the kept view of class c up to date: the nodes the graph
  // touched and those that became or stopped being fixed are read again,
  // the rest stand.
  void patch_view(std::uint8_t c, NeighbourArrays::ClassView& v) {
    std::vector<std::uint32_t> now = fixed_indices(c);
    std::uint32_t top = v.count > 0 ? v.m : 0;
    v.rechecked.clear();
    auto recheck = [&](std::uint32_t i) {
      v.rechecked.push_back(i);
      const VReg r{i, c};
      const bool is = vregs.contains(r) && !std::binary_search(now.begin(), now.end(), i);
      size_view(v, std::size_t{i} + 1);
      if (!is) {
        if (v.node[i]) --v.count;
        v.node[i] = 0;
        v.peers[i] = {};
        v.stamp[i] = 0;
        return;
      }
      if (!v.node[i]) ++v.count;
      v.node[i] = 1;
      top = std::max(top, i);
      view_peers(v, r);
    };
    for (std::uint32_t i : v.pending) recheck(i);
    v.pending.clear();
    // The fixed registers that came or went.
    std::vector<std::uint32_t> moved;
    std::set_symmetric_difference(v.fixed.begin(), v.fixed.end(), now.begin(), now.end(), std::back_inserter(moved));
    for (std::uint32_t i : moved) recheck(i);
    v.fixed = std::move(now);
    if (v.count == 0) {
      v.m = 0;
      return;
    }
    while (!v.node[top]) --top;
    v.m = top;
  }

  // Whether the view is what `build_view` makes of the graph as it stands,
  // its kept arrays as they stand.
  bool view_matches(std::uint8_t c, const NeighbourArrays::ClassView& v) const {
    std::vector<char> is(v.node.size(), 0);
    std::size_t count = 0;
    std::uint32_t m = 0;
    for (const VReg& r : *reps) {
      if (r.cls != c || (!fixed.empty() && fixed.contains(r))) continue;
      if (r.index >= is.size()) return false;
      is[r.index] = 1;
      ++count;
      m = std::max(m, r.index);
    }
    if (count != v.count || (count > 0 && m != v.m) || v.fixed != fixed_indices(c)) return false;
    for (std::size_t i = 0; i < is.size(); ++i) {
      if (is[i] != v.node[i]) return false;
      const VReg r{static_cast<std::uint32_t>(i), c};
      if (!is[i]) {
        if (!v.peers[i].empty() || v.stamp[i] != 0) return false;
        continue;
      }
      const std::vector<std::uint32_t>* kept = arrays->find(r);
      if (kept ? (v.peers[i].data() != kept->data() || v.peers[i].size() != kept->size() ||
                  v.stamp[i] != arrays->stamp(r))
               : (adj(r) != nullptr || !v.peers[i].empty() || v.stamp[i] != 0))
        return false;
    }
    return true;
  }

  // Colours the class c; on failure returns the node that failed.
  std::optional<VReg> colour_class(std::uint8_t c) {
    // Before its class is coloured, a register of class c holds a register
    // only when it is fixed. The nodes and their neighbours of the class,
    // coloured or not, serve the elimination order and the choice of each
    // node's register. Without merges the kept arrays' view of the class is
    // brought up to date where the graph changed; with merges it is made
    // again, as the merged sets stand apart from the arrays. The order
    // within a list does not matter: every neighbour's degree drops before
    // the next node is taken, and the next is the least by (degree, index).
    const bool keep_view = keeps_views();
    NeighbourArrays::ClassView& v = keep_view ? arrays->view(c) : arrays ? arrays->fresh_view() : own_view;
    if (keep_view && v.valid) {
      patch_view(c, v);
      if (mi_liveness::edit_checks() && !view_matches(c, v)) {
        mi_liveness::count_edit_check_failure();
        build_view(c, v);
      }
    } else {
      build_view(c, v);
    }
    v.valid = keep_view;
    // The memo is told the indices read again only when it was last made
    // from this view as it stood before them; a class left without nodes
    // is not ordered, so its memo stops following the view.
    const bool listed = keep_view && v.ordered;
    v.ordered = false;
    if (v.count == 0) return std::nullopt;
    const std::uint32_t m = v.m;
    const std::size_t n = std::size_t(m) + 1;
    peer_class = c;
    peer_list = std::span<const std::span<const std::uint32_t>>(v.peers).first(n);
    peer_node = std::span<const char>(v.node).first(n);
    // The order follows the kept arrays' memo when there is one: the
    // stamps say which lists it read are still the same.
    EliminationInput in;
    in.m = m;
    in.node = peer_node;
    in.peers = peer_list;
    in.stamp = std::span<const std::uint64_t>(v.stamp).first(n);
    in.former_peers = [&](std::uint32_t i, std::vector<std::uint32_t>& out) {
      if (const VRegSet* set = adj(VReg{i, c}))
        for (const VReg& w : *set)
          if (w.cls == c) out.push_back(w.index);
    };
    if (listed) in.changed = &v.rechecked;
    EliminationMemo own_memo;
    EliminationMemo& memo = arrays ? arrays->elimination(c) : own_memo;
    smallest_last_order(in, memo);
    v.ordered = keep_view && arrays;
    const std::vector<std::uint32_t>& elim = memo.order();
    for (auto it = elim.rbegin(); it != elim.rend(); ++it) {
      VReg x{*it, c};
      if (!choose(x)) return x;
    }
    return std::nullopt;
  }

  AllocError fail(const VReg& x, VRegSet* conflict_out) const {
    VReg failing = evicting ? first_evict : x;
    if (conflict_out) {
      conflict_out->clear();
      const VRegSet* n = adj(failing);
      if (alias.empty()) {
        // Every register is its own representative: the set is the failing
        // register and its neighbours of the class, as far as the function
        // has them.
        if (vregs.contains(failing)) conflict_out->insert(failing);
        if (n)
          for (const VReg& w : *n)
            if (w.cls == failing.cls && vregs.contains(w)) conflict_out->insert(w);
      } else {
        // The failing register's neighbours of its class, by index, so the
        // walk over every register tests each representative without a
        // lookup.
        std::vector<char> near;
        if (n)
          for (const VReg& w : *n) {
            if (w.cls != failing.cls) continue;
            if (w.index >= near.size()) near.resize(std::size_t{w.index} + 1, 0);
            near[w.index] = 1;
          }
        if (dense_reps && failing.cls < 3) {
          // Counted first: a failure among many merged registers names
          // thousands, and the set is made once at its size.
          auto named = [&](std::uint32_t ri) { return ri == failing.index || (ri < near.size() && near[ri]); };
          std::size_t count = 0;
          for (const auto& [vi, ri] : members[failing.cls]) count += named(ri) ? 1 : 0;
          conflict_out->reserve(count);
          for (const auto& [vi, ri] : members[failing.cls])
            if (named(ri)) conflict_out->insert(VReg{vi, failing.cls});
        } else {
          for (const VReg& v : vregs) {
            if (v.cls != failing.cls) continue;
            VReg r = rep_of(v);
            if (r == failing || (r.cls == failing.cls && r.index < near.size() && near[r.index]))
              conflict_out->insert(v);
          }
        }
      }
    }
    AllocError e;
    e.vreg = failing;
    e.kind = AllocErrorKind::Uncolourable;
    return e;
  }
};

}  // namespace

namespace {

base::Result<Assignment, AllocError> colour(const VmFunction& fn, const VRegSet& vregs,
                                            const VRegSet& full_width_keys, VRegMap<VRegSet>& adjacency,
                                            VRegMap<RegSet>& forbidden, RegSet reserved, bool a5,
                                            VRegSet* conflict_out, CoalesceUndo* undo, NeighbourArrays* arrays,
                                            BlockScanCache* scans, KeptCoalescing* kept,
                                            const std::vector<VReg>* touched) {
  Colourer k(fn, vregs, adjacency, forbidden, reserved, a5);
  if (auto e = k.scan(full_width_keys, scans)) return base::err(*e);
  // The kept arrays hold the sets before the merges; they are used only
  // where the merges' record shows which sets those changed. A kept
  // coalescing merges on its own copy and leaves the problem as it is.
  if (kept && arrays && kept->follow(adjacency, forbidden, *arrays, a5, k.moves.size())) {
    kept->merge(adjacency, forbidden, k.moves, k.fixed, reserved, a5, k.alias, k.merged_sets);
    k.g = {&kept->adjacency(), &kept->forbidden()};
    k.kept_merge = kept;
    k.arrays = arrays;
    k.index_reps();
  } else {
    coalesce_pairs(k.moves, adjacency, forbidden, k.fixed, reserved, a5, k.alias, undo);
    if (!k.alias.empty()) k.resolve_reps();
    if (undo && arrays) {
      k.arrays = arrays;
      k.touched = touched;
      k.note_merge_changes(*undo);
    }
  }
  k.note_touched();
  if (k.alias.empty()) {
    k.reps = &vregs;
  } else if (k.direct_reps) {
    k.index_members();
  } else {
    k.merged_reps.reserve(vregs.size());
    for (const VReg& v : vregs) k.merged_reps.insert(k.rep_of(v));
    k.reps = &k.merged_reps;
  }
  k.assignment.insert(k.fixed.begin(), k.fixed.end());
  for (const auto& [v, p] : k.fixed) k.note_held(v, p);
  for (const auto& [v, p] : k.fixed) k.fixed_set.insert(v);
  for (const VReg& v : fn.loop_hints) k.whole.insert(k.rep_of(v));
  k.hints_and_partners();
  k.decide_eviction();
  if (auto e = k.check_fixed()) return base::err(*e);
  for (std::uint8_t c = 0; c < 3; ++c) {
    if (auto bad = k.colour_class(c)) return base::err(k.fail(*bad, conflict_out));
  }
  order_store_runs(fn, k.alias, k.assignment, k.fixed_set, *k.g.adjacency, *k.g.forbidden);
  Assignment out;
  for (const VReg& v : vregs) {
    auto it = k.assignment.find(k.rep_of(v));
    if (it != k.assignment.end()) out.emplace(v, it->second);
  }
  return out;
}

}  // namespace

base::Result<Assignment, AllocError> assign(const VmFunction& fn, const VRegSet& vregs,
                                            ColouringGraph graph, RegSet reserved, bool a5,
                                            VRegSet* conflict_out) {
  return colour(fn, vregs, full_width_keys(fn), graph.adjacency, graph.forbidden, reserved, a5, conflict_out, nullptr,
                nullptr, nullptr, nullptr, nullptr);
}

base::Result<Assignment, AllocError> assign_in_place(const VmFunction& fn, const VRegSet& vregs,
                                                     const VRegSet& full_width_keys,
                                                     VRegMap<VRegSet>& adjacency, VRegMap<RegSet>& forbidden,
                                                     RegSet reserved, bool a5, VRegSet* conflict_out,
                                                     NeighbourArrays* arrays, BlockScanCache* scans,
                                                     KeptCoalescing* kept, const std::vector<VReg>* touched) {
  // With A5 allowed no mask holds it; the registers whose mask did get it
  // back afterwards.
  std::vector<VReg> had_a5;
  if (a5)
    for (auto& [v, m] : forbidden)
      if (m & kA5Bit) {
        had_a5.push_back(v);
        m &= ~kA5Bit;
      }
  CoalesceUndo undo;
  auto result =
      colour(fn, vregs, full_width_keys, adjacency, forbidden, reserved, a5, conflict_out, &undo, arrays, scans, kept,
             touched);
  undo.restore(adjacency, forbidden);
  for (const VReg& v : had_a5) forbidden.at(v) |= kA5Bit;
  return result;
}

}  // namespace cc_core::vmir_regalloc
