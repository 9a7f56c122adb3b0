// Which symbols of the merged program may be written through their address
// or have their address escape: the values that may hold a parameter's or
// a symbol's address are followed through arithmetic, casts, geps and
// phis, and their stores, outside calls, inline assembly, returns and data
// references expose them. Also the word test that decides whether an
// inline-assembly text names a symbol, and the word sets that answer it
// for many texts read once.
#include <algorithm>

#include "opt/module_scan/module_scan.hpp"
#include "lto/lto.hpp"

namespace cc_core::lto {
namespace {

bool ident_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Origins per value: parameter positions or symbol names.
template <class Origin>
using Origins = HashMap<ValId, HashSet<Origin>>;

template <class Origin>
bool gain(Origins<Origin>& table, ValId dst, const IrOperand& src) {
  if (!src.is_value()) return false;
  auto it = table.find(src.id());
  if (it == table.end() || it->second.empty()) return false;
  const HashSet<Origin> from = it->second;
  HashSet<Origin>& to = table[dst];
  const std::size_t before = to.size();
  to.insert(from.begin(), from.end());
  return to.size() != before;
}

// Walks the function until no value gains an origin. Every binop passes
// the origins of both operands: an address may be rebuilt from integers.
template <class Origin>
void propagate(const IrFunction& f, Origins<Origin>& table) {
  for (bool grew = true; grew;) {
    grew = false;
    for (const IrBlock& b : f.blocks)
      for (const IrInst& i : b.insts) {
        if (const auto* x = inst_as<inst::BinOp>(i)) {
          grew |= gain(table, x->dst, x->lhs);
          grew |= gain(table, x->dst, x->rhs);
        } else if (const auto* c = inst_as<inst::Cast>(i)) {
          grew |= gain(table, c->dst, c->src);
        } else if (const auto* g = inst_as<inst::Gep>(i)) {
          grew |= gain(table, g->dst, g->base);
          grew |= gain(table, g->dst, g->offset);
        } else if (const auto* p = inst_as<inst::Phi>(i)) {
          for (const PhiIncoming& a : p->args) grew |= gain(table, p->dst, a.value);
        }
      }
  }
}

template <class Origin, class Fn>
void each_origin(const Origins<Origin>& table, const IrOperand& v, Fn&& fn) {
  if (!v.is_value()) return;
  auto it = table.find(v.id());
  if (it == table.end()) return;
  for (const Origin& o : it->second) fn(o);
}

// The module's functions with blocks: a call of any other name, or of a
// declaration, is a call outside.
HashSet<std::string> defined_functions(const IrModule& m) {
  HashSet<std::string> out;
  for (const IrFunction& f : m.functions)
    if (!f.blocks.empty()) out.insert(f.name);
  return out;
}

// Calls the visitor on each place a value leaves the function's sight:
// (operand, callee positions or none). A returned value leaves to the
// caller, whoever that is.
template <class Store, class Call, class Escape>
void walk_uses(const IrFunction& f, const HashSet<std::string>& defined, Store&& store, Call&& call,
               Escape&& escape) {
  for (const IrBlock& b : f.blocks) {
    for (const IrInst& i : b.insts) {
      if (const auto* s = inst_as<inst::Store>(i)) {
        store(s->ptr);
        escape(s->val);
      } else if (const auto* c = inst_as<inst::Call>(i)) {
        const CallData& d = *c->data;
        if (d.fn_name && defined.contains(*d.fn_name)) {
          call(*d.fn_name, d.args);
        } else {
          for (const IrOperand& a : d.args) escape(a);
          if (!d.fn_name) escape(d.func);
        }
      } else if (const auto* a = inst_as<inst::Asm>(i)) {
        for (const AsmInput& in : a->data->inputs) escape(in.operand);
        for (const AsmOutput& out : a->data->outputs) escape(IrOperand::v(out.value));
      }
    }
    if (const auto* r = std::get_if<term::Ret>(&b.term))
      if (r->value) escape(*r->value);
  }
}

}  // namespace

bool contains_word(std::string_view text, std::string_view word) {
  std::size_t from = 0;
  while (true) {
    const std::size_t at = text.find(word, from);
    if (at == std::string_view::npos) return false;
    const std::size_t end = at + word.size();
    const bool before_ok = at == 0 || !(ident_char(text[at - 1]) || text[at - 1] == '@');
    const bool after_ok = end >= text.size() || !ident_char(text[end]);
    if (before_ok && after_ok) return true;
    from = end;
  }
}

bool asm_mentions_symbol(std::string_view text, std::string_view name) {
  std::string word = "_";
  word += name;
  if (contains_word(text, word)) return true;
  word[0] = '@';
  if (contains_word(text, word)) return true;
  return contains_word(text, name);
}

void AsmWords::add(std::string_view text) {
  texts_.push_back(text);
  for (std::size_t at = 0; at < text.size();) {
    if (!ident_char(text[at])) {
      ++at;
      continue;
    }
    std::size_t end = at;
    while (end < text.size() && ident_char(text[end])) ++end;
    std::string run(text.substr(at, end - at));
    if (at == 0 || text[at - 1] != '@')
      plain_.insert(std::move(run));
    else if (at == 1 || !(ident_char(text[at - 2]) || text[at - 2] == '@'))
      after_at_.insert(std::move(run));
    at = end;
  }
}

bool AsmWords::mentions(std::string_view name) const {
  if (name.empty() || !std::all_of(name.begin(), name.end(), ident_char)) {
    for (std::string_view text : texts_)
      if (asm_mentions_symbol(text, name)) return true;
    return false;
  }
  std::string word = "_";
  word += name;
  if (plain_.contains(word)) return true;
  word.erase(0, 1);
  return plain_.contains(word) || after_at_.contains(word);
}

namespace {

// What the module's code and data expose. A constant's address held in
// data needs `constant_links` to expose it: no correct program stores
// through an address of a constant, but an identity that coalescing may
// not merge is still seen by who loads it.
ExposedSymbols exposed_by_module(const IrModule& m, bool constant_links) {
  const HashSet<std::string> defined = defined_functions(m);
  // The parameters through which a call may write or let an address go.
  HashMap<std::string, HashSet<std::size_t>> clobbered;
  HashMap<std::string, Origins<std::size_t>> param_origins;
  for (const IrFunction& f : m.functions) {
    if (f.blocks.empty()) continue;
    Origins<std::size_t>& table = param_origins[f.name];
    for (std::size_t k = 0; k < f.params.size(); ++k)
      if (f.params[k].ty == IrType::Ptr) table[f.params[k].id].insert(k);
    propagate(f, table);
    auto mark = [&](const IrOperand& v) { each_origin(table, v, [&](std::size_t k) { clobbered[f.name].insert(k); }); };
    walk_uses(f, defined, mark, [](const std::string&, const std::vector<IrOperand>&) {}, mark);
  }
  for (bool grew = true; grew;) {
    grew = false;
    for (const IrFunction& f : m.functions) {
      if (f.blocks.empty()) continue;
      const Origins<std::size_t>& table = param_origins[f.name];
      auto on_call = [&](const std::string& callee, const std::vector<IrOperand>& args) {
        auto it = clobbered.find(callee);
        if (it == clobbered.end()) return;
        const HashSet<std::size_t> positions = it->second;
        for (std::size_t k = 0; k < args.size(); ++k) {
          if (!positions.contains(k)) continue;
          each_origin(table, args[k], [&](std::size_t p) { grew |= clobbered[f.name].insert(p).second; });
        }
      };
      walk_uses(f, defined, [](const IrOperand&) {}, on_call, [](const IrOperand&) {});
    }
  }

  ExposedSymbols out;
  AsmWords asm_words;
  bool any_asm = !m.asm_blocks.empty();
  for (const IrFunction& f : m.functions) {
    Origins<std::string> table;
    for (const IrBlock& b : f.blocks)
      for (const IrInst& i : b.insts)
        if (const auto* ga = inst_as<inst::GlobalAddr>(i)) table[ga->dst].insert(ga->name);
    propagate(f, table);
    auto add = [&](const IrOperand& v) { each_origin(table, v, [&](const std::string& n) { out.insert(n); }); };
    auto on_call = [&](const std::string& callee, const std::vector<IrOperand>& args) {
      auto it = clobbered.find(callee);
      if (it == clobbered.end()) return;
      for (std::size_t k = 0; k < args.size(); ++k)
        if (it->second.contains(k)) add(args[k]);
    };
    walk_uses(f, defined, add, on_call, add);
    for (const IrBlock& b : f.blocks)
      for (const IrInst& i : b.insts)
        if (const auto* a = inst_as<inst::Asm>(i)) {
          any_asm = true;
          asm_words.add(a->data->templ);
        }
  }
  if (any_asm) {
    for (const std::string& n : module_scan::collect_module_references(m)) out.insert(n);
    for (const std::string& text : m.asm_blocks) asm_words.add(text);
    for (const IrGlobal& g : m.globals)
      if (asm_words.mentions(g.name)) out.insert(g.name);
  }
  HashSet<std::string> constants;
  if (!constant_links)
    for (const IrGlobal& g : m.globals)
      if (g.read_only) constants.insert(g.name);
  for (const IrGlobal& g : m.globals)
    for (const GlobalReloc& r : g.relocs)
      if (!constants.contains(r.symbol)) out.insert(r.symbol);
  for (const auto& [alias, target] : m.aliases) {
    out.insert(alias);
    out.insert(target);
  }
  return out;
}

}  // namespace

ExposedSymbols code_exposed_symbols(const IrModule& m) { return exposed_by_module(m, false); }

ExposedSymbols analyze_global_accesses(const IrModule& m) {
  ExposedSymbols out = exposed_by_module(m, true);
  // Code outside the module may write what stays exported.
  for (const IrGlobal& g : m.globals)
    if (g.external) out.insert(g.name);
  for (const IrFunction& f : m.functions)
    if (f.external) out.insert(f.name);
  return out;
}

}  // namespace cc_core::lto
