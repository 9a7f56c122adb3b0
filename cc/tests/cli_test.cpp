// The option set: the parser's rules as tables of cases, the help and the
// usage errors as exact texts (data files), and the folding into
// DriverOptions.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "cc/cli.hpp"
#include "cc/driver_options.hpp"
#include "lib/run.hpp"
#include "test_support/golden.hpp"

namespace {

using cc::Cli;
using cc::main::UsageErrorKind;

// Splits on white space and puts the program name first, so an empty string gives a command line
// without arguments. It cannot produce an argument that is empty or contains a space; a test that
// needs one builds the vector itself.
std::vector<std::string> words(const std::string& s) {
  std::vector<std::string> out = {"da-zo"};
  std::istringstream in(s);
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// Works in two steps: the command checks the words, and the matches are turned into a Cli if that
// succeeded. Every usage error the tests see therefore comes from the first step.
base::Result<Cli, cc::main::UsageError> parse(const std::vector<std::string>& args) {
  const auto cmd = cc::main::make_command();
  auto m = cmd.parse(args);
  if (!m.ok()) return base::err(std::move(m).error());
  return Cli::from_matches(*m);
}

using Strings = std::vector<std::string>;

// The check is a predicate over the whole Cli, so one row can test several fields, including those
// that must stay unset. The argument text doubles as the failure message.
struct Accept {
  const char* args;
  std::function<bool(const Cli&)> check;
};

TEST(CliRules, AcceptedCommandLines) {
  // Short flags may be joined, and the first one that takes a value uses up the rest of the word:
  // "-cIinc" is -c and -I with "inc". Repeated list options keep their order. In opposing pairs
  // such as --text-asm and --direct-elf the last one wins and clears the other. An option with an
  // optional value takes the next word even if it looks like an input ("--emit-headers main.c"),
  // but not one that starts with a dash: "--emit-headers -c" falls back to "include". After "--"
  // everything is an input.
  const Accept cases[] = {
      {"", [](const Cli& c) {
         // The empty command line pins the defaults. The optional fields must be unset rather than
         // zero or empty, because "--stack-size 0" and "--emit-headers=" below are real values
         // that have to stay distinct from no option at all.
         return c.inputs.empty() && c.cpu == "68000" && c.abi == "fastcall" && c.opt_level == 0 &&
                c.color == cc::ColorWhen::Auto && c.progress == cc::ProgressWhen::Auto &&
                !c.banner && !c.stack_size && !c.pack_struct && !c.tos_flags && !c.emit_headers &&
                !c.quiet && !c.help;
       }},
      {"main.c -c util.c", [](const Cli& c) { return c.inputs == Strings{"main.c", "util.c"} && c.compile_only; }},
      {"-cg", [](const Cli& c) { return c.compile_only && c.debug; }},
      {"-cIinc -o out.o", [](const Cli& c) { return c.compile_only && c.include_paths == Strings{"inc"} && c.output == "out.o"; }},
      {"-I a -Ib --include x.h -I c", [](const Cli& c) { return c.include_paths == Strings{"a", "b", "c"} && c.force_includes == Strings{"x.h"}; }},
      {"-DFOO -DBAR=2 -D BAZ=x=y", [](const Cli& c) { return c.defines == Strings{"FOO", "BAR=2", "BAZ=x=y"}; }},
      {"-U A --undefine B --undefine=C", [](const Cli& c) { return c.undefines == Strings{"A", "B", "C"}; }},
      {"-L lib -Lmore -l m -lc", [](const Cli& c) { return c.lib_paths == Strings{"lib", "more"} && c.libs == Strings{"m", "c"}; }},
      {"--Wl=-S --Wl x", [](const Cli& c) { return c.wl_args == Strings{"-S", "x"}; }},
      {"--opt-size --opt-size", [](const Cli& c) { return c.opt_size; }},
      {"--text-asm --direct-elf", [](const Cli& c) { return !c.text_asm && c.direct_elf; }},
      {"--direct-elf --text-asm", [](const Cli& c) { return c.text_asm && !c.direct_elf; }},
      {"--text-asm --direct-elf --text-asm", [](const Cli& c) { return c.text_asm && !c.direct_elf; }},
      {"--relax-pcrel --no-relax-pcrel", [](const Cli& c) { return !c.relax_pcrel && c.no_relax_pcrel; }},
      {"--no-relax-pcrel --relax-pcrel", [](const Cli& c) { return c.relax_pcrel && !c.no_relax_pcrel; }},
      {"--small-data --no-small-data", [](const Cli& c) { return !c.small_data && c.no_small_data; }},
      {"--msmall-data", [](const Cli& c) { return c.small_data; }},
      {"--emit-headers", [](const Cli& c) { return c.emit_headers == "include"; }},
      {"--emit-headers out/inc", [](const Cli& c) { return c.emit_headers == "out/inc" && c.inputs.empty(); }},
      {"--emit-headers main.c", [](const Cli& c) { return c.emit_headers == "main.c" && c.inputs.empty(); }},
      {"--emit-headers -c", [](const Cli& c) { return c.emit_headers == "include" && c.compile_only; }},
      {"--emit-headers -", [](const Cli& c) { return c.emit_headers == "include" && c.inputs == Strings{"-"}; }},
      {"--emit-headers=", [](const Cli& c) { return c.emit_headers == ""; }},
      {"--emit-runtime", [](const Cli& c) { return c.emit_runtime == "lib"; }},
      {"--compdb", [](const Cli& c) { return c.compdb == "compile_commands.json"; }},
      {"--compdb db.json", [](const Cli& c) { return c.compdb == "db.json"; }},
      {"--opt 9", [](const Cli& c) { return c.opt_level == 9; }},
      {"--opt=2", [](const Cli& c) { return c.opt_level == 2; }},
      {"--opt 255", [](const Cli& c) { return c.opt_level == 255; }},
      {"--opt +3", [](const Cli& c) { return c.opt_level == 3; }},
      {"--stack-size 0", [](const Cli& c) { return c.stack_size == 0u; }},
      {"--stack-size 4294967295", [](const Cli& c) { return c.stack_size == 4294967295u; }},
      {"--fpack-struct=2", [](const Cli& c) { return c.pack_struct == 2u; }},
      {"--fsyntax-only --flto --common --mhosted --no-builtin-headers", [](const Cli& c) {
         // Several fields are named differently from their options: --common sets fcommon,
         // --mhosted sets hosted and --no-builtin-headers sets nostdinc.
         return c.syntax_only && c.lto && c.fcommon && c.hosted && c.nostdinc; }},
      {"--Werror --Wall --Wextra --Wpedantic", [](const Cli& c) { return c.werror && c.wall && c.wextra && c.pedantic; }},
      {"--static --emit-map", [](const Cli& c) { return c.static_mode && c.emit_map; }},
      {"-M -s -e start -T link.ld", [](const Cli& c) {
         // -M sets the same field as --emit-map in the row before, whereas -V and --version
         // further down have a field each.
         return c.emit_map && c.strip_all && c.entry == "start" && c.linker_script == "link.ld"; }},
      {"--std gnu99 --dialect lattice", [](const Cli& c) { return c.std == "gnu99" && c.dialect == "lattice"; }},
      {"--mcpu 68010 --abi bogus --platform amiga --sym x", [](const Cli& c) {
         // The parser takes these values as plain text, so "bogus" passes as an ABI here. --std
         // and --dialect differ: they are checked against fixed words, as the rejected cases show.
         return c.cpu == "68010" && c.abi == "bogus" && c.platform == "amiga" && c.sym_format == "x"; }},
      {"--color always --progress never --banner none", [](const Cli& c) {
         // "none" is a chosen banner style, not the absence of one: the field holds
         // BannerStyle::None, while the first row expects it to be unset.
         return c.color == cc::ColorWhen::Always && c.progress == cc::ProgressWhen::Never &&
                c.banner == cc::BannerStyle::None; }},
      {"--color=never", [](const Cli& c) { return c.color == cc::ColorWhen::Never; }},
      {"--quiet --verbose", [](const Cli& c) { return c.quiet && c.verbose; }},
      {"-V --version", [](const Cli& c) { return c.version && c.version_short; }},
      {"-h --help --dumpversion --dumpmachine", [](const Cli& c) {
         // The long and short forms of help fill separate fields, so code that asks for help has
         // to test both, as run_case does.
         return c.help && c.help_short && c.dumpversion && c.dumpmachine; }},
      {"--flags ptr_loop_dbra=on,unroll=off", [](const Cli& c) { return c.flags == "ptr_loop_dbra=on,unroll=off"; }},
      {"--werror-cat a --werror-cat b --wno-cat c --w-cat d", [](const Cli& c) {
         // Each of the three options appends to a list of its own, and repeating one is allowed.
         return c.werror_categories == Strings{"a", "b"} && c.wno_categories == Strings{"c"} &&
                c.w_categories == Strings{"d"}; }},
      {"-- -c --opt", [](const Cli& c) { return !c.compile_only && c.inputs == Strings{"-c", "--opt"}; }},
      {"- -o -", [](const Cli& c) { return c.inputs == Strings{"-"} && c.output == "-"; }},
      {"--tos-flags fastload", [](const Cli& c) { return c.tos_flags.has_value(); }},
      {"-qv", [](const Cli& c) { return c.quiet && c.verbose; }},
      {"-x c -Dx", [](const Cli& c) { return c.lang == "c" && c.defines == Strings{"x"}; }},
  };
  for (const auto& c : cases) {
    auto r = parse(words(c.args));
    // Must be an ASSERT: the next line dereferences the result, which holds no Cli after a usage
    // error.
    ASSERT_TRUE(r.ok()) << c.args << "\n" << r.error().report.plain();
    EXPECT_TRUE(c.check(*r)) << c.args;
  }
}

// Compares with a direct call of the parser instead of a literal number, so the test holds
// whatever value the flag name maps to, as long as both routes agree.
TEST(CliRules, TosFlagsUseTheDriversParser) {
  auto r = parse({"da-zo", "--tos-flags", "fastload"});
  ASSERT_TRUE(r.ok());
  auto direct = cc::lib::parse_tos_flags("fastload");
  ASSERT_TRUE(direct.ok());
  EXPECT_EQ(r->tos_flags, *direct);
}

// The arguments are a vector and not a string, because some rows need an argument with spaces or a
// byte that is not UTF-8.
TEST(CliRules, UsageErrors) {
  struct Reject {
    std::vector<std::string> args;
    UsageErrorKind kind;
  };
  // A repeated single-use option is an error even when its values differ, and a conflict is
  // reported in either order. The numeric rows sit just past the limits accepted above: 256 after
  // 255, and 4294967296 after 4294967295. "--opt -1" lacks a value because a word starting with a
  // dash is not taken as one, whereas "--opt=" has a value, the empty one, which is invalid. Fixed
  // words are case-sensitive, so "Always" and "C99" fail. Asking for help does not hide an unknown
  // option.
  const Reject cases[] = {
      {words("-c -c"), UsageErrorKind::RepeatedArgument},
      {words("--wall --wall"), UsageErrorKind::RepeatedArgument},
      {words("-o a.tos -o b.tos"), UsageErrorKind::RepeatedArgument},
      {words("-x c -x none"), UsageErrorKind::RepeatedArgument},
      {words("--version --version"), UsageErrorKind::RepeatedArgument},
      {words("--hard-float --soft-float"), UsageErrorKind::ArgumentConflict},
      {words("--soft-float --hard-float"), UsageErrorKind::ArgumentConflict},
      {words("--dump-pp --dump-tokens"), UsageErrorKind::ArgumentConflict},
      {words("--dump-tokens --dump-pp"), UsageErrorKind::ArgumentConflict},
      {words("--opt 256"), UsageErrorKind::InvalidValue},
      {words("--opt x"), UsageErrorKind::InvalidValue},
      {words("--opt -1"), UsageErrorKind::MissingValue},
      {words("--opt="), UsageErrorKind::InvalidValue},
      {words("--stack-size 4294967296"), UsageErrorKind::InvalidValue},
      {words("--stack-size 64k"), UsageErrorKind::InvalidValue},
      {words("--fpack-struct"), UsageErrorKind::MissingValue},
      {words("--std c17"), UsageErrorKind::InvalidValue},
      {words("--std C99"), UsageErrorKind::InvalidValue},
      {words("--dialect LATTICE"), UsageErrorKind::InvalidValue},
      {words("--color yes"), UsageErrorKind::InvalidValue},
      {words("--color Always"), UsageErrorKind::InvalidValue},
      {words("--banner"), UsageErrorKind::MissingValue},
      {words("--Wl -S"), UsageErrorKind::MissingValue},
      {words("-o"), UsageErrorKind::MissingValue},
      {words("--help --bogus"), UsageErrorKind::UnknownArgument},
      {words("-Map"), UsageErrorKind::UnknownArgument},
      {words("-cz"), UsageErrorKind::UnknownArgument},
      {words("--quiet=1"), UsageErrorKind::UnexpectedValue},
      {words("--tos-flags ,"), UsageErrorKind::InvalidValue},
      {{"da-zo", "--tos-flags", " + "}, UsageErrorKind::InvalidValue},
      {{"da-zo", "-D", "\xff"}, UsageErrorKind::InvalidUtf8},
  };
  for (const auto& c : cases) {
    auto r = parse(c.args);
    std::string shown;
    // Joins the arguments for the failure message, since a vector cannot be streamed as it is.
    for (auto& a : c.args) shown += a + " ";
    ASSERT_FALSE(r.ok()) << shown;
    // Compares the kind alone; the wording of the reports is held by the golden texts at the end.
    EXPECT_EQ(r.error().kind, c.kind) << shown << "\n" << r.error().report.plain();
  }
}

// File names on POSIX systems are byte strings, so inputs and include paths must survive without a
// UTF-8 check. The bytes \xe9 and \xfe are not valid UTF-8 here, and a byte of that sort after -D
// is refused as InvalidUtf8.
TEST(CliRules, PathsKeepTheirBytes) {
  auto r = parse({"da-zo", "caf\xe9.c", "-I", "\xfe"});
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->inputs, Strings{"caf\xe9.c"});
  EXPECT_EQ(r->include_paths, Strings{"\xfe"});
}

// Any option added or removed must be counted here. Of the 97 rows 4 have no heading, which leaves
// 93 under the thirteen headings.
TEST(CliCommand, NinetySevenOptionsUnderThirteenHeadings) {
  const auto cmd = cc::main::make_command();
  EXPECT_EQ(cmd.rows().size(), 97u);
  std::vector<std::string_view> headings;
  int hidden = 0;
  // A row without a heading counts as hidden. The other headings are collected at their first
  // appearance, so the list also checks the order in which they come up in the table. The search
  // covers the whole list, so rows of one heading need not be adjacent.
  for (const auto& r : cmd.rows()) {
    if (r.heading.empty()) {
      ++hidden;
    } else if (std::find(headings.begin(), headings.end(), r.heading) == headings.end()) {
      headings.push_back(r.heading);
    }
  }
  EXPECT_EQ(hidden, 4);
  EXPECT_EQ(headings, (std::vector<std::string_view>{
                          "Compilation mode", "Output", "Preprocessor", "Display",
                          "Introspection & debug (unstable)", "Code generation", "Optimization",
                          "Dialect", "Warnings", "Linking", "Built-in SDK",
                          "Build system (ZMK / .PRJ)", "Language & ABI"}));
}

// Renders the same help twice; without the flag no escape byte may appear anywhere in it.
TEST(CliCommand, StyledHelpPaintsOnlyWhenAsked) {
  const auto cmd = cc::main::make_command();
  const std::string plain = cmd.help().render(false);
  const std::string painted = cmd.help().render(true);
  EXPECT_EQ(plain.find('\x1b'), std::string::npos);
  // The 15 bytes are 4 for the bold code, 5 for the green code and 6 for "Usage:".
  EXPECT_EQ(painted.substr(0, 15), "\x1b[1m\x1b[32mUsage:");
  // The reset follows the placeholder directly, so the colour does not run into the text after it.
  EXPECT_NE(painted.find("\x1b[36m<LEVEL>\x1b[0m"), std::string::npos);
}

TEST(CliColorRule, ParserColoursFollowTheEnvironment) {
  struct Case {
    bool terminal;
    std::vector<std::pair<std::string, std::string>> vars;
    bool colour;
  };
  // The rows fix the precedence. A non-empty NO_COLOR beats even CLICOLOR_FORCE, while an empty
  // one has no effect. CLICOLOR_FORCE=1 gives colour without a terminal, and the value 0 forces
  // nothing. Otherwise a terminal is needed, together with a TERM that is set and not "dumb";
  // CLICOLOR=0 turns colour off there, and CLICOLOR=1 turns it on even for "dumb".
  const Case cases[] = {
      {true, {{"TERM", "xterm"}}, true},
      {false, {{"TERM", "xterm"}}, false},
      {true, {{"TERM", "dumb"}}, false},
      {true, {}, false},
      {true, {{"TERM", "xterm"}, {"NO_COLOR", "1"}}, false},
      {true, {{"TERM", "xterm"}, {"NO_COLOR", ""}}, true},
      {false, {{"CLICOLOR_FORCE", "1"}}, true},
      {false, {{"CLICOLOR_FORCE", "0"}}, false},
      {false, {{"CLICOLOR_FORCE", "1"}, {"NO_COLOR", "1"}}, false},
      {true, {{"TERM", "xterm"}, {"CLICOLOR", "0"}}, false},
      {true, {{"TERM", "dumb"}, {"CLICOLOR", "1"}}, true},
  };
  for (const auto& c : cases) {
    // Looks a name up in the row's variables in place of the process environment, so the result
    // does not depend on where the test runs. It returns nullopt for an unset name and an empty
    // string for an empty variable, a difference the NO_COLOR rows rely on.
    auto var = [&](std::string_view name) -> std::optional<std::string> {
      for (auto& [k, v] : c.vars)
        if (k == name) return v;
      return std::nullopt;
    };
    EXPECT_EQ(cc::main::parser_color_auto(c.terminal, var), c.colour);
  }
}

// The Cli holds two fields for an opposing pair, while these tests read one bool from the options:
// --no-relax-pcrel arrives as relax_pcrel being false.
TEST(DriverOptionsFold, FromCli) {
  auto r = parse(words("--text-asm a.c -I inc --no-relax-pcrel --quiet --color always"));
  ASSERT_TRUE(r.ok());
  // The Cli is moved into the options, so r must not be read after this line.
  auto o = cc::DriverOptions::from_cli(std::move(*r));
  EXPECT_TRUE(o.text_asm);
  EXPECT_FALSE(o.relax_pcrel);
  EXPECT_EQ(o.inputs, Strings{"a.c"});
  EXPECT_EQ(o.include_paths, Strings{"inc"});
  EXPECT_TRUE(o.quiet);
  // The display settings keep their default value although "--color always" was given: from_cli
  // does not carry that choice over.
  EXPECT_EQ(o.display, cc::DisplaySettings{});

  // The negative half of two pairs, without the positive one: both fields must end up false.
  auto both = parse(words("--direct-elf --no-small-data"));
  ASSERT_TRUE(both.ok());
  auto p = cc::DriverOptions::from_cli(std::move(*both));
  EXPECT_FALSE(p.text_asm);
  EXPECT_FALSE(p.small_data);

  // With no arguments the parser's defaults must pass through the folding unchanged, and the
  // output stays unset instead of becoming an empty name.
  auto none = parse({"da-zo"});
  ASSERT_TRUE(none.ok());
  auto d = cc::DriverOptions::from_cli(std::move(*none));
  EXPECT_EQ(d.cpu, "68000");
  EXPECT_EQ(d.abi, "fastcall");
  EXPECT_EQ(d.opt_level, 0);
  EXPECT_TRUE(d.inputs.empty());
  EXPECT_FALSE(d.output.has_value());
}

// Exact texts: each case file holds the arguments, one a line; the
// expected file holds the help (for --help; "build --help" the build mode's)
// or the usage error's report.
std::string run_case(const test_support::GoldenCase& c) {
  // The case file holds no program name, so it is added here as the parser expects it first.
  std::vector<std::string> args = {"da-zo"};
  std::istringstream in(c.input);
  // Splitting by line lets an argument contain spaces, which words() cannot do. An empty line
  // becomes an empty argument, but the newline that ends the last line adds none.
  for (std::string line; std::getline(in, line);) args.push_back(line);
  const auto cmd = cc::main::make_command();
  auto m = cmd.parse(args);
  if (!m.ok()) return m.error().report.plain();
  const Cli cli = Cli::from_matches(*m);
  // The inputs choose between the help texts: in "build --help" the word "build" is parsed as an
  // input, and help_for receives it.
  if (cli.help || cli.help_short) return cc::main::help_for(cmd, cli.inputs).plain();
  // A case that is neither an error nor a request for help gives this fixed word, so a golden file
  // can also state that a command line is accepted.
  return "parsed\n";
}

KZ_GOLDEN_SUITE(CliTexts, KZ_TEST_DATA_DIR "/cli_texts", ".args", run_case);

}  // namespace
