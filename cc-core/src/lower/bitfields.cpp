// Bit-field members: reads extract the field from its storage unit and
// extend it by the field's signedness; stores read the unit, clear the
// field's bits, merge the new bits in and write the unit back. The unit is
// read for the merge only after the new value has been computed, so side
// effects of the right operand on neighbouring fields are kept.
#include "lower/expr_parts.hpp"

namespace cc_core::lower::body {

using namespace types;
using ast::Expr;

namespace {

std::uint32_t unit_bits(IrType t) {
  return ir::type_byte_size(t) * 8;
}

std::uint64_t field_mask(std::uint32_t w) {
  return w >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << w) - 1;
}

// The constant cut to the unit's width, as a signed 64-bit operand.
std::int64_t cut(std::uint64_t v, IrType t) {
  switch (unit_bits(t)) {
    case 8:
      return static_cast<std::int64_t>(v & 0xFF);
    case 16:
      return static_cast<std::int64_t>(v & 0xFFFF);
    case 64:
      return static_cast<std::int64_t>(v);
    default:
      return static_cast<std::int64_t>(v & 0xFFFFFFFFu);
  }
}

struct Found {
  Member member;
  std::uint32_t unit_offset = 0;
  BitFieldPlacement place;
};

// The member `name` of the aggregate, with the absolute offset of a
// bit-field's storage unit (anonymous members followed).
std::optional<Found> find_field(const sema::TypeContext& c, const CType& agg,
                                const std::string& name, std::uint32_t base) {
  CType r = sema::resolve_type(c, agg);
  const AggregateBody* a = r.aggregate();
  if (r.is(TypeTag::Union)) {
    // Every member starts at the union's address; an anonymous one is
    // searched with its own layout, whose unit offsets count from there.
    if (a && a->members)
      for (const Member& m : *a->members)
        if (m.name.empty() && !m.bit_width)
          if (auto inner = find_field(c, m.type, name, base)) return inner;
    auto m = sema::lookup_member(c, r, name);
    if (!m) return std::nullopt;
    if (!m->first.placement) return Found{m->first, base + m->second, {}};
    return Found{m->first, base + m->second + m->first.placement->container_offset, *m->first.placement};
  }
  if (!a || !a->members) {
    if (auto m = sema::lookup_member(c, r, name)) {
      if (!m->first.placement) return Found{m->first, base + m->second, {}};
      return Found{m->first, base + m->first.placement->container_offset, *m->first.placement};
    }
    return std::nullopt;
  }
  const auto& ms = *a->members;
  sema::StructLayout lay = sema::struct_layout(c, ms, a->attrs);
  for (std::size_t i = 0; i < ms.size(); ++i) {
    if (!ms[i].name.empty() && ms[i].name == name) {
      if (!lay.bitfields[i]) return Found{ms[i], base + lay.offsets[i], {}};
      return Found{ms[i], base + lay.bitfields[i]->container_offset, *lay.bitfields[i]};
    }
    if (ms[i].name.empty() && !ms[i].bit_width)
      if (auto inner = find_field(c, ms[i].type, name, base + lay.offsets[i])) return inner;
  }
  return std::nullopt;
}

// Sign- or zero-extends the field bits `v` (already shifted down and
// masked, in the unit's type) to the field's value type.
IrOperand extend(Body& B, IrOperand v, const BitFieldPlacement& p) {
  const IrType u = p.container;
  const std::uint32_t w = p.width;
  if (!p.is_signed) {
    IrType to = w <= 31 ? IrType::I32 : w == 32 ? IrType::U32 : IrType::U64;
    return convert_value(B, v, u, to);
  }
  const IrType to = w <= 32 ? IrType::I32 : IrType::I64;
  const std::uint32_t bits = w <= 32 ? 32 : 64;
  IrOperand x = convert_value(B, v, u, to);
  if (w < bits) {
    x = IrOperand::v(ir::emit_binop(B.st.b, IrBinOp::Shl, to, x, IrOperand::c(bits - w)));
    x = IrOperand::v(ir::emit_binop(B.st.b, IrBinOp::Shr, to, x, IrOperand::c(bits - w)));
  }
  return x;
}

}  // namespace

IrType bitfield_value_ir_type(const BitFieldPlacement& p) {
  if (p.is_signed) return p.width <= 32 ? IrType::I32 : IrType::I64;
  return p.width < 32 ? IrType::I32 : p.width == 32 ? IrType::U32 : IrType::U64;
}

