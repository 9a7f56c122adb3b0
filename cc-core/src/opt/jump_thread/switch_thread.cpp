// Switch threading through loop phis, the search: a loop block B holds a
// phi P, a short chain of blocks from B ends in a switch on P, and a latch
// X jumps back to B feeding P a value v. When v can be traced back, over
// phi-only blocks, to a constant (or to P itself coming back through one
// arm of the switch), the switch's outcome on that route is known and the
// rewrite copies X and the chain for it. Blocks on a route that compute
// something besides their phis first have that work moved into their
// predecessors, so that the route can bypass them.
#include <algorithm>

#include "cc-core/ir/query.hpp"
#include "opt/jump_thread/switch_thread.hpp"

namespace cc_core::jump_thread {
namespace {

// Counts B as well: with six blocks on the chain the search still looks at the last one, and a
// seventh makes it give up.
constexpr std::size_t kMaxChainBlocks = 6;
// Summed over the whole chain, with phis and nops included.
constexpr std::size_t kMaxChainInsts = 24;
// Applies to one block at a time and leaves out its phis and nops.
constexpr std::size_t kMaxHoisted = 6;
// Traces start at depth 0, so depths 0 to 4 are explored and a trace reaching 5 is dropped.
constexpr std::uint64_t kMaxDepth = 4;

// Also true for a block with no instructions. The terminator isn't looked at, so callers that need
// a plain jump test it with jumps_to.
bool switch_thread_only_phis_and_nops(const IrBlock& b) {
  return std::all_of(b.insts.begin(), b.insts.end(), [](const IrInst& i) {
    return inst_kind(i) == IrInstKind::Phi || inst_kind(i) == IrInstKind::Nop;
  });
}

// The result points into args, so it lasts only as long as that vector is left alone; null means
// pred feeds nothing.
const PhiIncoming* switch_thread_entry_from(const std::vector<PhiIncoming>& args, BlockId pred) {
  for (const auto& a : args)
    if (a.block == pred) return &a;
  return nullptr;
}

bool jumps_to(const IrBlock& b, BlockId target) {
  const auto* j = std::get_if<term::Jmp>(&b.term);
  return j && j->target == target;
}

// One pending step of flatten: value enters a phi of phi_block along the edge from pred, so pred
// is the next block to examine.
struct ChainSeed {
  ValId value;
  BlockId pred;
  BlockId phi_block;
  std::uint64_t depth;
};

// One pending step of known_sources. path lists the blocks to bypass in execution order, and from
// is the block control leaves to enter the first of them; operand is the value as it stands on
// that edge.
struct ValueTrace {
  std::vector<BlockId> path;
  IrOperand operand;
  BlockId from;
  std::uint64_t depth;
};

class Search {
 public:
  explicit Search(IrFunction& f) : f_(f) {
    index_ = build_block_index(f_);
    for (const auto& b : f_.blocks)
      for (BlockId s : ir::successors(b.term)) preds_[s].push_back(b.id);
    // Fresh ids start above the highest in use: blocks 0, 3 and 7 give 8. Ids need not be dense,
    // so the block count would not do.
    BlockId top = 0;
    for (const auto& b : f_.blocks) top = std::max(top, b.id);
    counters_.next_block = f_.blocks.empty() ? 1 : top + 1;
    ValId vtop = 0;
    for (const auto& [v, t] : f_.value_types) vtop = std::max(vtop, v);
    counters_.next_value = std::max<ValId>(f_.next_value, f_.value_types.empty() ? 1 : vtop + 1);
  }

  // Stops at the first successful rewrite, since latches and phis gathered before it no longer
  // describe the function. A false result means nothing was threaded, though flatten may already
  // have moved instructions.
  bool run() {
    const std::size_t entry_blocks = f_.blocks.size();
    // Hoisting can append blocks during the loop; the count taken at entry keeps those from being
    // tried as loop heads.
    for (std::size_t bp = 0; bp < entry_blocks && bp < f_.blocks.size(); ++bp) {
      const BlockId b = f_.blocks[bp].id;
      auto pl = preds_.find(b);
      if (pl == preds_.end()) continue;
      // Collected into a separate list because hoisting under try_phi edits preds_. An edge from x
      // to b is a back edge exactly when b dominates x.
      std::vector<BlockId> latches;
      for (BlockId x : pl->second)
        if (dominates(b, x)) latches.push_back(x);
      if (latches.empty()) continue;
      const std::vector<PhiView> phis = collect_phis(block(b).insts);
      for (const PhiView& p : phis)
        if (try_phi(b, p, latches)) {
          finish();
          cleanup_constant_branches(f_);
          return true;
        }
    }
    finish();
    return false;
  }

