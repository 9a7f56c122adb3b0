// Type resolution and expansion against a type context, and the 680x0 target
// rules for sizes, alignments, structure and bit-field layout and IR types.
//
// Every scalar wider than a byte is aligned to 2, so nothing is aligned to
// more unless an aligned attribute asks. Rank int is always 4 bytes: the
// 16-bit-int option works by giving plain int the short rank in the parser.
// A struct that reaches itself through a tag is measured under a
// thread-local guard, so self-reference ends instead of recursing forever.
#include <algorithm>
#include <boost/container/small_vector.hpp>

#include "cc-core/type_context.hpp"
#include "cc-core/sema.hpp"
#include "types_internal.hpp"

namespace cc_core::sema {

using namespace types;
using detail::first_non_array;
using detail::or_into_pointer;

namespace {

// The largest 32-bit value stands for a size or bit position too large to hold. Sums that pass it
// stop here instead of wrapping to a small number.
constexpr std::uint32_t kSat = 0xFFFFFFFFu;

// Rounds up to a multiple of `a`; a result that would wrap leaves the value.
std::uint32_t round_up(std::uint32_t v, std::uint32_t a) {
  // Alignments 0 and 1 ask for no rounding, and leaving early keeps 0 out of the division below.
  if (a < 2) return v;
  // Worked in 64 bits so the sum cannot wrap. With v = 5 and a = 4 it gives 8 / 4 * 4 = 8. The
  // division also handles alignments that are not powers of two.
  std::uint64_t r = (std::uint64_t(v) + a - 1) / a * a;
  return r > kSat ? v : static_cast<std::uint32_t>(r);
}

std::uint32_t sat_add(std::uint32_t a, std::uint32_t b) {
  std::uint64_t r = std::uint64_t(a) + b;
  return r > kSat ? kSat : static_cast<std::uint32_t>(r);
}

// Bytes to bits, saturating at offsets of 2^29 bytes and more.
std::uint32_t to_bits(std::uint32_t bytes) { return bytes >= (1u << 29) ? kSat : bytes * 8; }

// Adding 7 before the division could wrap, so the remainder is tested instead. A saturated count
// gives 2^29 bytes, which to_bits turns back into kSat, so saturation survives the round trip.
std::uint32_t bits_to_bytes_up(std::uint32_t bits) { return bits / 8 + (bits % 8 != 0); }

// Changes `found` in place, so callers pass their own copy and not the context's definition. The
// alignment is only ever raised: a reference with aligned(2) to a definition with aligned(4)
// leaves 4. A type that is no aggregate stays as it is.
void apply_aligned(CType& found, const AggregateAttrs& ref_attrs) {
  if (!ref_attrs.aligned) return;
  if (auto* a = found.aggregate())
    a->attrs.aligned = a->attrs.aligned ? std::max(*a->attrs.aligned, *ref_attrs.aligned)
                                        : *ref_attrs.aligned;
}

// The definitions being measured on this thread.
thread_local std::vector<const CType*> t_measuring;

// Marks a definition as being measured for as long as the guard lives. Entries are compared by
// address, so callers must hand in the object stored in the context; a copy would have a new
// address each time and the recursion would go unseen.
struct Guard {
  bool reentered;
  explicit Guard(const CType* entry) {
    // The search has to come before the push, or each entry would find itself. The entry is pushed
    // even on re-entry, so the destructor has one to remove in both cases.
    reentered = std::find(t_measuring.begin(), t_measuring.end(), entry) != t_measuring.end();
    t_measuring.push_back(entry);
  }
  // Measurements nest strictly, so the last entry is this guard's.
  ~Guard() { t_measuring.pop_back(); }
};

bool in_list(const std::vector<std::string>& l, const std::string& n) {
  return std::find(l.begin(), l.end(), n) != l.end();
}

// Rebuilds a pointer, array, VLA or function type with every type it is made
// of passed through `inner` (resolution or expansion). A pointer keeps the
// qualifiers its pointee carries in itself; a parameter takes the qualifiers
// its rebuilt type declares. Any other type comes back unchanged.
template <class Inner>
CType rebuild_derived(const TypeContext& ctx, const CType& type, Inner&& inner) {
  switch (type.tag()) {
    // The child is read through the original and the rebuilt child put
    // in a box of its own, so the copy never duplicates the child it is
    // about to replace.
    case TypeTag::Pointer: {
      const PointerType& src = type.as<PointerType>();
      PointerType p = src;
      // The qualifiers are read from the source pointee before it is rebuilt, because a typedef
      // name can carry them and the rebuilt type no longer shows that name.
      p.pointee_const = p.pointee_const || type_self_const(ctx, *src.pointee);
      p.pointee_volatile = p.pointee_volatile || type_self_volatile(ctx, *src.pointee);
      CType pointee = inner(*src.pointee);
      // When the pointee is itself a pointer, or arrays of pointers, the qualifiers belong in that
      // pointer's own flags too. With `typedef int *IP; const IP *q`, the inner pointer gets
      // self_const.
      or_into_pointer(pointee, p.pointee_const, p.pointee_volatile);
      p.pointee = std::move(pointee);
      return CType(std::move(p));
    }
    case TypeTag::Array: {
      const ArrayType& src = type.as<ArrayType>();
      // The copy keeps the length; only the element is replaced.
      ArrayType a = src;
      a.element = inner(*src.element);
      return CType(std::move(a));
    }
    case TypeTag::Vla: {
      const VlaType& src = type.as<VlaType>();
      VlaType v = src;
      v.element = inner(*src.element);
      return CType(std::move(v));
    }
    case TypeTag::Function: {
      const FunctionType& src = type.as<FunctionType>();
      FunctionType f = src;
      f.ret = inner(*src.ret);
      for (Param& p : f.params.mut()) {
        CType rt = inner(p.type);
        // Needs both the parameter as declared and its rebuilt type, so it runs before the type is
        // moved into the parameter.
        DeclFlags fl = declaration_flags(ctx, p, rt);
        p.type = std::move(rt);
        p.is_const = fl.is_const;
        p.is_volatile = fl.is_volatile;
        p.is_restrict = fl.is_restrict;
      }
      return CType(std::move(f));
    }
    default: return type;
  }
}

}  // namespace

namespace {

// Resolution and expansion rebuild derived types level by level, and typedef chains let
// the input make a type as deep as it likes (`typedef T0 *T1; typedef T1
// *T2; ...`). Past this depth the rest of the type is left as written
// instead of exhausting the stack.
constexpr std::uint32_t kMaxResolveDepth = 1024;
// Shared by resolve_type and expand_in_progress, which can call each other, so their nested levels
// add up to one depth on this thread.
thread_local std::uint32_t resolve_depth = 0;

// Counts one level for the lifetime of the object, on whichever path the function returns. Copying
// is ruled out because a copy would lower the count without having raised it.
struct ResolveDepth {
  ResolveDepth() { ++resolve_depth; }
  ~ResolveDepth() { --resolve_depth; }
  ResolveDepth(const ResolveDepth&) = delete;
  ResolveDepth& operator=(const ResolveDepth&) = delete;
  // The constructor has already counted the current level, so level 1024 is still worked on and
  // level 1025 hands its type back as written.
  static bool exceeded() { return resolve_depth > kMaxResolveDepth; }
};

}  // namespace

namespace {

// Whether resolution and expansion give a pointer, array, VLA or function
// type back as it is: its levels end in bases that name nothing to look
// up, each pointer's pointee qualifiers already sit in the own flags of
// the pointer it points to (what rebuilding would OR together), and no
// parameter is an array (whose qualifiers rebuilding moves). With
// `definitions_stay` (resolution, which leaves a struct or union
// definition and an aggregate without a tag as they are, where expansion
// goes into the members) such aggregates are bases of that kind too.
bool resolves_to_itself(const CType& type, bool definitions_stay) {
  // The parts of function types still to see; most types have few.
  boost::container::small_vector<const CType*, 16> more;
  // Walks in a loop, not by recursion, so a very deep type costs no stack here. `cur` is the level
  // in hand; parameters to look at later wait in `more`.
  const CType* cur = &type;
  for (;;) {
    switch (cur->tag()) {
      case TypeTag::Pointer: {
        const PointerType& p = cur->as<PointerType>();
        // A difference in either direction is work for rebuild_derived. Levels of array between
        // the two pointers are skipped, as or_into_pointer skips them.
        if (const auto* q = first_non_array(*p.pointee)->get_if<PointerType>())
          if (q->self_const != p.pointee_const || q->self_volatile != p.pointee_volatile)
            return false;
        cur = &*p.pointee;
        continue;
      }
      case TypeTag::Array: cur = &*cur->as<ArrayType>().element; continue;
      case TypeTag::Vla: cur = &*cur->as<VlaType>().element; continue;
      case TypeTag::Function: {
        const FunctionType& f = cur->as<FunctionType>();
        for (const Param& q : f.params) {
          // The test below relies on the order of TypeTag: tags up to Complex are taken as having
          // nothing to look up. A new tag that names something must come after Complex or it would
          // be passed over.
          const TypeTag k = q.type.tag();
          if (k == TypeTag::Array || k == TypeTag::Vla) return false;
          // A scalar or an enumeration names nothing: no visit.
          if (k > TypeTag::Complex && k != TypeTag::Enum) more.push_back(&q.type);
        }
        // Goes on with the return type first; the parameters pushed above are taken up when this
        // branch ends.
        cur = &*f.ret;
        continue;
      }
      case TypeTag::Void:
      case TypeTag::Bool:
      case TypeTag::Int:
      case TypeTag::Float:
      case TypeTag::Complex:
      // The break leaves only the switch and leads on to the waiting parameters, while `continue`
      // in the derived cases goes on to the next level down.
      case TypeTag::Enum: break;
      case TypeTag::Struct:
      case TypeTag::Union:
        // A tagged aggregate without members is a reference that has to be looked up, so it is a
        // base in neither mode.
        if (const AggregateBody* a = cur->aggregate(); definitions_stay && (!a->tag || a->members))
          break;
        return false;
      // Typedef names and tag references must be looked up. A false answer for a type that would
      // not change costs only a needless rebuild.
      default: return false;
    }
    if (more.empty()) return true;
    cur = more.back();
    more.pop_back();
  }
}

// Follows a typedef chain to the first type in it that is not a typedef
// name (`further` set: the caller resolves on from there), or to the name
// where it stops: one not declared, or a chain whose stored type names
// itself, cut after as many steps as there are typedefs.
const CType& follow_typedefs(const TypeContext& ctx, const CType& type, bool& further) {
  const CType* cur = &type;
  // The bound is one more than the number of typedefs because the last look is at the end of the
  // chain. With two typedefs, T1 to T2 to int, steps 0 and 1 see names and step 2 sees int.
  for (std::size_t steps = 0; steps <= ctx.typedefs.size(); ++steps) {
    auto* n = cur->get_if<TypedefNameType>();
    if (!n) {
      // Set only when something other than a typedef name was reached. It is never cleared here,
      // so the caller must start it as false.
      further = true;
      return *cur;
    }
    auto it = ctx.typedefs.find(n->name);
    if (it == ctx.typedefs.end()) return *cur;
    cur = &it->second.type;
  }
  return *cur;
}

}  // namespace

// Looks through typedef names and tag references at each derived level and gives back a new value;
// the context is not changed. Members of a definition are left as they are, which also keeps a
// struct that points to itself from being followed round.
CType resolve_type(const TypeContext& ctx, const CType& type) {
  ResolveDepth depth;
  if (ResolveDepth::exceeded()) return type;
  switch (type.tag()) {
    case TypeTag::TypedefName: {
      bool further = false;
      const CType& end = follow_typedefs(ctx, type, further);
      // When the chain stopped at a name, resolving that name again would follow the same chain,
      // so it is returned as it stands.
      return further ? resolve_type(ctx, end) : end;
    }
    case TypeTag::Pointer:
    case TypeTag::Array:
    case TypeTag::Vla:
      if (resolves_to_itself(type, true)) return type;
      return rebuild_derived(ctx, type, [&](const CType& t) { return resolve_type(ctx, t); });
    case TypeTag::Function:
      if (resolves_to_itself(type, true)) return type;
      return rebuild_derived(ctx, type, [&](const CType& t) { return resolve_type(ctx, t); });
    case TypeTag::Struct:
    case TypeTag::Union: {
      const auto* a = type.aggregate();
      // A definition is its own answer, and without a tag there is nothing to look up.
      if (!a->tag || a->members) return type;
      auto it = ctx.tags.find(*a->tag);
      if (it == ctx.tags.end()) return type;
      // A copy, because the reference's aligned attribute is applied to it and must not reach the
      // stored definition.
      CType found = it->second;
      apply_aligned(found, a->attrs);
      return found;
    }
    case TypeTag::TagRef: {
      const auto& r = type.as<TagRefType>();
      CType found = definition_by_identity(ctx, r.tag, r.identity);
      apply_aligned(found, r.attrs);
      return found;
    }
    default: return type;
  }
}

types::TypeId type_id(const TypeContext& ctx, const CType& type) {
  return ctx.table().intern(type);
}

// Resolves by id and keeps the answer in the table under the context's current stamp. An answer
// holds only for the stamp it was made with, so a context whose names change meaning needs a new
// stamp value.
types::TypeId resolve_type_id(const TypeContext& ctx, types::TypeId id) {
  types::TypeTable& table = ctx.table();
  const std::uint64_t stamp = ctx.resolution_stamp.value;
  if (const types::TypeId kept = table.resolution(id, stamp); kept != types::kNoType) return kept;
  // The resolved type is interned as well, so the kept answer is an id and later calls need not
  // build a type.
  const types::TypeId r = table.intern(resolve_type(ctx, table.type(id)));
  table.keep_resolution(id, stamp, r);
  return r;
}

// Works like resolve_type for the outermost level but copies nothing: the result refers to `type`
// itself or into the context, so it must not outlive either. A caller that needs the reference's
// aligned attribute or resolved inner levels has to use resolve_type.
const CType& resolve_named_outer_level(const TypeContext& ctx, const CType& type) {
  switch (type.tag()) {
    case TypeTag::TypedefName: {
      // The chain as resolve_type follows it; the levels it would rebuild
      // below a pointer, array or function keep their kind.
      bool further = false;
      const CType& end = follow_typedefs(ctx, type, further);
      return further ? resolve_outer_level(ctx, end) : end;
    }
    case TypeTag::Struct:
    case TypeTag::Union: {
      // An aligned attribute of the reference changes no kind or payload
      // read here.
      const auto* a = type.aggregate();
      if (!a->tag || a->members) return type;
      auto it = ctx.tags.find(*a->tag);
      return it == ctx.tags.end() ? type : it->second;
    }
    case TypeTag::TagRef: {
      const auto& r = type.as<TagRefType>();
      return definition_by_identity(ctx, r.tag, r.identity);
    }
    default: return type;
  }
}

namespace detail {

// Replaces typedef names by what they stand for and goes into struct and union members.
// `in_progress` holds the names on the path from the outermost type to this one; meeting one again
// means the type contains itself, and a reference is given there instead of going round.
CType expand_in_progress(const TypeContext& ctx, const CType& type, bool refs,
                         std::vector<std::string>& in_progress) {
  ResolveDepth depth;
  if (ResolveDepth::exceeded()) return type;
  switch (type.tag()) {
    case TypeTag::TypedefName: {
      const std::string& name = type.as<TypedefNameType>().name;
      auto it = ctx.typedefs.find(name);
      // A typedef that reaches itself ends in the shortest form that still names it: a tag
      // reference if there is one, else the aggregate without its members, else the name as
      // written.
      if (in_list(in_progress, name)) {
        if (it != ctx.typedefs.end())
          if (const auto* a = it->second.type.aggregate(); a && a->tag) {
            if (auto r = tag_ref(ctx, *a->tag, a->attrs)) return *r;
            // The members are dropped from a copy; the typedef's stored type keeps them.
            CType bare = it->second.type;
            bare.aggregate()->members.reset();
            return bare;
          }
        return type;
      }
      if (it == ctx.typedefs.end()) return type;
      // The name is on the list only while its own type is expanded. Two sibling uses of one
      // typedef are therefore both expanded in full.
      in_progress.push_back(name);
      CType out = expand_in_progress(ctx, it->second.type, refs, in_progress);
      in_progress.pop_back();
      return out;
    }
    case TypeTag::Pointer:
    case TypeTag::Array:
    case TypeTag::Vla:
    case TypeTag::Function:
      // False is passed because expansion enters the members of a definition, so a definition does
      // not count as unchanged.
      if (resolves_to_itself(type, false)) return type;
      return rebuild_derived(ctx, type, [&](const CType& t) {
        return expand_in_progress(ctx, t, refs, in_progress);
      });
    case TypeTag::Struct:
    case TypeTag::Union: {
      const auto* a = type.aggregate();
      if (!a->members) {
        if (!a->tag) return resolve_type(ctx, type);
        if (auto r = tag_ref(ctx, *a->tag, a->attrs)) return *r;
        return type;
      }
      // Typedef names and tags share one list. A typedef N whose type is a definition of struct N
      // therefore meets its own name here and yields the reference or the aggregate without
      // members.
      if (a->tag && in_list(in_progress, *a->tag)) {
        if (auto r = tag_ref(ctx, *a->tag, a->attrs)) return *r;
        CType bare = type;
        bare.aggregate()->members.reset();
        return bare;
      }
      // The members are rewritten in this copy, while `a` goes on reading the tag and attributes
      // of the original.
      CType out = type;
      if (a->tag) in_progress.push_back(*a->tag);
      for (Member& m : *out.aggregate()->members) {
        // Read before the member's type is expanded, since a typedef name that carries const or
        // volatile is gone afterwards. Flags are added and never cleared.
        if (!m.is_const) m.is_const = type_self_const(ctx, m.type);
        if (!m.is_volatile) m.is_volatile = type_self_volatile(ctx, m.type);
        m.type = expand_in_progress(ctx, m.type, refs, in_progress);
      }
      // Must match the push above, and under the same condition, or a name further out would be
      // taken off the list.
      if (a->tag) in_progress.pop_back();
      if (refs && a->tag) {
        auto id = ctx.tag_identities.find(*a->tag);
        if (id != ctx.tag_identities.end()) {
          // The comparison uses the expanded form, so a registered definition matches only if it
          // is stored in that form too. A definition that differs from the registered one, such as
          // another struct under the same tag, keeps its members written out.
          auto def = ctx.definitions.find(id->second);
          if (def != ctx.definitions.end() && CType::eq(out, def->second))
            return CType(TagRefType{id->second, *a->tag, a->attrs});
        }
      }
      return out;
    }
    default: return type;
  }
}

}  // namespace detail

namespace {

// A type that expansion gives back as it is: nothing in it names a typedef,
// a tag or a derived type.
bool expands_to_itself(const CType& type) {
  // A cheap test that lets expand_type return before it sets up the list of names. Other types
  // take the long way, even those that come out unchanged.
  switch (type.tag()) {
    case TypeTag::Void:
    case TypeTag::Bool:
    case TypeTag::Int:
    case TypeTag::Float:
    case TypeTag::Complex: return true;
    default: return false;
  }
}

}  // namespace

CType expand_type(const TypeContext& ctx, const CType& type) {
  if (expands_to_itself(type)) return type;
  std::vector<std::string> in_progress;
  return detail::expand_in_progress(ctx, type, true, in_progress);
}

// Keeps complete definitions written out instead of turning them into a TagRef. A reference
// without members can still come back as a TagRef, since that step does not depend on the flag.
CType expand_type_full(const TypeContext& ctx, const CType& type) {
  std::vector<std::string> in_progress;
  return detail::expand_in_progress(ctx, type, false, in_progress);
}

// Turns each TagRef back into a struct or union with a tag but no members, so that later lookups
// go by tag name. The walk ends even for a type that contains itself, because the definition
// behind a TagRef is not entered.
CType bind_tag_definition(const TypeContext& ctx, const CType& type) {
  switch (type.tag()) {
    case TypeTag::Pointer: {
      PointerType p = type.as<PointerType>();
      p.pointee = bind_tag_definition(ctx, *type.as<PointerType>().pointee);
      return CType(std::move(p));
    }
    case TypeTag::Array: {
      ArrayType a = type.as<ArrayType>();
      a.element = bind_tag_definition(ctx, *type.as<ArrayType>().element);
      return CType(std::move(a));
    }
    case TypeTag::Vla: {
      VlaType v = type.as<VlaType>();
      v.element = bind_tag_definition(ctx, *type.as<VlaType>().element);
      return CType(std::move(v));
    }
    case TypeTag::Function: {
      FunctionType f = type.as<FunctionType>();
      f.ret = bind_tag_definition(ctx, *type.as<FunctionType>().ret);
      for (Param& p : f.params.mut()) p.type = bind_tag_definition(ctx, p.type);
      return CType(std::move(f));
    }
    case TypeTag::Struct:
    case TypeTag::Union: {
      CType out = type;
      // Only a definition has members to go through; a reference comes back as it was.
      if (auto& ms = out.aggregate()->members)
        for (Member& m : *ms) m.type = bind_tag_definition(ctx, m.type);
      return out;
    }
    case TypeTag::TagRef: {
      const auto& r = type.as<TagRefType>();
      // The definition is needed to tell struct from union. An identity that is unknown or names
      // an enumeration is an internal error, and the lines below rely on that call not returning.
      auto it = ctx.definitions.find(r.identity);
      if (it == ctx.definitions.end() || !it->second.is_aggregate())
        ir::internal_error(
            "internal error: entered unreachable code: bound_tag_definition accepts only struct "
            "or union definitions");
      // The member list stays unset, so the result is a reference. The attributes come from the
      // TagRef and not from the definition.
      AggregateBody body;
      body.tag = r.tag;
      body.attrs = r.attrs;
      if (it->second.is(TypeTag::Struct)) return CType(StructType{body});
      return CType(UnionType{body});
    }
    default: return type;
  }
}

// Picks the IR type that holds an enumeration. Unless short_enums is 1 this is the plain int type,
// 2 or 4 bytes wide; otherwise it is the narrowest type that fits the values.
IrType enum_ir_type(const TypeContext& ctx, const std::optional<std::string>& tag,
                    const std::optional<std::vector<Enumerator>>& enumerators) {
  IrType fallback = ctx.short_int ? IrType::I16 : IrType::I32;
  if (ctx.short_enums != 1) return fallback;
  const std::vector<Enumerator>* list = enumerators ? &*enumerators : nullptr;
  // An enumeration given by tag alone takes its values from the registered one. If that has none
  // either, the int type is used.
  if (!list && tag) {
    auto it = ctx.tags.find(*tag);
    if (it != ctx.tags.end())
      if (const auto* e = it->second.get_if<EnumType>(); e && e->enumerators) list = &*e->enumerators;
  }
  if (!list) return fallback;
  // Has to come before the first element is read below.
  if (list->empty()) return IrType::U8;
  std::int64_t lo = (*list)[0].value, hi = lo;
  for (const Enumerator& e : *list) {
    lo = std::min(lo, e.value);
    hi = std::max(hi, e.value);
  }
  // Without negative values the unsigned types are tried first: 0 to 255 gives U8, 0 to 256 gives
  // U16. From 65536 to 2147483647 the type is signed I32, and U32 is used only above that.
  if (lo >= 0) {
    if (hi <= 255) return IrType::U8;
    if (hi <= 65535) return IrType::U16;
    if (hi <= 2147483647) return IrType::I32;
    return IrType::U32;
  }
  // With a negative value both ends must fit a signed type: -1 to 200 passes 127 and so gives I16.
  if (lo >= -128 && hi <= 127) return IrType::I8;
  if (lo >= -32768 && hi <= 32767) return IrType::I16;
  return IrType::I32;
}

// `stored` must be the object held by the context, since the guard goes by address. A definition
// met again while it is being measured counts as 4 bytes.
std::uint32_t guarded_type_size(const TypeContext& ctx, const CType& stored) {
  Guard g(&stored);
  if (g.reentered) return 4;
  return type_size(ctx, stored);
}

// On re-entry 1 is returned, which has no effect on the maximum that the caller takes over its
// members.
std::uint32_t guarded_type_align(const TypeContext& ctx, const CType& stored) {
  Guard g(&stored);
  if (g.reentered) return 1;
  return type_align(ctx, stored);
}

namespace {

std::uint32_t union_size(const TypeContext& ctx, const CType& t) {
  const auto& ms = *t.aggregate()->members;
  std::uint32_t size = 0;
  for (const Member& m : ms) size = std::max(size, type_size(ctx, m.type));
  // The size is a multiple of the alignment so that array elements stay aligned. A union of
  // char[5] and a 4-byte integer has a largest member of 5 and alignment 2, giving 6.
  return round_up(size, type_align(ctx, t));
}

}  // namespace

std::uint32_t type_size(const TypeContext& ctx, const CType& type) {
  switch (type.tag()) {
    case TypeTag::Void:
    case TypeTag::Vla: return 0;
    case TypeTag::Bool: return 1;
    case TypeTag::Int: {
      static const std::uint32_t sizes[] = {1, 2, 4, 4, 8};
      auto r = type.as<IntType>().rank;
      return r < 5 ? sizes[r] : 8;
    }
    case TypeTag::Float: {
      auto k = type.as<FloatType>().kind;
      // The extended format takes 12 bytes when fpu_kind is 2 or more; below that long double is
      // as large as double.
      return k == kFloat ? 4 : k == kDouble ? 8 : (ctx.fpu_kind >= 2 ? 12 : 8);
    }
    case TypeTag::Complex:
      return 2 * type_size(ctx, float_type(type.as<ComplexType>().kind));
    case TypeTag::Pointer:
    case TypeTag::Function:
    case TypeTag::Placeholder: return 4;
    case TypeTag::Array: {
      const auto& a = type.as<ArrayType>();
      // An array without a length takes no room, so as the last member of a struct it adds nothing
      // to the size.
      if (!a.length) return 0;
      std::uint64_t es = type_size(ctx, *a.element);
      // Dividing first shows whether the product would pass 32 bits. With 4-byte elements, a
      // length of 1073741824 is more than kSat / 4 = 1073741823 and saturates. Elements of size 0
      // skip the division.
      if (es != 0 && *a.length > kSat / es) return kSat;
      return static_cast<std::uint32_t>(es * *a.length);
    }
    case TypeTag::Struct:
    case TypeTag::Union: {
      const auto* a = type.aggregate();
      if (a->members) {
        // Structs are measured by laying them out, so size and member offsets come from the same
        // rules.
        if (type.is(TypeTag::Union)) return union_size(ctx, type);
        return struct_layout(ctx, *a->members, a->attrs).size;
      }
      if (!a->tag) return 4;
      auto it = ctx.tags.find(*a->tag);
      if (it == ctx.tags.end()) return 4;
      std::uint32_t size = guarded_type_size(ctx, it->second);
      // An aligned attribute on the reference pads the size as well: a 6-byte struct referred to
      // with aligned(4) measures 8. The definition's own alignment is taken into account so that
      // padding never falls below it.
      if (a->attrs.aligned && *a->attrs.aligned >= 2)
        size = round_up(size, std::max(*a->attrs.aligned, guarded_type_align(ctx, it->second)));
      return size;
    }
    case TypeTag::Enum: {
      const auto& e = type.as<EnumType>();
      switch (enum_ir_type(ctx, e.tag, e.enumerators)) {
        case IrType::I8:
        case IrType::U8: return 1;
        case IrType::I16:
        case IrType::U16: return 2;
        default: return 4;
      }
    }
    case TypeTag::TypedefName: {
      auto it = ctx.typedefs.find(type.as<TypedefNameType>().name);
      if (it == ctx.typedefs.end()) return 0;
      Guard g(&it->second.type);
      return g.reentered ? 0 : type_size(ctx, it->second.type);
    }
    case TypeTag::TagRef: {
      const auto& r = type.as<TagRefType>();
      const CType& stored = definition_by_identity(ctx, r.tag, r.identity);
      // The guard is set on the stored definition, while the size is taken from a resolved copy
      // that carries the reference's aligned attribute. Guarding the copy would not work, as its
      // address differs from call to call.
      Guard g(&stored);
      if (g.reentered) return 0;
      return type_size(ctx, resolve_type(ctx, type));
    }
  }
  return 0;
}

std::uint32_t type_align(const TypeContext& ctx, const CType& type) {
  // An array is aligned like its element, so array levels are peeled off before the kind is looked
  // at.
  const CType* t = &type;
  while (true) {
    if (auto* a = t->get_if<ArrayType>())
      t = &*a->element;
    else if (auto* v = t->get_if<VlaType>())
      t = &*v->element;
    else
      break;
  }
  switch (t->tag()) {
    case TypeTag::Void:
    case TypeTag::Bool:
    case TypeTag::Placeholder: return 1;
    case TypeTag::Int: {
      const IntType& i = t->as<IntType>();
      // An alignment recorded on the integer type itself wins over the rule by rank, whether
      // larger or smaller.
      if (i.align) return i.align;
      return i.rank == kRankChar ? 1 : 2;
    }
    case TypeTag::Float:
    case TypeTag::Complex:
    case TypeTag::Pointer:
    case TypeTag::Function: return 2;
    case TypeTag::Enum: {
      const auto& e = t->as<EnumType>();
      IrType it = enum_ir_type(ctx, e.tag, e.enumerators);
      return it == IrType::I8 || it == IrType::U8 ? 1 : 2;
    }
    case TypeTag::Struct:
    case TypeTag::Union: {
      const auto* a = t->aggregate();
      if (a->members) {
        std::uint32_t al = 1;
        for (const Member& m : *a->members) al = std::max(al, member_align(ctx, m, a->attrs));
        // The cap is applied before the aligned attribute, so the attribute has the last word: a
        // cap of 2 with aligned(8) gives 8. struct_layout uses the same order, and the two must
        // stay in step.
        if (a->attrs.cap) al = std::max<std::uint32_t>(std::min(al, *a->attrs.cap), 1);
        if (a->attrs.aligned) al = std::max(al, *a->attrs.aligned);
        return al;
      }
      if (!a->tag) return 1;
      auto it = ctx.tags.find(*a->tag);
      if (it == ctx.tags.end()) return a->attrs.aligned ? *a->attrs.aligned : 1;
      std::uint32_t al = guarded_type_align(ctx, it->second);
      if (a->attrs.aligned) al = std::max(al, *a->attrs.aligned);
      return al;
    }
    case TypeTag::TypedefName: {
      auto it = ctx.typedefs.find(t->as<TypedefNameType>().name);
      if (it == ctx.typedefs.end()) return 1;
      Guard g(&it->second.type);
      return g.reentered ? 1 : type_align(ctx, it->second.type);
    }
    case TypeTag::TagRef: {
      const auto& r = t->as<TagRefType>();
      const CType& stored = definition_by_identity(ctx, r.tag, r.identity);
      Guard g(&stored);
      // As for typedef names above, 1 leaves the maximum over the members unchanged.
      if (g.reentered) return 1;
      return type_align(ctx, resolve_type(ctx, *t));
    }
    default: return 1;
  }
}

// Gives the alignment a member gets inside its aggregate, for plain members and bit-fields alike.
// The result is at least 1 when the member is packed or a cap is set.
std::uint32_t member_align(const TypeContext& ctx, const Member& member,
                           const AggregateAttrs& aggregate) {
  const auto& m = member.attrs.aligned;
  const auto& c = aggregate.cap;
  // Packing on either side drops the natural alignment of the member's type. The member's own
  // aligned attribute still counts, up to the cap.
  if (aggregate.packed || member.attrs.packed) {
    std::uint32_t a = m ? std::max<std::uint32_t>(*m, 1) : 1;
    if (c) a = std::max<std::uint32_t>(std::min(a, *c), 1);
    return a;
  }
  std::uint32_t n = type_align(ctx, member.type);
  if (c) {
    std::uint32_t t = std::max<std::uint32_t>(std::min(n, *c), 1);
    std::uint32_t a = m ? std::max(*m, t) : t;
    // The cap is applied a second time because the member's own attribute may have raised the
    // value: aligned(8) under a cap of 2 ends at 2.
    return std::max<std::uint32_t>(std::min(a, *c), 1);
  }
  return m ? std::max(*m, n) : n;
}

namespace {

IrType unsigned_of_size(std::uint32_t s) {
  return s == 1 ? IrType::U8 : s == 2 ? IrType::U16 : s == 4 ? IrType::U32 : IrType::U64;
}

// Typedef names are looked through first. A type that does not resolve to an integer, such as an
// enumeration or _Bool, counts as unsigned.
bool is_signed_int(const TypeContext& ctx, const CType& t) {
  CType r = resolve_type(ctx, t);
  const auto* i = r.get_if<IntType>();
  return i && i->is_signed;
}

}  // namespace

// Places members in order and gives both lists one entry for each member, so they can be indexed
// alike. `bits` is the first free bit counted from the start of the struct; `in_run` tells whether
// the previous member was a bit-field that the next one may join.
StructLayout struct_layout(const TypeContext& ctx, const std::vector<Member>& members,
                           const AggregateAttrs& attrs) {
  StructLayout out;
  // A cap of 1 lets bit-fields pack as tightly as the packed attribute does.
  const bool packed = attrs.packed || (attrs.cap && *attrs.cap == 1);
  std::uint32_t bits = 0;
  bool in_run = false;
  for (const Member& m : members) {
    if (!m.bit_width) {
      std::uint32_t o = bits_to_bytes_up(bits);
      std::uint32_t a = member_align(ctx, m, attrs);
      // For a char followed by a 4-byte integer, `bits` is 8, so o is 1 and rounds up to 2. The
      // integer ends at bit 48 and the struct is 6 bytes long.
      if (a >= 2) o = round_up(o, a);
      out.offsets.push_back(o);
      out.bitfields.emplace_back();
      bits = to_bits(sat_add(o, type_size(ctx, m.type)));
      in_run = false;
      continue;
    }
    // A bit-field of width zero stores nothing. It ends the run and moves the next free bit up to
    // the alignment of its type, so a following bit-field starts afresh there.
    if (*m.bit_width == 0) {
      std::uint32_t o = bits_to_bytes_up(bits);
      std::uint32_t a = member_align(ctx, m, attrs);
      if (a >= 2) o = round_up(o, a);
      bits = to_bits(o);
      out.offsets.push_back(o);
      out.bitfields.emplace_back();
      in_run = false;
      continue;
    }
    // The width is kept in eight bits, as the placement stores it.
    const std::uint32_t w = static_cast<std::uint32_t>(*m.bit_width % 256);
    const std::uint32_t a = member_align(ctx, m, attrs);
    // The declared type's size in bits is the unit that a field may not cross. The minimum of 8
    // keeps a type of size 0 from causing a division by zero.
    const std::uint32_t u = std::max<std::uint32_t>(to_bits(type_size(ctx, m.type)), 8);
    std::uint32_t start;
    if (!in_run) {
      std::uint32_t o = bits_to_bytes_up(bits);
      if (a >= 2) o = round_up(o, a);
      start = to_bits(o);
    } else if (packed) {
      start = bits;
      // Packed fields follow each other bit by bit, unless the field would end more than 64 bits
      // after its first byte begins. A 64-bit field at bit 1 of a byte would end at 65, so it
      // moves to the next byte.
      if (bits % 8 + w > 64) start = to_bits(bits_to_bytes_up(bits));
    } else {
      start = bits;
      // A field that would cross its unit starts at the next one. With a 16-bit unit, 10 bits used
      // and a width of 8, 18 is more than 16, so it starts at bit 16.
      if (bits % u + w > u) start = bits == kSat ? kSat : sat_add(bits - bits % u, u);
    }
    bits = sat_add(start, w);
    in_run = true;

    const std::uint32_t b = start / 8;
    // Counts from the start of byte `b` to the end of the field. Start 10 and width 5 give b = 1
    // and r = 2 + 5 = 7, which fits one byte.
    const std::uint32_t r = (start % 8 + w) % 256;
    std::uint32_t s = r <= 8 ? 1 : r <= 16 ? 2 : r <= 32 ? 4 : 8;
    // A container wider than a byte starts at an even address, because the 68000 cannot read a
    // word or long at an odd one. Packed structs keep the field's own first byte.
    std::uint32_t cb = (s == 1 || packed) ? b : b & ~1u;
    std::uint32_t e = r + (b - cb) * 8;
    bool overflow = false;
    // Doubles the container until the field ends inside it. After an 8-bit field, a 12-bit field
    // of a 4-byte type has r = 12 and cb = 0, so e = 20. That passes 16 bits, and the container
    // becomes 4 bytes at offset 0.
    while (e > s * 8) {
      if (s == 8) {
        overflow = true;
        break;
      }
      s *= 2;
      if (packed) {
        cb = b;
        e = r;
      } else {
        cb = b & ~1u;
        e = r + 8 * (start % 16 >= 8 ? 1 : 0);
      }
    }
    std::uint32_t shift;
    if (overflow) {
      cb = b;
      s = 8;
      // No container of up to 8 bytes holds the field, so the widest one at the field's first byte
      // is used. The test keeps the subtraction from wrapping below zero.
      shift = r <= 64 ? 64 - r : 0;
    } else {
      // Fields fill a container from its most significant bit, so the shift is what remains below
      // the field: 32 - 20 = 12 in the example above.
      shift = s * 8 - e;
    }
    // The offset is that of the byte where the field starts; the container in the placement may
    // begin before it.
    out.offsets.push_back(b);
    out.bitfields.push_back(BitFieldPlacement{cb, static_cast<std::uint8_t>(shift),
                                              static_cast<std::uint8_t>(w), unsigned_of_size(s),
                                              is_signed_int(ctx, m.type)});
  }
  std::uint32_t size = bits_to_bytes_up(bits);
  for (const auto& p : out.bitfields)
    if (p) size = std::max(size, sat_add(p->container_offset, ir::type_byte_size(p->container)));
  std::uint32_t al = 1;
  for (const Member& m : members) al = std::max(al, member_align(ctx, m, attrs));
  if (attrs.cap) al = std::max<std::uint32_t>(std::min(al, *attrs.cap), 1);
  if (attrs.aligned) al = std::max(al, *attrs.aligned);
  out.size = round_up(size, al);
  return out;
}

namespace {

std::optional<std::pair<Member, std::uint32_t>> find_in(const TypeContext& ctx, const CType& type,
                                                        const std::string& name);

}  // namespace

// Finds a member by name, also inside unnamed members, and returns a copy with its byte offset
// from the start of `type`. A bit-field's copy carries its placement. Typedef names are not
// followed, so the caller has to resolve them first.
std::optional<std::pair<Member, std::uint32_t>> lookup_member(const TypeContext& ctx,
                                                              const CType& type,
                                                              const std::string& name) {
  return find_in(ctx, type, name);
}

namespace {

std::optional<std::pair<Member, std::uint32_t>> find_in(const TypeContext& ctx, const CType& type,
                                                        const std::string& name) {
  CType t = type;
  if (const auto* a = t.aggregate(); a && !a->members && a->tag) {
    auto it = ctx.tags.find(*a->tag);
    if (it != ctx.tags.end()) t = it->second;
  } else if (const auto* r = t.get_if<TagRefType>()) {
    t = definition_by_identity(ctx, r->tag, r->identity);
  }
  const auto* a = t.aggregate();
  // Without a member list there is nothing to search, so an undeclared or incomplete aggregate
  // gives the same answer as an unknown name.
  if (!a || !a->members) return std::nullopt;
  const auto& ms = *a->members;
  if (t.is(TypeTag::Struct)) {
    StructLayout lay = struct_layout(ctx, ms, a->attrs);
    for (std::size_t i = 0; i < ms.size(); ++i) {
      if (ms[i].name == name) {
        Member copy = ms[i];
        // The lists of the layout run parallel to the members, so the same index fits both. For a
        // plain member this sets an empty placement.
        copy.placement = lay.bitfields[i];
        return std::pair{std::move(copy), lay.offsets[i]};
      }
      if (ms[i].name.empty())
        if (auto inner = find_in(ctx, ms[i].type, name)) {
          // The inner offset counts from the unnamed member, so that member's own offset is added:
          // found at 4 inside a member at 2, the result is 6.
          inner->second = sat_add(lay.offsets[i], inner->second);
          return inner;
        }
    }
    return std::nullopt;
  }
  // All members of a union start at offset 0, so no layout is needed, and an offset found inside
  // an unnamed member is already right for the union.
  for (const Member& m : ms) {
    if (m.name == name) {
      Member copy = m;
      if (m.bit_width) {
        std::uint32_t w = static_cast<std::uint32_t>(*m.bit_width % 256);
        // Picks the smallest container that holds the field, which starts at its top bit. A width
        // of 5 gives one byte and a shift of 3.
        std::uint32_t s = w <= 8 ? 1 : w <= 16 ? 2 : w <= 32 ? 4 : 8;
        std::uint32_t shift = *m.bit_width > 64 ? 0 : s * 8 - static_cast<std::uint32_t>(*m.bit_width);
        copy.placement = BitFieldPlacement{0, static_cast<std::uint8_t>(shift),
                                           static_cast<std::uint8_t>(w), unsigned_of_size(s),
                                           is_signed_int(ctx, m.type)};
      }
      return std::pair{std::move(copy), 0u};
    }
    if (m.name.empty())
      if (auto inner = find_in(ctx, m.type, name)) return inner;
  }
  return std::nullopt;
}

}  // namespace

// Looks only at the outermost level, since what lies below a pointer or array does not change the
// IR type. Kinds whose value does not fit one scalar, such as arrays, structs and complex numbers,
// are represented by Ptr.
IrType ir_type_of(const TypeContext& ctx, const CType& type) {
  const CType& t = resolve_outer_level(ctx, type);
  switch (t.tag()) {
    case TypeTag::Void: return IrType::Void;
    case TypeTag::Bool: return IrType::I8;
    case TypeTag::Int: {
      const auto& i = t.as<IntType>();
      static const IrType s[] = {IrType::I8, IrType::I16, IrType::I32, IrType::I32, IrType::I64};
      static const IrType u[] = {IrType::U8, IrType::U16, IrType::U32, IrType::U32, IrType::U64};
      // Ranks past the end of the tables use the last entry, the 64-bit type, in line with
      // type_size.
      std::uint8_t r = std::min<std::uint8_t>(i.rank, 4);
      return i.is_signed ? s[r] : u[r];
    }
    case TypeTag::Float: {
      auto k = t.as<FloatType>().kind;
      if (k == kFloat) return IrType::F32;
      if (k == kDouble) return IrType::F64;
      return ctx.fpu_kind >= 2 ? IrType::F80 : IrType::F64;
    }
    case TypeTag::Complex:
    case TypeTag::Pointer:
    case TypeTag::Array:
    case TypeTag::Vla:
    case TypeTag::Function:
    case TypeTag::Struct:
    case TypeTag::Union: return IrType::Ptr;
    case TypeTag::Enum: {
      const auto& e = t.as<EnumType>();
      return enum_ir_type(ctx, e.tag, e.enumerators);
    }
    // A type that is still a name after the lookup, for instance an undeclared typedef, ends here.
    default: return IrType::I32;
  }
}

bool is_variably_modified(const TypeContext& ctx, const CType& type) {
  // Only a typedef name or a derived type may stand for a variable length
  // array; an aggregate, an enumeration or a scalar resolves to its kind.
  switch (type.tag()) {
    case TypeTag::TypedefName:
    case TypeTag::Pointer:
    case TypeTag::Array:
    case TypeTag::Vla: break;
    default: return false;
  }
  // Resolved at all levels, since the variable length array may sit behind a typedef below a
  // pointer. `t` owns the levels that `cur` walks, so it has to outlive the loop.
  CType t = resolve_type(ctx, type);
  const CType* cur = &t;
  for (;;) {
    if (cur->is(TypeTag::Vla)) return true;
    if (auto* p = cur->get_if<PointerType>())
      cur = &*p->pointee;
    else if (auto* a = cur->get_if<ArrayType>())
      cur = &*a->element;
    else
      return false;
  }
}

// Gives an array declared without a length the length of an earlier declaration: after `extern int
// a[10];`, `int a[];` becomes an array of 10. In the other cases `type` comes back unchanged.
CType complete_array_type(const TypeContext& ctx, const CType& type, const CType& earlier) {
  const auto* a = type.get_if<ArrayType>();
  if (!a || a->length) return type;
  // The earlier type may be a typedef name for an array, so it is expanded before its length is
  // looked for.
  CType full = expand_type_full(ctx, earlier);
  const auto* e = full.get_if<ArrayType>();
  if (!e || !e->length) return type;
  if (!types_compatible(ctx, *a->element, *e->element)) return type;
  // Only the length is taken over; the element type stays as the new declaration wrote it.
  return array_of(*a->element, e->length);
}

}  // namespace cc_core::sema