CType bitfield_value_type(const BitFieldPlacement& p) {
  if (p.is_signed) return int_type(p.width <= 32 ? kRankInt : kRankLongLong, true);
  if (p.width < 32) return int_type(kRankInt, true);
  return int_type(p.width == 32 ? kRankInt : kRankLongLong, false);
}

bool names_bitfield(Body& B, const ast::MemberExpr& m) {
  const sema::TypeContext& c = ctx(B);
  const CType& bt = type_of(B, *m.base);
  CType pointed;
  if (m.arrow) pointed = sema::resolve_type(c, pointee(bt));
  const CType& agg = m.arrow ? pointed : bt;
  auto found = find_field(c, agg, m.member.str(), 0);
  return found && found->member.bit_width && found->place.width != 0;
}

std::optional<BitField> bitfield_of(Body& B, const ast::MemberExpr& m, const Expr& e) {
  const sema::TypeContext& c = ctx(B);
  const CType& bt = type_of(B, *m.base);
  CType pointed;
  if (m.arrow) pointed = sema::resolve_type(c, pointee(bt));
  const CType& agg = m.arrow ? pointed : bt;
  auto found = find_field(c, agg, m.member.str(), 0);
  if (!found || !found->member.bit_width || found->place.width == 0) return std::nullopt;
  BitField f;
  f.place = found->place;
  f.flags = access_flags(B, e);
  f.is_bool = sema::resolve_type(c, found->member.type).is(TypeTag::Bool);
  IrOperand base = m.arrow ? lower_arrow_base(B, *m.base) : lower_address(B, *m.base);
  f.addr = tracked_gep(B, f.place.container, base, IrOperand::c(found->unit_offset), 1);
  CType r = sema::resolve_type(c, agg);
  if (found->unit_offset % 2 != 0 ||
      (sema::type_align(c, r) < 2 &&
       (base.is_const() ? (base.constant() & 1) != 0 : !is_known_even(B, base))))
    mark_possibly_odd(B, f.addr);
  return f;
}

IrOperand bitfield_value_type_value(Body& B, const BitField& f, IrOperand unit) {
  const BitFieldPlacement& p = f.place;
  IrOperand v = unit;
  if (p.shift != 0)
    v = IrOperand::v(ir::emit_binop(B.st.b, IrBinOp::Shr, p.container, v, IrOperand::c(p.shift)));
  if (p.width != unit_bits(p.container))
    v = IrOperand::v(ir::emit_binop(B.st.b, IrBinOp::And, p.container, v,
                                    IrOperand::c(cut(field_mask(p.width), p.container))));
  return extend(B, v, p);
}

IrOperand load_bitfield(Body& B, const BitField& f) {
  IrOperand unit = guarded_load(B, f.place.container, f.addr, f.flags.noalias, f.flags.is_volatile);
  return bitfield_value_type_value(B, f, unit);
}

IrOperand store_bitfield(Body& B, const BitField& f, IrOperand n) {
  FunctionBuilder& b = B.st.b;
  const BitFieldPlacement& p = f.place;
  const IrType u = p.container;
  if (f.is_bool) {
    IrType nt = operand_type(B, n);
    IrOperand c = IrOperand::v(ir::emit_binop(b, IrBinOp::CmpNe, nt, n, IrOperand::c(0)));
    n = u == IrType::I32 ? c : convert_value(B, c, IrType::I32, u);
  }
  IrOperand m = n;
  if (p.width != unit_bits(u))
    m = IrOperand::v(
        ir::emit_binop(b, IrBinOp::And, u, n, IrOperand::c(cut(field_mask(p.width), u))));
  IrOperand s = m;
  if (p.shift != 0) s = IrOperand::v(ir::emit_binop(b, IrBinOp::Shl, u, m, IrOperand::c(p.shift)));
  const std::uint64_t clear = p.shift >= 64 ? ~std::uint64_t{0} : ~(field_mask(p.width) << p.shift);
  IrOperand old = guarded_load(B, u, f.addr, f.flags.noalias, f.flags.is_volatile);
  IrOperand kept =
      IrOperand::v(ir::emit_binop(b, IrBinOp::And, u, old, IrOperand::c(cut(clear, u))));
  IrOperand merged = IrOperand::v(ir::emit_binop(b, IrBinOp::Or, u, kept, s));
  guarded_store(B, u, merged, f.addr, f.flags.noalias, f.flags.is_volatile);
  if (m.is_const()) m = convert_value(B, m, u, u);
  return extend(B, m, p);
}

}  // namespace cc_core::lower::body
