// The link-time road against unit-by-unit compiles of generated programs
// (10 units of about 1,000 IR instructions in all up to 500 units of about
// 100,000, with many literals and inline assembly), at -O2. Printed per
// size: the time per IR instruction of the merged compile and that time
// over the one at the smallest size (goal: at most 2), and the LTO wall
// time over the summed CPU time of the per-unit compiles (goal: at most
// 1.5; on a busy machine the wall time grows with the load, so the CPU
// time of the merged compile over the same is printed beside it). The two
// roads run alternately; the lowest and the median of each are kept.
// Beneath each size, one more run of both roads split into stages, CPU
// time each: the front ends, what lies between them and the back end (on
// the LTO road the merge and the LTO pipeline, unit by unit the module
// pipelines), the back end to the final text, and the assembly.
//
// Two more programs follow, timed through the merged module (the
// front ends, the whole-program steps and the module pipeline), the lowest
// of the rounds: 100 to 10,000 private functions of one shape (bodies that
// differ in a constant) beside as many equal tables, printed as the time
// per function over that at 100 (goal: at most 2); and 10 to 1,000 private
// functions each called from 50 sites with constant argument patterns,
// printed as the time per call site over that at 500 sites (goal: at most
// 2).
//
// Run it on an optimised build: build-release/bench/lto_bench.
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "cc-core/context.hpp"
#include "cc-core/diagnostics.hpp"
#include "cc-core/front_end.hpp"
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

// Unit u of a program of private functions of one shape, 100 a unit, each
// with an equal table of its own; one exported function calls them all.
std::string shape_unit(int u) {
  std::string s;
  for (int f = 0; f < 100; ++f) {
    s += fmt::format("static const int t_{}_{}[4] = {{3, 1, 4, 1}};\n", u, f);
    s += fmt::format("static int __attribute__((noinline)) same_{}_{}(int x) {{ return x * {} + t_{}_{}[x & 3]; }}\n",
                     u, f, u * 100 + f + 2, u, f);
  }
  s += fmt::format("int shapes_{}(int x) {{\n  int s = 0;\n", u);
  for (int f = 0; f < 100; ++f) s += fmt::format("  s += same_{}_{}(x + s);\n", u, f);
  return s + "  return s;\n}\n";
}

// Unit u of a program of private functions called from 50 sites each (10
// functions a unit), their first two arguments one of five constant pairs.
std::string pattern_unit(int u) {
  std::string s;
  for (int f = 0; f < 10; ++f)
    s += fmt::format("static int __attribute__((noinline)) spec_{}_{}(int a, int b, int x) {{ return a * x + b - {}; }}\n",
                     u, f, f);
  s += fmt::format("int sites_{}(int x) {{\n  int s = 0;\n", u);
  for (int f = 0; f < 10; ++f)
    for (int k = 0; k < 50; ++k) s += fmt::format("  s += spec_{}_{}({}, {}, x + s);\n", u, f, k % 5, -(k % 5));
  return s + "  return s;\n}\n";
}

// The lowest time of the merged module of `units` units made by `text`.
template <class Text>
double merged_seconds(int units, Text text, const cc_core::CompileOptions& options, const cc_core::CcContext& ctx) {
  std::vector<std::string> texts, names;
  for (int u = 0; u < units; ++u) {
    texts.push_back(text(u));
    names.push_back(fmt::format("m{}.c", u));
  }
  std::vector<cc_core::lib::LtoUnit> lto_units;
  for (int u = 0; u < units; ++u) lto_units.push_back({texts[u], names[u]});
  double best = 0;
  for (int round = 0; round < kRounds; ++round) {
    auto start = std::chrono::steady_clock::now();
    if (!cc_core::lib::compile_lto_units_to_module(lto_units, "lto_merged.o", options, ctx, {}).ok()) return -1;
    const double t = seconds_since(start);
    best = round == 0 ? t : std::min(best, t);
  }
  return best;
}


double cpu_seconds() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

struct Timing {
  std::vector<double> lto, lto_cpu, per_unit;
};

// CPU seconds of each stage of one road.
struct Stages {
  double front_ends = 0, middle = 0, back_end = 0, assembly = 0;
};

double cpu_since(double start) { return cpu_seconds() - start; }

// The front ends of all units alone, as both roads run them.
double front_end_seconds(const std::vector<cc_core::lib::LtoUnit>& units, const cc_core::CompileOptions& options,
                         const cc_core::CcContext& ctx) {
  const double start = cpu_seconds();
  for (const auto& u : units) {
    cc_core::DiagnosticSink sink(options);
    if (!cc_core::lib::front_end_to_module(u.source, u.file, options, sink, ctx)) return -1;
  }
  return cpu_since(start);
}

