// Structural equality of C types and their compact text notation.
//
// Equality compares tags, then payloads field by field; it resolves nothing,
// so a typedef name or a TagRef equals only another of the same spelling.
// The notation shows integer widths in bits and writes functions arrow-style.
#include <fmt/format.h>

#include "cc-core/types.hpp"

namespace cc_core::types {

// One counter per thread, so it needs no lock, and a count made on one thread does not show on
// another.
thread_local std::uint64_t t_type_values_made = 0;

const char* storage_class_name(StorageClass s) {
  switch (s) {
    case StorageClass::None: return "None";
    case StorageClass::Extern: return "Extern";
    case StorageClass::Static: return "Static";
    case StorageClass::Auto: return "Auto";
    case StorageClass::Register: return "Register";
    case StorageClass::Typedef: return "Typedef";
  }
  // Reached only for a value outside the enumerators above. The switch has no default, so a
  // compiler can still warn when a new enumerator is left out.
  return "None";
}

// Gives the part that structs and unions have in common, so callers can treat both alike. Null
// means the type is neither, which makes the call double as a test. The pointer leads into this
// CType and is good only as long as it is.
AggregateBody* CType::aggregate() {
  if (auto* s = get_if<StructType>()) return s;
  if (auto* u = get_if<UnionType>()) return u;
  return nullptr;
}
const AggregateBody* CType::aggregate() const {
  if (auto* s = get_if<StructType>()) return s;
  if (auto* u = get_if<UnionType>()) return u;
  return nullptr;
}

namespace {

template <class T>
bool list_eq(const std::vector<T>& a, const std::vector<T>& b) {
  // The sizes must match before the loop, which indexes both lists by the length of the first.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (!(a[i] == b[i])) return false;
  return true;
}

// An absent list differs from an empty one: `struct S` without a body is not equal to `struct S
// {}`.
template <class T>
bool opt_list_eq(const std::optional<std::vector<T>>& a, const std::optional<std::vector<T>>& b) {
  if (a.has_value() != b.has_value()) return false;
  // Both lists are present or both absent by now, so looking at one is enough before both are
  // dereferenced.
  return !a || list_eq(*a, *b);
}

}  // namespace

// The placement counts too. A bit-field member that has been given its placement is therefore
// unequal to the same member without one.
bool Member::operator==(const Member& o) const {
  return name == o.name && CType::eq(type, o.type) && bit_width == o.bit_width &&
         placement == o.placement && attrs == o.attrs && is_const == o.is_const &&
         is_volatile == o.is_volatile && is_restrict == o.is_restrict;
}

bool Param::operator==(const Param& o) const {
  return name == o.name && CType::eq(type, o.type) && is_const == o.is_const &&
         is_volatile == o.is_volatile && is_restrict == o.is_restrict &&
         array_const == o.array_const && array_volatile == o.array_volatile &&
         array_restrict == o.array_restrict && reg == o.reg;
}

// Takes the parts loose, so a caller can compare against a function type it has not built. Flags
// and counts go first because they are cheap. Parameter names count through Param's equality, so
// `int f(int a)` and `int f(int b)` differ.
bool function_has_parts(const FunctionType& f, const CType& ret, std::span<const Param> params,
                        std::uint8_t conv, bool variadic, bool prototyped) {
  if (f.variadic != variadic || f.prototyped != prototyped || !CType::eq(*f.ret, ret) ||
      f.params.size() != params.size() || f.conv != conv)
    return false;
  // Lists that are one (copies sharing it) are equal without a look inside.
  const std::vector<Param>& mine = f.params.items();
  // The lengths were found equal above, so the same start address means the same list.
  if (mine.data() == params.data()) return true;
  for (std::size_t i = 0; i < params.size(); ++i)
    if (!(mine[i] == params[i])) return false;
  return true;
}

bool CType::eq(const CType& a, const CType& b) {
  if (a.tag() != b.tag()) return false;
  // The types without children share nothing: they are told by their
  // fields alone, the others first by whether they share their parts.
  switch (a.tag()) {
    case TypeTag::Void:
    case TypeTag::Bool:
    case TypeTag::Placeholder: return true;
    case TypeTag::Int: {
      const auto &x = a.as<IntType>(), &y = b.as<IntType>();
      return x.rank == y.rank && x.is_signed == y.is_signed && x.align == y.align;
    }
    case TypeTag::Float: return a.as<FloatType>().kind == b.as<FloatType>().kind;
    case TypeTag::Complex: return a.as<ComplexType>().kind == b.as<ComplexType>().kind;
    default: break;
  }
  // This shortcut spares a walk through the whole tree when two copies still hold the same parts.
  if (a.shares(b)) return true;
  switch (a.tag()) {
    // The first switch has already returned for these tags. They are listed so that this switch
    // names them too.
    case TypeTag::Void:
    case TypeTag::Bool:
    case TypeTag::Placeholder:
    case TypeTag::Int:
    case TypeTag::Float:
    case TypeTag::Complex: return true;
    case TypeTag::Pointer: {
      const auto &x = a.as<PointerType>(), &y = b.as<PointerType>();
      // The flags are compared before the recursion, so a mismatch at this level ends the walk
      // early.
      return x.pointee_const == y.pointee_const && x.pointee_volatile == y.pointee_volatile &&
             x.restrict == y.restrict && x.self_const == y.self_const &&
             x.self_volatile == y.self_volatile && eq(*x.pointee, *y.pointee);
    }
    case TypeTag::Array: {
      const auto &x = a.as<ArrayType>(), &y = b.as<ArrayType>();
      // An array without a length equals only another without one: `int[]` and `int[4]` differ.
      return x.length == y.length && eq(*x.element, *y.element);
    }
    // Only the elements are compared, so two variable length arrays of equal elements are equal
    // whatever their sizes are.
    case TypeTag::Vla: return eq(*a.as<VlaType>().element, *b.as<VlaType>().element);
    case TypeTag::Function: {
      const auto& y = b.as<FunctionType>();
      return function_has_parts(a.as<FunctionType>(), *y.ret, y.params.items(), y.conv,
                                y.variadic, y.prototyped);
    }
    case TypeTag::Struct:
    case TypeTag::Union: {
      // The tags are equal and name a struct or a union, so neither pointer is null here.
      const auto &x = *a.aggregate(), &y = *b.aggregate();
      return x.tag == y.tag && opt_list_eq(x.members, y.members) && x.attrs == y.attrs;
    }
    case TypeTag::Enum: {
      const auto &x = a.as<EnumType>(), &y = b.as<EnumType>();
      return x.tag == y.tag && opt_list_eq(x.enumerators, y.enumerators);
    }
    case TypeTag::TypedefName:
      return a.as<TypedefNameType>().name == b.as<TypedefNameType>().name;
    case TypeTag::TagRef: {
      const auto &x = a.as<TagRefType>(), &y = b.as<TagRefType>();
      // The identity is compared as well as the spelling, so two references with the same tag name
      // can still differ.
      return x.tag == y.tag && x.identity == y.identity && x.attrs == y.attrs;
    }
  }
  return false;
}

CType void_type() { return CType(VoidType{}); }
CType bool_type() { return CType(BoolType{}); }
CType int_type(std::uint8_t rank, bool is_signed) { return CType(IntType{rank, is_signed}); }
CType float_type(std::uint8_t kind) { return CType(FloatType{kind}); }
CType pointer_to(CType pointee) {
  PointerType p;
  p.pointee = TypeBox<CType>(std::move(pointee));
  return CType(std::move(p));
}
CType array_of(CType element, std::optional<std::uint64_t> length) {
  ArrayType a;
  a.element = TypeBox<CType>(std::move(element));
  a.length = length;
  return CType(std::move(a));
}
CType typedef_name(std::string name) { return CType(TypedefNameType{std::move(name)}); }
// Leaves the member list absent, not empty, which makes this a reference to be looked up by tag
// and not a definition without members.
CType struct_ref(std::string tag) {
  StructType s;
  s.tag = std::move(tag);
  return CType(std::move(s));
}
CType union_ref(std::string tag) {
  UnionType u;
  u.tag = std::move(tag);
  return CType(std::move(u));
}

namespace {

// A kind other than float or double reads as long double.
const char* float_name(std::uint8_t kind) {
  return kind == kFloat ? "float" : kind == kDouble ? "double" : "long double";
}

}  // namespace

// Appends to `out`, so the recursion builds one string without temporaries for the parts. Unequal
// types may print alike: a pointer's own const and volatile, attributes and member lists are not
// written.
void format_type_to(const CType& t, std::string& out) {
  switch (t.tag()) {
    case TypeTag::Void: out += "void"; return;
    case TypeTag::Bool: out += "_Bool"; return;
    case TypeTag::Int: {
      const auto& i = t.as<IntType>();
      if (!i.is_signed) out += "unsigned ";
      out += "int";
      // Rank 3 has the same width as rank 2 and is marked `(long)` to tell them apart. Ranks past
      // the table print as 64.
      static const char* const widths[] = {"8", "16", "32", "32(long)", "64"};
      out += i.rank < 5 ? widths[i.rank] : "64";
      return;
    }
    case TypeTag::Float: out += float_name(t.as<FloatType>().kind); return;
    case TypeTag::Complex:
      out += float_name(t.as<ComplexType>().kind);
      out += " _Complex";
      return;
    case TypeTag::Pointer: {
      const auto& p = t.as<PointerType>();
      format_type_to(*p.pointee, out);
      // What follows the star describes the pointee, except restrict. A pointer to const signed
      // rank 2 gives `int32*const `, with the space at the end.
      out += '*';
      if (p.pointee_const) out += "const ";
      if (p.pointee_volatile) out += "volatile ";
      if (p.restrict) out += "restrict ";
      return;
    }
    case TypeTag::Array: {
      const auto& a = t.as<ArrayType>();
      // The element comes first, so nested lengths read inside out: an array of 2 arrays of 3
      // signed rank 2 integers gives `int32[3][2]`, the reverse of the C order.
      format_type_to(*a.element, out);
      if (a.length)
        out += fmt::format("[{}]", *a.length);
      else
        out += "[]";
      return;
    }
    case TypeTag::Vla:
      format_type_to(*t.as<VlaType>().element, out);
      out += "[*vla*]";
      return;
    case TypeTag::Function: {
      const auto& f = t.as<FunctionType>();
      out += "fn(";
      for (std::size_t i = 0; i < f.params.size(); ++i) {
        if (i) out += ", ";
        format_type_to(f.params[i].type, out);
        if (f.params[i].name) {
          out += ' ';
          out += *f.params[i].name;
        }
      }
      // The comma is needed only after a parameter. One unnamed signed rank 0 parameter gives
      // `fn(int8, ...) -> `, none gives `fn(...) -> `.
      if (f.variadic) out += f.params.empty() ? "..." : ", ...";
      out += ") -> ";
      format_type_to(*f.ret, out);
      return;
    }
    case TypeTag::Struct:
    case TypeTag::Union: {
      const auto& a = *t.aggregate();
      out += t.is(TypeTag::Struct) ? "struct" : "union";
      if (a.tag) {
        out += ' ';
        out += *a.tag;
      }
      // Only the count is written, and a reference without a body gets no braces at all, so
      // `struct S` and `struct S { 0 fields }` stay distinct.
      if (a.members) out += fmt::format(" {{ {} fields }}", a.members->size());
      return;
    }
    case TypeTag::Enum: {
      const auto& e = t.as<EnumType>();
      out += "enum";
      if (e.tag) {
        out += ' ';
        out += *e.tag;
      }
      if (e.enumerators) out += fmt::format(" {{ {} values }}", e.enumerators->size());
      return;
    }
    case TypeTag::TypedefName: out += t.as<TypedefNameType>().name; return;
    case TypeTag::TagRef: out += t.as<TagRefType>().tag; return;
    case TypeTag::Placeholder: out += "<placeholder>"; return;
  }
}

std::string format_type(const CType& t) {
  std::string out;
  format_type_to(t, out);
  return out;
}

}  // namespace cc_core::types
