// The per-block driver: it prepares what the per-instruction selectors read
// for one block, hands the block to them, and gives every produced machine
// instruction the source line of the IR instruction it came from. The
// function-wide facts are the same for every block and are computed once,
// on the first block, so no block pays for a walk over the whole function.
#include "backend/vmir_select/bailout.hpp"
#include "backend/vmir_select/select_internal.hpp"
#include "cc-core/ir/print.hpp"
#include "cc-core/ir/query.hpp"

namespace cc_core::vmir_select {

HashMap<ValId, std::int64_t> const_extensions(const IrFunction& func) {
  HashMap<ValId, std::int64_t> out;
  for (const auto& b : func.blocks)
    for (const auto& i : b.insts) {
      auto* c = std::get_if<inst::Cast>(&i);
      if (!c || !c->src.is_const() || (c->kind != IrCastKind::Sext && c->kind != IrCastKind::Zext) ||
          (c->to != IrType::I64 && c->to != IrType::U64))
        continue;
      std::int64_t v = c->src.constant();
      if (v >= -(std::int64_t{1} << 31) && v < (std::int64_t{1} << 32)) {
        unsigned bits = 32;
        if (c->from == IrType::I8 || c->from == IrType::U8) bits = 8;
        else if (c->from == IrType::I16 || c->from == IrType::U16) bits = 16;
        std::uint64_t mask = (std::uint64_t{1} << bits) - 1;
        std::uint64_t low = static_cast<std::uint64_t>(v) & mask;
        if (c->kind == IrCastKind::Sext && (low >> (bits - 1)) & 1) low |= ~mask;
        v = static_cast<std::int64_t>(low);
      }
      out[c->dst] = v;
    }
  return out;
}

std::optional<BitTestShape> switch_bit_test(BlockId default_bb, const std::vector<SwitchArm>& cases) {
  if (cases.size() < 3) return std::nullopt;
  std::optional<BlockId> other;
  for (const auto& c : cases) {
    if (c.target == default_bb) continue;
    if (other && *other != c.target) return std::nullopt;
    other = c.target;
  }
  if (!other) return std::nullopt;
  std::int64_t low = cases[0].value, high = cases[0].value;
  for (const auto& c : cases) {
    low = std::min(low, c.value);
    high = std::max(high, c.value);
  }
  // The span high - low + 1, computed without overflow.
  __int128 span = static_cast<__int128>(high) - low + 1;
  if (span > 32) return std::nullopt;
  BitTestShape s;
  s.low = low;
  s.span = static_cast<std::uint32_t>(span);
  for (const auto& c : cases)
    if (c.target == *other) s.mask |= std::uint32_t{1} << static_cast<unsigned>(c.value - low);
  s.target = *other;
  s.default_bb = default_bb;
  return s;
}

namespace {

// The facts that depend on the function only.
void prepare_function_facts(FunctionState& st) {
  const IrFunction& f = *st.func;
  st.facts.const_extensions = const_extensions(f);
  analyze_narrow_widths(f, st.facts, *st.prototypes, st.settings.cpu);
  // A plain sign extension shares its source's register, so the source must
  // be made sign-extended where it is defined: arithmetic, negation,
  // complement and truncation extend a value that is kept. Any other source
  // (a parameter, a load, a phi, a call's result) holds only its low bits,
  // and its extension stays.
  if (!st.facts.plain_sign_extensions.empty()) {
    HashSet<ValId> keeps;
    for (const auto& b : f.blocks)
      for (const auto& i : b.insts) {
        const auto* c = std::get_if<inst::Cast>(&i);
        bool extends = std::holds_alternative<inst::BinOp>(i) || std::holds_alternative<inst::Neg>(i) ||
                       std::holds_alternative<inst::Not>(i) || (c && c->kind == IrCastKind::Trunc);
        if (auto d = ir::inst_dst(i); d && extends) keeps.insert(*d);
      }
    std::vector<ValId> dropped;
    for (const auto& b : f.blocks)
      for (const auto& i : b.insts)
        if (const auto* c = std::get_if<inst::Cast>(&i); c && st.facts.plain_sign_extensions.contains(c->dst)) {
          if (c->src.is_value() && keeps.contains(c->src.id()))
            st.sign_kept.insert(c->src.id());
          else
            dropped.push_back(c->dst);
        }
    for (ValId v : dropped) st.facts.plain_sign_extensions.erase(v);
  }
}

}  // namespace

std::optional<std::vector<VmInstr>> select_block(FunctionState& st, std::size_t pos) {
  if (!st.facts_prepared) {
    prepare_function_facts(st);
    st.facts_prepared = true;
  }
  const IrBlock& block = st.func->blocks[pos];
  BlockFacts block_facts;
  scan_block_memory(*st.func, block, st.facts, block_facts);
  std::vector<VmInstr> out;
  std::vector<LineMark> marks;
  SelectionContext ctx;
  ctx.func = st.func;
  ctx.block = &block;
  ctx.block_index = pos;
  ctx.facts = &st.facts;
  ctx.block_facts = &block_facts;
  ctx.prototypes = st.prototypes;
  ctx.callee_clobbers = st.callee_clobbers;
  ctx.settings = st.settings;
  ctx.value_regs = &st.value_regs;
  ctx.pair_regs = &st.pair_regs;
  ctx.counter = &st.counter;
  ctx.extended_values = &st.extended_values;
  ctx.sign_kept = &st.sign_kept;
  ctx.definitions = &st.definitions;
  ctx.out = &out;
  ctx.line_marks = &marks;
  if (!select_instruction(ctx)) {
    if (!has_bailout_detail() && ctx.current && *ctx.current < block.insts.size())
      set_bailout_detail(ir::debug_inst(block.insts[*ctx.current]));
    return std::nullopt;
  }
  for (std::size_t m = 0; m < marks.size(); ++m) {
    std::size_t s = marks[m].pos;
    if (s >= out.size()) break;
    std::size_t e = m + 1 < marks.size() ? marks[m + 1].pos : out.size();
    e = std::min(e, out.size());
    for (std::size_t k = s; k < e; ++k)
      if (out[k].line == 0) out[k].line = marks[m].line;
  }
  return out;
}

}  // namespace cc_core::vmir_select
