// Loop-carried 8- and 16-bit values. A U8 or U16 phi that is only read
// zero-extended and only fed by truncations makes every iteration extend
// and cut the value again. When the update feeding it is single-use
// arithmetic on the extension, the update is recomputed in the narrow type
// (the low bits of Add, Sub, And, Or, Xor, Neg and Not depend only on the
// low bits of their operands); otherwise, in a small loop, the phi is kept
// in the wide type, the truncations becoming masks, which holds the same
// value because the extension of a phi always lies within the mask.
#include <algorithm>
#include <variant>
#include <vector>

#include "cc-core/ir/query.hpp"
#include "cc-core/ir/types.hpp"
#include "opt/combine/const_plans.hpp"
#include "opt/combine/early_groups.hpp"
#include "opt/combine/narrow_webs.hpp"
#include "opt/combine/queries.hpp"

namespace cc_core::combine {
namespace {

// Most instructions, summed over the blocks of a loop, for which widen_loop_phis acts: 24 still
// passes, 25 does not.
constexpr std::size_t kSmallLoop = 24;
// Limits the recursion of Planner::plan. Beyond this level a value becomes a leaf without a look
// at its definition.
constexpr int kPlanDepth = 31;

bool word_type(IrType t) { return t == IrType::I32 || t == IrType::U32; }

// Block positions by id and the distinct successor positions of each
// block.
struct BlockGraph {
  // Positions are indexes into f.blocks, so the graph holds only while no block is added, removed
  // or moved.
  HashMap<BlockId, std::size_t> pos;
  std::vector<std::vector<std::size_t>> succ, pred;

  explicit BlockGraph(const IrFunction& f) : succ(f.blocks.size()), pred(f.blocks.size()) {
    for (std::size_t b = 0; b < f.blocks.size(); ++b) pos[f.blocks[b].id] = b;
    // An edge to an id that no block has is left out.
    for (std::size_t b = 0; b < f.blocks.size(); ++b)
      for (BlockId s : ir::unique_successors(f.blocks[b].term))
        if (auto it = pos.find(s);
            it != pos.end() && std::find(succ[b].begin(), succ[b].end(), it->second) == succ[b].end())
          succ[b].push_back(it->second);
    for (std::size_t b = 0; b < succ.size(); ++b)
      for (std::size_t s : succ[b]) pred[s].push_back(b);
  }

  // The positions reached from b's successors (or, backwards, from its
  // predecessors), b itself only when a path comes back to it.
  std::vector<std::uint8_t> reached(std::size_t b, bool forward) const {
    const auto& next = forward ? succ : pred;
    std::vector<std::uint8_t> seen(succ.size(), 0);
    // The walk starts from the neighbours of `b` and not from `b`, which is what lets on_cycle
    // tell a loop from a block that is merely there.
    std::vector<std::size_t> work(next[b].begin(), next[b].end());
    while (!work.empty()) {
      const std::size_t x = work.back();
      work.pop_back();
      if (seen[x]) continue;
      seen[x] = 1;
      for (std::size_t y : next[x])
        if (!seen[y]) work.push_back(y);
    }
    return seen;
  }
  bool on_cycle(std::size_t b) const { return reached(b, true)[b] != 0; }
  // The blocks both reached from b and reaching b, b included.
  std::vector<std::size_t> loop_of(std::size_t b) const {
    // In nested loops the outer blocks are also reached from an inner block and lead back to it,
    // so the outer loop's instructions count towards the size too.
    const auto fwd = reached(b, true), back = reached(b, false);
    std::vector<std::size_t> out;
    for (std::size_t x = 0; x < fwd.size(); ++x)
      if ((fwd[x] && back[x]) || x == b) out.push_back(x);
    return out;
  }
};

// The zero extensions of the phi p (of type t) that are its only
// readers, when every reader is one: positions and casts.
struct Extension {
  DefPos at;
  ValId dst = 0;
  IrType to = IrType::I32;
};
// Where each value is read: the instructions by position (once per
// instruction), and the values some terminator reads.
struct Readers {
  HashMap<ValId, std::vector<DefPos>> insts;
  HashSet<ValId> terminators;

