// Two whole-function phases: switches on a sign or zero extension that are
// lowered by compares compare the narrower source instead, and four byte
// loads assembled most significant byte first are recorded as one 32-bit
// value of memory.
#include <cstdio>

#include "backend/vmir_select/select_internal.hpp"
#include "cc-core/ir/query.hpp"

namespace cc_core::vmir_select {

namespace {

// Range test for a switch arm against the type its selector was extended from. Types other than
// these four pass untested, so the caller must first make sure the type is a small integer.
bool fits_source(std::int64_t v, IrType t) {
  switch (t) {
    case IrType::I8: return v >= -128 && v <= 127;
    case IrType::I16: return v >= -32768 && v <= 32767;
    case IrType::U8: return v >= 0 && v <= 255;
    case IrType::U16: return v >= 0 && v <= 65535;
    default: return true;
  }
}

// Matches the tree ((b0 << 24 | b1 << 16) | b2 << 8) | b3 from its root down, in just this operand
// order. Each helper returns empty or null on a mismatch, and facts are written only after the
// last test, so a partial match records nothing.
struct Combiner : FactScan {

  struct Byte {
    IrOperand address;
    // Results that need no code once the loads are combined: the load, its extension and, where
    // there is one, the shift. They are only collected here; or_at marks them folded when all four
    // bytes are accepted.
    std::vector<ValId> dead;
    bool is_volatile = false;
  };

  // Both the extension and the load must be single-use: another reader would still need a value
  // that the combination leaves without code.
  std::optional<Byte> byte_load(const IrOperand& o) const {
    if (!single(o)) return std::nullopt;
    const auto* c = def(o) ? std::get_if<inst::Cast>(def(o)) : nullptr;
    if (!c || c->kind != IrCastKind::Zext || c->from != IrType::U8 || c->to != IrType::U32 || !single(c->src))
      return std::nullopt;
    const auto* l = def(c->src) ? std::get_if<inst::Load>(def(c->src)) : nullptr;
    if (!l || l->ty != IrType::U8) return std::nullopt;
    return Byte{l->ptr, {c->dst, l->dst}, l->is_volatile};
  }

  std::optional<Byte> shifted_byte_load(const IrOperand& o, std::int64_t k) const {
    if (!single(o)) return std::nullopt;
    const auto* s = def(o) ? std::get_if<inst::BinOp>(def(o)) : nullptr;
    // The shift amount fixes the byte's place in the word, so only the exact k asked for will do.
    if (!s || s->op != IrBinOp::Shl || s->ty != IrType::U32 || !s->rhs.is_const() || s->rhs.constant() != k)
      return std::nullopt;
    auto b = byte_load(s->lhs);
    if (!b) return std::nullopt;
    b->dead.insert(b->dead.begin(), s->dst);
    return b;
  }

  // An inner U32 or of one use, with its two operands.
  const inst::BinOp* inner_or(const IrOperand& o) const {
    if (!single(o)) return nullptr;
    const auto* x = def(o) ? std::get_if<inst::BinOp>(def(o)) : nullptr;
    return x && x->op == IrBinOp::Or && x->ty == IrType::U32 ? x : nullptr;
  }

