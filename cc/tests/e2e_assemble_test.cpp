// The assembly road of -c end to end: the built program assembles .s and
// .S files in a fresh directory, and the objects it writes are checked
// with the binutils and elfutils readers (each check is skipped when its
// tool is not installed).
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "test_support/peer.hpp"

namespace {

namespace stdfs = std::filesystem;

const stdfs::path kProgram = stdfs::path(KZ_BINARY_DIR) / "da-zo";

std::string slurp(const stdfs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

void spill(const stdfs::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary) << text;
}

stdfs::path fresh_dir(const std::string& name) {
  auto dir =
      stdfs::temp_directory_path() / ("kz-e2e-asm-" + std::to_string(::getpid()) + "-" + name);
  stdfs::remove_all(dir);
  stdfs::create_directories(dir);
  return dir;
}

// Runs a shell command in dir, its output into dir/out.txt; the exit status.
int run_in(const stdfs::path& dir, const std::string& command) {
  return test_support::run_peer("cd '" + dir.string() + "' && " + command + " >out.txt 2>&1")
      .status;
}

// Assembles one file and checks the object with both readers.
std::string assemble(const stdfs::path& dir, const std::string& file, const std::string& text,
                     const std::string& extra = "") {
  spill(dir / file, text);
  const int rc = run_in(dir, "'" + kProgram.string() + "' -c " + extra + " " + file);
  EXPECT_EQ(rc, 0) << slurp(dir / "out.txt");
  stdfs::path object = dir / file;
  object.replace_extension("o");
  EXPECT_TRUE(stdfs::exists(object));
  if (test_support::have_tool("eu-elflint")) {
    EXPECT_EQ(run_in(dir, "eu-elflint --strict '" + object.string() + "'"), 0)
        << slurp(dir / "out.txt");
  }
  if (test_support::have_tool("m68k-linux-gnu-readelf")) {
    EXPECT_EQ(run_in(dir, "m68k-linux-gnu-readelf -W -s -r -x .data '" + object.string() + "'"), 0);
    return slurp(dir / "out.txt");
  }
  return {};
}

TEST(E2eAssemble, EmptyUnitIsTheMinimalObject) {
  const auto dir = fresh_dir("empty");
  assemble(dir, "empty.s", "");
  EXPECT_EQ(stdfs::file_size(dir / "empty.o"), 548u);
}

TEST(E2eAssemble, DataAndSymbolsReachTheObject) {
  const auto dir = fresh_dir("data");
  const std::string listing = assemble(dir, "data.s",
                                       "\tdata\n"
                                       "\txdef\ttable\n"
                                       "table:\tdc.l\ttable+4,ext\n"
                                       "\tdc.w\tcount\n"
                                       "count\tequ\t3\n"
                                       "\txref\text\n");
  if (listing.empty()) GTEST_SKIP() << "m68k-linux-gnu-readelf is not installed";
  EXPECT_NE(listing.find("table"), std::string::npos) << listing;
  EXPECT_NE(listing.find("R_68K_32"), std::string::npos) << listing;
  EXPECT_NE(listing.find("ext"), std::string::npos) << listing;
  EXPECT_NE(listing.find("00000004 00000000 0003"), std::string::npos) << listing;
}

TEST(E2eAssemble, CapitalSIsPreprocessedFirst) {
  const auto dir = fresh_dir("cpp");
  const std::string listing = assemble(dir, "pp.S",
                                       "#define VALUE 4660\n"
                                       "\tdata\n"
                                       "\tdc.w\tVALUE\n",
                                       "-x assembler-with-cpp");
  if (listing.empty()) GTEST_SKIP() << "m68k-linux-gnu-readelf is not installed";
  EXPECT_NE(listing.find("1234"), std::string::npos) << listing;
}

TEST(E2eAssemble, ErrorsFailTheUnitAndWriteNothing) {
  const auto dir = fresh_dir("error");
  spill(dir / "bad.s", "x\tequ\t1\nx\tequ\t2\n");
  EXPECT_EQ(run_in(dir, "'" + kProgram.string() + "' -c bad.s"), 1);
  EXPECT_FALSE(stdfs::exists(dir / "bad.o"));
  EXPECT_NE(slurp(dir / "out.txt").find("symbol 'x' already defined"), std::string::npos)
      << slurp(dir / "out.txt");
}

TEST(E2eAssemble, SeveralInputsGiveOneObjectEach) {
  const auto dir = fresh_dir("several");
  spill(dir / "a.s", "\tdata\n\tdc.b\t1\n");
  spill(dir / "b.s", "\tdata\n\tdc.b\t2\n");
  EXPECT_EQ(run_in(dir, "'" + kProgram.string() + "' -c a.s b.s"), 0) << slurp(dir / "out.txt");
  EXPECT_TRUE(stdfs::exists(dir / "a.o"));
  EXPECT_TRUE(stdfs::exists(dir / "b.o"));
  EXPECT_EQ(run_in(dir, "'" + kProgram.string() + "' -c a.s b.s -o x.o"), 2);
}

}  // namespace
