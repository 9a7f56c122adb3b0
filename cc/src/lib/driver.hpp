// The driver's option validators and the input predicates its modes share.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "cc-core/options.hpp"

namespace cc {
struct DriverOptions;
struct DriverContext;
}  // namespace cc

namespace cc::lib {

// The value of -x.
enum class LanguageOverride : std::uint8_t { Assembler = 0, AssemblerWithCpp = 1, Auto = 2, C = 3 };

// True when the input is assembly that is preprocessed first: forced with
// -x assembler-with-cpp, or, with the language automatic, a name ending in
// exactly ".S".
bool preprocessed_assembly(std::string_view input, LanguageOverride lang);

// How the inputs' languages are decided: by extension, or all C, or all
// assembler.
enum class LanguageMode : std::uint8_t { Automatic, CForced, AssemblerForced };

LanguageMode language_mode(LanguageOverride lang);

base::Result<LanguageOverride, std::string> parse_language_override(const DriverOptions& opts);
base::Result<bool, std::string> language_forces_c(const DriverOptions& opts);

// "68000" to "68060", with an optional "-m" or "m" in front: the CPU index.
std::optional<std::uint8_t> parse_cpu_name(std::string_view text);

// The overrides of --flags, else of KZ_CC_OPT_FLAGS (env_text); all "not
// given" with neither.
base::Result<cc_core::OptFlagOverrides, std::string> opt_flag_overrides(
    const DriverOptions& opts, const std::optional<std::string>& env_text);
base::Result<cc_core::Personality, std::string> dialect_from_options(const DriverOptions& opts);
base::Result<cc_core::CStandard, std::string> c_standard_from_options(const DriverOptions& opts);

bool is_c_input(std::string_view path, bool c_forced);
bool has_obj_extension(std::string_view path);
// An object or an archive by its suffix (.o, .obj, .a in any case).
bool named_as_linker_input(std::string_view path);
bool all_inputs_are_objects(const std::vector<std::string>& inputs);
bool any_assembly_input(const std::vector<std::string>& inputs, bool assembler_forced,
                        bool c_forced);
// No input is a source by its suffix (C, assembly, standard input) and at
// least one is an object or an archive: the link takes them as they are.
bool only_linker_inputs(const std::vector<std::string>& inputs);
// How the link reads an input it does not compile: true for an archive.
// Each input is judged by its own suffix; one that names neither an object
// nor an archive must begin like one, else "{path}: file format not
// recognized".
base::Result<bool, std::string> link_input_is_archive(std::string_view path,
                                                      const std::vector<std::uint8_t>& bytes);
// The object a compile-only run writes for one input.
std::string object_output_path(std::string_view input, const std::optional<std::string>& output,
                               std::size_t input_count);

// The run's CompileOptions; never fails (values were validated by run).
cc_core::CompileOptions compile_options_from_driver(const DriverOptions& opts, DriverContext& ctx);

}  // namespace cc::lib
