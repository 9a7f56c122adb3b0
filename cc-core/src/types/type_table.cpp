// The unit's table of types: hash-consing over structural equality.
//
// A type is found by its hash, then compared with `CType::eq` against the
// entries of that hash, newest first. The hash reads only what equality
// compares, over a bounded number of the type's nodes taken in one fixed
// order, so equal types always hash alike and a deep type costs no more to
// hash than a shallow one; the entries a hash shares are told apart by
// equality, which is what decides.
#include "cc-core/type_table.hpp"

#include <boost/container/small_vector.hpp>
#include <boost/container_hash/hash.hpp>
#include <string_view>

namespace cc_core::types {

namespace {

// Nodes mixed into a type's hash at most: enough to tell apart the types a
// unit holds, few enough that hashing stays cheap.
constexpr std::size_t kTypeHashNodes = 24;

void hash_mix(std::size_t& h, std::uint64_t v) { boost::hash_combine(h, v); }

void hash_mix_text(std::size_t& h, const std::optional<std::string>& s) {
  hash_mix(h, s ? boost::hash<std::string_view>()(*s) + 1 : 0);
}

// What a type without children (void, _Bool, the placeholder, an integer,
// a real or complex floating type) mixes into a hash: its tag and fields
// in one word. kNotLeaf for the other types.
constexpr std::uint64_t kNotLeaf = ~std::uint64_t{0};
inline std::uint64_t leaf_code(const CType& c) {
  const std::uint64_t tag = static_cast<std::uint64_t>(c.tag());
  switch (c.tag()) {
    case TypeTag::Void:
    case TypeTag::Bool:
    case TypeTag::Placeholder: return tag;
    case TypeTag::Int: {
      const IntType& i = c.as<IntType>();
      return tag | (i.rank * 2u + (i.is_signed ? 1u : 0u)) << 8 | std::uint64_t{i.align} << 16;
    }
    case TypeTag::Float: return tag | std::uint64_t{c.as<FloatType>().kind} << 8;
    case TypeTag::Complex: return tag | std::uint64_t{c.as<ComplexType>().kind} << 8;
    default: return kNotLeaf;
  }
}

}  // namespace

namespace {

// A hash under way: the nodes taken so far and those waiting.
struct TypeHasher {
  std::size_t h = 0;
  boost::container::small_vector<const CType*, 16> todo;
  std::size_t seen = 0;

