// The qemu rig: runs freestanding 680x0 code under qemu-m68k in user mode.
// A test hands over objects (the program's own, or GNU-as sources the rig
// assembles); the rig adds a small start-up for Linux m68k, links the lot
// with m68k-linux-gnu-ld and runs it with `qemu-m68k -cpu <cpu>` under a
// time limit. The start-up calls the test's entry routine and exits with
// the low byte of its d0; output goes through the rig's routines, which
// keep every register and buffer their bytes until the exit.
//
// Routines the start-up object defines (register ones keep all registers
// but the result; the cdecl ones take their arguments on the stack and
// keep d2-d7/a2-a6 like C code):
//   rig_put_char   d0.b                   one byte
//   rig_put_text   a0                     a NUL-terminated text
//   rig_put_hex    d0.l                   eight upper-case hex digits
//   rig_write      a0 buffer, d0.l length
//   rig_read       a0 buffer, d0.l length -> d0.l bytes read from standard
//                  input (fewer only at its end)
//   rig_flush                             the buffered bytes now
//   rig_exit       d0.l status            flush, then exit (no return)
//   rig_write_c    (const void*, long)    cdecl forms for C callers
//   rig_exit_c     (long)
// The entry is a plain jsr without arguments; the default name is
// "rig_main". SP is 4-byte aligned at the call.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace test_support {

// One input of the link, in command-line order.
struct RigInput {
  enum class Kind : std::uint8_t {
    GasSource,  // GNU-as text, assembled with -m68000 (or the cpu of the run)
    Object,     // an ELF relocatable object's bytes
    Archive,    // an ar archive's bytes
  };
  Kind kind = Kind::Object;
  std::string name;  // file name in the scratch directory (a default is made when empty)
  std::string bytes;

  static RigInput gas(std::string text, std::string name = {});
  static RigInput object(const std::vector<std::uint8_t>& bytes, std::string name = {});
  static RigInput object(std::string bytes, std::string name = {});
  static RigInput archive(const std::vector<std::uint8_t>& bytes, std::string name = {});
  static RigInput archive(std::string bytes, std::string name = {});
};

struct RigProgram {
  std::vector<RigInput> inputs;
  std::string entry = "rig_main";
  std::string cpu = "m68000";  // qemu's name: m68000, m68010, m68020 ... m68060
  int time_limit_seconds = 20;
  std::string input;  // the program's standard input
  // Extra arguments for m68k-linux-gnu-ld (e.g. "--defsym=x=0").
  std::vector<std::string> ld_args;
};

struct RigRun {
  enum class Outcome : std::uint8_t {
    Exited,       // the program ran and exited; status holds its code
    BuildFailed,  // assembling or linking failed; log holds the tools' messages
    TimedOut,     // stopped at the time limit
    Crashed,      // ended by a signal (illegal instruction, bus error, ...)
  };
  Outcome outcome = Outcome::BuildFailed;
  int status = -1;     // exit status when Exited
  std::string output;  // what the program wrote to its standard output
  std::string log;     // the tools' error streams and qemu's messages
};

// The start-up's GNU-as file (its jsr operand ENTRY is the entry name).
std::filesystem::path rig_startup_file();

// The start-up's GNU-as text for an entry routine name.
std::string rig_startup_source(std::string_view entry = "rig_main");

// Whether the peer tools the rig needs are installed.
bool rig_available();

// Builds and runs the program.
RigRun run_on_qemu(const RigProgram& program);

// GNU as's cpu switch for a qemu cpu name ("m68000" -> "-m68000").
std::string gas_cpu_switch(std::string_view qemu_cpu);

}  // namespace test_support
