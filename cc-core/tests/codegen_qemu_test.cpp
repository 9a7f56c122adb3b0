// Generated code run under qemu-m68k on a 68000: the inline 64-bit shift and
// multiply routines, as functions the driver emits from machine-IR fixtures,
// must equal host arithmetic for every count and random operands, and every
// call must leave SP and the callee-saved registers as it found them; frames
// dropped or moved to SP after emission must compute what they did with A5.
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
@FILL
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
@CHECK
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

constexpr std::pair<const char*, const char*> kCalleeValues[] = {
    {"0x55555555", "d5"}, {"0x66666666", "d6"}, {"0x77777777", "d7"}, {"0x22222222", "a2"},
    {"0x33333333", "a3"}, {"0x44444444", "a4"}, {"0x55555555", "a5"}, {"0x66666666", "a6"}};

// A harness line "@FILL" gives D5-D7 and A2-A6 known values, "@CHECK"
// branches to bad when a call changed one of them.
std::string harness_text(const char* text) {
  static const std::string fill = [] {
    std::string s;
    for (const auto& [v, r] : kCalleeValues) s += fmt::format("    move.l #{},%{}\n", v, r);
    return s;
  }();
  static const std::string check = [] {
    std::string s;
    for (const auto& [v, r] : kCalleeValues) s += fmt::format("    cmp.l #{},%{}\n    bne bad\n", v, r);
    return s;
  }();
  std::string out = text;
  for (auto [mark, with] : {std::pair{"@FILL\n", &fill}, std::pair{"@CHECK\n", &check}})
    for (auto at = out.find(mark); at != std::string::npos; at = out.find(mark))
      out.replace(at, std::string_view(mark).size(), *with);
  return out;
}

void put32(std::string& s, std::uint32_t v) {
  for (int k = 3; k >= 0; --k) s += static_cast<char>(v >> (8 * k));
}
void put64(std::string& s, std::uint64_t v) {
  put32(s, static_cast<std::uint32_t>(v >> 32));
  put32(s, static_cast<std::uint32_t>(v));
}

// The module text of IR and machine fixtures, assembled by da-zo into
// unit.o in dir; empty when something failed (reported as failures).
std::string emit_and_assemble(const char* ir_text, const char* machine_text, const BackendSwitches& sw,
                              test_support::TempDir& dir) {
  auto module = ir::parse_module(ir_text);
  EXPECT_TRUE(module.ok()) << module.error();
  auto fns = vmir::parse_functions(machine_text);
  EXPECT_TRUE(fns.ok()) << fns.error();
  if (!module.ok() || !fns.ok()) return {};
  std::vector<vmir::VmFunctionText> fixtures = std::move(*fns);
  const FixtureSelector fixture = [&](const IrFunction& f) -> std::optional<FixtureFunction> {
    for (const auto& ft : fixtures)
      if (ft.name == f.name) return FixtureFunction{ft.fn, ft.assignment, {}};
    return std::nullopt;
  };
  BackendSwitches with_fixture = sw;
  with_fixture.fixture = &fixture;
  auto text = emit_module_asm(*module, with_fixture);
  EXPECT_TRUE(text.ok()) << text.error().message;
  if (!text.ok()) return {};
  std::string src = dir.write("unit.s", text->text);
  std::string obj = dir.file("unit.o").string();
  const std::string dazo = std::string(KZ_BINARY_DIR) + "/da-zo";
  auto a = test_support::run_peer(dazo + " -c " + src + " -o " + obj, test_support::PeerOutput::WithErrors);
  EXPECT_EQ(a.status, 0) << a.output;
  return a.status == 0 ? text->text : std::string();
}

// Runs the harness with unit.o on the input; compares records of `width` bytes.
void run_records(const char* harness, test_support::TempDir& dir, const std::string& input,
                 const std::string& expected, std::size_t width) {
  test_support::RigProgram p;
  p.inputs.push_back(test_support::RigInput::gas(harness_text(harness), "harness.s"));
  p.inputs.push_back(test_support::RigInput::object(dir.read("unit.o"), "unit.o"));
  p.input = input;
  auto run = test_support::run_on_qemu(p);
  ASSERT_EQ(run.outcome, test_support::RigRun::Outcome::Exited) << run.log;
  EXPECT_EQ(run.status, 0);
  ASSERT_EQ(run.output.size(), expected.size()) << run.log;
  for (std::size_t i = 0; i < expected.size(); i += width)
    EXPECT_EQ(run.output.substr(i, width), expected.substr(i, width)) << "record " << i / width;
}

bool can_run() {
  return test_support::rig_available() && std::filesystem::exists(std::string(KZ_BINARY_DIR) + "/da-zo");
}

