// A volatile location read into a variable nobody reads keeps every read:
// the listing of tests/data/c_diff/volatile_reads.c holds, in each of its
// reading functions, exactly two instructions that read the location,
// at every level and for the 68000 and the 68020. (That the program runs
// as gcc's build does is the c_diff suite's part.)
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <test_support/peer.hpp>

namespace {

namespace fs = std::filesystem;

const std::string kDazo = std::string(KZ_BINARY_DIR) + "/da-zo";

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The source operand of an instruction line, or its one operand.
std::string first_operand(const std::string& ops) {
  int depth = 0;
  for (std::size_t i = 0; i < ops.size(); ++i) {
    if (ops[i] == '(') ++depth;
    else if (ops[i] == ')') --depth;
    else if (ops[i] == ',' && depth == 0) return ops.substr(0, i);
  }
  return ops;
}

// Reads of memory outside the frame in the function's body: moves and
// tests whose source is a memory operand not based on a5 or sp.
int memory_reads(const std::string& listing, const std::string& function) {
  std::istringstream in(listing);
  bool inside = false;
  int reads = 0;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line[0] != ' ' && line[0] != '\t' && line.back() == ':') {
      inside = line == function + ":";
      continue;
    }
    if (!inside) continue;
    const auto start = line.find_first_not_of(" \t");
    if (start == std::string::npos) continue;
    const auto space = line.find_first_of(" \t", start);
    if (space == std::string::npos) continue;
    const std::string word = line.substr(start, space - start);
    if (!word.starts_with("move") && !word.starts_with("tst")) continue;
    if (word.starts_with("movem")) continue;
    const std::string src = first_operand(line.substr(line.find_first_not_of(" \t", space)));
    const bool memory = src.find('(') != std::string::npos || src.starts_with("_") || src.starts_with("$");
    if (!memory || src.find("a5") != std::string::npos || src.find("sp") != std::string::npos) continue;
    if (src.starts_with("#")) continue;
    ++reads;
  }
  return reads;
}

TEST(VolatileReads, DeadReadsStayInTheListing) {
  if (!fs::exists(kDazo)) GTEST_SKIP() << "needs da-zo";
  const fs::path src = fs::path(KZ_TEST_DATA_DIR) / "c_diff" / "volatile_reads.c";
  const fs::path rig = fs::path(KZ_TEST_DATA_DIR).parent_path().parent_path().parent_path() / "test-support" / "data";
  test_support::TempDir dir("kz_volatile_reads");
  for (const char* cpu : {"-m68000", "-m68020"})
    for (const char* level : {"-O0", "-O1", "-O2", "-O3"}) {
      SCOPED_TRACE(std::string(cpu) + " " + level);
      const std::string s = (dir.path() / "unit.s").string();
      auto c = test_support::run_peer(kDazo + " -S " + cpu + " " + level + " -I " + rig.string() + " " +
                                          src.string() + " -o " + s,
                                      test_support::PeerOutput::WithErrors);
      ASSERT_EQ(c.status, 0) << c.output;
      const std::string listing = read_file(s);
      EXPECT_EQ(memory_reads(listing, "_acknowledge"), 2) << listing;
      EXPECT_EQ(memory_reads(listing, "_poll_twice"), 2) << listing;
      EXPECT_EQ(memory_reads(listing, "_poll_device"), 2) << listing;
    }
}

}  // namespace