 private:
  // Only the value counter is stored back in the function. Block ids are worked out again from the
  // highest id whenever a Search is built.
  void finish() { f_.next_value = std::max(f_.next_value, counters_.next_value); }

  // The reference dies as soon as a block is appended to f_.blocks, which hoist_body does when it
  // splits an edge; fetch it again by id after that.
  IrBlock& block(BlockId id) {
    auto it = index_.find(id);
    if (it == index_.end()) ir::internal_error("switch threading: block present");
    return f_.blocks[it->second];
  }
  const IrBlock* find_block(BlockId id) const {
    auto it = index_.find(id);
    return it == index_.end() ? nullptr : &f_.blocks[it->second];
  }

  // Dominance in the function as it is now: the tree is rebuilt after any
  // change to the edges.
  bool dominates(BlockId a, BlockId b) {
    if (!tree_valid_) {
      tree_ = dominators_by_index(f_, index_);
      tree_valid_ = true;
    }
    return dominates_in(tree_, index_, a, b);
  }
  // Must follow any change to a terminator or to the set of blocks, or dominates answers from the
  // old tree.
  void edges_changed() { tree_valid_ = false; }

  // Scans the whole function. Empty for a value that no instruction defines.
  std::optional<BlockId> defining_block(ValId v) const {
    for (const auto& b : f_.blocks)
      for (const auto& i : b.insts)
        if (defined_value(i) == v) return b.id;
    return std::nullopt;
  }

  // Depth-first search with backtracking, then-side before else-side. On success chain runs from B
  // to the switch block; on failure follow has undone its own additions, so the sibling branch
  // starts from the same state. Only the first chain found is returned, even if chain_qualifies
  // later refuses it.
  bool find_switch_chain(BlockId at, ValId selector, std::vector<BlockId>& chain,
                         HashSet<BlockId>& on_chain) {
    if (chain.size() > kMaxChainBlocks) return false;
    const IrBlock* b = find_block(at);
    if (!b) return false;
    auto follow = [&](BlockId t) {
      // A block already on the chain would close a cycle, and the recursion would go round it.
      if (on_chain.contains(t)) return false;
      chain.push_back(t);
      on_chain.insert(t);
      if (find_switch_chain(t, selector, chain, on_chain)) return true;
      chain.pop_back();
      on_chain.erase(t);
      return false;
    };
    if (const auto* br = std::get_if<term::Br>(&b->term))
      return follow(br->then_bb) || follow(br->else_bb);
    if (const auto* j = std::get_if<term::Jmp>(&b->term)) return follow(j->target);
    if (const auto* sw = std::get_if<term::Switch>(&b->term))
      return sw->val.is_value_of(selector);
    return false;
  }

  // A switch sitting in B itself gives a chain of one block and is refused. Blocks after B need
  // exactly one incoming edge and no phis, so the chain can be entered only through B and its
  // later blocks have no merges to resolve. B is exempt because it holds P and has several
  // predecessors.
  bool chain_qualifies(const std::vector<BlockId>& chain) {
    if (chain.size() < 2) return false;
    std::size_t insts = 0;
    for (std::size_t k = 0; k < chain.size(); ++k) {
      const IrBlock& b = block(chain[k]);
      insts += b.insts.size();
      if (!std::all_of(b.insts.begin(), b.insts.end(), is_duplicable)) return false;
      if (k == 0) continue;
      auto pl = preds_.find(chain[k]);
      if (pl == preds_.end() || pl->second.size() != 1) return false;
      if (std::any_of(b.insts.begin(), b.insts.end(),
                      [](const IrInst& i) { return inst_kind(i) == IrInstKind::Phi; }))
        return false;
    }
    return insts <= kMaxChainInsts;
  }

