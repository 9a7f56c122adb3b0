// The spine of selection: reset, pre-check, the whole-function facts, the
// registers and tables every block shares, the block loop and the final
// checks. A function is selected whole or not at all; every failure leaves
// its reason in the thread's bail-out slot.
//
// The phis take the first register numbers, before any block is selected,
// because a predecessor may be selected before the phi's own block and must
// already know which register its copies write.
#include <algorithm>
#include <queue>

#include "backend/vmir_shared_float/shared_float.hpp"
#include "backend/vmir_select/bailout.hpp"
#include "backend/vmir_select/select_internal.hpp"
#include "cc-core/ir/query.hpp"
#include "cc-core/ir/types.hpp"

namespace cc_core::vmir_select {

using vmir::InstrKind;
using vmir::Size;
using vmir::VmBlock;

// A 64-bit integer is split whatever the fpu. F64 and F80 split only when fpu is below 2, so with
// fpu 1 an F64 lives in two registers and with fpu 2 in one. F32 is never split.
bool takes_pair(IrType t, std::uint8_t fpu) {
  if (t == IrType::I64 || t == IrType::U64) return true;
  return (t == IrType::F64 || t == IrType::F80) && fpu < 2;
}

// Meant for types that takes_pair has turned down: asked about an F64 with fpu 1, it would answer
// Data, one register for a value that needs two. A pointer goes to the address bank unless the
// bank analysis moved it, and F32 without an fpu of 2 or more falls through to Data.
RegClass single_class(IrType t, bool data_bank_pointer, std::uint8_t fpu) {
  if (t == IrType::Ptr) return data_bank_pointer ? RegClass::Data : RegClass::Addr;
  if (fpu >= 2 && (t == IrType::F32 || t == IrType::F64 || t == IrType::F80)) return RegClass::Float;
  return RegClass::Data;
}

namespace {

// Hands out the register (or pair) of a value by its type.
void assign_registers(FunctionState& st, ValId v, IrType t) {
  // Both halves are data registers, and the high half is drawn first. A value ends up in pair_regs
  // or in value_regs, not both, and the other functions here test the two tables on that footing.
  if (takes_pair(t, st.settings.fpu)) {
    VReg hi = st.counter.fresh(RegClass::Data);
    VReg lo = st.counter.fresh(RegClass::Data);
    st.pair_regs[v] = {hi, lo};
    return;
  }
  // Reads data_bank_pointers, so the bank analysis in select_function has to be finished before
  // any register is handed out.
  st.value_regs[v] = st.counter.fresh(single_class(t, st.facts.data_bank_pointers.contains(v), st.settings.fpu));
}

// The position table must be ready before assign_cross_block_registers, which uses it to turn a
// phi's incoming block id into a position. A block that no terminator names, such as an entry
// nothing jumps back to, stays out of branch_targets.
void build_tables(FunctionState& st) {
  const IrFunction& f = *st.func;
  for (std::size_t p = 0; p < f.blocks.size(); ++p) st.bid_to_idx[f.blocks[p].id] = p;
  for (const auto& b : f.blocks)
    for (BlockId s : ir::successors(b.term)) st.branch_targets.insert(s);
}

void assign_phi_registers(FunctionState& st) {
  const IrFunction& f = *st.func;
  for (const auto& b : f.blocks)
    for (const auto& i : b.insts)
      if (auto* p = std::get_if<inst::Phi>(&i)) {
        assign_registers(st, p->dst, p->ty);
        PhiSlot slot;
        slot.ty = p->ty;
        slot.incoming = p->args;
        // Only a phi with more than eight incoming entries gets the lookup from block to entry;
        // for the others first_from stays empty. try_emplace keeps the first entry when a block is
        // listed twice.
        if (slot.incoming.size() > 8)
          for (std::uint32_t k = 0; k < slot.incoming.size(); ++k) slot.first_from.try_emplace(slot.incoming[k].block, k);
        // The slot carries its own copy of the register or pair. For a single register only first
        // is set here, so ty or the pair table has to tell whether second means anything.
        if (auto it = st.pair_regs.find(p->dst); it != st.pair_regs.end()) {
          slot.first = it->second.first;
          slot.second = it->second.second;
        } else {
          slot.first = st.value_regs.at(p->dst);
        }
        // Slots are filed under the id of the phi's own block, in the order the phis stand there.
        st.phi_table[b.id].push_back(std::move(slot));
      }
  // A stepped pointer shares the register of the pointer before its step;
  // the entries go in ascending key order so chains pass the register on
  // the same way every time.
  for (const auto* steps : {&f.iv_rewrites, &f.iv_rewrites_late}) {
    std::vector<ValId> keys;
    for (const auto& [k, e] : *steps) keys.push_back(k);
    std::sort(keys.begin(), keys.end());
    // At this point value_regs holds just the single-register phis and what this loop adds, so a
    // key that is neither is skipped. With steps 5 to 9 and 9 to 12, key 5 gives its register to
    // 9, and key 9, visited next, finds it there and gives it to 12.
    for (ValId k : keys)
      if (auto it = st.value_regs.find(k); it != st.value_regs.end()) {
        const VReg r = it->second;  // the insertion below may move the entries
        st.value_regs[steps->at(k).first] = r;
      }
  }
}

// With no order that follows the definitions, every value read outside its
// block gets its register up front.
void assign_cross_block_registers(FunctionState& st) {
  const IrFunction& f = *st.func;
  // Filled from instructions alone. Function parameters have no entry unless an instruction
  // defines them, so note passes over them and they get no register here.
  HashMap<ValId, std::size_t> def_pos;
  for (std::size_t p = 0; p < f.blocks.size(); ++p)
    for (const auto& i : f.blocks[p].insts) ir::for_each_def(i, [&](ValId d) { def_pos[d] = p; });
  HashSet<ValId> crossing;
  auto note = [&](ValId v, std::size_t where) {
    if (auto it = def_pos.find(v); it != def_pos.end() && it->second != where) crossing.insert(v);
  };
  for (std::size_t j = 0; j < f.blocks.size(); ++j) {
    const IrBlock& b = f.blocks[j];
    for (const auto& i : b.insts) {
      // A phi reads its operand at the end of the incoming block, not in its own. A value made in
      // block 3 and passed to a phi along the edge from block 3 therefore does not count as
      // crossing.
      if (auto* p = std::get_if<inst::Phi>(&i)) {
        for (const auto& in : p->args)
          if (in.value.is_value())
            if (auto bi = st.bid_to_idx.find(in.block); bi != st.bid_to_idx.end()) note(in.value.id(), bi->second);
        continue;
      }
      ir::for_each_used_value(i, [&](ValId v) { note(v, j); });
    }
    for (ValId v : ir::terminator_used_values(b.term)) note(v, j);
  }
  // Walking the instructions again, rather than the crossing set, ties the register numbers to
  // program order and not to the order of a hash table.
  for (const auto& b : f.blocks)
    for (const auto& i : b.insts)
      ir::for_each_def(i, [&](ValId d) {
        // Phis and stepped pointers may already own a register from assign_phi_registers, and a
        // second one would split the value between two places. Folded and stepped values are left
        // out even when they cross blocks.
        if (!crossing.contains(d) || st.value_regs.contains(d) || st.pair_regs.contains(d) ||
            st.facts.folded_values.contains(d) || st.facts.increment_stepped.contains(d) ||
            st.facts.decrement_stepped.contains(d))
          return;
        // A value with no recorded type is treated as I32 and so gets one data register.
        auto t = f.value_types.find(d);
        assign_registers(st, d, t == f.value_types.end() ? IrType::I32 : t->second);
      });
}

// A physical register is judged by its bank and a virtual one by its class. An operand that as_reg
// does not see as a register counts as no address register.
bool is_addr_reg(const VmOperand& o) {
  auto r = o.as_reg();
  if (!r) return false;
  return r->is_phys() ? r->phys_reg().bank == 1 : r->reg_class() == RegClass::Addr;
}

// A byte operation cannot use an address register: a destination fails the
// function, a source is first copied into a data register.
bool check_byte_operations(std::vector<VmBlock>& blocks, VRegCounter& counter) {
  for (auto& b : blocks) {
    for (std::size_t k = 0; k < b.instrs.size(); ++k) {
      VmInstr& i = b.instrs[k];
      // Instructions that carry text are passed over unexamined, whatever size they state.
      if (i.size != Size::Byte || i.text) continue;
      if (i.dst && is_addr_reg(*i.dst)) {
        set_bailout_reason("byte-size-addr-register-destination");
        return false;
      }
      // The copy is long, so the whole register moves and its low byte is then found in the data
      // register. The move must be built before the source is overwritten, since it reads the old
      // operand.
      if (i.src && is_addr_reg(*i.src)) {
        VReg t = counter.fresh(RegClass::Data);
        VmInstr mv = vmir::make_instr(InstrKind::Move, Size::Long, *i.src, VmOperand::reg(t));
        i.src = VmOperand::reg(t);
        // The insertion shifts the vector and may reallocate it, so the reference i must not be
        // used after this. The rewritten instruction now sits at k + 1; the extra step of k keeps
        // the loop from visiting it again.
        b.instrs.insert(b.instrs.begin() + static_cast<std::ptrdiff_t>(k), std::move(mv));
        ++k;
      }
    }
  }
  return true;
}

}  // namespace

// A topological sort in which a block waits for every block that defines a value it reads. If
// block 1 reads a value made in block 2 and nothing else crosses, the only edge is 2 to 1 and the
// order is 0, 2, 1. Among blocks that are ready the lowest position goes first, so the original
// order is kept where the values allow it.
BlockOrder block_selection_order(const IrFunction& func) {
  const std::size_t n = func.blocks.size();
  BlockOrder out;
  if (n == 0) return out;
  IndexMap<BlockId, std::size_t> index;
  for (std::size_t p = 0; p < n; ++p) index[func.blocks[p].id] = p;
  IndexMap<ValId, std::size_t> def_block;
  // Parameters count as defined in the first block, so a block that reads one waits for block 0.
  for (const auto& p : func.params) def_block[p.id] = 0;
  for (std::size_t p = 0; p < n; ++p)
    for (const auto& i : func.blocks[p].insts) ir::for_each_def(i, [&](ValId d) { def_block[d] = p; });
  // The edges, each once: gathered in a list, then sorted and made unique.
  // The heap below always takes the lowest ready block, so the order the
  // edges come in cannot change the result.
  std::vector<std::pair<std::size_t, std::size_t>> edges;
  for (std::size_t j = 0; j < n; ++j) {
    const IrBlock& b = func.blocks[j];
    // Reads of values defined in the same block, or with no known definition, add no edge.
    auto need = [&](ValId v, std::size_t at) {
      if (auto it = def_block.find(v); it != def_block.end() && it->second != at) {
        std::pair<std::size_t, std::size_t> e{it->second, at};
        // Comparing with the last edge merely keeps the list short when a block reads many values
        // of one other block; the full removal of duplicates follows after the sort.
        if (edges.empty() || edges.back() != e) edges.push_back(e);
      }
    };
    for (const auto& i : b.insts)
      if (!std::holds_alternative<inst::Phi>(i))
        ir::for_each_used_value(i, [&](ValId v) { need(v, j); });
    for (ValId v : ir::terminator_used_values(b.term)) need(v, j);
    // A phi operand is charged to the incoming block, where its copy is made. This keeps ordinary
    // loops free of cycles: a counter stepped in the latch and fed to the header's phi is read in
    // the latch itself and adds no edge back to the header.
    for (const auto& i : b.insts)
      if (auto* p = std::get_if<inst::Phi>(&i))
        for (const auto& in : p->args)
          if (in.value.is_value())
            if (auto pi = index.find(in.block); pi != index.end()) need(in.value.id(), pi->second);
  }
  std::sort(edges.begin(), edges.end());
  edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
  std::vector<std::vector<std::size_t>> to(n);
  std::vector<std::uint32_t> incoming(n, 0);
  for (const auto& [a, b] : edges) {
    to[a].push_back(b);
    ++incoming[b];
  }
  // std::greater turns the queue into a min-heap, so top is the lowest position.
  std::priority_queue<std::size_t, std::vector<std::size_t>, std::greater<>> ready;
  for (std::size_t p = 0; p < n; ++p)
    if (incoming[p] == 0) ready.push(p);
  while (!ready.empty()) {
    std::size_t p = ready.top();
    ready.pop();
    out.order.push_back(p);
    for (std::size_t q : to[p])
      if (--incoming[q] == 0) ready.push(q);
  }
  // Blocks on a cycle never come down to zero incoming edges, so a short list means a cycle, for
  // instance two blocks that each read a value of the other. The plain block order is used
  // instead, and the flag makes select_function give crossing values their registers beforehand.
  if (out.order.size() != n) {
    out.order.clear();
    for (std::size_t p = 0; p < n; ++p) out.order.push_back(p);
    out.fell_back = true;
  }
  return out;
}

namespace {

// The mask works only when a is a power of two: 10 with a = 4 gives 13 and then 12. A sum beyond
// 32 bits saturates at 0xFFFFFFFF instead of wrapping to a small depth.
std::uint32_t slot_align_up(std::uint32_t v, std::uint32_t a) {
  std::uint64_t s = std::uint64_t{v} + a - 1;
  if (s > 0xFFFFFFFFull) return 0xFFFFFFFFu;
  return static_cast<std::uint32_t>(s) & (0u - a);
}

// One alloca after stack_slot_offsets has settled its numbers: size and align are at least 4, and
// size is not yet rounded up to align.
struct FrameObject {
  ValId dst;
  std::uint32_t size, align, scope;
};

// The depth below A5 of each object placed just below the deepest object
// before it that may be alive at the same time: one of its own scope, of a
// scope around it or of one inside it. Objects of scopes side by side (the
// blocks of two cases, a loop body and the block after the loop) share the
// same bytes; with every object in one scope this is the plain sequence.
// Empty when the scope table does not describe the objects.
std::vector<std::uint32_t> scoped_depths(const IrFunction& func, const std::vector<FrameObject>& objs) {
  const auto& parents = func.scope_parents;
  const std::size_t n = parents.size();
  // Each scope's parent must have a smaller number than the scope itself. That is what guarantees
  // that the upward walks below reach scope 0 and stop.
  for (std::size_t k = 1; k < n; ++k)
    if (parents[k] >= k) return {};
  // own[s]: the deepest object of scope s; below[s]: of s and the scopes
  // inside it.
  std::vector<std::uint32_t> own(std::max<std::size_t>(n, 1), 0), below(std::max<std::size_t>(n, 1), 0);
  std::vector<std::uint32_t> out;
  out.reserve(objs.size());
  for (const FrameObject& o : objs) {
    if (o.scope != 0 && o.scope >= n) return {};
    // below covers the object's own scope and those inside it. For the scopes around it only own
    // is consulted, because their below would also count the neighbouring scopes whose bytes are
    // to be shared.
    std::uint32_t deepest = below[o.scope];
    for (std::uint32_t s = o.scope; s != 0;) {
      s = parents[s];
      deepest = std::max(deepest, own[s]);
    }
    // Take 4 bytes in scope 0, 8 in scope 1 and 12 in scope 2, both directly inside scope 0, all
    // aligned to 4. The depths are 4, 12 and 16, as scope 2 starts again under the 4 bytes of
    // scope 0; the plain sequence would reach 24.
    std::uint64_t sum = std::uint64_t{slot_align_up(deepest, o.align)} + slot_align_up(o.size, o.align);
    const std::uint32_t depth = sum > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<std::uint32_t>(sum);
    out.push_back(depth);
    own[o.scope] = std::max(own[o.scope], depth);
    // The new depth is passed up to scope 0, so an object placed later in a surrounding scope
    // lands beneath everything nested in it so far.
    for (std::uint32_t s = o.scope;; s = parents[s]) {
      below[s] = std::max(below[s], depth);
      if (s == 0) break;
    }
  }
  return out;
}

}  // namespace

// Lays the allocas out twice at most: one after another, and shared by scope where that is
// allowed. The result maps each alloca to its negative offset, or is nullopt when the frame is too
// large. A function without allocas gives an empty map.
std::optional<HashMap<ValId, std::int32_t>> stack_slot_offsets(const IrFunction& func) {
  HashMap<ValId, std::int32_t> out;
  std::vector<FrameObject> objs;
  bool scoped = false;
  for (const auto& b : func.blocks)
    for (const auto& i : b.insts)
      if (auto* a = std::get_if<inst::Alloca>(&i)) {
        // An explicit size wins and zero means the size of the type. Anything up to 4 bytes takes
        // 4, and the alignment is likewise at least 4.
        std::uint32_t size = a->size ? a->size : ir::type_byte_size(a->ty);
        if (size < 5) size = 4;
        objs.push_back({a->dst, size, a->align < 5 ? 4 : a->align, a->scope});
        scoped = scoped || a->scope != 0;
      }
  std::vector<std::uint32_t> depths;
  std::uint32_t total = 0;
  for (const FrameObject& o : objs) {
    // Both terms are multiples of the alignment, so the depth is too. After a 4-byte object, one
    // of 10 bytes aligned to 8 gets 8 + 16 = 24. Once total saturates it stays there, because
    // aligning 0xFFFFFFFF saturates again.
    std::uint64_t sum = std::uint64_t{slot_align_up(total, o.align)} + slot_align_up(o.size, o.align);
    total = sum > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<std::uint32_t>(sum);
    depths.push_back(total);
  }
  // The shared layout stands only where it makes the frame smaller.
  if (scoped && !func.returns_twice) {
    // An empty answer means the scope table was unusable, and then the plain depths stay. They
    // also stay when sharing gains nothing.
    std::vector<std::uint32_t> shared = scoped_depths(func, objs);
    if (!shared.empty() && *std::max_element(shared.begin(), shared.end()) < total) depths = std::move(shared);
  }
  for (std::size_t k = 0; k < objs.size(); ++k) {
    // Slots past the reach of d16(a5) are addressed through a long
    // offset; only a frame beyond the signed 32-bit range is refused.
    if (depths[k] > 0x7FFF0000u) return std::nullopt;
    // The limit just checked keeps the cast and the negation inside 32 bits and also catches
    // saturated depths. A depth of 24 becomes offset -24.
    out[objs[k].dst] = -static_cast<std::int32_t>(depths[k]);
  }
  return out;
}

// The facts are computed in dependency order, each pass reading what earlier ones left in
// st.facts, so moving a call can feed it half-filled tables. Registers are handed out only after
// the facts are complete, and blocks are selected only after the shared tables and phi registers
// exist.
std::optional<VmFunction> select_function(const IrFunction& func, const Prototypes& prototypes,
                                          std::uint8_t opt_level, std::uint8_t cpu, std::uint8_t fpu,
                                          bool inline_mulsi3, bool far_branches,
                                          const CalleeClobbers* callee_clobbers,
                                          const range::ReadonlyIntegerDomains* known_symbol_facts,
                                          const CcAmbient& ambient, const IrModule* module) {
  // The slot is set first, so a failure that gives no reason of its own reports the default and
  // not the reason of an earlier function.
  set_bailout_reason(kDefaultBailout);
  if (precheck_function(func, prototypes)) return std::nullopt;
  FunctionState st;
  st.func = &func;
  st.module = module;
  st.prototypes = &prototypes;
  st.callee_clobbers = callee_clobbers;
  st.settings = SelectSettings{opt_level, cpu, fpu, inline_mulsi3, far_branches, false};
  // Compares fused with their users come first because the register bank analysis takes them as
  // input.
  st.facts.fused_compares = *build_fused_compares(func.blocks);
  vmir_shared_float::run(func, st.facts.fused_compares, fpu);
  {
    BankFacts banks = analyze_register_banks(func, st.facts.fused_compares, prototypes, callee_clobbers, fpu);
    st.facts.clobbered_pointer_params = std::move(banks.clobbered_pointer_params);
    st.facts.values_live_across_calls = std::move(banks.values_live_across_calls);
    st.facts.data_bank_pointers = std::move(banks.data_bank_pointers);
    st.facts.negated_float_zeros = std::move(banks.negated_float_zeros);
    st.compare_results = std::move(banks.compare_results);
  }
  st.facts.displacement_folds = fold_displacements(func, st.facts.data_bank_pointers, st.facts.folded_values);
  std::vector<ValId> unread;
  st.facts.use_counts = use_counts(func, &unread);
  st.facts.read_counts = read_counts(st.facts.use_counts, unread);
  st.facts.indexed_addresses = find_indexed_addresses(func, cpu, st.facts.displacement_folds,
                                                      st.facts.data_bank_pointers, st.facts.use_counts,
                                                      st.facts.folded_values);
  // A null known_symbol_facts is replaced by an empty set, meaning nothing is known about any
  // symbol.
  st.facts.range_facts =
      range::analyze_ranges(func, known_symbol_facts ? *known_symbol_facts : range::ReadonlyIntegerDomains{});
  st.facts.long_div_pairs = long_div_pairs(func, st.facts.range_facts, cpu);
  st.facts.udiv_const_pairs = udiv_const_pairs(func);
  st.facts.short_div_pairs = pair_div_rem_short(func, st.facts.range_facts);
  st.facts.divl_pairs = divl_pairs(func, cpu);
  st.facts.i64_div_pairs = pair_div_rem_i64(func);
  st.facts.hot_i64_muls = hot_i64_multiplies(func, opt_level);
  st.facts.inline_i64_shifts = inline_i64_shifts(func, opt_level);
  {
    WordUse words = word_use_sets(func);
    st.facts.high_word_read = std::move(words.high);
    st.facts.low_word_read = std::move(words.low);
  }
  st.facts.hot_i32_muls = hot_i32_multiplies(func, inline_mulsi3);
  st.facts.narrow_muls = narrow_multiplies(func, st.facts.use_counts);
  match_bit_fields(func, st.facts, cpu);
  // folded_values gathers the values that earlier matches have taken over. The bit-field claims
  // must be in it before the searches for branch operands, bit tests and idioms, which receive the
  // set.
  st.facts.folded_values.insert(st.facts.bit_field_claimed.begin(), st.facts.bit_field_claimed.end());
  narrow_switches(func, st.facts);
  // With no use counts at all, the byte load and store passes are skipped and the definition table
  // is not built.
  if (!st.facts.use_counts.empty()) {
    const HashMap<ValId, const IrInst*> defs = first_defs(func);
    combine_byte_loads(func, module, st.facts, ambient.be_census, defs);
    merge_byte_stores(func, module, st.facts, ambient.be_census, defs);
  }
  fuse_read_modify_writes(func, st.facts, cpu);
  st.facts.branch_memory_operands = find_branch_memory_operands(func, st.facts, cpu, st.facts.folded_values);
  st.facts.bit_test_branches = find_bit_test_branches(func, st.facts, cpu, st.facts.folded_values);
  st.facts.stored_global_addresses = stored_global_addresses(func, st.facts.use_counts);
  // Only the value matters here, the name being kept in stored_global_addresses. This has to
  // precede the idiom search, which is handed folded_values.
  for (const auto& [v, name] : st.facts.stored_global_addresses) st.facts.folded_values.insert(v);
  {
    auto [idioms, absorbed] = recognize_idioms(func, st.facts.use_counts, st.facts.folded_values,
                                               st.facts.bit_field_claimed, st.facts.range_facts, opt_level);
    st.facts.idiom_matches = std::move(idioms);
    st.facts.folded_values.insert(absorbed.begin(), absorbed.end());
  }
  // Each entry leads from the pointer before the step to the pointer after it and the amount.
  // Early steps are recorded under the old pointer, late ones under the new pointer together with
  // the old.
  for (const auto& [k, e] : func.iv_rewrites) {
    st.facts.increment_stepped.insert(e.first);
    st.facts.pointer_steps[k] = static_cast<std::uint64_t>(e.second);
  }
  for (const auto& [k, e] : func.iv_rewrites_late) {
    st.facts.decrement_stepped.insert(e.first);
    st.facts.pre_decrements[e.first] = {k, static_cast<std::uint64_t>(e.second)};
  }
  auto slots = stack_slot_offsets(func);
  if (!slots) {
    set_bailout_reason("select-alloca-offsets");
    return std::nullopt;
  }
  st.facts.slot_offsets = std::move(*slots);
  build_tables(st);
  st.counter.opt_level = opt_level;
  BlockOrder order = block_selection_order(func);
  st.order = std::move(order.order);
  st.facts.fell_back = order.fell_back;
  assign_phi_registers(st);
  // In a definition-first order, a value's block is selected before its readers elsewhere, so only
  // the fallback order needs this. It runs after the phis so that their registers are kept.
  if (st.facts.fell_back) assign_cross_block_registers(st);

  auto blocks = select_blocks(st);
  if (!blocks) return std::nullopt;
  // Uses the same counter as selection, so the registers it adds cannot collide with those already
  // in the blocks.
  if (!check_byte_operations(*blocks, st.counter)) return std::nullopt;
  // Clears whatever reason was noted along the way, so a successful selection leaves the default
  // in the slot.
  set_bailout_reason(kDefaultBailout);
  VmFunction out;
  out.loop_hints = loop_register_hints(st);
  out.blocks = std::move(*blocks);
  return out;
}

std::optional<VmFunction> select_function_plain(const IrFunction& func) {
  return select_function_with_prototypes(func, {});
}
// Fixes level 0, cpu 0 and fpu 1, so F64 values travel in register pairs, and uses the default
// ambient.
std::optional<VmFunction> select_function_with_prototypes(const IrFunction& func, const Prototypes& p) {
  return select_function(func, p, 0, 0, 1, false, false, nullptr, nullptr, context::default_ambient());
}
std::optional<VmFunction> select_function_at_level(const IrFunction& func, const Prototypes& p,
                                                   std::uint8_t opt_level) {
  return select_function_for_cpu(func, p, opt_level, 0);
}
std::optional<VmFunction> select_function_for_cpu(const IrFunction& func, const Prototypes& p,
                                                  std::uint8_t opt_level, std::uint8_t cpu) {
  return select_function_for_target(func, p, opt_level, cpu, 1);
}
// Inline 32-bit multiplication follows from the level here: 3 turns it on, 2 does not. The
// wrappers for level and cpu end up here with fpu 1.
std::optional<VmFunction> select_function_for_target(const IrFunction& func, const Prototypes& p,
                                                     std::uint8_t opt_level, std::uint8_t cpu,
                                                     std::uint8_t fpu) {
  return select_function(func, p, opt_level, cpu, fpu, opt_level > 2, false, nullptr, nullptr,
                         context::default_ambient());
}
// Takes inline_mulsi3 from the caller instead of deriving it from the level, so both settings can
// be tried at the same level.
std::optional<VmFunction> select_function_for_cost(const IrFunction& func, const Prototypes& p,
                                                   std::uint8_t opt_level, std::uint8_t cpu,
                                                   std::uint8_t fpu, bool inline_mulsi3) {
  return select_function(func, p, opt_level, cpu, fpu, inline_mulsi3, false, nullptr, nullptr,
                         context::default_ambient());
}
// Among these wrappers, the one that lets the caller set far branches, callee clobbers and the
// ambient. Symbol facts are still passed as null.
std::optional<VmFunction> select_function_forward(const IrFunction& func, const Prototypes& p,
                                                  std::uint8_t opt_level, std::uint8_t cpu,
                                                  std::uint8_t fpu, bool inline_mulsi3,
                                                  bool far_branches,
                                                  const CalleeClobbers* callee_clobbers,
                                                  const CcAmbient& ambient) {
  return select_function(func, p, opt_level, cpu, fpu, inline_mulsi3, far_branches, callee_clobbers,
                         nullptr, ambient);
}

}  // namespace cc_core::vmir_select
