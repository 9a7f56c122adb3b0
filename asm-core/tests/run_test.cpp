// The assembly run and its output checks, with stand-ins for the later
// stages: a line parser that makes one statement per line, a pass driver
// and an ELF writer that each test sets up.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <map>

#include "asm-core/assemble.hpp"
#include "asm-core/foreign_objects.hpp"
#include "asm-core/frontend.hpp"
#include "asm-core/setstr_state.hpp"
#include "asm-core/stages.hpp"
#include "support/mem_tree.hpp"

namespace asm_core {

namespace {

// What the stand-in parser's name declarations saw, keyed by the shared
// state they were made for.
std::map<const SharedState*, std::vector<std::string>> g_declared;

// The work a test wants done in the pass stage. It runs inside the assemble call, so a test may
// capture its own locals by reference, and SetUp clears it so that no hook outlives its test.
std::function<void(PassContext&, AsmDiagnosticSink&)> g_passes;
// Counts how often the run asked for size optimisation; SetUp resets it to 0.
int g_size_opt_calls = 0;

// One statement per line: the first identifier is the mnemonic; OPSYN
// makes kind 38, a line "drop" reports a dropped directive by policy.
ParsedStatements line_parser(stages::ParseRequest req, AsmDiagnosticSink& sink) {
  ParsedStatements out;
  // True until the first token of a line has been seen, of whatever kind. A line that starts with
  // something other than an identifier therefore makes no statement, and operands are passed over:
  // " opsyn a,b" gives one statement.
  bool line_start = true;
  for (const AsmToken& t : req.tokens) {
    if (t.kind == AsmTokenKind::Newline) {
      line_start = true;
      continue;
    }
    if (t.kind == AsmTokenKind::Identifier && line_start) {
      AsmStatement s;
      // The parser keeps a size suffix apart from the mnemonic.
      s.mnemonic = t.text.substr(0, t.text.find('.'));
      s.kind = lib::to_upper_ascii(t.text) == "OPSYN" ? stmt_kind::kOpsyn : stmt_kind::kInstruction;
      s.span_start = t.start;
      s.span_end = t.end;
      // The spelling must match exactly. The line still makes a statement, so the diagnostic is
      // the one thing that sets it apart from an instruction.
      if (t.text == "drop") {
        error::report_by_policy(sink, DiagnosticCategory::DirectiveDropped, req.file_name, t.start,
                                t.end, "directive dropped");
      }
      out.statements.push_back(std::move(s));
    }
    line_start = false;
  }
  return out;
}

class Run : public ::testing::Test {
 protected:
  // The stand-ins go in for each test and the stages found before come
  // back after it: other suites of this binary install stages of their
  // own, in any order with these.
  void SetUp() override {
    // The installed stages have to be saved before the install below replaces them.
    previous_ = stages::installed();
    {
      stages::Stages s;
      s.parser.parse = line_parser;
      s.parser.new_shared_state = [] { return std::make_shared<SharedState>(); };
      // Writes each declaration as name:scope=value with "local " in front where it applies, so a
      // test can compare plain strings. A local .x with an empty scope and value 1 reads "local
      // .x:=1".
      s.parser.declare_name = [](SharedState& st, std::string_view name, bool local,
                                 std::string_view scope, std::int64_t v) {
        g_declared[&st].push_back(fmt::format("{}{}:{}={}", local ? "local " : "", name, scope, v));
      };
      // With no hook set the passes do nothing, and the sections stay as the run prepared them.
      s.passes.run_passes = [](PassContext& c, AsmDiagnosticSink& sink) {
        if (g_passes) g_passes(c, sink);
      };
      // Leaves the statements alone and counts the call, which is what
      // OpsynSwitchesSizeOptimisationOff looks at.
      s.passes.apply_size_optimizations = [](std::vector<AsmStatement>&, std::uint32_t, Dialect,
                                             int) { ++g_size_opt_calls; };
      // The foreign objects go through their real writers.
      s.writers.write_foreign_object = foreign::write_foreign_stage;
      // The object is the letters ELF followed by the bytes of the text section. Tests can
      // therefore work out sizes as 3 plus the text length. Returning nullopt reports no error.
      s.writers.write_elf_object = [](std::vector<std::uint8_t>& out, const PassContext& c, bool,
                                      bool, bool) -> std::optional<std::string> {
        out = section::finished_bytes(c.sections.text);
        out.insert(out.begin(), {'E', 'L', 'F'});
        return std::nullopt;
      };
      stages::install(std::move(s));
    }
    g_passes = nullptr;
    g_size_opt_calls = 0;
  }
  void TearDown() override { stages::install(std::move(previous_)); }

