// Callback specialisation: a small looping function whose pointer
// parameters serve only as callees of indirect calls gets a clone per set
// of module functions that calls pass there, with those indirect calls made
// direct; the calls are redirected to the clones, which the inliner then
// treats like any other function.
#include <fmt/format.h>

#include <map>

#include "cc-core/ir/query.hpp"
#include "cc-core/ir/verify.hpp"
#include "opt/inline/inline.hpp"
#include "opt/licm/loops.hpp"

namespace cc_core::inline_ {
namespace {

// What a bound function must offer: each indirect call it would replace has to agree with these
// types, this convention and this return type exactly.
struct Signature {
  std::vector<IrType> params;
  IrCallConv conv;
  IrType ret;
};

// The copy is the body clones are made from, and the positions are the indices, in ascending
// order, of its pointer parameters that serve only as callees.
struct Candidate {
  IrFunction copy;
  std::vector<std::size_t> positions;
};

using Binding = std::vector<std::pair<std::size_t, std::string>>;

// Functions rejected here get no signature either, so they can be neither cloned nor bound as the
// target of a callback.
bool passed_over(const IrFunction& f) {
  return f.blocks.empty() || f.returns_twice || f.noinline || f.saveds ||
         f.conv == IrCallConv::Interrupt || ir::uses_stdarg_base(f);
}

// Passing the pointer as an argument of the same call disqualifies it, since the value would then
// be needed for more than the choice of callee.
bool is_callback_call(const CallData& c, ValId p) {
  if (c.fn_name || !c.func.is_value_of(p)) return false;
  for (const auto& a : c.args)
    if (a.is_value_of(p)) return false;
  return true;
}

// The parameter is the callee of at least one indirect call and used
// nowhere else.
bool is_callback_param(const IrFunction& f, ValId p) {
  bool called = false;
  for (const auto& b : f.blocks) {
    for (const auto& i : b.insts) {
      // A matching call is skipped before the operand scan, which would otherwise count its callee
      // operand as a disqualifying use.
      if (const auto* c = inst_as<inst::Call>(i); c && is_callback_call(*c->data, p)) {
        called = true;
        continue;
      }
      bool used = false;
      ir::for_each_operand(i, [&](const IrOperand& op) { used |= op.is_value_of(p); });
      if (used) return false;
    }
    bool used = false;
    ir::for_each_terminator_operand(b.term,
                                    [&](const IrOperand& op) { used |= op.is_value_of(p); });
    if (used) return false;
  }
  // A parameter with no uses at all ends here as false, because a clone would gain nothing from
  // it.
  return called;
}

// The parameter types of an indirect call: its own list, or the types of
// the values it passes when it names none (a constant passes as a word).
std::vector<IrType> call_param_types(const IrFunction& f, const CallData& d) {
  if (!d.param_tys.empty()) return d.param_tys;
  std::vector<IrType> out;
  for (const auto& a : d.args) {
    // The word type also stands for a value that has no recorded type.
    IrType t = IrType::I32;
    if (a.is_value())
      if (auto it = f.value_types.find(a.id()); it != f.value_types.end()) t = it->second;
    out.push_back(t);
  }
  return out;
}

// All the calls through the parameter must fit, because the clone turns every one of them into a
// direct call to the same function. A single mismatch in convention, return type, argument count
// or argument types rejects the target.
bool calls_match(const IrFunction& cand, ValId p, const Signature& sig) {
  for (const auto& b : cand.blocks)
    for (const auto& i : b.insts)
      if (const auto* c = inst_as<inst::Call>(i); c && is_callback_call(*c->data, p)) {
        const CallData& d = *c->data;
        if (d.conv != sig.conv || d.ret_ty != sig.ret || d.args.size() != sig.params.size() ||
            call_param_types(cand, d) != sig.params)
          return false;
      }
  return true;
}

}  // namespace

bool specialize_callbacks(IrModule& m, const OptFlags& flags,
                          const HashSet<std::string>& size_names) {
  HashSet<std::string> all_names;
  HashMap<std::string, Signature> signatures;
  HashSet<std::string> weak;
  // Signatures, weak names and candidates are gathered for the whole module before any call is
  // changed, so the order of the functions does not matter to the calls handled below.
  const HashSet<std::string> recursive = find_recursive_functions(index_calls(m.functions));
  std::map<std::string, Candidate> candidates;
  for (const auto& p : m.functions) {
    all_names.insert(p.name);
    if (passed_over(p)) continue;
    std::vector<IrType> tys;
    for (const auto& q : p.params) tys.push_back(q.ty);
    signatures.insert_or_assign(p.name, Signature{std::move(tys), p.conv, p.ret_ty});
    if (p.weak) weak.insert(p.name);
    // A weak function may be replaced at the link: it is no candidate.
    if (p.weak || recursive.contains(p.name) ||
        inline_cost::count_instructions(p.blocks, 0) > 128 || licm::find_loops(p).empty())
      continue;
    // The copy is taken before any call is redirected, so clones start from this body even if the
    // original is itself edited later as a caller.
    Candidate c{ir::clone_function(p), {}};
    for (std::size_t k = 0; k < p.params.size(); ++k)
      if (p.params[k].ty == IrType::Ptr && is_callback_param(p, p.params[k].id))
        c.positions.push_back(k);
    if (!c.positions.empty()) candidates.insert_or_assign(p.name, std::move(c));
  }
  if (candidates.empty()) return false;

  // Calls that bind the same functions at the same positions share one clone, whichever callers
  // they are in.
  std::map<std::pair<std::string, Binding>, std::string> memo;
  HashMap<std::string, std::size_t> clone_count;
  // New clones wait here because appending to the module's functions during the loop could
  // invalidate the references it holds. Calls inside them are therefore not specialised in this
  // run.
  std::vector<IrFunction> made;
  std::vector<std::string> origins;
  bool changed = false;
  for (auto& f : m.functions) {
    const OptFlags fo = pipeline::function_size_options(flags, size_names, f.name);
    // Setting 1 turns inlining on, and 2 leaves it to the level.
    const bool inlining = fo.inlining == 1 || (fo.inlining == 2 && fo.level != 0);
    if (fo.level < 3 || !inlining || fo.opt_size != 0) continue;
    // Value ids belong to one function, so the index is rebuilt for each caller.
    const GlobalAddrIndex index = index_global_addrs(f);
    for (auto& b : f.blocks)
      for (auto& i : b.insts) {
        auto* call = inst_as<inst::Call>(i);
        if (!call) continue;
        CallData& cd = *call->data;
        auto name = call_target_name(cd, index);
        if (!name || *name == f.name) continue;
        auto ci = candidates.find(std::string(*name));
        if (ci == candidates.end()) continue;
        const Candidate& cand = ci->second;
        if (cd.args.size() != cand.copy.params.size()) continue;
        Binding binding;
        // A position that cannot be bound is left out and the others still count. With positions 1
        // and 2, where only argument 1 is the address of a known function `cmp`, the binding is
        // just (1, cmp) and parameter 2 stays an indirect callee in the clone.
        for (std::size_t p : cand.positions) {
          if (p >= cd.args.size() || !cd.args[p].is_value()) continue;
          auto at = index.find(cd.args[p].id());
          if (at == index.end()) continue;
          const std::string& target = at->second;
          // Binding the caller itself would make the clone call back into it and close a cycle; a
          // weak target might be replaced at the link.
          if (target == cand.copy.name || target == f.name || weak.contains(target)) continue;
          auto sig = signatures.find(target);
          if (sig == signatures.end() || !calls_match(cand.copy, cand.copy.params[p].id, sig->second))
            continue;
          binding.emplace_back(p, target);
        }
        if (binding.empty()) continue;
        const std::string cand_name = ci->first;
        auto key = std::make_pair(cand_name, binding);
        std::string clone_name;
        if (auto it = memo.find(key); it != memo.end()) {
          clone_name = it->second;
        } else {
          // The counts 0 to 3 pass, so a candidate gets at most four clones. Calls whose binding
          // is already in the memo are still redirected after that.
          if (clone_count[cand_name] > 3) continue;
          std::string base = cand_name;
          for (const auto& [p, target] : binding) base += fmt::format("__cb{}_{}", p, target);
          clone_name = base;
          // Binding `cmp` at position 1 of `sort` gives `sort__cb1_cmp`; if that name is taken,
          // `sort__cb1_cmp_1` is tried next, then `_2`.
          for (std::size_t k = 1; all_names.contains(clone_name); ++k)
            clone_name = fmt::format("{}_{}", base, k);
          IrFunction clone = ir::clone_function(cand.copy);
          clone.name = clone_name;
          clone.external = false;
          clone.weak = false;
          // Only the callee changes. The parameter stays in the clone's list, so redirected calls
          // keep their arguments as they are.
          for (const auto& [p, target] : binding) {
            const ValId pv = clone.params[p].id;
            const IrCallConv conv = signatures.find(target)->second.conv;
            for (auto& cb : clone.blocks)
              for (auto& ci2 : cb.insts)
                if (auto* k = inst_as<inst::Call>(ci2); k && is_callback_call(*k->data, pv)) {
                  k->data->fn_name = target;
                  k->data->func = IrOperand::c(0);
                  k->data->conv = conv;
                }
          }
          // A clone that fails verification is dropped before it is counted or remembered, and the
          // call keeps its original callee.
          if (!ir_verify::verify_ir(clone).empty()) continue;
          ++clone_count[cand_name];
          all_names.insert(clone_name);
          memo.emplace(std::move(key), clone_name);
          made.push_back(std::move(clone));
          origins.push_back(cand_name);
        }
        cd.fn_name = clone_name;
        cd.func = IrOperand::c(0);
        changed = true;
      }
  }
  // The clones take the candidates' register signatures (a clone of a
  // function that receives its arguments on the stack gets none).
  for (std::size_t k = 0; k < made.size(); ++k) {
    IrFunction& c = made[k];
    if (auto it = m.register_signatures.find(origins[k]); it != m.register_signatures.end()) {
      // The types are copied out first, because inserting into the same map may invalidate the
      // entry they are read from.
      std::vector<IrType> sig = it->second;
      m.register_signatures.insert_or_assign(c.name, std::move(sig));
    }
    if (c.conv == IrCallConv::Fastcall) m.fastcall_functions.insert(c.name);
    m.functions.push_back(std::move(c));
  }
  return changed;
}

}  // namespace cc_core::inline_
