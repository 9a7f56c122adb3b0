// The host's IEEE arithmetic as the soft-float members must reproduce it:
// bit patterns in, bit patterns out, optionally with subnormal inputs read
// as zero and tiny results flushed to zero (the fast variant's model).
#pragma once

#include <xmmintrin.h>

#include <bit>
#include <cstdint>
#include <cstring>

namespace arith_test {

// Sets DAZ and FTZ for its lifetime when asked.
class FlushToZero {
 public:
  explicit FlushToZero(bool on) : saved_(_mm_getcsr()) {
    if (on) _mm_setcsr(saved_ | 0x8040);
  }
  ~FlushToZero() { _mm_setcsr(saved_); }
  FlushToZero(const FlushToZero&) = delete;
  FlushToZero& operator=(const FlushToZero&) = delete;

 private:
  unsigned saved_;
};

inline float f32(std::uint32_t b) { return std::bit_cast<float>(b); }
inline double f64(std::uint64_t b) { return std::bit_cast<double>(b); }
inline std::uint32_t bits(float f) { return std::bit_cast<std::uint32_t>(f); }
inline std::uint64_t bits(double f) { return std::bit_cast<std::uint64_t>(f); }
inline bool is_nan32(std::uint32_t b) { return (b & 0x7fffffffu) > 0x7f800000u; }
inline bool is_nan64(std::uint64_t b) { return (b & 0x7fffffffffffffffull) > 0x7ff0000000000000ull; }

}  // namespace arith_test
