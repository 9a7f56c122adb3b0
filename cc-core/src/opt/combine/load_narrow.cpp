// A wide load whose only use truncates it becomes a narrow load of the
// bytes the truncation keeps. The 680x0 is big-endian: the low N bytes of
// a W-byte value lie W - N bytes above its address.
#include <algorithm>
#include <vector>

#include "cc-core/ir/query.hpp"
#include "cc-core/ir/types.hpp"
#include "opt/combine/load_narrow.hpp"
#include "opt/combine/queries.hpp"

namespace cc_core::combine {
namespace {

// Byte size of a load that can lose bytes. 0 tells the caller to pass over the load, as for 8-bit,
// floating-point and pointer types.
unsigned load_width(IrType t) {
  switch (t) {
    case IrType::I16: case IrType::U16: return 2;
    case IrType::I32: case IrType::U32: return 4;
    case IrType::I64: case IrType::U64: return 8;
    default: return 0;
  }
}

// Bytes a truncation keeps, 0 when the target is not an integer of at most 32 bits. The collection
// loop tests for that 0, so a recorded truncation has a nonzero width.
unsigned trunc_width(IrType t) {
  switch (t) {
    case IrType::I8: case IrType::U8: return 1;
    case IrType::I16: case IrType::U16: return 2;
    case IrType::I32: case IrType::U32: return 4;
    default: return 0;
  }
}

// A load to rewrite, named by its position before any rewriting. `offset` is how many bytes above
// `ptr` the kept bytes start.
struct Narrowing {
  std::size_t block = 0, load = 0;
  IrOperand ptr;
  ValId loaded = 0;
  bool noalias = false;
  std::int64_t offset = 0;
};

}  // namespace

bool narrow_truncated_loads(IrFunction& f, TableMemo* tables) {
  HashSet<ValId> phis;
  struct Where {
    std::size_t block, pos;
  };
  // Keyed by the truncated value. A second truncation of the same value overwrites the first,
  // which does no harm: that value then has two uses, and the use count check below drops its
  // load.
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
  // Only a load that a truncation reads is narrowed.
  if (truncs.empty()) return false;

  std::vector<Narrowing> found;
  for (std::size_t b = 0; b < f.blocks.size(); ++b) {
    const IrBlock& blk = f.blocks[b];
    for (std::size_t n = 0; n < blk.insts.size(); ++n) {
      const auto* l = inst_as<inst::Load>(blk.insts[n]);
      if (!l || l->is_volatile) continue;
      const unsigned w = load_width(l->ty);
      if (w == 0) continue;
      // Loads of 16 and 32 bits through a pointer that is itself a Phi stay wide; a 64-bit load is
      // narrowed even then.
      if (w < 8 && l->ptr.is_value() && phis.contains(l->ptr.id())) continue;
      auto t = truncs.find(l->dst);
      if (t == truncs.end()) continue;
      const auto* c = inst_as<inst::Cast>(f.blocks[t->second.block].insts[t->second.pos]);
      const unsigned nw = trunc_width(c->to);
      // A cast that keeps as many bytes as were loaded gains nothing, such as a U16 load cut to
      // I16.
      if (nw >= w) continue;
      // An I32 load cut to U8 gets offset 4 - 1 = 3, an I64 load cut to I32 gets 8 - 4 = 4. No
      // qualifying load has offset 0, since nw < w here.
      found.push_back({b, n, l->ptr, l->dst, l->noalias, static_cast<std::int64_t>(w - nw)});
    }
  }
  if (found.empty()) return false;
  // Only a load that nothing but its truncation reads; the uses are counted
  // once some load qualifies otherwise.
  {
    const UseCounts uses = use_counts(f, tables);
    std::erase_if(found, [&](const Narrowing& r) { return use_count(uses, r.loaded) != 1; });
  }
  if (found.empty()) return false;

  // Per block, the last load first; a truncation in the same block moves
  // down one place for every load rewritten above it.
  std::stable_sort(found.begin(), found.end(), [](const Narrowing& a, const Narrowing& b) {
    // Each rewrite turns one instruction into two, so going from the last load to the first keeps
    // the recorded positions of the loads still to come valid.
    return a.block != b.block ? a.block < b.block : a.load > b.load;
  });
  HashMap<std::size_t, std::vector<std::size_t>> inserted;  // block -> load positions rewritten
  for (const Narrowing& r : found) {
    const Where at = truncs.at(r.loaded);
    // Take loads at 2 and 5 with truncations at 9 and 7. The load at 5 goes first and its
    // truncation is still at 7. For the load at 2, position 5 lies before 9, so its truncation is
    // now found at 10.
    std::size_t pos = at.pos;
    if (auto it = inserted.find(at.block); it != inserted.end())
      for (std::size_t p : it->second)
        if (p < at.pos) ++pos;
    IrBlock& tb = f.blocks[at.block];
    auto* c = pos < tb.insts.size() ? inst_as<inst::Cast>(tb.insts[pos]) : nullptr;
    // The truncation is checked again at its adjusted place before anything is changed, so a
    // mismatch leaves both instructions as they were.
    if (!c || !c->src.is_value_of(r.loaded)) continue;
    const IrType nt = c->to;
    // The truncation becomes a copy within the narrow type. It keeps its result id, so its readers
    // need no change. This edit must come before the insertion below, which could move the cast.
    c->kind = IrCastKind::Bitcast;
    c->from = nt;
    // The loaded value keeps its id but now has the narrow type, so the type table has to follow.
    f.value_types[r.loaded] = nt;
    const ValId p = ir::fresh_value(f, IrType::Ptr);
    IrBlock& lb = f.blocks[r.block];
    // The address takes the load's old slot and the narrow load goes right after it. Element type
    // I8 with scale 1 makes the offset count bytes.
    lb.insts[r.load] = inst::Gep{p, IrType::I8, r.ptr, IrOperand::c(r.offset), 1};
    ir::block_insert_inst(lb, r.load + 1, inst::Load{r.loaded, nt, IrOperand::v(p), r.noalias, false});
    inserted[r.block].push_back(r.load);
  }
  return true;
}

}  // namespace cc_core::combine

