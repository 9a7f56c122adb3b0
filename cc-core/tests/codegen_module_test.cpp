// Module emission as text: C units of data only compiled to assembly text,
// and machine-IR fixtures standing in for selection and allocation of IR
// functions, both diffed against the expected text.
#include "backend/codegen/backend.hpp"
#include "backend/codegen/measurement.hpp"
#include "backend/codegen/stages.hpp"
#include "backend/vmir/vmir_text.hpp"
#include "cc-core/front_end.hpp"
#include "cc-core/ir/reader.hpp"
#include "fs/mem_fs.hpp"

#include <test_support/golden.hpp>
#include <test_support/peer.hpp>

#include <filesystem>

#include <gtest/gtest.h>

namespace cc_core::codegen {
namespace {

CcContext mem_context() { return context::new_cc_context(fs::shared_posix_mem_fs()); }

std::string diagnostics_text(const std::vector<CcDiagnostic>& ds) {
  std::string out;
  for (const auto& d : ds) out += "error: " + d.message + "\n";
  return out;
}

// The text must assemble with the built-in assembler.
void expect_assembles(const std::string& text) {
  const std::string dazo = std::string(KZ_BINARY_DIR) + "/da-zo";
  if (!std::filesystem::exists(dazo)) return;
  test_support::TempDir dir("kz_codegen");
  std::string src = dir.write("unit.s", text);
  auto a = test_support::run_peer(dazo + " -c --mcpu 68020 --hard-float " + src + " -o " + dir.file("unit.o").string(),
                                  test_support::PeerOutput::WithErrors);
  EXPECT_EQ(a.status, 0) << a.output;
}

// A C unit, first line optionally "// options ..." (alias, small, soft, O2,
// cdecl).
std::string run_data_case(const test_support::GoldenCase& c) {
  CompileOptions o;
  const test_support::CaseHeader h = test_support::case_header(c.input, "//");
  if (h.has("alias")) o.vbcc_fastcall_alias = true;
  if (h.has("small")) o.opt_flags.small_data = 1;
  if (h.has("soft")) o.fpu = FpuKind::Soft;
  if (h.has("O2")) o.opt_flags.level = 2;
  if (h.has("cdecl")) o.abi = AbiKind::Cdecl;
  auto r = lib::compile_unit_to_asm(c.input, "unit.c", o, mem_context());
  if (!r.ok()) return diagnostics_text(r.error());
  expect_assembles(r.value().text);
  return r.value().text;
}

KZ_GOLDEN_SUITE(CodegenData, KZ_TEST_DATA_DIR "/codegen_data", ".c", run_data_case);

// IR functions, then a line "=== machine", then the machine functions (one
// per IR function of the same name, with its assignment). A line
// "; options <words>" may come first: o2, 68020, alias, debug, far, fpu,
// omit (frame_omit_m0), size, stats (the FRAME_STATS lines follow the text),
// small (small data).
std::string run_fixture_case(const test_support::GoldenCase& c) {
  std::string text = c.input;
  BackendSwitches sw;
  const test_support::CaseHeader h = test_support::case_header(text.substr(0, text.find("=== machine\n")));
  if (h.has("o2")) sw.level = 2;
  if (h.has("68020")) sw.cpu = 1;
  if (h.has("alias")) sw.fastcall_alias = true;
  if (h.has("debug")) sw.debug_lines = true;
  if (h.has("far")) sw.far_branches = true;
  if (h.has("fpu")) sw.fpu = 2;
  if (h.has("omit")) sw.frame_omit_m0 = true;
  if (h.has("size")) sw.opt_size = true;
  if (h.has("stats")) sw.ambient.frame_stats = true;
  if (h.has("small")) sw.small_data = true;
  auto split = text.find("=== machine\n");
  if (split == std::string::npos) return "no machine part\n";
  auto module = ir::parse_module(text.substr(0, split));
  if (!module.ok()) return "bad IR: " + module.error() + "\n";
  module->name = "unit.c";
  auto fns = vmir::parse_functions(text.substr(split + 12));
  if (!fns.ok()) return "bad machine IR: " + fns.error() + "\n";
  std::vector<vmir::VmFunctionText> fixtures = std::move(*fns);
  const FixtureSelector fixture = [&](const IrFunction& f) -> std::optional<FixtureFunction> {
    for (const auto& ft : fixtures)
      if (ft.name == f.name) return FixtureFunction{ft.fn, ft.assignment, {}};
    return std::nullopt;
  };
  sw.fixture = &fixture;
  if (sw.ambient.frame_stats) testing::internal::CaptureStderr();
  auto r = emit_module_asm(*module, sw);
  std::string stats = sw.ambient.frame_stats ? testing::internal::GetCapturedStderr() : std::string();
  if (!r.ok()) return stats + "error: " + r.error().message + "\n";
  std::string out = r->text + stats;
  expect_assembles(r->text);
  out += "; clobbers:";
  std::vector<std::pair<std::string, RegSet>> masks(r->clobber_map.begin(), r->clobber_map.end());
  std::sort(masks.begin(), masks.end());
  for (const auto& [n, m] : masks) out += fmt::format(" {}={:#x}", n, m);
  out += "\n";
  return out;
}

KZ_GOLDEN_SUITE(CodegenFixture, KZ_TEST_DATA_DIR "/codegen_fixture", ".fix", run_fixture_case);

// With the eligibility statistics on, every function gets its line, the
// failed one is left out of the text, and the unit still fails.
TEST(CodegenFailures, EligibilityLinesThenTheFirstFailure) {
  auto module = ir::parse_module(
      "fn @a() -> void {\nbb0:\n  ret void\n}\nfn @b() -> void {\nbb0:\n  ret void\n}\n"
      "fn @c() -> void {\nbb0:\n  ret void\n}\n");
  ASSERT_TRUE(module.ok()) << module.error();
  auto fns = vmir::parse_functions("vmfunction @a\nblock 0 term=ret\n  rts\nend\nvmfunction @c\nblock 0 term=ret\n  rts\nend\n");
  ASSERT_TRUE(fns.ok()) << fns.error();
  std::vector<vmir::VmFunctionText> fixtures = std::move(*fns);
  const FixtureSelector fixture = [&](const IrFunction& f) -> std::optional<FixtureFunction> {
    for (const auto& ft : fixtures)
      if (ft.name == f.name) return FixtureFunction{ft.fn, ft.assignment, {}};
    return std::nullopt;
  };
  test_support::TempDir dir("kz_elig");
  BackendSwitches sw;
  sw.fixture = &fixture;
  sw.ambient.elig_stats_path = dir.file("stats.txt").string();
  auto r = emit_module_asm(*module, sw);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message, "function `b` could not be lowered to 68000 code: reason: select-bailout");
  EXPECT_EQ(dir.read("stats.txt"), "eligible\ta\nselect-bailout\tb\neligible\tc\n");
}

TEST(CodegenSymbols, Naming) {
  EXPECT_EQ(asm_symbol_name("main", false), "_main");
  EXPECT_EQ(asm_symbol_name("main", true), "@main");
  EXPECT_EQ(asm_symbol_name("_start", true), "_start");
  EXPECT_EQ(asm_symbol_name("__str_3", true), "__str_3");
  EXPECT_EQ(asm_symbol_name("__tu_x", false), "__tu_x");
  EXPECT_EQ(asm_symbol_name("__st", false), "___st");
  // A C function named __strlen is no literal: its uses and its definition agree.
  EXPECT_EQ(asm_symbol_name("__strlen", false), "___strlen");
  IrFunction f;
  f.name = "__strlen";
  EXPECT_EQ(function_symbol_name(f, false), "___strlen");
  f.name = "main";
  EXPECT_EQ(function_symbol_name(f, true), "@main");
  f.conv = IrCallConv::PureC;
  EXPECT_EQ(function_symbol_name(f, true), "_main");
}

TEST(CodegenOrder, TarjanGroupsCalleesFirst) {
  // 0 calls 1, 1 calls 2, 2 calls 1 (a cycle), 3 calls nothing.
  auto groups = strongly_connected({{1}, {2}, {1}, {}});
  ASSERT_EQ(groups.size(), 3u);
  EXPECT_EQ(groups[0], (std::vector<std::size_t>{2, 1}));
  EXPECT_EQ(groups[1], (std::vector<std::size_t>{0}));
  EXPECT_EQ(groups[2], (std::vector<std::size_t>{3}));
  // A long chain does not recurse on the host stack.
  std::vector<std::vector<std::size_t>> chain(200000);
  for (std::size_t i = 0; i + 1 < chain.size(); ++i) chain[i] = {i + 1};
  auto g = strongly_connected(chain);
  ASSERT_EQ(g.size(), chain.size());
  EXPECT_EQ(g.front(), std::vector<std::size_t>{chain.size() - 1});
}

TEST(CodegenSwitches, TriStateFlagsResolveByLevel) {
  CompileOptions o;
  o.opt_flags = OptFlags{};
  BackendSwitches s = derive_switches(o, {});
  EXPECT_FALSE(s.pcrel_globals);
  EXPECT_FALSE(s.frame_omit_m0);
  EXPECT_TRUE(s.scc_prezero);
  EXPECT_FALSE(s.mulsi3_inline);
  EXPECT_FALSE(s.schedule);
  EXPECT_FALSE(s.small_data);
  EXPECT_TRUE(peephole_enabled(o));
  o.opt_flags.level = 3;
  o.opt_flags.opt_size = 1;
  o.opt_flags.mulsi3_inline = 1;
  s = derive_switches(o, {});
  EXPECT_FALSE(s.mulsi3_inline);
  EXPECT_TRUE(s.pcrel_globals);
  EXPECT_TRUE(s.frame_omit_m0);
}

}  // namespace
}  // namespace cc_core::codegen

