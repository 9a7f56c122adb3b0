// Executed instructions and 68000 cycles per soft-float operation: both
// variants of the built-in library and the peer's libgcc routines, on the
// same normal operands, side by side. Each routine is called once from a
// small Linux program under qemu-m68k -cpu m68020 (libgcc needs it) with
// -singlestep -d exec,nochain; the instructions between the call and the
// return are counted and timed with the 68000 model of the 680x0 library.
// The archives come from `da-zo --emit-runtime` (KZ_DAZO names the
// program, else the build tree's). Goals: the fast variant at most the peer's count for every operation and
// at most half of it for both multiplies; the correct variant within 1.1
// times the fast one.
#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "680x0/disasm.hpp"
#include "680x0/timing.hpp"
#include "test_support/peer.hpp"

namespace {

using test_support::run_peer;
using test_support::TempDir;

struct Op {
  const char* name;
  bool dbl;
};
constexpr Op kOps[] = {{"__addsf3", false}, {"__subsf3", false}, {"__mulsf3", false},
                       {"__divsf3", false}, {"__adddf3", true},  {"__subdf3", true},
                       {"__muldf3", true},  {"__divdf3", true}};

constexpr std::uint32_t kFa = 0x3f9e0652, kFb = 0x402df854;  // 1.2345678f, 2.7182817f
constexpr std::uint32_t kDa[2] = {0x3ff3c0ca, 0x428c59fb}, kDb[2] = {0x4005bf0a, 0x8b145769};

struct Count {
  long instructions = -1;
  long cycles = -1;
};

// The call: the built-in routines take their operands in registers, the
// peer's on the stack.
std::string caller(const Op& op, bool peer) {
  std::string load;
  if (!peer && !op.dbl)
    load = fmt::format("\tmove.l\t#{:#x},%d0\n\tmove.l\t#{:#x},%d1\n", kFa, kFb);
  else if (!peer)
    load = fmt::format("\tmove.l\t#{:#x},%d0\n\tmove.l\t#{:#x},%d1\n\tmove.l\t#{:#x},%d2\n"
                       "\tmove.l\t#{:#x},%d3\n", kDa[0], kDa[1], kDb[0], kDb[1]);
  else if (!op.dbl)
    load = fmt::format("\tpea\t{:#x}\n\tpea\t{:#x}\n", kFb, kFa);
  else
    load = fmt::format("\tpea\t{:#x}\n\tpea\t{:#x}\n\tpea\t{:#x}\n\tpea\t{:#x}\n", kDb[1], kDb[0],
                       kDa[1], kDa[0]);
  return fmt::format("\t.text\n\t.globl\t_start\n_start:\n{}\t.globl\tmark1\nmark1:\tjsr\t{}\n"
                     "\t.globl\tmark2\nmark2:\tmoveq\t#1,%d0\n\tmoveq\t#0,%d1\n\ttrap\t#0\n",
                     load, op.name);
}

std::uint32_t symbol(const std::string& nm, const std::string& name) {
  const auto at = nm.find(" " + name + "\n");
  if (at == std::string::npos || at < 10) return 0;
  return static_cast<std::uint32_t>(std::stoul(nm.substr(at - 10, 8), nullptr, 16));
}

Count measure(const Op& op, const std::string& library, bool peer) {
  TempDir dir("kz_sf_bench");
  const std::string src = dir.write("call.s", caller(op, peer));
  const std::string elf = dir.file("call.elf").string();
  if (run_peer("m68k-linux-gnu-as -m68020 -o " + src + ".o " + src).status != 0) return {};
  if (run_peer("m68k-linux-gnu-ld -static -Ttext=0x10000 -e _start -o " + elf + " " + src + ".o " +
               library + " 2>/dev/null")
          .status != 0)
    return {};
  const std::string nm = run_peer("m68k-linux-gnu-nm " + elf).output;
  const std::uint32_t mark1 = symbol(nm, "mark1"), mark2 = symbol(nm, "mark2");
  run_peer("m68k-linux-gnu-objcopy -O binary -j .text " + elf + " " + elf + ".text");
  const std::string text = dir.read("call.elf.text");
  const std::string log = dir.file("exec.log").string();
  run_peer("qemu-m68k -cpu m68020 -singlestep -d exec,nochain -D " + log + " " + elf);
  std::ifstream in(log);
  Count c{0, 0};
  bool inside = false;
  for (std::string line; std::getline(in, line);) {
    const auto open = line.find('[');
    if (open == std::string::npos) continue;
    const std::uint32_t pc =
        static_cast<std::uint32_t>(std::stoul(line.substr(open + 10, 8), nullptr, 16));
    if (pc == mark2) break;
    if (inside) {
      ++c.instructions;
      const std::size_t off = pc - 0x10000;
      if (off < text.size()) {
        const auto bytes = std::span<const std::uint8_t>(
            reinterpret_cast<const std::uint8_t*>(text.data()) + off, text.size() - off);
        const auto instr = m680x0::disasm::decode_instruction(bytes, pc, m680x0::Cpu::M68000);
        c.cycles += m680x0::timing::instruction_timing(instr, m680x0::kModel68000).total;
      }
    }
    if (pc == mark1) inside = true;
  }
  return c;
}

}  // namespace

int main() {
  if (!test_support::have_tool("qemu-m68k") || !test_support::have_tool("m68k-linux-gnu-gcc")) {
    std::puts("qemu-m68k or m68k-linux-gnu-gcc missing");
    return 0;
  }
  TempDir dir("kz_sf_libs");
  const char* dazo = std::getenv("KZ_DAZO");
  const std::string program = dazo ? dazo : KZ_SOURCE_DIR "/build/da-zo";
  run_peer(program + " --emit-runtime " + dir.path().string() + " 2>/dev/null");
  const std::string fast_a = dir.file("libsoftfloat-fast.a").string();
  const std::string correct_a = dir.file("libsoftfloat-correct.a").string();
  if (dir.read("libsoftfloat-fast.a").empty() || dir.read("libsoftfloat-correct.a").empty()) {
    std::puts("da-zo --emit-runtime wrote no soft-float archives");
    return 1;
  }
  std::string libgcc = run_peer("m68k-linux-gnu-gcc -m68020 -print-libgcc-file-name").output;
  while (!libgcc.empty() && libgcc.back() == '\n') libgcc.pop_back();
  std::puts("operation   fast: instr cycles   correct: instr cycles   libgcc: instr cycles   goals");
  for (const Op& op : kOps) {
    const Count f = measure(op, fast_a, false), c = measure(op, correct_a, false),
                p = measure(op, libgcc, true);
    const bool multiply = std::string_view(op.name).starts_with("__mul");
    const bool fast_ok = f.instructions <= (multiply ? p.instructions / 2 : p.instructions);
    const bool correct_ok = c.instructions * 10 <= f.instructions * 11;
    std::printf("%-10s %8ld %7ld %12ld %7ld %11ld %7ld   %s %s\n", op.name, f.instructions,
                f.cycles, c.instructions, c.cycles, p.instructions, p.cycles,
                fast_ok ? "fast-ok" : "FAST-OVER", correct_ok ? "correct-ok" : "CORRECT-OVER");
  }
  return 0;
}
