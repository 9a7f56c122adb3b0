// The inliner's views of a module: the symbol behind each address value,
// the call graph and its recursive functions, the callees it may copy,
// the frame check, and the set of functions that may be entered again or
// run code the module cannot see while they run.
#include <algorithm>

#include "cc-core/fold.hpp"
#include "cc-core/ir/query.hpp"
#include "opt/adce/adce.hpp"
#include "opt/inline/inline.hpp"
#include "opt/purity/purity.hpp"

namespace cc_core {

inline_::GlobalAddrIndex inline_::index_global_addrs(const IrFunction& f) {
  GlobalAddrIndex index;
  for (const auto& b : f.blocks)
    for (const auto& i : b.insts)
      if (const auto* g = inst_as<inst::GlobalAddr>(i)) index.insert_or_assign(g->dst, g->name);
  return index;
}

std::optional<std::string_view> inline_::call_target_name(const CallData& c,
                                                          const GlobalAddrIndex& index) {
  if (c.fn_name) return std::string_view(*c.fn_name);
  if (!c.func.is_value()) return std::nullopt;
  auto it = index.find(c.func.id());
  if (it == index.end()) return std::nullopt;
  return std::string_view(it->second);
}

inline_::CallGraph inline_::index_calls(const std::vector<IrFunction>& functions) {
  HashSet<std::string> defined;
  for (const auto& f : functions) defined.insert(f.name);
  CallGraph graph;
  for (const auto& f : functions) {
    const GlobalAddrIndex index = index_global_addrs(f);
    std::vector<std::string> callees;
    HashSet<std::string> seen;
    for (const auto& b : f.blocks)
      for (const auto& i : b.insts) {
        const auto* c = inst_as<inst::Call>(i);
        if (!c) continue;
        auto name = call_target_name(*c->data, index);
        if (!name) continue;
        std::string s(*name);
        if (!defined.contains(s) || !seen.insert(s).second) continue;
        callees.push_back(std::move(s));
      }
    graph.insert_or_assign(f.name, std::move(callees));
  }
  return graph;
}

HashSet<std::string> inline_::find_recursive_functions(const CallGraph& graph) {
  std::vector<const std::string*> names;
  HashMap<std::string_view, std::size_t> number;
  for (const auto& [name, callees] : graph) {
    number.emplace(name, names.size());
    names.push_back(&name);
  }
  std::vector<std::vector<std::size_t>> succ(names.size());
  for (std::size_t k = 0; k < names.size(); ++k)
    for (const auto& c : graph.find(*names[k])->second)
      if (auto it = number.find(c); it != number.end()) succ[k].push_back(it->second);
  const adce::Components comps = adce::cfg_components(succ);
  HashSet<std::string> out;
  for (std::size_t k = 0; k < names.size(); ++k)
    if (comps.cyclic[comps.comp[k]]) out.insert(*names[k]);
  return out;
}

namespace {

bool has_dynamic_stack(const IrFunction& f) {
  for (const auto& b : f.blocks)
    for (const auto& i : b.insts)
      if (inst_as<inst::DynAlloca>(i) || inst_as<inst::SaveSP>(i) || inst_as<inst::RestoreSP>(i))
        return true;
  return false;
}

std::uint32_t saturating_add(std::uint32_t a, std::uint32_t b) {
  return a > UINT32_MAX - b ? UINT32_MAX : a + b;
}

std::uint32_t alloca_total(const IrFunction& f) {
  std::uint32_t total = 0;
  for (const auto& b : f.blocks)
    for (const auto& i : b.insts)
      if (const auto* a = inst_as<inst::Alloca>(i)) {
        std::uint32_t s = a->size != 0 ? a->size : ir::type_byte_size(a->ty);
        s = std::max<std::uint32_t>(s, 4);
        s = s > UINT32_MAX - 3 ? UINT32_MAX : (s + 3) / 4 * 4;
        total = saturating_add(total, s);
      }
  return total;
}

std::uint32_t value_slots(const IrFunction& f) {
  std::uint32_t total = 0;
  for (const auto& [v, ty] : f.value_types) total = saturating_add(total, ir::type_slot_size(ty));
  return total;
}

}  // namespace

inline_::EligibleCallees inline_::collect_eligible_functions(
    const std::vector<IrFunction>& functions, const HashSet<std::string>& recursive) {
  EligibleCallees out;
  for (const auto& f : functions) {
    if (f.returns_twice || f.noinline || f.saveds || f.weak || f.conv == IrCallConv::Interrupt ||
        ir::uses_stdarg_base(f) || recursive.contains(f.name) || has_dynamic_stack(f))
      continue;
    out.insert_or_assign(f.name, &f);
  }
  return out;
}

inline_::CalleeSnapshot inline_::snapshot_callees(const std::vector<IrFunction>& functions,
                                                  const HashSet<std::string>& recursive) {
  CalleeSnapshot out;
  for (const auto& f : functions)
    if (!f.weak && !recursive.contains(f.name)) {
      IrFunction copy = ir::clone_function(f);
      fold::renumber_blocks(copy);
      out.insert_or_assign(f.name, std::move(copy));
    }
  return out;
}

bool inline_::frame_fits(const IrFunction& caller, const IrFunction& callee) {
  const std::uint32_t own = alloca_total(callee);
  if (own == 0) return true;
  std::uint32_t sum = saturating_add(own, alloca_total(caller));
  sum = saturating_add(sum, value_slots(caller));
  sum = saturating_add(sum, value_slots(callee));
  return sum <= 32768;
}

bool inline_::has_real_calls(std::span<const IrBlock> blocks) {
  for (const auto& b : blocks)
    for (const auto& i : b.insts)
      if (const auto* c = inst_as<inst::Call>(i))
        if (!c->data->fn_name || !is_assert_routine(*c->data->fn_name)) return true;
  return false;
}

HashSet<std::string> inline_::opaque_call_closure(const IrModule& m) {
  CallGraph graph = index_calls(m.functions);
  HashSet<std::string> strong;
  for (const auto& f : m.functions)
    if (!f.weak) strong.insert(f.name);

  // The functions another unit can reach: exported ones and those whose
  // address the module takes, in code or in a global's initial data.
  HashSet<std::string> reachable;
  std::vector<std::string> entries;
  auto enter = [&](const std::string& name) {
    if (graph.contains(name) && reachable.insert(name).second) entries.push_back(name);
  };
  for (const auto& f : m.functions)
    if (f.external) enter(f.name);
  for (const auto& g : m.globals)
    for (const auto& r : g.relocs) enter(r.symbol);
  for (const auto& f : m.functions)
    for (const auto& b : f.blocks)
      for (const auto& i : b.insts)
        if (const auto* a = inst_as<inst::GlobalAddr>(i)) enter(a->name);
  std::sort(entries.begin(), entries.end());

  HashSet<std::string> opaque;
  for (const auto& f : m.functions) {
    const GlobalAddrIndex index = index_global_addrs(f);
    bool outside = false, unnamed = false;
    for (const auto& b : f.blocks)
      for (const auto& i : b.insts) {
        const auto* c = inst_as<inst::Call>(i);
        if (!c) continue;
        auto name = call_target_name(*c->data, index);
        if (!name) {
          unnamed = true;
          continue;
        }
        if (!strong.contains(std::string(*name)) &&
            purity::builtin_purity_class(*name) == 255)
          outside = true;
      }
    if (unnamed) opaque.insert(f.name);
    if (outside) {
      // A routine outside the module (or a weak definition another unit
      // may replace) may call back into whatever that unit can reach.
      auto& callees = graph[f.name];
      HashSet<std::string> have(callees.begin(), callees.end());
      for (const auto& e : entries)
        if (have.insert(e).second) callees.push_back(e);
    }
  }

  HashSet<std::string> out = find_recursive_functions(graph);
  for (const auto& n : opaque) out.insert(n);
  HashMap<std::string, std::vector<std::string>> callers;
  for (const auto& [g, callees] : graph)
    for (const auto& c : callees) callers[c].push_back(g);
  std::vector<std::string> work(out.begin(), out.end());
  while (!work.empty()) {
    std::string n = std::move(work.back());
    work.pop_back();
    auto it = callers.find(n);
    if (it == callers.end()) continue;
    for (const auto& c : it->second)
      if (out.insert(c).second) work.push_back(c);
  }
  return out;
}

}  // namespace cc_core
