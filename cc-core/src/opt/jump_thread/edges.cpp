// Known branch outcomes along phi edges: a block B holds a phi p whose value
// decides the branch that ends B (or ends B's only successor X). When a
// predecessor P hands p a constant (or a global's address tested against
// zero), the edge P -> B goes straight to the successor S that the branch
// takes (past S to its target when S is an empty block with no phis that
// only jumps on to phis). S's phis receive an entry for P; or, when S has
// no phis and reads values of B or X, the few pure instructions computing
// them are copied to the end of P and S reads the copies.
//
// The scan plans on the unchanged function and applies everything at its
// end, so one dominator tree serves every query of a call.
#include <algorithm>

#include "cc-core/dom.hpp"
#include "cc-core/fold.hpp"
#include "cc-core/ir/query.hpp"
#include "cc-core/ir/types.hpp"
#include "cc-core/lib/pipeline.hpp"
#include "opt/dce/dce.hpp"
#include "opt/jump_thread/jump_thread.hpp"

namespace cc_core::jump_thread {
namespace {

// Plans edge threadings block by block and applies them in one batch. For each block with phis,
// plan_block finds the branch test that depends on a phi and works out which incoming arguments
// decide it; plan_outcome then checks one such edge and records the new target, phi entries,
// copies and replacements in the Planner's lists. The planning relies on an index, predecessor
// lists, dominators and uses built once by build, so splitting an edge, the one change made while
// planning, ends the scan at once. apply edits the function in a fixed order and restores it from
// a snapshot if a needed branch fold proves impossible.
struct CastStep {
  IrCastKind kind;
  IrType from, to;
};

// The test as a function of the phi: the casts run first, in order, then the comparison with the
// constant. The defaults describe a bare condition, which is taken when it is not 0.
struct BranchTest {
  IrBinOp op = IrBinOp::CmpNe;
  IrType ty = IrType::I32;
  std::int64_t constant = 0;
  bool value_on_left = true;
  std::vector<CastStep> casts;
};

// One phi argument that decides the test, with the block it comes from and whether the branch then
// goes to then_bb.
struct KnownOutcome {
  IrOperand arg;
  BlockId pred;
  bool taken;
};

// An entry to append to the phi at index pos of the target block, counted over all its
// instructions.
struct PhiUpdate {
  std::size_t pos;
  IrOperand op;
};

struct ThreadedEdge {
  BlockId p, b, s;
};

struct PendingCopies {
  BlockId p;
  std::vector<IrInst> insts;
};

// A read of old in block s that must become now, because s will be entered only from the block
// holding the copies.
struct UseReplacement {
  BlockId s;
  ValId old;
  IrOperand now;
};

// The known outcomes of the edges into b, kept so that apply can turn the branch ending x into a
// jump once the threaded edges are gone.
struct BranchFold {
  std::vector<std::pair<BlockId, bool>> outcomes;
  BlockId b, x;
};

// Instructions an edge's copy may hold: those free of effects, loads left out.
bool allowed_kind(const IrInst& i) {
  return inst_kind(i) == IrInstKind::Nop ||
         (inst_kind(i) != IrInstKind::Load && dce::is_removable(i));
}

const inst::Cast* find_cast(const std::vector<IrInst>& insts, ValId v) {
  for (const auto& i : insts)
    if (const auto* c = inst_as<inst::Cast>(i); c && c->dst == v) return c;
  return nullptr;
}

// Walks back from the tested value to the phi through casts alone and returns them in execution
// order, from the phi outwards. If the tested value is the phi itself the result is an empty list,
// which is a success; nullopt means that something other than a cast lies between.
std::optional<std::vector<CastStep>> cast_chain(const std::vector<IrInst>& x_insts,
                                                const std::vector<IrInst>& b_insts, ValId traced,
                                                ValId phi) {
  std::vector<CastStep> steps;
  HashSet<ValId> seen{traced};
  ValId cur = traced;
  while (cur != phi) {
    const inst::Cast* c = find_cast(x_insts, cur);
    if (!c) c = find_cast(b_insts, cur);
    if (!c || !c->src.is_value()) return std::nullopt;
    steps.push_back({c->kind, c->from, c->to});
    cur = c->src.id();
    // Meeting a value twice means the casts form a cycle that never reaches the phi, so the walk
    // stops.
    if (!seen.insert(cur).second) return std::nullopt;
  }
  std::reverse(steps.begin(), steps.end());
  return steps;
}

std::int64_t cut(std::int64_t v, IrType ty) {
  // Pointers compare as 32-bit unsigned numbers: -1 becomes 4294967295.
  if (ty == IrType::Ptr) return static_cast<std::int64_t>(static_cast<std::uint32_t>(v));
  return ir::normalize_to_type(v, ty);
}

// Compares two constants as the given type would. Both sides are cut to its width first, so 256
// equals 0 in an 8-bit type. Operators that are not comparisons give nullopt, which leaves the
// edge alone.
std::optional<bool> evaluate(IrBinOp op, IrType ty, std::int64_t lhs, std::int64_t rhs) {
  lhs = cut(lhs, ty);
  rhs = cut(rhs, ty);
  bool is_signed = ir::is_signed_type(ty);
  auto lt = [&](std::int64_t a, std::int64_t b) {
    return is_signed ? a < b : static_cast<std::uint64_t>(a) < static_cast<std::uint64_t>(b);
  };
  switch (op) {
    case IrBinOp::CmpEq: return lhs == rhs;
    case IrBinOp::CmpNe: return lhs != rhs;
    case IrBinOp::CmpLt: return lt(lhs, rhs);
    // The remaining orderings are built from lt by swapping or negating: a <= b holds exactly when
    // b < a does not.
    case IrBinOp::CmpLe: return !lt(rhs, lhs);
    case IrBinOp::CmpGt: return lt(rhs, lhs);
    case IrBinOp::CmpGe: return !lt(lhs, rhs);
    default: return std::nullopt;
  }
}

const PhiIncoming* first_arg_from(const std::vector<PhiIncoming>& args, BlockId pred) {
  for (const auto& a : args)
    if (a.block == pred) return &a;
  return nullptr;
}

// Holds the facts about the unchanged function and the plans made from them. The lists depend on
// each other: a replacement is right only together with its copies and with the fold recorded for
// the same block.
struct Planner {
  explicit Planner(IrFunction& fn) : f(fn) {}
  IrFunction& f;
  BlockIndex index;
  HashSet<ValId> global_addrs;
  HashMap<BlockId, std::vector<BlockId>> preds;  // one entry per edge
  HashMap<ValId, BlockId> def_block;
  ValId fresh = 1;
  DomTree dom;
  UseIndex uses;

