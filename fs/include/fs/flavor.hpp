// Path flavours of the in-memory file system.
//
// A flavour decides three things for every path a MemFs is handed: whether
// names must obey the Atari GEMDOS rules (drive letters A: to P:, and 8.3
// names when strict), whether a backslash becomes a slash before the path is
// made absolute, and whether names compare exactly (Posix) or after ASCII
// upper-casing (Windows, AtariTos). All functions here are pure.
#pragma once

#include <string>
#include <string_view>

#include "fs/file_system.hpp"

namespace fs {

struct Flavor {
  enum class Kind : std::uint8_t { Posix, Windows, AtariTos };

  Kind kind = Kind::Posix;
  // Only meaningful for AtariTos.
  bool strict_8_3 = false;
  bool drive_letters = false;

  static constexpr Flavor posix() { return {Kind::Posix, false, false}; }
  static constexpr Flavor windows() { return {Kind::Windows, false, false}; }
  static constexpr Flavor atari_tos(bool strict_8_3, bool drive_letters) {
    return {Kind::AtariTos, strict_8_3, drive_letters};
  }

  bool is_posix() const { return kind == Kind::Posix; }
  bool is_atari() const { return kind == Kind::AtariTos; }
  // Windows and AtariTos: backslashes become slashes, names are upper-cased.
  bool folds_case() const { return kind != Kind::Posix; }

  friend bool operator==(const Flavor&, const Flavor&) = default;
};

// "Posix", "Windows", "AtariTos { strict_8_3: true, drive_letters: false }".
std::string debug(const Flavor& f);

// The GEMDOS name check: accepts everything in Posix and Windows; in AtariTos
// checks the drive letter and, with strict_8_3, every name as 8.3. Failures
// are InvalidFilename with the exact message of the broken rule.
IoResult<void> validate_path(const Flavor& f, std::string_view path);

// The absolute, normal text of `path` against `cwd` (itself absolute). "."
// and empty pieces go; ".." stays in plain paths (the resolver follows the
// real parent) and is resolved in drive paths, never climbing above the drive.
std::string absolute_path(const Flavor& f, std::string_view cwd, std::string_view path);

// Posix: unchanged; Windows and AtariTos: ASCII letters upper-cased.
std::string normalize_name(const Flavor& f, std::string_view name);

}  // namespace fs
