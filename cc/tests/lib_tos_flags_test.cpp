// The GEMDOS program-flags parsers of --tos-flags.
#include <gtest/gtest.h>

#include "lib/run.hpp"

namespace cc::lib {
namespace {

// The expected text quotes the one item that failed, not the whole value: "fastload,ttram_alloc"
// is reported as 'ttram_alloc'.
std::string general(const std::string& item) {
  return "invalid --tos-flags value '" + item +
         "' (expected fastload, fastram, fastram_alloc, private, global, super, readonly, hex, "
         "or decimal)";
}
// For items that start with 0x in either case but do not parse, overflow included; a bad decimal
// gets the general text.
std::string hex(const std::string& item) {
  return "invalid --tos-flags hex value '" + item + "'";
}

TEST(LibTosFlags, Table) {
  struct Case {
    const char* text;
    std::uint32_t word;
    std::string error;
  };
  // Items split at ',' or '+', and blank ones are dropped. Numbers and load flags are combined
  // with OR: 0x10, 0x1 and fastram (2) give 0x13. A protection name replaces bits 0x30 instead, so
  // "global , super" is 0x20, not 0x30, and "readonly,private" ends at 0.
  const Case cases[] = {
      {"FASTLOAD+TTRamLoad", 0x3, ""},
      {"fastload+ttram_alloc", 0, general("ttram_alloc")},
      {"7", 0x7, ""},
      {"0x7", 0x7, ""},
      {"fastload,fastram,fastram_alloc", 0x7, ""},
      {"ttload,ttmalloc,ttrammalloc", 0x6, ""},
      {"global , super", 0x20, ""},
      {"super,readonly", 0x30, ""},
      {"readonly,private", 0x00, ""},
      {"readonly,global", 0x10, ""},
      {"fastload,global", 0x11, ""},
      {" , + ,", 0, "empty --tos-flags value"},
      {"", 0, "empty --tos-flags value"},
      {"0x", 0, hex("0x")},
      {"0X1f", 0x1F, ""},
      {"0xFFFFFFFF", 0xFFFFFFFF, ""},
      {"0x100000000", 0, hex("0x100000000")},
      {"0x0000000001", 1, ""},
      {"0x-5", 0, hex("0x-5")},
      {"0xg", 0, hex("0xg")},
      {"4294967295", 0xFFFFFFFF, ""},
      {"4294967296", 0, general("4294967296")},
      {"-1", 0, general("-1")},
      {"12a", 0, general("12a")},
      {"0x10,0x1,fastram", 0x13, ""},
      {"bogus,fastload", 0, general("bogus")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = parse_tos_flags(c.text);
    if (c.error.empty()) {
      // ASSERT, not EXPECT, so that a failed result is never dereferenced on the next line.
      ASSERT_TRUE(r.ok()) << r.error();
      EXPECT_EQ(*r, c.word);
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error(), c.error);
    }
  }
}

TEST(LibTosFlags, OneItem) {
  struct Case {
    const char* item;
    std::uint32_t before, after;
    std::string error;
  };
  // Here '+' is a sign, not a separator: "0x+10" on 1 gives 0x11. " Super " on 0x31 clears 0x30,
  // sets 0x20 and keeps bit 1, giving 0x21.
  const Case cases[] = {
      {"0x+10", 1, 0x11, ""},      {"+12", 0, 12, ""},
      {"+", 5, 5, general("+")},   {"-", 5, 5, general("-")},
      {"0x+", 5, 5, hex("0x+")},   {"  ", 5, 5, general("  ")},
      {" Super ", 0x31, 0x21, ""}, {"0x123456789", 5, 5, hex("0x123456789")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item);
    TosFlags word = c.before;
    auto r = parse_tos_flag(word, c.item);
    // Checked for failures too: a bad item must leave the word as it was, 5 staying 5.
    EXPECT_EQ(word, c.after);
    if (c.error.empty()) {
      EXPECT_TRUE(r.ok()) << r.error();
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error(), c.error);
    }
  }
}

}  // namespace
}  // namespace cc::lib