// The back end and the assembly of one module, added to `s`.
bool add_back_half(Stages& s, const cc_core::IrModule& m, std::string_view file, const cc_core::CompileOptions& options,
                   const cc_core::CcContext& ctx) {
  double start = cpu_seconds();
  auto text = cc_core::codegen::module_assembly_text(m, options, ctx);
  s.back_end += cpu_since(start);
  if (!text.ok()) return false;
  start = cpu_seconds();
  const bool ok = cc_core::codegen::assemble_module_text(m, text.value(), file, options, ctx).ok();
  s.assembly += cpu_since(start);
  return ok;
}

// A road's stages: the front ends alone, then `middle` (which runs them
// again, to give the road's modules, each with its object's name), then
// each module's back half.
using Modules = std::vector<std::pair<cc_core::IrModule, std::string_view>>;
template <class Middle>
std::optional<Stages> staged(const std::vector<cc_core::lib::LtoUnit>& units, const cc_core::CompileOptions& options,
                             const cc_core::CcContext& ctx, Middle middle) {
  Stages s;
  s.front_ends = front_end_seconds(units, options, ctx);
  const double start = cpu_seconds();
  std::optional<Modules> modules = middle();
  s.middle = cpu_since(start) - s.front_ends;
  if (s.front_ends < 0 || !modules) return std::nullopt;
  for (const auto& [m, file] : *modules)
    if (!add_back_half(s, m, file, options, ctx)) return std::nullopt;
  return s;
}

std::optional<Stages> lto_stages(const std::vector<cc_core::lib::LtoUnit>& units,
                                 const cc_core::CompileOptions& options, const cc_core::CcContext& ctx) {
  return staged(units, options, ctx, [&]() -> std::optional<Modules> {
    auto m = cc_core::lib::lto_merge_units(units, "lto_merged.o", options, ctx, {});
    if (!m.ok()) return std::nullopt;
    Modules out;
    out.emplace_back(std::move(m.value().module), "lto_merged.o");
    return out;
  });
}

std::optional<Stages> per_unit_stages(const std::vector<cc_core::lib::LtoUnit>& units,
                                      const cc_core::CompileOptions& options, const cc_core::CcContext& ctx) {
  return staged(units, options, ctx, [&]() -> std::optional<Modules> {
    Modules out;
    for (const auto& u : units) {
      auto m = cc_core::lib::compile_unit_to_module(u.source, u.file, options, ctx);
      if (!m.ok()) return std::nullopt;
      out.emplace_back(std::move(m.value().module), u.file);
    }
    return out;
  });
}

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
      const double lto_cpu = cpu_seconds();
      auto merged = cc_core::lib::compile_lto_unit(lto_units, "lto_merged.o", options, ctx, {});
      t.lto.push_back(seconds_since(start));
      t.lto_cpu.push_back(cpu_seconds() - lto_cpu);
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
        "per-unit CPU %.3f s, lto / per-unit %.2f (CPU over CPU %.2f)\n",
        units, instructions, *std::min_element(t.lto.begin(), t.lto.end()), median(t.lto), per_instruction * 1e6,
        per_instruction / base_per_instruction, *std::min_element(t.per_unit.begin(), t.per_unit.end()),
        median(t.lto) / median(t.per_unit), median(t.lto_cpu) / median(t.per_unit));
    const auto lto = lto_stages(lto_units, options, ctx);
    const auto unitwise = per_unit_stages(lto_units, options, ctx);
    if (!lto || !unitwise) {
      std::fprintf(stderr, "lto_bench: a staged compile failed\n");
      return 1;
    }
    std::printf(
        "     stages, CPU s, lto / per unit: front ends %.3f / %.3f, merge and LTO pipeline / module pipelines "
        "%.3f / %.3f, back end %.3f / %.3f, assembly %.3f / %.3f\n",
        lto->front_ends, unitwise->front_ends, lto->middle, unitwise->middle, lto->back_end, unitwise->back_end,
        lto->assembly, unitwise->assembly);
  }
  const double shape_small = merged_seconds(1, shape_unit, options, ctx) / 100;
  const double shape_large = merged_seconds(100, shape_unit, options, ctx) / 10000;
  const double site_small = merged_seconds(1, pattern_unit, options, ctx) / 500;
  const double site_large = merged_seconds(100, pattern_unit, options, ctx) / 50000;
  if (shape_small <= 0 || shape_large <= 0 || site_small <= 0 || site_large <= 0) {
    std::fprintf(stderr, "lto_bench: a merged module failed\n");
    return 1;
  }
  std::printf("functions of one shape: %.1f us per function at 100, %.1f at 10,000 (%.2f x)\n", shape_small * 1e6,
              shape_large * 1e6, shape_large / shape_small);
  std::printf("constant call patterns: %.1f us per call site at 500, %.1f at 50,000 (%.2f x)\n", site_small * 1e6,
              site_large * 1e6, site_large / site_small);
  return 0;
}