 private:
  stages::Stages previous_;
};

// Nothing is emitted, so the object is the writer's three letters alone.
TEST_F(Run, EmptyTextAssembles) {
  auto r = lib::assemble_in_memory("", "empty.s", lib::default_options());
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->object, (std::vector<std::uint8_t>{'E', 'L', 'F'}));
  EXPECT_TRUE(r->diagnostics.empty());
}

TEST_F(Run, MissingIncludeFailsEarlyWithResolvedLine) {
  auto r = lib::assemble_in_memory(" nop\n include nothere.s\n", "main.s", lib::default_options());
  ASSERT_FALSE(r.ok());
  ASSERT_EQ(r.error().size(), 1u);
  const AsmDiagnostic& d = r.error()[0];
  // The include is refused with a single diagnostic at its own line, and no further errors follow
  // from the text that could not be read.
  EXPECT_EQ(d.message, "cannot find include file 'nothere.s'");
  EXPECT_EQ(d.file, "main.s");
  EXPECT_EQ(d.line, 2u);
}

TEST_F(Run, IncludedLinesReportTheirOwnFile) {
  fs::MemFs mem = fs::mem::new_posix_mem_fs();
  testing::put_file(mem, "inc.s", " nop\n bad\n");
  // The hook reports against the main file's name and the span in the joined text. The run itself
  // has to turn that into the included file and its line.
  g_passes = [](PassContext& c, AsmDiagnosticSink& sink) {
    for (const auto& s : c.statements) {
      if (s.mnemonic == "bad") {
        error::report_error(sink, DiagnosticCategory::OperandError, c.file_name, s.span_start,
                            s.span_end, "bad operand");
      }
    }
  };
  auto r = lib::assemble_source(" nop\n include inc.s\n", "main.s", lib::default_options(), mem);
  ASSERT_FALSE(r.ok());
  ASSERT_EQ(r.error().size(), 1u);
  EXPECT_EQ(r.error()[0].file, "inc.s");
  EXPECT_EQ(r.error()[0].line, 2u);
  EXPECT_EQ(r.error()[0].column, 2u);
}

// The refusal needs both the Josy dialect and strict_dialect; taking away either one lets the same
// instruction through. The mixed case of the first source shows that the mnemonic is matched
// without regard to case.
TEST_F(Run, StrictJosyRefusesFsincos) {
  AsmOptions o;
  o.dialect = Dialect::Josy;
  o.strict_dialect = true;
  auto r = lib::assemble_in_memory(" FSinCos.x fp0,fp1:fp2\n", "j.s", o);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error()[0].message, "Josy does not implement fsincos (--strict-dialect)");
  EXPECT_EQ(r.error()[0].line, 1u);
  o.strict_dialect = false;
  EXPECT_TRUE(lib::assemble_in_memory(" fsincos.x fp0,fp1:fp2\n", "j.s", o).ok());
  o.dialect = Dialect::Devpac3;
  o.strict_dialect = true;
  EXPECT_TRUE(lib::assemble_in_memory(" fsincos.x fp0,fp1:fp2\n", "j.s", o).ok());
}

TEST_F(Run, StrictDialectMakesDroppedDirectivesErrors) {
  AsmOptions o;
  // Policy 0 lets the dropped directive pass. The strict setting must win over it, as the second
  // run keeps the policy and still fails.
  o.policy[static_cast<std::size_t>(DiagnosticCategory::DirectiveDropped)] = 0;
  EXPECT_TRUE(lib::assemble_in_memory("drop\n", "d.s", o).ok());
  o.strict_dialect = true;
  auto r = lib::assemble_in_memory("drop\n", "d.s", o);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error()[0].message, "directive dropped");
}

