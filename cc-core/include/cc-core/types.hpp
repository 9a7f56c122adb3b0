// The C type representation shared by the parser, the typing queries and the
// lowering: `CType` with its member, parameter, enumerator and attribute
// records, structural equality and the compact type notation of messages.
//
// Types are plain values: children sit in boxes that copies share until
// one of them is changed, and a type refers to its context only through
// typedef names, tags and definition identities.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "cc-core/ir/ir.hpp"
#include "cc-core/ir/types.hpp"

namespace cc_core::ast {
struct Expr;
}

namespace cc_core::types {

// An owned list of syntax-tree expressions, usable before the tree's records
// are complete (a member's array bounds live inside a type). As wide as a
// pointer, for the lists most holders leave empty; it reads like the
// vector it holds.
class ExprList {
 public:
  ExprList();
  ~ExprList();
  ExprList(std::vector<ast::Expr>&& items);
  ExprList(const ExprList& o);
  ExprList(ExprList&& o) noexcept;
  ExprList& operator=(const ExprList& o);
  ExprList& operator=(ExprList&& o) noexcept;

  std::vector<ast::Expr>& items();
  const std::vector<ast::Expr>& items() const;
  operator const std::vector<ast::Expr>&() const { return items(); }
  bool empty() const;
  std::size_t size() const;
  const ast::Expr* begin() const;
  const ast::Expr* end() const;
  const ast::Expr& operator[](std::size_t i) const;
  void clear();

 private:
  std::unique_ptr<std::vector<ast::Expr>> items_;
};

enum class TypeTag : std::uint8_t {
  Void = 0,
  Bool = 1,
  Int = 2,
  Float = 3,
  Complex = 4,
  Pointer = 5,
  Array = 6,
  Vla = 7,
  Function = 8,
  Struct = 9,
  Union = 10,
  Enum = 11,
  TypedefName = 12,
  TagRef = 13,
  Placeholder = 14,
};

enum class StorageClass : std::uint8_t { None = 0, Extern = 1, Static = 2, Auto = 3, Register = 4, Typedef = 5 };
// "None", "Extern", ...
const char* storage_class_name(StorageClass s);

// Integer ranks and floating kinds.
inline constexpr std::uint8_t kRankChar = 0, kRankShort = 1, kRankInt = 2, kRankLong = 3,
                              kRankLongLong = 4;
inline constexpr std::uint8_t kFloat = 0, kDouble = 1, kLongDouble = 2;

struct AggregateAttrs {
  std::optional<std::uint32_t> aligned;
  std::optional<std::uint32_t> cap;
  bool packed = false;
  bool operator==(const AggregateAttrs&) const = default;
};

struct BitFieldPlacement {
  std::uint32_t container_offset = 0;
  std::uint8_t shift = 0;
  std::uint8_t width = 0;
  IrType container = IrType::U8;
  bool is_signed = false;
  bool operator==(const BitFieldPlacement&) const = default;
};

struct Enumerator {
  std::string name;
  std::int64_t value = 0;
  bool operator==(const Enumerator&) const = default;
};

struct CType;
struct Member;
struct Param;

// The child of a type (a pointer's pointee, an array's element, a
// function's return type). Copies share the child until one of them is
// changed: a change through a copy first gives that copy a child of its
// own, so no holder ever sees its type change behind its back, and copying
// a type copies one level instead of the whole tree.
//
// A box made empty-handed holds the one default child that all such boxes
// share (never changed: a change through a box first copies it), so
// making one allocates nothing; most are given their child right after.
template <class T>
class TypeBox {
 public:
  TypeBox() : p_(default_child()) { p_->holders.fetch_add(1, std::memory_order_relaxed); }
  TypeBox(T v) : p_(new Node{std::move(v)}) {}
  TypeBox(Box<T> b) : p_(new Node{std::move(*b)}) {}
  TypeBox(const TypeBox& o) : p_(o.p_) {
    if (p_) p_->holders.fetch_add(1, std::memory_order_relaxed);
  }
  TypeBox(TypeBox&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
  TypeBox& operator=(const TypeBox& o) {
    TypeBox taken(o);
    std::swap(p_, taken.p_);
    return *this;
  }
  TypeBox& operator=(TypeBox&& o) noexcept {
    TypeBox taken(std::move(o));
    std::swap(p_, taken.p_);
    return *this;
  }
  ~TypeBox() { release(); }

  T& operator*() {
    own();
    return p_->value;
  }
  const T& operator*() const { return p_->value; }
  T* operator->() {
    own();
    return &p_->value;
  }
  const T* operator->() const { return &p_->value; }
  bool operator==(const TypeBox& o) const { return p_ == o.p_ || p_->value == o.p_->value; }
  // Whether both hold the one child (equal without a look inside).
  bool shares(const TypeBox& o) const { return p_ == o.p_; }
  // The child's address: two boxes alive at once give the same address
  // exactly when they share.
  const void* identity() const { return p_ ? &p_->value : nullptr; }

 private:
  // The child with the count of its holders beside it, so that a box is
  // one pointer wide (a type is as wide as its widest level, and a pointer
  // or array level is mostly its box). Counted atomically: the default
  // child is shared by every thread.
  struct Node {
    T value;
    std::atomic<std::uint32_t> holders{1};
  };
  void release() {
    if (p_ && p_->holders.fetch_sub(1, std::memory_order_acq_rel) == 1) delete p_;
    p_ = nullptr;
  }
  void own() {
    if (p_->holders.load(std::memory_order_acquire) > 1) {
      Node* mine = new Node{static_cast<const T&>(p_->value)};
      release();
      p_ = mine;
    }
  }
  // Held here for the life of the process as well, so a box holding it
  // always counts more than one holder and copies before a change.
  static Node* default_child() {
    static Node* const child = new Node{T{}};
    return child;
  }
  Node* p_;
};

// A list inside a type (a function's parameters, an aggregate's members)
// that copies share until one of them is changed. Reading goes through the
// const interface, iteration included; a change goes through `mut()` or
// the appending calls, which first give this holder a list of its own.
template <class T>
class SharedList {
 public:
  using value_type = T;
  using const_iterator = typename std::vector<T>::const_iterator;
  using iterator = const_iterator;
  using size_type = std::size_t;

