// The IR verifier.
//
// The checks run in a fixed order (blocks, ids, targets, then dominance,
// value types, definitions, per-block phi, use and type rules, and the
// stack-snapshot rules of variable-length arrays) and keep going after a
// broken rule, except that a faulty block graph ends the run early. The
// verifier builds its own maps from the function and never reads
// `value_types`, so it also catches a stale type map.
#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <utility>

#include "cc-core/dom.hpp"
#include "cc-core/ir/print.hpp"
#include "cc-core/ir/query.hpp"
#include "cc-core/ir/verify.hpp"

namespace cc_core::ir_verify {
namespace {

// Checks one function's IR and returns its broken rules as text reports; an empty list means none
// was found. The run maps block ids to positions, builds successor lists and the dominator tree,
// then records the type and definition site of each value in one walk. Only after that walk do the
// per-block checks read these records, since a use may come before its definition in block order.
// Blocks are handled by position throughout, and ids serve for lookups and report texts. The
// lookup tables outlive a run, so each must be emptied before the next function is checked.
struct DefSite {
  // The kind decides where a value may be used: a Param anywhere, a Phi anywhere in its own block,
  // an Inst only after its index. Outside the defining block, both Phi and Inst need dominance.
  enum class Kind : std::uint8_t { Param, Phi, Inst } kind = Kind::Param;
  std::size_t block = 0;
  std::size_t index = 0;
};

std::string V(ValId v) {
  return fmt::format("%{}", v);
}
std::string B(BlockId b) {
  return fmt::format("bb{}", b);
}
std::string T(IrType t) {
  return std::string(ir::type_name(t));
}

// A record by value id: the ids below the function's dense width in one
// vector, any other id (hand-written IR may name one far beyond the rest)
// in an IndexMap. The vector is kept from function to function: an entry
// counts only when it carries the current function's mark, so emptying the
// record writes nothing but the new mark.
template <class V>
class ValueSlots {
 public:
  // Empties the record for a function of dense width `width`, keeping the
  // room it has.
  void reset(std::size_t width) {
    // New entries carry mark 0, so 0 must never be the current mark, or untouched entries would
    // look filled. When the 32-bit counter wraps, old entries could also match a reused mark,
    // which is why they are all cleared before counting restarts at 1.
    if (++mark_ == 0) {
      // The marks went round: no entry may keep one.
      for (auto& e : dense_) e.mark = 0;
      mark_ = 1;
    }
    // The vector only grows, so it can be longer than width_. If an earlier function left 100
    // entries and this one has width 10, id 50 goes to far_ although dense_[50] exists. Both
    // lookups must therefore test width_, not the vector's size.
    if (dense_.size() < width) dense_.resize(width);
    width_ = width;
    far_.clear();
  }
  // Null means that v has no record for the current function; a dense entry with an older mark
  // counts as absent, even though its old value is still stored.
  const V* find(ValId v) const {
    if (v < width_) return dense_[v].mark == mark_ ? &dense_[v].value : nullptr;
    auto it = far_.find(v);
    return it == far_.end() ? nullptr : &it->second;
  }
  // The record of v, entered as `x` when v had none; true when it was.
  std::pair<V*, bool> try_emplace(ValId v, const V& x) {
    if (v < width_) {
      Entry& e = dense_[v];
      const bool fresh = e.mark != mark_;
      if (fresh) {
        e.value = x;
        e.mark = mark_;
      }
      // When the entry was not fresh, the earlier value is left untouched and x is ignored. The
      // caller gets a pointer to the earlier record and may overwrite it, as the definition walk
      // does after reporting a duplicate.
      return {&e.value, fresh};
    }
    auto [it, fresh] = far_.try_emplace(v, x);
    return {&it->second, fresh};
  }
  // The last write wins: try_emplace finds or creates the entry, and the assignment then replaces
  // whatever it held.
  void set(ValId v, const V& x) { *try_emplace(v, x).first = x; }