  explicit Readers(const IrFunction& f) {
    for (std::size_t b = 0; b < f.blocks.size(); ++b) {
      const auto& blk = f.blocks[b];
      for (std::size_t k = 0; k < blk.insts.size(); ++k)
        ir::for_each_used_value(blk.insts[k], [&](ValId v) {
          auto& l = insts[v];
          // Instructions are visited in order, so comparing with the last entry is enough to keep
          // an instruction that reads a value twice, such as x + x, from being listed twice.
          if (l.empty() || l.back().block != b || l.back().inst != k) l.push_back(DefPos{b, k});
        });
      ir::for_each_terminator_operand(blk.term, [&](const IrOperand& op) {
        if (op.is_value()) terminators.insert(op.id());
      });
    }
  }
};

std::optional<std::vector<Extension>> phi_extensions(const IrFunction& f, const Readers& readers,
                                                     ValId p, IrType t,
                                                     bool (*allowed)(IrType, IrType)) {
  // A phi without readers gives nothing, so a returned list is never empty and the callers may
  // take its front().
  auto it = readers.insts.find(p);
  if (it == readers.insts.end() || readers.terminators.contains(p)) return std::nullopt;
  std::vector<Extension> out;
  for (const DefPos& at : it->second) {
    const auto* c = inst_as<inst::Cast>(f.blocks[at.block].insts[at.inst]);
    // One reader of another kind, another phi included, rejects the whole phi, since that reader
    // relies on the narrow value as it is.
    if (!c || c->kind != IrCastKind::Zext || !c->src.is_value_of(p) || c->from != t ||
        !allowed(t, c->to))
      return std::nullopt;
    out.push_back(Extension{at, c->dst, c->to});
  }
  return out;
}

// Whether a block holds a U8 or U16 phi.
bool has_narrow_phi(const IrBlock& blk) {
  return std::any_of(blk.insts.begin(), blk.insts.end(), [](const IrInst& i) {
    const auto* p = inst_as<inst::Phi>(i);
    return p && (p->ty == IrType::U8 || p->ty == IrType::U16);
  });
}

// Expects U8 or U16; any type but U8 gets the 16-bit mask.
std::int64_t mask_of(IrType t) { return t == IrType::U8 ? 0xff : 0xffff; }

// A narrowing plan: the arithmetic of a truncated value rebuilt in the
// narrow type.
struct PlanRef {
  // An index and not a pointer, because `nodes` may reallocate while the plan grows.
  std::optional<std::size_t> node;  // a node of the plan, else `op`
  IrOperand op;
};
struct PlanNode {
  enum class Kind : std::uint8_t { Binary, Neg, Not, Leaf } kind = Kind::Leaf;
  IrBinOp op = IrBinOp::Add;
  PlanRef a, b;
  IrOperand leaf;
  IrType leaf_ty = IrType::I32;
};

// Builds a plan for one truncation to `t` without touching the function. `watched` is the loop
// phi, and `found` tells whether the arithmetic reaches an extension of it. `fallback` is the type
// assumed for a value missing from the type table.
struct Planner {
  const IrFunction& f;
  const DefPositions& defs;
  const UseCounts& uses;
  IrType fallback;
  IrType t;
  ValId watched;
  bool found = false;
  std::vector<PlanNode> nodes;

  // Types strictly wider than `t`: the 32-bit ones, and for U8 the 16-bit ones as well.
  bool wide(IrType x) const {
    if (word_type(x)) return true;
    return t == IrType::U8 && (x == IrType::I16 || x == IrType::U16);
  }
  // plan() calls this only after planning a node's operands, so operands have lower indexes than
  // the node that uses them. build_plan depends on that order.
  PlanRef node(PlanNode n) {
    nodes.push_back(std::move(n));
    return PlanRef{nodes.size() - 1, {}};
  }
  PlanRef leaf(const IrOperand& v, IrType ty) {
    PlanNode n;
    n.leaf = v;
    n.leaf_ty = ty;
    return node(std::move(n));
  }
  bool single(ValId v) const { return use_count(uses, v) == 1; }

