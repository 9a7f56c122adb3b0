// Diagnostics on the error stream and display paths of inputs.
//
// A display path is cut against the current directory first as written and
// then, for relative or linked spellings, against the canonical forms of
// both; the canonical forms only decide, the remainder shown is the
// canonical path's. Anything that cannot be answered leaves the path as
// written.
#include "lib/display.hpp"

#include <algorithm>
#include <memory>

#include "cc/console.hpp"
#include "cc/driver_context.hpp"
#include "env/environment.hpp"
#include "fs/file_system.hpp"
#include "lib/paths.hpp"

namespace cc::lib {

std::vector<cc_core::CcDiagnostic> select_diagnostics(
    const std::vector<cc_core::CcDiagnostic>& diagnostics, bool verbose) {
  std::vector<cc_core::CcDiagnostic> out;
  for (const auto& d : diagnostics) {
    if (d.severity != cc_core::Severity::Trace || verbose) out.push_back(d);
  }
  return out;
}

void print_diagnostics(const std::vector<cc_core::CcDiagnostic>& diagnostics,
                       const std::optional<std::string_view>& source, bool verbose) {
  const std::optional<cc_core::diag::SourceLines> lines =
      source ? std::optional<cc_core::diag::SourceLines>(cc_core::diag::SourceLines(*source)) : std::nullopt;
  for (const auto& d : diagnostics) {
    if (d.severity == cc_core::Severity::Trace && !verbose) continue;
    std::string text = cc_core::diag::render_diagnostic(d, lines ? &*lines : nullptr);
    text += '\n';
    main::print_stderr(text);
  }
}

void print_diagnostics(const std::vector<cc_core::CcDiagnostic>& diagnostics,
                       std::string_view source, std::string_view unit_name, bool verbose,
                       DriverContext& ctx) {
  // Files other than the unit, in the order first named; few per unit.
  // Each text is split into lines once, however many records quote it.
  struct Other {
    std::string name;
    std::unique_ptr<std::string> text;
    std::optional<cc_core::diag::SourceLines> lines;
  };
  std::vector<Other> others;
  const cc_core::diag::SourceLines unit_lines(source);
  for (const auto& d : diagnostics) {
    if (d.severity == cc_core::Severity::Trace && !verbose) continue;
    const cc_core::diag::SourceLines* lines = nullptr;
    if (d.file == unit_name) {
      lines = &unit_lines;
    } else if (d.line != 0) {
      auto it = std::find_if(others.begin(), others.end(),
                             [&](const auto& o) { return o.name == d.file; });
      if (it == others.end()) {
        auto read = read_source_file(ctx, d.file);
        Other o{d.file, nullptr, std::nullopt};
        if (read.ok()) {
          o.text = std::make_unique<std::string>(std::move(read.value()));
          o.lines.emplace(*o.text);
        }
        others.push_back(std::move(o));
        it = std::prev(others.end());
      }
      if (it->lines) lines = &*it->lines;
    }
    std::string rendered = cc_core::diag::render_diagnostic(d, lines);
    rendered += '\n';
    main::print_stderr(rendered);
  }
}

std::string current_directory(DriverContext& ctx) {
  auto cwd = ctx.env->current_dir();
  return cwd ? *cwd : std::string(".");
}

std::string relative_display_path(std::string_view path, DriverContext& ctx) {
  auto cwd = ctx.env->current_dir();
  if (!cwd) return std::string(path);
  if (auto rest = strip_path_prefix(path, *cwd); rest && !rest->empty()) return *rest;
  auto canon_path = ctx.fs->canonicalize(std::string(path));
  auto canon_cwd = ctx.fs->canonicalize(*cwd);
  if (canon_path && canon_cwd) {
    if (auto rest = strip_path_prefix(*canon_path, *canon_cwd); rest && !rest->empty()) {
      return *rest;
    }
  }
  return std::string(path);
}

std::string project_relative_path(std::string_view path, std::string_view project_dir) {
  if (auto rest = strip_path_prefix(path, project_dir); rest && !rest->empty()) return *rest;
  return std::string(path);
}

}  // namespace cc::lib
