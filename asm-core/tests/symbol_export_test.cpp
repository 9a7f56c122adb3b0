// Exported symbols end to end: a label or equate exported before or after
// its definition, in each spelling of the export directive, is written as a
// defined global symbol, never dropped or left undefined.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "asm-core/assemble.hpp"
#include "asm-core/pass_state.hpp"
#include "test_support/peer.hpp"

namespace asm_core {
namespace {

// readelf's symbol lines for the object, as "NAME BIND NDX VALUE".
std::string symbols_of(const std::vector<std::uint8_t>& object) {
  const test_support::TempDir dir("kz-symbol-export");
  const std::string path = dir.write("t.o", object);
  return test_support::run_peer(
             fmt::format(
                 "readelf -sW '{}' | awk '$8 != \"\" && $5 == \"GLOBAL\" {{print $8, $5, $7, $2}}'",
                 path))
      .output;
}

struct Case {
  const char* name;
  Dialect dialect;
  const char* source;
  const char* symbols;
};

class SymbolExport : public ::testing::TestWithParam<Case> {};

TEST_P(SymbolExport, DefinedGlobalsSurvive) {
  static const bool installed = (encoder::install_stages(), true);
  (void)installed;
  AsmOptions options = lib::default_options();
  options.dialect = GetParam().dialect;
  auto r = lib::assemble_in_memory(GetParam().source, "t.s", options);
  ASSERT_TRUE(r) << (r.error().empty() ? "" : r.error().front().message);
  EXPECT_EQ(symbols_of(r->object), GetParam().symbols);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SymbolExport,
    ::testing::Values(
        Case{"ExportBefore", Dialect::Vasm, "\txdef BAR\n\txdef FOO\nBAR:\n\tnop\nFOO equ 5\n",
             "BAR GLOBAL 1 00000000\nFOO GLOBAL ABS 00000005\n"},
        Case{"ExportAfter", Dialect::Vasm, "BAR:\n\tnop\nFOO equ 5\n\txdef BAR\n\txdef FOO\n",
             "BAR GLOBAL 1 00000000\nFOO GLOBAL ABS 00000005\n"},
        Case{"GasGloblAfter", Dialect::Gas, "bar:\n\tnop\n\t.globl bar\n\tfoo = 7\n\t.globl foo\n",
             "bar GLOBAL 1 00000000\nfoo GLOBAL ABS 00000007\n"},
        Case{"ExternStaysUndefined", Dialect::Vasm, "\txref ext\n\tjsr ext\n",
             "ext GLOBAL UND 00000000\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// Symbols (name, binding, value; section symbols left out), relocations
// (offset, type, target and addend) and the text bytes of an object, in a form that does not depend
// on section or symbol numbering.
std::string object_summary(const std::filesystem::path& object) {
  const std::string o = "'" + object.string() + "'";
  using test_support::run_peer;
  return run_peer("readelf -sW " + o +
                  " | awk 'NR > 3 && $4 != \"SECTION\" && $8 != \"\" {print $8, $5, $2}'")
             .output +
         run_peer("readelf -rW " + o + " | awk '$3 ~ /^R_68K/ {print $1, $3, $5, $6, $7}'").output +
         run_peer("m68k-linux-gnu-objdump -s -j .text " + o +
                  " | awk 'NR > 3 && $1 != \"Contents\" {print $1, $2, $3, $4, $5}'")
             .output;
}

bool have_gnu_as() {
  return test_support::run_peer("m68k-linux-gnu-as --version >/dev/null 2>&1").status == 0;
}

struct LocalCase {
  const char* name;
  Dialect dialect;
  bool driver_switches;  // the compiler driver's GNU token switches
};

class GasLocalLabels : public ::testing::TestWithParam<LocalCase> {};

// GNU local labels (.L names) are visible in the whole file, also before
// the first global label, and resolved inside the object: none of them
// reaches the symbol table, references relocate against the section, and
// the object agrees with GNU as.
TEST_P(GasLocalLabels, StayOutOfSymbolTable) {
  if (!have_gnu_as()) GTEST_SKIP() << "m68k-linux-gnu binutils are not installed";
  static const bool installed = (encoder::install_stages(), true);
  (void)installed;
  const char* source =
      "\t.data\n"
      ".LC0:\n"
      "\t.long 7\n"
      "\t.text\n"
      "\t.globl f\n"
      "f:\n"
      ".L5:\n"
      "\tsubq.l #1,%d0\n"
      "\tbne.s .L5\n"
      "\tbra.w .L3\n"
      "\tlea .L4(%pc),%a0\n"
      "\tpea .LC0(%pc)\n"
      ".L3:\n"
      "\trts\n"
      "\t.data\n"
      ".L4:\n"
      "\t.long .L3\n"
      "\t.long .L4+4\n";
  AsmOptions options = lib::default_options();
  options.dialect = GetParam().dialect;
  if (GetParam().driver_switches) {
    options.numeric_locals = 1;
    options.gas_tokens = 1;
    options.suffix_sizes = 1;
  }
  auto r = lib::assemble_in_memory(source, "t.s", options);
  ASSERT_TRUE(r) << (r.error().empty() ? "" : r.error().front().message);
  const test_support::TempDir dir(fmt::format("kz-gas-locals-{}", GetParam().name));
  dir.write("t.o", r->object);
  const std::string gas = "m68k-linux-gnu-as --register-prefix-optional -m68000 -o '" +
                          dir.file("g.o").string() + "' '" + dir.write("t.s", source) + "'";
  ASSERT_EQ(test_support::run_peer(gas).status, 0);
  const std::string ours = object_summary(dir.file("t.o"));
  EXPECT_EQ(ours.find(".L"), std::string::npos) << ours;
  EXPECT_EQ(ours, object_summary(dir.file("g.o")));
}

INSTANTIATE_TEST_SUITE_P(Cases, GasLocalLabels,
                         ::testing::Values(LocalCase{"GasDialect", Dialect::Gas, false},
                                           LocalCase{"DriverSwitches", Dialect::Vasm, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace asm_core
