// The symbol table of one pass.
//
// A symbol is declared only (tentative, no value), carried over from the
// last pass (tentative, with value, stamp 0), defined in this pass (stamp
// current) or undefined for a replay. The pass driver compares sorted
// snapshots of consecutive passes to see that nothing moved any more.
#include "asm-core/symbol.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "asm-core/name_order.hpp"
#include "asm-core/strlit.hpp"

namespace asm_core {

// Hashing through a view gives a std::string key and a string_view of the same characters the same
// hash.
std::size_t NameHash::operator()(std::string_view s) const {
  return boost::hash<std::string_view>()(s);
}

// 0 is absolute, 1 to 3 are the fixed sections and anything from 4 up is an extra section counted
// from 0, so 6 gives extra section 2.
SymbolSection SymbolSection::from_number(std::uint32_t n) {
  if (n == 0) return absolute();
  if (n <= 3) return {static_cast<std::uint16_t>(n - 1), 0, 0};
  return extra(static_cast<std::uint16_t>(n - 4));
}

std::uint16_t SymbolSection::number() const {
  switch (kind) {
    case Text:
      return 1;
    case Data:
      return 2;
    case Bss:
      return 3;
    case Extra:
      // Held at 0xFFFF when index + 4 no longer fits 16 bits; wrapping round would name one of the
      // low sections instead.
      return index > 0xFFFF - 4 ? 0xFFFF : static_cast<std::uint16_t>(index + 4);
    default:
      return 0;
  }
}

namespace symbol {
namespace {

// Looks up by view first, so a std::string is built just for a new name. A new entry is not yet
// listed in t.order; callers that want that call push_order.
SymbolEntry& entry_for(SymbolTable& t, std::string_view name) {
  auto it = t.entries.find(name);
  if (it == t.entries.end()) it = t.entries.emplace(std::string(name), SymbolEntry{}).first;
  return it->second;
}

// The flag in the entry keeps a name from being listed twice, without a search through t.order.
void push_order(SymbolTable& t, std::string_view name, SymbolEntry& e) {
  if (!e.in_order) {
    e.in_order = true;
    t.order.emplace_back(name);
  }
}

// Unlike number(), this does not saturate and gives externals a range of their own, from
// 0x10000000 plus aux. A symbol that changes from absolute to external therefore shows up as a
// difference between snapshots.
std::uint32_t section_code(const SymbolSection& s) {
  switch (s.kind) {
    case SymbolSection::Text:
      return 1;
    case SymbolSection::Data:
      return 2;
    case SymbolSection::Bss:
      return 3;
    case SymbolSection::Extra:
      return std::uint32_t{s.index} + 4;
    case SymbolSection::External:
      return s.aux + 0x10000000u;
    default:
      return 0;
  }
}

// Bit i moves to bit 15 - i: 0x0003 becomes 0xC000.
std::uint16_t reverse16(std::uint16_t v) {
  std::uint16_t r = 0;
  for (int i = 0; i < 16; ++i) {
    if (v & (1u << i)) r |= static_cast<std::uint16_t>(1u << (15 - i));
  }
  return r;
}

}  // namespace

// Defines without looking for an earlier definition: the last value wins, and the symbol is marked
// redefinable. Attributes set by declarations, such as global, weak, type and size, are kept.
void define_symbol(SymbolTable& t, std::string_view name, std::int32_t value, SymbolSection section,
                   std::uint32_t def_start, std::uint32_t def_end) {
  SymbolEntry& e = entry_for(t, name);
  e.value = value;
  e.section = section;
  e.def_start = def_start;
  e.def_end = def_end;
  e.def_kind = 0;
  e.mirrored = false;
  e.label = false;
  e.tentative = false;
  e.common_size.reset();
  e.has_value = true;
  e.redefinable = true;
  // The stamp is what makes the symbol count as defined in this pass; is_defined compares nothing
  // else in the entry.
  e.defined_in_pass = t.pass_stamp;
  push_order(t, name, e);
  // A defined name no longer waits for a definition. Erasing by iterator avoids building a
  // std::string key.
  if (!t.pending.empty()) {
    if (auto it = t.pending.find(name); it != t.pending.end()) t.pending.erase(it);
  }
}

void define_label(SymbolTable& t, std::string_view name, std::int32_t value, SymbolSection section,
                  std::uint32_t def_start, std::uint32_t def_end) {
  define_symbol(t, name, value, section, def_start, def_end);
  // Set afterwards because define_symbol clears it. The lookup cannot fail, as the entry was just
  // written.
  t.entries.find(name)->second.label = true;
}

// Keeps the value together with its low 16 bits in reversed order. mirrored_seen tells for the
// table as a whole that such a symbol exists.
void define_label_mirrored(SymbolTable& t, std::string_view name, std::int32_t value,
                           std::uint32_t def_start, std::uint32_t def_end) {
  define_symbol(t, name, value, SymbolSection::absolute(), def_start, def_end);
  // These flags have to follow define_symbol, which resets mirrored and label.
  SymbolEntry& e = t.entries.find(name)->second;
  e.mirrored = true;
  t.mirrored_seen = true;
  e.label = true;
  e.register_mirror = reverse16(static_cast<std::uint16_t>(value & 0xFFFF));
}

// Allows one definition per pass. A second one leaves the first value in place and returns that
// entry, so a caller cannot tell from the result alone that its value was refused.
SymbolEntry& define_checked(SymbolTable& t, std::string_view name, std::int32_t value,
                            SymbolSection section, std::uint8_t def_kind, std::uint32_t def_start,
                            std::uint32_t def_end, AsmDiagnosticSink& sink, std::string_view file,
                            bool quiet, bool force) {
  auto it = t.entries.find(name);
  // A tentative entry or one with an older stamp may be defined, so a value carried over from the
  // last pass gives no redefinition report. force overrules the check.
  if (it != t.entries.end() && !force && !it->second.tentative &&
      it->second.defined_in_pass == t.pass_stamp) {
    // quiet suppresses just the report; the new value is refused either way.
    if (!quiet) {
      error::report_by_policy_owned(sink, DiagnosticCategory::SymbolRedef, file, def_start, def_end,
                                    fmt::format("symbol '{}' already defined", name));
    }
    it->second.defined_in_pass = t.pass_stamp;
    return it->second;
  }
  if (it == t.entries.end()) it = t.entries.emplace(std::string(name), SymbolEntry{}).first;
  SymbolEntry& e = it->second;
  e.value = value;
  e.section = section;
  e.def_start = def_start;
  e.def_end = def_end;
  e.def_kind = def_kind;
  e.mirrored = false;
  e.label = false;
  // A mirror left from an earlier definition would not match the new value.
  e.register_mirror.reset();
  e.common_size.reset();
  e.tentative = false;
  // Sets these symbols apart from those of define_symbol: undefine_for_replay passes over them.
  e.redefinable = false;
  e.has_value = true;
  e.defined_in_pass = t.pass_stamp;
  push_order(t, name, e);
  if (!t.pending.empty()) {
    if (auto p = t.pending.find(name); p != t.pending.end()) t.pending.erase(p);
  }
  return e;
}

// Replaces an existing entry whole, attributes included. It appends to t.order without asking
// push_order, so a name that is already listed there would be listed twice.
void define_owned(SymbolTable& t, std::string name, std::int32_t value, SymbolSection section,
                  bool global) {
  SymbolEntry e;
  e.value = value;
  e.section = section;
  e.global = global;
  e.in_order = true;
  // Copied here first, because the next line moves the name into the map.
  t.order.push_back(name);
  t.entries.insert_or_assign(std::move(name), e);
}

// A definition made earlier in this pass stays a definition: exporting it
// afterwards must not turn it back into a bare declaration.
static bool defined_this_pass(const SymbolTable& t, const SymbolEntry& e) {
  // Both tests are needed: declare_common sets the current stamp without giving a value, and a
  // carried-over symbol has a value but stamp 0.
  return e.has_value && e.defined_in_pass == t.pass_stamp;
}

void declare_global(SymbolTable& t, std::string_view name) {
  SymbolEntry& e = entry_for(t, name);
  e.global = true;
  if (!defined_this_pass(t, e)) e.tentative = true;
  // Pending names are declared but have no value yet; define_symbol and define_checked take them
  // off the list. A value carried over from the last pass is enough to stay off it.
  if (!e.has_value) t.pending.emplace(name);
}

// A redefinable symbol keeps its value and state and is merely recorded as extern. Another
// existing symbol turns tentative.
void declare_external(SymbolTable& t, std::string_view name) {
  auto it = t.entries.find(name);
  if (it == t.entries.end()) {
    SymbolEntry e;
    e.section = SymbolSection::external();
    e.global = true;
    e.tentative = true;
    t.entries.emplace(std::string(name), e);
  } else if (!it->second.redefinable) {
    it->second.tentative = true;
    // Just an absolute section is replaced; a symbol already placed in a real section stays there.
    if (it->second.section.is_absolute()) it->second.section = SymbolSection::external();
  }
  // Recorded in every case, since undefine and undefine_for_replay use this set to decide whether
  // the entry survives and which section it falls back to.
  t.externs.emplace(name);
}

void declare_weak(SymbolTable& t, std::string_view name) {
  SymbolEntry& e = entry_for(t, name);
  e.global = true;
  if (!defined_this_pass(t, e)) e.tentative = true;
  // A weak name defined nowhere is the linker's to place, as an extern's
  // is: never the absolute number 0 a short address would take it for.
  if (!e.has_value && e.section.is_absolute()) e.section = SymbolSection::external();
  e.weak = true;
  // A flag for the whole table, so weak names can be ruled out without walking the entries.
  t.weak_declared = true;
}

// Takes back an earlier global or weak declaration. declared_local keeps the fact that this was
// asked for, which global == false alone would not show.
void declare_local(SymbolTable& t, std::string_view name) {
  SymbolEntry& e = entry_for(t, name);
  e.global = false;
  e.weak = false;
  e.declared_local = true;
  push_order(t, name, e);
}

void declare_hidden(SymbolTable& t, std::string_view name) {
  SymbolEntry& e = entry_for(t, name);
  e.hidden = true;
  push_order(t, name, e);
}

// May come before the definition: the entry is then created without a value, and define_symbol and
// define_checked leave the type alone when they fill it in. The same holds for set_size and
// declare_hidden.
void set_type(SymbolTable& t, std::string_view name, std::uint8_t type_code) {
  SymbolEntry& e = entry_for(t, name);
  e.has_type = true;
  e.type_code = type_code;
  push_order(t, name, e);
}

void set_size(SymbolTable& t, std::string_view name, std::uint32_t size) {
  SymbolEntry& e = entry_for(t, name);
  e.elf_size = size;
  push_order(t, name, e);
}

// The value field holds the alignment, not an address, with 0 taken as 1, and the size goes into
// common_size. The entry stays tentative, so a real definition in the same pass can still replace
// it through define_checked.
void declare_common(SymbolTable& t, std::string_view name, std::uint32_t size,
                    std::uint32_t alignment) {
  SymbolEntry& e = entry_for(t, name);
  e.value = static_cast<std::int32_t>(alignment == 0 ? 1 : alignment);
  e.section = SymbolSection::external();
  e.global = true;
  e.tentative = true;
  e.weak = false;
  e.common_size = size;
  // With the current stamp is_defined reports the name as defined, although it is tentative.
  e.defined_in_pass = t.pass_stamp;
  push_order(t, name, e);
}

// Differs from declare_common in three ways: no alignment is kept, the symbol is not global, and
// the pass stamp is left alone.
void declare_common_plain(SymbolTable& t, std::string_view name, std::uint32_t size) {
  auto it = t.entries.find(name);
  if (it == t.entries.end()) {
    SymbolEntry fresh;
    fresh.section = SymbolSection::external();
    it = t.entries.emplace(std::string(name), fresh).first;
  }
  SymbolEntry& e = it->second;
  e.value = 0;
  e.section = SymbolSection::external();
  e.global = false;
  e.tentative = true;
  e.common_size = size;
  push_order(t, name, e);
}

// Changes an existing entry and ignores an unknown name, where declare_global would create it.
// set_common_size behaves the same way.
void mark_global(SymbolTable& t, std::string_view name) {
  if (auto it = t.entries.find(name); it != t.entries.end()) it->second.global = true;
}

void set_common_size(SymbolTable& t, std::string_view name, std::uint32_t size) {
  if (auto it = t.entries.find(name); it != t.entries.end()) it->second.common_size = size;
}

std::optional<SymbolInfo> lookup_info(const SymbolTable& t, std::string_view name) {
  auto it = t.entries.find(name);
  if (it == t.entries.end()) return std::nullopt;
  return info_of(t, name, it->second);
}

// Copies what restore_info needs to put the symbol back. Two members are worked out from the
// table: defined_this_pass from the stamp and pending from the set, so they describe the moment of
// the call.
SymbolInfo info_of(const SymbolTable& t, std::string_view name, const SymbolEntry& e) {
  SymbolInfo i;
  i.register_mirror = e.register_mirror;
  i.common_size = e.common_size;
  i.section = e.section;
  i.value = e.value;
  i.def_start = e.def_start;
  i.def_end = e.def_end;
  i.redefinable = e.redefinable;
  i.def_kind = e.def_kind;
  i.mirrored = e.mirrored;
  i.label = e.label;
  i.tentative = e.tentative;
  i.defined_this_pass = e.defined_in_pass == t.pass_stamp;
  i.has_value = e.has_value;
  i.pending = !t.pending.empty() && t.pending.contains(name);
  return i;
}

// define_symbol runs first because it resets flags and clears the pending mark; the saved values
// are then written over its defaults. Attributes that SymbolInfo does not carry, such as global
// and weak, stay as the table has them.
void restore_info(SymbolTable& t, std::string_view name, const SymbolInfo& i) {
  define_symbol(t, name, i.value, i.section, i.def_start, i.def_end);
  if (i.pending) t.pending.emplace(name);
  SymbolEntry& e = t.entries.find(name)->second;
  e.register_mirror = i.register_mirror;
  e.common_size = i.common_size;
  e.redefinable = i.redefinable;
  e.has_value = i.has_value;
  e.def_kind = i.def_kind;
  e.mirrored = i.mirrored;
  // Can be turned on here but not off, as other mirrored symbols may exist.
  if (i.mirrored) t.mirrored_seen = true;
  e.label = i.label;
  e.tentative = i.tentative;
  // define_symbol has just set the current stamp, which would make a symbol that was merely
  // carried over look defined in this pass.
  if (!i.defined_this_pass) e.defined_in_pass = 0;
}

// Renews the stamp and nothing else: the old value then counts as defined in this pass. An unknown
// name is ignored.
void touch(SymbolTable& t, std::string_view name) {
  if (auto it = t.entries.find(name); it != t.entries.end())
    it->second.defined_in_pass = t.pass_stamp;
}

// A value carried over does not count, because its stamp is 0. Names not defined in the table are
// looked for in setstr_state, if there is one.
bool is_defined(const SymbolTable& t, std::string_view name) {
  if (auto it = t.entries.find(name);
      it != t.entries.end() && it->second.defined_in_pass == t.pass_stamp) {
    return true;
  }
  if (t.setstr_state) {
    // That state has its own mutex, which is held until the search has returned.
    std::lock_guard lock(t.setstr_state->mutex);
    return t.setstr_state->find(name, {}, false).has_value();
  }
  return false;
}

// A reference is noted in t.referenced while the name has no entry and in the entry once there is
// one, so both places must be asked.
bool is_referenced(const SymbolTable& t, std::string_view name) {
  if (t.referenced.contains(name)) return true;
  auto it = t.entries.find(name);
  return it != t.entries.end() && it->second.referenced;
}

bool is_referenced_firm(const SymbolTable& t, std::string_view name) {
  if (auto r = t.referenced.find(name); r != t.referenced.end()) {
    // A tentative note here does not settle it; the entry may have had a firm reference since.
    if (r->second) return true;
  }
  auto it = t.entries.find(name);
  return it != t.entries.end() && it->second.referenced_firm;
}

void mark_referenced(SymbolTable& t, std::string_view name) {
  reference(t, name);
}

// Notes the use and returns the entry, or null for an unknown name. A reference is firm unless
// tentative_refs is set at the time, and a later tentative one does not take firmness away.
const SymbolEntry* reference(SymbolTable& t, std::string_view name) {
  if (auto it = t.entries.find(name); it != t.entries.end()) {
    it->second.referenced = true;
    if (!t.tentative_refs) it->second.referenced_firm = true;
    return &it->second;
  }
  auto r = t.referenced.find(name);
  if (r == t.referenced.end()) {
    // No entry is created for a name that is merely used, so references do not add records to the
    // snapshots.
    t.referenced.emplace(std::string(name), !t.tentative_refs);
  } else {
    r->second = r->second || !t.tentative_refs;
  }
  return nullptr;
}

bool is_pending(const SymbolTable& t, std::string_view name) {
  return !t.pending.empty() && t.pending.contains(name);
}
bool is_extern(const SymbolTable& t, std::string_view name) {
  return !t.externs.empty() && t.externs.contains(name);
}

const SymbolEntry* lookup(const SymbolTable& t, std::string_view name) {
  auto it = t.entries.find(name);
  return it == t.entries.end() ? nullptr : &it->second;
}

const SymbolEntry* lookup_local(SymbolTable& t, std::string_view scope, std::string_view name,
                                bool l_prefix) {
  // t.scratch is reused from call to call to save an allocation, which is why the table is not
  // const here. Its contents last until the next call.
  qualify_local_into(scope, name, l_prefix, t.scratch);
  return lookup(t, t.scratch);
}

// Touches redefinable symbols alone. A plain one disappears from the table and from t.order; an
// extern or global one goes back to a declaration without a value.
void undefine_for_replay(SymbolTable& t, std::string_view name) {
  auto it = t.entries.find(name);
  if (it == t.entries.end() || !it->second.redefinable) return;
  SymbolEntry& e = it->second;
  e.defined_in_pass = 0;
  e.has_value = false;
  e.redefinable = false;
  const bool ext = t.externs.contains(name);
  if (!ext && !e.global) {
    // This ends the entry that e refers to. name is read again on the next line, so it must not be
    // a view of the key being erased.
    t.entries.erase(it);
    std::erase(t.order, name);
    return;
  }
  e.value = 0;
  e.section = ext ? SymbolSection::external() : SymbolSection::absolute();
  e.tentative = true;
  // A weak name may stay undefined, so it does not become pending.
  if (e.global && !e.weak) t.pending.emplace(name);
}

// Works on any symbol that has a value, redefinable or not. Unlike undefine_for_replay it also
// keeps a weak entry, and whatever it keeps becomes pending.
void undefine(SymbolTable& t, std::string_view name) {
  auto it = t.entries.find(name);
  if (it == t.entries.end() || !it->second.has_value) return;
  SymbolEntry& e = it->second;
  const bool ext = t.externs.contains(name);
  if (!ext && !e.global && !e.weak) {
    t.entries.erase(it);
    std::erase(t.order, name);
    t.pending.erase(std::string(name));
    return;
  }
  e.defined_in_pass = 0;
  e.has_value = false;
  e.redefinable = false;
  e.value = 0;
  e.section = ext ? SymbolSection::external() : SymbolSection::absolute();
  e.tentative = true;
  t.pending.emplace(name);
}

void begin_pass(SymbolTable& t) {
  // A new stamp makes earlier definitions count as undefined without visiting them. It skips 0
  // when it wraps, since 0 marks entries that no pass has defined.
  t.pass_stamp = t.pass_stamp == 0xFFFFFFFFu ? 1 : t.pass_stamp + 1;
  t.referenced.clear();
  for (auto& [name, e] : t.entries) {
    e.referenced = false;
    e.referenced_firm = false;
  }
}

// Takes over just what the old pass defined, as forecasts for forward references. Declarations,
// attributes such as global and weak, and the order list are dropped, for the next pass to build
// again.
SymbolTable carry_over(SymbolTable&& old) {
  SymbolTable fresh;
  fresh.mirrored_seen = old.mirrored_seen;
  for (auto& [name, e] : old.entries) {
    if (e.defined_in_pass != old.pass_stamp) continue;
    SymbolEntry n;
    n.register_mirror = e.register_mirror;
    n.section = e.section;
    n.value = e.value;
    n.def_start = e.def_start;
    n.def_end = e.def_end;
    n.def_kind = e.def_kind;
    n.mirrored = e.mirrored;
    n.label = e.label;
    n.redefinable = e.redefinable;
    n.has_value = true;
    // Tentative with stamp 0 lets define_checked accept the first definition of the new pass.
    n.tentative = true;
    n.defined_in_pass = 0;
    fresh.entries.emplace(name, n);
  }
  return fresh;
}

void snapshot(const SymbolTable& t, std::vector<SnapshotRecord>& out) {
  // The names of the table are unique, so the records are in name order;
  // sorting views of the entries moves no strings.
  std::vector<std::pair<std::string_view, const SymbolEntry*>> sorted;
  sorted.reserve(t.entries.size());
  for (const auto& [name, e] : t.entries) sorted.emplace_back(name, &e);
  sort_by_name(sorted, [](const auto& p) { return p.first; });
  // resize keeps the records already in out, and assign below can reuse the storage of their names
  // when the same vector is passed again.
  out.resize(sorted.size());
  for (std::size_t i = 0; i < sorted.size(); ++i) {
    out[i].name.assign(sorted[i].first);
    out[i].value = sorted[i].second->value;
    out[i].section_code = section_code(sorted[i].second->section);
  }
}

// Saves the sorting, but the order is that of the container, so such records are meant for
// matches_in_table_order and not for comparison with a sorted snapshot.
void snapshot_in_table_order(const SymbolTable& t, std::vector<SnapshotRecord>& out) {
  out.resize(t.entries.size());
  std::size_t i = 0;
  for (const auto& [name, e] : t.entries) {
    out[i].name.assign(name);
    out[i].value = e.value;
    out[i].section_code = section_code(e.section);
    ++i;
  }
}

// Compares position by position without building a snapshot. True means that names, values and
// sections all agree; false may also mean that the same symbols came in another order.
bool matches_in_table_order(const SymbolTable& t, const std::vector<SnapshotRecord>& records) {
  // Equal sizes also keep records[i++] within range.
  if (t.entries.size() != records.size()) return false;
  std::size_t i = 0;
  for (const auto& [name, e] : t.entries) {
    const SnapshotRecord& r = records[i++];
    // The numbers are compared first because they are cheaper than the names.
    if (r.value != e.value || r.section_code != section_code(e.section) || r.name != name)
      return false;
  }
  return true;
}

// With l_prefix set, ".Lx" stays as it is and "L1" becomes ".L1", both without the scope.
// Otherwise scope "main" and name "loop" give "main..loop". out is cleared first, so neither scope
// nor name may be a view of it.
void qualify_local_into(std::string_view scope, std::string_view name, bool l_prefix,
                        std::string& out) {
  out.clear();
  if (l_prefix && name.size() >= 2 && name.substr(0, 2) == ".L") {
    out.assign(name);
    return;
  }
  if (l_prefix && !name.empty() && name[0] == 'L') {
    out.push_back('.');
    out.append(name);
    return;
  }
  out.append(scope);
  out.append("..");
  out.append(name);
}

std::string qualify_local(std::string_view scope, std::string_view name, bool l_prefix) {
  std::string out;
  // The 2 is for the dots; the scoped form is the longest of the three, so one allocation is
  // enough.
  out.reserve(scope.size() + name.size() + 2);
  qualify_local_into(scope, name, l_prefix, out);
  return out;
}

// Builds the scoped form whatever the name looks like, with no exception for an L prefix.
std::string join_scope(std::string_view scope, std::string_view name) {
  std::string out(scope);
  out.append("..");
  out.append(name);
  return out;
}

// Accepts digits followed by '$', as in "12$", or "L?" followed by digits, as in "L?12". A bare
// "$" or "L?" is refused, since at least one digit is needed.
bool is_numeric_local(std::string_view name) {
  auto digits = [](std::string_view s) {
    return !s.empty() &&
           std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  if (name.size() >= 2 && name.back() == '$' && digits(name.substr(0, name.size() - 1)))
    return true;
  if (name.size() >= 3 && name.substr(0, 2) == "L?" && digits(name.substr(2))) return true;
  return false;
}

}  // namespace symbol
}  // namespace asm_core