TEST_F(Run, OpsynSwitchesSizeOptimisationOff) {
  EXPECT_TRUE(lib::assemble_in_memory(" nop\n", "a.s", lib::default_options()).ok());
  EXPECT_EQ(g_size_opt_calls, 1);
  // The second source differs by its OPSYN line, and the count stays at 1 from the first run.
  EXPECT_TRUE(lib::assemble_in_memory(" nop\n opsyn a,b\n", "a.s", lib::default_options()).ok());
  EXPECT_EQ(g_size_opt_calls, 1);
}

TEST_F(Run, DefinesReachTheSharedStateAndTheSymbols) {
  AsmOptions o;
  // The second value is wider than 32 bits. The shared state gets it whole as 4294967298, while
  // the symbol keeps the low 32 bits, which are 2.
  o.defines = {{".x", 1}, {"y", 0x100000002}};
  std::vector<std::string> declared;
  std::int32_t y = 0;
  // The checks look from inside the passes, so the defines must have reached both places before
  // the first pass begins.
  g_passes = [&](PassContext& c, AsmDiagnosticSink&) {
    declared = g_declared[c.shared_state.get()];
    y = symbol::lookup(c.symbols, "y")->value;
    EXPECT_TRUE(symbol::lookup(c.symbols, ".x")->section.is_absolute());
  };
  ASSERT_TRUE(lib::assemble_in_memory("", "a.s", o).ok());
  EXPECT_EQ(declared, (std::vector<std::string>{"local .x:=1", "y:=4294967298"}));
  EXPECT_EQ(y, 2);
}

TEST_F(Run, MadmacPadsAnOddTextSection) {
  // Emits one byte into the section that is current at the start, which is the text section.
  g_passes = [](PassContext& c, AsmDiagnosticSink&) { section::emit_byte(c.sections, 0x4E); };
  AsmOptions o;
  o.dialect = Dialect::Madmac;
  auto r = lib::assemble_in_memory("", "m.s", o);
  ASSERT_TRUE(r.ok());
  // Madmac pads the single byte to two, so the object has 3 + 2 bytes. Vasm leaves it at one,
  // giving 3 + 1.
  EXPECT_EQ(r->object.size(), 3u + 2u);
  o.dialect = Dialect::Vasm;
  r = lib::assemble_in_memory("", "m.s", o);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->object.size(), 3u + 1u);
}

TEST_F(Run, DiagnosticLimitNotice) {
  g_passes = [](PassContext& c, AsmDiagnosticSink& sink) {
    for (std::uint32_t i = 0; i < 2500; ++i) {
      error::report_error_owned(sink, DiagnosticCategory::OperandError, c.file_name, 0, 0,
                                fmt::format("error {}", i));
    }
  };
  auto r = lib::assemble_in_memory("", "a.s", lib::default_options());
  ASSERT_FALSE(r.ok());
  // Of 2500 errors the first 2000 are kept, and one notice comes after them with the count of the
  // other 500.
  ASSERT_EQ(r.error().size(), 2001u);
  EXPECT_EQ(r.error().back().message,
            "500 further diagnostic(s) suppressed (diagnostic limit reached)");
  EXPECT_EQ(r.error().back().severity, 1);
}

TEST_F(Run, BytesEntryDropsWarnings) {
  g_passes = [](PassContext& c, AsmDiagnosticSink& sink) {
    error::report_warning(sink, DiagnosticCategory::EaMode, c.file_name, 0, 0, "careful");
  };
  auto full = lib::assemble_in_memory("", "a.s", lib::default_options());
  ASSERT_TRUE(full.ok());
  EXPECT_EQ(full->diagnostics.size(), 1u);
  // This entry returns the object's bytes alone, so there is no place for the warning, and the
  // warning does not make it fail.
  auto bytes = lib::assemble_builtin_source("", "a.s", lib::default_options());
  ASSERT_TRUE(bytes.ok());
  EXPECT_EQ(bytes->size(), 3u);
}

TEST_F(Run, ProbeRefusesVsync) {
  AsmStatement s;
  s.mnemonic = "vsync";
  EXPECT_FALSE(lib::probe_native_precedence(s, lib::default_options()));
}

