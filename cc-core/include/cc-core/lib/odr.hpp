// The cross-unit definition check: the struct, union and enum definitions
// of the units of one link compared by name. The driver runs it after
// compiling more than one unit and prints each conflict as a warning; the
// link-time merge runs it too. A conflict never fails a compilation.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "cc-core/ir/ir.hpp"
#include "cc-core/tag_map.hpp"

namespace cc_core::lib {

// A unit's named types: tag name to its C type.
using NamedTypes = ast::TagMap;

// A name defined differently in two units: the unit whose definition the
// merged table keeps (empty when none is known) and the unit that differs.
struct OdrConflict {
  std::string name;
  std::string defining_unit;
  std::string conflicting_unit;
  bool operator==(const OdrConflict&) const = default;
};

struct OdrResult {
  NamedTypes merged;
  std::vector<OdrConflict> conflicts;
};

// True for a struct or union with its member list, or an enum with its
// enumerators; anything else only declares the name.
bool is_tag_definition(const types::CType& type);

// Merges the tables of the units in the order given: the first definition
// of a name is kept (replacing a mere declaration), a later definition
// that differs from it is a conflict, equal definitions are none. Within a
// unit the names are taken in byte order, so the conflicts come out by
// unit, then by name.
OdrResult find_odr_conflicts(const std::vector<std::pair<std::string, NamedTypes>>& units);

// The module's named types, decoded from the texts of its tag definitions
// (the lowering stores each type there in the type system's byte
// encoding); an entry that does not decode is left out.
NamedTypes named_types_of(const IrModule& module);

}  // namespace cc_core::lib