namespace cc_core::codegen {
namespace {

// Incremental emission: functions left out of the re-emission set keep the
// text of the earlier emission, the named ones are compiled again with the
// label counter going on from the earlier one; a module whose inline
// assembly needs expanding is compiled whole.
TEST(CodegenIncremental, OnlyTheNamedFunctionsAreCompiledAgain) {
  CompileOptions o;
  o.opt_flags.level = 2;
  const char* src =
      "int g(int x) { switch (x) { case 1: return 4; case 2: return 9; case 3: return 1;"
      " case 4: return 7; case 5: return 3; } return 0; }\n"
      "int f(int x) { return g(x) + 1; }\n";
  auto unit = lib::compile_unit_to_module(src, "unit.c", o, mem_context());
  ASSERT_TRUE(unit.ok());
  const IrModule& m = unit.value().module;
  BackendSwitches sw = derive_switches(o, CcAmbient{});
  auto first = emit_module_asm(m, sw);
  ASSERT_TRUE(first.ok()) << first.error().message;
  const PreviousEmission previous{first->clobber_map, first->leaf_functions, first->function_texts,
                                  first->label_counter};
  sw.previous = &previous;

  const HashSet<std::string> none;
  sw.reemit = &none;
  auto same = emit_module_asm(m, sw);
  ASSERT_TRUE(same.ok()) << same.error().message;
  EXPECT_EQ(same->text, first->text);
  EXPECT_TRUE(same->function_results.empty());
  EXPECT_EQ(same->label_counter, first->label_counter);

  const HashSet<std::string> only_f{"f"};
  sw.reemit = &only_f;
  auto again = emit_module_asm(m, sw);
  ASSERT_TRUE(again.ok()) << again.error().message;
  ASSERT_EQ(again->function_results.size(), 1u);
  EXPECT_EQ(again->function_results[0].symbol, "_f");
  // g's text is the earlier one; f's local labels go on from its counter.
  ASSERT_EQ(again->function_texts.size(), 2u);
  EXPECT_EQ(again->function_texts[0], first->function_texts[0]);
  EXPECT_NE(again->function_texts[1], first->function_texts[1]);
  EXPECT_GE(again->label_counter, first->label_counter);

  PreviousEmission lost = previous;
  std::erase_if(lost.function_texts, [](const auto& t) { return t.first == "_g"; });
  sw.previous = &lost;
  auto missing = emit_module_asm(m, sw);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message, "internal compiler error: incremental emission has no text for `_g`");

