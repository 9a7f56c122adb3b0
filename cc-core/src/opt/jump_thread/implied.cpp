// Branches implied by an earlier comparison: an edge out of a branch on
// `x op k1` bounds x; when the block it enters does nothing but branch on
// another comparison of x (or of a phi receiving x) whose outcome follows,
// the edge goes straight to the known successor, or the block's branch
// becomes a jump when the edge is its only way in. One call makes every
// rewrite it finds and cleans up once at its end.
#include "cc-core/ir/op_facts.hpp"
#include "cc-core/ir/query.hpp"
#include "cc-core/ir/types.hpp"
#include "opt/jump_thread/jump_thread.hpp"

namespace cc_core::jump_thread {
namespace {

struct CompareFact {
  ValId x = 0;
  IrType ty = IrType::I32;
  IrBinOp op = IrBinOp::CmpEq;
  std::int64_t k = 0;
};

struct EdgeFact {
  BlockId dest = 0;
  ValId cond = 0;
  bool truth = false;
  bool forwarded = false;
};

using Wide = __int128;

Wide normalized(std::int64_t k, IrType ty) {
  if (ty == IrType::U64) return static_cast<Wide>(static_cast<std::uint64_t>(k));
  return static_cast<Wide>(ir::normalize_to_type(k, ty));
}

std::pair<Wide, Wide> type_bounds(IrType ty) {
  switch (ty) {
    case IrType::I8: return {-128, 127};
    case IrType::I16: return {-32768, 32767};
    case IrType::I32: return {-2147483648LL, 2147483647LL};
    case IrType::I64: return {static_cast<Wide>(INT64_MIN), static_cast<Wide>(INT64_MAX)};
    case IrType::U8: return {0, 255};
    case IrType::U16: return {0, 65535};
    case IrType::U32: return {0, 4294967295LL};
    default: return {0, static_cast<Wide>(UINT64_MAX)};
  }
}

bool fact_type(IrType t) {
  switch (t) {
    case IrType::I8:
    case IrType::I16:
    case IrType::I32:
    case IrType::I64:
    case IrType::U8:
    case IrType::U16:
    case IrType::U32:
    case IrType::U64:
      return true;
    default:
      return false;
  }
}

IrBinOp inverted(IrBinOp op) {
  return ir::negated_compare(op);
}

// The outcome of `x op2 k2` given `x rel k1`; nothing when undecided.
std::optional<bool> decide(IrBinOp rel, Wide k1, IrBinOp op2, Wide k2, IrType ty) {
  if (rel == IrBinOp::CmpNe) {
    if (k2 != k1) return std::nullopt;
    if (op2 == IrBinOp::CmpEq) return false;
    if (op2 == IrBinOp::CmpNe) return true;
    return std::nullopt;
  }
  auto [min, max] = type_bounds(ty);
  Wide lo = min, hi = max;
  switch (rel) {
    case IrBinOp::CmpEq: lo = hi = k1; break;
    case IrBinOp::CmpLt:
      if (k1 <= min) return std::nullopt;
      hi = k1 - 1;
      break;
    case IrBinOp::CmpLe: hi = k1; break;
    case IrBinOp::CmpGt:
      if (k1 >= max) return std::nullopt;
      lo = k1 + 1;
      break;
    default: lo = k1; break;  // CmpGe
  }
  switch (op2) {
    case IrBinOp::CmpEq:
      if (lo == hi && lo == k2) return true;
      if (k2 < lo || k2 > hi) return false;
      return std::nullopt;
    case IrBinOp::CmpNe:
      if (k2 < lo || k2 > hi) return true;
      if (lo == hi && lo == k2) return false;
      return std::nullopt;
    case IrBinOp::CmpLt:
      if (hi < k2) return true;
      if (lo >= k2) return false;
      return std::nullopt;
    case IrBinOp::CmpLe:
      if (hi <= k2) return true;
      if (lo > k2) return false;
      return std::nullopt;
    case IrBinOp::CmpGt:
      if (lo > k2) return true;
      if (hi <= k2) return false;
      return std::nullopt;
    default:  // CmpGe
      if (lo >= k2) return true;
      if (hi < k2) return false;
      return std::nullopt;
  }
}

// The tables of one call. Rewrites keep the predecessor map up to date and
// leave the clean-up to the end of the call; positions do not change until
// then, and a reachable set that only grows stale errs on the safe side.
struct Context {
  IrFunction& f;
  BlockIndex index;
  HashMap<ValId, CompareFact> facts;
  PredMap preds;  // from reachable blocks only
  UseIndex uses;
  bool changed = false;
  // Every rewrite here moves an edge along a path that was there or drops
  // one, so the order of the start holds for the whole call.
  ReachOrder order = build_reach_order(f);

