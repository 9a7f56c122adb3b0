// The introspection dumps and the writer of standard output.
//
// --dump-pp prints each input's preprocessed text, --dump-tokens its
// tokens, one line each with the position in the source file, and --ir the
// IR text of its optimised module with the count of its functions; without
// a dump switch each input's top-level declarations are listed, one line
// each. Diagnostics carry source-file lines (the front end maps them), so
// their excerpts quote the source itself. Standard output is written
// in one locked stretch, so the text of one call is never split by another
// thread's output; a reader that has gone away (a pager that quit) is not
// an error.
#include "lib/dumps.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <cstdio>

#include "atari_text/codec.hpp"
#include "cc-core/front_end.hpp"
#include "cc/driver_context.hpp"
#include "cc/driver_options.hpp"
#include "lib/display.hpp"

namespace cc::lib {

namespace {

void eprint(const std::string& line) {
  std::fputs((line + "\n").c_str(), stderr);
}

bool write_or_report(std::string_view text) {
  if (auto w = write_stdout_text(text); !w.ok()) {
    eprint(fmt::format("da-zo: cannot write stdout: {}", w.error().text()));
    return false;
  }
  return true;
}

// The lines of an IR text that begin with "fn " (a carriage return before
// a line feed belongs to no line).
std::size_t count_function_lines(std::string_view text) {
  std::size_t n = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.size() >= 3 && line.substr(0, 3) == "fn ") ++n;
    at = end + 1;
  }
  return n;
}

}  // namespace

int run_dumps(const DriverOptions& opts, const cc_core::CompileOptions& options,
              DriverContext& ctx) {
  const bool listing = !opts.dump_pp && !opts.dump_tokens && !opts.ir;
  bool failed = false;
  std::size_t declarations = 0;
  for (const auto& input : opts.inputs) {
    auto source = read_source_file(ctx, input);
    if (!source.ok()) {
      eprint(fmt::format("da-zo: cannot read {}: {}", input, source.error().text()));
      failed = true;
      continue;
    }
    const std::string display = relative_display_path(input, ctx);
    const std::string_view src = source.value();
    const auto cc_ctx = context::ambient_from_env(ctx);
    if (opts.dump_pp) {
      auto r = cc_core::lib::preprocess_unit_text(src, display, options, cc_ctx);
      if (!r.ok()) {
        print_diagnostics(r.error(), src, display, opts.verbose, ctx);
        failed = true;
        continue;
      }
      print_diagnostics(r.value().diagnostics, src, display, opts.verbose, ctx);
      if (!write_or_report(r.value().text)) failed = true;
      continue;
    }
    if (listing) {
      auto r = cc_core::lib::parse_unit(src, display, options, cc_ctx);
      if (!r.ok()) {
        print_diagnostics(r.error(), src, display, opts.verbose, ctx);
        failed = true;
        continue;
      }
      print_diagnostics(r.value().diagnostics, src, display, opts.verbose, ctx);
      std::string out;
      if (!opts.quiet) {
        for (const auto& d : r.value().items)
          out += cc_core::lib::format_declaration_line(d) + "\n";
      }
      out += fmt::format("{}  {} declaration(s)\n", display, r.value().items.size());
      declarations += r.value().items.size();
      if (!write_or_report(out)) failed = true;
      continue;
    }
    if (opts.ir && !opts.dump_tokens) {
      auto r = cc_core::lib::compile_unit_to_ir(src, display, options, cc_ctx);
      if (!r.ok()) {
        print_diagnostics(r.error(), src, display, opts.verbose, ctx);
        failed = true;
        continue;
      }
      print_diagnostics(r.value().diagnostics, src, display, opts.verbose, ctx);
      const std::string count = fmt::format("{}  {} function(s) lowered to IR\n", display,
                                            count_function_lines(r.value().text));
      std::string out;
      if (!opts.quiet) out = std::move(r.value().text);
      out += count;
      if (!write_or_report(out)) failed = true;
      continue;
    }
    auto r = cc_core::lib::lex_unit(src, display, options, cc_ctx);
    if (!r.ok()) {
      print_diagnostics(r.error(), src, display, opts.verbose, ctx);
      failed = true;
      continue;
    }
    print_diagnostics(r.value().diagnostics, src, display, opts.verbose, ctx);
    std::string out;
    for (const auto& t : r.value().tokens)
      out += fmt::format("{:>5}:{:<4} {:<28} {}\n", t.line, t.column, t.kind_name, t.text);
    out += fmt::format("{}  {} token(s)\n", display, r.value().tokens.size());
    if (!write_or_report(out)) failed = true;
  }
  if (listing && opts.inputs.size() > 1) {
    if (!write_or_report(fmt::format(
            "\u2500\u2500\u2500\u2500\u2500\nTotal: {} declarations across {} file(s)\n",
            declarations, opts.inputs.size()))) {
      failed = true;
    }
  }
  return failed ? 1 : 0;
}

base::Result<void, fs::IoError> write_stdout_text(std::string_view text) {
  auto bytes = atari_text::codec::encode_atari_text(text);
  auto data = bytes.bytes();
  flockfile(stdout);
  errno = 0;
  const std::size_t n = fwrite_unlocked(data.data(), 1, data.size(), stdout);
  int failure = (n == data.size()) ? 0 : errno;
  if (failure == 0 && fflush_unlocked(stdout) != 0) failure = errno;
  if (failure != 0) clearerr_unlocked(stdout);
  funlockfile(stdout);
  if (failure == 0 || failure == EPIPE) return base::ok;
  return base::err(fs::IoError::from_os(failure));
}

}  // namespace cc::lib
