// The types of one unit, each made once. A type entered in the table gets a
// handle, a 32-bit number; every type equal to it (structurally, as
// `CType::eq` compares) gets the same number, so two handles of one table
// are equal exactly when their types are, and a handle costs a word to keep
// or pass. The table keeps each type where it was first put: a reference
// to a handle's type stays valid for as long as the table lives.
//
// A table belongs to the unit's worker, like its name table; nothing here
// is shared between units or locked. The scalar types are entered first,
// in the order of their slots (see `scalar_slot`), so a scalar's handle is
// its slot in every table: a literal keeps its type as such a handle and
// anyone can read it without the table (`scalar_type`).
#pragma once

#include <array>
#include <boost/unordered/unordered_flat_map.hpp>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>
#include <vector>

#include "cc-core/types.hpp"

namespace cc_core::types {

using TypeId = std::uint32_t;
inline constexpr TypeId kNoType = 0xFFFFFFFFu;

class TypeTable {
 public:
  TypeTable();
  TypeTable(const TypeTable&) = delete;
  TypeTable& operator=(const TypeTable&) = delete;

  // The handle of the type, given it now when no equal type has one.
  TypeId intern(const CType& t);
  TypeId intern(CType&& t);
  // The handle of an equal type, or kNoType when none was entered.
  TypeId find(const CType& t) const;
  // The handle of the function type these parts make when an equal type was
  // entered, or kNoType: a declarator of a function type the unit already
  // holds then takes the entry instead of building the type again.
  TypeId find_function(const CType& ret, std::span<const Param> params, std::uint8_t conv,
                       bool variadic, bool prototyped) const;
  const CType& type(TypeId id) const { return types_[id]; }
  // The entry of an equal type, the type entered when none was: a scalar's
  // is the one of `scalar_type`, which no look-up needs.
  const CType& entry(const CType& t) {
    const std::size_t slot = scalar_slot(t);
    return slot != kNoScalar ? scalar_type(static_cast<TypeId>(slot)) : types_[intern(t)];
  }
  const CType& entry(CType&& t) {
    const std::size_t slot = scalar_slot(t);
    return slot != kNoScalar ? scalar_type(static_cast<TypeId>(slot))
                             : types_[intern(std::move(t))];
  }
  std::size_t size() const { return types_.size(); }

  // What handle `id` resolves to in a type context of resolution stamp
  // `stamp` (see sema::ResolutionStamp), or kNoType when no resolution is
  // kept for that stamp. A handle keeps the resolution of one stamp, the
  // last one asked.
  TypeId resolution(TypeId id, std::uint64_t stamp) const {
    return id < resolutions_.size() && resolutions_[id].stamp == stamp ? resolutions_[id].id
                                                                       : kNoType;
  }
  void keep_resolution(TypeId id, std::uint64_t stamp, TypeId resolved);

  // Handles entered when the table is made, for the types the queries
  // return most.
  TypeId void_id() const { return void_; }
  TypeId int32_id() const { return int32_; }
  TypeId uint32_id() const { return uint32_; }

  // The place of a scalar type (void, _Bool, an integer, a real or complex
  // floating type, the placeholder) among the scalars; kNoScalar for the
  // others.
  static constexpr std::size_t kNoScalar = 32;
  // The slots of the integer types up to long long and of the real and
  // complex floating types.
  static constexpr TypeId int_id(std::uint8_t rank, bool is_signed) {
    return 3 + rank * 2u + (is_signed ? 1u : 0u);
  }
  static constexpr TypeId float_id(std::uint8_t kind) { return 13u + kind; }
  static constexpr TypeId complex_id(std::uint8_t kind) { return 16u + kind; }
  static std::size_t scalar_slot(const CType& t) {
    switch (t.tag()) {
      case TypeTag::Void:
        return 0;
      case TypeTag::Bool:
        return 1;
      case TypeTag::Placeholder:
        return 2;
      case TypeTag::Int: {
        const IntType& i = t.as<IntType>();
        return i.rank <= kRankLongLong && i.align == 0 ? int_id(i.rank, i.is_signed) : kNoScalar;
      }
      case TypeTag::Float: {
        const std::uint8_t k = t.as<FloatType>().kind;
        return k <= kLongDouble ? float_id(k) : kNoScalar;
      }
      case TypeTag::Complex: {
        const std::uint8_t k = t.as<ComplexType>().kind;
        return k <= kLongDouble ? complex_id(k) : kNoScalar;
      }
      default:
        return kNoScalar;
    }
  }
  std::size_t scalar_slot_of(TypeId id) const { return scalar_slot(types_[id]); }
  // How many slots hold a scalar; each one's handle is the slot.
  static constexpr std::size_t kScalarCount = 19;
  static constexpr TypeId kVoidId = 0;
  // The handle every table gives the scalar type `t`; kNoType for the
  // other types.
  static TypeId scalar_id(const CType& t) {
    const std::size_t slot = scalar_slot(t);
    return slot == kNoScalar ? kNoType : static_cast<TypeId>(slot);
  }
  // The scalar type of handle `id` < kScalarCount, in any table.
  static const CType& scalar_type(TypeId id);
  // The scalar of each slot, in slot order.
  static std::array<CType, kScalarCount> make_scalars();

