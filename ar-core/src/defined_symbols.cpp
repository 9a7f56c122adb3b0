// The symbols an object defines, for the archive index and for anyone who
// must know what an object offers without reading it whole. Only the symbol
// tables are walked, and every read is checked against the file's end, so a
// damaged object gives fewer names rather than a failure.
#include <cstring>
#include <optional>

#include "ar-core/archive.hpp"
#include "be.hpp"
#include "fs/file_system.hpp"

namespace ar_core::archive {
namespace {

using Bytes = std::span<const std::uint8_t>;

// Whether [at, at + size) lies inside the file, without wrapping.
bool inside(Bytes b, std::uint64_t at, std::uint64_t size) {
  return at <= b.size() && size <= b.size() - at;
}

// A zero-terminated, non-empty, UTF-8 name starting at `at`.
std::optional<std::string_view> c_name(Bytes b, std::uint64_t at) {
  if (at >= b.size()) return std::nullopt;
  const auto* start = b.data() + at;
  const void* zero = std::memchr(start, 0, b.size() - at);
  if (zero == nullptr) return std::nullopt;
  std::string_view name(reinterpret_cast<const char*>(start),
                        static_cast<const std::uint8_t*>(zero) - start);
  if (name.empty() || !fs::is_valid_utf8(name)) return std::nullopt;
  return name;
}

// The global symbols an ELF object defines, or (undefined) the global and
// weak ones it needs from elsewhere.
std::vector<std::string_view> elf_symbols(Bytes b, bool undefined = false) {
  std::vector<std::string_view> out;
  if (b.size() < 52 || b[4] != 1 || b[5] != 2) return out;
  const std::uint64_t shoff = be32(b, 32);
  const std::uint16_t shentsize = be16(b, 46);
  const std::uint16_t shnum = be16(b, 48);
  if (shentsize < 40 || shoff == 0 || shnum == 0) return out;
  std::optional<std::uint64_t> symoff, symsize, link;
  for (std::uint64_t i = 0; i < shnum; ++i) {
    const std::uint64_t h = shoff + i * shentsize;
    if (!inside(b, h, 40)) break;
    if (be32(b, h + 4) == 2) {
      symoff = be32(b, h + 16);
      symsize = be32(b, h + 20);
      link = be32(b, h + 24);
    }
  }
  if (!symoff || *link >= shnum) return out;
  const std::uint64_t lh = shoff + *link * shentsize;
  if (!inside(b, lh, 40)) return out;
  const std::uint64_t stroff = be32(b, lh + 16);
  for (std::uint64_t i = 0; i < *symsize / 16; ++i) {
    const std::uint64_t e = *symoff + i * 16;
    if (!inside(b, e, 16)) break;
    const std::uint8_t info = b[e + 12];
    const std::uint16_t shndx = be16(b, e + 14);
    if (undefined ? (shndx != 0 || ((info >> 4) != 1 && (info >> 4) != 2)) : ((info >> 4) != 1 || shndx == 0))
      continue;
    if (auto name = c_name(b, stroff + be32(b, e))) out.push_back(*name);
  }
  return out;
}

std::vector<std::string_view> dri_symbols(Bytes b) {
  std::vector<std::string_view> out;
  if (b.size() < 28) return out;
  const std::uint64_t start = 28 + std::uint64_t{be32(b, 2)} + be32(b, 6);
  const std::uint64_t size = be32(b, 14);
  for (std::uint64_t e = start; e + 14 <= start + size && inside(b, e, 14); e += 14) {
    if ((be16(b, e + 8) & 0x0800) != 0 || b[e] == 0) continue;
    std::size_t len = 0;
    while (len < 8 && b[e + len] != 0) ++len;
    std::string_view name(reinterpret_cast<const char*>(b.data() + e), len);
    if (fs::is_valid_utf8(name)) out.push_back(name);
  }
  return out;
}

std::vector<std::string_view> aout_symbols(Bytes b) {
  std::vector<std::string_view> out;
  if (b.size() < 32) return out;
  const std::uint64_t start = 32 + std::uint64_t{be32(b, 4)} + be32(b, 8) + be32(b, 24) + be32(b, 28);
  const std::uint64_t size = be32(b, 16);
  const std::uint64_t strings = start + size;
  for (std::uint64_t e = start; e + 12 <= start + size && inside(b, e, 12); e += 12) {
    if ((b[e + 4] & 0x0C) == 0) continue;
    if (auto name = c_name(b, strings + be32(b, e))) out.push_back(*name);
  }
  return out;
}

}  // namespace

std::vector<std::string_view> object_defined_symbols(std::span<const std::uint8_t> object) {
  Bytes b = object;
  if (b.size() >= 4 && b[0] == 0x7F && b[1] == 'E' && b[2] == 'L' && b[3] == 'F') return elf_symbols(b);
  if (b.size() >= 2 && b[0] == 0x60 && b[1] == 0x1A) return dri_symbols(b);
  if (b.size() >= 4 && b[2] == 0x01 && b[3] == 0x07) return aout_symbols(b);
  return {};
}

std::vector<std::string_view> object_undefined_symbols(std::span<const std::uint8_t> object) {
  Bytes b = object;
  if (b.size() >= 4 && b[0] == 0x7F && b[1] == 'E' && b[2] == 'L' && b[3] == 'F') return elf_symbols(b, true);
  return {};
}

}  // namespace ar_core::archive
