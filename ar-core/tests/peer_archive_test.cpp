// da-zo archives read by GNU ar and nm and linked by GNU ld, and archives
// that GNU ar writes (long names included) read by da-zo.
#include <gtest/gtest.h>

#include <fstream>

#include "ar-core/archive.hpp"
#include "test_support/peer.hpp"

namespace ar_core::archive {
namespace {

using test_support::run_peer;
using test_support::TempDir;
using Bytes = std::vector<std::uint8_t>;

Bytes to_bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

class PeerArchive : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip raised in SetUp keeps the test body from running, so a machine without the cross
    // assembler reports skipped tests instead of failures.
    if (!test_support::have_tool("m68k-linux-gnu-as")) GTEST_SKIP() << "m68k binutils missing";
  }
  // Assembles a source with GNU as and returns the object's bytes.
  Bytes assemble(const std::string& stem, const std::string& source) {
    dir.write(stem + ".s", source);
    auto run = run_peer("m68k-linux-gnu-as -m68000 -o " + dir.file(stem + ".o").string() + " " +
                        dir.file(stem + ".s").string(), test_support::PeerOutput::WithErrors);
    // ASSERT_EQ needs a function returning void, so a failed assembly is recorded here and the
    // helper still goes on to read the object.
    EXPECT_EQ(run.status, 0) << run.output;
    return to_bytes(dir.read(stem + ".o"));
  }
  // googletest builds a new fixture for each test, so the directory belongs to one test. Objects
  // assembled earlier in that test stay in it for later commands to use by name.
  TempDir dir{"kz_ar_peer"};
};

TEST_F(PeerArchive, GnuToolsReadMembersBytesAndIndex) {
  Bytes a = assemble("a", "\t.globl one\n\t.globl two\none:\ttwo:\trts\n");
  Bytes b = assemble("b", "\t.data\n\t.globl counter\ncounter:\t.long 7\n");
  // At 27 characters the name cannot fit the 16-byte header field, so GNU ar has to find it
  // through the long name table.
  const std::string long_name = "a_rather_long_member_name.o";
  std::vector<MemberInput> in = {{"a.o", a}, {long_name, b}};
  Bytes ar;
  write_ar_archive(in, ar);
  const std::string path = dir.write("lib.a", ar);

  EXPECT_EQ(run_peer("m68k-linux-gnu-ar t " + path).output, "a.o\n" + long_name + "\n");
  EXPECT_EQ(to_bytes(run_peer("m68k-linux-gnu-ar p " + path + " " + long_name).output), b);
  // Five lines are the blank one, the heading and three index entries; the listing of each
  // member's symbols follows them and is cut off.
  EXPECT_EQ(run_peer("m68k-linux-gnu-nm --print-armap " + path + " | sed -n '1,5p'").output,
            "\nArchive index:\none in a.o\ntwo in a.o\ncounter in " + long_name + "\n");

  // GNU ld pulls the member that defines what the program needs.
  assemble("main", "\t.globl _start\n_start:\tjsr two\n\tmove.l counter,%d0\n\trts\n");
  // The archive comes after main.o because ld searches it for symbols still undefined at that
  // point. Four matches are expected: `one` is never referenced but arrives with `two` from the
  // same member.
  auto link = run_peer("m68k-linux-gnu-ld -o " + dir.file("p").string() + " " +
                       dir.file("main.o").string() + " " + path +
                       " && m68k-linux-gnu-nm " + dir.file("p").string() + " | grep -cE ' [TD] (one|two|counter|_start)$'",
                       test_support::PeerOutput::WithErrors);
  EXPECT_EQ(link.output, "4\n");
}

TEST_F(PeerArchive, GnuArchivesWithLongNamesRead) {
  assemble("short", "\t.globl s1\ns1:\trts\n");
  assemble("a_member_with_a_long_name", "\t.globl l1\nl1:\trts\n");
  const std::string path = dir.file("gnu.a").string();
  // The `s` modifier makes GNU ar write the symbol index that the lookups below depend on.
  auto run = run_peer("cd " + dir.path().string() + " && m68k-linux-gnu-ar rcs gnu.a short.o a_member_with_a_long_name.o",
                      test_support::PeerOutput::WithErrors);
  ASSERT_EQ(run.status, 0) << run.output;
  Bytes bytes = to_bytes(dir.read("gnu.a"));
  auto ar = read_ar_archive(bytes);
  ASSERT_TRUE(ar) << ar.error().text();
  EXPECT_TRUE(ar->warnings.empty());
  ASSERT_EQ(ar->members.size(), 2u);
  EXPECT_EQ(ar->members[0].name, "short.o/");
  EXPECT_EQ(ar->members[1].name, "/0");
  // The long name has exactly 27 characters, so the comparison leaves out the terminator that
  // follows it in the table.
  EXPECT_EQ(ar->long_names.substr(0, 27), "a_member_with_a_long_name.o");
  EXPECT_EQ(ar->symbol_index.at("s1"), ar->members[0].header_offset);
  EXPECT_EQ(ar->symbol_index.at("l1"), ar->members[1].header_offset);
  auto data = ar->member_data(ar->members[0]);
  // Comparing with the whole file also shows that no padding byte is counted as member data.
  EXPECT_EQ(Bytes(data.begin(), data.end()), to_bytes(dir.read("short.o")));
}

}  // namespace
}  // namespace ar_core::archive
