// Lowered function bodies run on a small evaluator of the IR's integer
// subset: each data case holds C functions, and the expected text holds
// the value that each function whose name begins with "run_" (taking no
// parameters) returns. Every function must verify. The evaluator knows the
// instructions that lowering emits for integer and pointer code; calls go
// to the module's own functions, and "malloc" and "free" are its own.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "cc-core/ir/verify.hpp"
#include "cc-core/lex.hpp"
#include "cc-core/lower/unit.hpp"
#include "cc-core/parse.hpp"
#include "lower_support.hpp"
#include "test_support/golden.hpp"

namespace {

using namespace cc_core;

// A value in its type's canonical form: signed types sign-extended,
// unsigned types and pointers zero-extended to 64 bits.
std::int64_t canon(IrType t, std::int64_t v) {
  const unsigned w = ir::int_width(t);
  // A 64-bit value fills the host type already, and shifting by 64 below would be undefined; a
  // type of width 0 passes through unchanged.
  if (w == 0 || w == 64) return v;
  const std::uint64_t mask = (std::uint64_t{1} << w) - 1;
  std::uint64_t u = static_cast<std::uint64_t>(v) & mask;
  // For 200 the low byte is 0xc8: as I8 its top bit is set and the result is -56, as U8 it stays
  // 200.
  if (ir::is_signed_type(t) && (u >> (w - 1)) != 0) u |= ~mask;
  return static_cast<std::int64_t>(u);
}

// One machine serves one run: call executes a function, and nested calls share its memory, stack
// pointer, globals and step count. The stack grows down from the top of the 1 MiB memory, while
// globals and malloc blocks grow up from 0x1000. A fault is never cleared and ends the run, so
// each tested function needs a fresh machine.
struct Machine {
  const IrModule& module;
  std::vector<std::uint8_t> mem = std::vector<std::uint8_t>(1 << 20);
  std::uint32_t sp = 1 << 20;
  // Nothing is placed below 0x1000, so a null pointer, or a small offset from one, fails check
  // instead of reading data.
  std::uint32_t heap = 0x1000;
  std::uint64_t steps = 0;
  std::string fault = {};
  HashMap<std::string, std::uint32_t> globals = {};

  bool check(std::uint32_t at, std::uint32_t n) {
    // The last comparison catches wrap-around: at 0xFFFFFFFE with 4 bytes the sum is 2, which lies
    // within the memory size but below the start.
    if (at >= 0x1000 && at + n <= mem.size() && at + n >= at) return true;
    if (fault.empty()) fault = fmt::format("access of {} bytes at {:#x}", n, at);
    return false;
  }
  std::int64_t load(IrType t, std::uint32_t at) {
    const std::uint32_t n = ir::type_byte_size(t);
    // A refused access still yields a value so that the current instruction can finish; call sees
    // the fault before it goes on.
    if (!check(at, n)) return 0;
    std::uint64_t v = 0;
    for (std::uint32_t i = 0; i < n; ++i) v = v << 8 | mem[at + i];  // big-endian
    return canon(t, static_cast<std::int64_t>(v));
  }
  void store(IrType t, std::int64_t v, std::uint32_t at) {
    const std::uint32_t n = ir::type_byte_size(t);
    if (!check(at, n)) return;
    // The lowest byte goes to the highest address, matching load. The test decrements before the
    // body runs, so i goes from n - 1 down to 0 without passing below zero.
    for (std::uint32_t i = n; i-- > 0;) {
      mem[at + i] = static_cast<std::uint8_t>(v);
      v = static_cast<std::int64_t>(static_cast<std::uint64_t>(v) >> 8);
    }
  }
  std::uint32_t reserve(std::int64_t size, std::uint32_t align) {
    align = std::max<std::uint32_t>(align, 2);
    // The mask rounds down and needs an alignment that is a power of two: 5 bytes aligned to 2
    // from 1048576 give 1048571, then 1048570.
    sp = static_cast<std::uint32_t>((sp - static_cast<std::uint32_t>(size)) & ~(align - 1));
    // The stack has the upper half of the memory; malloc faults when the heap passes the same
    // middle.
    if (sp < mem.size() / 2 && fault.empty()) fault = "stack overflow";
    return sp;
  }

