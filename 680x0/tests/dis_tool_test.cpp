// The m68k-dis program on small binaries. Each case is a text file: a first
// line "<cpu> [record size]", then the bytes in hexadecimal; the expected
// output is the program's listing.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "support/objdump.hpp"
#include "test_support/golden.hpp"

namespace {

std::string run_case(const test_support::GoldenCase& c) {
  std::istringstream in(c.input);
  std::string header;
  std::getline(in, header);
  std::vector<char> bytes;
  for (std::string tok; in >> tok;) bytes.push_back(static_cast<char>(std::stoi(tok, nullptr, 16)));
  auto dir = m680x0::test::scratch_dir("m68k-dis");
  auto bin = dir / "input.bin";
  std::ofstream(bin, std::ios::binary)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  std::istringstream h(header);
  std::string cpu, record;
  h >> cpu >> record;
  std::string cmd = std::string(KZ_BINARY_DIR) + "/tests/m68k-dis " + cpu + " '" + bin.string() +
                    "' " + record + " 2>&1";
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    int rc = pclose(p);
    if (rc != 0) out += "exit status " + std::to_string(WEXITSTATUS(rc)) + "\n";
  }
  std::filesystem::remove_all(dir);
  return out;
}

KZ_GOLDEN_SUITE(M68kDis, KZ_TEST_DATA_DIR "/dis", ".hex", run_case);

}  // namespace
