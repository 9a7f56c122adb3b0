// Status lines, the shared texts, and the spinner's life cycle with its
// output captured through a pipe on the error stream.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "cc/progress.hpp"

namespace {

using namespace std::chrono_literals;
using cc::DisplaySettings;
namespace progress = cc::progress;

// The four flags are, in order, colour, Unicode glyphs, status lines and live redraw. With kPlain
// status lines are printed, but without escape codes and without a spinner thread.
const DisplaySettings kPlain{false, true, true, false};
const DisplaySettings kColour{true, true, true, true};

TEST(MainProgressTexts, ElapsedAndDigits) {
  EXPECT_EQ(progress::elapsed_text(0ns), "0ms");
  EXPECT_EQ(progress::elapsed_text(999ms), "999ms");
  // Below one second the time is cut to whole milliseconds, not rounded, so one nanosecond short
  // of a second still reads 999ms and never 1000ms.
  EXPECT_EQ(progress::elapsed_text(999999999ns), "999ms");
  EXPECT_EQ(progress::elapsed_text(1000ms), "1.00s");
  EXPECT_EQ(progress::elapsed_text(1234ms), "1.23s");
  EXPECT_EQ(progress::elapsed_text(3600s), "3600.00s");
  EXPECT_EQ(progress::group_digits(0), "0");
  EXPECT_EQ(progress::group_digits(999), "999");
  EXPECT_EQ(progress::group_digits(1000), "1,000");
  EXPECT_EQ(progress::group_digits(1234567), "1,234,567");
  // The largest unsigned 64-bit value: twenty digits and six separators, which a signed type could
  // not hold.
  EXPECT_EQ(progress::group_digits(18446744073709551615ull), "18,446,744,073,709,551,615");
}

TEST(MainProgressTexts, StatusAndFinishedLines) {
  // The verb is right-aligned in twelve columns, so "Fresh" gets seven spaces. An empty message
  // adds no space after the verb.
  EXPECT_EQ(progress::status_text(kPlain, "Fresh", ""), "       Fresh");
  EXPECT_EQ(progress::status_text(kColour, "Fresh", ""), "\x1b[1m\x1b[92m       Fresh\x1b[0m");
  EXPECT_EQ(progress::status_text(kColour, "Compiling", "a.c"),
            "\x1b[1m\x1b[92m   Compiling\x1b[0m a.c");
  // A verb wider than the twelve columns is kept whole, with no padding.
  EXPECT_EQ(progress::status_text(kPlain, "AVeryLongVerbIndeed", "x"), "AVeryLongVerbIndeed x");
  EXPECT_EQ(progress::status_line_fmt(kPlain, "a.c", 2, "fastcall", "68000"),
            "a.c (O2, fastcall, 68000)");
  EXPECT_EQ(progress::status_line_fmt(kColour, "a.c", 0, "cdecl", "68020"),
            "a.c \x1b[2m(O0, cdecl, 68020)\x1b[0m");
  EXPECT_EQ(progress::finished_line(kPlain, "a.o", 12ms), "    Finished a.o in 12ms");

  std::vector<std::uint8_t> tos(123456, 0);
  // The sizes are read as big-endian 32-bit values behind the two magic bytes: 00 01 86 a0 is
  // 100000. Data ends at byte 9, and bss stays zero.
  tos[0] = 0x60, tos[1] = 0x1a;
  tos[2] = 0x00, tos[3] = 0x01, tos[4] = 0x86, tos[5] = 0xa0;  // text 100000
  tos[9] = 0x10;                                               // data 16
  EXPECT_EQ(progress::finished_line_with_sizes(kPlain, "a.tos", tos, 1500ms),
            "    Finished a.tos (123,456 B \u00b7 text 100,000 \u00b7 data 16 \u00b7 bss 0) in "
            "1.50s");
  // At 27 bytes the buffer is one short of a full header, so the magic alone yields only the
  // total. The byte pushed below completes the header, and the breakdown appears even though its
  // sizes are all zero.
  std::vector<std::uint8_t> short_magic(27, 0);
  short_magic[0] = 0x60, short_magic[1] = 0x1a;
  EXPECT_EQ(progress::finished_line_with_sizes(kPlain, "x.bin", short_magic, 5ms),
            "    Finished x.bin (27 B) in 5ms");
  short_magic.push_back(0);
  EXPECT_EQ(progress::finished_line_with_sizes(kPlain, "x.tos", short_magic, 5ms),
            "    Finished x.tos (28 B \u00b7 text 0 \u00b7 data 0 \u00b7 bss 0) in 5ms");
}

TEST(MainProgressTexts, Frames) {
  const auto u = progress::spinner_frames(true);
  ASSERT_EQ(u.size(), 10u);
  EXPECT_EQ(u[0], "\u280b");
  EXPECT_EQ(u[9], "\u280f");
  const auto a = progress::spinner_frames(false);
  ASSERT_EQ(a.size(), 4u);
  EXPECT_EQ(std::string(a[0]) + std::string(a[1]) + std::string(a[2]) + std::string(a[3]), "|/-\\");
}

// Captures what is written to fd 2 while it lives.
class StderrCapture {
 public:
  // Output is caught at descriptor level, so it does not matter how the code under test writes to
  // fd 2. Nothing reads the pipe until finish(), so a test's output has to fit in the pipe's
  // buffer.
  StderrCapture() {
    ::pipe(p_);
    ::fcntl(p_[0], F_SETFL, O_NONBLOCK);
    saved_ = ::dup(2);
    ::dup2(p_[1], 2);
  }
  // Must be called exactly once, as nothing else restores fd 2 or closes the pipe. Putting the
  // saved descriptor back also drops fd 2's hold on the write end.
  std::string finish() {
    ::dup2(saved_, 2);
    ::close(saved_);
    ::close(p_[1]);
    std::string out;
    char buf[4096];
    // Ends at end of file, or with -1 if the pipe is empty while a write end is still open; the
    // read end is non-blocking, so it cannot hang.
    for (ssize_t n; (n = ::read(p_[0], buf, sizeof buf)) > 0;) out.append(buf, n);
    ::close(p_[0]);
    return out;
  }

