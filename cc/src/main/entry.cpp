// The program entry's steps, in their fixed order: the version answers come
// before any masthead, warnings after it, help only after a successful
// parse, the exports before the check for inputs.
#include "cc/entry.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include "cc/args.hpp"
#include "cc/cli.hpp"
#include "cc/console.hpp"
#include "cc/driver_context.hpp"
#include "cc/driver_options.hpp"
#include "cc/internal_error.hpp"
#include "cc/terminal.hpp"
#include "env/environment.hpp"
#include "lib/run.hpp"

namespace cc::main {

namespace {

// The returned reader holds ctx by reference and looks names up when called, so it must not
// outlive the context. Both uses here are temporaries inside one call.
VarReader env_reader(const DriverContext& ctx) {
  return [&ctx](std::string_view name) { return ctx.env->var_opt(name); };
}

}  // namespace

// Status 0 means an answered request or a finished export, 1 a failed export, and 2 a command line
// that can't be used. Otherwise the status is that of lib::run.
int run_entry(const std::vector<std::string>& raw, DriverContext& ctx) {
  // Translation goes first because the parser sees just the translated arguments. Its warnings are
  // held back until the masthead is out.
  auto translated = translate_gcc_args(raw, ctx);
  if (!translated.ok()) {
    print_stderr(translated.error() + "\n");
    return 2;
  }

  const Command cmd = make_command();
  auto matches = cmd.parse(translated->args);
  if (!matches.ok()) {
    // The command line cannot be trusted, so the masthead follows the host alone.
    const bool terminal = stderr_is_terminal();
    print_masthead(host_decisions(context::no_color_set(ctx), terminal));
    print_stderr(matches.error().report.render(parser_color_auto(terminal, env_reader(ctx))));
    return 2;
  }
  Cli cli = Cli::from_matches(*matches);

  // These three answers go to stdout and return before anything is written to stderr. If several
  // are asked for, the first tested wins: version, then dumpversion, then dumpmachine.
  if (cli.version || cli.version_short) {
    print_stdout(version_line() + "\n");
    return 0;
  }
  if (cli.dumpversion) {
    print_stdout(std::string(kVersion) + "\n");
    return 0;
  }
  if (cli.dumpmachine) {
    print_stdout(std::string(kTargetTriple) + "\n");
    return 0;
  }

  // Decided once and reused for the masthead, the message colours and the driver's display
  // settings, so they all agree.
  const TerminalDecisions d = terminal_decisions(cli, context::no_color_set(ctx));
  print_masthead(d);
  if (!cli.quiet) {
    for (const auto& w : translated->warnings) print_stderr(warning_line(d.color, w));
  }

  if (cli.help || cli.help_short) {
    const Command fresh = make_command();
    // Help goes to stdout, so its colour follows stdout, unlike d, which looks at stderr. With
    // stderr on a terminal and help piped into a pager, the two differ.
    const bool colour = parser_color_auto(::isatty(STDOUT_FILENO) == 1, env_reader(ctx));
    // A reader that went away before the help was written is nobody's failure.
    if (try_print_stdout(help_for(fresh, cli.inputs).render(colour))) try_print_stdout("\n");
    return 0;
  }

  if (cli.emit_headers) {
    auto r = lib::main_emit_headers(*cli.emit_headers, *ctx.fs);
    if (!r.ok()) {
      print_stderr(error_line(d.color, "exporting headers: " + r.error()));
      return 1;
    }
    if (!cli.quiet) {
      print_stderr(note_line(
          d.color, fmt::format("exported {} built-in headers to {}", *r, *cli.emit_headers)));
    }
    // Stops here when the headers were the whole request. With emit_runtime also set, the run goes
    // on to the second export, and with inputs it goes on to compile.
    if (!cli.emit_runtime && cli.inputs.empty()) return 0;
  }
  if (cli.emit_runtime) {
    auto r = lib::main_emit_runtime(*cli.emit_runtime, *ctx.fs);
    if (!r.ok()) {
      print_stderr(error_line(d.color, "exporting runtime: " + r.error()));
      return 1;
    }
    if (!cli.quiet) {
      print_stderr(note_line(d.color, fmt::format("exported runtime objects and archives to {}",
                                                  *cli.emit_runtime)));
    }
    if (cli.inputs.empty()) return 0;
  }

  if (cli.inputs.empty() && !cli.clean && !cli.clean_cache && !cli.list_targets &&
      !cli.dump_defines && !cli.compdb) {
    // Verbose with nothing to do counts as a question about the version and target, so it succeeds
    // instead of reporting missing inputs.
    if (cli.verbose) {
      print_stderr(fmt::format("{} ({})\n", version_line(), kTargetTriple));
      return 0;
    }
    print_stderr(error_line(d.color, "no input files (see --help)"));
    return 2;
  }

  // cli is moved from here, so it must not be read below. d was worked out earlier and stays
  // usable for the display settings.
  DriverOptions opts = DriverOptions::from_cli(std::move(cli));
  opts.display = display_settings(d);
  return lib::run(opts, ctx);
}

int entry(int argc, char** argv) {
  // Must come first, so that failures while the context is being built already meet the handlers.
  // The context is created inside the guarded body for the same reason: an exception there becomes
  // a report and a status.
  install_internal_error_hook();
  return run_guarded([&] {
    DriverContext ctx = context::new_real_context();
    std::vector<std::string> raw;
    raw.reserve(static_cast<std::size_t>(argc));
    for (int i = 0; i < argc; ++i) raw.emplace_back(argv[i]);
    return run_entry(raw, ctx);
  });
}

}  // namespace cc::main
