// The reports of an assembly beside its object: the listing with cycle
// columns, the cycle snapshot and the size and cycle summary (as data
// cases: a source in, the texts out), the line-number section against GNU
// as, and raw flat images against objcopy of the same source's ELF object.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "asm-core/assemble.hpp"
#include "asm-core/listing.hpp"
#include "asm-core/pass_state.hpp"
#include "asm-core/summary.hpp"
#include "support/corpus_options.hpp"
#include "test_support/golden.hpp"
#include "test_support/peer.hpp"

namespace asm_core {
namespace {

namespace stdfs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// The real stages are installed on this file's first assembly, not at
// start-up: the binary's other tests set up stages of their own.
template <class... Args>
auto assemble_with_stages(Args&&... args) {
  // The flag is a static inside a template, so each distinct list of argument types has a flag of
  // its own, and install_stages runs once for each such list. The comma expression makes the call
  // part of the initialiser, before any assembly through that instantiation.
  static const bool installed = (encoder::install_stages(), true);
  (void)installed;
  return lib::assemble_in_memory(std::forward<Args>(args)...);
}

// Gives one line per diagnostic as line:column: message, for example "2:5: bad operand", in the
// order of the vector. The file name is left out.
std::string messages(const std::vector<AsmDiagnostic>& ds) {
  std::string out;
  for (const auto& d : ds) out += fmt::format("{}:{}: {}\n", d.line, d.column, d.message);
  return out;
}

// ---------------------------------------------------------------------------
// Listing, snapshot and summary as data cases. A case's options line names
// the assembler settings (testing::apply_case_options) and the report's:
// "cpus=0,3" (the cycle columns), "no-summary" (no cycle summary line).

base::Result<AsmOptions, std::string> case_options(const std::string& text) {
  // Starts from the default options and turns both reports on. The date and time are set to
  // constants because a golden text has to be the same on each run. These settings come first, as
  // apply_case_options takes them as its starting point and its result replaces them.
  AsmOptions o = lib::default_options();
  o.fixed_date = 0;
  o.fixed_time = 0;
  o.listing = true;
  o.summary = true;
  const test_support::CaseHeader header = test_support::case_header(text);
  // A case has to carry an options line. Without one it gives an error text instead of running
  // quietly on the defaults.
  if (header.option_lines.empty()) return base::err(std::string("no options line"));
  constexpr std::string_view kReportWords[] = {"cpus=", "no-summary"};
  // The report's own words are handed over along with the header, because they are read further
  // down from that same header and not by the assembler settings.
  auto read = testing::apply_case_options(header, o, kReportWords);
  if (!read.ok()) return read;
  // The returned options replace o as a whole, so the report fields must be set after this line or
  // they would be overwritten.
  o = std::move(read).value();
  if (auto cpus = header.value("cpus")) {
    std::istringstream list(*cpus);
    for (std::string c; std::getline(list, c, ',');) {
      // Each item must be a single digit from 0 to 6. "0,3" gives {0, 3}, while "7", "10" and the
      // empty item in "0,,3" are refused. A trailing comma as in "0," passes, since getline finds
      // nothing more to read after it.
      if (c.size() != 1 || c[0] < '0' || c[0] > '6')
        return base::err("cpus=" + *cpus + " is no list of cpus");
      o.cycle_cpus.push_back(static_cast<std::uint8_t>(c[0] - '0'));
    }
  }
  // Set from the header on both outcomes, so a case without the word gets false whatever the
  // options held before.
  o.listing_omit_cycle_summary = header.has("no-summary");
  return o;
}

// Joins the reports of one case into a single text that can be compared with its golden file.
// Errors come back as text as well, so a case may also expect a failure: bad options give their
// error line, and a refused source gives "failed:" and its diagnostics.
std::string report_case(const test_support::GoldenCase& c) {
  const auto read = case_options(c.input);
  if (!read.ok()) return read.error() + "\n";
  const AsmOptions& o = read.value();
  // The source name is the constant "case.s" for each case, so a name printed in a report or
  // diagnostic does not depend on where the test data lies.
  auto r = assemble_with_stages(c.input, "case.s", o);
  if (!r.ok()) return "failed:\n" + messages(r.error());
  const AssembleResult& a = r.value();
  // A report that was not made leaves a placeholder in the text. Its absence then shows up as a
  // difference from the golden file.
  std::string out = a.listing.value_or("(no listing)\n");
  out += "--- snapshot\n" + a.cycle_snapshot.value_or("(none)\n");
  if (a.summary) {
    out += "--- summary\n" + summary::render_text(*a.summary, "; size and cycles", true);
    out += "--- json\n" + summary::render_json(*a.summary) + "\n";
  }
  return out;
}

// DialectCasesEqualObjcopyOfTheirElfObjects walks the same directory, so a case added for the
// listing is also tried there as a raw image.
KZ_GOLDEN_SUITE(ListingReports, KZ_TEST_DATA_DIR "/listing", ".s", report_case);

// Feeds hand-made entries to write_listing, so the column rules are checked without assembling
// anything. The expected rows fix the blanks between columns exactly; a change to a column width
// has to be carried into each of them.
TEST(Listing, RowsFollowTheirColumnRules) {
  // A ten-byte instruction with a relocation, a paired one, a line without bytes.
  ListingEntry big;
  // Ten bytes are more than a row shows: eight are printed, then an ellipsis stands for the rest
  // and an apostrophe marks the relocation. That is 23 characters for eight bytes, a blank and the
  // two marks, which makes the 26 of the byte column.
  big.bytes = {0x23, 0xFC, 0, 0, 0, 1, 0, 0, 0, 0};
  big.cycles = {28};
  big.relocated = true;
  big.function = "main";
  ListingEntry paired;
  paired.bytes = {0x70, 0x01};
  paired.cycles = {2};
  // The saving is added back in the cycle column and shown as a negative number beside it: 2
  // cycles and a saving of 2 give "4" and "-2". An entry without a saving, like the first one,
  // gets a dash there.
  paired.pair_saving = 2;
  paired.address = 10;
  // The offset may point anywhere in the line. The second line begins at 28 and the third at 50,
  // so 30 and 52 fall inside a word, and the row still shows the line from its start.
  paired.source_start = 30;
  ListingEntry label;
  label.source_start = 52;
  // Runs of blanks and tabs outside quotes shrink to one blank in the row, and leading ones go.
  // The two blanks inside the quoted "a  b" must stay, as they are part of the string.
  const std::string source = "  move.l   #$10000,$0   ; x\n\tmoveq #1,d0\t; \"a  b\"\nfoo:\n";
  const std::string text = write_listing({big, paired, label}, {0}, source, false);
  EXPECT_NE(text.find("  00000000   28     \xE2\x80\x94  23 FC 00 00 00 01 00 00 \xE2\x80\xA6'"
                      "  move.l #$10000,$0 ; x\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("  0000000A    4    -2  70 01"), std::string::npos) << text;
  EXPECT_NE(text.find("moveq #1,d0 ; \"a  b\"\n"), std::string::npos) << text;
  // 2 + 8 + 2 + 3 + 2 + 4 + 2 + 26 + 2 blanks before the source of a line without bytes.
  EXPECT_NE(text.find("\n" + std::string(51, ' ') + "foo:\n"), std::string::npos) << text;
}

// A column grows with its widest value, and the rule under the headings has to grow with it.
TEST(Listing, WideCountsWidenTheirColumns) {
  ListingEntry e;
  e.bytes = {0x4E, 0x71};
  e.cycles = {123456};
  e.pair_saving = 12;
  const std::string text = write_listing({e}, {0}, "nop\n", false);
  // cyc holds 123468 (six characters), pair "-12" keeps its width of 4.
  EXPECT_NE(text.find("  00000000  123468   -12  4E 71    nop\n"), std::string::npos) << text;
  std::string rule;
  // The rule is made of box-drawing characters of three UTF-8 bytes each, so it is built by
  // repetition and counted in characters. Of the 39, the cycle column takes 6, the pair column 4
  // and the byte column 7. The other 22 are the address of 8, four gaps of 2 and 6 for the source
  // column.
  for (int i = 0; i < 6 + 4 + 7 + 22; ++i) rule += "\xE2\x94\x80";
  EXPECT_NE(text.find("  " + rule + "\n"), std::string::npos) << text;
}

// The newline at offset 2 belongs to the line it ends, so the answer there is "ab" and not "cd".
// An offset past the end gives the last line, and an empty text gives an empty line.
TEST(Listing, LineAtOffset) {
  EXPECT_EQ(listing::line_at_offset("ab\ncd", 4), "cd");
  EXPECT_EQ(listing::line_at_offset("ab\ncd", 2), "ab");
  EXPECT_EQ(listing::line_at_offset("ab\ncd", 99), "cd");
  EXPECT_EQ(listing::line_at_offset("", 0), "");
}

// Checks both renderings of one summary. JSON holds plain numbers, while the text groups digits by
// thousands and aligns the counts to the right.
TEST(Summary, TablesAndJson) {
  AsmSummary s;
  s.text = 1048576;
  // The numbers select the names ColdFire and 68000. The order given here is kept in the output,
  // and the entries of each cycles vector follow it by position: 12 belongs to ColdFire and
  // 1234567 to the 68000.
  s.cpus = {6, 0};
  s.total_cycles = {12, 1234567};
  s.functions.push_back(FunctionSummary{"a\tb\"c\\", 4, {12, 1234567}});
  EXPECT_EQ(
      summary::render_json(s),
      R"({"sizes":{"text":1048576,"data":0,"bss":0,"total":1048576},"cpus":["ColdFire","68000"],)"
      R"("total_cycles":[12,1234567],"functions":[{"name":"a\u0009b\"c\\","bytes":4,"cycles":[12,1234567]}]})");
  const std::string text = summary::render_text(s, "T", false);
  EXPECT_NE(text.find("  text     1,048,576\n"), std::string::npos) << text;
  EXPECT_NE(text.find("  ColdFire         12\n  68000     1,234,567\n"), std::string::npos) << text;
  // The image sizes are optional. Once set, they follow the total inside the sizes object; the
  // full comparison above shows that nothing stands there while they are unset.
  s.image = ImageSizes{1, 2, 3};
  EXPECT_NE(summary::render_json(s).find(R"("total":1048576,"sym":1,"reloc":2,"binary":3})"),
            std::string::npos);
  AsmSummary none;
  EXPECT_EQ(
      summary::render_json(none),
      R"({"sizes":{"text":0,"data":0,"bss":0,"total":0},"cpus":[],"total_cycles":[],"functions":[]})");
  const std::string empty = summary::render_text(none, "T", true);
  // The last "  cpu" in the text starts the final table, so the comparison covers everything from
  // there to the end. With no CPUs the heading and its rule remain, three and six characters wide
  // like the words above them, and no row follows.
  EXPECT_EQ(empty.substr(empty.rfind("  cpu")),
            "  cpu  cycles\n  \xE2\x94\x80\xE2\x94\x80\xE2\x94\x80  \xE2\x94\x80\xE2\x94\x80"
            "\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\n");
  EXPECT_EQ(summary::group_thousands(0), "0");
  EXPECT_EQ(summary::group_thousands(999), "999");
  // The largest 32-bit value, which needs three separators.
  EXPECT_EQ(summary::group_thousands(4294967295u), "4,294,967,295");
}

// Names are escaped only where JSON requires it: quote, backslash and the
// control characters below U+0020; DEL and UTF-8 text pass unchanged.
TEST(Summary, JsonNameEscapes) {
  struct Case {
    // The raw name as the assembler would hold it. It may contain a zero character, which is why
    // one of the cases builds its string with an explicit length of 2.
    std::string name;
    // The text expected between the quotes of the JSON name, already escaped.
    std::string json;
  };
  const Case cases[] = {
      {"plain", "plain"},
      {std::string("\0x", 2), "\\u0000x"},
      {"\x01\x1f", "\\u0001\\u001f"},
      {"a\nb\r", "a\\u000ab\\u000d"},
      {"\x7f", "\x7f"},
      {"gr\xC3\xBC\xC3\x9F", "gr\xC3\xBC\xC3\x9F"},
      {"\"q\"", "\\\"q\\\""},
      {"back\\slash/", "back\\\\slash/"},
  };
  for (const Case& c : cases) {
    AsmSummary s;
    s.functions.push_back(FunctionSummary{c.name, 0, {}});
    // The whole object is compared rather than searched, so an escape that added or lost a
    // character next to the name would show too.
    EXPECT_EQ(summary::render_json(s),
              R"({"sizes":{"text":0,"data":0,"bss":0,"total":0},"cpus":[],"total_cycles":[],)"
              R"("functions":[{"name":")" +
                  c.json + R"(","bytes":0,"cycles":[]}]})")
        << c.json;
  }
}

