// The listings of a few units under register pressure, as da-zo -S writes
// them at -O0 and -O2 for the 68000 and the 68020 with soft floats, one
// expected file per unit. Work on the allocator's speed must leave them byte
// for byte as they are; scripts/listing-diff checks the same over a wide
// corpus against another binary.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <test_support/golden.hpp>
#include <test_support/peer.hpp>

namespace {

const std::string kDazo = std::string(KZ_BINARY_DIR) + "/da-zo";

std::string run_case(const test_support::GoldenCase& c) {
  test_support::TempDir dir("kz_listing_slice");
  std::string out;
  for (const char* cpu : {"68000", "68020"})
    for (const char* level : {"-O0", "-O2"}) {
      const std::string s = dir.file("unit.s").string();
      auto r = test_support::run_peer(kDazo + " -q -S --soft-float -m" + cpu + " " + level + " " +
                                          c.input_path.string() + " -o " + s,
                                      test_support::PeerOutput::WithErrors);
      out += std::string("=== -m") + cpu + " " + level + "\n";
      if (r.status != 0) {
        out += "status " + std::to_string(r.status) + "\n" + r.output;
        continue;
      }
      bool ok = false;
      std::string text = test_support::read_file_bytes(s, &ok);
      out += ok ? text : std::string("no listing\n");
    }
  return out;
}

KZ_GOLDEN_SUITE(ListingSlice, KZ_TEST_DATA_DIR "/listing_slice", ".c", run_case);

}  // namespace
