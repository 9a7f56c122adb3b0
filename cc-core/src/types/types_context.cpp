// The type context of one unit: typedefs, tags, enumeration constants and
// declared names in flat maps with a stack of undo logs for block scopes.
//
// Struct and union tags are bound to their definitions through identities
// drawn from one process-wide counter: a forward declaration and the
// definition in the same scope share an identity, a tag declared anew in an
// inner scope gets a fresh one.
#include <algorithm>
#include <atomic>

#include <fmt/format.h>

#include "cc-core/type_context.hpp"
#include "types_internal.hpp"

namespace cc_core::sema {

using namespace types;
using detail::first_non_array;
using detail::or_into_pointer;

namespace {

// Identities start at 0 and come from one counter for the whole process, so aggregates of
// different contexts differ in number even when their tags are spelled alike.
std::atomic<std::uint64_t> g_next_identity{0};
// A stamp is drawn from here at each change that can alter what a type resolves to, in whichever
// context it happens, so an answer kept under one stamp is not mistaken for one of another
// context.
std::atomic<std::uint64_t> g_next_resolution_stamp{1};

// Loads the counter, then tries to move it from `cur` to `cur + 1`. When another thread got there
// first, or the weak exchange fails for no reason, `cur` is reloaded by the exchange itself and
// the limit is tested again. With the counter at 7, two threads racing here get 7 and 8.
std::uint64_t draw_identity() {
  std::uint64_t cur = g_next_identity.load();
  for (;;) {
    // A plain increment would wrap to 0 and hand out the first identity again, binding a new
    // aggregate to an old definition.
    if (cur == UINT64_MAX)
      ir::internal_error("da-zo internal invariant: exhausted aggregate definition identities");
    if (g_next_identity.compare_exchange_weak(cur, cur + 1)) return cur;
  }
}

// Answers with a copy, so the result stays good after the map changes.
template <class Map, class Key>
auto take(const Map& m, const Key& k) -> std::optional<typename Map::mapped_type> {
  auto it = m.find(k);
  if (it == m.end()) return std::nullopt;
  return it->second;
}

template <class V>
std::optional<V> take_id(const NameMap<V>& m, NameId id) {
  if (const V* v = m.get(id)) return *v;
  return std::nullopt;
}

// Puts back what a scope displaced, moving it out of the undo entry: the
// lists are emptied straight after.
template <class V>
void restore(NameMap<V>& m, NameId name, std::optional<V>& prev) {
  if (prev)
    m.insert_or_assign_id(name, std::move(*prev));
  else
    m.erase_id(name);
}

// The name's number in the table, given it now. A hint whose spelling is
// the table's own bytes, as a tree's name hands it over, is taken without
// comparing the text.
NameId number_in(NameTable& t, NameRef name) {
  // A hint can lie outside this table, so its range is tested before the spelling is read. Equal
  // address and equal length mean the very same bytes; a name whose text is stored elsewhere goes
  // on to `recall`, even if it is spelled the same.
  if (name.hint < t.size()) {
    const std::string_view own = t.spelling(name.hint);
    if (own.data() == name.spelling.data() && own.size() == name.spelling.size()) return name.hint;
  }
  return t.recall(name.hint, name.spelling);
}

// The name's number in the context's table, given it now.
NameId intern(TypeContext& ctx, NameRef name) { return number_in(*ctx.names, name); }

// At file scope there is no undo log to ask, so the map itself answers. In a block,
// `scopes.back()` is where the innermost scope's entries begin: with 5 entries logged before the
// scope opened, entries 5 and up are its own. A tag visible from an outer scope thus counts as not
// declared here.
bool tag_in_current_scope(const TypeContext& ctx, NameId tag) {
  if (ctx.scopes.empty()) return ctx.tags.contains_id(tag);
  const auto& list = ctx.undo.entries;
  return std::any_of(list.begin() + ctx.scopes.back(), list.end(), [&](const ScopeUndo::Entry& e) {
    return e.kind == ScopeUndo::Kind::Tag && e.name == tag;
  });
}

using Entry = ScopeUndo::Entry;
using Kind = ScopeUndo::Kind;

// Logs a declaration of the name in the innermost block scope, keeping in
// `displaced` what the name held in `m` (none at file scope).
template <class V>
void log_displaced(TypeContext& ctx, Kind kind, const NameMap<V>& m, NameId id,
                   std::vector<V>& displaced) {
  // Must run before the caller writes the new value into `m`, since it copies what the map still
  // holds. The displaced lists work as stacks: an entry has a value in its list exactly when kHeld
  // is set, and pop_type_scope relies on that pairing.
  if (ctx.scopes.empty()) return;
  Entry e{id, kind};
  if (const V* held = m.get(id)) {
    displaced.push_back(*held);
    e.flags = Entry::kHeld;
  }
  ctx.undo.entries.push_back(e);
}

}  // namespace

// Relaxed order is enough because the stamp is used for being distinct and publishes no other
// data.
void ResolutionStamp::renew() noexcept {
  value = g_next_resolution_stamp.fetch_add(1, std::memory_order_relaxed);
}

// To be called after each change to typedefs or tags. Objects, sizes and enumeration constants do
// not renew the stamp, since they leave the meaning of a type name as it was.
void note_resolution_change(TypeContext& ctx) { ctx.resolution_stamp.renew(); }

TypeContext::TypeContext() : TypeContext(nullptr) {}

// All the maps are built on the one name table, so a NameId drawn once by `intern` serves as the
// key in each of them. A null table gets a new one of its own.
TypeContext::TypeContext(std::shared_ptr<NameTable> table)
    : names(table ? std::move(table) : std::make_shared<NameTable>()),
      type_table(std::make_shared<types::TypeTable>()),
      typedefs(names),
      tags(names),
      tag_identities(names),
      enum_constants(names),
      named_values(names),
      object_sizes(names),
      element_sizes(names),
      file_types(names),
      object_types(names),
      static_symbols(names),
      static_types(names),
      label_values(names) {}

// Contexts that share the earlier table keep it; this one alone moves to the new one. Handles
// taken from the earlier table do not number the types of the new one.
types::TypeTable& TypeContext::fresh_table() const {
  type_table = std::make_shared<types::TypeTable>();
  return *type_table;
}

// The argument is already a copy or a moved-from source's contents, so swapping cannot fail
// halfway and the old state goes away with `o`. A member added to the context has to be added here
// too, or assignment leaves its old value in place.
TypeContext& TypeContext::operator=(TypeContext o) noexcept {
  names.swap(o.names);
  type_table.swap(o.type_table);
  reserved_names.swap(o.reserved_names);
  scopes.swap(o.scopes);
  std::swap(undo, o.undo);
  typedefs.swap(o.typedefs);
  tags.swap(o.tags);
  tag_identities.swap(o.tag_identities);
  definitions.swap(o.definitions);
  enum_constants.swap(o.enum_constants);
  named_values.swap(o.named_values);
  object_sizes.swap(o.object_sizes);
  element_sizes.swap(o.element_sizes);
  file_types.swap(o.file_types);
  object_types.swap(o.object_types);
  static_symbols.swap(o.static_symbols);
  static_types.swap(o.static_types);
  label_values.swap(o.label_values);
  short_enums = o.short_enums;
  short_int = o.short_int;
  fpu_kind = o.fpu_kind;
  // The stamp travels with the typedefs and tags it describes. The two contexts share it until one
  // of them changes and draws its own.
  resolution_stamp = o.resolution_stamp;
  return *this;
}

TypeContext new_type_context(std::shared_ptr<NameTable> names) {
  TypeContext ctx(std::move(names));
  // The built-in typedef goes straight into the map: its type has nothing to expand, and with no
  // block scope open there is nothing to log.
  ctx.typedefs.insert_or_assign("__builtin_va_list",
                                TypedefEntry{pointer_to(int_type(kRankChar, true)), false, false});
  note_resolution_change(ctx);
  return ctx;
}

// A scope is no more than the length of the undo log at its start. Opening one copies no map; the
// cost falls on the names actually declared in it.
void push_type_scope(TypeContext& ctx) {
  ctx.scopes.push_back(static_cast<std::uint32_t>(ctx.undo.entries.size()));
}

namespace {

// Puts back a size a scope's declaration replaced: the one held before, or
// none; a size neither held before nor given was never there.
void restore_size(NameSlots<std::uint32_t>& m, NameId name, bool held, bool given,
                  std::uint32_t size) {
  if (held)
    m.insert_or_assign_id(name, size);
  else if (given)
    m.erase_id(name);
}

// Puts back the value a scope's declaration displaced, the last one of its
// kind's list, or erases the name when it had none.
template <class Map, class V>
void restore_held(Map& m, const Entry& e, std::vector<V>& displaced) {
  // Taking from the back is right only while entries are undone in the reverse of the order they
  // were logged.
  if (e.flags & Entry::kHeld) {
    m.insert_or_assign_id(e.name, std::move(displaced.back()));
    displaced.pop_back();
  } else {
    m.erase_id(e.name);
  }
}

}  // namespace

// Walks the scope's undo entries from the newest to the oldest. If `x` had type A outside and was
// declared as B and then C in the block, the newest entry puts B back and the next one A; the
// other way round would end with B and would also take the wrong values from the displaced lists.
// Popping with no scope open does nothing.
void pop_type_scope(TypeContext& ctx) {
  if (ctx.scopes.empty()) return;
  const std::uint32_t from = ctx.scopes.back();
  ctx.scopes.pop_back();
  ScopeUndo& u = ctx.undo;
  // Most scopes declare nothing.
  if (u.entries.size() == from) return;
  bool resolution_changes = false;
  for (std::size_t i = u.entries.size(); i-- > from;) {
    const Entry& e = u.entries[i];
    const std::uint8_t f = e.flags;
    switch (e.kind) {
      case Kind::Object:
        // An object entry may carry a type, sizes or both; the kSets flags say which, so a
        // declaration of sizes alone leaves the type map untouched.
        if (f & Entry::kSetsType) restore_held(ctx.object_types, e, u.displaced_types);
        if (f & Entry::kSetsSizes) {
          restore_size(ctx.object_sizes, e.name, f & Entry::kHadSize, f & Entry::kSizeGiven,
                       e.size);
          restore_size(ctx.element_sizes, e.name, f & Entry::kHadElementSize,
                       f & Entry::kElementSizeGiven, e.element_size);
        }
        break;
      case Kind::Typedef:
        resolution_changes = true;
        restore_held(ctx.typedefs, e, u.typedefs);
        break;
      case Kind::Tag: {
        resolution_changes = true;
        // declare_tag pushes one record for each Tag entry, with empty optionals when nothing was
        // displaced. The back record therefore belongs to this entry and kHeld is not consulted.
        // `ctx.definitions` is not undone: a type that left the scope carrying the identity can
        // still find its definition.
        ScopeUndo::Tag& t = u.tags.back();
        restore(ctx.tags, e.name, t.type);
        restore(ctx.tag_identities, e.name, t.identity);
        u.tags.pop_back();
        break;
      }
      case Kind::EnumConstant: restore_held(ctx.enum_constants, e, u.enum_constants); break;
      case Kind::NamedValue: restore_held(ctx.named_values, e, u.named_values); break;
      case Kind::Static: {
        // Without kHeld no record was pushed, so `u.statics` must not be popped here.
        if (!(f & Entry::kHeld)) {
          ctx.static_symbols.erase_id(e.name);
          ctx.static_types.erase_id(e.name);
          break;
        }
        ScopeUndo::Static& t = u.statics.back();
        restore(ctx.static_symbols, e.name, t.symbol);
        restore(ctx.static_types, e.name, t.type);
        u.statics.pop_back();
        break;
      }
    }
  }
  u.entries.resize(from);
  // One new stamp covers the whole pop, and a scope that declared objects alone keeps the current
  // stamp and the resolutions kept under it.
  if (resolution_changes) note_resolution_change(ctx);
}

// Only makes room; declaring more than `n` names afterwards still works. The undo log grows just
// inside a block, as file-scope declarations are not logged.
void reserve_declarations(TypeContext& ctx, std::size_t n) {
  ctx.object_types.reserve(ctx.object_types.size() + n);
  ctx.object_sizes.reserve(ctx.object_sizes.size() + n);
  if (!ctx.scopes.empty()) ctx.undo.entries.reserve(ctx.undo.entries.size() + n);
}

// Arrays are looked through because a qualifier on an array belongs to its elements. Only a
// pointer and a typedef name can answer true: for `int` or a struct the qualifier is kept by the
// declaration or member, not by the type, and the caller has to add it.
bool type_self_const(const TypeContext& ctx, const CType& type) {
  const CType* t = first_non_array(type);
  if (auto* p = t->get_if<PointerType>()) return p->self_const;
  if (auto* n = t->get_if<TypedefNameType>()) {
    auto it = ctx.typedefs.find(n->name);
    return it != ctx.typedefs.end() && it->second.is_const;
  }
  return false;
}

bool type_self_volatile(const TypeContext& ctx, const CType& type) {
  const CType* t = first_non_array(type);
  if (auto* p = t->get_if<PointerType>()) return p->self_volatile;
  if (auto* n = t->get_if<TypedefNameType>()) {
    auto it = ctx.typedefs.find(n->name);
    return it != ctx.typedefs.end() && it->second.is_volatile;
  }
  return false;
}

void declare_typedef(TypeContext& ctx, NameRef name, const CType& type, bool is_const,
                     bool is_volatile) {
  // Both qualifiers are read from the type as written, while a typedef name in it can still be
  // looked up. With `typedef const int T; typedef T U;` the second declaration says nothing of
  // const itself, yet U is entered as const because T's entry is.
  bool c = type_self_const(ctx, type);
  bool v = type_self_volatile(ctx, type);
  CType expanded = expand_type(ctx, type);
  is_const = is_const || c;
  is_volatile = is_volatile || v;
  or_into_pointer(expanded, is_const, is_volatile);
  const NameId id = intern(ctx, name);
  log_displaced(ctx, Kind::Typedef, ctx.typedefs, id, ctx.undo.typedefs);
  ctx.typedefs.insert_or_assign_id(id, TypedefEntry{std::move(expanded), is_const, is_volatile});
  note_resolution_change(ctx);
}

// Binds the tag in the current scope. `struct S;` followed by `struct S { int a; };` in one scope
// draws identity 5, say, and then reuses it, so references made through the forward declaration
// reach the full definition. The same definition in an inner block draws 6 and leaves 5 as it was.
void declare_tag(TypeContext& ctx, const std::string& tag, const CType& type) {
  const NameId id = intern(ctx, tag);
  // What the tag held is copied out before the maps are written, since the undo record needs the
  // state from before this declaration.
  auto prev_type = take_id(ctx.tags, id);
  auto prev_identity = take_id(ctx.tag_identities, id);
  if (type.is_aggregate()) {
    std::uint64_t identity;
    if (tag_in_current_scope(ctx, id) && prev_identity) {
      identity = *prev_identity;
    } else {
      identity = draw_identity();
      // A new identity gets its definition at once, even an incomplete one, because
      // update_tag_definition and definition_by_identity treat an identity without a definition as
      // an internal error.
      ctx.definitions.insert_or_assign(identity, type);
    }
    ctx.tag_identities.insert_or_assign_id(id, identity);
  } else {
    // A tag now naming an enumeration must not keep the identity of a struct it hides; tag_ref
    // then answers with none for it.
    ctx.tag_identities.erase_id(id);
  }
  ctx.tags.insert_or_assign_id(id, type);
  note_resolution_change(ctx);
  if (!ctx.scopes.empty()) {
    ctx.undo.entries.push_back(Entry{id, Kind::Tag});
    ctx.undo.tags.push_back(ScopeUndo::Tag{std::move(prev_type), prev_identity});
  }
  // Comes after the identity is bound, so that the members are expanded and stored under this
  // declaration's identity and not under an outer one's.
  if (const auto* a = type.aggregate(); a && a->members) update_tag_definition(ctx, tag, type);
}

// Works on a copy, expands its members and writes the result both under the tag's identity and
// under the tag. It logs no undo entry: a caller inside a block scope has to have declared the tag
// there first, or the change would outlive the scope.
void update_tag_definition(TypeContext& ctx, const std::string& tag, const CType& type) {
  CType normal = type;
  if (auto* a = normal.aggregate(); a && a->members) {
    for (Member& m : *a->members) {
      // The qualifiers a member gets through its typedef are noted before the next step replaces
      // its type. A flag already set is kept.
      if (!m.is_const) m.is_const = type_self_const(ctx, m.type);
      if (!m.is_volatile) m.is_volatile = type_self_volatile(ctx, m.type);
      // The list starts with the tag itself, telling the expansion that this aggregate is already
      // being worked on, as matters for `struct S { struct S *next; }`. It is made anew for each
      // member, so one member's expansion leaves nothing behind for the next.
      std::vector<std::string> in_progress{tag};
      m.type = detail::expand_in_progress(ctx, m.type, true, in_progress);
    }
  }
  if (auto it = ctx.tag_identities.find(tag); it != ctx.tag_identities.end()) {
    auto def = ctx.definitions.find(it->second);
    if (def == ctx.definitions.end())
      ir::internal_error(
          fmt::format("da-zo internal invariant: aggregate `{}` has an unowned definition identity",
                      tag)
              .c_str());
    def->second = normal;
  }
  ctx.tags.insert_or_assign(tag, std::move(normal));
  note_resolution_change(ctx);
}

void check_tag_definitions(TypeContext& ctx) {
  // The names are copied out first because update_tag_definition writes to the map being walked.
  // Sorting makes the order of the updates independent of how the map lays out its names.
  std::vector<std::string> keys;
  keys.reserve(ctx.tags.size());
  for (const auto& [k, v] : ctx.tags) keys.emplace_back(k);
  std::sort(keys.begin(), keys.end());
  for (const auto& k : keys) {
    auto it = ctx.tags.find(k);
    if (it == ctx.tags.end()) continue;
    CType copy = it->second;
    update_tag_definition(ctx, k, copy);
  }
}

// Descends through pointers, arrays and function results to the base type: for `struct S *f[3]` it
// goes from the array to the pointer to S. The parameters of a function are not visited, so tags
// that appear there alone are not declared.
void register_type_tags(TypeContext& ctx, const CType& type) {
  const CType* t = &type;
  for (bool derived = true; derived;) {
    switch (t->tag()) {
      case TypeTag::Pointer: t = &*t->as<PointerType>().pointee; break;
      case TypeTag::Array: t = &*t->as<ArrayType>().element; break;
      case TypeTag::Vla: t = &*t->as<VlaType>().element; break;
      case TypeTag::Function: t = &*t->as<FunctionType>().ret; break;
      case TypeTag::Struct:
      case TypeTag::Union:
      case TypeTag::Enum: derived = false; break;
      // The other bases name no tag.
      default: return;
    }
  }
  if (const auto* a = t->aggregate()) {
    if (a->members) {
      // The outer tag is declared first so that members can refer to it, then the members' own
      // tags, then the outer definition is expanded again. In `struct S { struct T { int x; } t;
      // }` T is not yet declared when S first is, and the last step sees it. An aggregate without
      // a tag still has its members visited.
      if (a->tag) declare_tag(ctx, *a->tag, *t);
      for (const Member& m : *a->members) register_type_tags(ctx, m.type);
      if (a->tag) update_tag_definition(ctx, *a->tag, *t);
    } else if (a->tag && !ctx.tags.contains(*a->tag)) {
      // A mere mention such as `struct S *p` declares S only when no scope has it; otherwise it
      // means the visible one.
      declare_tag(ctx, *a->tag, *t);
    }
    return;
  }
  if (const auto* e = t->get_if<EnumType>(); e && e->enumerators) {
    if (e->tag) declare_tag(ctx, *e->tag, *t);
    for (const Enumerator& en : *e->enumerators) declare_enum_constant(ctx, en.name, en.value);
  }
}

// A declaration such as `struct S;` standing alone declares S in the current scope even when an
// outer one is visible. If this scope already has S, nothing is done: declaring it again would put
// the incomplete type in `ctx.tags` over a complete one.
void resolve_tag(TypeContext& ctx, const CType& type) {
  if (const auto* a = type.aggregate(); a && a->tag && !a->members) {
    if (!tag_in_current_scope(ctx, intern(ctx, *a->tag))) declare_tag(ctx, *a->tag, type);
    return;
  }
  register_type_tags(ctx, type);
}

// The reference carries the identity bound now, so it keeps its meaning when an inner scope later
// reuses the tag.
std::optional<CType> tag_ref(const TypeContext& ctx, const std::string& tag,
                             const AggregateAttrs& attrs) {
  auto it = ctx.tag_identities.find(tag);
  if (it == ctx.tag_identities.end()) return std::nullopt;
  return CType(TagRefType{it->second, tag, attrs});
}

// Looks up by identity, not by tag, and so finds a definition whose tag is hidden or whose scope
// has closed. The tag serves as a check that the identity belongs to the aggregate named. The
// reference points into `ctx.definitions`, and update_tag_definition may change what it refers to.
const CType& definition_by_identity(const TypeContext& ctx, const std::string& tag,
                                    std::uint64_t identity) {
  auto it = ctx.definitions.find(identity);
  if (it == ctx.definitions.end())
    ir::internal_error(
        fmt::format(
            "da-zo internal invariant: aggregate `{}` carries a foreign or missing definition "
            "identity",
            tag)
            .c_str());
  const auto* a = it->second.aggregate();
  if (!a || a->tag != tag)
    ir::internal_error(fmt::format("da-zo internal invariant: aggregate `{}` definition identity "
                                   "names {}",
                                   tag, format_type(it->second))
                           .c_str());
  return it->second;
}

std::optional<std::uint64_t> lookup_tag_identity(const TypeContext& ctx, const std::string& tag) {
  return take(ctx.tag_identities, tag);
}

// The constant is entered as a signed int object as well, so a look-up of its type works as for a
// variable. In a block this logs two entries, one for the type and one for the value, each undone
// by itself.
void declare_enum_constant(TypeContext& ctx, const std::string& name, std::int64_t value) {
  declare_object_type(ctx, name, int_type(kRankInt, true));
  const NameId id = intern(ctx, name);
  log_displaced(ctx, Kind::EnumConstant, ctx.enum_constants, id, ctx.undo.enum_constants);
  ctx.enum_constants.insert_or_assign_id(id, value);
}

std::optional<std::int64_t> lookup_enum_constant(const TypeContext& ctx, NameRef name) {
  return take_id(ctx.enum_constants, ctx.enum_constants.id_of_ref(name));
}

void record_named_value(TypeContext& ctx, const std::string& name, NamedValue value) {
  const NameId id = intern(ctx, name);
  log_displaced(ctx, Kind::NamedValue, ctx.named_values, id, ctx.undo.named_values);
  ctx.named_values.insert_or_assign_id(id, value);
}

NamedValue lookup_named_constant(const TypeContext& ctx, NameRef name) {
  auto it = ctx.named_values.find_ref(name);
  if (it == ctx.named_values.end()) return NamedValue{-1, kNoNamedValue};
  return it->second;
}

namespace {

// Gives the name the type; inside a block scope, notes in the undo entry
// that the declaration set it, and keeps a type it displaced.
void replace_object_type(TypeContext& ctx, NameId id, const CType& type, Entry* e) {
  // The new type is entered in the table before the slot is touched; the object map holds a
  // reference to the entry and not a type of its own.
  const types::TypeRef ref = ctx.object_types.enter(ctx.table_holder(), type);
  if (!e) {
    ctx.object_types.insert_or_assign_id(id, ref);
    return;
  }
  // One look-up finds the slot and what it held.
  auto [slot, made] = ctx.object_types.try_emplace_id(id);
  e->flags |= Entry::kSetsType;
  if (!made) {
    // The old reference has to be saved before the slot is overwritten just below, as the slot is
    // its only place in the map.
    ctx.undo.displaced_types.push_back(*slot);
    e->flags |= Entry::kHeld;
  }
  *slot = ref;
}

// Gives the name the size (none when absent) in one of the size maps and
// answers whether it held one, which goes to `old`: a size given finds its
// slot and the old value in one look-up, and a size the name did not have
// needs no erasing.
bool replace_size(NameSlots<std::uint32_t>& m, NameId id, bool present, std::uint32_t size,
                  std::uint32_t& old) {
  if (present) {
    auto [slot, made] = m.try_emplace_id(id);
    if (!made) old = *slot;
    *slot = size;
    return !made;
  }
  // An absent size removes the one the name held. An inner `extern int a[];` must not answer with
  // the size of an outer `int a[3]`, so the outer size is moved to the undo entry and erased here.
  if (m.empty()) return false;
  if (const std::uint32_t* held = m.get(id)) {
    old = *held;
    m.erase_id(id);
    return true;
  }
  return false;
}

// The sizes a declaration gives an object, each when present.
struct GivenSizes {
  // Each size is read only when its flag is set. An absent size is not the same as leaving the old
  // one: the name then loses the size it had.
  bool size_present;
  std::uint32_t size;
  bool element_size_present;
  std::uint32_t element_size;
};

// Gives the name its sizes and fills the size part of the undo entry.
void replace_sizes(TypeContext& ctx, NameId id, const GivenSizes& given, Entry& e) {
  e.flags |= Entry::kSetsSizes;
  if (replace_size(ctx.object_sizes, id, given.size_present, given.size, e.size))
    e.flags |= Entry::kHadSize;
  if (replace_size(ctx.element_sizes, id, given.element_size_present, given.element_size,
                   e.element_size))
    e.flags |= Entry::kHadElementSize;
  if (given.size_present) e.flags |= Entry::kSizeGiven;
  if (given.element_size_present) e.flags |= Entry::kElementSizeGiven;
}

// Declares the object's type, its sizes or both, as `type` and `sizes` are
// given, with one undo entry inside a block scope.
void declare_object_parts(TypeContext& ctx, NameId id, const CType* type,
                          const GivenSizes* sizes) {
  // At file scope the entry still serves as scratch space for the sizes but is not logged. A null
  // `type` or `sizes` leaves that part of the name's state as it is.
  Entry e{id, Kind::Object};
  Entry* logged = ctx.scopes.empty() ? nullptr : &e;
  if (type) replace_object_type(ctx, id, *type, logged);
  if (sizes) replace_sizes(ctx, id, *sizes, e);
  if (logged) ctx.undo.entries.push_back(e);
}

void declare_object_type_id(TypeContext& ctx, NameId id, const CType& type) {
  declare_object_parts(ctx, id, &type, nullptr);
}

void declare_name_id(TypeContext& ctx, NameId id, bool size_present, std::uint32_t size,
                     bool element_size_present, std::uint32_t element_size) {
  const GivenSizes sizes{size_present, size, element_size_present, element_size};
  declare_object_parts(ctx, id, nullptr, &sizes);
}

}  // namespace

void declare_object_type(TypeContext& ctx, NameRef name, CType type) {
  declare_object_type_id(ctx, intern(ctx, name), type);
}

void declare_object_type_id(TypeContext& ctx, NameId id, NameRef name, CType type) {
  // A number means something only in the table that gave it. If the object map is not built on the
  // context's table, or no number came along, the name is numbered afresh from its spelling.
  if (id == kNoName || ctx.object_types.table() != ctx.names) id = intern(ctx, name);
  declare_object_type_id(ctx, id, type);
}

void declare_name(TypeContext& ctx, NameRef name, bool size_present, std::uint32_t size,
                  bool element_size_present, std::uint32_t element_size) {
  if (name.spelling.empty()) return;
  declare_name_id(ctx, intern(ctx, name), size_present, size, element_size_present, element_size);
}

void declare_object(TypeContext& ctx, NameRef name, const CType& type) {
  if (name.spelling.empty()) return;
  declare_object_expanded(ctx, name, type);
}

// Hands back the expanded type so the caller need not expand it again; a nameless declaration gets
// the type too but changes nothing in the context.
CType declare_object_expanded(TypeContext& ctx, NameRef name, const CType& type) {
  CType t = expand_type(ctx, type);
  if (name.spelling.empty()) return t;
  const NameId id = intern(ctx, name);
  // The sizes first: the type and the sizes then go in together.
  bool size_present = false, element_size_present = false;
  std::uint32_t size = 0, es = 0;
  // Types without a constant size get neither size, and any sizes the name held from before are
  // thereby taken away.
  if (t.is(TypeTag::Vla) || t.is(TypeTag::Function) || is_variably_modified(ctx, t)) {
  } else if (auto* a = t.get_if<ArrayType>(); a && !a->length) {
    // For `int a[]` the length is unknown but the element size is not, so indexing information is
    // kept without a whole size.
    es = type_size(ctx, *a->element);
    element_size_present = es != 0;
  } else {
    // With 4-byte ints, `int a[3]` gives 12 and an element size of 4. For a pointer the second
    // size is the pointee's. A result of 0 means there is no size to record, so its flag stays
    // false.
    size = type_size(ctx, t);
    if (auto* p = t.get_if<PointerType>()) es = type_size(ctx, *p->pointee);
    if (auto* a = t.get_if<ArrayType>()) es = type_size(ctx, *a->element);
    size_present = size != 0;
    element_size_present = es != 0;
  }
  const GivenSizes sizes{size_present, size, element_size_present, es};
  declare_object_parts(ctx, id, &t, &sizes);
  return t;
}

namespace {

// `symbol` may be null, which still binds the name. The map thus tells a name bound without a
// symbol from a name not bound at all, and the undo record keeps that difference.
void declare_static_local_id(TypeContext& ctx, NameId id, std::optional<std::string> symbol,
                             CType expanded) {
  if (!ctx.scopes.empty()) {
    Entry& e = ctx.undo.entries.emplace_back(Entry{id, Kind::Static});
    // Most static locals' names are bound to no other: they have nothing to
    // keep.
    if (ctx.static_symbols.contains_id(id) || ctx.static_types.contains_id(id)) {
      e.flags = Entry::kHeld;
      // Both maps are saved in one record when either holds the name, before they are overwritten
      // below.
      ctx.undo.statics.push_back(
          ScopeUndo::Static{take_id(ctx.static_symbols, id), take_id(ctx.static_types, id)});
    }
  }
  ctx.static_symbols.insert_or_assign_id(id, std::move(symbol));
  ctx.static_types.insert_or_assign_id(id, std::move(expanded));
}

}  // namespace

void declare_static_local(TypeContext& ctx, const std::string& name,
                          std::optional<std::string> symbol, const CType& type) {
  CType t = expand_type(ctx, type);
  declare_static_local_id(ctx, intern(ctx, name), std::move(symbol), std::move(t));
}

void declare_static_local_expanded(TypeContext& ctx, NameRef name, std::string symbol,
                                   CType expanded) {
  declare_static_local_id(ctx, intern(ctx, name), std::move(symbol), std::move(expanded));
}

// An earlier declaration of the name is used to complete the new type: `int a[3];` and `extern int
// a[];` speak of one object, whichever comes first. File types are not logged, so closing a block
// does not take them back.
void declare_file_object(TypeContext& ctx, NameRef name, const CType& type) {
  CType t = expand_type(ctx, type);
  const NameId id = intern(ctx, name);
  if (const CType* earlier = ctx.file_types.get(id)) t = complete_array_type(ctx, t, *earlier);
  ctx.file_types.insert_or_assign_id(id, std::move(t));
}

std::optional<CType> file_object_type(const TypeContext& ctx, const CType* given,
                                      const std::string& name) {
  if (given) return *given;
  return take(ctx.file_types, name);
}

// Works out the qualifiers of a declared object and, for an array, also puts them into `type`.
// Other types are left alone and the declaration's own flags are the answer.
DeclFlags declaration_flags(const TypeContext& ctx, const Param& decl, CType& type) {
  if (!type.is(TypeTag::Array) && !type.is(TypeTag::Vla))
    return DeclFlags{decl.is_const, decl.is_volatile, decl.is_restrict};
  const CType& t = decl.type;
  bool c, v;
  // For an array of pointers, the elements' const and volatile come from the pointer alone, and
  // `decl.is_const` is passed over. For other elements the declaration's flag and the one reached
  // through a typedef are combined.
  if (first_non_array(t)->is(TypeTag::Pointer)) {
    c = type_self_const(ctx, t);
    v = type_self_volatile(ctx, t);
  } else {
    c = decl.is_const || type_self_const(ctx, t);
    v = decl.is_volatile || type_self_volatile(ctx, t);
  }
  or_into_pointer(type, c, v);
  return DeclFlags{c, v, decl.is_restrict};
}

}  // namespace cc_core::sema

