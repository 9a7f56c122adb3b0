// String merging: identical strings of mergeable string sections are kept
// once, tails of longer strings share their storage, and references follow.
#pragma once

#include "layout/layout.hpp"

namespace link_core::string_merge {

// (object, section) of each emptied member to (object, section) of its
// group's survivor.
using MergeMap = boost::unordered_flat_map<layout::SectionKey, layout::SectionKey>;

MergeMap merge_strings(std::deque<LinkObject>& objects, SymbolTable& table);

// Every placement of an emptied member takes its survivor's address.
void apply_merged_sections(layout::ImageLayout& layout, const MergeMap& map);

}  // namespace link_core::string_merge
