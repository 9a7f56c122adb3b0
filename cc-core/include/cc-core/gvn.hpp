// Value replacement, alias information and global value numbering.
//
// Passes decide, value by value, which uses should read something else, and
// then rewrite the whole function in one sweep. Value numbering makes each
// pure computation (and, with load numbering, each load whose value memory
// is known to hold) read the result of a dominating one; the alias record
// tells it, and the loop passes, which memory accesses cannot overlap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cc-core/ir/ir.hpp"

namespace cc_core {

struct GlobalNameSets;
struct MemoryObjects;

namespace gvn {

// x -> op: every use of x reads op (a value or a constant) instead. The
// instruction defining x stays where it is.
using ReplacementMap = HashMap<ValId, IrOperand>;

// Rewrites every value operand of every instruction and terminator that the
// map names; results, types, flags, block ids and names are never touched.
// Chains are not followed: with x -> y and y -> z, uses of x read y.
void replace_uses(IrFunction& f, const ReplacementMap& map);

// A flow-insensitive picture of one function's pointers, built once from
// the function as it stands and never updated.
struct AliasInfo {
  HashSet<ValId> allocas;
  HashMap<ValId, std::string> global_addresses;
  // Gep result -> (base, byte offset) for geps with a constant offset.
  HashMap<ValId, std::pair<ValId, std::int64_t>> constant_offsets;
  // The value a pointer is derived from (adds, casts, geps, induction phis).
  HashMap<ValId, ValId> parents;
  HashSet<ValId> escaping_allocas;
  HashSet<std::string> private_globals;
  HashSet<ValId> noalias_values;
  HashSet<ValId> params;
  // Answers of the walks over the fixed tables, filled as queries ask:
  // the parent-walk root and the constant-offset base of a value.
  mutable HashMap<ValId, ValId> root_memo;
  mutable HashMap<ValId, std::pair<ValId, std::int64_t>> offset_memo;
};

// Bytes a load or store of the type touches.
std::uint32_t access_size(IrType ty);

AliasInfo compute_alias_info(const IrFunction& f, const GlobalNameSets& names);
// The same without any knowledge of the module's globals.
AliasInfo compute_alias_info_fresh(const IrFunction& f);

// True unless the accesses of size_a bytes at a and size_b bytes at b are
// proved not to overlap.
bool pointers_may_alias(ValId a, std::uint32_t size_a, ValId b, std::uint32_t size_b,
                        const AliasInfo& info, const ReplacementMap& repl);
// One pointer of such queries with its walks done once, for asking about
// many accesses against one (a store against every remembered location).
struct AliasQueryPointer {
  ValId v = 0;
  ValId root = 0;  // the parents followed
  ValId obj = 0;   // pointer_root
  ValId base = 0;  // the constant-offset base and the offset from it
  std::int64_t offset = 0;
};
AliasQueryPointer prepare_alias_pointer(ValId v, const AliasInfo& info, const ReplacementMap& repl);
// The answer of the query above with b prepared under the same info and
// replacements.
bool pointers_may_alias(ValId a, std::uint32_t size_a, const AliasQueryPointer& b,
                        std::uint32_t size_b, const AliasInfo& info, const ReplacementMap& repl);
// The query's answer for two accesses whose underlying pointers obj_a and
// obj_b differ, which depends on those two alone, unless both are addresses
// of one global (none then: the offsets decide).
std::optional<bool> objects_may_alias(ValId obj_a, ValId obj_b, const AliasInfo& info);
// The value a pointer ultimately points through, parents and replacements
// followed.
ValId pointer_root(ValId v, const AliasInfo& info, const ReplacementMap& repl);
// The base reached through constant-offset geps and the summed offset.
std::pair<ValId, std::int64_t> constant_offset_base(
    ValId v, const HashMap<ValId, std::pair<ValId, std::int64_t>>& offsets);

struct AddressBase {
  ValId base = 0;
  std::int64_t offset = 0;
  const std::string* name = nullptr;  // the global's name when the base is one
};
// The base and offset of an address through geps and replacements; none
// when the offset overflows or the replacement chain is too long.
std::optional<AddressBase> address_base(ValId v, const AliasInfo& info,
                                        const ReplacementMap& repl);
// True for a pointer into a stack slot whose address never escapes.
bool is_private_stack_pointer(const AliasInfo& info, ValId v);

// Remembered loads keyed by (pointer, accessed type).
using LocationKey = std::pair<ValId, IrType>;
using RememberedLoads = HashMap<LocationKey, ValId>;
// Removes every entry a store of store_size bytes through store_ptr may
// overwrite; memory objects are asked where the alias rules cannot tell.
void invalidate_aliased_entries(RememberedLoads& loads, ValId store_ptr, std::uint32_t store_size,
                                const AliasInfo& info, MemoryObjects& objects, std::size_t& budget);

// Global value numbering; true when the function changed. Late mode keeps
// the numbering of each block to itself.
bool run_gvn(IrFunction& f, bool load_numbering, const GlobalNameSets& names, bool late);
bool run_gvn_fresh(IrFunction& f, bool load_numbering);

}  // namespace gvn

namespace fold {

// What a run of the join-block load promotion did: the block visits of its
// analysis against the budget, whether it reached its fixed point within
// it, and whether it changed the function.
struct JoinLoadsResult {
  std::uint64_t visits = 0;
  std::uint64_t limit = 0;
  bool changed = false;
  bool completed = true;
};

// A load of a global in a join block, before anything there may change it,
// reads the values every predecessor last stored to it (a phi of them, or
// the one value). The function is changed only when the analysis reaches
// its fixed point within `limit` block visits.
JoinLoadsResult promote_join_global_loads(IrFunction& f, std::uint64_t limit);

}  // namespace fold

namespace fold_readonly {

// Equality tests of an element of a read-only table of this module (read
// at a varying index) against a constant, decided from the set of values
// the table holds; branches on them become jumps. Every step is charged to
// `budget`; running out changes nothing. True when a test was folded.
bool fold_readonly_integer_domains(IrFunction& f, const std::vector<IrGlobal>& globals,
                                   std::uint64_t budget);

}  // namespace fold_readonly
}  // namespace cc_core
