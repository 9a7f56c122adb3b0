// The macro engine over whole C files and over single texts: file-scope
// strings give the .text bytes of the built-in assembler on the same text
// and of a GNU-directive twin; templates with operands give the expected
// expanded texts; each failure prints its message at the statement's line
// and leaves the caller's module as it was.
#include "backend/inline_asm_expand/inline_asm_expand.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <sstream>
#include <test_support/golden.hpp>
#include <test_support/peer.hpp>

#include "asm-core/assemble.hpp"
#include "cc-core/front_end.hpp"
#include "cc-core/lib/asm_bridge.hpp"
#include "fs/mem_fs.hpp"
#include "fs/real_fs.hpp"
#include "support/text_escapes.hpp"

namespace cc_core::inline_asm_expand {
namespace {

CcContext disk_context() {
  return context::new_cc_context(std::make_shared<fs::RealFs>());
}

std::string first_message(const std::vector<CcDiagnostic>& ds) {
  return ds.empty() ? std::string("(no diagnostic)")
                    : fmt::format("{}: {}", ds.front().line, ds.front().message);
}

// The .text contents as objdump prints them, or the reason there are none.
std::string text_contents(const test_support::TempDir& dir, std::string_view name,
                          const std::vector<std::uint8_t>& object) {
  std::string path = dir.write(name, object);
  auto run = test_support::run_peer("m68k-linux-gnu-objdump -s -j .text " + path);
  std::size_t at = run.output.find("Contents of section .text:");
  return at == std::string::npos ? "no .text in " + std::string(name) + "\n"
                                 : run.output.substr(at);
}

std::string assembled_text(const test_support::TempDir& dir, std::string_view name,
                           std::string_view text, std::string_view file) {
  auto object = lib::assemble_generated_text(text, file, CompileOptions{});
  if (!object.ok()) return "assembly failed: " + first_message(object.error()) + "\n";
  return text_contents(dir, name, object.value().object);
}

std::string run_bytes(const test_support::GoldenCase& c) {
  if (!test_support::have_tool("m68k-linux-gnu-objdump")) return "";
  const std::string file = c.input_path.string();
  const CcContext cx = disk_context();
  test_support::TempDir dir("kz_iasm_bytes");
  auto text = lib::compile_unit_to_asm(c.input, file, CompileOptions{}, cx);
  if (!text.ok()) return "compile failed: " + first_message(text.error()) + "\n";
  const std::string compiled = assembled_text(dir, "c.o", text.value().text, file);

  auto unit = lib::compile_unit_to_module(c.input, file, CompileOptions{}, cx);
  if (!unit.ok()) return "lowering failed\n";
  std::string same = "    TEXT\n";
  for (const std::string& s : unit.value().module.asm_blocks) same += s + "\n";
  // The built-in assembler reads the INCLUDE files from the same disk.
  fs::RealFs disk;
  lib::install_assembler();
  auto same_object =
      asm_core::lib::assemble_source(same, file, lib::asm_options_from_compile_options({}), disk);
  EXPECT_TRUE(same_object.ok()) << (same_object.ok() || same_object.error().empty()
                                        ? std::string()
                                        : same_object.error().front().message);
  if (same_object.ok()) {
    EXPECT_EQ(compiled, text_contents(dir, "same.o", same_object.value().object))
        << "the built-in assembler on the same text";
  }

  std::filesystem::path twin = c.input_path;
  twin.replace_extension(".gas.s");
  if (test_support::have_tool("m68k-linux-gnu-as")) {
    std::string obj = dir.file("gnu.o").string();
    auto as = test_support::run_peer(
        "m68k-linux-gnu-as --register-prefix-optional -m68000 -o " + obj + " " + twin.string(),
        test_support::PeerOutput::WithErrors);
    EXPECT_EQ(as.status, 0) << as.output;
    auto dump = test_support::run_peer("m68k-linux-gnu-objdump -s -j .text " + obj);
    std::size_t at = dump.output.find("Contents of section .text:");
    EXPECT_EQ(compiled, at == std::string::npos ? dump.output : dump.output.substr(at))
        << "the GNU twin";
  }
  return compiled;
}

KZ_GOLDEN_SUITE(InlineAsmBytes, KZ_TEST_DATA_DIR "/inline_asm_bytes", ".c", run_bytes);

// Every text of the module after expansion, in emission order.
std::string run_expanded(const test_support::GoldenCase& c) {
  const CcContext cx = disk_context();
  auto unit = lib::compile_unit_to_module(c.input, c.input_path.string(), CompileOptions{}, cx);
  if (!unit.ok()) return "lowering failed\n";
  const IrModule& m = unit.value().module;
  auto r = expand_inline_asm(m, 0, 0, false, cx);
  if (std::holds_alternative<Unchanged>(r)) return "unchanged\n";
  if (auto* e = std::get_if<InlineAsmExpansionError>(&r))
    return fmt::format("line {}: {}\n", e->line, fmt_expansion_error(*e));
  const IrModule& x = std::get<IrModule>(r);
  std::string out;
  for (std::size_t i = 0; i < x.asm_blocks.size(); ++i)
    out += fmt::format("-- file-scope {}\n{}", i, x.asm_blocks[i]);
  for (const IrFunction& f : x.functions)
    for (const IrBlock& b : f.blocks)
      for (std::size_t i = 0; i < b.insts.size(); ++i)
        if (auto* a = std::get_if<inst::Asm>(&b.insts[i]))
          out += fmt::format("-- {} line {}{}\n{}", f.name, i < b.lines.size() ? b.lines[i] : 0,
                             a->data->unresolved_pc_equate ? " (unresolved pc equate)" : "",
                             a->data->templ);
  return out;
}

KZ_GOLDEN_SUITE(InlineAsmExpanded, KZ_TEST_DATA_DIR "/inline_asm_expanded", ".c", run_expanded);

// A failing module: the compiler's one diagnostic, and the module the
// caller holds unchanged by the attempt.
std::string run_error(const test_support::GoldenCase& c) {
  const CcContext cx = disk_context();
  const std::string file = c.input_path.filename().string();
  auto unit = lib::compile_unit_to_module(c.input, file, CompileOptions{}, cx);
  if (!unit.ok()) return "lowering failed\n";
  const IrModule before = unit.value().module;
  auto r = expand_inline_asm(unit.value().module, 0, 0, false, cx);
  EXPECT_TRUE(unit.value().module == before);
  EXPECT_TRUE(std::holds_alternative<InlineAsmExpansionError>(r));
  auto text = lib::compile_unit_to_asm(c.input, file, CompileOptions{}, cx);
  if (text.ok()) return "compiled\n";
  std::string out;
  for (const CcDiagnostic& d : text.error())
    out += fmt::format("{}:{}: {}\n", d.file, d.line, d.message);
  return out;
}

KZ_GOLDEN_SUITE(InlineAsmErrors, KZ_TEST_DATA_DIR "/inline_asm_errors", ".c", run_error);

// One text a line ("\n" escaped), each the only text of a fresh engine,
// and what `show` makes of the engine's expansion of it. Lines starting
// with "##" are comments.
template <class Show>
std::string each_engine_text(const test_support::GoldenCase& c, Show show) {
  std::istringstream in(c.input);
  std::string line, out;
  while (std::getline(in, line)) {
    if (line.starts_with("##") || line.empty()) continue;
    MacroEngine engine(fs::shared_posix_mem_fs(), "t.c", "__kzcc_operand_");
    auto r = engine.expand(test_tables::unescape(line));
    out += line + "\n  => " +
           (r ? show(engine, *r) : "error: " + fmt_expansion_error(r.error())) + "\n";
  }
  return out;
}

// The expansion, or the failure.
std::string run_engine_texts(const test_support::GoldenCase& c) {
  return each_engine_text(c, [](MacroEngine&, const std::string& r) {
    return test_tables::escape(r);
  });
}

KZ_GOLDEN_SUITE(InlineAsmEngine, KZ_TEST_DATA_DIR "/inline_asm_engine", ".texts", run_engine_texts);

// The expansion, whether a jump or call to a symbol stayed as written,
// and what a final pass over the expansion finds (the target names an
// equate whose value never became known).
std::string run_jump_texts(const test_support::GoldenCase& c) {
  return each_engine_text(c, [](MacroEngine& engine, const std::string& r) {
    std::string out = test_tables::escape(r);
    if (!engine.pc_call_staged()) return out;
    auto again = engine.rewrite_jump_targets(r);
    return out + (again ? fmt::format("  [staged{}]", again->flags.names_equate ? ", equate" : "")
                        : "  [final pass: " + fmt_expansion_error(again.error()) + "]");
  });
}

KZ_GOLDEN_SUITE(InlineAsmJumps, KZ_TEST_DATA_DIR "/inline_asm_jumps", ".texts", run_jump_texts);

// One module a line: its texts separated by " || " ("\n" escaped), run
// through one engine that knows what the texts may assign. Shows each
// expansion, the equates still deferred after the last text, and those
// left after the final sweeps.
std::string run_deferred_texts(const test_support::GoldenCase& c) {
  std::istringstream in(c.input);
  std::string line, out;
  while (std::getline(in, line)) {
    if (line.starts_with("##") || line.empty()) continue;
    std::vector<std::string> texts;
    for (std::size_t at = 0;;) {
      const std::size_t bar = line.find(" || ", at);
      texts.push_back(test_tables::unescape(line.substr(at, bar - at)));
      if (bar == std::string::npos) break;
      at = bar + 4;
    }
    auto files = fs::shared_posix_mem_fs();
    MacroEngine engine(files, "t.c", "__kzcc_operand_");
    engine.set_module_knowledge(discover_module_knowledge(texts, "t.c", *files));
    out += line + "\n";
    bool failed = false;
    for (const std::string& t : texts) {
      auto r = engine.expand(t);
      if (!r) {
        out += "  => error: " + fmt_expansion_error(r.error()) + "\n";
        failed = true;
        break;
      }
      engine.settle_after_text(*r);
      out += "  => " + test_tables::escape(*r) + "\n";
    }
    if (failed) continue;
    auto names = [&] {
      std::string n;
      for (const std::string& d : engine.deferred_names()) n += " " + d;
      return n;
    };
    out += "  deferred:" + names() + "\n";
    engine.settle_deferred();
    out += "  after the final sweeps:" + names() + "\n";
  }
  return out;
}

KZ_GOLDEN_SUITE(InlineAsmDeferred, KZ_TEST_DATA_DIR "/inline_asm_deferred", ".texts",
                run_deferred_texts);

// INCLUDE files, read where the engine meets them and by the discovery
// ahead of it, come from the compilation's own file system, not the disk.
TEST(InlineAsmExpand, IncludesComeFromTheCompilationsFileSystem) {
  auto files = fs::shared_posix_mem_fs();
  const std::string defs = "mem_only_defs.i";
  const std::string body = "limit equ 8\n dc.w limit\n";
  ASSERT_TRUE(files->write(defs, std::span(reinterpret_cast<const std::uint8_t*>(body.data()),
                                           body.size())));
  const CcContext cx = context::new_cc_context(files);
  IrModule m;
  m.name = "unit.c";
  m.asm_blocks = {"incl macro\n include \\1\n endm\n", "quarter equ limit/4\n",
                  " incl " + defs + "\n", " if quarter=2\n rept 2\n nop\n endr\n endc\n"};
  // The file defines limit with EQU: discovery finds it, so the equate
  // that reads it stays deferred and the condition cannot be decided.
  auto r = expand_inline_asm(m, 0, 0, false, cx);
  auto* e = std::get_if<InlineAsmExpansionError>(&r);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(fmt_expansion_error(*e),
            "inline assembly expansion needs an absolute repeat count or condition");
  // Without the condition the file is read in place.
  m.asm_blocks.pop_back();
  r = expand_inline_asm(m, 0, 0, false, cx);
  auto* x = std::get_if<IrModule>(&r);
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(x->asm_blocks[2], body);
  // On a file system without it, the same module names the missing file.
  r = expand_inline_asm(m, 0, 0, false, context::new_cc_context(fs::shared_posix_mem_fs()));
  e = std::get_if<InlineAsmExpansionError>(&r);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(fmt_expansion_error(*e),
            "inline assembly expansion: unit.c: include 'mem_only_defs.i': file not found");
}

TEST(InlineAsmExpand, OperandPrefixGrowsUntilNoTextHoldsIt) {
  IrModule m;
  EXPECT_EQ(operand_prefix_for(m), "__kzcc_operand_");
  m.asm_blocks.push_back("; __kzcc_operand_ and __kzcc_operand__");
  EXPECT_EQ(operand_prefix_for(m), "__kzcc_operand___");
}

TEST(InlineAsmExpand, OperandReferencesRoundTripThroughSymbols) {
  struct Case {
    std::string_view templ;
    std::uint64_t count;
    std::string_view symbols;
  };
  const Case cases[] = {
      {"move.l %1,%0", 2, "move.l __kzcc_operand_3_1__,__kzcc_operand_3_0__"},
      {"add.l %10,%1", 11, "add.l __kzcc_operand_3_10__,__kzcc_operand_3_1__"},
      {"moveq #%2,d0 ; 100%%", 2, "moveq #%2,d0 ; 100__kzcc_operand_pct__"},
      {"move.l %0,%%a5", 1, "move.l __kzcc_operand_3_0__,__kzcc_operand_pct__a5"},
      {"%", 1, "%"},
  };
  for (const Case& c : cases) {
    const std::string s = operands_to_symbols(c.templ, "__kzcc_operand_", 3, c.count);
    EXPECT_EQ(s, c.symbols);
    EXPECT_EQ(symbols_to_operands(s, "__kzcc_operand_", 3, c.count), c.templ);
  }
}

TEST(InlineAsmExpand, DisplayTextsAreExact) {
  using K = InlineAsmExpansionError::Kind;
  InlineAsmExpansionError e;
  e.kind = K::AsmDiagnostics;
  EXPECT_EQ(fmt_expansion_error(e), "inline assembly expansion:");
  e.diagnostics = {{"a.s", "one"}, {"b.s", "two"}};
  EXPECT_EQ(fmt_expansion_error(e), "inline assembly expansion: a.s: one b.s: two");
  e.kind = K::OperandInRegister;
  e.text = "%1";
  EXPECT_EQ(fmt_expansion_error(e),
            "inline assembly expansion needs an absolute repeat count or condition, but C operand "
            "%1 is assigned "
            "a physical register after expansion");
  e.kind = K::IndefiniteMacro;
  e.text = "mac";
  EXPECT_EQ(fmt_expansion_error(e),
            "inline assembly expansion needs a definite definition for macro mac");
}

TEST(InlineAsmExpand, LimitsHoldAtTheirEdges) {
  auto expand = [](std::string text) {
    MacroEngine engine(fs::shared_posix_mem_fs(), "t.c", "__kzcc_operand_");
    return engine.expand(text);
  };
  EXPECT_TRUE(expand(" rept 4096\n nop\n endr").ok());
  auto over = expand(" rept 4097\n nop\n endr");
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(fmt_expansion_error(over.error()), "inline assembly expansion limit exceeded");
  // A macro that invokes itself stops at the nesting limit.
  auto deep = expand("m macro\n nop\n m\n endm\n m");
  ASSERT_FALSE(deep.ok());
  EXPECT_EQ(fmt_expansion_error(deep.error()), "inline assembly expansion limit exceeded");
  // Output over 1 MiB fails, for one text and for the module's texts together.
  const std::string line = " dc.b '" + std::string(260, 'x') + "'\n";
  EXPECT_FALSE(expand(" rept 4096\n" + line + " endr").ok());
  MacroEngine total(fs::shared_posix_mem_fs(), "t.c", "__kzcc_operand_");
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(total.expand(" rept 1000\n" + line + " endr").ok()) << i;
  EXPECT_FALSE(total.expand(" rept 1000\n" + line + " endr").ok());
  // Budgets belong to the module: the second text meets what the first spent.
  MacroEngine engine(fs::shared_posix_mem_fs(), "t.c", "__kzcc_operand_");
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(engine.expand(" rept 1000\n nop\n endr").ok());
  EXPECT_FALSE(engine.expand(" rept 1000\n nop\n endr").ok());
}

}  // namespace
}  // namespace cc_core::inline_asm_expand