 private:
  int p_[2];
  int saved_;
};

TEST(MainSpinner, NotLiveNoThreadNoOutput) {
  StderrCapture cap;
  // The live flag is off in kPlain, so no thread is started, and stop_spinner has to accept a
  // spinner without one.
  auto s = progress::start_spinner(kPlain, "Compiling 1 file(s)");
  EXPECT_FALSE(s.thread.has_value());
  progress::stop_spinner(s);
  progress::status_line(DisplaySettings{}, "Compiling", "a.c");
  EXPECT_EQ(cap.finish(), "");
}

TEST(MainSpinner, QuickStopNeverDraws) {
  StderrCapture cap;
  // The thread does start, but the first frame comes only after a delay. Stopping within it must
  // leave no output, not even the clearing text.
  auto s = progress::start_spinner(DisplaySettings{false, false, true, true}, "m");
  EXPECT_TRUE(s.thread.has_value());
  progress::stop_spinner(s);
  EXPECT_EQ(cap.finish(), "");
}

TEST(MainSpinner, DrawsThenClearsOnce) {
  StderrCapture cap;
  {
    // ASCII glyphs make the frames predictable: "|" and then "/". The inner scope ends before
    // finish(), so anything written on release would be captured too.
    auto s = progress::start_spinner(DisplaySettings{false, false, true, true}, "Linking");
    // Has to outlast the delay before the first frame plus at least one frame change, or the "/"
    // check below fails.
    std::this_thread::sleep_for(300ms);
    progress::stop_spinner(s);
    progress::stop_spinner(s);  // again: nothing more
  }                             // and released: nothing more
  const std::string out = cap.finish();
  EXPECT_EQ(out.rfind("\r\x1b[2K  |", 0), 0u) << out;
  EXPECT_NE(out.find(" Linking "), std::string::npos);
  EXPECT_NE(out.find("\r\x1b[2K  /"), std::string::npos);  // the frames advance
  // The clearing text closes the output, once.
  ASSERT_GE(out.size(), 5u);
  // The clearing text is five bytes long. The five bytes before it must differ, which shows that
  // the second stop and the release did not clear again.
  EXPECT_EQ(out.substr(out.size() - 5), "\r\x1b[2K");
  EXPECT_NE(out.substr(out.size() - 10, 5), "\r\x1b[2K");
}

TEST(MainSpinner, LiveStatusLineClearsFirst) {
  StderrCapture cap;
  progress::status_line(DisplaySettings{false, true, true, true}, "Compiling", "a.c");
  // Without live redraw there is no spinner row to wipe, so the line is written without the
  // clearing text.
  progress::status_line(DisplaySettings{false, true, true, false}, "Linking", "a.tos");
  EXPECT_EQ(cap.finish(), "\r\x1b[2K   Compiling a.c\n     Linking a.tos\n");
}

}  // namespace
