// The policy's structural checks and the block-correspondence proof. Old
// blocks are matched to new ones by the values their phis define (callee
// values translated through the inline's renaming); each new block serves
// one old block, makes the same calls and costs no more cycles.
#include "opt/inline_policy/checks.hpp"

#include <map>

#include "cc-core/dom.hpp"
#include "cc-core/ir/query.hpp"
#include "opt/inline_policy/flow.hpp"
#include "opt/inline_policy/symbols.hpp"
#include "opt/licm/loops.hpp"

namespace cc_core::inline_policy {
namespace {

const inline_cost::FunctionMeasurement* find_record(const inline_cost::CostRecord& r,
                                                    std::string_view symbol) {
  for (const auto& m : r.function_records)
    if (m.symbol == symbol) return &m;
  return nullptr;
}

// Null stands both for a symbol with no record and for a record without block figures. The pointer
// leads into `r` and lives no longer than it does.
const codegen::BlockWorks* find_works(const inline_cost::CostRecord& r, std::string_view symbol) {
  const auto* m = find_record(r, symbol);
  return m && m->block_works ? &*m->block_works : nullptr;
}

std::string symbol_of(const IrFunction& f, bool register_convention) {
  return policy_symbol_name(f.name, f.conv, register_convention);
}

// The values the block's phis define, translated; none when one cannot be.
std::optional<std::vector<ValId>> block_signature(const IrBlock& b, const ValueMap* map) {
  // A block without phis yields an empty list, which is not the same as none; `match_block_works`
  // refuses both.
  std::vector<ValId> out;
  for (const auto& i : b.insts) {
    const auto* phi = inst_as<inst::Phi>(i);
    if (!phi) continue;
    if (!map) {
      out.push_back(phi->dst);
      continue;
    }
    auto it = map->find(phi->dst);
    // A phi that the inlining turned into a constant has no defining block left to look for, so
    // the whole signature is given up.
    if (it == map->end() || !it->second.is_value()) return std::nullopt;
    out.push_back(static_cast<ValId>(it->second.id()));
  }
  return out;
}

// The block may define further phis besides these. An empty list would match any block with
// instructions, so callers must rule it out first.
bool holds_phis(const IrBlock& b, const std::vector<ValId>& values) {
  if (b.insts.empty()) return false;
  for (ValId v : values) {
    bool found = false;
    for (const auto& i : b.insts)
      if (const auto* phi = inst_as<inst::Phi>(i); phi && phi->dst == v) found = true;
    if (!found) return false;
  }
  return true;
}

}  // namespace

bool holds_kind(const IrFunction& f, IrInstKind kind) {
  for (const auto& b : f.blocks)
    for (const auto& i : b.insts)
      if (inst_kind(i) == kind) return true;
  return false;
}

const IrFunction* find_function(const std::vector<IrFunction>& functions, std::string_view name) {
  for (const auto& f : functions)
    if (f.name == name) return &f;
  return nullptr;
}

// Jump targets are used as indices into the block list. Each step must add a new id, so a cycle
// ends the walk at the first repeat. For blocks 0 to 1 to `ret` the answer is true; with a third
// block that is never reached, two seen against three blocks gives false.
bool is_straight_line(const IrFunction& f) {
  if (f.blocks.empty()) return false;
  HashSet<BlockId> seen;
  std::size_t at = 0;
  for (;;) {
    const IrBlock& b = f.blocks[at];
    if (!seen.insert(b.id).second) return false;
    if (const auto* j = std::get_if<term::Jmp>(&b.term)) {
      if (j->target >= f.blocks.size()) return false;
      at = j->target;
      continue;
    }
    if (std::holds_alternative<term::Ret>(b.term)) return seen.size() == f.blocks.size();
    return false;
  }
}

bool is_acyclic_in_range(const IrFunction& f) {
  // The range test comes first so that dominators are computed only on a graph whose edges all
  // lead to existing blocks.
  for (const auto& b : f.blocks)
    for (BlockId s : ir::unique_successors(b.term))
      if (s >= f.blocks.size()) return false;
  const DomTree t = dom::compute_dominators(f);
  return dom::cfg_is_acyclic_policy(f.blocks.size(), f, t);
}

bool is_provable_callee(const IrFunction& f, std::string_view symbol,
                        const inline_cost::CostRecord& r) {
  // A callee that makes no calls passes with an empty target list; a missing entry means it was
  // not measured and fails.
  auto it = r.call_targets.find(std::string(symbol));
  if (it == r.call_targets.end()) return false;
  for (const auto& t : it->second)
    if (!t) return false;
  if (holds_kind(f, IrInstKind::Asm)) return false;
  return dom::cfg_is_acyclic(f.blocks.size(), f);
}

// Calls are counted by name. If the caller made calls to f and g and the replaced f calls h, the
// pool is f, g, h; taking away f leaves g and h. A new caller calling h and g passes, one calling
// h twice is refused with 12. Calls left over in the pool are no obstacle, so the result may make
// fewer.
PolicyRefusal check_call_targets(const inline_cost::CostRecord& before,
                                 const inline_cost::CostRecord& after, std::string_view result,
                                 const std::vector<std::string>& replaced) {
  if (before.call_targets.empty()) return refuse(5);
  std::map<std::string, std::uint64_t> count;
  auto add = [&](std::string_view name) -> std::optional<PolicyRefusal> {
    auto it = before.call_targets.find(std::string(name));
    if (it == before.call_targets.end()) return refuse(5);
    for (const auto& t : it->second) {
      // An unnamed target could be any function, so it can be neither counted nor matched.
      if (!t) return refuse(12);
      ++count[*t];
    }
    return std::nullopt;
  };
  if (auto r = add(result)) return *r;
  for (const auto& n : replaced)
    if (auto r = add(n)) return *r;
  // Each replaced name uses up one call to itself, so a name listed twice adds its callee's calls
  // twice and needs two calls to take away.
  for (const auto& n : replaced) {
    auto it = count.find(n);
    if (it == count.end() || it->second == 0) return refuse(12);
    --it->second;
  }
  auto now = after.call_targets.find(std::string(result));
  if (now == after.call_targets.end()) return refuse(5);
  for (const auto& t : now->second) {
    if (!t) return refuse(12);
    auto it = count.find(*t);
    if (it == count.end() || it->second == 0) return refuse(12);
    --it->second;
  }
  return {};
}

// Positions are indices into the block list and the instruction list, not block ids, and come in
// program order. They go stale once the caller's blocks or instructions are moved.
std::vector<SitePosition> collect_calls_to(const IrFunction& caller, const IrFunction& callee) {
  std::vector<SitePosition> out;
  for (std::size_t b = 0; b < caller.blocks.size(); ++b)
    for (std::size_t i = 0; i < caller.blocks[b].insts.size(); ++i)
      if (const auto* c = inst_as<inst::Call>(caller.blocks[b].insts[i]);
          c && c->data->fn_name && *c->data->fn_name == callee.name)
        out.emplace_back(b, i);
  return out;
}

std::vector<SitePosition> provable_call_sites(const IrFunction& caller, const IrFunction& callee,
                                              const inline_cost::CostRecord& r,
                                              bool register_convention) {
  // The cheap refusals come first; the sites are collected only once both functions have passed.
  if (callee.external || callee.noinline) return {};
  if (!is_provable_callee(callee, symbol_of(callee, register_convention), r)) return {};
  if (!is_acyclic_in_range(caller)) return {};
  if (holds_kind(caller, IrInstKind::Asm)) return {};
  std::vector<SitePosition> sites = collect_calls_to(caller, callee);
  const licm::LoopDepths depths = licm::loop_depths(caller);
  // The depths are keyed by block id while a site holds a block index, hence the lookup through
  // the block. One site inside a loop drops the others too.
  for (const auto& [b, i] : sites) {
    auto it = depths.find(caller.blocks[b].id);
    if (it != depths.end() && it->second != 0) return {};
  }
  return sites;
}

PolicyRefusal match_block_works(const std::vector<IrBlock>& old_blocks, const ValueMap* map,
                                const std::vector<IrBlock>& new_blocks,
                                const codegen::BlockWorks& old_works,
                                const codegen::BlockWorks& new_works, ClaimedBlocks& claimed) {
  // With nothing measured there is nothing to match, and the empty result counts as accepted.
  // Callers that need figures must check for them beforehand, as `prove_inline_blocks` does for
  // the callee.
  if (old_works.empty()) return {};
  for (const auto& [id, old_work] : old_works) {
    const IrBlock* old_block = nullptr;
    for (const auto& b : old_blocks)
      if (b.id == id) {
        old_block = &b;
        break;
      }
    if (!old_block) return refuse(7);
    auto sig = block_signature(*old_block, map);
    // A block without phis, an entry block for instance, has nothing to be recognised by, so a
    // measured one refuses the proof.
    if (!sig || sig->empty() || new_works.empty()) return refuse(7);
    const IrBlock* chosen = nullptr;
    const codegen::AllocatedBlockWork* new_work = nullptr;
    for (const auto& b : new_blocks) {
      auto w = new_works.find(b.id);
      if (w == new_works.end() || !holds_phis(b, *sig)) continue;
      // Two new blocks that fit would make the match a guess, so the search goes on after the
      // first hit to find a second.
      if (chosen) return refuse(7);
      chosen = &b;
      new_work = &w->second;
    }
    if (!chosen) return refuse(7);
    // Two old blocks must not share one new block, or its cycles would be weighed against each of
    // them separately while the path used to pay for both.
    if (!claimed.insert(chosen->id).second) return refuse(7);
    if (old_work.extension_floor || new_work->extension_floor) return refuse(8);
    if (!same_call_targets(old_work.calls, new_work->calls)) return refuse(12);
    using K = codegen::CostValue::Kind;
    if (old_work.serial_cycles.kind == K::Unknown || new_work->serial_cycles.kind == K::Unknown)
      return refuse(8);
    // The comparison is block by block: a saving of 5 cycles in one block does not make up for 1
    // extra in another.
    if (new_work->serial_cycles.amount > old_work.serial_cycles.amount) return refuse(9);
  }
  return {};
}

// Both versions are looked up under the old function's symbol, and no map is needed because the
// phis are expected to keep their value ids.
PolicyRefusal prove_specialization_blocks(const IrFunction& old_fn, const IrFunction& new_fn,
                                          const inline_cost::CostRecord& before,
                                          const inline_cost::CostRecord& after,
                                          bool register_convention) {
  if (!is_acyclic_in_range(old_fn) || !is_acyclic_in_range(new_fn)) return refuse(8);
  const std::string sym = symbol_of(old_fn, register_convention);
  const auto* a = find_works(before, sym);
  const auto* b = find_works(after, sym);
  if (!a || !b) return refuse(8);
  ClaimedBlocks claimed;
  return match_block_works(old_fn.blocks, nullptr, new_fn.blocks, *a, *b, claimed);
}

PolicyRefusal prove_inline_blocks(const IrFunction& caller, const IrFunction& callee,
                                  const IrFunction& inlined, const ValueMap& map,
                                  const inline_cost::CostRecord& before,
                                  const inline_cost::CostRecord& after, bool register_convention) {
  if (!is_acyclic_in_range(caller) || !is_acyclic_in_range(callee) || !is_acyclic_in_range(inlined))
    return refuse(8);
  const auto* cw = find_works(before, symbol_of(caller, register_convention));
  const auto* ew = find_works(before, symbol_of(callee, register_convention));
  const auto* nw = find_works(after, symbol_of(caller, register_convention));
  if (!cw || !ew || !nw) return refuse(8);
  // Together with the one-to-one claims, the equal counts leave no new block unmatched: 3 caller
  // blocks and 2 callee blocks must claim all 5 new ones. A sixth block would cost cycles that
  // nobody compared.
  if (ew->empty() || cw->size() + ew->size() != nw->size()) return refuse(7);
  // The two passes share this set, so a callee block cannot claim a new block that already answers
  // for one of the caller's.
  ClaimedBlocks claimed;
  if (auto r = match_block_works(caller.blocks, nullptr, inlined.blocks, *cw, *nw, claimed);
      !accepted(r))
    return r;
  return match_block_works(callee.blocks, &map, inlined.blocks, *ew, *nw, claimed);
}

}  // namespace cc_core::inline_policy
