// The machine-IR listing: instruction lists written as assembly lines give
// the exact listing text, and -S with a dump directory writes it as A06.
#include "backend/codegen/backend.hpp"
#include "backend/machine/mi_parse.hpp"
#include "cc-core/front_end.hpp"
#include "fs/mem_fs.hpp"

#include <test_support/golden.hpp>

#include <gtest/gtest.h>

#include <sstream>

namespace cc_core::codegen {
namespace {

// "function <symbol>" starts a snapshot; "raw <text>" is a line kept as
// text, "directive <text>" a directive line, "    rts" a return; any other
// line is parsed as the emitter would (labels in column one, instructions indented); "##"
// lines are comments. "level <n>" sets the level.
std::string run_case(const test_support::GoldenCase& c) {
  std::istringstream in(c.input);
  std::string line;
  std::vector<FunctionAsm> snapshots;
  std::uint8_t level = 0;
  while (std::getline(in, line)) {
    if (line.empty() || line.starts_with("##")) continue;
    if (line.starts_with("level ")) {
      level = static_cast<std::uint8_t>(std::stoi(line.substr(6)));
    } else if (line.starts_with("function ")) {
      snapshots.push_back({});
      snapshots.back().symbol = line.substr(9);
    } else if (snapshots.empty()) {
      return "instruction before any function\n";
    } else if (line.starts_with("raw ")) {
      snapshots.back().instrs.push_back(machine::mi_raw(line.substr(4)));
    } else if (line.starts_with("directive ")) {
      snapshots.back().instrs.push_back(machine::mi_directive(line.substr(10)));
    } else if (line == "    rts") {
      snapshots.back().instrs.push_back(machine::mi_op(m680x0::InstrKind::Rts, std::nullopt, std::nullopt, std::nullopt));
    } else {
      std::size_t at = line.find_first_not_of(' ');
      parse_asm_line(snapshots.back().instrs, at == std::string::npos ? "" : line.substr(at));
    }
  }
  return dump_machine_ir(level, snapshots);
}

KZ_GOLDEN_SUITE(MirListing, KZ_TEST_DATA_DIR "/mir_listing", ".mir", run_case);

TEST(MirListing, DumpDirectoryGetsTheListing) {
  auto fs = fs::shared_posix_mem_fs();
  CcContext cx = context::new_cc_context(fs);
  CompileOptions o;
  o.opt_flags.level = 2;
  o.dump_dir = "/dumps";
  auto text = lib::compile_unit_to_asm("int twice(int a) { return a + a; }\n", "unit.c", o, cx);
  ASSERT_TRUE(text.ok());
  auto listing = fs->read("/dumps/A06-O2-mir.txt");
  ASSERT_TRUE(listing.ok());
  std::string s(listing->begin(), listing->end());
  EXPECT_NE(s.find("; -- _twice --\n"), std::string::npos) << s;
  EXPECT_NE(s.find("Rts"), std::string::npos) << s;
  o.dump_dir.reset();
  auto again = lib::compile_unit_to_asm("int twice(int a) { return a + a; }\n", "unit.c", o, cx);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again.value().text, text.value().text);
}

}  // namespace
}  // namespace cc_core::codegen