  PlanRef plan(const IrOperand& op, int level) {
    // Only the low bits matter. For U8 a constant -1 becomes 255, and 5 + 255 = 260 cuts to 4,
    // just as 5 - 1 does.
    if (op.is_const()) return PlanRef{std::nullopt, IrOperand::c(op.constant() & mask_of(t))};
    const ValId v = op.id();
    auto ty_it = f.value_types.find(v);
    const IrType ty = ty_it != f.value_types.end() ? ty_it->second : fallback;
    const IrInst* i = level > kPlanDepth ? nullptr : find_def_inst(defs, f.blocks, v);
    if (!i) return leaf(op, ty);
    if (const auto* b = inst_as<inst::BinOp>(*i)) {
      const bool bitwise = b->op == IrBinOp::Add || b->op == IrBinOp::Sub ||
                           b->op == IrBinOp::And || b->op == IrBinOp::Or || b->op == IrBinOp::Xor;
      // Arithmetic with another reader becomes a leaf: its wide result is needed anyway, so
      // rebuilding it would only add work.
      if (bitwise && wide(b->ty) && single(v)) {
        PlanNode n;
        n.kind = PlanNode::Kind::Binary;
        n.op = b->op;
        n.a = plan(b->lhs, level + 1);
        n.b = plan(b->rhs, level + 1);
        return node(std::move(n));
      }
    } else if (const auto* c = inst_as<inst::Cast>(*i)) {
      // Cutting the extension of a `t` value gives that value back, so the source is used
      // directly. That needs no single use, as the extension stays for its other readers.
      if (c->kind == IrCastKind::Zext && c->from == t) {
        if (c->src.is_value_of(watched)) found = true;
        return PlanRef{std::nullopt, c->src};
      }
      const bool ext = (c->kind == IrCastKind::Zext || c->kind == IrCastKind::Sext) && wide(c->from);
      const bool cut = c->kind == IrCastKind::Trunc && wide(c->to);
      // Conversions between types wider than `t` leave the low bits alone, so the plan looks
      // through them to their source.
      if ((ext || cut) && single(v)) return plan(c->src, level + 1);
    } else if (const auto* n = inst_as<inst::Neg>(*i); n && wide(n->ty) && single(v)) {
      PlanNode out;
      out.kind = PlanNode::Kind::Neg;
      out.a = plan(n->src, level + 1);
      return node(std::move(out));
    } else if (const auto* n = inst_as<inst::Not>(*i); n && wide(n->ty) && single(v)) {
      PlanNode out;
      out.kind = PlanNode::Kind::Not;
      out.a = plan(n->src, level + 1);
      return node(std::move(out));
    }
    return leaf(op, ty);
  }
};

bool update_source_type(IrType t, IrType from) {
  if (t == IrType::U8)
    return from == IrType::I16 || from == IrType::I32 || from == IrType::U16 || from == IrType::U32;
  return word_type(from);
}

// The plan as instructions of type t: the value of each node in order,
// leaves cut to t. Nothing when a leaf is not an integer wider than t.
std::optional<std::pair<std::vector<IrInst>, IrOperand>> build_plan(
    const Planner& plan, const PlanRef& result, FreshValues& fresh) {
  // All leaves are checked before any instruction or fresh value is made, so a rejected plan
  // leaves nothing behind.
  const std::uint32_t width = ir::type_byte_size(plan.t);
  for (const auto& n : plan.nodes)
    if (n.kind == PlanNode::Kind::Leaf && n.leaf_ty != plan.t &&
        (!ir::is_integer_type(n.leaf_ty) || ir::type_byte_size(n.leaf_ty) <= width))
      return std::nullopt;
  std::vector<IrInst> out;
  std::vector<IrOperand> values(plan.nodes.size());
  // Reads `values` of an earlier node, which the forward loop below has already filled in.
  auto operand = [&](const PlanRef& r) { return r.node ? values[*r.node] : r.op; };
  for (std::size_t k = 0; k < plan.nodes.size(); ++k) {
    const PlanNode& n = plan.nodes[k];
    // A leaf already of type `t` stands for itself and needs no instruction.
    if (n.kind == PlanNode::Kind::Leaf && n.leaf_ty == plan.t) {
      values[k] = n.leaf;
      continue;
    }
    const ValId d = fresh.make(plan.t);
    values[k] = IrOperand::v(d);
    switch (n.kind) {
      case PlanNode::Kind::Binary:
        out.push_back(inst::BinOp{d, n.op, plan.t, operand(n.a), operand(n.b)});
        break;
      case PlanNode::Kind::Neg:
        out.push_back(inst::Neg{d, plan.t, operand(n.a)});
        break;
      case PlanNode::Kind::Not:
        out.push_back(inst::Not{d, plan.t, operand(n.a)});
        break;
      case PlanNode::Kind::Leaf:
        out.push_back(inst::Cast{d, IrCastKind::Trunc, n.leaf_ty, plan.t, n.leaf});
        break;
    }
  }
  // The list may be empty. When the truncation cuts the phi's extension directly, the result is
  // the phi itself and the truncation just disappears.
  return std::pair{std::move(out), operand(result)};
}

bool to_word(IrType, IrType to) { return word_type(to); }
bool to_word_or_half(IrType t, IrType to) {
  return word_type(to) || (t == IrType::U8 && (to == IrType::I16 || to == IrType::U16));
}

}  // namespace

// Take a U8 phi x with Trunc(Zext(x) + 1) as its update. The plan is one Add of x and 1, emitted
// in U8 where the truncation stood. For x = 255 the wide sum 256 cuts to 0, and the U8 sum wraps
// to 0 too. All plans are made before the first change, since they rely on positions and use
// counts of the unchanged function.
bool narrow_loop_updates(IrFunction& f, TableMemo* tables) {
  // Only the byte and halfword phis of loops are rewritten.
  if (std::none_of(f.blocks.begin(), f.blocks.end(), has_narrow_phi)) return false;
  const UseCounts uses = use_counts(f, tables);
  const DefPositions defs = def_positions(f, tables);
  const BlockGraph graph(f);
  const Readers readers(f);
  struct Record {
    DefPos trunc;
    ValId result = 0;
    Planner plan;
    PlanRef ref;
  };
  std::vector<Record> records;
  for (std::size_t b = 0; b < f.blocks.size(); ++b) {
    if (!has_narrow_phi(f.blocks[b]) || !graph.on_cycle(b)) continue;
    for (const auto& i : f.blocks[b].insts) {
      const auto* p = inst_as<inst::Phi>(i);
      if (!p || (p->ty != IrType::U8 && p->ty != IrType::U16)) continue;
      const auto exts = phi_extensions(f, readers, p->dst, p->ty, to_word);
      if (!exts) continue;
      const IrType w = exts->front().to;
      // The extensions must agree exactly here, signedness included, because `w` also serves as
      // the planner's fallback type.
      if (std::any_of(exts->begin(), exts->end(), [&](const Extension& e) { return e.to != w; }))
        continue;
      std::vector<Record> mine;
      bool ok = true;
      for (const auto& a : p->args) {
        if (a.value.is_const()) continue;
        const IrInst* d = find_def_inst(defs, f.blocks, a.value.id());
        const auto* t = d ? inst_as<inst::Cast>(*d) : nullptr;
        // The truncation is going to be removed, so this phi must be its only reader. One
        // unsuitable argument rejects the phi, even if its other updates could be narrowed.
        if (use_count(uses, a.value.id()) != 1 || !t || t->kind != IrCastKind::Trunc ||
            t->to != p->ty || !update_source_type(p->ty, t->from)) {
          ok = false;
          break;
        }
        Planner plan{f, defs, uses, w, p->ty, p->dst, false, {}};
        const PlanRef ref = plan.plan(t->src, 0);
        // A value that does not depend on the phi, such as one computed ahead of the loop, keeps
        // its truncation.
        if (plan.found) mine.push_back(Record{defs.at(a.value.id()), a.value.id(), std::move(plan), ref});
      }
      if (!ok) continue;
      for (auto& r : mine) records.push_back(std::move(r));
    }
  }
  if (records.empty()) return false;
  FreshValues fresh(f);
  HashMap<ValId, IrOperand> replace;
  struct Splice {
    DefPos at;
    std::vector<IrInst> insts;
  };
  std::vector<Splice> splices;
  for (const auto& r : records) {
    auto built = build_plan(r.plan, r.ref, fresh);
    // A plan that cannot be built leaves its own truncation in place; the phi's other updates are
    // still rewritten, as the phi's type does not change.
    if (!built) continue;
    replace[r.result] = built->second;
    splices.push_back(Splice{r.trunc, std::move(built->first)});
  }
  if (splices.empty()) return false;
  std::sort(splices.begin(), splices.end(), [](const Splice& a, const Splice& b) {
    // Last position first within a block, so that replacing one instruction by several does not
    // shift the places still to be spliced.
    if (a.at.block != b.at.block) return a.at.block > b.at.block;
    return a.at.inst > b.at.inst;
  });
  // The new instructions take the truncation's place, where the values they read are already
  // computed. The wide arithmetic is not removed here.
  for (auto& s : splices)
    ir::splice_insts(f.blocks[s.at.block], s.at.inst, s.at.inst + 1, std::move(s.insts));
  // Looking at phi arguments is enough, since each removed truncation had a single use and that
  // was its phi.
  for (auto& blk : f.blocks)
    for (auto& i : blk.insts)
      if (auto* p = inst_as<inst::Phi>(i))
        for (auto& a : p->args)
          if (a.value.is_value())
            if (auto it = replace.find(a.value.id()); it != replace.end()) a.value = it->second;
  return true;
}

// Take a U8 phi x with Trunc(Zext(x) + 1) as its update. The phi becomes 32 bits wide and the
// update (x + 1) & 255. For x = 255 that is 256 & 255 = 0, the same value the cut and the
// extension gave, and the extension is no longer needed.
bool widen_loop_phis(IrFunction& f, TableMemo* tables) {
  // Only the byte and halfword phis of loops are rewritten.
  if (std::none_of(f.blocks.begin(), f.blocks.end(), has_narrow_phi)) return false;
  const UseCounts uses = use_counts(f, tables);
  const DefPositions defs = def_positions(f, tables);
  const BlockGraph graph(f);
  const Readers readers(f);
  struct Record {
    DefPos phi;
    IrType wide = IrType::I32;
    std::int64_t mask = 0;
    std::vector<std::pair<DefPos, IrOperand>> truncs;
    std::vector<Extension> exts;
  };
  std::vector<Record> records;
  for (std::size_t b = 0; b < f.blocks.size(); ++b) {
    if (!has_narrow_phi(f.blocks[b]) || !graph.on_cycle(b)) continue;
    std::size_t size = 0;
    for (std::size_t x : graph.loop_of(b)) size += f.blocks[x].insts.size();
    if (size > kSmallLoop) continue;
    const auto& insts = f.blocks[b].insts;
    for (std::size_t k = 0; k < insts.size(); ++k) {
      const auto* p = inst_as<inst::Phi>(insts[k]);
      if (!p || (p->ty != IrType::U8 && p->ty != IrType::U16)) continue;
      auto exts = phi_extensions(f, readers, p->dst, p->ty, to_word_or_half);
      if (!exts) continue;
      const IrType first = exts->front().to;
      const std::uint32_t bytes = ir::type_byte_size(first);
      // Extensions may differ in signedness but not in size. If they do differ, the unsigned type
      // of that size becomes the phi's type.
      if (std::any_of(exts->begin(), exts->end(),
                      [&](const Extension& e) { return ir::type_byte_size(e.to) != bytes; }))
        continue;
      IrType w = first;
      if (std::any_of(exts->begin(), exts->end(), [&](const Extension& e) { return e.to != first; }))
        w = bytes == 2 ? IrType::U16 : IrType::U32;
      Record r{DefPos{b, k}, w, mask_of(p->ty), {}, std::move(*exts)};
      bool ok = true;
      for (const auto& a : p->args) {
        if (a.value.is_const()) {
          // The constant goes into the wide phi unchanged, so it must already equal its zero
          // extension. Compared as unsigned, 255 passes for U8, while 256 and -1 do not.
          ok = static_cast<std::uint64_t>(a.value.constant()) <=
               static_cast<std::uint64_t>(r.mask);
        } else {
          const IrInst* d = find_def_inst(defs, f.blocks, a.value.id());
          const auto* t = d ? inst_as<inst::Cast>(*d) : nullptr;
          // The truncation must cut from exactly the phi's new type, as its source becomes the
          // mask's operand without a conversion. It must have one reader because its result
          // changes type.
          ok = use_count(uses, a.value.id()) == 1 && t && t->kind == IrCastKind::Trunc &&
               t->to == p->ty && t->from == w;
          if (ok) r.truncs.emplace_back(defs.at(a.value.id()), t->src);
        }
        if (!ok) break;
      }
      // A phi fed only by constants has no truncation to save and stays narrow.
      if (ok && !r.truncs.empty()) records.push_back(std::move(r));
    }
  }
  if (records.empty()) return false;
  HashMap<ValId, IrOperand> replace;
  for (const auto& r : records) {
    // Every rewrite below replaces one instruction by one, so the recorded positions stay valid
    // throughout.
    auto& p = std::get<inst::Phi>(f.blocks[r.phi.block].insts[r.phi.inst]);
    p.ty = r.wide;
    f.value_types[p.dst] = r.wide;
    for (const auto& [at, src] : r.truncs) {
      IrInst& i = f.blocks[at.block].insts[at.inst];
      const auto d = ir::inst_dst(i);
      if (!d) ir::internal_error("trunc has a def");
      // `src` may still name an extension that is turned into a Nop; the final pass over all
      // operands redirects it to the phi.
      i = inst::BinOp{*d, IrBinOp::And, r.wide, src, IrOperand::c(r.mask)};
      f.value_types[*d] = r.wide;
    }
    for (const auto& e : r.exts) {
      IrInst& i = f.blocks[e.at.block].insts[e.at.inst];
      if (e.to == r.wide) {
        i = inst::Nop{};
        replace[e.dst] = IrOperand::v(p.dst);
      } else {
        // An extension of the other signedness stays as a cast from the wide phi, for instance U32
        // to I32, and keeps its result id.
        i = inst::Cast{e.dst, IrCastKind::Trunc, r.wide, e.to, IrOperand::v(p.dst)};
      }
    }
  }
  // One lookup is enough: replacements are phi results, and `replace` is keyed by extension
  // results, so no replacement is itself replaced.
  auto apply = [&](IrOperand& op) {
    if (!op.is_value()) return;
    if (auto it = replace.find(op.id()); it != replace.end()) op = it->second;
  };
  for (auto& blk : f.blocks) {
    for (auto& i : blk.insts) ir::for_each_operand(i, apply);
    // Only the phi was barred from terminators. Its extension may be read by one, so the branch
    // operands have to be updated too.
    ir::for_each_terminator_operand(blk.term, apply);
  }
  return true;
}

}  // namespace cc_core::combine
