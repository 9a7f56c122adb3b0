// Terminal decisions, painting and the masthead.
//
// The decisions read only the display options, NO_COLOR and whether stderr
// is a terminal; --quiet overrides everything but the glyph set. The
// masthead is built whole and written in one piece under the error
// stream's lock.
#include "cc/terminal.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include "cc/console.hpp"

namespace cc::main {

// The reset at the end switches off all attributes, not just those set here, so painted pieces
// should be joined side by side and not nested. A style with nothing set adds no sequences at all.
std::string paint(bool colour, const Style& style, std::string_view text) {
  if (!colour) return std::string(text);
  std::string out;
  if (style.bold) out += "\x1b[1m";
  if (style.dim) out += "\x1b[2m";
  if (style.colour) out += fmt::format("\x1b[{}m", static_cast<int>(*style.colour));
  out += text;
  if (style.bold || style.dim || style.colour) out += "\x1b[0m";
  return out;
}

bool stderr_is_terminal() { return ::isatty(STDERR_FILENO) == 1; }

TerminalDecisions terminal_decisions(const Cli& cli, bool no_color, bool t) {
  TerminalDecisions d;
  // Set before the quiet return, so the glyph choice survives --quiet while the other fields keep
  // their defaults.
  d.unicode = !cli.ascii;
  if (cli.quiet) return d;
  switch (cli.color) {
    case ColorWhen::Auto: d.color = t && !no_color; break;
    case ColorWhen::Always: d.color = true; break;
    case ColorWhen::Never: d.color = false; break;
  }
  switch (cli.progress) {
    case ProgressWhen::Auto: d.status_lines = t; break;
    case ProgressWhen::Always: d.status_lines = true; break;
    case ProgressWhen::Never: d.status_lines = false; break;
  }
  // Forcing colour counts as interactive even when stderr is redirected, so such a run still gets
  // a banner by default.
  d.interactive = t || cli.color == ColorWhen::Always;
  // An explicit banner is taken as it is, terminal or not. Otherwise an interactive run gets the
  // logo with colour and the single version line without.
  if (cli.banner) {
    d.banner = *cli.banner;
  } else if (d.interactive) {
    d.banner = d.color ? BannerStyle::Logo : BannerStyle::Line;
  }
  return d;
}

TerminalDecisions terminal_decisions(const Cli& cli, bool no_color) {
  return terminal_decisions(cli, no_color, stderr_is_terminal());
}

// For the time before a Cli exists, so no option has a say. Unlike terminal_decisions, a terminal
// without colour gets no banner here, not the version line.
TerminalDecisions host_decisions(bool no_color, bool t) {
  TerminalDecisions d;
  d.color = t && !no_color;
  d.unicode = true;
  d.interactive = t;
  d.status_lines = t;
  d.banner = d.color ? BannerStyle::Logo : BannerStyle::None;
  return d;
}

// The values are positional and must follow the field order of DisplaySettings. The last, live
// progress, needs both flags: status lines forced into a pipe with automatic colour are printed,
// but no spinner runs.
DisplaySettings display_settings(const TerminalDecisions& d) {
  return {d.color, d.unicode, d.status_lines, d.status_lines && d.interactive};
}

std::string tagline() { return fmt::format("{} {} \u00b7 C99 compiler for 680x0 / Atari", kProgramName, kVersion); }

std::string masthead_text(const TerminalDecisions& d) {
  switch (d.banner) {
    case BannerStyle::None:
      return {};
    case BannerStyle::Line:
      return version_line() + "\n";
    case BannerStyle::Logo:
      break;
  }
  const std::string wordmark = paint(d.color, kWordmarkStyle, kWordmark);
  const std::string tag = paint(d.color, kTaglineStyle, tagline());
  if (!d.unicode) return fmt::format("\n  == {} ==\n  {}\n\n", wordmark, tag);
  // Nine cells a row: the K, a blank cell, the Z.
  static constexpr std::string_view rows[] = {
      "\u2588 \u2584\u2580 \u2580\u2580\u2580\u2588",
      "\u2588\u2580\u2584   \u2584\u2588\u2580",
      "\u2588  \u2588 \u2588\u2584\u2584\u2584",
  };
  // Each row is painted separately, so its reset ends the logo's style before the wordmark or
  // tagline beside it begins.
  return fmt::format("\n  {}\n  {}   {}\n  {}   {}\n\n", paint(d.color, kLogoStyle, rows[0]),
                     paint(d.color, kLogoStyle, rows[1]), wordmark,
                     paint(d.color, kLogoStyle, rows[2]), tag);
}

void print_masthead(const TerminalDecisions& d) {
  const std::string text = masthead_text(d);
  if (!text.empty()) print_stderr(text);
}

// Just the prefix is painted, and the newline is added here, so callers pass text without one. The
// same holds for the two functions below.
std::string error_line(bool colour, std::string_view text) {
  return fmt::format("{} {}\n", paint(colour, kErrorStyle, "da-zo: error:"), text);
}
std::string warning_line(bool colour, std::string_view text) {
  return fmt::format("{} {}\n", paint(colour, kWarningStyle, "da-zo: warning:"), text);
}
std::string note_line(bool colour, std::string_view text) {
  return fmt::format("{} {}\n", paint(colour, kNoteStyle, "note:"), text);
}

}  // namespace cc::main