namespace cc_core::combine {
namespace {

// Size in bits, 0 for a type not listed. In find_extract a 0 pulls the width below 8, which ends
// the search.
unsigned bit_width(IrType t) {
  switch (t) {
    case IrType::I8: case IrType::U8: return 8;
    case IrType::I16: case IrType::U16: return 16;
    case IrType::I32: case IrType::U32: case IrType::F32: case IrType::Ptr: return 32;
    case IrType::I64: case IrType::U64: case IrType::F64: return 64;
    case IrType::F80: return 96;
    default: return 0;
  }
}

// One byte extraction within a block. `chain` holds the positions of the steps that become Nops,
// `end` the position of the instruction that gives the final byte. `final_type` can be wider than
// a byte when the extraction ends in a mask.
struct Extract {
  std::size_t load = 0;
  IrOperand ptr;
  bool noalias = false;
  std::vector<std::size_t> chain;
  std::size_t end = 0;
  ValId final_value = 0;
  IrType final_type = IrType::U8;
  std::int64_t offset = 0;
};

// Where in one block each value is first read by an instruction.
using UsePositions = HashMap<ValId, std::size_t>;

UsePositions first_use_positions(const IrBlock& blk) {
  UsePositions at;
  // try_emplace keeps the first position and ignores later ones, so going forward records the
  // earliest reader.
  for (std::size_t n = 0; n < blk.insts.size(); ++n)
    ir::for_each_used_value(blk.insts[n], [&](ValId v) { at.try_emplace(v, n); });
  return at;
}

// The byte extraction fed by the load at `p`, if its value goes nowhere
// else. Every step's value has one reader, so the walk goes straight to
// that reader's place instead of looking at every instruction between.
std::optional<Extract> find_extract(const IrBlock& blk, std::size_t p, const UseCounts& uses,
                                    const UsePositions& first_use) {
  const auto* l = inst_as<inst::Load>(blk.insts[p]);
  const unsigned size = l->ty == IrType::I16 || l->ty == IrType::U16 ? 2 : 4;
  // `width` counts the low bits of `v` that still come straight from the loaded value, and `shift`
  // how many loaded bits lie below them.
  unsigned width = 8 * size;
  std::uint64_t shift = 0;
  ValId v = l->dst;
  Extract e{p, l->ptr, l->noalias, {}, 0, 0, IrType::U8, 0};
  auto narrow_to = [&](IrType from, IrType to) {
    // Taking the minimum means extension bits are never counted: after U16 to U32 the width stays
    // 16, so a later shift cannot pick a byte the load did not supply.
    width = std::min({width, bit_width(from), bit_width(to)});
    return width >= 8;
  };
  std::size_t n = p + 1;
  bool ended = false;
  for (; n < blk.insts.size() && !ended; ++n) {
    // With a single use, the first reader found in this block is the only one. When the reader is
    // a terminator or sits in another block, the map has no entry for it and the search fails.
    if (use_count(uses, v) != 1) return std::nullopt;
    const auto reader = first_use.find(v);
    // This also stops at a reader of an unhandled kind: `v` stays the same while `n` moves past
    // that reader, so the next round finds the recorded position below `n`.
    if (reader == first_use.end() || reader->second < n) return std::nullopt;
    n = reader->second;
    const IrInst& i = blk.insts[n];
    if (const auto* c = inst_as<inst::Cast>(i); c && c->src.is_value_of(v)) {
      if (c->kind == IrCastKind::Sext || c->kind == IrCastKind::Zext) {
        if (!narrow_to(c->from, c->to)) return std::nullopt;
        e.chain.push_back(n);
        v = c->dst;
      } else if (c->kind == IrCastKind::Trunc) {
        if (!narrow_to(c->from, c->to)) return std::nullopt;
        if (c->to == IrType::I8 || c->to == IrType::U8) {
          e.end = n;
          e.final_value = c->dst;
          e.final_type = c->to;
          ended = true;
        } else {
          e.chain.push_back(n);
          v = c->dst;
        }
      }
    } else if (const auto* b = inst_as<inst::BinOp>(i)) {
      if (b->op == IrBinOp::Shr && b->lhs.is_value_of(v) && b->rhs.is_const()) {
        const std::int64_t s = b->rhs.constant();
        if (s < 0) return std::nullopt;
        width = std::min(width, bit_width(b->ty));
        // The shift has to be a whole number of bytes and leave a full byte of loaded bits. With
        // width 16 a shift of 8 passes (8 + 8 = 16) and a shift of 16 does not.
        if (s % 8 != 0 || static_cast<std::uint64_t>(s) + 8 > width) return std::nullopt;
        e.chain.push_back(n);
        width -= static_cast<unsigned>(s);
        shift += static_cast<std::uint64_t>(s);
        v = b->dst;
      } else if (b->op == IrBinOp::And &&
                 ((b->lhs.is_value_of(v) && b->rhs.is_const() && b->rhs.constant() == 255) ||
                  (b->rhs.is_value_of(v) && b->lhs.is_const() && b->lhs.constant() == 255))) {
        if (width < 8) return std::nullopt;
        // A mask ends the walk like a cut to 8 bits, but its result keeps the type of the And, so
        // the byte has to be zero-extended when it is emitted.
        e.end = n;
        e.final_value = b->dst;
        e.final_type = b->ty;
        ended = true;
      }
    }
  }
  if (!ended) return std::nullopt;
  // A truncation directly after the end, reading only that result, is folded in. The old end joins
  // the chain and the truncation becomes the new end.
  if (use_count(uses, e.final_value) == 1 && e.end + 1 < blk.insts.size())
    if (const auto* t = inst_as<inst::Cast>(blk.insts[e.end + 1]);
        t && t->kind == IrCastKind::Trunc && t->src.is_value_of(e.final_value)) {
      e.chain.push_back(e.end);
      e.end += 1;
      e.final_value = t->dst;
      e.final_type = t->to;
    }
  if (shift / 8 >= size) return std::nullopt;
  // A 4-byte load shifted right by 8 gives 4 - 1 - 1 = 2, the third byte in memory; shifted by 24
  // it gives 0, the first.
  e.offset = static_cast<std::int64_t>(size - shift / 8 - 1);
  return e;
}

}  // namespace

bool narrow_byte_extract_loads(IrFunction& f, const OptFlags& flags, TableMemo* tables) {
  if (flags.level < 1 || f.blocks.empty()) return false;
  const UseCounts uses = use_counts(f, tables);
  bool any = false;
  for (auto& blk : f.blocks) {
    std::vector<Extract> found;
    std::optional<UsePositions> first_use;
    for (std::size_t p = 0; p + 1 < blk.insts.size(); ++p) {
      const auto* l = inst_as<inst::Load>(blk.insts[p]);
      if (!l || l->is_volatile) continue;
      if (l->ty != IrType::I16 && l->ty != IrType::I32 && l->ty != IrType::U16 &&
          l->ty != IrType::U32)
        continue;
      // Built at most once per block, and only when the block has a load of a suitable type.
      if (!first_use) first_use = first_use_positions(blk);
      if (auto e = find_extract(blk, p, uses, *first_use)) found.push_back(std::move(*e));
    }
    if (found.empty()) continue;
    any = true;
    // `loads` and `ends` point into `found`, which must not grow from here on.
    HashMap<std::size_t, std::pair<const Extract*, ValId>> loads;
    HashSet<std::size_t> chain;
    HashMap<std::size_t, const Extract*> ends;
    for (const Extract& e : found) {
      // The byte is loaded as U8 unless the result is I8, which keeps the zero extension of a
      // masked result right.
      const ValId b = ir::fresh_value(f, e.final_type == IrType::I8 ? IrType::I8 : IrType::U8);
      loads[e.load] = {&e, b};
      for (std::size_t c : e.chain) chain.insert(c);
      ends[e.end] = &e;
    }
    std::vector<IrInst> insts;
    std::vector<std::uint32_t> lines;
    auto emit = [&](IrInst i, std::size_t from) {
      insts.push_back(std::move(i));
      // Each output instruction gets the line of the one it came from, so both vectors stay the
      // same length; 0 fills in where the block has no line for it.
      lines.push_back(from < blk.lines.size() ? blk.lines[from] : 0);
    };
    for (std::size_t n = 0; n < blk.insts.size(); ++n) {
      if (auto it = loads.find(n); it != loads.end()) {
        const Extract& e = *it->second.first;
        const ValId b = it->second.second;
        const IrType bt = e.final_type == IrType::I8 ? IrType::I8 : IrType::U8;
        IrOperand at = e.ptr;
        if (e.offset != 0) {
          const ValId a = ir::fresh_value(f, IrType::Ptr);
          emit(inst::Gep{a, IrType::I8, e.ptr, IrOperand::c(e.offset), 1}, n);
          at = IrOperand::v(a);
        }
        emit(inst::Load{b, bt, at, e.noalias, false}, n);
      } else if (chain.contains(n)) {
        // A Nop can stand here because each chain value had one reader, and that reader is
        // replaced as well.
        emit(inst::Nop{}, n);
      } else if (auto en = ends.find(n); en != ends.end()) {
        const Extract& e = *en->second;
        const ValId b = loads.at(e.load).second;
        // The final value keeps its id, so readers anywhere in the function stay valid. A byte
        // result is copied, a wider one is zero-extended from the loaded byte.
        if (e.final_type == IrType::U8 || e.final_type == IrType::I8)
          emit(inst::Cast{e.final_value, IrCastKind::Bitcast, e.final_type, e.final_type,
                          IrOperand::v(b)},
               n);
        else
          emit(inst::Cast{e.final_value, IrCastKind::Zext, IrType::U8, e.final_type, IrOperand::v(b)},
               n);
      } else {
        emit(ir::clone_inst(blk.insts[n]), n);
      }
    }
    blk.insts = std::move(insts);
    blk.lines = std::move(lines);
  }
  return any;
}

}  // namespace cc_core::combine
