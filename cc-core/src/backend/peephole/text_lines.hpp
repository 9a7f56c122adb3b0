// The line steps the assembly-text passes share: a text cut into lines
// (a line feed ends a line, a carriage return before it goes with it, a
// last line without one counts, an empty text has none), lines split into
// indentation and content, and lines normalised for label matching.
// Trimming takes Unicode white space.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace cc_core::peephole {

std::vector<std::string_view> text_lines(std::string_view text);

// The length of the white space at the start and at the end of a text.
std::size_t leading_space(std::string_view s);
std::size_t trailing_space(std::string_view s);

// Each line as views into the text, which must outlive them.
struct LineView {
  std::string_view indent;   // the leading white space
  std::string_view content;  // the line trimmed at both ends
};
std::vector<LineView> split_line_views(std::string_view text);
// The lines of a text appended to `out`, as split_line_views gives them.
void append_line_views(std::string_view text, std::vector<LineView>& out);

// Each line without its comment and trailing white space, in ASCII lower
// case; a line at the left margin ending in a colon and holding " ." is cut
// to the local label after its last " .".
std::vector<std::string> normalized_label_lines(std::string_view text);

// The kept lines, each as indent, content and a line feed; the last line
// feed goes when the input had none at its end.
std::string join_kept_lines(std::string_view input, const std::vector<LineView>& lines,
                            const std::vector<bool>& deleted);
// Closes a text joined line by line: the last line feed goes when the input
// had none at its end.
void close_joined_text(std::string_view input, std::string& out);

}  // namespace cc_core::peephole
