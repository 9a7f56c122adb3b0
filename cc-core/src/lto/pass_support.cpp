// Helpers of the whole-program steps: the address-taken set and direct-call
// counts.
#include "lto/pass_support.hpp"

#include "opt/devirt/devirt.hpp"

namespace cc_core::lto::support {

HashSet<std::string> address_taken_set(const IrModule& m) {
  HashSet<std::string> taken;
  for (const auto& g : m.globals)
    for (const auto& r : g.relocs) taken.insert(r.symbol);
  // Calls made through an alias are counted under the alias's own name, so a function with one
  // would show too few calls. Putting both names in the set keeps it from passing
  // private_and_direct.
  for (const auto& [a, b] : m.aliases) {
    taken.insert(a);
    taken.insert(b);
  }
  HashSet<std::string> fn_names;
  for (const auto& f : m.functions) fn_names.insert(f.name);
  // Needs the complete fn_names from the loop above, which is why the names are gathered before
  // any assembly text is scanned.
  for (const auto& text : m.asm_blocks) devirt::scan_text_for_function_names(text, fn_names, taken);
  for (const auto& f : m.functions)
    for (const auto& b : f.blocks)
      for (const auto& i : b.insts) {
        if (const auto* g = inst_as<inst::GlobalAddr>(i)) taken.insert(g->name);
        if (const auto* a = inst_as<inst::Asm>(i)) devirt::scan_text_for_function_names(a->data->templ, fn_names, taken);
      }
  return taken;
}

HashMap<std::string, std::size_t> direct_call_counts(const IrModule& m) {
  HashMap<std::string, std::size_t> calls;
  for_each_call(m, [&](const IrFunction&, const CallData& c) {
    // Calls that carry no fn_name are skipped, and a name without direct calls gets no entry at
    // all, so a lookup must allow for a miss.
    if (c.fn_name) ++calls[*c.fn_name];
  });
  return calls;
}

HashMap<std::string, std::size_t> function_positions(const IrModule& m) {
  HashMap<std::string, std::size_t> at;
  // Holds only until the function list is reordered or shortened, since the values are plain
  // indices.
  for (std::size_t k = 0; k < m.functions.size(); ++k) at.try_emplace(m.functions[k].name, k);
  return at;
}

bool private_and_direct(const IrFunction& f, const HashSet<std::string>& taken,
                        const HashMap<std::string, std::size_t>& calls) {
  if (f.external || f.blocks.empty() || taken.contains(f.name)) return false;
  // Callers build on this check: pointer_evenness dereferences its own lookup of f.name untested
  // once this returns true.
  auto it = calls.find(f.name);
  return it != calls.end() && it->second > 0;
}

}  // namespace cc_core::lto::support
