// Initializers of automatic objects and compound literals: code, not data.
// A brace list is walked with the item, designator and brace-elision rules
// of static initializers, emitting stores at member and element addresses
// after the whole object has been zeroed; a string literal fills a
// character array unit by unit; an aggregate value is a block copy and a
// scalar a converted store.
#include "cc-core/lower/const_eval.hpp"
#include "lower/expr_parts.hpp"

namespace cc_core::lower::body {

using namespace types;
using ast::Expr;

namespace {

bool is_aggregate(const CType& r) {
  return r.is(TypeTag::Complex) || r.is(TypeTag::Array) || r.is(TypeTag::Vla) || r.is_aggregate();
}

bool same_aggregate_type(const CType& a, const CType& b) {
  if (a.is(TypeTag::Complex) && b.is(TypeTag::Complex)) return true;
  if (a.is(TypeTag::Struct) != b.is(TypeTag::Struct) ||
      a.is(TypeTag::Union) != b.is(TypeTag::Union))
    return false;
  return a.is_aggregate() && types_equal(a, b);
}

std::uint32_t literal_unit(const ast::StrLit& s) {
  switch (s.encoding()) {
    case ast::StrEncoding::U16:
      return 2;
    case ast::StrEncoding::Wide:
    case ast::StrEncoding::U32:
      return 4;
    default:
      return 1;
  }
}

// The element size of an array of integers a string literal can fill, or 0.
std::uint32_t string_element_size(Body& B, const CType& array, const ast::StrLit& s) {
  const auto* a = array.get_if<ArrayType>();
  if (!a) return 0;
  CType el = sema::resolve_type(ctx(B), *a->element);
  if (!el.is(TypeTag::Int)) return 0;
  std::uint32_t size = sema::type_size(ctx(B), el);
  if (size == 1 && literal_unit(s) == 1) return 1;
  if ((size == 2 || size == 4) && literal_unit(s) == size) return size;
  return 0;
}

// Stores a string literal unit by unit into the array at `dst`: the whole
// bound, the terminator and the zeros after it included.
void store_string(Body& B, IrOperand dst, const CType& array, const ast::StrLit& s,
                  std::uint32_t unit, bool is_volatile) {
  const auto& a = array.as<ArrayType>();
  const std::uint64_t units = s.bytes().size() / unit;
  const std::uint64_t n = a.length ? *a.length : units + 1;
  for (std::uint64_t i = 0; i < n; ++i) {
    std::uint64_t v = 0;
    if (i < units)
      for (std::uint32_t k = 0; k < unit; ++k) v = (v << 8) | s.bytes()[i * unit + k];
    if (unit == 1) {
      ValId p = ir::emit_scaled_gep(B.st.b, IrType::U8, dst,
                                    IrOperand::c(static_cast<std::int64_t>(i)), 1);
      ir::emit_store(B.st.b, IrType::U8, IrOperand::c(static_cast<std::int64_t>(v)),
                     IrOperand::v(p), false, is_volatile);
      continue;
    }
    const IrType t = unit == 2 ? IrType::I16 : IrType::I32;
    IrOperand p = tracked_gep(B, t, dst, IrOperand::c(static_cast<std::int64_t>(i * unit)), 1);
    std::int64_t sv = unit == 2 ? static_cast<std::int16_t>(v) : static_cast<std::int32_t>(v);
    guarded_store(B, t, IrOperand::c(sv), p, false, is_volatile);
  }
}

// The walk of one brace list into memory.
class Walker {
 public:
  Walker(Body& B, std::span<const ast::InitItem> items, std::size_t pos, bool is_volatile)
      : B_(B), items_(items), pos_(pos), vol_(is_volatile) {}

  std::size_t pos() const { return pos_; }