 private:
  struct Entry {
    V value{};
    std::uint32_t mark = 0;
  };
  std::vector<Entry> dense_;
  std::size_t width_ = 0;
  std::uint32_t mark_ = 0;
  IndexMap<ValId, V> far_;
};

// What a report names a use by: the kind of the instruction making it, or
// a fixed text; the kind's name is looked up only for a report.
struct UseKind {
  // When this is null, name() returns the fixed text instead; phi edges and terminators use that
  // form, having no ordinary instruction to name.
  const IrInst* inst = nullptr;
  std::string_view text;
  std::string_view name() const { return inst ? ir::inst_kind_name(inst_kind(*inst)) : text; }
};

// Holds the state of a single run. Only the two report lists belong to it; the graph and the value
// tables are references to storage that must outlive it. It is filled by position in verify_ir, so
// a change in member order must be matched there.
struct Verifier {
  const IrFunction& f;
  std::vector<std::string> out;
  IndexMap<BlockId, std::size_t>& index;
  std::vector<std::vector<std::size_t>>& succs;
  DomTree& tree;
  ValueSlots<DefSite>& defs;
  ValueSlots<IrType>& types;

  // The type rules of a block's instructions report after the block's use
  // rules: while `aside` is set, reports go to a list of their own that
  // joins `out` once the block is walked.
  bool aside;
  std::vector<std::string> type_reports;

  template <class... A>
  void report(fmt::format_string<A...> f2, A&&... args) {
    (aside ? type_reports : out)
        .push_back(fmt::format("fn {}: ", f.name) + fmt::format(f2, std::forward<A>(args)...));
  }

  BlockId id_of(std::size_t p) const { return f.blocks[p].id; }

  // Null stands for a value without any definition. The type checks stay silent then, because
  // check_use already reports the undefined value and a second report would add nothing.
  const IrType* type_of(ValId v) const { return types.find(v); }

  // The use sits at instruction i of the block at position b. Terminators and phi edges pass the
  // block's instruction count as i, so every instruction of that block counts as earlier. The
  // comparison is strict: an instruction at index 3 that uses its own result is reported, since 3
  // < 3 fails.
  void check_use(ValId v, std::size_t b, std::size_t i, UseKind kind) {
    const DefSite* site = defs.find(v);
    if (!site) {
      report("{} uses undefined value {} (block {})", kind.name(), V(v), B(id_of(b)));
      return;
    }
    const DefSite& d = *site;
    // This must come before the block comparison: parameter sites are stored as block 0, index 0,
    // so a use by the entry block's first instruction would otherwise be reported as too early.
    if (d.kind == DefSite::Kind::Param) return;
    if (d.block == b) {
      if (d.kind == DefSite::Kind::Phi) return;
      if (d.index < i) return;
      report("{} uses {} before its definition (block {}, instruction {})", kind.name(), V(v),
             B(id_of(b)), i);
      return;
    }
    if (tree.dominates_pos(d.block, b)) return;
    report("definition of {} in {} does not dominate {} use in {}", V(v), B(id_of(d.block)),
           kind.name(), B(id_of(b)));
  }

  // Constants are never checked, whatever type is expected. Apart from an exact match, only the
  // integer rules below let a differing value type through.
  void check_operand_type(const IrOperand& op, IrType expected, std::string_view ctx, BlockId blk) {
    if (op.is_const()) return;
    const IrType* t = type_of(op.id());
    if (!t || *t == expected) return;
    if (ir::is_integer_type(*t) && ir::is_integer_type(expected)) {
      unsigned wv = ir::int_width(*t), we = ir::int_width(expected);
      // Signedness is ignored at equal width, so I32 passes for U32. A 16-bit or 32-bit value may
      // also stand where a narrower one is expected: I32 passes for I8, but I8 for I32 and I64 for
      // I32 are both reported.
      if (wv == we) return;
      if ((wv == 16 || wv == 32) && wv > we) return;
    }
    report("{} operand type {} for {}, expected {} (block {})", ctx, T(*t), V(op.id()), T(expected),
           B(blk));
  }

  void operand_kind_error(const IrOperand& op, IrType t, std::string_view ctx, BlockId blk) {
    report("{} operand type {} for {} (block {})", ctx, T(t), V(op.id()), B(blk));
  }

  // An address may be a pointer or a 32-bit integer of either signedness. Narrower integers,
  // 64-bit integers and floats are reported.
  void check_address_operand(const IrOperand& op, std::string_view ctx, BlockId blk) {
    if (op.is_const()) return;
    const IrType* t = type_of(op.id());
    if (!t || *t == IrType::I32 || *t == IrType::U32 || *t == IrType::Ptr) return;
    operand_kind_error(op, *t, ctx, blk);
  }

