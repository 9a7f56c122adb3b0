// Inline assembly expansion beside the built-in assembler on the same
// text. Goals: the quick test over 5,000 trap-call statements (the module
// comes back unchanged) takes at most a quarter of the assembler's time on
// those statements; expanding a generated 20,000-line module of macros,
// REPT, IRP and IF takes at most twice the assembler's time on that text.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <string>

#include "asm-core/assemble.hpp"
#include "backend/inline_asm_expand/inline_asm_expand.hpp"
#include "cc-core/lib/asm_bridge.hpp"

namespace {

using namespace cc_core;

constexpr int kTrapStatements = 5000;
constexpr int kGeneratedLines = 20000;

std::string trap_template(int i) {
  return fmt::format(
      " move.l %1,-(sp)\n move.w #{},-(sp)\n move.w #{},-(sp)\n trap #{}\n lea 8(sp),sp",
      i & 0x7FFF, i % 90,
      i % 3 == 0   ? 1
      : i % 3 == 1 ? 13
                   : 14);
}

// 5,000 trap calls in 50 functions of one block each.
IrModule trap_module() {
  IrModule m;
  for (int f = 0; f < kTrapStatements / 100; ++f) {
    IrFunction fn;
    fn.name = fmt::format("f{}", f);
    IrBlock b;
    for (int i = 0; i < 100; ++i) {
      AsmData a;
      a.templ = trap_template(f * 100 + i);
      a.outputs.resize(1);
      a.inputs.resize(1);
      b.insts.push_back(inst::Asm{a});
      b.lines.push_back(static_cast<std::uint32_t>(i + 1));
    }
    fn.blocks.push_back(std::move(b));
    m.functions.push_back(std::move(fn));
  }
  return m;
}

// What the assembler reads for the same statements, operands bound.
std::string trap_text() {
  std::string t = "    TEXT\n";
  for (int i = 0; i < kTrapStatements; ++i) {
    std::string s = trap_template(i);
    s.replace(s.find("%1"), 2, "d3");
    t += s + "\n";
  }
  return t;
}

// About 20,000 lines: a few macros, then groups of plain lines with
// invocations, REPT, IRP and conditionals on equates, within the engine's
// budget of 4,096 expansions per module.
std::string generated_text() {
  std::string t =
      "count equ 2\n"
      "pair macro\n move.w #\\1,d\\2\n add.w d\\2,d0\n endm\n";
  int lines = 4;
  for (int g = 0; lines < kGeneratedLines; ++g) {
    t += fmt::format(" pair {},{}\n", g & 0xFF, g % 8);
    t += " rept count\n";
    for (int i = 0; i < 8; ++i) t += fmt::format(" move.l d{},(a0)+\n", i);
    t += " endr\n";
    t += fmt::format(" if count>{}\n nop\n else\n illegal\n endc\n", g % 3);
    for (int i = 0; i < 10; ++i) t += fmt::format(" addq.w #{},d{}\n", i % 8 + 1, i % 8);
    lines += 25;
    if (g % 4 == 0) {
      t += " irp r,d1,d2\n move.l \\r,-(sp)\n endr\n";
      lines += 3;
    }
  }
  return t;
}

void assemble(benchmark::State& state, const std::string& text) {
  lib::install_assembler();
  const asm_core::AsmOptions options = lib::asm_options_from_compile_options(CompileOptions{});
  for (auto _ : state) {
    auto r = asm_core::lib::assemble_in_memory(text, "bench.s", options);
    if (!r.ok()) {
      state.SkipWithError("the assembler refused the text");
      return;
    }
    benchmark::DoNotOptimize(r);
  }
}

void BM_UnchangedTrapModule(benchmark::State& state) {
  const IrModule m = trap_module();
  CcContext cx;
  for (auto _ : state) {
    auto r = inline_asm_expand::expand_inline_asm(m, 0, 0, false, cx);
    if (!std::holds_alternative<inline_asm_expand::Unchanged>(r)) {
      state.SkipWithError("the trap module was not left unchanged");
      return;
    }
    benchmark::DoNotOptimize(r);
  }
}

void BM_AssembleTrapText(benchmark::State& state) {
  assemble(state, trap_text());
}

void BM_ExpandGeneratedModule(benchmark::State& state) {
  IrModule m;
  m.asm_blocks.push_back(generated_text());
  CcContext cx;
  for (auto _ : state) {
    auto r = inline_asm_expand::expand_inline_asm(m, 0, 0, false, cx);
    if (!std::holds_alternative<IrModule>(r)) {
      state.SkipWithError("the generated module did not expand");
      return;
    }
    benchmark::DoNotOptimize(r);
  }
}

void BM_AssembleGeneratedText(benchmark::State& state) {
  assemble(state, "    TEXT\n" + generated_text());
}

}  // namespace

BENCHMARK(BM_UnchangedTrapModule)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AssembleTrapText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExpandGeneratedModule)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AssembleGeneratedText)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
