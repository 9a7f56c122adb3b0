// The m68k-dis program on small binaries. Each case is a text file: a first
// line "<cpu> [record size]", then the bytes in hexadecimal; the expected
// output is the program's listing.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "test_support/golden.hpp"
#include "test_support/peer.hpp"

namespace {

std::string run_case(const test_support::GoldenCase& c) {
  std::istringstream in(c.input);
  std::string header;
  std::getline(in, header);
  std::vector<char> bytes;
  for (std::string tok; in >> tok;) bytes.push_back(static_cast<char>(std::stoi(tok, nullptr, 16)));
  const test_support::TempDir dir("m68k-dis");
  const std::string bin = dir.write("input.bin", std::string_view(bytes.data(), bytes.size()));
  std::istringstream h(header);
  std::string cpu, record;
  h >> cpu >> record;
  std::string cmd =
      std::string(KZ_BINARY_DIR) + "/tests/m68k-dis " + cpu + " '" + bin + "' " + record + " 2>&1";
  test_support::PeerRun run = test_support::run_peer(cmd);
  std::string out = std::move(run.output);
  if (run.status != 0) out += "exit status " + std::to_string(run.status) + "\n";
  return out;
}

KZ_GOLDEN_SUITE(M68kDis, KZ_TEST_DATA_DIR "/dis", ".hex", run_case);

}  // namespace