  void check_count_operand(const IrOperand& op, std::string_view ctx, BlockId blk) {
    if (op.is_const()) return;
    const IrType* t = type_of(op.id());
    if (!t) return;
    // Integers of up to 32 bits pass. 64-bit integers, pointers, floats and void reach the default
    // and are reported; pointer offsets, GEP offsets, allocation sizes and switch selectors all
    // follow this rule.
    switch (*t) {
      case IrType::I8:
      case IrType::I16:
      case IrType::I32:
      case IrType::U8:
      case IrType::U16:
      case IrType::U32:
        return;
      default:
        operand_kind_error(op, *t, ctx, blk);
    }
  }

  void invalid_type(std::string_view ctx, IrType t, BlockId blk) {
    report("{} has invalid type {} (block {})", ctx, T(t), B(blk));
  }

  static bool cast_valid(const inst::Cast& c) {
    using ir::is_float_type;
    using ir::is_integer_type;
    IrType from = c.from, to = c.to;
    auto iw = [](IrType t) { return ir::int_width(t); };
    // Ranks the float types by their numeric code: F32 is 0, F64 is 1 and F80 is 2. FloatExt and
    // FloatTrunc depend on these three staying adjacent and in rising order in the enum.
    auto fw = [](IrType t) { return static_cast<int>(t) - static_cast<int>(IrType::F32); };
    switch (c.kind) {
      // A sext of an unsigned-typed value is legal: it extends the sign bit
      // of the source width whatever the type's signedness (sext.u8.i32 of
      // 200 is -56), as the constant folder does; only the widths decide.
      case IrCastKind::Sext:
      case IrCastKind::Zext:
        return is_integer_type(from) && is_integer_type(to) && iw(to) > iw(from);
      case IrCastKind::Trunc:
        // Equal widths are allowed here, unlike for the extensions, so a trunc from I32 to U32 is
        // valid.
        return is_integer_type(from) && is_integer_type(to) && iw(to) <= iw(from);
      case IrCastKind::IntToPtr:
        return is_integer_type(from) && to == IrType::Ptr;
      case IrCastKind::PtrToInt:
        return from == IrType::Ptr && is_integer_type(to);
      case IrCastKind::Bitcast:
        // Void is refused before the sizes are compared, so that a void-to-void cast can't pass as
        // a match of equal sizes.
        if (from == IrType::Void || to == IrType::Void) return false;
        if (ir::type_byte_size(from) == ir::type_byte_size(to)) return true;
        // The one bitcast allowed between unequal sizes is from an I64 constant to a float type,
        // such as F32. The same cast of an I64 value is refused.
        return from == IrType::I64 && is_float_type(to) && c.src.is_const();
      case IrCastKind::FloatExt:
        return is_float_type(from) && is_float_type(to) && fw(to) > fw(from);
      case IrCastKind::FloatTrunc:
        return is_float_type(from) && is_float_type(to) && fw(to) < fw(from);
      case IrCastKind::FloatToInt:
        return is_float_type(from) && is_integer_type(to);
      case IrCastKind::IntToFloat:
        return is_integer_type(from) && is_float_type(to);
    }
    return false;
  }

