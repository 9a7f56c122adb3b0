// The shared list and map steps over the middle end's own records (see
// record_routines.hpp and work_records.hpp): each keeps its input's order.
#include "cc-core/record_routines.hpp"

#include <algorithm>

#include "cc-core/ir/query.hpp"
#include "opt/work_records.hpp"

namespace cc_core {

namespace memfold {

// The predicate owns its copy of the ids, so it may outlive the caller's set. A block passes when
// its id is in the set and one of its successors is the target.
std::function<bool(const IrBlock&)> block_branches_to(HashSet<BlockId> ids, BlockId target) {
  return [ids = std::move(ids), target](const IrBlock& b) {
    if (!ids.contains(b.id)) return false;
    const auto succs = ir::unique_successors(b.term);
    return std::find(succs.begin(), succs.end(), target) != succs.end();
  };
}

// Gives a record when exactly one value is known for the global: {7} yields 7, while {7, 9}, an
// empty set or a missing name yields nothing.
std::optional<SingleValueGlobal> single_value_global(const HashMap<std::string, std::set<std::uint64_t>>& values,
                                                     const IrGlobal& g) {
  auto it = values.find(g.name);
  if (it == values.end() || it->second.size() != 1) return std::nullopt;
  return SingleValueGlobal{g.name, g.size, *it->second.begin()};
}

// Here a name that is present suffices, so an empty value list still gives a record.
std::optional<GlobalValueList> global_value_list(const HashMap<std::string, std::vector<std::uint64_t>>& values,
                                                 const IrGlobal& g) {
  auto it = values.find(g.name);
  if (it == values.end()) return std::nullopt;
  return GlobalValueList{g.name, g.init, g.size, it->second};
}

}  // namespace memfold

namespace purity {
// On a name clash the flag from `from` wins over the one already in `into`; `from` ends up empty.
void merge_name_flags(HashMap<std::string, bool>&& from, HashMap<std::string, bool>& into) {
  for (auto& [name, flag] : from) into.insert_or_assign(name, flag);
  from.clear();
}
}  // namespace purity

namespace ivopts {
// Ids in both sets merge into one, and `from` ends up empty.
void merge_id_sets(HashSet<ValId>&& from, HashSet<ValId>& into) {
  into.insert(from.begin(), from.end());
  from.clear();
}
}  // namespace ivopts

namespace inline_cost {
// One pair per input name, repeated names included, so the result lines up with `names` position
// by position.
std::vector<std::pair<std::string, bool>> mark_defined_names(const std::vector<std::string>& names,
                                                             const IrModule& module) {
  HashSet<std::string> defined;
  for (const IrFunction& f : module.functions) defined.insert(f.name);
  std::vector<std::pair<std::string, bool>> out;
  out.reserve(names.size());
  for (const std::string& n : names) out.emplace_back(n, defined.contains(n));
  return out;
}

// Stops at the first result without an entry. With results a, b, c and entries for a and c, it
// returns a alone and sets kNoEntry. On success `status` is not written, so the caller has to
// initialise it.
std::vector<MatchedFunction> match_function_entries(
    const std::vector<LoweredFigures>& results,
    const std::vector<std::pair<std::string, std::uint32_t>>& entries, std::uint8_t& status) {
  std::vector<MatchedFunction> out;
  if (entries.empty()) {
    status = kNoEntry;
    return out;
  }
  for (const LoweredFigures& r : results) {
    // The first entry with the name wins when a name is listed twice.
    auto it = std::find_if(entries.begin(), entries.end(),
                           [&](const auto& e) { return e.first == r.name; });
    if (it == entries.end()) {
      status = kNoEntry;
      break;
    }
    out.push_back({r.name, r.text_bytes, r.cycles, it->second});
  }
  return out;
}

// Strings and block lists are moved out of the records, and the emptied records are then cleared
// so nobody reads them.
std::vector<WorkSummary> summarize_work_records(std::vector<codegen::FunctionMeasurementRecord>&& records) {
  std::vector<WorkSummary> out;
  out.reserve(records.size());
  for (codegen::FunctionMeasurementRecord& r : records)
    out.push_back({std::move(r.symbol), r.allocation, r.has_raw_text, std::move(r.block_works),
                   std::move(r.flow)});
  records.clear();
  return out;
}

// The record is taken by value because its parts are moved into the result.
FunctionMeasurement scan_block_records(codegen::FunctionMeasurementRecord trial, const IrFunction* f) {
  const auto has_asm = [](const IrFunction& fn) {
    for (const IrBlock& b : fn.blocks)
      for (const IrInst& i : b.insts)
        if (inst_kind(i) == IrInstKind::Asm) return true;
    return false;
  };
  FunctionMeasurement m;
  m.symbol = std::move(trial.symbol);
  m.flow = std::move(trial.flow);
  m.call_targets = std::move(trial.call_targets);
  m.inline_asm = std::move(trial.inline_asm);
  m.allocation = trial.allocation;
  m.block_works = std::move(trial.block_works);
  // Raw text may go untimed when the function is known and holds no inline assembly; a null `f`
  // gives false.
  m.untimed_allowed = trial.has_raw_text && f && !has_asm(*f);
  return m;
}
}  // namespace inline_cost

namespace lto {
void clone_global_records(const std::vector<IrGlobal>& globals,
                          HashMap<std::string, std::vector<GlobalReloc>>& into) {
  // A global without relocations leaves an existing entry of its name as it was; one with
  // relocations replaces it.
  for (const IrGlobal& g : globals)
    if (!g.relocs.empty()) into.insert_or_assign(g.name, g.relocs);
}
}  // namespace lto

}  // namespace cc_core
