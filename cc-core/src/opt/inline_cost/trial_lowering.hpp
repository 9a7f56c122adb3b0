// Trial lowering: a module is measured by compiling it, the back end in its
// measurement mode and the built-in assembler with its cycle listing and
// per-function summary, into one cost record; a changed module is measured
// again with the previous record's figures for the functions that neither
// changed nor reach a changed one.
#pragma once

#include <optional>
#include <set>
#include <span>
#include <string>

#include <asm-core/listing.hpp>

#include "base/result.hpp"
#include "cc-core/context.hpp"
#include "opt/inline_cost/cost_record.hpp"

namespace cc_core::inline_cost {

// One piece of the measured text assembled on its own: a function's text,
// or the frame (what comes before the first function and after the last).
// A symbol the piece does not define is an outside one, so every reference
// to another function or to data takes the form the link resolves, and a
// function's bytes follow from its own text alone.
struct AssembledPiece {
  std::string text;  // as emitted, before the text peephole
  // Its text-section lines that belong to a function.
  std::vector<asm_core::listing::CycleReportRecord> lines;
  // The function names of those lines, in order of first appearance.
  std::vector<std::string> names;
  // The summary's first entry of each name: the name and its bytes.
  std::vector<std::pair<std::string, std::uint32_t>> function_bytes;
  std::uint32_t text_bytes = 0;
};

struct AssembledPieces {
  HashMap<std::string, std::shared_ptr<const AssembledPiece>> functions;  // by symbol
  std::shared_ptr<const AssembledPiece> frame;
  // The symbols of the functions in the text section, which a function's
  // piece places after it when it names them.
  HashSet<std::string> near;
};

// The only failure: nothing could be measured.
inline constexpr std::uint8_t kMeasurementFailed = 10;

struct LoweredModule {
  std::string text;
  std::vector<codegen::FunctionMeasurementRecord> records;
  codegen::CalleeSummary callees;
  codegen::PreviousEmission emission;
};

// With `reemit` and `previous`, only the named functions are emitted again
// (and get records); the others' texts come from `previous`.
base::Result<LoweredModule, std::uint8_t> lower_for_measurement(
    const IrModule& m, const CompileOptions& o, const CcContext& ctx,
    const HashSet<std::string>* reemit = nullptr, const codegen::PreviousEmission* previous = nullptr);

// `functions` and `records` pair by position (a function may be absent).
// With `function_texts` (the text's functions in order, symbol and text),
// each function and the frame are assembled on their own, a piece whose
// text `previous` holds unchanged is taken from it, and the record keeps
// its pieces; when the text does not split into them it is assembled
// whole. With `earlier` too, a function in `kept` whose piece is taken
// over keeps its cycles and native-word work from `earlier` (the record
// `previous` belongs to) instead of reading its lines again.
base::Result<CostRecord, std::uint8_t> assemble_and_measure(
    const std::vector<const IrFunction*>& functions, std::vector<FunctionMeasurement> records,
    const CompileOptions& o, fs::FileSystem& fs, bool native_words, const std::string& text,
    codegen::CalleeSummary callees,
    const std::vector<std::pair<std::string, std::string>>* function_texts = nullptr,
    const AssembledPieces* previous = nullptr, const CostRecord* earlier = nullptr,
    const HashSet<std::string>* kept = nullptr);

// A module whose text does not assemble (a branch out of the word
// form's reach) is measured again with far branches everywhere, as the
// compilation itself falls back to them at last.
base::Result<CostRecord, std::uint8_t> measure_function(const IrModule& m, const CompileOptions& o,
                                                        const CcContext& ctx, bool native_words);

// The options a re-measurement against `record` lowers with: `o`, with far
// branches when the record was measured with them (`storage` holds that
// copy).
const CompileOptions& record_options(const CostRecord& record, const CompileOptions& o,
                                     CompileOptions& storage);

// The new module measured against the previous one: only the functions that
// changed, and those that call them or take their address, get new
// figures (and, when the previous record knows its emission, are the only
// ones compiled again); the others keep the previous record's.
base::Result<CostRecord, std::uint8_t> cost_report(const IrModule& m,
                                                   std::span<const IrFunction> previous,
                                                   const CostRecord& previous_record,
                                                   const CompileOptions& o, const CcContext& ctx);

// The changed functions of `m` against `previous`, closed over the
// functions that call them or take their address.
std::set<std::string> affected_functions(const IrModule& m, std::span<const IrFunction> previous);

// Each symbol a function calls or takes the address of, to the names of
// the functions that do (each once, in module order).
using ReferrerIndex = HashMap<std::string, std::vector<std::string>>;
ReferrerIndex index_referrers(const IrModule& m);
// `changed` closed over their referrers, leaving out the functions named
// in `absent`.
std::set<std::string> close_over_referrers(const std::vector<std::string>& changed,
                                           const ReferrerIndex& referrers,
                                           const HashSet<std::string>& absent);

// `cost_report` of `m` with `affected` given (the changed functions closed
// over their referrers, against the module `previous_record` measured):
// the functions emitted again are cleaned in place and put back after, so
// `m` ends as it was given and no copy of the module is made.
base::Result<CostRecord, std::uint8_t> cost_report_in_place(IrModule& m,
                                                            const std::set<std::string>& affected,
                                                            const CostRecord& previous_record,
                                                            const CompileOptions& o,
                                                            const CcContext& ctx);

// Where a trial module's functions stand against the record it is measured
// against: the positions of that record's lists the trial takes out (and
// the names of their functions), the positions it measures afresh with
// the trial module's position of their function, and the trial module's
// positions of the functions that follow the lists' (all ascending).
struct TrialLayout {
  std::vector<std::size_t> removed;
  std::vector<std::string> removed_names;
  std::vector<std::pair<std::size_t, std::size_t>> replaced;
  std::vector<std::size_t> appended;
};

// `cost_report_in_place` of the trial module `m` (its changes put in),
// laid out against `previous_record` as `layout` says: only the affected
// functions are emitted and assembled, and the record shares every other
// entry with `previous_record` (it keeps no emission or pieces of its
// own). None when the record or the module does not allow it (no index of
// the emission or no pieces, assembly outside functions, a piece naming
// symbols beside its function's); `m` is then as it was given.
std::optional<base::Result<CostRecord, std::uint8_t>> changed_cost_report(
    IrModule& m, const std::set<std::string>& affected, const TrialLayout& layout,
    const CostRecord& previous_record, const CompileOptions& o, const CcContext& ctx);

bool functions_equal(const IrFunction& a, const IrFunction& b);

}  // namespace cc_core::inline_cost
