// Byte stores written as one 32-bit store: four bytes of one value stored
// most significant first (x >> 24, x >> 16, x >> 8, x to consecutive
// addresses), and runs of constant byte and word stores that cover one
// even 32-bit word. Both place the merged store at the last store of the
// group and leave the others without code.
//
// A constant word store that would supply one byte inside a run and the
// other outside it refuses the run: merging would drop the outside byte.
#include <algorithm>
#include <map>
#include <set>

#include "backend/vmir_select/select_internal.hpp"
#include "cc-core/ir/query.hpp"

namespace cc_core::vmir_select {

namespace {

bool is_memory_barrier(const IrInst& i) {
  return std::holds_alternative<inst::Load>(i) || std::holds_alternative<inst::Store>(i) ||
         std::holds_alternative<inst::Call>(i) || std::holds_alternative<inst::Asm>(i);
}

// No load, store, call or inline assembly strictly between `lo` and `hi`
// other than the positions listed.
bool quiet_between(const IrBlock& b, std::uint32_t lo, std::uint32_t hi, const std::vector<std::uint32_t>& own) {
  for (std::uint32_t k = lo + 1; k < hi; ++k)
    if (is_memory_barrier(b.insts[k]) && std::find(own.begin(), own.end(), k) == own.end()) return false;
  return true;
}

struct ByteStore {
  std::vector<ValId> dead;
  IrOperand source;
  IrOperand address;
  std::int64_t shift = 0;
  std::uint32_t index = 0;
  bool is_volatile = false;
};

struct ConstByte {
  std::vector<ValId> dead;
  std::int64_t offset = 0;
  std::uint32_t index = 0;
  std::uint8_t byte = 0;
  bool is_volatile = false;
  bool split_word = false;  // one of the two bytes of a word store
};

// Stable order of operand keys, so that the merges of a block come out the
// same on every run.
struct OperandLess {
  bool operator()(const IrOperand& a, const IrOperand& b) const {
    if (a.is_value() != b.is_value()) return a.is_value();
    return a.is_value() ? a.id() < b.id() : a.constant() < b.constant();
  }
};

struct Merger : FactScan {
  // A base the merged store can address through: a value some register
  // holds, not one folded into the operands of its readers.
  bool has_register(const IrOperand& o) const { return o.is_value() && !facts.folded_values.contains(o.id()); }

  // A U8 store of the truncation of x >> k (or of x itself when the
  // truncated value is no such single-use shift).
  std::optional<ByteStore> byte_store(const inst::Store& s, std::uint32_t index) const {
    if (s.ty != IrType::U8 || !single(s.val)) return std::nullopt;
    const auto* c = def(s.val) ? std::get_if<inst::Cast>(def(s.val)) : nullptr;
    if (!c || c->kind != IrCastKind::Trunc || c->from != IrType::U32 || c->to != IrType::U8) return std::nullopt;
    ByteStore r{{s.val.id()}, c->src, s.ptr, 0, index, s.is_volatile};
    if (single(c->src))
      if (const auto* sh = def(c->src) ? std::get_if<inst::BinOp>(def(c->src)) : nullptr;
          sh && sh->op == IrBinOp::Shr && sh->ty == IrType::U32 && sh->rhs.is_const()) {
        r.source = sh->lhs;
        r.shift = sh->rhs.constant();
        r.dead.push_back(c->src.id());
      }
    return r;
  }

  void shifted_bytes(const IrBlock& b) {
    std::map<IrOperand, std::vector<ByteStore>, OperandLess> groups;
    for (std::uint32_t k = 0; k < b.insts.size(); ++k)
      if (const auto* s = std::get_if<inst::Store>(&b.insts[k]))
        if (auto r = byte_store(*s, k)) groups[r->source].push_back(std::move(*r));
    for (const auto& [x, list] : groups) {
      const ByteStore* parts[4] = {};
      for (const ByteStore& r : list)
        for (int k = 0; k < 4; ++k)
          if (r.shift == 24 - 8 * k && !parts[k]) parts[k] = &r;
      if (!parts[0] || !parts[1] || !parts[2] || !parts[3]) continue;
      AddressParts at[4];
      for (int k = 0; k < 4; ++k) at[k] = decompose_address(parts[k]->address, defs, facts.use_counts);
      std::int64_t a = at[0].offset;
      bool ok = has_register(at[0].base) && a >= -32768 && a + 3 <= 32767;
      for (int k = 1; k < 4 && ok; ++k)
        ok = at[k].base == at[0].base && at[k].offset == a + k && parts[k]->index > parts[k - 1]->index;
      if (!ok || !quiet_between(b, parts[0]->index, parts[3]->index, {parts[1]->index, parts[2]->index})) continue;
      bool vol = false;
      for (const ByteStore* p : parts) vol = vol || p->is_volatile;
      bool even = base_known_even(at[0].base, defs, f, module, census);
      MergedStore m{x, at[0].base, static_cast<std::int16_t>(a), even && a % 2 == 0 && !vol, vol};
      facts.merged_byte_stores[{b.id, parts[3]->index}] = m;
      for (int k = 0; k < 3; ++k) facts.merged_byte_skips.insert({b.id, parts[k]->index});
      for (int k = 0; k < 4; ++k) {
        facts.folded_values.insert(parts[k]->dead.begin(), parts[k]->dead.end());
        facts.folded_values.insert(at[k].dead.begin(), at[k].dead.end());
      }
    }
  }

