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
#include "test_support/golden.hpp"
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

// The relocations of an object as readelf prints them, each as
// "offset type symbol addend", sorted; a section symbol is named after its
// section.
std::vector<std::string> relocations_of(const std::string& object) {
  // "00000008  00000405 R_68K_PC16  00000000   ext + 0"
  std::istringstream rel(
      run_peer("m68k-linux-gnu-readelf -rW " + object, PeerOutput::WithErrors).output);
  std::vector<std::string> out;
  std::string row;
  while (std::getline(rel, row)) {
    std::istringstream f(row);
    std::string off, info, kind, symval, sym, sign, amount;
    if (!(f >> off >> info >> kind >> symval >> sym >> sign >> amount) ||
        kind.rfind("R_68K_", 0) != 0)
      continue;
    const std::int64_t a = std::stoll(amount, nullptr, 16);
    out.push_back(reloc_line(static_cast<std::uint32_t>(std::stoul(off, nullptr, 16)), kind, sym,
                             sign == "-" ? -a : a));
  }
  std::sort(out.begin(), out.end());
  return out;
}

// One section of an object as flat bytes, through objcopy; `name` is the
// scratch file in `dir` that receives them.
std::string section_bytes(const test_support::TempDir& dir, const std::string& object,
                          std::string_view section, const std::string& name) {
  const test_support::PeerRun r =
      run_peer(fmt::format("m68k-linux-gnu-objcopy -O binary -j {} {} {}", section, object,
                           dir.file(name).string()),
               PeerOutput::WithErrors);
  EXPECT_EQ(r.status, 0) << r.output;
  return dir.read(name);
}

