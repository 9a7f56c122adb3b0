// Outputs that would replace an input are refused before the run starts.
#include "lib/output_guard.hpp"

#include <fmt/format.h>

#include <filesystem>

#include "cc/console.hpp"
#include "cc/driver_context.hpp"
#include "cc/driver_options.hpp"
#include "fs/output.hpp"
#include "lib/driver.hpp"
#include "lib/paths.hpp"

namespace cc::lib {
namespace {

// With an output given, each input maps to that same path. Without one, the input's directory is
// dropped and the file lands in the current directory: "src/a.c" gives "a.s". Standard input and
// paths without a file name give "stdin.s".
std::string asm_path(const std::string& input, const std::optional<std::string>& output) {
  if (output) return *output;
  auto stem = file_stem(input);
  std::string s = stem && !stem->empty() && *stem != "-" ? std::string(*stem) : "stdin";
  return s + ".s";
}

// Mirrors the path choice in write_depfiles and has to stay in step with it, or the guard would
// check a different file from the one written. A named depfile counts only for a single input;
// otherwise an object path "out/a.o" gives "out/a.d".
std::string depfile_path(const DriverOptions& opts, const std::string& input) {
  if (opts.inputs.size() == 1 && opts.depfile) return *opts.depfile;
  std::filesystem::path obj(object_output_path(input, opts.output, opts.inputs.size()));
  obj.replace_extension("d");
  return obj.string();
}

bool only_stdout_modes(const DriverOptions& opts) {
  return opts.dump_defines || opts.emit_signatures || opts.syntax_only;
}

}  // namespace

// The order of the tests ranks the modes: the first one set decides the list, and linking is what
// remains when none is. Modes that print to standard output come first and plan nothing, even when
// an output is given.
std::vector<std::string> planned_outputs(const DriverOptions& opts) {
  std::vector<std::string> out;
  auto add = [&](const std::string& p) {
    if (!p.empty() && !is_dash_path(p)) out.push_back(p);
  };
  if (only_stdout_modes(opts)) return out;
  if (opts.preprocess_only) {
    if (opts.output) add(*opts.output);
    return out;
  }
  if (opts.dep_only) {
    // The depfile wins over the output, the same precedence deps_only uses when it picks its
    // destination.
    if (opts.depfile) add(*opts.depfile);
    else if (opts.output) add(*opts.output);
    return out;
  }
  if (opts.emit_asm) {
    for (const auto& in : opts.inputs) add(asm_path(in, opts.output));
    return out;
  }
  if (opts.compile_only) {
    for (const auto& in : opts.inputs) {
      add(object_output_path(in, opts.output, opts.inputs.size()));
      if (opts.emit_depfile) add(depfile_path(opts, in));
    }
    return out;
  }
  if (opts.ir || opts.dump_pp || opts.dump_tokens) {
    if (opts.output) add(*opts.output);
    return out;
  }
  const std::string program = opts.output ? *opts.output : "a.tos";
  add(program);
  // Side files sit beside the program: "out/a.tos" plans "out/a.map" and, for the "extern" format,
  // "out/a.sym".
  if (opts.emit_map) add(with_extension(program, "map"));
  if (opts.sym_format && *opts.sym_format == "extern") add(with_extension(program, "sym"));
  return out;
}

// Returns the clash in the output's spelling, which may differ from how the input was written.
std::optional<std::string> output_naming_an_input(const DriverOptions& opts, DriverContext& ctx) {
  const std::vector<std::string> outputs = planned_outputs(opts);
  if (outputs.empty()) return std::nullopt;
  std::vector<std::string> inputs;
  for (const auto& in : opts.inputs) {
    if (!is_dash_path(in)) inputs.push_back(in);
  }
  for (const auto& f : opts.force_includes) inputs.push_back(f);
  if (opts.linker_script) inputs.push_back(*opts.linker_script);
  for (const auto& name : opts.libs) {
    for (const auto& dir : opts.lib_paths) {
      const std::string path = (std::filesystem::path(dir) / ("lib" + name + ".a")).string();
      if (ctx.fs->exists(path)) {
        inputs.push_back(path);
        // Only the first -L directory holding the library counts, so a later copy of the same name
        // is not treated as an input. A library found in no directory adds nothing.
        break;
      }
    }
  }
  for (const auto& out : outputs) {
    for (const auto& in : inputs) {
      // The text comparison also works for files that do not exist yet; the second test catches
      // differently spelled names of one existing file.
      if (paths_equal(out, in) || fs::same_existing_file(*ctx.fs, out, in)) return out;
    }
  }
  return std::nullopt;
}

// The objects and dependency files of -c; a link names its own clashes
// (a map or symbol file that is the program).
std::optional<std::string> output_written_twice(const DriverOptions& opts, DriverContext& ctx) {
  if (!opts.compile_only) return std::nullopt;
  const std::vector<std::string> outputs = planned_outputs(opts);
  // Each pair is compared once. Planned paths "out/a.o" and "out//a.o" count as the same file.
  for (std::size_t i = 0; i < outputs.size(); ++i)
    for (std::size_t j = i + 1; j < outputs.size(); ++j)
      if (paths_equal(outputs[i], outputs[j]) || fs::same_existing_file(*ctx.fs, outputs[i], outputs[j]))
        return outputs[i];
  return std::nullopt;
}

// An empty result means the run may go on; a value is the exit status. The input clash is tested
// first, so it is the one reported when both kinds occur.
std::optional<int> refuse_output_over_input(const DriverOptions& opts, DriverContext& ctx) {
  if (auto clash = output_naming_an_input(opts, ctx)) {
    main::print_stderr(fmt::format("da-zo: error: output file '{}' is also an input\n", *clash));
    return 1;
  }
  if (auto twice = output_written_twice(opts, ctx)) {
    main::print_stderr(fmt::format("da-zo: error: two outputs would be written to '{}'\n", *twice));
    return 1;
  }
  return std::nullopt;
}

}  // namespace cc::lib
