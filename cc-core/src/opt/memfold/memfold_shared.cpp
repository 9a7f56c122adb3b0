// The shared pieces of the memory-value steps: widths, the module's
// escaped symbols and referencing functions, and the per-function address
// closures (own addresses, foreign pointers, constant offsets).
#include "opt/memfold/memfold_shared.hpp"

#include <algorithm>

#include "cc-core/ir/query.hpp"
#include "opt/addr_escape/addr_escape.hpp"
#include "opt/dce/dce.hpp"
#include "opt/memfold/memfold.hpp"

namespace cc_core::memfold {
namespace {

// Grows `set` by the derivation rules to a fixed point.
void close_addresses(const std::vector<IrBlock>& blocks, HashSet<ValId>& set) {
  for (bool grew = true; grew;) {
    grew = false;
    for (const auto& b : blocks)
      for (const auto& i : b.insts) {
        std::optional<ValId> d;
        if (const auto* x = inst_as<inst::BinOp>(i)) {
          if (x->op == IrBinOp::Add && x->ty == IrType::Ptr && in_set(set, x->lhs)) d = x->dst;
        } else if (const auto* c = inst_as<inst::Cast>(i)) {
          if (c->to == IrType::Ptr && in_set(set, c->src)) d = c->dst;
        } else if (const auto* g = inst_as<inst::Gep>(i)) {
          if (in_set(set, g->base)) d = g->dst;
        } else if (const auto* p = inst_as<inst::Phi>(i)) {
          if (std::any_of(p->args.begin(), p->args.end(),
                          [&](const PhiIncoming& a) { return in_set(set, a.value); }))
            d = p->dst;
        }
        if (d && set.insert(*d).second) grew = true;
      }
  }
}

}  // namespace

ModuleReferences module_references(const IrModule& m) {
  ModuleReferences out;
  for (const auto& g : m.globals)
    for (const auto& r : g.relocs) out.escaped.insert(r.symbol);
  for (const auto& [a, b] : m.aliases) {
    out.escaped.insert(a);
    out.escaped.insert(b);
  }
  if (!m.asm_blocks.empty())
    for (const auto& g : m.globals)
      for (const auto& text : m.asm_blocks)
        if (text.find(g.name) != std::string::npos) out.escaped.insert(g.name);
  for (std::size_t k = 0; k < m.functions.size(); ++k) {
    const IrFunction& f = m.functions[k];
    std::optional<addr_escape::EscapeIndex> index;
    HashSet<std::string> examined;
    for (const auto& b : f.blocks)
      for (const auto& i : b.insts) {
        const auto* ga = inst_as<inst::GlobalAddr>(i);
        if (!ga) continue;
        auto& fns = out.functions[ga->name];
        if (fns.empty() || fns.back() != k) fns.push_back(k);
        if (out.escaped.contains(ga->name) || !examined.insert(ga->name).second) continue;
        if (!index) index.emplace(f);
        if (index->escapes(ga->dst)) out.escaped.insert(ga->name);
      }
  }
  return out;
}

bool local_candidate(const IrGlobal& g, const ModuleReferences& refs) {
  return !g.external && !g.weak && !g.is_volatile && g.relocs.empty() &&
         !refs.escaped.contains(g.name);
}

HashSet<ValId> symbol_addresses(const IrFunction& f, const std::string& name) {
  HashSet<ValId> out;
  for (const auto& b : f.blocks)
    for (const auto& i : b.insts)
      if (const auto* ga = inst_as<inst::GlobalAddr>(i); ga && ga->name == name) out.insert(ga->dst);
  return out;
}

void rewrite_function(IrFunction& f, const HashMap<ValId, std::int64_t>& consts,
                      const HashMap<ValId, IrOperand>& values) {
  const dce::Replacements r(f, consts, values);
  for (auto& b : f.blocks) {
    for (auto& i : b.insts) dce::rewrite_operands(i, r);
    dce::rewrite_operands(b.term, r);
  }
}

OffsetFinder::OffsetFinder(const std::vector<IrBlock>& blocks) {
  for (const auto& b : blocks)
    for (const auto& i : b.insts) {
      if (const auto* a = inst_as<inst::Asm>(i)) {
        if (!a->data->outputs.empty()) defs_.try_emplace(a->data->outputs.front().value, &i);
        continue;
      }
      ir::for_each_def(i, [&](ValId d) { defs_.try_emplace(d, &i); });
    }
}

std::optional<std::int64_t> OffsetFinder::from_values(ValId ptr, const HashSet<ValId>& symbol_addrs) const {
  if (symbol_addrs.empty()) return std::nullopt;
  return walk(ptr, [&](ValId v) { return symbol_addrs.contains(v); });
}

std::optional<std::int64_t> OffsetFinder::from_symbol(ValId ptr, const std::string& symbol) const {
  return walk(ptr, [&](ValId v) {
    auto it = defs_.find(v);
    const auto* ga = it == defs_.end() ? nullptr : inst_as<inst::GlobalAddr>(*it->second);
    return ga && ga->name == symbol;
  });
}

template <class IsBase>
std::optional<std::int64_t> OffsetFinder::walk(ValId ptr, IsBase&& is_base) const {
  ValId v = ptr;
  std::int64_t off = 0;
  for (int links = 0; links < 32; ++links) {
    if (is_base(v)) return off;
    auto it = defs_.find(v);
    if (it == defs_.end()) return std::nullopt;
    const IrInst& d = *it->second;
    std::int64_t add = 0;
    if (const auto* g = inst_as<inst::Gep>(d)) {
      if (!g->base.is_value() || !g->offset.is_const()) return std::nullopt;
      if (__builtin_mul_overflow(static_cast<std::int64_t>(g->stride), g->offset.constant(), &add))
        return std::nullopt;
      v = g->base.id();
    } else if (const auto* b = inst_as<inst::BinOp>(d)) {
      if (b->ty != IrType::Ptr || !b->lhs.is_value() || !b->rhs.is_const()) return std::nullopt;
      if (b->op == IrBinOp::Add) {
        add = b->rhs.constant();
      } else if (b->op == IrBinOp::Sub) {
        if (__builtin_sub_overflow(std::int64_t{0}, b->rhs.constant(), &add)) return std::nullopt;
      } else {
        return std::nullopt;
      }
      v = b->lhs.id();
    } else if (const auto* c = inst_as<inst::Cast>(d)) {
      if (c->from != IrType::Ptr || c->to != IrType::Ptr || !c->src.is_value()) return std::nullopt;
      v = c->src.id();
    } else {
      return std::nullopt;
    }
    if (__builtin_add_overflow(off, add, &off)) return std::nullopt;
  }
  return std::nullopt;
}

HashSet<ValId> own_addresses(const std::vector<IrBlock>& blocks, const HashSet<ValId>& seeds) {
  HashSet<ValId> set = seeds;
  close_addresses(blocks, set);
  return set;
}

HashSet<ValId> foreign_pointers(const IrFunction& f, const HashSet<ValId>& symbol_addrs) {
  HashSet<ValId> set;
  for (const auto& p : f.params)
    if (p.ty == IrType::Ptr) set.insert(p.id);
  for (const auto& b : f.blocks)
    for (const auto& i : b.insts) {
      if (const auto* c = inst_as<inst::Cast>(i)) {
        if (c->to == IrType::Ptr && c->from != IrType::Ptr) set.insert(c->dst);
      } else if (const auto* a = inst_as<inst::Alloca>(i)) {
        set.insert(a->dst);
      } else if (const auto* d = inst_as<inst::DynAlloca>(i)) {
        set.insert(d->dst);
      } else if (const auto* l = inst_as<inst::Load>(i)) {
        if (l->ty == IrType::Ptr) set.insert(l->dst);
      } else if (const auto* g = inst_as<inst::GlobalAddr>(i)) {
        if (!symbol_addrs.contains(g->dst)) set.insert(g->dst);
      } else if (const auto* call = inst_as<inst::Call>(i)) {
        if (call->data->dst && call->data->ret_ty == IrType::Ptr) set.insert(*call->data->dst);
      }
    }
  close_addresses(f.blocks, set);
  return set;
}

std::optional<std::int64_t> constant_offset(const std::vector<IrBlock>& blocks,
                                            const HashSet<ValId>& symbol_addrs, ValId ptr) {
  return OffsetFinder(blocks).from_values(ptr, symbol_addrs);
}

Origins::Origins(const IrFunction& f) {
  auto seed_other = [&](ValId v) { map_[v].other = true; };
  for (const auto& p : f.params)
    if (p.ty == IrType::Ptr) seed_other(p.id);
  for (const auto& b : f.blocks)
    for (const auto& i : b.insts) {
      if (const auto* c = inst_as<inst::Cast>(i)) {
        if (c->to == IrType::Ptr && c->from != IrType::Ptr) seed_other(c->dst);
      } else if (const auto* a = inst_as<inst::Alloca>(i)) {
        seed_other(a->dst);
      } else if (const auto* d = inst_as<inst::DynAlloca>(i)) {
        seed_other(d->dst);
      } else if (const auto* l = inst_as<inst::Load>(i)) {
        if (l->ty == IrType::Ptr) seed_other(l->dst);
      } else if (const auto* g = inst_as<inst::GlobalAddr>(i)) {
        auto [it, fresh] = numbers_.try_emplace(g->name, static_cast<std::uint32_t>(names_.size()));
        if (fresh) names_.push_back(g->name);
        auto& syms = map_[g->dst].symbols;
        if (!std::binary_search(syms.begin(), syms.end(), it->second))
          syms.insert(std::lower_bound(syms.begin(), syms.end(), it->second), it->second);
      } else if (const auto* call = inst_as<inst::Call>(i)) {
        if (call->data->dst && call->data->ret_ty == IrType::Ptr) seed_other(*call->data->dst);
      }
    }
  // Unites `from` into the origin of `d`; true when it grew.
  auto unite = [&](ValId d, const IrOperand& from) {
    if (!from.is_value()) return false;
    auto src = map_.find(from.id());
    if (src == map_.end()) return false;
    const Origin copy = src->second;
    Origin& dst = map_[d];
    bool grew = false;
    if (copy.other && !dst.other) dst.other = grew = true;
    for (std::uint32_t s : copy.symbols) {
      auto at = std::lower_bound(dst.symbols.begin(), dst.symbols.end(), s);
      if (at != dst.symbols.end() && *at == s) continue;
      dst.symbols.insert(at, s);
      grew = true;
    }
    return grew;
  };
  for (bool grew = true; grew;) {
    grew = false;
    for (const auto& b : f.blocks)
      for (const auto& i : b.insts) {
        if (const auto* x = inst_as<inst::BinOp>(i)) {
          if (x->op == IrBinOp::Add && x->ty == IrType::Ptr) grew |= unite(x->dst, x->lhs);
        } else if (const auto* c = inst_as<inst::Cast>(i)) {
          if (c->to == IrType::Ptr) grew |= unite(c->dst, c->src);
        } else if (const auto* g = inst_as<inst::Gep>(i)) {
          grew |= unite(g->dst, g->base);
        } else if (const auto* p = inst_as<inst::Phi>(i)) {
          for (const auto& a : p->args) grew |= unite(p->dst, a.value);
        }
      }
  }
}

AccessLists access_lists(const IrFunction& f, const Origins& origins) {
  AccessLists out;
  for (std::size_t b = 0; b < f.blocks.size(); ++b)
    for (std::size_t i = 0; i < f.blocks[b].insts.size(); ++i) {
      const IrInst& inst = f.blocks[b].insts[i];
      const Origins::Origin* o = nullptr;
      if (const auto* l = inst_as<inst::Load>(inst)) o = origins.of(l->ptr);
      else if (const auto* s = inst_as<inst::Store>(inst)) o = origins.of(s->ptr);
      if (!o) continue;
      for (std::uint32_t sym : o->symbols) out[origins.name(sym)].emplace_back(b, i);
    }
  return out;
}

}  // namespace cc_core::memfold
