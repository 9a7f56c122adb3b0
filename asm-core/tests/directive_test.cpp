// Directive runs as data: each case is an assembly source whose
// "; options dialect=NAME ..." line (the dialect required) names the
// assembler settings (as testing::apply_case_options reads them), run
// through the parser and the pass driver. The dump lists
// every section with content (bytes in hex, pending zero fill, relocations),
// then the symbols the last pass defined, in name order, then the PRINT
// lines and the diagnostics.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "asm-core/assemble.hpp"
#include "asm-core/directives.hpp"
#include "asm-core/file_operands.hpp"
#include "asm-core/frontend.hpp"
#include "asm-core/genpc_sym.hpp"
#include "asm-core/host_assembly.hpp"
#include "asm-core/pass_state.hpp"
#include "asm-core/recorder.hpp"
#include "asm-core/stages.hpp"
#include "encoder/mod/directive_families.hpp"
#include "fs/mem_fs.hpp"
#include "fs/real_fs.hpp"
#include "support/corpus_options.hpp"
#include "support/mem_tree.hpp"
#include "test_support/golden.hpp"

namespace asm_core {
namespace {

// Indexed by the numeric value of the relocation kind, so the order must follow that enum. A
// change of order there would silently mislabel relocations in the dumps.
constexpr std::string_view kRelocNames[8] = {"Abs32", "Abs16", "Abs8",    "Pc32",
                                             "Pc16",  "Pc8",   "GstLink", "Sub16"};

// A target is either a symbol name or a section; the section prints as its number in angle
// brackets, so it cannot be mistaken for a symbol.
std::string reloc_text(const AsmReloc& r) {
  std::string target;
  if (const auto* n = std::get_if<std::string>(&r.target)) {
    target = *n;
  } else {
    const auto& s = std::get<SymbolSection>(r.target);
    target = fmt::format("<section {}>", s.number());
  }
  // The mask keeps the index inside the eight names. {:+} prints a sign for zero and positive
  // addends too, so name and addend stay apart: "x+0", "x-2".
  return fmt::format("  reloc {:04x} {} {}{:+}\n", r.offset,
                     kRelocNames[static_cast<int>(r.kind) & 7], target, r.addend);
}

void dump_section(std::string& out, std::string_view name, const AsmSection& s) {
  // A section without bytes still appears when it holds relocations; leaving it out would hide
  // them from the comparison.
  if (s.size() == 0 && s.relocs.empty()) return;
  out += fmt::format("section {} size {}\n", name, s.size());
  const auto bytes = section::finished_bytes(s);
  // Sixteen bytes a row, with the last row cut short: 20 bytes give a row 0000 of 16 and a row
  // 0010 of 4.
  for (std::size_t i = 0; i < bytes.size(); i += 16) {
    out += fmt::format("  {:04x}:", i);
    for (std::size_t j = i; j < i + 16 && j < bytes.size(); ++j)
      out += fmt::format(" {:02x}", bytes[j]);
    out += '\n';
  }
  for (const auto& r : s.relocs) out += reloc_text(r);
}

std::string section_name(const SymbolSection& s) {
  switch (s.kind) {
    case SymbolSection::Text:
      return "text";
    case SymbolSection::Data:
      return "data";
    case SymbolSection::Bss:
      return "bss";
    case SymbolSection::Extra:
      return fmt::format("extra{}", s.index);
    case SymbolSection::External:
      return "extern";
    // Any kind not named above prints as "abs", so a new kind added to SymbolSection would show up
    // here as absolute.
    default:
      return "abs";
  }
}

// Turns one case into the text the golden file is compared with. Set-up failures are returned as
// that text instead of being thrown, so they appear as a mismatch that says what was wrong.
std::string run_case(const test_support::GoldenCase& c) {
  // The stages must be installed before stages::installed() and pass_stage() are used below.
  encoder::install_stages();
  const std::string& text = c.input;
  AsmOptions fixed;
  // Constant stamps keep the clock out of the result; otherwise a source that reads the date or
  // time would give a different dump on each run.
  fixed.fixed_date = 0;
  fixed.fixed_time = 0;
  const test_support::CaseHeader h = test_support::case_header(text);
  if (!h.value("dialect")) return "the options line names no dialect\n";
  auto read = testing::apply_case_options(h, fixed);
  if (!read.ok()) return read.error() + "\n";
  AsmOptions options = std::move(read).value();
  std::vector<std::string> printed;
  // The hook holds a reference to printed, so printed must outlive the run. The text is copied
  // because a view need not stay valid after the call.
  options.text_hook = [&](std::uint32_t, std::uint32_t, std::string_view t) {
    printed.emplace_back(t);
  };

  AsmDiagnosticSink sink = error::new_sink(options.policy);
  // The same handle goes to the parser and to the pass context, so the passes work with the state
  // that parsing left behind.
  SharedStateHandle shared = stages::installed().parser.new_shared_state();
  ParsedStatements parsed =
      frontend::parse_source(options.dialect, lib::dialect_syntax_defaults(options), text, "case.s",
                             shared, KnownNames{}, sink);
  fs::MemFs mem = fs::mem::new_posix_mem_fs();
  PassContext ctx;
  ctx.fs = &mem;
  // The statements are moved out, so from here on they are reached through ctx, not through
  // parsed.
  ctx.statements = std::move(parsed.statements);
  ctx.expanded_text = text;
  ctx.file_name = "case.s";
  ctx.settings = lib::pass_settings(options);
  ctx.shared_state = shared;
  // After a parse error no pass runs. The dump is still written, which leaves mainly the
  // diagnostics in it.
  if (!sink.has_errors) encoder::pass_stage().run_passes(ctx, sink);

  std::string out;
  dump_section(out, "text", ctx.sections.text);
  dump_section(out, "data", ctx.sections.data);
  dump_section(out, "bss", ctx.sections.bss);
  for (const auto& e : ctx.sections.extras) dump_section(out, e.name, e.section);
  // The pointers lead into the symbol table and stay valid because the table is not changed again
  // before the dump is finished.
  std::vector<std::pair<std::string, const SymbolEntry*>> symbols;
  for (const auto& [name, e] : ctx.symbols.entries) {
    // A stale entry from an earlier pass is left out unless it is global, weak or tentative. Those
    // are kept even if the last pass did not define them, and are marked " undefined" below.
    if (e.defined_in_pass == ctx.symbols.pass_stamp || e.global || e.weak || e.tentative) {
      symbols.emplace_back(name, &e);
    }
  }
  // Sorting by name makes the dump independent of the order in which the table is walked.
  std::sort(symbols.begin(), symbols.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [name, e] : symbols) {
    // The cast shows negative values as 32-bit patterns: -1 prints as 0xffffffff rather than -0x1.
    out += fmt::format("symbol {} = {:#x} {}{}{}{}\n", name, static_cast<std::uint32_t>(e->value),
                       section_name(e->section), e->global ? " global" : "", e->weak ? " weak" : "",
                       e->defined_in_pass == ctx.symbols.pass_stamp ? "" : " undefined");
  }
  for (const auto& p : printed) out += fmt::format("print {}\n", p);
  for (const auto& d : sink.records) {
    // Positions are computed from the case text itself, without a source map, so a record's start
    // must be an offset into that text.
    const auto [line, col] = error::line_col(text, d.start);
    out += fmt::format("{}:{}: {}: {}\n", line, col, d.is_error() ? "error" : "warning", d.message);
  }
  return out;
}

KZ_GOLDEN_SUITE(DirectiveRuns, KZ_TEST_DATA_DIR "/directive", ".s", run_case);
// Macros, repeats and register aliases, one source per dialect family.
KZ_GOLDEN_SUITE(MacroRuns, KZ_TEST_DATA_DIR "/macro", ".s", run_case);

// File directives as data: a case holds its files ("=== name" sections,
// the first one assembled; a name ending in ".hex" is written without that
// ending as the bytes its hex digits spell). Its header, the lines before
// the first file, holds "; options" lines: the assembler settings
// (testing::apply_case_options), "dirs=D1,D2" (the include directories),
// "pic" (position-independent code) and "host" (the files are the host's
// own, devices such as /dev/zero). The whole run goes through the assembler's entry
// to an ELF object; the dump lists the bytes of its sections, the
// dependencies and the diagnostics with their files and lines.
std::string bytes_of_hex(std::string_view hex) {
  std::string out;
  // -1 means that no half byte is waiting. A first digit is parked in high and the second
  // completes the byte: "4" then "1" gives 4 * 16 + 1 = 0x41.
  int high = -1;
  for (char c : hex) {
    int v = -1;
    if (c >= '0' && c <= '9') v = c - '0';
    if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
    if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
    // Anything but a hex digit is skipped, even between the two digits of a byte, so spacing is
    // free. A single digit left over at the end is dropped.
    if (v < 0) continue;
    if (high < 0) {
      high = v;
    } else {
      out.push_back(static_cast<char>(high * 16 + v));
      high = -1;
    }
  }
  return out;
}

// The contents of the PROGBITS sections of a big-endian ELF32 object, by
// name, in section order.
std::vector<std::pair<std::string, std::string>> elf_sections(const std::vector<std::uint8_t>& o) {
  // Both readers take big-endian values and return 0 for a field that would run past the end, so a
  // truncated object gives fewer sections rather than a read out of bounds.
  auto u16 = [&](std::size_t at) -> std::uint32_t {
    return at + 2 <= o.size() ? (o[at] << 8 | o[at + 1]) : 0;
  };
  auto u32 = [&](std::size_t at) -> std::uint32_t {
    return at + 4 <= o.size()
               ? (std::uint32_t{o[at]} << 24 | o[at + 1] << 16 | o[at + 2] << 8 | o[at + 3])
               : 0;
  };
  std::vector<std::pair<std::string, std::string>> out;
  // These are fields of the ELF32 file header: the offset of the section headers, the size and
  // number of them, and the index of the one that describes the section names.
  const std::uint32_t shoff = u32(32), entsize = u16(46), count = u16(48), names = u16(50);
  // Offset 16 in a section header holds the file position of the contents, here those of the name
  // table.
  const std::uint32_t strtab = u32(shoff + names * entsize + 16);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::size_t h = shoff + std::size_t{i} * entsize;
    // sh_type 1 marks contents stored in the file, so .bss, the symbol table and the relocation
    // sections do not appear in the dump.
    if (u32(h + 4) != 1) continue;  // PROGBITS only
    std::string name;
    // A name is an offset into the name table and ends at a zero byte, or at the end of the object
    // if there is none.
    for (std::size_t k = strtab + u32(h); k < o.size() && o[k]; ++k)
      name.push_back(static_cast<char>(o[k]));
    const std::uint32_t at = u32(h + 16), size = u32(h + 20);
    // Adding in std::size_t keeps a 64-bit build from wrapping when offset and size are both
    // large. A section that reaches past the end is skipped.
    if (at + std::size_t{size} > o.size()) continue;
    out.emplace_back(name, std::string(o.begin() + at, o.begin() + at + size));
  }
  return out;
}

// Unlike run_case, this goes through the public entry and reads the finished object, so include
// search, object writing and position resolution are covered as well.
std::string run_file_case(const test_support::GoldenCase& c) {
  encoder::install_stages();
  auto [header, files] = testing::split_files(c.input);
  if (files.empty()) return "no files\n";
  AsmOptions fixed;
  fixed.fixed_date = 0;
  fixed.fixed_time = 0;
  // A header line of unknown form is reported by name; if it were ignored, a mistyped option would
  // leave the case testing something else.
  if (auto stray = testing::stray_header_line(header)) return "header line " + *stray + "\n";
  const test_support::CaseHeader h = test_support::case_header(header);
  // These words are passed along because they are handled below and not by apply_case_options.
  constexpr std::string_view kFileWords[] = {"dirs=", "pic", "host"};
  auto read = testing::apply_case_options(h, fixed, kFileWords);
  if (!read.ok()) return read.error() + "\n";
  AsmOptions options = std::move(read).value();
  if (auto dirs = h.value("dirs")) {
    std::istringstream list(*dirs);
    // The list is split at commas. An empty item between two commas is kept as an empty directory
    // name.
    for (std::string d; std::getline(list, d, ',');) options.include_dirs.push_back(d);
  }
  options.pic_mode = h.has("pic");
  const bool host = h.has("host");
  fs::MemFs mem = fs::mem::new_posix_mem_fs();
  fs::RealFs real;
  for (const auto& [name, text] : files) {
    // The length check lets a file called just ".hex" through as plain text. "a.bin.hex" is
    // decoded and stored as "a.bin".
    if (name.size() > 4 && name.ends_with(".hex")) {
      testing::put_file(mem, name.substr(0, name.size() - 4), bytes_of_hex(text));
    } else {
      testing::put_file(mem, name, text);
    }
  }
  std::string out;
  // The first file's text is passed in directly, so even a host case needs no file of its own on
  // disk. What else it names is then looked up in the real file system instead of the memory tree.
  auto result = host ? lib::assemble_source(files[0].second, files[0].first, options, real)
                     : lib::assemble_source(files[0].second, files[0].first, options, mem);
  // Warnings of a successful run sit in the value and the messages of a failed one in the error,
  // so the loop below serves both.
  const std::vector<AsmDiagnostic>& diagnostics =
      result.ok() ? result.value().diagnostics : result.error();
  if (result.ok()) {
    for (const auto& [name, bytes] : elf_sections(result.value().object)) {
      if (bytes.empty()) continue;
      out += fmt::format("section {} size {}\n", name, bytes.size());
      for (std::size_t i = 0; i < bytes.size(); i += 16) {
        out += fmt::format("  {:04x}:", i);
        for (std::size_t j = i; j < i + 16 && j < bytes.size(); ++j)
          out += fmt::format(" {:02x}", static_cast<unsigned char>(bytes[j]));
        out += '\n';
      }
    }
    // Dependencies keep the order in which the assembler reports them, so that order is part of
    // the expected result.
    for (const auto& d : result.value().dependencies) out += fmt::format("dependency {}\n", d);
  } else {
    out += "failed\n";
  }
  for (const auto& d : diagnostics) {
    // Here the records already carry their file, line and column, which matters because a message
    // may belong to an included file.
    out += fmt::format("{}:{}:{}: {}: {}\n", d.file, d.line, d.column,
                       d.is_error() ? "error" : "warning", d.message);
  }
  return out;
}

KZ_GOLDEN_SUITE(FileDirectives, KZ_TEST_DATA_DIR "/files", ".case", run_file_case);

// The file-size cache: refreshed along the include search, copied before a
// refresh while a definition site still shares it.
TEST(FileSizeCache, RefreshAndSharing) {
  fs::MemFs mem = fs::mem::new_posix_mem_fs();
  testing::put_file(mem, "src/a.bin", "abc");
  testing::put_file(mem, "inc/a.bin", "abcdef");
  testing::put_file(mem, "inc/b.bin", "12345");
  auto cache = std::make_shared<encoder::FileSizeCache>();
  const std::vector<std::pair<std::string, std::uint8_t>> none, inc = {{"inc", 0}};
  // With no include directories the search covers just src/, where main.s lies: a.bin is found
  // with 3 bytes and b.bin, which is in inc/, gets no entry.
  encoder::refresh_file_sizes(mem, "src/main.s", none, none, {"a.bin", "b.bin"}, cache);
  EXPECT_EQ(cache->at("a.bin"), 3u);
  EXPECT_FALSE(cache->contains("b.bin"));
  const auto site = cache;  // a definition site holding the same map
  // The map now has two holders, so it must be copied before it is changed. The site goes on
  // seeing the sizes it was defined with, without b.bin.
  encoder::refresh_file_sizes(mem, "src/main.s", none, inc, {"b.bin", "a.bin"}, cache);
  EXPECT_NE(cache.get(), site.get());
  EXPECT_EQ(cache->at("b.bin"), 5u);
  EXPECT_EQ(cache->at("a.bin"), 3u);  // the current file's directory comes first
  EXPECT_FALSE(site->contains("b.bin"));
  (void)mem.remove_file("src/a.bin");
  // With src/a.bin gone, the search goes on to inc/ and the old size 3 is replaced by 6. A name
  // found nowhere gets no entry, not a size of 0.
  encoder::refresh_file_sizes(mem, "src/main.s", none, inc, {"a.bin", "gone.bin"}, cache);
  EXPECT_EQ(cache->at("a.bin"), 6u);
  EXPECT_FALSE(cache->contains("gone.bin"));

  std::shared_ptr<encoder::FileSizeCache> absent;
  // An empty handle is filled with a new map even when no names are asked for, so callers can use
  // the cache without a null check.
  encoder::refresh_file_sizes(mem, "main.s", none, none, {}, absent);
  ASSERT_TRUE(absent);
  EXPECT_TRUE(absent->empty());
}

TEST(SymbolFileImport, RecordsAndCompanion) {
  fs::MemFs mem = fs::mem::new_posix_mem_fs();
  // Each record is a name ended by a zero byte and then a 32-bit little-endian value: 78 56 34 12
  // reads as 0x12345678.
  testing::put_file(mem, "p.lst", bytes_of_hex("41 00 78 56 34 12  42 00 01 00 00 00"));
  testing::put_file(mem, "p.SY2", bytes_of_hex("42 00 02 00 00 00  43 00 03 00 00 00"));
  // The dot in the directory "dir.x" is not taken for an extension, so .SY2 is appended there;
  // "p.lst" has its extension replaced.
  EXPECT_EQ(genpc_sym::sy2_path_for("dir.x/prog"), "dir.x/prog.SY2");
  EXPECT_EQ(genpc_sym::sy2_path_for("a/p.lst"), "a/p.SY2");

  SymbolTable off;
  AsmDiagnosticSink sink = error::new_sink(error::default_policy());
  // With the second flag false the companion file is not imported: no SY2 values and no message,
  // although p.SY2 exists.
  genpc_sym::import_symbol_file(mem, "p.lst", true, false, off, "m.s", 1, 2, sink);
  EXPECT_TRUE(sink.records.empty());
  EXPECT_TRUE(off.sy2_values.empty());
  ASSERT_NE(symbol::lookup(off, "A"), nullptr);
  EXPECT_EQ(symbol::lookup(off, "A")->value, 0x12345678);
  EXPECT_TRUE(symbol::lookup(off, "A")->section.is_absolute());

  SymbolTable on;
  // B is in both files, so its companion value 2 is recorded. C is in p.SY2 alone, so it gives a
  // warning and defines no symbol.
  genpc_sym::import_symbol_file(mem, "p.lst", true, true, on, "m.s", 1, 2, sink);
  EXPECT_EQ(on.sy2_values.at("B"), 2u);
  ASSERT_EQ(sink.records.size(), 1u);
  EXPECT_EQ(sink.records[0].message, "SY2 symbol 'C' not present in sym file — ignored");
  EXPECT_FALSE(sink.records[0].is_error());
  EXPECT_EQ(symbol::lookup(on, "C"), nullptr);
}

// The conditional recorder through its entry.
TEST(ConditionalRecorder, CapturesByOffsetAndLabel) {
  encoder::install_stages();
  fs::MemFs mem = fs::mem::new_posix_mem_fs();
  AsmOptions options;
  const std::string text = " dc.w 1\nhere: dc.w 2\n dc.w 3\n";
  const auto here = static_cast<std::uint32_t>(text.find("here"));
  // The third statement starts at its mnemonic, offset 22, and not at the blank before it at 21; a
  // request has to name that offset.
  const auto third = static_cast<std::uint32_t>(text.find("dc.w 3"));

  // Without requests nothing is captured. The run still assembles the text, as the empty
  // diagnostics confirm.
  auto plain = encoder::assemble_recorded_kept(text, "r.s", options, mem, {});
  EXPECT_TRUE(plain.captures.empty());
  EXPECT_TRUE(plain.diagnostics.empty());

  auto by_label =
      encoder::assemble_recorded_kept(text, "r.s", options, mem, {{here, 5}, {here, 7}});
  ASSERT_FALSE(by_label.captures.empty());
  EXPECT_EQ(by_label.captures[0].value, 7u);

  auto by_offset = encoder::assemble_recorded_kept(text, "r.s", options, mem, {{third, 9}});
  ASSERT_EQ(by_offset.captures.size(), 1u);
  EXPECT_EQ(by_offset.captures[0].value, 9u);
  // The snapshot shows the symbols as they stand at the captured statement, so the label of the
  // line before is already in it.
  const auto& symbols = by_offset.captures[0].snapshot.symbols;
  EXPECT_TRUE(std::any_of(symbols.begin(), symbols.end(),
                          [](const SnapshotRecord& r) { return r.name == "here"; }));

  // A source that does not parse yields no captures, even at an offset that was asked for, but its
  // messages are returned.
  auto broken = encoder::assemble_recorded_kept(" dc.w (1\n", "r.s", options, mem, {{0, 1}});
  EXPECT_TRUE(broken.captures.empty());
  EXPECT_FALSE(broken.diagnostics.empty());

  // Labels inside blocks are found too; a later statement wins.
  SharedStateHandle shared = stages::installed().parser.new_shared_state();
  AsmDiagnosticSink sink = error::new_sink(options.policy);
  // Both branches of the conditional hold a label, and "in" is defined again after the block. The
  // mapping works on the parsed statements, so it does not matter which branch would be assembled.
  const std::string nested = " ifd x\nin: nop\n else\nout: nop\n endc\nin: nop\n";
  ParsedStatements parsed =
      frontend::parse_source(options.dialect, lib::dialect_syntax_defaults(options), nested, "n.s",
                             shared, KnownNames{}, sink);
  NameMap<std::uint64_t> names;
  const auto in1 = static_cast<std::uint32_t>(nested.find("in:"));
  const auto out = static_cast<std::uint32_t>(nested.find("out:"));
  const auto in2 = static_cast<std::uint32_t>(nested.rfind("in:"));
  // "in" is first mapped to 1 inside the block and then to 3 by the later label; "out" keeps 2
  // from the else branch.
  encoder::map_labels_at_offsets(parsed.statements, {{in1, 1}, {out, 2}, {in2, 3}}, names);
  EXPECT_EQ(names.at("in"), 3u);
  EXPECT_EQ(names.at("out"), 2u);
  names.clear();
  encoder::map_labels_at_offsets(parsed.statements, {}, names);
  EXPECT_TRUE(names.empty());
}

TEST(HostAssembly, FeedingConditionalsAndMacros) {
  encoder::install_stages();
  fs::MemFs mem = fs::mem::new_posix_mem_fs();
  AsmOptions options;
  options.dialect = Dialect::Devpac3;
  HostAssembly host = host_asm::new_host(mem, "host.s", options);

  const std::uint64_t before = host.change_counter;
  host_asm::feed_line_plain(host, "mymac macro");
  // Opening a macro moves the counter by exactly two, a step that is pinned here.
  EXPECT_EQ(host.change_counter, before + 2);
  // An unfinished macro is held back as a chunk until its endm arrives. Only then is the chunk
  // emptied and the name known to macro_names.
  EXPECT_FALSE(host.pending_chunk.empty());
  host_asm::feed_line_plain(host, " nop");
  host_asm::feed_line_plain(host, " endm");
  EXPECT_TRUE(host.pending_chunk.empty());
  EXPECT_TRUE(host_asm::macro_names(host).contains("mymac"));

  host_asm::feed_line_plain(host, "value equ 3");
  const std::size_t mark = host.script.size();
  EXPECT_EQ(host_asm::open_conditional(host, " if value=3", true), 1);
  // The script records the outcome and not the condition, so replaying it gives the same branch
  // whatever value holds by then.
  EXPECT_EQ(host.script.substr(mark), " if 1\n");
  host_asm::flip_conditional(host, false);
  // The script is only added to: turning a branch over closes the open block and opens one with
  // the opposite outcome.
  EXPECT_EQ(host.script.substr(mark), " if 1\n endif\n if 0\n");
  host_asm::close_conditional(host);
  EXPECT_EQ(host.open_depth, 0u);
  const std::string closed = host.script;
  // A close with nothing open leaves the script alone; a stray endif there would unbalance every
  // later replay.
  host_asm::close_conditional(host);
  EXPECT_EQ(host.script, closed);

  // Testing a condition evaluates it without opening a block, so the script stays as it was.
  EXPECT_FALSE(host_asm::test_condition(host, "ifd nowhere"));
  EXPECT_TRUE(host_asm::test_condition(host, "ifd value"));
  EXPECT_EQ(host.script, closed);

  // A label on the conditional line is written into the script and
  // defined live; under a mere test the script is cut back and the next
  // conditional replays the script.
  EXPECT_EQ(host_asm::open_conditional(host, "here if 1", true), 1);
  // The label gets a colon and the evaluated conditional follows it on the same line, hence the
  // two blanks.
  EXPECT_TRUE(host.script.ends_with("here:  if 1\n"));
  EXPECT_TRUE(symbol::is_defined(host.live->symbols, "here"));
  host_asm::close_conditional(host);
  const std::string kept = host.script;
  // The flag is cleared by hand so that the check below proves the test itself sets it.
  host.resync = false;
  EXPECT_TRUE(host_asm::test_condition(host, "there: if 1"));
  EXPECT_EQ(host.script, kept);
  // The label of a tested line may have touched the live state, which no longer matches the script
  // after it is cut back. The flag asks for a replay, and the next open_conditional performs it
  // and clears the flag.
  EXPECT_TRUE(host.resync);
  EXPECT_EQ(host_asm::open_conditional(host, " ifd __G2", true), 1);
  EXPECT_FALSE(host.resync);
  // 2 is the answer for a line that is no conditional, distinct from the 1 of a true condition.
  EXPECT_EQ(host_asm::open_conditional(host, " nop", true), 2);
}

TEST(HostAssembly, FrontierAndBudget) {
  encoder::install_stages();
  fs::MemFs mem = fs::mem::new_posix_mem_fs();
  HostAssembly host = host_asm::new_host(mem, "host.s", AsmOptions{});
  host_asm::feed_line_plain(host, "__kz_host_frontier equ 1");
  host_asm::feed_line_plain(host, "inner macro");
  host_asm::feed_line_plain(host, " endm");
  // The REPT is left open on purpose: the frontier state must show the macros and symbols defined
  // so far while a chunk is still pending.
  host_asm::feed_line_plain(host, " rept 2");
  FrontierState f = host_asm::frontier_state(host);
  EXPECT_TRUE(f.macros.is_defined("inner"));
  EXPECT_TRUE(std::any_of(f.symbols.begin(), f.symbols.end(),
                          [](const SnapshotRecord& r) { return r.name == "__kz_host_frontier"; }));
  host_asm::feed_line_plain(host, " endr");

  // Global and local labels are both split off. The blanks stay with the labels, so labels
  // followed by rest gives back the line.
  const host_asm::SplitLine split = host_asm::split_labels(host, "lab: .loc: nop", false);
  EXPECT_EQ(split.labels, "lab: .loc: ");
  EXPECT_EQ(split.rest, "nop");

  // Each filler line has 0x100000 + 2 characters, so eight of them come to 8,388,624, just past 8
  // MiB. The loop stops at the first error.
  const std::string filler = "; " + std::string(0x100000, 'x');
  for (int i = 0; i < 8 && host.errors.empty(); ++i) host_asm::feed_line_plain(host, filler);
  ASSERT_FALSE(host.errors.empty());
  EXPECT_EQ(host.errors[0].message, "macro/REPT/IRP/IRPC expansion too large");
  const std::string script = host.script;
  // After the error the host takes no more input: the line is not added to the script, and opening
  // a conditional answers 2.
  host_asm::feed_line_plain(host, " nop");
  EXPECT_EQ(host.script, script);
  EXPECT_EQ(host_asm::open_conditional(host, " if 1", true), 2);
}

// Each pass may keep 8 MiB of expansion text; the passes of one assembly,
// over all its rounds, share 32 MiB, so a source that needs many rounds
// cannot multiply the pass budget by their number.
TEST(ExpansionBudget, PassesAndRoundsShareOneTotal) {
  encoder::install_stages();
  std::vector<AsmStatement> none;
  encoder::PassState state = encoder::new_pass_state(
      nullptr, none, "", "", "t.s", lib::pass_settings(lib::default_options()), {});
  constexpr std::uint64_t kMiB = 0x100000;
  AsmDiagnosticSink sink = error::new_sink(error::default_policy());
  for (int pass = 0; pass < 4; ++pass) {
    // Two passes a round: the second round starts from a fresh state.
    if (pass == 2) state = encoder::next_round_state(state, SymbolTable{});
    // A new pass brings back the full pass budget, while the total over the passes goes on
    // counting, also through next_round_state.
    encoder::start_pass(state, pass % 2 == 1);
    for (int i = 0; i < 8; ++i)
      ASSERT_TRUE(encoder::check_expansion_size(state, kMiB, 0, 1, sink)) << pass << " " << i;
    // Eight steps of 1 MiB are accepted, so the limit is inclusive and one byte more fails. After
    // the fourth pass the total has reached 4 * 8 = 32 MiB as well.
    EXPECT_FALSE(encoder::check_expansion_size(state, 1, 0, 1, sink)) << pass;
  }
  const std::string run_total =
      "macro/REPT/IRP/IRPC expansion too large: the passes over the source expanded more than 32 "
      "MiB of text";
  ASSERT_EQ(sink.records.size(), 4u);
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(sink.records[i].message, "macro/REPT/IRP/IRPC expansion too large");
  // In the fourth pass both limits are reached at once, and the message about the total is the one
  // given.
  EXPECT_EQ(sink.records[3].message, run_total);
  // The fifth pass has its own budget untouched, yet its first byte is refused because the shared
  // total is spent.
  encoder::start_pass(state, false);
  EXPECT_FALSE(encoder::check_expansion_size(state, 1, 0, 1, sink));
  ASSERT_EQ(sink.records.size(), 5u);
  EXPECT_EQ(sink.records.back().message, run_total);
  // The total stops every later expansion of the pass without a second report.
  EXPECT_FALSE(encoder::check_expansion_size(state, 1, 0, 1, sink));
  EXPECT_EQ(sink.records.size(), 5u);
}

// A deferred REPT body run again by the definition replay: the count and
// the equates are evaluated at the REPT's site, labels take the site's
// location, and a non-local label becomes the scope of the local names
// after it.
struct DeferredReptRun {
  // The state is given the address of mem and the statements. Both are declared ahead of it, and
  // members are destroyed in reverse order, so they outlive it.
  fs::MemFs mem = fs::mem::new_posix_mem_fs();
  std::string text;
  std::vector<AsmStatement> statements;
  encoder::PassState state;
  AsmDiagnosticSink sink = error::new_sink(error::default_policy());

