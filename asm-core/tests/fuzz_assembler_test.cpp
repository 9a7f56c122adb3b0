// A mutation-fuzzing run of the whole assembler, part of the test suite.
//
// The kept corpus is tests/fuzz/assembler/*.s (the crashes/ folder below it
// holds known faults and is not run) with a few sources of the data
// runners' folders (kBorrowed). A line "; options dialect=<name>
// [cpu=<0..6>] [fpu=<n>] [output=<kind>]" picks the options the input is
// assembled with (testing::apply_case_options reads it); a mutant keeps the
// options of the corpus file it grew from. Each
// corpus file runs once, then mutants (fixed seed) run until the time is up:
// KZ_FUZZ_SECONDS overrides the default of 10 s. KZ_FUZZ_REPLAY=<file> runs
// one file instead, under the options its header names; KZ_FUZZ_SEED
// changes the seed for a longer search by hand.
//
// Beyond the sanitizers' own checks every run must keep these: no exception
// leaves the assembler, a success carries a non-empty object, a failure
// carries at least one error. A hang is caught by the watchdog.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "asm-core/assemble.hpp"
#include "asm-core/dialect.hpp"
#include "asm-core/options.hpp"
#include "asm-core/pass_state.hpp"
#include "support/corpus_options.hpp"
#include "test_support/fuzz.hpp"
#include "test_support/golden.hpp"

