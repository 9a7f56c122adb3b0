// Exported symbols end to end: a label or equate exported before or after
// its definition, in each spelling of the export directive, is written as a
// defined global symbol, never dropped or left undefined.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "asm-core/assemble.hpp"
#include "asm-core/pass_state.hpp"

namespace asm_core {
namespace {

// readelf's symbol lines for the object, as "NAME BIND NDX VALUE".
std::string symbols_of(const std::vector<std::uint8_t>& object) {
  const auto path = std::filesystem::temp_directory_path() /
                    fmt::format("kz-symbol-export-{}.o", ::getpid());
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(object.data()),
             static_cast<std::streamsize>(object.size()));
  std::string out;
  std::FILE* p = ::popen(
      fmt::format("readelf -sW '{}' | awk '$8 != \"\" && $5 == \"GLOBAL\" {{print $8, $5, $7, $2}}'",
                  path.string())
          .c_str(),
      "r");
  char buf[256];
  while (p && std::fgets(buf, sizeof buf, p)) out += buf;
  if (p) ::pclose(p);
  std::filesystem::remove(path);
  return out;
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

}  // namespace
}  // namespace asm_core
