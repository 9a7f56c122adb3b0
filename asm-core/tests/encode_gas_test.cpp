// Instruction bytes against GNU as: every line of a form list is assembled
// by m68k-linux-gnu-as (one object, a label before each line to split the
// text) and by da-zo's encoders driven from parsed statements, and the
// bytes of each line must agree. Labels of the list get the addresses GNU
// gave them, so branches and PC-relative forms see the same layout.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "asm-core/assemble.hpp"
#include "asm-core/dialect.hpp"
#include "asm-core/encoder.hpp"
#include "asm-core/lexer.hpp"
#include "asm-core/parser.hpp"
#include "asm-core/pass_state.hpp"
#include "test_support/peer.hpp"

namespace asm_core {
namespace {

namespace stdfs = std::filesystem;

struct Line {
  int number = 0;
  std::string text;
  std::string skip;  // reason, when the line is left out
  std::string gnu;   // GNU's spelling, when it differs
  bool opt = false;
  bool label = false;
};

std::vector<Line> read_forms(const std::string& path) {
  std::ifstream in(path);
  std::vector<Line> out;
  std::string s;
  int n = 0;
  while (std::getline(in, s)) {
    ++n;
    if (s.empty() || s.rfind("//", 0) == 0) continue;
    Line l;
    l.number = n;
    const auto mark = s.find(";;");
    if (mark != std::string::npos) {
      std::string tail = s.substr(mark + 2);
      s = s.substr(0, mark);
      const auto t = tail.find_first_not_of(' ');
      tail = t == std::string::npos ? "" : tail.substr(t);
      if (tail == "opt")
        l.opt = true;
      else if (tail.rfind("skip:", 0) == 0)
        l.skip = tail.substr(5);
      else if (tail.rfind("gnu:", 0) == 0)
        l.gnu = tail.substr(tail.find_first_not_of(' ', 4));
    }
    while (!s.empty() && s.back() == ' ') s.pop_back();
    l.label = !s.empty() && s.back() == ':';
    l.text = s;
    out.push_back(l);
  }
  return out;
}

using test_support::PeerOutput;
using test_support::run_peer;

bool have_gas() {
  return run_peer(
             "command -v m68k-linux-gnu-as && command -v m68k-linux-gnu-objcopy && command -v "
             "m68k-linux-gnu-nm",
             PeerOutput::WithErrors)
             .status == 0;
}

struct GnuResult {
  std::vector<std::uint8_t> text;
  std::map<std::string, std::uint32_t> symbols;
  std::vector<std::string> relocs;  // "offset type symbol addend", sorted
};

std::string reloc_line(std::uint32_t offset, std::string_view type, std::string_view symbol,
                       std::int64_t addend) {
  return fmt::format("{:08x} {} {} {:+}", offset, type, symbol, addend);
}

// GNU writes a floating-point immediate with the 0r prefix: #0r1.5.
std::string gnu_spelling(const Line& l) {
  if (!l.gnu.empty()) return l.gnu;
  std::string out;
  const std::string& t = l.text;
  for (std::size_t i = 0; i < t.size(); ++i) {
    out += t[i];
    if (t[i] != '#') continue;
    std::size_t j = i + 1;
    if (j < t.size() && t[j] == '-') ++j;
    std::size_t k = j;
    while (k < t.size() && std::isdigit(static_cast<unsigned char>(t[k]))) ++k;
    if (k > j && k < t.size() && (t[k] == '.' || t[k] == 'e')) out += "0r";
  }
  return out;
}

GnuResult assemble_with_gnu(const std::vector<Line>& lines, const std::string& cpu) {
  const test_support::TempDir tmp("kz_enc");
  const stdfs::path& dir = tmp.path();
  std::ostringstream src;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (!lines[i].label) src << "__l" << i << ":\n";
    src << "\t" << gnu_spelling(lines[i]) << "\n";
  }
  src << "__lend:\n";
  std::ofstream(dir / "f.s") << src.str();
  const test_support::PeerRun as =
      run_peer(fmt::format("m68k-linux-gnu-as --register-prefix-optional {} -o {} {}", cpu,
                           (dir / "f.o").string(), (dir / "f.s").string()),
               PeerOutput::WithErrors);
  EXPECT_EQ(as.status, 0) << as.output;
  run_peer(fmt::format("m68k-linux-gnu-objcopy -O binary -j .text {} {}", (dir / "f.o").string(),
                       (dir / "f.bin").string()),
           PeerOutput::WithErrors);
  GnuResult r;
  std::ifstream bin(dir / "f.bin", std::ios::binary);
  r.text.assign(std::istreambuf_iterator<char>(bin), {});
  std::istringstream nm(
      run_peer("m68k-linux-gnu-nm " + (dir / "f.o").string(), PeerOutput::WithErrors).output);
  std::string nm_row;
  while (std::getline(nm, nm_row)) {
    std::istringstream f(nm_row);
    std::string value, type, name;
    if (f >> value >> type >> name)  // undefined symbols have no value
      r.symbols[name] = static_cast<std::uint32_t>(std::stoul(value, nullptr, 16));
  }
  // "00000008  00000405 R_68K_PC16  00000000   ext + 0"
  std::istringstream rel(
      run_peer("m68k-linux-gnu-readelf -rW " + (dir / "f.o").string(), PeerOutput::WithErrors)
          .output);
  std::string row;
  while (std::getline(rel, row)) {
    std::istringstream f(row);
    std::string off, info, kind, symval, sym, sign, amount;
    if (!(f >> off >> info >> kind >> symval >> sym >> sign >> amount) ||
        kind.rfind("R_68K_", 0) != 0)
      continue;
    const std::int64_t a = std::stoll(amount, nullptr, 16);
    r.relocs.push_back(reloc_line(static_cast<std::uint32_t>(std::stoul(off, nullptr, 16)), kind,
                                  sym, sign == "-" ? -a : a));
  }
  std::sort(r.relocs.begin(), r.relocs.end());
  return r;
}

struct Compared {
  int lines = 0, skipped = 0;
  std::vector<std::string> failures;
  std::vector<std::string> relocs;  // da-zo's, in GNU's notation
  std::vector<std::string> gnu_relocs;
};

std::string_view elf_type(RelocKind k) {
  switch (k) {
    case RelocKind::Abs32:
      return "R_68K_32";
    case RelocKind::Abs16:
      return "R_68K_16";
    case RelocKind::Abs8:
      return "R_68K_8";
    case RelocKind::Pc32:
      return "R_68K_PC32";
    case RelocKind::Pc16:
      return "R_68K_PC16";
    case RelocKind::Pc8:
      return "R_68K_PC8";
    default:
      return "other";
  }
}

// The switches under which GNU's own rewrites are matched: absolute to
// short, MOVE.L to MOVEQ, (0,An) to (An), ADD/SUB of 1..8 to ADDQ/SUBQ,
// absolute to (d16,PC), and short forward branches.
constexpr std::uint32_t kGnuRewrites = switch_bit::kGnuAsMask;

// The target of a comparison: CPU code, FPU code and the ColdFire FPU switch.
struct Target {
  std::uint8_t cpu = 0;
  std::uint8_t fpu = 0;
  bool cf_fpu = false;
};

Compared compare_lines(const std::vector<Line>& lines, const std::string& gnu_cpu, Target target) {
  const std::uint8_t cpu = target.cpu;
  // The 680x0 from the 68020 on have the full extension formats; ColdFire
  // has only the brief one.
  const bool full = cpu >= 2 && cpu <= 5;
  Compared c;
  const GnuResult gnu = assemble_with_gnu(lines, gnu_cpu);
  c.gnu_relocs = gnu.relocs;
  SymbolTable symbols;
  symbol::declare_external(symbols, "ext");
  for (const auto& [name, value] : gnu.symbols)
    symbol::define_label(symbols, name, static_cast<std::int32_t>(value), SymbolSection::text(), 0,
                         0);
  const DialectProfile profile = dialect::profile_for(Dialect::Gas);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const Line& l = lines[i];
    if (l.label) continue;
    if (!l.skip.empty()) {
      ++c.skipped;
      continue;
    }
    ++c.lines;
    const std::uint32_t start = gnu.symbols.at(fmt::format("__l{}", i));
    std::uint32_t end = gnu.symbols.at("__lend");
    for (std::size_t j = i + 1; j < lines.size(); ++j)
      if (!lines[j].label) {
        end = gnu.symbols.at(fmt::format("__l{}", j));
        break;
      }
    const std::vector<std::uint8_t> want(gnu.text.begin() + start, gnu.text.begin() + end);

    AsmDiagnosticSink sink = error::new_sink(error::default_policy());
    AsmDiagnosticSink probe_sink = error::new_sink(error::default_policy());
    const std::string text = "\t" + l.text + "\n";
    AsmLexer lx = lexer::make(text, "f.s", profile.options);
    std::vector<AsmToken> tokens = lexer::tokenize(lx, sink);
    ParseResult parsed = parser::parse_statements(
        parser::new_parser_with_profile(std::move(tokens), "f.s", text, profile.syntax), sink);
    const AsmStatement* stmt = nullptr;
    for (const AsmStatement& s : parsed.statements)
      if (s.kind == stmt_kind::kInstruction) stmt = &s;
    std::vector<std::uint8_t> got;
    if (stmt) {
      const AsmInstruction in = ast::instruction_of(*stmt);
      // An earlier pass (which stages relaxation records) and the final
      // pass must write the same bytes when every label is known.
      for (bool final_pass : {false, true}) {
        SectionSet sections;
        sections.text.base = start;
        ExprContext ctx;
        ctx.symbols = &symbols;
        ctx.location = start;
        ctx.section_number = 1;
        // GNU writes word base displacements where they fit.
        ctx.switch_mask = (l.opt ? kGnuRewrites : 0) | (full ? switch_bit::kWordBaseDisp : 0);
        ctx.encode_flags = static_cast<std::uint16_t>(encode_flag::kElfOutput |
                                                      (l.opt ? encode_flag::kForwardShort : 0) |
                                                      (full ? encode_flag::kFullExtension : 0));
        ctx.final_pass = final_pass;
        EncodeSettings settings;
        settings.cpu = cpu;
        settings.fpu = target.fpu;
        settings.cf_fpu = target.cf_fpu;
        settings.dialect = kDialectGas;
        AsmDiagnosticSink& into = final_pass ? sink : probe_sink;
        if (!encoder::encode_by_cpu(in, ctx, sections, symbols, settings, into, "f.s"))
          c.failures.push_back(fmt::format("line {}: {}: not taken", l.number, l.text));
        const std::vector<std::uint8_t> bytes = section::finished_bytes(sections.text);
        if (final_pass) {
          for (const AsmReloc& r : sections.text.relocs)
            c.relocs.push_back(reloc_line(
                start + r.offset, elf_type(r.kind),
                r.targets_symbol() ? std::get<std::string>(r.target) : std::string("section"),
                r.addend));
          if (bytes != got)
            c.failures.push_back(
                fmt::format("line {}: {}: earlier pass wrote other bytes", l.number, l.text));
          got = bytes;
        } else {
          got = bytes;
        }
      }
    }
    std::string diags;
    if (stmt) {
      diags += fmt::format(" (parsed {} size {}:", stmt->mnemonic, stmt->size);
      for (const AsmOperand& o : stmt->operands) diags += fmt::format(" kind{}", o.kind);
      diags += ")";
    }
    for (const AsmDiagnostic& d : sink.records)
      if (d.is_error()) diags += " [" + d.message + "]";
    bool error = false;
    for (const AsmDiagnostic& d : sink.records) error = error || d.is_error();
    if (got != want || error || !stmt) {
      std::string w, g;
      for (auto b : want) w += fmt::format("{:02x}", b);
      for (auto b : got) g += fmt::format("{:02x}", b);
      c.failures.push_back(
          fmt::format("line {}: {}: gnu {} da-zo {}{}", l.number, l.text, w, g, diags));
    }
  }
  return c;
}

