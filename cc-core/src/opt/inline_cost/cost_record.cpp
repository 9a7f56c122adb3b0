// Function signatures for selection, the shape of one function (counts and
// the register pressure of its selection for cost), and the two lookups of
// a cost record.
#include "opt/inline_cost/cost_record.hpp"

#include "backend/vmir/vmir_liveness.hpp"
#include "backend/vmir_select/select.hpp"
#include "cc-core/ir/types.hpp"
#include "opt/inline/inline.hpp"

namespace cc_core::inline_cost {

// A name already in the map has its types replaced, so the last function added under a name wins.
void collect_function_signatures(std::span<const IrFunction> functions, SignatureMap& map) {
  for (const auto& f : functions) {
    std::vector<IrType> types;
    types.reserve(f.params.size());
    for (const auto& p : f.params) types.push_back(p.ty);
    map.insert_or_assign(f.name, std::move(types));
  }
}

// The order matters: where a name is in both, the types of the function's own parameters replace
// the registered ones.
SignatureMap module_signatures(const IrModule& m) {
  SignatureMap map;
  for (const auto& [name, types] : m.register_signatures) map.insert_or_assign(name, types);
  collect_function_signatures(m.functions, map);
  return map;
}

FunctionShape measure_shape(const IrFunction& f, const SignatureMap& sigs, const CompileOptions& o) {
  FunctionShape s;
  const OptFlags& fl = o.opt_flags;
  const bool opt_size = (fl.opt_size & 1) != 0;
  // Setting 2 inlines the multiply from level 3 up, so at level 2 it is off; bit 0 of the size
  // option turns it off even when the setting is 1.
  const bool mul_inline =
      !opt_size && (fl.mulsi3_inline == 1 || (fl.mulsi3_inline == 2 && fl.level >= 3));
  // This count leaves out blocks that call an assertion-failure routine, while the block, call and
  // stack totals below include them.
  s.instructions = count_instructions(f.blocks, 0);
  s.blocks = f.blocks.size();
  for (const auto& b : f.blocks) {
    for (const auto& i : b.insts) {
      if (inst_kind(i) == IrInstKind::Call) ++s.calls;
      // A slot with no explicit size takes that of its type.
      if (const auto* a = inst_as<inst::Alloca>(i))
        s.stack_bytes += a->size != 0 ? a->size : ir::type_byte_size(a->ty);
    }
  }
  auto vm = vmir_select::select_function_for_cost(f, sigs, fl.level, o.cpu,
                                                  static_cast<std::uint8_t>(o.fpu), mul_inline);
  // When selection gives no result, the pressure stays empty but the counts above remain valid, so
  // callers must check for it.
  if (vm) {
    const vmir::Pressure p = vmir::max_register_pressure(vmir::compute_liveness(*vm));
    s.register_pressure = Banks{p.data, p.addr, p.fp};
  }
  return s;
}

}  // namespace cc_core::inline_cost

namespace cc_core::inline_policy {

namespace {

// A linear search shared by both list types; the result is a copy of the cost.
template <class Costs>
std::optional<inline_cost::AllocationCost> first_cost(const Costs& costs, std::string_view symbol) {
  for (const auto& c : costs)
    if (c.symbol == symbol) return c.allocation;
  return std::nullopt;
}

}  // namespace

std::optional<inline_cost::AllocationCost> find_function_cost(
    const inline_cost::LayeredList<inline_cost::FunctionCost>& costs, std::string_view symbol) {
  return first_cost(costs, symbol);
}
std::optional<inline_cost::AllocationCost> find_function_cost(
    const std::vector<inline_cost::FunctionCost>& costs, std::string_view symbol) {
  return first_cost(costs, symbol);
}

std::optional<std::uint64_t> lookup_symbol_value(const inline_cost::CostRecord& r,
                                                 std::string_view symbol) {
  auto it = r.model_cycles.find(std::string(symbol));
  // A missing symbol and one stored without a count both come back empty, so the caller cannot
  // tell them apart.
  if (it == r.model_cycles.end()) return std::nullopt;
  return it->second;
}

}  // namespace cc_core::inline_policy