namespace {

using namespace asm_core;
namespace tf = test_support::fuzz;

constexpr std::size_t kMaxInput = 4096;
constexpr double kDefaultSeconds = 10.0;

std::filesystem::path corpus_dir() {
  return std::filesystem::path(KZ_TEST_DATA_DIR).parent_path() / "fuzz" / "assembler";
}

// A kept input of the crashes folder, as its bytes (empty when missing).
std::string kept_crash(std::string_view name) {
  std::ifstream in(corpus_dir() / "crashes" / name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Sources of the data runners that serve the corpus as they stand (their
// options line names the options), under the name they take in it.
struct Borrowed {
  const char* name;
  const char* path;  // below the test data folder
};
constexpr Borrowed kBorrowed[] = {
    {"madmac.s", "parser/madmac_directives.s"},
    {"vasm_operands.s", "parser/vasm_operands.s"},
};

// The kept corpus and the borrowed sources, in the order of their names.
std::vector<tf::CorpusFile> corpus_files() {
  std::vector<tf::CorpusFile> corpus = tf::load_corpus(corpus_dir());
  for (const Borrowed& b : kBorrowed) {
    std::ifstream in(std::filesystem::path(KZ_TEST_DATA_DIR) / b.path, std::ios::binary);
    corpus.push_back({b.name, std::string(std::istreambuf_iterator<char>(in), {})});
    EXPECT_FALSE(corpus.back().bytes.empty()) << "borrowed corpus file " << b.path;
  }
  std::sort(corpus.begin(), corpus.end(),
            [](const tf::CorpusFile& a, const tf::CorpusFile& b) { return a.name < b.name; });
  return corpus;
}

// The options a source's header asks for; a word the header reader does
// not know fails the test. The parser dump's policy words, which the
// borrowed sources carry, are that dump's alone.
AsmOptions options_of(std::string_view text) {
  AsmOptions o = lib::default_options();
  o.fixed_date = 0x5a21;
  o.fixed_time = 0x6000;
  constexpr std::string_view kParserDumpWords[] = {"warn", "strict", "strict-dialect"};
  auto read =
      asm_core::testing::apply_case_options(test_support::case_header(text), o, kParserDumpWords);
  if (!read.ok()) {
    ADD_FAILURE() << read.error();
    return o;
  }
  return std::move(read).value();
}

// Assembler punctuators, directive names, registers and operand forms.
std::vector<std::string> assembler_words() {
  return {
      ",",
      ":",
      "::",
      "(",
      ")",
      "[",
      "]",
      "{",
      "}",
      "#",
      "-(",
      ")+",
      ".",
      ".b",
      ".w",
      ".l",
      ".s",
      ".x",
      ".d",
      ".p",
      "*",
      "/",
      "-",
      "+",
      "<<",
      ">>",
      "&",
      "|",
      "^",
      "~",
      "!",
      "%",
      "$",
      "@",
      "\\",
      "\\@",
      "\\1",
      "\\0",
      "\\#",
      "\"",
      "'",
      ";",
      "\n",
      "\t",
      " ",
      "=",
      "==",
      "<>",
      "<=",
      "^^defined ",
      "%d0",
      "%a7",
      "%pc",
      "%fp0",
      // registers
      "d0",
      "d7",
      "a0",
      "a6",
      "sp",
      "pc",
      "zpc",
      "za0",
      "ccr",
      "sr",
      "usp",
      "vbr",
      "fp0",
      "fp7",
      "fpcr",
      "fpsr",
      "fpiar",
      "d0-d7/a0-a6",
      "d0:d1",
      "d1.w*4",
      "a0,d0.l*8",
      // operands
      "#$7fffffff",
      "#-1",
      "#0",
      "$ffff8240.w",
      "label.l",
      "(8,pc,d1.w)",
      "([4,a0,d1.w*2],8)",
      "(a0){d1:d2}",
      "{#4:8}",
      "1b",
      "1f",
      ".loc",
      "@@x",
      "\\@loop",
      "x$",
      "-32768",
      "2147483647",
      "0x10",
      "%1010",
      "@17",
      "1.5e300",
      "*",
      "**",
      // directives
      " equ ",
      " set ",
      " = ",
      " macro\n",
      " endm\n",
      " rept 3\n",
      " endr\n",
      " irp x,1,2\n",
      " irpc x,ab\n",
      " if 1\n",
      " ifd x\n",
      " ifnd x\n",
      " ifeq 0\n",
      " ifc a,b\n",
      " else\n",
      " elseif 0\n",
      " endc\n",
      " endif\n",
      " .if 1\n",
      " .endif\n",
      " exitm\n",
      " mexit\n",
      " section text\n",
      " section data\n",
      " section bss\n",
      " text\n",
      " data\n",
      " bss\n",
      " offset 0\n",
      " rs.w 1\n",
      " rsreset\n",
      " org $1000\n",
      " even\n",
      " cnop 0,4\n",
      " align 4\n",
      " dc.b ",
      " dc.w ",
      " dc.l ",
      " dc.x ",
      " dcb.w 3,",
      " ds.b ",
      " ds.l 2\n",
      " xdef ",
      " xref ",
      " globl ",
      " .globl ",
      " .byte ",
      " .long ",
      " .ascii ",
      " .space 4\n",
      " incbin x\n",
      " include x.s\n",
      " opt o+\n",
      " machine 68020\n",
      " mc68030\n",
      " fail\n",
      " end\n",
      " printt \"x\"\n",
      " local\n",
      " list\n",
      " nolist\n",
      " narg",
      " strlen(",
      " inline\n",
      " einline\n",
      " struct\n",
      " ends\n",
      // instructions
      " move.l ",
      " moveq #",
      " movem.l ",
      " lea ",
      " bra ",
      " bsr.s ",
      " dbra d0,",
      " jmp ",
      " rts\n",
      " nop\n",
      " add.w ",
      " cmp2.l ",
      " bfextu ",
      " cas2.l ",
      " fmove.x ",
      " fmovem.x ",
      " link a6,#",
      " trap #",
      " mac.w ",
      " divs.l ",
      " chk2.b ",
  };
}

// The assembler bounds the statements repetitions run in one pass and the
// expansion text they make; every repetition is linear in what it
// produces, and a nest whose parsed counts multiply past the budget is
// refused before it runs. Under the sanitizers a statement costs
// microseconds, so mutants whose repetition counts multiply past this
// bound (which lets the kept nested-repeat inputs through) are not run:
// a nest within the budget, or one whose counts only the passes know,
// would run up to a million statements, slow but not wrong. Nor are those
// padding or filling a megabyte or more.
constexpr std::uint64_t kRepetitionBound = 100000;

std::uint64_t block_count(std::string_view word, std::string_view rest) {
  if (word == "irp")
    return 1 + static_cast<std::uint64_t>(std::count(rest.begin(), rest.end(), ','));
  if (word == "irpc") return std::max<std::uint64_t>(1, rest.size());
  if (word != "rept" && word != "rep" && word != "dup") return 10000;  // loops up to their limit
  std::size_t i = 0;
  while (i < rest.size() && (rest[i] == ' ' || rest[i] == '\t')) ++i;
  int base = 10;
  if (i < rest.size() && rest[i] == '$') {
    base = 16;
    ++i;
  } else if (rest.substr(i, 2) == "0x" || rest.substr(i, 2) == "0X") {
    base = 16;
    i += 2;
  }
  std::uint64_t n = 0;
  std::size_t digits = 0;
  for (; i < rest.size() && n < (1u << 24); ++i, ++digits) {
    const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(rest[i])));
    int d =
        c >= '0' && c <= '9' ? c - '0' : (base == 16 && c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1);
    if (d < 0) break;
    n = n * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(d);
  }
  if (digits == 0 || (i < rest.size() && rest[i] != ' ' && rest[i] != '\t' && rest[i] != ';'))
    return 64;  // a count the screen does not evaluate
  return std::max<std::uint64_t>(n, 1);
}

// Whether an operand field holds a decimal or $hex literal of 1 MiB or
// more (padding and fills are emitted item by item, up to the section
// limit of 256 MiB: slow, not wrong).
bool has_large_literal(std::string_view rest) {
  for (std::size_t i = 0; i < rest.size(); ++i) {
    const bool hex = rest[i] == '$';
    std::size_t j = hex ? i + 1 : i;
    std::uint64_t n = 0;
    std::size_t digits = 0;
    for (; j < rest.size() && n < (1u << 24); ++j, ++digits) {
      const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(rest[j])));
      int d = c >= '0' && c <= '9' ? c - '0' : (hex && c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1);
      if (d < 0) break;
      n = n * (hex ? 16 : 10) + static_cast<std::uint64_t>(d);
    }
    if (digits > 0 && n >= (1u << 20)) return true;
    if (digits > 0) i = j - 1;
  }
  return false;
}

