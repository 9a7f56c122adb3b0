// The "xref" block: symbols the module uses but does not define, and the
// runtime routines the code will call for what the processor cannot do in
// line. The choice is made from the IR before any function is compiled, with
// the same rule for 64-bit multiplies that selection applies.
#include <algorithm>
#include <set>

#include "backend/codegen/backend.hpp"
#include "backend/vmir_select/select.hpp"
#include "backend/vmir_select/selectors.hpp"
#include "opt/licm/loops.hpp"

namespace cc_core::codegen {
namespace {

bool is_64(IrType t) { return t == IrType::I64 || t == IrType::U64; }
// Pointer and floating types answer false here and in is_64, so an operation on a pointer type
// asks for no integer routine below.
bool is_32_or_less(IrType t) {
  switch (t) {
    case IrType::I8: case IrType::I16: case IrType::I32: case IrType::U8: case IrType::U16: case IrType::U32:
      return true;
    default: return false;
  }
}
bool is_signed(IrType t) { return t == IrType::I8 || t == IrType::I16 || t == IrType::I32 || t == IrType::I64; }
bool is_float(IrType t) { return t == IrType::F32 || t == IrType::F64 || t == IrType::F80; }

// The 64-bit shifts expanded in line at level 2 and above.
HashSet<ValId> inline_shifts(const IrFunction& f, std::uint8_t level) {
  // Constant counts from 0 to 63 neither enter the set nor use up its 32 places, because the
  // collector passes them over by its own test. A constant outside that range, such as 64, is
  // treated like a variable count. Below level 2 the set stays empty, so each such shift then
  // names its routine.
  HashSet<ValId> out;
  if (level < 2) return out;
  for (const IrBlock& b : f.blocks)
    for (const IrInst& i : b.insts) {
      const auto* bo = inst_as<inst::BinOp>(i);
      if (!bo || (bo->op != IrBinOp::Shl && bo->op != IrBinOp::Shr) || !is_64(bo->ty)) continue;
      if (bo->rhs.is_const() && bo->rhs.constant() >= 0 && bo->rhs.constant() < 64) continue;
      out.insert(bo->dst);
      // The first 32 in block and instruction order win; a 33rd in the same function goes to the
      // runtime routine.
      if (out.size() == 32) return out;
    }
  return out;
}

// 64-bit divisions and remainders served by one combined call: the pairs
// selection makes, found by the same rule.
HashSet<ValId> divmod_pairs(const IrFunction& f) {
  HashSet<ValId> out;
  // Keeps just the first member of each entry; the collector tests the dst of a division and of a
  // remainder against this set to choose the combined routine.
  for (const auto& pair : vmir_select::pair_div_rem_i64(f)) out.insert(pair.first);
  return out;
}
// Whether a 64-bit division uses the 64/32 divide, as selection decides it.
bool divisor_fits_u32(const IrFunction& f, vmir_select::DefinitionIndex& defs, IrType t,
                      const IrOperand& n, const IrOperand& d) {
  return vmir_select::div64_operands_fit_32(f, defs, t, n, d);
}

}  // namespace

// Picks up to four 64-bit multiplies inside loops, the deepest first. The choice rests on the IR
// and the level alone, so repeating it on the same function gives the same set. With multiplies
// found at depths 1, 2, 1, 3, 1 the order becomes 3, 2, 1, 1, 1, and the last one found is left
// out.
HashSet<ValId> select_inline_mul64(const IrFunction& f, std::uint8_t level) {
  HashSet<ValId> out;
  if (level == 0) return out;
  auto depths = licm::loop_depths(f);
  std::vector<std::pair<std::uint32_t, ValId>> found;
  for (std::size_t bi = 0; bi < f.blocks.size(); ++bi) {
    // A block without an entry counts as depth 0, and its multiplies are no candidates even when
    // fewer than four others were found.
    auto it = depths.find(f.blocks[bi].id);
    std::uint32_t d = it == depths.end() ? 0 : it->second;
    if (d == 0) continue;
    for (const IrInst& i : f.blocks[bi].insts)
      if (const auto* bo = inst_as<inst::BinOp>(i); bo && bo->op == IrBinOp::Mul && is_64(bo->ty))
        found.emplace_back(d, bo->dst);
  }
  // The sort must be stable: multiplies of equal depth keep block and instruction order, which
  // settles who gets the last of the four places.
  std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  for (std::size_t k = 0; k < found.size() && k < 4; ++k) out.insert(found[k].second);
  return out;
}

namespace {

// The symbols the module's text defines: its functions, globals and aliases.
HashSet<std::string> defined_symbols(const IrModule& m, const SymbolContext& ctx, const BackendSwitches& sw) {
  HashSet<std::string> defined;
  // A function without blocks is just a declaration, so its name stays out and a use of it becomes
  // an external reference.
  for (const IrFunction& f : m.functions)
    if (!f.blocks.empty()) defined.insert(function_symbol_name(f, sw.fastcall_alias));
  for (const IrGlobal& g : m.globals) defined.insert(symbol_of(ctx, g.name));
  for (const auto& [alias, target] : m.aliases) defined.insert(symbol_of(ctx, alias));
  return defined;
}

}  // namespace

// Returns the names sorted and without duplicates, since they gather in a std::set. When only is
// given it limits the functions scanned, by IR name and not by symbol name; the defined set and
// the relocations of globals still cover the whole module.
std::vector<std::string> collect_external_references(const IrModule& m, const SymbolContext& ctx,
                                                     const BackendSwitches& sw,
                                                     const HashSet<std::string>* only) {
  const HashSet<std::string> defined = defined_symbols(m, ctx, sw);
  std::set<std::string> refs;
  auto add = [&](const std::string& sym) {
    if (!defined.contains(sym)) refs.insert(sym);
  };
  std::uint8_t cpu = sw.cpu;
  for (const IrFunction& f : m.functions) {
    if (only && !only->contains(f.name)) continue;
    HashSet<ValId> pairs = divmod_pairs(f);
    HashSet<ValId> muls = select_inline_mul64(f, sw.level);
    HashSet<ValId> shifts = inline_shifts(f, sw.level);
    vmir_select::DefinitionIndex definitions;
    for (const IrBlock& b : f.blocks)
      for (const IrInst& i : b.insts) {
        if (const auto* ga = inst_as<inst::GlobalAddr>(i)) {
          if (ga->name.compare(0, 6, "__str_") != 0) add(symbol_of(ctx, ga->name));
        } else if (const auto* c = inst_as<inst::Call>(i)) {
          if (c->data->fn_name) {
            const std::string& n = *c->data->fn_name;
            bool alias = sw.fastcall_alias && c->data->conv == IrCallConv::Fastcall;
            add(asm_symbol_name(n, alias));
          }
        } else if (const auto* bo = inst_as<inst::BinOp>(i)) {
          IrType t = bo->ty;
          bool s = is_signed(t);
          if (is_32_or_less(t) && cpu == 0) {
            if (bo->op == IrBinOp::Mul) refs.insert("___mulsi3");
            if (bo->op == IrBinOp::Div) refs.insert(s ? "___divsi3" : "___udivsi3");
            // Selection calls the remainder routine, or divides and multiplies back.
            if (bo->op == IrBinOp::Rem) {
              if (s) {
                refs.insert("___modsi3");
                refs.insert("___divsi3");
                refs.insert("___mulsi3");
              } else {
                refs.insert("___umodsi3");
                refs.insert("___udivsi3");
              }
            }
          } else if (is_64(t)) {
            // The operand test runs just for cpu 1 to 3; with other values each 64-bit division or
            // remainder names a routine.
            bool hw_div =
                cpu >= 1 && cpu <= 3 && divisor_fits_u32(f, definitions, t, bo->lhs, bo->rhs);
            switch (bo->op) {
              case IrBinOp::Mul:
                // For cpu 0 and 4 a multiply outside the chosen set needs the routine; with other
                // cpu values no 64-bit multiply adds this name.
                if ((cpu == 0 || cpu == 4) && !muls.contains(bo->dst)) refs.insert("___muldi3");
                break;
              case IrBinOp::Div:
                // The two halves of a pair insert the same name, which the set keeps once. A
                // signed division gives ___divmoddi4 when paired and ___divdi3 when alone.
                if (!hw_div)
                  refs.insert(pairs.contains(bo->dst) ? (s ? "___divmoddi4" : "___udivmoddi4")
                                                      : (s ? "___divdi3" : "___udivdi3"));
                break;
              case IrBinOp::Rem:
                if (!hw_div)
                  refs.insert(pairs.contains(bo->dst) ? (s ? "___divmoddi4" : "___udivmoddi4")
                                                      : (s ? "___moddi3" : "___umoddi3"));
                break;
              case IrBinOp::Shl:
              case IrBinOp::Shr: {
                bool small_const = bo->rhs.is_const() && bo->rhs.constant() >= 0 && bo->rhs.constant() < 64;
                // A left shift is the same for both signs; a right shift must copy the sign bit
                // for signed types and bring in zeros for unsigned ones, hence two routines.
                if (!small_const && !shifts.contains(bo->dst))
                  refs.insert(bo->op == IrBinOp::Shl ? "___ashldi3" : s ? "___ashrdi3" : "___lshrdi3");
                break;
              }
              case IrBinOp::MulHiU: refs.insert("___umulhi64"); break;
              default: break;
            }
          }
          // F64 and F80 share the double routines, and an operation other than the four arithmetic
          // ones is taken as a comparison.
          if (sw.fpu == 1 && is_float(t)) {
            bool sf = t == IrType::F32;
            switch (bo->op) {
              case IrBinOp::Add: refs.insert(sf ? "__addsf3" : "__adddf3"); break;
              case IrBinOp::Sub: refs.insert(sf ? "__subsf3" : "__subdf3"); break;
              case IrBinOp::Mul: refs.insert(sf ? "__mulsf3" : "__muldf3"); break;
              case IrBinOp::Div: refs.insert(sf ? "__divsf3" : "__divdf3"); break;
              default: refs.insert(sf ? "__cmpsf2" : "__cmpdf2"); break;
            }
          }
        } else if (const auto* ca = inst_as<inst::Cast>(i); ca && sw.fpu == 1) {
          switch (ca->kind) {
            case IrCastKind::FloatExt: refs.insert("__extendsfdf2"); break;
            case IrCastKind::FloatTrunc: refs.insert("__truncdfsf2"); break;
            case IrCastKind::FloatToInt: {
              // An unsigned 32-bit result comes from the 64-bit routine's low word.
              bool sf = ca->from == IrType::F32;
              // A float of 3000000000 is above 2147483647, the signed 32-bit maximum, yet fits the
              // signed 64-bit routine, so U32 goes with I64. U64 needs the unsigned routine
              // because its upper half is beyond signed 64 bits.
              if (ca->to == IrType::U64)
                refs.insert(sf ? "__fixunssfdi" : "__fixunsdfdi");
              else if (ca->to == IrType::I64 || ca->to == IrType::U32)
                refs.insert(sf ? "__fixsfdi" : "__fixdfdi");
              else
                refs.insert(sf ? "__fixsfsi" : "__fixdfsi");
              break;
            }
            case IrCastKind::IntToFloat: {
              bool to_sf = ca->to == IrType::F32, sg = is_signed(ca->from);
              if (is_64(ca->from))
                refs.insert(to_sf ? (sg ? "__floatdisf" : "__floatundisf") : (sg ? "__floatdidf" : "__floatundidf"));
              else
                refs.insert(to_sf ? (sg ? "__floatsisf" : "__floatunsisf") : (sg ? "__floatsidf" : "__floatunsidf"));
              break;
            }
            default: break;
          }
        } else if (const auto* ng = inst_as<inst::Neg>(i); ng && sw.fpu == 1 && is_float(ng->ty)) {
          refs.insert(ng->ty == IrType::F32 ? "__negsf2" : "__negdf2");
        }
      }
  }
  // A string literal is defined by this text too; an xref would only make
  // its name global.
  for (const IrGlobal& g : m.globals)
    for (const GlobalReloc& r : g.relocs)
      if (r.symbol.compare(0, 6, "__str_") != 0) add(symbol_of(ctx, r.symbol));
  return {refs.begin(), refs.end()};
}

// Runs over machine instructions and returns, sorted, the call and jump targets that neither the
// module defines, nor known holds, nor a label in one of the lists provides.
std::vector<std::string> unforeseen_call_targets(const IrModule& m, const SymbolContext& ctx,
                                                 const BackendSwitches& sw, const std::vector<std::string>& known,
                                                 const std::vector<const std::vector<MiInstr>*>& lists) {
  HashSet<std::string> skip = defined_symbols(m, ctx, sw);
  for (const std::string& k : known) skip.insert(k);
  // Labels of all lists are gathered before the first target is looked at, because a call in one
  // list may lead to a label in a later one.
  for (const auto* list : lists)
    for (const MiInstr& mi : *list)
      if (mi.label && mi.label->kind == machine::MachineSymbol::Kind::Global) skip.insert(mi.label->name);
  std::set<std::string> out;
  for (const auto* list : lists)
    for (const MiInstr& mi : *list) {
      if (mi.kind != m680x0::InstrKind::Jsr && mi.kind != m680x0::InstrKind::Bsr &&
          mi.kind != m680x0::InstrKind::Jmp) continue;
      if (!mi.target || mi.target->kind != machine::MachineSymbol::Kind::Global) continue;
      if (!skip.contains(mi.target->name)) out.insert(mi.target->name);
    }
  return {out.begin(), out.end()};
}

}  // namespace cc_core::codegen