namespace cc_core::sema {

// The items are taken in order, because each typedef is expanded with what came before it. Tags
// inside a typedef are registered before the typedef itself for the same reason. Variables
// contribute the tags and enumeration constants in their types but are not declared as objects
// here.
TypeContext build_type_context(const std::vector<ast::Decl>& items,
                               std::shared_ptr<NameTable> names) {
  TypeContext ctx = new_type_context(std::move(names));
  for (const ast::Decl& d : items) {
    if (const auto* t = std::get_if<ast::TypedefDecl>(&d.kind)) {
      register_type_tags(ctx, t->type);
      declare_typedef(ctx, t->ref(), t->type, t->is_const, t->is_volatile);
    } else if (const auto* v = std::get_if<ast::VarDecl>(&d.kind)) {
      register_type_tags(ctx, v->type);
    } else if (const auto* g = std::get_if<ast::TagDecl>(&d.kind)) {
      resolve_tag(ctx, g->type);
    }
  }
  return ctx;
}

}  // namespace cc_core::sema

namespace cc_core::scope {

using types::StorageClass;

// Starts with the file scope at index 0, a position that `contains` gives a meaning to. A null
// table keeps the one NameScopes begins with.
NameScopes new_scopes(std::shared_ptr<NameTable> names) {
  NameScopes s;
  if (names) s.names = std::move(names);
  s.scopes.emplace_back(s.names);
  return s;
}

void push(NameScopes& s) { s.scopes.emplace_back(s.names); }

void pop(NameScopes& s) {
  if (!s.scopes.empty()) s.scopes.pop_back();
}

// A second declaration in the same scope replaces the first one's entry. With no scope open the
// entry is dropped.
void insert(NameScopes& s, NameRef name, ScopeEntry entry) {
  if (s.scopes.empty()) return;
  NameMap<ScopeEntry>& m = s.scopes.back();
  // The entry is moved once, into its slot.
  const NameId id = m.table() ? sema::number_in(*m.table(), name) : m.recall(name);
  *m.try_emplace_id(id).first = std::move(entry);
}

namespace {

// The entry of the innermost scope binding the name and that scope's
// depth; null when none does. Most block scopes declare nothing and are
// passed without a look-up; the name is looked up in the table once (a
// scope that came with another table asks by spelling).
std::pair<const ScopeEntry*, std::size_t> find_binding(const NameScopes& s, NameRef name) {
  // With no shared table the number is kNoName, and each scope below is then asked through its own
  // table.
  const NameId id = s.names ? s.names->find_hinted(name.hint, name.spelling) : kNoName;
  // Walks from the innermost scope outwards, so the first hit is the binding that hides the
  // others.
  for (std::size_t i = s.scopes.size(); i-- > 0;) {
    const NameMap<ScopeEntry>& m = s.scopes[i];
    if (m.empty()) continue;
    const ScopeEntry* e = m.table() == s.names ? m.get(id) : m.get(m.id_of_ref(name));
    if (e) return {e, i};
  }
  return {nullptr, 0};
}

}  // namespace

const ScopeEntry* lookup(const NameScopes& s, NameRef name) {
  return find_binding(s, name).first;
}

// True only for a name whose innermost binding lies in a block and is neither a function nor
// extern nor static. A block's `static int n` hiding an outer block's plain `n` gives false: the
// search stops at the first binding and does not go on to the hidden one.
bool contains(const NameScopes& s, NameRef name) {
  const auto [e, i] = find_binding(s, name);
  return e && i != 0 && !e->is_function && e->storage != StorageClass::Extern &&
         e->storage != StorageClass::Static;
}

// Needs at least the file scope open, and `insert` writes to the innermost, so this belongs before
// any block is pushed. When given, `expanded` runs parallel to `items`, one type for each item,
// variable or not.
void declare_file_items(NameScopes& s, const sema::TypeContext& ctx,
                        const std::vector<ast::Decl>& items,
                        const std::vector<types::CType>* expanded) {
  s.scopes.front().reserve(s.scopes.front().size() + items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    const ast::Decl& d = items[i];
    if (const auto* t = std::get_if<ast::TypedefDecl>(&d.kind)) {
      ScopeEntry e;
      e.type = t->type;
      e.storage = StorageClass::Typedef;
      insert(s, t->ref(), std::move(e));
    } else if (const auto* v = std::get_if<ast::VarDecl>(&d.kind); v && !v->name.empty()) {
      ScopeEntry e;
      // The context's file type is preferred because declare_file_object may have completed it
      // from another declaration of the same name; the type of this item alone may lack the array
      // length.
      const types::CType* ft = ctx.file_types.get(ctx.file_types.id_of_ref(v->ref()));
      e.type = ft         ? *ft
               : expanded ? (*expanded)[i]
                          : sema::expand_type(ctx, v->type);
      e.align = v->attrs().aligned;
      e.is_function = e.type.is(types::TypeTag::Function);
      // The qualifiers are read from the type as written, as in declare_typedef, and joined with
      // the declaration's own.
      e.is_volatile = v->is_volatile || sema::type_self_volatile(ctx, v->type);
      e.is_const = v->is_const || sema::type_self_const(ctx, v->type);
      e.storage = v->storage;
      insert(s, v->ref(), std::move(e));
    }
  }
}

}  // namespace cc_core::scope