  void constant_runs(const IrBlock& b) {
    std::map<IrOperand, std::vector<ConstByte>, OperandLess> groups;
    for (std::uint32_t k = 0; k < b.insts.size(); ++k) {
      const auto* s = std::get_if<inst::Store>(&b.insts[k]);
      if (!s || !s->val.is_const()) continue;
      auto c = static_cast<std::uint64_t>(s->val.constant());
      bool byte = s->ty == IrType::I8 || s->ty == IrType::U8;
      bool word = s->ty == IrType::I16 || s->ty == IrType::U16;
      if (!byte && !word) continue;
      AddressParts at = decompose_address(s->ptr, defs, facts.use_counts);
      auto& list = groups[at.base];
      if (byte) {
        list.push_back({at.dead, at.offset, k, static_cast<std::uint8_t>(c), s->is_volatile, false});
      } else {
        list.push_back({at.dead, at.offset, k, static_cast<std::uint8_t>(c >> 8), s->is_volatile, true});
        list.push_back({at.dead, at.offset + 1, k, static_cast<std::uint8_t>(c), s->is_volatile, true});
      }
    }
    for (const auto& [base, list] : groups) {
      if (!has_register(base) || !base_known_even(base, defs, f, module, census)) continue;
      std::map<std::int64_t, const ConstByte*> by_offset;
      std::set<std::int64_t> duplicated, used;
      for (const ConstByte& r : list) {
        auto [it, fresh] = by_offset.try_emplace(r.offset, &r);
        if (!fresh) {
          duplicated.insert(r.offset);
          it->second = &r;
        }
      }
      // The offsets a word store supplies, by the store's position.
      std::map<std::uint32_t, std::vector<std::int64_t>> word_offsets;
      for (const ConstByte& r : list)
        if (r.split_word) word_offsets[r.index].push_back(r.offset);
      for (const auto& [o, first] : by_offset) {
        if (o % 2 != 0 || o < -32768 || o + 3 > 32767) continue;
        const ConstByte* four[4] = {};
        bool ok = true;
        for (int k = 0; k < 4 && ok; ++k) {
          auto it = by_offset.find(o + k);
          ok = it != by_offset.end() && !duplicated.contains(o + k) && !used.contains(o + k) &&
               !it->second->is_volatile;
          if (ok) four[k] = it->second;
        }
        if (!ok) continue;
        // Every byte a word store of the run writes must lie in the run.
        for (int k = 0; k < 4 && ok; ++k)
          if (four[k]->split_word)
            for (std::int64_t w : word_offsets[four[k]->index]) ok = ok && w >= o && w <= o + 3;
        if (!ok) continue;
        std::vector<std::uint32_t> idx;
        for (const ConstByte* r : four) idx.push_back(r->index);
        auto [lo, hi] = std::minmax_element(idx.begin(), idx.end());
        if (!quiet_between(b, *lo, *hi, idx)) continue;
        std::uint32_t value = 0;
        for (const ConstByte* r : four) value = value << 8 | r->byte;
        std::uint32_t last = *hi;
        facts.merged_constant_stores[{b.id, last}] = MergedConstantStore{base, value, static_cast<std::int16_t>(o)};
        for (std::uint32_t i : idx)
          if (i != last) facts.merged_constant_skips.insert({b.id, i});
        for (const ConstByte* r : four) facts.folded_values.insert(r->dead.begin(), r->dead.end());
        for (int k = 0; k < 4; ++k) used.insert(o + k);
      }
    }
  }
};

}  // namespace

AddressParts decompose_address(const IrOperand& a, const HashMap<ValId, const IrInst*>& defs,
                               const HashMap<ValId, std::uint32_t>& use_counts) {
  AddressParts out{a, 0, {}};
  bool all_single = true;
  IrOperand cur = a;
  while (cur.is_value()) {
    auto d = defs.find(cur.id());
    const auto* g = d == defs.end() ? nullptr : std::get_if<inst::Gep>(d->second);
    if (!g || !g->offset.is_const()) break;
    std::int64_t prod = 0, sum = 0;
    if (__builtin_mul_overflow(g->offset.constant(), std::int64_t{g->stride}, &prod) ||
        __builtin_add_overflow(out.offset, prod, &sum))
      break;
    out.offset = sum;
    auto n = use_counts.find(g->dst);
    all_single = all_single && n != use_counts.end() && n->second == 1;
    if (all_single) out.dead.push_back(g->dst);
    cur = g->base;
  }
  out.base = cur;
  return out;
}

void merge_byte_stores(const IrFunction& f, const IrModule* module, FunctionFacts& facts,
                       bool census, const HashMap<ValId, const IrInst*>& defs) {
  Merger m{{f, module, facts, census, defs}};
  for (const auto& b : f.blocks) m.shifted_bytes(b);
  for (const auto& b : f.blocks) m.constant_runs(b);
}

}  // namespace cc_core::vmir_select
