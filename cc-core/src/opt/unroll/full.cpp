// Full unrolling of small constant-trip loops whose body is a chain of at
// most four blocks: every iteration is laid out in one new block, with
// what becomes constant in that iteration folded away and chains of
// constant pointer offsets rebased onto one base. When the counter's start
// or the bound comes from a phi of the preheader joining two to four
// paths that each supply constants, each path gets a copy of its own.
//
// Recognition and planning only read; once copying starts nothing fails.
#include <algorithm>

#include "cc-core/ir/query.hpp"
#include "cc-core/lib/pipeline.hpp"
#include "opt/unroll/shared.hpp"

namespace cc_core::unroll {
namespace {

using detail::HeaderPhiInfo;

struct ExitCondition {
  bool bound_is_phi = false;
  std::int64_t bound = 0;
  ValId bound_phi = 0;
  ValId counter = 0;
  TripPredicate predicate = TripPredicate::Ne;
  IrType type = IrType::I32;
};

struct FullUnrollPlan {
  ValueMap entry;
  std::size_t predecessor = 0;
  std::int64_t trip_count = 0;
};

struct UnrolledCopy {
  std::vector<IrInst> insts;
  BlockId block = 0;
  ValueMap final_map;
};

const inst::Phi* phi_in(const IrBlock& b, ValId v) {
  for (const auto& i : b.insts)
    if (const auto* p = inst_as<inst::Phi>(i); p && p->dst == v) return p;
  return nullptr;
}

std::optional<ExitCondition> match_exit_condition(const std::vector<IrBlock>& blocks, std::size_t h,
                                                  ValId cond, std::size_t p) {
  const inst::BinOp* cmp = nullptr;
  for (const auto& i : blocks[h].insts)
    if (auto d = inst_dst(i); d && *d == cond) {
      cmp = inst_as<inst::BinOp>(i);
      break;
    }
  if (!cmp) return std::nullopt;
  switch (cmp->ty) {
    case IrType::I8:
    case IrType::I16:
    case IrType::I32:
    case IrType::U8:
    case IrType::U16:
    case IrType::U32: break;
    default: return std::nullopt;
  }
  if (cmp->op < IrBinOp::CmpNe || !cmp->lhs.is_value()) return std::nullopt;
  const bool is_unsigned = cmp->ty >= IrType::U8;
  ExitCondition ec;
  ec.type = cmp->ty;
  ec.predicate = static_cast<TripPredicate>(static_cast<int>(cmp->op) - static_cast<int>(IrBinOp::CmpNe));
  if (cmp->rhs.is_const()) {
    if (is_unsigned && cmp->rhs.constant() < 0) return std::nullopt;
    ec.bound = cmp->rhs.constant();
  } else {
    if (!phi_in(blocks[p], cmp->rhs.id())) return std::nullopt;
    ec.bound_is_phi = true;
    ec.bound_phi = cmp->rhs.id();
  }
  if (!phi_in(blocks[h], cmp->lhs.id())) return std::nullopt;
  ec.counter = cmp->lhs.id();
  return ec;
}

HashSet<BlockId> reachable_blocks(const std::vector<IrBlock>& blocks) {
  HashSet<BlockId> seen;
  if (blocks.empty()) return seen;
  std::vector<BlockId> work{blocks[0].id};
  while (!work.empty()) {
    BlockId id = work.back();
    work.pop_back();
    if (!seen.insert(id).second) continue;
    auto pos = detail::position_of(blocks, id);
    if (!pos) continue;
    for (BlockId s : ir::unique_successors(blocks[*pos].term))
      if (!seen.contains(s)) work.push_back(s);
  }
  return seen;
}

bool block_reads(const IrBlock& b, ValId v, bool skip_phis) {
  for (const auto& i : b.insts) {
    if (skip_phis && inst_kind(i) == IrInstKind::Phi) continue;
    if (ir::inst_uses_value(i, v)) return true;
  }
  auto t = terminator_value_use(b.term);
  return std::find(t.begin(), t.end(), v) != t.end();
}

bool value_used_outside(const std::vector<IrBlock>& blocks, ValId v, BlockId p, BlockId h,
                        const HashSet<BlockId>& chain, const HashSet<BlockId>& reachable) {
  for (const auto& b : blocks) {
    if (b.id == p || b.id == h || chain.contains(b.id) || !reachable.contains(b.id)) continue;
    if (block_reads(b, v, false)) return true;
  }
  return false;
}

// A start or bound constant a path supplies, when it fits the compare.
std::optional<std::int64_t> path_constant(const std::optional<IrOperand>& op, bool is_unsigned) {
  if (!op || !op->is_const()) return std::nullopt;
  if (is_unsigned && op->constant() < 0) return std::nullopt;
  return op->constant();
}

bool mul_below(std::size_t size, std::int64_t trips, std::uint64_t& sum, std::uint64_t limit) {
  std::uint64_t prod = 0;
  if (__builtin_mul_overflow(static_cast<std::uint64_t>(size), static_cast<std::uint64_t>(trips), &prod))
    prod = ~std::uint64_t{0};
  if (__builtin_add_overflow(sum, prod, &sum)) sum = ~std::uint64_t{0};
  return sum < limit;
}

// A loop the full unroller can take: the header's body chain, the
// preheader, the exit compare and the header's phis.
struct LoopShape {
  const term::Br* br = nullptr;
  std::vector<BlockId> chain;
  HashSet<BlockId> chain_set;
  std::vector<std::size_t> chain_pos;
  std::size_t latch = 0;
  std::size_t preheader = 0;
  ExitCondition ec;
  std::int64_t step = 0;
  IrOperand counter_entry;
  std::size_t size = 0;
  std::vector<HeaderPhiInfo> phis;
  // The trip count when the start and the bound are both constants.
  std::int64_t single_trips = 0;

