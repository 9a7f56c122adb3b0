// The module text: globals, literals, function attributes, top-level
// assembly, aliases, the name tables and the unit separator, read and
// written back. A case's expected output is its text as the printer writes
// it after one reading, which must read back to itself; a units case
// (".units") goes through the unit reader.
#include <gtest/gtest.h>

#include <string>

#include "cc-core/front_end.hpp"
#include "cc-core/ir/print.hpp"
#include "cc-core/ir/reader.hpp"
#include "fs/mem_fs.hpp"
#include "test_support/golden.hpp"

namespace cc_core {
namespace {

using test_support::GoldenCase;

std::string module_case(const GoldenCase& c) {
  auto m = ir::parse_module(c.input);
  if (!m.ok()) return "parse error: " + m.error() + "\n";
  std::string once = ir::module_text(*m);
  auto again = ir::parse_module(once);
  if (!again.ok()) return "re-read failed: " + again.error() + "\n";
  if (!(*again == *m)) return "records differ after a re-read\n" + once;
  return once;
}

std::string units_case(const GoldenCase& c) {
  auto units = ir::parse_units(c.input);
  if (!units.ok()) return "parse error: " + units.error() + "\n";
  std::string once = ir::units_text(*units);
  auto again = ir::parse_units(once);
  if (!again.ok()) return "re-read failed: " + again.error() + "\n";
  if (ir::units_text(*again) != once) return "not stable\n" + once;
  return once;
}

KZ_GOLDEN_SUITE(IrModuleText, KZ_TEST_DATA_DIR "/ir_module_text", ".ir", module_case);
KZ_GOLDEN_SUITE(IrUnitsText, KZ_TEST_DATA_DIR "/ir_module_text", ".units", units_case);

// Modules the front end made, with data of every kind, print and read
// back to the same text.
TEST(IrModuleText, FrontEndModulesReadBack) {
  auto ctx = context::new_cc_context(fs::shared_posix_mem_fs());
  const char* src =
      "static int counter = 3;\n"
      "const char *names[] = {\"one\", \"two\"};\n"
      "volatile short port __attribute__((section(\".bss2\")));\n"
      "int tentative;\n"
      "__attribute__((weak)) int on_key(int k) { return k + counter; }\n"
      "static __attribute__((noinline)) int twice(int x) { return 2 * x; }\n"
      "extern int alias_v __attribute__((alias(\"counter\")));\n"
      "__asm__(\"xdef _raw\\n_raw:\\trts\");\n"
      "struct s { int a; char b; };\n"
      "int use(struct s *p) { return twice(p->a) + names[0][0] + on_key(p->b); }\n";
  CompileOptions o;
  DiagnosticSink sink(o);
  auto m = lib::front_end_to_module(src, "u.c", o, sink, ctx);
  ASSERT_TRUE(m.has_value());
  const std::string once = ir::module_text(*m);
  auto again = ir::parse_module(once);
  ASSERT_TRUE(again.ok()) << again.error() << "\n" << once;
  EXPECT_EQ(ir::module_text(*again), once);
  EXPECT_EQ(again->globals, m->globals);
  EXPECT_EQ(again->strings, m->strings);
  EXPECT_EQ(again->asm_blocks, m->asm_blocks);
  EXPECT_EQ(again->aliases, m->aliases);
  EXPECT_EQ(again->tag_types, m->tag_types);
  EXPECT_EQ(again->register_signatures, m->register_signatures);
}

// Bad module lines name their line.
TEST(IrModuleText, BadLinesAreRefused) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"global @g size=4 align=2 init=0a0\n", "line 1: odd number of hex digits"},
      {"global @g size=4 sticky\n", "line 1: unknown global attribute 'sticky'"},
      {"  reloc 0 @x\n", "line 1: relocation without a global"},
      {"attrs @f static\nfn @g() -> void {\n}\n", "line 2: attributes of 'f' before function 'g'"},
      {"asm \"open\n", "line 1: expected '\"'"},
  };
  for (const auto& c : cases) {
    auto m = ir::parse_module(c.text);
    ASSERT_FALSE(m.ok()) << c.text;
    EXPECT_EQ(m.error().substr(0, std::string(c.error).size()), c.error) << c.text;
  }
  auto u = ir::parse_units("unit a.c\nfn @f() -> void {\nbb0:\n  ret void\n}\nunit b.c\nglobal @x sticky\n");
  ASSERT_FALSE(u.ok());
  EXPECT_EQ(u.error().substr(0, 7), "line 7:");
}

}  // namespace
}  // namespace cc_core
