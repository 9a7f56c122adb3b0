// Chains of constant pointer offsets: a pointer that is a constant offset
// from another that is itself a constant offset from a base addresses the
// base with the summed offset, so every access of the chain keeps one base
// register and the middle links die. Whatever is not rewritten is recorded
// (its base and offset, the global or stack slot it points into) for the
// load, store and pointer-root rules and for later links.
//
// IntToPtr of a pointer's integer image plus a constant becomes a Gep of
// that pointer, so the address is pointer arithmetic again.
#include <cstdint>
#include <utility>

#include "cc-core/ir/types.hpp"
#include "opt/combine/rule_state.hpp"

namespace cc_core::combine {
namespace {

std::int64_t wrapping_add(std::int64_t a, std::int64_t b) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
}

std::int64_t wrapping_neg(std::int64_t a) {
  return static_cast<std::int64_t>(0 - static_cast<std::uint64_t>(a));
}

bool is_int32_type(IrType t) { return t == IrType::I32 || t == IrType::U32; }

}  // namespace

void RuleBody::record_pointer_facts(ValId d, ValId b, std::int64_t o, bool gep, bool sub) {
  ptr_chain.at(d) = PtrChain{b, o};
  if (o >= 0 && !sub) {
    const std::string* g = nullptr;
    if (auto it = block_global_addrs.find(b); it != block_global_addrs.end())
      g = &it->second;
    else if (auto n = global_addr_names.find(b); n != global_addr_names.end())
      g = &n->second;
    if (g) {
      if (!global_ptr_offsets.contains(d)) global_ptr_offsets.emplace(d, GlobalOffset{*g, o});
      if (gep && (readonly_inits.contains(*g) || writable_inits.contains(*g)))
        block_global_offsets[d] = {*g, o};
    } else {
      if (auto it = global_ptr_offsets.find(b); it != global_ptr_offsets.end()) {
        std::int64_t sum;
        if (!__builtin_add_overflow(it->second.offset, o, &sum) && sum >= 0 &&
            !global_ptr_offsets.contains(d)) {
          // Copied before the insertion, which may move the table.
          GlobalOffset entry{it->second.name, sum};
          global_ptr_offsets.emplace(d, std::move(entry));
        }
      }
      if (gep)
        if (auto it = block_global_offsets.find(b); it != block_global_offsets.end()) {
          std::uint64_t sum;
          if (__builtin_add_overflow(static_cast<std::uint64_t>(it->second.offset),
                                     static_cast<std::uint64_t>(o), &sum))
            sum = ~0ull;
          GlobalOffset entry{it->second.name, static_cast<std::int64_t>(sum)};
          block_global_offsets[d] = std::move(entry);
        }
    }
  }
  std::optional<ValId> slot;
  if (alloca_ids.contains(b)) {
    alloca_offsets.try_emplace(d, AllocaOffset{b, o});
    slot = b;
  } else if (const AllocaOffset* it = alloca_offsets.find(b)) {
    const AllocaOffset base = *it;
    alloca_offsets.try_emplace(d, AllocaOffset{base.alloca, wrapping_add(base.offset, o)});
    slot = base.alloca;
  }
  if (slot && escaping_values.contains(d)) escaped_allocas.insert(*slot);
}

