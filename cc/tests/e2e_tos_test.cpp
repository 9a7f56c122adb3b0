// Programs built by the driver and run in Hatari: each case is a small
// project of C and assembly units, compiled and linked by da-zo at -O0 and
// -O2 and run on the ST (68000) and the TT (68030); the expected text is
// the program's output and how it ended, the same on every build and
// machine. A case file holds "arg ..." lines (extra driver arguments; with
// --small-data the start-up object is the small-data one), "one
// road" for a program too slow to compile by every road, and
// then its units, each after a line "=== name". The runner's shim is
// linked in front of the start-up object, which enters the program's main.
// The C units built by -c, by -S and -c on the text, and on the text road,
// and then linked alone, must give the very same image, and so must the
// one-step build on a single worker; the -c objects pass eu-elflint
// --strict, and the -S text assembled by -c gives their sections and
// relocations. "library NAME UNIT..." compiles those units at the build's
// level into libs/libNAME.a (archived by GNU ar) instead of passing them to
// the link; "runtime FILE" puts the built-in archive of that name, built
// for the 68000 with soft float, into libs/ as well. Each "lto OPTIONS"
// line (OPTIONS may be empty) adds a one-step build with --lto -O2 and
// those options, run on both machines, whose output must be the same.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>

#include "lib/runtime_build.hpp"
#include "runtime/sources.hpp"
#include "test_support/golden.hpp"
#include "test_support/peer.hpp"
#include "test_support/tos_runner.hpp"

namespace {

using test_support::TempDir;

struct Project {
  std::vector<std::string> args;
  bool one_road = false;  // "one road": a slow unit built by the one-step road alone
  std::vector<std::pair<std::string, std::string>> units;
  std::vector<std::pair<std::string, std::vector<std::string>>> libraries;  // name, its units
  std::vector<std::string> runtime_archives;
  std::vector<std::string> lto_options;  // one entry per "lto" line

  bool in_library(const std::string& unit) const {
    for (const auto& [name, members] : libraries)
      if (std::find(members.begin(), members.end(), unit) != members.end()) return true;
    return false;
  }
};

std::vector<std::string> words_of(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

Project read_project(const std::string& text) {
  Project p;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("=== ", 0) == 0) {
      p.units.emplace_back(line.substr(4), "");
    } else if (!p.units.empty()) {
      p.units.back().second += line + "\n";
    } else if (line == "one road") {
      p.one_road = true;
    } else if (line.rfind("arg ", 0) == 0) {
      p.args.push_back(line.substr(4));
    } else if (line.rfind("library ", 0) == 0) {
      auto w = words_of(line.substr(8));
      if (w.size() < 2) ADD_FAILURE() << "library line without units: " << line;
      if (!w.empty()) p.libraries.emplace_back(w.front(), std::vector<std::string>(w.begin() + 1, w.end()));
    } else if (line == "lto" || line.rfind("lto ", 0) == 0) {
      p.lto_options.push_back(line.size() > 4 ? line.substr(4) : "");
    } else if (line.rfind("runtime ", 0) == 0) {
      p.runtime_archives.push_back(line.substr(8));
    } else if (!line.empty() && line[0] != '#') {
      ADD_FAILURE() << "bad case line: " << line;
    }
  }
  return p;
}

std::string e2e_tos_quote(const std::string& s) { return "'" + s + "'"; }

// Builds the project with the given level; the image, or the driver's
// messages behind "build failed".
// The project's own libraries at the level, into libs/.
std::string build_libraries(const Project& p, const TempDir& dir, const std::string& level) {
  for (const auto& [name, members] : p.libraries) {
    std::string command = "cd " + e2e_tos_quote(dir.path().string()) + " && mkdir -p libs";
    std::string objects;
    for (const auto& m : members) {
      const std::string object = "libs/" + m.substr(0, m.rfind('.')) + ".o";
      command += " && " KZ_BINARY_DIR "/da-zo " + level + " --soft-float -c -o " + object + " " + e2e_tos_quote(m);
      objects += " " + object;
    }
    command += " && rm -f libs/lib" + name + ".a && m68k-linux-gnu-ar rcs libs/lib" + name + ".a" + objects;
    auto run = test_support::run_peer(command, test_support::PeerOutput::WithErrors);
    if (run.status != 0) return "library " + name + " failed (" + level + "):\n" + run.output;
  }
  return {};
}

