// C programs of tests/data/c_diff built by da-zo at -O0 and -O2 for the
// 68000 and the 68020 and by m68k-linux-gnu-gcc, run under qemu-m68k: the
// outputs and exit statuses agree. A first-lines comment "// variants:
// OPTS | OPTS" adds runs with those da-zo options (each level, 68000),
// "// variants-68020: OPTS | OPTS" the same on the 68020 (options such as
// --hard-float that need it), and "// levels: LEVEL | LEVEL" runs at
// further levels (the 68000 in the default slice, the 68020 with
// KZ_LONG_TESTS). "// hang limit: SECONDS" marks a program that must not
// end: both builds are stopped at the limit and their outputs up to there
// agree.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <test_support/c_diff.hpp>
#include <test_support/peer.hpp>

namespace {

namespace fs = std::filesystem;

const std::string kDazo = std::string(KZ_BINARY_DIR) + "/da-zo";

struct DiffCase {
  fs::path source;
  test_support::CDiffBuild build;
  std::string name;
  bool slice = false;  // run without KZ_LONG_TESTS
};

std::vector<std::string> tagged_list(const fs::path& p, const std::string& tag) {
  std::ifstream in(p);
  std::string line;
  std::vector<std::string> out;
  while (std::getline(in, line) && line.starts_with("//")) {
    if (!line.starts_with(tag)) continue;
    std::stringstream rest(line.substr(tag.size()));
    std::string v;
    while (std::getline(rest, v, '|')) {
      while (!v.empty() && v.front() == ' ') v.erase(v.begin());
      while (!v.empty() && v.back() == ' ') v.pop_back();
      if (!v.empty()) out.push_back(v);
    }
  }
  return out;
}

std::string tidy(std::string s) {
  for (char& c : s)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return s;
}

std::vector<DiffCase> cases() {
  std::vector<fs::path> sources;
  for (const auto& e : fs::directory_iterator(fs::path(KZ_TEST_DATA_DIR) / "c_diff"))
    if (e.path().extension() == ".c") sources.push_back(e.path());
  std::sort(sources.begin(), sources.end());
  std::vector<DiffCase> out;
  for (const fs::path& src : sources) {
    const std::string stem = tidy(src.stem().string());
    const auto hang = tagged_list(src, "// hang limit: ");
    const int limit = hang.empty() ? 0 : std::stoi(hang.front());
    const std::size_t first = out.size();
    // The default slice: the 68000 at -O2, the 68020 at -O0, each variant
    // at -O2; KZ_LONG_TESTS=1 runs the other corners too.
    for (const char* cpu : {"68000", "68020"})
      for (const char* level : {"-O0", "-O2"})
        out.push_back({src, {cpu, level, "", ""}, stem + "_" + cpu + "_" + (level + 1),
                       (std::string(cpu) == "68000") == (std::string(level) == "-O2")});
    for (const std::string& l : tagged_list(src, "// levels: "))
      for (const char* cpu : {"68000", "68020"})
        out.push_back({src, {cpu, l, "", ""}, stem + "_" + cpu + "_" + tidy(l),
                       std::string(cpu) == "68000"});
    for (const std::string& v : tagged_list(src, "// variants: "))
      for (const char* level : {"-O0", "-O2"})
        out.push_back({src, {"68000", level, v, ""}, stem + "_" + tidy(v) + "_" + (level + 1),
                       std::string(level) == "-O2"});
    for (const std::string& v : tagged_list(src, "// variants-68020: "))
      for (const char* level : {"-O0", "-O2"})
        out.push_back({src, {"68020", level, v, ""}, stem + "_68020_" + tidy(v) + "_" + (level + 1),
                       std::string(level) == "-O2"});
    for (std::size_t k = first; k < out.size(); ++k) out[k].build.hang_limit_seconds = limit;
  }
  return out;
}

void PrintTo(const DiffCase& c, std::ostream* os) { *os << c.name; }

class CodegenCDiff : public ::testing::TestWithParam<DiffCase> {};

TEST_P(CodegenCDiff, OutputEqualsGccBuild) {
  if (!test_support::c_diff_available() || !fs::exists(kDazo)) GTEST_SKIP() << "needs gcc, the qemu rig and da-zo";
  const DiffCase& c = GetParam();
  if (!c.slice && !test_support::long_runs()) GTEST_SKIP() << "outside the default slice (KZ_LONG_TESTS=1 runs it)";
  auto run = test_support::run_c_diff(kDazo, c.source, c.build);
  ASSERT_TRUE(run.ok) << run.log;
  EXPECT_EQ(run.output, run.reference);
}

INSTANTIATE_TEST_SUITE_P(Programs, CodegenCDiff, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<DiffCase>& i) { return i.param.name; });

}  // namespace