  SharedList() = default;
  SharedList(std::vector<T> v)
      : p_(v.empty() ? nullptr : std::make_shared<std::vector<T>>(std::move(v))) {}
  SharedList(std::initializer_list<T> v) : SharedList(std::vector<T>(v)) {}

  const std::vector<T>& items() const { return p_ ? *p_ : empty_list(); }
  operator const std::vector<T>&() const { return items(); }
  std::size_t size() const { return p_ ? p_->size() : 0; }
  bool empty() const { return !p_ || p_->empty(); }
  const_iterator begin() const { return items().begin(); }
  const_iterator end() const { return items().end(); }
  const T& operator[](std::size_t i) const { return (*p_)[i]; }
  const T& front() const { return p_->front(); }
  const T& back() const { return p_->back(); }

  // The list to change, this holder's own.
  std::vector<T>& mut() {
    if (!p_)
      p_ = std::make_shared<std::vector<T>>();
    else if (p_.use_count() > 1)
      p_ = std::make_shared<std::vector<T>>(static_cast<const std::vector<T>&>(*p_));
    return *p_;
  }
  void push_back(T v) { mut().push_back(std::move(v)); }
  template <class... A>
  T& emplace_back(A&&... a) {
    return mut().emplace_back(std::forward<A>(a)...);
  }
  void clear() { p_.reset(); }

  bool operator==(const SharedList& o) const { return p_ == o.p_ || items() == o.items(); }
  // Whether both hold the one list (equal without a look at the items).
  bool shares(const SharedList& o) const { return p_ == o.p_; }

