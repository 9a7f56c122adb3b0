#include "backend/codegen/global_addr.hpp"

namespace cc_core::codegen {

GlobalAddrMatch match_global_addr(const IrInst& inst, ValId target) {
  if (const auto* g = std::get_if<inst::GlobalAddr>(&inst); g && g->dst == target) return g->name;
  if (const auto* c = std::get_if<inst::Cast>(&inst); c && c->dst == target) return c->src;
  return std::monostate{};
}

GlobalAddrFound find_global_addr(std::span<const IrBlock> blocks, ValId target, InstPosition from) {
  for (std::size_t b = from.block; b < blocks.size(); ++b) {
    const auto& insts = blocks[b].insts;
    for (std::size_t i = b == from.block ? from.inst : 0; i < insts.size(); ++i) {
      GlobalAddrMatch m = match_global_addr(insts[i], target);
      if (!std::holds_alternative<std::monostate>(m)) return {std::move(m), {b, i + 1}};
    }
  }
  return {std::monostate{}, {blocks.size(), 0}};
}

void collect_fastcall_callees(std::span<const IrFunction> functions, HashSet<std::string>& names) {
  for (const IrFunction& f : functions)
    for (const IrBlock& b : f.blocks)
      for (const IrInst& i : b.insts)
        if (const auto* call = std::get_if<inst::Call>(&i))
          if (call->data->conv == IrCallConv::Fastcall && call->data->fn_name) names.insert(*call->data->fn_name);
}

}  // namespace cc_core::codegen
