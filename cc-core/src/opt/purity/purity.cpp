// The purity classes of a module's functions: a local class from each body,
// lowered along the direct calls until nothing changes.
//
// A call that is dropped or moved must not change whether the program
// ends, so the best class is kept for functions that can neither trap nor
// loop: a division or remainder by a divisor that is not a non-zero
// constant caps a function at class 2, and a function that may not return
// (a cycle in its control flow, a place on a cycle of direct calls, a
// no-return declaration) is impure, like one the link may replace (a weak
// definition).
#include "opt/purity/purity.hpp"

#include <algorithm>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "cc-core/dom.hpp"
#include "cc-core/ir/query.hpp"
#include "opt/addr_escape/addr_escape.hpp"
#include "opt/module_scan/module_scan.hpp"

namespace cc_core::purity {
namespace {

constexpr std::string_view kBuiltinNames[] = {"abs",    "labs",   "llabs",   "fabs",  "fabsf",
                                              "strlen", "strcmp", "strncmp", "memcmp"};

bool is_ident_start(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
bool is_ident_char(char c) {
  return is_ident_start(c) || (c >= '0' && c <= '9') || c == '$';
}

// The stack slots of a function, whether each one's address escapes (asked
// once, for the slots a store writes), and the links from a derived pointer
// to the pointer it came from.
struct SlotFacts {
  const IrFunction& fn;
  // Where the index of the function's uses is kept when the module's scans
  // share it (function `at` of `table`); null when this record makes its own.
  const module_scan::PlainAddressTable* table;
  std::size_t at;
  HashSet<ValId> slots;
  mutable std::optional<addr_escape::EscapeIndex> own;
  mutable const addr_escape::EscapeIndex* index = nullptr;
  mutable HashMap<ValId, bool> escaped;
  HashMap<ValId, ValId> base;

  SlotFacts(const IrFunction& f, const module_scan::PlainAddressTable* t, std::size_t k)
      : fn(f), table(t), at(k) {
    for (const auto& b : f.blocks) {
      for (const auto& i : b.insts) {
        if (const auto* a = inst_as<inst::Alloca>(i)) {
          slots.insert(a->dst);
        } else if (const auto* bo = inst_as<inst::BinOp>(i)) {
          if (bo->op == IrBinOp::Add && bo->ty == IrType::Ptr && bo->lhs.is_value())
            base[bo->dst] = bo->lhs.id();
        } else if (const auto* c = inst_as<inst::Cast>(i)) {
          if (c->src.is_value()) base[c->dst] = c->src.id();
        } else if (const auto* g = inst_as<inst::Gep>(i)) {
          if (g->base.is_value()) base[g->dst] = g->base.id();
        }
      }
    }
  }
  // Whether a store through `ptr` writes only a private slot.
  bool private_slot(const IrOperand& ptr) const {
    if (!ptr.is_value()) return false;
    ValId v = ptr.id();
    for (std::size_t steps = 0; steps < base.size(); ++steps) {
      auto it = base.find(v);
      if (it == base.end()) break;
      v = it->second;
    }
    if (!slots.contains(v)) return false;
    auto [it, fresh] = escaped.try_emplace(v, false);
    if (fresh) {
      if (!index) index = table ? &table->escape_index(at) : &own.emplace(fn);
      it->second = index->escapes(v);
    }
    return !it->second;
  }
};

bool divisor_may_trap(const inst::BinOp& bo) {
  if (bo.op != IrBinOp::Div && bo.op != IrBinOp::Rem) return false;
  if (ir::is_float_type(bo.ty)) return false;
  return !bo.rhs.is_const() || ir::normalize_to_type(bo.rhs.constant(), bo.ty) == 0;
}

PurityClass local_class(const IrFunction& f, const module_scan::PlainAddressTable* table,
                        std::size_t k) {
  if (f.blocks.empty() || f.weak || f.noreturn || f.returns_twice) return 0;
  if (!dom::cfg_is_acyclic(f.blocks.size(), f)) return 0;
  bool reads = false, local_writes = false, may_trap = false;
  std::optional<SlotFacts> slots;
  for (const auto& b : f.blocks) {
    for (const auto& i : b.insts) {
      switch (inst_kind(i)) {
        case IrInstKind::DynAlloca:
        case IrInstKind::SaveSP:
        case IrInstKind::RestoreSP:
        case IrInstKind::StdArgBase:
        case IrInstKind::Asm:
          return 0;
        case IrInstKind::Load:
          if (std::get<inst::Load>(i).is_volatile) return 0;
          reads = true;
          break;
        case IrInstKind::Store: {
          const auto& s = std::get<inst::Store>(i);
          if (s.is_volatile) return 0;
          if (!slots) slots.emplace(f, table, k);
          if (!slots->private_slot(s.ptr)) return 0;
          local_writes = true;
          break;
        }
        case IrInstKind::Call:
          if (!std::get<inst::Call>(i).data->fn_name) return 0;
          break;
        case IrInstKind::BinOp:
          if (divisor_may_trap(std::get<inst::BinOp>(i))) may_trap = true;
          break;
        default:
          break;
      }
    }
  }
  if (local_writes) return 1;
  if (reads || may_trap) return 2;
  return 3;
}

bool makes_direct_call(const IrFunction& f) {
  for (const auto& b : f.blocks)
    for (const auto& i : b.insts)
      if (const auto* c = inst_as<inst::Call>(i); c && c->data->fn_name) return true;
  return false;
}

// The names of functions that lie on a cycle of direct calls or call one
// that does: what is left after repeatedly dropping every function none of
// whose callees is left. `calling[k]` tells whether function k makes a
// direct call; without any, no function is left.
HashSet<std::string> on_call_cycles(const IrModule& m, const std::vector<char>& calling) {
  if (std::find(calling.begin(), calling.end(), 1) == calling.end()) return {};
  HashMap<std::string, std::size_t> index;
  index.reserve(m.functions.size());
  for (std::size_t k = 0; k < m.functions.size(); ++k) index.try_emplace(m.functions[k].name, k);
  const std::size_t n = m.functions.size();
  std::vector<std::vector<std::size_t>> callers(n);
  std::vector<std::size_t> out_degree(n, 0);
  for (std::size_t k = 0; k < n; ++k) {
    if (!calling[k]) continue;
    HashSet<std::size_t> seen;
    for (const auto& b : m.functions[k].blocks)
      for (const auto& i : b.insts)
        if (const auto* c = inst_as<inst::Call>(i); c && c->data->fn_name) {
          auto it = index.find(*c->data->fn_name);
          if (it == index.end() || !seen.insert(it->second).second) continue;
          ++out_degree[k];
          callers[it->second].push_back(k);
        }
  }
  std::vector<std::size_t> work;
  for (std::size_t k = 0; k < n; ++k)
    if (out_degree[k] == 0) work.push_back(k);
  std::vector<bool> done(n, false);
  while (!work.empty()) {
    std::size_t k = work.back();
    work.pop_back();
    done[k] = true;
    for (std::size_t c : callers[k])
      if (--out_degree[c] == 0) work.push_back(c);
  }
  HashSet<std::string> out;
  for (std::size_t k = 0; k < n; ++k)
    if (!done[k]) out.insert(m.functions[k].name);
  return out;
}

// The module's function names, each with whether one function alone
// defines it, looked up once per function.
struct Definitions {
  // The position of the first function of each name.
  HashMap<std::string_view, std::size_t> first;
  // By position: whether another function has the same name.
  std::vector<char> repeated;

  explicit Definitions(const IrModule& m) : repeated(m.functions.size(), 0) {
    first.reserve(m.functions.size());
    for (std::size_t k = 0; k < m.functions.size(); ++k) {
      auto [it, fresh] = first.try_emplace(m.functions[k].name, k);
      if (!fresh) repeated[k] = repeated[it->second] = 1;
    }
  }
  bool contains(std::string_view n) const { return first.contains(n); }
  // Whether exactly one function has the name.
  bool single(std::string_view n) const {
    auto it = first.find(n);
    return it != first.end() && !repeated[it->second];
  }
};

bool in_facts(const IrFunction& f, const std::string& name) {
  return f.pure_names.contains(name) || f.const_names.contains(name) ||
         f.impure_names.contains(name);
}

}  // namespace

std::string_view strip_underscores(std::string_view name) {
  std::size_t k = 0;
  while (k < name.size() && name[k] == '_') ++k;
  return name.substr(k);
}

std::uint8_t builtin_purity_class(std::string_view name) {
  std::string_view s = strip_underscores(name);
  for (std::size_t k = 0; k < std::size(kBuiltinNames); ++k)
    if (s == kBuiltinNames[k]) return k < 5 ? 3 : 2;
  return 255;
}

namespace {

// compute_purity, with the module's shared scans when `plain` is given.
PurityMap purity_of(const IrModule& m, const module_scan::PlainAddressTable* plain,
                    const Definitions& defs) {
  PurityMap map;
  map.reserve(m.functions.size() + m.aliases.size());

  HashSet<std::string> asm_names;
  if (!m.asm_blocks.empty()) {
    for (const auto& text : m.asm_blocks) {
      for (std::size_t p = 0; p < text.size();) {
        if (!is_ident_start(text[p])) {
          ++p;
          continue;
        }
        std::size_t e = p;
        while (e < text.size() && is_ident_char(text[e])) ++e;
        std::string_view id(text.data() + p, e - p);
        asm_names.insert(std::string(id));
        std::string_view st = strip_underscores(id);
        if (st != id && !st.empty()) asm_names.insert(std::string(st));
        p = e;
      }
    }
    for (auto n : kBuiltinNames) asm_names.insert(std::string(n));
    for (const auto& n : asm_names) map[n] = 0;
  }

  // Only a function that makes a direct call can take a lower class from
  // a callee.
  std::vector<char> calling(m.functions.size());
  for (std::size_t k = 0; k < m.functions.size(); ++k)
    calling[k] = makes_direct_call(m.functions[k]) ? 1 : 0;
  const HashSet<std::string> cyclic = on_call_cycles(m, calling);
  for (std::size_t k = 0; k < m.functions.size(); ++k) {
    const IrFunction& f = m.functions[k];
    PurityClass c = local_class(f, plain, k);
    if (defs.repeated[k] || (!asm_names.empty() && asm_names.contains(f.name)) ||
        (!cyclic.empty() && cyclic.contains(f.name)))
      c = 0;
    map[f.name] = c;
  }

  // Aliases: a name that is also a function, an assembly name or declared
  // twice cannot be resolved.
  HashMap<std::string, std::string> target_of;
  HashSet<std::string> unresolvable, declared;
  for (const auto& [alias, target] : m.aliases) {
    if (defs.contains(alias) || asm_names.contains(alias) || !declared.insert(alias).second) {
      unresolvable.insert(alias);
      continue;
    }
    target_of[alias] = target;
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> resolved;
  for (const auto& [alias, target] : m.aliases) {
    std::string cur = alias;
    bool bad = false;
    for (std::size_t steps = 0; steps < m.aliases.size(); ++steps) {
      if (unresolvable.contains(cur)) {
        bad = true;
        break;
      }
      auto it = target_of.find(cur);
      if (it == target_of.end()) break;
      cur = it->second;
    }
    if (!bad && unresolvable.contains(cur)) bad = true;
    if (!bad && target_of.contains(cur)) bad = true;  // a chain that loops
    std::optional<std::string> res;
    if (!bad && defs.single(cur)) res = cur;
    map[alias] = res ? map[*res] : 0;
    resolved.emplace_back(alias, res);
  }

  for (bool changed = true; changed;) {
    changed = false;
    for (std::size_t k = 0; k < m.functions.size(); ++k) {
      if (!calling[k]) continue;
      const IrFunction& f = m.functions[k];
      PurityClass cur = map[f.name];
      if (cur == 0) continue;
      PurityClass c = cur;
      for (const auto& b : f.blocks) {
        for (const auto& i : b.insts) {
          const auto* call = inst_as<inst::Call>(i);
          if (!call || !call->data->fn_name) continue;
          const std::string& name = *call->data->fn_name;
          PurityClass callee;
          std::string stripped(strip_underscores(name));
          if (auto it = map.find(name); it != map.end()) {
            callee = it->second;
          } else if (map.contains(stripped)) {
            callee = 0;
          } else if (in_facts(f, name) || in_facts(f, stripped)) {
            callee = 0;
          } else {
            std::uint8_t bc = builtin_purity_class(name);
            callee = bc == 255 ? 0 : bc;
          }
          c = std::min(c, callee);
          if (c == 0) break;
        }
        if (c == 0) break;
      }
      if (c != cur) {
        map[f.name] = c;
        changed = true;
      }
    }
    for (const auto& [alias, res] : resolved) {
      PurityClass c = 0;
      if (res)
        if (auto it = map.find(*res); it != map.end()) c = it->second;
      if (map[alias] != c) {
        map[alias] = c;
        changed = true;
      }
    }
  }
  return map;
}

}  // namespace

PurityMap compute_purity(const IrModule& m) {
  return purity_of(m, nullptr, Definitions(m));
}

PurityMap compute_purity(const IrModule& m, const module_scan::PlainAddressTable& plain) {
  return purity_of(m, &plain, Definitions(m));
}

void store_purity_facts(IrModule& m, const PurityMap& map) {
  HashSet<std::string> pure, cnst, impure;
  // Each set made the size it ends at, once, rather than grown through it.
  std::size_t counts[3] = {0, 0, 0};
  for (const auto& [name, c] : map) ++counts[c == 0 ? 0 : c == 3 ? 2 : 1];
  impure.reserve(counts[0]);
  pure.reserve(counts[1] + counts[2]);
  cnst.reserve(counts[2]);
  for (const auto& [name, c] : map) {
    if (c == 0) {
      impure.insert(name);
    } else {
      pure.insert(name);
      if (c == 3) cnst.insert(name);
    }
  }
  auto shared_pure = std::make_shared<HashSet<std::string>>(std::move(pure));
  auto shared_const = std::make_shared<HashSet<std::string>>(std::move(cnst));
  auto shared_impure = std::make_shared<HashSet<std::string>>(std::move(impure));
  for (auto& f : m.functions) {
    f.pure_names.share(shared_pure);
    f.const_names.share(shared_const);
    f.impure_names.share(shared_impure);
  }
}

bool is_module_name(const IrFunction& caller, std::string_view name) {
  return in_facts(caller, std::string(name));
}

bool call_is_side_effect_free(const IrFunction& caller, std::string_view callee) {
  std::string name(callee);
  if (caller.pure_names.contains(name) || caller.const_names.contains(name)) return true;
  if (is_module_name(caller, name) || is_module_name(caller, strip_underscores(name))) return false;
  return builtin_purity_class(name) != 255;
}

bool call_is_const(const IrFunction& caller, std::string_view callee) {
  std::string name(callee);
  if (caller.const_names.contains(name)) return true;
  if (is_module_name(caller, name) || is_module_name(caller, strip_underscores(name))) return false;
  return builtin_purity_class(name) == 3;
}

namespace {

// The sorted, duplicate-free name lists of CallEffects.
void insert_name(std::vector<std::string>& names, const std::string& n) {
  auto at = std::lower_bound(names.begin(), names.end(), n);
  if (at == names.end() || *at != n) names.insert(at, n);
}

void merge_names(std::vector<std::string>& names, const std::vector<std::string>& more) {
  if (more.empty() || std::includes(names.begin(), names.end(), more.begin(), more.end())) return;
  std::vector<std::string> out;
  out.reserve(names.size() + more.size());
  std::set_union(names.begin(), names.end(), more.begin(), more.end(), std::back_inserter(out));
  names = std::move(out);
}

// compute_call_effects, with the module's function names looked up once
// by the caller.
CallEffectsMap call_effects_of(const IrModule& m, const module_scan::PlainAddressTable& plain,
                               const Definitions& defs) {
  CallEffectsMap out;
  out.reserve(m.functions.size());
  auto single = [&](std::string_view n) { return defs.single(n); };
  std::vector<std::vector<std::string>> callees(m.functions.size());
  for (std::size_t k = 0; k < m.functions.size(); ++k) {
    const IrFunction& f = m.functions[k];
    CallEffects e;
    // A weak definition may give way to another at link time.
    e.other_effects = f.weak;
    const module_scan::AddressNames<module_scan::GlobalAddressMap> addrs(
        plain, k,
        [&]() -> const module_scan::GlobalAddressMap& { return plain.referenced_names(k); });
    std::optional<SlotFacts> slots;
    auto access = [&](const IrOperand& ptr, bool is_volatile, std::vector<std::string>& names) {
      if (is_volatile || ptr.is_const()) {
        e.other_effects = true;
        return;
      }
      if (addrs.for_each(ptr.id(), [&](const std::string& n) { insert_name(names, n); })) return;
      if (!slots) slots.emplace(f, &plain, k);
      if (!slots->private_slot(ptr)) e.other_effects = true;
    };
    for (const auto& b : f.blocks) {
      for (const auto& i : b.insts) {
        switch (inst_kind(i)) {
          case IrInstKind::DynAlloca:
          case IrInstKind::SaveSP:
          case IrInstKind::RestoreSP:
          case IrInstKind::StdArgBase:
          case IrInstKind::Asm:
            e.other_effects = true;
            break;
          case IrInstKind::Load: {
            const auto& l = std::get<inst::Load>(i);
            access(l.ptr, l.is_volatile, e.reads);
            break;
          }
          case IrInstKind::Store: {
            const auto& s = std::get<inst::Store>(i);
            access(s.ptr, s.is_volatile, e.writes);
            break;
          }
          case IrInstKind::Call: {
            const CallData& c = *std::get<inst::Call>(i).data;
            if (!c.fn_name) {
              e.other_effects = true;
              break;
            }
            bool hands_global = std::any_of(c.args.begin(), c.args.end(), [&](const IrOperand& a) {
              return a.is_value() && addrs.contains(a.id());
            });
            if (hands_global) {
              e.other_effects = true;
            } else if (single(*c.fn_name)) {
              callees[k].push_back(*c.fn_name);
            } else if (std::string st(strip_underscores(*c.fn_name)); single(st)) {
              callees[k].push_back(st);
            } else {
              e.other_effects = true;
            }
            break;
          }
          default:
            break;
        }
      }
    }
    out.insert_or_assign(f.name, std::move(e));
  }
  for (bool changed = true; changed;) {
    changed = false;
    for (std::size_t k = 0; k < m.functions.size(); ++k) {
      // A function that calls no module function has nothing to take in.
      if (callees[k].empty()) continue;
      const std::string& name = m.functions[k].name;
      if (!single(name)) continue;
      CallEffects u = out[name];
      for (const auto& c : callees[k]) {
        auto it = out.find(c);
        if (it == out.end()) continue;
        merge_names(u.reads, it->second.reads);
        merge_names(u.writes, it->second.writes);
        u.other_effects = u.other_effects || it->second.other_effects;
      }
      CallEffects& cur = out[name];
      if (!(u == cur)) {
        cur = std::move(u);
        changed = true;
      }
    }
  }
  return out;
}

}  // namespace

CallEffectsMap compute_call_effects(const IrModule& m) {
  return compute_call_effects(m, module_scan::PlainAddressTable(m));
}

CallEffectsMap compute_call_effects(const IrModule& m,
                                    const module_scan::PlainAddressTable& plain) {
  return call_effects_of(m, plain, Definitions(m));
}

ModulePurity compute_module_purity(const IrModule& m,
                                   const module_scan::PlainAddressTable& plain) {
  const Definitions defs(m);
  return ModulePurity{purity_of(m, &plain, defs), call_effects_of(m, plain, defs)};
}

bool eliminate_dead_pure_calls(IrModule& m) {
  const PurityMap map = compute_purity(m);
  auto removable = [&](const IrFunction& f, const std::string& name) {
    if (auto it = map.find(name); it != map.end()) return it->second != 0;
    std::string stripped(strip_underscores(name));
    if (map.contains(stripped)) return false;
    if (in_facts(f, name) || in_facts(f, stripped)) return false;
    std::uint8_t c = builtin_purity_class(name);
    return c == 2 || c == 3;
  };
  bool any = false;
  for (auto& f : m.functions) {
    for (bool again = true; again;) {
      again = false;
      HashSet<ValId> used;
      for (const auto& b : f.blocks) {
        for (const auto& i : b.insts) ir::for_each_used_value(i, [&](ValId v) { used.insert(v); });
        ir::for_each_terminator_operand(b.term, [&](const IrOperand& op) {
          if (op.is_value()) used.insert(op.id());
        });
      }
      for (auto& b : f.blocks) {
        for (auto& i : b.insts) {
          const auto* call = inst_as<inst::Call>(i);
          if (!call || !call->data->fn_name) continue;
          if (call->data->dst && used.contains(*call->data->dst)) continue;
          if (!removable(f, *call->data->fn_name)) continue;
          i = inst::Nop{};
          again = any = true;
        }
      }
    }
  }
  return any;
}

}  // namespace cc_core::purity