  // A global object of the module, placed on the heap at its first use
  // with its initial bytes (address entries are not filled in).
  std::uint32_t global(const std::string& name) {
    // Later uses get the address of the first one, so a static object keeps its value between
    // calls within a run.
    if (auto it = globals.find(name); it != globals.end()) return it->second;
    for (const IrGlobal& g : module.globals)
      if (g.name == name) {
        const std::uint32_t at = heap;
        // An empty object still takes room, which gives it an address of its own, and sizes round
        // up to 4: 5 bytes take 8.
        heap += (std::max<std::uint32_t>(g.size, 1) + 3) & ~3u;
        // An object without initial bytes reads as zero, since memory starts zeroed and heap room
        // is not handed out twice.
        if (g.init)
          for (std::size_t i = 0; i < g.init->size() && i < g.size; ++i) mem[at + i] = (*g.init)[i];
        globals.emplace(name, at);
        return at;
      }
    if (fault.empty()) fault = "unknown global " + name;
    return 0;
  }

  // The operands must be in canonical form. The work is then done in 64 bits and canon cuts the
  // result back to the type's width.
  static std::int64_t binop(IrBinOp op, IrType t, std::int64_t a, std::int64_t b, bool& bad) {
    const bool sgn = ir::is_signed_type(t);
    // Sums, differences and products are formed on unsigned copies, because signed overflow would
    // be undefined in the host while the tested code is expected to wrap.
    const auto ua = static_cast<std::uint64_t>(a), ub = static_cast<std::uint64_t>(b);
    const unsigned w = ir::int_width(t);
    switch (op) {
      case IrBinOp::Add:
        return canon(t, static_cast<std::int64_t>(ua + ub));
      case IrBinOp::Sub:
        return canon(t, static_cast<std::int64_t>(ua - ub));
      case IrBinOp::Mul:
        return canon(t, static_cast<std::int64_t>(ua * ub));
      case IrBinOp::Div:
      case IrBinOp::Rem:
        // The bad flag leaves the message to call, which knows the function's name.
        if (b == 0) {
          bad = true;
          return 0;
        }
        if (sgn) return canon(t, op == IrBinOp::Div ? a / b : a % b);
        return canon(t, static_cast<std::int64_t>(op == IrBinOp::Div ? ua / ub : ua % ub));
      // And and Or of two canonical values are canonical again, so no conversion is needed.
      case IrBinOp::And:
        return a & b;
      case IrBinOp::Or:
        return a | b;
      case IrBinOp::Xor:
        return canon(t, a ^ b);
      case IrBinOp::Shl:
        // The mask keeps the host's shift defined. It does not reduce the count to the type's
        // width: 1 << 33 as I32 moves the bit out of the low 32 and gives 0.
        return canon(t, static_cast<std::int64_t>(ua << (ub & 63)));
      case IrBinOp::Shr:
        // For the same 32 bits, -8 >> 1 is -4 when signed, while 0xFFFFFFF8 >> 1 is 0x7FFFFFFC
        // when unsigned.
        return canon(t, sgn ? a >> (ub & 63) : static_cast<std::int64_t>(ua >> (ub & 63)));
      case IrBinOp::MulHiU:
        // The full product of two 32-bit values fits in 64 bits, so the shift leaves its upper
        // half: 0xFFFFFFFF * 2 is 0x1FFFFFFFE, whose upper half is 1.
        return canon(t, static_cast<std::int64_t>((ua * ub) >> w));
      case IrBinOp::CmpEq:
        return a == b;
      case IrBinOp::CmpNe:
        return a != b;
      case IrBinOp::CmpLt:
        return sgn ? a < b : ua < ub;
      case IrBinOp::CmpLe:
        return sgn ? a <= b : ua <= ub;
      case IrBinOp::CmpGt:
        return sgn ? a > b : ua > ub;
      case IrBinOp::CmpGe:
        return sgn ? a >= b : ua >= ub;
    }
    bad = true;
    return 0;
  }

