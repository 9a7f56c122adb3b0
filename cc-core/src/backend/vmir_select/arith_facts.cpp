// Division pairing and the 64-bit multiply hints: a division and a
// remainder of the same operands are served by one routine call or one
// divide instruction, and at most four 64-bit multiplies of the deepest
// loops are expanded inline. The module emitter asks the same questions to
// decide which runtime routines a module refers to, so both sides agree.
#include <algorithm>
#include <tuple>

#include "backend/vmir_select/select.hpp"
#include "cc-core/dom.hpp"
#include "cc-core/ir/query.hpp"
#include "opt/licm/loops.hpp"

namespace cc_core::vmir_select {

namespace {

// The key of a candidate: dividend, divisor and a flag (signedness).
using DivKey = std::tuple<IrOperand::Kind, std::int64_t, IrOperand::Kind, std::int64_t, bool>;
// Operands match only by kind, bits and position, so a / b and b / a get different keys. The
// result type is not part of the key; callers that must keep signed and unsigned apart do it
// through the flag.
DivKey key_of(const inst::BinOp& b, bool flag) {
  return {b.lhs.kind, b.lhs.bits, b.rhs.kind, b.rhs.bits, flag};
}

// Equality still compares the whole tuple, so a collision here costs time and never pairs the
// wrong operands.
struct DivKeyHash {
  std::size_t operator()(const DivKey& k) const {
    std::size_t h = static_cast<std::size_t>(std::get<1>(k)) * 0x9E3779B97F4A7C15ull;
    h ^= static_cast<std::size_t>(std::get<3>(k)) + 0x7F4A7C15u + (h << 6) + (h >> 2);
    return h ^ (static_cast<std::size_t>(std::get<0>(k)) << 1) ^ (static_cast<std::size_t>(std::get<2>(k)) << 3) ^
           std::get<4>(k);
  }
};

bool is_signed_type(IrType t) {
  return t == IrType::I8 || t == IrType::I16 || t == IrType::I32 || t == IrType::I64;
}

// Pairs candidates within each block; `candidate` gives the key flag or nothing.
template <class Candidate>
DivRemPairs pair_in_blocks(const IrFunction& f, Candidate candidate) {
  DivRemPairs out;
  for (std::size_t p = 0; p < f.blocks.size(); ++p) {
    // Fresh tables for each block keep a pair from crossing a block boundary, so no dominance test
    // is needed here.
    boost::unordered_flat_map<DivKey, ValId, DivKeyHash> divs, rems;
    for (const auto& i : f.blocks[p].insts) {
      auto* b = std::get_if<inst::BinOp>(&i);
      if (!b || (b->op != IrBinOp::Div && b->op != IrBinOp::Rem)) continue;
      // The block position goes along with the instruction because value ranges are asked for at
      // that block. An empty answer drops the instruction; false is a valid flag, not a refusal.
      auto flag = candidate(*b, p);
      if (!flag) continue;
      DivKey k = key_of(*b, *flag);
      auto& own = b->op == IrBinOp::Div ? divs : rems;
      auto& other = b->op == IrBinOp::Div ? rems : divs;
      if (auto it = other.find(k); it != other.end()) {
        // The link is stored both ways, so a lookup from either the quotient or the remainder
        // finds its partner.
        out[b->dst] = it->second;
        out[it->second] = b->dst;
      } else {
        // An unmatched candidate waits here for the opposite operation. A later one with the same
        // key replaces it: with two equal divisions and then a remainder, the remainder pairs with
        // the second division.
        own[k] = b->dst;
      }
    }
  }
  return out;
}

// An empty range (lo above hi) proves nothing and gives false, so callers take their general path
// for it.
bool within(const ValueRange& r, std::int64_t lo, std::int64_t hi) {
  return r.lo <= r.hi && r.lo >= lo && r.hi <= hi;
}

// Ptr and Void count as 32-bit results here. is_signed_type is false for both, so their divisions
// are keyed together with the U32 ones.
bool is_long_result(IrType t) {
  return t == IrType::I32 || t == IrType::U32 || t == IrType::Ptr || t == IrType::Void;
}

}  // namespace

DivRemPairs long_div_pairs(const IrFunction& f, const range::RangeFacts& r, std::uint8_t cpu) {
  if (cpu != 0) return {};
  return pair_in_blocks(f, [&](const inst::BinOp& b, std::size_t p) -> std::optional<bool> {
    if (!is_long_result(b.ty) || b.rhs.is_const()) return std::nullopt;
    if (b.ty == IrType::I32) {
      // An I32 division is left out when its divisor is known to fit 0 to 65535, or when both
      // operands fit a signed 16-bit word. A divisor range of 0 to 100 drops it whatever the
      // dividend; 0 to 70000 keeps it. The unsigned types get no range test.
      if (within(range::operand_range(r, b.rhs, p), 0, 65535)) return std::nullopt;
      if (within(range::operand_range(r, b.lhs, p), -32768, 32767) &&
          within(range::operand_range(r, b.rhs, p), -32768, 32767))
        return std::nullopt;
    }
    return is_signed_type(b.ty);
  });
}

DivRemPairs udiv_const_pairs(const IrFunction& f) {
  return pair_in_blocks(f, [&](const inst::BinOp& b, std::size_t) -> std::optional<bool> {
    if (b.ty != IrType::U32 && b.ty != IrType::Ptr && b.ty != IrType::Void) return std::nullopt;
    if (!b.rhs.is_const()) return std::nullopt;
    std::int64_t c = b.rhs.constant();
    // The mask test finds powers of two: 8 & 7 is 0 and is refused, 10 & 9 is 8 and is kept. The
    // divisor 1 would also give 0, so it is exempted by c > 1 and stays a candidate.
    if (c < 1 || c > 65535 || (c > 1 && (c & (c - 1)) == 0)) return std::nullopt;
    // Only types treated as unsigned get this far, so one constant flag is enough for the key.
    return false;
  });
}

// Accepts an I32 division only when the ranges show that 16-bit quantities suffice: both operands
// in 0 to 65535, or a signed 16-bit divisor with a dividend small enough for the quotient to fit
// as well.
DivRemPairs pair_div_rem_short(const IrFunction& f, const range::RangeFacts& r) {
  return pair_in_blocks(f, [&](const inst::BinOp& b, std::size_t p) -> std::optional<bool> {
    if (b.ty != IrType::I32) return std::nullopt;
    if (b.rhs.is_const()) {
      std::int64_t c = b.rhs.constant();
      if (c == 0 || (c >= 2 && c <= 4294967295LL && (c & (c - 1)) == 0)) return std::nullopt;
    }
    ValueRange x = range::operand_range(r, b.lhs, p), y = range::operand_range(r, b.rhs, p);
    if (within(x, 0, 65535) && within(y, 0, 65535)) return false;
    // m is the smallest magnitude the divisor can have, which gives the largest quotient. A range
    // that is empty or includes zero leaves it at 1, the strictest bound.
    std::int64_t m = 1;
    if (b.rhs.is_const()) m = b.rhs.constant() < 0 ? -b.rhs.constant() : b.rhs.constant();
    else if (y.lo <= y.hi && y.lo > 0) m = y.lo;
    else if (y.lo <= y.hi && y.hi < 0) m = -y.hi;
    // With a divisor in 10 to 20, m is 10 and the bound 327670, so a dividend up to 300000 passes
    // with a quotient of at most 30000. The product is taken in 128 bits because m can be large
    // enough to overflow 64.
    __int128 bound = static_cast<__int128>(32767) * m;
    if (x.lo <= x.hi && x.lo >= -bound && x.hi <= bound && within(y, -32768, 32767)) return false;
    return std::nullopt;
  });
}

DivRemPairs divl_pairs(const IrFunction& f, std::uint8_t cpu) {
  if (cpu < 1 || cpu > 3) return {};
  return pair_in_blocks(f, [&](const inst::BinOp& b, std::size_t) -> std::optional<bool> {
    // Constant divisors other than zero are accepted, unlike in long_div_pairs, and no ranges are
    // consulted.
    if (!is_long_result(b.ty) || (b.rhs.is_const() && b.rhs.constant() == 0)) return std::nullopt;
    return is_signed_type(b.ty);
  });
}

// Unlike the pairings above, this one may join a division and a remainder in different blocks. It
// first gathers all candidates by key, then matches them greedily, each value getting at most one
// partner.
DivRemPairs pair_div_rem_i64(const IrFunction& f) {
  struct Entry {
    std::size_t block;
    ValId value;
  };
  boost::unordered_flat_map<DivKey, std::vector<Entry>, DivKeyHash> divs, rems;
  std::vector<DivKey> div_keys;  // first-seen order, so the walk does not follow hash order
  for (std::size_t p = 0; p < f.blocks.size(); ++p)
    for (const auto& i : f.blocks[p].insts) {
      auto* b = std::get_if<inst::BinOp>(&i);
      if (!b || (b->ty != IrType::I64 && b->ty != IrType::U64)) continue;
      if (b->op == IrBinOp::Div) {
        auto& list = divs[key_of(*b, false)];
        if (list.empty()) div_keys.push_back(key_of(*b, false));
        list.push_back({p, b->dst});
      } else if (b->op == IrBinOp::Rem) {
        rems[key_of(*b, false)].push_back({p, b->dst});
      }
    }
  DivRemPairs out;
  // Without both kinds there is nothing to pair, and the dominator tree and block order need not
  // be built.
  if (divs.empty() || rems.empty()) return out;
  DomTree t = dom::compute_dominators(f);
  BlockOrder order = block_selection_order(f);
  // A block absent from the selection order keeps SIZE_MAX and so can never count as the earlier
  // block of a cross-block pair.
  std::vector<std::size_t> rank(f.blocks.size(), SIZE_MAX);
  for (std::size_t k = 0; k < order.order.size(); ++k) rank[order.order[k]] = k;
  HashSet<ValId> paired;
  for (const DivKey& k : div_keys) {
    auto r = rems.find(k);
    if (r == rems.end()) continue;
    for (const Entry& d : divs.at(k)) {
      if (paired.contains(d.value)) continue;
      for (const Entry& m : r->second) {
        if (paired.contains(m.value)) continue;
        // Across blocks the earlier operation must dominate the later one, so its result exists on
        // every path there, and its block must also be selected first. Either the division or the
        // remainder may be the earlier one.
        bool ok = d.block == m.block ||
                  (t.dominates_pos(d.block, m.block) && rank[d.block] < rank[m.block]) ||
                  (t.dominates_pos(m.block, d.block) && rank[m.block] < rank[d.block]);
        if (!ok) continue;
        out[d.value] = m.value;
        out[m.value] = d.value;
        paired.insert(d.value);
        paired.insert(m.value);
        break;
      }
    }
  }
  return out;
}

namespace {

bool is_i64(IrType t) {
  return t == IrType::I64 || t == IrType::U64;
}

// A multiplication the 68000 cannot do with one 16 x 16 bit multiply of
// small operands and that is not a 64-bit one.
bool is_wide_non_i64_mul(const inst::BinOp& m) {
  if (m.op != IrBinOp::Mul) return false;
  switch (m.ty) {
    case IrType::I8: case IrType::I16: case IrType::I64: case IrType::U8: case IrType::U16: case IrType::U64:
      return false;
    default:
      return true;
  }
}

// The first `limit` multiplications chosen by `pick` in loops, deepest
// first, scan order kept among equal depths.
template <typename Pick>
HashSet<ValId> deepest_multiplies(const IrFunction& f, Pick pick, std::size_t limit) {
  HashSet<ValId> out;
  licm::LoopDepths depths = licm::loop_depths(f);
  if (depths.empty()) return out;
  std::vector<std::pair<std::uint32_t, ValId>> hot;
  for (const auto& b : f.blocks) {
    auto d = depths.find(b.id);
    // Blocks outside any loop are skipped, so the result can be smaller than the limit even when
    // many multiplies match.
    if (d == depths.end() || d->second == 0) continue;
    for (const auto& i : b.insts)
      if (auto* m = std::get_if<inst::BinOp>(&i); m && pick(*m)) hot.push_back({d->second, m->dst});
  }
  // Stability makes the choice repeatable: with depths 1, 3, 2, 3 in scan order and a limit of 2,
  // the second and fourth multiplies are taken.
  std::stable_sort(hot.begin(), hot.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  for (std::size_t k = 0; k < hot.size() && k < limit; ++k) out.insert(hot[k].second);
  return out;
}

bool small_or_void(IrType t) {
  return t == IrType::I8 || t == IrType::I16 || t == IrType::U8 || t == IrType::U16 || t == IrType::Void;
}

}  // namespace

HashSet<ValId> hot_i64_multiplies(const IrFunction& f, std::uint8_t opt_level) {
  if (opt_level == 0) return {};
  return deepest_multiplies(f, [](const inst::BinOp& m) { return m.op == IrBinOp::Mul && is_i64(m.ty); }, 4);
}

HashSet<ValId> hot_i32_multiplies(const IrFunction& f, bool inline_mulsi3) {
  if (!inline_mulsi3) return {};
  return deepest_multiplies(f, is_wide_non_i64_mul, 8);
}

// Takes shifts by a variable count and by constants outside 0 to 63; the unsigned cast turns a
// negative constant into a huge one, so it is included. Constant counts of 0 to 63 are left out.
// At most 32 are chosen, in scan order.
HashSet<ValId> inline_i64_shifts(const IrFunction& f, std::uint8_t opt_level) {
  HashSet<ValId> out;
  if (opt_level < 2) return out;
  for (const auto& b : f.blocks)
    for (const auto& i : b.insts)
      if (auto* s = std::get_if<inst::BinOp>(&i);
          s && (s->op == IrBinOp::Shl || s->op == IrBinOp::Shr) && is_i64(s->ty) &&
          (s->rhs.is_value() || static_cast<std::uint64_t>(s->rhs.constant()) >= 64)) {
        out.insert(s->dst);
        if (out.size() == 32) return out;
      }
  return out;
}

// Records which halves of each value are read. A 64-bit value found in only one set has its other
// half unread, so any use not recognised as partial must go into both.
WordUse word_use_sets(const IrFunction& f) {
  WordUse out;
  auto both = [&](ValId v) {
    out.high.insert(v);
    out.low.insert(v);
  };
  for (const auto& b : f.blocks) {
    for (const auto& i : b.insts) {
      if (auto* c = std::get_if<inst::BinOp>(&i);
          c && (c->op == IrBinOp::CmpLt || c->op == IrBinOp::CmpGe) && c->ty == IrType::I64 &&
          c->lhs.is_value() && c->rhs.is_const() && c->rhs.constant() == 0) {
        // Signed x < 0 and x >= 0 depend on the sign bit alone, which lies in the high half. The
        // same test on U64 does not qualify. The continue keeps the general case from adding the
        // low half.
        out.high.insert(c->lhs.id());
        continue;
      }
      if (auto* t = std::get_if<inst::Cast>(&i);
          t && t->kind == IrCastKind::Trunc && t->src.is_value() && is_i64(t->from) && !is_i64(t->to) &&
          t->to != IrType::F32 && t->to != IrType::F64 && t->to != IrType::F80) {
        // An integer truncation from 64 bits reads only the low half; truncations to the floating
        // types fall through and count as reading both.
        out.low.insert(t->src.id());
        continue;
      }
      ir::for_each_used_value(i, [&](ValId v) { both(v); });
    }
    for (ValId v : ir::terminator_used_values(b.term)) both(v);
  }
  return out;
}

void probe_inst_operands(const IrInst& i, HashMap<ValId, std::uint32_t>& counts) {
  ir::for_each_operand(i, [&](const IrOperand& o) {
    // Occurrences are counted, not instructions, so x * x adds two for x.
    if (o.is_value()) ++counts[o.id()];
  });
}

// When `unread` is given, it also receives the callee value of each call that has a function name
// too, once per call. The counts themselves still include those operands.
HashMap<ValId, std::uint32_t> use_counts(const IrFunction& f, std::vector<ValId>* unread) {
  HashMap<ValId, std::uint32_t> counts;
  for (const auto& b : f.blocks) {
    for (const auto& i : b.insts) {
      probe_inst_operands(i, counts);
      if (!unread) continue;
      if (const auto* c = std::get_if<inst::Call>(&i);
          c && c->data->fn_name && c->data->func.is_value())
        unread->push_back(c->data->func.id());
    }
    for (ValId v : ir::terminator_used_values(b.term)) ++counts[v];
  }
  return counts;
}

// Pass the list that the same use_counts run filled: each entry takes one off an unsigned count.
// The map comes by value, so the caller's full counts stay as they were.
HashMap<ValId, std::uint32_t> read_counts(HashMap<ValId, std::uint32_t> counts,
                                          const std::vector<ValId>& unread) {
  for (ValId v : unread) --counts[v];
  return counts;
}

// Finds multiplies whose uses all need at most the low 16 bits, by counting the narrow uses and
// comparing with the total. One used by an And with 255 and a U8 store has 2 of 2 and is taken; a
// further use in an addition makes it 2 of 3 and rules it out.
HashSet<ValId> narrow_multiplies(const IrFunction& f, const HashMap<ValId, std::uint32_t>& counts) {
  HashSet<ValId> out;
  HashMap<ValId, std::uint32_t> narrow;
  for (const auto& b : f.blocks)
    for (const auto& i : b.insts)
      if (auto* m = std::get_if<inst::BinOp>(&i); m && is_wide_non_i64_mul(*m)) narrow[m->dst] = 0;
  if (narrow.empty()) return out;
  auto count = [&](const IrOperand& o) {
    if (!o.is_value()) return;
    if (auto it = narrow.find(o.id()); it != narrow.end()) ++it->second;
  };
  for (const auto& b : f.blocks)
    for (const auto& i : b.insts) {
      if (auto* a = std::get_if<inst::BinOp>(&i); a && a->op == IrBinOp::And) {
        if (a->lhs.is_const() != a->rhs.is_const()) {
          const IrOperand& k = a->lhs.is_const() ? a->lhs : a->rhs;
          const IrOperand& v = a->lhs.is_const() ? a->rhs : a->lhs;
          // The unsigned comparison rejects negative masks such as -1, which would keep high bits.
          if (static_cast<std::uint64_t>(k.constant()) <= 65535) count(v);
        }
      } else if (auto* c = std::get_if<inst::Cast>(&i)) {
        if (small_or_void(c->to)) count(c->src);
      } else if (auto* s = std::get_if<inst::Store>(&i)) {
        // Only the stored value counts as narrow. If the product also serves as the address, that
        // use appears in the total alone and the multiply is refused.
        if (small_or_void(s->ty)) count(s->val);
      }
    }
  for (auto [v, n] : narrow)
    if (auto it = counts.find(v); it != counts.end() && it->second != 0 && it->second == n) out.insert(v);
  return out;
}

}  // namespace cc_core::vmir_select
