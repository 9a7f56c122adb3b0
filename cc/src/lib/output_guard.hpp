// The refusal of an output that names one of the run's inputs.
//
// A build that says `-o s.c` or `-MF s.c` by mistake must not destroy the
// source it is about to read. Before a mode reads or writes anything, every
// file the run will write is compared with every file it reads, links and
// hard links resolved.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace cc {
struct DriverOptions;
struct DriverContext;
}  // namespace cc

namespace cc::lib {

// The files the options' mode will write, as far as they are known before it
// runs (the program or objects, depfiles, assembly, map and symbol files).
// Standard output ("-") is not a file.
std::vector<std::string> planned_outputs(const DriverOptions& opts);

// The first planned output that is also an input (a source, object,
// archive, forced include, linker script or library found on a -L
// directory); none when there is none.
std::optional<std::string> output_naming_an_input(const DriverOptions& opts, DriverContext& ctx);

// Prints "da-zo: error: output file '{}' is also an input" for the first
// such output and returns 1; none when every output is safe to write.
std::optional<int> refuse_output_over_input(const DriverOptions& opts, DriverContext& ctx);

}  // namespace cc::lib