  bool try_phi(BlockId b, const PhiView& p, const std::vector<BlockId>& latches) {
    SwitchChain chain{{b}};
    HashSet<BlockId> on_chain{b};
    if (!find_switch_chain(b, p.dst, chain.blocks, on_chain) || !chain_qualifies(chain.blocks))
      return false;
    const IrBlock& s = block(chain.blocks.back());
    const auto& sw = std::get<term::Switch>(s.term);
    // Copied, like default_bb, because flatten may append blocks and leave s and sw dangling.
    const std::vector<SwitchArm> arms = sw.arms;
    const BlockId default_bb = sw.default_bb;
    // A switch block holding only nops needs no copy: the copied route can go straight to the
    // exit. With chain B, C, S this gives 2 if S is only nops and 3 otherwise. simulate may lower
    // it further.
    const std::size_t clone_count =
        std::all_of(s.insts.begin(), s.insts.end(),
                    [](const IrInst& i) { return inst_kind(i) == IrInstKind::Nop; })
            ? chain.blocks.size() - 1
            : chain.blocks.size();
    for (BlockId x : latches) {
      const IrBlock* xb = find_block(x);
      if (!xb || !jumps_to(*xb, b)) continue;
      if (!std::all_of(xb->insts.begin(), xb->insts.end(), is_duplicable)) continue;
      // Taken before flatten, which can move the storage xb points into. The contents stay
      // current: flatten never empties X, and X cannot receive hoisted code because its sole
      // successor is B, which flatten skips.
      const std::vector<IrInst> x_insts = xb->insts;
      const PhiIncoming* fed = switch_thread_entry_from(p.args, x);
      if (!fed || !fed->value.is_value()) continue;
      const ValId v = fed->value.id();
      const BlockId s_id = chain.blocks.back();
      // Has to run before known_sources, which only follows routes through blocks made of phis and
      // nops.
      flatten(v, x, b, s_id);
      const std::vector<KnownSource> sources = known_sources(p.dst, v, x, s_id, arms, default_bb);
      if (sources.empty()) continue;
      // Groups in the order their values were first found.
      std::vector<std::pair<std::int64_t, std::vector<KnownSource>>> groups;
      // Routes with the same value share one group and so one rewrite: values 3, 5, 3 become a
      // group for 3 with two routes and a group for 5 with one.
      for (const auto& src : sources) {
        auto g = std::find_if(groups.begin(), groups.end(),
                              [&](const auto& e) { return e.first == src.value; });
        if (g == groups.end()) groups.push_back({src.value, {src}});
        else g->second.push_back(src);
      }
      for (const auto& [c, group] : groups) {
        KnownGroup kg;
        kg.chain = &chain;
        kg.clone_count = clone_count;
        kg.arms = arms;
        kg.default_bb = default_bb;
        kg.latch = x;
        kg.latch_insts = x_insts;
        kg.phi = p.dst;
        kg.fed = v;
        kg.value = c;
        kg.sources = &group;
        // On these routes both P and the value X feeds it equal c, so both are replaced in the
        // copies.
        ValueMap map{{p.dst, IrOperand::c(c)}, {v, IrOperand::c(c)}};
        if (!simulate(kg, map)) continue;
        if (thread_known_group(f_, index_, preds_, counters_, kg, std::move(map))) return true;
        // The failed attempt had mutable access to the blocks, so the dominator tree is not relied
        // on afterwards.
        edges_changed();
      }
    }
    return false;
  }

  // Walks the chain under the known value: a branch it decides towards an
  // off-chain block cuts the chain there; at the switch the arm for the
  // value is the exit.
  bool simulate(KnownGroup& g, const ValueMap& map) {
    const auto& chain = g.chain->blocks;
    for (std::size_t i = 0; i + 1 < chain.size(); ++i) {
      const IrBlock& b = block(chain[i]);
      const auto* br = std::get_if<term::Br>(&b.term);
      if (!br) continue;
      const int known = eval_branch_condition(br->cond, map, f_.blocks);
      // 2 means the value does not settle the condition, so the walk stays on the chain; 1 means
      // true and anything else false.
      if (known == 2) continue;
      const BlockId taken = known == 1 ? br->then_bb : br->else_bb;
      if (taken == chain[i + 1]) continue;
      // Refuses a branch that goes back to a block already walked. It can't skip ahead to a later
      // chain block, since those have a single predecessor, the block just before them.
      if (std::find(chain.begin(), chain.begin() + static_cast<std::ptrdiff_t>(i) + 1, taken) !=
          chain.begin() + static_cast<std::ptrdiff_t>(i) + 1)
        return false;
      // For chain B, C, D, S with the branch in C leaving the chain, i is 1 and only B and C are
      // copied.
      g.clone_count = i + 1;
      g.exit = taken;
      g.exit_is_arm = false;
      return true;
    }
    auto arm = std::find_if(g.arms.begin(), g.arms.end(),
                            [&](const SwitchArm& a) { return a.value == g.value; });
    // A value without its own arm would go to the default, and that case is not threaded.
    if (arm == g.arms.end()) return false;
    // The arm's target may be entered from the switch block only; several edges from that block
    // are fine.
    auto pl = preds_.find(arm->target);
    if (pl == preds_.end() ||
        !std::all_of(pl->second.begin(), pl->second.end(),
                     [&](BlockId q) { return q == chain.back(); }))
      return false;
    g.exit = arm->target;
    g.exit_is_arm = true;
    return true;
  }