  // Fills the object of type t at dst. `nested`: brace elision, take only
  // what t needs and leave designated items to the enclosing level, except
  // the designators that remain on the first item (`own_first`).
  void walk(IrOperand dst, const CType& t, bool nested, bool own_first) {
    CType r = sema::resolve_type(ctx(B_), t);
    // A reference to a tag stands for the definition in scope.
    if (r.is(TypeTag::TagRef) || (r.aggregate() && !r.aggregate()->members))
      if (auto def = sema::aggregate_definition(ctx(B_), r); def && def->aggregate()) r = *def;
    if (dst.is_value())
      if (const AggregateBody* a = r.aggregate(); a && (a->attrs.packed || a->attrs.cap == 1u))
        mark_possibly_odd(B_, dst);
    if (nested && !own_first && pos_ < items_.size() && desig_ == 0 &&
        items_[pos_].designators.empty()) {
      const Expr& v = *items_[pos_].value;
      if (const auto* list = std::get_if<ast::CompoundLitExpr>(&v.kind)) {
        sublist(dst, list->type.is(TypeTag::Void) ? t : list->type.get(), list->items);
        return;
      }
      if (is_aggregate(r) && !std::holds_alternative<ast::StrLit>(v.kind) &&
          same_aggregate_type(type_of(B_, v), r)) {
        if (sema::type_size(ctx(B_), r) != 0) {
          copy_item(dst, r);
          return;
        }
        // An empty structure's value has no bytes to copy, but what
        // computes it runs.
        lower_discarded(B_, v);
        next();
        return;
      }
    }
    if (r.is(TypeTag::Complex)) {
      if (pos_ >= items_.size()) return;
      const Expr& v = *items_[pos_].value;
      next();
      IrOperand c = lower_to_complex(B_, v, r.as<ComplexType>().kind);
      copy_aggregate_value(B_, dst, c, sema::type_size(ctx(B_), r), sema::type_align(ctx(B_), r),
                           false, vol_);
      return;
    }
    if (r.is(TypeTag::Array)) {
      walk_array(dst, r, nested, own_first);
      return;
    }
    if (r.is(TypeTag::Struct) && r.aggregate()->members) {
      walk_struct(dst, r, nested, own_first);
      return;
    }
    if (r.is(TypeTag::Union) && r.aggregate()->members) {
      walk_union(dst, r, nested, own_first);
      return;
    }
    scalar(dst, r);
  }

 private:
  const std::vector<ast::Designator>* remaining() const {
    if (pos_ >= items_.size()) return nullptr;
    const auto& d = items_[pos_].designators;
    return desig_ < d.size() ? &d : nullptr;
  }
  const ast::Designator& designator() const { return items_[pos_].designators[desig_]; }
  // The address of a member or element `offset` bytes into dst. A body
  // lowered for its checks stores nowhere: what the walk checks reads no
  // address it makes, so none is made.
  IrOperand at(IrType ty, IrOperand dst, std::int64_t offset) {
    if (B_.st.b.checking) return IrOperand::c(0);
    return tracked_gep(B_, ty, dst, IrOperand::c(offset), 1);
  }
  void next() {
    ++pos_;
    desig_ = 0;
  }

  void sublist(IrOperand dst, const CType& t, std::span<const ast::InitItem> items) {
    Walker inner(B_, items, 0, vol_);
    inner.walk(dst, t, false, false);
    next();
  }

  void copy_item(IrOperand dst, const CType& r) {
    const Expr& v = *items_[pos_].value;
    next();
    IrOperand src = lower_expr(B_, v);
    copy_aggregate_value(B_, dst, src, sema::type_size(ctx(B_), r), sema::type_align(ctx(B_), r),
                         access_flags(B_, v).is_volatile, vol_);
  }

  // A scalar object: the item converted as for assignment.
  void scalar(IrOperand dst, const CType& r) {
    if (pos_ >= items_.size()) return;
    const Expr* v = &*items_[pos_].value;
    // Braces around a scalar's value: {{3}}.
    while (const auto* list = std::get_if<ast::CompoundLitExpr>(&v->kind)) {
      if (!list->type.is(TypeTag::Void) || list->items.empty()) break;
      v = &*list->items[0].value;
    }
    next();
    IrType t = sema::ir_type_of(ctx(B_), r);
    if (t == IrType::Void) {
      lower_expr(B_, *v);
      return;
    }
    IrOperand x = convert_for_ir(B_, *v, r);
    guarded_store(B_, t, x, dst, false, vol_);
  }