std::string build(const Project& p, const TempDir& dir, const std::string& level, std::vector<std::uint8_t>& image) {
  if (auto failed = build_libraries(p, dir, level); !failed.empty()) return failed;
  std::string command = "cd " + e2e_tos_quote(dir.path().string()) + " && " KZ_BINARY_DIR "/da-zo " + level +
                        " -e __tos_shim_start -o PROG.TOS tos_shim.o crt0.o";
  for (const auto& [name, text] : p.units)
    if (!p.in_library(name)) command += " " + e2e_tos_quote(name);
  for (const auto& a : p.args) command += " " + a;
  auto run = test_support::run_peer(command, test_support::PeerOutput::WithErrors);
  if (run.status != 0) return "build failed (" + level + "):\n" + run.output;
  const std::string bytes = dir.read("PROG.TOS");
  image.assign(bytes.begin(), bytes.end());
  return {};
}

bool is_c_unit(const std::string& name) { return name.size() > 2 && name.substr(name.size() - 2) == ".c"; }

// The same program by other roads: every C unit through -c (or through -S
// and then -c on the text, or on the text road), then linked alone in the
// order compile and link gives its inputs; each image must be the one the
// one-step build gave.
std::string other_roads(const Project& p, const TempDir& dir, const std::string& level,
                        const std::vector<std::uint8_t>& image) {
  const std::string cd = "cd " + e2e_tos_quote(dir.path().string()) + " && ";
  const std::string dazo = KZ_BINARY_DIR "/da-zo " + level;
  std::string extra;
  for (const auto& a : p.args) extra += " " + a;
  const char* roads[] = {"-c", "-S", "text"};
  std::map<std::string, std::string> layout;  // of each -c object: its sections and relocations
  const auto sections_and_relocations = [&](const std::string& object) {
    return test_support::run_peer(cd + "m68k-linux-gnu-readelf -S -r -W " + e2e_tos_quote(object)).output;
  };
  for (const char* road : roads) {
    std::string objects, others;
    for (const auto& [name, text] : p.units) {
      if (p.in_library(name)) continue;
      if (!is_c_unit(name)) {
        others += " " + e2e_tos_quote(name);
        continue;
      }
      const std::string stem = name.substr(0, name.size() - 2);
      std::string command = cd;
      if (std::string(road) == "-S") {
        command += dazo + extra + " -S -o " + e2e_tos_quote(stem + ".s") + " " + e2e_tos_quote(name) + " && " + dazo + extra +
                   " -c -o " + e2e_tos_quote(stem + ".o") + " " + e2e_tos_quote(stem + ".s");
      } else {
        command += (std::string(road) == "text" ? "KZ_CC_TEXT_ASM=1 " : "") + dazo + extra + " -c -o " +
                   e2e_tos_quote(stem + ".o") + " " + e2e_tos_quote(name);
      }
      auto run = test_support::run_peer(command, test_support::PeerOutput::WithErrors);
      if (run.status != 0) return std::string(road) + " failed (" + level + "):\n" + run.output;
      objects += " " + e2e_tos_quote(stem + ".o");
      if (std::string(road) == "-c") {
        layout[stem] = sections_and_relocations(stem + ".o");
        if (test_support::have_tool("eu-elflint")) {
          auto lint = test_support::run_peer(cd + "eu-elflint --strict " + e2e_tos_quote(stem + ".o"),
                                             test_support::PeerOutput::WithErrors);
          if (lint.status != 0) return "eu-elflint --strict on " + stem + ".o (" + level + "):\n" + lint.output;
        }
      } else if (std::string(road) == "-S" && sections_and_relocations(stem + ".o") != layout[stem]) {
        return "-S then -c gives other sections or relocations for " + stem + ".o at " + level + ":\n" +
               sections_and_relocations(stem + ".o") + "against -c:\n" + layout[stem];
      }
    }
    auto link = test_support::run_peer(cd + dazo + extra + " -e __tos_shim_start -o ROAD.TOS" + objects +
                                           " tos_shim.o crt0.o" + others,
                                       test_support::PeerOutput::WithErrors);
    if (link.status != 0) return std::string(road) + " link failed (" + level + "):\n" + link.output;
    const std::string bytes = dir.read("ROAD.TOS");
    if (std::vector<std::uint8_t>(bytes.begin(), bytes.end()) != image)
      return std::string("the ") + road + " road gives another image at " + level + "\n";
  }
  // One worker instead of the machine's many: the same bytes.
  std::string command = cd + "taskset -c 0 " + dazo + " -e __tos_shim_start -o ONE.TOS tos_shim.o crt0.o";
  for (const auto& [name, text] : p.units)
    if (!p.in_library(name)) command += " " + e2e_tos_quote(name);
  auto one = test_support::run_peer(command + extra, test_support::PeerOutput::WithErrors);
  if (one.status != 0) return "one-worker build failed (" + level + "):\n" + one.output;
  const std::string bytes = dir.read("ONE.TOS");
  if (std::vector<std::uint8_t>(bytes.begin(), bytes.end()) != image)
    return "one worker gives another image at " + level + "\n";
  return {};
}

