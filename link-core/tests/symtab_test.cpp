// The symbol tables of TOS images: GST and DRI entries byte for byte, and
// whole tables as Hatari's gst2ascii lists them (tests/data/symtab/*.s,
// assembled by GNU as and linked in GST and in DRI form).
#include "output/symtab.hpp"

#include <gtest/gtest.h>

#include "link-core/link.hpp"

#include <fmt/format.h>
#include "test_support/golden.hpp"
#include "test_support/peer.hpp"

namespace link_core::output::symtab {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test_support::run_peer;

// Checks symbol tables at two levels. The first test compares what push_dri_symbol and
// push_gst_symbol append with entries built by record: 14 bytes, with the name in the first eight,
// then type and value, high byte first. Names given to record must fit those eight bytes, since it
// does not cut them. run_case links one assembled source in both formats and lists each image, so
// the two tables stand together in one expected text.
Bytes record(std::string_view name, std::uint16_t type, std::uint32_t value) {
  Bytes b(14, 0);
  std::copy(name.begin(), name.end(), b.begin());
  b[8] = static_cast<std::uint8_t>(type >> 8);
  b[9] = static_cast<std::uint8_t>(type);
  for (int i = 0; i < 4; ++i) b[10 + i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
  return b;
}

TEST(SymbolEntries, GstLongNamesAndDriCuts) {
  Bytes out;
  push_dri_symbol(out, "alpha_beta", 0xA200, 0x10);
  EXPECT_EQ(out, record("alpha_be", 0xA200, 0x10));
  out.clear();
  push_gst_symbol(out, "alpha_beta", 0xA200, 0x10, std::nullopt);
  // The long name turns type 0xA200 into 0xA248, and the remaining "ta" fills a second entry
  // padded with zeros.
  Bytes want = record("alpha_be", 0xA248, 0x10);
  Bytes cont(14, 0);
  cont[0] = 't';
  cont[1] = 'a';
  want.insert(want.end(), cont.begin(), cont.end());
  EXPECT_EQ(out, want);
  out.clear();
  // These 22 characters fill both entries to the last byte, so a third entry of zeros ends the
  // name. With 21, the spare byte of the second entry is already that zero.
  push_gst_symbol(out, "abcdefgh0123456789abcd", 0x8200, 0, std::nullopt);  // 8 + 14 bytes
  EXPECT_EQ(out.size(), 14u * 3);
  EXPECT_EQ(Bytes(out.end() - 14, out.end()), Bytes(14, 0));
  out.clear();
  push_gst_symbol(out, "abcdefgh0123456789abc", 0x8200, 0, std::nullopt);  // 8 + 13 bytes
  EXPECT_EQ(out.size(), 14u * 2);
  out.clear();
  // A limit of 12 leaves 8 + 4 characters, so the name that took three entries now takes two.
  push_gst_symbol(out, "abcdefgh0123456789abcd", 0x8200, 0, 12);
  EXPECT_EQ(out.size(), 14u * 2);
  EXPECT_EQ(cut_static_suffix("name .L12"), ".L12");
  EXPECT_EQ(cut_static_suffix("plain"), "plain");
}

std::string run_case(const test_support::GoldenCase& c) {
  if (!test_support::have_tool("gst2ascii") || !test_support::have_tool("m68k-linux-gnu-as"))
    return "(gst2ascii or binutils missing)";
  test_support::TempDir dir("kz_symtab");
  dir.write("a.s", c.input);
  auto as = run_peer("m68k-linux-gnu-as -m68000 -o " + dir.file("a.o").string() + " " + dir.file("a.s").string(),
                     test_support::PeerOutput::WithErrors);
  if (as.status != 0) return "as failed: " + as.output;
  const std::string object = dir.read("a.o");
  // The span points into object, which must outlive both links.
  const LinkInput in{"a.o", std::span(reinterpret_cast<const std::uint8_t*>(object.data()), object.size()), false};
  std::string out;
  for (auto [format, label] : {std::pair{SymbolFormat::Gst, "gst"}, std::pair{SymbolFormat::Dri, "dri"}}) {
    LinkOptions options;
    options.symbol_format = format;
    options.local_labels = true;
    auto r = link_entry(std::span(&in, 1), options);
    if (!r) return "link failed: " + r.error().front().message;
    dir.write("p.tos", r->image);
    // Only lines starting with 0x are kept, so headings and error messages stay out of the
    // expected text.
    auto listed = run_peer("gst2ascii " + dir.file("p.tos").string() + " 2>&1 | sed -n '/^0x/p'");
    out += fmt::format("== {}\n{}", label, listed.output);
  }
  return out;
}

KZ_GOLDEN_SUITE(SymbolTables, KZ_TEST_DATA_DIR "/symtab", ".s", run_case);

}  // namespace
}  // namespace link_core::output::symtab
