// The key a unit's object is stored under, and the light scan of an
// assembly source for the files its include-like directives name.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fs/file_system.hpp"
#include "zmk/cas/cas_hash.hpp"
#include "zmk/cas/stat_index.hpp"
#include "zmk/records.hpp"

namespace cc::cas {

// What decides a unit's object beyond the unit itself: the program that
// compiles it, the name the compiler is given for the source (it reaches
// __FILE__ and the diagnostics) and, when relative paths were searched from
// it or debug information records it, the current directory.
struct KeyContext {
  std::string_view program;
  std::string_view source_name;
  std::optional<std::string> current_dir;
};

// Whether the current directory can decide the unit's compilation: debug
// on, or a relative include directory, forced include or opt-size list.
bool key_needs_current_dir(const zmk::EffectiveSettings& s);

// "c", "asm_pp", "asm_raw", "obj", "ar".
std::string_view kind_tag(zmk::UnitKind kind);

// The unit's key; nothing when a declared dependency cannot be hashed.
std::optional<Digest128> unit_cache_key(const zmk::BuildUnit& unit, std::span<const std::uint8_t> source,
                                        const KeyContext& context, StatIndex& index, fs::FileSystem& fs);

bool is_include_directive(std::string_view word);
// The first word of the text (leading blanks skipped), cut before a blank,
// a quote or "<", and the rest from the cut; nothing for no word.
std::optional<std::pair<std::string_view, std::string_view>> split_first_word(std::string_view text);
// The files the include-like directives of an assembly source name, found
// beside the unit, in the directories its include-directory directives
// named so far, then in `include_dirs`; normalised, each once.
std::vector<std::string> scan_dependencies(std::string_view source, std::string_view unit_path,
                                           const std::vector<std::string>& include_dirs, fs::FileSystem& fs);

}  // namespace cc::cas
