// A load from p, one operation on the loaded value and a store of the
// result back to p, fused into one instruction with a memory destination
// (add, sub, and, or, eor, neg, not, or a bset/bclr/bchg of one bit). When
// the block's branch also reads the stored value, the branch re-reads it
// from memory, so the result needs no register at all.
//
// A branch compare that looks through a zero extension of the stored value
// must be an equality or an unsigned compare: memory is compared at the
// stored width, where a signed order of the widened value is an unsigned
// one.
#include <bit>

#include "backend/vmir_select/select_internal.hpp"
#include "cc-core/ir/query.hpp"

namespace cc_core::vmir_select {

namespace {

// Finds load, operation, store triples on one address within a block and records each as a plan
// for a single memory-destination instruction. For each block the driver indexes the definitions,
// then hands each store to the matcher, which walks back from the stored value through an optional
// cast to the operation and on to the load. A stored value with a second use is accepted only if
// that use leads to the block's branch, which then reads memory instead. Results go only into the
// shared function facts, and only after every check has passed. The use counts, merged and
// absorbed stores, displacement folds and indexed addresses there are read here, so they must be
// filled in first.
bool narrow_type(IrType t) { return is_small_int(t) || t == IrType::Ptr; }

// Whether k is representable in t, so that a compare at the width of t sees the same constant. The
// 32-bit types and pointers accept any k without a range check; types not listed accept none.
bool fits_type(std::int64_t k, IrType t) {
  switch (t) {
    case IrType::I8: return k >= -128 && k <= 127;
    case IrType::I16: return k >= -32768 && k <= 32767;
    case IrType::U8: return k >= 0 && k <= 255;
    case IrType::U16: return k >= 0 && k <= 65535;
    case IrType::I32: case IrType::U32: case IrType::Ptr: return true;
    default: return false;
  }
}

// Instructions that neither the load nor the branch's re-read may be moved across. Any store
// counts, whatever its address, because no alias analysis is made; an ordinary load changes
// nothing and may stand in between.
bool is_barrier(const IrInst& i) {
  if (const auto* l = std::get_if<inst::Load>(&i)) return l->is_volatile;
  return std::holds_alternative<inst::DynAlloca>(i) || std::holds_alternative<inst::SaveSP>(i) ||
         std::holds_alternative<inst::RestoreSP>(i) || std::holds_alternative<inst::Store>(i) ||
         std::holds_alternative<inst::Call>(i) || std::holds_alternative<inst::Asm>(i);
}

bool is_unsigned(IrType t) { return t == IrType::U8 || t == IrType::U16 || t == IrType::U32 || t == IrType::Ptr; }

// The bit number counts within one byte, and byte_offset says which byte of the operand holds it,
// counted from the operand's address.
struct BitForm {
  RmwOp op;
  std::uint8_t bit;
  std::uint8_t byte_offset;
};

// One bit set, cleared or changed by an immediate and, or or xor at the
// memory width.
std::optional<BitForm> bit_form_for_immediate(IrBinOp op, IrType t, std::uint32_t k) {
  std::uint32_t bits = type_bytes(t) * 8;
  if (bits != 8 && bits != 16 && bits != 32) return std::nullopt;
  // The 32-bit mask is spelled out because shifting a 32-bit one by 32 is undefined.
  std::uint32_t mask = bits == 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
  std::uint32_t v = k & mask;
  // An and clears the bits that are zero in its constant, so it is the complement that must have a
  // single bit: for a 16-bit and with 0xFFEF the probe is 0x0010, bit 4.
  std::uint32_t probe = op == IrBinOp::And ? ~v & mask : v;
  if (op != IrBinOp::And && op != IrBinOp::Or && op != IrBinOp::Xor) return std::nullopt;
  if (probe == 0 || !std::has_single_bit(probe)) return std::nullopt;
  auto n = static_cast<std::uint32_t>(std::countr_zero(probe));
  RmwOp form = op == IrBinOp::And ? RmwOp::BitClear : op == IrBinOp::Or ? RmwOp::BitSet : RmwOp::BitChange;
  // Memory is big-endian, so the lowest byte has the highest offset. A 16-bit or with 0x0100 gives
  // n = 8, hence bit 0 at offset 2 - 1 - 1 = 0; a 32-bit or with 0x10 gives bit 4 at offset 3.
  return BitForm{form, static_cast<std::uint8_t>(n % 8), static_cast<std::uint8_t>(bits / 8 - 1 - n / 8)};
}

struct Fuser {
  const IrFunction& f;
  FunctionFacts& facts;
  std::uint8_t cpu;
  HashSet<ValId> ptr_to_int;
  const IrBlock* block = nullptr;
  // Holds the current block only, so a value defined in another block has no entry and ends the
  // match.
  HashMap<ValId, std::size_t> defs;

