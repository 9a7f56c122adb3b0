// Loop-closing phis: before a loop is duplicated, every value it defines
// and code after it reads is given a phi in the exit block that dominates
// the reader, and the reader reads the phi. Duplication then only has to
// add the copy's edges to the phis of the exit blocks; a reader that no
// exit block dominates (reached around the loop) makes the loop unfit.
#include <algorithm>

#include "opt/unswitch/unswitch.hpp"

namespace cc_core::unswitch {
namespace {

// Only the loop's blocks are scanned, so being a key of the result is the test for "defined in the
// loop"; the mapped number is the defining block's position.
DefinitionMap loop_value_blocks(const std::vector<IrBlock>& blocks, const LoopBlockSet& loop) {
  DefinitionMap defs;
  for (std::size_t b : loop)
    for (const auto& i : blocks[b].insts) ir::record_inst_defs(i, defs, b);
  return defs;
}

// Ascending positions make the walk, and with it the order of the phi entries built from it,
// independent of how the set iterates.
std::vector<std::size_t> sorted_positions(const LoopBlockSet& loop) {
  std::vector<std::size_t> out(loop.begin(), loop.end());
  std::sort(out.begin(), out.end());
  return out;
}

// A phi of `e` reading only `v`, from exactly the blocks of `from`.
std::optional<ValId> closing_phi_in(const IrBlock& e, ValId v, const std::vector<BlockId>& from) {
  for (const auto& i : e.insts) {
    const auto* p = inst_as<inst::Phi>(i);
    if (!p) {
      if (inst_as<inst::Nop>(i)) continue;
      break;
    }
    // all_of is true for an empty list, so a phi without entries would otherwise match any value.
    if (p->args.empty()) continue;
    bool all = std::all_of(p->args.begin(), p->args.end(), [&](const PhiIncoming& a) {
      return a.value.is_value_of(v) &&
             std::find(from.begin(), from.end(), a.block) != from.end();
    });
    if (all) return p->dst;
  }
  return std::nullopt;
}

// The index after the block's leading phis (nops among them included).
std::size_t leading_phis(const IrBlock& b) {
  // `end` moves only past a phi, so trailing nops are left out: phi, nop, phi, nop, add gives 3,
  // and nop, add gives 0.
  std::size_t n = 0, end = 0;
  for (; n < b.insts.size(); ++n) {
    if (inst_as<inst::Phi>(b.insts[n])) end = n + 1;
    else if (!inst_as<inst::Nop>(b.insts[n])) break;
  }
  return end;
}

}  // namespace

// Collects the outside reads, checks that the exits can hold the phis, then inserts and rewrites.
// Both refusals come before the first edit, so false leaves f as it was. A read that no exit block
// dominates gets no phi and does not turn the result false; loop_values_escape still reports it.
bool insert_loop_exit_phis(IrFunction& f, const LoopBlockSet& loop, const DomTree& t) {
  const DefinitionMap defs = loop_value_blocks(f.blocks, loop);
  if (defs.empty()) return true;
  // Exit blocks with the loop blocks that branch to each, in a fixed order.
  HashMap<std::size_t, std::vector<BlockId>> exits;
  for (std::size_t b : sorted_positions(loop)) {
    for (BlockId s : ir::unique_successors(f.blocks[b].term)) {
      // The id s serves as a position here, which relies on ids being equal to positions; the size
      // test keeps later indexing in range.
      if (loop.contains(s) || s >= f.blocks.size()) continue;
      auto& from = exits[s];
      if (std::find(from.begin(), from.end(), f.blocks[b].id) == from.end())
        from.push_back(f.blocks[b].id);
    }
  }
  if (exits.empty()) return true;

  HashSet<ValId> escaping;
  std::vector<std::pair<std::size_t, ValId>> uses;
  for (std::size_t b = 0; b < f.blocks.size(); ++b) {
    if (loop.contains(b)) continue;
    const IrBlock& blk = f.blocks[b];
    ReaderScan scan{defs, escaping, uses, b};
    for (const auto& i : blk.insts) {
      // A phi reads its operand at the end of the entry's block, so an entry from a loop block is
      // already closed. An entry from elsewhere marks the value as escaping but records no use, so
      // by itself it asks for no closing phi.
      if (const auto* p = inst_as<inst::Phi>(i)) {
        for (const auto& a : p->args)
          if (a.value.is_value() && defs.contains(a.value.id()) && !loop.contains(a.block))
            escaping.insert(a.value.id());
        continue;
      }
      probe_inst_operands(i, scan);
    }
    for (ValId v : ir::terminator_used_values(blk.term)) {
      if (!defs.contains(v)) continue;
      escaping.insert(v);
      uses.emplace_back(b, v);
    }
  }
  if (escaping.empty()) return true;

  std::vector<std::size_t> exit_order;
  for (const auto& [e, from] : exits) exit_order.push_back(e);
  std::sort(exit_order.begin(), exit_order.end());
  HashMap<std::size_t, HashSet<ValId>> closing;
  for (const auto& [b, v] : uses)
    for (std::size_t e : exit_order)
      if (e == b || t.dominates_pos(e, b)) closing[e].insert(v);

  for (const auto& [e, values] : closing) {
    if (values.empty()) continue;
    // The new phi gets entries for loop predecessors only, so an edge from outside the loop would
    // be left without one.
    for (std::size_t p : t.preds[e])
      if (!loop.contains(p)) return false;
    for (ValId v : values) {
      // The value must be computed on every edge into the exit. If block 4 defines v and both 2
      // and 4 branch to exit 6, the entry from 2 needs 4 to dominate 2; otherwise the loop is
      // refused.
      const std::size_t d = defs.at(v);
      for (BlockId from : exits.at(e))
        if (d != from && !t.dominates_pos(d, from)) return false;
    }
  }

  std::vector<ValId> order(escaping.begin(), escaping.end());
  // Fresh values are handed out in this order, so sorting keeps their numbering repeatable.
  std::sort(order.begin(), order.end());
  for (ValId v : order) {
    IrType ty = IrType::I32;
    if (auto it = f.value_types.find(v); it != f.value_types.end()) ty = it->second;
    for (std::size_t e : exit_order) {
      auto cs = closing.find(e);
      if (cs == closing.end() || !cs->second.contains(v)) continue;
      const auto& from = exits.at(e);
      ValId c;
      if (auto reuse = closing_phi_in(f.blocks[e], v, from)) {
        c = *reuse;
      } else {
        c = ir::fresh_value(f, ty);
        inst::Phi phi{c, ty, {}};
        for (BlockId b : from) phi.args.push_back({IrOperand::v(v), b});
        IrBlock& eb = f.blocks[e];
        ir::block_insert_inst(eb, leading_phis(eb), std::move(phi));
      }
      for (std::size_t m = 0; m < f.blocks.size(); ++m) {
        if (loop.contains(m)) continue;
        IrBlock& mb = f.blocks[m];
        // In e itself phis are skipped: they read on the incoming edges, before c exists, and the
        // closing phi would read itself. Where e strictly dominates m, it also dominates m's
        // reachable predecessors, so phi entries there may read c too.
        if (m == e) {
          for (auto& i : mb.insts)
            if (!inst_as<inst::Phi>(i)) replace_value_in_inst(i, v, c);
        } else if (t.dominates_pos(e, m)) {
          for (auto& i : mb.insts) replace_value_in_inst(i, v, c);
        } else {
          continue;
        }
        licm::replace_value_in_terminator(mb.term, v, c);
      }
    }
  }
  return true;
}

bool loop_values_escape(const std::vector<IrBlock>& blocks, const LoopBlockSet& loop) {
  const DefinitionMap defs = loop_value_blocks(blocks, loop);
  if (defs.empty()) return false;
  HashSet<ValId> values;
  for (const auto& [v, b] : defs) values.insert(v);
  for (std::size_t b = 0; b < blocks.size(); ++b) {
    if (loop.contains(b)) continue;
    for (const auto& i : blocks[b].insts) {
      // Entries arriving from loop blocks are the closed form and do not count; any other outside
      // read does.
      if (const auto* p = inst_as<inst::Phi>(i)) {
        for (const auto& a : p->args)
          if (a.value.is_value() && values.contains(a.value.id()) && !loop.contains(a.block))
            return true;
      } else if (ir::inst_uses_any_of(i, values)) {
        return true;
      }
    }
    for (ValId v : ir::terminator_used_values(blocks[b].term))
      if (values.contains(v)) return true;
  }
  return false;
}

}  // namespace cc_core::unswitch
