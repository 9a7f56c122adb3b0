// Multi-unit programs linked by `da-zo -nostdlib` and run in Hatari. Each
// tests/data/programs/*.link holds the units of one program and the steps
// that build it:
//
//   === a.o gas            GNU as -m68000 on the text below
//   === b.o gcc            m68k-linux-gnu-gcc -m68000 -ffreestanding -O1 -c
//   === c.o dazo DIALECT FORMAT   da-zo's assembler (FORMAT elf, dri or aout)
//   === lib.a archive a.o b.o     da-zo's archiver
//   === link INPUTS... [OPTIONS...]  da-zo, the runner's shim first
//   === run MACHINE CPU           Hatari's machine and CPU level
//
// The expected text is the program's output and its outcome.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <sstream>

#include "ar-core/archive.hpp"
#include "asm-core/assemble.hpp"
#include "asm-core/encoder.hpp"
#include "asm-core/pass_state.hpp"
#include "test_support/golden.hpp"
#include "test_support/tos_runner.hpp"

namespace {

using test_support::run_peer;
using test_support::PeerOutput;
using test_support::TempDir;

// Builds and runs one program per golden file. parse_steps splits the input into steps, and
// run_case carries them out in order inside one temporary directory, where later archive and link
// steps find the earlier outputs by name. The linked program is held in memory and started after
// the last step, so a run step may stand before or after the link. A failing step ends the case,
// and its message becomes the result in place of the program's output.
struct Step {
  std::vector<std::string> words;
  std::string body;
};

// Lines before the first header are dropped, and each body line gets its newline back. Header
// words split at whitespace, so a file name or option cannot hold a space.
std::vector<Step> parse_steps(const std::string& text) {
  std::vector<Step> steps;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("=== ", 0) == 0) {
      Step s;
      std::istringstream w(line.substr(4));
      for (std::string word; w >> word;) s.words.push_back(word);
      steps.push_back(std::move(s));
    } else if (!steps.empty()) {
      steps.back().body += line + "\n";
    }
  }
  return steps;
}

std::string dazo() { return std::string(KZ_BINARY_DIR) + "/da-zo"; }

// A name that is not in the table selects Vasm instead of failing.
asm_core::Dialect dialect_named(const std::string& name) {
  static const std::pair<const char*, asm_core::Dialect> table[] = {
      {"vasm", asm_core::Dialect::Vasm},     {"devpac", asm_core::Dialect::Devpac3},
      {"gas", asm_core::Dialect::Gas},       {"madmac", asm_core::Dialect::Madmac},
      {"alcyon", asm_core::Dialect::Alcyon}, {"purec", asm_core::Dialect::Purec},
      {"sozobon", asm_core::Dialect::Sozobon}};
  for (const auto& [n, d] : table)
    if (name == n) return d;
  return asm_core::Dialect::Vasm;
}

// Every name other than dri and aout means Elf.
asm_core::OutputKind format_named(const std::string& name) {
  return name == "dri" ? asm_core::OutputKind::Dri : name == "aout" ? asm_core::OutputKind::Aout
                                                                    : asm_core::OutputKind::Elf;
}

