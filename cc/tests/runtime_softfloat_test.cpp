// The soft-float members of both variants under qemu-m68k -cpu m68000,
// called by their register contracts from the call harness, against the
// host's IEEE arithmetic: bit for bit (any NaN where the host gives a NaN),
// comparisons by sign and unordered flag, integer conversions where the
// value is in range (and the low 32 bits below 2^32 for the 32-bit ones).
// The fast variant's members that differ from the correct one are checked
// against the host with subnormals read as zero and tiny results flushed.
// KZ_ARITH_VECTORS sets the number of random vectors per routine.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cmath>
#include <functional>

#include "lib/runtime_build.hpp"
#include "support/arith_vectors.hpp"
#include "support/float_model.hpp"
#include "test_support/call_harness.hpp"

namespace {

using namespace arith_test;
using test_support::a_regs;
using test_support::d_regs;
using u32 = std::uint32_t;
using u64 = std::uint64_t;

// Chooses both the vectors a routine is fed and how many 32-bit words make up one call. A 64-bit
// operand takes two words, high word first.
enum class Operands : std::uint8_t { F32x2, F64x2, F32, F64, I32, I64 };
// Tells judge how to read the result registers. The Bits kinds accept any NaN where the host gives
// one, the Exact kinds compare every bit, and Compare looks at the sign of d0 and the flag in d1.
enum class Check : std::uint8_t { Bits32, Bits64, Compare, Exact32, Exact64 };

// The helpers below fill this by position, as in {2} or {0, true}, so the order of the fields must
// stay as it is.
struct RuntimeSoftfloatExpect {
  // A 32-bit result sits in the low half. For comparisons this is a code instead: 1 for greater, 0
  // for equal, 0xffffffff for less and 2 for unordered.
  u64 value = 0;
  bool skip = false;  // out of the routine's range: anything goes
  bool nan = false;   // any NaN will do
};

struct FloatRoutine {
  const char* name;
  // When set, the fast variant is judged with the host flushing subnormals; the other members must
  // match plain IEEE results in both variants.
  bool differs;  // the members whose source tests SF_CORRECT
  Operands operands;
  Check check;
  // Receives the argument words of one call, as many as arguments_of gives for the operands, and
  // must not read past them.
  std::function<RuntimeSoftfloatExpect(const u32*)> expect;
};

// Masks of the registers a routine may change. judge reports a change to any other register as a
// failure, even when the result is right.
constexpr std::uint16_t kF32Set = d_regs(0, 1) | a_regs(0, 1);
constexpr std::uint16_t kF64Set = d_regs(0, 3) | a_regs(0, 1);

// hi is widened before the shift, because shifting a 32-bit value by 32 is undefined. The words
// 0x3ff00000 and 0 give 0x3ff0000000000000, which is 1.0 as a double.
u64 runtime_softfloat_pair(u32 hi, u32 lo) { return u64{hi} << 32 | lo; }

RuntimeSoftfloatExpect value32(float f) { return {bits(f), false, std::isnan(f)}; }
RuntimeSoftfloatExpect value64(double f) { return {bits(f), false, std::isnan(f)}; }
// NaN has to be tested first: both < and > are false for it, so it would otherwise pass for equal.
// Floats widen to double exactly, so one function serves both widths, and -0 against +0 gives 0.
RuntimeSoftfloatExpect compare(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return {2};
  return {a > b ? 1u : a < b ? 0xffffffffu : 0u};
}
// A truncating conversion to a 32-bit register: in range, or below 2^32 in
// magnitude (the low 32 bits of the value).
RuntimeSoftfloatExpect to_i32(double x) {
  // The range is checked before the cast because converting an out-of-range value is undefined in
  // C++. Going through 64 bits keeps the low word for values past the signed range: 3000000000.0
  // gives 0xb2d05e00, and -1.5 truncates to -1, giving 0xffffffff.
  if (std::isnan(x) || !(std::fabs(x) < 4294967296.0)) return {0, true};
  return {static_cast<u32>(static_cast<std::int64_t>(x))};
}
// The bounds are uneven on purpose: -2^63 fits in the result and is tested, while 2^63 is one past
// the largest value and is skipped.
RuntimeSoftfloatExpect to_i64(double x) {
  if (std::isnan(x) || !(x >= -9223372036854775808.0 && x < 9223372036854775808.0))
    return {0, true};
  return {static_cast<u64>(static_cast<std::int64_t>(x))};
}
// Values between -1 and 0 are in range because truncation takes them to 0, so -0.5 expects 0 while
// -1.0 is skipped.
RuntimeSoftfloatExpect to_u64(double x) {
  if (std::isnan(x) || !(x > -1.0 && x < 18446744073709551616.0)) return {0, true};
  return {static_cast<u64>(x)};
}

float fa(const u32* a) { return f32(a[0]); }
float fb(const u32* a) { return f32(a[1]); }
// The first double is in words 0 and 1 and the second in words 2 and 3, so db may be used only for
// F64x2 routines.
double da(const u32* a) { return f64(runtime_softfloat_pair(a[0], a[1])); }
double db(const u32* a) { return f64(runtime_softfloat_pair(a[2], a[3])); }
std::int64_t ia(const u32* a) { return static_cast<std::int64_t>(runtime_softfloat_pair(a[0], a[1])); }
u64 ua(const u32* a) { return runtime_softfloat_pair(a[0], a[1]); }

// Values are read through volatile so that the host computes each one at
// run time, under the MXCSR the check has set.
template <class T>
T at_run_time(T v) {
  volatile T x = v;
  return x;
}

// Names must match the archive's symbols, as the harness calls them by name. Negation is written
// as a flip of the sign bit and checked exactly, so a NaN must keep its payload. The conversions
// from 32-bit integers to double need no at_run_time, since a double's 53 bits hold each such
// value without rounding.
const FloatRoutine kRuntimeSoftfloatRoutines[] = {
    {"__addsf3", true, Operands::F32x2, Check::Bits32,
     [](const u32* a) { return value32(at_run_time(fa(a)) + fb(a)); }},
    {"__subsf3", true, Operands::F32x2, Check::Bits32,
     [](const u32* a) { return value32(at_run_time(fa(a)) - fb(a)); }},
    {"__mulsf3", true, Operands::F32x2, Check::Bits32,
     [](const u32* a) { return value32(at_run_time(fa(a)) * fb(a)); }},
    {"__divsf3", true, Operands::F32x2, Check::Bits32,
     [](const u32* a) { return value32(at_run_time(fa(a)) / fb(a)); }},
    {"__adddf3", true, Operands::F64x2, Check::Bits64,
     [](const u32* a) { return value64(at_run_time(da(a)) + db(a)); }},
    {"__subdf3", true, Operands::F64x2, Check::Bits64,
     [](const u32* a) { return value64(at_run_time(da(a)) - db(a)); }},
    {"__muldf3", true, Operands::F64x2, Check::Bits64,
     [](const u32* a) { return value64(at_run_time(da(a)) * db(a)); }},
    {"__divdf3", true, Operands::F64x2, Check::Bits64,
     [](const u32* a) { return value64(at_run_time(da(a)) / db(a)); }},
    {"__negsf2", false, Operands::F32, Check::Exact32,
     [](const u32* a) { return RuntimeSoftfloatExpect{a[0] ^ 0x80000000u}; }},
    {"__negdf2", false, Operands::F64, Check::Exact64,
     [](const u32* a) { return RuntimeSoftfloatExpect{ua(a) ^ 0x8000000000000000ull}; }},
    {"__cmpsf2", false, Operands::F32x2, Check::Compare,
     [](const u32* a) { return compare(fa(a), fb(a)); }},
    {"__cmpdf2", false, Operands::F64x2, Check::Compare,
     [](const u32* a) { return compare(da(a), db(a)); }},
    {"__fixsfsi", false, Operands::F32, Check::Exact32, [](const u32* a) { return to_i32(fa(a)); }},
    {"__fixdfsi", false, Operands::F64, Check::Exact32, [](const u32* a) { return to_i32(da(a)); }},
    {"__fixsfdi", false, Operands::F32, Check::Exact64, [](const u32* a) { return to_i64(fa(a)); }},
    {"__fixdfdi", false, Operands::F64, Check::Exact64, [](const u32* a) { return to_i64(da(a)); }},
    {"__fixunssfdi", false, Operands::F32, Check::Exact64,
     [](const u32* a) { return to_u64(fa(a)); }},
    {"__fixunsdfdi", false, Operands::F64, Check::Exact64,
     [](const u32* a) { return to_u64(da(a)); }},
    {"__floatsisf", false, Operands::I32, Check::Bits32,
     [](const u32* a) { return value32(static_cast<float>(at_run_time(static_cast<std::int32_t>(a[0])))); }},
    {"__floatunsisf", false, Operands::I32, Check::Bits32,
     [](const u32* a) { return value32(static_cast<float>(at_run_time(a[0]))); }},
    {"__floatdisf", false, Operands::I64, Check::Bits32,
     [](const u32* a) { return value32(static_cast<float>(at_run_time(ia(a)))); }},
    {"__floatundisf", false, Operands::I64, Check::Bits32,
     [](const u32* a) { return value32(static_cast<float>(at_run_time(ua(a)))); }},
    {"__floatsidf", false, Operands::I32, Check::Bits64,
     [](const u32* a) { return value64(static_cast<double>(static_cast<std::int32_t>(a[0]))); }},
    {"__floatunsidf", false, Operands::I32, Check::Bits64,
     [](const u32* a) { return value64(static_cast<double>(a[0])); }},
    {"__floatdidf", false, Operands::I64, Check::Bits64,
     [](const u32* a) { return value64(static_cast<double>(at_run_time(ia(a)))); }},
    {"__floatundidf", false, Operands::I64, Check::Bits64,
     [](const u32* a) { return value64(static_cast<double>(at_run_time(ua(a)))); }},
    {"__extendsfdf2", true, Operands::F32, Check::Bits64,
     [](const u32* a) { return value64(static_cast<double>(at_run_time(fa(a)))); }},
    {"__truncdfsf2", true, Operands::F64, Check::Bits32,
     [](const u32* a) { return value32(static_cast<float>(at_run_time(da(a)))); }},
};

// Counts 32-bit words, not operands: F64x2 is 4 and a single F64 is 2. The vector list is cut into
// calls by this number, so it must agree with what runtime_softfloat_vectors_for pushes.
int arguments_of(Operands o) {
  switch (o) {
    case Operands::F32x2: return 2;
    case Operands::F64x2: return 4;
    case Operands::F32: case Operands::I32: return 1;
    case Operands::F64: case Operands::I64: return 2;
  }
  return 1;
}

// Zeros, subnormals, infinities and NaNs are joined by values that hit rounding and range limits.
// For example, 0x33800000 is 2^-24, half a unit in the last place of 1.0: added to 1.0 it is a tie
// and rounds to even, giving 1.0, while 0x33800001 tips the sum up to 0x3f800001.
std::vector<u32> float_edges32() {
  std::vector<u32> v = {0,          0x80000000, 1,          0x80000001, 0x007fffff, 0x00400000,
                        0x80400001, 0x00800000, 0x80800000, 0x00800001, 0x7f7fffff, 0xff7fffff,
                        0x7f800000, 0xff800000, 0x7fc00000, 0x7f800001, 0xffc12345, 0x7fbfffff,
                        0x3f800000, 0xbf800000, 0x3f800001, 0x33800000, 0x33800001, 0x34000000,
                        0x3fffffff, 0x40000000, 0x7f000000, 0x00ffffff, 0x01000000, 0x0c000000,
                        0x4f000000, 0xcf000000, 0x4f800000, 0x5f000000, 0xdf000000, 0x3effffff,
                        0x3f000000, 0x4b000001, 0x4b7fffff, 0xcb400000};
  return v;
}

// Besides the double's own limits this holds those of the narrowing to float: 0x36a0000000000000
// is 2^-149, the smallest float subnormal, 0x3690000000000000 is half of that, and
// 0x3810000000000000 is 2^-126, the smallest normal float.
std::vector<u64> float_edges64() {
  std::vector<u64> v = {0,
                        0x8000000000000000ull,
                        1,
                        0x800fffffffffffffull,
                        0x0008000000000000ull,
                        0x0010000000000000ull,
                        0x8010000000000000ull,
                        0x0010000000000001ull,
                        0x7fefffffffffffffull,
                        0xffefffffffffffffull,
                        0x7ff0000000000000ull,
                        0xfff0000000000000ull,
                        0x7ff8000000000000ull,
                        0x7ff0000000000001ull,
                        0xfff8123456789abcull,
                        0x3ff0000000000000ull,
                        0xbff0000000000000ull,
                        0x3ff0000000000001ull,
                        0x3ca0000000000000ull,
                        0x3ca0000000000001ull,
                        0x3fffffffffffffffull,
                        0x4000000000000000ull,
                        0x7fe0000000000000ull,
                        0x001fffffffffffffull,
                        0x41e0000000000000ull,
                        0xc1e0000000000000ull,
                        0x41f0000000000000ull,
                        0x43e0000000000000ull,
                        0xc3e0000000000000ull,
                        0x43f0000000000000ull,
                        0x36a0000000000000ull,
                        0x3690000000000000ull,
                        0x47efffffe0000000ull,
                        0x47efffff00000000ull,
                        0x380fffffffffffffull,
                        0x3810000000000000ull,
                        0x3e70000000000000ull,
                        0x4330000000000001ull};
  return v;
}

// Random floats of every kind: any bits, near a given exponent, tiny ones.
u32 random32(Values& r, u32 near) {
  switch (r.bits() % 4) {
    case 0: return static_cast<u32>(r.bits());
    case 1: {
      // Moves the exponent of near by -25 to +24, about the width of a float's 24-bit significand,
      // so in a sum the smaller operand often still affects the rounding. The clamp to 254 keeps
      // out 255, the exponent of infinities and NaNs.
      const int e = static_cast<int>((near >> 23) & 0xff) + static_cast<int>(r.bits() % 50) - 25;
      return (static_cast<u32>(r.bits()) & 0x807fffffu) | (static_cast<u32>(std::clamp(e, 0, 254)) << 23);
    }
    // The mask keeps bit 23, the lowest exponent bit, and the OR adds 0 to 59, so the exponent
    // stays within 0 to 59. Products of two such values underflow.
    case 2: return (static_cast<u32>(r.bits()) & 0x80ffffffu) | (static_cast<u32>(r.bits() % 60) << 23);
    // Exponents 70 to 184 are moderate: two of them multiplied give about 70 + 70 - 127 = 13 up to
    // 184 + 184 - 127 = 241, which stays among the normal numbers.
    default: return (static_cast<u32>(r.bits()) & 0x807fffffu) | (static_cast<u32>(70 + r.bits() % 115) << 23);
  }
}

u64 random64(Values& r, u64 near) {
  const u64 bitsv = r.bits();
  switch (r.bits() % 4) {
    case 0: return bitsv;
    case 1: {
      // The same scheme with a shift of -60 to +59, to span the double's 53-bit significand; the
      // clamp to 2046 leaves out the exponent of infinities and NaNs.
      const int e = static_cast<int>((near >> 52) & 0x7ff) + static_cast<int>(r.bits() % 120) - 60;
      return (bitsv & 0x800fffffffffffffull) | (static_cast<u64>(std::clamp(e, 0, 2046)) << 52);
    }
    case 2: return (bitsv & 0x801fffffffffffffull) | (static_cast<u64>(r.bits() % 120) << 52);
    // Exponents 900 to 1149 mean 2^-123 to 2^126, inside the normal range of a float, so narrowing
    // these values tests rounding rather than overflow or underflow.
    default: return (bitsv & 0x800fffffffffffffull) | (static_cast<u64>(900 + r.bits() % 250) << 52);
  }
}

// Returns the calls back to back in one flat list, arguments_of(o) words each: the edge values
// first, then the random ones.
std::vector<u32> runtime_softfloat_vectors_for(Operands o, std::size_t random) {
  std::vector<u32> v;
  // The seed depends on the operand kind alone, so routines with the same operands, in both
  // variants, meet the same vectors and a failure can be repeated.
  Values r(0xf10a7000u + static_cast<u64>(o));
  const auto push64 = [&v](u64 x) { v.insert(v.end(), {u32(x >> 32), u32(x)}); };
  switch (o) {
    case Operands::F32x2:
      // Each edge value meets each other one in both orders, which matters for subtraction and
      // division: 40 values give 1600 pairs.
      for (u32 a : float_edges32())
        for (u32 b : float_edges32()) v.insert(v.end(), {a, b});
      for (std::size_t i = 0; i < random; ++i) {
        // The first operand is drawn around 1.0 and the second around the first, so a has to be
        // complete before b is drawn.
        const u32 a = random32(r, 0x3f800000);
        v.insert(v.end(), {a, random32(r, a)});
      }
      break;
    case Operands::F64x2:
      for (u64 a : float_edges64())
        for (u64 b : float_edges64()) push64(a), push64(b);
      for (std::size_t i = 0; i < random; ++i) {
        const u64 a = random64(r, 0x3ff0000000000000ull);
        push64(a);
        push64(random64(r, a));
      }
      break;
    case Operands::F32:
      for (u32 a : float_edges32()) v.push_back(a);
      // 0x4f000000 is 2^31, so a share of the values falls around the limit of the conversion to a
      // 32-bit integer.
      for (std::size_t i = 0; i < random; ++i) v.push_back(random32(r, 0x4f000000));
      break;
    case Operands::F64:
      for (u64 a : float_edges64()) push64(a);
      // Centred on 2^63, the limit of the signed 64-bit conversion.
      for (std::size_t i = 0; i < random; ++i) push64(random64(r, 0x43e0000000000000ull));
      break;
    case Operands::I32:
      for (u32 a : edges32()) v.push_back(a);
      for (std::size_t i = 0; i < random; ++i) v.push_back(r.any32());
      break;
    case Operands::I64:
      for (u64 a : edges64()) push64(a);
      for (std::size_t i = 0; i < random; ++i) push64(r.any64());
      break;
  }
  return v;
}

// Only routines taking two doubles get the larger kF64Set. A single double or 64-bit integer is
// held to kF32Set, whatever the check.
std::uint16_t set_of(Check c, Operands o) {
  return c == Check::Bits32 && o != Operands::F64 && o != Operands::I64 && o != Operands::F64x2
             ? kF32Set
         : o == Operands::F64x2 ? kF64Set
                                : kF32Set;
}

// The failure text of one vector, empty when the result is right.
std::string judge(const FloatRoutine& r, const u32* a, const test_support::CallResult& got,
                  std::uint16_t may_change) {
  // Registers are judged before the result, and before skip is looked at: an input out of range
  // frees the result but not the registers the routine must keep.
  const std::uint16_t outside = got.changed & ~may_change;
  if (outside) return "changed " + test_support::register_names(outside);
  // The host's result is computed here, inside the caller's FlushToZero scope, and not when the
  // vectors are made.
  const RuntimeSoftfloatExpect e = r.expect(a);
  if (e.skip) return {};
  switch (r.check) {
    case Check::Bits32:
      // Outside the NaN case bits are compared, not floats, so a zero of the wrong sign fails.
      if (e.nan ? is_nan32(got.d[0]) : got.d[0] == static_cast<u32>(e.value)) return {};
      return fmt::format("d0 = {:08x}, want {:08x}", got.d[0], static_cast<u32>(e.value));
    case Check::Exact32:
      if (got.d[0] == static_cast<u32>(e.value)) return {};
      return fmt::format("d0 = {:08x}, want {:08x}", got.d[0], static_cast<u32>(e.value));
    case Check::Bits64:
    case Check::Exact64: {
      const u64 v = runtime_softfloat_pair(got.d[0], got.d[1]);
      // The condition reads as (Bits64 and NaN expected) ? is_nan64(v) : v == e.value, so Exact64
      // shares this case but never accepts just any NaN.
      if (r.check == Check::Bits64 && e.nan ? is_nan64(v) : v == e.value) return {};
      return fmt::format("d0:d1 = {:016x}, want {:016x}", v, e.value);
    }
    case Check::Compare: {
      // Only the sign of d0 counts, so a routine may return 5 or 1 for greater. Unordered operands
      // must give 0 in d0 and 1 in d1, while ordered ones need d1 to be 0.
      const int sign = static_cast<std::int32_t>(got.d[0]) > 0 ? 1 : got.d[0] == 0 ? 0 : -1;
      const bool unordered = e.value == 2;
      const int want = unordered ? 0 : e.value == 1 ? 1 : e.value == 0 ? 0 : -1;
      if (sign == want && got.d[1] == (unordered ? 1u : 0u)) return {};
      return fmt::format("d0 = {:08x}, d1 = {}, want sign {} unordered {}", got.d[0], got.d[1],
                         want, unordered);
    }
  }
  return {};
}

class SoftFloat : public ::testing::TestWithParam<bool> {
 protected:
  // A skip raised in SetUp also keeps the test body from running, so nothing is built when the
  // emulator or the binutils are absent.
  void SetUp() override {
    if (!test_support::rig_available()) GTEST_SKIP() << "qemu-m68k or binutils missing";
  }
};

TEST_P(SoftFloat, EveryRoutineAgreesWithTheHostAndKeepsItsRegisters) {
  const bool correct = GetParam();
  auto archive = cc::rtlib::build_softfloat_archive(correct);
  ASSERT_TRUE(archive.ok()) << archive.error();
  const std::size_t random = random_count(1000);
  for (const FloatRoutine& r : kRuntimeSoftfloatRoutines) {
    test_support::CallHarness h;
    h.routine = r.name;
    h.arguments = arguments_of(r.operands);
    h.libraries.push_back(archive_input(*archive, "libsoftfloat.a"));
    const std::vector<u32> args = runtime_softfloat_vectors_for(r.operands, random);
    // Each routine's vectors go through the harness in one call, so the results come back as a
    // list in the order of the arguments.
    const auto run = test_support::run_call_harness(h, args);
    ASSERT_EQ(run.run.outcome, test_support::RigRun::Outcome::Exited) << r.name << run.run.log;
    const std::size_t n = args.size() / h.arguments;
    // The loop below indexes the results by call number, so a short list has to stop the test
    // here.
    ASSERT_EQ(run.results.size(), n) << r.name;
    // Made after the harness run and alive until the end of this pass of the loop, so it covers
    // the calls to judge and the host's mode is restored before the next routine.
    const FlushToZero ftz(!correct && r.differs);
    const std::uint16_t may_change = set_of(r.check, r.operands);
    int failures = 0;
    // Stops after 8 failures per routine, so one broken member does not flood the report and the
    // routines after it are still tested.
    for (std::size_t i = 0; i < n && failures < 8; ++i) {
      const u32* a = &args[i * h.arguments];
      const std::string why = judge(r, a, run.results[i], may_change);
      if (why.empty()) continue;
      std::string in;
      for (int k = 0; k < h.arguments; ++k) in += fmt::format(" {:08x}", a[k]);
      ADD_FAILURE() << r.name << (correct ? " (correct)" : " (fast)") << in << ": " << why;
      ++failures;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Variants, SoftFloat, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Correct" : "Fast"; });

}  // namespace
