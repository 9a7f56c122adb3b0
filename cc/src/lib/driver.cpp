// Validators of the driver's options and the input predicates of its modes.
//
// Inputs are classified one by one by an extension of exactly one
// character: c, C, i, I are C (preprocessed C counts as C), s and S
// assembler, o and a objects and archives (and .obj objects). An input of
// any other name that reaches the link must show by its first bytes that it
// is an ELF or DRI object or an archive.
#include "lib/driver.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "cc/driver_options.hpp"
#include "lib/paths.hpp"

namespace cc::lib {
namespace {

// The single character of a one-character extension, else 0.
char one_char_extension(std::string_view path) {
  const auto ext = extension(path);
  return (ext && ext->size() == 1) ? ext->front() : '\0';
}

}  // namespace

bool preprocessed_assembly(std::string_view input, LanguageOverride lang) {
  if (lang != LanguageOverride::Auto) return lang == LanguageOverride::AssemblerWithCpp;
  const auto slash = input.find_last_of("/\\");
  const std::string_view name = slash == std::string_view::npos ? input : input.substr(slash + 1);
  const auto dot = name.rfind('.');
  return dot != std::string_view::npos && name.substr(dot) == ".S";
}

LanguageMode language_mode(LanguageOverride lang) {
  switch (lang) {
    case LanguageOverride::Auto:
      return LanguageMode::Automatic;
    case LanguageOverride::C:
      return LanguageMode::CForced;
    case LanguageOverride::Assembler:
    case LanguageOverride::AssemblerWithCpp:
      break;
  }
  return LanguageMode::AssemblerForced;
}

base::Result<LanguageOverride, std::string> parse_language_override(const DriverOptions& opts) {
  if (!opts.lang || *opts.lang == "none") return LanguageOverride::Auto;
  const std::string& v = *opts.lang;
  if (v == "assembler") return LanguageOverride::Assembler;
  if (v == "assembler-with-cpp") return LanguageOverride::AssemblerWithCpp;
  if (v == "c" || v == "c-header" || v == "cpp-output") return LanguageOverride::C;
  return base::err(fmt::format(
      "unsupported language '{}' for -x (supported: c, assembler, assembler-with-cpp, none)", v));
}

base::Result<bool, std::string> language_forces_c(const DriverOptions& opts) {
  auto lang = parse_language_override(opts);
  if (!lang) return base::err(std::move(lang).error());
  return *lang == LanguageOverride::C;
}

std::optional<std::uint8_t> parse_cpu_name(std::string_view text) {
  if (text.starts_with("-m")) {
    text.remove_prefix(2);
  } else if (text.starts_with("m")) {
    text.remove_prefix(1);
  }
  static constexpr std::string_view kNames[] = {"68000", "68020", "68030", "68040", "68060"};
  for (std::uint8_t i = 0; i < 5; ++i) {
    if (text == kNames[i]) return i;
  }
  return std::nullopt;
}

base::Result<cc_core::OptFlagOverrides, std::string> opt_flag_overrides(
    const DriverOptions& opts, const std::optional<std::string>& env_text) {
  if (opts.flags) return cc_core::opt_flags::parse_opt_flags(*opts.flags);
  if (env_text) return cc_core::opt_flags::parse_opt_flags(*env_text);
  return cc_core::OptFlagOverrides{};
}

base::Result<cc_core::Personality, std::string> dialect_from_options(const DriverOptions& opts) {
  if (!opts.dialect) return cc_core::Personality::Gcc;
  auto r = cc_core::options::parse_dialect(*opts.dialect);
  if (!r) return base::err(cc_core::options::bad_dialect_message(r.error().text));
  return *r;
}

base::Result<cc_core::CStandard, std::string> c_standard_from_options(const DriverOptions& opts) {
  if (!opts.std) return cc_core::CStandard::Unset;
  auto r = cc_core::options::parse_c_standard(*opts.std);
  if (!r) return base::err(cc_core::options::bad_c_standard_message(r.error().text));
  return *r;
}

// ".obj", in any case: the object suffix build systems give for a target
// without an operating system.
bool has_obj_extension(std::string_view path) {
  const auto e = extension(path);
  return e && e->size() == 3 && ((*e)[0] | 0x20) == 'o' && ((*e)[1] | 0x20) == 'b' && ((*e)[2] | 0x20) == 'j';
}

bool is_c_input(std::string_view path, bool c_forced) {
  if (c_forced || is_dash_path(path)) return true;
  const char e = one_char_extension(path);
  return e == 'c' || e == 'C' || e == 'i' || e == 'I';
}

bool named_as_linker_input(std::string_view path) {
  const char e = one_char_extension(path);
  return e == 'o' || e == 'O' || e == 'a' || e == 'A' || has_obj_extension(path);
}

bool all_inputs_are_objects(const std::vector<std::string>& inputs) {
  return std::all_of(inputs.begin(), inputs.end(),
                     [](const std::string& in) { return named_as_linker_input(in); });
}

bool any_assembly_input(const std::vector<std::string>& inputs, bool assembler_forced,
                        bool c_forced) {
  if (inputs.empty()) return false;
  if (assembler_forced) return true;
  if (c_forced) return false;
  for (const std::string& in : inputs) {
    const char e = one_char_extension(in);
    if (e == 's' || e == 'S') return true;
  }
  return false;
}

bool only_linker_inputs(const std::vector<std::string>& inputs) {
  bool linker_input = false;
  for (const std::string& in : inputs) {
    const char e = one_char_extension(in);
    if (is_c_input(in, false) || e == 's' || e == 'S') return false;
    linker_input |= named_as_linker_input(in);
  }
  return linker_input;
}

base::Result<bool, std::string> link_input_is_archive(std::string_view path,
                                                      const std::vector<std::uint8_t>& bytes) {
  const char e = one_char_extension(path);
  if (e == 'a' || e == 'A') return true;
  if (e == 'o' || e == 'O' || has_obj_extension(path)) return false;
  auto begins = [&](std::string_view magic) {
    return bytes.size() >= magic.size() &&
           std::equal(magic.begin(), magic.end(), bytes.begin(),
                      [](char m, std::uint8_t b) { return static_cast<std::uint8_t>(m) == b; });
  };
  if (begins("!<arch>\n")) return true;
  if (begins("\x7f"
             "ELF") ||
      begins("\x60\x1a"))
    return false;
  return base::err(fmt::format("{}: file format not recognized", path));
}

std::string object_output_path(std::string_view input, const std::optional<std::string>& output,
                               std::size_t input_count) {
  if (input_count == 1) {
    if (output) return *output;
    if (is_dash_path(input)) return "stdin.o";
    return with_extension(input, "o");
  }
  if (is_dash_path(input)) return "stdin.o";
  const auto stem = file_stem(input);
  return with_extension(stem ? *stem : std::string_view("stdin"), "o");
}

}  // namespace cc::lib
