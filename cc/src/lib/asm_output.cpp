// -S: each C input compiled to 680x0 assembly text and written to
// "<stem>.s" in the current directory, to the -o path, or to standard output
// for "-". A failed input does not stop the others. With --lto the inputs,
// one or more, are compiled as one program into one text, on the road
// -c --lto takes: the text is the code its object holds.
#include <fmt/format.h>

#include "atari_text/codec.hpp"
#include "cc-core/front_end.hpp"
#include "cc-core/lib/lto_compile.hpp"
#include "cc/console.hpp"
#include "cc/driver_context.hpp"
#include "fs/file_system.hpp"
#include "fs/output.hpp"
#include "lib/display.hpp"
#include "lib/dumps.hpp"
#include "lib/modes.hpp"
#include "lib/paths.hpp"

namespace cc::lib {
namespace {

std::string asm_output_path(std::string_view input, const std::optional<std::string>& output) {
  if (output) return *output;
  auto stem = file_stem(input);
  std::string s = stem && !stem->empty() && *stem != "-" ? std::string(*stem) : "stdin";
  return s + ".s";
}

// Writes the text to the path or to standard output; false after reporting
// a failure.
bool write_asm_text(const std::string& path, const std::string& text, DriverContext& ctx) {
  if (is_dash_path(path)) {
    if (auto w = write_stdout_text(text); !w.ok()) {
      main::print_stderr(fmt::format("da-zo: write error: {}\n", w.error().text()));
      return false;
    }
    return true;
  }
  // Atari characters go out as their single bytes, as on standard output,
  // so the file assembles to the object -c gives.
  const auto encoded = atari_text::codec::encode_atari_text(text);
  if (auto w = fs::replace_file(*ctx.fs, path, encoded.bytes()); !w.ok()) {
    main::print_stderr(fmt::format("da-zo: cannot write {}: {}\n", path, w.error().text()));
    return false;
  }
  return true;
}

// The inputs with --lto: all of them as one program, one text, written
// where -S writes the text of a lone input, or to "a.s" for several.
int emit_lto_assembly(const std::vector<std::string>& inputs, const std::optional<std::string>& output,
                      const cc_core::CompileOptions& run_options, bool verbose, DriverContext& ctx) {
  std::vector<std::string> sources, names;
  for (const std::string& input : inputs) {
    auto source = read_source_file(ctx, input);
    if (!source.ok()) {
      main::print_stderr(fmt::format("da-zo: cannot read {}: {}\n", input, source.error().text()));
      return 1;
    }
    sources.push_back(std::move(source.value()));
    names.push_back(relative_display_path(input, ctx));
  }
  std::vector<cc_core::lib::LtoUnit> units;
  for (std::size_t i = 0; i < inputs.size(); ++i) units.push_back({sources[i], names[i]});
  const std::string path = inputs.size() == 1 ? asm_output_path(inputs[0], output) : output.value_or("a.s");
  cc_core::CompileOptions options = run_options;
  options.header_cache = std::make_shared<cc_core::HeaderCache>();
  const auto cc_ctx = context::ambient_from_env(ctx);
  auto r = cc_core::lib::compile_lto_units_to_asm(units, path, options, cc_ctx, {});
  if (!r.ok()) {
    print_diagnostics(r.error(), std::nullopt, verbose);
    return 1;
  }
  print_diagnostics(r.value().diagnostics, std::nullopt, verbose);
  if (!write_asm_text(path, r.value().text, ctx)) return 1;
  if (verbose && !is_dash_path(path)) main::print_stderr(fmt::format("da-zo: wrote {}\n", path));
  return 0;
}

}  // namespace

int emit_assembly(const std::vector<std::string>& inputs, const std::optional<std::string>& output,
                  const cc_core::CompileOptions& options, bool verbose, bool lto, DriverContext& ctx) {
  if (inputs.empty()) return 0;
  if (inputs.size() >= 2 && !lto && output) {
    main::print_stderr("da-zo: cannot use -o with multiple --emit-asm inputs\n");
    return 2;
  }
  if (lto) return emit_lto_assembly(inputs, output, options, verbose, ctx);
  bool failed = false;
  for (const std::string& input : inputs) {
    auto source = read_source_file(ctx, input);
    if (!source.ok()) {
      main::print_stderr(fmt::format("da-zo: cannot read {}: {}\n", input, source.error().text()));
      failed = true;
      continue;
    }
    const std::string display = relative_display_path(input, ctx);
    const auto cc_ctx = context::ambient_from_env(ctx);
    auto r = cc_core::lib::compile_unit_to_asm(source.value(), display, options, cc_ctx);
    if (!r.ok()) {
      print_diagnostics(r.error(), source.value(), display, verbose, ctx);
      failed = true;
      continue;
    }
    print_diagnostics(r.value().diagnostics, source.value(), display, verbose, ctx);
    const std::string path = asm_output_path(input, output);
    if (!write_asm_text(path, r.value().text, ctx)) {
      failed = true;
      continue;
    }
    if (verbose && !is_dash_path(path)) main::print_stderr(fmt::format("da-zo: wrote {}\n", path));
  }
  return failed ? 1 : 0;
}

}  // namespace cc::lib