// The product of the counts of every repetition or loop opener (nested or
// not), saturating; an opener is one of the first two fields of a line.
std::uint64_t repetition_product(std::string_view text) {
  std::uint64_t product = 1;
  while (!text.empty() && product <= kRepetitionBound) {
    const std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
    for (int field = 0; field < 2 && !line.empty(); ++field) {
      std::size_t b = 0;
      while (b < line.size() && (line[b] == ' ' || line[b] == '\t')) ++b;
      std::size_t e = b;
      while (e < line.size() && line[e] != ' ' && line[e] != '\t' && line[e] != ':') ++e;
      std::string word;
      for (std::size_t k = b; k < e; ++k)
        word += static_cast<char>(std::tolower(static_cast<unsigned char>(line[k])));
      while (!word.empty() && word[0] == '.') word.erase(0, 1);
      if (const std::size_t dot = word.find('.'); dot != std::string::npos) word.resize(dot);
      line = line.substr(e < line.size() && line[e] == ':' ? e + 1 : e);
      if (word == "rept" || word == "rep" || word == "dup" || word == "irp" || word == "irpc" ||
          word == "repeat" || word == "while" || word == "whilst") {
        product *= block_count(word, line);
        break;
      }
      if (word == "cnop" || word == "align" || word == "balign" || word == "p2align" ||
          word == "dcb" || word == "blk" || word == "fill") {
        if (has_large_literal(line)) return kRepetitionBound + 1;
        break;
      }
    }
  }
  return product;
}

// The fields of a line, lower-cased, up to a comment: a label with its
// colon dropped, a directive or mnemonic without its leading dots.
std::vector<std::string> line_fields(std::string_view line) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < line.size() && out.size() < 3) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i >= line.size() || line[i] == ';' || line[i] == '*') break;
    std::string word;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != ',')
      word += static_cast<char>(std::tolower(static_cast<unsigned char>(line[i++])));
    while (!word.empty() && word.back() == ':') word.pop_back();
    while (!word.empty() && word[0] == '.') word.erase(0, 1);
    out.push_back(std::move(word));
    while (i < line.size() && line[i] == ',') ++i;
  }
  return out;
}

// Whether a macro body calls its own macro more than once. Each call may
// call it again up to the assembler's nesting limit of 32, so the number of
// expansions grows as a power of the calls, and only the body's conditions
// stop it: within the pass budgets, tens of thousands of expansions of
// dozens of statements each, slow under the sanitizers but not wrong.
bool has_fanning_macro(std::string_view text) {
  std::string name;
  std::size_t self_calls = 0;
  while (!text.empty()) {
    const std::size_t nl = text.find('\n');
    const std::vector<std::string> f = line_fields(text.substr(0, nl));
    text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
    if (f.empty()) continue;
    if (f.size() >= 2 && f[1] == "macro") {
      name = f[0];
      self_calls = 0;
    } else if (f[0] == "macro" && f.size() >= 2) {
      name = f[1];
      self_calls = 0;
    } else if (f[0] == "endm" || (f.size() >= 2 && f[1] == "endm")) {
      name.clear();
    } else if (!name.empty() && (f[0] == name || (f.size() >= 2 && f[1] == name))) {
      if (++self_calls >= 2) return true;
    }
  }
  return false;
}