  // A child without children is mixed where its parent is met, counted as
  // a node taken; the others wait in the list.
  void take(const CType& child) {
    const std::uint64_t code = leaf_code(child);
    if (code != kNotLeaf && seen + 1 < kTypeHashNodes) {
      ++seen;
      hash_mix(h, code);
    } else {
      todo.push_back(&child);
    }
  }
  // A function level, from its parts.
  void function(const CType& ret, std::span<const Param> params, std::uint8_t conv,
                bool variadic, bool prototyped) {
    hash_mix(h, static_cast<std::uint64_t>(TypeTag::Function));
    hash_mix(h, params.size() * 8u + conv * 4u + (variadic ? 2u : 0u) + (prototyped ? 1u : 0u));
    // The parameters from the last, then the return type: what waits in
    // the list comes out return type first, then the parameters in order.
    for (std::size_t i = params.size(); i-- > 0;) take(params[i].type);
    take(ret);
  }
  void run() {
    for (; !todo.empty() && seen < kTypeHashNodes; ++seen) {
      const CType& c = *todo.back();
      todo.pop_back();
      if (const std::uint64_t code = leaf_code(c); code != kNotLeaf) {
        hash_mix(h, code);
        continue;
      }
      if (c.is(TypeTag::Function)) {
        const FunctionType& f = c.as<FunctionType>();
        function(*f.ret, f.params.items(), f.conv, f.variadic, f.prototyped);
        continue;
      }
      hash_mix(h, static_cast<std::uint64_t>(c.tag()));
      switch (c.tag()) {
        case TypeTag::Void:
        case TypeTag::Bool:
        case TypeTag::Placeholder:
        case TypeTag::Int:
        case TypeTag::Float:
        case TypeTag::Complex:
        case TypeTag::Function: break;  // mixed above
        case TypeTag::Pointer: {
          const PointerType& p = c.as<PointerType>();
          hash_mix(h, (p.pointee_const ? 1u : 0u) | (p.pointee_volatile ? 2u : 0u) |
                          (p.restrict ? 4u : 0u) | (p.self_const ? 8u : 0u) |
                          (p.self_volatile ? 16u : 0u));
          take(*p.pointee);
          break;
        }
        case TypeTag::Array: {
          const ArrayType& a = c.as<ArrayType>();
          hash_mix(h, a.length ? *a.length + 1 : 0);
          take(*a.element);
          break;
        }
        case TypeTag::Vla: take(*c.as<VlaType>().element); break;
        case TypeTag::Struct:
        case TypeTag::Union: {
          const AggregateBody& a = *c.aggregate();
          hash_mix_text(h, a.tag);
          hash_mix(h, a.members ? a.members->size() + 1 : 0);
          break;
        }
        case TypeTag::Enum: {
          const EnumType& e = c.as<EnumType>();
          hash_mix_text(h, e.tag);
          hash_mix(h, e.enumerators ? e.enumerators->size() + 1 : 0);
          break;
        }
        case TypeTag::TypedefName:
          hash_mix(h, boost::hash<std::string_view>()(c.as<TypedefNameType>().name));
          break;
        case TypeTag::TagRef: {
          const TagRefType& r = c.as<TagRefType>();
          hash_mix(h, r.identity);
          hash_mix(h, boost::hash<std::string_view>()(r.tag));
          break;
        }
      }
    }
  }
};

}  // namespace

std::uint64_t type_hash(const CType& t) {
  TypeHasher hs;
  hs.todo.push_back(&t);
  hs.run();
  return hs.h;
}

std::size_t TypeTable::ShallowKeyHash::operator()(const ShallowKey& k) const {
  std::size_t h = reinterpret_cast<std::uintptr_t>(k.part);
  hash_mix(h, k.fields);
  return h;
}

TypeTable::ShallowKey TypeTable::shallow_key(const CType& t) {
  // A key has its top bit set; the empty key stands for none. Scalars are
  // found by their slot instead.
  const std::uint64_t tag = static_cast<std::uint64_t>(t.tag()) | std::uint64_t{1} << 63;
  switch (t.tag()) {
    case TypeTag::Pointer: {
      const PointerType& p = t.as<PointerType>();
      return {p.pointee.identity(),
              tag | std::uint64_t{p.pointee_const} << 8 | std::uint64_t{p.pointee_volatile} << 9 |
                  std::uint64_t{p.restrict} << 10 | std::uint64_t{p.self_const} << 11 |
                  std::uint64_t{p.self_volatile} << 12};
    }
    case TypeTag::Array: {
      // A length too large to sit beside the tag leaves the array to the
      // full look-up.
      const ArrayType& a = t.as<ArrayType>();
      const std::uint64_t len = a.length ? *a.length + 1 : 0;
      if (len >> 48) return {};
      return {a.element.identity(), tag | len << 8};
    }
    case TypeTag::Vla: return {t.as<VlaType>().element.identity(), tag};
    default:
      if (const void* part = t.payload_identity()) return {part, tag};
      return {};
  }
}

std::array<CType, TypeTable::kScalarCount> TypeTable::make_scalars() {
  std::array<CType, TypeTable::kScalarCount> s;
  s[0] = void_type();
  s[1] = bool_type();
  s[2] = CType(PlaceholderType{});
  for (std::uint8_t rank = kRankChar; rank <= kRankLongLong; ++rank)
    for (bool is_signed : {false, true})
      s[int_id(rank, is_signed)] = int_type(rank, is_signed);
  for (std::uint8_t k = kFloat; k <= kLongDouble; ++k) {
    s[float_id(k)] = float_type(k);
    s[complex_id(k)] = CType(ComplexType{k});
  }
  return s;
}

// The scalars are entered first, each at the handle of its slot.
TypeTable::TypeTable() {
  for (TypeId id = 0; id < kScalarCount; ++id) {
    const CType& t = scalar_type(id);
    add(CType(t), type_hash(t));
  }
  void_ = kVoidId;
  int32_ = scalar_id(int_type(kRankInt, true));
  uint32_ = scalar_id(int_type(kRankInt, false));
}

TypeId TypeTable::find_hashed(const CType& t, std::uint64_t h) const {
  auto it = heads_.find(h);
  if (it == heads_.end()) return kNoType;
  for (TypeId id = it->second; id != kNoType; id = next_[id])
    if (CType::eq(types_[id], t)) return id;
  return kNoType;
}

TypeId TypeTable::add(CType&& t, std::uint64_t h) {
  const TypeId id = static_cast<TypeId>(types_.size());
  types_.push_back(std::move(t));
  if (const ShallowKey k = shallow_key(types_.back()); k != ShallowKey{})
    shallow_.try_emplace(k, id);
  auto [it, fresh] = heads_.try_emplace(h, id);
  next_.push_back(fresh ? kNoType : it->second);
  it->second = id;
  return id;
}

// An entered type by its scalar slot (its handle) or its shallow key;
// kNoType when neither tells.
TypeId TypeTable::find_entered(const CType& t) const {
  if (const std::size_t slot = scalar_slot(t); slot != kNoScalar) return static_cast<TypeId>(slot);
  auto it = shallow_.find(shallow_key(t));
  return it == shallow_.end() ? kNoType : it->second;
}

TypeId TypeTable::find_function(const CType& ret, std::span<const Param> params,
                                std::uint8_t conv, bool variadic, bool prototyped) const {
  // Hashed as type_hash hashes the type these parts make, its root the
  // first node taken.
  TypeHasher hs;
  hs.function(ret, params, conv, variadic, prototyped);
  ++hs.seen;
  hs.run();
  auto it = heads_.find(hs.h);
  if (it == heads_.end()) return kNoType;
  for (TypeId id = it->second; id != kNoType; id = next_[id]) {
    const FunctionType* f = types_[id].get_if<FunctionType>();
    if (f && function_has_parts(*f, ret, params, conv, variadic, prototyped)) return id;
  }
  return kNoType;
}

TypeId TypeTable::find(const CType& t) const {
  if (TypeId id = find_entered(t); id != kNoType) return id;
  return find_hashed(t, type_hash(t));
}

TypeId TypeTable::intern(const CType& t) {
  if (TypeId id = find_entered(t); id != kNoType) return id;
  const std::uint64_t h = type_hash(t);
  if (TypeId id = find_hashed(t, h); id != kNoType) return id;
  return add(CType(t), h);
}

TypeId TypeTable::intern(CType&& t) {
  if (TypeId id = find_entered(t); id != kNoType) return id;
  const std::uint64_t h = type_hash(t);
  if (TypeId id = find_hashed(t, h); id != kNoType) return id;
  return add(std::move(t), h);
}

void TypeTable::keep_resolution(TypeId id, std::uint64_t stamp, TypeId resolved) {
  if (id >= resolutions_.size()) resolutions_.resize(types_.size());
  resolutions_[id] = Resolution{stamp, resolved};
}

void TypeTable::keep_scalar_answer(ScalarQuery q, std::size_t a, std::size_t b,
                                   std::uint32_t setting, TypeId answer) {
  if (setting != answers_setting_) {
    answers_.assign(static_cast<std::size_t>(ScalarQuery::Count) * kNoScalar * kNoScalar, kNoType);
    answers_setting_ = setting;
  }
  answers_[index_of(q, a, b)] = answer;
}

}  // namespace cc_core::types
