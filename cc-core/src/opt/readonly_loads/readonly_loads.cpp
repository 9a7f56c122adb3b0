// Read-only load reuse: one counting scan (use records, definition sites,
// predecessor counts), then a walk over extended basic blocks carrying a
// table of available loads, then one rewrite. Every phase spends from one
// step budget; running out abandons the pass before anything changed.
#include "opt/readonly_loads/readonly_loads.hpp"

#include <algorithm>
#include <deque>
#include <optional>
#include <utility>

#include "cc-core/ir/query.hpp"
#include "cc-core/memory_objects.hpp"

namespace cc_core::readonly_loads {
namespace {

// A flag of 1 turns the feature on and 2 follows the optimisation level; any other value leaves it
// off.
bool tri_on(std::uint8_t flag, bool level_default) {
  return flag == 1 || (flag == 2 && level_default);
}

// The step budget: take(n) spends n, false (spending nothing) when fewer
// are left.
struct Budget {
  std::size_t left = 0;
  bool take(std::size_t n) {
    if (left < n) return false;
    left -= n;
    return true;
  }
};

// One available load. Pointer and type together form the key: a table holds at most one entry per
// pair, because a hit either reuses the entry or updates it in place.
struct Entry {
  ValId ptr = 0;
  IrType ty = IrType::I32;
  ValId load = 0;
};
using Table = std::vector<Entry>;

// The charge follows the number of operands the scan has to visit: a call with three arguments
// costs 4, a phi its argument count, and everything without a list a flat 2.
std::size_t inst_cost(const IrInst& i) {
  if (const auto* c = inst_as<inst::Call>(i)) return c->data->args.size() + 1;
  if (const auto* p = inst_as<inst::Phi>(i)) return p->args.size();
  if (const auto* a = inst_as<inst::Asm>(i)) return a->data->inputs.size() + a->data->outputs.size();
  return 2;
}

std::size_t term_cost(const IrTerminator& t) {
  if (std::holds_alternative<term::Br>(t)) return 2;
  if (std::holds_alternative<term::Jmp>(t)) return 1;
  if (const auto* s = std::get_if<term::Switch>(&t)) return s->arms.size() + 1;
  return 0;
}

// Keeps the first occurrence of each target, so a branch with both arms on one block counts as a
// single predecessor there and that block can still inherit a table.
std::vector<BlockId> distinct_successors(const IrTerminator& t) {
  std::vector<BlockId> out;
  for (BlockId s : ir::successors(t))
    if (std::find(out.begin(), out.end(), s) == out.end()) out.push_back(s);
  return out;
}

}  // namespace

bool worth_reusing(const std::vector<IrBlock>& blocks, ValId earlier, ValId later,
                   const UseRecords& uses) {
  auto a = uses.find(earlier);
  if (a == uses.end() || a->second.count == 0) return false;
  // More than one read of the earlier value is enough by itself; the later value's readers are not
  // looked at.
  if (a->second.count > 1) return true;
  auto l = uses.find(later);
  if (l == uses.end() || l->second.count != 1) return false;
  // Both values are read once here, so the pair qualifies when that one reader is the same
  // instruction, as in an add of the two loads.
  if (a->second.block != l->second.block || a->second.index != l->second.index) return false;
  // A reader whose index equals the instruction count is the terminator, which is no binary
  // operation and must not be used to index the list.
  if (a->second.block >= blocks.size() || a->second.index >= blocks[a->second.block].insts.size())
    return false;
  const auto* b = inst_as<inst::BinOp>(blocks[a->second.block].insts[a->second.index]);
  if (!b || b->ty == IrType::Ptr || b->ty == IrType::Void) return false;
  // Relies on the enumeration placing the arithmetic and bitwise operations up to Xor, ahead of
  // the comparisons.
  return b->op <= IrBinOp::Xor;
}

bool reuse_readonly_loads(IrFunction& f, const OptFlags& flags, const GlobalNameSets& names,
                          std::size_t step_limit) {
  const bool on_by_level = flags.level != 0;
  if (!tri_on(flags.gvn, on_by_level) || !tri_on(flags.gvn_load, on_by_level)) return false;
  if (names.constant_tables.empty()) return false;
  const std::size_t n = f.blocks.size();
  Budget budget{std::min<std::size_t>(step_limit, 4096)};
  if (!budget.take(n)) return false;
  const ir::BlockPositions position(f);
  {
    // Positions are looked up by id, so two blocks with one id would make edges ambiguous; such a
    // function is left alone.
    HashSet<BlockId> ids;
    for (const auto& b : f.blocks)
      if (!ids.insert(b.id).second) return false;
  }

  // Scan.
  UseRecords uses;
  // Counts distinct predecessor blocks, not edges.
  std::vector<std::uint32_t> pred_count(n, 0);
  std::vector<std::vector<std::size_t>> succs(n);
  auto note_use = [&](ValId v, std::size_t b, std::size_t i) {
    auto [it, fresh] = uses.try_emplace(v);
    UseRecord& u = it->second;
    if (fresh) {
      u.block = b;
      u.index = i;
    }
    ++u.count;
    u.single = u.count == 1;
  };
  for (std::size_t b = 0; b < n; ++b) {
    const IrBlock& blk = f.blocks[b];
    if (!budget.take(blk.insts.size())) return false;
    for (std::size_t i = 0; i < blk.insts.size(); ++i) {
      if (!budget.take(inst_cost(blk.insts[i]))) return false;
      ir::for_each_used_value(blk.insts[i], [&](ValId v) { note_use(v, b, i); });
    }
    if (!budget.take(term_cost(blk.term))) return false;
    for (ValId v : ir::terminator_used_values(blk.term)) note_use(v, b, blk.insts.size());
    if (budget.left == 0) return false;
    budget.take(1);
    for (BlockId s : distinct_successors(blk.term)) {
      // A target that names no block adds no edge.
      if (auto p = position(s)) {
        succs[b].push_back(*p);
        ++pred_count[*p];
      }
    }
  }
  MemoryObjects objects = memory_objects::new_context(f, names.named_globals);

  // Walk.
  std::deque<std::size_t> queue;
  // The walk starts at the entry and at blocks that do not have exactly one predecessor, all with
  // an empty table. A block with one predecessor is queued when that predecessor has been walked,
  // so its table is ready by then.
  if (n > 0) queue.push_back(0);
  for (std::size_t b = 1; b < n; ++b)
    if (pred_count[b] != 1) queue.push_back(b);
  std::vector<std::optional<Table>> inherited(n);
  std::vector<char> visited(n, 0);
  HashMap<ValId, IrOperand> replace;
  std::vector<std::pair<std::size_t, std::size_t>> cleared;
  while (!queue.empty()) {
    const std::size_t b = queue.front();
    queue.pop_front();
    if (budget.left == 0) return false;
    budget.take(1);
    if (visited[b]) continue;
    visited[b] = 1;
    Table table = inherited[b] ? std::move(*inherited[b]) : Table{};
    inherited[b].reset();
    const IrBlock& blk = f.blocks[b];
    for (std::size_t i = 0; i < blk.insts.size(); ++i) {
      if (budget.left == 0) return false;
      budget.take(1);
      const IrInst& inst = blk.insts[i];
      const auto* ld = inst_as<inst::Load>(inst);
      const auto* st = inst_as<inst::Store>(inst);
      if (ld && !ld->is_volatile) {
        // A load that is not volatile changes no memory, so skipping one here leaves the available
        // loads valid.
        if (!ld->ptr.is_value() || !ir::is_integer_type(ld->ty)) continue;
        auto obj = memory_objects::object_of_operand(objects, ld->ptr, budget.left);
        if (budget.left == 0) return false;
        if (!obj || obj->kind == MemoryObject::Kind::AnyObject ||
            obj->kind == MemoryObject::Kind::StackSlot || !names.constant_tables.contains(obj->name))
          continue;
        auto hit = std::find_if(table.begin(), table.end(), [&](const Entry& e) {
          return e.ptr == ld->ptr.id() && e.ty == ld->ty;
        });
        if (hit == table.end()) {
          table.push_back({ld->ptr.id(), ld->ty, ld->dst});
          continue;
        }
        // The result needs no test: the check after the object lookup left at least one step.
        budget.take(1);
        if (worth_reusing(f.blocks, hit->load, ld->dst, uses)) {
          // A replaced load never enters the table, so the load it points to is not itself
          // replaced and one rewriting pass resolves every read.
          replace[ld->dst] = IrOperand::v(hit->load);
          cleared.emplace_back(b, i);
        } else {
          // Both loads stay. The later one takes over the entry, so a third load is compared with
          // the nearer value and keeps it live over a shorter stretch.
          hit->load = ld->dst;
        }
      } else if (st || ld) {
        // A store or a volatile load drops each entry whose object cannot be shown distinct from
        // the one it accesses; the rest stay available.
        const IrOperand ptr = st ? st->ptr : ld->ptr;
        Table kept;
        for (const Entry& e : table) {
          const bool distinct = memory_objects::distinct_objects(objects, IrOperand::v(e.ptr), ptr, budget.left);
          if (budget.left == 0) return false;
          if (distinct) kept.push_back(e);
        }
        table = std::move(kept);
      } else if (inst_as<inst::Call>(inst) || inst_as<inst::Asm>(inst)) {
        // A call or inline assembly may touch any memory, so nothing stays available across it.
        table.clear();
      }
    }
    for (std::size_t s : succs[b]) {
      if (budget.left == 0) return false;
      budget.take(1);
      // The entry is also reached from outside the function, so it never inherits a table, even
      // when a single back edge leads to it.
      if (s == 0 || pred_count[s] != 1 || visited[s]) continue;
      // Copying the table is paid per entry, so long tables passed to many successors run down the
      // budget too.
      if (!budget.take(table.size())) return false;
      inherited[s] = table;
      queue.push_back(s);
    }
  }

  // Apply.
  if (cleared.empty()) return false;
  // Up to here the function is untouched, which is why every earlier exit may simply return false.
  // A Nop keeps the other instruction positions in `cleared` valid.
  for (const auto& [b, i] : cleared) f.blocks[b].insts[i] = inst::Nop{};
  const HashMap<ValId, std::int64_t> no_consts;
  const dce::Replacements r(f, no_consts, replace);
  for (auto& blk : f.blocks) {
    for (auto& inst : blk.insts) dce::rewrite_operands(inst, r);
    dce::rewrite_operands(blk.term, r);
  }
  return true;
}

}  // namespace cc_core::readonly_loads
