// Generated code run under qemu-m68k on a 68000: the inline 64-bit shift and
// multiply routines, as functions the driver emits from machine-IR fixtures,
// must equal host arithmetic for every count and random operands, and every
// call must leave SP and the callee-saved registers as it found them.
#include "backend/codegen/backend.hpp"
#include "backend/codegen/stages.hpp"
#include "backend/vmir/vmir_text.hpp"
#include "cc-core/ir/reader.hpp"

#include <test_support/peer.hpp>
#include <test_support/qemu_rig.hpp>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

namespace cc_core::codegen {
namespace {

constexpr const char* kIr = R"(fn @shl(i64 %1, i32 %2) -> i64 {
bb0:
  ret %1
}
fn @lshr(i64 %1, i32 %2) -> i64 {
bb0:
  ret %1
}
fn @ashr(i64 %1, i32 %2) -> i64 {
bb0:
  ret %1
}
fn @mul(i64 %1, i64 %2) -> i64 {
bb0:
  ret %1
}
)";

constexpr const char* kMachine = R"(vmfunction @shl
block 0 term=ret
  jsr @__ashldi3_inline {clobbers=0xff uses=0x7}
  rts
end
vmfunction @lshr
block 0 term=ret
  jsr @__lshrdi3_inline {clobbers=0xff uses=0x7}
  rts
end
vmfunction @ashr
block 0 term=ret
  jsr @__ashrdi3_inline {clobbers=0xff uses=0x7}
  rts
end
vmfunction @mul
block 0 term=ret
  jsr @__muldi3_inline {clobbers=0xff uses=0xf}
  rts
end
)";

// Reads records of five longs (routine, a.hi, a.lo, b.hi, b.lo) from its
// input, calls the routine with a in d0:d1 and b in d2:d3, and writes d0:d1,
// or eight bytes of 0xEE when SP or a callee-saved register changed.
constexpr const char* kHarness = R"(    .text
    .globl rig_main
rig_main:
    movem.l %d2-%d7/%a2-%a6,-(%sp)
next:
    lea buf,%a0
    moveq #20,%d0
    jsr rig_read
    cmp.l #20,%d0
    bne done
    move.l buf,%d4
    move.l buf+4,%d0
    move.l buf+8,%d1
    move.l buf+12,%d2
    move.l buf+16,%d3
    move.l #0x55555555,%d5
    move.l #0x66666666,%d6
    move.l #0x77777777,%d7
    move.l #0x22222222,%a2
    move.l #0x33333333,%a3
    move.l #0x44444444,%a4
    move.l #0x55555555,%a5
    move.l #0x66666666,%a6
    move.l %d4,saved_op
    move.l %sp,saved_sp
    cmp.l #0,%d4
    bne 1f
    jsr _shl
    bra 9f
1:  cmp.l #1,%d4
    bne 2f
    jsr _lshr
    bra 9f
2:  cmp.l #2,%d4
    bne 3f
    jsr _ashr
    bra 9f
3:  jsr _mul
9:  cmp.l saved_sp,%sp
    bne bad
    cmp.l saved_op,%d4
    bne bad
    cmp.l #0x55555555,%d5
    bne bad
    cmp.l #0x66666666,%d6
    bne bad
    cmp.l #0x77777777,%d7
    bne bad
    cmp.l #0x22222222,%a2
    bne bad
    cmp.l #0x33333333,%a3
    bne bad
    cmp.l #0x44444444,%a4
    bne bad
    cmp.l #0x55555555,%a5
    bne bad
    cmp.l #0x66666666,%a6
    bne bad
    move.l %d0,out
    move.l %d1,out+4
    bra put
bad:
    move.l #0xEEEEEEEE,out
    move.l #0xEEEEEEEE,out+4
put:
    lea out,%a0
    moveq #8,%d0
    jsr rig_write
    bra next
done:
    movem.l (%sp)+,%d2-%d7/%a2-%a6
    moveq #0,%d0
    rts
    .bss
buf: .space 20
out: .space 8
saved_sp: .space 4
saved_op: .space 4
)";

void put32(std::string& s, std::uint32_t v) {
  for (int k = 3; k >= 0; --k) s += static_cast<char>(v >> (8 * k));
}
void put64(std::string& s, std::uint64_t v) {
  put32(s, static_cast<std::uint32_t>(v >> 32));
  put32(s, static_cast<std::uint32_t>(v));
}

TEST(CodegenQemu, InlineRoutinesEqualHostArithmetic) {
  const std::string dazo = std::string(KZ_BINARY_DIR) + "/da-zo";
  if (!test_support::rig_available() || !std::filesystem::exists(dazo))
    GTEST_SKIP() << "needs the qemu rig and the da-zo binary";
  auto module = ir::parse_module(kIr);
  ASSERT_TRUE(module.ok()) << module.error();
  auto fns = vmir::parse_functions(kMachine);
  ASSERT_TRUE(fns.ok()) << fns.error();
  std::vector<vmir::VmFunctionText> fixtures = std::move(*fns);
  set_fixture_selector([&](const IrFunction& f) -> std::optional<FixtureFunction> {
    for (const auto& ft : fixtures)
      if (ft.name == f.name) return FixtureFunction{ft.fn, ft.assignment, {}};
    return std::nullopt;
  });
  auto text = emit_module_asm(*module, BackendSwitches{});
  clear_fixture_selector();
  ASSERT_TRUE(text.ok()) << text.error().message;

  test_support::TempDir dir("kz_codegen_qemu");
  std::string src = dir.write("unit.s", text->text);
  std::string obj = dir.file("unit.o").string();
  auto a = test_support::run_peer(dazo + " -c " + src + " -o " + obj, test_support::PeerOutput::WithErrors);
  ASSERT_EQ(a.status, 0) << a.output;

  std::mt19937_64 rng(26);
  std::string input, expected;
  auto record = [&](std::uint32_t op, std::uint64_t x, std::uint64_t y, std::uint64_t want) {
    put32(input, op);
    put64(input, x);
    put64(input, y);
    put64(expected, want);
  };
  for (std::uint32_t count = 0; count < 128; ++count) {
    std::uint64_t x = rng();
    // The count travels in d2, the low word of the second operand's high half.
    std::uint64_t y = static_cast<std::uint64_t>(count | (rng() & 0xFFFF0000u)) << 32;
    unsigned c = count & 63;
    record(0, x, y, x << c);
    record(1, x, y, x >> c);
    record(2, x, y, static_cast<std::uint64_t>(static_cast<std::int64_t>(x) >> c));
  }
  for (int k = 0; k < 200; ++k) {
    std::uint64_t x = rng(), y = rng();
    if (k % 4 == 1) x &= 0xFFFF;
    if (k % 4 == 2) y = ~std::uint64_t{0};
    record(3, x, y, x * y);
  }
  test_support::RigProgram p;
  p.inputs.push_back(test_support::RigInput::gas(kHarness, "harness.s"));
  p.inputs.push_back(test_support::RigInput::object(dir.read("unit.o"), "unit.o"));
  p.input = input;
  auto run = test_support::run_on_qemu(p);
  ASSERT_EQ(run.outcome, test_support::RigRun::Outcome::Exited) << run.log;
  EXPECT_EQ(run.status, 0);
  ASSERT_EQ(run.output.size(), expected.size()) << run.log;
  for (std::size_t i = 0; i < expected.size(); i += 8)
    EXPECT_EQ(run.output.substr(i, 8), expected.substr(i, 8)) << "record " << i / 8;
}

}  // namespace
}  // namespace cc_core::codegen
