// The merge of the units of an LTO compile into one module, and the rename
// of symbols inside inline-assembly text that it and later steps share.
//
// Each unit's file-local functions, globals and literals get names of
// their own ("__tu_"/"__str_" and the unit prefix); equal literals are
// pooled; exported functions and globals are resolved by name, a strong
// definition winning over a weak one wherever it comes. The units' top-level
// assembly and aliases come along in unit order, under the new names.
#include <fmt/format.h>

#include <optional>

#include "cc-core/ir/strings.hpp"
#include "lto/lto.hpp"

namespace cc_core::lto {
namespace {

bool is_ident(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The last path component without its last extension; a name with no last
// component is its own stem.
std::string_view file_stem(std::string_view name) {
  const std::size_t cut = name.find_last_of("/\\");
  std::string_view last = cut == std::string_view::npos ? name : name.substr(cut + 1);
  if (last.empty() || last == "..") return name;
  const std::size_t dot = last.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return last;
  return last.substr(0, dot);
}

using Renames = HashMap<std::string, std::string>;

void rename(std::string& name, const Renames& table) {
  auto it = table.find(name);
  if (it != table.end()) name = it->second;
}

void rename_unit(IrModule& u, const Renames& table) {
  if (table.empty()) return;
  for (IrFunction& f : u.functions) {
    if (!f.external) rename(f.name, table);
    for (IrBlock& b : f.blocks)
      for (IrInst& i : b.insts) {
        if (auto* ga = inst_as<inst::GlobalAddr>(i)) {
          rename(ga->name, table);
        } else if (auto* c = inst_as<inst::Call>(i)) {
          if (c->data->fn_name) rename(*c->data->fn_name, table);
        } else if (auto* a = inst_as<inst::Asm>(i)) {
          a->data->templ = rename_asm_symbols(a->data->templ, table);
        }
      }
  }
  for (IrGlobal& g : u.globals) {
    if (!g.external) rename(g.name, table);
    for (GlobalReloc& r : g.relocs) rename(r.symbol, table);
  }
  for (std::string& text : u.asm_blocks) text = rename_asm_symbols(text, table);
  for (auto& [alias, target] : u.aliases) {
    rename(alias, table);
    rename(target, table);
  }
}

CcDiagnostic merge_error(std::string_view unit, std::string message) {
  CcDiagnostic d;
  d.file = std::string(unit);
  d.message = std::move(message);
  d.severity = Severity::Error;
  return d;
}

struct GlobalEntry {
  std::size_t position = 0;
  bool has_bytes = false;
};

// The definition `g` brings takes the place of the merged one's bytes and
// placement.
void take_definition(IrGlobal& kept, IrGlobal& g) {
  kept.init = std::move(g.init);
  kept.relocs = std::move(g.relocs);
  kept.weak = g.weak;
  kept.read_only = g.read_only;
  kept.section = std::move(g.section);
  kept.size = g.size;
}

}  // namespace

std::string unit_prefix(std::string_view unit_name, std::size_t index) {
  std::string tag;
  sanitize_unit_tag(file_stem(unit_name), 15, tag);
  return fmt::format("{}_{}", tag, index);
}

std::string rename_asm_symbols(std::string_view text, const Renames& renames) {
  if (renames.empty()) return std::string(text);
  std::string out;
  out.reserve(text.size());
  std::string key;
  // The new name of a run "_name" (or, after an at sign, of "name" too).
  auto lookup = [&](std::string_view run, bool after_at) -> const std::string* {
    if (after_at) {
      key.assign(run);
      if (auto it = renames.find(key); it != renames.end()) return &it->second;
    }
    if (run.size() > 1 && run[0] == '_') {
      key.assign(run.substr(1));
      if (auto it = renames.find(key); it != renames.end()) return &it->second;
    }
    return nullptr;
  };
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '"') {  // quoted text stays as written
      const std::size_t e = text.find('"', i + 1);
      const std::size_t end = e == std::string_view::npos ? text.size() : e + 1;
      out.append(text.substr(i, end - i));
      i = end;
      continue;
    }
    const bool at = c == '@' && i + 1 < text.size() && is_ident(text[i + 1]);
    if (at || (is_ident(c) && (i == 0 || !is_ident(text[i - 1])))) {
      const std::size_t st = at ? i + 1 : i;
      std::size_t e = st;
      while (e < text.size() && is_ident(text[e])) ++e;
      const std::string_view run = text.substr(st, e - st);
      if (const std::string* to = lookup(run, at)) {
        out += *to;
      } else {
        out.append(text.substr(i, e - i));
      }
      i = e;
      continue;
    }
    out += c;
    ++i;
  }
  return out;
}

base::Result<IrModule, std::vector<CcDiagnostic>> merge_lto_modules(std::vector<IrModule> units,
                                                                    std::string_view name) {
  return merge_lto_modules(std::move(units), name, nullptr);
}