  // The type rules of one instruction.
  template <class X>
  void check_types_of(const X& x, BlockId blk) {
    using ir::is_float_type;
    using ir::is_integer_type;
    // Instruction kinds without an arm in this chain compile without complaint and get no type
    // check, so a new kind needs an arm of its own if it has type rules.
    if constexpr (std::is_same_v<X, inst::BinOp>) {
      bool ok;
      switch (x.op) {
        case IrBinOp::Add:
        case IrBinOp::Sub:
        case IrBinOp::CmpEq:
        case IrBinOp::CmpNe:
        case IrBinOp::CmpLt:
        case IrBinOp::CmpLe:
        case IrBinOp::CmpGt:
        case IrBinOp::CmpGe:
          ok = x.ty != IrType::Void;
          break;
        case IrBinOp::Mul:
        case IrBinOp::Div:
          ok = is_integer_type(x.ty) || is_float_type(x.ty);
          break;
        case IrBinOp::MulHiU:
          ok = x.ty == IrType::I64 || x.ty == IrType::U64;
          break;
        // Each operation not named above must be on integers, including the shifts; a newly added
        // operation falls under this rule unless it gets a case.
        default:
          ok = is_integer_type(x.ty);
      }
      if (!ok) invalid_type("binary operation", x.ty, blk);
      check_operand_type(x.lhs, x.ty, "binary lhs", blk);
      // In pointer arithmetic the right side is an offset, not a second pointer, so it follows the
      // count rule. Pointer comparisons fall through to the last branch, where the right side is
      // checked against Ptr itself.
      if (x.ty == IrType::Ptr && (x.op == IrBinOp::Add || x.op == IrBinOp::Sub)) {
        check_count_operand(x.rhs, "pointer offset", blk);
      } else if (x.op == IrBinOp::Shl || x.op == IrBinOp::Shr) {
        // A shift count need not match the type of the shifted value: an I64 shifted by a U8 value
        // passes. Only non-integer counts are reported.
        if (x.rhs.is_value()) {
          const IrType* t = type_of(x.rhs.id());
          if (t && !is_integer_type(*t)) operand_kind_error(x.rhs, *t, "shift count", blk);
        }
      } else {
        check_operand_type(x.rhs, x.ty, "binary rhs", blk);
      }
    } else if constexpr (std::is_same_v<X, inst::Cast>) {
      if (!cast_valid(x))
        report("invalid cast {} {} to {} (block {})", ir::cast_kind_name(x.kind), T(x.from),
               T(x.to), B(blk));
      check_operand_type(x.src, x.from, "cast source", blk);
    } else if constexpr (std::is_same_v<X, inst::Neg>) {
      if (!is_integer_type(x.ty) && !is_float_type(x.ty))
        invalid_type("unary operation", x.ty, blk);
      check_operand_type(x.src, x.ty, "unary", blk);
    } else if constexpr (std::is_same_v<X, inst::Not>) {
      if (!is_integer_type(x.ty)) invalid_type("unary operation", x.ty, blk);
      check_operand_type(x.src, x.ty, "unary", blk);
    } else if constexpr (std::is_same_v<X, inst::DynAlloca>) {
      check_count_operand(x.size, "allocation size", blk);
    } else if constexpr (std::is_same_v<X, inst::RestoreSP>) {
      check_operand_type(x.sp, IrType::Ptr, "saved stack pointer", blk);
    } else if constexpr (std::is_same_v<X, inst::Load>) {
      if (x.ty == IrType::Void) invalid_type("memory access", x.ty, blk);
      check_address_operand(x.ptr, "address", blk);
    } else if constexpr (std::is_same_v<X, inst::Store>) {
      if (x.ty == IrType::Void) invalid_type("memory access", x.ty, blk);
      check_address_operand(x.ptr, "address", blk);
      check_operand_type(x.val, x.ty, "store value", blk);
    } else if constexpr (std::is_same_v<X, inst::Gep>) {
      check_address_operand(x.base, "address", blk);
      check_count_operand(x.offset, "GEP offset", blk);
    } else if constexpr (std::is_same_v<X, inst::Call>) {
      const CallData& c = *x.data;
      if (c.ret_ty == IrType::Void && c.dst) report("void call defines a value (block {})", B(blk));
      if (!c.fn_name) check_address_operand(c.func, "indirect callee", blk);
      // An empty type list turns off the argument type checks, and arguments beyond the list are
      // accepted unchecked. With two types and three arguments the first two are checked; with
      // three types and one argument this reports, and only that one is checked.
      if (!c.param_tys.empty() && c.param_tys.size() > c.args.size())
        report("call has fewer arguments than parameter types (block {})", B(blk));
      std::size_t n = std::min(c.param_tys.size(), c.args.size());
      for (std::size_t k = 0; k < n; ++k) {
        if (c.param_tys[k] == IrType::Void) invalid_type("call parameter", IrType::Void, blk);
        check_operand_type(c.args[k], c.param_tys[k], "call argument", blk);
      }
    } else if constexpr (std::is_same_v<X, inst::Phi>) {
      if (x.ty == IrType::Void) invalid_type("phi", x.ty, blk);
    } else if constexpr (std::is_same_v<X, inst::Asm>) {
      for (const auto& o : x.data->outputs)
        if (o.ty == IrType::Void) invalid_type("assembly output", o.ty, blk);
    }
  }

