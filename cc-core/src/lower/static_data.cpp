// Static initializer data. One walk computes the bytes and the address
// entries together; it runs first without side effects and, only when the
// initializer proves constant, again with the sink, where it interns string
// literals and makes compound-literal objects.
#include "cc-core/lower/static_data.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <tuple>

#include "cc-core/ir/strings.hpp"
#include "cc-core/lower/const_eval.hpp"
#include "cc-core/lower/sema_support.hpp"

namespace cc_core::lower {

using namespace types;
using ast::CBinaryOp;
using ast::UnaryOp;

// The low-order bytes are written big-endian, at most 8 of them. With size 4, 0x1234 becomes 00 00
// 12 34; with size 2, -2 becomes FF FE. A larger size still yields 8 bytes, and place() then
// right-aligns them in the wider slot. Size 0 gives an empty vector.
std::vector<std::uint8_t> int_to_init_bytes(std::int64_t value, std::uint32_t size) {
  std::uint32_t n = std::min<std::uint32_t>(size, 8);
  std::vector<std::uint8_t> out(n);
  auto u = static_cast<std::uint64_t>(value);
  for (std::uint32_t i = 0; i < n; ++i) out[n - 1 - i] = static_cast<std::uint8_t>(u >> (8 * i));
  return out;
}

// Widens a double to the 12-byte extended layout: sign and 15-bit exponent in bytes 0-1, zeros in
// bytes 2-3, then the 64-bit mantissa with its integer bit written out. For 1.0 the exponent field
// 1023 becomes 16383, so the result is 3F FF 00 00 80 followed by zeros.
std::vector<std::uint8_t> f64_to_x80(double x) {
  std::vector<std::uint8_t> out(12, 0);
  auto bits = std::bit_cast<std::uint64_t>(x);
  const bool neg = bits >> 63;
  const std::uint32_t exp = static_cast<std::uint32_t>((bits >> 52) & 0x7FF);
  const std::uint64_t frac = bits & ((std::uint64_t(1) << 52) - 1);
  std::uint32_t e = 0;
  std::uint64_t m = 0;
  // NaN returns early with 7F FF in front, so its sign bit is not carried over.
  if (std::isnan(x)) {
    out[0] = 0x7F;
    out[1] = 0xFF;
    // The FPU's own NaN (every mantissa bit set) keeps that form when
    // widened; any other NaN becomes the plain quiet one.
    if (frac == (std::uint64_t(1) << 52) - 1)
      std::fill(out.begin() + 4, out.end(), std::uint8_t{0xFF});
    else
      out[4] = 0xC0;
    return out;
  }
  // Infinity: the mantissa stays zero and the sign is added below with the exponent.
  if (exp == 0x7FF) {
    e = 0x7FFF;
  } else if (exp == 0 && frac == 0) {
    e = 0;
  } else if (exp == 0) {
    // A subnormal double is a normal number in the wider format, so the leading one is shifted up
    // to bit 63 and the exponent lowered to match. The smallest, frac = 1, has z = 63 and e =
    // 15309, which is 2^-1074 under the bias of 16383.
    int z = std::countl_zero(frac);
    m = frac << z;
    e = static_cast<std::uint32_t>(15372 - z);
  } else {
    // 15360 is the difference of the two biases, 16383 - 1023. The shift by 11 puts the 52
    // fraction bits directly below the explicit integer bit, which a double leaves implied.
    e = exp + 15360;
    m = (frac << 11) | (std::uint64_t(1) << 63);
  }
  std::uint32_t se = (neg ? 0x8000u : 0u) | e;
  out[0] = static_cast<std::uint8_t>(se >> 8);
  out[1] = static_cast<std::uint8_t>(se);
  for (int i = 0; i < 8; ++i) out[4 + i] = static_cast<std::uint8_t>(m >> (56 - 8 * i));
  return out;
}

// Picks the format by the kind of the object: 4 bytes for float, 12 for a long double when the
// mode is 2 to 4, and the 8 bytes of a double for the rest, including long double in the other
// modes.
std::vector<std::uint8_t> float_to_init_bytes(double value, std::uint8_t kind,
                                              std::uint8_t long_double_mode) {
  if (kind == kFloat)
    return int_to_init_bytes(std::bit_cast<std::uint32_t>(static_cast<float>(value)), 4);
  if (kind == kLongDouble && long_double_mode >= 2 && long_double_mode <= 4)
    return f64_to_x80(value);
  return int_to_init_bytes(std::bit_cast<std::int64_t>(value), 8);
}

// Converts a floating value to the object's own type. Types other than Bool, integer and floating,
// pointers among them, give an empty result, which init() passes on as "not constant"; fallback()
// relies on this to refuse a floating value for a pointer.
std::optional<std::vector<std::uint8_t>> f64_to_init_bytes(double value, const CType& t,
                                                           const TypeContext& ctx) {
  CType r = sema::resolve_type(ctx, t);
  if (r.is(TypeTag::Bool))
    return std::vector<std::uint8_t>{static_cast<std::uint8_t>(value != 0.0 || std::isnan(value))};
  if (r.is(TypeTag::Int)) {
    std::uint32_t s = sema::type_size(ctx, r);
    if (s == 0) return std::nullopt;
    return int_to_init_bytes(float_to_int_value(value, sema::ir_type_of(ctx, r)), s);
  }
  if (auto* f = r.get_if<FloatType>()) return float_to_init_bytes(value, f->kind, ctx.fpu_kind);
  return std::nullopt;
}

std::int64_t float_to_int_value(double x, IrType ty) {
  if (std::isnan(x)) return 0;
  unsigned w = ir::int_width(ty);
  // A type without a usable width is treated as 64 bits, which also keeps the shifts below in
  // range.
  if (w == 0 || w > 64) w = 64;
  if (ir::is_unsigned_type(ty)) {
    if (x <= 0) return 0;
    const double top = std::ldexp(1.0, static_cast<int>(w));
    // The 64-bit case stands apart because shifting a 64-bit one by 64 is undefined; -1 has the
    // wanted pattern of all ones.
    if (x >= top) return w == 64 ? -1 : static_cast<std::int64_t>((std::uint64_t(1) << w) - 1);
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(x));
  }
  const double top = std::ldexp(1.0, static_cast<int>(w) - 1);
  if (x >= top) return static_cast<std::int64_t>((std::uint64_t(1) << (w - 1)) - 1);
  // The complement of the largest positive value is the smallest negative one, already
  // sign-extended: at 8 bits, ~0x7F is -128.
  if (x <= -top) return static_cast<std::int64_t>(~((std::uint64_t(1) << (w - 1)) - 1));
  return static_cast<std::int64_t>(x);
}

