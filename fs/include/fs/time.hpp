// Time stamps of the file layer.
//
// Two forms of time meet here. A clock answers with a Timestamp, seconds and
// nanoseconds since the Unix epoch; metadata and the in-memory nodes carry a
// SystemTime, a count of 100-nanosecond intervals since 1601-01-01 UTC (the
// file-time form, kept the same on every host so that stamps compare and
// convert identically everywhere). Conversions cut toward the Unix epoch.
#pragma once

#include <compare>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace fs {

// Whole seconds since 1970-01-01 00:00:00 UTC and nanoseconds counted forward
// from that second: half a second before the epoch is secs -1, nanos 5e8.
struct Timestamp {
  std::int64_t secs = 0;
  std::uint32_t nanos = 0;

  friend bool operator==(const Timestamp&, const Timestamp&) = default;
  friend auto operator<=>(const Timestamp&, const Timestamp&) = default;
};

// A point in time as 100-ns intervals since 1601-01-01 00:00:00 UTC.
struct SystemTime {
  // The Unix epoch in intervals since 1601.
  static constexpr std::int64_t kUnixEpochIntervals = 116'444'736'000'000'000;

  std::int64_t intervals = kUnixEpochIntervals;

  static constexpr SystemTime unix_epoch() { return SystemTime{kUnixEpochIntervals}; }

  friend bool operator==(const SystemTime&, const SystemTime&) = default;
  friend auto operator<=>(const SystemTime&, const SystemTime&) = default;
};

Timestamp timestamp_from_system_time(SystemTime t);
// Ends the program as an internal failure when the instant lies outside the
// 64-bit interval count; no clock produces such a Timestamp.
SystemTime system_time_from_timestamp(Timestamp t);
// A host file time (100-ns intervals since 1601); 0 or less is absent.
std::optional<SystemTime> system_time_from_file_time(std::int64_t file_time);

// "5.000000007", "-0.500000000".
std::string to_string(const Timestamp& t);
// Debug forms: "Timestamp { secs: 5, nanos: 7 }", "SystemTime { intervals: N }".
std::string debug(const Timestamp& t);
std::string debug(const SystemTime& t);

// The source of time stamps; held by shared ownership, callable from any thread.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::string debug() const = 0;
  virtual Timestamp now() const = 0;
};

// The host's current time.
class SystemClock final : public Clock {
 public:
  std::string debug() const override;  // "SystemClock"
  Timestamp now() const override;
};

// A new shared handle to a SystemClock.
std::shared_ptr<Clock> shared_system_clock();

}  // namespace fs
