// Runs of plain data lines: the parser joins label-less lines of plain
// numbers of one size into one statement when asked, and what a unit
// assembles to is the same either way. A listing asks the statements line
// by line, so a unit assembled with one is parsed without joining: its
// object and messages are the ones to compare against.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "asm-core/assemble.hpp"
#include "asm-core/dialect.hpp"
#include "asm-core/frontend.hpp"
#include "asm-core/pass_state.hpp"
#include "asm-core/statement.hpp"

namespace asm_core {
namespace {

// The real stages are installed on this file's first use, not at
// start-up: the binary's other tests set up stages of their own.
void install_stages_once() {
  static const bool installed = (encoder::install_stages(), true);
  (void)installed;
}

template <class... Args>
auto assemble_for_runs(Args&&... args) {
  install_stages_once();
  return lib::assemble_in_memory(std::forward<Args>(args)...);
}

std::vector<AsmStatement> parse_runs(Dialect d, const std::string& text, bool join) {
  install_stages_once();
  AsmDiagnosticSink sink = error::new_sink(error::default_policy());
  return frontend::parse_source(d, dialect::syntax_flags_for(d), text, "t.s", nullptr,
                                std::nullopt, sink, join)
      .statements;
}

std::string table_lines(int lines) {
  std::string t;
  for (int i = 0; i < lines; ++i) {
    t += "\t.byte ";
    for (int k = 0; k < 16; ++k) t += fmt::format("{}{}", k ? "," : "", (i * 16 + k) % 256);
    t += '\n';
  }
  return t;
}

TEST(DataRuns, WhichLinesJoin) {
  struct Case {
    const char* name;
    std::string text;
    std::size_t joined, apart;
  };
  const std::vector<Case> cases = {
      {"one size", "\t.byte 1,2\n\t.byte 3\n\t.byte 4,5,6\n", 1, 3},
      {"sizes change", "\t.byte 1\n\t.word 2\n\t.word 3\n\t.long 4\n", 3, 4},
      {"a label line between", "\t.byte 1\nx:\n\t.byte 2\n", 3, 3},
      {"a labelled line starts no run", "x:\t.byte 1\n\t.byte 2\n\t.byte 3\n", 2, 3},
      {"a symbol is kept", "\t.byte 1\n\t.byte y\n\t.byte 2\n", 3, 3},
      {"negated numbers are numbers", "\t.word -1\n\t.word -2,3\n", 1, 2},
      {"an instruction between", "\t.long 1\n\tnop\n\t.long 2\n", 3, 3},
      {"floats keep their items", "\t.double 1.5\n\t.double 2.5\n", 2, 2},
      {"a run holds at most 4096 bytes", table_lines(300), 2, 300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<AsmStatement> joined = parse_runs(Dialect::Gas, c.text, true);
    EXPECT_EQ(joined.size(), c.joined);
    EXPECT_EQ(parse_runs(Dialect::Gas, c.text, false).size(), c.apart);
  }
  // A joined run spans its lines and holds their bytes in order.
  const std::string text = "\t.word 1,2\n\t.word 0x0304\n";
  const std::vector<AsmStatement> run = parse_runs(Dialect::Gas, text, true);
  const std::vector<AsmStatement> lines = parse_runs(Dialect::Gas, text, false);
  ASSERT_EQ(run.size(), 1u);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(run[0].span_start, lines[0].span_start);
  EXPECT_EQ(run[0].span_end, lines[1].span_end);
  const std::vector<std::uint8_t> bytes(run[0].data().bytes().begin(),
                                        run[0].data().bytes().end());
  EXPECT_EQ(bytes, (std::vector<std::uint8_t>{0, 1, 0, 2, 3, 4}));
  EXPECT_EQ(run[0].data().numbers(), 3u);
}

std::string run_messages(const std::vector<AsmDiagnostic>& ds) {
  std::string out;
  for (const auto& d : ds) out += fmt::format("{}:{}:{}: {}\n", d.file, d.line, d.column, d.message);
  return out;
}

// The object and the messages of a unit, parsed with its data lines
// joined (no listing) or line by line (a listing asked for).
std::string run_outcome(Dialect d, const std::string& text, bool listing) {
  AsmOptions o = lib::default_options();
  o.dialect = d;
  o.listing = listing;
  auto r = assemble_for_runs(text, "t.s", o);
  if (!r.ok()) return "failed:\n" + run_messages(r.error());
  std::string out(r.value().object.begin(), r.value().object.end());
  return out + "\n--- messages\n" + run_messages(r.value().diagnostics);
}

TEST(DataRuns, JoinedLinesAssembleAsTheLinesDo) {
  struct Case {
    const char* name;
    Dialect dialect;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"bytes and words", Dialect::Gas,
       "\t.byte 1,2,3\n\t.byte 4\n\t.word 5,6\n\t.word 7\nx:\t.long 8\n\t.long 9,10\n\tnop\n"},
      {"odd bytes before words", Dialect::Devpac3,
       "\tdc.b 1\n\tdc.b 2,3\n\tdc.w 4\n\tdc.w 5\n\tdc.l 6\n\tdc.l 7\n"},
      {"strings and bytes", Dialect::Gas, "\t.ascii \"ab\"\n\t.byte 0\n\t.string \"cd\"\n"},
      {"a table longer than a run", Dialect::Gas, table_lines(600) + "y:\t.long y\n"},
      {"bss data is counted", Dialect::Gas, "\t.bss\n\t.byte 1\n\t.byte 2,3\n\t.word 4\n"},
      {"an offset block", Dialect::Devpac3,
       "\toffset 0\n\tdc.w 1\n\tdc.w 2\nf:\tdc.l 3\n\tsection text\n\tdc.w f\n\tdc.w 5\n"},
      {"Alcyon long data", Dialect::Alcyon, "\tdc.l 1\n\tdc.l 2\n\tdc.l 3\n"},
      {"values out of range", Dialect::Gas, "\t.byte 1\n\t.byte 300\n\t.byte 2\n\t.word 70000\n"},
      {"a line marker inside a run", Dialect::Gas,
       "\t.byte 1\n# 7 \"x.s\"\n\t.byte 2\n\t.byte 3\n\t.byte 300\n\t.word 1\n\t.word 70000\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(run_outcome(c.dialect, c.text, false), run_outcome(c.dialect, c.text, true));
  }
}

}  // namespace
}  // namespace asm_core