namespace {

// Looks through casts without applying any conversion, so the result tells the shape of the
// operand and not its converted value. The reference points into the caller's tree.
const ast::Expr& strip_casts(const ast::Expr& e) {
  const ast::Expr* cur = &e;
  while (auto* c = std::get_if<ast::CastExpr>(&cur->kind)) cur = &*c->operand;
  return *cur;
}

// A bare `{ ... }` is held as a compound literal of type void, while `(T){ ... }` carries its
// written type. Much of the walk turns on this difference: a bare list takes the type of the slot
// it fills.
bool is_brace_list(const ast::Expr& e) {
  auto* c = std::get_if<ast::CompoundLitExpr>(&e.kind);
  return c && c->type.is(TypeTag::Void);
}

// The number of bytes per character, which also sets the size of the terminating zero and scales
// an array length to bytes.
unsigned unit_size(const ast::StrLit& s) {
  return s.encoding() == ast::StrEncoding::U16 ? 2
         : (s.encoding() == ast::StrEncoding::Wide || s.encoding() == ast::StrEncoding::U32) ? 4
                                                                                         : 1;
}

// The types for which slot_value() builds a sub-list from unbraced items. Complex is among them,
// although element() passes such a value straight on to init().
bool is_aggregate_type(const CType& r) {
  return r.is(TypeTag::Complex) || r.is(TypeTag::Array) || r.is(TypeTag::Vla) ||
         r.is_aggregate();
}

// A variable whose name denotes an address: an array or a function.
bool is_address_var(const TypeContext& ctx, NameRef name) {
  auto t = object_type_of(ctx, name);
  if (!t) return false;
  CType r = sema::resolve_type(ctx, *t);
  return r.is(TypeTag::Array) || r.is(TypeTag::Vla) || r.is(TypeTag::Function);
}

// A name that static_symbols maps to a value uses that symbol; an entry without a value falls back
// to the source spelling, as a missing entry does.
std::string symbol_of(const TypeContext& ctx, NameRef name) {
  auto it = ctx.static_symbols.find_ref(name);
  if (it != ctx.static_symbols.end() && it->second) return *it->second;
  return std::string(name.spelling);
}

// A literal with a written array type initializing a pointer.
const ast::CompoundLitExpr* array_literal_for_pointer(const ast::Expr& e, const CType& target,
                                                      const TypeContext& ctx) {
  const ast::Expr& x = strip_casts(e);
  auto* c = std::get_if<ast::CompoundLitExpr>(&x.kind);
  // A bare list makes no object of its own, so it is left to initialize the pointer itself.
  if (!c || c->type.is(TypeTag::Void)) return nullptr;
  if (!sema::resolve_type(ctx, c->type).is(TypeTag::Array)) return nullptr;
  if (!sema::resolve_type(ctx, target).is(TypeTag::Pointer)) return nullptr;
  return c;
}

// The member a union at an offset of the bytes was last initialised
// through, by the union's offset and its shape (size, tag, member count:
// a union nested at the same offset differs in one of them).
using UnionKey = std::tuple<std::size_t, std::uint32_t, std::string, std::size_t>;
using PickedMembers = std::map<UnionKey, std::size_t>;

// One encoded value. Offsets in relocs and picked count from the start of bytes, so an Enc can be
// built alone and moved into a larger one; place() shifts both by the slot's position.
struct Enc {
  std::vector<std::uint8_t> bytes;
  std::vector<GlobalReloc> relocs;
  PickedMembers picked;
};

Enc zeros(std::size_t n) { return Enc{std::vector<std::uint8_t>(n, 0), {}, {}}; }
Enc raw(std::vector<std::uint8_t> b) { return Enc{std::move(b), {}, {}}; }

// Forgets the unions recorded within [from, to).
void forget_picked(PickedMembers& m, std::size_t from, std::size_t to) {
  // A union is matched by where it begins, so one that starts before `from` keeps its record even
  // when the range lies inside it. Writing to a later part of a union thus does not lose the
  // member it holds.
  std::erase_if(m, [&](const auto& e) { return std::get<0>(e.first) >= from && std::get<0>(e.first) < to; });
}

// Copies the first min(size, len) bytes right-aligned into the slot, with
// the address entries that fall inside them.
void place(Enc& dst, std::size_t off, std::size_t size, const Enc& src) {
  // A short value ends up at the end of its slot, where a big-endian number has its low bytes: 1
  // byte for the slot at 8 of size 4 gives n = 1 and start = 11. Callers that want a value at the
  // front must pass its own length as the size.
  std::size_t n = std::min(size, src.bytes.size());
  std::size_t start = off + size - n;
  if (start + n > dst.bytes.size() || off + size > dst.bytes.size()) return;
  std::copy(src.bytes.begin(), src.bytes.begin() + static_cast<std::ptrdiff_t>(n),
            dst.bytes.begin() + static_cast<std::ptrdiff_t>(start));
  // An address entry covers four bytes, so one that is cut by the end of the copied part is
  // dropped. Entries are appended without looking for an older one at the same offset;
  // build_static_data() has finish_relocs() keep the later.
  for (const auto& r : src.relocs)
    if (r.offset + 4 <= n)
      dst.relocs.push_back(GlobalReloc{static_cast<std::uint32_t>(start + r.offset), r.symbol});
  // The overwritten range loses its old union records first, then takes those of the source. A
  // union at offset 4 of a source placed at 8 is recorded at 12.
  forget_picked(dst.picked, start, start + n);
  for (const auto& [k, m] : src.picked)
    if (std::get<0>(k) < n) {
      UnionKey moved = k;
      std::get<0>(moved) += start;
      dst.picked[moved] = m;
    }
}

// An item with the designators from `d` on still to be used.
struct ItemView {
  // Points into the syntax tree, which must outlive the view. The address also identifies the
  // item: is_outermost() compares it.
  const ast::InitItem* item;
  // Lives in the view and not in the item, so designators can be used up on the way down without
  // changing the tree.
  std::size_t d = 0;
  const ast::Designator* first() const {
    return d < item->designators.size() ? &item->designators[d] : nullptr;
  }
  const ast::Expr& value() const { return *item->value; }
};
using Items = std::vector<ItemView>;

Items view(std::span<const ast::InitItem> items) {
  Items v;
  v.reserve(items.size());
  for (const auto& i : items) v.push_back(ItemView{&i, 0});
  return v;
}

// Walks one initializer and encodes it. init() takes a single expression, aggregate() the items of
// a braced list, element() the next value with its braces possibly elided, and fill() items that
// may carry designators. An empty optional or false means that some part is not constant, and it
// is passed up unchanged. `pos` is the shared reading position: each callee moves it past what it
// used. With a null sink nothing outside the walk changes and symbols stay unnamed.
class Walk {
 public:
  Walk(const TypeContext& ctx, StaticSink* sink) : ctx_(ctx), sink_(sink) {}

  std::optional<Enc> init(const ast::Expr& e, const CType& t);
  std::optional<Enc> aggregate(const Items& items, const CType& t);
  std::optional<std::string> compound_literal(const ast::Expr& lit, const CType& type,
                                              std::span<const ast::InitItem> items);
  // The walk is of the whole object `e` initializes: a flexible array
  // member of its own structure may take elements there.
  Walk& object(const ast::Expr& e, const CType& t) {
    // Notes the first item and the type of the outermost list, which is_outermost() later looks
    // for. An expression that is no list, or an empty list, leaves both unset, so flexible members
    // get no elements.
    if (const auto* cl = std::get_if<ast::CompoundLitExpr>(&e.kind); cl && !cl->items.empty()) {
      outer_items_ = &cl->items[0];
      outer_type_ = sema::resolve_type(ctx_, t);
    }
    return *this;
  }

 private:
  // Passes on a missing value, and refuses a type of size zero, so a success holds at least one
  // byte.
  std::optional<Enc> int_bytes(std::optional<std::int64_t> v, const CType& r) {
    if (!v) return std::nullopt;
    std::uint32_t s = sema::type_size(ctx_, r);
    if (s == 0) return std::nullopt;
    return raw(int_to_init_bytes(*v, s));
  }
  // The last resort: the expression is evaluated as a floating constant and converted to the
  // object's type. For a pointer the conversion yields nothing, so the initializer counts as not
  // constant.
  std::optional<Enc> fallback(const ast::Expr& e, const CType& t) {
    auto x = eval_float_constant(e, ctx_);
    if (!x) return std::nullopt;
    auto b = f64_to_init_bytes(*x, t, ctx_);
    if (!b) return std::nullopt;
    return raw(std::move(*b));
  }
  // The addend is stored in the data itself and the entry at offset 0 names the symbol to add. For
  // `&a[2]` with 4-byte elements the bytes are 00 00 00 08 and the entry names a.
  Enc address(std::uint32_t addend, std::string symbol) {
    Enc out = raw(int_to_init_bytes(addend, 4));
    out.relocs.push_back(GlobalReloc{0, std::move(symbol)});
    return out;
  }
  // Without a sink no name is made. The encoded bytes are the same either way, since the symbol
  // goes into the address entry alone.
  std::string string_symbol(const ast::StrLit& s) {
    if (!sink_) return std::string();
    return ir::intern_string_literal(*sink_->strings, s.bytes(), unit_size(s), sink_->unit_tag);
  }
  std::optional<Enc> address_of(const AddressConstant& a, const CType& r);
  // Reads one value of type t from `pos` on. When braces are elided it may use up several items,
  // and when none are left it gives zeros.
  std::optional<Enc> element(const Items& items, std::size_t& pos, const CType& t);
  // A number or a character for an integer slot, written straight into the
  // buffer as `place` would write its encoding; empty for any other item.
  std::optional<bool> number_in_place(Enc& buf, std::size_t off, std::size_t slot,
                                      const ast::Expr& e, const CType& t);
  // Writes into buf in place, from `off` on, so data stored by earlier items can survive. `grow`
  // is for arrays without a length. True is also returned when the next item belongs to an
  // enclosing list; pos then still points at it.
  bool fill(Enc& buf, std::size_t off, const Items& items, std::size_t& pos, const CType& t,
            bool grow);
  std::optional<Enc> string_array(const ast::Expr& e, const CType& array, const CType& elem,
                                  std::optional<std::uint64_t> bound);
  bool bitfield(Enc& buf, std::size_t off, const BitFieldPlacement& p, const CType& member,
                const ast::Expr& value);
  bool struct_positional(Enc& buf, std::size_t off, const Items& items, std::size_t& pos,
                         const CType& r);
  // Puts one value (scalar or aggregate with its sub-list) into a slot.
  bool slot_value(Enc& buf, std::size_t off, std::size_t size, const Items& items,
                  std::size_t& pos, const CType& elem);