  // The current item (its designators up to desig_ used) into one element
  // or member of type t at dst; `resolved`, when given, is t resolved in
  // the context as it is now.
  void element(IrOperand dst, const CType& t, const CType* resolved = nullptr) {
    CType own;
    const CType& r = resolved ? *resolved : (own = sema::resolve_type(ctx(B_), t));
    if (remaining()) {
      if (is_aggregate(r)) {
        const std::size_t before = pos_;
        walk(dst, r, true, true);
        if (pos_ == before) next();
        return;
      }
      desig_ = items_[pos_].designators.size();  // designators into a scalar: ignored
    }
    const Expr& v = *items_[pos_].value;
    if (const auto* list = std::get_if<ast::CompoundLitExpr>(&v.kind);
        list && (list->type.is(TypeTag::Void) || is_aggregate(r))) {
      sublist(dst, list->type.is(TypeTag::Void) ? t : list->type.get(), list->items);
      return;
    }
    if (!is_aggregate(r)) {
      scalar(dst, r);
      return;
    }
    if (const auto* s = std::get_if<ast::StrLit>(&v.kind)) {
      if (std::uint32_t unit = string_element_size(B_, r, *s)) {
        next();
        store_string(B_, dst, r, *s, unit, vol_);
        return;
      }
    } else if (same_aggregate_type(type_of(B_, v), r) && sema::type_size(ctx(B_), r) != 0) {
      copy_item(dst, r);
      return;
    }
    if (r.is(TypeTag::Complex)) {
      walk(dst, r, true, false);
      return;
    }
    const std::size_t before = pos_;
    walk(dst, r, true, false);
    if (pos_ == before) next();
  }

  void walk_array(IrOperand dst, const CType& r, bool nested, bool own_first) {
    const auto& a = r.as<ArrayType>();
    CType el = sema::resolve_type(ctx(B_), *a.element);
    const std::uint64_t es = sema::type_size(ctx(B_), el);
    // A string literal for a character array, braces elided.
    if (pos_ < items_.size() && !remaining())
      if (const auto* s = std::get_if<ast::StrLit>(&items_[pos_].value->kind))
        if (std::uint32_t unit = string_element_size(B_, r, *s)) {
          next();
          store_string(B_, dst, r, *s, unit, vol_);
          return;
        }
    const std::uint64_t limit = a.length ? *a.length : nested ? items_.size() - pos_ : UINT64_MAX;
    const IrType vt = value_ir_type(B_, el);
    const IrType et = vt == IrType::Void || held_by_address(el) ? IrType::I8 : vt;
    std::uint64_t idx = 0;
    bool first = true;
    auto addr = [&](std::uint64_t i) { return at(et, dst, static_cast<std::int64_t>(i * es)); };
    // The element type as each element resolves it, made again only when
    // the context changed since (an element's compound literal or cast may
    // declare a tag).
    CType el_resolved;
    std::uint64_t el_stamp = 0;
    auto resolved_el = [&]() -> const CType* {
      const std::uint64_t now = ctx(B_).resolution_stamp.value;
      if (el_stamp != now) {
        el_resolved = sema::resolve_type(ctx(B_), el);
        el_stamp = now;
      }
      return &el_resolved;
    };
    while (pos_ < items_.size()) {
      if (remaining()) {
        if (nested && !(first && own_first)) break;
        const ast::Designator& d = designator();
        if (const auto* ix = std::get_if<ast::IndexDesignator>(&d)) {
          auto k = eval_constant(*ix->index, ctx(B_));
          if (!k || *k < 0) {
            next();
            first = false;
            continue;
          }
          idx = static_cast<std::uint64_t>(*k);
          ++desig_;
        } else if (const auto* rg = std::get_if<ast::RangeDesignator>(&d)) {
          auto lo = eval_constant(*rg->low, ctx(B_));
          auto hi = eval_constant(*rg->high, ctx(B_));
          ++desig_;
          first = false;
          if (!lo || !hi || *lo < 0 || *hi < *lo) {
            next();
            continue;
          }
          range(addr, el, static_cast<std::uint64_t>(*lo), static_cast<std::uint64_t>(*hi), limit);
          idx = static_cast<std::uint64_t>(*hi) + 1;
          continue;
        } else {
          break;  // a member designator on an array level
        }
      }
      if (idx >= limit) break;
      first = false;
      element(addr(idx), el, resolved_el());
      ++idx;
    }
  }

  // [lo ... hi] = value: the value lowered once and stored into each
  // element below the limit.
  template <class Addr>
  void range(Addr& addr, const CType& el, std::uint64_t lo, std::uint64_t hi, std::uint64_t limit) {
    const Expr& v = *items_[pos_].value;
    const std::uint64_t end = std::min(hi + 1, limit);
    if (!remaining() && !is_aggregate(el) &&
        !std::holds_alternative<ast::CompoundLitExpr>(v.kind)) {
      next();
      IrType t = sema::ir_type_of(ctx(B_), el);
      IrOperand x = convert_for_ir(B_, v, el);
      for (std::uint64_t i = lo; i < end; ++i) guarded_store(B_, t, x, addr(i), false, vol_);
      return;
    }
    if (!remaining() && is_aggregate(el) && !std::holds_alternative<ast::StrLit>(v.kind) &&
        same_aggregate_type(type_of(B_, v), el)) {
      next();
      IrOperand src = el.is(TypeTag::Complex) ? lower_to_complex(B_, v, el.as<ComplexType>().kind)
                                              : lower_expr(B_, v);
      for (std::uint64_t i = lo; i < end; ++i)
        copy_aggregate_value(B_, addr(i), src, sema::type_size(ctx(B_), el),
                             sema::type_align(ctx(B_), el), false, vol_);
      return;
    }
    // A brace list (or further designators) for each element in turn.
    const std::size_t item = pos_, d = desig_;
    std::size_t after = pos_ + 1;
    for (std::uint64_t i = lo; i < end; ++i) {
      pos_ = item;
      desig_ = d;
      element(addr(i), el);
      after = pos_;
    }
    pos_ = std::max(after, item + 1);
    desig_ = 0;
  }