  void drop_pred(BlockId b, BlockId p) {
    if (auto it = preds.find(b); it != preds.end()) std::erase(it->second, p);
  }
  void add_pred(BlockId b, BlockId p) {
    auto& list = preds[b];
    if (std::find(list.begin(), list.end(), p) == list.end()) list.push_back(p);
  }
};

const PhiIncoming* first_arg_from(const inst::Phi& phi, BlockId pred) {
  for (const auto& a : phi.args)
    if (a.block == pred) return &a;
  return nullptr;
}

// D's branch becomes a jump to K when A is D's only way in.
bool resolve_single_pred_branch(Context& c, BlockId a, BlockId d, std::size_t dpos, BlockId k,
                                BlockId o) {
  if (dpos == 0) return false;
  const auto* p = preds_of(c.preds, d);
  if (!p || p->size() != 1 || (*p)[0] != a || d == k || d == o) return false;
  if (auto oi = c.index.find(o); oi != c.index.end())
    for (auto& i : c.f.blocks[oi->second].insts)
      if (auto* phi = inst_as<inst::Phi>(i))
        std::erase_if(phi->args, [&](const PhiIncoming& x) { return x.block == d; });
  c.f.blocks[dpos].term = term::Jmp{k};
  c.drop_pred(o, d);
  c.changed = true;
  return true;
}

bool try_fact(Context& c, std::size_t apos, const EdgeFact& e) {
  IrFunction& f = c.f;
  auto fi = c.facts.find(e.cond);
  if (fi == c.facts.end()) return false;
  const CompareFact first = fi->second;
  const BlockId a = f.blocks[apos].id;
  const BlockId d = e.dest;
  if (d == a) return false;
  auto di = c.index.find(d);
  if (di == c.index.end()) return false;
  const std::size_t dpos = di->second;
  const IrBlock& db = f.blocks[dpos];
  const auto* dbr = std::get_if<term::Br>(&db.term);
  if (!dbr || !dbr->cond.is_value() || dbr->then_bb == dbr->else_bb) return false;
  const ValId c2 = dbr->cond.id();
  auto si = c.facts.find(c2);
  if (si == c.facts.end() || si->second.ty != first.ty) return false;
  const CompareFact second = si->second;
  bool x_is_phi_of_d = false;
  bool phi_carries_x = false;
  for (const auto& i : db.insts) {
    IrInstKind k = inst_kind(i);
    if (k == IrInstKind::Nop) continue;
    if (const auto* phi = inst_as<inst::Phi>(i)) {
      if (phi->dst == first.x) x_is_phi_of_d = true;
      if (phi->dst == second.x && !phi_carries_x)
        for (const auto& arg : phi->args)
          if (arg.block == a && arg.value.is_value_of(first.x)) phi_carries_x = true;
      continue;
    }
    const auto* bin = inst_as<inst::BinOp>(i);
    if (!bin || bin->dst != c2) return false;
  }
  // A phi of D names a new value on every entry into D: the value A tested
  // is the one it had before the edge, not the one D compares.
  if (second.x == first.x ? x_is_phi_of_d : !phi_carries_x) return false;
  IrBinOp rel = e.truth ? first.op : inverted(first.op);
  std::optional<bool> known = decide(rel, normalized(first.k, first.ty), second.op,
                                     normalized(second.k, first.ty), first.ty);
  if (!known) return false;
  const BlockId k = *known ? dbr->then_bb : dbr->else_bb;
  const BlockId o = *known ? dbr->else_bb : dbr->then_bb;
  const std::int64_t result = *known ? 1 : 0;

  bool simple = k == d || k == a;
  if (!simple && !e.forwarded)
    if (const auto* abr = std::get_if<term::Br>(&f.blocks[apos].term))
      simple = abr->then_bb == k || abr->else_bb == k;
  if (simple) return resolve_single_pred_branch(c, a, d, dpos, k, o);
  auto ki = c.index.find(k);
  if (ki == c.index.end()) return false;
  const std::size_t kpos = ki->second;
  const IrBlock& kb = f.blocks[kpos];
  auto fallback = [&] { return resolve_single_pred_branch(c, a, d, dpos, k, o); };
  for (const auto& i : kb.insts)
    if (const auto* phi = inst_as<inst::Phi>(i))
      if (first_arg_from(*phi, a)) return fallback();
  HashSet<ValId> s{c2};
  HashMap<ValId, IrOperand> m{{c2, IrOperand::c(result)}};
  for (const auto& i : db.insts)
    if (const auto* phi = inst_as<inst::Phi>(i)) s.insert(phi->dst);
  for (const auto& i : db.insts) {
    const auto* phi = inst_as<inst::Phi>(i);
    if (!phi) continue;
    const PhiIncoming* arg = first_arg_from(*phi, a);
    if (!arg || (arg->value.is_value() && s.contains(arg->value.id()))) return fallback();
    m[phi->dst] = arg->value;
  }
  for (const auto& i : kb.insts) {
    const auto* phi = inst_as<inst::Phi>(i);
    if (!phi) continue;
    const PhiIncoming* arg = first_arg_from(*phi, d);
    if (!arg) return fallback();
    if (arg->value.is_value() && s.contains(arg->value.id())) {
      auto mi = m.find(arg->value.id());
      if (mi == m.end()) return fallback();
      if (mi->second.is_value() && s.contains(mi->second.id())) return fallback();
    }
  }
  if (values_used_past(f.blocks, c.index, c.uses, k, d, d, s, true, &c.order)) return fallback();
  // The edge rewrite.
  IrBlock& ab = f.blocks[apos];
  if (e.forwarded) {
    ab.term = term::Jmp{k};
  } else if (auto* abr = std::get_if<term::Br>(&ab.term)) {
    if (e.truth)
      abr->then_bb = k;
    else
      abr->else_bb = k;
  }
  for (auto& i : f.blocks[kpos].insts) {
    auto* phi = inst_as<inst::Phi>(i);
    if (!phi) continue;
    IrOperand v = first_arg_from(*phi, d)->value;
    if (v.is_value())
      if (auto mi = m.find(v.id()); mi != m.end()) v = mi->second;
    phi->args.push_back(PhiIncoming{v, a});
    if (v.is_value()) c.uses[v.id()].push_back({k, true, a});
  }
  for (auto& i : f.blocks[dpos].insts)
    if (auto* phi = inst_as<inst::Phi>(i))
      std::erase_if(phi->args, [&](const PhiIncoming& x) { return x.block == a; });
  c.drop_pred(d, a);
  c.add_pred(k, a);
  c.changed = true;
  return true;
}

}  // namespace

bool thread_implied_comparisons(IrFunction& f) {
  Context c{f, build_block_index(f), {}, {}, build_use_index(f), false};
  for (const auto& b : f.blocks)
    for (const auto& i : b.insts) {
      const auto* bin = inst_as<inst::BinOp>(i);
      if (!bin || !bin->lhs.is_value() || !bin->rhs.is_const() || !fact_type(bin->ty)) continue;
      if (bin->op < IrBinOp::CmpEq) continue;
      c.facts[bin->dst] = CompareFact{bin->lhs.id(), bin->ty, bin->op, bin->rhs.constant()};
    }
  if (c.facts.empty() || f.blocks.empty()) return false;
  std::vector<std::uint8_t> reach(f.blocks.size(), 0);
  std::vector<std::size_t> stack{0};
  while (!stack.empty()) {
    std::size_t p = stack.back();
    stack.pop_back();
    if (reach[p]) continue;
    reach[p] = 1;
    for (BlockId s : ir::successors(f.blocks[p].term))
      if (auto it = c.index.find(s); it != c.index.end() && !reach[it->second])
        stack.push_back(it->second);
  }
  for (std::size_t p = 0; p < f.blocks.size(); ++p) {
    if (!reach[p]) continue;
    for (BlockId s : ir::successors(f.blocks[p].term)) {
      auto& list = c.preds[s];
      if (std::find(list.begin(), list.end(), f.blocks[p].id) == list.end())
        list.push_back(f.blocks[p].id);
    }
  }
  for (std::size_t apos = 0; apos < f.blocks.size(); ++apos) {
    if (!reach[apos]) continue;
    const IrBlock& ab = f.blocks[apos];
    std::vector<EdgeFact> edge_facts;
    if (const auto* br = std::get_if<term::Br>(&ab.term)) {
      if (br->cond.is_value() && br->then_bb != br->else_bb) {
        edge_facts.push_back({br->then_bb, br->cond.id(), true, false});
        edge_facts.push_back({br->else_bb, br->cond.id(), false, false});
      }
    } else if (const auto* j = std::get_if<term::Jmp>(&ab.term)) {
      const auto* p = preds_of(c.preds, ab.id);
      if (p && p->size() == 1 && (*p)[0] != j->target && (*p)[0] != ab.id) {
        if (auto pi = c.index.find((*p)[0]); pi != c.index.end()) {
          const auto* pbr = std::get_if<term::Br>(&f.blocks[pi->second].term);
          if (pbr && pbr->cond.is_value() && pbr->then_bb != pbr->else_bb) {
            if (pbr->then_bb == ab.id)
              edge_facts.push_back({j->target, pbr->cond.id(), true, true});
            else if (pbr->else_bb == ab.id)
              edge_facts.push_back({j->target, pbr->cond.id(), false, true});
          }
        }
      }
    }
    for (const auto& e : edge_facts) try_fact(c, apos, e);
  }
  if (c.changed) cleanup_constant_branches(f);
  return c.changed;
}

}  // namespace cc_core::jump_thread
