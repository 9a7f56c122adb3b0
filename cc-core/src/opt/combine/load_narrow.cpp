// A wide load whose only use truncates it becomes a narrow load of the
// bytes the truncation keeps. The 680x0 is big-endian: the low N bytes of
// a W-byte value lie W - N bytes above its address.
#include <algorithm>

#include "cc-core/ir/query.hpp"
#include "cc-core/ir/types.hpp"
#include "opt/combine/load_narrow.hpp"
#include "opt/combine/queries.hpp"

namespace cc_core::fold {
namespace {

unsigned load_width(IrType t) {
  switch (t) {
    case IrType::I16: case IrType::U16: return 2;
    case IrType::I32: case IrType::U32: return 4;
    case IrType::I64: case IrType::U64: return 8;
    default: return 0;
  }
}

unsigned trunc_width(IrType t) {
  switch (t) {
    case IrType::I8: case IrType::U8: return 1;
    case IrType::I16: case IrType::U16: return 2;
    case IrType::I32: case IrType::U32: return 4;
    default: return 0;
  }
}

struct Narrowing {
  std::size_t block = 0, load = 0;
  IrOperand ptr;
  ValId loaded = 0;
  bool noalias = false;
  std::int64_t offset = 0;
};

}  // namespace

bool narrow_truncated_loads(IrFunction& f) {
  HashSet<ValId> phis;
  const UseCounts uses = use_counts(f);
  struct Where {
    std::size_t block, pos;
  };
  HashMap<ValId, Where> truncs;
  for (std::size_t b = 0; b < f.blocks.size(); ++b) {
    const IrBlock& blk = f.blocks[b];
    for (std::size_t n = 0; n < blk.insts.size(); ++n) {
      const IrInst& i = blk.insts[n];
      if (const auto* p = inst_as<inst::Phi>(i)) phis.insert(p->dst);
      if (const auto* c = inst_as<inst::Cast>(i))
        if (c->kind == IrCastKind::Trunc && c->src.is_value() && ir::is_integer_type(c->from) &&
            trunc_width(c->to) != 0)
          truncs[c->src.id()] = Where{b, n};
    }
  }

  std::vector<Narrowing> found;
  for (std::size_t b = 0; b < f.blocks.size(); ++b) {
    const IrBlock& blk = f.blocks[b];
    for (std::size_t n = 0; n < blk.insts.size(); ++n) {
      const auto* l = inst_as<inst::Load>(blk.insts[n]);
      if (!l || l->is_volatile) continue;
      const unsigned w = load_width(l->ty);
      if (w == 0) continue;
      if (w < 8 && l->ptr.is_value() && phis.contains(l->ptr.id())) continue;
      if (use_count(uses, l->dst) != 1) continue;
      auto t = truncs.find(l->dst);
      if (t == truncs.end()) continue;
      const auto* c = inst_as<inst::Cast>(f.blocks[t->second.block].insts[t->second.pos]);
      const unsigned nw = trunc_width(c->to);
      if (nw >= w) continue;
      found.push_back({b, n, l->ptr, l->dst, l->noalias, static_cast<std::int64_t>(w - nw)});
    }
  }
  if (found.empty()) return false;

  // Per block, the last load first; a truncation in the same block moves
  // down one place for every load rewritten above it.
  std::stable_sort(found.begin(), found.end(), [](const Narrowing& a, const Narrowing& b) {
    return a.block != b.block ? a.block < b.block : a.load > b.load;
  });
  HashMap<std::size_t, std::vector<std::size_t>> inserted;  // block -> load positions rewritten
  for (const Narrowing& r : found) {
    const Where at = truncs.at(r.loaded);
    std::size_t pos = at.pos;
    if (auto it = inserted.find(at.block); it != inserted.end())
      for (std::size_t p : it->second)
        if (p < at.pos) ++pos;
    IrBlock& tb = f.blocks[at.block];
    auto* c = pos < tb.insts.size() ? inst_as<inst::Cast>(tb.insts[pos]) : nullptr;
    if (!c || !c->src.is_value_of(r.loaded)) continue;
    const IrType nt = c->to;
    c->kind = IrCastKind::Bitcast;
    c->from = nt;
    f.value_types[r.loaded] = nt;
    const ValId p = ir::fresh_value(f, IrType::Ptr);
    IrBlock& lb = f.blocks[r.block];
    lb.insts[r.load] = inst::Gep{p, IrType::I8, r.ptr, IrOperand::c(r.offset), 1};
    ir::block_insert_inst(lb, r.load + 1, inst::Load{r.loaded, nt, IrOperand::v(p), r.noalias, false});
    inserted[r.block].push_back(r.load);
  }
  return true;
}

}  // namespace cc_core::fold
