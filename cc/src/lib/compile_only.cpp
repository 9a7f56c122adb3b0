// -c: every input to its own object file. Assembly inputs (.s, and .S
// after the preprocessor) go through the built-in assembler; the inputs
// are assembled in parallel and their objects written in input order,
// and only when every unit succeeded. C inputs go through the compiler
// core's direct road, or its text road when asked for. With --lto every
// input is C and all of them make one object.
#include <fmt/format.h>

#include "cc-core/lib/compile_object.hpp"
#include "cc-core/lib/lto_compile.hpp"
#include "cc-core/lib/odr.hpp"
#include "cc/console.hpp"
#include "cc/driver_context.hpp"
#include "fs/file_system.hpp"
#include "fs/output.hpp"
#include "lib/assemble_input.hpp"
#include "lib/display.hpp"
#include "lib/driver.hpp"
#include "lib/modes.hpp"
#include "lib/work_pool.hpp"

namespace cc::lib {
namespace {

enum class Road : std::uint8_t { C, Assembly, AssemblyWithCpp };

Road road_of(std::string_view input, LanguageOverride language) {
  switch (language) {
    case LanguageOverride::Assembler:
      return Road::Assembly;
    case LanguageOverride::AssemblerWithCpp:
      return Road::AssemblyWithCpp;
    case LanguageOverride::C:
      return Road::C;
    case LanguageOverride::Auto:
      break;
  }
  if (preprocessed_assembly(input, language)) return Road::AssemblyWithCpp;
  const auto slash = input.find_last_of("/\\");
  const std::string_view name = slash == std::string_view::npos ? input : input.substr(slash + 1);
  const auto dot = name.rfind('.');
  if (dot != std::string_view::npos && name.substr(dot) == ".s") return Road::Assembly;
  return Road::C;
}

struct UnitResult {
  bool ok = false;
  std::vector<std::uint8_t> object;
  cc_core::lib::NamedTypes named_types;
  std::vector<cc_core::CcDiagnostic> diagnostics;
};

UnitResult compile_c_input(const std::string& input, const std::string& source,
                           const cc_core::CompileOptions& options, bool verbose, bool text_asm,
                           DriverContext& ctx) {
  UnitResult u;
  const std::string unit = relative_display_path(input, ctx);
  const cc_core::CcContext cc_ctx = context::ambient_from_env(ctx);
  auto r = text_asm_enabled(text_asm, ctx)
               ? cc_core::lib::compile_unit_text_asm(source, unit, options, cc_ctx)
               : cc_core::lib::compile_unit_direct(source, unit, options, cc_ctx);
  if (!r.ok()) {
    u.diagnostics = std::move(r).error();
    return u;
  }
  print_diagnostics(r.value().diagnostics, std::nullopt, verbose);
  u.ok = true;
  u.object = std::move(r.value().object);
  u.named_types = std::move(r.value().named_types);
  return u;
}

UnitResult compile_input(const std::string& input, Road road, const cc_core::CompileOptions& run_options,
                         bool verbose, bool text_asm, bool only_input, DriverContext& ctx) {
  cc_core::CompileOptions options = run_options;
  UnitResult u;
  auto source = read_source_file(ctx, input);
  if (!source.ok()) {
    cc_core::CcDiagnostic d;
    d.file = input;
    d.message = fmt::format("cannot read: {}", source.error().text());
    d.line = 1;
    d.column = 1;
    u.diagnostics.push_back(std::move(d));
    return u;
  }
  if (road == Road::C) return compile_c_input(input, source.value(), options, verbose, text_asm, ctx);
  auto r = assemble_input(input, source.value(), road == Road::AssemblyWithCpp, options, ctx,
                          only_input);
  if (!r.ok()) {
    u.diagnostics = std::move(r).error();
    return u;
  }
  print_diagnostics(r.value().diagnostics, std::nullopt, verbose);
  u.ok = true;
  u.object = std::move(r.value().object);
  return u;
}

}  // namespace

int compile_only_lto(const std::vector<std::string>& inputs, const std::optional<std::string>& output,
                     const cc_core::CompileOptions& run_options, bool verbose, bool text_asm, DriverContext& ctx) {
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
  const std::string path = output          ? *output
                           : inputs.size() == 1 ? object_output_path(inputs[0], std::nullopt, 1)
                                                : std::string("lto.o");
  cc_core::CompileOptions options = run_options;
  options.header_cache = std::make_shared<cc_core::HeaderCache>();
  const cc_core::CcContext cc_ctx = context::ambient_from_env(ctx);
  auto r = text_asm_enabled(text_asm, ctx) ? cc_core::lib::compile_lto_unit_job(units, path, options, cc_ctx, {})
                                           : cc_core::lib::compile_lto_unit(units, path, options, cc_ctx, {});
  if (!r.ok()) {
    print_diagnostics(r.error(), std::nullopt, verbose);
    return 1;
  }
  print_diagnostics(r.value().diagnostics, std::nullopt, verbose);
  if (auto w = fs::replace_file(*ctx.fs, path, r.value().object); !w.ok()) {
    main::print_stderr(fmt::format("da-zo: cannot write {}: {}\n", path, w.error().text()));
    return 1;
  }
  if (verbose) main::print_stderr(fmt::format("da-zo: wrote {}\n", path));
  return 0;
}

bool text_asm_enabled(bool text_asm, const DriverContext& ctx) {
  if (text_asm) return true;
  const auto v = context::text_asm_var(ctx);
  return v && (*v == "true" || *v == "on" || *v == "1");
}

std::vector<cc_core::lib::OdrConflict> check_cross_unit_definitions(
    const std::vector<std::pair<std::string, cc_core::lib::NamedTypes>>& units) {
  if (units.size() < 2) return {};
  return cc_core::lib::find_odr_conflicts(units).conflicts;
}

int compile_only(const std::vector<std::string>& inputs, const std::optional<std::string>& output,
                 const cc_core::CompileOptions& run_options, bool verbose, bool lto, bool text_asm,
                 LanguageOverride language, DriverContext& ctx) {
  std::vector<Road> roads;
  for (const auto& input : inputs) roads.push_back(road_of(input, language));
  if (lto) return compile_only_lto(inputs, output, run_options, verbose, text_asm, ctx);
  if (inputs.size() > 1 && output) {
    main::print_stderr("da-zo: cannot use -o with multiple -c inputs\n");
    return 2;
  }
  cc_core::CompileOptions options = run_options;
  options.header_cache = std::make_shared<cc_core::HeaderCache>();
  std::vector<UnitResult> results(inputs.size());
  parallel_for(inputs.size(), [&](std::size_t i) {
    results[i] =
        compile_input(inputs[i], roads[i], options, verbose, text_asm, inputs.size() == 1, ctx);
  });
  bool failed = false;
  for (const auto& r : results) {
    if (r.ok) continue;
    print_diagnostics(r.diagnostics, std::nullopt, verbose);
    failed = true;
  }
  if (failed) return 1;
  std::vector<std::pair<std::string, cc_core::lib::NamedTypes>> units;
  for (std::size_t i = 0; i < inputs.size(); ++i) units.emplace_back(inputs[i], results[i].named_types);
  for (const auto& c : check_cross_unit_definitions(units)) {
    main::print_stderr(fmt::format("da-zo: ODR warning: '{}' has incompatible definitions in '{}' and '{}'\n",
                                   c.name, c.defining_unit, c.conflicting_unit));
  }
  int status = 0;
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    const std::string path = object_output_path(inputs[i], output, inputs.size());
    if (auto w = fs::replace_file(*ctx.fs, path, results[i].object); !w.ok()) {
      main::print_stderr(fmt::format("da-zo: cannot write {}: {}\n", path, w.error().text()));
      status = 1;
      continue;
    }
    if (verbose) main::print_stderr(fmt::format("da-zo: wrote {}\n", path));
  }
  return status;
}

}  // namespace cc::lib
