// How the run talks to the user on the error stream: colour, glyphs,
// interactivity, progress lines and the masthead, decided once at start-up
// from the display options, NO_COLOR and whether stderr is a terminal; and
// paint(), which styles a text with ANSI select-graphic-rendition sequences
// when colour is on.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "cc/cli.hpp"
#include "cc/driver_options.hpp"

namespace cc::main {

enum class Colour : std::uint8_t { Red = 31, Green = 32, Yellow = 33, BrightGreen = 92 };

// Attributes and an optional foreground colour.
struct Style {
  bool bold = false;
  bool dim = false;
  std::optional<Colour> colour;
};

inline constexpr Style kErrorStyle{true, false, Colour::Red};
inline constexpr Style kWarningStyle{false, false, Colour::Yellow};
inline constexpr Style kNoteStyle{true, false, Colour::Green};
inline constexpr Style kLogoStyle{true, false, Colour::BrightGreen};
inline constexpr Style kWordmarkStyle{true, false, Colour::Green};
inline constexpr Style kTaglineStyle{false, true, std::nullopt};
inline constexpr Style kVerbStyle{true, false, Colour::BrightGreen};
inline constexpr Style kDetailStyle{false, true, std::nullopt};

// The text with the style's sequences and a reset when colour is on; the
// text unchanged otherwise (and for a style without attributes or colour).
std::string paint(bool colour, const Style& style, std::string_view text);

struct TerminalDecisions {
  bool color = false;
  bool unicode = true;
  bool interactive = false;
  bool status_lines = false;
  BannerStyle banner = BannerStyle::None;

  friend bool operator==(const TerminalDecisions&, const TerminalDecisions&) = default;
};

// Whether the error stream is a terminal; a host that cannot tell has none.
bool stderr_is_terminal();

TerminalDecisions terminal_decisions(const Cli& cli, bool no_color, bool stderr_terminal);
TerminalDecisions terminal_decisions(const Cli& cli, bool no_color);
// Decisions from the host alone, when the command line could not be parsed.
TerminalDecisions host_decisions(bool no_color, bool stderr_terminal);

// The settings that travel in DriverOptions.
DisplaySettings display_settings(const TerminalDecisions& d);

inline constexpr std::string_view kWordmark = "BRACKWATER";
std::string tagline();

// The masthead's text for the decisions (empty for none).
std::string masthead_text(const TerminalDecisions& d);
// Writes it to the error stream in one piece.
void print_masthead(const TerminalDecisions& d);

// "da-zo: error: " / "da-zo: warning: " / "note: " message lines, painted.
std::string error_line(bool colour, std::string_view text);
std::string warning_line(bool colour, std::string_view text);
std::string note_line(bool colour, std::string_view text);

}  // namespace cc::main
