// Registration and comparison for the data-driven test suites. Cases are
// discovered when the test binary starts, so adding a pair of files adds a
// test without touching any C++.
#include "test_support/golden.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

namespace test_support {

namespace fs = std::filesystem;

std::string read_file_bytes(const fs::path& path, bool* ok) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    if (ok) *ok = false;
    return {};
  }
  std::ostringstream s;
  s << in.rdbuf();
  if (ok) *ok = true;
  return s.str();
}

bool CaseHeader::has(std::string_view word) const {
  return std::find(options.begin(), options.end(), word) != options.end();
}

std::optional<std::string> CaseHeader::value(std::string_view key) const {
  for (const std::string& w : options)
    if (w.size() > key.size() && w.compare(0, key.size(), key) == 0 && w[key.size()] == '=')
      return w.substr(key.size() + 1);
  return std::nullopt;
}

std::optional<std::string> CaseHeader::unknown_word(std::span<const std::string_view> known) const {
  const auto names = [](std::string_view entry, const std::string& w) {
    return entry.ends_with('=') ? w.size() > entry.size() && w.starts_with(entry) : w == entry;
  };
  for (const std::string& w : options)
    if (std::none_of(known.begin(), known.end(), [&](std::string_view e) { return names(e, w); }))
      return w;
  return std::nullopt;
}

CaseHeader case_header(std::string_view input, std::string_view comment) {
  CaseHeader h;
  const std::string step = std::string(comment) + " step ";
  const std::string options = std::string(comment) + " options ";
  std::istringstream lines{std::string(input)};
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind(step, 0) == 0 && !h.step) {
      std::istringstream w(line.substr(step.size()));
      std::string name;
      if (w >> name) h.step = name;
    } else if (line.rfind(options, 0) == 0) {
      h.option_lines.push_back(line.substr(options.size()));
      std::istringstream w(h.option_lines.back());
      for (std::string word; w >> word;) h.options.push_back(word);
    }
  }
  return h;
}

namespace {

std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::string::size_type start = 0;
  while (start < text.size()) {
    auto end = text.find('\n', start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start + 1));
    start = end + 1;
  }
  return lines;
}

std::string show(const std::string& line) {
  std::string out;
  for (unsigned char c : line) {
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7f) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

bool update_mode() {
  const char* v = std::getenv("KZ_UPDATE_GOLDEN");
  return v && *v && std::string(v) != "0";
}

class GoldenTest : public ::testing::Test {
 public:
  GoldenTest(GoldenCase c, GoldenFn fn) : case_(std::move(c)), fn_(std::move(fn)) {}

  void TestBody() override {
    bool ok = false;
    case_.input = read_file_bytes(case_.input_path, &ok);
    ASSERT_TRUE(ok) << "cannot read " << case_.input_path;
    std::string actual = fn_(case_);
    if (update_mode()) {
      std::ofstream out(case_.expected_path, std::ios::binary | std::ios::trunc);
      out << actual;
      ASSERT_TRUE(out.good()) << "cannot write " << case_.expected_path;
      return;
    }
    bool have = false;
    std::string expected = read_file_bytes(case_.expected_path, &have);
    ASSERT_TRUE(have) << "missing " << case_.expected_path
                      << " (run with KZ_UPDATE_GOLDEN=1 to create it, then review it)";
    std::string diff = describe_difference(expected, actual);
    EXPECT_TRUE(diff.empty()) << case_.input_path.string() << ":\n" << diff;
  }

 private:
  GoldenCase case_;
  GoldenFn fn_;
};

}  // namespace

std::string describe_difference(const std::string& expected, const std::string& actual) {
  if (expected == actual) return {};
  auto e = split_lines(expected);
  auto a = split_lines(actual);
  std::size_t i = 0;
  while (i < e.size() && i < a.size() && e[i] == a[i]) ++i;
  std::ostringstream out;
  out << "first difference at line " << (i + 1) << " (expected " << e.size() << " lines, got "
      << a.size() << ")\n";
  std::size_t from = i >= 2 ? i - 2 : 0;
  for (std::size_t k = from; k < i; ++k) out << "  " << show(e[k]) << "\n";
  for (std::size_t k = i; k < std::min(e.size(), i + 4); ++k) out << "- " << show(e[k]) << "\n";
  for (std::size_t k = i; k < std::min(a.size(), i + 4); ++k) out << "+ " << show(a[k]) << "\n";
  return out.str();
}

int register_golden_suite(const std::string& suite, const fs::path& dir,
                          const std::string& input_ext, GoldenFn fn,
                          const std::string& expected_ext) {
  std::vector<fs::path> inputs;
  std::error_code ec;
  if (fs::is_directory(dir, ec)) {
    for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::end(it);
         it.increment(ec)) {
      if (!it->is_regular_file()) continue;
      const std::string name = it->path().filename().string();
      if (name.size() > input_ext.size() &&
          name.compare(name.size() - input_ext.size(), input_ext.size(), input_ext) == 0)
        inputs.push_back(it->path());
    }
  }
  std::sort(inputs.begin(), inputs.end());
  if (inputs.empty()) {
    const std::string where = dir.string();
    ::testing::RegisterTest(suite.c_str(), "NoCases", nullptr, nullptr, __FILE__, __LINE__,
                            [where, input_ext]() -> ::testing::Test* {
                              struct Empty : ::testing::Test {
                                std::string w, x;
                                Empty(std::string a, std::string b) : w(a), x(b) {}
                                void TestBody() override {
                                  FAIL() << "no *" << x << " cases under " << w;
                                }
                              };
                              return new Empty(where, input_ext);
                            });
    return 0;
  }
  for (const auto& input : inputs) {
    GoldenCase c;
    // The walk yields every input as dir/<rest>, so the relative name is
    // read off lexically: resolving both paths on the disk for every case
    // of every suite took a start-up of each test process many thousands
    // of link lookups.
    fs::path rel = input.lexically_relative(dir);
    std::string stem = rel.string();
    stem.resize(stem.size() - input_ext.size());
    c.name = stem;
    c.input_path = input;
    c.expected_path = input.parent_path() / (input.filename().string().substr(
                          0, input.filename().string().size() - input_ext.size()) +
                      expected_ext);
    std::string test_name = stem;
    for (char& ch : test_name)
      if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    ::testing::RegisterTest(suite.c_str(), test_name.c_str(), nullptr, nullptr, __FILE__,
                            __LINE__, [c, fn]() -> ::testing::Test* { return new GoldenTest(c, fn); });
  }
  return static_cast<int>(inputs.size());
}

}  // namespace test_support