  std::uint32_t uses(ValId v) const {
    auto it = facts.use_counts.find(v);
    return it == facts.use_counts.end() ? 0 : it->second;
  }
  // Null for a constant or a value defined outside the block; otherwise the instruction, with its
  // index stored in `at` when given.
  const IrInst* def(const IrOperand& o, std::size_t* at = nullptr) const {
    if (!o.is_value()) return nullptr;
    auto it = defs.find(o.id());
    if (it == defs.end()) return nullptr;
    if (at) *at = it->second;
    return &block->insts[it->second];
  }

  // A single-use widening or same-width cast between narrow types looked
  // through to its source.
  std::pair<IrOperand, std::optional<ValId>> strip_single_use_cast(const IrOperand& v) const {
    const IrInst* d = def(v);
    const auto* c = d ? std::get_if<inst::Cast>(d) : nullptr;
    // The single use matters: the cast gets no code once fused, so no other reader may depend on
    // it. The second result names the cast to fold.
    if (c && c->src.is_value() && narrow_type(c->from) && narrow_type(c->to) && uses(v.id()) == 1 &&
        (c->kind == IrCastKind::Sext || c->kind == IrCastKind::Zext || c->kind == IrCastKind::Bitcast))
      return {c->src, v.id()};
    return {v, std::nullopt};
  }

  // Whether c is the stored value v, or a single-use cast of it, compared
  // with k by `op` so that a compare of memory at the width of t agrees.
  std::optional<std::optional<ValId>> result_or_its_cast(ValId v, IrType t, const IrOperand& c, std::int64_t k,
                                                         IrBinOp op, IrType cmp_ty) const {
    // A 64-bit compare reads both halves from registers.
    if (!c.is_value() || cmp_ty == IrType::I64 || cmp_ty == IrType::U64) return std::nullopt;
    if (c.id() == v) {
      // A constant outside the stored type would be cut down in a narrow compare: 300 against a U8
      // would become 44.
      if (fits_type(k, t)) return std::optional<ValId>{};
      return std::nullopt;
    }
    const IrInst* d = def(c);
    const auto* x = d ? std::get_if<inst::Cast>(d) : nullptr;
    if (!x || x->src != IrOperand::v(v) || uses(c.id()) != 1) return std::nullopt;
    bool ok = false;
    if (x->kind == IrCastKind::Bitcast) ok = fits_type(k, t) || !narrow_type(t);
    else if (x->kind == IrCastKind::Zext)
      ok = ((t == IrType::U8 && k >= 0 && k < 256) || (t == IrType::U16 && k >= 0 && k < 65536)) &&
           (op == IrBinOp::CmpEq || op == IrBinOp::CmpNe || is_unsigned(cmp_ty));
    else if (x->kind == IrCastKind::Sext)
      ok = (t == IrType::I8 || t == IrType::I16) && fits_type(k, t);
    if (!ok) return std::nullopt;
    return std::optional<ValId>{c.id()};
  }

  // Whether the block's conditional branch can re-read the stored value
  // from memory; the compared cast of it, if any.
  std::optional<std::optional<ValId>> result_feeds_branch(std::size_t i, ValId v, IrType t) const {
    const auto& insts = block->insts;
    // Anything that might write memory between the store and the end of the block could make the
    // re-read differ from the stored value.
    for (std::size_t k = i + 1; k < insts.size(); ++k)
      if (is_barrier(insts[k])) return std::nullopt;
    const auto* br = std::get_if<term::Br>(&block->term);
    if (!br || !br->cond.is_value()) return std::nullopt;
    for (std::size_t k = i + 1; k < insts.size(); ++k) {
      const auto* b = std::get_if<inst::BinOp>(&insts[k]);
      // Exactly one side must be constant; the other is the candidate for the memory operand.
      if (!b || !is_comparison(b->op) || b->lhs.is_const() == b->rhs.is_const()) continue;
      const IrOperand& side = b->lhs.is_const() ? b->rhs : b->lhs;
      std::int64_t kk = (b->lhs.is_const() ? b->lhs : b->rhs).constant();
      // The compare may feed nothing but this branch, since any other reader would still need its
      // result.
      if (uses(b->dst) != 1 || br->cond != IrOperand::v(b->dst)) continue;
      if (auto r = result_or_its_cast(v, t, side, kk, b->op, b->ty)) return r;
    }
    // With no matching compare, the condition may be the stored value or its cast itself, which is
    // a test against zero.
    return result_or_its_cast(v, t, br->cond, 0, IrBinOp::CmpNe, t);
  }

