// The counted interference graph on machine-IR files: the graph of the
// first function (kept per instruction for one block without successors);
// for each function that follows, the blocks a commit of that rewrite redid
// and the graph afterwards. Every committed graph and
// liveness is checked against a fresh build of the rewritten function.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <random>

#include "edit_checks_on.hpp"
#include "backend/mi_liveness/mi_liveness.hpp"
#include "backend/vmir/vmir_text.hpp"
#include "backend/vmir_memfold/memfold.hpp"
#include "backend/vmir_regalloc/flat_candidates.hpp"
#include "backend/vmir_regalloc/fold_answers.hpp"
#include "backend/vmir_regalloc/interference.hpp"
#include "backend/vmir_regalloc/kept_flags.hpp"
#include "backend/vmir_regalloc/liveness_view.hpp"
#include "backend/vmir_regalloc/operands.hpp"
#include "backend/vmir_regalloc/reference_tally.hpp"
#include "backend/vmir_regalloc/rewrite.hpp"
#include "test_support/golden.hpp"

namespace cc_core::vmir_regalloc {
namespace {

std::string graph_text(const InterferenceGraph& g) {
  std::string out = "nodes";
  for (const VReg& v : sorted_keys(g.nodes)) out += " " + vmir::reg_text(v);
  out += "\n";
  std::vector<std::pair<VReg, VReg>> edges;
  for (const auto& [k, n] : g.edge_counts) edges.push_back(k);
  std::sort(edges.begin(), edges.end(), [](const auto& x, const auto& y) {
    return vreg_less(x.first, y.first) || (x.first == y.first && vreg_less(x.second, y.second));
  });
  for (const auto& e : edges)
    out += fmt::format("edge {} {} x{}\n", vmir::reg_text(e.first), vmir::reg_text(e.second), g.edge_counts.at(e));
  for (const VReg& v : sorted_map_keys(g.forbidden)) {
    const RegSet m = g.forbidden.at(v);
    if (!m) continue;
    out += fmt::format("forbid {} {:#x}", vmir::reg_text(v), m);
    for (int bit = 0; bit < 24; ++bit) {
      if (!(m & (RegSet{1} << bit))) continue;
      const PhysReg p{static_cast<std::uint8_t>(bit / 8), static_cast<std::uint8_t>(bit % 8)};
      out += fmt::format(" {} x{}", vmir::phys_reg_text(p), g.forbidden_counts.at(ForbiddenKey{v, p}));
    }
    out += "\n";
  }
  return out;
}

// The same graph up to the order of hash containers.
bool same_graph(const InterferenceGraph& a, const InterferenceGraph& b) {
  if (!vmir::same_set(a.nodes, b.nodes) || a.edge_counts.size() != b.edge_counts.size() ||
      a.forbidden_counts.size() != b.forbidden_counts.size() || a.adjacency.size() != b.adjacency.size())
    return false;
  for (const auto& [k, n] : a.edge_counts)
    if (auto it = b.edge_counts.find(k); it == b.edge_counts.end() || it->second != n) return false;
  for (const auto& [k, n] : a.forbidden_counts)
    if (auto it = b.forbidden_counts.find(k); it == b.forbidden_counts.end() || it->second != n) return false;
  for (const auto& [v, adj] : a.adjacency)
    if (auto it = b.adjacency.find(v); it == b.adjacency.end() || !vmir::same_set(adj, it->second)) return false;
  for (const auto& [v, m] : a.forbidden)
    if (auto it = b.forbidden.find(v); it == b.forbidden.end() || it->second != m) return false;
  for (const auto& [v, n] : a.block_counts)
    if (auto it = b.block_counts.find(v); it == b.block_counts.end() || it->second != n) return false;
  if (!vmir::same_set(a.full_width, b.full_width) || !vmir::same_set(a.full_width_keys, b.full_width_keys) ||
      a.full_width_counts.size() != b.full_width_counts.size() || a.narrow_moves != b.narrow_moves)
    return false;
  for (const auto& [v, n] : a.full_width_counts)
    if (auto it = b.full_width_counts.find(v); it == b.full_width_counts.end() || it->second != n) return false;
  return true;
}

// Whether every neighbour array the graph keeps lists exactly its node's
// neighbours of the node's class.
bool arrays_match(const InterferenceGraph& g) {
  for (const auto& [v, adj] : g.adjacency) {
    const std::vector<std::uint32_t>* kept = g.neighbour_arrays.find(v);
    if (!kept) continue;
    std::vector<std::uint32_t> want;
    for (const VReg& w : adj)
      if (w.cls == v.cls) want.push_back(w.index);
    std::vector<std::uint32_t> have = *kept;
    std::sort(want.begin(), want.end());
    std::sort(have.begin(), have.end());
    if (have != want) return false;
  }
  return true;
}

// The stretch between the common prefix and suffix of two versions of a
// block: where it starts and how many instructions the old version has in
// it.
std::pair<std::size_t, std::size_t> changed_stretch(const std::vector<VmInstr>& oi, const std::vector<VmInstr>& ni) {
  const std::size_t shorter = std::min(oi.size(), ni.size());
  std::size_t p = 0;
  while (p < shorter && oi[p] == ni[p]) ++p;
  std::size_t q = 0;
  while (q < shorter - p && oi[oi.size() - 1 - q] == ni[ni.size() - 1 - q]) ++q;
  return {p, oi.size() - p - q};
}

bool same_scan(const BlockScan& x, const BlockScan& y) {
  if (x.size != y.size || x.eviction_blockers != y.eviction_blockers || x.fixed.size() != y.fixed.size() ||
      x.copies.size() != y.copies.size())
    return false;
  for (std::size_t i = 0; i < x.fixed.size(); ++i)
    if (!(x.fixed[i].key == y.fixed[i].key) || !(x.fixed[i].reg == y.fixed[i].reg) ||
        x.fixed[i].instr != y.fixed[i].instr)
      return false;
  for (std::size_t i = 0; i < x.copies.size(); ++i)
    if (!(x.copies[i].src == y.copies[i].src) || !(x.copies[i].dst == y.copies[i].dst) ||
        x.copies[i].long_size != y.copies[i].long_size || x.copies[i].instr != y.copies[i].instr)
      return false;
  return true;
}

// Brings the kept block scans from `old_fn` to `fn` as the allocator does:
// a one-block function redoes the changed stretch, any other drops the
// blocks that changed. Every kept scan must then match a fresh one.
std::string follow_scans(BlockScanCache& scans, const VmFunction& old_fn, const VmFunction& fn) {
  if (old_fn.blocks.size() != fn.blocks.size()) {
    scans.drop_all();
  } else if (fn.blocks.size() == 1) {
    const auto [p, count] = changed_stretch(old_fn.blocks[0].instrs, fn.blocks[0].instrs);
    scans.redo_stretch(fn, 0, p, count);
  } else {
    for (std::size_t b = 0; b < fn.blocks.size(); ++b)
      if (old_fn.blocks[b].instrs != fn.blocks[b].instrs) scans.drop(b);
  }
  for (std::size_t b = 0; b < fn.blocks.size(); ++b)
    if (!same_scan(scans.of(fn, b), scan_block(fn.blocks[b]))) return "a kept block scan differs from a fresh one\n";
  // The fixed registers kept with the scans are the ones collected afresh,
  // without the edit checks putting them right.
  const std::size_t failures = mi_liveness::edit_check_failures();
  const FixedTally& tally = scans.fixed_regs(fn);
  if (mi_liveness::edit_check_failures() != failures || !tally.matches(fn.blocks))
    return "the kept fixed registers differ from a fresh collection\n";
  return "";
}

// Colours the kept graph in place, through its neighbour arrays and the
// kept block scans, and a fresh problem of the same function; the two must
// agree, the kept graph must come back as it was and its arrays must match
// it.
std::string colouring_check(const VmFunction& fn, const vmir::FlowInfo& flow, InterferenceGraph& g,
                            BlockScanCache& scans) {
  std::string out;
  const InterferenceGraph before = g;
  const RegSet reserved = reserved_registers(fn, false);
  auto kept = assign_in_place(fn, g.nodes, g.full_width_keys, g.adjacency, g.forbidden, reserved, false, nullptr,
                              &g.neighbour_arrays, &scans);
  const VRegSet vregs = collect_vregs(fn);
  auto fresh = assign(fn, vregs, build_colouring_graph(fn, flow.liveness, vregs), reserved, false, nullptr);
  if (kept.ok() != fresh.ok()) return "colouring the kept graph and a fresh one disagree\n";
  if (kept.ok()) {
    bool same = kept->size() == fresh->size();
    for (const auto& [v, p] : *kept)
      if (auto it = fresh->find(v); it == fresh->end() || !(it->second == p)) same = false;
    if (!same) out += "colouring the kept graph gives another assignment\n";
  } else if (!(kept.error().vreg == fresh.error().vreg) || kept.error().kind != fresh.error().kind) {
    out += "colouring the kept graph fails elsewhere\n";
  }
  if (!same_graph(g, before)) out += "colouring left the kept graph changed\n";
  if (!arrays_match(g)) out += "a kept neighbour array differs from its node's set\n";
  return out;
}

bool same_liveness(const vmir::VmLiveness& a, const vmir::VmLiveness& b) {
  if (a.live_in.size() != b.live_in.size() || a.live_out.size() != b.live_out.size() ||
      a.instr_sets.size() != b.instr_sets.size())
    return false;
  for (std::size_t k = 0; k < a.live_in.size(); ++k)
    if (!vmir::same_set(a.live_in[k], b.live_in[k]) || !vmir::same_set(a.live_out[k], b.live_out[k])) return false;
  for (std::size_t k = 0; k < a.instr_sets.size(); ++k) {
    const auto &x = a.instr_sets[k], &y = b.instr_sets[k];
    if (x.after.size() != y.after.size() || x.before.size() != y.before.size()) return false;
    // The kept sets' members, read before a set is built, and their sizes.
    auto same_members = [](const vmir::LiveSet& kept, const vmir::LiveSet& want) {
      const vmir::LiveMembers m = kept.members();
      const VRegSet members(m.begin(), m.end());
      if (m.size() != want.size() || members.size() != want.size() || kept.size() != want.size()) return false;
      for (const VReg& r : members)
        if (!want->contains(r) || !kept.contains(r)) return false;
      return true;
    };
    for (std::size_t i = 0; i < x.after.size(); ++i)
      if (!same_members(x.after[i], y.after[i]) || !same_members(x.before[i], y.before[i])) return false;
    for (std::size_t i = 0; i < x.after.size(); ++i)
      if (!vmir::same_set(*x.after[i], *y.after[i]) || !vmir::same_set(*x.before[i], *y.before[i])) return false;
  }
  return true;
}

// The kept summaries hold what fresh ones hold, their kept order is the
// fresh one, and a summary built again from that order alone visits its
// members as a walk of the whole block leaves them.
bool same_summaries(const VmFunction& fn, const vmir::FlowInfo& kept, const vmir::FlowInfo& fresh) {
  if (kept.use_def.size() != fresh.use_def.size() || kept.use_def_order != fresh.use_def_order) return false;
  for (std::size_t b = 0; b < kept.use_def.size(); ++b) {
    const auto &x = kept.use_def[b], &y = fresh.use_def[b];
    if (!vmir::same_set(x.defs, y.defs) || !vmir::same_set(x.uses, y.uses)) return false;
    const auto& instrs = fn.blocks.at(b).instrs;
    vmir::SummaryOrder order = kept.use_def_order[b];
    const vmir::BlockUseDef again = instr_vreg_lists(instrs, instrs.size(), order);
    const vmir::BlockUseDef walked = instr_vreg_lists(instrs);
    if (!std::equal(again.defs.begin(), again.defs.end(), walked.defs.begin(), walked.defs.end()) ||
        !std::equal(again.uses.begin(), again.uses.end(), walked.uses.begin(), walked.uses.end()) ||
        order != kept.use_def_order[b])
      return false;
  }
  return true;
}

struct StretchCommit {
  vmir::FlowInfo flow;
  InterferenceGraph graph;
};

// Commits the rewrite of a one-block function from `current` to `next` on
// copies of its flow and graph, as the replacement of the instructions
// between the two versions' common prefix and suffix.
StretchCommit commit_stretch(const VmFunction& current, const VmFunction& next, const vmir::FlowInfo& flow,
                             const InterferenceGraph& graph) {
  StretchCommit out{flow, graph};
  const auto& oi = current.blocks[0].instrs;
  const auto [p, count] = changed_stretch(oi, next.blocks[0].instrs);
  const std::vector<VmInstr> old(oi.begin() + static_cast<std::ptrdiff_t>(p),
                                 oi.begin() + static_cast<std::ptrdiff_t>(p + count));
  VmFunction fn = next;
  commit_rewrite_range(fn, p, old, out.flow, out.graph);
  return out;
}

std::string run_regalloc_graph_case(const test_support::GoldenCase& c) {
  auto fns = vmir::parse_functions(c.input);
  if (!fns.ok()) return "parse error: " + fns.error() + "\n";
  if (fns->empty()) return "no function\n";
  VmFunction current = (*fns)[0].fn;
  vmir::FlowInfo flow = vmir::analyze_flow(current);
  std::optional<InterferenceGraph> graph;
  if (current.blocks.size() >= 2) graph = build_interference(current, flow.liveness.instr_sets);
  else if (current.blocks.size() == 1 && current.blocks[0].succs.empty())
    graph = build_instruction_interference(current, flow.liveness.instr_sets[0]);
  std::string out = !graph ? "no graph\n" : graph->per_instruction ? "per instruction\n" + graph_text(*graph)
                                                                     : graph_text(*graph);
  BlockScanCache scans;
  if (graph) out += colouring_check(current, flow, *graph, scans);
  for (std::size_t k = 1; k < fns->size(); ++k) {
    const VmFunction before = current;
    // A one-block function kept per instruction is committed a second way
    // too, as the stretch between the common prefix and suffix of the two
    // versions; both ways must come to the same liveness and graph.
    std::optional<StretchCommit> stretch;
    if (graph && graph->per_instruction && (*fns)[k].fn.blocks.size() == 1 && (*fns)[k].fn.blocks[0].succs.empty())
      stretch = commit_stretch(current, (*fns)[k].fn, flow, *graph);
    auto redo = commit_rewrite(current, std::move((*fns)[k].fn), flow, graph ? &*graph : nullptr);
    out += "== rewrite " + std::to_string(k) + "\nredo";
    for (std::size_t b : redo) out += " " + std::to_string(b);
    out += "\n";
    if (graph) out += graph_text(*graph);
    const vmir::FlowInfo fresh = vmir::analyze_flow(current);
    if (!same_liveness(flow.liveness, fresh.liveness)) out += "the committed liveness differs from a fresh one\n";
    if (!same_summaries(current, flow, fresh)) out += "the kept block summaries differ from fresh ones\n";
    const InterferenceGraph rebuilt = graph && graph->per_instruction
                                          ? build_instruction_interference(current, fresh.liveness.instr_sets[0])
                                          : build_interference(current, fresh.liveness.instr_sets);
    if (graph && !same_graph(*graph, rebuilt))
      out += "the committed graph differs from a fresh one\n";
    out += follow_scans(scans, before, current);
    if (graph) out += colouring_check(current, flow, *graph, scans);
    if (stretch && (!same_liveness(stretch->flow.liveness, flow.liveness) || !same_graph(stretch->graph, *graph)))
      out += "committing the changed stretch alone differs from committing the function\n";
  }
  return out;
}

KZ_GOLDEN_SUITE(RegallocGraph, KZ_TEST_DATA_DIR "/regalloc_graph", ".vm", run_regalloc_graph_case);

// A contribution's lists are put in order a byte at a time once they are
// long: the order must be the plain one whichever bytes the keys share,
// repeats kept.
// The fixed registers kept with the block scans follow each version of a
// function as the stretch or blocks that changed are scanned again: a key
// coming and going, a second demand of the same register, a demand of
// another register making the map fail and its going putting it right,
// with the register left standing in either order.
TEST(RegallocGraphKeys, KeptFixedRegistersFollowEachRewrite) {
  struct Case {
    const char* why;
    std::vector<const char*> versions;  // each one block's instructions
  };
  const std::vector<Case> cases = {
      {"a key comes and goes",
       {"  move.l #1,v1d\n  move.l v1d,%d2\n",
        "  move.l #1,v1d {constraint=dst:fixed:%d0}\n  move.l v1d,%d2\n",
        "  move.l #1,v1d\n  move.l v1d,%d2\n"}},
      {"a second demand of the same register, then the first goes",
       {"  move.l #1,v1d {constraint=dst:fixed:%d0}\n  move.l v1d,%d2\n",
        "  move.l #1,v1d {constraint=dst:fixed:%d0}\n  move.l v1d,%d2 {constraint=src:fixed:%d0}\n",
        "  move.l #1,v1d\n  move.l v1d,%d2 {constraint=src:fixed:%d0}\n"}},
      {"another register demanded, then the first demand goes",
       {"  move.l #1,v1d {constraint=dst:fixed:%d0}\n  move.l v1d,%d2\n",
        "  move.l #1,v1d {constraint=dst:fixed:%d0}\n  move.l v1d,%d2 {constraint=src:fixed:%d1}\n",
        "  move.l #1,v1d\n  move.l v1d,%d2 {constraint=src:fixed:%d1}\n"}},
      {"another register demanded, then the second demand goes",
       {"  move.l #1,v1d {constraint=dst:fixed:%d0}\n  move.l v1d,%d2 {constraint=src:fixed:%d1}\n",
        "  move.l #1,v1d {constraint=dst:fixed:%d0}\n  move.l v1d,%d2\n"}},
      {"two keys, one removed from the middle of the list",
       {"  move.l #1,v1d {constraint=dst:fixed:%d0}\n  lea @_x,v2a {constraint=dst:fixed:%a1}\n"
        "  move.l #3,v3d {constraint=dst:fixed:%d4}\n  move.l v1d,(v2a)\n  move.l v3d,(v2a)\n",
        "  move.l #1,v1d\n  lea @_x,v2a {constraint=dst:fixed:%a1}\n"
        "  move.l #3,v3d {constraint=dst:fixed:%d4}\n  move.l v1d,(v2a)\n  move.l v3d,(v2a)\n",
        "  move.l #1,v1d\n  lea @_x,v2a {constraint=dst:fixed:%a1}\n"
        "  move.l #3,v3d\n  move.l v1d,(v2a)\n  move.l v3d,(v2a)\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    std::string text;
    for (const char* v : c.versions) text += std::string("vmfunction @f\nblock 0 term=ret:1\n") + v + "  rts\nend\n";
    auto fns = vmir::parse_functions(text);
    ASSERT_TRUE(fns.ok()) << fns.error();
    BlockScanCache scans;
    for (std::size_t k = 0; k < fns->size(); ++k) {
      SCOPED_TRACE("version " + std::to_string(k));
      const VmFunction& fn = (*fns)[k].fn;
      EXPECT_EQ(follow_scans(scans, k == 0 ? fn : (*fns)[k - 1].fn, fn), "");
    }
  }
}

// A block rewritten without its kept scan being told gives a tally another
// than the collected one: with the checks on this is counted and the tally
// made again from the blocks.
TEST(RegallocGraphKeys, KeptFixedRegistersMissingARewriteAreCaught) {
  const mi_liveness::EditChecksOn checks_on;
  mi_liveness::take_edit_check_failures();
  auto fns = vmir::parse_functions(
      "vmfunction @f\nblock 0 term=ret:1\n  move.l #1,v1d {constraint=dst:fixed:%d0}\n  move.l v1d,%d2\n  rts\nend\n"
      "vmfunction @f\nblock 0 term=ret:1\n  move.l #1,v1d {constraint=dst:fixed:%d0}\n"
      "  move.l v1d,%d2 {constraint=src:fixed:%d1}\n  rts\nend\n");
  ASSERT_TRUE(fns.ok()) << fns.error();
  BlockScanCache scans;
  EXPECT_TRUE(scans.fixed_regs((*fns)[0].fn).consistent());
  EXPECT_EQ(mi_liveness::take_edit_check_failures(), 0u);
  const FixedTally& tally = scans.fixed_regs((*fns)[1].fn);
  EXPECT_EQ(mi_liveness::take_edit_check_failures(), 1u);
  EXPECT_FALSE(tally.consistent());
  EXPECT_TRUE(tally.matches((*fns)[1].fn.blocks));
}

TEST(RegallocGraphKeys, SortedAsThePlainSortWouldWhateverBytesVary) {
  struct Case {
    const char* name;
    std::size_t count;
    std::uint64_t mask;  // the bits a key may have
    std::uint64_t base;  // bits every key has
  };
  const Case cases[] = {
      {"short list", 200, ~std::uint64_t{0}, 0},
      {"every bit", 5000, ~std::uint64_t{0}, 0},
      {"edge codes of a few hundred registers", 3000, 0x0000'0FFF'0000'0FFFull, 0},
      {"only the top byte varies", 1000, 0xFF00'0000'0000'0000ull, 0x0012'3400'0000'5600ull},
      {"only a middle byte varies", 1000, 0x0000'00FF'0000'0000ull, 0x8000'0000'0000'0001ull},
      {"many repeats", 4000, 0x3ull, 0x0000'0004'0000'0008ull},
      {"all equal", 600, 0, 0x0000'0123'0000'0456ull},
  };
  std::uint64_t state = 0x9E37'79B9'7F4A'7C15ull;
  auto next = [&] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  for (const Case& c : cases) {
    std::vector<std::uint64_t> keys;
    for (std::size_t i = 0; i < c.count; ++i) keys.push_back((next() & c.mask) | c.base);
    std::vector<std::uint64_t> want = keys;
    std::sort(want.begin(), want.end());
    sort_keys(keys);
    EXPECT_EQ(keys, want) << c.name;
  }
}


// The spilling driver's rounds on random functions: each round colours the
// kept graph in place (through its neighbour arrays, their kept elimination
// orders and the kept block scans) and a fresh problem of the function, and
// both must give the same assignment, or fail at the same register with the
// same conflict set; then one rewrite of the kinds the driver makes is
// committed (a load folded into its uses over its stretch, or a register
// given a frame slot in every block naming it), and the committed liveness
// and graph must be those a fresh build gives.
namespace rounds {

using m680x0::InstrKind;
using vmir::Size;

VmInstr ins(InstrKind k, std::optional<Size> size, std::optional<VmOperand> s, std::optional<VmOperand> d) {
  return vmir::make_instr(k, size, std::move(s), std::move(d));
}

// Loads into new registers summed a little later, as straight-line code
// keeps a window of values live; copies between registers (coalescing),
// to and from D0 (hints), calls that clobber the scratch registers, and
// now and then a running sum live throughout. Without `copies` a load
// stands where a copy would.
VmFunction random_function(std::mt19937& rng, bool many_blocks, bool copies = true) {
  auto pick = [&](std::uint32_t n) { return static_cast<std::uint32_t>(rng() % n); };
  const VReg base = VReg::virt(1, RegClass::Addr), sum = VReg::virt(2, RegClass::Data);
  const VReg d0 = VReg::phys(PhysReg::d(0));
  std::vector<VReg> live;
  std::uint32_t next = 10;
  VmFunction f;
  const std::size_t blocks = many_blocks ? 2 + pick(3) : 1;
  f.blocks.resize(blocks);
  f.blocks[0].instrs.push_back(
      ins(InstrKind::Lea, std::nullopt, VmOperand::machine(m680x0::ea::AbsLong{0x1000}), VmOperand::reg(base)));
  f.blocks[0].instrs.push_back(ins(InstrKind::Moveq, Size::Long, VmOperand::imm(0), VmOperand::reg(sum)));
  const std::size_t window = 6 + pick(14);
  for (std::size_t b = 0; b < blocks; ++b) {
    auto& out = f.blocks[b].instrs;
    const std::size_t n = 20 + pick(40);
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint32_t kind = pick(12);
      if (kind < 5 || live.empty() || (kind == 8 && !copies)) {
        const VReg v = VReg::virt(next++, RegClass::Data);
        out.push_back(ins(InstrKind::Move, Size::Long, VmOperand::disp(base, static_cast<std::int16_t>(4 * pick(50))),
                          VmOperand::reg(v)));
        live.push_back(v);
      } else if (kind < 8) {
        const std::size_t k = live.size() > window ? live.size() - window : pick(static_cast<std::uint32_t>(live.size()));
        out.push_back(ins(InstrKind::Add, Size::Long, VmOperand::reg(live[k]), VmOperand::reg(sum)));
        live.erase(live.begin() + static_cast<std::ptrdiff_t>(k));
      } else if (kind == 8) {
        const VReg v = VReg::virt(next++, RegClass::Data);
        out.push_back(ins(InstrKind::Move, Size::Long, VmOperand::reg(live[pick(static_cast<std::uint32_t>(live.size()))]),
                          VmOperand::reg(v)));
        live.push_back(v);
      } else if (kind == 9) {
        out.push_back(ins(InstrKind::Move, Size::Long, VmOperand::reg(live.back()), VmOperand::reg(d0)));
      } else if (kind == 10) {
        VmInstr call = ins(InstrKind::Jsr, std::nullopt, std::nullopt, std::nullopt);
        call.target = machine::MachineSymbol::global("_f");
        call.clobbers = 0x303;
        out.push_back(call);
      } else {
        out.push_back(ins(InstrKind::Tst, Size::Long, std::nullopt, VmOperand::reg(live.back())));
      }
    }
    if (b + 1 < blocks) f.blocks[b].succs = {b + 1};
  }
  f.blocks.back().instrs.push_back(ins(InstrKind::Move, Size::Long, VmOperand::reg(sum), VmOperand::reg(d0)));
  return f;
}

// Whether the kept coalescing's merged graph is the one a fresh coalescing
// of the graph makes: the same representatives, and for each the same set
// and mask.
std::string coalescing_check(const VmFunction& fn, const InterferenceGraph& g, const KeptCoalescing& kept,
                             const VRegMap<VRegSet>& kept_adjacency, const VRegMap<RegSet>& kept_forbidden,
                             RegSet reserved) {
  auto fixed = collect_fixed_regs(fn.blocks);
  if (!fixed.ok()) return "";
  VRegMap<VRegSet> adjacency = g.adjacency;
  VRegMap<RegSet> forbidden = g.forbidden;
  AliasMap alias;
  coalesce(fn, adjacency, forbidden, *fixed, reserved, false, alias);
  std::size_t reps = 0;
  for (const VReg& v : g.nodes) {
    const VReg r = representative(alias, v);
    if (!(kept.representative(v) == r)) return "the kept coalescing merges other registers\n";
    if (!(r == v)) continue;
    ++reps;
    auto ka = kept_adjacency.find(v);
    auto kf = kept_forbidden.find(v);
    if (ka == kept_adjacency.end() || !vmir::same_set(ka->second, adjacency.at(v)))
      return "a merged register's kept set differs from a fresh one\n";
    if (kf == kept_forbidden.end() || kf->second != forbidden.at(v))
      return "a merged register's kept mask differs from a fresh one\n";
  }
  if (kept_adjacency.size() != reps || kept_forbidden.size() != reps)
    return "the kept merged graph has entries for registers merged away\n";
  return "";
}

// Colours the kept graph, with its coalescing kept beside it (or merging in
// place, without one), and a fresh problem and compares them; empty when
// they agree. The graph's touched nodes go to the colouring and are then
// forgotten, as the driver forgets them after its choice. `failed` receives
// the register a failure names; `patched` counts the colourings that
// brought the kept view of the data registers up to date instead of making
// it again.
std::string compare_colourings(const VmFunction& fn, const vmir::FlowInfo& flow, InterferenceGraph& g,
                               BlockScanCache& scans, KeptCoalescing* coalescing, std::optional<VReg>& failed,
                               VRegSet& conflict, std::size_t* patched = nullptr) {
  const bool valid_before[1] = {g.neighbour_arrays.view(0).valid};
  const InterferenceGraph before = g;
  const RegSet reserved = reserved_registers(fn, false);
  VRegSet kept_conflict, fresh_conflict;
  auto kept = assign_in_place(fn, g.nodes, g.full_width_keys, g.adjacency, g.forbidden, reserved, false,
                              &kept_conflict, &g.neighbour_arrays, &scans, coalescing, &g.touched);
  g.touched.clear();
  // Data registers, coloured first, are the ones these functions spill.
  if (patched && valid_before[0] && g.neighbour_arrays.view(0).valid) ++*patched;
  const VRegSet vregs = collect_vregs(fn);
  auto fresh = assign(fn, vregs, build_colouring_graph(fn, flow.liveness, vregs), reserved, false, &fresh_conflict);
  std::string out = coalescing && coalescing->used() ? coalescing_check(fn, g, *coalescing, coalescing->adjacency(),
                                                                        coalescing->forbidden(), reserved)
                                                     : "";
  if (!same_graph(g, before)) out += "colouring left the kept graph changed\n";
  if (!arrays_match(g)) out += "a kept neighbour array differs from its node's set\n";
  if (kept.ok() != fresh.ok()) return out + "the kept and the fresh colouring disagree on success\n";
  if (kept.ok()) {
    bool same = kept->size() == fresh->size();
    for (const auto& [v, p] : *kept)
      if (auto it = fresh->find(v); it == fresh->end() || !(it->second == p)) same = false;
    if (!same) out += "the kept colouring gives another assignment\n";
    return out;
  }
  if (!(kept.error().vreg == fresh.error().vreg) || kept.error().kind != fresh.error().kind)
    out += "the kept colouring fails elsewhere\n";
  if (!vmir::same_set(kept_conflict, fresh_conflict)) out += "the kept colouring gives another conflict set\n";
  if (kept.error().kind == AllocErrorKind::Uncolourable) failed = kept.error().vreg;
  conflict = std::move(kept_conflict);
  return out;
}

// Gives v a frame slot in every block that names it, in place; the blocks'
// old instructions go to `old_blocks`, and, when `known` is given, what the
// rewrite left at each changed block's ends (the code before the first
// instruction naming v and after the last) to `known`.
void frame_slot(VmFunction& f, const VReg& v, std::uint32_t& next,
                std::vector<std::optional<std::vector<VmInstr>>>& old_blocks,
                std::vector<std::optional<vmir::KnownEnds>>* known = nullptr) {
  vmir::UsesDefs lists;
  old_blocks.assign(f.blocks.size(), std::nullopt);
  if (known) known->assign(f.blocks.size(), std::nullopt);
  for (std::size_t bi = 0; bi < f.blocks.size(); ++bi) {
    VmBlock& b = f.blocks[bi];
    const std::vector<VReg> named = named_registers(b.instrs);
    if (std::find(named.begin(), named.end(), v) == named.end()) continue;
    old_blocks[bi] = b.instrs;
    if (known) {
      std::size_t first = b.instrs.size(), last = 0;
      for (std::size_t i = 0; i < b.instrs.size(); ++i) {
        vmir::instr_uses_defs_into(b.instrs[i], lists);
        if (!names(lists.defs, v) && !names(lists.uses, v)) continue;
        first = std::min(first, i);
        last = i;
      }
      (*known)[bi] = vmir::KnownEnds{first, b.instrs.size() - 1 - last};
    }
    std::vector<VmInstr> out;
    for (VmInstr& in : b.instrs) {
      vmir::instr_uses_defs_into(in, lists);
      const bool def = names(lists.defs, v), use = names(lists.uses, v);
      if (!def && !use) {
        out.push_back(std::move(in));
        continue;
      }
      const VReg t{next++, v.cls};
      if (use) out.push_back(ins(InstrKind::Move, Size::Long, frame_operand(-4), VmOperand::reg(t)));
      replace_instr_register(in, v, t);
      out.push_back(std::move(in));
      if (def) out.push_back(ins(InstrKind::Move, Size::Long, VmOperand::reg(t), frame_operand(-4)));
    }
    b.instrs = std::move(out);
  }
}

// Replaces, in place, the register an add reads in a block it is live into
// by an immediate, so that the register may stop being live out of the
// blocks before, the one defining it among them, while their code stays as
// it was; the block's old instructions go to `old_blocks`. False when no
// block has such an add.
bool drop_live_in_use(VmFunction& f, const vmir::VmLiveness& live, std::mt19937& rng,
                      std::vector<std::optional<std::vector<VmInstr>>>& old_blocks) {
  std::vector<std::pair<std::size_t, std::size_t>> sites;
  for (std::size_t b = 1; b < f.blocks.size(); ++b)
    for (std::size_t i = 0; i < f.blocks[b].instrs.size(); ++i) {
      const VmInstr& in = f.blocks[b].instrs[i];
      if (in.kind != InstrKind::Add || !in.src) continue;
      if (auto r = in.src->as_reg(); r && !r->is_phys() && live.live_in[b].contains(*r)) sites.emplace_back(b, i);
    }
  if (sites.empty()) return false;
  const auto [b, i] = sites[rng() % sites.size()];
  old_blocks.assign(f.blocks.size(), std::nullopt);
  old_blocks[b] = f.blocks[b].instrs;
  f.blocks[b].instrs[i].src = VmOperand::imm(1);
  return true;
}

// Folds the load of `site` into its uses in place and commits the rewrite
// as the spilling driver does: the stretch from the load to its last use
// when the graph is per instruction (the answer true), else the block.
bool fold_load(VmFunction& fn, const vmir_memfold::FoldSite& site, vmir::FlowInfo& flow, InterferenceGraph& graph) {
  const auto& instrs = fn.blocks[site.block].instrs;
  const std::size_t last = *std::max_element(site.uses.begin(), site.uses.end());
  const std::size_t first = site.def_index;
  const std::vector<VmInstr> old(instrs.begin() + static_cast<std::ptrdiff_t>(first),
                                 instrs.begin() + static_cast<std::ptrdiff_t>(last + 1));
  std::vector<std::optional<std::vector<VmInstr>>> old_blocks(fn.blocks.size());
  if (!graph.per_instruction) old_blocks[site.block] = instrs;
  vmir_memfold::substitute_operand_at_uses_in_place(fn, site);
  if (graph.per_instruction) commit_rewrite_range(fn, first, old, flow, graph);
  else commit_rewrite_in_place(fn, old_blocks, flow, &graph);
  return graph.per_instruction;
}

}  // namespace rounds

namespace rounds {

// What a run of rounds did, summed over its trials.
struct RoundCounts {
  std::size_t failures = 0, folds = 0, slots = 0, stretch_commits = 0, kept_merges = 0, asked_rows = 0,
              dropped_uses = 0, patched_views = 0, followed_changes = 0;
  // Over the colourings that merged on the kept coalescing: the data
  // registers' elimination steps, and those taken over from the order before.
  std::size_t merged_steps = 0, merged_kept_steps = 0;
};

// Rounds on random functions from `seed`: each colours the kept graph and a
// fresh problem and compares them (through a kept coalescing when
// `keep_coalescing`, else merging in place), then commits one rewrite of
// the driver's kinds and compares the committed liveness and graph with
// fresh ones.
// Without `keep_coalescing` only every third function has copies, so that
// most colourings merge nothing.
void run_rounds(std::uint32_t seed, int trials, bool keep_coalescing, RoundCounts& n);

}  // namespace rounds

TEST(RegallocRounds, KeptColouringAndCommittedGraphMatchFreshOnesRoundAfterRound) {
  rounds::RoundCounts n;
  rounds::run_rounds(74, 160, true, n);
  // Enough rounds fail, fold and spill for the comparison to mean something.
  EXPECT_GT(n.failures, 600u);
  EXPECT_GT(n.folds, 300u);
  EXPECT_GT(n.stretch_commits, 40u);
  EXPECT_GT(n.slots, 250u);
  EXPECT_GT(n.kept_merges, 600u);
  // Rows made again from the kept ones, asking their sets only about the
  // other nodes made again (a wrong row shows as another merged graph).
  EXPECT_GT(n.asked_rows, 1000u);
  EXPECT_GT(n.dropped_uses, 20u);
  // Half the trials follow the graph by the changes it noted.
  EXPECT_GT(n.followed_changes, 250u);
  EXPECT_LT(n.followed_changes, n.kept_merges);
  // A merge leaves most merged sets as they were: those keep their
  // stamps, so the elimination order takes over a good part of its steps.
  EXPECT_GT(n.merged_kept_steps * 4, n.merged_steps);
}

// Merging in place, the colouring keeps each class's nodes and neighbour
// arrays and brings them up to date from the graph's touched nodes (a node
// spilled, a load folded, registers added by the rewrite, a copy merged or
// no longer merged): with the checks on each view brought up to date is
// also compared with one made from nothing, and the colourings must match
// the fresh ones.
TEST(RegallocRounds, KeptClassViewsFollowTheTouchedNodesRoundAfterRound) {
  const mi_liveness::EditChecksOn checks_on;
  mi_liveness::take_edit_check_failures();
  rounds::RoundCounts n;
  rounds::run_rounds(7979, 120, false, n);
  EXPECT_EQ(mi_liveness::take_edit_check_failures(), 0u);
  EXPECT_GT(n.failures, 400u);
  EXPECT_GT(n.patched_views, 200u);
}

namespace rounds {

// The graph a colouring is given: of blocks when there are two or more,
// else of instructions.
InterferenceGraph graph_of(const VmFunction& fn, const vmir::FlowInfo& flow) {
  return fn.blocks.size() >= 2 ? build_interference(fn, flow.liveness.instr_sets)
                               : build_instruction_interference(fn, flow.liveness.instr_sets[0]);
}

// A random function with blocks, its flow and graph of blocks, and a
// virtual register loaded in the middle of its last block `b` (none when
// no such load is there), the one a rewrite gives a slot.
struct SlotRound {
  VmFunction fn;
  vmir::FlowInfo flow;
  InterferenceGraph graph;
  std::size_t b = 0;
  std::optional<VReg> v;
};

SlotRound slot_round(std::mt19937& rng) {
  SlotRound r;
  r.fn = random_function(rng, true);
  r.flow = vmir::analyze_flow(r.fn);
  r.graph = build_interference(r.fn, r.flow.liveness.instr_sets);
  r.b = r.fn.blocks.size() - 1;
  const auto& code = r.fn.blocks[r.b].instrs;
  for (std::size_t i = code.size() / 2; i < code.size() && !r.v; ++i)
    if (code[i].kind == m680x0::InstrKind::Move && !plain_reg(code[i].src))
      if (auto d = plain_reg(code[i].dst); d && is_virtual(*d)) r.v = *d;
  return r;
}

// After a commit the liveness and block b's graph are those made fresh.
void expect_block_as_fresh(const VmFunction& fn, const vmir::FlowInfo& flow, const InterferenceGraph& graph,
                           std::size_t b) {
  const vmir::FlowInfo fresh = vmir::analyze_flow(fn);
  ASSERT_TRUE(same_liveness(flow.liveness, fresh.liveness));
  RegisterTables tables;
  const BlockInterference made =
      block_interference(fn.blocks[b], fresh.liveness.instr_sets[b], graph.full_width, tables);
  EXPECT_EQ(graph.blocks[b].edges, made.edges);
  EXPECT_EQ(graph.blocks[b].nodes, made.nodes);
}

// Slot rounds from `seed`, `trials` at the most and until 12 are planted,
// with the checks on: each round whose last block loads a register is
// handed to `plant` with its trial's number (`plant` counts what it planted).
template <class Plant>
void planted_slot_rounds(std::uint32_t seed, int trials, const int& planted, Plant plant) {
  const mi_liveness::EditChecksOn checks_on;
  mi_liveness::take_edit_check_failures();
  std::mt19937 rng(seed);
  for (int trial = 0; trial < trials && planted < 12; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    SlotRound r = slot_round(rng);
    if (!r.v) continue;
    ASSERT_NO_FATAL_FAILURE(plant(r, trial));
  }
}

// Colourings on a kept coalescing round after round, over 24 random
// functions from one seed: each round tells the coalescing `told(round,
// graph)`, colours and compares with a fresh colouring, adds the checks
// failed to `failed_checks`, hands the graph and coalescing to
// `after`, and gives the register that failed a slot, counting in `spills`
// those given after each function's first round.
template <class Told, class After>
void kept_coalescing_rounds(Told told, After after, std::size_t& failed_checks, std::size_t& spills) {
  std::mt19937 rng(8080);
  for (int trial = 0; trial < 24; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    VmFunction fn = random_function(rng, trial % 2 == 1, true);
    vmir::FlowInfo flow = vmir::analyze_flow(fn);
    InterferenceGraph graph = graph_of(fn, flow);
    BlockScanCache scans;
    KeptCoalescing coalescing(SIZE_MAX);
    std::uint32_t next = 5000;
    for (int round = 0; round < 6; ++round) {
      SCOPED_TRACE("round " + std::to_string(round));
      coalescing.note_changes(told(round, graph));
      std::optional<VReg> failed;
      VRegSet conflict;
      ASSERT_EQ(compare_colourings(fn, flow, graph, scans, &coalescing, failed, conflict), "");
      failed_checks += mi_liveness::take_edit_check_failures();
      after(graph, coalescing);
      if (!failed) break;
      std::vector<std::optional<std::vector<VmInstr>>> old_blocks;
      frame_slot(fn, *failed, next, old_blocks);
      commit_rewrite_in_place(fn, old_blocks, flow, &graph);
      for (std::size_t b = 0; b < old_blocks.size(); ++b)
        if (old_blocks[b]) scans.drop(b);
      if (round >= 1) ++spills;
    }
  }
}

}  // namespace rounds

// A block's kept contribution that missed an edit (one pair of code the
// rewrite leaves alone taken out of it) is patched by the next commit into
// one a fresh walk does not give: with the checks on this is counted, and
// the block's contribution is made again from a fresh walk.
TEST(RegallocRounds, AContributionThatMissedAnEditIsCaughtByTheChecks) {
  int planted = 0;
  rounds::planted_slot_rounds(8080, 200, planted, [&](rounds::SlotRound& round, int) {
    // A register loaded in the middle of the last block gets a slot.
    auto& [fn, flow, graph, b, v] = round;
    const auto& code = fn.blocks[b].instrs;
    // The registers the rewrite's instructions name.
    VRegSet touched{*v};
    vmir::UsesDefs lists;
    for (const VmInstr& in : code) {
      vmir::instr_uses_defs_into(in, lists);
      const bool names_v = std::find(lists.defs.begin(), lists.defs.end(), *v) != lists.defs.end() ||
                           std::find(lists.uses.begin(), lists.uses.end(), *v) != lists.uses.end();
      if (!names_v) continue;
      for (const auto* list : {&lists.defs, &lists.uses}) touched.insert(list->begin(), list->end());
    }
    std::vector<std::uint64_t>& edges = graph.blocks[b].edges;
    const auto far = std::find_if(edges.begin(), edges.end(), [&](std::uint64_t e) {
      for (std::uint32_t code_of : {static_cast<std::uint32_t>(e >> 32), static_cast<std::uint32_t>(e)}) {
        const std::uint32_t cls = code_of & 3;
        const VReg r{code_of >> 2, cls == 3 ? vmir::kPhysClass : static_cast<std::uint8_t>(cls)};
        if (cls == 3 || touched.contains(r)) return false;
      }
      return true;
    });
    if (far == edges.end()) return;
    std::uint32_t next = 5000;
    std::vector<std::optional<std::vector<VmInstr>>> old_blocks;
    rounds::frame_slot(fn, *v, next, old_blocks);
    edges.erase(far);
    commit_rewrite_in_place(fn, old_blocks, flow, &graph);
    ++planted;
    EXPECT_EQ(mi_liveness::take_edit_check_failures(), 1u);
    ASSERT_NO_FATAL_FAILURE(rounds::expect_block_as_fresh(fn, flow, graph, b));
  });
  EXPECT_GE(planted, 12);
}

// A kept coalescing told none of the graph's changes misses them in its
// rows: with the checks on, the merge is compared with one made
// on the graph itself, the difference counted and that merge's answer
// taken, so the colouring still matches a fresh one; told every change, no
// check fails.
TEST(RegallocRounds, KeptCoalescingMissingAChangeIsCaught) {
  const mi_liveness::EditChecksOn checks_on;
  mi_liveness::take_edit_check_failures();
  struct Case {
    const char* name;
    bool told;  // every change, or none
  };
  const Case cases[] = {{"all told", true}, {"none told", false}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    std::size_t spills = 0, failed_checks = 0;
    // The first two colourings follow the graph as it was made; the later
    // ones are told the changes of the case.
    ASSERT_NO_FATAL_FAILURE(rounds::kept_coalescing_rounds(
        [&](int round, const InterferenceGraph& graph) {
          std::vector<VReg> told = graph.touched;
          if (round >= 2 && !k.told) told.clear();
          return told;
        },
        [](InterferenceGraph&, const KeptCoalescing&) {}, failed_checks, spills));
    EXPECT_GT(spills, 20u);
    if (k.told) {
      EXPECT_EQ(failed_checks, 0u);
    } else {
      EXPECT_GT(failed_checks, spills / 4);
    }
  }
}

// A colouring that merges on kept rows takes over the list it read of a
// node after the merge before when the merge reports its merged set as
// standing. A kept list changed behind its back would colour another
// graph: with the checks on each list taken over is compared with the rows
// read again, the difference counted and the rows' list taken, so the
// colouring still matches a fresh one; left alone, lists are taken over
// and no check fails. The same functions colour the same way both times,
// so every list the first time takes over, the second time fails its check
// (a list with no entry has none to change).
TEST(RegallocRounds, AMergedListTakenOverWrongIsCaught) {
  const mi_liveness::EditChecksOn checks_on;
  mi_liveness::take_edit_check_failures();
  struct Case {
    const char* name;
    bool plant;  // every kept list of the data registers changed after each colouring
  };
  const Case cases[] = {{"left alone", false}, {"the kept lists changed", true}};
  std::size_t taken_alone = 0;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    std::size_t taken = 0, planted = 0, failed_checks = 0, spills = 0;
    ASSERT_NO_FATAL_FAILURE(rounds::kept_coalescing_rounds(
        [](int, const InterferenceGraph& graph) { return graph.touched; },
        [&](InterferenceGraph& graph, const KeptCoalescing& coalescing) {
          NeighbourArrays::ReadLists& lists = graph.neighbour_arrays.read_lists(0);
          if (coalescing.used()) taken += lists.taken;
          if (k.plant)
            for (std::uint32_t i : lists.held)
              if (lists.rows[i] && lists.size[i] > 0) {
                lists.lists[lists.from[i]] ^= 1;
                ++planted;
              }
        },
        failed_checks, spills));
    if (k.plant) {
      EXPECT_GT(planted, 50u);
      EXPECT_GT(failed_checks, 20u);
      EXPECT_EQ(failed_checks + taken, taken_alone);
    } else {
      EXPECT_GT(taken, 50u);
      EXPECT_EQ(failed_checks, 0u);
      taken_alone = taken;
    }
  }
}

// The graph keeps its neighbour arrays up to date edge by edge. An array
// that missed a change (a neighbour gone from it while the set keeps it,
// nothing touched) would colour another graph: with the checks on each kept
// array a colouring reads is compared with its set, the difference counted
// and the array made again, so the colouring still matches a fresh one,
// whether the class view is kept and brought up to date or made afresh.
TEST(RegallocRounds, ANeighbourArrayMissingAChangeIsCaught) {
  const mi_liveness::EditChecksOn checks_on;
  mi_liveness::take_edit_check_failures();
  struct Case {
    const char* name;
    bool copies;  // merging in place makes the views afresh
  };
  const Case cases[] = {{"views kept", false}, {"views made", true}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    std::mt19937 rng(8282);
    int planted = 0, caught = 0;
    for (int trial = 0; trial < 40 && planted < 12; ++trial) {
      SCOPED_TRACE("trial " + std::to_string(trial));
      VmFunction fn = rounds::random_function(rng, trial % 2 == 1, k.copies);
      const vmir::FlowInfo flow = vmir::analyze_flow(fn);
      InterferenceGraph graph = rounds::graph_of(fn, flow);
      BlockScanCache scans;
      std::optional<VReg> failed;
      VRegSet conflict;
      ASSERT_EQ(rounds::compare_colourings(fn, flow, graph, scans, nullptr, failed, conflict), "");
      ASSERT_EQ(mi_liveness::take_edit_check_failures(), 0u);
      // The data register of most neighbours of its class loses one from
      // its array alone.
      std::optional<VReg> v;
      std::size_t most = 0;
      for (const VReg& r : sorted_keys(graph.nodes))
        if (const std::vector<std::uint32_t>* list = graph.neighbour_arrays.find(r);
            list && r.cls == 0 && list->size() > most) {
          v = r;
          most = list->size();
        }
      if (!v) continue;
      const std::uint32_t gone = *std::min_element(graph.neighbour_arrays.find(*v)->begin(),
                                                   graph.neighbour_arrays.find(*v)->end());
      graph.neighbour_arrays.remove(*v, VReg{gone, v->cls});
      ++planted;
      ASSERT_FALSE(arrays_match(graph));
      ASSERT_EQ(rounds::compare_colourings(fn, flow, graph, scans, nullptr, failed, conflict), "");
      if (mi_liveness::take_edit_check_failures() > 0) ++caught;
    }
    EXPECT_GE(planted, 12);
    EXPECT_EQ(caught, planted);
  }
}

// A block's kept records gone stale (a register live in the block left
// out of every set) are what the next commit walks back from and keeps
// where the code stayed, and what its recorded changes are made on: with
// the checks on this is counted, and the block's records are made again
// from a fresh walk. So it is when the rewrite changed too much of the
// block for its contribution to be patched (empty instructions put in
// after each of its first three quarters) and the contribution is made
// whole from the records.
TEST(RegallocRounds, StaleRecordsOfAChangedBlockAreCaughtByTheChecks) {
  for (const bool most : {false, true}) {
    SCOPED_TRACE(most ? "most of the block rewritten" : "a register given a slot");
    int planted = 0;
    rounds::planted_slot_rounds(8181, 200, planted, [&](rounds::SlotRound& round, int) {
      // A register loaded in the middle of the last block gets a slot.
      auto& [fn, flow, graph, b, v] = round;
      const auto& code = fn.blocks[b].instrs;
      // Another virtual register live in the block leaves its sets, which
      // stay shared as they were.
      vmir::InstrLiveSets& sets = flow.liveness.instr_sets[b];
      // (Where most of the block is rewritten, one live in its last quarter,
      // which stays as it was.)
      std::optional<VReg> lost;
      const std::size_t kept_from = most ? 3 * code.size() / 4 : 0;
      for (std::size_t i = kept_from; i < sets.after.size(); ++i)
        for (const VReg& r : sets.after[i].members())
          if (!lost && is_virtual(r) && !(r == *v)) lost = r;
      if (!lost) return;
      std::vector<std::pair<vmir::LiveSet, vmir::LiveSet>> stale;
      auto stale_of = [&](const vmir::LiveSet& s) {
        for (const auto& [was, now] : stale)
          if (was == s) return now;
        VRegSet less(*s);
        less.erase(*lost);
        stale.emplace_back(s, vmir::LiveSet(std::make_shared<const VRegSet>(std::move(less))));
        return stale.back().second;
      };
      for (auto* list : {&sets.before, &sets.after})
        for (vmir::LiveSet& s : *list) s = stale_of(s);
      std::uint32_t next = 5000;
      std::vector<std::optional<std::vector<VmInstr>>> old_blocks;
      if (most) {
        old_blocks.resize(fn.blocks.size());
        old_blocks[b] = fn.blocks[b].instrs;
        std::vector<VmInstr> spread;
        for (std::size_t i = 0; i < old_blocks[b]->size(); ++i) {
          spread.push_back((*old_blocks[b])[i]);
          if (i < kept_from)
            for (int k = 0; k < 2; ++k)
              spread.push_back(rounds::ins(m680x0::InstrKind::Nop, std::nullopt, {}, {}));
        }
        fn.blocks[b].instrs = std::move(spread);
      } else {
        rounds::frame_slot(fn, *v, next, old_blocks);
      }
      commit_rewrite_in_place(fn, old_blocks, flow, &graph);
      ++planted;
      EXPECT_EQ(mi_liveness::take_edit_check_failures(), 1u);
      ASSERT_NO_FATAL_FAILURE(rounds::expect_block_as_fresh(fn, flow, graph, b));
    });
    EXPECT_GE(planted, 12);
  }
}

// A rewrite that tells the commit more of its blocks' ends than it left as
// they were (the last one kept though it changed) would have the records
// of its new code taken for the old: with the checks on, the told common
// ends are compared with those of the whole lists, the difference counted
// and the whole lists' taken, so the liveness and the graph come out as
// fresh ones. Told what it did leave, no check fails.
TEST(RegallocRounds, CommonEndsToldWrongByARewriteAreCaught) {
  int planted = 0, told_right = 0;
  rounds::planted_slot_rounds(8282, 300, planted, [&](rounds::SlotRound& round, int trial) {
    auto& [fn, flow, graph, b, v] = round;
    std::uint32_t next = 5000;
    std::vector<std::optional<std::vector<VmInstr>>> old_blocks;
    std::vector<std::optional<vmir::KnownEnds>> known;
    rounds::frame_slot(fn, *v, next, old_blocks, &known);
    const bool plant = trial % 2 == 0;
    if (plant) {
      // The block's front is told to reach past its first changed instruction.
      const vmir::CommonEnds whole = vmir::common_ends(*old_blocks[b], fn.blocks[b].instrs);
      const std::size_t shorter = std::min(old_blocks[b]->size(), fn.blocks[b].instrs.size());
      if (whole.prefix + whole.suffix >= shorter) return;
      known[b] = vmir::KnownEnds{whole.prefix + 1, known[b]->back};
    }
    std::vector<vmir::CommonEnds> ends;
    commit_rewrite_in_place(fn, old_blocks, flow, &graph, &ends, &known);
    if (plant) ++planted;
    else ++told_right;
    EXPECT_EQ(mi_liveness::take_edit_check_failures(), plant ? 1u : 0u);
    for (std::size_t k = 0; k < old_blocks.size(); ++k) {
      if (!old_blocks[k]) continue;
      const vmir::CommonEnds whole = vmir::common_ends(*old_blocks[k], fn.blocks[k].instrs);
      EXPECT_EQ(ends[k].prefix, whole.prefix);
      EXPECT_EQ(ends[k].suffix, whole.suffix);
    }
    const vmir::FlowInfo fresh = vmir::analyze_flow(fn);
    ASSERT_TRUE(same_liveness(flow.liveness, fresh.liveness));
    const InterferenceGraph rebuilt = build_interference(fn, fresh.liveness.instr_sets);
    for (std::size_t k = 0; k < fn.blocks.size(); ++k) {
      EXPECT_EQ(graph.blocks[k].edges, rebuilt.blocks[k].edges);
      EXPECT_EQ(graph.blocks[k].nodes, rebuilt.blocks[k].nodes);
    }
  });
  EXPECT_GE(planted, 12);
  EXPECT_GE(told_right, 10);
}

// The kept largest live-after set of each block follows the commits when
// it is told the blocks whose records each one made again, and answers as a measure of
// every record does; told nothing, the blocks whose largest set the commit
// changed are caught by the checks one each, and the fresh answer given.
TEST(RegallocRounds, KeptBlockWidthsFollowTheCommitsOrAreCaught) {
  const mi_liveness::EditChecksOn checks_on;
  mi_liveness::take_edit_check_failures();
  auto widest_of = [](const VmFunction& fn, const vmir::VmLiveness& live, std::size_t b) {
    std::uint64_t w = 0;
    for (std::size_t i = 0; i < fn.blocks[b].instrs.size(); ++i) w = std::max<std::uint64_t>(w, live.instr_sets[b].after[i].size());
    return w;
  };
  auto measure = [&](const VmFunction& fn, const vmir::VmLiveness& live) {
    std::uint64_t w = 1;
    for (std::size_t b = 0; b < fn.blocks.size(); ++b) w = std::max(w, widest_of(fn, live, b));
    return w;
  };
  std::mt19937 rng(8383);
  std::size_t told_rounds = 0, caught = 0;
  for (int trial = 0; trial < 60; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    const bool tell = trial % 2 == 0;
    VmFunction fn = rounds::random_function(rng, true);
    vmir::FlowInfo flow = vmir::analyze_flow(fn);
    InterferenceGraph graph = build_interference(fn, flow.liveness.instr_sets);
    KeptBlockWidths kept;
    std::uint32_t next = 5000;
    for (int round = 0; round < 4; ++round) {
      ASSERT_EQ(kept.widest(fn, flow.liveness), measure(fn, flow.liveness));
      ASSERT_EQ(mi_liveness::take_edit_check_failures(), 0u);
      const VRegSet regs = collect_vregs(fn);
      if (regs.empty()) break;
      const std::vector<VReg> order = sorted_keys(regs);
      std::vector<std::uint64_t> was(fn.blocks.size());
      for (std::size_t b = 0; b < fn.blocks.size(); ++b) was[b] = widest_of(fn, flow.liveness, b);
      std::vector<std::optional<std::vector<VmInstr>>> old_blocks;
      rounds::frame_slot(fn, order[rng() % order.size()], next, old_blocks);
      std::vector<std::size_t> remade;
      const std::vector<std::size_t> redo = commit_rewrite_in_place(fn, old_blocks, flow, &graph, nullptr, nullptr, &remade);
      // The blocks whose records were made again are among those redone.
      for (std::size_t b : remade) EXPECT_NE(std::find(redo.begin(), redo.end(), b), redo.end()) << b;
      std::size_t differ = 0;
      for (std::size_t b = 0; b < fn.blocks.size(); ++b) differ += was[b] != widest_of(fn, flow.liveness, b) ? 1 : 0;
      if (tell) {
        kept.forget(remade);
        ++told_rounds;
      }
      EXPECT_EQ(kept.widest(fn, flow.liveness), measure(fn, flow.liveness));
      EXPECT_EQ(mi_liveness::take_edit_check_failures(), tell ? 0u : differ);
      if (!tell) caught += differ;
    }
  }
  EXPECT_GT(told_rounds, 80u);
  EXPECT_GT(caught, 20u);
}

// The kept record of which blocks reach the incoming argument area answers
// as a look at every instruction does while each changed block is
// forgotten; a block changed untold is caught by the checks when its answer
// changed, and the fresh answer given. Cases: an instruction reaching the
// area put in (a lea of 8(A5), a store to 12(A5)), one just below it
// (4(A5), which does not reach it), and the one put in taken out again.
TEST(RegallocRounds, KeptArgumentAreaBlocksFollowTheRewrites) {
  const mi_liveness::EditChecksOn checks_on;
  mi_liveness::take_edit_check_failures();
  using rounds::ins;
  using m680x0::InstrKind;
  using vmir::Size;
  const VReg a = VReg::virt(900, RegClass::Addr), d = VReg::virt(901, RegClass::Data);
  const std::vector<VmInstr> cases = {
      ins(InstrKind::Lea, Size::Long, frame_operand(8), VmOperand::reg(a)),
      ins(InstrKind::Move, Size::Long, VmOperand::reg(d), frame_operand(12)),
      ins(InstrKind::Move, Size::Long, VmOperand::reg(d), frame_operand(4)),
  };
  auto fresh = [](const VmFunction& fn) {
    for (const VmBlock& b : fn.blocks)
      for (const VmInstr& in : b.instrs)
        if (touches_argument_area(in)) return true;
    return false;
  };
  std::mt19937 rng(8484);
  std::size_t caught = 0, told = 0;
  for (int trial = 0; trial < 48; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    const bool tell = trial % 2 == 0;
    const VmInstr& planted = cases[static_cast<std::size_t>(trial / 2) % cases.size()];
    VmFunction fn = rounds::random_function(rng, true);
    KeptArgumentAreaBlocks kept;
    ASSERT_EQ(kept.any(fn), fresh(fn));
    ASSERT_EQ(mi_liveness::take_edit_check_failures(), 0u);
    const std::size_t b = rng() % fn.blocks.size();
    auto& code = fn.blocks[b].instrs;
    const std::size_t at = rng() % (code.size() + 1);
    for (int step = 0; step < 2; ++step) {
      const bool block_was = std::any_of(code.begin(), code.end(), [](const VmInstr& in) { return touches_argument_area(in); });
      if (step == 0) code.insert(code.begin() + static_cast<std::ptrdiff_t>(at), planted);
      else code.erase(code.begin() + static_cast<std::ptrdiff_t>(at));
      const bool block_is = std::any_of(code.begin(), code.end(), [](const VmInstr& in) { return touches_argument_area(in); });
      if (tell) {
        kept.forget(b);
        ++told;
      }
      EXPECT_EQ(kept.any(fn), fresh(fn));
      const std::size_t expected = !tell && block_was != block_is ? 1 : 0;
      EXPECT_EQ(mi_liveness::take_edit_check_failures(), expected);
      caught += expected;
    }
  }
  EXPECT_GE(told, 48u);
  EXPECT_GE(caught, 8u);
}

// A reset keeps nothing: not the answers, the counts of each answer, nor
// the blocks waiting to be measured again. Asked of no blocks after a reset
// with blocks pending, every kept record answers as one of no blocks does,
// and blocks given again are all measured afresh.
TEST(RegallocRounds, KeptBlockAnswersResetKeepsNothing) {
  const mi_liveness::EditChecksOn checks_on;
  mi_liveness::take_edit_check_failures();
  std::vector<std::uint32_t> answers = {3, 0, 7, 7, 1};
  auto measure = [&](std::size_t b) { return answers[b]; };
  KeptBlockAnswers kept;
  kept.refresh(answers.size(), measure);
  EXPECT_EQ(kept.largest(), 7u);
  EXPECT_EQ(kept.count(7), 2u);
  kept.forget(2);
  kept.forget(0);
  kept.reset();
  kept.refresh(0, measure);
  EXPECT_EQ(kept.largest(), 0u);
  for (std::uint32_t a : {0u, 1u, 3u, 7u}) EXPECT_EQ(kept.count(a), 0u) << a;
  answers[2] = 9;
  kept.refresh(answers.size(), measure);
  EXPECT_EQ(kept.largest(), 9u);
  EXPECT_EQ(kept.count(7), 1u);
  EXPECT_EQ(kept.count(3), 1u);
  EXPECT_EQ(mi_liveness::take_edit_check_failures(), 0u);

  std::mt19937 rng(8585);
  const VmFunction none;
  const vmir::FlowInfo none_flow = vmir::analyze_flow(none);
  for (int trial = 0; trial < 8; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    VmFunction fn = rounds::random_function(rng, true);
    fn.blocks[0].instrs.insert(fn.blocks[0].instrs.begin(),
                               rounds::ins(m680x0::InstrKind::Lea, vmir::Size::Long, frame_operand(8),
                                           VmOperand::reg(VReg::virt(900, RegClass::Addr))));
    const vmir::FlowInfo flow = vmir::analyze_flow(fn);
    KeptBlockWidths widths;
    KeptArgumentAreaBlocks area;
    ASSERT_GE(widths.widest(fn, flow.liveness), 1u);
    ASSERT_TRUE(area.any(fn));
    for (std::size_t b = 0; b < fn.blocks.size(); b += 2) {
      widths.forget(b);
      area.forget(b);
    }
    widths.reset();
    area.reset();
    EXPECT_EQ(widths.widest(none, none_flow.liveness), 1u);
    EXPECT_FALSE(area.any(none));
    EXPECT_EQ(mi_liveness::take_edit_check_failures(), 0u);
  }
}

// The driver's own kept records (the blocks reaching the argument area,
// each block's largest live set, the ends a frame-slot rewrite tells the
// commit) pass the checks on functions that spill: some values are loaded
// from the incoming arguments, so that a spill may reload them from there,
// and in some functions an instruction takes an argument's address, which
// rules that out, until a rewrite of its block.
// The driver's check after every round: records carried through a commit
// match a fresh analysis, and records left behind by a rewrite that was
// not committed do not, in one-block and many-block functions alike.
TEST(RegallocRounds, CarriedRecordsAreToldFromFreshOnesAfterARound) {
  std::mt19937 rng(8686);
  std::size_t told = 0;
  for (int trial = 0; trial < 12; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    VmFunction fn = rounds::random_function(rng, trial % 2 == 0);
    vmir::FlowInfo flow = vmir::analyze_flow(fn);
    std::optional<InterferenceGraph> graph;
    if (fn.blocks.size() >= 2) graph = build_interference(fn, flow.liveness.instr_sets);
    else if (fn.blocks[0].succs.empty()) graph = build_instruction_interference(fn, flow.liveness.instr_sets.at(0));
    InterferenceGraph* g = graph ? &*graph : nullptr;
    ASSERT_TRUE(carried_records_match(fn, flow, g));
    // The data register named most often goes to a frame slot.
    VRegMap<std::size_t> refs;
    vmir::UsesDefs lists;
    std::uint32_t next = 0;
    for (const VmBlock& b : fn.blocks)
      for (const VmInstr& in : b.instrs) {
        vmir::instr_uses_defs_into(in, lists);
        for (const auto* l : {&lists.defs, &lists.uses})
          for (const VReg& r : *l) {
            next = std::max(next, r.index + 1);
            if (r.is_virtual() && r.cls == static_cast<std::uint8_t>(RegClass::Data)) ++refs[r];
          }
      }
    ASSERT_FALSE(refs.empty());
    VReg v = refs.begin()->first;
    for (const auto& [r, c] : refs)
      if (c > refs[v] || (c == refs[v] && r.index < v.index)) v = r;
    std::vector<std::optional<std::vector<VmInstr>>> old_blocks;
    rounds::frame_slot(fn, v, next, old_blocks);
    const bool stale = !carried_records_match(fn, flow, g);
    told += stale ? 1 : 0;
    commit_rewrite_in_place(fn, old_blocks, flow, g);
    EXPECT_TRUE(carried_records_match(fn, flow, g));
  }
  // Nearly every uncommitted spill leaves records that no longer hold.
  EXPECT_GE(told, 10u);
}

TEST(RegallocRounds, TheDriversKeptRecordsPassTheChecks) {
  const mi_liveness::EditChecksOn checks_on;
  mi_liveness::take_edit_check_failures();
  std::mt19937 rng(8585);
  std::size_t rewritten = 0;
  for (int trial = 0; trial < 40; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    VmFunction fn = rounds::random_function(rng, trial % 4 != 0);
    std::int16_t arg = 8;
    for (VmInstr& in : fn.blocks[0].instrs)
      if (in.kind == m680x0::InstrKind::Move && in.src && in.src->as<vmir::op::Disp>() && rng() % 3 == 0) {
        in.src = frame_operand(arg);
        arg = static_cast<std::int16_t>(arg + 4);
      }
    if (trial % 5 == 0)
      fn.blocks.back().instrs.insert(fn.blocks.back().instrs.begin(),
                                     rounds::ins(m680x0::InstrKind::Lea, vmir::Size::Long, frame_operand(8),
                                                 VmOperand::reg(VReg::virt(950, RegClass::Addr))));
    const vmir::VmLiveness live = vmir::compute_liveness(fn);
    const AllocOutcome out = allocate_function(fn, live, kWorkBudget, kNoTimingModel, false, false);
    EXPECT_EQ(mi_liveness::take_edit_check_failures(), 0u);
    if (const auto* r = std::get_if<AllocRewritten>(&out)) {
      ++rewritten;
      EXPECT_FALSE(validate_allocation(r->function, vmir::compute_liveness(r->function), r->assignment));
    }
  }
  EXPECT_GT(rewritten, 20u);
}

namespace rounds {

// A one-block function that loads `count` values into registers that come
// round again every `regs` loads and sums each `window` loads later, with a
// word move between registers after every sixth load when `word_moves`.
VmFunction summing_window(std::uint32_t count, std::uint32_t regs, std::uint32_t window, bool word_moves) {
  VmFunction fn;
  fn.blocks.resize(1);
  auto& code = fn.blocks[0].instrs;
  const VReg base = VReg::virt(1, RegClass::Addr), sum = VReg::virt(2, RegClass::Data);
  code.push_back(ins(InstrKind::Lea, std::nullopt, VmOperand::machine(m680x0::ea::AbsLong{0x1000}), VmOperand::reg(base)));
  code.push_back(ins(InstrKind::Moveq, Size::Long, VmOperand::imm(0), VmOperand::reg(sum)));
  for (std::uint32_t k = 0; k < count; ++k) {
    code.push_back(ins(InstrKind::Move, Size::Long, VmOperand::disp(base, static_cast<std::int16_t>(4 * k)),
                       VmOperand::reg(VReg::virt(10 + k % regs, RegClass::Data))));
    if (k >= window)
      code.push_back(ins(InstrKind::Add, Size::Long, VmOperand::reg(VReg::virt(10 + (k - window) % regs, RegClass::Data)),
                         VmOperand::reg(sum)));
    if (word_moves && k % 6 == 5)
      code.push_back(ins(InstrKind::Move, Size::Word, VmOperand::reg(VReg::virt(10 + k % regs, RegClass::Data)),
                         VmOperand::reg(VReg::virt(70 + k % 5, RegClass::Data))));
  }
  code.push_back(ins(InstrKind::Move, Size::Long, VmOperand::reg(sum), VmOperand::reg(VReg::phys(vmir::PhysReg::d(0)))));
  return fn;
}

}  // namespace rounds

// A one-block function whose registers come round again, each live over a
// few short stretches far apart: every round's frame slot is put in and
// committed stretch by stretch, and after every round the carried records
// must be those of a fresh analysis. With word moves between registers,
// each commit also looks through the code around a stretch for moves that
// turned between copy and not.
TEST(RegallocRounds, SlotsOfRegistersLiveInSeveralPlacesKeepTheRecordsExact) {
  const mi_liveness::EditChecksOn checks_on;
  mi_liveness::take_edit_check_failures();
  struct Case {
    std::uint32_t window;
    bool word_moves;
  };
  for (const Case c : {Case{10, false}, Case{20, false}, Case{20, true}}) {
    const std::uint32_t window = c.window;
    SCOPED_TRACE("window " + std::to_string(window) + (c.word_moves ? ", word moves" : ""));
    const VmFunction fn = rounds::summing_window(240, 50, window, c.word_moves);
    const AllocOutcome out = allocate_with_spills(fn, ~std::uint64_t{0}, kNoTimingModel, false, false);
    EXPECT_EQ(mi_liveness::take_edit_check_failures(), 0u);
    const auto* r = std::get_if<AllocRewritten>(&out);
    ASSERT_NE(r, nullptr);
    EXPECT_FALSE(r->slots.empty());
    EXPECT_FALSE(validate_allocation(r->function, vmir::compute_liveness(r->function), r->assignment));
  }
}

// A one-block function's frame slot committed stretch by stretch, told
// which old instructions the rewrite replaced: the others pair at their
// moved places without being compared. Told right, the records come out as
// a fresh analysis's with no check failed; told that a replaced instruction
// was moved unchanged, the checks catch the pairing at its place and the
// records still come out right.
TEST(RegallocRounds, ReplacedInstructionsToldWrongAreCaught) {
  const mi_liveness::EditChecksOn checks_on;
  mi_liveness::take_edit_check_failures();
  for (const std::size_t omitted : {SIZE_MAX, std::size_t{0}, std::size_t{3}}) {
    SCOPED_TRACE(omitted == SIZE_MAX ? std::string("told right") : "omitted " + std::to_string(omitted));
    VmFunction fn = rounds::summing_window(400, 100, 8, false);
    auto& code = fn.blocks[0].instrs;
    vmir::FlowInfo flow = vmir::analyze_flow(fn);
    InterferenceGraph graph = build_instruction_interference(fn, flow.liveness.instr_sets[0]);
    const VReg v = VReg::virt(17, RegClass::Data);
    // What the rewrite replaces: each instruction naming v, with where its
    // new code ends (a reload before a use, a store after a definition).
    std::vector<std::pair<std::size_t, std::size_t>> replaced;
    vmir::UsesDefs lists;
    for (std::size_t i = 0, made = 0; i < code.size(); ++i) {
      vmir::instr_uses_defs_into(code[i], lists);
      const bool def = names(lists.defs, v), use = names(lists.uses, v);
      if (!def && !use) continue;
      made += 1 + (def ? 1 : 0) + (use ? 1 : 0);
      replaced.emplace_back(i, made);
    }
    ASSERT_GT(replaced.size(), 3u);
    std::uint32_t next = 5000;
    std::vector<std::optional<std::vector<VmInstr>>> old_blocks;
    std::vector<std::optional<vmir::KnownEnds>> known;
    rounds::frame_slot(fn, v, next, old_blocks, &known);
    if (omitted != SIZE_MAX) {
      // The instruction is told moved unchanged, and the code after it
      // where it lies.
      replaced.erase(replaced.begin() + static_cast<std::ptrdiff_t>(omitted));
      for (std::size_t k = omitted; k < replaced.size(); ++k) replaced[k].second -= 1;
    }
    std::size_t stretches = 0;
    commit_rewrite_stretches(fn, *old_blocks[0], v, flow, graph,
                             [&](std::size_t, std::size_t, std::size_t, std::size_t) { ++stretches; }, known[0],
                             replaced);
    EXPECT_GT(stretches, 1u);
    const std::size_t failures = mi_liveness::take_edit_check_failures();
    EXPECT_EQ(failures, omitted == SIZE_MAX ? 0u : 1u);
    EXPECT_TRUE(carried_records_match(fn, flow, &graph));
  }
}

namespace rounds {

void run_rounds(std::uint32_t seed, int trials, bool keep_coalescing, RoundCounts& n) {
  std::mt19937 rng(seed);
  std::size_t& failures = n.failures;
  std::size_t& folds = n.folds;
  std::size_t& slots = n.slots;
  std::size_t& stretch_commits = n.stretch_commits;
  std::size_t& kept_merges = n.kept_merges;
  std::size_t& asked_rows = n.asked_rows;
  std::size_t& dropped_uses = n.dropped_uses;
  std::size_t& followed_changes = n.followed_changes;
  for (int trial = 0; trial < trials; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    VmFunction fn = rounds::random_function(rng, trial % 4 == 3, keep_coalescing || trial % 3 == 0);
    vmir::FlowInfo flow = vmir::analyze_flow(fn);
    InterferenceGraph graph = rounds::graph_of(fn, flow);
    BlockScanCache scans;
    // Kept whatever the count of copies, the first colouring apart.
    KeptCoalescing coalescing(SIZE_MAX);
    std::uint32_t next = 5000;
    for (int round = 0; round < 30; ++round) {
      SCOPED_TRACE("round " + std::to_string(round));
      std::optional<VReg> failed;
      VRegSet conflict;
      // Half the trials (of both shapes) tell the coalescing the graph's
      // changes since the last colouring, as the spilling driver does; the
      // others leave it to find them.
      const bool tell = keep_coalescing && trial % 4 >= 2;
      if (tell) coalescing.note_changes(graph.touched);
      ASSERT_EQ(rounds::compare_colourings(fn, flow, graph, scans, keep_coalescing ? &coalescing : nullptr, failed,
                                           conflict, &n.patched_views),
                "");
      if (coalescing.used()) {
        ++kept_merges;
        const EliminationMemo& memo = graph.neighbour_arrays.elimination(0);
        n.merged_steps += memo.order().size();
        n.merged_kept_steps += memo.kept_steps();
      }
      if (coalescing.followed_changes()) ++followed_changes;
      if (!tell) {
        EXPECT_FALSE(coalescing.followed_changes());
      }
      asked_rows += coalescing.rows_asked();
      if (!failed) break;
      ++failures;
      // Mostly a register of the conflict whose load folds into its uses,
      // as flat code prefers; otherwise the failing register gets a slot.
      const VReg v = *failed;
      std::optional<vmir_memfold::FoldSite> site;
      if (rng() % 4 != 0)
        for (const VReg& r : sorted_keys(conflict))
          if ((site = vmir_memfold::collect_foldable_uses(fn, r.index, r.reg_class()))) break;
      std::vector<std::optional<std::vector<VmInstr>>> dropped_from;
      if (site) {
        if (rounds::fold_load(fn, *site, flow, graph)) ++stretch_commits;
        scans.drop_all();
        ++folds;
      } else if (fn.blocks.size() >= 2 && rng() % 3 == 0 &&
                 rounds::drop_live_in_use(fn, flow.liveness, rng, dropped_from)) {
        // A register stops being live out of blocks that keep their code,
        // one of them naming it.
        commit_rewrite_in_place(fn, dropped_from, flow, &graph);
        for (std::size_t b = 0; b < dropped_from.size(); ++b)
          if (dropped_from[b]) scans.drop(b);
        ++dropped_uses;
      } else {
        // Every other slot's rewrite tells the commit what it left at the
        // blocks' ends, as the driver's does.
        std::vector<std::optional<std::vector<VmInstr>>> old_blocks;
        std::vector<std::optional<vmir::KnownEnds>> known;
        const bool tell_ends = slots % 2 == 0;
        rounds::frame_slot(fn, v, next, old_blocks, tell_ends ? &known : nullptr);
        commit_rewrite_in_place(fn, old_blocks, flow, &graph, nullptr, tell_ends ? &known : nullptr);
        for (std::size_t b = 0; b < old_blocks.size(); ++b)
          if (old_blocks[b]) scans.drop(b);
        ++slots;
      }
      const vmir::FlowInfo fresh = vmir::analyze_flow(fn);
      ASSERT_TRUE(same_liveness(flow.liveness, fresh.liveness));
      ASSERT_TRUE(same_summaries(fn, flow, fresh));
      const InterferenceGraph rebuilt = graph.per_instruction
                                            ? build_instruction_interference(fn, fresh.liveness.instr_sets[0])
                                            : build_interference(fn, fresh.liveness.instr_sets);
      ASSERT_TRUE(same_graph(graph, rebuilt));
    }
  }
}

}  // namespace rounds

namespace rounds {

// How many entries of the instructions' definition and use lists name each
// virtual register.
VRegMap<std::uint64_t> reference_counts(const VmFunction& fn) {
  VRegMap<std::uint64_t> out;
  vmir::UsesDefs lists;
  for (const VmBlock& b : fn.blocks)
    for (const VmInstr& in : b.instrs) {
      vmir::instr_uses_defs_into(in, lists);
      for (const auto* list : {&lists.defs, &lists.uses})
        for (const VReg& r : *list)
          if (is_virtual(r)) ++out[r];
    }
  return out;
}

std::uint64_t count_of(const VRegMap<std::uint64_t>& counts, const VReg& r) {
  auto it = counts.find(r);
  return it == counts.end() ? 0 : it->second;
}

void enter(FlatCandidates& cands, const InterferenceGraph& g, const VRegMap<std::uint64_t>& refs, const VReg& r) {
  auto it = g.adjacency.find(r);
  cands.set(r, g.nodes.contains(r), it == g.adjacency.end() ? 0 : it->second.size(), count_of(refs, r));
}

// Empty when both give every class the same ranks, the same highest free
// rank and the same cheapest register.
std::string compare_candidates(const FlatCandidates& kept, const FlatCandidates& fresh) {
  std::string out;
  for (std::uint8_t c = 0; c < 3; ++c) {
    if (kept.ranks(c) != fresh.ranks(c)) out += fmt::format("class {}: other ranks\n", c);
    if (kept.free_rank(c) != fresh.free_rank(c)) out += fmt::format("class {}: another free rank\n", c);
    const auto a = kept.cheapest(c), b = fresh.cheapest(c);
    if (a.has_value() != b.has_value() || (a && !(*a == *b))) out += fmt::format("class {}: another cheapest\n", c);
  }
  return out;
}

}  // namespace rounds

// The flat-code candidates kept from the graph's list of changed nodes and
// from the registers whose references changed weigh every register as
// candidates made fresh do, round after round; and a graph made anew has a
// serial of its own and an empty list.
TEST(RegallocRounds, KeptFlatCandidatesFollowTheGraphRoundAfterRound) {
  std::mt19937 rng(7575);
  std::size_t rounds_run = 0, changed = 0;
  for (int trial = 0; trial < 80; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    VmFunction fn = rounds::random_function(rng, trial % 4 == 3);
    vmir::FlowInfo flow = vmir::analyze_flow(fn);
    InterferenceGraph graph = rounds::graph_of(fn, flow);
    ASSERT_TRUE(graph.touched.empty());
    VRegMap<std::uint64_t> refs = rounds::reference_counts(fn);
    FlatCandidates kept;
    for (const VReg& v : graph.nodes) rounds::enter(kept, graph, refs, v);
    std::uint32_t next = 5000;
    for (int round = 0; round < 30; ++round) {
      SCOPED_TRACE("round " + std::to_string(round));
      const std::vector<VReg> regs = sorted_keys(graph.nodes);
      if (regs.empty()) break;
      // A load that folds, found from a random register on, else a frame
      // slot for a random register.
      std::optional<vmir_memfold::FoldSite> site;
      const std::size_t start = rng() % regs.size();
      for (std::size_t k = 0; k < regs.size() && !site && rng() % 3 != 0; ++k) {
        const VReg& r = regs[(start + k) % regs.size()];
        site = vmir_memfold::collect_foldable_uses(fn, r.index, r.reg_class());
      }
      if (site) {
        rounds::fold_load(fn, *site, flow, graph);
      } else {
        std::vector<std::optional<std::vector<VmInstr>>> old_blocks;
        rounds::frame_slot(fn, regs[start], next, old_blocks);
        commit_rewrite_in_place(fn, old_blocks, flow, &graph);
      }
      ++rounds_run;
      const VRegMap<std::uint64_t> now = rounds::reference_counts(fn);
      std::vector<VReg> touched = graph.touched;
      for (const auto& [r, n] : now)
        if (rounds::count_of(refs, r) != n) touched.push_back(r);
      for (const auto& [r, n] : refs)
        if (!now.contains(r)) touched.push_back(r);
      changed += touched.size();
      refs = now;
      for (const VReg& r : touched) rounds::enter(kept, graph, refs, r);
      graph.touched.clear();
      FlatCandidates fresh;
      for (const VReg& v : graph.nodes) rounds::enter(fresh, graph, refs, v);
      ASSERT_EQ(rounds::compare_candidates(kept, fresh), "");
    }
    const InterferenceGraph rebuilt = rounds::graph_of(fn, flow);
    EXPECT_NE(rebuilt.serial, graph.serial);
    EXPECT_TRUE(rebuilt.touched.empty());
  }
  EXPECT_GT(rounds_run, 1000u);
  EXPECT_GT(changed, 10000u);
}

// The fold search reading a kept reference index, repaired after each
// rewrite as the spilling driver repairs it, gives the walk's answers round
// after round, and the index matches one made fresh.
TEST(RegallocRounds, KeptFoldIndexAnswersAsTheWalkRoundAfterRound) {
  using vmir_memfold::InstrRegisterLists;
  using vmir_memfold::RegisterRefIndex;
  auto lists_of_block = [](const VmBlock& block) {
    return vmir_memfold::block_register_lists(block);
  };
  auto refs_text = [](const RegisterRefIndex& index, const VReg& r) {
    std::string out;
    for (const RegisterRefIndex::Ref& ref : index.refs(r))
      out += fmt::format(" {}:{}{}{}", ref.block, index.position(ref), ref.def ? "d" : "", ref.use ? "u" : "");
    return out;
  };
  std::mt19937 rng(4242);
  std::size_t folds = 0, stretches = 0, slots = 0, found = 0;
  for (int trial = 0; trial < 80; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    VmFunction fn = rounds::random_function(rng, trial % 3 == 2);
    std::vector<InstrRegisterLists> kept(fn.blocks.size());
    for (std::size_t b = 0; b < fn.blocks.size(); ++b) kept[b] = lists_of_block(fn.blocks[b]);
    const std::function<const InstrRegisterLists&(std::size_t)> lists = [&](std::size_t b) -> const InstrRegisterLists& {
      return kept[b];
    };
    RegisterRefIndex index;
    index.build(fn.blocks.size(), lists);
    std::uint32_t next = 5000;
    for (int round = 0; round < 30; ++round) {
      SCOPED_TRACE("round " + std::to_string(round));
      // Every register of the function asked in a random order, with one
      // never named and one of another class among them.
      std::vector<VReg> ask = sorted_keys(collect_vregs(fn));
      std::erase_if(ask, [](const VReg& v) { return v.reg_class() != RegClass::Data; });
      ask.push_back(VReg::virt(900000, RegClass::Data));
      ask.push_back(VReg::virt(1, RegClass::Addr));
      std::shuffle(ask.begin(), ask.end(), rng);
      const std::size_t from = rng() % ask.size();
      const std::span<const VReg> asked = std::span<const VReg>(ask).subspan(from);
      const auto walked = vmir_memfold::first_fold_site(fn, RegClass::Data, asked);
      const auto indexed = vmir_memfold::first_fold_site(fn, RegClass::Data, asked, index, lists);
      ASSERT_EQ(static_cast<bool>(walked), static_cast<bool>(indexed));
      if (walked) {
        ++found;
        EXPECT_EQ(walked->first, indexed->first);
        EXPECT_EQ(walked->second.block, indexed->second.block);
        EXPECT_EQ(walked->second.def_index, indexed->second.def_index);
        EXPECT_EQ(walked->second.uses, indexed->second.uses);
        EXPECT_EQ(vmir::operand_text(walked->second.source), vmir::operand_text(indexed->second.source));
      }
      // A fold where there is one, otherwise a frame slot for a register.
      const VRegSet vregs = collect_vregs(fn);
      const std::vector<VReg> regs = sorted_keys(vregs);
      if (regs.empty()) break;
      if (walked && rng() % 4 != 0) {
        const vmir_memfold::FoldSite site = walked->second;
        const std::size_t b = site.block;
        const std::size_t last = *std::max_element(site.uses.begin(), site.uses.end());
        const std::size_t first = site.def_index, old_count = last + 1 - first;
        const std::vector<VReg> old_named =
            named_registers(std::span<const VmInstr>(fn.blocks[b].instrs).subspan(first, old_count));
        const std::vector<VReg> old_block = kept[b].regs;
        const std::size_t old_size = fn.blocks[b].instrs.size();
        vmir_memfold::substitute_operand_at_uses_in_place(fn, site);
        kept[b] = lists_of_block(fn.blocks[b]);
        // The stretch alone, or the whole block as after other rewrites.
        if (rng() % 2) {
          index.replace(b, first, old_count, old_named, kept[b]);
          ++stretches;
        } else {
          index.replace(b, 0, old_size, old_block, kept[b]);
        }
        ++folds;
      } else {
        std::vector<std::optional<std::vector<VmInstr>>> old_blocks;
        rounds::frame_slot(fn, regs[rng() % regs.size()], next, old_blocks);
        for (std::size_t b = 0; b < old_blocks.size(); ++b) {
          if (!old_blocks[b]) continue;
          const std::vector<VReg> old_block = kept[b].regs;
          kept[b] = lists_of_block(fn.blocks[b]);
          index.replace(b, 0, old_blocks[b]->size(), old_block, kept[b]);
        }
        ++slots;
      }
      RegisterRefIndex fresh;
      fresh.build(fn.blocks.size(), lists);
      for (std::uint8_t c = 0; c < 3; ++c)
        for (std::uint32_t i = 0; i < next; i = i == 400 ? 5000 : i + 1) {
          const VReg r = VReg::virt(i, static_cast<RegClass>(c));
          ASSERT_EQ(refs_text(index, r), refs_text(fresh, r)) << vmir::reg_text(r);
        }
    }
  }
  // Enough rounds find, fold and spill for the comparison to mean something.
  EXPECT_GT(found, 600u);
  EXPECT_GT(folds, 400u);
  EXPECT_GT(stretches, 200u);
  EXPECT_GT(slots, 900u);
}


namespace rounds {

// An instruction that sets, reads, keeps or accumulates the flags: compares
// and tests, a move that sets them and a movem that does not, branches and
// sets on a condition, the Z-accumulating addx, and a call.
VmInstr random_flag_instr(std::mt19937& rng) {
  const VReg d = VReg::virt(10 + static_cast<std::uint32_t>(rng() % 6), RegClass::Data);
  const VReg e = VReg::virt(20 + static_cast<std::uint32_t>(rng() % 6), RegClass::Data);
  switch (rng() % 8) {
    case 0: return ins(InstrKind::Cmp, Size::Long, VmOperand::reg(d), VmOperand::reg(e));
    case 1: return ins(InstrKind::Tst, Size::Word, std::nullopt, VmOperand::reg(d));
    case 2: return ins(InstrKind::Move, Size::Long, VmOperand::reg(d), VmOperand::reg(e));
    case 3: return ins(InstrKind::Lea, std::nullopt, VmOperand::disp(VReg::virt(1, RegClass::Addr), 4),
                       VmOperand::reg(VReg::virt(2, RegClass::Addr)));
    case 4: {
      VmInstr b = ins(InstrKind::Bcc, std::nullopt, std::nullopt, std::nullopt);
      b.cond = rng() % 2 ? m680x0::CondCode::Ne : m680x0::CondCode::Cs;
      b.target = machine::MachineSymbol::local(1);
      return b;
    }
    case 5: {
      VmInstr s = ins(InstrKind::Scc, Size::Byte, std::nullopt, VmOperand::reg(d));
      s.cond = rng() % 2 ? m680x0::CondCode::Mi : m680x0::CondCode::Vs;
      return s;
    }
    case 6: return ins(InstrKind::Addx, Size::Long, VmOperand::reg(d), VmOperand::reg(e));
    default: {
      VmInstr call = ins(InstrKind::Jsr, std::nullopt, std::nullopt, std::nullopt);
      call.target = machine::MachineSymbol::global("_f");
      return call;
    }
  }
}

}  // namespace rounds

// The kept flag liveness, told of the blocks (or stretches) each round changed and asked
// for some rows, gives the rows a fresh solve of the function gives, through
// loops that carry flags round and across blocks that pass them on.
TEST(RegallocRounds, KeptFlagLivenessMatchesAFreshSolveRoundAfterRound) {
  std::mt19937 rng(7676);
  std::size_t compared = 0, live_at_ends = 0, stretches = 0;
  for (int trial = 0; trial < 120; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    VmFunction fn;
    const std::size_t n = 1 + rng() % 7;
    fn.blocks.resize(n);
    for (std::size_t b = 0; b < n; ++b) {
      const std::size_t count = rng() % 6;
      for (std::size_t i = 0; i < count; ++i) fn.blocks[b].instrs.push_back(rounds::random_flag_instr(rng));
      // A fall-through, a branch anywhere (back edges too), or an exit.
      if (b + 1 < n && rng() % 4 != 0) fn.blocks[b].succs.push_back(b + 1);
      if (rng() % 2) fn.blocks[b].succs.push_back(rng() % n);
      if (rng() % 8 == 0) fn.blocks[b].succs.push_back(n);
    }
    KeptFlagLiveness kept;
    for (int round = 0; round < 25; ++round) {
      SCOPED_TRACE("round " + std::to_string(round));
      kept.solve(fn.blocks);
      const std::vector<std::vector<std::uint16_t>> fresh = flag_liveness(fn.blocks);
      for (std::size_t b = 0; b < n; ++b) {
        if (rng() % 3 == 0) continue;
        const std::span<const std::uint16_t> row = kept.row(b);
        ASSERT_EQ(std::vector<std::uint16_t>(row.begin(), row.end()), fresh[b]) << "block " << b;
        if (!row.empty() && row.back() != 0) ++live_at_ends;
        ++compared;
      }
      // One or two blocks change: an instruction comes, goes or is replaced.
      // The change is told as the block, or as the stretch replaced (at
      // times wider than the change, as a rewrite's stretch may be).
      for (std::size_t k = 1 + rng() % 2; k-- > 0;) {
        const std::size_t b = rng() % n;
        auto& instrs = fn.blocks[b].instrs;
        const std::size_t was = instrs.size();
        const std::size_t at = instrs.empty() ? 0 : rng() % instrs.size();
        std::size_t first = at, old_count = 1;
        switch (instrs.empty() ? 0 : rng() % 3) {
          case 0:
            instrs.insert(instrs.begin() + static_cast<std::ptrdiff_t>(at), rounds::random_flag_instr(rng));
            old_count = 0;
            break;
          case 1: instrs.erase(instrs.begin() + static_cast<std::ptrdiff_t>(at)); break;
          default: instrs[at] = rounds::random_flag_instr(rng); break;
        }
        switch (rng() % 3) {
          case 0: kept.forget_block(b); break;
          case 1: kept.forget_stretch(b, fn.blocks[b], first, old_count); break;
          default:
            first = rng() % (at + 1);
            old_count += at - first + rng() % (was - at - old_count + 1);
            kept.forget_stretch(b, fn.blocks[b], first, old_count);
            ++stretches;
            break;
        }
      }
    }
  }
  EXPECT_GT(compared, 6000u);
  EXPECT_GT(live_at_ends, 1000u);
  EXPECT_GT(stretches, 500u);
}


namespace rounds {

vmir_memfold::InstrRegisterLists block_lists(const VmBlock& block) {
  return vmir_memfold::block_register_lists(block);
}

}  // namespace rounds

// The reference sums kept through rounds of rewrites (the replaced
// instructions taken out and the new ones added, for a whole block or the
// stretch a fold changed) equal sums made afresh, with the blocks at depths
// of their own; a kept answer about a register stands until an instruction
// naming it is replaced.
TEST(RegallocRounds, KeptReferenceTallyMatchesAFreshOneRoundAfterRound) {
  constexpr std::size_t kDepths = 9;
  std::mt19937 rng(7677);
  std::size_t stretches = 0, slots = 0, lone = 0;
  for (int trial = 0; trial < 80; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    VmFunction fn = rounds::random_function(rng, trial % 3 != 0);
    std::vector<std::uint32_t> depth(fn.blocks.size());
    for (auto& d : depth) d = static_cast<std::uint32_t>(rng() % kDepths);
    std::vector<vmir_memfold::InstrRegisterLists> lists(fn.blocks.size());
    ReferenceTally kept(kDepths);
    for (std::size_t b = 0; b < fn.blocks.size(); ++b) {
      lists[b] = rounds::block_lists(fn.blocks[b]);
      kept.add(b, depth[b], lists[b], 0, fn.blocks[b].instrs.size(), 1);
    }
    std::uint32_t next = 5000;
    for (int round = 0; round < 30; ++round) {
      SCOPED_TRACE("round " + std::to_string(round));
      const std::vector<VReg> regs = sorted_keys(collect_vregs(fn));
      if (regs.empty()) break;
      for (const VReg& r : regs) kept.answer(r) = 0;
      std::vector<VReg> changed;
      std::optional<vmir_memfold::FoldSite> site;
      const VReg v = regs[rng() % regs.size()];
      if (rng() % 2) site = vmir_memfold::collect_foldable_uses(fn, v.index, v.reg_class());
      if (site) {
        const std::size_t b = site->block, first = site->def_index;
        const std::size_t old_count = *std::max_element(site->uses.begin(), site->uses.end()) + 1 - first;
        const std::size_t old_size = fn.blocks[b].instrs.size();
        const std::vector<VReg> old_named =
            named_registers(std::span<const VmInstr>(fn.blocks[b].instrs).subspan(first, old_count));
        vmir_memfold::substitute_operand_at_uses_in_place(fn, *site);
        const std::size_t new_count = old_count + fn.blocks[b].instrs.size() - old_size;
        kept.add(b, depth[b], lists[b], first, first + old_count, -1);
        lists[b] = rounds::block_lists(fn.blocks[b]);
        kept.add(b, depth[b], lists[b], first, first + new_count, 1);
        changed = old_named;
        const std::vector<VReg> new_named =
            named_registers(std::span<const VmInstr>(fn.blocks[b].instrs).subspan(first, new_count));
        changed.insert(changed.end(), new_named.begin(), new_named.end());
        ++stretches;
      } else {
        std::vector<std::optional<std::vector<VmInstr>>> old_blocks;
        rounds::frame_slot(fn, v, next, old_blocks);
        for (std::size_t b = 0; b < old_blocks.size(); ++b) {
          if (!old_blocks[b]) continue;
          kept.add(b, depth[b], lists[b], 0, old_blocks[b]->size(), -1);
          changed.insert(changed.end(), lists[b].regs.begin(), lists[b].regs.end());
          lists[b] = rounds::block_lists(fn.blocks[b]);
          kept.add(b, depth[b], lists[b], 0, fn.blocks[b].instrs.size(), 1);
        }
        ++slots;
      }
      ReferenceTally fresh(kDepths);
      for (std::size_t b = 0; b < fn.blocks.size(); ++b) fresh.add(b, depth[b], lists[b], 0, fn.blocks[b].instrs.size(), 1);
      for (std::uint8_t c = 0; c < 3; ++c)
        for (std::uint32_t i = 0; i < next; i = i == 400 ? 5000 : i + 1) {
          const VReg r = VReg::virt(i, static_cast<RegClass>(c));
          ASSERT_EQ(kept.weight(r), fresh.weight(r)) << vmir::reg_text(r);
          ASSERT_EQ(kept.deepest(r), fresh.deepest(r)) << vmir::reg_text(r);
          ASSERT_EQ(kept.definitions(r), fresh.definitions(r)) << vmir::reg_text(r);
          if (fresh.definitions(r) == 1) {
            ASSERT_EQ(kept.definition_block(r), fresh.definition_block(r)) << vmir::reg_text(r);
            ++lone;
          }
        }
      for (const VReg& r : regs) {
        const bool named = std::find(changed.begin(), changed.end(), r) != changed.end();
        ASSERT_EQ(kept.answer(r), named ? -1 : 0) << vmir::reg_text(r);
      }
    }
  }
  EXPECT_GT(stretches, 100u);
  EXPECT_GT(slots, 300u);
  EXPECT_GT(lone, 100000u);
}

// A reference counts 10 to its depth, at most a million; a block's
// definitions are counted by the instructions that make them.
TEST(RegallocRounds, ReferenceWeightsCountByDepth) {
  const VReg d = VReg::virt(3, RegClass::Data);
  VmBlock block;
  block.instrs.push_back(vmir::make_instr(m680x0::InstrKind::Move, vmir::Size::Long, VmOperand::imm(1),
                                          VmOperand::reg(d)));
  block.instrs.push_back(vmir::make_instr(m680x0::InstrKind::Tst, vmir::Size::Long, std::nullopt, VmOperand::reg(d)));
  const vmir_memfold::InstrRegisterLists lists = rounds::block_lists(block);
  ReferenceTally t(12);
  t.add(0, 0, lists, 0, 2, 1);   // the definition and the use at depth 0
  t.add(4, 2, lists, 1, 2, 1);   // the use at depth 2
  t.add(7, 11, lists, 0, 1, 1);  // the definition at depth 11, weighed as at 6
  EXPECT_EQ(t.weight(d), 2u + 100u + 1000000u);
  EXPECT_EQ(t.deepest(d), 11u);
  EXPECT_EQ(t.definitions(d), 2u);
  t.add(0, 0, lists, 0, 2, -1);
  EXPECT_EQ(t.weight(d), 100u + 1000000u);
  EXPECT_EQ(t.definitions(d), 1u);
  EXPECT_EQ(t.definition_block(d), 7u);
  t.add(7, 11, lists, 0, 1, -1);
  EXPECT_EQ(t.deepest(d), 2u);
  EXPECT_EQ(t.definitions(d), 0u);
  EXPECT_EQ(t.weight(VReg::virt(99, RegClass::Data)), 0u);
}

}  // namespace
}  // namespace cc_core::vmir_regalloc
