// Names written after '%' in GNU syntax: registers in every spelling the
// operand forms use are taken, any other name is an error where GNU as
// also refuses the line, rather than a reference to a symbol of that name.
#include <gtest/gtest.h>

#include <string>

#include "asm-core/assemble.hpp"
#include "asm-core/encoder.hpp"
#include "asm-core/pass_state.hpp"
#include "test_support/peer.hpp"

namespace asm_core {
namespace {

struct Case {
  const char* line;
  bool refused;
};

constexpr Case kCases[] = {
    {"move.w #1,%d9", true},
    {"move.l %foo,%d0", true},
    {"jmp %a8@", true},
    {"clr.l %r16", true},
    {"move.l %d0,%a0@(4)", false},
    {"move.l %sp@+,%d1", false},
    {"lea %pc@(8),%a2", false},
    {"move.l %a0@(%d0:l),%d2", false},
    {"move.l %a0@(8,%d0:w:4),%d2", false},
    {"move.w %sr,%d3", false},
    {"move.l %usp,%a0", false},
    {"movem.l %d0-%d7/%a0-%a6,%sp@-", false},
    {"move.l %fp,%d0", false},
    {"movec %vbr,%a1", false},
    {"move.l (%a0,%d1.l*2),%d0", false},
};

TEST(PercentNames, RegistersReadAndOtherNamesAreRefused) {
  static const bool installed = (encoder::install_stages(), true);
  (void)installed;
  const bool peer = test_support::have_tool("m68k-linux-gnu-as");
  test_support::TempDir dir("kz_percent");
  for (const Case& c : kCases) {
    const std::string source = std::string("\t") + c.line + "\n";
    AsmOptions options = lib::default_options();
    options.dialect = Dialect::Gas;
    options.cpu = 2;  // 68020
    auto r = lib::assemble_in_memory(source, "t.s", options);
    EXPECT_EQ(!r, c.refused) << c.line;
    if (!r && c.refused) {
      bool named = false;
      for (const auto& d : r.error()) named |= d.message.find("is no register") != std::string::npos;
      EXPECT_TRUE(named) << c.line;
    }
    if (peer) {
      dir.write("t.s", source);
      auto gnu = test_support::run_peer("m68k-linux-gnu-as -m68020 -o " + dir.file("t.o").string() + " " +
                                            dir.file("t.s").string(),
                                        test_support::PeerOutput::WithErrors);
      EXPECT_EQ(gnu.status != 0, c.refused) << c.line << ": " << gnu.output;
    }
  }
}

}  // namespace
}  // namespace asm_core
