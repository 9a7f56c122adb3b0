// The driver modes that run only the preprocessor: -E, -dM, --dep-only and
// the dependency files that -c writes with --emit-depfile. Dependency paths
// are escaped the way make reads them: a blank as "\ ", "$" as "$$" and "#"
// as "\#"; a user's --dep-target is written as given.
#include "fs/output.hpp"
#include "lib/preprocess.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <filesystem>

#include "atari_text/codec.hpp"
#include "cc-core/front_end.hpp"
#include "cc/driver_context.hpp"
#include "cc/driver_options.hpp"
#include "lib/assemble_input.hpp"
#include "lib/display.hpp"
#include "lib/driver.hpp"
#include "lib/dumps.hpp"
#include "lib/paths.hpp"

namespace cc::lib {

namespace {

void preprocess_eprint(const std::string& line) { std::fputs((line + "\n").c_str(), stderr); }

// The flag chooses the bytes on disk: -E output is encoded as Atari text, while dependency rules
// are written unchanged so that their paths keep the host's bytes.
fs::IoResult<void> write_text_file(fs::FileSystem& f, const std::string& path,
                                   std::string_view text, bool atari_bytes) {
  if (atari_bytes) {
    auto bytes = atari_text::codec::encode_atari_text(text);
    return fs::replace_file(f, path, bytes.bytes());
  }
  return fs::replace_file(f, path, text);
}

// A path that canonicalises, or the path as written.
std::string canonical_or_self(fs::FileSystem& f, const std::string& p) {
  auto c = f.canonicalize(p);
  // A failed lookup is not an error for the caller; the comparison then falls back to the path's
  // own text.
  return c.ok() ? c.value() : p;
}

// Comparing components instead of characters keeps "/usr/inc" from matching "/usr/include/x.h".
bool starts_with_components(const std::string& path, const std::string& dir) {
  std::filesystem::path p(path), d(dir);
  auto pi = p.begin();
  for (auto di = d.begin(); di != d.end(); ++di) {
    // A trailing separator makes std::filesystem yield an empty last component. Skipping it lets
    // "/usr/include/" match the same files as "/usr/include".
    if (di->empty()) continue;
    if (pi == p.end() || *pi != *di) return false;
    ++pi;
  }
  return true;
}

// The options one input is preprocessed with: an assembly source sees the
// assembler's macros, as it does when it is assembled.
cc_core::CompileOptions input_options(const cc_core::CompileOptions& options, const std::string& input,
                                      LanguageOverride lang) {
  // Works on a copy, so the assembler's macros added for one input do not reach the C inputs that
  // share the same options.
  cc_core::CompileOptions o = options;
  if (preprocessed_assembly(input, lang)) add_assembler_defines(o);
  return o;
}

}  // namespace

// Apply this exactly once per path: a second pass would turn "$$" into "$$$$" and escape the
// blanks wrongly.
std::string escape_dep_path(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  for (char c : path) {
    if (c == ' ') out += "\\ ";
    else if (c == '$') out += "$$";
    else if (c == '#') out += "\\#";
    else out += c;
  }
  return out;
}

std::string dep_target(std::string_view input, const std::optional<std::string>& output,
                       std::size_t input_count, const std::optional<std::string>& target) {
  // A given target is returned unescaped and the object path escaped, so callers must not escape
  // the result again. With several inputs the given target is ignored and each rule is named after
  // its own object.
  if (input_count == 1 && target) return *target;
  return escape_dep_path(object_output_path(input, output, input_count));
}

// The target must arrive ready for make, while input and deps are escaped here. Target "a.o",
// input "a.c" and dep "x.h" with phony give "a.o: a.c x.h", a blank line, then "x.h:".
std::string format_dep_rule(std::string_view target, std::string_view input,
                            const std::vector<std::string>& deps, bool phony) {
  std::string out(target);
  out += ": ";
  out += escape_dep_path(input);
  for (const auto& d : deps) out += " " + escape_dep_path(d);
  out += "\n";
  // The empty rules let make carry on after a header is deleted instead of stopping for want of a
  // rule. The input itself gets none, so a missing source is still an error.
  if (phony)
    for (const auto& d : deps) out += "\n" + escape_dep_path(d) + ":\n";
  return out;
}

std::vector<std::string> filter_system_deps(const std::vector<std::string>& deps, bool no_system,
                                            const std::vector<std::string>& isystem,
                                            DriverContext& ctx) {
  // Without system directories there is nothing to filter by, so the list passes through
  // unchanged.
  if (!no_system || isystem.empty()) return deps;
  std::vector<std::string> dirs;
  for (const auto& d : isystem) dirs.push_back(canonical_or_self(*ctx.fs, d));
  std::vector<std::string> kept;
  for (const auto& dep : deps) {
    // Both sides are canonicalised, so a directory reached through a link still matches. The
    // canonical form serves only the comparison: kept entries retain their original spelling and
    // order.
    std::string c = canonical_or_self(*ctx.fs, dep);
    bool system = false;
    for (const auto& d : dirs)
      if (starts_with_components(c, d)) system = true;
    if (!system) kept.push_back(dep);
  }
  return kept;
}

std::string format_macro_listing(const std::vector<cc_core::pp::MacroListing>& macros) {
  std::string out;
  for (const auto& m : macros) out += cc_core::pp::format_macro_definition(m) + "\n";
  return out;
}

// An input that fails is reported and skipped while the others go on; the failure shows only in
// the exit status. The text is collected first and written once at the end.
int preprocess_only(const std::vector<std::string>& inputs, const std::optional<std::string>& output,
                    const cc_core::CompileOptions& options, LanguageOverride lang, bool verbose,
                    DriverContext& ctx) {
  bool failed = false;
  std::string text;
  for (const auto& input : inputs) {
    auto source = read_source_file(ctx, input);
    if (!source.ok()) {
      preprocess_eprint(fmt::format("da-zo: cannot read {}: {}", input, source.error().text()));
      failed = true;
      continue;
    }
    const std::string display = relative_display_path(input, ctx);
    auto r = cc_core::lib::preprocess_unit(source.value(), display, input_options(options, input, lang),
                                           context::ambient_from_env(ctx));
    if (!r.ok()) {
      print_diagnostics(r.error(), source.value(), display, verbose, ctx);
      failed = true;
      continue;
    }
    // A successful result can carry diagnostics too, so they are printed on this path as well.
    print_diagnostics(r.value().diagnostics, source.value(), display, verbose, ctx);
    text += r.value().text;
  }
  // Reached even after a failure: the output then holds the text of the inputs that worked, and
  // the result is still 1. This differs from deps_only, which writes nothing in that case.
  if (output) {
    if (auto w = write_text_file(*ctx.fs, *output, text, true); !w.ok()) {
      preprocess_eprint(fmt::format("da-zo: cannot write {}: {}", *output, w.error().text()));
      failed = true;
    }
  } else if (auto w = write_stdout_text(text); !w.ok()) {
    preprocess_eprint(fmt::format("da-zo: cannot write stdout: {}", w.error().text()));
    failed = true;
  }
  return failed ? 1 : 0;
}

// Each listing goes to standard output as soon as its input is done, so listings before a failing
// input are already printed. The output option is not consulted.
int dump_defines(const DriverOptions& opts, const cc_core::CompileOptions& options,
                 DriverContext& ctx) {
  bool failed = false;
  // Shared by the runs with and without inputs. An absent source means only the predefined and
  // command-line macros are listed, and name then serves purely as a label.
  auto list = [&](const std::optional<std::string_view>& source, const std::string& name) {
    auto r = cc_core::lib::collect_macro_definitions(source, name, options,
                                                     context::ambient_from_env(ctx));
    // Picks the print_diagnostics overload by whether there is source text to hand over.
    auto report = [&](const std::vector<cc_core::CcDiagnostic>& records) {
      if (source) print_diagnostics(records, *source, name, opts.verbose, ctx);
      else print_diagnostics(records, std::nullopt, opts.verbose);
    };
    if (!r.ok()) {
      report(r.error());
      failed = true;
      return;
    }
    report(r.value().diagnostics);
    if (auto w = write_stdout_text(format_macro_listing(r.value().macros)); !w.ok()) {
      preprocess_eprint(fmt::format("da-zo: cannot write stdout: {}", w.error().text()));
      failed = true;
    }
  };
  if (opts.inputs.empty()) {
    // No file of this name is read; it stands in for the display path.
    list(std::nullopt, "defines.c");
    return failed ? 1 : 0;
  }
  for (const auto& input : opts.inputs) {
    auto source = read_source_file(ctx, input);
    if (!source.ok()) {
      preprocess_eprint(fmt::format("da-zo: cannot read {}: {}", input, source.error().text()));
      failed = true;
      continue;
    }
    // The view refers to the local source, which stays alive until the call returns.
    list(std::string_view(source.value()), relative_display_path(input, ctx));
  }
  return failed ? 1 : 0;
}

// Every input is preprocessed in full, because the included files are known only from that result.
// Rules are gathered in input order and written together.
int deps_only(const DriverOptions& opts, const cc_core::CompileOptions& options,
              LanguageOverride lang, DriverContext& ctx) {
  if (opts.inputs.empty()) {
    preprocess_eprint("da-zo: no input files");
    return 1;
  }
  bool failed = false;
  std::string rules;
  for (const auto& input : opts.inputs) {
    auto source = read_source_file(ctx, input);
    if (!source.ok()) {
      preprocess_eprint(fmt::format("da-zo: cannot read {}: {}", input, source.error().text()));
      failed = true;
      continue;
    }
    const std::string display = relative_display_path(input, ctx);
    auto r = cc_core::lib::preprocess_unit(source.value(), display, input_options(options, input, lang),
                                           context::ambient_from_env(ctx));
    if (!r.ok()) {
      print_diagnostics(r.error(), source.value(), display, opts.verbose, ctx);
      failed = true;
      continue;
    }
    print_diagnostics(r.value().diagnostics, source.value(), display, opts.verbose, ctx);
    auto deps = filter_system_deps(r.value().included_files, opts.dep_no_system, opts.isystem, ctx);
    rules += format_dep_rule(dep_target(input, opts.output, opts.inputs.size(), opts.dep_target),
                             input, deps, opts.dep_phony);
  }
  // One failed input discards all the rules, so an existing dependency file is left as it was
  // instead of being replaced by an incomplete one. The loop still runs to the end first, so every
  // input's errors are reported.
  if (failed) return 1;
  // With both given, the rules go to the depfile and the output only names the target through
  // dep_target. With neither, they go to standard output.
  const std::optional<std::string>& dest = opts.depfile ? opts.depfile : opts.output;
  if (dest) {
    if (auto w = write_text_file(*ctx.fs, *dest, rules, false); !w.ok()) {
      preprocess_eprint(fmt::format("da-zo: cannot write {}: {}", *dest, w.error().text()));
      return 1;
    }
    return 0;
  }
  if (auto w = write_stdout_text(rules); !w.ok()) {
    preprocess_eprint(fmt::format("da-zo: cannot write stdout: {}", w.error().text()));
    return 1;
  }
  return 0;
}

// The result is false only for a clash with a file that was read. Inputs are handled one at a
// time, so dependency files of inputs before the clash have already been written.
bool write_depfiles(const std::vector<std::string>& inputs, const std::optional<std::string>& output,
                    const std::optional<std::string>& depfile,
                    const std::optional<std::string>& target, bool phony, bool no_system,
                    const std::vector<std::string>& isystem,
                    const cc_core::CompileOptions& options, LanguageOverride lang,
                    DriverContext& ctx) {
  for (const auto& input : inputs) {
    auto source = read_source_file(ctx, input);
    // An input that cannot be read or preprocessed is passed over without a message, gets no
    // dependency file and does not change the result.
    if (!source.ok()) continue;
    auto r = cc_core::lib::preprocess_unit(source.value(), relative_display_path(input, ctx),
                                           input_options(options, input, lang), context::ambient_from_env(ctx));
    if (!r.ok()) continue;
    auto deps = filter_system_deps(r.value().included_files, no_system, isystem, ctx);
    std::string rule = format_dep_rule(dep_target(input, output, inputs.size(), target), input,
                                       deps, phony);
    std::string path;
    // Keep this choice equal to depfile_path in the output guard, which predicts these names
    // before the run.
    if (inputs.size() == 1 && depfile) {
      path = *depfile;
    } else {
      std::filesystem::path obj(object_output_path(input, output, inputs.size()));
      obj.replace_extension("d");
      path = obj.string();
    }
    // A dependency file over a header the unit reads would replace that
    // header before the compile reads it.
    for (const std::string& read : r.value().included_files) {
      // Included files are known only after preprocessing, so the guard's planned outputs cannot
      // cover them. The unfiltered list is used: a system header left out of the rule is still
      // protected. The test has to come before the write below.
      if (paths_equal(path, read) || fs::same_existing_file(*ctx.fs, path, read)) {
        preprocess_eprint(fmt::format("da-zo: error: dependency file '{}' is also an input (read by {})", path,
                                      relative_display_path(input, ctx)));
        return false;
      }
    }
    // A failed write leaves the result true and the loop goes on with the next input.
    if (auto w = write_text_file(*ctx.fs, path, rule, false); !w.ok())
      preprocess_eprint(fmt::format("da-zo: warning: cannot write depfile {}: {}", path, w.error().text()));
  }
  return true;
}

}  // namespace cc::lib