  // Runs one function; calls recurse, which the fixed test programs bound.
  std::optional<std::int64_t> call(const std::string& name, const std::vector<std::int64_t>& args) {
    // malloc takes from the same rising heap as the globals, and free gives nothing back, so a
    // freed block keeps its contents and its address is not used again.
    if (name == "malloc") {
      const std::uint32_t at = heap;
      heap += (static_cast<std::uint32_t>(args.at(0)) + 3) & ~3u;
      if (heap > mem.size() / 2) fault = "heap exhausted";
      return at;
    }
    if (name == "free") return 0;
    const IrFunction* f = nullptr;
    // A function without blocks is a declaration and cannot be run, so a call of it counts as
    // unknown.
    for (const IrFunction& g : module.functions)
      if (g.name == name && !g.blocks.empty()) f = &g;
    if (!f) {
      fault = "call of unknown function " + name;
      return std::nullopt;
    }
    // The values belong to this call alone, which keeps the levels of a recursion apart.
    HashMap<ValId, std::int64_t> vals;
    // Arguments take the parameter's type on entry. A missing one leaves its id unset, which get
    // reports when it is read.
    for (std::size_t i = 0; i < f->params.size() && i < args.size(); ++i)
      vals[f->params[i].id] = canon(f->params[i].ty, args[i]);
    // A value as it was set; a constant in the type it is used as (offsets,
    // conditions and switch values count as I32).
    auto get = [&](IrOperand o, IrType t) -> std::int64_t {
      if (o.is_const()) return canon(t, o.constant());
      auto it = vals.find(o.id());
      if (it == vals.end()) {
        if (fault.empty()) fault = fmt::format("{}: %{} read before it is set", name, o.id());
        return 0;
      }
      return it->second;
    };
    const std::uint32_t entry_sp = sp;
    BlockId at = 0;
    for (;;) {
      const IrBlock& blk = f->blocks.at(at);
      for (const IrInst& inst : blk.insts) {
        // The count runs across nested calls, so an endless loop or a long recursion ends as a
        // fault instead of hanging the test.
        if (++steps > 50'000'000 && fault.empty()) fault = "too many steps";
        if (!fault.empty()) return std::nullopt;
        bool bad = false;
        std::visit(
            [&](const auto& k) {
              using K = std::decay_t<decltype(k)>;
              if constexpr (std::is_same_v<K, inst::BinOp>) {
                vals[k.dst] = binop(k.op, k.ty, get(k.lhs, k.ty), get(k.rhs, k.ty), bad);
              } else if constexpr (std::is_same_v<K, inst::Cast>) {
                if (ir::is_float_type(k.from) || ir::is_float_type(k.to)) {
                  bad = true;
                  return;
                }
                std::int64_t v = get(k.src, k.from);
                // Canonical signed values carry their sign, so zero extension must first read them
                // as unsigned: the I8 value -1 becomes 255 and then stays 255 as I32, where a
                // plain conversion would give -1.
                if (k.kind == IrCastKind::Zext)
                  v = canon(k.from == IrType::I8    ? IrType::U8
                            : k.from == IrType::I16 ? IrType::U16
                            : k.from == IrType::I32 ? IrType::U32
                                                    : k.from,
                            v);
                vals[k.dst] = canon(k.to, v);
              } else if constexpr (std::is_same_v<K, inst::Neg>) {
                vals[k.dst] = canon(k.ty, static_cast<std::int64_t>(
                                              0 - static_cast<std::uint64_t>(get(k.src, k.ty))));
              } else if constexpr (std::is_same_v<K, inst::Not>) {
                vals[k.dst] = canon(k.ty, ~get(k.src, k.ty));
              } else if constexpr (std::is_same_v<K, inst::Alloca>) {
                // A scalar slot gives its type, not a size.
                vals[k.dst] = reserve(k.size ? k.size : ir::type_slot_size(k.ty), k.align);
              } else if constexpr (std::is_same_v<K, inst::DynAlloca>) {
                vals[k.dst] = reserve(get(k.size, IrType::U32), 2);
              } else if constexpr (std::is_same_v<K, inst::SaveSP>) {
                vals[k.dst] = sp;
              } else if constexpr (std::is_same_v<K, inst::RestoreSP>) {
                // Going back to a pointer taken by SaveSP frees what DynAlloca reserved since
                // then, so a loop over a variable-length array does not use up the stack.
                sp = static_cast<std::uint32_t>(get(k.sp, IrType::Ptr));
              } else if constexpr (std::is_same_v<K, inst::Load>) {
                vals[k.dst] = load(k.ty, static_cast<std::uint32_t>(get(k.ptr, IrType::Ptr)));
              } else if constexpr (std::is_same_v<K, inst::Store>) {
                store(k.ty, get(k.val, k.ty), static_cast<std::uint32_t>(get(k.ptr, IrType::Ptr)));
              } else if constexpr (std::is_same_v<K, inst::Gep>) {
                // The offset counts strides and is signed: a constant -1 with stride 4 on base
                // 0x2000 gives 0x1FFC.
                const std::int64_t off = get(k.offset, IrType::I32);
                vals[k.dst] = canon(IrType::Ptr, get(k.base, IrType::Ptr) + off * k.stride);
              } else if constexpr (std::is_same_v<K, inst::GlobalAddr>) {
                vals[k.dst] = global(k.name);
              } else if constexpr (std::is_same_v<K, inst::Call>) {
                const CallData& c = *k.data;
                // A call that carries no function name is not supported and is reported as not
                // evaluated.
                if (!c.fn_name) {
                  bad = true;
                  return;
                }
                std::vector<std::int64_t> a;
                for (std::size_t i = 0; i < c.args.size(); ++i)
                  a.push_back(
                      get(c.args[i], i < c.param_tys.size() ? c.param_tys[i] : IrType::I32));
                auto r = call(*c.fn_name, a);
                // The callee has set the fault already; it ends this function as well before
                // another instruction runs.
                if (!r) return;
                if (c.dst) vals[*c.dst] = canon(c.ret_ty, *r);
              } else if constexpr (std::is_same_v<K, inst::Nop>) {
              } else {
                bad = true;
              }
            },
            inst);
        if (bad && fault.empty()) fault = fmt::format("{}: instruction not evaluated", name);
      }
      // The check above runs before an instruction, so a fault from the block's last one is caught
      // here, before the terminator uses its values.
      if (!fault.empty()) return std::nullopt;
      if (const auto* r = std::get_if<term::Ret>(&blk.term)) {
        // Returning drops every stack slot of the call at once; a return without a value counts as
        // 0.
        sp = entry_sp;
        return r->value ? get(*r->value, f->ret_ty) : 0;
      } else if (const auto* b = std::get_if<term::Br>(&blk.term)) {
        at = get(b->cond, IrType::I32) != 0 ? b->then_bb : b->else_bb;
      } else if (const auto* j = std::get_if<term::Jmp>(&blk.term)) {
        at = j->target;
      } else if (const auto* s = std::get_if<term::Switch>(&blk.term)) {
        const std::int64_t v = get(s->val, IrType::I32);
        // The default target holds unless an arm matches.
        at = s->default_bb;
        for (const SwitchArm& arm : s->arms)
          if (arm.value == v) at = arm.target;
      } else {
        fault = fmt::format("{}: reached an unreachable end", name);
        return std::nullopt;
      }
    }
  }
};

std::string run_lower_run_case(const test_support::GoldenCase& c) {
  lower::LowerOptions o;
  o.long_double_mode = 2;
  o.implicit_decl = 1;
  DiagnosticSink sink;
  std::string out;
  // With errors there is nothing to run, and the diagnostic lines alone are the case's result.
  if (auto m = lower_test::lower_case_text(c.input, o, sink); m && sink.error_count == 0) {
    for (const auto& f : m->functions) {
      if (!f.name.starts_with("run_") || !f.params.empty()) continue;
      // Each function starts on fresh memory, so changes that one makes to static objects do not
      // reach the next.
      Machine mc{*m};
      auto r = mc.call(f.name, {});
      // A fault becomes part of the text, so it shows up as a difference from the expected value
      // and does not stop the remaining functions.
      out += r ? fmt::format("{} = {}\n", f.name, *r) : fmt::format("{}: {}\n", f.name, mc.fault);
    }
  }
  return lower_test::diagnostic_lines(sink) + out;
}

KZ_GOLDEN_SUITE(LowerRun, KZ_TEST_DATA_DIR "/lower_run", ".c", run_lower_run_case);

}  // namespace