  // The values an instruction uses, in the order ir::for_each_used_value
  // visits them.
  template <class X, class Fn>
  static void for_each_used_of(const X& x, Fn&& fn) {
    // Constants are skipped, so fn only gets real value ids. The order of the calls in each arm
    // sets the order of the use reports; a store names its stored value before its pointer.
    auto value = [&](const IrOperand& op) {
      if (op.is_value()) fn(op.id());
    };
    if constexpr (std::is_same_v<X, inst::BinOp>) {
      value(x.lhs);
      value(x.rhs);
    } else if constexpr (std::is_same_v<X, inst::Cast> || std::is_same_v<X, inst::Neg> ||
                         std::is_same_v<X, inst::Not>) {
      value(x.src);
    } else if constexpr (std::is_same_v<X, inst::DynAlloca>) {
      value(x.size);
    } else if constexpr (std::is_same_v<X, inst::RestoreSP>) {
      value(x.sp);
    } else if constexpr (std::is_same_v<X, inst::Load>) {
      value(x.ptr);
    } else if constexpr (std::is_same_v<X, inst::Store>) {
      value(x.val);
      value(x.ptr);
    } else if constexpr (std::is_same_v<X, inst::Gep>) {
      value(x.base);
      value(x.offset);
    } else if constexpr (std::is_same_v<X, inst::Call>) {
      // For a direct call func is not a use; run instead requires it to be the constant 0.
      if (!x.data->fn_name) value(x.data->func);
      for (const auto& a : x.data->args) value(a);
    } else if constexpr (std::is_same_v<X, inst::Phi>) {
      for (const auto& a : x.args) value(a.value);
    } else if constexpr (std::is_same_v<X, inst::Asm>) {
      for (const auto& in : x.data->inputs) value(in.operand);
    }
  }

  void check_terminator_types(const IrTerminator& t, BlockId blk) {
    if (auto* r = std::get_if<term::Ret>(&t)) {
      if (!r->value) return;
      // A value returned from a void function is reported whatever it is, constants included. The
      // operand check that follows adds a second report when the value has a known type other than
      // void.
      if (f.ret_ty == IrType::Void) {
        invalid_type("return value", IrType::Void, blk);
        check_operand_type(*r->value, IrType::Void, "return", blk);
        return;
      }
      // Values of 8 or 16 bits may be returned where the function returns 32 bits. This needs its
      // own test because check_operand_type refuses a value narrower than the expected type.
      if ((f.ret_ty == IrType::I32 || f.ret_ty == IrType::U32) && r->value->is_value()) {
        const IrType* vt = type_of(r->value->id());
        if (vt &&
            (*vt == IrType::I8 || *vt == IrType::I16 || *vt == IrType::U8 || *vt == IrType::U16))
          return;
      }
      check_operand_type(*r->value, f.ret_ty, "return", blk);
    } else if (auto* br = std::get_if<term::Br>(&t)) {
      if (br->cond.is_value()) {
        const IrType* vt = type_of(br->cond.id());
        if (vt && *vt == IrType::Void) operand_kind_error(br->cond, *vt, "branch condition", blk);
      }
    } else if (auto* s = std::get_if<term::Switch>(&t)) {
      check_count_operand(s->val, "switch selector", blk);
    }
  }

  void collect_param_types() {
    for (const auto& p : f.params) {
      if (p.ty == IrType::Void) report("parameter {} has invalid type void", V(p.id));
      types.set(p.id, p.ty);
    }
  }

