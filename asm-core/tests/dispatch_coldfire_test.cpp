// ColdFire restrictions checked after encoding, and statement labels.
#include <gtest/gtest.h>

#include "asm-core/layout.hpp"

namespace asm_core {
namespace {

// Feeds hand-built instruction statements to encoder::check_coldfire and compares the complete
// list of messages with the expected texts. Each Fixture fixes one six-byte core description in
// its pass state, while op and st build operands and statements without a parser. check starts a
// new sink on every call, so its result covers one statement only. That last sink stays in the
// fixture, where a test can still read the position of a diagnostic.
struct Fixture {
  std::vector<AsmStatement> none;
  encoder::PassState state;
  AsmDiagnosticSink sink = error::new_sink(error::default_policy());

  explicit Fixture(std::array<std::uint8_t, 6> core) {
    AsmOptions o = lib::default_options();
    o.cpu = 6;
    // In the cases below the last byte is the ISA level, and the fifth is the only one that
    // differs between the cores with and without FPU.
    o.coldfire_core = core;
    state = encoder::new_pass_state(nullptr, none, "", "", "t.s", lib::pass_settings(o), {});
  }
  std::vector<std::string> check(const AsmStatement& s) {
    sink = error::new_sink(error::policy_strict());
    encoder::check_coldfire(state, s, sink);
    std::vector<std::string> out;
    for (const auto& d : sink.records) out.push_back(d.message);
    return out;
  }
};

AsmOperand op(std::uint8_t kind, std::uint8_t reg = 0, std::uint32_t start = 0) {
  AsmOperand o;
  o.kind = kind;
  o.reg = reg;
  o.start = start;
  o.end = start + 2;
  return o;
}

template <class... Ops>
AsmStatement st(std::string_view m, std::uint8_t size, Ops... ops) {
  AsmStatement s;
  s.kind = stmt_kind::kInstruction;
  s.mnemonic = m;
  s.size = size;
  (s.operands.push_back(std::move(ops)), ...);
  return s;
}

using V = std::vector<std::string>;

AsmOperand copy_idx(const AsmOperand& o) {
  AsmOperand c;
  c.kind = o.kind;
  c.reg = o.reg;
  c.start = o.start;
  c.end = o.end;
  // Kind 255 stands for "no index", so such an operand gets no payload. A register list's mask is
  // not carried over.
  if (o.index().kind != 255) c.index_payload() = o.index();
  return c;
}
namespace ok = operand_kind;

TEST(ColdFireChecks, ModulesLevelsSizesAndModes) {
  Fixture isa_a({0, 0, 0, 0, 0, 0});
  EXPECT_EQ(isa_a.check(st("divu", 2)), V{"'DIVU' requires the ColdFire div module (--cf-div)"});
  EXPECT_EQ(isa_a.check(st("mov3q", 2)), V{"'MOV3Q' requires ColdFire ISA_b or later"});
  EXPECT_EQ(isa_a.check(st("cmp", 0, op(ok::kDataReg), op(ok::kDataReg, 1))),
            V{"size b is not valid for 'CMP' on ColdFire"});
  EXPECT_EQ(isa_a.check(st("add", 1, op(ok::kDataReg), op(ok::kDataReg, 1))),
            V{"size w is not valid for 'ADD' on ColdFire"});
  EXPECT_EQ(isa_a.check(st("rol", 2)), V{"'ROL' is not available on ColdFire"});
  AsmOperand list = op(ok::kRegList);
  list.mask = 3;
  EXPECT_EQ(isa_a.check(st("movem", 2, std::move(list), op(ok::kAddrPreDec, 7, 20))),
            V{"ColdFire MOVEM does not allow (An)+ or -(An)"});
  // The message points at the second operand, which starts at 20, and not at the register list at
  // 0.
  EXPECT_EQ(isa_a.sink.records.at(0).start, 20u);

  Fixture isa_b({1, 0, 0, 0, 0, 2});
  EXPECT_TRUE(isa_b.check(st("divu", 2)).empty());
  EXPECT_TRUE(isa_b.check(st("cmp", 0, op(ok::kDataReg), op(ok::kDataReg, 1))).empty());
  EXPECT_TRUE(isa_b.check(st("mov3q", 2)).empty());

  AsmOperand idx = op(ok::kAddrIdx, 0, 4);
  idx.index_payload().kind = 0;
  idx.index_payload().size = 1;
  idx.index_payload().scale = 2;
  idx.index_payload().start = 8;
  idx.index_payload().end = 12;
  // Index size 1 is the word size; scale 2 is accepted, so only the size is reported.
  EXPECT_EQ(isa_b.check(st("move", 2, copy_idx(idx), op(ok::kDataReg, 1))),
            V{"ColdFire index register must be .L (Xn.W not supported)"});
  idx.index_payload().size = 2;
  idx.index_payload().scale = 8;
  // With a long index the scale is the one remaining complaint. The fixture with FPU then accepts
  // the same operand.
  EXPECT_EQ(isa_b.check(st("move", 2, copy_idx(idx), op(ok::kDataReg, 1))),
            V{"ColdFire index scale factor 8 unsupported without FPU (max 4)"});
  Fixture fpu({1, 0, 0, 0, 1, 2});
  EXPECT_TRUE(fpu.check(st("move", 2, copy_idx(idx), op(ok::kDataReg, 1))).empty());
}

// BYTEREV and FF1 belong to ISA_A+ and ISA_C, not to ISA_B between them:
// at ISA_A and ISA_B they are refused, as GNU as refuses them there.
TEST(ColdFireChecks, ByterevAndFf1FollowTheirTwoLevels) {
  for (std::uint8_t level = 0; level < 4; ++level) {
    Fixture core({1, 0, 1, 1, 0, level});
    // The rule is not a simple minimum: level 2 took MOV3Q above but refuses both of these.
    const bool has = level == 1 || level == 3;
    for (const char* m : {"byterev", "ff1"}) {
      const std::string upper = m == std::string("ff1") ? "FF1" : "BYTEREV";
      EXPECT_EQ(core.check(st(m, 2, op(ok::kDataReg))),
                has ? V{} : V{"'" + upper + "' requires ColdFire ISA_aplus or ISA_c"})
          << m << " at level " << int(level);
    }
  }
}

}  // namespace
}  // namespace asm_core
