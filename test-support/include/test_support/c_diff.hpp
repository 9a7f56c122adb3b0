// Differential runs of freestanding C programs: one source built by da-zo
// (for a cpu, a level and further options) and by m68k-linux-gnu-gcc for
// the 68020 (with libgcc), both linked with the qemu rig's start-up and run
// under qemu-m68k. The program includes data/rig_print.h for its output
// and defines main; the two outputs and exit statuses should agree.
#pragma once

#include <filesystem>
#include <string>

#include "test_support/qemu_rig.hpp"

namespace test_support {

struct CDiffBuild {
  std::string cpu = "68000";   // da-zo's --mcpu; qemu runs the same cpu
  std::string level = "-O0";
  std::string options;         // further da-zo options ("--abi purec", "-mshort"; "--hard-float" drops --soft-float)
  std::string gcc_options;     // further gcc options
};

struct CDiffRun {
  bool ok = false;             // both built and ran to their exit
  std::string reference;       // gcc's output and "exit N"
  std::string output;          // da-zo's output and "exit N"
  std::string log;             // what went wrong, when !ok
};

// The folder of rig_print.h (and csmith's stand-in header below it).
std::filesystem::path rig_headers_dir();

// Builds the source both ways and runs both; `dazo` is the program's path.
CDiffRun run_c_diff(const std::string& dazo, const std::filesystem::path& source, const CDiffBuild& build);

// Whether gcc, the rig's tools and qemu are installed.
bool c_diff_available();

}  // namespace test_support
