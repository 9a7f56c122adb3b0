// The GCC-style translation as a table of cases: raw arguments in, the
// translated list and the warnings out, or the failure text.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "cc/args.hpp"
#include "cc/cli.hpp"

namespace {

using cc::main::translate_gcc_args;

// Splits at runs of white space, so a table row can express neither an empty argument nor one with
// a blank inside. Tests that need those build their vector by hand.
std::vector<std::string> words(const std::string& s) {
  std::vector<std::string> out;
  std::istringstream in(s);
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// Joins the elements from index `from` on; a start past the end gives an empty string. The
// boundaries are lost: {"a b"} and {"a", "b"} give the same text, so tests that care about them
// compare the vectors instead.
std::string join(const std::vector<std::string>& v, std::size_t from = 0) {
  std::string s;
  for (std::size_t i = from; i < v.size(); ++i) {
    if (!s.empty()) s += ' ';
    s += v[i];
  }
  return s;
}

// A reader for tests without response files: every path fails. The path ends the error text, so a
// test can see that the reader's message is carried through.
cc::main::ResponseReader no_files() {
  return [](const std::string& p) -> base::Result<std::string, std::string> {
    return base::err("No such file or directory (os error 2): " + p);
  };
}

// One row of the table below. Rows with several spellings of one option show which one counts:
// "-DA -UB -DB -UA" leaves "-DB -UA", the last mention of each macro, and "-fcommon -fno-common"
// leaves nothing.
struct Case {
  // Raw arguments, separated by blanks. A row may set its own --compat mode, which changes what
  // the short options mean: "-w" becomes --mshort under lattice and --quiet under purec, and the
  // last mode given counts for the whole row.
  const char* in;
  // The exact result, order included, with one blank between words. Arguments that are dropped
  // simply do not appear: of "-O=9 -O=+1 -O=01 -O=256 -O=-1 -O=x -O=" the first is lowered to
  // --opt=3, the next two give --opt=1, and the last four leave nothing.
  const char* out;
  // The complete list in order. A row that leaves it out demands that there are no warnings, so an
  // argument dropped silently and one dropped with a warning are told apart.
  std::vector<std::string> warnings = {};
};

// Each case: "da-zo" + in becomes "da-zo" + out.
const Case kCases[] = {
    {"-c -O2 -m68000 -fomit-frame-pointer -Wall -Wextra -I include -DNDEBUG -MMD -MP -MF "
     "build/foo.d -o build/foo.o src/foo.c",
     "-c --opt=2 --mcpu=68000 --wall --wextra -I include -DNDEBUG --emit-depfile --dep-no-system "
     "--dep-phony --depfile=build/foo.d -o build/foo.o src/foo.c"},
    {"-Wl,-Map,out.map,-s -static -nostartfiles -e _start -T link.ld -L lib -l m a.o",
     "-Map out.map -s --Bstatic --nostartfiles --entry=_start -T link.ld -Llib -lm a.o"},
    {"--compat=purec -K -Y -G -P -C -w a.c", "--funsigned-char -g --opt-size --quiet a.c"},
    {"--compat=ahcc -2 -8 -Z", "--mcpu=68020 --hard-float --abi=fastcall"},
    {"-K -2 -P", "-K -2 -P"},
    {"--compat lattice -w -cu -b1 -r0 -O=2 a.c",
     "--mshort --funsigned-char --small-data --no-relax-pcrel --opt=2 a.c"},
    {"--compat=LATTICE -w", "--mshort"},
    {"--compat=Pure-C -K", "--funsigned-char"},
    {"-w --compat", "--quiet"},
    {"--compat=lattice --compat=purec -w", "--quiet"},
    {"-O=9 -O=+1 -O=01 -O=256 -O=-1 -O=x -O=", "--opt=3 --opt=1 --opt=1"},
    {"-fpu=none -fpu=soft -fpu=68881 -fpu=", "--soft-float --soft-float --hard-float --hard-float"},
    {"-cpu=68010 -m68010 -m2 -m68060", "--mcpu=68010 --mcpu=68000 --mcpu=68020 --mcpu=68060"},
    {"-j4 -j -jx -j4x", "-j -jx -j4x"},
    {"-emit-headers dir", "--emit-headers=dir"},
    {"-emit-headers -x", "--emit-headers -x"},
    {"-emit-headers", "--emit-headers"},
    {"-emit-runtime=lib2 -emit-headers= -emit-headersX", "--emit-runtime=lib2 --emit-headers= --entry=mit-headersX"},
    {"--color foo", "--color=always foo"},
    {"--color never --progress auto --progress", "--color=never --progress=auto --progress=always"},
    {"--banner foo", "--banner foo"},
    {"--banner logo", "--banner=logo"},
    {"--color=never --opt=2", "--color=never --opt=2"},
    {"-fcommon a.c -fno-common b.c -fcommon", "a.c b.c --fcommon"},
    {"-fcommon -fno-common", ""},
    {"--fcommon -fcommon", "--fcommon"},
    {"-Wp,-MD,dep.d", "--emit-depfile", {"ignoring unsupported preprocessor option '-Wp,dep.d'"}},
    {"-Wp,-MF", ""},
    {"-Wp,-MF,x.d -Wp,-MT,tgt -Wp,-MQ=q -Wp,-MFy.d", "--depfile=x.d --dep-target=tgt --dep-target=q --depfile=y.d"},
    {"-Wp,-D", "", {"ignoring incomplete preprocessor option '-Wp,-D'"}},
    {"-Wp,-D,,FOO", "-DFOO"},
    {"-Wp,-DX=1,-Iinc,-isystem,sys,-include=pre.h,-dM,-MMD,-MM,-MP",
     "-DX=1 -Iinc --isystem=sys --include=pre.h --dump-defines --emit-depfile --dep-no-system "
     "--dep-only --dep-no-system --dep-phony"},
    {"-Wp,-isystemdir,-iquote", "",
     {"ignoring unsupported preprocessor option '-Wp,-isystemdir'",
      "ignoring incomplete preprocessor option '-Wp,-iquote'"}},
    {"-Wa,-m68000,--bogus,-m68060", "--mcpu=68000 --mcpu=68060",
     {"ignoring unsupported assembler option '-Wa,--bogus'"}},
    {"-Wa,-m68010,-m68030,-m68040", "--mcpu=68000 --mcpu=68030 --mcpu=68040"},
    {"-Wl,,-s,,-S,", "-s --strip-debug"},
    {"-Wl,", ""},
    {"-Wl,-shared", "-shared"},
    {"-Wl,-M,-Bstatic,-nostdlib,-Tlink.ld,-T=x.ld,-T", "-M --Bstatic --nostdlib -Tlink.ld -Tx.ld -T"},
    {"-Wl,-estart,-e=go,-tos-flags=fastload,-tos-flagsx", "--entry=start --entry=go --tos-flags=fastload --tos-flags=x"},
    // A piece that is exactly -e or -tos-flags takes the next piece.
    {"-Wl,-e,start -Wl,-tos-flags,,fastload", "--entry=start --tos-flags=fastload"},
    {"-Wl,-e -Wl,-tos-flags,", "--entry --tos-flags"},
    {"-W -M -s -E -c -v -", "-W -M -s -E -c -v -"},
    {"-Wa", "--w-cat=a"},
    {"-Wformat=2 -Wno-error -Wno-error=foo -Werror=bar -Wno-unused",
     "--w-cat=format=2 --wno-cat=error --wno-cat=foo --werror-cat=bar --wno-cat=unused"},
    {"-D A=1 -D A=2", "-D A=2"},
    {"-D", "-D"},
    {"--undefine A -UA", "-UA"},
    {"-DA -UB -DB -UA", "-DB -UA"},
    {"-D A=1 -DA=2 -U A", "-UA"},
    {"--undefine=LONGNAME -DLONGNAME=3", "-DLONGNAME=3"},
    {"-isystem /x -isystem=/y -isystemz -iquote q -idirafter a -include f.h -include=g.h -includefoo",
     "--isystem=/x --isystem==/y --isystem=z --iquote=q --idirafter=a --include=f.h --include=g.h "
     "-includefoo"},
    {"-isystem", "--isystem"},
    {"-MF", "--depfile"},
    {"-MT t -MQ q -MT=u -MQv", "--dep-target=t --dep-target=q --dep-target=u --dep-target=v"},
    {"-e", "--entry"},
    {"-tos-flags fastload -tos-flags=x", "--tos-flags=fastload --tos-flags=x"},
    {"-l", "-l"},
    {"-e -c", "--entry=-c"},
    {"-std=c99 -dialect=purec -fpack-struct=2 -fpack-struct -ansi -c89 -c99",
     "--std=c99 --dialect=purec --fpack-struct=2 --fpack-struct=1 --std=c89 --std=c89 --std=c99"},
    {"-g0 -g1 -g2 -g3 -ggdb -gdwarf-2 -ffreestanding -pipe -fno-rtti -march=68000 -mtune=x",
     "-g -g -g -g -g"},
    {"-O0 -Og -O -O1 -O3 -Ofast -Os -Oz -Osize -O2-size -size",
     "--opt=0 --opt=0 --opt=1 --opt=1 --opt=3 --opt=3 --opt-size --opt-size --opt-size "
     "--opt-size --opt-size"},
    // A size spelling with no level of its own is level 2; a given level stays.
    {"-Os a.c", "--opt-size --opt=2 a.c"},
    {"-c -Oz -Os", "-c --opt-size --opt=2 --opt-size"},
    {"-O1 -Os", "--opt=1 --opt-size"},
    {"-Os -O0", "--opt-size --opt=0"},
    {"-Os -O=3", "--opt-size --opt=3"},
    {"-Os --opt 1", "--opt-size --opt 1"},
    {"--opt-size", "--opt-size"},
    {"-m68881 -mfpu -f8 -ff -msoft-float -mno-fpu -f0", "--hard-float --hard-float --hard-float "
     "--hard-float --soft-float --soft-float --soft-float"},
    {"-mstdargs --default-stdargs -mcdecl -mfastcall -mregargs",
     "--abi=cdecl --abi=cdecl --abi=cdecl --abi=fastcall --abi=fastcall"},
    {"-msmall-data -sd -b1 -b0 -sc -r1 -r0", "--small-data --small-data --small-data "
     "--no-small-data --relax-pcrel --relax-pcrel --no-relax-pcrel"},
    {"-mhosted -fhosted -mshort -fshort-enums -funsigned-char -flto -fwhole-program",
     "--hosted --hosted --mshort --fshort-enums --funsigned-char --lto --lto"},
    {"-fsyntax-only --syntax-only -S -dM -dumpversion -dumpmachine -q -Werror -pedantic -Wpedantic",
     "--syntax-only --syntax-only --emit-asm --dump-defines --dumpversion --dumpmachine --quiet "
     "--werror --pedantic --pedantic"},
    {"-MD -MM -nostdlib -nodefaultlibs -nostdinc --no-builtin-headers -Bstatic",
     "--emit-depfile --dep-only --dep-no-system --nostdlib --nodefaultlibs --nostdinc --nostdinc "
     "--Bstatic"},
};

// A row that fails to translate ends the whole test, because the result cannot be read then; a row
// with a wrong result is reported and the remaining rows still run.
TEST(ArgsTranslate, TableOfCases) {
  for (const auto& c : kCases) {
    std::vector<std::string> raw = {"da-zo"};
    for (auto& w : words(c.in)) raw.push_back(w);
    auto r = translate_gcc_args(raw, no_files());
    ASSERT_TRUE(r.ok()) << c.in << ": " << r.error();
    // The program name is checked apart, which is why the join starts at index 1 and the rows do
    // not repeat it.
    EXPECT_EQ(r->args.front(), "da-zo");
    EXPECT_EQ(join(r->args, 1), c.out) << "input: " << c.in;
    EXPECT_EQ(r->warnings, c.warnings) << "input: " << c.in;
  }
}

// Refused command lines, each compared with the full error text. The messages for a refused option
// or an unreadable response file begin with the program name; those for an unknown --compat mode
// do not.
TEST(ArgsTranslate, Failures) {
  struct Fail {
    // Split like a table row. "--compat=purec --compat FOO" shows two rules at once: the last mode
    // is the one judged, and it is put in lower case first, so the message says 'foo'.
    const char* in;
    // The whole message, not a part of it. For the missing response file the path appears twice,
    // once from the translation and once from the text of no_files.
    const char* message;
  };
  const Fail fails[] = {
      {"-shared", "da-zo: error: -shared is not supported for m68k-atari-tos targets"},
      {"a.c -r -shared", "da-zo: error: -r (relocatable link) is not supported"},
      // -o is not a form with a value here, so the next argument is met on its own.
      {"-o -shared", "da-zo: error: -shared is not supported for m68k-atari-tos targets"},
      {"--compat=x", "unknown --compat mode 'x' (expected vbcc, purec, ahcc, or lattice)"},
      {"--compat=", "unknown --compat mode '' (expected vbcc, purec, ahcc, or lattice)"},
      {"--compat=purec --compat FOO", "unknown --compat mode 'foo' (expected vbcc, purec, ahcc, or lattice)"},
      // The compat scan runs before any refused form is met.
      {"-shared --compat=bad", "unknown --compat mode 'bad' (expected vbcc, purec, ahcc, or lattice)"},
      {"@missing.rsp -shared",
       "da-zo: error: cannot read response file 'missing.rsp': No such file or directory (os error "
       "2): missing.rsp"},
  };
  for (const auto& f : fails) {
    std::vector<std::string> raw = {"da-zo"};
    for (auto& w : words(f.in)) raw.push_back(w);
    auto r = translate_gcc_args(raw, no_files());
    // Reading the error is valid only for a failed result, so a row that unexpectedly succeeds
    // stops the test here.
    ASSERT_FALSE(r.ok()) << f.in;
    EXPECT_EQ(r.error(), f.message) << f.in;
  }
}

// What the run is given: -Os alone compiles at level 2 for size, a level of
// the command line's own stays, and the size spelling does not make a
// repeated level of a given one.
TEST(ArgsTranslate, SizeSpellingAloneIsLevelTwo) {
  // Hides the Case of the table inside this test; its rows state the settings the run ends up with
  // instead of the translated words.
  struct Case {
    const char* in;
    // The level after parsing; 0 when the command line gives none, as the row "a.c" shows.
    unsigned level;
    // Independent of the level: "-Os -O0" ends at level 0 with the size flag still set.
    bool size;
  };
  // Level 2 comes only from the GCC-style spellings: "-Oz" gives 2, while the program's own
  // "--opt-size" leaves the level at 0. "-O1 -Os" and "-Os --opt=1" both stay at 1, so a given
  // level counts on either side of the size spelling.
  const Case cases[] = {{"-Os a.c", 2, true},      {"-Oz", 2, true},           {"-c -Os -Os", 2, true},
                        {"-O1 -Os", 1, true},      {"-Os -O0", 0, true},       {"-O3 -Os", 3, true},
                        {"-Os --opt=1", 1, true},  {"--opt-size", 0, true},    {"a.c", 0, false}};
  for (const Case& c : cases) {
    std::vector<std::string> raw = {"da-zo"};
    for (auto& w : words(c.in)) raw.push_back(w);
    auto r = translate_gcc_args(raw, no_files());
    ASSERT_TRUE(r.ok()) << c.in;
    // Feeds the translated list, program name included, to the program's real command, so the test
    // also shows that the parser accepts what the translation emits.
    auto m = cc::main::make_command().parse(r->args);
    ASSERT_TRUE(m.ok()) << c.in << ": " << m.error().report.plain();
    const cc::Cli cli = cc::Cli::from_matches(*m);
    EXPECT_EQ(cli.opt_level, c.level) << c.in;
    EXPECT_EQ(cli.opt_size, c.size) << c.in;
  }
}

// "-shared" and "-r" are refused when they stand alone, as the failures above show. Here they
// follow "-L" and "-l", so success proves that they were consumed as values before being looked at
// as options.
TEST(ArgsTranslate, ValuesTakenByAFormAreNotTranslated) {
  // The value of a next-argument form is taken whatever it is.
  auto r = translate_gcc_args({"da-zo", "-L", "-shared", "-e", "", "-l", "-r"}, no_files());
  ASSERT_TRUE(r.ok()) << r.error();
  // Compared as vectors because the boundaries matter: the empty value after "-e" has to survive
  // as "--entry=", not vanish or take the following "-l".
  EXPECT_EQ(r->args, (std::vector<std::string>{"da-zo", "-L-shared", "--entry=", "-l-r"}));
  // -emit-headers takes an empty next argument but not one with a dash.
  r = translate_gcc_args({"da-zo", "-emit-headers", ""}, no_files());
  ASSERT_TRUE(r.ok());
  // The trailing "=" keeps the empty value. The table has the other half of the rule: in
  // "-emit-headers -x" the "-x" stays an argument of its own.
  EXPECT_EQ(r->args, (std::vector<std::string>{"da-zo", "--emit-headers="}));
}

// The result has a first element even for an empty input, so code that reads the program name from
// it needs no special case. A name that is given is kept as it is, path included, and not replaced
// by the default.
TEST(ArgsTranslate, EmptyRawListGivesTheProgramName) {
  auto r = translate_gcc_args({}, no_files());
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->args, std::vector<std::string>{"da-zo"});
  r = translate_gcc_args({"/usr/bin/m68k-atari-tos-gcc", "-c"}, no_files());
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->args, (std::vector<std::string>{"/usr/bin/m68k-atari-tos-gcc", "-c"}));
}

