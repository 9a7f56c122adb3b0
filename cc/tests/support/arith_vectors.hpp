// Argument vectors for the arithmetic helpers' harness runs: the edge
// values every routine meets and random values of every magnitude, from a
// fixed seed. KZ_ARITH_VECTORS sets the random count (the long runs).
#pragma once

#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include "lib/runtime_build.hpp"
#include "test_support/qemu_rig.hpp"

namespace arith_test {

// The random vectors per routine: the environment's count, else `fallback`.
inline std::size_t random_count(std::size_t fallback) {
  if (const char* v = std::getenv("KZ_ARITH_VECTORS")) return std::strtoull(v, nullptr, 10);
  return fallback;
}

// Random bits shortened to a random width, so small and large values mix.
class Values {
 public:
  explicit Values(std::uint64_t seed) : rng_(seed) {}
  std::uint64_t any64() {
    const std::uint64_t v = rng_();
    const unsigned width = static_cast<unsigned>(rng_() % 65);
    const std::uint64_t cut = width == 64 ? v : v & ((std::uint64_t{1} << width) - 1);
    return (rng_() & 1) ? cut : ~cut + (rng_() & 1);
  }
  std::uint32_t any32() { return static_cast<std::uint32_t>(any64()); }
  std::uint64_t bits() { return rng_(); }

 private:
  std::mt19937_64 rng_;
};

// 0, ±1, the extremes, powers of two and their neighbours, the 16-bit bounds.
inline std::vector<std::uint32_t> edges32() {
  std::vector<std::uint32_t> v = {0, 1, 0xffffffffu, 0x7fffffffu, 0x80000000u, 0x80000001u,
                                  0xffff, 0x10000, 0x10001, 0xfffe, 0xffff0000u, 0x0001ffffu,
                                  2, 3, 7, 10, 0xfffffffeu, 0xfffffff6u};
  for (int b = 4; b < 32; b += 5) {
    v.push_back(1u << b);
    v.push_back((1u << b) - 1);
    v.push_back((1u << b) + 1);
  }
  return v;
}

inline std::vector<std::uint64_t> edges64() {
  std::vector<std::uint64_t> v;
  for (const std::uint32_t e : edges32()) {
    v.push_back(e);
    v.push_back(static_cast<std::uint64_t>(e) << 32);
    v.push_back(static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<std::int32_t>(e))));
  }
  v.push_back(0x8000000000000000ull);
  v.push_back(0x7fffffffffffffffull);
  v.push_back(0xffffffffffffffffull);
  v.push_back(0x8000000000000001ull);
  v.push_back(0x00000000ffffffffull);
  v.push_back(0x0000000100000000ull);
  return v;
}

inline test_support::RigInput archive_input(const cc::rtlib::Bytes& bytes, const char* name) {
  return test_support::RigInput::archive(bytes, name);
}

}  // namespace arith_test