struct Stats {
  std::size_t runs = 0;
  std::size_t assembled = 0;
  std::size_t screened = 0;
};

// One run and its invariants; reports the input when one fails.
bool run_one(const std::string& text, const AsmOptions& options, Stats& stats,
             bool verbose = false) {
  tf::CurrentInput current(text);
  ++stats.runs;
  bool ok = false;
  try {
    AssembleOutcome r = lib::assemble_in_memory(text, "fuzz.s", options);
    if (r.ok()) {
      ok = true;
      // A raw flat image of a source that emits nothing has no bytes;
      // every object format has at least its headers.
      if (options.output != OutputKind::RawImage) {
        EXPECT_FALSE(r->object.empty()) << "the assembly succeeded with an empty object";
      }
    } else {
      bool has_error = false;
      for (const AsmDiagnostic& d : r.error()) {
        has_error = has_error || d.severity == 0;
        if (verbose) std::printf("  %u:%u: %s\n", d.line, d.column, d.message.c_str());
      }
      EXPECT_TRUE(has_error) << "the assembly failed without an error";
    }
  } catch (const std::exception& e) {
    ADD_FAILURE() << "an exception left the assembler: " << e.what();
  } catch (...) {
    ADD_FAILURE() << "an exception left the assembler";
  }
  if (::testing::Test::HasFailure()) tf::print_current_input();
  stats.assembled += ok ? 1 : 0;
  return ok;
}

TEST(FuzzAssembler, WholeAssemblerOverMutatedSources) {
  // The stages the program installs before its first assembly.
  static const bool installed = (encoder::install_stages(), true);
  (void)installed;
  tf::Session session("assembler");
  Stats stats;
  if (const char* replay = std::getenv("KZ_FUZZ_REPLAY")) {
    std::ifstream in(replay, std::ios::binary);
    std::string text(std::istreambuf_iterator<char>(in), {});
    run_one(text, options_of(text), stats, true);
    std::printf("%s: %s\n", replay, stats.assembled ? "assembled" : "refused");
    return;
  }

  std::vector<tf::CorpusFile> corpus = corpus_files();
  ASSERT_GE(corpus.size(), 20u) << "the corpus under " << corpus_dir() << " is missing";

  // The pool: inputs with the options they run under.
  std::vector<std::string> pool;
  std::vector<AsmOptions> pool_options;
  const bool verbose = std::getenv("KZ_FUZZ_VERBOSE") != nullptr;
  for (const tf::CorpusFile& f : corpus) {
    if (verbose) std::printf("%s\n", f.name.c_str());
    EXPECT_LE(f.bytes.size(), kMaxInput) << f.name;
    pool.push_back(f.bytes);
    EXPECT_TRUE(test_support::case_header(f.bytes).value("dialect"))
        << f.name << " names no dialect";
    pool_options.push_back(options_of(f.bytes));
    run_one(pool.back(), pool_options.back(), stats, verbose);
    ASSERT_FALSE(::testing::Test::HasFailure()) << "corpus file " << f.name;
  }
  // Every corpus file is meant to be taken as is or refused with errors;
  // most of them must assemble, so the mutants start from working text.
  EXPECT_GT(stats.assembled * 2, corpus.size());
  const std::size_t kept = pool.size();

  std::uint64_t seed = 0x6173'6d66'757a'7a01ull;
  if (const char* v = std::getenv("KZ_FUZZ_SEED")) seed = std::strtoull(v, nullptr, 0);
  tf::Mutator m(seed, assembler_words(), kMaxInput);
  const auto start = std::chrono::steady_clock::now();
  const tf::Budget budget(kDefaultSeconds);
  for (std::size_t mutants = 0; budget.more(mutants) && !::testing::Test::HasFailure(); ++mutants) {
    const std::size_t from = m.below(pool.size());
    std::string text = m.mutate(pool[from], pool);
    if (repetition_product(text) > kRepetitionBound || has_fanning_macro(text)) {
      ++stats.screened;
      continue;
    }
    const bool ok = run_one(text, pool_options[from], stats);
    // Keep some mutants to grow further, accepted ones more often.
    if (m.below(ok ? 4 : 24) == 0) {
      if (pool.size() < kept + 256) {
        pool.push_back(std::move(text));
        pool_options.push_back(pool_options[from]);
      } else {
        const std::size_t at = kept + m.below(256);
        pool[at] = std::move(text);
        pool_options[at] = pool_options[from];
      }
    }
  }
  const double secs =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("assembler: %zu inputs, %zu assembled, %zu screened out, %.0f inputs/s\n", stats.runs,
              stats.assembled, stats.screened,
              secs > 0 ? static_cast<double>(stats.runs - corpus.size()) / secs : 0.0);
}

