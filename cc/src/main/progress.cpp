// Status lines, the spinner thread and the texts they share.
//
// The spinner waits 60 ms before its first frame, so a step that ends sooner
// never draws and needs no clearing, then redraws every 80 ms until asked to
// stop. Stopping joins the thread first and clears the line only when a
// frame is on the screen, so nothing is drawn after stop_spinner returns.
#include "cc/progress.hpp"

#include <fmt/format.h>

#include <exception>

#include "cc/console.hpp"
#include "cc/internal_error.hpp"
#include "cc/terminal.hpp"

namespace cc::progress {

namespace {

// Carriage return, then the terminal sequence that erases the whole line, so a shorter text leaves
// no tail of a longer one behind.
constexpr std::string_view kClear = "\r\x1b[2K";

constexpr std::string_view kUnicodeFrames[] = {"\u280b", "\u2819", "\u2839", "\u2838", "\u283c",
                                               "\u2834", "\u2826", "\u2827", "\u2807", "\u280f"};
constexpr std::string_view kAsciiFrames[] = {"|", "/", "-", "\\"};

// Draws on the spinner thread until stop is set. The flag is tested once per frame, after the
// sleep, so a stop request may wait up to about 80 ms before the join in stop_spinner completes.
void spinner_frames_until_stopped(const std::string& message, std::atomic<bool>& stop,
                                  std::atomic<bool>& drawn, bool unicode, bool colour) {
  using namespace std::chrono;
  // Taken before the initial wait, so the first frame already shows about 60ms rather than
  // starting from zero.
  const auto start = steady_clock::now();
  const auto frames = spinner_frames(unicode);
  std::this_thread::sleep_for(milliseconds(60));
  for (std::size_t i = 0; !stop.load(); ++i) {
    // The modulo makes either set of frames repeat: at i = 12 the ten Unicode frames are at index
    // 2, the four ASCII ones at index 0.
    const std::string frame = main::paint(colour, main::kVerbStyle, frames[i % frames.size()]);
    const std::string elapsed = main::paint(
        colour, main::kDetailStyle, elapsed_text(duration_cast<nanoseconds>(steady_clock::now() - start)));
    const std::string line = fmt::format("{}  {} {} {}", kClear, frame, message, elapsed);
    main::try_print_stderr(line);
    // Set after the write, and read by stop_spinner after the join, so it tells reliably whether a
    // frame was attempted and the line needs clearing.
    drawn.store(true);
    std::this_thread::sleep_for(milliseconds(80));
  }
}

// A failure of the spinner is reported like any internal failure but never
// ends the run: progress is decoration.
void spinner_loop(std::string message, std::shared_ptr<std::atomic<bool>> stop,
                  std::shared_ptr<std::atomic<bool>> drawn, bool unicode, bool colour) {
  // An exception leaving a thread's function would call std::terminate and end the process, so
  // everything is caught here.
  try {
    spinner_frames_until_stopped(message, *stop, *drawn, unicode, colour);
  } catch (...) {
    main::report_internal_failure(std::current_exception());
  }
}

}  // namespace

// The span points into static arrays, so it stays valid for the whole run.
std::span<const std::string_view> spinner_frames(bool unicode) {
  if (unicode) return kUnicodeFrames;
  return kAsciiFrames;
}

// Our own spinner is stopped before its fields are replaced; assigning over a thread that is still
// joinable would terminate the program. Moving from an optional leaves it engaged, hence the reset
// of other.thread. The source ends up with null flags, which stop_spinner accepts.
Spinner& Spinner::operator=(Spinner&& other) noexcept {
  if (this != &other) {
    stop_spinner(*this);
    stop = std::move(other.stop);
    drawn = std::move(other.drawn);
    thread = std::move(other.thread);
    other.thread.reset();
  }
  return *this;
}

Spinner::~Spinner() { stop_spinner(*this); }

// The thread gets its own shared pointers to the flags and no reference to the Spinner, so the
// object can be moved while the thread runs. Without live_progress no thread starts, drawn stays
// false, and stopping writes nothing.
Spinner start_spinner(const DisplaySettings& s, std::string message) {
  Spinner sp;
  sp.stop = std::make_shared<std::atomic<bool>>(false);
  sp.drawn = std::make_shared<std::atomic<bool>>(false);
  if (s.live_progress) {
    sp.thread.emplace(spinner_loop, std::move(message), sp.stop, sp.drawn, s.unicode_glyphs,
                      s.colour);
  }
  return sp;
}

// Can be called repeatedly, and on a moved-from Spinner: each field is tested first, and exchange
// resets drawn so the line is cleared once. Setting stop must precede the join, or the join would
// never return.
void stop_spinner(Spinner& sp) {
  if (sp.stop) sp.stop->store(true);
  if (sp.thread) {
    std::thread t = std::move(*sp.thread);
    sp.thread.reset();
    if (t.joinable()) t.join();
  }
  if (sp.drawn && sp.drawn->exchange(false)) main::try_print_stderr(kClear);
}

std::string status_text(const DisplaySettings& s, std::string_view verb, std::string_view subject) {
  // Padding comes before painting, because the escape sequences would otherwise count towards the
  // width. "Finished" has 8 letters and gets 4 leading spaces.
  const std::string painted = main::paint(s.colour, main::kVerbStyle, fmt::format("{:>12}", verb));
  if (subject.empty()) return painted;
  return fmt::format("{} {}", painted, subject);
}

void status_line(const DisplaySettings& s, std::string_view verb, std::string_view subject) {
  if (!s.progress) return;
  // With live progress a spinner frame may occupy this line, so it is erased first. Clearing, text
  // and newline go out in one call, leaving no gap for a frame between them.
  std::string line = s.live_progress ? std::string(kClear) : std::string();
  line += status_text(s, verb, subject);
  line += '\n';
  main::try_print_stderr(line);
}

std::string status_line_fmt(const DisplaySettings& s, std::string_view name, std::uint8_t level,
                            std::string_view first, std::string_view second) {
  return fmt::format("{} {}", name,
                     main::paint(s.colour, main::kDetailStyle,
                                 fmt::format("(O{}, {}, {})", level, first, second)));
}

// Below one second the result is whole milliseconds, cut rather than rounded: 999.9 ms gives
// "999ms". From there on it is seconds with two decimals: 1234567890 ns splits into 1 s and
// 234567890 ns and gives "1.23s".
std::string elapsed_text(std::chrono::nanoseconds elapsed) {
  using namespace std::chrono;
  const auto secs = duration_cast<seconds>(elapsed);
  const auto nanos = (elapsed - secs).count();
  // Whole milliseconds, built from the two parts so nothing overflows.
  const long double ms = static_cast<long double>(secs.count()) * 1000.0L +
                         static_cast<long double>(nanos / 1000000);
  if (ms < 1000.0L) return fmt::format("{}ms", static_cast<long long>(ms));
  const double s = static_cast<double>(secs.count()) + static_cast<double>(nanos) / 1e9;
  return fmt::format("{:.2f}s", s);
}

std::string group_digits(std::uint64_t n) {
  const std::string digits = fmt::format("{}", n);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in wherever the digits left are a multiple of three. For 1234567 that is at i =
    // 1 (6 left) and i = 4 (3 left), giving "1,234,567"; i > 0 prevents a leading comma.
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

std::string finished_line_with_sizes(const DisplaySettings& s, std::string_view path,
                                     std::span<const std::uint8_t> content,
                                     std::chrono::nanoseconds elapsed) {
  const std::string time = elapsed_text(elapsed);
  // Reads four bytes, most significant first: 00 00 01 00 gives 256. It checks no bounds itself.
  auto be32 = [&](std::size_t at) {
    return (std::uint32_t{content[at]} << 24) | (std::uint32_t{content[at + 1]} << 16) |
           (std::uint32_t{content[at + 2]} << 8) | std::uint32_t{content[at + 3]};
  };
  std::string detail;
  // The size test must stay first: it guards the two byte comparisons and the reads below, which
  // reach index 13. Other content, empty included, gets the plain byte count.
  if (content.size() >= 28 && content[0] == 0x60 && content[1] == 0x1a) {
    detail = fmt::format("({} B \u00b7 text {} \u00b7 data {} \u00b7 bss {}) in {}",
                         group_digits(content.size()), group_digits(be32(2)),
                         group_digits(be32(6)), group_digits(be32(10)), time);
  } else {
    detail = fmt::format("({} B) in {}", group_digits(content.size()), time);
  }
  return status_text(s, "Finished",
                     fmt::format("{} {}", path, main::paint(s.colour, main::kDetailStyle, detail)));
}

std::string finished_line(const DisplaySettings& s, std::string_view subject,
                          std::chrono::nanoseconds elapsed) {
  return status_text(
      s, "Finished",
      fmt::format("{} {}", subject,
                  main::paint(s.colour, main::kDetailStyle, "in " + elapsed_text(elapsed))));
}

}  // namespace cc::progress
