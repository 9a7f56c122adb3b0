// Sinking. A cheap instruction whose readers all lie in blocks it
// dominates moves to their nearest common dominator, never into a deeper
// loop; an address constant also read in its own block is copied instead,
// each reading block computing its own. Loads move only when the memory
// check finds no store, call or stack change on any path to the target.
// The same file holds the small in-block moves (the value a branch tests,
// global addresses past floating-point work) and the phi-edge sinking,
// which works on a copy of the function and commits only when every edge
// split it planned succeeds.
#include "opt/sink/sink.hpp"

#include <algorithm>
#include <limits>
#include <vector>

#include "cc-core/dom.hpp"
#include "cc-core/ir/query.hpp"
#include "cc-core/memory_objects.hpp"
#include "opt/licm/loops.hpp"

namespace cc_core::sink {
namespace {

// One read of a value, located by block position. A phi read is recorded under the block holding
// the phi, not under the predecessor the value arrives from, so users of these records must treat
// phi reads separately. The address mark is set only when the lists are built with addresses asked
// for.
struct UseRecord {
  std::size_t block;
  bool phi;
  bool address = false;
};

using UseLists = HashMap<ValId, std::vector<UseRecord>>;

// The pass uses a block's position in f.blocks and its id interchangeably, for instance when
// looking up loop depths or dominators. The callers that test this give up on a function whose ids
// do not match.
bool ids_are_positions(const IrFunction& f) {
  for (std::size_t b = 0; b < f.blocks.size(); ++b)
    if (f.blocks[b].id != b) return false;
  return true;
}

std::uint32_t depth_of(const licm::LoopDepths& d, std::size_t b) {
  // A block missing from the map counts as depth 0, that is, outside any loop.
  auto it = d.find(static_cast<BlockId>(b));
  return it == d.end() ? 0 : it->second;
}

// One record per value operand read, blocks in order, terminators last.
// With `addresses`, the pointer of a load or store is marked as such.
UseLists use_lists(const IrFunction& f, bool addresses) {
  UseLists uses;
  for (std::size_t b = 0; b < f.blocks.size(); ++b) {
    const IrBlock& blk = f.blocks[b];
    for (const auto& i : blk.insts) {
      if (addresses) {
        if (const auto* ld = inst_as<inst::Load>(i)) {
          if (ld->ptr.is_value()) uses[ld->ptr.id()].push_back({b, false, true});
          continue;
        }
        if (const auto* st = inst_as<inst::Store>(i)) {
          // Pointer and stored value get separate records. A store that writes a pointer through
          // itself therefore leaves one address record and one plain record, and the plain one is
          // enough to show that the pointer is not used purely as an address.
          if (st->ptr.is_value()) uses[st->ptr.id()].push_back({b, false, true});
          if (st->val.is_value()) uses[st->val.id()].push_back({b, false, false});
          continue;
        }
      }
      const bool phi = std::holds_alternative<inst::Phi>(i);
      ir::for_each_used_value(i, [&](ValId v) { uses[v].push_back({b, phi, false}); });
    }
    for (ValId v : ir::terminator_used_values(blk.term)) uses[v].push_back({b, false, false});
  }
  return uses;
}

// The recorded indices hold only while no instruction is inserted or removed. For that reason the
// sinking rounds replace a taken instruction by a Nop and leave all insertions to the end.
DefSiteMap definition_map(const IrFunction& f) {
  DefSiteMap defs;
  for (std::size_t b = 0; b < f.blocks.size(); ++b)
    for (std::size_t k = 0; k < f.blocks[b].insts.size(); ++k)
      if (auto v = inst_result_value(f.blocks[b].insts[k])) defs[*v] = {b, k};
  return defs;
}

// One past the last phi of a block (0 without phis).
std::size_t after_phis(const IrBlock& b) {
  // The scan runs backwards so that phis separated by other instructions are all passed: for Phi,
  // Nop, Phi, Add the result is 3, not 1.
  for (std::size_t k = b.insts.size(); k > 0; --k)
    if (std::holds_alternative<inst::Phi>(b.insts[k - 1])) return k;
  return 0;
}

// Only instructions that hold their result directly in a dst member are changed; any other kind is
// left as it is. That suffices for the copies made here, which are Gep and GlobalAddr
// instructions.
void set_result(IrInst& i, ValId to) {
  std::visit(
      [&](auto& x) {
        if constexpr (requires { x.dst; }) x.dst = to;
      },
      i);
}

void replace_in_terminator(IrTerminator& t, ValId from, ValId to) {
  ir::for_each_terminator_operand(t, [&](IrOperand& op) {
    if (op.is_value_of(from)) op = IrOperand::v(to);
  });
}

// An address constant to be duplicated. The original stays in its block for the readers there and
// for phis, and each target gets its own clone under a new value.
struct PendingCopy {
  IrInst inst;
  ValId value;
  std::vector<std::size_t> targets;
};

// An instruction already taken out of its block, with a Nop left behind. It keeps its value id, so
// its readers need no change, but it must be inserted again or those readers lose their
// definition.
struct PendingMove {
  IrInst inst;
  std::size_t target;
};

// Inserts the moves, then a fresh-valued clone of every copy into each of
// its targets, each after the target's phis and what this round inserted
// there before; the readers after a copy read the copy.
void apply(IrFunction& f, std::vector<PendingMove>& moves, std::vector<PendingCopy>& copies) {
  // Counts what this call has put into each block, so that insertions keep the order in which they
  // were planned. With two phis in the target, the first insertion lands at index 2 and the next
  // at 3.
  HashMap<std::size_t, std::size_t> inserted;
  auto insert_at = [&](std::size_t t) { return after_phis(f.blocks[t]) + inserted[t]++; };
  for (auto& m : moves) {
    const std::size_t at = insert_at(m.target);
    ir::block_insert_inst(f.blocks[m.target], at, std::move(m.inst));
  }
  for (auto& c : copies) {
    IrType ty = IrType::Ptr;
    if (auto it = f.value_types.find(c.value); it != f.value_types.end()) ty = it->second;
    for (std::size_t t : c.targets) {
      const ValId w = ir::fresh_value(f, ty);
      IrInst clone = ir::clone_inst(c.inst);
      set_result(clone, w);
      const std::size_t at = insert_at(t);
      IrBlock& blk = f.blocks[t];
      ir::block_insert_inst(blk, at, std::move(clone));
      // Only instructions behind the clone are redirected. Phis in front read their operands on
      // the incoming edges, and moves inserted earlier in this round come before the clone; both
      // go on reading the original, which still dominates them.
      for (std::size_t k = at + 1; k < blk.insts.size(); ++k)
        replace_operand_value(blk.insts[k], c.value, w);
      replace_in_terminator(blk.term, c.value, w);
    }
  }
}

// A Gep with a constant offset still reads its base pointer. Copying it downwards works because
// the base is defined where it dominates the original, and the original's block dominates every
// copy target.
bool is_address_constant(const IrInst& i) {
  if (const auto* g = inst_as<inst::Gep>(i)) return g->offset.is_const();
  return std::holds_alternative<inst::GlobalAddr>(i);
}

bool sinkable_op(IrBinOp op) {
  return op != IrBinOp::Div && op != IrBinOp::Rem && op != IrBinOp::MulHiU;
}

// Each kind accepted here has a result value, which lets the caller dereference inst_result_value
// without a test. Extending the list with an instruction that may lack a result would break that.
bool is_candidate(const IrInst& i) {
  if (const auto* b = inst_as<inst::BinOp>(i)) return sinkable_op(b->op);
  if (const auto* l = inst_as<inst::Load>(i)) return !l->is_volatile;
  return std::holds_alternative<inst::Cast>(i) || std::holds_alternative<inst::Neg>(i) ||
         std::holds_alternative<inst::Not>(i) || std::holds_alternative<inst::Gep>(i) ||
         std::holds_alternative<inst::GlobalAddr>(i);
}

// The distinct blocks below `b` (dominated, no deeper loop) whose non-phi
// records read a value, in first-seen order.
std::vector<std::size_t> copy_targets(const std::vector<UseRecord>& recs, std::size_t b,
                                      const DomTree& t, const licm::LoopDepths& depths) {
  std::vector<std::size_t> out;
  for (const auto& r : recs) {
    // Phi reads are left out because a copy goes behind the target's phis and would come too late
    // for them. A block in a deeper loop is left out because the copy would be computed again on
    // each iteration.
    if (r.phi || r.block == b || !t.reachable(r.block) || !t.dominates_pos(b, r.block) ||
        depth_of(depths, r.block) > depth_of(depths, b))
      continue;
    if (std::find(out.begin(), out.end(), r.block) == out.end()) out.push_back(r.block);
  }
  return out;
}

// The nearest common dominator of the records' blocks, or nothing.
std::optional<std::size_t> common_dominator(const std::vector<UseRecord>& recs, const DomTree& t,
                                            std::size_t n) {
  // Climbs from the first reader's block until the current block dominates each later reader. If
  // blocks 3 and 4 both have 1 as immediate dominator, it starts at 3, finds that 3 does not
  // dominate 4, and moves up to 1. The list must not be empty; reaching a root that is its own
  // dominator gives nothing, and the step count bounds the climb.
  std::size_t cur = recs.front().block;
  for (std::size_t k = 1; k < recs.size(); ++k) {
    const std::size_t u = recs[k].block;
    std::size_t steps = 0;
    while (!t.dominates_pos(cur, u)) {
      if (++steps > n || !t.reachable(cur) || !t.idom[cur]) return std::nullopt;
      const std::size_t up = *t.idom[cur];
      if (up == cur) return std::nullopt;
      cur = up;
    }
  }
  return cur;
}

// One round of cross-block sinking; false when it recorded nothing.
bool cross_block_round(IrFunction& f, const GlobalNameSets& names) {
  // Dominators, depths, uses and definitions are computed once and describe the function as it was
  // when the round began. They stay usable throughout the scan because block lengths and edges do
  // not change before apply runs.
  const DomTree t = dom::compute_dominators(f);
  const licm::LoopDepths depths = licm::loop_depths(f);
  const UseLists uses = use_lists(f, false);
  const DefSiteMap defs = definition_map(f);
  std::vector<PendingMove> moves;
  std::vector<PendingCopy> copies;
  for (std::size_t b = 0; b < f.blocks.size(); ++b) {
    for (std::size_t j = 0; j < f.blocks[b].insts.size(); ++j) {
      IrInst& i = f.blocks[b].insts[j];
      if (!is_candidate(i)) continue;
      const ValId v = *inst_result_value(i);
      auto u = uses.find(v);
      if (u == uses.end() || u->second.empty()) continue;
      const auto& recs = u->second;
      // A phi reader counts as local whatever block it is in, so a value read by a phi is never
      // moved by this round. At most it is copied for its other readers.
      const bool local = std::any_of(recs.begin(), recs.end(),
                                     [&](const UseRecord& r) { return r.block == b || r.phi; });
      if (local) {
        if (!is_address_constant(i)) continue;
        auto targets = copy_targets(recs, b, t, depths);
        if (!targets.empty()) copies.push_back({ir::clone_inst(i), v, std::move(targets)});
        continue;
      }
      if (!t.reachable(b)) continue;
      if (!std::all_of(recs.begin(), recs.end(),
                       [&](const UseRecord& r) { return t.dominates_pos(b, r.block); }))
        continue;
      auto target = common_dominator(recs, t, f.blocks.size());
      // The target must be a different block and lie no deeper in loops than the source. Otherwise
      // an instruction that ran once could run on every iteration.
      if (!target || *target == b || !t.dominates_pos(b, *target) ||
          depth_of(depths, *target) > depth_of(depths, b))
        continue;
      if (std::holds_alternative<inst::Load>(i)) {
        // Each load starts with the largest possible budget, so one long memory scan does not use
        // up the allowance of the next load. Any answer other than 1 keeps the load where it is.
        std::size_t budget = std::numeric_limits<std::size_t>::max();
        if (memory_objects::analyze_function_memory(b, j, false, *target, i, f, t.preds, defs,
                                                    budget, names.named_globals) != 1)
          continue;
      }
      // The Nop keeps the indices of the following instructions equal to those in the definition
      // map and to the loop counter j. Removing the instruction here would shift both.
      moves.push_back({std::move(i), *target});
      i = inst::Nop{};
    }
  }
  if (moves.empty() && copies.empty()) return false;
  apply(f, moves, copies);
  return true;
}

// A Bitcast does not count even with a float type on one side, since it only reinterprets bits.
bool is_float_work(const IrInst& i) {
  if (const auto* b = inst_as<inst::BinOp>(i)) return ir::is_float_type(b->ty);
  if (const auto* c = inst_as<inst::Cast>(i))
    return c->kind != IrCastKind::Bitcast &&
           (ir::is_float_type(c->from) || ir::is_float_type(c->to));
  return false;
}

// A global address read once, after floating-point work of its block,
// moves to just before its reader, at most 8 times a block.
bool sink_global_addresses(IrFunction& f) {
  // Read counts cover the whole function and are taken once; moving an instruction within its
  // block does not alter them. The reader positions below do change and are therefore rebuilt
  // after each move.
  HashMap<ValId, std::uint32_t> counts;
  for (const auto& b : f.blocks) {
    for (const auto& i : b.insts) ir::count_inst_uses(i, counts);
    for (ValId v : ir::terminator_used_values(b.term)) ++counts[v];
  }
  bool any = false;
  for (auto& b : f.blocks) {
    for (int moves = 0; moves < 8;) {
      // The first reader in this block of every value read here.
      HashMap<ValId, std::size_t> reader;
      for (std::size_t k = 0; k < b.insts.size(); ++k)
        ir::for_each_used_value(b.insts[k], [&](ValId v) { reader.try_emplace(v, k); });
      bool moved = false;
      for (std::size_t i = 0; i < b.insts.size() && !moved; ++i) {
        const auto* g = inst_as<inst::GlobalAddr>(b.insts[i]);
        if (!g) continue;
        auto c = counts.find(g->dst);
        auto r = reader.find(g->dst);
        // The count of 1 together with a reader found in this block proves that no other block
        // reads the address. If the single reader is the terminator there is no entry in the map
        // and the address stays. An address directly before its reader is skipped too, so a
        // finished move is not repeated.
        if (c == counts.end() || c->second != 1 || r == reader.end() || r->second <= i + 1)
          continue;
        const std::size_t j = r->second;
        bool fp = false, blocked = false;
        // At least one floating-point operation must lie in between, and a single call or asm
        // there rules the move out even if there is one.
        for (std::size_t k = i + 1; k < j; ++k) {
          fp |= is_float_work(b.insts[k]);
          blocked |= std::holds_alternative<inst::Call>(b.insts[k]) ||
                     std::holds_alternative<inst::Asm>(b.insts[k]);
        }
        if (!fp || blocked) continue;
        // Removal shifts the reader from j to j - 1, so inserting at j - 1 puts the address right
        // before it. With the address at 2 and the reader at 6, the reader drops to 5, the address
        // goes in at 5 and the reader is back at 6.
        IrInst taken = ir::block_remove_inst(b, i);
        ir::block_insert_inst(b, j - 1, std::move(taken));
        moved = true;
      }
      if (!moved) break;
      any = true;
      ++moves;
    }
  }
  return any;
}

// Clamps to the maximum on overflow. A wrapped sum could come out small and pass the budget test
// it ought to fail.
std::uint64_t sat_add(std::uint64_t a, std::uint64_t b) {
  std::uint64_t r;
  return __builtin_add_overflow(a, b, &r) ? std::numeric_limits<std::uint64_t>::max() : r;
}

// What is known of a value's reads. While only is true the value has exactly one read, a phi
// entry, and the two block ids describe it. A second phi entry, even in the same phi, or any other
// read clears the flag, and nothing sets it again.
struct PhiUse {
  bool only = true;
  BlockId phi_block = 0;
  BlockId incoming = 0;
};

// A planned move: block and index give the instruction's place in the unchanged function, target
// the block to receive it in the copy. A target at or beyond the old block count is a block that
// an edge split will append.
struct EdgeRecord {
  std::size_t block;
  std::size_t index;
  std::size_t target;
  IrInst inst;
};

}  // namespace

std::optional<ValId> inst_result_value(const IrInst& i) {
  // A call yields its optional result, so a call without one gives nothing. For asm only the first
  // output is reported; later outputs are unknown to any map built from this function.
  if (const auto* c = inst_as<inst::Call>(i)) return c->data->dst;
  if (const auto* a = inst_as<inst::Asm>(i)) {
    if (a->data->outputs.empty()) return std::nullopt;
    return a->data->outputs.front().value;
  }
  return std::visit(
      [](const auto& x) -> std::optional<ValId> {
        if constexpr (requires { x.dst; }) return x.dst;
        return std::nullopt;
      },
      i);
}

void replace_operand_value(IrInst& i, ValId from, ValId to) {
  ir::for_each_operand(i, [&](IrOperand& op) {
    if (op.is_value_of(from)) op = IrOperand::v(to);
  });
}

bool sink_into_uses(IrFunction& f, std::size_t limit, const GlobalNameSets& names, SinkMode mode) {
  // The budget limits total work, and running out returns false with f untouched. A block costs
  // one plus its distinct successors, an instruction one plus the values it reads, and each
  // terminator read one. A block with one add of two values and a branch on a value to two
  // different blocks costs 3 + 3 + 1 = 7.
  std::size_t budget = std::min<std::size_t>(limit, 4096);
  const std::size_t n = f.blocks.size();
  DefSiteMap defs;
  HashMap<ValId, PhiUse> phi_use;
  for (std::size_t k = 0; k < n; ++k) {
    const IrBlock& b = f.blocks[k];
    if (b.id != k) return false;
    const std::size_t s = ir::unique_successors(b.term).size();
    // Testing for less or equal before subtracting s + 1 keeps the unsigned budget from wrapping
    // below zero.
    if (budget <= s) return false;
    budget -= s + 1;
    for (std::size_t j = 0; j < b.insts.size(); ++j) {
      const IrInst& i = b.insts[j];
      const std::vector<ValId> used = ir::inst_used_values(i);
      if (budget <= used.size()) return false;
      budget -= used.size() + 1;
      if (auto v = inst_result_value(i)) defs[*v] = {k, j};
      if (const auto* p = inst_as<inst::Phi>(i)) {
        for (const auto& a : p->args) {
          if (!a.value.is_value()) continue;
          auto [it, fresh] = phi_use.try_emplace(a.value.id(), PhiUse{true, b.id, a.block});
          if (!fresh) it->second.only = false;
        }
      } else {
        // Overwrites whatever was noted before, so a value read by an ordinary instruction is
        // ruled out whether that read is met before or after its phi entry.
        for (ValId v : used) phi_use[v] = PhiUse{false, 0, 0};
      }
    }
    for (ValId v : ir::terminator_used_values(b.term)) {
      if (budget < 1) return false;
      budget -= 1;
      phi_use[v] = PhiUse{false, 0, 0};
    }
  }
  const DomTree t = dom::compute_dominators(f);
  const licm::LoopDepths depths = licm::loop_depths(f);
  std::vector<std::pair<std::size_t, std::size_t>> splits;
  // Maps an edge to the position its new block will have. This relies on split_edge appending one
  // block per split, in the order of the splits list.
  HashMap<std::pair<std::size_t, std::size_t>, std::size_t> planned;
  std::vector<EdgeRecord> records;
  const bool loads = mode == SinkMode::Loads;
  for (std::size_t k = 0; k < n; ++k) {
    const IrBlock& b = f.blocks[k];
    // Needed only for addresses: one followed by a call or asm in its own block is not moved.
    // Loads have the memory check instead.
    std::optional<std::size_t> last_call;
    if (!loads)
      for (std::size_t j = 0; j < b.insts.size(); ++j)
        if (std::holds_alternative<inst::Call>(b.insts[j]) ||
            std::holds_alternative<inst::Asm>(b.insts[j]))
          last_call = j;
    for (std::size_t j = 0; j < b.insts.size(); ++j) {
      const IrInst& i = b.insts[j];
      if (loads) {
        const auto* ld = inst_as<inst::Load>(i);
        if (!ld || ld->is_volatile) continue;
      } else if (!std::holds_alternative<inst::Gep>(i) &&
                 !std::holds_alternative<inst::GlobalAddr>(i)) {
        continue;
      }
      const ValId v = *inst_result_value(i);
      auto pu = phi_use.find(v);
      if (pu == phi_use.end() || !pu->second.only) continue;
      const std::size_t pp = pu->second.phi_block, ip = pu->second.incoming;
      if (ip >= n || ip >= t.idom.size() || pp >= n) continue;
      if (ip != k && !t.dominates_pos(k, ip)) continue;
      if (depth_of(depths, ip) > depth_of(depths, k)) continue;
      if (!loads) {
        // Addresses must move to a strictly shallower depth, while loads may also stay at the same
        // one. From depth 2 to 1 both may go; from 1 to 1 only a load may. The next test further
        // requires that the receiving block is entered from the defining block alone.
        if (depth_of(depths, k) <= depth_of(depths, ip)) continue;
        if (t.preds[ip].size() != 1 || t.preds[ip].front() != k) continue;
        if (last_call && *last_call > j) continue;
      }
      const IrTerminator& term = f.blocks[ip].term;
      std::size_t target = ip;
      bool scan_target = false;
      std::optional<std::pair<std::size_t, std::size_t>> edge;
      if (const auto* jmp = std::get_if<term::Jmp>(&term)) {
        // A block that only jumps to the phi's block can take the instruction itself, with no
        // split. If the instruction is already there, nothing would be gained.
        if (jmp->target != pp || ip == k) continue;
      } else if (std::holds_alternative<term::Br>(term) ||
                 std::holds_alternative<term::Switch>(term)) {
        const auto succ = ir::successors(term);
        // When each successor is the phi's block, every way out needs the value, so placing it on
        // an edge would spare no path.
        if (std::find(succ.begin(), succ.end(), pp) == succ.end() ||
            std::all_of(succ.begin(), succ.end(), [&](BlockId s) { return s == pp; }))
          continue;
        if (!loads) continue;
        // The load will sit on the edge, behind everything in the incoming block, so that block's
        // own instructions have to be covered by the memory check as well.
        scan_target = true;
        edge = std::pair{ip, pp};
      } else {
        continue;
      }
      if (loads) {
        const int answer = memory_objects::analyze_function_memory(
            k, j, scan_target, ip, i, f, t.preds, defs, budget, names.named_globals);
        // This answer abandons the whole pass, including moves already recorded. Nothing has been
        // edited yet, so f is unchanged.
        if (answer == 2) return false;
        if (answer == 0) continue;
      }
      if (edge) {
        if (auto p = planned.find(*edge); p != planned.end()) {
          // Several loads bound for the same edge share one new block, and the cost is charged
          // once. With 10 blocks the first edge gets position 10, a second edge 11, and another
          // load for the first edge 10 again.
          target = p->second;
        } else {
          // Charges the split by block count, successors, and the size of the phi's block with its
          // phi entries. For 10 blocks, 2 successors and 5 instructions, one of them a phi with 3
          // entries, that is 10 + 2 + 5 + 3 = 20.
          std::uint64_t cost = n;
          cost = sat_add(cost, ir::successors(term).size());
          cost = sat_add(cost, f.blocks[pp].insts.size());
          for (const auto& pi : f.blocks[pp].insts)
            if (const auto* phi = inst_as<inst::Phi>(pi)) cost = sat_add(cost, phi->args.size());
          if (budget < cost) return false;
          budget -= cost;
          target = n + splits.size();
          planned[*edge] = target;
          splits.push_back(*edge);
        }
      }
      records.push_back({k, j, target, ir::clone_inst(i)});
    }
  }
  if (records.empty()) return false;
  // All edits go to a copy, so a split that fails halfway leaves the caller's function as it was.
  IrFunction copy = ir::clone_function(f);
  for (const auto& [from, to] : splits) {
    if (!cfg_edit::split_edge(copy, from, to).first) return false;
  }
  // All originals are blanked before anything is inserted. A target block may also be a source
  // block, and an insertion there would shift the indices that other records still hold.
  for (const auto& r : records) copy.blocks[r.block].insts[r.index] = inst::Nop{};
  for (auto& r : records) {
    IrBlock& blk = copy.blocks[r.target];
    // Later records land in front of earlier ones in the same block. The order does not matter:
    // each moved value is read by one phi only, so no moved instruction reads another.
    ir::block_insert_inst(blk, after_phis(blk), std::move(r.inst));
  }
  f = std::move(copy);
  return true;
}

bool sink_phi_addresses(IrFunction& f, std::size_t limit) {
  // The empty name sets have no effect, since they are consulted only by the memory check for
  // loads.
  return sink_into_uses(f, limit, GlobalNameSets{}, SinkMode::Addresses);
}

bool sink_branch_value(IrFunction& f) {
  bool any = false;
  for (auto& b : f.blocks) {
    const auto* br = std::get_if<term::Br>(&b.term);
    if (!br || !br->cond.is_value()) continue;
    const ValId c = br->cond.id();
    auto defining = [&](ValId v) -> std::optional<std::size_t> {
      for (std::size_t k = 0; k < b.insts.size(); ++k)
        if (inst_result_value(b.insts[k]) == v) return k;
      return std::nullopt;
    };
    const auto cdef = defining(c);
    // d is the value to move: the branch condition itself, or, if that is a comparison of a value
    // with zero made in this block, the value compared. In the second case the comparison stays
    // where it is.
    ValId d = c;
    if (cdef)
      if (const auto* cmp = inst_as<inst::BinOp>(b.insts[*cdef]);
          cmp && (cmp->op == IrBinOp::CmpEq || cmp->op == IrBinOp::CmpNe) && cmp->lhs.is_value() &&
          cmp->rhs.is_const() && cmp->rhs.constant() == 0)
        d = cmp->lhs.id();
    const auto k = defining(d);
    if (!k) continue;
    const IrInst& ki = b.insts[*k];
    // The kinds accepted below compute from their operands alone. Loads are not among them, so
    // stores passed on the way down cannot change the result.
    bool movable = false;
    if (const auto* op = inst_as<inst::BinOp>(ki)) {
      movable = op->op == IrBinOp::Add || op->op == IrBinOp::Sub || op->op == IrBinOp::And ||
                op->op == IrBinOp::Or || op->op == IrBinOp::Xor || is_comparison(op->op);
    } else if (const auto* g = inst_as<inst::Gep>(ki)) {
      movable = g->offset.is_const();
    } else {
      movable = std::holds_alternative<inst::Cast>(ki) || std::holds_alternative<inst::Neg>(ki) ||
                std::holds_alternative<inst::Not>(ki);
    }
    if (!movable) continue;
    bool other = false;
    // Any other reader in this block blocks the move, because it could end up ahead of the
    // definition. Readers in other blocks do not matter, as the value stays in its block.
    for (std::size_t x = 0; x < b.insts.size(); ++x) {
      if (x == *k || !ir::inst_uses_value(b.insts[x], d)) continue;
      if (d == c || !cdef || x != *cdef) other = true;
    }
    if (other) continue;
    // The place k goes to: after the block's last instruction, or right
    // before the comparison.
    const std::size_t place = d == c ? b.insts.size() : *cdef;
    if (*k + 1 == place) continue;
    // Taking k out shifts the place down by one, hence place - 1. With k at 1 and the comparison
    // at 4, the comparison drops to 3, k is inserted at 3 and the comparison returns to 4.
    IrInst taken = ir::block_remove_inst(b, *k);
    ir::block_insert_inst(b, place - 1, std::move(taken));
    any = true;
  }
  return any;
}

bool sink_instructions(IrFunction& f, const GlobalNameSets& names) {
  bool any = false;
  // Several rounds are needed because sinking a reader can free its operand. If a and b share a
  // block and b reads a, the first round can move only b; then a has no local reader left and may
  // follow in the second. Four rounds are the limit, so a longer chain may sink only in part.
  if (f.blocks.size() >= 2 && ids_are_positions(f))
    for (int round = 0; round < 4 && cross_block_round(f, names); ++round) any = true;
  any |= sink_branch_value(f);
  any |= sink_into_uses(f, 4096, names, SinkMode::Loads);
  any |= sink_global_addresses(f);
  return any;
}

bool run_sink_fresh(IrFunction& f) {
  return sink_instructions(f, GlobalNameSets{});
}

// Copies constant-offset Geps whose reads in their own block are all load or store addresses. The
// restriction applies to that block alone: in the lower blocks any read other than a phi's makes
// the block a target. The original stays for the local accesses.
bool sink_cold_geps(IrFunction& f) {
  if (f.blocks.size() < 2 || !ids_are_positions(f)) return false;
  const DomTree t = dom::compute_dominators(f);
  const licm::LoopDepths depths = licm::loop_depths(f);
  const UseLists uses = use_lists(f, true);
  std::vector<PendingCopy> copies;
  for (std::size_t b = 0; b < f.blocks.size(); ++b)
    for (const auto& i : f.blocks[b].insts) {
      const auto* g = inst_as<inst::Gep>(i);
      if (!g || !g->offset.is_const()) continue;
      auto u = uses.find(g->dst);
      if (u == uses.end()) continue;
      bool local = false, only_addresses = true;
      for (const auto& r : u->second)
        if (r.block == b) {
          local = true;
          // A local phi, a terminator read or a store of the pointer as a value disqualifies the
          // Gep, since none of these is an address use.
          only_addresses = only_addresses && !r.phi && r.address;
        }
      if (!local || !only_addresses) continue;
      auto targets = copy_targets(u->second, b, t, depths);
      if (!targets.empty()) copies.push_back({ir::clone_inst(i), g->dst, std::move(targets)});
    }
  if (copies.empty()) return false;
  std::vector<PendingMove> none;
  apply(f, none, copies);
  return true;
}

}  // namespace cc_core::sink
