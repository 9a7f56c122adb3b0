// Constant phi inputs through an equality test: a join J jumps to S, which
// branches on `x == K` (or !=) with x a phi of S fed by J's phi v. A
// predecessor P that jumps to J with a constant for v knows the outcome and
// jumps straight to the block F where control goes on. The variant with
// copies lets J compute up to four cheap values, copied into P.
#include "cc-core/ir/query.hpp"
#include "cc-core/ir/types.hpp"
#include "opt/jump_thread/jump_thread.hpp"

namespace cc_core::jump_thread {
namespace {

// One planned rewrite: p will jump to f instead of J. prev is the block from which the old path
// enters f, S itself when no empty block lies between, and its entries in the phis of f supply the
// values for p.
struct ThreadRecord {
  BlockId p, f, prev;
};

// The pointer leads into args, so it must not be kept across a change to that list. Null means
// that pred has no entry.
const PhiIncoming* phi_constants_first_arg_from(const std::vector<PhiIncoming>& args, BlockId pred) {
  for (const auto& a : args)
    if (a.block == pred) return &a;
  return nullptr;
}

// Kinds that are not named here disqualify the whole join. A kind added to the list must define a
// value, because run dereferences its inst_dst when it makes the copy.
bool cheap_copyable(const IrInst& i) {
  switch (inst_kind(i)) {
    case IrInstKind::BinOp: {
      IrBinOp op = inst_as<inst::BinOp>(i)->op;
      return op != IrBinOp::Div && op != IrBinOp::Rem;
    }
    case IrInstKind::Cast:
    case IrInstKind::Neg:
    case IrInstKind::Not:
    case IrInstKind::Gep:
      return true;
    default:
      return false;
  }
}

// J's shape for the variant; true when it qualifies.
bool join_qualifies(const IrBlock& j, bool copies) {
  bool phi = false;
  std::size_t others = 0;
  for (const auto& i : j.insts) {
    IrInstKind k = inst_kind(i);
    if (k == IrInstKind::Phi) {
      phi = true;
    } else if (k != IrInstKind::Nop) {
      if (!copies || !cheap_copyable(i)) return false;
      ++others;
    }
  }
  if (!phi) return false;
  // With copies, a join of phis alone is refused and left to the plain variant. Two phis and three
  // casts qualify; five casts do not.
  return copies ? others >= 1 && others <= 4 : true;
}

// Rewrites at most one join per call. The index, predecessor map and use index describe the
// function as it was on entry, so run returns right after the first join whose records it applies.
bool run(IrFunction& f, const licm::NaturalLoops* loops) {
  const bool copies = loops != nullptr;
  const BlockIndex index = build_block_index(f);
  const PredMap preds = build_pred_map(f);
  if (index.empty()) return false;
  const UseIndex uses = build_use_index(f);
  for (std::size_t jpos = 0; jpos < f.blocks.size(); ++jpos) {
    const IrBlock& jb = f.blocks[jpos];
    const BlockId jid = jb.id;
    const auto* jj = std::get_if<term::Jmp>(&jb.term);
    if (!jj || jj->target == jid) continue;
    const BlockId sid = jj->target;
    auto si = index.find(sid);
    if (si == index.end() || !join_qualifies(jb, copies)) continue;
    const IrBlock& sb = f.blocks[si->second];
    const auto* sbr = std::get_if<term::Br>(&sb.term);
    if (!sbr || !sbr->cond.is_value() || sbr->then_bb == sbr->else_bb || sb.insts.empty()) continue;
    const ValId c = sbr->cond.id();
    const inst::BinOp* test = nullptr;
    bool bad = false;
    // Besides phis and Nops, S may hold a single BinOp, and it must define the branch condition.
    // Anything else in S would be skipped by a predecessor that jumps past it.
    for (const auto& i : sb.insts) {
      IrInstKind k = inst_kind(i);
      if (k == IrInstKind::Nop || k == IrInstKind::Phi) continue;
      const auto* bin = inst_as<inst::BinOp>(i);
      if (!bin || test) {
        bad = true;
        break;
      }
      test = bin;
    }
    if (bad || !test || test->dst != c) continue;
    if (test->op != IrBinOp::CmpEq && test->op != IrBinOp::CmpNe) continue;
    if (!test->lhs.is_value() || !test->rhs.is_const()) continue;
    const ValId x = test->lhs.id();
    // v is what x receives on the edge from J. It must be the result of a phi in J: if J computes
    // it instead, vargs stays empty and the join is passed over, with copies too.
    std::optional<ValId> v;
    for (const auto& i : sb.insts) {
      const auto* phi = inst_as<inst::Phi>(i);
      if (!phi || phi->dst != x) continue;
      for (const auto& a : phi->args)
        if (a.block == jid && a.value.is_value()) {
          v = a.value.id();
          break;
        }
      if (v) break;
    }
    if (!v) continue;
    std::vector<PhiIncoming> vargs;
    for (const auto& i : jb.insts)
      if (const auto* phi = inst_as<inst::Phi>(i); phi && phi->dst == *v) {
        vargs = phi->args;
        break;
      }
    if (vargs.size() < 2) continue;
    // d gathers what J and S define. A predecessor that goes straight to F no longer runs these
    // definitions, so nothing reached from there may rely on them.
    HashSet<ValId> d, sphis;
    for (const auto& i : jb.insts) ir::insert_inst_defs(i, d);
    for (const auto& i : sb.insts) {
      ir::insert_inst_defs(i, d);
      if (const auto* phi = inst_as<inst::Phi>(i)) sphis.insert(phi->dst);
    }
    const HashSet<BlockId>* loop = nullptr;
    if (copies)
      if (auto li = loops->find(sid); li != loops->end()) loop = &li->second;
    const std::int64_t kk = ir::normalize_to_type(test->rhs.constant(), test->ty);

    std::vector<ThreadRecord> records;
    for (const auto& a : vargs) {
      if (!a.value.is_const()) continue;
      const BlockId p = a.block;
      auto pi = index.find(p);
      if (pi == index.end()) continue;
      const auto* pj = std::get_if<term::Jmp>(&f.blocks[pi->second].term);
      if (!pj || pj->target != jid) continue;
      // Both constants are normalized to the type of the test before they are compared. For x ==
      // 5, an incoming 5 gives truth and then_bb; for x != 5 the same 5 gives else_bb.
      const bool eq = ir::normalize_to_type(a.value.constant(), test->ty) == kk;
      const bool truth = test->op == IrBinOp::CmpEq ? eq : !eq;
      const BlockId t0 = truth ? sbr->then_bb : sbr->else_bb;
      // The variants guard loops differently. With copies, a target in the loop recorded under S
      // is refused; without them, any target that can get back to S without passing J is.
      if (copies) {
        if (t0 == jid || t0 == sid || (loop && loop->contains(t0))) continue;
      } else if (reaches_avoiding(f.blocks, index, t0, sid, jid, sid)) {
        continue;
      }
      // S and J count as visited, so the walk ends on them and the test below rejects the result.
      // As S is never entered again, c keeps its value and each further branch on c goes the same
      // way.
      HashSet<BlockId> visited{sid, jid};
      BlockId cur = t0, prev = sid;
      for (;;) {
        if (!visited.insert(cur).second) break;
        auto ci = index.find(cur);
        if (ci == index.end()) break;
        const IrBlock& cb = f.blocks[ci->second];
        bool empty = true;
        for (const auto& i : cb.insts) empty &= inst_kind(i) == IrInstKind::Nop;
        if (!empty) break;
        if (const auto* j = std::get_if<term::Jmp>(&cb.term)) {
          prev = cur;
          cur = j->target;
        } else if (const auto* br = std::get_if<term::Br>(&cb.term); br && br->cond.is_value_of(c)) {
          prev = cur;
          cur = truth ? br->then_bb : br->else_bb;
        } else {
          break;
        }
      }
      const BlockId fid = cur;
      if (fid == jid || fid == sid || fid == p) continue;
      // F must not already have P as a predecessor, or its phis would end up with two entries for
      // one block.
      if (const auto* fp = preds_of(preds, fid))
        if (std::find(fp->begin(), fp->end(), p) != fp->end()) continue;
      auto fi = index.find(fid);
      if (fi == index.end()) continue;
      const IrBlock& fb = f.blocks[fi->second];
      bool ok = true;
      for (const auto& i : fb.insts) {
        const auto* phi = inst_as<inst::Phi>(i);
        if (!phi) continue;
        const PhiIncoming* arg = phi_constants_first_arg_from(phi->args, prev);
        if (!arg) {
          ok = false;
          break;
        }
        // The value F receives must exist at the end of P. Only the variant with copies can
        // translate a phi of S into such a value; a value J defines is refused in both.
        if (arg->value.is_value() && d.contains(arg->value.id()) &&
            !(copies && sphis.contains(arg->value.id()))) {
          ok = false;
          break;
        }
      }
      // Every phi of J names its value on P's edge.
      for (const auto& i : jb.insts)
        if (const auto* phi = inst_as<inst::Phi>(i); ok && phi)
          ok = phi_constants_first_arg_from(phi->args, p) != nullptr;
      // Uses behind a new pass through J or S do no harm, as the values are defined afresh there,
      // so the search avoids both blocks.
      if (ok && values_used_past(f.blocks, index, uses, fid, jid, sid, d, true)) ok = false;
      if (ok) records.push_back({p, fid, prev});
    }
    // At least one entry of v must stay behind, so J is not emptied of its incoming edges. With
    // entries 3, 5 and y, both constants may go; with only 3 and 5, both threadable, the join is
    // left alone.
    if (records.empty() || records.size() == vargs.size()) continue;

    // Copies are taken since the loop below edits the phis of J while later records still read
    // them.
    const std::vector<IrInst> jinsts = f.blocks[jpos].insts;
    const std::vector<PhiView> sphi_views = collect_phis(f.blocks[si->second].insts);
    for (const auto& r : records) {
      const std::size_t ppos = index.at(r.p);
      const std::size_t fpos = index.at(r.f);
      HashMap<ValId, IrOperand> s_values;
      if (copies) {
        HashMap<ValId, IrOperand> m;
        std::vector<IrInst> fresh;
        auto mapped = [&](IrOperand op) {
          if (op.is_value())
            if (auto it = m.find(op.id()); it != m.end()) return it->second;
          return op;
        };
        for (const auto& i : jinsts) {
          if (const auto* phi = inst_as<inst::Phi>(i)) {
            // The entry goes in unmapped: phis of one block take their values together on the
            // edge, so it must not be replaced by the result of another phi of J.
            m[phi->dst] = phi_constants_first_arg_from(phi->args, r.p)->value;
            continue;
          }
          if (inst_kind(i) == IrInstKind::Nop) continue;
          IrInst copy = i;
          ValId old = *ir::inst_dst(i);
          IrType ty = IrType::Ptr;
          if (const auto* cast = inst_as<inst::Cast>(i)) {
            ty = cast->to;
          } else if (const auto* neg = inst_as<inst::Neg>(i)) {
            ty = neg->ty;
          } else if (const auto* no = inst_as<inst::Not>(i)) {
            ty = no->ty;
          } else if (auto t = f.value_types.find(old); t != f.value_types.end()) {
            ty = t->second;
          } else if (const auto* bin = inst_as<inst::BinOp>(i)) {
            ty = bin->ty;
          }
          ValId nv = ir::fresh_value(f, ty);
          ir::for_each_operand(copy, [&](IrOperand& op) { op = mapped(op); });
          std::visit(
              [&](auto& x) {
                if constexpr (requires { x.dst; }) x.dst = nv;
              },
              copy);
          fresh.push_back(std::move(copy));
          // Entered after the copy is made, so later instructions of J read the copy. If v is 3
          // from P and w = v + 1, P gets w2 = 3 + 1 and a later use of w becomes w2.
          m[old] = IrOperand::v(nv);
        }
        // What each phi of S would have held after coming from P through J, for the phis of F that
        // read it.
        for (const auto& pv : sphi_views)
          if (const PhiIncoming* arg = phi_constants_first_arg_from(pv.args, jid))
            s_values[pv.dst] = mapped(arg->value);
        ir::block_extend_insts(f.blocks[ppos], std::move(fresh));
      }
      f.blocks[ppos].term = term::Jmp{r.f};
      for (auto& i : f.blocks[fpos].insts) {
        auto* phi = inst_as<inst::Phi>(i);
        if (!phi) continue;
        // The operand is copied out before push_back, which may move the entries the pointer leads
        // to. The entry for prev stays, since other paths still arrive through it.
        IrOperand op = phi_constants_first_arg_from(phi->args, r.prev)->value;
        if (copies && op.is_value())
          if (auto it = s_values.find(op.id()); it != s_values.end()) op = it->second;
        phi->args.push_back(PhiIncoming{op, r.p});
      }
      for (auto& i : f.blocks[jpos].insts)
        if (auto* phi = inst_as<inst::Phi>(i))
          std::erase_if(phi->args, [&](const PhiIncoming& x) { return x.block == r.p; });
    }
    // Runs only after all records are applied, because it may remove blocks and so shift the
    // positions taken from index.
    cleanup_constant_branches(f);
    return true;
  }
  return false;
}

}  // namespace

bool thread_phi_constants(IrFunction& f) {
  return run(f, nullptr);
}

bool thread_phi_constants_with_copies(IrFunction& f, const licm::NaturalLoops& loops) {
  // Handing over the map is what selects the copying variant, even if it holds no loops.
  return run(f, &loops);
}

}  // namespace cc_core::jump_thread
