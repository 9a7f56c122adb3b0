// Differential runs of freestanding C programs: one source built by da-zo
// (for a cpu, a level and further options) and by m68k-linux-gnu-gcc for
// the 68020 (with libgcc), both linked with the qemu rig's start-up and run
// under qemu-m68k. The program includes data/rig_print.h for its output
// and defines main; the two outputs and exit statuses should agree. Where
// gcc is no reference (16-bit int, IEEE values without an FPU's extended
// precision) the program is built by the host's compiler instead, with
// data/host/rig_print.h, and run natively.
#pragma once

#include <filesystem>
#include <string>
#include <utility>

#include "test_support/qemu_rig.hpp"

namespace test_support {

struct CDiffBuild {
  CDiffBuild(std::string cpu_ = "68000", std::string level_ = "-O0", std::string options_ = {},
             std::string gcc_options_ = {})
      : cpu(std::move(cpu_)), level(std::move(level_)), options(std::move(options_)),
        gcc_options(std::move(gcc_options_)) {}
  std::string cpu = "68000";   // da-zo's --mcpu; qemu runs the same cpu
  std::string level = "-O0";
  std::string options;         // further da-zo options ("--abi purec", "-mshort"; "--hard-float" drops --soft-float)
  std::string gcc_options;     // further gcc options
  std::string float_mode = "--soft-float";  // or "--hard-float"
  bool fast_soft_float = false;  // link libsoftfloat-fast.a, not the correct variant
  bool host_reference = false;   // the reference is the host's build, not gcc's
  std::string host_options;      // further host compiler options ("-DLD=double")
  // With a limit, both builds run at most that long, and a program that
  // both stop at the limit with the same output agrees: one that must not end.
  int hang_limit_seconds = 0;
};

struct CDiffRun {
  bool ok = false;             // both built and ran to their exit
  std::string reference;       // gcc's (or the host's) output and "exit N"
  std::string output;          // da-zo's output and "exit N"
  std::string log;             // what went wrong, when !ok
};

// The folder of rig_print.h (and csmith's stand-in header below it).
std::filesystem::path rig_headers_dir();

// The folder of the host's rig_print.h.
std::filesystem::path host_headers_dir();

// Builds the source both ways and runs both; `dazo` is the program's path.
CDiffRun run_c_diff(const std::string& dazo, const std::filesystem::path& source, const CDiffBuild& build);

// Whether gcc, the rig's tools and qemu are installed.
bool c_diff_available();

}  // namespace test_support