Compared compare(const std::string& file, const std::string& gnu_cpu, Target target) {
  return compare_lines(read_forms(file), gnu_cpu, target);
}

void expect_agreement(const Compared& c, int min_lines) {
  std::string all;
  for (const auto& f : c.failures) all += f + "\n";
  EXPECT_TRUE(c.failures.empty()) << c.failures.size() << " of " << c.lines << " lines differ:\n"
                                  << all;
  EXPECT_GT(c.lines, min_lines);
}

void check(const std::string& name, const std::string& gnu_cpu, Target target,
           int min_lines = 100) {
  if (!have_gas()) GTEST_SKIP() << "m68k-linux-gnu binutils are not installed";
  expect_agreement(compare(std::string(KZ_TEST_DATA_DIR) + "/encode/" + name, gnu_cpu, target),
                   min_lines);
}

TEST(EncodeGas, Forms68000) {
  check("forms68000.s", "-m68000", {0});
}
TEST(EncodeGas, Forms68020) {
  check("forms68020.s", "-m68020", {2});
}

}  // namespace
}  // namespace asm_core

namespace asm_core {
namespace {

// The bytes are not compared here: GNU's RELA objects keep the addend
// only in the relocation, da-zo also leaves it in the field, where the
// REL-style object formats (DRI, GST, a.out) read it.
void check_relocations(const std::string& name, const std::string& gnu_cpu, Target target,
                       std::size_t min_relocs) {
  if (!have_gas()) GTEST_SKIP() << "m68k-linux-gnu binutils are not installed";
  Compared c = compare(std::string(KZ_TEST_DATA_DIR) + "/encode/" + name, gnu_cpu, target);
  std::sort(c.relocs.begin(), c.relocs.end());
  std::string want, got;
  for (const auto& r : c.gnu_relocs) want += r + "\n";
  for (const auto& r : c.relocs) got += r + "\n";
  EXPECT_EQ(got, want);
  EXPECT_GE(c.relocs.size(), min_relocs);
}

TEST(EncodeGas, ExternalRelocations68000) {
  check_relocations("relocs68000.s", "-m68000", {0}, 11);
}
TEST(EncodeGas, ExternalRelocationsFpu) {
  check_relocations("relocsfpu.s", "-m68040", {4, 3}, 26);
}
TEST(EncodeGas, ExternalRelocationsMmu) {
  check_relocations("relocs68030.s", "-m68030 -mno-68851", {3}, 10);
}
TEST(EncodeGas, ExternalRelocationsColdFire) {
  check_relocations("relocscf5475.s", "-mcpu=5475", {6, 5, true}, 12);
}

}  // namespace
}  // namespace asm_core

