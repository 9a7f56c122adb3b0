// The files a build file asks for around its targets: configured copies of
// templates, plain copies and written texts before anything is compiled,
// and staged copies of built files afterwards. Every write leaves a file
// that already holds the bytes untouched, its modification time included,
// so a generated header does not rebuild its dependants for nothing.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "fs/file_system.hpp"
#include "zmk/build_error.hpp"
#include "zmk/records.hpp"

namespace cc::actions {

using Status = base::Result<void, zmk::BuildError>;

// The variables of one configured file; a later pair of a name replaces an
// earlier one.
using ConfigureVars = std::map<std::string, std::string, std::less<>>;

// Writes the bytes unless the file holds exactly these already; the parent
// directory is created first.
Status write_if_changed(fs::FileSystem& fs, const std::string& path, std::span<const std::uint8_t> bytes);

// Replaces every "@NAME@" and "${NAME}" of a variable by its value, in one
// pass from left to right: an inserted value is not scanned again, so the
// result does not depend on the order of the variables.
std::string substitute_vars(std::string_view text, const ConfigureVars& vars);

// The configured text of a template: each "#cmakedefine NAME [words]" line
// becomes a definition or an "#undef" comment, every other line has its
// placeholders replaced.
std::string configure_text(std::string_view text, const ConfigureVars& vars);

Status run_file_actions(fs::FileSystem& fs, const zmk::FileAction& action);
Status stage_files(fs::FileSystem& fs, const zmk::StageEntry& entry);

}  // namespace cc::actions
