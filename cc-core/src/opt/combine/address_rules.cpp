// Three small groups run once per call: copies of a global address give
// way to the address, a branch on a logic value compared with zero tests
// the value itself, and a word rebuilt from its own four bytes is the word.
#include <algorithm>
#include <vector>

#include "cc-core/gvn.hpp"
#include "cc-core/ir/query.hpp"
#include "cc-core/ir/types.hpp"
#include "opt/combine/early_groups.hpp"
#include "opt/combine/queries.hpp"

namespace cc_core::combine {

// Runs three independent rewrites over a function, each returning true when it changed something.
// They share a pattern: a cheap scan leaves early when the shape is absent, matches are collected
// while the blocks are still untouched, and the rewriting comes last. The position table built
// here, or obtained through def_positions, lets a match climb from an operand to its defining
// instruction. Positions stay valid during rewriting because dropped instructions become Nop in
// place instead of being removed.
DefPositions counted_def_positions(const IrFunction& f) {
  DefPositions out(ir::dense_value_width(f));
  for (std::size_t b = 0; b < f.blocks.size(); ++b)
    for (std::size_t k = 0; k < f.blocks[b].insts.size(); ++k)
      ir::for_each_def(f.blocks[b].insts[k], [&](ValId v) { out.set(v, DefPos{b, k}); });
  return out;
}

// The table must describe these same blocks. The result points into them, so it lasts only until
// an instruction list is resized, and it is null for a value that no instruction defines, such as
// a parameter.
const IrInst* find_def_inst(const DefPositions& defs, const std::vector<IrBlock>& blocks, ValId v) {
  auto it = defs.find(v);
  if (it == defs.end()) return nullptr;
  return &blocks[it->second.block].insts[it->second.inst];
}

namespace {

// The copied pointer of a Gep by 0 or a pointer Add of 0.
std::optional<std::pair<ValId, ValId>> address_copy(const IrInst& i) {
  // The pair holds the copy first and its source second. In the Add form below, the zero is
  // recognised only on the right.
  if (const auto* g = inst_as<inst::Gep>(i))
    if (g->base.is_value() && g->offset.is_const() && g->offset.constant() == 0)
      return std::pair{g->dst, g->base.id()};
  if (const auto* b = inst_as<inst::BinOp>(i))
    if (b->op == IrBinOp::Add && b->ty == IrType::Ptr && b->lhs.is_value() && b->rhs.is_const() &&
        b->rhs.constant() == 0)
      return std::pair{b->dst, b->lhs.id()};
  return std::nullopt;
}

template <typename T>
const T* def_as(const DefPositions& defs, const std::vector<IrBlock>& blocks, const IrOperand& op) {
  if (!op.is_value()) return nullptr;
  const IrInst* i = find_def_inst(defs, blocks, op.id());
  return i ? inst_as<T>(*i) : nullptr;
}

}  // namespace

bool fold_global_addr_copies(IrFunction& f) {
  // Without an address copy there is nothing to fold.
  bool any_copy = false;
  for (const auto& blk : f.blocks)
    for (const auto& i : blk.insts) any_copy = any_copy || address_copy(i).has_value();
  if (!any_copy) return false;
  HashSet<ValId> globals;
  for (const auto& blk : f.blocks)
    for (const auto& i : blk.insts)
      if (const auto* g = inst_as<inst::GlobalAddr>(i)) globals.insert(g->dst);
  if (globals.empty()) return false;
  HashMap<ValId, IrOperand> copies;
  // A copy can be visited before the copy it reads from, so the scan repeats until nothing is
  // added. If q copies p, p copies global g and q comes first, round one records p, round two q,
  // and round three ends the loop.
  for (bool grew = true; grew;) {
    grew = false;
    for (const auto& blk : f.blocks)
      for (const auto& i : blk.insts) {
        auto c = address_copy(i);
        if (!c || copies.contains(c->first)) continue;
        if (!globals.contains(c->second) && !copies.contains(c->second)) continue;
        // The entry names the direct source, not the global, so a chain stays as q to p to g. The
        // rewrite has to follow it to the end, as p's own instruction is erased too.
        copies[c->first] = IrOperand::v(c->second);
        grew = true;
      }
  }
  if (copies.empty()) return false;
  const HashMap<ValId, std::int64_t> no_consts;
  const dce::Replacements named(f, no_consts, copies);
  for (auto& blk : f.blocks) {
    for (auto& i : blk.insts) {
      dce::rewrite_operands(i, named);
      const bool copy_inst = inst_as<inst::BinOp>(i) || inst_as<inst::Gep>(i);
      if (auto d = ir::inst_dst(i); copy_inst && d && copies.contains(*d)) i = inst::Nop{};
    }
    if (std::holds_alternative<term::Jmp>(blk.term) ||
        std::holds_alternative<term::Unreachable>(blk.term))
      continue;
    // Terminators read values as well; one that still named a copy would be left without a
    // definition after the erasure above.
    ir::for_each_terminator_operand(blk.term, [&](IrOperand& op) {
      op = ir::resolve_replaced_operand(op, no_consts, copies);
    });
  }
  return true;
}

bool branch_on_logic_values(IrFunction& f, TableMemo* tables) {
  // Holds what the rewrite needs: the logic value that becomes the condition, the branching block,
  // whether the test was == 0, and where the comparison sits.
  struct Record {
    IrOperand cond;
    std::size_t block = 0;
    bool was_eq = false;
    DefPos compare;
  };
  if (!any_value_branch(f, false)) return false;
  const DefPositions defs = def_positions(f, tables);
  std::vector<Record> records;
  for (std::size_t b = 0; b < f.blocks.size(); ++b) {
    const auto* br = std::get_if<term::Br>(&f.blocks[b].term);
    if (!br || !br->cond.is_value()) continue;
    const auto* cmp = def_as<inst::BinOp>(defs, f.blocks, br->cond);
    if (!cmp || (cmp->op != IrBinOp::CmpEq && cmp->op != IrBinOp::CmpNe) || !is_narrow_int(cmp->ty))
      continue;
    IrOperand x;
    if (cmp->lhs.is_const()) {
      if (cmp->lhs.constant() != 0 || !cmp->rhs.is_value()) continue;
      x = cmp->rhs;
    } else {
      if (!cmp->rhs.is_const() || cmp->rhs.constant() != 0) continue;
      x = cmp->lhs;
    }
    const auto* logic = def_as<inst::BinOp>(defs, f.blocks, x);
    if (!logic || (logic->op != IrBinOp::And && logic->op != IrBinOp::Or && logic->op != IrBinOp::Xor))
      continue;
    records.push_back(Record{x, b, cmp->op == IrBinOp::CmpEq, defs.at(br->cond.id())});
  }
  // Only a comparison the branch alone reads goes; the uses are counted
  // once some branch qualifies otherwise.
  if (records.empty()) return false;
  {
    // This has to come before the rewrite, since it looks up each comparison through the branch's
    // present condition. A comparison with a second reader must stay, as its instruction is about
    // to be erased.
    const UseCounts uses = use_counts(f, tables);
    std::erase_if(records, [&](const Record& r) {
      return use_count(uses, std::get<term::Br>(f.blocks[r.block].term).cond.id()) != 1;
    });
  }
  for (const auto& r : records) {
    auto* br = std::get_if<term::Br>(&f.blocks[r.block].term);
    if (!br) continue;
    br->cond = r.cond;
    // Testing the value directly means "not zero", the opposite of == 0. A branch on (a & b) == 0
    // to A, else B, becomes a branch on a & b to B, else A.
    if (r.was_eq) std::swap(br->then_bb, br->else_bb);
    f.blocks[r.compare.block].insts[r.compare.inst] = inst::Nop{};
  }
  return !records.empty();
}

bool fold_byte_reassembly(IrFunction& f, TableMemo* tables) {
  if (!any_inst(f, [](const IrInst& i) {
        const auto* o = inst_as<inst::BinOp>(i);
        return o && o->op == IrBinOp::Or && o->ty == IrType::U32;
      }))
    return false;
  const DefPositions defs = def_positions(f, tables);
  auto def = [&](const IrOperand& op) -> const IrInst* {
    return op.is_value() ? find_def_inst(defs, f.blocks, op.id()) : nullptr;
  };
  auto binop = [&](const IrOperand& op, IrBinOp o) -> const inst::BinOp* {
    const IrInst* i = def(op);
    const auto* b = i ? inst_as<inst::BinOp>(*i) : nullptr;
    return b && b->op == o && b->ty == IrType::U32 ? b : nullptr;
  };
  auto cast = [&](const IrOperand& op, IrType from, IrType to, IrCastKind k) -> const inst::Cast* {
    const IrInst* i = def(op);
    const auto* c = i ? inst_as<inst::Cast>(*i) : nullptr;
    return c && c->kind == k && c->from == from && c->to == to && c->src.is_value() ? c : nullptr;
  };
  // The single source whose four bytes the Or tree at `root` puts back in
  // their own places.
  auto reassembled = [&](ValId root) -> std::optional<IrOperand> {
    std::vector<IrOperand> stack{IrOperand::v(root)};
    std::vector<std::pair<IrOperand, std::uint32_t>> terms;
    int expansions = 0;
    while (!stack.empty()) {
      const IrOperand e = stack.back();
      stack.pop_back();
      // A constant, or a value without a defining instruction, cannot be one of the four byte
      // terms.
      if (!e.is_value() || !defs.contains(e.id())) return std::nullopt;
      if (const auto* o = binop(e, IrBinOp::Or)) {
        // Four terms need only three Ors, so the cap rejects no match and keeps larger trees from
        // being walked in full.
        if (++expansions > 4) return std::nullopt;
        stack.push_back(o->lhs);
        stack.push_back(o->rhs);
        continue;
      }
      std::uint32_t k = 0;
      IrOperand inner = e;
      // A term without a left shift keeps k = 0 and stands for the lowest byte.
      if (const auto* s = binop(e, IrBinOp::Shl); s && s->rhs.is_const() && s->lhs.is_value()) {
        k = static_cast<std::uint32_t>(s->rhs.constant());
        inner = s->lhs;
      }
      const auto* z = cast(inner, IrType::U8, IrType::U32, IrCastKind::Zext);
      const auto* t = z ? cast(z->src, IrType::U32, IrType::U8, IrCastKind::Trunc) : nullptr;
      if (!t) return std::nullopt;
      IrOperand source = t->src;
      if (const auto* r = binop(t->src, IrBinOp::Shr); r && r->rhs.is_const()) {
        // The byte must return to where it came from: shifted down by 8, cut to U8, widened and
        // shifted up by 8 is accepted, while down by 8 and up by 16 would move it.
        if (static_cast<std::uint32_t>(r->rhs.constant()) != k) return std::nullopt;
        source = r->lhs;
      } else if (k != 0) {
        // With no right shift the term holds the lowest byte, which is in its own place only when
        // k is 0.
        return std::nullopt;
      }
      terms.emplace_back(source, k);
      if (terms.size() > 4) return std::nullopt;
    }
    if (terms.size() != 4) return std::nullopt;
    std::vector<std::uint32_t> shifts;
    for (const auto& [src, k] : terms) {
      if (!(src == terms.front().first)) return std::nullopt;
      shifts.push_back(k);
    }
    std::sort(shifts.begin(), shifts.end());
    // Sorting makes the order of the Ors irrelevant, and the exact match rejects a repeated byte:
    // 0, 8, 8, 24 has four terms but lacks the one at 16.
    if (shifts != std::vector<std::uint32_t>{0, 8, 16, 24}) return std::nullopt;
    return terms.front().first;
  };
  gvn::ReplacementMap repl;
  for (const auto& blk : f.blocks)
    for (const auto& i : blk.insts) {
      const auto* o = inst_as<inst::BinOp>(i);
      if (!o || o->op != IrBinOp::Or || o->ty != IrType::U32) continue;
      // Any U32 Or may be the root. The inner Ors of a matching tree gather only two or three
      // terms and so fail the count.
      if (auto src = reassembled(o->dst)) repl[o->dst] = *src;
    }
  if (repl.empty()) return false;
  // Only the uses are redirected here; this function leaves the Ors, shifts and casts where they
  // are.
  gvn::replace_uses(f, repl);
  return true;
}

}  // namespace cc_core::combine