  // The values an instruction defines, each with the type it has, in the
  // order ir::for_each_def visits them.
  template <class Fn>
  static void for_each_typed_def(const IrInst& inst, Fn&& fn) {
    std::visit(
        [&](const auto& x) {
          using X = std::decay_t<decltype(x)>;
          if constexpr (std::is_same_v<X, inst::BinOp>) {
            // For a comparison ty is the type of the operands, while the result is I32: a CmpLt on
            // F64 defines an I32 value.
            fn(x.dst, is_comparison(x.op) ? IrType::I32 : x.ty);
          } else if constexpr (std::is_same_v<X, inst::Cast>) {
            fn(x.dst, x.to);
          } else if constexpr (std::is_same_v<X, inst::Neg> || std::is_same_v<X, inst::Not> ||
                               std::is_same_v<X, inst::Load> || std::is_same_v<X, inst::Phi>) {
            fn(x.dst, x.ty);
          } else if constexpr (std::is_same_v<X, inst::Call>) {
            if (x.data->dst) fn(*x.data->dst, x.data->ret_ty);
          } else if constexpr (std::is_same_v<X, inst::Asm>) {
            for (const auto& o : x.data->outputs) fn(o.value, o.ty);
          } else if constexpr (requires { x.dst; }) {
            // Any other instruction with a dst field is recorded as defining a pointer. A new
            // instruction with another result type needs its own arm above, or later checks would
            // compare against the wrong type.
            fn(x.dst, IrType::Ptr);
          }
        },
        inst);
  }

  void check_phi(const inst::Phi& phi, std::size_t bp, bool seen_other,
                 const std::vector<std::size_t>& preds) {
    const IrBlock& b = f.blocks[bp];
    if (seen_other) report("phi {} in {} appears after non-phi instruction", V(phi.dst), B(b.id));
    // The entry block is the one at position 0, whatever its id.
    if (bp == 0) report("entry block phi {} has no function-entry value", V(phi.dst));
    HashSet<BlockId> seen;
    HashSet<std::size_t> pred_set(preds.begin(), preds.end());
    for (const auto& in : phi.args) {
      if (!seen.insert(in.block).second)
        report("phi {} in {} has duplicate predecessor {}", V(phi.dst), B(b.id), B(in.block));
      auto it = index.find(in.block);
      if (it != index.end() && pred_set.contains(it->second)) {
        std::size_t pp = it->second;
        // Types and dominance along an edge are checked only when both ends are reachable, but
        // duplicate and foreign predecessors are reported even in unreachable blocks.
        if (tree.reachable(bp) && tree.reachable(pp)) {
          check_operand_type(in.value, phi.ty, "phi incoming", b.id);
          // The incoming value counts as used at the end of the predecessor, not at the phi. In a
          // block of 6 instructions that loops to itself, a phi at index 0 may thus take a value
          // defined at index 4, because 4 < 6.
          if (in.value.is_value())
            check_use(in.value.id(), pp, f.blocks[pp].insts.size(),
                      UseKind{nullptr, "phi incoming edge"});
        }
      } else {
        report("phi {} in {}: {} is not a predecessor", V(phi.dst), B(b.id), B(in.block));
      }
    }
    HashSet<std::size_t> reported;
    for (std::size_t pp : tree.preds[bp]) {
      // An unreachable predecessor may be left out of the phi, and the reported set keeps one
      // missing predecessor from being named twice.
      if (!tree.reachable(pp) || reported.contains(pp)) continue;
      BlockId pid = id_of(pp);
      if (!seen.contains(pid)) {
        report("phi {} in {} is missing predecessor {}", V(phi.dst), B(b.id), B(pid));
        reported.insert(pp);
      }
    }
    if (tree.reachable(bp) && phi.args.empty())
      report("phi {} in {} has no incoming values", V(phi.dst), B(b.id));
  }

