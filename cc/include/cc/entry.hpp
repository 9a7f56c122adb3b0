// The program entry: from the process's arguments to its exit status.
//
// Installs the internal-error hook, builds the context over the host,
// translates and parses the arguments, answers what needs no compilation
// (version, help, the exports, -v alone), reports a missing input list,
// and otherwise hands the folded options to the compilation driver. Exit
// statuses: 0 success, 1 a failed export or run, 2 a usage error, 101 an
// internal failure.
#pragma once

#include <string>
#include <vector>

namespace cc {
struct DriverContext;
}

namespace cc::main {

// The whole program.
int entry(int argc, char** argv);

// The steps after the hook and the context, on a given context.
int run_entry(const std::vector<std::string>& raw, DriverContext& ctx);

}  // namespace cc::main