std::string run_case(const test_support::GoldenCase& c) {
  if (!test_support::have_tos_runner()) return "(hatari or binutils missing)";
  TempDir dir("kz_link_prog");
  test_support::TosRunOptions run_options;
  std::vector<std::uint8_t> image;
  for (const Step& s : parse_steps(c.input)) {
    // A header with nothing after its marker has no words, and words[0] would be out of range.
    if (s.words.empty()) continue;
    const std::string& first = s.words[0];
    if (first == "link") {
      std::string why;
      auto shim = test_support::assemble_tos_shim(dir, &why);
      if (!shim) return "shim: " + why;
      // The command changes into the directory first, so the bare unit names of the link step
      // resolve there. The shim goes ahead of the units and supplies the entry symbol.
      std::string command = "cd " + dir.path().string() + " && " + dazo() + " " + shim->string() +
                            " -nostdlib -e __tos_shim_start -o prog.tos";
      for (std::size_t i = 1; i < s.words.size(); ++i) {
        // LIBGCC stands for the library path that the cross compiler prints. That output ends in a
        // newline, which would split the shell command in two if it stayed.
        if (s.words[i] == "LIBGCC") {
          std::string lib = run_peer("m68k-linux-gnu-gcc -print-libgcc-file-name").output;
          while (!lib.empty() && lib.back() == '\n') lib.pop_back();
          command += " " + lib;
        } else {
          command += " " + s.words[i];
        }
      }
      auto r = run_peer(command, PeerOutput::WithErrors);
      if (r.status != 0) return "link failed:\n" + r.output;
      // The program is read only after a zero status. A second link step would replace the image
      // of the first.
      std::string bytes = dir.read("prog.tos");
      image.assign(bytes.begin(), bytes.end());
      continue;
    }
    // Only the options are stored here. With fewer than three words the step falls through to the
    // checks below, so "=== run st" ends as "unknown tool st".
    if (first == "run" && s.words.size() >= 3) {
      run_options.machine = s.words[1];
      run_options.cpu_level = std::stoi(s.words[2]);
      continue;
    }
    if (s.words.size() < 2) return "bad step: " + first;
    const std::string& tool = s.words[1];
    if (tool == "gas") {
      dir.write(first + ".s", s.body);
      auto r = run_peer("m68k-linux-gnu-as -m68000 -o " + dir.file(first).string() + " " +
                            dir.file(first + ".s").string(), PeerOutput::WithErrors);
      if (r.status != 0) return "as failed: " + r.output;
    } else if (tool == "gcc") {
      dir.write(first + ".c", s.body);
      // -fno-pic keeps the compiler from reaching data through a global offset table, whatever its
      // configured default is.
      auto r = run_peer("m68k-linux-gnu-gcc -m68000 -ffreestanding -fno-pic -O1 -c -o " + dir.file(first).string() +
                            " " + dir.file(first + ".c").string(), PeerOutput::WithErrors);
      if (r.status != 0) return "gcc failed: " + r.output;
    } else if (tool == "dazo" && s.words.size() >= 4) {
      // A static initialiser runs once per process, so the stages are installed a single time,
      // before the first assembly, however many cases and units follow.
      static const bool installed = (asm_core::encoder::install_stages(), true);
      (void)installed;
      asm_core::AsmOptions options = asm_core::lib::default_options();
      options.dialect = dialect_named(s.words[2]);
      options.output = format_named(s.words[3]);
      // This replaces the default switch mask for Gas alone; the other dialects keep what
      // default_options gave.
      if (options.dialect == asm_core::Dialect::Gas) options.switch_mask = asm_core::switch_bit::kGnuAsMask;
      auto r = asm_core::lib::assemble_in_memory(s.body, first + ".s", options);
      if (!r) {
        std::string out = "da-zo's assembler failed:";
        for (const auto& d : r.error()) out += " " + d.message;
        return out;
      }
      dir.write(first, r->object);
    } else if (tool == "archive") {
      std::vector<std::string> held;
      // All contents are read before a span is taken, because the spans below point into these
      // strings and a growing vector could move them. The names start at word 2, so words[2]
      // belongs to held[0].
      for (std::size_t i = 2; i < s.words.size(); ++i) held.push_back(dir.read(s.words[i]));
      std::vector<ar_core::archive::MemberInput> members;
      for (std::size_t i = 2; i < s.words.size(); ++i)
        members.push_back({s.words[i], std::span(reinterpret_cast<const std::uint8_t*>(held[i - 2].data()),
                                                 held[i - 2].size())});
      std::vector<std::uint8_t> ar;
      ar_core::archive::write_ar_archive(members, ar);
      dir.write(first, ar);
    } else {
      return "unknown tool " + tool;
    }
  }
  // An image that was linked but came out empty ends here too.
  if (image.empty()) return "no link step";
  auto run = test_support::run_tos(image, run_options);
  return run.output + "--\n" + run.outcome.text() + "\n";
}

KZ_GOLDEN_SUITE(LinkedPrograms, KZ_TEST_DATA_DIR "/programs", ".link", run_case);

}  // namespace
