// The symbol table of one assembly pass: labels, equates and SET symbols,
// the declarations that change a symbol's binding, pass stamps and the
// carry-over and snapshot that let the pass driver run to a fixed point,
// reference tracking, and the names under which local labels are stored.
//
// Names are compared byte for byte; any case folding is the caller's.
#pragma once

#include <boost/unordered/unordered_flat_map.hpp>
#include <boost/unordered/unordered_flat_set.hpp>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "asm-core/diagnostic.hpp"

namespace asm_core {

class SetstrState;

// The section word of a symbol and of a relocatable value.
struct SymbolSection {
  enum Kind : std::uint16_t {
    Text = 0,
    Data = 1,
    Bss = 2,
    Extra = 3,
    External = 4,
    Absolute = 0xFFFF,
  };
  std::uint16_t kind = Absolute;
  std::uint16_t index = 0;  // Extra: the named section's number
  std::uint32_t aux = 0;    // External: a number carried with the word

  static SymbolSection text() { return {Text, 0, 0}; }
  static SymbolSection data() { return {Data, 0, 0}; }
  static SymbolSection bss() { return {Bss, 0, 0}; }
  static SymbolSection extra(std::uint16_t i) { return {Extra, i, 0}; }
  static SymbolSection external() { return {External, 0, 0}; }
  static SymbolSection absolute() { return {Absolute, 0, 0}; }
  // From a section number: 0 none, 1 Text, 2 Data, 3 Bss, n >= 4 named section n - 4.
  static SymbolSection from_number(std::uint32_t n);
  // The section number of a word: Text 1, Data 2, Bss 3, Extra index + 4
  // (0xFFFF when that overflows), External and Absolute 0.
  std::uint16_t number() const;
  bool is_absolute() const { return kind == Absolute; }
  friend bool operator==(const SymbolSection&, const SymbolSection&) = default;
};

struct SymbolEntry {
  std::optional<std::uint32_t> register_mirror;
  std::optional<std::uint32_t> common_size;
  std::optional<std::uint32_t> elf_size;
  SymbolSection section;
  std::int32_t value = 0;
  std::uint32_t def_start = 0, def_end = 0;
  std::uint32_t defined_in_pass = 0;
  bool has_type = false;
  std::uint8_t type_code = 0;
  bool global = false;
  bool tentative = false;
  bool weak = false;
  std::uint8_t def_kind = 0;
  bool mirrored = false;
  bool label = false;
  bool hidden = false;
  bool declared_local = false;  // GNU .local: a later .comm allocates in BSS
  bool has_value = false;
  bool redefinable = false;
  bool in_order = false;
  bool referenced = false;
  bool referenced_firm = false;
};

struct SymbolInfo {
  std::optional<std::uint32_t> register_mirror;
  std::optional<std::uint32_t> common_size;
  SymbolSection section;
  std::int32_t value = 0;
  std::uint32_t def_start = 0, def_end = 0;
  bool redefinable = false;
  std::uint8_t def_kind = 0;
  bool mirrored = false;
  bool label = false;
  bool tentative = false;
  bool defined_this_pass = false;
  bool has_value = false;
  bool pending = false;
};

struct SnapshotRecord {
  std::string name;
  std::int32_t value = 0;
  std::uint32_t section_code = 0;
  friend bool operator==(const SnapshotRecord&, const SnapshotRecord&) = default;
};

struct NameHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const;
};
struct NameEq {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const { return a == b; }
};
using NameSet = boost::unordered_flat_set<std::string, NameHash, NameEq>;
template <class V>
using NameMap = boost::unordered_flat_map<std::string, V, NameHash, NameEq>;

struct SymbolTable {
  std::vector<std::string> order;
  NameMap<SymbolEntry> entries;
  NameSet externs;
  NameMap<std::uint32_t> sy2_values;
  NameSet pending;
  NameMap<bool> referenced;  // name -> firm
  std::string scratch;
  std::shared_ptr<SetstrState> setstr_state;
  std::uint32_t pass_stamp = 1;
  // Some name of this table was declared weak: until then no entry is, and
  // the evaluators skip their weak-symbol checks.
  bool weak_declared = false;
  // Some entry of this table has been a register list's mirror: until
  // then none is, and the register-name checks look no name up.
  bool mirrored_seen = false;
  bool undefined_as_external = false;
  bool tentative_refs = false;
};

