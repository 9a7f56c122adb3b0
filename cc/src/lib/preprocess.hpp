// The driver modes that run only the preprocessor: -E, -dM, --dep-only, and
// the dependency files that -c writes with --emit-depfile, with the pieces
// of the dependency rules.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/driver.hpp"

namespace cc {
struct DriverOptions;
struct DriverContext;
}  // namespace cc

namespace cc_core {
struct CompileOptions;
namespace pp {
struct MacroListing;
}
}  // namespace cc_core

namespace cc::lib {

// -E: the preprocessed text of every input, concatenated, to -o or stdout.
int preprocess_only(const std::vector<std::string>& inputs,
                    const std::optional<std::string>& output,
                    const cc_core::CompileOptions& options, LanguageOverride lang, bool verbose,
                    DriverContext& ctx);

// -dM: the macro definitions active after each input (or after the
// predefined and command-line macros alone, without inputs).
int dump_defines(const DriverOptions& opts, const cc_core::CompileOptions& options,
                 DriverContext& ctx);

// --dep-only: Makefile dependency rules of all inputs, nothing compiled.
int deps_only(const DriverOptions& opts, const cc_core::CompileOptions& options,
              LanguageOverride lang, DriverContext& ctx);

// --emit-depfile with -c: one dependency file per input. A file that cannot
// be written is a warning; false (after the error) when a dependency file
// would replace a header the unit reads.
bool write_depfiles(const std::vector<std::string>& inputs,
                    const std::optional<std::string>& output,
                    const std::optional<std::string>& depfile,
                    const std::optional<std::string>& dep_target, bool dep_phony,
                    bool dep_no_system, const std::vector<std::string>& isystem,
                    const cc_core::CompileOptions& options, LanguageOverride lang,
                    DriverContext& ctx);

// The -dM text: one definition line per record, in record order.
std::string format_macro_listing(const std::vector<cc_core::pp::MacroListing>& macros);
// A dependency path as make reads it: backslash-blank for a blank, "$$" for
// "$", backslash-hash for "#".
std::string escape_dep_path(std::string_view path);
// The rule's target: a --dep-target as given when there is one input, else
// the escaped object path.
std::string dep_target(std::string_view input, const std::optional<std::string>& output,
                       std::size_t input_count, const std::optional<std::string>& target);
std::string format_dep_rule(std::string_view target, std::string_view input,
                            const std::vector<std::string>& deps, bool phony);
// The dependencies outside every -isystem directory (with no_system).
std::vector<std::string> filter_system_deps(const std::vector<std::string>& deps, bool no_system,
                                            const std::vector<std::string>& isystem,
                                            DriverContext& ctx);

}  // namespace cc::lib
