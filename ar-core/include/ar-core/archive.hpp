// The archiver: the System V ar layout of the whole toolchain, with a "/"
// symbol index member (always written) and a "//" long-name member (written
// when a name is 16 bytes or longer). Archives are built in memory and handed
// back as bytes; the reader keeps views into the bytes it is given, so the
// caller keeps them alive while it uses the result.
#pragma once

#include <boost/unordered/unordered_flat_map.hpp>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ar-core/archive_error.hpp"
#include "base/result.hpp"

namespace ar_core::archive {

// One member handed to the writer: its name (not empty) and its bytes.
struct MemberInput {
  std::string_view name;
  std::span<const std::uint8_t> data;
};

struct ArMember {
  std::string_view name;            // the name field as read ("/N" for a long name)
  std::uint64_t header_offset = 0;  // file offset of the member's header
  std::uint64_t size = 0;
  std::uint64_t mtime = 0;
};

using SymbolIndex = boost::unordered_flat_map<std::string_view, std::uint64_t>;

struct Archive {
  std::vector<ArMember> members;             // file order, without "/" and "//"
  std::span<const std::uint8_t> data;        // the whole archive
  SymbolIndex symbol_index;                  // read from the "/" member
  SymbolIndex derived_index;                 // from the members when symbol_index is empty
  std::string_view long_names;               // data of the last "//" member
  std::vector<std::string> warnings;

  // A member's data bytes.
  std::span<const std::uint8_t> member_data(const ArMember& m) const {
    return data.subspan(m.header_offset + 60, m.size);
  }
};

// Appends the archive of the members, in their order, to `out`. A member must
// be smaller than 10,000,000,000 bytes and the archive below 4 GiB.
void write_ar_archive(std::span<const MemberInput> members, std::vector<std::uint8_t>& out);

// Reads an archive. Only a file that is no archive and a member name that is
// not UTF-8 fail; other damage ends the scan with a warning.
base::Result<Archive, ArchiveError> read_ar_archive(std::span<const std::uint8_t> bytes);

// The names of the symbols an ELF32, DRI or a.out object defines, in table
// order, as views into the bytes; nothing for anything else.
std::vector<std::string_view> object_defined_symbols(std::span<const std::uint8_t> object);
// The names an ELF32 object refers to without defining them; nothing for
// other formats.
std::vector<std::string_view> object_undefined_symbols(std::span<const std::uint8_t> object);

}  // namespace ar_core::archive
