// The analyses the pipelines compute for their steps: unreachable-block
// removal with renumbering, per-function options, the global name sets, the
// escaped-global set and the module facts.
#include <algorithm>
#include <memory>
#include <optional>

#include "cc-core/fold.hpp"
#include "cc-core/ir/query.hpp"
#include "cc-core/lib/pipeline.hpp"
#include "opt/addr_escape/addr_escape.hpp"
#include "opt/module_scan/module_scan.hpp"
#include "opt/purity/purity.hpp"

namespace cc_core::pipeline {

namespace {

// Whether the function is one block that branches nowhere and has no phis,
// with line records for that block alone: nothing can be unreachable and
// renumbering only sets its id.
bool single_closed_block(const IrFunction& f) {
  // Only a return and unreachable lead nowhere.
  if (f.blocks.size() != 1) return false;
  const IrTerminator& t = f.blocks[0].term;
  if (!std::holds_alternative<term::Ret>(t) && !std::holds_alternative<term::Unreachable>(t))
    return false;
  for (const auto& i : f.blocks[0].insts)
    if (inst_as<inst::Phi>(i)) return false;
  // A record past position 0 has a key above it.
  return f.block_lines.max_key(0) == 0 && f.term_lines.max_key(0) == 0;
}

}  // namespace

void remove_unreachable_blocks(IrFunction& f) {
  if (f.blocks.empty()) return;
  if (single_closed_block(f)) {
    f.blocks[0].id = 0;
    return;
  }
  HashSet<BlockId> visited;
  HashSet<std::uint64_t> edges;
  auto edge = [](BlockId a, BlockId b) { return (static_cast<std::uint64_t>(a) << 32) | b; };
  // The first block with each id.
  const HashMap<BlockId, std::size_t> first = ir::block_index_map(f);
  auto find = [&](BlockId id) -> const IrBlock* {
    auto it = first.find(id);
    return it == first.end() ? nullptr : &f.blocks[it->second];
  };
  std::vector<BlockId> stack{f.blocks[0].id};
  while (!stack.empty()) {
    BlockId id = stack.back();
    stack.pop_back();
    if (!visited.insert(id).second) continue;
    const IrBlock* blk = find(id);
    if (!blk) continue;
    for (BlockId s : ir::unique_successors(blk->term)) {
      edges.insert(edge(id, s));
      stack.push_back(s);
    }
  }
  // The side tables keep their keys: renumbering re-keys them by block id
  // and drops the entries of removed blocks.
  std::vector<IrBlock> kept;
  for (std::size_t p = 0; p < f.blocks.size(); ++p)
    if (visited.contains(f.blocks[p].id)) kept.push_back(std::move(f.blocks[p]));
  f.blocks = std::move(kept);
  for (auto& b : f.blocks) {
    for (auto& i : b.insts) {
      if (auto* phi = inst_as<inst::Phi>(i)) {
        std::erase_if(phi->args,
                      [&](const PhiIncoming& a) { return !edges.contains(edge(a.block, b.id)); });
      }
    }
  }
  fold::renumber_blocks(f);
}

OptFlags function_size_options(const OptFlags& flags, const HashSet<std::string>& opt_size_names,
                               std::string_view name) {
  OptFlags o = flags;
  o.opt_size =
      (flags.opt_size || (!opt_size_names.empty() && opt_size_names.contains(std::string(name))))
          ? 1
          : 0;
  return o;
}

namespace {

// A global the unit alone decides: not visible outside it, not volatile
// (its accesses are observable), not weak (a strong definition elsewhere
// may replace its bytes) and not placed in a section of its own.
bool plain_private(const IrGlobal& g) { return !g.external && !g.is_volatile && !g.weak && !g.section; }

}  // namespace

namespace {

// collect_global_name_sets, with the escape index of function k from
// `index_of(k)`.
template <class IndexOf>
GlobalNameSets global_name_sets(const IrModule& m, std::size_t limit, IndexOf&& index_of) {
  GlobalNameSets out;
  // The IR keeps no separate external symbol declarations, so that count is 0.
  if (!m.asm_blocks.empty() || m.globals.size() > std::min<std::size_t>(limit, 4096)) return out;
  HashSet<std::string> reloc_targets;
  for (const auto& g : m.globals)
    for (const auto& r : g.relocs) reloc_targets.insert(r.symbol);
  HashSet<std::string> cands;
  for (const auto& g : m.globals)
    if (plain_private(g) && !reloc_targets.contains(g.name)) cands.insert(g.name);
  for (std::size_t k = 0; k < m.functions.size(); ++k) {
    HashSet<std::string> examined;
    // One index of the function's uses serves every symbol it takes.
    const addr_escape::EscapeIndex* index = nullptr;
    for (const auto& b : m.functions[k].blocks) {
      for (const auto& i : b.insts) {
        const auto* ga = inst_as<inst::GlobalAddr>(i);
        if (!ga || !cands.contains(ga->name) || !examined.insert(ga->name).second) continue;
        if (!index) index = &index_of(k);
        if (!index->global_symbol_unescaped(ga->dst)) cands.erase(ga->name);
      }
    }
  }
  out.private_unescaped = std::move(cands);
  for (const auto& g : m.globals) {
    if (g.weak) continue;
    out.named_globals[g.name] = g.external;
    if (g.read_only && plain_private(g) && g.relocs.empty() && g.init && g.init->size() == g.size)
      out.constant_tables.insert(g.name);
  }
  return out;
}

}  // namespace

GlobalNameSets collect_global_name_sets(const IrModule& m, std::size_t limit) {
  std::optional<addr_escape::EscapeIndex> own;
  return global_name_sets(m, limit, [&](std::size_t k) -> const addr_escape::EscapeIndex& {
    return own.emplace(m.functions[k]);
  });
}

GlobalNameSets collect_global_name_sets(const IrModule& m, std::size_t limit,
                                        const module_scan::PlainAddressTable& plain) {
  return global_name_sets(m, limit, [&](std::size_t k) -> const addr_escape::EscapeIndex& {
    return plain.escape_index(k);
  });
}

void collect_flagged_names(const std::vector<StringLiteral>& strings,
                           HashMap<std::string, std::string>& out) {
  for (const auto& s : strings)
    if (s.width == 1) out[s.name] = std::string(s.bytes.begin(), s.bytes.end());
}

void collect_private_initialisers(
    const std::vector<IrGlobal>& globals, const HashSet<std::string>& escaped,
    const HashSet<std::string>& written,
    HashMap<std::string, std::optional<std::vector<std::uint8_t>>>& out) {
  for (const auto& g : globals) {
    if (g.is_volatile || g.weak) continue;
    if (g.external && !g.read_only) continue;
    if (escaped.contains(g.name) || written.contains(g.name)) continue;
    out[g.name] = g.init;
  }
}

void collect_global_relocations(const std::vector<IrGlobal>& globals,
                                HashMap<std::string, std::vector<GlobalReloc>>& out) {
  for (const auto& g : globals)
    if (!g.relocs.empty()) out[g.name] = g.relocs;
}

HashSet<std::string> written_globals(const IrModule& m, const HashSet<std::string>& escaping) {
  return written_globals(m, escaping, module_scan::PlainAddressTable(m));
}

HashSet<std::string> written_globals(const IrModule& m, const HashSet<std::string>& escaping,
                                     const module_scan::PlainAddressTable& plain) {
  // An address that leaves what the derivation follows (an integer, a
  // call, memory, a return) may be written through.
  HashSet<std::string> written = escaping;
  for (std::size_t k = 0; k < m.functions.size(); ++k) {
    const IrFunction& f = m.functions[k];
    // The globals each value may point into, derived from their addresses
    // by pointer arithmetic, casts and phis, until nothing grows. The names
    // are those of the module's own global_addr instructions, which the
    // scan does not change.
    const module_scan::AddressNames<module_scan::NameLists> names(plain, k, [&] {
      module_scan::NameLists into;
      into.reset(ir::dense_value_width(f));
      // The derivations (source value, result) in instruction order, noted
      // once for all the sweeps: only what each value ends up holding is
      // read, so the sweeps need not walk the instructions again.
      std::vector<std::pair<ValId, ValId>> steps;
      auto from = [&](const IrOperand& src, ValId dst) {
        if (src.is_value() && src.id() != dst) steps.emplace_back(src.id(), dst);
      };
      for (const auto& b : f.blocks)
        for (const auto& i : b.insts) {
          if (const auto* ga = inst_as<inst::GlobalAddr>(i)) {
            into.list(into.slot(ga->dst)).push_back(&ga->name);
          } else if (const auto* bo = inst_as<inst::BinOp>(i); bo && bo->ty == IrType::Ptr) {
            from(bo->lhs, bo->dst);
            from(bo->rhs, bo->dst);
          } else if (const auto* c = inst_as<inst::Cast>(i)) {
            from(c->src, c->dst);
          } else if (const auto* g = inst_as<inst::Gep>(i)) {
            from(g->base, g->dst);
          } else if (const auto* p = inst_as<inst::Phi>(i)) {
            for (const auto& a : p->args) from(a.value, p->dst);
          }
        }
      if (into.empty()) return into;
      for (bool grew = true; grew;) {
        grew = false;
        for (const auto& [src, dst] : steps) {
          const auto s = into.find_slot(src);
          if (!s) continue;
          grew = into.add_all(into.slot(dst), *s) || grew;
        }
      }
      return into;
    });
    if (names.empty()) continue;
    for (const auto& b : f.blocks)
      for (const auto& i : b.insts)
        if (const auto* st = inst_as<inst::Store>(i); st && st->ptr.is_value())
          names.for_each(st->ptr.id(), [&](const std::string& n) { written.insert(n); });
  }
  return written;
}

HashSet<std::string> escaped_globals(const IrModule& m) {
  return escaped_globals(m, module_scan::PlainAddressTable(m));
}

HashSet<std::string> escaped_globals(const IrModule& m,
                                     const module_scan::PlainAddressTable& plain) {
  HashSet<std::string> escaped;
  bool any_asm = false;
  for (std::size_t k = 0; k < m.functions.size(); ++k) {
    const IrFunction& f = m.functions[k];
    // The global each value points into, by the name its global_addr
    // instruction holds: a list of one name for each value that has one.
    const module_scan::AddressNames<module_scan::NameLists> names(plain, k, [&] {
      module_scan::NameLists mapped;
      mapped.reset(ir::dense_value_width(f));
      for (const auto& b : f.blocks)
        for (const auto& i : b.insts)
          if (const auto* ga = inst_as<inst::GlobalAddr>(i))
            mapped.list(mapped.slot(ga->dst)).assign(1, &ga->name);
      auto name_of = [&](const IrOperand& op) -> const std::string* {
        if (!op.is_value()) return nullptr;
        const auto* e = mapped.find(op.id());
        return e == mapped.end() ? nullptr : e->second.front();
      };
      for (bool grew = !mapped.empty(); grew;) {
        grew = false;
        for (const auto& b : f.blocks) {
          for (const auto& i : b.insts) {
            const std::string* n = nullptr;
            ValId d = 0;
            if (const auto* bo = inst_as<inst::BinOp>(i);
                bo && bo->ty == IrType::Ptr && bo->op == IrBinOp::Add) {
              n = name_of(bo->lhs);
              d = bo->dst;
            } else if (const auto* c = inst_as<inst::Cast>(i)) {
              n = name_of(c->src);
              d = c->dst;
            } else if (const auto* g = inst_as<inst::Gep>(i)) {
              n = name_of(g->base);
              d = g->dst;
            }
            if (n && !mapped.contains(d)) {
              mapped.list(mapped.slot(d)).push_back(n);
              grew = true;
            }
          }
        }
      }
      return mapped;
    });
    auto escape = [&](const IrOperand& op) {
      if (op.is_value()) names.for_each(op.id(), [&](const std::string& n) { escaped.insert(n); });
    };
    const bool none = names.empty();
    for (const auto& b : f.blocks) {
      for (const auto& i : b.insts) {
        if (inst_as<inst::Asm>(i)) any_asm = true;
        if (none) continue;
        if (const auto* s = inst_as<inst::Store>(i)) {
          escape(s->val);
        } else if (const auto* c = inst_as<inst::Call>(i)) {
          for (const auto& a : c->data->args) escape(a);
        } else if (const auto* p = inst_as<inst::Phi>(i)) {
          for (const auto& a : p->args) escape(a.value);
        }
      }
      if (const auto* r = std::get_if<term::Ret>(&b.term); !none && r && r->value)
        escape(*r->value);
    }
  }
  HashSet<std::string> readonly;
  for (const auto& g : m.globals)
    if (g.read_only) readonly.insert(g.name);
  if (any_asm)
    for (const auto& g : m.globals)
      if (!g.read_only) escaped.insert(g.name);
  for (const auto& g : m.globals)
    for (const auto& r : g.relocs)
      if (!readonly.contains(r.symbol)) escaped.insert(r.symbol);
  return escaped;
}

ModuleFacts build_module_facts(const IrModule& m, const CompileOptions& options,
                               const CcAmbient& ambient, std::string_view file_name) {
  return build_module_facts(m, module_scan::PlainAddressTable(m), options, ambient, file_name);
}

ModuleFacts build_module_facts(const IrModule& m, const module_scan::PlainAddressTable& plain,
                               const CompileOptions& options, const CcAmbient& ambient,
                               std::string_view file_name) {
  ModuleFacts facts;
  facts.options = &options;
  facts.ambient = ambient;
  facts.file_name = std::string(file_name);
  collect_flagged_names(m.strings, facts.literal_texts);
  HashSet<std::string> escaped = escaped_globals(m, plain);
  // The initial bytes of a writable global tell what a load reads only
  // while no function writes it; calls change nothing but what some
  // function writes.
  const HashSet<std::string> escaping = module_scan::escaping_global_addresses(m, plain);
  const HashSet<std::string> written = written_globals(m, escaping, plain);
  collect_private_initialisers(m.globals, escaped, written, facts.private_initialisers);
  collect_global_relocations(m.globals, facts.global_relocations);
  // Volatile globals are the ones whose every access must stay as written.
  for (const auto& g : m.globals)
    if (g.is_volatile) facts.extern_globals.insert(g.name);
  // Volatile and weak globals are never unexposed or isolated: their
  // accesses are observable, or their bytes may be replaced at link time.
  const HashSet<std::string> refs = module_scan::collect_module_references(m, escaping);
  const HashSet<std::string> outside_main = module_scan::names_referenced_outside_main(m, plain);
  for (const auto& g : m.globals) {
    if (g.is_volatile || g.weak) continue;
    if (!escaped.contains(g.name) && !written.contains(g.name) &&
        (g.read_only || (!g.external && !refs.contains(g.name))))
      facts.unexposed_globals.insert(g.name);
    if (!g.external && !refs.contains(g.name) && !outside_main.contains(g.name))
      facts.isolated_statics.insert(g.name);
  }
  return facts;
}

void copy_purity_facts(IrModule& m) {
  copy_purity_facts(m, module_scan::PlainAddressTable(m));
}

void copy_purity_facts(IrModule& m, const module_scan::PlainAddressTable& plain) {
  purity::ModulePurity p = purity::compute_module_purity(m, plain);
  purity::store_purity_facts(m, p.classes);
  auto effects = std::make_shared<purity::CallEffectsMap>(std::move(p.effects));
  for (auto& f : m.functions) f.module_facts.share(effects);
}

}  // namespace cc_core::pipeline
