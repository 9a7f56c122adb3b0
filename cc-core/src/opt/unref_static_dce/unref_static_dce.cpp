// The roots are the exported functions, "main" and "_main", functions
// declared __saveds and interrupt handlers; both names of every alias pair
// and every word of the module's top-level assembly (the unit's assembler
// can name any function there); and every function whose address lies in
// a global's initial data. From them the walk follows direct calls, taken
// addresses and the words of inline assembly.
#include "opt/unref_static_dce/unref_static_dce.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace cc_core::unref_static_dce {
namespace {

bool is_word_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

template <class Fn>
void for_each_word(std::string_view text, Fn&& fn) {
  for (std::size_t p = 0; p < text.size();) {
    if (!is_word_char(text[p])) {
      ++p;
      continue;
    }
    std::size_t e = p;
    while (e < text.size() && is_word_char(text[e])) ++e;
    fn(text.substr(p, e - p));
    p = e;
  }
}

}  // namespace

HashMap<std::string_view, std::vector<std::string_view>> global_reference_lists(
    std::span<const IrGlobal> globals, const HashSet<std::string>& names) {
  HashMap<std::string_view, std::vector<std::string_view>> out;
  for (const auto& g : globals) {
    std::vector<std::string_view> refs;
    for (const auto& r : g.relocs)
      if (auto it = names.find(r.symbol); it != names.end()) refs.emplace_back(*it);
    out.insert_or_assign(std::string_view(g.name), std::move(refs));
  }
  return out;
}

HashMap<std::string_view, std::uint64_t> function_positions(std::span<const IrFunction> functions,
                                                            std::uint64_t start) {
  HashMap<std::string_view, std::uint64_t> out;
  for (const auto& f : functions) out.insert_or_assign(std::string_view(f.name), start++);
  return out;
}

HashSet<std::string> reached_functions(const IrModule& m) {
  const auto position = function_positions(m.functions, 0);
  HashSet<std::string> reached;
  std::vector<std::string> work;
  auto reach = [&](std::string_view name) {
    if (!position.contains(name)) return;
    std::string n(name);
    if (!reached.insert(n).second) return;
    work.push_back(std::move(n));
  };
  // An assembly word names a function as written, or in the assembler's
  // form of a C name (one leading underscore).
  auto reach_word = [&](std::string_view w) {
    if (position.contains(w))
      reach(w);
    else if (w.size() > 1 && w[0] == '_')
      reach(w.substr(1));
  };

  for (const auto& f : m.functions)
    if (f.external || f.name == "main" || f.name == "_main" || f.saveds ||
        f.conv == IrCallConv::Interrupt)
      reach(f.name);
  for (const auto& [alias, target] : m.aliases) {
    reach_word(alias);
    reach_word(target);
  }
  for (const auto& text : m.asm_blocks) for_each_word(text, reach_word);
  for (const auto& g : m.globals)
    for (const auto& r : g.relocs) reach(r.symbol);

  while (!work.empty()) {
    std::string name = std::move(work.back());
    work.pop_back();
    auto it = position.find(name);
    if (it == position.end()) continue;
    for (const auto& b : m.functions[it->second].blocks) {
      for (const auto& i : b.insts) {
        if (const auto* c = inst_as<inst::Call>(i)) {
          if (c->data->fn_name) reach(*c->data->fn_name);
        } else if (const auto* ga = inst_as<inst::GlobalAddr>(i)) {
          reach(ga->name);
        } else if (const auto* a = inst_as<inst::Asm>(i)) {
          for_each_word(a->data->templ, reach_word);
        }
      }
    }
  }
  return reached;
}

void prune_unreferenced_statics(IrModule& m) {
  bool all_exported = true;
  for (const auto& f : m.functions) all_exported = all_exported && f.external;
  if (all_exported) return;
  const HashSet<std::string> reached = reached_functions(m);
  std::erase_if(m.functions,
                [&](const IrFunction& f) { return !f.external && !reached.contains(f.name); });
}

namespace {

// The data symbols (globals, or literals) that the module's code, its
// reached data, aliases and top-level assembly refer to. Exported and
// volatile globals are reached from the start.
HashSet<std::string> reached_data(const IrModule& m, const HashSet<std::string>& candidates) {
  // A global's data can name further globals on the way to a candidate.
  HashSet<std::string> data_names = candidates;
  for (const auto& g : m.globals) data_names.insert(g.name);
  const auto references = global_reference_lists(m.globals, data_names);
  HashSet<std::string> reached;
  std::vector<std::string> work;
  auto reach = [&](std::string_view name) {
    std::string n(name);
    if (reached.insert(n).second) work.push_back(std::move(n));
  };
  auto reach_word = [&](std::string_view w) {
    if (candidates.contains(std::string(w)))
      reach(w);
    else if (w.size() > 1 && w[0] == '_')
      reach(w.substr(1));
  };
  for (const auto& g : m.globals)
    if (g.external || g.is_volatile) reach(g.name);
  for (const auto& [alias, target] : m.aliases) {
    reach_word(alias);
    reach_word(target);
  }
  for (const auto& text : m.asm_blocks) for_each_word(text, reach_word);
  for (const auto& f : m.functions)
    for (const auto& b : f.blocks)
      for (const auto& i : b.insts) {
        if (const auto* ga = inst_as<inst::GlobalAddr>(i))
          reach(ga->name);
        else if (const auto* a = inst_as<inst::Asm>(i))
          for_each_word(a->data->templ, reach_word);
      }
  while (!work.empty()) {
    std::string name = std::move(work.back());
    work.pop_back();
    auto it = references.find(std::string_view(name));
    if (it == references.end()) continue;
    for (std::string_view r : it->second) reach(r);
  }
  return reached;
}

}  // namespace

void prune_unreferenced_globals(IrModule& m) {
  HashSet<std::string> candidates;
  for (const auto& g : m.globals) candidates.insert(g.name);
  const HashSet<std::string> reached = reached_data(m, candidates);
  std::erase_if(m.globals, [&](const IrGlobal& g) {
    return !g.external && !g.is_volatile && !reached.contains(g.name);
  });
}

void prune_unreferenced_strings(IrModule& m) {
  HashSet<std::string> candidates;
  for (const auto& s : m.strings) candidates.insert(s.name);
  const HashSet<std::string> reached = reached_data(m, candidates);
  std::erase_if(m.strings, [&](const StringLiteral& s) { return !reached.contains(s.name); });
}

void prune_unreferenced_lto(IrModule& m) {
  prune_unreferenced_statics(m);
  prune_unreferenced_globals(m);
  prune_unreferenced_strings(m);
}

}  // namespace cc_core::unref_static_dce
