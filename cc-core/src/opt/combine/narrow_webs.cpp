// Sixteen-bit webs. The low 16 bits of an Add, Sub, And, Or, Xor or Shl
// depend only on the low 16 bits of its operands (a Shl's count aside), so
// a web of such operations on 32-bit values that no reader needs in full
// runs in I16 or U16 on the unextended 16-bit sources. The demand
// analysis finds the values whose upper half some reader needs; the
// rewrite keeps the webs whose every input is narrow and whose every
// reader only looks at the low half.
#include "opt/combine/narrow_webs.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include "cc-core/ir/query.hpp"
#include "opt/combine/const_plans.hpp"
#include "opt/combine/early_groups.hpp"

namespace cc_core::combine {
namespace {

bool narrow_webs_word_type(IrType t) { return t == IrType::I32 || t == IrType::U32; }
bool narrow_type(IrType t) {
  return t == IrType::I8 || t == IrType::I16 || t == IrType::U8 || t == IrType::U16;
}
bool web_op(IrBinOp op) {
  return op == IrBinOp::Add || op == IrBinOp::Sub || op == IrBinOp::And || op == IrBinOp::Or ||
         op == IrBinOp::Xor || op == IrBinOp::Shl;
}
const inst::BinOp* web_binop(const IrInst& i) {
  const auto* b = inst_as<inst::BinOp>(i);
  return b && web_op(b->op) && narrow_webs_word_type(b->ty) ? b : nullptr;
}

// The first value an instruction defines (an Asm by its first output).
std::optional<ValId> first_def(const IrInst& i) {
  std::optional<ValId> out;
  ir::for_each_def(i, [&](ValId v) {
    if (!out) out = v;
  });
  return out;
}

// The operands whose low half feeds the value: both of a BinOp, only the
// shifted value of a Shl, the source of a Neg or Not.
std::vector<IrOperand> feeding_operands(const IrInst& i) {
  if (const auto* b = inst_as<inst::BinOp>(i)) {
    if (b->op == IrBinOp::Shl) return {b->lhs};
    return {b->lhs, b->rhs};
  }
  if (const auto* n = inst_as<inst::Neg>(i)) return {n->src};
  if (const auto* n = inst_as<inst::Not>(i)) return {n->src};
  return {};
}

// A use of a value: by the instruction at (block, inst), or by a
// terminator: block -1 with inst 0 for a branch condition, 1 otherwise.
struct UseAt {
  std::int64_t block = 0;
  std::size_t inst = 0;
};
constexpr std::int64_t kTerminator = -1;

HashMap<ValId, std::vector<UseAt>> use_records(const IrFunction& f) {
  HashMap<ValId, std::vector<UseAt>> uses;
  for (std::size_t b = 0; b < f.blocks.size(); ++b) {
    const auto& blk = f.blocks[b];
    for (std::size_t k = 0; k < blk.insts.size(); ++k)
      ir::for_each_used_value(blk.insts[k], [&](ValId v) {
        uses[v].push_back(UseAt{static_cast<std::int64_t>(b), k});
      });
    const bool br = std::holds_alternative<term::Br>(blk.term);
    ir::for_each_terminator_operand(blk.term, [&](const IrOperand& op) {
      if (op.is_value()) uses[op.id()].push_back(UseAt{kTerminator, br ? 0u : 1u});
    });
  }
  return uses;
}

// A planned rewrite: the instruction at `at` becomes `binop`, with the
// instructions of `pending` in front of it.
struct NarrowWebRewrite {
  DefPos at;
  inst::BinOp binop;
  std::vector<IrInst> pending;
};

// Puts the pending instructions of rewrites [from, to) of one block, in
// ascending positions, in front of their instructions in one pass; the new
// instructions carry no line.
void insert_before(IrBlock& b, std::vector<NarrowWebRewrite>& rewrites, std::size_t from, std::size_t to) {
  b.lines.resize(b.insts.size(), 0);
  std::vector<IrInst> insts;
  std::vector<std::uint32_t> lines;
  insts.reserve(b.insts.size());
  lines.reserve(b.insts.size());
  std::size_t r = from;
  for (std::size_t k = 0; k < b.insts.size(); ++k) {
    for (; r < to && rewrites[r].at.inst == k; ++r)
      for (auto& i : rewrites[r].pending) {
        insts.push_back(std::move(i));
        lines.push_back(0);
      }
    insts.push_back(std::move(b.insts[k]));
    lines.push_back(b.lines[k]);
  }
  b.insts = std::move(insts);
  b.lines = std::move(lines);
}

}  // namespace

HashSet<ValId> upper_zero_values(const std::vector<IrBlock>& blocks) {
  HashSet<ValId> zero;
  auto qualifies = [&](const IrOperand& op) {
    if (op.is_const()) return (static_cast<std::uint64_t>(op.constant()) & 0xffff0000u) == 0;
    return zero.contains(op.id());
  };
  // Only zero extensions from a narrow type, word ands, ors and xors, and
  // word phis can join; the passes visit those alone.
  std::vector<std::pair<const IrInst*, ValId>> candidates;
  for (const auto& blk : blocks)
    for (const auto& i : blk.insts) {
      bool kind = false;
      if (const auto* c = inst_as<inst::Cast>(i))
        kind = c->kind == IrCastKind::Zext && narrow_type(c->from) && narrow_webs_word_type(c->to);
      else if (const auto* b = inst_as<inst::BinOp>(i))
        kind = narrow_webs_word_type(b->ty) &&
               (b->op == IrBinOp::And || b->op == IrBinOp::Or || b->op == IrBinOp::Xor);
      else if (const auto* p = inst_as<inst::Phi>(i))
        kind = narrow_webs_word_type(p->ty);
      if (!kind) continue;
      if (const auto d = first_def(i)) candidates.emplace_back(&i, *d);
    }
  for (bool added = true; added;) {
    added = false;
    for (const auto& [i, d] : candidates) {
      if (zero.contains(d)) continue;
      bool in = true;
      if (const auto* b = inst_as<inst::BinOp>(*i)) {
        in = b->op == IrBinOp::And ? qualifies(b->lhs) || qualifies(b->rhs)
                                   : qualifies(b->lhs) && qualifies(b->rhs);
      } else if (const auto* p = inst_as<inst::Phi>(*i)) {
        in = std::all_of(p->args.begin(), p->args.end(),
                         [&](const PhiIncoming& a) { return qualifies(a.value); });
      }
      if (in) {
        zero.insert(d);
        added = true;
      }
    }
  }
  return zero;
}

HashSet<ValId> upper_half_demand(const IrFunction& f) {
  const HashSet<ValId> zero = upper_zero_values(f.blocks);
  HashSet<ValId> demanded;
  std::vector<ValId> work;
  HashMap<ValId, std::vector<ValId>> feeds;
  auto demand = [&](const IrOperand& op) {
    if (op.is_value() && demanded.insert(op.id()).second) work.push_back(op.id());
  };
  auto feed = [&](ValId r, const IrOperand& op) {
    if (op.is_value()) feeds[r].push_back(op.id());
  };
  for (const auto& blk : f.blocks) {
    for (const auto& i : blk.insts) {
      if (const auto* b = inst_as<inst::BinOp>(i)) {
        if (web_op(b->op) && narrow_webs_word_type(b->ty)) {
          feed(b->dst, b->lhs);
          if (b->op == IrBinOp::Shl) demand(b->rhs);
          else feed(b->dst, b->rhs);
        } else {
          demand(b->lhs);
          demand(b->rhs);
        }
      } else if (const auto* c = inst_as<inst::Cast>(i)) {
        const bool free = c->kind == IrCastKind::Sext || c->kind == IrCastKind::Zext ||
                          (c->kind == IrCastKind::Trunc && narrow_type(c->to));
        if (!free) demand(c->src);
      } else if (const auto* n = inst_as<inst::Neg>(i)) {
        if (narrow_webs_word_type(n->ty)) feed(n->dst, n->src);
        else demand(n->src);
      } else if (const auto* n = inst_as<inst::Not>(i)) {
        if (narrow_webs_word_type(n->ty)) feed(n->dst, n->src);
        else demand(n->src);
      } else if (const auto* s = inst_as<inst::Store>(i)) {
        if (!narrow_type(s->ty)) demand(s->val);
        demand(s->ptr);
      } else if (const auto* p = inst_as<inst::Phi>(i)) {
        for (const auto& a : p->args) feed(p->dst, a.value);
      } else {
        ir::for_each_used_value(i, [&](ValId v) { demand(IrOperand::v(v)); });
      }
    }
    if (const auto* br = std::get_if<term::Br>(&blk.term);
        br && br->cond.is_value() && zero.contains(br->cond.id()))
      continue;
    ir::for_each_terminator_operand(blk.term, [&](const IrOperand& op) { demand(op); });
  }
  while (!work.empty()) {
    const ValId x = work.back();
    work.pop_back();
    if (auto it = feeds.find(x); it != feeds.end())
      for (ValId v : it->second) demand(IrOperand::v(v));
  }
  HashSet<ValId> low_only;
  for (const auto& blk : f.blocks)
    for (const auto& i : blk.insts)
      if (const auto d = first_def(i); d && !demanded.contains(*d)) low_only.insert(*d);
  return low_only;
}

bool narrow_arith_webs(IrFunction& f, TableMemo* tables) {
  const HashSet<ValId> low_only = upper_half_demand(f);
  if (low_only.empty()) return false;

  // Candidates in instruction order, so that the rewrite (and the values
  // it makes) does not depend on a set's order.
  std::vector<ValId> order;
  HashSet<ValId> cand;
  for (const auto& blk : f.blocks)
    for (const auto& i : blk.insts) {
      const auto* b = web_binop(i);
      if (!b || !low_only.contains(b->dst)) continue;
      // 1 << n is made better by the shift rules than by a narrow shift.
      if (b->op == IrBinOp::Shl && b->lhs.is_const() && b->lhs.constant() >= -128 &&
          b->lhs.constant() <= 127)
        continue;
      order.push_back(b->dst);
      cand.insert(b->dst);
    }
  if (cand.empty()) return false;
  const HashSet<ValId> zero = upper_zero_values(f.blocks);
  const DefPositions defs = def_positions(f, tables);
  const auto uses = use_records(f);
  auto inst_at = [&](const UseAt& u) -> const IrInst& {
    return f.blocks[static_cast<std::size_t>(u.block)].insts[u.inst];
  };

  auto narrow_source = [&](const IrOperand& op) -> const inst::Cast* {
    const IrInst* i = op.is_value() ? find_def_inst(defs, f.blocks, op.id()) : nullptr;
    const auto* c = i ? inst_as<inst::Cast>(*i) : nullptr;
    if (!c) return nullptr;
    const bool sext = c->kind == IrCastKind::Sext && (c->from == IrType::I8 || c->from == IrType::I16);
    const bool zext = c->kind == IrCastKind::Zext && (c->from == IrType::U8 || c->from == IrType::U16);
    return sext || zext ? c : nullptr;
  };
  auto operands_pass = [&](ValId c) {
    for (const auto& op : feeding_operands(*find_def_inst(defs, f.blocks, c)))
      if (op.is_value() && !cand.contains(op.id()) && !narrow_source(op)) return false;
    return true;
  };
  auto uses_pass = [&](ValId c) {
    auto it = uses.find(c);
    if (it == uses.end()) return true;
    for (const auto& u : it->second) {
      if (u.block == kTerminator) {
        if (u.inst != 0 || !zero.contains(c)) return false;
        continue;
      }
      const IrInst& i = inst_at(u);
      if (const auto* b = web_binop(i); b && cand.contains(b->dst)) {
        if (b->op == IrBinOp::Shl && b->rhs.is_value_of(c)) return false;
        continue;
      }
      if (const auto* t = inst_as<inst::Cast>(i);
          t && t->kind == IrCastKind::Trunc && narrow_type(t->to))
        continue;
      if (const auto* s = inst_as<inst::Store>(i);
          s && narrow_type(s->ty) && s->val.is_value_of(c) && !s->ptr.is_value_of(c))
        continue;
      return false;
    }
    return true;
  };
  // Removing a member can fail its operands' use tests and its readers'
  // operand tests: a work list re-tests just those, reaching the same
  // largest passing set as repeated passes would.
  auto users_in = [&](ValId c, const HashSet<ValId>& set, std::vector<ValId>& out) {
    if (auto it = uses.find(c); it != uses.end())
      for (const auto& u : it->second)
        if (u.block != kTerminator)
          if (const auto d = first_def(inst_at(u)); d && set.contains(*d)) out.push_back(*d);
  };
  auto prune = [&](HashSet<ValId>& set, auto&& passes) {
    std::vector<ValId> work(order.rbegin(), order.rend());
    while (!work.empty()) {
      const ValId c = work.back();
      work.pop_back();
      if (!set.contains(c) || passes(c)) continue;
      set.erase(c);
      for (const auto& op : feeding_operands(*find_def_inst(defs, f.blocks, c)))
        if (op.is_value() && set.contains(op.id())) work.push_back(op.id());
      users_in(c, set, work);
    }
  };
  prune(cand, [&](ValId c) { return operands_pass(c) && uses_pass(c); });
  std::erase_if(order, [&](ValId c) { return !cand.contains(c); });
  if (order.empty()) return false;

  // The webs read as I16 only where every reader is a truncation to I16
  // or another such web member.
  auto trunc_to_i16 = [](const IrInst& i) {
    const auto* t = inst_as<inst::Cast>(i);
    return t && t->kind == IrCastKind::Trunc && t->to == IrType::I16;
  };
  HashSet<ValId> sign;
  for (ValId c : order) {
    auto it = uses.find(c);
    if (it == uses.end() || it->second.empty()) continue;
    const bool all = std::all_of(it->second.begin(), it->second.end(), [&](const UseAt& u) {
      if (u.block == kTerminator) return false;
      const IrInst& i = inst_at(u);
      if (trunc_to_i16(i)) return true;
      const auto* b = web_binop(i);
      return b && cand.contains(b->dst);
    });
    if (all) sign.insert(c);
  }
  prune(sign, [&](ValId s) {
    for (const auto& u : uses.find(s)->second) {
      if (u.block == kTerminator) return false;
      const IrInst& i = inst_at(u);
      const auto* b = web_binop(i);
      if (!trunc_to_i16(i) && !(b && sign.contains(b->dst))) return false;
    }
    for (const auto& op : feeding_operands(*find_def_inst(defs, f.blocks, s)))
      if (op.is_value() && cand.contains(op.id()) && !sign.contains(op.id())) return false;
    return true;
  });

  // Operands in the new type: constants cut to it, web members as they
  // are, 16-bit extensions by their sources. A value extended from 8 bits
  // is read through a truncation, so that no 16-bit operation is left
  // with a 32-bit operand.
  FreshValues fresh(f);
  std::vector<NarrowWebRewrite> rewrites;
  for (ValId c : order) {
    const DefPos at = defs.at(c);
    const auto& old = std::get<inst::BinOp>(f.blocks[at.block].insts[at.inst]);
    const IrType ty = sign.contains(c) ? IrType::I16 : IrType::U16;
    NarrowWebRewrite r{at, old, {}};
    r.binop.ty = ty;
    auto narrow = [&](const IrOperand& op) -> IrOperand {
      if (op.is_const()) return IrOperand::c(ir::normalize_to_type(op.constant(), ty));
      if (cand.contains(op.id())) return op;
      const inst::Cast* x = narrow_source(op);
      if (x && (x->from == IrType::I16 || x->from == IrType::U16)) return x->src;
      const ValId n = fresh.make(ty);
      r.pending.push_back(inst::Cast{n, IrCastKind::Trunc, old.ty, ty, op});
      return IrOperand::v(n);
    };
    r.binop.lhs = narrow(old.lhs);
    if (old.op != IrBinOp::Shl) r.binop.rhs = narrow(old.rhs);
    rewrites.push_back(std::move(r));
  }
  for (const auto& r : rewrites) {
    f.blocks[r.at.block].insts[r.at.inst] = r.binop;
    f.value_types[r.binop.dst] = r.binop.ty;
  }
  for (auto& blk : f.blocks)
    for (auto& i : blk.insts)
      if (auto* t = inst_as<inst::Cast>(i);
          t && t->kind == IrCastKind::Trunc && t->src.is_value() && cand.contains(t->src.id())) {
        auto ty = f.value_types.find(t->src.id());
        t->from = ty != f.value_types.end() ? ty->second : IrType::U16;
        if (t->from == t->to) t->kind = IrCastKind::Bitcast;
      }
  // The truncations of 8-bit extensions go in front of their readers,
  // each block rebuilt once (a long web in one block would otherwise move
  // the rest of the block for every reader).
  std::sort(rewrites.begin(), rewrites.end(), [](const NarrowWebRewrite& a, const NarrowWebRewrite& b) {
    if (a.at.block != b.at.block) return a.at.block < b.at.block;
    return a.at.inst < b.at.inst;
  });
  for (std::size_t n = 0; n < rewrites.size();) {
    const std::size_t block = rewrites[n].at.block;
    std::size_t end = n;
    bool any = false;
    for (; end < rewrites.size() && rewrites[end].at.block == block; ++end)
      any |= !rewrites[end].pending.empty();
    if (any) insert_before(f.blocks[block], rewrites, n, end);
    n = end;
  }
  return true;
}

}  // namespace cc_core::combine
