// Section selection, the flat-image decision, the end-of-run checks and
// the one-slot staging area for the layout tape.
//
// A raw flat image is one buffer in which every section is anchored at
// address 0, so the registry remembers under which name each standard
// section received its first content and whether a section was opened
// after content had been emitted.
#include <algorithm>

#include "asm-core/section.hpp"
#include "asm-core/source.hpp"

namespace asm_core::section {
namespace {

NameSpan intern(SectionSet& set, std::string_view name) {
  NameSpan span{1, static_cast<std::uint32_t>(set.fragment_pool.size()),
                static_cast<std::uint32_t>(name.size())};
  set.fragment_pool.insert(set.fragment_pool.end(), name.begin(), name.end());
  return span;
}

void stage_common(SectionSet& set, const StagedFragment& f) {
  const std::uint32_t old = set.stage_state;
  set.stage_state = 0;
  if (old == 0) {
    set.staged = f;
    set.stage_state = 1;
  } else if (old == 1) {
    const bool same = f.key_kind == set.staged.key_kind &&
                      (f.key_kind != 3 || f.key_index == set.staged.key_index);
    if (same) {
      StagedFragment b = f;
      b.tail[12] = 0;
      set.bound_offset = current(set).size();
      set.bound = b;
      set.stage_state = 2;
    } else {
      set.stage_state = 1;
    }
  } else {
    set.stage_state = 2;
  }
}

bool has_content(const SectionSet& set, std::size_t c) {
  const AsmSection* s[3] = {&set.text, &set.data, &set.bss};
  return s[c]->size() != 0;
}

}  // namespace

void stage_fragment_symbol(SectionSet& set, StagedFragment& f,
                           std::optional<std::string_view> name) {
  if (name) f.name_a = intern(set, *name);
  stage_common(set, f);
}

void stage_fragment_symbol_pair(SectionSet& set, StagedFragment& f,
                                std::optional<std::string_view> first, std::string_view second) {
  if (first) f.name_a = intern(set, *first);
  f.name_c = intern(set, second);
  stage_common(set, f);
}

void stage_fragment_symbol_pair_alt(SectionSet& set, StagedFragment& f,
                                    std::optional<std::string_view> first,
                                    std::string_view second) {
  if (first) f.name_a = intern(set, *first);
  f.name_b = intern(set, second);
  stage_common(set, f);
}

std::pair<std::uint32_t, std::uint32_t> intern_local_name(SectionSet& set, std::string_view label,
                                                          std::string_view scope, bool l_prefix) {
  symbol::qualify_local_into(scope, label, l_prefix, set.name_scratch);
  const auto start = static_cast<std::uint32_t>(set.fragment_pool.size());
  set.fragment_pool.insert(set.fragment_pool.end(), set.name_scratch.begin(),
                           set.name_scratch.end());
  return {start, static_cast<std::uint32_t>(set.fragment_pool.size())};
}

void stage_fragment_local_symbol(SectionSet& set, StagedFragment& f, std::string_view label,
                                 std::string_view scope, bool l_prefix) {
  const auto [start, end] = intern_local_name(set, label, scope, l_prefix);
  f.name_a = NameSpan{1, start, end - start};
  stage_common(set, f);
}

void stage_fragment(SectionSet& set, StagedFragment& f, std::optional<std::string_view> name) {
  if (name) f.name_a = intern(set, *name);
  set.staged = f;
  set.stage_state = 1;
}

ExtraResult get_or_create_extra(SectionSet& set, std::string_view raw, std::uint8_t klass,
                                std::uint8_t marker, std::uint8_t nobits, std::uint32_t flags,
                                std::uint32_t entsize) {
  std::string_view t = lib::trim_spaces(raw);
  while (!t.empty() && t.front() == '"') t.remove_prefix(1);
  while (!t.empty() && t.back() == '"') t.remove_suffix(1);
  std::string name;
  if (t.empty()) {
    name = ".text";
  } else if (t.front() == '.') {
    name = std::string(t);
  } else {
    name = "." + std::string(t);
  }
  for (std::size_t i = 0; i < set.extras.size(); ++i) {
    const NamedSection& e = set.extras[i];
    if (e.name != name) continue;
    const bool same = e.klass == klass && e.marker == marker && e.nobits == nobits &&
                      e.flags == flags && (e.entsize == entsize || e.entsize == 0 || entsize == 0);
    return {same, i};
  }
  if (set.extras.size() >= kMaxExtraSections) return {false, kMaxExtraSections};
  NamedSection n;
  n.name = std::move(name);
  n.flags = flags;
  n.entsize = entsize;
  n.marker = marker;
  n.nobits = nobits;
  n.klass = klass;
  set.extras.push_back(std::move(n));
  return {true, set.extras.size() - 1};
}

void select_standard_section(SectionSet& set, std::uint8_t klass, std::string_view raw) {
  const std::size_t c = klass % 3;
  while (!raw.empty() && raw.front() == '.') raw.remove_prefix(1);
  std::string name = lib::to_lower_ascii(raw);
  if (name == "code") name = "text";
  auto it = std::find(set.standard_names.begin(), set.standard_names.end(), name);
  const bool known = it != set.standard_names.end();
  std::uint64_t n;
  if (known) {
    n = static_cast<std::uint64_t>(it - set.standard_names.begin());
  } else {
    set.standard_names.push_back(name);
    set.standard_name_classes.push_back(static_cast<std::uint8_t>(c));
    n = set.standard_names.size() - 1;
  }
  if (has_content(set, c) && (!set.standard_alias[c] || *set.standard_alias[c] != n)) {
    set.layout_not_flat = true;
  }
  if (!known) {
    if (set.origin_since_select && !set.selected_by_name) {
      set.layout_not_flat = true;
    } else if (has_content(set, 0) || has_content(set, 1) || has_content(set, 2)) {
      set.layout_not_flat = true;
    }
  }
  set.standard_alias[c] = n;
  set.selected_by_name = true;
  set.named_standard_mask |= static_cast<std::uint8_t>(1u << c);
  AsmSection* s[3] = {&set.text, &set.data, &set.bss};
  s[c]->base = 0;
  set.origin_offset.reset();
  set.origin.reset();
  set.origin_since_select = false;
}

std::vector<std::string_view> sections_with_content(const SectionSet& set) {
  std::vector<std::string_view> out;
  if (set.text.size() != 0) out.push_back("text");
  if (set.data.size() != 0) out.push_back("data");
  if (set.bss.size() != 0) out.push_back("bss");
  return out;
}

std::optional<std::string_view> overflowed_section_name(const SectionSet& set) {
  if (set.text.overflowed) return "text";
  if (set.data.overflowed) return "data";
  if (set.bss.overflowed) return "bss";
  for (const auto& e : set.extras) {
    if (e.section.overflowed) return "extra";
  }
  return std::nullopt;
}

bool has_bss_relocation(const SectionSet& set) {
  if (!set.bss.relocs.empty()) return true;
  return std::any_of(set.extras.begin(), set.extras.end(), [](const NamedSection& e) {
    return e.nobits == 1 && !e.section.relocs.empty();
  });
}

bool is_flat_layout(const SectionSet& set) {
  if (sections_with_content(set).size() >= 2) return false;
  if (set.layout_not_flat) return false;
  for (std::size_t i = 0; i + 1 < set.standard_names.size(); ++i) {
    const std::size_t c = set.standard_name_classes[i] % 3;
    if (set.first_alias[c] && *set.first_alias[c] == i && has_content(set, c)) return false;
  }
  return true;
}

std::vector<std::uint32_t> fixup_offsets(const SectionSet& set) {
  std::vector<std::uint32_t> out;
  for (const auto& r : set.text.relocs) {
    if (r.kind == RelocKind::Abs32 && !r.targets_symbol()) out.push_back(r.offset);
  }
  for (const auto& r : set.data.relocs) {
    if (r.kind == RelocKind::Abs32 && !r.targets_symbol())
      out.push_back(r.offset + set.text.size());
  }
  out.insert(out.end(), set.extra_fixups.begin(), set.extra_fixups.end());
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

void write_fixup_table(const SectionSet& set, std::vector<std::uint8_t>& out) {
  const auto offsets = fixup_offsets(set);
  if (offsets.empty()) return;
  auto put = [&](std::uint32_t v) {
    for (int i = 3; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  for (auto o : offsets) put(o);
  put(0xFFFFFFFFu);
}

bool has_include_line(std::string_view text, bool star) {
  while (!text.empty() || false) {
    const auto lf = text.find('\n');
    std::string_view line = text.substr(0, lf);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (lib::parse_include_line(line, star)) return true;
    if (lf == std::string_view::npos) break;
    text.remove_prefix(lf + 1);
  }
  return false;
}

}  // namespace asm_core::section
