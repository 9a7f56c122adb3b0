// IR liveness by backward sweeps to a fixed point.
//
// Local use and definition sets are computed once per block; sweeps run from
// the last block to the first until one changes nothing. Only a value read
// in some block before its definition there (or on a phi's edge) can be live
// into or out of a block, so the sweeps number those values alone and run on
// bit sets over them; the hash sets handed out are built once at the end.
#include "cc-core/liveness.hpp"

#include <algorithm>

#include "cc-core/ir/query.hpp"

namespace cc_core::liveness {
namespace {

constexpr std::uint32_t kNone = UINT32_MAX;

// One number per value, kept in a vector over the function's dense value
// numbers; a value past them takes a slot in a map.
class ValueSlots {
 public:
  explicit ValueSlots(std::size_t width) : dense_(width, kNone) {}
  std::uint32_t& operator[](ValId v) {
    if (v < dense_.size()) return dense_[v];
    return sparse_.try_emplace(v, kNone).first->second;
  }

 private:
  std::vector<std::uint32_t> dense_;
  HashMap<ValId, std::uint32_t> sparse_;
};

using Words = std::vector<std::uint64_t>;

void set_bit(std::uint64_t* w, std::uint32_t i) { w[i >> 6] |= std::uint64_t{1} << (i & 63); }

HashSet<ValId> set_of(const std::uint64_t* w, std::size_t words, const std::vector<ValId>& member) {
  std::size_t count = 0;
  for (std::size_t k = 0; k < words; ++k) count += static_cast<std::size_t>(__builtin_popcountll(w[k]));
  HashSet<ValId> out;
  out.reserve(count);
  for (std::size_t k = 0; k < words; ++k)
    for (std::uint64_t bits = w[k]; bits != 0; bits &= bits - 1)
      out.insert(member[k * 64 + static_cast<std::size_t>(__builtin_ctzll(bits))]);
  return out;
}

}  // namespace

Liveness compute_liveness(const IrFunction& f) {
  const std::size_t n = f.blocks.size();
  HashMap<BlockId, std::size_t> index;
  for (std::size_t p = 0; p < n; ++p) index.try_emplace(f.blocks[p].id, p);

  // Per block: the values its successors' phis read on its edge, its
  // upward-exposed uses and its definitions, as lists of value numbers.
  std::vector<std::vector<ValId>> phi_uses(n), uses(n), defs(n);
  for (const auto& b : f.blocks)
    for (const auto& i : b.insts)
      if (const auto* phi = inst_as<inst::Phi>(i))
        for (const auto& a : phi->args) {
          if (!a.value.is_value()) continue;
          if (auto it = index.find(a.block); it != index.end()) phi_uses[it->second].push_back(a.value.id());
        }
  const std::size_t width = ir::dense_value_width(f);
  ValueSlots defined_in(width), used_in(width);
  std::vector<std::vector<std::size_t>> succ(n);
  for (std::size_t p = 0; p < n; ++p) {
    const IrBlock& b = f.blocks[p];
    const auto stamp = static_cast<std::uint32_t>(p);
    auto use = [&](ValId v) {
      if (defined_in[v] == stamp) return;
      std::uint32_t& u = used_in[v];
      if (u == stamp) return;
      u = stamp;
      uses[p].push_back(v);
    };
    auto def = [&](ValId v) {
      defined_in[v] = stamp;
      defs[p].push_back(v);
    };
    for (const auto& i : b.insts) {
      if (const auto* phi = inst_as<inst::Phi>(i)) {
        def(phi->dst);
        continue;
      }
      ir::for_each_used_value(i, use);
      ir::for_each_def(i, def);
    }
    ir::for_each_terminator_operand(b.term, [&](const IrOperand& op) {
      if (op.is_value()) use(op.id());
    });
    for (BlockId s : ir::unique_successors(b.term))
      if (auto it = index.find(s); it != index.end()) succ[p].push_back(it->second);
  }

  // The numbers of the values that can be live across a block boundary.
  ValueSlots global(width);
  std::vector<ValId> member;
  auto number = [&](ValId v) {
    std::uint32_t& g = global[v];
    if (g == kNone) {
      g = static_cast<std::uint32_t>(member.size());
      member.push_back(v);
    }
    return g;
  };
  for (std::size_t p = 0; p < n; ++p) {
    for (ValId v : uses[p]) number(v);
    for (ValId v : phi_uses[p]) number(v);
  }
  const std::size_t w = (member.size() + 63) / 64;
  Words phi_bits(n * w), use_bits(n * w), def_bits(n * w), in_bits(n * w), out_bits(n * w), next_out(w);
  for (std::size_t p = 0; p < n; ++p) {
    for (ValId v : phi_uses[p]) set_bit(phi_bits.data() + p * w, global[v]);
    for (ValId v : uses[p]) set_bit(use_bits.data() + p * w, global[v]);
    for (ValId v : defs[p])
      if (const std::uint32_t g = global[v]; g != kNone) set_bit(def_bits.data() + p * w, g);
  }

  for (bool changed = true; changed;) {
    changed = false;
    for (std::size_t k = n; k-- > 0;) {
      std::copy_n(phi_bits.begin() + static_cast<std::ptrdiff_t>(k * w), w, next_out.begin());
      for (std::size_t s : succ[k])
        for (std::size_t j = 0; j < w; ++j) next_out[j] |= in_bits[s * w + j];
      std::uint64_t* out = out_bits.data() + k * w;
      std::uint64_t* in = in_bits.data() + k * w;
      for (std::size_t j = 0; j < w; ++j) {
        const std::uint64_t next_in = use_bits[k * w + j] | (next_out[j] & ~def_bits[k * w + j]);
        if (next_out[j] != out[j] || next_in != in[j]) changed = true;
        out[j] = next_out[j];
        in[j] = next_in;
      }
    }
  }

  Liveness result;
  for (std::size_t p = 0; p < n; ++p) {
    auto& e = result[f.blocks[p].id];
    e.live_in = set_of(in_bits.data() + p * w, w, member);
    e.live_out = set_of(out_bits.data() + p * w, w, member);
  }
  return result;
}

}  // namespace cc_core::liveness
