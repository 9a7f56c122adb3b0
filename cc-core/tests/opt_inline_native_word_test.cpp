// The native-word trace of a function's listing lines (MULU and MULS with
// operands traced to parameters or constants, the fixed cycles, and each
// refusal), and the symbols the cost model files functions under.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cc-core/ir/reader.hpp"
#include "opt/inline_native_word/native_word.hpp"
#include "opt/inline_policy/symbols.hpp"

namespace cc_core {
namespace {

using inline_native_word::ListingLine;
using inline_native_word::NativeWordMultiply;
using inline_native_word::NativeWordWork;
using inline_native_word::WordConst;
using inline_native_word::WordOfValue;

// One listed instruction: its bytes as text and its cycles; addresses are
// laid out one after the other from 0 unless `address` is given.
struct NwLine {
  // Hex bytes parted by single spaces, as in a listing; empty text stands for a line without an
  // instruction, such as a label.
  std::string opcodes;
  std::optional<std::uint32_t> cycles;
  // A given address also moves the running one: the lines after it are laid out from there.
  std::optional<std::uint32_t> address = std::nullopt;
};

// Only the signature matters to these tests: the trace is fed listing lines by hand, so the body
// just has to parse.
IrFunction nw_two_word_params() {
  auto m = ir::parse_module("fn @f(i16 %1, u16 %2) -> i32 {\nbb0:\n  ret 0\n}\n");
  // EXPECT rather than ASSERT, since ASSERT can't be used in a function that returns a value; a
  // failed parse is recorded and an empty function returned.
  EXPECT_TRUE(m.ok());
  return m.ok() ? std::move(m->functions[0]) : IrFunction{};
}

// Feeds the lines in order to one state and stops at the first one refused. A refusal by a line
// and one by publish both come back as nullopt.
std::optional<NativeWordWork> nw_trace(const std::vector<NwLine>& lines) {
  const IrFunction f = nw_two_word_params();
  auto state = inline_native_word::start_state(f);
  std::uint32_t at = 0;
  std::uint64_t listed = 0;
  for (const auto& l : lines) {
    ListingLine line{l.opcodes, l.address ? l.address : std::optional<std::uint32_t>(at), l.cycles,
                     std::nullopt};
    // n bytes take 3n - 1 characters, so (size + 1) / 3 gives n back: "C0 FC 00 03" has 11
    // characters and makes 4 bytes. An empty line leaves the address where it was.
    if (!l.opcodes.empty()) at = line.address.value_or(0) + static_cast<std::uint32_t>(
                                                                (l.opcodes.size() + 1) / 3);
    // Summed from the same lines the state sees, so the total given to publish agrees with them; a
    // missing count adds 0.
    listed += l.cycles.value_or(0);
    if (!inline_native_word::native_word_work(state, line)) return std::nullopt;
  }
  return inline_native_word::publish(state, listed);
}

// The ids of the parameters %1 and %2. The trace starts with the first in d0 and the second in d1.
const WordOfValue kNwFirst{1}, kNwSecond{2};

TEST(NativeWord, TracesMultiplies) {
  struct Case {
    const char* what;
    std::vector<NwLine> lines;
    // The lowest and highest cycles outside the multiplies, then each multiply as signed flag,
    // destination word and source word.
    NativeWordWork want;
  };
  // The multiply's own 40 cycles stay out of the bounds: after moveq #3,d2 (4) and muls d2,d0, the
  // rts (16) gives 4 + 16 = 20. A seq listed at 6 may take 4, hence 20 to 22 with the rts.
  const Case cases[] = {
      {"mulu d1,d0", {{"C0 C1", 40}, {"4E 75", 16}}, {16, 16, {{false, kNwFirst, kNwSecond}}}},
      {"move.w d1,d0 first",
       {{"30 01", 4}, {"C0 C1", 40}, {"4E 75", 16}},
       {20, 20, {{false, kNwSecond, kNwSecond}}}},
      {"moveq constant multiplier",
       {{"74 03", 4}, {"C1 C2", 40}, {"4E 75", 16}},
       {20, 20, {{true, kNwFirst, WordConst{3}}}}},
      {"seq d0 counts 4 to 6", {{"57 C0", 6}, {"4E 75", 16}}, {20, 22, {}}},
      {"labels after the rts", {{"4E 75", 16}, {"", std::nullopt}}, {16, 16, {}}},
      {"exg swaps d0 and d1",
       {{"C1 41", 6}, {"C1 C1", 40}, {"4E 75", 16}},
       {22, 22, {{true, kNwSecond, kNwFirst}}}},
  };
  for (const auto& c : cases) {
    auto got = nw_trace(c.lines);
    // Must stop here on a refusal, as the next line dereferences the result.
    ASSERT_TRUE(got.has_value()) << c.what;
    EXPECT_EQ(*got, c.want) << c.what;
  }
}

TEST(NativeWord, Refusals) {
  struct Case {
    const char* what;
    std::vector<NwLine> lines;
  };
  // In the gap row the first instruction fills bytes 0 and 1, so the next should be at 2 but is
  // given 8. The constant 3 is refused as an immediate operand here, though a moveq into a
  // register is traced above.
  const Case cases[] = {
      {"a branch", {{"60 02", 10}, {"4E 71", 4}, {"4E 75", 16}}},
      {"a divide", {{"80 C1", 140}, {"4E 75", 16}}},
      {"a shift", {{"E3 88", 10}, {"4E 75", 16}}},
      {"no cycle count", {{"4E 71", std::nullopt}, {"4E 75", 16}}},
      {"an instruction after the rts", {{"4E 75", 16}, {"4E 71", 4}}},
      {"a gap in the addresses", {{"4E 71", 4}, {"4E 75", 16, 8}}},
      {"seq d0 not at 6", {{"57 C0", 4}, {"4E 75", 16}}},
      {"a multiply after a call", {{"4E 90", 16}, {"C0 C1", 40}, {"4E 75", 16}}},
      {"an immediate multiplier", {{"C0 FC 00 03", 44}, {"4E 75", 16}}},
      {"no rts", {{"4E 71", 4}}},
      {"bad opcode text", {{"4E7 5", 16}}},
      {"an odd byte count", {{"4E", 16}}},
  };
  for (const auto& c : cases) EXPECT_FALSE(nw_trace(c.lines).has_value()) << c.what;
}

// The listed total must be the function's model cycles.
TEST(NativeWord, PublishedOnlyWhenTheTotalsAgree) {
  const IrFunction f = nw_two_word_params();
  auto s = inline_native_word::start_state(f);
  // The fourth field counts towards the total as well: 16 + 2 = 18, so 16 alone is refused below.
  ASSERT_TRUE(inline_native_word::native_word_work(s, {"4E 75", 0u, 16u, 2u}));
  EXPECT_TRUE(inline_native_word::publish(s, 18).has_value());
  EXPECT_FALSE(inline_native_word::publish(s, 16).has_value());
  EXPECT_FALSE(inline_native_word::publish(s, std::nullopt).has_value());
}

TEST(NativeWord, Candidates) {
  auto nw_parse = [](const char* text) {
    auto m = ir::parse_module(text);
    EXPECT_TRUE(m.ok());
    return m.ok() ? std::move(m->functions[0]) : IrFunction{};
  };
  EXPECT_TRUE(inline_native_word::is_candidate(
      nw_parse("fn @f(u32 %1, i16 %2) -> i32 {\nbb0:\n  ret 0\n}\n")));
  EXPECT_FALSE(inline_native_word::is_candidate(
      nw_parse("fn @f(i32 %1, i32 %2, i32 %3) -> i32 {\nbb0:\n  ret 0\n}\n")));
  EXPECT_FALSE(inline_native_word::is_candidate(
      nw_parse("fn @f(i8 %1) -> i32 {\nbb0:\n  ret 0\n}\n")));
  IrFunction s = nw_parse("fn @f(i32 %1) -> i32 {\nbb0:\n  ret 0\n}\n");
  s.saveds = true;
  EXPECT_FALSE(inline_native_word::is_candidate(s));
  // Cleared again so that the refusal below rests on the calling convention alone.
  s.saveds = false;
  s.conv = IrCallConv::Stdargs;
  EXPECT_FALSE(inline_native_word::is_candidate(s));
}

TEST(PolicySymbols, Names) {
  struct Case {
    const char* name;
    IrCallConv conv;
    bool regs;
    const char* want;
  };
  // A name starting with the whole "__tu_" is kept under either convention. Otherwise Fastcall
  // with regs puts "@" in front unless the name already starts with "_", and the rest get "_" even
  // then: "__tu" becomes "___tu" under Stdargs.
  const Case cases[] = {
      {"__tu_3_x", IrCallConv::Stdargs, false, "__tu_3_x"},
      {"__tu_", IrCallConv::Fastcall, true, "__tu_"},
      {"__tu", IrCallConv::Stdargs, false, "___tu"},
      {"__tu", IrCallConv::Fastcall, true, "__tu"},
      {"foo", IrCallConv::Fastcall, true, "@foo"},
      {"_foo", IrCallConv::Fastcall, true, "_foo"},
      {"foo", IrCallConv::Stdargs, true, "_foo"},
      {"foo", IrCallConv::Fastcall, false, "_foo"},
      {"foo", IrCallConv::PureC, false, "_foo"},
      {"", IrCallConv::Fastcall, true, "@"},
      {"", IrCallConv::Stdargs, true, "_"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(inline_policy::policy_symbol_name(c.name, c.conv, c.regs), c.want) << c.name;
}

}  // namespace
}  // namespace cc_core