  std::vector<std::pair<ValId, IrType>> new_types;
  // Predecessors already given a new target; each may be threaded only once per call.
  HashSet<BlockId> threaded;
  std::vector<ThreadedEdge> edges;
  std::vector<std::pair<BlockId, std::vector<PhiUpdate>>> phi_updates;  // (S, updates) per P
  std::vector<BlockId> phi_update_preds;
  std::vector<PendingCopies> pending;
  std::vector<UseReplacement> replacements;
  std::vector<std::pair<BlockId, BranchFold>> folds;  // by X, first entry wins
  HashSet<BlockId> copy_route_blocks;                  // B of a copy-route plan
  HashSet<BlockId> thread_targets;                     // S of a recorded thread

  std::size_t pred_count(BlockId b) const {
    auto it = preds.find(b);
    return it == preds.end() ? 0 : it->second.size();
  }
  bool has_pred(BlockId b, BlockId p) const {
    auto it = preds.find(b);
    return it != preds.end() && std::find(it->second.begin(), it->second.end(), p) != it->second.end();
  }
  // Blocks missing from the index dominate nothing and are dominated by nothing.
  bool dominates(BlockId a, BlockId b) const {
    auto ai = index.find(a);
    auto bi = index.find(b);
    return ai != index.end() && bi != index.end() && dom.dominates_pos(ai->second, bi->second);
  }

  void build() {
    index = build_block_index(f);
    for (const auto& b : f.blocks) {
      for (BlockId s : ir::successors(b.term)) preds[s].push_back(b.id);
      for (const auto& i : b.insts) {
        if (const auto* g = inst_as<inst::GlobalAddr>(i)) global_addrs.insert(g->dst);
        ir::for_each_def(i, [&](ValId d) { def_block[d] = b.id; });
      }
    }
    fresh = f.next_value;
    ValId top = 0;
    for (const auto& [v, t] : f.value_types) top = std::max(top, v);
    // New ids start above both the function's counter and the largest typed value: with a counter
    // of 10 and a typed value 12, the first copy gets 13.
    fresh = std::max<ValId>(fresh, top + 1);
    dom = dom::compute_dominators(f);
    uses = build_use_index(f);
  }

