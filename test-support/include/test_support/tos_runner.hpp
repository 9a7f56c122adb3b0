// The TOS runner: runs a TOS program in Hatari without a TOS ROM and tells
// how it ended. Every program the runner starts is linked with the runner's
// shim first (entry __tos_shim_start), which answers the system calls the
// tests need, catches the processor's exceptions and writes one marker line
// at each ending; the runner reads the program's standard output and that
// marker. Hatari's VBL limit ends a program that never finishes: status 0
// without a marker is a hang.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "test_support/peer.hpp"

namespace test_support {

struct TosRunOptions {
  std::string machine = "st";        // st, ste, megast, megaste, tt, falcon
  int cpu_level = 0;                 // 0: the machine's own, else 0..6 (68000..68060)
  bool fpu = false;                  // a 68882 beside the CPU
  int vbls = 300;                    // frames before the run counts as a hang
  std::vector<std::string> extra;    // further Hatari options
  // The program's command tail (at most 126 characters) and environment
  // ("NAME=value" strings, at most 511 bytes with their NULs), which the
  // shim puts into the basepage.
  std::string command_tail;
  std::vector<std::string> environment;
  // Lines typed at the console, each ended by '\n' (at most 255 bytes in
  // all): when given, handle 0 reads them as the keyboard's lines.
  std::string console_input;
};

struct TosOutcome {
  enum class Kind : std::uint8_t { Exit, Exception, Unanswered, Hang, EmulatorFailure };
  Kind kind = Kind::EmulatorFailure;
  std::int32_t exit_code = 0;    // Exit
  std::uint32_t vector = 0;      // Exception
  std::uint32_t pc = 0;          // Exception
  std::uint32_t trap = 0;        // Unanswered: 1, 13 or 14
  std::uint32_t function = 0;    // Unanswered
  std::string detail;            // EmulatorFailure: what Hatari said

  // "exit 3", "exception 4 pc 0x00001234", "unanswered trap 14 function 17",
  // "hang" or "emulator failure: ...".
  std::string text() const;
};

struct TosRun {
  std::string output;  // what the program wrote to its standard output
  TosOutcome outcome;
};

// The TT with its 68030 (--machine tt --cpulevel 3), with or without the FPU.
inline TosRunOptions tt_68030(bool fpu = false) {
  TosRunOptions o;
  o.machine = "tt";
  o.cpu_level = 3;
  o.fpu = fpu;
  return o;
}

// Whether Hatari and GNU binutils for m68k are installed.
bool have_tos_runner();

// Runs the program image in Hatari and reads its ending.
TosRun run_tos(const std::vector<std::uint8_t>& image, const TosRunOptions& options = {});

// The shim's source (GNU as syntax) and its object, assembled into dir.
std::filesystem::path tos_shim_source();
// Returns the object's path, or nothing when GNU as fails (error in *why).
std::optional<std::filesystem::path> assemble_tos_shim(const TempDir& dir, std::string* why = nullptr);

// Links objects and archives with GNU ld into a TOS program whose text is
// placed at the address where Hatari's TOS-less mode loads it, so that the
// image needs no fixups. The shim is linked first. Returns the image, or
// nothing with GNU ld's messages in *why.
std::optional<std::vector<std::uint8_t>> link_tos_with_gnu_ld(
    const TempDir& dir, const std::vector<std::string>& inputs, std::string* why = nullptr);

// The address at which the TOS-less Hatari loads a program's text.
inline constexpr std::uint32_t kTosLoadAddress = 0x1100;

}  // namespace test_support