  // The elements of a flexible array member at `at`, from the item at
  // `pos` on: the object grows by them. Only the outermost list of the
  // object may give any.
  bool flexible_member(Enc& buf, std::size_t at, const Items& items, std::size_t& pos,
                       const CType& member, bool outermost);
  // Offset and first item alone do not settle it: with elided braces, a structure that is the
  // first member shares both with the object around it. The type comparison tells the two apart.
  bool is_outermost(std::size_t off, const Items& items, const CType& r) const {
    return off == 0 && !items.empty() && items[0].item == outer_items_ && outer_type_ &&
           types_equal(*outer_type_, r);
  }

  // Needs a type for which aggregate() is not null. A union without a tag enters an empty one, and
  // then size and member count distinguish it.
  UnionKey union_key(std::size_t off, const CType& r) const {
    const auto* g = r.aggregate();
    return UnionKey{off, sema::type_size(ctx_, r), g->tag.value_or(std::string()),
                    g->members ? g->members->size() : 0};
  }

  const TypeContext& ctx_;
  // Not owned. Null means a walk that only tests and measures.
  StaticSink* sink_;
  // Stays null unless object() is called, and a null pointer matches no item.
  const ast::InitItem* outer_items_ = nullptr;
  std::optional<CType> outer_type_;
};

// A member declared as an array without a length (the last of a structure).
bool is_flexible_member(const TypeContext& ctx, const Member& m) {
  // A bit-field is ruled out first; then only an array with no length at all counts. One written
  // with length 0 does have a length and is not flexible here.
  if (m.bit_width) return false;
  const CType r = sema::resolve_type(ctx, m.type);
  const auto* a = r.get_if<ArrayType>();
  return a && !a->length;
}

// Encodes the literal and, with a sink, appends it as a new global and returns its name. The
// contents are encoded first, so a literal nested inside takes its number and its place in the
// list before the outer one. Empty data, or data whose size does not fit 32 bits, is refused.
std::optional<std::string> Walk::compound_literal(const ast::Expr& lit, const CType& type,
                                                  std::span<const ast::InitItem> items) {
  (void)lit;
  auto enc = aggregate(view(items), type);
  if (!enc || enc.value().bytes.empty() || enc->bytes.size() >= (std::uint64_t(1) << 32))
    return std::nullopt;
  // The result then says only that the literal is constant; the counter does not move.
  if (!sink_) return std::string();
  std::string name = std::string(kCompoundLiteralPrefix) + std::to_string((*sink_->counter)++);
  IrGlobal g;
  g.name = name;
  g.size = static_cast<std::uint32_t>(enc->bytes.size());
  g.align = std::max<std::uint32_t>(sema::type_align(ctx_, sema::resolve_type(ctx_, type)), 1);
  g.line = 1;
  g.init = std::move(enc->bytes);
  // Entries are collected in the order of the items, which designators can make differ from the
  // order of the offsets.
  std::sort(enc->relocs.begin(), enc->relocs.end(),
            [](const GlobalReloc& a, const GlobalReloc& b) { return a.offset < b.offset; });
  g.relocs = std::move(enc->relocs);
  sink_->globals->push_back(std::move(g));
  return name;
}

// Turns a base and an offset into data. The base is a name, a string literal or a compound
// literal; the last two are objects that come into being here, through the sink.
std::optional<Enc> Walk::address_of(const AddressConstant& a, const CType& r) {
  if (const auto* name = std::get_if<std::string>(&a.base))
    return address(a.offset, symbol_of(ctx_, *name));
  const ast::Expr* lit = std::get<const ast::Expr*>(a.base);
  if (const auto* s = std::get_if<ast::StrLit>(&lit->kind))
    return address(a.offset, string_symbol(*s));
  const auto& cl = std::get<ast::CompoundLitExpr>(lit->kind);
  CType type = cl.type;
  // A bare list has no type of its own, so the pointee of the target pointer supplies it, or the
  // target itself when that is no pointer.
  if (type.is(TypeTag::Void)) {
    CType rr = sema::resolve_type(ctx_, r);
    type = rr.is(TypeTag::Pointer) ? *rr.as<PointerType>().pointee : r;
  }
  auto sym = compound_literal(*lit, type, cl.items);
  if (!sym) return std::nullopt;
  return address(a.offset, *sym);
}

// Encodes one expression for an object of type t. The type is looked at first for Bool and
// complex, then the kind of expression decides. A case that finds no integer or address value
// mostly ends in fallback().
std::optional<Enc> Walk::init(const ast::Expr& e, const CType& t) {
  using namespace ast;
  CType r = sema::resolve_type(ctx_, t);
  const std::uint32_t size = sema::type_size(ctx_, r);
  // Bool comes before the general cases because its conversion tests for zero and does not cut to
  // one byte: 256 must give 1, while its low byte is 0.
  if (r.is(TypeTag::Bool) && !is_brace_list(e)) {
    if (auto v = eval_constant(e, ctx_)) return raw({static_cast<std::uint8_t>(*v != 0)});
    if (auto x = eval_float_constant(e, ctx_))
      return raw({static_cast<std::uint8_t>(*x != 0.0 || std::isnan(*x))});
    const Expr& x = strip_casts(e);
    // From here on the value is an address. That of an object, a function or a string is not null,
    // so it converts to 1 without an address entry, and the string need not be interned.
    if (std::holds_alternative<StrLit>(x.kind)) return raw({1});
    if (auto* u = std::get_if<UnOpExpr>(&x.kind); u && u->op == UnaryOp::AddrOf) return raw({1});
    if (auto* v = std::get_if<VarRef>(&x.kind); v && is_address_var(ctx_, v->name))
      return raw({1});
    // A plain variable name is kept out: its value is not known, and the names that do denote
    // addresses were handled just above.
    if (address_constant_offset(x, ctx_) && !std::holds_alternative<VarRef>(x.kind))
      return raw({1});
    return fallback(e, t);
  }
  // Real part first, then the imaginary one, in the format of the component type: 1 + 2i in float
  // gives 3F 80 00 00 40 00 00 00.
  if (auto* cx = r.get_if<ComplexType>()) {
    auto z = eval_complex_constant(e, ctx_);
    if (!z) return std::nullopt;
    Enc out = raw(float_to_init_bytes(z->first, cx->kind, ctx_.fpu_kind));
    auto im = float_to_init_bytes(z->second, cx->kind, ctx_.fpu_kind);
    out.bytes.insert(out.bytes.end(), im.begin(), im.end());
    return out;
  }
  const auto* fr = r.get_if<FloatType>();
  const bool r_ptr = r.is(TypeTag::Pointer);
  // An integer of four bytes has room for an address, so it may take strings, arrays and functions
  // just as a pointer does.
  const bool r_addr_int = r.is(TypeTag::Int) && size == 4;

  // A label address is the label's number, which `goto *` dispatches on.
  if (std::holds_alternative<LabelAddrExpr>(e.kind) && !fr)
    if (auto v = eval_constant(e, ctx_)) return int_bytes(v, r);
  if (std::holds_alternative<IntLit>(e.kind) || std::holds_alternative<CharLit>(e.kind)) {
    auto v = eval_constant(e, ctx_);
    if (fr) {
      auto x = eval_float_constant(e, ctx_);
      if (!x) return std::nullopt;
      // A signed integer goes to float in one step, since a detour through double would round
      // twice. 18014399583223809 is 2^54 + 2^30 + 1: directly it rounds up to 2^54 + 2^31, but a
      // double loses the final 1, leaving a tie that rounds down to 2^54.
      if (fr->kind == kFloat && v && !ir::is_unsigned_type(sema::ir_type_of(ctx_, const_expr_type(e, ctx_))))
        return raw(int_to_init_bytes(std::bit_cast<std::uint32_t>(static_cast<float>(*v)), 4));
      return raw(float_to_init_bytes(*x, fr->kind, ctx_.fpu_kind));
    }
    return int_bytes(v, r);
  }
  if (auto* f = std::get_if<FloatLit>(&e.kind)) {
    if (fr) return raw(float_to_init_bytes(f->value, fr->kind, ctx_.fpu_kind));
    return fallback(e, t);
  }
  if (auto* s = std::get_if<StrLit>(&e.kind)) {
    if (r_ptr || r_addr_int) return address(0, string_symbol(*s));
    // A string that is not turned into an address gives its characters and one terminating unit,
    // then is cut or padded to a known length. "abc" is 4 bytes here: char[3] drops the
    // terminator, char[6] adds two zeros.
    Enc out = raw(s->bytes());
    out.bytes.resize(out.bytes.size() + unit_size(*s), 0);
    if (auto* a = r.get_if<ArrayType>(); a && a->length)
      out.bytes.resize(static_cast<std::size_t>(*a->length) * unit_size(*s), 0);
    return out;
  }
  if (auto* v = std::get_if<VarRef>(&e.kind)) {
    // Enumeration constants and named constants have values, so they are tried before the name is
    // taken as an address.
    if (auto ec = sema::lookup_enum_constant(ctx_, v->ref())) {
      if (fr) return raw(float_to_init_bytes(static_cast<double>(*ec), fr->kind, ctx_.fpu_kind));
      return int_bytes(*ec, r);
    }
    if (auto nc = sema::named_constant(ctx_, v->name)) {
      if (fr) {
        double x = nc->is_float ? nc->float_value : static_cast<double>(nc->int_value);
        auto b = f64_to_init_bytes(x, r, ctx_);
        if (!b) return std::nullopt;
        return raw(std::move(*b));
      }
      // A floating named constant loses its fraction here before it is stored in the integer
      // object.
      return int_bytes(nc->is_float ? saturating_trunc(nc->float_value) : nc->int_value, r);
    }
    if (is_address_var(ctx_, v->name) && (r_ptr || r_addr_int || r.is(TypeTag::Function)))
      return address(0, symbol_of(ctx_, v->name));
    // Any other variable would have to be read at run time, so the initializer is not constant.
    return std::nullopt;
  }
  if (auto* b = std::get_if<BinOpExpr>(&e.kind)) {
    // An address plus or minus a constant. The offset is computed for the whole expression, and
    // the operand that holds the address is walked just for its symbol: `arr + 3` with 4-byte
    // elements stores 00 00 00 0C and an entry for arr.
    if (r_ptr && size == 4 && (b->op == CBinaryOp::Add || b->op == CBinaryOp::Sub)) {
      if (auto o = address_constant_offset(e, ctx_); o && *o < (std::uint64_t(1) << 32)) {
        Enc out = raw(int_to_init_bytes(static_cast<std::int64_t>(*o), 4));
        const Expr* base = nullptr;
        // An operand with an integer value is passed over, so that `3 + arr` finds its base on the
        // right. For a subtraction the base can only be the left operand.
        if (address_constant_offset(*b->lhs, ctx_) && !eval_constant(*b->lhs, ctx_))
          base = &*b->lhs;
        else if (b->op == CBinaryOp::Add && address_constant_offset(*b->rhs, ctx_))
          base = &*b->rhs;
        if (base) {
          auto be = init(*base, t);
          if (!be) return std::nullopt;
          // The bytes of the base are dropped, because its own offset is already counted in the
          // one computed for the whole expression.
          for (auto& rl : be->relocs) out.relocs.push_back(GlobalReloc{0, rl.symbol});
        }
        return out;
      }
    }
    // For a floating object the integer value is left aside, and the expression goes on to the
    // evaluations below.
    if (auto v = eval_constant(e, ctx_); v && !fr) return int_bytes(v, r);
    // Two addresses into one object: their distance is fixed, so the data
    // holds it although it is no integer constant expression.
    if (auto d = address_difference(e, ctx_)) {
      if (fr) return raw(float_to_init_bytes(static_cast<double>(*d), fr->kind, ctx_.fpu_kind));
      // A distance is a number and not an address, so a pointer does not take it; fallback() then
      // refuses the pointer.
      if (!r_ptr) return int_bytes(d, r);
    }
    return fallback(e, t);
  }
  if (std::holds_alternative<TernaryExpr>(e.kind) || std::holds_alternative<SizeofExpr>(e.kind) ||
      std::holds_alternative<AlignofExpr>(e.kind)) {
    if (auto v = eval_constant(e, ctx_); v && !fr) return int_bytes(v, r);
    return fallback(e, t);
  }
  if (auto* u = std::get_if<UnOpExpr>(&e.kind)) {
    if (u->op == UnaryOp::Plus) return init(*u->operand, t);
    if (u->op == UnaryOp::Neg && fr) {
      auto o = init(*u->operand, t);
      // The sign is the top bit of byte 0 in the 4-, 8- and 12-byte formats alike, so flipping it
      // negates the encoded value: 1.5f turns from 3F C0 00 00 into BF C0 00 00. This also makes
      // -0.0 out of 0.0, which subtracting from zero would not.
      if (o && !o->bytes.empty()) {
        o->bytes[0] ^= 0x80;
        return o;
      }
      return fallback(e, t);
    }
    if (u->op == UnaryOp::AddrOf) {
      const Expr& x = strip_casts(*u->operand);
      if (auto* v = std::get_if<VarRef>(&x.kind)) {
        if (!object_type_of(ctx_, v->name)) return std::nullopt;
        return address(0, symbol_of(ctx_, v->name));
      }
      // The literal itself is the base, with offset 0; address_of() then makes the object and
      // takes its address.
      if (std::holds_alternative<CompoundLitExpr>(x.kind))
        return address_of(AddressConstant{&x, 0, {}}, r);
      // Covers paths such as `&s.a[2]`, where members and indexes add up to one offset from a
      // base.
      auto a = lvalue_address_constant(x, ctx_);
      if (!a) return std::nullopt;
      return address_of(*a, r);
    }
    if (auto v = eval_constant(e, ctx_); v && !fr) return int_bytes(v, r);
    return fallback(e, t);
  }
  if (std::holds_alternative<MemberExpr>(e.kind) || std::holds_alternative<IndexExpr>(e.kind)) {
    auto* m = std::get_if<MemberExpr>(&e.kind);
    // An array member or a row of an array stands for its address when a pointer wants it. `p->m`
    // is kept out, because its address depends on the value stored in p.
    if (r_ptr && size == 4 && !(m && m->arrow)) {
      auto a = lvalue_address_constant(e, ctx_);
      if (a && sema::resolve_type(ctx_, a->type).is(TypeTag::Array)) return address_of(*a, r);
    }
    return fallback(e, t);
  }
  if (auto* c = std::get_if<CastExpr>(&e.kind)) {
    CType rc = sema::resolve_type(ctx_, c->target);
    const Expr& x = *c->operand;
    // The value is encoded in the object's own type, whatever the cast's.
    if (fr || rc.is(TypeTag::Float)) {
      if (!fr)
        if (auto v = eval_constant(e, ctx_); v && !rc.is(TypeTag::Float)) return int_bytes(v, r);
      return fallback(e, t);
    }
    // Encoded straight in the object's type r, so the size written is that of the slot and not
    // that of the cast.
    if (auto v = eval_constant(e, ctx_)) return int_bytes(v, r);
    if (std::holds_alternative<FloatLit>(x.kind)) return fallback(e, t);
    const std::uint32_t csize = sema::type_size(ctx_, rc);
    // The array literal needs an object of its own, so it is encoded for the cast's pointer type,
    // which leads to the branch that creates one.
    if (auto* lit = array_literal_for_pointer(x, c->target, ctx_)) {
      (void)lit;
      return init(x, c->target);
    }
    // A cast to a pointer or integer of four bytes leaves an address as it is, so the operand is
    // encoded in its place. `(int)arr` thus keeps the address entry of arr, which a narrower
    // result could not hold.
    if (csize == 4 && (rc.is(TypeTag::Pointer) || rc.is(TypeTag::Int))) {
      auto inner = init(x, rc.is(TypeTag::Pointer) ? c->target.get() : t);
      // Four bytes are required because the result must fill exactly the slot of the address.
      if (inner && inner->bytes.size() == 4) return inner;
      return std::nullopt;
    }
    return fallback(e, t);
  }
  if (auto* cl = std::get_if<CompoundLitExpr>(&e.kind)) {
    // An array literal given to a pointer becomes an object, and the pointer gets its address. In
    // other cases the contents go directly into the object being initialized: `struct P p =
    // (struct P){1, 2}` makes no second object.
    if (array_literal_for_pointer(e, t, ctx_)) {
      auto sym = compound_literal(e, cl->type, cl->items);
      if (!sym) return std::nullopt;
      return address(0, *sym);
    }
    return aggregate(view(cl->items), cl->type.is(TypeTag::Void) ? t : cl->type.get());
  }
  return fallback(e, t);
}

// Gives an empty result for anything but a string on an array of 1-, 2- or 4-byte integers, and
// callers then go on to the item-by-item way. Without a bound the length is that of the string
// with its terminator.
std::optional<Enc> Walk::string_array(const ast::Expr& e, const CType& array, const CType& elem,
                                      std::optional<std::uint64_t> bound) {
  if (!std::holds_alternative<ast::StrLit>(e.kind)) return std::nullopt;
  CType er = sema::resolve_type(ctx_, elem);
  if (!er.is(TypeTag::Int)) return std::nullopt;
  std::uint32_t c = sema::type_size(ctx_, er);
  if (c != 1 && c != 2 && c != 4) return std::nullopt;
  auto enc = init(e, array);
  if (!enc) return std::nullopt;
  // The bound counts elements and n counts bytes.
  std::size_t n = bound ? static_cast<std::size_t>(*bound) * c : enc->bytes.size();
  Enc out = zeros(n);
  std::copy_n(enc->bytes.begin(), std::min(n, enc->bytes.size()), out.bytes.begin());
  return out;
}

// Reads the storage unit from the buffer, replaces the bits of this member and writes it back, so
// that neighbours stored in the same unit survive. Returns false only when the value is not
// constant.
bool Walk::bitfield(Enc& buf, std::size_t off, const BitFieldPlacement& p, const CType& member,
                    const ast::Expr& given) {
  std::int64_t v;
  const bool is_bool = sema::resolve_type(ctx_, member).is(TypeTag::Bool);
  // A scalar's value may stand in braces of its own: `{ { 1 }, 2 }`.
  const ast::Expr* inner = &given;
  bool empty = false;
  while (is_brace_list(*inner) && !empty) {
    const auto& sub = std::get<ast::CompoundLitExpr>(inner->kind).items;
    if (sub.empty())
      empty = true;
    else
      inner = &*sub[0].value;
  }
  const ast::Expr& value = *inner;
  if (empty) {
    v = 0;
  } else if (auto iv = eval_constant(value, ctx_)) {
    v = *iv;
  } else if (auto f = eval_float_constant(value, ctx_)) {
    // Bool has to be tested on the floating value itself: truncation would turn 0.5 into 0.
    v = is_bool ? (*f != 0.0 || std::isnan(*f)) : saturating_trunc(*f);
  } else {
    return false;
  }
  // Has to come before the mask: a 1-bit field given 2 would keep the low bit, which is 0.
  if (is_bool) v = v != 0;
  const unsigned w = p.width, s = p.shift;
  const std::uint64_t mask = w >= 64 ? ~std::uint64_t(0) : (std::uint64_t(1) << w) - 1;
  std::uint64_t val = static_cast<std::uint64_t>(v) & mask;
  std::size_t n = ir::type_byte_size(p.container);
  if (n != 1 && n != 2 && n != 4 && n != 8) return true;
  std::size_t at = off + p.container_offset;
  if (at + n > buf.bytes.size()) return true;
  std::uint64_t unit = 0;
  // The unit is assembled with the first byte on top, so shift counts from the low end of the
  // big-endian value.
  for (std::size_t i = 0; i < n; ++i) unit = (unit << 8) | buf.bytes[at + i];
  // With width 3 and shift 4 the mask is 7 and covers bits 4-6: a value of 5 clears 0x70 and sets
  // 0x50. The test on s avoids shifting a 64-bit value by 64 or more.
  if (s < 64) {
    unit = (unit & ~(mask << s)) | (val << s);
  } else if (w >= 64) {
    unit = 0;
  }
  for (std::size_t i = 0; i < n; ++i)
    buf.bytes[at + n - 1 - i] = static_cast<std::uint8_t>(unit >> (8 * i));
  return true;
}

// A shortcut for long tables of numbers, which saves a vector for each. No value means that this
// is not such an item and the caller must take the general way; false means not constant; true
// means handled. It does not move pos, so the caller has to.
std::optional<bool> Walk::number_in_place(Enc& buf, std::size_t off, std::size_t slot,
                                          const ast::Expr& e, const CType& t) {
  if (!std::holds_alternative<ast::IntLit>(e.kind) && !std::holds_alternative<ast::CharLit>(e.kind))
    return std::nullopt;
  CType r = sema::resolve_type(ctx_, t);
  if (!r.is(TypeTag::Int)) return std::nullopt;
  const std::optional<std::int64_t> v = eval_constant(e, ctx_);
  if (!v) return false;
  const std::uint32_t s = sema::type_size(ctx_, r);
  if (s == 0) return false;
  // The number of bytes int_to_init_bytes() would give, so that the result matches the general
  // way.
  const std::size_t width = std::min<std::uint32_t>(s, 8);
  const std::size_t n = std::min(slot, width);
  const std::size_t start = off + slot - n;
  if (start + n > buf.bytes.size() || off + slot > buf.bytes.size()) return true;
  const auto u = static_cast<std::uint64_t>(*v);
  // Starts at the most significant byte: with width 4, 258 is written as 00 00 01 02. A narrower
  // slot takes the leading bytes, as place() does.
  for (std::size_t k = 0; k < n; ++k)
    buf.bytes[start + k] = static_cast<std::uint8_t>(u >> (8 * (width - 1 - k)));
  // Written data replaces any union that began there, as in place(). The test spares the common
  // case without unions a pass over an empty map.
  if (!buf.picked.empty()) forget_picked(buf.picked, start, start + n);
  return true;
}

std::optional<Enc> Walk::element(const Items& items, std::size_t& pos, const CType& t) {
  CType r = sema::resolve_type(ctx_, t);
  const std::uint32_t size = sema::type_size(ctx_, r);
  // Objects for which no items are left are zero.
  if (pos >= items.size()) {
    if (size == 0) return std::nullopt;
    return zeros(size);
  }
  const ItemView& cur = items[pos];
  // A braced value belongs wholly to this element and counts as one item, however much it holds.
  if (is_brace_list(cur.value())) {
    ++pos;
    return init(cur.value(), t);
  }
  // Elided braces: the array takes as many items as it needs and leaves the others to the caller.
  // For `int a[2][2] = {1, 2, 3, 4}` the first row takes 1 and 2, and the second call starts at 3.
  if (auto* a = r.get_if<ArrayType>(); a && a->length) {
    if (auto s = string_array(cur.value(), r, *a->element, a->length)) {
      ++pos;
      return s;
    }
    const std::uint32_t n = sema::type_size(ctx_, *a->element);
    Enc out = zeros(static_cast<std::size_t>(*a->length) * n);
    for (std::uint64_t i = 0; i < *a->length && pos < items.size(); ++i) {
      const std::size_t at = static_cast<std::size_t>(i) * n;
      // Tried before the recursion, which would build a separate Enc for every number.
      if (auto done = number_in_place(out, at, n, items[pos].value(), *a->element)) {
        if (!*done) return std::nullopt;
        ++pos;
        continue;
      }
      auto el = element(items, pos, *a->element);
      if (!el) return std::nullopt;
      place(out, at, n, *el);
    }
    return out;
  }
  if (const auto* g = r.aggregate(); g && g->members) {
    Enc out = zeros(size);
    if (r.is(TypeTag::Struct)) {
      if (!struct_positional(out, 0, items, pos, r)) return std::nullopt;
      return out;
    }
    if (!g->members->empty()) {
      // Without a designator the union is initialized through its first member.
      const Member& first = (*g->members)[0];
      const CType& mt = first.type;
      if (first.bit_width && !first.name.empty()) {
        // A bit-field member: its bits in their place within the storage unit.
        auto m = sema::lookup_member(ctx_, r, first.name);
        if (m && m->first.placement) {
          if (!bitfield(out, 0, *m->first.placement, mt, items[pos].value())) return std::nullopt;
          ++pos;
          out.picked[union_key(0, r)] = 0;
          return out;
        }
      }
      auto el = element(items, pos, mt);
      if (!el) return std::nullopt;
      // Cut to the exact length, because place() right-aligns: a char in a 4-byte union belongs in
      // byte 0, and a slot of size 4 would put it in byte 3.
      std::size_t n = std::min<std::size_t>({sema::type_size(ctx_, mt), el->bytes.size(), size});
      Enc part = *el;
      part.bytes.resize(n);
      place(out, 0, n, part);
      // Recorded after place(), which forgets the unions that begin in the range it writes, and
      // this one begins at 0.
      out.picked[union_key(0, r)] = 0;
    }
    return out;
  }
  ++pos;
  return init(cur.value(), t);
}

// Initializes members in order from items without designators and stops when the items run out.
// Members that get none keep what buf holds, so the callers pass zeroed bytes.
bool Walk::struct_positional(Enc& buf, std::size_t off, const Items& items, std::size_t& pos,
                             const CType& r) {
  const auto& g = *r.aggregate();
  sema::StructLayout lay = sema::struct_layout(ctx_, *g.members, g.attrs);
  for (std::size_t i = 0; i < g.members->size() && pos < items.size(); ++i) {
    const Member& m = (*g.members)[i];
    // An unnamed bit-field is padding and takes no item; using one up here would shift the values
    // of the members after it.
    if (m.bit_width && m.name.empty()) continue;
    if (lay.bitfields[i]) {
      if (!bitfield(buf, off, *lay.bitfields[i], m.type, items[pos].value())) return false;
      ++pos;
      continue;
    }
    std::uint32_t ms = sema::type_size(ctx_, m.type);
    // A flexible member has size zero, so it must be recognized before the general case for
    // members without size.
    if (ms == 0 && i + 1 == g.members->size() && is_flexible_member(ctx_, m)) {
      if (!flexible_member(buf, off + lay.offsets[i], items, pos, m.type, is_outermost(off, items, r)))
        return false;
      continue;
    }
    if (ms == 0) {
      ++pos;
      continue;
    }
    if (auto done = number_in_place(buf, off + lay.offsets[i], ms, items[pos].value(), m.type)) {
      if (!*done) return false;
      ++pos;
      continue;
    }
    auto el = element(items, pos, m.type);
    if (!el) return false;
    place(buf, off + lay.offsets[i], ms, *el);
  }
  return true;
}

// Encodes the items of one list for type t. Arrays and structures without designators go the
// direct way; a designator anywhere in the list, or a union, sends the whole list through fill(),
// which can jump between members.
std::optional<Enc> Walk::aggregate(const Items& items, const CType& t) {
  CType r = sema::resolve_type(ctx_, t);
  const bool designated =
      std::any_of(items.begin(), items.end(), [](const ItemView& v) { return v.first(); });
  if (auto* a = r.get_if<ArrayType>()) {
    const CType& el = *a->element;
    const std::uint32_t n = sema::type_size(ctx_, el);
    // A string may stand in braces: `char s[] = {"abc"}`.
    if (items.size() == 1 && !designated) {
      if (auto s = string_array(items[0].value(), r, el, a->length)) return s;
    }
    if (designated) {
      // Without a length the buffer starts empty, and fill() extends it up to the highest index
      // used.
      Enc buf = zeros(a->length ? static_cast<std::size_t>(*a->length) * n : 0);
      std::size_t pos = 0;
      if (!fill(buf, 0, items, pos, r, !a->length)) return std::nullopt;
      // An array without a length gets room for one element even when nothing was stored, the same
      // minimum as in the undesignated case below.
      if (!a->length && buf.bytes.empty()) buf = zeros(n);
      return buf;
    }
    CType er = sema::resolve_type(ctx_, el);
    const auto* eg = er.aggregate();
    const auto* ea = er.get_if<ArrayType>();
    // Such elements can take several items each, so the number of elements is known only after the
    // list is read. `int a[][2] = {1, 2, 3}` gives two elements, the second with a zero after the
    // 3.
    if ((eg && eg->members && !eg->members->empty()) || (ea && ea->length && *ea->length != 0)) {
      std::vector<Enc> elems;
      std::size_t pos = 0;
      while (pos < items.size()) {
        auto e = element(items, pos, el);
        if (!e) return std::nullopt;
        // An element past the declared length is still read, so pos moves on and a value that is
        // not constant is still noticed, but it is not kept.
        if (!a->length || elems.size() < *a->length) elems.push_back(std::move(*e));
      }
      std::size_t count = a->length ? static_cast<std::size_t>(*a->length) : elems.size();
      Enc out = zeros(count * n);
      for (std::size_t i = 0; i < elems.size(); ++i) place(out, i * n, n, elems[i]);
      return out;
    }
    // Here an item is an element, so the list length gives the array length, with a minimum of
    // one.
    std::size_t count = a->length ? static_cast<std::size_t>(*a->length)
                                  : std::max<std::size_t>(items.size(), 1);
    Enc out = zeros(count * n);
    for (std::size_t i = 0; i < items.size() && i < count; ++i) {
      if (auto done = number_in_place(out, i * n, n, items[i].value(), el)) {
        if (!*done) return std::nullopt;
        continue;
      }
      auto e = init(items[i].value(), el);
      if (!e) return std::nullopt;
      place(out, i * n, n, *e);
    }
    return out;
  }
  if (const auto* g = r.aggregate()) {
    if (!g->members) {
      if (items.empty()) return std::nullopt;
      return init(items[0].value(), t);
    }
    Enc buf = zeros(sema::type_size(ctx_, r));
    std::size_t pos = 0;
    if (designated || r.is(TypeTag::Union)) {
      if (!fill(buf, 0, items, pos, r, false)) return std::nullopt;
      return buf;
    }
    if (!struct_positional(buf, 0, items, pos, r)) return std::nullopt;
    return buf;
  }
  // A scalar in braces, as in `int x = { 5 }`, takes its first item.
  if (items.empty()) return std::nullopt;
  return init(items[0].value(), t);
}

// Fills one member or array element at `off` and moves pos past the items used. A braced value
// with no designators left goes to init() whole; an unbraced one for an aggregate may share its
// items with those that follow.
bool Walk::slot_value(Enc& buf, std::size_t off, std::size_t size, const Items& items,
                      std::size_t& pos, const CType& elem) {
  const ItemView& cur = items[pos];
  CType er = sema::resolve_type(ctx_, elem);
  if (is_aggregate_type(er) && (!is_brace_list(cur.value()) || cur.first())) {
    // The sub-list: this item with its remaining designators and the
    // items without designators after it. A braced value after a
    // designator path (`.a.b = { ... }`) is the innermost member's.
    Items sub{cur};
    // The next designated item ends the sub-list, since it refers to the enclosing level. In `{
    // .a.b = 1, 2, .c = 3 }` the sub-list for a is `.b = 1, 2`, and `used` tells how much of it a
    // really took.
    for (std::size_t j = pos + 1; j < items.size() && !items[j].first(); ++j) sub.push_back(items[j]);
    std::size_t used = 0;
    if (cur.first()) {
      // In place: what earlier items put into this member stays, as does
      // which member of a union inside it they picked.
      if (!fill(buf, off, sub, used, er, false)) return false;
    } else {
      // Without a designator the member is built afresh, and place() overwrites its whole slot.
      auto e = element(sub, used, elem);
      if (!e) return false;
      place(buf, off, size, *e);
    }
    // At least one item is counted, because fill() may stop at a designator that is not its own
    // without using anything, and the loops calling this would then not advance.
    pos += std::max<std::size_t>(used, 1);
    return true;
  }
  auto e = init(cur.value(), elem);
  if (!e) return false;
  place(buf, off, size, *e);
  ++pos;
  return true;
}

// Reads the elements in one of three ways: an empty list, a braced list or string as a single
// item, or all undesignated items that follow. No elements is accepted at any level.
bool Walk::flexible_member(Enc& buf, std::size_t at, const Items& items, std::size_t& pos,
                           const CType& member, bool outermost) {
  const ItemView& cur = items[pos];
  const ast::Expr& v = cur.value();
  std::optional<Enc> el;
  if (const auto* cl = std::get_if<ast::CompoundLitExpr>(&v.kind); cl && cl->items.empty() && !cur.first()) {
    el = Enc{};  // `{}`: no elements
    ++pos;
  } else if ((is_brace_list(v) || std::holds_alternative<ast::StrLit>(v.kind)) && !cur.first()) {
    el = init(v, member);
    ++pos;
  } else {
    // Braces elided: this item and the undesignated ones after it.
    Items rest{cur};
    for (std::size_t j = pos + 1; j < items.size() && !items[j].first(); ++j) rest.push_back(items[j]);
    el = aggregate(rest, member);
    // The array has no end of its own, so it takes all the remaining undesignated items.
    pos += rest.size();
  }
  if (!el) return false;
  if (el->bytes.empty()) return true;
  // GCC refuses elements for a flexible member of a nested structure.
  if (!outermost) return false;
  // The size of the structure does not include these elements. A 4-byte structure whose char array
  // begins at 4 and gets "ab" grows to 7 bytes, the terminator included. An object already long
  // enough is not cut.
  if (buf.bytes.size() < at + el->bytes.size()) buf.bytes.resize(at + el->bytes.size(), 0);
  place(buf, at, el->bytes.size(), *el);
  return true;
}

bool Walk::fill(Enc& buf, std::size_t off, const Items& items0, std::size_t& pos, const CType& t,
                bool grow) {
  // A copy, because using up designators advances `d` in the views, and the caller's list must
  // keep them as they are.
  Items items = items0;
  CType r = sema::resolve_type(ctx_, t);
  if (auto* a = r.get_if<ArrayType>()) {
    const CType& el = *a->element;
    const std::size_t n = sema::type_size(ctx_, el);
    std::uint64_t index = 0;
    while (pos < items.size()) {
      ItemView& cur = items[pos];
      if (const ast::Designator* d = cur.first()) {
        // A member name cannot apply to an array, so the item is an enclosing list's; pos stays on
        // it.
        if (std::holds_alternative<ast::FieldDesignator>(*d)) return true;
        if (auto* rg = std::get_if<ast::RangeDesignator>(d)) {
          auto lo = eval_constant(*rg->low, ctx_);
          auto hi = eval_constant(*rg->high, ctx_);
          std::int64_t l = lo ? *lo : static_cast<std::int64_t>(index);
          std::int64_t h = hi ? *hi : l;
          // Encoded once and copied to each index, so a literal inside the value makes one object
          // that all elements share.
          auto v = init(cur.value(), el);
          if (!v) return false;
          // The range is cut to the array: it starts no lower than 0 and stops at a known length.
          for (std::int64_t k = std::max<std::int64_t>(l, 0); k <= h; ++k) {
            auto uk = static_cast<std::uint64_t>(k);
            if (a->length && uk >= *a->length) break;
            std::size_t at = off + static_cast<std::size_t>(uk) * n;
            if (grow && at + n > buf.bytes.size()) buf.bytes.resize(at + n, 0);
            if (at + n <= buf.bytes.size()) place(buf, at, n, *v);
          }
          // The next undesignated item goes after the range: with `[1 ... 3] = 7, 8` the 8 lands
          // at index 4.
          index = static_cast<std::uint64_t>(h) + 1;
          ++pos;
          continue;
        }
        const auto& ix = std::get<ast::IndexDesignator>(*d);
        if (auto k = eval_constant(*ix.index, ctx_)) index = static_cast<std::uint64_t>(*k);
        // The index is used up here; slot_value() sees only the designators that remain, such as
        // `.x` in `[2].x`.
        ++cur.d;
      }
      // The array is full, so the item stays for the enclosing list.
      if (a->length && index >= *a->length) return true;
      std::size_t at = off + static_cast<std::size_t>(index) * n;
      // The limit on the index keeps one huge designator from making the buffer grow without
      // bounds.
      if (grow && index < (std::uint64_t(1) << 31) && at + n > buf.bytes.size())
        buf.bytes.resize(at + n, 0);
      // There is no room for this index: the item is passed over, and the position moves on as if
      // it had been stored.
      if (at + n > buf.bytes.size() || index >= (std::uint64_t(1) << 31)) {
        ++pos;
        ++index;
        continue;
      }
      if (!slot_value(buf, at, n, items, pos, el)) return false;
      ++index;
    }
    return true;
  }
  if (const auto* g = r.aggregate(); g && g->members) {
    const auto& ms = *g->members;
    if (r.is(TypeTag::Struct)) {
      sema::StructLayout lay = sema::struct_layout(ctx_, ms, g->attrs);
      std::size_t cur_m = 0;
      while (pos < items.size()) {
        ItemView& cur = items[pos];
        if (const ast::Designator* d = cur.first()) {
          const auto* f = std::get_if<ast::FieldDesignator>(d);
          // An index cannot apply to a structure, so the item is left to an enclosing list.
          if (!f) return true;
          std::optional<std::size_t> found;
          for (std::size_t i = 0; i < ms.size(); ++i)
            if (ms[i].name == f->name) {
              found = i;
              break;
            }
          if (found) {
            ++cur.d;
          } else {
            // The name may belong to an unnamed structure or union inside this one. The designator
            // is then not used up, since the fill() of that inner member has to look the name up
            // again.
            for (std::size_t i = 0; i < ms.size() && !found; ++i)
              if (ms[i].name.empty() && !ms[i].bit_width &&
                  sema::lookup_member(ctx_, sema::resolve_type(ctx_, ms[i].type), f->name.str()))
                found = i;
            if (!found) return true;
          }
          // A designator moves the position, and undesignated items go on from there: after `.b =
          // 1` the next one initializes the member following b.
          cur_m = *found;
        } else {
          while (cur_m < ms.size() && ms[cur_m].bit_width && ms[cur_m].name.empty()) ++cur_m;
          // All members are done; the remaining items belong to an enclosing list.
          if (cur_m >= ms.size()) return true;
        }
        const Member& m = ms[cur_m];
        if (lay.bitfields[cur_m]) {
          if (!bitfield(buf, off, *lay.bitfields[cur_m], m.type, cur.value())) return false;
          ++pos;
        } else {
          std::uint32_t msz = sema::type_size(ctx_, m.type);
          if (msz == 0 && cur_m + 1 == ms.size() && is_flexible_member(ctx_, m)) {
            if (!flexible_member(buf, off + lay.offsets[cur_m], items, pos, m.type,
                                 is_outermost(off, items0, r)))
              return false;
          } else if (msz == 0) {
            ++pos;
          } else if (!slot_value(buf, off + lay.offsets[cur_m], msz, items, pos, m.type)) {
            return false;
          }
        }
        ++cur_m;
      }
      return true;
    }
    // Union: the first item picks the member; later designated items pick
    // again, and one that names the member already picked adds to it.
    bool first = true;
    const UnionKey key = union_key(off, r);
    while (pos < items.size()) {
      ItemView& cur = items[pos];
      const ast::Designator* d = cur.first();
      // A union takes one value without a designator, so the next such item belongs to the
      // enclosing list.
      if (!first && !d) return true;
      std::optional<std::size_t> found;
      if (d) {
        const auto* f = std::get_if<ast::FieldDesignator>(d);
        if (!f) return true;
        for (std::size_t i = 0; i < ms.size(); ++i)
          if (ms[i].name == f->name) {
            found = i;
            ++cur.d;
            break;
          }
        if (!found)
          for (std::size_t i = 0; i < ms.size() && !found; ++i)
            if (ms[i].name.empty() &&
                sema::lookup_member(ctx_, sema::resolve_type(ctx_, ms[i].type), f->name.str()))
              found = i;
        if (!found) return true;
      } else {
        // Without a designator the first named member is chosen, or member 0 when none has a name.
        for (std::size_t i = 0; i < ms.size(); ++i)
          if (!ms[i].name.empty()) {
            found = i;
            break;
          }
        if (!found && !ms.empty()) found = 0;
        if (!found) return true;
      }
      // The union may be the last thing in the buffer, so the sizes used below are limited to the
      // bytes that are left.
      const std::size_t region = buf.bytes.size() - off;
      std::size_t msz = std::min<std::size_t>(sema::type_size(ctx_, ms[*found].type),
                                              std::min<std::size_t>(region, sema::type_size(ctx_, r)));
      // `.s.a = 1, .s.b = 2` names the same member twice, so the second item adds to the first. A
      // change of member clears the union, which is as it would be had the earlier item not been
      // there.
      if (auto it = buf.picked.find(key); it == buf.picked.end() || it->second != *found) {
        // Another member: nothing of the one before stays.
        const std::size_t usz = std::min<std::size_t>(region, sema::type_size(ctx_, r));
        std::fill_n(buf.bytes.begin() + static_cast<std::ptrdiff_t>(off), usz, 0);
        // The address entries must go with the bytes, or a symbol would still be added to the
        // number that replaces them.
        std::erase_if(buf.relocs, [&](const GlobalReloc& rl) {
          return rl.offset >= off && rl.offset < off + usz;
        });
        forget_picked(buf.picked, off, off + usz);
      }
      first = false;
      if (ms[*found].bit_width && !ms[*found].name.empty()) {
        auto m = sema::lookup_member(ctx_, r, ms[*found].name);
        if (m && m->first.placement) {
          if (!bitfield(buf, off, *m->first.placement, ms[*found].type, cur.value())) return false;
          ++pos;
          buf.picked[key] = *found;
          continue;
        }
      }
      if (msz != 0 && !slot_value(buf, off, msz, items, pos, ms[*found].type)) return false;
      if (msz == 0) ++pos;
      // Recorded only now, because place() inside slot_value() forgets the unions that begin in
      // its range, and this one begins at the very same offset.
      buf.picked[key] = *found;
    }
    return true;
  }
  if (pos >= items.size()) return true;
  auto e = init(items[pos].value(), t);
  if (!e) return false;
  Enc part = *e;
  // The slot is made exactly as long as the data, so that place() puts it at `off` and not at the
  // end of a wider slot.
  std::size_t n = std::min(part.bytes.size(), buf.bytes.size() - off);
  part.bytes.resize(n);
  place(buf, off, n, part);
  ++pos;
  return true;
}

// Leaves one entry per offset, the last one added, since a later item overrides an earlier one.
// The map also sorts them: entries at 8, 0 and 8 come out as one at 0 and the second of those at
// 8.
void finish_relocs(std::vector<GlobalReloc>& relocs) {
  std::map<std::uint32_t, std::string> by_offset;
  for (auto& r : relocs) by_offset.insert_or_assign(r.offset, r.symbol);
  relocs.clear();
  for (auto& [o, s] : by_offset) relocs.push_back(GlobalReloc{o, s});
}

// A number or a character initializing an integer, the commonest
// initializer: written at once, as the walk writes it, without its tables.
bool is_number_for_integer(const ast::Expr& e, const CType& t) {
  // Tests the type as given, without resolving it; one that only resolves to an integer goes
  // through the walk and gets the same bytes.
  return t.is(TypeTag::Int) &&
         (std::holds_alternative<ast::IntLit>(e.kind) || std::holds_alternative<ast::CharLit>(e.kind));
}

// A value that is not constant and a type of size zero both give an empty result, just as
// int_bytes() does in the walk.
std::optional<std::vector<std::uint8_t>> number_bytes(const ast::Expr& e, const CType& t,
                                                      const TypeContext& ctx) {
  const std::optional<std::int64_t> v = eval_constant(e, ctx);
  const std::uint32_t size = v ? sema::type_size(ctx, t) : 0;
  if (size == 0) return std::nullopt;
  return int_to_init_bytes(*v, size);
}

}  // namespace