  // Outcome of the branch test for one phi argument.
  std::optional<bool> outcome(const BranchTest& t, const IrOperand& arg) const {
    if (arg.is_const()) {
      std::int64_t v = arg.constant();
      // The constant takes the same path as the phi's value would, so each cast may change it
      // before it is compared.
      for (const auto& c : t.casts) {
        auto r = ir::fold_int_cast_const(c.kind, c.from, c.to, v);
        if (!r) return std::nullopt;
        v = *r;
      }
      return t.value_on_left ? evaluate(t.op, t.ty, v, t.constant)
                             : evaluate(t.op, t.ty, t.constant, v);
    }
    // For a global's address only a direct test against 0 can be decided, since a cast could alter
    // the address and its exact value is unknown here.
    if (!t.casts.empty() || t.constant != 0 || !global_addrs.contains(arg.id())) return std::nullopt;
    // A global's address is never null once linked.
    switch (t.op) {
      case IrBinOp::CmpEq: return false;
      case IrBinOp::CmpNe: return true;
      default: break;
    }
    // As a signed number an address could be negative, so its order relative to 0 is open.
    if (ir::is_signed_type(t.ty)) return std::nullopt;
    switch (t.op) {
      case IrBinOp::CmpLt:
      // An address is above 0 in unsigned order, so 0 < a and 0 <= a hold while a < 0 and a <= 0
      // do not.
      case IrBinOp::CmpLe: return !t.value_on_left;
      case IrBinOp::CmpGt:
      case IrBinOp::CmpGe: return t.value_on_left;
      default: return std::nullopt;
    }
  }

  // Failed leaves the edge as it is and lets the scan go on. Recorded means the lists hold a plan.
  // Split means the function has been changed, and Stop that a split was tried without success.
  enum class Plan { Failed, Recorded, Split, Stop };

  // The target of S when S holds nothing, has no phis, is entered from X
  // alone and jumps to a block with phis other than B, X and P.
  std::optional<BlockId> forwarded_target(BlockId s, BlockId b, BlockId x, BlockId p) const {
    auto si = index.find(s);
    if (si == index.end() || pred_count(s) != 1 || !has_pred(s, x)) return std::nullopt;
    const IrBlock& sb = f.blocks[si->second];
    const auto* j = std::get_if<term::Jmp>(&sb.term);
    if (!j || j->target == s || j->target == b || j->target == x || j->target == p) return std::nullopt;
    for (const auto& i : sb.insts)
      if (inst_kind(i) != IrInstKind::Nop) return std::nullopt;
    auto ti = index.find(j->target);
    if (ti == index.end()) return std::nullopt;
    const auto& insts = f.blocks[ti->second].insts;
    if (!std::any_of(insts.begin(), insts.end(), [](const IrInst& i) { return inst_kind(i) == IrInstKind::Phi; }))
      return std::nullopt;
    return j->target;
  }

