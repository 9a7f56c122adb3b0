#include "test_support/peer.hpp"

#include <gtest/gtest.h>

namespace test_support {
namespace {

TEST(Peer, StatusAndStandardOutput) {
  struct Case {
    const char* command;
    int status;
    const char* output;
  };
  const Case cases[] = {
      {"printf 'a\\nb'", 0, "a\nb"},
      {"echo out; echo err >&2; exit 3", 3, "out\n"},
      {"echo err >&2 2>&1", 0, ""},
      {"(echo err >&2) 2>&1", 0, "err\n"},
      {"kz_no_such_tool_here 2>/dev/null", 127, ""},
      {"kill -9 $$", -1, ""},
  };
  for (const Case& c : cases) {
    const PeerRun r = run_peer(c.command);
    EXPECT_EQ(r.status, c.status) << c.command;
    EXPECT_EQ(r.output, c.output) << c.command;
  }
}

TEST(Peer, ErrorStreamOnRequest) {
  const PeerRun r = run_peer("sh -c 'echo out; echo err >&2'", PeerOutput::WithErrors);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, "out\nerr\n");
}

TEST(Peer, StreamingSeesEveryByte) {
  // More than one read's worth, so that the chunks have to be joined.
  std::string joined;
  std::size_t chunks = 0;
  const int status = run_peer_streaming("head -c 200000 /dev/zero | tr '\\0' x", [&](auto s) {
    joined.append(s);
    ++chunks;
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(joined, std::string(200000, 'x'));
  EXPECT_GT(chunks, 1u);
}

TEST(Peer, ToolLookup) {
  EXPECT_TRUE(have_tool("sh"));
  EXPECT_FALSE(have_tool("kz_no_such_tool_here"));
}

TEST(Peer, TempDirHoldsFilesUntilDestroyed) {
  std::filesystem::path where;
  {
    TempDir dir("kz_peer_test");
    where = dir.path();
    ASSERT_TRUE(std::filesystem::is_directory(where));
    const std::string p = dir.write("a.bin", std::vector<std::uint8_t>{0, 1, 255});
    EXPECT_EQ(p, (where / "a.bin").string());
    EXPECT_EQ(dir.read("a.bin"), std::string("\0\1\xff", 3));
    EXPECT_EQ(run_peer("wc -c < '" + p + "'").output, "3\n");
    EXPECT_EQ(dir.read("missing"), "");
  }
  EXPECT_FALSE(std::filesystem::exists(where));
}

}  // namespace
}  // namespace test_support