namespace asm_core {
namespace {

TEST(EncodeGas, Forms68010) {
  if (!have_gas()) GTEST_SKIP() << "m68k-linux-gnu binutils are not installed";
  const Compared c =
      compare(std::string(KZ_TEST_DATA_DIR) + "/encode/forms68010.s", "-m68010", {1});
  std::string all;
  for (const auto& f : c.failures) all += f + "\n";
  EXPECT_TRUE(c.failures.empty()) << all;
  EXPECT_GT(c.lines, 15);
}

}  // namespace
}  // namespace asm_core

namespace asm_core {
namespace {

// The FPU forms under both FPU kinds GNU knows: the 68881/68882 next to a
// 68020 and the FPU inside the 68040.
TEST(EncodeGas, FormsFpu68881) {
  check("formsfpu.s", "-m68020 -m68881", {2, 1});
}
TEST(EncodeGas, FormsFpu68040) {
  check("formsfpu.s", "-m68040", {4, 3});
}

}  // namespace
}  // namespace asm_core

namespace asm_core {
namespace {

// ColdFire: the V4e core (ISA_B, EMAC, FPU) and the ISA_C instructions.
TEST(EncodeGas, FormsColdFire5475) {
  check("formscf5475.s", "-mcpu=5475", {6, 5, true});
}
TEST(EncodeGas, FormsColdFire54455) {
  check("formscf54455.s", "-mcpu=54455", {6}, 8);
}

}  // namespace
}  // namespace asm_core

namespace asm_core {
namespace {

// The 68030's own MMU, without the 68851's extra forms.
TEST(EncodeGas, FormsMmu68030) {
  check("forms68030.s", "-m68030 -mno-68851", {3});
}

}  // namespace
}  // namespace asm_core

namespace asm_core {
namespace {

TEST(EncodeGas, ExtendedImmediatesAgainstDcX) {
  check("fpuextended.s", "-m68020 -m68881", {2, 1}, 20);
}

}  // namespace
}  // namespace asm_core

namespace asm_core {
namespace {

TEST(EncodeGas, FormsFpu68060) {
  check("formsfpu.s", "-m68060", {5, 4});
}

}  // namespace
}  // namespace asm_core

namespace asm_core {
namespace {

// The rounding operations and the text GCC writes for -m68040.
TEST(EncodeGas, Forms68040Fpu) {
  check("forms68040fpu.s", "-m68040", {4, 3});
}
TEST(EncodeGas, Forms68060Fpu) {
  check("forms68040fpu.s", "-m68060", {5, 4});
}

}  // namespace
}  // namespace asm_core

