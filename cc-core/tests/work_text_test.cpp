// The cost model's work records as text: every record of a file is read and
// written again, which must give the file back byte for byte; a malformed
// text gives the line and column where it stops being a record. The table
// holds the edges of the forms and checks that writing then reading gives
// the same record.
#include <gtest/gtest.h>

#include "opt/work_text.hpp"
#include "test_support/golden.hpp"

namespace cc_core::inline_cost {
namespace {

// Each record followed by a newline, in the form it was read in.
std::string written_again(std::string_view text) {
  auto records = read_work_records(text);
  if (!records.ok()) return "error: " + records.error() + "\n";
  std::string out;
  for (const ReadWorkRecord& r : records.value()) out += work_record_text(r.record, r.multi_line) + "\n";
  return out;
}

KZ_GOLDEN_SUITE(WorkText, KZ_TEST_DATA_DIR "/work_text", ".work",
                [](const test_support::GoldenCase& c) { return written_again(c.input); });

// One text per line, each read on its own.
KZ_GOLDEN_SUITE(WorkTextErrors, KZ_TEST_DATA_DIR "/work_text", ".bad", [](const test_support::GoldenCase& c) {
  std::string out;
  std::string_view rest = c.input;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    out += written_again(line);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  }
  return out;
});

TEST(WorkText, FormsAtTheirEdgesReadBack) {
  codegen::AllocatedBlockWork block;
  block.serial_cycles = codegen::CostValue::dynamic(7);
  block.calls = {{std::nullopt}, {std::string("_g")}};
  codegen::AllocatedFlowWork flow;
  flow.total = block;
  flow.blocks[3] = block;
  flow.blocks[1].serial_cycles = codegen::CostValue::unknown();
  flow.control = {{1, term::Jmp{3}}, {3, term::Ret{IrOperand::c(-1)}}};
  flow.native_variable_arithmetic = true;
  inline_native_word::NativeWordWork native{2, 9, {{true, inline_native_word::WordOfValue{4}, std::nullopt}}};
  vmir::SoftFloat sub;
  sub.operation = vmir::SoftFloat::Op::Sub;
  sub.ty = IrType::F32;
  sub.lhs = IrOperand::c(-5);
  sub.rhs = IrOperand::v(2);

  const std::pair<WorkRecord, std::string> cases[] = {
      {codegen::CostValue::unknown(), "Unknown"},
      {codegen::CostValue::known(0), "Known(0)"},
      {codegen::AllocatedCallWork{}, "AllocatedCallWork { target: None }"},
      {codegen::AllocatedCallWork{"a\"b"}, "AllocatedCallWork { target: Some(\"a\\\"b\") }"},
      {block,
       "AllocatedBlockWork { serial_cycles: Dynamic(7), extension_floor: false, calls: [AllocatedCallWork { "
       "target: None }, AllocatedCallWork { target: Some(\"_g\") }] }"},
      {flow, ""},
      {native, "NativeWordWork { fixed_min_cycles: 2, fixed_max_cycles: 9, multiplies: [NativeWordMultiply { "
               "signed: true, lhs: Some(V(ValId(4))), rhs: None }] }"},
      {sub, "SoftFloat { operation: Sub, ty: F32, lhs: Const(-5), rhs: V(ValId(2)) }"},
  };
  for (const auto& [record, expected] : cases) {
    for (const bool multi_line : {false, true}) {
      const std::string text = work_record_text(record, multi_line);
      if (!multi_line && !expected.empty()) {
        EXPECT_EQ(text, expected);
      }
      auto back = read_work_records(text);
      ASSERT_TRUE(back.ok()) << text << ": " << back.error();
      ASSERT_EQ(back->size(), 1u) << text;
      EXPECT_EQ((*back)[0].record, record) << text;
      EXPECT_EQ((*back)[0].multi_line, multi_line && text.find('\n') != std::string::npos) << text;
    }
  }
  EXPECT_EQ(work_record_text(native, true),
            "NativeWordWork {\n    fixed_min_cycles: 2,\n    fixed_max_cycles: 9,\n    multiplies: "
            "[NativeWordMultiply { signed: true, lhs: Some(V(ValId(4))), rhs: None }],\n}");
}

}  // namespace
}  // namespace cc_core::inline_cost