// GNU writes a floating-point immediate with the 0r prefix: #0r1.5. A
// line that already has a prefix (#0r1.5, #0x10) goes as written.
std::string gnu_spelling(const Line& l) {
  if (!l.gnu.empty()) return l.gnu;
  std::string out;
  const std::string& t = l.text;
  for (std::size_t i = 0; i < t.size(); ++i) {
    out += t[i];
    if (t[i] != '#') continue;
    std::size_t j = i + 1;
    if (j < t.size() && t[j] == '-') ++j;
    if (j + 1 < t.size() && t[j] == '0' && std::isalpha(static_cast<unsigned char>(t[j + 1])))
      continue;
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
  r.relocs = relocations_of((dir / "f.o").string());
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
            c.relocs.push_back(
                reloc_line(start + r.offset, elf_type(r.kind),
                           r.targets_symbol() ? std::get<std::string>(r.target)
                           : std::get<SymbolSection>(r.target).kind == SymbolSection::Text
                               ? std::string(".text")
                               : std::string("section"),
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
  check_relocations("relocs68000.s", "-m68000", {0}, 15);
}
TEST(EncodeGas, LocalValueRelocations68000) {
  check_relocations("relocslocal68000.s", "-m68000", {0}, 10);
}
TEST(EncodeGas, ValueWordRelocations68020) {
  check_relocations("relocs68020.s", "-m68020", {2}, 13);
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
TEST(EncodeGas, ExternalAndLabelIndexRelocations68020) {
  check_relocations("relocsindex68020.s", "-m68020", {2}, 16);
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
// exactly -128, behind forward FPU branches: it takes the short form, as
// in GNU.)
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
    const std::string want = section_bytes(dir, g, ".text", "g.bin");
    EXPECT_GT(want.size(), 100u);
    EXPECT_EQ(section_bytes(dir, dir.write("o.o", ours.value().object), ".text", "o.bin"), want);
  }
}

TEST(EncodeGas, GccOutputFor68040) {
  check_gcc_output({"-m68040", {4, 3}, {"-O0", "-O1", "-O2", "-O3", "-Os"}});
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

// Index operands whose displacement the linker places, assembled whole for
// the 68020 (names of another section, of the text and of no section here,
// defined before and after their use): da-zo's object passes eu-elflint,
// holds GNU as's relocations and, linked, GNU as's text.
TEST(EncodeGas, PlacedIndexDisplacementsLinkAsGnu68020) {
  if (!have_gas() || !test_support::have_tool("m68k-linux-gnu-ld"))
    GTEST_SKIP() << "m68k-linux-gnu binutils are not installed";
  encoder::install_stages();
  const test_support::TempDir dir("kz_placedidx");
  const std::string source =
      test_support::read_file_bytes(std::string(KZ_TEST_DATA_DIR) + "/encode/placedindex68020.s");
  const std::string s = dir.write("f.s", source), g = dir.file("g.o").string();
  const test_support::PeerRun as =
      run_peer(fmt::format("m68k-linux-gnu-as --register-prefix-optional -m68020 -o {} {}", g, s),
               PeerOutput::WithErrors);
  ASSERT_EQ(as.status, 0) << as.output;
  AsmOptions options = lib::default_options();
  options.dialect = Dialect::Gas;
  options.cpu = 2;
  options.switch_mask = kGnuRewrites | switch_bit::kWordBaseDisp;
  auto ours = lib::assemble_in_memory(source, "f.s", options);
  ASSERT_TRUE(ours.ok()) << ours.error().front().message;
  for (const AsmDiagnostic& d : ours.value().diagnostics) ADD_FAILURE() << d.message;
  const std::string o = dir.write("o.o", ours.value().object);
  if (test_support::have_tool("eu-elflint")) {
    const test_support::PeerRun lint = run_peer("eu-elflint --strict " + o, PeerOutput::WithErrors);
    EXPECT_EQ(lint.status, 0) << lint.output;
  }
  EXPECT_EQ(relocations_of(o), relocations_of(g));
  const auto linked_text = [&](const std::string& object, const std::string& name) {
    const std::string elf = dir.file(name + ".elf").string();
    const test_support::PeerRun r = run_peer(
        fmt::format(
            "m68k-linux-gnu-ld -Ttext=0 -Tdata=0x10000 -e 0 --defsym ext=0x12345678 -o {} {}", elf,
            object),
        PeerOutput::WithErrors);
    EXPECT_EQ(r.status, 0) << r.output;
    return section_bytes(dir, elf, ".text", name + ".bin");
  };
  const std::string want = linked_text(g, "g");
  EXPECT_GT(want.size(), 100u);
  EXPECT_EQ(linked_text(o, "o"), want);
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

namespace asm_core {
namespace {

// The generated table: every integer instruction of the 68000 and of the
// 68020 with every effective-address mode its operand class allows and
// every size it takes, written the way GNU keeps it as written (nonzero
// displacements, absolute addresses with an explicit size, immediates GNU
// does not turn into quick forms), so both assemblers run with their
// rewrites off.
namespace ea {
inline constexpr std::uint32_t kDn = 1u << 0, kAn = 1u << 1, kInd = 1u << 2, kPost = 1u << 3,
                               kPre = 1u << 4, kDisp = 1u << 5, kIdx = 1u << 6, kAbsW = 1u << 7,
                               kAbsL = 1u << 8, kPcDisp = 1u << 9, kPcIdx = 1u << 10,
                               kImm = 1u << 11;
// The 68020 forms: scaled and long-displacement index, a long base
// displacement, memory indirect pre- and post-indexed, a suppressed base
// register, and the same on the PC.
inline constexpr std::uint32_t kScaled = 1u << 12, kDisp32 = 1u << 13, kIdx32 = 1u << 14,
                               kMemPre = 1u << 15, kMemPost = 1u << 16, kNoBase = 1u << 17,
                               kMemPlain = 1u << 18, kPcScaled = 1u << 19, kPcMemPre = 1u << 20,
                               kPcMemPost = 1u << 21;
inline constexpr std::uint32_t kAnExtended =
    kScaled | kDisp32 | kIdx32 | kMemPre | kMemPost | kNoBase | kMemPlain;
inline constexpr std::uint32_t kPcExtended = kPcScaled | kPcMemPre | kPcMemPost;
inline constexpr std::uint32_t kAll = (1u << 12) - 1;
inline constexpr std::uint32_t kData = kAll & ~kAn;
inline constexpr std::uint32_t kMem = kData & ~kDn;
inline constexpr std::uint32_t kAlt =
    kDn | kAn | kInd | kPost | kPre | kDisp | kIdx | kAbsW | kAbsL;
inline constexpr std::uint32_t kDataAlt = kAlt & ~kAn;
inline constexpr std::uint32_t kMemAlt = kDataAlt & ~kDn;
inline constexpr std::uint32_t kCtl = kInd | kDisp | kIdx | kAbsW | kAbsL | kPcDisp | kPcIdx;
inline constexpr std::uint32_t kCtlAlt = kCtl & kAlt;

constexpr std::array<std::pair<std::uint32_t, const char*>, 22> kModes{{
    {kDn, "d1"},
    {kAn, "a2"},
    {kInd, "(a3)"},
    {kPost, "(a4)+"},
    {kPre, "-(a5)"},
    {kDisp, "(100,a1)"},
    {kIdx, "(10,a1,d2.w)"},
    {kAbsW, "0x1234.w"},
    {kAbsL, "0x12345678.l"},
    {kPcDisp, "(100,pc)"},
    {kPcIdx, "(10,pc,d1.l)"},
    {kImm, ""},  // by size
    {kScaled, "(4,a0,d1.l*4)"},
    {kDisp32, "(0x12345,a6)"},
    {kIdx32, "(-40000,a2,a3.w*2)"},
    {kMemPre, "([100,a1,d2.w*4],20)"},
    {kMemPost, "([0x12345,a1],d2.l*2,-20)"},
    {kNoBase, "(100,za1,d2.l*8)"},  // (d,Xn) without ZAn is PC-relative here
    {kMemPlain, "([a4])"},
    {kPcScaled, "(100,pc,d2.l*4)"},
    {kPcMemPre, "([100,pc,d1.w],4)"},
    {kPcMemPost, "([100,pc],a1.l*2,0x12345)"},
}};

// On the 68020 the extended forms belong to every class that holds the
// brief index form of the same base.
std::uint32_t widen(std::uint32_t cls, bool m68020) {
  if (!m68020) return cls;
  if (cls & kIdx) cls |= kAnExtended;
  if (cls & kPcIdx) cls |= kPcExtended;
  return cls;
}
}  // namespace ea

// One row: the mnemonics that share it, their sizes ("" for unsized),
// and an operand pattern in which $S and $D stand for each mode of the
// classes s and d and $I for an immediate of the size.
struct FormRow {
  const char* mnemonics;
  const char* sizes;
  const char* pattern;
  std::uint32_t s = 0, d = 0;
  std::uint8_t cpu_min = 0, cpu_max = 255;
};

constexpr const char* kConditions = "t f hi ls cc cs ne eq vc vs pl mi ge lt gt le";

const std::vector<FormRow>& form_rows() {
  using namespace ea;
  static const std::vector<FormRow> rows{
      // moves
      {"move", "bwl", "$S,$D", kAll, kDataAlt},
      {"movea", "wl", "$S,a2", kAll},
      {"move", "w", "$S,ccr", kData},
      {"move", "w", "$S,sr", kData},
      {"move", "w", "sr,$D", 0, kDataAlt},
      {"move", "w", "ccr,$D", 0, kDataAlt, 2},
      {"move", "l", "a3,usp"},
      {"move", "l", "usp,a3"},
      {"moveq", "l", "#100,d3"},
      {"moveq", "l", "#-100,d3"},
      {"movem", "wl", "d1-d3/a2/a6,$D", 0, kCtlAlt | kPre},
      {"movem", "wl", "$S,d1-d3/a2/a6", kCtl | kPost},
      {"movep", "wl", "d1,(100,a2)"},
      {"movep", "wl", "(-100,a2),d1"},
      {"lea", "l", "$S,a2", kCtl},
      {"pea jmp jsr", "", "$S", kCtl},
      {"exg", "", "d1,d2"},
      {"exg", "", "a1,a2"},
      {"exg", "", "d1,a2"},
      {"swap", "w", "d3"},
      {"ext", "wl", "d3"},
      {"extb", "l", "d3", 0, 0, 2},
      // integer arithmetic and logic
      {"add sub", "bwl", "$S,d3", kAll},
      {"add sub and or", "bwl", "d4,$D", 0, kMemAlt},
      {"and or", "bwl", "$S,d3", kData},
      {"eor", "bwl", "d4,$D", 0, kDataAlt},
      {"adda suba cmpa", "wl", "$S,a2", kAll},
      {"addi subi andi ori eori", "bwl", "$I,$D", 0, kDataAlt},
      {"cmpi", "bwl", "$I,$D", 0, kDataAlt, 0, 1},
      {"cmpi", "bwl", "$I,$D", 0, kDataAlt | kPcDisp | kPcIdx, 2},
      {"andi ori eori", "b", "#0x12,ccr"},
      {"andi ori eori", "w", "#0x1234,sr"},
      {"addq subq", "bwl", "#5,$D", 0, kAlt},
      {"addx subx", "bwl", "d1,d2"},
      {"addx subx", "bwl", "-(a1),-(a2)"},
      {"abcd sbcd", "", "d1,d2"},
      {"abcd sbcd", "", "-(a1),-(a2)"},
      {"cmp", "bwl", "$S,d3", kAll},
      {"cmpm", "bwl", "(a1)+,(a2)+"},
      {"mulu muls divu divs chk", "w", "$S,d3", kData},
      {"neg negx not clr", "bwl", "$D", 0, kDataAlt},
      {"tst", "bwl", "$D", 0, kDataAlt, 0, 1},
      {"tst", "bwl", "$S", kAll, 0, 2},
      {"nbcd tas", "b", "$D", 0, kDataAlt},
      {"asl asr lsl lsr rol ror roxl roxr", "bwl", "d1,d2"},
      {"asl asr lsl lsr rol ror roxl roxr", "bwl", "#3,d2"},
      {"asl asr lsl lsr rol ror roxl roxr", "bwl", "#8,d2"},
      {"asl asr lsl lsr rol ror roxl roxr", "w", "$D", 0, kMemAlt},
      {"btst", "", "d1,$S", kData},
      {"btst", "", "#5,$S", kData & ~kImm},
      {"bchg bclr bset", "", "d1,$D", 0, kDataAlt},
      {"bchg bclr bset", "", "#5,$D", 0, kDataAlt},
      // control
      {"nop reset rte rts trapv rtr illegal", "", ""},
      {"stop", "", "#0x2700"},
      {"trap", "", "#0"},
      {"trap", "", "#15"},
      {"link", "w", "a6,#-100"},
      {"link", "l", "a6,#-100000", 0, 0, 2},
      {"unlk", "", "a6"},
      {"rtd", "", "#100", 0, 0, 1},
      {"bkpt", "", "#3", 0, 0, 1},
      // 68020
      {"chk", "l", "$S,d3", kData, 0, 2},
      {"mulu muls divu divs", "l", "$S,d2", kData, 0, 2},
      {"mulu muls divu divs divul divsl", "l", "$S,d3:d4", kData, 0, 2},
      {"bftst", "", "$S{3:5}", kDn | kCtl, 0, 2},
      {"bftst", "", "$S{d1:d2}", kDn | kCtl, 0, 2},
      {"bfextu bfexts bfffo", "", "$S{7:32},d6", kDn | kCtl, 0, 2},
      {"bfextu bfexts bfffo", "", "$S{d1:3},d6", kDn | kCtl, 0, 2},
      {"bfchg bfclr bfset", "", "$D{31:1}", 0, kDn | kCtlAlt, 2},
      {"bfchg bfclr bfset", "", "$D{4:d5}", 0, kDn | kCtlAlt, 2},
      {"bfins", "", "d6,$D{3:5}", 0, kDn | kCtlAlt, 2},
      {"bfins", "", "d6,$D{d1:d2}", 0, kDn | kCtlAlt, 2},
      {"cas", "bwl", "d1,d2,$D", 0, kMemAlt, 2},
      {"cas2", "wl", "d1:d2,d3:d4,(a1):(d2)", 0, 0, 2},
      {"chk2 cmp2", "bwl", "$S,d3", kCtl, 0, 2},
      {"chk2 cmp2", "bwl", "$S,a3", kCtl, 0, 2},
      {"pack unpk", "", "d1,d2,#0x1234", 0, 0, 2},
      {"pack unpk", "", "-(a1),-(a2),#0x12", 0, 0, 2},
      {"movec", "", "vbr,d0", 0, 0, 2},
      {"movec", "", "a0,cacr", 0, 0, 2},
      {"movec", "", "d1,sfc", 0, 0, 2},
      {"movec", "", "dfc,a1", 0, 0, 2},
      {"movec", "", "usp,a3", 0, 0, 2},
      {"movec", "", "d4,msp", 0, 0, 2},
      {"movec", "", "isp,a5", 0, 0, 2},
      {"movec", "", "caar,d2", 0, 0, 2},
      {"moves", "bwl", "d1,$D", 0, kMemAlt, 2},
      {"moves", "bwl", "a1,$D", 0, kMemAlt, 2},
      {"moves", "bwl", "$S,d1", kMemAlt, 0, 2},
      {"moves", "bwl", "$S,a1", kMemAlt, 0, 2},
      {"callm", "", "#5,$S", kCtl, 0, 2},
      {"rtm", "", "d3", 0, 0, 2},
      {"rtm", "", "a3", 0, 0, 2},
  };
  return rows;
}

std::string immediate_for(char size) {
  return size == 'l' ? "#0x12345678" : size == 'w' ? "#0x1234" : "#0x12";
}

std::vector<std::string> words_of(std::string_view s) {
  std::vector<std::string> out;
  std::istringstream in{std::string(s)};
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// With `rewrites` the table is written as GNU rewrites it of its own
// accord: zero displacements, absolute addresses without a size and the
// immediate 5 (ADDQ, SUBQ, MOVEQ); da-zo runs with the matching switches.
std::vector<Line> generated_forms(std::uint8_t cpu, bool rewrites = false) {
  const bool m68020 = cpu >= 2;
  std::vector<Line> out;
  const auto add = [&](std::string text) {
    Line l;
    l.number = static_cast<int>(out.size()) + 1;
    l.text = std::move(text);
    l.opt = rewrites;
    // The quick switches also shorten an ADDA or SUBA of 1 to 8, which GNU
    // keeps as written: GNU is asked for the ADD or SUB it does shorten.
    if (rewrites && (l.text.starts_with("adda.") || l.text.starts_with("suba.")) &&
        l.text.find(" #5,") != std::string::npos)
      l.gnu = l.text.substr(0, 3) + l.text.substr(4);
    out.push_back(std::move(l));
  };
  const auto immediate = [&](char size) { return rewrites ? "#5" : immediate_for(size); };
  const auto modes_of = [&](std::uint32_t cls, char size) {
    std::vector<std::string> texts;
    cls = ea::widen(cls, m68020);
    if (size == 'b') cls &= ~ea::kAn;
    for (const auto& [bit, text] : ea::kModes) {
      if (!(cls & bit)) continue;
      if (bit == ea::kImm)
        texts.push_back(immediate(size));
      else if (rewrites && bit == ea::kDisp)
        texts.push_back("(0,a1)");
      else if (rewrites && (bit == ea::kAbsW || bit == ea::kAbsL))
        texts.push_back(bit == ea::kAbsW ? "0x1234" : "0x12345678");
      else
        texts.push_back(text);
    }
    return texts;
  };
  for (const FormRow& row : form_rows()) {
    if (cpu < row.cpu_min || cpu > row.cpu_max) continue;
    std::vector<char> sizes(row.sizes, row.sizes + std::strlen(row.sizes));
    if (sizes.empty()) sizes.push_back(0);
    for (const std::string& m : words_of(row.mnemonics))
      for (const char size : sizes) {
        const std::string name = size ? m + "." + size : m;
        const std::string pattern = row.pattern ? row.pattern : "";
        const std::vector<std::string> ss = pattern.find("$S") != std::string::npos
                                                ? modes_of(row.s, size)
                                                : std::vector<std::string>{""};
        const std::vector<std::string> ds = pattern.find("$D") != std::string::npos
                                                ? modes_of(row.d, size)
                                                : std::vector<std::string>{""};
        for (const std::string& s : ss)
          for (const std::string& d : ds) {
            std::string ops = pattern;
            for (const auto& [key, value] :
                 {std::pair<std::string, std::string>{"$S", s}, {"$D", d}, {"$I", immediate(size)}})
              for (auto at = ops.find(key); at != std::string::npos; at = ops.find(key))
                ops.replace(at, key.size(), value);
            add(ops.empty() ? name : name + " " + ops);
          }
      }
  }
  // Branches to a label just before them, in each of their explicit sizes.
  std::vector<std::string> conditions = words_of(kConditions);
  for (const std::string& cc : conditions) {
    const std::string b = cc == "t" ? "bra" : cc == "f" ? "bsr" : "b" + cc;
    for (const char* size : {".s", ".w", ".l"}) {
      if (size[1] == 'l' && !m68020) continue;
      const std::string label = fmt::format("__b{}", out.size());
      add(label + ":");
      out.back().label = true;
      add(b + size + " " + label);
    }
    const std::string label = fmt::format("__b{}", out.size());
    add(label + ":");
    out.back().label = true;
    add("db" + cc + " d3," + label);
    add("s" + cc + " d4");
    if (m68020) {
      add("trap" + cc);
      add("trap" + cc + ".w #0x1234");
      add("trap" + cc + ".l #0x12345678");
    }
  }
  return out;
}

void check_generated(std::uint8_t cpu, const std::string& gnu_cpu, int min_lines,
                     bool rewrites = false) {
  if (!have_gas()) GTEST_SKIP() << "m68k-linux-gnu binutils are not installed";
  expect_agreement(compare_lines(generated_forms(cpu, rewrites), gnu_cpu, {cpu}), min_lines);
}

TEST(EncodeGas, GeneratedTable68000) {
  check_generated(0, "-m68000", 1400);
}
TEST(EncodeGas, GeneratedTable68020) {
  check_generated(2, "-m68020", 4000);
}
TEST(EncodeGas, GeneratedRewrites68000) {
  check_generated(0, "-m68000", 1400, true);
}
TEST(EncodeGas, GeneratedRewrites68020) {
  check_generated(2, "-m68020", 4000, true);
}

}  // namespace
}  // namespace asm_core

namespace asm_core {
namespace {

// GNU's alignments with a fill: a byte for .balign and .p2align, the word
// and long patterns of the W and L forms written from the start of the gap,
// and the gap left out when it would pass the most bytes allowed.
TEST(EncodeGas, AlignmentFillsMatchGnuAs) {
  if (!have_gas()) GTEST_SKIP() << "m68k-linux-gnu binutils are not installed";
  encoder::install_stages();
  const std::string source =
      "\t.text\n\t.word 1\n\t.balignw 8,0x4e71\n\trts\n\t.word 0\n\t.p2alignl 3,0x11223344\n"
      "\t.word 3\n\t.p2alignw 3,0x5566\n\t.byte 6\n\t.balign 8,0xaa\n\t.byte 7\n\t.balign 8\n"
      "\t.byte 8\n\t.balign 8,0xbb,3\n\t.byte 9\n\t.balign 8,0xcc,7\n\t.word 10\n"
      "\t.balignw 8,0x1234,2\n\t.word 11\n\t.balignw 8,0x1234,4\n\t.long 12\n"
      "\t.balignl 16,0xdeadbeef\n\t.p2align 3,,1\n\t.byte 13\n\t.p2align 2,,3\n\trts\n"
      "\t.data\n\t.long 1\n\t.balignl 8,0xdeadbeef\n\t.byte 2\n\t.balign 4,0\n\t.word 4\n"
      "\t.balignw 4,0x12345\n";
  const test_support::TempDir dir("kz_align");
  const std::string g = dir.file("g.o").string();
  const test_support::PeerRun as =
      run_peer(fmt::format("m68k-linux-gnu-as --register-prefix-optional -m68000 -o {} {}", g,
                           dir.write("f.s", source)),
               PeerOutput::WithErrors);
  ASSERT_EQ(as.status, 0) << as.output;
  AsmOptions options = lib::default_options();
  options.dialect = Dialect::Gas;
  options.switch_mask = kGnuRewrites;
  auto ours = lib::assemble_in_memory(source, "f.s", options);
  ASSERT_TRUE(ours.ok()) << ours.error().front().message;
  const std::string o = dir.write("o.o", ours.value().object);
  for (const char* section : {".text", ".data"}) {
    SCOPED_TRACE(section);
    const std::string want = section_bytes(dir, g, section, "g.bin");
    EXPECT_GT(want.size(), 8u);
    EXPECT_EQ(section_bytes(dir, o, section, "o.bin"), want);
  }
}

}  // namespace
}  // namespace asm_core