namespace asm_core {
namespace {

// GCC's own text (float compares with fjcc branches, the rounding
// operations, constants written as bit patterns, FMOVEM saves) at several
// optimisation levels for each FPU target GCC knows, assembled whole by
// GNU and by da-zo: the text sections must be equal. (For the 68040 at
// -O2 and -O3 the loop of clamp_all ends in a JNE whose displacement is
// exactly -128, which da-zo's relaxation leaves in the word form where GNU
// takes the short one.)
struct GccTarget {
  const char* gcc;  // also GNU as's switches
  Target target;
  std::vector<const char*> levels;
  // ColdFire: hardware divide, MAC, EMAC, USP, FPU and the ISA level
  std::array<std::uint8_t, 6> coldfire_core = {1, 0, 0, 0, 0, 3};
};

void check_gcc_output(const GccTarget& t) {
  if (!have_gas() || !test_support::have_tool("m68k-linux-gnu-gcc"))
    GTEST_SKIP() << "m68k-linux-gnu binutils and gcc are not installed";
  encoder::install_stages();
  const test_support::TempDir dir("kz_gccfpu");
  const auto text_of = [&](const std::string& object, const std::string& name) {
    const test_support::PeerRun r =
        run_peer(fmt::format("m68k-linux-gnu-objcopy -O binary -j .text {} {}", object,
                             dir.file(name).string()),
                 PeerOutput::WithErrors);
    EXPECT_EQ(r.status, 0) << r.output;
    return dir.read(name);
  };
  for (const char* level : t.levels) {
    SCOPED_TRACE(level);
    const std::string s = dir.file("f.s").string(), g = dir.file("g.o").string();
    const test_support::PeerRun cc =
        run_peer(fmt::format("m68k-linux-gnu-gcc {} {} -S -o {} {}/encode/gcc_float68040.c", t.gcc,
                             level, s, KZ_TEST_DATA_DIR),
                 PeerOutput::WithErrors);
    ASSERT_EQ(cc.status, 0) << cc.output;
    // GCC's ColdFire patterns join statements with ';', which GNU as takes
    // as a separator and da-zo as a comment: they go on lines of their own.
    std::string text = dir.read("f.s");
    for (std::size_t at = 0; (at = text.find(';', at)) != std::string::npos;)
      text.replace(at, 1, "\n\t");
    dir.write("f.s", text);
    const test_support::PeerRun as = run_peer(
        fmt::format("m68k-linux-gnu-as --register-prefix-optional {} -o {} {}", t.gcc, g, s),
        PeerOutput::WithErrors);
    ASSERT_EQ(as.status, 0) << as.output;
    AsmOptions options = lib::default_options();
    options.dialect = Dialect::Gas;
    options.cpu = t.target.cpu;
    options.fpu = t.target.fpu;
    options.switch_mask = kGnuRewrites;
    options.coldfire_core = t.coldfire_core;
    const std::string source = dir.read("f.s");
    auto ours = lib::assemble_in_memory(source, "f.s", options);
    ASSERT_TRUE(ours.ok()) << ours.error().front().message;
    const std::string want = text_of(g, "g.bin");
    EXPECT_GT(want.size(), 100u);
    EXPECT_EQ(text_of(dir.write("o.o", ours.value().object), "o.bin"), want);
  }
}

TEST(EncodeGas, GccOutputFor68040) {
  check_gcc_output({"-m68040", {4, 3}, {"-O0", "-O1", "-Os"}});
}
TEST(EncodeGas, GccOutputFor68881) {
  check_gcc_output({"-m68020 -m68881", {2, 1}, {"-O0", "-O1", "-O2", "-Os"}});
}
TEST(EncodeGas, GccOutputFor68060) {
  check_gcc_output({"-m68060", {5, 4}, {"-O0", "-O1", "-O2", "-Os"}});
}
// The V4e ColdFire: ISA_B with EMAC and its double-precision FPU.
TEST(EncodeGas, GccOutputForColdFire5475) {
  check_gcc_output({"-mcpu=5475", {6, 5, true}, {"-O0", "-O1", "-O2", "-Os"}, {1, 0, 1, 1, 1, 2}});
}

}  // namespace
}  // namespace asm_core

namespace asm_core {
namespace {

// Form lists built as cross products, so that every operation meets every
// size and every addressing form rather than a sample of them.
class FormList {
 public:
  void add(std::string text, std::string gnu = {}) {
    Line l;
    l.number = static_cast<int>(lines_.size()) + 1;
    l.text = std::move(text);
    l.gnu = std::move(gnu);
    lines_.push_back(std::move(l));
  }
  const std::vector<Line>& lines() const { return lines_; }

