// Legal but heavy inputs, each compiled to an object once by `da-zo -c` and
// by `m68k-linux-gnu-gcc -m68000 -c` on the same file: one function of
// 50,000 statements, one of 5,000 loops, a 5 MB string literal and a
// function of 30,000 locals, every shape at -O0 and the two that gcc
// compiles in a moment at -O2 too (its own -O2 takes minutes on the
// others). Each line gives both sides' CPU time and peak memory (the
// kernel's count for the process and the passes it ran) and da-zo's share
// of them; the goal is within 3 times gcc's time and 10 times its memory.
// The files are generated into the bench's folder. KZ_DAZO names the
// program, else the build tree's.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "child_usage.hpp"
#include "test_support/peer.hpp"

namespace {

// s += k and s ^= k in turn, on one local.
void statements(std::ofstream& out) {
  out << "int f(int n) {\n  int s = n;\n";
  for (int k = 0; k < 50000; ++k) out << (k % 2 == 0 ? "  s += " : "  s ^= ") << k << ";\n";
  out << "  return s;\n}\n";
}

// Each loop sums the array scaled by its own number.
void loops(std::ofstream& out) {
  out << "int f(int *p, int n) {\n  int s = 0;\n";
  for (int k = 0; k < 5000; ++k) out << "  for (int i = 0; i < n; i++) s += p[i] * " << k << ";\n";
  out << "  return s;\n}\n";
}

// One array initialised by a literal of 5 MiB in pieces of 64 characters
// and a newline, the characters from a fixed pseudo-random sequence.
void string_literal(std::ofstream& out) {
  static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 .,;:-+*/";
  std::uint32_t state = 1;
  out << "const char text[] =\n";
  for (std::size_t total = 0; total < 5u << 20; total += 65) {
    std::string piece;
    for (int i = 0; i < 64; ++i) {
      state = state * 1103515245u + 12345u;
      piece += kAlphabet[(state >> 16) % (sizeof kAlphabet - 1)];
    }
    out << "  \"" << piece << "\\n\"\n";
  }
  out << ";\n";
}

// 30,000 initialised locals, every 97th read by the result.
void locals(std::ofstream& out) {
  out << "int f(int *p) {\n";
  for (int k = 0; k < 30000; ++k) out << "  int v" << k << " = " << k << ";\n";
  out << "  return p[0]";
  for (int k = 0; k < 30000; k += 97) out << " ^ v" << k;
  out << ";\n}\n";
}

struct Shape {
  const char* name;
  std::function<void(std::ofstream&)> write;
  std::vector<const char*> levels;
};

}  // namespace

int main() {
  const std::optional<std::string> program = bench_child::program_beside_gcc();
  if (!program) return 0;
  const std::string& dazo = *program;
  test_support::TempDir dir("kz_compile_heavy");
  const std::string object = dir.file("out.o").string();
  const std::vector<Shape> shapes = {
      {"50,000 statements", statements, {"-O0"}},
      {"5,000 loops", loops, {"-O0"}},
      {"5 MiB string literal", string_literal, {"-O0", "-O2"}},
      {"30,000 locals", locals, {"-O0", "-O2"}},
  };
  std::puts("one process per compile; goal: da-zo within 3x gcc's CPU time and 10x its peak memory");
  std::puts("shape                  level  da-zo s    gcc s   time   da-zo MiB  gcc MiB  memory  goal");
  for (std::size_t i = 0; i < shapes.size(); ++i) {
    const std::string file = dir.file("shape" + std::to_string(i) + ".c").string();
    {
      std::ofstream out(file);
      shapes[i].write(out);
    }
    for (const char* level : shapes[i].levels) {
      const bench_child::Usage a = bench_child::run_measured({dazo, level, "-w", "-c", file, "-o", object});
      const bench_child::Usage b =
          bench_child::run_measured({"m68k-linux-gnu-gcc", "-m68000", level, "-w", "-c", file, "-o", object});
      const double time = a.cpu / b.cpu, memory = a.peak_mib / b.peak_mib;
      std::printf("%-22s %-5s %8.2f %8.2f %6.1fx %10.1f %8.1f %6.1fx  %s", shapes[i].name, level, a.cpu, b.cpu, time,
                  a.peak_mib, b.peak_mib, memory, time <= 3.0 && memory <= 10.0 ? "met" : "not met");
      if (!a.ok || !b.ok) std::printf("  (failed:%s%s)", a.ok ? "" : " da-zo", b.ok ? "" : " gcc");
      std::puts("");
    }
  }
  return 0;
}
