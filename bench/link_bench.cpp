// Linker throughput on a generated program: 500 objects and an archive of
// 50 more, 100,000 functions in all, each calling its neighbour and a
// function of another object, with a pointer table in the data. The same
// files are linked by m68k-linux-gnu-ld three times per run; the counter
// "vs_ld" is GNU's median time divided by our mean (above 1: faster than
// GNU ld; the goal is at least 2).
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <utility>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "link-core/link.hpp"

namespace {

namespace stdfs = std::filesystem;

// 500 * 180 = 90,000 functions in the objects and 50 * 200 = 10,000 in the archive members.
constexpr int kObjects = 500, kMembers = 50, kPerObject = 180, kPerMember = 200;

// Writes one assembly source. In object 2, function 0 loads the address of its own table entry,
// then calls o2_1, o3_0 and m2_0; the entry o2_0_d in turn holds the address of o2_0. The linker
// thus has references from text to data, from data to text and between objects to resolve.
std::string unit(const std::string& prefix, int index, int functions, int objects) {
  std::string s = "\t.text\n";
  for (int f = 0; f < functions; ++f) {
    const std::string name = fmt::format("{}{}_{}", prefix, index, f);
    s += fmt::format("\t.globl {0}\n{0}:\tmove.l #{0}_d,%a0\n", name);
    if (f + 1 < functions) s += fmt::format("\tjsr {}{}_{}\n", prefix, index, f + 1);
    // The index wraps, so the last object, o499, calls into o0 and no name is left undefined.
    if (prefix == "o") s += fmt::format("\tjsr o{}_{}\n", (index + 1) % objects, f);
    // Function 0 of objects 0 to 49 already names all 50 members, so the whole archive is pulled
    // into the link.
    if (prefix == "o" && f % 4 == 0) s += fmt::format("\tjsr m{}_{}\n", (index + f) % kMembers, f % kPerMember);
    s += "\trts\n";
  }
  s += "\t.data\n";
  for (int f = 0; f < functions; ++f) s += fmt::format("{0}{1}_{2}_d:\t.long {0}{1}_{2}\n", prefix, index, f);
  return s;
}

struct Program {
  Program() = default;
  // The source's dir must end up empty: its destructor would otherwise delete the directory the
  // new object has just taken over. A defaulted move leaves the old path's content unspecified.
  Program(Program&& o) noexcept
      : dir(std::exchange(o.dir, {})), names(std::move(o.names)), bytes(std::move(o.bytes)), ok(o.ok) {}
  Program(const Program&) = delete;
  // The generated files go with the program.
  ~Program() {
    // With an error code, a failed removal is ignored instead of throwing out of a destructor,
    // which would end the process.
    std::error_code ec;
    if (!dir.empty()) stdfs::remove_all(dir, ec);
  }
  stdfs::path dir;
  std::vector<std::string> names;        // the objects, then lib.a
  std::vector<std::string> bytes;
  bool ok = false;
};

// The program is built on the first call and kept in a static, so repeated runs of the benchmark
// function share it; its directory goes when the static is destroyed at normal exit.
const Program& program() {
  static const Program p = [] {
    Program p;
    p.dir = stdfs::temp_directory_path() / ("kz-link-bench-" + std::to_string(::getpid()));
    stdfs::create_directories(p.dir);
    std::string objects, members;
    for (int i = 0; i < kObjects; ++i) {
      // The temporary stream is closed at the end of the statement, so the source is on disk
      // before the assembler starts.
      std::ofstream(p.dir / fmt::format("o{}.s", i)) << unit("o", i, kPerObject, kObjects);
      objects += fmt::format(" o{}", i);
    }
    for (int i = 0; i < kMembers; ++i) {
      std::ofstream(p.dir / fmt::format("m{}.s", i)) << unit("m", i, kPerMember, kMembers);
      members += fmt::format(" m{}", i);
    }
    std::ofstream(p.dir / "start.s") << "\t.globl _start\n_start:\tjsr o0_0\n\trts\n";
    // A shell loop returns the status of its last command only, so "exit 1" is needed to report an
    // assembler failure in an earlier file.
    const std::string cmd = fmt::format(
        "cd '{}' && for f in start{}{}; do m68k-linux-gnu-as -m68000 $f.s -o $f.o || exit 1; done && "
        "m68k-linux-gnu-ar rcs lib.a{} 2>/dev/null",
        p.dir.string(), objects, members, [&] {
          std::string m;
          for (int i = 0; i < kMembers; ++i) m += fmt::format(" m{}.o", i);
          return m;
        }());
    if (std::system(cmd.c_str()) != 0) return p;
    p.names.push_back("start.o");
    for (int i = 0; i < kObjects; ++i) p.names.push_back(fmt::format("o{}.o", i));
    // The archive comes last because GNU ld searches it where it is named, for symbols still
    // undefined at that point.
    p.names.push_back("lib.a");
    p.ok = true;
    return p;
  }();
  return p;
}

std::string read(const stdfs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void BM_Link(benchmark::State& state) {
  const Program& p = program();
  if (!p.ok) {
    state.SkipWithError("GNU binutils could not build the program");
    return;
  }
  link_core::LinkOptions options;
  options.symbol_format = link_core::SymbolFormat::None;
  std::size_t image = 0;
  std::int64_t runs = 0;
  // The clock covers reading the inputs and writing the image as well as the link itself, since
  // the GNU command it is compared with does both too.
  auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    std::vector<std::string> held;
    // The inputs hold spans into these strings. Without the reserve, growth of the vector would
    // move the strings and could leave earlier spans dangling.
    held.reserve(p.names.size());
    std::vector<link_core::LinkInput> inputs;
    for (const auto& n : p.names) {
      held.push_back(read(p.dir / n));
      inputs.push_back({n, std::span(reinterpret_cast<const std::uint8_t*>(held.back().data()), held.back().size()),
                        n.ends_with(".a")});
    }
    auto r = link_core::link_entry(inputs, options);
    if (!r) {
      state.SkipWithError(r.error().empty() ? "link failed" : r.error().front().message.c_str());
      return;
    }
    image = r->image.size();
    std::ofstream(p.dir / "ours.tos", std::ios::binary).write(reinterpret_cast<const char*>(r->image.data()),
                                                             static_cast<std::streamsize>(r->image.size()));
    ++runs;
  }
  const double ours = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
                      static_cast<double>(runs ? runs : 1);
  state.counters["functions"] = kObjects * kPerObject + kMembers * kPerMember;
  state.counters["image_bytes"] = static_cast<double>(image);
  std::string files;
  for (const auto& n : p.names) files += " " + n;
  const std::string cmd = fmt::format("cd '{}' && m68k-linux-gnu-ld -e _start -o gnu.elf{} 2>/dev/null", p.dir.string(), files);
  std::array<double, 3> times{};
  int rc = 0;
  // These runs come after the benchmark loop, so they add nothing to its time; each includes the
  // start of a shell.
  for (double& t : times) {
    auto g0 = std::chrono::steady_clock::now();
    rc |= std::system(cmd.c_str());
    t = std::chrono::duration<double>(std::chrono::steady_clock::now() - g0).count();
  }
  std::sort(times.begin(), times.end());
  // After sorting, times[1] is the median of three: 0.8 s against our 0.2 s gives 4. If any GNU
  // run failed, the counter is left out.
  if (rc == 0 && ours > 0) state.counters["vs_ld"] = times[1] / ours;
}
BENCHMARK(BM_Link)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
