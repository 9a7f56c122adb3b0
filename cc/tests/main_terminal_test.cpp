// Terminal decisions as a table over the display options, NO_COLOR and
// whether stderr is a terminal; painting; the masthead's shapes.
#include <gtest/gtest.h>

#include "cc/cli.hpp"
#include "cc/terminal.hpp"

namespace {

using cc::BannerStyle;
using cc::ColorWhen;
using cc::ProgressWhen;
using cc::main::TerminalDecisions;

// Each row starts from a default Cli, lets `set` change it, and checks two stages: the decisions,
// then the display settings derived from them.
TEST(MainTerminalDecisions, TableOfCases) {
  struct Case {
    const char* what;
    bool terminal;
    bool no_color;
    std::function<void(cc::Cli&)> set;
    TerminalDecisions want;  // color, unicode, interactive, status_lines, banner
    // Expected live_progress. It is true just in the rows where both interactive and status_lines
    // are, since redrawing a row needs a terminal and progress output.
    bool live;
  };
  const auto none = [](cc::Cli&) {};
  // Left to its default, the banner is the logo with colour, one line on a terminal without
  // colour, and nothing otherwise. Forcing colour on a redirected stream makes it count as
  // interactive but does not turn on status lines; forcing progress turns on status lines but
  // leaves it non-interactive.
  const Case cases[] = {
      {"terminal", true, false, none, {true, true, true, true, BannerStyle::Logo}, true},
      {"terminal, NO_COLOR", true, true, none, {false, true, true, true, BannerStyle::Line}, true},
      {"redirected", false, false, none, {false, true, false, false, BannerStyle::None}, false},
      {"redirected, NO_COLOR", false, true, none, {false, true, false, false, BannerStyle::None}, false},
      {"redirected, --color always", false, false, [](cc::Cli& c) { c.color = ColorWhen::Always; },
       {true, true, true, false, BannerStyle::Logo}, false},
      {"redirected, --progress always", false, false,
       [](cc::Cli& c) { c.progress = ProgressWhen::Always; },
       {false, true, false, true, BannerStyle::None}, false},
      {"terminal, --color never", true, false, [](cc::Cli& c) { c.color = ColorWhen::Never; },
       {false, true, true, true, BannerStyle::Line}, true},
      {"terminal, --progress never", true, false,
       [](cc::Cli& c) { c.progress = ProgressWhen::Never; },
       {true, true, true, false, BannerStyle::Logo}, false},
      {"terminal, --banner none", true, false, [](cc::Cli& c) { c.banner = BannerStyle::None; },
       {true, true, true, true, BannerStyle::None}, true},
      {"--banner logo --color never", false, false,
       [](cc::Cli& c) {
         // An explicit banner choice is kept even with no terminal and no colour, where the
         // default would be None.
         c.banner = BannerStyle::Logo;
         c.color = ColorWhen::Never;
       },
       {false, true, false, false, BannerStyle::Logo}, false},
      {"--quiet overrides everything", true, false,
       [](cc::Cli& c) {
         // Quiet wins although the three options after it all ask for output. Unicode stays on,
         // because it picks glyphs and is not output in itself.
         c.quiet = true;
         c.banner = BannerStyle::Logo;
         c.color = ColorWhen::Always;
         c.progress = ProgressWhen::Always;
       },
       {false, true, false, false, BannerStyle::None}, false},
      {"--quiet --ascii", true, false,
       [](cc::Cli& c) {
         // The ASCII choice still counts under quiet: compared with the row above, only the
         // unicode result changes.
         c.quiet = true;
         c.ascii = true;
       },
       {false, false, false, false, BannerStyle::None}, false},
      {"--ascii", true, false, [](cc::Cli& c) { c.ascii = true; },
       {true, false, true, true, BannerStyle::Logo}, true},
  };
  for (const auto& c : cases) {
    cc::Cli cli;
    c.set(cli);
    // NO_COLOR and the terminal state are passed in as plain values, so the result does not depend
    // on the environment the test runs in.
    const auto d = cc::main::terminal_decisions(cli, c.no_color, c.terminal);
    EXPECT_EQ(d, c.want) << c.what;
    // Three settings are carried over from the decisions as they are; live_progress is the one
    // that is worked out.
    const auto s = cc::main::display_settings(d);
    EXPECT_EQ(s.colour, d.color) << c.what;
    EXPECT_EQ(s.unicode_glyphs, d.unicode) << c.what;
    EXPECT_EQ(s.progress, d.status_lines) << c.what;
    EXPECT_EQ(s.live_progress, c.live) << c.what;
  }
}

TEST(MainTerminalDecisions, HostAloneForUsageErrors) {
  using cc::main::host_decisions;
  EXPECT_EQ(host_decisions(false, true), (TerminalDecisions{true, true, true, true, BannerStyle::Logo}));
  // With NO_COLOR on a terminal there is no banner here, whereas terminal_decisions gives the
  // one-line form for the same host.
  EXPECT_EQ(host_decisions(true, true), (TerminalDecisions{false, true, true, true, BannerStyle::None}));
  EXPECT_EQ(host_decisions(false, false), (TerminalDecisions{false, true, false, false, BannerStyle::None}));
}

TEST(MainPaint, SequencesAndReset) {
  using namespace cc::main;
  EXPECT_EQ(paint(true, kErrorStyle, "x"), "\x1b[1m\x1b[31mx\x1b[0m");
  EXPECT_EQ(paint(true, kWarningStyle, "x"), "\x1b[33mx\x1b[0m");
  EXPECT_EQ(paint(true, kNoteStyle, "x"), "\x1b[1m\x1b[32mx\x1b[0m");
  EXPECT_EQ(paint(true, kDetailStyle, "x"), "\x1b[2mx\x1b[0m");
  // Bold, dim and colour are separate sequences, written in that order and closed by a single
  // reset.
  EXPECT_EQ(paint(true, Style{true, true, Colour::BrightGreen}, "x"), "\x1b[1m\x1b[2m\x1b[92mx\x1b[0m");
  // A style that sets nothing adds no reset either, so the text comes back unchanged even with
  // painting on.
  EXPECT_EQ(paint(true, Style{}, "plain"), "plain");
  EXPECT_EQ(paint(false, kErrorStyle, "x"), "x");
}

TEST(MainMasthead, Shapes) {
  using namespace cc::main;
  TerminalDecisions d{false, true, true, true, BannerStyle::None};
  EXPECT_EQ(masthead_text(d), "");
  d.banner = BannerStyle::Line;
  EXPECT_EQ(masthead_text(d), cc::main::version_line() + "\n");
  d.color = true;
  EXPECT_EQ(masthead_text(d), cc::main::version_line() + "\n");  // never painted

  d.banner = BannerStyle::Logo;
  d.color = false;
  const std::string logo = masthead_text(d);
  // An empty line, three rows of nine cells, an empty line.
  std::vector<std::string> lines;
  // Splits at line ends, so the text has to finish with one. The final empty line counts as an
  // entry, which is what makes five.
  for (std::size_t at = 0; at < logo.size();) {
    auto nl = logo.find('\n', at);
    lines.push_back(logo.substr(at, nl - at));
    at = nl + 1;
  }
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], "");
  EXPECT_EQ(lines[4], "");
  // Each block glyph takes three bytes in UTF-8 and a blank takes one, so the cells are stepped
  // through by bytes and the rows can differ in length.
  const std::string glyphs[] = {"\u2588", "\u2580", "\u2584"};
  for (int row = 1; row <= 3; ++row) {
    // Nine cells, each a block glyph or a blank, starting and ending with a glyph.
    const std::string& l = lines[row];
    // The art is indented by two spaces; the cell scan starts behind them.
    ASSERT_EQ(l.substr(0, 2), "  ");
    std::size_t at = 2;
    std::string last;
    for (int cell = 0; cell < 9; ++cell) {
      if (l.compare(at, 1, " ") == 0) {
        last = " ";
        at += 1;
        continue;
      }
      const std::string g = l.substr(at, 3);
      EXPECT_TRUE(g == glyphs[0] || g == glyphs[1] || g == glyphs[2]) << row << " cell " << cell;
      if (cell == 0) {
        EXPECT_NE(g, " ");
      }
      last = g;
      at += 3;
    }
    // After the loop `last` holds the ninth cell, so this is the check that a row ends in a glyph.
    EXPECT_NE(last, " ") << row;
    // Behind the ninth cell a row either stops or leaves a gap of three spaces before its text.
    EXPECT_TRUE(at == l.size() || l.compare(at, 3, "   ") == 0) << row;
  }
  EXPECT_NE(lines[2].find("   BRACKWATER"), std::string::npos);
  EXPECT_NE(lines[3].find("   da-zo 0.8.3 \u00b7 C99 compiler for 680x0 / Atari"), std::string::npos);

  // Without Unicode the block art gives way to a framed name, still between empty lines. The
  // middle dot in the version row remains.
  d.unicode = false;
  EXPECT_EQ(masthead_text(d),
            "\n  == BRACKWATER ==\n  da-zo 0.8.3 \u00b7 C99 compiler for 680x0 / Atari\n\n");
}

TEST(MainMessages, PrefixesPaintedOnlyWithColour) {
  using namespace cc::main;
  EXPECT_EQ(error_line(false, "no input files (see --help)"),
            "da-zo: error: no input files (see --help)\n");
  // The paint covers the prefix up to its colon, and the reset comes before the space, so the
  // message itself is never coloured. Notes carry no program name.
  EXPECT_EQ(error_line(true, "e"), "\x1b[1m\x1b[31mda-zo: error:\x1b[0m e\n");
  EXPECT_EQ(warning_line(true, "w"), "\x1b[33mda-zo: warning:\x1b[0m w\n");
  EXPECT_EQ(note_line(false, "n"), "note: n\n");
}

}  // namespace