  explicit DeferredReptRun(std::string source) : text(std::move(source)) {
    AsmOptions options;
    options.dialect = Dialect::Devpac3;
    // Parsing has a sink of its own, so what a test finds in the member sink comes from the replay
    // alone.
    AsmDiagnosticSink parse_sink = error::new_sink(options.policy);
    SharedStateHandle shared = stages::installed().parser.new_shared_state();
    statements = frontend::parse_source(options.dialect, lib::dialect_syntax_defaults(options),
                                        text, "t.s", shared, KnownNames{}, parse_sink)
                     .statements;
    state = encoder::new_pass_state(&mem, statements, text, text, "t.s",
                                    lib::pass_settings(options), {});
    // The pass is begun here so that a test can define its starting symbols in the pass the REPT
    // then runs in.
    symbol::begin_pass(state.symbols);
  }
  // Runs the first statement (a REPT) at a text location of 0x10.
  std::uint32_t run() {
    encoder::DefinitionSite site;
    site.location = 0x10;
    site.file_name = "t.s";
    const AsmStatement& rept = statements.at(0);
    // The result is the number of equates or counts that could not be evaluated, kept apart from
    // the errors in sink.
    return encoder::run_deferred_rept(state, *rept.value(), rept.extra().body, site, rept.span_start,
                                      rept.span_end, sink);
  }
  std::optional<std::int32_t> value(std::string_view name) const {
    const SymbolEntry* e = symbol::lookup(state.symbols, name);
    // An unknown name and a name without a value look alike to the tests: both give nullopt.
    if (!e || !e->has_value) return std::nullopt;
    return e->value;
  }
};

TEST(DeferredRept, RunsItsBodyAtTheSite) {
  // This has to come before the fixture is built, because its constructor already uses the
  // installed parser.
  encoder::install_stages();
  DeferredReptRun r(
      "\trept\tcnt\n"
      "n\tset\tn+1\n"
      "top\n"
      ".loc\tequ\tn*2\n"
      "\trept\t2\n"
      "m\tset\tm+1\n"
      "\tendr\n"
      "\tendr\n");
  symbol::define_symbol(r.state.symbols, "cnt", 3, SymbolSection::absolute(), 0, 0);
  symbol::define_symbol(r.state.symbols, "n", 0, SymbolSection::absolute(), 0, 0);
  symbol::define_symbol(r.state.symbols, "m", 0, SymbolSection::absolute(), 0, 0);
  EXPECT_EQ(r.run(), 0u);
  // Starting at 0, n goes up by one in each of the cnt = 3 repetitions.
  EXPECT_EQ(r.value("n"), 3);
  EXPECT_EQ(r.value("m"), 6);  // the nested REPT runs twice per repetition
  // The body emits nothing, so the label has the site's location 0x10 in each repetition.
  EXPECT_EQ(r.value("top"), 0x10);
  const LabelField& loc = r.statements.at(0).payload().body.at(2).label;
  ASSERT_TRUE(loc.is_local);
  // The local name belongs to "top", the label before it, and must be looked up in its qualified
  // form. Its equate gives 2, 4 and 6 in turn, and the repeats raise no error.
  EXPECT_EQ(r.value(symbol::qualify_local("top", loc.name, false)), 6);
  EXPECT_EQ(r.state.scope, "top");
  EXPECT_FALSE(r.sink.has_errors);
}

TEST(DeferredRept, CountsAtTheLimitsAndUnknownCounts) {
  encoder::install_stages();
  struct Case {
    std::optional<std::int32_t> count;  // none: the count is an undefined name
    std::uint32_t failures;
    std::optional<std::int32_t> n;
    bool error;
  } const cases[] = {
      {0x100000, 0, 0x100000, false},
      {0x100001, 0, 0, true},  // "REPT count too large", nothing runs
      {-5, 0, 0, false},
      {0, 0, 0, false},
      {std::nullopt, 1, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count.value_or(-1));
    // Each case needs a new fixture, since n and the error flag would otherwise carry over.
    DeferredReptRun r("\trept\tcnt\nn\tset\tn+1\n\tendr\n");
    if (c.count)
      symbol::define_symbol(r.state.symbols, "cnt", *c.count, SymbolSection::absolute(), 0, 0);
    symbol::define_symbol(r.state.symbols, "n", 0, SymbolSection::absolute(), 0, 0);
    EXPECT_EQ(r.run(), c.failures);
    EXPECT_EQ(r.value("n"), c.n);
    EXPECT_EQ(r.sink.has_errors, c.error);
    if (c.error) {
      ASSERT_FALSE(r.sink.records.empty());
      EXPECT_EQ(r.sink.records.front().message, "REPT count too large");
    }
  }
}

TEST(DeferredRept, EquatesThatDefineNothingAreFailures) {
  encoder::install_stages();
  DeferredReptRun r("\trept\t2\nx\tequ\tnowhere+1\n\tendr\n");
  // The undefined operand makes the equate fail once in each of the two repetitions, and x is left
  // without a value.
  EXPECT_EQ(r.run(), 2u);
  EXPECT_EQ(r.value("x"), std::nullopt);
}

TEST(DeferredRept, DefinitionOnlyBodies) {
  encoder::install_stages();
  struct Case {
    const char* source;
    bool deferred;
  } const cases[] = {
      {"\trept\t2\nx\tset\t1\nlab\n\tendr\n", true},
      {"\trept\t2\n\trept\t3\ny\tequ\t2\n\tendr\n\tendr\n", true},
      {"\trept\t2\n\tdc.b\t1\n\tendr\n", false},
      {"\trept\t2\n\trept\t3\n\tnop\n\tendr\n\tendr\n", false},
      {"\trept\t2\nr\treg\td0-d2\n\tendr\n", false},
      {"lab\trept\t2\nx\tset\t1\n\tendr\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    DeferredReptRun r(c.source);
    ASSERT_FALSE(r.statements.empty());
    const AsmStatement& s = r.statements.front();
    EXPECT_EQ(encoder::is_definition_only(s), c.deferred);
  }
}

// The words some dialects write in the mnemonic field as directives are
// told from instructions in any case; a word of another length, or one
// that only shares a prefix or a first letter, is an instruction.
TEST(DirectiveLikeMnemonics, WordsInAnyCaseAndNothingElse) {
  struct Case {
    const char* word;
    bool directive;
  } const cases[] = {
      {"RUN", true},      {"fail", true},      {"Weak", true},     {"xref", true},
      {"XDEF", true},     {"globl", true},     {"ERROR", true},    {"entry", true},
      {"ExTrN", true},    {"align", true},     {"extern", true},   {"EXPORT", true},
      {"import", true},   {"Global", true},    {"txtlong", true},  {"DATLONG", true},
      {"bsslong", true},  {"rts", false},      {"add", false},     {"bra", false},
      {"addi", false},    {"xdefs", false},    {"alig", false},    {"aligns", false},
      {"globals", false}, {"txtlongs", false}, {"bsslon", false},  {"ru", false},
      {"", false},        {"fail2", false},    {"extrn.l", false}, {"eor", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(encoder::is_directive_like_mnemonic(c.word), c.directive);
  }
}

// The layout pass records where expansions end early only while the GOTO
// machinery is in use: a target is pending, or a macro whose body holds a
// GOTO statement runs. The word in a comment or in a name does not count.
TEST(GotoHistory, RecordedOnlyWhileGotoIsInUse) {
  encoder::install_stages();
  struct Case {
    const char* source;
    bool recorded;
  } const cases[] = {
      {"m1 macro\n ; GOTO in a comment\n mexit\n endm\n m1\n", false},
      {"m1 macro\ngoto_count equ 1\n mexit\n endm\n m1\n", false},
      {"m1 macro\n goto done\n nop\n:done\n mexit\n endm\n m1\n", true},
      {"m1 macro\n goto nowhere\n endm\n m1\n", true},
      {"outer macro\ninner macro\n goto x\n:x\n endm\n mexit\n endm\n outer\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    fs::MemFs mem = fs::mem::new_posix_mem_fs();
    AsmOptions options;
    options.dialect = Dialect::Rmac;
    const std::string text = c.source;
    AsmDiagnosticSink sink = error::new_sink(options.policy);
    SharedStateHandle shared = stages::installed().parser.new_shared_state();
    std::vector<AsmStatement> statements =
        frontend::parse_source(options.dialect, lib::dialect_syntax_defaults(options), text, "g.s",
                               shared, KnownNames{}, sink)
            .statements;
    // A source that failed to parse could leave the history empty and so pass for a case that
    // records nothing.
    ASSERT_FALSE(sink.has_errors);
    encoder::PassState state = encoder::new_pass_state(&mem, statements, text, text, "g.s",
                                                       lib::pass_settings(options), {});
    // The flag true selects the layout pass, the one whose history is examined here.
    encoder::run_pass(state, true, sink);
    EXPECT_EQ(!state.expansion_history.empty(), c.recorded);
  }
}

}  // namespace
}  // namespace asm_core
