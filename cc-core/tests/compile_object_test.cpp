// The roads from a C unit to an object: the direct and the text road give
// the same object, only the text road writes the assembly dumps, failures
// carry the records their stage leaves, the peephole's gate and the
// callee-save audit's lines.
#include "cc-core/lib/compile_object.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "backend/codegen/allocation_memo.hpp"
#include "cc-core/front_end.hpp"
#include "cc-core/lib/asm_bridge.hpp"
#include "fs/mem_fs.hpp"
#include "test_support/peer.hpp"

namespace cc_core::lib {
namespace {

constexpr const char* kDataUnit =
    "int counter = 7;\nconst char *greeting = \"hi\";\nstatic const short table[3] = {1, 2, 3};\n"
    "const short *table_at = table;\n";

CcContext mem_context(std::shared_ptr<fs::FileSystem> fs = fs::shared_posix_mem_fs()) {
  return context::new_cc_context(std::move(fs));
}

TEST(CompileObject, DirectAndTextRoadsGiveOneObject) {
  auto fs = fs::shared_posix_mem_fs();
  CompileOptions o;
  o.dump_dir = "/dumps";
  for (std::uint8_t level : {0, 2}) {
    SCOPED_TRACE(level);
    o.opt_flags.level = level;
    auto direct = compile_unit_direct(kDataUnit, "unit.c", o, mem_context(fs));
    ASSERT_TRUE(direct.ok()) << (direct.ok() ? "" : direct.error().front().message);
    EXPECT_FALSE(fs->exists("/dumps/A07-O" + std::to_string(level) + "-asm-raw.s"));
    auto text = compile_unit_text_asm(kDataUnit, "unit.c", o, mem_context(fs));
    ASSERT_TRUE(text.ok());
    EXPECT_EQ(direct.value().object, text.value().object);
    EXPECT_TRUE(fs->exists("/dumps/A07-O" + std::to_string(level) + "-asm-raw.s"));
    EXPECT_TRUE(fs->exists("/dumps/A08-O" + std::to_string(level) + "-asm-final.s"));
    auto unit = compile_unit_object(kDataUnit, "unit.c", o, mem_context(fs));
    ASSERT_TRUE(unit.ok());
    EXPECT_EQ(unit.value().object, direct.value().object);
    auto member = compile_runtime_member(kDataUnit, "unit.c", o, mem_context(fs));
    ASSERT_TRUE(member.ok());
    EXPECT_EQ(member.value().object, direct.value().object);
  }
}

TEST(CompileObject, TrialTextIsTheTextRoadsText) {
  auto fs = fs::shared_posix_mem_fs();
  CompileOptions o;
  o.dump_dir = "/d";
  auto trial = compile_unit_to_asm_trial(kDataUnit, "unit.c", o, mem_context(fs));
  ASSERT_TRUE(trial.ok());
  auto final_text = fs->read("/d/A08-O0-asm-final.s");
  ASSERT_TRUE(final_text.ok());
  EXPECT_EQ(std::string(final_text->begin(), final_text->end()), trial.value().text);
  EXPECT_NE(trial.value().text.find("_counter"), std::string::npos);
}

TEST(CompileObject, ObjectPassesStrictElfLint) {
  auto r = compile_unit_direct(kDataUnit, "unit.c", CompileOptions{}, mem_context());
  ASSERT_TRUE(r.ok());
  test_support::TempDir dir("kz_compile_object");
  const std::string path = dir.write("unit.o", r.value().object);
  auto lint = test_support::run_peer("eu-elflint --strict " + path, test_support::PeerOutput::WithErrors);
  if (lint.status == -1) GTEST_SKIP() << "eu-elflint missing";
  EXPECT_EQ(lint.status, 0) << lint.output;
}

TEST(CompileObject, FrontEndFailureKeepsEveryRecord) {
  // The warning of the first line and the error of the second both come back.
  auto r = compile_unit_direct("#warning careful\nint x = ;\n", "bad.c", CompileOptions{}, mem_context());
  ASSERT_FALSE(r.ok());
  bool warning = false, error = false;
  for (const auto& d : r.error()) {
    warning |= d.severity == Severity::Warning;
    error |= d.severity == Severity::Error;
  }
  EXPECT_TRUE(warning);
  EXPECT_TRUE(error);
}

// A loop whose body is larger than a word branch reaches.
std::string far_unit() {
  std::string s = "volatile int v;\nint f(int x) {\n  while (x > 0) {\n";
  for (int i = 0; i < 4000; ++i) s += "    v = " + std::to_string(i) + ";\n";
  return s + "    x = x - v;\n  }\n  return x;\n}\n";
}

TEST(CompileObject, FarBranchesOnlyThroughTheRetry) {
  const std::string unit = far_unit();
  auto fs = fs::shared_posix_mem_fs();
  CompileOptions o;
  o.dump_dir = "/d";
  // The text of a word-branch attempt does not assemble on the 68000...
  auto module = compile_unit_to_module(unit, "far.c", o, mem_context(fs));
  ASSERT_TRUE(module.ok());
  auto text = codegen::module_assembly_text(module.value().module, o, mem_context(fs));
  ASSERT_TRUE(text.ok());
  auto first = assemble_generated_text(text.value(), "far.c", o);
  ASSERT_FALSE(first.ok());
  ASSERT_TRUE(far_branch_retry_options(o, first.error()).has_value());
  // ...so both roads compile the unit a second time with far branches, and
  // the dumps of the text road hold that attempt.
  auto direct = compile_unit_direct(unit, "far.c", o, mem_context(fs));
  ASSERT_TRUE(direct.ok());
  auto text_road = compile_unit_text_asm(unit, "far.c", o, mem_context(fs));
  ASSERT_TRUE(text_road.ok());
  EXPECT_EQ(direct.value().object, text_road.value().object);
  // ...and -S writes the text of the far attempt, which assembles to the
  // object of the direct road.
  auto listing = compile_unit_to_asm(unit, "far.c", o, mem_context(fs));
  ASSERT_TRUE(listing.ok());
  auto listed = assemble_generated_text(listing.value().text, "far.c", o);
  ASSERT_TRUE(listed.ok());
  EXPECT_EQ(listed.value().object, direct.value().object);
  for (const char* dump : {"/d/A07-O0-asm-raw.s", "/d/A08-O0-asm-final.s"}) {
    auto bytes = fs->read(dump);
    ASSERT_TRUE(bytes.ok()) << dump;
    EXPECT_NE(std::string(bytes->begin(), bytes->end()).find("jmp"), std::string::npos) << dump;
  }
  // Far branches asked for already: no second attempt, the same object.
  CompileOptions far = o;
  far.opt_flags.far_branches = 1;
  EXPECT_FALSE(far_branch_retry_options(far, first.error()).has_value());
  auto asked = compile_unit_direct(unit, "far.c", far, mem_context(fs));
  ASSERT_TRUE(asked.ok());
  EXPECT_EQ(asked.value().object, direct.value().object);
  // The retry reuses the first attempt's module: its text is the text of a
  // compilation that asked for far branches from the start.
  auto retried_text = compile_unit_to_asm_trial(unit, "far.c", o, mem_context(fs));
  auto asked_text = compile_unit_to_asm_trial(unit, "far.c", far, mem_context(fs));
  ASSERT_TRUE(retried_text.ok());
  ASSERT_TRUE(asked_text.ok());
  EXPECT_EQ(retried_text.value().text, asked_text.value().text);
}

// Calls in assembly text, inside a function and at file scope, to a
// function of the unit beyond a word branch's reach: the far attempt
// writes them as absolute calls, which reach it.
TEST(CompileObject, AssemblyCallsReachAFarTargetThroughTheRetry) {
  std::string unit =
      "__asm__(\"_first_hop:\\n\\tjbsr _target\\n\\trts\");\n"
      "int caller(void) {\n  int r;\n"
      "  __asm__ volatile(\"moveq #5,d0\\n\\tjbsr _target\\n\\tmove.l d0,%0\" : \"=d\"(r) : : \"d0\", \"d1\", \"a0\", \"a1\");\n"
      "  return r;\n}\n";
  unit += far_unit();
  unit += "int target(int x) { return x + 1; }\n";
  CompileOptions o;
  auto object = compile_unit_direct(unit, "far.c", o, mem_context());
  ASSERT_TRUE(object.ok()) << object.error().front().message;
  auto text = compile_unit_to_asm_trial(unit, "far.c", o, mem_context());
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(text.value().text.find("bsr _target"), std::string::npos);
  EXPECT_NE(text.value().text.find("\tjsr _target"), std::string::npos);
  EXPECT_NE(text.value().text.find("\njsr _target"), std::string::npos);
}

// A 64-bit quotient and remainder of one pair of operands: selection
// calls one routine for both, which the IR alone does not foretell. The
// -S text declares it, at every level.
TEST(CompileObject, ListingDeclaresTheRoutinesItCalls) {
  const char* unit = "long long qr(long long a, long long b) { return a / b + a % b; }\n"
                     "unsigned long long uqr(unsigned long long a, unsigned long long b) { return a / b ^ a % b; }\n";
  for (std::uint8_t level : {0, 2}) {
    SCOPED_TRACE(level);
    CompileOptions o;
    o.opt_flags.level = level;
    auto listing = compile_unit_to_asm(unit, "qr.c", o, mem_context());
    ASSERT_TRUE(listing.ok());
    const std::string& text = listing.value().text;
    for (std::size_t at = text.find("jsr "); at != std::string::npos; at = text.find("jsr ", at + 1)) {
      std::string target = text.substr(at + 4, text.find('\n', at) - at - 4);
      if (target.starts_with("(")) target = target.substr(1, target.find(')') - 1);
      EXPECT_NE(text.find("xref " + target + "\n"), std::string::npos) << target;
    }
  }
}

// A unit whose function `big` has a loop of `statements` statements (about
// twelve bytes each), beside small functions, a dense switch (a jump table
// unless branches are far) and, with `inline_asm`, a function with inline
// assembly.
std::string mixed_unit(int statements, bool inline_asm) {
  static constexpr const char* kOps[] = {"+=", "^=", "-=", "|=", "&=", "*="};
  std::string s = "int g;\nvoid pick(int k) {\n  switch (k) {\n";
  for (int i = 0; i < 10; ++i) s += fmt::format("  case {}: g {} {}; break;\n", i, kOps[i % 6], 3 * i + 5);
  s += "  default: g = 0;\n  }\n}\n";
  s += "int small(int x) { if (x > 3) pick(x); return x + g; }\n";
  s += "long long span(long long a, long long b) { return a < b ? b - a : a % 7; }\n";
  s += "int big(int x) {\n  volatile int a[16];\n  while (x > 0) {\n";
  for (int i = 0; i < statements; ++i)
    s += fmt::format("    a[{}] = a[{}] + a[{}];\n", i % 16, (i + 5) % 16, (i + 9) % 16);
  s += "    x = x - a[3] - small(x);\n  }\n  return x;\n}\n";
  if (inline_asm) s += "int bump(int x) {\n  __asm__ volatile (\"addq.l #1,%0\" : \"+d\"(x));\n  return x;\n}\n";
  return s + "int last(int x) { return big(x) + small(x); }\n";
}

// The final text (A08) and the object of the text road.
struct TextRoad {
  std::string text;
  std::vector<std::uint8_t> object;
};
std::optional<TextRoad> text_road(const std::string& unit, CompileOptions o) {
  auto fs = fs::shared_posix_mem_fs();
  o.dump_dir = "/d";
  auto r = compile_unit_text_asm(unit, "mixed.c", o, mem_context(fs));
  auto text = fs->read(fmt::format("/d/A08-O{}-asm-final.s", o.opt_flags.level));
  if (!r.ok() || !text.ok()) return std::nullopt;
  return TextRoad{std::string(text->begin(), text->end()), std::move(r.value().object)};
}

// The text of the function labelled `symbol`, up to the next label at the
// margin that is not local.
std::string function_text(const std::string& text, const std::string& symbol) {
  const std::size_t at = text.find("\n" + symbol + ":\n");
  if (at == std::string::npos) return {};
  return text.substr(at + 1, text.find("\n_", at + 1) - at);
}

// Through the retry only the function out of reach (`big`) takes far
// branches: the functions beside it keep the text of the word-branch
// attempt (`pick` its jump table), both roads give one object and -S
// writes the text they assemble. Without inline assembly the word attempt
// compiles `big` again at once, as its own text shows the branch out of
// reach; with it, the assembler's errors name `big` for the next attempt.
// A unit within reach keeps its branches.
TEST(CompileObject, RetryGivesFarBranchesToTheFunctionOutOfReachAlone) {
  struct Case {
    int statements;
    bool inline_asm, far;
    std::uint8_t level, cpu;
  };
  for (const Case& c : {Case{2500, false, true, 0, 0}, Case{2500, false, true, 2, 1}, Case{2500, true, true, 0, 0},
                        Case{2500, true, true, 2, 0}, Case{600, false, false, 2, 0}}) {
    SCOPED_TRACE(testing::Message() << c.statements << (c.inline_asm ? " asm" : "") << " O" << int(c.level)
                                    << " cpu " << int(c.cpu));
    const std::string unit = mixed_unit(c.statements, c.inline_asm);
    CompileOptions o;
    o.opt_flags.level = c.level;
    o.cpu = c.cpu;
    CompileOptions far = o;
    far.opt_flags.far_branches = 1;
    auto module = compile_unit_to_module(unit, "mixed.c", o, mem_context());
    ASSERT_TRUE(module.ok());
    auto near_text = codegen::module_assembly_text(module.value().module, o, mem_context());
    ASSERT_TRUE(near_text.ok());
    EXPECT_EQ(assemble_generated_text(near_text.value(), "mixed.c", o).ok(), !c.far);
    EXPECT_EQ(branch_beyond_word_reach(near_text.value()), c.far);
    auto retried = text_road(unit, o);
    auto all_far = text_road(unit, far);
    ASSERT_TRUE(retried && all_far);
    EXPECT_EQ(retried->text == near_text.value(), !c.far);
    for (const char* symbol : {"_pick", "_small", "_span"}) {
      const std::string kept = function_text(retried->text, symbol);
      EXPECT_FALSE(kept.empty()) << symbol;
      EXPECT_EQ(kept, function_text(near_text.value(), symbol)) << symbol;
    }
    EXPECT_NE(function_text(retried->text, "_pick"), function_text(all_far->text, "_pick"));
    EXPECT_EQ(function_text(retried->text, "_big") == function_text(near_text.value(), "_big"), !c.far);
    // -S writes the text the roads assemble.
    auto listing = compile_unit_to_asm(unit, "mixed.c", o, mem_context());
    ASSERT_TRUE(listing.ok());
    EXPECT_EQ(listing.value().text, retried->text);
    auto direct = compile_unit_direct(unit, "mixed.c", o, mem_context());
    ASSERT_TRUE(direct.ok());
    EXPECT_EQ(direct.value().object, retried->object);
    if (c.far) EXPECT_LT(retried->object.size(), all_far->object.size());
  }
}

// The word-branch attempt compiles `big`, whose text has a branch out of
// reach, again with far branches and goes on to `last`. An attempt with far
// branches in the whole unit, the last resort, takes the word attempt's
// allocation of `span`, a leaf whose far form differs only in its branch
// lines and label numbers, yet makes the text of a compilation that asked
// for far branches from the start.
TEST(CompileObject, FarAttemptRedoesOnlyWhatFarBranchesChange) {
  const std::string unit = mixed_unit(2500, false);
  for (std::uint8_t cpu : {0, 1}) {
    SCOPED_TRACE(int(cpu));
    CompileOptions o;
    o.cpu = cpu;
    CompileOptions far = o;
    far.opt_flags.far_branches = 1;
    const CcContext ctx = mem_context();
    auto lowered = compile_unit_to_module(unit, "mixed.c", o, ctx);
    ASSERT_TRUE(lowered.ok());
    const IrModule& module = lowered.value().module;
    codegen::AllocationMemo memo;
    auto word = codegen::module_assembly_text(module, o, ctx, &memo);
    ASSERT_TRUE(word.ok());
    EXPECT_FALSE(branch_beyond_word_reach(word.value()));
    EXPECT_TRUE(assemble_generated_text(word.value(), "mixed.c", o).ok());
    EXPECT_TRUE(memo.entries.contains("span"));
    EXPECT_TRUE(memo.entries.contains("last"));
    auto taken = codegen::module_assembly_text(module, far, ctx, &memo);
    auto fresh = codegen::module_assembly_text(module, far, ctx);
    ASSERT_TRUE(taken.ok() && fresh.ok());
    EXPECT_GT(memo.reused, 0u);
    EXPECT_EQ(taken.value(), fresh.value());
  }
}

// An inline assembly statement the assembler refuses is named by its C
// line on both roads, with -g (the text's line markers) and without it; the
// text road's dumps stay those of the text the compilation made.
TEST(CompileObject, InlineAssemblyErrorsNameTheirLine) {
  constexpr const char* kUnit =
      "int f(int x)\n{\n  x += 1;\n  __asm__ volatile (\"bogus.l d0,d1\");\n  return x;\n}\n";
  for (std::uint8_t level : {0, 2}) {
    for (bool debug : {false, true}) {
      SCOPED_TRACE(testing::Message() << "O" << int(level) << (debug ? " -g" : ""));
      auto fs = fs::shared_posix_mem_fs();
      CompileOptions o;
      o.opt_flags.level = level;
      o.opt_flags.debug = debug ? 1 : 0;
      o.dump_dir = "/d";
      auto direct = compile_unit_direct(kUnit, "unit.c", o, mem_context(fs));
      auto text = compile_unit_text_asm(kUnit, "unit.c", o, mem_context(fs));
      for (const auto* r : {&direct, &text}) {
        ASSERT_FALSE(r->ok());
        ASSERT_EQ(r->error().size(), 1u);
        EXPECT_EQ(r->error()[0].message, "unknown mnemonic 'bogus'");
        EXPECT_EQ(r->error()[0].line, 4u);
      }
      auto dumped = fs->read(fmt::format("/d/A08-O{}-asm-final.s", level));
      ASSERT_TRUE(dumped.ok());
      const std::string dump(dumped->begin(), dumped->end());
      EXPECT_EQ(dump.find(".loc") != std::string::npos, debug);
    }
  }
}

TEST(CompileObject, PeepholeGateOnlyClosesWhenTurnedOff) {
  CompileOptions o;
  for (std::uint8_t level : {0, 1, 2, 3}) {
    o.opt_flags.level = level;
    for (std::uint8_t flag : {0, 1, 2}) {
      o.opt_flags.peephole = flag;
      EXPECT_EQ(text_peephole_enabled(o), flag != 0) << int(level) << " " << int(flag);
    }
  }
}

TEST(CompileObject, AuditPrintsItsSummaryOnlyWhenAsked) {
  CcContext ctx = mem_context();
  testing::internal::CaptureStderr();
  audit_callee_saves("_f:\n\trts\n", ctx);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  ctx.ambient.audit_callee_saves = true;
  testing::internal::CaptureStderr();
  audit_callee_saves("_f:\n\trts\n", ctx);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "da-zo: callee-save audit: 1 function(s) audited, 0 violation(s)\n");
}

}  // namespace
}  // namespace cc_core::lib
