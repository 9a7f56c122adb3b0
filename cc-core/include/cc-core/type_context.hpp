// The semantic type context of one translation unit and the type queries
// that need it: typedefs, tags with their definition identities,
// enumeration constants and declared names in scoped maps, resolution and
// expansion of types, sizes, alignments, structure layout and IR types for
// the 680x0 target.
//
// Every declaring operation writes the flat maps directly and, inside a
// block scope, logs what it displaced so that leaving the scope puts it back.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cc-core/ast.hpp"
#include "cc-core/ir/ir.hpp"
#include "cc-core/name_table.hpp"
#include "cc-core/type_table.hpp"
#include "cc-core/types.hpp"

namespace cc_core::sema {

using types::AggregateAttrs;
using types::BitFieldPlacement;
using types::CType;
using types::Enumerator;
using types::Member;
using types::Param;
using types::StorageClass;
using types::TypeTag;

struct TypedefEntry {
  CType type;
  bool is_const = false;
  bool is_volatile = false;
};

// The lowering's constant-value record; a first word of -1 marks "no value".
struct NamedValue {
  std::int32_t kind = 0;
  std::int64_t value = 0;
  bool operator==(const NamedValue&) const = default;
};
inline constexpr std::int64_t kNoNamedValue = -1;

// What the open block scopes displaced: one entry per declaration, in the
// order they were made, each scope's after those of the scopes around it.
// What a declaration displaced that the entry has no room for sits in the
// list of its kind, in the order of the entries that keep one there; most
// names shadow nothing and keep nothing there. Names are the numbers of
// the context's name table.
struct ScopeUndo {
  enum class Kind : std::uint8_t { Typedef, Tag, EnumConstant, NamedValue, Static, Object };
  struct Entry {
    enum : std::uint8_t {
      // The name had a value, kept in its kind's list (typedefs, enumeration
      // constants and named values) or in `displaced_types` (an object's).
      kHeld = 1,
      // An object's: which of its type and sizes the declaration set, which
      // sizes the name had (in `size` and `element_size`) and which sizes the
      // declaration left (a size neither held before nor given needs no
      // erasing).
      kSetsType = 2,
      kSetsSizes = 4,
      kHadSize = 8,
      kHadElementSize = 16,
      kSizeGiven = 32,
      kElementSizeGiven = 64,
    };
    NameId name;
    Kind kind;
    std::uint8_t flags = 0;
    std::uint32_t size = 0;
    std::uint32_t element_size = 0;
  };
  // What a tag or a static local displaced, one for each such entry.
  struct Tag {
    std::optional<CType> type;
    std::optional<std::uint64_t> identity;
  };
  struct Static {
    std::optional<std::optional<std::string>> symbol;
    std::optional<CType> type;
  };
  std::vector<Entry> entries;
  std::vector<TypedefEntry> typedefs;
  std::vector<Tag> tags;
  std::vector<std::int64_t> enum_constants;
  std::vector<NamedValue> named_values;
  std::vector<Static> statics;
  std::vector<types::TypeRef> displaced_types;
};

// Names what a context's typedefs, tags and definitions hold: every
// operation that changes them draws a new number from one process-wide
// counter (code filling the maps directly calls `note_resolution_change`
// after), and a copy keeps the number of the maps it copied, so equal
// stamps mean equal contents and a resolution remembered under a stamp
// holds while the context still carries it. A context moved from holds
// other maps: it gets a new number.
struct ResolutionStamp {
  ResolutionStamp() { renew(); }
  ResolutionStamp(const ResolutionStamp&) = default;
  ResolutionStamp(ResolutionStamp&& o) noexcept : value(o.value) { o.renew(); }
  ResolutionStamp& operator=(const ResolutionStamp&) = default;
  ResolutionStamp& operator=(ResolutionStamp&& o) noexcept {
    value = o.value;
    o.renew();
    return *this;
  }
  void renew() noexcept;
  std::uint64_t value = 0;
};

// A map from the names of one table to values, a slot a number: a
// declaration or a look-up by number reads one slot instead of hashing, for
// the maps every declared object writes. Reads like a NameMap; assigning a
// map of another table rekeys the entries into this map's own, so every map
// of one owner keeps speaking its owner's numbers.
template <class V>
class NameSlots {
 public:
  using mapped_type = V;
  // What a look-up finds: the name's spelling and its value.
  struct Item {
    std::string_view first;
    const V& second;
  };
  class const_iterator {
   public:
    struct Arrow {
      Item item;
      const Item* operator->() const { return &item; }
    };
    const_iterator() = default;
    const_iterator(const NameSlots* m, NameId id) : m_(m), id_(id) {}
    Item operator*() const { return Item{m_->table_->spelling(id_), m_->values_[id_]}; }
    Arrow operator->() const { return Arrow{**this}; }
    bool operator==(const const_iterator& o) const { return id_ == o.id_; }
    NameId id() const { return id_; }

