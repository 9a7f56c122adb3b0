// The list editors of target properties. Every list takes "=" (empties the
// list first), "+=" and "-="; under "=" and "+=" a value beginning with '!'
// removes the rest instead of adding it, under "-=" every value removes and
// one leading '!' is ignored. The editors differ only in what adding and
// removing mean. None of them fails.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fs/flavor.hpp"
#include "zmk/records.hpp"

namespace zmk::graph {

using Texts = std::vector<std::string>;

// Options: adding appends, also a repeat; removing an include option removes
// its joined, "=" and two-entry forms.
void edit_flag_list(Texts& list, AssignOp op, const Texts& values);
// Paths resolved against `base_dir`; no two entries with equal components.
void edit_path_list(Texts& list, AssignOp op, const Texts& values, std::string_view base_dir);
void edit_path_list(const fs::Flavor& f, Texts& list, AssignOp op, const Texts& values,
                    std::string_view base_dir);
// NAME or NAME=VALUE, at most one entry per name; "-D" in front is dropped.
void edit_define_list(Texts& list, AssignOp op, const Texts& values);
// Names: no two equal entries.
void edit_name_list(Texts& list, AssignOp op, const Texts& values);

// An include option written in one text (-Idir, -I dir, -I=dir, -isystem,
// -iquote, -idirafter): its flag and directory.
std::optional<std::pair<std::string, std::string>> parse_include_option(std::string_view text);

// The values with the directories of their include options anchored at
// `base_dir` (slash text); a negated option becomes one "!flag dir" value.
Texts resolve_flag_include_dirs(const Texts& values, std::string_view base_dir);
Texts resolve_flag_include_dirs(const fs::Flavor& f, const Texts& values, std::string_view base_dir);

}  // namespace zmk::graph