  // Decides whether the edge from e.pred can go straight to the side its argument selects. A
  // target with phis gets new entries, a target that reads nothing from B or X needs only the new
  // edge, and a target that reads such values takes the copy route, which has the strictest
  // conditions.
  Plan plan_outcome(const IrBlock& b, const IrBlock& x, const term::Br& xbr,
                    const std::vector<PhiView>& phis, const PhiView& p,
                    const std::vector<ValId>& defs, const std::vector<KnownOutcome>& known,
                    const KnownOutcome& e) {
    if (threaded.contains(e.pred)) return Plan::Failed;
    BlockId s = e.taken ? xbr.then_bb : xbr.else_bb;
    // An empty block that only X enters and that jumps on to a block with
    // phis stands for that block: the edge goes there, and the phis read
    // what would have come through the empty block.
    BlockId via = x.id;
    if (auto t = forwarded_target(s, b.id, x.id, e.pred)) {
      // The target's phis list their value under the empty block's id, so that id is used to look
      // it up.
      via = s;
      s = *t;
    }
    if (s == b.id || s == x.id || s == e.pred) return Plan::Failed;
    // A copy route needs the branch fold of its phi block: nobody else may
    // enter that block in the same call.
    if (copy_route_blocks.contains(s)) return Plan::Failed;
    auto si = index.find(s);
    if (si == index.end()) return Plan::Failed;
    const IrBlock& sb = f.blocks[si->second];
    // No value of B or X may be live on a path from S that avoids them.
    if (values_used_past(f.blocks, index, uses, s, b.id, x.id,
                         HashSet<ValId>(defs.begin(), defs.end()), false))
      return Plan::Failed;
    HashSet<ValId> phi_dsts;
    for (const auto& q : phis) phi_dsts.insert(q.dst);
    const bool s_has_phi = std::any_of(sb.insts.begin(), sb.insts.end(), [](const IrInst& i) {
      return inst_kind(i) == IrInstKind::Phi;
    });
    std::vector<PhiUpdate> updates;
    if (s_has_phi) {
      for (ValId d : defs) {
        if (!phi_dsts.contains(d) && block_uses_value(sb, d)) return Plan::Failed;
        if (block_uses_value_outside_phis(sb, d)) return Plan::Failed;
      }
      // The block already has an edge to s, and its phi entries could not tell the two edges
      // apart.
      if (has_pred(s, e.pred)) return Plan::Failed;
      for (std::size_t pos = 0; pos < sb.insts.size(); ++pos) {
        const auto* phi = inst_as<inst::Phi>(sb.insts[pos]);
        if (!phi) continue;
        // The new entry starts from what the phi receives on the old path and is then translated
        // to what that value is when coming from e.pred.
        const PhiIncoming* a = first_arg_from(phi->args, via);
        if (!a) return Plan::Failed;
        IrOperand op = a->value;
        if (op.is_value()) {
          if (op.id() == p.dst) {
            // On this edge p equals the argument that decided the test, and any other phi of B
            // equals its own argument from the same predecessor.
            op = e.arg;
          } else if (phi_dsts.contains(op.id())) {
            const PhiView* q = nullptr;
            for (const auto& pv : phis)
              if (pv.dst == op.id()) q = &pv;
            const PhiIncoming* qa = first_arg_from(q->args, e.pred);
            if (!qa) return Plan::Failed;
            op = qa->value;
          } else if (std::find(defs.begin(), defs.end(), op.id()) != defs.end()) {
            // Anything else defined in B or X is not computed on the new path, so it cannot be
            // passed along.
            return Plan::Failed;
          }
        }
        updates.push_back({pos, op});
      }
      record(e.pred, b.id, s, std::move(updates));
      return Plan::Recorded;
    }
    std::vector<ValId> used;
    for (ValId d : defs)
      if (block_uses_value(sb, d)) used.push_back(d);
    if (used.empty()) {
      record(e.pred, b.id, s, {});
      return Plan::Recorded;
    }
    // The copy route.
    if (thread_targets.contains(b.id)) return Plan::Failed;
    std::size_t same = 0;
    for (const auto& k : known) same += k.taken == e.taken;
    // The copies hold for one way into s, so this must be the only edge that selects s, X its only
    // predecessor, and every argument of p decided. With outcomes true, false, false, threading
    // the true edge leaves two that agree, and the branch can become a jump.
    if (same != 1 || pred_count(s) != 1 || known.size() != p.args.size()) return Plan::Failed;
    auto pi = index.find(e.pred);
    if (pi == index.end()) return Plan::Failed;
    const auto* pj = std::get_if<term::Jmp>(&f.blocks[pi->second].term);
    // Copies may be appended only where control can go nowhere but here; after a conditional
    // branch they would run on the other path too.
    const bool jmp_into = pj && (pj->target == b.id || pj->target == x.id);
    // Maps each value of B or X to what stands for it at the end of e.pred, beginning with the
    // phis' arguments.
    HashMap<ValId, IrOperand> map;
    for (const auto& q : phis)
      if (const PhiIncoming* a = first_arg_from(q.args, e.pred)) map[q.dst] = a->value;
    std::vector<IrInst> clones;
    // The instructions of B come before those of X, which is the order they run in.
    for (const auto& i : b.insts)
      if (inst_kind(i) != IrInstKind::Phi && inst_kind(i) != IrInstKind::Nop) clones.push_back(i);
    if (x.id != b.id)
      for (const auto& i : x.insts)
        if (inst_kind(i) != IrInstKind::Phi && inst_kind(i) != IrInstKind::Nop) clones.push_back(i);
    HashSet<ValId> needed;
    for (ValId u : used)
      if (!map.contains(u)) needed.insert(u);
    HashSet<ValId> def_set(defs.begin(), defs.end());
    std::vector<IrInst> slice;
    // Going backwards, a reader is met before the definitions it needs, so one pass gathers the
    // whole chain of dependencies.
    for (std::size_t k = clones.size(); k-- > 0;) {
      std::vector<ValId> d;
      ir::push_inst_defs(clones[k], d);
      bool defines = std::any_of(d.begin(), d.end(), [&](ValId v) { return needed.contains(v); });
      if (!defines) continue;
      if (!allowed_kind(clones[k])) return Plan::Failed;
      std::vector<ValId> reads;
      ir::collect_inst_uses(clones[k], reads);
      for (ValId r : reads)
        if (def_set.contains(r) && !map.contains(r)) needed.insert(r);
      slice.push_back(clones[k]);
      // At most four instructions are copied; a fifth gives up the plan.
      if (slice.size() > 4) return Plan::Failed;
    }
    std::reverse(slice.begin(), slice.end());
    HashSet<ValId> available;
    for (const auto& [k, v] : map) available.insert(k);
    for (const auto& i : slice) ir::insert_inst_defs(i, available);
    for (const auto& i : slice) {
      bool flag = false;
      ir::for_each_used_value(i, [&](ValId v) {
        if (available.contains(v)) return;
        auto it = def_block.find(v);
        // Anything a copy reads that is not itself mapped or copied must be defined in a block
        // dominating e.pred. Values with no defining block in the function pass.
        if (it != def_block.end() && !dominates(it->second, e.pred)) flag = true;
      });
      if (flag) return Plan::Failed;
    }
    std::vector<IrInst> copies;
    ValId next = fresh;
    std::vector<std::pair<ValId, IrType>> types;
    for (const auto& i : slice) {
      std::optional<ValId> dst = ir::inst_dst(i);
      if (!dst) ir::internal_error("pure insn must define a value");
      auto t = f.value_types.find(*dst);
      IrType ty = t != f.value_types.end() ? t->second : IrType::I32;
      auto c = clone_pure_inst(i, next, map);
      if (!c) return Plan::Failed;
      types.emplace_back(next, ty);
      // Later copies and the readers in s now see the fresh value instead of the original.
      map[*dst] = IrOperand::v(next);
      copies.push_back(std::move(*c));
      ++next;
    }
    std::vector<UseReplacement> repl;
    for (ValId u : used) {
      auto it = map.find(u);
      if (it == map.end()) return Plan::Failed;
      repl.push_back({s, u, it->second});
    }
    if (jmp_into) {
      // The id counter moves only when the plan is accepted, so a failed attempt uses up no ids.
      fresh = next;
      new_types.insert(new_types.end(), types.begin(), types.end());
      replacements.insert(replacements.end(), repl.begin(), repl.end());
      bool have = std::any_of(folds.begin(), folds.end(), [&](const auto& e2) { return e2.first == x.id; });
      if (!have) {
        BranchFold bf{{}, b.id, x.id};
        for (const auto& k : known) bf.outcomes.emplace_back(k.pred, k.taken);
        folds.emplace_back(x.id, std::move(bf));
      }
      if (!copies.empty()) pending.push_back({e.pred, std::move(copies)});
      // From here on no other edge may be sent into B during this call, as it would undo the
      // agreement that the fold depends on.
      copy_route_blocks.insert(b.id);
      record(e.pred, b.id, s, {});
      return Plan::Recorded;
    }
    if (!copies.empty()) {
      auto bi = index.find(b.id);
      // The predecessor does not end in a plain jump to B or X, so the copies have no place of
      // their own. Splitting the edge creates a block for them, and a later call can plan with it.
      if (cfg_edit::can_split_edge(f, pi->second, bi->second)) {
        auto [done, id] = cfg_edit::split_edge(f, pi->second, bi->second);
        (void)id;
        return done ? Plan::Split : Plan::Stop;
      }
    }
    return Plan::Failed;
  }

