// The linker script reader on small scripts: what reaches the result and
// which warnings it gives.
#include "link-core/linker_script.hpp"

#include <gtest/gtest.h>

namespace link_core::linker_script {
namespace {

// Feeds short scripts to parse_linker_script and checks what comes back: entry, section addresses,
// KEEP patterns, regions, symbols and warnings. The first test reads whole section layouts. The
// second runs a table of expressions, each in a freshly parsed script, so that one row cannot
// affect the next.
TEST(LinkerScript, AddressesEntryAndComments) {
  auto s = parse_linker_script(
      "/* start */ ENTRY(first) ENTRY(st/*x*/art)\n"
      "SECTIONS {\n  . = 0x1000;\n  .text : { *(.text) KEEP(*(.init)) }\n  .data : { *(.data) } > ram\n"
      "  .bss 0x2000 (NOLOAD) : { *(.bss) }\n}\n// the end\n");
  EXPECT_EQ(s.entry, "start");
  EXPECT_EQ(s.text_address, 0x1000u);
  // Neither .text nor .data names an address, so both report the 0x1000 assigned to the dot;
  // section sizes are not added in.
  EXPECT_EQ(s.data_address, 0x1000u);
  EXPECT_EQ(s.bss_address, 0x2000u);
  EXPECT_EQ(s.keep, std::vector<std::string>{"*(.init)"});
  EXPECT_TRUE(s.warnings.empty());
  auto none = parse_linker_script("SECTIONS { .text : { *(.text) } }");
  // With no assignment to the dot the address stays unset, which differs from 0.
  EXPECT_FALSE(none.text_address);
}

TEST(LinkerScript, ExpressionsAndProvide) {
  struct Case {
    const char* expr;
    std::uint32_t value;
    const char* warning;  // "" for none
  };
  // An operand that fails counts as 0, but as 1 in a divisor, so 8 / other stays 8. A literal zero
  // divisor gives 0 without a warning.
  const Case cases[] = {
      {"4K + 1", 4097, ""},
      {"ALIGN(0x1000)", 0x2000, ""},
      {"MAX(3, 9) - MIN(2, 5)", 7, ""},
      {"~0", 0xFFFFFFFF, ""},
      {"2M / 0", 0, ""},
      {"other", 0, "linker script: PROVIDE(x): cannot evaluate expression; using 0"},
      {"0x100000000", 0, "linker script: PROVIDE(x): cannot evaluate expression; using 0"},
      {"8 + other", 8, "linker script: cannot evaluate 'other'; using 0"},
      {"8 / other", 8, "linker script: cannot evaluate 'other'; using 1"},
      {"ORIGIN(rom) + LENGTH(rom)", 0xE00000 + 0x40000, ""},
      {"ORIGIN(nowhere)", 0, "linker script: ORIGIN: unknown region 'nowhere'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expr);
    // The dot is 0x1234 when PROVIDE is evaluated, so ALIGN(0x1000) rounds up to 0x2000.
    auto s = parse_linker_script(std::string("MEMORY { rom (rx) : org = 0xE00000, len = 256K ram : ORIGIN = 0 }\n") +
                                 "SECTIONS { . = 0x1234; PROVIDE(x = " + c.expr + "); }");
    ASSERT_EQ(s.regions.size(), 2u);
    EXPECT_EQ(s.regions[1].name, "ram");
    ASSERT_EQ(s.symbols.size(), 1u);
    EXPECT_EQ(s.symbols[0].value, c.value);
    if (*c.warning) {
      EXPECT_EQ(s.warnings, std::vector<std::string>{c.warning});
    } else {
      // The streamed operand is evaluated only when the check fails, so front() is not called on
      // an empty list.
      EXPECT_TRUE(s.warnings.empty()) << s.warnings.front();
    }
  }
}

}  // namespace
}  // namespace link_core::linker_script