  auto with_asm = lib::compile_unit_to_module(
      "void h(void) { __asm__ volatile(\" rept 2\\n nop\\n endr\"); }\nint f(int x) { return x; }\n", "unit.c", o,
      mem_context());
  ASSERT_TRUE(with_asm.ok());
  auto whole = emit_module_asm(with_asm.value().module, sw);
  ASSERT_TRUE(whole.ok()) << whole.error().message;
  EXPECT_EQ(whole->function_results.size(), 2u);
}

// The changed functions compiled on their own against a measured
// emission's index are the incremental emission's: the same texts, masks,
// leaves and label counter, with a function the index reads unchanged in
// between; without an index there is nothing to go on.
TEST(CodegenIncremental, ChangedFunctionsAsTheIncrementalEmission) {
  CompileOptions o;
  o.opt_flags.level = 2;
  const std::string rest =
      "int g(int x) { switch (x) { case 1: return 4; case 2: return 9; case 3: return 1;"
      " case 4: return 7; case 5: return 3; } return 0; }\n"
      "int k(int x) { return x * 3; }\n";
  auto before = lib::compile_unit_to_module(rest + "int f(int x) { return g(x) + 1; }\n"
                                            "int h(int x) { return f(x) + k(x); }\n", "unit.c", o, mem_context());
  auto after = lib::compile_unit_to_module(rest + "int f(int x) { return g(x) * g(x + 1); }\n"
                                           "int h(int x) { return f(x) + k(x); }\n", "unit.c", o, mem_context());
  ASSERT_TRUE(before.ok() && after.ok());
  const IrModule& m = after.value().module;
  BackendSwitches sw = derive_switches(o, CcAmbient{});
  auto measured = emit_module_for_measurement(before.value().module, sw);
  ASSERT_TRUE(measured.ok()) << measured.error().message;
  ASSERT_TRUE(measured->emission.index);
  const HashSet<std::string> changed{"f", "h"};
  sw.previous = &measured->emission;
  sw.reemit = &changed;
  const machine::PrintOptions print{.long_calls = true};
  auto whole = emit_module_asm(m, sw, print);
  ASSERT_TRUE(whole.ok()) << whole.error().message;
  auto alone = emit_changed_functions(m, sw, print);
  ASSERT_TRUE(alone && alone->ok());
  const ChangedFunctions& c = **alone;
  ASSERT_EQ(c.symbols, (std::vector<std::string>{"_f", "_h"}));
  for (std::size_t i = 0; i < c.symbols.size(); ++i) {
    auto text = std::find_if(whole->function_texts.begin(), whole->function_texts.end(),
                             [&](const auto& t) { return t.first == c.symbols[i]; });
    ASSERT_NE(text, whole->function_texts.end());
    EXPECT_EQ(c.texts[i], text->second) << c.symbols[i];
    EXPECT_EQ(m.functions[c.positions[i]].name, c.symbols[i].substr(1));
  }
  EXPECT_EQ(c.label_counter, whole->label_counter);
  for (const auto& [name, mask, leaf] : c.facts) {
    auto known = whole->clobber_map.find(name);
    EXPECT_EQ(mask, known == whole->clobber_map.end() ? std::nullopt : std::optional(known->second)) << name;
    EXPECT_EQ(leaf, whole->leaf_functions.contains(name)) << name;
  }
  PreviousEmission unindexed = measured->emission;
  unindexed.index = nullptr;
  sw.previous = &unindexed;
  EXPECT_FALSE(emit_changed_functions(m, sw, print).has_value());
}

}  // namespace
}  // namespace cc_core::codegen
