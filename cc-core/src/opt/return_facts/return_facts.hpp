// What is known of the values functions return, and its use at the call
// sites: a result known to be a constant replaces the call's result where
// it is only compared or branched on, a call of a parameterless function
// returning a constant becomes the constant, and a function whose result no
// call reads any more stops returning it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cc-core/ir/ir.hpp"
#include "cc-core/options.hpp"
#include "opt/fold/const_function.hpp"

namespace cc_core::return_facts {

// One function's returned value: the same constant on every path, or 0
// whenever the arguments at two positions are the same value.
struct ReturnFact {
  enum class Kind : std::uint8_t { Const, EqualArgsZero };
  Kind kind = Kind::Const;
  std::uint32_t first = 0;
  std::uint32_t second = 0;
  std::vector<IrType> param_tys;
  std::int64_t value = 0;  // normalised to the return type
  IrType ret_ty = IrType::I32;
  bool operator==(const ReturnFact&) const = default;
};

// By function name; empty when nothing is known.
using ReturnFacts = HashMap<std::string, ReturnFact>;

// The functions' facts within `budget` work units (charged); none when the
// budget ran out. The module is only read.
std::optional<ReturnFacts> compute_return_facts(const IrModule& m, std::uint64_t& budget);

// Replaces the results of qualifying calls by their facts where every use
// is a comparison, a branch condition or a switch selector; the calls stay.
// Unchanged (false) when the budget runs out.
bool apply_return_facts(const ReturnFacts& facts, IrFunction& f, std::uint64_t& budget);

// Functions with a fact whose every call has lost its result return
// nothing; true when one did.
bool drop_unused_fact_results(IrModule& m, std::uint64_t& budget);

// The trivial constant return of each parameterless function whose one
// block returns a constant, by name (a later function of a name replaces an
// earlier one). Weak functions and the names of alias pairs are left out:
// the link may bind their calls to another definition.
struct TrivialEntry {
  IrType ret_ty = IrType::I32;
  const_eval::TrivialReturn result;
};
HashMap<std::string, TrivialEntry> collect_trivial_returns(const IrModule& m);

// Inserts the leading names, both names of every alias pair, then the
// trailing names.
void insert_pair_names(HashSet<std::string>& set, const std::vector<std::string>* leading,
                       const std::vector<std::pair<std::string, std::string>>& aliases,
                       const std::vector<std::string>* trailing);

// Calls of parameterless functions that trivially return a constant become
// the constant (a converted constant becomes the conversion); true when a
// call was rewritten. `changed`, when given, receives the positions of the
// functions rewritten.
bool fold_constant_calls(IrModule& m, std::vector<std::size_t>* changed = nullptr);

// The step: facts applied to every function, with the argument facts when
// constant folding is on, each changed function cleaned up, then the unused
// results dropped; with dead-code elimination on, also the results no call
// reads and the parameters nothing reads of the functions only this module
// calls. With `keep_shared_constants`, a parameter every call passes as one
// wide constant stays a parameter where the constant would stand in a phi
// and elsewhere too (for the last run, when no inlining follows to use
// it). True when anything changed.
bool run_return_facts(IrModule& m, const OptFlags& flags, bool keep_shared_constants = false);

// The step once more after later clean-ups, round after round until one
// changes nothing (at most `rounds`): parameterless functions that compute
// a constant fold into their callers, the argument ranges are gathered
// again, then the step runs, and the functions it pruned and their callers
// lose the code that fed a dropped argument or result. True when anything
// changed.
bool repeat_call_facts(IrModule& m, const OptFlags& flags, int rounds = 8);

}  // namespace cc_core::return_facts
