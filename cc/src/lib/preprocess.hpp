// The driver modes that run only the preprocessor: -E, -dM, --dep-only, and
// the dependency files that -c writes with --emit-depfile.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace cc {
struct DriverOptions;
struct DriverContext;
}  // namespace cc

namespace cc_core {
struct CompileOptions;
}

namespace cc::lib {

// -E: the preprocessed text of every input, concatenated, to -o or stdout.
int preprocess_only(const std::vector<std::string>& inputs,
                    const std::optional<std::string>& output,
                    const cc_core::CompileOptions& options, bool verbose, DriverContext& ctx);

// -dM: the macro definitions active after each input (or after the
// predefined and command-line macros alone, without inputs).
int dump_defines(const DriverOptions& opts, const cc_core::CompileOptions& options,
                 DriverContext& ctx);

// --dep-only: Makefile dependency rules of all inputs, nothing compiled.
int deps_only(const DriverOptions& opts, const cc_core::CompileOptions& options,
              DriverContext& ctx);

// --emit-depfile with -c: one dependency file per input; never fails the run.
void write_depfiles(const std::vector<std::string>& inputs,
                    const std::optional<std::string>& output,
                    const std::optional<std::string>& depfile,
                    const std::optional<std::string>& dep_target, bool dep_phony,
                    bool dep_no_system, const std::vector<std::string>& isystem,
                    const cc_core::CompileOptions& options, DriverContext& ctx);

}  // namespace cc::lib
