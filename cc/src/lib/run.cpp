// lib::run: the one entry of the compilation driver.
//
// A run first asks whether the command line is a project build (which then
// owns the whole run, before any validation), then validates the options in
// a fixed order, stopping at the first fault with exit code 2 before
// anything is built or written, makes the CompileOptions and runs exactly
// one mode, the first that the options select.
#include "lib/run.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <optional>

#include "cc/console.hpp"
#include "cc/driver_context.hpp"
#include "cc/driver_options.hpp"
#include "cc/progress.hpp"
#include "env/environment.hpp"
#include "lib/display.hpp"
#include "lib/driver.hpp"
#include "lib/dumps.hpp"
#include "lib/modes.hpp"
#include "lib/output_guard.hpp"
#include "lib/paths.hpp"
#include "lib/preprocess.hpp"
#include "lib/project_build.hpp"

namespace cc::lib {
namespace {

// Returning the code lets validate print the message and pass on exit code 2 in one expression.
int usage_error(const std::string& line) {
  main::print_stderr(line + "\n");
  return 2;
}

// Steps 3 to 12: the first fault found, printed, gives 2; success gives
// the language of the inputs.
base::Result<LanguageOverride, int> validate(const DriverOptions& opts, DriverContext& ctx) {
  const auto cpu = parse_cpu_name(opts.cpu);
  if (!cpu) {
    return base::err(usage_error(fmt::format(
        "da-zo: unknown CPU target '{}'; expected 68000/68020/68030/68040/68060", opts.cpu)));
  }
  // This test reads the parsed value, so it has to stay behind the return for an unknown CPU name.
  // Only value 0 is refused together with hard float.
  if (opts.hard_float && *cpu == 0) {
    return base::err(
        usage_error("da-zo: error: hardware FPU (-m68881 / --hard-float) requires 68020 or higher "
                    "(-m68020..-m68060)"));
  }
  // Level 3 passes and 4 is the first value refused.
  if (opts.opt_level > 3) {
    return base::err(usage_error(fmt::format(
        "da-zo: error: unknown optimisation level '{}'; expected 0..=3", opts.opt_level)));
  }
  if (opts.abi != "cdecl" && opts.abi != "purec" && opts.abi != "stdargs" &&
      opts.abi != "fastcall") {
    return base::err(usage_error(fmt::format(
        "da-zo: error: unknown ABI '{}'; expected fastcall, cdecl, stdargs, or purec", opts.abi)));
  }
  if (opts.sym_format) {
    const std::string& f = *opts.sym_format;
    if (f != "dri" && f != "gst" && f != "none" && f != "extern") {
      return base::err(usage_error(fmt::format(
          "da-zo: error: unknown symbol format '{}'; expected dri, gst, extern, or none", f)));
    }
  }
  // Only the error is looked at here and the parsed overrides are dropped, as are the dialect and
  // C standard below. The run later makes its CompileOptions without an error check, so a bad
  // value has to be stopped at this point.
  if (auto o = opt_flag_overrides(opts, ctx.env->var_opt("KZ_CC_OPT_FLAGS")); !o) {
    return base::err(
        usage_error(fmt::format("da-zo: invalid --flags/KZ_CC_OPT_FLAGS override: {}", o.error())));
  }
  if (auto d = dialect_from_options(opts); !d) {
    return base::err(usage_error(fmt::format("da-zo: {}", d.error())));
  }
  if (auto s = c_standard_from_options(opts); !s) {
    return base::err(usage_error(fmt::format("da-zo: {}", s.error())));
  }
  // Unlike the two results above, this one is kept: the standard input test needs it and it is
  // what the function returns.
  auto lang = parse_language_override(opts);
  if (!lang) return base::err(usage_error(fmt::format("da-zo: {}", lang.error())));

  bool reads_stdin = false;
  for (const std::string& in : opts.inputs) reads_stdin |= is_dash_path(in);
  if (reads_stdin) {
    // The name "-" has no suffix to tell its language, so it needs forced C or a mode that stops
    // short of an object. For example, "-" with only compile_only set is refused, while "-" with
    // emit_asm passes.
    const bool allowed = language_mode(*lang) == LanguageMode::CForced || opts.preprocess_only ||
                         opts.emit_asm || opts.syntax_only || opts.ir || opts.dump_pp ||
                         opts.dump_tokens || opts.dump_defines;
    if (!allowed) {
      return base::err(
          usage_error("da-zo: error: -E or -x c required when input is from standard input '-'"));
    }
  }
  return *lang;
}

// Each input by its own suffix: a compile-only run leaves an object or an
// archive for a link that does not come, with a warning.
DriverOptions without_linker_inputs(const DriverOptions& given) {
  DriverOptions opts = given;
  // The predicate also prints the warning. It is applied once to each input, so each dropped file
  // is named once, in command-line order, and the inputs that stay keep their order.
  std::erase_if(opts.inputs, [](const std::string& in) {
    if (!named_as_linker_input(in)) return false;
    main::print_stderr(
        fmt::format("da-zo: warning: {}: linker input file unused because linking not done\n", in));
    return true;
  });
  return opts;
}

int compile_only_wrapper(const DriverOptions& opts, const cc_core::CompileOptions& options,
                         LanguageOverride lang, DriverContext& ctx) {
  // Dependency files come before the compilation, so a failure to write them returns 1 with
  // nothing compiled.
  if (opts.emit_depfile && !write_depfiles(opts.inputs, opts.output, opts.depfile, opts.dep_target, opts.dep_phony,
                                            opts.dep_no_system, opts.isystem, options, lang, ctx))
    return 1;
  if (opts.display.progress) {
    for (const std::string& in : opts.inputs) {
      progress::status_line(opts.display, "Compiling",
                            progress::status_line_fmt(opts.display, relative_display_path(in, ctx),
                                                      opts.opt_level, opts.abi, opts.cpu));
    }
  }
  // The clock starts after the dependency files are written, so the reported time covers the
  // compilation alone.
  const auto start = std::chrono::steady_clock::now();
  int code;
  {
    // The inner block ends the spinner's lifetime before the finished line is printed; code is
    // declared outside it to outlive the block.
    progress::Spinner spinner = progress::start_spinner(
        opts.display, fmt::format("Compiling {} file(s)", opts.inputs.size()));
    code = compile_only(opts.inputs, opts.output, options, opts.verbose, opts.lto, opts.text_asm,
                        lang, ctx);
  }
  if (code == 0 && opts.display.progress) {
    // One input is reported by its object's path, three inputs as "3 objects".
    const std::string subject = opts.inputs.size() == 1
                                    ? object_output_path(opts.inputs.front(), opts.output, 1)
                                    : fmt::format("{} objects", opts.inputs.size());
    main::print_stderr(
        progress::finished_line(opts.display, subject, std::chrono::steady_clock::now() - start) +
        "\n");
  }
  return code;
}

}  // namespace

int run(const DriverOptions& given, DriverContext& ctx) {
  const std::string cwd = current_directory(ctx);
  if (auto request = detect_project_build(given, cwd)) return run_project_build(*request, ctx);

  auto lang = validate(given, ctx);
  // The message is already printed, and the error value is the exit code itself.
  if (!lang) return lang.error();
  const LanguageMode mode = language_mode(*lang);
  // The negated flags are the modes tested ahead of compile_only further down, so this must change
  // along with that order. With both compile_only and preprocess_only set, preprocessing wins and
  // no input is dropped here.
  const bool compile_only_mode = given.compile_only && !given.dump_defines &&
                                 !given.preprocess_only && !given.emit_signatures &&
                                 !given.syntax_only && !given.dep_only && !given.emit_asm;
  std::optional<DriverOptions> kept;
  // A forced language overrides suffixes, so the inputs are filtered only in automatic mode, and
  // the options are copied only if something will be dropped.
  if (compile_only_mode && mode == LanguageMode::Automatic &&
      std::any_of(given.inputs.begin(), given.inputs.end(),
                  [](const std::string& in) { return named_as_linker_input(in); })) {
    kept = without_linker_inputs(given);
    // Reached when every input was an object or archive: the warnings are out, nothing is left to
    // compile, and the run succeeds.
    if (kept->inputs.empty()) return 0;
  }
  // This binds a reference without copying, so kept has to live until the end of the function.
  // Code below must read opts, since given still holds the dropped inputs.
  const DriverOptions& opts = kept ? *kept : given;

  const cc_core::CompileOptions options = compile_options_from_driver(opts, ctx);
  // This has to come before the first mode, because any of them may write the output.
  if (auto refused = refuse_output_over_input(opts, ctx)) return *refused;

  // The order of these tests is the precedence when several mode flags are set: the first match
  // returns.
  if (opts.dump_defines) return dump_defines(opts, options, ctx);
  if (opts.preprocess_only) {
    return preprocess_only(opts.inputs, opts.output, options, *lang, opts.verbose, ctx);
  }
  if (opts.emit_signatures) return emit_signatures(opts.inputs, options, ctx);
  if (opts.syntax_only) return check_syntax(opts.inputs, options, opts.verbose, ctx);
  if (opts.dep_only) return deps_only(opts, options, *lang, ctx);
  if (opts.emit_asm) {
    return emit_assembly(opts.inputs, opts.output, options, opts.verbose, opts.lto, ctx);
  }
  if (opts.compile_only) return compile_only_wrapper(opts, options, *lang, ctx);

  const bool dumps = opts.ir || opts.dump_pp || opts.dump_tokens;
  // An empty input list is excluded here; with libraries alone it goes to compile_and_link below.
  if (mode == LanguageMode::Automatic && !opts.inputs.empty() && only_linker_inputs(opts.inputs) &&
      !dumps) {
    return link_only(opts, ctx);
  }
  bool c_present = false;
  // With the assembler forced no input counts as C, so c_present stays false.
  if (mode != LanguageMode::AssemblerForced) {
    for (const std::string& in : opts.inputs) {
      c_present |= is_c_input(in, mode == LanguageMode::CForced);
    }
  }
  const bool asm_present = any_assembly_input(opts.inputs, mode == LanguageMode::AssemblerForced,
                                              mode == LanguageMode::CForced);
  if ((c_present || asm_present || !opts.libs.empty()) && !dumps) {
    return compile_and_link(opts, options, ctx);
  }
  // Taken when a dump flag is set, or when there is no C input, no assembly input and no library.
  return run_dumps(opts, options, ctx);
}

}  // namespace cc::lib
