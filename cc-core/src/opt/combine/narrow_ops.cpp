// Truncated arithmetic in the narrow type. The low N bytes of an add,
// subtract, multiply or bitwise result depend only on the low N bytes of
// its operands, so such an operation read only through a Trunc runs in the
// narrow type; a right shift or a division by a power of two of a value
// known to fit the narrow type unsigned is a narrow unsigned right shift.
// The queries only decide whether narrowing pays (the operands are
// narrow already) and whether a value is small enough for the shift rows.
#include "opt/combine/narrow_ops.hpp"

#include <algorithm>
#include <bit>

#include "cc-core/ir/query.hpp"
#include "cc-core/ir/types.hpp"
#include "opt/combine/const_plans.hpp"

namespace cc_core::combine {
namespace {

const IrInst* def_of(const IrOperand& op, const DefPositions& defs,
                     const std::vector<IrBlock>& blocks) {
  return op.is_value() ? find_def_inst(defs, blocks, op.id()) : nullptr;
}

bool is_ext(const inst::Cast& c) {
  return c.kind == IrCastKind::Sext || c.kind == IrCastKind::Zext;
}

std::uint32_t size_of(IrType t) { return ir::type_byte_size(t); }

bool byte_wider(IrType t) {
  switch (t) {
    case IrType::I16: case IrType::I32: case IrType::I64: case IrType::U16:
    case IrType::U32: case IrType::U64:
      return true;
    default:
      return false;
  }
}
bool word_wider(IrType t) {
  return byte_wider(t) && t != IrType::I16 && t != IrType::U16;
}

// An operand of type `to` holding the low bytes of `op` (of type `from`):
// a constant cut to `to`, the source of an extension from a type of that
// width, or a new Trunc appended to `pending`.
IrOperand narrow_operand(const IrOperand& op, IrType to, IrType from, const DefPositions& defs,
                         const std::vector<IrBlock>& blocks, FreshValues& fresh,
                         std::vector<IrInst>& pending) {
  if (op.is_const()) return IrOperand::c(ir::normalize_to_type(op.constant(), to));
  if (const IrInst* i = def_of(op, defs, blocks))
    if (const auto* c = inst_as<inst::Cast>(*i);
        c && is_ext(*c) && (c->from == to || size_of(c->from) == size_of(to)))
      return c->src;
  const ValId n = fresh.make(to);
  pending.push_back(inst::Cast{n, IrCastKind::Trunc, from, to, op});
  return IrOperand::v(n);
}

struct Candidate {
  DefPos trunc;
  DefPos binop;
  IrBinOp op = IrBinOp::Add;
  IrType ty = IrType::I32;
  std::optional<IrOperand> shift_count;  // a constant count of the shift rows
};

// log2 of a power of two between 2 and 2^max, or nothing.
std::optional<int> small_log2(const IrOperand& op, int max) {
  if (!op.is_const() || op.constant() <= 1) return std::nullopt;
  const auto u = static_cast<std::uint64_t>(op.constant());
  if (!std::has_single_bit(u)) return std::nullopt;
  const int k = std::countr_zero(u);
  return k <= max ? std::optional<int>(k) : std::nullopt;
}

}  // namespace

std::optional<std::uint64_t> value_upper_bound(const IrOperand& op, int depth,
                                               const DefPositions& defs,
                                               const std::vector<IrBlock>& blocks) {
  if (depth <= 0) return std::nullopt;
  if (op.is_const()) {
    if (op.constant() < 0) return std::nullopt;
    return static_cast<std::uint64_t>(op.constant());
  }
  const IrInst* i = def_of(op, defs, blocks);
  if (!i) return std::nullopt;
  const int d = depth - 1;
  if (const auto* b = inst_as<inst::BinOp>(*i)) {
    switch (b->op) {
      case IrBinOp::Add: {
        if (b->ty != IrType::I32 && b->ty != IrType::U32) return std::nullopt;
        auto l = value_upper_bound(b->lhs, d, defs, blocks);
        auto r = value_upper_bound(b->rhs, d, defs, blocks);
        if (!l || !r) return std::nullopt;
        const std::uint64_t s = *l + *r;
        if (s < *l || s >= 0x80000000u) return std::nullopt;
        return s;
      }
      case IrBinOp::And: {
        auto l = value_upper_bound(b->lhs, d, defs, blocks);
        auto r = value_upper_bound(b->rhs, d, defs, blocks);
        if (!l) return r;
        return r ? std::min(*l, *r) : *l;
      }
      case IrBinOp::Or:
      case IrBinOp::Xor: {
        auto l = value_upper_bound(b->lhs, d, defs, blocks);
        auto r = value_upper_bound(b->rhs, d, defs, blocks);
        if (!l || !r) return std::nullopt;
        const int k = std::bit_width(*l | *r);
        return k >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << k) - 1;
      }
      case IrBinOp::Shr: {
        if (!b->rhs.is_const() || static_cast<std::uint64_t>(b->rhs.constant()) > 31)
          return std::nullopt;
        auto l = value_upper_bound(b->lhs, d, defs, blocks);
        if (!l) return std::nullopt;
        return *l >> b->rhs.constant();
      }
      default:
        return std::nullopt;
    }
  }
  if (const auto* c = inst_as<inst::Cast>(*i)) {
    if (c->kind == IrCastKind::Sext && (c->from == IrType::I8 || c->from == IrType::I16)) {
      const std::uint64_t limit = c->from == IrType::I8 ? 128 : 32768;
      auto s = value_upper_bound(c->src, d, defs, blocks);
      if (!s || *s >= limit) return std::nullopt;
      return s;
    }
    if (c->kind == IrCastKind::Zext && (c->from == IrType::U8 || c->from == IrType::U16)) {
      const std::uint64_t top = c->from == IrType::U8 ? 255 : 65535;
      auto s = value_upper_bound(c->src, d, defs, blocks);
      return s && *s < top ? *s : top;
    }
  }
  return std::nullopt;
}

