// Decoding speed of the 680x0 disassembler on a megabyte of real 68000 code,
// beside binutils' objdump on the same bytes.
//
// The code is assembled when the benchmark starts: a generated source of
// typical compiler and hand-written 68000 instructions (moves, arithmetic,
// compares and branches, MOVEM, shifts, calls) goes through
// m68k-linux-gnu-as, and the text section is taken out with objcopy. Without
// the tools the benchmarks are skipped with a message.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "680x0/disasm.hpp"
#include "test_support/peer.hpp"

namespace {

namespace fs = std::filesystem;

struct Corpus {
  std::unique_ptr<test_support::TempDir> dir;  // holds the files while the process runs
  fs::path bin;
  std::vector<std::uint8_t> bytes;
  std::string error;
};

std::string generated_source(std::size_t instructions) {
  std::mt19937 rng(6800);
  auto pick = [&rng](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  auto dreg = [&] { return "d" + std::to_string(pick(8)); };
  auto areg = [&] { return "a" + std::to_string(pick(7)); };
  auto sz = [&] { return std::string(".") + "bwl"[pick(3)]; };
  auto ea = [&]() -> std::string {
    switch (pick(9)) {
      case 0:
        return dreg();
      case 1:
        return "(" + areg() + ")";
      case 2:
        return "(" + areg() + ")+";
      case 3:
        return "-(" + areg() + ")";
      case 4:
        return std::to_string(pick(200) * 2) + "(" + areg() + ")";
      case 5:
        return std::to_string(pick(100)) + "(" + areg() + "," + dreg() + ".w)";
      case 6:
        return "$" + std::to_string(1000 + pick(5000)) + ".w";
      case 7:
        return "$" + std::to_string(100000 + pick(500000)) + ".l";
      default:
        return dreg();
    }
  };
  std::string s = "\t.text\n";
  for (std::size_t i = 0; i < instructions; ++i) {
    if (i % 16 == 0) s += "L" + std::to_string(i / 16) + ":\n";
    std::string target = "L" + std::to_string(i / 16 + pick(3));
    std::string l;
    switch (pick(24)) {
      case 0:
      case 1:
      case 2:
        l = "move" + sz() + " " + ea() + "," + dreg();
        break;
      case 3:
      case 4:
        l = "move.l " + dreg() + "," + ea();
        break;
      case 5:
        l = "movea.l " + ea() + "," + areg();
        break;
      case 6:
        l = "moveq #" + std::to_string(pick(256) - 128) + "," + dreg();
        break;
      case 7:
        l = "add" + sz() + " " + ea() + "," + dreg();
        break;
      case 8:
        l = "sub.l #" + std::to_string(pick(100000)) + "," + dreg();
        break;
      case 9:
        l = "addq.w #" + std::to_string(1 + pick(8)) + "," + areg();
        break;
      case 10:
        l = "cmp.w " + ea() + "," + dreg();
        break;
      case 11:
        l = std::string(pick(2) ? "beq " : "bne ") + target;
        break;
      case 12:
        l = "lea " + std::to_string(pick(300)) + "(" + areg() + ")," + areg();
        break;
      case 13:
        l = "movem.l d2-d7/a2-a6,-(sp)";
        break;
      case 14:
        l = "movem.l (sp)+,d2-d7/a2-a6";
        break;
      case 15:
        l = "lsl.l #" + std::to_string(1 + pick(8)) + "," + dreg();
        break;
      case 16:
        l = "mulu.w " + dreg() + "," + dreg();
        break;
      case 17:
        l = "clr.l -(sp)";
        break;
      case 18:
        l = "jsr (" + areg() + ")";
        break;
      case 19:
        l = "tst" + sz() + " " + ea();
        break;
      case 20:
        l = "and.w #255," + dreg();
        break;
      case 21:
        l = "dbra " + dreg() + "," + target;
        break;
      case 22:
        l = "bsr " + target;
        break;
      default:
        l = "rts";
        break;
    }
    s += "\t" + l + "\n";
  }
  // Every label a branch may name exists, the last ones after the code.
  for (std::size_t k = (instructions + 15) / 16; k <= (instructions - 1) / 16 + 2; ++k) {
    s += "L" + std::to_string(k) + ":\n\tnop\n";
  }
  return s;
}

const Corpus& corpus() {
  static const Corpus instance = [] {
    Corpus c;
    if (test_support::run_peer("m68k-linux-gnu-as --version >/dev/null 2>&1").status != 0) {
      c.error = "m68k-linux-gnu-as not found: install binutils-m68k-linux-gnu";
      return c;
    }
    c.dir = std::make_unique<test_support::TempDir>("decode-bench");
    const fs::path src = c.dir->write("code.s", generated_source(300000));
    const fs::path obj = c.dir->file("code.o");
    c.bin = c.dir->file("code.bin");
    std::string as = "m68k-linux-gnu-as --register-prefix-optional -m68000 -o '" + obj.string() +
                     "' '" + src.string() + "'";
    std::string copy =
        "m68k-linux-gnu-objcopy -O binary -j .text '" + obj.string() + "' '" + c.bin.string() + "'";
    if (test_support::run_peer(as).status != 0 || test_support::run_peer(copy).status != 0) {
      c.error = "assembling the generated 68000 source failed";
      return c;
    }
    std::ifstream in(c.bin, std::ios::binary);
    c.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    c.bytes.resize(std::min<std::size_t>(c.bytes.size(), 1 << 20));
    std::ofstream(c.bin, std::ios::binary)
        .write(reinterpret_cast<const char*>(c.bytes.data()),
               static_cast<std::streamsize>(c.bytes.size()));
    return c;
  }();
  return instance;
}

void BM_DecodeStream(benchmark::State& state) {
  const Corpus& c = corpus();
  if (!c.error.empty()) {
    state.SkipWithError(c.error.c_str());
    return;
  }
  std::span<const std::uint8_t> all(c.bytes);
  std::size_t instructions = 0;
  for (auto _ : state) {
    std::size_t n = 0;
    for (std::size_t at = 0; at < all.size(); ++n) {
      auto d = m680x0::disasm::decode_instruction(all.subspan(at), static_cast<std::uint32_t>(at),
                                                  m680x0::Cpu::M68000);
      benchmark::DoNotOptimize(d.length);
      at += d.status == m680x0::kDecoded ? d.length : 2;
    }
    instructions = n;
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(instructions * state.iterations()));
  state.SetBytesProcessed(static_cast<std::int64_t>(c.bytes.size() * state.iterations()));
  state.counters["instructions"] = static_cast<double>(instructions);
}
BENCHMARK(BM_DecodeStream)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ObjdumpSameBytes(benchmark::State& state) {
  const Corpus& c = corpus();
  if (!c.error.empty()) {
    state.SkipWithError(c.error.c_str());
    return;
  }
  if (test_support::run_peer("m68k-linux-gnu-objdump --version >/dev/null 2>&1").status != 0) {
    state.SkipWithError("m68k-linux-gnu-objdump not found");
    return;
  }
  std::string cmd = "m68k-linux-gnu-objdump -D -b binary -m m68k:68000 '" + c.bin.string() + "'";
  std::size_t instructions = 0;
  for (auto _ : state) {
    std::size_t lines = 0;
    const int status = test_support::run_peer_streaming(cmd, [&](std::string_view chunk) {
      for (char c : chunk) lines += c == '\t';
    });
    if (status == -1) {
      state.SkipWithError("objdump could not be started");
      return;
    }
    instructions = lines / 2;  // an instruction line holds two tabs
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(instructions * state.iterations()));
  state.SetBytesProcessed(static_cast<std::int64_t>(c.bytes.size() * state.iterations()));
  state.counters["instructions"] = static_cast<double>(instructions);
}
BENCHMARK(BM_ObjdumpSameBytes)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