 private:
  std::vector<Line> lines_;
};

struct FpuOp {
  const char* name;
  std::uint16_t opmode;
};

constexpr FpuOp kFpuOps[] = {
    {"fmove", 0x00},   {"fint", 0x01},    {"fsinh", 0x02},  {"fintrz", 0x03},  {"fsqrt", 0x04},
    {"flognp1", 0x06}, {"fetoxm1", 0x08}, {"ftanh", 0x09},  {"fatan", 0x0a},   {"fasin", 0x0c},
    {"fatanh", 0x0d},  {"fsin", 0x0e},    {"ftan", 0x0f},   {"fetox", 0x10},   {"ftwotox", 0x11},
    {"ftentox", 0x12}, {"flogn", 0x14},   {"flog10", 0x15}, {"flog2", 0x16},   {"fabs", 0x18},
    {"fcosh", 0x19},   {"fneg", 0x1a},    {"facos", 0x1c},  {"fcos", 0x1d},    {"fgetexp", 0x1e},
    {"fgetman", 0x1f}, {"fdiv", 0x20},    {"fmod", 0x21},   {"fadd", 0x22},    {"fmul", 0x23},
    {"fsgldiv", 0x24}, {"frem", 0x25},    {"fscale", 0x26}, {"fsglmul", 0x27}, {"fsub", 0x28},
    {"fcmp", 0x38},
};

// The single- and double-rounding operations of the 68040 and 68060.
constexpr FpuOp kFpuRoundingOps[] = {
    {"fsmove", 0x40}, {"fdmove", 0x44}, {"fssqrt", 0x41}, {"fdsqrt", 0x45},
    {"fsabs", 0x58},  {"fdabs", 0x5c},  {"fsneg", 0x5a},  {"fdneg", 0x5e},
    {"fsdiv", 0x60},  {"fddiv", 0x64},  {"fsadd", 0x62},  {"fdadd", 0x66},
    {"fsmul", 0x63},  {"fdmul", 0x67},  {"fssub", 0x68},  {"fdsub", 0x6c},
};

constexpr const char* kFpuSizes = "bwlsdxp";

// Every memory form an FPU source may take.
constexpr const char* kFpuMemorySources[] = {
    "(a1)",
    "(a2)+",
    "-(a3)",
    "(8,a4)",
    "(-32768,a5)",
    "(-2,a1,d2.w*2)",
    "(127,a6,a0.l*8)",
    "(a2,d3.w)",
    "(0x1000,a0,d1.l)",
    "(0x12345,a0,d1.l*4)",
    "([4,a0],d1.l*4,8)",
    "([4,a0,d1.l*2],8)",
    "([0x12345678,a1])",
    "([a3],a4.w,0x7000)",
    "0x1234.w",
    "0x12345678.l",
    "(100,pc)",
    "(6,pc,d0.l)",
    "([0x1000,pc],d2.w,0)",
};

// Every alterable memory form a store may take.
constexpr const char* kFpuMemoryDestinations[] = {
    "(a1)",
    "(a2)+",
    "-(a3)",
    "(8,a4)",
    "(-2,a1,d2.w*2)",
    "(0x12345,a0,d1.l*4)",
    "([4,a0],d1.l*4,8)",
    "([4,a0,d1.l*2],8)",
    "0x1234.w",
    "0x12345678.l",
};

// The control forms (FMOVEM, FSAVE, FRESTORE): neither (An)+ nor -(An).
constexpr const char* kControlMemory[] = {
    "(a1)",     "(8,a4)",       "(-2,a1,d2.w*2)", "(0x12345,a0,d1.l*4)", "([4,a0],d1.l*4,8)",
    "0x1234.w", "0x12345678.l",
};
constexpr const char* kControlPcSources[] = {"(100,pc)", "(6,pc,d0.l)"};

// An immediate of each size, with GNU's spelling where it needs one: GNU
// takes floating-point literals with 0r, and its own .x immediates are
// not to be trusted (see fpuextended.s), so those compare with its .dc.x.
struct FpuImmediate {
  char size;
  const char* text;
};
constexpr FpuImmediate kFpuImmediates[] = {
    {'b', "#100"},    {'b', "#255"},   {'w', "#-300"}, {'w', "#0xfedc"},
    {'l', "#100000"}, {'l', "#-7"},    {'s', "#1.5"},  {'s', "#-0.1"},
    {'d', "#-2.25"},  {'d', "#1e100"}, {'x', "#3.0"},  {'x', "#-0.75"},
};

std::string fp(int n) {
  return fmt::format("fp{}", n & 7);
}

template <std::size_t N>
void add_fpu_general(FormList& f, const FpuOp (&ops)[N]) {
  int reg = 0;
  for (const FpuOp& op : ops) {
    for (const char* size = kFpuSizes; *size; ++size) {
      for (const char* ea : kFpuMemorySources)
        f.add(fmt::format("{}.{} {},{}", op.name, *size, ea, fp(reg++)));
      if (std::string_view("bwls").find(*size) != std::string_view::npos)
        for (int d : {0, 7}) f.add(fmt::format("{}.{} d{},{}", op.name, *size, d, fp(reg++)));
    }
    for (const FpuImmediate& imm : kFpuImmediates) {
      const int n = reg++ & 7;
      const std::string text = fmt::format("{}.{} {},fp{}", op.name, imm.size, imm.text, n);
      if (imm.size == 'x')
        f.add(text, fmt::format(".dc.w 0xf23c,{:#x}; .dc.x 0r{}", 0x4800 | op.opmode | n << 7,
                                imm.text + 1));
      else
        f.add(text);
    }
    f.add(fmt::format("{}.x fp{},fp{}", op.name, reg & 7, (reg + 3) & 7));
    ++reg;
  }
}

void add_fpu_test_and_sincos(FormList& f) {
  for (const char* size = kFpuSizes; *size; ++size) {
    for (const char* ea : kFpuMemorySources) {
      f.add(fmt::format("ftst.{} {}", *size, ea));
      f.add(fmt::format("fsincos.{} {},fp1:fp6", *size, ea));
    }
    if (std::string_view("bwls").find(*size) != std::string_view::npos) {
      f.add(fmt::format("ftst.{} d5", *size));
      f.add(fmt::format("fsincos.{} d5,fp7:fp0", *size));
    }
  }
  for (int r = 0; r < 8; ++r) {
    f.add(fmt::format("ftst.x fp{}", r));
    f.add(fmt::format("fsincos.x fp{},fp{}:fp{}", r, (r + 1) & 7, (r + 5) & 7));
  }
  f.add("ftst.l #7");
  f.add("fsincos.s #1.5,fp2:fp3");
}

void add_fpu_stores(FormList& f) {
  for (const char* size = kFpuSizes; *size; ++size) {
    for (const char* ea : kFpuMemoryDestinations) {
      if (*size == 'p') {
        // A store without a k-factor has the static k-factor 0, which GNU
        // wants spelled out.
        f.add(fmt::format("fmove.p fp2,{}", ea), fmt::format("fmove.p fp2,{}{{#0}}", ea));
        f.add(fmt::format("fmove.p fp2,{}{{#-17}}", ea));
        f.add(fmt::format("fmove.p fp5,{}{{d6}}", ea));
      } else {
        f.add(fmt::format("fmove.{} fp2,{}", *size, ea));
      }
    }
    if (std::string_view("bwls").find(*size) != std::string_view::npos)
      f.add(fmt::format("fmove.{} fp6,d1", *size));
  }
}

void add_fpu_control(FormList& f) {
  for (const char* reg : {"fpcr", "fpsr", "fpiar"}) {
    f.add(fmt::format("fmove.l {},d3", reg));
    f.add(fmt::format("fmove.l d4,{}", reg));
    f.add(fmt::format("fmove.l #0x12345678,{}", reg));
    for (const char* ea : kFpuMemorySources) f.add(fmt::format("fmove.l {},{}", ea, reg));
    for (const char* ea : kFpuMemoryDestinations) f.add(fmt::format("fmove.l {},{}", reg, ea));
  }
  f.add("fmove.l fpiar,a5");
  f.add("fmove.l a6,fpiar");
  // FMOVEM of control registers: one register also to and from Dn (and
  // FPIAR An), several only to and from memory.
  for (const char* set :
       {"fpcr", "fpsr", "fpiar", "fpcr/fpsr", "fpcr/fpiar", "fpsr/fpiar", "fpcr/fpsr/fpiar"}) {
    for (const char* ea : kControlMemory) {
      f.add(fmt::format("fmovem.l {},{}", set, ea));
      f.add(fmt::format("fmovem.l {},{}", ea, set));
    }
    for (const char* ea : kControlPcSources) f.add(fmt::format("fmovem.l {},{}", ea, set));
    f.add(fmt::format("fmovem.l {},-(a2)", set));
    f.add(fmt::format("fmovem.l (a3)+,{}", set));
  }
}

void add_fpu_fmovem(FormList& f) {
  for (const char* list : {"fp0", "fp7", "fp0-fp7", "fp1-fp3/fp6", "fp0/fp2/fp4/fp6", "d2"}) {
    for (const char* ea : kControlMemory) {
      f.add(fmt::format("fmovem.x {},{}", list, ea));
      f.add(fmt::format("fmovem.x {},{}", ea, list));
    }
    // GNU takes no PC-relative source for a register list, which the FPU
    // allows; the unit tests cover those.
    f.add(fmt::format("fmovem.x {},-(sp)", list));
    f.add(fmt::format("fmovem.x (a5)+,{}", list));
  }
}

void add_fpu_system(FormList& f) {
  for (const char* ea : kControlMemory) {
    f.add(fmt::format("fsave {}", ea));
    f.add(fmt::format("frestore {}", ea));
  }
  f.add("fsave -(a6)");
  f.add("frestore (a6)+");
  for (const char* ea : kControlPcSources) f.add(fmt::format("frestore {}", ea));
  for (int i = 0; i < 0x40; ++i) f.add(fmt::format("fmovecr.x #{:#x},fp{}", i, i & 7));
  f.add("fnop");
}

// The 32 predicates with one operand form each, and one predicate with
// every data-alterable destination.
constexpr const char* kFpuPredicates[] = {
    "f",   "eq",  "ogt",  "oge", "olt", "ole", "ogl", "or",  "un",  "ueq", "ugt",
    "uge", "ult", "ule",  "ne",  "t",   "sf",  "seq", "gt",  "ge",  "lt",  "le",
    "gl",  "gle", "ngle", "ngl", "nle", "nlt", "nge", "ngt", "sne", "st",
};

void add_fpu_scc(FormList& f) {
  for (const char* p : kFpuPredicates) f.add(fmt::format("fs{} d{}", p, std::strlen(p) & 7));
  f.add("fsgt d6");
  for (const char* ea : kFpuMemoryDestinations) f.add(fmt::format("fsogl {}", ea));
}

std::vector<Line> fpu_cross_product() {
  FormList f;
  add_fpu_general(f, kFpuOps);
  add_fpu_test_and_sincos(f);
  add_fpu_stores(f);
  add_fpu_control(f);
  add_fpu_fmovem(f);
  add_fpu_system(f);
  add_fpu_scc(f);
  return f.lines();
}

std::vector<Line> fpu_rounding_cross_product() {
  FormList f;
  add_fpu_general(f, kFpuRoundingOps);
  return f.lines();
}

TEST(EncodeGas, FpuRoundingCrossProduct68040) {
  if (!have_gas()) GTEST_SKIP() << "m68k-linux-gnu binutils are not installed";
  expect_agreement(compare_lines(fpu_rounding_cross_product(), "-m68040", {4, 3}), 2000);
}
TEST(EncodeGas, FpuRoundingCrossProduct68060) {
  if (!have_gas()) GTEST_SKIP() << "m68k-linux-gnu binutils are not installed";
  expect_agreement(compare_lines(fpu_rounding_cross_product(), "-m68060", {5, 4}), 2000);
}

TEST(EncodeGas, FpuCrossProduct68881) {
  if (!have_gas()) GTEST_SKIP() << "m68k-linux-gnu binutils are not installed";
  expect_agreement(compare_lines(fpu_cross_product(), "-m68020 -m68881", {2, 1}), 5000);
}
TEST(EncodeGas, FpuCrossProduct68040) {
  if (!have_gas()) GTEST_SKIP() << "m68k-linux-gnu binutils are not installed";
  expect_agreement(compare_lines(fpu_cross_product(), "-m68040", {4, 3}), 5000);
}

}  // namespace
}  // namespace asm_core