  // Moves the computations of the blocks on the routes into v's phi into
  // their predecessors, until a pass over the routes moves nothing.
  void flatten(ValId v, BlockId x, BlockId b, BlockId s) {
    for (;;) {
      const auto w = defining_block(v);
      if (!w) return;
      const IrBlock& wb = block(*w);
      const inst::Phi* q = nullptr;
      for (const auto& i : wb.insts)
        if (defined_value(i) == v) {
          q = inst_as<inst::Phi>(i);
          break;
        }
      if (!q) return;
      std::vector<ChainSeed> stack;
      // Constant inputs are left out: such a route already ends at the block the constant comes
      // from, which is not bypassed.
      for (const auto& a : q->args)
        if (a.value.is_value()) stack.push_back({a.value.id(), a.block, *w, 0});
      bool hoisted = false;
      while (!stack.empty()) {
        const ChainSeed seed = stack.back();
        stack.pop_back();
        const BlockId y = seed.pred;
        if (seed.depth > kMaxDepth || y == x || y == b || y == *w) continue;
        // Only blocks reached solely by way of the switch are touched.
        if (!dominates(s, y)) continue;
        const IrBlock* yb = find_block(y);
        if (!yb || !jumps_to(*yb, seed.phi_block)) continue;
        HashSet<ValId> phi_results;
        std::optional<std::vector<PhiIncoming>> args;
        std::vector<IrInst> hoist;
        bool ok = true;
        for (const auto& i : yb->insts) {
          if (const auto* phi = inst_as<inst::Phi>(i)) {
            phi_results.insert(phi->dst);
            if (phi->dst == seed.value) args = phi->args;
            continue;
          }
          switch (inst_kind(i)) {
            case IrInstKind::Nop: break;
            case IrInstKind::BinOp:
            case IrInstKind::Cast:
            case IrInstKind::Neg:
            case IrInstKind::Not:
            case IrInstKind::Gep:
            case IrInstKind::GlobalAddr: hoist.push_back(i); break;
            // Memory accesses may move because they keep their order and land at the very end of
            // the predecessors, directly before control enters y. Volatile ones, and kinds not
            // listed such as calls, rule the block out.
            case IrInstKind::Load:
              if (inst_as<inst::Load>(i)->is_volatile) ok = false;
              else hoist.push_back(i);
              break;
            case IrInstKind::Store:
              if (inst_as<inst::Store>(i)->is_volatile) ok = false;
              else hoist.push_back(i);
              break;
            default: ok = false;
          }
          if (!ok) break;
        }
        // args stays empty unless y defines the traced value with a phi of its own.
        if (!ok || !args || hoist.size() > kMaxHoisted) continue;
        // Nothing to move here, so the trace goes one step further back through the phi's inputs.
        if (hoist.empty()) {
          for (const auto& a : *args)
            if (a.value.is_value()) stack.push_back({a.value.id(), a.block, y, seed.depth + 1});
          continue;
        }
        if (can_hoist(y, hoist, phi_results)) {
          hoist_body(y, hoist);
          hoisted = true;
        }
      }
      if (!hoisted) return;
    }
  }

