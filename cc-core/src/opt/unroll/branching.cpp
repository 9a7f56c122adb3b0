// Full unrolling of a loop with a small constant trip count whose body has
// branches of its own (an if inside the loop, at most 12 blocks): one copy
// of the body per iteration, chained, with what becomes constant folded in
// each copy, branch conditions included, so that a copy keeps only the path
// it takes. The loop goes, and a fixed clean-up sequence tidies the copies.
#include <algorithm>

#include "cc-core/gvn.hpp"
#include "cc-core/fold.hpp"
#include "cc-core/ir/query.hpp"
#include "cc-core/lib/pipeline.hpp"
#include "cc-core/sccp.hpp"
#include "opt/dce/dce.hpp"
#include "opt/dse/dse.hpp"
#include "opt/sink/sink.hpp"
#include "opt/unroll/shared.hpp"

namespace cc_core::unroll {
namespace {

// Unreachable blocks go first, which takes away the old loop. Each round feeds the next, since
// merged values can settle a branch and a removed path can leave a phi trivial. It stops after
// four rounds, or sooner when value numbering, constant propagation and store removal all report
// no change.
void cleanup(IrFunction& f) {
  pipeline::remove_unreachable_blocks(f);
  fold::remove_trivial_phis(f);
  for (int round = 0; round < 4; ++round) {
    const bool g = gvn::run_gvn_fresh(f, true);
    const bool s = sccp::run_sccp(f);
    if (s) {
      pipeline::remove_unreachable_blocks(f);
      fold::remove_trivial_phis(f);
    }
    dce::run_dce(f);
    const bool d = dse::eliminate_dead_stores(f);
    if (!g && !s && !d) break;
  }
  fold::remove_trivial_phis(f);
  pipeline::remove_unreachable_blocks(f);
  sink::run_sink_fresh(f);
}

}  // namespace

// Every refusal comes before the copying starts, so nothing is left half unrolled. The header and
// body are read as templates until all copies exist, and only then are they cut off.
bool full_unroll_branching_loop(IrFunction& f, std::size_t h, const PredecessorIndex* index) {
  auto& blocks = f.blocks;
  // A reference into the block vector, good only until the copies are appended at the end; the ids
  // needed later are therefore held by value.
  const IrBlock& H = blocks[h];
  auto test = detail::match_header_test(blocks, h, index);
  if (!test) return false;
  const auto* br = std::get_if<term::Br>(&H.term);
  const ValId c = test->cond;
  const BlockId entry = br->then_bb, exit = br->else_bb;
  const auto& hpreds = test->preds;
  // Body discovery, depth first.
  std::vector<BlockId> body;
  HashSet<BlockId> in_body;
  std::vector<BlockId> stack{entry};
  while (!stack.empty()) {
    const BlockId id = stack.back();
    stack.pop_back();
    // A block can be pushed more than once before it is visited, for instance the join after an
    // if, so membership is tested again when it is popped.
    if (id == H.id || in_body.contains(id)) continue;
    in_body.insert(id);
    body.push_back(id);
    auto pos = detail::position_of(blocks, id);
    if (!pos) return false;
    for (BlockId s : ir::unique_successors(blocks[*pos].term)) {
      // The exit may be reached from the header alone. A break inside the body would make the
      // iteration count depend on more than the counter.
      if (s == exit) return false;
      if (s == H.id || in_body.contains(s)) continue;
      stack.push_back(s);
    }
    if (body.size() > 12) return false;
  }
  if (body.size() < 2) return false;
  std::vector<std::size_t> body_pos;
  bool has_br = false;
  for (BlockId id : body) {
    // Runs parallel to body, so index j names the same block in both, in index_in_body and in the
    // ids of the copies.
    body_pos.push_back(*detail::position_of(blocks, id));
    has_br = has_br || std::holds_alternative<term::Br>(blocks[body_pos.back()].term);
  }
  if (!has_br) return false;
  std::optional<std::size_t> latch, pre;
  for (std::size_t q : hpreds) {
    if (in_body.contains(blocks[q].id)) {
      const auto* j = std::get_if<term::Jmp>(&blocks[q].term);
      // There must be a single way back to the header, and it must be a plain jump, so that each
      // copy has one place to link to the next.
      if (!j || j->target != H.id || latch) return false;
      latch = q;
    } else {
      pre = q;
    }
  }
  if (!latch || !pre) return false;
  auto ec = match_exit_compare(blocks, h, c);
  if (!ec) return false;
  auto step = iv_step_from_latch(blocks, h, *latch, ec->phi);
  if (!step) return false;
  auto start = iv_start_constant(blocks, h, *latch, ec->phi);
  if (!start) return false;
  auto trips = constant_trip_count(ec->type, *start, step->second, ec->predicate, ec->bound);
  // Two to eight iterations are unrolled, but a body of nine blocks or more allows at most four.
  if (!trips || *trips < 2 || *trips > 8) return false;
  if (body.size() >= 9 && *trips > 4) return false;
  for (std::size_t k = 0; k < body.size(); ++k) {
    const std::size_t bp = body_pos[k];
    const IrBlock& B = blocks[bp];
    const auto succs = ir::unique_successors(B.term);
    if (bp == *latch) {
      if (succs.size() != 1 || succs[0] != H.id) return false;
    } else {
      for (BlockId s : succs)
        if (!in_body.contains(s)) return false;
      if (!std::holds_alternative<term::Br>(B.term) && !std::holds_alternative<term::Jmp>(B.term))
        return false;
    }
    // The entry may be reached from the header only and the other blocks from within the body
    // only; a side entry would lead into the old blocks after they are cut off.
    const auto preds = block_predecessors(blocks, bp, index);
    if (B.id == entry) {
      if (preds.size() != 1 || preds[0] != h) return false;
      // A phi of the entry would name the header, which the copies do not
      // come from.
      for (const auto& i : B.insts)
        if (inst_kind(i) == IrInstKind::Phi) return false;
    } else {
      std::size_t cursor = 0;
      if (next_block_not_in_set(preds, cursor, in_body, blocks)) return false;
    }
    const bool calls = B.id != entry && bp != *latch && *trips <= 4;
    if (!insts_all_of_kinds(B.insts, calls)) return false;
  }
  const std::size_t size = count_block_insts(body, blocks);
  std::uint64_t total = 0;
  // At most 256 copied instructions: 40 instructions over 6 iterations make 240 and pass, over 7
  // they make 280 and do not.
  if (__builtin_mul_overflow(static_cast<std::uint64_t>(size), static_cast<std::uint64_t>(*trips), &total) ||
      total >= 257)
    return false;
  {
    // Each iteration defines its own copy of a body value, so no single replacement could be given
    // to a reader outside. The header counts as inside because its phis receive such values.
    HashSet<BlockId> inside = in_body;
    inside.insert(H.id);
    if (detail::read_outside(blocks, detail::values_defined_at(blocks, body_pos), inside)) return false;
  }
  if (detail::condition_read_elsewhere(blocks, h, c)) return false;
  std::vector<detail::HeaderPhiInfo> phis;
  for (const auto& i : H.insts)
    if (const auto* p = inst_as<inst::Phi>(i)) {
      auto from_l = detail::incoming_from(*p, blocks[*latch].id);
      auto from_p = detail::incoming_from(*p, blocks[*pre].id);
      if (!from_l || !from_p) return false;
      phis.push_back({*from_p, p->dst, p->ty, *from_l});
    }

  // Copying.
  const BlockId first = detail::next_block_id(blocks);
  const std::size_t nb = body.size();
  const std::size_t t = static_cast<std::size_t>(*trips);
  // Ids are fixed before any copy is made, so a latch can name the next iteration's entry ahead of
  // time. With first 20 and four blocks, iteration 1, block 2 gets 20 + 4 + 2, which is 26.
  auto copy_id = [&](std::size_t k, std::size_t j) { return first + static_cast<BlockId>(k * nb + j); };
  HashMap<BlockId, std::size_t> index_in_body;
  for (std::size_t j = 0; j < nb; ++j) index_in_body[body[j]] = j;
  const std::size_t entry_j = index_in_body.at(entry);
  const std::size_t latch_j = index_in_body.at(blocks[*latch].id);
  detail::ValueCounter values(f);
  // Maps each header phi to its value at the start of the current iteration. For a counter from 0
  // in steps of 1 over 3 iterations it holds 0, 1 and 2, and finally 3, the value seen after the
  // loop.
  ValueMap carried;
  for (const auto& p : phis) carried[p.phi] = p.entry;
  detail::GepOffsetMap geps;
  std::vector<IrBlock> made;
  for (std::size_t k = 0; k < t; ++k) {
    ValueMap m = carried;
    auto mapped_block = [&](BlockId b) { return copy_id(k, index_in_body.at(b)); };
    detail::copy_iteration(f, body_pos, values, m, geps, [&](std::size_t j, std::vector<IrInst> insts) {
      const IrBlock& B = blocks[body_pos[j]];
      for (auto& ci : insts)
        if (auto* p = inst_as<inst::Phi>(ci))
          for (auto& a : p->args)
            if (in_body.contains(a.block)) a.block = mapped_block(a.block);
      IrBlock copy;
      auto lined = ir::insts_with_zero_lines(std::move(insts));
      copy.insts = std::move(lined.insts);
      copy.lines = std::move(lined.lines);
      copy.id = copy_id(k, j);
      if (const auto* b = std::get_if<term::Br>(&B.term)) {
        const IrOperand cond = detail::mapped(b->cond, m);
        // A settled condition turns into a jump to the arm taken. The other arm is still copied,
        // so its id exists, and the clean-up removes it if nothing else leads there.
        if (cond.is_const())
          copy.term = term::Jmp{mapped_block(cond.constant() != 0 ? b->then_bb : b->else_bb)};
        else
          copy.term = term::Br{cond, mapped_block(b->then_bb), mapped_block(b->else_bb)};
      } else {
        const BlockId target = std::get<term::Jmp>(B.term).target;
        if (target == H.id)
          copy.term = term::Jmp{k + 1 < t ? copy_id(k + 1, entry_j) : exit};
        else
          copy.term = term::Jmp{mapped_block(target)};
      }
      made.push_back(std::move(copy));
    });
    detail::carry_phis(phis, m, carried);
  }
  values.install(f);
  const BlockId hid = H.id, last_latch = copy_id(t - 1, latch_j);
  // The first copy is entered without a test, because the iteration count is known to be at least
  // two.
  cfg_edit::retarget_terminator(blocks[*pre].term, hid, copy_id(0, entry_j));
  for (auto& b : blocks) {
    if (b.id == hid || in_body.contains(b.id)) continue;
    if (b.id == exit)
      for (auto& i : b.insts)
        if (auto* p = inst_as<inst::Phi>(i))
          for (auto& a : p->args)
            if (a.block == hid) {
              // The edge from the header to the exit is gone, so the exit's phis now name the last
              // copy's latch and take the final values.
              a.block = last_latch;
              if (a.value.is_value())
                if (auto it = carried.find(a.value.id()); it != carried.end()) a.value = it->second;
            }
    // Header phis read after the loop have no definition left once the header goes, so their
    // readers get the final values.
    for (auto& i : b.insts) remap_inst_operands(i, carried);
    ir::for_each_terminator_operand(b.term, [&](IrOperand& op) {
      if (op.is_value())
        if (auto it = carried.find(op.id()); it != carried.end()) op = it->second;
    });
  }
  // Ending the old blocks here takes away their edges while keeping every position valid; removing
  // them is left to the clean-up.
  blocks[h].term = term::Unreachable{};
  for (std::size_t bp : body_pos) blocks[bp].term = term::Unreachable{};
  for (auto& b : made) blocks.push_back(std::move(b));
  cleanup(f);
  return true;
}

}  // namespace cc_core::unroll
