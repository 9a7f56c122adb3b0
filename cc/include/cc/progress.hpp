// Progress on the error stream while the drivers work: status lines (a
// right-aligned verb such as "Compiling" and a subject) and a spinner, one
// line redrawn in place by a thread of its own while a long step runs.
// Nothing is shown unless the display settings ask for it; the spinner
// draws only with live progress. Every write takes the error stream's lock
// and write failures are ignored: progress never ends a run.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>

#include "cc/driver_options.hpp"

namespace cc::progress {

class Spinner {
 public:
  Spinner() = default;
  Spinner(Spinner&&) noexcept = default;
  Spinner& operator=(Spinner&& other) noexcept;
  Spinner(const Spinner&) = delete;
  Spinner& operator=(const Spinner&) = delete;
  ~Spinner();

  std::shared_ptr<std::atomic<bool>> stop;
  std::shared_ptr<std::atomic<bool>> drawn;
  std::optional<std::thread> thread;
};

// Starts the spinner thread only when live_progress is on.
Spinner start_spinner(const DisplaySettings& s, std::string message);
// Stops it, waits for its thread and clears its line once; again does nothing.
void stop_spinner(Spinner& spinner);

// Prints one status line, or nothing when progress is off.
void status_line(const DisplaySettings& s, std::string_view verb, std::string_view subject);
// The status line's text, without printing it.
std::string status_text(const DisplaySettings& s, std::string_view verb, std::string_view subject);
// "{name} (O{level}, {first}, {second})", the detail painted dim.
std::string status_line_fmt(const DisplaySettings& s, std::string_view name, std::uint8_t level,
                            std::string_view first, std::string_view second);
// "Finished" with the output's size (and a TOS program's section sizes).
std::string finished_line_with_sizes(const DisplaySettings& s, std::string_view path,
                                     std::span<const std::uint8_t> content,
                                     std::chrono::nanoseconds elapsed);
std::string finished_line(const DisplaySettings& s, std::string_view subject,
                          std::chrono::nanoseconds elapsed);

// "999ms", "1.00s".
std::string elapsed_text(std::chrono::nanoseconds elapsed);
// "1,234,567".
std::string group_digits(std::uint64_t n);

// The spinner's frames for the glyph set.
std::span<const std::string_view> spinner_frames(bool unicode);

}  // namespace cc::progress
