// The whole-program steps of link-time optimisation: each takes the merged
// module of every unit and returns true when it changed it.
//
// The steps that need to know which symbols may be written through their
// address or whose address leaves the module's sight take that knowledge as
// an `ExposureFacts` record, which the caller fills from its global access
// analysis afresh before each step.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cc-core/ir/ir.hpp"

namespace cc_core::lto {

// The names of the symbols (globals and functions) of the merged module
// that may be written through their address or whose address escapes:
// stored into memory, passed to code outside the module, handed to inline
// assembly, placed into a global's initial data, or returned from an
// exported function. A name outside the set is only ever loaded from.
struct ExposureFacts {
  HashSet<std::string> exposed;
};

// Private, never-written globals with equal initial data, size, alignment
// and relocations are stored once; references to the others name the first.
bool coalesce_globals(IrModule& m, const ExposureFacts& exposure);

// Functions whose bodies are equal up to a renaming of values and blocks
// share one body; references to the others name the survivor. A folded
// function whose address is taken stays as a thunk calling the survivor.
bool fold_identical_functions(IrModule& m);
// Pairs left value l with right value r in the one-to-one pairing held by
// the two maps; false when either is already paired with another.
bool pair_values(ValId l, ValId r, HashMap<ValId, ValId>& left_to_right,
                 HashMap<ValId, ValId>& right_to_left);

// Private functions lose the parameters they never read, and their direct
// calls the matching arguments.
bool prune_parameters(IrModule& m);
// Private functions whose result no direct call reads return void.
bool prune_return_values(IrModule& m);
// Keeps entry i of `params` when i is past `keep` or keep[i] is true, in
// order, and enters the ValId of every kept parameter into `kept`.
void collect_used_parameters(std::vector<IrParam>& params, const std::vector<bool>& keep,
                             HashSet<ValId>& kept);

// Indirect calls through a slot of a never-written table of function
// addresses, or through a function's address, become direct calls.
bool devirtualize_tables(IrModule& m, const ExposureFacts& exposure);

// A pointer parameter of a private function that receives the same global
// address at every call takes that address inside the function instead.
bool global_pointers(IrModule& m);

// Pointer parameters that every call gives a distinct object join the
// function's no-alias set; loads from never-written globals are marked.
bool infer_noalias(IrModule& m, const ExposureFacts& exposure);

// Pointer parameters of private functions that every call gives a provably
// even address join the function's even-parameter set.
bool pointer_evenness(IrModule& m);

// Constant arguments: one every call passes is substituted in the callee;
// differing constant patterns get copies of the callee.
bool interprocedural_constants(IrModule& m);
// Replaces the operands of the kinds that take a constant (binop operands,
// cast, neg and not sources, stored values, call arguments, phi inputs;
// returned values, branch conditions and switch selectors) found in `consts`.
void substitute_constant_params(IrInst& i, const HashMap<ValId, std::int64_t>& consts);
void substitute_constant_params(IrTerminator& t, const HashMap<ValId, std::int64_t>& consts);

}  // namespace cc_core::lto