  // What the conversions answered for scalar operands, kept by the
  // conversions themselves: between scalars the answer depends on the two
  // types and the unit's `setting` (the int width and floating unit) alone.
  // kNoType when nothing is kept; keeping an answer under another setting
  // lets go of those kept under the old one.
  enum class ScalarQuery : std::uint8_t { Common, Promote, Count };
  TypeId scalar_answer(ScalarQuery q, std::size_t a, std::size_t b, std::uint32_t setting) const {
    return setting == answers_setting_ ? answers_[index_of(q, a, b)] : kNoType;
  }
  void keep_scalar_answer(ScalarQuery q, std::size_t a, std::size_t b, std::uint32_t setting,
                          TypeId answer);

 private:
  static std::size_t index_of(ScalarQuery q, std::size_t a, std::size_t b) {
    return (static_cast<std::size_t>(q) * kNoScalar + a) * kNoScalar + b;
  }
  // What tells a type apart without a look below its first level: the
  // address of a shared part (a pointer's pointee, an array's element, a
  // boxed payload) and the fields beside it; a scalar by its fields alone.
  struct ShallowKey {
    const void* part = nullptr;
    std::uint64_t fields = 0;
    bool operator==(const ShallowKey&) const = default;
  };
  struct ShallowKeyHash {
    std::size_t operator()(const ShallowKey& k) const;
  };
  static ShallowKey shallow_key(const CType& t);
  TypeId find_entered(const CType& t) const;
  TypeId find_hashed(const CType& t, std::uint64_t h) const;
  TypeId add(CType&& t, std::uint64_t h);

  // Types in the order they were entered; a deque never moves them.
  std::deque<CType> types_;
  // Entries with one hash form a chain: the map gives the newest, `next_`
  // the one entered before it.
  boost::unordered_flat_map<std::uint64_t, TypeId> heads_;
  std::vector<TypeId> next_;
  // The shallow keys of the entries themselves: the parts they name are
  // kept alive by the entries, so no other type can have their address
  // while the table lives, and a type with an entry's key equals it.
  boost::unordered_flat_map<ShallowKey, TypeId, ShallowKeyHash> shallow_;
  struct Resolution {
    std::uint64_t stamp = 0;  // none: stamps start at 1
    TypeId id = kNoType;
  };
  std::vector<Resolution> resolutions_;
  std::vector<TypeId> answers_;
  std::uint32_t answers_setting_ = 0xFFFFFFFFu;
  TypeId void_ = kNoType, int32_ = kNoType, uint32_ = kNoType;
};

// The scalars every table shares, made once for the program.
inline const std::array<CType, TypeTable::kScalarCount> kScalarTypes = TypeTable::make_scalars();

inline const CType& TypeTable::scalar_type(TypeId id) { return kScalarTypes[id]; }

// A type as a syntax-tree node keeps it, one word wide: the place of its
// entry in the unit's table (a scalar's in the scalars every table shares),
// which stays put for as long as the table lives. Making one enters the type
// in the table once; copying or dropping one touches no type. A tree holding
// such types lives no longer than the table it was made with
// (`TranslationUnit::types`).
class TypeRef {
 public:
  TypeRef() = default;
  TypeRef(TypeTable& table, const CType& t) : type_(&table.entry(t)) {}
  TypeRef(TypeTable& table, CType&& t) : type_(&table.entry(std::move(t))) {}

  const CType& get() const { return *type_; }
  operator const CType&() const { return get(); }
  const CType& operator*() const { return get(); }
  const CType* operator->() const { return type_; }
  TypeTag tag() const { return get().tag(); }
  bool is(TypeTag t) const { return get().is(t); }
  bool is_aggregate() const { return get().is_aggregate(); }
  const AggregateBody* aggregate() const { return get().aggregate(); }
  template <class T>
  const T& as() const {
    return get().template as<T>();
  }
  template <class T>
  const T* get_if() const {
    return get().template get_if<T>();
  }
  // The scalar's handle; kNoType for the other types.
  TypeId scalar_id() const { return TypeTable::scalar_id(*type_); }

 private:
  const CType* type_ = &TypeTable::scalar_type(TypeTable::kVoidId);
};

// A hash of the type that equal types share: it mixes what equality
// compares over the type's first levels (a bounded walk, however deep the
// type is).
std::uint64_t type_hash(const CType& t);

}  // namespace cc_core::types
