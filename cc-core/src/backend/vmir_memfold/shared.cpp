// The analyses the memory-folding steps share: register numbering and
// reference counts, the span tests that keep folds from crossing calls,
// stores and redefinitions, loop membership of blocks, the entry block's
// insertion point and the count of values that live across calls.
//
// Every step recomputes what it needs from the function as it stands, but
// for the reference counts, which the pipeline keeps between steps that
// change nothing.
#include <algorithm>

#include "backend/mi_liveness/mi_liveness.hpp"
#include "backend/vmir_memfold/memfold.hpp"

namespace cc_core::vmir_memfold {

namespace op = vmir::op;
using m680x0::InstrKind;

// The index is compared across all register classes together, so one above the result is unused in
// each of them. A function that names no virtual register gives an empty result, which a caller
// can tell from a highest index of 0.
std::optional<std::uint32_t> max_vreg_index(const std::vector<VmBlock>& blocks) {
  std::optional<std::uint32_t> top;
  vmir::UsesDefs ud;
  for (const VmBlock& b : blocks) {
    for (const VmInstr& in : b.instrs) {
      vmir::instr_uses_defs_into(in, ud);
      for (const auto* list : {&ud.defs, &ud.uses})
        for (const VReg& k : *list)
          if (k.is_virtual()) top = std::max(top.value_or(0), k.index);
    }
  }
  return top;
}

// A number the table reaches holds its first class's entry; the others
// sit in the side map.
const RefCounts::Entry* RefCounts::find_far(const VReg& k) const {
  // The side map holds positions in entries_, not pointers, so growth of entries_ leaves it
  // correct.
  if (far_.empty()) return nullptr;
  auto it = far_.find(k);
  return it == far_.end() ? nullptr : &entries_[it->second];
}

// Finds or makes the entry of a register, first by its number in the dense table and then in the
// side map. The reference points into entries_, so use it before entering another register, which
// may move the entries.
RefCount& RefCounts::enter(const VReg& k) {
  if (k.index < kDense) {
    // The table never reaches kDense, so a number past it is always far.
    if (k.index >= slot_.size())
      slot_.resize(std::min<std::size_t>(kDense, std::max<std::size_t>(std::size_t{k.index} + 1, 2 * slot_.size())), 0);
    // Taken only after the resize, which may move the table. A slot holds the entry's position
    // plus one, so that 0 can mean empty: the first register entered sits at position 0 and its
    // slot reads 1.
    std::uint32_t& s = slot_[k.index];
    if (s == 0) {
      entries_.push_back({k, RefCount{}});
      s = static_cast<std::uint32_t>(entries_.size());
      return entries_.back().second;
    }
    // A register of another class with the same number may already own the slot. The newcomer then
    // goes on to the side map, and the slot stays with its first owner.
    if (entries_[s - 1].first == k) return entries_[s - 1].second;
  }
  // The position offered is the one the new entry will get, so it must be read before the push. If
  // the register is already in the map, the offer is ignored and the old position stands.
  auto [it, fresh] = far_.try_emplace(k, static_cast<std::uint32_t>(entries_.size()));
  if (fresh) entries_.push_back({k, RefCount{}});
  return entries_[it->second].second;
}

// Tallies list entries, not instructions: a register that one instruction both reads and writes
// adds to defs and to uses.
RefCounts vreg_ref_counts(const std::vector<VmBlock>& blocks) {
  RefCounts out;
  vmir::UsesDefs ud;
  for (const VmBlock& b : blocks) {
    for (const VmInstr& in : b.instrs) {
      vmir::instr_uses_defs_into(in, ud);
      for (const VReg& k : ud.defs)
        if (k.is_virtual()) ++out.count_of(k).defs;
      for (const VReg& k : ud.uses)
        if (k.is_virtual()) ++out.count_of(k).uses;
    }
  }
  return out;
}

// Hands its argument back so that a step's call can be wrapped and its result still tested. The
// counts are dropped only on true, so a step that alters the function must report it, or later
// steps would read stale counts.
bool RefCountMemo::note_change(bool changed) {
  if (changed) kept_.forget();
  return changed;
}

const RefCounts& RefCountMemo::counts() {
  return kept_.get([&] { return vreg_ref_counts(fn_.blocks); },
                   [](const RefCounts& fresh, const RefCounts& kept) { return fresh == kept; });
}

// A missing operand and a plain register both answer false. Absolute addresses and symbols are
// memory too, but arrive wrapped in a Machine operand, so they need the inner test.
bool is_memory_destination(const std::optional<VmOperand>& o) {
  if (!o) return false;
  switch (o->tag()) {
    case VmOperand::Tag::Ind:
    case VmOperand::Tag::PostInc:
    case VmOperand::Tag::PreDec:
    case VmOperand::Tag::Disp:
    case VmOperand::Tag::Indexed:
    case VmOperand::Tag::PcIndexed: return true;
    case VmOperand::Tag::Machine: {
      const auto& m = o->as<op::Machine>()->op;
      return std::holds_alternative<m680x0::ea::AbsShort>(m) ||
             std::holds_alternative<m680x0::ea::AbsLong>(m) ||
             std::holds_alternative<op::Sym>(m);
    }
    default: return false;
  }
}

namespace {

const VReg kSharedSp = VReg::phys(vmir::PhysReg::a(7));

bool watched_in(std::span<const VReg> watched, const VReg& k) {
  return std::find(watched.begin(), watched.end(), k) != watched.end();
}

// Requires from to lie before to, and to may be one past the last instruction. With from 3 and to
// 4 the span is empty and valid; 4 and 4 is an internal error.
void check_span(const std::vector<VmInstr>& instrs, std::size_t from, std::size_t to) {
  if (from + 1 > to || to > instrs.size()) ir::internal_error("span bounds out of order");
}

bool is_push(const std::optional<VmOperand>& o) {
  if (!o) return false;
  auto* p = o->as<op::PreDec>();
  return p && p->base == kSharedSp;
}

}  // namespace

// Looks strictly between the two positions, so neither end instruction is tested. Calls and
// instructions with text end the search at once, as does a definition of a watched register; with
// check_uses, a read of one does too.
bool span_is_clear(const std::vector<VmInstr>& instrs, std::size_t from, std::size_t to,
                   std::span<const VReg> watched, bool check_uses,
                   std::span<const std::vector<VReg>> known_defs) {
  check_span(instrs, from, to);
  vmir::UsesDefs ud;
  for (std::size_t i = from + 1; i < to; ++i) {
    const VmInstr& in = instrs[i];
    if (in.kind == InstrKind::Bsr || in.kind == InstrKind::Jsr || in.text) return false;
    // A push is the one store let through, and only while a7 is not watched: it moves a7, so an
    // address based on a7 would mean another place after it.
    if (is_memory_destination(in.dst) && !(is_push(in.dst) && !watched_in(watched, kSharedSp)))
      return false;
    // The ready-made lists serve only when there is one per instruction and uses are not asked
    // for; otherwise each instruction is decoded. Only the number of lists is checked, so lists
    // kept across an edit of equal length would go unnoticed.
    if (!check_uses && known_defs.size() == instrs.size()) {
      for (const VReg& d : known_defs[i])
        if (watched_in(watched, d)) return false;
      continue;
    }
    vmir::instr_uses_defs_into(in, ud);
    for (const VReg& d : ud.defs)
      if (watched_in(watched, d)) return false;
    if (check_uses)
      for (const VReg& u : ud.uses)
        if (watched_in(watched, u)) return false;
  }
  return true;
}

// Applies the same tests as the form above without check_uses, taking definitions from the block's
// lists. Those must match the instructions position by position; nothing here verifies it.
bool span_is_clear(const std::vector<VmInstr>& instrs, std::size_t from, std::size_t to,
                   std::span<const VReg> watched, const InstrRegisterLists& lists) {
  check_span(instrs, from, to);
  for (std::size_t i = from + 1; i < to; ++i) {
    const VmInstr& in = instrs[i];
    if (in.kind == InstrKind::Bsr || in.kind == InstrKind::Jsr || in.text) return false;
    if (is_memory_destination(in.dst) && !(is_push(in.dst) && !watched_in(watched, kSharedSp)))
      return false;
    for (const VReg& d : lists.defs(i))
      if (watched_in(watched, d)) return false;
  }
  return true;
}

// Unlike span_is_clear this lets stores pass. It shows that the watched registers keep their
// values, not that memory does, so it does not suffice for moving a load across the span.
bool span_keeps_registers(const std::vector<VmInstr>& instrs, std::size_t from, std::size_t to,
                          std::span<const VReg> watched) {
  check_span(instrs, from, to);
  vmir::UsesDefs ud;
  for (std::size_t i = from + 1; i < to; ++i) {
    const VmInstr& in = instrs[i];
    if (in.kind == InstrKind::Bsr || in.kind == InstrKind::Jsr || in.text) return false;
    vmir::instr_uses_defs_into(in, ud);
    for (const VReg& d : ud.defs)
      if (watched_in(watched, d)) return false;
  }
  return true;
}

// Addx, subx and negx take in the X flag left by earlier arithmetic, so they count even when they
// carry no condition.
bool reads_condition_codes(const VmInstr& in) {
  return in.cond || in.kind == InstrKind::Addx || in.kind == InstrKind::Subx || in.kind == InstrKind::Negx;
}

// Such an operand changes its address register each time it is evaluated, so evaluating it twice,
// or not at all, alters later addresses.
bool is_auto_modifying(const VmOperand& o) {
  return o.tag() == VmOperand::Tag::PostInc || o.tag() == VmOperand::Tag::PreDec;
}

// The destination need not be a register: a memory-to-memory move passes as well. A PC-indexed
// source does not, though is_memory_destination counts that form as memory.
bool is_plain_load(const VmInstr& in) {
  if (in.kind != InstrKind::Move || !in.size || in.reads_dst || in.text || in.marked || !in.constraints.empty() ||
      in.clobbers != 0 || in.uses != 0)
    return false;
  // A floating-point destination is turned away in each form it can take here: a virtual register
  // of class Float, a physical register of bank 2, or a machine FpReg operand.
  if (in.dst) {
    if (auto r = in.dst->as_reg(); r && ((r->is_virtual() && r->reg_class() == RegClass::Float) ||
                                         (r->is_phys() && r->phys_reg().bank == 2)))
      return false;
    if (auto* m = in.dst->as<op::Machine>(); m && std::holds_alternative<m680x0::ea::FpReg>(m->op))
      return false;
  }
  if (!in.src) return false;
  switch (in.src->tag()) {
    case VmOperand::Tag::Ind:
    case VmOperand::Tag::PostInc:
    case VmOperand::Tag::PreDec:
    case VmOperand::Tag::Disp:
    case VmOperand::Tag::Indexed: return true;
    case VmOperand::Tag::Machine: {
      const auto& m = in.src->as<op::Machine>()->op;
      return std::holds_alternative<m680x0::ea::AbsShort>(m) ||
             std::holds_alternative<m680x0::ea::AbsLong>(m) ||
             std::holds_alternative<op::Sym>(m);
    }
    default: return false;
  }
}

std::vector<VReg> operand_registers(const VmOperand& o) {
  std::vector<VReg> out;
  vmir::for_each_operand_reg(o, [&](const VReg& r) { out.push_back(r); });
  return out;
}

// Appends to out and marks visited, both owned by the caller. The start block is not tested
// against the marks, so pass one not yet visited. With edges 0 to 1, 0 to 2 and 1 to 2, starting
// at 0 gives 2, 1, 0.
void dfs_postorder(const VmFunction& fn, std::size_t start, std::vector<char>& visited,
                   std::vector<std::size_t>& out) {
  const std::size_t n = fn.blocks.size();
  if (start >= n || start >= visited.size()) return;
  // An explicit stack of (block, next successor) gives the recursive order.
  std::vector<std::pair<std::size_t, std::size_t>> stack{{start, 0}};
  visited[start] = 1;
  while (!stack.empty()) {
    // Both names refer into the top of the stack, which a push may move. The successor counter is
    // therefore advanced before the push, and neither name is touched after it.
    auto& [b, next] = stack.back();
    const auto& succs = fn.blocks[b].succs;
    if (next < succs.size()) {
      std::size_t s = succs[next++];
      if (s < n && !visited[s]) {
        visited[s] = 1;
        stack.push_back({s, 0});
      }
      continue;
    }
    out.push_back(b);
    stack.pop_back();
  }
}

// Flags the blocks reachable from block 0 that can run more than once in a call. It numbers blocks
// in reverse postorder, finds immediate dominators, walks back from each back edge to its header,
// and finally adds cycles that have no such header.
std::vector<char> loop_blocks(const VmFunction& fn) {
  const std::size_t n = fn.blocks.size();
  if (n == 0) return {};
  std::vector<char> visited(n, 0);
  std::vector<std::size_t> post;
  dfs_postorder(fn, 0, visited, post);
  std::vector<std::size_t> rpo(post.rbegin(), post.rend());
  // Unreachable blocks keep SIZE_MAX, which the tests below use to leave them out.
  std::vector<std::size_t> num(n, SIZE_MAX);
  for (std::size_t i = 0; i < rpo.size(); ++i) num[rpo[i]] = i;
  std::vector<std::vector<std::size_t>> preds(n);
  for (std::size_t b = 0; b < n; ++b)
    for (std::size_t s : fn.blocks[b].succs)
      if (s < n) preds[s].push_back(b);
  std::vector<std::optional<std::size_t>> idom(n);
  // The entry is its own dominator, which gives every climb a fixed end.
  idom[0] = 0;
  // Finds the nearest common dominator by lifting whichever block has the larger number, since an
  // immediate dominator always has a smaller one. In a diamond 0 to 1 and 2, both to 3, the two
  // arms climb to 0, which becomes the dominator of 3.
  auto intersect = [&](std::size_t a, std::size_t b) {
    while (a != b) {
      while (num[a] > num[b]) {
        if (!idom[a]) ir::internal_error("rpo node must have idom computed");
        a = *idom[a];
      }
      while (num[b] > num[a]) {
        if (!idom[b]) ir::internal_error("rpo node must have idom computed");
        b = *idom[b];
      }
    }
    return a;
  };
  for (bool changed = true; changed;) {
    changed = false;
    for (std::size_t b : rpo) {
      if (b == 0) continue;
      std::optional<std::size_t> nd;
      for (std::size_t p : preds[b]) {
        // A predecessor without a dominator is either unreachable or reached by a later step of
        // this round, as the source of a back edge is. Skipping it is sound because the rounds
        // repeat until nothing changes.
        if (!idom[p]) continue;
        nd = nd ? intersect(p, *nd) : p;
      }
      if (nd && idom[b] != nd) {
        idom[b] = nd;
        changed = true;
      }
    }
  }
  auto dominates = [&](std::size_t h, std::size_t j) {
    for (std::size_t x = j;;) {
      if (x == h) return true;
      // Block 0 names itself as dominator, so without the second test the climb would never end.
      if (!idom[x] || x == 0) return false;
      x = *idom[x];
    }
  };
  // Each back edge's body is walked with its own marks: a block another loop
  // has already flagged (an inner loop's header, say) is still walked
  // through, or the outer loop's blocks before it would be missed.
  std::vector<char> flag(n, 0);
  std::vector<std::size_t> walked(n, SIZE_MAX);
  std::size_t edge = 0;
  for (std::size_t j = 0; j < n; ++j) {
    for (std::size_t h : fn.blocks[j].succs) {
      // An edge to a higher-numbered block goes forward and closes no loop. The remaining edges
      // may still be cross edges, so dominance decides; a block that branches to itself passes
      // both tests.
      if (h >= n || num[j] < num[h] || num[j] == SIZE_MAX) continue;
      if (!dominates(h, j)) continue;
      flag[h] = 1;
      if (j == h) continue;
      ++edge;
      // Marking the header first stops the backward walk there. For edges 0 to 1, 1 to 2, 2 to 1
      // and 2 to 3, the back edge from 2 flags 1 and 2, and leaves 0 and 3 alone.
      walked[h] = edge;
      walked[j] = edge;
      flag[j] = 1;
      std::vector<std::size_t> work{j};
      while (!work.empty()) {
        std::size_t x = work.back();
        work.pop_back();
        for (std::size_t p : preds[x]) {
          if (walked[p] == edge || num[p] == SIZE_MAX || num[p] < num[h] || !dominates(h, p)) continue;
          walked[p] = edge;
          flag[p] = 1;
          work.push_back(p);
        }
      }
    }
  }
  // A cycle entered in two places has no header that dominates it, so no
  // back edge names its blocks; a round of it runs them again all the same.
  const std::vector<char> cyclic = blocks_on_cycles(fn);
  for (std::size_t b = 0; b < n; ++b)
    if (cyclic[b] && num[b] != SIZE_MAX) flag[b] = 1;
  return flag;
}

// Asks for a path of at least one edge, so the walk starts from the successors and the block
// itself is not marked as seen. A block without successors answers false.
bool block_reaches_itself(const VmFunction& fn, std::size_t block) {
  const std::size_t n = fn.blocks.size();
  if (block >= n) ir::internal_error("block index out of range");
  std::vector<char> seen(n, 0);
  std::vector<std::size_t> stack;
  for (std::size_t s : fn.blocks[block].succs)
    if (s < n) stack.push_back(s);
  while (!stack.empty()) {
    std::size_t x = stack.back();
    stack.pop_back();
    if (x == block) return true;
    if (seen[x]) continue;
    seen[x] = 1;
    for (std::size_t s : fn.blocks[x].succs)
      if (s < n && !seen[s]) stack.push_back(s);
  }
  return false;
}

// Every block is tried as a root, so cycles the entry cannot reach are flagged too; loop_blocks
// filters those out itself.
std::vector<char> blocks_on_cycles(const VmFunction& fn) {
  // Tarjan's strongly connected components, iteratively.
  const std::size_t n = fn.blocks.size();
  std::vector<char> out(n, 0);
  std::vector<std::size_t> index(n, SIZE_MAX), low(n, 0), stack;
  std::vector<char> on_stack(n, 0);
  std::size_t counter = 0;
  std::vector<std::pair<std::size_t, std::size_t>> work;
  for (std::size_t root = 0; root < n; ++root) {
    if (index[root] != SIZE_MAX) continue;
    work.push_back({root, 0});
    while (!work.empty()) {
      auto& [v, next] = work.back();
      if (next == 0 && index[v] == SIZE_MAX) {
        index[v] = low[v] = counter++;
        stack.push_back(v);
        on_stack[v] = 1;
      }
      const auto& succs = fn.blocks[v].succs;
      if (next < succs.size()) {
        std::size_t w = succs[next++];
        if (w >= n) continue;
        // A component of one block is not flagged by its size below, so a branch to itself has to
        // be caught here.
        if (w == v) out[v] = 1;
        if (index[w] == SIZE_MAX) {
          work.push_back({w, 0});
        } else if (on_stack[w]) {
          // Only a block still on the stack can belong to the same component. An edge into a
          // finished component leads nowhere back.
          low[v] = std::min(low[v], index[w]);
        }
        continue;
      }
      // Nothing in this subtree reaches above v, so v and everything stacked after it form one
      // component. Its size is counted first, because members are flagged only if there are at
      // least two.
      if (low[v] == index[v]) {
        std::size_t size = 0, top = stack.size();
        while (true) {
          std::size_t w = stack[--top];
          ++size;
          if (w == v) break;
        }
        for (std::size_t k = top; k < stack.size(); ++k) {
          on_stack[stack[k]] = 0;
          if (size > 1) out[stack[k]] = 1;
        }
        stack.resize(top);
      }
      // v refers into the entry about to be popped, so its value is copied first; the parent then
      // takes over the lowest index the child reached.
      std::size_t done = v;
      work.pop_back();
      if (!work.empty()) low[work.back().first] = std::min(low[work.back().first], low[done]);
    }
  }
  return out;
}

// Skips the leading moves out of the listed physical registers, so that code inserted at the
// result does not come between them. Opaque instructions are passed over as well. For an opaque
// instruction, a move from d0, a move from a0 and then an add, the answer is 3.
std::size_t entry_insert_point(const std::vector<VmInstr>& entry, bool limited, std::size_t limit) {
  const std::size_t end = limited ? std::min(limit, entry.size()) : entry.size();
  static const VReg kIncoming[] = {
      VReg::phys(vmir::PhysReg::d(0)), VReg::phys(vmir::PhysReg::d(1)),
      VReg::phys(vmir::PhysReg::d(2)), VReg::phys(vmir::PhysReg::a(0)),
      VReg::phys(vmir::PhysReg::a(1)), VReg::phys(vmir::PhysReg::a(5)),
      VReg::phys(vmir::PhysReg::a(6)), VReg::phys(vmir::PhysReg::a(7))};
  for (std::size_t i = 0; i < end; ++i) {
    const VmInstr& in = entry[i];
    if (in.opaque) continue;
    auto [defs, uses] = vmir::instr_uses_defs(in);
    // A move that reads no register, such as one of a constant, also ends the leading group.
    if (in.kind != InstrKind::Move || uses.empty()) return i;
    bool incoming = std::any_of(uses.begin(), uses.end(), [](const VReg& u) {
      return std::find(std::begin(kIncoming), std::end(kIncoming), u) != std::end(kIncoming);
    });
    if (!incoming) return i;
  }
  return limited ? limit : entry.size();
}

// An estimate from the first and last mention of each register in block order, not true liveness.
// A register named in two blocks counts even if there is no call at all.
std::size_t count_call_crossing_vregs(const std::vector<VmBlock>& blocks, RegClass cls) {
  using Pos = std::pair<std::size_t, std::size_t>;
  std::vector<std::vector<std::size_t>> calls(blocks.size());
  vmir::VRegMap<std::pair<Pos, Pos>> span;
  vmir::UsesDefs ud;
  for (std::size_t b = 0; b < blocks.size(); ++b) {
    const auto& ins = blocks[b].instrs;
    for (std::size_t i = 0; i < ins.size(); ++i) {
      if (ins[i].kind == InstrKind::Jsr) calls[b].push_back(i);
      vmir::instr_uses_defs_into(ins[i], ud);
      for (const auto* list : {&ud.defs, &ud.uses}) {
        for (const VReg& k : *list) {
          if (!k.is_virtual() || k.reg_class() != cls) continue;
          Pos p{b, i};
          // Positions compare by block and then by instruction, so the minimum and maximum widen
          // the span in layout order.
          auto [it, fresh] = span.try_emplace(k, p, p);
          if (!fresh) {
            it->second.first = std::min(it->second.first, p);
            it->second.second = std::max(it->second.second, p);
          }
        }
      }
    }
  }
  std::size_t count = 0;
  for (const auto& [k, s] : span) {
    const auto& [lo, hi] = s;
    if (lo.first != hi.first) {
      ++count;
      continue;
    }
    const auto& c = calls[lo.first];
    // The call must lie strictly between the mentions. A register named at 2 and 9 counts for a
    // call at 5, but not for one at 9, where the call itself is the last mention.
    count += std::any_of(c.begin(), c.end(), [&](std::size_t i) { return i > lo.second && i < hi.second; });
  }
  return count;
}

// Closes the gaps in place and keeps the order: flags 1, 0, 1 leave the first and third
// instruction. Positions held by a caller are no longer valid afterwards.
void keep_marked_instructions(std::vector<VmInstr>& instrs, const std::vector<char>& keep) {
  if (keep.size() < instrs.size()) ir::internal_error("keep flags shorter than the block");
  std::size_t w = 0;
  for (std::size_t i = 0; i < instrs.size(); ++i)
    if (keep[i]) {
      // Skips moving an instruction onto itself, which could leave its contents unspecified.
      if (w != i) instrs[w] = std::move(instrs[i]);
      ++w;
    }
  instrs.resize(w);
}

// Takes flags of the opposite sense to keep_marked_instructions: a nonzero flag removes the
// instruction. Flags beyond the end of the block are ignored, while too few are an internal error.
void drop_marked_instructions(std::vector<VmInstr>& instrs, const std::vector<char>& drop) {
  if (drop.size() < instrs.size()) ir::internal_error("drop flags shorter than the block");
  std::size_t w = 0;
  for (std::size_t i = 0; i < instrs.size(); ++i)
    if (!drop[i]) {
      if (w != i) instrs[w] = std::move(instrs[i]);
      ++w;
    }
  instrs.resize(w);
}

}  // namespace cc_core::vmir_memfold
