// The splice of one callee body into a caller at one call: fresh caller
// values for everything the callee defines, the callee's blocks appended
// behind the caller's, returns joined by a phi in a continuation block that
// takes over what followed the call; and the instruction count every size
// limit of the inliner is measured in.
#include <algorithm>

#include "cc-core/fold.hpp"
#include "cc-core/ir/query.hpp"
#include "opt/inline/inline.hpp"
#include "opt/licm/loops.hpp"

namespace cc_core {

bool inline_::is_assert_routine(std::string_view name) {
  return name == "_assert" || name == "__assert_fail" || name == "__assert_func" ||
         name == "___assert_fail";
}

namespace {

bool calls_assert(const IrBlock& b) {
  for (const auto& i : b.insts)
    if (const auto* c = inst_as<inst::Call>(i))
      if (c->data->fn_name && inline_::is_assert_routine(*c->data->fn_name)) return true;
  return false;
}

}  // namespace

std::uint64_t inline_cost::count_instructions(std::span<const IrBlock> blocks,
                                              std::uint64_t start) {
  std::uint64_t n = start;
  for (const auto& b : blocks) {
    if (calls_assert(b)) continue;
    for (const auto& i : b.insts) {
      if (inst_as<inst::Nop>(i)) continue;
      if (const auto* p = inst_as<inst::Phi>(i); p && p->args.size() < 2) continue;
      if (n != UINT64_MAX) ++n;
    }
  }
  return n;
}

ValueMap inline_::inline_call_site(IrFunction& caller, std::uint64_t block, std::uint64_t inst,
                                   const IrFunction& callee_in) {
  if (block >= caller.blocks.size() || inst >= caller.blocks[block].insts.size())
    ir::internal_error("inline_call_site: position outside the caller");
  const auto* call = inst_as<inst::Call>(caller.blocks[block].insts[inst]);
  if (!call) return {};
  // Block ids are positions on both sides, so that a copied block's id is
  // its callee position plus the caller's block count.
  fold::renumber_blocks(caller);
  std::optional<IrFunction> renumbered;
  if (!licm::ids_are_positions(callee_in)) {
    renumbered.emplace(ir::clone_function(callee_in));
    fold::renumber_blocks(*renumbered);
  }
  const IrFunction& callee = renumbered ? *renumbered : callee_in;

  const CallData cd = ir::clone_call_data(*call->data);
  const IrBlock& at = caller.blocks[block];
  const std::uint32_t call_line = inst < at.lines.size() ? at.lines[inst] : 0;
  const BlockId call_id = at.id;

  // A constant reaches the callee as a value of the parameter's type: an
  // unprototyped call may pass -1 to an unsigned char parameter, which the
  // callee sees as 255.
  ValueMap map;
  for (std::size_t p = 0; p < std::min(cd.args.size(), callee.params.size()); ++p) {
    const IrOperand& a = cd.args[p];
    const IrType ty = callee.params[p].ty;
    map[callee.params[p].id] =
        a.is_const() && ir::is_integer_type(ty) ? IrOperand::c(ir::normalize_to_type(a.constant(), ty)) : a;
  }
  const HashMap<ValId, IrType> callee_types(callee.value_types.begin(), callee.value_types.end());
  ir::FreshValueContext ctx{&callee_types, &caller, &map};
  for (const auto& b : callee.blocks)
    for (const auto& i : b.insts) ir::renumber_inst_defs(ctx, i);

  const auto n = static_cast<std::uint32_t>(caller.blocks.size());
  const auto k = static_cast<std::uint32_t>(callee.blocks.size());
  const BlockId cont = n + k;
  caller.blocks.reserve(caller.blocks.size() + k + 1);
  std::vector<PhiIncoming> incoming;
  for (std::uint32_t j = 0; j < k; ++j) {
    const IrBlock& src = callee.blocks[j];
    IrBlock nb;
    nb.id = n + j;
    nb.insts.reserve(src.insts.size());
    for (const auto& i : src.insts) {
      IrInst copy = inline_cost::remap_instruction(i, map, n);
      // The callee's block scopes mean nothing in the caller: its slots
      // live for the whole function there.
      if (auto* a = inst_as<inst::Alloca>(copy)) a->scope = 0;
      nb.insts.push_back(std::move(copy));
    }
    if (const auto* r = std::get_if<term::Ret>(&src.term)) {
      if (r->value) {
        IrOperand v = ir::remap_operand(*r->value, map);
        if (cd.dst && v.is_value()) {
          IrType t;
          if (auto it = callee_types.find(r->value->id());
              r->value->is_value() && it != callee_types.end())
            t = it->second;
          else if (auto ct = caller.value_types.find(v.id()); ct != caller.value_types.end())
            t = ct->second;
          else
            t = IrType::I32;
          const IrType want = cd.ret_ty;
          if (ir::is_integer_type(t) && ir::is_integer_type(want) &&
              ir::type_byte_size(t) < ir::type_byte_size(want)) {
            auto vt = caller.value_types.find(v.id());
            if (vt != caller.value_types.end() && ir::is_integer_type(vt->second) &&
                ir::type_byte_size(vt->second) > ir::type_byte_size(t)) {
              const IrType from = vt->second;
              const ValId tr = ir::fresh_value(caller, t);
              nb.insts.push_back(inst::Cast{tr, IrCastKind::Trunc, from, t, v});
              v = IrOperand::v(tr);
            }
            const ValId w = ir::fresh_value(caller, want);
            nb.insts.push_back(inst::Cast{
                w, ir::is_unsigned_type(t) ? IrCastKind::Zext : IrCastKind::Sext, t, want, v});
            v = IrOperand::v(w);
          }
        }
        incoming.push_back({v, n + j});
      }
      nb.term = term::Jmp{cont};
    } else {
      nb.term = inline_::remap_callee_operand(src.term, map, n);
    }
    nb.lines.assign(nb.insts.size(), 0);
    caller.blocks.push_back(std::move(nb));
  }

  IrBlock tail;
  tail.id = cont;
  if (cd.dst && !incoming.empty()) {
    ir::block_push_inst_at_line(tail, inst::Phi{*cd.dst, cd.ret_ty, std::move(incoming)}, 0);
  }
  {
    IrBlock& cb = caller.blocks[block];
    for (std::size_t p = inst + 1; p < cb.insts.size(); ++p)
      ir::block_push_inst_at_line(tail, std::move(cb.insts[p]),
                                  p < cb.lines.size() ? cb.lines[p] : 0);
    tail.term = std::move(cb.term);
    ir::block_truncate_insts(cb, inst);
    cb.term = term::Jmp{n};
  }
  for (BlockId s : ir::unique_successors(tail.term)) {
    if (s >= caller.blocks.size()) continue;
    for (auto& i : caller.blocks[s].insts)
      if (auto* p = inst_as<inst::Phi>(i))
        for (auto& a : p->args)
          if (a.block == call_id) a.block = cont;
  }
  caller.blocks.push_back(std::move(tail));

  if (auto it = caller.term_lines.find(block); it != caller.term_lines.end()) {
    const std::uint32_t line = it->second;
    caller.term_lines.erase(block);
    caller.term_lines[cont] = line;
  }
  if (call_line != 0) caller.term_lines[block] = call_line;
  return map;
}

}  // namespace cc_core
