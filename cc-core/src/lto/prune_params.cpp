// Parameter and return-value pruning: private functions that only the
// merged module calls lose the parameters they never read (and their calls
// the matching arguments, parameter types and argument registers), and
// functions whose result no call reads return void.
//
// Each run decides from the module as it finds it: one analysis walk, one
// rewrite walk. Functions with variable arguments keep their parameters,
// since the place of the unnamed arguments follows from the named ones.
#include <optional>

#include "cc-core/ir/query.hpp"
#include "cc-core/lto/passes.hpp"
#include "lto/pass_support.hpp"

namespace cc_core::lto {
namespace {

template <class T>
void compact_by(std::vector<T>& list, const std::vector<bool>& keep) {
  if (list.size() != keep.size()) return;
  std::size_t out = 0;
  for (std::size_t k = 0; k < list.size(); ++k)
    if (keep[k]) {
      if (out != k) list[out] = std::move(list[k]);
      ++out;
    }
  list.resize(out);
}

template <class T>
void compact_run(RunVector<T>& list, const std::vector<bool>& keep) {
  if (list.size() != keep.size()) return;
  std::vector<T> kept;
  for (std::size_t k = 0; k < list.size(); ++k)
    if (keep[k]) kept.push_back(list[k]);
  list = RunVector<T>(kept);
}

template <class Map>
void keep_keys(Map& m, const HashSet<ValId>& kept) {
  if (m.empty()) return;
  boost::unordered::erase_if(m.get(), [&](const auto& e) { return !kept.contains(e.first); });
}

// Every value that an instruction or terminator of f reads.
HashSet<ValId> read_values(const IrFunction& f) {
  HashSet<ValId> used;
  for (const auto& b : f.blocks) {
    for (const auto& i : b.insts) ir::for_each_used_value(i, [&](ValId v) { used.insert(v); });
    for (ValId v : ir::terminator_used_values(b.term)) used.insert(v);
  }
  return used;
}

}  // namespace

void collect_used_parameters(std::vector<IrParam>& params, const std::vector<bool>& keep,
                             HashSet<ValId>& kept) {
  std::size_t out = 0;
  for (std::size_t k = 0; k < params.size(); ++k) {
    if (k < keep.size() && !keep[k]) continue;
    kept.insert(params[k].id);
    params[out++] = params[k];
  }
  params.resize(out);
}

bool prune_parameters(IrModule& m) {
  const HashSet<std::string> taken = support::address_taken_set(m);
  HashMap<std::string, std::vector<std::size_t>> arg_counts;
  support::for_each_call(m, [&](const IrFunction&, const CallData& c) {
    if (c.fn_name) arg_counts[*c.fn_name].push_back(c.args.size());
  });
  HashMap<std::string, std::vector<bool>> prune;
  for (const auto& f : m.functions) {
    if (f.external || f.params.empty() || f.blocks.empty() || f.name == "main" || f.name == "_main" ||
        f.saveds || f.conv == IrCallConv::Interrupt || taken.contains(f.name) || ir::uses_stdarg_base(f))
      continue;
    auto counts = arg_counts.find(f.name);
    if (counts == arg_counts.end()) continue;
    bool exact = true;
    for (std::size_t n : counts->second) exact = exact && n == f.params.size();
    if (!exact) continue;
    const HashSet<ValId> used = read_values(f);
    std::vector<bool> keep;
    bool all = true;
    for (const auto& p : f.params) {
      keep.push_back(used.contains(p.id));
      all = all && keep.back();
    }
    if (!all) prune.emplace(f.name, std::move(keep));
  }
  if (prune.empty()) return false;
  for (auto& f : m.functions) {
    auto it = prune.find(f.name);
    if (it == prune.end()) continue;
    const std::vector<bool>& keep = it->second;
    HashSet<ValId> kept;
    collect_used_parameters(f.params, keep, kept);
    compact_run(f.param_names, keep);
    compact_run(f.param_lines, keep);
    keep_keys(f.param_pointee_align, kept);
    keep_keys(f.param_regs, kept);
    if (!f.noalias_params.empty()) boost::unordered::erase_if(f.noalias_params.get(), [&](ValId v) { return !kept.contains(v); });
    if (!f.param_slots.empty()) {
      IndexMap<ValId, ValId> slots;
      for (const auto& [k, v] : f.param_slots)
        if (kept.contains(k)) slots[k] = v;
      f.param_slots = std::move(slots);
    }
    if (auto sig = m.register_signatures.find(f.name); sig != m.register_signatures.end())
      compact_by(sig->second, keep);
  }
  support::for_each_call(m, [&](IrFunction&, CallData& c) {
    if (!c.fn_name) return;
    auto it = prune.find(*c.fn_name);
    if (it == prune.end()) return;
    // Registers pair with arguments by position, so they follow the same
    // keep list (compacted first: the argument count tells them apart).
    if (c.regcall_regs.size() == it->second.size() && c.args.size() == it->second.size())
      compact_by(c.regcall_regs, it->second);
    compact_by(c.args, it->second);
    compact_by(c.param_tys, it->second);
  });
  return true;
}

bool prune_return_values(IrModule& m) {
  const HashSet<std::string> taken = support::address_taken_set(m);
  // A call binds its callee's result when something reads the value it
  // receives; a result named but never read is as good as none (the
  // per-function clean-ups leave such names on calls).
  HashMap<std::string, bool> bound;
  for (const IrFunction& f : m.functions) {
    std::optional<HashSet<ValId>> read;
    for (const auto& b : f.blocks)
      for (const auto& i : b.insts) {
        const auto* call = inst_as<inst::Call>(i);
        if (!call || !call->data->fn_name) continue;
        const CallData& c = *call->data;
        bool& flag = bound[*c.fn_name];
        if (flag || !c.dst) continue;
        if (!read) read = read_values(f);
        flag = read->contains(*c.dst);
      }
  }
  HashSet<std::string> pruned;
  for (auto& f : m.functions) {
    if (f.external || f.ret_ty == IrType::Void || f.blocks.empty() || taken.contains(f.name)) continue;
    auto it = bound.find(f.name);
    if (it == bound.end() || it->second) continue;
    f.ret_ty = IrType::Void;
    for (auto& b : f.blocks)
      if (auto* r = std::get_if<term::Ret>(&b.term)) r->value.reset();
    pruned.insert(f.name);
  }
  if (pruned.empty()) return false;
  support::for_each_call(m, [&](IrFunction&, CallData& c) {
    if (c.fn_name && pruned.contains(*c.fn_name)) {
      c.ret_ty = IrType::Void;
      c.dst.reset();
    }
  });
  return true;
}

}  // namespace cc_core::lto
