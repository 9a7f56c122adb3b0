// Two bounded analyses behind the candidate order. The constant simulation
// walks a loop-free callee with the call's constant arguments bound,
// following only the branches those constants decide, and holds when no
// call or inline assembly is left on the paths it can take. The result
// steering test holds when the caller branches on the call's result and the
// callee can return at least two different constants, so that inlining
// may fold the branch on some path.
#include <algorithm>
#include <set>

#include "cc-core/const_arith.hpp"
#include "cc-core/dom.hpp"
#include "cc-core/ir/query.hpp"
#include "opt/inline_policy/policy.hpp"

namespace cc_core::inline_policy {
namespace {

// Counts outgoing edges for the step budget. A switch has one edge per arm plus one, so three arms
// count 4; a return, or another terminator not listed here, counts 0.
std::uint64_t successor_count(const IrTerminator& t) {
  if (std::holds_alternative<term::Br>(t)) return 2;
  if (std::holds_alternative<term::Jmp>(t)) return 1;
  if (const auto* s = std::get_if<term::Switch>(&t)) return s->arms.size() + 1;
  return 0;
}

// A step counter that answers false once it would go below zero.
struct Steps {
  // Unsigned, so a request has to be compared with it before the subtraction, or the count would
  // wrap to a huge number.
  std::uint64_t left;
  // A refused request leaves the balance untouched: with 5 left, take(5) succeeds and leaves 0,
  // while take(6) fails and leaves 5.
  bool take(std::uint64_t n) {
    if (n > left) return false;
    left -= n;
    return true;
  }
};

bool small_int_type(IrType t) {
  return t == IrType::I8 || t == IrType::I16 || t == IrType::I32 || t == IrType::U8 ||
         t == IrType::U16 || t == IrType::U32;
}

}  // namespace

// A constant gives a set of one, and a value gives a copy of the set recorded for it. The empty
// optional means that no set is known yet, which differs from a known set without members. Members
// are held as 64-bit patterns, so the constant -1 is stored as 2^64 - 1.
std::optional<std::vector<std::uint64_t>> argument_values(
    const IrOperand& op, const HashMap<ValId, std::vector<std::uint64_t>>& sets) {
  if (op.is_const()) return std::vector<std::uint64_t>{static_cast<std::uint64_t>(op.constant())};
  auto it = sets.find(op.id());
  if (it == sets.end()) return std::nullopt;
  return it->second;
}

bool simulate_constant_arguments(const IrFunction& callee, const std::vector<IrOperand>& args,
                                 std::uint64_t limit) {
  // The whole callee is charged before any analysis starts, so the walk below needs no counting of
  // its own. One parameter and one returning block of three instructions without phis cost 1 + (0
  // + 3 + 1) = 5.
  Steps steps{limit};
  if (!steps.take(callee.params.size())) return false;
  for (const auto& b : callee.blocks) {
    if (!steps.take(successor_count(b.term) + b.insts.size() + 1)) return false;
    for (const auto& i : b.insts)
      if (const auto* phi = inst_as<inst::Phi>(i); phi && !steps.take(phi->args.size())) return false;
  }
  // The walk visits each block once. A back edge would let a phi be evaluated before the edge into
  // it had been marked as taken, so loops are refused here.
  if (!dom::cfg_is_acyclic(callee.blocks.size(), callee)) return false;
  // Holds the values proved constant so far; a value missing from it is unknown, which is not an
  // error.
  HashMap<ValId, std::int64_t> known;
  // Arguments and parameters are paired by position, and any surplus on either side is ignored.
  // Parameters given a non-constant argument stay unknown.
  for (std::size_t j = 0; j < args.size() && j < callee.params.size(); ++j)
    if (args[j].is_const()) known[callee.params[j].id] = args[j].constant();
  auto value_of = [&](const IrOperand& op) -> std::optional<std::int64_t> {
    if (op.is_const()) return op.constant();
    auto it = known.find(op.id());
    if (it == known.end()) return std::nullopt;
    return it->second;
  };
  // Terminators name blocks by id, while the traversal order and the reachable flags use
  // positions, so ids are translated here.
  HashMap<BlockId, std::size_t> position;
  for (std::size_t k = 0; k < callee.blocks.size(); ++k) position[callee.blocks[k].id] = k;
  const DomTree tree = dom::compute_dominators(callee);
  std::vector<bool> reachable(callee.blocks.size(), false);
  // Phis need the edges taken and not just the blocks reached: a reached predecessor may have
  // branched elsewhere.
  std::set<std::pair<BlockId, BlockId>> taken;
  if (!callee.blocks.empty()) reachable[0] = true;
  // Reverse postorder of an acyclic graph puts predecessors first, so the flags and edges of a
  // block are final when its turn comes.
  for (std::size_t at : tree.rpo) {
    if (!reachable[at]) continue;
    const IrBlock& b = callee.blocks[at];
    for (const auto& i : b.insts) {
      if (const auto* op = inst_as<inst::BinOp>(i)) {
        auto l = value_of(op->lhs);
        auto r = value_of(op->rhs);
        if (l && r)
          if (auto v = dce::eval_binop(op->op, op->ty, *l, *r)) known[op->dst] = *v;
      } else if (const auto* c = inst_as<inst::Cast>(i)) {
        if (auto s = value_of(c->src))
          if (auto v = ir::fold_int_cast_const(c->kind, c->from, c->to, *s)) known[c->dst] = *v;
      } else if (const auto* phi = inst_as<inst::Phi>(i)) {
        // Incoming values on edges not taken are ignored. With 4 from block A and 7 from block B,
        // the phi is 4 when only the edge from A was taken, and unknown when both were. One
        // unknown value on a taken edge also makes it unknown.
        std::optional<std::int64_t> same;
        bool agree = true, any = false;
        for (const auto& in : phi->args) {
          if (!taken.contains({in.block, b.id})) continue;
          any = true;
          auto v = value_of(in.value);
          if (!v || (same && *same != *v)) {
            agree = false;
            break;
          }
          same = v;
        }
        if (any && agree && same) known[phi->dst] = *same;
      } else if (inst_kind(i) == IrInstKind::Call || inst_kind(i) == IrInstKind::Asm) {
        // Blocks not marked reachable were skipped above, so a call behind a branch that the
        // constants rule out does not fail the simulation.
        return false;
      }
    }
    std::vector<BlockId> follow;
    const auto* br = std::get_if<term::Br>(&b.term);
    // A known condition selects one successor. An unknown one, and any switch even on a constant,
    // follows all successors.
    if (auto cond = br ? value_of(br->cond) : std::nullopt)
      follow.push_back(*cond != 0 ? br->then_bb : br->else_bb);
    else
      follow = ir::successors(b.term);
    for (BlockId s : follow) {
      auto p = position.find(s);
      if (p == position.end()) continue;
      reachable[p->second] = true;
      taken.insert({b.id, s});
    }
  }
  return true;
}

bool result_steers_branch(const IrFunction& caller, const IrFunction& callee, const CallData& call,
                          std::uint64_t limit) {
  if (!call.dst || !small_int_type(callee.ret_ty)) return false;
  const ValId result = *call.dst;
  Steps steps{limit};
  HashMap<ValId, const IrInst*> caller_defs;
  for (const auto& b : caller.blocks) {
    // A block costs its instruction count plus one, hence the `>=`: with 4 left, a block of three
    // instructions leaves 0 and one of four is refused, so the subtraction below cannot wrap.
    if (b.insts.size() >= steps.left) return false;
    for (const auto& i : b.insts) ir::for_each_def(i, [&](ValId v) { caller_defs.emplace(v, &i); });
    steps.left -= b.insts.size() + 1;
  }
  bool steers = false;
  for (const auto& b : caller.blocks) {
    const auto* br = std::get_if<term::Br>(&b.term);
    if (!br || !br->cond.is_value()) continue;
    if (br->cond.is_value_of(result)) {
      steers = true;
      break;
    }
    // When the condition is not the result itself, its definition must be a comparison of the
    // result with a constant, on either side.
    auto d = caller_defs.find(br->cond.id());
    if (d == caller_defs.end()) continue;
    const auto* cmp = inst_as<inst::BinOp>(*d->second);
    if (!cmp || !is_comparison(cmp->op)) continue;
    if ((cmp->lhs.is_value_of(result) && cmp->rhs.is_const()) ||
        (cmp->rhs.is_value_of(result) && cmp->lhs.is_const())) {
      steers = true;
      break;
    }
  }
  if (!steers) return false;
  HashMap<ValId, const IrInst*> defs;
  std::vector<IrOperand> returned;
  for (const auto& b : callee.blocks) {
    // The callee is charged to what the caller scan left over, and the set members computed below
    // draw on the same balance.
    if (!steps.take(successor_count(b.term) + 1 + b.insts.size())) return false;
    for (const auto& i : b.insts) ir::for_each_def(i, [&](ValId v) { defs.emplace(v, &i); });
    if (const auto* r = std::get_if<term::Ret>(&b.term)) {
      if (!r->value) return false;
      returned.push_back(*r->value);
    }
  }
  if (!dom::cfg_is_acyclic(callee.blocks.size(), callee)) return false;

  // Value sets, depth first from the returned operands; a value met again
  // on its own path is a cycle.
  HashMap<ValId, std::vector<std::uint64_t>> sets;
  auto add_member = [](std::vector<std::uint64_t>& s, std::int64_t v) {
    const auto u = static_cast<std::uint64_t>(v);
    if (std::find(s.begin(), s.end(), u) == s.end()) s.push_back(u);
  };
  // Brings members to one type before they are merged, so that two patterns with equal low bits
  // count once: as U8, 0 and 256 are the same value. Each member costs a step, and a failed fold
  // abandons the whole test.
  auto normalised = [&](std::vector<std::uint64_t>& out, const std::vector<std::uint64_t>& in,
                        IrType ty) {
    for (std::uint64_t x : in) {
      if (!steps.take(1)) return false;
      auto v = ir::fold_int_cast_const(IrCastKind::Trunc, IrType::I64, ty, static_cast<std::int64_t>(x));
      if (!v) return false;
      add_member(out, *v);
    }
    return true;
  };
  for (const IrOperand& root : returned) {
    if (root.is_const()) continue;
    struct Frame {
      ValId v;
      bool expanded;
    };
    // An explicit stack replaces recursion. A frame is seen first to push the operands it needs
    // and again, once their sets exist, to build its own.
    std::vector<Frame> stack{{root.id(), false}};
    HashSet<ValId> on_path;
    while (!stack.empty()) {
      Frame& top = stack.back();
      const ValId v = top.v;
      // A value can be on the stack twice, for instance as an operand of two phis; the later frame
      // finds the set finished and is dropped.
      if (sets.contains(v)) {
        on_path.erase(v);
        stack.pop_back();
        continue;
      }
      auto d = defs.find(v);
      // A parameter has no defining instruction, so its values are unknown and the test fails.
      if (d == defs.end()) return false;
      const IrInst& def = *d->second;
      std::vector<IrOperand> needs;
      if (const auto* op = inst_as<inst::BinOp>(def)) {
        // A comparison yields 0 or 1 whatever its operands are, so they are not examined. Other
        // arithmetic ends the test.
        if (!is_comparison(op->op) || !steps.take(3)) return false;
        sets[v] = {0, 1};
        continue;
      } else if (const auto* c = inst_as<inst::Cast>(def)) {
        const bool kind_ok = c->kind == IrCastKind::Sext || c->kind == IrCastKind::Zext ||
                             c->kind == IrCastKind::Trunc || c->kind == IrCastKind::Bitcast;
        if (!kind_ok || !ir::is_integer_type(c->from) || !ir::is_integer_type(c->to)) return false;
        needs.push_back(c->src);
      } else if (const auto* phi = inst_as<inst::Phi>(def)) {
        if (!ir::is_integer_type(phi->ty)) return false;
        if (!top.expanded && !steps.take(phi->args.size())) return false;
        for (const auto& in : phi->args) needs.push_back(in.value);
      } else {
        return false;
      }
      if (!top.expanded) {
        // Set before the pushes, because growing the stack may move the frames and leave `top`
        // dangling.
        top.expanded = true;
        on_path.insert(v);
        for (const IrOperand& n : needs) {
          if (n.is_const() || sets.contains(n.id())) continue;
          if (on_path.contains(n.id())) return false;
          stack.push_back({n.id(), false});
        }
        continue;
      }
      std::vector<std::uint64_t> s;
      if (const auto* c = inst_as<inst::Cast>(def)) {
        auto in = argument_values(c->src, sets);
        if (!in) return false;
        for (std::uint64_t x : *in) {
          if (!steps.take(1)) return false;
          auto f = ir::fold_int_cast_const(c->kind, c->from, c->to, static_cast<std::int64_t>(x));
          if (!f) return false;
          add_member(s, *f);
        }
      } else {
        const auto* phi = inst_as<inst::Phi>(def);
        for (const auto& in : phi->args) {
          auto members = argument_values(in.value, sets);
          if (!members || !normalised(s, *members, phi->ty)) return false;
        }
      }
      sets[v] = std::move(s);
      on_path.erase(v);
      stack.pop_back();
    }
  }
  std::vector<std::uint64_t> all;
  // The last merge is done in the return type, so constants that differ only in bits the return
  // drops do not count as two outcomes.
  for (const IrOperand& r : returned) {
    auto members = argument_values(r, sets);
    if (!members || !normalised(all, *members, callee.ret_ty)) return false;
  }
  return all.size() >= 2;
}

// Holds for a loop-free function with at least one inline assembly and no call. A call in any
// block refuses it, reachable or not.
bool is_asm_leaf(const IrFunction& f) {
  bool asm_seen = false;
  for (const auto& b : f.blocks)
    for (const auto& i : b.insts) {
      if (inst_kind(i) == IrInstKind::Call) return false;
      asm_seen |= inst_kind(i) == IrInstKind::Asm;
    }
  return asm_seen && dom::cfg_is_acyclic(f.blocks.size(), f);
}

}  // namespace cc_core::inline_policy