std::string run_e2e_tos_case(const test_support::GoldenCase& c) {
  if (!test_support::have_tos_runner()) return "(hatari or binutils missing)";
  const Project p = read_project(c.input);
  TempDir dir("kz_e2e_tos");
  std::string why;
  if (!test_support::assemble_tos_shim(dir, &why)) return "shim: " + why;
  // A program built for small data starts from the start-up object that
  // loads the small-data base.
  const bool small_data = std::any_of(p.args.begin(), p.args.end(), [](const std::string& a) {
    return a == "--small-data" || a == "-msmall-data";
  });
  auto crt0 = cc::lib::assemble_crt0_for_options(small_data, std::nullopt, false);
  if (!crt0) return "crt0: " + crt0.error();
  dir.write("crt0.o", *crt0);
  for (const auto& [name, text] : p.units) dir.write(name, text);
  for (const auto& file : p.runtime_archives) {
    std::optional<std::uint8_t> index;
    for (std::uint8_t i = 0; i < runtime::runtime_libraries().size(); ++i)
      if (runtime::runtime_libraries()[i].file_name == file) index = i;
    if (!index) return "no built-in archive " + file;
    cc_core::CompileOptions soft;
    soft.fpu = cc_core::FpuKind::Soft;
    auto archive = cc::rtlib::build_runtime_library(*index, cc::lib::runtime_key(soft));
    if (!archive.ok()) return "runtime " + file + ": " + archive.error().text();
    std::filesystem::create_directories(dir.file("libs"));
    dir.write("libs/" + file, *archive);
  }

  struct Variant {
    std::string level;
    test_support::TosRunOptions machine;
  };
  const test_support::TosRunOptions st, tt = test_support::tt_68030();
  std::vector<Variant> variants = {{"-O0", st}, {"-O2", st}, {"-O2", tt}};
  for (const std::string& o : p.lto_options)
    for (const auto& machine : {st, tt}) variants.push_back({"--lto -O2 " + o, machine});
  std::string first;
  for (const auto& v : variants) {
    std::vector<std::uint8_t> image;
    if (auto failed = build(p, dir, v.level, image); !failed.empty()) return failed;
    if (v.machine.machine == "st" && v.level == "-O2" && !p.one_road)
      if (auto differs = other_roads(p, dir, v.level, image); !differs.empty()) return differs;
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

KZ_GOLDEN_SUITE(E2eTos, KZ_TEST_DATA_DIR "/e2e_tos", ".case", run_e2e_tos_case);

}  // namespace
