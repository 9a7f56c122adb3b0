// The integer helpers under qemu-m68k -cpu m68000, called by their register
// contracts from the call harness, against the host's 64-bit (and for the
// high product 128-bit) arithmetic. A wrong result or a register changed
// outside the routine's set names the routine and the arguments.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <functional>

#include "lib/runtime_build.hpp"
#include "support/arith_vectors.hpp"
#include "test_support/call_harness.hpp"
#include "test_support/peer.hpp"

namespace {

using test_support::d_regs;
using u32 = std::uint32_t;
using u64 = std::uint64_t;
using i32 = std::int32_t;
using i64 = std::int64_t;

struct Expect {
  std::array<u32, 4> d{};
  int results = 1;  // d0 .. d(results-1) are compared
};

struct IntRoutine {
  const char* name;
  int arguments;
  std::uint16_t may_change;
  bool divides;  // a zero divisor only has to come back
  std::function<Expect(const u32*)> expect;
};

u64 pair(u32 hi, u32 lo) { return u64{hi} << 32 | lo; }
Expect one(u32 v) { return {{v, 0, 0, 0}, 1}; }
Expect two(u64 v) { return {{static_cast<u32>(v >> 32), static_cast<u32>(v), 0, 0}, 2}; }
Expect four(u64 a, u64 b) {
  return {{static_cast<u32>(a >> 32), static_cast<u32>(a), static_cast<u32>(b >> 32),
           static_cast<u32>(b)},
          4};
}
// Signed 64-bit division as the routines define it: INT64_MIN / -1 wraps.
i64 sdiv(i64 a, i64 b) { return b == -1 ? static_cast<i64>(0 - static_cast<u64>(a)) : a / b; }
i64 smod(i64 a, i64 b) { return b == -1 ? 0 : a % b; }
i32 sdiv32(i32 a, i32 b) { return b == -1 ? static_cast<i32>(0 - static_cast<u32>(a)) : a / b; }
i32 smod32(i32 a, i32 b) { return b == -1 ? 0 : a % b; }

// 64-bit operands: the left (dividend) in d2:d3, the right in d0:d1.
u64 left(const u32* a) { return pair(a[2], a[3]); }
u64 right(const u32* a) { return pair(a[0], a[1]); }

const IntRoutine kRoutines[] = {
    {"___mulsi3", 2, d_regs(0, 1), false, [](const u32* a) { return one(a[0] * a[1]); }},
    {"___udivsi3", 2, d_regs(0, 1), true,
     [](const u32* a) { return Expect{{a[0] / a[1], a[0] % a[1], 0, 0}, 2}; }},
    {"___umodsi3", 2, d_regs(0, 1), true, [](const u32* a) { return one(a[0] % a[1]); }},
    {"___divsi3", 2, d_regs(0, 1), true,
     [](const u32* a) { return one(static_cast<u32>(sdiv32(i32(a[0]), i32(a[1])))); }},
    {"___modsi3", 2, d_regs(0, 1), true,
     [](const u32* a) { return one(static_cast<u32>(smod32(i32(a[0]), i32(a[1])))); }},
    {"___muldi3", 4, d_regs(0, 3), false,
     [](const u32* a) { return two(left(a) * right(a)); }},
    {"___udivdi3", 4, d_regs(0, 1), true, [](const u32* a) { return two(left(a) / right(a)); }},
    {"___umoddi3", 4, d_regs(0, 1), true, [](const u32* a) { return two(left(a) % right(a)); }},
    {"___divdi3", 4, d_regs(0, 1), true,
     [](const u32* a) { return two(static_cast<u64>(sdiv(i64(left(a)), i64(right(a))))); }},
    {"___moddi3", 4, d_regs(0, 1), true,
     [](const u32* a) { return two(static_cast<u64>(smod(i64(left(a)), i64(right(a))))); }},
    {"___udivmoddi4", 4, d_regs(0, 3), true,
     [](const u32* a) { return four(left(a) / right(a), left(a) % right(a)); }},
    {"___divmoddi4", 4, d_regs(0, 3), true,
     [](const u32* a) {
       return four(static_cast<u64>(sdiv(i64(left(a)), i64(right(a)))),
                   static_cast<u64>(smod(i64(left(a)), i64(right(a)))));
     }},
    {"___umulhi64", 4, d_regs(0, 1), false,
     [](const u32* a) {
       return two(static_cast<u64>((static_cast<unsigned __int128>(left(a)) * right(a)) >> 64));
     }},
    {"___ashldi3", 3, d_regs(0, 2), false,
     [](const u32* a) { return two(pair(a[0], a[1]) << (a[2] & 63)); }},
    {"___lshrdi3", 3, d_regs(0, 2), false,
     [](const u32* a) { return two(pair(a[0], a[1]) >> (a[2] & 63)); }},
    {"___ashrdi3", 3, d_regs(0, 2), false,
     [](const u32* a) { return two(static_cast<u64>(i64(pair(a[0], a[1])) >> (a[2] & 63))); }},
};

// Edge pairs, then random ones; shifts take every count 0 to 127.
std::vector<u32> vectors_for(const IntRoutine& r, std::size_t random) {
  std::vector<u32> v;
  arith_test::Values values(0x5eed0000u + static_cast<u64>(r.arguments));
  if (r.arguments == 2) {
    for (u32 a : arith_test::edges32())
      for (u32 b : arith_test::edges32()) v.insert(v.end(), {a, b});
    for (std::size_t i = 0; i < random; ++i) v.insert(v.end(), {values.any32(), values.any32()});
  } else if (r.arguments == 3) {
    for (u64 x : arith_test::edges64())
      for (u32 c = 0; c < 128; c += 1 + (x & 3))
        v.insert(v.end(), {u32(x >> 32), u32(x), c});
    for (std::size_t i = 0; i < random; ++i) {
      const u64 x = values.bits();
      v.insert(v.end(), {u32(x >> 32), u32(x), values.any32()});
    }
  } else {
    const auto e = arith_test::edges64();
    for (u64 a : e)
      for (std::size_t j = 0; j < e.size(); j += 3) {
        const u64 b = e[j];
        v.insert(v.end(), {u32(b >> 32), u32(b), u32(a >> 32), u32(a)});
      }
    for (std::size_t i = 0; i < random; ++i) {
      const u64 a = values.any64(), b = values.any64();
      v.insert(v.end(), {u32(b >> 32), u32(b), u32(a >> 32), u32(a)});
    }
  }
  return v;
}

bool zero_divisor(const IntRoutine& r, const u32* a) {
  return r.divides && (r.arguments == 2 ? a[1] == 0 : (a[0] | a[1]) == 0);
}

class IntegerRuntime : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test_support::rig_available()) GTEST_SKIP() << "qemu-m68k or binutils missing";
  }
};

