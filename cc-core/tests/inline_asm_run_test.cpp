// Programs whose OS calls are the built-in headers' trap bindings, compiled
// from C, assembled by the built-in assembler, linked with the test
// runner's shim and run in Hatari.
#include <test_support/peer.hpp>
#include <test_support/tos_runner.hpp>

#include <gtest/gtest.h>

#include "cc-core/context.hpp"
#include "cc-core/front_end.hpp"
#include "cc-core/lib/asm_bridge.hpp"
#include "fs/mem_fs.hpp"

namespace cc_core {
namespace {

struct Program {
  std::string error;
  test_support::TosRun run;
};

Program compile_and_run(const char* source, int level) {
  Program p;
  CompileOptions o;
  o.opt_flags.level = static_cast<std::uint8_t>(level);
  o.opt_flags.pcrel_globals = 0;  // the string is addressed absolutely in this text
  auto cx = context::new_cc_context(fs::shared_posix_mem_fs());
  auto text = lib::compile_unit_to_asm(source, "prog.c", o, cx);
  if (!text.ok()) {
    p.error = "compile failed: " + (text.error().empty() ? std::string() : text.error().front().message);
    return p;
  }
  auto object = lib::assemble_generated_text(text.value().text, "prog.c", o);
  if (!object.ok()) {
    p.error = "assembly failed:\n" + text.value().text;
    for (const CcDiagnostic& d : object.error()) p.error += "\n" + std::to_string(d.line) + ": " + d.message;
    return p;
  }
  test_support::TempDir dir("kz_inline_asm");
  std::string path = dir.write("prog.o", object.value().object);
  std::string why;
  auto image = test_support::link_tos_with_gnu_ld(dir, {path}, &why);
  if (!image) {
    p.error = "link failed: " + why;
    return p;
  }
  p.run = test_support::run_tos(*image);
  return p;
}

TEST(InlineAsmRun, HelloThroughCconws) {
  if (!test_support::have_tos_runner()) GTEST_SKIP() << "no Hatari or m68k binutils";
  const char* src =
      "#include <osbind.h>\n"
      "int start(void) {\n"
      "  long r = Cconws(\"Hello\\r\\n\");\n"
      "  return r < 0;\n"
      "}\n";
  for (int level : {0, 2}) {
    Program p = compile_and_run(src, level);
    ASSERT_EQ(p.error, "") << "at -O" << level;
    EXPECT_EQ(p.run.output, "Hello\r\n") << "at -O" << level;
    EXPECT_EQ(p.run.outcome.text(), "exit 0") << "at -O" << level;
  }
}

}  // namespace
}  // namespace cc_core
