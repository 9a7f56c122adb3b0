// Loading a build file: generated projects of 200 sources (20 libraries)
// and of 20,000 sources (2,000 libraries), each library globbing the ten
// sources of its own folder and depending on the previous library of its
// group of ten, and one program depending on every library. The counter
// "us_per_source" is the load time per source; the run ends by printing the
// ratio of the two. Goal: the large project costs at most twice as much per
// source as the small one (nothing walks all targets once per target).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "fs/mem_fs.hpp"
#include "zmk/graph.hpp"

namespace {

constexpr int kSourcesPerTarget = 10;

std::shared_ptr<fs::MemFs> project(int targets) {
  auto mem = std::make_shared<fs::MemFs>(fs::Flavor::posix());
  std::string build;
  std::string all;
  const std::uint8_t byte = 'x';
  for (int t = 0; t < targets; ++t) {
    std::string dir = "/p/t" + std::to_string(t);
    (void)mem->create_dir_all(dir);
    for (int s = 0; s < kSourcesPerTarget; ++s)
      (void)mem->write(dir + "/s" + std::to_string(s) + ".c", std::span<const std::uint8_t>(&byte, 1));
    build += "library t" + std::to_string(t) + " { sources = glob(\"t" + std::to_string(t) + "/*.c\")";
    if (t % 10 != 0) build += " deps = [t" + std::to_string(t - 1) + "]";
    build += " export_includes = [\"t" + std::to_string(t) + "\"] }\n";
    all += (t ? ", t" : "t") + std::to_string(t);
  }
  build += "executable app { deps = [" + all + "] }\n";
  (void)mem->write("/p/build.zmk", std::span<const std::uint8_t>(
                                       reinterpret_cast<const std::uint8_t*>(build.data()), build.size()));
  return mem;
}

double seconds_per_source(int targets, int rounds) {
  auto mem = project(targets);
  zmk::GraphOptions options;
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < rounds; ++i) {
    auto g = zmk::graph::load_build_file(mem, "/p/build.zmk", options);
    if (!g) std::abort();
    benchmark::DoNotOptimize(g);
  }
  double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return secs / rounds / (targets * kSourcesPerTarget);
}

void BM_LoadBuildFile(benchmark::State& state) {
  const int targets = static_cast<int>(state.range(0));
  auto mem = project(targets);
  zmk::GraphOptions options;
  for (auto _ : state) {
    auto g = zmk::graph::load_build_file(mem, "/p/build.zmk", options);
    if (!g) state.SkipWithError(g.error().display().c_str());
    benchmark::DoNotOptimize(g);
  }
  state.counters["us_per_source"] = benchmark::Counter(
      static_cast<double>(targets * kSourcesPerTarget) * 1e-6,
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_LoadBuildFile)->Arg(20)->Arg(2000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  double small = seconds_per_source(20, 50);
  double large = seconds_per_source(2000, 2);
  std::printf("load time per source: %.2f us at 200 sources, %.2f us at 20000; ratio %.2f (goal <= 2)\n",
              small * 1e6, large * 1e6, large / small);
  return 0;
}