TEST_F(IntegerRuntime, EveryHelperAgreesWithTheHostAndKeepsItsRegisters) {
  auto archive = cc::rtlib::build_intrt_archive();
  ASSERT_TRUE(archive.ok()) << archive.error();
  const std::size_t random = arith_test::random_count(1000);
  for (const IntRoutine& r : kRoutines) {
    test_support::CallHarness h;
    h.routine = r.name;
    h.arguments = r.arguments;
    h.libraries.push_back(arith_test::archive_input(*archive, "libintrt.a"));
    const std::vector<u32> args = vectors_for(r, random);
    const auto run = test_support::run_call_harness(h, args);
    ASSERT_EQ(run.run.outcome, test_support::RigRun::Outcome::Exited) << r.name << run.run.log;
    const std::size_t n = args.size() / r.arguments;
    ASSERT_EQ(run.results.size(), n) << r.name;
    int failures = 0;
    for (std::size_t i = 0; i < n && failures < 5; ++i) {
      const u32* a = &args[i * r.arguments];
      const auto& got = run.results[i];
      std::string in;
      for (int k = 0; k < r.arguments; ++k) in += fmt::format(" d{}={:08x}", k, a[k]);
      const std::uint16_t outside = got.changed & ~r.may_change;
      if (outside) {
        ADD_FAILURE() << r.name << in << ": changed " << test_support::register_names(outside);
        ++failures;
      }
      if (zero_divisor(r, a)) continue;
      const Expect e = r.expect(a);
      for (int k = 0; k < e.results; ++k)
        if (got.d[k] != e.d[k]) {
          ADD_FAILURE() << r.name << in << ": d" << k << fmt::format(" = {:08x}, want {:08x}", got.d[k], e.d[k]);
          ++failures;
          break;
        }
    }
  }
}

// Each helper answers to its three-underscore and its two-underscore name
// at one address.
TEST_F(IntegerRuntime, BothNamesAtOneAddress) {
  auto members = cc::rtlib::assemble_intrt_members();
  ASSERT_TRUE(members.ok()) << members.error();
  ASSERT_EQ(members->size(), 16u);
  test_support::TempDir dir("kz_intrt");
  for (const auto& [name, bytes] : *members) {
    const std::string path = dir.write(name, bytes);
    const std::string routine = name.substr(0, name.size() - 2);
    const auto nm = test_support::run_peer("m68k-linux-gnu-nm " + path);
    const auto address_of = [&](const std::string& sym) {
      const auto at = nm.output.find(" T " + sym + "\n");
      return at == std::string::npos ? std::string("missing") : nm.output.substr(at - 8, 8);
    };
    EXPECT_NE(address_of(routine), "missing") << name << nm.output;
    EXPECT_EQ(address_of(routine), address_of(routine.substr(1))) << name;
  }
}

}  // namespace
