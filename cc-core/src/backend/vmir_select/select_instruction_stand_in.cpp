// Stands in for the per-instruction selectors until they land: it walks the
// block as they will (position slot, line marks), emits nothing for phis,
// nops and comparisons fused into branches, and gives up on anything else
// with the reason the instruction kind names.
#include <array>

#include "backend/vmir_select/bailout.hpp"
#include "backend/vmir_select/select_context.hpp"

namespace cc_core::vmir_select {

namespace {
constexpr std::array<const char*, 17> kKindReasons = {
    "lower-binop",     "lower-cast",       "lower-neg",        "lower-not",
    "lower-alloca",    "lower-dynalloca",  "lower-savesp",     "lower-restoresp",
    "lower-load",      "lower-store",      "lower-gep",        "lower-globaladdr",
    "lower-stdargbase", "lower-call",      "lower-phi",        "lower-inline-asm",
    "lower-nop",
};
}  // namespace

bool select_instruction(SelectionContext& ctx) {
  const IrBlock& b = *ctx.block;
  for (std::size_t i = 0; i < b.insts.size(); ++i) {
    ctx.current = i;
    if (i < b.lines.size() && b.lines[i] != 0) ctx.line_marks->push_back({ctx.out->size(), b.lines[i]});
    const IrInst& inst = b.insts[i];
    set_bailout_reason(kKindReasons[inst.index()]);
    if (std::holds_alternative<inst::Phi>(inst) || std::holds_alternative<inst::Nop>(inst)) continue;
    if (auto* bin = std::get_if<inst::BinOp>(&inst); bin && ctx.facts->fused_compares.contains(bin->dst))
      continue;
    return false;
  }
  return true;
}

}  // namespace cc_core::vmir_select