  void store_at(const inst::Store& st, std::size_t i) {
    const BlockId bid = block->id;
    const auto pos = static_cast<std::uint32_t>(i);
    // Stores already claimed by another combination, as the absorbed or as a merged one, must not
    // get a second plan.
    if (facts.absorbed_stores.contains({bid, pos})) return;
    if (facts.merged_byte_stores.contains({bid, pos}) || facts.merged_byte_skips.contains({bid, pos}) ||
        facts.merged_constant_stores.contains({bid, pos}) || facts.merged_constant_skips.contains({bid, pos}))
      return;
    if (!st.val.is_value() || !narrow_type(st.ty)) return;
    const IrType t = st.ty;
    if (st.ptr.is_value() && (f.iv_rewrites.contains(st.ptr.id()) || f.iv_rewrites_late.contains(st.ptr.id()))) return;
    const ValId v = st.val.id();
    const std::uint32_t vu = uses(v);
    // One use is the store itself; a second must turn out to be the branch. More uses would need
    // the value in a register.
    if (vu != 1 && vu != 2) return;
    bool branch = vu == 2;

    // The result, behind a truncation or same-width cast to the store's type.
    IrOperand w = st.val;
    std::optional<ValId> result_cast;
    // Dropping the truncation is sound because the low bits of these operations depend only on the
    // low bits of their operands: a U8 of 200 widened, plus 100, is 300 and truncates to 44, just
    // what a byte add gives.
    if (const IrInst* d = def(st.val))
      if (const auto* c = std::get_if<inst::Cast>(d); c && c->src.is_value() && c->to == t && narrow_type(c->from) &&
                                                      (c->kind == IrCastKind::Trunc || c->kind == IrCastKind::Bitcast)) {
        w = c->src;
        result_cast = v;
        // The uncut result disappears as well, so the cast must be its only reader.
        if (uses(w.id()) != 1) return;
      }

    // The operation.
    std::size_t j = 0;
    const IrInst* d = def(w, &j);
    if (!d || j >= i) return;
    RmwStore plan;
    plan.address = st.ptr;
    plan.is_volatile = st.is_volatile;
    plan.ty = t;
    IrOperand x;
    std::optional<ValId> operand_cast;
    auto immediate = [&](IrBinOp op, std::int64_t k) {
      // A bit instruction on memory touches one byte, so a wider volatile access keeps its full
      // width by using the immediate form.
      bool bits_ok = !(st.is_volatile && type_bytes(t) > 1);
      if (bits_ok && (op == IrBinOp::And || op == IrBinOp::Or || op == IrBinOp::Xor))
        if (auto bf = bit_form_for_immediate(op, t, static_cast<std::uint32_t>(k))) {
          bool fits = true;
          if (cpu == 0 && st.ptr.is_value())
            if (auto ix = facts.indexed_addresses.find(st.ptr.id()); ix != facts.indexed_addresses.end()) {
              // The 68000's indexed mode has an 8-bit displacement, and the byte offset is added
              // to it: 126 + 3 = 129 no longer fits, and the plain immediate form is taken
              // instead.
              std::int64_t dd = std::int64_t{ix->second.displacement} + bf->byte_offset;
              fits = dd >= -128 && dd <= 127;
            }
          if (fits) {
            plan.op = bf->op;
            plan.bit = bf->bit;
            plan.byte_offset = bf->byte_offset;
            return true;
          }
        }
      static const std::pair<IrBinOp, RmwOp> kImm[] = {{IrBinOp::Add, RmwOp::AddImm}, {IrBinOp::Sub, RmwOp::SubImm},
                                                      {IrBinOp::And, RmwOp::AndImm}, {IrBinOp::Or, RmwOp::OrImm},
                                                      {IrBinOp::Xor, RmwOp::XorImm}};
      for (auto [o, r] : kImm)
        if (o == op) {
          plan.op = r;
          plan.imm = k;
          return true;
        }
      return false;
    };
    auto register_ok = [&](const IrOperand& y) {
      auto ty = f.value_types.find(y.id());
      // The other operand must have a recorded small integer type and must not be the loaded
      // value, which will have no register of its own.
      return y != x && ty != f.value_types.end() && is_small_int(ty->second) && !ptr_to_int.contains(y.id());
    };
    static const std::pair<IrBinOp, RmwOp> kReg[] = {{IrBinOp::Add, RmwOp::AddReg}, {IrBinOp::Sub, RmwOp::SubReg},
                                                    {IrBinOp::And, RmwOp::AndReg}, {IrBinOp::Or, RmwOp::OrReg},
                                                    {IrBinOp::Xor, RmwOp::XorReg}};
    // Subtraction is allowed only when the loaded value is on the left, because the memory
    // destination is always the minuend.
    auto reg_form = [&](IrBinOp op, const IrOperand& y, bool allow_sub) {
      for (auto [o, r] : kReg)
        if (o == op && (allow_sub || o != IrBinOp::Sub)) {
          plan.op = r;
          plan.operand = y.id();
          return true;
        }
      return false;
    };
    if (const auto* n = std::get_if<inst::Neg>(d); n && n->src.is_value() && narrow_type(n->ty)) {
      plan.op = RmwOp::Neg;
      std::tie(x, operand_cast) = strip_single_use_cast(n->src);
    } else if (const auto* n = std::get_if<inst::Not>(d); n && n->src.is_value() && narrow_type(n->ty)) {
      plan.op = RmwOp::Not;
      std::tie(x, operand_cast) = strip_single_use_cast(n->src);
    } else if (const auto* b = std::get_if<inst::BinOp>(d); b && narrow_type(b->ty)) {
      bool formed = false;
      if (b->lhs.is_value()) {
        std::tie(x, operand_cast) = strip_single_use_cast(b->lhs);
        if (b->rhs.is_value()) formed = register_ok(b->rhs) && reg_form(b->op, b->rhs, true);
        else formed = immediate(b->op, b->rhs.constant());
      }
      if (!formed) {
        // The loaded value on the right of a commutative operator.
        if (b->op == IrBinOp::Sub || !b->rhs.is_value()) return;
        std::tie(x, operand_cast) = strip_single_use_cast(b->rhs);
        if (b->lhs.is_value()) {
          if (!register_ok(b->lhs) || !reg_form(b->op, b->lhs, false)) return;
        } else if (!immediate(b->op, b->lhs.constant())) {
          return;
        }
      }
    } else {
      return;
    }

    // The load.
    std::size_t k = 0;
    const IrInst* ld = def(x, &k);
    const auto* load = ld ? std::get_if<inst::Load>(ld) : nullptr;
    // The load must come before the operation in this block, have no other reader, and match the
    // store in both type and pointer operand. Pointers are compared as operands, so equal
    // addresses held in different values do not match.
    if (!load || k >= j || uses(x.id()) != 1 || load->ty != t || load->ptr != st.ptr) return;
    // Fusing makes the read happen at the store's position, so nothing between the two may write
    // memory or be a volatile access.
    for (std::size_t m = k + 1; m < i; ++m) {
      if (m == j) continue;
      if (is_barrier(block->insts[m])) return;
    }

    std::optional<ValId> compared_cast;
    if (branch) {
      auto r = result_feeds_branch(i, v, t);
      if (!r) return;
      compared_cast = *r;
      // Phi copies run before the branch's compare and could overwrite a register the address is
      // formed from, making the re-read use a wrong address.
      if (!address_survives_edge_copies(f.blocks, *block, st.ptr, facts.displacement_folds, facts.indexed_addresses))
        return;
      // From here on nothing can fail, so a rejected store leaves the facts untouched.
      facts.rmw_memory_values[v] = MemoryValue{st.ptr, t};
      if (compared_cast) {
        facts.rmw_memory_values[*compared_cast] = MemoryValue{st.ptr, t};
        facts.folded_values.insert(*compared_cast);
      }
    }
    // The plan is keyed by block and by the store's index in it. The values of the chain, casts
    // included, are then marked folded, as the one instruction replaces them.
    facts.rmw_stores[{bid, pos}] = plan;
    facts.folded_values.insert(x.id());
    if (operand_cast) facts.folded_values.insert(*operand_cast);
    facts.folded_values.insert(w.id());
    if (result_cast) facts.folded_values.insert(*result_cast);
    facts.folded_values.insert(v);
  }
};

}  // namespace

// Pointer-to-integer results are collected over the whole function before any matching, since a
// register operand may be defined in a different block from the store.
void fuse_read_modify_writes(const IrFunction& f, FunctionFacts& facts, std::uint8_t cpu) {
  Fuser fu{f, facts, cpu, {}, nullptr, {}};
  for (const auto& b : f.blocks)
    for (const auto& i : b.insts)
      if (const auto* c = std::get_if<inst::Cast>(&i); c && c->kind == IrCastKind::PtrToInt) fu.ptr_to_int.insert(c->dst);
  for (const auto& b : f.blocks) {
    fu.block = &b;
    // Definitions are rebuilt for each block, because the indices in the map refer to the current
    // block's instructions.
    fu.defs = {};
    for (std::size_t k = 0; k < b.insts.size(); ++k)
      if (auto d = first_def(b.insts[k])) fu.defs.emplace(*d, k);
    for (std::size_t k = 0; k < b.insts.size(); ++k)
      if (const auto* s = std::get_if<inst::Store>(&b.insts[k])) fu.store_at(*s, k);
  }
}

}  // namespace cc_core::vmir_select