TEST_F(Run, ReportsOnlyWritesNoObject) {
  AsmOptions o;
  o.reports_only = true;
  auto r = lib::assemble_in_memory("", "a.s", o);
  ASSERT_TRUE(r.ok());
  // Even an empty source would give three bytes through the installed ELF writer, so an empty
  // object shows that no written bytes were returned.
  EXPECT_TRUE(r->object.empty());
}

// A run the process ends after keeps its statements to the exit; what it
// makes is what any run makes, and a second such run hands the first's
// statements back.
TEST_F(Run, LastRunMakesWhatAnyRunMakes) {
  // Each statement makes a warning that carries its mnemonic. Lost, repeated or stale statements
  // would thus show in the diagnostics, which the object bytes would not reveal.
  g_passes = [](PassContext& c, AsmDiagnosticSink& sink) {
    for (const AsmStatement& s : c.statements)
      error::report_warning(sink, DiagnosticCategory::EaMode, c.file_name, s.span_start,
                            s.span_end, s.mnemonic);
  };
  const std::string_view text = " nop\n rts\n bra\n";
  AsmOptions o = lib::default_options();
  auto plain = lib::assemble_in_memory(text, "a.s", o);
  ASSERT_TRUE(plain.ok());
  ASSERT_EQ(plain->diagnostics.size(), 3u);
  o.last_run = true;
  for (int round = 0; round < 2; ++round) {
    auto last = lib::assemble_in_memory(text, "a.s", o);
    ASSERT_TRUE(last.ok());
    EXPECT_EQ(last->object, plain->object);
    // The sizes must agree before the loop, as it uses the same index into both vectors.
    ASSERT_EQ(last->diagnostics.size(), plain->diagnostics.size());
    for (std::size_t i = 0; i < last->diagnostics.size(); ++i)
      EXPECT_EQ(last->diagnostics[i].message, plain->diagnostics[i].message) << i;
  }
}

TEST_F(Run, DependenciesAreSortedPaths) {
  fs::MemFs mem = fs::mem::new_posix_mem_fs();
  testing::put_file(mem, "b.s", "");
  testing::put_file(mem, "a/z.s", "");
  testing::put_file(mem, "a-b.s", "");
  auto r = lib::assemble_source(" include b.s\n include a-b.s\n include a/z.s\n", "m.s",
                                lib::default_options(), mem);
  ASSERT_TRUE(r.ok());
  // Paths are ordered by their components, not as plain strings. The directory "a" comes before
  // "a-b.s", although the character '-' sorts before '/' and a string comparison would put a-b.s
  // first.
  EXPECT_EQ(r->dependencies, (std::vector<std::string>{"a/z.s", "a-b.s", "b.s"}));
}

// The output checks, one case each; the message begins as given.
struct CheckCase {
  // Becomes the last part of the test's name. GoogleTest wants it unique in the suite and made of
  // letters, digits and underscores.
  const char* name;
  // Runs as the pass stage and puts the sections into the state that the check should accept or
  // refuse.
  std::function<void(PassContext&)> fill;
  OutputKind output;
  const char* message_start;  // empty: accepted
};

class OutputChecks : public Run, public ::testing::WithParamInterface<CheckCase> {};

// The source is empty, so whatever the check finds comes from the case's fill function.
TEST_P(OutputChecks, Refusal) {
  const CheckCase& c = GetParam();
  g_passes = [&](PassContext& ctx, AsmDiagnosticSink&) { c.fill(ctx); };
  AsmOptions o;
  o.output = c.output;
  auto r = lib::assemble_in_memory("", "src/Demo.S", o);
  if (std::string_view(c.message_start).empty()) {
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().back().message);
    return;
  }
  ASSERT_FALSE(r.ok());
  const AsmDiagnostic& d = r.error().back();
  EXPECT_EQ(d.message.rfind(c.message_start, 0), 0u) << d.message;
  EXPECT_EQ(d.category, DiagnosticCategory::Internal);
  EXPECT_EQ(d.file, "src/Demo.S");
  EXPECT_EQ(d.line, 0u);
}