  // Hoisted code must not read y's phis, which have no value yet in the predecessors. Its results
  // must not be used outside y or by a terminator, because each predecessor will define its own
  // renamed copy and no single definition remains.
  bool can_hoist(BlockId y, const std::vector<IrInst>& hoist, const HashSet<ValId>& phi_results) {
    HashSet<ValId> defined;
    for (const auto& i : hoist) {
      for (ValId u : ir::inst_used_values(i))
        if (phi_results.contains(u)) return false;
      if (auto d = defined_value(i)) defined.insert(*d);
    }
    for (const auto& blk : f_.blocks) {
      const bool own = blk.id == y;
      if (!own)
        for (const auto& i : blk.insts)
          if (ir::inst_uses_any_of(i, defined)) return false;
      for (ValId u : ir::terminator_used_values(blk.term))
        if (defined.contains(u)) return false;
    }
    auto pl = preds_.find(y);
    // Without predecessors there is nowhere to put the code, and removing it from y would lose it.
    if (pl == preds_.end() || pl->second.empty()) return false;
    std::vector<BlockId> sorted = pl->second;
    std::sort(sorted.begin(), sorted.end());
    // A predecessor listed twice, as in 4, 7, 7, would receive the code twice; the last test
    // refuses a block that loops to itself.
    if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end()) return false;
    return std::find(sorted.begin(), sorted.end(), y) == sorted.end();
  }

  void hoist_body(BlockId y, const std::vector<IrInst>& hoist) {
    const std::vector<BlockId> preds = preds_[y];
    std::vector<BlockId> receivers;
    for (BlockId z : preds) {
      IrBlock& zb = block(z);
      if (jumps_to(zb, y)) {
        receivers.push_back(z);
        continue;
      }
      // z can also go elsewhere, and code added to it would run on those paths too. A new block n
      // is put on the edge from z to y, and y's phis are told that their input now arrives from n.
      const BlockId n = counters_.next_block++;
      cfg_edit::retarget_terminator(zb.term, y, n);
      for (auto& i : block(y).insts)
        if (auto* phi = inst_as<inst::Phi>(i))
          for (auto& a : phi->args)
            if (a.block == z) a.block = n;
      IrBlock nb;
      nb.id = n;
      nb.term = term::Jmp{y};
      // May reallocate f_.blocks, so zb must not be used from here on.
      f_.blocks.push_back(std::move(nb));
      index_[n] = f_.blocks.size() - 1;
      preds_[n] = {z};
      receivers.push_back(n);
      edges_changed();
    }
    for (BlockId r : receivers) {
      // A new map for each receiver keeps the copies apart: t = a + 1, u = t * 2 becomes t1, u1 in
      // one predecessor and t2, u2 in another, with u1 reading t1.
      ValueMap map;
      for (const auto& i : hoist) {
        IrInst copy = i;
        ir::for_each_operand(copy, [&](IrOperand& op) {
          if (op.is_value())
            if (auto it = map.find(op.id()); it != map.end()) op = it->second;
        });
        if (auto d = defined_value(i)) {
          auto t = f_.value_types.find(*d);
          const IrType ty = t == f_.value_types.end() ? IrType::I32 : t->second;
          const ValId nv = counters_.next_value++;
          f_.value_types.insert_or_assign(nv, ty);
          set_defined_value(copy, nv);
          map[*d] = IrOperand::v(nv);
        }
        ir::block_push_inst(block(r), std::move(copy));
      }
    }
    preds_[y] = receivers;
    // Only after all receivers have their copies may the originals go.
    ir::retain_phis_and_nops(block(y));
  }

  static void set_defined_value(IrInst& i, ValId v) {
    std::visit(
        [&](auto& x) {
          if constexpr (requires { x.dst; }) x.dst = v;
        },
        i);
  }

