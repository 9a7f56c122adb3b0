// Conversions between Timestamp (Unix seconds and nanoseconds) and
// SystemTime (100-ns intervals since 1601), and the host clock.
//
// The arithmetic runs in 128 bits so that no instant of either form can
// overflow on the way; both directions cut toward the Unix epoch, which is
// what "seconds below zero, nanoseconds counted forward" requires.
#include "fs/time.hpp"

#include <fmt/format.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>

namespace fs {

namespace {
constexpr __int128 kIntervalsPerSec = 10'000'000;
constexpr __int128 kNanosPerSec = 1'000'000'000;
constexpr __int128 kNanosPerInterval = 100;

[[noreturn]] void out_of_range(Timestamp t) {
  std::fprintf(stderr,
               "internal error: time stamp %lld.%09u lies outside the range of SystemTime\n",
               static_cast<long long>(t.secs), t.nanos);
  std::abort();
}
}  // namespace

Timestamp timestamp_from_system_time(SystemTime t) {
  const __int128 d = static_cast<__int128>(t.intervals) - SystemTime::kUnixEpochIntervals;
  const __int128 ad = d < 0 ? -d : d;
  const auto secs = static_cast<std::int64_t>(ad / kIntervalsPerSec);
  const auto nanos = static_cast<std::uint32_t>((ad % kIntervalsPerSec) * kNanosPerInterval);
  if (d >= 0) return Timestamp{secs, nanos};
  if (nanos == 0) return Timestamp{-secs, 0};
  return Timestamp{-secs - 1, static_cast<std::uint32_t>(kNanosPerSec - nanos)};
}

SystemTime system_time_from_timestamp(Timestamp t) {
  // Nanoseconds of a second or more carry into the seconds first.
  const __int128 secs = static_cast<__int128>(t.secs) + t.nanos / kNanosPerSec;
  const __int128 nanos = t.nanos % kNanosPerSec;
  __int128 d;
  if (secs >= 0) {
    d = secs * kIntervalsPerSec + nanos / kNanosPerInterval;
  } else if (nanos == 0) {
    d = secs * kIntervalsPerSec;
  } else {
    d = -((-secs - 1) * kIntervalsPerSec + (kNanosPerSec - nanos) / kNanosPerInterval);
  }
  const __int128 v = d + SystemTime::kUnixEpochIntervals;
  if (v > INT64_MAX || v < INT64_MIN) out_of_range(t);
  return SystemTime{static_cast<std::int64_t>(v)};
}

std::optional<SystemTime> system_time_from_file_time(std::int64_t file_time) {
  if (file_time <= 0) return std::nullopt;
  return SystemTime{file_time};
}

std::string to_string(const Timestamp& t) {
  if (t.secs >= 0 || t.nanos == 0) return fmt::format("{}.{:09}", t.secs, t.nanos);
  // -secs - 1 computed without overflow at the lowest second.
  const auto whole = static_cast<std::uint64_t>(-(t.secs + 1));
  return fmt::format("-{}.{:09}", whole, 1'000'000'000u - t.nanos);
}

std::string debug(const Timestamp& t) {
  return fmt::format("Timestamp {{ secs: {}, nanos: {} }}", t.secs, t.nanos);
}

std::string debug(const SystemTime& t) {
  return fmt::format("SystemTime {{ intervals: {} }}", t.intervals);
}

std::string SystemClock::debug() const {
  return "SystemClock";
}

Timestamp SystemClock::now() const {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  // Kept at the resolution of SystemTime, as every stamp of the file layer is.
  return timestamp_from_system_time(system_time_from_timestamp(
      Timestamp{static_cast<std::int64_t>(ts.tv_sec), static_cast<std::uint32_t>(ts.tv_nsec)}));
}

std::shared_ptr<Clock> shared_system_clock() {
  return std::make_shared<SystemClock>();
}

}  // namespace fs