// The kept inputs whose repeats once cost more than linear time: each now
// assembles, in time linear in the statements it produces.
TEST(FuzzAssembler, KeptRepeatInputsAssemble) {
  static const bool installed = (encoder::install_stages(), true);
  (void)installed;
  tf::Session session("assembler-kept");
  Stats stats;
  for (const char* name : {"long_repeat.s", "nested_repeats.s"}) {
    const std::string text = kept_crash(name);
    ASSERT_FALSE(text.empty()) << name;
    EXPECT_TRUE(run_one(text, options_of(text), stats)) << name;
  }
}

// The kept fanning macro is one the driver skips; a macro calling itself
// once, or calling another macro many times, is not.
TEST(FuzzAssembler, FanningMacrosAreScreened) {
  const std::string text = kept_crash("fanning_macro.s");
  ASSERT_FALSE(text.empty());
  EXPECT_TRUE(has_fanning_macro(text));
  EXPECT_TRUE(has_fanning_macro(" .macro twice n\n twice \\n-1\n twice \\n-1\n .endm\n"));
  EXPECT_FALSE(has_fanning_macro("down macro\n if \\1>0\n down \\1-1\n endif\n endm\n"));
  EXPECT_FALSE(has_fanning_macro("leaf macro\n nop\n endm\nroot macro\n leaf\n leaf\n endm\n"));
}

// The kept nests of REPT, IRP and IRPC blocks whose repetitions multiply
// past the per-pass budget of repeated statements: refused with the
// budget's error, before any of the nest runs.
TEST(FuzzAssembler, KeptNestsPastTheBudgetAreRefused) {
  static const bool installed = (encoder::install_stages(), true);
  (void)installed;
  for (const char* name : {"nested_irpc.s", "nested_repeats_unclosed.s"}) {
    SCOPED_TRACE(name);
    const std::string text = kept_crash(name);
    ASSERT_FALSE(text.empty());
    AssembleOutcome r = lib::assemble_in_memory(text, "fuzz.s", options_of(text));
    ASSERT_FALSE(r.ok());
    const auto& d = r.error();
    EXPECT_TRUE(std::any_of(d.begin(), d.end(), [](const AsmDiagnostic& x) {
      return x.is_error() && x.message == "expansion exceeds 1048576 statements; expansion stopped";
    }));
  }
}

// The kept .org whose fill runs past the section limit (a negative
// address leaves a gap of nearly 4 GiB): refused with the section-size
// error. The fill once went out a byte at a time, for minutes under the
// sanitizers; now the bytes up to the limit go out at once.
TEST(FuzzAssembler, KeptOrgFillPastTheSectionLimitIsRefused) {
  static const bool installed = (encoder::install_stages(), true);
  (void)installed;
  tf::Session session("assembler-kept-org");
  const std::string text = kept_crash("org_fill_wrap.s");
  ASSERT_FALSE(text.empty());
  // Not marked as the current input, so the hang watchdog leaves it alone:
  // the 256 MiB of fill take seconds under the sanitizers, many more on a
  // loaded machine; the test's own timeout still guards it.
  AssembleOutcome r = lib::assemble_in_memory(text, "fuzz.s", options_of(text));
  ASSERT_FALSE(r.ok());
  const auto& d = r.error();
  EXPECT_TRUE(std::any_of(d.begin(), d.end(), [](const AsmDiagnostic& x) {
    return x.is_error() &&
           x.message.starts_with("section `text` exceeds the maximum section size of 256 MiB");
  }));
}

}  // namespace
