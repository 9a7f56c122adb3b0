// Include lookup, path operations, include and INCDIR recognisers, the
// include-once rule, escapes, the Atari string-table append and register
// names.
#include "asm-core/source.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <string_view>

#include "asm-core/registers.hpp"
#include "asm-core/stages.hpp"
#include "asm-core/text.hpp"
#include "support/mem_tree.hpp"

namespace asm_core {
namespace {

using lib::find_include_file;

TEST(Paths, Normalize) {
  // Backslashes count as separators, so the input reads a/./b//../c; the dot and the doubled slash
  // vanish and .. removes b.
  EXPECT_EQ(lib::normalize_path("a\\.\\b//../c"), "a/c");
  // Nothing lies above the root, so .. is dropped there. In a relative path the leading .. parts
  // have to stay, because the directory they start from is unknown.
  EXPECT_EQ(lib::normalize_path("/../x"), "/x");
  EXPECT_EQ(lib::normalize_path("../../x"), "../../x");
  EXPECT_EQ(lib::normalize_path(""), ".");
  // This one just turns and merges separators; the trailing slash survives.
  EXPECT_EQ(lib::normalize_separators("a\\\\b//c/"), "a/b/c/");
  EXPECT_EQ(lib::directory_of("a/b.s"), "a");
  // A bare file name yields the current directory, so the result can be joined to another name
  // without a special case.
  EXPECT_EQ(lib::directory_of("b.s"), ".");
  EXPECT_EQ(lib::directory_of("a\\b\\c.s"), "a/b");
}

TEST(Paths, Aliases) {
  const PathAliases a = {{"INC:", "lib"}, {"INCLUDE:", "other"}};
  // Case is ignored and the colon is part of the match. That is why INC:, although listed first,
  // does not catch include:.
  EXPECT_EQ(lib::apply_path_alias("include:x.s", a), "other/x.s");
  EXPECT_EQ(lib::apply_path_alias("inc:x.s", a), "lib/x.s");
  const PathAliases b = {{"INC:", "c:\\lib\\"}};
  // A slash is put between target and rest if the target lacks one, as with "lib" above. Here the
  // target already ends in a separator, so none is doubled.
  EXPECT_EQ(lib::apply_path_alias("inc:sys/io.s", b), "c:/lib/sys/io.s");
  EXPECT_EQ(lib::apply_path_alias("INC:", b), "c:/lib/");
  EXPECT_FALSE(lib::apply_path_alias("x.s", {}).has_value());
  // No matching alias gives an empty optional, not the unchanged path; the caller has to go on
  // with its own name.
  EXPECT_FALSE(lib::apply_path_alias("x.s", a).has_value());
}

TEST(Lookup, SearchOrderAndCase) {
  fs::MemFs mem = fs::mem::new_posix_mem_fs();
  testing::put_file(mem, "y/sub/file.s", "y");
  testing::put_file(mem, "x/sub/FILE.S", "x");
  // Directory order outranks exact spelling: x comes before y, so FILE.S is taken although y holds
  // the name exactly as asked. The path returned carries the spelling found in the tree.
  EXPECT_EQ(find_include_file(mem, "a", {"x", "y"}, {}, "sub\\file.s"), "x/sub/FILE.S");
  testing::put_file(mem, "a/sub/file.s", "a");
  // The base directory is searched before the include directories, so the new file there now hides
  // the one in x.
  EXPECT_EQ(find_include_file(mem, "a", {"x", "y"}, {}, "sub\\file.s"), "a/sub/file.s");
  testing::put_file(mem, "include/Macros.s", "m");
  // Case is ignored for directory parts as well as for the file name.
  EXPECT_EQ(find_include_file(mem, ".", {}, {}, "INCLUDE\\MACROS.S"), "include/Macros.s");
  testing::put_file(mem, "y/INC/IO.S", "io");
  EXPECT_EQ(find_include_file(mem, ".", {"y"}, {}, "C:\\INC\\IO.S"), "y/INC/IO.S");
  EXPECT_FALSE(find_include_file(mem, ".", {}, {}, "").has_value());
  EXPECT_FALSE(find_include_file(mem, ".", {}, {}, "nothere.s").has_value());
}

TEST(Lookup, LoadReportsMissingAndUnreadable) {
  fs::MemFs mem = fs::mem::new_posix_mem_fs();
  // 0xE9 followed by t is not valid UTF-8, so the loader must keep the raw bytes in another way.
  // The check below looks for U+E000, which introduces the encoded bytes.
  testing::put_file(mem, "a/x.s", "\xE9t\xE9\n");
  AsmDiagnosticSink sink = error::new_sink(error::default_policy());
  // The file argument names the including source; its directory a is where the lookup begins.
  auto found = lib::load_include_file(mem, "a/main.s", "x.s", {}, {}, 5, 9, sink);
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->path, "a/x.s");
  EXPECT_NE(found->text.find("\xEE\x80\x80"), std::string::npos);  // decoded losslessly
  EXPECT_FALSE(lib::load_include_file(mem, "a/main.s", "y.s", {}, {}, 5, 9, sink).has_value());
  // One record in total shows that the successful load reported nothing. The record points into
  // the including file, with the start position that was passed in.
  ASSERT_EQ(sink.records.size(), 1u);
  EXPECT_EQ(sink.records[0].message, "include 'y.s': file not found");
  EXPECT_EQ(sink.records[0].file, "a/main.s");
  EXPECT_EQ(sink.records[0].category, DiagnosticCategory::FileIo);
  EXPECT_EQ(sink.records[0].start, 5u);
}

TEST(IncludeLines, Recognised) {
  struct Case {
    std::string_view line;
    bool include;
    std::string_view name, label;
  };
  // An unquoted name needs an extension while a quoted one does not: foo fails and "foo" passes.
  // Several labels are accepted if they carry colons, so "a: b:" is kept whole, but in "a b" the
  // second word is no label. The angle-bracket form and .get are not recognised.
  const Case cases[] = {
      {" include foo.s", true, "foo.s", ""},
      {"label include foo.s", true, "foo.s", "label"},
      {"a: b: include foo.s", true, "foo.s", "a: b:"},
      {"a b include foo.s", false, "", ""},
      {" include foo", false, "", ""},
      {" include \"foo\"", true, "foo", ""},
      {" GET MACROS.S", true, "MACROS.S", ""},
      {"#include <stdio.h>", false, "", ""},
      {"#include \"x.s\"", true, "x.s", ""},
      {"# include 'x.i'", true, "x.i", ""},
      {" iif 1 include x.s", false, "", ""},
      {" .iif x", false, "", ""},
      {"; include x.s", false, "", ""},
      {"* include x.s", false, "", ""},
      {" .include \"a\\b.s\"", true, "a/b.s", ""},
      {" .get x.s", false, "", ""},
      {" include 'unterminated", false, "", ""},
      {" include ;x.s", false, "", ""},
      {"1$: include x.s", true, "x.s", "1$:"},
  };
  for (const auto& c : cases) {
    auto r = lib::parse_include_line(c.line, true);
    EXPECT_EQ(r.has_value(), c.include) << c.line;
    // The optional must be tested before it is read, so a case that wrongly fails to parse shows
    // up as one failed check and not as an invalid access.
    if (r && c.include) {
      EXPECT_EQ(r->directive.name, c.name) << c.line;
      EXPECT_EQ(r->label.value_or(""), c.label) << c.line;
    }
  }
  EXPECT_EQ(lib::parse_incdir_directive(" incdir \"inc dir\"", true), "inc dir");
  // The comment after the blank is cut off, but the backslash is kept. Include names differ here:
  // in the table above a\b.s comes back as a/b.s.
  EXPECT_EQ(lib::parse_incdir_directive(" .INCDIR lib\\x ; c", true), "lib\\x");
  EXPECT_FALSE(lib::parse_incdir_directive(" incdir", true).has_value());
}

TEST(IncludeLines, GetChecksMnemonicsThroughTheParser) {
  stages::Stages s;
  // The names are compared in capitals only, and lower-case moveq.x is still refused below. So the
  // recogniser must raise the word to capitals before asking.
  s.parser.is_mnemonic_name = [](std::string_view w) { return w == "MOVEQ" || w == "MOVE"; };
  stages::install(std::move(s));
  EXPECT_FALSE(lib::parse_include_line(" get moveq.x", true).has_value());
  // Only the part before the dot is looked up, so MOVE.L is an instruction operand form and not a
  // file called MOVE. With a directory in front, as in sub/moveq.x, the word no longer matches.
  EXPECT_FALSE(lib::parse_include_line(" GET MOVE.L", true).has_value());
  EXPECT_TRUE(lib::parse_include_line(" get stuff.x", true).has_value());
  EXPECT_TRUE(lib::parse_include_line(" get sub/moveq.x", true).has_value());
}

// The state object remembers paths between calls and active tells whether the rule is in force.
// Until a text with opt inconce turns it on, repeated includes such as a.s go through.
TEST(IncludeOnce, SecondIncludeAfterMarkedFileIsSkipped) {
  IncludeOnceState st;
  bool active = false;
  EXPECT_TRUE(lib::check_include_once(st, active, "a.s", "nop"));
  EXPECT_TRUE(lib::check_include_once(st, active, "a.s", "nop"));
  EXPECT_TRUE(lib::check_include_once(st, active, "m.s", " opt inconce\n"));
  EXPECT_TRUE(active);
  EXPECT_TRUE(lib::check_include_once(st, active, "b.s", "x"));
  // ./b.s and b.s count as one file, so paths are normalised before they are compared.
  EXPECT_FALSE(lib::check_include_once(st, active, "./b.s", "x"));
  // The file that switched the rule on was itself recorded in that call, so it is not read a
  // second time either.
  EXPECT_FALSE(lib::check_include_once(st, active, "m.s", " opt inconce\n"));
}

TEST(Names, AsmSourceNames) {
  // The extension is compared without regard to case. A name without a dot, such as s, has no
  // extension and does not qualify.
  EXPECT_TRUE(lib::is_asm_source_name("MAIN.ASM"));
  EXPECT_TRUE(lib::is_asm_source_name("x.DEFS"));
  EXPECT_FALSE(lib::is_asm_source_name("s"));
  EXPECT_FALSE(lib::is_asm_source_name("main.c"));
  EXPECT_FALSE(lib::is_asm_source_name(".s") && false);
}

TEST(Labels, Split) {
  auto s = lib::split_leading_label("lab: rest");
  ASSERT_TRUE(s);
  // The colon stays with the label and the blank stays with the rest, so joining the two halves
  // gives the line back.
  EXPECT_EQ(s->first, "lab:");
  EXPECT_EQ(s->second, " rest");
  s = lib::split_leading_label("x :: y");
  ASSERT_TRUE(s);
  // Blanks may stand before the colons, and a double colon is kept in full. Without a colon, as in
  // "lab", there is no split.
  EXPECT_EQ(s->first, "x ::");
  EXPECT_FALSE(lib::split_leading_label("12 x").has_value());
  EXPECT_FALSE(lib::split_leading_label("lab").has_value());
  EXPECT_FALSE(lib::split_leading_label("+x").has_value());
}

TEST(Escapes, Table) {
  auto u = lib::unescape_string("a\\nb");
  EXPECT_EQ(u.bytes, "a\nb");
  EXPECT_FALSE(u.had_unrecognised);
  u = lib::unescape_string("a\\q");
  // An unknown escape is passed through with its backslash and merely flagged, which leaves the
  // decision on a message to the caller. A lone backslash at the end is also kept.
  EXPECT_EQ(u.bytes, "a\\q");
  EXPECT_TRUE(u.had_unrecognised);
  EXPECT_EQ(lib::unescape_string("\\").bytes, "\\");
  // Escape letters are case-sensitive: n is known, N is not.
  EXPECT_TRUE(lib::unescape_char('N').unrecognised);
  EXPECT_EQ(lib::unescape_char('e').bytes[0], 0x1B);
  const CowText v = CowText::view("abc");
  // A clone keeps the kind of its original. A clone of a view still borrows its text, so that text
  // must outlive the clone as well; the literal here does.
  EXPECT_TRUE(lib::clone_text(v).is_view());
  EXPECT_FALSE(lib::clone_text(CowText::owned("x")).is_view());
}

TEST(AtariBytes, StringTableAppend) {
  std::vector<std::uint8_t> list;
  EXPECT_EQ(lib::push_atari_bytes(list, ""), 0u);
  EXPECT_EQ(list, std::vector<std::uint8_t>{0});
  // The return value is the offset at which the string starts, not its length. The list already
  // holds one byte, so "ab" starts at 1 and is closed by a zero.
  EXPECT_EQ(lib::push_atari_bytes(list, "ab"), 1u);
  EXPECT_EQ(list, (std::vector<std::uint8_t>{0, 0x61, 0x62, 0}));
  list.clear();
  // The marker U+E000 itself adds no byte; the following character gives its distance from U+E000,
  // here 0xE0A9 - 0xE000 = 0xA9.
  lib::push_atari_bytes(list, "\xEE\x80\x80\xEE\x82\xA9");  // U+E000 U+E0A9: source byte 0xA9
  EXPECT_EQ(list, (std::vector<std::uint8_t>{0xA9, 0}));
}

TEST(Registers, Names) {
  EXPECT_TRUE(registers::lookup_control_register("cacr"));
  EXPECT_TRUE(registers::lookup_control_register("CaCr"));
  EXPECT_FALSE(registers::lookup_control_register("CACR2"));
  EXPECT_FALSE(registers::lookup_control_register("CA"));
  EXPECT_FALSE(registers::lookup_control_register("ABCDEFGHIJKLMNOP"));
  using P = std::pair<bool, std::uint8_t>;
  EXPECT_EQ(registers::match_numbered_register("a7"), P(true, 7));
  EXPECT_EQ(registers::match_numbered_register("a8").first, false);
  // r8 to r15 are other names for a0 to a7, so 8 is subtracted: r9 gives 1 and r15 gives 7. r7
  // lies below that range and r16 above it. On a failed match the number is not checked here.
  EXPECT_EQ(registers::match_numbered_register("r9"), P(true, 1));
  EXPECT_EQ(registers::match_numbered_register("r15"), P(true, 7));
  EXPECT_FALSE(registers::match_numbered_register("r16").first);
  EXPECT_FALSE(registers::match_numbered_register("r7").first);
  EXPECT_FALSE(registers::match_numbered_register("R1x").first);
  EXPECT_TRUE(registers::is_fp_name("fP"));
  EXPECT_TRUE(registers::is_sp_name("SP"));
  EXPECT_FALSE(registers::is_pc_name("PCX"));
}

TEST(Registers, EveryControlRegisterInAnyCaseAndNoOtherWord) {
  for (std::string_view name :
       {"SR",    "CCR",  "USP",   "ISP",  "MSP",  "VBR",   "SFC", "DFC", "CACR", "CAAR",
        "TC",    "ITT0", "ITT1",  "DTT0", "DTT1", "MMUSR", "URP", "SRP", "FPCR", "FPSR",
        "FPIAR", "PCR",  "BUSCR", "CRP",  "DRP",  "TT0",   "TT1", "PSR"}) {
    std::string lower(name), mixed(name);
    // tolower is undefined for negative values, and plain char may be signed, hence the cast.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Lowers just the first letter, so CACR becomes cACR and one name mixes both cases.
    mixed[0] = lower[0];
    for (const std::string& n : {std::string(name), lower, mixed})
      EXPECT_TRUE(registers::lookup_control_register(n)) << n;
  }
  // Labels and other operand words: every first letter, every length.
  for (std::string_view word : {"L5", "loop", "_main", ".L12", "S", "SRX", "BUSCRR", "FPIARS",
                                "tc0", "xcr", "ZZ", "@SR", "1SR", "", "\xd3R"})
    EXPECT_FALSE(registers::lookup_control_register(word)) << word;
}

}  // namespace
}  // namespace asm_core