  void record(BlockId p, BlockId b, BlockId s, std::vector<PhiUpdate> updates) {
    if (!updates.empty()) {
      // Both lists grow together, so the same index gives an update and the predecessor it is for.
      phi_updates.emplace_back(s, std::move(updates));
      phi_update_preds.push_back(p);
    }
    threaded.insert(p);
    edges.push_back({p, b, s});
    thread_targets.insert(s);
  }

  // Plans the block; Split or Stop end the scan.
  Plan plan_block(std::size_t bpos) {
    const IrBlock& b = f.blocks[bpos];
    std::vector<PhiView> phis = collect_phis(b.insts);
    if (phis.empty()) return Plan::Failed;
    // An argument from a block that B dominates arrives over a back edge, so loop headers are not
    // threaded.
    for (const auto& q : phis)
      for (const auto& a : q.args)
        if (dominates(b.id, a.block)) return Plan::Failed;
    std::size_t xpos = bpos;
    if (const auto* j = std::get_if<term::Jmp>(&b.term)) {
      auto ti = index.find(j->target);
      // X must be entered from B alone, otherwise the phi in B would not decide its branch on
      // every path.
      if (ti == index.end() || pred_count(j->target) != 1 ||
          !std::holds_alternative<term::Br>(f.blocks[ti->second].term))
        return Plan::Failed;
      xpos = ti->second;
    } else if (!std::holds_alternative<term::Br>(b.term)) {
      return Plan::Failed;
    }
    const IrBlock& x = f.blocks[xpos];
    // A threaded edge skips B and X, so neither may hold an instruction whose effect would be
    // lost.
    if (!std::all_of(b.insts.begin(), b.insts.end(), allowed_kind) ||
        !std::all_of(x.insts.begin(), x.insts.end(), allowed_kind))
      return Plan::Failed;
    const term::Br xbr = std::get<term::Br>(x.term);
    if (xbr.cond.is_const()) return Plan::Failed;
    std::vector<ValId> defs;
    for (const auto& i : b.insts) ir::push_inst_defs(i, defs);
    if (xpos != bpos)
      for (const auto& i : x.insts) ir::push_inst_defs(i, defs);
    const ValId cond = xbr.cond.id();
    for (const auto& p : phis) {
      BranchTest t;
      const inst::BinOp* bin = nullptr;
      // The condition may be computed in X or already in B.
      for (const auto* list : {&x.insts, &b.insts}) {
        for (const auto& i : *list)
          if (const auto* bo = inst_as<inst::BinOp>(i); bo && bo->dst == cond) {
            bin = bo;
            break;
          }
        if (bin) break;
      }
      std::optional<std::vector<CastStep>> casts;
      if (bin) {
        if (bin->lhs.is_value() && bin->rhs.is_const()) {
          t.constant = bin->rhs.constant();
          casts = cast_chain(x.insts, b.insts, bin->lhs.id(), p.dst);
        } else if (bin->lhs.is_const() && bin->rhs.is_value()) {
          // The side is remembered because 5 < p and p < 5 have different outcomes.
          t.value_on_left = false;
          t.constant = bin->lhs.constant();
          casts = cast_chain(x.insts, b.insts, bin->rhs.id(), p.dst);
        } else {
          continue;
        }
        t.op = bin->op;
        t.ty = bin->ty;
      } else {
        // With no BinOp behind it, the condition must reach the phi through casts, and the default
        // test against 0 applies.
        casts = cast_chain(x.insts, b.insts, cond, p.dst);
        auto ct = f.value_types.find(cond);
        t.ty = ct != f.value_types.end() ? ct->second : IrType::I32;
      }
      if (!casts) continue;
      t.casts = std::move(*casts);
      std::vector<KnownOutcome> known;
      for (const auto& a : p.args) {
        if (a.block == b.id || a.block == x.id) continue;
        // Arguments that leave the outcome open are left out, so known may be shorter than the
        // phi's argument list.
        if (auto taken = outcome(t, a.value)) known.push_back({a.value, a.block, *taken});
      }
      bool productive = false;
      for (const auto& e : known) {
        Plan r = plan_outcome(b, x, xbr, phis, p, defs, known, e);
        if (r == Plan::Split || r == Plan::Stop) return r;
        productive |= r == Plan::Recorded;
      }
      // Once a phi has given a plan, the block's other phis are left for a later call.
      if (productive) break;
    }
    // Recorded plans are kept in the lists, so the caller only has to tell Split and Stop from the
    // rest.
    return Plan::Failed;
  }

