// Tests of the conversions between Timestamp and SystemTime, the text of a
// Timestamp, host file times and the system clock.
#include "fs/time.hpp"

#include <gtest/gtest.h>

namespace fs {
namespace {

// SystemTime counts 100-nanosecond intervals from 1601-01-01. The Unix epoch lies 11,644,473,600
// seconds later, which times 10,000,000 gives this constant.
constexpr std::int64_t kEpoch = SystemTime::kUnixEpochIntervals;

TEST(Time, EpochConstant) {
  EXPECT_EQ(kEpoch, 0x19DB1DED53E8000);
  EXPECT_EQ(SystemTime::unix_epoch().intervals, kEpoch);
  // A default SystemTime is the Unix epoch, not interval 0.
  EXPECT_EQ(SystemTime{}.intervals, kEpoch);
}

// Rounding drops the part below 100 ns toward 1970 on both sides. {-2, 1} is -1.999999999 s, which
// becomes -19,999,999 intervals and comes back as {-2, 100}. Nanos of a full second or more carry
// over: {1, 1'500'000'000} is 2.5 s.
TEST(Time, TimestampToSystemTimeCutsTowardTheEpoch) {
  struct Case {
    Timestamp in;
    std::int64_t intervals;  // from the epoch
    Timestamp back;
  };
  const Case cases[] = {
      {{0, 0}, 0, {0, 0}},
      {{0, 123'456'789}, 1'234'567, {0, 123'456'700}},
      {{0, 99}, 0, {0, 0}},
      {{5, 7}, 50'000'000, {5, 0}},
      {{1, 1'500'000'000}, 25'000'000, {2, 500'000'000}},
      {{-1, 999'999'999}, 0, {0, 0}},
      {{-1, 500'000'000}, -5'000'000, {-1, 500'000'000}},
      {{-1, 0}, -10'000'000, {-1, 0}},
      {{-2, 1}, -10'000'000 - 9'999'999, {-2, 100}},
      {{-11'644'473'600, 0}, -kEpoch, {-11'644'473'600, 0}},  // 1601-01-01
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(to_string(c.in));
    const SystemTime st = system_time_from_timestamp(c.in);
    EXPECT_EQ(st.intervals - kEpoch, c.intervals);
    EXPECT_EQ(timestamp_from_system_time(st), c.back);
  }
}

// Nanos count upward from the second below, so times before the epoch borrow a second: one
// interval before it is {-1, 999'999'900}. The two INT64 rows check that neither end overflows.
TEST(Time, SystemTimeToTimestamp) {
  struct Case {
    std::int64_t intervals;
    Timestamp want;
  };
  const Case cases[] = {
      {kEpoch, {0, 0}},
      {kEpoch + 1, {0, 100}},
      {kEpoch - 1, {-1, 999'999'900}},
      {kEpoch - 10'000'000, {-1, 0}},
      {kEpoch - 10'000'001, {-2, 999'999'900}},
      {0, {-11'644'473'600, 0}},
      {1, {-11'644'473'600, 100}},
      {INT64_MAX, {922'337'203'685 - 11'644'473'600, 477'580'700}},
      {INT64_MIN, {-922'337'203'685 - 11'644'473'600 - 1, 1'000'000'000 - 477'580'800}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.intervals);
    const Timestamp t = timestamp_from_system_time(SystemTime{c.intervals});
    EXPECT_EQ(t, c.want);
    EXPECT_LT(t.nanos, 1'000'000'000u);
    // Every SystemTime survives the way there and back.
    EXPECT_EQ(system_time_from_timestamp(t).intervals, c.intervals);
  }
}

// The failure ends the process, so each conversion runs in a death test's child.
TEST(Time, OutOfRangeTimestampIsAnInternalFailure) {
  EXPECT_DEATH((void)system_time_from_timestamp(Timestamp{INT64_MAX, 0}), "outside the range");
  EXPECT_DEATH((void)system_time_from_timestamp(Timestamp{INT64_MIN, 1}), "outside the range");
}

// The text gives the signed value, not the two fields: {-3, 1} is -3 s plus 1 ns, so
// "-2.999999999". {-1, 500'000'000} needs its minus sign although the whole part is 0.
TEST(Time, TimestampText) {
  const std::pair<Timestamp, const char*> cases[] = {
      {{0, 0}, "0.000000000"},
      {{5, 7}, "5.000000007"},
      {{-1, 500'000'000}, "-0.500000000"},
      {{-1, 0}, "-1.000000000"},
      {{-3, 1}, "-2.999999999"},
      {{1'700'000'000, 123'456'789}, "1700000000.123456789"},
      {{INT64_MIN, 1}, "-9223372036854775807.999999999"},
  };
  for (const auto& [t, text] : cases) EXPECT_EQ(to_string(t), text);
  EXPECT_EQ(debug(Timestamp{5, 7}), "Timestamp { secs: 5, nanos: 7 }");
  EXPECT_EQ(debug(SystemTime{42}), "SystemTime { intervals: 42 }");
}

// Zero and negative file times mean no time at all; 1 is the smallest accepted value.
TEST(Time, HostFileTimes) {
  EXPECT_FALSE(system_time_from_file_time(0).has_value());
  EXPECT_FALSE(system_time_from_file_time(-5).has_value());
  ASSERT_TRUE(system_time_from_file_time(1).has_value());
  EXPECT_EQ(system_time_from_file_time(1)->intervals, 1);
  EXPECT_EQ(timestamp_from_system_time(*system_time_from_file_time(1)),
            (Timestamp{-11'644'473'600, 100}));
}

TEST(Time, SystemClock) {
  const auto clock = shared_system_clock();
  EXPECT_EQ(clock->debug(), "SystemClock");
  const Timestamp a = clock->now();
  const Timestamp b = clock->now();
  EXPECT_LE(a, b);
  EXPECT_GT(a.secs, 1'600'000'000) << "after September 2020";
  EXPECT_EQ(a.nanos % 100, 0u) << "kept at the resolution of SystemTime";
  // The first handle is still held here, so its address cannot have been reused for the second.
  EXPECT_NE(shared_system_clock(), clock) << "a new handle each time";
}

}  // namespace
}  // namespace fs
