// Join-block global-load promotion: a forward analysis of the value last
// stored to each global on every path (stores through the global's own
// address only; anything else that may write memory forgets), then, in
// each join block that heads no loop, the first load of such a global
// before anything that may change it reads the stored values instead.
#include <deque>

#include "cc-core/dom.hpp"
#include "cc-core/gvn.hpp"
#include "cc-core/ir/query.hpp"

namespace cc_core::fold {
namespace {

// Global name -> (type, value) of its last store on every path.
using KnownStores = HashMap<std::string, std::pair<IrType, IrOperand>>;

// A load chosen for removal. block and index are positions in f, so they hold only until an
// instruction is inserted ahead of them. When incoming is filled, the phi takes over dst, and uses
// of the load need no rewriting.
struct Record {
  std::vector<PhiIncoming> incoming;  // empty: replaced by one operand
  std::size_t block = 0;
  std::size_t index = 0;
  ValId dst = 0;
  IrType ty = IrType::I32;
};

// The generic branch sees only a dst member of the instruction itself, so Call and Asm, which keep
// their results inside data, are handled first.
void define(HashMap<ValId, BlockId>& defs, const IrInst& i, BlockId b) {
  if (const auto* c = inst_as<inst::Call>(i)) {
    if (c->data->dst) defs[*c->data->dst] = b;
  } else if (const auto* a = inst_as<inst::Asm>(i)) {
    for (const auto& o : a->data->outputs) defs[o.value] = b;
  } else {
    std::visit(
        [&](const auto& x) {
          if constexpr (requires { x.dst; }) defs[x.dst] = b;
        },
        i);
  }
}

}  // namespace

// Solves the known stores at each block's end, then chooses loads, then rewrites. Nothing in f
// changes before the last step, so each earlier return leaves the function as it came.
JoinLoadsResult promote_join_global_loads(IrFunction& f, std::uint64_t limit) {
  JoinLoadsResult res;
  res.limit = limit;
  if (f.blocks.empty()) return res;
  const std::size_t n = f.blocks.size();
  for (std::size_t i = 0; i < n; ++i)
    if (f.blocks[i].id != i) return res;  // positions and ids must agree for the tree
  HashSet<ValId> slots;
  HashMap<ValId, std::string> globals;
  HashMap<ValId, BlockId> defs;
  for (const auto& b : f.blocks)
    for (const auto& i : b.insts) {
      if (const auto* a = inst_as<inst::Alloca>(i)) slots.insert(a->dst);
      if (const auto* g = inst_as<inst::GlobalAddr>(i)) globals.emplace(g->dst, g->name);
      define(defs, i, b.id);
    }
  if (globals.empty()) return res;

  HashMap<BlockId, std::vector<BlockId>> preds;
  HashMap<BlockId, std::size_t> pos;
  for (std::size_t i = 0; i < n; ++i) pos[f.blocks[i].id] = i;
  for (const auto& b : f.blocks) {
    // Each predecessor is listed once even if several of its edges lead here, so the size of the
    // list counts blocks and a phi gets one argument for each.
    std::vector<BlockId> seen;
    for (BlockId s : ir::unique_successors(b.term)) {
      if (std::find(seen.begin(), seen.end(), s) != seen.end()) continue;
      seen.push_back(s);
      preds[s].push_back(b.id);
    }
  }
  DomTree tree = dom::compute_dominators(f);
  std::vector<std::vector<std::size_t>> succs(n);
  for (std::size_t i = 0; i < n; ++i)
    for (BlockId s : ir::successors(f.blocks[i].term)) {
      auto it = pos.find(s);
      if (it == pos.end()) continue;
      if (std::find(succs[i].begin(), succs[i].end(), it->second) == succs[i].end())
        succs[i].push_back(it->second);
    }

  // Stores known at the end of each block. nullopt until the first visit, so that visit counts as
  // a change even when it finds nothing known.
  std::vector<std::optional<KnownStores>> out(n);
  auto out_of = [&](BlockId b) -> const std::optional<KnownStores>& { return out[pos.at(b)]; };
  std::deque<std::size_t> queue;
  std::vector<char> queued(n, 1);
  for (std::size_t i = 0; i < n; ++i) queue.push_back(i);
  while (!queue.empty()) {
    // Checked before the visit is counted, so a limit of 0 stops at once.
    if (res.visits == limit) {
      res.completed = false;
      return res;
    }
    ++res.visits;
    std::size_t bp = queue.front();
    queue.pop_front();
    queued[bp] = 0;
    const IrBlock& b = f.blocks[bp];
    // The entry block is also entered from the caller, knowing nothing.
    KnownStores state;
    if (auto it = preds.find(b.id); bp != 0 && it != preds.end()) {
      const auto& ps = it->second;
      // While a predecessor has no result yet, the merge knows nothing; this block is queued again
      // once that result arrives.
      bool all = true;
      for (BlockId p : ps) all = all && out_of(p).has_value();
      if (ps.size() == 1) {
        if (out_of(ps[0])) state = *out_of(ps[0]);
      } else if (all) {
        state = *out_of(ps[0]);
        for (std::size_t k = 1; k < ps.size(); ++k) {
          const KnownStores& other = *out_of(ps[k]);
          // Type and value must both agree. If one predecessor ends with g holding 1 and the other
          // with 2, g is dropped here, but each predecessor's own result keeps it for the phi
          // chosen later.
          boost::unordered::erase_if(state, [&](const auto& e) {
            auto o = other.find(e.first);
            return o == other.end() || !(o->second == e.second);
          });
        }
      }
    }
    for (const auto& i : b.insts) {
      if (const auto* s = inst_as<inst::Store>(i)) {
        if (s->is_volatile || !s->ptr.is_value()) {
          state.clear();
        } else if (auto g = globals.find(s->ptr.id()); g != globals.end()) {
          state[g->second] = {s->ty, s->val};
        } else if (!slots.contains(s->ptr.id())) {
          // A direct store to a stack slot cannot change a global. Other pointers might, even one
          // computed from a global's address, since globals holds only the results of GlobalAddr.
          state.clear();
        }
      } else if (inst_as<inst::Call>(i) || inst_as<inst::Asm>(i)) {
        state.clear();
      }
    }
    if (out[bp] && *out[bp] == state) continue;
    out[bp] = std::move(state);
    for (std::size_t s : succs[bp])
      if (!queued[s]) {
        queued[s] = 1;
        queue.push_back(s);
      }
  }

  gvn::ReplacementMap repl;
  std::vector<Record> records;
  for (std::size_t bp = 0; bp < n; ++bp) {
    const IrBlock& b = f.blocks[bp];
    auto pit = preds.find(b.id);
    if (pit == preds.end() || pit->second.size() < 2) continue;
    const auto& ps = pit->second;
    bool header = false;
    // Dominating a predecessor means that a back edge enters this block, which makes it a loop
    // header.
    for (BlockId p : ps) header = header || dom::dominates(tree, pos, b.id, p);
    if (header) continue;
    HashMap<std::string, std::pair<IrType, std::vector<PhiIncoming>>> cands;
    const auto& first = out_of(ps[0]);
    if (!first) continue;
    // A candidate must be known in every predecessor, so starting from the first one's globals
    // misses none. Types must agree, while the values may differ.
    for (const auto& [name, known] : *first) {
      std::vector<PhiIncoming> incoming{{known.second, ps[0]}};
      bool ok = true;
      for (std::size_t k = 1; k < ps.size() && ok; ++k) {
        const auto& o = out_of(ps[k]);
        auto e = o ? o->find(name) : KnownStores::const_iterator{};
        ok = o && e != o->end() && e->second.first == known.first;
        if (ok) incoming.push_back({e->second.second, ps[k]});
      }
      if (ok) cands.emplace(name, std::make_pair(known.first, std::move(incoming)));
    }
    if (cands.empty()) continue;
    for (std::size_t idx = 0; idx < b.insts.size(); ++idx) {
      const IrInst& i = b.insts[idx];
      if (const auto* l = inst_as<inst::Load>(i)) {
        if (l->is_volatile || !l->ptr.is_value()) continue;
        auto g = globals.find(l->ptr.id());
        if (g == globals.end()) continue;
        auto c = cands.find(g->second);
        if (c == cands.end() || c->second.first != l->ty) continue;
        const auto& incoming = c->second.second;
        // A phi argument is read at the end of its predecessor, so each value must be defined in
        // that block or in one dominating it. Constants, and values without a defining instruction
        // such as parameters, pass.
        bool available = true;
        for (const auto& in : incoming) {
          if (!in.value.is_value()) continue;
          auto d = defs.find(in.value.id());
          if (d == defs.end()) continue;
          if (d->second != in.block && !dom::dominates(tree, pos, d->second, in.block)) {
            available = false;
            break;
          }
        }
        if (!available) continue;
        // One value shared by all predecessors needs no phi: uses of the load can read it
        // directly.
        bool same = true;
        for (const auto& in : incoming) same = same && in.value == incoming[0].value;
        if (same) {
          repl[l->dst] = incoming[0].value;
          records.push_back({{}, bp, idx, l->dst, l->ty});
        } else {
          records.push_back({incoming, bp, idx, l->dst, l->ty});
        }
        // Only the first load of a global is replaced. The entry goes last because incoming refers
        // into it.
        cands.erase(c);
      } else if (const auto* s = inst_as<inst::Store>(i)) {
        if (s->is_volatile || !s->ptr.is_value()) break;
        if (auto g = globals.find(s->ptr.id()); g != globals.end()) {
          // From here on the global holds this block's own store, so the predecessors' values no
          // longer apply; other candidates stay valid.
          cands.erase(g->second);
        } else if (!slots.contains(s->ptr.id())) {
          break;
        }
      } else if (inst_as<inst::Call>(i) || inst_as<inst::Asm>(i)) {
        break;
      }
    }
  }
  if (records.empty()) return res;

  gvn::replace_uses(f, repl);
  std::vector<std::vector<IrInst>> phis(n);
  for (const Record& r : records) {
    // Overwriting with Nop keeps the positions in the remaining records right, which erasing would
    // not.
    f.blocks[r.block].insts[r.index] = inst::Nop{};
    if (!r.incoming.empty()) phis[r.block].push_back(inst::Phi{r.dst, r.ty, r.incoming});
  }
  // Inserting shifts positions, so it waits until all the records have been used. The new phis go
  // behind the existing ones, keeping phis together at the head of the block.
  for (std::size_t bp = 0; bp < n; ++bp) {
    if (phis[bp].empty()) continue;
    IrBlock& b = f.blocks[bp];
    std::size_t at = 0;
    while (at < b.insts.size() && inst_as<inst::Phi>(b.insts[at])) ++at;
    for (auto& p : phis[bp]) ir::block_insert_inst(b, at++, std::move(p));
  }
  res.changed = true;
  return res;
}

}  // namespace cc_core::fold