TEST(CodegenQemu, InlineRoutinesEqualHostArithmetic) {
  if (!can_run()) GTEST_SKIP() << "needs the qemu rig and the da-zo binary";
  test_support::TempDir dir("kz_codegen_qemu");
  ASSERT_FALSE(emit_and_assemble(kIr, kMachine, BackendSwitches{}, dir).empty());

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
  run_records(kHarness, dir, input, expected, 8);
}

constexpr const char* kFrameIr = R"(fn @dropped(i64 %1) -> i32 {
bb0:
  ret 0
}
fn @eliminated(i64 %1) -> i32 {
bb0:
  %2 = alloca i32 align 4
  ret 0
}
fn @kept(i64 %1) -> i32 {
bb0:
  ret 0
}
)";

// Each takes a and b on the stack (a at 8(a5), b at 12(a5)).
constexpr const char* kFrameMachine = R"(vmfunction @dropped
block 0 term=ret
  move.l 8(%a5),%d0
  add.l 12(%a5),%d0
  rts
end
vmfunction @eliminated
assign v0d=%d3 v1a=%a2
block 0 term=ret
  move.l 8(%a5),v0d
  move.l v0d,-4(%a5)
  move.l 12(%a5),%d0
  move.l %d0,-(%a7)
  move.l -4(%a5),%d1
  sub.l 12(%a5),%d1
  move.l (%a7)+,%d0
  add.l %d1,%d0
  add.l v0d,%d0
  add.l 12(%a5),%d0
  lea 4(v1a),v1a
  rts
end
vmfunction @kept
block 0 term=ret
  movea.l %a5,%a0
  move.l 8(%a0),%d0
  sub.l 12(%a5),%d0
  rts
end
)";

// Records of three longs (routine, a, b): a and b are pushed, the routine
// called, and d0 written, or 0xEEEEEEEE when SP or a callee-saved register
// changed.
constexpr const char* kFrameHarness = R"(    .text
    .globl rig_main
rig_main:
    movem.l %d2-%d7/%a2-%a6,-(%sp)
next:
    lea buf,%a0
    moveq #12,%d0
    jsr rig_read
    cmp.l #12,%d0
    bne done
    move.l buf,%d4
    move.l #0x33333333,%d3
@FILL
    move.l %sp,saved_sp
    move.l buf+8,-(%sp)
    move.l buf+4,-(%sp)
    cmp.l #0,%d4
    bne 1f
    jsr _dropped
    bra 9f
1:  cmp.l #1,%d4
    bne 2f
    jsr _eliminated
    bra 9f
2:  jsr _kept
9:  addq.l #8,%sp
    cmp.l saved_sp,%sp
    bne bad
    cmp.l #0x33333333,%d3
    bne bad
@CHECK
    move.l %d0,out
    bra put
bad:
    move.l #0xEEEEEEEE,out
put:
    lea out,%a0
    moveq #4,%d0
    jsr rig_write
    bra next
done:
    movem.l (%sp)+,%d2-%d7/%a2-%a6
    moveq #0,%d0
    rts
    .bss
buf: .space 12
out: .space 4
saved_sp: .space 4
)";

// The dropped and the eliminated frame address their arguments and locals
// through SP, the kept one through A5; all compute what they should and
// leave SP and the callee-saved registers alone.
TEST(CodegenQemu, FramesDroppedEliminatedAndKept) {
  if (!can_run()) GTEST_SKIP() << "needs the qemu rig and the da-zo binary";
  test_support::TempDir dir("kz_codegen_qemu_frames");
  BackendSwitches sw;
  sw.level = 2;
  sw.frame_omit_m0 = true;
  std::string text = emit_and_assemble(kFrameIr, kFrameMachine, sw, dir);
  ASSERT_FALSE(text.empty());
  auto body = [&](const char* name) {
    auto from = text.find(std::string(name) + ":\n");
    auto to = text.find("    rts\n", from);
    return text.substr(from, to - from);
  };
  EXPECT_EQ(body("_dropped").find("a5"), std::string::npos) << text;
  EXPECT_EQ(body("_eliminated").find("a5"), std::string::npos) << text;
  EXPECT_NE(body("_kept").find("link a5"), std::string::npos) << text;

  std::mt19937 rng(27);
  std::string input, expected;
  for (int k = 0; k < 60; ++k) {
    std::uint32_t op = static_cast<std::uint32_t>(k % 3), a = rng(), b = rng();
    put32(input, op);
    put32(input, a);
    put32(input, b);
    put32(expected, op == 0 ? a + b : op == 1 ? 2 * a + b : a - b);
  }
  run_records(kFrameHarness, dir, input, expected, 4);
}

}  // namespace
}  // namespace cc_core::codegen