   private:
    const NameSlots* m_ = nullptr;
    NameId id_ = kNoName;
  };
  using iterator = const_iterator;

  NameSlots() = default;
  explicit NameSlots(std::shared_ptr<NameTable> table) : table_(std::move(table)) {}
  NameSlots(const NameSlots&) = default;
  NameSlots(NameSlots&&) noexcept = default;
  NameSlots& operator=(const NameSlots& o) {
    if (this == &o) return *this;
    if (!table_ || !o.table_ || table_ == o.table_) {
      if (!table_) table_ = o.table_;
      values_ = o.values_;
      held_ = o.held_;
      count_ = o.count_;
      return *this;
    }
    // In the other table's number order: the same every run.
    values_.clear();
    held_.clear();
    count_ = 0;
    for (NameId id = 0; id < o.held_.size(); ++id)
      if (o.held_[id]) insert_or_assign_id(table_->intern(o.table_->spelling(id)), o.values_[id]);
    return *this;
  }
  NameSlots& operator=(NameSlots&& o) noexcept {
    if (this == &o) return *this;
    if (!table_ || !o.table_ || table_ == o.table_) {
      if (!table_) table_ = std::move(o.table_);
      values_ = std::move(o.values_);
      held_ = std::move(o.held_);
      count_ = std::exchange(o.count_, 0);
      return *this;
    }
    return *this = static_cast<const NameSlots&>(o);
  }
  // Exchanges everything, tables included.
  void swap(NameSlots& o) noexcept {
    table_.swap(o.table_);
    values_.swap(o.values_);
    held_.swap(o.held_);
    std::swap(count_, o.count_);
  }

  const std::shared_ptr<NameTable>& table() const { return table_; }
  NameId id_of(std::string_view s) const { return table_ ? table_->find(s) : kNoName; }
  NameId id_of_ref(NameRef r) const {
    return table_ ? table_->find_hinted(r.hint, r.spelling) : kNoName;
  }
  // The number of the name in this map's table, given it now.
  NameId recall(NameRef r) {
    if (!table_) table_ = std::make_shared<NameTable>();
    return table_->recall(r.hint, r.spelling);
  }

  // The value of the name, or null.
  const V* get(NameId id) const { return id < held_.size() && held_[id] ? &values_[id] : nullptr; }
  bool contains_id(NameId id) const { return get(id) != nullptr; }
  bool contains(std::string_view s) const { return contains_id(id_of(s)); }
  // The value of the name, which must be present.
  const V& at(std::string_view s) const {
    const V* v = get(id_of(s));
    if (!v) ir::internal_error("da-zo internal invariant: a name without its entry");
    return *v;
  }
  const_iterator find_id(NameId id) const {
    return contains_id(id) ? const_iterator(this, id) : end();
  }
  const_iterator find(std::string_view s) const { return find_id(id_of(s)); }
  const_iterator find(Name n) const { return find_id(table_ ? table_->find(n) : kNoName); }
  const_iterator find_ref(NameRef r) const { return find_id(id_of_ref(r)); }
  const_iterator end() const { return const_iterator(this, kNoName); }