bool RuleBody::pointer_chain_rules(IrInst& i, std::size_t block_pos) {
  ValId d = 0, b = 0;
  std::int64_t o = 0;
  bool gep = false, sub = false;
  if (auto* g = inst_as<inst::Gep>(i)) {
    if (!g->base.is_value()) return false;
    if (!g->offset.is_const()) return true;
    if (__builtin_mul_overflow(static_cast<std::int64_t>(g->stride), g->offset.constant(), &o))
      return true;
    d = g->dst;
    b = g->base.id();
    gep = true;
  } else if (auto* bo = inst_as<inst::BinOp>(i)) {
    if (bo->ty != IrType::Ptr || (bo->op != IrBinOp::Add && bo->op != IrBinOp::Sub) ||
        !bo->lhs.is_value() || !bo->rhs.is_const())
      return false;
    d = bo->dst;
    b = bo->lhs.id();
    sub = bo->op == IrBinOp::Sub;
    o = sub ? wrapping_neg(bo->rhs.constant()) : bo->rhs.constant();
  } else {
    return false;
  }
  const auto& link = ptr_chain.get(b);
  if (!link) {
    record_pointer_facts(d, b, o, gep, sub);
    return false;
  }
  const PtrChain base = *link;
  // A header phi keeps its chains inside its loop.
  if (phi_facts.outside(base.base, block_pos)) {
    record_pointer_facts(d, b, o, gep, sub);
    return false;
  }
  // A link of another block read more than once stays: folding it would
  // keep both pointers alive.
  if (!gep) {
    const BinopSite& site = pattern_tables.binop_sites.get(b);
    if (site.pos != PatternTables::kNoSite && site.block != f.blocks[block_pos].id &&
        pattern_tables.use_counts.get(b) > 1) {
      record_pointer_facts(d, b, o, gep, sub);
      return false;
    }
  }
  const std::int64_t n = wrapping_add(o, base.offset);
  if (auto* g = inst_as<inst::Gep>(i)) {
    g->base = IrOperand::v(base.base);
    g->offset = IrOperand::c(n);
    g->stride = 1;
  } else {
    auto* bo = inst_as<inst::BinOp>(i);
    bo->lhs = IrOperand::v(base.base);
    if (n < 0) {
      bo->op = IrBinOp::Sub;
      bo->rhs = IrOperand::c(wrapping_neg(n));
    } else {
      bo->op = IrBinOp::Add;
      bo->rhs = IrOperand::c(n);
    }
  }
  ptr_chain.at(d) = PtrChain{base.base, n};
  changed = true;
  if (n < 0) return false;
  if (auto it = block_global_addrs.find(base.base); it != block_global_addrs.end()) {
    global_ptr_offsets[d] = {it->second, n};
    if (readonly_inits.contains(it->second) || writable_inits.contains(it->second))
      block_global_offsets[d] = {it->second, n};
  } else if (auto g = global_addr_names.find(base.base); g != global_addr_names.end()) {
    global_ptr_offsets[d] = {g->second, n};
    if (readonly_inits.contains(g->second) || writable_inits.contains(g->second))
      block_global_offsets[d] = {g->second, n};
  } else if (auto it = global_ptr_offsets.find(base.base); it != global_ptr_offsets.end()) {
    std::int64_t sum;
    if (!__builtin_add_overflow(it->second.offset, n, &sum) && sum >= 0) {
      // Copied before the subscript, whose insertion may move the table.
      GlobalOffset entry{it->second.name, sum};
      global_ptr_offsets[d] = std::move(entry);
    }
  }
  return false;
}

bool RuleBody::int_to_ptr_chain(IrInst& i, std::size_t block_pos) {
  auto* c = inst_as<inst::Cast>(i);
  const auto& ch = chain_facts.get(c->src.id());
  if (!ch) return false;
  const ChainFact fact = *ch;
  if (!is_int32_type(fact.ty) || (fact.op != IrBinOp::Add && fact.op != IrBinOp::Sub))
    return false;
  auto img = cast_facts.find(fact.x);
  if (img == cast_facts.end() || img->second.kind != IrCastKind::PtrToInt ||
      img->second.from != IrType::Ptr || !is_int32_type(img->second.to))
    return false;
  IrOperand p = img->second.src;
  // Addresses are 32 bits wide: an unsigned constant is the same offset as
  // its signed reading.
  const auto c32 = static_cast<std::int64_t>(static_cast<std::int32_t>(fact.c));
  std::int64_t delta = fact.op == IrBinOp::Add ? c32 : wrapping_neg(c32);
  if (delta == 0) {
    record_value(i, c->dst, p);
    return true;
  }
  if (p.is_value()) {
    const bool inside = !phi_facts.outside(p.id(), block_pos);
    if (const auto& link = ptr_chain.get(p.id()); inside && link) {
      delta = wrapping_add(delta, link->offset);
      p = IrOperand::v(link->base);
    }
  }
  const ValId dst = c->dst;
  i = inst::Gep{dst, IrType::I8, p, IrOperand::c(delta), 1};
  cast_facts.erase(dst);
  changed = true;
  if (p.is_value()) ptr_chain.at(dst) = PtrChain{p.id(), delta};
  return true;
}

}  // namespace cc_core::combine