// Gives the bytes without touching a sink. The address entries are dropped, so where an address
// stands the caller sees just its addend.
std::optional<std::vector<std::uint8_t>> encode_static_init(const ast::Expr& e, const CType& t,
                                                            const TypeContext& ctx) {
  if (is_number_for_integer(e, t)) return number_bytes(e, t, ctx);
  Walk w(ctx, nullptr);
  auto r = w.object(e, t).init(e, t);
  if (!r) return std::nullopt;
  return std::move(r->bytes);
}

// Encodes the initializer for output: the bytes, the address entries sorted by offset, and in the
// sink the strings and objects they refer to.
std::optional<StaticData> build_static_data(const ast::Expr& e, const CType& t,
                                            const TypeContext& ctx, StaticSink& sink) {
  if (is_number_for_integer(e, t)) {
    auto bytes = number_bytes(e, t, ctx);
    if (!bytes) return std::nullopt;
    return StaticData{std::move(*bytes), {}};
  }
  // The sink only grows (literals and compound literals appended, the
  // counter raised), so an initializer that proves not constant is undone
  // by cutting it back to where it stood: the sink is left as it was, as
  // if a walk without it had refused first.
  const std::size_t strings = sink.strings ? sink.strings->size() : 0;
  const std::size_t globals = sink.globals ? sink.globals->size() : 0;
  const std::uint32_t counter = sink.counter ? *sink.counter : 0;
  Walk w(ctx, &sink);
  auto r = w.object(e, t).init(e, t);
  if (!r) {
    if (sink.strings) sink.strings->resize(strings);
    if (sink.globals) sink.globals->erase(sink.globals->begin() + static_cast<std::ptrdiff_t>(globals), sink.globals->end());
    if (sink.counter) *sink.counter = counter;
    return std::nullopt;
  }
  finish_relocs(r->relocs);
  return StaticData{std::move(r->bytes), std::move(r->relocs)};
}