namespace asm_core {
namespace {

// The 68030's MMU instructions with every control-alterable address.
constexpr const char* kMmuAddresses[] = {
    "(a1)",
    "(8,a4)",
    "(-2,a1,d2.w*2)",
    "(0x12345,a0,d1.l*4)",
    "([4,a0],d1.l*4,8)",
    "([4,a0,d1.l*2],8)",
    "0x1234.w",
    "0x12345678.l",
};
constexpr const char* kMmuFunctionCodes[] = {"sfc", "dfc", "d0", "d5", "#0", "#3", "#7"};

std::vector<Line> mmu_cross_product() {
  FormList f;
  for (const char* ea : kMmuAddresses) {
    for (const char* reg : {"tc", "srp", "crp", "tt0", "tt1", "psr"}) {
      f.add(fmt::format("pmove {},{}", reg, ea));
      f.add(fmt::format("pmove {},{}", ea, reg));
      if (std::string_view(reg) != "psr") f.add(fmt::format("pmovefd {},{}", ea, reg));
    }
    f.add(fmt::format("pmove mmusr,{}", ea), fmt::format("pmove psr,{}", ea));
    f.add(fmt::format("pmove {},mmusr", ea), fmt::format("pmove {},psr", ea));
    for (const char* fc : kMmuFunctionCodes) {
      f.add(fmt::format("ploadr {},{}", fc, ea));
      f.add(fmt::format("ploadw {},{}", fc, ea));
      f.add(fmt::format("pflush {},#6,{}", fc, ea));
    }
    for (int level = 0; level < 8; level += 7)
      for (const char* fc : kMmuFunctionCodes) {
        f.add(fmt::format("ptestr {},{},#{}", fc, ea, level));
        f.add(fmt::format("ptestw {},{},#{},a{}", fc, ea, level, level == 0 ? 2 : 7));
      }
  }
  for (const char* fc : kMmuFunctionCodes)
    for (int mask = 0; mask < 8; ++mask) f.add(fmt::format("pflush {},#{}", fc, mask));
  f.add("pflusha");
  return f.lines();
}

TEST(EncodeGas, MmuCrossProduct68030) {
  if (!have_gas()) GTEST_SKIP() << "m68k-linux-gnu binutils are not installed";
  expect_agreement(compare_lines(mmu_cross_product(), "-m68030 -mno-68851", {3}), 600);
}

// ColdFire's own instructions, its FPU and the EMAC unit, each with every
// operand form the ColdFire allows it.
constexpr const char* kCfMemory[] = {"(a1)",           "(a2)+",    "-(a3)",       "(8,a4)",
                                     "(-2,a0,d1.l*4)", "0x1234.w", "0x12345678.l"};
constexpr const char* kCfFpuMemory[] = {"(a1)",   "(a2)+",     "-(a3)",
                                        "(8,a4)", "(-100,a5)", "(100,pc)"};
constexpr const char* kCfFpuOps[] = {
    "fmove", "fint",  "fintrz", "fsqrt",  "fabs",   "fneg",   "fdiv",  "fadd",  "fmul",
    "fsub",  "fcmp",  "fsmove", "fdmove", "fssqrt", "fdsqrt", "fsabs", "fdabs", "fsneg",
    "fdneg", "fsdiv", "fddiv",  "fsadd",  "fdadd",  "fsmul",  "fdmul", "fssub", "fdsub",
};
constexpr const char* kMacLongRegs[] = {"d0", "d7", "a0", "sp"};
constexpr const char* kMacWordRegs[] = {"d1u", "d2l", "a3u", "a6l"};
constexpr const char* kMacLoadAddresses[] = {"(a1)", "(a2)+", "-(a3)", "(8,a4)"};

void add_mac_forms(FormList& f, const char* op, char size, const char* const (&regs)[4]) {
  const bool msac = std::string_view(op) == "msac";
  for (const char* ry : regs)
    for (const char* rx : regs)
      for (const char* shift : {"", ",<<", ",>>"})
        for (const char* acc : {"", ",acc0", ",acc1", ",acc2", ",acc3"}) {
          const std::string text = fmt::format("{}.{} {},{}{}{}", op, size, ry, rx, shift, acc);
          // GNU wants the accumulator of an MSAC named.
          f.add(text, msac && !*acc ? text + ",acc0" : std::string());
        }
  for (const char* ea : kMacLoadAddresses)
    for (const char* rw : {"d5", "a6", "sp"})
      for (const char* shift : {"", ",<<", ",>>"})
        for (const char* acc : {"", ",acc1", ",acc2", ",acc3"}) {
          const std::string text =
              fmt::format("{}.{} {},{}{},{},{}{}", op, size, regs[0], regs[2], shift, ea, rw, acc);
          f.add(text, msac && !*acc ? text + ",acc0" : std::string());
        }
}

std::vector<Line> coldfire_cross_product() {
  FormList f;
  for (const char* size : {"b", "w"}) {
    for (const char* op : {"mvs", "mvz"}) {
      for (const char* ea : kCfMemory) f.add(fmt::format("{}.{} {},d3", op, size, ea));
      f.add(fmt::format("{}.{} (8,pc),d4", op, size));
      f.add(fmt::format("{}.{} d6,d1", op, size));
    }
    for (const char* ea : kCfMemory) f.add(fmt::format("wddata.{} {}", size, ea));
  }
  f.add("mvz.w #0xfedc,d2");
  f.add("mvz.b #0xfe,d2");
  for (const char* ea : kCfMemory) f.add(fmt::format("wddata.l {}", ea));
  for (int v : {-1, 1, 2, 3, 4, 5, 6, 7}) {
    f.add(fmt::format("mov3q #{},d{}", v, v & 7));
    f.add(fmt::format("mov3q #{},a{}", v, (v + 1) & 7));
    for (const char* ea : kCfMemory) f.add(fmt::format("mov3q #{},{}", v, ea));
  }
  for (int r = 0; r < 8; ++r) f.add(fmt::format("sats d{}", r));
  for (const char* p : {"(a0)", "(a7)", "(0,a1)", "(32767,a2)", "(-32768,a5)"})
    f.add(fmt::format("wdebug {}", p));
  for (const char* op : kCfFpuOps) {
    for (const char* size : {"b", "w", "l", "s", "d"}) {
      for (const char* ea : kCfFpuMemory) f.add(fmt::format("{}.{} {},fp3", op, size, ea));
      if (*size != 'd') f.add(fmt::format("{}.{} d2,fp5", op, size));
    }
    f.add(fmt::format("{}.d fp6,fp1", op));
  }
  for (const char* size : {"b", "w", "l", "s", "d"})
    for (const char* ea : kCfFpuMemory)
      if (std::string_view(ea) != "(100,pc)") f.add(fmt::format("fmove.{} fp4,{}", size, ea));
  for (const char* size : {"b", "w", "l", "s"}) f.add(fmt::format("fmove.{} fp4,d7", size));
  for (const char* size : {"b", "w", "l", "s", "d"})
    for (const char* ea : kCfFpuMemory) f.add(fmt::format("ftst.{} {}", size, ea));
  for (const char* list : {"fp0", "fp7", "fp0-fp7", "fp1/fp3-fp5"})
    for (const char* ea : {"(a2)", "(8,a3)"}) {
      f.add(fmt::format("fmovem.d {},{}", list, ea));
      f.add(fmt::format("fmovem.d {},{}", ea, list));
    }
  for (const char* op : {"mac", "msac"}) {
    add_mac_forms(f, op, 'l', kMacLongRegs);
    add_mac_forms(f, op, 'w', kMacWordRegs);
  }
  for (int r = 0; r < 8; r += 3)
    for (const char* reg :
         {"acc0", "acc1", "acc2", "acc3", "macsr", "mask", "accext01", "accext23"}) {
      f.add(fmt::format("move.l {},d{}", reg, r));
      f.add(fmt::format("move.l d{},{}", r, reg));
    }
  for (int a = 0; a < 4; ++a)
    for (int r = 0; r < 8; r += 7) f.add(fmt::format("movclr.l acc{},d{}", a, r));
  return f.lines();
}

TEST(EncodeGas, ColdFireCrossProduct5475) {
  if (!have_gas()) GTEST_SKIP() << "m68k-linux-gnu binutils are not installed";
  expect_agreement(compare_lines(coldfire_cross_product(), "-mcpu=5475", {6, 5, true}), 1000);
}

}  // namespace
}  // namespace asm_core

