// Memory-value folding over the module's file-local globals: which
// globals qualify (no relocation names them, no function lets their
// address out), which byte ranges stores write, which loads read bytes
// nothing writes, the start-of-main rule, and the removal of stores to a
// global nothing loads. The per-function address closures are shared with
// the counted-loop step (memory_value_scev.cpp).
#include "opt/memfold/memfold.hpp"

#include "cc-core/ir/query.hpp"
#include "opt/addr_escape/addr_escape.hpp"
#include "opt/memfold/memfold_shared.hpp"

namespace cc_core::memfold {
namespace {

std::int64_t sign_extend(std::uint64_t v, unsigned bits) {
  const std::uint64_t m = std::uint64_t{1} << (bits - 1);
  v &= (m << 1) - 1;
  return static_cast<std::int64_t>((v ^ m) - m);
}

// The constant an integer load of type `ty` at offset `o` reads from the
// initial contents (0 for a zero-filled global).
std::int64_t initial_value(const std::optional<std::vector<std::uint8_t>>& init, std::int64_t o,
                           IrType ty) {
  if (!init) return 0;
  const std::size_t m = access_width(ty);
  std::uint64_t v = 0;
  for (std::size_t k = 0; k < m; ++k) v = (v << 8) | (*init)[static_cast<std::size_t>(o) + k];
  switch (ty) {
    case IrType::I8: return sign_extend(v, 8);
    case IrType::I16: return sign_extend(v, 16);
    case IrType::I32: return sign_extend(v, 32);
    default: return static_cast<std::int64_t>(v);
  }
}

// Whether the module calls `main` or takes its address anywhere: then main
// may run again after its start and the start rule does not hold.
bool main_is_reentered(const IrModule& m) {
  for (const auto& f : m.functions)
    for (const auto& b : f.blocks)
      for (const auto& i : b.insts) {
        if (const auto* c = inst_as<inst::Call>(i)) {
          if (!c->data->fn_name) continue;
          std::string_view n = *c->data->fn_name;
          while (!n.empty() && n.front() == '_') n.remove_prefix(1);
          if (n == "main") return true;
        } else if (const auto* g = inst_as<inst::GlobalAddr>(i)) {
          std::string_view n = g->name;
          while (!n.empty() && n.front() == '_') n.remove_prefix(1);
          if (n == "main") return true;
        }
      }
  for (const auto& g : m.globals)
    for (const auto& r : g.relocs) {
      std::string_view n = r.symbol;
      while (!n.empty() && n.front() == '_') n.remove_prefix(1);
      if (n == "main") return true;
    }
  return false;
}

// The start rule's road: the chain of blocks from main's entry that each
// end in a jump to a block of one predecessor (at most 16 blocks), up to
// the first call or asm statement on it.
struct StartRoad {
  HashMap<std::size_t, std::size_t> step;  // block position to its place on the road
  // The first call or asm: (place on the road, instruction index).
  std::optional<std::pair<std::size_t, std::size_t>> barrier;
};

StartRoad start_road(const IrFunction& f) {
  StartRoad road;
  if (f.blocks.empty()) return road;
  const BlockId entry = f.blocks[0].id;
  HashMap<BlockId, std::uint32_t> preds;
  for (const auto& b : f.blocks)
    for (BlockId s : ir::unique_successors(b.term)) {
      if (s == entry) return road;
      ++preds[s];
    }
  const ir::BlockPositions position(f);
  std::size_t b = 0;
  for (std::size_t place = 0; place < 16; ++place) {
    if (!road.step.try_emplace(b, place).second) break;
    const IrBlock& blk = f.blocks[b];
    for (std::size_t i = 0; i < blk.insts.size() && !road.barrier; ++i)
      if (inst_as<inst::Call>(blk.insts[i]) || inst_as<inst::Asm>(blk.insts[i])) road.barrier = {place, i};
    if (road.barrier) break;
    const auto* j = std::get_if<term::Jmp>(&blk.term);
    if (!j || preds[j->target] != 1) break;
    auto next = position(j->target);
    if (!next) break;
    b = *next;
  }
  return road;
}

// Whether the position (place on the road, index) comes before `limit`.
bool before(std::pair<std::size_t, std::size_t> at, const std::optional<std::pair<std::size_t, std::size_t>>& limit) {
  return !limit || at < *limit;
}

struct Candidate {
  const IrGlobal* g = nullptr;
  std::vector<std::size_t> functions;
};

// One function's facts, found when a candidate first needs them.
struct FunctionFacts {
  std::optional<Origins> origins;
  std::optional<OffsetFinder> offsets;
  AccessLists accesses;
  std::optional<StartRoad> road;
  HashMap<ValId, std::int64_t> consts;
};

}  // namespace

bool fold_memory_values(IrModule& m) {
  for (const auto& f : m.functions)
    for (const auto& b : f.blocks)
      for (const auto& i : b.insts)
        if (inst_as<inst::Asm>(i)) return false;
  const ModuleReferences refs = module_references(m);
  std::vector<Candidate> cands;
  for (const auto& g : m.globals) {
    if (!local_candidate(g, refs)) continue;
    auto it = refs.functions.find(g.name);
    if (it == refs.functions.end() || it->second.empty()) continue;
    cands.push_back({&g, it->second});
  }
  if (cands.empty()) return false;
  const bool main_once = !main_is_reentered(m);
  std::vector<FunctionFacts> facts(m.functions.size());
  auto facts_of = [&](std::size_t fi) -> FunctionFacts& {
    FunctionFacts& ff = facts[fi];
    if (!ff.origins) {
      ff.origins.emplace(m.functions[fi]);
      ff.offsets.emplace(m.functions[fi].blocks);
      ff.accesses = access_lists(m.functions[fi], *ff.origins);
    }
    return ff;
  };
  static const std::vector<std::pair<std::size_t, std::size_t>> kNone;
  auto accesses_of = [&](FunctionFacts& ff, const std::string& name) -> const auto& {
    auto it = ff.accesses.find(name);
    return it == ff.accesses.end() ? kNone : it->second;
  };
  bool changed = false;
  for (const Candidate& c : cands) {
    const IrGlobal& g = *c.g;
    // a. The stored ranges.
    bool all_known = true;
    std::vector<std::pair<std::int64_t, std::int64_t>> ranges;
    for (std::size_t fi : c.functions) {
      if (!all_known) break;
      const IrFunction& f = m.functions[fi];
      FunctionFacts& ff = facts_of(fi);
      const auto sym = ff.origins->number(g.name);
      if (!sym) continue;
      for (const auto& [bi, ii] : accesses_of(ff, g.name)) {
        const IrInst& i = f.blocks[bi].insts[ii];
        if (const auto* l = inst_as<inst::Load>(i); l && l->is_volatile) {
          all_known = false;
        } else if (const auto* s = inst_as<inst::Store>(i)) {
          const std::size_t w = access_width(s->ty);
          auto o = ff.offsets->from_symbol(s->ptr.id(), g.name);
          if (w == 0 || s->is_volatile || !ff.origins->only(s->ptr, *sym) || !o)
            all_known = false;
          else
            ranges.emplace_back(*o, *o + static_cast<std::int64_t>(w));
        }
        if (!all_known) break;
      }
    }
    // b. The loads of bytes no store writes.
    if (!g.init || g.init->size() == g.size) {
      for (std::size_t fi : c.functions) {
        IrFunction& f = m.functions[fi];
        FunctionFacts& ff = facts_of(fi);
        const auto sym = ff.origins->number(g.name);
        if (!sym) continue;
        const auto& list = accesses_of(ff, g.name);
        const bool start_rule = !g.init && f.name == "main" && c.functions.size() == 1 && main_once;
        // The first store to the global on the start road.
        std::optional<std::pair<std::size_t, std::size_t>> first_store;
        if (start_rule) {
          if (!ff.road) ff.road = start_road(f);
          first_store = ff.road->barrier;
          for (const auto& [bi, ii] : list) {
            auto place = ff.road->step.find(bi);
            if (place == ff.road->step.end() || !inst_as<inst::Store>(f.blocks[bi].insts[ii])) continue;
            const std::pair<std::size_t, std::size_t> at{place->second, ii};
            if (before(at, first_store)) first_store = at;
          }
        }
        bool any = false;
        for (const auto& [bi, ii] : list) {
          IrInst& inst = f.blocks[bi].insts[ii];
          const auto* l = inst_as<inst::Load>(inst);
          if (!l || l->is_volatile || !ir::is_integer_type(l->ty) || !ff.origins->only(l->ptr, *sym)) continue;
          const auto mw = static_cast<std::int64_t>(access_width(l->ty));
          auto o = ff.offsets->from_symbol(l->ptr.id(), g.name);
          if (!o || *o < 0 || *o + mw > static_cast<std::int64_t>(g.size)) continue;
          bool untouched = all_known;
          if (untouched)
            for (const auto& [s, e] : ranges)
              if (s < *o + mw && *o < e) untouched = false;
          if (!untouched) {
            if (!start_rule) continue;
            auto place = ff.road->step.find(bi);
            if (place == ff.road->step.end() || !before({place->second, ii}, first_store)) continue;
          }
          ff.consts[l->dst] = initial_value(g.init, *o, l->ty);
          inst = inst::Nop{};
          any = true;
        }
        if (any) changed = true;
      }
    }
    // c. Write-only check, d. dead stores.
    bool write_only = true;
    for (std::size_t fi : c.functions) {
      const IrFunction& f = m.functions[fi];
      FunctionFacts& ff = facts_of(fi);
      const auto sym = ff.origins->number(g.name);
      if (!sym) continue;
      for (const auto& [bi, ii] : accesses_of(ff, g.name)) {
        const IrInst& i = f.blocks[bi].insts[ii];
        if (inst_as<inst::Load>(i)) write_only = false;
        if (const auto* s = inst_as<inst::Store>(i); s && (s->is_volatile || !ff.origins->only(s->ptr, *sym)))
          write_only = false;
      }
      if (!write_only) break;
    }
    if (!write_only) continue;
    for (std::size_t fi : c.functions) {
      IrFunction& f = m.functions[fi];
      FunctionFacts& ff = facts_of(fi);
      for (const auto& [bi, ii] : accesses_of(ff, g.name)) {
        IrInst& i = f.blocks[bi].insts[ii];
        if (const auto* s = inst_as<inst::Store>(i); s && !s->is_volatile) {
          i = inst::Nop{};
          changed = true;
        }
      }
    }
  }
  // The folded loads' readers read the constants.
  for (std::size_t fi = 0; fi < m.functions.size(); ++fi)
    if (!facts[fi].consts.empty()) rewrite_function(m.functions[fi], facts[fi].consts, {});
  return changed;
}

}  // namespace cc_core::memfold