namespace symbol {

void define_symbol(SymbolTable& t, std::string_view name, std::int32_t value, SymbolSection section,
                   std::uint32_t def_start, std::uint32_t def_end);
void define_label(SymbolTable& t, std::string_view name, std::int32_t value, SymbolSection section,
                  std::uint32_t def_start, std::uint32_t def_end);
void define_label_mirrored(SymbolTable& t, std::string_view name, std::int32_t value,
                           std::uint32_t def_start, std::uint32_t def_end);
// The entry of the name afterwards (valid until the table changes).
SymbolEntry& define_checked(SymbolTable& t, std::string_view name, std::int32_t value,
                            SymbolSection section, std::uint8_t def_kind, std::uint32_t def_start,
                            std::uint32_t def_end, AsmDiagnosticSink& sink, std::string_view file,
                            bool quiet, bool force);
void define_owned(SymbolTable& t, std::string name, std::int32_t value, SymbolSection section,
                  bool global);

void declare_global(SymbolTable& t, std::string_view name);
void declare_external(SymbolTable& t, std::string_view name);
void declare_weak(SymbolTable& t, std::string_view name);
void declare_local(SymbolTable& t, std::string_view name);
void declare_hidden(SymbolTable& t, std::string_view name);
void set_type(SymbolTable& t, std::string_view name, std::uint8_t type_code);
void set_size(SymbolTable& t, std::string_view name, std::uint32_t size);
void declare_common(SymbolTable& t, std::string_view name, std::uint32_t size,
                    std::uint32_t alignment);
void declare_common_plain(SymbolTable& t, std::string_view name, std::uint32_t size);
void mark_global(SymbolTable& t, std::string_view name);
void set_common_size(SymbolTable& t, std::string_view name, std::uint32_t size);

std::optional<SymbolInfo> lookup_info(const SymbolTable& t, std::string_view name);
// The info of an entry of the table found under `name`.
SymbolInfo info_of(const SymbolTable& t, std::string_view name, const SymbolEntry& e);
void restore_info(SymbolTable& t, std::string_view name, const SymbolInfo& info);
void touch(SymbolTable& t, std::string_view name);
bool is_defined(const SymbolTable& t, std::string_view name);
bool is_referenced(const SymbolTable& t, std::string_view name);
bool is_referenced_firm(const SymbolTable& t, std::string_view name);
void mark_referenced(SymbolTable& t, std::string_view name);
// Marks the name referenced, as mark_referenced does, and answers its
// entry (none for a name the table does not hold) from the same search.
const SymbolEntry* reference(SymbolTable& t, std::string_view name);
bool is_pending(const SymbolTable& t, std::string_view name);
bool is_extern(const SymbolTable& t, std::string_view name);
const SymbolEntry* lookup(const SymbolTable& t, std::string_view name);
const SymbolEntry* lookup_local(SymbolTable& t, std::string_view scope, std::string_view name,
                                bool l_prefix);
void undefine_for_replay(SymbolTable& t, std::string_view name);
// Withdraws a definition: the entry goes unless a directive declared the
// name, which then stays declared, undefined, with value 0.
void undefine(SymbolTable& t, std::string_view name);
void begin_pass(SymbolTable& t);
SymbolTable carry_over(SymbolTable&& old);
void snapshot(const SymbolTable& t, std::vector<SnapshotRecord>& out);
// The same records in the table's own iteration order, unsorted, and
// whether a table still holds exactly such records in that order. A table
// that changed only its values keeps its order, so comparing against a
// record taken earlier needs no sort; any other difference answers false.
void snapshot_in_table_order(const SymbolTable& t, std::vector<SnapshotRecord>& out);
bool matches_in_table_order(const SymbolTable& t, const std::vector<SnapshotRecord>& records);

void qualify_local_into(std::string_view scope, std::string_view name, bool l_prefix,
                        std::string& out);
std::string qualify_local(std::string_view scope, std::string_view name, bool l_prefix);
std::string join_scope(std::string_view scope, std::string_view name);
bool is_numeric_local(std::string_view name);

}  // namespace symbol
}  // namespace asm_core