  // Whether the member is a flexible array member; its item, when it is,
  // is consumed and refused, as GCC refuses it: an automatic object has no
  // room for elements past its size.
  bool flexible_member_item(const Member& m) {
    const CType r = sema::resolve_type(ctx(B_), m.type);
    const auto* a = r.get_if<ArrayType>();
    if (m.bit_width || !a || a->length) return false;
    // A brace list inside a list carries no position: the nearest item
    // before it that does gives the line.
    std::size_t at = pos_;
    while (at > 0 && items_[at].value->loc.line == 0) --at;
    expr_error(B_, *items_[at].value, "non-static initialization of a flexible array member");
    next();
    return true;
  }

  // The member of `r` a field designator names: its index among the direct
  // members, or the anonymous member that holds it.
  std::optional<std::size_t> find_member(const CType& r, const std::string& name) {
    const auto& ms = *r.aggregate()->members;
    for (std::size_t i = 0; i < ms.size(); ++i)
      if (!ms[i].name.empty() && ms[i].name == name) return i;
    for (std::size_t i = 0; i < ms.size(); ++i)
      if (ms[i].name.empty() && !ms[i].bit_width && sema::lookup_member(ctx(B_), ms[i].type, name))
        return i;
    return std::nullopt;
  }

  void walk_struct(IrOperand dst, const CType& r, bool nested, bool own_first) {
    const AggregateBody& agg = *r.aggregate();
    const auto& ms = *agg.members;
    sema::StructLayout lay = sema::struct_layout(ctx(B_), ms, agg.attrs);
    const std::uint32_t align = sema::type_align(ctx(B_), r);
    std::size_t mi = 0;
    bool first = true;
    while (pos_ < items_.size()) {
      if (remaining()) {
        if (nested && !(first && own_first)) break;
        const auto* f = std::get_if<ast::FieldDesignator>(&designator());
        if (!f) break;
        auto i = find_member(r, f->name.str());
        if (!i) break;
        mi = *i;
        if (!ms[mi].name.empty()) ++desig_;  // an anonymous member takes the name itself
      }
      while (mi < ms.size() && ms[mi].bit_width && ms[mi].name.empty()) ++mi;
      if (mi >= ms.size()) break;
      first = false;
      if (mi + 1 == ms.size() && flexible_member_item(ms[mi])) {
        ++mi;
        continue;
      }
      if (lay.bitfields[mi]) {
        bitfield(dst, ms[mi], *lay.bitfields[mi], align);
      } else {
        const IrType mt = value_ir_type(B_, ms[mi].type);
        const bool bytes =
            mt == IrType::Void || held_by_address(sema::resolve_type(ctx(B_), ms[mi].type));
        IrOperand a = at(bytes ? IrType::I8 : mt, dst, lay.offsets[mi]);
        if (lay.offsets[mi] % 2 != 0) mark_possibly_odd(B_, a);
        element(a, ms[mi].type);
      }
      ++mi;
    }
  }

  void walk_union(IrOperand dst, const CType& r, bool nested, bool own_first) {
    const auto& ms = *r.aggregate()->members;
    if (ms.empty()) return;
    bool first = true;
    while (pos_ < items_.size()) {
      std::size_t mi = 0;
      if (remaining()) {
        if (nested && !(first && own_first)) break;
        const auto* f = std::get_if<ast::FieldDesignator>(&designator());
        if (!f) break;
        if (auto i = find_member(r, f->name.str())) {
          mi = *i;
          if (!ms[mi].name.empty()) ++desig_;
        } else {
          ++desig_;  // an unknown member: the first member takes the value
        }
      } else if (!first) {
        break;
      }
      first = false;
      if (ms[mi].bit_width && !ms[mi].name.empty()) {
        if (auto m = sema::lookup_member(ctx(B_), r, ms[mi].name); m && m->first.placement)
          bitfield(dst, ms[mi], *m->first.placement, sema::type_align(ctx(B_), r));
        else
          next();
      } else {
        element(dst, ms[mi].type);
      }
      if (nested) break;
    }
  }