// Entries are grouped by their function name, and those without one go under "(top level)". The
// label has neither bytes nor cycles and so makes no function. The timed entry has cycles but no
// bytes, and is kept.
TEST(Summary, CollectionDropsEmptyFunctions) {
  ListingEntry top;
  top.bytes = {1, 2};
  ListingEntry label;
  label.function = "empty";
  ListingEntry timed;
  timed.function = "f";
  timed.cycles = {4, 8, 99};  // one count more than CPUs
  // Two CPUs are asked for, so two counts are taken from each entry, and the third count of f, 99,
  // must reach neither the function nor the totals.
  const AsmSummary s = summary::collect({top, label, timed}, 10, 20, 30, {0, 3});
  ASSERT_EQ(s.functions.size(), 2u);
  EXPECT_EQ(s.functions[0].name, "(top level)");
  EXPECT_EQ(s.functions[0].bytes, 2u);
  EXPECT_EQ(s.functions[1].cycles, (std::vector<std::uint32_t>{4, 8}));
  EXPECT_EQ(s.total_cycles, (std::vector<std::uint32_t>{4, 8}));
  EXPECT_EQ(s.bss, 30u);
}

TEST(Reports, AbsentUnlessAskedAndPresentForAnEmptySource) {
  AsmOptions o = lib::default_options();
  auto plain = assemble_with_stages("", "e.s", o);
  ASSERT_TRUE(plain.ok());
  // None of the three may be present, as each is an optional that a caller tests to see whether
  // the report was made.
  EXPECT_FALSE(plain.value().listing || plain.value().cycle_table || plain.value().summary);
  o.listing = true;
  o.summary = true;
  // The CPU number 3 comes back in the cycle table as the name "68030".
  o.cpu = 3;
  auto asked = assemble_with_stages("", "e.s", o);
  ASSERT_TRUE(asked.ok());
  ASSERT_TRUE(asked.value().listing && asked.value().cycle_table && asked.value().summary);
  EXPECT_EQ(asked.value().cycle_table->cpu, "68030");
  // An empty source gives reports that are present but hold no rows, which callers can tell apart
  // from reports that were not asked for.
  EXPECT_TRUE(asked.value().cycle_table->records.empty());
  EXPECT_TRUE(asked.value().summary->functions.empty());
}