  void or_at(const inst::BinOp& r) {
    auto z = byte_load(r.rhs);
    if (!z) return;
    const auto* x = inner_or(r.lhs);
    if (!x) return;
    auto w = shifted_byte_load(x->rhs, 8);
    if (!w) return;
    const auto* y = inner_or(x->lhs);
    if (!y) return;
    auto u = shifted_byte_load(y->lhs, 24);
    auto v = shifted_byte_load(y->rhs, 16);
    if (!u || !v) return;
    const Byte* bytes[4] = {&*u, &*v, &*w, &*z};
    AddressParts bases[4];
    for (int k = 0; k < 4; ++k) bases[k] = decompose_address(bytes[k]->address, defs, facts.use_counts);
    std::int64_t o = bases[0].offset;
    // The most significant byte must come from the lowest address: with b0 at offset 4 of the
    // base, b1, b2 and b3 have to be at 5, 6 and 7 of the same base.
    for (int k = 0; k < 4; ++k)
      if (bases[k].base != bases[0].base || bases[k].offset != o + k) return;
    // The offset is stored in 16 signed bits and the last byte must be in range too: 32764 is
    // accepted, 32765 is not.
    if (o < -32768 || o + 3 > 32767) return;
    // The combined load addresses through the base's own register.
    if (!bases[0].base.is_value() || facts.folded_values.contains(bases[0].base.id())) return;
    bool vol = false;
    for (const Byte* b : bytes) vol = vol || b->is_volatile;
    // A volatile byte or an odd offset does not stop the combination, it only clears the aligned
    // flag. The base is tested first, so a census reports its decline even when one of the other
    // two conditions fails.
    bool aligned = base_known_even(bases[0].base, defs, f, module, census) && o % 2 == 0 && !vol;
    // Keyed by the outermost or, whose result stays live and now stands for the whole load; the
    // two inner ors are folded below with the rest.
    facts.combined_loads[r.dst] = CombinedLoad{bases[0].base, static_cast<std::int16_t>(o), aligned};
    for (int k = 0; k < 4; ++k) {
      facts.folded_values.insert(bytes[k]->dead.begin(), bytes[k]->dead.end());
      facts.folded_values.insert(bases[k].dead.begin(), bases[k].dead.end());
    }
    facts.folded_values.insert(x->dst);
    facts.folded_values.insert(y->dst);
  }
};

}  // namespace

namespace {

// Whether the global `name` lies at an even address: code always does; a
// global the module defines with 2 bytes or more is placed even, and a
// declared one only by its alignment. String literals and unknown names
// may lie anywhere.
const char* global_parity(const std::string& name, const IrModule* module) {
  if (!module) return "global-not-even";
  for (const IrGlobal& g : module->globals)
    if (g.name == name) {
      // Size counts only for a global defined here: a 4-byte one with alignment 1 is even if
      // defined in the module, but not if external. A null result means even, any other is the
      // reason for declining.
      if (g.external ? g.align >= 2 : g.size >= 2 || g.align >= 2) return nullptr;
      return "global-not-even";
    }
  for (const StringLiteral& s : module->strings)
    if (s.name == name) return "string-literal";
  for (const IrFunction& fn : module->functions)
    if (fn.name == name) return nullptr;
  if (module->register_signatures.contains(name) || module->fastcall_functions.contains(name)) return nullptr;
  return "global-not-even";
}

}  // namespace

// Returns true only on proof; every other path sets a reason and falls through to the census line
// at the end.
bool base_known_even(const IrOperand& base, const HashMap<ValId, const IrInst*>& defs, const IrFunction& f,
                     const IrModule* module, bool census) {
  const char* reason = "non-value-base";
  if (base.is_value()) {
    auto d = defs.find(base.id());
    if (d != defs.end()) {
      const IrInst& i = *d->second;
      if (const auto* a = std::get_if<inst::Alloca>(&i)) {
        // A zero size means the slot is as large as its type.
        if ((a->size ? a->size : type_bytes(a->ty)) >= 2) return true;
        reason = "alloca-under-2-bytes";
      } else if (const auto* g = std::get_if<inst::GlobalAddr>(&i)) {
        reason = global_parity(g->name, module);
        if (!reason) return true;
      } else {
        // No other definition proves its value even.
        reason = std::holds_alternative<inst::BinOp>(i)  ? "pointer-arithmetic"
                 : std::holds_alternative<inst::Cast>(i) ? "cast"
                 : std::holds_alternative<inst::Load>(i) ? "loaded-pointer"
                 : std::holds_alternative<inst::Gep>(i)  ? "gep"
                 : std::holds_alternative<inst::Call>(i) ? "call-result"
                 : std::holds_alternative<inst::Phi>(i)  ? "phi"
                                                         : "other-insn";
      }
    } else {
      // A value without a defining instruction may be a parameter, the one other case that can be
      // proved.
      bool param = false;
      for (const auto& p : f.params) param = param || p.id == base.id();
      // Every call of a private function is known: the whole-program steps
      // record the parameters each of them gives an even address.
      if (param && !f.external && f.even_params.contains(base.id())) return true;
      reason = !param        ? "no-defining-insn, not a parameter"
               : f.external ? "param, no alignment claim, exported"
                            : "param, no alignment claim, internal";
    }
  }
  if (census) std::fprintf(stderr, "da-zo: be-decline: %s\n", reason);
  return false;
}

void narrow_switches(const IrFunction& f, FunctionFacts& facts) {
  // Gathered over the whole function first, as a selector's cast may be in another block than the
  // switch.
  HashMap<ValId, const inst::Cast*> casts;
  for (const auto& b : f.blocks)
    for (const auto& i : b.insts)
      if (const auto* c = std::get_if<inst::Cast>(&i)) casts[c->dst] = c;
  for (const auto& b : f.blocks) {
    const auto* sw = std::get_if<term::Switch>(&b.term);
    if (!sw || !sw->val.is_value()) continue;
    if (sw->arms.size() >= 2 && is_dense_switch(sw->arms)) continue;
    if (has_dense_cluster(sw->arms)) continue;
    auto it = casts.find(sw->val.id());
    if (it == casts.end()) continue;
    const inst::Cast& c = *it->second;
    if ((c.kind != IrCastKind::Sext && c.kind != IrCastKind::Zext) || !is_small_int(c.from)) continue;
    // One arm out of range rules out narrowing. After a zero extension from U8 an arm of 300 can
    // never match, but cut to 8 bits it would be 44 and could.
    bool fits = true;
    for (const auto& a : sw->arms) fits = fits && fits_source(a.value, c.from);
    if (!fits) continue;
    facts.switch_narrowing[b.id] = SwitchNarrowing{c.kind, c.from, c.src};
    // The selector is noted apart from the folded values, since the cast may have other readers.
    facts.narrowed_selectors.insert(sw->val.id());
  }
}

// The map points into the instruction lists of f, so it holds only while those stay unchanged. If
// a value is defined more than once, the first in block order is kept.
HashMap<ValId, const IrInst*> first_defs(const IrFunction& f) {
  HashMap<ValId, const IrInst*> defs;
  for (const auto& b : f.blocks)
    for (const auto& i : b.insts)
      if (std::optional<ValId> d = first_def(i)) defs.try_emplace(*d, &i);
  return defs;
}

void combine_byte_loads(const IrFunction& f, const IrModule* module, FunctionFacts& facts,
                        bool census, const HashMap<ValId, const IrInst*>& defs) {
  // Every U32 or is tried as a root. The inner ors of a matching tree fail at once, their right
  // operand being a shift and not an extended byte, so no tree is recorded twice.
  Combiner c{{f, module, facts, census, defs}};
  for (const auto& b : f.blocks)
    for (const auto& i : b.insts)
      if (const auto* r = std::get_if<inst::BinOp>(&i); r && r->op == IrBinOp::Or && r->ty == IrType::U32) c.or_at(*r);
}

}  // namespace cc_core::vmir_select
