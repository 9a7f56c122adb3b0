// Helpers of the whole-program steps: symbol mentions in inline assembly,
// their rename, the address-taken set and direct-call counts.
#include "lto/pass_support.hpp"

namespace cc_core::lto::support {

void asm_named_symbols(std::string_view text, const HashSet<std::string>& names,
                       HashSet<std::string>& out) {
  for_each_asm_word(text, [&](std::string_view w, std::size_t) {
    if (auto it = names.find(std::string(w)); it != names.end()) out.insert(*it);
    if (w.size() > 1 && w[0] == '_')
      if (auto it = names.find(std::string(w.substr(1))); it != names.end()) out.insert(*it);
  });
}

HashSet<std::string> address_taken_set(const IrModule& m) {
  HashSet<std::string> taken;
  for (const auto& g : m.globals)
    for (const auto& r : g.relocs) taken.insert(r.symbol);
  for (const auto& [a, b] : m.aliases) {
    taken.insert(a);
    taken.insert(b);
  }
  HashSet<std::string> fn_names;
  for (const auto& f : m.functions) fn_names.insert(f.name);
  for (const auto& text : m.asm_blocks) asm_named_symbols(text, fn_names, taken);
  for (const auto& f : m.functions)
    for (const auto& b : f.blocks)
      for (const auto& i : b.insts) {
        if (const auto* g = inst_as<inst::GlobalAddr>(i)) taken.insert(g->name);
        if (const auto* a = inst_as<inst::Asm>(i)) asm_named_symbols(a->data->templ, fn_names, taken);
      }
  return taken;
}

HashMap<std::string, std::size_t> direct_call_counts(const IrModule& m) {
  HashMap<std::string, std::size_t> calls;
  for_each_call(m, [&](const IrFunction&, const CallData& c) {
    if (c.fn_name) ++calls[*c.fn_name];
  });
  return calls;
}

HashMap<std::string, std::size_t> function_positions(const IrModule& m) {
  HashMap<std::string, std::size_t> at;
  for (std::size_t k = 0; k < m.functions.size(); ++k) at.try_emplace(m.functions[k].name, k);
  return at;
}

bool private_and_direct(const IrFunction& f, const HashSet<std::string>& taken,
                        const HashMap<std::string, std::size_t>& calls) {
  if (f.external || f.blocks.empty() || taken.contains(f.name)) return false;
  auto it = calls.find(f.name);
  return it != calls.end() && it->second > 0;
}

}  // namespace cc_core::lto::support