// ---------------------------------------------------------------------------
// Peers.

using test_support::have_tool;
using test_support::PeerOutput;
using test_support::PeerRun;
using test_support::run_peer;
using test_support::TempDir;

// Assembles in the Gas dialect and returns the object's bytes. A failure is recorded with its
// messages but does not stop the caller, which goes on with an empty vector.
Bytes assemble_gas(const std::string& text, OutputKind kind = OutputKind::Elf) {
  AsmOptions o = lib::default_options();
  o.dialect = Dialect::Gas;
  o.output = kind;
  auto r = assemble_with_stages(text, "x.s", o);
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : messages(r.error()));
  return r.ok() ? r.value().object : Bytes{};
}

// The (file, line, address) rows of readelf's decoded line table. GNU as
// moves a file's directory into the directory table, which readelf does
// not show; the rows compare the file's last path component.
std::vector<std::string> decoded_rows(const std::string& dump) {
  std::vector<std::string> rows;
  std::istringstream in(dump);
  for (std::string line; std::getline(in, line);) {
    std::istringstream f(line);
    std::string file, number, address;
    // Lines with fewer than three words, such as blank ones, cannot be rows and are passed over.
    if (!(f >> file >> number >> address)) continue;
    // Headings also have three words, so the second and third are tested for their form.
    // "inc/util.h 7 0x4" is kept and becomes "util.h 7 0x4". A dash is accepted in place of a line
    // number.
    const bool is_number =
        number == "-" || number.find_first_not_of("0123456789") == std::string::npos;
    // Searching backwards from position 0 can match at the start alone, so this is a test for the
    // prefix.
    const bool is_address = address.rfind("0x", 0) == 0 || address == "0";
    if (const auto slash = file.rfind('/'); slash != std::string::npos)
      file = file.substr(slash + 1);
    if (is_number && is_address) rows.push_back(file + " " + number + " " + address);
  }
  return rows;
}