  // One plan: the counter's start and the bound are both constants.
  bool single() const { return counter_entry.is_const() && !ec.bound_is_phi; }
};

// The body: a chain of at most four phi-free blocks from the header's
// taken edge back to the header, each with one predecessor.
bool follow_body_chain(const std::vector<IrBlock>& blocks, std::size_t h, LoopShape& s,
                       const PredecessorIndex* index) {
  const BlockId hid = blocks[h].id;
  if (s.br->then_bb == hid) return false;
  BlockId next = s.br->then_bb;
  std::size_t prev = h;
  while (true) {
    if (next == s.br->else_bb || s.chain_set.contains(next)) return false;
    auto pos = detail::position_of(blocks, next);
    if (!pos) return false;
    auto preds = block_predecessors(blocks, *pos, index);
    if (preds.size() != 1 || preds[0] != prev) return false;
    const IrBlock& B = blocks[*pos];
    if (!insts_all_of_kinds(B.insts, false)) return false;
    for (const auto& i : B.insts)
      if (inst_kind(i) == IrInstKind::Phi) return false;
    const auto* j = std::get_if<term::Jmp>(&B.term);
    if (!j) return false;
    s.chain.push_back(B.id);
    s.chain_set.insert(B.id);
    s.chain_pos.push_back(*pos);
    if (s.chain.size() > 4) return false;
    if (j->target == hid) return true;
    prev = *pos;
    next = j->target;
  }
}

// Each header phi with its values from the preheader and the latch.
bool collect_header_phis(const std::vector<IrBlock>& blocks, std::size_t h, LoopShape& s) {
  for (const auto& i : blocks[h].insts) {
    const auto* ph = inst_as<inst::Phi>(i);
    if (!ph) continue;
    auto from_l = detail::incoming_from(*ph, blocks[s.latch].id);
    auto from_p = detail::incoming_from(*ph, blocks[s.preheader].id);
    if (!from_l || !from_p) return false;
    s.phis.push_back({*from_p, ph->dst, ph->ty, *from_l});
  }
  return true;
}

std::optional<LoopShape> recognise_loop(const std::vector<IrBlock>& blocks, std::size_t h,
                                        const PredecessorIndex* index) {
  const IrBlock& H = blocks[h];
  auto test = detail::match_header_test(blocks, h, index);
  if (!test) return std::nullopt;
  LoopShape s;
  s.br = std::get_if<term::Br>(&H.term);
  const ValId c = test->cond;
  const auto& hpreds = test->preds;
  if (!follow_body_chain(blocks, h, s, index)) return std::nullopt;
  const std::size_t l = s.chain_pos.back();
  const std::size_t p = hpreds[0] == l ? hpreds[1] : hpreds[0];
  if (p == l) return std::nullopt;
  s.latch = l;
  s.preheader = p;
  auto ec = match_exit_condition(blocks, h, c, p);
  if (!ec) return std::nullopt;
  s.ec = *ec;
  auto step = iv_step_from_latch(blocks, h, l, ec->counter);
  if (!step) return std::nullopt;
  s.step = step->second;
  const bool is_unsigned = ec->type >= IrType::U8;
  auto counter_entry = phi_input_from(H.insts, ec->counter, blocks[p].id);
  if (!counter_entry) return std::nullopt;
  if (counter_entry->is_const() && is_unsigned && counter_entry->constant() < 0) return std::nullopt;
  if (counter_entry->is_value() && !phi_in(blocks[p], counter_entry->id())) return std::nullopt;
  s.counter_entry = *counter_entry;
  s.size = count_block_insts(s.chain, blocks);
  // The checks that read the whole function come last; the order of pure
  // checks does not change the answer. A single plan that cannot fit is
  // known already.
  if (s.single()) {
    auto trips = constant_trip_count(ec->type, counter_entry->constant(), s.step, ec->predicate, ec->bound);
    std::uint64_t sum = 0;
    if (!trips || *trips < 1 || *trips > 16 || !mul_below(s.size, *trips, sum, 161)) return std::nullopt;
    s.single_trips = *trips;
  }
  if (!collect_header_phis(blocks, h, s)) return std::nullopt;
  if (detail::condition_read_elsewhere(blocks, h, c)) return std::nullopt;
  return s;
}

// Whether a value defined in the chain is read outside the loop.
bool chain_read_outside(const std::vector<IrBlock>& blocks, std::size_t h, const LoopShape& s) {
  HashSet<BlockId> inside = s.chain_set;
  inside.insert(blocks[h].id);
  return detail::read_outside(blocks, detail::values_defined_at(blocks, s.chain_pos), inside);
}

// Whether the preheader may be split into its paths: it only joins two to
// four of them, its phis reach no block past the exit but through the
// header, and the header's phis are read nowhere else.
bool preheader_splits(const std::vector<IrBlock>& blocks, std::size_t h, const LoopShape& s,
                      const std::vector<std::size_t>& ppreds, const HashSet<BlockId>& reachable,
                      const PredecessorIndex* index) {
  const IrBlock& H = blocks[h];
  const IrBlock& P = blocks[s.preheader];
  const auto* pj = std::get_if<term::Jmp>(&P.term);
  if (!pj || pj->target != H.id) return false;
  for (const auto& i : P.insts)
    if (inst_kind(i) != IrInstKind::Phi && inst_kind(i) != IrInstKind::Nop) return false;
  if (ppreds.size() < 2 || ppreds.size() > 4) return false;
  auto x = detail::position_of(blocks, s.br->else_bb);
  if (!x) return false;
  bool p_phi_outside = false;
  for (const auto& i : P.insts)
    if (const auto* ph = inst_as<inst::Phi>(i))
      p_phi_outside = p_phi_outside || value_used_outside(blocks, ph->dst, P.id, H.id, s.chain_set, reachable);
  if (p_phi_outside) {
    auto xpreds = block_predecessors(blocks, *x, index);
    std::size_t n = 0;
    bool only_h = true;
    for (std::size_t xp : xpreds)
      if (reachable.contains(blocks[xp].id)) {
        ++n;
        only_h = only_h && xp == h;
      }
    if (n != 1 || !only_h) return false;
  }
  for (const auto& b : blocks) {
    if (b.id == H.id || b.id == P.id || s.chain_set.contains(b.id)) continue;
    for (const auto& ph : s.phis)
      if (block_reads(b, ph.phi, b.id == blocks[*x].id)) return false;
  }
  return true;
}

// The plan for the path from predecessor q of the preheader: its constant
// start and bound, and the entry values of the header's and preheader's phis.
std::optional<FullUnrollPlan> plan_for_path(const std::vector<IrBlock>& blocks, const LoopShape& s,
                                            std::size_t q) {
  const IrBlock& P = blocks[s.preheader];
  const ExitCondition& ec = s.ec;
  const bool is_unsigned = ec.type >= IrType::U8;
  const BlockId qid = blocks[q].id;
  std::optional<std::int64_t> start, bound;
  if (s.counter_entry.is_const()) {
    start = s.counter_entry.constant();
  } else {
    start = path_constant(detail::incoming_from(*phi_in(P, s.counter_entry.id()), qid), is_unsigned);
  }
  if (!ec.bound_is_phi) {
    bound = ec.bound;
  } else {
    bound = path_constant(detail::incoming_from(*phi_in(P, ec.bound_phi), qid), is_unsigned);
  }
  if (!start || !bound) return std::nullopt;
  auto trips = constant_trip_count(ec.type, *start, s.step, ec.predicate, *bound);
  if (!trips || *trips < 1 || *trips > 16) return std::nullopt;
  FullUnrollPlan plan{{}, q, *trips};
  for (const auto& ph : s.phis) {
    IrOperand e = ph.entry;
    if (e.is_value())
      if (const auto* pp = phi_in(P, e.id())) {
        auto in = detail::incoming_from(*pp, qid);
        if (!in) return std::nullopt;
        e = *in;
      }
    plan.entry[ph.phi] = e;
  }
  for (const auto& i : P.insts)
    if (const auto* pp = inst_as<inst::Phi>(i)) {
      auto in = detail::incoming_from(*pp, qid);
      if (!in) return std::nullopt;
      plan.entry[pp->dst] = *in;
    }
  return plan;
}

// One plan for the single start, or one for each path into the preheader;
// none when some path's copy would not fit.
bool plan_unroll(const std::vector<IrBlock>& blocks, std::size_t h, const LoopShape& s,
                 const HashSet<BlockId>& reachable, std::vector<FullUnrollPlan>& plans,
                 const PredecessorIndex* index) {
  if (s.single()) {
    FullUnrollPlan plan{{}, s.preheader, s.single_trips};
    for (const auto& ph : s.phis) plan.entry[ph.phi] = ph.entry;
    plans.push_back(std::move(plan));
    return true;
  }
  const auto ppreds = block_predecessors(blocks, s.preheader, index);
  if (!preheader_splits(blocks, h, s, ppreds, reachable, index)) return false;
  std::uint64_t sum = 0;
  for (std::size_t q : ppreds) {
    auto plan = plan_for_path(blocks, s, q);
    if (!plan || !mul_below(s.size, plan->trip_count, sum, 161)) return false;
    plans.push_back(std::move(*plan));
  }
  return true;
}

// Every plan's iterations laid out in one new block each.
std::vector<UnrolledCopy> copy_plans(const IrFunction& f, const LoopShape& s,
                                     const std::vector<FullUnrollPlan>& plans, detail::ValueCounter& values) {
  const BlockId first_block = detail::next_block_id(f.blocks);
  std::vector<UnrolledCopy> copies;
  for (std::size_t k = 0; k < plans.size(); ++k) {
    const auto& plan = plans[k];
    UnrolledCopy copy;
    copy.block = first_block + static_cast<BlockId>(k);
    detail::GepOffsetMap geps;
    ValueMap carried = plan.entry;
    for (std::int64_t it = 0; it < plan.trip_count; ++it) {
      ValueMap m = carried;
      detail::copy_iteration(f, s.chain_pos, values, m, geps, [&](std::size_t, std::vector<IrInst> insts) {
        for (auto& i : insts) copy.insts.push_back(std::move(i));
      });
      detail::carry_phis(s.phis, m, carried);
    }
    copy.final_map = std::move(carried);
    copies.push_back(std::move(copy));
  }
  return copies;
}

// With one copy a path, the preheader phis read past the loop become phis
// of the exit joining the copies' values.
std::vector<IrInst> exit_phis_for_paths(const std::vector<IrBlock>& blocks, std::size_t h, const LoopShape& s,
                                        const std::vector<UnrolledCopy>& copies,
                                        const HashSet<BlockId>& reachable) {
  std::vector<IrInst> exit_phis;
  const IrBlock& P = blocks[s.preheader];
  for (const auto& i : P.insts)
    if (const auto* pp = inst_as<inst::Phi>(i);
        pp && value_used_outside(blocks, pp->dst, P.id, blocks[h].id, s.chain_set, reachable)) {
      inst::Phi np{pp->dst, pp->ty, {}};
      for (const auto& cp : copies) np.args.push_back({cp.final_map.at(pp->dst), cp.block});
      exit_phis.emplace_back(std::move(np));
    }
  return exit_phis;
}

// The exit's phis take each copy's final value in place of the header's,
// and the new exit phis go after them.
void patch_exit_block(IrBlock& X, BlockId hid, const std::vector<UnrolledCopy>& copies,
                      std::vector<IrInst> exit_phis) {
  std::size_t lead = 0;
  for (std::size_t k = 0; k < X.insts.size(); ++k) {
    auto* ph = inst_as<inst::Phi>(X.insts[k]);
    if (!ph) {
      if (inst_kind(X.insts[k]) == IrInstKind::Nop) continue;
      break;
    }
    lead = k + 1;
    std::vector<PhiIncoming> args;
    for (const auto& a : ph->args) {
      if (a.block != hid) {
        args.push_back(a);
        continue;
      }
      for (const auto& cp : copies) {
        IrOperand v = a.value;
        if (v.is_value())
          if (auto it = cp.final_map.find(v.id()); it != cp.final_map.end()) v = it->second;
        args.push_back({v, cp.block});
      }
    }
    ph->args = std::move(args);
  }
  for (std::size_t k = 0; k < exit_phis.size(); ++k) ir::block_insert_inst(X, lead + k, std::move(exit_phis[k]));
}

// With a single copy, its final values replace the loop's everywhere past
// it; returns the first block changed, starting from first_changed.
std::size_t remap_single_copy_uses(std::vector<IrBlock>& blocks, BlockId hid, const LoopShape& s,
                                   const ValueMap& fm, std::size_t first_changed) {
  for (std::size_t k = 0; k < blocks.size(); ++k) {
    auto& b = blocks[k];
    if (b.id == hid || s.chain_set.contains(b.id)) continue;
    bool touched = false;
    for (auto& i : b.insts) {
      ir::for_each_used_value(i, [&](ValId v) { touched = touched || fm.contains(v); });
      remap_inst_operands(i, fm);
    }
    ir::for_each_terminator_operand(b.term, [&](IrOperand& op) {
      if (op.is_value())
        if (auto it = fm.find(op.id()); it != fm.end()) {
          op = it->second;
          touched = true;
        }
    });
    if (touched) first_changed = std::min(first_changed, k);
  }
  return first_changed;
}

// The header and chain go unreachable; the copies join the function, each
// jumping to the exit.
void replace_loop(IrFunction& f, std::size_t h, const LoopShape& s, BlockId xid,
                  std::vector<UnrolledCopy>& copies) {
  auto& blocks = f.blocks;
  blocks[h].term = term::Unreachable{};
  for (std::size_t cp : s.chain_pos) blocks[cp].term = term::Unreachable{};
  for (auto& cp : copies) {
    IrBlock nb;
    auto body = ir::insts_with_zero_lines(std::move(cp.insts));
    nb.insts = std::move(body.insts);
    nb.lines = std::move(body.lines);
    nb.term = term::Jmp{xid};
    nb.id = cp.block;
    blocks.push_back(std::move(nb));
  }
  pipeline::remove_unreachable_blocks(f);
}

}  // namespace

bool unroll_loop_body(IrFunction& f, std::size_t h) {
  return detail::unroll_loop_body(f, h, nullptr, nullptr);
}

bool detail::unroll_loop_body(IrFunction& f, std::size_t h, FullUnrollReport* report,
                              const PredecessorIndex* index) {
  auto& blocks = f.blocks;
  auto shape = recognise_loop(blocks, h, index);
  if (!shape) return false;
  const LoopShape& s = *shape;
  const HashSet<BlockId> reachable = reachable_blocks(blocks);
  if (chain_read_outside(blocks, h, s)) return false;
  std::vector<FullUnrollPlan> plans;
  if (!plan_unroll(blocks, h, s, reachable, plans, index)) return false;

  detail::ValueCounter values(f);
  std::vector<UnrolledCopy> copies = copy_plans(f, s, plans, values);

  const bool single = s.single();
  const std::size_t p = s.preheader;
  const BlockId hid = blocks[h].id, pid = blocks[p].id, xid = s.br->else_bb;
  std::vector<IrInst> exit_phis;
  if (!single) exit_phis = exit_phis_for_paths(blocks, h, s, copies, reachable);
  values.install(f);
  if (single) {
    cfg_edit::retarget_terminator(blocks[p].term, hid, copies[0].block);
  } else {
    for (std::size_t k = 0; k < plans.size(); ++k)
      cfg_edit::retarget_terminator(blocks[plans[k].predecessor].term, pid, copies[k].block);
    blocks[p].term = term::Unreachable{};
  }
  const std::size_t x = *detail::position_of(blocks, xid);
  patch_exit_block(blocks[x], hid, copies, std::move(exit_phis));
  std::size_t first_changed = x;
  if (single) first_changed = remap_single_copy_uses(blocks, hid, s, copies[0].final_map, first_changed);
  if (report) {
    report->single = single;
    report->removed = s.chain_pos;
    report->removed.push_back(h);
    std::sort(report->removed.begin(), report->removed.end());
    report->preheader = p;
    report->first_changed = first_changed;
  }
  replace_loop(f, h, s, xid, copies);
  return true;
}

std::optional<IrOperand> phi_input_from(const std::vector<IrInst>& insts, ValId v, BlockId from) {
  for (const auto& i : insts)
    if (const auto* p = inst_as<inst::Phi>(i); p && p->dst == v) return detail::incoming_from(*p, from);
  return std::nullopt;
}

}  // namespace cc_core::unroll
