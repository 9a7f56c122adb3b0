// Internalization of a whole program: from main and the names outside code
// may reach (interrupt and __saveds functions, volatile globals, the names
// the link's other inputs need, weak definitions, the names of top-level
// assembly and aliases), the walk follows calls, taken addresses, the words
// of inline assembly and initial data. What it does not reach goes; what it
// reaches loses its exported flag unless it is a root.
#include <vector>

#include "lto/lto.hpp"

namespace cc_core::lto {
namespace {

bool is_main(const std::string& n) {
  return n == "main" || n == "_main";
}

// Adds the module symbol a name or its assembler form ("_name") stands for.
void add_symbol_word(HashSet<std::string>& out, const HashSet<std::string>& symbols, std::string_view w) {
  std::string n(w);
  if (symbols.contains(n)) {
    out.insert(std::move(n));
  } else if (n.size() > 1 && (n[0] == '_' || n[0] == '@') && symbols.contains(n.substr(1))) {
    out.insert(n.substr(1));
  }
}

bool ident(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Calls `fn` with the module symbol each identifier run of an assembly text
// may name: the run, or the run without its leading underscore. A text is
// read once whatever the number of symbols; a mention the word test would
// reject (a run "_x" after an at sign) counts too, which only keeps more.
template <class Fn>
void each_asm_symbol(std::string_view text, const HashSet<std::string>& symbols, Fn&& fn) {
  std::string run;
  for (std::size_t i = 0; i < text.size();) {
    if (!ident(text[i])) {
      ++i;
      continue;
    }
    std::size_t e = i;
    while (e < text.size() && ident(text[e])) ++e;
    run.assign(text.substr(i, e - i));
    if (symbols.contains(run)) fn(run);
    if (run.size() > 1 && run[0] == '_' && symbols.contains(run.substr(1))) fn(run.substr(1));
    i = e;
  }
}

HashSet<std::string> symbol_names(const IrModule& m) {
  HashSet<std::string> symbols;
  for (const IrFunction& f : m.functions) symbols.insert(f.name);
  for (const IrGlobal& g : m.globals) symbols.insert(g.name);
  return symbols;
}

}  // namespace

HashSet<std::string> program_roots(const IrModule& m, const HashSet<std::string>& undefined_elsewhere) {
  const HashSet<std::string> symbols = symbol_names(m);
  HashSet<std::string> roots;
  for (const std::string& n : undefined_elsewhere) add_symbol_word(roots, symbols, n);
  for (const IrFunction& f : m.functions)
    if (f.weak && !f.blocks.empty()) roots.insert(f.name);
  for (const IrGlobal& g : m.globals)
    if (g.weak) roots.insert(g.name);
  for (const auto& [alias, target] : m.aliases) {
    add_symbol_word(roots, symbols, alias);
    add_symbol_word(roots, symbols, target);
  }
  for (const std::string& text : m.asm_blocks)
    each_asm_symbol(text, symbols, [&](const std::string& n) { roots.insert(n); });
  return roots;
}

bool internalize(IrModule& m, const HashSet<std::string>& extra_roots) {
  bool has_main = false;
  for (const IrFunction& f : m.functions) has_main = has_main || (is_main(f.name) && !f.blocks.empty());
  if (!has_main) return false;

  HashMap<std::string, std::size_t> function_at, global_at;
  for (std::size_t k = m.functions.size(); k-- > 0;) function_at[m.functions[k].name] = k;
  for (std::size_t k = m.globals.size(); k-- > 0;) global_at[m.globals[k].name] = k;

  auto entry = [](const IrFunction& f) {
    return is_main(f.name) || f.saveds || f.conv == IrCallConv::Interrupt;
  };
  const HashSet<std::string> symbols = symbol_names(m);
  HashSet<std::string> reached;
  std::vector<std::string> work = {"main", "_main"};
  for (const IrFunction& f : m.functions)
    if (entry(f)) work.push_back(f.name);
  for (const IrGlobal& g : m.globals)
    if (g.is_volatile) work.push_back(g.name);
  for (const std::string& n : extra_roots) work.push_back(n);
  auto push = [&](const std::string& n) {
    if (!reached.contains(n)) work.push_back(n);
  };
  while (!work.empty()) {
    std::string name = std::move(work.back());
    work.pop_back();
    if (!reached.insert(name).second) continue;
    if (auto it = function_at.find(name); it != function_at.end()) {
      for (const IrBlock& b : m.functions[it->second].blocks)
        for (const IrInst& i : b.insts) {
          if (const auto* ga = inst_as<inst::GlobalAddr>(i)) {
            push(ga->name);
          } else if (const auto* c = inst_as<inst::Call>(i)) {
            if (c->data->fn_name) push(*c->data->fn_name);
          } else if (const auto* a = inst_as<inst::Asm>(i)) {
            each_asm_symbol(a->data->templ, symbols, push);
          }
        }
    }
    if (auto it = global_at.find(name); it != global_at.end())
      for (const GlobalReloc& r : m.globals[it->second].relocs) push(r.symbol);
  }

  bool changed = false;
  for (IrFunction& f : m.functions) {
    if (reached.contains(f.name)) {
      if (f.external && !entry(f) && !extra_roots.contains(f.name) && !f.blocks.empty()) {
        f.external = false;
        changed = true;
      }
    } else if (!f.blocks.empty()) {
      f.blocks.clear();
      f.external = false;
      changed = true;
    }
  }
  // The emptied bodies go; declarations of what the program still calls
  // stay for the code generator.
  if (changed)
    std::erase_if(m.functions, [&](const IrFunction& f) {
      return f.blocks.empty() && !is_main(f.name) && !reached.contains(f.name);
    });
  for (IrGlobal& g : m.globals) {
    if (reached.contains(g.name) && !g.is_volatile && g.external && !extra_roots.contains(g.name)) {
      g.external = false;
      changed = true;
    }
  }
  const std::size_t before = m.globals.size();
  std::erase_if(m.globals, [&](const IrGlobal& g) { return !g.is_volatile && !reached.contains(g.name); });
  return changed || m.globals.size() != before;
}

}  // namespace cc_core::lto