  bool apply() {
    if (edges.empty()) return false;
    // The copies a copy route leaves in S are right only once X's branch is
    // folded; a fold that turns out impossible puts everything back.
    std::optional<IrFunction> before;
    // Only folds can fail after editing has begun, so the copy of the whole function is made just
    // for them.
    if (!folds.empty()) before = f;
    f.next_value = fresh;
    for (const auto& [v, t] : new_types) f.value_types[v] = t;
    // The copies go after the predecessor's existing instructions. Appending leaves earlier
    // positions unchanged, so the indices kept in the phi updates still hold.
    for (auto& pc : pending) ir::block_extend_insts(f.blocks[index.at(pc.p)], std::move(pc.insts));
    for (std::size_t k = 0; k < phi_updates.size(); ++k) {
      IrBlock& sb = f.blocks[index.at(phi_updates[k].first)];
      for (const auto& u : phi_updates[k].second)
        if (auto* phi = inst_as<inst::Phi>(sb.insts[u.pos]))
          phi->args.push_back(PhiIncoming{u.op, phi_update_preds[k]});
    }
    for (const auto& e : edges) {
      cfg_edit::retarget_terminator(f.blocks[index.at(e.p)].term, e.b, e.s);
      // B no longer has this predecessor, so its phis must drop the matching entries.
      for (auto& i : f.blocks[index.at(e.b)].insts)
        if (auto* phi = inst_as<inst::Phi>(i))
          std::erase_if(phi->args, [&](const PhiIncoming& a) { return a.block == e.p; });
    }
    if (!folds.empty()) {
      // The predecessors are gathered again because the loop above has just moved edges.
      PredMap now = build_pred_map(f);
      for (const auto& [xid, bf] : folds) {
        std::vector<bool> remaining;
        HashSet<BlockId> outcome_preds;
        for (const auto& [pred, taken] : bf.outcomes) {
          const auto succ = ir::unique_successors(f.blocks[index.at(pred)].term);
          // Predecessors that were threaded away no longer count towards the fold.
          if (std::find(succ.begin(), succ.end(), bf.b) == succ.end()) continue;
          remaining.push_back(taken);
          outcome_preds.insert(pred);
        }
        if (remaining.empty()) continue;  // B has no way in any more
        bool agree = std::all_of(remaining.begin(), remaining.end(),
                                 [&](bool t) { return t == remaining[0]; });
        // Agreement among the known edges is not enough: one further predecessor with an undecided
        // outcome could still need the branch.
        bool all_known = true;
        if (const auto* bp = preds_of(now, bf.b))
          for (BlockId q : *bp) all_known &= outcome_preds.contains(q);
        auto* br = std::get_if<term::Br>(&f.blocks[index.at(xid)].term);
        if (!agree || !all_known || !br) {
          // The snapshot undoes all the edits of this call, including threadings that had nothing
          // to do with this fold.
          f = std::move(*before);
          return false;
        }
        // If the remaining edges are all false, the branch becomes a jump to else_bb, and the
        // threaded edge is then the only way into the other side.
        f.blocks[index.at(xid)].term = term::Jmp{remaining[0] ? br->then_bb : br->else_bb};
      }
    }
    // This comes after the folds, when s can no longer be entered through X and the old values
    // have no path to it.
    for (const auto& r : replacements) {
      IrBlock& sb = f.blocks[index.at(r.s)];
      auto swap = [&](IrOperand& op) {
        if (op.is_value_of(r.old)) op = r.now;
      };
      for (auto& i : sb.insts) ir::for_each_operand(i, swap);
      ir::for_each_terminator_operand(sb.term, swap);
    }
    fold::remove_trivial_phis(f);
    // Removing blocks shifts positions, so it comes last, after the final use of index.
    pipeline::remove_unreachable_blocks(f);
    return true;
  }
};

}  // namespace

bool thread_edges(IrFunction& f) {
  // Dominators are computed over positions.
  bool by_position = true;
  for (std::size_t p = 0; p < f.blocks.size(); ++p) by_position &= f.blocks[p].id == p;
  if (!by_position) fold::renumber_blocks(f);
  Planner pl(f);
  pl.build();
  for (std::size_t bpos = 0; bpos < f.blocks.size(); ++bpos) {
    Planner::Plan r = pl.plan_block(bpos);
    // The split has made the index and the predecessor lists out of date, so the plans recorded so
    // far are dropped and not applied; true reports the new block as a change.
    if (r == Planner::Plan::Split) return true;
    // No edge was split, so the plans recorded before this point can still be applied.
    if (r == Planner::Plan::Stop) break;
  }
  return pl.apply();
}

}  // namespace cc_core::jump_thread
