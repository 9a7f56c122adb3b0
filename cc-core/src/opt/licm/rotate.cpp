// Guarded rotation: a small top-tested loop whose first body block loads
// through an address invariant in the loop becomes a bottom-tested loop
// behind a guard. The header's computation is copied into the preheader,
// which decides whether the loop runs at all, and into the latch, which
// decides whether it runs again; the emptied header is left unreachable.
// The body's first block then runs on every pass, so the load in it can be
// hoisted.
#include <algorithm>
#include <utility>

#include "cc-core/ir/query.hpp"
#include "opt/licm/licm.hpp"
#include "opt/purity/purity.hpp"

namespace cc_core::licm {
namespace {

// Upper bound on rotations in one run over a function; new preheaders don't count towards it.
constexpr int kMaxRotations = 8;
// Limit on header instructions worth copying. Each is cloned twice, so a rotation adds at most 16
// of them.
constexpr std::size_t kMaxCopied = 8;

// A header phi split by entering edge: from_pre stands for dst in the preheader's copy of the
// header, from_latch in the latch's copy.
struct HeaderPhi {
  IrOperand from_pre, from_latch;
  ValId dst;
  IrType ty;
};

// Refused leaves the function as it was, so the caller may try the next loop with the same
// dominator tree. After the other two that tree and the loop sets are stale.
enum class Attempt : std::uint8_t { Refused, Rotated, NewPreheader };

// An allowlist: an instruction not named here, such as a load or a call, makes the whole loop
// refuse rotation.
bool copyable_header_inst(const IrInst& i) {
  if (const auto* b = inst_as<inst::BinOp>(i)) return b->op != IrBinOp::Div && b->op != IrBinOp::Rem;
  switch (inst_kind(i)) {
    case IrInstKind::Cast:
    case IrInstKind::Neg:
    case IrInstKind::Not:
    case IrInstKind::Gep:
    case IrInstKind::GlobalAddr: return true;
    default: return false;
  }
}

// Tests everything first and edits last, so a refusal needs no undoing. Positions and block ids
// are used interchangeably, which holds because the caller checked that they are equal.
Attempt try_rotate(IrFunction& f, std::size_t h, const LoopBlockSet& body, const DomTree& t) {
  if (h == 0) return Attempt::Refused;
  const BlockId hid = f.blocks[h].id;
  std::vector<std::size_t> latches;
  for (std::size_t b : body)
    for (BlockId s : ir::unique_successors(f.blocks[b].term))
      if (s == h) {
        latches.push_back(b);
        break;
      }
  // A branch with both sides on the header can list its block twice in preds, hence the duplicate
  // test.
  std::vector<std::size_t> outside;
  for (std::size_t p : t.preds[h])
    if (!body.contains(p) && std::find(outside.begin(), outside.end(), p) == outside.end())
      outside.push_back(p);
  if (outside.empty()) return Attempt::Refused;
  const auto* pj = std::get_if<term::Jmp>(&f.blocks[outside[0]].term);
  // The guard replaces the preheader's terminator, so that block must do nothing but jump to the
  // header. A loop entered from two blocks, or straight from a conditional branch, gets a
  // preheader now and is tried again after the restart.
  if (outside.size() != 1 || !pj || pj->target != hid) {
    if (latches.size() != 1 || latches[0] == h) return Attempt::Refused;
    ensure_preheader(f, h, body, t.preds);
    return Attempt::NewPreheader;
  }
  const std::size_t ph = outside[0];
  if (latches.size() != 1 || latches[0] == h) return Attempt::Refused;
  const std::size_t l = latches[0];
  const auto* lj = std::get_if<term::Jmp>(&f.blocks[l].term);
  // The latch's terminator will be overwritten with the header's branch; a conditional latch would
  // lose its second target.
  if (!lj || lj->target != hid) return Attempt::Refused;
  const auto* hbr = std::get_if<term::Br>(&f.blocks[h].term);
  // Exactly one side must stay in the loop, otherwise the header isn't its exit test.
  if (!hbr || body.contains(hbr->then_bb) == body.contains(hbr->else_bb)) return Attempt::Refused;
  const term::Br header_br = *hbr;  // blocks are appended below
  const term::Br* br = &header_br;
  const bool body_first = body.contains(br->then_bb);
  const std::size_t b = body_first ? br->then_bb : br->else_bb;
  const std::size_t e = body_first ? br->else_bb : br->then_bb;
  if (b == h || e >= f.blocks.size()) return Attempt::Refused;
  // With the header as sole predecessor, b ends up with exactly two, the new block and the latch,
  // which match the two entries of the phis moved there.
  if (t.preds[b].size() != 1 || t.preds[b][0] != h) return Attempt::Refused;
  // The exit will be reached from the preheader and the latch instead of the header, so a phi
  // entry naming the header would match no edge.
  for (const IrInst& i : f.blocks[e].insts)
    if (const auto* phi = inst_as<inst::Phi>(i))
      for (const auto& a : phi->args)
        if (a.block == hid) return Attempt::Refused;
  // Maps each value defined in the loop to its instruction. The same walk refuses anything that
  // may write memory, since a load from a fixed address gives one value on all passes only if
  // nothing stores in between.
  HashMap<ValId, const IrInst*> defined;
  for (std::size_t x : body) {
    for (const IrInst& i : f.blocks[x].insts) {
      switch (inst_kind(i)) {
        case IrInstKind::DynAlloca:
        case IrInstKind::Store:
        case IrInstKind::Asm: return Attempt::Refused;
        case IrInstKind::Call: {
          const auto& c = *std::get<inst::Call>(i).data;
          if (!c.fn_name || !purity::call_is_side_effect_free(f, *c.fn_name)) return Attempt::Refused;
          break;
        }
        default: break;
      }
      ir::for_each_def(i, [&](ValId d) { defined[d] = &i; });
    }
  }
  // An address is invariant when defined before the loop, or computed in
  // it by a gep, cast or global_addr of invariant values (a field address).
  auto invariant_address = [&](ValId p) {
    // Walks the address back through its operands. For p = gep q, q = gep r with r defined before
    // the loop, p is depth 0, q depth 1, and r isn't in the map, so p is invariant. The depth
    // limit also bounds the work, as shared operands are visited again.
    std::vector<std::pair<ValId, int>> work{{p, 0}};
    while (!work.empty()) {
      auto [v, depth] = work.back();
      work.pop_back();
      auto it = defined.find(v);
      if (it == defined.end()) continue;
      const IrInst& d = *it->second;
      const IrInstKind k = inst_kind(d);
      if (depth >= 4 ||
          (k != IrInstKind::Gep && k != IrInstKind::Cast && k != IrInstKind::GlobalAddr))
        return false;
      ir::for_each_used_value(d, [&](ValId u) { work.emplace_back(u, depth + 1); });
    }
    return true;
  };
  // Just b is searched: it is the block that rotation makes certain to run once the guard has
  // passed.
  bool invariant_load = false;
  for (const IrInst& i : f.blocks[b].insts) {
    if (inst_as<inst::Phi>(i)) return Attempt::Refused;  // its entry would name the emptied header
    if (const auto* ld = inst_as<inst::Load>(i))
      if (!ld->is_volatile && ld->ptr.is_value() && invariant_address(ld->ptr.id()))
        invariant_load = true;
  }
  if (!invariant_load) return Attempt::Refused;
  std::vector<HeaderPhi> phis;
  std::vector<IrInst> copied;
  const BlockId pid = f.blocks[ph].id, lid = f.blocks[l].id;
  for (const IrInst& i : f.blocks[h].insts) {
    if (inst_as<inst::Nop>(i)) continue;
    if (const auto* phi = inst_as<inst::Phi>(i)) {
      // Phis must lead the header and have one entry for the preheader and one for the latch, in
      // either order; the swap below sorts them out.
      if (!copied.empty() || phi->args.size() != 2) return Attempt::Refused;
      const PhiIncoming* a = &phi->args[0];
      const PhiIncoming* c = &phi->args[1];
      if (a->block != pid) std::swap(a, c);
      if (a->block != pid || c->block != lid) return Attempt::Refused;
      phis.push_back({a->value, c->value, phi->dst, phi->ty});
      continue;
    }
    if (!copyable_header_inst(i)) return Attempt::Refused;
    copied.push_back(i);
  }
  if (phis.empty() || copied.size() > kMaxCopied) return Attempt::Refused;
  HashSet<ValId> results, phi_results;
  for (const IrInst& i : copied) ir::insert_inst_defs(i, results);
  for (const auto& p : phis) phi_results.insert(p.dst);
  // A value the header computes and feeds back would lose its definition.
  for (const auto& p : phis)
    if (p.from_latch.is_value() && results.contains(p.from_latch.id())) return Attempt::Refused;
  // When the header is the exit's one predecessor, the rotated exit has just the guard and the
  // latch, so a two-entry phi can merge the final values there.
  const bool e_single = t.preds[e].size() == 1 && t.preds[e][0] == h;
  HashSet<ValId> used_after;
  auto dominates = [&](std::size_t a, std::size_t c) { return a == c || t.dominates_pos(a, c); };
  for (std::size_t x = 0; x < f.blocks.size(); ++x) {
    if (x == h) continue;
    bool bad = false;
    // Copies get fresh names and the header is emptied, so a computed header value may not be read
    // elsewhere. Phi results may: in the body the phi moved to b keeps its id, and past the exit a
    // new phi supplies them, provided the exit dominates the use.
    auto check = [&](ValId v) {
      if (results.contains(v)) bad = true;
      if (!body.contains(x) && phi_results.contains(v)) {
        if (e_single && dominates(e, x))
          used_after.insert(v);
        else
          bad = true;
      }
    };
    for (const IrInst& i : f.blocks[x].insts) ir::for_each_used_value(i, check);
    for (ValId v : ir::terminator_used_values(f.blocks[x].term)) check(v);
    if (bad) return Attempt::Refused;
  }

  // Rotate.
  const std::size_t n = f.blocks.size();
  // The new block lies between guard and b and runs once, only when the loop is entered. Taking
  // the next position as its id keeps ids equal to positions.
  const auto nid = static_cast<BlockId>(n);
  const BlockId bid = f.blocks[b].id, eid = f.blocks[e].id;
  {
    IrBlock nb;
    nb.id = nid;
    nb.term = term::Jmp{bid};
    f.blocks.push_back(std::move(nb));
  }
  // For i = phi(0, i2) and c = i < n, the preheader's copy becomes 0 < n and the latch's i2 < n.
  // An entry may itself be a header phi, as when two values swap each pass; operands are looked up
  // once, not followed further, so the swap stays right.
  HashMap<ValId, IrOperand> m1, m2;
  for (const auto& p : phis) {
    m1[p.dst] = p.from_pre;
    m2[p.dst] = p.from_latch;
  }
  IrOperand c1 = br->cond, c2 = br->cond;
  const bool then_is_body = body_first;
  std::vector<IrInst> copy1 = clone_with_substitution(f, copied, m1, c1);
  std::vector<IrInst> copy2 = clone_with_substitution(f, copied, m2, c2);
  const BlockId then_id = br->then_bb, else_id = br->else_bb;
  for (auto& i : copy1) ir::block_push_inst(f.blocks[ph], std::move(i));
  f.blocks[ph].term = term::Br{c1, then_is_body ? nid : eid, then_is_body ? eid : nid};
  for (auto& i : copy2) ir::block_push_inst(f.blocks[l], std::move(i));
  // Same targets in the same order as the header's branch, so another pass goes straight to b and
  // skips the new block.
  f.blocks[l].term = term::Br{c2, then_id, else_id};
  std::vector<IrInst> b_phis, e_phis;
  std::vector<std::pair<ValId, ValId>> renamed;
  for (const auto& p : phis) {
    // The exit phi takes what the header phi would have held on leaving. With i counting from 0 to
    // n, n = 0 leaves by the guard with 0, and n = 3 by the latch with i2 = 3.
    if (used_after.contains(p.dst)) {
      ValId v = ir::fresh_value(f, p.ty);
      e_phis.push_back(inst::Phi{v, p.ty, {{p.from_pre, pid}, {p.from_latch, lid}}});
      renamed.emplace_back(p.dst, v);
    }
    b_phis.push_back(inst::Phi{p.dst, p.ty, {{p.from_pre, nid}, {p.from_latch, lid}}});
  }
  // Phis have to stand before a block's other instructions, so the list is rebuilt with them in
  // front.
  auto prepend = [&](std::size_t x, std::vector<IrInst> front) {
    std::vector<IrInst> all = std::move(front);
    for (auto& i : f.blocks[x].insts) all.push_back(std::move(i));
    ir::block_clear_insts(f.blocks[x]);
    ir::block_extend_insts(f.blocks[x], std::move(all));
  };
  prepend(b, std::move(b_phis));
  if (!e_phis.empty()) prepend(e, std::move(e_phis));
  for (std::size_t x = 0; x < f.blocks.size(); ++x) {
    if (x == h || body.contains(x)) continue;
    for (const auto& [from, to] : renamed) {
      for (IrInst& i : f.blocks[x].insts) {
        // The exit phis themselves read the entering values, not the old result.
        if (x == e && inst_as<inst::Phi>(i)) {
          const ValId d = std::get<inst::Phi>(i).dst;
          bool fresh = std::any_of(renamed.begin(), renamed.end(),
                                   [&](const auto& r) { return r.second == d; });
          if (fresh) continue;
        }
        replace_value_in_inst(i, from, to);
      }
      replace_value_in_terminator(f.blocks[x].term, from, to);
    }
  }
  // Guard and latch were its two predecessors and both now branch elsewhere. The block is kept,
  // since erasing it would shift the positions after it.
  ir::block_clear_insts(f.blocks[h]);
  f.blocks[h].term = term::Unreachable{};
  return Attempt::Rotated;
}

}  // namespace

// Clones in order and records each new result in `map`, so later clones read earlier ones: with i
// mapped to 0, t = i + 1, c = t < n gives t' = 0 + 1, c' = t' < n. `cond` is translated last, as
// it may name one of these results.
std::vector<IrInst> clone_with_substitution(IrFunction& f, const std::vector<IrInst>& insts,
                                            HashMap<ValId, IrOperand>& map, IrOperand& cond) {
  std::vector<IrInst> out;
  out.reserve(insts.size());
  for (const IrInst& i : insts) {
    IrInst c = ir::clone_inst(i);
    ir::for_each_operand(c, [&](IrOperand& op) {
      if (!op.is_value()) return;
      if (auto it = map.find(op.id()); it != map.end()) op = it->second;
    });
    auto old = ir::inst_dst(c);
    if (old) {
      auto ty = f.value_types.find(*old);
      if (ty == f.value_types.end()) ir::internal_error("licm: copied instruction without a type");
      const ValId fresh = ir::fresh_value(f, ty->second);
      // Not every instruction kind has a dst member, so the assignment is compiled just for those
      // that do.
      std::visit(
          [&](auto& x) {
            if constexpr (requires { x.dst; }) x.dst = fresh;
          },
          c);
      map[*old] = IrOperand::v(fresh);
    }
    out.push_back(std::move(c));
  }
  if (cond.is_value())
    if (auto it = map.find(cond.id()); it != map.end()) cond = it->second;
  return out;
}

// Repeats until every loop refuses or a cap is hit. A rotated loop isn't taken again, because its
// latch now ends in a branch where try_rotate wants a jump.
bool rotate_guarded_loops(IrFunction& f) {
  if (f.blocks.size() < 2 || !ids_are_positions(f)) return false;
  int rotations = 0;
  // Each new preheader is made once per loop, so the restarts end.
  for (std::size_t restarts = 0; rotations < kMaxRotations && restarts <= f.blocks.size() * 2;
       ++restarts) {
    DomTree t = dom::compute_dominators(f);
    PositionLoops loops = loops_by_position(f, t);
    Attempt last = Attempt::Refused;
    for (std::size_t h : loop_order(loops, t)) {
      last = try_rotate(f, h, loops[h], t);
      // Any change outdates `t` and `loops`, so the scan stops here and the outer loop rebuilds
      // both.
      if (last != Attempt::Refused) break;
    }
    if (last == Attempt::Refused) break;
    if (last == Attempt::Rotated) ++rotations;
  }
  return rotations > 0;
}

}  // namespace cc_core::licm