bool narrowable_to_width(const IrOperand& start, unsigned width, const std::vector<IrBlock>& blocks,
                         const DefPositions& defs, const UseCounts& uses, int depth) {
  if (depth <= 0) return false;
  if (defs.empty()) return start.is_const();
  IrOperand op = start;
  for (;;) {
    if (op.is_const()) return true;
    const IrInst* i = def_of(op, defs, blocks);
    if (!i) return false;
    if (const auto* b = inst_as<inst::BinOp>(*i)) {
      const bool additive = b->op == IrBinOp::Add || b->op == IrBinOp::Sub ||
                            b->op == IrBinOp::And || b->op == IrBinOp::Or ||
                            b->op == IrBinOp::Xor || (b->op == IrBinOp::Mul && width == 4);
      if (!additive || use_count(uses, b->dst) != 1) return false;
      --depth;
      if (!narrowable_to_width(b->lhs, width, blocks, defs, uses, depth) || depth == 0)
        return false;
      op = b->rhs;
      continue;
    }
    const auto* c = inst_as<inst::Cast>(*i);
    if (!c || !is_ext(*c)) return false;
    if (width == 1 || width == 2) return size_of(c->from) == width;
    switch (c->from) {
      case IrType::I8: case IrType::I16: case IrType::I32: case IrType::U8:
      case IrType::U16: case IrType::U32: case IrType::F32: case IrType::Ptr:
      case IrType::Void:
        return true;
      default:
        return false;
    }
  }
}

namespace {

constexpr int kDepth = 6;

std::optional<Candidate> candidate_at(const IrFunction& f, const DefPositions& defs,
                                      const UseCounts& uses, std::size_t blk, std::size_t pos) {
  const auto* t = inst_as<inst::Cast>(f.blocks[blk].insts[pos]);
  if (!t || t->kind != IrCastKind::Trunc || !t->src.is_value()) return std::nullopt;
  const IrType n = t->to;
  const bool to_byte = n == IrType::I8 || n == IrType::U8;
  const bool to_half = n == IrType::I16 || n == IrType::U16;
  const bool to_word = n == IrType::I32 || n == IrType::U32;
  if ((!to_byte && !to_half && !to_word) || use_count(uses, t->src.id()) != 1) return std::nullopt;
  auto bit = defs.find(t->src.id());
  if (bit == defs.end()) return std::nullopt;
  const auto* b = inst_as<inst::BinOp>(f.blocks[bit->second.block].insts[bit->second.inst]);
  // Only integer operations: a pointer's bits are not cut here.
  if (!b || !ir::is_integer_type(b->ty)) return std::nullopt;
  const IrType ty = b->ty;
  const IrBinOp op = b->op;
  Candidate c{DefPos{blk, pos}, bit->second, op, n, std::nullopt};
  auto narrowable = [&](const IrOperand& o, unsigned w) {
    return narrowable_to_width(o, w, f.blocks, defs, uses, kDepth);
  };
  auto below = [&](const IrOperand& o, std::uint64_t limit) {
    auto u = value_upper_bound(o, kDepth, defs, f.blocks);
    return u && *u < limit;
  };
  const bool wide = ty == IrType::I64 || ty == IrType::U64;
  if (to_word && wide &&
      (op == IrBinOp::Add || op == IrBinOp::Sub || op == IrBinOp::Mul || op == IrBinOp::And ||
       op == IrBinOp::Or || op == IrBinOp::Xor) &&
      narrowable(b->lhs, 4) && narrowable(b->rhs, 4))
    return c;
  if ((to_byte || to_half) &&
      (op == IrBinOp::And || op == IrBinOp::Or || op == IrBinOp::Xor || op == IrBinOp::Shl) &&
      size_of(ty) > size_of(n))
    return c;
  if (to_byte && (op == IrBinOp::Add || op == IrBinOp::Sub) && byte_wider(ty) &&
      narrowable(b->lhs, 1) && narrowable(b->rhs, 1))
    return c;
  if (op != IrBinOp::Shr && op != IrBinOp::Div) return std::nullopt;
  const bool byte_row = to_byte && byte_wider(ty);
  const bool half_row = to_half && word_wider(ty);
  if (!byte_row && !half_row) return std::nullopt;
  const unsigned w = byte_row ? 1 : 2;
  const std::uint64_t limit = byte_row ? 256 : 65536;
  const int max_k = byte_row ? 7 : 15;
  if (!narrowable(b->lhs, w) || !below(b->lhs, limit)) return std::nullopt;
  c.op = IrBinOp::Shr;
  c.ty = byte_row ? IrType::U8 : IrType::U16;
  if (op == IrBinOp::Shr && b->rhs.is_value()) {
    if (!below(b->rhs, 32)) return std::nullopt;
    return c;
  }
  if (op == IrBinOp::Shr && b->rhs.is_const() && b->rhs.constant() >= 1 &&
      b->rhs.constant() <= max_k)
    return c;
  if (op == IrBinOp::Div)
    if (auto k = small_log2(b->rhs, max_k)) {
      c.shift_count = IrOperand::c(*k);
      return c;
    }
  return std::nullopt;
}

}  // namespace