// Each source goes unchanged to GNU as and to this assembler, so it has to keep to syntax that
// both accept.
const char* const kLineSources[] = {
    // Rows all in text, with a line going back and far forward, and two
    // rows at one address.
    "\t.file 1 \"x.c\"\n\t.text\n\t.loc 1 3\n\tmoveq #1,d0\n\t.loc 1 4\n\tnop\n\t.loc 1 20\n"
    "\tmove.l d0,d1\n\t.loc 1 2\n\tnop\n\t.loc 1 300\n\t.loc 1 301\n\trts\n",
    // Two files and a column.
    "\t.file 1 \"main.c\"\n\t.file 2 \"inc/util.h\"\n\t.text\nf:\n\t.loc 1 10 5\n\tlink a6,#0\n"
    "\t.loc 2 7\n\tmove.l 8(a6),d0\n\t.loc 1 11 2\n\tunlk a6\n\t.loc 1 12\n\trts\n",
    // Long instructions: address steps beyond a special opcode.
    "\t.file 1 \"big.c\"\n\t.text\n\t.loc 1 1\n\tmove.l #$12345678,$00ff0000\n\t.loc 1 2\n"
    "\tnop\n\t.space 600\n\t.loc 1 3\n\tnop\n\t.loc 1 1\n\tnop\n",
};