// Both "-w" become --mshort, although one stands before the file that selects lattice. This works
// only if response files are expanded before the mode is looked for and the mode is settled before
// the first option is translated; otherwise the first "-w" would be --quiet.
TEST(ArgsTranslate, ResponseFilesComeFirstAndMayCarryCompat) {
  // The newline separates two arguments inside the file just as a blank would.
  std::map<std::string, std::string> files = {{"a.rsp", "--compat=lattice\n-w"}};
  // Holds `files` by reference, so the map has to live as long as the reader is used.
  cc::main::ResponseReader read = [&](const std::string& p) -> base::Result<std::string, std::string> {
    auto it = files.find(p);
    if (it == files.end()) return base::err(std::string("not found"));
    return it->second;
  };
  auto r = translate_gcc_args({"da-zo", "-w", "@a.rsp"}, read);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->args, (std::vector<std::string>{"da-zo", "--mshort", "--mshort"}));
}

// File names are bytes to the translation: a name that is not valid UTF-8 has to come out
// unchanged, alone and attached to an option.
TEST(ArgsTranslate, NonUtf8BytesPassThrough) {
  // The byte 0xe9 followed by a dot is not valid UTF-8. The dot also ends the escape; a
  // hexadecimal digit there would be read as part of it.
  const std::string name = "caf\xe9.c";
  auto r = translate_gcc_args({"da-zo", name, "-I" + name}, no_files());
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->args, (std::vector<std::string>{"da-zo", name, "-I" + name}));
}

}  // namespace