  // A bit-field member: read, modify and write its storage unit.
  void bitfield(IrOperand dst, const Member& m, const BitFieldPlacement& p, std::uint32_t align) {
    const Expr* v = &*items_[pos_].value;
    while (const auto* list = std::get_if<ast::CompoundLitExpr>(&v->kind)) {
      if (list->items.empty()) break;
      v = &*list->items[0].value;
    }
    next();
    BitField f;
    f.place = p;
    f.addr = at(p.container, dst, p.container_offset);
    if (p.container_offset % 2 != 0 || (align < 2 && !is_known_even(B_, dst)))
      mark_possibly_odd(B_, f.addr);
    f.flags.is_volatile = vol_;
    f.is_bool = sema::resolve_type(ctx(B_), m.type).is(TypeTag::Bool);
    IrOperand x;
    if (f.is_bool) {
      x = convert_for_assignment(B_, *v, m.type);
      x = convert_value(B_, x, x.is_const() ? IrType::I8 : operand_type(B_, x), p.container);
    } else {
      x = lower_expr_to(B_, *v, p.container);
    }
    store_bitfield(B_, f, x);
  }

  Body& B_;
  std::span<const ast::InitItem> items_;
  std::size_t pos_;
  std::size_t desig_ = 0;
  bool vol_;
};

}  // namespace

void lower_initializer_list(Body& B, IrOperand dst, const CType& t,
                            std::span<const ast::InitItem> items, std::size_t& pos, bool nested,
                            bool is_volatile) {
  Walker w(B, items, pos, is_volatile);
  w.walk(dst, t, nested, false);
  pos = w.pos();
}

void lower_local_initializer(Body& B, IrOperand slot, const CType& declared, const Expr& e,
                             bool is_volatile) {
  sema::TypeContext& c = ctx(B);
  CType r = sema::resolve_type(c, declared);
  if (const auto* list = std::get_if<ast::CompoundLitExpr>(&e.kind)) {
    // The list's written type still names its typedefs; the declared type
    // here is resolved, so the two are compared resolved.
    if (list->type.is(TypeTag::Void) ||
        sema::types_compatible(c, sema::resolve_type(c, list->type), r)) {
      const std::uint32_t size = sema::type_size(c, r);
      if (is_aggregate(r) && size != 0) zero_fill(B, slot, size, is_volatile);
      std::size_t pos = 0;
      lower_initializer_list(B, slot, r, list->items, pos, false, is_volatile);
      return;
    }
  }
  if (const auto* s = std::get_if<ast::StrLit>(&e.kind); s && r.is(TypeTag::Array)) {
    if (std::uint32_t unit = string_element_size(B, r, *s)) {
      store_string(B, slot, r, *s, unit, false);
      return;
    }
  }
  if (is_aggregate(r)) {
    if ((r.is_aggregate() || r.is(TypeTag::Complex)) && !check_assignable(B, r, type_of(B, e), e)) {
      lower_expr(B, e);
      return;
    }
    IrOperand v = r.is(TypeTag::Complex) ? lower_to_complex(B, e, r.as<ComplexType>().kind)
                                         : lower_expr(B, e);
    copy_aggregate_value(B, slot, v, sema::type_size(c, r), sema::type_align(c, r),
                         access_flags(B, e).is_volatile, is_volatile);
    return;
  }
  // A body lowered for its checks stores nothing, and an integer literal
  // gives no scalar object a check to make.
  if (B.st.b.checking && integer_literal_only(e)) return;
  // Only a pointer object has a value's pointer type to check.
  if (r.is(TypeTag::Pointer))
    check_pointer_conversion(B, r, type_of(B, e), e, "initialisation", "§6.7.8p11");
  IrType t = sema::ir_type_of(c, r);
  IrOperand v = convert_for_ir(B, e, r);
  ir::emit_store(B.st.b, t, v, slot, false, is_volatile);
}

std::uint64_t count_initializer_elements(std::span<const ast::InitItem> items,
                                         const sema::TypeContext& ctx) {
  return ast::brace_list_length(items, [&](const Expr& e) { return eval_constant(e, ctx); });
}

}  // namespace cc_core::lower::body
