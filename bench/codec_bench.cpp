// Throughput of the Atari ST text codec beside a plain memcpy.
//
// Three 16 MB inputs: ASCII source text, UTF-8 text with accented and Greek
// letters, and the same text written in Atari ST bytes. Each is decoded and
// its decoded text encoded back; a memcpy of the same size is the yardstick.
// After the usual table the run prints each operation's time as a multiple
// of the memcpy's, so the ratio can be read without doing the sums.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "atari_text/codec.hpp"

namespace {

using namespace atari_text::codec;

constexpr std::size_t kSize = 16u << 20;

// Appends the UTF-8 form of c.
void put_utf8(std::string& s, char32_t c) {
  if (c < 0x80) {
    s.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    s.push_back(static_cast<char>(0xC0 | (c >> 6)));
    s.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    s.push_back(static_cast<char>(0xE0 | (c >> 12)));
    s.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    s.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// Words of text as characters; about one in ten letters is not ASCII.
std::vector<std::u32string> words() {
  return {U"int",
          U"return",
          U"while",
          U"gr\u00FC\u00DFe",
          U"stra\u00DFe",
          U"\u00E4rger",
          U"caf\u00E9",
          U"na\u00EFve",
          U"\u03B1\u03B2",
          U"x",
          U"buffer",
          U"count",
          U"s\u00F6hne",
          U"l\u00E4nge",
          U"(void)",
          U"{",
          U"}",
          U"=",
          U"0x1F",
          U"\u00B5s"};
}

enum class Kind { Ascii, Utf8, Atari };

// 16 MB of space-separated words in the form asked for.
const std::string& input(Kind kind) {
  static std::map<Kind, std::string> cache;
  auto it = cache.find(kind);
  if (it != cache.end()) return it->second;
  std::mt19937 rng(42);
  const auto list = words();
  std::string s;
  s.reserve(kSize + 64);
  while (s.size() < kSize) {
    const std::u32string& w = list[rng() % list.size()];
    for (char32_t c : w) {
      if (kind == Kind::Ascii) {
        s.push_back(c < 0x80 ? static_cast<char>(c) : 'a');
      } else if (kind == Kind::Utf8) {
        put_utf8(s, c);
      } else {
        s.push_back(static_cast<char>(*char_to_atari_byte(c)));
      }
    }
    s.push_back(rng() % 8 == 0 ? '\n' : ' ');
  }
  s.resize(kSize);
  // Cutting may split a UTF-8 character; end on ASCII instead.
  while (kind == Kind::Utf8 && (static_cast<unsigned char>(s.back()) & 0x80)) s.back() = ' ';
  return cache.emplace(kind, std::move(s)).first->second;
}

void bm_memcpy(benchmark::State& state, Kind kind) {
  const std::string& in = input(kind);
  std::vector<char> out(in.size());
  for (auto _ : state) {
    std::memcpy(out.data(), in.data(), in.size());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * in.size()));
}

void bm_decode(benchmark::State& state, Kind kind) {
  const std::string& in = input(kind);
  for (auto _ : state) {
    DecodedText d = decode_atari_bytes(std::string_view(in));
    benchmark::DoNotOptimize(d.text().data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * in.size()));
}

void bm_encode(benchmark::State& state, Kind kind) {
  const std::string& in = input(kind);
  const DecodedText d = decode_atari_bytes(std::string_view(in));
  for (auto _ : state) {
    MaybeOwnedBytes b = encode_atari_text(d.text());
    benchmark::DoNotOptimize(b.bytes().data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * in.size()));
}

BENCHMARK_CAPTURE(bm_memcpy, ascii, Kind::Ascii)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(bm_decode, ascii, Kind::Ascii)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(bm_encode, ascii, Kind::Ascii)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(bm_memcpy, utf8, Kind::Utf8)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(bm_decode, utf8, Kind::Utf8)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(bm_encode, utf8, Kind::Utf8)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(bm_memcpy, atari, Kind::Atari)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(bm_decode, atari, Kind::Atari)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(bm_encode, atari, Kind::Atari)->Unit(benchmark::kMillisecond);

// The console report, remembering each run's time per iteration so the
// ratios to memcpy can be printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      const std::string name = r.run_name.str();
      if (r.run_type == Run::RT_Aggregate) {
        // With repetitions, the median of each benchmark stands for it.
        if (r.aggregate_name == "median") {
          times_[name] = r.GetAdjustedRealTime();
          medians_.insert(name);
        }
      } else if (r.iterations > 0 && !medians_.contains(name)) {
        times_[name] = r.GetAdjustedRealTime();
      }
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\n%-8s %14s %14s   (time / memcpy time; 1.0 is memcpy speed)\n", "input", "decode",
                "encode");
    for (const char* in : {"ascii", "utf8", "atari"}) {
      const double base = time("bm_memcpy/", in);
      if (base <= 0) continue;
      std::printf("%-8s %13.2fx %13.2fx\n", in, time("bm_decode/", in) / base,
                  time("bm_encode/", in) / base);
    }
  }

 private:
  double time(const char* op, const char* in) const {
    auto it = times_.find(std::string(op) + in);
    return it == times_.end() ? 0 : it->second;
  }

  std::map<std::string, double> times_;  // per iteration, in the report's unit
  std::set<std::string> medians_;
};

}  // namespace

int main(int argc, char** argv) {
  // Freed buffers stay with the allocator between runs, as they do in a
  // compiler decoding file after file; otherwise large buffers go back to
  // the kernel after each run and every run measures fresh page faults.
  mallopt(M_MMAP_THRESHOLD, 1 << 30);
  mallopt(M_TRIM_THRESHOLD, -1);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
