// Loads from globals: what the block stored to the global reaches the load
// after it, the bytes of a string literal are constants, and so are the
// initial bytes of a global that nothing may have written (the module only
// hands over those no function writes and whose address stays inside it).
// A pointer loaded from a table of addresses is known to point at the
// table entry's global, so calls through it become direct calls.
//
// Memory is big-endian: n bytes at offset o are the number b[o] .. b[o+n-1],
// the first byte the most significant.
#include <cstdint>

#include "cc-core/ir/query.hpp"
#include "cc-core/ir/types.hpp"
#include "opt/combine/rule_state.hpp"

namespace cc_core::combine {
namespace {

bool is_int32_type(IrType t) { return t == IrType::I32 || t == IrType::U32; }

// The bytes a load of `t` reads from initial contents: 0 for a type whose
// initial bytes are never read.
std::uint32_t initial_read_size(IrType t) {
  switch (t) {
    case IrType::I8: case IrType::U8: return 1;
    case IrType::I16: case IrType::U16: return 2;
    case IrType::I32: case IrType::U32: case IrType::Ptr: case IrType::F32: return 4;
    case IrType::F64: return 8;
    default: return 0;
  }
}

bool is_unsigned(IrType t) { return t == IrType::U8 || t == IrType::U16 || t == IrType::U32; }

// `n` bytes as a number, sign-extended from their width unless `zero_extend`.
std::int64_t big_endian(const std::uint8_t* b, std::uint32_t n, bool zero_extend) {
  std::uint64_t v = 0;
  for (std::uint32_t k = 0; k < n; ++k) v = (v << 8) | b[k];
  if (!zero_extend && n < 8 && (v >> (8 * n - 1)) != 0) v |= ~0ull << (8 * n);
  return static_cast<std::int64_t>(v);
}

}  // namespace

std::optional<std::int64_t> RuleBody::float_constant(const IrOperand& v, IrType to) const {
  if (!v.is_value()) return std::nullopt;
  auto c = cast_facts.find(v.id());
  if (c == cast_facts.end() || c->second.kind != IrCastKind::Bitcast ||
      c->second.from != IrType::I64 || c->second.to != to || !c->second.src.is_const())
    return std::nullopt;
  return c->second.src.constant();
}

bool RuleBody::typed_known_read(IrInst& i, const std::vector<KnownStore>& entries,
                                std::int64_t o) {
  auto* ld = inst_as<inst::Load>(i);
  const IrType t = ld->ty;
  const KnownStore* here = known_entry_at(entries, o);
  auto f64_bits = [&](const KnownStore* e) -> std::optional<std::int64_t> {
    if (!e || e->ty != IrType::F64) return std::nullopt;
    return float_constant(e->value, IrType::F64);
  };
  auto word = [](const KnownStore* e) -> std::optional<std::int64_t> {
    if (!e || !is_int32_type(e->ty) || !e->value.is_const()) return std::nullopt;
    return e->value.constant();
  };
  if (is_int32_type(t)) {
    std::optional<std::int64_t> r;
    if (auto k = f64_bits(here))
      r = static_cast<std::int64_t>(static_cast<std::uint64_t>(*k) >> 32);
    else if (auto k2 = f64_bits(known_entry_at(entries, o - 4)))
      r = static_cast<std::int64_t>(static_cast<std::uint64_t>(*k2) & 0xFFFFFFFFull);
    if (!r) return false;
    record_const(i, ld->dst, ir::normalize_to_type(*r, t));
    return true;
  }
  std::optional<std::int64_t> bits;
  if (t == IrType::F32) {
    if (here && here->ty == IrType::F32) bits = float_constant(here->value, IrType::F32);
    if (!bits)
      if (auto w = word(here)) bits = static_cast<std::int64_t>(static_cast<std::uint64_t>(*w) << 32);
  } else if (t == IrType::F64) {
    bits = f64_bits(here);
    if (!bits) {
      auto hi = word(here), lo = word(known_entry_at(entries, o + 4));
      if (hi && lo)
        bits = static_cast<std::int64_t>((static_cast<std::uint64_t>(*hi) << 32) |
                                         (static_cast<std::uint64_t>(*lo) & 0xFFFFFFFFull));
    }
  }
  if (!bits) return false;
  const ValId dst = ld->dst;
  i = inst::Cast{dst, IrCastKind::Bitcast, IrType::I64, t, IrOperand::c(*bits)};
  cast_facts[dst] = {IrCastKind::Bitcast, IrType::I64, t, IrOperand::c(*bits)};
  changed = true;
  return true;
}

bool RuleBody::read_initial_bytes(IrInst& i, const std::string& g, std::int64_t o) {
  auto* ld = inst_as<inst::Load>(i);
  const IrType t = ld->ty;
  const std::uint32_t size = initial_read_size(t);
  if (size == 0 || o < 0) return false;
  auto init = writable_inits.find(g);
  if (init == writable_inits.end()) return false;
  // Bytes holding an address are not known until link time.
  if (auto rel = global_relocs.find(g); rel != global_relocs.end())
    for (const GlobalReloc& r : rel->second)
      if (static_cast<std::int64_t>(r.offset) < o + size && o < static_cast<std::int64_t>(r.offset) + 4)
        return false;
  std::uint8_t bytes[8] = {};
  if (init->second) {
    const auto& b = *init->second;
    if (static_cast<std::uint64_t>(o) + size > b.size()) return false;
    for (std::uint32_t k = 0; k < size; ++k) bytes[k] = b[static_cast<std::size_t>(o) + k];
  }
  if (t == IrType::F32 || t == IrType::F64) {
    if (t == IrType::F64 && !used_values.contains(ld->dst)) return false;
    auto v = static_cast<std::uint64_t>(big_endian(bytes, size, true));
    if (t == IrType::F32) v <<= 32;
    const auto k = static_cast<std::int64_t>(v);
    const ValId dst = ld->dst;
    i = inst::Cast{dst, IrCastKind::Bitcast, IrType::I64, t, IrOperand::c(k)};
    cast_facts[dst] = {IrCastKind::Bitcast, IrType::I64, t, IrOperand::c(k)};
    changed = true;
    return true;
  }
  record_const(i, ld->dst, big_endian(bytes, size, is_unsigned(t)));
  return true;
}

void RuleBody::global_load_rules(IrInst& i, std::size_t block_pos) {
  auto* ld = inst_as<inst::Load>(i);
  if (ld->is_volatile || !ld->ptr.is_value()) return;
  const ValId p = ld->ptr.id();
  const ValId r = ld->dst;
  const IrType t = ld->ty;

  // A pointer read from a table of addresses points at the entry's global.
  if (t == IrType::Ptr && !global_relocs.empty()) {
    const std::string* g = nullptr;
    std::int64_t o = 0;
    if (auto a = block_global_addrs.find(p); a != block_global_addrs.end())
      g = &a->second;
    else if (auto n = global_addr_names.find(p); n != global_addr_names.end())
      g = &n->second;
    else if (auto b = block_global_offsets.find(p); b != block_global_offsets.end()) {
      g = &b->second.name;
      o = b->second.offset;
    }
    auto init = g ? writable_inits.find(*g) : writable_inits.end();
    if (init != writable_inits.end())
      if (auto rel = global_relocs.find(*g); rel != global_relocs.end())
        for (const GlobalReloc& e : rel->second)
          if (static_cast<std::int64_t>(e.offset) == o) {
            // The entry's bytes hold what is added to the address: only an
            // entry pointing at the global's first byte is its address.
            bool plain = true;
            if (init->second) {
              const auto& b = *init->second;
              plain = b.size() >= e.offset + 4u;
              for (std::uint32_t k = 0; plain && k < 4; ++k) plain = b[e.offset + k] == 0;
            }
            if (plain) {
              std::string target = e.symbol;
              block_global_addrs[r] = std::move(target);
            }
            break;
          }
  }

  // What the block stored there.
  // The global and offset point into maps nothing below changes.
  const std::string* at = nullptr;
  std::int64_t at_offset = 0;
  const auto addr = block_global_addrs.find(p);
  if (addr != block_global_addrs.end()) {
    at = &addr->second;
  } else if (auto it = global_ptr_offsets.find(p); it != global_ptr_offsets.end()) {
    at = &it->second.name;
    at_offset = it->second.offset;
  }
  const bool early = early_used_values.contains(r);
  const bool excluded = at && excluded_globals.contains(*at);
  if (at && !excluded && at_offset >= 0 && !early && !global_state.empty()) {
    if (auto st = global_state.find(*at); st != global_state.end()) {
      if (typed_known_read(i, st->second, at_offset)) return;
      if (const KnownStore* k = known_entry_at(st->second, at_offset)) {
        if (k->ty == t) {
          if (k->value.is_const()) {
            const std::int64_t c = k->value.constant();
            record_const(i, r, ir::is_integer_type(t) ? ir::normalize_to_type(c, t) : c);
            return;
          }
          const bool float_value = float_constant(k->value, IrType::F32).has_value() ||
                                   float_constant(k->value, IrType::F64).has_value();
          auto vt = f.value_types.find(k->value.id());
          if ((at_offset == 0 || float_value) && vt != f.value_types.end() && vt->second == t) {
            record_value(i, r, k->value);
            return;
          }
        } else if (ir::is_integer_type(k->ty) && ir::is_integer_type(t) &&
                   ir::type_byte_size(k->ty) == ir::type_byte_size(t) && k->value.is_const()) {
          record_const(i, r, ir::normalize_to_type(k->value.constant(), t));
          return;
        }
      }
    }
  }

  // Initial contents through the global's own address.
  if (addr != block_global_addrs.end()) {
    // `at` names this global.
    const std::string& g = addr->second;
    if (excluded || early) return;
    const bool entry_block = block_pos == 0 && f.name == "main" && !has_calls &&
                             !entry_stored_globals.contains(g) && !preds.contains(f.blocks[0].id) &&
                             !global_state.contains(g);
    const bool writable = writable_inits.contains(g);
    if (global_may_change(g, writable) && !entry_block) return;
    if (writable) {
      read_initial_bytes(i, g, 0);
      return;
    }
    if (auto text = readonly_inits.find(g); text != readonly_inits.end() &&
                                            (t == IrType::I8 || t == IrType::U8)) {
      const auto byte = text->second.empty() ? 0 : static_cast<unsigned char>(text->second[0]);
      record_const(i, r, ir::normalize_to_type(byte, t));
    }
    return;
  }

  // Initial contents at a known offset.
  auto off = block_global_offsets.find(p);
  if (off == block_global_offsets.end() || early || excluded_globals.contains(off->second.name))
    return;
  const std::string g = off->second.name;
  const std::int64_t o = off->second.offset;
  if (o < 0) return;
  if (auto text = readonly_inits.find(g); text != readonly_inits.end()) {
    if (t != IrType::I8 && t != IrType::U8) return;
    const auto n = static_cast<std::int64_t>(text->second.size());
    if (o > n) return;
    const auto byte = o == n ? 0 : static_cast<unsigned char>(text->second[static_cast<std::size_t>(o)]);
    record_const(i, r, ir::normalize_to_type(byte, t));
    return;
  }
  if (writable_inits.contains(g) && !global_may_change(g, true)) read_initial_bytes(i, g, o);
}

}  // namespace cc_core::combine