base::Result<IrModule, std::vector<CcDiagnostic>> merge_lto_modules(
    std::vector<IrModule> units, std::string_view name, inline_::FunctionOrigins* origins) {
  IrModule merged;
  merged.name = std::string(name);
  std::vector<CcDiagnostic> diagnostics;
  HashMap<std::string, std::pair<std::size_t, std::string>> exported_functions;
  HashMap<std::string, GlobalEntry> globals;
  // The pool, searched by (width, bytes).
  HashMap<std::string, std::size_t> pool;
  Renames table;
  for (std::size_t index = 0; index < units.size(); ++index) {
    IrModule& u = units[index];
    const std::string prefix = unit_prefix(u.name, index);
    table.clear();
    for (const IrFunction& f : u.functions)
      if (!f.external) table.emplace(f.name, fmt::format("__tu_{}_{}", prefix, f.name));
    for (const IrGlobal& g : u.globals)
      if (!g.external) table.emplace(g.name, fmt::format("__tu_{}_{}", prefix, g.name));
    for (std::size_t j = 0; j < u.strings.size(); ++j) {
      StringLiteral& s = u.strings[j];
      std::string pool_key = fmt::format("{}:", s.width);
      pool_key.append(s.bytes.begin(), s.bytes.end());
      auto [it, fresh] = pool.emplace(std::move(pool_key), merged.strings.size());
      if (!fresh) {
        table[s.name] = merged.strings[it->second].name;
        continue;
      }
      std::string new_name = fmt::format("__str_{}_{}", prefix, j);
      table[s.name] = new_name;
      merged.strings.push_back(StringLiteral{std::move(new_name), std::move(s.bytes), s.width});
    }
    rename_unit(u, table);

    for (IrFunction& f : u.functions) {
      if (origins && !f.blocks.empty()) {
        // A definition's unit; of two weak ones the first stays, so the
        // first definition's unit stands until a strong one replaces it.
        const inline_::FunctionOrigin here{index, f.external};
        auto [it, fresh] = origins->emplace(f.name, here);
        if (!fresh && !f.weak) it->second = here;
      }
      if (!f.external) {
        merged.functions.push_back(std::move(f));
        continue;
      }
      auto it = exported_functions.find(f.name);
      if (it == exported_functions.end()) {
        exported_functions.emplace(f.name, std::make_pair(merged.functions.size(), u.name));
        merged.functions.push_back(std::move(f));
        continue;
      }
      if (f.blocks.empty()) continue;
      IrFunction& kept = merged.functions[it->second.first];
      // A definition fills a declaration and a strong one replaces a weak
      // one; a weak one beside a definition goes, and of two weak ones the
      // first stays.
      if (kept.blocks.empty() || (kept.weak && !f.weak)) {
        kept = std::move(f);
        it->second.second = u.name;
      } else if (!kept.weak && !f.weak) {
        diagnostics.push_back(merge_error(
            u.name, fmt::format("duplicate definition of exported function '{}' (first defined in '{}')",
                                f.name, it->second.second)));
      }
    }

    for (IrGlobal& g : u.globals) {
      if (!g.external) {
        merged.globals.push_back(std::move(g));
        continue;
      }
      auto it = globals.find(g.name);
      if (it == globals.end()) {
        globals.emplace(g.name, GlobalEntry{merged.globals.size(), g.init.has_value()});
        merged.globals.push_back(std::move(g));
        continue;
      }
      IrGlobal& kept = merged.globals[it->second.position];
      kept.align = std::max(kept.align, g.align);
      kept.is_volatile = kept.is_volatile || g.is_volatile;
      if (!g.init) {
        if (!it->second.has_bytes) kept.size = std::max(kept.size, g.size);
        continue;
      }
      if (!it->second.has_bytes || (kept.weak && !g.weak)) {
        take_definition(kept, g);
        it->second.has_bytes = true;
      } else if (!kept.weak && !g.weak) {
        diagnostics.push_back(
            merge_error(u.name, fmt::format("duplicate definition of initialized global variable '{}'", g.name)));
      }
    }

    for (const std::string& n : u.fastcall_functions) {
      auto it = table.find(n);
      merged.fastcall_functions.insert(it == table.end() ? n : it->second);
    }
    for (const std::string& n : u.returns_twice_functions) {
      auto it = table.find(n);
      merged.returns_twice_functions.insert(it == table.end() ? n : it->second);
    }
    for (auto& [key, types] : u.register_signatures) {
      auto it = table.find(key);
      merged.register_signatures[it == table.end() ? key : it->second] = std::move(types);
    }
    for (auto& [key, type] : u.tag_types) merged.tag_types.emplace(key, std::move(type));
    for (std::string& text : u.asm_blocks) merged.asm_blocks.push_back(std::move(text));
    for (auto& a : u.aliases) merged.aliases.push_back(std::move(a));
  }
  for (const CcDiagnostic& d : diagnostics)
    if (d.severity == Severity::Error) return base::err(std::move(diagnostics));
  return merged;
}

}  // namespace cc_core::lto
