// Programs built by the driver and run in Hatari: each case is a small
// project of C and assembly units, compiled and linked by da-zo at -O0 and
// -O2 and run on the ST (68000) and the TT (68030); the expected text is
// the program's output and how it ended, the same on every build and
// machine. A case file holds "arg ..." lines (extra driver arguments) and
// then its units, each after a line "=== name". The runner's shim is
// linked in front of the start-up object, which enters the program's main.
#include <gtest/gtest.h>

#include <sstream>

#include "lib/runtime_build.hpp"
#include "test_support/golden.hpp"
#include "test_support/peer.hpp"
#include "test_support/tos_runner.hpp"

namespace {

using test_support::TempDir;

struct Project {
  std::vector<std::string> args;
  std::vector<std::pair<std::string, std::string>> units;
};

Project read_project(const std::string& text) {
  Project p;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("=== ", 0) == 0) {
      p.units.emplace_back(line.substr(4), "");
    } else if (!p.units.empty()) {
      p.units.back().second += line + "\n";
    } else if (line.rfind("arg ", 0) == 0) {
      p.args.push_back(line.substr(4));
    } else if (!line.empty() && line[0] != '#') {
      ADD_FAILURE() << "bad case line: " << line;
    }
  }
  return p;
}

std::string quote(const std::string& s) { return "'" + s + "'"; }

// Builds the project with the given level; the image, or the driver's
// messages behind "build failed".
std::string build(const Project& p, const TempDir& dir, const std::string& level, std::vector<std::uint8_t>& image) {
  std::string command = "cd " + quote(dir.path().string()) + " && " KZ_BINARY_DIR "/da-zo " + level +
                        " -e __tos_shim_start -o PROG.TOS tos_shim.o crt0.o";
  for (const auto& [name, text] : p.units) command += " " + quote(name);
  for (const auto& a : p.args) command += " " + a;
  auto run = test_support::run_peer(command, test_support::PeerOutput::WithErrors);
  if (run.status != 0) return "build failed (" + level + "):\n" + run.output;
  const std::string bytes = dir.read("PROG.TOS");
  image.assign(bytes.begin(), bytes.end());
  return {};
}

std::string run_case(const test_support::GoldenCase& c) {
  if (!test_support::have_tos_runner()) return "(hatari or binutils missing)";
  const Project p = read_project(c.input);
  TempDir dir("kz_e2e_tos");
  std::string why;
  if (!test_support::assemble_tos_shim(dir, &why)) return "shim: " + why;
  auto crt0 = cc::lib::assemble_crt0_for_options(false, std::nullopt, false);
  if (!crt0) return "crt0: " + crt0.error();
  dir.write("crt0.o", *crt0);
  for (const auto& [name, text] : p.units) dir.write(name, text);

  struct Variant {
    const char* level;
    test_support::TosRunOptions machine;
  };
  test_support::TosRunOptions st, tt;
  tt.machine = "tt";
  tt.cpu_level = 3;
  const Variant variants[] = {{"-O0", st}, {"-O2", st}, {"-O2", tt}};
  std::string first;
  for (const auto& v : variants) {
    std::vector<std::uint8_t> image;
    if (auto failed = build(p, dir, v.level, image); !failed.empty()) return failed;
    auto run = test_support::run_tos(image, v.machine);
    std::string text = run.output + "--\n" + run.outcome.text() + "\n";
    if (first.empty()) {
      first = text;
    } else if (text != first) {
      return first + "differs at " + v.level + " on " + v.machine.machine + ":\n" + text;
    }
  }
  return first;
}

KZ_GOLDEN_SUITE(E2eTos, KZ_TEST_DATA_DIR "/e2e_tos", ".case", run_case);

}  // namespace
