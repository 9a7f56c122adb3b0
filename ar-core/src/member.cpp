// Member headers: writing the fixed 60-byte record and parsing one back.
// The writer's time, owner, group and mode are constant so that archives
// are reproducible; the parser checks only what the reader relies on (the
// name's encoding, the size and the end marker).
#include "ar-core/member.hpp"

#include <algorithm>
#include <cstring>
#include <optional>

#include <fmt/format.h>

#include "fs/file_system.hpp"

namespace ar_core {

std::string ArchiveError::text() const {
  switch (kind) {
    case Kind::NotArchive:
      return "not a valid ar archive (bad magic)";
    case Kind::TruncatedHeader:
      return fmt::format("truncated member header at offset {}", offset);
    case Kind::BadEndMarker:
      return fmt::format("bad header end-marker at offset {}", offset);
    case Kind::BadSize:
      return fmt::format("unparseable member size at offset {}", offset);
  }
  return {};
}

}  // namespace ar_core

namespace ar_core::member {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

// A decimal with an optional '+', fitting 64 bits.
std::optional<std::uint64_t> parse_decimal(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    auto d = static_cast<std::uint64_t>(c - '0');
    if (v > (UINT64_MAX - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  return v;
}

void put_field(std::uint8_t* at, std::size_t width, std::string_view text) {
  std::memset(at, ' ', width);
  std::memcpy(at, text.data(), std::min(width, text.size()));
}

}  // namespace

NameField name_field(std::string_view text) {
  NameField f;
  f.fill(' ');
  std::memcpy(f.data(), text.data(), std::min(f.size(), text.size()));
  return f;
}

HeaderBytes write_member_header(const NameField& name, std::uint64_t size) {
  HeaderBytes h{};
  std::memcpy(h.data(), name.data(), name.size());
  put_field(h.data() + 16, 12, "0");
  put_field(h.data() + 28, 6, "0");
  put_field(h.data() + 34, 6, "0");
  put_field(h.data() + 40, 8, "100644");
  put_field(h.data() + 48, 10, fmt::format("{}", size));
  h[58] = 0x60;
  h[59] = 0x0A;
  return h;
}

base::Result<ParsedHeader, ArchiveError> parse_member_header(std::span<const std::uint8_t> header,
                                                             std::uint64_t offset) {
  using Kind = ArchiveError::Kind;
  if (header.size() < kHeaderSize) return base::err(ArchiveError{Kind::TruncatedHeader, offset});
  auto field = [&](std::size_t at, std::size_t width) {
    return std::string_view(reinterpret_cast<const char*>(header.data()) + at, width);
  };
  std::string_view name = field(0, 16);
  while (!name.empty() && is_space(name.back())) name.remove_suffix(1);
  if (!fs::is_valid_utf8(name)) return base::err(ArchiveError{Kind::TruncatedHeader, offset});
  if (header[58] != 0x60 || header[59] != 0x0A)
    return base::err(ArchiveError{Kind::BadEndMarker, offset});
  std::string_view size_text = field(48, 10);
  if (!fs::is_valid_utf8(size_text)) return base::err(ArchiveError{Kind::BadSize, offset});
  auto size = parse_decimal(trim(size_text));
  if (!size) return base::err(ArchiveError{Kind::BadSize, offset});
  ParsedHeader out;
  out.name = name;
  out.size = *size;
  out.mtime = parse_decimal(trim(field(16, 12))).value_or(0);
  return out;
}

}  // namespace ar_core::member