  void insert_or_assign(std::string_view s, V v) {
    insert_or_assign_id(recall(NameRef(s)), std::move(v));
  }
  void insert_or_assign_id(NameId id, V v) { *try_emplace_id(id).first = std::move(v); }
  // The slot of the name, default-made when the map lacks it, and whether
  // it was made now.
  std::pair<V*, bool> try_emplace_id(NameId id) {
    if (id >= held_.size()) grow(id);
    const bool made = !held_[id];
    if (made) {
      held_[id] = 1;
      values_[id] = V();
      ++count_;
    }
    return {&values_[id], made};
  }
  std::size_t erase_id(NameId id) {
    if (id >= held_.size() || !held_[id]) return 0;
    held_[id] = 0;
    --count_;
    return 1;
  }
  // Room for every name the table numbers, and at least `n` slots.
  void reserve(std::size_t n) {
    const std::size_t want = std::max(n, table_ ? table_->size() : std::size_t{0});
    if (want > held_.size()) resize(want);
  }
  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }

 private:
  // Room for every name the table numbers now, so the names still to be
  // declared seldom grow the map again.
  void grow(NameId id) {
    std::size_t n = std::max<std::size_t>(std::size_t{id} + 1, held_.size() + held_.size() / 2);
    if (table_) n = std::max(n, table_->size());
    resize(n);
  }
  void resize(std::size_t n) {
    values_.resize(n);
    held_.resize(n, 0);
  }

  std::shared_ptr<NameTable> table_;
  // By number: the value, and whether the name has one.
  std::vector<V> values_;
  std::vector<std::uint8_t> held_;
  std::size_t count_ = 0;
};

// The declared types of a context's objects as handles of its type table.
// The map keeps alive the tables its handles point into, so a context
// whose table is replaced, or a map handed to another context, still reads
// its types; a scalar's handle points into no table.
class ObjectTypeMap : public NameSlots<types::TypeRef> {
 public:
  using NameSlots<types::TypeRef>::NameSlots;
  // The handle of `t` in `table`, whose owner is `holder`.
  types::TypeRef enter(const std::shared_ptr<types::TypeTable>& holder, const CType& t) {
    types::TypeRef r(*holder, t);
    if (r.scalar_id() == types::kNoType) keep(holder);
    return r;
  }
  // Exchanges everything, the kept tables included.
  void swap(ObjectTypeMap& o) noexcept {
    NameSlots<types::TypeRef>::swap(o);
    tables_.swap(o.tables_);
  }

 private:
  void keep(const std::shared_ptr<types::TypeTable>& t) {
    for (const auto& k : tables_)
      if (k == t) return;
    tables_.push_back(t);
  }
  std::vector<std::shared_ptr<types::TypeTable>> tables_;
};

// The maps keyed by name share the context's one name table: a declaring
// operation looks its name up once and uses the number on every map it
// touches. Copies of a context share the table, and its type table too;
// assigning a whole context takes the other's tables along with its maps.
struct TypeContext {
  TypeContext();
  // A context whose maps number names in `names` (a fresh table when null).
  explicit TypeContext(std::shared_ptr<NameTable> names);
  TypeContext(const TypeContext&) = default;
  TypeContext(TypeContext&&) noexcept = default;
  TypeContext& operator=(TypeContext o) noexcept;
  ~TypeContext() = default;

  std::shared_ptr<NameTable> names;
  // The handles of the types the queries made in this context and its
  // copies, with their resolutions under each stamp; read through
  // `table()`, which gives a context moved from a table of its own.
  mutable std::shared_ptr<types::TypeTable> type_table;
  types::TypeTable& table() const { return type_table ? *type_table : fresh_table(); }
  types::TypeTable& fresh_table() const;
  // The owner of `table()`.
  const std::shared_ptr<types::TypeTable>& table_holder() const {
    if (!type_table) fresh_table();
    return type_table;
  }
  std::vector<std::string> reserved_names;
  // Where each open block scope's entries begin in `undo`; empty at file
  // scope. Closing a scope undoes the entries past its start and cuts the
  // lists back, which keep their room for the next scope.
  std::vector<std::uint32_t> scopes;
  ScopeUndo undo;
  NameMap<TypedefEntry> typedefs;
  NameMap<CType> tags;
  NameMap<std::uint64_t> tag_identities;
  HashMap<std::uint64_t, CType> definitions;
  NameMap<std::int64_t> enum_constants;
  NameMap<NamedValue> named_values;
  NameSlots<std::uint32_t> object_sizes;
  NameSlots<std::uint32_t> element_sizes;
  NameMap<CType> file_types;
  ObjectTypeMap object_types;
  NameMap<std::optional<std::string>> static_symbols;
  NameMap<CType> static_types;
  NameMap<std::uint64_t> label_values;
  std::uint8_t short_enums = 0;
  std::uint8_t short_int = 0;
  std::uint8_t fpu_kind = 0;
  ResolutionStamp resolution_stamp;
};