  // `any`: whether the function holds a dynamic allocation or a restore.
  void check_stack_snapshots(bool any) {
    if (!any) return;
    std::vector<std::pair<std::size_t, std::size_t>> saves;
    HashSet<ValId> tokens;
    std::vector<const IrInst*> cands;
    for (std::size_t p = 0; p < f.blocks.size(); ++p) {
      if (!tree.reachable(p)) continue;
      const auto& insts = f.blocks[p].insts;
      for (std::size_t i = 0; i < insts.size(); ++i) {
        if (const auto* s = inst_as<inst::SaveSP>(insts[i])) {
          saves.emplace_back(p, i);
          // Tokens are the values accepted as saved stack pointers. Results of save_sp are
          // certain; pointer-to-pointer bitcasts and pointer phis are entered provisionally and
          // must prove themselves in the loop below.
          tokens.insert(s->dst);
        } else if (const auto* c = inst_as<inst::Cast>(insts[i])) {
          if (c->kind == IrCastKind::Bitcast && c->from == IrType::Ptr && c->to == IrType::Ptr) {
            cands.push_back(&insts[i]);
            tokens.insert(c->dst);
          }
        } else if (const auto* ph = inst_as<inst::Phi>(insts[i])) {
          if (ph->ty == IrType::Ptr) {
            cands.push_back(&insts[i]);
            tokens.insert(ph->dst);
          }
        }
      }
    }
    // Starting full and removing lets cycles survive. Say %8 is a phi of %3 and %9, and %9 is a
    // bitcast of %8: if %3 comes from save_sp both stay, but if %3 is a load, %8 is dropped and
    // then %9. Each repeated round has removed at least one token, so the loop ends.
    bool removed = true;
    while (removed) {
      removed = false;
      for (const IrInst* ci : cands) {
        if (const auto* c = inst_as<inst::Cast>(*ci)) {
          if (!tokens.contains(c->dst)) continue;
          if (!(c->src.is_value() && tokens.contains(c->src.id()))) {
            tokens.erase(c->dst);
            removed = true;
          }
        } else if (const auto* ph = inst_as<inst::Phi>(*ci)) {
          if (!tokens.contains(ph->dst)) continue;
          bool keep = !ph->args.empty();
          for (const auto& in : ph->args) {
            auto it = index.find(in.block);
            if (it == index.end() || !tree.reachable(it->second)) continue;
            if (!(in.value.is_value() && tokens.contains(in.value.id()))) keep = false;
          }
          if (!keep) {
            tokens.erase(ph->dst);
            removed = true;
          }
        }
      }
    }
    for (std::size_t p = 0; p < f.blocks.size(); ++p) {
      if (!tree.reachable(p)) continue;
      const auto& insts = f.blocks[p].insts;
      for (std::size_t i = 0; i < insts.size(); ++i) {
        if (inst_as<inst::DynAlloca>(insts[i])) {
          bool ok = false;
          for (auto [sb, si] : saves) {
            // Within one block the save must come first: a save at index 5 does not cover an
            // allocation at index 2. The sb != p test is needed because a block dominates itself,
            // which would let that later save through.
            if ((sb == p && si < i) || (sb != p && tree.dominates_pos(sb, p))) {
              ok = true;
              break;
            }
          }
          if (!ok)
            report("dynamic allocation has no dominating stack snapshot (block {}, instruction {})",
                   B(id_of(p)), i);
        } else if (const auto* r = inst_as<inst::RestoreSP>(insts[i])) {
          if (r->sp.is_const() || !tokens.contains(r->sp.id()))
            report("restore_sp requires a saved stack token (block {}, instruction {})",
                   B(id_of(p)), i);
        }
      }
    }
  }

