// The syntax tree's memory for a GNU case range: `case 0 ... 199999:`
// stands for a chain of one Case label per value, but is held as one node
// whatever its length. The counter "bytes_per_value" is the heap the parsed
// unit holds (counted by a global operator new) divided by the number of
// values; the goal is a few bytes at most (a whole unit of a few hundred
// bytes over 200,000 values is well below one).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "cc-core/diagnostics.hpp"
#include "cc-core/lex.hpp"
#include "cc-core/parse.hpp"

namespace {

std::atomic<std::int64_t> g_live{0};

}  // namespace

// Every allocation records its size in front of the block, so that the
// live byte count can be kept without the allocator's help.
void* operator new(std::size_t n) {
  auto* p = static_cast<std::size_t*>(std::malloc(n + sizeof(std::max_align_t)));
  if (!p) throw std::bad_alloc();
  *p = n;
  g_live += static_cast<std::int64_t>(n);
  return reinterpret_cast<char*>(p) + sizeof(std::max_align_t);
}
void operator delete(void* q) noexcept {
  if (!q) return;
  auto* p = reinterpret_cast<std::size_t*>(static_cast<char*>(q) - sizeof(std::max_align_t));
  g_live -= static_cast<std::int64_t>(*p);
  std::free(p);
}
void operator delete(void* q, std::size_t) noexcept {
  operator delete(q);
}

namespace {

using namespace cc_core;

void BM_CaseRangeTree(benchmark::State& state) {
  const std::int64_t values = state.range(0);
  const std::string text = "int f(int x) { switch (x) { case 0 ... " + std::to_string(values - 1) +
                           ": return 1; } return 0; }\n";
  double per_value = 0;
  for (auto _ : state) {
    const std::int64_t before = g_live.load();
    DiagnosticSink sink;
    auto tokens = lex::lex_text(text, "t.c", sink);
    ast::TranslationUnit tu = parse::parse_translation_unit_full(std::move(tokens), "t.c", sink);
    const std::int64_t held = g_live.load() - before;
    per_value = static_cast<double>(held) / static_cast<double>(values);
    benchmark::DoNotOptimize(tu);
  }
  state.counters["bytes_per_value"] = per_value;
}
BENCHMARK(BM_CaseRangeTree)->Arg(200000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