// Gives the context a new resolution stamp; called by everything that
// changes its typedefs, tags or definitions.
void note_resolution_change(TypeContext& ctx);

// Context life cycle and scopes.
// `names`, when given, is the table the context numbers names in: the unit's
// own, whose numbers the tree's names carry.
TypeContext new_type_context(std::shared_ptr<NameTable> names = nullptr);
// A new context holding the typedefs and tags of a unit's top-level items.
TypeContext build_type_context(const std::vector<ast::Decl>& items,
                               std::shared_ptr<NameTable> names = nullptr);
void push_type_scope(TypeContext& ctx);
void pop_type_scope(TypeContext& ctx);
// Room for `n` more objects declared in the innermost scope (declare_object):
// in the maps of types and sizes and in the scope's undo lists.
void reserve_declarations(TypeContext& ctx, std::size_t n);

// Typedefs.
void declare_typedef(TypeContext& ctx, NameRef name, const CType& type, bool is_const,
                     bool is_volatile);
bool type_self_const(const TypeContext& ctx, const CType& type);
bool type_self_volatile(const TypeContext& ctx, const CType& type);

// Tags and definitions.
void declare_tag(TypeContext& ctx, const std::string& tag, const CType& type);
void register_type_tags(TypeContext& ctx, const CType& type);
void resolve_tag(TypeContext& ctx, const CType& type);
void update_tag_definition(TypeContext& ctx, const std::string& tag, const CType& type);
void check_tag_definitions(TypeContext& ctx);
std::optional<CType> tag_ref(const TypeContext& ctx, const std::string& tag,
                             const AggregateAttrs& attrs);
const CType& definition_by_identity(const TypeContext& ctx, const std::string& tag,
                                    std::uint64_t identity);
std::optional<std::uint64_t> lookup_tag_identity(const TypeContext& ctx, const std::string& tag);
CType bind_tag_definition(const TypeContext& ctx, const CType& type);

// Enumeration constants and named values.
void declare_enum_constant(TypeContext& ctx, const std::string& name, std::int64_t value);
std::optional<std::int64_t> lookup_enum_constant(const TypeContext& ctx, NameRef name);
void record_named_value(TypeContext& ctx, const std::string& name, NamedValue value);
NamedValue lookup_named_constant(const TypeContext& ctx, NameRef name);

// Declared names.
void declare_object_type(TypeContext& ctx, NameRef name, CType type);
// As declare_object_type for a name whose number `id` in the context's name
// table the caller holds (taken when the object map numbers by that table).
void declare_object_type_id(TypeContext& ctx, NameId id, NameRef name, CType type);
void declare_name(TypeContext& ctx, NameRef name, bool size_present, std::uint32_t size,
                  bool element_size_present, std::uint32_t element_size);
void declare_object(TypeContext& ctx, NameRef name, const CType& type);
// As declare_object, answering the expanded type the name is declared with.
CType declare_object_expanded(TypeContext& ctx, NameRef name, const CType& type);
void declare_static_local(TypeContext& ctx, const std::string& name,
                          std::optional<std::string> symbol, const CType& type);
// As declare_static_local, with the type already expanded (as
// declare_object_expanded answers it) and the name by its reference.
void declare_static_local_expanded(TypeContext& ctx, NameRef name, std::string symbol,
                                   CType expanded);
void declare_file_object(TypeContext& ctx, NameRef name, const CType& type);
std::optional<CType> file_object_type(const TypeContext& ctx, const CType* given,
                                      const std::string& name);