 private:
  static const std::vector<T>& empty_list() {
    static const std::vector<T> e;
    return e;
  }
  std::shared_ptr<std::vector<T>> p_;
};

struct VoidType {};
struct BoolType {};
struct IntType {
  std::uint8_t rank = kRankInt;
  bool is_signed = true;
  // A typedef's aligned attribute, which may lower the alignment as well as
  // raise it; 0 keeps the rank's own.
  std::uint32_t align = 0;
};
struct FloatType {
  std::uint8_t kind = kDouble;
};
struct ComplexType {
  std::uint8_t kind = kDouble;
};
struct PointerType {
  TypeBox<CType> pointee;
  bool pointee_const = false;
  bool pointee_volatile = false;
  bool restrict = false;
  bool self_const = false;
  bool self_volatile = false;
};
struct ArrayType {
  TypeBox<CType> element;
  std::optional<std::uint64_t> length;
};
struct VlaType {
  TypeBox<CType> element;
};
struct FunctionType {
  TypeBox<CType> ret;
  SharedList<Param> params;
  std::uint8_t conv = 0;
  bool variadic = false;
  bool prototyped = false;
};
struct AggregateBody {
  std::optional<std::string> tag;
  std::optional<std::vector<Member>> members;  // absent: incomplete or a reference to the tag
  AggregateAttrs attrs;
};
struct StructType : AggregateBody {};
struct UnionType : AggregateBody {};
struct EnumType {
  std::optional<std::string> tag;
  std::optional<std::vector<Enumerator>> enumerators;
};
struct TypedefNameType {
  std::string name;
};
struct TagRefType {
  std::uint64_t identity = 0;
  std::string tag;
  AggregateAttrs attrs;
};
struct PlaceholderType {};

namespace detail {
// The payloads wider than a pointer level sit in shared boxes, so that a
// type stays as small as a pointer's record and copying one copies a
// handle; reading and changing them goes through CType, which unboxes.
template <class T>
inline constexpr bool kBoxed =
    std::is_same_v<T, FunctionType> || std::is_same_v<T, StructType> ||
    std::is_same_v<T, UnionType> || std::is_same_v<T, EnumType> ||
    std::is_same_v<T, TypedefNameType> || std::is_same_v<T, TagRefType>;
template <class T>
using Stored = std::conditional_t<kBoxed<T>, TypeBox<T>, T>;
}  // namespace detail

// The alternatives sit in tag order, so the variant's index is the tag.
using CTypeVariant =
    std::variant<VoidType, BoolType, IntType, FloatType, ComplexType, PointerType, ArrayType,
                 VlaType, detail::Stored<FunctionType>, detail::Stored<StructType>,
                 detail::Stored<UnionType>, detail::Stored<EnumType>,
                 detail::Stored<TypedefNameType>, detail::Stored<TagRefType>, PlaceholderType>;

// How many type values this thread has built or copied (a move is not
// counted): the front end's work in the unit of its commonest record, which
// the cost tests read to see that it grows with the input and no faster.
extern thread_local std::uint64_t t_type_values_made;
inline std::uint64_t type_values_made() { return t_type_values_made; }

struct CType {
  CTypeVariant v;

  CType() = default;
  template <class T, class = std::enable_if_t<std::is_constructible_v<
                                                   CTypeVariant, detail::Stored<std::decay_t<T>>> &&
                                               !std::is_same_v<std::decay_t<T>, CType>>>
  CType(T&& alt) : v(detail::Stored<std::decay_t<T>>(std::forward<T>(alt))) {
    ++t_type_values_made;
  }
  CType(const CType& o) : v(o.v) { ++t_type_values_made; }
  CType(CType&&) noexcept = default;
  // Assigning a type a part of itself (`t = *t.as<PointerType>().pointee`)
  // is allowed: the new value is taken before the old one is let go.
  CType& operator=(const CType& o) {
    ++t_type_values_made;
    CTypeVariant taken(o.v);
    v = std::move(taken);
    return *this;
  }
  CType& operator=(CType&& o) noexcept {
    CTypeVariant taken(std::move(o.v));
    v = std::move(taken);
    return *this;
  }
  ~CType() = default;

  TypeTag tag() const { return static_cast<TypeTag>(v.index()); }
  bool is(TypeTag t) const { return tag() == t; }
  bool is_aggregate() const { return is(TypeTag::Struct) || is(TypeTag::Union); }