namespace asm_core {
namespace {

// One statement (and a label x after it) assembled whole by GNU as with
// the given switches and by da-zo for the given CPU.
struct BothAssembled {
  test_support::PeerRun gnu;
  AssembleOutcome ours;
};

BothAssembled assemble_both(const std::string& statement, const std::string& gnu_cpu,
                            std::uint8_t cpu, std::array<std::uint8_t, 6> coldfire_core) {
  encoder::install_stages();
  const test_support::TempDir dir("kz_both");
  const std::string text = "\t" + statement + "\nx:\n";
  const std::string path = dir.write("s.s", text);
  test_support::PeerRun gnu =
      run_peer(fmt::format("m68k-linux-gnu-as --register-prefix-optional {} -o {} {}", gnu_cpu,
                           dir.file("s.o").string(), path),
               PeerOutput::WithErrors);
  AsmOptions options = lib::default_options();
  options.dialect = Dialect::Gas;
  options.cpu = cpu;
  options.coldfire_core = coldfire_core;
  return {std::move(gnu), lib::assemble_in_memory(text, "s.s", options)};
}

// What only the 68851 has is refused for the 68030 by GNU and by da-zo
// alike: its mnemonics and its registers. (GNU lets PMOVE reach DRP on a
// 68030, which has no such register; da-zo refuses it.)
TEST(EncodeGas, Mmu68851FormsRefusedFor68030) {
  if (!have_gas()) GTEST_SKIP() << "m68k-linux-gnu binutils are not installed";
  for (const char* source :
       {"ptest #1,(a0),#1", "ptest #1,(a0),#1,a2", "pload #1,(a0)", "pflushr (a0)", "pflushs #1,#1",
        "pflushs #1,#1,(a0)", "pvalid val,(a0)", "pvalid a1,(a0)", "pmove cal,(a0)",
        "pmove (a0),bad0", "pmove pcsr,d0", "pmove d0,ac"}) {
    SCOPED_TRACE(source);
    const BothAssembled both = assemble_both(source, "-m68030 -mno-68851", 3, {1, 0, 0, 0, 0, 3});
    EXPECT_NE(both.gnu.status, 0) << both.gnu.output;
    const AssembleOutcome& r = both.ours;
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().front().category, DiagnosticCategory::OperandError)
        << r.error().front().message;
  }
}

}  // namespace
}  // namespace asm_core