  void run() {
    if (f.blocks.empty()) {
      report("has no basic blocks");
      return;
    }
    for (std::size_t p = 0; p < f.blocks.size(); ++p) {
      auto [it, fresh] = index.try_emplace(f.blocks[p].id, p);
      if (!fresh) {
        report("duplicate block {}", B(f.blocks[p].id));
        // A repeated id ends up naming its last block, which only affects the remaining graph
        // checks because the run stops before dominance.
        it->second = p;
      }
    }
    succs.resize(f.blocks.size());
    for (auto& l : succs) l.clear();
    for (std::size_t p = 0; p < f.blocks.size(); ++p) {
      for (BlockId s : ir::successors(f.blocks[p].term)) {
        auto it = index.find(s);
        if (it == index.end()) {
          report("{} has missing target {}", B(f.blocks[p].id), B(s));
          continue;
        }
        auto& l = succs[p];
        // Each target is listed once, so a switch with two cases leading to the same block yields
        // a single edge.
        if (std::find(l.begin(), l.end(), it->second) == l.end()) l.push_back(it->second);
      }
    }
    if (!out.empty()) return;
    dom::compute_idoms_into(tree, succs, f.blocks.size());
    collect_param_types();
    for (const auto& p : f.params) {
      if (!defs.try_emplace(p.id, DefSite{DefSite::Kind::Param, 0, 0}).second)
        report("param {} defined more than once", V(p.id));
    }
    // Every instruction's values, their types and definition sites, in one
    // walk: no check reads a type before the walk is over.
    bool dynamic_stack = false;
    for (std::size_t bp = 0; bp < f.blocks.size(); ++bp) {
      const auto& insts = f.blocks[bp].insts;
      for (std::size_t i = 0; i < insts.size(); ++i) {
        const IrInstKind kind = inst_kind(insts[i]);
        dynamic_stack |= kind == IrInstKind::DynAlloca || kind == IrInstKind::RestoreSP;
        const DefSite site{kind == IrInstKind::Phi ? DefSite::Kind::Phi : DefSite::Kind::Inst, bp,
                           i};
        for_each_typed_def(insts[i], [&](ValId d, IrType t) {
          types.set(d, t);
          auto [at, fresh] = defs.try_emplace(d, site);
          if (!fresh) {
            // The newest definition replaces the old site, just as types.set replaced the type, so
            // both tables describe the same definition in later checks.
            report("{} defined more than once (block {})", V(d), B(f.blocks[bp].id));
            *at = site;
          }
        });
      }
    }
    for (std::size_t bp = 0; bp < f.blocks.size(); ++bp) {
      const IrBlock& b = f.blocks[bp];
      const auto& preds = tree.preds[bp];
      const bool reachable = tree.reachable(bp);
      bool seen_other = false;
      type_reports.clear();
      for (std::size_t i = 0; i < b.insts.size(); ++i) {
        const IrInst& inst = b.insts[i];
        // One visit per instruction: its phi or use rules and the direct
        // call rule report at once, its type rules after the block's last
        // instruction.
        std::visit(
            [&](const auto& x) {
              using X = std::decay_t<decltype(x)>;
              if constexpr (std::is_same_v<X, inst::Phi>) {
                check_phi(x, bp, seen_other, preds);
              } else {
                // A Nop does not end the run of phis at the head of a block, so a phi may follow
                // one.
                if constexpr (!std::is_same_v<X, inst::Nop>) seen_other = true;
                if (reachable) {
                  const UseKind kind{&inst, {}};
                  for_each_used_of(x, [&](ValId v) { check_use(v, bp, i, kind); });
                }
              }
              if constexpr (std::is_same_v<X, inst::Call>) {
                if (x.data->fn_name && !(x.data->func == IrOperand::c(0)))
                  report("direct call @{} has non-Const(0) func value (block {})", *x.data->fn_name,
                         B(b.id));
              }
              if (reachable) {
                // The flag must be cleared again before the next instruction, or its use and phi
                // reports would land in the wrong list.
                aside = true;
                check_types_of(x, b.id);
                aside = false;
              }
            },
            inst);
      }
      if (reachable) {
        for (auto& r : type_reports) out.push_back(std::move(r));
        check_terminator_types(b.term, b.id);
        ir::for_each_terminator_operand(b.term, [&](const IrOperand& op) {
          if (op.is_value()) check_use(op.id(), bp, b.insts.size(), UseKind{nullptr, "terminator"});
        });
      }
    }
    check_stack_snapshots(dynamic_stack);
  }
};

// The verifier's tables by block and value, kept per thread so that a run
// over a small function allocates nothing.
struct Tables {
  IndexMap<BlockId, std::size_t> index;
  ValueSlots<DefSite> defs;
  ValueSlots<IrType> types;
};

}  // namespace

std::vector<std::string> verify_ir(const IrFunction& f, VerifyScratch& scratch) {
  thread_local Tables t;
  const std::size_t width = ir::dense_value_width(f);
  // Without this, block ids left from the previous function would be reported as duplicates in
  // this one.
  t.index.clear();
  t.defs.reset(width);
  t.types.reset(width);
  Verifier v{f, {}, t.index, scratch.succs, scratch.tree, t.defs, t.types, false, {}};
  v.run();
  return std::move(v.out);
}

std::vector<std::string> verify_ir(const IrFunction& f) {
  // The verifier runs after every step on every function: one set of lists
  // per thread keeps them from being made and freed each time.
  thread_local VerifyScratch scratch;
  return verify_ir(f, scratch);
}

}  // namespace cc_core::ir_verify