  // A change through the non-const accessors first gives this type a
  // payload of its own.
  template <class T>
  T& as() {
    if constexpr (detail::kBoxed<T>)
      return *std::get<detail::Stored<T>>(v);
    else
      return std::get<T>(v);
  }
  template <class T>
  const T& as() const {
    if constexpr (detail::kBoxed<T>)
      return *std::get<detail::Stored<T>>(v);
    else
      return std::get<T>(v);
  }
  template <class T>
  T* get_if() {
    if constexpr (detail::kBoxed<T>) {
      auto* b = std::get_if<detail::Stored<T>>(&v);
      return b ? &**b : nullptr;
    } else {
      return std::get_if<T>(&v);
    }
  }
  template <class T>
  const T* get_if() const {
    if constexpr (detail::kBoxed<T>) {
      const auto* b = std::get_if<detail::Stored<T>>(&v);
      return b ? &**b : nullptr;
    } else {
      return std::get_if<T>(&v);
    }
  }
  // Calls `f` with the payload, unboxed.
  template <class F>
  decltype(auto) visit(F&& f) const {
    return std::visit(
        [&](const auto& k) -> decltype(auto) {
          if constexpr (requires { k.shares(k); })
            return f(*k);
          else
            return f(k);
        },
        v);
  }
  // The address of the boxed payload (for the boxed kinds); null otherwise.
  const void* payload_identity() const {
    return std::visit(
        [](const auto& k) -> const void* {
          if constexpr (requires { k.identity(); })
            return k.identity();
          else
            return nullptr;
        },
        v);
  }
  // Whether both hold the one payload (equal without a look inside).
  bool shares(const CType& o) const {
    if (v.index() != o.v.index()) return false;
    return std::visit(
        [&](const auto& k) {
          using K = std::decay_t<decltype(k)>;
          if constexpr (requires { k.shares(k); })
            return k.shares(std::get<K>(o.v));
          else
            return false;
        },
        v);
  }

  // The shared payload of a struct or union; null for every other type.
  AggregateBody* aggregate();
  const AggregateBody* aggregate() const;

  // Structural equality: typedef names are not resolved and a TagRef never
  // equals the definition it stands for.
  static bool eq(const CType& a, const CType& b);
  bool operator==(const CType& o) const { return eq(*this, o); }
};

struct Member {
  std::optional<std::uint64_t> bit_width;
  std::string name;
  ExprList vla_bounds;  // copied with the member, ignored by equality and layout
  std::optional<BitFieldPlacement> placement;
  CType type;
  AggregateAttrs attrs;
  bool is_const = false;
  bool is_volatile = false;
  bool is_restrict = false;
  bool operator==(const Member& o) const;
};

struct Param {
  std::optional<std::string> name;
  std::optional<std::string> reg;
  CType type;
  bool is_const = false;
  bool is_volatile = false;
  bool is_restrict = false;
  bool array_const = false;
  bool array_volatile = false;
  bool array_restrict = false;
  bool operator==(const Param& o) const;
};

// Whether the function type has these parts: the comparison of two function
// types (CType::eq), also made against parts no type holds yet.
bool function_has_parts(const FunctionType& f, const CType& ret, std::span<const Param> params,
                        std::uint8_t conv, bool variadic, bool prototyped);

// Constructors for the common shapes.
CType void_type();
CType bool_type();
CType int_type(std::uint8_t rank, bool is_signed);
CType float_type(std::uint8_t kind);
CType pointer_to(CType pointee);
CType array_of(CType element, std::optional<std::uint64_t> length);
CType typedef_name(std::string name);
CType struct_ref(std::string tag);
CType union_ref(std::string tag);

// The compact notation of messages and dumps ("int8*const ", "fn(int32 x) -> int32").
void format_type_to(const CType& t, std::string& out);
std::string format_type(const CType& t);

}  // namespace cc_core::types

namespace cc_core::lower {
// Structural equality as the lowering and the tree dump ask for it.
inline bool types_equal(const types::CType& a, const types::CType& b) {
  return types::CType::eq(a, b);
}
}  // namespace cc_core::lower