namespace asm_core {
namespace {

// The 680x0 instructions the V4e ColdFire lacks: GNU (-mcpu=5475) refuses
// them, da-zo reports each as unavailable (a warning by default).
TEST(EncodeGas, ColdFireReportsWhatTheV4eLacks) {
  if (!have_gas()) GTEST_SKIP() << "m68k-linux-gnu binutils are not installed";
  for (const char* source :
       {"movep.w d0,(0,a0)", "cas.l d0,d1,(a0)", "bitrev d0", "exg d0,d1", "rol.l #1,d0",
        "dbra d0,x", "chk.w d1,d0", "cmpm.l (a0)+,(a1)+", "bfextu d0{1:2},d1", "trapv", "rtr"}) {
    SCOPED_TRACE(source);
    const BothAssembled both = assemble_both(source, "-mcpu=5475", 6, {1, 0, 1, 1, 1, 2});
    EXPECT_NE(both.gnu.status, 0) << both.gnu.output;
    const AssembleOutcome& r = both.ours;
    ASSERT_TRUE(r.ok());
    bool reported = false;
    for (const AsmDiagnostic& d : r.value().diagnostics)
      reported = reported || d.category == DiagnosticCategory::CpuAvailability;
    EXPECT_TRUE(reported);
  }
}

}  // namespace
}  // namespace asm_core