// On success this is no mere measurement: the strings and objects made during the walk stay in the
// sink. The limit of 8 for a plain number matches int_to_init_bytes().
std::optional<std::uint32_t> static_data_size(const ast::Expr& e, const CType& t,
                                              const TypeContext& ctx, StaticSink& sink) {
  if (is_number_for_integer(e, t)) {
    const std::uint32_t size = eval_constant(e, ctx) ? sema::type_size(ctx, t) : 0;
    if (size == 0) return std::nullopt;
    return std::min<std::uint32_t>(size, 8);
  }
  auto sd = build_static_data(e, t, ctx, sink);
  if (!sd) return std::nullopt;
  return static_cast<std::uint32_t>(sd->bytes.size());
}

std::optional<std::string> static_compound_literal(const ast::Expr& lit, const CType& type,
                                                   const TypeContext& ctx, StaticSink& sink) {
  // The literal's written type is not consulted; the caller's `type` decides the layout.
  const auto* cl = std::get_if<ast::CompoundLitExpr>(&lit.kind);
  if (!cl) return std::nullopt;
  // A trial without the sink comes first, because a nested literal could be added before a later
  // item proves not constant, and nothing here would take it back. object() is not called on
  // either walk, so elements for a flexible member are refused.
  if (!Walk(ctx, nullptr).compound_literal(lit, type, cl->items)) return std::nullopt;
  return Walk(ctx, &sink).compound_literal(lit, type, cl->items);
}

}  // namespace cc_core::lower
