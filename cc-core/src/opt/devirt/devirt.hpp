// Devirtualisation: calls through function pointers whose target the
// function's own code decides become direct calls, calls through a small
// table of functions built on the stack become a switch of direct calls,
// search loops over constant tables of records unroll into a chain of
// direct calls, and the ranges of call arguments flow into the callees'
// parameter facts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "cc-core/ir/ir.hpp"
#include "cc-core/ir/query.hpp"

namespace cc_core::devirt {

// One pass over one function: any number of calls whose target is one
// known function of `fn_names` become direct, or else one call through a
// stack table at a variable index becomes a switch. True when changed.
bool rewrite_call_targets(IrFunction& f, const HashSet<std::string>& fn_names);

// A global table that no code writes: its relocations by byte offset.
struct ConstTable {
  const std::vector<std::uint8_t>* bytes = nullptr;
  HashMap<std::int64_t, std::string> relocs;
};

// How instructions are copied with what the copy learns of addresses into
// a constant table: a load of a function pointer from a known offset
// becomes that function's address, and a call through it a direct call.
struct ResolveContext {
  ValId* counter = nullptr;
  IndexMap<ValId, IrType>* value_types = nullptr;
  HashMap<ValId, std::string> addr_names;
  HashMap<ValId, std::pair<std::string, std::int64_t>> ptr_offsets;
  std::string table_name;
  const ConstTable* table = nullptr;
  const HashSet<std::string>* fn_names = nullptr;
};
void clone_resolved_insts(BlockBody& out, ResolveContext& ctx, const std::vector<IrInst>& src,
                          HashMap<ValId, IrOperand>& map);

// Adds every function name a text names (bare, or after one leading
// underscore or at sign) to `escaping`.
void scan_text_for_function_names(std::string_view text, const HashSet<std::string>& fn_names,
                                  HashSet<std::string>& escaping);

// Records in each callee whose every call is visible the merged range of
// each argument over its call sites; true when a fact was added or changed.
// With `narrowed`, also the functions (by position) whose facts changed.
bool propagate_argument_ranges(IrModule& m, std::vector<std::size_t>* narrowed = nullptr);

// A pointer parameter that every call passes as one address: a constant
// (null among them, as a 32-bit value) or a global's address.
struct PointerArgument {
  std::string function;
  ValId param = 0;
  std::int64_t constant = 0;
  std::optional<std::string> symbol;
};

// The pointer parameters of the functions whose every call is visible
// that all calls pass as one address, by function position, then
// parameter position.
std::vector<PointerArgument> constant_pointer_arguments(const IrModule& m);

// The module's constant tables: initialised globals of addresses that no
// code writes, read-only or file-local and unescaped, neither weak nor
// placed in a section of their own.
HashMap<std::string, ConstTable> constant_tables(const IrModule& m);

// Unrolls the first search loop over a constant table of one to eight
// records into a chain of tests with direct calls; true when it did.
bool unroll_table_search(IrFunction& f, const HashMap<std::string, ConstTable>& tables,
                         const HashSet<std::string>& fn_names);

// The table address A is of record P: (table, stride, byte offset).
std::optional<std::tuple<std::string, std::uint32_t, std::int64_t>> resolve_table_address(
    const std::vector<IrBlock>& blocks, ValId a, ValId p);

}  // namespace cc_core::devirt

namespace cc_core {
// The step: search loops unrolled, call targets rewritten, argument ranges
// propagated. True when anything changed.
bool run_devirt(IrModule& m);
}  // namespace cc_core
