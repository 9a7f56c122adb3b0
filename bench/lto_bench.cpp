// The link-time road against unit-by-unit compiles of generated programs
// (10 units of about 1,000 IR instructions in all up to 500 units of about
// 100,000, with many literals and inline assembly), at -O2. Printed per
// size: the time per IR instruction of the merged compile and that time
// over the one at the smallest size (goal: at most 2), and the LTO wall
// time over the summed CPU time of the per-unit compiles (goal: at most
// 1.5). The two roads run alternately; the lowest and the median of each
// are kept.
//
// Run it on an optimised build: build-release/bench/lto_bench.
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "cc-core/context.hpp"
#include "cc-core/lib/compile_object.hpp"
#include "cc-core/lib/lto_compile.hpp"
#include "fs/mem_fs.hpp"

namespace {

constexpr int kRounds = 3;

// A unit of a few functions: a loop over a table, a string literal per
// function, a call into the next unit and a line of inline assembly.
std::string unit_text(int u, int units, int functions) {
  std::string s = fmt::format("static int table_{}[8] = {{1, 2, 3, 5, 8, 13, 21, 34}};\n", u);
  s += fmt::format("extern int entry_{}(int);\nextern const char *name_of(const char *);\n", (u + 1) % units);
  for (int f = 0; f < functions; ++f) {
    s += fmt::format("static int step_{}_{}(int x) {{\n  int s = 0;\n", u, f);
    s += fmt::format("  for (int i = 0; i < 8; ++i) s += table_{}[i] * (x + i);\n", u);
    s += fmt::format("  if (name_of(\"unit {} function {}\")[0] == 'u') s ^= x;\n", u, f);
    s += "  __asm__ volatile(\"nop\");\n  return s;\n}\n";
  }
  s += fmt::format("int entry_{}(int x) {{\n  int s = x;\n", u);
  for (int f = 0; f < functions; ++f) s += fmt::format("  s += step_{}_{}(s);\n", u, f);
  s += fmt::format("  return x > 0 ? entry_{}(x - 1) + s : s;\n}}\n", (u + 1) % units);
  if (u == 0) s += "const char *name_of(const char *s) { return s; }\nint main(void) { return entry_0(3) & 1; }\n";
  return s;
}

double seconds_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

double cpu_seconds() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

struct Timing {
  std::vector<double> lto, per_unit;
};

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main() {
  const cc_core::CcContext ctx = cc_core::context::new_cc_context(fs::shared_posix_mem_fs());
  cc_core::CompileOptions options;
  options.opt_flags.level = 2;
  // (units, functions per unit): about 1,000 to 100,000 IR instructions.
  const std::pair<int, int> sizes[] = {{10, 2}, {50, 4}, {500, 4}};
  double base_per_instruction = 0;
  for (const auto& [units, functions] : sizes) {
    std::vector<std::string> texts, names;
    for (int u = 0; u < units; ++u) {
      texts.push_back(unit_text(u, units, functions));
      names.push_back(fmt::format("u{}.c", u));
    }
    std::vector<cc_core::lib::LtoUnit> lto_units;
    for (int u = 0; u < units; ++u) lto_units.push_back({texts[u], names[u]});
    std::size_t instructions = 0;
    if (auto m = cc_core::lib::lto_merge_units(lto_units, "lto_merged.o", options, ctx, {}); m.ok())
      for (const auto& f : m.value().module.functions)
        for (const auto& b : f.blocks) instructions += b.insts.size() + 1;
    Timing t;
    for (int round = 0; round < kRounds; ++round) {
      auto start = std::chrono::steady_clock::now();
      auto merged = cc_core::lib::compile_lto_unit(lto_units, "lto_merged.o", options, ctx, {});
      t.lto.push_back(seconds_since(start));
      if (!merged.ok()) {
        std::fprintf(stderr, "lto_bench: the merged compile failed\n");
        return 1;
      }
      const double cpu = cpu_seconds();
      for (int u = 0; u < units; ++u)
        if (!cc_core::lib::compile_unit_direct(texts[u], names[u], options, ctx).ok()) {
          std::fprintf(stderr, "lto_bench: unit %d failed\n", u);
          return 1;
        }
      t.per_unit.push_back(cpu_seconds() - cpu);
    }
    const double per_instruction = *std::min_element(t.lto.begin(), t.lto.end()) / static_cast<double>(instructions);
    if (base_per_instruction == 0) base_per_instruction = per_instruction;
    std::printf(
        "%4d units %7zu instructions: lto %.3f s (median %.3f), %.2f us per instruction (%.2f x the smallest), "
        "per-unit CPU %.3f s, lto / per-unit %.2f\n",
        units, instructions, *std::min_element(t.lto.begin(), t.lto.end()), median(t.lto), per_instruction * 1e6,
        per_instruction / base_per_instruction, *std::min_element(t.per_unit.begin(), t.per_unit.end()),
        median(t.lto) / median(t.per_unit));
  }
  return 0;
}
