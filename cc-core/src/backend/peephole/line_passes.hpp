// The two text passes over a text already cut into lines, so that the
// gate cuts and joins the text once: shortening keeps its lines as views
// (a rewritten line's text held in a store) cut as its joined text would
// be cut again, and trimming joins what it keeps.
#pragma once
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "backend/peephole/text_lines.hpp"

namespace cc_core::peephole {

// The lines shorten_immediates keeps of `lines`, as split_line_views would
// cut its result; rewritten lines point into `store`.
std::vector<LineView> shorten_line_views(const std::vector<LineView>& lines, std::deque<std::string>& store);

// trim_register_saves over the lines of a text; the result is closed as
// `input` ends (with a line feed or without).
std::string trim_line_views(std::string_view input, std::vector<LineView> lines);

}  // namespace cc_core::peephole