bool narrow_truncated_ops(IrFunction& f, TableMemo* tables) {
  bool changed = false;
  // Each rewrite makes a BinOp strictly narrower, so the scans end; the
  // bound only guards against a fault.
  for (int scan = 0; scan < 1000; ++scan) {
    // Later scans read the function this step changed.
    const UseCounts uses = scan == 0 ? use_counts(f, tables) : counted_uses(f);
    const DefPositions defs = scan == 0 ? def_positions(f, tables) : counted_def_positions(f);
    std::vector<Candidate> found;
    for (std::size_t b = 0; b < f.blocks.size(); ++b)
      for (std::size_t k = 0; k < f.blocks[b].insts.size(); ++k)
        if (auto c = candidate_at(f, defs, uses, b, k)) found.push_back(*c);
    if (found.empty()) break;
    // Every decision and every new operand comes from the function as it
    // was scanned; the rewrites in place come next, and the insertions
    // last, from the end of each block backwards.
    FreshValues fresh(f);
    struct Edit {
      Candidate c;
      inst::BinOp binop;
      std::vector<IrInst> pending;
    };
    std::vector<Edit> edits;
    for (const auto& c : found) {
      const auto& b = std::get<inst::BinOp>(f.blocks[c.binop.block].insts[c.binop.inst]);
      Edit e{c, b, {}};
      e.binop.op = c.op;
      e.binop.ty = c.ty;
      e.binop.lhs = narrow_operand(b.lhs, c.ty, b.ty, defs, f.blocks, fresh, e.pending);
      if (c.op != IrBinOp::Shl && c.op != IrBinOp::Shr) {
        e.binop.rhs = narrow_operand(b.rhs, c.ty, b.ty, defs, f.blocks, fresh, e.pending);
      } else if (c.shift_count) {
        e.binop.rhs = *c.shift_count;
      } else if (const IrInst* d = def_of(b.rhs, defs, f.blocks)) {
        if (const auto* x = inst_as<inst::Cast>(*d); x && is_ext(*x)) e.binop.rhs = x->src;
      }
      edits.push_back(std::move(e));
    }
    for (auto& e : edits) {
      f.blocks[e.c.binop.block].insts[e.c.binop.inst] = e.binop;
      f.value_types[e.binop.dst] = e.c.ty;
      auto& t = std::get<inst::Cast>(f.blocks[e.c.trunc.block].insts[e.c.trunc.inst]);
      t.from = e.c.ty;
      if (t.to == e.c.ty) t.kind = IrCastKind::Bitcast;
    }
    std::sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) {
      if (a.c.binop.block != b.c.binop.block) return a.c.binop.block < b.c.binop.block;
      return a.c.binop.inst > b.c.binop.inst;
    });
    for (auto& e : edits)
      if (!e.pending.empty())
        ir::splice_insts(f.blocks[e.c.binop.block], e.c.binop.inst, e.c.binop.inst,
                         std::move(e.pending));
    changed = true;
  }
  return changed;
}

}  // namespace cc_core::combine
