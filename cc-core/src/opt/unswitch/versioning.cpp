// Loop versioning: the loop is copied block by block with fresh values and
// fresh block ids, the exit blocks' phis learn the copy's edges, and the
// preheader, which jumped to the header, now branches on the condition:
// true enters the existing loop, false the copy. What each version then
// knows about the condition (a branch that became a jump, a value that
// became an operand) is written in before the clean-up drops the blocks
// that no longer run.
#include <algorithm>

#include "cc-core/fold.hpp"
#include "cc-core/lib/pipeline.hpp"
#include "opt/dce/dce.hpp"
#include "opt/simplify_cfg/simplify_cfg.hpp"
#include "opt/unswitch/unswitch.hpp"

namespace cc_core::unswitch {
namespace {

// A missing key maps to itself, which is how values defined outside the loop and branch targets
// outside it keep their numbers in the copy.
template <class Map, class K>
K mapped(const Map& m, K k) {
  auto it = m.find(k);
  return it == m.end() ? k : it->second;
}

void map_operand(IrOperand& op, const HashMap<ValId, ValId>& values) {
  if (op.is_value()) op = IrOperand::v(mapped(values, op.id()));
}

void replace_operand(IrOperand& op, ValId value, IrOperand by) {
  if (op.is_value_of(value)) op = by;
}

// duplicate fills this in and install consumes it. Until install runs, the ids in `ids`,
// `into_copy` and `into_loop` name blocks that f does not hold yet, although exit phis may already
// refer to them.
struct Versions {
  std::size_t preheader = 0;
  std::vector<std::size_t> blocks;  // loop positions, in the order copied
  HashMap<ValId, ValId> values;
  HashMap<BlockId, BlockId> ids;
  std::vector<IrBlock> copies;  // parallel to `blocks`
  BlockId into_copy = 0;        // g
  BlockId into_loop = 0;        // t
};

// Steps shared by both transformations up to the rewrite: maps, copies,
// exit phis. `rewrite_copy` sees each copied operand.
template <class OperandFn>
Versions duplicate(IrFunction& f, std::size_t header, const LoopBlockSet& loop, std::size_t pre,
                   OperandFn rewrite_copy) {
  Versions v;
  v.preheader = pre;
  v.blocks.assign(loop.begin(), loop.end());
  // Sorted so that numbering is repeatable; copies[n] is the copy of the block at blocks[n], which
  // clone_loop_for_condition relies on to find its branch.
  std::sort(v.blocks.begin(), v.blocks.end());
  HashSet<BlockId> loop_ids;
  loop_block_ids(f, loop, loop_ids);
  std::vector<BlockId> exits;
  HashSet<BlockId> exit_seen;
  for (std::size_t b : v.blocks)
    for (BlockId s : ir::unique_successors(f.blocks[b].term))
      if (!loop_ids.contains(s) && exit_seen.insert(s).second) exits.push_back(s);

  // Every definition gets its new number before any instruction is copied, because a header phi
  // reads values defined later in the loop, over the back edge.
  for (std::size_t b : v.blocks) {
    for (const auto& i : f.blocks[b].insts) {
      ir::for_each_def(i, [&](ValId d) {
        IrType ty = IrType::I32;
        if (auto it = f.value_types.find(d); it != f.value_types.end()) ty = it->second;
        v.values[d] = ir::fresh_value(f, ty);
      });
    }
  }
  // New ids start above the largest in use. With ids 0 to 9 and a loop of 3, 4 and 5, the copies
  // get 10, 11 and 12, into_copy is 13 and into_loop is 14.
  BlockId next = 1;
  for (const auto& b : f.blocks) next = std::max<BlockId>(next, b.id + 1);
  for (std::size_t b : v.blocks) v.ids[f.blocks[b].id] = next++;
  v.into_copy = next;
  v.into_loop = next + 1;

  const BlockId pre_id = f.blocks[pre].id;
  for (std::size_t b : v.blocks) {
    const IrBlock& src = f.blocks[b];
    IrBlock copy;
    copy.id = v.ids.at(src.id);
    for (const auto& i : src.insts) {
      IrInst c = clone_inst_remapped(i, v.values, v.ids);
      // Runs after the renaming. A value defined before the loop is not in the map, so it still
      // has its own number here and rewrite_copy can recognise it.
      ir::for_each_operand(c, rewrite_copy);
      // The preheader is not a loop block, so renaming left its entry alone; the copied header is
      // entered from into_copy instead. Entries from back edges already name copied blocks.
      if (b == header)
        if (auto* p = inst_as<inst::Phi>(c))
          for (auto& a : p->args)
            if (a.block == pre_id) a.block = v.into_copy;
      ir::block_push_inst(copy, std::move(c));
    }
    copy.term = clone_terminator_remapped(src.term, v.values, v.ids);
    ir::for_each_terminator_operand(copy.term, rewrite_copy);
    v.copies.push_back(std::move(copy));
  }
  const ir::BlockPositions pos(f);
  for (BlockId x : exits) {
    auto xp = pos(x);
    if (!xp) continue;
    // Phis lead a block, with only nops (removed instructions) among them.
    for (auto& i : f.blocks[*xp].insts) {
      auto* p = inst_as<inst::Phi>(i);
      if (!p) {
        if (inst_as<inst::Nop>(i)) continue;
        break;
      }
      // The count is taken before appending, so added entries are not visited in turn. The entry
      // is copied out first because push_back can move the array. If 4 maps to 11 and v7 to v20,
      // the entry v7 from 4 gains the partner v20 from 11; a value from outside the loop is
      // repeated unchanged.
      const std::size_t n = p->args.size();
      for (std::size_t a = 0; a < n; ++a) {
        if (!loop_ids.contains(p->args[a].block)) continue;
        PhiIncoming e = p->args[a];
        map_operand(e.value, v.values);
        e.block = v.ids.at(e.block);
        p->args.push_back(e);
      }
    }
  }
  return v;
}

// Steps after the rewrite: the copies and the two entry blocks go in, the
// preheader branches, and the clean-up runs.
void install(IrFunction& f, std::size_t header, Versions& v, ValId cond) {
  // Blocks are only appended before the clean-up, so the positions `header` and `v.preheader` stay
  // valid up to there. Afterwards the caller's predecessor lists no longer describe f.
  const BlockId pre_id = f.blocks[v.preheader].id;
  const BlockId header_id = f.blocks[header].id;
  for (auto& c : v.copies) f.blocks.push_back(std::move(c));
  // The entry must name the new edge's source, or prune_phi_incomings would drop it together with
  // the loop's initial value.
  for (auto& i : f.blocks[header].insts)
    if (auto* p = inst_as<inst::Phi>(i))
      for (auto& a : p->args)
        if (a.block == pre_id) a.block = v.into_loop;
  IrBlock t;
  t.id = v.into_loop;
  t.term = term::Jmp{header_id};
  IrBlock g;
  g.id = v.into_copy;
  g.term = term::Jmp{v.ids.at(header_id)};
  f.blocks.push_back(std::move(t));
  f.blocks.push_back(std::move(g));
  // This replaces the whole terminator, which is why loop_preheader accepts only a block ending in
  // a plain jump to the header. The condition has to be available at the end of that block.
  f.blocks[v.preheader].term = term::Br{IrOperand::v(cond), v.into_loop, v.into_copy};

  // Pruning comes first because the rewritten branches took edges away: where a branch went
  // straight to a join block, the join's phi may still list it. Phis left with a single entry can
  // then be folded.
  prune_phi_incomings(f.blocks);
  pipeline::remove_unreachable_blocks(f);
  fold::remove_trivial_phis(f);
  dce::run_dce(f);
  simplify_cfg::coalesce_dead_init(f, false);
  fold::remove_trivial_phis(f);
  dce::run_dce(f);
}

}  // namespace

std::optional<std::size_t> loop_preheader(const IrFunction& f, std::size_t header,
                                          const LoopBlockSet& loop,
                                          const std::vector<std::vector<std::size_t>>& preds) {
  if (header >= preds.size()) return std::nullopt;
  std::optional<std::size_t> pre;
  for (std::size_t p : preds[header]) {
    // The same predecessor listed twice is still one preheader; a second, different one outside
    // the loop means there is no single place to choose a version.
    if (loop.contains(p) || p == pre) continue;
    if (pre) return std::nullopt;
    pre = p;
  }
  if (!pre) return std::nullopt;
  const auto* j = std::get_if<term::Jmp>(&f.blocks[*pre].term);
  if (!j || j->target != f.blocks[header].id) return std::nullopt;
  return pre;
}

IrInst clone_inst_remapped(const IrInst& i, const HashMap<ValId, ValId>& values,
                           const HashMap<BlockId, BlockId>& blocks) {
  IrInst c = i;
  ir::for_each_operand(c, [&](IrOperand& op) { map_operand(op, values); });
  std::visit(
      [&](auto& x) {
        using T = std::decay_t<decltype(x)>;
        // Calls and asm statements keep their results behind `data`, and a call may have none;
        // other kinds are renamed through `dst` if they have that member.
        if constexpr (std::is_same_v<T, inst::Call>) {
          if (x.data->dst) x.data->dst = mapped(values, *x.data->dst);
        } else if constexpr (std::is_same_v<T, inst::Asm>) {
          for (auto& o : x.data->outputs) o.value = mapped(values, o.value);
        } else if constexpr (requires { x.dst; }) {
          x.dst = mapped(values, x.dst);
        }
        if constexpr (std::is_same_v<T, inst::Phi>)
          for (auto& a : x.args) a.block = mapped(blocks, a.block);
      },
      c);
  return c;
}

IrTerminator clone_terminator_remapped(const IrTerminator& t, const HashMap<ValId, ValId>& values,
                                       const HashMap<BlockId, BlockId>& blocks) {
  IrTerminator c = t;
  ir::for_each_terminator_operand(c, [&](IrOperand& op) { map_operand(op, values); });
  // Targets outside the loop are not in the map, so the copy leaves to the same exit blocks as the
  // existing loop. Other terminators have only their operands renamed.
  if (auto* br = std::get_if<term::Br>(&c)) {
    br->then_bb = mapped(blocks, br->then_bb);
    br->else_bb = mapped(blocks, br->else_bb);
  } else if (auto* j = std::get_if<term::Jmp>(&c)) {
    j->target = mapped(blocks, j->target);
  } else if (auto* s = std::get_if<term::Switch>(&c)) {
    s->default_bb = mapped(blocks, s->default_bb);
    for (auto& a : s->arms) a.target = mapped(blocks, a.target);
  }
  return c;
}

void prune_phi_incomings(std::vector<IrBlock>& blocks) {
  HashMap<BlockId, HashSet<BlockId>> preds;
  for (const auto& b : blocks)
    for (BlockId s : ir::unique_successors(b.term)) preds[s].insert(b.id);
  // A block without predecessors is compared with this empty set and so loses all its phi entries.
  // Edges count even when their source block is itself unreachable.
  static const HashSet<BlockId> none;
  for (auto& b : blocks) {
    auto it = preds.find(b.id);
    const HashSet<BlockId>& from = it == preds.end() ? none : it->second;
    for (auto& i : b.insts)
      if (auto* p = inst_as<inst::Phi>(i))
        std::erase_if(p->args, [&](const PhiIncoming& a) { return !from.contains(a.block); });
  }
}

bool clone_loop_for_condition(IrFunction& f, std::size_t header, const LoopBlockSet& loop,
                              const std::vector<std::vector<std::size_t>>& preds,
                              const UnswitchCandidate& c) {
  // The only refusal, taken before f is touched; from duplicate onwards the change is carried
  // through.
  const auto pre = loop_preheader(f, header, loop, preds);
  if (!pre) return false;
  Versions v = duplicate(f, header, loop, *pre, [](IrOperand&) {});
  f.blocks[c.block].term = term::Jmp{c.then_bb};
  // c.block must be one of the loop's blocks, or the index would run past the copies. With blocks
  // 3, 4, 5 and the branch in 4, `at` is 1.
  const auto at = std::find(v.blocks.begin(), v.blocks.end(), c.block) - v.blocks.begin();
  v.copies[at].term = term::Jmp{mapped(v.ids, c.else_bb)};
  install(f, header, v, c.cond);
  return true;
}

bool clone_loop_for_value(IrFunction& f, std::size_t header, const LoopBlockSet& loop,
                          const std::vector<std::vector<std::size_t>>& preds,
                          const ValueSpecialization& s) {
  const auto pre = loop_preheader(f, header, loop, preds);
  if (!pre) return false;
  Versions v = duplicate(f, header, loop, *pre,
                         [&](IrOperand& op) { replace_operand(op, s.value, s.if_false); });
  // The existing loop is rewritten only after duplicate has copied it; earlier, the copy would
  // inherit if_true and find no s.value left to replace by if_false. Readers outside the loop keep
  // the value itself.
  for (std::size_t b : v.blocks) {
    IrBlock& blk = f.blocks[b];
    auto fix = [&](IrOperand& op) { replace_operand(op, s.value, s.if_true); };
    for (auto& i : blk.insts) ir::for_each_operand(i, fix);
    ir::for_each_terminator_operand(blk.term, fix);
  }
  install(f, header, v, s.cond);
  return true;
}

}  // namespace cc_core::unswitch