// Section number 2 is BSS and number 1, used in two_sections, is data. Changing the current number
// sends the following emits there.
void bss_byte(PassContext& c) {
  c.sections.current_standard = 2;
  section::emit_byte(c.sections, 1);
}
// Zero bytes in BSS say nothing that the section does not already mean, so this case is accepted.
void bss_zero(PassContext& c) {
  c.sections.current_standard = 2;
  section::emit_long(c.sections, 0);
}
// The stored long is zero and would pass the check on content. The relocation is what must be
// refused, as BSS has no stored bytes for it to change.
void bss_reloc(PassContext& c) {
  c.sections.current_standard = 2;
  AsmReloc r;
  r.target = SymbolSection::bss();
  section::push_reloc(c.sections, r);
  section::emit_long(c.sections, 0);
}
// One named section is enough to decide the case, even though nothing is emitted into it.
void named(PassContext& c) {
  section::get_or_create_extra(c.sections, ".foo", 1, 0, 0, 3, 0);
}
void gst_link(PassContext& c) {
  AsmReloc r;
  r.target = std::string("far");
  r.kind = RelocKind::GstLink;
  r.addend = -2;
  section::push_reloc(c.sections, r);
}
void two_sections(PassContext& c) {
  section::emit_word(c.sections, 0x4E75);
  c.sections.current_standard = 1;
  section::emit_word(c.sections, 1);
}
// Sets the flag directly, which spares the test from emitting more than 256 MiB.
void overflow(PassContext& c) {
  c.sections.data.overflowed = true;
}

// Several fill functions appear with more than one output kind. This shows that the refusal
// depends on the format: a named section is refused for Dri and accepted for Elf and Program, and
// the GstLink relocation passes for Gst alone of the two kinds tried.
INSTANTIATE_TEST_SUITE_P(
    Cases, OutputChecks,
    ::testing::Values(
        CheckCase{"BssContent", bss_byte, OutputKind::Elf,
                  "1 byte(s) of non-zero content emitted into BSS"},
        CheckCase{"BssZero", bss_zero, OutputKind::Elf, ""},
        CheckCase{"BssReloc", bss_reloc, OutputKind::Elf,
                  "a symbol reference was emitted into BSS"},
        CheckCase{"Overflow", overflow, OutputKind::Elf,
                  "section `data` exceeds the maximum section size of 256 MiB."},
        CheckCase{"NamedDri", named, OutputKind::Dri, "GAS named sections require `--obj=elf`"},
        CheckCase{"NamedElf", named, OutputKind::Elf, ""},
        CheckCase{"NamedPrg", named, OutputKind::Program, ""},
        CheckCase{"GstLinkElf", gst_link, OutputKind::Elf,
                  "GstLink relocation requires GST ASM (-LINK) output; use --dialect=gstasm"},
        CheckCase{"GstLinkGst", gst_link, OutputKind::Gst, ""},
        CheckCase{"RawEmpty", [](PassContext&) {}, OutputKind::RawImage, ""},
        CheckCase{"RawTwoSections", two_sections, OutputKind::RawImage,
                  "raw flat output cannot hold overlapping sections, but 2 sections hold content "
                  "(text, data)."}),
    [](const ::testing::TestParamInfo<CheckCase>& i) { return std::string(i.param.name); });

// Calls write_output on a context built by hand, without the fixture and its stages. The refusal
// comes from the check on the output kind.
TEST(OutputChecksText, NamedSectionsAreListed) {
  PassContext c;
  section::get_or_create_extra(c.sections, ".foo", 1, 0, 0, 3, 0);
  section::get_or_create_extra(c.sections, "bar", 1, 0, 0, 3, 0);
  AsmOptions o;
  o.output = OutputKind::Dri;
  auto r = lib::write_output(c, o, "x.s", false);
  ASSERT_FALSE(r.ok());
  const std::string& m = r.error().message;
  // The compared tail is 22 characters long, the length of the expected text. The sections appear
  // in the order they were made, and "bar" is listed with a leading dot that it was not given.
  EXPECT_EQ(m.substr(m.size() - 22), "section(s): .foo, .bar");
}

}  // namespace
}  // namespace asm_core
