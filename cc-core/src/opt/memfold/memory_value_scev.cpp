// Memory values of counted loops: a file-local global that one function
// fills completely in a counted loop with one loop-invariant value reads
// as that value wherever the loop's exit (and the value's definition)
// dominates; when that replaces every load of the global, the loop's
// stores go too.
#include <algorithm>

#include "cc-core/dom.hpp"
#include "cc-core/ir/query.hpp"
#include "opt/dce/dce.hpp"
#include "opt/invariant_global/invariant_global.hpp"
#include "opt/memfold/memfold.hpp"
#include "opt/memfold/memfold_shared.hpp"

namespace cc_core::memfold {
namespace {

struct FillStore {
  std::size_t block = 0;
  std::size_t index = 0;
  IrOperand value;
  IrType ty = IrType::I32;
  ValId ptr = 0;
};

// The definitions of a function's values, found once.
using Defs = HashMap<ValId, const IrInst*>;

Defs definitions(const IrFunction& f) {
  Defs d;
  for (const auto& b : f.blocks)
    for (const auto& i : b.insts) ir::for_each_def(i, [&](ValId v) { d.try_emplace(v, &i); });
  return d;
}

const IrInst* def_of(const Defs& defs, ValId v) {
  auto it = defs.find(v);
  return it == defs.end() ? nullptr : it->second;
}

// The root and constant byte offset of a store pointer, through pointer
// additions of constants and geps with constant offsets.
std::pair<ValId, std::int64_t> trace_root(const Defs& defs, ValId v) {
  std::int64_t off = 0;
  HashSet<ValId> seen;
  while (seen.insert(v).second) {
    const IrInst* d = def_of(defs, v);
    if (!d) break;
    std::int64_t add = 0;
    if (const auto* b = inst_as<inst::BinOp>(*d);
        b && b->op == IrBinOp::Add && b->ty == IrType::Ptr && b->lhs.is_value() && b->rhs.is_const()) {
      add = b->rhs.constant();
      if (__builtin_add_overflow(off, add, &off)) break;
      v = b->lhs.id();
    } else if (const auto* g = inst_as<inst::Gep>(*d); g && g->base.is_value() && g->offset.is_const()) {
      if (__builtin_mul_overflow(static_cast<std::int64_t>(g->stride), g->offset.constant(), &add) ||
          __builtin_add_overflow(off, add, &off))
        break;
      v = g->base.id();
    } else {
      break;
    }
  }
  return {v, off};
}

// Whether `v` is `root` advanced by the constant `step` (a gep or a
// pointer addition).
bool advances(const Defs& defs, const IrOperand& v, ValId root, std::int64_t step) {
  if (!v.is_value()) return false;
  const IrInst* d = def_of(defs, v.id());
  if (!d) return false;
  if (const auto* g = inst_as<inst::Gep>(*d)) {
    std::int64_t bytes = 0;
    return g->base.is_value_of(root) && g->offset.is_const() &&
           !__builtin_mul_overflow(static_cast<std::int64_t>(g->stride), g->offset.constant(), &bytes) &&
           bytes == step;
  }
  if (const auto* b = inst_as<inst::BinOp>(*d))
    return b->op == IrBinOp::Add && b->ty == IrType::Ptr && b->lhs.is_value_of(root) &&
           b->rhs.is_const() && b->rhs.constant() == step;
  return false;
}

// A phi of the header with one input from the body and one from outside:
// the two inputs, or nothing.
std::optional<std::pair<IrOperand, IrOperand>> header_phi(const Defs& defs, const IrBlock& header,
                                                          const HashSet<BlockId>& body, ValId v) {
  const IrInst* d = def_of(defs, v);
  const auto* p = d ? inst_as<inst::Phi>(*d) : nullptr;
  if (!p || p->args.size() != 2) return std::nullopt;
  if (std::none_of(header.insts.begin(), header.insts.end(), [&](const IrInst& i) { return &i == d; }))
    return std::nullopt;
  const PhiIncoming& a = p->args[0];
  const PhiIncoming& b = p->args[1];
  const bool a_in = body.contains(a.block), b_in = body.contains(b.block);
  if (a_in == b_in) return std::nullopt;
  return a_in ? std::make_pair(a.value, b.value) : std::make_pair(b.value, a.value);
}

// Whether the recorded stores walk the whole global in loop `l`.
bool loop_fills(const IrFunction& f, const Defs& defs, const ir::BlockPositions& position,
                const scev_final_value::LoopEvolution& l, const std::vector<FillStore>& stores,
                std::size_t w, const std::string& symbol, std::uint32_t size) {
  if (l.blocks.empty() || !l.blocks.contains(f.blocks[stores[0].block].id)) return false;
  const IrOperand value = stores[0].value;
  if (value.is_value())
    for (BlockId id : l.blocks) {
      auto p = position(id);
      if (!p) continue;
      for (const auto& i : f.blocks[*p].insts) {
        bool defines = false;
        ir::for_each_def(i, [&](ValId d) { defines = defines || d == value.id(); });
        if (defines) return false;
      }
    }
  auto hp = position(l.header);
  if (!hp) return false;
  const IrBlock& header = f.blocks[*hp];
  const auto k = static_cast<std::int64_t>(stores.size());
  const auto sw = static_cast<std::int64_t>(w);
  auto is_addr = [&](const IrOperand& op) {
    const IrInst* d = op.is_value() ? def_of(defs, op.id()) : nullptr;
    const auto* ga = d ? inst_as<inst::GlobalAddr>(*d) : nullptr;
    return ga && ga->name == symbol;
  };
  bool shape = false;
  if (k > 1) {
    std::vector<std::int64_t> offsets;
    std::optional<ValId> root;
    for (const auto& s : stores) {
      auto [r, off] = trace_root(defs, s.ptr);
      if (root && *root != r) return false;
      root = r;
      offsets.push_back(off);
    }
    std::sort(offsets.begin(), offsets.end());
    for (std::int64_t j = 0; j < k; ++j)
      if (offsets[static_cast<std::size_t>(j)] != j * sw) return false;
    auto in = header_phi(defs, header, l.blocks, *root);
    shape = in && advances(defs, in->first, *root, k * sw) && is_addr(in->second);
  } else {
    const ValId ptr = stores[0].ptr;
    if (auto in = header_phi(defs, header, l.blocks, ptr)) {
      shape = advances(defs, in->first, ptr, sw) && is_addr(in->second);
    } else if (const IrInst* d = def_of(defs, ptr)) {
      const auto* b = inst_as<inst::BinOp>(*d);
      if (b && b->op == IrBinOp::Add && b->ty == IrType::Ptr && b->lhs.is_value() &&
          b->rhs.is_const() && b->rhs.constant() == -sw) {
        auto pin = header_phi(defs, header, l.blocks, b->lhs.id());
        if (pin && pin->first.is_value_of(ptr) && pin->second.is_value()) {
          const IrInst* e = def_of(defs, pin->second.id());
          const auto* g = e ? inst_as<inst::Gep>(*e) : nullptr;
          std::int64_t bytes = 0;
          shape = g && is_addr(g->base) && g->offset.is_const() &&
                  !__builtin_mul_overflow(static_cast<std::int64_t>(g->stride), g->offset.constant(), &bytes) &&
                  bytes == static_cast<std::int64_t>(size);
        }
      }
    }
  }
  if (!shape || !l.trip_count.is_const()) return false;
  std::int64_t total = 0;
  return !__builtin_mul_overflow(l.trip_count.constant(), k * sw, &total) &&
         total == static_cast<std::int64_t>(size);
}

// What the counted-loop test needs of one function, found once and found
// again only after the function changed.
struct FillAnalysis {
  explicit FillAnalysis(const IrFunction& f, const CountedLoops& counted)
      : defs(definitions(f)), position(f), loops(counted(f)) {
    ids_are_positions = true;
    for (std::size_t p = 0; p < f.blocks.size(); ++p) {
      if (f.blocks[p].id != p) ids_are_positions = false;
      for (const auto& i : f.blocks[p].insts) ir::for_each_def(i, [&](ValId d) { def_block.try_emplace(d, p); });
      for (BlockId s : ir::unique_successors(f.blocks[p].term)) {
        auto& ps = preds[s];
        if (std::find(ps.begin(), ps.end(), f.blocks[p].id) == ps.end()) ps.push_back(f.blocks[p].id);
      }
    }
    if (ids_are_positions) dom = dom::compute_dominators(f);
  }
  Defs defs;
  HashMap<ValId, std::size_t> def_block;
  ir::BlockPositions position;
  std::vector<scev_final_value::LoopEvolution> loops;
  HashMap<BlockId, std::vector<BlockId>> preds;
  bool ids_are_positions = true;
  DomTree dom;
};

struct FillFacts {
  std::optional<Origins> origins;
  AccessLists accesses;
  std::optional<FillAnalysis> analysis;
};

// One candidate: true when loads were replaced.
bool fill_candidate(IrFunction& f, FillFacts& ff, const IrGlobal& g, const CountedLoops& loops) {
  const auto sym = ff.origins->number(g.name);
  if (!sym) return false;
  auto list = ff.accesses.find(g.name);
  if (list == ff.accesses.end()) return false;
  std::vector<FillStore> stores;
  for (const auto& [b, i] : list->second) {
    const IrInst& inst = f.blocks[b].insts[i];
    if (const auto* l = inst_as<inst::Load>(inst); l && l->is_volatile) return false;
    if (const auto* s = inst_as<inst::Store>(inst)) {
      if (s->is_volatile) return false;
      stores.push_back({b, i, s->val, s->ty, s->ptr.id()});
    }
  }
  if (stores.empty()) return false;
  for (const auto& s : stores)
    if (s.block != stores[0].block || !(s.value == stores[0].value) || s.ty != stores[0].ty)
      return false;
  const std::size_t w = access_width(stores[0].ty);
  if (w == 0) return false;
  if (!ff.analysis) ff.analysis.emplace(f, loops);
  const FillAnalysis& a = *ff.analysis;
  // The dominator tree reads ids as positions.
  if (!a.ids_are_positions) return false;
  const scev_final_value::LoopEvolution* loop = nullptr;
  for (const auto& l : a.loops)
    if (loop_fills(f, a.defs, a.position, l, stores, w, g.name, g.size)) {
      loop = &l;
      break;
    }
  if (!loop) return false;
  const auto hp = a.position(loop->header);
  if (!hp) return false;
  std::optional<std::size_t> exit;
  for (BlockId s : ir::unique_successors(f.blocks[*hp].term))
    if (!loop->blocks.contains(s)) {
      exit = a.position(s);
      break;
    }
  if (!exit) return false;
  // The exit is entered from the header alone: a road into it from
  // elsewhere could arrive without this run of the loop.
  if (auto ps = a.preds.find(f.blocks[*exit].id); ps == a.preds.end() || ps->second.size() != 1)
    return false;
  const DomTree& dom = a.dom;
  const std::size_t store_block = stores[0].block;
  for (BlockId id : loop->blocks) {
    auto p = a.position(id);
    if (!p) continue;
    const auto succ = ir::unique_successors(f.blocks[*p].term);
    if (std::find(succ.begin(), succ.end(), loop->header) != succ.end() &&
        !dom.dominates_pos(store_block, *p))
      return false;
  }
  std::optional<std::size_t> def_block;
  if (stores[0].value.is_value())
    if (auto it = a.def_block.find(stores[0].value.id()); it != a.def_block.end()) def_block = it->second;
  HashMap<ValId, IrOperand> table;
  bool every_load = true;
  for (const auto& [x, i] : list->second) {
    const auto* l = inst_as<inst::Load>(f.blocks[x].insts[i]);
    if (!l) continue;
    if (dom.dominates_pos(*exit, x) && (!def_block || dom.dominates_pos(*def_block, x)) &&
        l->ty == stores[0].ty && ff.origins->only(l->ptr, *sym))
      table[l->dst] = stores[0].value;
    else
      every_load = false;
  }
  if (table.empty()) return false;
  const HashMap<ValId, std::int64_t> no_consts;
  const dce::Replacements r(f, no_consts, table);
  for (auto& b : f.blocks) {
    for (auto& i : b.insts) dce::rewrite_operands(i, r);
    dce::rewrite_terminator_operands(b.term, no_consts, table);
  }
  if (every_load)
    for (const auto& s : stores) f.blocks[s.block].insts[s.index] = inst::Nop{};
  ff.analysis.reset();  // operands changed: the loops are found again
  return true;
}

}  // namespace

bool memory_value_scev(IrModule& m) {
  return memory_value_scev(m, invariant_global::reentrant_functions(m),
                           [](const IrFunction& f) { return scev_final_value::find_counted_loops(f); });
}

bool memory_value_scev(IrModule& m, const HashSet<std::string>& reentrant,
                       const CountedLoops& loops) {
  const ModuleReferences refs = module_references(m);
  std::vector<FillFacts> facts(m.functions.size());
  bool changed = false;
  for (const auto& g : m.globals) {
    if (!local_candidate(g, refs)) continue;
    auto it = refs.functions.find(g.name);
    if (it == refs.functions.end() || it->second.size() != 1) continue;
    IrFunction& f = m.functions[it->second[0]];
    if (reentrant.contains(f.name)) continue;
    FillFacts& ff = facts[it->second[0]];
    if (!ff.origins) {
      ff.origins.emplace(f);
      ff.accesses = access_lists(f, *ff.origins);
    }
    if (fill_candidate(f, ff, g, loops)) changed = true;
  }
  return changed;
}

}  // namespace cc_core::memfold
