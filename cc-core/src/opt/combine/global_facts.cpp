// What the rule body knows of globals before its walk: which pointers point
// into which global (and at which offset when it is known), which globals
// the function may change, and the constants known to sit in globals at
// the end of every block, a forward fixed point of what holds on every
// path like the one for stack slots.
#include <cstdint>
#include <limits>

#include "cc-core/ir/query.hpp"
#include "cc-core/ir/types.hpp"
#include "opt/combine/rule_state.hpp"
#include "opt/combine/state_meet.hpp"

namespace cc_core::combine {
namespace {

// A pointer's base and constant offset, when the instruction derives one
// pointer from another: `known` is false for an offset that is a value.
struct GlobalFactsStep {
  ValId dst = 0;
  ValId base = 0;
  std::int64_t offset = 0;
  bool known = false;
};

std::optional<GlobalFactsStep> pointer_step(const IrInst& i) {
  if (const auto* bo = inst_as<inst::BinOp>(i)) {
    if (bo->ty != IrType::Ptr || !bo->lhs.is_value()) return std::nullopt;
    if (bo->op == IrBinOp::Sub && bo->rhs.is_const()) {
      const std::int64_t c = bo->rhs.constant();
      if (c == std::numeric_limits<std::int64_t>::min()) return GlobalFactsStep{bo->dst, bo->lhs.id(), 0, false};
      return GlobalFactsStep{bo->dst, bo->lhs.id(), -c, true};
    }
    if (bo->op == IrBinOp::Add) {
      if (bo->rhs.is_const()) return GlobalFactsStep{bo->dst, bo->lhs.id(), bo->rhs.constant(), true};
      return GlobalFactsStep{bo->dst, bo->lhs.id(), 0, false};
    }
    return std::nullopt;
  }
  if (const auto* gep = inst_as<inst::Gep>(i)) {
    if (!gep->base.is_value()) return std::nullopt;
    std::int64_t off = 0;
    const bool known =
        gep->offset.is_const() &&
        !__builtin_mul_overflow(static_cast<std::int64_t>(gep->stride), gep->offset.constant(), &off);
    return GlobalFactsStep{gep->dst, gep->base.id(), known ? off : 0, known};
  }
  return std::nullopt;
}

}  // namespace

bool RuleBody::constant_store_value(const IrOperand& v) const {
  if (v.is_const()) return true;
  auto c = cast_facts.find(v.id());
  return c != cast_facts.end() && c->second.kind == IrCastKind::Bitcast &&
         c->second.from == IrType::I64 && ir::is_float_type(c->second.to) &&
         c->second.src.is_const();
}

void RuleBody::build_global_facts() {
  std::vector<GlobalFactsStep> steps;
  // Only a pointer into a slot asks which values leave the function, and
  // only a 64-bit float load which values are read; the walk makes neither
  // a slot nor a load, so a function without them gathers neither set.
  const bool track_escaping = !alloca_ids.empty();
  bool wide_float_loads = false;
  for (const auto& b : f.blocks) {
    for (const auto& i : b.insts) {
      if (const auto* g = inst_as<inst::GlobalAddr>(i)) {
        global_ptr_names[g->dst] = g->name;
        global_ptr_offsets[g->dst] = {g->name, 0};
      } else if (auto s = pointer_step(i)) {
        steps.push_back(*s);
      }
      if (inst_as<inst::Call>(i) || inst_as<inst::Asm>(i)) has_calls = true;
      if (const auto* ld = inst_as<inst::Load>(i)) wide_float_loads |= ld->ty == IrType::F64;
      if (!track_escaping) continue;
      // What leaves the function: stored values, call arguments, asm inputs.
      if (const auto* st = inst_as<inst::Store>(i)) {
        if (st->val.is_value()) escaping_values.insert(st->val.id());
      } else if (const auto* call = inst_as<inst::Call>(i)) {
        for (const auto& a : call->data->args)
          if (a.is_value()) escaping_values.insert(a.id());
      } else if (const auto* as = inst_as<inst::Asm>(i)) {
        for (const auto& in : as->data->inputs)
          if (in.operand.is_value()) escaping_values.insert(in.operand.id());
      }
    }
  }
  if (wide_float_loads) {
    for (const auto& b : f.blocks) {
      // Reads, not counting the arguments of calls whose arguments all go
      // over the stack.
      for (const auto& i : b.insts) {
        const auto* call = inst_as<inst::Call>(i);
        const bool stack_call = call && (call->data->conv == IrCallConv::Stdargs ||
                                         call->data->conv == IrCallConv::PureCCdecl);
        if (!stack_call) ir::for_each_used_value(i, [&](ValId v) { used_values.insert(v); });
      }
      ir::for_each_terminator_operand(b.term, [&](const IrOperand& op) {
        if (op.is_value()) used_values.insert(op.id());
      });
    }
  }
  // Derived pointers until a scan finds no new one; a later scan may give
  // a known key another entry.
  for (bool grew = true; grew;) {
    grew = false;
    for (const GlobalFactsStep& s : steps) {
      auto n = global_ptr_names.find(s.base);
      if (n == global_ptr_names.end()) continue;
      if (!global_ptr_names.contains(s.dst)) {
        std::string name = n->second;
        global_ptr_names.emplace(s.dst, std::move(name));
        grew = true;
      }
      if (!s.known) continue;
      auto o = global_ptr_offsets.find(s.base);
      if (o == global_ptr_offsets.end()) continue;
      std::int64_t sum;
      if (__builtin_add_overflow(o->second.offset, s.offset, &sum) || sum < 0) continue;
      GlobalOffset entry{o->second.name, sum};
      if (global_ptr_offsets.insert_or_assign(s.dst, std::move(entry)).second) grew = true;
    }
  }
  // The globals the function stores to; global_may_change adds, when it
  // calls anything, the writable ones that calls may change.
  for (std::size_t p = 0; p < f.blocks.size(); ++p)
    for (const auto& i : f.blocks[p].insts)
      if (const auto* st = inst_as<inst::Store>(i); st && st->ptr.is_value())
        if (auto n = global_ptr_names.find(st->ptr.id()); n != global_ptr_names.end()) {
          stored_globals.insert(n->second);
          if (p == 0) entry_stored_globals.insert(n->second);
        }
}

bool RuleBody::global_may_change(const std::string& name, bool writable) const {
  if (!stored_globals.empty() && stored_globals.contains(name)) return true;
  return has_calls && writable && !call_preserved_globals.contains(name);
}

void RuleBody::apply_global_store(GlobalState& state, const inst::Store& st, bool constants_only,
                                  bool walk) const {
  if (!st.ptr.is_value()) return;
  const ValId p = st.ptr.id();
  const GlobalOffset* at = nullptr;
  GlobalOffset loaded;
  if (walk)
    if (auto it = block_global_addrs.find(p); it != block_global_addrs.end()) {
      loaded = {it->second, 0};
      at = &loaded;
    }
  if (!at)
    if (auto it = global_ptr_offsets.find(p); it != global_ptr_offsets.end()) at = &it->second;
  if (at) {
    const bool keep = !st.is_volatile && (!constants_only || constant_store_value(st.val));
    if (!keep) {
      // A store that records nothing only drops what it overlaps.
      auto e = state.find(at->name);
      if (e == state.end()) return;
      overwrite_known(e->second, at->offset, ir::type_byte_size(st.ty), nullptr);
      if (e->second.empty()) state.erase(e);
      return;
    }
    auto& entries = state[at->name];
    const KnownStore k{at->offset, st.ty, st.val};
    overwrite_known(entries, at->offset, ir::type_byte_size(st.ty), &k);
    return;
  }
  if (auto n = global_ptr_names.find(p); n != global_ptr_names.end()) {
    state.erase(n->second);
    return;
  }
  // alloca_offsets holds every slot itself, at offset 0.
  if (f.noalias_params.contains(p) || alloca_offsets.contains(p)) return;
  clear_if_any(state);
}

void RuleBody::build_global_contents() {
  // Without a pointer into a global every state stays empty; with one
  // block, or without an edge, no end state is read (the entry block
  // starts knowing nothing).
  if (global_ptr_names.empty() || preds.empty() || f.blocks.size() == 1) return;
  // Each block's stores after its last call or asm statement, which
  // forgets every global: such a block's state does not depend on its
  // predecessors.
  std::vector<const inst::Store*> stores;
  std::vector<std::size_t> first(f.blocks.size() + 1, 0);
  std::vector<std::uint8_t> forgets(f.blocks.size(), 0);
  for (std::size_t p = 0; p < f.blocks.size(); ++p) {
    for (const IrInst& i : f.blocks[p].insts) {
      if (const auto* st = inst_as<inst::Store>(i)) {
        stores.push_back(st);
      } else if (inst_as<inst::Call>(i) || inst_as<inst::Asm>(i)) {
        stores.resize(first[p]);
        forgets[p] = 1;
      }
    }
    first[p + 1] = stores.size();
  }
  known_state_fixed_point(
      f, preds, global_out, [&](std::size_t p) { return forgets[p] != 0; },
      [&](GlobalState& state, std::size_t p) {
        for (std::size_t k = first[p]; k < first[p + 1]; ++k)
          apply_global_store(state, *stores[k], true, false);
      });
}

}  // namespace cc_core::combine
