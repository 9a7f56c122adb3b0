// The ar writer and reader. The writer lays the archive out in one pass over
// the members (names, symbols, offsets) and then appends it; the reader scans
// headers from the front, keeps the members it could read and turns damage
// after them into warnings, so a truncated archive still gives its first
// members to the linker.
#include "ar-core/archive.hpp"

#include <fmt/format.h>

#include "ar-core/member.hpp"
#include "be.hpp"
#include "fs/file_system.hpp"

namespace ar_core::archive {
namespace {

constexpr std::string_view kMagic = "!<arch>\n";

void append(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> bytes) {
  out.insert(out.end(), bytes.begin(), bytes.end());
}

void append(std::vector<std::uint8_t>& out, std::string_view text) {
  out.insert(out.end(), text.begin(), text.end());
}

void append_be32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// A member: header, data and the padding byte that keeps headers even.
void append_member(std::vector<std::uint8_t>& out, const member::NameField& name,
                   std::span<const std::uint8_t> data) {
  append(out, member::write_member_header(name, data.size()));
  append(out, data);
  if (data.size() % 2 != 0) out.push_back('\n');
}

std::uint64_t padded(std::uint64_t size) { return size + (size % 2); }

}  // namespace

void write_ar_archive(std::span<const MemberInput> members, std::vector<std::uint8_t>& out) {
  std::string long_names;
  std::vector<member::NameField> names;
  names.reserve(members.size());
  for (const MemberInput& m : members) {
    if (m.name.size() <= 15) {
      std::string field(m.name);
      field += '/';
      names.push_back(member::name_field(field));
    } else {
      names.push_back(member::name_field(fmt::format("/{}", long_names.size())));
      long_names += m.name;
      long_names += "/\n";
    }
  }
  const std::uint64_t long_member = long_names.empty() ? 0 : 60 + padded(long_names.size());

  std::vector<std::vector<std::string_view>> symbols;
  symbols.reserve(members.size());
  std::uint64_t count = 0;
  std::uint64_t name_bytes = 0;
  for (const MemberInput& m : members) {
    symbols.push_back(object_defined_symbols(m.data));
    count += symbols.back().size();
    for (std::string_view s : symbols.back()) name_bytes += s.size() + 1;
  }
  const std::uint64_t index_size = 4 + 4 * count + name_bytes;

  std::vector<std::uint8_t> index;
  index.reserve(index_size);
  append_be32(index, static_cast<std::uint32_t>(count));
  std::uint64_t offset = 8 + 60 + padded(index_size) + long_member;
  for (std::size_t i = 0; i < members.size(); ++i) {
    for (std::size_t k = 0; k < symbols[i].size(); ++k)
      append_be32(index, static_cast<std::uint32_t>(offset));
    offset += 60 + padded(members[i].data.size());
  }
  for (const auto& list : symbols)
    for (std::string_view s : list) {
      append(index, s);
      index.push_back(0);
    }

  out.reserve(out.size() + offset);
  append(out, kMagic);
  append_member(out, member::name_field("/"), index);
  if (!long_names.empty())
    append_member(out, member::name_field("//"),
                  {reinterpret_cast<const std::uint8_t*>(long_names.data()), long_names.size()});
  for (std::size_t i = 0; i < members.size(); ++i) append_member(out, names[i], members[i].data);
}

base::Result<Archive, ArchiveError> read_ar_archive(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kMagic.size() ||
      std::string_view(reinterpret_cast<const char*>(bytes.data()), kMagic.size()) != kMagic)
    return base::err(ArchiveError{ArchiveError::Kind::NotArchive, 0});

  Archive ar;
  ar.data = bytes;
  ar.members.reserve(bytes.size() / 128);
  const std::uint64_t length = bytes.size();
  std::uint64_t at = 8;
  while (length - at >= member::kHeaderSize) {
    auto header = member::parse_member_header(bytes.subspan(at, member::kHeaderSize), at);
    if (!header) {
      switch (header.error().kind) {
        case ArchiveError::Kind::BadEndMarker:
          ar.warnings.push_back(fmt::format("bad header marker at offset {}; stopping scan", at));
          break;
        case ArchiveError::Kind::BadSize:
          ar.warnings.push_back(fmt::format("bad member size at offset {}; stopping scan", at));
          break;
        default:
          return base::err(header.error());
      }
      break;
    }
    const std::uint64_t size = header->size;
    if (size > length - at - member::kHeaderSize) {
      ar.warnings.push_back(
          fmt::format("member at offset {} extends past end of file (size={})", at, size));
      break;
    }
    auto data = bytes.subspan(at + member::kHeaderSize, size);
    if (header->name == "/") {
      if (data.size() < 4) {
        ar.warnings.push_back("symbol index member too short");
      } else {
        const std::uint64_t s = be32(data, 0);
        if (4 + 4 * s > data.size()) {
          ar.warnings.push_back(fmt::format("symbol index truncated (count={})", s));
        } else {
          ar.symbol_index.reserve(s);
          std::size_t str = 4 + 4 * s;
          for (std::uint64_t i = 0; i < s && str < data.size(); ++i) {
            std::size_t end = str;
            while (end < data.size() && data[end] != 0) ++end;
            std::string_view name(reinterpret_cast<const char*>(data.data()) + str, end - str);
            if (fs::is_valid_utf8(name)) ar.symbol_index.try_emplace(name, be32(data, 4 + 4 * i));
            str = end + 1;
          }
        }
      }
    } else if (header->name == "//") {
      ar.long_names = std::string_view(reinterpret_cast<const char*>(data.data()), data.size());
    } else {
      ar.members.push_back({header->name, at, size, header->mtime});
    }
    at = at + member::kHeaderSize + size;
    at += at % 2;
    if (at > length) break;
  }

  if (ar.symbol_index.empty())
    for (const ArMember& m : ar.members)
      for (std::string_view name : object_defined_symbols(ar.member_data(m)))
        ar.derived_index.try_emplace(name, m.header_offset);
  return ar;
}

}  // namespace ar_core::archive