TEST(DebugLine, RowsAgreeWithGnuAs) {
  if (!have_tool("m68k-linux-gnu-as") || !have_tool("m68k-linux-gnu-readelf"))
    GTEST_SKIP() << "binutils-m68k-linux-gnu is not installed";
  TempDir dir;
  for (const char* src : kLineSources) {
    const std::string s = dir.write("a.s", std::string(src));
    // The sources write registers without a percent sign, which GNU as takes only with
    // --register-prefix-optional. The --gdwarf-4 option settles which form of line table it
    // writes.
    const PeerRun as =
        run_peer("m68k-linux-gnu-as --register-prefix-optional -m68000 --gdwarf-4 -o " +
                     (dir.path() / "gnu.o").string() + " " + s,
                 PeerOutput::WithErrors);
    ASSERT_EQ(as.status, 0) << as.output;
    const std::string ours = dir.write("ours.o", assemble_gas(src));
    const auto gnu_rows = decoded_rows(run_peer("m68k-linux-gnu-readelf --debug-dump=decodedline " +
                                                    (dir.path() / "gnu.o").string(),
                                                PeerOutput::WithErrors)
                                           .output);
    const PeerRun dump =
        run_peer("m68k-linux-gnu-readelf --debug-dump=decodedline " + ours, PeerOutput::WithErrors);
    // readelf reports a table it finds inconsistent as a warning, and may still print rows. The
    // error output is therefore captured together with the normal one.
    EXPECT_EQ(dump.output.find("Warning"), std::string::npos) << dump.output;
    // Two empty lists would compare as equal, so GNU's list must have rows before the comparison
    // means anything.
    EXPECT_FALSE(gnu_rows.empty()) << src;
    EXPECT_EQ(decoded_rows(dump.output), gnu_rows) << src << dump.output;
    // The start address is a relocation against .text, as GNU writes it.
    const PeerRun relocs = run_peer("m68k-linux-gnu-readelf -r -W " + ours, PeerOutput::WithErrors);
    EXPECT_NE(relocs.output.find(".rela.debug_line"), std::string::npos) << relocs.output;
    EXPECT_NE(relocs.output.find("R_68K_32"), std::string::npos) << relocs.output;
  }
}