  // Walks backwards from v's phi and returns the routes on which its value is known. If W has v =
  // phi(5 from A, q from E) and E has q = phi(7 from G), the results are 7 with path E, W entered
  // from G, and 5 with path W entered from A.
  std::vector<KnownSource> known_sources(ValId p, ValId v, BlockId x, BlockId s,
                                         const std::vector<SwitchArm>& arms, BlockId default_bb) {
    std::vector<KnownSource> out;
    const auto w = defining_block(v);
    if (!w) return out;
    const inst::Phi* q = nullptr;
    for (const auto& i : block(*w).insts)
      if (const auto* phi = inst_as<inst::Phi>(i); phi && phi->dst == v) q = phi;
    if (!q) return out;
    std::vector<ValueTrace> stack;
    // When v's phi is in X itself the path starts empty, as X is the latch being copied and not a
    // block to bypass.
    const std::vector<BlockId> start = *w == x ? std::vector<BlockId>{} : std::vector<BlockId>{*w};
    for (const auto& a : q->args) stack.push_back({start, a.value, a.block, 0});
    std::vector<KnownSource> found;
    while (!stack.empty()) {
      ValueTrace t = std::move(stack.back());
      stack.pop_back();
      if (t.depth > kMaxDepth) continue;
      if (t.operand.is_const()) {
        found.push_back({t.path, t.operand.constant(), t.from});
        continue;
      }
      const BlockId fb = t.from;
      // P came round unchanged, so its value is whatever the switch must have seen for control to
      // reach fb.
      if (t.operand.id() == p) {
        if (auto a = arm_value_reaching(fb, s, arms, default_bb)) found.push_back({t.path, *a, fb});
        continue;
      }
      const IrBlock* from = find_block(fb);
      if (!from || !switch_thread_only_phis_and_nops(*from)) continue;
      std::vector<BlockId> path = t.path;
      // Tracing runs backwards, so inserting at the front keeps the path in execution order.
      path.insert(path.begin(), fb);
      const inst::Phi* phi = nullptr;
      for (const auto& i : from->insts)
        if (const auto* ph = inst_as<inst::Phi>(i); ph && ph->dst == t.operand.id()) phi = ph;
      if (!from->insts.empty() && phi) {
        if (phi->args.empty()) continue;
        for (const auto& a : phi->args) stack.push_back({path, a.value, a.block, t.depth + 1});
        continue;
      }
      // fb only passes the operand through. The trace can go on if one block leads here; two edges
      // from the same block count once, while two different blocks end the trace.
      std::optional<BlockId> only;
      bool several = false;
      for (const auto& blk : f_.blocks)
        for (BlockId succ : ir::unique_successors(blk.term))
          if (succ == fb) {
            if (only && *only != blk.id) several = true;
            only = blk.id;
          }
      if (!only || several) continue;
      stack.push_back({path, t.operand, *only, t.depth + 1});
    }
    // Checks that the path is a plain run of jumps ending at X. For path E, W this means E jumps
    // to W and W jumps to X. It is also the first check of W's own instructions.
    for (auto& src : found) {
      bool ok = true;
      for (std::size_t k = 0; k < src.path.size() && ok; ++k) {
        const IrBlock* pb = find_block(src.path[k]);
        const BlockId next = k + 1 < src.path.size() ? src.path[k + 1] : x;
        ok = pb && switch_thread_only_phis_and_nops(*pb) && jumps_to(*pb, next);
      }
      if (ok) out.push_back(std::move(src));
    }
    return out;
  }

  // The value P has when control comes back from F: the switch's arms
  // that lead to F must agree on one value.
  std::optional<std::int64_t> arm_value_reaching(BlockId fb, BlockId s,
                                                 const std::vector<SwitchArm>& arms,
                                                 BlockId default_bb) {
    // Anything reached through the default may carry many values, so it gives no answer.
    if (!dominates(s, fb) || fb == default_bb || dominates(default_bb, fb) || arms.empty())
      return std::nullopt;
    std::optional<std::int64_t> value;
    for (const auto& a : arms) {
      if (a.target != fb && !dominates(a.target, fb)) continue;
      // With arms 1 and 2 both leading to fb the value is ambiguous and the result is empty; if
      // only arm 3 leads there it is 3. Where separate arms merge at fb, no target dominates it
      // and the result is empty too.
      if (value && *value != a.value) return std::nullopt;
      value = a.value;
    }
    return value;
  }

 private:
  IrFunction& f_;
  // Maps a block id to its position in f_.blocks; together with preds_ it must be updated whenever
  // a block is added or an edge moves.
  BlockIndex index_;
  EdgePredMap preds_;
  ThreadCounters counters_;
  DomTree tree_;
  bool tree_valid_ = false;
};

}  // namespace

// Performs at most one rewrite per call and builds its indexes anew each time, so nothing is
// carried over between calls.
bool find_thread_paths(IrFunction& f) {
  Search search(f);
  return search.run();
}

}  // namespace cc_core::jump_thread
