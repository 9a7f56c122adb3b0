// The inline-assembly preservation check of an inlined call site. Every
// statement of the inlined caller must be one of the old caller's or one
// of the callee's (in the caller's values), each running under exactly the
// path condition it ran under before (the callee's conjoined with the call
// block's); none lost, none added. The generated code must then show the
// same statements: the trial's observations for the caller are those of
// the old caller and of the callee, in any order.
#include <algorithm>

#include "cc-core/lib/inst_copy.hpp"
#include "opt/inline_policy/asm_check.hpp"
#include "opt/inline_policy/bdd.hpp"
#include "opt/inline_policy/checks.hpp"
#include "opt/inline_policy/symbols.hpp"

namespace cc_core::inline_policy {

AsmData clone_asm_payload(const AsmData& a) { return a; }

std::optional<std::size_t> find_asm_statement(const std::vector<std::pair<AsmData, BddRef>>& pairs,
                                              const AsmData& a, BddRef cond) {
  for (std::size_t k = 0; k < pairs.size(); ++k)
    if (pairs[k].second == cond && pairs[k].first == a) return k;
  return std::nullopt;
}

std::optional<std::size_t> find_asm_observation(const std::vector<codegen::MarkedAsmLine>& list,
                                                const codegen::MarkedAsmLine& o) {
  for (std::size_t k = 0; k < list.size(); ++k)
    if (list[k] == o) return k;
  return std::nullopt;
}

namespace {

template <class T>
void take_out(std::vector<T>& list, std::size_t at) {
  list[at] = std::move(list.back());
  list.pop_back();
}

// Every asm statement of the function with the condition of its block.
std::optional<std::vector<std::pair<AsmData, BddRef>>> statements(const ReachContext& c,
                                                                  BddManager& m) {
  std::vector<std::pair<AsmData, BddRef>> out;
  const auto& blocks = c.function->blocks;
  for (std::size_t b = 0; b < blocks.size(); ++b)
    for (const auto& i : blocks[b].insts)
      if (const auto* a = inst_as<inst::Asm>(i)) {
        auto cond = block_reach_condition(c, static_cast<std::uint32_t>(b), nullptr, m);
        if (!cond) return std::nullopt;
        out.emplace_back(clone_asm_payload(*a->data), *cond);
      }
  return out;
}

}  // namespace

PolicyRefusal check_asm_preserved(const IrFunction& caller, const IrFunction& callee,
                                  const IrFunction& inlined, const ValueMap& map,
                                  const inline_cost::CostRecord& before,
                                  const inline_cost::CostRecord& after, bool register_convention,
                                  BlockId call_block) {
  auto cc = check_dense_block_ids(caller);
  auto ec = check_dense_block_ids(callee);
  auto ic = check_dense_block_ids(inlined);
  for (const auto* r : {&cc, &ec, &ic})
    if (const auto* refused = std::get_if<PolicyRefusal>(r)) return *refused;
  const ReachContext& old_caller = std::get<ReachContext>(cc);
  const ReachContext& old_callee = std::get<ReachContext>(ec);
  const ReachContext& result = std::get<ReachContext>(ic);
  BddManager m;
  m.budget = 4096;
  BddRef call_cond = 1;
  if (holds_kind(callee, IrInstKind::Asm)) {
    auto c = block_reach_condition(old_caller, call_block, nullptr, m);
    if (!c) return refuse(7);
    call_cond = *c;
  }
  auto expected = statements(old_caller, m);
  if (!expected) return refuse(7);
  for (std::size_t b = 0; b < callee.blocks.size(); ++b)
    for (const auto& i : callee.blocks[b].insts) {
      const auto* a = inst_as<inst::Asm>(i);
      if (!a) continue;
      if (map.empty() && !a->data->outputs.empty()) return refuse(7);
      for (const auto& o : a->data->outputs) {
        auto it = map.find(o.value);
        if (it == map.end() || !it->second.is_value()) return refuse(7);
      }
      for (const auto& in : a->data->inputs)
        if (in.operand.is_value() && !map.contains(in.operand.id())) return refuse(7);
      const IrInst translated = inline_cost::remap_instruction(i, map, 0);
      const auto* t = inst_as<inst::Asm>(translated);
      if (!t) return refuse(7);
      auto cond = block_reach_condition(old_callee, static_cast<std::uint32_t>(b), &map, m);
      if (!cond) return refuse(7);
      auto both = bdd_apply(m, true, *cond, call_cond);
      if (!both) return refuse(7);
      expected->emplace_back(clone_asm_payload(*t->data), *both);
    }
  if (expected->empty()) return refuse(7);
  auto found = statements(result, m);
  if (!found) return refuse(7);
  for (const auto& [data, cond] : *expected) {
    auto at = find_asm_statement(*found, data, cond);
    if (!at) return refuse(7);
    take_out(*found, *at);
  }
  if (!found->empty()) return refuse(7);

  const std::string sc = policy_symbol_name(caller.name, caller.conv, register_convention);
  const std::string se = policy_symbol_name(callee.name, callee.conv, register_convention);
  auto own = before.inline_asm.find(sc);
  auto theirs = before.inline_asm.find(se);
  if (own == before.inline_asm.end() || theirs == before.inline_asm.end()) return refuse(8);
  std::vector<codegen::MarkedAsmLine> combined = own->second;
  combined.insert(combined.end(), theirs->second.begin(), theirs->second.end());
  if (combined.empty()) return refuse(8);
  auto now = after.inline_asm.find(sc);
  if (now == after.inline_asm.end()) return refuse(8);
  for (const auto& o : now->second) {
    auto at = find_asm_observation(combined, o);
    if (!at) return refuse(8);
    take_out(combined, *at);
  }
  return combined.empty() ? refuse(kAccepted) : refuse(8);
}

}  // namespace cc_core::inline_policy