TEST(DebugLine, SequencesPerSectionAndOwnSectionKept) {
  // Rows alternating between text and data: a sequence per change.
  const Bytes obj = assemble_gas(
      "\t.file 1 \"d.c\"\n\t.text\n\t.loc 1 1\n\tnop\n\t.data\n\t.loc 1 2\n\t.long 1\n"
      "\t.text\n\t.loc 1 3\n\tnop\n");
  if (have_tool("m68k-linux-gnu-readelf")) {
    TempDir dir;
    const std::string path = dir.write("d.o", obj);
    const PeerRun r =
        run_peer("m68k-linux-gnu-readelf --debug-dump=rawline " + path, PeerOutput::WithErrors);
    // One sequence for text, one for data and one for the return to text make three. The second
    // piece of text does not join the first, although both lie in the same section.
    std::size_t ends = 0;
    // Each search starts one character after the previous hit, so the loop moves on and ends when
    // nothing more is found.
    for (std::size_t at = 0; (at = r.output.find("End of Sequence", at)) != std::string::npos; ++at)
      ++ends;
    EXPECT_EQ(ends, 3u) << r.output;
    const PeerRun relocs = run_peer("m68k-linux-gnu-readelf -r -W " + path, PeerOutput::WithErrors);
    // The data sequence takes its start address from a relocation of its own, against .data with
    // addend 0.
    EXPECT_NE(relocs.output.find(".data + 0"), std::string::npos) << relocs.output;
  }
  // Without LOC there is no line section; a source's own one stays as written.
  AsmOptions o = lib::default_options();
  o.dialect = Dialect::Gas;
  auto plain = assemble_with_stages("\tnop\n", "p.s", o);
  ASSERT_TRUE(plain.ok());
  // The object is copied into a string so that a section name can be searched for in its raw
  // bytes.
  const std::string bytes(plain.value().object.begin(), plain.value().object.end());
  EXPECT_EQ(bytes.find(".debug_line"), std::string::npos);
  auto own = assemble_with_stages(
      "\t.section .debug_line\n\t.byte 7\n\t.text\n\t.loc 1 1\n\tnop\n", "p.s", o);
  ASSERT_TRUE(own.ok()) << messages(own.error());
  const std::string own_bytes(own.value().object.begin(), own.value().object.end());
  EXPECT_NE(own_bytes.find(".debug_line"), std::string::npos);
  if (have_tool("m68k-linux-gnu-readelf")) {
    TempDir dir;
    const PeerRun r =
        run_peer("m68k-linux-gnu-readelf -x .debug_line " + dir.write("own.o", own.value().object),
                 PeerOutput::WithErrors);
    // readelf dumps bytes in groups of four without blanks inside a group. The blank right after
    // 07 therefore shows that the source's single byte is the whole section, with no generated
    // table behind it.
    EXPECT_NE(r.output.find("0x00000000 07 "), std::string::npos) << r.output;
  }
  // Without FILE the table names the source, with forward slashes.
  auto unnamed = assemble_with_stages("\t.loc 1 1\n\tnop\n", "src\\m.s", o);
  ASSERT_TRUE(unnamed.ok()) << messages(unnamed.error());
  const std::string unnamed_bytes(unnamed.value().object.begin(), unnamed.value().object.end());
  // The length 11 covers the seven characters of src/m.s and four zeros. It has to be given, as a
  // string built from the bare literal would end at the first zero.
  EXPECT_NE(unnamed_bytes.find(std::string("src/m.s\0\0\0\0", 11)), std::string::npos);
}

// ---------------------------------------------------------------------------
// Raw flat images.

const char* const kFlatSources[] = {
    "\tmoveq #1,d0\n\tnop\n\trts\n",
    "start:\n\tlea data(pc),a0\n\tbra.s start\ndata:\n\t.long 0x12345678\n\t.byte 1\n",
    "\tmove.w #0xfb,d0\n\t.space 3\n\t.word 0xabcd\n",
};

// Both sides come from this assembler: its raw writer is compared with what objcopy extracts from
// its ELF object. objcopy copies section bytes without resolving relocations, so the sources must
// have their references settled within the text section.
TEST(RawImage, EqualsObjcopyOfTheElfObject) {
  if (!have_tool("m68k-linux-gnu-objcopy"))
    GTEST_SKIP() << "m68k-linux-gnu-objcopy is not installed";
  TempDir dir;
  for (const char* src : kFlatSources) {
    const std::string elf = dir.write("o.o", assemble_gas(src));
    const PeerRun r = run_peer(
        "m68k-linux-gnu-objcopy -O binary -j .text " + elf + " " + (dir.path() / "o.bin").string(),
        PeerOutput::WithErrors);
    ASSERT_EQ(r.status, 0) << r.output;
    const Bytes raw = assemble_gas(src, OutputKind::RawImage);
    const std::string expected = dir.read("o.bin");
    EXPECT_EQ(std::string(raw.begin(), raw.end()), expected) << src;
  }
}