struct DeclFlags {
  bool is_const = false;
  bool is_volatile = false;
  bool is_restrict = false;
};
// The qualifiers of a parameter whose resolved type is `type`; may set the
// own flags of `type`'s first pointer level.
DeclFlags declaration_flags(const TypeContext& ctx, const Param& decl, CType& type);

// Resolution, expansion and binding.
CType resolve_type(const TypeContext& ctx, const CType& type);
// The handle of the type in the context's type table.
types::TypeId type_id(const TypeContext& ctx, const CType& type);
// The handle of the resolution of the type of handle `id`: resolved once
// for as long as the context keeps its resolution stamp.
types::TypeId resolve_type_id(const TypeContext& ctx, types::TypeId id);
// The outer level of the resolved type without building it: a type whose
// kind, and payload when that is a scalar or an enumeration, are those of
// `resolve_type(ctx, type)`. Refers into `type` or the context.
const CType& resolve_outer_level(const TypeContext& ctx, const CType& type);
CType expand_type(const TypeContext& ctx, const CType& type);
CType expand_type_full(const TypeContext& ctx, const CType& type);

// Size, alignment and layout.
struct StructLayout {
  std::vector<std::uint32_t> offsets;
  std::uint32_t size = 0;
  std::vector<std::optional<BitFieldPlacement>> bitfields;
};

std::uint32_t type_size(const TypeContext& ctx, const CType& type);
std::uint32_t type_align(const TypeContext& ctx, const CType& type);
std::uint32_t guarded_type_size(const TypeContext& ctx, const CType& stored);
std::uint32_t guarded_type_align(const TypeContext& ctx, const CType& stored);
std::uint32_t member_align(const TypeContext& ctx, const Member& member,
                           const AggregateAttrs& aggregate);
StructLayout struct_layout(const TypeContext& ctx, const std::vector<Member>& members,
                           const AggregateAttrs& attrs);
std::optional<std::pair<Member, std::uint32_t>> lookup_member(const TypeContext& ctx,
                                                              const CType& type,
                                                              const std::string& name);
IrType ir_type_of(const TypeContext& ctx, const CType& type);
IrType enum_ir_type(const TypeContext& ctx, const std::optional<std::string>& tag,
                    const std::optional<std::vector<Enumerator>>& enumerators);
bool is_variably_modified(const TypeContext& ctx, const CType& type);
// Completes `extern int a[]` from an earlier `int a[10]` (compatible elements).
CType complete_array_type(const TypeContext& ctx, const CType& type, const CType& earlier);

// Writes the type's notation (see types::format_type).
inline void format_type(const CType& type, std::string& out) { types::format_type_to(type, out); }

}  // namespace cc_core::sema

namespace cc_core::scope {

// One binding of an ordinary identifier in the lowering's scopes.
struct ScopeEntry {
  std::optional<std::uint32_t> align;
  types::CType type;
  bool is_function = false;
  bool is_volatile = false;
  bool is_const = false;
  types::StorageClass storage = types::StorageClass::None;
};

// A stack of scopes; the outermost is file scope. The scopes key by the
// numbers of one name table, so a look-up hashes the name once however
// many scopes it passes.
struct NameScopes {
  std::shared_ptr<NameTable> names = std::make_shared<NameTable>();
  std::vector<NameMap<ScopeEntry>> scopes;
  // Emptied maps of closed scopes that keep their room for the next scope
  // pushed.
  std::vector<NameMap<ScopeEntry>> spare;
};

// Holds file scope; numbers names in `names` (a fresh table when null).
NameScopes new_scopes(std::shared_ptr<NameTable> names = nullptr);
void push(NameScopes& s);
void pop(NameScopes& s);
void insert(NameScopes& s, NameRef name, ScopeEntry entry);
const ScopeEntry* lookup(const NameScopes& s, NameRef name);
// True when the name denotes a block-scope object of automatic storage.
bool contains(const NameScopes& s, NameRef name);
// `expanded`, when given, holds each named object's or function's type
// of `items` (by index) already expanded in `ctx`.
void declare_file_items(NameScopes& s, const sema::TypeContext& ctx,
                        const std::vector<ast::Decl>& items,
                        const std::vector<types::CType>* expanded = nullptr);

}  // namespace cc_core::scope