// The listing cases, one per dialect, as raw images: every case that a
// flat image can hold (one section, no relocation, no ORG) gives the
// bytes objcopy takes from the text of its ELF object.
TEST(RawImage, DialectCasesEqualObjcopyOfTheirElfObjects) {
  if (!have_tool("m68k-linux-gnu-objcopy"))
    GTEST_SKIP() << "m68k-linux-gnu-objcopy is not installed";
  TempDir dir;
  int compared = 0;
  std::vector<stdfs::path> cases;
  for (const auto& e : stdfs::directory_iterator(KZ_TEST_DATA_DIR "/listing"))
    if (e.path().extension() == ".s") cases.push_back(e.path());
  // A directory is read in no fixed order, so the paths are sorted to give the same sequence of
  // cases on each run.
  std::sort(cases.begin(), cases.end());
  for (const stdfs::path& path : cases) {
    // Binary mode keeps the line ends of the file as they are, whatever the platform.
    std::ifstream in(path, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    std::string lower = text;
    // tolower needs a value in the range of unsigned char, and the cast keeps a byte above 0x7F
    // from arriving as a negative number.
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    // This is a plain text search, so "org" inside a comment or a longer name leaves the case out
    // as well.
    if (lower.find("org") != std::string::npos) continue;
    auto read = case_options(text);
    ASSERT_TRUE(read.ok()) << path << ": " << read.error();
    AsmOptions o = std::move(read).value();
    // The reports that case_options turns on are not needed, as just the object bytes are compared
    // here.
    o.listing = false;
    o.summary = false;
    o.output = OutputKind::RawImage;
    auto raw = assemble_with_stages(text, "case.s", o);
    if (!raw.ok()) continue;  // more than a flat image can hold
    // The second run differs from the first in the output kind alone, so differing bytes can be
    // put down to the writers.
    o.output = OutputKind::Elf;
    auto elf = assemble_with_stages(text, "case.s", o);
    ASSERT_TRUE(elf.ok()) << path << messages(elf.error());
    const std::string object = dir.write("c.o", elf.value().object);
    const PeerRun r = run_peer("m68k-linux-gnu-objcopy -O binary -j .text " + object + " " +
                                   (dir.path() / "c.bin").string(),
                               PeerOutput::WithErrors);
    ASSERT_EQ(r.status, 0) << r.output;
    const Bytes& image = raw.value().object;
    EXPECT_EQ(std::string(image.begin(), image.end()), dir.read("c.bin")) << path;
    ++compared;
  }
  // Cases are skipped quietly above, and without this floor the test would pass even if each one
  // had been skipped.
  EXPECT_GE(compared, 12);
}

// Each refusal is recognised by the start of the last diagnostic's message. The undefined symbols
// are listed once each and sorted, whatever the order of use: calls to b, a and b give "(a, b)".
TEST(RawImage, RefusesWhatAFlatImageCannotHold) {
  struct Case {
    const char* source;
    const char* message_start;
  };
  const Case cases[] = {
      {"\t.text\n\tnop\n\t.data\n\t.long 1\n",
       "raw flat output cannot hold overlapping sections, but 2 sections hold content (text, "
       "data)."},
      {"\tjsr b\n\tjsr a\n\tjsr b\n", "raw flat output cannot reference undefined symbols (a, b):"},
      {"\tjsr a\n", "raw flat output cannot reference undefined symbol (a):"},
      {"\t.data\ntarget:\n\t.text\n\tbsr.w target\n",
       "raw flat output cannot hold a PC-relative reference across sections (Pc16):"},
  };
  AsmOptions o = lib::default_options();
  o.dialect = Dialect::Gas;
  o.output = OutputKind::RawImage;
  for (const Case& c : cases) {
    auto r = assemble_with_stages(c.source, "r.s", o);
    ASSERT_FALSE(r.ok()) << c.source;
    ASSERT_FALSE(r.error().empty());
    EXPECT_EQ(r.error().back().message.rfind(c.message_start, 0), 0u) << r.error().back().message;
  }
  // An ORG whose bytes run past $FFFFFFFF is refused; one that ends at it
  // is not.
  AsmOptions vasm = o;
  // The copy keeps the raw output kind and changes the dialect; o itself stays with Gas for the
  // later cases.
  vasm.dialect = Dialect::Vasm;
  // Four bytes from $FFFFFFFE would end at $100000001. From $FFFFFFFC the last byte lies at
  // $FFFFFFFF, which still fits. The accepted image is four bytes long, so nothing is filled in
  // below the origin.
  auto wrapped = assemble_with_stages("\torg $fffffffe\n\tdc.l 1\n", "r.s", vasm);
  ASSERT_FALSE(wrapped.ok());
  EXPECT_EQ(wrapped.error().back().message.rfind(
                "the image runs past the end of the 32-bit address space", 0),
            0u)
      << wrapped.error().back().message;
  auto at_end = assemble_with_stages("\torg $fffffffc\n\tdc.l 1\n", "r.s", vasm);
  ASSERT_TRUE(at_end.ok()) << messages(at_end.error());
  EXPECT_EQ(at_end.value().object, (Bytes{0, 0, 0, 1}));
  // A byte or word reference to a label is resolved in the image itself:
  // an address that its field cannot hold is refused, one it holds is
  // written.
  const Case too_wide[] = {
      {"\torg $100\nlab\tdc.b lab\n",
       "raw flat output cannot hold the value 256 in 8 bits (Abs8):"},
      {"\torg $1fe\nlab\tmoveq #lab+2,d0\n",
       "raw flat output cannot hold the value 512 in 8 bits (Abs8):"},
      {"\torg $100\nlab\tmove.b #lab,d0\n",
       "raw flat output cannot hold the value 256 in 8 bits (Abs8):"},
      {"\torg $10000\nlab\tdc.w lab\n",
       "raw flat output cannot hold the value 65536 in 16 bits (Abs16):"},
      {"\torg $fffe\nlab\tstop #lab+2\n",
       "raw flat output cannot hold the value 65536 in 16 bits (Abs16):"},
  };
  for (const Case& c : too_wide) {
    auto r = assemble_with_stages(c.source, "r.s", vasm);
    ASSERT_FALSE(r.ok()) << c.source;
    EXPECT_EQ(r.error().back().message.rfind(c.message_start, 0), 0u) << r.error().back().message;
    // The label stands on the second line, after the ORG, and the refusal points at the line whose
    // field is too narrow.
    EXPECT_EQ(r.error().back().line, 2u) << c.source;
  }
  auto in_reach =
      assemble_with_stages("\torg $fe\nlab\tmoveq #lab,d0\n\tdc.b lab\n", "r.s", vasm);
  ASSERT_TRUE(in_reach.ok()) << messages(in_reach.error());
  // $FE is 254, above the signed byte range but within 8 bits, and so it is accepted. It appears
  // once in the low byte of MOVEQ and once as the data byte.
  EXPECT_EQ(in_reach.value().object, (Bytes{0x70, 0xfe, 0xfe}));
  // The PC-relative refusal stands at the branch.
  auto at = assemble_with_stages(cases[3].source, "r.s", o);
  ASSERT_FALSE(at.ok());
  // The BSR is on the fourth line of that source; the target label is on the second.
  EXPECT_EQ(at.error().back().line, 4u);
  // BSS bytes are part of the image; trailing zeros can be trimmed.
  auto bss = assemble_with_stages("\t.bss\n\t.byte 1\n", "r.s", o);
  ASSERT_TRUE(bss.ok()) << messages(bss.error());
  // A byte stored in BSS is written out as content here.
  EXPECT_EQ(bss.value().object, Bytes{1});
  o.raw_trim_zeros = true;
  auto trimmed = assemble_with_stages("\t.word 0x4e75,0\n", "r.s", o);
  ASSERT_TRUE(trimmed.ok());
  // Four bytes are assembled, 4E 75 00 00, and both zero bytes at the end go.
  EXPECT_EQ(trimmed.value().object, (Bytes{0x4E, 0x75}));
  // The options object is shared by the runs of this test, so the trimming is switched off again
  // before the next one.
  o.raw_trim_zeros = false;
  o.raw_relocation_list = true;
  auto fixups = assemble_with_stages("\tnop\n\t.long here\nhere:\n", "r.s", o);
  ASSERT_TRUE(fixups.ok()) << messages(fixups.error());
  // The NOP takes offsets 0 and 1 and the long 2 to 5, so "here" is 6 and the long holds 6. The
  // list follows the image with the offset of that long, 2, and closes with FFFFFFFF.
  EXPECT_EQ(fixups.value().object,
            (Bytes{0x4E, 0x71, 0, 0, 0, 6, 0, 0, 0, 2, 0xFF, 0xFF, 0xFF, 0xFF}));
}

}  // namespace
}  // namespace asm_core
